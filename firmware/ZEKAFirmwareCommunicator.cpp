/*
 * Updates the firmware of one libusb box across a restart. startFirmwareUpdate checks the loaded
 * file, sends the restart bytes, drops the link and starts a timer; reconnectToErase runs on its
 * ticks until the bootloader is reached, then starts the erase. Answers and timeouts arrive in
 * handleResponse and handleNoResponse, which treat the erase failure and the final start command
 * here and pass the rest to the base class. The bootloader does not tell the model, so the one
 * seen before the restart is carried over in mKnownModel and mKnownName and decides which files
 * are accepted until finishUpdate clears it.
 */
#include "firmware/ZEKAFirmwareCommunicator.h"

#include <QDebug>
#include <QFileInfo>

const quint8 ZEKAFirmwareCommunicator::RESET_TO_BOOTLOADER[2] = {0x70, 0x00};

namespace {
// identifyDevice recognises a bootloader by finding "Boot" in this text, so that word has to stay
// in it.
const char *BOOTLOADER_NAME = "ZEKA/NQLX Bootloader";
}

ZEKAFirmwareCommunicator::ZEKAFirmwareCommunicator(QObject *parent) : FirmwareChannelCommunicator(parent)
{
    mHidMode = 0;
    mFileManager.reset(new HEXFirmwareFileManager);
    // No device is known yet, so model 0 selects the filter that lists the files of all models.
    mFileManager->setFileFilter(filterOf(0, QString()));
}

QString ZEKAFirmwareCommunicator::filterOf(int model, const QString &deviceName)
{
    switch (model) {
    case 4:
        return QStringLiteral(".HEX File (ZEKA4_V4*.hex) ;; .HEX File (ZEKA4_V3*.hex)");
    case 8:
        // Both kinds of box have model 8, so only the name tells which of the two file families
        // applies.
        return deviceName.contains(QLatin1String("NQLX")) ? QStringLiteral(".HEX File (NQLX_V*.hex)")
                                                            : QStringLiteral(".HEX File (ZEKA8_V*.hex)");
    default:
        return QStringLiteral(".HEX File (ZEKA4_V3*.hex) ;; .HEX File (ZEKA4_V4*.hex) ;; "
                              ".HEX File (ZEKA8_V*.hex) ;; .HEX File (NQLX_V*.hex)");
    }
}

bool ZEKAFirmwareCommunicator::isExpectedSerial(const QString &serial, bool hid) const
{
    // The box is reached over libusb only, so a HID serial number never matches.
    if (hid)
        return false;
    // After the restart message the application may still be on the bus for a moment. Requiring
    // "Boot" keeps the erase from being started on it.
    if (mExpectBootloader)
        return serial.contains(QLatin1String("Boot"));
    // One word anywhere in the serial number is enough; the comparison is case-sensitive.
    for (const char *word : {"ZEKA", "Optogenetics", "NQLX", "Boot", "5.0"})
        if (serial.contains(QLatin1String(word)))
            return true;
    return false;
}

bool ZEKAFirmwareCommunicator::connectToDevice(int vendorId, int productId)
{
    Q_UNUSED(vendorId)
    Q_UNUSED(productId)
    // Only boxes with the pulse generator's IDs whose serial number carries one of its words
    // are candidates; the box is reached over libusb in both of its modes.
    mHidMode = 0;
    return FirmwareChannelCommunicator::connectToDevice(VENDOR_ID, ZEKA_PRODUCT_ID);
}

bool ZEKAFirmwareCommunicator::isExpectedDevice()
{
    if (!mLink)
        return false;
    const QString serial = mLink->serialNumber();
    if (!isExpectedSerial(serial, false))
        return false;
    // A successful check also sets the model, the name and the file filter, which is why
    // connectAndIdentify has no question to send.
    identifyDevice(serial);
    return true;
}

