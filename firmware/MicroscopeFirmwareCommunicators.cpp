/*
 * Updates a microscope's motherboard over HID, and the 2-color model's light-source boards by CAN
 * messages passed through the driver library. The HID side is driven by answers: handleResponse
 * sends whatever follows the code received, and flags such as mEraseDone keep a repeated answer
 * from running a stage twice. The CAN side runs its update inside startFirmwareUpdate, which
 * blocks in waitFor while events go on; handleResponse records the boards' answers in members and
 * calls wakeWait. Disconnecting sets mAborted, which ends such a wait. Connecting must come first,
 * since its answers fill in mChannelCount.
 */
#include "firmware/MicroscopeFirmwareCommunicators.h"

#include "driver/IMicroscopeDriverController.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include "common/LogCategories.h"

// ---- HidMicroscopeMotherboardCommunicator --------------------------------------------------

HidMicroscopeMotherboardCommunicator::HidMicroscopeMotherboardCommunicator(const Model &model, QObject *parent)
    : FirmwareMotherboardCommunicator(parent), mModel(model)
{
    mHidMode = 1;
    // Single shot, because each firing starts programming from the first record again.
    mAfterEraseTimer.setSingleShot(true);
    connect(&mAfterEraseTimer, &QTimer::timeout, this, &HidMicroscopeMotherboardCommunicator::startProgramming);
}

bool HidMicroscopeMotherboardCommunicator::isExpectedSerial(const QString &serial, bool hid) const
{
    // Every microscope bootloader is a candidate, so that another model's is named as such.
    return hid && serial.contains(QLatin1String("microscope"), Qt::CaseInsensitive);
}

int HidMicroscopeMotherboardCommunicator::minimumReplyLength(quint8 code) const
{
    switch (code) {
    // Code 1 needs three bytes because handleResponse reads reply(1) and reply(2) as the version.
    case 1:
    case 4:
        return 3;
    case 2:
        return isRecentBootloader() ? 2 : 1; // a recent bootloader says whether the segment is erased
    default:
        return 1;
    }
}

bool HidMicroscopeMotherboardCommunicator::connectAndIdentify()
{
    // A link that is already open is reused, so a second call just repeats the identification.
    if (!isConnected() && !connectToDevice(VENDOR_ID, PRODUCT_ID)) {
        emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
        emit sendInformationToView(QStringLiteral("No compatible microscope found...<br>"));
        emit sendInformationToView(
            QStringLiteral("Please make sure the device is correctly connected via the <b><u>%1 port</u></b>, then retry.<br>")
                .arg(QStringLiteral("USB")));
        return false;
    }
    mPollTimer->start(FirmwareTimings::current().pollIntervalMs);
    if (!isExpectedDevice()) {
        emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
        emit sendInformationToView(
            QStringLiteral("No compatible programmation has been found on the device (bootloader or firmware).<br>"));
        return false;
    }
    // The version of an earlier connection is forgotten here. The answer to command 1 arrives
    // later, in handleResponse, so a true result means that the right model was found, not that
    // its bootloader has answered.
    mVersionMajor = 0;
    mVersionMinor = 0;
    mSegmentsErased = 0;
    sendBootloaderCommand(1, 30, 200);
    emit sendInformationToView(QStringLiteral("<font color=green><b>Successfully connected to device!</b></font>"));
    return true;
}

bool HidMicroscopeMotherboardCommunicator::isExpectedDevice()
{
    if (mHidMode != 1 || !mLink)
        return false;
    const QString serial = mLink->serialNumber();
    if (serial.isEmpty())
        return false;
    // This match is case-sensitive and model-specific, unlike the one in isExpectedSerial. A
    // serial containing "Microscope2" gets through there, but fails here when mModel.word is
    // "Microscope1", and the user is then told which updater to take. A missing serial returned
    // false earlier, without that advice.
    if (serial.contains(mModel.word))
        return true;
    emit sendInformationToView(QStringLiteral("<font color=red><b>Wrong microscope model detected!</b></font>"));
    emit sendInformationToView(mModel.wrongModelText);
    return false;
}

bool HidMicroscopeMotherboardCommunicator::sendBootloaderCommand(quint8 command, int retries, int timeoutMs)
{
    // The 1 is the lowest command code of this bootloader, whose codes run from 1 to 5 here.
    return queueNumberedFileCommand(command, 1, mModel.indexedCommands, retries, timeoutMs);
}

