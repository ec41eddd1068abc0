/*
 * Copies a lock-in through both bases, then its master channel.
 */
#include "signals/LockinSettings.h"

LockinSettings::LockinSettings() = default;

LockinSettings::LockinSettings(const LockinSettings& source)
    : SignalSettings(source)
    , LockinCarrier(source)
    , mMasterChannel(source.mMasterChannel)
{
}
