/*
 * Checks how the microscope's recordings are named and which network addresses are offered for it.
 * The naming tests fill a save-properties object and compare the path it builds, then copy one
 * object into another and change the source to show that the two stay independent. The address
 * tests feed made-up interface records to the lister through a function, so the result does not
 * depend on the computer's network, and then try its single-address filter row by row.
 */
#include <QtTest>

#include "datafile/SavingProperties.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/NetworkAddressLister.h"

class TestMicroscopeSaving : public QObject
{
    Q_OBJECT

private slots:
    void completeFilename_data();
    void completeFilename();
    void copyKeepsIdentity();
    void addressList();
    void addressFilters_data();
    void addressFilters();
};

void TestMicroscopeSaving::completeFilename_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("extensionKey");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<QString>("expected");

    // The default folder differs between computers, so the expected paths are built from the same
    // function the program uses.
    const QString desktop = defaultSavingFolder();
    // A null folder or base name leaves the default in place, and sensor -1 leaves the sensor part
    // out of the name.
    QTest::newRow("new record") << QString() << QString() << 0 << 0 << -1
                                << desktop + "/DefaultAcquisition_000.tif";
    QTest::newRow("second sensor") << QString() << QString() << 7 << 1 << 1
                                   << desktop + "/DefaultAcquisition_sensor2_007.orvex";
    QTest::newRow("one sensor orvex") << QString() << QString() << 7 << 1 << -1
                                      << desktop + "/DefaultAcquisition_007.orvex";
    // Keys 0 and 1 give .tif and .orvex; a key outside the list gives a name without any
    // extension.
    QTest::newRow("unknown extension") << "/data" << "run" << 3 << 5 << -1 << "/data/run_003";
    // Three digits are a minimum width, so 1000 is written in full and not cut.
    QTest::newRow("index 1000") << "/data" << "run" << 1000 << 0 << 0 << "/data/run_sensor1_1000.tif";
    // Place markers inside the user's own text must survive. Filling a pattern with one arg call
    // after another would replace the %1 or %2 that came in with the folder.
    QTest::newRow("folder holding %1") << "/data/%1/x%2" << "a%3" << 2 << 0 << -1 << "/data/%1/x%2/a%3_002.tif";
    QTest::newRow("sensor name holding %1") << "/d%1" << "b%2" << 4 << 1 << 0 << "/d%1/b%2_sensor1_004.orvex";
}

void TestMicroscopeSaving::completeFilename()
{
    QFETCH(QString, folder);
    QFETCH(QString, baseName);
    QFETCH(int, index);
    QFETCH(int, extensionKey);
    QFETCH(int, sensor);
    QFETCH(QString, expected);

    MicroscopeSaveProperties properties;
    // isNull separates "not set" from a text that was set but is empty, so only a null column
    // skips the setter.
    if (!folder.isNull())
        properties.setFolder(folder);
    if (!baseName.isNull())
        properties.setBaseName(baseName);
    properties.setIndex(index);
    properties.setExtensionKey(extensionKey);
    QCOMPARE(properties.getCompleteFilename(sensor), expected);
}

void TestMicroscopeSaving::copyKeepsIdentity()
{
    auto source = QSharedPointer<MicroscopeSaveProperties>::create();
    source->setFolder("/f");
    source->setBaseName("n");
    source->setIndex(12);
    source->setExtensionKey(1);
    MicroscopeSaveProperties target;
    target.copyFrom(source);
    QCOMPARE(target.getCompleteFilename(-1), QStringLiteral("/f/n_012.orvex"));
    source->setIndex(13);
    // The target holds its own values: changing the source to 13 afterwards leaves it at 12.
    QCOMPARE(target.getIndex(), 12);
    // A null source is ignored and the target keeps what it had.
    target.copyFrom({});
    QCOMPARE(target.getIndex(), 12);
}

namespace {

QNetworkAddressEntry entry(const QString& address)
{
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(address));
    return e;
}

// By default the interface is up and running, so a record is turned down only for its name, its
// addresses or flags passed on purpose.
NetworkInterfaceRecord interface(const QString& name, const QStringList& addresses,
                                 QNetworkInterface::InterfaceFlags flags = QNetworkInterface::IsUp
                                                                           | QNetworkInterface::IsRunning)
{
    NetworkInterfaceRecord record;
    record.humanReadableName = name;
    record.flags = flags;
    for (const QString& a : addresses)
        record.addressEntries.append(entry(a));
    return record;
}

} // namespace

void TestMicroscopeSaving::addressList()
{
    // Just the two wired interfaces contribute. The wireless, virtual and Bluetooth ones drop out
    // by name, with several spellings of Wi-Fi. "Unplugged" is up but not running, and "lo" and
    // "VPN" carry the loopback and point-to-point flags. Of the first interface's addresses the
    // one ending in .1 and both IPv6 ones are left out.
    const QList<NetworkInterfaceRecord> interfaces{
        interface("Ethernet", {"192.168.10.20", "192.168.10.1", "fe80::1", "2001:db8::5"}),
        interface("WIRELESS adapter", {"10.0.0.5"}),
        interface("VirtualBox Host-Only", {"192.168.56.7"}),
        interface("Wi-Fi", {"10.1.0.5"}),
        interface("wi fi 2", {"10.1.0.6"}),
        interface("Bluetooth PAN", {"10.2.0.5"}),
        interface("Unplugged", {"172.16.0.9"}, QNetworkInterface::IsUp),
        interface("lo", {"127.0.0.1", "127.0.0.2"}, QNetworkInterface::IsRunning | QNetworkInterface::IsLoopBack),
        interface("VPN", {"10.8.0.3"}, QNetworkInterface::IsRunning | QNetworkInterface::IsPointToPoint),
        interface("Ethernet 2", {"192.168.10.20", "169.254.3.4"}),
    };
    NetworkAddressLister lister([interfaces] { return interfaces; });
    const QHash<QString, QString> expected{{"192.168.10.20", "Ethernet 2"}, {"169.254.3.4", "Ethernet 2"}};
    QCOMPARE(lister.getIpAddresses(), expected);

    NetworkInterfaceRecord invalid = interface("Ethernet 3", {"192.168.1.4"});
    // Everything else about this record would pass, so the refusal comes from isValid alone.
    invalid.isValid = false;
    QVERIFY(!NetworkAddressLister::isInterfaceUsable(invalid));

    // The computer's own list never offers the loopback address.
    QVERIFY(!NetworkAddressLister().getIpAddresses().contains("127.0.0.1"));
}

void TestMicroscopeSaving::addressFilters_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "192.168.0.20" << true;
    QTest::newRow("ends in .1") << "192.168.0.1" << false;
    // The rule looks at the whole last number, not the last character, so .11 stays usable while
    // .1 does not.
    QTest::newRow("ends in .11") << "192.168.0.11" << true;
    QTest::newRow("local host") << "127.0.0.1" << false;
    QTest::newRow("any") << "0.0.0.0" << false;
    QTest::newRow("ipv6") << "2001:db8::20" << false;
    QTest::newRow("null") << "" << false;
}

void TestMicroscopeSaving::addressFilters()
{
    QFETCH(QString, address);
    QFETCH(bool, usable);
    QCOMPARE(NetworkAddressLister::isAddressUsable(entry(address)), usable);
}

QTEST_GUILESS_MAIN(TestMicroscopeSaving)
#include "test_microscopesaving.moc"
