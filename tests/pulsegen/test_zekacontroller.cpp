// The pulse generator's tab and device controllers with the scripted box behind the USB
// transport: identification, encoder choice, the frames of every run request, the routing of
// the box's messages, and a recording on the program's threads from box to file.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "datafile/SavingMenu.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKADeviceController.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKASaver.h"
#include "pulsegen/ZEKAUSBEncoder.h"
#include "pulsegen/ZEKAView.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/usb/fakes/FakeUsbBox.h"
#include "usb/LibUsbCommunicator.h"

namespace {

// The libusb communicator over the scripted box, with the serial number a box would report.
class ScriptedBoxCommunicator : public LibUsbCommunicator
{
public:
    ScriptedBoxCommunicator(std::shared_ptr<FakeUsbBox> box, QString serial, bool opens)
        : LibUsbCommunicator(nullptr, box), mSerial(std::move(serial))
    {
        if (opens) {
            setConnectedFlag(true);
            setupEndpointsForCount(2);
        }
    }
    QString GetDeviceSerialNumberString() override { return getIsConnected() ? mSerial : QStringLiteral("empty"); }

private:
    QString mSerial;
};

struct Box
{
    std::shared_ptr<FakeUsbBox> fake = std::make_shared<FakeUsbBox>();
    QString serial;
    bool opens = true;

    void install()
    {
        ZEKADeviceController::setCommunicatorFactory([this](QExplicitlySharedDataPointer<UsbProperties>) {
            return QSharedPointer<UsbCommunicator>(new ScriptedBoxCommunicator(fake, serial, opens));
        });
    }
    ~Box() { ZEKADeviceController::setCommunicatorFactory(nullptr); }
};

ZEKADeviceDescription description(int kind, double firmware)
{
    ZEKADeviceDescription d;
    d.deviceKind = kind;
    d.firmwareVersion = firmware;
    d.supportsGlobalSettings = firmware >= 3.99;
    return d;
}

// The frames an encoder of the controller's class makes for a sequence of calls.
QList<QVector<quint8>> framesOf(ZEKAUSBEncoder& encoder, const std::function<void()>& calls)
{
    QList<QVector<quint8>> frames;
    auto connection = QObject::connect(&encoder, &ZEKAUSBEncoder::sendEncodedUSBMessageSignal,
                                       [&](QVector<quint8> f) { frames << f; });
    calls();
    QObject::disconnect(connection);
    return frames;
}

struct FrameRecorder : QObject
{
    QList<QVector<quint8>> frames;
    explicit FrameRecorder(ZEKAController& controller)
    {
        connect(&controller, &ZEKAController::sendEncodedUSBMessageSignal, this,
                [this](QVector<quint8> f) { frames << f; });
    }
};

QByteArray inputMessage(quint64 firstCounter, int n, int channels)
{
    QByteArray packet(64, 0);
    packet[0] = char(18);
    packet[2] = char(n);
    for (int i = 0; i < n && i < 10; ++i) {
        const quint64 counter = firstCounter + quint64(i);
        char* sample = packet.data() + 4 + 6 * i;
        for (int b = 0; b < 5; ++b)
            sample[b] = char(quint8(counter >> (8 * b)));
        const quint8 bits = quint8((counter / 3) ^ (counter / 11)) & 0x0F;
        sample[5] = char(channels == 4 ? quint8(bits << 4) : bits);
    }
    return packet;
}

int stateOf(quint64 counter, int channel)
{
    return int((((counter / 3) ^ (counter / 11)) >> channel) & 1);
}

} // namespace

class TestZekaController : public QObject
{
    Q_OBJECT

private slots:
    void identification_data();
    void identification();
    void boxThatCannotBeOpened();
    void encoderPerKind_data();
    void encoderPerKind();
    void synchronizeFrames();
    void runRequestFrames();
    void triggerAndSampleMessages();
    void fileExistsAnswers();
    void recordingFromBoxToFile();
};

void TestZekaController::identification_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("global");
    QTest::newRow("ZEKA8 V4.9") << "ZEKA8-00417 V4.9" << 8 << 4 << true << true;
    QTest::newRow("ZEKA8 V3.2") << "ZEKA8-00417 V3.2" << 8 << 1 << true << false;
    QTest::newRow("ZEKA4 V2.5") << "ZEKA4-00112 V2.5" << 4 << 2 << false << false;
    QTest::newRow("ZEKA4 V3.0") << "ZEKA4-00112 V3.0" << 4 << 0 << true << false;
    QTest::newRow("ZEKA4 V4.10") << "ZEKA4-00112 V4.10" << 4 << 3 << false << true;
    QTest::newRow("ZEKA4 V4.4") << "ZEKA4-00112 V4.4" << 4 << 3 << true << true;
    QTest::newRow("ZEKA8 V4.9.1") << "ZEKA8-00417 V4.9.1" << 8 << 1 << true << false;
    QTest::newRow("ZEKA4 V4.9.1") << "ZEKA4-00112 V4.9.1" << 4 << 2 << false << false;
    QTest::newRow("zeka8 v4.10") << "zeka8-00417 v4.10" << 8 << 4 << false << true;
}

