/*
 * Turns headstage settings into console messages, each a vector of bytes handed to sendMessage.
 * For a program, the cut-offs are looked up in the two tables filled by the constructor, then
 * helpers build the register, sampling and program messages, returning an empty vector and a
 * reason when a value does not fit. Sending starts after the last helper has succeeded, so a
 * refused program never goes out in part. Fields wider than a byte are written high byte first.
 * The stop and the D6/C6 pair go out without these checks.
 */
#include "consoledevices/IntanConsoleEncoder.h"

#include <QTimer>

#include "consoledevices/CommandFieldCheck.h"
#include "consoledevices/IntanFrameDecoder.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"

namespace
{
// The limits are 64-bit so that a value is compared at full width before it is narrowed to bytes;
// the largest would not fit a signed 32-bit int.
constexpr qint64 kMax8 = 0xFF;
constexpr qint64 kMax16 = 0xFFFF;
constexpr qint64 kMax32 = 0xFFFFFFFFLL;
} // namespace

IntanConsoleEncoder::IntanConsoleEncoder(const ConsoleGlobalSettings& globals)
    : ConsoleUSBEncoder(globals, nullptr)
{
    // RHD2000 upper bandwidth: cut-off -> RH1 DAC1, RH1 DAC2, RH2 DAC1, RH2 DAC2 (registers 8-11).
    const QList<QPair<double, QVector<int>>> upper = {
        {20000, {8, 0, 4, 0}},   {15000, {11, 0, 8, 0}},  {10000, {17, 0, 16, 0}}, {7500, {22, 0, 23, 0}},
        {5000, {33, 0, 37, 0}},  {3000, {3, 1, 13, 1}},   {2500, {13, 1, 25, 1}},   {2000, {27, 1, 44, 1}},
        {1500, {1, 2, 23, 2}},   {1000, {46, 2, 30, 3}},  {500, {30, 5, 43, 6}},    {300, {6, 9, 2, 11}},
        {250, {42, 10, 5, 13}},  {150, {44, 17, 8, 21}},  {100, {38, 26, 5, 31}}};
    // The cut-off itself is the key, so a look-up needs the exact value: 7500 finds its row, 7400
    // finds none and is not rounded to a neighbour.
    for (const auto& row : upper)
        mUpperBandwidth.insert(row.first, row.second);

    // RHD2000 lower bandwidth: cut-off -> RL DAC1 (register 12), RL DAC2 with RL DAC3 in bit 6
    // (register 13).
    const QList<QPair<double, QVector<int>>> lower = {
        {500, {13, 0}},  {300, {15, 0}},  {250, {17, 0}},  {200, {18, 0}},  {150, {21, 0}},   {100, {25, 0}},
        {75, {28, 0}},   {50, {34, 0}},   {30, {44, 0}},   {25, {48, 0}},   {20, {54, 0}},    {15, {62, 0}},
        {10, {5, 1}},    {7.5, {18, 1}},  {5, {40, 1}},    {3, {20, 2}},    {2.5, {42, 2}},   {2, {8, 3}},
        {1.5, {9, 4}},   {1, {44, 6}},    {0.75, {49, 9}}, {0.5, {35, 17}}, {0.3, {1, 40}},   {0.25, {56, 54}},
        {0.1, {16, 124}}};
    // In the 0.1 Hz row, 124 is 64 + 60: RL DAC3 is 1 and RL DAC2 is 60. The other rows stay at 54
    // or below, so their bit 6 is clear.
    for (const auto& row : lower)
        mLowerBandwidth.insert(row.first, row.second);
}

void IntanConsoleEncoder::refuse(const QString& reason)
{
    emit commandRefusedSignal(QStringLiteral("Intan headstage: %1; nothing was sent to the console.").arg(reason));
}

// Electrodes 0 and 8 give 0x10000 | 0x100 = 0x00010100, which programMessage writes as 00 01 01
// 00.
int IntanConsoleEncoder::electrodeMask(QList<int> electrodes)
{
    // Bits are set, not added: an electrode listed twice must not carry into its neighbour.
    int mask = 0;
    for (int e : electrodes)
    {
        if (e >= 0 && e < 8)
            mask |= 1 << (e + 16);
        else if (e >= 8 && e < 16)
            mask |= 1 << e;
    }
    return mask;
}

