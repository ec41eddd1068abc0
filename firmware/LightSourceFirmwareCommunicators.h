#pragma once

#include "firmware/FirmwareChannelCommunicator.h"
#include "firmware/FirmwareCommunicator.h"

// The light-source driver's motherboard: application over libusb, bootloader as a HID device,
// firmware in Intel HEX files.
class LightSourceFirmwareMotherboardCommunicator : public FirmwareMotherboardCommunicator
{
    Q_OBJECT

public:
    explicit LightSourceFirmwareMotherboardCommunicator(QObject *parent = nullptr);

    bool connectAndIdentify() override;
    bool startFirmwareUpdate() override;

public slots:
    void onUpdateFinished() override;
    void timeOutBeforeUpdateChannelReceived();
};

// The light-source driver's channel boards, reached through the motherboard's application
// firmware, which relays commands 23 to 27 (READ_BOOT_INFO, ERASE, PROGRAM, READ_CRC and
// JMP_TO_APP of the channel bootloaders) to every channel board at once.
class LightSourceFirmwareChannelCommunicator : public FirmwareChannelCommunicator
{
    Q_OBJECT

public:
    explicit LightSourceFirmwareChannelCommunicator(QObject *parent = nullptr);

    bool connectAndIdentify() override;
    bool startFirmwareUpdate() override;
    bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) override;

public slots:
    void handleResponse() override;
    void handleNoResponse() override;

protected:
    bool isCommandCode(quint8 code) const override { return code >= 23 && code <= 27; }
    int minimumReplyLength(quint8 code) const override { return code == 23 || code == 26 ? 3 : 1; }
};
