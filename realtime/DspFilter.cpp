/*
 * Filters a trace for display, choosing the filter by family and type name at run time. Incoming
 * points gather in a buffer until there are enough of them; the first such block after a reset
 * also supplies the sampling rate from which the filter is designed. Later blocks run through that
 * same filter object, so its state carries over from one to the next. Without a usable design the
 * points are dropped and an empty block is sent.
 */
#include "realtime/DspFilter.h"

#include "platform/dsp/Dsp.h"

#include <QtDebug>

#include <algorithm>
#include <vector>

namespace {

// The 1 is the channel count and matches the single channel pointer that filterBlock hands to
// process().
template <template <int> class Design>
Dsp::Filter *makeFilter()
{
    return new Dsp::FilterDesign<Design<10>, 1, Dsp::DirectFormII>;
}

template <template <int> class LowPass, template <int> class HighPass, template <int> class BandPass,
          template <int> class BandStop>
Dsp::Filter *makeOfType(const QString &type)
{
    if (type == QLatin1String("LowPass"))
        return makeFilter<LowPass>();
    if (type == QLatin1String("HighPass"))
        return makeFilter<HighPass>();
    if (type == QLatin1String("BandPass"))
        return makeFilter<BandPass>();
    if (type == QLatin1String("BandStop"))
        return makeFilter<BandStop>();
    return nullptr;
}

// Turns a family's scope name into the makeOfType instance for its four designs; the type string
// then picks one of them.
#define ORVEX_FAMILY(F) \
    makeOfType<Dsp::F::Design::LowPass, Dsp::F::Design::HighPass, Dsp::F::Design::BandPass, Dsp::F::Design::BandStop>

} // namespace

// This first design uses the rate given in the parameters and serves design() until the first full
// block replaces it.
DspFilter::DspFilter(const DspFilterParams &params, QObject *parent)
    : RealTimeOperation(parent)
    , mDesign(createDesign(params))
    , mParams(params)
{
}

// Defined here, where Dsp::Filter is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
DspFilter::~DspFilter() = default;

Dsp::Filter *DspFilter::createDesign(DspFilterParams p)
{
    Dsp::Filter *filter = nullptr;
    if (p.filterFamily == QLatin1String("Butterworth"))
        filter = ORVEX_FAMILY(Butterworth)(p.filterType);
    else if (p.filterFamily == QLatin1String("Bessel"))
        filter = ORVEX_FAMILY(Bessel)(p.filterType);
    else if (p.filterFamily == QLatin1String("ChebyshevI"))
        filter = ORVEX_FAMILY(ChebyshevI)(p.filterType);
    else if (p.filterFamily == QLatin1String("ChebyshevII"))
        filter = ORVEX_FAMILY(ChebyshevII)(p.filterType);
    // An unknown family ends here, and so does a type without a design, such as "None".
    if (!filter)
        return nullptr;

    Dsp::Params values;
    values[0] = p.samplingRate;
    values[1] = p.order;
    // Index of the first free slot after the frequencies, where a Chebyshev design takes its
    // ripple: 3 after a single cut-off, 4 after a band.
    int next = 3;
    if (p.filterType == QLatin1String("LowPass")) {
        values[2] = p.highCutoff;
    } else if (p.filterType == QLatin1String("HighPass")) {
        values[2] = p.lowCutoff;
    } else {
        // Only the two band types get this far. They take centre and width instead of edges: 8 to
        // 12 Hz becomes centre 10 and width 4.
        values[2] = (p.lowCutoff + p.highCutoff) / 2.0;
        values[3] = p.highCutoff - p.lowCutoff;
        next = 4;
    }
    if (p.filterFamily == QLatin1String("ChebyshevI"))
        values[next] = p.passBandRipple;
    else if (p.filterFamily == QLatin1String("ChebyshevII"))
        values[next] = p.stopBandRipple;
    filter->setParams(values);
    return filter;
}

#undef ORVEX_FAMILY

double DspFilter::estimateSamplingRate(const QVector<QPointF> &points)
{
    // With fewer than two points k is 0 or less, the loop is skipped and the rate comes back as 0.
    const int k = std::min(10, points.size() - 1);
    double sum = 0.0;
    int used = 0;
    for (int i = 0; i < k; ++i) {
        const double dt = points.at(i + 1).x() - points.at(i).x();
        if (dt > 0.0) {
            // Rates are averaged, not intervals: steps of 1, 1 and 2 ms give (1000 + 1000 + 500) /
            // 3, about 833 Hz, not 750.
            sum += 1.0 / dt;
            ++used;
        }
    }
    return used > 0 ? sum / used : 0.0;
}

// The old design stays in place until the next full block; clearing the buffer keeps earlier
// points out of the new rate estimate.
void DspFilter::reset()
{
    mNeedsDesign = true;
    mBuffer.clear();
}

void DspFilter::flush()
{
}

void DspFilter::processData(QVector<QPointF> points)
{
    emit sendProcessedData(filterBlock(points));
}

QVector<QPointF> DspFilter::filterBlock(const QVector<QPointF> &points)
{
    mBuffer += points;
    const int n = mBuffer.size();
    // Shorter blocks wait in the buffer for the next call, and processData sends an empty block
    // meanwhile.
    if (n < minimumBlock)
        return {};

    if (mNeedsDesign) {
        mParams.samplingRate = estimateSamplingRate(mBuffer);
        mDesign.reset(createDesign(mParams));
        mRefusalLogged = false;
    }

    QVector<QPointF> result;
    if (mDesign && mDesign->isValid()) {
        std::vector<float> values(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            values[static_cast<std::size_t>(i)] = static_cast<float>(mBuffer.at(i).y());
        // The samples are filtered in place, in single precision; the times are taken over
        // unchanged from the buffer.
        float *channels[] = {values.data()};
        mDesign->process(n, channels);
        result.reserve(n);
        for (int i = 0; i < n; ++i)
            result.append(QPointF(mBuffer.at(i).x(), static_cast<double>(values[static_cast<std::size_t>(i)])));
    } else if (!mRefusalLogged) {
        mRefusalLogged = true;
        qWarning().noquote() << QStringLiteral("Display filter %1 %2 (low %3 Hz, high %4 Hz, order %5) cannot be "
                                               "designed at an estimated rate of %6 Hz: the filtered trace stays empty.")
                                    .arg(mParams.filterFamily, mParams.filterType)
                                    .arg(mParams.lowCutoff)
                                    .arg(mParams.highCutoff)
                                    .arg(mParams.order)
                                    .arg(mParams.samplingRate);
    }

    // Refused points are cleared too, so the buffer cannot grow, and a refused design is not tried
    // again until reset().
    mBuffer.clear();
    mNeedsDesign = false;
    return result;
}
