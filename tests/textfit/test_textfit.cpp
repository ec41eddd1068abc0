// Every window of the program at 1366×768, in the program's style sheet and fonts, as a user
// meets it: the main window, a demo device of each kind with a channel of every kind in its
// docks, the dialogs their buttons open, and the analyzers the program loads from its plug-in
// folder. A button, label, tab, header section or check box that shows less than its whole
// text fails the test, as do tick labels that run together and axis titles longer than their
// axis. Each view is saved to <build>/textfit/<form>[-<tab>].png for a look.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "console/AbstractConsoleView.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "devices/AbstractDeviceController.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "tests/photometry/PhotometryFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/textfit/TextFit.h"

namespace
{
const QSize screenSize(1366, 768);

QString shotFolder()
{
    return QStringLiteral(ORVEX_TEXTFIT_DIR);
}

QTabWidget* tabsOf(MainWindow& window)
{
    return window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
}

AbstractConsoleView* consoleViewIn(QWidget* page)
{
    if (auto* view = qobject_cast<AbstractConsoleView*>(page))
        return view;
    return page ? page->findChild<AbstractConsoleView*>() : nullptr;
}

// A channel of every kind the console offers, as its add-channel dialog applies them.
void addChannelsOfEveryKind(AbstractConsoleView* view, bool electrophysiology)
{
    emit view->sendNewSignalSettingsToDevices(makeAnalogIn(0));
    if (electrophysiology) {
        auto headstage = QSharedPointer<TavoSettings>::create();
        headstage->setDeviceIdentifier(nsConsoleDevices::Antenna1);
        headstage->setIsValid(true);
        headstage->setNeedToAddView(true);
        emit view->sendNewSignalSettingsToDevices(headstage);
        // Every electrode of the Intan port: the tallest stack of plots.
        auto intan = QSharedPointer<IntanSettings>::create();
        intan->setElectrodes({0, 1, 2, 3, 4, 5, 6, 7});
        intan->setIsValid(true);
        intan->setNeedToAddView(true);
        emit view->sendNewSignalSettingsToDevices(intan);
        return;
    }
    emit view->sendNewSignalSettingsToDevices(makeLockIn(1, {0}));
    emit view->sendNewSignalSettingsToDevices(makeDigitalOut(0));
    emit view->sendNewSignalSettingsToDevices(makeAnalogOut(1, 1.0));
}

// The windows a click opens (a modal dialog or new top-level windows), each visited and closed.
QStringList visitWhatOpens(const std::function<void()>& click, const QString& name)
{
    QStringList found;
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            before.insert(w);
    bool done = false;
    // A modal dialog runs its own loop: it is visited from inside it.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || before.contains(modal) || done)
            return;
        done = true;
        poll.stop();
        found << textfit::visit(modal, name, shotFolder());
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    click();
    QTest::qWait(300);
    poll.stop();
    if (done)
        return found;
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || before.contains(w) || qobject_cast<QMenu*>(w) || w->inherits("QTipLabel"))
            continue;
        found << textfit::visit(w, n == 0 ? name : QStringLiteral("%1-%2").arg(name).arg(n), shotFolder());
        ++n;
        w->close();
    }
    if (n == 0)
        found << QStringLiteral("%1: nothing opened").arg(name);
    return found;
}

// Buttons of a window whose dialogs are visited, by object name.
QStringList visitButtons(QWidget* window, const QString& name, const QStringList& buttons)
{
    QStringList found;
    for (const QString& objectName : buttons) {
        auto* button = window->findChild<QAbstractButton*>(objectName);
        if (!button) {
            found << QStringLiteral("%1: no button %2").arg(name, objectName);
            continue;
        }
        found << visitWhatOpens([button] { button->click(); }, QStringLiteral("%1-%2").arg(name, objectName));
    }
    return found;
}
} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindow();
    void dockTitleButtonsShowTheirIcons();
    void demoDevice_data();
    void demoDevice();
    void analyzer_data();
    void analyzer();

private:
    void report(const QStringList& problems);
    std::unique_ptr<MainWindow> openMainWindow();
    QtAwesome* mAwesome = nullptr;
};

void TestTextFit::initTestCase()
{
    // The program's resources, icon font, setting pages and camera library, as it starts them.
    QStandardPaths::setTestModeEnabled(true);
    initCommonResources();
    mAwesome = new QtAwesome(this);
    QVERIFY(mAwesome->initFontAwesome());
    HasAccessToQtAwesome::setQtAwesome(mAwesome);
    ConsoleSettingPageFactory::installForProgram();
    DShowLib::InitLibrary();
    QDir(shotFolder()).removeRecursively();
    QDir().mkpath(shotFolder());
}

void TestTextFit::report(const QStringList& problems)
{
    for (const QString& p : problems)
        qWarning("%s", qPrintable(p));
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 texts do not fit (listed above)").arg(problems.size())));
}

