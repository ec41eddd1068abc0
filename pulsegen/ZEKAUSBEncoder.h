#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVector>

#include "pulsesettings/ZEKASettings.h"

// Turns pulse-generator settings into the box's command frames. Every frame is built in a fresh
// vector and handed out through sendEncodedUSBMessageSignal; its first byte is the command byte.
//
// Every value is held to its field before it is written: counts and times are clamped to what
// their field carries (negative, NaN and infinite values to the nearest end), and a channel whose
// number does not fit the frames emits nothing. The one deliberate exception is the off time of a
// pulse whose on time is the "on for ever" substitute: the box reads that difference as the
// 40-bit two's complement it always received.
class ZEKAUSBEncoder : public QObject
{
    Q_OBJECT

public:
    explicit ZEKAUSBEncoder(QObject* parent = nullptr) : QObject(parent) {}
    ~ZEKAUSBEncoder() override = default;

    virtual void encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                                       QSharedPointer<ZEKAGlobalSettings> globalSettings) = 0;
    virtual void startChannel(QSharedPointer<ZEKASettings> settings,
                              QSharedPointer<ZEKAGlobalSettings> globalSettings) = 0;
    virtual void stopChannel(QSharedPointer<ZEKASettings> settings) = 0;
    virtual void startAll(QList<QSharedPointer<ZEKASettings>> settingsList,
                          QSharedPointer<ZEKAGlobalSettings> globalSettings) = 0;
    virtual void stopAll(QList<QSharedPointer<ZEKASettings>> settingsList) = 0;
    virtual void encodeOutputInversion(QList<QSharedPointer<ZEKASettings>> settingsList) = 0;
    virtual void releaseTrigger(QSharedPointer<ZEKASettings> settings) = 0;
    virtual qint64 toTicks(double ms) = 0;
    virtual void setTicksPerMs(int ticksPerMs) = 0;
    virtual quint8 channelCommandByte(QSharedPointer<ZEKASettings> settings) = 0;

    // The code of a sampling frequency, 0 when the box has no such rate.
    quint8 samplingFrequencyCode(int hertz) const;

    // Largest value of an unsigned field of so many bytes.
    static quint64 fieldMax(int bytes);
    // Writes value big-endian into frame[offset .. offset + bytes - 1] (low-order bytes only).
    static void putBigEndian(QVector<quint8>& frame, int offset, int bytes, quint64 value);
    // A count held to 0 .. fieldMax(bytes).
    static quint64 clampCount(qint64 value, int bytes);

signals:
    void sendEncodedUSBMessageSignal(QVector<quint8> encodedMessage);
    // Nothing was sent for a channel; the reason names it.
    void channelRefused(int channelIndex, QString reason);

protected:
    // Runs an output channel: active and not an input.
    static bool isRunningOutput(const QSharedPointer<ZEKASettings>& settings);
    // May still run an output on the box: any record but an active input (a removed channel's
    // cleared record included). Stop All stops these.
    static bool mayRunOutput(const QSharedPointer<ZEKASettings>& settings);
    // A pulse train needs an on time of at least one tick: every other value (0, negative, not
    // a number, below a tick, endless) would reach the box as the "on for ever" substitute or as
    // no pulse at all. Nor is a train sent whose period is 0 or whose on time leaves no pause
    // (nsZEKA::pulseTrainProblem). Emits channelRefused and returns false for such a train.
    bool checkTrainOnTime(const ZEKASettings& settings, double ticksPerMs);
    // The trigger byte of the 4- and 8-channel configuration frames.
    static quint8 triggerByte(const ZEKASettings& settings);
    // The global byte of the 4- and 8-channel configuration frames.
    static quint8 globalByte(const ZEKAGlobalSettings& globalSettings);
    // Milliseconds to ticks at a rate, rounded half away from zero and held to a 40-bit field.
    static qint64 ticksAt(int ticksPerMs, double ms);
    static bool warnUnaddressable(const char* what, int channelNumber, int limit);
};


// The 4-channel model. At 60000 ticks per ms (firmware below 4) its channels are addressed 4 to 7.
class ZEKA4USBEncoder : public ZEKAUSBEncoder
{
    Q_OBJECT

public:
    explicit ZEKA4USBEncoder(QObject* parent = nullptr) : ZEKAUSBEncoder(parent) {}

