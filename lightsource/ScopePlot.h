#pragma once

#include <QList>

#include "plots/QCPAbstractPlot.h"

class QCPPointMarker;

// The live voltage-against-time plot of a scope dock: one curve that scrolls with the newest
// sample, bounded to about 700,000 points on long runs, with point markers that show the time
// and voltage of a double-clicked sample. Neither axis shows values below its floor (0 s,
// -0.5 V). The wheel zooms only with Control (time) or Shift (voltage).
class ScopePlot : public QCPAbstractPlot
{
    Q_OBJECT

public:
    explicit ScopePlot(QWidget* parent = nullptr);

    // Points the graph holds before the oldest are dropped, and how many go at once.
    static constexpr int maxPoints = 700000;
    static constexpr int droppedPoints = 300;

    void addData(double key, double value);
    // Empties every graph, removes the markers; queued replot.
    void clearData();
    void resetZoom();
    void setAutoscroll(bool on) { mAutoscroll = on; }
    bool isAutoscroll() const { return mAutoscroll; }
    double autoscrollingWindowSize() const { return mAutoscrollingWindowSize; }
    QList<QCPPointMarker*> markers() const { return mMarkers; }

    QCPAxis* timeAxis() const { return mTimeAxis; }
    QCPAxis* voltageAxis() const { return mVoltageAxis; }

public slots:
    // Right-aligns the time axis so that the newest point sits at 60 % of the window.
    void updateScrollProgression();
    void setRangeX(QCPRange range);
    void setRangeY(QCPRange range);
    void setAutoscrollingWindowSize(double autoscrollingWindowSize);
    // Double-click handlers, public for the dock and tests.
    void addMarkerAt(QCPAbstractPlottable* plottable, int dataIndex, QMouseEvent* event);
    void removeMarker(QCPAbstractItem* item, QMouseEvent* event);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private slots:
    void onDeleteMarker(QCPPointMarker* marker);

private:
    void dropMarker(QCPPointMarker* marker);

    QCPRange mDefaultVoltageRange = QCPRange(-0.5, 5.0);
    bool mAutoscroll = true;
    double mAutoscrollingWindowSize = 10.0;
    QList<QCPPointMarker*> mMarkers;
    QCPAxisRect* mRect = nullptr;
    QCPAxis* mTimeAxis = nullptr;
    QCPAxis* mVoltageAxis = nullptr;
};
