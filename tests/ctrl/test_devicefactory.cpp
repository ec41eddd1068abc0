/*
 * Checks which controller class a device record leads to, and that demo devices come up with no
 * hardware attached. The tests go from the outside in: a record alone builds a controller, a
 * controller on a demo record completes its handshake, and a whole HardwareServer creates the demo
 * record and its controller itself. The last test follows the electrophysiology demo up to its
 * console window. Whatever depends on the handshake is waited for, because the answers come
 * through the event loop.
 */
#include <QSignalSpy>
#include <QtTest>

#include "devices/AbstractDeviceController.h"
#include "app/AbstractGrabber.h"
#include "devices/CameraProperties.h"
#include "app/DeviceControllerFactory.h"
#include "app/HardwareServer.h"
#include "devices/MicroscopeProperties.h"
#include "app/OptogenDeviceController.h"
#include "devices/Usb3Properties.h"
#include "devices/UsbProperties.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/HeadstageDevices.h"

namespace {
// The vendor and product ids are the same for each caller, so what tells the USB rows apart is the
// product text, the connection type and the demo names.
UsbProperties::libusb_device_info usbInfo(const QString& product)
{
    UsbProperties::libusb_device_info info;
    info.product = product;
    info.vendorId = 0x04D8;
    info.productId = 0xF57E;
    return info;
}
} // namespace

class TestDeviceFactory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the controllers are registered by the time
    // a record is asked to create one.
    void initTestCase() { registerDeviceControllers(); }
    void controllerPerRecord_data();
    void controllerPerRecord();
    void demoBoxInitialises_data();
    void demoBoxInitialises();
    void demoRecords_data();
    void demoRecords();
    void electrophysiologyDemoShowsItsWindow();
};

// An empty demoOption means that no demo names are set on the record. The "demo box" row therefore
// covers connection type 2 with the product text alone.
void TestDeviceFactory::controllerPerRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("connectionType");
    QTest::addColumn<QString>("expectedClass");
    QTest::addColumn<QString>("demoOption");

    QTest::newRow("NQLX") << "usb" << "NQLX photometry" << 0 << "CmosRyzDeviceController" << "";
    QTest::newRow("ZEKA") << "usb" << "ZEKA-8" << 0 << "ZEKADeviceController" << "";
    // NQLX takes precedence when a product text holds both words, wherever it stands in the text.
    QTest::newRow("both words") << "usb" << "ZEKA NQLX" << 0 << "CmosRyzDeviceController" << "";
    // The launcher's "ZEKA/NQLX" kind: its setting picks the pulse generator or the
    // camera-photometry driver.
    QTest::newRow("demo ZEKA/NQLX, ZEKA-4") << "usb" << "ZEKA/NQLX" << 2 << "ZEKADeviceController" << "ZEKA-4";
    QTest::newRow("demo ZEKA/NQLX, ZEKA-8") << "usb" << "ZEKA/NQLX" << 2 << "ZEKADeviceController" << "ZEKA-8";
    QTest::newRow("demo ZEKA/NQLX, NQL") << "usb" << "ZEKA/NQLX" << 2 << "CmosRyzDeviceController" << "NQL";
    QTest::newRow("demo box") << "usb" << "LED Driver" << 2 << "OptogenDeviceController" << "";
    QTest::newRow("USB 3 microscope") << "usb3" << "" << 4 << "MicroscopeDeviceController" << "";
    QTest::newRow("network microscope") << "microscope" << "" << 1 << "MicroscopeDeviceController" << "";
    QTest::newRow("camera") << "camera" << "" << 3 << "CameraDeviceController" << "";
}

