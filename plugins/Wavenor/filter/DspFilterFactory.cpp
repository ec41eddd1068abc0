#include "plugins/Wavenor/filter/DspFilterFactory.h"

#include "platform/dsp/Dsp.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "common/LogCategories.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Intervals the sampling rate is measured over.
constexpr int kRateIntervals = 10;

template <template <int> class Design>
Dsp::Filter* makeDesign(const Dsp::Params& params)
{
    auto* filter = new Dsp::FilterDesign<Design<DspFilterFactory::maxOrder>, 1, Dsp::DirectFormII>;
    filter->setParams(params);
    return filter;
}

// The design of the family for the type, with the ripple of the Chebyshev families put in
// the slot after the frequencies.
template <template <int> class Butter, template <int> class Bessel, template <int> class Cheby1,
          template <int> class Cheby2>
Dsp::Filter* makeFamily(const DspFilterFactory::DspFilterParam& param, Dsp::Params& params, int rippleSlot)
{
    if (param.family == DspFilterFactory::butterworthName)
        return makeDesign<Butter>(params);
    if (param.family == DspFilterFactory::besselName)
        return makeDesign<Bessel>(params);
    if (param.family == DspFilterFactory::chebyshevIName) {
        params[rippleSlot] = param.passBandRipple;
        return makeDesign<Cheby1>(params);
    }
    if (param.family == DspFilterFactory::chebyshevIIName) {
        params[rippleSlot] = param.stopBandRipple;
        return makeDesign<Cheby2>(params);
    }
    return nullptr;
}

bool isBand(const QString& type)
{
    return type == DspFilterFactory::bandPassTypeName || type == DspFilterFactory::bandStopTypeName;
}

bool positiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

static_assert(Dsp::Cascade::maxSections == 10, "forwardBackward is instantiated for 1 ... 10 sections");

// The sections of a cascade run as a pipeline over a block of samples: at step t section s
// filters sample t - s, so the sections of one step do not wait for each other and are
// computed two at a time in one vector register, where sample after sample through every
// section in turn waits for each section's result before the next can start. Every section
// still sees its samples in order and computes them exactly as Dsp::DirectFormII does (no
// fused or reordered arithmetic), so the output is the same to the last bit; an odd count of
// sections gets a pass-through section (b0 = 1, nothing else) to make pairs. The state stays
// in the pipeline's own arrays between blocks.
template <int N>
class SectionPipeline
{
public:
    static constexpr int P = N + N % 2; // sections run, the pass-through included

    explicit SectionPipeline(const Dsp::Cascade& cascade) : mGain(cascade.gain())
    {
        for (int s = 0; s < P; ++s) {
            const Dsp::Biquad q = s < N ? cascade.section(s) : Dsp::Biquad();
            b0[s] = q.b0;
            b1[s] = q.b1;
            b2[s] = q.b2;
            a1[s] = q.a1;
            a2[s] = q.a2;
            w1[s] = 0.0;
            w2[s] = 0.0;
            y[s] = 0.0;
        }
    }

    // As Dsp::DirectFormII::setSteady through the cascade.
    void setSteady(double input)
    {
        double v = mGain * input;
        for (int s = 0; s < P; ++s) {
            const double denominator = 1.0 + a1[s] + a2[s];
            const double w = v / denominator;
            if (denominator == 0.0 || !std::isfinite(w)) {
                w1[s] = w2[s] = 0.0;
                v = 0.0;
                continue;
            }
            w1[s] = w2[s] = w;
            v = (b0[s] + b1[s] + b2[s]) * w;
        }
    }

