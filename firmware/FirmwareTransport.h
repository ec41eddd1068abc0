#pragma once

#include "devices/UsbDeviceIdentity.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class UsbCommunicator;
struct hid_device_;

// A board as the firmware communicators see it on the bus: its USB identity (IDs, place,
// serial number, whether it shows a HID interface) and, for a HID device, the path by which
// hidapi opens it.
struct FirmwareDevice
{
    UsbDeviceIdentity identity;
    QByteArray hidPath;
};

// One open board: 65-byte reports out (byte 0 is the HID report ID, bytes 1 to 64 the packet),
// non-blocking reads of up to 245 bytes in.
class FirmwareLink
{
public:
    enum class WriteResult { Sent, NotSent, Lost };

    virtual ~FirmwareLink() = default;
    // Lost: the board is gone (unplugged or an I/O error); NotSent: a time-out, tried again
    // on the command's schedule.
    virtual WriteResult write(const quint8 *report, int length) = 0;
    // Bytes received (0 when nothing waits), or -1 when the board is gone.
    virtual int read(quint8 *data, int maxLength) = 0;
    // The board's serial-number string (at most 20 characters for HID, 30 for libusb).
    virtual QString serialNumber() = 0;
};

// A board behind a `UsbCommunicator` (the program's libusb transport, or a test's box), driven
// through its synchronous sendToUsb and readFromUsb.
class UsbCommunicatorLink : public FirmwareLink
{
public:
    explicit UsbCommunicatorLink(QSharedPointer<UsbCommunicator> communicator);
    ~UsbCommunicatorLink() override;
    WriteResult write(const quint8 *report, int length) override;
    int read(quint8 *data, int maxLength) override;
    QString serialNumber() override;
    UsbCommunicator *communicator() const { return mCommunicator.data(); }

private:
    QSharedPointer<UsbCommunicator> mCommunicator;
};

// A HID board through hidapi (hidraw), non-blocking.
class HidApiLink : public FirmwareLink
{
public:
    explicit HidApiLink(hid_device_ *device);
    ~HidApiLink() override;
    WriteResult write(const quint8 *report, int length) override;
    int read(quint8 *data, int maxLength) override;
    QString serialNumber() override;

private:
    hid_device_ *mDevice = nullptr;
};

// What the firmware communicators ask of the computer's USB: the boards with given IDs, and
// opening one of them over libusb or HID. The program's bus is SystemFirmwareBus; tests install
// their own with fake boards.
class FirmwareBus
{
public:
    virtual ~FirmwareBus() = default;
    virtual QVector<FirmwareDevice> devices(quint16 vendorId, quint16 productId) = 0;
    // Opens the board through hidapi (hid true) or libusb; null when it cannot be opened.
    virtual std::unique_ptr<FirmwareLink> open(const FirmwareDevice &device, bool hid) = 0;

    // The bus the communicators use: the installed one, else the system's.
    static std::shared_ptr<FirmwareBus> instance();
    // Installs a bus (null restores the system's).
    static void install(std::shared_ptr<FirmwareBus> bus);
};

// The computer's bus: libusb lists the devices, the program's libusb communicator or hidapi
// opens them.
class SystemFirmwareBus : public FirmwareBus
{
public:
    SystemFirmwareBus();
    ~SystemFirmwareBus() override;
    QVector<FirmwareDevice> devices(quint16 vendorId, quint16 productId) override;
    std::unique_ptr<FirmwareLink> open(const FirmwareDevice &device, bool hid) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The waits of the update procedure, in one place so that tests can shorten them.
struct FirmwareTimings
{
    int startWaitMs = 5000;        // the dialog's start-up wait
    int reconnectIntervalMs = 5000; // between tries to find the restarted bootloader
    int reconnectAttempts = 3;
    int afterMotherboardMs = 5000; // before the channel tab is offered
    int pollIntervalMs = 1;
    // Factor applied to every command's resend delay (tests use less than 1).
    double retryDelayScale = 1.0;
    // Pause of an older microscope bootloader between its erase reply and programming.
    int afterEraseMs = 1000;
    // The two-colour microscope's light-source boards over CAN, where nothing is resent:
    int canConnectWaitMs = 5000;    // for the microscope to answer on the network
    int canReplyMs = 1500;          // for the answer to a query (boards, versions)
    int canEraseWaitMs = 60000;     // for every board's erase reply
    int canCycleMs = 60;            // between two PROGRAM messages to the boards
    int canCrcWaitMs = 3000;        // for every board's CRC reply

    static FirmwareTimings &current();
    int scaled(int delayMs) const;
};
