#include "plugins/Tessor/operations/FindCellsOperation.h"

#include "common/FreeNames.h"
#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageStackFiles.h"

#include "ui_FindCellsOperationWidget.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr int kMaxComponentContours = 75;
// A component holds a cell when its map rises this many times its own noise above its
// median; the cell is what lies above half of that rise (and above kEdgeNoise noise levels).
constexpr double kPeakNoise = 6.0;
constexpr double kEdgeNoise = 3.0;
// The standard deviation of Gaussian noise from the median absolute deviation.
constexpr double kMadToSigma = 1.4826;
constexpr int kOverlapPixels = 10;
constexpr int kMinCoreArea = 30;
constexpr int kProgressRows = 1000;
// Rows projected at once: a divisor of kProgressRows, so that the progress rows start blocks.
constexpr int kProjectionBlock = 250;
const QString kDataFileExtension = QStringLiteral(".orvex");
const QString kCsvExtension = QStringLiteral(".csv");

// Follows the "next" links of a contour hierarchy from contour 0.
template <typename Visit>
void forEachTopLevel(const std::vector<cv::Vec4i>& hierarchy, Visit visit)
{
    const int count = int(hierarchy.size());
    for (int i = 0; i >= 0 && i < count; i = hierarchy[size_t(i)][0])
        visit(i);
}

cv::Mat drawnRegion(const std::vector<std::vector<cv::Point>>& contours, const std::vector<cv::Vec4i>& hierarchy,
                    int index, const cv::Size& size)
{
    cv::Mat canvas = cv::Mat::zeros(size, CV_8U);
    cv::drawContours(canvas, contours, index, cv::Scalar(255), cv::FILLED, cv::LINE_8, hierarchy, INT_MAX);
    return canvas;
}

Contour contourOf(const std::vector<cv::Point>& points)
{
    QVector<QPoint> converted;
    converted.reserve(int(points.size()));
    for (const cv::Point& point : points)
        converted.append(QPoint(point.x, point.y));
    Contour contour;
    contour.setPoints(converted);
    return contour;
}

// The median of a float image's values.
double medianOf(const cv::Mat& image)
{
    std::vector<float> values;
    values.reserve(image.total());
    for (int r = 0; r < image.rows; ++r) {
        const float* row = image.ptr<float>(r);
        values.insert(values.end(), row, row + image.cols);
    }
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

int oddAtLeast(double size, int least)
{
    const int n = std::max(least, int(std::lround(size)));
    return n % 2 == 1 ? n : n + 1;
}

// Creates intended, or its first free "_<n>" form before the extension ("rec_1.csv"), as an
// empty file; empty when nothing can be created there.
QString reserveCsv(const QString& intended, bool* renamed)
{
    const freeNames::Name name{intended.left(intended.size() - kCsvExtension.size()), kCsvExtension};
    QString error;
    const QString path = freeNames::reserve(name, freeNames::Scheme::Underscore, &error, renamed);
    if (path.isEmpty())
        qWarning().noquote() << "No cell file can be created at" << intended << ":" << error;
    return path;
}
} // namespace

FindCellsOperation::FindCellsOperation(QObject* parent) : ImageOperation(parent)
{
    mForm = new Ui::FindCellsOperationWidget;
    mOptionsWidget = new QWidget;
    mForm->setupUi(mOptionsWidget);
    // One file at a time: a stack fills a large part of the memory.
    mRunsConcurrently = false;
    mCellEstimate = 50;
    mMinDiameter = 5.0;
    mMaxDiameter = 35.0;
    mMemoryPerFrame = 3.1;
    mSuffix = cellsSuffix;
    connectOptionsWidget();
    registerRoiMetaTypes();
}

FindCellsOperation::~FindCellsOperation()
{
    delete mOptionsWidget.data();
    delete mForm;
}

void FindCellsOperation::connectOptionsWidget()
{
    connect(mForm->sb_nbCells, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &FindCellsOperation::setCellEstimate);
    connect(mForm->dsb_maxDiameter, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &FindCellsOperation::setMaxDiameter);
    connect(mForm->dsb_minDiameter, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &FindCellsOperation::setMinDiameter);
}

QWidget* FindCellsOperation::optionsWidget()
{
    return mOptionsWidget.data();
}

