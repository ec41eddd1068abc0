// ΔF/F0 of image stacks: results against numpy tables (both the in-memory and the file
// path), the edge cases of the computation, the options form, progress, and the file rules:
// no output ever lands on an input or an existing file, temporary stacks go away.
#include <QComboBox>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Tessor/operations/DfOverFOperation.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/tessor/DfOverFReference.h"
#include "tests/tessor/TessorFixtures.h"

using namespace tessor;

namespace {
// Selects "No" by its text. A combo box that is not editable ignores setCurrentText when no item
// matches, so a reworded item would leave the correction switched on.
void noTemporal(DfOverFOperation& op)
{
    op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_removeTemporal"))->setCurrentText("No");
}
} // namespace

// Each slot builds its own DfOverFOperation and drives it through run(), on frames held in memory,
// or through process(), on a file path, or through an OperationQueue. Options are set through the
// real form's widgets, so the form's wiring is tested along with the computation.
class TestDfOverF : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void againstNumpy_data();
    void againstNumpy();
    void edgeCases_data();
    void edgeCases();
    void inMemoryMatchesTheMatrixSteps_data();
    void inMemoryMatchesTheMatrixSteps();
    void outputNames_data();
    void outputNames();
    void optionsForm();
    void darkFrameDialog();
    void darkFrameOfAnotherSize_data();
    void darkFrameOfAnotherSize();
    void refusedInputs_data();
    void refusedInputs();
    void framesOfAnotherSize();
    void batchProgress();
    void singleRunProgress();
    void inputsAndExistingFilesUntouched();
    void temporaryStacksGo();
    void concurrentBatchOfEight();

private:
    // Writes frames under the current test's folder and returns the full path, or an empty string
    // when writing fails. The name may contain subfolders.
    QString writeStack(const QString& name, const QList<Image>& frames);
    // Runs op on frames in memory (plenty of memory) or through the file path (none).
    QList<Image> runOn(DfOverFOperation& op, const QList<Image>& frames, bool inMemory);
    // Picks the dark frame the way a user does, by clicking the button and answering the file
    // dialog.
    void setDarkFrame(DfOverFOperation& op, const QString& path);

    // Lives as long as the test object and serves as the temporary folder of the whole process.
    QTemporaryDir mTmp;
    // Input and output folder of a single data row; init() replaces it.
    QScopedPointer<QTemporaryDir> mDir;
};

// Must run before any operation writes a temporary stack, because it redirects TMPDIR for the
// process. A failed check here makes Qt Test skip all the test functions.
void TestDfOverF::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    QVERIFY(mTmp.isValid());
    // Temporary stacks go to the system's temporary folder: this test's own.
    qputenv("TMPDIR", mTmp.path().toLocal8Bit());
    // Confirms that the redirection took effect. temporaryStacksGo() deletes a folder below
    // QDir::tempPath() recursively, which must not happen in the system's real temporary folder.
    QCOMPARE(QDir::tempPath(), QDir(mTmp.path()).canonicalPath());
}

// Qt Test calls this before every data row, not just once per function. Resetting the pointer
// deletes the former QTemporaryDir and the files in it, so fixed names such as "a.orvex" can be
// used again without colliding.
void TestDfOverF::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

// Runs even when a failed check made the test return early, so a meminfo path set during one row
// does not carry over to the next.
void TestDfOverF::cleanup()
{
    SystemMemory::setMeminfoPath(QString());
}

QString TestDfOverF::writeStack(const QString& name, const QList<Image>& frames)
{
    // The folders in the name are created first, for names such as "one/c.orvex" or
    // "x.orvex/b.h5".
    const QString path = mDir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!writeDataFileStack(path, frames))
        return QString();
    return path;
}

// The answer has to be queued before the click, because click() runs the connected slot, and with
// it the dialog, before it returns. A failed QVERIFY in here only leaves this helper; the calling
// test goes on.
void TestDfOverF::setDarkFrame(DfOverFOperation& op, const QString& path)
{
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    auto* button = op.optionsWidget()->findChild<QPushButton*>(QStringLiteral("pb_dark"));
    QVERIFY(button);
    button->click();
}

