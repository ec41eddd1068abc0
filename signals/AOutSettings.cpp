/*
 * Keeps an analog output's index and object name in step: each constructor ends in
 * setChannelIndex, which names index 0 as channel 1 and widens before adding so the largest index
 * cannot overflow.
 */
#include "signals/AOutSettings.h"

#include "common/Constants.h"

AOutSettings::AOutSettings(QObject* parent)
    : OutputSettings(parent)
{
    mDeviceIdentifier = nsConsoleDevices::AnalogOut;
    setChannelIndex(0);
}

AOutSettings::AOutSettings(const AOutSettings& source)
    : OutputSettings(source)
    , mPhase(source.mPhase)
{
    setChannelIndex(source.getChannelIndex());
}

AOutSettings::AOutSettings(const OutputSettings& source)
    : OutputSettings(source)
{
    setChannelIndex(0);
}

void AOutSettings::setChannelIndex(int index)
{
    mChannelIndex = index;
    setObjectName(analogOutChannelNamePattern.arg(qint64(index) + 1));
}
