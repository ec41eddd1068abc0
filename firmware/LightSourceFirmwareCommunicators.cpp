/*
 * Updates the light-source driver in two stages, first the motherboard and then its channel
 * boards. The channel stage is a chain of commands: an answer reaching handleResponse triggers the
 * next step, from erase (24) through programming (25) and CRC check (26) to the start of the
 * application (27). startFirmwareUpdate sends just the first command of that chain, so true means
 * the update has begun, not that it has succeeded. handleNoResponse ends the chain with a reason
 * when a step stays unanswered, except at 27, where a matched CRC already counts as success.
 */
#include "firmware/LightSourceFirmwareCommunicators.h"

#include <QDebug>

LightSourceFirmwareMotherboardCommunicator::LightSourceFirmwareMotherboardCommunicator(QObject *parent)
    : FirmwareMotherboardCommunicator(parent)
{
    mHidMode = 0;
    mFileManager.reset(new HEXFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".HEX File (Quillmount*.hex)"));
}

bool LightSourceFirmwareMotherboardCommunicator::connectAndIdentify()
{
    return connectAndIdentifyMotherboard(QString());
}

bool LightSourceFirmwareMotherboardCommunicator::startFirmwareUpdate()
{
    return startMotherboardUpdate();
}

void LightSourceFirmwareMotherboardCommunicator::onUpdateFinished()
{
    reportMotherboardUpdated();
    // The step falls back to the start while the board restarts and is off the USB bus.
    // ReadyToConnect follows after afterMotherboardMs, so the user is not invited to connect to a
    // device that has yet to reappear.
    emit sendChangeUpdateStep(nsFirmware::WaitingAtStart);
    emit sendInformationToView(QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
    emit sendInformationToView(QStringLiteral(
        "The light source restarts with its new firmware; wait a few seconds for it to appear again on USB.<br>"
        "You will then be able to update the channels.<br>"));
    QTimer::singleShot(FirmwareTimings::current().afterMotherboardMs, this,
                       &LightSourceFirmwareMotherboardCommunicator::timeOutBeforeUpdateChannelReceived);
}

void LightSourceFirmwareMotherboardCommunicator::timeOutBeforeUpdateChannelReceived()
{
    emit sendChangeUpdateStep(nsFirmware::ReadyToConnect);
}

LightSourceFirmwareChannelCommunicator::LightSourceFirmwareChannelCommunicator(QObject *parent)
    : FirmwareChannelCommunicator(parent)
{
    mHidMode = 0;
    mFileManager.reset(new HEXFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".HEX File (Quillstrand*.hex)"));
}

bool LightSourceFirmwareChannelCommunicator::connectAndIdentify()
{
    return connectAndAsk([this] { sendBootloaderCommand(23, 3, 5000); }, QString());
}

bool LightSourceFirmwareChannelCommunicator::startFirmwareUpdate()
{
    if (!isConnected())
        return false;
    // The file is checked before command 24 goes out, because an erase cannot be undone and a bad
    // file would leave the boards without firmware.
    if (!mFileManager || !mFileManager->checkFile())
        return refuseUnreadableFile(QStringLiteral(".HEX"));
    mCrcVerified = false;
    mRewindFile = true;
    mUpdateInProgress = true;
    sendBootloaderCommand(24, 2, 5000);
    emit sendInformationToView(QStringLiteral("Erasing firmware..."));
    return true;
}

bool LightSourceFirmwareChannelCommunicator::sendBootloaderCommand(quint8 command, int retries, int timeoutMs)
{
    return queueNumberedFileCommand(command, 23, false, retries, timeoutMs);
}

void LightSourceFirmwareChannelCommunicator::handleResponse()
{
    switch (reply(0)) {
    case 23: {
        mCurrentCommand = 0;
        int major = qint8(reply(1));
        int minor = qint8(reply(2));
        // Boards whose bootloader predates the version query answer 0xFF.
        if (reply(1) == 0xFF || reply(2) == 0xFF) {
            major = 2;
            minor = 7;
        }
        mVersionMajor = major;
        mVersionMinor = minor;
        emit sendInformationToView(
            QStringLiteral("<b>Bootloader (channel(s)) connected : </b><br>Version %1.%2<br></b>").arg(major).arg(minor));
        emit sendChangeUpdateStep(nsFirmware::ChannelsConnected);
        break;
    }
    case 24:
        if (!beginProgramming(25))
            reportUpdateFailed(QStringLiteral("the firmware file cannot be read."));
        break;
    case 25:
        // False means no further record was sent, so the chain moves on to the CRC request;
        // otherwise the next answer to 25 comes back here.
        if (!programNextRecords(25))
            programmingEnded(26, 3, 1000);
        break;
    case 26:
        verifyCrc(27);
        break;
    case 27:
        if (mCrcVerified)
            finishUpdate();
        break;
    default:
        break;
    }
}

void LightSourceFirmwareChannelCommunicator::handleNoResponse()
{
    switch (mCurrentCommand) {
    case 23:
        emit sendInformationToView(
            QStringLiteral("<font color=red><b>No bootloader detected! Something unexpected happen...</b></font>"));
        emit sendChangeConnectionState(false);
        break;
    case 24:
        reportUpdateFailed(QStringLiteral("the channel boards did not answer the erase command."));
        break;
    case 25:
        reportUpdateFailed(QStringLiteral("the channel boards did not answer while being programmed."));
        break;
    case 26:
        reportUpdateFailed(QStringLiteral("the channel boards did not answer the verification."));
        break;
    case 27:
        // Boards that have jumped to their application may no longer answer as a bootloader, so
        // silence here completes the update once the CRC has matched.
        if (mCrcVerified)
            finishUpdate();
        break;
    default:
        break;
    }
}
