#include "plugins/Tessor/operations/DfOverFOperation.h"

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageStackFiles.h"

#include "ui_DfOverFOptionsWidget.h"

#include <QChar>
#include <QDebug>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
const QString kInitializing = QStringLiteral("Initializing process ...");
const QString kNoDarkFrame = QStringLiteral("No dark frame selected");
const QString kDarkCaption = QStringLiteral("Load Dark image file");
const QString kDarkFilter = QStringLiteral("Dark image files (*.tif *.tiff *.orvex)");
const QString kDarkFrameTag = QStringLiteral("Df");
constexpr double kMiBPerFrame = 0.775;
constexpr double kMemoryFactor = 3.0;

// The reason a dark frame is refused, with both sizes for the error log: it must have the
// frames' size, whatever their shape.
QString darkFrameRefusal(const Image& dark, const Image& first)
{
    if (dark.getMat().empty())
        return kDarkFrameTag + QStringLiteral(": the dark frame could not be read");
    return kDarkFrameTag + QStringLiteral(": dark frame %1 x %2, stack frames %3 x %4")
                               .arg(dark.getMat().cols)
                               .arg(dark.getMat().rows)
                               .arg(first.getMat().cols)
                               .arg(first.getMat().rows);
}

// The stack's frames as the input they are: a single-channel picture of frame 0's size.
bool isUsableFirstFrame(const Image& frame)
{
    const cv::Mat pixels = frame.getMat();
    return !pixels.empty() && pixels.channels() == 1;
}

// One frame's column (one column, its values one after the other): the matrix steps then run
// as plain loops over the values, with the same arithmetic in the same order.
bool isPlainColumn(const cv::Mat& matrix)
{
    return matrix.cols == 1 && matrix.isContinuous() && matrix.type() == CV_32F;
}

// The in-memory results' pixels, in blocks of up to 8 MiB, each frame a run of rows in a
// block. The results are fresh memory that is kept, and faulting it in 4 KiB at a time costs
// more than computing them: a block asks the system for 2 MiB pages. A block is freed with the
// last frame in it.
class ResultBlocks
{
public:
    explicit ResultBlocks(cv::Size frameSize) : mFrameSize(frameSize)
    {
        const std::int64_t frameBytes = std::int64_t(frameSize.area()) * std::int64_t(sizeof(ushort));
        mFramesPerBlock = int(qBound<std::int64_t>(1, kBlockBytes / qMax<std::int64_t>(1, frameBytes), 4096));
    }

    // The next frame's pixels (16-bit, the frame's size).
    cv::Mat next()
    {
        if (mBlock.empty() || mUsed == mFramesPerBlock) {
            // A new block each time: create() would hand back the full one, whose frames are out.
            mBlock = cv::Mat(mFrameSize.height * mFramesPerBlock, mFrameSize.width, CV_16U);
            adviseLargePages(mBlock);
            mUsed = 0;
        }
        const int first = mUsed++ * mFrameSize.height;
        return mBlock.rowRange(first, first + mFrameSize.height);
    }

private:
    static constexpr std::int64_t kBlockBytes = std::int64_t(8) << 20;

    static void adviseLargePages(const cv::Mat& block)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Advice only: where the system declines, the block keeps its small pages.
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto begin = (std::uintptr_t(block.data) + page - 1) / page * page;
        const auto end = (std::uintptr_t(block.data) + block.total() * block.elemSize()) / page * page;
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
        Q_UNUSED(block);
#endif
    }

    cv::Size mFrameSize;
    int mFramesPerBlock = 1;
    int mUsed = 0;
    cv::Mat mBlock;
};

// One frame as a column of floats, row by row.
cv::Mat frameColumn(const Image& frame)
{
    cv::Mat column;
    frame.getMat().reshape(1, frame.getMat().rows * frame.getMat().cols).convertTo(column, CV_32F);
    return column;
}
} // namespace

