/*
 * Updates a board's firmware over USB: one poll timer reads replies, hands complete ones to
 * handleResponse and sends or resends the queued command. Sending a command only fills the
 * transmit buffer and the retry fields; serviceTransmission writes it on a poll tick, so nothing
 * here blocks for an answer. An update runs as a chain in which each reply queues the next
 * command: erase, program, check the CRC, jump to the application. A board running its application
 * is first reset, then searched for again as a HID device by the reconnect timer. mCurrentCommand,
 * mUpdateInProgress and mCrcVerified together decide what a reply, a silence or a lost device
 * means.
 */
#include "firmware/FirmwareCommunicator.h"

#include <QApplication>
#include <QDebug>
#include <QInputDialog>

#include <cstring>
#include "common/LogCategories.h"

namespace {

// The one chooser shared by every communicator, returned by reference so that setDeviceChooser can
// replace it. While it is empty, pickDevice asks the user through a dialog instead.
FirmwareCommunicator::DeviceChooser &deviceChooser()
{
    static FirmwareCommunicator::DeviceChooser chooser;
    return chooser;
}

// Returns an index into serials, or -1 when the dialog is cancelled, which pickDevice treats as no
// choice.
int askUserForDevice(const QStringList &serials)
{
    bool ok = false;
    const QString item = QInputDialog::getItem(
        QApplication::activeWindow(), QObject::tr("Choose the device"),
        QObject::tr("Several devices are connected. Serial number of the one to update:"), serials,
        0, false, &ok);
    return ok ? serials.indexOf(item) : -1;
}

// These three values have a meaning of their own in a frame, so as data they must be preceded by
// DLE. frameCommand and escapedSize share this test; if they differed, the size worked out in
// appendRecords would no longer match the frame.
bool needsEscape(quint8 byte)
{
    return byte == FirmwareCommunicator::SOH || byte == FirmwareCommunicator::EOT
           || byte == FirmwareCommunicator::DLE;
}

// Bytes the data takes once escaped, without writing it: ten bytes of which two need an escape
// give 12.
int escapedSize(const quint8 *data, int length)
{
    int size = length;
    for (int i = 0; i < length; ++i)
        size += needsEscape(data[i]) ? 1 : 0;
    return size;
}

} // namespace

FirmwareCommunicator::FirmwareCommunicator(QObject *parent)
    : QObject(parent)
    , mBus(FirmwareBus::instance())
    , mPollTimer(new QTimer)
    , mReconnectTimer(new QTimer)
    , mStartTime(QDateTime::currentDateTime())
{
    nsFirmware::registerMetaTypes();
    mPollTimer->setInterval(FirmwareTimings::current().pollIntervalMs);
    // Qt calls slots in the order they were connected, so pollUSB runs before updateProgressbar
    // and the progress shown already includes the reply handled on this tick.
    connect(mPollTimer.data(), &QTimer::timeout, this, &FirmwareCommunicator::pollUSB);
    connect(mPollTimer.data(), &QTimer::timeout, this, &FirmwareCommunicator::updateProgressbar);
}

FirmwareCommunicator::~FirmwareCommunicator()
{
    // disconnectDevice stops the poll timer but not this one, so it is stopped here.
    mReconnectTimer->stop();
    disconnectDevice();
}

void FirmwareCommunicator::setDeviceChooser(DeviceChooser chooser)
{
    deviceChooser() = std::move(chooser);
}

bool FirmwareCommunicator::isConnected()
{
    return mLink != nullptr;
}

// Drops the link and everything half sent or half received, so that nothing is resent or completed
// on the next connection. mUpdateInProgress, mCrcVerified, mHidMode, the version and mChosenSerial
// are kept; callers that end an update clear its flags themselves.
void FirmwareCommunicator::disconnectDevice()
{
    mTxState = 0;
    mRetriesLeft = 0;
    mPollTimer->stop();
    mReconnectAttempts = 0;
    mCurrentCommand = 0;
    mRxFrameValid = false;
    mRxLength = 0;
    mEscapePending = false;
    mInFrame = false;
    mNoResponse = false;
    mLink.reset();
    emit sendInformationToView(QStringLiteral("Disconnected from device<br>"));
}

// The base class knows no board to identify, so it reports failure. reconnectToErase depends on an
// override to get past this step.
bool FirmwareCommunicator::connectAndIdentify()
{
    return false;
}

// An open link is reused rather than opened again. Polling has to run before askIdentity's command
// can leave, because commands are written on a poll tick; success therefore means that a fitting
// device is open, not that it has answered yet.
bool FirmwareCommunicator::connectAndAsk(const std::function<void()> &askIdentity, const QString &port,
                                         quint16 productId)
{
    if (!isConnected() && !connectToDevice(VENDOR_ID, productId)) {
        emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
        emit sendInformationToView(QStringLiteral(
            "No compatible device found, please make sure it's correctly connected and programmed... then retry.<br>"));
        return false;
    }
    mPollTimer->start(FirmwareTimings::current().pollIntervalMs);
    if (isExpectedDevice()) {
        askIdentity();
        emit sendInformationToView(QStringLiteral("<font color=green><b>Successfully connected to device!</b></font>"));
        return true;
    }
    emit sendInformationToView(QStringLiteral("<font color=red><b>Unable to connect to any device!</b></font>"));
    emit sendInformationToView(
        QStringLiteral("No compatible programmation has been found on the device (bootloader or firmware).<br>"));
    if (!port.isEmpty())
        emit sendInformationToView(
            QStringLiteral("Please make sure the device is correctly connected via the <b><u>%1 port</u></b>, then retry.<br>")
                .arg(port));
    return false;
}

