#pragma once

#include "demo/DemoBoxThread.h"

#include <QString>

// The demo pulse generator: its serial-number string names the model (4 or 8 channels) and
// firmware; it streams its input-sample messages (18: ten samples of a 40-bit counter and the
// input lines, bits 4 and 5 of the 4-channel model and bits 0 and 1 of the 8-channel one) while
// it is open, at 1 kHz until a channel's settings (0x40 + channel, byte 29) set another sampling
// rate; the rate changes at the first sample boundary after the command reached the box (the
// samples made before keep the old rate's times) and the counter goes on at the new rate.
class DemoPulseGeneratorBox : public DemoBoxThread
{
public:
    static constexpr double PULSE_INPUT_RATE = 1000.0;
    // The input messages' stream.
    static constexpr quint8 STREAM_PULSE_INPUTS = 0xFE;

    // The output channels of a model ("ZEKA-4", "ZEKA-8").
    static QVector<DemoChannel> channelsOfModel(const QString &modelName);

    DemoPulseGeneratorBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoPulseGeneratorBox() override;

    // The model and firmware ("ZEKA4 DEMO V5.9").
    QString serialNumber() const;
    // Samples per second the inputs are sampled at now.
    double pulseInputRate() const;

protected:
    void opened() override;
    void answerCommand(const QVector<quint8> &msg) override;
    void emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room) override;

private:
    void emitPulseInputs(Stream &stream, qint64 due, qint64 &room);

    double mPulseInputRate = PULSE_INPUT_RATE;
};