DfOverFOperation::DfOverFOperation(QObject* parent) : ImageOperation(parent)
{
    setupOptionsWidget();
    mRemoveTemporal = true;
    mDarkFramePath.clear();
    mSuffix = dfOverFSuffix;
}

DfOverFOperation::~DfOverFOperation()
{
    delete mOptionsWidget.data();
    delete mForm;
}

void DfOverFOperation::setupOptionsWidget()
{
    mOptionsWidget = new QWidget;
    mForm = new Ui::DfOverFOptionsWidget;
    mForm->setupUi(mOptionsWidget);
    connect(mForm->pb_dark, &QPushButton::clicked, this, &DfOverFOperation::selectDarkFrame);
    connect(mForm->cb_removeTemporal, &QComboBox::currentTextChanged, this, &DfOverFOperation::setRemoveTemporal);
}

QWidget* DfOverFOperation::optionsWidget()
{
    return mOptionsWidget.data();
}

QWidget* DfOverFOperation::batchOptionsWidget()
{
    return mOptionsWidget.data();
}

QString DfOverFOperation::calculatingText()
{
    return QStringLiteral("<b>Calculating </b>") + QStringLiteral("<b>%1F/F0</b>").arg(QChar(0x0394));
}

void DfOverFOperation::selectDarkFrame()
{
    const QString chosen = AnalyzerFiles(QStringLiteral("Tessor")).openFileName(nullptr, kDarkCaption, kDarkFilter);
    // A cancelled dialog clears an earlier choice.
    mForm->lb_darkframe->setText(chosen.isEmpty() ? kNoDarkFrame : chosen);
    mDarkFramePath = chosen;
}

void DfOverFOperation::setRemoveTemporal()
{
    mRemoveTemporal = mForm->cb_removeTemporal->currentText() == QLatin1String("Yes");
}

void DfOverFOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { processImages(frames); });
}

// ---- matrix steps ---------------------------------------------------------------------

bool DfOverFOperation::hasDarkFrame(const cv::Mat& dark)
{
    return !dark.empty() && cv::countNonZero(dark) > 0;
}

void DfOverFOperation::subtractDarkFrame(cv::Mat& matrix, const cv::Mat& dark)
{
    if (dark.rows != matrix.rows)
        return;
    if (isPlainColumn(matrix) && dark.isContinuous()) {
        float* values = matrix.ptr<float>(0);
        const float* d = dark.ptr<float>(0);
        for (int r = 0; r < matrix.rows; ++r)
            values[r] -= d[r];
        return;
    }
    for (int r = 0; r < matrix.rows; ++r) {
        const float d = dark.at<float>(r, 0);
        float* row = matrix.ptr<float>(r);
        for (int c = 0; c < matrix.cols; ++c)
            row[c] -= d;
    }
}

double DfOverFOperation::columnMean(const cv::Mat& matrix, int column)
{
    if (matrix.rows == 0)
        return 0.0;
    double sum = 0.0;
    if (isPlainColumn(matrix)) {
        const float* values = matrix.ptr<float>(0);
        for (int r = 0; r < matrix.rows; ++r)
            sum += values[r];
    } else {
        for (int r = 0; r < matrix.rows; ++r)
            sum += matrix.at<float>(r, column);
    }
    return sum / matrix.rows;
}

void DfOverFOperation::appendFrameMean(const cv::Mat& matrix, QList<double>& means)
{
    if (matrix.cols == 0)
        return;
    double sum = 0.0;
    for (int c = 0; c < matrix.cols; ++c)
        sum += columnMean(matrix, c);
    means.append(sum / matrix.cols);
}

void DfOverFOperation::removeGlobalTemporalVariations(cv::Mat& matrix)
{
    if (matrix.cols == 0)
        return;
    double sum = 0.0;
    for (int c = 0; c < matrix.cols; ++c)
        sum += columnMean(matrix, c);
    scaleToGlobalMean(matrix, sum / matrix.cols);
}

