// What a user meets in the first minutes, driven through the main window: the demo just started
// is on show, and the add-channel dialog opens on a page that can be added as it stands.
// With ORVEX_SCREENSHOT_DIR set (run under Xvfb at 1366x768), the screen is saved at each step.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "app/MainWindow.h"
#include "console/AbstractConsoleView.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consolewidgets/ChannelConfigurationView.h"
#include "consolewidgets/ConsoleSettingPageFactory.h"
#include "widgets/AbstractSettingsWidget.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

using namespace programwindow;

namespace {

void saveScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(300);
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name)));
}

// The tabs that carry a demo's mark, in tab order.
QStringList demoTabTitles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).endsWith(QStringLiteral("(Demo)")))
            titles << tabs->tabText(i);
    return titles;
}

// The visible labels of a window showing text.
QStringList visibleLabelsSaying(QWidget* window, const QString& text)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(text))
            found << label->objectName();
    return found;
}

// How many pixels inside a button's frame stand out from its most common colour (its background).
int drawnPixels(QWidget* button)
{
    const QImage whole = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int frame = 3 * int(whole.devicePixelRatio());
    const QImage image = whole.copy(whole.rect().adjusted(frame, frame, -frame, -frame));
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int difference = qMax(qAbs(qRed(p) - qRed(background)),
                                        qMax(qAbs(qGreen(p) - qGreen(background)), qAbs(qBlue(p) - qBlue(background))));
            drawn += difference > 40 ? 1 : 0;
        }
    return drawn;
}

} // namespace

class TestFirstUse : public QObject
{
    Q_OBJECT

    QtAwesome* mAwesome = nullptr;

private slots:
    void initTestCase()
    {
        mAwesome = setUpProgramTest(this);
        // As the program's start does: the console devices build their pages through it.
        ConsoleSettingPageFactory::installForProgram();
    }

    void startedDemoComesToTheFront_data();
    void startedDemoComesToTheFront();
    void addChannelOpensOnAnAnalogInput_data();
    void addChannelOpensOnAnAnalogInput();
    void fileDialogButtonsShowTheirIcons();
    void analyzersOpenWhereTheUserLastWorked();
};

void TestFirstUse::startedDemoComesToTheFront_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    QTest::newRow("photometry console") << "Fiber Photometry Console" << "None";
    QTest::newRow("pulse generator") << "ZEKA/NQLX" << "ZEKA-4";
    QTest::newRow("light source") << "Light Sources Driver" << "None";
}

// A demo started while another demo's tab is on show: the new demo's tab is the one shown.
void TestFirstUse::startedDemoComesToTheFront()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    PromptedWindow run;
    QVERIFY(run.show());
    QTabWidget* tabs = demolauncher::tabsOf(run.window);

    demolauncher::launchFromDeviceManager(run.window, QStringLiteral("Electrophysiology Console"), QStringLiteral("None"));
    QTRY_COMPARE_WITH_TIMEOUT(demoTabTitles(tabs).size(), 1, 10000);
    const QString first = demoTabTitles(tabs).first();
    QCOMPARE(tabs->tabText(tabs->currentIndex()), first);

    demolauncher::launchFromDeviceManager(run.window, kind, option);
    QTRY_VERIFY_WITH_TIMEOUT(demoTabTitles(tabs).size() > 1, 10000);
    QTest::qWait(200);
    const QString shown = tabs->tabText(tabs->currentIndex());
    QVERIFY2(shown != first && shown.endsWith(QStringLiteral("(Demo)")), qPrintable(shown));
    QCOMPARE(tabs->currentIndex(), tabs->indexOf(tabs->currentWidget()));
    QVERIFY(tabs->currentWidget()->isVisible());
    saveScreen(QStringLiteral("first-use-started-demo-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
}

void TestFirstUse::addChannelOpensOnAnAnalogInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("photometry console") << "Fiber Photometry Console";
    QTest::newRow("electrophysiology console") << "Electrophysiology Console";
}