    // Filters count samples in place, data[0], data[step], data[2 * step] ... in that order
    // (step -1 runs a block backwards), then settles the state as Dsp::DirectFormII does
    // between blocks.
    template <int Step, class Sample>
    void run(Sample* data, std::ptrdiff_t count)
    {
        if (count <= 0)
            return;
        // Filling and draining the pipeline: only the sections that have a sample at step t.
        // y[s] is what section s gave at the last step, section s + 1's input at this one.
        const auto partial = [&](std::ptrdiff_t t) {
            double in[P];
            in[0] = t < count ? mGain * static_cast<double>(data[t * Step]) : 0.0;
            for (int s = 1; s < P; ++s)
                in[s] = y[s - 1];
            const int from = int(std::max<std::ptrdiff_t>(0, t - count + 1));
            const int to = int(std::min<std::ptrdiff_t>(P - 1, t));
            for (int s = from; s <= to; ++s) {
                const double w = in[s] - a1[s] * w1[s] - a2[s] * w2[s];
                y[s] = b0[s] * w + b1[s] * w1[s] + b2[s] * w2[s];
                w2[s] = w1[s];
                w1[s] = w;
            }
            if (t >= P - 1)
                data[(t - (P - 1)) * Step] = static_cast<Sample>(y[P - 1]);
        };
        const std::ptrdiff_t filled = std::min<std::ptrdiff_t>(P - 1, count);
        std::ptrdiff_t t = 0;
        for (; t < filled; ++t)
            partial(t);
        if (t < count) {
            steady<Step>(data, t, count);
            t = count;
        }
        for (; t < count + P - 1; ++t)
            partial(t);
        for (int s = 0; s < P; ++s) {
            if (!std::isfinite(w1[s]) || !std::isfinite(w2[s])) {
                w1[s] = w2[s] = 0.0;
                continue;
            }
            if (std::fabs(w1[s]) < 1e-200)
                w1[s] = 0.0;
            if (std::fabs(w2[s]) < 1e-200)
                w2[s] = 0.0;
        }
    }

private:
    // The full steps from..to - 1: every section has a sample.
    template <int Step, class Sample>
    void steady(Sample* data, std::ptrdiff_t from, std::ptrdiff_t to)
    {
#if defined(__SSE2__)
        constexpr int M = P / 2;
        __m128d vb0[M], vb1[M], vb2[M], va1[M], va2[M], vw1[M], vw2[M], vy[M];
        for (int m = 0; m < M; ++m) {
            vb0[m] = _mm_load_pd(b0 + 2 * m);
            vb1[m] = _mm_load_pd(b1 + 2 * m);
            vb2[m] = _mm_load_pd(b2 + 2 * m);
            va1[m] = _mm_load_pd(a1 + 2 * m);
            va2[m] = _mm_load_pd(a2 + 2 * m);
            vw1[m] = _mm_load_pd(w1 + 2 * m);
            vw2[m] = _mm_load_pd(w2 + 2 * m);
            vy[m] = _mm_load_pd(y + 2 * m);
        }
        for (std::ptrdiff_t t = from; t < to; ++t) {
            __m128d in[M];
            // Section 2m takes section 2m - 1's last output, section 2m + 1 section 2m's.
            in[0] = _mm_shuffle_pd(_mm_set_sd(mGain * static_cast<double>(data[t * Step])), vy[0], 0);
            for (int m = 1; m < M; ++m)
                in[m] = _mm_shuffle_pd(vy[m - 1], vy[m], 1);
            for (int m = 0; m < M; ++m) {
                const __m128d w = _mm_sub_pd(_mm_sub_pd(in[m], _mm_mul_pd(va1[m], vw1[m])), _mm_mul_pd(va2[m], vw2[m]));
                vy[m] = _mm_add_pd(_mm_add_pd(_mm_mul_pd(vb0[m], w), _mm_mul_pd(vb1[m], vw1[m])), _mm_mul_pd(vb2[m], vw2[m]));
                vw2[m] = vw1[m];
                vw1[m] = w;
            }
            data[(t - (P - 1)) * Step] = static_cast<Sample>(_mm_cvtsd_f64(_mm_unpackhi_pd(vy[M - 1], vy[M - 1])));
        }
        for (int m = 0; m < M; ++m) {
            _mm_store_pd(w1 + 2 * m, vw1[m]);
            _mm_store_pd(w2 + 2 * m, vw2[m]);
            _mm_store_pd(y + 2 * m, vy[m]);
        }
#else
        for (std::ptrdiff_t t = from; t < to; ++t) {
            double in[P];
            in[0] = mGain * static_cast<double>(data[t * Step]);
            for (int s = 1; s < P; ++s)
                in[s] = y[s - 1];
            for (int s = 0; s < P; ++s) {
                const double w = in[s] - a1[s] * w1[s] - a2[s] * w2[s];
                y[s] = b0[s] * w + b1[s] * w1[s] + b2[s] * w2[s];
                w2[s] = w1[s];
                w1[s] = w;
            }
            data[(t - (P - 1)) * Step] = static_cast<Sample>(y[P - 1]);
        }
#endif
    }

    alignas(16) double b0[P];
    alignas(16) double b1[P];
    alignas(16) double b2[P];
    alignas(16) double a1[P];
    alignas(16) double a2[P];
    alignas(16) double w1[P];
    alignas(16) double w2[P];
    alignas(16) double y[P];
    double mGain;
};

