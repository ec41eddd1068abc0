/*
 * Builds the sensor drivers, routes each image datagram to one of them and passes their finished
 * frames on by signal. The mask archive arrives in datagrams or as a user's file, is checked,
 * installed on disk and then loaded, which sets the sensors' correction planes and geometry. setUp
 * must run first, and once, because the sensor list and image queue are created there. With start
 * mode 0 the microscope becomes ready only through finishSetup, which loadMaskFile calls whether
 * or not an archive could be read.
 */
#include "driver/Microscope.h"

#include "driver/NeEthernetCamDriver.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipfileinfo.h>

#include <vector>
#include "common/LogCategories.h"

namespace {

constexpr int frameRows = 630;
constexpr int frameColumns = 630;
// The loader splits these into 3 values of one index and 4 of the other, so changing this number
// means changing that arithmetic too.
constexpr int planesPerSensor = 12;
// A scale factor outside this range comes from a damaged configuration: it would make
// frames of no use or of enormous size.
constexpr double minScale = 0.25;
constexpr double maxScale = 4.0;

// The match is case-sensitive and may lie anywhere in the entry's name: "my_config.txt" and
// "a.json" count, "Config.txt" does not. Every other entry is taken for a correction table.
bool isConfigEntry(const QString& name)
{
    return name.contains(QLatin1String("config")) || name.contains(QLatin1String(".json"));
}

// One decimal number per line; spaces and carriage returns are ignored and a last number
// without a line feed is not taken.
void parseTable(const QByteArray& text, std::vector<float>& table)
{
    // The caller sizes the table beforehand. Numbers beyond its size are ignored, and places
    // without a number keep the value the caller put there. An empty line still uses up a place,
    // as 0.
    const size_t capacity = table.size();
    size_t count = 0;
    QByteArray number;
    number.reserve(64);
    for (const char c : text) {
        if (c == '\n') {
            if (count >= capacity)
                return;
            table[count++] = number.toFloat();
            number.clear();
        } else if (c != ' ' && c != '\r') {
            // The cap keeps an entry without line feeds from growing this buffer to the size of
            // the whole entry.
            if (number.size() < 256)
                number.append(c);
        }
    }
}

// Reads at most `limit` + 1 bytes, so that a caller sees an entry that is larger than the
// limit without the whole of it being unpacked.
QByteArray readLimited(QIODevice& device, qint64 limit)
{
    QByteArray bytes;
    char chunk[65536];
    // Reading stops after the chunk that passes the limit, so the result can exceed it by up to
    // 65536 bytes. Callers must compare the size with the limit before using the content.
    while (bytes.size() <= limit) {
        const qint64 n = device.read(chunk, sizeof(chunk));
        // A read error ends the loop just as the end of the data does; callers tell them apart by
        // the entry's zip error.
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<int>(n));
    }
    return bytes;
}

} // namespace

Microscope::Microscope(quint8 startMode, int sensorCount, bool lens, QByteArray identity,
                       QSharedPointer<AbstractEthernetEncoder> encoder, QObject* parent)
    : QObject(parent)
    , mEncoder(encoder)
    , mStartMode(startMode)
    , mSensorCount(sensorCount)
    , mLens(lens)
    , mIdentity(identity)
    , mFlushTimer(this)
{
    registerImageMetaTypes();
    // Qt needs the type registered under this name to carry it through queued signal connections.
    qRegisterMetaType<QSharedPointer<Image>>("QSharedPointer<Image>");
    mFlushTimer.setInterval(10);
    // Single shot, because verifyIfFlushed starts the timer again itself while a sensor is not
    // flushed.
    mFlushTimer.setSingleShot(true);
    connect(&mFlushTimer, &QTimer::timeout, this, &Microscope::verifyIfFlushed);
}

Microscope::~Microscope() = default;