QWidget* FindCellsOperation::batchOptionsWidget()
{
    return optionsWidget();
}

void FindCellsOperation::setCellEstimate(int estimate)
{
    mCellEstimate = estimate;
}

void FindCellsOperation::setMaxDiameter(double diameter)
{
    mMaxDiameter = diameter;
}

void FindCellsOperation::setMinDiameter(double diameter)
{
    mMinDiameter = diameter;
}

// ---- the two entries --------------------------------------------------------------------

void FindCellsOperation::run(operationData& data)
{
    if (data.frames.isEmpty() && data.filePath.isEmpty())
        return;
    // A run is the data set in view, never one file of a batch.
    setSingleDataSet(true);
    // The caller gets the own record back, which holds the contours and nothing else: the
    // analyzer shows them as regions, and with none it has nothing else to load.
    mData = operationData();
    if (!data.frames.isEmpty()) {
        findCellsInImages(data.frames);
    } else {
        QString file = data.filePath;
        process(file);
    }
    data = mData;
}

void FindCellsOperation::findCellsInImages(QList<Image>& frames)
{
    if (frames.isEmpty())
        return;
    if (!isMemoryAvailable(frames.size() * mMemoryPerFrame)) {
        emit memoryUnavailable(false);
        return;
    }
    reportStarted(findingText);
    const QString problem = stackProblem(frames, mCellEstimate);
    if (!problem.isEmpty()) {
        refuse(QString(), problem);
        return;
    }
    QVector<Contour> contours;
    if (!findCellsInFrames(frames, pcaImagesText, contours)) {
        reportCanceled();
        return;
    }
    if (!contours.isEmpty())
        mData.contours = contours;
}

void FindCellsOperation::process(QString& file)
{
    if (file.isEmpty())
        return;
    reportStarted(findingText);
    QList<Image> frames;
    {
        ImageStackReader reader(file);
        const int count = reader.count();
        if (count > 0 && !isMemoryAvailable(count * mMemoryPerFrame)) {
            emit sendErrorFile(file, bigTag);
            return;
        }
        frames.reserve(count);
        for (int i = 0; i < count; ++i) {
            if (isCanceled()) {
                reportCanceled();
                return;
            }
            frames.append(reader.frame(i));
        }
    }
    const QString problem = stackProblem(frames, mCellEstimate);
    if (!problem.isEmpty()) {
        refuse(file, problem);
        return;
    }
    QVector<Contour> contours;
    if (!findCellsInFrames(frames, pcaFileText, contours)) {
        reportCanceled();
        return;
    }
    if (singleRun()) {
        mData.contours = contours;
        return;
    }
    if (contours.isEmpty()) {
        emit sendErrorFile(file, cellTag);
        return;
    }
    writeCsv(file, contours);
}

void FindCellsOperation::refuse(const QString& file, const QString& problem)
{
    qWarning().noquote() << "No cells searched in" << (file.isEmpty() ? QStringLiteral("the frames") : file) << ":"
                         << problem;
    if (!file.isEmpty() && !singleRun()) {
        emit sendErrorFile(file, cellTag);
        return;
    }
    emit reportProgress(problem, 100);
    // The progress dialog closes at 100: the reason also goes out as the run's failure, which
    // the analyzer tells the user once the run has ended.
    emit sendErrorFile(file.isEmpty() ? sourcePath() : file, problem);
}

int FindCellsOperation::principalComponentCount(int frames, int cellEstimate)
{
    if (double(frames) > 1.5 * cellEstimate)
        return int(1.5 * cellEstimate);
    return frames - 5;
}

int FindCellsOperation::independentComponentCount(int principal)
{
    return int(principal * 0.87);
}

