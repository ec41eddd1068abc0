#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include "pluginframework/DataSeries.h"

namespace Dsp {
class Filter;
class Cascade;
struct Params;
} // namespace Dsp

// Turns a filter description into an IIR design of the Dsp kit (four families times four
// types, order up to 10, one channel, direct form II) and runs it over traces forward and
// backward, so that the filtered trace is not shifted in time.
//
// The sampling rate a trace is filtered at is measured from its own time stamps; the rate
// of the description only serves the response plot. A description that cannot make a sound
// filter for a trace (unknown family or type, a cut-off at or above half of the rate, band
// edges out of order, a design the kit refuses), a trace whose rate cannot be measured and
// a filtered trace that is not finite are refused: the trace gets an empty result and a
// refusal naming it, never its unfiltered or zeroed samples.
//
// No state: every call designs its own filter, so the operations are re-entrant.
class DspFilterFactory : public QObject
{
    Q_OBJECT

public:
    struct DspFilterParam
    {
        QString family;            // "Butterworth", "Bessel", "ChebyshevI" or "ChebyshevII"
        QString type;              // "LowPass", "HighPass", "BandPass" or "BandStop"
        double lowCutoff = 0.0;    // Hz: cut-off of a high-pass, lower edge of a band
        double highCutoff = 0.0;   // Hz: cut-off of a low-pass, upper edge of a band
        double samplingRate = 0.0; // Hz
        double passBandRipple = 0.0; // dB, ChebyshevI only
        double stopBandRipple = 0.0; // dB, ChebyshevII only
        int order = 0;             // 1 to 10
    };

    // Why a trace was not filtered.
    enum class Refusal {
        CutoffTooHigh,  // a cut-off or band edge at or above half of the trace's rate
        InvalidFilter,  // unknown family or type, order, ripple, edges out of order or at 0 Hz
        BadTimeBase,    // fewer than three points, or time stamps that do not increase
        NoValues,       // every value is NaN
        NotFinite,      // the filtered values are not all finite (an infinite input sample)
    };
    struct RefusedTrace
    {
        QString header;
        Refusal reason = Refusal::InvalidFilter;
        double samplingRate = 0.0; // the measured rate, 0 when it could not be measured
    };

    static inline const QString butterworthName = QStringLiteral("Butterworth");
    static inline const QString besselName = QStringLiteral("Bessel");
    static inline const QString chebyshevIName = QStringLiteral("ChebyshevI");
    static inline const QString chebyshevIIName = QStringLiteral("ChebyshevII");
    static inline const QString bandPassTypeName = QStringLiteral("BandPass");
    static inline const QString bandStopTypeName = QStringLiteral("BandStop");
    static inline const QString lowPassTypeName = QStringLiteral("LowPass");
    static inline const QString highPassTypeName = QStringLiteral("HighPass");
    static constexpr int maxOrder = 10;

    explicit DspFilterFactory(QObject* parent = nullptr);
    ~DspFilterFactory() override;

    // One result per header of headers that data holds, in the order of headers: the trace
    // filtered at its own measured rate, at the times of its non-NaN points. A refused trace
    // gives an empty series at its place and an entry in refused (when given). A header the
    // map lacks gives no entry at all.
    static QVector<DataSeries> process(DspFilterParam param, DataSeries::DataMapPtr data, QStringList headers,
                                       QList<RefusedTrace>* refused = nullptr);

    // A design whose parameters are set, or null when the description names no known family
    // or type. The caller owns it and must still ask isValid(): the kit refuses impossible
    // parameters.
    static Dsp::Filter* createFilter(const DspFilterParam& param);
    static Dsp::Filter* createLowPass(const DspFilterParam& param, Dsp::Params& params);
    static Dsp::Filter* createHighPass(const DspFilterParam& param, Dsp::Params& params);
    static Dsp::Filter* createBandPass(const DspFilterParam& param, Dsp::Params& params);
    static Dsp::Filter* createBandStop(const DspFilterParam& param, Dsp::Params& params);

    // The mean of 1 / dt over the first ten intervals; 0 for fewer than three points or when
    // any of those intervals is not a positive finite time.
    static double estimateSamplingRate(const QCPGraphDataContainer& points);
    static double estimateSamplingRate(const QVector<double>& times);

    // Whether the cut-offs the type uses lie above 0 and below half of samplingRate, in order
    // for the bands.
    static bool isCutoffValid(const DspFilterParam& param);
    // True when the description can be designed; otherwise false with the reason.
    static bool checkParam(const DspFilterParam& param, Refusal* reason);

    // Zero-phase filtering: the values extended at both ends by odd mirroring (edgePadding
    // samples, fewer for a shorter trace), a forward pass and a backward pass each started
    // from the design's steady state for its first value, the padding cut off again.
    // Empty when the design is refused.
    static QVector<float> filterValues(const DspFilterParam& param, QVector<float> values);
    // The same in place on count samples; false (samples untouched) when the design is refused.
    static bool filterInPlace(const DspFilterParam& param, float* samples, int count);
    // The number of samples mirrored at each end for a designed cascade.
    static int edgePadding(const Dsp::Cascade& cascade);

    static QStringList familyNames();
    static QStringList typeNames();

    // The user's words for a refusal.
    static QString refusalText(Refusal reason);
};

Q_DECLARE_METATYPE(DspFilterFactory::DspFilterParam)
