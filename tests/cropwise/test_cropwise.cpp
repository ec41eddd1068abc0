// The image-manipulation plug-in: the plug-in as the image analyzer loads it (metadata, four
// buttons, an operation per exact text), the crop (in memory and from files, rectangles that
// reach outside the frames), binning against OpenCV and block means, frame discarding, and
// the file rules (output names, never over an input or an existing file).
#include <QAction>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPluginLoader>
#include <QPushButton>
#include <QComboBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "common/constants/ProcessingConstants.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/ImageSelectionDrawer.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Cropwise/operations/BinningOperation.h"
#include "plugins/Cropwise/operations/DiscardFrameOperation.h"
#include "plugins/Pixvane/core/CropOperation.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"

namespace {
// A frame of side x side with distinct, irregular values (not a ramp, so that a cut or a bin
// in the wrong place shows).
Image patterned(int side, int seed = 0)
{
    // Rows weigh 7919 and columns 104729, so a cut that swaps or shifts them reads other values:
    // with seed 0, (0, 1) holds 104729 % 60000 = 44729 and (1, 0) holds 7919. The % 97 term breaks
    // the linear pattern, and % 60000 keeps the result within 16 bits.
    cv::Mat m(side, side, CV_16UC1);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            m.at<ushort>(r, c) = ushort((r * 7919 + c * 104729 + seed * 31 + (r * c) % 97) % 60000);
    Image frame;
    frame.setMat(m);
    // Timestamp and exposure follow the seed (seed 2 gives "20" and 22), so frames that change
    // places or lose their metadata are noticed. The LED power is the same for each frame.
    frame.setTimestamp(QString::number(seed * 10));
    frame.setExposure(20 + seed);
    frame.setLedPower(3);
    return frame;
}

// Reads the whole stack into memory. A stack without frames gives an empty list, so callers
// compare the size before they index into it.
QList<Image> readStack(const QString& path)
{
    QList<Image> frames;
    ImageStackReader reader(path);
    for (int i = 0; i < reader.count(); ++i)
        frames.append(reader.frame(i));
    return frames;
}

// The order of the tests matters: OpenCV throws when != meets matrices of different sizes, so size
// and type are settled first. countNonZero takes one channel only, which the CV_16UC1 frames here
// satisfy.
bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size == b.size && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// Corners are pixel positions that belong to the square, listed around it from the top left. From
// 5 to 14 is therefore 10 pixels, not 9.
Contour square(int x0, int y0, int x1, int y1)
{
    Contour roi;
    roi.setPoints({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    return roi;
}

// The slot is called by name, so a renamed slot or a changed argument type fails here at run time
// instead of at compile time. A failed QVERIFY leaves only this helper; the calling test goes on.
void drawSquare(CropOperation& op, const Contour& roi)
{
    QVERIFY(QMetaObject::invokeMethod(&op, "setCropRect", Q_ARG(Contour, roi)));
}

// Accepts the FrameSelector with the given rows selected.
void choose(FrameSelector* selector, const QList<int>& rows)
{
    // The list is found by its object name, which has to stay as it is in the form. Rows count
    // from 0 and must exist, because item() returns null outside the list.
    auto* list = selector->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QVERIFY(list);
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
    // accept() is virtual in QDialog, so the call through the base class still runs an override in
    // the selector.
    static_cast<QDialog*>(selector)->accept();
}
} // namespace

// The plug-in is loaded once and shared by all tests, while the temporary directory is new for
// each, so files never pass from one test to the next.
class TestCropwise : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void pluginMetadata();
    void pluginButtons();
    void operationsByText_data();
    void operationsByText();

    void cropInMemory();
    void cropFile();
    void cropReachingOutside_data();
    void cropReachingOutside();
    void cropRefusedWhenMissing();
    void cropWithoutSquare();
    void cropEmptyStackFile();
    void cropOptions();
    void cropBatchOptions();

    void binningFourByFour();
    void binningFactorChoice();
    void binningFile();
    void binningTooSmall();

    void discardInMemory();
    void discardFile();
    void discardNothingChosen();

    void existingOutputsUntouched();

private:
    // ORVEX_BIN_DIR must name the build's output directory. When it is unset the path becomes
    // "/plugins/Cropwise.so", which is normally absent, and initTestCase then fails before a test
    // has run.
    QString pluginPath() const { return qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/plugins/Cropwise.so"); }
    QString writeStack(const QString& name, const QList<Image>& frames);

    // Both pointers refer to the same plug-in object. It belongs to Qt's plug-in loading, so the
    // tests never delete it.
    QObject* mInstance = nullptr;
    ProcessingPluginInterface* mPlugin = nullptr;
    QScopedPointer<QTemporaryDir> mDir;
};

void TestCropwise::initTestCase()
{
    registerPluginFrameworkMetaTypes();
    // The loader may go out of scope at the end of this function: its destructor does not unload
    // the library, so mInstance stays valid for the tests.
    QPluginLoader loader(pluginPath());
    mInstance = loader.instance();
    QVERIFY2(mInstance, qPrintable(loader.errorString()));
    mPlugin = qobject_cast<ProcessingPluginInterface*>(mInstance);
    QVERIFY(mPlugin);
}

void TestCropwise::init()
{
    // reset() deletes the previous directory with its files. That is why several tests can use a
    // name such as mouse1.orvex and still expect the first free output name.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
}

QString TestCropwise::writeStack(const QString& name, const QList<Image>& frames)
{
    // Returns the full path of the new file, or an empty string when the stack could not be
    // written.
    const QString path = mDir->filePath(name);
    if (!writeDataFileStack(path, frames))
        return QString();
    return path;
}

// ---------------------------------------------------------------------------------------------
// Plug-in

void TestCropwise::pluginMetadata()
{
    // metaData() reads what is embedded in the library and needs no instance. The MetaData object
    // is compared as a whole, so an added key fails as much as a missing one.
    const QJsonObject meta = QPluginLoader(pluginPath()).metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Cropwise"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Cropwise"));
    QCOMPARE(meta.value(QStringLiteral("MetaData")).toObject(), (QJsonObject{{QStringLiteral("Keys"), QJsonArray()}}));
    QVERIFY(qobject_cast<ImageManipulationInterface*>(mInstance));
    // The plug-in must answer to the image manipulation interface alone of these two; a host that
    // asks by cast would otherwise take it for both kinds.
    QVERIFY(!qobject_cast<MicroscopeImageProcessingInterface*>(mInstance));
    // qobject_cast to an interface looks it up by its identifier string, while inherits-like
    // lookups use the class name. qt_metacast returns null for a name it doesn't know, so each
    // spelling is tried.
    QVERIFY(mInstance->qt_metacast("ImageManipulationInterface"));
    QVERIFY(mInstance->qt_metacast("com.orvexoptics.ImageManipulationInterface"));
    QVERIFY(mInstance->qt_metacast("com.orvexoptics.ProcessingPluginInterface"));
    QVERIFY(mInstance->qt_metacast("HasAccessToQtAwesome"));
    // A second loader for the same file shares the root object of the first, which is why state
    // kept in the plug-in is common to all its users.
    QCOMPARE(QPluginLoader(pluginPath()).instance(), mInstance);
}

