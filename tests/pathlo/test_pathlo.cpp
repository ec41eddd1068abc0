// The tracking plug-in: its identity and action, the options dialog with and without a video,
// the click preview, trackings that give results or none, loading saved results, saving from a
// results window, and clear() or a second "Track" arriving while a tracking runs.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "plugins/Pathlo/model/TrackingResultsFile.h"
#include "plugins/Pathlo/plugin/Pathlo.h"
#include "plugins/Pathlo/views/OptionsWidget.h"
#include "plugins/Pathlo/views/TrackingResultsView.h"
#include "plugins/Pathlo/views/VideoView.h"
#include "tests/pathlo/PathloTestHelpers.h"
#include "tests/pathlo/SyntheticVideo.h"
#include "tests/support/ScriptedPrompt.h"

using namespace pathlotest;

namespace
{
// Drives the tracking plug-in through applyAction(), its option slot and its dialog's own buttons,
// then checks the emitted results, the stored models and the windows opened. The first step
// renders a walking animal and an empty arena into a temporary folder, and the tests share those
// files. Each test builds its own plug-in, but results windows gather under one shared host
// widget, so window counts are compared with a count taken beforehand. A dialog handler has to be
// armed before applyAction(), and a tracking is started by handing over a video first and sending
// the options afterwards.
const int kFrames = 60;

// Filled by initTestCase(), because the temporary folder is known only at run time;
// withBackground() must not be called before that.
QString gBackground;

// Background subtraction against a file of the empty arena, no drawing.
TrackingOptions::AnimalTrackerParameters withBackground()
{
    TrackingOptions::AnimalTrackerParameters options;
    options.method = TrackingOptions::BackgroundImage;
    options.backgroundPath = gBackground;
    options.speed = TrackingOptions::Fastest;
    return options;
}

// Calls the slot by name through the meta-object, so the name and the argument type must match the
// declaration or invokeMethod() returns false. Plug-in and caller live in the same thread, so the
// call is direct: the tracking is over when this returns, and tests can check results on the next
// line.
void sendOptions(Pathlo& plugin, const TrackingOptions::AnimalTrackerParameters& options)
{
    QVERIFY(QMetaObject::invokeMethod(&plugin, "onOptionsReceived",
                                      Q_ARG(TrackingOptions::AnimalTrackerParameters, options)));
}
} // namespace

// Qt Test runs initTestCase() first and skips the remaining tests if it fails, so they can rely on
// both videos and the host widget being there.
class TestPathlo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void actionNames_data();
    void actionNames();
    void withoutVideoOnlySavedDataIsOffered();
    void loadingAnotherFileIsRefused_data();
    void loadingAnotherFileIsRefused();
    void videoThatDoesNotOpenShowsNothing();
    void clickPreviewsTheDetection();
    void emptyResultOpensNoWindow();
    void twoTrackingsTwoWindows();
    void resultsWindowSavesItsModel();
    void clearDuringATrackingWaitsForIt();

private:
    // Runs "Track" on the video and closes the dialog with Cancel once it shows.
    void openAndCancel(Pathlo& plugin, const QString& video);
    // Finds the results windows by object name below the host, whichever plug-in opened them.
    // Callers take last() as the newest, which rests on the host listing its children in the order
    // they were added.
    QList<TrackingResultsView*> windows() const
    {
        return mHost->findChildren<TrackingResultsView*>(QStringLiteral("TrackingResultsView"));
    }

    // Declared before mHost and so destroyed after it: the folder is removed once the host and its
    // child windows are gone.
    QTemporaryDir mDir;
    QString mVideo;
    QScopedPointer<QWidget> mHost;
};

void TestPathlo::initTestCase()
{
    QVERIFY(mDir.isValid());
    mVideo = mDir.filePath(QStringLiteral("walk.avi"));
    // 60 frames at 30 frames per second, a two-second walk. The size, rate and frame count come
    // back as expected values in twoTrackingsTwoWindows().
    QVERIFY(synthetic::writeVideo(mVideo, kFrames, 30, cv::Size(640, 480),
                                  [](int k) { return synthetic::sceneFrame(k, kFrames); }));
    gBackground = mDir.filePath(QStringLiteral("empty.avi"));
    QVERIFY(synthetic::writeVideo(gBackground, 2, 30, cv::Size(640, 480), [](int) { return synthetic::backgroundScene(); }));
    mHost.reset(new QWidget);
    mHost->setObjectName(QStringLiteral("host"));
}