QList<Image> TestDfOverF::runOn(DfOverFOperation& op, const QList<Image>& frames, bool inMemory)
{
    // Stays in force until the function returns, so it has to be created before run() and covers
    // the whole run.
    MemoryAnswer memory(inMemory);
    op.setSingleDataSet(true);
    operationData data;
    data.frames = frames;
    // Nothing is written under this name here. It gives the run a source name, and the file path
    // is recognised by the record naming another file afterwards.
    data.filePath = mDir->filePath(QStringLiteral("shown.orvex"));
    op.run(data);
    if (inMemory)
        return data.frames;
    // Not enough memory: the frames stay, the result is a data file named in the record.
    if (data.frames.size() != frames.size() || data.filePath == mDir->filePath(QStringLiteral("shown.orvex")))
        return QList<Image>();
    // An unexpected record gave an empty list above, which makes the callers' size comparison fail
    // instead of reading a wrong file. The result is removed after reading so that it does not
    // pile up in the temporary folder.
    const QList<Image> result = readStack(data.filePath);
    QFile::remove(data.filePath);
    return result;
}

// Builds eight rows: the four combinations of correction and dark frame, once per path. Both paths
// are held to the same tables, so they must also agree with each other.
void TestDfOverF::againstNumpy_data()
{
    QTest::addColumn<bool>("temporal");
    QTest::addColumn<bool>("withDark");
    QTest::addColumn<bool>("inMemory");
    for (bool inMemory : {true, false}) {
        const char* where = inMemory ? "memory" : "file";
        QTest::addRow("temporal, dark, %s", where) << true << true << inMemory;
        QTest::addRow("temporal, %s", where) << true << false << inMemory;
        QTest::addRow("dark, %s", where) << false << true << inMemory;
        QTest::addRow("plain, %s", where) << false << false << inMemory;
    }
}

void TestDfOverF::againstNumpy()
{
    QFETCH(bool, temporal);
    QFETCH(bool, withDark);
    QFETCH(bool, inMemory);
    using namespace dfOverFReference;
    // Four tables, one for each combination of the two options; the path taken plays no part in
    // the choice.
    const unsigned short* expected = temporal ? (withDark ? temporalWithDark : temporalNoDark)
                                              : (withDark ? plainWithDark : plainNoDark);
    const QList<Image> input = framesFromTable(stack, frames, side);
    DfOverFOperation op;
    if (!temporal)
        op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_removeTemporal"))->setCurrentText("No");
    // Checks that the form's setting reached the operation before comparing pixels; otherwise a
    // broken combo box would look like an arithmetic error.
    QCOMPARE(op.removeTemporal(), temporal);
    // The dark frame goes through a file even for the in-memory rows, since the form only takes a
    // path.
    if (withDark)
        setDarkFrame(op, writeStack(QStringLiteral("dark.orvex"), framesFromTable(dark, 1, side)));

    const QList<Image> output = runOn(op, input, inMemory);
    const QList<Image> want = framesFromTable(expected, frames, side);
    QCOMPARE(output.size(), frames);
    for (int f = 0; f < frames; ++f) {
        QCOMPARE(rowsOf(output.at(f)), rowsOf(want.at(f)));
        // Every frame keeps its own settings.
        QCOMPARE(output.at(f).getTimestamp(), input.at(f).getTimestamp());
        QCOMPARE(output.at(f).getExposure(), input.at(f).getExposure());
        QCOMPARE(output.at(f).getSensorId(), 7);
    }
}

// The black-frame row expects 50, 0, 50: the correction brings the frames of 1100 and 1000 to one
// common level L and leaves the black one at 0. The mean over time is then 2L/3, and (L - 2L/3) /
// (2L/3) is 50 %. The black frame comes to -100 %, which is stored as 0.
void TestDfOverF::edgeCases_data()
{
    QTest::addColumn<QList<Image>>("frames");
    QTest::addColumn<bool>("temporal");
    QTest::addColumn<bool>("zeroDark");
    QTest::addColumn<QList<int>>("expected"); // pixel (0, 0) of every frame
    const QList<Image> constant{flatFrame(4, 4, 800), flatFrame(4, 4, 800), flatFrame(4, 4, 800)};
    // Mean 1000: one frame 10 % above it, one 10 % below.
    const QList<Image> swing{flatFrame(4, 4, 1100), flatFrame(4, 4, 900)};
    // Frames c_t x base: the temporal correction makes them the constant stack.
    QList<Image> scaled;
    // The base has a pattern instead of one flat value. The frame means are 270, 540 and 1080, so
    // pixel (0, 0) divided by its frame's mean is 100/270 in all three frames and the factor c
    // cancels out.
    for (int c : {1, 2, 4})
        scaled << frameOf({{100 * c, 200 * c, 300 * c, 400 * c},
                           {150 * c, 250 * c, 350 * c, 450 * c},
                           {120 * c, 220 * c, 320 * c, 420 * c},
                           {110 * c, 210 * c, 310 * c, 410 * c}});
    QTest::newRow("constant") << constant << true << false << QList<int>{0, 0, 0};
    QTest::newRow("constant, no correction") << constant << false << false << QList<int>{0, 0, 0};
    // (1100 - 1000) / 1000 gives 10. The second frame gives -10, which the unsigned 16-bit result
    // holds as 0; negative changes are expected as 0 in all these tables.
    QTest::newRow("+10 % and -10 %") << swing << false << false << QList<int>{10, 0};
    QTest::newRow("c_t x base, corrected") << scaled << true << false << QList<int>{0, 0, 0};
    // Pixel (0, 0) runs 100, 200, 400 with mean 233.3. The first two lie below it and become 0;
    // the last gives 166.7 / 233.3, or 71.4 %, stored as 71.
    QTest::newRow("c_t x base, not corrected") << scaled << false << false << QList<int>{0, 0, 71};
    // Subtracting zeros must change nothing, so the expected values are those of the swing row
    // without a dark frame.
    QTest::newRow("all-zero dark frame") << swing << false << true << QList<int>{10, 0};
    // A black frame among others keeps its mean 0 instead of wiping out every pixel.
    QTest::newRow("black frame, corrected")
        << QList<Image>{flatFrame(4, 4, 1100), flatFrame(4, 4, 0), flatFrame(4, 4, 1000)} << true << false
        << QList<int>{50, 0, 50};
}

