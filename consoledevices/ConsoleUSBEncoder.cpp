/*
 * Encodes channel settings into the byte messages of the console's USB commands. An operation
 * finds the kind of settings by dynamic cast, collects the builders' messages in a Batch and hands
 * it to emitBatch, which sends them all in order or, after a refusal, none. Builders may therefore
 * return a half-filled message once they have refused. Waveform samples are the exception: they go
 * straight through sendMessage, and uploadWaveform tries the table out beforehand. The acquisition
 * rate and trigger come from the console's shared records, not from the channel.
 */
#include "consoledevices/ConsoleUSBEncoder.h"

#include <QLocale>

#include <cmath>
#include <limits>

#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/SignalSettings.h"
#include "signals/TTLSettings.h"

namespace
{
// Volts map linearly to codes, (volts + 4.75) / 9.5 * 65535: -4.75 V is 0, 0 V is 32767.5 before
// truncation, and 4.75 V is 65535.
constexpr double kVoltageOffset = 4.75;
constexpr double kVoltageSpan = 9.5;
constexpr double kCodeSpan = 65535.0;
constexpr double kLockinFrequencyStep = 5.9604644775390625;
// Largest values of the 24-bit count fields and the 32-bit time fields; anything above would lose
// its high bits.
constexpr quint32 kMax24 = 0xFFFFFF;
constexpr quint32 kMax32 = 0xFFFFFFFFu;

QString channelName(const SignalSettings& settings)
{
    QString kind;
    switch (settings.getDeviceIdentifier())
    {
    case nsConsoleDevices::DigitalIO: kind = QStringLiteral("Digital I/O"); break;
    case nsConsoleDevices::Hdmi: kind = QStringLiteral("HDMI"); break;
    case nsConsoleDevices::AnalogOut: kind = QStringLiteral("Analog output"); break;
    case nsConsoleDevices::AnalogIn: kind = QStringLiteral("Analog input"); break;
    default: kind = QStringLiteral("Channel"); break;
    }
    // Indices start at 0 but the text counts from 1: index 0 of the digital lines reads "Digital
    // I/O 1".
    return QStringLiteral("%1 %2").arg(kind).arg(settings.getChannelIndex() + 1);
}

QString refusalText(const SignalSettings& settings, const QString& what)
{
    return QStringLiteral("%1: %2; nothing was sent to the console.").arg(channelName(settings), what);
}

// What a refused time is told against: the console's bound in whole ms.
QString longestTimeText()
{
    return QStringLiteral("%1 ms").arg(QLocale(QLocale::English).toString(qint64(std::floor(ConsoleUSBEncoder::kLongestTimeMs))));
}

// A time in ms as whole microseconds, if it fits 32 bits.
bool toMicros(double ms, quint32& out)
{
    if (!std::isfinite(ms) || ms < 0.0)
        return false;
    // Parts of a microsecond are cut off: 1.5 ms gives 1500, 0.0004 ms gives 0. The limit of
    // 4294967295 µs is a little over 71 minutes. On failure out is left as it was.
    const double us = std::trunc(ms * 1000.0);
    if (us > double(kMax32))
        return false;
    out = quint32(us);
    return true;
}

bool fitsCount(long long value, quint32 max)
{
    // Compared as signed 64-bit numbers, so a negative count is refused instead of turning into a
    // large unsigned one.
    return value >= 0 && value <= static_cast<long long>(max);
}

// Writes the most significant byte first. The positions are listed one by one because a field can
// be split around a byte that repeats the channel index, as {16, 17, 19, 20} is around byte 18.
void put32(QVector<quint8>& m, const int (&pos)[4], quint32 v)
{
    m[pos[0]] = quint8(v >> 24);
    m[pos[1]] = quint8(v >> 16);
    m[pos[2]] = quint8(v >> 8);
    m[pos[3]] = quint8(v);
}

// Bits above the 24th are dropped without notice, so counts are checked with fitsCount first.
void put24(QVector<quint8>& m, const int (&pos)[3], quint32 v)
{
    m[pos[0]] = quint8(v >> 16);
    m[pos[1]] = quint8(v >> 8);
    m[pos[2]] = quint8(v);
}

void put16(QVector<quint8>& m, int pos, quint16 v)
{
    m[pos] = quint8(v >> 8);
    m[pos + 1] = quint8(v);
}

// Output trigger byte: 0x85 for "Manual", else the source; the gated bit only where asked.
bool outputTriggerByte(const OutputSettings& s, bool withGatedBit, quint8& out)
{
    const int source = s.getTriggerSource();
    // The manual byte goes out as it is, whatever the trigger mode.
    if (source == nsConsoleDevices::ListedManualTrigger)
    {
        out = ConsoleUSBEncoder::kManualTriggerByte;
        return true;
    }
    // Bit 7 is the gated flag, so a source has to fit the seven bits below it: source 3 gives
    // 0x03, or 0x83 when it is gated and withGatedBit is set.
    if (source < 0 || source > 0x7F)
        return false;
    out = quint8(source);
    if (withGatedBit && s.getTriggerMode() == nsConsoleDevices::GatedTrigger)
        out |= 0x80;
    return true;
}
} // namespace