// The accepted serial numbers depend on the mode, so a board opened in one mode is not taken for
// one in the other. The test is for a part of the string, which leaves room for a version or other
// text around the name.
bool FirmwareCommunicator::isExpectedSerial(const QString &serial, bool hid) const
{
    if (hid)
        return serial.contains(QLatin1String("Microscope1"))
               || serial.contains(QLatin1String("DodororezirArazizi"))
               || serial.contains(QLatin1String("Motherboard"));
    return serial.contains(QLatin1String("ZuredaR"))
           || serial.contains(QLatin1String("OrvexMotherboard"));
}

// Writes *chosen only when it returns true. A single candidate is taken without asking; with
// several, any index outside the list, including the -1 of a cancelled dialog, means that no
// device is picked.
bool FirmwareCommunicator::pickDevice(const QVector<FirmwareDevice> &candidates,
                                      FirmwareDevice *chosen)
{
    if (candidates.isEmpty())
        return false;
    if (candidates.size() == 1) {
        *chosen = candidates.first();
        return true;
    }
    QStringList serials;
    for (const FirmwareDevice &device : candidates)
        serials << device.identity.serialNumber;
    const int index = deviceChooser() ? deviceChooser()(serials) : askUserForDevice(serials);
    if (index < 0 || index >= candidates.size())
        return false;
    *chosen = candidates.at(index);
    return true;
}

bool FirmwareCommunicator::connectToDevice(int vendorId, int productId)
{
    // Only boards with the product's IDs whose serial number names a board this communicator
    // updates are candidates; with several, the user picks one.
    if (!mBus)
        return false;
    QVector<FirmwareDevice> candidates;
    const QVector<FirmwareDevice> found = mBus->devices(quint16(vendorId), quint16(productId));
    for (const FirmwareDevice &device : found) {
        const bool hid = device.identity.isHid;
        // Unless the mode follows the device, a board in the other mode is skipped: with mHidMode
        // at 1, one that is not HID is no candidate.
        if (!choosesModeFromDevice() && hid != (mHidMode == 1))
            continue;
        // After a reset the board may still be listed as its application for a moment. Only a HID
        // device counts while the bootloader is awaited, otherwise the old application could be
        // opened again.
        if (mAwaitingBootloader && !hid)
            continue;
        if (isExpectedSerial(device.identity.serialNumber, hid))
            candidates.append(device);
    }
    FirmwareDevice device;
    if (!pickDevice(candidates, &device))
        return false;
    // The mode has to be settled before the device is opened, as it is passed to open and later
    // selects the serial numbers and the identity command.
    if (choosesModeFromDevice())
        mHidMode = device.identity.isHid ? 1 : 0;
    mLink = mBus->open(device, mHidMode == 1);
    if (!mLink)
        return false;
    mChosenSerial = device.identity.serialNumber;
    // Bytes left from an earlier link must not become the start of the first frame on this one.
    mRxLength = 0;
    mRxFrameValid = false;
    mEscapePending = false;
    mInFrame = false;
    return true;
}

bool FirmwareCommunicator::isExpectedDevice()
{
    if (!mLink)
        return false;
    return isExpectedSerial(mLink->serialNumber(), mHidMode == 1);
}

bool FirmwareCommunicator::openFirmwareFile()
{
    if (!mFileManager)
        return false;
    return mFileManager->openFirmwareFile();
}

void FirmwareCommunicator::stopPolling()
{
    mPollTimer->stop();
}

// Milliseconds since this object was built. serviceTransmission only compares such values with
// each other, so the starting point does not matter.
quint32 FirmwareCommunicator::elapsedMs() const
{
    return quint32(mStartTime.msecsTo(QDateTime::currentDateTime()));
}

QByteArray FirmwareCommunicator::txFrame() const
{
    return QByteArray(reinterpret_cast<const char *>(mTxBuffer), qMax<int>(0, mTxLength));
}

// Cuts the frame into reports of fixed size. Each starts with a zero report number, and the space
// after the last data byte stays 0xFF. If the device is lost, the rest is given up at once, since
// onDeviceLost has already dropped the link; without a link nothing is written.
void FirmwareCommunicator::writeToDevice(const quint8 *data, int length)
{
    for (int offset = 0; mLink && offset < length; offset += PACKET_SIZE) {
        quint8 report[REPORT_SIZE];
        std::memset(report, 0xFF, sizeof(report));
        report[0] = 0x00;
        const int n = qMin(PACKET_SIZE, length - offset);
        std::memcpy(report + 1, data + offset, size_t(n));
        if (mLink->write(report, REPORT_SIZE) == FirmwareLink::WriteResult::Lost) {
            onDeviceLost();
            return;
        }
    }
}

