#pragma once

#include <QMap>
#include <QString>

#include "signals/InputAcquisition.h"
#include "signals/LockinCarrier.h"
#include "signals/SignalSettings.h"

// The record of the HDMI input channel: acquired like an analog input, with one built-in
// lock-in demodulation. Rate and trigger live in its console's HdmiGlobalSettings.
class HdmiSettings : public SignalSettings, public InputAcquisition, public LockinCarrier
{
    Q_OBJECT

public:
    explicit HdmiSettings(QObject* parent = nullptr);
    // Base defaults with the source's parent, then the index, name, flags, values and label
    // maps of the source; filters and decimation are not copied.
    explicit HdmiSettings(const HdmiSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    void setChannelIndex(const int& index);

private:
    qint32 mChannelIndex = 0;
};
