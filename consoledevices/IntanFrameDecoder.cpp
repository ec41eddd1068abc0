/*
 * Holds the electrode selection and uses it to split a packet's interleaved samples into one
 * series per electrode. A selection is validated before it is stored, which lets the decoding work
 * out word positions without further range checks. Every access to the stored list after
 * construction takes the mutex, and decodeFrame works on a copy, so one packet is decoded with one
 * selection throughout.
 */
#include "consoledevices/IntanFrameDecoder.h"

#include <QDebug>
#include <QSet>
#include "common/LogCategories.h"
#include "usb/BoxCodes.h"

IntanFrameDecoder::IntanFrameDecoder(int channelCount, QObject* parent)
    : AcquisitionUSBFrameDecoder(channelCount, parent)
{
    // Reserves room only: the selection stays empty, and decoding gives no series, until
    // setElectrodes succeeds.
    mElectrodes.reserve(qBound(0, channelCount, MAX_ELECTRODES));
}

bool IntanFrameDecoder::isValidPacket(QVector<quint8> packet, int streamId)
{
    // The size is tested first so that both byte reads stay inside the packet; longer packets pass
    // too.
    return packet.size() >= PACKET_SIZE && packet.at(0) == nsBoxCodes::console::kDataPacket && packet.at(1) == streamId;
}

bool IntanFrameDecoder::isValidSelection(const QList<int>& electrodes, QString* why)
{
    QString reason;
    if (electrodes.isEmpty())
        reason = QStringLiteral("no electrode is selected");
    else if (electrodes.size() > MAX_ELECTRODES)
        reason = QStringLiteral("more than %1 electrodes are selected").arg(MAX_ELECTRODES);
    else
    {
        QSet<int> seen;
        for (int e : electrodes)
        {
            if (e < 0 || e >= MAX_ELECTRODES)
            {
                reason = QStringLiteral("electrode %1 does not exist (0 to %2)").arg(e).arg(MAX_ELECTRODES - 1);
                break;
            }
            if (seen.contains(e))
            {
                reason = QStringLiteral("electrode %1 is selected twice").arg(e);
                break;
            }
            seen.insert(e);
        }
    }
    // Written on success as well, so a reason left from an earlier call is cleared.
    if (why)
        *why = reason;
    return reason.isEmpty();
}

bool IntanFrameDecoder::setElectrodes(const QList<int>& electrodes)
{
    QString why;
    if (!isValidSelection(electrodes, &why))
    {
        qCDebug(lcConsoleDevices) << Q_FUNC_INFO << "refused:" << why;
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mElectrodes = electrodes;
    return true;
}

QList<int> IntanFrameDecoder::getElectrodes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mElectrodes;
}

int IntanFrameDecoder::getSamplesPerPacket()
{
    // Reads the list directly: calling getElectrodes here would lock the same non-recursive mutex
    // twice.
    std::lock_guard<std::mutex> lock(mMutex);
    const int n = mElectrodes.size();
    return n > 0 ? 32 / (2 * n) : 0;
}

QVector<QVector<QPointF>> IntanFrameDecoder::decodeFrame(const quint8* packet, int, quint64 timestamp,
                                                         double samplePeriod)
{
    const QList<int> electrodes = getElectrodes();
    const int n = electrodes.size();
    QVector<QVector<QPointF>> series(n);
    // Without a selection the result is empty; a null packet gives one empty series per electrode.
    if (!packet || n == 0)
        return series;
    const int s = 32 / (2 * n);
    const double start = double(timestamp) / 1000000.0;
    for (auto& one : series)
        one.reserve(s);
    for (int j = 0; j < s; ++j)
    {
        const double x = j * samplePeriod + start;
        for (int k = 0; k < n; ++k)
        {
            // k + j·n < 16 for every selection size, so the word lies within bytes 8-39.
            const int at = SAMPLES_OFFSET + 2 * (k + j * n);
            // With three electrodes, sample 2 of the second one is word 1 + 2·3 = 7, at bytes 22
            // and 23. The bytes are joined unsigned and then reinterpreted as signed: FF 38
            // becomes -200, or -0.039 mV.
            const qint16 count = qint16(quint16((quint16(packet[at]) << 8) | packet[at + 1]));
            series[k].append(QPointF(x, count * MILLIVOLTS_PER_COUNT));
        }
    }
    return series;
}