bool HidMicroscopeMotherboardCommunicator::startFirmwareUpdate()
{
    if (!isConnected() || mUpdateInProgress)
        return false;
    // Nothing is erased before the whole file has been read again and checked.
    if (!mFileManager || !mFileManager->checkFile())
        return refuseUnreadableFile(QStringLiteral(".MCS"));
    mSegmentsErased = 0;
    mSegmentCount = mFileManager->getNumberOfSegments();
    // Zero segments must stop here: on a recent bootloader the first erase answer would find 0
    // erased of 0, take the erase as complete and start programming.
    if (mSegmentCount == 0) {
        emit sendInformationToView(QStringLiteral(
            "<font color=red><b>.MCS File reading failed... please, try to load the file again.<br></b></font>"));
        return false;
    }
    // Flags left from an earlier run would derail this one: mEraseDone would make handleResponse
    // ignore the erase answers, and mCrcVerified would make it skip the check. They are reset
    // before the first command goes out.
    mEraseDone = false;
    mEraseRefusals = 0;
    mProgrammingDone = false;
    mCrcVerified = false;
    mRewindFile = true;
    mUpdateInProgress = true;
    // A recent bootloader erases in steps that answer one by one, so 1000 ms is allowed for an
    // answer. An older one answers once for the whole erase and gets 330000 ms, which is five and
    // a half minutes.
    if (isRecentBootloader()) {
        sendBootloaderCommand(2, 3, 1000);
        emit sendInformationToView(
            QStringLiteral("Erasing motherboard firmware. It can take up to %1 minutes.").arg(2));
    } else {
        sendBootloaderCommand(2, 3, 330000);
        emit sendInformationToView(QStringLiteral("Erasing firmware..."));
    }
    return true;
}

void HidMicroscopeMotherboardCommunicator::startProgramming()
{
    // An older bootloader is given a moment after its erase; the board may be gone by then.
    if (!isConnected() || !mUpdateInProgress)
        return;
    // Programming has to begin at the first record, wherever earlier reading left the file.
    mRewindFile = true;
    if (!sendBootloaderCommand(3, 3, 5000)) {
        reportUpdateFailed(QStringLiteral("the firmware file cannot be read (%1).")
                               .arg(mFileManager->lastError().toHtmlEscaped()));
        return;
    }
    emit sendInformationToView(QStringLiteral("Programming the new firmware on device... Please, be patient!"));
}

void HidMicroscopeMotherboardCommunicator::handleResponse()
{
    const quint8 code = reply(0);
    switch (code) {
    case 1:
        takeBootloaderVersion(qint8(reply(1)), qint8(reply(2)));
        break;
    case 2:
        // An erase answer that comes outside an update, or after the erase was found complete,
        // must not start programming.
        if (!mUpdateInProgress || mEraseDone)
            break;
        if (isRecentBootloader()) {
            // The count is tested before another step is asked for, so programming begins at the
            // answer that finds all segments erased. Both counters then drop to 0 and would
            // compare equal again; mEraseDone is what stops a late answer from beginning the
            // programming a second time.
            if (mSegmentsErased == mSegmentCount) {
                mEraseDone = true;
                mSegmentCount = 0;
                mSegmentsErased = 0;
                if (!beginProgramming(3))
                    reportUpdateFailed(QStringLiteral("the firmware file cannot be read."));
                break;
            }
            // Asks for the next step and returns; the answer to it comes back to this same case.
            if (eraseNextSegment())
                emit sendProgressionToView(mSegmentsErased, mSegmentCount);
        } else {
            mEraseDone = true;
            emit sendInformationToView(QStringLiteral("<font color=green><b>Erase completed.<br></b></font>"));
            // Programming is left to startProgramming, which the timer calls and which checks
            // again that the link and the update still exist.
            mAfterEraseTimer.start(FirmwareTimings::current().afterEraseMs);
        }
        break;
    case 3:
        // An answer to 3 sends more records until none are left, and then asks for the CRC with
        // command 4. mProgrammingDone keeps an extra answer from asking twice.
        if (!programNextRecords(3) && !mProgrammingDone)
            programmingEnded(4, 3, 5000);
        break;
    case 4:
        // The board's MCS file manager makes the CRC lines name ".MCS".
        if (!mCrcVerified)
            verifyCrc(5);
        break;
    default:
        // There is no case for 5: while command 5 is pending with a matched CRC, an answer with
        // any code not listed above completes the update.
        if (mCurrentCommand == 5 && mCrcVerified)
            onUpdateFinished();
        break;
    }
}

void HidMicroscopeMotherboardCommunicator::onUpdateFinished()
{
    // A pending start of programming must not fire once the update is over.
    mAfterEraseTimer.stop();
    reportMotherboardUpdated();
    emit sendInformationToView(QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
    emit sendInformationToView(
        QStringLiteral("The microscope starts its new firmware; wait a few seconds before using it.<br>"));
    emit sendChangeConnectionState(false);
}

MicroscopeFirmwareMotherboardCommunicator::MicroscopeFirmwareMotherboardCommunicator(QObject *parent)
    : HidMicroscopeMotherboardCommunicator(
          Model{QStringLiteral("Microscope1"),
                QStringLiteral("You're trying to update a 2-color microscope with the (single) microscope updater! "
                               "Please use the updater associated to your product.<br>"),
                false, nsFirmware::FileLoaded},
          parent)
{
    mFileManager.reset(new MCSFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".MCS File (Vistrel*.mcs)"));
}

