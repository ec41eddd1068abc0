/*
 * Builds the console that the photometry tests drive, keeps what it sends through writeUsbSignal
 * in its log, and turns such logs into hex text for comparison.
 */
#include "tests/photometry/PhotometryFixtures.h"

#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"

PhotometryConsole::PhotometryConsole(bool blocks)
{
    mUSBEncoder->setMessagePauseMs(0);
    // Connected before the blocks are added, so that anything written while adding them is logged
    // too.
    connect(this, &AbstractOptogenChannelController::writeUsbSignal, this,
            [this](QVector<quint8> message) { log << message; });
    if (blocks) {
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4));
    }
}

QStringList hexLog(const QList<QVector<quint8>>& log)
{
    QStringList lines;
    for (const auto& message : log) {
        QStringList bytes;
        // Two hex digits with a leading zero: 5 becomes "05".
        for (quint8 b : message)
            bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
        lines << bytes.join(QLatin1Char(' '));
    }
    return lines;
}
