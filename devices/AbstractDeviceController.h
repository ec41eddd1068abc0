#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "devices/AbstractChannelController.h"
#include "devices/AbstractProperties.h"
#include "devices/DeviceInfo.h"

// Base of every device controller: one connected instrument. It talks to the hardware,
// owns the instrument's channel controllers and reports its progress. GUI thread only.
class AbstractDeviceController : public QObject
{
    Q_OBJECT

public:
    explicit AbstractDeviceController(QObject* parent = nullptr) : QObject(parent) {}
    ~AbstractDeviceController() override = default;

    virtual QString getHardwareVersion() = 0;
    virtual QString getFirmwareVersion() = 0;
    virtual int getNumberOfChannels() = 0;
    virtual QList<QSharedPointer<AbstractChannelController>> getChannelControllers() = 0;
    // Stops everything and releases the hardware before the program ends.
    virtual void prepareForShutdown() {}
    virtual QExplicitlySharedDataPointer<AbstractProperties> getProperties() = 0;
    // One new record per channel controller; the caller owns them.
    virtual QList<DeviceInfo*> getDeviceInfo();
    // Tab texts of every channel that can act as master.
    virtual void setCanBeMasterList(QStringList list) { Q_UNUSED(list) }

public slots:
    virtual void SendConfigToDriver(int ch, uchar cmd, uchar data, uchar cmd2) = 0;
    virtual void startAll() = 0;
    virtual void stopAll(bool isClosing) = 0;

private slots:
    virtual void handleInitialization() { handleInitialization(false); }
    virtual void handleInitialization(bool goToNextStep) = 0;
    virtual void deviceConnectionEventHandler() = 0;

signals:
    void statusChanged(QString message, int timeout = 0);
    void driverInitialized(AbstractDeviceController* newDevice);
    void driverClosed(AbstractDeviceController* closingDevice);

protected:
    // Rows shared by every kind: versions, id, demo flag, tab name and channel count.
    QList<DeviceInfo*> baseDeviceInfo();
};

Q_DECLARE_METATYPE(QSharedPointer<AbstractDeviceController>)