Microscope2ColorFirmwareMotherboardCommunicator::Microscope2ColorFirmwareMotherboardCommunicator(QObject *parent)
    : HidMicroscopeMotherboardCommunicator(
          Model{QStringLiteral("Microscope2"),
                QStringLiteral("You're trying to update a (single) microscope with the 2-color microscope updater! "
                               "Please use the updater associated to your product.<br>"),
                true, nsFirmware::MotherboardFileLoaded},
          parent)
{
    mFileManager.reset(new MCSVivadoFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".MCS File (DualVistrel*.mcs)"));
}

void Microscope2ColorFirmwareMotherboardCommunicator::timeOutBeforeUpdateChannelReceived()
{
    emit sendChangeUpdateStep(nsFirmware::ReadyToConnect);
}

// ---- Microscope2ColorFirmwareChannelCommunicator -------------------------------------------

Microscope2ColorFirmwareChannelCommunicator::Microscope2ColorFirmwareChannelCommunicator(QObject *parent)
    : FirmwareChannelCommunicator(parent), mLibrary(MicroscopeDriverLibrary::instance()), mReplyTimer(new QTimer)
{
    // No USB here: the boards are reached through the driver library only.
    mHidMode = 2;
    // Without the bus and the polling slot, the inherited USB handling cannot run beside the CAN
    // traffic. Silence is noticed by mReplyTimer instead, which calls handleNoResponse.
    mBus.reset();
    disconnect(mPollTimer.data(), &QTimer::timeout, this, &FirmwareCommunicator::pollUSB);
    mReplyTimer->setSingleShot(true);
    mReplyTimer->setInterval(FirmwareTimings::current().canReplyMs);
    connect(mReplyTimer.data(), &QTimer::timeout, this, &Microscope2ColorFirmwareChannelCommunicator::handleNoResponse);
    mFileManager.reset(new HEXFirmwareFileManager);
    mFileManager->setFileFilter(QStringLiteral(".HEX File (Quillstrand*.hex)"));
}

Microscope2ColorFirmwareChannelCommunicator::~Microscope2ColorFirmwareChannelCommunicator()
{
    // A wait still running returns at once and touches nothing of this object; the driver
    // this communicator started is stopped with it.
    mAborted = true;
    if (mWaitLoop)
        mWaitLoop->quit();
    mReplyTimer->stop();
    stopDriver();
}

QByteArray Microscope2ColorFirmwareChannelCommunicator::canMessage(const QByteArray &bytes)
{
    // The message has a fixed size: shorter input is padded with CAN_FILL, and longer input is cut
    // off at CAN_MESSAGE_SIZE without notice, so callers must keep within it.
    QByteArray message(CAN_MESSAGE_SIZE, CAN_FILL);
    std::copy(bytes.constBegin(), bytes.constBegin() + qMin(bytes.size(), CAN_MESSAGE_SIZE), message.begin());
    return message;
}

bool Microscope2ColorFirmwareChannelCommunicator::isConnected()
{
    // mDriverStarted is tested first, so the library is not asked about a connection before this
    // object has started the driver.
    return mDriverStarted && mLibrary && mLibrary->isDriverConnected();
}

void Microscope2ColorFirmwareChannelCommunicator::stopDriver()
{
    // The signal is cut before the driver goes, so that no message from the controller arrives
    // during or after the shutdown.
    if (mControllerObject)
        QObject::disconnect(mControllerObject, nullptr, this, nullptr);
    mControllerObject.clear();
    mController = nullptr;
    if (mDriverStarted && mLibrary) {
        // Cleared before killDriver, so that a call re-entering from there sees a stopped driver
        // and does not kill it twice.
        mDriverStarted = false;
        mLibrary->killDriver();
    }
    mDriverStarted = false;
}

void Microscope2ColorFirmwareChannelCommunicator::disconnectDevice()
{
    // Kept aside because the flag is cleared next, while the messages at the end still depend on
    // it.
    const bool wasUpdating = mUpdateInProgress;
    mUpdateInProgress = false;
    mVersionMajor = 0;
    mVersionMinor = 0;
    mVersionPatch = 0;
    mChannelCount = 0;
    mCurrentCommand = 0;
    mInBootloader = false;
    mReplyTimer->stop();
    mPollTimer->stop();
    // Set before wakeWait: a woken waitFor first looks at mAborted, and without it would simply go
    // back to waiting.
    mAborted = true;
    wakeWait();
    stopDriver();
    emit sendInformationToView(QStringLiteral("Disconnected from device<br>"));
    if (wasUpdating) {
        emit sendInformationToView(QStringLiteral(
            "<font color=red><b>Firmware update interrupted: the connection to the microscope was closed.</b></font><br>"));
        emit sendInformationToView(QStringLiteral(
            "The light-source boards may wait in their bootloader. Connect again, load the file and press Update "
            "to finish the update.<br>"));
    }
}

