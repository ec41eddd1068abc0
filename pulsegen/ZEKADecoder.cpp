#include "pulsegen/ZEKADecoder.h"

#include <QLoggingCategory>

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

    // The 4-channel box carries its inputs in the high nibble.
    const int bitOffset = channelCount == 4 ? 4 : 0;
    const double rate = samplingFrequency;
    QVector<QCPGraphData> points(count);
    for (int j = 0; j < channelCount; ++j) {
        const quint8* sample = samples.constData();
        bool sorted = true;
        for (int i = 0; i < count; ++i, sample += bytesPerSample) {
            quint64 counter = 0;
            for (int b = 4; b >= 0; --b)
                counter = (counter << 8) | sample[b];
            const int bit = j + bitOffset;
            const bool on = bit < 8 && (sample[5] >> bit) & 1;
            points[i] = QCPGraphData(double(counter) / rate, on ? 1.0 : 0.0);
            sorted = sorted && (i == 0 || points[i - 1].key <= points[i].key);
        }
        // The containers keep their points in key order; a damaged block is sorted in.
        channelData[j].add(points, sorted);
    }
    sampleCount += count;

    if (sampleCount >= batchSamples) {
        emit newSamplingValuesAvailable(channelData);
        clearBuffers();
        sampleCount = 0;
    }
}
