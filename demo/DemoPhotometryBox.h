#pragma once

#include "demo/DemoBoxThread.h"

#include <QList>
#include <QMap>

// The demo fiber-photometry console: a digital I/O block, an HDMI input, an analog-output
// block and an analog-input block (kinds 12, 11, 13, 11, announced in the order of their stream
// ids). Between the analog inputs' start (0x82) and stop (0x47) it streams analog-input packets
// at the rate set with 0x8A: a slow fluorescence-like trace (bleaching drift and calcium-like
// transients) with noise, amplitude-modulated by every lock-in carrier the analog outputs play
// (0x88 of kind 2), so that a lock-in demodulates one trace per carrier. The packets' digital
// bytes report the outputs the box drives: a digital line plays the on and off times of its
// 0x84, an analog output is active from its start (0x88) to its stop (0x47); an output that
// waits for a trigger other than the manual one stays off (nothing triggers a demo box).
//
// Its blocks are those of every console: the demo electrophysiology console
// (DemoElectrophysiologyBox) is this box with an Intan port and headstage antennas.
class DemoPhotometryBox : public DemoBoxThread
{
public:
    // Stream ids (byte 1 of a data packet), which are also the console's device indices.
    static constexpr quint8 STREAM_DIGITAL = 0;
    static constexpr quint8 STREAM_HDMI = 1;
    static constexpr quint8 STREAM_ANALOG_OUT = 2;
    static constexpr quint8 STREAM_ANALOG_IN = 3;
    static constexpr quint8 STREAM_ANTENNA_1 = 4;
    static constexpr quint8 STREAM_ANTENNA_2 = 5;

    // The photometry console's blocks, in the order of their stream ids.
    static QVector<DemoChannel> photometryChannels();

    DemoPhotometryBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoPhotometryBox() override;

    // Frequencies (Hz) of the lock-in carriers playing now.
    QList<double> carrierFrequencies() const;
    // Whether digital line / analog output `channel` (0-3) is driven high at box time `clockUs`.
    bool isDigitalLineHigh(int channel, quint64 clockUs) const;
    bool isAnalogOutputActive(int channel, quint64 clockUs) const;

protected:
    void answerCommand(const QVector<quint8> &msg) override;
    void fillPacket(quint8 streamId, Stream &stream, quint64 clockUs, quint8 *packet) override;
    void streamStopped(quint8 streamId) override;
    // The analog-input block has started at box time `startUs`.
    virtual void acquisitionStarted(quint64 startUs) { Q_UNUSED(startUs) }

private:
    // An output the box plays: from `startUs` on, `onUs` high then `offUs` low, repeated; an
    // `offUs` of 0 is high throughout; one that does not repeat is high for `onUs` only.
    struct Output
    {
        quint64 startUs = 0;
        quint64 onUs = 0;
        quint64 offUs = 0;
        bool repeats = true;
    };
    static bool isHigh(const QMap<int, Output> &outputs, int channel, quint64 clockUs);
    void playOutput(const QVector<quint8> &msg);
    void fillAnalogInPacket(Stream &stream, quint64 clockUs, quint8 *packet);
    void fillOutputStates(int channelCount, int samples, quint64 clockUs, double dt, quint8 *packet) const;

    QMap<int, Output> mDigitalLines;
    QMap<int, Output> mAnalogOutputs;
    // Lock-in carriers playing on the analog outputs: output channel → frequency (Hz).
    QMap<int, double> mCarriers;
    double mAnalogInRate = 12166.0;
};
