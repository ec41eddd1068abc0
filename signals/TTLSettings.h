#pragma once

#include "signals/OutputSettings.h"

// The record of one digital I/O line; "Input" as mode name turns the line into an input.
class TTLSettings : public OutputSettings
{
    Q_OBJECT

public:
    explicit TTLSettings(QObject* parent = nullptr);
    explicit TTLSettings(const TTLSettings& source);
    // From a plain output record (the data file rebuilds one first): channel 0, named for channel 1.
    explicit TTLSettings(const OutputSettings& source);

    void setChannelIndex(int index) override;
    // Stores the name; the line is an input exactly when the name is "Input".
    void setModeName(const QString& name);
    void resetToContinuousWave() { resetOutputToContinuousWave(); }
};