void Microscope::setUp()
{
    // Until this runs there is no queue, which is why getImage, isImageReady and clearBuffers test
    // the pointer.
    mImageServer.reset(new ImageServer);
    mCapturing = false;
    mExternalTrigger = false;
    mZipRequested = false;
    if (mSensorCount > 1) {
        // The sensor ids equal the positions in mSensors, and handleframeDatagram and setGain pick
        // a sensor by that position. Keep this order.
        addSensor(0, 2);
        addSensor(1, 2);
    } else {
        addSensor(0, 0);
    }
    // With start mode 0 the microscope stays not ready here until loadMaskFile has run.
    if (mStartMode != 0)
        finishSetup();
}

void Microscope::addSensor(int sensorId, MicroscopeModel model)
{
    SensorDescription description;
    description.sensorId = sensorId;
    description.rows = frameRows;
    description.columns = frameColumns;
    description.bytesPerPixel = 2;
    QSharedPointer<AbstractEthernetCamDriver> sensor(
        new NeEthernetCamDriver(description, mStartMode != 0, model, mEncoder));
    connect(sensor.data(), &AbstractEthernetCamDriver::frameComplete, this, &Microscope::onFrameReady);
    connect(sensor.data(), &AbstractEthernetCamDriver::sendDatagramToCommunicator, this, &Microscope::sendDatagramToCommunicator);
    mSensors.append(sensor);
}

// Runs again after each mask load, so the sensors are initialised anew and microscopeReady can be
// emitted more than once. The flag is set before the signal so that a directly connected slot
// already finds isReady() true.
void Microscope::finishSetup()
{
    for (const auto& sensor : qAsConst(mSensors))
        sensor->initializeSensor();
    mReady = true;
    emit microscopeReady();
}

void Microscope::startCapture()
{
    // Cleared before the flag is set, so that frames and partial data of an earlier capture do not
    // count for the new one.
    clearBuffers();
    mCapturing = true;
}

void Microscope::beginFlushWait()
{
    // Invoked through the meta-object so that the timer starts in its own thread even when the
    // caller runs in another; a QTimer cannot be started from a foreign thread.
    QMetaObject::invokeMethod(&mFlushTimer, "start");
}

void Microscope::setExternalTrigger(bool on)
{
    // Switching on also resets the count of expected images, so expectTriggerImages has to be
    // called after this, not before. Switching off leaves the buffers as they are but ends
    // capturing.
    if (on)
        clearBuffers();
    mExternalTrigger = on;
    mCapturing = on;
}

// One trigger yields one image per sensor; onFrameReady counts them down.
void Microscope::expectTriggerImages()
{
    mImagesExpected = mSensors.size();
}

void Microscope::clearBuffers()
{
    for (const auto& sensor : qAsConst(mSensors))
        sensor->resetForAcquisition();
    mImagesExpected = 0;
    if (mImageServer)
        mImageServer->clear();
}

void Microscope::setGain(int gain, int sensorIndex)
{
    // An index without a sensor is ignored, so a caller gets no sign that the gain was not set.
    if (sensorIndex < 0 || sensorIndex >= mSensors.size())
        return;
    mSensors.at(sensorIndex)->setGain(static_cast<double>(gain));
}

void Microscope::setExposureMs(double ms)
{
    for (const auto& sensor : qAsConst(mSensors))
        sensor->setExposure(ms);
}

QSharedPointer<Image> Microscope::getImage()
{
    // Gives a null pointer before setUp, but a non-null empty image when the queue has run dry;
    // callers have to handle both.
    return mImageServer ? mImageServer->takeImage() : QSharedPointer<Image>();
}

bool Microscope::isImageReady()
{
    return mImageServer && mImageServer->hasImage();
}

void Microscope::handleframeDatagram(QByteArray datagram)
{
    if (datagram.isEmpty())
        return;
    // Bit 0x20 of the first byte selects the sensor: 0x25 goes to sensor 1, 0x05 to sensor 0. The
    // full datagram, this byte included, goes to the driver.
    const int n = (static_cast<quint8>(datagram.at(0)) & 0x20) ? 1 : 0;
    if (n < mSensors.size()) {
        mSensors.at(n)->processDatagram(datagram);
        return;
    }
    // Reached when the bit names sensor 1 on a one-sensor microscope, or when no sensor exists
    // yet. The datagram is dropped.
    qCDebug(lcDriver) << Q_FUNC_INFO << "should never happens but what do I know.";
    beginFlushWait();
}

