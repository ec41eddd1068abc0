// Device records and the grabbers that find them: USB boxes on an injected bus and on the
// real libusb bus, cameras through an injected camera list, and the network microscope.
#include "app/AbstractGrabber.h"
#include "app/CameraGrabber.h"
#include "devices/CameraProperties.h"
#include "platform/dshowlib/DShowLib.h"
#include "usb/LibUsbCommunicator.h"
#include "usb/LibUsbContext.h"
#include "app/MicroscopeGrabber.h"
#include "devices/MicroscopeProperties.h"
#include "devices/Usb3Properties.h"
#include "app/UsbGrabber.h"
#include "devices/UsbProperties.h"

#include "tests/usb/fakes/FakeUsbDeviceSource.h"

#include <QSignalSpy>
#include <QtTest>

using PropertiesPointer = QExplicitlySharedDataPointer<AbstractProperties>;

namespace {

// The record list is shared by all grabbers, so a grabber of any kind can empty it. The loop runs
// over its own copy of the list, which the removals do not disturb.
void clearSharedList()
{
    const QList<PropertiesPointer> listed = AbstractGrabber::getPropertiesList();
    MicroscopeGrabber anyGrabber;
    for (const PropertiesPointer &p : listed)
        anyGrabber.removePropertiesFromList(p);
}

// Two calls with the same arguments give equal identities, from which a test can change one field.
// The defaults match the bus and address of FakeUsbDeviceSource::box(1, 5), but not its port or
// product name.
UsbProperties::libusb_device_info identity(quint8 bus = 1, quint8 address = 5)
{
    UsbProperties::libusb_device_info info;
    info.serialNumber = QStringLiteral("SN1");
    info.manufacturer = QStringLiteral("Maker");
    info.product = QStringLiteral("Photometry Console 4");
    info.vendorId = 0x04D8;
    info.productId = 0xF57E;
    info.busNumber = bus;
    info.portNumber = 2;
    info.deviceAddress = address;
    return info;
}

// Unpacks the record from the first argument of each emission, in the order of the signals. The
// returned pointers hold references, so the records outlive their removal from the shared list.
QList<PropertiesPointer> reported(const QSignalSpy &spy)
{
    QList<PropertiesPointer> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).value<PropertiesPointer>());
    return out;
}

// The display name is the model, a space and the serial number: model "DMK 11AA111" with serial 1
// becomes "DMK 11AA111 1". The number is in the name even when hasSerial is false.
DShowLib::VideoCaptureDeviceItem camera(const std::wstring &model, qint64 serial,
                                        bool hasSerial = true)
{
    return DShowLib::VideoCaptureDeviceItem(model + L" " + std::to_wstring(serial), model,
                                            hasSerial, serial);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a
// data-driven one, so the rows do not see each other's records either.
class TestDeviceDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newRecordDefaults();
    void kindFlags();
    void sameDevice_data();
    void sameDevice();
    void canBeMasterTabNames_data();
    void canBeMasterTabNames();
    void listKeepsRecordsByIdentity();

    void usbPollReportsEachDeviceOnce();
    void usbDeviceForgottenAndFoundAgain();
    void usbDeviceBackAtNewAddressIsNew();
    void usbKnownByBusAndAddress();
    void usbDeviceWithoutStringsIsSkipped();
    void usbUnopenableDeviceTriedAgain();
    void usbBootloaderFlagRefreshed();
    void usbInitialisationRetried();
    void usbRealBusWithoutBoxes();

    void cameraPoll_data();
    void cameraPoll();
    void cameraQuestionAnsweredNo();
    void cameraQuestionAnsweredYes();
    void cameraModelListsFilledOnce();

    void microscopeOfferedOnce();
    void usb3MicroscopeSuppressesNetworkOne();
};

// The record list, the flag for the unknown camera question and the camera list source outlive any
// grabber, so each is reset here. A flag left set by an earlier test could keep the question from
// being asked in the next.
void TestDeviceDiscovery::init()
{
    clearSharedList();
    CameraGrabber::unknownCameraQuestionAsked = false;
    DShowLib::setDeviceListSource(nullptr);
}

