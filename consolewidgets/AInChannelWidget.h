#pragma once

#include "consolewidgets/AbstractChannelWidget.h"

class AInSettings;

// The dock of an analog input: its plot draws volts on a voltage axis rect.
class AInChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    explicit AInChannelWidget(int channelIndex, QWidget* parent = nullptr);

    // The analog-input record the dock shows (empty before setSettings).
    QSharedPointer<AInSettings> getSettings() const;
    QSharedPointer<AInSettings> getAInSettings() const { return getSettings(); }

    void createAxisRect() override;
};