void Microscope::onFrameReady(QSharedPointer<Image> frame)
{
    // The frame goes out before the count changes, so a directly connected receiver has the last
    // frame when allImagesReceived arrives. With two sensors the count goes 2, 1, 0 and the signal
    // is sent once; further frames find it at 0 and leave it there.
    emit frameAvailable(frame);
    if (mExternalTrigger && mImagesExpected > 0) {
        --mImagesExpected;
        if (mImagesExpected == 0)
            emit allImagesReceived();
    }
}

void Microscope::verifyIfFlushed()
{
    for (const auto& sensor : qAsConst(mSensors)) {
        if (sensor->isFlushed())
            mCapturing = false;
        else
            mFlushTimer.start();
    }
}

// ---------------------------------------------------------------------------------------
// Mask archive

QString Microscope::fileNameSafeIdentity(const QByteArray& identity)
{
    // Letters, digits, "_" and "-" stand for themselves; every other byte becomes "~" and its
    // two hex digits. "~" is never kept as itself, so two identities never share a file name
    // ("a/b" gives "a~2fb", "a2fb" stays "a2fb").
    QString safe;
    for (const char byte : identity) {
        // Without the unsigned cast a byte above 0x7F could be negative and give more than two hex
        // digits; byte 0xE9 must become "~e9".
        const auto c = static_cast<uchar>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            safe.append(QLatin1Char(static_cast<char>(c)));
        else
            safe.append(QLatin1Char('~') + QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')));
    }
    return safe;
}

QString Microscope::maskFilePath() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // Creates the folder on first use, since saving does not create it; an existing folder is left
    // alone. An identity of "A/1" gives OrvexMaskFile_A~2f1.zip.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/OrvexMaskFile_%0.zip").arg(fileNameSafeIdentity(mIdentity));
}

void Microscope::handleZipDatagram(QByteArray datagram)
{
    // Only the first matching datagram after markZipRequested counts as the announcement. Later
    // ones that happen to hold "PK" at this place are data, because the request flag is cleared
    // below. The size test comes first so that at(4) and at(5) stay in range.
    if (datagram.size() >= 6 && mZipRequested && datagram.at(4) == 'P' && datagram.at(5) == 'K') {
        const auto* b = reinterpret_cast<const quint8*>(datagram.constData());
        // Big-endian: the bytes 00 01 00 00 announce 65536. Each byte is widened before the shift
        // so that the top one does not shift into a sign bit.
        const quint32 length = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
        mZipRequested = false;
        mTransferBuffer.clear();
        // The limit is tested before the buffer is reserved, and it also keeps the length within
        // int for the casts below.
        if (length == 0 || length > maxTransferLength) {
            qWarning() << "Vistrel: the microscope announced a mask archive of" << length
                       << "bytes; refused (the limit is" << maxTransferLength << "bytes)";
            mTransferLength = 0;
            emit zipTransferRefused(length);
            return;
        }
        // From here isTransferActive() holds. The announcing datagram itself is not stored; the
        // buffer fills from those that follow.
        mTransferLength = length;
        mTransferBuffer.reserve(static_cast<int>(length));
        emit zipFileLengthAvailable(length);
        return;
    }
    if (!isTransferActive())
        return;
    // Bytes beyond the announced length are cut: with 1000 announced and 900 stored, a datagram of
    // 256 bytes adds only its first 100.
    const int missing = static_cast<int>(mTransferLength) - mTransferBuffer.size();
    mTransferBuffer.append(datagram.constData(), qMin(missing, datagram.size()));
    if (quint32(mTransferBuffer.size()) == mTransferLength) {
        // Saving reads mTransferBuffer, so the buffer is cleared only afterwards. Loading follows
        // even when saving failed: it then uses the archive already on disk, if there is one, and
        // the microscope becomes ready either way.
        saveMaskFile();
        mTransferLength = 0;
        mTransferBuffer.clear();
        loadMaskFile();
    }
}

