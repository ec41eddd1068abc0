// The cell finding: each numerical stage on its own (centring, PCA against numpy's SVD,
// projection progress, FastICA decorrelation and stopping, skewness order, source recovery,
// the segmentation rules on drawn fixtures), then the whole operation on a synthetic movie
// with known cells, alone and as a batch file with its CSV, and the stacks it refuses.
// The options form is saved as a picture when ORVEX_SCREENSHOT_DIR is set.
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Tessor/operations/FindCellsOperation.h"
#include "tests/support/AwkwardNames.h"
#include "tests/support/SpiedTexts.h"
#include "tests/tessor/CellMovie.h"
#include "tests/tessor/FindCellsReference.h"
#include "tests/tessor/TessorFixtures.h"
#include "tests/support/NoiseFrames.h"

using namespace tessor;

namespace {

// Fills a matrix from a row-major table: element i lands in row i / cols, column i % cols, so with
// 3 columns element 7 goes to row 2, column 1. The table must hold rows * cols values. They are
// narrowed to float, so comparisons against it need a tolerance.
cv::Mat tableMatrix(const double* values, int rows, int cols)
{
    cv::Mat m(rows, cols, CV_32F);
    for (int i = 0; i < rows * cols; ++i)
        m.at<float>(i / cols, i % cols) = float(values[i]);
    return m;
}

// cv::meanStdDev divides by the number of elements, not by one less, so 1, 2, 3 gives sqrt(2/3).
// The normalisation tests expect exactly this spread to be 1.
double populationStd(const cv::Mat& m)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(m, mean, deviation);
    return deviation[0];
}

// Largest difference between a and b after flipping b's sign where that matches better,
// component by component (rows when byRows, else columns).
double differenceUpToSign(const cv::Mat& a, const cv::Mat& b, bool byRows)
{
    double worst = 0.0;
    const int count = byRows ? a.rows : a.cols;
    for (int i = 0; i < count; ++i) {
        const cv::Mat x = byRows ? a.row(i) : a.col(i);
        const cv::Mat y = byRows ? b.row(i) : b.col(i);
        // The sign of an eigenvector or of a score column is arbitrary, so both signs are tried
        // for each component and the better one counts. The worst component decides the result;
        // one bad component cannot be averaged away by good ones.
        const double plus = cv::norm(x, y, cv::NORM_INF);
        const double minus = cv::norm(x, -y, cv::NORM_INF);
        worst = std::max(worst, std::min(plus, minus));
    }
    return worst;
}

// Pearson correlation, computed in double after both inputs are flattened to one row and freed of
// their mean. Scale and offset therefore do not matter, but the sign does. Both inputs need the
// same number of elements and some spread, as a constant one would make the denominator 0.
// Flattening needs continuous memory, which a single matrix row has.
double correlation(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat x;
    cv::Mat y;
    a.reshape(1, 1).convertTo(x, CV_64F);
    b.reshape(1, 1).convertTo(y, CV_64F);
    x -= cv::mean(x)[0];
    y -= cv::mean(y)[0];
    return x.dot(y) / std::sqrt(x.dot(x) * y.dot(y));
}

// The generator is seeded on each call, so the same size and seed give the same matrix and the
// tests that use it repeat exactly.
cv::Mat randomMatrix(int rows, int cols, quint64 seed)
{
    cv::Mat m(rows, cols, CV_32F);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0.0, 1000.0);
    return m;
}

// k sparse positive courses of n samples (skewed, as calcium transients are).
cv::Mat sparseSources(int k, int n, cv::RNG& rng)
{
    cv::Mat sources(k, n, CV_32F);
    for (int s = 0; s < k; ++s) {
        double level = 0.0;
        for (int t = 0; t < n; ++t) {
            // Each course decays by a fifth per sample, and about one sample in twenty adds a jump
            // of 1 to 2. A jump to 1.5 on an empty course is followed by 1.2, then 0.96. The fast
            // rise and one-sided tail give the positive skew that the component search relies on.
            level *= 0.8;
            if (rng.uniform(0.0, 1.0) < 0.05)
                level += rng.uniform(1.0, 2.0);
            sources.at<float>(s, t) = float(level);
        }
    }
    return sources;
}

// A whitened k x n matrix as the PCA stage gives it, from 400 pixels that mix k sparse
// sources.
cv::Mat whitenedSignals(int k, int n, quint64 seed)
{
    cv::RNG rng(seed);
    cv::Mat weights(400, k, CV_32F);
    rng.fill(weights, cv::RNG::UNIFORM, 0.0, 1.0);
    // Each of the 400 pixel rows is a random positive mix of the k courses, so the data has rank k
    // at most and the k components asked for below can carry all of it. The generator is passed by
    // reference and goes on from the weights, so one seed fixes both.
    cv::Mat data = weights * sparseSources(k, n, rng);
    FindCellsOperation::doubleCenter(data);
    const cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_ROW, k);
    // With pixels as samples the eigenvectors span the frames, one component per row, which gives
    // the k x n layout that fastIca and computeIca take.
    return FindCellsOperation::normalizeEigenvectors(pca.eigenvectors);
}

// The canvas is passed by value, but a cv::Mat copy shares its pixels, so the disc is drawn into
// the caller's matrix. That is why callers can ignore the returned value.
cv::Mat disc(cv::Mat canvas, cv::Point centre, int radius)
{
    cv::circle(canvas, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
    return canvas;
}

// Picks the percentages that came with one message, in the order they were sent. The first signal
// argument is the message and the second the percentage; messages of other stages are skipped.
QList<int> progressOf(const QSignalSpy& spy, const QString& text)
{
    QList<int> values;
    for (const QList<QVariant>& args : spy)
        if (args.at(0).toString() == text)
            values.append(args.at(1).toInt());
    return values;
}

// How many of the movie's cells the contours find: each cell matched by at most one
// contour whose centroid lies within tolerance; no cell matched twice.
struct Matching
{
    // A cell hit more than once counts in found as well as in twice, so a test that wants one
    // region per cell has to check both.
    int found = 0;
    int twice = 0;
    // The largest distance among the accepted hits only. Contours outside the tolerance do not
    // enter, so it never exceeds the tolerance and stays 0 when nothing matched.
    double worst = 0.0;
};

// Measures each contour's centroid against each known centre and counts the hits per cell. A
// contour near no centre leaves no trace here; callers that care about such regions compare the
// number of contours with found. The centres and contours must be in the same pixel coordinates.
Matching matchCells(const QVector<QPointF>& centres, const QVector<QVector<QPoint>>& contours, double tolerance)
{
    Matching result;
    QVector<int> hits(centres.size(), 0);
    for (const QVector<QPoint>& contour : contours) {
        const QPointF c = centroidOf(contour);
        for (int i = 0; i < centres.size(); ++i) {
            const double d = std::hypot(c.x() - centres.at(i).x(), c.y() - centres.at(i).y());
            if (d <= tolerance) {
                ++hits[i];
                result.worst = std::max(result.worst, d);
            }
        }
    }
    for (int h : hits) {
        if (h >= 1)
            ++result.found;
        if (h > 1)
            ++result.twice;
    }
    return result;
}

QVector<QVector<QPoint>> pointsOf(const QVector<Contour>& contours)
{
    QVector<QVector<QPoint>> points;
    for (const Contour& c : contours)
        points.append(c.getPoints());
    return points;
}

} // namespace

// Qt Test calls the private slots by itself: initTestCase once, then init and cleanup around each
// test, and around each data row where a test has a _data function. A _data slot must carry its
// test's name plus that suffix, or its rows are not found.
class TestFindCells : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // PCA reduction
    void doubleCenterRemovesMeans();
    void pcaMatchesNumpySvd_data();
    void pcaMatchesNumpySvd();
    void temporalPcaMatchesOpenCvComponentByComponent_data();
    void temporalPcaMatchesOpenCvComponentByComponent();
    void projectionProgress_data();
    void projectionProgress();
    void moreComponentsThanTheDataGives();
    void columnsWithoutSpread();

    // Independent components
    void matrixSqrtMatchesScipy();
    void decorrelationAfterEachIteration();
    void stoppingRule();
    void scoresAndOrder();
    void recoversSkewedSources();

    // Segmentation
    void areaBounds_data();
    void areaBounds();
    void overlapRule_data();
    void overlapRule();
    void contourCountRule_data();
    void contourCountRule();
    void neckedDiscsGiveTwoCells();
    void smallCoresDropped_data();
    void smallCoresDropped();
    void cellAtTheRectanglesCorner();
    void flatMapsAddNothing();
    void closingAtTheMapsEdge();

    // The operation
    void componentCounts_data();
    void componentCounts();
    void form();
    void recordWithNothingUnchanged();
    void syntheticMovieAlone();
    void randomLayoutsAtTheDefaults_data();
    void randomLayoutsAtTheDefaults();
    void syntheticMovieAsBatchFile();
    void minimumAboveMaximumFindsNothing();
    void csvNames_data();
    void csvNames();
    void csvNeverReplacesAFile_data();
    void csvNeverReplacesAFile();
    void csvWriteFailureReported();
    void refusedStacks_data();
    void refusedStacks();
    void notEnoughMemory();
    void cancelDuringIca();