// Rebuilds one frame from reads that may cut it anywhere; mRxLength, mInFrame and mEscapePending
// carry the state from one call to the next. It stops at the first valid frame, and any bytes
// after it in the same read are dropped.
void FirmwareCommunicator::assembleReply(const quint8 *data, quint16 length)
{
    for (int i = 0; i < length && !mRxFrameValid; ++i) {
        // Keeps the index inside the buffer when no end of frame comes. Restarting loses the frame
        // in progress.
        if (mRxLength >= 253)
            mRxLength = 0;
        const quint8 byte = data[i];
        if (i == 0 && byte == VERSION_ANSWER && !mInFrame) {
            // The application's version answer is not framed: eight bytes from here. A shorter
            // read is dropped; the query is sent again on its schedule.
            if (length >= 8) {
                std::memcpy(mRxBuffer, data, 8);
                mRxLength = 8;
                mRxFrameValid = true;
            }
            return;
        }
        // An unescaped SOH restarts the frame wherever it appears, which brings the parser back in
        // step after lost or damaged bytes.
        if (!mEscapePending && byte == SOH) {
            mRxLength = 0;
            mInFrame = true;
            continue;
        }
        if (!mEscapePending && byte == EOT) {
            mInFrame = false;
            // Two bytes are the CRC, so a frame needs at least one more, the code. The CRC arrives
            // low byte first: 0x34 then 0x12 is 0x1234. It covers the bytes after their escapes
            // have been removed.
            if (mRxLength > 2) {
                const quint16 crc = quint16(mRxBuffer[mRxLength - 2] | mRxBuffer[mRxLength - 1] << 8);
                if (crc == FirmwareFileManager::computeCrc16(reinterpret_cast<const char *>(mRxBuffer),
                                                             mRxLength - 2))
                    mRxFrameValid = true;
            }
            if (!mRxFrameValid)
                mRxLength = 0;
            continue;
        }
        // The DLE itself is not stored; it only makes the next byte plain data, even if that byte
        // is SOH, EOT or another DLE.
        if (!mEscapePending && byte == DLE) {
            mEscapePending = true;
            continue;
        }
        mRxBuffer[mRxLength++] = byte;
        mEscapePending = false;
    }
}

// Counts the code byte but not the CRC. Overrides raise it for codes whose handler reads further
// fields, so that pollUSB drops short replies before they are used.
int FirmwareCommunicator::minimumReplyLength(quint8 code) const
{
    Q_UNUSED(code)
    return 1;
}

// Codes for which pollUSB demands a match with the current command. A reply with any other code is
// never considered stale and reaches handleResponse.
bool FirmwareCommunicator::isCommandCode(quint8 code) const
{
    return code >= 1 && code <= 5;
}

// One tick: read, handle at most one reply or one silence, then send. Sending comes last so that a
// command queued by a handler leaves on the same tick.
void FirmwareCommunicator::pollUSB()
{
    if (mLink) {
        quint8 buffer[READ_SIZE];
        const int received = mLink->read(buffer, READ_SIZE);
        if (received < 0) {
            onDeviceLost();
            return;
        }
        if (received > 0)
            assembleReply(buffer, quint16(received));
    }
    if (mRxFrameValid) {
        mRxFrameValid = false;
        // An unframed version answer has no CRC to take off, so all of its eight bytes are fields.
        // A framed reply loses its last two: a length of 5 leaves 3 fields.
        const bool framed = mRxBuffer[0] != VERSION_ANSWER || mRxLength != 8;
        const int fields = framed ? mRxLength - 2 : mRxLength;
        const quint8 code = mRxBuffer[0];
        // A reply shorter than the fields read from it is dropped, as is a late answer to an
        // earlier command: the current command is sent again on its schedule.
        const bool stale = isCommandCode(code) && code != quint8(mCurrentCommand);
        if (fields >= minimumReplyLength(code) && !stale) {
            // The answered command is cleared before the handler runs. Clearing it afterwards
            // would wipe the next command that the handler has just queued.
            mTxState = 0;
            mRetriesLeft = 0;
            mRxLength = quint16(fields);
            handleResponse();
            mRxLength = 0;
        } else {
            qCDebug(lcFirmware) << "firmware: dropped reply" << code << "of" << fields << "bytes while waiting for"
                     << mCurrentCommand;
            mRxLength = 0;
        }
    } else if (mNoResponse) {
        mNoResponse = false;
        mRxFrameValid = false;
        handleNoResponse();
    }
    serviceTransmission();
}