void Microscope::saveMaskFile()
{
    // What came is written beside the saved archive and put in its place only once it reads
    // whole: one duplicated, swapped, lost or cut datagram must not cost the microscope its
    // calibration.
    const QString path = maskFilePath();
    const QByteArray& buffer = mTransferBuffer;
    QString reason;
    int end = -1;
    // Searched from the back, so that the last end record counts and not an earlier chance match.
    // A buffer of fewer than 5 bytes skips the loop and leaves end at -1.
    for (int p = buffer.size() - 4; p >= 1; --p) {
        if (buffer.at(p) == 'P' && buffer.at(p + 1) == 'K' && buffer.at(p + 2) == 0x05 && buffer.at(p + 3) == 0x06) {
            // The archive runs from byte 4 to the end of its 22-byte closing record.
            end = p + 21;
            break;
        }
    }
    // An end at or past the buffer's size means the closing record itself was cut off.
    if (end < 4 || end >= buffer.size()) {
        qWarning() << "Couldn't save file: End-of-file not found.";
        reason = QStringLiteral("its end record is missing");
    } else {
        const QString incoming = path + QStringLiteral(".incoming");
        QFile file(incoming);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning() << "Couldn't save file.";
            return;
        }
        // With the record at 100, end is 121 and 118 bytes are written, from byte 4 to byte 121.
        // Anything after the record is left out.
        const qint64 length = end - 4 + 1;
        // The flush is part of the test because a write may only reach the buffer, and a full disk
        // would show up later.
        const bool written = file.write(buffer.constData() + 4, length) == length && file.flush();
        file.close();
        if (!written) {
            qWarning() << "Couldn't save file.";
            QFile::remove(incoming);
            return;
        }
        if (!checkArchive(incoming, &reason))
            QFile::remove(incoming);
        else if (installArchive(incoming, &reason))
            return;
    }
    if (QFile::exists(path))
        qWarning().noquote() << QStringLiteral("Vistrel: the mask archive the microscope sent is damaged (%1); the saved archive %2 is kept").arg(reason, path);
    else
        qWarning().noquote() << QStringLiteral("Vistrel: the mask archive the microscope sent is damaged (%1); no archive is saved for this microscope, its frames pass uncorrected").arg(reason);
}

bool Microscope::checkArchive(const QString& fileName, QString* reason)
{
    // The archive is only read here, so the check can run on a user's own file as well as on a
    // received one.
    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip)) {
        *reason = QStringLiteral("it cannot be read as a zip archive");
        return false;
    }
    bool whole = true;
    if (zip.getEntriesCount() == 0) {
        *reason = QStringLiteral("it holds no entry");
        whole = false;
    } else if (!archiveWithinLimits(&zip, reason)) {
        whole = false;
    }
    // Every entry is unpacked to its end and closed: only then does the unpacker compare its
    // CRC.
    for (bool more = whole && zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        const QString name = zip.getCurrentFileName();
        if (!entry.open(QIODevice::ReadOnly)) {
            *reason = QStringLiteral("entry \"%1\" cannot be opened").arg(name);
            whole = false;
            break;
        }
        const QByteArray bytes = readLimited(entry, maxEntryBytes);
        // Taken before the close, which reports a result of its own in the same place; both are
        // tested below.
        const bool readError = entry.getZipError() != UNZ_OK;
        entry.close();
        // Tested before the errors, because an entry over the limit was not read to its end and
        // its CRC says nothing.
        if (bytes.size() > maxEntryBytes) {
            *reason = QStringLiteral("entry \"%1\" is larger than %2 bytes").arg(name).arg(maxEntryBytes);
            whole = false;
            break;
        }
        if (readError || entry.getZipError() != UNZ_OK) {
            *reason = QStringLiteral("entry \"%1\" is damaged: its content does not match its check sum").arg(name);
            whole = false;
            break;
        }
    }
    // goToNextFile answers false both at the end of the directory and on an error; only the error
    // code tells which it was.
    if (whole && zip.getZipError() != UNZ_OK) {
        *reason = QStringLiteral("its directory cannot be read to the end");
        whole = false;
    }
    zip.close();
    return whole;
}