void TestZekaController::identification()
{
    QFETCH(QString, serial);
    QFETCH(int, channels);
    QFETCH(int, kind);
    QFETCH(bool, warned);
    QFETCH(bool, global);
    ScriptedPrompt prompt;
    Box box;
    box.serial = serial;
    box.install();
    QExplicitlySharedDataPointer<UsbProperties> properties(new UsbProperties(UsbDeviceIdentity()));
    ZEKADeviceController device(properties);
    QStringList statuses;
    connect(&device, &AbstractDeviceController::statusChanged, this, [&](QString s, int) { statuses << s; });
    QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    QCOMPARE(device.getNumberOfChannels(), channels);
    QCOMPARE(device.getDeviceDescription().deviceKind, kind);
    QCOMPARE(device.getDeviceDescription().supportsGlobalSettings, global);
    QCOMPARE(prompt.count("message"), warned ? 1 : 0);
    if (warned) {
        const auto asked = prompt.asked().first();
        QCOMPARE(asked.title, QStringLiteral("Unsupported Firmware Detected"));
        QVERIFY(asked.text.contains(
            QStringLiteral("/downloads/.updates/firmwares/ZEKA8/ZEKA8_V4.4.zip\">website</a> and update the driver.")));
        QVERIFY(asked.text.contains(QStringLiteral("color:#3498db")));
    }
    QCOMPARE(device.getChannelControllers().size(), 1);
    QCOMPARE(statuses, QStringList{"ZEKA ready !"});
    QVERIFY(device.getChannelController()->getTabName() == (channels == 8 ? "ZEKA_8" : "ZEKA_4"));
}

void TestZekaController::boxThatCannotBeOpened()
{
    ScriptedPrompt prompt;
    Box box;
    box.serial = QStringLiteral("ZEKA8-1 V4.10");
    box.opens = false;
    box.install();
    ZEKADeviceController device(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QStringList statuses;
    connect(&device, &AbstractDeviceController::statusChanged, this, [&](QString s, int) { statuses << s; });
    QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(statuses.size(), 1);
    QVERIFY(statuses.first().startsWith(QStringLiteral("The ZEKA box could not be opened")));
    QCOMPARE(initialized.count(), 0);
    QVERIFY(device.getChannelControllers().isEmpty());
}

void TestZekaController::encoderPerKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("firmware");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<qint64>("ticksPerMs");
    QTest::addColumn<bool>("old");
    QTest::newRow("kind 2") << 2 << 2.5 << "ZEKA_4" << qint64(-1) << true;
    QTest::newRow("kind 1, 3.5") << 1 << 3.5 << "ZEKA_8" << qint64(60000) << false;
    QTest::newRow("kind 4, 4.9") << 4 << 4.9 << "ZEKA_8" << qint64(100) << false;
    QTest::newRow("kind 3, 4.0") << 3 << 4.0 << "ZEKA_4" << qint64(100) << false;
    QTest::newRow("kind 0, 3.0") << 0 << 3.0 << "ZEKA_4" << qint64(60000) << false;
}

void TestZekaController::encoderPerKind()
{
    QFETCH(int, kind);
    QFETCH(double, firmware);
    QFETCH(QString, tab);
    QFETCH(qint64, ticksPerMs);
    QFETCH(bool, old);
    ZEKAController controller(description(kind, firmware));
    QCOMPARE(controller.getTabName(), tab);
    QCOMPARE(bool(qobject_cast<ZEKA4OldUSBEncoder*>(controller.getEncoder().data())), old);
    if (!old)
        QCOMPARE(controller.getEncoder()->toTicks(1.0), ticksPerMs);
    QCOMPARE(controller.getDecoder()->getChannelCount(), tab.right(1).toInt());
}

void TestZekaController::synchronizeFrames()
{
    ZEKAController controller(description(4, 4.9));
    FrameRecorder recorder(controller);
    controller.synchronizeDevice();
    ZEKA8USBEncoder reference;
    reference.setTicksPerMs(100);
    const auto list = controller.getModel()->getSettingsList();
    const auto global = controller.getModel()->getGlobalSettings();
    const auto expected = framesOf(reference, [&] {
        for (const auto& s : list) {
            reference.encodeChannelSettings(s, global);
            reference.releaseTrigger(s);
            reference.stopChannel(s);
        }
        reference.stopAll(list);
    });
    QVERIFY(!expected.isEmpty());
    QCOMPARE(recorder.frames, expected);
}