// The two passes of filterInPlace over the front padding, the samples and the back padding:
// each block is read once per pass in place, the backward pass from the end (the samples are
// not reversed and back again), and the front padding's backward output, never used, is not
// computed.
template <int N>
void forwardBackward(const Dsp::Cascade& cascade, double* front, float* samples, int count, double* back, int pad)
{
    SectionPipeline<N> pipeline(cascade);
    pipeline.setSteady(pad > 0 ? front[0] : double(samples[0]));
    pipeline.template run<1>(front, pad);
    pipeline.template run<1>(samples, count);
    pipeline.template run<1>(back, pad);
    // Backward, from the steady state of the forward output's last value.
    pipeline.setSteady(pad > 0 ? back[pad - 1] : double(samples[count - 1]));
    // Without padding there may be no padding buffer at all: no pointer is formed before it.
    if (pad > 0)
        pipeline.template run<-1>(back + pad - 1, pad);
    pipeline.template run<-1>(samples + count - 1, count);
}
} // namespace

DspFilterFactory::DspFilterFactory(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<DspFilterParam>("DspFilterFactory::DspFilterParam");
}

DspFilterFactory::~DspFilterFactory() = default;

QStringList DspFilterFactory::familyNames()
{
    return {butterworthName, besselName, chebyshevIName, chebyshevIIName};
}

QStringList DspFilterFactory::typeNames()
{
    return {bandPassTypeName, bandStopTypeName, lowPassTypeName, highPassTypeName};
}

QString DspFilterFactory::refusalText(Refusal reason)
{
    switch (reason) {
    case Refusal::CutoffTooHigh:
        return QStringLiteral("Cutoff Frequency Too High");
    case Refusal::InvalidFilter:
        return QStringLiteral("Filter settings that cannot make a filter");
    case Refusal::BadTimeBase:
        return QStringLiteral("Fewer than three samples or time stamps that do not increase");
    case Refusal::NoValues:
        return QStringLiteral("No sample with a value");
    case Refusal::NotFinite:
        return QStringLiteral("Filtered values not finite (an infinite sample in the trace)");
    }
    return QString();
}

Dsp::Filter* DspFilterFactory::createFilter(const DspFilterParam& param)
{
    Dsp::Params params;
    params[0] = param.samplingRate;
    params[1] = param.order;
    if (param.type == lowPassTypeName)
        return createLowPass(param, params);
    if (param.type == bandStopTypeName)
        return createBandStop(param, params);
    if (param.type == bandPassTypeName)
        return createBandPass(param, params);
    if (param.type == highPassTypeName)
        return createHighPass(param, params);
    return nullptr;
}

Dsp::Filter* DspFilterFactory::createLowPass(const DspFilterParam& param, Dsp::Params& params)
{
    params[2] = param.highCutoff;
    return makeFamily<Dsp::Butterworth::Design::LowPass, Dsp::Bessel::Design::LowPass, Dsp::ChebyshevI::Design::LowPass,
                      Dsp::ChebyshevII::Design::LowPass>(param, params, 3);
}

Dsp::Filter* DspFilterFactory::createHighPass(const DspFilterParam& param, Dsp::Params& params)
{
    params[2] = param.lowCutoff;
    return makeFamily<Dsp::Butterworth::Design::HighPass, Dsp::Bessel::Design::HighPass,
                      Dsp::ChebyshevI::Design::HighPass, Dsp::ChebyshevII::Design::HighPass>(param, params, 3);
}

Dsp::Filter* DspFilterFactory::createBandPass(const DspFilterParam& param, Dsp::Params& params)
{
    params[2] = (param.lowCutoff + param.highCutoff) / 2.0;
    params[3] = param.highCutoff - param.lowCutoff;
    return makeFamily<Dsp::Butterworth::Design::BandPass, Dsp::Bessel::Design::BandPass,
                      Dsp::ChebyshevI::Design::BandPass, Dsp::ChebyshevII::Design::BandPass>(param, params, 4);
}

Dsp::Filter* DspFilterFactory::createBandStop(const DspFilterParam& param, Dsp::Params& params)
{
    params[2] = (param.lowCutoff + param.highCutoff) / 2.0;
    params[3] = param.highCutoff - param.lowCutoff;
    return makeFamily<Dsp::Butterworth::Design::BandStop, Dsp::Bessel::Design::BandStop,
                      Dsp::ChebyshevI::Design::BandStop, Dsp::ChebyshevII::Design::BandStop>(param, params, 4);
}