// mTxState 0 with retries left means a command is ready to go; 1 means it was sent and is awaiting
// its reply. With 3 retries and a wait of 1000 ms, it is sent at about 0, 1000 and 2000 ms, and
// mNoResponse is set after about 3000 ms. Resends repeat mTxBuffer unchanged, so they do not move
// on in the firmware file.
void FirmwareCommunicator::serviceTransmission()
{
    if (mTxState == 0 && mRetriesLeft > 0) {
        mTxState = 1;
        --mRetriesLeft;
        mRetransmitDeadline = elapsedMs() + quint32(mTimeoutMs);
        writeToDevice(mTxBuffer, mTxLength);
    } else if (mTxState == 1 && mRetriesLeft > 0) {
        if (mRetransmitDeadline < elapsedMs()) {
            mRetransmitDeadline = elapsedMs() + quint32(mTimeoutMs);
            --mRetriesLeft;
            writeToDevice(mTxBuffer, mTxLength);
        }
    } else if (mTxState == 1 && mRetriesLeft == 0) {
        // The last send gets its full wait too before the command counts as unanswered.
        if (mRetransmitDeadline < elapsedMs()) {
            mNoResponse = true;
            mTxState = 0;
        }
    }
}

void FirmwareCommunicator::updateProgressbar()
{
    int current = 0;
    int maximum = 0;
    currentProgress(current, maximum);
    emit sendProgressionToView(current, maximum);
}

// Erasing counts segments and programming counts lines of the file. The CRC check has nothing to
// count and gives 0 of 0. For the jump, the sends already made are counted: with one retry it goes
// from 0 of 1 to 1 of 1.
void FirmwareCommunicator::currentProgress(int &current, int &maximum)
{
    switch (mCurrentCommand) {
    case 2:
        current = mSegmentsErased;
        maximum = mSegmentCount;
        break;
    case 3:
    case 25:
    case 29:
        current = mFileManager ? mFileManager->getLinesRead() : 0;
        maximum = mFileManager ? mFileManager->getLineCount() : 0;
        break;
    case 4:
        current = 0;
        maximum = 0;
        break;
    case 5:
    case 27:
        current = mRetries - mRetriesLeft;
        maximum = mRetries;
        break;
    default:
        current = 0;
        maximum = 100;
        break;
    }
}

void FirmwareCommunicator::takeBootloaderVersion(int major, int minor)
{
    mVersionMajor = major;
    mVersionMinor = minor;
    mVersionPatch = 0;
    emit sendInformationToView(QStringLiteral("<b>Bootloader (motherboard) connected : </b><br>Version %1.%2<br></b>")
                                   .arg(mVersionMajor)
                                   .arg(mVersionMinor));
}

// mCrcVerified must be cleared before erasing: together with mUpdateInProgress it makes
// onDeviceLost take a vanished board for a finished update.
void FirmwareCommunicator::startErasing()
{
    mUpdateInProgress = true;
    mCrcVerified = false;
    mEraseDone = false;
    mSegmentsErased = 0;
    sendBootloaderCommand(2, 3, 1000);
}

// Counts one failed attempt. With a limit of 3, the first two calls return false and the third
// stops the timer, resets the count for the next update and returns true.
bool FirmwareCommunicator::reconnectionsUsedUp()
{
    ++mReconnectAttempts;
    if (mReconnectAttempts < FirmwareTimings::current().reconnectAttempts)
        return false;
    mReconnectTimer->stop();
    mReconnectAttempts = 0;
    return true;
}

void FirmwareCommunicator::reportNoBootloader(const QString &advice)
{
    emit sendInformationToView(
        QStringLiteral("<font color=red><b>No bootloader detected! Something unexpected happen...</b></font>"));
    emit sendInformationToView(advice);
}

// Runs on each tick of the reconnect timer, and once directly when the board is already in HID
// mode. The first success stops the timer before erasing starts, so a later tick cannot start a
// second erase. When the attempts run out the update ends with nothing erased.
void FirmwareCommunicator::reconnectToErase()
{
    if (connectAndIdentify()) {
        mAwaitingBootloader = false;
        mReconnectTimer->stop();
        mReconnectAttempts = 0;
        startErasing();
        return;
    }
    if (!reconnectionsUsedUp())
        return;
    mAwaitingBootloader = false;
    mUpdateInProgress = false;
    reportNoBootloader(QStringLiteral(
        "The firmware was not changed. Check the USB cable, then connect again and press Update to retry.<br>"));
}

// Adds the CRC to mCommand, which needs two free bytes after the payload, and writes the result to
// mTxBuffer. The CRC is taken before escaping and is then escaped like the data. A one-byte
// payload gives SOH, three bytes and EOT, so 5 bytes, or 8 if all three need an escape.
void FirmwareCommunicator::frameCommand(int payloadLength, bool framed)
{
    const quint16 crc = FirmwareFileManager::computeCrc16(reinterpret_cast<const char *>(mCommand),
                                                          payloadLength);
    mCommand[payloadLength] = quint8(crc & 0xFF);
    mCommand[payloadLength + 1] = quint8(crc >> 8);
    const int total = payloadLength + 2;
    int n = 0;
    if (!framed) {
        std::memcpy(mTxBuffer, mCommand, size_t(total));
        mTxLength = qint16(total);
        return;
    }
    mTxBuffer[n++] = SOH;
    for (int i = 0; i < total; ++i) {
        if (needsEscape(mCommand[i]))
            mTxBuffer[n++] = DLE;
        mTxBuffer[n++] = mCommand[i];
    }
    mTxBuffer[n++] = EOT;
    mTxLength = qint16(n);
}

