// Stack alignment: the shift estimate against hand cases and against a committed numpy table
// (upsampled DFT registration on the edge maps our code makes, edge maps checked against
// scipy), the alignment of frames in memory and from files, the options form, the shift-value
// files and the file rules (no output on an input or an existing file).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "common/constants/ProcessingConstants.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Tessor/operations/AlignOperation.h"
#include "plugins/Tessor/operations/EdgeBlur.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/tessor/AlignBefore.h"
#include "tests/tessor/AlignCases.h"
#include "tests/tessor/AlignReference.h"
#include "tests/tessor/TessorFixtures.h"
#include "tests/support/WindowHelpers.h"

using namespace tessor;

namespace {
// An estimate with factor 6 falls on a grid of sixths of a pixel, so expected shifts are written
// as whole multiples of this step. A true shift of 2.3 is 13.8 sixths; the nearest grid value is
// 14 * kSixth, about 2.333.
constexpr double kSixth = 1.0 / 6.0;

// The edge map every caller uses.
cv::Mat edges(const Image& frame)
{
    // edgeMap() keeps the sign of the Laplacian, while the estimates here, like the exported
    // reference maps, are made on absolute values. Both maps given to an estimate must go through
    // the same step.
    return cv::abs(AlignOperation::edgeMap(frame));
}

// m moved circularly by (dx, dy) whole pixels: content dx right, dy down.
cv::Mat rolled(const cv::Mat& m, int dx, int dy)
{
    cv::Mat out(m.size(), m.type());
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            // In C++ the remainder of a negative number is negative, hence the added size and the
            // second remainder. With 45 rows, r = 0 and dy = 17, -17 % 45 is -17, plus 45 gives
            // source row 28.
            const int sr = ((r - dy) % m.rows + m.rows) % m.rows;
            const int sc = ((c - dx) % m.cols + m.cols) % m.cols;
            // The one-element headers already have matching size and type, so copyTo writes into
            // out instead of allocating. Copying this way works for whatever element type m has.
            m.row(sr).col(sc).copyTo(out.row(r).col(c));
        }
    return out;
}

// frame moved by whole pixels (content dx right, dy down), the uncovered band filled with fill.
Image translated(const Image& frame, int dx, int dy, int fill)
{
    const cv::Mat in = frame.getMat();
    // The whole output starts as fill, and the loop overwrites only pixels whose source lies
    // inside the frame. With dx = 3, columns 0 to 2 would read from columns -3 to -1 and so keep
    // fill. The element access below requires 16-bit single-channel frames.
    cv::Mat out(in.size(), in.type(), cv::Scalar(fill));
    for (int r = 0; r < in.rows; ++r)
        for (int c = 0; c < in.cols; ++c) {
            const int sr = r - dy;
            const int sc = c - dx;
            if (sr >= 0 && sr < in.rows && sc >= 0 && sc < in.cols)
                out.at<ushort>(r, c) = in.at<ushort>(sr, sc);
        }
    // The result starts as a copy of the frame and gets the new matrix afterwards. The moved
    // pixels were built in a matrix of their own, so those of the frame passed in are not written.
    Image result(frame);
    result.setMat(out);
    return result;
}

// A square scene of cells away from the border, as a 16-bit frame.
Image sceneFrame(int side, uint64_t seed)
{
    return aligncases::frameOf(aligncases::scene(side, seed));
}

// The moved partner of sceneFrame() with the same side and seed. The shift is applied to the scene
// before it becomes a 16-bit frame, which is what makes fractions of a pixel possible. The move is
// circular: content leaving one side returns at the opposite one.
Image movedScene(int side, uint64_t seed, double dx, double dy)
{
    return aligncases::frameOf(aligncases::fourierShift(aligncases::scene(side, seed), dx, dy));
}

// Splitting at line ends means that a file ending in a newline yields one empty string after its
// last line, which is why the expected lists in these tests end with an empty QString. A file that
// cannot be opened gives an empty list and so fails those comparisons.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A failed QVERIFY here records the failure but returns only from this helper, not from the test
// that called it. The file is closed when the function returns, so the text is on disk before the
// caller hands the path on.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The form keeps one combo box under this object name for both its interactive and its batch
// choices, so the pointer stays usable after batchOptionsWidget() has refilled it.
QComboBox* choices(QWidget* form)
{
    return form->findChild<QComboBox*>(QStringLiteral("cb_loading_options"));
}

// Finds a child by class and object name together, so T has to fit the widget's real class. Hidden
// children are found as well, which the visibility tests need. The names are those set in the
// form; renaming a widget there breaks the lookup here.
template <typename T>
T* part(QWidget* widget, const char* name)
{
    return widget->findChild<T*>(QString::fromLatin1(name));
}
} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and each data row; a slot ending in _data supplies the rows for its namesake. The tests build
// synthetic scenes, pass them to AlignOperation as frames in memory through run() or as a stack
// file through process(), and compare pixels, file names, error signals and saved shift lines with
// values worked out here or kept in tables.
class TestAlignOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shiftHandCases_data();
    void shiftHandCases();
    void peakNearTheEnd();
    void shiftQuadrants();
    void againstNumpyTable_data();
    void againstNumpyTable();
    void edgeMapAsOpenCvMakesIt_data();
    void edgeMapAsOpenCvMakesIt();
    void productWithConjugate_data();
    void productWithConjugate();
    void shiftsAsBefore();

    void equalFrameUnchanged();
    void wholePixelStackBothPaths();
    void subPixelShiftMovesByNearest();
    void outputNames_data();
    void outputNames();
    void referenceOfAnotherSize();
    void referenceFromOtherFile();
    void refusedInputs();
    void batchProgress();
    void cancelLeavesNoOutput();

    void savedShiftValues();
    void manyFramesAsOneAfterTheOther_data();
    void manyFramesAsOneAfterTheOther();
    void shiftLines_data();
    void shiftLines();
    void readShiftFile();
    void shiftFileMismatch_data();
    void shiftFileMismatch();
    void wrongShiftFile();
    void shiftFileNeverReplaced();
    void shiftFileUnwritable();
    void runFromShiftFile();
    void replayedShiftFileIsPixelIdentical();
    void shiftFileRefusesNonSquare();

    void interactiveChoices();
    void batchChoices();
    void choiceReplacesEarlierOne();
    void frameChosenAsReference();

    void concurrentBatch();

private:
    QString writeStack(const QString& name, const QList<Image>& frames);

    // Lives as long as the test object and serves as the temporary directory of the process, so it
    // must outlast anything the operations write there.
    QTemporaryDir mTmp;
    // Replaced by init() before each test, so file names such as a.orvex can be used again without
    // meeting files of an earlier test.
    QScopedPointer<QTemporaryDir> mDir;
};

void TestAlignOperation::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    QVERIFY(mTmp.isValid());
    // On Unix, QDir::tempPath() reads TMPDIR. Pointing it at mTmp keeps stacks written for lack of
    // memory out of the real temporary directory, and lets wholePixelStackBothPaths() demand that
    // the folder be empty after its run. It has to be set before an operation writes a temporary
    // stack.
    qputenv("TMPDIR", mTmp.path().toLocal8Bit());
}

void TestAlignOperation::init()
{
    // Resetting the pointer destroys the earlier QTemporaryDir, which removes its directory and
    // the files in it.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

void TestAlignOperation::cleanup()
{
    // The same call as in MemoryAnswer's destructor, repeated so that the next test does not begin
    // with a forced memory figure.
    SystemMemory::setMeminfoPath(QString());
}

// Returns the full path of the written stack, or an empty string when writing fails. The name may
// hold folders, as in "x.orvex/b.orvex" or "batch/f0.orvex"; they are created first.
QString TestAlignOperation::writeStack(const QString& name, const QList<Image>& frames)
{
    const QString path = mDir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeDataFileStack(path, frames))
        return QString();
    return path;
}

// ---------------------------------------------------------------------------------------------
// Shift estimation

void TestAlignOperation::shiftHandCases_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("move");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<int>("factor");
    QTest::addColumn<double>("expectedDx");
    QTest::addColumn<double>("expectedDy");
    // The expected values are the true shifts rounded to the nearest step of 1 / factor. For
    // factor 6, -1.6 is -9.6 sixths and gives -10, and 5.8 is 34.8 sixths and gives 35. Factors 1
    // and 0 both mean whole pixels: -1.6 becomes -2 and 0.4 becomes 0. The odd sides cover the
    // case where the middle of the spectrum is not a half.
    QTest::newRow("equal maps") << 64 << "none" << 0.0 << 0.0 << 6 << 0.0 << 0.0;
    QTest::newRow("circular (3, -5)") << 64 << "roll" << 3.0 << -5.0 << 6 << 3.0 << -5.0;
    QTest::newRow("circular (-20, 17), odd side") << 45 << "roll" << -20.0 << 17.0 << 6 << -20.0 << 17.0;
    QTest::newRow("Fourier (2.3, -1.6)") << 64 << "fourier" << 2.3 << -1.6 << 6 << 14 * kSixth << -10 * kSixth;
    QTest::newRow("Fourier (5.8, 0.4)") << 64 << "fourier" << 5.8 << 0.4 << 6 << 35 * kSixth << 2 * kSixth;
    QTest::newRow("side 15, Fourier (1.4, -2.2)") << 15 << "fourier" << 1.4 << -2.2 << 6 << 8 * kSixth << -13 * kSixth;
    QTest::newRow("factor 1: whole pixels") << 64 << "fourier" << 2.3 << -1.6 << 1 << 2.0 << -2.0;
    QTest::newRow("factor 0: whole pixels") << 64 << "fourier" << 5.8 << 0.4 << 0 << 6.0 << 0.0;
}