ConsoleUSBEncoder::ConsoleUSBEncoder(const ConsoleGlobalSettings& globals, QObject* parent)
    : QObject(parent)
    , mGlobals(globals)
    , mTimeSeriesProperties(QSharedPointer<TimeSeriesProperties>::create())
{
    // Registered because the message signal can cross threads in a queued connection, which has to
    // copy its argument by type name.
    qRegisterMetaType<QVector<quint8>>("QVector<quint8>");
}

void ConsoleUSBEncoder::setTimeSeriesProperties(const QSharedPointer<TimeSeriesProperties>& properties)
{
    // Null leaves the current properties in force. The object is shared, not copied, so later
    // changes to it count at the next start.
    if (properties)
        mTimeSeriesProperties = properties;
}

double ConsoleUSBEncoder::rawVoltageCode(double volts)
{
    const double code = (volts + kVoltageOffset) / kVoltageSpan * kCodeSpan;
    // NaN has to be caught before qBound, whose comparisons cannot bound it. Voltages beyond the
    // range saturate, so 5 V gives 65535 just like 4.75 V.
    if (std::isnan(code))
        return 0.0;
    return qBound(0.0, code, kCodeSpan);
}

quint16 ConsoleUSBEncoder::voltageCode(double volts)
{
    return quint16(std::trunc(rawVoltageCode(volts)));
}

void ConsoleUSBEncoder::sendMessage(const QVector<quint8>& message)
{
    emit sendEncodedUSBMessageSignal(message);
    // Asked of the communicator, which holds later messages back: a start of dozens of
    // messages never puts its sender to sleep.
    if (mMessagePauseMs > 0)
        emit pauseRequestedSignal(mMessagePauseMs);
}

void ConsoleUSBEncoder::emitBatch(const Batch& batch)
{
    // One refused message holds back the whole batch, so the box does not get half of a command
    // pair.
    if (!batch.ok())
    {
        emit commandRefusedSignal(batch.refusal);
        return;
    }
    for (const QVector<quint8>& message : batch.messages)
        sendMessage(message);
}

bool ConsoleUSBEncoder::header(Batch& batch, QVector<quint8>& message, int length, quint8 code,
                               const SignalSettings& settings, bool withChannel) const
{
    // The zero fill matters: builders write only some bytes and count on the rest being 0. Byte 0
    // is the command, byte 1 the device and byte 2 the channel when asked for.
    message = QVector<quint8>(length, 0);
    message[0] = code;
    const int device = settings.getDeviceIdentifier();
    // Identifier and channel get one byte each. A value outside 0 to 255 is refused, since cutting
    // it would address another device or channel.
    if (device < 0 || device > 0xFF)
    {
        batch.refuse(refusalText(settings, QStringLiteral("the channel belongs to no console device")));
        return false;
    }
    message[1] = quint8(device);
    if (withChannel)
    {
        const int channel = settings.getChannelIndex();
        if (channel < 0 || channel > 0xFF)
        {
            batch.refuse(refusalText(settings, QStringLiteral("channel index %1 is out of range").arg(channel)));
            return false;
        }
        message[2] = quint8(channel);
    }
    return true;
}

// ---- analog inputs ---------------------------------------------------------------------------

