/*
 * Collapses a stack to one frame by reducing each pixel over all frames, in memory or through a
 * file. In memory, projectImages packs the frames into a matrix with one row per pixel and one
 * column per frame, and a single cv::reduce across the columns does the work. From a file, process
 * folds each new frame into a running result, or adds it to a float column for the average. Float
 * columns become 16-bit frames again in matrixToImages, and projectedFrame then puts the first
 * frame's settings on the result.
 */
#include "plugins/Tessor/operations/ProjectionOperation.h"

#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageStackFiles.h"

#include "ui_StackOperationWidget.h"

#include <QDebug>

#include <opencv2/core.hpp>

namespace {
const QString kInitializing = QStringLiteral("Initializing process...");
const QString kAverage = QStringLiteral("Average");
constexpr double kMiBPerFrame = 0.775;
constexpr double kMemoryFactor = 2.0;

// Flattens a single-channel frame into a float column, so a 2 x 3 frame gives 6 rows. Float leaves
// room above the 16-bit range: 40000 + 40000 stays 80000 until matrixToImages converts it.
cv::Mat frameColumn(const Image& frame)
{
    const cv::Mat pixels = frame.getMat();
    cv::Mat column;
    pixels.reshape(1, pixels.rows * pixels.cols).convertTo(column, CV_32F);
    return column;
}
} // namespace

ProjectionOperation::ProjectionOperation(QObject* parent) : ImageOperation(parent)
{
    // The keys must match the combo box texts below, because onOptionChanged stores the text and a
    // run looks its code up by it; an unknown name falls back to the maximum.
    mTypeCodes = {{QStringLiteral("Sum"), cv::REDUCE_SUM},
                  {QStringLiteral("Average"), cv::REDUCE_AVG},
                  {QStringLiteral("Maximum"), cv::REDUCE_MAX},
                  {QStringLiteral("Minimum"), cv::REDUCE_MIN}};
    mOptionsWidget = new QWidget;
    mForm = new Ui::StackOperationWidget;
    mForm->setupUi(mOptionsWidget);
    mProjectionType = QStringLiteral("Maximum");
    mForm->cb_type->clear();
    mForm->cb_type->addItems({QStringLiteral("Maximum"), QStringLiteral("Average"), QStringLiteral("Sum"),
                              QStringLiteral("Minimum")});
    mSuffix = stackSuffix;
    mLastInWorkflow = true;
    mBatchCapable = true;
    // Connected after the list is filled, so that clearing and filling it does not reach the slot;
    // the first item equals the preset Maximum, which keeps form and field in step.
    connect(mForm->cb_type, &QComboBox::currentTextChanged, this, &ProjectionOperation::onOptionChanged);
}

ProjectionOperation::~ProjectionOperation()
{
    delete mOptionsWidget.data();
    delete mForm;
}

void ProjectionOperation::onOptionChanged(QString txt)
{
    mProjectionType = txt;
}

void ProjectionOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { projectImages(frames); });
}

QList<Image> ProjectionOperation::matrixToImages(const cv::Mat& matrix, int rows)
{
    QList<Image> result;
    // Keeps reshape from failing: 6 values with rows = 2 make a 2 x 3 frame, while rows = 4 gives
    // an empty list without a cancel report.
    if (rows <= 0 || matrix.rows % rows != 0)
        return result;
    for (int i = 0; i < matrix.cols; ++i) {
        if (isCanceled()) {
            reportCanceled();
            return QList<Image>();
        }
        // A column inside a wider matrix is not contiguous in memory, and reshape can change the
        // row count of contiguous data only, hence the clone.
        cv::Mat column = matrix.col(i).clone();
        cv::Mat pixels;
        // The conversion rounds and clamps: 2.67 becomes 3, 80000 becomes 65535.
        column.reshape(1, rows).convertTo(pixels, CV_16U, 1, 0);
        Image frame;
        frame.setMat(pixels);
        result.append(frame);
    }
    return result;
}

Image ProjectionOperation::projectedFrame(const Image& pixels, const Image& first)
{
    Image frame;
    frame.setMat(pixels.getMat());
    frame.setExposure(first.getExposure());
    frame.setGain(first.getGain());
    frame.setHeight(first.getHeight());
    frame.setLedPower(first.getLedPower());
    frame.setSensorId(first.getSensorId());
    frame.setWidth(first.getWidth());
    return frame;
}

