/*
 * Passes the console's devices and trigger sources on unchanged to the base dialog, whose
 * addDevices does the work.
 */
#include "consolewidgets/TavoChannelConfigurationView.h"

TavoChannelConfigurationView::TavoChannelConfigurationView(QWidget* parent) : ChannelConfigurationView(parent) {}

void TavoChannelConfigurationView::setConsoleDevices(QList<QSharedPointer<AbstractConsoleDevice>> devices,
                                                     QMap<int, bool> triggerSources)
{
    addDevices(devices, triggerSources, true);
}