void TestAlignOperation::shiftHandCases()
{
    QFETCH(int, side);
    QFETCH(QString, move);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(int, factor);
    QFETCH(double, expectedDx);
    QFETCH(double, expectedDy);
    // The moved map is made from the reference's edge map itself, not by filtering a moved scene.
    // The two therefore differ by a circular shift alone, and no border effect of the blur
    // disturbs the expected value.
    const cv::Mat reference = edges(sceneFrame(side, 7));
    cv::Mat frame = reference.clone();
    if (move == QLatin1String("roll"))
        frame = rolled(reference, int(dx), int(dy));
    else if (move == QLatin1String("fourier"))
        frame = aligncases::fourierShift(reference, dx, dy);
    // The starting value is far from all expected shifts. Without it, the row of equal maps, which
    // expects (0, 0), would also pass if the estimate left the output untouched.
    cv::Point2d shift(99, 99);
    AlignOperation::estimateShift(frame, reference, factor, shift);
    // The tolerance allows for floating-point rounding only. The neighbouring grid value is a
    // sixth of a pixel away, so an estimate one step off fails.
    QVERIFY2(qAbs(shift.x - expectedDx) < 1e-9 && qAbs(shift.y - expectedDy) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(shift.x, 0, 'g', 17).arg(shift.y, 0, 'g', 17)));
}

void TestAlignOperation::peakNearTheEnd()
{
    // One bright point: the correlation peaks where the frame's point lies, x = N - 2.
    for (int side : {16, 15}) {
        // A peak in the upper half of the correlation stands for a negative shift. For side 16 the
        // peak at column 14 means 14 - 16 = -2, for side 15 column 13 means 13 - 15 = -2. Both
        // parities are tried because the middle lies differently in each.
        cv::Mat reference = cv::Mat::zeros(side, side, CV_64F);
        cv::Mat frame = cv::Mat::zeros(side, side, CV_64F);
        reference.at<double>(5, 0) = 100.0;
        frame.at<double>(5, side - 2) = 100.0;
        cv::Point2d shift;
        AlignOperation::estimateShift(frame, reference, 1, shift);
        QCOMPARE(shift, cv::Point2d(-2, 0));
        // With factor 6 the peak is refined around the whole-pixel result. The refinement must
        // stay on the wrapped value and return exactly -2 again, since the comparison has no
        // tolerance.
        AlignOperation::estimateShift(frame, reference, 6, shift);
        QCOMPARE(shift, cv::Point2d(-2, 0));
    }
}

void TestAlignOperation::shiftQuadrants()
{
    // The second half comes first and the list is rotated by size / 2, rounded down. Five elements
    // start at index 2, giving 2, 3, 4, 0, 1; rotating by three instead would give 3, 4, 0, 1, 2.
    // The two differ only for odd sizes, hence the second case.
    std::vector<int> out;
    AlignOperation::shiftQuadrants({0, 1, 2, 3}, out);
    QCOMPARE(out, std::vector<int>({2, 3, 0, 1}));
    AlignOperation::shiftQuadrants({0, 1, 2, 3, 4}, out);
    QCOMPARE(out, std::vector<int>({2, 3, 4, 0, 1}));
    // out still holds five values from the call before, so this also checks that an empty input
    // clears the output instead of leaving old content.
    AlignOperation::shiftQuadrants({}, out);
    QVERIFY(out.empty());
}

void TestAlignOperation::againstNumpyTable_data()
{
    QTest::addColumn<int>("row");
    const int count = int(sizeof(alignreference::rows) / sizeof(alignreference::rows[0]));
    const std::vector<aligncases::Case> cases = aligncases::referenceCases();
    // Each row number indexes both the committed table and the generated case list. Adding a case
    // without making the table again is caught here, before the two are compared entry by entry.
    QCOMPARE(size_t(count), cases.size());
    for (int i = 0; i < count; ++i) {
        const auto& r = alignreference::rows[i];
        QTest::addRow("side %d, (%.3f, %.3f)", r.side, r.trueDx, r.trueDy) << i;
    }
}

void TestAlignOperation::againstNumpyTable()
{
    QFETCH(int, row);
    const alignreference::Row& expected = alignreference::rows[row];
    const aligncases::Case c = aligncases::referenceCases().at(size_t(row));
    // The table was made from the very same cases.
    QCOMPARE(c.side, expected.side);
    // Side, seed and true shift identify the case. If the case list were reordered while keeping
    // its length, the numbers below would belong to another scene; these comparisons show that
    // first.
    QCOMPARE(int(c.seed), expected.seed);
    QCOMPARE(c.dx, expected.trueDx);
    QCOMPARE(c.dy, expected.trueDy);
    Image reference;
    Image moved;
    aligncases::framesOf(c, reference, moved);
    const cv::Mat movedEdges = edges(moved);
    const cv::Mat referenceEdges = edges(reference);

    // Our edge map against scipy's Gaussian and Laplacian filters.
    double largest = 0;
    // The largest edge value scales the tolerance for the probes below. An error relative to the
    // probe itself would be meaningless where the edge map is close to zero.
    cv::minMaxLoc(movedEdges, nullptr, &largest);
    // This figure comes from the table, not from the map computed here: it is the error recorded
    // when the table was made. The sum and the four probes below then tie the map of this run to
    // the same table.
    QVERIFY(expected.maxRelativeEdgeError < 1e-9);
    QVERIFY(qAbs(cv::sum(movedEdges)[0] - expected.edgeSum) <= 1e-9 * qAbs(expected.edgeSum));
    for (int p = 0; p < 4; ++p) {
        // The probe positions are stored as row, then column, in the order at() expects.
        const double ours = movedEdges.at<double>(expected.probe[p][0], expected.probe[p][1]);
        QVERIFY2(qAbs(ours - expected.edgeAt[p]) <= 1e-9 * largest,
                 qPrintable(QStringLiteral("probe %1: %2 against %3").arg(p).arg(ours, 0, 'g', 17).arg(expected.edgeAt[p], 0, 'g', 17)));
    }

    cv::Point2d shift;
    // The factor must be the one the table was made with, since expected shifts lie on its grid of
    // sixths. Here the edge maps come from moved scenes, so the result may differ from the true
    // shift by more than rounding; the table holds the estimate to expect.
    AlignOperation::estimateShift(movedEdges, referenceEdges, 6, shift);
    QVERIFY2(qAbs(shift.x - expected.expectedDx) < 1e-9 && qAbs(shift.y - expected.expectedDy) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2) against (%3, %4)")
                            .arg(shift.x, 0, 'g', 17).arg(shift.y, 0, 'g', 17)
                            .arg(expected.expectedDx, 0, 'g', 17).arg(expected.expectedDy, 0, 'g', 17)));
    // And near the true shift (the scene moved circularly, while the blur mirrors the border:
    // large moves bring some content round, which costs a part of a pixel).
    QVERIFY(qAbs(shift.x - c.dx) < 1.0 && qAbs(shift.y - c.dy) < 1.0);
}

void TestAlignOperation::edgeMapAsOpenCvMakesIt_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    // The shapes lie around the kernel's 51 pixels: equal to it, just above it and below it. At 17
    // pixels the kernel's reach of 25 exceeds the image, so the mirrored border has to be
    // reflected more than once. Widths such as 1003 and 77 are not multiples of four or eight,
    // leaving columns over when several are handled at a time.
    QTest::newRow("1024 x 1024") << 1024 << 1024;
    QTest::newRow("257 x 1003") << 257 << 1003;
    QTest::newRow("130 x 77") << 130 << 77;
    QTest::newRow("51 x 51") << 51 << 51;
    QTest::newRow("52 x 66") << 52 << 66;
    QTest::newRow("50 x 200, lower than the kernel") << 50 << 200;
    QTest::newRow("17 x 17") << 17 << 17;
}