void TestCropwise::pluginButtons()
{
    const QList<QToolButton*> first = mPlugin->buttons();
    const QList<QToolButton*> second = mPlugin->buttons();
    QCOMPARE(first.size(), 4);
    QCOMPARE(second.size(), 4);
    // Buttons and actions of both calls go into one set of pointers; a button or action handed out
    // twice would make it smaller than 16.
    QSet<QObject*> distinct;
    const QStringList texts{QStringLiteral("Crop"), QStringLiteral("Bin"), QStringLiteral("Discard \n Frame"),
                            QStringLiteral("Convert")};
    for (const QList<QToolButton*>& set : {first, second}) {
        for (int i = 0; i < set.size(); ++i) {
            QToolButton* button = set.at(i);
            distinct.insert(button);
            QCOMPARE(button->text(), texts.at(i));
            QCOMPARE(button->styleSheet(), QStringLiteral("QToolButton::menu-indicator { image: none; }"));
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->actions().size(), 1);
            QAction* action = button->actions().first();
            QCOMPARE(action->text(), texts.at(i));
            // The action belongs to the plug-in and not to its button, so deleting the buttons
            // below leaves the actions alive.
            QCOMPARE(action->parent(), mInstance);
            distinct.insert(action);
        }
    }
    QCOMPARE(distinct.size(), 16); // eight buttons, eight actions
    // The caller owns the buttons it asked for and deletes them itself.
    qDeleteAll(first);
    qDeleteAll(second);
}

