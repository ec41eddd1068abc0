/*
 * Turns the settings of a light source channel into the byte messages of the driver's commands; it
 * builds messages and sends none. An encoder first checks its values, mostly with FieldCheck, and
 * then writes the bytes; a value that doesn't fit gives an empty result and a reason in the
 * optional Report. Currents are treated differently: they are lowered to the allowed limit and
 * noted in the Report instead of being refused. encodeSettingUpdate and encodeStart choose which
 * commands a change or a start needs. The Deprecated subclass has its own layouts for the two
 * sequence commands, with big-endian fields and times in ticks.
 */
#include "lightsource/LightSourceUSBEncoder.h"

#include <cmath>

#include <QDebug>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

// The driver's command codes, by their names in the box's list.
using namespace nsBoxCodes::lightsource;

namespace {
// Both sequence layouts of this class use the same fixed length; bytes that no field fills stay 0.
constexpr int kSequenceLength = 42;
constexpr int kMaxComplexRows = 255; // the row count travels in one byte
// The limits are doubles because FieldCheck compares doubles; a double holds both numbers exactly.
constexpr double kMax16 = 65535.0;
constexpr double kMax32 = 4294967295.0;

// Checks each value against its field before anything is built; the first misfit is the
// reason the setting is refused.
class FieldCheck
{
public:
    FieldCheck(QString where) : mWhere(std::move(where)) {}

    // An empty reason stands for success, so the texts set below must never be empty.
    bool ok() const { return mReason.isEmpty(); }
    QString reason() const { return mReason; }

    // An unsigned field: the value must be a number from 0 to max.
    void fits(const QString& field, double value, double max, const QString& unit = QString())
    {
        if (!ok())
            return;
        // NaN needs its own test: it compares false with both bounds and would otherwise pass.
        // Fractions inside the range are accepted and cut off later when the field is written.
        if (std::isnan(value) || value < 0.0 || value > max)
            mReason = QStringLiteral("%1: %2 is %3%4, outside 0 to %5%4; nothing was sent.")
                          .arg(mWhere, field, number(value), unit, number(max));
    }
    // A tick field of 40 bits: milliseconds × 60000, truncated.
    void fitsTicks(const QString& field, double ms)
    {
        // The largest whole number of milliseconds that fits, used for the message: (2^40 - 1) /
        // 60000 is about 18325193.8, so 18325193 ms, a little over five hours.
        const double maxMs = std::floor((std::ldexp(1.0, 40) - 1.0) / 60000.0);
        if (!ok())
            return;
        // The factor is written out here, while the encoders multiply by ticksPerMs; the check
        // protects the fields only as long as both are the same number.
        const double ticks = ms * 60000.0;
        // Compared with 2^40 itself and not with 2^40 - 1, because a fraction just below 2^40
        // still truncates to a value of 40 bits.
        if (std::isnan(ticks) || ticks < 0.0 || ticks >= std::ldexp(1.0, 40))
            mReason = QStringLiteral("%1: %2 is %3 ms, outside 0 to %4 ms; nothing was sent.")
                          .arg(mWhere, field, number(ms), number(maxMs));
    }
    void fail(const QString& text)
    {
        if (ok())
            mReason = QStringLiteral("%1: %2; nothing was sent.").arg(mWhere, text);
    }

private:
    static QString number(double value)
    {
        // Fifteen digits print limits such as 4294967295 in full, where the default of six would
        // turn them into an exponent form.
        return std::isnan(value) ? QStringLiteral("not a number") : QString::number(value, 'g', 15);
    }

    QString mWhere;
    QString mReason;
};

// The value must already have passed a FieldCheck: converting a negative or too large double to an
// unsigned integer is undefined in C++.
quint64 truncated(double value)
{
    return quint64(std::trunc(value));
}
} // namespace

LightSourceUSBEncoder::LightSourceUSBEncoder(QObject* parent) : QObject(parent) {}

LightSourceUSBEncoder::~LightSourceUSBEncoder() = default;

// ---------------------------------------------------------------------------------------------
// Currents

