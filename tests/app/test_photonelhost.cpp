// The real Photonel plug-in in the program's main window: its identity, the tab toggled
// from the Analysis menu keeping one widget with its result tabs, a Monte-Carlo run, and
// the window closing while a run is going. The plug-in is another copy of its classes, so
// everything is reached through object names, properties and buttons.
#include <QAction>
#include <QJsonObject>
#include <QMenu>
#include <QPluginLoader>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include "pluginframework/AnalyzerInterface.h"
#include "app/MainWindow.h"

// Loads the plug-in library once in initTestCase() and shares its root object, m_plugin, with the
// later tests. identity() checks the embedded metadata and the interface. The other two tests each
// build a MainWindow, register m_plugin with it through photonelAction(), and trigger the returned
// action to add or remove the simulator's tab. The plug-in object outlives each window, so a test
// must not assume a fresh plug-in.
class TestPhotonelHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identity();
    void toggledTabKeepsItsWidgetAndResults();
    void closingDuringARun();

private:
    QAction* photonelAction(MainWindow& window);
    QObject* m_plugin = nullptr;
};

static QString pluginPath()
{
    return QStringLiteral(ORVEX_PHOTONEL_PLUGIN);
}

void TestPhotonelHost::initTestCase()
{
    // The loader may go out of scope here: its destructor does not unload the library, so m_plugin
    // stays valid. If this check fails, Qt Test runs none of the tests.
    QPluginLoader loader(pluginPath());
    m_plugin = loader.instance();
    QVERIFY2(m_plugin, qPrintable(loader.errorString()));
}

// Registers the plug-in with the window first, which puts its action in the menu, then recognises
// that action by its parent, the plug-in object, so the menu text does not matter. Returns null if
// there is none.
QAction* TestPhotonelHost::photonelAction(MainWindow& window)
{
    window.addAnalyzerPlugin(m_plugin);
    for (QAction* a : window.findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions())
        if (a->parent() == m_plugin)
            return a;
    return nullptr;
}

void TestPhotonelHost::identity()
{
    QPluginLoader loader(pluginPath());
    const QJsonObject meta = loader.metaData();
    QCOMPARE(meta.value(QStringLiteral("IID")).toString(), QStringLiteral("com.orvexoptics.Photonel"));
    QCOMPARE(meta.value(QStringLiteral("className")).toString(), QStringLiteral("PhotonelController"));
    const QJsonObject data = meta.value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Photonel"));
    QCOMPARE(data.value(QStringLiteral("version")).toString(), QStringLiteral("1.5"));
    auto* analyzer = qobject_cast<AnalyzerInterface*>(m_plugin);
    QVERIFY(analyzer);
    QCOMPARE(analyzer->name(), QStringLiteral("Photonel (BETA 1.6.0)"));
    // qt_metacast compares class names as text, so it does not depend on both sides sharing one
    // meta-object.
    QVERIFY(m_plugin->qt_metacast("AnalyzerInterface"));
}

void TestPhotonelHost::toggledTabKeepsItsWidgetAndResults()
{
    MainWindow window;
    window.resize(1500, 950);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAction* action = photonelAction(window);
    QVERIFY(action);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));

    action->trigger();
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Photonel (BETA 1.6.0)"));
    QWidget* simulator = tabs->widget(0);
    QCOMPARE(simulator->objectName(), QStringLiteral("Photonel__View__PhotonelTabWidget"));

    // A probe of two fibers and an electrode, and one short Monte-Carlo run.
    simulator->findChild<QPushButton*>(QStringLiteral("addFiberButton"))->click();
    simulator->findChild<QPushButton*>(QStringLiteral("addElectrodeButton"))->click();
    // The second fiber moved 500 µm across and 400 µm down through its frame, as a user would.
    auto* tree = simulator->findChild<QTreeView*>(QStringLiteral("treeView"));
    // Second child of the second top-level row. One click on the add button is enough for a second
    // fiber, and the text check below confirms the row.
    const QModelIndex second = tree->model()->index(1, 0, tree->model()->index(1, 0));
    QCOMPARE(second.data().toString(), QStringLiteral("Optical fiber 2"));
    tree->selectionModel()->setCurrentIndex(second, QItemSelectionModel::ClearAndSelect);
    auto* panel = simulator->findChild<QStackedWidget*>(QStringLiteral("configPanelWidget"));
    const QList<QDoubleSpinBox*> boxes = panel->currentWidget()->findChildren<QDoubleSpinBox*>();
    QCOMPARE(boxes.size(), 5); // ML, AP, DV, power, aperture
    boxes[0]->setValue(500);
    boxes[2]->setValue(400);
    // setProperty returns true only for a declared property, so a renamed one fails here instead
    // of silently becoming a dynamic property.
    QVERIFY(simulator->setProperty("monteCarloPhotonCount", 5000));
    simulator->findChild<QPushButton*>(QStringLiteral("startSimButton"))->click();
    auto* results = simulator->findChild<QTabWidget*>(QStringLiteral("graphicsWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(results->count(), 2, 120000);
    results->setCurrentIndex(1);

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Lets the newly selected result tab paint before the grab.
        QTest::qWait(100);
        QVERIFY(window.grab().save(QDir(folder).filePath(QStringLiteral("photonel_window.png"))));
    }

    // Starting from a shown tab, three triggers hide, show and hide it, leaving 0 tabs.
    for (int toggle = 0; toggle < 3; ++toggle)
        action->trigger();
    QCOMPARE(tabs->count(), 0);
    action->trigger();
    QCOMPARE(tabs->count(), 1);
    // The same pointer shows that hiding took the widget out without deleting it; results, found
    // earlier, relies on that too.
    QCOMPARE(tabs->widget(0), simulator);
    QCOMPARE(results->count(), 2);
    QCOMPARE(results->tabText(1).left(12), QStringLiteral("Monte Carlo "));
    action->trigger();
}

void TestPhotonelHost::closingDuringARun()
{
    auto* window = new MainWindow;
    QAction* action = photonelAction(*window);
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Triggering is a toggle, so it would remove a tab that registration had already brought back.
    if (tabs->count() == 0)
        action->trigger();
    QWidget* simulator = tabs->widget(0);
    QVERIFY(simulator);
    simulator->findChild<QPushButton*>(QStringLiteral("addFiberButton"))->click();
    // A thousand times the photons of the short run, so that work is still going on when the
    // window is deleted.
    QVERIFY(simulator->setProperty("monteCarloPhotonCount", 5000000));
    auto* start = simulator->findChild<QPushButton*>(QStringLiteral("startSimButton"));
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Cancel simulation"));
    QTest::qWait(200);
    // QPointer turns null when the widget is destroyed, proving that the simulator went with its
    // window.
    QPointer<QWidget> guard(simulator);
    delete window; // the workers are stopped and waited for with the widget
    QVERIFY(!guard);
}

QTEST_MAIN(TestPhotonelHost)
#include "test_photonelhost.moc"
