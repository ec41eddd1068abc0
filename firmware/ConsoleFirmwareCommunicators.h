#pragma once

#include "firmware/FirmwareChannelCommunicator.h"
#include "firmware/FirmwareCommunicator.h"

// The consoles' motherboard: its application over libusb (serial number with "ZuredaR"), its
// bootloader as a HID device (serial number with "Motherboard"), firmware in Intel HEX files.
class ConsoleFirmwareMotherboardCommunicator : public FirmwareMotherboardCommunicator
{
    Q_OBJECT

public:
    explicit ConsoleFirmwareMotherboardCommunicator(QObject *parent = nullptr);

    bool connectAndIdentify() override;
    bool startFirmwareUpdate() override;

public slots:
    void onUpdateFinished() override;
    void timeOutBeforeUpdateChannelReceived();

protected:
    bool isExpectedSerial(const QString &serial, bool hid) const override;
};

// The consoles' channel boards, whose bootloader the SERVICE port shows as a HID device;
// firmware in MCS files ("QXE…" for the electrophysiology console, "QXF…" for fiber photometry).
class ConsoleFirmwareChannelCommunicator : public FirmwareChannelCommunicator
{
    Q_OBJECT

public:
    explicit ConsoleFirmwareChannelCommunicator(int isQXE, QObject *parent = nullptr);

    bool connectAndIdentify() override;

protected:
    bool isExpectedSerial(const QString &serial, bool hid) const override;

private:
    int mIsQXE = 0;
};