void Microscope2ColorFirmwareChannelCommunicator::wakeWait()
{
    if (mWaitLoop)
        mWaitLoop->quit();
}

// Waits up to timeoutMs while the event loop keeps running, so answers, timers and the Disconnect
// button still work. The condition is tested at the start, after a wakeWait and at the deadline,
// not continuously, so code that makes it true should call wakeWait. After Aborted the object may
// no longer exist, and the caller must return without touching a member.
Microscope2ColorFirmwareChannelCommunicator::WaitEnd
Microscope2ColorFirmwareChannelCommunicator::waitFor(int timeoutMs, const std::function<bool()> &done)
{
    QPointer<Microscope2ColorFirmwareChannelCommunicator> self(this);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (mAborted)
            return WaitEnd::Aborted;
        if (done && done())
            return WaitEnd::Done;
        // The time left is computed anew on each round, so being woken early does not extend the
        // wait. With 1000 ms allowed and a wake at 300 ms, the next loop runs for at most 700 ms.
        const qint64 left = timeoutMs - clock.elapsed();
        // Without a condition this is a plain pause, and reaching its end is success rather than a
        // timeout.
        if (left <= 0)
            return done ? WaitEnd::TimedOut : WaitEnd::Done;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(int(left));
        // Waits can nest, so the outer loop is remembered and put back afterwards; mWaitLoop would
        // otherwise point to a local object that is gone.
        QEventLoop *outer = mWaitLoop;
        mWaitLoop = &loop;
        loop.exec();
        // Handling an event may have deleted this communicator. self is then null, and even
        // restoring mWaitLoop would write to freed memory.
        if (!self)
            return WaitEnd::Aborted; // destroyed meanwhile
        mWaitLoop = outer;
    }
}

bool Microscope2ColorFirmwareChannelCommunicator::connectAndIdentify()
{
    emit sendInformationToView(QStringLiteral("Trying to establish Ethernet connection... please be patient.<br>"));
    emit sendProgressionToView(0, 0);
    mAborted = false;
    mChannelCount = 0;
    mInBootloader = false;
    if (!mLibrary)
        return false;
    // A driver that is still running from an earlier attempt is reused, not started a second time.
    if (!mDriverStarted) {
        mLibrary->startDriver(0);
        mDriverStarted = true;
    }
    const WaitEnd end = waitFor(FirmwareTimings::current().canConnectWaitMs, [this] { return isConnected(); });
    if (end == WaitEnd::Aborted)
        return false;
    bool result = false;
    // The connection itself is asked again here, so the outcome does not hang on whether the wait
    // ended by its condition or by its deadline.
    if (isConnected()) {
        mController = mLibrary->getControllerPtr();
        // The interface pointer is not used as a QObject directly; the cast finds the QObject side
        // of the same controller, which the connection needs. It gives null if there is none, and
        // that case ends in a disconnect.
        mControllerObject = dynamic_cast<QObject *>(mController);
        if (mControllerObject) {
            // The signal is found by name at run time. UniqueConnection matters when the user
            // connects again with the same controller: a second connection would deliver each
            // answer twice.
            connect(mControllerObject, SIGNAL(canMessageReceived(QByteArray)), this,
                    SLOT(onCANMessageReceived(QByteArray)), Qt::UniqueConnection);
        }
        if (!mControllerObject) {
            emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
            disconnectDevice();
        } else if (isExpectedDevice()) {
            mPollTimer->start(FirmwareTimings::current().pollIntervalMs);
            // Starts a chain that goes on after this method has returned: 21 asks for the number
            // of boards, its answer sends 73 for their firmware version, and silence after 73
            // leads to 31 and 23, the way into the bootloader. A true result therefore does not
            // yet mean that any board was found.
            sendBootloaderCommand(21, 500, 10);
            emit sendInformationToView(QStringLiteral("<font color=green><b>Successfully connected to device!</b></font>"));
            result = true;
        } else {
            emit sendInformationToView(QStringLiteral("<font color=red><b>Wrong microscope model detected!</b></font>"));
            emit sendInformationToView(QStringLiteral(
                "You're trying to update a (single) microscope with the 2-color microscope updater! Please use the "
                "updater associated to your product.<br>"));
            disconnectDevice();
        }
    } else {
        emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
        emit sendInformationToView(QStringLiteral(
            "No compatible device found, please make sure it's correctly connected and programmed... then retry.<br>"));
        disconnectDevice();
    }
    emit sendProgressionToView(0, 100);
    return result;
}

