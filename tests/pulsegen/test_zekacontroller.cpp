// The pulse generator's tab and device controllers with the scripted box behind the USB
// transport: identification, encoder choice, the frames of every run request, the routing of
// the box's messages, and a recording on the program's threads from box to file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "datafile/SavingBacklog.h"
#include "datafile/SavingMenu.h"
#include "pulsegen/HDF5ZEKAManager.h"
#include "pulsegen/ZEKAChannelConfigurationView.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKADeviceController.h"
#include "pulsegen/ZEKAGlobalSettingsWidget.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKASaver.h"
#include "pulsegen/ZEKAUSBEncoder.h"
#include "pulsegen/ZEKASettingsWidget.h"
#include "pulsegen/ZEKAView.h"
#include "signals/ModulationSignals.h"
#include "signals/TtlSignalWidget.h"
#include "tests/support/DropFile.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/usb/fakes/FakeUsbBox.h"
#include "usb/LibUsbCommunicator.h"
#include "common/HandOver.h"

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
    // A device controller on this box, once its tab exists; null when it never came.
    std::unique_ptr<ZEKADeviceController> openDevice()
    {
        install();
        auto device = std::make_unique<ZEKADeviceController>(
            QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
        QSignalSpy initialized(device.get(), &AbstractDeviceController::driverInitialized);
        if (!QTest::qWaitFor([&] { return initialized.count() == 1; }, 5000))
            return nullptr;
        return device;
    }
    // A four-channel box of firmware 4.10 opened (see openDevice): its device controller, the
    // channel controller and its tab, and every status the tab shows from then on.
    bool openFourChannels()
    {
        serial = QStringLiteral("ZEKA4-00112 V4.10");
        device = openDevice();
        if (!device)
            return false;
        controller = device->getChannelController();
        view = controller->getZEKAView();
        QObject::connect(controller.data(), &ZEKAController::sendStatusChanged, controller.data(),
                         [this](QString s, int) { statuses << s; });
        return true;
    }
    std::unique_ptr<ZEKADeviceController> device;
    QSharedPointer<ZEKAController> controller;
    QSharedPointer<ZEKAView> view;
    QStringList statuses;

    ~Box()
    {
        view.reset();
        controller.reset();
        device.reset();
        ZEKADeviceController::setCommunicatorFactory(nullptr);
    }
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

// A recording of the four inputs as CSV, as the box streams them: the header, then a row per
// sample, its time from the run's first sample at 10 kHz and each input's state (stateOf). Empty
// when every row is so, else what is not; the rows read in *rows.
QString fourInputRows(const QString& path, quint64* rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1 does not open").arg(path);
    const QByteArray header = file.readLine();
    if (header != QByteArray("Time(s),ZEKA | Ch.1,ZEKA | Ch.2,ZEKA | Ch.3,ZEKA | Ch.4,\n"))
        return QStringLiteral("the header is %1").arg(QString::fromLatin1(header));
    quint64 counter = 1;
    for (; !file.atEnd(); ++counter) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        const QByteArray time = QByteArray::number(double(counter - 1) / 10000, 'g', 9);
        if (cells.size() != 6 || cells.at(0) != time)
            return QStringLiteral("row %1 is %2, its time %3").arg(counter).arg(QString::fromLatin1(cells.join(',')), QString::fromLatin1(time));
        for (int c = 0; c < 4; ++c)
            if (cells.at(c + 1).toInt() != stateOf(counter, c))
                return QStringLiteral("row %1: input %2 is %3").arg(counter).arg(c).arg(QString::fromLatin1(cells.at(c + 1)));
    }
    *rows = counter - 1;
    return QString();
}

void choose(QComboBox* box, const QString& text)
{
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    box->setCurrentIndex(row);
}

// Every field a configuration file keeps of a channel, as one line to compare.
QString describeRecord(const ZEKASettings& s)
{
    return QStringLiteral("%1 %2 mode=%3 inv=%4 src=%5/%6 delay=%7 f=%8 T=%9 on=%10 duty=%11 gap=%12 total=%13 n=%14x%15 %16%17")
        .arg(s.objectName())
        .arg(s.getChannelIndex())
        .arg(int(s.getMode()))
        .arg(s.isInverted())
        .arg(s.getTriggerSource())
        .arg(s.getTriggerMode())
        .arg(s.getStartingDelayInMs())
        .arg(s.getFrequencyInHz())
        .arg(s.getPeriodInMs())
        .arg(s.getTimeOnInMs())
        .arg(s.getDutyCycle())
        .arg(s.getDelayBetweenSequenceInMs())
        .arg(s.getTotalDuration())
        .arg(s.getNbOfSequence())
        .arg(s.getNbPulsePerSequence())
        .arg(s.isFrequency())
        .arg(s.isTimeOn());
}

// The docks of a view, by channel, and the global record, as a user would read them off the tab.
QStringList describeTab(const ZEKAView& view)
{
    QStringList lines;
    for (const auto& dock : view.getChannelWidgets())
        lines << dock->windowTitle() + QStringLiteral(": ") + describeRecord(*dock->getSettings());
    lines.sort();
    const auto g = view.getGlobalSettingsWidget()->getGlobalSettings();
    lines << QStringLiteral("global %1 Hz mode %2 source %3 all %4")
                 .arg(g->getSamplingFrequencyHz())
                 .arg(g->getGlobalMode())
                 .arg(g->getGlobalTriggerSourceIndex())
                 .arg(g->isStartAllOnTrigger());
    return lines;
}