// Some tests install a source that captures a local camera list by reference. That list is gone
// once the test returns, so the source must not stay installed.
void TestDeviceDiscovery::cleanup()
{
    clearSharedList();
    DShowLib::setDeviceListSource(nullptr);
}

void TestDeviceDiscovery::newRecordDefaults()
{
    UsbProperties usb(identity());
    CameraProperties cam({});
    MicroscopeProperties scope({});
    // The defaults are read through the base class, so the three kinds of record must agree on
    // them.
    for (AbstractProperties *p : {static_cast<AbstractProperties *>(&usb),
                                  static_cast<AbstractProperties *>(&cam),
                                  static_cast<AbstractProperties *>(&scope)}) {
        QCOMPARE(p->getNumberOfChannels(), quint8(0));
        QCOMPARE(p->getConnectionType(), quint8(0));
        QCOMPARE(p->getHardwareIndex(), quint8(0));
        // Unlike the other numbers, the device id does not start at 0, so 0 cannot be read as "not
        // set" here.
        QCOMPARE(p->deviceId, 255);
        QVERIFY(!p->getKindFlag3());
        QVERIFY(p->getTabNames().isEmpty());
    }
    QCOMPARE(MicroscopeProperties::microscope_device_info().type, 1);
    usb.setDemoNames(qMakePair(QStringLiteral("LED Driver"), QStringLiteral("4 channels")));
    QCOMPARE(usb.getDemoNames().second, QStringLiteral("4 channels"));
}

// The kinds do not exclude each other: a USB 3 record is a USB device and a microscope at once.
// Code that branches on one flag must expect the other to be set as well.
void TestDeviceDiscovery::kindFlags()
{
    UsbProperties usb(identity());
    Usb3Properties usb3(identity());
    CameraProperties cam({});
    MicroscopeProperties scope({});
    QVERIFY(usb.isUsbDevice() && !usb.isCameraDevice() && !usb.isMicroscopeDevice());
    QVERIFY(usb3.isUsbDevice() && !usb3.isCameraDevice() && usb3.isMicroscopeDevice());
    QVERIFY(!cam.isUsbDevice() && cam.isCameraDevice() && !cam.isMicroscopeDevice());
    QVERIFY(!scope.isUsbDevice() && !scope.isCameraDevice() && scope.isMicroscopeDevice());
}

// The number in "change" selects what sameDevice() alters in the second record. Rows 1 to 3 change
// one field of the identity; rows 4 and 5 change the class of the record.
void TestDeviceDiscovery::sameDevice_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("same");
    QTest::newRow("identical") << 0 << true;
    QTest::newRow("isHid differs") << 1 << false;
    QTest::newRow("serial differs") << 2 << false;
    QTest::newRow("port differs") << 3 << false;
    QTest::newRow("USB 3 against USB") << 4 << false;
    QTest::newRow("camera against USB") << 5 << false;
}

void TestDeviceDiscovery::sameDevice()
{
    QFETCH(int, change);
    QFETCH(bool, same);
    UsbProperties a(identity());
    UsbProperties::libusb_device_info other = identity();
    if (change == 1)
        other.isHid = true;
    if (change == 2)
        other.serialNumber = QStringLiteral("SN2");
    if (change == 3)
        other.portNumber = 9;
    QScopedPointer<AbstractProperties> b;
    if (change == 4)
        b.reset(new Usb3Properties(other));
    else if (change == 5)
        b.reset(new CameraProperties({}));
    else
        b.reset(new UsbProperties(other));
    // Asked from both sides, because the two records can be of different classes and the answer
    // must not depend on which one is asked.
    QCOMPARE(a.isSameDevice(b.data()), same);
    QCOMPARE(b->isSameDevice(&a), same);
}

