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
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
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
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/MainWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "tests/photometry/PhotometryFixtures.h"
#include "tests/pixvane/TiffFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/textfit/TextFit.h"
#include "tests/support/ProgramLook.h"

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

// The windows a click opens (a modal dialog or new top-level windows), each visited and closed;
// `then` acts on the opened window before it closes (adds channels from an add-channel dialog).
QStringList visitWhatOpens(const std::function<void()>& click, const QString& name,
                           const std::function<void(QWidget*)>& then = {})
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
        if (then)
            then(modal);
        if (!modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    click();
    // Some windows open on a device's answer: wait for a modal one a while.
    const auto opened = [&before] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w) && !qobject_cast<QMenu*>(w) && !w->inherits("QTipLabel"))
                return true;
        return false;
    };
    for (int i = 0; i < 60 && !done && !opened(); ++i)
        QTest::qWait(50);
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

// Brings a widget into view: every tab or stacked page holding it becomes the current one.
void showPageOf(QWidget* widget)
{
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        if (!stack)
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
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
    void channelDialogs_data();
    void channelDialogs();
    void firmwareUpdater_data();
    void firmwareUpdater();
    void analyzer_data();
    void analyzer();
    void lightSimulatorResults();

private:
    void report(const QStringList& problems);
    std::unique_ptr<MainWindow> openMainWindow();
    QWidget* startDemo(MainWindow& window, const QString& kind, const QString& option);
    static QString demoName(const QString& kind, const QString& option);
    QWidget* openAnalyzer(MainWindow& window, const QString& module);
    QtAwesome* mAwesome = nullptr;
};

void TestTextFit::initTestCase()
{
    // The program's resources, icon font, setting pages and camera library, as it starts them.
    QStandardPaths::setTestModeEnabled(true);
    initCommonResources();
    mAwesome = useIconFont(this);
    QVERIFY(mAwesome);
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
    const QStringList microscope{QStringLiteral("pb_saveMovie"), QStringLiteral("pb_timeserie"),
                                 QStringLiteral("pb_album")};
    for (const QString& kind : HardwareInfoDialog::demoKinds()) {
        // Every setting where a setting makes another device (the pulse generators and the
        // camera-photometry driver), the first elsewhere.
        QStringList options = HardwareInfoDialog::demoOptionsOf(kind);
        if (!kind.contains(QLatin1String("ZEKA")))
            options = options.mid(0, 1);
        const bool isConsole = kind.contains(QLatin1String("Console"));
        const QStringList buttons = isConsole ? console : kind == QLatin1String("Microscope") ? microscope : QStringList();
        for (const QString& option : options)
            QTest::newRow(qPrintable(kind + QLatin1Char('/') + option)) << kind << option << buttons;
    }
}

// Starts a demo device in the program and returns its tab's page (null when none opened).
QWidget* TestTextFit::startDemo(MainWindow& window, const QString& kind, const QString& option)
{
    auto* tabs = tabsOf(window);
    const int before = tabs->count();
    QMetaObject::invokeMethod(&window, "startDemo", Q_ARG(QString, kind), Q_ARG(QString, option));
    const auto demoTab = [tabs, before] {
        for (int i = before; i < tabs->count(); ++i)
            if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
                return i;
        return -1;
    };
    for (int i = 0; i < 200 && demoTab() < 0; ++i)
        QTest::qWait(50);
    if (demoTab() < 0)
        return nullptr;
    QTest::qWait(500); // the box's handshake fills the tab
    tabs->setCurrentIndex(demoTab());
    return tabs->currentWidget();
}

QString TestTextFit::demoName(const QString& kind, const QString& option)
{
    QString name = QStringLiteral("demo-%1-%2").arg(kind.toLower(), option.toLower());
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    return name;
}

void TestTextFit::demoDevice()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(QStringList, buttons);
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    QWidget* page = startDemo(*window, kind, option);
    QVERIFY(page);
    if (AbstractConsoleView* view = consoleViewIn(page))
        addChannelsOfEveryKind(view, kind.contains(QLatin1String("Electro")));
    const QString name = demoName(kind, option);
    QStringList problems = textfit::visit(window.get(), name, shotFolder());
    tabsOf(*window)->setCurrentWidget(page);
    problems << visitButtons(page, name, buttons);
    report(problems);
}

