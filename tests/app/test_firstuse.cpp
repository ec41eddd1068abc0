// What a user meets in the first minutes, driven through the main window: the demo just started
// is on show, and the add-channel dialog opens on a page that can be added as it stands.
// With ORVEX_SCREENSHOT_DIR set (run under Xvfb at 1366x768), the screen is saved at each step.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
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
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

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
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTabWidget* tabs = demolauncher::tabsOf(window);

    demolauncher::launchFromDeviceManager(window, QStringLiteral("Electrophysiology Console"), QStringLiteral("None"));
    QTRY_COMPARE_WITH_TIMEOUT(demoTabTitles(tabs).size(), 1, 10000);
    const QString first = demoTabTitles(tabs).first();
    QCOMPARE(tabs->tabText(tabs->currentIndex()), first);

    demolauncher::launchFromDeviceManager(window, kind, option);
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
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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
    window.resize(1366, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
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

QTEST_MAIN(TestFirstUse)
#include "test_firstuse.moc"