float DfOverFOperation::scaleFactor(double globalMean, double frameMean)
{
    // A black frame (mean 0) stays as it is: its factor would be infinite and turn every
    // pixel's F0 into NaN, wiping out the whole stack.
    return frameMean != 0.0 ? float(globalMean / frameMean) : 1.0f;
}

void DfOverFOperation::scaleToGlobalMean(cv::Mat& matrix, double globalMean)
{
    std::vector<float> factors(size_t(matrix.cols), 1.0f);
    for (int c = 0; c < matrix.cols; ++c)
        factors[size_t(c)] = scaleFactor(globalMean, columnMean(matrix, c));
    if (isPlainColumn(matrix)) {
        scaleColumn(matrix, factors.front());
        return;
    }
    for (int r = 0; r < matrix.rows; ++r) {
        float* row = matrix.ptr<float>(r);
        for (int c = 0; c < matrix.cols; ++c)
            row[c] *= factors[size_t(c)];
    }
}

void DfOverFOperation::scaleColumn(cv::Mat& column, float factor)
{
    float* values = column.ptr<float>(0);
    for (int r = 0; r < column.rows; ++r)
        values[r] *= factor;
}

void DfOverFOperation::computeDfOverF(cv::Mat& matrix)
{
    cv::Mat f0(matrix.rows, 1, CV_32F);
    for (int r = 0; r < matrix.rows; ++r) {
        const float* row = matrix.ptr<float>(r);
        double sum = 0.0;
        for (int c = 0; c < matrix.cols; ++c)
            sum += row[c];
        f0.at<float>(r, 0) = matrix.cols > 0 ? float(sum / matrix.cols) : 0.0f;
    }
    applyDfOverF(matrix, f0);
}

void DfOverFOperation::applyDfOverF(cv::Mat& matrix, const cv::Mat& f0)
{
    if (f0.rows != matrix.rows)
        return;
    if (isPlainColumn(matrix) && f0.isContinuous()) {
        float* values = matrix.ptr<float>(0);
        const float* bases = f0.ptr<float>(0);
        for (int r = 0; r < matrix.rows; ++r)
            values[r] = (bases[r] != 0.0f ? (values[r] - bases[r]) / bases[r] : 0.0f) * 100.0f;
        return;
    }
    for (int r = 0; r < matrix.rows; ++r) {
        const float base = f0.at<float>(r, 0);
        float* row = matrix.ptr<float>(r);
        for (int c = 0; c < matrix.cols; ++c) {
            // As cv::divide: a zero divisor gives 0.
            const float ratio = base != 0.0f ? (row[c] - base) / base : 0.0f;
            row[c] = ratio * 100.0f;
        }
    }
}

QList<Image> DfOverFOperation::matrixToImages(const cv::Mat& matrix, const QList<Image>& frames)
{
    QList<Image> result;
    for (int i = 0; i < matrix.cols && i < frames.size(); ++i) {
        const int rows = frames.at(i).getMat().rows;
        if (rows <= 0 || matrix.rows % rows != 0)
            break;
        cv::Mat column = matrix.col(i).clone();
        cv::Mat pixels;
        column.reshape(1, rows).convertTo(pixels, CV_16U);
        Image frame(frames.at(i));
        frame.setMat(pixels);
        result.append(frame);
    }
    return result;
}

cv::Mat DfOverFOperation::darkFrameColumn(const Image& dark) const
{
    if (dark.getMat().empty())
        return cv::Mat();
    return frameColumn(dark);
}

// ---- in memory --------------------------------------------------------------------------