// The light-source driver's and the pulse generators' channel dialogs: the add-channel dialog
// (a channel of each of its first kinds is added from it), the window with those channels,
// and the dialogs each channel's buttons open.
void TestTextFit::channelDialogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("add");
    QTest::addColumn<QStringList>("edit");
    const QString lightSource = QStringLiteral("Light Sources Driver");
    QTest::newRow("light source") << lightSource << HardwareInfoDialog::demoOptionsOf(lightSource).value(0)
                                  << QStringLiteral("tb_addChannel") << QStringList{QStringLiteral("pb_edit")};
    const QString pulses = QStringLiteral("ZEKA/NQLX");
    // NQL makes the camera-photometry driver, whose channels are the console's.
    for (const QString& option : HardwareInfoDialog::demoOptionsOf(pulses).filter(QStringLiteral("ZEKA")))
        QTest::newRow(qPrintable(QStringLiteral("pulse generator/") + option))
            << pulses << option << QStringLiteral("tb_addchannel")
            << QStringList{QStringLiteral("pb_editChannel")};
}

void TestTextFit::channelDialogs()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(QString, add);
    QFETCH(QStringList, edit);
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    QWidget* page = startDemo(*window, kind, option);
    QVERIFY(page);
    const QString name = demoName(kind, option) + QStringLiteral("-channels");
    auto* addButton = page->findChild<QAbstractButton*>(add);
    QVERIFY2(addButton, qPrintable(add));
    // Two channels, each of another kind where the dialog lists several.
    const auto addChannels = [](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("lw_content"));
        auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("pb_apply"));
        if (!list || !apply)
            return;
        int added = 0;
        for (int row = 0; row < list->count() && added < 2; ++row) {
            if (!(list->item(row)->flags() & Qt::ItemIsEnabled))
                continue;
            list->setCurrentRow(row);
            if (!apply->isEnabled())
                continue;
            apply->click();
            QTest::qWait(200);
            ++added;
        }
    };
    QStringList problems = visitWhatOpens([addButton] { addButton->click(); }, name + QStringLiteral("-add"), addChannels);
    QTest::qWait(500);
    tabsOf(*window)->setCurrentWidget(page);
    problems << textfit::visit(window.get(), name, shotFolder());
    int channels = 0;
    for (const QString& objectName : edit) {
        int n = 0;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>(objectName)) {
            tabsOf(*window)->setCurrentWidget(page);
            if (!button->isVisible() || !button->isEnabled())
                continue;
            problems << visitWhatOpens([button] { button->click(); },
                                       QStringLiteral("%1-%2-%3").arg(name, objectName).arg(++n));
            ++channels;
        }
    }
    QVERIFY2(channels > 0, "no channel was added");
    report(problems);
}

// The firmware updaters' windows, as the Hardware menu opens them.
void TestTextFit::firmwareUpdater_data()
{
    QTest::addColumn<QString>("action");
    for (const char* action : {"actionUpdate_FiberPhotometryConsole", "actionUpdate_ElectrophysiologyConsole",
                               "actionUpdate_LightSourceModule", "actionUpdate_MicroscopeSingle",
                               "actionUpdate_Microscope2Color", "actionUpdate_ZEKA"})
        QTest::newRow(action) << QString::fromLatin1(action);
}

void TestTextFit::firmwareUpdater()
{
    QFETCH(QString, action);
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    auto* trigger = window->findChild<QAction*>(action);
    QVERIFY(trigger);
    QString name = QStringLiteral("firmware-") + action.mid(QStringLiteral("actionUpdate").size()).toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
    report(visitWhatOpens([trigger] { trigger->trigger(); }, name));
}

// The analyzers the program finds in its plug-in folder, by the start of their names. Where a
// file is named, one is then loaded and the processing plug-ins' option dialogs are opened by
// their buttons: the trace plug-ins' in the photometry analyzer, the image plug-ins' in the image
// analyzer. (Once per process: an analyzer scans its plug-ins for its first view only.)
void TestTextFit::analyzer_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("file");
    QTest::newRow("photometry") << QStringLiteral("Lumetto") << QStringLiteral("traces.csv");
    QTest::newRow("behaviour") << QStringLiteral("Ethoscan") << QString();
    QTest::newRow("image") << QStringLiteral("Pixvane") << QStringLiteral("stack.tif");
    QTest::newRow("light simulator") << QStringLiteral("Photonel") << QString();
}

// Opens an analyzer of the program's plug-in folder as its Analysis-menu tab; returns the tab's page.
QWidget* TestTextFit::openAnalyzer(MainWindow& window, const QString& module)
{
    auto* menu = window.findChild<QMenu*>(QStringLiteral("menuAnalysis"));
    QAction* action = nullptr;
    // The plug-in owns its menu action; its class is named after it.
    const auto find = [&] {
        for (QAction* a : menu->actions())
            if (a->parent() && QString::fromLatin1(a->parent()->metaObject()->className()).contains(module))
                action = a;
        return action != nullptr;
    };
    for (int i = 0; i < 100 && !find(); ++i)
        QTest::qWait(50);
    if (!action)
        return nullptr;
    action->trigger();
    auto* tabs = tabsOf(window);
    for (int i = 0; i < 100 && tabs->tabText(tabs->currentIndex()) != action->text(); ++i)
        QTest::qWait(50);
    return tabs->tabText(tabs->currentIndex()) == action->text() ? tabs->currentWidget() : nullptr;
}

