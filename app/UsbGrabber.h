#pragma once

#include "app/AbstractGrabber.h"
#include "app/UsbDeviceSource.h"

#include <memory>

class LibUsbEvenThread;
class QThread;

// Finds the USB boxes and the USB 3 microscope, and runs the libusb event thread that every
// communicator's transfers complete on.
class UsbGrabber : public AbstractGrabber
{
    Q_OBJECT

public:
    // On the computer's bus, through libusb.
    explicit UsbGrabber(QObject *parent = nullptr);
    // On the given source (a test's device list); no event thread unless it has a context.
    explicit UsbGrabber(std::unique_ptr<UsbDeviceSource> source, QObject *parent = nullptr);
    ~UsbGrabber() override;

    bool isLibUsbInitialised() const { return mLibUsbInitialised; }

public slots:
    void getConnectableDeviceProperties() override;

private:
    void setupLibUsb();

    std::unique_ptr<UsbDeviceSource> mSource;
    bool mLibUsbInitialised = false;
    LibUsbEvenThread *mEventThread = nullptr;
    QThread *mThread = nullptr;
};
