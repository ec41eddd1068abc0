#pragma once

#include "lightsource/LightSourceUSBEncoder.h"

// Encoder for the LED light source built into second-generation microscopes. The microscope
// carries every message to its light source over CAN, and that light source differs from a USB
// box in two commands only: its mode message has no trigger-mode byte (and takes continuous
// wave as 0), and it starts nothing for the externally driven modes.
class MicroscopeLightSourceEncoder : public LightSourceUSBEncoderDeprecated
{
    Q_OBJECT

public:
    explicit MicroscopeLightSourceEncoder(QObject* parent = nullptr);
    ~MicroscopeLightSourceEncoder() override;

    // [3, channel index, mode]; continuous wave goes as mode 0. A channel index or mode that
    // does not fit its byte is refused (empty message), never wrapped.
    Message encodeMode(nsLightSources::Settings settings, Report* report = nullptr) override;
    // Continuous wave: its start message twice (the light source takes the first as arming).
    // Modes 3 and 10 and unknown modes: nothing.
    MessageList encodeStart(nsLightSources::Settings settings, Report* report = nullptr) override;
};