private:
    // Returns the full path of the written file, or an empty string when it could not be created
    // or saved, which callers check before they go on.
    QString writeStack(const QString& name, const QList<Image>& frames);
    static CellMovie& movie();
    // A new folder for every test and data row, so a check that no CSV exists cannot be upset by
    // files of an earlier row.
    QScopedPointer<QTemporaryDir> mDir;
    // Lives as long as the test object and holds the other temporary folders, see initTestCase.
    QTemporaryDir mTmp;
};

// The movie is built on first use and then shared by all tests of the run, which saves making it
// again for each. It is handed out by reference, so a test that changed it would change the input
// of the tests after it.
CellMovie& TestFindCells::movie()
{
    static CellMovie made = cellMovie();
    return made;
}

void TestFindCells::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    QVERIFY(mTmp.isValid());
    // On Unix, Qt and other libraries take the temporary folder from TMPDIR. Once it is set, the
    // folders that init makes lie inside mTmp and go when it goes. mTmp itself was created before
    // this and so lies in the system's own place.
    qputenv("TMPDIR", mTmp.path().toLocal8Bit());
}

void TestFindCells::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestFindCells::cleanup()
{
    // Deleting the QTemporaryDir removes the folder with everything in it, so each test starts
    // from an empty one even when the one before it failed halfway.
    mDir.reset();
}

QString TestFindCells::writeStack(const QString& name, const QList<Image>& frames)
{
    const QString path = mDir->filePath(name);
    HDF5MicroscopeManager manager;
    // saveImages is tried only once the file exists. Either failure ends in an empty path instead
    // of a half-written stack that a test would then read.
    if (!manager.createFile(path) || !manager.saveImages(frames))
        return QString();
    // The file is closed before its path is handed out, so that the operation and the hash checks
    // open a finished file.
    manager.closeFile();
    return path;
}

// ---- PCA reduction -------------------------------------------------------------------------

void TestFindCells::doubleCenterRemovesMeans()
{
    namespace ref = findCellsReference;
    cv::Mat x = tableMatrix(ref::data, ref::pixels, ref::frames);
    FindCellsOperation::doubleCenter(x);
    QVERIFY(cv::norm(x, tableMatrix(ref::centred, ref::pixels, ref::frames), cv::NORM_INF) < 1e-3);

    // A stack-sized matrix of large values: every row and column mean is 0.
    cv::Mat big = randomMatrix(5000, 60, 7);
    // Near 30000 neighbouring floats lie about 0.002 apart, so sums or means kept in float could
    // leave far more than the 1e-5 allowed below. Small values alone would not show that.
    big += 30000.0;
    FindCellsOperation::doubleCenter(big);
    cv::Mat rowMeans;
    cv::Mat colMeans;
    // The check takes its means in double so that it measures the remainder left by doubleCenter
    // and not its own rounding. Dimension 1 gives one mean per pixel row, dimension 0 one per
    // frame column.
    cv::reduce(big, rowMeans, 1, cv::REDUCE_AVG, CV_64F);
    cv::reduce(big, colMeans, 0, cv::REDUCE_AVG, CV_64F);
    QVERIFY2(cv::norm(rowMeans, cv::NORM_INF) < 1e-5, qPrintable(QString::number(cv::norm(rowMeans, cv::NORM_INF))));
    QVERIFY2(cv::norm(colMeans, cv::NORM_INF) < 1e-5, qPrintable(QString::number(cv::norm(colMeans, cv::NORM_INF))));
}

void TestFindCells::pcaMatchesNumpySvd_data()
{
    // OpenCV's PCA of the pixel rows, and the operation's own decomposition (the frames'
    // covariance and its leading eigenvectors).
    QTest::addColumn<bool>("throughCovariance");
    QTest::newRow("OpenCV's PCA") << false;
    QTest::newRow("frames' covariance") << true;
}

// Both rows of data must end in the same eigenvectors and scores, whichever way the components
// were found. The centred table goes through one of the two decompositions, then through the
// operation's own normalisation and projection, and is compared with the stored reference.
void TestFindCells::pcaMatchesNumpySvd()
{
    QFETCH(bool, throughCovariance);
    namespace ref = findCellsReference;
    FindCellsOperation op;
    cv::Mat x = tableMatrix(ref::data, ref::pixels, ref::frames);
    FindCellsOperation::doubleCenter(x);
    temporalPca::Components components;
    if (throughCovariance) {
        components = op.principalComponents(x, ref::components);
    } else {
        // The empty second argument makes cv::PCA compute the mean from the data. The result is
        // then repacked in the order mean, eigenvectors, eigenvalues, so that the rest of the test
        // handles both ways alike.
        const cv::PCA pca(x, cv::Mat(), cv::PCA::DATA_AS_ROW, ref::components);
        components = temporalPca::Components{pca.mean, pca.eigenvectors, pca.eigenvalues};
    }
    const cv::Mat e = FindCellsOperation::normalizeEigenvectors(components.eigenvectors);
    const cv::Mat s = op.projectToPcaSpace(x, components);
    QCOMPARE(e.rows, ref::components);
    QCOMPARE(e.cols, ref::frames);
    QCOMPARE(s.rows, ref::pixels);
    QCOMPARE(s.cols, ref::components);
    // Components lie in the rows of e but in the columns of s, hence true here and false for the
    // scores. Mixing them up would flip signs per frame or per pixel and hide real differences.
    const double de = differenceUpToSign(e, tableMatrix(ref::eigenvectors, ref::components, ref::frames), true);
    const double ds = differenceUpToSign(s, tableMatrix(ref::scores, ref::pixels, ref::components), false);
    QVERIFY2(de < 1e-3, qPrintable(QString::number(de)));
    QVERIFY2(ds < 1e-3, qPrintable(QString::number(ds)));
    for (int i = 0; i < ref::components; ++i) {
        QVERIFY(std::abs(populationStd(e.row(i)) - 1.0) < 1e-5);
        QVERIFY(std::abs(populationStd(s.col(i)) - 1.0) < 1e-5);
    }
}

void TestFindCells::temporalPcaMatchesOpenCvComponentByComponent_data()
{
    // Sizes that fill no kernel tile exactly (tiles of 4 rows by 16 columns) and sizes that do.
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("components");
    // 1003 rows are 250 tiles of 4 and 3 over, and 37 columns are 2 tiles of 16 and 5 over, so
    // both leftover paths run. The next row has 512 by 4 whole tiles and no remainder.
    QTest::newRow("ragged") << 1003 << 37 << 13;
    QTest::newRow("whole tiles") << 2048 << 64 << 32;
    QTest::newRow("more frames than pixels") << 45 << 80 << 20;
    // Twelve components are asked of 9 frames, which can give 9 at most. The test then compares
    // only what both decompositions return.
    QTest::newRow("components beyond the frames") << 500 << 9 << 12;
}

