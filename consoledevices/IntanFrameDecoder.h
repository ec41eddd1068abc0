#pragma once

#include <QList>
#include <QPointF>
#include <QVector>

#include <mutex>

#include "usb/AcquisitionUSBFrameDecoder.h"

// Turns one packet of an Intan headstage into one series per selected electrode (time in
// seconds, value in mV). The headstage fills the packet's sixteen sample words with as many
// samples of each selected electrode as fit: with n electrodes, s = 16 / n samples each, sample
// j of the k-th selected electrode in word k + j·n (big-endian, from byte 8).
//
// The selection may be read from the GUI thread while the receiver's thread decodes with it,
// so it is guarded; the device changes it by a queued call into the receiver's thread, so it
// changes between frames, never inside one.
class IntanFrameDecoder : public AcquisitionUSBFrameDecoder
{
    Q_OBJECT

public:
    static constexpr int MAX_ELECTRODES = 16;
    static constexpr double MILLIVOLTS_PER_COUNT = 0.000195;
    static constexpr int SAMPLES_OFFSET = 8;

    explicit IntanFrameDecoder(int channelCount, QObject* parent = nullptr);

    bool isValidPacket(QVector<quint8> packet, int streamId) override;
    // `packet` must hold PACKET_SIZE bytes; the packet index is not used. No selection: no series.
    QVector<QVector<QPointF>> decodeFrame(const quint8* packet, int packetIndex, quint64 timestamp,
                                          double samplePeriod) override;
    // 16 / number of selected electrodes; 0 without a selection.
    int getSamplesPerPacket() override;

    // A selection is 1 to 16 distinct electrodes numbered 0 to 15; any other list is refused
    // (false, the selection unchanged), since its samples could not be placed.
    static bool isValidSelection(const QList<int>& electrodes, QString* why = nullptr);
    bool setElectrodes(const QList<int>& electrodes);
    QList<int> getElectrodes() const;

    // Buffer channel of an electrode: 0-7 go to 8-15, 8-15 to 0-7.
    static int electrodeChannel(int electrode) { return electrode < 8 ? electrode + 8 : electrode - 8; }

private:
    mutable std::mutex mMutex;
    QList<int> mElectrodes;
};
