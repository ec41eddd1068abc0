// The program itself with a demo electrophysiology console: the main window's hardware server
// builds the demo box, whose six blocks make it an electrophysiology console; its tab is the
// console's window (not a list of connectors). A headstage channel refuses live until the
// console reports its headstage; then live runs on the demo stream, and the stop unlocks the
// window once the console has ended. A recording of every kind of stream the console has (its
// analog inputs, the Intan port, both headstages) gives one instant one time in all of them.
#include <QDir>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/OptogenDeviceController.h"
#include "devices/AbstractChannelController.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "console/ConsoleWindowTexts.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/IntanElectrodes.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/AcquisitionUSBFrameDecoder.h"
#include "usb/DataUSBStreamReceiver.h"
#include "demo/DemoUsbCommunicator.h"

#include <QMutex>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <hdf5.h>

using namespace programwindow;

using demolauncher::ElectrophysiologyDemo;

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
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void demoConsoleRunsInItsWindow();
    void consoleStreamsShareOneTimeAxis_data();
    void consoleStreamsShareOneTimeAxis();
    void damagedPacketIsToldAndNoted_data();
    void damagedPacketIsToldAndNoted();
};

void TestEphysProgram::demoConsoleRunsInItsWindow()
{
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showWindow(window, QSize(1400, 1000)));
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
    emit view->sendNewSignalSettingsToDevices(demolauncher::headstage());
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
    QSignalSpy frames(console.data(), &AbstractConsole::streamFrameReceived);
    view->form().tb_live->click();
    QVERIFY(console->isStarted());
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(view->form().tb_live->text(), consoleWindowTexts::stopButtonText);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 5, 20000);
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

// The demo box's first data packet of each stream, as it goes on the bus: the box clock (µs) of
// the stream's first sample.
class FirstPackets
{
public:
    void tap(DemoUsbCommunicator* box)
    {
        QObject::connect(
            box, &UsbCommunicator::newStreamDataReceived, box,
            [this](UsbCommFrame frame, quint8 stream) {
                QMutexLocker lock(&mMutex);
                if (!mArmed || mFirst.contains(stream))
                    return;
                for (int i = 0; i < int(frame.packetCount) && i < frame.packets.size(); ++i) {
                    const QVector<quint8>& packet = frame.packets.at(i);
                    if (packet.size() >= 7 && packet.at(0) == 0x09 && packet.at(1) == stream) {
                        mFirst.insert(stream, AcquisitionUSBFrameDecoder::readPacketTimestamp(packet));
                        return;
                    }
                }
            },
            Qt::DirectConnection);
    }
    void arm()
    {
        QMutexLocker lock(&mMutex);
        mFirst.clear();
        mArmed = true;
    }
    QMap<quint8, quint64> first() const
    {
        QMutexLocker lock(&mMutex);
        return mFirst;
    }

private:
    mutable QMutex mMutex;
    bool mArmed = false;
    QMap<quint8, quint64> mFirst;
};

// Keeps every core busy while it lives, as other programs on a lab PC do.
class BusyCores
{
public:
    explicit BusyCores(bool on)
    {
        if (!on)
            return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            mThreads.emplace_back([this] {
                volatile double x = 1.0;
                while (!mStop.load(std::memory_order_relaxed))
                    x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyCores()
    {
        mStop = true;
        for (auto& t : mThreads)
            t.join();
    }

private:
    std::atomic<bool> mStop{false};
    std::vector<std::thread> mThreads;
};

void TestEphysProgram::consoleStreamsShareOneTimeAxis_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle cores") << false;
    QTest::newRow("busy cores") << true;
}

// Record with the inputs, 16 Intan electrodes and both headstages, several times; each file,
// read back by the HDF5 C API, against the box clock of each stream's first packet as it went
// on the bus: one instant has one time in every stream, within a millisecond.
void TestEphysProgram::consoleStreamsShareOneTimeAxis()
{
    QFETCH(bool, busy);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ElectrophysiologyDemo demo;
    QVERIFY(demo.launch(QStringLiteral("Electrophysiology Console")));
    DAReruzozView* view = demo.view;
    DemoUsbCommunicator* box = nullptr;
    for (const auto& device : demo.window.hardwareServer()->getDeviceControllers())
        for (const auto& channel : device->getChannelControllers())
            if (channel == demo.console)
                if (auto optogen = qSharedPointerObjectCast<OptogenDeviceController>(device))
                    box = qobject_cast<DemoUsbCommunicator*>(optogen->getCommunicator().data());
    QVERIFY(box);
    FirstPackets wire;
    wire.tap(box);

    for (int input = 0; input < 4; ++input)
        emit view->sendNewSignalSettingsToDevices(demolauncher::analogIn(input));
    for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2})
        emit view->sendNewSignalSettingsToDevices(demolauncher::headstage(antenna));
    const auto intan = sixteenIntanElectrodes();
    intan->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(intan);
    QVERIFY(demolauncher::pairHeadstages(view));

