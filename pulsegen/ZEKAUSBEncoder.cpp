/*
 * Turns channel records into the byte frames of the pulse boxes and hands each finished frame out
 * through sendEncodedUSBMessageSignal. Starting a channel first sends its configuration and then a
 * start frame; if the configuration is refused, no start follows. Channel numbers are checked
 * before they become a frame offset or are added to a command byte in the frames sent here. Times
 * travel as five-byte fields: the newer boxes take plain tick counts, while the old 4-channel box
 * has two layouts of its own depending on the duration. Zero times and the "on for ever" case get
 * substitutes on the way.
 */
#include "pulsegen/ZEKAUSBEncoder.h"

#include <QLoggingCategory>

#include <cmath>

#include "pulsegen/ZEKATexts.h"
#include "usb/BoxCodes.h"

Q_LOGGING_CATEGORY(lcZekaEncoder, "orvex.pulsegen.encoder")

namespace {
// Five bytes carry at most 1099511627775; at 60000 ticks per ms that is about five hours.
constexpr int timeFieldBytes = 5;
constexpr int configurationFrameSize = 32;
constexpr int shortFrameSize = 9;
constexpr int highestAddress = 7; // byte 1 + n of a 9-byte frame
} // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers

quint8 ZEKAUSBEncoder::samplingFrequencyCode(int hertz) const
{
    // A frequency that is not in the table is sent as code 0.
    return nsZEKA::samplingFrequencyCodes.value(hertz, 0);
}

quint64 ZEKAUSBEncoder::fieldMax(int bytes)
{
    // Shifting a 64-bit value by 64 is undefined, so eight bytes and more are handled apart. Three
    // bytes give 0xFFFFFF.
    return bytes >= 8 ? ~quint64(0) : (quint64(1) << (8 * bytes)) - 1;
}

// Writes the lowest byte last, so 300 in three bytes becomes 00 01 2C. Bits above the field are
// dropped without notice; callers that need a limit must clamp first.
void ZEKAUSBEncoder::putBigEndian(QVector<quint8>& frame, int offset, int bytes, quint64 value)
{
    Q_ASSERT(offset >= 0 && offset + bytes <= frame.size());
    for (int i = bytes - 1; i >= 0; --i) {
        frame[offset + i] = quint8(value & 0xFF);
        value >>= 8;
    }
}

quint64 ZEKAUSBEncoder::clampCount(qint64 value, int bytes)
{
    // Tested before the cast, because a negative count would turn into a huge unsigned one. A
    // count too large for the field is sent as the field's maximum.
    if (value <= 0)
        return 0;
    return qMin(quint64(value), fieldMax(bytes));
}

// The strict test, used for starting, inverting and stopping one channel: the record must exist,
// be active and not be an input.
bool ZEKAUSBEncoder::isRunningOutput(const QSharedPointer<ZEKASettings>& settings)
{
    return settings && settings->isActive() && settings->getMode() != nsZEKA::Input;
}

// The wide test, used when stopping all channels: it also accepts inactive records and turns down
// only null and active inputs.
bool ZEKAUSBEncoder::mayRunOutput(const QSharedPointer<ZEKASettings>& settings)
{
    return settings && !(settings->isActive() && settings->getMode() == nsZEKA::Input);
}

// Returns false when the channel must not be sent; the reason has then been logged and emitted,
// and the caller has to drop the frame. Only pulse trains are checked, so a zero on time still
// passes in the other modes.
bool ZEKAUSBEncoder::checkTrainOnTime(const ZEKASettings& settings, double ticksPerMs)
{
    if (settings.getMode() != nsZEKA::Square)
        return true;
    const double on = settings.getTimeOnInMs();
    QString reason;
    // The finite test comes first because rounding NaN or infinity gives no defined result. At
    // 6000 ticks per ms, 0.0001 ms is 0.6 tick, rounds to 1 and passes; 0.00005 ms is 0.3 tick,
    // rounds to 0 and is refused.
    if (!(std::isfinite(on) && on > 0 && std::llround(on * ticksPerMs) >= 1))
        reason = QStringLiteral("%1: a pulse train needs an on time of at least one tick (%2 ms); %3 ms was not sent.")
                     .arg(nsZEKA::channelTitle(settings.getChannelIndex()))
                     .arg(1.0 / ticksPerMs)
                     .arg(on);
    // Without a pause after each pulse the train would be a nearly continuous output.
    const QString train = nsZEKA::pulseTrainProblem(settings, ticksPerMs);
    // An on time that was already refused keeps its own message; only one reason is reported per
    // attempt.
    if (reason.isEmpty() && !train.isEmpty())
        reason = QStringLiteral("%1: %2 Nothing was sent.").arg(nsZEKA::channelTitle(settings.getChannelIndex()), train);
    if (reason.isEmpty())
        return true;
    qCWarning(lcZekaEncoder).noquote() << reason;
    emit channelRefused(settings.getChannelIndex(), reason);
    return false;
}

