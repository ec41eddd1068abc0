#pragma once

#include "consolewidgets/OutputChannelWidget.h"

class TTLSettings;

// The dock of a digital I/O line: a TTL output or an input. Its live plot shows the line's
// on/off state; when the line serves as the interleaving reference of an analog input, the
// dock says which.
class DigitalChannelWidget : public OutputChannelWidget
{
    Q_OBJECT

public:
    explicit DigitalChannelWidget(int channelIndex, QWidget* parent = nullptr);

    QSharedPointer<TTLSettings> getTTLSettings() const { return mTTLSettings; }

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void createAxisRect() override;

private:
    void updateTitle();

    QSharedPointer<TTLSettings> mTTLSettings;
};