// Applies an active input on the channel, as its form does.
void applyInput(ZEKAController& controller, int channel)
{
    QSharedPointer<ZEKASettings> input(new ZEKASettings);
    input->setChannelIndex(channel);
    input->setMode(nsZEKA::Input);
    input->setIsActive(true);
    emit controller.sendNewSettingsToModel(input, false);
}

// Recording mode at 10 kHz with four inputs, recorded to <folder>/run.csv.
void recordFourInputs(ZEKAController& controller, const QString& folder)
{
    QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
    global->setGlobalMode(1);
    global->setSamplingFrequencyHz(10000);
    emit controller.sendNewGlobalSettingsToModel(global, false);
    for (int c = 0; c < 4; ++c)
        applyInput(controller, c);
    controller.getSavingMenu()->setFilePath(QDir(folder).filePath(QStringLiteral("run.csv")));
    controller.getSavingMenu()->setFileNameField(QStringLiteral("run"));
    controller.getSavingMenu()->updateProperties();
}

// The box's tab made, its input 0 active, and Start All pressed.
void goLiveOnInputZero(Box& box)
{
    box.controller->getView(QStringLiteral("D1-ZEKA_4"));
    applyInput(*box.controller, 0);
    QTest::mouseClick(box.view->ui().tb_startAll, Qt::LeftButton);
}

} // namespace