QVector<quint8> ConsoleUSBEncoder::analogInRateMessage(Batch& batch, const AInSettings& settings) const
{
    QVector<quint8> m;
    if (!header(batch, m, 4, AnalogInRateCommand, settings, false))
        return m;
    const quint16 code = mGlobals.analogIn()->getAcquisitionRateCode();
    if (code > 0xFF)
        batch.refuse(refusalText(settings, QStringLiteral("acquisition rate code %1 is out of range").arg(code)));
    m[3] = quint8(code);
    return m;
}

QVector<quint8> ConsoleUSBEncoder::analogInChannelMessage(Batch& batch, const AInSettings& settings) const
{
    QVector<quint8> m;
    if (!header(batch, m, 5, AnalogInChannelCommand, settings, true))
        return m;
    // 1 only for a lock-in that is not done in software; other acquisition modes and software
    // lock-in send 0.
    m[3] = (settings.getAcquisitionMode() == nsConsoleDevices::LockInAcquisition && !settings.isLockinSoftware()) ? 1 : 0;
    return m;
}

QVector<quint8> ConsoleUSBEncoder::analogInStartMessage(Batch& batch, const AInSettings& settings,
                                                        nsConsoleDevices::StartingMethod method) const
{
    QVector<quint8> m;
    if (!header(batch, m, 32, AnalogInStartCommand, settings, false))
        return m;
    const auto& global = mGlobals.analogIn();
    const int mode = int(global->getTriggerMode());
    const int source = int(global->getTriggerSource());
    if ((mode != 0 && mode != 1) || source < 0 || source > 0x7F)
    {
        batch.refuse(refusalText(settings, QStringLiteral("the acquisition trigger is out of range")));
        return m;
    }
    // Mode in bit 7, source in the low seven bits: mode 1 with source 2 gives 0x82.
    m[3] = quint8((mode & 1) << 7) | quint8(source);

    const TimeSeriesProperties series = mTimeSeriesProperties ? *mTimeSeriesProperties : TimeSeriesProperties();
    if (series.timeOnMs < 0 || series.delayBetweenSeriesMs < 0)
    {
        batch.refuse(refusalText(settings, QStringLiteral("the time-series times must not be negative")));
        return m;
    }
    if (!fitsCount(series.numberOfSeries, 0xFFFF))
    {
        batch.refuse(refusalText(settings, QStringLiteral("the number of series must lie between 0 and 65535")));
        return m;
    }
    put32(m, {4, 5, 6, 7}, quint32(series.timeOnMs));
    // Outside a series run a time on of 0 is sent as 1. Bytes 4 to 6 are already 0 then, so
    // setting the lowest byte is enough.
    if (method != nsConsoleDevices::TimeSeriesRun && series.timeOnMs == 0)
        m[7] = 1;
    put16(m, 8, quint16(series.numberOfSeries));
    put32(m, {11, 12, 13, 14}, quint32(series.delayBetweenSeriesMs));
    m[15] = method != nsConsoleDevices::TimeSeriesRun ? 1 : 0;
    m[16] = 1;
    return m;
}

// ---- digital lines ---------------------------------------------------------------------------