bool Microscope::installArchive(const QString& incoming, QString* reason)
{
    // The old archive is only set aside until the new one is in place: whatever fails, an
    // archive stays on disk.
    const QString path = maskFilePath();
    const QString previous = path + QStringLiteral(".old");
    const bool hadArchive = QFile::exists(path);
    if (hadArchive) {
        // QFile::rename does not overwrite, so an ".old" file left from an earlier run would block
        // the move.
        QFile::remove(previous);
        if (!QFile::rename(path, previous)) {
            *reason = QStringLiteral("the mask file %1 cannot be replaced").arg(path);
            QFile::remove(incoming);
            return false;
        }
    }
    if (!QFile::rename(incoming, path)) {
        // The second condition does the restoring: it moves the old archive back. If that fails
        // too, both files stay under their side names, and the reason tells the user where they
        // are.
        if (hadArchive && !QFile::rename(previous, path)) {
            *reason = QStringLiteral("the mask file %1 cannot be replaced, nor put back; the old archive is %2 and the new one %3")
                          .arg(path, previous, incoming);
            return false;
        }
        *reason = QStringLiteral("the mask file %1 cannot be replaced").arg(path);
        QFile::remove(incoming);
        return false;
    }
    // Removed last, once the new archive stands under the final name.
    if (hadArchive)
        QFile::remove(previous);
    return true;
}

void Microscope::loadMaskFile()
{
    const QString path = maskFilePath();
    if (QFile::exists(path)) {
        QuaZip zip(path);
        // The QuaZip is handed over unopened; handleMaskZipFile opens and closes it.
        mMaskLoaded = handleMaskZipFile(&zip);
    } else {
        mMaskLoaded = false;
    }
    // Called in every case, as a microscope without a usable mask still has to become ready.
    finishSetup();
}

bool Microscope::archiveWithinLimits(QuaZip* zip, QString* reason)
{
    const int entries = zip->getEntriesCount();
    // The count is tested before the entry list is built, so a huge directory is not read into
    // memory.
    if (entries > maxArchiveEntries) {
        *reason = QStringLiteral("%1 entries (at most %2)").arg(entries).arg(maxArchiveEntries);
        return false;
    }
    qint64 total = 0;
    const QList<QuaZipFileInfo64> infos = zip->getFileInfoList64();
    for (const QuaZipFileInfo64& info : infos) {
        // Compared unsigned and before the sum: an enormous size is refused here instead of
        // turning negative in the cast below. With at most 64 entries of 32 MiB the total cannot
        // overflow.
        if (info.uncompressedSize > quint64(maxEntryBytes)) {
            *reason = QStringLiteral("entry \"%1\" of %2 bytes (at most %3)").arg(info.name, QString::number(info.uncompressedSize), QString::number(maxEntryBytes));
            return false;
        }
        total += static_cast<qint64>(info.uncompressedSize);
    }
    // Entries can each be within their limit and still be too many together: 16 of 32 MiB just
    // fit, 17 make 544 MiB and are refused.
    if (total > maxArchiveBytes) {
        *reason = QStringLiteral("%1 bytes in all (at most %2)").arg(total).arg(maxArchiveBytes);
        return false;
    }
    return true;
}