// Appends as many records as fit from position on and returns the new length, or -1 if none could
// be added. That happens at the end of the file as well as on a read failure; callers tell the two
// apart with hasReadError.
int FirmwareCommunicator::appendRecords(int position)
{
    if (!mFileManager)
        return -1;
    // Set for the first program command, so that programming starts at the top of the file, and
    // cleared by programNextRecords, which goes on from the current record.
    if (mRewindFile && !mFileManager->rewindFile())
        return -1;
    // Frame bytes so far: SOH, the escaped code and payload; the CRC (escaped at worst) and
    // EOT come last. A record joins only when the whole frame still fits the buffers.
    int frameSize = 1 + escapedSize(mCommand, position) + 4 + 1;
    int records = 0;
    while (records < MAX_RECORDS_PER_COMMAND) {
        quint8 record[FirmwareFileManager::MAX_RECORD_BYTES];
        // The record is looked at first and read only once it is known to fit, so one that does
        // not fit is still there for the next command. The 2 in the limit below keeps room for the
        // CRC.
        const int size = mFileManager->peekNextRecord(record, FirmwareFileManager::MAX_RECORD_BYTES);
        if (size <= 0 || position + size + 2 > COMMAND_SIZE)
            break;
        // An address or end record opens a command of its own: a command that is sent again
        // (its reply lost) then sets the same address base before its data as the first time.
        // Packed after data, the resent data would land at the base the record had just set.
        if (records > 0 && record[3] != 0x00)
            break;
        const int escaped = escapedSize(record, size);
        if (frameSize + escaped > TX_SIZE)
            break; // the next command takes it
        if (mFileManager->readNextRecord(record, FirmwareFileManager::MAX_RECORD_BYTES) != size)
            break;
        std::memcpy(mCommand + position, record, size_t(size));
        position += size;
        frameSize += escaped;
        ++records;
    }
    // A command without records is never sent; -1 is what ends programming.
    return records == 0 ? -1 : position;
}

// Adds ten bytes, low byte first: start address, length and CRC. An address of 0x00012000 goes out
// as 00 20 01 00. A length of 0 means there is no usable image, and nothing is added.
int FirmwareCommunicator::appendImageInfo(int position)
{
    if (!mFileManager)
        return -1;
    const FirmwareImageInfo info = mFileManager->loadFirmwareFile();
    if (info.length == 0)
        return -1;
    for (int i = 0; i < 4; ++i)
        mCommand[position++] = quint8(info.startAddress >> (8 * i));
    for (int i = 0; i < 4; ++i)
        mCommand[position++] = quint8(info.length >> (8 * i));
    mCommand[position++] = quint8(info.crc & 0xFF);
    mCommand[position++] = quint8(info.crc >> 8);
    return position;
}

// Arms the command without sending it. State 0 makes serviceTransmission treat it as new, and
// retries is the total number of sends, the first included.
void FirmwareCommunicator::queueCommand(quint8 code, int retries, int timeoutMs)
{
    Q_UNUSED(code)
    mRetries = retries;
    mRetriesLeft = retries;
    mTimeoutMs = FirmwareTimings::current().scaled(timeoutMs);
    mTxState = 0;
}

QString FirmwareCommunicator::fileKindText() const
{
    return mFileManager && !mFileManager->isHexFile() ? QStringLiteral(".MCS") : QStringLiteral(".HEX");
}

// Stops all sending and returns the view to the step from which the update can be retried. The
// link stays open. With mCurrentCommand at 0, late answers to the failed command are dropped as
// stale.
void FirmwareCommunicator::reportUpdateFailed(const QString &reason)
{
    mUpdateInProgress = false;
    mTxState = 0;
    mRetriesLeft = 0;
    mCurrentCommand = 0;
    emit sendInformationToView(
        QStringLiteral("<font color=red><b>Firmware update failed: %1</b></font><br>").arg(reason));
    emit sendInformationToView(QStringLiteral(
        "The board waits in its bootloader with an incomplete firmware. Press Update to try again "
        "(or disconnect, connect again and load the file again first).<br>"));
    emit sendChangeUpdateStep(retryStep());
}

// Always returns false, so that a caller can refuse an update and return in one statement.
bool FirmwareCommunicator::refuseUnreadableFile(const QString &kind)
{
    emit sendInformationToView(
        QStringLiteral("<font color=red><b>%1 File reading failed... please, try to load the file again.<br></b></font>")
            .arg(kind));
    if (mFileManager && !mFileManager->lastError().isEmpty())
        emit sendInformationToView(mFileManager->lastError().toHtmlEscaped() + QStringLiteral("<br>"));
    return false;
}

