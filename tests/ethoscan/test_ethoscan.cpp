// The behaviour analyzer module with its window, driven as a user would: videos opened by
// dialog and by drop, playback and steps, trace loads through the column and data choosers,
// and a tracking plug-in (a real plug-in file in the scanned folder) whose buttons run it
// and whose trajectory appears on the next frame. Also the screenshot of the window.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPluginLoader>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

#include "image/OpenCvGraphicsWidget.h"
#include "pluginframework/FrameSelector.h"
#include "pluginframework/Hdf5Viewer.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerModel.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerView.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "tests/ethoscan/GeneratedVideo.h"
#include "tests/pluginframework/TraceFileWriter.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

namespace {
// Chooses the rows (of the rows shown) in the column chooser, or cancels it with an empty list.
void chooseRows(QList<int> rows, QStringList* shown = nullptr)
{
    // Arm this before the step that opens the chooser, so that the answer is waiting when the
    // modal window appears. Rows count the entries shown, and the time column is not among them:
    // for "Time(s),A,,B" row 1 is B. The rows are copied into the lambda, but shown is a bare
    // pointer and must outlive the dialog.
    whenModal([rows, shown](QWidget* modal) {
        auto* selector = qobject_cast<FrameSelector*>(modal);
        QVERIFY(selector);
        QCOMPARE(selector->windowTitle(), QStringLiteral("Select which column(s) to import"));
        auto* list = selector->findChild<QListWidget*>(QStringLiteral("list_Frames"));
        if (shown) {
            for (int i = 0; i < list->count(); ++i)
                *shown << list->item(i)->text();
        }
        if (rows.isEmpty()) {
            selector->reject();
            return;
        }
        // Drops whatever the chooser may have selected by itself, so that just the given rows are
        // imported.
        list->clearSelection();
        for (int r : rows)
            list->item(r)->setSelected(true);
        static_cast<QDialog*>(selector)->accept();
    });
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // Truncate replaces the old content when a test writes the same path again, as with roi.csv.
    // QVERIFY in a helper returns from the helper alone: the test is marked as failed but goes on.
    // The file is closed, and so flushed, on return, before a loader opens it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QString fakeTrackerPath()
{
    // The build has to define this macro as a string literal with the path of the plug-in file;
    // QStringLiteral takes nothing else.
    return QStringLiteral(ORVEX_FAKE_TRACKER);
}

// A module and its window for one test. The constructor keeps a fixed order: the folder to scan is
// set before initialize(), and the view is created last. The widget is created without a parent,
// so the scoped pointer owns it, and the destructor deletes it while the module still exists.
struct Analyzer
{
    explicit Analyzer(const QString& pluginFolder)
    {
        module.setPluginFolder(pluginFolder);
        module.initialize();
        widget.reset(module.createWidget(nullptr));
        widget->resize(1400, 900);
    }
    ~Analyzer() { widget.reset(); }
    template <typename T>
    T* child(const char* name) const
    {
        // The leading :: picks the free function; without it the name would mean this member
        // again.
        return ::child<T>(widget.data(), name);
    }
    QStringList traceLabels() const
    {
        QStringList labels;
        auto* plot = child<QCPProcessing>("qcp_master");
        for (int i = 0; i < plot->axisRectCount(); ++i)
            labels << QCPProcessing::traceName(plot->axisRect(i));
        return labels;
    }
    // Runs the event loop for up to 10 s and returns true at once if nothing is loading.
    // Afterwards the tests still use QTRY_COMPARE on the labels, because the end of loading does
    // not promise that the plot has its traces yet.
    bool waitForLoad() { return QTest::qWaitFor([this] { return !module.isLoading(); }, 10000); }
    Ethoscan module;
    QScopedPointer<QWidget> widget;
};
} // namespace

// The tests share the files in mDir and one tracker object, mTracker, which the module loads from
// the same plug-in file. Its counters are read as properties. init() calls its reset() before each
// test, so a test can expect absolute numbers of clears, while connections are compared with an
// earlier count. The module is driven through its view, by clicks on widgets or by emitting the
// view's signals.
class TestEthoscan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void identity();
    void oneViewAndOneConnectionPerPlugin();
    void videoByDialogClearsAndByDropKeeps();
    void videoThatCannotBeOpened();
    void playAndStep();
    void sliderEndsAtTheLastReadableFrame();
    void trackingActionAndItsTrajectory();
    void csvColumnsThroughTheChooser();
    void cancelledChooserLoadsNoTrace();
    void sameCsvTwice();
    void orvexAnywhereMeansADataFile();
    void dataFileTracesKeepTheirNames();
    void membersWithoutTimesAreReported();
    void busyLoaderRefusesASecondLoad();
    void screenshot();

private:
    QString pluginFolder() const { return mPluginDir; }
    QString writeRecording();
    QTemporaryDir mDir;
    QString mAvi;
    QString mPluginDir;
    // Belongs to the plug-in library, so it is not deleted here.
    QObject* mTracker = nullptr;
    ScriptedPrompt* mPrompt = nullptr;
};