bool Microscope2ColorFirmwareChannelCommunicator::isExpectedDevice()
{
    if (!mLibrary)
        return false;
    const QString version = QString::fromStdString(mLibrary->getFirmwareVersion());
    static const QRegularExpression pattern(QStringLiteral("[0-9]+\\.[0-9]+"));
    QRegularExpressionMatch last;
    QRegularExpressionMatchIterator it = pattern.globalMatch(version);
    // The last number pair in the text counts. From "1.4 / 2.10" this keeps 2.10, giving major 2
    // and minor 10, which is accepted; a text with just "1.9" is refused, because the major number
    // has to be above 1.
    while (it.hasNext())
        last = it.next();
    if (last.hasMatch()) {
        const QStringList parts = last.captured(0).split(QLatin1Char('.'));
        // Digits beyond an int's range read as 0: refused.
        mVersionMajor = parts.first().toInt();
        mVersionMinor = parts.last().toInt();
        mVersionPatch = 0;
    }
    return mVersionMajor > 1;
}

void Microscope2ColorFirmwareChannelCommunicator::onStatusChanged(QString msg, int timeout)
{
    Q_UNUSED(timeout)
    emit sendInformationToView(msg.toHtmlEscaped());
}

void Microscope2ColorFirmwareChannelCommunicator::onCANMessageReceived(QByteArray datagram)
{
    // Status messages of the relay (0x12) are not the boards' answers.
    if (datagram.isEmpty() || quint8(datagram.at(0)) == 0x12)
        return;
    const quint8 code = quint8(datagram.at(0));
    // The least length is the highest index handleResponse reads, plus one: 73 reads up to
    // reply(4) and needs 5, 26 reads up to reply(2) and needs 3. Codes not listed need just their
    // code byte.
    int needed = 1;
    switch (code) {
    case 21:
    case 24:
        needed = 2;
        break;
    case 73:
        needed = 5;
        break;
    case 0:
    case 23:
    case 64:
        needed = 4;
        break;
    case 26:
        needed = 3;
        break;
    default:
        break;
    }
    if (datagram.size() < needed) {
        qCDebug(lcFirmware) << Q_FUNC_INFO << "short CAN reply" << code << "of" << datagram.size() << "bytes dropped";
        return;
    }
    const int n = qMin(datagram.size(), 8);
    // The buffer is cleared first so that a short answer is followed by zeros, not by bytes of the
    // previous one. That is why mRxLength can be 8 whatever arrived.
    std::fill(mRxBuffer, mRxBuffer + 8, quint8(0));
    std::copy(datagram.constBegin(), datagram.constBegin() + n, mRxBuffer);
    mRxLength = 8;
    handleResponse();
}

bool Microscope2ColorFirmwareChannelCommunicator::sendBootloaderCommand(quint8 command, int retries, int timeoutMs)
{
    // Recorded before anything is sent, because handleNoResponse and the bootloader case of
    // handleResponse judge by mCurrentCommand, and an answer may arrive during the sending.
    mCurrentCommand = command;
    mRetries = retries;
    mRetriesLeft = retries;
    mTimeoutMs = timeoutMs;
    if (!mDriverStarted || !mLibrary)
        return false;
    QList<QByteArray> messages;
    bool configuration = false;
    // With no board known, the per-board loops below add no message and the command still returns
    // true. startFirmwareUpdate therefore refuses a count of 0 itself.
    const int boards = qMax(0, mChannelCount);
    switch (command) {
    case 21:
    case 23:
    case 73:
        messages << canMessage(QByteArray().append(char(command)).append(char(0)).append(char(0)));
        // Of the commands here, just these three questions arm the reply timer, and it runs for
        // canReplyMs whatever timeoutMs was passed. The erase and the CRC check are timed by
        // waitFor in startFirmwareUpdate.
        mReplyTimer->start(FirmwareTimings::current().canReplyMs);
        break;
    case 24:
        for (int c = 0; c < boards; ++c)
            messages << canMessage(QByteArray().append(char(24)).append(char(c)).append(char(0)));
        break;
    case 25: {
        QByteArray head;
        head.append(char(25)).append(char(0));
        if (mFirstProgramPacket)
            head.append(char(25));
        if (mRewindFile && !mFileManager->rewindFile())
            return false;
        quint8 first[MAX_CAN_RECORD];
        quint8 second[MAX_CAN_RECORD];
        // One call takes up to two records. Five records go out as 2, 2 and 1, and the fourth call
        // finds nothing and returns false. That false stands for the end of the file as well as
        // for a failed read, so the caller has to ask hasReadError.
        const int firstSize = mFileManager->readNextRecord(first, MAX_CAN_RECORD);
        if (firstSize <= 0)
            return false;
        const int secondSize = mFileManager->readNextRecord(second, MAX_CAN_RECORD);
        QByteArray packet = head;
        packet.append(reinterpret_cast<const char *>(first), firstSize);
        if (secondSize > 0)
            packet.append(reinterpret_cast<const char *>(second), secondSize);
        for (int c = 0; c < boards; ++c) {
            QByteArray bytes;
            bytes.append(char(25)).append(char(c));
            if (mFirstProgramPacket)
                bytes.append(char(25));
            messages << canMessage(bytes + packet);
        }
        mFirstProgramPacket = false;
        break;
    }
    case 26: {
        const FirmwareImageInfo info = mFileManager->loadFirmwareFile();
        if (info.length == 0)
            return false;
        for (int c = 0; c < boards; ++c) {
            QByteArray bytes;
            bytes.append(char(26)).append(char(c));
            // Address, length and CRC go out low byte first: an address of 0x12345678 becomes 78
            // 56 34 12. With the command and board number in front, this makes 2 + 4 + 4 + 2 = 12
            // bytes before padding.
            for (int i = 0; i < 4; ++i)
                bytes.append(char(quint8(info.startAddress >> (8 * i))));
            for (int i = 0; i < 4; ++i)
                bytes.append(char(quint8(info.length >> (8 * i))));
            bytes.append(char(quint8(info.crc & 0xFF))).append(char(quint8(info.crc >> 8)));
            messages << canMessage(bytes);
        }
        break;
    }
    case 29:
    case 30:
        for (int c = 0; c < boards; ++c)
            messages << canMessage(QByteArray().append(char(command)).append(char(c)).append(char(0)));
        mFirstProgramPacket = true;
        break;
    case 31:
        // Commands 31 and 32 take the configuration route, not the command route. Each is a
        // sequence of three messages, sent in the order listed.
        configuration = true;
        messages << canMessage(QByteArray::fromHex("000100")) << canMessage(QByteArray::fromHex("1f0000"))
                 << canMessage(QByteArray::fromHex("000600"));
        break;
    case 32:
        configuration = true;
        messages << canMessage(QByteArray::fromHex("000100")) << canMessage(QByteArray::fromHex("1f8000"))
                 << canMessage(QByteArray::fromHex("000000"));
        break;
    default:
        return false;
    }
    for (const QByteArray &message : qAsConst(messages)) {
        // Each message may reach a peer that answers at once; the driver may be stopped then.
        if (!mDriverStarted)
            return false;
        if (configuration)
            mLibrary->sendCanConfigViaEthernet(message);
        else
            mLibrary->sendCanCmdViaEthernet(message);
    }
    return true;
}