void TestCropwise::operationsByText_data()
{
    // An empty className marks a text for which no operation is expected; suffix and batch are
    // then not looked at. An empty suffix beside a class name, as for Convert, means that the
    // suffix is not compared.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("batch");
    QTest::newRow("Crop") << "Crop" << "CropOperation" << "_Cropped" << true;
    QTest::newRow("Bin") << "Bin" << "BinningOperation" << "_Binned" << true;
    QTest::newRow("Discard Frame") << "Discard \n Frame" << "DiscardFrameOperation" << "_Reduced" << false;
    QTest::newRow("Convert") << "Convert" << "ConvertOperation" << "" << true;
    // The button's text holds a blank, a line break and another blank. Texts are matched exactly,
    // so the readable form with a single blank finds nothing.
    QTest::newRow("Discard Frame with one blank") << "Discard Frame" << "" << "" << false;
    QTest::newRow("lower case") << "crop" << "" << "" << false;
    QTest::newRow("empty") << "" << "" << "" << false;
}

void TestCropwise::operationsByText()
{
    QFETCH(QString, text);
    QFETCH(QString, className);
    QFETCH(QString, suffix);
    QFETCH(bool, batch);
    const QSharedPointer<Operation> op = mPlugin->createOperation(text);
    if (className.isEmpty()) {
        QVERIFY(op.isNull());
        return;
    }
    QVERIFY(!op.isNull());
    QCOMPARE(QString::fromLatin1(op->metaObject()->className()), className);
    // The shared pointer is the owner. A parent would delete the operation too, and it would be
    // destroyed twice.
    QVERIFY(op->parent() == nullptr);
    if (!suffix.isEmpty())
        QCOMPARE(op->suffix(), suffix);
    QCOMPARE(op->isUsableInBatch(), batch);
    // The first operation is still alive during the comparison, so the second cannot get the same
    // address by chance.
    QVERIFY(mPlugin->createOperation(text) != op); // a new one each time
}

// ---------------------------------------------------------------------------------------------
// Crop

void TestCropwise::cropInMemory()
{
    // A square from (10, 20) to (109, 119) on 512 x 512 frames: 100 x 100 starting at (10, 20).
    CropOperation op;
    drawSquare(op, square(10, 20, 109, 119));
    QCOMPARE(op.cropRect(), QRect(10, 20, 100, 100));
    const Image a = patterned(512, 1);
    const Image b = patterned(512, 2);
    operationData data;
    // The operation replaces the frames inside data, and a and b stay at hand as the reference.
    data.frames = {Image(a), Image(b)};
    QSignalSpy progress(&op, &Operation::reportProgress);
    op.run(data);
    QCOMPARE(data.frames.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const Image& in = i == 0 ? a : b;
        const Image& out = data.frames.at(i);
        QCOMPARE(out.getMat().size(), cv::Size(100, 100));
        QCOMPARE(out.getWidth(), 100);
        QCOMPARE(out.getHeight(), 100);
        // at() takes the row first: the output's corner comes from row 20, column 10. Mixing up x
        // and y would read row 10, column 20, which holds another value.
        QCOMPARE(out.getMat().at<ushort>(0, 0), in.getMat().at<ushort>(20, 10));
        QVERIFY(samePixels(out.getMat(), in.getMat()(cv::Rect(10, 20, 100, 100))));
        QCOMPARE(out.getExposure(), in.getExposure());
        QCOMPARE(out.getTimestamp(), in.getTimestamp());
        QCOMPARE(out.getLedPower(), 3);
    }
    QCOMPARE(progress.first(), QVariantList({QStringLiteral("Cropping Image.."), 0}));
    // One of two frames done is 50 percent. The first report, 0, comes before any frame is
    // finished.
    QCOMPARE(progress.at(1), QVariantList({QStringLiteral("Cropping Image.."), 50}));
    QCOMPARE(progress.last(), QVariantList({QStringLiteral("Cropping Image.."), 100}));
}

