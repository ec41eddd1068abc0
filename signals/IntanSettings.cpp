/*
 * Holds the defaults and copying of an Intan record, and works out the rate its electrodes really
 * stream at. Both constructors start from setDefaults, so a copy has every field set before the
 * source's values replace them. streamedRate builds on conversionPeriodTicks, whose rounding makes
 * the two rates differ.
 */
#include "signals/IntanSettings.h"

#include "common/Constants.h"
#include "signals/SignalTexts.h"

IntanSettings::IntanSettings(QObject* parent)
    : SignalSettings(parent)
{
    setDefaults();
}

IntanSettings::IntanSettings(const IntanSettings& source)
    : SignalSettings(source.parent())
{
    setDefaults();
    mIsFakeSettings = source.mIsFakeSettings;
    mIsValid = source.mIsValid;
    mIsInput = source.mIsInput;
    mNeedToAddView = source.mNeedToAddView;
    mFilters = source.mFilters;
    // The class name fixes which override runs, since virtual calls in a constructor do not reach
    // a derived class.
    IntanSettings::setChannelIndex(source.getChannelIndex());
    mElectrodes = source.mElectrodes;
    mLowCutoffFreqPre = source.mLowCutoffFreqPre;
    mHighCutoffFreqPre = source.mHighCutoffFreqPre;
}

void IntanSettings::setDefaults()
{
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    mIsValid = false;
    mIsInput = false;
    mNeedToAddView = true;
    mIsFakeSettings = false;
    IntanSettings::setChannelIndex(0);
    mElectrodes = {0, 1, 2, 3, 4, 5, 6, 7};
    mLowCutoffFreqPre = 100.0;
    mHighCutoffFreqPre = 10000.0;
    // One filter for each of the 16 possible electrodes, not just the 8 enabled above, so enabling
    // more needs no resizing.
    mFilters = QVector<DspFilterParams>(maxElectrodeCount, defaultElectrodeFilter());
}

void IntanSettings::setChannelIndex(const int& index)
{
    mChannelIndex = index;
    setObjectName(hdmiIntanChannelName);
}

DspFilterParams IntanSettings::defaultElectrodeFilter()
{
    DspFilterParams filter;
    filter.filterFamily = defaultFilterFamily;
    filter.filterType = noFilterType;
    filter.lowCutoff = 0.0;
    filter.highCutoff = 0.0;
    filter.samplingRate = 20000.0;
    filter.isActivated = false;
    filter.passBandRipple = 0.01;
    filter.stopBandRipple = 30.0;
    filter.order = 4;
    return filter;
}

qint64 IntanSettings::conversionPeriodTicks(int rate, int electrodeCount)
{
    if (rate <= 0 || electrodeCount <= 0)
        return 0;
    // The cast drops the fraction: 30000 on 8 electrodes gives 104.17, so 104 ticks and a streamed
    // rate of about 30048 Hz.
    return qint64(1000000.0 * (1.0 / rate) / 0.04 / electrodeCount);
}

double IntanSettings::streamedRate(int rate, int electrodeCount)
{
    const qint64 ticks = conversionPeriodTicks(rate, electrodeCount);
    // Ticks are also 0 when rate times electrodes exceeds 25,000,000, and the division below would
    // then be by zero.
    if (ticks <= 0)
        return 0.0;
    // 25,000,000 ticks of 0.04 µs in a second.
    return 25000000.0 / (double(ticks) * electrodeCount);
}