// Against OpenCV's PCA of the pixel rows (the path the operation took before), on a stack whose
// components have well separated variances on a non-zero mean: every component and every
// score column equal up to sign.
void TestFindCells::temporalPcaMatchesOpenCvComponentByComponent()
{
    QFETCH(int, pixels);
    QFETCH(int, frames);
    QFETCH(int, components);
    cv::RNG rng(quint64(pixels) * 31 + quint64(frames));
    // x = U diag(a) V' + noise + 500: orthonormal maps U (each of mean 0 over the pixels) and
    // courses V, amplitudes a apart by a fortieth of the largest, so that every component is
    // well defined by the data.
    const int rank = std::min({pixels - 1, frames, components + 4});
    // The rank is capped by pixels - 1 because removing the mean over the pixels costs one
    // dimension, and by the frames because there cannot be more independent courses. Four
    // components more than asked for are put in, so that the cut falls between real components
    // where the size allows it.
    cv::Mat spatial(pixels, rank, CV_32F);
    cv::Mat temporal(frames, rank, CV_32F);
    rng.fill(spatial, cv::RNG::NORMAL, 0.0, 1.0);
    rng.fill(temporal, cv::RNG::NORMAL, 0.0, 1.0);
    for (int c = 0; c < rank; ++c)
        spatial.col(c) -= cv::mean(spatial.col(c))[0];
    cv::Mat w, u, vt, courses, unused;
    // The SVD serves only to make the random columns orthonormal. The left vectors span the same
    // space as the centred columns, so they keep a mean of 0 over the pixels. The singular values
    // in w are not used, and the second call overwrites them.
    cv::SVD::compute(spatial, w, u, vt);
    cv::SVD::compute(temporal, w, courses, unused);
    // Column 0 gets 100 * sqrt(frames), column 1 gets 39/40 of that, and so on. The factor stays
    // positive only for ranks up to 40; the largest here is 36 (32 components and 4 more), whose
    // last column still has 5/40 of the first. Equal amplitudes would let two components turn into
    // each other.
    for (int c = 0; c < rank; ++c)
        u.col(c) *= 100.0 * std::sqrt(double(frames)) * (40 - c) / 40.0;
    cv::Mat noise(pixels, frames, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.01);
    // The stack is not centred before it is passed on, unlike in the numpy test. The offset of 500
    // makes the mean matter, so both the decomposition and the projection have to take it off
    // correctly.
    cv::Mat x = u * courses.t() + noise + 500.0;

    FindCellsOperation op;
    const cv::PCA pca(x, cv::Mat(), cv::PCA::DATA_AS_ROW, components);
    const temporalPca::Components ours = op.principalComponents(x, components);
    // The number of components must agree with OpenCV's even where fewer exist than were asked
    // for: 9 instead of 12 in the last row of data.
    QCOMPARE(ours.eigenvectors.rows, pca.eigenvectors.rows);
    QCOMPARE(ours.eigenvectors.cols, frames);
    QVERIFY(cv::norm(ours.mean, pca.mean, cv::NORM_INF) < 1e-3);
    // The exact components: the SVD of the centred stack in double.
    cv::Mat centred;
    x.convertTo(centred, CV_64F);
    for (int c = 0; c < frames; ++c)
        centred.col(c) -= cv::mean(centred.col(c))[0];
    cv::Mat exactValues, exactMaps, exact;
    // For a centred stack with pixels as rows, the rows of the third SVD result are the
    // eigenvectors of the frames' covariance, largest variance first. That makes them directly
    // comparable with the components, without squaring the data first.
    cv::SVD::compute(centred, exactValues, exactMaps, exact);
    exact.rowRange(0, ours.eigenvectors.rows).convertTo(exact, CV_32F);
    // Components whose variance is lost in the noise are not defined by the data (any two
    // decompositions turn them freely); those carried by the stack are compared. OpenCV's PCA
    // sums the covariance in float: it is the less exact of the two.
    const int defined = std::min(ours.eigenvectors.rows, rank);
    // With the sizes given, the compared range covers all returned components: 13, 32, 20 and 9.
    // The bound against the exact result is a hundred times tighter than the one against OpenCV's
    // PCA below. Loosening it would hide a loss of accuracy in the covariance.
    const double dExact = differenceUpToSign(ours.eigenvectors.rowRange(0, defined), exact.rowRange(0, defined), true);
    QVERIFY2(dExact < 1e-5, qPrintable(QString::number(dExact)));
    const double de = differenceUpToSign(ours.eigenvectors.rowRange(0, defined), pca.eigenvectors.rowRange(0, defined), true);
    QVERIFY2(de < 1e-3, qPrintable(QString::number(de)));
    const cv::Mat s = op.projectToPcaSpace(x, ours);
    // Both sets of components go through the same projection, so a difference in the scores comes
    // from the components alone. The projection itself is checked against OpenCV's further down.
    const cv::Mat want = op.projectToPcaSpace(x, pca);
    const double ds = differenceUpToSign(s.colRange(0, defined), want.colRange(0, defined), false);
    QVERIFY2(ds < 1e-3, qPrintable(QString::number(ds)));
    // The old projection, OpenCV's own, gives the same scores.
    cv::Mat cvScores = FindCellsOperation::normalizeColumns(pca.project(x));
    const double dcv = differenceUpToSign(want, cvScores, false);
    QVERIFY2(dcv < 1e-3, qPrintable(QString::number(dcv)));
}

void TestFindCells::projectionProgress_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<QList<int>>("reported");
    // The expected values fit a report at every 1000th pixel: 0, then 1000 of 2500 is 40 %, then
    // 2000 of 2500 is 80 %. No closing 100 is expected.
    QTest::newRow("2500 pixels") << 2500 << QList<int>{0, 40, 80};
    // Here a single 0 is expected, not 0, 33 and 66, so reports do not simply follow the thousands
    // for every size. A change to the reporting has to keep this case as well.
    QTest::newRow("3000 pixels") << 3000 << QList<int>{0};
    QTest::newRow("999 pixels") << 999 << QList<int>{0};
}

void TestFindCells::projectionProgress()
{
    QFETCH(int, pixels);
    QFETCH(QList<int>, reported);
    FindCellsOperation op;
    cv::Mat x = randomMatrix(pixels, 10, 3);
    FindCellsOperation::doubleCenter(x);
    const cv::PCA pca(x, cv::Mat(), cv::PCA::DATA_AS_ROW, 4);
    QSignalSpy progress(&op, &Operation::reportProgress);
    const cv::Mat s = op.projectToPcaSpace(x, pca);
    QCOMPARE(s.rows, pixels);
    QCOMPARE(progressOf(progress, FindCellsOperation::projectingText), reported);
    // The total count equals the filtered one, so the projection sends no message other than its
    // own.
    QCOMPARE(progress.count(), reported.size());

    // Canceled: an empty result.
    op.cancel();
    // The cancel comes before the call, so the projection has to look at the flag itself and
    // return an empty matrix instead of partial scores. Code that uses the scores can then tell a
    // canceled run by empty().
    QVERIFY(op.projectToPcaSpace(x, pca).empty());
}

void TestFindCells::moreComponentsThanTheDataGives()
{
    FindCellsOperation op;
    cv::Mat x = randomMatrix(40, 6, 11);
    FindCellsOperation::doubleCenter(x);
    // Fifty components are asked of 40 pixels by 6 frames. OpenCV keeps no more than the smaller
    // side, so 6 remain, and the scores and normalised eigenvectors have to follow that number and
    // not the one asked for.
    const cv::PCA pca(x, cv::Mat(), cv::PCA::DATA_AS_ROW, 50);
    const cv::Mat s = op.projectToPcaSpace(x, pca);
    QCOMPARE(pca.eigenvalues.rows, 6);
    QCOMPARE(s.cols, pca.eigenvalues.rows);
    QCOMPARE(FindCellsOperation::normalizeEigenvectors(pca.eigenvectors).rows, pca.eigenvalues.rows);
}

void TestFindCells::columnsWithoutSpread()
{
    // Three cases in one matrix: column 0 has spread, column 1 is constant at 5 and column 2 is 0
    // throughout. Dividing the last two by their spread would give infinity or not-a-number
    // values; they have to come out as zeros instead.
    cv::Mat a = (cv::Mat_<float>(3, 3) << 1, 5, 0, 2, 5, 0, 3, 5, 0);
    const cv::Mat n = FindCellsOperation::normalizeColumns(a);
    QVERIFY(cv::checkRange(n));
    QCOMPARE(cv::countNonZero(n.col(1)), 0);
    QCOMPARE(cv::countNonZero(n.col(2)), 0);
    QVERIFY(std::abs(populationStd(n.col(0)) - 1.0) < 1e-6);
    // The mean is not removed: 1, 2, 3 over sqrt(2/3).
    QVERIFY(std::abs(n.at<float>(0, 0) - 1.0 / std::sqrt(2.0 / 3.0)) < 1e-6);
    // A flat stack: nothing that is not a number comes out of the PCA stage.
    FindCellsOperation op;
    // After double centring a flat stack is all zeros, so its variances and scores have no spread
    // to divide by. checkRange fails on infinite and not-a-number values, which would otherwise
    // run on into the later stages.
    cv::Mat flat(50, 8, CV_32F, cv::Scalar(100));
    FindCellsOperation::doubleCenter(flat);
    const cv::PCA pca(flat, cv::Mat(), cv::PCA::DATA_AS_ROW, 3);
    QVERIFY(cv::checkRange(FindCellsOperation::normalizeEigenvectors(pca.eigenvectors)));
    QVERIFY(cv::checkRange(op.projectToPcaSpace(flat, pca)));
}

