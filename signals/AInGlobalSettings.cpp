/*
 * Fills, resets and copies the shared rate and trigger record. Rate, code, modes and their names
 * are separate fields, and nothing here derives one from another.
 */
#include "signals/AInGlobalSettings.h"

#include "common/Constants.h"

AInGlobalSettings::AInGlobalSettings()
{
    // The two name strings have no initialiser in the class, so without this call they would start
    // empty.
    resetToDefaults();
}

AInGlobalSettings::AInGlobalSettings(const AInGlobalSettings& source)
    : SignalSettings(nullptr)
    , mAcquisitionRate(source.mAcquisitionRate)
    , mAcquisitionRateCode(source.mAcquisitionRateCode)
    , mTriggerMode(source.mTriggerMode)
    , mTriggerModeName(source.mTriggerModeName)
    , mTriggerSource(source.mTriggerSource)
    , mTriggerSourceName(source.mTriggerSourceName)
{
    // Inherited members cannot stand in the initialiser list, so they are assigned here.
    mDeviceIdentifier = source.mDeviceIdentifier;
    mIsInput = true;
}

void AInGlobalSettings::resetToDefaults()
{
    mAcquisitionRate = 12166;
    mAcquisitionRateCode = 130;
    mTriggerMode = nsConsoleDevices::NormalTrigger;
    mTriggerModeName = normalTriggerModeName;
    mTriggerSource = nsConsoleDevices::ManualTrigger;
    mTriggerSourceName = manualTriggerSourceName;
    mDeviceIdentifier = nsConsoleDevices::AnalogIn;
    mIsInput = true;
}

void AInGlobalSettings::copyFrom(const QSharedPointer<AInGlobalSettings>& source)
{
    // A null source, or this record itself, leaves every field as it was.
    if (source.isNull() || source.data() == this)
        return;
    mAcquisitionRate = source->mAcquisitionRate;
    mAcquisitionRateCode = source->mAcquisitionRateCode;
    mTriggerMode = source->mTriggerMode;
    mTriggerModeName = source->mTriggerModeName;
    mTriggerSource = source->mTriggerSource;
    mTriggerSourceName = source->mTriggerSourceName;
    mDeviceIdentifier = source->mDeviceIdentifier;
    // Set outright, whatever the source's own flag says.
    mIsInput = true;
}
