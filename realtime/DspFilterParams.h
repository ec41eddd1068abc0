#pragma once

#include <QMetaType>
#include <QString>

// One digital display filter of a channel: what the filter form edits and the real-time
// filter designs from. Copied by value, also across threads (registered as "DspFilterParams").
struct DspFilterParams
{
    QString filterFamily;   // "Butterworth", "Bessel", "ChebyshevI" or "ChebyshevII"
    QString filterType;     // "None", "LowPass", "HighPass", "BandPass" or "BandStop"
    double lowCutoff = 0.0;    // Hz
    double highCutoff = 0.0;   // Hz
    double samplingRate = 0.0; // Hz; -1 while the form has no rate
    bool isActivated = false;
    double passBandRipple = 0.0; // dB
    double stopBandRipple = 0.0; // dB
    qint32 order = 0;

    // Every member compares; doubles exactly.
    bool operator==(const DspFilterParams& other) const
    {
        return filterFamily == other.filterFamily && filterType == other.filterType
               && lowCutoff == other.lowCutoff && highCutoff == other.highCutoff
               && samplingRate == other.samplingRate && isActivated == other.isActivated
               && passBandRipple == other.passBandRipple && stopBandRipple == other.stopBandRipple
               && order == other.order;
    }
    bool operator!=(const DspFilterParams& other) const { return !(*this == other); }

    // Registers this type and the console enumerations for queued connections; safe to call
    // more than once. Every settings record calls it when it is made. Defined with the
    // settings records, which know the console enumerations.
    static void registerMetaType();
};

Q_DECLARE_METATYPE(DspFilterParams)