// An input channel gets 0x20 whatever its trigger fields hold. For an output, a non-zero trigger
// mode adds one to the code of its source.
quint8 ZEKAUSBEncoder::triggerByte(const ZEKASettings& settings)
{
    if (settings.getMode() == nsZEKA::Input)
        return 0x20;
    int code = nsZEKA::triggerSourceCodes.value(settings.getTriggerSource(), 0);
    if (settings.getTriggerMode() != 0)
        code += 1;
    return quint8(code);
}

// Global mode 0 sends 0 whatever the other fields hold. Otherwise the top bit is set, and starting
// on a trigger adds 0x10 and the source index: index 2 gives 0x92.
quint8 ZEKAUSBEncoder::globalByte(const ZEKAGlobalSettings& globalSettings)
{
    if (globalSettings.getGlobalMode() == 0)
        return 0;
    if (!globalSettings.isStartAllOnTrigger())
        return 0x80;
    // The box reads the trigger channel from the low bits; "no trigger" (-1) is its all-ones byte.
    return quint8((globalSettings.getGlobalTriggerSourceIndex() & 0xFF) | 0x90);
}

// Converts milliseconds to ticks within the 40-bit field: 1.5 ms at 60000 ticks per ms is 90000.
// NaN and negative times become 0, and infinity becomes the field's maximum; both are sorted out
// before the rounding, which could not handle them.
qint64 ZEKAUSBEncoder::ticksAt(int ticksPerMs, double ms)
{
    const double ticks = double(ticksPerMs) * ms;
    if (std::isnan(ticks) || ticks <= 0)
        return 0;
    const double highest = double(fieldMax(timeFieldBytes));
    if (ticks >= highest)
        return qint64(fieldMax(timeFieldBytes));
    return qint64(std::llround(ticks));
}

// True means the number cannot be sent and the caller must stop. With a limit of 7 the offset 1 +
// n stays within a 9-byte frame.
bool ZEKAUSBEncoder::warnUnaddressable(const char* what, int channelNumber, int limit)
{
    if (channelNumber >= 0 && channelNumber <= limit)
        return false;
    qCWarning(lcZekaEncoder) << what << "not sent: channel number" << channelNumber
                             << "is outside the box's frames (0 to" << limit << ")";
    return true;
}

// ---------------------------------------------------------------------------------------------
// 4-channel model

int ZEKA4USBEncoder::addressedNumber(const ZEKASettings& settings) const
{
    // A negative index is returned as -1 before the shift: with 4 added, -1 would become 3, pass
    // the range check and address another channel.
    const int index = settings.getChannelIndex();
    if (index < 0)
        return -1;
    // At 60000 ticks per ms the box's channels 0 to 3 are addressed as 4 to 7.
    return ticksPerMs == 60000 ? index + 4 : index;
}

// The record must not be null, and the number is not range-checked here.
quint8 ZEKA4USBEncoder::channelCommandByte(QSharedPointer<ZEKASettings> settings)
{
    return quint8(nsBoxCodes::pulsegen::kChannelSettings + addressedNumber(*settings));
}

