#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AInGlobalSettings.h"
#include "signals/SignalSettings.h"

// The record of an Intan headstage on the HDMI port: enabled electrodes, amplifier bandwidth
// and one display filter per possible electrode (16). Its acquisition rate and trigger live in
// its console's second AInGlobalSettings (ConsoleGlobalSettings), separate from the analog
// inputs' one.
class IntanSettings : public SignalSettings
{
    Q_OBJECT

public:
    static constexpr int maxElectrodeCount = 16;

    explicit IntanSettings(QObject* parent = nullptr);
    explicit IntanSettings(const IntanSettings& source);

    int getChannelIndex() const override { return mChannelIndex; }
    // Stores the index and names the record; the base interface's setter does nothing here.
    virtual void setChannelIndex(const int& index);

    QList<int> getElectrodes() const { return mElectrodes; }
    void setElectrodes(const QList<int>& electrodes) { mElectrodes = electrodes; }
    int getNbOfElectrodes() const { return mElectrodes.size(); }
    double getLowCutoffFreqPre() const { return mLowCutoffFreqPre; }
    void setLowCutoffFreqPre(double value) { mLowCutoffFreqPre = value; }
    double getHighCutoffFreqPre() const { return mHighCutoffFreqPre; }
    void setHighCutoffFreqPre(double value) { mHighCutoffFreqPre = value; }

    // The display filter every electrode starts with.
    static DspFilterParams defaultElectrodeFilter();

    // The box converts the electrodes in turn, each for a whole number of 0.04 µs ticks: the
    // integer part of 1 s / rate / 0.04 µs / n. 0 when the rate or the count is not positive.
    static qint64 conversionPeriodTicks(int rate, int electrodeCount);
    // The samples per second per electrode the box streams at for an acquisition rate set and
    // n electrodes (1 / (ticks × 0.04 µs × n)): 20 kSps on 8 electrodes is 20,032.05 Hz. 0 when
    // no period results.
    static double streamedRate(int rate, int electrodeCount);

private:
    void setDefaults();

    qint32 mChannelIndex = 0;
    QList<int> mElectrodes;
    double mLowCutoffFreqPre = 100.0;
    double mHighCutoffFreqPre = 10000.0;
};