// "Add Channel" on a new console opens on an analog input's page, with no "N / A" and no
// invalid preview on show; "OK" adds that channel as it stands.
void TestFirstUse::addChannelOpensOnAnAnalogInput()
{
    QFETCH(QString, kind);
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window));
    AbstractConsoleView* view = nullptr;
    if (kind.startsWith(QLatin1String("Fiber"))) {
        VORuzurozView* photometry = nullptr;
        QVERIFY(demolauncher::launchConsole<VORuzurozController>(window, kind, &photometry));
        view = photometry;
    } else {
        DAReruzozView* ephys = nullptr;
        QVERIFY(demolauncher::launchConsole<DAReruzozController>(window, kind, &ephys));
        view = ephys;
    }
    demolauncher::tabsOf(window)->setCurrentWidget(view);
    auto* addChannel = view->findChild<QToolButton*>(QStringLiteral("tb_addchannel"));
    QVERIFY(addChannel && addChannel->isEnabled());

    QString block;
    QString page;
    QString pageClass;
    QStringList notAvailable;
    QStringList invalid;
    bool pageEnabled = false;
    QTimer::singleShot(300, &window, [&] {
        auto* dialog = qobject_cast<ChannelConfigurationView*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* blocks = dialog->findChild<QListWidget*>(QStringLiteral("lw_content"));
        block = blocks && blocks->currentItem() ? blocks->currentItem()->text() : QString();
        if (AbstractSettingsWidget* shown = dialog->currentPage()) {
            pageClass = QLatin1String(shown->metaObject()->className());
            page = shown->objectName();
            pageEnabled = shown->isEnabled();
        }
        notAvailable = visibleLabelsSaying(dialog, QStringLiteral("N / A"));
        invalid = visibleLabelsSaying(dialog, QStringLiteral("INVALID PREVIEW"));
        saveScreen(QStringLiteral("first-use-add-channel-%1.png").arg(QString(QTest::currentDataTag()).replace(' ', '-')));
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    const int docksBefore = view->getChannelWidgets().size();
    addChannel->click();
    QVERIFY2(block.startsWith(QStringLiteral("Analog In")), qPrintable(block));
    QVERIFY2(pageClass.startsWith(QStringLiteral("AIn")), qPrintable(pageClass + QLatin1Char(' ') + page));
    QVERIFY(pageEnabled);
    QVERIFY2(notAvailable.isEmpty(), qPrintable(notAvailable.join(", ")));
    QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(", ")));
    // Added as it stood: the input's dock appears, and nothing was asked.
    QTRY_COMPARE_WITH_TIMEOUT(view->getChannelWidgets().size(), docksBefore + 1, 10000);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
}

// A console's "Load Configuration" opens the real file dialog under the program's look: its
// tool buttons (parent folder, new folder, list and detail view) show their icons, not a dot
// squeezed between the buttons' padding.
void TestFirstUse::fileDialogButtonsShowTheirIcons()
{
    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* view = nullptr;
    QVERIFY(demolauncher::launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &view));
    demolauncher::tabsOf(window)->setCurrentWidget(view);

    QMap<QString, int> drawn;
    QString opened;
    QTimer::singleShot(300, &window, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        opened = modal ? QLatin1String(modal->metaObject()->className()) : QStringLiteral("nothing");
        if (dialog) {
            for (const char* name : {"toParentButton", "newFolderButton", "listModeButton", "detailModeButton"})
                if (auto* button = dialog->findChild<QToolButton*>(QLatin1String(name)))
                    drawn.insert(QLatin1String(name), drawnPixels(button));
            saveScreen(QStringLiteral("first-use-file-dialog.png"));
        }
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
    });
    view->findChild<QToolButton*>(QStringLiteral("tb_loadconfig"))->click();
    QCOMPARE(opened, QStringLiteral("QFileDialog"));
    QCOMPARE(drawn.size(), 4);
    // A 16-pixel icon draws over a hundred pixels; a squeezed one a dot of a few.
    for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
        QVERIFY2(it.value() >= 80, qPrintable(QStringLiteral("%1: %2 pixels drawn").arg(it.key()).arg(it.value())));
}

// Analyzers loaded as the program loads them, each opened from the Analysis menu into its tab.
struct Analyzer
{
    QWidget* tab = nullptr;
    QToolButton* load = nullptr;
};

