#pragma once

#include <qcustomplot.h>

#include "plotbase/TraceSummary.h"

#include <vector>

// The graph of an analyzer trace. A recorded trace holds far more samples than its plot has
// pixel columns; with adaptive sampling on, the graph draws per pixel column of its visible
// range the column's first sample, the extremes of its values and its last sample, taken from
// a min/max summary of its container (the one the live traces draw from). A replot then costs
// a few steps per column however many samples the trace holds, and the picture is the one
// every sample would draw: no spike is lost, whatever the zoom. Unsmoothed lines are drawn with
// their ends on whole pixels, the samples grouped into columns by the same rounding. A plain
// line goes from the columns straight to the pixels; anything else (fills, scatters, a data
// selection, printing) through QCustomPlot's own drawing of the same points.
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
    void draw(QCPPainter* painter) override;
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
    // The samples [first, last) of the container as drawn per column: `point` (a sample) for
    // every sample drawn as it is alone in its column (or far outside), `few` (the indices
    // [i, j)) for the two to four samples of a column, each drawn as it is, `column` (its
    // first and last sample, whether it holds a value that is a number, its extremes) for
    // every column drawn from its first sample, its extremes and its last sample.
    template <typename Point, typename Few, typename Column>
    void forEachColumn(Drawing drawing, int first, int last, Point point, Few few, Column column) const;
    // A plain line (no fill, scatters or selection) drawn straight from the columns to the
    // pixels, without the lists of points and positions QCPGraph::draw goes through: the same
    // picture. False, having drawn nothing, where that drawing does not apply.
    bool drawPlainLine(QCPPainter* painter) const;

    // A position, or a column's positions, of the plain line, in the order drawn.
    struct LinePart
    {
        bool column;
        double x;
        double yFirst;
        double yLow;
        double yHigh;
        double yLast;
    };
    mutable std::vector<LinePart> mParts;

    mutable TraceSummary mSummary;
    mutable const QCPGraphDataContainer* mSummarised = nullptr;
    mutable const QCPGraphData* mStorage = nullptr;
    mutable quint64 mFingerprint = 0;
};
