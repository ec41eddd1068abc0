#pragma once

#include <QSharedPointer>
#include <QString>

#include "signals/SignalSettings.h"

// The acquisition rate and trigger that all analog inputs of a console share, and, in a second
// instance, those of its Intan port (both held by the console's ConsoleGlobalSettings).
class AInGlobalSettings : public SignalSettings
{
public:
    AInGlobalSettings();
    // A parentless record with the source's rate, code, triggers and device identifier; the
    // base flags, filters and decimation are not copied.
    explicit AInGlobalSettings(const AInGlobalSettings& source);

    void resetToDefaults();
    void copyFrom(const QSharedPointer<AInGlobalSettings>& source);

    quint16 getAcquisitionRate() const { return mAcquisitionRate; }
    void setAcquisitionRate(quint16 rate) { mAcquisitionRate = rate; }
    quint16 getAcquisitionRateCode() const { return mAcquisitionRateCode; }
    void setAcquisitionRateCode(quint16 code) { mAcquisitionRateCode = code; }
    nsConsoleDevices::TriggerMode getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(nsConsoleDevices::TriggerMode mode) { mTriggerMode = mode; }
    QString getTriggerModeName() const { return mTriggerModeName; }
    void setTriggerModeName(const QString& name) { mTriggerModeName = name; }
    nsConsoleDevices::TriggerSource getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(nsConsoleDevices::TriggerSource source) { mTriggerSource = source; }
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    void setTriggerSourceName(const QString& name) { mTriggerSourceName = name; }

private:
    quint16 mAcquisitionRate = 12166;
    quint16 mAcquisitionRateCode = 130;
    nsConsoleDevices::TriggerMode mTriggerMode = nsConsoleDevices::NormalTrigger;
    QString mTriggerModeName;
    nsConsoleDevices::TriggerSource mTriggerSource = nsConsoleDevices::ManualTrigger;
    QString mTriggerSourceName;
};
