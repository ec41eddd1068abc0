#include "plugins/Tessor/operations/AlignOperation.h"

#include "common/FreeNames.h"
#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "common/UsableCores.h"
#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageStackFiles.h"
#include "plugins/Tessor/operations/EdgeBlur.h"
#include "plugins/Tessor/operations/VisibleParallelFor.h"

#include "ui_AlignmentOptionsWidget.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {
const QString kImageCaption = QStringLiteral("Load alignment image file");
const QString kImageFilter = QStringLiteral("Alignment image files (*.tif *.tiff *.orvex)");
const QString kShiftCaption = QStringLiteral("Load alignment value file");
const QString kShiftFilter = QStringLiteral("Alignment value files (*.csv)");
const QString kMismatchText =
    QStringLiteral("The number of frames in selected file don't match current image set. Continue anyway?");
const QString kWrongFileText = QStringLiteral("The file selected does not contain correct information.");
constexpr double kMiBPerFrame = 0.775;
constexpr double kMemoryFactor = 2.0;
constexpr int kBlurSide = 51;
constexpr double kEdgeScale = 64.0;
// The angle constant of the upsampling kernels, kept as this decimal (not 2 pi to full
// precision) so that the refined peak is the same as the one the shift files were made with.
constexpr double kAngle = -6.283185308;
// Shift files are a line per frame; anything far larger is not one.
constexpr qint64 kMaxShiftFileBytes = qint64(32) << 20;
// Shifts beyond this are no shift of a frame (and must not overflow an int).
constexpr double kMaxShift = 1.0e6;

int truncatedShift(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::trunc(std::clamp(value, -kMaxShift, kMaxShift)));
}

// The whole-pixel move a frame gets for a sub-pixel shift: nearest-neighbour sampling of
// output pixel x at x + shift, halves going up (2.5 -> 3, -2.5 -> -2), as the warp of a
// fractional shift samples. The frame is moved by exactly this, and a shift file records
// exactly this, so replaying the file moves every frame as the run that wrote it did.
int appliedShift(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::floor(std::clamp(value, -kMaxShift, kMaxShift) + 0.5));
}

// Signed DFT frequencies of an axis of length n: 0, 1, .., ceil(n/2)-1, -floor(n/2), .., -1.
std::vector<int> signedFrequencies(int n)
{
    std::vector<int> indexes(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        indexes[size_t(k)] = k;
    std::vector<int> rotated;
    AlignOperation::shiftQuadrants(indexes, rotated);
    for (int& value : rotated)
        value -= n / 2;
    return rotated;
}

bool usableFrame(const Image& frame)
{
    const cv::Mat pixels = frame.getMat();
    return !pixels.empty() && pixels.channels() == 1;
}

// Frames aligned together: a few per core, so that every core has work while the frames of
// a batch are read and written in order on the run's thread.
int batchSize()
{
    return 2 * std::max(1, usableCores());
}
} // namespace

AlignOperation::AlignOperation(QObject* parent) : ImageOperation(parent)
{
    setupOptionsWidget();
    mSuffix = alignedSuffix;
}

AlignOperation::~AlignOperation()
{
    delete mOptionsWidget.data();
    delete mForm;
}

// ---------------------------------------------------------------------------------------------
// Options

void AlignOperation::setupOptionsWidget()
{
    mOptionsWidget = new QWidget;
    mForm = new Ui::AlignmentOptionsWidget;
    mForm->setupUi(mOptionsWidget);
    mForm->pb_select_file->hide();
    mForm->pb_select_shift->hide();
    connectOptionsWidget();
}

void AlignOperation::connectOptionsWidget()
{
    connect(mForm->cb_loading_options, &QComboBox::currentTextChanged, this, &AlignOperation::onAlignmentOptionChanged);
    connect(mForm->pb_select_file, &QPushButton::clicked, this, &AlignOperation::selectAlignmentFile);
    connect(mForm->pb_select_shift, &QPushButton::clicked, this, &AlignOperation::selectShiftValueFile);
    connect(mForm->cb_saveValues, &QCheckBox::toggled, this, &AlignOperation::onSaveValuesChecked);
}

QWidget* AlignOperation::optionsWidget()
{
    fillInteractiveChoices();
    return mOptionsWidget.data();
}

QWidget* AlignOperation::batchOptionsWidget()
{
    fillBatchChoices();
    return mOptionsWidget.data();
}

void AlignOperation::fillInteractiveChoices()
{
    if (!mForm)
        return;
    mForm->cb_saveValues->show();
    mForm->cb_loading_options->clear();
    for (const QString& choice : {firstFrameOfCurrentText, frameFromCurrentText, otherImageSetText, shiftValueFileText})
        mForm->cb_loading_options->addItem(QIcon(), choice);
}

