#pragma once

#include <QString>

#include "common/Constants.h"
#include "signals/ConsoleDeviceTypes.h"

// What an output produces (continuous level, pulse train, sine) and what starts it, with the
// names the forms show for each, as the records of the console outputs and the wireless
// headstages store them. A plain value.
class OutputModeAndTrigger
{
public:
    nsConsoleDevices::ChannelModes getMode() const { return mMode; }
    void setMode(nsConsoleDevices::ChannelModes mode) { mMode = mode; }
    nsConsoleDevices::TriggerMode getTriggerMode() const { return mTriggerMode; }
    void setTriggerMode(nsConsoleDevices::TriggerMode mode) { mTriggerMode = mode; }
    nsConsoleDevices::TriggerSource getTriggerSource() const { return mTriggerSource; }
    void setTriggerSource(nsConsoleDevices::TriggerSource source) { mTriggerSource = source; }
    QString getModeName() const { return mModeName; }
    void setModeName(const QString& name) { mModeName = name; }
    QString getTriggerModeName() const { return mTriggerModeName; }
    void setTriggerModeName(const QString& name) { mTriggerModeName = name; }
    QString getTriggerSourceName() const { return mTriggerSourceName; }
    void setTriggerSourceName(const QString& name) { mTriggerSourceName = name; }

protected:
    nsConsoleDevices::ChannelModes mMode = nsConsoleDevices::ContinuousWaveMode;
    nsConsoleDevices::TriggerMode mTriggerMode = nsConsoleDevices::NormalTrigger;
    nsConsoleDevices::TriggerSource mTriggerSource = nsConsoleDevices::ManualTrigger;
    QString mModeName = cwModeName;
    QString mTriggerModeName = normalTriggerModeName;
    QString mTriggerSourceName = manualTriggerSourceName;
};
