#pragma once

#include <QList>
#include <QString>

#include <hdf5.h>

#include "datafile/HDF5MicroscopeManager.h"
#include "image/Image.h"

// The file rules every image-stack operation keeps. A stack may be the only copy of an
// experiment, so no output ever lands on an input or on any existing file:
// - an output is named from its input: the suffix goes before the first ".orvex" of the file
//   name ("a.orvex" -> "a_DF.orvex", "a.orvex.orvex" -> "a_DF.orvex.orvex"); a name without
//   ".orvex" ("a.h5") loses its last extension and gets the suffix and ".orvex" ("a_DF.orvex");
// - the output file is reserved by creating it empty, only when no file of that name exists;
//   when the name is taken the first free "_<n>" form is used ("a_DF_1.orvex") and the
//   operation reports the notice "renamed" for its input;
// - frames that do not fit in memory go to a temporary stack with a name of its own in the
//   system's temporary folder, deleted when the run is over.
namespace imageStackFiles
{
// Reason tags of sendErrorFile for stack files (the error log has a text for each).
inline const QString unreadableTag = QStringLiteral("read");
inline const QString renamedTag = QStringLiteral("renamed");
inline const QString unsavedTag = QStringLiteral("unsaved");
inline const QString frameSizeTag = QStringLiteral("size");
// A result was made, but pages or frames of the input that could not be read are not in it.
inline const QString partialTag = QStringLiteral("partial");

// The intended output name of input for suffix (see above).
QString outputName(const QString& input, const QString& suffix);
// Creates intended, or its first free "_<n>" form, as an empty file and returns its name;
// empty when no file can be created there. renamed tells whether another name was taken.
QString reserveOutput(const QString& intended, bool* renamed = nullptr);
// QDir::tempPath() + tempFolderName, created when missing.
QString temporaryFolder();
// Whether two frames have the same size, depth and channels.
bool sameGeometry(const Image& a, const Image& b);
// The index of the first frame whose geometry differs from frame 0's, or -1 when all agree
// (frame 0 must be a single-channel picture).
int firstMismatchedFrame(const QList<Image>& frames);
} // namespace imageStackFiles

// A microscope data file opened for reading its group "Images". A file that does not exist,
// is no HDF5 file, does not open as a microscope data file or has no "Images" group counts
// as 0 frames (isOpen false). A data file that opened but gives no frames (its group
// "Images" missing, or holding none) names why in problem(), for the caller to say: a
// recording that shows nothing must not look like one that holds nothing. One reader per
// thread.
class ImageStackReader
{
public:
    explicit ImageStackReader(const QString& path);
    ~ImageStackReader();
    ImageStackReader(const ImageStackReader&) = delete;
    ImageStackReader& operator=(const ImageStackReader&) = delete;

    bool isOpen() const { return mGroup >= 0; }
    int count() const { return mCount; }
    // Why an opened data file gives no frames; empty when it gives some, or when it never
    // opened (the opening has said why).
    QString problem() const { return mProblem; }
    // The text of problem() for a data file whose group "Images" could not be opened, or
    // holds no frame (shared with the image analyzer's reader of data files).
    static QString missingImagesText();
    static QString emptyImagesText();
    // Frame index, empty when absent or unreadable.
    Image frame(int index);
    QString path() const { return mPath; }
    void close();

private:
    QString mPath;
    HDF5MicroscopeManager mManager;
    hid_t mGroup = -1;
    int mCount = 0;
    QString mProblem;
};

// Frames written aside because they do not fit in memory: a data file under the temporary
// folder named from the stack's base name plus a unique part, so that two runs never share
// one, and deleted with this object (also after a cancel or a failure).
class TemporaryImageStack
{
public:
    explicit TemporaryImageStack(const QString& sourceFile);
    ~TemporaryImageStack();
    TemporaryImageStack(const TemporaryImageStack&) = delete;
    TemporaryImageStack& operator=(const TemporaryImageStack&) = delete;

    // Writes the frames; false (and no file left) when the stack could not be written.
    bool write(const QList<Image>& frames);
    QString path() const { return mPath; }

private:
    QString mBaseName;
    QString mPath;
};

class Operation;

// The output data file of one run of an image operation on one input: reserved under a free
// name beside the input (see imageStackFiles), created as a microscope data file and filled
// frame by frame. A free name other than the intended one is reported on the operation with
// the notice "renamed"; an output that cannot be created with "unsaved".
class ImageStackWriter
{
public:
    ImageStackWriter() = default;
    ~ImageStackWriter();
    ImageStackWriter(const ImageStackWriter&) = delete;
    ImageStackWriter& operator=(const ImageStackWriter&) = delete;

    bool create(Operation& operation, const QString& input, const QString& suffix);
    bool append(const Image& frame);
    // Closes the file; it stays.
    void close();
    // Closes and deletes the file (a run that wrote nothing useful).
    void discard();
    // When the operation has been canceled: deletes the file, reports the cancel and returns
    // true, so that a canceled run leaves no half-written output behind.
    bool discardIfCanceled();
    // Frame index of the input differs from frame 0 in size or depth: deletes the file and
    // reports the input with "size".
    void refuseFrame(int index);
    QString path() const { return mPath; }
    bool isOpen() const { return mOpen; }

private:
    HDF5MicroscopeManager mManager;
    Operation* mOperation = nullptr;
    QString mInput;
    QString mPath;
    bool mOpen = false;
};

// Runs operation's file path on frames too many to process in memory: they are written to a
// temporary stack, processed from there, and the stack is removed. filePath takes the name the
// run settled on when it differs from the temporary one. False, with nothing processed, when the
// temporary stack cannot be written.
bool processThroughTemporaryStack(Operation& operation, const QList<Image>& frames, QString& filePath);