void TestEthoscan::initTestCase()
{
    QVERIFY(mDir.isValid());
    mAvi = mDir.filePath(QStringLiteral("mouse.avi"));
    // 300 frames at 30 fps are 10 s with indices 0 to 299, and the tests below count on these
    // numbers. Each frame carries its index, which genvideo::readIndex() gets back from the image.
    QVERIFY(genvideo::writeMjpegAvi(mAvi, 300, 30));
    // The scanned folder: the fake tracker, a text file and nothing else.
    mPluginDir = mDir.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(mPluginDir));
    QVERIFY(QFile::copy(fakeTrackerPath(), QDir(mPluginDir).filePath(QStringLiteral("libFakeTracker.so"))));
    writeText(QDir(mPluginDir).filePath(QStringLiteral("readme.txt")), "not a plug-in\n");
    // Loaders of one plug-in file share its root object, so this is the same object the module
    // gets when it scans the folder. The library stays loaded when this local loader goes out of
    // scope, which keeps mTracker valid for the tests.
    QPluginLoader loader(QDir(mPluginDir).filePath(QStringLiteral("libFakeTracker.so")));
    mTracker = loader.instance();
    QVERIFY2(mTracker, qPrintable(loader.errorString()));
}

void TestEthoscan::init()
{
    // The tracker is known here just as a QObject, so its method is called by name.
    QMetaObject::invokeMethod(mTracker, "reset");
}

void TestEthoscan::identity()
{
    Ethoscan module;
    QCOMPARE(module.name(), QStringLiteral("Behavioral Tracking Analyzer"));
    // qobject_cast() asks qt_metacast() by class name or interface identifier, so an interface
    // missing from the module's meta object fails here, before a host fails to recognise the
    // module.
    QVERIFY(module.qt_metacast("Ethoscan"));
    QVERIFY(module.qt_metacast("AnalyzerInterface"));
    QVERIFY(module.qt_metacast("com.orvexoptics.AnalyzerInterface"));
    QVERIFY(module.qt_metacast("AbstractAnalysisPlugin"));
    // There is no model before initialize(), so code that needs it has to call that first. As a
    // child of the module it is deleted together with it.
    QVERIFY(!module.model());
    module.initialize();
    QVERIFY(module.model());
    QVERIFY(module.behaviorProcessor());
    QCOMPARE(module.model()->parent(), &module);
}

