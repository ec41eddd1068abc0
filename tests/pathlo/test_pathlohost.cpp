// The real behaviour analyzer and the real tracking plug-in in the program's main window:
// "Track" on a generated video with a known path, options set through the form, opens the
// results window and draws the trajectory on the next frame shown; an area is drawn, the
// results saved, and the saved file loaded back through the same form gives the same results;
// "Clear All" pressed while a tracking runs. Both plug-ins are other copies of their classes:
// everything is reached through object names, properties and invocations by name.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMenu>
#include <QPluginLoader>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

#include "app/MainWindow.h"
#include "tests/pathlo/PathloTestHelpers.h"
#include "tests/pathlo/SyntheticVideo.h"
#include "tests/support/ScriptedPrompt.h"

using namespace pathlotest;

namespace
{
// Both the writer of the video and the expected path take this count, so animalAt(10, kFrames)
// names the place the animal has in frame 10 of the file. Changing it in one place only would move
// the truth away from the picture.
const int kFrames = 90;

// Flattens the table row by row, the header first and then its cells. With three columns a row
// takes four entries, so the header of row r stands at index 4 * r. Headers and cells must all
// hold an item.
QStringList tableTexts(QWidget* results)
{
    auto* table = results->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r) {
        texts << table->verticalHeaderItem(r)->text();
        for (int c = 0; c < table->columnCount(); ++c)
            texts << table->item(r, c)->text();
    }
    return texts;
}

// Plottable 0 is a graph without data and plottable 1 is the trajectory. QCustomPlot keeps curve
// data sorted by t, so the points come in frame order. If plottable 1 is no curve the list stays
// empty and the callers' size check fails.
QList<QPointF> curvePoints(QWidget* results)
{
    auto* plot = results->findChild<QCustomPlot*>(QStringLiteral("qcp_trajectory"));
    auto* curve = qobject_cast<QCPCurve*>(plot->plottable(1));
    QList<QPointF> points;
    if (curve)
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
            points << QPointF(it->key, it->value);
    return points;
}
} // namespace

class TestPathloHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void trackSaveAndReload();
    void clearAllDuringTheRun();

private:
    QToolButton* trackButton() const;
    QList<QWidget*> resultsWindows() const;
    // Answers the options form: background file, Fastest, then Ok.
    void answerWithBackground(std::function<void(QWidget*)> beforeOk = nullptr);

    // Declared first and therefore destroyed last, after the window and the prompt that use files
    // inside it.
    QTemporaryDir mDir;
    QString mVideo;
    QString mBackground;
    // One plug-in instance serves both tests, while the window and the prompt are made anew for
    // each.
    QObject* mEthoscan = nullptr;
    QScopedPointer<ScriptedPrompt> mPrompt;
    QScopedPointer<MainWindow> mWindow;
    QAction* mTab = nullptr;
    // Belongs to the window, so it is valid only between init() and the reset of mWindow in
    // cleanup().
    QWidget* mView = nullptr;
};

void TestPathloHost::initTestCase()
{
    QVERIFY(mDir.isValid());
    // The folder has to exist before the copy, because QFile::copy does not create directories.
    QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("plugins")));
    QVERIFY(QFile::copy(QStringLiteral(ORVEX_PATHLO_PLUGIN), mDir.filePath(QStringLiteral("plugins/Pathlo.so"))));
    // The loader is a local, yet the instance outlives it: destroying a QPluginLoader does not
    // unload the library.
    QPluginLoader loader(QStringLiteral(ORVEX_ETHOSCAN_PLUGIN));
    mEthoscan = loader.instance();
    QVERIFY2(mEthoscan, qPrintable(loader.errorString()));
    // setProperty returns true only for a property the class declares, so a renamed property fails
    // here instead of becoming a dynamic one. The folder holds a single plug-in, which is why
    // init() expects a count of 1.
    QVERIFY(mEthoscan->setProperty("pluginFolder", mDir.filePath(QStringLiteral("plugins"))));

    mVideo = mDir.filePath(QStringLiteral("walk.avi"));
    QVERIFY(synthetic::writeVideo(mVideo, kFrames, 30, cv::Size(640, 480),
                                  [](int k) { return synthetic::sceneFrame(k, kFrames); }));
    mBackground = mDir.filePath(QStringLiteral("empty.avi"));
    // Same size as the walk video, since the options form refuses a background whose size differs
    // from the recording's.
    QVERIFY(synthetic::writeVideo(mBackground, 2, 30, cv::Size(640, 480), [](int) { return synthetic::backgroundScene(); }));
}

