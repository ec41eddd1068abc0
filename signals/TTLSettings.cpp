/*
 * Numbers and names the record of a digital line and derives its direction from the mode name.
 */
#include "signals/TTLSettings.h"

#include "common/Constants.h"

TTLSettings::TTLSettings(QObject* parent)
    : OutputSettings(parent)
{
    mDeviceIdentifier = nsConsoleDevices::DigitalIO;
    setChannelIndex(0);
}

TTLSettings::TTLSettings(const TTLSettings& source)
    : OutputSettings(source)
{
    setChannelIndex(source.getChannelIndex());
}

TTLSettings::TTLSettings(const OutputSettings& source)
    : OutputSettings(source)
{
    setChannelIndex(0);
}

void TTLSettings::setChannelIndex(int index)
{
    mChannelIndex = index;
    // Indexes count from 0, names from 1: index 0 gives channel 1. Widening first keeps the
    // addition from overflowing.
    setObjectName(digitalChannelNamePattern.arg(qint64(index) + 1));
}

void TTLSettings::setModeName(const QString& name)
{
    mModeName = name;
    mIsInput = (name == inputModeName);
}
