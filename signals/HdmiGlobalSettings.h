#pragma once

#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include "signals/SignalSettings.h"

// The acquisition rate and trigger of a console's HDMI-style port (one per console,
// ConsoleGlobalSettings).
class HdmiGlobalSettings : public SignalSettings
{
public:
    // Rate choices keyed by (rate in samples per second, the instrument's rate code).
    using RateKey = QPair<quint16, quint16>;

    HdmiGlobalSettings();

    quint16 getAcquisitionRate() const { return mAcquisitionRate; }
    void setAcquisitionRate(quint16 rate) { mAcquisitionRate = rate; }
    nsConsoleDevices::TriggerMode getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(nsConsoleDevices::TriggerMode mode) { mTriggerMode = mode; }
    nsConsoleDevices::TriggerSource getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(nsConsoleDevices::TriggerSource source) { mTriggerSource = source; }

    QMap<RateKey, QString> getAcquisitionRateNames() const { return mAcquisitionRateNames; }
    QMap<int, QString> getTriggerModeNames() const { return mTriggerModeNames; }
    QMap<int, QString> getTriggerSourceNames() const { return mTriggerSourceNames; }

    // The rate choices of the console's acquisition forms, in key order.
    static QMap<RateKey, QString> acquisitionRateChoices();

private:
    quint16 mAcquisitionRate = 12166;
    nsConsoleDevices::TriggerMode mTriggerMode = nsConsoleDevices::NormalTrigger;
    nsConsoleDevices::TriggerSource mTriggerSource = nsConsoleDevices::ManualTrigger;
    QMap<RateKey, QString> mAcquisitionRateNames;
    QMap<int, QString> mTriggerModeNames;
    QMap<int, QString> mTriggerSourceNames;
};