void TestZekaController::runRequestFrames()
{
    ZEKAController controller(description(3, 4.10));
    FrameRecorder recorder(controller);
    ZEKA4USBEncoder reference;
    reference.setTicksPerMs(100);
    auto list = controller.getModel()->getSettingsList();
    const auto global = controller.getModel()->getGlobalSettings();
    list.at(1)->setTriggerSource(3);
    const auto channel = list.at(2);

    controller.onStartChannelReceived(channel, true);
    auto expected = framesOf(reference, [&] {
        reference.encodeOutputInversion(list);
        reference.startChannel(channel, global);
    });
    QCOMPARE(recorder.frames, expected);

    recorder.frames.clear();
    controller.onStartChannelReceived(channel, false);
    expected = framesOf(reference, [&] {
        reference.stopChannel(channel);
        reference.releaseTrigger(channel);
    });
    QCOMPARE(recorder.frames, expected);

    recorder.frames.clear();
    controller.onStartAllReceived(false);
    expected = framesOf(reference, [&] {
        reference.stopAll(list);
        for (const auto& s : list)
            reference.releaseTrigger(s);
    });
    QCOMPARE(recorder.frames, expected);
    QCOMPARE(recorder.frames.first().first(), quint8(0x59));
    QCOMPARE(controller.failedHandOvers(), 0);
}

void TestZekaController::triggerAndSampleMessages()
{
    ZEKAController controller(description(3, 4.10));
    auto view = controller.getZEKAView();
    QSharedPointer<ZEKASettings> a(new ZEKASettings);
    a->setChannelIndex(2);
    a->setMode(nsZEKA::Square);
    a->setTriggerSource(1);
    QSharedPointer<ZEKASettings> b(new ZEKASettings);
    b->setChannelIndex(3);
    b->setMode(nsZEKA::Square);
    b->setTriggerSource(1);
    view->onNewSettingReceived(a);
    view->onNewSettingReceived(b);
    for (const auto& dock : view->getChannelWidgets())
        dock->onStartToggled(false);
    QCOMPARE(view->channelWidgetFor(2)->ui().le_statusState->text(), QStringLiteral("STOPPED"));

    controller.onTriggeringSignalReceived({17, 2, 0, 0});
    QCOMPARE(view->channelWidgetFor(2)->ui().le_statusState->text(), QStringLiteral("WAITING..."));
    QCOMPARE(view->channelWidgetFor(3)->ui().le_statusState->text(), QStringLiteral("STOPPED"));
    controller.onTriggeringSignalReceived({17, 12, 0, 0});
    QCOMPARE(view->channelWidgetFor(3)->ui().le_statusState->text(), QStringLiteral("WAITING..."));

    // Message 18: n samples copied from byte 4 on, never beyond the message's 10.
    controller.getDecoder()->setStopped(false);
    QVector<quint8> three = QVector<quint8>::fromStdVector(std::vector<quint8>(64, 0));
    three[0] = 18;
    three[2] = 3;
    controller.onInputSamplesReceived(three);
    QCOMPARE(controller.getDecoder()->pendingSamples(), 3);
    QVector<quint8> twelve = three;
    twelve[2] = 12;
    controller.onInputSamplesReceived(twelve);
    QCOMPARE(controller.getDecoder()->pendingSamples(), 15);
    controller.onInputSamplesReceived(QVector<quint8>{18, 0, 10}); // holds no sample bytes
    QCOMPARE(controller.getDecoder()->pendingSamples(), 25);
}