// Although the dialog is cancelled, the plug-in keeps the video, which is what lets sendOptions()
// start a tracking afterwards. The QVERIFY here leaves only this helper, not the test that called
// it.
void TestPathlo::openAndCancel(Pathlo& plugin, const QString& video)
{
    bool shown = false;
    // Armed before applyAction(), since the modal dialog holds that call until something closes
    // it.
    whenModal(QStringLiteral("PathloOptionsDialog"), [&shown](QWidget* dialog) {
        shown = true;
        dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
    });
    plugin.applyAction(video, QStringLiteral("Track"), mHost.data());
    QVERIFY(shown);
}

void TestPathlo::identity()
{
    // The metadata is read from the built plug-in file without creating an instance; the second
    // half of the test checks an object constructed directly.
    QPluginLoader loader(QStringLiteral(ORVEX_PATHLO_PLUGIN));
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Pathlo"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Pathlo"));
    const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Pathlo"));
    QCOMPARE(data.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));

    Pathlo plugin;
    QVERIFY(plugin.qt_metacast("com.orvexoptics.TrackingInterface"));
    QVERIFY(plugin.qt_metacast("AbstractAnalysisPlugin"));
    // The cast from void* shifts nothing, so qt_metacast() must already return the address of the
    // interface part. That part can lie at another offset than the start of the object, and a
    // wrong address would crash callers of qobject_cast.
    QCOMPARE(static_cast<TrackingInterface*>(plugin.qt_metacast("com.orvexoptics.TrackingInterface")),
             static_cast<TrackingInterface*>(&plugin));
    const QMap<QString, QIcon> actions = plugin.actions();
    QCOMPARE(actions.keys(), QStringList{QStringLiteral("Track")});
    QVERIFY(!actions.value(QStringLiteral("Track")).isNull());
    QVERIFY(plugin.optionsDialog());
    QCOMPARE(plugin.optionsDialog()->size(), QSize(800, 600));
}

// The names accepted are wider than the one offered by actions(): "Tracking" opens the dialog too,
// while the lower-case "track" does not.
void TestPathlo::actionNames_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Track") << "Track" << true;
    QTest::newRow("Tracking") << "Tracking" << true;
    QTest::newRow("track") << "track" << false;
    QTest::newRow("Measure") << "Measure" << false;
}

void TestPathlo::actionNames()
{
    QFETCH(QString, action);
    QFETCH(bool, opens);
    Pathlo plugin;
    bool shown = false;
    // The QPointer turns null once the watcher is gone, whether it met a dialog or gave up.
    // Waiting for that matters for the refused names, where applyAction() returns at once, and it
    // keeps the handler from writing to "shown" after the test has ended.
    QPointer<QTimer> watcher = whenModal(QStringLiteral("PathloOptionsDialog"), [&shown](QWidget* dialog) {
        shown = true;
        dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
    }, 300);
    plugin.applyAction(mVideo, action, mHost.data());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isNull(), 10000);  // it gives up after 300 ms
    QCOMPARE(shown, opens);
}