void TestEthoscan::oneViewAndOneConnectionPerPlugin()
{
    // The checks are relative to this count, not to 0. The inner block ends the module's life, so
    // that the last check can see its connection go.
    const int before = mTracker->property("resultConnections").toInt();
    {
        Ethoscan module;
        module.setPluginFolder(pluginFolder());
        module.initialize();
        // Declared after the module and so destroyed before it: a view that is a child of this
        // host goes while the module still exists.
        QWidget host;
        QWidget* first = module.createWidget(&host);
        for (int toggle = 0; toggle < 3; ++toggle)
            QCOMPARE(module.createWidget(&host), first);
        QCOMPARE(module.trackingPluginCount(), 1);
        // createWidget() has run four times by now, yet there is one connection; a second would
        // deliver each result twice.
        QCOMPARE(mTracker->property("resultConnections").toInt(), before + 1);
        auto* tab = first->findChild<QWidget*>(QStringLiteral("tab_tracking"));
        QCOMPARE(tab->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);

        // One Clear All reaches the plug-in once.
        first->findChild<QToolButton*>(QStringLiteral("pb_clearall"))->click();
        QCOMPARE(mTracker->property("clears").toInt(), 1);

        // close() and the theme leave everything as it was.
        module.close();
        module.onThemeChanged(true);
        QCOMPARE(module.view(), first);

        // A host that destroyed the view gets a new one, with the plug-in's buttons again but
        // no second connection.
        delete first;
        QWidget* second = module.createWidget(&host);
        QVERIFY(second);
        auto* secondTab = second->findChild<QWidget*>(QStringLiteral("tab_tracking"));
        QCOMPARE(secondTab->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
        QCOMPARE(mTracker->property("resultConnections").toInt(), before + 1);
    }
    // The model went with the module, and with it the connection.
    QCOMPARE(mTracker->property("resultConnections").toInt(), before);
}

void TestEthoscan::videoByDialogClearsAndByDropKeeps()
{
    ScriptedPrompt prompt;
    Analyzer analyzer(pluginFolder());
    const QString csv = mDir.filePath(QStringLiteral("one.csv"));
    writeText(csv, "Time(s),A\n0,1\n1,2\n");
    chooseRows({0});
    // The view emits this signal for a dropped file, so emitting it here takes the same way into
    // the module without a real drop.
    emit analyzer.module.view()->loadTracesWithFilename(csv);
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels(), QStringList{QStringLiteral("A")});

    // A dropped video keeps the traces and tells no plug-in to clear.
    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    // Leaves frame 0, so that the second load really has to bring the slider back.
    analyzer.child<QScrollBar>("hs_timeControl")->setValue(50);
    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    // It starts at its first frame, and the slider and label say so.
    QCOMPARE(analyzer.child<QScrollBar>("hs_timeControl")->value(), 0);
    QCOMPARE(analyzer.child<QLabel>("lb_frame")->text(), QStringLiteral("0"));
    QCOMPARE(genvideo::readIndex(analyzer.module.view()->currentFrame()), 0);
    QCOMPARE(analyzer.module.model()->videoPath(), mAvi);
    QCOMPARE(analyzer.traceLabels(), QStringList{QStringLiteral("A")});
    QCOMPARE(analyzer.module.model()->series().size(), 1);
    QCOMPARE(mTracker->property("clears").toInt(), 0);
    QCOMPARE(analyzer.child<QScrollBar>("hs_timeControl")->maximum(), 299);

    // The same video through "Load Video" clears traces and plug-ins first.
    prompt.queuePath(mAvi);
    // The path queued just before answers the file dialog that this click opens.
    analyzer.child<QToolButton>("pb_load")->click();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Load Video File"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("Video File (*.avi *.mp4 *.mkv *.mpeg)"));
    QVERIFY(analyzer.traceLabels().isEmpty());
    QVERIFY(analyzer.module.model()->series().isEmpty());
    QCOMPARE(mTracker->property("clears").toInt(), 1);
    QCOMPARE(analyzer.child<QScrollBar>("hs_timeControl")->maximum(), 299);
    QCOMPARE(genvideo::readIndex(analyzer.module.view()->currentFrame()), 0);

    // A cancelled dialog changes nothing.
    analyzer.child<QToolButton>("pb_load")->click();
    // No path was queued for this click, so the dialog ends as cancelled and the count stays at
    // the 1 of the load before.
    QCOMPARE(mTracker->property("clears").toInt(), 1);
    QCOMPARE(analyzer.module.model()->videoPath(), mAvi);
}

void TestEthoscan::videoThatCannotBeOpened()
{
    Analyzer analyzer(pluginFolder());
    const QString video25 = mDir.filePath(QStringLiteral("rate25.avi"));
    // A video that does open comes first: 20 frames at 25 fps give a maximum of 19 and the entry
    // "25 fps", values that the failed load can then be seen to leave alone.
    QVERIFY(genvideo::writeMjpegAvi(video25, 20, 25));
    emit analyzer.module.view()->loadVideoWithFilename(video25);
    QCOMPARE(analyzer.child<QComboBox>("cb_playSpeed")->currentText(), QStringLiteral("25 fps"));
    QCOMPARE(analyzer.child<QScrollBar>("hs_timeControl")->maximum(), 19);

    const QString broken = mDir.filePath(QStringLiteral("broken.avi"));
    writeText(broken, "no video at all");
    emit analyzer.module.view()->loadVideoWithFilename(broken);
    QVERIFY(!analyzer.module.model()->isVideoOpened());
    // The model takes the path of the failed file although nothing is open, so a path alone does
    // not tell that there is a video; isVideoOpened() does. Slider and speed still show the values
    // of the video before.
    QCOMPARE(analyzer.module.model()->videoPath(), broken);
    QCOMPARE(analyzer.child<QScrollBar>("hs_timeControl")->maximum(), 19);
    QCOMPARE(analyzer.child<QComboBox>("cb_playSpeed")->currentText(), QStringLiteral("25 fps"));
}

