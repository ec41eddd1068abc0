/*
 * Finds spikes in a trace and sorts them into clusters. Samples far enough from the mean are
 * marked, a window is cut around marked samples, and its extremes, durations and waveform become a
 * spike. Clustering turns each spike into a row of numbers, scales the columns, projects the rows
 * by PCA and fits a Gaussian mixture. Both stages read the same settings, and refusalReason must
 * pass before window lengths become int sample counts.
 */
#include "plugins/Wavenor/dsp/SpikeFinder.h"

#include "pluginframework/QColorFlat.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>

namespace {
// The whole samples (truncated toward zero) of a window of ms milliseconds at dt seconds.
double samplesOf(double ms, double dt)
{
    // Stays a double so that refusalReason can reject infinite or huge counts before a cast to
    // int. For 1.5 ms at 0.001 s the result is 1.
    return std::trunc(ms / 1000.0 / dt);
}

// Sets OpenCV's random numbers of this thread for the life of the object.
class SeededRandomNumbers
{
public:
    // The k-means start of EM draws from this per-thread generator, so a fixed seed lets the same
    // spikes give the same clusters. The destructor puts the old state back, also when training
    // throws.
    explicit SeededRandomNumbers(quint64 seed) : mSaved(cv::theRNG().state) { cv::theRNG().state = seed; }
    ~SeededRandomNumbers() { cv::theRNG().state = mSaved; }

private:
    quint64 mSaved;
};
} // namespace

SpikeFinder::WindowSamples SpikeFinder::windowSamples(double dt) const
{
    WindowSamples w;
    w.before = int(samplesOf(mSettings.windowBefore, dt));
    w.after = int(samplesOf(mSettings.windowAfter, dt));
    w.dead = int(samplesOf(mSettings.minInterval, dt));
    return w;
}

QString SpikeFinder::refusalReason(const cv::Mat& times) const
{
    if (mSettings.clusterCount < 1)
        return QStringLiteral("The number of Clusters must be at least 1");
    if (times.empty() || times.rows != 1 || times.type() != CV_64F || times.cols < 2)
        return QStringLiteral("The trace needs at least two samples");
    const double dt = times.at<double>(0, 1) - times.at<double>(0, 0);
    // The negated test also catches NaN. Only the first interval is checked, and it stands for the
    // spacing of the whole trace.
    if (!(dt > 0.0) || !std::isfinite(dt))
        return QStringLiteral("The first two samples of the trace are not at increasing times");
    const double n = times.cols;
    const double before = samplesOf(mSettings.windowBefore, dt);
    const double after = samplesOf(mSettings.windowAfter, dt);
    const double dead = samplesOf(mSettings.minInterval, dt);
    for (double count : {before, after, dead}) {
        if (!std::isfinite(count) || count < 0.0 || count > n)
            return QStringLiteral("The spike windows and the dead time must be between 0 and the trace's length");
    }
    // Each window is truncated by itself: 0.6 ms before and 0.6 ms after at 0.001 s give 0 + 0
    // samples and are refused.
    if (before + after < 1.0)
        return QStringLiteral("The spike window must hold at least one sample");
    return QString();
}

SpikeResultsModel SpikeFinder::detectSpikes(const cv::Mat& times, const cv::Mat& values) const
{
    SpikeResultsModel results;
    results.settings = mSettings;
    results.header.clear();
    results.note.clear();
    if (!refusalReason(times).isEmpty() || values.total() != times.total())
        return results;
    cv::Mat x;
    values.reshape(1, 1).convertTo(x, CV_64F);
    cv::Scalar mean, sd;
    cv::meanStdDev(x, mean, sd);
    const cv::Mat centred = x - mean[0];
    // With a factor of 3 and a standard deviation of 2, samples more than 6 above or below the
    // mean are marked. The centred values are passed on, so the spikes' coordinates and waveforms
    // are relative to the mean.
    cv::Mat mask = cv::abs(centred) > mSettings.discriminationFactor * sd[0];
    cv::normalize(mask, mask, 0, 1, cv::NORM_MINMAX);
    const double dt = times.at<double>(0, 1) - times.at<double>(0, 0);
    results.spikes = extractSpikes(times, centred, mask, dt);
    return results;
}