void TestCropwise::cropFile()
{
    const QList<Image> frames{patterned(64, 1), patterned(64, 2), patterned(64, 3)};
    const QString path = writeStack(QStringLiteral("mouse1.orvex"), frames);
    CropOperation op;
    // Progress is counted here through nbImages, which tells the 3 frames, and concurrentProgress,
    // which sends one step of 1 per frame. binningFile passes true and watches percentages through
    // reportProgress.
    op.setSingleDataSet(false);
    drawSquare(op, square(5, 6, 14, 15));
    QSignalSpy counts(&op, &Operation::nbImages);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    // process() changes the string it is given to the name of the output, so the input's path is
    // kept in a second variable.
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("mouse1_Cropped.orvex")));
    QCOMPARE(counts.first().first().toInt(), 3);
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.first(), QVariantList({QStringLiteral("Cropping Image.."), 1}));
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(samePixels(out.at(i).getMat(), frames.at(i).getMat()(cv::Rect(5, 6, 10, 10))));
        QCOMPARE(out.at(i).getExposure(), frames.at(i).getExposure());
    }
    QVERIFY(QFile::exists(path));

    // Through run, the record names the output.
    operationData data;
    // The record has a path but no frames, so run() works on the file. mouse1_Cropped.orvex
    // already exists from the call above, hence the _1 in the new name.
    data.filePath = path;
    op.run(data);
    QCOMPARE(data.filePath, mDir->filePath(QStringLiteral("mouse1_Cropped_1.orvex")));
}

void TestCropwise::cropReachingOutside_data()
{
    QTest::addColumn<QRect>("drawn");
    QTest::addColumn<QRect>("kept");
    // The frame is 64 x 64: from column 50 there are 64 - 50 = 14 left, and from row 40 there are
    // 64 - 40 = 24.
    QTest::newRow("past the right and bottom") << QRect(50, 40, 30, 30) << QRect(50, 40, 14, 24);
    QTest::newRow("drawn on a larger frame") << QRect(0, 0, 512, 512) << QRect(0, 0, 64, 64);
}

void TestCropwise::cropReachingOutside()
{
    // The rectangle is cut to the frame: nothing is read outside it.
    QFETCH(QRect, drawn);
    QFETCH(QRect, kept);
    const Image frame = patterned(64, 4);
    const cv::Rect keptCv(kept.x(), kept.y(), kept.width(), kept.height());
    // A rectangle starting before the frame is cut the same way.
    QVERIFY(samePixels(CropOperation::cut(frame.getMat(), QRect(-5, -8, 20, 20)), frame.getMat()(cv::Rect(0, 0, 15, 12))));
    // In the check above, 20 pixels from -5 and -8 leave 15 columns and 12 rows. Here they run
    // from column -30 to -11, so nothing overlaps and the result is an empty matrix, not an
    // exception.
    QVERIFY(CropOperation::cut(frame.getMat(), QRect(-30, 2, 20, 20)).empty());
    CropOperation op;
    // QRect's right() and bottom() are the last pixels inside, 50 + 30 - 1 = 79 for the first row,
    // which is the corner convention of square().
    drawSquare(op, square(drawn.left(), drawn.top(), drawn.right(), drawn.bottom()));
    operationData data;
    data.frames = {Image(frame)};
    op.run(data);
    QVERIFY(samePixels(data.frames.first().getMat(), frame.getMat()(keptCv)));
    // Two frames are written and the second is compared, so the cut is shown to hold beyond the
    // first frame.
    const QString path = writeStack(QStringLiteral("out.orvex"), {frame, frame});
    QString file = path;
    op.process(file);
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 2);
    QVERIFY(samePixels(out.at(1).getMat(), frame.getMat()(keptCv)));
}

void TestCropwise::cropRefusedWhenMissing()
{
    const Image frame = patterned(32, 5);
    CropOperation op;
    // The square starts at 100 on a 32 x 32 frame, so no pixel is left to keep.
    drawSquare(op, square(100, 100, 140, 140));
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    operationData data;
    data.frames = {Image(frame)};
    // With frames in the record the crop works in memory, and the path serves as the name in the
    // error message. No such file is created by this test.
    data.filePath = QStringLiteral("shown.orvex");
    op.run(data);
    QVERIFY(samePixels(data.frames.first().getMat(), frame.getMat()));
    QCOMPARE(errors.last(), QVariantList({QStringLiteral("shown.orvex"), QStringLiteral("crop")}));
    const QString path = writeStack(QStringLiteral("miss.orvex"), {frame});
    QString file = path;
    op.process(file);
    // An unchanged name tells the caller that no output was made and that the input is still the
    // file to go on with.
    QCOMPARE(file, path);
    QCOMPARE(errors.last(), QVariantList({path, QStringLiteral("crop")}));
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("miss_Cropped.orvex"))));
}