QVector<quint8> ConsoleUSBEncoder::digitalLineMessage(Batch& batch, const TTLSettings& s, bool startVariant) const
{
    QVector<quint8> m;
    if (!header(batch, m, 64, DigitalLineCommand, s, true))
        return m;
    const quint8 ch = m[2];
    // The channel index is repeated in bytes 10, 18 and 26, and the time and count fields below
    // are laid around them.
    m[10] = m[18] = m[26] = ch;

    quint8 trigger = 0;
    // The settings variant leaves the gated bit out of the trigger byte; byte 30 then carries the
    // mode instead.
    if (!outputTriggerByte(s, startVariant, trigger))
    {
        batch.refuse(refusalText(s, QStringLiteral("trigger source %1 is not a console trigger").arg(int(s.getTriggerSource()))));
        return m;
    }
    m[3] = trigger;

    const int triggerMode = s.getTriggerMode();
    if (triggerMode < 0 || triggerMode > 0xFF)
    {
        batch.refuse(refusalText(s, QStringLiteral("trigger mode %1 is out of range").arg(triggerMode)));
        return m;
    }

    quint32 delay = 0, timeOn = 0, startDelay = 0;
    if (!toMicros(s.getDelayBetweenSequenceInMs(), delay) || !toMicros(s.getTimeOnInMs(), timeOn)
        || !toMicros(s.getStartingDelayInMs(), startDelay))
    {
        batch.refuse(refusalText(s, QStringLiteral("a time is negative or longer than the %1 the console counts").arg(longestTimeText())));
        return m;
    }
    if (!fitsCount(s.getNbPulsePerSequence(), kMax24) || !fitsCount(s.getNbOfSequence(), kMax24))
    {
        batch.refuse(refusalText(s, QStringLiteral("pulse and sequence counts must lie between 0 and %1").arg(kMax24)));
        return m;
    }

    // Period in µs, from the frequency (through single precision, as the box's tables were
    // made) or from the period.
    double period = 0.0;
    if (s.isFrequency())
    {
        const double f = s.getFrequencyInHz();
        if (!std::isfinite(f) || f <= 0.0)
        {
            batch.refuse(refusalText(s, QStringLiteral("the frequency must be above 0 Hz")));
            return m;
        }
        period = 1.0 / double(float(f)) * 1000.0 * 1000.0;
    }
    else
    {
        const double p = s.getPeriodInMs();
        if (!std::isfinite(p) || p <= 0.0)
        {
            batch.refuse(refusalText(s, QStringLiteral("the period must be above 0 ms")));
            return m;
        }
        period = p * 1000.0;
    }

    // A time on of 0 means "always on" to the box; its time off then is the box's own
    // convention (the wrapped difference) and is kept exactly.
    const bool alwaysOn = timeOn == 0;
    if (alwaysOn)
        timeOn = kMax32;
    const double off = std::trunc(double(float(period) - float(timeOn)));
    quint32 timeOff = 0;
    if (alwaysOn)
    {
        // For ordinary periods the difference is negative and wraps modulo 2^32. It goes through a
        // signed 64-bit integer because converting a negative double straight to an unsigned type
        // is undefined. A period of 100000 µs gives -4294867200 in single precision, which wraps
        // to 100096.
        timeOff = quint32(static_cast<quint64>(static_cast<qint64>(off)));
    }
    else
    {
        // A period of 100000 µs with 20000 µs on leaves 80000 µs off. A time on equal to the
        // period leaves 0 and is accepted.
        if (!std::isfinite(off) || off < 0.0 || off > double(kMax32))
        {
            batch.refuse(refusalText(s, QStringLiteral("the time on is longer than the period")));
            return m;
        }
        timeOff = quint32(off);
    }

    // A delay or sequence count of 0 is sent as 1, while a pulse count of 0 stays 0.
    put32(m, {4, 5, 6, 7}, delay == 0 ? 1u : delay);
    put24(m, {8, 9, 11}, quint32(s.getNbPulsePerSequence()));
    put32(m, {12, 13, 14, 15}, timeOn);
    put32(m, {16, 17, 19, 20}, timeOff);
    put32(m, {21, 22, 23, 24}, startDelay);
    const quint32 sequences = quint32(s.getNbOfSequence());
    put24(m, {25, 27, 28}, sequences == 0 ? 1u : sequences);
    m[29] = 1;
    // On a start with a console trigger, gating already travels in bit 7 of byte 3, so a gated
    // mode is sent as 0 here. In the settings variant an input line sends 1 and an output its mode
    // unchanged.
    if (startVariant)
        m[30] = triggerMode == nsConsoleDevices::GatedTrigger ? 0 : quint8(triggerMode);
    else
        m[30] = s.isInput() ? 1 : quint8(triggerMode);
    return m;
}

// ---- analog outputs --------------------------------------------------------------------------