void TestEthoscan::playAndStep()
{
    Analyzer analyzer(pluginFolder());
    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    auto* slider = analyzer.child<QScrollBar>("hs_timeControl");
    // A step by the slider shows exactly that frame with its time.
    slider->setValue(45);
    QCOMPARE(genvideo::readIndex(analyzer.module.view()->currentFrame()), 45);
    // Frame 45 at 30 fps lies at 45 / 30 = 1.5 s.
    QCOMPARE(analyzer.child<QLabel>("lb_time")->text(), QStringLiteral("00:00:01.500"));
    QCOMPARE(analyzer.child<QLabel>("lb_frame")->text(), QStringLiteral("45"));
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(genvideo::readIndex(analyzer.module.view()->currentFrame()), 46);

    // Playback: every frame shown is the one the slider names.
    slider->setValue(296);
    auto* speed = analyzer.child<QComboBox>("cb_playSpeed");
    speed->setCurrentIndex(speed->findText(QStringLiteral("60 fps")));
    QList<int> shown;
    // Connected after the move to 296, so 297 is the first index recorded. The lambda refers to a
    // local list while its context object lives on after the test, so the connection is cut before
    // the list goes out of scope.
    QMetaObject::Connection watch = connect(analyzer.module.model(), &BehaviorAnalyzerModel::newImageRequested,
                                            this, [&shown](cv::Mat image, int) { shown << genvideo::readIndex(image); });
    analyzer.child<QToolButton>("pb_play")->click();
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= 6, 5000);
    analyzer.child<QToolButton>("pb_play")->click();
    disconnect(watch);
    // Three frames to the end, then 0, 1, 2 after the wrap. Later ticks may have added more, so
    // just the first six are compared.
    QCOMPARE(shown.mid(0, 6), QList<int>({297, 298, 299, 0, 1, 2}));
}

// A Matroska file starting at 7.5 s declares more frames than it holds: the slider ends at
// the last frame FFmpeg decodes, and that frame is shown there.
void TestEthoscan::sliderEndsAtTheLastReadableFrame()
{
    const QString mkv = mDir.filePath(QStringLiteral("late-start.mkv"));
    QVERIFY(genvideo::writeH264(mkv, "matroska", 90, 30, 30, 225));
    // Counted from the file without the module's help, so the slider is measured against the
    // frames that can be decoded and not against the declared number. 90 frames give a maximum of
    // 89.
    const int held = genvideo::decodableFrames(mkv);
    QCOMPARE(held, 90);
    Analyzer analyzer(pluginFolder());
    emit analyzer.module.view()->loadVideoWithFilename(mkv);
    auto* slider = analyzer.child<QScrollBar>("hs_timeControl");
    QCOMPARE(slider->maximum(), held - 1);
    slider->setValue(slider->maximum());
    QCOMPARE(genvideo::readIndex(analyzer.module.view()->currentFrame()), held - 1);
}

void TestEthoscan::trackingActionAndItsTrajectory()
{
    Analyzer analyzer(pluginFolder());
    auto* tab = analyzer.child<QWidget>("tab_tracking");
    const QList<QToolButton*> buttons = tab->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("Track"));
    // The parent is the very object this test holds, which shows that the module and the test
    // share one plug-in instance.
    QCOMPARE(buttons.at(1)->actions().first()->parent(), mTracker);

    // Before any video the plug-in gets an empty path, and the view as parent.
    buttons.at(0)->click();
    // The tracker notes a call as the action's name, a bar and the video path; nothing after the
    // bar is the empty path.
    QCOMPARE(mTracker->property("calls").toStringList(), QStringList{QStringLiteral("Measure|")});
    QCOMPARE(mTracker->property("parentName").toString(), QStringLiteral("BehaviorAnalyzerView"));

    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    buttons.at(1)->click();
    QCOMPARE(mTracker->property("calls").toStringList().last(), QStringLiteral("Track|") + mAvi);
    QCOMPARE(analyzer.module.model()->trajectory().size(), 300);
    // The trajectory appears on the next frame shown: frame 10's marker at (70, 120), the
    // path behind it.
    analyzer.child<QScrollBar>("hs_timeControl")->setValue(10);
    const cv::Mat frame = analyzer.module.view()->currentFrame();
    // at() takes the row, then the column, so (120, 70) is the point x = 70, y = 120. Channels
    // come as blue, green, red: the marker is green, with 1 high and 2 low, and the path, checked
    // at x = 30 on the same row, is red.
    const cv::Vec3b marker = frame.at<cv::Vec3b>(120, 70);
    QVERIFY(marker[1] > 200 && marker[2] < 60);
    const cv::Vec3b path = frame.at<cv::Vec3b>(120, 30);
    QVERIFY(path[2] > 200 && path[1] < 60);
    // The index can still be read, so the drawing has to stay clear of the part of the image that
    // holds it.
    QCOMPARE(genvideo::readIndex(frame), 10);

    // "Clear All" keeps the trajectory; a newly opened video drops it.
    analyzer.child<QToolButton>("pb_clearall")->click();
    QCOMPARE(analyzer.module.model()->trajectory().size(), 300);
    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    QVERIFY(analyzer.module.model()->trajectory().isEmpty());
}

