/*
 * Polls a device source for the supported USB instruments and keeps a thread running for libusb
 * events. Each call of getConnectableDeviceProperties takes a fresh device list, drops foreign
 * devices and those already listed, reads the strings of the rest and announces a record for each
 * one that answers. The event thread works on the source's context, so the source must outlive it.
 */
#include "app/UsbGrabber.h"

#include "common/Constants.h"
#include "usb/LibUsbCommunicator.h"
#include "app/LibUsbDeviceSource.h"
#include "devices/Usb3Properties.h"
#include "devices/UsbProperties.h"

#include <QDebug>
#include <QThread>
#include "common/LogCategories.h"
#include "app/UsbConstants.h"

UsbGrabber::UsbGrabber(QObject *parent)
    : UsbGrabber(std::make_unique<LibUsbDeviceSource>(), parent)
{
}

UsbGrabber::UsbGrabber(std::unique_ptr<UsbDeviceSource> source, QObject *parent)
    : AbstractGrabber(parent)
    , mSource(std::move(source))
{
    mThread = new QThread(this);
    setupLibUsb();
}

UsbGrabber::~UsbGrabber()
{
    // The event object is told to stop first, because quit() can take effect only after its run()
    // has returned.
    if (mEventThread)
        mEventThread->setEnableEventThread(false);
    if (mThread) {
        // The thread must have finished before its QThread is destroyed and before the source
        // goes, as it works on the source's context.
        mThread->quit();
        mThread->wait();
    }
    mEventThread = nullptr; // deleted when its thread finished
    mSource.reset();        // ends the libusb context
}

void UsbGrabber::setupLibUsb()
{
    // This may run many times: a failed attempt is repeated at the next poll, and the check on
    // mEventThread below keeps the thread from being created twice.
    mLibUsbInitialised = mSource && mSource->initialise();
    if (!mLibUsbInitialised) {
        qCDebug(lcApp) << Q_FUNC_INFO << "LibUsb failed to initialise";
        return;
    }
    if (!mEventThread && mSource->context()) {
        // Created without a parent, because moveToThread() refuses an object that has one;
        // deleteLater on finished frees it instead.
        mEventThread = new LibUsbEvenThread(nullptr, mSource->context());
        connect(mThread, &QThread::started, mEventThread, &LibUsbEvenThread::run);
        connect(mThread, &QThread::finished, mEventThread, &QObject::deleteLater);
        mEventThread->moveToThread(mThread);
        mThread->start(QThread::TimeCriticalPriority);
    }
}

void UsbGrabber::getConnectableDeviceProperties()
{
    if (!mLibUsbInitialised)
        setupLibUsb();
    if (!mLibUsbInitialised)
        return;

    const QVector<UsbDeviceSource::Device> devices = mSource->takeDevices();
    for (const UsbDeviceSource::Device &device : devices) {
        if (!device.descriptorOk) {
            qCDebug(lcApp) << Q_FUNC_INFO << "Failed to get device descriptor";
            continue;
        }
        const bool isUsb3Microscope = device.vendorId == usb3MicroscopeVendorId
                                      && device.productId == usb3MicroscopeProductId;
        const bool isBox = device.vendorId == usbBoxVendorId
                           && (device.productId == usbBoxProductIdA
                               || device.productId == usbBoxProductIdB);
        if (!isUsb3Microscope && !isBox)
            continue;

        // Known when a listed USB record sits at the same bus number and device address.
        bool known = false;
        // Fetched anew for each device, since this loop itself adds records.
        const QList<PropertiesPointer> listed = getPropertiesList();
        for (const PropertiesPointer &record : listed) {
            if (!record->isUsbDevice())
                continue;
            auto *usb = dynamic_cast<UsbProperties *>(record.data());
            if (!usb)
                continue;
            const UsbProperties::libusb_device_info info = usb->getUsbDeviceInfo();
            // Both numbers must match, as an address is unique only within its bus: address 5 on
            // bus 1 and address 5 on bus 2 are two devices. A known device is not opened for its
            // strings again; only its HID flag is refreshed.
            if (info.deviceAddress == device.deviceAddress && info.busNumber == device.busNumber) {
                usb->setIsHid(mSource->isHid(device));
                known = true;
            }
        }
        if (known)
            continue;

        UsbProperties::libusb_device_info info;
        const UsbDeviceSource::ReadResult read =
            mSource->readStrings(device, info.manufacturer, info.product, info.serialNumber);
        if (read == UsbDeviceSource::ReadResult::StringsFailed) {
            // A box that does not answer is skipped; the others are still examined.
            qCDebug(lcApp) << Q_FUNC_INFO << "a device at bus" << device.busNumber << "address"
                     << device.deviceAddress << "did not give its strings; skipped";
            continue;
        }
        // A device that could not be opened or claimed gets no record, so the next poll tries it
        // again.
        if (read != UsbDeviceSource::ReadResult::Ok)
            continue;
        info.isHid = mSource->isHid(device);
        info.vendorId = device.vendorId;
        info.productId = device.productId;
        info.reserved = 0;
        info.busNumber = device.busNumber;
        info.portNumber = device.portNumber;
        info.deviceAddress = device.deviceAddress;

        PropertiesPointer record;
        if (isUsb3Microscope) {
            record = PropertiesPointer(new Usb3Properties(info));
            record->setConnectionType(AbstractProperties::ConnectionUsb3);
        } else {
            record = PropertiesPointer(new UsbProperties(info));
            record->setConnectionType(AbstractProperties::ConnectionUsb);
        }
        // Listed before it is announced, and the listing is what makes the next poll treat the
        // device as known.
        addPropertiesToList(record);
        emit newPropertiesDetected(record);
    }
    // The entries are valid only until this call, so it follows the last use of them. The loop
    // skips devices with continue, never return, so that the list is released.
    mSource->releaseDevices();
}