void ZEKAFirmwareCommunicator::identifyDevice(const QString &serial)
{
    // A serial number without a "V" or "NQLX" is treated as a bootloader, even if "Boot" is
    // absent: plain "ZEKA" gives model 0. "ZEKA4_V3" is kept as the name, and the '4' at index 4
    // gives model 4.
    const bool named = (serial.contains(QLatin1Char('V')) || serial.contains(QLatin1String("NQLX")))
                       && !serial.contains(QLatin1String("Boot"));
    mDeviceName = named ? serial : QString::fromLatin1(BOOTLOADER_NAME);
    // This test has to come first: the substituted bootloader name also contains "NQLX" and would
    // otherwise be taken for model 8.
    if (mDeviceName.contains(QLatin1String("Boot")))
        mModel = 0;
    else if (mDeviceName.contains(QLatin1String("NQLX")))
        mModel = 8;
    else if (mDeviceName.size() >= 5 && mDeviceName.at(4) == QLatin1Char('4'))
        mModel = 4;
    else
        mModel = 8;
    applyFileFilter();
}

void ZEKAFirmwareCommunicator::setKnownModel(int model, const QString &deviceName)
{
    mKnownModel = model;
    mKnownName = deviceName;
    applyFileFilter();
}

int ZEKAFirmwareCommunicator::targetModel() const
{
    // A running application's own model wins; a bootloader (0) falls back to the remembered one.
    // If both are 0, filterOf accepts the files of every model. targetName makes the same test, so
    // model and name always describe the same device.
    return mModel != 0 ? mModel : mKnownModel;
}

QString ZEKAFirmwareCommunicator::targetName() const
{
    return mModel != 0 ? mDeviceName : mKnownName;
}

void ZEKAFirmwareCommunicator::applyFileFilter()
{
    mFileManager->setFileFilter(filterOf(targetModel(), targetName()));
}

bool ZEKAFirmwareCommunicator::loadedFileFitsTarget()
{
    // The directory is cut off because the filter patterns describe bare file names.
    const QString name = QFileInfo(mFileManager->filePath()).fileName();
    if (FirmwareFileManager::fitsFilter(name, filterOf(targetModel(), targetName())))
        return true;
    // The texts are shown as rich text, so names are escaped to keep characters such as '<' from
    // being read as markup.
    emit sendInformationToView(
        QStringLiteral("<font color=red><b>%1 is not a firmware file of this device (%2).</b></font><br>")
            .arg(name.toHtmlEscaped(), targetName().toHtmlEscaped()));
    emit sendInformationToView(QStringLiteral("Nothing was erased. Load a file of this model, then press Update.<br>"));
    return false;
}

bool ZEKAFirmwareCommunicator::connectAndIdentify()
{
    // Reaching the box reads its name from its serial number: nothing to ask it.
    if (!connectAndAsk([] {}, QString(), ZEKA_PRODUCT_ID))
        return false;
    // QString::arg fills the lowest-numbered marker present, so the single argument lands in %3.
    emit sendInformationToView(
        QStringLiteral("<b>ZEKA/NQLX connected : </b><br>%3<br>").arg(mDeviceName.toHtmlEscaped()));
    return true;
}

bool ZEKAFirmwareCommunicator::startFirmwareUpdate()
{
    if (!isConnected())
        return false;
    // The file is read again and checked, and must be one of the model found, before the box
    // is told to restart.
    if (!mFileManager->checkFile())
        return refuseUnreadableFile(QStringLiteral(".HEX"));
    if (!loadedFileFitsTarget())
        return false;
    // Remembered before the link is dropped, because identifying the bootloader will set mModel to
    // 0. If the update starts on a box already in its bootloader, the values given earlier by
    // setKnownModel are kept.
    if (mModel != 0) {
        mKnownModel = mModel;
        mKnownName = mDeviceName;
    }
    emit sendInformationToView(QStringLiteral("Will now reset the device to boot on bootloader...<br>"));
    writeToDevice(RESET_TO_BOOTLOADER, int(sizeof(RESET_TO_BOOTLOADER)));
    disconnectDevice();
    mExpectBootloader = true;
    // The connection outlives an attempt; without the unique flag, a second update would run
    // reconnectToErase twice on each tick.
    connect(mReconnectTimer.data(), &QTimer::timeout, this, &ZEKAFirmwareCommunicator::reconnectToErase,
            Qt::UniqueConnection);
    mReconnectAttempts = 0;
    mReconnectTimer->start(FirmwareTimings::current().reconnectIntervalMs);
    // True means that the restart was requested and the search has begun, not that anything has
    // been written.
    return true;
}

