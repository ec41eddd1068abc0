#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>

class QTemporaryDir;

// A data file from outside can hold damaged library data (a type, a name heap, a B-tree)
// that crashes the HDF5 library itself, which no check of ours can see before the call.
// So configuration and analysis files are read through once in a short-lived checker
// process before the program opens them (OrvexFileCheck beside the program, or the program
// itself started with the check option): when the checker does not come back cleanly, the
// file is refused as damaged and the program, with its running recordings, never touches it.
namespace dataFileCheck
{
// "<program> --check-data-file <path> [<mode>]"
inline const char* const checkOption = "--check-data-file";

// Check modes: what the loader that asks will read besides the plain walk. A loader that
// reads stored records with record types of its own has them read with those same types
// here, since the library's conversion into such a type is where damaged type data hurts.
// The console configuration: every channel's settings and trace records, as the consoles'
// data-file manager loads them.
inline const char* const consoleConfigurationMode = "console-configuration";
// A recording, opened by an analyzer: every link, group and attribute, and each dataset's
// layout and first block (recordings are large; the loaders start there).
inline const char* const recordingMode = "recording";

// The instruments' configurations, each read in the checker by its loader's own reading and
// handed back (below).
inline const char* const pulseGeneratorConfigurationMode = "pulse-generator-configuration";
inline const char* const lightSourceConfigurationMode = "light-source-configuration";
inline const char* const cameraConfigurationMode = "camera-configuration";
// An analysis file: its header and every trace under "Traces", read by the trace loader's own
// reading and handed back.
inline const char* const analysisFileMode = "analysis-file";

// Modes whose loader the checker runs in full and whose result it hands back: the checker
// writes the records it could read into a new file with the program's own writer, and the
// program opens that file instead of the one from outside, which it then never reads itself.
bool handsBack(const QString& mode);

// The checker's reading of one mode's records: reads `path` as the loader does, writes what it
// read into a new file `handBackPath` with the loader's own writer and adds a line per part it
// left out to *leftOut; false when it wrote no file. The instruments' loaders lie in layers
// above this one: the programs that check (the checker executable, the program answering the
// check option) register theirs before they run the check.
using HandBack = bool (*)(const QString& path, const QString& handBackPath, QStringList* leftOut);
void registerHandBack(const QString& mode, HandBack handBack);

// The checker's exit code for a file it found damaged before reading it; the reason is the
// first line of its output.
constexpr int damagedExitCode = 4;

// The checker's memory ceiling (address space) and its processor time (a second more per
// 50 MB of file): a file that makes the library allocate or loop past them is refused as
// damaged. The caller waits two seconds more than the processor time.
constexpr qint64 checkerMemoryBytes = qint64(768) << 20;
constexpr int checkerSeconds = 6;
constexpr qint64 checkerBytesPerExtraSecond = qint64(50) << 20;
// The processor time of a check of a file of this size.
inline int checkerSecondsFor(qint64 fileBytes)
{
    return checkerSeconds + int(fileBytes > 0 ? std::min<qint64>(fileBytes / checkerBytesPerExtraSecond, 600) : 0);
}

// What a checker that hands back returned.
struct CheckAnswer
{
    // The file it wrote (empty when it could not open the file as HDF5: the loader then
    // opens the file itself, and the library says why it cannot).
    QString handedBack;
    // One line per part of the file it left out: "<name>: <reason>".
    QStringList leftOut;
    // Holds the handed-back file until the caller has opened it.
    std::shared_ptr<QTemporaryDir> folder;
};

// The checker's side: opens the file read-only and reads everything a loader may read
// (every link, group, attribute, and every dataset within the read ceiling, converted to
// its native type), then what the mode's loader reads with its own types. Returns 0 once it
// got through: a file the library refuses cleanly also gives 0, the loader then says why.
// A damaged file crashes here instead.
int runCheck(const QString& path, const QString& mode = QString(), const QString& handBackPath = QString());

// When argv asks for a check ("<path> [<mode> [<hand-back path>]]"): sets the ceilings above,
// runs it and returns its exit code through *exitCode.
bool handleCheckOption(int argc, char** argv, int* exitCode);
// Applies the memory ceiling and the processor time to this process (not in a sanitizer build,
// whose shadow memory needs terabytes of address space).
void limitThisProcess(qint64 fileBytes = 0);

// The program that checks files (set by the host at start-up), published on the application
// object so that the plug-ins' copies of this layer find it too. Without one, no check is
// run: files are opened in the calling process as they are.
void setCheckerProgram(const QString& program);
QString checkerProgram();

// The loading side: runs the checker on the file and waits. True when it got through (or
// no checker is installed, or the file is missing: the loader then says so); false with
// *reason when it crashed, failed or ran past its time. A file that passed keeps its answer
// while its size and modification time stay the same.
bool checkBeforeOpening(const QString& path, QString* reason, const QString& mode = QString());
// The same; for a mode that hands back, *answer says what to open instead and what was left
// out (never cached: the handed-back file is opened once).
bool checkBeforeOpening(const QString& path, QString* reason, const QString& mode, CheckAnswer* answer);
} // namespace dataFileCheck
