#pragma once

#include <qcustomplot.h>

#include "plotbase/TraceSummary.h"

// The graph of an analyzer trace. A recorded trace holds far more samples than its plot has
// pixel columns; with adaptive sampling on, the graph draws per pixel column of its visible
// range the column's first sample, the extremes of its values and its last sample, taken from
// a min/max summary of its container (the one the live traces draw from). A replot then costs
// a few steps per column however many samples the trace holds, and the picture is the one
// every sample would draw: no spike is lost, whatever the zoom. Unsmoothed lines are drawn with
// their ends on whole pixels, the samples grouped into columns by the same rounding.
//
// The summary is built once per container content, at the first draw after a change (a pass
// over the samples), and follows points appended at the end. A change is told by the
// container (another one set), its storage (QCustomPlot's own and the framework's setters
// give a replaced container new storage), its size, its end samples and a sparse fingerprint
// of its values; code that rewrites a container's values in place, keeping all of these,
// calls dataChanged() before the next replot.
class TraceGraph : public QCPGraph
{
    Q_OBJECT

public:
    TraceGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // The drawn container's values were rewritten in place: the next draw summarises again.
    void dataChanged();

protected:
    void getOptimizedLineData(QVector<QCPGraphData>* lineData, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    // How the points [begin, end) are drawn: one by one (fewer than two per column, or axes
    // the columns do not fit), per column from the samples themselves (a few dozen per column
    // at most), or per column from the summary, which this brings in step with the container.
    enum class Drawing
    {
        everySample,
        scannedColumns,
        summarisedColumns
    };
    Drawing prepareSummary(const QCPGraphDataContainer::const_iterator& begin,
                           const QCPGraphDataContainer::const_iterator& end) const;
    quint64 fingerprint() const;

    mutable TraceSummary mSummary;
    mutable const QCPGraphDataContainer* mSummarised = nullptr;
    mutable const QCPGraphData* mStorage = nullptr;
    mutable quint64 mFingerprint = 0;
};
