#include "tests/photometry/PhotometryFixtures.h"

#include "consoledevices/ConsoleUSBEncoder.h"
#include "signals/LockinSettings.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"

PhotometryConsole::PhotometryConsole(bool blocks)
{
    mUSBEncoder->setMessagePauseMs(0);
    connect(this, &AbstractOptogenChannelController::writeUsbSignal, this,
            [this](QVector<quint8> message) { log << message; });
    if (blocks) {
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4));
    }
}

QSharedPointer<AInSettings> makeAnalogIn(int channel, int mode)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(mode);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

QSharedPointer<AInSettings> makeInterleaved(int channel, int code, int reference1, int reference2)
{
    auto s = makeAnalogIn(channel, 1);
    s->setInterleavedPreconfiguration(code);
    s->setInterleavedChannel1(reference1);
    s->setInterleavedChannel2(reference2);
    return s;
}

QSharedPointer<AInSettings> makeLockIn(int channel, const QList<int>& carriers)
{
    auto s = makeAnalogIn(channel, 2);
    s->setIsLockinSoftware(true);
    QList<QSharedPointer<LockinSettings>> lockins;
    double frequency = 200.0;
    for (int carrier : carriers) {
        auto l = QSharedPointer<LockinSettings>::create();
        l->setCarrierChannel(carrier);
        l->setReferenceFrequency(frequency);
        frequency += 100.0;
        lockins << l;
    }
    s->setLockinSettings(lockins);
    return s;
}

QSharedPointer<TTLSettings> makeDigitalOut(int channel)
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(nsConsoleDevices::SquareMode);
    s->setModeName(QStringLiteral("Square"));
    s->setFrequencyInHz(10.0);
    s->setTimeOnInMs(20.0);
    s->setStartingDelayInMs(1.0);
    s->setNbOfSequence(1);
    s->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

QSharedPointer<AOutSettings> makeAnalogOut(int channel, double volts)
{
    auto s = QSharedPointer<AOutSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(nsConsoleDevices::ContinuousWaveMode);
    s->setModeName(QStringLiteral("CW"));
    s->setMaxVoltage(volts);
    s->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    s->setIsValid(true);
    s->setNeedToAddView(true);
    return s;
}

QStringList hexLog(const QList<QVector<quint8>>& log)
{
    QStringList lines;
    for (const auto& message : log) {
        QStringList bytes;
        for (quint8 b : message)
            bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        lines << bytes.join(QLatin1Char(' '));
    }
    return lines;
}