void TestCropwise::cropWithoutSquare()
{
    const Image frame = patterned(32, 6);
    CropOperation op;
    // Without a square, run() and process() both leave their input as it is instead of assuming
    // the whole frame.
    operationData data;
    data.frames = {Image(frame)};
    op.run(data);
    QVERIFY(samePixels(data.frames.first().getMat(), frame.getMat()));
    const QString path = writeStack(QStringLiteral("n.orvex"), {frame});
    QString file = path;
    op.process(file);
    QCOMPARE(file, path);
    // The complete directory listing is compared, so a leftover temporary file would fail the test
    // as well as an output would.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files), QStringList({QStringLiteral("n.orvex")}));
}

void TestCropwise::cropEmptyStackFile()
{
    // A data file of no frame: an empty output, and the name moves on to it.
    const QString path = writeStack(QStringLiteral("empty.orvex"), {});
    CropOperation op;
    drawSquare(op, square(0, 0, 9, 9));
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("empty_Cropped.orvex")));
    QVERIFY(QFile::exists(file));
    QCOMPARE(readStack(file).size(), 0);
    // A file that is no stack at all is refused.
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    // The spy was made after the empty stack had been handled, so the last error belongs to this
    // call. The second argument carries the short reason, "read".
    file = mDir->filePath(QStringLiteral("absent.orvex"));
    op.process(file);
    QCOMPARE(errors.last().at(1).toString(), QStringLiteral("read"));
}

void TestCropwise::cropOptions()
{
    CropOperation op;
    // Image and display range are given to the operation before the widget exists; the new drawer
    // must start with both.
    op.setCurrentImage(patterned(64, 7));
    op.setDisplayRange(100, 2000);
    QScopedPointer<QWidget> widget(op.optionsWidget());
    auto* drawer = qobject_cast<ImageSelectionDrawer*>(widget.data());
    QVERIFY(drawer);
    QVERIFY(widget->parent() == nullptr);
    QCOMPARE(op.drawer(), drawer);
    QCOMPARE(widget->minimumSize(), QSize(640, 640));
    QCOMPARE(drawer->minimum(), 100);
    QCOMPARE(drawer->maximum(), 2000);
    QCOMPARE(drawer->displayedImage().size(), cv::Size(64, 64));
    QVERIFY(drawer->findChild<QLabel*>(QStringLiteral("lb_info")));
    QCOMPARE(drawer->findChild<QLabel*>(QStringLiteral("lb_info"))->text(), QStringLiteral("Draw a square to crop the image"));
    // The last square drawn wins.
    emit drawer->sendContourArea(square(1, 2, 10, 11));
    // The signals are emitted directly, as if squares had been drawn. From 3 to 12 are 10 pixels,
    // so the result is 10 x 10 at (3, 4) with nothing left of the first square.
    emit drawer->sendContourArea(square(3, 4, 12, 13));
    QCOMPARE(op.cropRect(), QRect(3, 4, 10, 10));
    // A second call makes a new drawer; the earlier one goes, the latest one with the operation.
    const QPointer<QWidget> earlier(widget.take());
    QPointer<QWidget> again(op.optionsWidget());
    QVERIFY(again.data() != earlier.data());
    // No event loop runs here, so deletions asked for with deleteLater() would stay pending. They
    // are carried out explicitly before the weak pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(earlier.isNull());
    QVERIFY(!again.isNull());
    {
        // The inner block ends the operation's life while its drawer is still open. Assigning to
        // again moves only a weak pointer; the drawer it pointed to before stays with op.
        CropOperation other;
        again = other.optionsWidget();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(again.isNull());
}

void TestCropwise::cropBatchOptions()
{
    const QString path = writeStack(QStringLiteral("pick.orvex"), {patterned(48, 8), patterned(48, 9)});
    CropOperation op;
    QWidget* form = op.batchOptionsWidget();
    // The batch form is made once and handed out again, unlike the crop's optionsWidget(), which
    // builds a new drawer at each call.
    QCOMPARE(form, op.batchOptionsWidget());
    QCOMPARE(form->windowTitle(), QStringLiteral("Form"));
    QCOMPARE(form->size(), QSize(285, 106));
    auto* button = form->findChild<QPushButton*>(QStringLiteral("pb_open_crop_image"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Open image to draw crop area"));

    // The file's first frame is shown in a dialog; the square drawn there is the crop.
    ScriptedPrompt prompt;
    // The answer to the file question must be queued before the click, since the question is asked
    // while the click is being handled.
    prompt.queuePath(path);
    bool shown = false;
    // The click opens a modal dialog and does not return until it closes. The timer is set
    // beforehand and fires inside the dialog's own event loop, the only moment at which the test
    // can work in it.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shown = true;
        ImageSelectionDrawer* drawer = op.drawer();
        QVERIFY(drawer);
        QCOMPARE(drawer->displayedImage().size(), cv::Size(48, 48));
        // From 2 to 21 and from 3 to 22 are 20 pixels each way, the size expected after the dialog
        // has closed.
        emit drawer->sendContourArea(square(2, 3, 21, 22));
        QPushButton* ok = nullptr;
        QStringList texts;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            texts << b->text();
            if (b->text() == QLatin1String("OK"))
                ok = b;
        }
        QVERIFY(texts.contains(QStringLiteral("Cancel")));
        QVERIFY(ok);
        // Pressing OK ends the dialog's loop and lets the click below return.
        ok->click();
    });
    button->click();
    // Failed checks in the timer's function would not stop this one, and a function never called
    // would check nothing; the flag proves that the dialog was reached.
    QVERIFY(shown);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Load file to choose crop frame"));
    QCOMPARE(op.cropRect(), QRect(2, 3, 20, 20));
    QVERIFY(op.drawer() == nullptr); // went with its dialog
}

