/*
 * Turns a demo device's name into a kind of box, builds that box with its channels and plugs it in
 * behind this communicator. One base pointer owns the box; typed pointers to the same object are
 * set just for the kinds that have the matching features. The queries go through those pointers
 * and fall back to false, an empty list or a default rate when the box is of another kind.
 */
#include "demo/DemoUsbCommunicator.h"

DemoUsbCommunicator::Box DemoUsbCommunicator::boxOfDemo(const QString &deviceName)
{
    const QString name = deviceName.toLower();
    // Tested before "photo", so a name with both words, such as "Wireless Photometry", gets the
    // electrophysiology box.
    if (name.contains(QLatin1String("electrophysiology")) || name.contains(QLatin1String("wireless")))
        return Box::Electrophysiology;
    if (name.contains(QLatin1String("photo")))
        return Box::Photometry;
    if (name.contains(QLatin1String("zeka")))
        return Box::PulseGenerator;
    // These short words match anywhere in the name, so they are tried after the more specific
    // kinds.
    for (const char *word : {"led", "laser", "yag", "light", "scope"}) {
        if (name.contains(QLatin1String(word)))
            return Box::LightSource;
    }
    return Box::Unknown;
}

QVector<DemoUsbCommunicator::Channel> DemoUsbCommunicator::channelsOfDemo(Box box, const QString &optionName)
{
    switch (box) {
    case Box::Photometry:
        return DemoPhotometryBox::photometryChannels();
    case Box::Electrophysiology:
        return DemoElectrophysiologyBox::electrophysiologyChannels();
    case Box::LightSource:
        return DemoLightSourceBox::headsOfOption(optionName);
    case Box::PulseGenerator:
        return DemoPulseGeneratorBox::channelsOfModel(optionName);
    case Box::Unknown:
        break;
    }
    return {};
}

DemoUsbCommunicator::DemoUsbCommunicator(Box box, QVector<Channel> channels) : mBox(box)
{
    // Without channels from the caller the box gets its kind's own set; an unknown box stays
    // without any.
    if (channels.isEmpty())
        channels = channelsOfDemo(box, {});
    switch (box) {
    case Box::Photometry: {
        auto console = std::make_unique<DemoPhotometryBox>(*this, channels);
        // Taken before the move empties the local pointer; it stays valid as long as mBoxThread
        // holds the box.
        mConsole = console.get();
        mBoxThread = std::move(console);
        break;
    }
    case Box::Electrophysiology: {
        auto ephys = std::make_unique<DemoElectrophysiologyBox>(*this, channels);
        // This box is a photometry console too, so setting both pointers lets the carrier and
        // output queries reach it.
        mConsole = mEphys = ephys.get();
        mBoxThread = std::move(ephys);
        break;
    }
    case Box::LightSource:
        mBoxThread = std::make_unique<DemoLightSourceBox>(*this, channels);
        break;
    case Box::PulseGenerator: {
        auto pulses = std::make_unique<DemoPulseGeneratorBox>(*this, channels);
        mPulses = pulses.get();
        mBoxThread = std::move(pulses);
        break;
    }
    case Box::Unknown:
        // A box of no known kind answers the handshake only.
        mBoxThread = std::make_unique<DemoBoxThread>(*this, channels);
        break;
    }
    // Comes last, when the box and its typed pointers are in place.
    plug(mBoxThread.get());
}

DemoUsbCommunicator::~DemoUsbCommunicator()
{
    // No thread of the box outlives it.
    unplug();
}

QString DemoUsbCommunicator::GetDeviceSerialNumberString()
{
    if (mPulses)
        return mPulses->serialNumber();
    return QStringLiteral("DEMOBOX2.18.0");
}

bool DemoUsbCommunicator::isPaired(quint8 antenna) const
{
    return mEphys && mEphys->isPaired(antenna);
}

QList<double> DemoUsbCommunicator::carrierFrequencies() const
{
    return mConsole ? mConsole->carrierFrequencies() : QList<double>();
}

double DemoUsbCommunicator::intanRate() const
{
    return mEphys ? mEphys->intanRate() : INTAN_RATE;
}

double DemoUsbCommunicator::pulseInputRate() const
{
    return mPulses ? mPulses->pulseInputRate() : PULSE_INPUT_RATE;
}

bool DemoUsbCommunicator::isDigitalLineHigh(int channel, quint64 clockUs) const
{
    return mConsole && mConsole->isDigitalLineHigh(channel, clockUs);
}

bool DemoUsbCommunicator::isAnalogOutputActive(int channel, quint64 clockUs) const
{
    return mConsole && mConsole->isAnalogOutputActive(channel, clockUs);
}