QVector<quint8> ConsoleUSBEncoder::outputTimingMessage(Batch& batch, const AOutSettings& s, int kind) const
{
    // The kind follows the output mode, as startChannel passes it: 0 for a square or sine table, 1
    // for a continuous level, 2 for a lock-in carrier. It decides what the timing field means:
    // ticks per table point, time on in µs, or carrier frequency in steps.
    QVector<quint8> m;
    if (!header(batch, m, 32, OutputTimingCommand, s, true))
        return m;
    m[10] = m[18] = m[2];
    quint8 trigger = 0;
    if (!outputTriggerByte(s, true, trigger))
    {
        batch.refuse(refusalText(s, QStringLiteral("trigger source %1 is not a console trigger").arg(int(s.getTriggerSource()))));
        return m;
    }
    m[3] = trigger;

    quint32 startDelay = 0;
    if (!toMicros(s.getStartingDelayInMs(), startDelay))
    {
        batch.refuse(refusalText(s, QStringLiteral("the starting delay is negative or longer than the %1 the console counts").arg(longestTimeText())));
        return m;
    }
    // Checked for each kind, though a continuous level sends neither of these counts.
    if (!fitsCount(s.getNbPulsePerSequence(), kMax24) || !fitsCount(s.getNbOfSequence(), kMax24))
    {
        batch.refuse(refusalText(s, QStringLiteral("pulse and sequence counts must lie between 0 and %1").arg(kMax24)));
        return m;
    }

    quint32 delay = 1, pulses = 0, timing = 0, sequences = 0;
    if (kind == 1)
    {
        if (!toMicros(s.getTimeOnInMs(), timing))
        {
            batch.refuse(refusalText(s, QStringLiteral("the time on is negative or longer than the %1 the console counts").arg(longestTimeText())));
            return m;
        }
        // A time on of 0 also sends 0 pulses; a longer one counts as a single pulse.
        pulses = timing != 0 ? 1 : 0;
    }
    else
    {
        pulses = quint32(s.getNbPulsePerSequence());
        sequences = quint32(s.getNbOfSequence());
        if (kind == 0)
        {
            if (!toMicros(s.getDelayBetweenSequenceInMs(), delay))
            {
                batch.refuse(refusalText(s, QStringLiteral("the delay between sequences is negative or longer than the %1 the console counts").arg(longestTimeText())));
                return m;
            }
            double periodUs = 0.0;
            // The table generators use the same small offset. At 0.001 Hz it makes the division
            // one by zero; the infinite result, like the negative ones from lower frequencies, is
            // refused below.
            if (s.isFrequency())
                periodUs = 1000000.0 / (s.getFrequencyInHz() - 0.001);
            else
                periodUs = s.getPeriodInMs() * 1000.0;
            // 25 ticks per µs are shared out over the table's points: a 1000 µs period over 100
            // points gives 250 ticks per point. The limit is tested before the cast, because
            // converting a double too large for 32 bits is undefined.
            const double ticks = std::trunc(periodUs * 25.0 / s.getWaveformPointCount());
            if (!std::isfinite(periodUs) || periodUs <= 0.0 || ticks > double(kMax32))
            {
                batch.refuse(refusalText(s, s.isFrequency() ? QStringLiteral("the frequency must be above 0.001 Hz")
                                                            : QStringLiteral("the period must be above 0 ms")));
                return m;
            }
            timing = quint32(ticks);
        }
        else
        {
            // For a carrier the delay is sent in whole ms, not in µs as for a table: 2.7 ms gives
            // 2.
            const double delayMs = std::trunc(s.getDelayBetweenSequenceInMs());
            const double f = s.getFrequencyInHz();
            const double x = f / kLockinFrequencyStep;
            if (!std::isfinite(delayMs) || delayMs < 0.0 || delayMs > double(kMax32) || !std::isfinite(f) || f <= 0.0
                || x > double(kMax32) - 1.0)
            {
                batch.refuse(refusalText(s, QStringLiteral("the carrier frequency or its delay is out of range")));
                return m;
            }
            delay = quint32(delayMs);
            const double up = std::ceil(x), down = std::floor(x);
            // Takes the nearest step, with ties going up: 1000 Hz is 167.77 steps and is sent as
            // 168.
            timing = quint32(up - x <= x - down ? up : down);
        }
        if (delay == 0)
            delay = 1;
    }

    put32(m, {4, 5, 6, 7}, delay);
    put24(m, {8, 9, 11}, pulses);
    put32(m, {12, 13, 14, 15}, timing);
    put32(m, {16, 17, 19, 20}, startDelay);
    put24(m, {21, 22, 23}, sequences);
    m[24] = 1;
    m[25] = quint8(kind);
    return m;
}

