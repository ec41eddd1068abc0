#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QVector>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "usb/BoxCodes.h"

class IntanSettings;
class SignalSettings;

// The console commands of an Intan RHD2000 headstage on the HDMI-style port (byte 1: 1): chip
// register writes (the on-chip amplifier bandwidth), the sampling set-up, the streaming
// programme and the stop. Cut-offs are looked up in the chip's bandwidth tables.
//
// A programme is checked as a whole before its first message: a cut-off missing from its
// table, an empty or impossible electrode selection, a rate that gives no conversion period, a
// register or value wider than a byte, a trigger or time-series field wider than its field:
// nothing is sent and commandRefusedSignal says why.
class IntanConsoleEncoder : public ConsoleUSBEncoder
{
    Q_OBJECT

public:
    enum IntanCommand : quint8
    {
        RegisterWriteCommand = nsBoxCodes::console::kIntanRegisterWrite,
        SamplingSetupCommand = nsBoxCodes::console::kIntanSamplingSetup,
        ProgramCommand = nsBoxCodes::console::kStart,
        StopIntanCommand = nsBoxCodes::console::kStop,
        D6Command = nsBoxCodes::console::kIntanD6,
        C6Command = nsBoxCodes::console::kIntanC6
    };
    static constexpr quint8 kPortIdentifier = 1;

    // The Intan port's rate and trigger are those of `globals` (the console's records).
    explicit IntanConsoleEncoder(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings());

    void encodeProgramCommand(QSharedPointer<IntanSettings> settings, int startingMethod);
    void writeRegisters(QMap<int, int> registers);
    void sendSamplingSetup(QSharedPointer<IntanSettings> settings);
    void sendStopCommand(QSharedPointer<SignalSettings> settings);
    // Bits 16-23 for electrodes 0-7, bits 8-15 for electrodes 8-15; electrodes outside 0-15 add
    // nothing.
    static int electrodeMask(QList<int> electrodes);

    // Registers 8-11 of an upper cut-off and 12-13 of a lower one; empty when not in the table.
    QVector<int> upperBandwidthRegisters(double cutoffHz) const { return mUpperBandwidth.value(cutoffHz); }
    QVector<int> lowerBandwidthRegisters(double cutoffHz) const { return mLowerBandwidth.value(cutoffHz); }

    void setParameterByte(quint8 value) { mParameterByte = value; }

public slots:
    void send_D6();
    void send_C6();

private:
    // The messages of each step, or empty with the reason in `why`.
    QVector<QVector<quint8>> registerMessages(const QMap<int, int>& registers, QString* why) const;
    QVector<quint8> samplingSetupMessage(const IntanSettings& settings, QString* why) const;
    QVector<quint8> programMessage(const IntanSettings& settings, int startingMethod, QString* why) const;
    void refuse(const QString& reason);

    QMap<double, QVector<int>> mUpperBandwidth;
    QMap<double, QVector<int>> mLowerBandwidth;
    quint8 mParameterByte = 0;
};
