#include "pulsegen/ZEKADecoder.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcZekaDecoder, "orvex.pulsegen.decoder")

void registerZEKADecoderMetaTypes()
{
    qRegisterMetaType<QCPGraphDataContainer>("QCPGraphDataContainer");
    qRegisterMetaType<GraphDataContainerVector>("GraphDataContainerVector");
}

ZEKADecoder::ZEKADecoder(int count, QObject* parent) : QObject(parent), channelCount(qMax(0, count))
{
    registerZEKADecoderMetaTypes();
    clearBuffers();
}

bool ZEKADecoder::setSamplingFrequency(int hertz)
{
    if (hertz <= 0) {
        qCWarning(lcZekaDecoder) << "Sampling frequency" << hertz << "refused; keeping" << samplingFrequency;
        return false;
    }
    samplingFrequency = hertz;
    return true;
}

void ZEKADecoder::setStopped(bool stopped)
{
    if (isStopped && !stopped) {
        hasReference = false;
        refusedRun = 0;
    }
    isStopped = stopped;
}

bool ZEKADecoder::follows(quint64 counter, double sinceLastSeconds) const
{
    const quint64 step = (counter - lastCounter) & counterMask;
    // A step in the upper half of the counter's range is one backwards.
    if (step > counterMask / 2)
        return false;
    const double most = (std::max(0.0, sinceLastSeconds) + aheadSlackSeconds) * samplingFrequency + batchSamples;
    return double(step) <= most;
}

void ZEKADecoder::stop()
{
    isStopped = true;
    clearBuffers();
}

void ZEKADecoder::flush()
{
    bool any = false;
    for (const auto& container : channelData)
        any = any || !container.isEmpty();
    if (any)
        emit newSamplingValuesAvailable(channelData);
    clearBuffers();
    sampleCount = 0;
}

void ZEKADecoder::clearBuffers()
{
    // Each batch starts in containers of its own. The batch just handed over still shares its
    // memory with the receivers' copies (the saver's thread among them): emptying it in place
    // would copy the batch first while it is shared, or write into memory another thread has
    // just read once it is not. Replacing it only lets go of this side's reference.
    GraphDataContainerVector fresh(channelCount);
    for (auto& container : fresh)
        container.setAutoSqueeze(true);
    channelData = fresh;
}

void ZEKADecoder::decode(const QVector<quint8>& samples, quint8 n, quint8 unused)
{
    Q_UNUSED(unused)
    if (isStopped)
        return;

    int count = n;
    const int whole = samples.size() / bytesPerSample;
    if (whole < count) {
        qCWarning(lcZekaDecoder) << "Input block announces" << count << "samples but holds" << whole;
        count = whole;
    }
    if (count == 0)
        return;

    // Each sample's time on the run's base, or dropped when its counter does not follow.
    const double rate = samplingFrequency;
    const double sinceLastSeconds = sinceLast.isValid() ? sinceLast.nsecsElapsed() / 1e9 : 0.0;
    QVector<double> keys;
    QVector<int> taken;
    keys.reserve(count);
    taken.reserve(count);
    qint64 refused = 0;
    const quint8* sample = samples.constData();
    for (int i = 0; i < count; ++i, sample += bytesPerSample) {
        quint64 counter = 0;
        for (int b = 4; b >= 0; --b)
            counter = (counter << 8) | sample[b];
        if (!hasReference) {
            hasReference = true;
            originCounter = counter;
            originKey = 0.0;
        } else if (!follows(counter, sinceLastSeconds)) {
            refusedRun = refusedRun > 0 && ((counter - lastRefused) & counterMask) == 1 ? refusedRun + 1 : 1;
            lastRefused = counter;
            if (refusedRun < resyncSamples) {
                ++refused;
                continue;
            }
            // The stream goes on from these samples, one sample period after the last taken.
            originCounter = counter;
            originKey = lastKey + 1.0 / rate;
        }
        refusedRun = 0;
        lastCounter = counter;
        lastKey = originKey + double((counter - originCounter) & counterMask) / rate;
        keys.append(lastKey);
        taken.append(i);
    }
    if (!taken.isEmpty())
        sinceLast.start();
    if (refused > 0) {
        dropped += refused;
        qCWarning(lcZekaDecoder) << refused << "input samples dropped: their counter does not follow the stream";
        emit samplesDropped(dropped);
    }
    if (taken.isEmpty())
        return;

    // The 4-channel box carries its inputs in the high nibble.
    const int bitOffset = channelCount == 4 ? 4 : 0;
    QVector<QCPGraphData> points(taken.size());
    for (int j = 0; j < channelCount; ++j) {
        bool sorted = true;
        for (int k = 0; k < taken.size(); ++k) {
            const quint8 bits = samples.at(taken.at(k) * bytesPerSample + 5);
            const int bit = j + bitOffset;
            const bool on = bit < 8 && (bits >> bit) & 1;
            points[k] = QCPGraphData(keys.at(k), on ? 1.0 : 0.0);
            sorted = sorted && (k == 0 || points[k - 1].key <= points[k].key);
        }
        // The containers keep their points in key order.
        channelData[j].add(points, sorted);
    }
    count = taken.size();
    sampleCount += count;

    if (sampleCount >= batchSamples) {
        emit newSamplingValuesAvailable(channelData);
        clearBuffers();
        sampleCount = 0;
    }
}