bool Microscope::handleMaskZipFile(QuaZip* zip)
{
    // An archive that cannot be read, or holds nothing, gives the default geometry but no
    // planes: the mask is not loaded and frames pass uncorrected.
    if (!zip->open(QuaZip::mdUnzip)) {
        qWarning() << "Vistrel: the mask archive" << zip->getZipName() << "cannot be read as a zip archive";
        applyDefaultMaskConfig();
        return false;
    }
    if (!zip->goToFirstFile()) {
        qWarning() << "Vistrel: the mask archive" << zip->getZipName() << "holds no entry";
        applyDefaultMaskConfig();
        zip->close();
        return false;
    }
    QString reason;
    if (!archiveWithinLimits(zip, &reason)) {
        qWarning() << "Vistrel: the mask archive" << zip->getZipName() << "is refused:" << reason;
        zip->close();
        return false;
    }

    bool configSeen = false;
    // Counts the correction tables only. A table's place among the tables in the archive decides
    // its sensor and plane; its name plays no part, so the entry order matters.
    int k = 0;
    std::vector<float> table;
    for (bool more = zip->goToFirstFile(); more; more = zip->goToNextFile()) {
        QuaZipFile entry(zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            qCDebug(lcDriver) << Q_FUNC_INFO << " Error opening the mask file";
            zip->close();
            return false;
        }
        // The sizes in the directory may lie; never read more than the limit.
        const QByteArray bytes = readLimited(entry, maxEntryBytes);
        const QString name = entry.getActualFileName();
        // Must be read before the close, which sets the error anew.
        const bool readError = entry.getZipError() != UNZ_OK;
        // The unpacker compares the entry's CRC when it is closed: nothing of it is used before.
        entry.close();
        if (bytes.size() > maxEntryBytes || readError || entry.getZipError() != UNZ_OK) {
            qWarning() << "Vistrel: the mask archive entry" << name << "is refused (too large or damaged)";
            zip->close();
            return false;
        }
        if (isConfigEntry(name)) {
            // Applied at once; if several entries match, the last one read wins.
            readMaskConfig(bytes);
            configSeen = true;
            // Skips the counter, so a configuration between the tables does not shift the planes.
            continue;
        }
        const int sensorIndex = k / planesPerSensor;
        // A table past the last sensor ends the walk: with one sensor that is the thirteenth.
        if (sensorIndex >= mSensors.size() || !qSharedPointerDynamicCast<NeEthernetCamDriver>(mSensors.at(sensorIndex)))
            break;
        // Refilled with zeros for each entry, so that a short table does not keep values from the
        // one before.
        table.assign(static_cast<size_t>(frameRows) * frameColumns, 0.0f);
        parseTable(bytes, table);
        // For k = 17 the sensor index is 17 / 12 = 1, the first argument 17 % 3 = 2 and the second
        // 5 / 3 = 1.
        mSensors.at(sensorIndex)->setCorrectionPlane(k % 3, (k % planesPerSensor) / 3, table.data());
        ++k;
    }
    // Without this, geometry from a previously loaded archive would stay in force.
    if (!configSeen)
        applyDefaultMaskConfig();
    zip->close();
    return true;
}

void Microscope::applyMaskConfig(QList<double> scales, QList<QPoint> offsets, QList<double> rotations,
                                 QList<int> crop, int orientationMode)
{
    // Counts only the sensors of this driver type, so the list positions refer to them and not to
    // mSensors. A list that is too short gives scale 1.0, offset (0, 0) or rotation 0.0.
    int i = 0;
    for (const auto& sensor : qAsConst(mSensors)) {
        if (!qSharedPointerDynamicCast<NeEthernetCamDriver>(sensor))
            continue;
        sensor->setScale(scales.value(i, 1.0));
        sensor->setCropOffset(offsets.value(i));
        sensor->setRotation(rotations.value(i, 0.0));
        sensor->setCropSize(crop);
        // The orientation mode reaches the sensors only on a microscope with the lens.
        if (mLens)
            sensor->setOrientationMode(orientationMode);
        ++i;
    }
}