// ---- independent components ----------------------------------------------------------------

void TestFindCells::matrixSqrtMatchesScipy()
{
    namespace ref = findCellsReference;
    const cv::Mat a = tableMatrix(ref::spd, ref::spdSide, ref::spdSide);
    const cv::Mat root = FindCellsOperation::matrixSqrt(a);
    QVERIFY(cv::norm(root, tableMatrix(ref::spdRoot, ref::spdSide, ref::spdSide), cv::NORM_INF) < 1e-4);
    // The root is a matrix root: multiplied by itself it gives the input back, which an element by
    // element square root would not. This checks the result without leaning on the reference
    // table.
    QVERIFY(cv::norm(root * root, a, cv::NORM_INF) < 1e-3);
    // Values that are not numbers decorrelate nothing.
    cv::Mat broken = a.clone();
    broken.at<float>(1, 1) = std::numeric_limits<float>::quiet_NaN();
    QCOMPARE(cv::countNonZero(FindCellsOperation::matrixSqrt(broken)), 0);
}

void TestFindCells::decorrelationAfterEachIteration()
{
    FindCellsOperation op;
    const cv::Mat e = whitenedSignals(8, 60, 21);
    cv::Mat start(8, 6, CV_32F);
    cv::RNG(5).fill(start, cv::RNG::NORMAL, 0.0, 1.0);
    // The same start gives the same iterates: the n-th run ends after the n-th decorrelation.
    for (int iterations = 1; iterations <= 6; ++iterations) {
        // The distance from the limit is an absolute value and so cannot be at or below -1. With
        // this tolerance the run never stops early and does exactly the number of iterations asked
        // for.
        const cv::Mat w = op.fastIca(e, start, -1.0f, iterations);
        QCOMPARE(op.lastIcaIterations(), iterations);
        // The six columns of w must be orthonormal, so w' * w is the 6 x 6 identity. Checked after
        // each count from 1 to 6, this shows that every iteration ends decorrelated and not just
        // the last one of a converged run.
        const cv::Mat gram = w.t() * w;
        QVERIFY2(cv::norm(gram, cv::Mat::eye(6, 6, CV_32F), cv::NORM_INF) < 1e-4, qPrintable(QString::number(iterations)));
    }
}

