/*
 * Keeps a free-space measurement for each disk that a recording writes to, and turns it into
 * status text and warnings. recordingStarted() and recordingStopped() open, restart and close
 * these measurements in mDisks; the timer in between calls sample(), which refreshes the figures
 * and lets updateStatus() publish them. Before a start, confirmStart() has nothing measured for
 * the new tabs, so it adds up estimated rates per disk and asks the user when one falls short. A
 * recording that ran alone on its disk long enough feeds its rate back into these estimates
 * through setEstimatedBytesPerHour(). Both ways use shortfallText() to decide whether there is
 * something to warn about.
 */
#include "datafile/DiskForecast.h"

#include "common/Prompt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <QSettings>
#include <QStorageInfo>
#include <QTimer>

namespace
{
const QString hoursKey = QStringLiteral("Recording/DiskWarningHours");
const QString ratesGroup = QStringLiteral("Recording/BytesPerHour");
constexpr double defaultHours = 2.0;
constexpr double gigabyte = 1e9;

// QSettings takes a slash as a group separator, so the name is stored as hex digits: "A|5" becomes
// "417c35".
QString settingsKeyOf(const QString& setUp)
{
    // One settings key per set-up, whatever its name holds.
    return ratesGroup + QLatin1Char('/') + QString::fromLatin1(setUp.toUtf8().toHex());
}

// A disk that falls this much faster than the recordings write is said to have another writer.
constexpr double otherWriterFactor = 1.5;
} // namespace

// Created at the first call and never deleted, so nothing of it is torn down while the program's
// static objects are destroyed.
DiskForecast& DiskForecast::instance()
{
    static DiskForecast* forecast = new DiskForecast();
    return *forecast;
}

DiskForecast::DiskForecast()
{
    // The timer is only set up here; recordingStarted() starts it and recordingStopped() stops it
    // with the last disk.
    mTimer = new QTimer(this);
    mTimer->setInterval(sampleMs);
    connect(mTimer, &QTimer::timeout, this, &DiskForecast::sample);
}

double DiskForecast::warningHours()
{
    bool ok = false;
    const double hours = QSettings().value(hoursKey, defaultHours).toDouble(&ok);
    // Text that is not a number, a negative value or more than 8760 hours gives the default. Zero
    // is accepted and turns the warnings off, because free space then lasts "long enough" at any
    // rate.
    return ok && hours >= 0 && hours <= 24.0 * 365 ? hours : defaultHours;
}

void DiskForecast::setWarningHours(double hours)
{
    // Stored unchecked; the range is applied when warningHours() reads it back.
    QSettings().setValue(hoursKey, hours);
}

void DiskForecast::setFolder(const QString& key, const QString& folder)
{
    if (key.isEmpty())
        return;
    if (folder.isEmpty()) {
        // A tab without a folder loses its estimator as well, so it has to be set again when a
        // folder comes back. For a tracked tab the next refreshFolders() overrules what is set
        // here.
        mFolders.remove(key);
        mEstimators.remove(key);
    } else
        mFolders.insert(key, folder);
}

QString DiskForecast::setUpKey(const QString& key) const
{
    // The window names a tab "D<n>: <kind>..."; the number changes with the order the devices
    // came in, the kind and the set-up do not.
    static const QRegularExpression deviceNumber(QStringLiteral("^D\\d+\\s*[:\\-]\\s*"));
    // "D2: Scope" with a computed rate of 7200000 gives "Scope|7200000". Two devices of one kind
    // with the same computed rate therefore share one learned rate, and a set-up change that
    // alters the computed rate leads to another entry.
    QString kind = key;
    kind.remove(deviceNumber);
    return QStringLiteral("%1|%2").arg(kind.trimmed()).arg(computedBytesPerHour(key));
}

qint64 DiskForecast::estimatedBytesPerHour(const QString& key) const
{
    // Looks in three places in turn: the rates learned in this run, those kept in the settings,
    // and the tab's own computation. A stored value that is missing, unreadable or not positive
    // falls through to the computation.
    const QString setUp = setUpKey(key);
    const auto it = mEstimates.constFind(setUp);
    if (it != mEstimates.constEnd())
        return it.value();
    bool ok = false;
    const qint64 stored = QSettings().value(settingsKeyOf(setUp), 0).toLongLong(&ok);
    return ok && stored > 0 ? stored : computedBytesPerHour(key);
}

void DiskForecast::setEstimator(const QString& key, QObject* owner, Estimator estimator)
{
    if (key.isEmpty())
        return;
    // Passing no function or no owner is the way to take an estimator away.
    if (!estimator || !owner)
        mEstimators.remove(key);
    else
        mEstimators.insert(key, OwnedEstimator{owner, std::move(estimator)});
}