// Queues only after the payload is complete. On false nothing has been queued, so no timeout will
// follow and the caller has to act on the result itself.
bool FirmwareCommunicator::queueFileCommand(quint8 command, int length, bool records, bool imageInfo, int retries,
                                            int timeoutMs, bool framed)
{
    if (records)
        length = appendRecords(length);
    else if (imageInfo)
        length = appendImageInfo(length);
    if (length < 0)
        return false;
    queueCommand(command, retries, timeoutMs);
    frameCommand(length, framed);
    return true;
}

// Handles one erase reply. The count of erased segments moves only on status 0, and where the
// command carries that count, an unchanged count names the same segment again. A success also
// clears the refusals, so only refusals in a row add up to a failure.
bool FirmwareCommunicator::eraseNextSegment()
{
    // A non-zero status asks for the same segment again, a few times at most.
    if (reply(1) == 0) {
        ++mSegmentsErased;
        mEraseRefusals = 0;
    } else if (++mEraseRefusals >= MAX_ERASE_REFUSALS) {
        reportUpdateFailed(QStringLiteral("the board could not erase segment %1.").arg(mSegmentsErased));
        return false;
    }
    sendBootloaderCommand(2, 3, 1000);
    return true;
}

bool FirmwareCommunicator::beginProgramming(quint8 programCommand)
{
    emit sendInformationToView(QStringLiteral("<font color=green><b>Erase completed.<br></b></font>"));
    emit sendInformationToView(QStringLiteral("Programming the new firmware on device... Please, be patient!"));
    mRewindFile = true;
    return sendBootloaderCommand(programCommand, 5, 2000);
}

// Turns rewinding off for this one command and back on whatever the result. False means that no
// further record could be packed, either at the end of the file or because of a read error.
bool FirmwareCommunicator::programNextRecords(quint8 programCommand)
{
    mRewindFile = false;
    const bool more = sendBootloaderCommand(programCommand, mRetries, mTimeoutMs);
    mRewindFile = true;
    return more;
}

// Called when no more records could be packed. A read error has to be ruled out first, or a file
// that breaks off in the middle would pass for fully programmed.
void FirmwareCommunicator::programmingEnded(quint8 crcCommand, int retries, int timeoutMs)
{
    if (mFileManager && mFileManager->hasReadError()) {
        reportUpdateFailed(QStringLiteral("a record of the file cannot be read (%1).")
                               .arg(mFileManager->lastError().toHtmlEscaped()));
        return;
    }
    emit sendInformationToView(QStringLiteral("<font color=green><b>Programming completed.<br></b></font>"));
    mProgrammingDone = true;
    if (!sendBootloaderCommand(crcCommand, retries, timeoutMs))
        reportUpdateFailed(QStringLiteral("the image of the file cannot be rebuilt."));
}

// Compares the CRC reported by the board with one taken from the file again. mCrcVerified is set
// before the jump is queued, because from then on silence or a lost device counts as success. The
// jump is sent once with a short wait, as a board that starts its application does not answer.
void FirmwareCommunicator::verifyCrc(quint8 jumpCommand)
{
    const quint16 boardCrc = quint16(reply(1) | reply(2) << 8);
    const FirmwareImageInfo info = mFileManager ? mFileManager->loadFirmwareFile() : FirmwareImageInfo();
    if (info.length > 0 && boardCrc == info.crc) {
        mCrcVerified = true;
        emit sendInformationToView(
            QStringLiteral("<font color=green><b>%1 File CRC verification successful.<br></b></font>")
                .arg(fileKindText()));
        sendBootloaderCommand(jumpCommand, 1, 10);
    } else {
        emit sendInformationToView(
            QStringLiteral("<font color=red><b>%1 File CRC verification failed.<br></b></font>")
                .arg(fileKindText()));
        reportUpdateFailed(QStringLiteral("the firmware on the board differs from the file."));
    }
}

void FirmwareCommunicator::onDeviceLost()
{
    if (mUpdateInProgress && mCrcVerified) {
        // Told to start its application after a verified CRC, the board leaves its bootloader
        // and goes away: the update has ended, as when the jump goes unanswered.
        mLink.reset();
        // mCurrentCommand is left alone here, since handleNoResponse chooses its case by it.
        // disconnectDevice would have set it to 0 and the end of the update would go unnoticed.
        mTxState = 0;
        mRetriesLeft = 0;
        handleNoResponse();
        return;
    }
    // Remembered before it is cleared, as the messages below depend on it.
    const bool wasUpdating = mUpdateInProgress;
    mUpdateInProgress = false;
    disconnectDevice();
    if (wasUpdating) {
        emit sendInformationToView(QStringLiteral(
            "<font color=red><b>Firmware update interrupted: the device was disconnected.</b></font><br>"));
        emit sendInformationToView(QStringLiteral(
            "The board will start in its bootloader. Plug it in again, connect and press Update to retry.<br>"));
        // Leaves the updating step first, so that the dialog stays on this board's tab.
        emit sendChangeUpdateStep(retryStep());
    }
    emit sendChangeConnectionState(false);
}

