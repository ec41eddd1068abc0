#pragma once

#include "consolewidgets/AbstractChannelWidget.h"

class IntanSettings;

// The dock of the HDMI port and of an Intan headstage on it. This dock draws the channel on
// one Intan axis rect with the shared status and buttons; the headstage's own controls are
// not part of it yet.
class IntanChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    explicit IntanChannelWidget(int channelIndex, QWidget* parent = nullptr);

    QSharedPointer<IntanSettings> getIntanSettings() const;

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void resetTrigger() override;
    void createAxisRect() override;

public slots:
    void blockForAcquisitionReceived(bool block) override;

private slots:
    void onGraphOptionsClicked(bool invalidClick = false);
};