Analyzer openAnalyzer(MainWindow& window, const QString& name)
{
    QPluginLoader loader(QDir(qEnvironmentVariable("ORVEX_BIN_DIR")).filePath(QStringLiteral("plugins/") + name));
    QObject* plugin = loader.instance();
    if (!plugin) {
        qWarning("%s", qPrintable(loader.errorString()));
        return {};
    }
    window.addAnalyzerPlugin(plugin);
    for (QAction* action : window.findChild<QMenu*>(QStringLiteral("menuAnalysis"))->actions())
        if (action->parent() == plugin)
            action->trigger();
    Analyzer analyzer;
    analyzer.tab = demolauncher::tabsOf(window)->currentWidget();
    analyzer.load = analyzer.tab ? analyzer.tab->findChild<QToolButton*>(QStringLiteral("pb_load")) : nullptr;
    return analyzer;
}

// The folder the analyzer's "Load" dialog opened in (the dialog answered from the prompt's script).
QString loadDialogFolder(MainWindow& window, const Analyzer& analyzer, ScriptedPrompt& prompt)
{
    demolauncher::tabsOf(window)->setCurrentWidget(analyzer.tab);
    const int before = prompt.count(QStringLiteral("open"));
    // What the analyzer asks after the file (which columns to import) the user cancels.
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    cancel.start(100);
    analyzer.load->click();
    cancel.stop();
    if (prompt.count(QStringLiteral("open")) != before + 1)
        return QStringLiteral("(no load dialog)");
    for (int i = prompt.asked().size() - 1; i >= 0; --i)
        if (prompt.asked().at(i).kind == QLatin1String("open"))
            return QDir::cleanPath(prompt.asked().at(i).dir);
    return {};
}

// An analyzer's load dialog opens in the folder of the last recording, or of the file last
// chosen in that analyzer, whichever came later: never in the home folder the user would
// have to walk from.
void TestFirstUse::analyzersOpenWhereTheUserLastWorked()
{
    ScriptedPrompt prompt;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString first = QDir(root.path()).filePath(QStringLiteral("monday"));
    const QString elsewhere = QDir(root.path()).filePath(QStringLiteral("older analyses"));
    const QString second = QDir(root.path()).filePath(QStringLiteral("tuesday"));
    for (const QString& folder : {first, elsewhere, second})
        QVERIFY(QDir().mkpath(folder));
    QFile empty(QDir(elsewhere).filePath(QStringLiteral("empty.csv")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    MainWindow window;
    QVERIFY(showWindow(window));
    VORuzurozView* view = nullptr;
    const auto console =
        demolauncher::launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &view);
    QVERIFY(console);
    emit view->sendNewSignalSettingsToDevices(demolauncher::analogIn(0));
    QVERIFY(QFile::exists(demolauncher::recordConsole(view, console.data(), view->form().tb_record,
                                                      view->form().tb_live, first, QStringLiteral("mouse1"), 800)));

    const Analyzer traces = openAnalyzer(window, QStringLiteral("Lumetto"));
    QVERIFY(traces.load);
    QCOMPARE(loadDialogFolder(window, traces, prompt), first);
    // A file taken from another folder: the analyzer goes on there.
    prompt.queuePath(empty.fileName());
    QCOMPARE(loadDialogFolder(window, traces, prompt), first);
    QCOMPARE(loadDialogFolder(window, traces, prompt), elsewhere);
    // Another analyzer has its own last folder: it opens beside the recording.
    const Analyzer images = openAnalyzer(window, QStringLiteral("Pixvane"));
    QVERIFY(images.load);
    QCOMPARE(loadDialogFolder(window, images, prompt), first);

    // A new recording elsewhere: both open beside it.
    demolauncher::tabsOf(window)->setCurrentWidget(view);
    QVERIFY(QFile::exists(demolauncher::recordConsole(view, console.data(), view->form().tb_record,
                                                      view->form().tb_live, second, QStringLiteral("mouse2"), 800)));
    QCOMPARE(loadDialogFolder(window, traces, prompt), second);
    QCOMPARE(loadDialogFolder(window, images, prompt), second);
}

QTEST_MAIN(TestFirstUse)
#include "test_firstuse.moc"
