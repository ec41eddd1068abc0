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
// The demo electrophysiology console (DemoElectrophysiologyBox) is this box with its Intan port
// and headstage antennas.
class DemoConsoleBox : public DemoBoxThread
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

    DemoConsoleBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoConsoleBox() override;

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
class DemoElectrophysiologyBox : public DemoConsoleBox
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
