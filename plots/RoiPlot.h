#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <qcustomplot.h>

class QRubberBand;

// Texts and default ranges of the ROI intensity plots.
inline const QString roiPlotTimeFormat = QStringLiteral("%m:%s:%z");
inline const QString roiPlotTimeLabel = QStringLiteral("Time (mm:ss:zzz)");
inline const QString roiPlotIntensityLabel = QStringLiteral("Intensity (count)");
inline const QString roiPlotTitle = QStringLiteral("Average intensity in ROI");
inline const QCPRange roiPlotDefaultRangeX = QCPRange(0, 5);
inline const QCPRange roiPlotDefaultRangeY = QCPRange(0, 1025);

// Mean intensity inside regions of interest over time: keys are seconds (shown as
// minutes:seconds:milliseconds), values counts.
//
// The x and y ranges handed to it are remembered and clamped (nothing below 0 is shown, the y
// axis never goes above the ceiling, a y span under one count is refused). Control + left drag
// zooms to a rubber band; the wheel zooms both directions, only x with Control and only y with
// Shift. While auto-scroll is on, scrollAndReplot keeps the newest point at three quarters of
// the window.
//
// Two looks: plots stacked in a scroll area ("roiGraphScrollArea" or "roiXAxisArea" as the
// parent's object name) have no title and a colour per graph; any other parent gives the
// titled single plot of the microscope view. Plots kept in step connect sendRangeX to their
// neighbours' setRangeX and zoomEvent to their neighbours' applyZoomEvent. GUI thread only.
class RoiPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit RoiPlot(QWidget* parent = nullptr);
    ~RoiPlot() override;

    QCPGraph* addRoiGraph();
    QCPGraph* addRoiGraph(const QString& name);
    void applyStyle();
    void setYLabel(const QString& label);
    void setGridVisible(bool visible);
    void setXAxisVisible(bool visible);
    void setYRange(const QCPRange& range);
    void setMaxY(double maxY) { mMaxY = maxY; }
    void setAutoScroll(bool on) { mAutoScroll = on; }
    void setScrollWindow(double seconds) { mScrollWindow = seconds; }
    void scrollAndReplot();
    void applyZoomEvent(QWheelEvent* event);
    QList<QCPGraph*> allGraphs() const;
    // Drops every item from the plot's list without deleting it; their owner deletes them.
    void forgetItems();

    bool isInScrollArea() const { return mIsInScrollArea; }
    double maxY() const { return mMaxY; }
    QCPRange storedRangeX() const { return mRangeX; }
    QCPRange storedRangeY() const { return mRangeY; }
    bool isAutoScroll() const { return mAutoScroll; }
    double scrollWindow() const { return mScrollWindow; }
    QRubberBand* rubberBand() const { return mRubberBand.data(); }

signals:
    void zoomEvent(QWheelEvent* event);
    void sendRangeX(QCPRange range);

public slots:
    void clearAllData();
    void rescaleAndReplot();
    void resetZoom(bool isLive = false);
    void setRangeX(QCPRange range);

private slots:
    void setRangeY(QCPRange range);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool mIsInScrollArea = false;
    double mMaxY = 1025;
    // A child of the plot, deleted with it.
    QPointer<QRubberBand> mRubberBand;
    QCPAxisRect* mActiveAxisRect = nullptr;
    QPoint mOrigin;
    QCPRange mRangeX = roiPlotDefaultRangeX;
    QCPRange mRangeY = roiPlotDefaultRangeY;
    bool mAutoScroll = false;
    double mScrollWindow = 10;
};
