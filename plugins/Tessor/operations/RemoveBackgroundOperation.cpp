/*
 * Subtracts one constant background level from every frame of a stack and stores the result as
 * 16-bit pixels. The user draws an outline in the widget from optionsWidget, whose signal puts it
 * in mBackgroundArea; computeBackground then averages mCurrentImage along that outline. Both the
 * image and the outline must therefore be set before a run, and without an outline the level is 0.
 * processImages replaces the pixels in memory, while process writes a new stack file; both pass
 * each frame through subtractBackground.
 */
#include "plugins/Tessor/operations/RemoveBackgroundOperation.h"

#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageSelectionDrawer.h"
#include "pluginframework/ImageStackFiles.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>

#include <climits>

namespace {
const QString kInitializing = QStringLiteral("Initializing process ...");
const QString kDrawText = QStringLiteral("Draw an area to remove background");
constexpr double kMiBPerFrame = 0.775;
constexpr double kMemoryFactor = 2.5;
} // namespace

RemoveBackgroundOperation::RemoveBackgroundOperation(QObject* parent) : ImageOperation(parent)
{
    mBatchCapable = false;
    mSuffix = removeBackgroundSuffix;
}

RemoveBackgroundOperation::~RemoveBackgroundOperation()
{
    // Later, on the drawer's own thread: the operation may go on another.
    if (mDrawer)
        mDrawer->deleteLater();
}

QWidget* RemoveBackgroundOperation::optionsWidget()
{
    // The operation owns its drawers: the one made for an earlier request goes (after any
    // dialog still showing it has returned), the latest one goes with the operation.
    if (mDrawer)
        mDrawer->deleteLater();
    auto* drawer = new ImageSelectionDrawer;
    mDrawer = drawer;
    drawer->setRoiShape(Freehand);
    drawer->setMinimumSize(ImageSelectionDrawer::minimumSide, ImageSelectionDrawer::minimumSide);
    // Shown with the drawer's own levels (0 to 1020).
    drawer->setImage(Image(mCurrentImage));
    drawer->setInfoText(kDrawText);
    // The outline stays in mBackgroundArea when its drawer is replaced, so a later run uses the
    // last one sent.
    connect(drawer, &ImageSelectionDrawer::sendContourArea, this, &RemoveBackgroundOperation::setBackgroundArea,
            Qt::UniqueConnection);
    return drawer;
}

void RemoveBackgroundOperation::setBackgroundArea(Contour roi)
{
    mBackgroundArea = roi;
}

// Draws the closed outline one pixel wide into a mask and averages the pixels under it; the
// interior does not count. Outline pixels of 100, 110 and 120 give 110. Parts outside the frame
// are clipped, and if no pixel is left cv::mean returns 0.
double RemoveBackgroundOperation::backgroundLevel(const Image& frame, const Contour& area)
{
    const cv::Mat pixels = frame.getMat();
    const std::vector<cv::Point> points = area.toCvPoints();
    if (pixels.empty() || points.empty())
        return 0.0;
    cv::Mat mask = cv::Mat::zeros(pixels.rows, pixels.cols, CV_8U);
    const std::vector<std::vector<cv::Point>> contours{points};
    cv::drawContours(mask, contours, -1, cv::Scalar(255), 1, cv::LINE_8, cv::noArray(), INT_MAX, cv::Point(0, 0));
    return cv::mean(pixels, mask)[0];
}

double RemoveBackgroundOperation::computeBackground()
{
    mBackground = backgroundLevel(mCurrentImage, mBackgroundArea);
    return mBackground;
}

// Expects single-channel pixels. The difference stays in float so that the final conversion does
// the rounding and clamping: with a level of 110.4, a pixel of 300 becomes 190 and one of 90
// becomes 0. An empty result tells the caller of a cancel, which is not reported here.
cv::Mat RemoveBackgroundOperation::subtractBackground(const cv::Mat& pixels, double background) const
{
    cv::Mat values;
    pixels.convertTo(values, CV_64F);
    cv::Mat difference(pixels.rows, pixels.cols, CV_32F);
    for (int r = 0; r < pixels.rows; ++r) {
        // The cancel is polled along the frame: a canceled frame is left as it was.
        if (isCanceled())
            return cv::Mat();
        const double* in = values.ptr<double>(r);
        float* out = difference.ptr<float>(r);
        for (int c = 0; c < pixels.cols; ++c)
            out[c] = float(in[c] - background);
    }
    cv::Mat result;
    difference.convertTo(result, CV_16U, 1, 0);
    return result;
}

void RemoveBackgroundOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { processImages(frames); });
}

void RemoveBackgroundOperation::processImages(QList<Image>& frames)
{
    if (frames.isEmpty())
        return;
    if (refusesMismatchedFrames(frames, mData.filePath))
        return;
    // Measured once, before the loop replaces any pixels, so every frame loses the same amount.
    computeBackground();
    if (tookTemporaryStack(frames, isMemoryAvailable(frames.size() * kMiBPerFrame * kMemoryFactor), mData.filePath))
        return;
    reportStarted(kInitializing);
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    const int size = frames.size();
    // Frames are replaced one at a time: after a cancel at frame i, those before it hold
    // subtracted pixels and the rest their earlier ones.
    for (int i = 0; i < size; ++i) {
        reportProgressStep(stepText, int(qint64(100) * i / size));
        const cv::Mat result = subtractBackground(frames.at(i).getMat(), mBackground);
        if (result.empty()) {
            reportCanceled();
            return;
        }
        frames[i].setMat(result);
    }
    mBusy.store(false);
}

void RemoveBackgroundOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const QString input = file;
    const double background = computeBackground();
    ImageStackReader reader(input);
    const int n = reader.count();
    const Image first = reader.frame(0);
    if (refusesUnreadableStack(n > 0 && !first.getMat().empty() && first.getMat().channels() == 1, input))
        return;
    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix))
        return;
    for (int f = 0; f < n; ++f) {
        // Frame 0 was already read for the check above and is not read twice.
        const Image frame = f == 0 ? first : reader.frame(f);
        if (output.discardIfCanceled())
            return;
        // Only the first frame's channels were checked, so each later frame has to match it before
        // its pixels are used.
        if (!imageStackFiles::sameGeometry(frame, first)) {
            output.refuseFrame(f);
            return;
        }
        reportProgressStep(stepText, int(qint64(100) * f / n));
        const cv::Mat result = subtractBackground(frame.getMat(), background);
        if (result.empty()) {
            output.discard();
            reportCanceled();
            return;
        }
        // Starting from a copy of the frame keeps what else it carries beside the new pixels.
        Image out(frame);
        out.setMat(result);
        if (!output.append(out)) {
            output.discard();
            emit sendErrorFile(input, imageStackFiles::unsavedTag);
            return;
        }
    }
    reader.close();
    output.close();
    // Reached only when every frame was appended; after a cancel or an error file still names the
    // input.
    file = output.path();
}
