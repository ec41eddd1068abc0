#pragma once

// What the console device tests set a device up with: a console model with no traces of its
// own, a data model of a device's series, and frames queued to a stream receiver as the
// transport hands them over.
#include <QMetaObject>
#include <QSharedPointer>
#include <QVector>

#include "consoledevices/AbstractConsoleModel.h"
#include "usb/DataModel.h"
#include "usb/DataUSBStreamReceiver.h"
#include "usb/UsbCommFrame.h"

class TestModel : public AbstractConsoleModel
{
public:
    QList<QSharedPointer<DataModel>> getDataModels() override { return {}; }
    QList<QSharedPointer<DataModel>> getDataModelsForDevice(nsConsoleDevices::ConsoleDeviceIdentifier) override
    {
        return {};
    }
};

// The data model of series `dataIndex` of the device.
inline QSharedPointer<DataModel> seriesModel(int deviceIdentifier, int dataIndex)
{
    auto m = QSharedPointer<DataModel>::create();
    m->setDeviceIdentifier(deviceIdentifier);
    m->setDataIndex(dataIndex);
    return m;
}

// The frames queued to the receiver's thread, in order.
inline void feedQueued(const QSharedPointer<DataUSBStreamReceiver>& receiver, const QVector<UsbCommFrame>& frames)
{
    for (const UsbCommFrame& f : frames)
        QMetaObject::invokeMethod(receiver.data(), "handleNewData", Qt::QueuedConnection, Q_ARG(UsbCommFrame, f));
}
