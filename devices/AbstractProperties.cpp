/*
 * Keeps the values common to every instrument record and answers the first question of identity,
 * whether two records are of one kind. Subclass constructors set the kind flags, and their
 * isSameDevice() runs the check here before comparing their own details. The setters take no lock.
 * Channel flags and tab names arrive separately and are matched by position only when the master
 * names are asked for.
 */
#include "devices/AbstractProperties.h"

AbstractProperties::~AbstractProperties() = default;

bool AbstractProperties::isUsbDevice() const
{
    return mIsUsb;
}

bool AbstractProperties::isMicroscopeDevice() const
{
    return mIsMicroscope;
}

bool AbstractProperties::isCameraDevice() const
{
    return mIsCamera;
}

bool AbstractProperties::getKindFlag3() const
{
    return mKindFlag3;
}

void AbstractProperties::setNumberOfChannels(quint8 channels)
{
    mNumberOfChannels = channels;
}

void AbstractProperties::setConnectionType(quint8 type)
{
    mConnectionType = type;
}

quint8 AbstractProperties::getNumberOfChannels() const
{
    return mNumberOfChannels;
}

quint8 AbstractProperties::getConnectionType() const
{
    return mConnectionType;
}

// Reads both sides through the virtual getters. True means only the same kind: connection type,
// deviceId and mKindFlag3 play no part.
bool AbstractProperties::isSameDevice(AbstractProperties *other)
{
    if (!other)
        return false;
    return other->isUsbDevice() == isUsbDevice()
           && other->isMicroscopeDevice() == isMicroscopeDevice()
           && other->isCameraDevice() == isCameraDevice();
}

void AbstractProperties::setHardwareIndex(const quint8 &index)
{
    mHardwareIndex = index;
}

quint8 AbstractProperties::getHardwareIndex() const
{
    return mHardwareIndex;
}

void AbstractProperties::setChannelTypes(const QList<bool> &canBeMaster)
{
    mCanBeMaster = canBeMaster;
}

QStringList AbstractProperties::getCanBeMasterTabNames() const
{
    QStringList names;
    // With either list still unset there is no name to give, and at(0) below needs at least one.
    if (mCanBeMaster.isEmpty() || mTabNames.isEmpty())
        return names;
    for (int i = 0; i < mCanBeMaster.size(); ++i) {
        // A channel beyond the names takes the first one: flags {true, false, true} with names
        // {"A", "B"} give {"A", "A"}.
        if (mCanBeMaster.at(i))
            names.append(i < mTabNames.size() ? mTabNames.at(i) : mTabNames.at(0));
    }
    return names;
}

void AbstractProperties::setTabNames(const QStringList &names)
{
    mTabNames = names;
}

QStringList AbstractProperties::getTabNames() const
{
    return mTabNames;
}

void AbstractProperties::setDemoNames(const QPair<QString, QString> &names)
{
    mDemoDeviceName = names.first;
    mDemoOptionName = names.second;
}

QPair<QString, QString> AbstractProperties::getDemoNames() const
{
    return qMakePair(mDemoDeviceName, mDemoOptionName);
}