QVector<Spike> SpikeFinder::extractSpikes(const cv::Mat& times, const cv::Mat& centred, const cv::Mat& mask,
                                          double dt) const
{
    QVector<Spike> spikes;
    const cv::Mat t64 = times.isContinuous() ? times : times.clone();
    const cv::Mat c64 = centred.isContinuous() ? centred : centred.clone();
    cv::Mat m8;
    mask.convertTo(m8, CV_8U);
    const qint64 n = qint64(std::min({t64.total(), c64.total(), m8.total()}));
    if (n < 1)
        return spikes;
    const double* t = t64.ptr<double>(0);
    const double* c = c64.ptr<double>(0);
    const uchar* m = m8.ptr<uchar>(0);
    const WindowSamples w = windowSamples(dt);
    const qint64 length = w.length();
    if (length < 1)
        return spikes;
    // Past the end a window holds zeros, at times that continue the last interval.
    const auto timeAt = [t, n, dt](qint64 k) { return k < n ? t[k] : t[n - 1] + double(k - (n - 1)) * dt; };
    const auto valueAt = [c, n](qint64 k) { return k < n ? c[k] : 0.0; };

    qint64 next = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (m[i] == 0 || i < next)
            continue;
        // Near the start of the trace the window slides right instead of shrinking: with 10
        // samples before and a crossing at 3 it begins at 0.
        const qint64 start = std::max<qint64>(i - w.before, 0);
        qint64 kmin = 0;
        qint64 kmax = 0;
        double smallest = valueAt(start);
        double largest = smallest;
        // Strict comparisons keep the earliest of equal extremes. Zeros past the end take part
        // too, and stand for the mean level because the values are centred.
        for (qint64 k = 1; k < length; ++k) {
            const double v = valueAt(start + k);
            if (v < smallest) {
                smallest = v;
                kmin = k;
            }
            if (v > largest) {
                largest = v;
                kmax = k;
            }
        }
        // The above-threshold span, from the mask of the window (inside the trace).
        const qint64 span = std::min(start + length, n - 1) - start;
        qint64 first = -1;
        qint64 last = -1;
        for (qint64 k = 0; k < span; ++k) {
            if (m[start + k] != 0) {
                if (first < 0)
                    first = k;
                last = k;
            }
        }
        if (first < 0)
            continue;

        Spike spike;
        spike.minCoordinate = QPointF(timeAt(start + kmin), smallest);
        spike.maxCoordinate = QPointF(timeAt(start + kmax), largest);
        spike.amplitude = largest - smallest;
        spike.peakToPeakInterval = std::abs(timeAt(start + kmax) - timeAt(start + kmin));
        // Gaps count: marked offsets 4, 5 and 9 give the time from 4 to 9, and a single marked
        // sample gives 0.
        spike.duration = std::abs(t[start + last] - t[start + first]);
        // Re-centred on the maximum.
        const qint64 start2 = std::max<qint64>(0, start + kmax - length / 2);
        // Matrix copies share their data, so each spike needs a buffer of its own.
        spike.waveform = cv::Mat(2, int(length), CV_64F);
        auto* times2 = spike.waveform.ptr<double>(0);
        auto* values2 = spike.waveform.ptr<double>(1);
        for (qint64 k = 0; k < length; ++k) {
            times2[k] = timeAt(start2 + k);
            values2[k] = valueAt(start2 + k);
        }
        // The resume point shifts with the re-centring. With i 100, start 90, kmax 12, length 30,
        // after 20 and dead 5, start2 is 90 + 12 - 15 = 87 and next is 100 - 3 + 20 + 5 = 122.
        next = start2 - start + i + w.after + w.dead;
        spikes.append(spike);
    }
    return spikes;
}