void AlignOperation::fillBatchChoices()
{
    if (!mForm)
        return;
    mForm->cb_saveValues->hide();
    mForm->lb_choosenFilename->hide();
    mForm->cb_loading_options->clear();
    // Unticked as well as off: a box still ticked from the interactive options would show a
    // choice the batch does not make.
    mForm->cb_saveValues->setChecked(false);
    mSaveShiftValues = false;
    for (const QString& choice : {firstFrameOfEachText, firstFrameFromText})
        mForm->cb_loading_options->addItem(QIcon(), choice);
}

void AlignOperation::onAlignmentOptionChanged(const QString& option)
{
    if (!mForm)
        return;
    QPushButton* selectFile = mForm->pb_select_file;
    QPushButton* selectShift = mForm->pb_select_shift;
    QCheckBox* saveValues = mForm->cb_saveValues;
    QLabel* chosen = mForm->lb_choosenFilename;
    // Each choice replaces what an earlier one set: the reference of a run is always the one
    // the visible choice names.
    if (option.indexOf(firstFrameOfEachText) >= 0 || option.indexOf(firstFrameOfCurrentText) >= 0) {
        selectFile->hide();
        selectShift->hide();
        saveValues->show();
        chosen->hide();
        mReferenceImage = Image();
        mAlignmentFilePath.clear();
        mReferenceFromFile = false;
        mUseShiftValueFile = false;
    } else if (option.indexOf(firstFrameFromText) >= 0) {
        selectFile->show();
        selectShift->hide();
        saveValues->hide();
        mReferenceImage = Image();
        mReferenceFromFile = false;
        mUseShiftValueFile = false;
    } else if (option.indexOf(frameFromCurrentText) >= 0) {
        selectFile->hide();
        selectShift->hide();
        saveValues->show();
        chosen->hide();
        mAlignmentFilePath.clear();
        mUseShiftValueFile = false;
        mReferenceImage = chooseFrame(currentFilePath());
    } else if (option.indexOf(otherImageSetText) >= 0) {
        selectFile->show();
        selectShift->hide();
        saveValues->show();
        mReferenceImage = Image();
        mAlignmentFilePath.clear();
        mUseShiftValueFile = false;
        mReferenceFromFile = true;
    } else if (option.indexOf(shiftValueFileText) >= 0) {
        selectFile->hide();
        selectShift->show();
        saveValues->hide();
        // Saved values would only repeat the file's: the box is hidden and off.
        saveValues->setChecked(false);
        mSaveShiftValues = false;
    }
}

void AlignOperation::onSaveValuesChecked(bool checked)
{
    mSaveShiftValues = checked;
}

void AlignOperation::selectAlignmentFile()
{
    const QString answer = AnalyzerFiles(QStringLiteral("Tessor")).openFileName(nullptr, kImageCaption, kImageFilter);
    mAlignmentFilePath = answer;
    if (mReferenceFromFile && !answer.isEmpty())
        mReferenceImage = chooseFrame(answer);
    if (mForm) {
        mForm->lb_choosenFilename->show();
        mForm->lb_choosenFilename->setText(answer);
    }
}

void AlignOperation::selectShiftValueFile()
{
    const QString answer = AnalyzerFiles(QStringLiteral("Tessor")).openFileName(nullptr, kShiftCaption, kShiftFilter);
    if (answer.isEmpty())
        return;
    mShiftValues = readShiftValues(answer);
    // A selection that fails leaves no half-set file mode behind: the run then estimates.
    if (mShiftValues.isEmpty() || !acceptShiftValues(nullptr)) {
        mShiftValues.clear();
        mUseShiftValueFile = false;
        return;
    }
    mUseShiftValueFile = true;
    if (mForm) {
        mForm->lb_choosenFilename->show();
        mForm->lb_choosenFilename->setText(answer);
    }
}

bool AlignOperation::acceptShiftValues(QWidget* parent)
{
    const int count = frameCount(currentFilePath());
    if (count != mShiftValues.size())
        adjustShiftValueCount(count, parent);
    return !mShiftValues.isEmpty();
}

void AlignOperation::adjustShiftValueCount(int frameCount, QWidget* parent)
{
    if (!askContinueOnMismatch(parent)) {
        mShiftValues.clear();
        return;
    }
    while (mShiftValues.size() < frameCount)
        mShiftValues.append(QPoint(0, 0));
}

