#pragma once

#include <QSharedPointer>
#include <QVector>

#include "devices/AbstractChannelController.h"

struct UsbCommFrame;

// Base of the channel controllers that live on a USB box driven by OptogenDeviceController:
// the light-source controller and the two consoles.
class AbstractOptogenChannelController : public AbstractChannelController
{
    Q_OBJECT

public:
    explicit AbstractOptogenChannelController(QObject* parent = nullptr);
    ~AbstractOptogenChannelController() override = default;

    void initSaver() override { initAsyncSaver(); }
    // Builds the saver object, connects it and moves it to the saving thread when one is set.
    virtual void initAsyncSaver() = 0;

    // Number of channels the box reported in its device-id reply.
    void setDeviceChannelCount(int count) { mDeviceChannelCount = count; }
    int getDeviceChannelCount() const { return mDeviceChannelCount; }
    bool isStartedWithAll() const { return mStartWithAll; }

public slots:
    // One message from the box addressed to this controller; length is the number of
    // valid bytes at msg.
    virtual void handleReceivedMessage(const quint8* msg, uchar length) = 0;
    // One fast-stream frame; channel controllers without streams drop it.
    virtual void handleDataStream(QSharedPointer<UsbCommFrame> inMsg, uchar chIdx);

signals:
    // A command for the box; queued for sending before emit returns (direct connection).
    void writeUsbSignal(QVector<quint8> msg);
    // The box needs `ms` after the command just written before it takes the next one.
    void usbPauseSignal(int ms);
    // A message of the box handed to this controller, as it came (before it is read); none is
    // kept, so a watcher of the box's traffic takes them here.
    void replyReceived(QVector<quint8> msg);

protected:
    int mDeviceChannelCount = 0;
    bool mStartWithAll = true;
};
