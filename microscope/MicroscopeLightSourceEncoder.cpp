/*
 * Builds the mode and start messages for a microscope's built-in light source and leaves the
 * remaining start cases to the base encoder. An empty result means there is nothing to send,
 * either because a setting was refused or because the mode needs no start.
 */
#include "microscope/MicroscopeLightSourceEncoder.h"

namespace {
constexpr quint8 kModeCommand = 3;
}

MicroscopeLightSourceEncoder::MicroscopeLightSourceEncoder(QObject* parent)
    : LightSourceUSBEncoderDeprecated(parent)
{
}

MicroscopeLightSourceEncoder::~MicroscopeLightSourceEncoder() = default;

LightSourceUSBEncoder::Message MicroscopeLightSourceEncoder::encodeMode(nsLightSources::Settings settings,
                                                                        Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    // The range is checked before the cast to a byte: mode 256 would wrap to 0, which means
    // continuous wave here.
    if (settings.mode < 0 || settings.mode > 255) {
        refuse(report, QStringLiteral("%1: mode %2 does not fit its command field")
                           .arg(channelName(settings))
                           .arg(settings.mode));
        return {};
    }
    const quint8 mode = settings.mode == nsLightSources::ModeContinuousWave ? 0 : quint8(settings.mode);
    return {kModeCommand, quint8(settings.channelIndex), mode};
}

LightSourceUSBEncoder::MessageList MicroscopeLightSourceEncoder::encodeStart(nsLightSources::Settings settings,
                                                                            Report* report)
{
    switch (settings.mode) {
    case nsLightSources::ModeContinuousWave: {
        const Message start = encodeCwStart(settings, report);
        // An empty start message becomes an empty list, not a list of two empty messages.
        if (start.isEmpty())
            return {};
        return {start, start};
    }
    case nsLightSources::ModeExternalAnalog:
        // The built-in light source follows the analog input by itself: nothing to start.
        return {};
    default:
        return LightSourceUSBEncoder::encodeStart(settings, report);
    }
}