// A set flag picks the name at its own position, so {true, false, true} with A, B, C gives A and
// C. When a single name serves several flags, it is repeated once for each set flag. With no names
// or no flags the result is empty rather than an error.
void TestDeviceDiscovery::canBeMasterTabNames_data()
{
    QTest::addColumn<QList<bool>>("flags");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("three flags, one name")
        << QList<bool>{true, true, true} << QStringList{"D1: LED"}
        << QStringList{"D1: LED", "D1: LED", "D1: LED"};
    QTest::newRow("only set flags") << QList<bool>{true, false, true}
                                    << QStringList{"A", "B", "C"} << QStringList{"A", "C"};
    QTest::newRow("no names") << QList<bool>{true} << QStringList{} << QStringList{};
    QTest::newRow("no flags") << QList<bool>{} << QStringList{"A"} << QStringList{};
}

void TestDeviceDiscovery::canBeMasterTabNames()
{
    QFETCH(QList<bool>, flags);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, expected);
    MicroscopeProperties p({});
    p.setChannelTypes(flags);
    p.setTabNames(tabs);
    QCOMPARE(p.getCanBeMasterTabNames(), expected);
}

void TestDeviceDiscovery::listKeepsRecordsByIdentity()
{
    MicroscopeGrabber grabber;
    PropertiesPointer a(new UsbProperties(identity()));
    PropertiesPointer b(new UsbProperties(identity())); // equal identity, another record
    grabber.addPropertiesToList(a);
    grabber.addPropertiesToList(b);
    // Removal has to go by the record itself. If it went by isSameDevice(), asking for b to be
    // removed could take a out of the list, and the checks below would fail.
    grabber.removePropertiesFromList(b);
    const QList<PropertiesPointer> listed = AbstractGrabber::getPropertiesList();
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().data(), a.data());
    // The list holds a reference: a value written through one holder is seen by all.
    a->setNumberOfChannels(4);
    QCOMPARE(listed.first()->getNumberOfChannels(), quint8(4));
}

// Seven devices are on the bus and four are accepted: three boxes and the one with vendor 0x04B4.
// The mouse fails on its vendor, 0x1234 on its product, and the last one has no readable
// descriptor although its ids would match.
void TestDeviceDiscovery::usbPollReportsEachDeviceOnce()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    bus->devices = {FakeUsbDeviceSource::box(1, 5), FakeUsbDeviceSource::box(1, 6, 0xF676),
                    FakeUsbDeviceSource::box(2, 3)};
    FakeUsbDeviceSource::FakeDevice scope = FakeUsbDeviceSource::box(3, 1);
    scope.device.vendorId = 0x04B4;
    scope.device.productId = 0x0034;
    bus->devices.append(scope);
    FakeUsbDeviceSource::FakeDevice mouse = FakeUsbDeviceSource::box(1, 9);
    mouse.device.vendorId = 0x046D;
    bus->devices.append(mouse);
    FakeUsbDeviceSource::FakeDevice wrongProduct = FakeUsbDeviceSource::box(1, 10, 0x1234);
    bus->devices.append(wrongProduct);
    FakeUsbDeviceSource::FakeDevice noDescriptor = FakeUsbDeviceSource::box(1, 11);
    noDescriptor.device.descriptorOk = false;
    bus->devices.append(noDescriptor);

    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    // The first poll reports all four devices; the next two find them already listed and must stay
    // silent.
    grabber.getConnectableDeviceProperties();
    grabber.getConnectableDeviceProperties();
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 4);
    QCOMPARE(bus->listsTaken, 3);
    // Each list taken has to be given back, also by polls that find nothing new.
    QCOMPARE(bus->listsReleased, 3);
    const QList<PropertiesPointer> records = reported(found);
    QCOMPARE(AbstractGrabber::getPropertiesList().size(), 4);
    // The records arrive in bus order, so the USB 3 device, fourth on the bus, is the one with
    // connection type 4, and index 1 below is the box with product 0xF676.
    const quint8 expectedTypes[4] = {0, 0, 0, 4};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(records.at(i)->getConnectionType(), expectedTypes[i]);
        QVERIFY(records.at(i)->isUsbDevice());
    }
    // The connection type alone would not show that the right class was created.
    QVERIFY(dynamic_cast<Usb3Properties *>(records.at(3).data()));
    const auto info = dynamic_cast<UsbProperties *>(records.at(1).data())->getUsbDeviceInfo();
    QCOMPARE(info.productId, quint16(0xF676));
    QCOMPARE(info.deviceAddress, quint8(6));
    QCOMPARE(info.portNumber, quint8(1));
    QCOMPARE(info.product, QStringLiteral("Box"));
    QCOMPARE(info.reserved, quint8(0));
}

