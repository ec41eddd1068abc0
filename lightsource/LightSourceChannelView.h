#pragma once

#include <QList>
#include <QSharedPointer>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/AbstractLightSourceDriverChannelView.h"
#include "lightsource/LightSourceChannel.h"

class LightSourceChannelEditDialog;
class LightSourcePlot;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class CurrentEntry;
class QStackedWidget;
class QTimeEdit;
class QTimer;
class StopWatchTimer;

// The dock of one light channel (LED, laser or Ce:YAG head) in its driver's tab: title,
// current, Start/Stop, Edit, run status and trigger mode, the programme's progression and
// its curve with a cursor at the elapsed time. It never talks to the driver itself; it
// emits its base's signals, and every current it sends is held to the channel's limit.
class LightSourceChannelView : public AbstractLightSourceDriverChannelView, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    enum class RunStatus
    {
        Stopped,
        Running,
        Waiting,
        // An external channel the box lights while its input says so.
        Armed
    };

    explicit LightSourceChannelView(bool isSmoothingAvailable, QWidget* parent = nullptr);
    ~LightSourceChannelView() override;

    void resetZoom() override;
    void setSettings(const nsLightSources::Settings& settings) override;
    void startChannel() override;
    int getChannelIndex() const override { return mSettings.channelIndex; }
    void stopChannel() override;

    void setInterlockOpen(bool isOpen) { mIsInterlockOpened = isOpen; }
    bool isInterlockOpen() const { return mIsInterlockOpened; }
    bool isEditDialogVisible() const;
    void closeEditDialog();

    RunStatus runStatus() const { return mStatus; }
    // The current limit of the channel's setting: low power, then overdrive, then half.
    int currentLimit() const;

    LightSourceChannelEditDialog* editDialog() const { return mEditDialog.data(); }
    StopWatchTimer* stopWatch() const { return mStopWatch.data(); }
    LightSourcePlot* plot() const { return mPlot; }
    QPushButton* startStopButton() const { return mStartStop; }
    QPushButton* editButton() const { return mEdit; }
    QSlider* currentSlider() const { return mCurrentSlider; }
    QSpinBox* currentBox() const;
    QLabel* currentLimitLabel() const;
    QLineEdit* statusField() const { return mStatusField; }
    QLineEdit* triggerField() const { return mTriggerField; }
    QProgressBar* progressBar() const { return mProgress; }
    QTimeEdit* elapsedEdit() const { return mElapsed; }
    QStackedWidget* previewStack() const { return mPreviewStack; }
    QLabel* noPreviewModeLabel() const { return mNoPreviewMode; }

public slots:
    void onAvailableChannelsReceived(QList<QSharedPointer<LightSourceChannel>> lightChannels);
    void onAutoscrollToggled(bool isChecked) override;
    void onAutoscrollingWindowSizeChanged(double value) override;
    void onNewCurrentReceived(nsLightSources::Settings settings);
    void onNewModeReceived(nsLightSources::Settings settings);
    void onTriggerStatusReceived(bool trigActive);
    void onEEPROMStatusReceived(nsLightSources::Settings settings);

protected slots:
    void onStartToggled(bool isStarted) override;

protected:
    // Closing the dock gives up its channel's setting.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onEditClicked(bool invalidClick);
    void onCurrentSliderValueChanged(int value);
    void onCurrentValueChanged(int value);
    void onHandleProgression();
    void onTriggeringTimeout();

private:
    void buildForm();
    void setStatus(RunStatus status);
    void updateTitle();
    void updateCurrentLimits();
    void updateTriggerMode();
    void updatePreview();
    void updateControlsEnabled(bool isStarted);
    void sendCurrent(int value);
    void showInterlockOpenedMessage();
    static bool isExternalMode(int mode);

    bool mIsSmoothingAvailable = false;
    QSharedPointer<LightSourceChannelEditDialog> mEditDialog;
    QSharedPointer<StopWatchTimer> mStopWatch;
    QSharedPointer<QTimer> mTriggeringTimer;
    bool mLastTriggerStatus = false;
    bool mIsWaitingForChannels = false;
    bool mIsInterlockOpened = false;
    RunStatus mStatus = RunStatus::Stopped;

    QPushButton* mStartStop = nullptr;
    QPushButton* mEdit = nullptr;
    QSlider* mCurrentSlider = nullptr;
    CurrentEntry* mCurrentBox = nullptr;
    QLineEdit* mStatusField = nullptr;
    QLineEdit* mTriggerField = nullptr;
    QProgressBar* mProgress = nullptr;
    QTimeEdit* mElapsed = nullptr;
    QStackedWidget* mPreviewStack = nullptr;
    QLabel* mNoPreviewMode = nullptr;
    LightSourcePlot* mPlot = nullptr;
};
