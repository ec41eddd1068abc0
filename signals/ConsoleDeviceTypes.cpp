/*
 * Registers five of the console enumerations with Qt under their qualified names, so that queued
 * signals can carry them as arguments.
 */
#include "signals/ConsoleDeviceTypes.h"

void nsConsoleDevices::registerMetaTypes()
{
    // Function-local statics: registered once, safe from any thread.
    static const int ids[] = {
        qRegisterMetaType<nsConsoleDevices::ConsoleDeviceIdentifier>("nsConsoleDevices::ConsoleDeviceIdentifier"),
        qRegisterMetaType<nsConsoleDevices::StartingMethod>("nsConsoleDevices::StartingMethod"),
        qRegisterMetaType<nsConsoleDevices::ChannelModes>("nsConsoleDevices::ChannelModes"),
        qRegisterMetaType<nsConsoleDevices::TriggerMode>("nsConsoleDevices::TriggerMode"),
        qRegisterMetaType<nsConsoleDevices::TriggerSource>("nsConsoleDevices::TriggerSource"),
    };
    // The array exists for the registrations its initializer makes; the ids themselves are not
    // needed.
    Q_UNUSED(ids)
}