void Microscope2ColorFirmwareChannelCommunicator::handleResponse()
{
    // Something has arrived, so the pending silence must not be reported. The cases below arm the
    // timer again where they ask a further question.
    mReplyTimer->stop();
    const quint8 code = reply(0);
    switch (code) {
    case 21:
        // The count is read as signed, so a byte such as 0xFF becomes -1 and is treated as no
        // board at all.
        mChannelCount = qint8(reply(1));
        if (mChannelCount <= 0) {
            mChannelCount = 0;
            emit sendInformationToView(QStringLiteral(
                "<font color=red><b>The microscope reports no light-source board.</b></font><br>"));
        }
        sendBootloaderCommand(73, 4, 1000);
        break;
    case 73:
        mVersionMajor = qint8(reply(2));
        mVersionMinor = qint8(reply(3));
        mVersionPatch = qint8(reply(4));
        mInBootloader = false;
        emit sendInformationToView(QStringLiteral("<b>Firmware (channel(s)) connected : </b><br>Version %1.%2.%3<br>")
                                       .arg(mVersionMajor)
                                       .arg(mVersionMinor)
                                       .arg(mVersionPatch));
        break;
    case 0:
    case 23:
    case 64:
        // These codes count as the bootloader's answer only while command 23 is pending; at other
        // times they must not set mInBootloader.
        if (mCurrentCommand != 23)
            break;
        mVersionMajor = qint8(reply(2));
        mVersionMinor = qint8(reply(3));
        mVersionPatch = 0;
        mInBootloader = true;
        emit sendInformationToView(QStringLiteral("<b>Bootloader (channel(s)) connected : </b><br>Version %1.%2<br></b>")
                                       .arg(mVersionMajor)
                                       .arg(mVersionMinor));
        wakeWait();
        break;
    case 24:
        qCDebug(lcFirmware) << "ERASH_FLASH_CH received !";
        // Only a board number within the known range is recorded: with four boards, 0 to 3 count,
        // while 0xFF reads as -1 and is ignored. The erase wait is then woken to compare the
        // number of confirmed boards.
        if (mUpdateInProgress && qint8(reply(1)) >= 0 && qint8(reply(1)) < mChannelCount) {
            mErasedBoards.insert(reply(1));
            wakeWait();
        }
        break;
    case 26: {
        // An answer outside the verification stage must not count towards its result.
        if (!mAwaitingCrc)
            break;
        // Low byte first, as in the request: the bytes CD AB give 0xABCD.
        const quint16 boardCrc = quint16(reply(1) | reply(2) << 8);
        const FirmwareImageInfo info = mFileManager->loadFirmwareFile();
        ++mCrcReplies;
        if (info.length > 0 && boardCrc == info.crc) {
            emit sendInformationToView(
                QStringLiteral("<font color=green><b>%1 File CRC verification successful.<br></b></font>")
                    .arg(QStringLiteral(".HEX")));
        } else {
            mCrcMismatch = true;
            emit sendInformationToView(QStringLiteral("<font color=red><b>%1 File CRC verification failed.<br></b></font>")
                                           .arg(QStringLiteral(".HEX")));
        }
        wakeWait();
        break;
    }
    default:
        // An unlisted code is not the answer waited for, so the timer stopped above starts again
        // with its full time.
        mReplyTimer->start(FirmwareTimings::current().canReplyMs);
        break;
    }
}