qint64 DiskForecast::computedBytesPerHour(const QString& key) const
{
    const auto it = mEstimators.constFind(key);
    // The owner pointer turns null when the object is destroyed, so the function is not called
    // after what it may refer to has gone. A negative answer counts as 0.
    if (it == mEstimators.constEnd() || !it->owner || !it->estimate)
        return 0;
    return std::max<qint64>(0, it->estimate());
}

void DiskForecast::track(const QString& key, QObject* owner, FolderSource folder, Estimator estimator)
{
    if (key.isEmpty() || !owner)
        return;
    // The source is entered first so that refreshFolders() can ask this tab for its folder at
    // once.
    mFolderSources.insert(key, OwnedFolder{owner, std::move(folder)});
    refreshFolders();
    setEstimator(key, owner, std::move(estimator));
}

void DiskForecast::refreshFolders()
{
    for (auto it = mFolderSources.begin(); it != mFolderSources.end();) {
        // An owner that has gone takes its folder, estimator and source with it. erase() already
        // returns the next entry, hence the continue past the increment below.
        if (!it->owner) {
            mFolders.remove(it.key());
            mEstimators.remove(it.key());
            it = mFolderSources.erase(it);
            continue;
        }
        // An empty answer removes only the folder; the source stays and is asked again next time,
        // so the tab returns once it names a folder. The function runs inside this loop over
        // mFolderSources, so it must not call track().
        const QString folder = it->folder ? it->folder() : QString();
        if (folder.isEmpty())
            mFolders.remove(it.key());
        else
            mFolders.insert(it.key(), folder);
        ++it;
    }
}

bool DiskForecast::confirmStartAll(QWidget* parent)
{
    // Must come before keys() is read, or a tab that has just been given a folder would be missing
    // from the list.
    refreshFolders();
    return confirmStart(parent, mFolders.keys());
}

qint64 DiskForecast::freeBytes(const QString& folder) const
{
    // An invalid storage gives -1, which shortfallText() and updateStatus() take as "not known".
    return mFreeSpace ? mFreeSpace(folder) : QStorageInfo(folder).bytesAvailable();
}

void DiskForecast::setEstimatedBytesPerHour(const QString& key, qint64 bytesPerHour)
{
    // A rate of zero or less is no measurement and must not replace a useful one.
    if (key.isEmpty() || bytesPerHour <= 0)
        return;
    const QString setUp = setUpKey(key);
    mEstimates.insert(setUp, bytesPerHour);
    QSettings().setValue(settingsKeyOf(setUp), bytesPerHour);
}

QString DiskForecast::rootOf(const QString& folder) const
{
    const QStorageInfo storage(folder);
    // Folders on one volume share its root, and so one entry in mDisks. A folder with no valid
    // storage, such as one that does not exist, stands as its own disk under its absolute path.
    return storage.isValid() ? storage.rootPath() : QDir(folder).absolutePath();
}

QString DiskForecast::shortfallText(const QString& folder, qint64 freeSpace, qint64 bytesPerHour, double hours,
                                    qint64 diskLossPerHour)
{
    // The faster rate decides. With 10 GB free, 4 GB an hour recorded and 8 GB an hour lost, the
    // disk lasts 1.25 h; against 2 h that is a warning, and as 8 is more than 1.5 x 4 it takes the
    // wording with another writer. Lasting exactly the set time gives no warning.
    const qint64 fastest = std::max(bytesPerHour, diskLossPerHour);
    if (fastest <= 0 || freeSpace < 0)
        return QString();
    const double lasts = double(freeSpace) / double(fastest);
    if (lasts >= hours)
        return QString();
    if (double(diskLossPerHour) > otherWriterFactor * double(std::max<qint64>(bytesPerHour, 0)))
        return tr("The disk of %1 has %2 GB free and loses about %3 GB an hour, while the recording writes about "
                  "%4 GB an hour there (files and journals): something else writes to that disk too. At that rate "
                  "it would be full in %5 h, less than the %6 h set.")
            .arg(QDir::toNativeSeparators(folder))
            .arg(double(freeSpace) / gigabyte, 0, 'f', 1)
            .arg(double(diskLossPerHour) / gigabyte, 0, 'f', 1)
            .arg(double(std::max<qint64>(bytesPerHour, 0)) / gigabyte, 0, 'f', 1)
            .arg(lasts, 0, 'f', 1)
            .arg(hours, 0, 'g', 3);
    return tr("The disk of %1 has %2 GB free; recording writes about %3 GB an hour there (files and journals), "
              "so it would be full in %4 h, less than the %5 h set.")
        .arg(QDir::toNativeSeparators(folder))
        .arg(double(freeSpace) / gigabyte, 0, 'f', 1)
        .arg(double(bytesPerHour) / gigabyte, 0, 'f', 1)
        .arg(lasts, 0, 'f', 1)
        .arg(hours, 0, 'g', 3);
}

