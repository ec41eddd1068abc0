#pragma once

#include <QDockWidget>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "plots/ChannelPlot.h"
#include "consolewidgets/helpers/AbstractSettingsWidget.h"
#include "plots/GraphProperties.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/SignalSettings.h"

class QLabel;

// The dock of one console channel: its channel plot, its status and trigger fields, and the
// settings record it shows. The console window keeps its docks and reads them through this
// interface; the kinds of channel build their plot's axis rects (createAxisRect).
class AbstractChannelWidget : public QDockWidget
{
    Q_OBJECT

public:
    AbstractChannelWidget(int channelIndex, nsConsoleDevices::ConsoleDeviceIdentifier deviceIdentifier,
                          QWidget* parent = nullptr);
    ~AbstractChannelWidget() override;

    // The channel's plot (may be empty).
    QSharedPointer<ChannelPlot> getPlot() const { return mPlot; }
    int getChannelIndex() const { return mChannelIndex; }
    nsConsoleDevices::ConsoleDeviceIdentifier getDeviceIdentifier() const { return mDeviceIdentifier; }
    // The channel mode stored in the widget (4: a digital line used as a trigger input).
    int getChannelMode() const { return mChannelMode; }
    void setChannelMode(int mode) { mChannelMode = mode; }
    // The trace records of its plot.
    QList<QSharedPointer<GraphProperties>> getGraphsProperties() const;

    // 0 "STARTED", 2 "WAITING...", any other value "STOPPED".
    void setAcquisitionStatus(int status);
    QString getAcquisitionStatusText() const;
    void setTriggerSourceName(const QString& name);
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    // 0 "Manual", n for digital channel n.
    void setTriggerSource(int source) { mTriggerSource = source; }
    int getTriggerSource() const { return mTriggerSource; }
    QString getTriggerModeName() const { return mTriggerModeName; }

    virtual void setSettings(QSharedPointer<SignalSettings> settings);
    QSharedPointer<SignalSettings> getSettings() const { return mSettings; }

    // Runs the settings dialog with the given page and applies the accepted settings. This
    // dock only takes the page (it becomes the dock's child) and keeps it for inspection.
    virtual void editSettings(AbstractSettingsWidget* settingWidget);
    AbstractSettingsWidget* lastSettingWidget() const { return mLastSettingWidget; }
    // Trigger source back to "Manual" (0) and trigger mode to "Triggered (Normal)".
    virtual void resetTrigger();
    // Builds the plot's main axis rect; the base (digital lines, analog outputs) a state rect.
    virtual void createAxisRect();

signals:
    void askForSettingWidget(AbstractChannelWidget* channelWidgetSender);
    void deleteChannelWidget(AbstractChannelWidget* channelWidget);

protected:
    QSharedPointer<ChannelPlot> mPlot;
    QSharedPointer<SignalSettings> mSettings;
    int mChannelIndex = 0;
    nsConsoleDevices::ConsoleDeviceIdentifier mDeviceIdentifier = nsConsoleDevices::Uninitialized;
    int mChannelMode = 0;
    int mTriggerSource = 0;
    QString mTriggerSourceName;
    QString mTriggerModeName;
    QLabel* mStatusLabel = nullptr;
    QLabel* mTriggerLabel = nullptr;
    QPointer<AbstractSettingsWidget> mLastSettingWidget;
};