// Builds and sends one channel's settings. False means that nothing was sent, which startChannel
// and startAll rely on to leave the channel out of their start frame.
bool ZEKA4USBEncoder::emitConfiguration(const ZEKASettings& s, const ZEKAGlobalSettings& g)
{
    const int n = addressedNumber(s);
    if (warnUnaddressable("Channel configuration", n, highestAddress))
        return false;
    if (!checkTrainOnTime(s, ticksPerMs))
        return false;

    QVector<quint8> frame(configurationFrameSize, 0);
    const qint64 startTicks = toTicks(s.getStartingDelayInMs());
    // The pause between sequences is sent as at least one tick, while the starting delay may stay
    // 0.
    qint64 delayTicks = toTicks(s.getDelayBetweenSequenceInMs());
    if (delayTicks == 0)
        delayTicks = 1;

    qint64 sequences = s.getNbOfSequence();
    qint64 pulses = s.getNbPulsePerSequence();
    // A constant level is one sequence of one pulse, whatever counts the record still holds.
    if (s.getMode() == nsZEKA::CW) {
        sequences = 1;
        pulses = 1;
    }

    // The record gives either a frequency or a period; 40 Hz becomes 25 ms.
    const double periodMs = s.isFrequency() ? 1.0 / s.getFrequencyInHz() * 1000.0 : s.getPeriodInMs();
    const qint64 periodTicks = toTicks(periodMs);

    // Zero here means a level that stays on. A pulse train with a zero on time was already refused
    // by checkTrainOnTime.
    qint64 onTicks = toTicks(s.getTimeOnInMs());
    qint64 offTicks;
    if (onTicks == 0) {
        // "On for ever": the box has always received period minus the substitute, cut to the
        // 40-bit field (a negative difference arrives as its two's complement).
        onTicks = zeroOnTimeSubstitute();
        offTicks = periodTicks - onTicks;
        // Only the upper end is limited; a negative difference has to go through unchanged.
        if (offTicks > qint64(fieldMax(timeFieldBytes)))
            offTicks = qint64(fieldMax(timeFieldBytes));
    } else {
        // A train's on time is shorter than its period (checked above); a single pulse's may not be.
        offTicks = qMax<qint64>(periodTicks - onTicks, 1);
    }
    // Matters only when the period equals the substitute on time, since the other branch gives at
    // least 1. There, a period of 1500000 ticks with 300000 on leaves 1200000 off.
    if (offTicks == 0)
        offTicks = 1;

    // Layout: command 0, pause between sequences 1-5, pulses 6-8, off time 9-13, on time 14-18,
    // sequences 19-22, trigger 23, starting delay 24-28, sampling code 29, global byte 30. Byte 31
    // stays 0.
    frame[0] = quint8(nsBoxCodes::pulsegen::kChannelSettings + n);
    putBigEndian(frame, 1, 5, quint64(delayTicks));
    putBigEndian(frame, 6, 3, clampCount(pulses, 3));
    putBigEndian(frame, 9, 5, quint64(offTicks));
    putBigEndian(frame, 14, 5, quint64(onTicks));
    putBigEndian(frame, 19, 4, clampCount(sequences, 4));
    frame[23] = triggerByte(s);
    putBigEndian(frame, 24, 5, quint64(startTicks));
    frame[29] = samplingFrequencyCode(g.getSamplingFrequencyHz());
    frame[30] = globalByte(g);
    emit sendEncodedUSBMessageSignal(frame);
    return true;
}

// Sends the settings without starting anything. Unlike startChannel it does not ask whether the
// channel is active or an input, so those are configured too.
void ZEKA4USBEncoder::encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                                            QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    if (!settings || !globalSettings)
        return;
    emitConfiguration(*settings, *globalSettings);
}

void ZEKA4USBEncoder::startChannel(QSharedPointer<ZEKASettings> settings,
                                   QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    if (!isRunningOutput(settings) || !globalSettings)
        return;
    const int n = addressedNumber(*settings);
    if (warnUnaddressable("Channel start", n, highestAddress))
        return;
    // A channel whose settings were refused is not started on whatever the box held before.
    if (!emitConfiguration(*settings, *globalSettings))
        return;
    // One flag byte per channel follows the command. Number 6 sets byte 7; the other flags stay 0.
    QVector<quint8> frame(shortFrameSize, 0);
    frame[0] = 0x81;
    frame[1 + n] = 1;
    emit sendEncodedUSBMessageSignal(frame);
}

void ZEKA4USBEncoder::stopChannel(QSharedPointer<ZEKASettings> settings)
{
    if (!isRunningOutput(settings))
        return;
    emitStop(*settings);
}

