#pragma once

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QPointer>

#include <mutex>

#include "app/AbstractGrabber.h"
#include "tests/ctrl/fakes/FakeBoxCommunicator.h"
#include "devices/UsbProperties.h"

class OptogenDeviceController;

// The record of a scripted box: builds a USB box controller on a FakeBoxCommunicator that
// connects as soon as the event loop runs.
class FakeBoxProperties : public UsbProperties
{
public:
    FakeBoxProperties(libusb_device_info info, const FakeBoxScript& script);

    AbstractDeviceController* createDeviceController(QObject* parent = nullptr) override;

    FakeBoxScript script;
    QPointer<FakeBoxCommunicator> communicator;
};

// A grabber that reports the boxes the test has "plugged in". Boxes are told apart by bus
// number and device address, as the USB grabber does; a box is reported once while its
// record is known.
class FakeGrabber : public AbstractGrabber
{
    Q_OBJECT

public:
    struct Box
    {
        quint8 address = 1;
        QString product = QStringLiteral("Optogen Box");
        FakeBoxScript script;
        quint8 connectionType = 0;
    };

    // The boxes present on the fake bus (shared by every fake grabber).
    static void plug(const Box& box);
    static void unplug(quint8 address);
    static void unplugAll();
    static int pollCount();

    // The record of the box at this address in the shared list, if known.
    static QExplicitlySharedDataPointer<FakeBoxProperties> recordAt(quint8 address);

public slots:
    void getConnectableDeviceProperties() override;

private:
    // A standard mutex: the sanitizer sees it, also where the container copies are inline.
    static std::mutex sMutex;
    static QList<Box> sBoxes;
    static int sPolls;
};
