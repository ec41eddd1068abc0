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
    // A segment the board refuses to erase this many times in a row fails the update.
    static constexpr int MAX_ERASE_REFUSALS = 3;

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
    // Programming reached the end of the file: verify, or fail when a record was unreadable.
    void programmingEnded(quint8 crcCommand, int retries, int timeoutMs);
    void verifyCrc(quint8 jumpCommand);
};
