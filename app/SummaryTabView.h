#pragma once

#include <QList>
#include <QVector>
#include <QWidget>

#include <qcustomplot.h>

class QSlider;

// One overview of all instruments: a summary plot with one axis rectangle per device
// summary on a common time axis of at most ten minutes, a switch that shows whether
// everything runs, and Start All / Stop All requests.
class SummaryTabView : public QWidget
{
    Q_OBJECT

public:
    // The longest time span shown, in milliseconds.
    static constexpr double maxShownTimeMs = 600000.0;

    // The recent activity of one device: vectors taken in pairs (keys, then values of one
    // trace), the time and value bounds of the data, one activity flag per trace.
    struct DeviceSummaryRecord
    {
        QList<QVector<double>> vectors;
        double timeMin = 0.0;
        double timeMax = 0.0;
        double valueMin = 0.0;
        double valueMax = 0.0;
        QList<bool> activity;
    };

    explicit SummaryTabView(QWidget* parent = nullptr);

    // Adds a device summary (named after its device) with its record and axis rectangle.
    void addDeviceSummary(QObject* summary, const DeviceSummaryRecord& record);
    void setDeviceSummaryRecord(int index, const DeviceSummaryRecord& record);

    QCustomPlot* summaryPlot() const { return mPlot; }
    int switchValue() const;
    int activePlotCount() const { return mActivePlots; }
    double timeBegin() const { return mTimeBegin; }
    double timeEnd() const { return mTimeEnd; }
    QList<QObject*> deviceSummaries() const { return mDeviceSummaries; }

signals:
    void startAll();
    void stopAll();
    void updateSummaryPlot(QCPRange& range);
    void updateDesiredTimeRange(int maxShownTime);
    void newSummaryPlotTimeBase(double time_sec);
    void broadcastPlotStatus(bool activeStat);

public slots:
    void updateView(int idx);
    void acknowledgeNewLivePlotTrigger(double timeTrigger_ms);
    void acknowledgeNewTimedAcqTrigger(double timeBegin_ms, double timeEnd_ms);
    void acknowledgeEndOfActivePlot(int);
    void toggleAutoZoom(bool value);
    void toggleAutoZoom(int value);
    void removeDeviceSummary(QString name);

private slots:
    void updateGraph(QCPRange range, QCPRange oldRange);
    void resetZoom();
    void startAllslot(bool state);
    void stopAllslot(bool state);

private:
    void countTrigger(double timeMs);

    QCustomPlot* mPlot = nullptr;
    QSlider* mSwitch = nullptr;
    QList<QObject*> mDeviceSummaries;
    QList<QObject*> mParallelSummaries;
    QList<DeviceSummaryRecord> mRecords;
    QList<QCPAxisRect*> mAxisRects;
    double mTimeBegin = 0.0;
    double mTimeEnd = 0.0;
    int mActivePlots = 0;
};
