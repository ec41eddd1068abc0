/*
 * Derives and checks what follows from a preset's counts and a sampling rate. The constructor
 * stores the counts, sets 20 Hz, which fills the period and the frame-rate strings, and looks the
 * counts up in a fixed table for the preset number and the video tab count. The setters refuse
 * nothing but a rate of zero; validationError later checks the counts first, then format, rate,
 * binning and trigger, and returns the first problem found.
 */
#include "cmosryz/CmosRyzSettings.h"

namespace {
struct PresetRow
{
    int cameras;
    int excitations;
    int cycles;
    int preset;
    int videoTabs;
};

// In the order the rows are compared.
constexpr PresetRow presetRows[] = {
    {1, 1, 1, 0, 1},
    {1, 2, 2, 1, 2},
    {2, 3, 2, 3, 3},
    {2, 3, 3, 4, 3},
    {1, 3, 3, 2, 3},
};
} // namespace

CmosRyzSettings::CmosRyzSettings(int cameras, int excitations, int cycles, QObject* parent)
    : QObject(parent), nbExcitations(excitations), nbOfCamera(cameras), nbOfCycle(cycles)
{
    setObjectName(QStringLiteral("Settings"));
    // The frame rates depend on the cycle count, which the initializer list has already set.
    setSamplingRate(20);
    resolvePreset();
}

QStringList CmosRyzSettings::availableFormats()
{
    return {QStringLiteral("Y16 (1024x1024)"), QStringLiteral("Y16 (960x960)"), QStringLiteral("Y16 (640x640)")};
}

QList<int> CmosRyzSettings::offeredSamplingRates(int preset, const QString& format)
{
    // 3, 6 and 10 Hz are offered for every preset and format; the branches add higher rates. At
    // 1024x1024 preset 4 matches neither test, so its list ends at 10 Hz.
    QList<int> rates{3, 6, 10};
    if (format == QLatin1String("Y16 (1024x1024)")) {
        if (preset == 0)
            rates << 20 << 30 << 40;
        else if (preset >= 1 && preset <= 3)
            rates << 20;
    } else if (format == QLatin1String("Y16 (640x640)")) {
        if (preset == 0)
            rates << 20 << 30 << 40 << 60 << 100 << 160;
        else
            rates << 20 << 30 << 40 << 60;
    } else {
        if (preset == 0)
            rates << 20 << 30 << 40 << 100;
        else if (preset == 4)
            rates << 20 << 30;
        else
            rates << 20 << 30 << 40;
    }
    return rates;
}

QString CmosRyzSettings::countsError(int cameras, int excitations, int cycles)
{
    if (cycles <= 0)
        return tr("The acquisition has no camera cycle (%1 cycles).").arg(cycles);
    for (const PresetRow& row : presetRows) {
        if (row.cameras == cameras && row.excitations == excitations && row.cycles == cycles)
            return QString();
    }
    return tr("%1 camera(s), %2 excitation(s) and %3 cycle(s) are not an acquisition preset.")
        .arg(cameras)
        .arg(excitations)
        .arg(cycles);
}

QString CmosRyzSettings::validationError() const
{
    const QString counts = countsError(nbOfCamera, nbExcitations, nbOfCycle);
    if (!counts.isEmpty())
        return counts;
    if (!availableFormats().contains(format))
        return tr("The camera format \"%1\" is not one the cameras are set to.").arg(format);
    if (!offeredSamplingRates(settingPreset, format).contains(int(samplingRate)))
        return tr("A sampling rate of %1 Hz is not offered for this preset and format.").arg(samplingRate);
    if (binFactor != 1 && binFactor != 2 && binFactor != 4)
        return tr("A bin factor of %1 is not offered (1, 2 or 4).").arg(binFactor);
    if (triggerSource != 0 && triggerSource != 6 && triggerSource != 7 && triggerSource != 8)
        return tr("Trigger source %1 is not one of the box's digital lines.").arg(triggerSource);
    if (triggerMode != 0 && triggerMode != 1)
        return tr("Trigger mode %1 is neither triggered nor gated.").arg(triggerMode);
    return QString();
}

void CmosRyzSettings::setSamplingRate(int rate)
{
    // Zero would divide by zero below; the previous period and rates stay.
    if (rate == 0)
        return;
    // Integer division keeps whole milliseconds: 30 Hz gives 33, 160 Hz gives 6.
    periodMs = double(1000 / rate);
    samplingRate = rate;
    // At 20 Hz with two cycles the strings become "40.000000" and "20.000000".
    cameraFrameRates.clear();
    // In 64 bits: a record of counts that no preset has is refused later, never wrapped here.
    cameraFrameRates.append(std::to_string(qint64(rate) * nbOfCycle) + ".000000");
    cameraFrameRates.append(std::to_string(rate) + ".000000");
}

double CmosRyzSettings::getMaxExposure() const
{
    if (nbOfCycle <= 0)
        return 0.0;
    // One cycle's milliseconds less 4, in seconds: 50 ms over two cycles gives 25 - 4 = 21 ms, so
    // 0.021.
    return (periodMs / double(nbOfCycle) - 4.0) / 1000.0;
}

void CmosRyzSettings::resolvePreset()
{
    // Without a match the defaults stay: preset 1, no video tabs, knownPreset false. The preset
    // number alone therefore does not prove a match.
    for (const PresetRow& row : presetRows) {
        if (row.cameras == nbOfCamera && row.excitations == nbExcitations && row.cycles == nbOfCycle) {
            settingPreset = row.preset;
            nbOfVideoTabs = row.videoTabs;
            knownPreset = true;
            return;
        }
    }
}
