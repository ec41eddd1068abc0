/*
 * Remembers in the user's settings where the last recording went and where each analyzer last
 * chose a file, and opens the next dialog in the more recent of the two folders. Each record is a
 * folder with the time it was kept, and those times decide between them. Every AnalyzerFiles
 * method follows the same path: ask analyzerFolder() for the start, show the dialog through the
 * prompt, then hand the answer to analyzerChose().
 */
#include "common/RecentFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "common/Prompt.h"

namespace {
const QString recordingKey = QStringLiteral("recentFolders/lastRecording");
const QString analyzerKeyPattern = QStringLiteral("recentFolders/analyzer/%1");

void remember(const QString& key, const QString& folder)
{
    QSettings settings;
    settings.setValue(key + QStringLiteral("/folder"), folder);
    // Milliseconds since the epoch, so times kept under different keys, in different runs, can be
    // compared directly.
    settings.setValue(key + QStringLiteral("/when"), QDateTime::currentMSecsSinceEpoch());
}

// The folder kept under key while it exists, with when it was kept (-1 without).
QString rememberedFolder(const QString& key, qint64* when)
{
    QSettings settings;
    const QString folder = settings.value(key + QStringLiteral("/folder")).toString();
    bool ok = false;
    const qint64 at = settings.value(key + QStringLiteral("/when")).toLongLong(&ok);
    // A missing time, or a folder since deleted or on a drive now unplugged, counts as nothing
    // kept. The settings entry stays, so the folder is used again once it is back.
    if (folder.isEmpty() || !ok || !QFileInfo(folder).isDir()) {
        *when = -1;
        return QString();
    }
    *when = at;
    return folder;
}
} // namespace

namespace recentFolders {

QString defaultRecordingFolder()
{
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::standardLocations(location).value(0);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void recordingFinished(const QString& filePath)
{
    if (!filePath.isEmpty())
        remember(recordingKey, QFileInfo(filePath).absolutePath());
}

QString analyzerFolder(const QString& analyzer)
{
    qint64 recordedAt = -1;
    qint64 chosenAt = -1;
    const QString recorded = rememberedFolder(recordingKey, &recordedAt);
    const QString chosen = rememberedFolder(analyzerKeyPattern.arg(analyzer), &chosenAt);
    // Both folders are empty in this case, so the comparison below must not be reached.
    if (chosenAt < 0 && recordedAt < 0)
        return defaultRecordingFolder();
    // A missing record has time -1 and loses to any kept one. Recorded at 1000 and chosen at 2000
    // gives the chosen folder; equal times give the recording's.
    return chosenAt > recordedAt ? chosen : recorded;
}

void analyzerChose(const QString& analyzer, const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A chosen folder is kept itself, a file by the folder it lies in. A save path that does not
    // exist yet is not a directory, so its parent is kept.
    remember(analyzerKeyPattern.arg(analyzer), info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

} // namespace recentFolders

QString AnalyzerFiles::openFileName(QWidget* parent, const QString& caption, const QString& filter) const
{
    const QString path =
        Prompt::instance().openFileName(parent, caption, recentFolders::analyzerFolder(mAnalyzer), filter);
    recentFolders::analyzerChose(mAnalyzer, path);
    return path;
}

QStringList AnalyzerFiles::openFileNames(QWidget* parent, const QString& caption, const QString& filter) const
{
    const QStringList paths =
        Prompt::instance().openFileNames(parent, caption, recentFolders::analyzerFolder(mAnalyzer), filter);
    // The first path stands for the whole selection; a cancelled dialog gives an empty list, whose
    // value(0) is an empty string that keeps nothing.
    recentFolders::analyzerChose(mAnalyzer, paths.value(0));
    return paths;
}

QString AnalyzerFiles::saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                    const QString& suggestedName) const
{
    const QString folder = recentFolders::analyzerFolder(mAnalyzer);
    // "/data" and "fit.csv" start the dialog at "/data/fit.csv".
    const QString start = suggestedName.isEmpty() ? folder : QDir(folder).filePath(suggestedName);
    const QString path = Prompt::instance().saveFileName(parent, caption, start, filter);
    recentFolders::analyzerChose(mAnalyzer, path);
    return path;
}

QString AnalyzerFiles::existingDirectory(QWidget* parent, const QString& caption) const
{
    const QString path =
        Prompt::instance().existingDirectory(parent, caption, recentFolders::analyzerFolder(mAnalyzer));
    recentFolders::analyzerChose(mAnalyzer, path);
    return path;
}