void ZEKAFirmwareCommunicator::reconnectToErase()
{
    if (connectAndIdentify()) {
        // Stopped before erasing, so that no further tick tries to reconnect in the middle of the
        // update.
        mReconnectTimer->stop();
        mReconnectAttempts = 0;
        mExpectBootloader = false;
        // The bootloader says nothing of the model: the file must still be one of the model
        // seen before the restart.
        applyFileFilter();
        // The file on disk may have changed during the restart, so it is checked once more while
        // the old firmware is still in place.
        if (!mFileManager->checkFile() || !loadedFileFitsTarget()) {
            emit sendInformationToView(QStringLiteral(
                "<font color=red><b>Firmware update failed: the firmware file cannot be used.</b></font><br>"));
            emit sendChangeUpdateStep(nsFirmware::Connected);
            return;
        }
        // A new attempt starts with a zero count and a rewound file, whatever an earlier one left
        // behind; both are set before the erase begins.
        mSegmentCount = 0;
        mRewindFile = true;
        startErasing();
        emit sendInformationToView(QStringLiteral("Erasing firmware..."));
        return;
    }
    // While attempts remain, the timer keeps running and the next tick tries again.
    if (!reconnectionsUsedUp())
        return;
    // Left set, this flag would make isExpectedSerial refuse a box that has gone back to its
    // application.
    mExpectBootloader = false;
    reportNoBootloader(QStringLiteral(
        "The firmware was not changed. Check the USB cable, switch the box off and on, then connect again "
        "and press Update to retry.<br>"));
}

void ZEKAFirmwareCommunicator::handleResponse()
{
    // Command 5 starts the new firmware. Its answer ends the update only once the CRC was
    // verified; otherwise it is consumed here without reaching the base class.
    if (mCurrentCommand == 5 && reply(0) == 5) {
        if (mCrcVerified)
            finishUpdate(true);
        return;
    }
    FirmwareChannelCommunicator::handleResponse();
}

void ZEKAFirmwareCommunicator::handleNoResponse()
{
    switch (mCurrentCommand) {
    case 2:
        // The erase got no answer. mKnownModel is not cleared here, so a box found again in its
        // bootloader still accepts only files of its own model.
        mUpdateInProgress = false;
        mCurrentCommand = 0;
        emit sendInformationToView(QStringLiteral("<font color=red><b>Could not erase the firmware!<br></b></font>"));
        emit sendInformationToView(QStringLiteral(
            "An unexpected problem happen... make sure the device is powered ON and correctly plugged before "
            "trying to reconnect to it.<br>"));
        emit sendInformationToView(QStringLiteral(
            "If your are trying to update an old ZEKA_4, make sure the OUTPUT#3 & OUTPUT#4 are connected together "
            "via a BNC cable.<br>"));
        emit sendChangeConnectionState(false);
        break;
    case 5:
        // Silence after the start command is not a failed update: the firmware is already written
        // and verified, so the user is only asked to switch the box off and on.
        if (mCrcVerified)
            finishUpdate(false);
        break;
    default:
        // Programming and verification failures are reported by the channel-board base.
        FirmwareChannelCommunicator::handleNoResponse();
        break;
    }
}

void ZEKAFirmwareCommunicator::finishUpdate(bool jumpAnswered)
{
    mCurrentCommand = 0;
    mUpdateInProgress = false;
    // Cleared together with the command, so that a late answer or timeout cannot finish the same
    // update twice.
    mCrcVerified = false;
    mKnownModel = 0;
    mKnownName.clear();
    // Has to follow the clearing above: with a bootloader's mModel of 0 and no known model, the
    // filter opens to the files of all models for the next box.
    applyFileFilter();
    disconnectDevice();
    emit sendChangeUpdateStep(nsFirmware::ReadyToConnect);
    if (jumpAnswered) {
        emit sendInformationToView(
            QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
        emit sendInformationToView(QStringLiteral(
            "The box restarts with its new firmware; you can now restart the software and the device to finish "
            "updating.<br>"));
    } else {
        emit sendInformationToView(QStringLiteral(
            "<font color=orange><b>The new firmware is written and verified, but the box did not confirm that it "
            "started it.</b></font><br>"));
        emit sendInformationToView(
            QStringLiteral("Switch the box off and on again to start the new firmware.<br>"));
    }
}
