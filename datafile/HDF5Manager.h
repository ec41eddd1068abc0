#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <hdf5.h>

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "datafile/Hdf5Reader.h"
#include "datafile/Hdf5Writer.h"

// While one lives on a thread, the file messages this layer would show for work done on that
// thread are written to the log instead: a batch run tells its failed files in its error log
// and one summary at its end, never in a box per file. The mark is per thread; the host
// publishes its own switch on the application object (publish()), so that the plug-ins'
// copies of this layer all set and read the same marks.
class FileMessagesHeld
{
public:
    FileMessagesHeld();
    ~FileMessagesHeld();
    FileMessagesHeld(const FileMessagesHeld&) = delete;
    FileMessagesHeld& operator=(const FileMessagesHeld&) = delete;
    // Whether the messages of the calling thread are held.
    static bool active();
    // Makes this copy's switch the one every copy uses (the host, at start-up).
    static void publish();

    // The per-thread mark, reached through a virtual call from every copy.
    class Switch
    {
    public:
        virtual ~Switch() = default;
        virtual bool held() const = 0;
        virtual void setHeld(bool held) = 0;
    };

private:
    Switch* mSwitch;
    bool mBefore;
};

// Holds one open data file: creates and opens it (asking the user for the name when none is
// given), writes and checks its header, and forwards group, dataset and attribute work to
// its writer and reader bound to that file.
//
// Failures reach the user: a file that cannot be created or opened, or whose header cannot
// be written, is reported through the prompt and the operation returns false; failures of
// the forwarded writes are reported with statusChanged. Used from the GUI thread.
class HDF5Manager : public QObject
{
    Q_OBJECT

public:
    explicit HDF5Manager(QObject* parent = nullptr);
    ~HDF5Manager() override;

    // Closes the file held, then creates (action 0, replacing a file of that name) or opens
    // read-only (action 1) the file at mFilePath. Returns whether a file is now held.
    bool initializeHDF5File(nsHDF5::HDF5_FileAction action);

    bool createFile(const QString& path, int deviceType, int fileType);
    bool createConfigurationFile(int deviceType, const QString& path = QString());
    bool createNoteFile(int deviceType, const QString& path);
    bool writeFileAttributes(int fileType, int deviceType);

    bool openFile(const QString& path, int fileType, int deviceType);
    bool openConfigurationFile(int deviceType, const QString& path = QString());

    // Files of the analysis plug-ins. A create that fails returns false (with the reason
    // shown); nothing is written into a file that was not created.
    bool createDataFile(int deviceType, const QString& path);
    bool createTypedFile(const QString& path, int deviceType, int fileType) { return createFile(path, deviceType, fileType); }
    bool openDataFile(const QString& path, int deviceType);
    bool openAnalysisFile(const QString& path);
    // Opens read-only and checks for a two-colour microscope only: no file-type check, no
    // message box. The checker reads the file first, as it reads a recording; one it refuses is
    // no two-colour file (the frame loader that opens it next refuses it with why).
    bool openTwoColorMicroscopeFile(const QString& path);
    static bool isAnalysisFile(const QString& path);
    // For a file about to be opened with the library itself: true when the file checker got
    // through it as `mode` reads, else false and the damaged-file message with the reason.
    static bool passesCheck(const QString& path, const QString& mode = QString());
    // The loaders' message for a file refused while it is read (a dataset over the read
    // ceiling, for example): "could not be read" with the reason. Safe from a worker thread.
    static void showReadError(const QString& path, const QString& reason);
    // Opens the file (it stays open) and tells whether it is a note file. The checker reads the
    // file first; one it refuses is none (the loader of its kind refuses it with why).
    bool isNoteFile(const QString& path);
    // Opens the file once the checker got through it (it stays open for the notes reader) and
    // tells whether its root holds a member whose name contains "Note"; says "Incorrect File
    // Type" when not, and why when the checker refused the file.
    bool openNotesFile(const QString& path);
    hid_t fileId() const { return mFileId; }
    int readIntAttribute(const QString& name, hid_t object);