void TestPathlo::withoutVideoOnlySavedDataIsOffered()
{
    // A results file to load.
    TrackingModel saved;
    saved.setVideoPath(mVideo);
    saved.setFrameSize(QSize(640, 480));
    saved.setFps(30);
    saved.addPosition(cv::Point(10, 20));
    saved.addPosition(cv::Point(13, 24));
    saved.addArea(QRect(0, 0, 100, 100), QStringLiteral("Corner"));
    const QString csv = mDir.filePath(QStringLiteral("saved.csv"));
    QVERIFY(TrackingResultsFile::save(saved, csv));

    ScriptedPrompt prompt;
    // Queued before the dialog opens, because the file prompt is answered while applyAction() is
    // still running.
    prompt.queuePath(csv);
    Pathlo plugin;
    QSignalSpy results(&plugin, &Pathlo::resultsAvailable);
    const int before = windows().size();
    bool checked = false;
    // The findings go into a flag checked later, since a QVERIFY in here would leave only the
    // lambda. The button is clicked whatever the flag says, so a failed check does not leave the
    // dialog waiting.
    whenModal(QStringLiteral("PathloOptionsDialog"), [&checked](QWidget* dialog) {
        auto* methods = dialog->findChild<QComboBox*>(QStringLiteral("cb_methods"));
        auto* model = qobject_cast<QStandardItemModel*>(methods->model());
        checked = methods->currentIndex() == 3 && !model->item(0)->isEnabled() && !model->item(1)->isEnabled()
                  && !model->item(2)->isEnabled() && model->item(3)->isEnabled()
                  && !dialog->findChild<QWidget*>(QStringLiteral("pb_ok"))->isVisible();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_loadData"))->click();
    });
    plugin.applyAction(QString(), QStringLiteral("Track"), mHost.data());
    QVERIFY(checked);
    QVERIFY(!plugin.optionsDialog()->isVisible());
    QCOMPARE(results.count(), 1);
    // First emission, first argument: the trajectory read back from the file, in the order it was
    // saved.
    const auto points = results.at(0).at(0).value<QList<cv::Point>>();
    QCOMPARE(points, (QList<cv::Point>{cv::Point(10, 20), cv::Point(13, 24)}));
    QCOMPARE(windows().size(), before + 1);
    TrackingResultsView* window = windows().last();
    QVERIFY(window->isWindow());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::NonModal);
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QCOMPARE(table->rowCount(), 2);  // the stored area is listed
    // Row 0 is there without any stored area, so the single saved area lands in row 1 and makes
    // two rows.
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Corner"));
    QCOMPARE(plugin.modelCount(), 1);
    window->close();
}

// A trace CSV picked in "Load saved data" opened a results window with made-up distances and
// replaced the analyzer's trajectory; a file that cannot be opened was only logged. Both are
// refused with a message that says why, and nothing else happens.
void TestPathlo::loadingAnotherFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Empty content means that no file is written at all, so the second row tests a path that does
    // not exist.
    QTest::newRow("trace CSV") << QByteArray("Time(s),A,B\n0,1200,3000\n0.5,1201,3001\n") << "Line 1";
    QTest::newRow("file that cannot be opened") << QByteArray() << "cannot be opened";
}

void TestPathlo::loadingAnotherFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString csv = mDir.filePath(QStringLiteral("traces.csv"));
    // Both rows use the same path; without this the trace file of the first row would still be
    // there for the row that needs it missing.
    QFile::remove(csv);
    if (!content.isEmpty()) {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
    }

    ScriptedPrompt prompt;
    prompt.queuePath(csv);
    Pathlo plugin;
    QSignalSpy results(&plugin, &Pathlo::resultsAvailable);
    const int before = windows().size();
    whenModal(QStringLiteral("PathloOptionsDialog"), [](QWidget* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("pb_loadData"))->click();
    });
    plugin.applyAction(QString(), QStringLiteral("Track"), mHost.data());
    QCOMPARE(results.count(), 0);
    QCOMPARE(windows().size(), before);
    QCOMPARE(plugin.modelCount(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const ScriptedPrompt::Asked& box = prompt.asked().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Load saved data"));
    // The message shows the path with the platform's separators, so the expected path is converted
    // before the search.
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(csv)) && box.text.contains(reason), qPrintable(box.text));
}

void TestPathlo::videoThatDoesNotOpenShowsNothing()
{
    Pathlo plugin;
    bool shown = false;
    // If the dialog does appear, the handler closes it, so the test fails on "shown" and does not
    // hang in the modal loop.
    QPointer<QTimer> watcher = whenModal(QStringLiteral("PathloOptionsDialog"), [&shown](QWidget* dialog) {
        shown = true;
        dialog->close();
    }, 300);
    plugin.applyAction(mDir.filePath(QStringLiteral("missing.avi")), QStringLiteral("Track"), mHost.data());
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isNull(), 10000);
    QVERIFY(!shown);
}