void TestZekaController::fileExistsAnswers()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    ZEKAController controller(description(3, 4.10));
    QStringList statuses;
    connect(&controller, &ZEKAController::sendStatusChanged, this, [&](QString s, int) { statuses << s; });
    const QString final = dir.filePath("run_0000.csv");
    const QString temp = dir.filePath("temp_run120000000_0000.csv");
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(final, "old\n");
    write(temp, "new\n");

    // Closed without an answer: nothing replaced, the recording stays where the status says.
    prompt.queueButton(QMessageBox::NoButton);
    controller.onWarnFileExistReceived(final, temp);
    QCoreApplication::processEvents();
    QVERIFY(QFile::exists(final) && QFile::exists(temp));
    QVERIFY(statuses.last().contains(QDir::toNativeSeparators(temp)));
    const auto asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Confirm Save As"));
    QCOMPARE(asked.text, QStringLiteral("run_0000.csv already exists. \n\n Do you want to overwrite it?"));
    QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Save | QMessageBox::Apply));
    QCOMPARE(asked.buttonTexts.value(QMessageBox::Apply), QStringLiteral("Change name"));
    QCOMPARE(asked.defaultButton, QMessageBox::Save);

    // "Change name", the file dialog cancelled: asked again; then a name with dots.
    prompt.queueButton(QMessageBox::Apply);
    prompt.queuePath(QString());
    prompt.queueButton(QMessageBox::Apply);
    prompt.queuePath(dir.filePath("some.dir/new.name.csv"));
    prompt.clear();
    controller.onWarnFileExistReceived(final, temp);
    QCOMPARE(prompt.count("message"), 2);
    QCOMPARE(prompt.count("save"), 2);
    QCOMPARE(controller.getSavingMenu()->getSavingProperties()->fileName, QStringLiteral("new"));
    QCOMPARE(controller.getZEKAView()->ui().le_targetfile_2->text(), controller.getSavingMenu()->getTargetFile());

    // Save: the saver replaces the existing file in one step.
    write(temp, "new\n");
    prompt.queueButton(QMessageBox::Save);
    controller.onWarnFileExistReceived(final, temp);
    QTRY_VERIFY(!QFile::exists(temp));
    QFile result(final);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("new\n"));
    QCOMPARE(controller.failedHandOvers(), 0);
}

void TestZekaController::recordingFromBoxToFile()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    Box box;
    box.serial = QStringLiteral("ZEKA4-00112 V4.10");
    box.install();
    ZEKADeviceController device(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    auto controller = device.getChannelController();
    auto view = controller->getZEKAView();
    QStringList statuses;
    connect(controller.data(), &ZEKAController::sendStatusChanged, this, [&](QString s, int) { statuses << s; });
    controller->getView(QStringLiteral("D1-ZEKA_4"));

    // Recording mode at 10 kHz, four inputs.
    QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
    global->setGlobalMode(1);
    global->setSamplingFrequencyHz(10000);
    emit controller->sendNewGlobalSettingsToModel(global, false);
    for (int c = 0; c < 4; ++c) {
        QSharedPointer<ZEKASettings> input(new ZEKASettings);
        input->setChannelIndex(c);
        input->setMode(nsZEKA::Input);
        input->setIsActive(true);
        emit controller->sendNewSettingsToModel(input, false);
    }
    QCOMPARE(view->getChannelWidgets().size(), 4);
    controller->getSavingMenu()->setFilePath(dir.filePath("run.csv"));
    controller->getSavingMenu()->setFileNameField(QStringLiteral("run"));
    controller->getSavingMenu()->updateProperties();

    // A plain run touches no file.
    QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);
    for (int m = 0; m < 50; ++m)
        box.fake->completeIn(0x81, inputMessage(1 + quint64(m) * 10, 10, 4));
    QVERIFY(box.fake->waitIdle());
    QTest::qWait(50);
    QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // A recording of 65 s at 10 kHz through the box, one 64-byte message per transfer.
    QTRY_VERIFY(view->ui().tb_start_record->isEnabled());
    view->setSavingDirectory(dir.path());
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    QVERIFY(controller->recording());
    const quint64 total = 650000;
    for (quint64 first = 1; first <= total; first += 10) {
        box.fake->completeIn(0x81, inputMessage(first, 10, 4));
        if ((first / 10) % 2000 == 0) {
            QVERIFY(box.fake->waitIdle(10000));
            QCoreApplication::processEvents();
        }
    }
    QVERIFY(box.fake->waitIdle(10000));
    QTest::qWait(200);
    QCoreApplication::processEvents();
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(dir.filePath("run_0000.csv")), qPrintable(statuses.join('\n') + QDir(dir.path()).entryList().join(',')), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(controller->getSavingMenu()->getSavingProperties()->fileIndex, 1, 10000);
    QCOMPARE(controller->failedHandOvers(), 0);

    QFile file(dir.filePath("run_0000.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine(), QByteArray("Time(s),ZEKA | Ch.1,ZEKA | Ch.2,ZEKA | Ch.3,ZEKA | Ch.4,\n"));
    quint64 counter = 1;
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        QCOMPARE(cells.size(), 6);
        QCOMPARE(cells.at(0), QByteArray::number(double(counter) / 10000, 'g', 9));
        for (int c = 0; c < 4; ++c)
            QVERIFY2(cells.at(c + 1).toInt() == stateOf(counter, c), qPrintable(QString::number(counter)));
        ++counter;
    }
    QCOMPARE(counter - 1, total);

    // The next recording takes the next index.
    QCOMPARE(controller->getSavingMenu()->getTargetFile(), dir.filePath("run_0001.csv"));
}

QTEST_MAIN(TestZekaController)
#include "test_zekacontroller.moc"