void TestTextFit::analyzer()
{
    QFETCH(QString, module);
    QFETCH(QString, file);
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    QWidget* page = openAnalyzer(*window, module);
    QVERIFY(page);
    QStringList problems = textfit::visit(window.get(), QStringLiteral("analyzer-%1").arg(module.toLower()), shotFolder());
    if (file.isEmpty()) {
        report(problems);
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(file);
    const bool traces = file.endsWith(QLatin1String(".csv"));
    if (traces) {
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&csv);
        out << "Time(s),Fluorescence 465 nm,Isosbestic 405 nm\n";
        for (int i = 0; i < 2000; ++i)
            out << i * 0.01 << ',' << 1.0 + 0.2 * std::sin(i * 0.01) << ',' << 0.8 + 0.05 * std::cos(i * 0.02) << '\n';
    } else {
        QVector<FixturePage> pages;
        for (int i = 0; i < 8; ++i) {
            FixturePage frame;
            frame.width = 64;
            frame.height = 64;
            frame.firstValue = i * 16;
            pages << frame;
        }
        QVERIFY(writeFixtureTiff(path, pages));
    }
    const QString name = QStringLiteral("processing-%1").arg(module.toLower());
    auto* load = page->findChild<QAbstractButton*>(QStringLiteral("pb_load"));
    QVERIFY(load);
    prompt.queuePath(path);
    if (traces) {
        // The column chooser is a dialog of its own: every column is taken.
        const auto takeAll = [](QWidget* chooser) {
            if (auto* list = chooser->findChild<QListWidget*>(QStringLiteral("list_Frames")))
                list->selectAll();
            if (auto* dialog = qobject_cast<QDialog*>(chooser))
                dialog->accept();
        };
        problems << visitWhatOpens([load] { load->click(); }, name + QStringLiteral("-columns"), takeAll);
    } else {
        load->click();
    }
    QTest::qWait(2000);
    problems << textfit::visit(window.get(), name, shotFolder());

    QList<QToolButton*> buttons;
    for (QToolButton* button : page->findChildren<QToolButton*>()) {
        const QList<QAction*> actions = button->actions();
        QObject* plugin = actions.isEmpty() ? nullptr : actions.first()->parent();
        if (plugin && plugin->qt_metacast(ProcessingPluginInterface_iid))
            buttons << button;
    }
    QVERIFY(!buttons.isEmpty());
    QStringList straight;
    for (QToolButton* button : buttons) {
        showPageOf(button);
        const QString text = button->text().simplified();
        QString part = text.toLower();
        part.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"));
        for (const QString& p : visitWhatOpens([button] { button->click(); }, QStringLiteral("%1-%2").arg(name, part))) {
            // An operation without options runs straight away: nothing to look at.
            if (p.endsWith(QLatin1String(": nothing opened")))
                straight << text;
            else
                problems << p;
        }
    }
    if (!straight.isEmpty())
        qInfo("Opened no dialog: %s", qPrintable(straight.join(QStringLiteral(", "))));
    QVERIFY(straight.size() < buttons.size());
    // The batch dialog, with the same plug-ins' operations.
    auto* batch = page->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"));
    QVERIFY(batch);
    showPageOf(batch);
    problems << visitWhatOpens([batch] { batch->click(); }, name + QStringLiteral("-batch"));
    report(problems);
}

// The light simulator's Monte-Carlo result tabs, after a short run, in the program's window.
void TestTextFit::lightSimulatorResults()
{
    ScriptedPrompt prompt;
    auto window = openMainWindow();
    QVERIFY(window);
    auto* simulator = new Photonel::View::MainWidget;
    simulator->setMonteCarloPhotonCount(3000);
    simulator->model()->monteCarloModel()->setSeed(7);
    auto* tabs = tabsOf(*window);
    tabs->setCurrentIndex(tabs->addTab(simulator, QStringLiteral("Light simulator")));
    auto* electrode = simulator->findChild<QPushButton*>(QStringLiteral("addElectrodeButton"));
    auto* start = simulator->findChild<QPushButton*>(QStringLiteral("startSimButton"));
    QVERIFY(electrode && start);
    electrode->click();
    start->click();
    QTRY_COMPARE_WITH_TIMEOUT(simulator->graphicsWidget()->count(), 2, 60000);
    simulator->graphicsWidget()->setCurrentIndex(1);
    report(textfit::visit(window.get(), QStringLiteral("lightsimulator-results"), shotFolder()));
}

QTEST_MAIN(TestTextFit)
#include "test_textfit.moc"
