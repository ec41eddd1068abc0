#pragma once

#include "realtime/RealTimeOperation.h"
#include "realtime/DspFilterParams.h"

#include <memory>

namespace Dsp {
class Filter;
}

// The display filter of a trace: an IIR filter of the channel's choice run over the points,
// block by block, as one continuous signal. For display only; recorded data are never
// filtered. The sampling rate is estimated from the first block after a reset and the design
// is made then, once per acquisition.
//
// A design the filter layer refuses (a cut-off at or above half the estimated rate, a rate
// that cannot be estimated) shows nothing: raw points would be taken for filtered ones.
class DspFilter : public RealTimeOperation
{
public:
    static constexpr int minimumBlock = 10;

    explicit DspFilter(const DspFilterParams &params, QObject *parent = nullptr);
    ~DspFilter() override;

    void reset() override;
    void processData(QVector<QPointF> points) override;
    void flush() override;

    // A new filter for the parameters, owned by the caller; null when the family or the type
    // is not one the form offers. A filter whose parameters the layer refuses is returned
    // all the same, invalid (see Dsp::Filter::isValid).
    static Dsp::Filter *createDesign(DspFilterParams params);
    // Mean rate over the first ten intervals of the block; intervals that do not advance in
    // time are left out, and 0 comes back when none does.
    static double estimateSamplingRate(const QVector<QPointF> &points);

    const DspFilterParams &params() const { return mParams; }
    const Dsp::Filter *design() const { return mDesign.get(); }

private:
    QVector<QPointF> filterBlock(const QVector<QPointF> &points);

    QVector<QPointF> mBuffer;
    std::unique_ptr<Dsp::Filter> mDesign;
    bool mNeedsDesign = true;
    bool mRefusalLogged = false;
    DspFilterParams mParams;
};