QString FindCellsOperation::stackProblem(const QList<Image>& frames, int cellEstimate)
{
    if (frames.isEmpty())
        return QStringLiteral("Cell finding found no frames to search.");
    const cv::Mat first = frames.first().getMat();
    if (first.empty() || first.channels() != 1)
        return QStringLiteral("Cell finding needs grey frames.");
    if (first.rows != first.cols)
        return QStringLiteral("Cell finding needs square frames.");
    if (first.rows <= 2 * margin)
        return QStringLiteral("Cell finding needs frames of more than %1 pixels on a side.").arg(2 * margin);
    if (imageStackFiles::firstMismatchedFrame(frames) >= 0)
        return QStringLiteral("Cell finding needs frames all of one size and depth.");
    if (independentComponentCount(principalComponentCount(frames.size(), cellEstimate)) < 1) {
        // An estimate of one cell keeps a single principal component whatever the length.
        if (independentComponentCount(int(1.5 * cellEstimate)) < 1)
            return QStringLiteral("Cell finding needs an approximate number of at least 2 cells.");
        int needed = frames.size() + 1;
        while (independentComponentCount(principalComponentCount(needed, cellEstimate)) < 1)
            ++needed;
        return QStringLiteral("Cell finding needs at least %1 frames.").arg(needed);
    }
    return QString();
}

bool FindCellsOperation::findCellsInFrames(QList<Image>& frames, const QString& pcaText, QVector<Contour>& contours)
{
    contours.clear();
    const cv::Mat first = frames.first().getMat();
    const int width = first.cols;
    const int height = first.rows;
    const cv::Rect rect(margin, margin, width - 2 * margin, height - 2 * margin);
    cv::Mat data = imagesToMatrix(frames, 1, rect);
    frames.clear();
    if (isCanceled())
        return false;
    doubleCenter(data);
    if (isCanceled())
        return false;

    emit reportProgress(pcaText, -1);
    const int k = principalComponentCount(data.cols, mCellEstimate);
    cv::Mat eigenvectors;
    cv::Mat scores;
    {
        const temporalPca::Components components = principalComponents(data, k);
        if (isCanceled())
            return false;
        eigenvectors = normalizeEigenvectors(components.eigenvectors);
        scores = projectToPcaSpace(data, components);
    }
    if (isCanceled())
        return false;
    data.release();

    // The PCA gives fewer components than asked only for a tiny rectangle.
    const int p = independentComponentCount(eigenvectors.rows);
    if (p < 1)
        return true;
    const cv::Mat unmixing = computeIca(eigenvectors, eigenvectors.rows, p);
    if (unmixing.empty() || isCanceled())
        return false;

    cv::Mat courses;
    cv::gemm(unmixing, eigenvectors, 1.0, cv::noArray(), 0.0, courses, cv::GEMM_1_T);
    cv::Mat maps;
    cv::gemm(unmixing, scores, 1.0, cv::noArray(), 0.0, maps, cv::GEMM_1_T | cv::GEMM_2_T);
    scores.release();
    if (isCanceled())
        return false;

    maps = orderByScores(maps, componentScores(courses.t()));
    cv::Mat frameMask = cv::Mat::zeros(height, width, CV_8U);
    contours = segmentCells(maps, mMinDiameter, mMaxDiameter, frameMask, rect);
    if (isCanceled()) {
        contours.clear();
        return false;
    }
    return true;
}

// ---- PCA reduction ----------------------------------------------------------------------

void FindCellsOperation::doubleCenter(cv::Mat& matrix)
{
    CV_Assert(matrix.type() == CV_32F);
    const int rows = matrix.rows;
    const int cols = matrix.cols;
    if (rows == 0 || cols == 0)
        return;
    // Sums in double: a stack has up to hundreds of thousands of rows.
    // The means stay in double while they are subtracted: a float mean of values near 30000
    // is itself off by a thousandth.
    for (int r = 0; r < rows; ++r) {
        float* row = matrix.ptr<float>(r);
        double sum = 0.0;
        for (int c = 0; c < cols; ++c)
            sum += row[c];
        const double mean = sum / cols;
        for (int c = 0; c < cols; ++c)
            row[c] = float(row[c] - mean);
    }
    std::vector<double> sums(size_t(cols), 0.0);
    for (int r = 0; r < rows; ++r) {
        const float* row = matrix.ptr<float>(r);
        for (int c = 0; c < cols; ++c)
            sums[size_t(c)] += row[c];
    }
    for (int c = 0; c < cols; ++c)
        sums[size_t(c)] /= rows;
    for (int r = 0; r < rows; ++r) {
        float* row = matrix.ptr<float>(r);
        for (int c = 0; c < cols; ++c)
            row[c] = float(row[c] - sums[size_t(c)]);
    }
}

