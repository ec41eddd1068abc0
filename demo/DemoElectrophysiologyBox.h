#pragma once

#include "demo/DemoPhotometryBox.h"

#include <QList>
#include <QMap>

// The demo electrophysiology console: the photometry console's blocks with an Intan port, two
// headstage antennas and a digital I/O block. A pairing (0x54) is answered with the headstage's
// identity (0x52); a paired headstage reports its status (0x51) twice a second; a configured
// headstage (0x56) streams antenna packets (sequence counter, 40-bit microsecond clock, four
// electrodes) until its stop; the Intan port streams the electrodes of its programme (0x82 on
// port 1) at the rate of its sampling set-up (0xD4: the conversion period shared among the
// electrodes). The Intan programme, and a headstage whose LED command (0x81) named the
// console's own trigger (5), are armed: they start with the analog-input block (0x82 on stream
// 3), at the same instant of the box clock, or at once if the block runs already. A headstage on
// another trigger starts when configured.
class DemoElectrophysiologyBox : public DemoPhotometryBox
{
public:
    static constexpr double HEADSTAGE_RATE = 14222.0;
    // The Intan port's rate until a sampling set-up (0xD4) says another.
    static constexpr double INTAN_RATE = 10000.0;

    static QVector<DemoChannel> electrophysiologyChannels();

    DemoElectrophysiologyBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoElectrophysiologyBox() override;

    bool isPaired(quint8 antenna) const;
    // Samples per second per electrode the Intan port streams at, as its sampling set-up asks.
    double intanRate() const;

protected:
    void answerCommand(const QVector<quint8> &msg) override;
    void fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet) override;
    void acquisitionStarted(quint64 startUs) override;
    void switchedOff() override;
    bool report() override;

private:
    // A stream that waits for the acquisition block is armed until the block starts (started
    // at once if it runs already); another starts at once.
    void startOrArm(quint8 streamId, double rate, int samplesPerPacket, const QList<int> &electrodes,
                    bool waitsForAcquisition);
    void fillAntennaPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet);
    void fillIntanPacket(Stream &stream, quint64 clockUs, quint8 *packet);

    // Streams armed for the acquisition block's start, and each headstage's trigger byte.
    QMap<quint8, Stream> mArmed;
    QMap<quint8, quint8> mHeadstageTriggers;
    QMap<quint8, bool> mPairedAntennas;
    double mIntanRate = INTAN_RATE;
};