// Leaves out the running test so that stopAll can also stop channels whose record is inactive.
void ZEKA4USBEncoder::emitStop(const ZEKASettings& settings)
{
    const int n = addressedNumber(settings);
    if (warnUnaddressable("Channel stop", n, highestAddress))
        return;
    QVector<quint8> frame(stopFrameSize(), 0);
    // With numbers up to 7 this ends at 0x57, clear of the stop-all command 0x59.
    frame[0] = quint8(0x50 + n);
    emit sendEncodedUSBMessageSignal(frame);
}

// Sends the configurations one after another and a single start frame at the end, so the accepted
// channels start on one command. A refused or unaddressable channel keeps its flag at 0 and does
// not hold up the others. The start frame goes out even when no flag is set.
void ZEKA4USBEncoder::startAll(QList<QSharedPointer<ZEKASettings>> settingsList,
                               QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    if (!globalSettings)
        return;
    QVector<quint8> start(shortFrameSize, 0);
    start[0] = 0x81;
    for (const auto& settings : settingsList) {
        if (!isRunningOutput(settings))
            continue;
        const int n = addressedNumber(*settings);
        if (warnUnaddressable("Channel start", n, highestAddress))
            continue;
        if (emitConfiguration(*settings, *globalSettings))
            start[1 + n] = 1;
    }
    emit sendEncodedUSBMessageSignal(start);
}

void ZEKA4USBEncoder::stopAll(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    // With one command for the whole box, the list is not looked at.
    if (stopsAllAtOnce()) {
        QVector<quint8> frame(stopFrameSize(), 0);
        frame[0] = 0x59;
        emit sendEncodedUSBMessageSignal(frame);
        return;
    }
    // Channel by channel: every one the box may still run, also a removed channel whose
    // record is no longer active.
    for (const auto& settings : settingsList) {
        if (mayRunOutput(settings))
            emitStop(*settings);
    }
}

// The frame carries the flags of all channels at once, so the complete list is needed: a channel
// missing from it is sent as not inverted, as is one that is not running.
void ZEKA4USBEncoder::encodeOutputInversion(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    QVector<quint8> frame(shortFrameSize, 0);
    frame[0] = 0x39;
    for (const auto& settings : settingsList) {
        if (!isRunningOutput(settings) || !settings->isInverted())
            continue;
        const int n = addressedNumber(*settings);
        if (warnUnaddressable("Output inversion", n, highestAddress))
            continue;
        frame[1 + n] = 1;
    }
    emit sendEncodedUSBMessageSignal(frame);
}

void ZEKA4USBEncoder::releaseTrigger(QSharedPointer<ZEKASettings> settings)
{
    // Source 0 means no trigger, so there is nothing to release.
    if (!settings || settings->getTriggerSource() == 0)
        return;
    const int n = addressedNumber(*settings);
    if (warnUnaddressable("Trigger release", n, highestAddress))
        return;
    QVector<quint8> frame(4, 0);
    frame[0] = 0x80;
    // This frame holds the channel number itself, not a flag at the channel's position.
    frame[1] = quint8(n);
    emit sendEncodedUSBMessageSignal(frame);
}

// ---------------------------------------------------------------------------------------------
// 8-channel model and the photometry box's pulse channels

int ZEKA8USBEncoder::addressedNumber(const ZEKASettings& settings) const
{
    // The index is the address, with no shift by 4. A negative index passes through and is left to
    // the range check.
    return settings.getChannelIndex();
}

quint8 ZEKA8USBEncoder::channelCommandByte(QSharedPointer<ZEKASettings> settings)
{
    return quint8(nsBoxCodes::pulsegen::kChannelSettings + settings->getChannelIndex());
}

void NQLX8USBEncoder::encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                                            QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    ZEKA8USBEncoder::encodeChannelSettings(settings, globalSettings);
}

// ---------------------------------------------------------------------------------------------
// Old 4-channel model

namespace {
constexpr int oldHighestAddress = 3; // byte 1 + n of a 5-byte frame
constexpr int oldShortFrameSize = 5;
constexpr double oldTicksPerMs = 6000.0;
constexpr int oldConfigurationFrameSize = 25;
} // namespace

