#pragma once

#include "firmware/FirmwareCommunicator.h"

// The bootloader of a channel board: the motherboard's commands and framing, but a recent
// bootloader (2.2 or later) erases one 64 KiB segment per ERASE_FLASH command, and the board
// answers nothing when it jumps to its application (which counts as success after a verified
// CRC).
class FirmwareChannelCommunicator : public FirmwareCommunicator
{
    Q_OBJECT

public:
    explicit FirmwareChannelCommunicator(QObject *parent = nullptr);

    bool startFirmwareUpdate() override;
    bool sendBootloaderCommand(quint8 command, int retries, int timeoutMs) override;
    bool isRecentBootloader() const { return FirmwareCommunicator::isRecentBootloader(); }

public slots:
    void handleNoResponse() override;
    void handleResponse() override;

protected:
    // The end of a successful update.
    void finishUpdate();
    nsFirmware::UpdateSteps retryStep() const override { return nsFirmware::ChannelsFileLoaded; }
    int minimumReplyLength(quint8 code) const override;
};