void Microscope2ColorFirmwareChannelCommunicator::handleNoResponse()
{
    switch (mCurrentCommand) {
    case 21:
        emit sendInformationToView(QStringLiteral("<font color=red><b>Motherboard error!</b></font><br>"));
        emit sendInformationToView(QStringLiteral(
            "No channels detected... Please, click disconnect, unplug the device and wait a few seconds!<br>Then, try again!"));
        emit sendChangeConnectionState(false);
        break;
    case 23:
        emit sendInformationToView(
            QStringLiteral("No compatible programmation has been found on the device (bootloader or firmware).<br>"));
        emit sendInformationToView(
            QStringLiteral("<font color=red><b>No bootloader detected! Something unexpected happen...</b></font>"));
        emit sendChangeConnectionState(false);
        break;
    case 73:
        emit sendInformationToView(QStringLiteral("No firmware found...<br>"));
        emit sendInformationToView(QStringLiteral("Will now reset the device to boot on bootloader...<br>"));
        // Silence after 73 is taken as boards without running firmware. 31 is sent before 23
        // because the bootloader has to be running to answer; 23 then arms the timer again, and a
        // second silence ends in the case for 23.
        sendBootloaderCommand(31, 1, 1000);
        sendBootloaderCommand(23, 3, 5000);
        break;
    case 24:
        // Just logged: the wait in startFirmwareUpdate decides whether the erase failed, and
        // reports how many boards confirmed it.
        qCDebug(lcFirmware) << "No response from ERASE_FLASH";
        break;
    default:
        break;
    }
}

bool Microscope2ColorFirmwareChannelCommunicator::recordsFitMessages()
{
    // Tests the whole file before anything is erased, since a record too long for a CAN message
    // would otherwise surface halfway through programming. It leaves the file at its end, so
    // programming has to rewind it.
    if (!mFileManager->rewindFile())
        return false;
    quint8 record[FirmwareFileManager::MAX_RECORD_BYTES];
    int line = 0;
    for (;;) {
        // The record is looked at first and consumed at the end of the loop, which is what moves
        // on to the next one. The buffer holds the largest record, so an oversized one can be
        // measured and named.
        const int size = mFileManager->peekNextRecord(record, FirmwareFileManager::MAX_RECORD_BYTES);
        if (size <= 0)
            break;
        ++line;
        if (size > MAX_CAN_RECORD) {
            emit sendInformationToView(QStringLiteral(
                "<font color=red><b>Record %1 of the file holds %2 data bytes; the light-source boards take at most %3.</b></font><br>")
                                           .arg(line)
                                           .arg(size - 5)
                                           .arg(MAX_CAN_RECORD - 5));
            return false;
        }
        mFileManager->readNextRecord(record, FirmwareFileManager::MAX_RECORD_BYTES);
    }
    return !mFileManager->hasReadError();
}

void Microscope2ColorFirmwareChannelCommunicator::failUpdate(const QString &reason)
{
    // Cleared first, so that a CRC answer arriving after the failure is ignored.
    mAwaitingCrc = false;
    reportUpdateFailed(reason);
}