// Builds one four-byte message per register, in ascending order because QMap iterates by key. An
// empty map also gives an empty result but leaves the reason untouched, so a caller that may pass
// one must test the reason instead of the result.
QVector<QVector<quint8>> IntanConsoleEncoder::registerMessages(const QMap<int, int>& registers, QString* why) const
{
    QVector<QVector<quint8>> messages;
    CommandFieldCheck check;
    for (auto it = registers.constBegin(); it != registers.constEnd(); ++it)
    {
        const qint64 reg = check.integer(it.key(), 0, kMax8, QStringLiteral("the register number"));
        const qint64 value = check.integer(it.value(), 0, kMax8, QStringLiteral("the value of register %1").arg(it.key()));
        messages.append({RegisterWriteCommand, kPortIdentifier, quint8(reg), quint8(value)});
    }
    // The check is read once after the loop, so one bad register discards the messages of the good
    // ones too.
    if (!check.ok())
    {
        if (why)
            *why = check.reason();
        return {};
    }
    return messages;
}

QVector<quint8> IntanConsoleEncoder::samplingSetupMessage(const IntanSettings& settings, QString* why) const
{
    const QList<int> electrodes = settings.getElectrodes();
    // Tested first, so the electrode count is 1 to 16 when it reaches the period calculation and
    // its one-byte field.
    if (!IntanFrameDecoder::isValidSelection(electrodes, why))
        return {};
    // The cast drops the fraction: a rate between 0 and 1 Hz becomes 0 and is refused below.
    const int rate = int(globalSettings().intan()->getAcquisitionRate());
    if (rate <= 0)
    {
        if (why)
            *why = QStringLiteral("the acquisition rate must be above 0 Hz");
        return {};
    }
    // The conversion period in 0.04 µs units, shared among the electrodes.
    CommandFieldCheck check;
    const qint64 period = check.integer(IntanSettings::conversionPeriodTicks(rate, electrodes.size()), 1, kMax16,
                                        QStringLiteral("the conversion period at %1 Hz").arg(rate));
    if (!check.ok())
    {
        if (why)
            *why = check.reason();
        return {};
    }
    // A period of 625 units (25 µs) is 0x0271 and goes out as 02 71.
    return {SamplingSetupCommand, kPortIdentifier, 0x28, quint8(period >> 8), quint8(period),
            quint8(electrodes.size()), 0};
}

QVector<quint8> IntanConsoleEncoder::programMessage(const IntanSettings& settings, int startingMethod,
                                                    QString* why) const
{
    const QList<int> electrodes = settings.getElectrodes();
    if (!IntanFrameDecoder::isValidSelection(electrodes, why))
        return {};
    const auto& global = globalSettings().intan();
    const auto series = getTimeSeriesProperties();
    CommandFieldCheck check;
    const qint64 mode = check.integer(int(global->getTriggerMode()), 0, 1, QStringLiteral("the trigger mode"));
    const qint64 source = check.integer(int(global->getTriggerSource()), 0, 0x7F, QStringLiteral("the trigger source"));
    // Without time-series properties the program falls back to 1000 ms, one series and no delay.
    const qint64 timeOn = check.integer(series ? series->timeOnMs : 1000, 0, kMax32, QStringLiteral("the series time"));
    const qint64 count =
        check.integer(series ? series->numberOfSeries : 1, 0, kMax16, QStringLiteral("the number of series"));
    const qint64 delay = check.integer(series ? series->delayBetweenSeriesMs : 0, 0, kMax32,
                                       QStringLiteral("the delay between series"));
    if (!check.ok())
    {
        if (why)
            *why = check.reason();
        return {};
    }

    const bool notTimeSeries = startingMethod != nsConsoleDevices::TimeSeriesStart;
    QVector<quint8> m(18, 0);
    m[0] = ProgramCommand;
    m[1] = kPortIdentifier;
    // The mode takes bit 7 and the source the seven bits below, hence its limit of 0x7F: mode 1
    // with source 3 gives 0x83.
    m[2] = quint8((mode << 7) | source);
    m[3] = notTimeSeries ? 1 : 0;
    // 1000 ms is 0x000003E8 and fills bytes 4 to 7 with 00 00 03 E8. Byte 7 is the lowest, so
    // setting it to 1 below turns a zero time into 1 ms.
    for (int i = 0; i < 4; ++i)
        m[4 + i] = quint8(quint64(timeOn) >> (8 * (3 - i)));
    // Outside a time series the box needs a time ON that is not 0.
    if (notTimeSeries && timeOn == 0)
        m[7] = 1;
    m[8] = quint8(count >> 8);
    m[9] = quint8(count);
    for (int i = 0; i < 4; ++i)
        m[10 + i] = quint8(quint64(delay) >> (8 * (3 - i)));
    const quint32 mask = quint32(electrodeMask(electrodes));
    for (int i = 0; i < 4; ++i)
        m[14 + i] = quint8(mask >> (8 * (3 - i)));
    return m;
}