void DfOverFOperation::processImages(QList<Image>& frames)
{
    if (frames.isEmpty())
        return;
    // Read only: the caller's list is not detached (that would copy every frame).
    const Image& first = frames.constFirst();
    if (refusesMismatchedFrames(frames, mData.filePath))
        return;
    cv::Mat dark;
    if (!mDarkFramePath.isEmpty()) {
        const Image darkFrame = loadImage(mDarkFramePath);
        if (darkFrame.getMat().empty() || darkFrame.getMat().size() != first.getMat().size()) {
            qWarning().noquote() << Q_FUNC_INFO << darkFrameRefusal(darkFrame, first) << ": the stack is left as it is";
            emit sendErrorFile(mData.filePath, darkFrameRefusal(darkFrame, first));
            return;
        }
        dark = darkFrameColumn(darkFrame);
    }

    if (tookTemporaryStack(frames, isMemoryAvailable(frames.size() * kMiBPerFrame * kMemoryFactor), mData.filePath))
        return;

    reportStarted(kInitializing);
    emit reportProgress(calculatingText(), -1);
    // Frame by frame, as the file path does, with the frames read from memory: each pass goes
    // along a frame's pixels in memory order (a matrix of one column per frame would be read
    // across its rows), and nothing of the stack's size is held but the result.
    const bool useDark = hasDarkFrame(dark);
    const int n = frames.size();
    QList<double> means;
    cv::Mat column;
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        correctedColumn(frames.at(i), dark, useDark, column);
        appendFrameMean(column, means);
    }
    const double globalMean = meanOf(means);
    const cv::Mat f0 = baseline(n, [&](int i) -> const cv::Mat& {
        scaledColumn(frames.at(i), dark, useDark, mRemoveTemporal, globalMean, means.at(i), column);
        return column;
    });
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    if (f0.empty()) {
        emit sendErrorFile(mData.filePath, imageStackFiles::unreadableTag);
        return;
    }
    QList<Image> result;
    ResultBlocks blocks(first.getMat().size());
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        scaledColumn(frames.at(i), dark, useDark, mRemoveTemporal, globalMean, means.at(i), column);
        applyDfOverF(column, f0);
        // What matrixToImages makes of the column, without its intermediate copies: an image
        // copied (or appended to a list) copies its pixels, one assigned shares them, so the
        // new frame takes the input's settings by assignment and then its own pixels, written
        // straight into their place in a block of results.
        const int rows = frames.at(i).getMat().rows;
        if (rows <= 0 || column.rows % rows != 0)
            break;
        cv::Mat pixels = blocks.next();
        column.reshape(1, rows).convertTo(pixels, CV_16U);
        result.append(Image());
        result.last() = frames.at(i);
        result.last().shareMat(pixels);
    }
    frames = result;
    mBusy.store(false);
}

void DfOverFOperation::correctedColumn(const Image& frame, const cv::Mat& dark, bool useDark, cv::Mat& column)
{
    // Into the caller's buffer: a fresh megabyte per frame and pass would go back to the
    // system and be faulted in again at every frame.
    const cv::Mat pixels = frame.getMat();
    pixels.reshape(1, pixels.rows * pixels.cols).convertTo(column, CV_32F);
    if (useDark)
        subtractDarkFrame(column, dark);
}

void DfOverFOperation::scaledColumn(const Image& frame, const cv::Mat& dark, bool useDark, bool scale,
                                    double globalMean, double frameMean, cv::Mat& column)
{
    correctedColumn(frame, dark, useDark, column);
    // frameMean is what the first pass found for this very column, so the factor is the one
    // the column's own mean gives.
    if (scale)
        scaleColumn(column, scaleFactor(globalMean, frameMean));
}

double DfOverFOperation::meanOf(const QList<double>& means)
{
    double sum = 0.0;
    for (double m : means)
        sum += m;
    return means.isEmpty() ? 0.0 : sum / means.size();
}