// Follows a box through unplugging and plugging in again. A poll does not report a box whose
// record is still listed, so the record has to be removed before the same bus and address can be
// reported a second time.
void TestDeviceDiscovery::usbDeviceForgottenAndFoundAgain()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    bus->devices = {FakeUsbDeviceSource::box(1, 5)};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
    // This reference keeps the old record alive to the end of the test. Without it a new record
    // might be allocated at the same memory address, and the pointer comparison at the end would
    // mean nothing.
    const PropertiesPointer first = reported(found).first();

    // Unplugged: its controller closes and the server has the record forgotten.
    bus->devices.clear();
    grabber.removePropertiesFromList(first);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
    QVERIFY(AbstractGrabber::getPropertiesList().isEmpty());

    // Plugged in again at the same place: found again, as a new record.
    bus->devices = {FakeUsbDeviceSource::box(1, 5)};
    grabber.getConnectableDeviceProperties();
    // The second poll after the return adds nothing, so the count below is 2 and not 3.
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 2);
    QVERIFY(reported(found).last().data() != first.data());
}

// The old record is still listed because polling does not remove records of devices that have left
// the bus; that takes a call to removePropertiesFromList(). For a while one physical box can thus
// have two records.
void TestDeviceDiscovery::usbDeviceBackAtNewAddressIsNew()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    bus->devices = {FakeUsbDeviceSource::box(1, 5)};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    // Re-plugged: the bus gives it another address; the old record is still listed.
    bus->devices = {FakeUsbDeviceSource::box(1, 7)};
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 2);
    QCOMPARE(AbstractGrabber::getPropertiesList().size(), 2);
}

// Whether a device is known is decided by bus number and address together, before its strings are
// read. Reading them would mean opening a device that a controller may already be using.
void TestDeviceDiscovery::usbKnownByBusAndAddress()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    // Same bus and address as a listed record but another accepted product: not opened.
    bus->devices = {FakeUsbDeviceSource::box(1, 5, 0xF676)};
    MicroscopeGrabber other;
    // Added through another grabber, which works because the list is shared: the USB grabber has
    // to respect records it did not create.
    other.addPropertiesToList(PropertiesPointer(new UsbProperties(identity(1, 5))));
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 0);
    // No read was even attempted, so the device was recognised from its bus position alone.
    QVERIFY(bus->stringReads.isEmpty());
    // Same address on another bus is another device.
    bus->devices = {FakeUsbDeviceSource::box(2, 5)};
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
}

// One failing device must not end the poll. The mute box sits between two good ones, so a loop
// that stopped at the first failure would report one box instead of two.
void TestDeviceDiscovery::usbDeviceWithoutStringsIsSkipped()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    FakeUsbDeviceSource::FakeDevice mute = FakeUsbDeviceSource::box(1, 4);
    mute.readResult = UsbDeviceSource::ReadResult::StringsFailed;
    bus->devices = {FakeUsbDeviceSource::box(1, 3), mute, FakeUsbDeviceSource::box(1, 5)};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    // The devices after the mute one are still examined in the same poll.
    QCOMPARE(found.size(), 2);
    // The indices show that all three were tried, in bus order, and that the mute one was tried
    // once and not repeatedly within the poll.
    QCOMPARE(bus->stringReads, (QList<int>{0, 1, 2}));
    QCOMPARE(bus->listsReleased, 1);
    // It is tried again at the next poll, and found once it answers.
    bus->devices[1].readResult = UsbDeviceSource::ReadResult::Ok;
    // Only the mute box is read successfully for the first time here; the other two are listed
    // already, so the count goes from 2 to 3.
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 3);
}