void TestPathlo::clickPreviewsTheDetection()
{
    Pathlo plugin;
    QImage before;
    QImage after;
    bool outsideKeptFrame = false;
    // The dialog is expected to show the first frame, so the click aims at the animal's position
    // in frame 0.
    const cv::Point animal = synthetic::animalAt(0, kFrames);
    whenModal(QStringLiteral("PathloOptionsDialog"), [&](QWidget* dialog) {
        auto* view = dialog->findChild<VideoView*>(QStringLiteral("vv_imageBox"));
        // Returns the topmost pixmap in the scene, or a null image if there is none, which the
        // size checks after the dialog then catch.
        auto pixmap = [view] {
            for (QGraphicsItem* item : view->scene()->items())
                if (auto* p = dynamic_cast<QGraphicsPixmapItem*>(item))
                    return p->pixmap().toImage();
            return QImage();
        };
        before = pixmap();
        // Back to one scene unit per pixel with the animal in the middle, so the clicked spot is
        // inside the visible part of the view.
        view->resetTransform();
        view->centerOn(animal.x, animal.y);
        // Beside the frame: the detection has a negative coordinate and nothing is drawn.
        const QImage untouched = pixmap();
        clickScene(view, QPoint(-20, animal.y));
        outsideKeptFrame = pixmap() == untouched;
        clickScene(view, QPoint(animal.x, animal.y));
        after = pixmap();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
    });
    plugin.applyAction(mVideo, QStringLiteral("Track"), mHost.data());
    QCOMPARE(before.size(), QSize(640, 480));
    QCOMPARE(after.size(), QSize(640, 480));
    QVERIFY(outsideKeptFrame);
    // A red dot at the detected position, the blob's outline in blue.
    const QColor dot = after.pixelColor(animal.x, animal.y);
    QVERIFY2(dot.red() > 200 && dot.green() < 60 && dot.blue() < 60, qPrintable(dot.name()));
    // Scans 81 pixels of the animal's row, 40 to either side, as the outline must cross that row
    // somewhere; one blue pixel is enough.
    int blue = 0;
    for (int dx = -40; dx <= 40; ++dx) {
        const QColor c = after.pixelColor(animal.x + dx, animal.y);
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60)
            ++blue;
    }
    QVERIFY(blue > 0);
    // Guards against a dot that was there before the click: this fails only if the pixel already
    // had red of 250 or more and green of 60 or less.
    QVERIFY(before.pixelColor(animal.x, animal.y).red() < 250 || before.pixelColor(animal.x, animal.y).green() > 60);
}

void TestPathlo::emptyResultOpensNoWindow()
{
    Pathlo plugin;
    QSignalSpy results(&plugin, &Pathlo::resultsAvailable);
    // Hands over a valid video first, so the missing background file is what leaves the tracking
    // without a result.
    openAndCancel(plugin, mVideo);
    const int before = windows().size();
    TrackingOptions::AnimalTrackerParameters options;
    options.method = TrackingOptions::BackgroundImage;
    options.backgroundPath = mDir.filePath(QStringLiteral("no-such-background.avi"));
    options.speed = TrackingOptions::Fastest;
    sendOptions(plugin, options);
    QCOMPARE(windows().size(), before);
    QCOMPARE(results.count(), 0);
    QCOMPARE(plugin.modelCount(), 0);
}