// The edge map is the one OpenCV's own blur and Laplacian make, to the last bit, on this
// processor (with OPENCV_CPU_DISABLE=AVX2 the test runs again on OpenCV's other code).
void TestAlignOperation::edgeMapAsOpenCvMakesIt()
{
    QFETCH(int, rows);
    QFETCH(int, cols);
    // With AVX2 switched off in OpenCV, the plug-in's own blur must report that it does not fuse
    // either. Otherwise it would be compared with OpenCV code that calculates differently.
    if (qEnvironmentVariable("OPENCV_CPU_DISABLE").contains(QStringLiteral("AVX2")))
        QVERIFY(!edgeBlurFuses());
    // The seed depends on the shape, so each row has its own image and gets the same one on each
    // run. For 257 x 1003 it is 257 * 7919 + 1003 = 2036186.
    aligncases::Generator random(uint64_t(rows) * 7919u + uint64_t(cols));
    cv::Mat pixels(rows, cols, CV_16U);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pixels.at<ushort>(r, c) = ushort(random.between(0.0, 65535.0));
    Image frame;
    frame.setMat(pixels);

    cv::Mat values;
    // The reference calculation has to repeat the operation's steps exactly, the factor of 64
    // included. As a power of two it scales 16-bit values without rounding. With sigma 0, OpenCV
    // derives it from the kernel size: 0.3 * ((51 - 1) * 0.5 - 1) + 0.8 = 8.
    pixels.convertTo(values, CV_64F, 64.0, 0);
    cv::GaussianBlur(values, values, cv::Size(51, 51), 0, 0, cv::BORDER_DEFAULT);
    cv::Mat expected;
    cv::Laplacian(values, expected, CV_64F, 1, 1, 0, cv::BORDER_DEFAULT);

    const cv::Mat ours = AlignOperation::edgeMap(frame);
    QCOMPARE(ours.type(), CV_64FC1);
    QCOMPARE(ours.rows, rows);
    QCOMPARE(ours.cols, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The values are compared as bytes because the test asks for equal bits: == would
            // accept a zero of the other sign. Reading them into local variables gives memcmp
            // plain objects to look at.
            const double a = ours.at<double>(r, c);
            const double b = expected.at<double>(r, c);
            if (std::memcmp(&a, &b, sizeof a) != 0)
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(r).arg(c).arg(a, 0, 'g', 17).arg(b, 0, 'g', 17)));
        }
}

void TestAlignOperation::productWithConjugate_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("cols");
    QTest::newRow("9 x 1024 by 1024 x 1024") << 9 << 1024 << 1024;
    QTest::newRow("9 x 95 by 95 x 95") << 9 << 95 << 95;
    QTest::newRow("columns fewer than eight") << 3 << 20 << 7;
}

// A x conj(C) from the interleaved spectrum: bit for bit the product of the planes, the
// imaginary one negated as a matrix, as the estimate computed it before (zeros included).
void TestAlignOperation::productWithConjugate()
{
    QFETCH(int, rows);
    QFETCH(int, inner);
    QFETCH(int, cols);
    // Each shape gets its own repeatable numbers, so a failing row can be run again with the same
    // input.
    cv::RNG rng(uint64_t(rows * 100000 + inner * 100 + cols));
    cv::Mat aRe(rows, inner, CV_32F), aIm(rows, inner, CV_32F), c(inner, cols, CV_32FC2);
    rng.fill(aRe, cv::RNG::UNIFORM, -1.0, 1.0);
    rng.fill(aIm, cv::RNG::UNIFORM, -1.0, 1.0);
    rng.fill(c, cv::RNG::UNIFORM, -1000.0, 1000.0);
    // Some exact zeros of both signs, as spectra of symmetric edges have.
    for (int k = 0; k < inner; k += 3)
        c.at<cv::Vec2f>(k, k % cols) = cv::Vec2f(k % 2 ? -0.0f : 0.0f, k % 2 ? 0.0f : -0.0f);
    cv::Mat planes[2];
    cv::split(c, planes);
    // The sign of a zero depends on how the negation is carried out: 0 - 0 is +0, while -1 * 0 is
    // -0. The expected product therefore uses the negated matrix itself, and the zeros of both
    // signs placed in c above make a difference visible.
    const cv::Mat conjugateIm = -planes[1];
    cv::Mat expectedRe, expectedIm;
    AlignOperation::complexMatrixProduct(aRe, aIm, planes[0], conjugateIm, expectedRe, expectedIm);
    cv::Mat re, im;
    AlignOperation::productWithConjugate(aRe, aIm, c, re, im);
    QCOMPARE(re.size(), expectedRe.size());
    QCOMPARE(im.size(), expectedIm.size());
    for (int r = 0; r < rows; ++r) {
        // The rows are compared one at a time through their own pointers, as a matrix need not be
        // stored without gaps between rows. The byte comparison also notices a zero with the wrong
        // sign.
        QVERIFY2(std::memcmp(re.ptr(r), expectedRe.ptr(r), size_t(cols) * sizeof(float)) == 0, qPrintable(QString::number(r)));
        QVERIFY2(std::memcmp(im.ptr(r), expectedIm.ptr(r), size_t(cols) * sizeof(float)) == 0, qPrintable(QString::number(r)));
    }
}

// Stacks of a scene moved by sub-pixel shifts, each frame against the first: the shifts
// estimated are exactly those this version's predecessor estimated (the table), and a run on
// the stack's file with its shift values saved moves every frame by those shifts rounded.
void TestAlignOperation::shiftsAsBefore()
{
    // Runs on through the whole shift table and is not reset between stacks, so frame f of stack s
    // is found at s * framesPerStack + f. The count check below makes sure the table is exactly
    // that long.
    int row = 0;
    int stackIndex = 0;
    QCOMPARE(int(sizeof(alignbefore::shifts) / sizeof(alignbefore::shifts[0])),
             int(sizeof(alignbefore::stacks) / sizeof(alignbefore::stacks[0])) * alignbefore::framesPerStack);
    for (const alignbefore::Stack& stack : alignbefore::stacks) {
        const cv::Mat scene = aligncases::scene(stack.side, stack.seed);
        const Image reference = aligncases::frameOf(scene);
        // The reference's spectrum is computed once per stack and used for each of its frames
        // through estimateShiftAgainst(), instead of giving both edge maps to estimateShift() each
        // time.
        const cv::Mat referenceSpectrum = AlignOperation::edgeSpectrum(edges(reference));
        aligncases::Generator random(stack.seed);
        QList<Image> stackFrames{reference};
        QStringList savedLines{QStringLiteral("OrvexShiftValues"), QStringLiteral("0,0")};
        for (int f = 0; f < alignbefore::framesPerStack; ++f, ++row) {
            const double reach = stack.side / 8.0;
            // The order of the draws matters: dx before dy, frame after frame, from a generator
            // seeded per stack. Changing it would produce other scenes than those the table
            // describes. The reach is an eighth of the side, so a side of 128 would give shifts
            // from -16 to 16.
            const double dx = random.between(-reach, reach);
            const double dy = random.between(-reach, reach);
            const Image moved = aligncases::frameOf(aligncases::fourierShift(scene, dx, dy));
            stackFrames << moved;
            // The expected lines come from the table, not from the estimates of this run, and are
            // rounded with halves going up: floor(2.5 + 0.5) is 3 and floor(-2.5 + 0.5) is -2.
            savedLines << QStringLiteral("%1,%2")
                              .arg(int(std::floor(alignbefore::shifts[row].dx + 0.5)))
                              .arg(int(std::floor(alignbefore::shifts[row].dy + 0.5)));
            cv::Point2d shift;
            AlignOperation::estimateShiftAgainst(edges(moved), referenceSpectrum, AlignOperation::upsampleFactor, shift);
            const alignbefore::Shift& before = alignbefore::shifts[row];
            // Exact equality is meant here. A change that alters even the last bit of an estimate
            // fails, though it might not change the pixels moved.
            QVERIFY2(shift.x == before.dx && shift.y == before.dy,
                     qPrintable(QStringLiteral("side %1, frame %2: (%3, %4) against (%5, %6)")
                                    .arg(stack.side)
                                    .arg(f + 1)
                                    .arg(shift.x, 0, 'g', 17)
                                    .arg(shift.y, 0, 'g', 17)
                                    .arg(before.dx, 0, 'g', 17)
                                    .arg(before.dy, 0, 'g', 17)));
        }
        // The program's own run on the smaller stacks (the large ones cost seconds each).
        if (stack.side > 257)
            continue;
        // The saved file ends with a newline, which linesOf() turns into a last empty line.
        savedLines << QString();
        const QString name = QStringLiteral("before%1").arg(stackIndex++);
        const QString path = writeStack(name + QStringLiteral(".orvex"), stackFrames);
        QVERIFY(!path.isEmpty());
        AlignOperation op;
        op.setSingleDataSet(true);
        op.setCurrentFilePath(path);
        QWidget* form = op.optionsWidget();
        choices(form)->setCurrentText(AlignOperation::firstFrameOfCurrentText);
        part<QCheckBox>(form, "cb_saveValues")->setChecked(true);
        // process() takes the path by reference and replaces it with that of the output. A
        // separate variable keeps the input path for later use; on a refused or cancelled run the
        // value stays the input's, as other tests check.
        QString file = path;
        op.process(file);
        QCOMPARE(file, mDir->filePath(name + QStringLiteral("_Aligned.orvex")));
        QCOMPARE(linesOf(mDir->filePath(name + QStringLiteral("_Aligned.csv"))), savedLines);
    }
}

