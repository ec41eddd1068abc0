#pragma once

#include <QString>

class QLockFile;
class QWidget;
class TerminationSignals;

// Program start: single-instance lock, icon font, splash screen, main window.
namespace StartUp {

// The folder holding the single-instance lock. It lives under the user's own runtime
// folder (not the machine-wide temporary folder), so one user's running program never
// blocks another user's.
QString lockFolderPath();
QString lockFilePath();

// Makes `path` (and a missing parent chain) a folder only its owner can enter: created with
// mode 0700, an existing one of ours tightened to 0700. A symbolic link or a folder owned
// by another user is refused (false, with the reason in `error`).
bool makePrivateFolder(const QString& path, QString* error = nullptr);

// Takes the single-instance lock (waiting at most 100 ms). When another instance holds it,
// beeps, shows the "already running" warning through the prompt and returns false.
bool acquireSingleInstance(QLockFile& lock);

// Ended from outside: each termination signal closes the window as a user would, so that the
// instruments stop and every recording is in its file before the program ends.
void closeOnTermination(TerminationSignals& termination, QWidget& window);

// Recordings an earlier run could not finish (killed, crashed, disk full) are rebuilt, every
// instrument's kind, and the user is told where (through the prompt, over `window`).
void recoverRecordings(QWidget* window);
// The whole entry function; returns the process exit code.
int run(int argc, char** argv);
// The logging rules the program starts with: its diagnostics and the debug lines of libraries
// without categories of their own stay off (QT_LOGGING_RULES, read after these, turns them on).
void quietDiagnostics();

} // namespace StartUp