// ---------------------------------------------------------------------------------------------
// Binning

void TestCropwise::binningFourByFour()
{
    BinningOperation op;
    // The factor is chosen through the form's combo box, as a user would do it, and not by a
    // setter.
    op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_factor"))->setCurrentText(QStringLiteral("4x4"));
    QCOMPARE(op.factor(), 4);
    const Image frame = patterned(512, 10);
    operationData data;
    data.frames = {Image(frame)};
    QSignalSpy progress(&op, &Operation::reportProgress);
    op.run(data);
    const cv::Mat out = data.frames.first().getMat();
    QCOMPARE(out.size(), cv::Size(128, 128));
    QCOMPARE(out.type(), CV_16UC1);
    QCOMPARE(data.frames.first().getWidth(), 128);
    QCOMPARE(data.frames.first().getExposure(), frame.getExposure());
    // OpenCV's area resize...
    cv::Mat reference;
    // When the size shrinks by a whole factor, area interpolation is the average of each 4 x 4
    // block, which makes it a fit reference.
    cv::resize(frame.getMat(), reference, cv::Size(128, 128), 0, 0, cv::INTER_AREA);
    QVERIFY(samePixels(out, reference));
    // ...and the block means, to the nearest integer.
    const cv::Mat in = frame.getMat();
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 128; ++c) {
            double sum = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    sum += in.at<ushort>(4 * r + y, 4 * c + x);
            // Half a unit is allowed, so either neighbour passes when a mean lies midway: 10.5
            // accepts 10 and 11.
            if (qAbs(out.at<ushort>(r, c) - sum / 16.0) > 0.5)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3 for a mean of %4").arg(r).arg(c).arg(out.at<ushort>(r, c)).arg(sum / 16)));
        }
    QCOMPARE(progress.at(0), QVariantList({QStringLiteral("Binning Image.."), 0}));
    // In memory the second report carries -1 and not a percentage, while the file run in
    // binningFile goes from 0 to 50.
    QCOMPARE(progress.at(1), QVariantList({QStringLiteral("Binning Image.."), -1}));
}

void TestCropwise::binningFactorChoice()
{
    BinningOperation op;
    QWidget* form = op.optionsWidget();
    QCOMPARE(form, op.batchOptionsWidget());
    QCOMPARE(form->size(), QSize(230, 114));
    QCOMPARE(form->findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Set Binning Factor"));
    auto* box = form->findChild<QComboBox*>(QStringLiteral("cb_factor"));
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("2x2"));
    QCOMPARE(box->itemText(1), QStringLiteral("4x4"));
    // The first entry is in force before anything is chosen, so an untouched form bins by 2.
    QCOMPARE(op.factor(), 2);
    box->setCurrentIndex(1);
    QCOMPARE(op.factor(), 4);
    box->setCurrentIndex(0);
    QCOMPARE(op.factor(), 2);
    // These texts are not in the list and go straight to the slot. The factor was put back to 2
    // first, so the 4 after "8x8" can only come from that call; no factor of 12 or 8 arises.
    QVERIFY(QMetaObject::invokeMethod(&op, "onFactorChanged", Q_ARG(QString, QStringLiteral("x12"))));
    QCOMPARE(op.factor(), 2);
    QVERIFY(QMetaObject::invokeMethod(&op, "onFactorChanged", Q_ARG(QString, QStringLiteral("8x8"))));
    QCOMPARE(op.factor(), 4);
}

