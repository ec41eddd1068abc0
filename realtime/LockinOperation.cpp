#include "realtime/LockinOperation.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double twoPi = 6.283185307179586476925286766559;

// Both low-pass kernels act on one window at a time, whose ends are mirrored about their end
// samples (as OpenCV's BORDER_REFLECT_101 does) so that the kernels never reach past real
// samples.
constexpr int border = LockinOperation::kernelLength - 1;

} // namespace

LockinOperation::LockinOperation(const LockinParameters &parameters, QObject *parent)
    : RealTimeOperation(parent)
    , mParameters(parameters)
{
    const double rate = mParameters.samplingRate;
    mPhaseStep = rate > 0 ? std::floor(twoPi * mParameters.referenceFrequency / rate * 100.0) / 100.0 : 0.0;
    mCheckKernel = makeLowPassKernel(mParameters.referenceFrequency / 2.0, rate);
    mOutputKernel = makeLowPassKernel(mParameters.cutoffFrequency, rate);
}

std::vector<double> LockinOperation::makeLowPassKernel(double cutoff, double samplingRate, int length)
{
    std::vector<double> kernel(static_cast<std::size_t>(std::max(length, 1)), 0.0);
    const int n = static_cast<int>(kernel.size());
    const int centre = (n - 1) / 2;
    const double wc = samplingRate > 0 ? twoPi * cutoff / samplingRate : 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double window = 0.53836 - 0.46164 * std::cos(twoPi * i / n);
        const int d = i - centre;
        const double ideal = d == 0 ? wc / M_PI : std::sin(d * wc) / (d * M_PI);
        kernel[static_cast<std::size_t>(i)] = ideal * window;
        sum += ideal * window;
    }
    if (sum != 0.0)
        for (double &k : kernel)
            k /= sum;
    return kernel;
}

void LockinOperation::reset()
{
    mBuffer.clear();
    mTimeOffset = 0.0;
    mMeanPhase = -1.0;
}

LockinOperation::Window LockinOperation::demodulate() const
{
    Window w;
    const int n = mBuffer.size();
    if (n == 0)
        return w;
    const double first = mBuffer.first().x();
    const double last = mBuffer.last().x();
    w.samplePeriod = n > 1 ? (last - first) / (n - 1) : 0.0;

    // The window demodulated at the carrier as one complex series, y·cos + i·y·sin: a real kernel
    // filters both parts at once, so each kernel costs one product of spectra.
    const int length = cv::getOptimalDFTSize(n + 2 * border);
    cv::Mat padded(1, length, CV_64FC2, cv::Scalar::all(0));
    auto *z = padded.ptr<cv::Vec2d>(0);
    double t = first;
    const double w0 = twoPi * mParameters.referenceFrequency;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            t += w.samplePeriod;
        const double y = mBuffer.at(i).y();
        z[border + i] = cv::Vec2d(y * std::cos(w0 * t), y * std::sin(w0 * t));
    }
    // The mirrored ends, taken from the window's own samples.
    for (int m = 0; m < border; ++m) {
        z[m] = z[border + cv::borderInterpolate(m - border, n, cv::BORDER_REFLECT_101)];
        z[border + n + m] = z[border + cv::borderInterpolate(n + m, n, cv::BORDER_REFLECT_101)];
    }

    cv::Mat spectrum;
    cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);
    const KernelSpectra &kernels = kernelSpectra(length);
    // Correlation with a kernel k: out[m] = sum_j k[j]·padded[m + j]. The centred output kernel
    // puts sample x at m = x + border - kernelLength / 2; the causal check kernel, which ends on
    // the sample, at m = x.
    const auto filtered = [&](const cv::Mat &kernel, int offset, cv::Mat &inPhase, cv::Mat &quadrature) {
        cv::Mat product;
        cv::Mat out;
        cv::mulSpectrums(spectrum, kernel, product, 0, true);
        cv::dft(product, out, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
        cv::Mat parts[2];
        cv::split(out.colRange(offset, offset + n), parts);
        inPhase = parts[0];
        quadrature = parts[1];
    };
    cv::Mat in, q;
    filtered(kernels.output, border - kernelLength / 2, in, q);
    cv::Mat r;
    cv::magnitude(in, q, r);

    cv::Mat i2, q2;
    filtered(kernels.check, 0, i2, q2);
    cv::Mat r2, phi;
    cv::magnitude(i2, q2, r2);
    cv::phase(i2, q2, phi);

    const double *rp = r.ptr<double>(0);
    const double *r2p = r2.ptr<double>(0);
    const double *php = phi.ptr<double>(0);
    const int start = kernelLength;
    if (n > start) {
        w.magnitude.reserve(static_cast<std::size_t>(n - start));
        w.checkAmplitude.reserve(static_cast<std::size_t>(n - start));
        w.phase.reserve(static_cast<std::size_t>(n - start));
    }
    bool checking = true;
    for (int i = start; i < n; ++i) {
        w.magnitude.push_back(2.0 * rp[i]);
        if (!checking)
            continue;
        const double amplitude = 2.0 * r2p[i];
        if (amplitude < 0.1) {
            // Too little carrier to judge its phase by: no check in this window.
            checking = false;
            w.checkAmplitude.clear();
            w.phase.clear();
            continue;
        }
        w.checkAmplitude.push_back(amplitude);
        w.phase.push_back(php[i]);
    }
    return w;
}

