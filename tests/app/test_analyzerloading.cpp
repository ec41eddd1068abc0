/*
 * Checks how MainWindow loads analyzer modules from a folder and shows them as checkable menu
 * actions that open and close tabs. The cases share one window, made on first use by
 * sharedWindow(), and find its menu and tab widget by object name. From an action they reach the
 * module through the action's parent and read its call counters as dynamic properties. Each case
 * must leave the tab widget empty, since the next one checks absolute tab counts and indexes.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "pluginframework/AnalyzerInterface.h"
#include "app/MainWindow.h"

// Analyzer modules found in the "plugins" folder beside this test: AlphaAnalyzer,
// betaAnalyzer and ZetaAnalyzer are analyzers; NotAnAnalyzer is a plug-in of another
// kind; readme.txt is no library at all.
class TestAnalyzerLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void modulesAppearAfterHalfASecondInNameOrder();
    void actionTogglesTheTab();
    void closingTheTabClosesTheModule();
    void movedTabIsFoundByTitle();
    void withoutPluginFolderNothingIsLoaded();
    void cleanupTestCase();

private:
    static QMenu* analysisMenu(MainWindow& window);
    static QTabWidget* tabs(MainWindow& window);
    static QAction* action(MainWindow& window, const QString& name);
};

QMenu* TestAnalyzerLoading::analysisMenu(MainWindow& window)
{
    return window.findChild<QMenu*>(QStringLiteral("menuAnalysis"));
}

QTabWidget* TestAnalyzerLoading::tabs(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

QAction* TestAnalyzerLoading::action(MainWindow& window, const QString& name)
{
    for (QAction* a : analysisMenu(window)->actions())
        if (a->text() == name)
            return a;
    // No entry carries this text; callers get null and must not trigger it.
    return nullptr;
}

static QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* a : actions)
        out << a->text();
    return out;
}

// One test window loads the modules; the modules are process-wide, so the other cases
// reuse the window.
static MainWindow* window = nullptr;

static MainWindow* sharedWindow()
{
    if (!window) {
        window = new MainWindow;
        QMenu* menu = window->findChild<QMenu*>(QStringLiteral("menuAnalysis"));
        // Nothing is loaded before the scan half a second after construction.
        if (!menu->actions().isEmpty())
            qFatal("analysis menu filled before the scan");
        // The test reads the menu it got, filled or not.
        static_cast<void>(QTest::qWaitFor([menu] { return menu->actions().size() >= 3; }, 5000));
    }
    return window;
}

void TestAnalyzerLoading::initTestCase()
{
    // A run that stopped half-way may have left the folder renamed.
    QDir binDir(QCoreApplication::applicationDirPath());
    // Renames only when "plugins" is missing, so an intact folder is never replaced.
    if (!binDir.exists(QStringLiteral("plugins")) && binDir.exists(QStringLiteral("plugins.away")))
        binDir.rename(QStringLiteral("plugins.away"), QStringLiteral("plugins"));
}

void TestAnalyzerLoading::modulesAppearAfterHalfASecondInNameOrder()
{
    // Proves that the scan had a file that is no library to skip; without it the exact list below
    // would show less.
    QVERIFY(QDir(MainWindow::pluginFolderPath()).exists(QStringLiteral("readme.txt")));
    MainWindow* window = sharedWindow();
    // The order ignores case: by character code "ZetaAnalyzer" would come before "betaAnalyzer",
    // as 'Z' is 0x5A and 'b' is 0x62. The exact list also rules out entries for NotAnAnalyzer and
    // readme.txt.
    QCOMPARE(texts(analysisMenu(*window)->actions()),
             QStringList({QStringLiteral("AlphaAnalyzer"), QStringLiteral("betaAnalyzer"), QStringLiteral("ZetaAnalyzer")}));
    for (QAction* a : analysisMenu(*window)->actions()) {
        QVERIFY(a->isCheckable());
        // The action is a child of its module; the cases below rely on this to get from action to
        // module.
        QVERIFY(qobject_cast<AnalyzerInterface*>(a->parent()));
        QCOMPARE(a->parent()->property("initializeCount").toInt(), 1);
    }
}

void TestAnalyzerLoading::actionTogglesTheTab()
{
    MainWindow* window = sharedWindow();
    QAction* beta = action(*window, QStringLiteral("betaAnalyzer"));
    QVERIFY(beta);
    QObject* module = beta->parent();
    // The counter runs on across cases because the modules stay loaded, so only its increase is
    // compared.
    const int closesBefore = module->property("closeCount").toInt();

    beta->trigger();
    QCOMPARE(tabs(*window)->count(), 1);
    QCOMPARE(tabs(*window)->tabText(0), QStringLiteral("betaAnalyzer"));
    QCOMPARE(tabs(*window)->currentIndex(), 0);
    // Kept only to compare addresses after the tab is removed and opened again.
    QWidget* page = tabs(*window)->widget(0);

    beta->trigger();
    QCOMPARE(tabs(*window)->count(), 0);
    QCOMPARE(module->property("closeCount").toInt(), closesBefore + 1);

    beta->trigger(); // the same widget comes back
    QCOMPARE(tabs(*window)->widget(0), page);
    beta->trigger();
    QCOMPARE(tabs(*window)->count(), 0);
}

void TestAnalyzerLoading::closingTheTabClosesTheModule()
{
    MainWindow* window = sharedWindow();
    QAction* alpha = action(*window, QStringLiteral("AlphaAnalyzer"));
    QObject* module = alpha->parent();
    const int closesBefore = module->property("closeCount").toInt();
    alpha->trigger();
    QVERIFY(alpha->isChecked());
    QCOMPARE(tabs(*window)->count(), 1);

    // QTabWidget only reports a close request and removes nothing itself, so the tab goes only if
    // the window handles the signal.
    emit tabs(*window)->tabCloseRequested(0);
    QCOMPARE(tabs(*window)->count(), 0);
    QVERIFY(!alpha->isChecked());
    QCOMPARE(module->property("closeCount").toInt(), closesBefore + 1);
}

void TestAnalyzerLoading::movedTabIsFoundByTitle()
{
    MainWindow* window = sharedWindow();
    QTabWidget* tabWidget = tabs(*window);
    auto* device = new QWidget;
    tabWidget->addTab(device, QStringLiteral("D1: Scope"));
    QAction* zeta = action(*window, QStringLiteral("ZetaAnalyzer"));
    zeta->trigger();
    QCOMPARE(tabWidget->count(), 2);
    // Zeta moves from index 1 to 0 and the device tab takes index 1. Closing by a remembered index
    // would now remove the device tab.
    tabWidget->tabBar()->moveTab(1, 0);
    QCOMPARE(tabWidget->tabText(0), QStringLiteral("ZetaAnalyzer"));

    zeta->trigger();
    QCOMPARE(tabWidget->count(), 1);
    QCOMPARE(tabWidget->tabText(0), QStringLiteral("D1: Scope"));
    tabWidget->removeTab(0);
    // removeTab() does not delete the page, and the shared window lives on after this case.
    delete device;
}

void TestAnalyzerLoading::withoutPluginFolderNothingIsLoaded()
{
    // The program's own folder holds libraries too; none of them may be loaded.
    QDir binDir(QCoreApplication::applicationDirPath());
    QVERIFY(binDir.rename(QStringLiteral("plugins"), QStringLiteral("plugins.away")));
    {
        MainWindow bare;
        // Outlasts the scan half a second after construction, so an empty menu means nothing was
        // found, not that the scan is still to come.
        QTest::qWait(800);
        QVERIFY(analysisMenu(bare)->actions().isEmpty());
    }
    // Reached only if the checks above pass; after a failure the folder stays renamed until
    // initTestCase() of the next run.
    QVERIFY(binDir.rename(QStringLiteral("plugins.away"), QStringLiteral("plugins")));
}

void TestAnalyzerLoading::cleanupTestCase()
{
    delete window;
    window = nullptr;
}

QTEST_MAIN(TestAnalyzerLoading)
#include "test_analyzerloading.moc"