void Microscope::readMaskConfig(QByteArray json)
{
    // Text that is not valid JSON gives an empty object: missing numbers read as 0, and the scales
    // stay at 1.0.
    const QJsonObject config = QJsonDocument::fromJson(json).object();

    const QJsonObject d = config.value(QStringLiteral("D")).toObject();
    const double s0 = d.value(QStringLiteral("sensor0")).toDouble();
    const double s1 = d.value(QStringLiteral("sensor1")).toDouble();
    QList<double> scales{1.0, 1.0};
    if (s0 > 0.0 && s1 > 0.0) {
        // The factor is the larger value over the smaller, so one sensor is enlarged and the other
        // stays at 1.0. Values 2 and 1 give {1.0, 2.0}; 1 and 2 give {2.0, 1.0}; 1 and 5 give 5.0,
        // above the maximum, and both fall back to 1.0.
        scales = s0 > s1 ? QList<double>{1.0, s0 / s1} : QList<double>{s1 / s0, 1.0};
        if (scales.at(0) < minScale || scales.at(0) > maxScale || scales.at(1) < minScale || scales.at(1) > maxScale) {
            qWarning() << "Vistrel: the mask configuration's scale factors" << s0 << s1 << "are out of range; not scaled";
            scales = {1.0, 1.0};
        }
    }

    const QJsonObject offset = config.value(QStringLiteral("offset_sensor1")).toObject();
    // The values keyed "sensor1" go to list position 0, the first sensor; the second gets zero
    // offset and rotation.
    const QList<QPoint> offsets{QPoint(offset.value(QStringLiteral("x")).toInt(), offset.value(QStringLiteral("y")).toInt()), QPoint()};
    const QList<double> rotations{config.value(QStringLiteral("rotation_sensor1")).toDouble(), 0.0};
    const QJsonObject crop = config.value(QStringLiteral("crop")).toObject();
    const QList<int> cropSize{crop.value(QStringLiteral("width")).toInt(), crop.value(QStringLiteral("height")).toInt()};

    applyMaskConfig(scales, offsets, rotations, cropSize, 3);

    if (mLens) {
        const QJsonObject lens = config.value(QStringLiteral("LensParameters")).toObject();
        mLensParams.A = lens.value(QStringLiteral("A")).toDouble();
        mLensParams.B = lens.value(QStringLiteral("B")).toDouble();
        mLensParams.C = lens.value(QStringLiteral("C")).toDouble();
        mLensParams.D = lens.value(QStringLiteral("D")).toDouble();
        mLensParams.min = lens.value(QStringLiteral("min")).toInt();
        mLensParams.max = lens.value(QStringLiteral("max")).toInt();
        // Derived from the two ends and not read: -45 and 45 give 90.
        mLensParams.range = mLensParams.max - mLensParams.min;
        mLensParams.initialPos = lens.value(QStringLiteral("initialPos")).toInt();
    }
}

void Microscope::applyDefaultMaskConfig()
{
    applyMaskConfig({1.0, 1.0}, {QPoint(), QPoint()}, {0.0, 0.0}, {frameColumns, frameRows}, 1);
    // Resets values that an earlier archive may have set.
    if (mLens)
        mLensParams = LensParams();
}

bool Microscope::replaceMaskFile(QString fileName)
{
    // Both flags drop first, so the microscope counts as not ready during the exchange. Each way
    // out below calls loadMaskFile, which makes it ready again; a new return must do the same.
    mMaskLoaded = false;
    mReady = false;
    const QString path = maskFilePath();

    // The microscope's calibration is not given up for a file that is no usable archive.
    QString reason;
    if (!checkArchive(fileName, &reason)) {
        qWarning() << "Vistrel: the mask file" << fileName << "is not used:" << reason;
        loadMaskFile();
        return false;
    }

    // Copied beside the old file first, and put in its place only then: whatever fails, an
    // archive stays on disk, and the microscope goes on with what is there (the old archive
    // after a failure), ready again. A failure answers false.
    const QString incoming = path + QStringLiteral(".new");
    // QFile::copy refuses to overwrite, so a leftover from an interrupted run has to go first.
    QFile::remove(incoming);
    if (!QFile::copy(fileName, incoming)) {
        qWarning() << "Vistrel: the mask file" << fileName << "cannot be copied to" << incoming
                    << "; the microscope keeps its mask archive";
        // A failed copy may leave part of the file behind.
        QFile::remove(incoming);
        loadMaskFile();
        return false;
    }
    if (!installArchive(incoming, &reason)) {
        qWarning().noquote() << QStringLiteral("Vistrel: %1; the microscope keeps its mask archive").arg(reason);
        loadMaskFile();
        return false;
    }
    loadMaskFile();
    // Being installed is not enough: the answer is true only if the new archive was also loaded.
    return mMaskLoaded;
}
