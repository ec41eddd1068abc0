#pragma once

#include <QDockWidget>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

#include "common/HasAccessToQtAwesome.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsegen/ZEKAPlot.h"
#include "pulsesettings/ZEKASettings.h"

class PreviewPlot;
class QCPItemStraightLine;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class StopWatchTimer;

// The dock of one configured pulse-generator channel: its state ("RUNNING...", "WAITING...",
// "STOPPED"), what triggers it, the progress of its train, and one of four pages (waveform with
// a moving time cursor, live input samples, preview of a triggered output, "INPUT MODE").
class ZEKAChannelWidget : public QDockWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    struct Ui
    {
        QPushButton* pb_editChannel = nullptr;
        QPushButton* pb_start = nullptr;
        QPushButton* pb_graphOptions = nullptr;
        QProgressBar* pb_timeProgress = nullptr;
        QLineEdit* le_statusState = nullptr;
        QLabel* lb_triggeredBy = nullptr;
        QLineEdit* le_statusTrig = nullptr;
        QStackedWidget* stackedWidget = nullptr;
        ZEKAPlot* widgetGraph = nullptr;
        ZEKAPlot* qcp_input = nullptr;
        QGroupBox* gb_signalPreview = nullptr;
        PreviewPlot* widget_preview = nullptr;
        QLabel* lb_input_2 = nullptr;
    };

    enum State
    {
        Running = 0,
        Waiting = 1,
        Stopped = 2
    };

    ZEKAChannelWidget(ZEKADeviceDescription description, QSharedPointer<ZEKAGlobalSettings> globalSettings,
                      QWidget* parent = nullptr);
    ~ZEKAChannelWidget() override;

    void setSettings(QSharedPointer<ZEKASettings> value);
    void applyEditedSettings(QSharedPointer<ZEKASettings> value);
    void applySettings(QSharedPointer<ZEKASettings> value, const QString& title);
    QSharedPointer<ZEKASettings> getSettings() const { return settings; }
    int getChannelIndex() const { return settings->getChannelIndex(); }
    bool isRunning() const { return running; }
    void setAvailableChannels(QList<nsZEKA::ZEKAChannelState> states) { availableChannels = states; }
    void updateStateText();
    void setEditingLocked(bool locked);
    void disableControls();
    void showTriggerReceived(bool triggered);
    void showState(int state);
    QSharedPointer<ZEKAPlot> getPreviewPlot() const { return previewPlot; }
    QSharedPointer<ZEKAPlot> getDataPlot() const { return dataPlot; }
    QSharedPointer<ZEKAPlot> getCurrentPlot() const;
    void setGraphData(QSharedPointer<QCPGraphDataContainer> container);
    void updatePlot(double x);
    void setRangeX(QCPRange range);
    void syncronizeZoom(QWheelEvent* event);
    void removeDataBefore(double key);
    void resetZoom();
    void updatePreview();

    const Ui& ui() const { return *form; }
    bool hasStopWatch() const { return !stopWatch.isNull(); }
    QCPItemStraightLine* getTimeCursor() const { return timeCursor; }

signals:
    void sendDeleteChannelWidget(int channelIdx);
    void sendEditedSettingsToModel(QSharedPointer<ZEKASettings> settings, bool isEditing);
    void sendStartChannel(QSharedPointer<ZEKASettings> settings, bool isStarted);
    void sendWheelEvent(QWheelEvent* event);
    void rangeXChanged(QCPRange range);
    void changeName(int channelIndex, QString name);

public slots:
    virtual void onStartToggled(bool toggled);

protected slots:
    void onEditChannelClicked(bool invalidClick = false);
    void handleProgression();

private slots:
    void onGraphOptionsClicked(bool invalidClick = false);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool isInputMode() const;
    bool isRecordingMode() const;
    void resetProgression();
    void setStopWatchRunning(bool run);
    void setRunningControls(bool toggled);
    void setStartButton(bool toggled);
    void updateStartButton();
    void updateTriggerText();
    // The stop-watch and time cursor of standard mode, made when first needed (a dock built in
    // recording mode has none until standard mode comes).
    void ensureStandardModeParts();

    Ui* form = nullptr;
    QSharedPointer<ZEKASettings> settings;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    QSharedPointer<ZEKAPlot> previewPlot;
    QSharedPointer<ZEKAPlot> dataPlot;
    QSharedPointer<PreviewPlot> signalPreviewPlot;
    QList<nsZEKA::ZEKAChannelState> availableChannels;
    QSharedPointer<StopWatchTimer> stopWatch;
    QPointer<QCPItemStraightLine> timeCursor;
    ZEKADeviceDescription deviceDescription;
    bool running = false;

private:
    void buildForm();
    void initIcons();
    void initPlots();
    void initConnections();
    void initTimeCursor();
    void initStopWatch();
    void initDataPlot();
    void moveTimeCursor(double x);
};

// The dock of the old four-channel model, which has no starting delay of its own: the dock
// waits the delay before it asks for the start. A stop goes out at once and cancels a start
// still waiting for its delay.
class ZEKA4OldChannelWidget : public ZEKAChannelWidget
{
    Q_OBJECT

public:
    ZEKA4OldChannelWidget(ZEKADeviceDescription description, QSharedPointer<ZEKAGlobalSettings> globalSettings,
                          QWidget* parent = nullptr);

    bool isStartPending() const;

public slots:
    void onStartToggled(bool toggled) override;

protected slots:
    void onStartingDelayFinished();

private:
    QTimer* startingDelay = nullptr;
};