int LightSourceUSBEncoder::fullScale(const nsLightSources::Settings& settings)
{
    // A light type that is not in the table gets 0, which limitedCurrent and rawOf treat as having
    // no scale.
    int scale = settings.lightType == kYagHead ? nsLightSources::yagDriveFullScale
                                         : nsLightSources::lightTypeFullScale.value(settings.lightType, 0);
    // Low power can only lower the scale; a type whose own full scale is already smaller keeps it.
    if (settings.isLowPower && scale >= nsLightSources::lowPowerFullScale)
        scale = nsLightSources::lowPowerFullScale;
    return scale;
}

// The highest current the settings allow, in mA. Low power is tested first, so overdrive has no
// effect there. Without overdrive half the maximum is allowed, rounded down: 1001 gives 500. A
// negative maximum counts as 0, which keeps the bounds in limitedCurrent in order.
int LightSourceUSBEncoder::currentLimit(const nsLightSources::Settings& settings)
{
    const int maxCurrent = qMax(settings.maxCurrent, 0);
    if (settings.isLowPower)
        return qMin(maxCurrent, nsLightSources::lowPowerFullScale);
    if (settings.overdrive)
        return maxCurrent;
    return maxCurrent / 2;
}

// Scales a current to the box's raw range. With a raw full scale of 4000, 100 mA of 3000 mA is
// 133.3, sent as 134 when rounding up and as 133 otherwise. A missing scale or a current of 0 or
// less returns 0 before the division, and the result is capped at raw full scale.
int LightSourceUSBEncoder::rawOf(int current, int fullScale, bool roundUp)
{
    if (fullScale <= 0 || current <= 0)
        return 0;
    const double raw = double(current) * nsLightSources::rawFullScale / double(fullScale);
    const double rounded = roundUp ? std::ceil(raw) : std::trunc(raw);
    return int(qMin(rounded, double(nsLightSources::rawFullScale)));
}

// Cuts a current to the range from 0 to the smaller of the settings' limit and the full scale.
// Asking 800 mA with a maximum of 1000 mA, neither low power nor overdrive, and a full scale of
// 1000 mA sends 500 mA. A changed value is noted in the report; without a report it is lowered all
// the same.
int LightSourceUSBEncoder::limitedCurrent(const nsLightSources::Settings& settings, int asked, int fullScale,
                                          const QString& what, Report* report)
{
    const int limit = currentLimit(settings);
    int sent = qBound(0, asked, limit);
    // A current beyond the type's full scale would ask the box for more than raw 4000.
    if (fullScale > 0)
        sent = qMin(sent, fullScale);
    else
        sent = 0; // without a scale nothing is guessed: the field carries 0
    if (sent != asked && report) {
        if (fullScale <= 0)
            report->clampedCurrents.append(
                QStringLiteral("%1, %2: light type %3 has no full-scale current; 0 mA sent instead of %4 mA.")
                    .arg(channelName(settings), what)
                    .arg(settings.lightType)
                    .arg(asked));
        else
            report->clampedCurrents.append(
                QStringLiteral("%1, %2: %3 mA asked, %4 mA sent (limit %5 mA, full scale %6 mA).")
                    .arg(channelName(settings), what)
                    .arg(asked)
                    .arg(sent)
                    .arg(limit)
                    .arg(fullScale));
    }
    return sent;
}

// Rounds up so that a small current that is not 0 still gives at least raw 1 instead of switching
// to 0.
int LightSourceUSBEncoder::currentToRaw(const nsLightSources::Settings& settings, Report* report)
{
    const int scale = fullScale(settings);
    const int current = limitedCurrent(settings, settings.current, scale, QStringLiteral("current"), report);
    return rawOf(current, scale, true);
}

// The raw current of one row of a complex sequence, with row counted from 0. A row outside the
// list falls back to the channel's own current.
int LightSourceUSBEncoder::rowCurrentToRaw(const nsLightSources::Settings& settings, int row, Report* report)
{
    if (row < 0 || row >= settings.sequences.size())
        return currentToRaw(settings, report);
    const int scale = fullScale(settings);
    const int current = limitedCurrent(settings, settings.sequences.at(row).current, scale,
                                       QStringLiteral("complex row %1").arg(row + 1), report);
    return rawOf(current, scale, true);
}

// ---------------------------------------------------------------------------------------------
// Helpers

