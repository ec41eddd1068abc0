/*
 * Serves a device list that a test edits through a shared Bus, and counts the calls made on it.
 * takeDevices() keeps a copy of the list in mTaken, where isHid() and readStrings() look a device
 * up by the index it was handed out with. Edits to the list therefore take effect at the next
 * takeDevices().
 */
#pragma once

#include "app/UsbDeviceSource.h"

#include <QList>
#include <QString>

#include <memory>

// An injected USB bus for the USB grabber: the test edits the device list between polls.
class FakeUsbDeviceSource : public UsbDeviceSource
{
public:
    struct FakeDevice
    {
        Device device;
        QString manufacturer = QStringLiteral("Maker");
        QString product = QStringLiteral("Box");
        QString serialNumber = QStringLiteral("SN1");
        bool hid = false;
        ReadResult readResult = ReadResult::Ok;
    };

    // The state a test keeps editing while the grabber owns the source.
    struct Bus
    {
        QList<FakeDevice> devices;
        bool initialises = true;
        int initialiseCalls = 0;
        int listsTaken = 0;
        int listsReleased = 0;
        QList<int> stringReads; // indices of the devices whose strings were read
    };

    explicit FakeUsbDeviceSource(std::shared_ptr<Bus> bus) : mBus(std::move(bus)) {}

    bool initialise() override
    {
        ++mBus->initialiseCalls;
        return mBus->initialises;
    }
    QVector<Device> takeDevices() override
    {
        ++mBus->listsTaken;
        QVector<Device> list;
        for (int i = 0; i < mBus->devices.size(); ++i) {
            // The index is set on a copy, overwriting whatever the test left there, since the
            // later lookups depend on it.
            Device d = mBus->devices[i].device;
            d.index = i;
            list.append(d);
        }
        mTaken = mBus->devices;
        return list;
    }
    void releaseDevices() override { ++mBus->listsReleased; }
    // An index outside the taken list yields a default FakeDevice, so the answer is false.
    bool isHid(const Device &device) override { return mTaken.value(device.index).hid; }
    ReadResult readStrings(const Device &device, QString &manufacturer, QString &product,
                           QString &serialNumber) override
    {
        mBus->stringReads.append(device.index);
        const FakeDevice fake = mTaken.value(device.index);
        // On a failed read the caller's three strings stay as they were; the attempt is recorded
        // in stringReads either way.
        if (fake.readResult == ReadResult::Ok) {
            manufacturer = fake.manufacturer;
            product = fake.product;
            serialNumber = fake.serialNumber;
        }
        return fake.readResult;
    }

    // Vendor and port are the same for each box, so tests tell boxes apart by bus, address and
    // product id.
    static FakeDevice box(quint8 bus, quint8 address, quint16 productId = 0xF57E,
                          const QString &product = QStringLiteral("Box"))
    {
        FakeDevice fake;
        fake.device.vendorId = 0x04D8;
        fake.device.productId = productId;
        fake.device.busNumber = bus;
        fake.device.portNumber = 1;
        fake.device.deviceAddress = address;
        fake.product = product;
        return fake;
    }

private:
    std::shared_ptr<Bus> mBus;
    QList<FakeDevice> mTaken;
};
