#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

// Where the analyzers' file dialogs open. A user who has just recorded looks for that recording;
// one who has just loaded or saved a file in an analyzer goes on beside it. So an analyzer's
// dialogs open in the folder of whichever came last, the last finished recording (any
// instrument's) or the last file chosen in that analyzer, while that folder exists; else in the
// folder recordings go to by default.
//
// Kept in the user's settings, so the plug-ins' own copies of this file and the program agree.
namespace recentFolders {

// The folder recordings go to until the user picks one: the Desktop, else Documents, else home
// (a machine without a desktop session has no Desktop folder).
QString defaultRecordingFolder();

// A recording's file reached its final path.
void recordingFinished(const QString& filePath);

// The folder the analyzer's next file dialog opens in.
QString analyzerFolder(const QString& analyzer);

// A file or folder the user chose in one of the analyzer's dialogs (empty: cancelled, nothing kept).
void analyzerChose(const QString& analyzer, const QString& path);

} // namespace recentFolders

// An analyzer's file dialogs, asked through the installed prompt: each opens in the analyzer's
// folder and remembers what the user chose.
class AnalyzerFiles
{
public:
    explicit AnalyzerFiles(QString analyzer) : mAnalyzer(std::move(analyzer)) {}

    QString openFileName(QWidget* parent, const QString& caption, const QString& filter) const;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& filter) const;
    // suggestedName, when given, is offered in the analyzer's folder.
    QString saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggestedName = QString()) const;
    QString existingDirectory(QWidget* parent, const QString& caption) const;

private:
    QString mAnalyzer;
};