bool AlignOperation::askContinueOnMismatch(QWidget* parent)
{
    return Prompt::question(parent, tr("Align"), tr(kMismatchText.toUtf8().constData()),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
           == QMessageBox::Yes;
}

void AlignOperation::warnWrongShiftFile()
{
    Prompt::warning(nullptr, tr("Align"), tr(kWrongFileText.toUtf8().constData()), QMessageBox::Ok);
}

// ---------------------------------------------------------------------------------------------
// Shift-value files

QPoint AlignOperation::parseShiftLine(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QPoint(0, 0);
    return QPoint(truncatedShift(parts.at(0).toDouble()), truncatedShift(parts.at(1).toDouble()));
}

QVector<QPoint> AlignOperation::readShiftValues(const QString& path)
{
    QVector<QPoint> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    if (file.size() > kMaxShiftFileBytes) {
        qWarning().noquote() << Q_FUNC_INFO << path << "is too large for a shift-value file";
        warnWrongShiftFile();
        return values;
    }
    QTextStream in(&file);
    if (in.atEnd() || !in.readLine().contains(shiftValuesHeader)) {
        warnWrongShiftFile();
        return values;
    }
    while (!in.atEnd())
        values.append(parseShiftLine(in.readLine()));
    return values;
}

QString AlignOperation::saveShiftValues(const QVector<QPoint>& shifts, const QString& referenceFile,
                                        const QString& reportAs)
{
    if (referenceFile.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "no file to name the shift values after";
        emit sendErrorFile(reportAs, imageStackFiles::unsavedTag);
        return QString();
    }
    const QString suffix = QFileInfo(referenceFile).suffix();
    const QString stem = suffix.isEmpty() ? referenceFile : referenceFile.left(referenceFile.size() - suffix.size() - 1);
    // Never over an existing file: the intended name may be a trace export of the same stack.
    // The name is created empty first, so no other writer takes it.
    bool renamed = false;
    QFile file(freeNames::reserve(freeNames::Name{stem, QStringLiteral(".csv")}, freeNames::Scheme::Underscore,
                                  nullptr, &renamed));
    const bool opened = !file.fileName().isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (!opened) {
        if (!file.fileName().isEmpty())
            file.remove();
        qWarning().noquote() << Q_FUNC_INFO << "the shift values of" << reportAs << "could not be written";
        emit sendErrorFile(reportAs, imageStackFiles::unsavedTag);
        return QString();
    }
    QTextStream out(&file);
    out << shiftValuesHeader << "\n";
    for (const QPoint& shift : shifts)
        out << shift.x() << "," << shift.y() << "\n";
    out.flush();
    const bool ok = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    if (!ok) {
        file.remove();
        emit sendErrorFile(reportAs, imageStackFiles::unsavedTag);
        return QString();
    }
    if (renamed)
        emit sendErrorFile(reportAs, imageStackFiles::renamedTag);
    return file.fileName();
}

// ---------------------------------------------------------------------------------------------
// Shift estimation

namespace {

// The edge map into `values`, with `blurred` for the blur (both reused when of the frame's size).
void edgeMapInto(const Image& frame, cv::Mat& values, cv::Mat& blurred)
{
    frame.getMat().convertTo(values, CV_64F, kEdgeScale, 0);
    edgeBlur(values, blurred, kBlurSide);
    // The Laplacian goes to the pixels' matrix, no longer needed: one frame-sized matrix fewer.
    cv::Laplacian(blurred, values, CV_64F, 1, 1, 0, cv::BORDER_DEFAULT);
}

} // namespace

cv::Mat AlignOperation::edgeMap(const Image& frame)
{
    cv::Mat values;
    cv::Mat blurred;
    edgeMapInto(frame, values, blurred);
    return values;
}

void AlignOperation::shiftQuadrants(const std::vector<int>& in, std::vector<int>& out)
{
    const size_t n = in.size();
    out.resize(n);
    if (n == 0)
        return;
    const size_t half = n / 2;
    for (size_t k = 0; k < n; ++k)
        out[k] = in[(k + half) % n];
}

void AlignOperation::complexMatrixProduct(const cv::Mat& aRe, const cv::Mat& aIm, const cv::Mat& bRe,
                                          const cv::Mat& bIm, cv::Mat& outRe, cv::Mat& outIm)
{
    CV_Assert(aRe.type() == CV_32F && aIm.type() == CV_32F && bRe.type() == CV_32F && bIm.type() == CV_32F);
    CV_Assert(aRe.size == aIm.size && bRe.size == bIm.size && aRe.cols == bRe.rows);
    const int rows = aRe.rows;
    const int inner = aRe.cols;
    const int cols = bRe.cols;
    outRe = cv::Mat::zeros(rows, cols, CV_32F);
    outIm = cv::Mat::zeros(rows, cols, CV_32F);
    for (int r = 0; r < rows; ++r) {
        const float* ar = aRe.ptr<float>(r);
        const float* ai = aIm.ptr<float>(r);
        float* re = outRe.ptr<float>(r);
        float* im = outIm.ptr<float>(r);
        // Summed over the inner dimension in its order, in float; the loop over the output row
        // is contiguous in memory.
        for (int k = 0; k < inner; ++k) {
            const float xr = ar[k];
            const float xi = ai[k];
            const float* br = bRe.ptr<float>(k);
            const float* bi = bIm.ptr<float>(k);
            for (int c = 0; c < cols; ++c) {
                re[c] += xr * br[c] - xi * bi[c];
                im[c] += xi * br[c] + xr * bi[c];
            }
        }
    }
}

namespace {

// One row of A x conj(C): re[c] += xr cr - xi (0 - ci), im[c] += xi cr + xr (0 - ci) for
// k = 0 .. inner - 1, each in float and in this order (the imaginary part negated as the
// matrix negation of OpenCV does it, which makes +0 of -0). The AVX code below computes the
// very same operations on eight columns at once.
void conjugateProductRow(const float* ar, const float* ai, const cv::Mat& c, int from, float* re, float* im)
{
    for (int k = 0; k < c.rows; ++k) {
        const float xr = ar[k];
        const float xi = ai[k];
        const float* row = c.ptr<float>(k);
        for (int j = from; j < c.cols; ++j) {
            const float br = row[2 * j];
            const float bi = 0.0f - row[2 * j + 1];
            re[j] += xr * br - xi * bi;
            im[j] += xi * br + xr * bi;
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The first `blocks` x 8 columns of every output row. For each block of eight columns, up to
// five output rows are summed in registers over every row of C, in order. A block's eight
// values are kept in the order the de-interleaving leaves them (0 1 4 5 2 3 6 7) and put back in
// place at the end. No fused multiply-adds: the sums are the plain code's.
__attribute__((target("avx2"))) void conjugateProductBlocks(const cv::Mat& aRe, const cv::Mat& aIm, const cv::Mat& c,
                                                           int blocks, float* accRe, float* accIm)
{
    constexpr int rowsAtOnce = 5;
    const int rows = aRe.rows;
    const int inner = c.rows;
    const int stride = blocks * 8;
    const __m256 zero = _mm256_setzero_ps();
    const size_t step = c.step1();
    for (int first = 0; first < rows; first += rowsAtOnce) {
        const int count = std::min(rowsAtOnce, rows - first);
        const float* xr[rowsAtOnce];
        const float* xi[rowsAtOnce];
        for (int r = 0; r < count; ++r) {
            xr[r] = aRe.ptr<float>(first + r);
            xi[r] = aIm.ptr<float>(first + r);
        }
        for (int b = 0; b < blocks; ++b) {
            __m256 re[rowsAtOnce];
            __m256 im[rowsAtOnce];
            for (int r = 0; r < rowsAtOnce; ++r) {
                re[r] = zero;
                im[r] = zero;
            }
            const float* column = c.ptr<float>(0) + 16 * b;
            for (int k = 0; k < inner; ++k, column += step) {
                const __m256 v0 = _mm256_loadu_ps(column);
                const __m256 v1 = _mm256_loadu_ps(column + 8);
                const __m256 br = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
                const __m256 bi = _mm256_sub_ps(zero, _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)));
                for (int r = 0; r < rowsAtOnce; ++r) {
                    if (r >= count)
                        break;
                    const __m256 ar = _mm256_broadcast_ss(xr[r] + k);
                    const __m256 ai = _mm256_broadcast_ss(xi[r] + k);
                    re[r] = _mm256_add_ps(re[r], _mm256_sub_ps(_mm256_mul_ps(ar, br), _mm256_mul_ps(ai, bi)));
                    im[r] = _mm256_add_ps(im[r], _mm256_add_ps(_mm256_mul_ps(ai, br), _mm256_mul_ps(ar, bi)));
                }
            }
            for (int r = 0; r < count; ++r) {
                _mm256_storeu_ps(accRe + size_t(first + r) * size_t(stride) + 8 * b, re[r]);
                _mm256_storeu_ps(accIm + size_t(first + r) * size_t(stride) + 8 * b, im[r]);
            }
        }
    }
}
#define ORVEX_CONJUGATE_PRODUCT_AVX2 1
#endif

} // namespace

void AlignOperation::productWithConjugate(const cv::Mat& aRe, const cv::Mat& aIm, const cv::Mat& c, cv::Mat& outRe,
                                          cv::Mat& outIm)
{
    CV_Assert(aRe.type() == CV_32F && aIm.type() == CV_32F && c.type() == CV_32FC2);
    CV_Assert(aRe.size == aIm.size && aRe.cols == c.rows);
    const int rows = aRe.rows;
    const int cols = c.cols;
    outRe = cv::Mat::zeros(rows, cols, CV_32F);
    outIm = cv::Mat::zeros(rows, cols, CV_32F);
    int from = 0;
#ifdef ORVEX_CONJUGATE_PRODUCT_AVX2
    const int blocks = cv::checkHardwareSupport(CV_CPU_AVX2) ? cols / 8 : 0;
    if (blocks > 0) {
        const int stride = blocks * 8;
        std::vector<float> accRe(size_t(rows) * size_t(stride), 0.0f);
        std::vector<float> accIm(size_t(rows) * size_t(stride), 0.0f);
        conjugateProductBlocks(aRe, aIm, c, blocks, accRe.data(), accIm.data());
        static const int place[8] = {0, 1, 4, 5, 2, 3, 6, 7};
        for (int r = 0; r < rows; ++r) {
            float* re = outRe.ptr<float>(r);
            float* im = outIm.ptr<float>(r);
            for (int j = 0; j < stride; ++j) {
                re[(j & ~7) + place[j & 7]] = accRe[size_t(r) * size_t(stride) + size_t(j)];
                im[(j & ~7) + place[j & 7]] = accIm[size_t(r) * size_t(stride) + size_t(j)];
            }
        }
        from = stride;
    }
#endif
    if (from < cols)
        for (int r = 0; r < rows; ++r)
            conjugateProductRow(aRe.ptr<float>(r), aIm.ptr<float>(r), c, from, outRe.ptr<float>(r), outIm.ptr<float>(r));
}

void AlignOperation::upsampledCorrelation(const cv::Mat& spectrum, int region, int factor, cv::Mat& outRe,
                                          cv::Mat& outIm, float rowOffset, float columnOffset)
{
    CV_Assert(spectrum.type() == CV_32FC2);
    const int rows = spectrum.rows;
    const int cols = spectrum.cols;
    const std::vector<int> rowFrequency = signedFrequencies(rows);
    const std::vector<int> columnFrequency = signedFrequencies(cols);
    const double rowAngle = kAngle / (double(factor) * rows);
    const double columnAngle = kAngle / (double(factor) * cols);

    cv::Mat rowRe(region, rows, CV_32F);
    cv::Mat rowIm(region, rows, CV_32F);
    for (int p = 0; p < region; ++p) {
        const double position = double(p) - double(rowOffset);
        for (int k = 0; k < rows; ++k) {
            const double angle = rowAngle * position * rowFrequency[size_t(k)];
            rowRe.at<float>(p, k) = float(std::cos(angle));
            rowIm.at<float>(p, k) = float(std::sin(angle));
        }
    }
    cv::Mat columnRe(cols, region, CV_32F);
    cv::Mat columnIm(cols, region, CV_32F);
    for (int k = 0; k < cols; ++k) {
        for (int q = 0; q < region; ++q) {
            const double angle = columnAngle * columnFrequency[size_t(k)] * (double(q) - double(columnOffset));
            columnRe.at<float>(k, q) = float(std::cos(angle));
            columnIm.at<float>(k, q) = float(std::sin(angle));
        }
    }
    cv::Mat partRe;
    cv::Mat partIm;
    productWithConjugate(rowRe, rowIm, spectrum, partRe, partIm);
    cv::Mat re;
    cv::Mat im;
    complexMatrixProduct(partRe, partIm, columnRe, columnIm, re, im);
    re.copyTo(outRe);
    im.copyTo(outIm);
}

namespace {

// The spectrum of the values (their absolute values when `absolute`) as floats with zero
// imaginary parts, written straight into the complex matrix: the float is the one convertTo
// makes (the double rounded to nearest), the absolute value the one cv::abs makes.
void spectrumInto(const cv::Mat& values, bool absolute, cv::Mat& complex)
{
    CV_Assert(values.type() == CV_64FC1);
    complex.create(values.size(), CV_32FC2);
    for (int r = 0; r < values.rows; ++r) {
        const double* in = values.ptr<double>(r);
        float* out = complex.ptr<float>(r);
        for (int c = 0; c < values.cols; ++c) {
            out[2 * c] = static_cast<float>(absolute ? std::fabs(in[c]) : in[c]);
            out[2 * c + 1] = 0.0f;
        }
    }
    cv::dft(complex, complex, cv::DFT_COMPLEX_OUTPUT);
}

cv::Mat spectrumOf(const cv::Mat& values, bool absolute)
{
    cv::Mat complex;
    spectrumInto(values, absolute, complex);
    return complex;
}

} // namespace

cv::Mat AlignOperation::edgeSpectrum(const cv::Mat& edges)
{
    return spectrumOf(edges, false);
}

void AlignOperation::estimateShift(const cv::Mat& frameEdges, const cv::Mat& referenceEdges, int factor,
                                   cv::Point2d& shift)
{
    CV_Assert(frameEdges.size == referenceEdges.size && !frameEdges.empty());
    estimateShiftAgainst(frameEdges, edgeSpectrum(referenceEdges), factor, shift);
}

void AlignOperation::estimateShiftAgainst(const cv::Mat& frameEdges, const cv::Mat& referenceSpectrum, int factor,
                                          cv::Point2d& shift)
{
    CV_Assert(frameEdges.size == referenceSpectrum.size && !frameEdges.empty());
    shiftOfSpectrum(edgeSpectrum(frameEdges), referenceSpectrum, factor, shift);
}

void AlignOperation::shiftOfSpectrum(const cv::Mat& frameSpectrum, const cv::Mat& referenceSpectrum, int factor,
                                     cv::Point2d& shift)
{
    cv::Mat cross;
    cv::Mat correlation;
    shiftOfSpectrum(frameSpectrum, referenceSpectrum, factor, shift, cross, correlation);
}

void AlignOperation::shiftOfSpectrum(const cv::Mat& frameSpectrum, const cv::Mat& referenceSpectrum, int factor,
                                     cv::Point2d& shift, cv::Mat& cross, cv::Mat& correlation)
{
    CV_Assert(frameSpectrum.size == referenceSpectrum.size && !frameSpectrum.empty());
    const int rows = frameSpectrum.rows;
    const int cols = frameSpectrum.cols;
    cv::mulSpectrums(frameSpectrum, referenceSpectrum, cross, 0, true);
    cv::idft(cross, correlation, cv::DFT_REAL_OUTPUT);
    cv::Point peak;
    cv::minMaxLoc(correlation, nullptr, nullptr, nullptr, &peak);
    double dx = peak.x < cols / 2 ? peak.x : peak.x - cols;
    double dy = peak.y < rows / 2 ? peak.y : peak.y - rows;
    if (factor <= 1) {
        shift = cv::Point2d(dx, dy);
        return;
    }

    const double u = factor;
    dx = std::floor(dx * u + 0.5) / u;
    dy = std::floor(dy * u + 0.5) / u;
    const int region = int(std::ceil(1.5 * u));
    const int centre = region / 2;
    const float rowOffset = float(centre - u * dy);
    const float columnOffset = float(centre - u * dx);
    cv::Mat qRe(region, region, CV_32F);
    cv::Mat qIm(region, region, CV_32F);
    upsampledCorrelation(cross, region, factor, qRe, qIm, rowOffset, columnOffset);
    // U = conj(Q) / (u^2 N^2): only its real part is searched.
    const float divisor = float(u * u * double(rows) * double(cols));
    const cv::Mat upsampledRe = qRe / divisor;
    cv::Point best;
    cv::minMaxLoc(cv::abs(upsampledRe), nullptr, nullptr, nullptr, &best);
    shift = cv::Point2d(dx + (best.x - centre) / u, dy + (best.y - centre) / u);
}

// ---------------------------------------------------------------------------------------------
// Alignment

Image AlignOperation::referenceImage() const
{
    if (!mAlignmentFilePath.isEmpty() && mReferenceImage.getMat().empty())
        return loadImage(mAlignmentFilePath);
    if (!mReferenceImage.getMat().empty())
        return mReferenceImage;
    return Image();
}

cv::Point2d AlignOperation::fileShift(int index) const
{
    if (index < 0 || index >= mShiftValues.size())
        return cv::Point2d(0, 0);
    return cv::Point2d(mShiftValues.at(index).x(), mShiftValues.at(index).y());
}

bool AlignOperation::fitsInMemory(int frameCount) const
{
    return isMemoryAvailable(frameCount * kMiBPerFrame * kMemoryFactor);
}

void AlignOperation::reportFrameProgress(int index, int count)
{
    if (singleRun())
        reportProgressStep(progressText, int(qint64(index) * 100 / std::max(count, 1)));
    else
        emit concurrentProgress(batchProgressText, 1);
}

namespace {

// A set of the frame-sized matrices of one frame's estimate.
struct FrameWorkspace
{
    cv::Mat values;
    cv::Mat blurred;
    cv::Mat spectrum;
    cv::Mat cross;
    cv::Mat correlation;
};

} // namespace

// Sets handed to the frames aligned at the same time and taken back after: as many as frames
// were aligned at once, made as they are needed and released with the run. New pages for every
// frame (the allocator hands large blocks back between frames) cost more than the edge blur.
class AlignOperation::Workspaces
{
public:
    std::unique_ptr<FrameWorkspace> take()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mFree.empty())
            return std::make_unique<FrameWorkspace>();
        std::unique_ptr<FrameWorkspace> workspace = std::move(mFree.back());
        mFree.pop_back();
        return workspace;
    }
    void give(std::unique_ptr<FrameWorkspace> workspace)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFree.push_back(std::move(workspace));
    }

