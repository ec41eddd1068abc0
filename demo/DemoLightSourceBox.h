#pragma once

#include "demo/DemoBoxThread.h"

#include <QMap>
#include <QString>

// The demo light-source driver: LED and laser heads with their wavelength, power and current
// limits. It answers the channel and interlock queries (the interlock is closed), a Ce:YAG
// head's temperature, and, once a scope input is started (6), streams its photodetector signal
// until the last scope input stops (7).
class DemoLightSourceBox : public DemoBoxThread
{
public:
    // The scope packets' stream (they go the way a box's modulation packets go).
    static constexpr quint8 STREAM_SCOPE = 0xFF;

    // The heads of a demo option ("LED (x4)", "Laser", ...).
    static QVector<DemoChannel> headsOfOption(const QString &optionName);

    DemoLightSourceBox(DemoBoxCommunicator &port, QVector<DemoChannel> channels);
    ~DemoLightSourceBox() override;

protected:
    void answerCommand(const QVector<quint8> &msg) override;
    QVector<quint8> channelReply(int index, const DemoChannel &channel) const override;
    void emitDue(quint8 streamId, Stream &stream, double elapsed, qint64 due, qint64 &room) override;
    void switchedOff() override;

private:
    void fillScopePacket(qint64 packetIndex, quint8 *packet);

    QMap<int, bool> mScopes;
};