bool Microscope2ColorFirmwareChannelCommunicator::startFirmwareUpdate()
{
    // mWaitLoop is set while connectAndIdentify or an earlier update is still waiting. Events run
    // during such a wait, so the user could otherwise start an update inside it.
    if (!isConnected() || mUpdateInProgress || mWaitLoop)
        return false;
    // Refused before anything is sent: no board to update, or no usable file.
    if (mChannelCount <= 0) {
        emit sendInformationToView(QStringLiteral(
            "<font color=red><b>No light-source board to update: the microscope reports none.</b></font><br>"));
        return false;
    }
    if (!mFileManager->checkFile() || !recordsFitMessages())
        return refuseUnreadableFile(QStringLiteral(".HEX"));
    const FirmwareTimings &timings = FirmwareTimings::current();
    mAborted = false;
    mUpdateInProgress = true;
    mErasedBoards.clear();
    mCrcReplies = 0;
    mCrcMismatch = false;
    // While it runs, only Disconnect stays enabled.
    emit sendChangeUpdateStep(nsFirmware::ChannelsUpdating);

    // Boards already in their bootloader, as after a connection where 73 stayed unanswered, skip
    // the erase and the restart and go straight to programming.
    if (!mInBootloader) {
        emit sendInformationToView(QStringLiteral("Erasing channel firmware. It can take up to %1 minutes.").arg(1));
        emit sendInformationToView(QStringLiteral("Erasing firmware..."));
        sendBootloaderCommand(32, 1, 1000);
        sendBootloaderCommand(24, 2, 5000);
        WaitEnd end = waitFor(timings.canEraseWaitMs, [this] { return mErasedBoards.size() >= mChannelCount; });
        // Nothing is reported or reset on an abort: disconnectDevice has already done so, or the
        // object itself is gone.
        if (end == WaitEnd::Aborted)
            return false;
        if (end == WaitEnd::TimedOut) {
            failUpdate(QStringLiteral("%1 of %2 light-source boards confirmed the erase.")
                           .arg(mErasedBoards.size())
                           .arg(mChannelCount));
            return false;
        }
        emit sendInformationToView(QStringLiteral("<font color=green><b>Erase completed.<br></b></font>"));
        emit sendInformationToView(QStringLiteral("Will now reset the device to boot on bootloader...<br>"));
        sendBootloaderCommand(31, 1, 1000);
        sendBootloaderCommand(23, 3, 5000);
        // The reply timer runs out first when the bootloader stays silent, and reports it.
        end = waitFor(timings.canReplyMs + 500, [this] { return mInBootloader; });
        if (end == WaitEnd::Aborted)
            return false;
        // The flag decides, not the way the wait ended; it is set by the answer to command 23.
        if (!mInBootloader) {
            failUpdate(QStringLiteral("the light-source boards did not start their bootloader."));
            return false;
        }
    }

    // Both flags apply to the first packet: the file starts again from its first record, and the
    // packet is marked as the first. The marker is cleared by sendBootloaderCommand, the rewind by
    // the loop below.
    mRewindFile = true;
    mFirstProgramPacket = true;
    emit sendInformationToView(QStringLiteral("Programming the new firmware on device... Please, be patient!"));
    bool more = sendBootloaderCommand(25, 5, 2000);
    // A disconnect during the sending also gives false, but it has been announced already, so only
    // a real read failure is reported here.
    if (!more && !mAborted) {
        failUpdate(QStringLiteral("the firmware file cannot be read (%1).").arg(mFileManager->lastError().toHtmlEscaped()));
        return false;
    }
    while (more) {
        // A pause between packets rather than a wait for an answer, since answers to 25 are not
        // tracked. Events run meanwhile, which is how Disconnect can stop the programming.
        if (waitFor(timings.canCycleMs, nullptr) == WaitEnd::Aborted)
            return false;
        // Left true, it would send the file's first records over and over.
        mRewindFile = false;
        more = sendBootloaderCommand(25, 5, 2000);
    }
    if (mAborted)
        return false;
    // Tells a failed read from the normal end of the file, which look the same in the value of
    // more. Verification goes ahead only after the latter.
    if (mFileManager->hasReadError()) {
        failUpdate(QStringLiteral("a record of the file cannot be read (%1).").arg(mFileManager->lastError().toHtmlEscaped()));
        return false;
    }

    // Set before the request goes out, because a board may answer while the messages are still
    // being sent.
    mAwaitingCrc = true;
    if (!sendBootloaderCommand(26, 3, 1000)) {
        failUpdate(QStringLiteral("the image of the file cannot be rebuilt."));
        return false;
    }
    // One wrong CRC ends the wait at once, as the update has then failed whatever the others say.
    // Otherwise it takes as many answers as there are boards: with three boards and two good
    // answers it runs to the deadline and reports 2 of 3.
    const WaitEnd end = waitFor(timings.canCrcWaitMs, [this] { return mCrcMismatch || mCrcReplies >= mChannelCount; });
    if (end == WaitEnd::Aborted)
        return false;
    mAwaitingCrc = false;
    if (mCrcMismatch) {
        failUpdate(QStringLiteral("the firmware on the light-source boards differs from the file."));
        return false;
    }
    if (end == WaitEnd::TimedOut) {
        failUpdate(QStringLiteral("%1 of %2 light-source boards answered the verification.")
                       .arg(mCrcReplies)
                       .arg(mChannelCount));
        return false;
    }
    // Verified: the boards leave their bootloader and start the new firmware.
    sendBootloaderCommand(30, 3, 1000);
    sendBootloaderCommand(32, 1, 1000);
    // The boards have left the bootloader, so another update on this connection has to go through
    // the erase and restart again.
    mInBootloader = false;
    mUpdateInProgress = false;
    mCurrentCommand = 0;
    emit sendInformationToView(QStringLiteral("<font color=green><b>Firmware updating successfully done!.</b></font>"));
    emit sendInformationToView(QStringLiteral("The light-source boards start their new firmware.<br>"));
    return true;
}