// Runs each row on both paths with a new operation each time, so that no option or dark frame
// carries over from one path to the other.
void TestDfOverF::edgeCases()
{
    QFETCH(QList<Image>, frames);
    QFETCH(bool, temporal);
    QFETCH(bool, zeroDark);
    QFETCH(QList<int>, expected);
    for (bool inMemory : {true, false}) {
        DfOverFOperation op;
        // Index 1 is "No"; optionsForm() pins the order of the items.
        if (!temporal)
            op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_removeTemporal"))->setCurrentIndex(1);
        if (zeroDark)
            setDarkFrame(op, writeStack(QStringLiteral("zero.orvex"), {flatFrame(4, 4, 0)}));
        const QList<Image> output = runOn(op, frames, inMemory);
        QCOMPARE(output.size(), expected.size());
        for (int f = 0; f < expected.size(); ++f) {
            const cv::Mat pixels = output.at(f).getMat();
            // The type is checked first because at<ushort>() reads the raw bytes as 16-bit values
            // whatever the matrix really holds.
            QCOMPARE(pixels.type(), CV_16UC1);
            QCOMPARE(int(pixels.at<ushort>(0, 0)), expected.at(f));
        }
        // Picks out the patterned stack without an extra column: in flat frames the first two
        // pixels are equal, in the c x base frames they are 100 and 200.
        if (frames.first().getMat().at<ushort>(0, 1) != frames.first().getMat().at<ushort>(0, 0) && temporal) {
            // Corrected c_t x base: every pixel of every frame equals its mean.
            for (const Image& frame : output)
                QCOMPARE(cv::countNonZero(frame.getMat()), 0);
        }
    }
}

void TestDfOverF::inMemoryMatchesTheMatrixSteps_data()
{
    QTest::addColumn<bool>("temporal");
    QTest::addColumn<bool>("withDark");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("count");
    // At 47 x 47 pixels of two bytes a frame takes 4418 bytes, so all 24 fit in a single block;
    // only the last row below needs more than one.
    QTest::newRow("temporal, dark") << true << true << 47 << 24;
    QTest::newRow("temporal") << true << false << 47 << 24;
    QTest::newRow("dark") << false << true << 47 << 24;
    QTest::newRow("plain") << false << false << 47 << 24;
    // The results' pixels are kept in blocks of 8 MiB, 16 such frames each: three blocks.
    QTest::newRow("temporal, dark, 40 frames of 512 x 512") << true << true << 512 << 40;
}

