#pragma once

#include <QElapsedTimer>
#include <QSharedPointer>
#include <QTimer>

#include "plots/ChannelAxisRect.h"
#include "plots/ChannelPlot.h"

class QMouseEvent;
class QWheelEvent;

// The plot of a pulse-generator channel dock: one axis rect, a clock-formatted time axis and a
// value axis reading only "OFF" and "ON". It scrolls with the elapsed time, zooms and drags
// along the time axis only, announces every change of its X range (rangeXChanged) and relays
// wheel events so that a view can zoom other plots in step.
//
// A live input reaches the plot in small batches, far more often than a screen can show: the
// time axis follows every batch, but the plot redraws at most once per display tick (the last
// state of the tick is drawn; nothing is left undrawn).
class ZEKAPlot : public ChannelPlot
{
    Q_OBJECT

public:
    explicit ZEKAPlot(QWidget* parent = nullptr);
    ~ZEKAPlot() override;

    void setAutoscrolling(bool value) { autoscrolling = value; }
    bool isAutoscrolling() const { return autoscrolling; }
    void setAutoscrollingWindowSize(double seconds) { autoscrollingWindow = seconds; }
    double getAutoscrollingWindowSize() const { return autoscrollingWindow; }
    QCPRange getRangeX() const { return rangeX; }
    void setMainAxisRect(const QSharedPointer<ChannelAxisRect>& rect);
    QSharedPointer<ChannelAxisRect> getZEKAAxisRect() const { return mainAxisRect; }
    // Double clicks then neither add nor remove point markers.
    void disconnectDoubleClicks();
    void initTimeTicker();

    // Shortest time between two redraws asked for by scrolling or range changes.
    static constexpr int displayTickMs = 40;
    // Asks for a redraw: at once (queued) when the last one is a tick old, else at the end of
    // the tick. Many requests in one tick give one redraw.
    void requestReplot();

signals:
    void zoomEvent(QWheelEvent* event);

public slots:
    void updatePlot(double xValue);
    void setRangeY(QCPRange range) override;
    void setRangeX(QCPRange range);
    void syncronizeZoom(QWheelEvent* event);
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void wheelEvent(QWheelEvent* event) override;

private:
    void replotNow();

    QSharedPointer<ChannelAxisRect> mainAxisRect;
    QElapsedTimer sinceReplot;
    QTimer replotTimer;
    bool autoscrolling = true;
    double autoscrollingWindow = 10.0;
    QCPRange rangeX = QCPRange(0, 10);
};
