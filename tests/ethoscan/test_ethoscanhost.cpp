// The real Ethoscan plug-in in the program's main window: its identity, the tab toggled from
// the Analysis menu keeping one view and one connection per tracking plug-in, and a tracking
// action whose trajectory shows on the next frame. The plug-in is another copy of its
// classes: everything is reached through object names, properties and signals by name.
#include <QAction>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QJsonObject>
#include <QMenu>
#include <QPluginLoader>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/MainWindow.h"
#include "pluginframework/AnalyzerInterface.h"
#include "tests/ethoscan/GeneratedVideo.h"

// Both tests work on the instances loaded by initTestCase, which Qt Test runs before the other
// slots. The second test builds up state step by step: each trigger of the menu action flips the
// tab between open and closed, so its checks hold only in the order written.
class TestEthoscanHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void toggledTabKeepsOneViewAndOneConnection();

private:
    QTemporaryDir mDir;
    // Root object from QPluginLoader::instance(). Destroying a QPluginLoader does not unload its
    // library, so this pointer outlives the local loader that produced it.
    QObject* mPlugin = nullptr;
    QObject* mTracker = nullptr;
};

void TestEthoscanHost::initTestCase()
{
    QVERIFY(mDir.isValid());
    QVERIFY(QDir(mDir.path()).mkpath(QStringLiteral("plugins")));
    const QString tracker = mDir.filePath(QStringLiteral("plugins/FakeTracker.so"));
    // The fresh folder holds this one tracker and nothing else, which the later check for a
    // trackingPluginCount of 1 relies on.
    QVERIFY(QFile::copy(QStringLiteral(ORVEX_FAKE_TRACKER), tracker));
    QPluginLoader trackerLoader(tracker);
    // Loaded from the copy in the plug-in folder, not from the source path. Loaders of the same
    // file share one root object, so the test can watch the very instance that another loader of
    // this copy gets.
    mTracker = trackerLoader.instance();
    QVERIFY2(mTracker, qPrintable(trackerLoader.errorString()));
    QPluginLoader loader(QStringLiteral(ORVEX_ETHOSCAN_PLUGIN));
    mPlugin = loader.instance();
    QVERIFY2(mPlugin, qPrintable(loader.errorString()));
    // setProperty returns true only for a property declared in the class, so this also fails if
    // pluginFolder is missing there.
    QVERIFY(mPlugin->setProperty("pluginFolder", mDir.filePath(QStringLiteral("plugins"))));
}

void TestEthoscanHost::identity()
{
    QPluginLoader loader(QStringLiteral(ORVEX_ETHOSCAN_PLUGIN));
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Ethoscan"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("Ethoscan"));
    const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Ethoscan"));
    QCOMPARE(data.value(QStringLiteral("version")).toString(), QStringLiteral("1.0"));
    auto* analyzer = qobject_cast<AnalyzerInterface*>(mPlugin);
    QVERIFY(analyzer);
    QCOMPARE(analyzer->name(), QStringLiteral("Behavioral Tracking Analyzer"));
    QVERIFY(mPlugin->qt_metacast("AnalyzerInterface"));
}

void TestEthoscanHost::toggledTabKeepsOneViewAndOneConnection()
{
    const QString video = mDir.filePath(QStringLiteral("mouse.avi"));
    QVERIFY(genvideo::writeMjpegAvi(video, 120, 30));

    MainWindow window;
    window.resize(1500, 950);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.addAnalyzerPlugin(mPlugin);
    QAction* action = nullptr;
    // The menu may hold other entries; the plug-in's own action is recognised by having the
    // plug-in object as its parent.
    for (QAction* a : window.findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions())
        if (a->parent() == mPlugin)
            action = a;
    QVERIFY(action);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));

    action->trigger();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Behavioral Tracking Analyzer"));
    // Kept to compare after reopening: the same pointer must come back, so closing the tab may
    // remove the page but not replace it.
    QWidget* view = tabs->widget(0);
    QCOMPARE(view->objectName(), QStringLiteral("BehaviorAnalyzerView"));
    // Toggled three times in all: closed, then open again with the same view.
    action->trigger();
    QCOMPARE(tabs->count(), 0);
    action->trigger();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->widget(0), view);
    QCOMPARE(mPlugin->property("trackingPluginCount").toInt(), 1);
    // The tab has been opened twice by now. A second connection would deliver each tracking result
    // twice.
    QCOMPARE(mTracker->property("resultConnections").toInt(), 1);
    // Only direct children are wanted, so tool buttons nested inside other widgets of the tab do
    // not disturb the count or the index used below.
    const QList<QToolButton*> buttons = view->findChild<QWidget*>(QStringLiteral("tab_tracking"))
                                            ->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 2);

    // A video dropped on the view, tracked, and the trajectory on the next frame shown.
    QVERIFY(QMetaObject::invokeMethod(view, "loadVideoWithFilename", Q_ARG(QString, video)));
    buttons.at(1)->click();
    QCOMPARE(mTracker->property("calls").toStringList().last(), QStringLiteral("Track|") + video);
    view->findChild<QScrollBar*>(QStringLiteral("hs_timeControl"))->setValue(10);
    auto* viewer = view->findChild<QGraphicsView*>(QStringLiteral("gv_openCvViewer"));
    QGraphicsPixmapItem* picture = nullptr;
    // items() lists the scene from the top of the stack down, so with several pixmap items the
    // loop ends on the lowest one.
    for (QGraphicsItem* item : viewer->scene()->items())
        if (auto* p = dynamic_cast<QGraphicsPixmapItem*>(item))
            picture = p;
    QVERIFY(picture);
    const QImage shown = picture->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(320, 240));
    const QColor marker = shown.pixelColor(70, 120);
    // Limits instead of an exact colour: the pixel must be clearly green, with room for small
    // colour shifts.
    QVERIFY(marker.green() > 200 && marker.red() < 60);
    QCOMPARE(genvideo::readIndex([&] {
                 const QImage rgb = shown.convertToFormat(QImage::Format_RGB888);
                 // The Mat only borrows the QImage's pixels, and the row length is passed because
                 // QImage may pad its rows. The clone returned below is needed since rgb dies with
                 // the lambda.
                 cv::Mat m(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                           size_t(rgb.bytesPerLine()));
                 return m.clone();
             }()),
             10);

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Runs the event loop for a moment so pending paints reach the screen before it is
        // grabbed.
        QTest::qWait(100);
        // What the X server shows: the frame is drawn through OpenGL where the server offers it.
        QVERIFY(window.screen()->grabWindow(window.winId()).save(QDir(folder).filePath(QStringLiteral("issue-56-host.png"))));
    }
    action->trigger();
    QCOMPARE(tabs->count(), 0);
}

QTEST_MAIN(TestEthoscanHost)
#include "test_ethoscanhost.moc"