// Failing to claim and failing to open are treated alike: nothing is reported and nothing is
// remembered, so the next poll tries again. Were the address noted as known after a failure, a box
// that another program had in use would stay invisible.
void TestDeviceDiscovery::usbUnopenableDeviceTriedAgain()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    FakeUsbDeviceSource::FakeDevice busy = FakeUsbDeviceSource::box(1, 4);
    busy.readResult = UsbDeviceSource::ReadResult::ClaimFailed;
    FakeUsbDeviceSource::FakeDevice closed = FakeUsbDeviceSource::box(1, 6);
    closed.readResult = UsbDeviceSource::ReadResult::OpenFailed;
    bus->devices = {busy, closed};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 0);
    bus->devices[0].readResult = UsbDeviceSource::ReadResult::Ok;
    grabber.getConnectableDeviceProperties();
    // Only the busy box was changed to succeed; the other still cannot be opened, hence one and
    // not two.
    QCOMPARE(found.size(), 1);
}

// A change of isHid at a known bus and address updates the existing record instead of creating
// one. As isSameDevice() takes a different isHid for another device, that comparison alone would
// report the box twice.
void TestDeviceDiscovery::usbBootloaderFlagRefreshed()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    FakeUsbDeviceSource::FakeDevice box = FakeUsbDeviceSource::box(1, 5);
    box.hid = true; // a box in its bootloader is listed too
    bus->devices = {box};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
    // The plain pointer stays valid because the shared list and the spy's stored arguments both
    // hold references to the record.
    auto *usb = dynamic_cast<UsbProperties *>(reported(found).first().data());
    QVERIFY(usb->getUsbDeviceInfo().isHid);
    bus->devices[0].hid = false; // the firmware started
    grabber.getConnectableDeviceProperties();
    // There is no second signal, so whoever needs the current flag has to read it from the record
    // again.
    QCOMPARE(found.size(), 1);
    QVERIFY(!usb->getUsbDeviceInfo().isHid);
}

// A failed start is not final. A poll takes no device list while the library is not initialised,
// and a later poll succeeds without the grabber being created anew.
void TestDeviceDiscovery::usbInitialisationRetried()
{
    auto bus = std::make_shared<FakeUsbDeviceSource::Bus>();
    bus->initialises = false;
    bus->devices = {FakeUsbDeviceSource::box(1, 5)};
    UsbGrabber grabber(std::make_unique<FakeUsbDeviceSource>(bus));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    // The state is known before any poll, straight after construction.
    QVERIFY(!grabber.isLibUsbInitialised());
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 0);
    QCOMPARE(bus->listsTaken, 0);
    bus->initialises = true;
    grabber.getConnectableDeviceProperties();
    QVERIFY(grabber.isLibUsbInitialised());
    QCOMPARE(found.size(), 1);
}

// Qt's message handler is a plain function that can capture nothing, so the texts go into a
// variable outside the test class.
QStringList gLog;
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gLog.append(text);
}

