#pragma once

#include <QString>
#include <QVector>

#include <opencv2/core.hpp>

#include "pluginframework/SpikeRecords.h"

// Finds spikes in one trace and sorts them into clusters.
//
// Detection: a sample whose distance from the trace's mean exceeds discriminationFactor
// population standard deviations may start a spike. Its window (windowBefore ms before the
// sample, windowAfter ms after) is measured (extremes, amplitude, the above-threshold span,
// the time between the extremes), then re-centred so that its largest value sits in the
// middle column, and stored with the values minus the trace's mean. The next spike may
// start only after the window plus minInterval ms.
//
// Clustering: a feature row per spike (the window's values, then duration, amplitude and
// peak-to-peak interval), each column divided by its own spread across the spikes, reduced
// by PCA and fitted with a Gaussian mixture of clusterCount components with diagonal
// covariances by EM. EM starts from a k-means++ initialisation drawn from a fixed seed, so
// the same trace always gives the same clusters.
//
// Past the end of the trace a window holds zeros at times continuing the last sampling
// interval; the trace is never read past its end.
class SpikeFinder
{
public:
    // The window lengths in whole samples (truncated) for a sampling interval dt in s.
    struct WindowSamples
    {
        int before = 0;
        int after = 0;
        int dead = 0;
        int length() const { return before + after; }
    };

    static constexpr int maxComponents = 10;
    // The seed of the random numbers EM's initialisation draws.
    static constexpr quint64 emSeed = 0x5EEDu;

    SpikeFinder() = default;
    explicit SpikeFinder(const SpikeFinderSettings& settings) : mSettings(settings) {}

    const SpikeFinderSettings& settings() const { return mSettings; }
    void setSettings(const SpikeFinderSettings& settings) { mSettings = settings; }

    WindowSamples windowSamples(double dt) const;

    // Why spikes cannot be looked for in a trace of these times (1 × N doubles, s) with the
    // settings; empty when they can.
    QString refusalReason(const cv::Mat& times) const;

    // The spikes of the trace (times 1 × N doubles in s, values 1 × N of any depth), not
    // yet clustered, in a model carrying the settings.
    SpikeResultsModel detectSpikes(const cv::Mat& times, const cv::Mat& values) const;
    // The spikes of the centred values (1 × N doubles) whose mask (1 × N, 8-bit, non-zero
    // where a spike may start) is set.
    QVector<Spike> extractSpikes(const cv::Mat& times, const cv::Mat& centred, const cv::Mat& mask, double dt) const;
    // The spikes with their cluster numbers, PCA coordinates and colours. Throws cv::Exception
    // when EM cannot be fitted.
    SpikeResultsModel clusterSpikes(SpikeResultsModel results, int components) const;

    // Every column divided by its population standard deviation (no centring); a column of
    // no spread is left as it is.
    static cv::Mat scaleColumnsByStd(const cv::Mat& data);
    // group = labels[i], pcaCoordinate = the first two projection columns (0 for a missing
    // one), color = the palette colour of the group.
    static void assignClusters(QVector<Spike>& spikes, const cv::Mat& projection, const cv::Mat& labels);
    // The waveform's values, then duration, amplitude and peak-to-peak interval (1 × (L + 3)).
    static cv::Mat featureVector(const Spike& spike);

private:
    SpikeFinderSettings mSettings;
};