QString LightSourceUSBEncoder::channelName(const nsLightSources::Settings& settings)
{
    // Light channels count from 0 on the box and from 1 for the user; scope inputs from 1.
    const int shown = settings.generalType == 4 || settings.mode == nsLightSources::ModeScopeAcquisition
                          ? settings.channelIndex
                          : settings.channelIndex + 1;
    return QStringLiteral("Ch.%1").arg(shown);
}

// Keeps the first reason and ignores later ones. The report may be null; the caller then learns of
// the refusal from the empty result alone.
void LightSourceUSBEncoder::refuse(Report* report, const QString& reason)
{
    if (report && report->refusal.isEmpty())
        report->refusal = reason;
}

// Most commands carry the channel index in one byte. Without this check an index of -1 would be
// cast to 255 and 256 to 0, and the command would address another channel.
bool LightSourceUSBEncoder::checkChannelByte(const nsLightSources::Settings& settings, Report* report)
{
    FieldCheck check(channelName(settings));
    check.fits(QStringLiteral("channel index"), settings.channelIndex, 255);
    if (!check.ok())
        refuse(report, check.reason());
    return check.ok();
}

// Writes the low byte first: 0x1234 in two bytes becomes 34 12. Higher bits that don't fit are
// dropped silently, so the range must be checked before, and the message must already be long
// enough.
void LightSourceUSBEncoder::putLittleEndian(Message& msg, int offset, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        msg[offset + i] = quint8((value >> (8 * i)) & 0xFF);
}