QVector<quint8> ConsoleUSBEncoder::outputLevelMessage(Batch& batch, const AOutSettings& s, int kind) const
{
    QVector<quint8> m;
    if (!header(batch, m, 16, OutputLevelCommand, s, true))
        return m;
    quint8 trigger = 0;
    if (!outputTriggerByte(s, true, trigger))
    {
        batch.refuse(refusalText(s, QStringLiteral("trigger source %1 is not a console trigger").arg(int(s.getTriggerSource()))));
        return m;
    }
    m[3] = trigger;
    // Refused here because voltageCode would turn NaN into code 0, the lowest voltage. Finite
    // values outside the range are not refused but saturate.
    if (!std::isfinite(s.getMaxVoltage()) || !std::isfinite(s.getMinVoltage()))
    {
        batch.refuse(refusalText(s, QStringLiteral("the output voltage is not a number")));
        return m;
    }
    if (kind == 1)
    {
        m[4] = 1;
        put16(m, 5, voltageCode(s.getMaxVoltage()));
    }
    else
    {
        if (s.getMinVoltage() > s.getMaxVoltage())
        {
            batch.refuse(refusalText(s, QStringLiteral("the carrier's minimum voltage is above its maximum")));
            return m;
        }
        m[4] = 2;
        // The carrier is sent as a span and a floor, and the difference is taken before
        // truncation: 1 V and -1 V give 39665.92 and 25869.08, so span 13796 and floor 25869. The
        // check above keeps the span from going negative.
        const double hi = rawVoltageCode(s.getMaxVoltage());
        const double lo = rawVoltageCode(s.getMinVoltage());
        put16(m, 5, quint16(std::trunc(hi - lo)));
        put16(m, 7, quint16(std::trunc(lo)));
    }
    m[9] = 1;
    return m;
}

QVector<quint8> ConsoleUSBEncoder::waveformLengthMessage(Batch& batch, const AOutSettings& s) const
{
    QVector<quint8> m;
    if (!header(batch, m, 64, WaveformLengthCommand, s, true))
        return m;
    const int n = s.getWaveformPointCount();
    // High byte first: 300 points give 1 and 44.
    m[4] = quint8(n >> 8);
    m[5] = quint8(n & 0xFF);
    return m;
}

// ---- operations ------------------------------------------------------------------------------