// The minor number counts only for major version 2: 2.1 is not recent, while 2.2 and 3.0 are.
bool FirmwareCommunicator::isRecentBootloader() const
{
    return mVersionMajor > 2 || (mVersionMajor == 2 && mVersionMinor >= 2);
}

// ---- FirmwareMotherboardCommunicator -------------------------------------------------------

const quint8 FirmwareMotherboardCommunicator::RESET_TO_BOOTLOADER[6] = {0x70, 0x5A, 0xC3, 0x3C, 0xA5, 0x96};

FirmwareMotherboardCommunicator::FirmwareMotherboardCommunicator(QObject *parent)
    : FirmwareCommunicator(parent)
{
}

bool FirmwareMotherboardCommunicator::isCommandCode(quint8 code) const
{
    return (code >= 1 && code <= 5) || code == 21 || (code >= 23 && code <= 27);
}

// Codes 1, 4, 23 and 26 carry two fields after the code, a version or a CRC. Code 21 needs eight
// bytes because its handler reads as far as reply(7).
int FirmwareMotherboardCommunicator::minimumReplyLength(quint8 code) const
{
    switch (code) {
    case 1:
    case 4:
    case 23:
    case 26:
        return 3;
    case 21:
        return 8;
    default:
        return 1;
    }
}

// Builds one of five consecutive commands starting at first: the third carries records, the fourth
// the image information. For a recent bootloader the first two can carry a segment index. With
// first at 1 and three segments erased, command 2 has the payload 02 03.
bool FirmwareCommunicator::queueNumberedFileCommand(quint8 command, quint8 first, bool segmentIndexed, int retries,
                                                    int timeoutMs)
{
    mTxLength = 0;
    mCurrentCommand = command;
    if (command < first || command > first + 4)
        return false;
    int length = 0;
    mCommand[length++] = command;
    if (segmentIndexed && (command == first || command == first + 1) && isRecentBootloader())
        mCommand[length++] = quint8(mSegmentsErased & 0xFF);
    return queueFileCommand(command, length, command == first + 2, command == first + 3, retries, timeoutMs);
}

// mCurrentCommand changes even when the command is then refused, so replies and progress are
// judged by the last command asked for. Command 21 goes out with a zero byte and its CRC but
// without framing; the others are framed.
bool FirmwareMotherboardCommunicator::sendBootloaderCommand(quint8 command, int retries, int timeoutMs)
{
    mTxLength = 0;
    mCurrentCommand = command;
    const bool known = (command >= 1 && command <= 5) || command == 21 || (command >= 23 && command <= 27);
    if (!known)
        return false;
    int length = 0;
    mCommand[length++] = command;
    if (command == 21)
        mCommand[length++] = 0x00;
    return queueFileCommand(command, length, command == 3 || command == 25, command == 4 || command == 26, retries,
                            timeoutMs, command != 21);
}

// Skips the first seven characters of the serial number and returns the rest. Without a link it
// uses the serial number kept from the last connection, which disconnecting does not clear.
QString FirmwareMotherboardCommunicator::versionFromSerialNumber()
{
    // Shown in rich text: the board's own string is escaped.
    const QString serial = mLink ? mLink->serialNumber() : mChosenSerial;
    return serial.mid(7).toHtmlEscaped();
}

void FirmwareMotherboardCommunicator::reportUnexpectedReply()
{
    emit sendChangeConnectionState(false);
    emit sendInformationToView(QStringLiteral(
        "An unexpected problem happen... make sure the device is powered ON and correctly plugged "
        "before trying to reconnect to it.<br>"));
}

bool FirmwareMotherboardCommunicator::resetIntoBootloader()
{
    emit sendInformationToView(QStringLiteral("Will now reset the device to boot on bootloader...<br>"));
    // Polling stops so that no queued command is sent while the board is changing over; connecting
    // again restarts it.
    mPollTimer->stop();
    writeToDevice(RESET_TO_BOOTLOADER, int(sizeof(RESET_TO_BOOTLOADER)));
    // A board already in HID mode keeps its link and goes straight on to erasing. The link is
    // tested again because the write above may have lost the device.
    if (mHidMode == 1 && mLink) {
        reconnectToErase();
    } else {
        disconnectDevice();
        // The search that follows must look for the HID device, while the link just closed may
        // have been to the application.
        mHidMode = 1;
        mAwaitingBootloader = true;
        // The unique connection keeps a second update from adding the slot again, which would make
        // two attempts on every tick.
        connect(mReconnectTimer.data(), &QTimer::timeout, this,
                &FirmwareCommunicator::reconnectToErase, Qt::UniqueConnection);
        mReconnectAttempts = 0;
        mReconnectTimer->start(FirmwareTimings::current().reconnectIntervalMs);
    }
    return true;
}

