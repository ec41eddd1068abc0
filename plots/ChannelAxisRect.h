#pragma once

#include <QList>
#include <QSharedPointer>
#include <qcustomplot.h>

#include "plots/GraphProperties.h"
#include "plots/PlotMetaTypes.h"

class ChannelPlot;
class ChannelGraph;
class QCPPointMarker;

// Axis rect of a channel plot: its traces, the default ranges of the zoom reset, its kind
// and the clicked-point markers placed by double-clicking a trace. The unit subclasses fill
// in labels, ranges, clamps and range dialogs.
class ChannelAxisRect : public QCPAxisRect
{
    Q_OBJECT

public:
    // Kind codes; the plot treats state rects specially.
    enum AxisRectType { Base = 0, State = 1, Volt = 2, Led = 3, FilterResponse = 4, Intan = 5 };

    ChannelAxisRect(QCustomPlot* plot, bool setupDefaultAxes = true);
    ~ChannelAxisRect() override;

    QSharedPointer<QCPRange> getDefaultX() const;
    QSharedPointer<QCPRange> getDefaultY() const;
    void setDefaultX(const QCPRange& range);
    void setDefaultY(const QCPRange& range);
    int getAxisRectType() const;
    int getPhysicalDataModelIdx() const;
    QList<QCPPointMarker*> getPointMarkers() const;
    ChannelPlot* getPlot() const;

    void createGraphs(const QList<QSharedPointer<GraphProperties>>& properties);
    void clearMarkers();
    void applyTheme();

    virtual void applyGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties);

    // QCustomPlot works out the ticks and tick labels of every axis at each replot, hidden ones
    // too; a hidden axis whose grid is hidden draws nothing, and here is left out.
    void update(UpdatePhase phase) override;

public slots:
    virtual void setRangeX(const QCPRange& range);
    virtual void setRangeY(const QCPRange& range);
    virtual void onAddPointMarkerReceived(QCPAbstractPlottable* plottableClicked, int dataIndex,
                                          QMouseEvent* mouseEvent);
    virtual void onRemoveTimestampReceived(QCPAbstractItem* timestamp, QMouseEvent* event);
    void onDeleteMarkerReceived(QCPPointMarker* markerToDelete);

private slots:
    virtual void onAxisDoubleClicked(QCPAxis* axisClicked, QCPAxis::SelectablePart selectedPart,
                                     QMouseEvent* event);

protected:
    virtual void initAxes();
    virtual void initDefaultRanges();
    virtual void initInteractions();

    // The rect's graphs that are channel graphs, in creation order.
    QList<ChannelGraph*> channelGraphs() const;
    void replotPlot(QCustomPlot::RefreshPriority priority = QCustomPlot::rpRefreshHint);
    // Puts the rect into a new bottom row of the plot's layout grid.
    void addToNewLayoutRow();
    // Makes this rect's axes the plot's default axes when it is the plot's first rect.
    void adoptDefaultAxes();
    // Sets the left and bottom axes to the default ranges, makes only them selectable and ties
    // them to the plot: selection grouped, time range followed, and the value range too when
    // the plot is to follow it.
    void tieAxesToPlot(bool plotFollowsValueRange);
    // Opens the range dialog of a double-clicked axis: the value axis within its limits, or
    // the time axis.
    void openAxisRangeDialog(QCPAxis* axisClicked, const QString& valueUnit, const QCPRange& valueLimits);

    QCustomPlot* mPlot = nullptr;
    int mAxisRectType = Base;
    QSharedPointer<QCPRange> mDefaultX;
    QSharedPointer<QCPRange> mDefaultY;
    QList<QCPPointMarker*> mPointMarkers;
    int mPhysicalDataModelIdx = -1;
};

// Clamps a value range between floor and ceiling: a lower bound below the floor takes the
// floor (and the upper bound is capped), else an upper bound above the ceiling is capped.
QCPRange clampValueRange(const QCPRange& range, double floor, double ceiling);