// ---------------------------------------------------------------------------------------------
// Alignment

void TestAlignOperation::equalFrameUnchanged()
{
    // The forced answer lasts as long as this object, so it has to be declared before run() and
    // stay in scope until the checks are done.
    MemoryAnswer memory(true);
    const Image reference = sceneFrame(48, 3);
    AlignOperation op;
    op.setSingleDataSet(true);
    operationData data;
    data.frames = {Image(reference), Image(reference)};
    op.run(data);
    QCOMPARE(data.frames.size(), 2);
    QVERIFY(samePixels(data.frames.at(0), reference));
    QVERIFY(samePixels(data.frames.at(1), reference));
}

void TestAlignOperation::wholePixelStackBothPaths()
{
    // Content 3 pixels right and 5 up: aligned, it is the reference with 3 zero columns at the
    // right and 5 zero rows at the top. In memory, and through the file path forced by a lack
    // of memory, with the same pixels and metadata.
    const Image reference = sceneFrame(128, 11);
    // The bands uncovered here hold 1000, not 0. Moving back by (-3, 5) pushes columns 0 to 2 and
    // the bottom five rows out of the frame and uncovers others, filled with 0. If some of the
    // 1000s remained or the new bands were filled wrongly, the pixels would differ.
    Image moved = translated(reference, 3, -5, 1000);
    moved.setExposure(33);
    moved.setTimestamp(QStringLiteral("150"));
    moved.setLedPower(12);
    Image expected = translated(moved, -3, 5, 0);

    QList<QList<Image>> results;
    for (bool inMemory : {true, false}) {
        // Declared inside the loop, so the answer of one pass is withdrawn before the next pass
        // forces its own.
        MemoryAnswer memory(inMemory);
        AlignOperation op;
        op.setSingleDataSet(true);
        operationData data;
        data.frames = {Image(reference), Image(moved)};
        data.filePath = mDir->filePath(QStringLiteral("shown.orvex"));
        op.run(data);
        if (inMemory) {
            results << data.frames;
        } else {
            // For lack of memory the result is not returned as frames but as a file whose path
            // replaces the one given. The frames must be read before the file is removed, and once
            // it is gone nothing else may be left in the temporary folder.
            QVERIFY(data.filePath != mDir->filePath(QStringLiteral("shown.orvex")));
            QVERIFY(data.filePath.endsWith(QStringLiteral("_Aligned.orvex")));
            results << readStack(data.filePath);
            QFile::remove(data.filePath);
            QVERIFY2(temporaryFolderEntries().isEmpty(), qPrintable(temporaryFolderEntries().join(',')));
        }
    }
    for (const QList<Image>& frames : results) {
        QCOMPARE(frames.size(), 2);
        QVERIFY(samePixels(frames.at(0), reference));
        QVERIFY(samePixels(frames.at(1), expected));
        QCOMPARE(frames.at(1).getExposure(), 33);
        QCOMPARE(frames.at(1).getTimestamp(), QStringLiteral("150"));
        QCOMPARE(frames.at(1).getLedPower(), 12);
    }
    const cv::Mat aligned = results.at(0).at(1).getMat();
    // The end of a range is excluded, so these are columns 125 to 127 and, below, rows 0 to 4. The
    // test looks at the uncovered bands directly, independent of translated(), which made the
    // expected frame.
    QCOMPARE(cv::countNonZero(aligned.colRange(125, 128)), 0);
    QCOMPARE(cv::countNonZero(aligned.rowRange(0, 5)), 0);
    QVERIFY(samePixels(results.at(0).at(1), results.at(1).at(1)));
}

void TestAlignOperation::subPixelShiftMovesByNearest()
{
    // A refined shift of (2.67, -1.33) moves the content by (-3, 1) with nearest-neighbour
    // sampling, and is saved as that move, 3,-1.
    MemoryAnswer memory(true);
    const Image reference = sceneFrame(128, 24);
    const Image moved = movedScene(128, 24, 2.67, -1.33);
    cv::Point2d shift;
    AlignOperation::estimateShift(edges(moved), edges(reference), 6, shift);
    // 2.67 is 16.02 sixths and -1.33 is -7.98 sixths, so the estimate is (16/6, -8/6). Rounded
    // with halves up this gives 3 and, from floor(-0.833), -1. The content is moved by the
    // opposite, (-3, 1), while the file records (3, -1).
    QVERIFY(qAbs(shift.x - 16 * kSixth) < 1e-9 && qAbs(shift.y + 8 * kSixth) < 1e-9);

    AlignOperation op;
    op.setSingleDataSet(true);
    // The stack itself is never written. For a run in memory this path only supplies the folder
    // and base name of the shift file, sub.csv.
    op.setCurrentFilePath(mDir->filePath(QStringLiteral("sub.orvex")));
    part<QCheckBox>(op.optionsWidget(), "cb_saveValues")->setChecked(true);
    operationData data;
    data.frames = {Image(reference), Image(moved)};
    op.run(data);
    QVERIFY(samePixels(data.frames.at(1), translated(moved, -3, 1, 0)));
    QCOMPARE(linesOf(mDir->filePath(QStringLiteral("sub.csv"))),
             QStringList({QStringLiteral("OrvexShiftValues"), QStringLiteral("0,0"), QStringLiteral("3,-1"), QString()}));
}

void TestAlignOperation::outputNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // The suffix goes before the first ".orvex" of the file name, so a doubled extension stays
    // behind it. Another extension is replaced by ".orvex". The search must not reach the folder
    // part, which the last row checks with a folder named like a stack.
    QTest::newRow("a.orvex") << "a.orvex" << "a_Aligned.orvex";
    QTest::newRow("a.orvex.orvex") << "a.orvex.orvex" << "a_Aligned.orvex.orvex";
    QTest::newRow("a.h5") << "a.h5" << "a_Aligned.orvex";
    QTest::newRow("folder x.orvex") << "x.orvex/b.orvex" << "x.orvex/b_Aligned.orvex";
}

void TestAlignOperation::outputNames()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    const Image frame = sceneFrame(32, 5);
    const QString path = writeStack(input, {frame, frame});
    // The input must stay byte for byte as it was, so its hash is taken before the run and
    // compared after it.
    const QByteArray before = hashOf(path);
    AlignOperation op;
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(output));
    QCOMPARE(readStack(file).size(), 2);
    QCOMPARE(hashOf(path), before);
}

void TestAlignOperation::referenceOfAnotherSize()
{
    const QString other = writeStack(QStringLiteral("ref.orvex"), {sceneFrame(32, 1)});
    const QList<Image> frames{sceneFrame(48, 2), movedScene(48, 2, 1, 1)};
    const QString path = writeStack(QStringLiteral("a.orvex"), frames);
    ScriptedPrompt prompt;
    AlignOperation op;
    QWidget* form = op.batchOptionsWidget();
    choices(form)->setCurrentText(AlignOperation::firstFrameFromText);
    // The scripted answer has to be queued before the click, since the click opens the file dialog
    // and takes the answer at once.
    prompt.queuePath(other);
    part<QPushButton>(form, "pb_select_file")->click();
    QCOMPARE(op.alignmentFilePath(), other);

    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = path;
    op.process(file);
    // A refused file keeps its path, so a caller can tell from the unchanged value that no aligned
    // stack was made. The error signal carries the input path and the tag "Align".
    QCOMPARE(file, path);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), QVariantList({path, QStringLiteral("Align")}));
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("a_Aligned.orvex"))));

    // The same operation now gets its frames in memory. It must hand them back unmoved and report
    // one more error. Only the tag of that error is checked.
    MemoryAnswer memory(true);
    operationData data;
    data.frames = frames;
    op.run(data);
    QCOMPARE(data.frames.size(), 2);
    QVERIFY(samePixels(data.frames.at(1), frames.at(1)));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.last().at(1).toString(), QStringLiteral("Align"));
}

void TestAlignOperation::referenceFromOtherFile()
{
    // The first frame of another file of the same size is the reference of every file.
    const Image reference = sceneFrame(128, 4);
    const QString other = writeStack(QStringLiteral("ref.orvex"), {reference});
    // Moved by (-4, 2) against the reference, so the aligned result is moved back by (4, -2). Both
    // frames of the stack are the same moved image: had its own first frame been the reference,
    // neither would have moved.
    const Image moved = translated(reference, -4, 2, 1000);
    const QString path = writeStack(QStringLiteral("b.orvex"), {moved, moved});
    ScriptedPrompt prompt;
    AlignOperation op;
    QWidget* form = op.batchOptionsWidget();
    choices(form)->setCurrentText(AlignOperation::firstFrameFromText);
    prompt.queuePath(other);
    part<QPushButton>(form, "pb_select_file")->click();
    QString file = path;
    op.process(file);
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 2);
    QVERIFY(samePixels(out.at(0), translated(moved, 4, -2, 0)));
}