void TestDeviceFactory::controllerPerRecord()
{
    QFETCH(QString, kind);
    QFETCH(QString, product);
    QFETCH(int, connectionType);
    QFETCH(QString, expectedClass);
    QFETCH(QString, demoOption);

    // A kind other than the three named here falls through to a camera record, so a new kind in
    // the table needs its own branch.
    QExplicitlySharedDataPointer<AbstractProperties> record;
    if (kind == QLatin1String("usb"))
        record = new UsbProperties(usbInfo(product));
    else if (kind == QLatin1String("usb3"))
        record = new Usb3Properties(usbInfo(product));
    else if (kind == QLatin1String("microscope"))
        record = new MicroscopeProperties(MicroscopeProperties::microscope_device_info());
    else
        record = new CameraProperties(CameraProperties::camera_device_info());
    record->setConnectionType(quint8(connectionType));
    if (!demoOption.isEmpty())
        record->setDemoNames(qMakePair(product, demoOption));

    // Built without a parent, so the scoped pointer is the sole owner and deletes the controller
    // at the end of the row.
    QScopedPointer<AbstractDeviceController> controller(record->createDeviceController(nullptr));
    QVERIFY(controller);
    // Compares the name of the exact class, so a subclass of the expected controller fails too.
    // Going through the meta-object also spares this test the headers of the other drivers.
    QCOMPARE(QString::fromLatin1(controller->metaObject()->className()), expectedClass);
    QVERIFY(controller->parent() == nullptr);
    // The controller keeps the very record it was built from.
    QCOMPARE(controller->getProperties().data(), record.data());
}

void TestDeviceFactory::demoBoxInitialises_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("initialised");

    QTest::newRow("LED x2") << "LED Driver" << "LED (x2)" << 2 << true;
    QTest::newRow("photometry") << "Fiber Photometry Console" << "None" << 4 << true;
    QTest::newRow("LED x8") << "LED Driver" << "LED (x8)" << 8 << true;
    QTest::newRow("electrophysiology") << "Electrophysiology Console" << "None" << 6 << true;
    // A device text that no demo box knows still gives a controller with one channel, but the
    // handshake never completes.
    QTest::newRow("unknown kind") << "Gadget" << "None" << 1 << false;
}

void TestDeviceFactory::demoBoxInitialises()
{
    QFETCH(QString, device);
    QFETCH(QString, option);
    QFETCH(int, channels);
    QFETCH(bool, initialised);

    QExplicitlySharedDataPointer<UsbProperties> record(new UsbProperties(usbInfo(device)));
    record->setConnectionType(2);
    record->setDemoNames(qMakePair(device, option));
    OptogenDeviceController controller(record, nullptr, true);
    // Attaching the spy after construction loses nothing: the signal comes from the event loop,
    // which has not run since the controller was built.
    QSignalSpy done(&controller, &AbstractDeviceController::driverInitialized);
    // The demo box answers the handshake as a box on the bus does, from the event loop.
    if (initialised)
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    else
        QTest::qWait(100);
    // For a known kind this repeats what the wait has just seen. For the unknown kind it is the
    // real check: 100 ms of event loop passed without the signal.
    QCOMPARE(done.count(), initialised ? 1 : 0);
    QCOMPARE(controller.getNumberOfChannels(), channels);
    QVERIFY(controller.getCommunicator());
    // The demo box's channels are identified as a real box of its kind reports them, so a
    // known kind gets its channel controllers (and tabs); an unknown one gets none.
    QCOMPARE(controller.getChannelControllers().isEmpty(), !initialised);
}

// expectedKind names the one record type that must answer yes in demoRecords(); an empty text
// means that createDemo() must add no record.
void TestDeviceFactory::demoRecords_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expectedKind");

    QTest::newRow("light source") << "LED Driver" << "usb";
    QTest::newRow("pulse generator") << "ZEKA/NQLX" << "usb";
    QTest::newRow("photometry") << "Fiber Photometry Console" << "usb";
    QTest::newRow("electrophysiology") << "Electrophysiology Console" << "usb";
    QTest::newRow("microscope") << "Microscope" << "microscope";
    QTest::newRow("camera") << "Behavior Tracking Camera" << "camera";
    QTest::newRow("unknown") << "Gadget" << "";
}