class TestZekaController : public QObject
{
    Q_OBJECT

private slots:
    void identification_data();
    void identification();
    void boxesThatGetNoTab_data();
    void boxesThatGetNoTab();
    void encoderPerKind_data();
    void encoderPerKind();
    void synchronizeFrames();
    void runRequestFrames();
    void triggerAndSampleMessages();
    void fileExistsAnswers();
    void recordingFromBoxToFile_data();
    void recordingFromBoxToFile();
    void configurationThroughTheTab();
    void docksAndTabCloseDuringARecording();
    void closingStopsTheBox_data();
    void closingStopsTheBox();
    void removedChannelsAreStopped_data();
    void removedChannelsAreStopped();
    void handEditedFilesAreRefused_data();
    void handEditedFilesAreRefused();
    void refusedTrainIsNeverStarted_data();
    void refusedTrainIsNeverStarted();
    void overAnnouncedSamplesAddNothing();
    void damagedInputMessagesAreDropped_data();
    void damagedInputMessagesAreDropped();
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
    QVector<quint8> three(64, 0);
    three[0] = 18;
    three[2] = 3;
    controller.onInputSamplesReceived(three);
    QCOMPARE(controller.getDecoder()->pendingSamples(), 3);
    QVector<quint8> twelve = three;
    twelve[2] = 12;
    controller.onInputSamplesReceived(twelve); // ten samples are all a message holds
    QCOMPARE(controller.getDecoder()->pendingSamples(), 13);
    controller.onInputSamplesReceived(QVector<quint8>{18, 0, 10}); // holds no sample bytes
    QCOMPARE(controller.getDecoder()->pendingSamples(), 13);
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
    // The new name goes to the saving folder: the test's own folder, not the user's.
    controller.getSavingMenu()->getSavingProperties()->folder = dir.path();
    controller.onWarnFileExistReceived(final, temp);
    QCOMPARE(prompt.count("message"), 2);
    QCOMPARE(prompt.count("save"), 2);
    QCOMPARE(controller.getSavingMenu()->getSavingProperties()->fileName, QStringLiteral("new"));
    const QString renamed = controller.getSavingMenu()->getTargetFile();
    QCOMPARE(controller.getZEKAView()->ui().le_targetfile_2->text(), renamed);
    QVERIFY(renamed.startsWith(dir.path() + QLatin1Char('/')));
    // The saver moves the recording to its new name on its own thread: wait for it, or the
    // next step's recording would be taken by this move.
    QTRY_VERIFY(QFile::exists(renamed) && !QFile::exists(temp));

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

void TestZekaController::recordingFromBoxToFile_data()
{
    // The saving thread: 0 as it is; -1 stalled from the 10th second of samples for 15 s of
    // samples (and at least 3 s); above 0, this many ms of extra work per 2 s of samples.
    QTest::addColumn<int>("saver");
    QTest::newRow("saver keeps up") << 0;
    QTest::newRow("saver stalled") << -1;
    QTest::newRow("saver slowed") << 300;
}

void TestZekaController::recordingFromBoxToFile()
{
    QFETCH(int, saver);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    Box box;
    QVERIFY(box.openFourChannels());
    box.controller->getView(QStringLiteral("D1-ZEKA_4"));

    // Recording mode at 10 kHz, four inputs.
    recordFourInputs(*box.controller, dir.path());
    QCOMPARE(box.view->getChannelWidgets().size(), 4);

    // A plain run touches no file.
    QTest::mouseClick(box.view->ui().tb_startAll, Qt::LeftButton);
    for (int m = 0; m < 50; ++m)
        box.fake->completeIn(0x81, inputMessage(1 + quint64(m) * 10, 10, 4));
    QVERIFY(box.fake->waitIdle());
    QTest::qWait(50);
    QTest::mouseClick(box.view->ui().tb_startAll, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

    // A recording of 65 s at 10 kHz through the box, one 64-byte message per transfer.
    QTRY_VERIFY(box.view->ui().tb_start_record->isEnabled());
    box.view->setSavingDirectory(dir.path());
    QTest::mouseClick(box.view->ui().tb_start_record, Qt::LeftButton);
    QVERIFY(box.controller->recording());
    const quint64 total = 650000;
    SavingBacklog& backlog = box.controller->getSavingBacklog();
    QSemaphore stall;
    bool stalled = false;
    QElapsedTimer stalledFor;
    qint64 peakWhileStalled = 0;
    qint64 peakWhileRecording = 0;
    const auto unstall = qScopeGuard([&] {
        if (stalled)
            stall.release();
    });
    for (quint64 first = 1; first <= total; first += 10) {
        box.fake->completeIn(0x81, inputMessage(first, 10, 4));
        if ((first / 10) % 2000 == 0) {
            QVERIFY(box.fake->waitIdle(10000));
            QCoreApplication::processEvents();
            const quint64 second = first / 10000;
            if (saver < 0 && second == 10 && !stalled && !stalledFor.isValid()) {
                QMetaObject::invokeMethod(box.controller->getSaver(), handOver::posted([&stall] { stall.acquire(); }), Qt::QueuedConnection);
                stalled = true;
                stalledFor.start();
            }
            if (stalled) {
                peakWhileStalled = std::max(peakWhileStalled, backlog.queuedItems());
                if (second >= 25) {
                    // Stalled for 15 s of samples and at least 2 s.
                    QTest::qWait(int(std::max<qint64>(0, 2000 - stalledFor.elapsed())));
                    peakWhileStalled = std::max(peakWhileStalled, backlog.queuedItems());
                    stall.release();
                    stalled = false;
                }
            }
            peakWhileRecording = std::max(peakWhileRecording, backlog.queuedItems());
            if (saver > 0)
                QMetaObject::invokeMethod(box.controller->getSaver(), handOver::posted([saver] { QThread::msleep(ulong(saver)); }),
                                          Qt::QueuedConnection);
        }
    }
    QVERIFY(box.fake->waitIdle(10000));
    QTest::qWait(200);
    QCoreApplication::processEvents();
    QTest::mouseClick(box.view->ui().tb_start_record, Qt::LeftButton);
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(dir.filePath("run_0000.csv")), qPrintable(box.statuses.join('\n') + QDir(dir.path()).entryList().join(',')), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(box.controller->getSavingMenu()->getSavingProperties()->fileIndex, 1, 10000);
    QCOMPARE(box.controller->failedHandOvers(), 0);
    if (saver != 0) {
        // The saver fell behind: the samples waited with the controller, and the queue held no
        // more than its bound and one hand-over (40 samples) while stalled.
        if (saver < 0)
            QVERIFY2(peakWhileStalled <= backlog.maxItems() + 40,
                     qPrintable(QStringLiteral("%1 samples waited, bound %2").arg(peakWhileStalled).arg(backlog.maxItems())));
        // While recording, past the bound by one hand-over at most (the one after a stall holds
        // what waited); the end hands over what is left whatever waits.
        QVERIFY2(peakWhileRecording <= backlog.maxItems() + backlog.largestItems(),
                 qPrintable(QStringLiteral("%1 samples waited, bound %2 + %3")
                                .arg(peakWhileRecording)
                                .arg(backlog.maxItems())
                                .arg(backlog.largestItems())));
        QVERIFY(backlog.heldBack() > 0);
        qInfo("at most %lld samples waited (%lld while stalled), bound %lld", peakWhileRecording, peakWhileStalled,
              backlog.maxItems());
    }
    QCOMPARE(backlog.queuedItems(), qint64(0));
    QCOMPARE(box.controller->heldSampleCount(), qint64(0));

    quint64 rows = 0;
    const QString wrong = fourInputRows(dir.filePath("run_0000.csv"), &rows);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(rows, total);

    // The next recording takes the next index.
    QCOMPARE(box.controller->getSavingMenu()->getTargetFile(), dir.filePath("run_0001.csv"));
}

void TestZekaController::configurationThroughTheTab()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    ZEKAController controller(description(3, 4.10));
    auto view = controller.getZEKAView();
    controller.getView(QStringLiteral("D1-ZEKA_4"));
    view->resize(1400, 800);

    // A sampling frequency other than the box's default, chosen in the Configuration tab.
    QComboBox* rates = view->getGlobalSettingsWidget()->ui().cb_samplingFreq_2;
    const int defaultRate = view->getGlobalSettingsWidget()->getGlobalSettings()->getSamplingFrequencyHz();
    rates->setCurrentIndex(rates->findData(defaultRate) == 0 ? 1 : 0);
    QVERIFY(controller.getModel()->getGlobalSettings()->getSamplingFrequencyHz() != defaultRate);

    // Two channels made in the configuration dialog: channel 1 an inverted 25 Hz train with a
    // starting delay, added with Add; channel 3 an input, added with OK.
    QTimer::singleShot(0, this, [&] {
        ZEKAChannelConfigurationView* dialog = view->getConfigurationView();
        QVERIFY(dialog && dialog->isVisible());
        const auto& form = dialog->getSettingsWidget()->ui();
        choose(form.cb_channel, QStringLiteral("ZEKA | Ch.1"));
        choose(form.cb_mode, QStringLiteral("Square"));
        form.cb_invertOutput->setChecked(true);
        TtlSignal train;
        train.setStartingDelayInMs(120);
        train.setPeriodInMs(40);
        train.setTimeOnInMs(10);
        train.setMaxVoltage(5);
        emit dialog->getSettingsWidget()->ttlEditor()->configurationChanged(train);
        QTest::mouseClick(dialog->ui().pb_apply, Qt::LeftButton);
        const auto& next = dialog->getSettingsWidget()->ui();
        choose(next.cb_channel, QStringLiteral("ZEKA | Ch.3"));
        choose(next.cb_mode, QStringLiteral("Input"));
        QTest::mouseClick(dialog->ui().pb_ok, Qt::LeftButton);
    });
    QTest::mouseClick(view->ui().tb_addchannel, Qt::LeftButton);
    QCOMPARE(view->getChannelWidgets().size(), 2);
    QVERIFY(view->channelWidgetFor(0) && view->channelWidgetFor(2));
    QCOMPARE(view->channelWidgetFor(0)->getSettings()->getPeriodInMs(), 40.0);
    QVERIFY(view->channelWidgetFor(0)->getSettings()->isInverted());
    const QStringList made = describeTab(*view);
    QCOMPARE(prompt.count("message"), 0);

    // Save: the file dialog cancelled writes nothing; then a file is chosen.
    const QString file = dir.filePath("pulses.orvex");
    QTest::mouseClick(view->ui().tb_saveconfig, Qt::LeftButton);
    QCOMPARE(prompt.count("save"), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    prompt.queuePath(file);
    QTest::mouseClick(view->ui().tb_saveconfig, Qt::LeftButton);
    QVERIFY(QFile::exists(file));
    QCOMPARE(prompt.count("message"), 0);

    // Clear Configuration, answered Yes: no dock left.
    prompt.queueButton(QMessageBox::Yes);
    QTest::mouseClick(view->ui().tb_clearview, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view->getChannelWidgets().isEmpty());

    // Load Configuration on an empty tab asks for no confirmation, only the file.
    prompt.clear();
    prompt.queuePath(file);
    QTest::mouseClick(view->ui().tb_loadconfig, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(prompt.count("open"), 1);
    QCOMPARE(describeTab(*view), made);

    // With docks: "No" keeps them and asks for no file; "Yes" replaces them, never doubles them.
    prompt.clear();
    prompt.queueButton(QMessageBox::No);
    QTest::mouseClick(view->ui().tb_loadconfig, Qt::LeftButton);
    QCOMPARE(prompt.count("open"), 0);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Loading Configuration"));
    QCOMPARE(describeTab(*view), made);
    prompt.queueButton(QMessageBox::Yes);
    prompt.queuePath(file);
    QTest::mouseClick(view->ui().tb_loadconfig, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(describeTab(*view), made);

    // The same file dropped on the tab, answered Yes: no file dialog, the same docks.
    prompt.clear();
    prompt.queueButton(QMessageBox::Yes);
    dropFile(view.data(), file);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(prompt.count("open"), 0);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(describeTab(*view), made);
    // What was loaded is what the box is told and the model holds.
    QCOMPARE(describeRecord(*controller.getModel()->getSettingsList().at(0)),
             describeRecord(*view->channelWidgetFor(0)->getSettings()));
    QCOMPARE(controller.failedHandOvers(), 0);

    // A file saved by an eight-channel box is refused whole: no dock, nothing sent.
    const QString eight = dir.filePath("eight.orvex");
    {
        ZEKAController big(description(4, 4.9));
        auto bigView = big.getZEKAView();
        QSharedPointer<ZEKASettings> far(new ZEKASettings);
        far->setChannelIndex(6);
        far->setMode(nsZEKA::Square);
        far->setIsActive(true);
        emit big.sendNewSettingsToModel(far, false);
        QCOMPARE(bigView->getChannelWidgets().size(), 1);
        prompt.queuePath(eight);
        QTest::mouseClick(bigView->ui().tb_saveconfig, Qt::LeftButton);
        QVERIFY(QFile::exists(eight));
    }
    prompt.clear();
    prompt.queueButton(QMessageBox::Yes);
    prompt.queuePath(eight);
    QTest::mouseClick(view->ui().tb_loadconfig, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Incorrect Device Type"));
    QVERIFY(view->getChannelWidgets().isEmpty());
}

// A dock closed while a recording runs, then the whole tab closed (its controllers destroyed)
// while the box still streams: the file is finished under its own name, its columns stay those
// it started with, and every sample that reached the tab is in it once, in order.
void TestZekaController::docksAndTabCloseDuringARecording()
{
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    Box box;
    box.serial = QStringLiteral("ZEKA4-00112 V4.10");
    auto device = box.openDevice();
    QVERIFY(device);
    QPointer<ZEKAView> view;
    QPointer<ZEKASaver> saver;
    {
        auto controller = device->getChannelController();
        controller->getView(QStringLiteral("D1-ZEKA_4"));
        view = controller->getZEKAView().data();
        saver = controller->getSaver();
        recordFourInputs(*controller, dir.path());
        view->setSavingDirectory(dir.path());
        view->show();
        QTRY_VERIFY(view->ui().tb_start_record->isEnabled());
        QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
        QVERIFY(controller->recording());
    }
    // More than the saver's one-minute window, so blocks reach the file before the dock closes.
    quint64 next = 1;
    const auto stream = [&](quint64 samples, bool settle) {
        for (const quint64 end = next + samples; next < end; next += 10) {
            box.fake->completeIn(0x81, inputMessage(next, 10, 4));
            if (settle && (next / 10) % 2000 == 0) {
                QVERIFY(box.fake->waitIdle(10000));
                QCoreApplication::processEvents();
            }
        }
    };
    stream(650000, true);
    QVERIFY(box.fake->waitIdle(10000));
    QCoreApplication::processEvents();

    // The user closes the dock of channel 2 during the recording.
    QVERIFY(view->channelWidgetFor(1));
    view->channelWidgetFor(1)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(view->getChannelWidgets().size(), 3);
    stream(100000, true);
    QVERIFY(box.fake->waitIdle(10000));
    QCoreApplication::processEvents();

    // Then the tab closes while the box is still sending.
    stream(20000, false);
    QCoreApplication::processEvents();
    device.reset();
    QVERIFY(view.isNull());
    QVERIFY(saver.isNull());

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files, QStringList{QStringLiteral("run_0000.csv")});
    quint64 rows = 0;
    const QString wrong = fourInputRows(dir.filePath("run_0000.csv"), &rows);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Everything the tab had decoded before it closed: at least the settled part of the stream.
    QVERIFY2(rows >= 750000, qPrintable(QString::number(rows)));
    QVERIFY(rows <= next - 1);
}

void TestZekaController::closingStopsTheBox_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stopExpected");
    QTest::newRow("tab closed") << "tab" << true;
    // The program stops the box in its shut-down and closes it: Stop All goes out once.
    QTest::newRow("program closed") << "program" << true;
    // An unplugged box cannot be reached: nothing is queued for it.
    QTest::newRow("box gone") << "unplugged" << false;
}

void TestZekaController::closingStopsTheBox()
{
    QFETCH(QString, path);
    QFETCH(bool, stopExpected);
    ScriptedPrompt prompt;
    Box box;
    box.serial = QStringLiteral("ZEKA4-00112 V4.10");
    auto device = box.openDevice();
    QVERIFY(device);
    QWeakPointer<UsbCommunicator> communicator = device->getCommunicator();
    QList<QSharedPointer<ZEKASettings>> list;
    {
        auto controller = device->getChannelController();
        controller->getView(QStringLiteral("D1-ZEKA_4"));
        auto view = controller->getZEKAView();
        // A free-running train on channel 1 and a triggered one on channel 3 (triggered by 2).
        QSharedPointer<ZEKASettings> free(new ZEKASettings);
        free->setChannelIndex(0);
        free->setMode(nsZEKA::Square);
        free->setIsActive(true);
        emit controller->sendNewSettingsToModel(free, false);
        QSharedPointer<ZEKASettings> triggered(new ZEKASettings);
        triggered->setChannelIndex(2);
        triggered->setMode(nsZEKA::Square);
        triggered->setTriggerSource(2);
        triggered->setIsActive(true);
        emit controller->sendNewSettingsToModel(triggered, false);
        // Two output docks and the trigger input's dock.
        QCOMPARE(view->getChannelWidgets().size(), 3);
        QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);
        QVERIFY(view->isAnyChannelRunning());
        list = controller->getModel()->getSettingsList();
    }
    QVERIFY(box.fake->waitIdle());
    const int before = box.fake->writes().size();
    QVERIFY(before > 0);

    if (path == QLatin1String("program")) {
        device->prepareForShutdown();
    } else if (path == QLatin1String("unplugged")) {
        communicator.toStrongRef()->closeDevice();
    }
    QVERIFY(box.fake->waitIdle());
    const int beforeClose = box.fake->writes().size();
    device.reset();
    QVERIFY(communicator.isNull());
    QVERIFY(box.fake->waitIdle());
    const int atClose = box.fake->writes().size();
    QTest::qWait(100);
    QCOMPARE(box.fake->writes().size(), atClose);
    QCOMPARE(box.fake->submittedWrites(), atClose);
    QCOMPARE(box.fake->pendingCount(), 0);
    if (path != QLatin1String("tab"))
        QCOMPARE(atClose, beforeClose); // stopped and closed before: nothing more on destruction

    ZEKA4USBEncoder reference;
    reference.setTicksPerMs(100);
    const auto expected = stopExpected ? framesOf(reference, [&] {
        reference.stopAll(list);
        for (const auto& s : list)
            reference.releaseTrigger(s);
    }) : QList<QVector<quint8>>();
    if (stopExpected) {
        QVERIFY(expected.size() >= 2);
        QCOMPARE(expected.first().first(), quint8(0x59));
        QCOMPARE(expected.at(1).first(), quint8(0x80));
    }
    const QList<QByteArray> sent = box.fake->writes().mid(before);
    QCOMPARE(sent.size(), expected.size());
    for (int i = 0; i < sent.size(); ++i) {
        const QByteArray frame(reinterpret_cast<const char*>(expected.at(i).constData()), expected.at(i).size());
        QVERIFY2(sent.at(i).left(frame.size()) == frame, qPrintable(QString::number(i)));
    }
}

void TestZekaController::boxesThatGetNoTab_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("warning"); // title of the one box shown; empty: none
    QTest::newRow("cannot be opened") << "ZEKA8-1 V4.10" << false << "The ZEKA box could not be opened" << "";
    // A version the frame layout and tick rate cannot be read from is never guessed.
    const QString unknown = QStringLiteral("ZEKA not used: unknown firmware version");
    for (const char* serial : {"ZEKA8-00417 V4.9.1", "ZEKA4-00112 V4.9.1", "ZEKA4-00112 V4", "ZEKA4-00112 V4.x",
                               "ZEKA4-00112"})
        QTest::newRow(serial) << serial << true << unknown << "Unknown Firmware Version";
}

void TestZekaController::boxesThatGetNoTab()
{
    QFETCH(QString, serial);
    QFETCH(bool, opens);
    QFETCH(QString, status);
    QFETCH(QString, warning);
    ScriptedPrompt prompt;
    Box box;
    box.serial = serial;
    box.opens = opens;
    box.install();
    ZEKADeviceController device(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QStringList statuses;
    connect(&device, &AbstractDeviceController::statusChanged, this, [&](QString s, int) { statuses << s; });
    QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(statuses.size(), 1);
    QVERIFY2(statuses.first().startsWith(status), qPrintable(statuses.first()));
    QCOMPARE(prompt.count("message"), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QCOMPARE(prompt.asked().first().title, warning);
    QCOMPARE(initialized.count(), 0);
    QVERIFY(device.getChannelControllers().isEmpty());
}

namespace {
enum RemovePath
{
    DockClosed,
    ClearButton,
    LoadOverDocks,
    DropOnTab,
    ResetAll
};

// A box of each timing: 100 ticks per ms, 60000 (firmware 3) and the old model.
const QMap<QString, QString> serialOf = {{QStringLiteral("100"), QStringLiteral("ZEKA4-00112 V4.10")},
                                         {QStringLiteral("60000"), QStringLiteral("ZEKA4-00112 V3.0")},
                                         {QStringLiteral("8ch 60000"), QStringLiteral("ZEKA8-00417 V3.5")},
                                         {QStringLiteral("old"), QStringLiteral("ZEKA4-00112 V2.5")}};

QSharedPointer<ZEKAUSBEncoder> referenceEncoder(const QString& timing)
{
    if (timing == QLatin1String("old"))
        return QSharedPointer<ZEKAUSBEncoder>(new ZEKA4OldUSBEncoder);
    QSharedPointer<ZEKAUSBEncoder> e(timing.startsWith(QLatin1String("8ch")) ? new ZEKA8USBEncoder
                                                                              : new ZEKA4USBEncoder);
    e->setTicksPerMs(timing.endsWith(QLatin1String("60000")) ? 60000 : 100);
    return e;
}

QSharedPointer<ZEKASettings> train(int channel, int triggerSource = 0)
{
    QSharedPointer<ZEKASettings> s(new ZEKASettings);
    s->setChannelIndex(channel);
    s->setMode(nsZEKA::Square);
    s->setFrequencyInHz(10);
    s->setTimeOnInMs(20);
    s->setNbPulsePerSequence(5);
    s->setTriggerSource(triggerSource);
    s->setIsActive(true);
    return s;
}

bool sentFrame(const QList<QByteArray>& sent, const QVector<quint8>& frame)
{
    const QByteArray bytes(reinterpret_cast<const char*>(frame.constData()), frame.size());
    for (const auto& s : sent) {
        if (s.left(bytes.size()) == bytes)
            return true;
    }
    return false;
}
} // namespace
Q_DECLARE_METATYPE(RemovePath)

void TestZekaController::removedChannelsAreStopped_data()
{
    QTest::addColumn<QString>("timing");
    QTest::addColumn<RemovePath>("path");
    QTest::addColumn<bool>("allRunning");
    const QList<QPair<const char*, RemovePath>> paths = {{"dock closed", DockClosed},
                                                         {"clear", ClearButton},
                                                         {"load over docks", LoadOverDocks},
                                                         {"drop", DropOnTab},
                                                         {"reset", ResetAll}};
    for (const QString& timing : serialOf.keys()) {
        for (const auto& path : paths) {
            for (bool all : {false, true}) {
                // Clear and Load are locked while every channel runs.
                if (all && (path.second == ClearButton || path.second == LoadOverDocks))
                    continue;
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                             .arg(timing, QLatin1String(path.first),
                                                  all ? QStringLiteral("all running") : QStringLiteral("one running"))))
                    << timing << path.second << all;
            }
        }
    }
}

// Whatever removes a running channel, the box gets its stop before the channel goes, and
// Stop All afterwards still reaches it.
void TestZekaController::removedChannelsAreStopped()
{
    QFETCH(QString, timing);
    QFETCH(RemovePath, path);
    QFETCH(bool, allRunning);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    const QString file = dir.filePath(QStringLiteral("other.orvex"));
    {
        // Another configuration: channel 2 as a continuous output.
        QSharedPointer<ZEKASettings> cw(new ZEKASettings);
        cw->setChannelIndex(1);
        cw->setIsActive(true);
        HDF5ZEKAManager manager(timing.startsWith(QLatin1String("8ch")) ? 8 : 4);
        prompt.queuePath(file);
        manager.saveConfiguration({cw}, QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
        QVERIFY(QFile::exists(file));
    }
    Box box;
    box.serial = serialOf.value(timing);
    auto device = box.openDevice();
    QVERIFY(device);
    auto controller = device->getChannelController();
    controller->getView(QStringLiteral("D1-ZEKA"));
    auto view = controller->getZEKAView();
    view->show();

    // A free train on channel 1, and on channel 4 one triggered by channel 3 (an input).
    const auto free = train(0);
    const auto triggered = train(3, 3);
    emit controller->sendNewSettingsToModel(free, false);
    emit controller->sendNewSettingsToModel(triggered, false);
    QCOMPARE(view->getChannelWidgets().size(), 3);
    QList<QSharedPointer<ZEKASettings>> running = {free};
    if (allRunning) {
        QTest::mouseClick(view->ui().tb_startAll, Qt::LeftButton);
        running.append(triggered);
    } else {
        view->channelWidgetFor(0)->ui().pb_start->click();
    }
    for (const auto& s : running)
        QTRY_VERIFY(view->channelWidgetFor(s->getChannelIndex())->isRunning());
    QVERIFY(box.fake->waitIdle());
    const int before = box.fake->writes().size();

    switch (path) {
    case DockClosed:
        view->channelWidgetFor(3)->close();
        view->channelWidgetFor(0)->close();
        break;
    case ClearButton:
        QVERIFY(view->ui().tb_clearview->isEnabled());
        prompt.queueButton(QMessageBox::Yes);
        QTest::mouseClick(view->ui().tb_clearview, Qt::LeftButton);
        break;
    case LoadOverDocks:
        QVERIFY(view->ui().tb_loadconfig->isEnabled());
        prompt.queueButton(QMessageBox::Yes);
        prompt.queuePath(file);
        QTest::mouseClick(view->ui().tb_loadconfig, Qt::LeftButton);
        break;
    case DropOnTab:
        prompt.queueButton(QMessageBox::Yes);
        dropFile(view.data(), file);
        break;
    case ResetAll:
        view->onResetAllChannelsReceived();
        break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(box.fake->waitIdle());
    QVERIFY(!view->channelWidgetFor(0));
    QVERIFY(!view->channelWidgetFor(3));
    const QList<QByteArray> atRemoval = box.fake->writes().mid(before);

    auto reference = referenceEncoder(timing);
    for (const auto& s : running) {
        const auto stop = framesOf(*reference, [&] { reference->stopChannel(s); });
        QCOMPARE(stop.size(), 1);
        QVERIFY2(sentFrame(atRemoval, stop.first()),
                 qPrintable(QStringLiteral("no stop for channel %1 when it was removed").arg(s->getChannelIndex() + 1)));
        for (const auto& release : framesOf(*reference, [&] { reference->releaseTrigger(s); }))
            QVERIFY2(sentFrame(atRemoval, release), "the trigger was not released");
    }

    // Stop All afterwards reaches every channel the box may still run, recorded or not.
    const int beforeStopAll = box.fake->writes().size();
    device->stopAll(false);
    QVERIFY(box.fake->waitIdle());
    const QList<QByteArray> stopAll = box.fake->writes().mid(beforeStopAll);
    const bool oneFrame = timing == QLatin1String("100");
    for (const auto& s : running) {
        const auto stop = framesOf(*reference, [&] { reference->stopChannel(s); });
        QVERIFY2(oneFrame ? sentFrame(stopAll, {0x59, 0, 0, 0}) : sentFrame(stopAll, stop.first()),
                 qPrintable(QStringLiteral("Stop All missed channel %1").arg(s->getChannelIndex() + 1)));
    }
}

void TestZekaController::handEditedFilesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("named"); // in the refusal; empty: the file loads
    QTest::newRow("sound file") << "none" << 0.0 << "";
    QTest::newRow("negative sequences") << "seq" << -2.0 << "number of sequences";
    QTest::newRow("negative pulses") << "pulses" << -1.0 << "pulses per sequence";
    QTest::newRow("negative starting delay") << "start" << -5.0 << "starting delay";
    QTest::newRow("negative delay between sequences") << "between" << -1.0 << "delay between sequences";
    QTest::newRow("negative on time") << "on" << -3.0 << "on time";
    QTest::newRow("frequency 0") << "f" << 0.0 << "frequency";
    QTest::newRow("on time longer than the period") << "on" << 150.0 << "longer than the period";
    // Trains without a pause: the form and the encoder refuse them by the same rule.
    QTest::newRow("on time as long as the period") << "on" << 100.0 << "as long as the period of 100 ms";
    QTest::newRow("period 0") << "period0" << 0.0 << "the period is 0 ms";
}

void TestZekaController::handEditedFilesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QString, named);
    QTemporaryDir dir;
    ScriptedPrompt prompt;
    const QString file = dir.filePath(QStringLiteral("edited.orvex"));
    {
        auto s = train(1);
        if (field == QLatin1String("seq")) s->setNbOfSequence(int(value));
        else if (field == QLatin1String("pulses")) s->setNbPulsePerSequence(int(value));
        else if (field == QLatin1String("start")) s->setStartingDelayInMs(value);
        else if (field == QLatin1String("between")) s->setDelayBetweenSequenceInMs(value);
        else if (field == QLatin1String("on")) s->setTimeOnInMs(value);
        else if (field == QLatin1String("f")) s->setFrequencyInHz(value);
        else if (field == QLatin1String("period0")) {
            s->setIsFrequency(false);
            s->setPeriodInMs(value);
        }
        HDF5ZEKAManager manager(4);
        prompt.queuePath(file);
        manager.saveConfiguration({s}, QSharedPointer<ZEKAGlobalSettings>(new ZEKAGlobalSettings));
    }
    for (const int kind : {3, 0, 2}) {
        prompt.clear();
        ZEKAController controller(description(kind, kind == 3 ? 4.10 : kind == 0 ? 3.0 : 2.5));
        FrameRecorder recorder(controller);
        controller.loadHDF5ConfigurationFromFile(file);
        if (named.isEmpty()) {
            QCOMPARE(controller.getZEKAView()->getChannelWidgets().size(), 1);
            QCOMPARE(prompt.count("message"), 0);
            continue;
        }
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().first().title, QStringLiteral("Configuration Error"));
        QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("ZEKA | Ch.2")), qPrintable(prompt.asked().first().text));
        QVERIFY2(prompt.asked().first().text.contains(named), qPrintable(prompt.asked().first().text));
        QVERIFY(controller.getZEKAView()->getChannelWidgets().isEmpty());
        QVERIFY(recorder.frames.isEmpty());
    }
}

