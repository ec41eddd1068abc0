#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "lightsource/LightSourceSettings.h"

// Turns the setting of one light-source channel into the command messages of the driver box
// (current firmware). Holds no state and emits nothing: every operation returns fresh messages,
// which the controller writes in order.
//
// Nothing leaves an encoder wrapped or above the channel's limit: every current is cut to the
// limit the forms allow (and to the type's full scale), and a setting with a value that does
// not fit its command field is refused whole. Both are told through the optional report.
class LightSourceUSBEncoder : public QObject
{
    Q_OBJECT

public:
    using Message = QVector<quint8>;
    using MessageList = QList<Message>;

    // What an encoding changed or refused.
    struct Report
    {
        // One text per current sent lower than asked.
        QStringList clampedCurrents;
        // Why nothing was encoded; empty when the messages were built.
        QString refusal;
        bool isRefused() const { return !refusal.isEmpty(); }
    };

    explicit LightSourceUSBEncoder(QObject* parent = nullptr);
    ~LightSourceUSBEncoder() override;

    // True for the encoder of boxes with older firmware.
    virtual bool isDeprecated() const { return false; }

    // Command 3: mode and trigger mode.
    virtual Message encodeMode(nsLightSources::Settings settings, Report* report = nullptr);
    // The commands that carry a changed setting, in writing order.
    virtual MessageList encodeSettingUpdate(nsLightSources::Settings settings,
                                            nsLightSources::UpdateTypes updateType, Report* report = nullptr);
    // The commands that start the channel in its mode; empty for modes without a start.
    virtual MessageList encodeStart(nsLightSources::Settings settings, Report* report = nullptr);
    // Command 10: the square pulse train; empty when refused.
    virtual Message encodeSquareSequence(nsLightSources::Settings settings, Report* report = nullptr);
    // Commands 13: one message per complex row; empty when refused or without rows.
    virtual MessageList encodeComplexSequence(nsLightSources::Settings settings, Report* report = nullptr);

    // Builders shared with the derived encoders. An empty message means refused.
    Message encodeCwStart(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeTtlStart(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeMode6Start(nsLightSources::Settings settings, Report* report = nullptr);
    static Message encodeStop(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeCurrent(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeOverdrive(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeTtlOutput(nsLightSources::Settings settings, Report* report = nullptr);
    Message encodeChannelInfoQuery(nsLightSources::Settings settings, Report* report = nullptr);
    static Message encodeInterlockQuery();
    // Command 31: a driver parameter (0-255) and its 16-bit value, big-endian.
    static Message encodeDriverParameter(int parameter, int value, Report* report = nullptr);

    // Full scale of the setting's current fields: 1350 for type 19, else the type's table
    // entry (0 without one); 200 in the low-power range.
    static int fullScale(const nsLightSources::Settings& settings);
    // The highest current the channel may be sent: min(maxCurrent, 200) in the low-power range,
    // maxCurrent with overdrive, else half of it.
    static int currentLimit(const nsLightSources::Settings& settings);
    // Raw value of the setting's current (4000 = full scale), after the limit.
    static int currentToRaw(const nsLightSources::Settings& settings, Report* report = nullptr);
    // Raw value of a complex row's current, or of the setting's current without such a row.
    static int rowCurrentToRaw(const nsLightSources::Settings& settings, int row, Report* report = nullptr);

protected:
    // The current actually sent for an asked one: within 0 and the channel's limit, and no
    // more than the full scale of its type. A change is written to the report.
    static int limitedCurrent(const nsLightSources::Settings& settings, int asked, int fullScale,
                              const QString& what, Report* report);
    // Raw value of a current on a full scale; 0 without a scale.
    static int rawOf(int current, int fullScale, bool roundUp);
    // The channel byte, or a refusal when the index does not fit it.
    static bool checkChannelByte(const nsLightSources::Settings& settings, Report* report);
    static QString channelName(const nsLightSources::Settings& settings);
    static void refuse(Report* report, const QString& reason);
    static void putLittleEndian(Message& msg, int offset, quint64 value, int bytes);
    static void putBigEndian(Message& msg, int offset, quint64 value, int bytes);
};

// The command layout of boxes with older firmware: the two pulse sequences differ, with
// big-endian fields and times in clock ticks (60000 per millisecond).
class LightSourceUSBEncoderDeprecated : public LightSourceUSBEncoder
{
    Q_OBJECT

public:
    static constexpr qint64 ticksPerMs = 60000;

    explicit LightSourceUSBEncoderDeprecated(QObject* parent = nullptr);
    bool isDeprecated() const override { return true; }

    Message encodeSquareSequence(nsLightSources::Settings settings, Report* report = nullptr) override;
    // At most eight rows: the row index field holds three bits.
    MessageList encodeComplexSequence(nsLightSources::Settings settings, Report* report = nullptr) override;

    // Raw value of a row's current in the older layout (truncated, no low-power scale).
    static int deprecatedRowCurrentToRaw(const nsLightSources::Settings& settings, int row,
                                         Report* report = nullptr);
};