cv::Mat DfOverFOperation::baseline(int count, const std::function<const cv::Mat&(int)>& columnAt)
{
    // Each pixel's sum in double over the frames in order.
    std::vector<double> sum;
    for (int i = 0; i < count; ++i) {
        if (isCanceled())
            return cv::Mat();
        const cv::Mat& column = columnAt(i);
        if (sum.empty())
            sum.assign(size_t(column.rows), 0.0);
        if (size_t(column.rows) != sum.size())
            return cv::Mat();
        const float* values = column.ptr<float>(0);
        for (size_t p = 0; p < sum.size(); ++p)
            sum[p] += values[p];
    }
    cv::Mat f0(int(sum.size()), 1, CV_32F);
    for (size_t p = 0; p < sum.size(); ++p)
        f0.at<float>(int(p), 0) = float(sum[p] / count);
    return f0;
}

// ---- from a file --------------------------------------------------------------------------

void DfOverFOperation::reportFileProgress(int pass, int index, int count)
{
    if (!isSingleDataSet() || count <= 0)
        return;
    const qint64 done = qint64(pass) * count + index;
    reportProgressStep(calculatingText(), int(done * 100 / (3 * qint64(count))));
}

void DfOverFOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const QString input = file;
    ImageStackReader reader(input);
    const int n = reader.count();
    if (refusesUnreadableStack(n > 0, input))
        return;
    const Image first = reader.frame(0);
    if (!isUsableFirstFrame(first)) {
        emit sendErrorFile(input, imageStackFiles::unreadableTag);
        return;
    }
    // Checked before anything is written: a refused input leaves no output behind.
    cv::Mat dark;
    if (!mDarkFramePath.isEmpty()) {
        const Image darkFrame = loadImage(mDarkFramePath);
        if (darkFrame.getMat().empty() || darkFrame.getMat().size() != first.getMat().size()) {
            reader.close();
            removeIntermediateFile(input);
            emit sendErrorFile(input, darkFrameRefusal(darkFrame, first));
            return;
        }
        dark = darkFrameColumn(darkFrame);
    }
    const bool useDark = hasDarkFrame(dark);

    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix))
        return;
    emit nbImages(n);

    // Pass 1: frame means.
    QList<double> means;
    cv::Mat column;
    for (int i = 0; i < n; ++i) {
        if (isCanceled())
            break;
        const Image frame = reader.frame(i);
        if (!imageStackFiles::sameGeometry(frame, first)) {
            output.refuseFrame(i);
            return;
        }
        correctedColumn(frame, dark, useDark, column);
        appendFrameMean(column, means);
        reportFileProgress(0, i, n);
    }
    if (output.discardIfCanceled())
        return;
    const double globalMean = meanOf(means);

    // Pass 2: F0.
    const cv::Mat f0 = baseline(n, [&](int i) -> const cv::Mat& {
        reportFileProgress(1, i, n);
        scaledColumn(reader.frame(i), dark, useDark, mRemoveTemporal, globalMean, means.at(i), column);
        return column;
    });
    if (output.discardIfCanceled())
        return;
    if (f0.empty()) {
        output.discard();
        emit sendErrorFile(input, imageStackFiles::unreadableTag);
        return;
    }

    // Pass 3: the ΔF/F0 frames.
    for (int i = 0; i < n; ++i) {
        if (isCanceled())
            break;
        const Image frame = reader.frame(i);
        scaledColumn(frame, dark, useDark, mRemoveTemporal, globalMean, means.at(i), column);
        applyDfOverF(column, f0);
        const QList<Image> out = matrixToImages(column, {frame});
        if (out.isEmpty() || !output.append(out.first())) {
            qWarning().noquote() << Q_FUNC_INFO << "could not write frame" << i << "of" << output.path();
            output.discard();
            emit sendErrorFile(input, imageStackFiles::unsavedTag);
            return;
        }
        if (isSingleDataSet())
            reportFileProgress(2, i, n);
        else
            emit concurrentProgress(calculatingText(), 1);
    }
    if (output.discardIfCanceled())
        return;
    reader.close();
    output.close();
    removeIntermediateFile(input);
    file = output.path();
}