void TestZekaController::refusedTrainIsNeverStarted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("firmware");
    QTest::addColumn<double>("onTime");
    for (const auto& box : QList<QPair<int, double>>{{3, 4.10}, {0, 3.0}, {2, 2.5}}) {
        const QString name = box.first == 3 ? "100" : box.first == 0 ? "60000" : "old";
        const double belowATick = box.first == 3 ? 0.004 : box.first == 0 ? 5e-6 : 5e-5;
        for (double on : {0.0, -1.0, double(std::nan("")), belowATick})
            QTest::newRow(qPrintable(QStringLiteral("%1, on time %2").arg(name).arg(on))) << box.first << box.second << on;
    }
}

// A pulse train whose on time is not a whole tick is reported and never reaches the box, not
// even as the "on for ever" output; the dock's start sends no start frame for it.
void TestZekaController::refusedTrainIsNeverStarted()
{
    QFETCH(int, kind);
    QFETCH(double, firmware);
    QFETCH(double, onTime);
    ScriptedPrompt prompt;
    ZEKAController controller(description(kind, firmware));
    QStringList statuses;
    connect(&controller, &ZEKAController::sendStatusChanged, this, [&](QString s, int) { statuses << s; });
    FrameRecorder recorder(controller);
    auto view = controller.getZEKAView();
    view->show();
    auto s = train(1);
    s->setTimeOnInMs(onTime);
    emit controller.sendNewSettingsToModel(s, false);
    QVERIFY(view->channelWidgetFor(1));
    view->channelWidgetFor(1)->ui().pb_start->click();
    // The old model starts after the channel's starting delay (none here) at once.
    QCoreApplication::processEvents();
    for (const auto& frame : recorder.frames) {
        QVERIFY2(frame.value(0) != 0x81, "a start frame went out");
        QVERIFY2(frame.value(0) != controller.getEncoder()->channelCommandByte(s), "a configuration went out");
    }
    QVERIFY(!statuses.isEmpty());
    QVERIFY(statuses.last().contains(QStringLiteral("ZEKA | Ch.2")));
}