void TestFindCells::stoppingRule()
{
    FindCellsOperation op;
    const cv::Mat e = whitenedSignals(5, 80, 33);
    cv::Mat start(5, 4, CV_32F);
    cv::RNG(9).fill(start, cv::RNG::NORMAL, 0.0, 1.0);

    // Converging: it stops at the first check within the tolerance, not before.
    QSignalSpy progress(&op, &Operation::reportProgress);
    op.fastIca(e, start, FindCellsOperation::icaTolerance, FindCellsOperation::maxIcaIterations);
    const int iterations = op.lastIcaIterations();
    // More than one iteration is needed because the next run is cut to one less, which has to
    // leave at least one. Under 100 shows that it stopped by itself and not at the maximum.
    QVERIFY2(iterations > 1 && iterations < 100, qPrintable(QString::number(iterations)));
    QVERIFY(std::abs(1.0 - op.lastIcaLimit()) <= double(FindCellsOperation::icaTolerance));
    // The start is the same, so this run repeats the first one up to its last iteration but one.
    // Its limit must still be outside the tolerance; together with the check above, this pins the
    // stop to the first iteration that qualifies.
    op.fastIca(e, start, FindCellsOperation::icaTolerance, iterations - 1);
    QVERIFY(std::abs(1.0 - op.lastIcaLimit()) > double(FindCellsOperation::icaTolerance));

    // Never within the tolerance: 100 iterations, and progress 100 reached the user.
    progress.clear();
    // The spy was cleared because the two runs before reported progress too. The list below then
    // holds this run's reports only: one every ten iterations, ending at 100.
    const cv::Mat w = op.fastIca(e, start, -1.0f, FindCellsOperation::maxIcaIterations);
    QCOMPARE(op.lastIcaIterations(), 100);
    QCOMPARE(w.rows, 5);
    QCOMPARE(w.cols, 4);
    QCOMPARE(progressOf(progress, FindCellsOperation::icaText), (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    // The start of a run is drawn from the run's own generator: runs repeat.
    const cv::Mat a = op.computeIca(e, 5, 4);
    // The two results must be equal to the last bit, hence the comparison with 0.0 and no
    // tolerance. A start drawn from a generator shared between runs would break this.
    const cv::Mat b = op.computeIca(e, 5, 4);
    QCOMPARE(cv::norm(a, b, cv::NORM_INF), 0.0);
}

void TestFindCells::scoresAndOrder()
{
    namespace ref = findCellsReference;
    const cv::Mat courses = tableMatrix(ref::courses, ref::courseLength, ref::courseCount);
    // Each column of the input is one course, and the result is a single row with one score per
    // column. This is the transpose of the layout with components in rows used for the
    // eigenvectors.
    const cv::Mat scores = FindCellsOperation::componentScores(courses);
    QCOMPARE(scores.cols, ref::courseCount);
    for (int i = 0; i < ref::courseCount; ++i)
        QVERIFY2(std::abs(scores.at<float>(i) - ref::skewness[i]) < 1e-4, qPrintable(QString::number(i)));
    // A course without spread scores 0.
    const cv::Mat flat(10, 1, CV_32F, cv::Scalar(3));
    QCOMPARE(FindCellsOperation::componentScores(flat).at<float>(0), 0.0f);

    // Scores 0.5, 2, -1: maps 2, 1, 3.
    const cv::Mat maps = (cv::Mat_<float>(3, 2) << 1, 1, 2, 2, 3, 3);
    const cv::Mat given = (cv::Mat_<float>(1, 3) << 0.5f, 2.0f, -1.0f);
    // Each map is a row and is moved as a whole, highest score first. The signed score decides, so
    // the map scored -1 goes last, although its size is larger than that of the map scored 0.5.
    const cv::Mat ordered = FindCellsOperation::orderByScores(maps, given);
    QCOMPARE(ordered.at<float>(0, 0), 2.0f);
    QCOMPARE(ordered.at<float>(1, 0), 1.0f);
    QCOMPARE(ordered.at<float>(2, 0), 3.0f);
}

void TestFindCells::recoversSkewedSources()
{
    // Two sparse positive sources (skewed) mixed by a known matrix, as two pixel maps of a
    // stack with a little noise; PCA and FastICA give them back.
    const int n = 400;
    cv::RNG rng(77);
    const cv::Mat sources = sparseSources(2, n, rng);
    // The determinant is 1 - 0.6 * 0.4 = 0.76, well away from 0, so the two mixed courses still
    // hold both sources and can be separated. Nearly equal rows would leave the noise to decide
    // the result.
    const cv::Mat mixing = (cv::Mat_<float>(2, 2) << 1.0f, 0.6f, 0.4f, 1.0f);
    const int pixels = 300;
    cv::Mat weights(pixels, 2, CV_32F);
    rng.fill(weights, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat data = weights * (mixing * sources);
    cv::Mat noise(data.size(), CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 0.01);
    data += noise;

    FindCellsOperation op;
    FindCellsOperation::doubleCenter(data);
    const cv::PCA pca(data, cv::Mat(), cv::PCA::DATA_AS_ROW, 2);
    const cv::Mat e = FindCellsOperation::normalizeEigenvectors(pca.eigenvectors);
    const cv::Mat w = op.computeIca(e, 2, 2);
    // The columns of w weigh the whitened components, so w' * e gives one recovered course per
    // row, as long as the movie has frames.
    const cv::Mat courses = w.t() * e;
    for (int s = 0; s < 2; ++s) {
        // Independent components come back in no fixed order and with either sign, so each source
        // is compared with both courses and the best absolute correlation counts.
        double best = 0.0;
        for (int c = 0; c < 2; ++c)
            best = std::max(best, std::abs(correlation(courses.row(c), sources.row(s))));
        QVERIFY2(best >= 0.95, qPrintable(QStringLiteral("source %1: %2").arg(s).arg(best)));
    }
}

// ---- segmentation ----------------------------------------------------------------------------

void TestFindCells::areaBounds_data()
{
    QTest::addColumn<double>("minDiameter");
    QTest::addColumn<double>("maxDiameter");
    QTest::addColumn<int>("minArea");
    QTest::addColumn<int>("maxArea");
    // The area of a disc of that diameter in pixels.
    QTest::newRow("defaults 5 and 35") << 5.0 << 35.0 << 20 << 963;
    // The bound is pi * d * d / 4 rounded up: 0.785 becomes 1 and 3.14 becomes 4. Rounding to the
    // nearest would give 3 for the second, so this row settles which rounding applies.
    QTest::newRow("1 and 2") << 1.0 << 2.0 << 1 << 4;
    // Here 50.27 becomes 51 and 314.16 becomes 315. Both lie just above a whole number and would
    // come out one lower if rounded to the nearest.
    QTest::newRow("8 and 20") << 8.0 << 20.0 << 51 << 315;
}

void TestFindCells::areaBounds()
{
    QFETCH(double, minDiameter);
    QFETCH(double, maxDiameter);
    QFETCH(int, minArea);
    QFETCH(int, maxArea);
    QCOMPARE(FindCellsOperation::areaBound(minDiameter), minArea);
    QCOMPARE(FindCellsOperation::areaBound(maxDiameter), maxArea);
}

void TestFindCells::overlapRule_data()
{
    QTest::addColumn<QRect>("candidate");
    QTest::addColumn<int>("shared");
    QTest::addColumn<bool>("added");
    // The accepted region is the square 10..19 x 10..19.
    QTest::newRow("9 shared pixels") << QRect(19, 11, 8, 9) << 9 << true;
    // The candidate covers columns 18 to 25 and rows 15 to 19. It shares columns 18 and 19 over 5
    // rows, which is 10 pixels and enough to be refused. In the row before, only column 19 is
    // shared, over 9 rows.
    QTest::newRow("10 shared pixels") << QRect(18, 15, 8, 5) << 10 << false;
    QTest::newRow("none shared") << QRect(30, 30, 6, 6) << 0 << true;
}

void TestFindCells::overlapRule()
{
    QFETCH(QRect, candidate);
    QFETCH(int, shared);
    QFETCH(bool, added);
    cv::Mat cellMask = cv::Mat::zeros(60, 60, CV_8U);
    cellMask(cv::Rect(10, 10, 10, 10)).setTo(255);
    cv::Mat closed = cv::Mat::zeros(60, 60, CV_8U);
    const cv::Rect rect(candidate.x(), candidate.y(), candidate.width(), candidate.height());
    closed(rect).setTo(255);
    QCOMPARE(FindCellsOperation::overlaps(closed, cellMask, 10), shared >= 10);
    // Checks the drawn fixture itself: if the rectangles did not share the stated number of
    // pixels, the row would test something other than the limit.
    QCOMPARE(cv::countNonZero(closed & cellMask), shared);
    FindCellsOperation::addComponentRegions(closed, cellMask);
    // The accepted square has 100 pixels. A candidate that is added brings only its pixels outside
    // the square: with 9 shared, 100 + 72 - 9 = 163. A refused one leaves the mask at 100, so it
    // is not trimmed and added in part.
    const int expected = 100 + (added ? rect.area() - shared : 0);
    QCOMPARE(cv::countNonZero(cellMask), expected);
}

void TestFindCells::contourCountRule_data()
{
    QTest::addColumn<int>("squares");
    QTest::addColumn<int>("holes");
    QTest::addColumn<bool>("added");
    QTest::newRow("75 regions") << 75 << 0 << true;
    QTest::newRow("76 regions") << 76 << 0 << false;
    // Each hole counts as a contour of its own, so 70 squares and 6 holes make 76 and the map is
    // refused, though it has fewer than 75 separate regions. Counting outer outlines only would
    // let it through.
    QTest::newRow("70 regions with 6 holes") << 70 << 6 << false;
    QTest::newRow("1 region") << 1 << 0 << true;
}

void TestFindCells::contourCountRule()
{
    QFETCH(int, squares);
    QFETCH(int, holes);
    QFETCH(bool, added);
    cv::Mat closed = cv::Mat::zeros(100, 100, CV_8U);
    for (int i = 0; i < squares; ++i) {
        // Ten squares to a row on a 10 pixel grid. Each is 7 pixels wide and starts 1 pixel in, so
        // 3 empty pixels separate neighbours and none merge. Square 75 starts at x 51, y 71. The
        // canvas has room for 100.
        const cv::Rect r((i % 10) * 10 + 1, (i / 10) * 10 + 1, 7, 7);
        closed(r).setTo(255);
        if (i < holes)
            closed(cv::Rect(r.x + 3, r.y + 3, 1, 1)).setTo(0);
    }
    cv::Mat cellMask = cv::Mat::zeros(100, 100, CV_8U);
    FindCellsOperation::addComponentRegions(closed, cellMask);
    // The rule takes a map whole or not at all. Past the limit nothing of it reaches the mask, not
    // even the first 75 regions.
    QCOMPARE(cv::countNonZero(cellMask), added ? cv::countNonZero(closed) : 0);
}

void TestFindCells::neckedDiscsGiveTwoCells()
{
    FindCellsOperation op;
    const int side = 70;
    // The discs cover x 10 to 30 and 36 to 56, and the neck from 25 to 40 bridges the gap between
    // them. The outline count below makes sure they really form one region, as two separate discs
    // would pass without any splitting.
    cv::Mat cellMask = cv::Mat::zeros(side, side, CV_8U);
    disc(cellMask, {20, 35}, 10);
    disc(cellMask, {46, 35}, 10);
    cellMask(cv::Rect(25, 33, 16, 4)).setTo(255); // the neck, 4 pixels wide
    std::vector<std::vector<cv::Point>> outline;
    cv::findContours(cellMask.clone(), outline, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    QCOMPARE(int(outline.size()), 1);

    cv::Mat frameMask = cv::Mat::zeros(side + 30, side + 30, CV_8U);
    // The mask is in coordinates of the processing rectangle and the contours come back in those
    // of the frame. With the rectangle at 15, 15, the disc at 20, 35 is expected at 35, 50 and the
    // one at 46, 35 at 61, 50.
    const QVector<Contour> cells = op.cellsFromMask(cellMask, 5.0, 35.0, frameMask, cv::Rect(15, 15, side, side));
    QCOMPARE(cells.size(), 2);
    const Matching m = matchCells({{35, 50}, {61, 50}}, pointsOf(cells), 1.5);
    QCOMPARE(m.found, 2);
    QCOMPARE(m.twice, 0);
}

void TestFindCells::smallCoresDropped_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<int>("cells");
    // A disc of radius 2 fits in a box of 5 x 5 pixels, so even the whole region stays below 30.
    // The area bounds of the test, 1 to 963 pixels, would accept it, so its loss is due to the
    // core size alone.
    QTest::newRow("radius 2: core under 30 pixels") << 2 << 0;
    QTest::newRow("radius 5: core kept") << 5 << 1;
}

void TestFindCells::smallCoresDropped()
{
    QFETCH(int, radius);
    QFETCH(int, cells);
    FindCellsOperation op;
    cv::Mat cellMask = cv::Mat::zeros(40, 40, CV_8U);
    disc(cellMask, {20, 20}, radius);
    cv::Mat frameMask = cv::Mat::zeros(70, 70, CV_8U);
    // Diameters 1 and 35: the region itself passes the area bounds either way.
    QCOMPARE(op.cellsFromMask(cellMask, 1.0, 35.0, frameMask, cv::Rect(15, 15, 40, 40)).size(), cells);
}

void TestFindCells::cellAtTheRectanglesCorner()
{
    // A cell in the last rows and columns of the processing rectangle, touching its corner.
    FindCellsOperation op;
    // A frame of 128 pixels less a border of 15 on each side leaves 98. The disc at 89, 89 with
    // radius 11 would reach 100, so the rectangle's last column and row, 97, cut it off.
    const int side = 98;
    cv::Mat cellMask = cv::Mat::zeros(side, side, CV_8U);
    disc(cellMask, {side - 9, side - 9}, 11);
    cv::Mat frameMask = cv::Mat::zeros(128, 128, CV_8U);
    const QVector<Contour> cells = op.cellsFromMask(cellMask, 5.0, 35.0, frameMask, cv::Rect(15, 15, side, side));
    QCOMPARE(cells.size(), 1);
    const QPointF c = centroidOf(cells.first().getPoints());
    // The centre is expected at 15 + 89 = 104 in both directions. The cut takes pixels off the
    // outer side only and pulls the centroid inwards, which is why 3 pixels are allowed.
    QVERIFY2(std::hypot(c.x() - (15 + side - 9), c.y() - (15 + side - 9)) < 3.0,
             qPrintable(QStringLiteral("%1 %2").arg(c.x()).arg(c.y())));
}

void TestFindCells::flatMapsAddNothing()
{
    FindCellsOperation op;
    const int side = 40;
    cv::Mat maps(3, side * side, CV_32F, cv::Scalar(0));
    maps.row(1).setTo(7.0);                 // constant: no spread
    cv::Mat bump = cv::Mat::zeros(side, side, CV_32F);
    cv::circle(bump, {20, 20}, 8, cv::Scalar(10), cv::FILLED);
    // Each row of maps is one component image laid out as side * side values. copyTo writes
    // through the row into maps itself, as the size and type match.
    bump.reshape(1, 1).copyTo(maps.row(2)); // a real region after two flat maps
    const cv::Mat flatImage = FindCellsOperation::componentImage(maps.row(1), side);
    QCOMPARE(cv::countNonZero(flatImage), 0);
    QCOMPARE(cv::countNonZero(FindCellsOperation::componentRegion(maps.row(1), side, 5.0, 35.0)), 0);
    const cv::Mat cellMask = op.objectsFromComponents(maps);
    QVERIFY(cv::countNonZero(cellMask) > 0);
    // The bump covers 12 to 28 in both directions, so the first 8 x 8 pixels have to stay empty.
    // Something there would mean that a flat map was taken as a region.
    QCOMPARE(cv::countNonZero(cellMask(cv::Rect(0, 0, 8, 8))), 0);
    // Only flat maps: nothing.
    QCOMPARE(cv::countNonZero(op.objectsFromComponents(maps.rowRange(0, 2))), 0);
}

void TestFindCells::closingAtTheMapsEdge()
{
    // A core 6 pixels from the edge stays a disc; it does not grow into the edge.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(15, 15));
    cv::Mat cores = cv::Mat::zeros(60, 60, CV_8U);
    disc(cores, {52, 30}, 4);
    const cv::Mat closed = FindCellsOperation::closeRegions(cores, kernel);
    // Closing fills gaps between shapes and must leave a lone disc as it is. The two masks have to
    // agree in each pixel, not only in their area.
    QCOMPARE(cv::countNonZero(closed != cores), 0);
    // Two cores 12 pixels apart are joined, as the closing is meant to.
    disc(cores, {30, 30}, 4);
    // The discs cover rows 26 to 34 and 38 to 46, which leaves rows 35 to 37 open between them.
    // Row 36, column 30 is the middle of that gap and shows whether they were joined.
    disc(cores, {30, 42}, 4);
    const cv::Mat joined = FindCellsOperation::closeRegions(cores, kernel);
    QVERIFY(joined.at<uchar>(36, 30) == 255);
    // The disc near the edge reaches column 56, so columns 57 to 59 must stay empty here too,
    // although the other regions changed.
    QCOMPARE(cv::countNonZero(joined(cv::Rect(57, 0, 3, 60))), 0);
}

// ---- the operation -------------------------------------------------------------------------

void TestFindCells::componentCounts_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("estimate");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("p");
    QTest::newRow("1000 frames") << 1000 << 50 << 75 << 65;
    QTest::newRow("60 frames") << 60 << 50 << 55 << 47;
    // The expected k is one and a half times the estimate as long as that is below the number of
    // frames, and otherwise the frames less 5. With 75 frames the 75 is not below, so k drops to
    // 70; with 76 frames it stays 75.
    QTest::newRow("75 frames") << 75 << 50 << 70 << 60;
    QTest::newRow("76 frames") << 76 << 50 << 75 << 65;
    QTest::newRow("7 frames") << 7 << 50 << 2 << 1;
    // One principal component leaves no independent one: p is 0 and there is nothing to look for.
    // refusedStacks runs a stack of 6 frames and expects it to be turned away.
    QTest::newRow("6 frames") << 6 << 50 << 1 << 0;
    // One and a half is cut down to 1, so a single cell ends at p 0 however many frames there are.
    // This is the case behind the refused estimate of one cell.
    QTest::newRow("estimate 1, 200 frames") << 200 << 1 << 1 << 0;
}

void TestFindCells::componentCounts()
{
    QFETCH(int, frames);
    QFETCH(int, estimate);
    QFETCH(int, k);
    QFETCH(int, p);
    QCOMPARE(FindCellsOperation::principalComponentCount(frames, estimate), k);
    QCOMPARE(FindCellsOperation::independentComponentCount(k), p);
}

void TestFindCells::form()
{
    FindCellsOperation op;
    QWidget* widget = op.optionsWidget();
    QVERIFY(widget);
    QCOMPARE(op.batchOptionsWidget(), widget);
    QCOMPARE(widget->objectName(), QStringLiteral("FindCellsOperationWidget"));
    QCOMPARE(widget->size(), QSize(469, 142));
    // The children are looked up by object name, so these names are part of what is tested. A
    // renamed one gives a null pointer here.
    QCOMPARE(widget->findChild<QGroupBox*>("gb_optionCells")->title(), QStringLiteral("Find cells options"));
    QCOMPARE(widget->findChild<QLabel*>("label_4")->text(), QStringLiteral("Approximate number of cells:"));
    // No pixel size is known: the diameters are pixel lengths and say so.
    QCOMPARE(widget->findChild<QLabel*>("label_5")->text(), QStringLiteral("Minimum cell diameter (in pixels):"));
    QCOMPARE(widget->findChild<QLabel*>("label_6")->text(), QStringLiteral("Maximum cell diameter (in pixels):"));
    auto* cells = widget->findChild<QSpinBox*>("sb_nbCells");
    auto* minD = widget->findChild<QDoubleSpinBox*>("dsb_minDiameter");
    auto* maxD = widget->findChild<QDoubleSpinBox*>("dsb_maxDiameter");
    QVERIFY(cells && minD && maxD);
    QCOMPARE(cells->minimum(), 1);
    QCOMPARE(cells->maximum(), 1000);
    QCOMPARE(cells->value(), 50);
    QCOMPARE(minD->minimum(), 1.0);
    QCOMPARE(minD->maximum(), 300.0);
    QCOMPARE(minD->value(), 5.0);
    QCOMPARE(maxD->minimum(), 2.0);
    QCOMPARE(maxD->maximum(), 300.0);
    QCOMPARE(maxD->value(), 35.0);
    QCOMPARE(op.cellEstimate(), 50);
    QCOMPARE(op.memoryPerFrame(), 3.1);
    QCOMPARE(op.suffix(), cellsSuffix);
    QVERIFY(!op.mayRunFilesConcurrently());
    QVERIFY(op.isUsableInBatch());

    // A picture of the form for the notes, when ORVEX_SCREENSHOT_DIR is set.
    const QByteArray shots = qgetenv("ORVEX_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        // Saving does not create folders, so the one named in the variable must exist already or
        // the test fails here.
        QVERIFY(widget->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/findcells-options.png")));
        widget->hide();
    }

    // Set through the form's fields and read back from the operation, which shows that the getters
    // follow what the user types and not only the defaults.
    cells->setValue(12);
    minD->setValue(3.5);
    maxD->setValue(20.0);
    QCOMPARE(op.cellEstimate(), 12);
    QCOMPARE(op.minDiameter(), 3.5);
    QCOMPARE(op.maxDiameter(), 20.0);
}

void TestFindCells::recordWithNothingUnchanged()
{
    FindCellsOperation op;
    operationData data;
    data.suffix = QStringLiteral("x");
    Contour kept;
    kept.setPoints({{1, 1}, {2, 2}});
    data.contours = {kept};
    QSignalSpy progress(&op, &Operation::reportProgress);
    // The record has neither frames nor a file path. The run has to leave it alone, keep the
    // contour from before and send no progress, since no work is done.
    op.run(data);
    QCOMPARE(data.suffix, QStringLiteral("x"));
    QCOMPARE(data.contours.size(), 1);
    QCOMPARE(progress.count(), 0);
}

void TestFindCells::syntheticMovieAlone()
{
    // Ten cells: an estimate of 10 (k 15, p 13), cells of at least 3 pixels across. The
    // contours are the cores of the cells' regions, centred on the cells.
    FindCellsOperation op;
    op.setCellEstimate(10);
    op.setMinDiameter(3.0);
    operationData data;
    data.frames = movie().frames;
    QSignalSpy progress(&op, &Operation::reportProgress);
    op.run(data);
    // The record comes back with the cells as contours and nothing else to load.
    QVERIFY(data.frames.isEmpty());
    QVERIFY(data.filePath.isEmpty());
    // The analyzer's copy of the stack is untouched.
    QCOMPARE(movie().frames.size(), 200);
    QVERIFY(!movie().frames.first().getMat().empty());
    const Matching m = matchCells(movie().centres, pointsOf(data.contours), 3.0);
    // Two of the ten cells may be missed, as a component search on noisy data need not find all. A
    // cell found twice is not tolerated, because it would show one cell split into two regions.
    QVERIFY2(m.found >= 8, qPrintable(QStringLiteral("%1 of 10 found in %2 contours").arg(m.found).arg(data.contours.size())));
    QCOMPARE(m.twice, 0);
    const QStringList texts = spiedTexts(progress);
    QCOMPARE(texts.first(), FindCellsOperation::findingText);
    QVERIFY(texts.contains(FindCellsOperation::pcaImagesText));
    QVERIFY(texts.contains(FindCellsOperation::segmentingText));
}

void TestFindCells::randomLayoutsAtTheDefaults_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<int>("cells");
    QTest::newRow("12 cells, layout 1") << quint64(1) << 12;
    QTest::newRow("12 cells, layout 2") << quint64(2) << 12;
    QTest::newRow("12 cells, layout 3") << quint64(3) << 12;
    QTest::newRow("20 cells, dense") << quint64(4) << 20;
}

void TestFindCells::randomLayoutsAtTheDefaults()
{
    // Cells 8 to 20 pixels across at random places, each with its own time course, found with
    // the options as the form opens (50 cells, diameters 5 to 35 pixels): at least 80 % of
    // them, each by a region centred within 2 pixels of the cell's centre, and fewer regions
    // that are no cell than there are cells. The truth is the movie's own layout.
    QFETCH(quint64, seed);
    QFETCH(int, cells);
    QVector<QPointF> centres;
    QVector<double> radii;
    randomLayout(seed, cells, 8.0, 20.0, 128, 2.0, centres, radii);
    // Stops the test if the layout placed fewer cells than asked for; the shares below would
    // otherwise be taken of the wrong number.
    QCOMPARE(centres.size(), cells);
    const CellMovie layout = cellMovie(200, 128, 8.0, centres, 1000 + seed, radii);
    FindCellsOperation op;
    operationData data;
    data.frames = layout.frames;
    op.run(data);
    const Matching m = matchCells(centres, pointsOf(data.contours), 2.0);
    // Counts each contour beyond one per found cell, so a second region on a cell already found is
    // in here as well as regions far from any cell.
    const int extra = data.contours.size() - m.found;
    qInfo("%d of %d cells found, %d other regions, worst centre %.2f px", m.found, cells, extra, m.worst);
    // Whole numbers avoid rounding of the share: with 12 cells found * 10 must reach 96, which
    // takes 10 cells, and with 20 cells it takes 16.
    QVERIFY2(m.found * 10 >= cells * 8,
             qPrintable(QStringLiteral("%1 of %2 found in %3 regions").arg(m.found).arg(cells).arg(data.contours.size())));
    QVERIFY2(extra <= cells, qPrintable(QStringLiteral("%1 regions that are no cell").arg(extra)));
}

void TestFindCells::syntheticMovieAsBatchFile()
{
    const QString input = writeStack(QStringLiteral("rec.orvex"), movie().frames);
    QVERIFY(!input.isEmpty());
    const QByteArray before = hashOf(input);
    FindCellsOperation op;
    op.setCellEstimate(10);
    op.setMinDiameter(3.0);
    // Switches from the analyzer's single record to batch work, where the result goes to a CSV
    // beside the input and failures are sent as short tags.
    op.setSingleDataSet(false);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    // process takes the path by reference and could change it. The file name must come back as it
    // was, and the hash shows that the stack itself was only read.
    QCOMPARE(file, input);
    QCOMPARE(hashOf(input), before);
    QCOMPARE(errors.count(), 0);

    QFile csv(mDir->filePath(QStringLiteral("rec.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One heading and at least 8 cells, the same number that has to be matched below.
    QVERIFY(lines.size() >= 9);
    QCOMPARE(lines.first(), QStringLiteral("ROI Index,ROI coordinates"));
    QVector<QVector<QPoint>> contours;
    // Points are written as (x;y) because the comma already separates the fields. A sign or a
    // decimal point would fail the match, so coordinates must be whole and not negative.
    const QRegularExpression point(QStringLiteral("^\\((\\d+);(\\d+)\\)$"));
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char(','));
        QCOMPARE(fields.first(), QString::number(i - 1));
        // The index and at least three points, the fewest that can enclose an area.
        QVERIFY(fields.size() > 3);
        QVector<QPoint> points;
        for (int f = 1; f < fields.size(); ++f) {
            const QRegularExpressionMatch match = point.match(fields.at(f));
            QVERIFY2(match.hasMatch(), qPrintable(fields.at(f)));
            points.append(QPoint(match.captured(1).toInt(), match.captured(2).toInt()));
        }
        contours.append(points);
    }
    const Matching m = matchCells(movie().centres, contours, 3.0);
    QVERIFY(m.found >= 8);
    QCOMPARE(m.twice, 0);

    // Alone, the same file gives its contours in the record and writes nothing.
    QFile::remove(csv.fileName());
    FindCellsOperation alone;
    alone.setCellEstimate(10);
    alone.setMinDiameter(3.0);
    operationData data;
    data.filePath = input;
    alone.run(data);
    QCOMPARE(data.contours.size(), contours.size());
    QVERIFY(!QFile::exists(csv.fileName()));
}

void TestFindCells::minimumAboveMaximumFindsNothing()
{
    const QString input = writeStack(QStringLiteral("rec.orvex"), movie().frames);
    FindCellsOperation op;
    op.setCellEstimate(10);
    // As areas this asks for at least 707 and at most 20 pixels, which no region can meet. The
    // swapped limits are not exchanged silently: the file is reported and no table is written.
    op.setMinDiameter(30.0);
    op.setMaxDiameter(5.0);
    op.setSingleDataSet(false);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    QCOMPARE(spiedTexts(errors, 1), QStringList{QStringLiteral("Cell")});
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("rec.csv"))));
}

