/*
 * Runs a channel update as a chain of bootloader commands driven by their replies: 2 erases, 3
 * programs, 4 reads the CRC and 5 closes the update. startFirmwareUpdate resets the shared
 * counters and flags and sends the first erase; from there handleResponse picks each next step,
 * while handleNoResponse turns silence into a failure, or into success after a verified command 5.
 */
#include "firmware/FirmwareChannelCommunicator.h"

#include <QDebug>
#include "common/LogCategories.h"

FirmwareChannelCommunicator::FirmwareChannelCommunicator(QObject *parent)
    : FirmwareCommunicator(parent)
{
}

// Gives the shortest reply that counts as complete for a code. Command 1 needs 3 bytes because
// handleResponse reads bytes 0 to 2.
int FirmwareChannelCommunicator::minimumReplyLength(quint8 code) const
{
    switch (code) {
    case 1:
        return 3; // code, major, minor
    case 2:
        return isRecentBootloader() ? 2 : 1; // code, status (older bootloaders send no status)
    case 4:
        return 3; // code, CRC low, CRC high
    default:
        return 1;
    }
}

bool FirmwareChannelCommunicator::startFirmwareUpdate()
{
    if (!isConnected())
        return false;
    // The file is read again and checked before anything is erased.
    if (!mFileManager || !mFileManager->checkFile())
        return refuseUnreadableFile(QStringLiteral(".MCS"));
    mSegmentsErased = 0;
    mEraseRefusals = 0;
    mEraseDone = false;
    mCrcVerified = false;
    // Programming must begin at the top of the file, even after an earlier attempt stopped
    // halfway.
    mRewindFile = true;
    mSegmentCount = mFileManager->getNumberOfSegments();
    // A count of 0 would equal mSegmentsErased at once, and a recent bootloader's first erase
    // reply would then lead to programming with no segment erased.
    if (mSegmentCount == 0) {
        emit sendInformationToView(
            QStringLiteral("<font color=red><b>.MCS File reading failed... please, try to load the file again.<br></b></font>"));
        return false;
    }
    mUpdateInProgress = true;
    if (isRecentBootloader()) {
        sendBootloaderCommand(2, 3, 1000);
        emit sendInformationToView(QStringLiteral("Erasing channel firmware. It can take up to %1 minutes.").arg(2));
    } else {
        // An older bootloader gets one long wait of 330000 ms, or 5.5 minutes, slightly more than
        // the user is told. A recent one answers between segments, so 1000 ms is enough above.
        sendBootloaderCommand(2, 3, 330000);
        emit sendInformationToView(QStringLiteral("Erasing channel firmware. It can take up to %1 minutes.").arg(5));
    }
    emit sendChangeUpdateStep(nsFirmware::ChannelsUpdating);
    // The step change reaches the dialog through the signal.
    return false;
}

bool FirmwareChannelCommunicator::sendBootloaderCommand(quint8 command, int retries, int timeoutMs)
{
    return queueNumberedFileCommand(command, 1, true, retries, timeoutMs);
}

void FirmwareChannelCommunicator::handleResponse()
{
    const quint8 code = reply(0);
    switch (code) {
    case 1:
        // The bytes are read as signed: 3 shows as 3, but 200 would show as -56.
        mVersionMajor = qint8(reply(1));
        mVersionMinor = qint8(reply(2));
        emit sendInformationToView(
            QStringLiteral("<b>Bootloader (channel(s)) connected : </b><br>Version %1.%2<br></b>")
                .arg(mVersionMajor)
                .arg(mVersionMinor));
        break;
    case 2:
        // With 3 segments, a recent bootloader's replies keep leading to eraseNextSegment until
        // mSegmentsErased is 3. An erase reply that comes after mEraseDone is set also enters here
        // and is ignored, so programming does not begin twice.
        if ((mSegmentsErased != mSegmentCount || mEraseDone) && isRecentBootloader()) {
            if (!mEraseDone)
                eraseNextSegment();
        } else if (reply(1) != 0 && !isRecentBootloader()) {
            reportUpdateFailed(QStringLiteral("the board could not erase its flash."));
        } else {
            // Both counts become 0 and so are equal again; from here on mEraseDone alone marks a
            // repeated erase reply as late.
            mEraseDone = true;
            mSegmentCount = 0;
            mSegmentsErased = 0;
            if (!beginProgramming(3))
                reportUpdateFailed(QStringLiteral("the firmware file cannot be read."));
        }
        break;
    case 3:
        // Each reply asks for the next records. False means none were left to send, and the chain
        // moves on to command 4.
        if (!programNextRecords(3))
            programmingEnded(4, 3, 5000);
        break;
    case 4:
        verifyCrc(5);
        break;
    default:
        // An answer with another code completes the update only if command 5 is pending and the
        // CRC has matched; otherwise it is ignored.
        if (mCurrentCommand == 5 && mCrcVerified)
            finishUpdate();
        break;
    }
}

void FirmwareChannelCommunicator::handleNoResponse()
{
    // With no reply there is no code to read, so the pending command decides. Silence on command 1
    // is only logged, as no flash has been touched by then.
    switch (mCurrentCommand) {
    case 1:
        qCDebug(lcFirmware) << "No response from READ_BOOT_INFO !";
        break;
    case 2:
        qCDebug(lcFirmware) << "No response from ERASH_FLASH !";
        reportUpdateFailed(QStringLiteral("the board did not answer the erase command."));
        break;
    case 3:
        qCDebug(lcFirmware) << "No response from PROGRAM_FLASH !";
        reportUpdateFailed(QStringLiteral("the board did not answer while being programmed."));
        break;
    case 4:
        qCDebug(lcFirmware) << "No response from READ_CRC !";
        reportUpdateFailed(QStringLiteral("the board did not answer the verification."));
        break;
    case 5:
        // A board that starts its application does not answer.
        if (mCrcVerified)
            finishUpdate();
        break;
    default:
        break;
    }
}

// Reached by an answer to command 5 or by silence after it. Clearing mCurrentCommand and
// mCrcVerified keeps the other path from finishing the same update again.
void FirmwareChannelCommunicator::finishUpdate()
{
    mCurrentCommand = 0;
    mUpdateInProgress = false;
    mCrcVerified = false;
    // The device is released before ReadyToConnect is sent, so a listener that reconnects at once
    // does not meet the old connection.
    disconnectDevice();
    emit sendChangeUpdateStep(nsFirmware::ReadyToConnect);
    emit sendInformationToView(QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
    emit sendInformationToView(QStringLiteral(
        "The device restarts its channel boards with the new firmware. You can now restart the software and the device to finish updating.<br>"));
}