// The in-memory path goes frame by frame; its frames are the very ones the whole-stack matrix
// steps (one row per pixel, one column per frame) give, bit for bit, on a stack of noise with
// drifting brightness.
void TestDfOverF::inMemoryMatchesTheMatrixSteps()
{
    QFETCH(bool, temporal);
    QFETCH(bool, withDark);
    QFETCH(int, side);
    QFETCH(int, count);
    const int rows = side;
    const int cols = side;
    // The fixed seed gives the same noise on every run, so a mismatch can be reproduced.
    cv::RNG rng(75);
    QList<Image> input;
    for (int i = 0; i < count; ++i) {
        // A new matrix in each round, because cv::Mat copies share their pixels and a reused one
        // could make all frames show the last fill.
        cv::Mat pixels(rows, cols, CV_16UC1);
        // Both bounds rise with i, which gives the temporal correction a drift to remove. The
        // upper bound is exclusive: frame 0 holds 300 to 2999, frame 23 holds 760 to 3850.
        rng.fill(pixels, cv::RNG::UNIFORM, 300 + 20 * i, 3000 + 37 * i);
        Image frame;
        frame.setMat(pixels);
        frame.setTimestamp(QString::number(i * 50));
        input << frame;
    }
    cv::Mat darkPixels(rows, cols, CV_16UC1);
    // Dark values stop at 199, below the lowest stack value of 300, so the subtraction leaves at
    // least 101 and no pixel depends on how negative values are treated.
    rng.fill(darkPixels, cv::RNG::UNIFORM, 0, 200);
    Image dark;
    dark.setMat(darkPixels);

    DfOverFOperation op;
    if (!temporal)
        noTemporal(op);
    if (withDark)
        setDarkFrame(op, writeStack(QStringLiteral("dark.orvex"), {dark}));
    const QList<Image> output = runOn(op, input, true);

    // imagesToMatrix gets a list of its own; input is still needed below, for matrixToImages and
    // for the timestamps.
    QList<Image> copy = input;
    // The rectangle covers the whole frame, so the matrix has rows x cols rows and count columns.
    cv::Mat matrix = op.imagesToMatrix(copy, 1, cv::Rect(0, 0, cols, rows));
    if (withDark) {
        cv::Mat darkColumn;
        // Turns the dark frame into one column of rows x cols floats, in the same row-by-row pixel
        // order as the matrix. reshape() works without copying here because a freshly allocated
        // matrix is continuous.
        darkPixels.reshape(1, rows * cols).convertTo(darkColumn, CV_32F);
        DfOverFOperation::subtractDarkFrame(matrix, darkColumn);
    }
    // The order matters: the dark offset has to be gone before the frames' brightness is compared,
    // and the correction has to be done before the mean over time is taken.
    if (temporal)
        DfOverFOperation::removeGlobalTemporalVariations(matrix);
    DfOverFOperation::computeDfOverF(matrix);
    const QList<Image> want = DfOverFOperation::matrixToImages(matrix, input);

    QCOMPARE(output.size(), count);
    QCOMPARE(want.size(), count);
    for (int f = 0; f < count; ++f) {
        // NORM_INF is the largest difference of any pixel, so 0 means that the frames are
        // identical.
        QCOMPARE(cv::norm(output.at(f).getMat(), want.at(f).getMat(), cv::NORM_INF), 0.0);
        QCOMPARE(output.at(f).getTimestamp(), input.at(f).getTimestamp());
    }
}

void TestDfOverF::outputNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("data file") << "a.orvex" << "a_DF.orvex";
    // The suffix goes before the first ".orvex" of the file name, and what follows is kept.
    QTest::newRow("first .orvex") << "a.orvex.orvex" << "a_DF.orvex.orvex";
    QTest::newRow("h5 file") << "a.h5" << "a_DF.orvex";
    QTest::newRow("no extension") << "a" << "a_DF.orvex";
    // Only the file name may change. A plain search for ".orvex" in the whole path would hit the
    // folder and send the output elsewhere.
    QTest::newRow("folder with .orvex") << "x.orvex/b.h5" << "x.orvex/b_DF.orvex";
}

// Checks the name twice: as computed by outputName(), and as used by process(), which replaces the
// path it is given with that of the result. The input's hash shows that it was only read.
void TestDfOverF::outputNames()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(imageStackFiles::outputName(input, dfOverFSuffix), output);
    const QString path = writeStack(input, {flatFrame(4, 4, 900), flatFrame(4, 4, 1100)});
    QVERIFY(!path.isEmpty());
    const QByteArray before = hashOf(path);
    DfOverFOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(output));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(readStack(file).size(), 2);
    QCOMPARE(hashOf(path), before);
}