void TestPathlo::twoTrackingsTwoWindows()
{
    Pathlo plugin;
    QSignalSpy results(&plugin, &Pathlo::resultsAvailable);
    openAndCancel(plugin, mVideo);
    const int before = windows().size();
    sendOptions(plugin, withBackground());
    sendOptions(plugin, withBackground());
    QCOMPARE(results.count(), 2);
    QCOMPARE(windows().size(), before + 2);
    QCOMPARE(plugin.modelCount(), 2);
    const auto points = results.at(0).at(0).value<QList<cv::Point>>();
    QCOMPARE(points.size(), kFrames);
    const QSharedPointer<TrackingModel> model = plugin.models().first();
    QCOMPARE(model->getVideoPath(), mVideo);
    QCOMPARE(model->getFrameSize(), QSize(640, 480));
    QCOMPARE(model->getFps(), 30.0);
    QCOMPARE(model->getPositions(), points);
    // The path follows the animal.
    int near = 0;
    for (int k = 0; k < kFrames; ++k) {
        const cv::Point d = points.at(k) - synthetic::animalAt(k, kFrames);
        // Squared distance, so 25 means within 5 pixels: an offset of (3, 4) gives 9 + 16 = 25 and
        // counts, (4, 4) gives 32 and does not.
        if (d.x * d.x + d.y * d.y <= 25)
            ++near;
    }
    // 60 * 3 / 4 is 45 and the comparison is strict, so at least 46 of the 60 points must be
    // close.
    QVERIFY2(near > kFrames * 3 / 4, qPrintable(QString::number(near)));
    for (TrackingResultsView* w : windows())
        w->close();
}

void TestPathlo::resultsWindowSavesItsModel()
{
    Pathlo plugin;
    openAndCancel(plugin, mVideo);
    sendOptions(plugin, withBackground());
    QVERIFY(!windows().isEmpty());
    TrackingResultsView* window = windows().last();
    // clear() forgets the video and the form; earlier windows still save.
    plugin.clear();
    ScriptedPrompt prompt;
    const QString csv = mDir.filePath(QStringLiteral("run.csv"));
    prompt.queuePath(csv);
    window->findChild<QToolButton*>(QStringLiteral("pb_save"))->click();
    QCOMPARE(prompt.asked().last().kind, QStringLiteral("save"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the saved bytes with a fresh serialization of the window's model, which shows that
    // the model outlived clear().
    QCOMPARE(file.readAll(), TrackingResultsFile::contents(*window->getModel()));
    window->close();
}

void TestPathlo::clearDuringATrackingWaitsForIt()
{
    Pathlo plugin;
    QSignalSpy results(&plugin, &Pathlo::resultsAvailable);
    openAndCancel(plugin, mVideo);
    // Turns null when the form is destroyed, which lets the test tell a form that is kept from one
    // that is deleted later.
    QPointer<QDialog> firstDialog = plugin.optionsDialog();
    bool seenRunning = false;
    bool optionsShownDuringRun = false;
    bool formKeptDuringRun = false;
    // While the tracker runs (it processes events): "Clear All" and a second "Track".
    QTimer::singleShot(30, [&] {
        seenRunning = plugin.isTracking();
        plugin.clear();
        // The form that sent the options is still on the call stack: it stays for now.
        formKeptDuringRun = !firstDialog.isNull();
        plugin.applyAction(mVideo, QStringLiteral("Track"), mHost.data());
        optionsShownDuringRun = firstDialog && firstDialog->isVisible();
    });
    sendOptions(plugin, withBackground());
    QVERIFY(seenRunning);
    QVERIFY(formKeptDuringRun);
    QVERIFY(!optionsShownDuringRun);
    // The run finished with its results; the clear took effect after it.
    QCOMPARE(results.count(), 1);
    // All 60 points arrive, so clear() did not cut the run short.
    QCOMPARE(results.at(0).at(0).value<QList<cv::Point>>().size(), kFrames);
    QCOMPARE(plugin.models().last()->getVideoPath(), mVideo);  // the run's own video, saved with it
    // The postponed clear has already dropped the form by the time sendOptions() returns, though
    // the object itself lives until the event loop deletes it.
    QVERIFY(!plugin.optionsDialog());
    QTRY_VERIFY_WITH_TIMEOUT(firstDialog.isNull(), 10000);  // deleted later, not under its own slot
    // The next "Track" builds a fresh form.
    openAndCancel(plugin, mVideo);
    QVERIFY(plugin.optionsDialog());
    for (TrackingResultsView* w : windows())
        w->close();
}

// Creates the QApplication the widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPathlo)
#include "test_pathlo.moc"