// Runs against the real libusb, so it needs a machine where libusb can start and no supported box
// is plugged in.
void TestDeviceDiscovery::usbRealBusWithoutBoxes()
{
    gLog.clear();
    // While the handler is installed, messages go only into gLog, which is why the failure text
    // further down prints the whole log.
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    {
        // The block ends the lives of the grabber and the communicator before the checks on the
        // log and on the context, so messages from their destructors are examined as well.
        UsbGrabber grabber;
        QVERIFY(grabber.isLibUsbInitialised());
        // The context exists while a grabber is alive and must be gone after the block, which is
        // checked below.
        QVERIFY(LibUsbContext::shared() != nullptr);
        QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
        grabber.getConnectableDeviceProperties();
        grabber.getConnectableDeviceProperties();
        QCOMPARE(found.size(), 0);
        QVERIFY(AbstractGrabber::getPropertiesList().isEmpty());

        // A communicator asked for a box that is not there stays unconnected and silent.
        LibUsbCommunicator comm;
        QSignalSpy changed(&comm, &UsbCommunicator::deviceConnectionChangedSignal);
        const UsbProperties::libusb_device_info info = identity();
        comm.connectDevice(&info, true);
        QVERIFY(!comm.getIsConnected());
        QCOMPARE(changed.size(), 0);
        uchar buffer[65] = {};
        // Without a connection, sending reports failure and reading returns 0 bytes; neither call
        // blocks or crashes.
        QVERIFY(!comm.sendToUsb(buffer, 65));
        QCOMPARE(comm.readFromUsb(buffer, 64), short(0));
    }
    qInstallMessageHandler(previous);
    // No error on the way: no failed initialisation, list or descriptor.
    QVERIFY2(gLog.filter(QRegularExpression("fail|Error|error")).isEmpty(),
             qPrintable(gLog.join('\n')));
    // The grabber's context ended with it.
    QVERIFY(LibUsbContext::shared() == nullptr);
    // A second one starts cleanly (the hardware server is recreated after a firmware update).
    UsbGrabber again;
    QVERIFY(again.isLibUsbInitialised());
}

// A camera has three possible outcomes: connected, asked about, or passed over in silence. The
// last one applies to reserved models and also to a supported model that has no serial number.
void TestDeviceDiscovery::cameraPoll_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("hasSerial");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("asked");
    QTest::newRow("supported") << "DMK 33UX290" << true << true << false;
    QTest::newRow("supported, no serial number") << "DFK 33GX236" << false << false << false;
    QTest::newRow("unknown: asked") << "DMK 99ZZ999" << true << false << true;
    QTest::newRow("reserved: neither") << "DMK 33UX249" << true << false << false;
}

void TestDeviceDiscovery::cameraPoll()
{
    QFETCH(QString, model);
    QFETCH(bool, hasSerial);
    QFETCH(bool, connected);
    QFETCH(bool, asked);
    DShowLib::setDeviceListSource(
        [=] { return DShowLib::tVidCapDevList{camera(model.toStdWString(), 4711, hasSerial)}; });
    CameraGrabber grabber;
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    QSignalSpy question(&grabber, &CameraGrabber::askToShowUnknownCameraDetectedMessage);
    grabber.getConnectableDeviceProperties();
    // The second poll repeats the first with an unchanged list, so the counts below also show that
    // neither the record nor the question comes twice.
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), connected ? 1 : 0);
    QCOMPARE(question.size(), asked ? 1 : 0);
    if (connected) {
        const PropertiesPointer p = reported(found).first();
        QCOMPARE(p->getConnectionType(), quint8(3));
        const auto info = dynamic_cast<CameraProperties *>(p.data())->getCameraDeviceInfo();
        QCOMPARE(info.manufacturer, QStringLiteral("Manufacturer String"));
        QCOMPARE(info.serialNumber, qint64(4711));
        // The device name is the full name with the serial number, here for instance "DMK 33UX290
        // 4711", and not the bare model.
        QCOMPARE(QString::fromStdString(info.deviceName), model + " 4711");
    }
}

// A "no" covers more than the camera it was asked for: an unknown camera that appears later is not
// asked about either, and none is connected.
void TestDeviceDiscovery::cameraQuestionAnsweredNo()
{
    DShowLib::tVidCapDevList cameras{camera(L"DMK 11AA111", 1)};
    // Captured by reference, so cameras added to the list further down are seen by the next poll.
    DShowLib::setDeviceListSource([&] { return cameras; });
    CameraGrabber grabber;
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    QSignalSpy question(&grabber, &CameraGrabber::askToShowUnknownCameraDetectedMessage);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(question.size(), 1);
    grabber.onConnectionStatusWithUnknownCameraReceived(false);
    grabber.getConnectableDeviceProperties();
    cameras.push_back(camera(L"DMK 22BB222", 2)); // a second unknown camera, later
    cameras.push_back(camera(L"DMK 33UX249", 3)); // and a reserved one
    grabber.getConnectableDeviceProperties();
    grabber.getConnectableDeviceProperties();
    // Still the one question from the first poll, after three more polls and a second unknown
    // camera.
    QCOMPARE(question.size(), 1);
    QCOMPARE(found.size(), 0);
}