cv::Mat FindCellsOperation::normalizeColumns(const cv::Mat& matrix)
{
    cv::Mat result(matrix.size(), matrix.type());
    for (int c = 0; c < matrix.cols; ++c) {
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(matrix.col(c), mean, deviation);
        const double s = deviation[0];
        if (s > 0.0 && std::isfinite(s))
            matrix.col(c).convertTo(result.col(c), matrix.type(), 1.0 / s);
        else
            result.col(c).setTo(cv::Scalar(0));
    }
    return result;
}

cv::Mat FindCellsOperation::normalizeEigenvectors(const cv::Mat& eigenvectors)
{
    return cv::Mat(normalizeColumns(eigenvectors.t()).t());
}

temporalPca::Components FindCellsOperation::principalComponents(const cv::Mat& matrix, int k)
{
    return temporalPca::leading(matrix, k, [this] { return isCanceled(); });
}

cv::Mat FindCellsOperation::projectToPcaSpace(const cv::Mat& matrix, const temporalPca::Components& components)
{
    const int rows = matrix.rows;
    cv::Mat scores(rows, components.eigenvectors.rows, matrix.type());
    const temporalPca::Projection projection(components);
    for (int start = 0; start < rows; start += kProjectionBlock) {
        if (isCanceled())
            return cv::Mat();
        if (start % kProgressRows == 0)
            reportProgressStep(projectingText, int(qint64(100) * start / rows));
        const cv::Range block(start, std::min(rows, start + kProjectionBlock));
        projection.scores(matrix, block.start, block.end).copyTo(scores.rowRange(block));
    }
    return normalizeColumns(scores);
}

// ---- independent components ---------------------------------------------------------------

cv::Mat FindCellsOperation::computeIca(const cv::Mat& eigenvectors, int k, int p)
{
    cv::Mat start(k, p, CV_32F);
    // A generator of this run's own: the same stack gives the same cells every time.
    cv::RNG generator(mIcaSeed);
    generator.fill(start, cv::RNG::NORMAL, cv::Scalar(0.0), cv::Scalar(1.0));
    return fastIca(eigenvectors, start, icaTolerance, maxIcaIterations);
}

cv::Mat FindCellsOperation::fastIca(const cv::Mat& x, const cv::Mat& start, float tolerance, int iterationLimit)
{
    cv::Mat w = start.clone();
    cv::Mat previous = cv::Mat::zeros(w.size(), CV_32F);
    double limit = 0.0;
    const double samples = x.cols;
    mLastIcaIterations = 0;
    mLastIcaLimit = 0.0;
    for (int i = 0; i < iterationLimit; ++i) {
        if (std::abs(1.0 - limit) <= double(tolerance))
            break;
        if (isCanceled())
            return cv::Mat();
        cv::Mat g;
        cv::gemm(x, w, 1.0, cv::noArray(), 0.0, g, cv::GEMM_1_T);
        cv::pow(g, 2.0, g);
        cv::gemm(x, g, 1.0 / samples, cv::noArray(), 0.0, w);
        cv::Mat gram;
        cv::gemm(w, w, 1.0, cv::noArray(), 0.0, gram, cv::GEMM_1_T);
        cv::Mat inverse;
        cv::invert(gram, inverse, cv::DECOMP_LU);
        cv::Mat decorrelation = matrixSqrt(inverse);
        decorrelation.setTo(cv::Scalar(0), decorrelation != decorrelation);
        w = w * decorrelation;
        cv::Mat cosines;
        cv::gemm(w, previous, 1.0, cv::noArray(), 0.0, cosines, cv::GEMM_1_T);
        cv::minMaxLoc(cv::abs(cosines.diag()), &limit);
        previous = w.clone();
        mLastIcaIterations = i + 1;
        mLastIcaLimit = limit;
        reportProgressStep(icaText, (i + 1) * 100 / iterationLimit);
    }
    return w;
}

cv::Mat FindCellsOperation::matrixSqrt(const cv::Mat& symmetric)
{
    // A matrix with values that are not numbers has no decomposition; it decorrelates nothing.
    if (!cv::checkRange(symmetric))
        return cv::Mat::zeros(symmetric.size(), symmetric.type());
    cv::Mat values;
    cv::Mat vectors;
    cv::eigen(symmetric, values, vectors);
    const cv::Mat columns = vectors.t();
    cv::sqrt(values, values);
    return columns * cv::Mat::diag(values) * columns.t();
}

