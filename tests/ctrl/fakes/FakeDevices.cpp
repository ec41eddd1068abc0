/*
 * Puts scripted boxes on a pretend bus and turns them into device records as a grabber's poll
 * does. Tests change one static list under a mutex; a poll copies it, compares it with the shared
 * record list and announces a record for an address not yet known. Such a record builds an
 * OptogenDeviceController on a FakeBoxCommunicator, so the transport is scripted while the
 * controller is the program's own.
 */
#include "tests/ctrl/fakes/FakeDevices.h"

#include <QTimer>

#include "app/OptogenDeviceController.h"

FakeBoxProperties::FakeBoxProperties(libusb_device_info info, const FakeBoxScript& script)
    : UsbProperties(info), script(script)
{
}

AbstractDeviceController* FakeBoxProperties::createDeviceController(QObject* parent)
{
    auto* box = new FakeBoxCommunicator(script);
    communicator = box;
    auto* controller = new OptogenDeviceController(QExplicitlySharedDataPointer<UsbProperties>(this),
                                                   QSharedPointer<UsbCommunicator>(box), parent);
    // Connecting waits for the event loop, so the caller holds the controller before the handshake
    // starts. With the box as context object, the call is dropped if the box is deleted first.
    QTimer::singleShot(0, box, &FakeBoxCommunicator::connectDevice);
    return controller;
}

std::mutex FakeGrabber::sMutex;
QList<FakeGrabber::Box> FakeGrabber::sBoxes;
int FakeGrabber::sPolls = 0;

void FakeGrabber::plug(const Box& box)
{
    std::lock_guard<std::mutex> lock(sMutex);
    sBoxes.append(box);
}

void FakeGrabber::unplug(quint8 address)
{
    {
        std::lock_guard<std::mutex> lock(sMutex);
        for (int i = sBoxes.size() - 1; i >= 0; --i) {
            if (sBoxes.at(i).address == address)
                sBoxes.removeAt(i);
        }
    }
    // The lock is released by now: std::mutex is not recursive, so a slot that reacts to the
    // unplugging by polling would otherwise deadlock.
    if (auto record = recordAt(address)) {
        if (record->communicator)
            record->communicator->unplug();
    }
}

void FakeGrabber::unplugAll()
{
    // Only empties the bus. Known records and their communicators are not told, unlike in
    // unplug().
    std::lock_guard<std::mutex> lock(sMutex);
    sBoxes.clear();
}

int FakeGrabber::pollCount()
{
    std::lock_guard<std::mutex> lock(sMutex);
    return sPolls;
}

QExplicitlySharedDataPointer<FakeBoxProperties> FakeGrabber::recordAt(quint8 address)
{
    const auto records = getPropertiesList();
    for (const auto& record : records) {
        auto* box = dynamic_cast<FakeBoxProperties*>(record.data());
        if (box && box->getUsbDeviceInfo().deviceAddress == address)
            return QExplicitlySharedDataPointer<FakeBoxProperties>(box);
    }
    return {};
}

void FakeGrabber::getConnectableDeviceProperties()
{
    QList<Box> boxes;
    {
        std::lock_guard<std::mutex> lock(sMutex);
        ++sPolls;
        // A deep copy: an implicitly shared one would be detached outside the lock.
        for (const Box& box : qAsConst(sBoxes))
            boxes.append(box);
    }
    const auto known = getPropertiesList();
    for (const Box& box : boxes) {
        bool isKnown = false;
        for (const auto& record : known) {
            if (record && record->isUsbDevice() &&
                static_cast<UsbProperties*>(record.data())->getUsbDeviceInfo().deviceAddress == box.address)
                isKnown = true;
        }
        if (isKnown)
            continue;
        UsbProperties::libusb_device_info info;
        info.product = box.product;
        info.vendorId = 0x04D8;
        info.productId = 0xF57E;
        info.busNumber = 1;
        info.deviceAddress = box.address;
        QExplicitlySharedDataPointer<AbstractProperties> record(new FakeBoxProperties(info, box.script));
        record->setConnectionType(box.connectionType);
        // Listed before the signal, so that a receiver can already find the record through
        // recordAt().
        addPropertiesToList(record);
        emit newPropertiesDetected(record);
    }
}