void TestPathloHost::init()
{
    mPrompt.reset(new ScriptedPrompt);
    mWindow.reset(new MainWindow);
    mWindow->resize(1500, 950);
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.data()));
    mWindow->addAnalyzerPlugin(mEthoscan);
    // Cleared so that an action left from the previous test cannot satisfy the check below.
    mTab = nullptr;
    // The action is recognised by its parent, the plug-in object, and not by its text.
    for (QAction* a : mWindow->findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions())
        if (a->parent() == mEthoscan)
            mTab = a;
    QVERIFY(mTab);
    mTab->trigger();
    mView = mWindow->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->widget(0);
    QCOMPARE(mView->objectName(), QStringLiteral("BehaviorAnalyzerView"));
    QCOMPARE(mEthoscan->property("trackingPluginCount").toInt(), 1);
    // The view's class lives in the plug-in, so the slot is called by name. invokeMethod returns
    // false when no such method or signature exists.
    QVERIFY(QMetaObject::invokeMethod(mView, "loadVideoWithFilename", Q_ARG(QString, mVideo)));
}

void TestPathloHost::cleanup()
{
    // Runs after a failed test too, so results windows may still be open. The loop goes over a
    // returned list, which closing a window does not change.
    for (QWidget* w : resultsWindows())
        w->close();
    // mTab is null when init() stopped before finding the action, and without a tab a trigger
    // would open a new one.
    if (mTab && mWindow->findChild<QTabWidget*>(QStringLiteral("tabWidget"))->count() > 0)
        mTab->trigger();
    // The window goes before the prompt, so a question asked while it closes still meets the
    // scripted prompt.
    mWindow.reset();
    mPrompt.reset();
}

QToolButton* TestPathloHost::trackButton() const
{
    for (QToolButton* b : mView->findChild<QWidget*>(QStringLiteral("tab_tracking"))->findChildren<QToolButton*>())
        if (b->text() == QLatin1String("Track"))
            return b;
    return nullptr;
}

// Results windows are top-level widgets and not found below the main window. Closed ones are left
// out through isVisible(), even if they are not deleted yet.
QList<QWidget*> TestPathloHost::resultsWindows() const
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TrackingResultsView") && w->isVisible())
            windows << w;
    return windows;
}

