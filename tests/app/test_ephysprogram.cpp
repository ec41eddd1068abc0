// The program itself with a demo electrophysiology console: the main window's hardware server
// builds the demo box, whose six blocks make it an electrophysiology console; its tab is the
// console's window (not a list of connectors). A headstage channel refuses live until the
// console reports its headstage; then live runs on the demo stream, and the stop unlocks the
// window once the console has ended.
#include <QDir>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/OptogenDeviceController.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "console/ConsoleWindowTexts.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

namespace
{
QSharedPointer<DAReruzozController> consoleOf(MainWindow& window)
{
    if (!window.hardwareServer())
        return {};
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        for (const auto& channel : device->getChannelControllers())
            if (auto console = qSharedPointerObjectCast<DAReruzozController>(channel))
                return console;
    return {};
}

int tabShowing(QTabWidget* tabs, QWidget* view)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == view)
            return i;
    return -1;
}
} // namespace

class TestEphysProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoConsoleRunsInItsWindow();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestEphysProgram::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
}

void TestEphysProgram::demoConsoleRunsInItsWindow()
{
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1400, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    window.hardwareServer()->createDemo(QStringLiteral("Electrophysiology Console"), QStringLiteral("None"));
    QTRY_VERIFY_WITH_TIMEOUT(consoleOf(window), 20000);
    const auto console = consoleOf(window);
    auto* view = qobject_cast<DAReruzozView*>(console->getConsoleView().data());
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(tabShowing(tabs, view) >= 0, 20000);
    tabs->setCurrentIndex(tabShowing(tabs, view));

    // An analog input and a headstage on antenna 1, as the add-channel dialog applies them.
    auto input = QSharedPointer<AInSettings>::create();
    input->setChannelIndex(0);
    input->setIsValid(true);
    input->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(input);
    auto headstage = QSharedPointer<TavoSettings>::create();
    headstage->setDeviceIdentifier(nsConsoleDevices::Antenna1);
    headstage->setIsValid(true);
    headstage->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(headstage);
    QCOMPARE(view->getChannelWidgets().size(), 2);

    // No headstage reported yet: live is refused with the pairing warning.
    view->form().tb_live->click();
    QVERIFY(!console->isStarted());
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().informativeText, consoleWindowTexts::wifiPairingWarning);

    // The console reports the headstage of antenna 1.
    const QVector<quint8> identity{0x52, 4, 0, 0xEF, 0xCD, 0xAB, 0x00, 2, 5, 0};
    console->handleReceivedMessage(identity.constData(), uchar(identity.size()));
    auto* headstageDock = qobject_cast<TavoChannelWidget*>(view->getChannelWidgets().at(1).data());
    QVERIFY(headstageDock && headstageDock->isPaired());

    // Live starts the demo box's stream, whose frames reach the console.
    const int framesBefore = console->receivedFrameCount();
    view->form().tb_live->click();
    QVERIFY(console->isStarted());
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(view->form().tb_live->text(), consoleWindowTexts::stopButtonText);
    QTRY_VERIFY_WITH_TIMEOUT(console->receivedFrameCount() > framesBefore + 5, 20000);
    QVERIFY(!view->form().tb_addchannel->isEnabled());

    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        view->form().ctrl_tabwidget->setCurrentIndex(0);
        QTest::qWait(500);
        QVERIFY(window.grab().save(QDir(folder).filePath(QStringLiteral("issue-26-program.png"))));
    }

    // Stop: the window stays locked until the console has ended, then is idle again.
    view->form().tb_live->click();
    QVERIFY(!console->isStarted());
    QCOMPARE(view->form().tb_live->text(), consoleWindowTexts::liveText);
    QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
    QVERIFY(view->form().tb_addchannel->isEnabled());
    QVERIFY(!view->form().tb_live->isChecked());
}

QTEST_MAIN(TestEphysProgram)
#include "test_ephysprogram.moc"