// Messages that announce more samples than they carry add none at time 0 to the plots.
void TestZekaController::overAnnouncedSamplesAddNothing()
{
    ScriptedPrompt prompt;
    Box box;
    QVERIFY(box.openFourChannels());
    goLiveOnInputZero(box);
    for (int m = 0; m < 50; ++m) {
        QByteArray packet = inputMessage(1 + quint64(m) * 10, 10, 4);
        packet[2] = char(m % 2 ? 12 : 200); // more than the ten a message holds
        box.fake->completeIn(0x81, packet);
    }
    QVERIFY(box.fake->waitIdle());
    QTRY_VERIFY(!box.controller->getModel()->getDataModels().at(0)->getDataContainer()->isEmpty());
    const auto data = box.controller->getModel()->getDataModels().at(0)->getDataContainer();
    // Ten samples per message at most (the last batch may still wait in the decoder).
    QVERIFY2(data->size() >= 400 && data->size() <= 500, qPrintable(QString::number(data->size())));
    // No sample of the zeros past a message's end: one step of the rate from each to the next.
    for (auto it = data->constBegin() + 1; it != data->constEnd(); ++it)
        QVERIFY2(std::abs((it->key - (it - 1)->key) * 1000 - 1) < 1e-6, qPrintable(QString::number(it->key)));
}

