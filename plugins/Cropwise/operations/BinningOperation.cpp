/*
 * Shrinks image frames by a whole factor, joining neighbouring pixels into one. Frames in memory
 * go through run and binImages, which replaces them in place; a stack file goes through process,
 * which reads it frame by frame and has a new file written. Both end in bin, whose empty result
 * means that the frame cannot be reduced. Each takes mFactor into a local first, so a change in
 * the form cannot mix two factors within one run.
 */
#include "plugins/Cropwise/operations/BinningOperation.h"

#include "plugins/Cropwise/CropwiseConstants.h"
#include "pluginframework/ImageStackFiles.h"

#include "ui_BinningOptionsWidget.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>

BinningOperation::BinningOperation(QObject* parent) : ImageOperation(parent)
{
    mSuffix = binnedSuffix;
    mOptionsWidget = new QWidget;
    ui = new Ui::BinningOptionsWidget;
    ui->setupUi(mOptionsWidget);
    // Connected after setupUi, so filling the combo box does not reach the slot; mFactor's initial
    // value has to agree with the entry shown first.
    connect(ui->cb_factor, &QComboBox::currentTextChanged, this, &BinningOperation::onFactorChanged);
}

BinningOperation::~BinningOperation()
{
    // ui merely points to the controls, which are children of the options widget, so the two need
    // separate deletes.
    delete mOptionsWidget.data();
    delete ui;
}

QWidget* BinningOperation::optionsWidget()
{
    return mOptionsWidget.data();
}

QWidget* BinningOperation::batchOptionsWidget()
{
    return mOptionsWidget.data();
}

void BinningOperation::onFactorChanged(const QString& factor)
{
    // Any text without a "2" selects 4, an empty one included.
    mFactor = factor.contains(QLatin1Char('2')) ? 2 : 4;
}

cv::Mat BinningOperation::bin(const cv::Mat& pixels, int factor)
{
    // OpenCV refuses (throws) when the scaled size rounds to nothing.
    if (pixels.empty() || factor < 1 || pixels.cols < factor || pixels.rows < factor)
        return cv::Mat();
    cv::Mat binned;
    const double scale = 1.0 / double(factor);
    // Area interpolation averages the source pixels under each output pixel. The size is rounded:
    // 7 columns at factor 4 give 1.75, hence 2. Three columns at factor 4 never get here, as the
    // check above wants at least one full block.
    cv::resize(pixels, binned, cv::Size(0, 0), scale, scale, cv::INTER_AREA);
    return binned;
}

void BinningOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { binImages(frames); });
}

void BinningOperation::binImages(QList<Image>& frames)
{
    const int factor = mFactor;
    // A trial pass over all frames before any is replaced, so one frame that is too small leaves
    // the whole list unbinned. Frames that are empty already do not count as failures.
    for (const Image& frame : frames) {
        if (bin(frame.getMat(), factor).empty() && !frame.getMat().empty()) {
            qWarning() << Q_FUNC_INFO << "a frame is smaller than the binning factor: nothing binned";
            emit sendErrorFile(mData.filePath.isEmpty() ? currentFilePath() : mData.filePath,
                               imageStackFiles::frameSizeTag);
            return;
        }
    }
    reportStarted(progressText);
    emit reportProgress(progressText, -1);
    for (int i = 0; i < frames.size(); ++i) {
        const cv::Mat binned = bin(frames.at(i).getMat(), factor);
        // Empty frames stay in the list as they are, which keeps the frame count and order.
        if (!binned.empty())
            frames[i].setMat(binned);
        if (isCanceled()) {
            reportCanceled();
            return;
        }
    }
    mBusy.store(false);
}

void BinningOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const int factor = mFactor;
    // Kept apart from file, which is overwritten at the end, so reports and log lines name the
    // input.
    const QString input = file;
    ImageStackReader reader(input);
    if (!reader.isOpen()) {
        qWarning().noquote() << Q_FUNC_INFO << input << "is no readable image stack";
        emit sendErrorFile(input, imageStackFiles::unreadableTag);
        return;
    }
    const QString made = transformStackFrames(reader, input, progressText,
                                              [&](const Image& frame, int i, QString& failureTag) {
        const cv::Mat binned = bin(frame.getMat(), factor);
        if (binned.empty()) {
            qWarning().noquote() << "BinningOperation::process: frame" << i << "of" << input << "cannot be binned by" << factor;
            // The tag tells transformStackFrames why the returned matrix is empty.
            failureTag = imageStackFiles::frameSizeTag;
        }
        return binned;
    });
    // Without a new file the caller's path stays on the input.
    if (!made.isEmpty())
        file = made;
}
