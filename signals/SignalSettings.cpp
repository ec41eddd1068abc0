/*
 * Base behaviour of a channel record: construction, copying and the rewriting of the filters'
 * sampling rates. It keeps no channel index of its own.
 */
#include "signals/SignalSettings.h"

SignalSettings::SignalSettings(QObject* parent)
    : QObject(parent)
{
    DspFilterParams::registerMetaType();
    nsConsoleDevices::registerMetaTypes();
}

// A QObject cannot be copied, so only the parent is handed on and signal connections stay with the
// source.
SignalSettings::SignalSettings(const SignalSettings& source)
    : QObject(source.parent())
    , mFilters(source.mFilters)
    , mIsFakeSettings(source.mIsFakeSettings)
    , mIsValid(source.mIsValid)
    , mIsInput(source.mIsInput)
    , mNeedToAddView(source.mNeedToAddView)
    , mIsUsingDecimation(source.mIsUsingDecimation)
    , mDecimationFactor(source.mDecimationFactor)
    , mDeviceIdentifier(source.mDeviceIdentifier)
{
    DspFilterParams::registerMetaType();
    nsConsoleDevices::registerMetaTypes();
}

SignalSettings::~SignalSettings() = default;

int SignalSettings::getChannelIndex() const
{
    // Stands for "no channel". The setter below drops its argument, so a record with an index has
    // to override it.
    return -1;
}

void SignalSettings::setChannelIndex(int)
{
}

void SignalSettings::setDeviceIdentifier(const nsConsoleDevices::ConsoleDeviceIdentifier& identifier)
{
    mDeviceIdentifier = identifier;
}

void SignalSettings::setFiltersSamplingRate(int rate)
{
    for (DspFilterParams& filter : mFilters) // non-const iteration detaches first
        filter.samplingRate = static_cast<double>(rate);
}
