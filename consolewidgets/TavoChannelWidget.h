#pragma once

#include "consolewidgets/AbstractChannelWidget.h"

class TavoSettings;

// The dock of a wireless headstage on one of the two antennas. This dock draws the channel on
// one volt axis rect with the shared status and buttons; the headstage's own controls (LED,
// battery, signal strength) are not part of it yet.
class TavoChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    explicit TavoChannelWidget(int channelIndex, QWidget* parent = nullptr);

    QSharedPointer<TavoSettings> getTavoSettings() const;

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void resetTrigger() override;
    void createAxisRect() override;

public slots:
    void blockForAcquisitionReceived(bool block) override;

private slots:
    void onGraphOptionsClicked(bool invalidClick = false);
};
