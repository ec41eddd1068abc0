#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceSettings.h"
#include "plots/PlotMetaTypes.h"

class AbstractLightSourceDriverChannelView;
class LightChannelConfigurationView;
class LightSourceTimeSeries;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

// The window of a light-source tab: the control strip (Start All, timed series, autoscroll,
// Reset Zoom, interlock and Ce:YAG temperature; add, clear, save and load configuration) and
// one dock per configured channel. It never talks to the box: it routes the controller's reports
// to the docks and the docks' requests to the controller, and refuses starts while the box says
// light must not be switched on.
class LightSourceView : public QMainWindow, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    // The check every scope dock asks before its Record starts (see ScopeChannelView).
    void setScopeRecordStartCheck(std::function<bool(const QString& folder)> check);
    // Ends every scope recording as the scope's own Stop ends it (the scope goes on running).
    void stopScopeRecordings();
    explicit LightSourceView(bool driverFlag, QWidget* parent = nullptr);
    ~LightSourceView() override;

    void setLightChannels(QList<QSharedPointer<LightSourceChannel>> lightChannels) { mLightChannels = lightChannels; }
    QByteArray getWindowState() const;
    void restoreWindowState(const QByteArray& state);
    void activateExternalChannel(int channelIndex);
    void deactivateExternalChannel(int channelIndex);

    // Read by the controller and the tests.
    QList<QSharedPointer<AbstractLightSourceDriverChannelView>> channelViews() const { return mChannelViews; }
    bool isInterlockOpen() const { return mIsInterlockOpen; }
    int temperatureStatus() const { return mTemperatureStatus; }
    LightSourceTimeSeries* timeSeries() const { return mTimeSeries; }
    LightChannelConfigurationView* configurationDialog() const { return mConfigurationDialog; }

signals:
    void askForLightChannels();
    void sendNewSettingToChannel(nsLightSources::Settings setting);
    void sendUpdatedSettingToChannel(nsLightSources::Settings setting, nsLightSources::UpdateTypes updateType);
    void sendInvalidSettingToChannel(nsLightSources::Settings setting);
    void sendAvailablesChannels(QList<QSharedPointer<LightSourceChannel>> lightChannels);
    void sendStartStopFromChannel(nsLightSources::Settings setting, bool isStarted);
    void askLoadHDF5ConfigurationFromFile(QString filename);
    void askLoadHDF5Configuration();
    void askSaveHDF5Configuration();
    void exportData(QCPGraphDataContainer data);
    void recordToggled(QString file);
    void sendSamplingRate(double rate);
    void askForYagVersion();
    void viewDestroyed();

public slots:
    void onLightChannelsReceived(QList<QSharedPointer<LightSourceChannel>> lightChannels);
    void onNewSettingReceived(nsLightSources::Settings settings);
    void onNewCurrentReceived(nsLightSources::Settings settings);
    void onNewModeReceived(nsLightSources::Settings settings);
    void onTriggerStatusReceived(bool trigActive, int channelIdx);
    void onNewEEPROMStatusReceived(nsLightSources::Settings setting);
    void removeChannelViewIfAlreadyExist(nsLightSources::Settings setting);
    void receiveScopeData(double x, double y);
    void onInterLockStatusReceived(bool isIntLockBroken);
    void onYAGTemperatureReceived(double temperature, int channelIdx, int tempStatus);
    void onStartAllToggled(bool isStarted);
    // Every running output of the tab stops, mode 10 included (safety stops and closing).
    void stopEverything();

private slots:
    void createChannelView(nsLightSources::Settings setting);
    void onRequestForAvailableChannelsReceived();
    void onApplyClicked(nsLightSources::Settings settings);
    void onAddChannelClicked(bool);
    void onResetZoomClicked(bool);
    void onClearAllConfigurationClicked(bool);
    void onSaveConfigurationClicked(bool);
    void onLoadConfigurationClicked(bool);
    void onTimeSeriesClicked(bool);
    void onStartStopFromChannelReceived(nsLightSources::Settings setting, bool isStarted);
    void onTimeSeriesStateReceived(bool isStarted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<bool(const QString& folder)> mScopeRecordStartCheck;
    void buildForm();
    void createConfigurationDialog();
    void updateStartAllButton();
    void showInterlockWarning();
    bool confirm(const QString& title, const QString& text);
    void stopBeforeConfigurationChange();
    void clearChannelViews();
    void removeDock(const QSharedPointer<AbstractLightSourceDriverChannelView>& dock);
    bool startsBlocked() const { return mIsInterlockOpen || mTemperatureStatus == 1 || mTemperatureStatus == 2; }

    bool mDriverFlag = false;
    bool mIsInterlockOpen = false;
    bool mIsInterlockWarningShown = false;
    QList<QSharedPointer<LightSourceChannel>> mLightChannels;
    QList<QSharedPointer<AbstractLightSourceDriverChannelView>> mChannelViews;
    LightChannelConfigurationView* mConfigurationDialog = nullptr;
    int mTemperatureStatus = 0;
    LightSourceTimeSeries* mTimeSeries = nullptr;

    QWidget* mChannelArea = nullptr; // the inner main window holding the channel docks
    QTabWidget* mTabs = nullptr;
    QToolButton* mStartAll = nullptr;
    QToolButton* mTimeSerie = nullptr;
    QToolButton* mAutoscroll = nullptr;
    QDoubleSpinBox* mAutoscrollWindow = nullptr;
    QToolButton* mResetZoom = nullptr;
    QGroupBox* mInterlockGroup = nullptr;
    QLineEdit* mInterlock = nullptr;
    QGroupBox* mTemperatureGroup = nullptr;
    QLabel* mDisconnected = nullptr;
    QDoubleSpinBox* mTemperature = nullptr;
    QToolButton* mAddChannel = nullptr;
    QToolButton* mClearView = nullptr;
    QToolButton* mSaveConfig = nullptr;
    QToolButton* mLoadConfig = nullptr;
};