void TestDfOverF::optionsForm()
{
    DfOverFOperation op;
    QWidget* form = op.optionsWidget();
    QVERIFY(form);
    // Single runs and batches share one form, so a choice made in either holds for both.
    QCOMPARE(op.batchOptionsWidget(), form);
    QVERIFY(!form->parent());
    QCOMPARE(form->size(), QSize(431, 142));
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form->findChild<QGroupBox*>(QStringLiteral("gb_optionDelta"))->title(), QStringLiteral("DF/F  options"));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("lb_darkframe"))->text(), QStringLiteral("No dark frame selected"));
    QCOMPARE(form->findChild<QPushButton*>(QStringLiteral("pb_dark"))->text(), QStringLiteral("Choose a darkframe"));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("label_3"))->text(),
             QStringLiteral("Remove global temporal variations: "));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("label"))->text(),
             QStringLiteral("*The correction is more precise if a dark frame is subtracted."));
    auto* temporal = form->findChild<QComboBox*>(QStringLiteral("cb_removeTemporal"));
    QCOMPARE(temporal->count(), 2);
    QCOMPARE(temporal->itemText(0), QStringLiteral("Yes"));
    QCOMPARE(temporal->itemText(1), QStringLiteral("No"));
    QCOMPARE(temporal->currentText(), QStringLiteral("Yes"));
    QVERIFY(op.removeTemporal());
    temporal->setCurrentText(QStringLiteral("No"));
    QVERIFY(!op.removeTemporal());
    temporal->setCurrentText(QStringLiteral("Yes"));
    QVERIFY(op.removeTemporal());
    QCOMPARE(op.suffix(), QStringLiteral("_DF"));
    QVERIFY(op.isUsableInBatch());
    QVERIFY(op.mayRunFilesConcurrently());
    QVERIFY(!op.endsWorkflow());

    // Saves a picture of the form only when the variable names a folder; ordinary runs never show
    // the window.
    const QString out = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(form->grab().save(out + QStringLiteral("/issue-50-dfoverf-options.png")));
    }
}

void TestDfOverF::darkFrameDialog()
{
    DfOverFOperation op;
    auto* label = op.optionsWidget()->findChild<QLabel*>(QStringLiteral("lb_darkframe"));
    ScriptedPrompt prompt;
    // Only one answer is queued. The first click uses it up, so the second click below meets an
    // empty queue and counts as a cancelled dialog. The file is not created here: choosing it just
    // stores the path.
    prompt.queuePath(QStringLiteral("/data/dark.tif"));
    op.optionsWidget()->findChild<QPushButton*>(QStringLiteral("pb_dark"))->click();
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().kind, QStringLiteral("open"));
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Load Dark image file"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("Dark image files (*.tif *.tiff *.orvex)"));
    QCOMPARE(label->text(), QStringLiteral("/data/dark.tif"));
    QCOMPARE(op.darkFramePath(), QStringLiteral("/data/dark.tif"));
    // Cancelling the dialog clears the earlier choice.
    op.optionsWidget()->findChild<QPushButton*>(QStringLiteral("pb_dark"))->click();
    QCOMPARE(label->text(), QStringLiteral("No dark frame selected"));
    QVERIFY(op.darkFramePath().isEmpty());
}

// The dark frame must have the frames' size, whatever their shape: one of another size is
// refused on both paths with both sizes named; a non-square stack with its own size's dark
// frame is processed.
void TestDfOverF::darkFrameOfAnotherSize_data()
{
    QTest::addColumn<QSize>("stack");
    QTest::addColumn<QSize>("dark");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("square stack, larger dark frame")
        << QSize(4, 4) << QSize(5, 5) << "Df: dark frame 5 x 5, stack frames 4 x 4";
    QTest::newRow("non-square stack, square dark frame")
        << QSize(6, 4) << QSize(4, 4) << "Df: dark frame 4 x 4, stack frames 6 x 4";
    // The turned dark frame has the same 24 pixels as the stack's frames, so a check of the pixel
    // count alone would let it through; width and height must each match.
    QTest::newRow("non-square stack, dark frame turned") << QSize(6, 4) << QSize(4, 6)
                                                        << "Df: dark frame 4 x 6, stack frames 6 x 4";
    QTest::newRow("non-square stack, dark frame of its size") << QSize(6, 4) << QSize(6, 4) << QString();
}

