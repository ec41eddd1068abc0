// The program's normal exit, as main runs it: a demo device of every kind is connected, the
// main window is closed inside the event loop, the loop ends, and only then is the window (and
// with it the hardware server) destroyed. Every device controller and every channel controller
// it held must be destroyed by then: their destructors close files, join threads and hand the
// boxes back, and a controller that outlives main never does.
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "devices/AbstractChannelController.h"
#include "devices/AbstractDeviceController.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/ThreadNames.h"
#include "tests/support/ProgramLook.h"

class TestProgramExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControllerIsDestroyedAtExit();
};

void TestProgramExit::initTestCase()
{
    initCommonResources();
    QVERIFY(useIconFont(this));
}

void TestProgramExit::everyControllerIsDestroyedAtExit()
{
    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    window->resize(1366, 768);
    window->show();
    HardwareServer* server = window->hardwareServer();
    QVERIFY(server);
    const QStringList kinds = HardwareInfoDialog::demoKinds();
    QVERIFY(!kinds.isEmpty());
    for (const QString& kind : kinds) {
        const QStringList options = HardwareInfoDialog::demoOptionsOf(kind);
        server->createDemo(kind, options.value(0));
    }
    // A kind may bring more than one device (a driver and its camera).
    QTRY_VERIFY_WITH_TIMEOUT(server->getDeviceControllers().size() >= kinds.size(), 20000);
    // The devices open their tabs (their channel controllers) as their boxes answer.
    QTest::qWait(3000);

    QList<QPointer<QObject>> devices;
    QList<QPointer<QObject>> channels;
    QStringList names;
    for (const auto& device : server->getDeviceControllers()) {
        devices << QPointer<QObject>(device.data());
        names << QString::fromLatin1(device->metaObject()->className());
        for (const auto& channel : device->getChannelControllers())
            if (channel)
                channels << QPointer<QObject>(channel.data());
    }
    QVERIFY(!channels.isEmpty());
    // The demo boxes run on threads of their own, which end with them.
    QVERIFY(threadsNamed(QStringLiteral("demo box")) > 0);

    // As main runs it: the window is closed inside the event loop, which then ends; the
    // window goes after the loop has returned.
    QTimer::singleShot(0, window, &QWidget::close);
    QCoreApplication::exec();
    delete window;

    for (int i = 0; i < devices.size(); ++i)
        QVERIFY2(devices.at(i).isNull(), qPrintable(names.at(i) + QStringLiteral(" outlived the program")));
    QStringList alive;
    for (const auto& channel : qAsConst(channels))
        if (!channel.isNull())
            alive << QString::fromLatin1(channel->metaObject()->className());
    QVERIFY2(alive.isEmpty(), qPrintable(alive.join(QStringLiteral(", ")) + QStringLiteral(" outlived the program")));
    QCOMPARE(threadsNamed(QStringLiteral("demo box")), 0);
}

QTEST_MAIN(TestProgramExit)
#include "test_programexit.moc"