void TestCropwise::binningFile()
{
    const QList<Image> frames{patterned(32, 1), patterned(32, 2)};
    const QString path = writeStack(QStringLiteral("mouse1.orvex"), frames);
    BinningOperation op;
    op.setSingleDataSet(true);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("mouse1_Binned.orvex")));
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 2);
    for (int i = 0; i < 2; ++i) {
        cv::Mat reference;
        // No factor is chosen in this test, so the default of 2 applies and 32 x 32 becomes 16 x
        // 16.
        cv::resize(frames.at(i).getMat(), reference, cv::Size(16, 16), 0, 0, cv::INTER_AREA);
        QVERIFY(samePixels(out.at(i).getMat(), reference));
        QCOMPARE(out.at(i).getTimestamp(), frames.at(i).getTimestamp());
    }
    QCOMPARE(progress.first(), QVariantList({QStringLiteral("Binning Image.."), 0}));
    // With two frames the steps are 0 and 50. process() sends no 100 of its own, so a caller
    // cannot wait for it as the sign of the end.
    QCOMPARE(progress.size(), 2); // 0 and 50
}

void TestCropwise::binningTooSmall()
{
    // A 3 x 3 frame cannot be binned by 4: refused, nothing changed or written.
    Image tiny;
    tiny.setMat(cv::Mat(3, 3, CV_16UC1, cv::Scalar(7)));
    BinningOperation op;
    // Index 1 is "4x4". A whole-number division of 3 by 4 gives 0, so the output would have no
    // pixels.
    op.optionsWidget()->findChild<QComboBox*>(QStringLiteral("cb_factor"))->setCurrentIndex(1);
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    operationData data;
    data.frames = {Image(tiny)};
    op.run(data);
    QCOMPARE(data.frames.first().getMat().size(), cv::Size(3, 3));
    QCOMPARE(errors.last().at(1).toString(), QStringLiteral("size"));
    const QString path = writeStack(QStringLiteral("tiny.orvex"), {tiny});
    QString file = path;
    op.process(file);
    QCOMPARE(file, path);
    QVERIFY(!QFile::exists(mDir->filePath(QStringLiteral("tiny_Binned.orvex"))));
}

// ---------------------------------------------------------------------------------------------
// Frame discarding

void TestCropwise::discardInMemory()
{
    // Rows 0 and 2 of five: the frames shown as 2, 4 and 5 stay, in this order.
    QList<Image> frames;
    // Each frame is filled with its own value, 100 to 500, so one pixel is enough to tell which
    // frames are left.
    for (int i = 1; i <= 5; ++i)
        frames << flatFrame(8, 8, i * 100);
    const QString path = writeStack(QStringLiteral("five.orvex"), frames);
    DiscardFrameOperation op;
    QVERIFY(!op.isUsableInBatch());
    // The path comes first, because the selector made by optionsWidget() lists the frames of that
    // file.
    op.setCurrentFilePath(path);
    auto* selector = qobject_cast<FrameSelector*>(op.optionsWidget());
    QVERIFY(selector);
    QVERIFY(selector->parent() == nullptr);
    auto* list = selector->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    QCOMPARE(list->count(), 5);
    // Labels count from 1 and rows from 0: row 0 reads "1". The selection below and
    // selectedFrames() both use rows.
    QCOMPARE(list->item(0)->text(), QStringLiteral("1"));
    QCOMPARE(list->item(4)->text(), QStringLiteral("5"));
    choose(selector, {0, 2});
    // The choice was taken when accepted: the selector may be gone by the run.
    delete selector;
    QCOMPARE(op.selectedFrames(), QList<int>({0, 2}));
    operationData data;
    data.frames = frames;
    op.run(data);
    QCOMPARE(data.frames.size(), 3);
    QCOMPARE(data.frames.at(0).getMat().at<ushort>(0, 0), ushort(200));
    QCOMPARE(data.frames.at(1).getMat().at<ushort>(0, 0), ushort(400));
    QCOMPARE(data.frames.at(2).getMat().at<ushort>(0, 0), ushort(500));
}