// index counts from 0: 49 of 200 shows image #50 at 24 percent. count must not be 0; process
// refuses an empty stack before it gets here.
void ProjectionOperation::reportFrameProgress(int index, int count)
{
    if (isSingleDataSet()) {
        reportProgressStep(QStringLiteral("<b>Calculating %1 projection :</b><br><br>Processing image #%2...")
                               .arg(mProjectionType)
                               .arg(index + 1),
                           int(qint64(index) * 100 / count));
    } else {
        emit concurrentProgress(QStringLiteral("Calculating %1 projection").arg(mProjectionType), 1);
    }
}

void ProjectionOperation::projectImages(QList<Image>& frames)
{
    if (frames.isEmpty())
        return;
    if (refusesMismatchedFrames(frames, mData.filePath))
        return;
    if (tookTemporaryStack(frames, isMemoryAvailable(frames.size() * kMiBPerFrame * kMemoryFactor), mData.filePath))
        return;
    reportStarted(kInitializing);
    // Taken before the packing, which may empty the list's frames; the size and the result's
    // settings come from this copy.
    const Image first(frames.first());
    const int rows = first.getMat().rows;
    const int cols = first.getMat().cols;
    // The list's own frames are emptied as they are packed when nobody else holds them.
    cv::Mat matrix = imagesToMatrix(frames, 1, cv::Rect(0, 0, cols, rows));
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    emit reportProgress(QStringLiteral("Calculating %1 projection").arg(mProjectionType), -1);
    cv::Mat projected;
    // Dimension 1 reduces along each row, that is over the frames of one pixel: 10, 40, 25 give
    // maximum 40, average 25, sum 75 or minimum 10.
    cv::reduce(matrix, projected, 1, mTypeCodes.value(mProjectionType, cv::REDUCE_MAX), CV_32F);
    matrix.release();
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    const QList<Image> result = matrixToImages(projected, rows);
    if (!result.isEmpty())
        frames = {projectedFrame(result.first(), first)};
    mBusy.store(false);
}

void ProjectionOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const QString input = file;
    ImageStackReader reader(input);
    const int n = reader.count();
    const Image first = reader.frame(0);
    if (refusesUnreadableStack(n > 0 && !first.getMat().empty() && first.getMat().channels() == 1, input))
        return;
    const int rows = first.getMat().rows;
    const int code = mTypeCodes.value(mProjectionType, cv::REDUCE_MAX);
    const bool average = mProjectionType == kAverage;
    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix))
        return;
    emit nbImages(n);

    // A stack of one frame projects onto that frame.
    Image running = first;
    cv::Mat sum;
    if (average)
        sum = frameColumn(first);
    for (int o = 0; o + 1 < n; ++o) {
        if (output.discardIfCanceled())
            return;
        const Image next = reader.frame(o + 1);
        // Adding or joining columns needs equal row counts, so a frame of another geometry ends
        // the run here.
        if (!imageStackFiles::sameGeometry(next, first)) {
            output.refuseFrame(o + 1);
            return;
        }
        if (average) {
            sum += frameColumn(next);
        } else {
            // Joins the result so far and the next frame as two columns and reduces them to one.
            // For the maximum, 10, 40, 25 leave 10, 40, 40 in running.
            cv::Mat pair;
            cv::hconcat(frameColumn(running), frameColumn(next), pair);
            cv::Mat reduced;
            cv::reduce(pair, reduced, 1, code, CV_32F);
            const QList<Image> step = matrixToImages(reduced, rows);
            if (step.isEmpty()) {
                output.discard(); // canceled, reported
                return;
            }
            running = step.first();
        }
        reportFrameProgress(o, n);
    }
    if (output.discardIfCanceled())
        return;
    Image result = running;
    if (average) {
        // Dividing once at the end weighs all n frames equally: 0, 0, 90 give 30, whereas
        // averaging pair by pair would give 45.
        cv::Mat mean(sum.rows, 1, CV_32F);
        for (int p = 0; p < sum.rows; ++p)
            mean.at<float>(p, 0) = float(double(sum.at<float>(p, 0)) / n);
        const QList<Image> frames = matrixToImages(mean, rows);
        if (frames.isEmpty()) {
            output.discard();
            return;
        }
        result = frames.first();
    }
    if (!output.append(projectedFrame(result, first))) {
        output.discard();
        emit sendErrorFile(input, imageStackFiles::unsavedTag);
        return;
    }
    // The reader lets go of the input before it may be removed, and file takes the new path only
    // after the output is closed; on every earlier return it keeps the input path.
    reader.close();
    output.close();
    removeIntermediateFile(input);
    file = output.path();
}