private:
    std::mutex mMutex;
    std::vector<std::unique_ptr<FrameWorkspace>> mFree;
};

Image AlignOperation::alignedFrame(const Image& frame, cv::Point2d& shift, const cv::Mat& referenceSpectrum,
                                   Workspaces& workspaces) const
{
    if (!mUseShiftValueFile) {
        std::unique_ptr<FrameWorkspace> w = workspaces.take();
        edgeMapInto(frame, w->values, w->blurred);
        // The edge map's absolute values go straight into its spectrum.
        spectrumInto(w->values, true, w->spectrum);
        shiftOfSpectrum(w->spectrum, referenceSpectrum, upsampleFactor, shift, w->cross, w->correlation);
        workspaces.give(std::move(w));
    }
    const QPoint applied(appliedShift(shift.x), appliedShift(shift.y));
    const cv::Mat pixels = frame.getMat();
    // Output pixel (x, y) is input pixel (x + dx, y + dy); pixels from outside the frame are 0.
    const cv::Mat transform = (cv::Mat_<double>(2, 3) << 1.0, 0.0, double(-applied.x()), 0.0, 1.0, double(-applied.y()));
    cv::Mat warped;
    cv::warpAffine(pixels, warped, transform, pixels.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    Image aligned(frame);
    aligned.setMat(warped);
    return aligned;
}

void AlignOperation::alignBatch(const std::vector<Image>& frames, std::vector<cv::Point2d>& shifts,
                                std::vector<Image>& aligned, const cv::Mat& referenceSpectrum,
                                Workspaces& workspaces) const
{
    const int n = int(frames.size());
    aligned.assign(frames.size(), Image());
    // Each frame's work is its own (OpenCV runs its functions single-threaded inside the loop),
    // so the results are those of one frame after the other.
    visibleParallelFor(cv::Range(0, n), [&](const cv::Range& range) {
        for (int j = range.start; j < range.end; ++j) {
            if (isCanceled())
                return;
            aligned[size_t(j)] = alignedFrame(frames[size_t(j)], shifts[size_t(j)], referenceSpectrum, workspaces);
        }
    }, n);
}

void AlignOperation::alignImages(QList<Image>& frames)
{
    if (frames.isEmpty())
        return;
    const QString reportAs = mData.filePath.isEmpty() ? currentFilePath() : mData.filePath;
    if (refusesMismatchedFrames(frames, reportAs))
        return;
    if (tookTemporaryStack(frames, fitsInMemory(frames.size()), reportAs))
        return;
    const bool fromFile = mUseShiftValueFile;
    Image reference;
    if (!fromFile) {
        reference = referenceImage();
        if (reference.getMat().empty())
            reference = Image(frames.first());
        if (!sameSize(reference, frames.first()) || !reference.isValid() || !usableFrame(reference)) {
            qWarning() << Q_FUNC_INFO << "the reference is not a square frame of the stack's size: nothing aligned";
            emit sendErrorFile(reportAs, referenceTag);
            return;
        }
    } else if (!frames.first().isValid()) {
        qWarning() << Q_FUNC_INFO << "frames that are not square are not aligned";
        emit sendErrorFile(reportAs, referenceTag);
        return;
    }
    const int count = frames.size();
    reportStarted(progressText);
    // The reference's spectrum is the same for every frame: computed once.
    cv::Mat referenceSpectrum;
    if (!fromFile)
        referenceSpectrum = edgeSpectrum(cv::abs(edgeMap(reference)));
    QVector<QPoint> saved;
    Workspaces workspaces;
    std::vector<Image> batch;
    std::vector<cv::Point2d> shifts;
    std::vector<Image> aligned;
    for (int start = 0; start < count; start += batchSize()) {
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        const int end = std::min(count, start + batchSize());
        batch.clear();
        shifts.clear();
        for (int i = start; i < end; ++i) {
            batch.push_back(frames.at(i));
            shifts.push_back(fromFile ? fileShift(i) : cv::Point2d(0, 0));
        }
        alignBatch(batch, shifts, aligned, referenceSpectrum, workspaces);
        if (isCanceled()) {
            reportCanceled();
            return;
        }
        for (int i = start; i < end; ++i) {
            const cv::Point2d& shift = shifts[size_t(i - start)];
            if (mSaveShiftValues)
                saved.append(QPoint(appliedShift(shift.x), appliedShift(shift.y)));
            frames[i] = aligned[size_t(i - start)];
            reportFrameProgress(i, count);
        }
    }
    if (mSaveShiftValues)
        saveShiftValues(saved, currentFilePath(), reportAs);
    mBusy.store(false);
}

void AlignOperation::run(operationData& data)
{
    runOnFramesOrFile(data, [this](QList<Image>& frames) { alignImages(frames); });
}

void AlignOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    const QString input = file;
    const bool fromFile = mUseShiftValueFile;
    ImageStackReader reader(input);
    const int count = reader.count();
    const Image first = reader.frame(0);
    if (refusesUnreadableStack(count > 0 && usableFrame(first), input))
        return;
    Image reference;
    if (!fromFile) {
        reference = referenceImage();
        if (reference.getMat().empty())
            reference = first;
        if (!sameSize(reference, first) || !first.isValid() || !usableFrame(reference)) {
            qWarning().noquote() << Q_FUNC_INFO << input << "does not match the reference: not aligned";
            emit sendErrorFile(input, referenceTag);
            return;
        }
    } else if (!first.isValid()) {
        qWarning().noquote() << Q_FUNC_INFO << input << "has frames that are not square: not aligned";
        emit sendErrorFile(input, referenceTag);
        return;
    }
    emit nbImages(count);
    if (singleRun())
        reportStarted(progressText);
    // The reference's spectrum is the same for every frame: computed once.
    cv::Mat referenceSpectrum;
    if (!fromFile)
        referenceSpectrum = edgeSpectrum(cv::abs(edgeMap(reference)));

    ImageStackWriter output;
    if (!output.create(*this, input, mSuffix))
        return;
    QVector<QPoint> saved;
    Workspaces workspaces;
    // Frames are read and written in order on this thread (the files' libraries are not
    // shared between threads) and aligned a batch at a time on every core, on a helper thread:
    // while one batch aligns, this thread writes the batch before it and reads the next.
    const auto readBatch = [&](int start, std::vector<Image>& batch, std::vector<cv::Point2d>& shifts) {
        batch.clear();
        shifts.clear();
        for (int i = start; i < std::min(count, start + batchSize()); ++i) {
            const Image frame = i == 0 ? first : reader.frame(i);
            if (!imageStackFiles::sameGeometry(frame, first)) {
                qWarning().noquote() << Q_FUNC_INFO << "frame" << i << "of" << input << "differs from frame 0";
                return false;
            }
            batch.push_back(frame);
            shifts.push_back(fromFile ? fileShift(i) : cv::Point2d(0, 0));
        }
        return true;
    };
    // Writes the aligned frames of the batch from start on; false when the output refused one.
    const auto writeBatch = [&](int start, const std::vector<Image>& aligned, const std::vector<cv::Point2d>& shifts) {
        for (size_t j = 0; j < aligned.size(); ++j) {
            if (mSaveShiftValues)
                saved.append(QPoint(appliedShift(shifts[j].x), appliedShift(shifts[j].y)));
            if (!output.append(aligned[j]))
                return false;
            reportFrameProgress(start + int(j), count);
        }
        return true;
    };
    std::vector<Image> batch, nextBatch, aligned, written;
    std::vector<cv::Point2d> shifts, nextShifts, writtenShifts;
    if (!readBatch(0, batch, shifts)) {
        output.discard();
        emit sendErrorFile(input, imageStackFiles::frameSizeTag);
        return;
    }
    int writtenStart = -1; // the batch aligned last, not written yet
    for (int start = 0; start < count; start += batchSize()) {
        if (output.discardIfCanceled())
            return;
        std::future<void> aligning =
            std::async(std::launch::async, [&] { alignBatch(batch, shifts, aligned, referenceSpectrum, workspaces); });
        const bool wrote = writtenStart < 0 || writeBatch(writtenStart, written, writtenShifts);
        const bool read = !wrote || start + batchSize() >= count || readBatch(start + batchSize(), nextBatch, nextShifts);
        aligning.get();
        if (!wrote || isCanceled()) {
            output.discard();
            if (wrote)
                reportCanceled();
            else
                emit sendErrorFile(input, imageStackFiles::unsavedTag);
            return;
        }
        if (!read) {
            output.discard();
            emit sendErrorFile(input, imageStackFiles::frameSizeTag);
            return;
        }
        written.swap(aligned);
        writtenShifts.swap(shifts);
        writtenStart = start;
        batch.swap(nextBatch);
        shifts.swap(nextShifts);
    }
    if (writtenStart >= 0 && !writeBatch(writtenStart, written, writtenShifts)) {
        output.discard();
        emit sendErrorFile(input, imageStackFiles::unsavedTag);
        return;
    }
    reader.close();
    output.close();
    if (mSaveShiftValues)
        saveShiftValues(saved, output.path(), input);
    removeIntermediateFile(input);
    file = output.path();
    if (singleRun())
        mBusy.store(false);
}
