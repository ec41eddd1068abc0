/*
 * Checks the stack reading, pixel matrix and frame choosing of ImageOperation, and the
 * FrameSelector dialog on its own. initTestCase writes one TIFF stack and one data file into a
 * temporary folder. Later tests read these by path, or copy or cut them into new files beside
 * them, and compare the result with pixels generated again from the same start values. Tests that
 * open the modal dialog queue their answer first, because the call that shows it blocks until it
 * closes. Messages raised on the way are counted through a prompt object shared by the tests.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "datafile/HDF5MicroscopeManager.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/ImageOperation.h"
#include "tests/pixvane/TiffFixtures.h"
#include "tests/support/ScriptedPrompt.h"

// The image operation base (stack kinds, TIFF and data-file stacks, the pixel matrix of the
// processing plug-ins) and the frame selector dialog.
namespace {

// Fills in the processing and widget functions with empty bodies so that the tests can call the
// stack and matrix functions on an object of their own. It also opens the inherited
// mReferenceFromFile flag, which selectFrameFromFile is expected to reset.
class StackOperation : public ImageOperation
{
public:
    void process(QString&) override {}
    void run(operationData&) override {}
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    bool referenceFromFile() const { return mReferenceFromFile; }
    void setReferenceFromFile(bool on) { mReferenceFromFile = on; }
};

Image frameOf(int width, int height, int first, const QString& stamp = QString())
{
    // The page serves only as a parameter set for fixturePixels here; no file is written.
    // In-memory frames and TIFF pages therefore follow the same pixel pattern and can be compared
    // directly.
    FixturePage page;
    page.width = width;
    page.height = height;
    page.firstValue = first;
    Image image;
    image.setMat(fixturePixels(page));
    image.setTimestamp(stamp);
    return image;
}

// Returns the path on success and a null string when the file cannot be created or the frames
// cannot be saved, so callers must test for empty. The file is closed before its path is handed
// out, because the tests open or copy it by that path.
QString writeDataFile(const QString& path, const QList<Image>& frames)
{
    HDF5MicroscopeManager manager;
    if (!manager.createFile(path) || !manager.saveImages(frames))
        return QString();
    manager.closeFile();
    return path;
}

// Answers the next modal FrameSelector: selects rows (none when empty) and presses OK, or
// presses Cancel.
void answerSelector(const QList<int>& rows, bool accept)
{
    // The timer fires inside the event loop of the dialog, so this must be called before the
    // blocking call. The lambda copies rows and accept because this function has returned by then.
    // If no selector is active yet, it queues itself again, so each queued answer needs one dialog
    // to use it up; a spare one would answer the next selector.
    QTimer::singleShot(0, [rows, accept] {
        auto* selector = qobject_cast<FrameSelector*>(QApplication::activeModalWidget());
        if (!selector) {
            answerSelector(rows, accept); // not shown yet
            return;
        }
        // The list and the button box are found by object name, so these names must stay the same
        // as in the dialog.
        auto* list = selector->findChild<QListWidget*>(QStringLiteral("list_Frames"));
        // Whatever is selected on opening is dropped first. Without this, an empty rows list would
        // not mean "nothing selected", and a dialog shown a second time could keep its earlier
        // row.
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
        auto* box = selector->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

} // namespace

// Qt Test runs initTestCase first and then the other slots, calling a test once per row of the
// slot with the same name plus _data.
class TestImageOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stackKinds_data();
    void stackKinds();
    void tiffStacks();
    void malformedPagesAreReadWithTheirOwnGeometryOrLeftOut();
    void dataFileStacks();
    void kindComesFromTheFileNameNotTheFolder();
    void pixelMatrix_data();
    void pixelMatrix();
    void pixelMatrixEmptiesOnlyAListOfItsOwn();
    void pixelMatrixStopsOnCancel();
    void sameSizeAndCurrentVersion();
    void selectFrameFromFile();
    void frameSelectorItems();
    void frameSelectorSelections_data();
    void frameSelectorSelections();
    void frameSelectorShownAgainGivesTheNewChoice();

private:
    // Shared by all the tests, so a test that counts messages clears it just before the calls it
    // is interested in.
    ScriptedPrompt mPrompt;
    // Removed with its contents when the test object goes. All files land in this one folder, so
    // each test needs file names of its own; QFile::copy does not overwrite an existing file.
    QTemporaryDir mDir;
    // Three pages of 4 x 3 pixels whose first pixels are 10, 20 and 30, so one pixel tells which
    // page was read.
    QString mTiff;
    // Two frames of 5 x 4 pixels with the timestamps 1000 and 2000. The width differs from that of
    // mTiff, which lets a test tell from the width alone which of the two files was loaded.
    QString mData;
};

// A failed check here makes Qt Test skip the remaining tests, so they can rely on both files being
// present.
void TestImageOperation::initTestCase()
{
    QVERIFY(mDir.isValid());
    mTiff = mDir.filePath(QStringLiteral("stack.tif"));
    FixturePage a;
    a.firstValue = 10;
    FixturePage b = a;
    b.firstValue = 20;
    FixturePage c = a;
    c.firstValue = 30;
    QVERIFY(writeFixtureTiff(mTiff, {a, b, c}));
    mData = writeDataFile(mDir.filePath(QStringLiteral("stack.orvex")),
                          {frameOf(5, 4, 100, QStringLiteral("1000")), frameOf(5, 4, 200, QStringLiteral("2000"))});
    QVERIFY(!mData.isEmpty());
}

// The paths need not exist, as the kind is judged from the text alone. Only the last suffix of the
// file name counts, with exact case: "/d/a.orvex.tif" is a TIFF stack, while "/d/run.tif/a" is
// neither kind because the suffix belongs to the folder.
void TestImageOperation::stackKinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    // The kinds travel as int so that the enum needs no meta type declaration for the data column.
    const int none = int(ImageOperation::StackKind::None);
    const int tiff = int(ImageOperation::StackKind::Tiff);
    const int data = int(ImageOperation::StackKind::DataFile);
    QTest::newRow(".tif") << "/d/a.tif" << tiff;
    QTest::newRow(".tiff") << "/d/a.tiff" << tiff;
    QTest::newRow("capitals are neither") << "/d/a.TIF" << none;
    QTest::newRow(".orvex") << "/d/a.orvex" << data;
    QTest::newRow("both, .tif last") << "/d/a.orvex.tif" << tiff;
    QTest::newRow("both, .orvex last") << "/d/a.tif.orvex" << data;
    QTest::newRow("folder named .tif") << "/d/run.tif/a.orvex" << data;
    QTest::newRow("folder named .orvex") << "/d/run.orvex/a.tif" << tiff;
    QTest::newRow(".h5") << "/d/a.h5" << none;
    QTest::newRow("no suffix") << "/d/run.tif/a" << none;
    QTest::newRow("empty") << "" << none;
}

void TestImageOperation::stackKinds()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(int(ImageOperation::stackKind(path)), kind);
}

void TestImageOperation::tiffStacks()
{
    QCOMPARE(ImageOperation::tiffPageCount(mTiff), 3);
    QCOMPARE(ImageOperation::frameCount(mTiff), 3);
    const QList<Image> stack = ImageOperation::loadTiffStack(mTiff);
    QCOMPARE(stack.size(), 3);
    for (int i = 0; i < 3; ++i) {
        FixturePage page;
        page.firstValue = 10 * (i + 1);
        // The type is compared first because cv::norm raises an error for matrices of different
        // type or size. With NORM_INF it gives the largest absolute difference, so 0.0 means that
        // all pixels are equal.
        QCOMPARE(stack.at(i).getMat().type(), CV_16UC1);
        QCOMPARE(cv::norm(stack.at(i).getMat(), fixturePixels(page), cv::NORM_INF), 0.0);
        QCOMPARE(stack.at(i).getWidth(), 4);
        QCOMPARE(stack.at(i).getHeight(), 3);
    }
    QCOMPARE(cv::norm(ImageOperation::firstFrame(mTiff).getMat(), stack.first().getMat(), cv::NORM_INF), 0.0);

    const QString single = mDir.filePath(QStringLiteral("one.tiff"));
    QVERIFY(writeFixtureTiff(single, {FixturePage()}));
    QCOMPARE(ImageOperation::tiffPageCount(single), 1);
    QCOMPARE(ImageOperation::loadTiffStack(single).size(), 1);

    // A missing file is reported through empty results: 0 pages, an empty list and an image
    // without pixels.
    const QString missing = mDir.filePath(QStringLiteral("missing.tif"));
    QCOMPARE(ImageOperation::tiffPageCount(missing), 0);
    QVERIFY(ImageOperation::loadTiffStack(missing).isEmpty());
    QVERIFY(ImageOperation::firstFrame(missing).getMat().empty());

    // Upper-case suffix: neither kind, whatever the file holds.
    const QString upper = mDir.filePath(QStringLiteral("upper.TIF"));
    QVERIFY(QFile::copy(mTiff, upper));
    QCOMPARE(ImageOperation::frameCount(upper), 0);
    QVERIFY(ImageOperation::firstFrame(upper).getMat().empty());
}

void TestImageOperation::malformedPagesAreReadWithTheirOwnGeometryOrLeftOut()
{
    FixturePage small;
    small.firstValue = 1;
    FixturePage larger; // a page larger than the first
    larger.width = 40;
    larger.height = 30;
    larger.firstValue = 7;
    FixturePage eightBit;
    eightBit.bits = 8;
    FixturePage rgb;
    rgb.samples = 3;
    FixturePage cut;
    cut.width = 16;
    cut.height = 16;
    cut.rowsWritten = 3;
    const QString path = mDir.filePath(QStringLiteral("malformed.tif"));
    QVERIFY(writeFixtureTiff(path, {small, larger, eightBit, rgb, cut}));

    // The page count covers all five pages, while the loaded stack holds only the two usable ones.
    // An index into the stack is therefore not a page number once pages are left out. The reasons
    // count pages from 1: the 8-bit page is third in the list and is named "Page 3". The last page
    // declares 16 rows but has only 3 written.
    QCOMPARE(ImageOperation::tiffPageCount(path), 5);
    QStringList leftOut;
    const QList<Image> stack = ImageOperation::loadTiffStack(path, &leftOut);
    QCOMPARE(stack.size(), 2);
    // Each page left out is named with its reason.
    QCOMPARE(leftOut.size(), 3);
    QVERIFY2(leftOut.at(0).startsWith(QStringLiteral("Page 3: ")), qPrintable(leftOut.join(QLatin1Char('|'))));
    QVERIFY2(leftOut.at(1).startsWith(QStringLiteral("Page 4: ")), qPrintable(leftOut.join(QLatin1Char('|'))));
    QVERIFY2(leftOut.at(2).startsWith(QStringLiteral("Page 5: ")), qPrintable(leftOut.join(QLatin1Char('|'))));
    QCOMPARE(stack.at(0).getMat().size(), cv::Size(4, 3));
    QCOMPARE(stack.at(1).getMat().size(), cv::Size(40, 30));
    QCOMPARE(cv::norm(stack.at(1).getMat(), fixturePixels(larger), cv::NORM_INF), 0.0);

    // A first page that cannot be read: the first readable page comes first.
    const QString late = mDir.filePath(QStringLiteral("late.tif"));
    QVERIFY(writeFixtureTiff(late, {eightBit, larger}));
    QCOMPARE(ImageOperation::firstFrame(late).getMat().size(), cv::Size(40, 30));
}

void TestImageOperation::dataFileStacks()
{
    QCOMPARE(ImageOperation::frameCount(mData), 2);
    const Image first = ImageOperation::firstFrame(mData);
    QCOMPARE(cv::norm(first.getMat(), frameOf(5, 4, 100).getMat(), cv::NORM_INF), 0.0);
    QCOMPARE(first.getTimestamp(), QStringLiteral("1000"));

    StackOperation op;
    op.loadCurrentFrame(mData, 1);
    QCOMPARE(op.currentImage().getTimestamp(), QStringLiteral("2000"));
    // Frame indexes start at 0, so 2 is just past the end of the two frames. The current image
    // must become empty and not keep frame 1 from the call before.
    op.loadCurrentFrame(mData, 2);
    QVERIFY(op.currentImage().getMat().empty());

    // A file that is no data file: nothing.
    const QString bogus = mDir.filePath(QStringLiteral("bogus.orvex"));
    QFile file(bogus);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a data file");
    file.close();
    // Cleared so that the count below covers just the two calls that follow, one message for each.
    mPrompt.clear();
    QCOMPARE(ImageOperation::frameCount(bogus), 0);
    QVERIFY(ImageOperation::firstFrame(bogus).getMat().empty());
    QCOMPARE(mPrompt.count(QStringLiteral("message")), 2); // the data-file layer says why
}

void TestImageOperation::kindComesFromTheFileNameNotTheFolder()
{
    QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("run.tif")));
    const QString inFolder = mDir.filePath(QStringLiteral("run.tif/recording.orvex"));
    QVERIFY(QFile::copy(mData, inFolder));
    QCOMPARE(ImageOperation::frameCount(inFolder), 2);
    QCOMPARE(ImageOperation::firstFrame(inFolder).getTimestamp(), QStringLiteral("1000"));
}

// The area is given in pixels of the shrunk frame. An 8 x 6 frame shrunk by 2 is 4 x 3, which
// holds the area at (1, 0) of 2 x 3. Shrunk by 3, integer division leaves 2 x 2.
void TestImageOperation::pixelMatrix_data()
{
    QTest::addColumn<int>("factor");
    QTest::addColumn<QRect>("area");
    QTest::newRow("whole frame") << 1 << QRect(0, 0, 8, 6);
    QTest::newRow("inner area") << 1 << QRect(2, 1, 3, 4);
    QTest::newRow("shrunk by 2") << 2 << QRect(1, 0, 2, 3);
    QTest::newRow("shrunk by 3") << 3 << QRect(0, 0, 2, 2);
}

void TestImageOperation::pixelMatrix()
{
    QFETCH(int, factor);
    QFETCH(QRect, area);
    QList<Image> frames{frameOf(8, 6, 3), frameOf(8, 6, 500), frameOf(8, 6, 60000)};
    // Deep copies taken beforehand, because pixelMatrix empties the frames it packs and the
    // reference values are still needed afterwards.
    QList<cv::Mat> originals;
    for (const Image& f : frames)
        originals.append(f.getMat().clone());

    StackOperation op;
    const cv::Mat matrix = op.pixelMatrix(frames, factor, area);
    QCOMPARE(matrix.type(), CV_32F);
    QCOMPARE(matrix.rows, area.width() * area.height());
    QCOMPARE(matrix.cols, 3);
    for (int i = 0; i < 3; ++i) {
        // Reference: OpenCV's own resize, float conversion and cut, pixel by pixel.
        cv::Mat source = originals.at(i);
        if (factor != 1)
            cv::resize(source, source, cv::Size(8 / factor, 6 / factor), 0, 0, cv::INTER_LINEAR);
        cv::Mat asFloat;
        source.convertTo(asFloat, CV_32F);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const float expected = asFloat.at<float>(area.y() + y, area.x() + x);
                // Each frame is one column and each pixel of the area one row, counted line by
                // line. For the area at (2, 1) of 3 x 4, the pixel at x = 1, y = 2 within it is
                // row 2 * 3 + 1 = 7 and comes from (3, 3) of the frame.
                QCOMPARE(matrix.at<float>(y * area.width() + x, i), expected);
            }
        }
        QVERIFY(frames.at(i).getMat().empty()); // emptied once packed
    }
    QVERIFY(op.pixelMatrix(frames, 0, area).empty());
}

void TestImageOperation::pixelMatrixEmptiesOnlyAListOfItsOwn()
{
    const QList<Image> kept{frameOf(4, 4, 1), frameOf(4, 4, 2)};
    // Assigning a QList shares its data until one holder changes it, so both lists refer to the
    // same images here. Emptying them would take the pixels from kept as well, which its holder
    // does not expect.
    QList<Image> shared = kept; // one list, two holders
    StackOperation op;
    const cv::Mat matrix = op.pixelMatrix(shared, 1, QRect(0, 0, 4, 4));
    // Row 5 is the pixel at (1, 1), as 1 * 4 + 1 = 5, and column 1 is the second frame. That frame
    // starts at 2, so the value is 2 + 5 = 7.
    QCOMPARE(matrix.at<float>(5, 1), 7.0f);
    QVERIFY(!kept.at(0).getMat().empty());
    QVERIFY(!kept.at(1).getMat().empty());
}

void TestImageOperation::pixelMatrixStopsOnCancel()
{
    QList<Image> frames{frameOf(4, 4, 1), frameOf(4, 4, 2)};
    StackOperation op;
    // The flag is set before the call and stays set until clearCanceled. A cancelled call still
    // returns a matrix with one column per frame, but filled with 0, and the frames keep their
    // pixels, so a caller must not take a non-empty matrix as a sign of completion.
    op.cancel();
    const cv::Mat matrix = op.pixelMatrix(frames, 1, QRect(0, 0, 4, 4));
    QCOMPARE(matrix.cols, 2);
    QCOMPARE(cv::countNonZero(matrix), 0);
    QVERIFY(!frames.at(0).getMat().empty());

    // A frame that does not hold the area leaves its column at 0.
    op.clearCanceled();
    QList<Image> mixed{frameOf(4, 4, 1), frameOf(2, 2, 1)};
    // The area covers x and y from 1 to 3. The 4 x 4 frame holds it and gives 9 non-zero values;
    // the 2 x 2 frame does not.
    const cv::Mat partial = op.pixelMatrix(mixed, 1, QRect(1, 1, 3, 3));
    QCOMPARE(cv::countNonZero(partial.col(0)), 9);
    QCOMPARE(cv::countNonZero(partial.col(1)), 0);
}

void TestImageOperation::sameSizeAndCurrentVersion()
{
    QVERIFY(ImageOperation::haveSameSize(frameOf(4, 3, 0), frameOf(4, 3, 9)));
    // Both frames have 12 pixels, so comparing the pixel count would not be enough; width and
    // height must each agree.
    QVERIFY(!ImageOperation::haveSameSize(frameOf(4, 3, 0), frameOf(3, 4, 0)));
    QVERIFY(ImageOperation::sameSize(Image(), Image()));

    StackOperation op;
    // Without a map, or without the key: the path itself.
    QCOMPARE(op.firstFrameOfCurrentVersion(mTiff).getWidth(), 4);
    auto map = QSharedPointer<Operation::FileMap>::create();
    // No input.tif is ever written, so width 5 can only come from the mapped data file. The kind
    // has to follow the mapped path, as the key ends in .tif and the value in .orvex.
    map->insert(mDir.filePath(QStringLiteral("input.tif")), mData);
    op.setFileMap(map);
    QCOMPARE(op.loadImage(mDir.filePath(QStringLiteral("input.tif"))).getWidth(), 5);
    QCOMPARE(op.loadImage(mTiff).getWidth(), 4);
}

void TestImageOperation::selectFrameFromFile()
{
    StackOperation op;
    op.setReferenceFromFile(true);
    // Queued before the call that opens the dialog. Row 2 is the third page, whose first pixel is
    // 30.
    answerSelector({2}, true);
    const Image third = op.selectFrameFromFile(mTiff);
    QCOMPARE(int(third.getMat().at<ushort>(0, 0)), 30);
    QVERIFY(!op.referenceFromFile());

    answerSelector({1}, true);
    QCOMPARE(op.chooseFrame(mData).getTimestamp(), QStringLiteral("2000"));

    // The flag holds for one choice only and was reset by the first call, so it is set again to
    // show that Cancel resets it too.
    op.setReferenceFromFile(true);
    answerSelector({0}, false);
    QVERIFY(op.selectFrameFromFile(mTiff).getMat().empty());
    QVERIFY(!op.referenceFromFile());

    // OK with nothing selected: no frame.
    answerSelector({}, true);
    QVERIFY(op.selectFrameFromFile(mData).getMat().empty());

    // A stack cut after its second page offers two frames, and says that the rest is missing;
    // a file that is no TIFF file offers none, and says why.
    QFile whole(mTiff);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = mDir.filePath(QStringLiteral("cut.tif"));
    const QString foreign = mDir.filePath(QStringLiteral("foreign.tif"));
    for (const QString& name : {cut, foreign}) {
        // Declared inside the loop so that the file is closed, and its bytes written out, before
        // the stacks are loaded below.
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name == cut ? bytes.left(bytes.size() - 40) : QByteArray("Time(s),A\n0,1\n"));
    }
    QStringList leftOut;
    QCOMPARE(ImageOperation::loadTiffStack(cut, &leftOut).size(), 2);
    QCOMPARE(leftOut, QStringList{QStringLiteral("Pages after page 2: the file is cut short or its page list is damaged")});
    leftOut.clear();
    QVERIFY(ImageOperation::loadTiffStack(foreign, &leftOut).isEmpty());
    QCOMPARE(leftOut, QStringList{QStringLiteral("The file cannot be opened as a TIFF file.")});
    // Cleared so that the first recorded message is the one about the cut file.
    mPrompt.clear();
    answerSelector({1}, true);
    QCOMPARE(int(op.selectFrameFromFile(cut).getMat().at<ushort>(0, 0)), 20);
    QCOMPARE(mPrompt.count(QStringLiteral("message")), 1);
    QVERIFY2(mPrompt.asked().first().text.contains(QStringLiteral("Pages after page 2")), qPrintable(mPrompt.asked().first().text));
}

void TestImageOperation::frameSelectorItems()
{
    FrameSelector selector;
    QCOMPARE(selector.windowTitle(), QStringLiteral("Choose frame(s)"));
    // Blank entries are dropped, so rows count the items kept: "3" is third in the list passed in
    // but becomes row 0, which is also made current.
    selector.setItems({QString(), QStringLiteral("\n"), QStringLiteral("3")});
    auto* list = selector.findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("3"));
    QCOMPARE(list->currentRow(), 0);
    // isHidden tells whether a widget itself was hidden. isVisible would prove nothing here, as
    // the dialog is never shown and none of its children are visible.
    for (const char* hidden : {"label_3", "cb_f0_calc", "lb_time", "sb_time", "labelrange", "dsb_RangeMin",
                               "dsb_RangeMax"})
        QVERIFY2(selector.findChild<QWidget*>(QLatin1String(hidden))->isHidden(), hidden);
}

void TestImageOperation::frameSelectorSelections_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<int>>("expected");
    // With nothing selected, OK in single mode gives the one entry -1, while multiple mode gives
    // an empty list. selectedRow answers -1 in both cases.
    QTest::newRow("single, nothing selected") << false << QList<int>{} << true << int(QDialog::Accepted) << QList<int>{-1};
    QTest::newRow("single") << false << QList<int>{4} << true << int(QDialog::Accepted) << QList<int>{4};
    QTest::newRow("multiple, sorted") << true << QList<int>{5, 2, 3} << true << int(QDialog::Accepted)
                                      << QList<int>{2, 3, 5};
    QTest::newRow("multiple, nothing selected") << true << QList<int>{} << true << int(QDialog::Accepted)
                                                << QList<int>{};
    QTest::newRow("cancel") << true << QList<int>{1} << false << int(QDialog::Rejected) << QList<int>{};
}

void TestImageOperation::frameSelectorSelections()
{
    QFETCH(bool, multiple);
    QFETCH(QList<int>, rows);
    QFETCH(bool, accept);
    QFETCH(int, result);
    QFETCH(QList<int>, expected);
    FrameSelector selector;
    selector.setMultipleSelection(multiple);
    selector.setItems({"1", "2", "3", "4", "5", "6"});
    answerSelector(rows, accept);
    QCOMPARE(selector.exec(), result);
    QCOMPARE(selector.selectedRows(), expected);
    QCOMPARE(selector.selectedFrames(), expected);
    QCOMPARE(selector.selectedRow(), expected.isEmpty() ? -1 : expected.first());
}

void TestImageOperation::frameSelectorShownAgainGivesTheNewChoice()
{
    // A dialog kept and shown again (an options widget opened twice) answers with the latest
    // choice only.
    for (bool multiple : {false, true}) {
        FrameSelector selector;
        selector.setMultipleSelection(multiple);
        selector.setItems({"1", "2", "3", "4", "5", "6"});
        answerSelector({1}, true);
        QCOMPARE(selector.exec(), int(QDialog::Accepted));
        answerSelector({4}, true);
        QCOMPARE(selector.exec(), int(QDialog::Accepted));
        QCOMPARE(selector.selectedRow(), 4);
        QCOMPARE(selector.selectedRows(), QList<int>{4});
        // The third round selects nothing, so row 4 of the round before must not come back.
        answerSelector({}, true);
        QCOMPARE(selector.exec(), int(QDialog::Accepted));
        QCOMPARE(selector.selectedRows(), multiple ? QList<int>{} : QList<int>{-1});
    }
}

// Supplies the main function with the application object that the widgets need. The moc file is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestImageOperation)
#include "test_imageoperation.moc"