// Packs a duration into five bytes. Up to ten minutes, bytes 1-4 hold ticks of 1/6000 ms; above
// that, bytes 0-2 hold coarse units and bytes 3-4 stay 0. With clampToField false, a long value is
// cut to its low 24 bits instead of being limited.
QVector<quint8> ZEKA4OldUSBEncoder::encodeTimeField(double ms, bool clampToField)
{
    QVector<quint8> field(timeFieldBytes, 0);
    if (!(ms > 0)) // zero, negative and NaN
        ms = 0;
    if (ms > 600000.0) {
        // Above ten minutes the box counts in units of 65536 ticks.
        double units = std::trunc(ms / 65536.0) * 6000.0;
        quint64 a;
        if (clampToField) {
            // Largest multiple of 6000 the 24-bit field carries.
            const double highest = std::floor(double(0xFFFFFF) / 6000.0) * 6000.0;
            a = quint64(qMin(units, highest));
        } else {
            // Limiting to 32 bits first keeps the conversion from floating point defined, even for
            // infinity.
            a = quint64(quint32(qint64(qMin(units, 4294967295.0))));
        }
        field[0] = quint8((a >> 16) & 0xFF);
        field[1] = quint8((a >> 8) & 0xFF);
        field[2] = quint8(a & 0xFF);
    } else {
        // Ten minutes is 3600000000 ticks, which still fits 32 unsigned bits; this is why the
        // short form can reach that far. 1.5 ms gives 9000, sent as 00 00 00 23 28.
        const quint32 t = quint32(std::trunc(ms * 6000.0));
        putBigEndian(field, 1, 4, t);
    }
    bool allZero = true;
    for (quint8 b : field)
        allZero = allZero && b == 0;
    // A field of zeros is never sent: 0 ms goes out as one tick.
    if (allZero)
        field[4] = 1;
    return field;
}

QVector<quint8> ZEKA4OldUSBEncoder::encodeTime(double ms)
{
    return encodeTimeField(ms, true);
}

bool ZEKA4OldUSBEncoder::fits(const ZEKASettings& settings, const char* what) const
{
    return !warnUnaddressable(what, settings.getChannelIndex(), oldHighestAddress);
}

quint8 ZEKA4OldUSBEncoder::channelCommandByte(QSharedPointer<ZEKASettings> settings)
{
    return quint8(settings->getChannelIndex() + 64);
}

// This box's times are packed by encodeTimeField, so no tick count is worked out here; the result
// is 1 for any duration.
qint64 ZEKA4OldUSBEncoder::toTicks(double ms)
{
    Q_UNUSED(ms)
    return 1;
}

// The rate is fixed at 6000 ticks per ms, so a new one is ignored.
void ZEKA4OldUSBEncoder::setTicksPerMs(int ticksPerMs)
{
    Q_UNUSED(ticksPerMs)
}

// The old frame has no place for the global settings, so they are not used.
void ZEKA4OldUSBEncoder::encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                                               QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    Q_UNUSED(globalSettings)
    if (settings)
        emitConfiguration(*settings);
}

