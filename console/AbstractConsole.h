#pragma once

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "app/devices/AbstractOptogenChannelController.h"
#include "usb/UsbCommFrame.h"

class QListWidget;
class QWidget;

// The channel controller that the photometry and electrophysiology consoles share:
// takes the console connectors the box reports and the box's stream frames.
class AbstractConsole : public AbstractOptogenChannelController
{
    Q_OBJECT

public:
    // One console connector as the box identified it.
    struct ConsoleConnector
    {
        int channelIndex = 0;
        int kind = 0;
        int count = 0;
    };

    explicit AbstractConsole(QObject* parent = nullptr);
    ~AbstractConsole() override;

    // The whole channel-identification reply of one console connector
    // (19, channel index, connector kind, count).
    void onAddConsoleDevice(const QVector<unsigned char>& msg);

    QList<ConsoleConnector> getConnectors() const { return mConnectors; }
    QList<QVector<quint8>> receivedMessages() const { return mReceived; }
    int receivedFrameCount() const { return mFrameCount; }

    int getChannelCount() override { return 0; }
    void initAsyncSaver() override {}

    QWidget* getView(QString viewName) override;
    QWidget* getSummaryView(QString viewName) override;
    QIcon getTabIcon() override;
    QString getTabName() override { return mConsoleName; }
    bool hasSummaryView() override { return false; }

public slots:
    void saveHDF5Configuration() override {}
    void loadHDF5Configuration() override {}
    void start(bool synchro) override;
    void stop(bool isClosing) override;
    bool isStarted() override { return mIsStarted; }
    void handleReceivedMessage(const quint8* msg, uchar length) override;
    // Every fast-stream frame of the box (queued from the transport).
    virtual void handleDataStream(UsbCommFrame inMsg, uchar chIdx);

public:
    using AbstractOptogenChannelController::handleDataStream;

protected:
    QString mConsoleName;

private:
    void refreshView();

    QList<ConsoleConnector> mConnectors;
    QList<QVector<quint8>> mReceived;
    int mFrameCount = 0;
    bool mIsStarted = false;
    QPointer<QWidget> mView;
    QListWidget* mList = nullptr;
};