void TestDfOverF::darkFrameOfAnotherSize()
{
    QFETCH(QSize, stack);
    QFETCH(QSize, dark);
    // Empty means that the dark frame is accepted. Otherwise it is the exact reason sent with the
    // error; the log check further down drops its first four characters, "Df: ", and looks for the
    // rest.
    QFETCH(QString, refusal);
    const QList<Image> frames{flatFrame(stack.width(), stack.height(), 900),
                              flatFrame(stack.width(), stack.height(), 1100)};
    const QString input = writeStack(QStringLiteral("a.orvex"), frames);
    DfOverFOperation op;
    setDarkFrame(op, writeStack(QStringLiteral("dark.orvex"), {flatFrame(dark.width(), dark.height(), 10)}));
    // Watches both halves of the test; it is cleared between process() and run() so that each half
    // counts its own errors.
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    const QString output = mDir->filePath(QStringLiteral("a_DF.orvex"));
    if (refusal.isEmpty()) {
        QCOMPARE(errors.count(), 0);
        QCOMPARE(file, output);
        const QList<Image> back = readStack(output);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back.at(0).getMat().cols, stack.width());
        QCOMPARE(back.at(0).getMat().rows, stack.height());
    } else {
        QCOMPARE(file, input);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first(), (QList<QVariant>{input, refusal}));
        QVERIFY(!QFileInfo::exists(output));
        // The error log says why, with the sizes.
        QVERIFY2(ErrorManager::reasonText(refusal).contains(refusal.mid(4)), qPrintable(ErrorManager::reasonText(refusal)));
    }

    // In memory: refused with the same reason and the frames as they were, or processed.
    errors.clear();
    operationData data;
    data.frames = frames;
    data.filePath = input;
    // No memory answer is faked here, so the in-memory path relies on the machine having room for
    // two tiny frames.
    op.run(data);
    QCOMPARE(data.frames.size(), 2);
    if (refusal.isEmpty()) {
        QCOMPARE(errors.count(), 0);
        // The correction is on by default and turns two flat frames into a constant stack, so the
        // second frame becomes 0 and must differ from its input of 1100.
        QVERIFY(!samePixels(data.frames.at(1), frames.at(1)));
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first(), (QList<QVariant>{input, refusal}));
        QVERIFY(samePixels(data.frames.at(1), frames.at(1)));
    }
}

void TestDfOverF::refusedInputs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("text file") << "text";
    QTest::newRow("no Images group") << "nogroup";
    QTest::newRow("no frame") << "empty";
}

// Whatever is wrong with the input, the outcome is the same: the path stays, one "read" error is
// sent, and no file is added. The "missing" row writes nothing at all.
void TestDfOverF::refusedInputs()
{
    QFETCH(QString, kind);
    const QString input = mDir->filePath(QStringLiteral("in.orvex"));
    if (kind == QLatin1String("text")) {
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a data file\n");
    } else if (kind == QLatin1String("nogroup")) {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(input));
        manager.closeFile();
    } else if (kind == QLatin1String("empty")) {
        HDF5MicroscopeManager manager;
        QVERIFY(manager.createFile(input));
        const hid_t group = manager.createGroup(QStringLiteral("Images"));
        QVERIFY(group >= 0);
        // The group is closed before the file, because by default HDF5 keeps a file open as long
        // as an object in it is open.
        H5Gclose(group);
        manager.closeFile();
    }
    const QByteArray before = hashOf(input);
    DfOverFOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QSignalSpy counts(&op, &Operation::nbImages);
    QString file = input;
    op.process(file);
    QCOMPARE(file, input);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first(), (QList<QVariant>{input, QStringLiteral("read")}));
    // The frame count may be announced only once the stack has proved readable, or a batch would
    // wait for steps that never come.
    QCOMPARE(counts.count(), 0);
    QCOMPARE(hashOf(input), before);
    // Counts the files in the folder to catch a half-written output: just the input may be there,
    // or nothing when it was missing.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files).size(), kind == QLatin1String("missing") ? 0 : 1);
}

// The odd frame sits in the middle, so looking at the first and last frames would not find it.
// Both process() and run() must refuse the whole stack.
void TestDfOverF::framesOfAnotherSize()
{
    const QList<Image> frames{flatFrame(4, 4, 900), flatFrame(6, 6, 1100), flatFrame(4, 4, 1000)};
    const QString input = writeStack(QStringLiteral("a.orvex"), frames);
    DfOverFOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = input;
    op.process(file);
    QCOMPARE(file, input);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(1).toString(), QStringLiteral("size"));
    QVERIFY(!QFileInfo::exists(mDir->filePath(QStringLiteral("a_DF.orvex"))));

    operationData data;
    data.frames = frames;
    op.run(data);
    // The spy is not cleared, so this is the error from process() plus one from run().
    QCOMPARE(errors.count(), 2);
    QCOMPARE(data.frames.size(), 3);
    QVERIFY(samePixels(data.frames.at(2), frames.at(2)));
}

// In a batch the operation announces its frame count once and then sends one step of 1 per frame.
// The percentage signal must stay silent, since it belongs to single runs.
void TestDfOverF::batchProgress()
{
    const int n = 7;
    QList<Image> frames;
    for (int i = 0; i < n; ++i)
        frames << flatFrame(4, 4, 1000 + 10 * i);
    const QString input = writeStack(QStringLiteral("b.orvex"), frames);
    DfOverFOperation op;
    op.setSingleDataSet(false);
    QSignalSpy counts(&op, &Operation::nbImages);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QString file = input;
    op.process(file);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.first().first().toInt(), n);
    QCOMPARE(steps.count(), n);
    for (const QList<QVariant>& step : qAsConst(steps)) {
        QCOMPARE(step.at(0).toString(), DfOverFOperation::calculatingText());
        QCOMPARE(step.at(1).toInt(), 1);
    }
    QCOMPARE(progress.count(), 0);
}