void TestAlignOperation::refusedInputs()
{
    // The tags tell the reasons apart: "read" for a missing or unreadable file, "Align" for frames
    // that are not square, and "size" for a frame that differs from those before it. In each case
    // the path must stay the input's.
    AlignOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    const QString missing = mDir->filePath(QStringLiteral("missing.orvex"));
    QString file = missing;
    op.process(file);
    QCOMPARE(file, missing);
    const QString text = mDir->filePath(QStringLiteral("text.orvex"));
    writeText(text, "not a data file");
    file = text;
    op.process(file);
    QCOMPARE(file, text);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("read"));
    QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("read"));
    // Frames that are not square are refused with the reference's tag.
    Image wide;
    wide.setMat(cv::Mat(16, 24, CV_16UC1, cv::Scalar(5)));
    const QString widePath = writeStack(QStringLiteral("wide.orvex"), {wide, wide});
    file = widePath;
    op.process(file);
    QCOMPARE(file, widePath);
    QCOMPARE(errors.last().at(1).toString(), QStringLiteral("Align"));
    // A later frame of another size ends the run without an output.
    const QString mixed = writeStack(QStringLiteral("mixed.orvex"), {sceneFrame(32, 1), sceneFrame(16, 1)});
    // The first frame, 32 x 32, is square and can serve as the reference; the 16 x 16 frame after
    // it cannot be aligned with it.
    file = mixed;
    op.process(file);
    QCOMPARE(file, mixed);
    QCOMPARE(errors.last().at(1).toString(), QStringLiteral("size"));
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("mixed_Aligned.orvex"))));
}

void TestAlignOperation::batchProgress()
{
    const Image frame = sceneFrame(32, 8);
    const QString path = writeStack(QStringLiteral("p.orvex"), {frame, frame, frame, frame});
    AlignOperation op;
    // As part of a batch, the operation announces its number of frames once and then sends one
    // step per frame. Percentages are sent only when it runs alone, so the reportProgress spy must
    // stay empty here.
    op.setSingleDataSet(false);
    QSignalSpy counts(&op, &Operation::nbImages);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QString file = path;
    op.process(file);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.first().first().toInt(), 4);
    QCOMPARE(steps.size(), 4);
    for (const QVariantList& step : steps)
        QCOMPARE(step, QVariantList({QStringLiteral("Align Operation..."), 1}));
    QCOMPARE(progress.size(), 0);

    // Alone: percentages at each tenth.
    AlignOperation single;
    single.setSingleDataSet(true);
    QSignalSpy percent(&single, &Operation::reportProgress);
    file = path;
    single.process(file);
    QList<int> values;
    for (const QVariantList& p : percent) {
        QCOMPARE(p.at(0).toString(), QStringLiteral("Aligning images..."));
        values << p.at(1).toInt();
    }
    // The four frames stand at 0, 25, 50 and 75 percent, of which only 0 and 50 are multiples of
    // ten. The list holds these, with 0 appearing twice.
    QCOMPARE(values, QList<int>({0, 0, 50}));
}

void TestAlignOperation::cancelLeavesNoOutput()
{
    const Image frame = sceneFrame(32, 9);
    const QString path = writeStack(QStringLiteral("c.orvex"), {frame, frame, frame});
    // A file of a batch (a run alone starts by clearing the flag, as the queue does).
    AlignOperation op;
    op.setSingleDataSet(false);
    QSignalSpy progress(&op, &Operation::reportProgress);
    // The flag is set before the run starts and must still be in force when process() begins. This
    // holds only in batch mode; a run alone would clear it and write its output.
    op.cancel();
    QString file = path;
    op.process(file);
    QCOMPARE(file, path);
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("c_Aligned.orvex"))));
    // The cancel message goes through reportProgress even in a batch, where batchProgress() shows
    // that the signal is otherwise silent.
    QCOMPARE(progress.last(), QVariantList({QStringLiteral("Canceling..."), 100}));
}

// ---------------------------------------------------------------------------------------------
// Shift-value files

void TestAlignOperation::savedShiftValues()
{
    // Frames moved by (0.4, -0.6)-like, (1.7, -2.2) and (-3.9, 0): the saved values are the
    // whole-pixel moves applied, the estimates rounded (halves up).
    const Image reference = sceneFrame(128, 31);
    const QList<Image> frames{movedScene(128, 31, 0.4, -0.6), movedScene(128, 31, 1.7, -2.2),
                              movedScene(128, 31, -3.9, 0)};
    const QString path = writeStack(QStringLiteral("a.orvex"), frames);
    const QString refPath = writeStack(QStringLiteral("r.orvex"), {reference});
    QStringList expected{QStringLiteral("OrvexShiftValues")};
    QVector<QPoint> expectedValues;
    for (const Image& frame : frames) {
        cv::Point2d shift;
        AlignOperation::estimateShift(edges(frame), edges(reference), 6, shift);
        // The same rounding as for the move applied. A shift of -3.9 is -23.4 sixths; the nearest
        // step is -23/6, about -3.83, which rounds to -4. Truncating would give -3 and record a
        // move other than the one made.
        expectedValues << QPoint(int(std::floor(shift.x + 0.5)), int(std::floor(shift.y + 0.5)));
        expected << QStringLiteral("%1,%2").arg(expectedValues.last().x()).arg(expectedValues.last().y());
    }
    expected << QString();
    // Whole pixels the frames were moved by: never the truncated estimates.
    QCOMPARE(expectedValues.at(1), QPoint(2, -2));
    QCOMPARE(expectedValues.at(2), QPoint(-4, 0));

    ScriptedPrompt prompt;
    AlignOperation op;
    op.setSingleDataSet(true);
    op.setCurrentFilePath(path);
    // The reference: the first frame of another file.
    QWidget* form = op.batchOptionsWidget();
    // The order matters: batchOptionsWidget() clears the tick for saving, and this choice hides
    // the check box. It is therefore ticked last; ticking it in code works while it is hidden, as
    // savesShiftValues() confirms.
    choices(form)->setCurrentText(AlignOperation::firstFrameFromText);
    prompt.queuePath(refPath);
    part<QPushButton>(form, "pb_select_file")->click();
    part<QCheckBox>(form, "cb_saveValues")->setChecked(true);
    QVERIFY(op.savesShiftValues());

    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("a_Aligned.orvex")));
    QCOMPARE(linesOf(mDir->filePath(QStringLiteral("a_Aligned.csv"))), expected);

    // In memory, with a.orvex in view: a.csv.
    MemoryAnswer memory(true);
    // The frames are the same, but the name now comes from the stack in view, not from an output
    // file: a.csv instead of a_Aligned.csv. The two files can thus stand side by side.
    operationData data;
    data.frames = frames;
    op.run(data);
    QCOMPARE(linesOf(mDir->filePath(QStringLiteral("a.csv"))), expected);

    // Read back.
    const QVector<QPoint> values = op.readShiftValues(mDir->filePath(QStringLiteral("a.csv")));
    QCOMPARE(values, expectedValues);
}

void TestAlignOperation::manyFramesAsOneAfterTheOther_data()
{
    QTest::addColumn<bool>("inMemory");
    QTest::newRow("in memory") << true;
    QTest::newRow("from a file") << false;
}

// More frames than a few batches hold, aligned on every core: each frame comes out, and each
// shift is saved, exactly as estimated and moved one frame after the other against the first.
void TestAlignOperation::manyFramesAsOneAfterTheOther()
{
    QFETCH(bool, inMemory);
    constexpr int kSide = 96;
    // With four threads or fewer this is 3 * 2 * 4 + 3 = 27 frames, with eight threads 51. The
    // count grows with the number of threads, and the three extra frames leave a remainder at the
    // end.
    const int count = 3 * 2 * std::max(4, cv::getNumThreads()) + 3;
    const Image reference = sceneFrame(kSide, 77);
    QList<Image> frames;
    QList<Image> expected;
    QStringList expectedLines{QStringLiteral("OrvexShiftValues")};
    for (int i = 0; i < count; ++i) {
        // The first frame is the reference itself. For the others dx runs from -1.5 to 1.46 with a
        // period of nine and dy from 0.8 to -0.94 with a period of seven, so neighbouring frames
        // differ and a result put in the wrong place shows.
        Image frame = i == 0 ? reference : movedScene(kSide, 77, 0.37 * (i % 9) - 1.5, 0.8 - 0.29 * (i % 7));
        frame.setTimestamp(QString::number(i * 50));
        frames << frame;
        cv::Point2d shift;
        AlignOperation::estimateShift(edges(frame), edges(reference), 6, shift);
        const int dx = int(std::floor(shift.x + 0.5));
        const int dy = int(std::floor(shift.y + 0.5));
        expectedLines << QStringLiteral("%1,%2").arg(dx).arg(dy);
        // warpAffine takes this as the map from source to output, so a translation of -dx moves
        // the content left by dx: with dx = 2, column 10 lands in column 8. The uncovered border
        // becomes 0.
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1.0, 0.0, double(-dx), 0.0, 1.0, double(-dy));
        cv::Mat moved;
        cv::warpAffine(frame.getMat(), moved, move, frame.getMat().size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
        Image out(frame);
        out.setMat(moved);
        expected << out;
    }
    expectedLines << QString();
    const QString path = writeStack(QStringLiteral("many.orvex"), frames);

    MemoryAnswer memory(inMemory);
    AlignOperation op;
    op.setSingleDataSet(true);
    op.setCurrentFilePath(path);
    part<QCheckBox>(op.optionsWidget(), "cb_saveValues")->setChecked(true);
    QList<Image> out;
    QString shiftFile;
    if (inMemory) {
        operationData data;
        data.frames = frames;
        op.run(data);
        out = data.frames;
        shiftFile = mDir->filePath(QStringLiteral("many.csv"));
    } else {
        QString file = path;
        op.process(file);
        QCOMPARE(file, mDir->filePath(QStringLiteral("many_Aligned.orvex")));
        out = readStack(file);
        shiftFile = mDir->filePath(QStringLiteral("many_Aligned.csv"));
    }
    QCOMPARE(out.size(), count);
    for (int i = 0; i < count; ++i) {
        QVERIFY2(samePixels(out.at(i), expected.at(i)), qPrintable(QStringLiteral("frame %1").arg(i)));
        // The timestamps rise by 50 per frame, so they show that the frames came out in their
        // original order and kept their own metadata.
        QCOMPARE(out.at(i).getTimestamp(), QString::number(i * 50));
    }
    QCOMPARE(linesOf(shiftFile), expectedLines);
}