void TestFindCells::csvNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("csv");
    QTest::newRow("data file") << "/d/rec.orvex" << "/d/rec.csv";
    // The data file extension is taken off as often as it is repeated. Other extensions stay in
    // the name, so rec.h5 becomes rec.h5.csv and cannot clash with the table of rec.orvex.
    QTest::newRow("two extensions") << "/d/rec.orvex.orvex" << "/d/rec.csv";
    QTest::newRow("h5") << "/d/rec.h5" << "/d/rec.h5.csv";
    // Only the file name is changed. Cutting at the first such extension in the whole path would
    // put the table outside the folder.
    QTest::newRow("folder named like a data file") << "/d/x.orvex/rec.h5" << "/d/x.orvex/rec.h5.csv";
    QTest::newRow("folder and data file") << "/d/x.orvex/rec.orvex" << "/d/x.orvex/rec.csv";
}

void TestFindCells::csvNames()
{
    QFETCH(QString, input);
    QFETCH(QString, csv);
    QCOMPARE(FindCellsOperation::csvFileName(input), csv);
}

void TestFindCells::csvNeverReplacesAFile_data()
{
    // The columns are declared in this call too, as none are added here. They must be folder and
    // stem, in that order, to fit the row below and the fetches in the test.
    awkwardNames::addRows();
    QTest::newRow("the test's folder") << QString() << QStringLiteral("rec");
}

