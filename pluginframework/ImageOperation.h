#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <opencv2/core.hpp>

#include "image/Image.h"
#include "pluginframework/Operation.h"

#include <functional>

class ImageStackReader;
class QWidget;

// Base of every operation on image stacks (the image analyzer's conversion and the image
// processing plug-ins' operations). Adds the frames an options widget shows (the frame in
// view and a reference frame), the display range of the frame in view, and the reading of
// the two kinds of stack file: multi-page 16-bit TIFF files and data files whose frames lie
// in the group "Images".
//
// The kind of a stack file comes from its file name's suffix, case-sensitively: a suffix
// holding "tif" (".tif", ".tiff") is a TIFF stack, else one holding "orvex" is a data file;
// anything else (".TIF", ".h5", a folder named "run.tif") is neither.
//
// Threads: the functions without a dialog run on the threads of Operation::process and run,
// several at once in a concurrent batch, and keep no state; selectFrameFromFile and
// chooseFrame show a modal dialog and run on the GUI thread. None of them shows an error:
// a file that cannot be read gives 0 frames, an empty frame or an empty list.
class ImageOperation : public Operation
{
    Q_OBJECT

public:
    enum class StackKind
    {
        None,
        Tiff,
        DataFile,
    };

    explicit ImageOperation(QObject* parent = nullptr);
    ~ImageOperation() override;

    void readOptions() override {}

    static StackKind stackKind(const QString& file);

    void setCurrentImage(const Image& image);
    // The frame index of the data file file (its suffix is not tested).
    void loadCurrentFrame(const QString& file, int index);
    void setDisplayRange(int min, int max);
    Image currentImage() const { return mCurrentImage; }
    Image referenceImage() const { return mReferenceImage; }
    int displayMin() const { return mDisplayMin; }
    int displayMax() const { return mDisplayMax; }

    // The frames of a stack file; a TIFF file's pages after a break in its page list are named
    // in *leftOut.
    static int frameCount(const QString& file, QStringList* leftOut = nullptr);
    // The first frame of a stack file. For a TIFF file, the pages before it that could not be
    // read and a break in the page list before any page could be are named in *leftOut.
    static Image firstFrame(const QString& file, QStringList* leftOut = nullptr);
    // Lets the user choose one frame of a stack file; empty when cancelled. Clears
    // mReferenceFromFile. GUI thread.
    Image selectFrameFromFile(const QString& file);
    // Tells the user which pages of file a reader left out (leftOut as the readers above give
    // it); nothing when none. GUI thread.
    static void sayPagesLeftOut(QWidget* parent, const QString& file, const QStringList& leftOut);
    // The frame chooser with the entries "1" .. "count"; the chosen index or -1. GUI thread.
    static int chooseFrame(int count, QWidget* parent);
    // The pages of a TIFF file up to a break in its page list (a page list that loops back, a
    // cut page), which is named in *leftOut.
    static int tiffPageCount(const QString& file, QStringList* leftOut = nullptr);
    // Every page of a TIFF file that is a 16-bit grey page, each with its own size; other
    // pages are left out (and logged), each named with its reason in *leftOut, as are the
    // pages after a break in the list of pages and a file that is no TIFF file.
    static QList<Image> loadTiffStack(const QString& file, QStringList* leftOut = nullptr);

    // A CV_32F matrix with one row per pixel of area (row by row) and one column per frame.
    // Each frame is first shrunk by factor with linear interpolation (1 leaves it as it is),
    // converted to float and cut to area; a frame is emptied once its column is filled, so
    // that the stack is never held twice (callers pass a copy they can spare). A frame that
    // does not contain area leaves its column 0. Stops early on cancel. Empty for a factor
    // below 1 or an empty area.
    cv::Mat pixelMatrix(QList<Image>& frames, int factor, const QRect& area);
    static bool haveSameSize(const Image& a, const Image& b);
    // firstFrame of the current version of a batch input (the file map's value for it).
    Image firstFrameOfCurrentVersion(const QString& file) const;

    // The names the image processing plug-ins use for the same things.
    cv::Mat imagesToMatrix(QList<Image>& frames, int binning, const cv::Rect& rect)
    {
        return pixelMatrix(frames, binning, QRect(rect.x, rect.y, rect.width, rect.height));
    }
    Image loadImage(const QString& file) const { return firstFrameOfCurrentVersion(file); }
    Image chooseFrame(const QString& file) { return selectFrameFromFile(file); }
    static bool sameSize(const Image& a, const Image& b) { return haveSameSize(a, b); }
    QString currentFilePath() const { return mSourcePath; }
    void setCurrentFilePath(const QString& path) { mSourcePath = path; }

protected:
    // True, after a warning and the frame-size failure sent for reportAs, when the frames
    // differ in size or depth: a stack operation then leaves the stack as it is.
    bool refusesMismatchedFrames(const QList<Image>& frames, const QString& reportAs);

    // True, after a warning and the unreadable failure sent for input, when the stack file
    // is not readable as the operation needs it.
    bool refusesUnreadableStack(bool readable, const QString& input);

    // False when the frames fit in memory; else true, once they went through a temporary
    // stack file instead (a failure sent for reportAs with the tag "big").
    bool tookTemporaryStack(const QList<Image>& frames, bool fits, const QString& reportAs);

    // The run of a stack operation: the data set's frames in memory go to onFrames when it has
    // any, else its file to process (the data set's path becoming the result's); the own
    // record is then copied over data.
    void runOnFramesOrFile(operationData& data, const std::function<void(QList<Image>& frames)>& onFrames);

    // What a stack operation makes of one frame: the new pixels, or empty pixels and the tag
    // of the failure in failureTag (a frame that could not be read is always told as such).
    using FrameTransform = std::function<cv::Mat(const Image& frame, int index, QString& failureTag)>;
    // The frame-by-frame file path of a stack operation: every frame of reader (the stack
    // input) is read, transformed and appended to a new stack beside input, named with the
    // operation's suffix; each frame is a progress step of progressText in a single run, else
    // one unit of the concurrent progress. A cancel, a failed frame or a frame that cannot be
    // written discards the new stack: the cancel is reported, a failure sent with input and
    // its tag. Otherwise an intermediate input is removed and the new stack's path returned.
    // Empty when no stack was made. first, when given, is frame 0, already read.
    QString transformStackFrames(ImageStackReader& reader, const QString& input, const QString& progressText,
                                 const FrameTransform& transform, const Image* first = nullptr);

    bool mReferenceFromFile = false;
    Image mReferenceImage;
    Image mCurrentImage;
    int mDisplayMin = 0;
    int mDisplayMax = 1020;
};
