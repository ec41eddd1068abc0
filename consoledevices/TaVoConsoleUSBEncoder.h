#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "usb/BoxCodes.h"

class SignalSettings;
class TavoSettings;

// Builds the 32-byte configuration block that a wireless headstage runs (LED pulse programme,
// filters, currents), in the layout of headstage firmware before 2.5.0. Every value is checked
// against its field first: a value that does not fit gives no block (an empty vector) and the
// reason.
//
// Layout (little-endian): 0 0xDE, 1 1, 2-5 total time × 4, 6 low-pass index (bit 7 set at
// 14000 Hz), 7 high-pass index, 8-11 off time (ms), 12-15 starting delay, 16-19 delay between
// sequences, 20-23 sequences, 24-27 on time, 28 0, 29 LED current (mA), 30-31 pulses per
// sequence.
class HeadstageEncoder : public QObject
{
    Q_OBJECT

public:
    static constexpr int BLOCK_SIZE = 32;

    explicit HeadstageEncoder(QObject* parent = nullptr);
    virtual QVector<quint8> encode(QSharedPointer<TavoSettings> settings, QString* refusal = nullptr);
};

// The block of headstage firmware 2.5.0 and later: no total time and no rate mark, but smoothed
// edges and a minimum current; a zero delay between sequences, on time or off time goes out as 1.
//
// Layout (little-endian): 0 0xDE, 1 LED current (mA), 2 low-pass index, 3 high-pass index, 4-7
// starting delay, 8-9 sequences, 10-11 pulses per sequence, 12-15 delay between sequences, 16-19
// on time, 20-23 off time, 24-25 rising edge, 26-27 falling edge, 28 minimum current, 29-31 0.
class HeadstageEncoderV2 : public HeadstageEncoder
{
    Q_OBJECT

public:
    explicit HeadstageEncoderV2(QObject* parent = nullptr);
    QVector<quint8> encode(QSharedPointer<TavoSettings> settings, QString* refusal = nullptr) override;
};

// The commands of the wireless headstages, sent through the antenna that receives each one
// (byte 1: 4 for antenna 1, 5 for antenna 2): pairing, the stimulation LED, the configuration
// block and the stop of acquisition. A command whose values do not fit their fields is not
// sent; commandRefusedSignal says why.
class TaVoConsoleUSBEncoder : public ConsoleUSBEncoder
{
    Q_OBJECT

public:
    enum HeadstageCommand : quint8
    {
        PairCommand = nsBoxCodes::console::kPair,
        LedCommand = nsBoxCodes::console::kLed,
        ConfigurationCommand = nsBoxCodes::console::kHeadstageConfiguration,
        StopAcquisitionCommand = nsBoxCodes::console::kStop
    };

    explicit TaVoConsoleUSBEncoder(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                   QObject* parent = nullptr);

    void sendLedStart(QSharedPointer<TavoSettings> settings);
    void sendLedStop(QSharedPointer<SignalSettings> settings);
    void sendHeadstageConfiguration(QSharedPointer<SignalSettings> settings);
    void sendStopAcquisition(QSharedPointer<SignalSettings> settings);
    void sendPairing(QSharedPointer<TavoSettings> settings);
    void sendUnpairing(QSharedPointer<TavoSettings> settings);

    // Major, minor, patch as the headstage reports them. Picks the block layout; no version
    // (major 0 or less, or a reply too short to hold one) means no block is sent.
    void setHeadstageVersion(QByteArray version);
    static bool needsEncoderV2(int major, int minor);
    QSharedPointer<HeadstageEncoder> getHeadstageEncoder() const { return mHeadstageEncoder; }

    // The LED start message of the settings, or empty with the reason when a value does not fit.
    QVector<quint8> ledStartMessage(const TavoSettings& settings, QString* refusal = nullptr) const;

private:
    static bool antennaId(const SignalSettings& settings, quint8& id, QString* refusal);
    // The antenna's id; without one the command is refused (commandRefusedSignal) and false returned.
    bool antennaIdOrRefuse(const SignalSettings& settings, quint8& id);
    void refuse(const SignalSettings& settings, const QString& reason);

    QSharedPointer<HeadstageEncoder> mHeadstageEncoder;
};