// Writes the high byte first: 0x1234 in three bytes becomes 00 12 34. The same conditions hold as
// for putLittleEndian.
void LightSourceUSBEncoder::putBigEndian(Message& msg, int offset, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        msg[offset + i] = quint8((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Single commands

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeMode(nsLightSources::Settings settings, Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    FieldCheck check(channelName(settings));
    // The mode and trigger mode go out as single bytes, so a larger or negative number is refused
    // here instead of being cut by the casts below.
    check.fits(QStringLiteral("mode"), settings.mode, 255);
    check.fits(QStringLiteral("trigger mode"), settings.triggerMode, 255);
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }
    return {kMode, quint8(settings.channelIndex), quint8(settings.mode), quint8(settings.triggerMode)};
}

// Starting is the same message as setting the mode; the mode byte comes from the settings and is
// not forced here. The qualified call uses this class's encodeMode whatever a subclass defines.
LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeCwStart(nsLightSources::Settings settings,
                                                                    Report* report)
{
    return LightSourceUSBEncoder::encodeMode(settings, report);
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeTtlStart(nsLightSources::Settings settings,
                                                                     Report* report)
{
    return LightSourceUSBEncoder::encodeMode(settings, report);
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeMode6Start(nsLightSources::Settings settings,
                                                                       Report* report)
{
    // Scope inputs are addressed by their number minus one (the box keeps 0 → 255).
    FieldCheck check(channelName(settings));
    // 256 is allowed because one is subtracted before the byte is written: 256 goes out as 255 and
    // 1 as 0. This is also why checkChannelByte, with its limit of 255, isn't used.
    check.fits(QStringLiteral("scope channel index"), settings.channelIndex, 256);
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }
    return {kScopeStart, quint8((settings.channelIndex - 1) & 0xFF)};
}

// The mode in the settings selects the command and the numbering, so it must still be the mode
// that was started: index 3 is sent as 2 to stop a scope input but as 3 to stop a light channel.
LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeStop(nsLightSources::Settings settings, Report* report)
{
    if (settings.mode == nsLightSources::ModeScopeAcquisition) {
        FieldCheck check(channelName(settings));
        check.fits(QStringLiteral("scope channel index"), settings.channelIndex, 256);
        if (!check.ok()) {
            refuse(report, check.reason());
            return {};
        }
        return {kScopeStop, quint8((settings.channelIndex - 1) & 0xFF)};
    }
    if (!checkChannelByte(settings, report))
        return {};
    return {kStopChannel, quint8(settings.channelIndex)};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeCurrent(nsLightSources::Settings settings,
                                                                    Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    // A current beyond the limit is lowered and noted, not refused, so from here on the command is
    // always built. The raw value goes low byte first: 4000 is 0x0FA0 and travels as A0 0F.
    const int raw = currentToRaw(settings, report);
    return {kCurrent, quint8(settings.channelIndex), quint8(raw & 0xFF), quint8((raw >> 8) & 0xFF),
            quint8(settings.isLowPower ? 1 : 0)};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeOverdrive(nsLightSources::Settings settings,
                                                                      Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    // The one setting command with the channel in byte 2.
    return {kOverdrive, quint8(settings.overdrive ? 1 : 0), quint8(settings.channelIndex), 2};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeTtlOutput(nsLightSources::Settings settings,
                                                                      Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    // The byte is the reverse of the setting: an active ttlOutput is sent as 0, an inactive one as
    // 1.
    return {kTtlOutput, quint8(settings.channelIndex), quint8(settings.ttlOutput ? 0 : 1)};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeChannelInfoQuery(nsLightSources::Settings settings,
                                                                             Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    return {nsBoxCodes::handshake::kChannelId, quint8(settings.channelIndex)};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeInterlockQuery()
{
    return {kInterlock, 0};
}

// Here the 16-bit value goes high byte first, unlike in encodeCurrent: 300 is 0x012C and travels
// as 01 2C.
LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeDriverParameter(int parameter, int value,
                                                                            Report* report)
{
    FieldCheck check(QStringLiteral("Driver parameter"));
    check.fits(QStringLiteral("parameter number"), parameter, 255);
    check.fits(QStringLiteral("value"), value, kMax16);
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }
    return {kDriverParameter, quint8(parameter), quint8((value >> 8) & 0xFF), quint8(value & 0xFF)};
}

// ---------------------------------------------------------------------------------------------
// Lists

LightSourceUSBEncoder::MessageList LightSourceUSBEncoder::encodeSettingUpdate(nsLightSources::Settings settings,
                                                                              nsLightSources::UpdateTypes updateType,
                                                                              Report* report)
{
    // Every command of the list is checked before any is kept: a refusal sends nothing.
    Report local;
    // The local report tells whether this very list was refused, even if the caller passed no
    // report or one that already holds an earlier refusal.
    MessageList messages;
    switch (updateType) {
    case nsLightSources::CurrentUpdate:
        messages = {encodeCurrent(settings, &local)};
        break;
    case nsLightSources::OptionsUpdate:
        // A braced list is evaluated from left to right, so if several commands are refused the
        // reason kept is that of the first one.
        messages = {encodeOverdrive(settings, &local), encodeCurrent(settings, &local),
                    encodeTtlOutput(settings, &local)};
        break;
    // An update type without a case of its own is treated as a full update, so too much is sent
    // rather than too little.
    case nsLightSources::FullUpdate:
    default:
        messages = {encodeTtlOutput(settings, &local), encodeMode(settings, &local),
                    encodeOverdrive(settings, &local), encodeCurrent(settings, &local)};
        break;
    }
    // Notes on lowered currents are passed on even when the list is refused; an earlier refusal in
    // the caller's report is kept.
    if (report) {
        report->clampedCurrents += local.clampedCurrents;
        if (report->refusal.isEmpty())
            report->refusal = local.refusal;
    }
    if (local.isRefused())
        return {};
    return messages;
}

// Picks the start command by mode. A complex sequence gives one message per row, the other modes a
// single one. An empty list means either that there is nothing to start or that the settings were
// refused; the report's refusal tells the two apart.
LightSourceUSBEncoder::MessageList LightSourceUSBEncoder::encodeStart(nsLightSources::Settings settings,
                                                                      Report* report)
{
    Message one;
    switch (settings.mode) {
    case nsLightSources::ModeContinuousWave:
        one = encodeCwStart(settings, report);
        break;
    case nsLightSources::ModeExternalTtl:
        one = encodeTtlStart(settings, report);
        break;
    case nsLightSources::ModeExternalAnalog:
        one = encodeMode(settings, report);
        break;
    case nsLightSources::ModeSquareSequence:
        one = encodeSquareSequence(settings, report);
        break;
    case nsLightSources::ModeComplexSequence:
        return encodeComplexSequence(settings, report);
    case nsLightSources::ModeScopeAcquisition:
        one = encodeMode6Start(settings, report);
        break;
    default:
        // Off, and the externally driven mode: nothing to start.
        return {};
    }
    // An empty message stands for a refusal and must not enter the list, where it would look like
    // a command.
    if (one.isEmpty())
        return {};
    return {one};
}

LightSourceUSBEncoder::Message LightSourceUSBEncoder::encodeSquareSequence(nsLightSources::Settings settings,
                                                                           Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    const nsLightSources::PulseSettings& p = settings.pulse;
    // timeOnInMs includes both edges, while the message carries the plateau and the edges
    // separately. A period of 100 with 50 on, 5 rising and 10 falling gives 15 for the edges, 35
    // on and 50 off.
    const qint64 edges = qint64(p.risingTimeInMs) + qint64(p.fallingTimeInMs);
    const double onTime = std::trunc(p.timeOnInMs - double(edges));
    // Derived from the truncated on time, so the part cut off there goes to the off time: with
    // 50.6 on instead of 50 the fields are still 35 and 50 and the period stays 100.
    const double offTime = std::trunc(p.periodInMs - (onTime + double(edges)));

    FieldCheck check(channelName(settings) + QStringLiteral(", square sequence"));
    check.fits(QStringLiteral("starting delay"), p.startingDelayInMs, kMax32, QStringLiteral(" ms"));
    check.fits(QStringLiteral("delay between sequences"), p.delayBetweenSequenceInMs, kMax32, QStringLiteral(" ms"));
    check.fits(QStringLiteral("rising time"), p.risingTimeInMs, kMax32, QStringLiteral(" ms"));
    check.fits(QStringLiteral("falling time"), p.fallingTimeInMs, kMax32, QStringLiteral(" ms"));
    // Edges longer than the on time show up here as a negative number: 10 ms on with 15 ms of
    // edges gives -5 and is refused. In the same way a pulse longer than its period fails at the
    // off time.
    check.fits(QStringLiteral("on time without the edges"), onTime, kMax32, QStringLiteral(" ms"));
    check.fits(QStringLiteral("off time"), offTime, kMax32, QStringLiteral(" ms"));
    check.fits(QStringLiteral("number of sequences"), p.nbOfSequence, kMax16);
    check.fits(QStringLiteral("pulses per sequence"), p.nbPulsePerSequence, kMax16);
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }

    Message msg(kSequenceLength, 0);
    msg[0] = kSquareSequence;
    msg[1] = quint8(settings.channelIndex);
    putLittleEndian(msg, 2, quint64(p.startingDelayInMs), 4);
    putLittleEndian(msg, 6, quint64(p.delayBetweenSequenceInMs), 4);
    putLittleEndian(msg, 10, truncated(onTime), 4);
    putLittleEndian(msg, 14, truncated(offTime), 4);
    putLittleEndian(msg, 18, quint64(p.risingTimeInMs), 4);
    putLittleEndian(msg, 22, quint64(p.fallingTimeInMs), 4);
    putLittleEndian(msg, 26, quint64(p.nbOfSequence), 2);
    putLittleEndian(msg, 28, quint64(p.nbPulsePerSequence), 2);
    // A trigger mode that is not in the table is sent as 0.
    msg[30] = quint8(nsLightSources::sequenceTriggerCodes.value(settings.triggerMode, 0));
    return msg;
}

LightSourceUSBEncoder::MessageList LightSourceUSBEncoder::encodeComplexSequence(nsLightSources::Settings settings,
                                                                                Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    const QList<nsLightSources::PulseSettings>& rows = settings.sequences;
    FieldCheck check(channelName(settings) + QStringLiteral(", complex sequence"));
    // The empty case must come first, since rows.first() below needs at least one row.
    if (rows.isEmpty())
        check.fail(QStringLiteral("the sequence has no row"));
    else if (rows.size() > kMaxComplexRows)
        check.fail(QStringLiteral("%1 rows, at most %2 can be sent").arg(rows.size()).arg(kMaxComplexRows));
    else
        check.fits(QStringLiteral("starting delay"), rows.first().startingDelayInMs, kMax32, QStringLiteral(" ms"));
    // The loop also stops at the first misfit, so a list refused for its length is not walked
    // through at all.
    for (int i = 0; i < rows.size() && check.ok(); ++i) {
        const nsLightSources::PulseSettings& row = rows.at(i);
        const QString name = QStringLiteral("row %1 ").arg(i + 1);
        // Rows have no edges subtracted. A row of 10.6 ms on in a period of 25.5 ms is sent as 10
        // on and 15 off, with the same arithmetic when the message is built below; the two places
        // must stay alike.
        const double onTime = std::trunc(row.timeOnInMs);
        check.fits(name + QStringLiteral("pulse type"), row.pulseType, 255);
        check.fits(name + QStringLiteral("delay between sequences"), row.delayBetweenSequenceInMs, kMax32,
                   QStringLiteral(" ms"));
        check.fits(name + QStringLiteral("on time"), onTime, kMax32, QStringLiteral(" ms"));
        check.fits(name + QStringLiteral("off time"), std::trunc(row.periodInMs - onTime), kMax32,
                   QStringLiteral(" ms"));
        check.fits(name + QStringLiteral("number of sequences"), row.nbOfSequence, kMax16);
        check.fits(name + QStringLiteral("pulses per sequence"), row.nbPulsePerSequence, kMax16);
    }
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }

    Message msg(kSequenceLength, 0);
    msg[0] = kComplexSequence;
    msg[1] = quint8(settings.channelIndex);
    // These fields are the same in each row's message. The starting delay comes from the first
    // row; those of later rows are not used.
    putLittleEndian(msg, 34, quint64(rows.first().startingDelayInMs), 4);
    msg[38] = quint8(nsLightSources::sequenceTriggerCodes.value(settings.triggerMode, 0));
    msg[39] = quint8(rows.size());
    MessageList messages;
    for (int i = 0; i < rows.size(); ++i) {
        const nsLightSources::PulseSettings& row = rows.at(i);
        const double onTime = std::trunc(row.timeOnInMs);
        msg[2] = quint8(i);
        msg[3] = quint8(row.pulseType);
        // The current is lowered to the limit and noted in the report, which happens after the
        // checks, so a refused sequence leaves no notes here.
        putLittleEndian(msg, 4, quint64(rowCurrentToRaw(settings, i, report)), 2);
        putLittleEndian(msg, 6, quint64(row.delayBetweenSequenceInMs), 4);
        putLittleEndian(msg, 10, truncated(onTime), 4);
        putLittleEndian(msg, 14, truncated(row.periodInMs - onTime), 4);
        putLittleEndian(msg, 18, quint64(row.nbOfSequence), 2);
        putLittleEndian(msg, 20, quint64(row.nbPulsePerSequence), 2);
        messages.append(msg); // a copy: the next row overwrites the builder
    }
    return messages;
}

// ---------------------------------------------------------------------------------------------
// Older firmware

LightSourceUSBEncoderDeprecated::LightSourceUSBEncoderDeprecated(QObject* parent) : LightSourceUSBEncoder(parent)
{
    qCDebug(lcLightSource) << Q_FUNC_INFO;
}

// Differs from rowCurrentToRaw in scale and rounding: with a raw full scale of 4000, 100 mA of
// 3000 mA gives 133 here and 134 there. The low-power limit on the current itself still applies,
// because limitedCurrent takes it from currentLimit.
int LightSourceUSBEncoderDeprecated::deprecatedRowCurrentToRaw(const nsLightSources::Settings& settings, int row,
                                                               Report* report)
{
    // The older layout scales rows without the low-power range and truncates.
    const int scale = settings.lightType == kYagHead ? nsLightSources::yagDriveFullScale
                                               : nsLightSources::lightTypeFullScale.value(settings.lightType, 0);
    const bool isRow = row >= 0 && row < settings.sequences.size();
    const int asked = isRow ? settings.sequences.at(row).current : settings.current;
    const QString what = isRow ? QStringLiteral("complex row %1").arg(row + 1) : QStringLiteral("current");
    return rawOf(limitedCurrent(settings, asked, scale, what, report), scale, false);
}

LightSourceUSBEncoder::Message LightSourceUSBEncoderDeprecated::encodeSquareSequence(
    nsLightSources::Settings settings, Report* report)
{
    if (!checkChannelByte(settings, report))
        return {};
    const nsLightSources::PulseSettings& p = settings.pulse;
    const qint64 edges = qint64(p.risingTimeInMs) + qint64(p.fallingTimeInMs);
    const double onMs = std::trunc(p.timeOnInMs - double(edges));
    // Not truncated, unlike the on time: the field counts ticks, so part of a millisecond can be
    // sent. At 60000 ticks per ms, 10.5 ms off is 630000.
    const double offMs = p.periodInMs - p.timeOnInMs;
    // The edge fields take the 24 low bits of a 32-bit tick count.
    const double maxEdgeMs = std::floor(16777215.0 / double(ticksPerMs));

    FieldCheck check(channelName(settings) + QStringLiteral(", square sequence"));
    check.fitsTicks(QStringLiteral("delay between sequences"), p.delayBetweenSequenceInMs);
    check.fits(QStringLiteral("pulses per sequence"), p.nbPulsePerSequence, 16777215.0);
    check.fitsTicks(QStringLiteral("off time"), offMs);
    check.fits(QStringLiteral("on time without the edges"), onMs, 2147483647.0, QStringLiteral(" ms"));
    check.fitsTicks(QStringLiteral("on time without the edges"), onMs);
    check.fits(QStringLiteral("number of sequences"), p.nbOfSequence, 2147483647.0);
    check.fitsTicks(QStringLiteral("starting delay"), p.startingDelayInMs);
    check.fits(QStringLiteral("rising time"), p.risingTimeInMs, maxEdgeMs, QStringLiteral(" ms"));
    check.fits(QStringLiteral("falling time"), p.fallingTimeInMs, maxEdgeMs, QStringLiteral(" ms"));
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }

    // Offsets and byte order differ from the newer layout, with the trigger code ahead of the
    // times. Bytes 30 to 32 and 40 to 63 have no field here and stay 0.
    Message msg(64, 0);
    msg[0] = kSquareSequence;
    msg[1] = quint8(settings.channelIndex);
    msg[2] = quint8(nsLightSources::sequenceTriggerCodes.value(settings.triggerMode, 0));
    // Widened to 64 bits before the multiplication, since 100000 ms are already 6000000000 ticks
    // at 60000 per ms, more than 32 bits hold.
    putBigEndian(msg, 3, quint64(p.delayBetweenSequenceInMs) * ticksPerMs, 5);
    putBigEndian(msg, 8, quint64(p.nbPulsePerSequence), 3);
    putBigEndian(msg, 11, truncated(offMs * double(ticksPerMs)), 5);
    putBigEndian(msg, 16, quint64(onMs) * ticksPerMs, 5);
    putBigEndian(msg, 21, quint64(p.nbOfSequence), 4);
    putBigEndian(msg, 25, quint64(p.startingDelayInMs) * ticksPerMs, 5);
    msg[33] = quint8(p.isSmoothed ? 1 : 0);
    putBigEndian(msg, 34, quint64(p.risingTimeInMs) * ticksPerMs, 3);
    putBigEndian(msg, 37, quint64(p.fallingTimeInMs) * ticksPerMs, 3);
    return msg;
}

LightSourceUSBEncoder::MessageList LightSourceUSBEncoderDeprecated::encodeComplexSequence(
    nsLightSources::Settings settings, Report* report)
{
    constexpr int maxRows = 8; // the row index travels in three bits
    if (!checkChannelByte(settings, report))
        return {};
    const QList<nsLightSources::PulseSettings>& rows = settings.sequences;
    FieldCheck check(channelName(settings) + QStringLiteral(", complex sequence"));
    if (rows.isEmpty())
        check.fail(QStringLiteral("the sequence has no row"));
    else if (rows.size() > maxRows)
        check.fail(QStringLiteral("%1 rows, this driver's firmware takes at most %2").arg(rows.size()).arg(maxRows));
    else
        check.fitsTicks(QStringLiteral("starting delay"), rows.first().startingDelayInMs);
    for (int i = 0; i < rows.size() && check.ok(); ++i) {
        const nsLightSources::PulseSettings& row = rows.at(i);
        const QString name = QStringLiteral("row %1 ").arg(i + 1);
        // Types 0-3 have a shape code; delay and continuous rows travel as squares.
        check.fits(name + QStringLiteral("pulse type"), row.pulseType, 5);
        // The count is written minus one, so 65535 goes out as 65534 and 65535 in the message is
        // left to a count of 0.
        check.fits(name + QStringLiteral("number of sequences"), row.nbOfSequence, kMax16);
        check.fitsTicks(name + QStringLiteral("delay between sequences"), row.delayBetweenSequenceInMs);
        check.fits(name + QStringLiteral("pulses per sequence"), row.nbPulsePerSequence, kMax16);
        check.fitsTicks(name + QStringLiteral("on time"), row.timeOnInMs);
        // Delay and continuous rows don't use their period when the message is built, so a period
        // shorter than the on time must not refuse them.
        if (row.pulseType != nsLightSources::DelayPulse && row.pulseType != nsLightSources::CwPulse)
            check.fitsTicks(name + QStringLiteral("off time"), row.periodInMs - row.timeOnInMs);
    }
    if (!check.ok()) {
        refuse(report, check.reason());
        return {};
    }

    Message msg(32, 0);
    msg[0] = kComplexSequence;
    msg[1] = quint8(settings.channelIndex);
    // This command takes its trigger code from another table than the square sequence and carries
    // it near the end of the message.
    msg[24] = quint8(nsLightSources::deprecatedSequenceTriggerCodes.value(settings.triggerMode, 0));
    putBigEndian(msg, 25, quint64(rows.first().startingDelayInMs) * ticksPerMs, 5);
    MessageList messages;
    for (int i = 0; i < rows.size(); ++i) {
        const nsLightSources::PulseSettings& row = rows.at(i);
        const int shape = row.pulseType == nsLightSources::DelayPulse || row.pulseType == nsLightSources::CwPulse
                              ? 0
                              : row.pulseType;
        const int raw = deprecatedRowCurrentToRaw(settings, i, report);
        // The on time is split into equal steps, as many as the shape's divisor: 12 ms with a
        // divisor of 4 gives 3 ms per step. A shape without an entry is one single step.
        const int steps = nsLightSources::deprecatedPulseStepDivisors.value(shape, 1);
        double stepTicks = row.timeOnInMs / double(steps) * double(ticksPerMs);
        double offTicks = (row.periodInMs - row.timeOnInMs) * double(ticksPerMs);
        // A delay row has its step halved and takes the other half of timeOnInMs as off time,
        // ignoring the period: 10 ms gives 5 ms off, or 300000 ticks at 60000 per ms. A continuous
        // row gets no off time.
        if (row.pulseType == nsLightSources::DelayPulse) {
            stepTicks *= 0.5;
            offTicks = row.timeOnInMs * double(ticksPerMs) * 0.5;
        } else if (row.pulseType == nsLightSources::CwPulse) {
            offTicks = 0.0;
        }
        // The row index fills the top three bits and the shape the bits from 3 up: index 2 with
        // shape 1 is 64 + 8 = 72. The highest index, 7, gives 224 and leaves room for shapes up to
        // 3.
        msg[2] = quint8(i * 32 + shape * 8);
        // The raw current takes 12 bits, high part first; rawOf's cap keeps it in range, and 4000
        // travels as 0F A0.
        msg[3] = quint8((raw >> 8) & 0x0F);
        msg[4] = quint8(raw & 0xFF);
        // A row without a sequence count sends 0xFFFF, as the firmware expects.
        putBigEndian(msg, 5, quint64(row.nbOfSequence - 1) & 0xFFFF, 2);
        putBigEndian(msg, 7, quint64(row.delayBetweenSequenceInMs) * ticksPerMs, 5);
        putBigEndian(msg, 12, quint64(row.nbPulsePerSequence), 2);
        // Truncated after the conversion to ticks, so fractions of a millisecond survive.
        putBigEndian(msg, 14, truncated(stepTicks), 5);
        putBigEndian(msg, 19, truncated(offTicks), 5);
        // Marks the last row with 1. No row count is written in this layout, unlike in the newer
        // one.
        msg[30] = quint8(i == rows.size() - 1 ? 1 : 0);
        messages.append(msg);
    }
    return messages;
}
