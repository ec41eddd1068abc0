/*
 * Turns headstage settings into the byte messages that pair a wireless headstage, drive its LED,
 * configure it and stop its acquisition. Values are checked against their fields before a message
 * is put together; a value that does not fit leaves an empty result and a reason, which the
 * sending methods pass on as a signal. The two block encoders share this pattern but differ in
 * layout, ranges and treatment of zero. setHeadstageVersion keeps the fitting one in
 * mHeadstageEncoder, so it has to run with a usable version before sendHeadstageConfiguration
 * sends anything; the other commands do not depend on it.
 */
#include "consoledevices/TaVoConsoleUSBEncoder.h"

#include <QDebug>

#include "consoledevices/CommandFieldCheck.h"
#include "signals/TavoSettings.h"
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

namespace
{
// The largest values of one, two and four byte fields. They are signed 64-bit so that 0xFFFFFFFF
// stays positive and a negative setting can still be told from a large one.
constexpr qint64 kMax8 = 0xFF;
constexpr qint64 kMax16 = 0xFFFF;
constexpr qint64 kMax32 = 0xFFFFFFFFLL;
constexpr quint8 kBlockMark = 0xDE;
constexpr int kHeadstageSamplingRateMark = 14000;

// 1000 / f: the pulse period in ms; only for a finite frequency above 0.
bool periodMs(const TavoSettings& s, CommandFieldCheck& check, double& period)
{
    const double f = s.getFrequencyInHz();
    // NaN fails every ordered comparison, so f <= 0.0 alone would let it through; infinity would
    // give a period of 0.
    if (!std::isfinite(f) || f <= 0.0)
    {
        check.refuse(QStringLiteral("the LED frequency must be above 0 Hz"));
        return false;
    }
    period = 1000.0 / f;
    return true;
}

void setRefusal(QString* refusal, const CommandFieldCheck& check)
{
    if (refusal)
        *refusal = check.reason();
}

// A block is built from a record or not at all.
bool refusedWithoutRecord(const QSharedPointer<TavoSettings>& settings, QString* refusal)
{
    if (settings)
        return false;
    if (refusal)
        *refusal = QStringLiteral("no headstage settings");
    return true;
}

// What the LED's period (from its frequency) leaves after its on time, in whole ms. The on time
// is named in the refusal as the caller holds it (the record's value or the one it sends).
template <typename OnTime>
qint64 ledOffTime(const TavoSettings& s, OnTime timeOn, CommandFieldCheck& check)
{
    double period = 0.0;
    // The 0 has no meaning here: the check already holds the refusal, and the encoders return no
    // block.
    if (!periodMs(s, check, period))
        return 0;
    const double off = period - double(timeOn);
    // Refused here first so that the reason names both times: at 100 Hz the period is 10 ms, and
    // an on time of 12 ms leaves -2 ms. A value that is not finite is left to the range check
    // below.
    if (std::isfinite(off) && off < 0.0)
        check.refuse(
            QStringLiteral("the LED on time (%1 ms) is longer than the period (%2 ms)").arg(timeOn).arg(period));
    return check.integer(off, 0, kMax32, QStringLiteral("the LED off time"));
}
} // namespace

// ---- configuration blocks --------------------------------------------------------------------

HeadstageEncoder::HeadstageEncoder(QObject* parent)
    : QObject(parent)
{
}