double DspFilterFactory::estimateSamplingRate(const QCPGraphDataContainer& points)
{
    QVector<double> times;
    times.reserve(kRateIntervals + 1);
    for (auto it = points.constBegin(); it != points.constEnd() && times.size() <= kRateIntervals; ++it)
        times.append(it->key);
    if (points.size() < 3)
        return 0.0;
    return estimateSamplingRate(times);
}

double DspFilterFactory::estimateSamplingRate(const QVector<double>& times)
{
    // Two points would make a rate out of one interval; equal or decreasing stamps an
    // infinite or negative one. Neither can design a filter.
    if (times.size() < 3)
        return 0.0;
    const int intervals = std::min(int(times.size()) - 1, kRateIntervals);
    double sum = 0.0;
    for (int i = 0; i < intervals; ++i) {
        const double dt = times.at(i + 1) - times.at(i);
        if (!positiveFinite(dt))
            return 0.0;
        sum += 1.0 / dt;
    }
    const double rate = sum / intervals;
    return positiveFinite(rate) ? rate : 0.0;
}

bool DspFilterFactory::checkParam(const DspFilterParam& param, Refusal* reason)
{
    auto refuse = [reason](Refusal r) {
        if (reason)
            *reason = r;
        return false;
    };
    if (!familyNames().contains(param.family) || !typeNames().contains(param.type))
        return refuse(Refusal::InvalidFilter);
    if (param.order < 1 || param.order > maxOrder || !positiveFinite(param.samplingRate))
        return refuse(Refusal::InvalidFilter);
    if (param.family == chebyshevIName && !positiveFinite(param.passBandRipple))
        return refuse(Refusal::InvalidFilter);
    if (param.family == chebyshevIIName && !positiveFinite(param.stopBandRipple))
        return refuse(Refusal::InvalidFilter);
    const double half = param.samplingRate / 2.0;
    const bool band = isBand(param.type);
    const bool usesLow = band || param.type == highPassTypeName;
    const bool usesHigh = band || param.type == lowPassTypeName;
    if ((usesLow && !positiveFinite(param.lowCutoff)) || (usesHigh && !positiveFinite(param.highCutoff)))
        return refuse(Refusal::InvalidFilter);
    if ((usesLow && param.lowCutoff >= half) || (usesHigh && param.highCutoff >= half))
        return refuse(Refusal::CutoffTooHigh);
    if (band && !(param.lowCutoff < param.highCutoff))
        return refuse(Refusal::InvalidFilter);
    return true;
}

bool DspFilterFactory::isCutoffValid(const DspFilterParam& param)
{
    Refusal reason = Refusal::InvalidFilter;
    if (checkParam(param, &reason))
        return true;
    // Only the frequencies are judged here; the rest of the description is checked apart.
    if (reason == Refusal::CutoffTooHigh)
        return false;
    if (!typeNames().contains(param.type) || !positiveFinite(param.samplingRate))
        return false;
    DspFilterParam frequenciesOnly = param;
    frequenciesOnly.family = butterworthName;
    frequenciesOnly.order = 1;
    return checkParam(frequenciesOnly, nullptr);
}

int DspFilterFactory::edgePadding(const Dsp::Cascade& cascade)
{
    // Three times the length of the filter's impulse-response numerator, a first-order
    // section counting one tap less: long enough for the start-up of the filter to die out
    // inside the padding.
    int firstOrderNumerators = 0;
    int firstOrderDenominators = 0;
    for (int s = 0; s < cascade.sectionCount(); ++s) {
        firstOrderNumerators += cascade.section(s).b2 == 0.0 ? 1 : 0;
        firstOrderDenominators += cascade.section(s).a2 == 0.0 ? 1 : 0;
    }
    return 3 * (2 * cascade.sectionCount() + 1 - std::min(firstOrderNumerators, firstOrderDenominators));
}

