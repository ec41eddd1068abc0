#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "signals/AInGlobalSettings.h"
#include "signals/InputAcquisition.h"
#include "signals/LockinSettings.h"
#include "signals/SignalSettings.h"

// The record of one analog input: linear, interleaved or lock-in acquisition, its saturation
// level, its display filter and its lock-in demodulations. The acquisition rate and trigger
// live in the AInGlobalSettings that all analog inputs of its console share
// (ConsoleGlobalSettings).
class AInSettings : public SignalSettings, public InputAcquisition
{
    Q_OBJECT

public:
    explicit AInSettings(QObject* parent = nullptr);
    // Copies every field and label map; the lock-in list holds the same LockinSettings objects.
    explicit AInSettings(const AInSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    // Stores the index and renames the record; the base interface's setter does nothing here.
    void setChannelIndex(const int& index);

    bool isLockinSoftware() const { return mIsLockinSoftware; }
    void setIsLockinSoftware(bool value) { mIsLockinSoftware = value; }
    int getDeviceIndex() const { return mDeviceIndex; }
    void setDeviceIndex(const int& index) { mDeviceIndex = index; }
    double getSaturationLevel() const { return mSaturation; }

    QList<QSharedPointer<LockinSettings>> getLockinSettings() const { return mLockinSettings; }
    void setLockinSettings(const QList<QSharedPointer<LockinSettings>>& list) { mLockinSettings = list; }
    void clearLockinSettings() { mLockinSettings.clear(); }
    // Frees every lock-in of the list (master -1).
    void releaseLockinSettings();
    // Takes every free lock-in of the list for this input; lock-ins with a master keep it.
    void claimLockinSettings();
    // Every position whose carrier is the given one's gets a fresh copy of the given record.
    void updateLockinSettings(const QSharedPointer<LockinSettings>& lockin);

public slots:
    void setSaturationLevel(double saturation) { mSaturation = saturation; }

private:
    void fillLabelMaps();

    qint32 mChannelIndex = 0;
    double mSaturation = 10.0;
    bool mIsLockinSoftware = true;
    qint32 mDeviceIndex = 3;
    QList<QSharedPointer<LockinSettings>> mLockinSettings;
};