QVector<quint8> HeadstageEncoder::encode(QSharedPointer<TavoSettings> settings, QString* refusal)
{
    if (refusedWithoutRecord(settings, refusal))
        return {};
    CommandFieldCheck check;
    const TavoSettings& s = *settings;
    // The field counts quarters, so a total time of 10 goes out as 40. The range applies after the
    // multiplication, which is done in double and cannot overflow an integer.
    const qint64 totalTime = check.integer(s.getTotalTime() * 4.0, 0, kMax32, QStringLiteral("the total time"));
    // Limited to seven bits because bit 7 of this byte carries the sampling rate mark; an index of
    // 0x80 would set that mark by itself.
    const qint64 lowPass = check.integer(s.getLowPassIdx(), 0, 0x7F, QStringLiteral("the low-pass filter index"));
    const qint64 highPass = check.integer(s.getHighPassIdx(), 0, kMax8, QStringLiteral("the high-pass filter index"));
    const qint64 offTime = ledOffTime(s, s.getTimeOnInMs(), check);
    const qint64 delay = check.integer(s.getStartingDelayInMs(), 0, kMax32, QStringLiteral("the starting delay"));
    const qint64 between =
        check.integer(s.getDelayBetweenSequenceInMs(), 0, kMax32, QStringLiteral("the delay between sequences"));
    const qint64 sequences = check.integer(s.getNbOfSequence(), 0, kMax32, QStringLiteral("the number of sequences"));
    const qint64 timeOn = check.integer(s.getTimeOnInMs(), 0, kMax32, QStringLiteral("the LED on time"));
    const qint64 current = check.integer(s.getMaxCurrent(), 0, kMax8, QStringLiteral("the LED current (mA)"));
    const qint64 pulses =
        check.integer(s.getNbPulsePerSequence(), 0, kMax16, QStringLiteral("the number of pulses per sequence"));
    // The caller's string is written on success as well, so success is told by a block that is not
    // empty, not by the string.
    setRefusal(refusal, check);
    if (!check.ok())
        return {};

    // From here on the casts cannot cut a value, since each one passed the range of its field
    // above.
    QVector<quint8> block(BLOCK_SIZE, 0);
    block[0] = kBlockMark;
    block[1] = 1;
    putLittleEndian(block, 2, quint64(totalTime), 4);
    // Bit 7 of the low-pass byte tells the headstage to sample at its 14 kHz rate.
    block[6] = quint8(lowPass) | (s.getSamplingRate() == kHeadstageSamplingRateMark ? 0x80 : 0x00);
    block[7] = quint8(highPass);
    putLittleEndian(block, 8, quint64(offTime), 4);
    putLittleEndian(block, 12, quint64(delay), 4);
    putLittleEndian(block, 16, quint64(between), 4);
    putLittleEndian(block, 20, quint64(sequences), 4);
    putLittleEndian(block, 24, quint64(timeOn), 4);
    block[28] = 0;
    block[29] = quint8(current);
    putLittleEndian(block, 30, quint64(pulses), 2);
    return block;
}

HeadstageEncoderV2::HeadstageEncoderV2(QObject* parent)
    : HeadstageEncoder(parent)
{
}

QVector<quint8> HeadstageEncoderV2::encode(QSharedPointer<TavoSettings> settings, QString* refusal)
{
    if (refusedWithoutRecord(settings, refusal))
        return {};
    CommandFieldCheck check;
    const TavoSettings& s = *settings;
    const qint64 current = check.integer(s.getMaxCurrent(), 0, kMax8, QStringLiteral("the LED current (mA)"));
    // The full byte is open to the index here, as this layout keeps no rate mark in bit 7.
    const qint64 lowPass = check.integer(s.getLowPassIdx(), 0, kMax8, QStringLiteral("the low-pass filter index"));
    const qint64 highPass = check.integer(s.getHighPassIdx(), 0, kMax8, QStringLiteral("the high-pass filter index"));
    const qint64 delay = check.integer(s.getStartingDelayInMs(), 0, kMax32, QStringLiteral("the starting delay"));
    // This field has two bytes against four in the older layout: 70000 sequences fit there but are
    // refused here.
    const qint64 sequences = check.integer(s.getNbOfSequence(), 0, kMax16, QStringLiteral("the number of sequences"));
    const qint64 pulses =
        check.integer(s.getNbPulsePerSequence(), 0, kMax16, QStringLiteral("the number of pulses per sequence"));
    qint64 between =
        check.integer(s.getDelayBetweenSequenceInMs(), 0, kMax32, QStringLiteral("the delay between sequences"));
    // The headstage takes 0 for these three as "not set"; 1 ms is the shortest it runs.
    if (between == 0)
        between = 1;
    // Raised to 1 before the off time is worked out, so that the two still add up to the period:
    // at 100 Hz an on time of 0 becomes 1 ms on and 9 ms off, not 10.
    qint64 timeOn = check.integer(s.getTimeOnInMs(), 0, kMax32, QStringLiteral("the LED on time"));
    if (timeOn == 0)
        timeOn = 1;
    // A refused block is never sent, so only the first refusal's reason matters.
    qint64 offTime = ledOffTime(s, timeOn, check);
    if (offTime == 0)
        offTime = 1;
    const qint64 rising = check.integer(s.getRisingEdgeMs(), 0, kMax16, QStringLiteral("the rising edge"));
    const qint64 falling = check.integer(s.getFallingEdgeMs(), 0, kMax16, QStringLiteral("the falling edge"));
    const qint64 minCurrent = check.integer(s.getMinCurrent(), 0, kMax8, QStringLiteral("the minimum LED current (mA)"));
    setRefusal(refusal, check);
    if (!check.ok())
        return {};

    QVector<quint8> block(BLOCK_SIZE, 0);
    block[0] = kBlockMark;
    block[1] = quint8(current);
    block[2] = quint8(lowPass);
    block[3] = quint8(highPass);
    putLittleEndian(block, 4, quint64(delay), 4);
    putLittleEndian(block, 8, quint64(sequences), 2);
    putLittleEndian(block, 10, quint64(pulses), 2);
    putLittleEndian(block, 12, quint64(between), 4);
    putLittleEndian(block, 16, quint64(timeOn), 4);
    putLittleEndian(block, 20, quint64(offTime), 4);
    putLittleEndian(block, 24, quint64(rising), 2);
    putLittleEndian(block, 26, quint64(falling), 2);
    block[28] = quint8(minCurrent);
    return block;
}