void TestDeviceFactory::demoRecords()
{
    QFETCH(QString, device);
    QFETCH(QString, expectedKind);

    HardwareServer::setGrabberFactory({});
    HardwareServer server;
    server.run();
    // The record list is static and may already hold records of earlier rows, so the new one is
    // found by comparing with this copy, not by its position. The pointers are compared, not the
    // contents, so an equal but separate record still counts as new.
    const auto before = AbstractGrabber::getPropertiesList();
    server.createDemo(device, QStringLiteral("Option"));
    QExplicitlySharedDataPointer<AbstractProperties> added;
    for (const auto& record : AbstractGrabber::getPropertiesList()) {
        if (!before.contains(record))
            added = record;
    }
    if (expectedKind.isEmpty()) {
        QVERIFY(!added);
        return;
    }
    QVERIFY(added);
    QCOMPARE(int(added->getConnectionType()), 2);
    QCOMPARE(added->getDemoNames(), qMakePair(device, QStringLiteral("Option")));
    // Each of the three questions is checked for yes and for no: a camera record must also deny
    // being a USB device or a microscope.
    QCOMPARE(added->isUsbDevice(), expectedKind == QLatin1String("usb"));
    QCOMPARE(added->isMicroscopeDevice(), expectedKind == QLatin1String("microscope"));
    QCOMPARE(added->isCameraDevice(), expectedKind == QLatin1String("camera"));
    if (auto* usb = dynamic_cast<UsbProperties*>(added.data()))
        QCOMPARE(usb->getUsbDeviceInfo().product, device);
    if (auto* camera = dynamic_cast<CameraProperties*>(added.data()))
        // A synthetic camera of the camera library stands in for it.
        QVERIFY(QString::fromStdString(camera->getCameraDeviceInfo().deviceName).contains(QStringLiteral("Demo")));
    if (auto* microscope = dynamic_cast<MicroscopeProperties*>(added.data())) {
        QCOMPARE(microscope->getMicroscopeDeviceInfo().manufacturer, QStringLiteral("Demo"));
        QCOMPARE(microscope->getMicroscopeDeviceInfo().type, 2);
    }
    // The demo record gets its controller at once: no bus poll will ever find it.
    QTest::qWait(20);
    // Controllers are matched by the identity of their record. The sum must be exactly 1: 0 means
    // the demo got no controller, 2 that it got one twice.
    int controllers = 0;
    for (const auto& controller : server.getDeviceControllers())
        controllers += controller->getProperties().data() == added.data() ? 1 : 0;
    QCOMPARE(controllers, 1);
    server.prepareForShutdown();
}

void TestDeviceFactory::electrophysiologyDemoShowsItsWindow()
{
    const QString device = QStringLiteral("Electrophysiology Console");
    QExplicitlySharedDataPointer<UsbProperties> record(new UsbProperties(usbInfo(device)));
    record->setConnectionType(2);
    record->setDemoNames(qMakePair(device, QStringLiteral("None")));
    OptogenDeviceController controller(record, nullptr, true);
    // The channel controllers exist only once the handshake is through, so everything below has to
    // wait for them.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.getChannelControllers().isEmpty(), 20000);
    // One console for the six blocks, whose tab is the console's window with its model's
    // devices: the add-channel dialog lists them.
    QSharedPointer<DAReruzozController> console;
    // The cast gives null for a channel controller of another class, which leaves console as it
    // was.
    for (const auto& channel : controller.getChannelControllers())
        if (auto c = qSharedPointerObjectCast<DAReruzozController>(channel))
            console = c;
    QVERIFY(console);
    auto* view = qobject_cast<DAReruzozView*>(console->getView(console->getTabName()));
    QVERIFY(view);
    // The model may fill after the console exists, hence a second wait. The 6 devices match the 6
    // channels that demoBoxInitialises() expects of this kind; the Intan device and the two
    // antennas checked below are among the devices the model offers.
    QTRY_COMPARE_WITH_TIMEOUT(console->getModel()->getConsoleDevices().size(), 6, 5000);
    QVERIFY(console->getModel()->getIntanDevice());
    const auto antennas = console->getModel()->getAntennaDevices();
    QCOMPARE(antennas.size(), 2);
    for (const auto& antenna : antennas)
        QVERIFY(antenna);
}

// The console's view is a widget and needs an application object, which this macro creates. The
// moc file is included because a Q_OBJECT class declared in a .cpp file has its meta-object code
// compiled here.
QTEST_MAIN(TestDeviceFactory)
#include "test_devicefactory.moc"