bool DiskForecast::confirmStart(QWidget* parent, const QStringList& keys)
{
    refreshFolders();
    // The bytes an hour each disk takes: the tabs to start and what already records there.
    QHash<QString, qint64> perDisk;
    QHash<QString, QString> folderOfDisk;
    // Recordings already running are added to the tabs about to start, each once, because they go
    // on using the same space.
    QStringList all = keys;
    for (auto it = mRecording.constBegin(); it != mRecording.constEnd(); ++it)
        if (!all.contains(it.key()))
            all << it.key();
    for (const QString& key : qAsConst(all)) {
        const QString folder = mFolders.value(key);
        if (folder.isEmpty())
            continue;
        const QString root = rootOf(folder);
        // Rates add up per disk: tabs of 3 GB and 2 GB an hour on one volume are judged as 5 GB an
        // hour.
        perDisk[root] += estimatedBytesPerHour(key);
        // The warning names a folder of a tab about to start in preference to one that is already
        // recording.
        if (!folderOfDisk.contains(root) || keys.contains(key))
            folderOfDisk[root] = folder;
    }
    const double hours = warningHours();
    QStringList warnings;
    for (auto it = perDisk.constBegin(); it != perDisk.constEnd(); ++it) {
        const QString folder = folderOfDisk.value(it.key());
        // Without a free-space source the folder must lie on a valid storage to be judged; with
        // one it need not exist.
        if (!mFreeSpace && !QStorageInfo(folder).isValid())
            continue;
        // No disk loss is passed, so the text about another writer cannot appear before a start.
        const QString text = shortfallText(folder, freeBytes(folder), it.value(), hours);
        if (!text.isEmpty())
            warnings << text;
    }
    if (warnings.isEmpty())
        return true;
    return Prompt::question(parent, tr("Disk space"), warnings.join(QLatin1Char('\n')) + QLatin1Char('\n') + tr("Record anyway?"))
           == QMessageBox::Yes;
}

void DiskForecast::recordingStarted(const QString& key)
{
    refreshFolders();
    const QString folder = mFolders.value(key);
    if (key.isEmpty() || folder.isEmpty())
        return;
    // A tab without a folder never gets this far, so its later recordingStopped() finds no entry
    // and returns.
    mRecording.insert(key, nowMs());
    const QString root = rootOf(folder);
    Disk& disk = mDisks[root];
    if (!disk.keys.contains(key))
        disk.keys << key;
    // The rate is measured from this start on (another tab joining starts it again).
    disk.firstFree = freeBytes(folder);
    disk.lastFree = disk.firstFree;
    // The key has to be in the disk's list by now, since filesIn() looks only into the folders of
    // the listed keys. The warned flag is left as it is: a second tab joining does not bring a
    // second notice.
    disk.filesAtStart = filesIn(root, disk.keys);
    disk.written = 0;
    disk.sinceMs = nowMs();
    if (!mTimer->isActive())
        mTimer->start();
    updateStatus();
}

void DiskForecast::recordingStopped(const QString& key)
{
    const auto recording = mRecording.find(key);
    if (recording == mRecording.end())
        return;
    const qint64 ms = nowMs() - recording.value();
    mRecording.erase(recording);
    // Goes through the disks and looks for the key, because the tab's folder may have changed
    // since the recording started.
    for (auto it = mDisks.begin(); it != mDisks.end();) {
        Disk& disk = it.value();
        if (disk.keys.contains(key)) {
            // The rate this tab's own files grew at, when it recorded there alone long enough
            // to tell (what else wrote to the disk is not the recording's).
            const qint64 written = disk.keys.size() == 1 ? writtenSinceStart(it.key(), disk) : 0;
            disk.keys.removeAll(key);
            const qint64 diskMs = nowMs() - disk.sinceMs;
            // Both times must be long enough: the measurement restarts whenever a tab joins or
            // leaves, so diskMs may be shorter than the recording. 50 MB in 60000 ms give 50e6 x
            // 3600000 / 60000 = 3 GB an hour. The growth was read before the key was removed, as
            // it depends on the key list.
            if (disk.keys.isEmpty() && ms >= mLearnAfterMs && diskMs >= mLearnAfterMs && written > 0)
                setEstimatedBytesPerHour(key, qint64(double(written) * 3600000.0 / double(diskMs)));
            // The tabs still recording get a fresh start, so that what the stopped one wrote does
            // not count towards their rate.
            if (!disk.keys.isEmpty()) {
                disk.firstFree = freeBytes(it.key());
                disk.lastFree = disk.firstFree;
                disk.filesAtStart = filesIn(it.key(), disk.keys);
                disk.written = 0;
                disk.sinceMs = nowMs();
            }
        }
        if (disk.keys.isEmpty())
            it = mDisks.erase(it);
        else
            ++it;
    }
    if (mDisks.isEmpty())
        mTimer->stop();
    updateStatus();
}