// A "yes" lets the unknown camera be connected by the next poll, and unlike a "no" it leaves the
// question open for other cameras.
void TestDeviceDiscovery::cameraQuestionAnsweredYes()
{
    DShowLib::tVidCapDevList cameras{camera(L"DMK 11AA111", 1)};
    DShowLib::setDeviceListSource([&] { return cameras; });
    CameraGrabber grabber;
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    QSignalSpy question(&grabber, &CameraGrabber::askToShowUnknownCameraDetectedMessage);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(question.size(), 1);
    grabber.onConnectionStatusWithUnknownCameraReceived(true);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
    grabber.getConnectableDeviceProperties(); // known now
    QCOMPARE(found.size(), 1);
    // A further unknown camera may be asked about again.
    cameras.push_back(camera(L"DMK 22BB222", 2));
    grabber.getConnectableDeviceProperties();
    QCOMPARE(question.size(), 2);
    // The second camera has only been asked about. The earlier "yes" does not cover it, so it is
    // not connected.
    QCOMPARE(found.size(), 1);
}

// The model lists are static, while each CameraGrabber constructor makes sure they are filled. A
// second grabber must not append to them again, or the 6 supported models would become 12.
void TestDeviceDiscovery::cameraModelListsFilledOnce()
{
    {
        CameraGrabber first;
        QCOMPARE(CameraGrabber::supportedCameraModels.size(), 6);
        QCOMPARE(CameraGrabber::reservedCameraModels, QStringList{"DMK 33UX249"});
    }
    CameraGrabber second;
    QCOMPARE(CameraGrabber::supportedCameraModels.size(), 6);
    QCOMPARE(CameraGrabber::reservedCameraModels.size(), 1);
    QVERIFY(DShowLib::IsLibraryInitialised());
    // Without an injected list the library finds no camera on this machine.
    QSignalSpy found(&second, &AbstractGrabber::newPropertiesDetected);
    // This poll uses the library's own camera search, so the check holds only where no camera is
    // attached.
    second.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 0);
}

// The network microscope is offered without any device being found first. What stops a second
// offer is the record in the shared list, so removing that record brings the offer back.
void TestDeviceDiscovery::microscopeOfferedOnce()
{
    MicroscopeGrabber grabber;
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 1);
    const PropertiesPointer p = reported(found).first();
    QCOMPARE(p->getConnectionType(), quint8(1));
    const auto info = dynamic_cast<MicroscopeProperties *>(p.data())->getMicroscopeDeviceInfo();
    QCOMPARE(info.manufacturer, QStringLiteral("Orvex Optics inc."));
    QCOMPARE(info.type, 1);
    // Its controller closed: the next poll offers a fresh record.
    grabber.removePropertiesFromList(p);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 2);
}

// A listed USB 3 record also answers yes to isMicroscopeDevice(), and with it in the list the
// network microscope is not offered. The spy is created after the record is added, so it can only
// count what the poll reports.
void TestDeviceDiscovery::usb3MicroscopeSuppressesNetworkOne()
{
    MicroscopeGrabber grabber;
    grabber.addPropertiesToList(PropertiesPointer(new Usb3Properties(identity())));
    QSignalSpy found(&grabber, &AbstractGrabber::newPropertiesDetected);
    grabber.getConnectableDeviceProperties();
    QCOMPARE(found.size(), 0);
}

QTEST_GUILESS_MAIN(TestDeviceDiscovery)
#include "test_devicediscovery.moc"