void TestDfOverF::singleRunProgress()
{
    const int n = 10;
    QList<Image> frames;
    for (int i = 0; i < n; ++i)
        frames << flatFrame(4, 4, 1000 + 10 * i);
    const QString input = writeStack(QStringLiteral("p.orvex"), frames);
    DfOverFOperation op;
    op.setSingleDataSet(true);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    QString file = input;
    op.process(file);
    QCOMPARE(steps.count(), 0);
    // By the formula below, step 3 gives 10 and step 27 gives 90. The last step, 29, gives 96, so
    // 100 is not among the values.
    QList<int> values;
    for (const QList<QVariant>& p : qAsConst(progress)) {
        QCOMPARE(p.at(0).toString(), QStringLiteral("<b>Calculating </b><b>") + QChar(0x0394) + QStringLiteral("F/F0</b>"));
        values << p.at(1).toInt();
    }
    // Three passes over ten frames: (100 x step) / 30 at each multiple of 10.
    QCOMPARE(values, (QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

void TestDfOverF::inputsAndExistingFilesUntouched()
{
    const QList<Image> frames{flatFrame(4, 4, 900), flatFrame(4, 4, 1100)};
    // An ".h5" input, an existing output of the intended name, and two inputs of one name
    // in two folders, run as one concurrent batch.
    const QString h5 = writeStack(QStringLiteral("h/a.h5"), frames);
    const QString orvex = writeStack(QStringLiteral("e/a.orvex"), frames);
    const QString taken = writeStack(QStringLiteral("e/a_DF.orvex"), {flatFrame(4, 4, 3)});
    const QString one = writeStack(QStringLiteral("one/c.orvex"), frames);
    const QString two = writeStack(QStringLiteral("two/c.orvex"), {flatFrame(4, 4, 500), flatFrame(4, 4, 1500)});
    const QStringList all{h5, orvex, taken, one, two};
    QMap<QString, QByteArray> before;
    for (const QString& path : all)
        before.insert(path, hashOf(path));

    auto op = QSharedPointer<DfOverFOperation>::create();
    // Needed for the pixel checks at the end: with the correction on, flat frames would all come
    // out as 0 and the outputs could not be told apart.
    noTemporal(*op);
    QMutex mutex;
    QList<QPair<QString, QString>> errors;
    // With a direct connection the lambda runs in the thread that emits, which may be a worker;
    // hence the mutex. A queued call would not arrive until the event loop ran, after the checks
    // below.
    connect(op.data(), &Operation::sendErrorFile, op.data(),
            [&](QString file, QString tag) {
                QMutexLocker lock(&mutex);
                errors.append({file, tag});
            },
            Qt::DirectConnection);
    OperationQueue queue;
    queue.setOperations({op});
    const QStringList inputs{h5, orvex, one, two};
    queue.setFileCount(inputs.size());
    // The checks follow straight away, so they rely on this call returning only when the whole
    // batch is done.
    queue.startBatchForFilenames(inputs);

    for (const QString& path : all)
        QCOMPARE(hashOf(path), before.value(path));
    // Only the input whose output name was taken is reported; its result is read from
    // "a_DF_1.orvex" below.
    QCOMPARE(errors, (QList<QPair<QString, QString>>{{orvex, QStringLiteral("renamed")}}));
    QCOMPARE(rowsOf(readStack(mDir->filePath(QStringLiteral("h/a_DF.orvex"))).at(0)).first().first(), 0);
    QCOMPARE(rowsOf(readStack(mDir->filePath(QStringLiteral("e/a_DF_1.orvex"))).at(1)).first().first(), 10);
    QCOMPARE(rowsOf(readStack(mDir->filePath(QStringLiteral("one/c_DF.orvex"))).at(1)).first().first(), 10);
    // 50 comes from the frames of 500 and 1500, while the other "c.orvex" gives 10, so a mix-up of
    // the two equally named inputs would show.
    QCOMPARE(rowsOf(readStack(mDir->filePath(QStringLiteral("two/c_DF.orvex"))).at(1)).first().first(), 50);
}

void TestDfOverF::temporaryStacksGo()
{
    const QList<Image> frames{flatFrame(4, 4, 900), flatFrame(4, 4, 1100)};
    // Earlier tests may have left entries, and the exact lists compared below need an empty start.
    QVERIFY(temporaryFolderEntries().isEmpty() || QDir(QDir::tempPath() + tempFolderName).removeRecursively());
    {
        // Two runs on frames of one base name: each gets its own temporary stack.
        MemoryAnswer none(false);
        DfOverFOperation a;
        DfOverFOperation b;
        noTemporal(a);
        noTemporal(b);
        operationData first;
        first.frames = frames;
        first.filePath = QStringLiteral("/elsewhere/x.orvex");
        // Copied before the first run, while the path is still the original, so both runs start
        // from the same base name.
        operationData second = first;
        second.frames = {flatFrame(4, 4, 500), flatFrame(4, 4, 1500)};
        a.run(first);
        b.run(second);
        QVERIFY(first.filePath != second.filePath);
        QCOMPARE(rowsOf(readStack(first.filePath).at(1)).first().first(), 10);
        QCOMPARE(rowsOf(readStack(second.filePath).at(1)).first().first(), 50);
        // Only the two results stay in the temporary folder.
        QStringList left = temporaryFolderEntries();
        left.sort();
        QStringList results{QFileInfo(first.filePath).fileName(), QFileInfo(second.filePath).fileName()};
        results.sort();
        QCOMPARE(left, results);
        QFile::remove(first.filePath);
        QFile::remove(second.filePath);

        // A canceled run leaves nothing behind either.
        DfOverFOperation canceled;
        // Canceled before it starts, so the run has to notice the flag by itself; the record's
        // path must stay and a single closing report is sent.
        canceled.cancel();
        operationData third;
        third.frames = frames;
        third.filePath = QStringLiteral("/elsewhere/x.orvex");
        QSignalSpy progress(&canceled, &Operation::reportProgress);
        canceled.run(third);
        QCOMPARE(third.filePath, QStringLiteral("/elsewhere/x.orvex"));
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first(), (QList<QVariant>{QStringLiteral("Canceling..."), 100}));
    }
    // Checked after the block, when the three operations are destroyed, so files that go only with
    // their operation are covered too.
    QCOMPARE(temporaryFolderEntries(), QStringList());
}

void TestDfOverF::concurrentBatchOfEight()
{
    QStringList inputs;
    for (int i = 0; i < 8; ++i) {
        QList<Image> frames;
        // Even frames lie below 1000 and odd ones above it by the same amount, so the mean stays
        // 1000. File 7 alternates between 920 and 1080, and each file has its own expected value.
        for (int f = 0; f < 6; ++f)
            frames << flatFrame(16, 16, 1000 + (f % 2 ? 10 * (i + 1) : -10 * (i + 1)));
        inputs << writeStack(QStringLiteral("batch/f%1.orvex").arg(i), frames);
    }
    auto op = QSharedPointer<DfOverFOperation>::create();
    op->optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_removeTemporal"))->setCurrentText("No");
    // Atomic because the directly connected lambdas may run in several worker threads at once.
    std::atomic_int steps{0};
    std::atomic_int counts{0};
    connect(op.data(), &Operation::concurrentProgress, op.data(), [&](QString, int) { ++steps; },
            Qt::DirectConnection);
    connect(op.data(), &Operation::nbImages, op.data(), [&](int) { ++counts; }, Qt::DirectConnection);
    // Allows at least four threads even on a machine with fewer cores, so the files can really
    // overlap. The limit belongs to the global pool and stays raised afterwards.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThreadPool::globalInstance()->maxThreadCount()));
    OperationQueue queue;
    queue.setOperations({op});
    queue.setFileCount(inputs.size());
    queue.startBatchForFilenames(inputs);
    QCOMPARE(counts.load(), 8);
    // Six steps for each of eight files, 48 in all: concurrent files must neither lose nor repeat
    // a step.
    QCOMPARE(steps.load(), 8 * 6);
    for (int i = 0; i < 8; ++i) {
        const QList<Image> out = readStack(mDir->filePath(QStringLiteral("batch/f%1_DF.orvex").arg(i)));
        QCOMPARE(out.size(), 6);
        // Pixel 10 (i + 1) / 1000 x 100 above the mean in odd frames.
        QCOMPARE(rowsOf(out.at(1)).first().first(), i + 1);
        QCOMPARE(rowsOf(out.at(0)).first().first(), 0);
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here; without it the test would not link.
QTEST_MAIN(TestDfOverF)
#include "test_dfoverf.moc"
