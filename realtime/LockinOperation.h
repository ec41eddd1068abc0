#pragma once

#include "realtime/RealTimeOperation.h"

#include <QMetaType>

#include <map>
#include <vector>

#include <opencv2/core.hpp>

// What a software lock-in needs to know: the low-pass cut-off of its output, the acquisition
// rate and the carrier's frequency.
struct LockinParameters
{
    double cutoffFrequency = 12.0;       // Hz
    quint16 samplingRate = 12166;        // Hz
    double referenceFrequency = 208.616; // Hz
};

// Software lock-in: recovers, block by block, the amplitude of an analog input at the carrier
// frequency. The input is multiplied by a sine and a cosine at the carrier, both products are
// low-passed with a windowed-sinc kernel of 1001 taps (centred) and the magnitude of the pair,
// doubled, is the output. The output lags the input by 1001 samples and is released in chunks
// of at least 2002 points, from windows of at least 4004 points.
//
// A second, causal branch low-passed at half the carrier watches the demodulated phase: a
// deviation from the previous window's mean phase of one phase step (the carrier's phase
// advance per sample) is one input sample missing from the stream. The sample is put back by
// interpolation, later times move by one sample period and the window is demodulated again.
class LockinOperation : public RealTimeOperation
{
    Q_OBJECT

public:
    static constexpr int kernelLength = 1001;
    static constexpr int halfLength = kernelLength / 2 - 1;

    explicit LockinOperation(const LockinParameters &parameters, QObject *parent = nullptr);

    void reset() override;
    void processData(QVector<QPointF> points) override;
    void flush() override;

    const LockinParameters &parameters() const { return mParameters; }
    double phaseStep() const { return mPhaseStep; }
    double timeOffset() const { return mTimeOffset; }
    double meanPhase() const { return mMeanPhase; }
    int bufferedPoints() const { return mBuffer.size(); }
    const std::vector<double> &outputKernel() const { return mOutputKernel; }
    const std::vector<double> &checkKernel() const { return mCheckKernel; }

    // Hamming-windowed sinc of N taps at cut-off f for rate fs, its taps summing to 1.
    static std::vector<double> makeLowPassKernel(double cutoff, double samplingRate, int length = kernelLength);

    // The jump search on a window's phase series: the buffer index after which one sample is
    // missing, or -1. Updates the mean phase as a window without a jump does. Public so that
    // its decisions can be checked on a phase series made by hand.
    int findPhaseJump(const std::vector<double> &phase);
    int locatePhaseJump(int k, const std::vector<double> &phase) const;
    void setMeanPhase(double phase) { mMeanPhase = phase; }

private:
    struct Window
    {
        std::vector<double> magnitude;
        std::vector<double> checkAmplitude;
        std::vector<double> phase;
        double samplePeriod = 0.0;
    };

    Window demodulate() const;
    void insertMissingSample(int index, double samplePeriod);
    // Demodulates the buffer, repairs one missing sample when the phase shows one, and emits
    // the first count outputs of the window (count < 0: n - 2N of the window that was used).
    int releaseWindow(bool whole);

    // The spectra of both kernels for a transform length, conjugated: filtering a window is a
    // product with each. Windows of one length recur, so each length is transformed once.
    struct KernelSpectra
    {
        cv::Mat output;
        cv::Mat check;
    };
    const KernelSpectra& kernelSpectra(int length) const;

    LockinParameters mParameters;
    QVector<QPointF> mBuffer;
    std::vector<double> mOutputKernel;
    std::vector<double> mCheckKernel;
    double mTimeOffset = 0.0;
    double mMeanPhase = -1.0;
    double mPhaseStep = 0.0;
    mutable std::map<int, KernelSpectra> mKernelSpectra;
};

Q_DECLARE_METATYPE(LockinParameters)
