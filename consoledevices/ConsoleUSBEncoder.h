#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "consoledevices/TimeSeriesProperties.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ConsoleGlobalSettings.h"
#include "usb/BoxCodes.h"

class SignalSettings;
class AInSettings;
class TTLSettings;
class AOutSettings;

// Turns the settings of one console channel into the command messages that configure, start
// and stop it on the box. It knows nothing of USB: it builds byte vectors and emits them one
// by one, pausing 5 ms after each so the box's command input keeps up.
//
// Every value is checked before it goes into a message. Voltages saturate at the ends of the
// output range; anything else that does not fit its field (a negative or too long time, a
// count wider than its field, a zero or non-finite frequency or period, a lock-in carrier
// whose minimum is above its maximum) is refused: nothing is sent for that channel and
// commandRefusedSignal says why. A wrapped value would make the box do something else than
// what the user set (a -5 V level played as +4.5 V).
class ConsoleUSBEncoder : public QObject
{
    Q_OBJECT

public:
    // Command codes of the box (the box's own list in usb/BoxCodes.h).
    enum Command : quint8
    {
        StopCommand = nsBoxCodes::console::kStop,
        AnalogInStartCommand = nsBoxCodes::console::kStart,
        DigitalLineCommand = nsBoxCodes::console::kDigitalLine,
        OutputTimingCommand = nsBoxCodes::console::kOutputTiming,
        AnalogInRateCommand = nsBoxCodes::console::kAnalogInRate,
        AnalogInChannelCommand = nsBoxCodes::console::kAnalogInChannel,
        WaveformBeginCommand = nsBoxCodes::console::kWaveformBegin,
        WaveformSamplesCommand = nsBoxCodes::console::kWaveformSamples,
        WaveformLengthCommand = nsBoxCodes::console::kWaveformLength,
        OutputLevelCommand = nsBoxCodes::console::kOutputLevel
    };

    static constexpr quint8 kManualTriggerByte = nsBoxCodes::console::kManualTrigger;
    // The longest time (ms) the console counts in the 32-bit microsecond fields of its output
    // commands (starting delay, delay between sequences, on-time): 4,294,967 whole ms.
    static constexpr double kLongestTimeMs = 4294967295.0 / 1000.0;

    // The analog inputs' rate and trigger are those of `globals`, the encoder's console's records
    // (an encoder built apart from a console has records of its own).
    explicit ConsoleUSBEncoder(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                               QObject* parent = nullptr);

    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }

    void sendChannelSettings(const QSharedPointer<SignalSettings>& settings);
    void startChannel(const QSharedPointer<SignalSettings>& settings, nsConsoleDevices::StartingMethod method);
    void stopChannel(const QSharedPointer<SignalSettings>& settings);

    void setTimeSeriesProperties(const QSharedPointer<TimeSeriesProperties>& properties);
    QSharedPointer<TimeSeriesProperties> getTimeSeriesProperties() const { return mTimeSeriesProperties; }

    // The pause after each message (5 ms: what the box's command input keeps up with), asked
    // of the communicator after each message (pauseRequestedSignal). Tests that only log the
    // messages shorten it; it never goes below 0.
    void setMessagePauseMs(int ms) { mMessagePauseMs = ms < 0 ? 0 : ms; }
    int getMessagePauseMs() const { return mMessagePauseMs; }

    // Length message, begin message and the sample packets of an analog output's table.
    void uploadWaveform(const QSharedPointer<SignalSettings>& settings);
    void sendWaveformLength(const QSharedPointer<SignalSettings>& settings);
    void sendWaveformSamples(const QSharedPointer<SignalSettings>& settings);

    // The output codes of one period (sine or square by the mode name; empty for other modes).
    // ok is false when the frequency or period cannot give a table; why then says why.
    QVector<quint16> generateWaveform(const QSharedPointer<SignalSettings>& settings, bool* ok = nullptr,
                                      QString* why = nullptr) const;
    QVector<quint16> generateSineWaveform(const AOutSettings& settings, bool* ok = nullptr, QString* why = nullptr) const;
    QVector<quint16> generateSquareWaveform(const AOutSettings& settings, bool* ok = nullptr,
                                            QString* why = nullptr) const;

    // Voltage code of the box's outputs: -4.75 V is 0, +4.75 V is 65535; saturates outside.
    static double rawVoltageCode(double volts);
    static quint16 voltageCode(double volts);

    // Emits one message, then asks for the pause after it. Used by the headstage encoders as well.
    void sendMessage(const QVector<quint8>& message);

signals:
    void sendEncodedUSBMessageSignal(QVector<quint8> encodedMessage);
    // The next message to the box, from any sender, waits `ms` after the one just sent.
    void pauseRequestedSignal(int ms);
    // A channel's settings could not be encoded; nothing was sent for it.
    void commandRefusedSignal(const QString& reason);

protected:
    // Collects the messages of one call; the first refusal stops the call.
    struct Batch
    {
        QVector<QVector<quint8>> messages;
        QString refusal;
        bool ok() const { return refusal.isEmpty(); }
        void refuse(const QString& reason)
        {
            if (refusal.isEmpty())
                refusal = reason;
        }
    };

    void emitBatch(const Batch& batch);

private:
    bool header(Batch& batch, QVector<quint8>& message, int length, quint8 code, const SignalSettings& settings,
                bool withChannel) const;
    QVector<quint8> analogInRateMessage(Batch& batch, const AInSettings& settings) const;
    QVector<quint8> analogInChannelMessage(Batch& batch, const AInSettings& settings) const;
    QVector<quint8> analogInStartMessage(Batch& batch, const AInSettings& settings,
                                         nsConsoleDevices::StartingMethod method) const;
    QVector<quint8> digitalLineMessage(Batch& batch, const TTLSettings& settings, bool startVariant) const;
    QVector<quint8> outputTimingMessage(Batch& batch, const AOutSettings& settings, int kind) const;
    QVector<quint8> outputLevelMessage(Batch& batch, const AOutSettings& settings, int kind) const;
    QVector<quint8> waveformLengthMessage(Batch& batch, const AOutSettings& settings) const;

    ConsoleGlobalSettings mGlobals;
    QSharedPointer<TimeSeriesProperties> mTimeSeriesProperties;
    int mMessagePauseMs = 5;
};