// ---- commands --------------------------------------------------------------------------------

TaVoConsoleUSBEncoder::TaVoConsoleUSBEncoder(const ConsoleGlobalSettings& globals, QObject* parent)
    : ConsoleUSBEncoder(globals, parent)
{
}

// Maps channel index 0 to id 4 and 1 to id 5. On failure id is left as it was, so callers must
// look at the result before using it.
bool TaVoConsoleUSBEncoder::antennaId(const SignalSettings& settings, quint8& id, QString* refusal)
{
    const int channel = settings.getChannelIndex();
    if (channel != 0 && channel != 1)
    {
        if (refusal)
            *refusal = QStringLiteral("the headstage belongs to no antenna (channel index %1)").arg(channel);
        return false;
    }
    id = quint8(channel + 4);
    return true;
}

// For the commands that send directly. ledStartMessage calls antennaId itself, because it is const
// and hands the reason to its caller, which then emits it once.
bool TaVoConsoleUSBEncoder::antennaIdOrRefuse(const SignalSettings& settings, quint8& id)
{
    QString why;
    if (antennaId(settings, id, &why))
        return true;
    refuse(settings, why);
    return false;
}

void TaVoConsoleUSBEncoder::refuse(const SignalSettings& settings, const QString& reason)
{
    const int channel = settings.getChannelIndex();
    const QString who = channel == 0 || channel == 1 ? QStringLiteral("Antenna %1").arg(channel + 1)
                                                     : QStringLiteral("Wireless headstage");
    emit commandRefusedSignal(QStringLiteral("%1: %2; nothing was sent to the headstage.").arg(who, reason));
}

// Compares the parts as numbers: 2.4 is false, while 2.5, 2.10 and 3.0 are true.
bool TaVoConsoleUSBEncoder::needsEncoderV2(int major, int minor)
{
    return major > 2 || (major == 2 && minor > 4);
}

void TaVoConsoleUSBEncoder::setHeadstageVersion(QByteArray version)
{
    if (version.size() < 2)
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "no headstage version in a reply of" << version.size() << "bytes";
        // Drops the encoder of an earlier headstage too; otherwise its layout would go on being
        // used for one whose version is unknown.
        mHeadstageEncoder.clear();
        return;
    }
    // The cast fixes the sign whatever char is on the platform: a byte of 0xFF reads as -1 and, as
    // the major number, counts as no version.
    const int major = qint8(version.at(0));
    const int minor = qint8(version.at(1));
    if (major <= 0)
        mHeadstageEncoder.clear();
    else if (needsEncoderV2(major, minor))
        mHeadstageEncoder = QSharedPointer<HeadstageEncoderV2>::create();
    else
        mHeadstageEncoder = QSharedPointer<HeadstageEncoder>::create();
}

QVector<quint8> TaVoConsoleUSBEncoder::ledStartMessage(const TavoSettings& settings, QString* refusal) const
{
    quint8 id = 0;
    if (!antennaId(settings, id, refusal))
        return {};
    CommandFieldCheck check;

    // One entry per probe, and only the first four count; entries past the end of a shorter array
    // are taken as unused. Probes 1 and 3 give the mask 0x05.
    const QByteArray probes = settings.getProbesUsedAsTrigger();
    quint8 probeMask = 0;
    for (int i = 0; i < 4; ++i)
        if (i < probes.size() && probes.at(i) != 0)
            probeMask |= quint8(1u << i);

    const int type = settings.getLedTriggerType();
    quint8 flags = probeMask;
    // The low four bits hold the probes and the top three the trigger type. Any chosen probe sets
    // bit 7 whatever the type is, so the bits can add up: type 2 with mask 0x05 gives 0x85, type 0
    // with the same mask 0xC5.
    if (type == 2 || probeMask != 0)
        flags |= 0x80;
    if (type == 0)
        flags |= 0x40;
    if (type == 1)
        flags |= 0x20;

    // Stays 0 unless bit 7 is set, so an unusable threshold does not refuse a start that makes no
    // use of it.
    qint64 threshold = 0;
    if (flags & 0x80)
    {
        // In the units of the electrode samples (0.195 µV a count).
        threshold = check.integer(settings.getVoltThreshold() / 0.195, 0, kMax16, QStringLiteral("the trigger threshold"));
    }

    quint8 source = 0;
    // The manual trigger has its own code and takes no mode bit. Other sources are held to seven
    // bits because bit 7 marks trigger mode 1: source 3 goes out as 0x83 in that mode and as 0x03
    // otherwise.
    const int triggerSource = int(settings.getTriggerSource());
    if (triggerSource == nsConsoleDevices::ListedManualTrigger)
        source = nsBoxCodes::console::kManualTrigger;
    else
        source = quint8(check.integer(triggerSource, 0, 0x7F, QStringLiteral("the trigger source")))
            | (int(settings.getTriggerMode()) == 1 ? 0x80 : 0x00);

    setRefusal(refusal, check);
    if (!check.ok())
        return {};
    // The threshold goes high byte first, unlike the little-endian fields of the configuration
    // block: 195 µV is 1000 counts, sent as 0x03 0xE8.
    return {LedCommand, id, quint8(threshold >> 8), quint8(threshold), flags, source};
}