void TestAlignOperation::shiftLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QPoint>("value");
    // Reading truncates toward zero, 2.9 to 2 and -1.5 to -1, unlike the rounding applied on
    // saving. Files written by the operation hold whole numbers, for which both agree. A part that
    // is no number counts as 0, a line without two parts as (0, 0), further parts are ignored, and
    // finite values are limited to a million either way.
    QTest::newRow("2.9,-1.5") << "2.9,-1.5" << QPoint(2, -1);
    QTest::newRow("a,3") << "a,3" << QPoint(0, 3);
    QTest::newRow("-0.9,7,extra") << "-0.9,7,extra" << QPoint(0, 7);
    QTest::newRow("empty line") << "" << QPoint(0, 0);
    QTest::newRow("one part") << "5" << QPoint(0, 0);
    QTest::newRow("empty parts") << "," << QPoint(0, 0);
    QTest::newRow("huge and nan") << "1e300,nan" << QPoint(1000000, 0);
    QTest::newRow("-inf") << "-1e30,-inf" << QPoint(-1000000, 0);
}

void TestAlignOperation::shiftLines()
{
    QFETCH(QString, line);
    QFETCH(QPoint, value);
    QCOMPARE(AlignOperation::parseShiftLine(line), value);
}

void TestAlignOperation::readShiftFile()
{
    const QString path = mDir->filePath(QStringLiteral("v.csv"));
    writeText(path, "OrvexShiftValues\n0,0\n1,-2\n\n2.9,-1.5\na,3\n");
    ScriptedPrompt prompt;
    AlignOperation op;
    // The blank line in the middle must yield (0, 0) rather than be dropped; otherwise later
    // values would move up to the wrong frames. The newline at the end adds no entry. The header
    // line is not a value.
    QCOMPARE(op.readShiftValues(path), QVector<QPoint>({{0, 0}, {1, -2}, {0, 0}, {2, -1}, {0, 3}}));
    // A missing file gives an empty list without a prompt, so the caller has to check for that.
    QCOMPARE(op.readShiftValues(mDir->filePath(QStringLiteral("none.csv"))), QVector<QPoint>());
    QCOMPARE(prompt.asked().size(), 0);
}

void TestAlignOperation::shiftFileMismatch_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestAlignOperation::shiftFileMismatch()
{
    // 3 values for an image set of 5 frames.
    QFETCH(bool, yes);
    const Image frame = sceneFrame(16, 1);
    const QString stack = writeStack(QStringLiteral("five.orvex"), {frame, frame, frame, frame, frame});
    const QString values = mDir->filePath(QStringLiteral("three.csv"));
    writeText(values, "OrvexShiftValues\n1,2\n3,4\n5,6\n");
    ScriptedPrompt prompt;
    AlignOperation op;
    // The stack in view supplies the frame count that the number of values is compared with, so it
    // has to be set before the shift file is chosen.
    op.setCurrentFilePath(stack);
    QWidget* form = op.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    prompt.queuePath(values);
    prompt.queueButton(yes ? QMessageBox::Yes : QMessageBox::No);
    part<QPushButton>(form, "pb_select_shift")->click();
    // Two prompts: the file dialog and the question about the count. The queued path answers the
    // first and the queued button the second.
    QCOMPARE(prompt.asked().size(), 2);
    const auto& question = prompt.asked().last();
    QCOMPARE(question.title, QStringLiteral("Align"));
    QCOMPARE(question.text,
             QStringLiteral("The number of frames in selected file don't match current image set. Continue anyway?"));
    QCOMPARE(question.icon, QMessageBox::Question);
    if (yes) {
        // After Yes, the list is filled up to the five frames with (0, 0), so the last two frames
        // will not be moved.
        QCOMPARE(op.shiftValues(), QVector<QPoint>({{1, 2}, {3, 4}, {5, 6}, {0, 0}, {0, 0}}));
        QVERIFY(op.usesShiftValueFile());
        QCOMPARE(part<QLabel>(form, "lb_choosenFilename")->text(), values);
    } else {
        QVERIFY(op.shiftValues().isEmpty());
        QVERIFY(!op.usesShiftValueFile());
        // "TextLabel" is the text the label has before it is first written, so this shows that No
        // leaves the form as it was.
        QCOMPARE(part<QLabel>(form, "lb_choosenFilename")->text(), QStringLiteral("TextLabel"));
    }
}

void TestAlignOperation::wrongShiftFile()
{
    const QString values = mDir->filePath(QStringLiteral("numbers.csv"));
    // The numbers alone would be valid lines; what is wrong is the first line, which must be the
    // OrvexShiftValues header.
    writeText(values, "1,2\n3,4\n");
    ScriptedPrompt prompt;
    AlignOperation op;
    QWidget* form = op.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    prompt.queuePath(values);
    part<QPushButton>(form, "pb_select_shift")->click();
    QCOMPARE(prompt.asked().size(), 2);
    QCOMPARE(prompt.asked().last().icon, QMessageBox::Warning);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Align"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("The file selected does not contain correct information."));
    QVERIFY(op.shiftValues().isEmpty());
    QVERIFY(!op.usesShiftValueFile());
    // A cancelled dialog changes nothing.
    prompt.clear();
    // Clearing the prompt empties its record, so the count below covers this click alone. With no
    // path queued the dialog acts as cancelled, and no warning may follow it.
    part<QPushButton>(form, "pb_select_shift")->click();
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Load alignment value file"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("Alignment value files (*.csv)"));
}

void TestAlignOperation::shiftFileNeverReplaced()
{
    // a.csv may be a trace export of the same stack: it stays, the values go to a_1.csv.
    const QString existing = mDir->filePath(QStringLiteral("a.csv"));
    writeText(existing, "Time(s),ROI 1\n");
    const QByteArray before = hashOf(existing);
    AlignOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    // The arguments are the values, the stack path the file name is made from, and the name used
    // in error reports. The returned path is that of the file really written, which callers must
    // use since it may differ from the plain name.
    const QString written = op.saveShiftValues({{1, 2}}, mDir->filePath(QStringLiteral("a.orvex")), QStringLiteral("a"));
    QCOMPARE(written, mDir->filePath(QStringLiteral("a_1.csv")));
    QCOMPARE(hashOf(existing), before);
    QCOMPARE(linesOf(written), QStringList({QStringLiteral("OrvexShiftValues"), QStringLiteral("1,2"), QString()}));
    QCOMPARE(errors.size(), 1);
    // The new name is reported through the error signal although the values were saved.
    QCOMPARE(errors.first(), QVariantList({QStringLiteral("a"), QStringLiteral("renamed")}));
}

void TestAlignOperation::shiftFileUnwritable()
{
    AlignOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    const QString target = mDir->filePath(QStringLiteral("no/such/folder/a.orvex"));
    // The folder is not created for the shift file. An empty return value together with the
    // "unsaved" report tells the caller that nothing was written, and an empty target path gives
    // the same outcome.
    QCOMPARE(op.saveShiftValues({{1, 2}}, target, QStringLiteral("a")), QString());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), QVariantList({QStringLiteral("a"), QStringLiteral("unsaved")}));
    QCOMPARE(op.saveShiftValues({{1, 2}}, QString(), QStringLiteral("b")), QString());
    QCOMPARE(errors.last(), QVariantList({QStringLiteral("b"), QStringLiteral("unsaved")}));
}