void ConsoleUSBEncoder::sendChannelSettings(const QSharedPointer<SignalSettings>& settings)
{
    Batch batch;
    // The rate goes before the channel message in one batch, so if either is refused neither goes
    // out. Settings of other classes leave the batch empty, and nothing is sent.
    if (auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
    {
        batch.messages << analogInRateMessage(batch, *ain);
        batch.messages << analogInChannelMessage(batch, *ain);
    }
    else if (auto ttl = qSharedPointerDynamicCast<TTLSettings>(settings))
    {
        batch.messages << digitalLineMessage(batch, *ttl, false);
    }
    emitBatch(batch);
}

void ConsoleUSBEncoder::startChannel(const QSharedPointer<SignalSettings>& settings,
                                     nsConsoleDevices::StartingMethod method)
{
    Batch batch;
    if (auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
    {
        batch.messages << analogInStartMessage(batch, *ain, method);
    }
    else if (auto ttl = qSharedPointerDynamicCast<TTLSettings>(settings))
    {
        if (!ttl->isInput())
            batch.messages << digitalLineMessage(batch, *ttl, true);
    }
    else if (auto aout = qSharedPointerDynamicCast<AOutSettings>(settings))
    {
        switch (aout->getMode())
        {
        case nsConsoleDevices::ContinuousWaveMode:
            batch.messages << outputTimingMessage(batch, *aout, 1) << outputLevelMessage(batch, *aout, 1);
            break;
        case nsConsoleDevices::SquareMode:
        case nsConsoleDevices::SineMode:
            // The samples are not sent here; they go up through uploadWaveform or
            // sendWaveformSamples.
            batch.messages << waveformLengthMessage(batch, *aout) << outputTimingMessage(batch, *aout, 0);
            break;
        case nsConsoleDevices::LockinCarrierMode:
            batch.messages << outputTimingMessage(batch, *aout, 2) << outputLevelMessage(batch, *aout, 2);
            break;
        default:
            break;
        }
    }
    emitBatch(batch);
}

void ConsoleUSBEncoder::stopChannel(const QSharedPointer<SignalSettings>& settings)
{
    Batch batch;
    QVector<quint8> stop;
    if (auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
    {
        header(batch, stop, 3, StopCommand, *ain, false);
    }
    else if (auto ttl = qSharedPointerDynamicCast<TTLSettings>(settings))
    {
        // An input line gets three zero bytes in place of a stop command.
        if (ttl->isInput())
            stop = QVector<quint8>(3, 0);
        else
            header(batch, stop, 3, StopCommand, *ttl, true);
    }
    else if (auto aout = qSharedPointerDynamicCast<AOutSettings>(settings))
    {
        batch.messages << waveformLengthMessage(batch, *aout);
        if (aout->isInput())
            stop = QVector<quint8>(3, 0);
        else
            header(batch, stop, 3, StopCommand, *aout, true);
    }
    // HDMI ports and other settings: the stop message stays empty and still goes out.
    batch.messages << stop;
    emitBatch(batch);
}

void ConsoleUSBEncoder::sendWaveformLength(const QSharedPointer<SignalSettings>& settings)
{
    auto aout = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!aout)
        return;
    Batch batch;
    batch.messages << waveformLengthMessage(batch, *aout);
    emitBatch(batch);
}

// ---- waveform upload -------------------------------------------------------------------------

void ConsoleUSBEncoder::uploadWaveform(const QSharedPointer<SignalSettings>& settings)
{
    auto aout = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!aout)
        return;
    // Check the table first: a table that cannot be made sends nothing at all, so the box
    // keeps the table it has rather than a half-announced one.
    bool ok = true;
    QString why;
    // A dry run: the table is thrown away and built afresh in sendWaveformSamples. Only ok and why
    // matter here.
    generateWaveform(settings, &ok, &why);
    Batch check;
    waveformLengthMessage(check, *aout);
    if (!ok)
        check.refuse(refusalText(*aout, why));
    if (!check.ok())
    {
        emit commandRefusedSignal(check.refusal);
        return;
    }
    sendWaveformLength(settings);
    sendWaveformSamples(settings);
}

void ConsoleUSBEncoder::sendWaveformSamples(const QSharedPointer<SignalSettings>& settings)
{
    auto aout = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!aout)
        return;
    bool ok = true;
    QString why;
    const QVector<quint16> waveform = generateWaveform(settings, &ok, &why);
    Batch batch;
    QVector<quint8> packet;
    // This buffer is used again below for the samples: byte 1 keeps the device, while byte 2, the
    // channel here, becomes sample data.
    if (!header(batch, packet, 64, WaveformBeginCommand, *aout, true))
    {
        emitBatch(batch);
        return;
    }
    if (!ok)
    {
        emit commandRefusedSignal(refusalText(*aout, why));
        return;
    }
    sendMessage(packet);
    // A mode without a table gives an empty waveform with ok still true; then only the begin
    // message is sent.
    if (waveform.isEmpty())
        return;

    // One packet is reused: bytes a packet does not write keep what the previous one held.
    int i = 0;
    while (i < waveform.size())
    {
        packet[0] = WaveformSamplesCommand;
        // 28 samples per packet, in bytes 2 to 57, high byte first. The index also advances over
        // the padding, which ends the outer loop: 60 points make three packets, the last with 4
        // samples and 24 pads of 0xFFFF.
        for (int pair = 2; pair <= 56; pair += 2, ++i)
        {
            if (i < waveform.size())
            {
                packet[pair] = quint8(waveform[i] >> 8);
                packet[pair + 1] = quint8(waveform[i]);
            }
            else
            {
                packet[pair] = 0xFF;
                packet[pair + 1] = 0xFF;
            }
        }
        sendMessage(packet);
    }
}

