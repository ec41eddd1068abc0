/*
 * Registers the filter record and the console device types with Qt under their written names, so
 * that queued connections and QVariant can carry them.
 */
#include "signals/DspFilterParams.h"

#include "signals/ConsoleDeviceTypes.h"

// Call this before a queued connection first carries one of these types; repeated calls register
// nothing more.
void DspFilterParams::registerMetaType()
{
    // Function-local statics: registered once, safe from any thread.
    static const int ids[] = {
        qRegisterMetaType<DspFilterParams>("DspFilterParams"),
        qRegisterMetaType<nsConsoleDevices::ConsoleDeviceIdentifier>("nsConsoleDevices::ConsoleDeviceIdentifier"),
        qRegisterMetaType<nsConsoleDevices::StartingMethod>("nsConsoleDevices::StartingMethod"),
        qRegisterMetaType<nsConsoleDevices::ChannelModes>("nsConsoleDevices::ChannelModes"),
        qRegisterMetaType<nsConsoleDevices::TriggerMode>("nsConsoleDevices::TriggerMode"),
        qRegisterMetaType<nsConsoleDevices::TriggerSource>("nsConsoleDevices::TriggerSource"),
    };
    Q_UNUSED(ids)
}