void TestAlignOperation::replayedShiftFileIsPixelIdentical()
{
    // Nine frames whose shifts fall on halves, thirds and whole pixels, both signs. Each frame
    // is moved by its estimate at the nearest pixel, halves up (2.5 -> 3, -2.5 -> -2), the
    // file records that move, and aligning the same frames again from the file gives the very
    // same pixels. Saving truncated values moved five of these frames differently on replay.
    MemoryAnswer memory(true);
    const Image reference = sceneFrame(128, 77);
    // Eight of the coordinates have a fraction of one half, the case where rounding up, rounding
    // away from zero and truncating part ways. The others are whole numbers or lie near thirds,
    // and all of them fall on or close to the grid of sixths.
    const QVector<QPointF> moves{{0, 0}, {2.5, -2.5}, {-0.5, 0.5}, {1.5, 0.667}, {-1.5, -0.667},
                                 {0.667, -3.5}, {-2.333, 3.5}, {4.0, -1.333}, {-0.333, 0.333}};
    QList<Image> frames;
    for (const QPointF& m : moves)
        frames << movedScene(128, 77, m.x(), m.y());
    const QString stack = writeStack(QStringLiteral("replay.orvex"), frames);

    AlignOperation first;
    first.setSingleDataSet(true);
    first.setCurrentFilePath(stack);
    part<QCheckBox>(first.optionsWidget(), "cb_saveValues")->setChecked(true);
    operationData data;
    // The reference is put in front, so frame i of the list becomes frame i + 1 of the run and the
    // saved lines begin with "0,0".
    data.frames = QList<Image>{reference} + frames;
    first.run(data);
    QCOMPARE(data.frames.size(), moves.size() + 1);

    QStringList expectedLines{QStringLiteral("OrvexShiftValues"), QStringLiteral("0,0")};
    int halves = 0;
    for (int i = 0; i < moves.size(); ++i) {
        cv::Point2d shift;
        AlignOperation::estimateShift(edges(frames.at(i)), edges(reference), 6, shift);
        const int x = int(std::floor(shift.x + 0.5));
        const int y = int(std::floor(shift.y + 0.5));
        halves += (std::fabs(shift.x - std::trunc(shift.x)) == 0.5) + (std::fabs(shift.y - std::trunc(shift.y)) == 0.5);
        expectedLines << QStringLiteral("%1,%2").arg(x).arg(y);
        QVERIFY2(samePixels(data.frames.at(i + 1), translated(frames.at(i), -x, -y, 0)), qPrintable(QString::number(i)));
    }
    // This guards the test itself: if the estimates no longer fell exactly on halves, the
    // comparisons could pass without testing how halves are rounded.
    QVERIFY(halves >= 6);
    const QString values = mDir->filePath(QStringLiteral("replay.csv"));
    QCOMPARE(linesOf(values), expectedLines << QString());

    ScriptedPrompt prompt;
    prompt.queuePath(values);
    AlignOperation replay;
    replay.setSingleDataSet(true);
    // A second stack is written because the saved file has ten values, one for the reference and
    // nine for the frames, while replay.orvex holds nine frames. With ten frames the counts agree
    // and no question is asked, so only a path is queued.
    replay.setCurrentFilePath(writeStack(QStringLiteral("replay2.orvex"), QList<Image>{reference} + frames));
    QWidget* form = replay.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    part<QPushButton>(form, "pb_select_shift")->click();
    QVERIFY(replay.usesShiftValueFile());
    operationData again;
    again.frames = QList<Image>{reference} + frames;
    replay.run(again);
    QCOMPARE(again.frames.size(), data.frames.size());
    for (int i = 0; i < again.frames.size(); ++i)
        QVERIFY2(samePixels(again.frames.at(i), data.frames.at(i)), qPrintable(QStringLiteral("frame %1").arg(i)));
}

void TestAlignOperation::runFromShiftFile()
{
    // Shifts applied from the file, nothing estimated; a frame without a value stays as it is.
    MemoryAnswer memory(true);
    const Image frame = sceneFrame(32, 12);
    const QString stack = writeStack(QStringLiteral("s.orvex"), {frame, frame, frame});
    const QString values = mDir->filePath(QStringLiteral("s.csv"));
    writeText(values, "OrvexShiftValues\n3,-5\n-2,1\n");
    ScriptedPrompt prompt;
    prompt.queuePath(values);
    // The file has two values for three frames, so the question about the count appears. Answering
    // No must leave the file unused, and choosing it once more with Yes must still work.
    prompt.queueButton(QMessageBox::No);
    AlignOperation op;
    op.setSingleDataSet(true);
    op.setCurrentFilePath(stack);
    QWidget* form = op.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    part<QPushButton>(form, "pb_select_shift")->click();
    QVERIFY(!op.usesShiftValueFile()); // answered No
    prompt.queuePath(values);
    prompt.queueButton(QMessageBox::Yes);
    part<QPushButton>(form, "pb_select_shift")->click();
    QVERIFY(op.usesShiftValueFile());
    QCOMPARE(op.shiftValues().size(), 3);

    operationData data;
    // The list was filled up to three values when the file was chosen. The fourth frame has none
    // at all and must be passed through unmoved, not read past the end of the list.
    data.frames = {frame, frame, frame, frame}; // one more frame than values
    op.run(data);
    QCOMPARE(data.frames.size(), 4);
    // A value in the file is the shift of the frame against its reference, so (3, -5) moves the
    // content by the opposite, (-3, 5).
    QVERIFY(samePixels(data.frames.at(0), translated(frame, -3, 5, 0)));
    QVERIFY(samePixels(data.frames.at(1), translated(frame, 2, -1, 0)));
    QVERIFY(samePixels(data.frames.at(2), frame));
    QVERIFY(samePixels(data.frames.at(3), frame));

    // The file path with the same values.
    QString file = stack;
    op.process(file);
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 3);
    QVERIFY(samePixels(out.at(0), translated(frame, -3, 5, 0)));
    QVERIFY(samePixels(out.at(2), frame));
}

void TestAlignOperation::shiftFileRefusesNonSquare()
{
    MemoryAnswer memory(true);
    Image wide;
    wide.setMat(cv::Mat(8, 12, CV_16UC1, cv::Scalar(9)));
    const QString stack = writeStack(QStringLiteral("w.orvex"), {wide, wide});
    const QString values = mDir->filePath(QStringLiteral("w.csv"));
    // Two values for two frames, so the file is accepted without a question. The refusal has to
    // come from the run itself, although applying given shifts needs no spectrum.
    writeText(values, "OrvexShiftValues\n1,1\n1,1\n");
    ScriptedPrompt prompt;
    prompt.queuePath(values);
    AlignOperation op;
    op.setCurrentFilePath(stack);
    QWidget* form = op.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    part<QPushButton>(form, "pb_select_shift")->click();
    QVERIFY(op.usesShiftValueFile());
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    operationData data;
    data.frames = {wide, wide};
    op.run(data);
    QVERIFY(samePixels(data.frames.at(0), wide));
    QString file = stack;
    op.process(file);
    QCOMPARE(file, stack);
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors.last(), QVariantList({stack, QStringLiteral("Align")}));
}

// ---------------------------------------------------------------------------------------------
// Options

void TestAlignOperation::interactiveChoices()
{
    AlignOperation op;
    QWidget* form = op.optionsWidget();
    QCOMPARE(form->size(), QSize(353, 163));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(part<QGroupBox>(form, "gb_alignment_option")->title(), QStringLiteral("Alignment options"));
    QCOMPARE(part<QLabel>(form, "label_7")->text(), QStringLiteral("Select Alignment Method"));
    QCOMPARE(part<QCheckBox>(form, "cb_saveValues")->text(), QStringLiteral("Save Alignment Values"));
    QCOMPARE(part<QPushButton>(form, "pb_select_file")->text(), QStringLiteral("Select File"));
    QCOMPARE(part<QPushButton>(form, "pb_select_shift")->text(), QStringLiteral("Select File"));
    QComboBox* box = choices(form);
    QCOMPARE(comboTexts(box), QStringList({"First Frame Of Current Image Set", "Select Frame From Current Image Set",
                                 "Select Other Image Set And Frame", "Select From Alignment Value File"}));
    QCOMPARE(box->currentIndex(), 0);

    struct Expect
    {
        QString choice;
        bool file, shift, save;
    };
    // Visibility per choice (the frame chooser of the second choice has no file to list: the
    // operation has no current file, so it is cancelled at once by an empty list).
    const QList<Expect> table{{AlignOperation::otherImageSetText, true, false, true},
                              {AlignOperation::shiftValueFileText, false, true, false},
                              {AlignOperation::firstFrameOfCurrentText, false, false, true}};
    // The combo box stands at its first entry, and each row of the table picks another entry than
    // the one before. This matters because QComboBox signals a change only when the index really
    // changes.
    for (const Expect& e : table) {
        box->setCurrentText(e.choice);
        // isHidden() is used since the form is never shown: isVisible() would be false for each of
        // its children, whatever the choice.
        QCOMPARE(!part<QPushButton>(form, "pb_select_file")->isHidden(), e.file);
        QCOMPARE(!part<QPushButton>(form, "pb_select_shift")->isHidden(), e.shift);
        QCOMPARE(!part<QCheckBox>(form, "cb_saveValues")->isHidden(), e.save);
    }
    QVERIFY(part<QLabel>(form, "lb_choosenFilename")->isHidden());

    // Choosing the reference file: caption, filter; cancelled, the path and label are empty.
    ScriptedPrompt prompt;
    box->setCurrentText(AlignOperation::otherImageSetText);
    // No path has been queued, so the dialog is cancelled. The label becomes visible all the same,
    // with no text.
    part<QPushButton>(form, "pb_select_file")->click();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Load alignment image file"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("Alignment image files (*.tif *.tiff *.orvex)"));
    QVERIFY(!part<QLabel>(form, "lb_choosenFilename")->isHidden());
    QCOMPARE(part<QLabel>(form, "lb_choosenFilename")->text(), QString());
    QVERIFY(op.alignmentFilePath().isEmpty());
}