void TestEthoscan::csvColumnsThroughTheChooser()
{
    ScriptedPrompt prompt;
    Analyzer analyzer(pluginFolder());
    const QString csv = mDir.filePath(QStringLiteral("gap.csv"));
    // The third column has no name and holds text. The chooser does not offer it, but it still
    // counts as a cell when the lines are read.
    writeText(csv, "Time(s),A,,B\n0.0,1,x,10\n0.5,2,x,20\n");
    QStringList shown;
    chooseRows({1}, &shown);
    prompt.queuePath(csv);
    analyzer.child<QToolButton>("pb_loadtraces")->click();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Load Traces File"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("Files (*.csv *.orvex)"));
    QCOMPARE(shown, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels(), QStringList{QStringLiteral("B")});
    const DataSeries* b = analyzer.module.model()->series().value(QStringLiteral("B"));
    QVERIFY(b);
    QCOMPARE(b->size(), 2);
    // Row 1 of the chooser is the fourth cell of a line. Counting among the offered names alone
    // would lead to the wrong cell; 20 is the value of B at 0.5 s.
    QCOMPARE((b->getData()->constBegin() + 1)->value, 20.0);

    // A ROI export: two header lines joined cell by cell.
    const QString roi = mDir.filePath(QStringLiteral("roi.csv"));
    writeText(roi, "Frame Index,Time(s),ROI #1\nindex,s,mean\n10,0.0,5\n11,0.1,6\n");
    QCOMPARE(analyzer.module.readCsvHeaders(roi),
             QStringList({QStringLiteral("Frame Index index"), QStringLiteral("Time(s) s"), QStringLiteral("ROI #1 mean")}));
    // Here the second line is data, so the first stays the whole header. In the file before, "ROI
    // #1" and "mean" from two lines became "ROI #1 mean".
    writeText(roi, "time(s),A\n0,1\n");
    QCOMPARE(analyzer.module.readCsvHeaders(roi), QStringList({QStringLiteral("time(s)"), QStringLiteral("A")}));
}

void TestEthoscan::cancelledChooserLoadsNoTrace()
{
    Analyzer analyzer(pluginFolder());
    const QString csv = mDir.filePath(QStringLiteral("cancel.csv"));
    writeText(csv, "Time(s),A,B\n0,1,2\n");
    QSignalSpy loaded(analyzer.module.behaviorProcessor(), &BehaviorProcessor::finishedLoading);
    chooseRows({});
    emit analyzer.module.view()->loadTracesWithFilename(csv);
    QVERIFY(analyzer.waitForLoad());
    // A cancelled choice still ends with one finishedLoading, without data in it, so the module
    // does not stay busy and refuse the next load.
    QTRY_COMPARE(loaded.size(), 1);
    QVERIFY(loaded.at(0).at(0).value<QVector<QVector<QPointF>>>().isEmpty());
    // An absent trace cannot be waited for, so queued events are run first; otherwise a trace
    // still on its way would go unnoticed.
    QCoreApplication::processEvents();
    QVERIFY(analyzer.traceLabels().isEmpty());
    // With nothing chosen the headers still hold the time column, which the chooser does not
    // offer.
    QCOMPARE(analyzer.module.model()->headers(), QStringList{QStringLiteral("Time(s)")});
}