    bool checkFileAndDeviceType(int fileType, int deviceType);
    int getFileType();
    bool isDeviceType(int deviceType);
    int getFileVersion();
    bool isFileOpen() const;
    hid_t getFileId() const { return mFileId; }
    QString getFilePath() const { return mFilePath; }

    // The "Software Name" and "Software Version" this manager writes into new headers:
    // the program's by default; the plug-ins' copy of this layer starts with theirs.
    void setSoftwareIdentity(const QString& name, const QString& version);

    // Turns a stored version text into its number: "5.4.1.23" gives 5412, "Undefined" 0.
    static int versionNumber(const QString& versionText);

    // The checker's mode for the configuration files this manager loads (DataFileCheck.h);
    // empty: the plain walk.
    void setConfigurationCheckMode(const QString& mode) { mConfigurationCheckMode = mode; }
    // What the checker left out of the file last opened (a mode that hands back).
    QStringList checkerLeftOut() const { return mCheckerLeftOut; }

    // The checker's side of a hand-back (DataFileCheck.h): opens `path` read-only in `reader`
    // (never checked itself: this is the check) and creates `out` in `writer`, with the file's
    // type and device names as they stand (the loader compares them with the box it loads
    // for) and the current layout's version. False when either file fails; then nothing is
    // left at `out`.
    static bool beginHandBack(HDF5Manager& reader, const QString& path, HDF5Manager& writer, const QString& out);

    // Forwarding to the writer and reader, bound to the open file.
    hid_t createGroup(const QString& name);
    hid_t createSubGroup(const QString& name, hid_t parent);
    hid_t openGroup(const QString& name);
    hid_t openSubGroup(const QString& name, hid_t parent);
    QStringList getMemberNames(hid_t location);
    QStringList getGroupNames(hid_t location);
    // capacity: elements the buffer holds (a larger dataset is not read).
    bool readDataset(void* buffer, hid_t memoryType, const QString& name, hid_t location, hsize_t capacity);
    QString readStringAttribute(const QString& name, hid_t location);
    bool writeDataset(const void* buffer, int count, const QString& name, hid_t location, hid_t type);
    bool writeRecord(const void* buffer, const QString& name, hid_t location, hid_t type);
    bool writeStringAttribute(const QString& name, const QString& value, hid_t location);

    QSharedPointer<Hdf5Writer> writer() const { return mWriter; }
    QSharedPointer<Hdf5Reader> reader() const { return mReader; }

signals:
    void statusChanged(const QString& message, int timeout = 0);

protected:
    void initialize();
    void closeFile();
    void showIncorrectDeviceTypeMessage(const QString& expected, const QString& received);
    void showIncorrectFileTypeMessage(const QString& expected, const QString& received);
    static void showFileError(const QString& text, const QString& reason);
    // Opens read-only, asking for the file on the GUI thread when the path is empty (a
    // worker gets plain failure). Steps shared by the open operations. checkFirst: the
    // file is read through by the checker process first (DataFileCheck.h) and refused as
    // damaged, with the message, when the checker fails (without it when !sayRefusal: the
    // caller's own loader, which opens the file next, says it).
    bool openReadOnly(const QString& path, bool checkFirst = false, bool sayRefusal = true);

    QString mFilePath;
    hid_t mFileId = -1;
    QString mFolderPath;
    QSharedPointer<Hdf5Writer> mWriter;
    QSharedPointer<Hdf5Reader> mReader;
    QString mDeviceText;
    int mFileType = 0;
    int mFileVersion = 0;

private:
    // The program's identity, or "Plugins"/"Undefined" in the copy each plug-in carries.
    QString mSoftwareName;
    QString mSoftwareVersion;
    QString mLastFileError;
    QString mConfigurationCheckMode;
    QString mCheckMode;
    QStringList mCheckerLeftOut;
};