void TestPathloHost::answerWithBackground(std::function<void(QWidget*)> beforeOk)
{
    // Has to be called before "Track" is clicked: the path and the dialog handler must be waiting
    // when the modal form opens inside that click. beforeOk is captured by value because this
    // method returns before the handler runs.
    mPrompt->queuePath(mBackground);
    whenModal(QStringLiteral("PathloOptionsDialog"), [beforeOk](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cb_methods"))->setCurrentIndex(1);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_loadbackground"))->click();
        dialog->findChild<QComboBox*>(QStringLiteral("cb_speed"))->setCurrentIndex(1);
        if (beforeOk)
            beforeOk(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
}

void TestPathloHost::trackSaveAndReload()
{
    const QString shots = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    QToolButton* track = trackButton();
    QVERIFY(track);
    answerWithBackground([&](QWidget* dialog) {
        if (!shots.isEmpty())
            dialog->grab().save(QDir(shots).filePath(QStringLiteral("issue-58-options.png")));
    });
    track->click();
    QCOMPARE(mPrompt->count(QStringLiteral("message")), 0);
    // The condition is polled with events running, for at most 30 seconds, as the tracking needs
    // an unknown time.
    QTRY_COMPARE_WITH_TIMEOUT(resultsWindows().size(), 1, 30000);
    QWidget* results = resultsWindows().first();
    QCOMPARE(results->windowTitle(), QStringLiteral("Tracking Results"));
    QCOMPARE(curvePoints(results).size(), kFrames);

    // The trajectory on the next frame shown: the marker over frame 10's position.
    mView->findChild<QScrollBar*>(QStringLiteral("hs_timeControl"))->setValue(10);
    auto* viewer = mView->findChild<QGraphicsView*>(QStringLiteral("gv_openCvViewer"));
    QImage shown;
    for (QGraphicsItem* item : viewer->scene()->items())
        if (auto* p = dynamic_cast<QGraphicsPixmapItem*>(item))
            shown = p->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(640, 480));
    const QPointF tracked = curvePoints(results).at(10);
    const cv::Point truth = synthetic::animalAt(10, kFrames);
    QVERIFY(std::hypot(tracked.x() - truth.x, tracked.y() - truth.y) <= 5);
    // Taken 12 pixels to the right of the tracked point, where the marker must have painted the
    // frame green. The limits leave room for shades that are not pure green.
    const QColor marker = shown.pixelColor(int(tracked.x()) + 12, int(tracked.y()));
    QVERIFY2(marker.green() > 200 && marker.red() < 60, qPrintable(marker.name()));

    // Two areas drawn on the first frame and named.
    auto drawArea = [&](QPoint from, QPoint to, const QString& name) {
        // A QVERIFY in this lambda leaves the lambda only, not the test. The table checks after
        // both calls catch an area that was not added.
        results->findChild<QPushButton*>(QStringLiteral("pb_drawZone"))->click();
        auto* dialog = results->findChild<QDialog*>(QStringLiteral("areaDialog"));
        QVERIFY(dialog && dialog->isVisible());
        auto* areaView = dialog->findChild<QGraphicsView*>(QStringLiteral("VideoView"));
        QVERIFY(areaView);
        // At 100 % a scene pixel is a screen pixel, so the drag ends on exactly the pixels given.
        areaView->resetTransform();
        areaView->centerOn(320, 240);
        // Registered before the drag, because the name dialog opens while the drag is being
        // finished.
        whenModal(QStringLiteral("ChooseAreaNameDlg"), [name](QWidget* w) {
            w->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(name);
            w->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        });
        dragScene(areaView, from, to);
        QVERIFY(!dialog->isVisible());
    };
    // Both corners count: 200 to 439 is 240 pixels wide and 130 to 349 is 220 high. The second
    // area overlaps this one between x = 330 and 439.
    drawArea(QPoint(200, 130), QPoint(439, 349), QStringLiteral("Centre"));
    drawArea(QPoint(330, 100), QPoint(469, 389), QStringLiteral("Right half"));
    const QStringList before = tableTexts(results);
    // Global and two areas make three rows of one header and three cells, so the area names stand
    // at 4 and 8.
    QCOMPARE(before.size(), 3 * 4);
    QCOMPARE(before.at(4), QStringLiteral("Centre"));
    QCOMPARE(before.at(8), QStringLiteral("Right half"));
    if (!shots.isEmpty()) {
        results->raise();
        QTest::qWait(200);
        QVERIFY(results->grab().save(QDir(shots).filePath(QStringLiteral("issue-58-results-host.png"))));
    }

    // Saved, then loaded back through the form.
    const QString first = mDir.filePath(QStringLiteral("first.csv"));
    mPrompt->queuePath(first);
    results->findChild<QToolButton*>(QStringLiteral("pb_save"))->click();
    QVERIFY(QFile::exists(first));
    // The same path now answers the open dialog. pb_loadData sends the options itself, so Ok is
    // not pressed.
    mPrompt->queuePath(first);
    whenModal(QStringLiteral("PathloOptionsDialog"), [](QWidget* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("cb_methods"))->setCurrentIndex(3);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_loadData"))->click();
    });
    track->click();
    QTRY_COMPARE_WITH_TIMEOUT(resultsWindows().size(), 2, 30000);
    // topLevelWidgets() promises no order, so the new window is the one that is not the first.
    QWidget* reloaded = resultsWindows().first() == results ? resultsWindows().last() : resultsWindows().first();
    QCOMPARE(curvePoints(reloaded), curvePoints(results));
    QCOMPARE(tableTexts(reloaded), before);
    const QString second = mDir.filePath(QStringLiteral("second.csv"));
    mPrompt->queuePath(second);
    reloaded->findChild<QToolButton*>(QStringLiteral("pb_save"))->click();
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Byte for byte: a value changed by reading or lost on the way would show in the second file.
    QCOMPARE(b.readAll(), a.readAll());
}

void TestPathloHost::clearAllDuringTheRun()
{
    QToolButton* track = trackButton();
    QVERIFY(track);
    auto* clearAll = mView->findChild<QToolButton*>(QStringLiteral("pb_clearall"));
    QVERIFY(clearAll);
    // The button's action is a child of the plug-in object. qt_metacast compares the interface id
    // as a string, which works across separately built copies of a class.
    QObject* pathlo = track->actions().first()->parent();
    QVERIFY(pathlo->qt_metacast("com.orvexoptics.TrackingInterface"));
    bool clickedWhileTracking = false;
    answerWithBackground([&](QWidget*) {
        // Pressed while the tracker runs (it processes events behind its progress dialog).
        QTimer::singleShot(60, [&] {
            // Read before the click, so it records the state the click met.
            clickedWhileTracking = pathlo->property("tracking").toBool();
            clearAll->click();
        });
    });
    track->click();
    // Without this the test could pass with a click that came after the tracking had ended. The
    // flag is set while track->click() is still running.
    QVERIFY(clickedWhileTracking);
    // Clearing does not stop the run: the results still open, with a point for each of the 90
    // frames.
    QTRY_COMPARE_WITH_TIMEOUT(resultsWindows().size(), 1, 30000);
    QCOMPARE(curvePoints(resultsWindows().first()).size(), kFrames);
    QTest::qWait(50);  // the old form is deleted later
    // The next "Track" gets a fresh form.
    bool shown = false;
    whenModal(QStringLiteral("PathloOptionsDialog"), [&shown](QWidget* dialog) {
        shown = true;
        dialog->findChild<QPushButton*>(QStringLiteral("pb_cancel"))->click();
    });
    // Cancel starts no tracking, so `shown` alone tells that a form opened.
    track->click();
    QVERIFY(shown);
}

QTEST_MAIN(TestPathloHost)
#include "test_pathlohost.moc"
