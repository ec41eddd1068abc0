#pragma once

#include <QtGlobal>

// The codes the boxes speak on their command endpoint: byte 0 of a command or a reply, and the
// few values inside them that the program and a box must read alike. The encoders build their
// messages with these, the decoders and controllers read the replies with them, and the demo
// boxes answer them; each code is written here once.
namespace nsBoxCodes {

// The start-up handshake every box answers.
namespace handshake {
// [21, 0, 1 to ask for another id] -> [21, channel count, device id]
constexpr quint8 kDeviceId = 21;
// [19, index] -> [19, index, kind, count or a light head's limits]
constexpr quint8 kChannelId = 19;
// -> [73, 0, major, minor, patch]
constexpr quint8 kDriverVersion = 73;
} // namespace handshake

// The consoles (fiber photometry and electrophysiology). Byte 1 of a command is the device,
// which is also the stream id of its data packets.
namespace console {
// Byte 0 of a stream's data packet; a transfer that ends on another packet ends the stream.
constexpr quint8 kDataPacket = 0x09;
// The stop of a device (and the packet that closes its stream).
constexpr quint8 kStop = 0x47;
// The analog inputs' start; on the Intan port, its programme.
constexpr quint8 kStart = 0x82;
constexpr quint8 kDigitalLine = 0x84;
constexpr quint8 kOutputTiming = 0x88;
constexpr quint8 kAnalogInRate = 0x8A;
// The analog-input channel message and the analog-output waveform begin message share the
// code; byte 1 (the device) tells them apart.
constexpr quint8 kAnalogInChannel = 0x8B;
constexpr quint8 kWaveformBegin = 0x8B;
constexpr quint8 kWaveformSamples = 0x8C;
constexpr quint8 kWaveformLength = 0x8D;
constexpr quint8 kOutputLevel = 0x8E;
// The trigger byte of an output started by hand ("Manual").
constexpr quint8 kManualTrigger = 0x85;

// The Intan port.
constexpr quint8 kIntanSamplingSetup = 0xD4;
constexpr quint8 kIntanRegisterWrite = 0xD5;
constexpr quint8 kIntanD6 = 0xD6;
constexpr quint8 kIntanC6 = 0xC6;

// The wireless headstages, through the antenna that receives each one.
constexpr quint8 kPair = 0x54;
constexpr quint8 kHeadstageConfiguration = 0x56;
constexpr quint8 kLed = 0x81;
// Replies: a paired headstage's status and its identity.
constexpr quint8 kHeadstageStatus = 0x51;
constexpr quint8 kHeadstageIdentity = 0x52;

// The kinds of a console's blocks in the handshake (reply 19, byte 2).
constexpr quint8 kAntennaBlock = 10;
constexpr quint8 kAnalogInBlock = 11;
constexpr quint8 kDigitalBlock = 12;
constexpr quint8 kAnalogOutBlock = 13;
constexpr quint8 kIntanBlock = 17;
} // namespace console

// The light-source driver. Byte 1 of a command is the channel.
namespace lightsource {
constexpr quint8 kMode = 3;
constexpr quint8 kCurrent = 5;
constexpr quint8 kScopeStart = 6;
constexpr quint8 kScopeStop = 7;
constexpr quint8 kSquareSequence = 10;
constexpr quint8 kComplexSequence = 13;
constexpr quint8 kStopChannel = 16;
// Reply: a Ce:YAG head's temperature (a float, little-endian, from byte 2).
constexpr quint8 kTemperature = 18;
constexpr quint8 kOverdrive = 20;
// Query and reply: the interlock (byte 2 is 0 while it is closed).
constexpr quint8 kInterlock = 29;
constexpr quint8 kTtlOutput = 30;
constexpr quint8 kDriverParameter = 31;
// Replies of a channel (byte 1 is the channel): its mode (byte 2), its current (bytes 2-3, byte 4
// the low-power flag), its trigger status (byte 2), what its head's EEPROM holds (byte 2 present,
// bytes 4-7 the light type, 8-9 the maximum current) and a Ce:YAG driver's version (bytes 3-4
// the maximum current, 5-6 major and minor).
constexpr quint8 kModeReply = 2;
constexpr quint8 kCurrentReply = 4;
constexpr quint8 kTriggerStatus = 17;
constexpr quint8 kEepromLightType = 64;
constexpr quint8 kYagDriverVersion = 65;

// Head kinds in the handshake (reply 19, byte 2).
constexpr quint8 kLedHead = 1;
constexpr quint8 kLaserHead = 2;
constexpr quint8 kYagHead = 19;
} // namespace lightsource

// The pulse generator.
namespace pulsegen {
// A channel's settings: this code plus the channel.
constexpr quint8 kChannelSettings = 0x40;
// The box's message of ten samples of its input lines.
constexpr quint8 kInputSamples = 18;
} // namespace pulsegen

} // namespace nsBoxCodes
