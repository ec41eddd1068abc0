#pragma once

#include <QPen>
#include <QSharedPointer>

#include <vector>

#include <qcustomplot.h>

#include "plots/GraphProperties.h"
#include "plotbase/TraceSummary.h"
#include "usb/DataModelGraph.h"

class DataModel;

// The graph of one console trace. It draws the point container of its data model directly, so
// points added to the model show at the next replot without any copy or change signal.
//
// A live trace holds far more points than its plot has pixel columns. With adaptive sampling
// on (QCustomPlot's default) the graph draws, per pixel column of its visible range, the
// column's first point, the extremes of its values and its last point, taken from a summary
// of the container that follows it as points arrive and leave: a replot costs a few steps per
// column, whatever the zoom and however many points the container holds, and the picture is
// the one every point would draw. With adaptive sampling off every point is drawn.
class ChannelGraph : public QCPGraph, public DataModelGraph
{
    Q_OBJECT

public:
    ChannelGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~ChannelGraph() override;

    // Binds the trace to its data: creates the model when there is none, routes it from the
    // record and draws it. Re-applying properties empties the trace.
    void setGraphProperties(const QSharedPointer<GraphProperties> &properties);

    // Binds the graph to `model`: from now on it draws the model's container.
    void setDataModel(QSharedPointer<DataModel> model) override;
    QSharedPointer<DataModel> getDataModel() const;

    // One pixel column of the last summarised drawing: the points [first, end) (numbered from
    // the summary's first point ever), their extremes, the column's first and last point and
    // the key of the point after it (NaN when there was none). A column taken again is checked
    // and drawn from these alone: the points of a live window lie far apart in memory, one
    // processor cache miss per column if read.
    struct CachedColumn
    {
        quint64 first;
        quint64 end;
        double minimum;
        double maximum;
        bool hasExtremes;
        double headKey;
        double headValue;
        double tailKey;
        double tailValue;
        double nextKey;
        // The column's vertical pixel positions as last drawn (first point, extremes, last
        // point), when `hasPixels`: they hold while the value axis maps as it did then.
        bool hasPixels;
        double yHead;
        double yLow;
        double yHigh;
        double yTail;
    };

    QString graphName() const override { return name(); }
    QObject *graphObject() override { return this; }

    // Drops old points: with a data model bound, through the model (its removeDataBefore, which
    // drops the points up to `key`); else the points before `key` leave the graph's container,
    // and the summary follows at the cost of what was dropped (points taken out of the
    // container behind the graph's back make it start again).
    void removeDataBefore(double key);

    // How the container changed other than at its end, where known (false when not): the
    // points dropped from its front and the times it was reshaped, both counted from the first.
    bool changeJournal(quint64* droppedFront, quint64* reshapes) const;

    // Whether the columns cached for the next drawing were lost while a part of the plot was
    // drawn alone: a whole drawing makes them again.
    bool wantsWholeDrawing() const { return mColumnsLost; }

    // The trace's pen as last built from its settings.
    void setSharedPen(const QSharedPointer<QPen> &pen);
    QSharedPointer<QPen> getSharedPen() const;

protected:
    void draw(QCPPainter* painter) override;
    void getOptimizedLineData(QVector<QCPGraphData>* lineData, const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;
    void getOptimizedScatterData(QVector<QCPGraphData>* scatterData, QCPGraphDataContainer::const_iterator begin,
                                 QCPGraphDataContainer::const_iterator end) const override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    // Brings the summary in step with the drawn container; false when the visible points
    // [begin, end) are better drawn one by one (few of them, or axes the columns do not fit).
    bool prepareSummary(const QCPGraphDataContainer::const_iterator& begin,
                        const QCPGraphDataContainer::const_iterator& end) const;
    // Hands the points a line through [begin, end) draws, taken per pixel column from the
    // summary, to `out(key, value)`. The summary must have been prepared for the range.
    template <typename Emit>
    void summarisedLine(const QCPGraphDataContainer::const_iterator& begin,
                        const QCPGraphDataContainer::const_iterator& end, Emit out) const;
    // The same, handing each column summarised from its extremes to `outColumn(column,
    // cached)` instead (its first point, the extremes of its values, its last point; `cached`
    // when taken from the last drawing), which may fill in the column's pixel positions.
    template <typename Emit, typename EmitColumn>
    void summarisedLine(const QCPGraphDataContainer::const_iterator& begin,
                        const QCPGraphDataContainer::const_iterator& end, Emit out, EmitColumn outColumn) const;
    // Whether the graph is a plain line drawn from the summary (not a scatter, fill or
    // selection, axes the columns fit, many points); if so the visible points [begin, end) and
    // the summary brought in step with them.
    bool prepareSummarisedLine(QCPGraphDataContainer::const_iterator& begin,
                               QCPGraphDataContainer::const_iterator& end) const;
    // Whether the graph is a plain line (not a scatter, fill or selection, axes the columns
    // fit); if so its visible points [begin, end), within the column window when one is set.
    bool plainLineBounds(QCPGraphDataContainer::const_iterator& begin,
                         QCPGraphDataContainer::const_iterator& end) const;
    // The pixel positions of every point of a plain line within the column window (set), when
    // they are too few to summarise.
    bool windowPixelLine(QVector<QPointF>* lines) const;
    // The pixel positions of a plain line drawn from the summary, computed straight from the
    // points (no intermediate copy of them); false when the graph is not such a line, which
    // QCustomPlot then draws.
    bool summarisedPixelLine(QVector<QPointF>* lines) const;
    // Draws a plain line from the summary straight to the painter's pixels, its positions
    // computed column by column and drawn as they come (see ColumnLineStream); false, having
    // drawn nothing, where the pen or the painter asks for another way of drawing.
    bool drawSummarisedLine(QCPPainter* painter) const;

    // Draws the trace as a whole (within the columns of mColumnWindow when it is set).
    void drawTrace(QCPPainter* painter);

    // While a part of the plot is repainted alone: the pixel columns [left, right] whose points
    // are walked (a little wider than the part, so that the lines into its first and out of its
    // last column are those of a whole drawing). The columns cached from the last whole
    // drawing are read, not replaced.
    struct ColumnWindow
    {
        bool active = false;
        int left = 0;
        int right = 0;
    };
    ColumnWindow mColumnWindow;
    mutable bool mColumnsLost = false;

    QSharedPointer<QPen> mPen;
    QSharedPointer<DataModel> mDataModel;
    mutable TraceSummary mSummary;
    // The columns of the last summarised line. A trace that scrolls by whole columns (see
    // ChannelPlot's autoscrolling) keeps most of its columns from one replot to the next; each
    // is taken again once its two ends are checked, so a replot summarises only new columns.
    mutable std::vector<CachedColumn> mColumns;
    mutable std::vector<CachedColumn> mSpareColumns;
    // How the value axis mapped values to pixels when the cached columns' pixel positions were
    // computed.
    struct ValueMapping
    {
        bool known = false;
        bool reversed = false;
        double lower = 0, upper = 0, size = 0, height = 0, bottom = 0;
    };
    mutable ValueMapping mColumnPixelsMapping;
    // Points removeDataBefore took from a container that has no data model; counted from the
    // first such removal on.
    bool mOwnJournal = false;
    quint64 mOwnDroppedFront = 0;
};