// A file of the table's name stays; the table takes the first free name in the same folder,
// whatever the folder and the file are called.
void TestFindCells::csvNeverReplacesAFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, stem);
    const QString dir = awkwardNames::makeFolder(mDir->path(), folder) + QLatin1Char('/');
    const QString name = stem + QStringLiteral(".orvex");
    // writeStack puts the name behind the test's folder, so a subfolder is passed as part of the
    // name. It must exist by then, which makeFolder above sees to.
    const QString input = writeStack(folder.isEmpty() ? name : folder + QLatin1Char('/') + name, movie().frames);
    QVERIFY(!input.isEmpty());
    const QString taken = dir + stem + QStringLiteral(".csv");
    {
        // The inner scope closes the file, and so writes it out, before the operation looks for a
        // free name.
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the lab's own notes\n");
    }
    FindCellsOperation op;
    op.setCellEstimate(10);
    op.setMinDiameter(3.0);
    op.setSingleDataSet(false);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    // The table is saved, but under another name than expected, so the user gets one message about
    // it and no failure.
    QCOMPARE(spiedTexts(errors, 1), QStringList{imageStackFiles::renamedTag});
    QFile kept(taken);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the lab's own notes\n"));
    QFile written(dir + stem + QStringLiteral("_1.csv"));
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(written.fileName()));
    QVERIFY(written.readLine().startsWith("ROI Index,ROI coordinates"));
}