bool ZEKA4OldUSBEncoder::emitConfiguration(const ZEKASettings& s)
{
    // Inputs are not configured on this box; nothing is sent and no reason is reported.
    if (s.getMode() == nsZEKA::Input)
        return false;
    if (!fits(s, "Channel configuration") || !checkTrainOnTime(s, oldTicksPerMs))
        return false;

    QVector<quint8> frame(oldConfigurationFrameSize, 0);
    frame[0] = quint8(nsBoxCodes::pulsegen::kChannelSettings + s.getChannelIndex());

    const QVector<quint8> delay = encodeTime(s.getDelayBetweenSequenceInMs());
    // Only an exact 0 selects the substitute. For a pulse train it was refused above.
    const bool onForEver = s.getTimeOnInMs() == 0;
    const double onMs = onForEver ? zeroOnTimeMs : s.getTimeOnInMs();
    // The "on for ever" substitute keeps the bytes the box has always received for it.
    const QVector<quint8> on = encodeTimeField(onMs, !onForEver);

    qint64 sequences = s.getNbOfSequence();
    qint64 pulses = s.getNbPulsePerSequence();
    if (s.getMode() == nsZEKA::CW) {
        sequences = 1;
        pulses = 1;
    }
    // The off time is what the on time leaves of the period: 40 Hz with 5 ms on gives 25 - 5 = 20
    // ms. The negated test also catches NaN, and encodeTime then sends 0 as one tick.
    double offMs = 1000.0 / s.getFrequencyInHz() - onMs;
    if (!(offMs > 0))
        offMs = 0;
    const QVector<quint8> off = encodeTime(offMs);

    // Only channels 3 and 4 can trigger on this box. The gated flag is added to a real source
    // only: on any other source it would turn "no trigger" into "triggered by channel 3".
    const int source = s.getTriggerSource();
    int trigger = nsZEKA::oldTriggerSourceCodes.value(source, 0);
    if (source != 0 && nsZEKA::oldTriggerSourceCodes.contains(source) && s.getTriggerMode() == 1)
        trigger += 1;

    // The fields sit where the newer boxes have them, up to the trigger in byte 23; byte 24 stays
    // 0.
    std::copy(delay.cbegin(), delay.cend(), frame.begin() + 1);
    putBigEndian(frame, 6, 3, clampCount(pulses, 3));
    std::copy(off.cbegin(), off.cend(), frame.begin() + 9);
    std::copy(on.cbegin(), on.cend(), frame.begin() + 14);
    putBigEndian(frame, 19, 4, clampCount(sequences, 4));
    frame[23] = quint8(trigger);
    emit sendEncodedUSBMessageSignal(frame);
    return true;
}

void ZEKA4OldUSBEncoder::startChannel(QSharedPointer<ZEKASettings> settings,
                                      QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    Q_UNUSED(globalSettings)
    if (!isRunningOutput(settings) || !fits(*settings, "Channel start"))
        return;
    // The settings go first, so the channel does not start on those the box held before.
    if (!emitConfiguration(*settings))
        return;
    QVector<quint8> frame(oldShortFrameSize, 0);
    frame[0] = 0x81;
    frame[1 + settings->getChannelIndex()] = 1;
    emit sendEncodedUSBMessageSignal(frame);
}

void ZEKA4OldUSBEncoder::stopChannel(QSharedPointer<ZEKASettings> settings)
{
    if (!isRunningOutput(settings))
        return;
    emitStop(*settings);
}

// Does not ask whether the channel runs; stopChannel and stopAll decide that with different tests.
void ZEKA4OldUSBEncoder::emitStop(const ZEKASettings& settings)
{
    if (!fits(settings, "Channel stop"))
        return;
    QVector<quint8> frame(4, 0);
    frame[0] = quint8(0x50 + settings.getChannelIndex());
    emit sendEncodedUSBMessageSignal(frame);
}

void ZEKA4OldUSBEncoder::startAll(QList<QSharedPointer<ZEKASettings>> settingsList,
                                  QSharedPointer<ZEKAGlobalSettings> globalSettings)
{
    // The old box has no start-all command; its channels are started one by one.
    Q_UNUSED(settingsList)
    Q_UNUSED(globalSettings)
}

void ZEKA4OldUSBEncoder::stopAll(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    // No stop-all frame on this box: every channel it may still run is stopped on its own.
    for (const auto& settings : settingsList) {
        if (mayRunOutput(settings))
            emitStop(*settings);
    }
}

// Like the newer boxes' frame, this one states all channels at once, but with four flags. Channels
// that are skipped are sent as 0, and the frame goes out even when none is inverted.
void ZEKA4OldUSBEncoder::encodeOutputInversion(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    QVector<quint8> frame(oldShortFrameSize, 0);
    frame[0] = 0x39;
    for (const auto& settings : settingsList) {
        if (!isRunningOutput(settings) || !settings->isInverted() || !fits(*settings, "Output inversion"))
            continue;
        frame[1 + settings->getChannelIndex()] = 1;
    }
    emit sendEncodedUSBMessageSignal(frame);
}

void ZEKA4OldUSBEncoder::releaseTrigger(QSharedPointer<ZEKASettings> settings)
{
    // The old box releases its triggers by itself.
    Q_UNUSED(settings)
}