cv::Mat FindCellsOperation::componentScores(const cv::Mat& courses)
{
    cv::Mat scores(1, courses.cols, CV_32F);
    for (int c = 0; c < courses.cols; ++c) {
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(courses.col(c), mean, deviation);
        const double s = deviation[0];
        double skew = 0.0;
        if (s > 0.0 && std::isfinite(s) && courses.rows > 0) {
            cv::Mat column;
            courses.col(c).convertTo(column, CV_64F);
            for (int r = 0; r < column.rows; ++r) {
                const double z = (column.at<double>(r) - mean[0]) / s;
                skew += z * z * z;
            }
            skew /= column.rows;
        }
        scores.at<float>(c) = float(skew);
    }
    return scores;
}

cv::Mat FindCellsOperation::reorderRows(const cv::Mat& matrix, const cv::Mat& index)
{
    cv::Mat result(matrix.size(), matrix.type());
    const cv::Mat order = index.reshape(1, 1);
    for (int i = 0; i < matrix.rows && i < order.cols; ++i)
        matrix.row(order.at<int>(i)).copyTo(result.row(i));
    return result;
}

cv::Mat FindCellsOperation::orderByScores(const cv::Mat& maps, const cv::Mat& scores)
{
    cv::Mat index;
    cv::sortIdx(scores, index, cv::SORT_EVERY_ROW | cv::SORT_DESCENDING);
    return reorderRows(maps, index);
}

// ---- segmentation ---------------------------------------------------------------------------

int FindCellsOperation::areaBound(double diameter)
{
    // The area of a disc of that diameter, in pixels.
    return int(std::ceil(3.14159265 * diameter * diameter / 4.0));
}

QVector<Contour> FindCellsOperation::segmentCells(const cv::Mat& maps, double minDiameter, double maxDiameter,
                                                  cv::Mat& frameMask, const cv::Rect& rect)
{
    emit reportProgress(segmentingText, -1);
    const cv::Mat cellMask = objectsFromComponents(maps, minDiameter, maxDiameter);
    return cellsFromMask(cellMask, minDiameter, maxDiameter, frameMask, rect);
}

cv::Mat FindCellsOperation::objectsFromComponents(const cv::Mat& maps)
{
    return objectsFromComponents(maps, mMinDiameter, mMaxDiameter);
}

cv::Mat FindCellsOperation::objectsFromComponents(const cv::Mat& maps, double minDiameter, double maxDiameter)
{
    emit reportProgress(objectsText, -1);
    const int side = int(std::sqrt(double(maps.cols)));
    cv::Mat cellMask = cv::Mat::zeros(side, side, CV_8U);
    if (side == 0 || side * side != maps.cols)
        return cellMask;
    for (int r = 0; r < maps.rows; ++r)
        addComponentRegions(componentRegion(maps.row(r), side, minDiameter, maxDiameter), cellMask);
    return cellMask;
}

cv::Mat FindCellsOperation::smoothMap(const cv::Mat& image, double minDiameter)
{
    // Smoothing over a quarter of the smallest cell's diameter averages the pixel noise away
    // without blurring the smallest cells into their neighbours.
    const double sigma = std::max(1.0, minDiameter / 4.0);
    const int size = oddAtLeast(6.0 * sigma, 3);
    cv::Mat smooth;
    cv::GaussianBlur(image, smooth, cv::Size(size, size), sigma, sigma, cv::BORDER_REPLICATE);
    return smooth;
}