void FirmwareMotherboardCommunicator::handleResponse()
{
    const quint8 code = reply(0);
    switch (code) {
    case 1:
        takeBootloaderVersion(reply(1), reply(2));
        break;
    case 2:
        // A single reply ends the erase on this board, without counting segments. The flag is
        // cleared so that the end of this programming run is acted on.
        mProgrammingDone = false;
        if (!beginProgramming(3))
            reportUpdateFailed(QStringLiteral("the firmware file cannot be read (%1).")
                                   .arg(mFileManager ? mFileManager->lastError() : QString()));
        break;
    case 3: {
        // Each reply confirms the last records and asks for the next ones. When none are left,
        // hasReadError separates a broken file from a finished one, and mProgrammingDone keeps a
        // repeated reply from starting the verification twice.
        const bool more = programNextRecords(3);
        if (!more && !mProgrammingDone) {
            if (mFileManager && mFileManager->hasReadError()) {
                reportUpdateFailed(QStringLiteral("a record of the file cannot be read (%1).")
                                       .arg(mFileManager->lastError()));
                break;
            }
            emit sendInformationToView(
                QStringLiteral("<font color=green><b>Programming completed.<br></b></font>"));
            mProgrammingDone = true;
            if (!sendBootloaderCommand(4, 3, 5000))
                reportUpdateFailed(QStringLiteral("the image of the file cannot be rebuilt."));
        }
        break;
    }
    case 4:
        verifyCrc(5);
        break;
    case 21:
        mVersionMajor = qint8(reply(3));
        mVersionMinor = qint8(reply(4));
        mVersionPatch = qint8(reply(5));
        // These two letters mark firmware that reports its version in the answer. Without them the
        // version is taken from the serial number.
        if (reply(6) == 'l' && reply(7) == 'm') {
            emit sendInformationToView(
                QStringLiteral("<b>Firmware (motherboard) connected : </b><br>Version %1.%2.%3<br>")
                    .arg(mVersionMajor)
                    .arg(mVersionMinor)
                    .arg(mVersionPatch));
        } else {
            emit sendInformationToView(QStringLiteral(
                "<font color=yellow><b>Old firmware version detected... You should update to a newer "
                "version (v2.17.8 at least)</b></font>"));
            emit sendInformationToView(
                QStringLiteral("<b>Firmware (motherboard) connected : </b><br>Version %1<br>")
                    .arg(versionFromSerialNumber()));
        }
        break;
    default:
        // While the jump is pending, any reply that gets this far ends the update, but only after
        // a verified CRC. Otherwise a code of 0 is reported as a connection problem and other
        // codes are ignored.
        if (mCurrentCommand == 5) {
            if (mCrcVerified)
                onUpdateFinished();
        } else if (code == 0) {
            reportUnexpectedReply();
        }
        break;
    }
}

// Called once all sends of a command have gone unanswered; what that means depends on the command.
// It is a failure for erase, program and verify, the normal end for the jump, and for command 21
// the sign of an old firmware that does not know the query.
void FirmwareMotherboardCommunicator::handleNoResponse()
{
    switch (mCurrentCommand) {
    case 5:
        // A board that starts its application does not answer.
        if (mCrcVerified)
            onUpdateFinished();
        break;
    case 21:
        emit sendInformationToView(QStringLiteral(
            "<font color=yellow><b>Old firmware version detected... You should update to a newer "
            "version (v2.17.8 at least)</b></font>"));
        if (mHidMode == 0)
            emit sendInformationToView(
                QStringLiteral("<b>Firmware (motherboard) connected : </b><br>Version %1<br>")
                    .arg(versionFromSerialNumber()));
        break;
    case 2:
        reportUpdateFailed(QStringLiteral("the board did not answer the erase command."));
        break;
    case 3:
        reportUpdateFailed(QStringLiteral("the board did not answer while being programmed."));
        break;
    case 4:
        reportUpdateFailed(QStringLiteral("the board did not answer the verification."));
        break;
    default:
        qCDebug(lcFirmware) << "firmware: no response to command" << mCurrentCommand;
        break;
    }
}

bool FirmwareMotherboardCommunicator::connectAndIdentifyMotherboard(const QString &port)
{
    // The mode tells which side of the board is listening: the application gets command 21, up to
    // 500 sends 10 ms apart, and the bootloader gets command 1, up to 30 sends 200 ms apart,
    // before any scaling of the waits.
    return connectAndAsk(
        [this] {
            if (mHidMode == 0)
                sendBootloaderCommand(21, 500, 10);
            else
                sendBootloaderCommand(1, 30, 200);
        },
        port);
}

// True means only that the reset has begun; erasing, programming and verification follow from
// timers and replies, and their result is reported through signals.
bool FirmwareMotherboardCommunicator::startMotherboardUpdate()
{
    if (!isConnected())
        return false;
    // Nothing is erased before the whole file has been read again and checked.
    if (!mFileManager || !mFileManager->checkFile())
        return refuseUnreadableFile(fileKindText());
    mProgrammingDone = false;
    mCrcVerified = false;
    return resetIntoBootloader();
}

// Both flags are cleared so that the loss of a board connected later is not mistaken for the end
// of this update.
void FirmwareMotherboardCommunicator::reportMotherboardUpdated()
{
    mUpdateInProgress = false;
    mCrcVerified = false;
    disconnectDevice();
}