qint64 DiskForecast::nowMs() const
{
    if (mClock)
        return mClock();
    // Starts counting at the first call. Only differences between two readings are used, so the
    // zero point does not matter, but a clock must not be exchanged while something records.
    static const QElapsedTimer monotonic = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return monotonic.elapsed();
}

void DiskForecast::setSampleInterval(int ms)
{
    // This is also the time a measurement must have run before updateStatus() uses its rates.
    mSampleMs = ms > 0 ? ms : sampleMs;
    mTimer->setInterval(mSampleMs);
}

QHash<QString, qint64> DiskForecast::filesIn(const QString& root, const QStringList& keys) const
{
    Q_UNUSED(root)
    QHash<QString, qint64> files;
    QStringList folders;
    for (const QString& key : keys) {
        const QString folder = QDir(mFolders.value(key)).absolutePath();
        // A folder that two tabs share is listed once, or its growth would count twice. An unset
        // folder must be left out, because an empty QDir path means the working directory.
        if (!mFolders.value(key).isEmpty() && !folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : qAsConst(folders))
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            files.insert(file.absoluteFilePath(), file.size());
    return files;
}

qint64 DiskForecast::writtenSinceStart(const QString& root, const Disk& disk) const
{
    qint64 written = 0;
    const QHash<QString, qint64> now = filesIn(root, disk.keys);
    // Growth is counted file by file: one going from 100 to 150 bytes adds 50, a new one of 30
    // adds 30, and one that shrank or was deleted adds nothing and takes nothing off the others.
    for (auto it = now.constBegin(); it != now.constEnd(); ++it)
        written += std::max<qint64>(0, it.value() - disk.filesAtStart.value(it.key(), 0));
    return written;
}

void DiskForecast::sample()
{
    for (auto it = mDisks.begin(); it != mDisks.end(); ++it) {
        it.value().lastFree = freeBytes(it.key());
        it.value().written = writtenSinceStart(it.key(), it.value());
    }
    updateStatus();
}

void DiskForecast::updateStatus()
{
    QStringList parts;
    for (auto it = mDisks.begin(); it != mDisks.end(); ++it) {
        Disk& disk = it.value();
        const qint64 ms = nowMs() - disk.sinceMs;
        const bool measured = ms >= mSampleMs;
        // Negative when space was freed meanwhile; the loss then counts as 0.
        const qint64 lost = disk.firstFree - disk.lastFree;
        // Both known after the first samples; until then the tabs' estimates stand in for what
        // the recordings write.
        double bytesPerHour = measured && disk.written > 0 ? double(disk.written) * 3600000.0 / double(ms) : 0.0;
        // Also reached when the measurement ran long enough but no file grew.
        if (bytesPerHour <= 0)
            for (const QString& key : disk.keys)
                bytesPerHour += double(estimatedBytesPerHour(key));
        const double lossPerHour = measured && lost > 0 ? double(lost) * 3600000.0 / double(ms) : 0.0;
        const double fastest = std::max(bytesPerHour, lossPerHour);
        if (fastest <= 0 || disk.lastFree < 0) {
            parts << tr("Disk %1: measuring").arg(QDir::toNativeSeparators(it.key()));
            continue;
        }
        parts << tr("Disk %1: %2 h left").arg(QDir::toNativeSeparators(it.key())).arg(double(disk.lastFree) / fastest, 0, 'f', 1);
        if (!disk.warned && measured) {
            const QString text =
                shortfallText(it.key(), disk.lastFree, qint64(bytesPerHour), warningHours(), qint64(lossPerHour));
            if (!text.isEmpty()) {
                // Set before the signal, and gone only with the disk's entry when its last
                // recording stops. A directly connected slot runs inside this loop over mDisks, so
                // it must not start or stop a recording.
                disk.warned = true;
                emit shortfall(text);
            }
        }
    }
    const QString status = parts.join(QStringLiteral(", "));
    // With no disk left the text is empty, and sending that once clears the status.
    if (status == mStatus)
        return;
    mStatus = status;
    emit statusChanged(mStatus);
}