cv::Mat FindCellsOperation::componentRegion(const cv::Mat& row, int side, double minDiameter, double maxDiameter)
{
    cv::Mat region = cv::Mat::zeros(side, side, CV_8U);
    const cv::Mat image = componentImage(row, side);
    if (cv::countNonZero(image) == 0)
        return region;
    const cv::Mat smooth = smoothMap(image, minDiameter);
    // The map's own noise: its median and the spread about it, which the few pixels of a
    // cell hardly move. A map of noise alone has no pixel far above it.
    const double median = medianOf(smooth);
    cv::Mat deviation = cv::abs(smooth - median);
    const double noise = kMadToSigma * medianOf(deviation);
    double peak = 0.0;
    cv::Point at;
    cv::minMaxLoc(smooth, nullptr, &peak, nullptr, &at);
    if (!std::isfinite(peak) || !std::isfinite(noise) || !(peak > median) || peak - median < kPeakNoise * noise)
        return region;
    // One region per component: the pixels above half the peak's rise that hang together
    // with the peak. Another bright spot of the same map is another cell's leak or noise.
    const double level = median + std::max(kEdgeNoise * noise, 0.5 * (peak - median));
    cv::Mat above = smooth > level;
    cv::Mat labels;
    cv::connectedComponents(above, labels, 8, CV_32S);
    region = labels == labels.at<int>(at);
    // Gaps and notches smaller than a third of the smallest cell are closed.
    const int kernelSide = oddAtLeast(minDiameter / 3.0, 3);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(kernelSide, kernelSide));
    region = closeRegions(region, kernel);
    // A region larger than the largest cell is no cell: a background or motion component.
    if (cv::countNonZero(region) > areaBound(maxDiameter))
        region.setTo(0);
    return region;
}

