#pragma once

#include "consolewidgets/ChannelConfigurationView.h"

// The add-channel dialog of the electrophysiology console: the base dialog, listing every block
// of the console, the HDMI port (which carries the Intan headstage) and the two headstage
// antennas included.
class TavoChannelConfigurationView : public ChannelConfigurationView
{
    Q_OBJECT

public:
    explicit TavoChannelConfigurationView(QWidget* parent = nullptr);

    virtual void setConsoleDevices(QList<QSharedPointer<AbstractConsoleDevice>> devices,
                                   QMap<int, bool> triggerSources);
};