void TestZekaController::damagedInputMessagesAreDropped_data()
{
    // Message 50 of 100 (one second at 1 kHz, the box's counter at 100 s when the run starts)
    // damaged in its counter: every sample of it.
    QTest::addColumn<quint64>("damage");
    QTest::addColumn<bool>("replace");
    QTest::newRow("a counter byte (49.7 days ahead)") << (quint64(1) << 32) << false;
    QTest::newRow("one bit of the 40-bit clock") << (quint64(1) << 39) << false;
    QTest::newRow("the clock reads 0") << quint64(0) << true;
    QTest::newRow("a second back") << (ZEKADecoder::counterMask + 1 - 1000) << false;
}

// The box's damaged input messages through the device controller's receiver: every good sample
// at its own time from the run's start, the damaged ones dropped and counted, the tab told.
void TestZekaController::damagedInputMessagesAreDropped()
{
    QFETCH(quint64, damage);
    QFETCH(bool, replace);
    ScriptedPrompt prompt;
    Box box;
    QVERIFY(box.openFourChannels());
    goLiveOnInputZero(box);
    const quint64 start = 100000;
    for (int m = 0; m < 100; ++m) {
        QByteArray packet = inputMessage(start + quint64(m) * 10, 10, 4);
        if (m == 50) {
            for (int i = 0; i < 10; ++i) {
                char* sample = packet.data() + 4 + 6 * i;
                quint64 counter = 0;
                for (int b = 4; b >= 0; --b)
                    counter = (counter << 8) | quint8(sample[b]);
                counter = (replace ? damage : counter + damage) & ZEKADecoder::counterMask;
                for (int b = 0; b < 5; ++b)
                    sample[b] = char(quint8(counter >> (8 * b)));
            }
        }
        box.fake->completeIn(0x81, packet);
    }
    QVERIFY(box.fake->waitIdle());
    const auto data = box.controller->getModel()->getDataModels().at(0)->getDataContainer();
    QTRY_VERIFY(data->size() >= 960);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    // The good samples, each at its own time: 99 messages, the last batch possibly pending.
    QVERIFY2(data->size() >= 960 && data->size() <= 990, qPrintable(QString::number(data->size())));
    quint64 expected = start;
    for (auto it = data->constBegin(); it != data->constEnd(); ++it, ++expected) {
        if (expected == start + 500)
            expected += 10;
        QVERIFY2(std::abs(it->key - double(expected - start) / 1000) < 1e-9,
                 qPrintable(QStringLiteral("%1 s where %2 belongs").arg(it->key).arg(double(expected - start) / 1000)));
        QCOMPARE(it->value, double(stateOf(expected, 0)));
    }
    QCOMPARE(box.controller->getDecoder()->droppedSamples(), qint64(10));
    QVERIFY2(box.statuses.contains(QStringLiteral("Pulse generator: 10 input samples dropped, their counter did not "
                                              "follow the stream")),
             qPrintable(box.statuses.join('\n')));
}

QTEST_MAIN(TestZekaController)
#include "test_zekacontroller.moc"