void TestEthoscan::sameCsvTwice()
{
    Analyzer analyzer(pluginFolder());
    const QString csv = mDir.filePath(QStringLiteral("twice.csv"));
    writeText(csv, "Time(s),A\n0,1\n1,2\n");
    for (int i = 0; i < 2; ++i) {
        // Armed anew in each round, because each load opens a chooser of its own.
        chooseRows({0});
        emit analyzer.module.view()->loadTracesWithFilename(csv);
        QVERIFY(analyzer.waitForLoad());
        QTRY_COMPARE(analyzer.traceLabels().size(), i + 1);
        // The second load's time column gets the suffix _1, which keeps it apart from the first
        // load's times. The name A then leads to the second load's series, while both traces stay
        // in the plot.
        QCOMPARE(analyzer.module.model()->series().value(QStringLiteral("A"))->getTimeAxisHeader(),
                 i == 0 ? QStringLiteral("Time(s)") : QStringLiteral("Time(s)_1"));
    }
}

void TestEthoscan::orvexAnywhereMeansADataFile()
{
    ScriptedPrompt prompt;
    Analyzer analyzer(pluginFolder());
    // A CSV whose name holds ".orvex" goes to the data-file road: no column chooser, and
    // the data-file layer says it cannot open it.
    const QString csv = mDir.filePath(QStringLiteral("rec.orvex.csv"));
    writeText(csv, "Time(s),A\n0,1\n");
    emit analyzer.module.view()->loadTracesWithFilename(csv);
    QVERIFY(!QApplication::activeModalWidget());
    QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
    // A refused file must not leave the module marked as loading, or later loads would be turned
    // away.
    QVERIFY(!analyzer.module.isLoading());
}

QString TestEthoscan::writeRecording()
{
    const QString path = mDir.filePath(QStringLiteral("recording.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    // Both sources hold a member AIn-1 with the same two data sets, so their names clash when both
    // are loaded. The times run from 0 to 299 / 30 = 9.97 s.
    for (const char* source : {"Traces/Console", "Traces/Antenna 1"}) {
        const hid_t group = tracefile::group(file, source);
        const hid_t times = tracefile::group(group, "Time(s)");
        QVector<double> t;
        for (int i = 0; i < 300; ++i)
            t << i / 30.0;
        tracefile::doubles(times, "Time-1", t);
        H5Gclose(times);
        const hid_t member = tracefile::group(group, "AIn-1");
        // Names the data set in the source's "Time(s)" group that holds this member's times.
        // membersWithoutTimesAreReported() covers a name that leads nowhere.
        tracefile::stringAttribute(member, "Time Axis Header", QStringLiteral("Time-1"));
        QVector<double> a, b;
        for (int i = 0; i < 300; ++i) {
            a << std::sin(i / 15.0);
            b << std::cos(i / 40.0) * 2;
        }
        tracefile::doubles(member, "465nm", a);
        tracefile::doubles(member, "405nm", b);
        H5Gclose(member);
        H5Gclose(group);
    }
    // HDF5 identifiers are not closed by leaving a scope, and by default a file stays open while
    // groups in it are open. So the groups are closed first, and the loader finds a finished file.
    H5Fclose(file);
    return path;
}

void TestEthoscan::dataFileTracesKeepTheirNames()
{
    Analyzer analyzer(pluginFolder());
    const QString path = writeRecording();
    QStringList groups;
    // Capturing groups by reference works because the chooser is opened and answered inside the
    // emit below, and the list is compared right after it.
    whenModal([&groups](QWidget* modal) {
        auto* viewer = qobject_cast<Hdf5Viewer*>(modal);
        QVERIFY(viewer);
        for (int i = 0; i < viewer->tree()->topLevelItemCount(); ++i)
            groups << viewer->tree()->topLevelItem(i)->text(0);
        // Both sources' AIn-1.
        viewer->tree()->clearSelection();
        for (int i = 0; i < viewer->tree()->topLevelItemCount(); ++i)
            viewer->tree()->topLevelItem(i)->child(0)->setSelected(true);
        viewer->accept();
    });
    emit analyzer.module.view()->loadTracesWithFilename(path);
    // Sorted by name, although Console was written first. screenshot() relies on this order when
    // it takes item 1 as Console.
    QCOMPARE(groups, QStringList({QStringLiteral("Antenna 1"), QStringLiteral("Console")}));
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels().size(), 4);
    // Four traces, four names: none taken from another trace or from nowhere.
    QStringList names = analyzer.module.model()->series().keys();
    // The traces of Antenna 1 have the bare names; those of Console would clash with them and get
    // their source in front.
    QCOMPARE(names, QStringList({QStringLiteral("AIn-1 405nm"), QStringLiteral("AIn-1 465nm"),
                                 QStringLiteral("Console AIn-1 405nm"), QStringLiteral("Console AIn-1 465nm")}));
    QCOMPARE(analyzer.module.model()->headers().size(), 5);
    QCOMPARE(analyzer.module.model()->series().value(QStringLiteral("AIn-1 465nm"))->size(), 300);
}

void TestEthoscan::membersWithoutTimesAreReported()
{
    ScriptedPrompt prompt;
    Analyzer analyzer(pluginFolder());
    const QString path = mDir.filePath(QStringLiteral("partial.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    const hid_t console = tracefile::group(file, "Traces/Console");
    tracefile::doublesIn(console, "Time(s)", "T", {0, 1});
    tracefile::trace(console, "AIn-1", QStringLiteral("T"), {1, 2});
    // There is no data set "Gone", while the "T" of AIn-1 exists. The load goes on without AIn-2
    // and ends with one message that names it.
    tracefile::trace(console, "AIn-2", QStringLiteral("Gone"), {1, 2});
    H5Gclose(console);
    H5Fclose(file);
    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); }); // all members
    emit analyzer.module.view()->loadTracesWithFilename(path);
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels(), QStringList{QStringLiteral("AIn-1")});
    QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Load Traces"));
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("Console/AIn-2")));
}