cv::Mat FindCellsOperation::closeRegions(const cv::Mat& binary, const cv::Mat& kernel)
{
    // Outside the map is background. Closed with OpenCV's default border, the erosion would
    // take the outside as foreground, and every core within reach of the edge would grow
    // into a bulge fused with the edge (a cell that is not there, and a shifted centre).
    // Closed on a zero-padded copy wide enough for both steps, the edge changes nothing.
    const int pad = 2 * 2 * (std::max(kernel.cols, kernel.rows) / 2 + 1);
    cv::Mat padded;
    cv::copyMakeBorder(binary, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::morphologyEx(padded, padded, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 2, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    return padded(cv::Rect(pad, pad, binary.cols, binary.rows)).clone();
}

void FindCellsOperation::addComponentRegions(const cv::Mat& closed, cv::Mat& cellMask)
{
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(closed, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
    if (contours.empty() || contours.size() > size_t(kMaxComponentContours))
        return;
    forEachTopLevel(hierarchy, [&](int i) {
        const cv::Mat region = drawnRegion(contours, hierarchy, i, cellMask.size());
        if (!overlaps(region, cellMask, kOverlapPixels))
            cv::add(cellMask, region, cellMask);
    });
}

QVector<Contour> FindCellsOperation::cellsFromMask(const cv::Mat& cellMask, double minDiameter, double maxDiameter,
                                                   cv::Mat& frameMask, const cv::Rect& rect)
{
    const cv::Rect place(rect.x, rect.y, cellMask.cols, cellMask.rows);
    if ((place & cv::Rect(0, 0, frameMask.cols, frameMask.rows)) != place)
        return QVector<Contour>();
    cellMask.copyTo(frameMask(place));
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(frameMask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    if (contours.empty())
        return QVector<Contour>();
    return filterCells(contours, hierarchy, areaBound(minDiameter), areaBound(maxDiameter), frameMask.size());
}

cv::Mat FindCellsOperation::componentImage(const cv::Mat& row, int side)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(row, mean, deviation);
    const double s = std::abs(deviation[0]);
    // A map without spread is no component: it stays flat, and a flat image adds nothing.
    if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(mean[0]))
        return cv::Mat::zeros(side, side, CV_32F);
    // Standardised, and turned so that its longer tail is positive: the sign of an
    // independent component is arbitrary, a cell is a few pixels far out on one side.
    double low = 0.0;
    double high = 0.0;
    cv::minMaxLoc(row, &low, &high);
    const double sign = (high - mean[0]) >= (mean[0] - low) ? 1.0 : -1.0;
    cv::Mat image;
    row.convertTo(image, CV_32F, sign / s, -sign * mean[0] / s);
    return image.reshape(1, side).clone();
}

cv::Mat FindCellsOperation::distanceCore(const cv::Mat& binary)
{
    cv::Mat distance;
    cv::distanceTransform(binary, distance, cv::DIST_L2, 5, CV_32F);
    cv::normalize(distance, distance, 0.0, 1.0, cv::NORM_MINMAX);
    cv::Mat core;
    distance.convertTo(core, CV_8U, 1.0, 0.0);
    return core;
}

bool FindCellsOperation::overlaps(const cv::Mat& a, const cv::Mat& b, int count)
{
    cv::Mat common;
    cv::bitwise_and(a, b, common);
    return cv::countNonZero(common) >= count;
}

QVector<Contour> FindCellsOperation::filterCells(const std::vector<std::vector<cv::Point>>& contours,
                                                 const std::vector<cv::Vec4i>& hierarchy, int minArea, int maxArea,
                                                 const cv::Size& canvasSize)
{
    QVector<Contour> cells;
    if (isCanceled())
        return cells;
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    forEachTopLevel(hierarchy, [&](int i) {
        const double area = cv::contourArea(contours[size_t(i)]);
        if (area < minArea || area > maxArea)
            return;
        cv::Mat canvas = distanceCore(drawnRegion(contours, hierarchy, i, canvasSize));
        cv::threshold(canvas, canvas, 0.1, 255, cv::THRESH_BINARY);
        cv::dilate(canvas, canvas, element, cv::Point(-1, -1), 2, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
        canvas.convertTo(canvas, CV_8U, 1.0, 0.0);
        std::vector<std::vector<cv::Point>> cores;
        std::vector<cv::Vec4i> coreHierarchy;
        cv::findContours(canvas, cores, coreHierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE);
        forEachTopLevel(coreHierarchy, [&](int j) {
            const double coreArea = cv::contourArea(cores[size_t(j)]);
            if (coreArea >= kMinCoreArea && coreArea <= maxArea)
                cells.append(contourOf(cores[size_t(j)]));
        });
    });
    return cells;
}

// ---- cell CSV -----------------------------------------------------------------------------

QString FindCellsOperation::csvFileName(const QString& dataFile)
{
    // Only the file name is searched: a folder named "x.orvex" keeps its name.
    const int nameStart = dataFile.lastIndexOf(QLatin1Char('/')) + 1;
    const int at = dataFile.indexOf(kDataFileExtension, nameStart);
    return (at >= 0 ? dataFile.left(at) : dataFile) + kCsvExtension;
}

QList<RoiItem> FindCellsOperation::toRoiItems(const QVector<Contour>& contours)
{
    QList<RoiItem> items;
    for (int i = 0; i < contours.size(); ++i) {
        RoiItem item;
        item.setIndex(i);
        item.setContour(contours.at(i));
        items.append(item);
    }
    return items;
}

FindCellsOperation::CsvResult FindCellsOperation::saveRoisToCsv(const QString& path, const QList<RoiItem>& rois)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning().noquote() << "The cell file" << path << "could not be opened:" << file.errorString();
        QFile::remove(path);
        return CsvResult::Failed;
    }
    QTextStream out(&file);
    out << QStringList{QStringLiteral("ROI Index"), QStringLiteral("ROI coordinates")}.join(QLatin1Char(','))
        << "\n";
    for (const RoiItem& roi : rois) {
        if (isCanceled()) {
            file.close();
            QFile::remove(path);
            return CsvResult::Canceled;
        }
        QStringList fields{QString::number(roi.index())};
        for (const QPoint& point : roi.contourPoints())
            fields.append(QStringLiteral("(%1;%2)").arg(point.x()).arg(point.y()));
        out << fields.join(QLatin1Char(',')) << "\n";
    }
    out.flush();
    const bool written = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "The cell file" << path << "could not be written:" << file.errorString();
        QFile::remove(path);
        return CsvResult::Failed;
    }
    return CsvResult::Written;
}

void FindCellsOperation::writeCsv(const QString& dataFile, const QVector<Contour>& contours)
{
    bool renamed = false;
    const QString path = reserveCsv(csvFileName(dataFile), &renamed);
    if (path.isEmpty()) {
        emit sendErrorFile(dataFile, imageStackFiles::unsavedTag);
        return;
    }
    switch (saveRoisToCsv(path, toRoiItems(contours))) {
    case CsvResult::Written:
        if (renamed)
            emit sendErrorFile(dataFile, imageStackFiles::renamedTag);
        break;
    case CsvResult::Canceled:
        reportCanceled();
        break;
    case CsvResult::Failed:
        emit sendErrorFile(dataFile, imageStackFiles::unsavedTag);
        break;
    }
}
