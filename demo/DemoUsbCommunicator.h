#pragma once

#include "demo/DemoElectrophysiologyBox.h"
#include "demo/DemoPhotometryBox.h"
#include "demo/DemoLightSourceBox.h"
#include "demo/DemoPulseGeneratorBox.h"
#include "usb/BoxCodes.h"
#include "usb/DemoBoxCommunicator.h"

#include <QList>
#include <QString>
#include <QVector>

#include <memory>

// The communicator of demo mode: a box of the chosen kind made in the program, speaking that
// box's own protocol, so that the device controller, the channel controllers, the decoders and
// the recordings run exactly as with an instrument on the bus. The boxes are those of this
// folder (the photometry and electrophysiology consoles, the light-source driver, the pulse
// generator); what they share, the box's thread, is DemoBoxThread; the transport that hands
// them the program's bytes is usb/DemoBoxCommunicator.
//
// Every demo box draws its noise and transients from a generator seeded apart, so that two demo
// boxes never give the same traces. Closing the box or destroying it stops and joins its thread.
class DemoUsbCommunicator : public DemoBoxCommunicator
{
    Q_OBJECT

public:
    enum class Box { Photometry, Electrophysiology, LightSource, PulseGenerator, Unknown };
    using Channel = DemoChannel;

    static constexpr int START_PHOTOMETRY = nsBoxCodes::console::kStart;
    static constexpr int STOP_PHOTOMETRY = nsBoxCodes::console::kStop;
    static constexpr int FRAME_INTERVAL_MS = DemoBoxThread::FRAME_INTERVAL_MS;
    static constexpr int MAX_COMMANDS = DemoBoxThread::MAX_COMMANDS;
    static constexpr quint8 STREAM_DIGITAL = DemoPhotometryBox::STREAM_DIGITAL;
    static constexpr quint8 STREAM_HDMI = DemoPhotometryBox::STREAM_HDMI;
    static constexpr quint8 STREAM_ANALOG_OUT = DemoPhotometryBox::STREAM_ANALOG_OUT;
    static constexpr quint8 STREAM_ANALOG_IN = DemoPhotometryBox::STREAM_ANALOG_IN;
    static constexpr quint8 STREAM_ANTENNA_1 = DemoPhotometryBox::STREAM_ANTENNA_1;
    static constexpr quint8 STREAM_ANTENNA_2 = DemoPhotometryBox::STREAM_ANTENNA_2;
    static constexpr double HEADSTAGE_RATE = DemoElectrophysiologyBox::HEADSTAGE_RATE;
    static constexpr double INTAN_RATE = DemoElectrophysiologyBox::INTAN_RATE;
    static constexpr double PULSE_INPUT_RATE = DemoPulseGeneratorBox::PULSE_INPUT_RATE;
    static constexpr quint8 STREAM_PULSE_INPUTS = DemoPulseGeneratorBox::STREAM_PULSE_INPUTS;
    static constexpr quint8 STREAM_SCOPE = DemoLightSourceBox::STREAM_SCOPE;

    // The box of a demo device kind ("Fiber Photometry Console", "LED Driver", ...) and option
    // ("LED (x4)", ...): its kind and channels.
    static Box boxOfDemo(const QString &deviceName);
    static QVector<Channel> channelsOfDemo(Box box, const QString &optionName);

    explicit DemoUsbCommunicator(Box box = Box::Photometry, QVector<Channel> channels = {});
    ~DemoUsbCommunicator() override;

    // The hardware version "2.18.0" follows the seventh character, as on a real box.
    // For a pulse generator the model and firmware ("ZEKA4 DEMO V5.9").
    QString GetDeviceSerialNumberString() override;
    Box box() const { return mBox; }
    QVector<Channel> channels() const { return mBoxThread->channels(); }
    // The box's state as its thread left it (any thread may ask); what a box of another kind
    // does not have reads as never set.
    bool isStreaming() const { return mBoxThread->isStreaming(); }
    bool isStreaming(quint8 streamId) const { return mBoxThread->isStreaming(streamId); }
    bool isPaired(quint8 antenna) const;
    // Frequencies (Hz) of the lock-in carriers playing now.
    QList<double> carrierFrequencies() const;
    // Samples per second per electrode the Intan port streams at, as its sampling set-up asks.
    double intanRate() const;
    // Samples per second the pulse generator's inputs are sampled at now.
    double pulseInputRate() const;
    // Whether digital line / analog output `channel` (0-3) is driven high at box time `clockUs`.
    bool isDigitalLineHigh(int channel, quint64 clockUs) const;
    bool isAnalogOutputActive(int channel, quint64 clockUs) const;
    // Whether the box's thread runs (from the box's opening or a command to its closing).
    bool isRunning() const { return mBoxThread->isRunning(); }

private:
    Box mBox = Box::Photometry;
    std::unique_ptr<DemoBoxThread> mBoxThread;
    // The same box by its kind (null when it is of another).
    DemoPhotometryBox *mConsole = nullptr;
    DemoElectrophysiologyBox *mEphys = nullptr;
    DemoPulseGeneratorBox *mPulses = nullptr;
};