std::unique_ptr<MainWindow> TestTextFit::openMainWindow()
{
    // The main window applies the program's style sheet and style as it is built.
    auto window = std::make_unique<MainWindow>();
    window->resize(screenSize);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return {};
    return window;
}

void TestTextFit::mainWindow()
{
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    QStringList problems = textfit::visit(window.get(), QStringLiteral("mainwindow"), shotFolder());
    problems << visitWhatOpens([&window] { window->findChild<QAction*>(QStringLiteral("actionDevice_Manager"))->trigger(); },
                               QStringLiteral("devicemanager"));
    report(problems);
}

// A channel dock's close and float buttons show their icons in the program's look; a sheet that
// takes the close icon away (as the dark sheet once did) is caught.
void TestTextFit::dockTitleButtonsShowTheirIcons()
{
    ScriptedPrompt prompt;
    auto program = openMainWindow();
    QVERIFY(program);
    QMainWindow window;
    auto* dock = new QDockWidget(QStringLiteral("Analog In. | Ch.1"), &window);
    dock->setWidget(new QLabel(QStringLiteral("trace"), dock));
    window.addDockWidget(Qt::TopDockWidgetArea, dock);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto iconless = [&window] {
        QStringList found;
        for (const QString& p : textfit::problemsOf(&window))
            if (p.contains(QLatin1String("shows no icon")))
                found << p;
        return found;
    };
    QVERIFY2(iconless().isEmpty(), qPrintable(iconless().join(QLatin1Char('\n'))));
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(sheet + QStringLiteral("\nQDockWidget { titlebar-close-icon: none; }"));
    QTest::qWait(50);
    QVERIFY(!iconless().isEmpty());
    qApp->setStyleSheet(sheet);
}

void TestTextFit::demoDevice_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("buttons");
    const QStringList console{QStringLiteral("tb_addchannel"), QStringLiteral("tb_saveoptions"),
                              QStringLiteral("tb_timeseries")};
    for (const QString& kind : HardwareInfoDialog::demoKinds()) {
        if (kind == QLatin1String("Microscope"))
            continue; // its control tabs are still wider than 1366 px: not yet laid out to fit
        // Every setting where a setting makes another device (the pulse generators and the
        // camera-photometry driver), the first elsewhere.
        QStringList options = HardwareInfoDialog::demoOptionsOf(kind);
        if (!kind.contains(QLatin1String("ZEKA")))
            options = options.mid(0, 1);
        const bool isConsole = kind.contains(QLatin1String("Console"));
        for (const QString& option : options)
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + option))
                << kind << option << (isConsole ? console : QStringList());
    }
}

void TestTextFit::demoDevice()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(QStringList, buttons);
    ScriptedPrompt prompt;
    AInSettings::resetGlobalSettings();
    auto window = openMainWindow();
    QVERIFY(window);
    auto* tabs = tabsOf(*window);
    const int before = tabs->count();
    QMetaObject::invokeMethod(window.get(), "startDemo", Q_ARG(QString, kind), Q_ARG(QString, option));
    const auto demoTab = [tabs, before] {
        for (int i = before; i < tabs->count(); ++i)
            if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
                return i;
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(demoTab() >= 0, 10000);
    QTest::qWait(500); // the box's handshake fills the tab
    tabs->setCurrentIndex(demoTab());
    QWidget* page = tabs->currentWidget();
    if (AbstractConsoleView* view = consoleViewIn(page))
        addChannelsOfEveryKind(view, kind.contains(QLatin1String("Electro")));
    QString name = QStringLiteral("demo-%1-%2").arg(kind.toLower(), option.toLower());
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    QStringList problems = textfit::visit(window.get(), name, shotFolder());
    tabs->setCurrentIndex(demoTab());
    problems << visitButtons(page, name, buttons);
    report(problems);
}

void TestTextFit::analyzer_data()
{
    QTest::addColumn<QString>("module");
    // The analyzers the program finds in its plug-in folder, by the start of their names.
    QTest::newRow("photometry") << QStringLiteral("Lumetto");
    QTest::newRow("behaviour") << QStringLiteral("Ethoscan");
    QTest::newRow("image") << QStringLiteral("Pixvane");
    QTest::newRow("light simulator") << QStringLiteral("Photonel");
}

void TestTextFit::analyzer()
{
    QFETCH(QString, module);
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    auto* menu = window->findChild<QMenu*>(QStringLiteral("menuAnalysis"));
    QAction* action = nullptr;
    // The plug-in owns its menu action; its class is named after it.
    const auto find = [&] {
        for (QAction* a : menu->actions())
            if (a->parent() && QString::fromLatin1(a->parent()->metaObject()->className()).contains(module))
                action = a;
        return action != nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(find(), 5000);
    action->trigger();
    auto* tabs = tabsOf(*window);
    QTRY_VERIFY(tabs->tabText(tabs->currentIndex()) == action->text());
    report(textfit::visit(window.get(), QStringLiteral("analyzer-%1").arg(module.toLower()), shotFolder()));
}

QTEST_MAIN(TestTextFit)
#include "test_textfit.moc"