void TestFindCells::csvWriteFailureReported()
{
    // A data file whose name leaves no room for ".csv" in the file system's name limit.
    const QString name = QString(249, QLatin1Char('r')) + QStringLiteral(".h5");
    // The name is 249 + 3 = 252 characters long, which still fits the usual limit of 255. With
    // ".csv" added it would be 256, so the stack can be written but its table cannot.
    const QString input = writeStack(name, movie().frames);
    QVERIFY(!input.isEmpty());
    FindCellsOperation op;
    op.setCellEstimate(10);
    op.setMinDiameter(3.0);
    op.setSingleDataSet(false);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    QCOMPARE(spiedTexts(errors, 1), QStringList{imageStackFiles::unsavedTag});
    // The input is the only file left, so the failed attempt leaves no partial or temporary table
    // behind.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files), QStringList{name});
}

void TestFindCells::refusedStacks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("frames not square") << "notSquare";
    QTest::newRow("side of 30 pixels") << "side30";
    QTest::newRow("too few frames") << "fewFrames";
    QTest::newRow("estimate of one cell") << "oneCell";
    QTest::newRow("sizes differing") << "sizes";
    QTest::newRow("file without Images") << "noImages";
    QTest::newRow("not a data file") << "text";
    QTest::newRow("missing file") << "missing";
}

void TestFindCells::refusedStacks()
{
    QFETCH(QString, kind);
    QList<Image> frames;
    int estimate = 50;
    auto noise = [](int w, int h, int count) { return noiseFrames(count, w, h, 4, 900, 1100); };
    QString path = mDir->filePath(QStringLiteral("rec.orvex"));
    if (kind == QLatin1String("notSquare")) {
        frames = noise(64, 48, 20);
    } else if (kind == QLatin1String("side30")) {
        // The segmentation tests place the processing rectangle 15 pixels inside the frame. A side
        // of 30 would leave it no pixel at all.
        frames = noise(30, 30, 20);
    } else if (kind == QLatin1String("fewFrames")) {
        frames = noise(64, 64, 6);
    } else if (kind == QLatin1String("oneCell")) {
        frames = noise(64, 64, 40);
        estimate = 1;
    } else if (kind == QLatin1String("sizes")) {
        frames = noise(64, 64, 10) + noise(48, 48, 10);
    } else if (kind == QLatin1String("noImages")) {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(path));
        manager.closeFile();
    } else if (kind == QLatin1String("text")) {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a stack");
    } else {
        path = mDir->filePath(QStringLiteral("absent.orvex"));
    }
    // Only the kinds made of frames are written here. The others have set up their own file above,
    // or none at all for the missing one.
    if (!frames.isEmpty())
        QVERIFY(!writeStack(QStringLiteral("rec.orvex"), frames).isEmpty());

    // As a batch file: "Cell" and no CSV.
    {
        FindCellsOperation op;
        op.setCellEstimate(estimate);
        op.setSingleDataSet(false);
        QSignalSpy errors(&op, &Operation::sendErrorFile);
        QString file = path;
        op.process(file);
        QCOMPARE(spiedTexts(errors, 1), QStringList{FindCellsOperation::cellTag});
        QVERIFY(QDir(mDir->path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
    }
    // Alone on the file: a message, no regions; the message is also the run's failure, for the
    // analyzer to tell once the progress dialog has closed.
    {
        FindCellsOperation op;
        op.setCellEstimate(estimate);
        QSignalSpy errors(&op, &Operation::sendErrorFile);
        QSignalSpy progress(&op, &Operation::reportProgress);
        operationData data;
        data.filePath = path;
        op.run(data);
        QVERIFY(data.contours.isEmpty());
        QVERIFY(spiedTexts(progress).last().startsWith(QStringLiteral("Cell finding")));
        QCOMPARE(errors.count(), 1);
        // The error carries the path and the very text last shown as progress, so both places tell
        // the user the same.
        QCOMPARE(errors.first(), (QList<QVariant>{path, spiedTexts(progress).last()}));
    }
    // Alone on the frames in memory: the same message, and nothing for the analyzer to load.
    if (!frames.isEmpty()) {
        FindCellsOperation op;
        op.setCellEstimate(estimate);
        op.setSourcePath(path);
        QSignalSpy errors(&op, &Operation::sendErrorFile);
        QSignalSpy progress(&op, &Operation::reportProgress);
        operationData data;
        data.frames = frames;
        data.filePath = path;
        op.run(data);
        QVERIFY(data.contours.isEmpty());
        QVERIFY(data.frames.isEmpty());
        QVERIFY(data.filePath.isEmpty());
        // The frames came from memory, yet the refusal reads the same as for the file. Frames and
        // path are both cleared, so the analyzer does not take the untouched stack for a result.
        QVERIFY(spiedTexts(progress).last().startsWith(QStringLiteral("Cell finding")));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first(), (QList<QVariant>{path, spiedTexts(progress).last()}));
    }
}

void TestFindCells::notEnoughMemory()
{
    const QString input = writeStack(QStringLiteral("rec.orvex"), movie().frames.mid(0, 20));
    // Has to stand before the runs and stay in scope until the end, because both of them count on
    // the answer that memory is lacking.
    MemoryAnswer none(false);
    FindCellsOperation op;
    op.setSingleDataSet(false);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QSignalSpy memory(&op, &Operation::memoryUnavailable);
    QString file = input;
    op.process(file);
    QCOMPARE(spiedTexts(errors, 1), QStringList{FindCellsOperation::bigTag});

    operationData data;
    data.frames = movie().frames.mid(0, 20);
    op.run(data);
    // The spy covers both runs, so exactly one signal may come from the two together. The batch
    // run is told by its tag instead.
    QCOMPARE(memory.count(), 1);
    QCOMPARE(memory.first().first().toBool(), false);
    QVERIFY(data.contours.isEmpty());
    QVERIFY(QDir(mDir->path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
}

void TestFindCells::cancelDuringIca()
{
    const QString input = writeStack(QStringLiteral("rec.orvex"), movie().frames);
    for (const bool batch : {true, false}) {
        FindCellsOperation op;
        op.setCellEstimate(10);
        op.setSingleDataSet(!batch);
        QSignalSpy errors(&op, &Operation::sendErrorFile);
        QSignalSpy progress(&op, &Operation::reportProgress);
        // Canceled as the ICA reports its first tenth.
        connect(&op, &Operation::reportProgress, &op, [&op](const QString& msg, int) {
            // The operation runs on the test's own thread, so this is called in the middle of the
            // report and the cancel is set before the next iteration begins.
            if (msg == FindCellsOperation::icaText)
                op.cancel();
        });
        operationData data;
        data.filePath = input;
        if (batch) {
            QString file = input;
            op.process(file);
        } else {
            op.run(data);
        }
        QCOMPARE(spiedTexts(progress).last(), QStringLiteral("Canceling..."));
        QCOMPARE(progress.last().at(1).toInt(), 100);
        // Shows that the run got as far as the ICA; without this a cancel at an earlier stage
        // would pass too. The next check shows that it did not go on to the segmentation.
        QVERIFY(spiedTexts(progress).contains(FindCellsOperation::icaText));
        QVERIFY(!spiedTexts(progress).contains(FindCellsOperation::segmentingText));
        // A cancel is the user's wish and not a failure of the file, so no error is sent for it in
        // either mode.
        QCOMPARE(errors.count(), 0);
        QVERIFY(data.contours.isEmpty());
        QVERIFY(QDir(mDir->path()).entryList({QStringLiteral("*.csv")}, QDir::Files).isEmpty());
    }
}

// Supplies main with an application that can show widgets, which the form test needs. The moc file
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestFindCells)
#include "test_findcells.moc"