void TestEthoscan::busyLoaderRefusesASecondLoad()
{
    Analyzer analyzer(pluginFolder());
    const QString a = mDir.filePath(QStringLiteral("first.csv"));
    const QString b = mDir.filePath(QStringLiteral("second.csv"));
    writeText(a, "Time(s),First\n0,1\n");
    writeText(b, "Time(s),Second\n0,1\n");
    chooseRows({0});
    // The chooser is answered inside this emit, but the load is still under way when the next
    // request comes.
    emit analyzer.module.view()->loadTracesWithFilename(a);
    // The second request comes before the first answer: it is refused, not mixed up.
    emit analyzer.module.view()->loadTracesWithFilename(b);
    // No answer is armed for a second chooser, so the refusal has to come before one is opened.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels(), QStringList{QStringLiteral("First")});
}

void TestEthoscan::screenshot()
{
    Analyzer analyzer(pluginFolder());
    analyzer.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(analyzer.widget.data()));
    emit analyzer.module.view()->loadVideoWithFilename(mAvi);
    analyzer.module.view()->findChild<QWidget*>(QStringLiteral("tab_tracking"))
        ->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)
        .at(1)
        ->click();
    const QString path = writeRecording();
    whenModal([](QWidget* modal) {
        auto* viewer = qobject_cast<Hdf5Viewer*>(modal);
        viewer->tree()->clearSelection();
        // Item 1 is Console; its AIn-1 brings two traces, 465nm and 405nm.
        viewer->tree()->topLevelItem(1)->child(0)->setSelected(true);
        viewer->accept();
    });
    emit analyzer.module.view()->loadTracesWithFilename(path);
    QVERIFY(analyzer.waitForLoad());
    QTRY_COMPARE(analyzer.traceLabels().size(), 2);
    analyzer.child<QScrollBar>("hs_timeControl")->setValue(120);
    // 120 / 30 fps = 4 s, in the label as well as on the time bar.
    QCOMPARE(analyzer.child<QLabel>("lb_time")->text(), QStringLiteral("00:00:04.000"));
    auto* master = analyzer.child<QCPProcessing>("qcp_master");
    QVERIFY(master->timebar());
    QCOMPARE(master->timebar()->point1->coords().x(), 4.0);

    // Without this variable the test ends after its checks and writes no image.
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Gives the window time to paint the latest changes before the screen is grabbed.
        QTest::qWait(200);
        // What the X server shows: the frame is drawn through OpenGL where the server offers it.
        const QPixmap shot = analyzer.widget->screen()->grabWindow(analyzer.widget->winId());
        QVERIFY(shot.save(QDir(folder).filePath(QStringLiteral("issue-56-ethoscan.png"))));
    }
}

// The .moc include has to follow, because TestEthoscan has Q_OBJECT in this .cpp.
QTEST_MAIN(TestEthoscan)
#include "test_ethoscan.moc"