cv::Mat SpikeFinder::featureVector(const Spike& spike)
{
    // Only the values row is used, so the moment a spike occurs does not affect its cluster. A
    // waveform of 30 samples gives 33 columns.
    const int length = spike.waveform.rows >= 2 ? spike.waveform.cols : 0;
    cv::Mat row(1, length + 3, CV_64F);
    auto* out = row.ptr<double>(0);
    for (int k = 0; k < length; ++k)
        out[k] = spike.waveform.at<double>(1, k);
    out[length] = spike.duration;
    out[length + 1] = spike.amplitude;
    out[length + 2] = spike.peakToPeakInterval;
    return row;
}

// Without this, PCA would follow the columns with the largest numbers, whatever their unit. The
// mean stays in, since PCA subtracts it.
cv::Mat SpikeFinder::scaleColumnsByStd(const cv::Mat& data)
{
    cv::Mat scaled;
    data.convertTo(scaled, CV_64F);
    for (int j = 0; j < scaled.cols; ++j) {
        cv::Scalar mean, sd;
        cv::meanStdDev(scaled.col(j), mean, sd);
        // A column of no spread carries no information to weigh; dividing by 0 would only
        // turn it into NaN, which no later step can use.
        if (sd[0] > 0.0 && std::isfinite(sd[0]))
            scaled.col(j) /= sd[0];
    }
    return scaled;
}

// Row i of both matrices belongs to spike i, so the spikes must keep the order in which the rows
// were built. A spike without a label gets group -1, and a missing component leaves its coordinate
// at 0.
void SpikeFinder::assignClusters(QVector<Spike>& spikes, const cv::Mat& projection, const cv::Mat& labels)
{
    for (int i = 0; i < spikes.size(); ++i) {
        Spike& spike = spikes[i];
        spike.group = i < int(labels.total()) ? labels.at<int>(i) : -1;
        const double x = projection.cols > 0 ? projection.at<double>(i, 0) : 0.0;
        const double y = projection.cols > 1 ? projection.at<double>(i, 1) : 0.0;
        spike.pcaCoordinate = QPointF(x, y);
        spike.color = QColor(QColorFlat::colorFromIndex(spike.group));
    }
}

SpikeResultsModel SpikeFinder::clusterSpikes(SpikeResultsModel results, int components) const
{
    if (results.spikes.isEmpty())
        return results;
    const int count = results.spikes.size();
    const int width = featureVector(results.spikes.first()).cols;
    cv::Mat data(count, width, CV_64F);
    for (int i = 0; i < count; ++i) {
        const cv::Mat row = featureVector(results.spikes.at(i));
        if (row.cols != width)
            CV_Error(cv::Error::StsUnmatchedSizes, "spike waveforms of different lengths");
        row.copyTo(data.row(i));
    }
    data = scaleColumnsByStd(data);
    // PCA takes a count of 0 as a request for all components, hence the floor of 1.
    const cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_ROW, std::max(1, components));
    // PCA keeps fewer components than asked for when there are fewer spikes or features.
    cv::Mat projection;
    if (pca.eigenvectors.rows > 0)
        projection = pca.project(data);
    else
        projection = cv::Mat::zeros(count, 1, CV_64F);
    projection.convertTo(projection, CV_64F);

    cv::Ptr<cv::ml::EM> em = cv::ml::EM::create();
    em->setClustersNumber(mSettings.clusterCount);
    em->setCovarianceMatrixType(cv::ml::EM::COV_MAT_DIAGONAL);
    em->setTermCriteria(cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 15000, 1e-6));
    cv::Mat labels;
    {
        const SeededRandomNumbers seeded(emSeed);
        em->trainEM(projection, cv::noArray(), labels, cv::noArray());
    }
    assignClusters(results.spikes, projection, labels);
    return results;
}
