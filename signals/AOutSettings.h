#pragma once

#include "signals/OutputSettings.h"

// The record of one analog output; adds the start phase of the sine form.
class AOutSettings : public OutputSettings
{
    Q_OBJECT

public:
    explicit AOutSettings(QObject* parent = nullptr);
    explicit AOutSettings(const AOutSettings& source);
    // From a plain output record: channel 0, named for channel 1, phase 0.
    explicit AOutSettings(const OutputSettings& source);

    void setChannelIndex(int index) override;
    int getPhase() const { return mPhase; }
    void setPhase(int degrees) { mPhase = degrees; }
    // Samples of one output period that the command encoder generates for a waveform.
    int getWaveformPointCount() const { return 2500; }
    void resetToContinuousWave() { resetOutputToContinuousWave(); }

private:
    qint32 mPhase = 0;
};