bool DspFilterFactory::filterInPlace(const DspFilterParam& param, float* samples, int count)
{
    if (!checkParam(param, nullptr))
        return false;
    const std::unique_ptr<Dsp::Filter> filter(createFilter(param));
    if (!filter || !filter->isValid())
        return false;
    if (count <= 0)
        return true;
    // Zero-phase filtering without edge transients: the trace is extended at both ends by
    // its odd mirror image through the end samples (it goes on as it went), and each pass
    // starts from the filter's steady state for the first value it sees. Started from rest,
    // a high-pass of a trace sitting at 1 V would begin with a 1 V step response. A trace
    // shorter than the padding is mirrored as far as it reaches.
    const int pad = std::min(edgePadding(filter->cascade()), count - 1);
    const double first = samples[0];
    const double last = samples[count - 1];
    std::vector<double> front(static_cast<std::size_t>(pad));
    std::vector<double> back(static_cast<std::size_t>(pad));
    for (int i = 0; i < pad; ++i) {
        front[static_cast<std::size_t>(i)] = 2.0 * first - samples[pad - i];
        back[static_cast<std::size_t>(i)] = 2.0 * last - samples[count - 2 - i];
    }
    const Dsp::Cascade& cascade = filter->cascade();
    switch (cascade.sectionCount()) {
#define ORVEX_FORWARD_BACKWARD(N)                                                                  \
    case N:                                                                                        \
        forwardBackward<N>(cascade, front.data(), samples, count, back.data(), pad);               \
        break;
        ORVEX_FORWARD_BACKWARD(1)
        ORVEX_FORWARD_BACKWARD(2)
        ORVEX_FORWARD_BACKWARD(3)
        ORVEX_FORWARD_BACKWARD(4)
        ORVEX_FORWARD_BACKWARD(5)
        ORVEX_FORWARD_BACKWARD(6)
        ORVEX_FORWARD_BACKWARD(7)
        ORVEX_FORWARD_BACKWARD(8)
        ORVEX_FORWARD_BACKWARD(9)
        ORVEX_FORWARD_BACKWARD(10)
#undef ORVEX_FORWARD_BACKWARD
    default:
        return false;
    }
    return true;
}

QVector<float> DspFilterFactory::filterValues(const DspFilterParam& param, QVector<float> values)
{
    if (!filterInPlace(param, values.data(), values.size()))
        return {};
    return values;
}

QVector<DataSeries> DspFilterFactory::process(DspFilterParam param, DataSeries::DataMapPtr data, QStringList headers,
                                              QList<RefusedTrace>* refused)
{
    QVector<DataSeries> results;
    if (!data)
        return results;
    for (const QString& header : qAsConst(headers)) {
        const DataSeries* source = data->value(header, nullptr);
        if (!source) {
            qCDebug(lcPlugins) << Q_FUNC_INFO << "- Header not found: " << header;
            continue;
        }
        const QSharedPointer<QCPGraphDataContainer> points = source->getData();
        param.samplingRate = estimateSamplingRate(*points);

        QVector<float> values(points->size());
        int kept = 0;
        for (auto it = points->constBegin(); it != points->constEnd(); ++it) {
            if (!std::isnan(it->value))
                values[kept++] = static_cast<float>(it->value);
        }
        values.resize(kept);

        Refusal reason = Refusal::InvalidFilter;
        bool ok = true;
        if (param.samplingRate <= 0.0) {
            reason = Refusal::BadTimeBase;
            ok = false;
        } else if (values.isEmpty()) {
            reason = Refusal::NoValues;
            ok = false;
        } else if (!checkParam(param, &reason)) {
            ok = false;
        } else if (!filterInPlace(param, values.data(), values.size())) {
            reason = Refusal::InvalidFilter;
            ok = false;
        } else if (!std::all_of(values.cbegin(), values.cend(), [](float v) { return std::isfinite(v); })) {
            reason = Refusal::NotFinite;
            ok = false;
        }
        if (!ok) {
            if (refused)
                refused->append({header, reason, param.samplingRate});
            results.append(DataSeries());
            continue;
        }

        // The filtered values go back to the times of the points they came from. The result
        // is built in its place in the list: an hour-long trace is not copied once more.
        results.append(DataSeries());
        DataSeries& result = results.last();
        GraphPointsBuilder filtered(values.size());
        const float* in = values.constData();
        for (auto it = points->constBegin(); it != points->constEnd() && in != values.constEnd(); ++it) {
            if (!std::isnan(it->value))
                filtered.append(it->key, *in++);
        }
        // Named after its input (the stored group and trace name too); the device it comes
        // from is kept.
        result.setHeader(header);
        result.setGroupName(source->getGroupName());
        result.setNames(header, header);
        // Without its NaN points the result no longer lies on its input's time base: it gets
        // a time axis of its own, so that a file holding it and other traces of that base
        // keeps every trace's times right.
        QString axis = source->getTimeAxisHeader();
        if (filtered.size() != points->size())
            axis = QStringLiteral("%1 %2 %3").arg(axis.isEmpty() ? QStringLiteral("Time(s)") : axis, header, param.type);
        result.setTimeAxisHeader(axis);
        result.setData(filtered.take());
    }
    return results;
}
