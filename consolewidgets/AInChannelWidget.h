#pragma once

#include <QPointer>

#include "consolewidgets/AbstractChannelWidget.h"

class AInGlobalSettings;
class AInSettings;
class QCPItemStraightLine;
class QHBoxLayout;

// The dock of an analog input: the live plot in volts with a dashed line at the channel's
// saturation level, the status, the trigger shared by every analog input and the buttons.
class AInChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    // `global` is the console's record of the channel kind's rate and trigger.
    AInChannelWidget(int channelIndex, QSharedPointer<AInGlobalSettings> global, QWidget* parent = nullptr);

    // The analog-input record the dock shows (empty before setSettings).
    QSharedPointer<AInSettings> getAInSettings() const { return mAInSettings; }
    // The level of the saturation line in volts (NaN without a line).
    double saturationLineLevel() const;

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void resetTrigger() override;
    void createAxisRect() override;

private:
    void updateSaturationLine();
    void updateTitle();

    QSharedPointer<AInSettings> mAInSettings;
    QSharedPointer<AInGlobalSettings> mGlobal;
    QPointer<QCPItemStraightLine> mSaturationLine;
    QWidget* widgetTest = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
};