void TaVoConsoleUSBEncoder::sendLedStart(QSharedPointer<TavoSettings> settings)
{
    // Without a record this returns silently, as refuse needs the settings to name the antenna.
    if (!settings)
        return;
    QString why;
    const QVector<quint8> message = ledStartMessage(*settings, &why);
    if (message.isEmpty())
        return refuse(*settings, why);
    sendMessage(message);
}

void TaVoConsoleUSBEncoder::sendLedStop(QSharedPointer<SignalSettings> settings)
{
    auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    quint8 id = 0;
    if (!tavo || !antennaIdOrRefuse(*tavo, id))
        return;
    const int triggerSource = int(tavo->getTriggerSource());
    // The manual trigger is exempt from the range because its listed value is never sent; the next
    // statement replaces it.
    if (triggerSource != nsConsoleDevices::ListedManualTrigger && (triggerSource < 0 || triggerSource > 0x7F))
        return refuse(*tavo, QStringLiteral("the trigger source (%1) is outside 0 to 127").arg(triggerSource));
    const quint8 source = triggerSource == nsConsoleDevices::ListedManualTrigger ? 5 : quint8(triggerSource);
    // Same six-byte form as the LED start, with threshold and flags at 0.
    sendMessage({LedCommand, id, 0, 0, 0, source});
}

void TaVoConsoleUSBEncoder::sendHeadstageConfiguration(QSharedPointer<SignalSettings> settings)
{
    auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    // No encoder means no usable version has been reported; this case ends without a signal.
    if (!tavo || !mHeadstageEncoder)
        return;
    // Both messages are checked before the first leaves: the LED is not armed with a
    // programme the headstage never gets.
    QString why;
    const QVector<quint8> ledStart = ledStartMessage(*tavo, &why);
    if (ledStart.isEmpty())
        return refuse(*tavo, why);
    const QVector<quint8> block = mHeadstageEncoder->encode(tavo, &why);
    if (block.size() != HeadstageEncoder::BLOCK_SIZE)
        return refuse(*tavo, why);
    // Byte 1 of the LED message is the antenna id that ledStartMessage has already checked. With
    // the 32-byte block behind it, the message is 34 bytes long.
    QVector<quint8> configuration{ConfigurationCommand, ledStart.at(1)};
    configuration += block;
    sendMessage(ledStart);
    sendMessage(configuration);
}

void TaVoConsoleUSBEncoder::sendStopAcquisition(QSharedPointer<SignalSettings> settings)
{
    auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    quint8 id = 0;
    // Settings of another signal type are passed over silently, while a headstage without an
    // antenna is reported by antennaIdOrRefuse.
    if (tavo && antennaIdOrRefuse(*tavo, id))
        sendMessage({StopAcquisitionCommand, id, 0});
}

void TaVoConsoleUSBEncoder::sendPairing(QSharedPointer<TavoSettings> settings)
{
    quint8 id = 0;
    if (!settings || !antennaIdOrRefuse(*settings, id))
        return;
    CommandFieldCheck check;
    const qint64 channel = check.integer(settings->getPairingChannel(), 0, kMax8, QStringLiteral("the pairing channel"));
    if (!check.ok())
        return refuse(*settings, check.reason());
    sendMessage({PairCommand, id, quint8(channel)});
}

// Unpairing has no command code of its own: it is the pairing command with 0 in the channel byte.
void TaVoConsoleUSBEncoder::sendUnpairing(QSharedPointer<TavoSettings> settings)
{
    quint8 id = 0;
    if (settings && antennaIdOrRefuse(*settings, id))
        sendMessage({PairCommand, id, 0});
}
