#pragma once

#include "consolewidgets/AbstractChannelWidget.h"

class IntanSettings;

// The dock of an Intan headstage on the HDMI port. This dock draws its electrodes on one
// Intan axis rect.
class IntanChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    explicit IntanChannelWidget(int channelIndex, QWidget* parent = nullptr);

    QSharedPointer<IntanSettings> getIntanSettings() const;
    void createAxisRect() override;
};