void TestCropwise::discardFile()
{
    QList<Image> frames;
    // The timestamp repeats the frame's number, so the output shows whether metadata moved along
    // with the pixels.
    for (int i = 1; i <= 5; ++i)
        frames << flatFrame(8, 8, i * 100, QString::number(i));
    const QString path = writeStack(QStringLiteral("mouse1.orvex"), frames);
    DiscardFrameOperation op;
    op.setCurrentFilePath(path);
    QScopedPointer<QWidget> widget(op.optionsWidget());
    // The rows are picked out of order on purpose. Removing 4, 0 and 2 leaves rows 1 and 3, the
    // values 200 and 400, in the order of the file.
    choose(qobject_cast<FrameSelector*>(widget.data()), {4, 0, 2});
    // The options are read after the selector was accepted and before the file is processed; the
    // accepted rows have to survive this.
    op.readOptions();
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("mouse1_Reduced.orvex")));
    const QList<Image> out = readStack(file);
    QCOMPARE(out.size(), 2);
    QCOMPARE(out.at(0).getMat().at<ushort>(0, 0), ushort(200));
    QCOMPARE(out.at(1).getMat().at<ushort>(0, 0), ushort(400));
    QCOMPARE(out.at(1).getTimestamp(), QStringLiteral("4"));
    QVERIFY(QFile::exists(path)); // the input stays
}

void TestCropwise::discardNothingChosen()
{
    const QList<Image> frames{flatFrame(8, 8, 1), flatFrame(8, 8, 2)};
    const QString path = writeStack(QStringLiteral("keep.orvex"), frames);
    DiscardFrameOperation op;
    op.setCurrentFilePath(path);
    QScopedPointer<QWidget> widget(op.optionsWidget());
    // Rows picked but the selector cancelled: nothing is chosen.
    auto* list = widget->findChild<QListWidget*>(QStringLiteral("list_Frames"));
    list->item(1)->setSelected(true);
    qobject_cast<QDialog*>(widget.data())->reject();
    // Row 1 is still selected in the list at this point. Only an accepted selector counts, so
    // reading the options must not pick it up.
    op.readOptions();
    QVERIFY(op.selectedFrames().isEmpty());
    QSignalSpy progress(&op, &Operation::reportProgress);
    QString file = path;
    op.process(file);
    QCOMPARE(file, path);
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files), QStringList({QStringLiteral("keep.orvex")}));
    // The run ends at 100 with a message that nothing was removed, so a progress display can
    // finish although no file was written.
    QCOMPARE(progress.last(), QVariantList({QStringLiteral("No frame chosen: nothing removed."), 100}));
    operationData data;
    data.frames = frames;
    op.run(data);
    QCOMPARE(data.frames.size(), 2);
    QCOMPARE(progress.last(), QVariantList({QStringLiteral("No frame chosen: nothing removed."), 100}));
}

void TestCropwise::existingOutputsUntouched()
{
    // An existing result is never replaced: the next free name is taken and told.
    const QString path = writeStack(QStringLiteral("m.orvex"), {patterned(16, 1)});
    // The name binning would choose is occupied by a plain text file, whose content later shows
    // whether it was touched.
    const QString taken = mDir->filePath(QStringLiteral("m_Binned.orvex"));
    QFile f(taken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    BinningOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = path;
    op.process(file);
    QCOMPARE(file, mDir->filePath(QStringLiteral("m_Binned_1.orvex")));
    // The output was written, yet sendErrorFile is used to tell of the other name. Its second
    // argument must be read before the signal is taken for a failure.
    QCOMPARE(errors.last(), QVariantList({path, QStringLiteral("renamed")}));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("keep me"));
    // A name without ".orvex" never gives the input's own name.
    const QString h5 = mDir->filePath(QStringLiteral("n.h5"));
    QVERIFY(writeDataFileStack(h5, {patterned(16, 2)}));
    CropOperation crop;
    drawSquare(crop, square(0, 0, 7, 7));
    file = h5;
    crop.process(file);
    // The ending is replaced and not extended: n.h5 gives n_Cropped.orvex.
    QCOMPARE(file, mDir->filePath(QStringLiteral("n_Cropped.orvex")));
}

// The tests build widgets, so they need the QApplication that QTEST_MAIN creates when Qt Widgets
// is in use. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestCropwise)
#include "test_cropwise.moc"