void IntanConsoleEncoder::encodeProgramCommand(QSharedPointer<IntanSettings> settings, int startingMethod)
{
    if (!settings)
        return;
    const QVector<int> lowRegs = mLowerBandwidth.value(settings->getLowCutoffFreqPre());
    // A missing key yields an empty vector, so the size test must come before the at() calls.
    if (lowRegs.size() != 2)
        return refuse(QStringLiteral("the lower cut-off %1 Hz is not one the chip offers").arg(settings->getLowCutoffFreqPre()));
    const QVector<int> highRegs = mUpperBandwidth.value(settings->getHighCutoffFreqPre());
    if (highRegs.size() != 4)
        return refuse(QStringLiteral("the upper cut-off %1 Hz is not one the chip offers").arg(settings->getHighCutoffFreqPre()));

    QString why;
    QMap<int, int> lower{{12, lowRegs.at(0)}, {13, lowRegs.at(1)}};
    QMap<int, int> upper{{8, highRegs.at(0)}, {9, highRegs.at(1)}, {10, highRegs.at(2)}, {11, highRegs.at(3)}};
    const QVector<QVector<quint8>> lowMessages = registerMessages(lower, &why);
    // Both calls share one reason string. It is written only on failure, so a good second call
    // does not erase the first one's reason.
    const QVector<QVector<quint8>> highMessages = registerMessages(upper, &why);
    if (lowMessages.isEmpty() || highMessages.isEmpty())
        return refuse(why);
    const QVector<quint8> setup = samplingSetupMessage(*settings, &why);
    if (setup.isEmpty())
        return refuse(why);
    const QVector<quint8> program = programMessage(*settings, startingMethod, &why);
    if (program.isEmpty())
        return refuse(why);

    // Registers 12 and 13 go first, then 8 to 11, then the sampling set-up. The program carries
    // the start code and goes last, so that bandwidth and rate are sent before streaming is asked
    // for.
    for (const auto& m : lowMessages)
        sendMessage(m);
    for (const auto& m : highMessages)
        sendMessage(m);
    sendMessage(setup);
    sendMessage(program);
}

void IntanConsoleEncoder::writeRegisters(QMap<int, int> registers)
{
    QString why;
    const QVector<QVector<quint8>> messages = registerMessages(registers, &why);
    // Tests the reason because an empty map is no error: it sends nothing and signals no refusal.
    if (!why.isEmpty())
        return refuse(why);
    for (const auto& m : messages)
        sendMessage(m);
}

// Sends the set-up alone, under the same checks as in a full program; null settings are ignored
// without a refusal.
void IntanConsoleEncoder::sendSamplingSetup(QSharedPointer<IntanSettings> settings)
{
    if (!settings)
        return;
    QString why;
    const QVector<quint8> setup = samplingSetupMessage(*settings, &why);
    if (setup.isEmpty())
        return refuse(why);
    sendMessage(setup);
}

// The settings argument is not used, so a null pointer still stops the stream.
void IntanConsoleEncoder::sendStopCommand(QSharedPointer<SignalSettings>)
{
    sendMessage({StopIntanCommand, kPortIdentifier, 0});
}

void IntanConsoleEncoder::send_D6()
{
    sendMessage({D6Command, kPortIdentifier, mParameterByte});
    // The timer is tied to this object, so a pending C6 is dropped if the encoder is destroyed
    // first. The call goes by name, so send_C6 must remain a slot or invokable. The parameter byte
    // is read again at that point: a change within the 50 ms reaches the second message only.
    QTimer::singleShot(50, this, [this] { QMetaObject::invokeMethod(this, "send_C6"); });
}

void IntanConsoleEncoder::send_C6()
{
    sendMessage({C6Command, kPortIdentifier, mParameterByte});
}