QVector<quint16> ConsoleUSBEncoder::generateWaveform(const QSharedPointer<SignalSettings>& settings, bool* ok,
                                                     QString* why) const
{
    if (ok)
        *ok = true;
    auto aout = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!aout)
        return {};
    // Chosen by mode name. Modes other than these two return an empty table with ok left true,
    // which callers must tell apart from a refusal.
    if (aout->getModeName() == QLatin1String("Sine"))
        return generateSineWaveform(*aout, ok, why);
    if (aout->getModeName() == QLatin1String("Square"))
        return generateSquareWaveform(*aout, ok, why);
    return {};
}

namespace
{
bool refuseTable(bool* ok, QString* why, const QString& text)
{
    if (ok)
        *ok = false;
    if (why)
        *why = text;
    return false;
}

quint16 saturatedCode(double code)
{
    if (std::isnan(code))
        return 0;
    return quint16(std::trunc(qBound(0.0, code, kCodeSpan)));
}
} // namespace

QVector<quint16> ConsoleUSBEncoder::generateSineWaveform(const AOutSettings& s, bool* ok, QString* why) const
{
    if (ok)
        *ok = true;
    // Not clamped here, so a sine reaching past the range is cut flat at the limit, point by
    // point, instead of being shrunk.
    const double hi = (s.getMaxVoltage() + kVoltageOffset) / kVoltageSpan * kCodeSpan;
    const double lo = (s.getMinVoltage() + kVoltageOffset) / kVoltageSpan * kCodeSpan;
    const double d = s.isFrequency() ? s.getFrequencyInHz() - 0.001 : 1000.0 / s.getPeriodInMs();
    if (!std::isfinite(d) || d <= 0.0 || !std::isfinite(hi) || !std::isfinite(lo))
    {
        refuseTable(ok, why,
                    s.isFrequency() ? QStringLiteral("the frequency must be above 0.001 Hz")
                                    : QStringLiteral("the period must be above 0 ms"));
        return {};
    }
    // Degrees to radians: 90 gives about 1.5708, and the table then starts at its maximum.
    const double p = s.getPhase() * 0.017453292519943295;
    const int n = s.getWaveformPointCount();
    QVector<quint16> points;
    points.reserve(n);
    for (double k = 0.0; k < n; k += 1.0)
    {
        // The division and multiplication by d cancel out but for rounding, so the table is one
        // full cycle whatever the frequency, which the timing message sets. With phase 0, 4 points
        // and 0 V to 4.75 V the codes are 49151, 65535, 49151 and 32767.
        const double x = k / n / d * (d * 6.283185307179586) + p;
        points.append(saturatedCode(std::sin(x) * ((hi - lo) * 0.5) + (lo + hi) * 0.5));
    }
    return points;
}

QVector<quint16> ConsoleUSBEncoder::generateSquareWaveform(const AOutSettings& s, bool* ok, QString* why) const
{
    if (ok)
        *ok = true;
    const double a = (s.getMaxVoltage() + kVoltageOffset) / kVoltageSpan;
    const double b = (s.getMinVoltage() + kVoltageOffset) / kVoltageSpan;
    const double c = s.isFrequency() ? 1000.0 / (s.getFrequencyInHz() - 0.001) : s.getPeriodInMs();
    // The time on is given in ms or derived from the duty cycle: 50 % of a 20 ms period is 10 ms.
    const double onTime = s.isTimeOn() ? s.getTimeOnInMs() : s.getDutyCycle() / 100.0 * c;
    if (!std::isfinite(c) || c <= 0.0 || std::isnan(onTime) || !std::isfinite(a) || !std::isfinite(b))
    {
        refuseTable(ok, why,
                    s.isFrequency() ? QStringLiteral("the frequency must be above 0.001 Hz")
                                    : QStringLiteral("the period must be above 0 ms"));
        return {};
    }
    const int n = s.getWaveformPointCount();
    const double step = c / n;
    QVector<quint16> points;
    points.reserve(n);
    double t = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The comparison is strict, so the point at the end of the time on is already low: 4
        // points over 20 ms lie at 0, 5, 10 and 15 ms, and 10 ms on makes the first two high. A
        // time on of 0 gives a table that is low throughout, one longer than the period a table
        // that is high throughout.
        points.append(saturatedCode((onTime > t ? a : b) * kCodeSpan));
        t += step;
    }
    return points;
}