void TestAlignOperation::batchChoices()
{
    AlignOperation op;
    QWidget* form = op.optionsWidget();
    part<QCheckBox>(form, "cb_saveValues")->setChecked(true);
    QVERIFY(op.savesShiftValues());
    // The batch form is the same widget with its choices replaced, so pointers to its parts stay
    // valid. Switching to it also resets the tick set above.
    QCOMPARE(op.batchOptionsWidget(), form);
    QComboBox* box = choices(form);
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("First Frame Of Each Image Set"));
    QCOMPARE(box->itemText(1), QStringLiteral("Select First Frame From..."));
    QVERIFY(!op.savesShiftValues());
    QVERIFY(!part<QCheckBox>(form, "cb_saveValues")->isChecked());
    QVERIFY(!part<QCheckBox>(form, "cb_saveValues")->isHidden()); // shown again by the first choice
    QVERIFY(part<QLabel>(form, "lb_choosenFilename")->isHidden());
    box->setCurrentIndex(1);
    QVERIFY(!part<QPushButton>(form, "pb_select_file")->isHidden());
    QVERIFY(part<QCheckBox>(form, "cb_saveValues")->isHidden());
    QVERIFY(part<QPushButton>(form, "pb_select_shift")->isHidden());
}

void TestAlignOperation::choiceReplacesEarlierOne()
{
    // A shift file chosen first, then the first frame: the run estimates again.
    const Image frame = sceneFrame(16, 2);
    const QString stack = writeStack(QStringLiteral("t.orvex"), {frame});
    const QString values = mDir->filePath(QStringLiteral("t.csv"));
    writeText(values, "OrvexShiftValues\n4,4\n");
    ScriptedPrompt prompt;
    AlignOperation op;
    // One frame and one value, so the shift file is taken without a question.
    op.setCurrentFilePath(stack);
    QWidget* form = op.optionsWidget();
    choices(form)->setCurrentText(AlignOperation::shiftValueFileText);
    prompt.queuePath(values);
    part<QPushButton>(form, "pb_select_shift")->click();
    QVERIFY(op.usesShiftValueFile());
    choices(form)->setCurrentText(AlignOperation::firstFrameOfCurrentText);
    QVERIFY(!op.usesShiftValueFile());
    // A reference file chosen, then the first frame of each set: no reference file any more.
    QCOMPARE(op.batchOptionsWidget(), form);
    choices(form)->setCurrentText(AlignOperation::firstFrameFromText);
    prompt.queuePath(stack);
    part<QPushButton>(form, "pb_select_file")->click();
    QCOMPARE(op.alignmentFilePath(), stack);
    choices(form)->setCurrentText(AlignOperation::firstFrameOfEachText);
    // With neither a path nor a reference image left, each stack falls back to its own first
    // frame.
    QVERIFY(op.alignmentFilePath().isEmpty());
    QVERIFY(op.referenceImage().getMat().empty());
}

void TestAlignOperation::frameChosenAsReference()
{
    // "Select Frame From Current Image Set" lists the frames of the file in view at once; the
    // frame picked is the reference. "Select Other Image Set And Frame" does the same for the
    // file chosen with its button.
    const QList<Image> frames{sceneFrame(128, 41), sceneFrame(128, 42), sceneFrame(128, 43)};
    const QString stack = writeStack(QStringLiteral("cur.orvex"), frames);
    const QString other = writeStack(QStringLiteral("other.orvex"), {sceneFrame(128, 44), sceneFrame(128, 45)});
    // The frame chooser is modal and blocks the call that opens it. The zero timer must therefore
    // be started first; it fires inside the dialog's event loop, notes the entries, selects the
    // row and accepts. Rows count from 0 while the entries begin at "1", so row 1 is the frame
    // listed as "2". The list passed in has to outlive the dialog.
    auto pickRow = [](int row, QStringList* listed) {
        QTimer::singleShot(0, [row, listed] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("list_Frames"));
            QVERIFY(list);
            for (int i = 0; i < list->count(); ++i)
                *listed << list->item(i)->text();
            list->setCurrentRow(row);
            dialog->accept();
        });
    };
    ScriptedPrompt prompt;
    AlignOperation op;
    op.setCurrentFilePath(stack);
    QWidget* form = op.optionsWidget();
    QStringList listed;
    pickRow(1, &listed);
    choices(form)->setCurrentText(AlignOperation::frameFromCurrentText);
    QCOMPARE(listed, QStringList({"1", "2", "3"}));
    QVERIFY(samePixels(op.referenceImage(), frames.at(1)));

    // pickRow() appends to the list, so the entries of the first dialog have to go before the
    // second one.
    listed.clear();
    choices(form)->setCurrentText(AlignOperation::otherImageSetText);
    prompt.queuePath(other);
    pickRow(1, &listed);
    part<QPushButton>(form, "pb_select_file")->click();
    QCOMPARE(listed, QStringList({"1", "2"}));
    QVERIFY(samePixels(op.referenceImage(), sceneFrame(128, 45)));
    QCOMPARE(part<QLabel>(form, "lb_choosenFilename")->text(), other);

    // A cancelled chooser leaves no reference: the first frame of each stack is used.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    // The combo box stands at another choice by now, so selecting this one again is a real change
    // and opens the chooser.
    choices(form)->setCurrentText(AlignOperation::frameFromCurrentText);
    QVERIFY(op.referenceImage().getMat().empty());
}

void TestAlignOperation::concurrentBatch()
{

    // Eight files through the real queue, several at once on one operation: each output holds
    // its own file's frames aligned, each file's shift values its own.
    QStringList inputs;
    QList<Image> references;
    QList<QStringList> expectedLines;
    for (int i = 0; i < 8; ++i) {
        // A seed of its own per file makes the scenes differ, so frames or shift values mixed up
        // between files running at the same time would be noticed.
        const Image reference = sceneFrame(128, 100 + uint64_t(i));
        // The moves vary with i as well. For i = 5 they are (2, -1) and (-2, 2).
        const QList<Image> frames{reference, translated(reference, i % 3, -(i % 2), 1000),
                                  translated(reference, -1 - i % 2, 2, 1000)};
        references << reference;
        inputs << writeStack(QStringLiteral("batch/f%1.orvex").arg(i), frames);
        // Each file's own estimates, as the whole-pixel moves applied.
        QStringList lines{QStringLiteral("OrvexShiftValues")};
        for (const Image& frame : frames) {
            cv::Point2d shift;
            AlignOperation::estimateShift(edges(frame), edges(reference), 6, shift);
            lines << QStringLiteral("%1,%2").arg(int(std::floor(shift.x + 0.5))).arg(int(std::floor(shift.y + 0.5)));
        }
        expectedLines << (lines << QString());
    }
    auto op = QSharedPointer<AlignOperation>::create();
    op->optionsWidget();
    part<QCheckBox>(op->optionsWidget(), "cb_saveValues")->setChecked(true);
    std::atomic_int steps{0};
    // The steps are sent while files are processed on worker threads. A direct connection runs the
    // counter in the sending thread, hence the atomic; a queued one would wait for an event loop
    // and might not have counted by the time of the check.
    connect(op.data(), &Operation::concurrentProgress, op.data(), [&](QString, int) { ++steps; }, Qt::DirectConnection);
    // At least four threads, so that files overlap even on a machine with fewer cores.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThreadPool::globalInstance()->maxThreadCount()));
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(inputs.size());
    queue.startBatchForFilenames(inputs);
    // Checked right after the call, which relies on startBatchForFilenames() returning when the
    // batch is done. Eight files with three frames each make 24 steps.
    QCOMPARE(steps.load(), 8 * 3);
    for (int i = 0; i < 8; ++i) {
        const QList<Image> out = readStack(mDir->filePath(QStringLiteral("batch/f%1_Aligned.orvex").arg(i)));
        QCOMPARE(out.size(), 3);
        QVERIFY(samePixels(out.at(0), references.at(i)));
        const QStringList lines = linesOf(mDir->filePath(QStringLiteral("batch/f%1_Aligned.csv").arg(i)));
        QCOMPARE(lines, expectedLines.at(i));
    }
}

// Supplies main() with a QApplication, which the option forms need. The include after it brings in
// the meta-object code of the test class, necessary because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_MAIN(TestAlignOperation)
#include "test_alignoperation.moc"