    void encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                               QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void startChannel(QSharedPointer<ZEKASettings> settings,
                      QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void stopChannel(QSharedPointer<ZEKASettings> settings) override;
    void startAll(QList<QSharedPointer<ZEKASettings>> settingsList,
                  QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void stopAll(QList<QSharedPointer<ZEKASettings>> settingsList) override;
    void encodeOutputInversion(QList<QSharedPointer<ZEKASettings>> settingsList) override;
    void releaseTrigger(QSharedPointer<ZEKASettings> settings) override;
    qint64 toTicks(double ms) override { return ticksAt(ticksPerMs, ms); }
    void setTicksPerMs(int value) override { ticksPerMs = value; }
    quint8 channelCommandByte(QSharedPointer<ZEKASettings> settings) override;

protected:
    // The channel's number in the short frames; -1 when it has none there.
    virtual int addressedNumber(const ZEKASettings& settings) const;
    // The on-time substitute for 0 ticks.
    virtual qint64 zeroOnTimeSubstitute() const { return 4294967295LL; }
    virtual int stopFrameSize() const { return 9; }
    // Whether every channel is stopped with the single stop-all frame.
    bool stopsAllAtOnce() const { return ticksPerMs == 100; }
    // False when the frame was not sent (channel outside the frames, train refused).
    bool emitConfiguration(const ZEKASettings& settings, const ZEKAGlobalSettings& globalSettings);
    void emitStop(const ZEKASettings& settings);

    int ticksPerMs = 100;
};

// The 8-channel model: no channel shift, 4-byte stop frames, an all-ones on-time substitute.
class ZEKA8USBEncoder : public ZEKA4USBEncoder
{
    Q_OBJECT

public:
    explicit ZEKA8USBEncoder(QObject* parent = nullptr) : ZEKA4USBEncoder(parent) {}
    quint8 channelCommandByte(QSharedPointer<ZEKASettings> settings) override;

protected:
    int addressedNumber(const ZEKASettings& settings) const override;
    qint64 zeroOnTimeSubstitute() const override { return -1; }
    int stopFrameSize() const override { return 4; }
};

// The pulse channels of the camera-based photometry box, which speak the 8-channel command set.
class NQLX8USBEncoder : public ZEKA8USBEncoder
{
    Q_OBJECT

public:
    explicit NQLX8USBEncoder(QObject* parent = nullptr) : ZEKA8USBEncoder(parent) {}
    void encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                               QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
};

// The old 4-channel model: a shorter command set with its own time encoding (6000 ticks per ms).
class ZEKA4OldUSBEncoder : public ZEKAUSBEncoder
{
    Q_OBJECT

public:
    explicit ZEKA4OldUSBEncoder(QObject* parent = nullptr) : ZEKAUSBEncoder(parent) {}

    void encodeChannelSettings(QSharedPointer<ZEKASettings> settings,
                               QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void startChannel(QSharedPointer<ZEKASettings> settings,
                      QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void stopChannel(QSharedPointer<ZEKASettings> settings) override;
    void startAll(QList<QSharedPointer<ZEKASettings>> settingsList,
                  QSharedPointer<ZEKAGlobalSettings> globalSettings) override;
    void stopAll(QList<QSharedPointer<ZEKASettings>> settingsList) override;
    void encodeOutputInversion(QList<QSharedPointer<ZEKASettings>> settingsList) override;
    void releaseTrigger(QSharedPointer<ZEKASettings> settings) override;
    qint64 toTicks(double ms) override;
    void setTicksPerMs(int ticksPerMs) override;
    quint8 channelCommandByte(QSharedPointer<ZEKASettings> settings) override;

    // A time in ms as the old model's 5-byte field (6000 ticks per ms; coarse above ten
    // minutes). Never all zero. Times beyond what the field carries are clamped to its largest.
    static QVector<quint8> encodeTime(double ms);

    // The on time sent for an on time of 0 ("on for ever").
    static constexpr double zeroOnTimeMs = 4294967295.0;

private:
    static QVector<quint8> encodeTimeField(double ms, bool clampToField);
    bool fits(const ZEKASettings& settings, const char* what) const;
    // False when no frame was sent.
    bool emitConfiguration(const ZEKASettings& settings);
    void emitStop(const ZEKASettings& settings);
};