const LockinOperation::KernelSpectra &LockinOperation::kernelSpectra(int length) const
{
    auto found = mKernelSpectra.find(length);
    if (found != mKernelSpectra.end())
        return found->second;
    // Lengths follow the window sizes, which settle; a stream of ever new sizes must not pile up.
    if (mKernelSpectra.size() >= 8)
        mKernelSpectra.clear();
    const auto transform = [length](const std::vector<double> &kernel) {
        cv::Mat padded(1, length, CV_64FC2, cv::Scalar::all(0));
        auto *k = padded.ptr<cv::Vec2d>(0);
        for (std::size_t j = 0; j < kernel.size() && int(j) < length; ++j)
            k[j] = cv::Vec2d(kernel[j], 0.0);
        cv::Mat spectrum;
        cv::dft(padded, spectrum, cv::DFT_COMPLEX_OUTPUT);
        return spectrum;
    };
    KernelSpectra spectra{transform(mOutputKernel), transform(mCheckKernel)};
    return mKernelSpectra.emplace(length, spectra).first->second;
}

int LockinOperation::findPhaseJump(const std::vector<double> &phase)
{
    const int m = static_cast<int>(phase.size());
    if (m == 0)
        return -1;
    double sum = 0.0;
    for (int k = 0; k < m; ++k) {
        sum += phase[static_cast<std::size_t>(k)];
        if (mMeanPhase == -1.0)
            continue;
        const double d = std::abs(mMeanPhase - phase[static_cast<std::size_t>(k)]);
        if (d > mPhaseStep) {
            if (d > 1.03 * mPhaseStep) {
                // More than one sample's worth: the signal changed, start the mean afresh.
                mMeanPhase = -1.0;
                return -1;
            }
            const int j = locatePhaseJump(k, phase);
            return j == -1 ? -1 : j + kernelLength - halfLength;
        }
    }
    mMeanPhase = sum / m;
    return -1;
}

int LockinOperation::locatePhaseJump(int k, const std::vector<double> &p) const
{
    const int start = std::max(k - 10, 1);
    int largest = -1;
    double largestStep = 0.0;
    for (int i = start + 2; i <= k - 1; ++i) {
        const double step = std::abs(p[static_cast<std::size_t>(i)] - p[static_cast<std::size_t>(i - 1)]);
        if (step > largestStep) {
            largestStep = step;
            largest = i;
        }
    }
    const int start2 = std::max(largest - 8, 1);
    int result = -1;
    double best = 1.0;
    double prev = 0.0;
    for (int i = start2; i <= largest - 1; ++i) {
        const double c = std::abs(p[static_cast<std::size_t>(i)] - p[static_cast<std::size_t>(i - 1)]);
        const double e = std::abs(prev - c);
        if (i != start2 && e < best) {
            result = i;
            best = e;
        }
        prev = c;
    }
    return result;
}

void LockinOperation::insertMissingSample(int index, double samplePeriod)
{
    if (index < 0 || index + 1 >= mBuffer.size())
        return;
    const QPointF before = mBuffer.at(index);
    const QPointF after = mBuffer.at(index + 1);
    mBuffer.insert(index + 1, QPointF(after.x(), (before.y() + after.y()) / 2.0));
    mTimeOffset += samplePeriod;
    for (int i = index + 2; i < mBuffer.size(); ++i)
        mBuffer[i].rx() += samplePeriod;
}

int LockinOperation::releaseWindow(bool whole)
{
    Window w = demodulate();
    const int jump = findPhaseJump(w.phase);
    if (jump != -1 && jump + 1 < mBuffer.size()) {
        insertMissingSample(jump, w.samplePeriod);
        w = demodulate();
        mMeanPhase = -1.0;
    }
    const int n = mBuffer.size();
    // A running window keeps its last 2N points for the next one; at the end of the stream
    // there is no next window, so every point that has an output goes out (nothing of the
    // recording's last window is lost).
    int count = n - 2 * kernelLength;
    if (whole)
        count = std::max(n - kernelLength, 0);
    count = std::max(0, std::min(count, static_cast<int>(w.magnitude.size())));

    QVector<QPointF> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(QPointF(mBuffer.at(kernelLength + i).x(), w.magnitude[static_cast<std::size_t>(i)]));
    emit sendProcessedData(out);
    return count;
}

void LockinOperation::processData(QVector<QPointF> points)
{
    if (mTimeOffset != 0.0)
        for (QPointF &p : points)
            p.rx() += mTimeOffset;
    mBuffer += points;
    if (mBuffer.size() < 4 * kernelLength)
        return;
    const int released = releaseWindow(false);
    mBuffer.remove(0, released);
}

void LockinOperation::flush()
{
    if (!mBuffer.isEmpty()) {
        releaseWindow(true);
        mMeanPhase = -1.0;
    }
    mBuffer.clear();
    mTimeOffset = 0.0;
}