    const QMap<quint8, QString> axes{{DemoUsbCommunicator::STREAM_ANALOG_IN, QStringLiteral("Console")},
                                     {DemoUsbCommunicator::STREAM_HDMI, QStringLiteral("HDMI")},
                                     {DemoUsbCommunicator::STREAM_ANTENNA_1, QStringLiteral("Antenna 1")},
                                     {DemoUsbCommunicator::STREAM_ANTENNA_2, QStringLiteral("Antenna 2")}};
    QStringList problems;
    const int recordings = 3;
    for (int r = 0; r < recordings; ++r) {
        const QString name = QStringLiteral("aligned%1").arg(r);
        demolauncher::setRecordingTarget(view, dir.path(), name);
        QSignalSpy status(demo.console.data(), &AbstractChannelController::statusChanged);
        {
            BusyCores load(busy);
            wire.arm();
            view->form().tb_record->click();
            QVERIFY(demo.console->isRecording());
            QTest::qWait(2000);
            view->form().tb_record->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(demolauncher::savingDone(status), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
        QVERIFY2(demo.prompt.asked().isEmpty(), qPrintable(demo.prompt.asked().value(0).informativeText));

        // Each stream's origin: the box clock its saved time 0 stands for (its first sample's
        // clock less that sample's saved time). One instant has one time in every stream when
        // the origins agree.
        const QMap<quint8, quint64> first = wire.first();
        const hid_t h = raw::open(QDir(dir.path()).filePath(name + QStringLiteral("_0000.orvex")));
        QVERIFY(h >= 0);
        QMap<quint8, double> origin;
        double slowestPeriod = 0;
        for (auto it = axes.cbegin(); it != axes.cend(); ++it) {
            const QVector<double> time =
                raw::doubles(h, QStringLiteral("/Traces/%1/Time(s)/%1_time(s)").arg(it.value()));
            QVERIFY2(time.size() > 1000, qPrintable(it.value()));
            QVERIFY2(first.contains(it.key()), qPrintable(it.value()));
            slowestPeriod = std::max(slowestPeriod, time.at(1) - time.at(0));
            origin.insert(it.key(), double(first.value(it.key())) / 1e6 - time.first());
            // A headstage's group says where its first sample was placed.
            if (it.key() == DemoUsbCommunicator::STREAM_ANTENNA_1 || it.key() == DemoUsbCommunicator::STREAM_ANTENNA_2) {
                const double offset =
                    raw::doubleAttribute(h, QStringLiteral("/Traces/%1").arg(it.value()), QStringLiteral("Start offset (s)"));
                QVERIFY2(std::abs(offset - time.first()) < 1e-9,
                         qPrintable(QStringLiteral("%1: start offset %2 s in the file, first sample at %3 s")
                                        .arg(it.value()).arg(offset).arg(time.first())));
            }
        }
        H5Fclose(h);
        const double inputs = origin.value(DemoUsbCommunicator::STREAM_ANALOG_IN);
        for (auto it = axes.cbegin(); it != axes.cend(); ++it) {
            // The same instant's time in this stream less its time in the console's inputs.
            const double later = inputs - origin.value(it.key());
            qInfo("recording %d, %s: first sample at box clock %.6f s, saved at %.6f s; the same instant is %.3f ms "
                  "later here than in the console's inputs",
                  r, qPrintable(it.value()), double(first.value(it.key())) / 1e6,
                  double(first.value(it.key())) / 1e6 - origin.value(it.key()), later * 1e3);
            // The Intan port shares the console's clock: within a sample. A headstage has a clock
            // of its own, placed by when its first frame arrived after the inputs': within 1 ms.
            const bool headstage = it.key() == DemoUsbCommunicator::STREAM_ANTENNA_1
                                   || it.key() == DemoUsbCommunicator::STREAM_ANTENNA_2;
            const double bound = headstage ? 0.001 : slowestPeriod;
            if (std::abs(later) > bound)
                problems << QStringLiteral("recording %1, %2: the same instant %3 ms later than in the console's inputs")
                                .arg(r)
                                .arg(it.value())
                                .arg(later * 1e3);
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestEphysProgram::damagedPacketIsToldAndNoted_data()
{
    QTest::addColumn<QString>("stream");
    QTest::newRow("analog inputs") << QStringLiteral("Console");
    QTest::newRow("Intan port") << QStringLiteral("HDMI");
    QTest::newRow("headstage on antenna 1") << QStringLiteral("Antenna 1");
}

// A packet of one of the console's streams comes with its clock at 0 while the console
// records: the user is told in the status, the recording's file keeps a note of it, and the
// stream's saved times stay those of the sound packets (one time base from 0, rising).
void TestEphysProgram::damagedPacketIsToldAndNoted()
{
    QFETCH(QString, stream);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ElectrophysiologyDemo demo;
    QVERIFY(demo.launch(QStringLiteral("Electrophysiology Console")));
    for (int input = 0; input < 4; ++input)
        emit demo.view->sendNewSignalSettingsToDevices(demolauncher::analogIn(input));
    QSharedPointer<DataUSBStreamReceiver> receiver;
    quint8 streamId = DemoUsbCommunicator::STREAM_ANALOG_IN;
    QString told = QStringLiteral("Analog Input: 1 damaged packet");
    if (stream == QStringLiteral("HDMI")) {
        const auto intan = sixteenIntanElectrodes();
        intan->setNeedToAddView(true);
        emit demo.view->sendNewSignalSettingsToDevices(intan);
        QVERIFY(demo.console->getModel()->getIntanDevice());
        receiver = demo.console->getModel()->getIntanDevice()->getReceiver();
        streamId = DemoUsbCommunicator::STREAM_HDMI;
        told = QStringLiteral("HDMI: 1 damaged packet");
    } else if (stream == QStringLiteral("Antenna 1")) {
        emit demo.view->sendNewSignalSettingsToDevices(demolauncher::headstage());
        QVERIFY(demolauncher::pairHeadstages(demo.view));
        for (const auto& antenna : demo.console->getModel()->getAntennaDevices())
            if (antenna->getName() == stream)
                receiver = antenna->getReceiver();
        streamId = DemoUsbCommunicator::STREAM_ANTENNA_1;
        told = QStringLiteral("Antenna 1: 1 damaged packet");
    } else {
        receiver = demo.console->getModel()->getAnalogInDevice()->getReceiver();
    }
    QVERIFY(receiver);

    demolauncher::setRecordingTarget(demo.view, dir.path(), QStringLiteral("damaged"));
    QSignalSpy status(demo.console.data(), &AbstractChannelController::statusChanged);
    demo.view->form().tb_record->click();
    QVERIFY(demo.console->isRecording());
    QTest::qWait(1000);
    // As the transport hands it over: one data packet of the stream whose clock reads 0.
    UsbCommFrame frame;
    frame.data[0] = 0x09;
    frame.data[1] = streamId;
    frame.packetCount = 1;
    frame.fillPacketsFromData();
    frame.arrivalUs = frameArrivalNowUs();
    QVERIFY(QMetaObject::invokeMethod(receiver.data(), "handleNewData", Qt::QueuedConnection, Q_ARG(UsbCommFrame, frame)));
    QTest::qWait(1000);
    demo.view->form().tb_record->click();
    const auto said = [&status](const QString& start) {
        for (const auto& args : status)
            if (args.first().toString().startsWith(start))
                return args.first().toString();
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!said(QStringLiteral("Saving done")).isEmpty(), 60000);
    const QString statusText = said(told);
    QVERIFY2(!statusText.isEmpty(), qPrintable(QStringLiteral("the dropped packet was not told as \"%1\"").arg(told)));
    QTRY_VERIFY_WITH_TIMEOUT(demo.view->form().tb_live->isEnabled(), 20000);

    const hid_t h = raw::open(QDir(dir.path()).filePath(QStringLiteral("damaged_0000.orvex")));
    QVERIFY(h >= 0);
    const QStringList notes = raw::stringMember(h, QStringLiteral("/Notes/Streams"), "Text");
    const QVector<double> time = raw::doubles(h, QStringLiteral("/Traces/%1/Time(s)/%1_time(s)").arg(stream));
    H5Fclose(h);
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(statusText), qPrintable(notes.first()));
    QVERIFY(time.size() > 1000);
    QVERIFY2(time.first() >= 0.0 && time.first() < 0.1, qPrintable(QString::number(time.first())));
    for (int i = 1; i < time.size(); ++i)
        QVERIFY2(time.at(i) > time.at(i - 1), qPrintable(QString("sample %1 at %2 s after %3 s").arg(i).arg(time.at(i)).arg(time.at(i - 1))));
    QVERIFY2(time.last() < 10.0, qPrintable(QString::number(time.last())));
}

QTEST_MAIN(TestEphysProgram)
#include "test_ephysprogram.moc"
