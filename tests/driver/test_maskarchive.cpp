// The mask archive: entries mapped to sensors, kinds and gains, the configuration's geometry
// and lens parameters, the tables' text form, the saved transfer and its limits.
#include "tests/driver/DriverTestSupport.h"

#include "driver/EthernetEncoderV2.h"
#include "driver/Microscope.h"
#include "driver/NeEthernetCamDriver.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace DriverTest;

namespace {

// The identity becomes part of the mask file's name, so tests with different identities do not
// meet each other's archives. setUp() has already run on return: a spy attached later does not
// count its signals.
QSharedPointer<Microscope> makeMicroscope(int sensors, bool lens, const QByteArray& identity = "ARCHIVE")
{
    QSharedPointer<AbstractEthernetEncoder> encoder(new EthernetEncoderV2);
    QSharedPointer<Microscope> microscope(new Microscope(0, sensors, lens, identity, encoder));
    microscope->setUp();
    return microscope;
}

QSharedPointer<UdpFrameBuild> builderOf(const QSharedPointer<Microscope>& m, int sensor)
{
    return m->sensors().at(sensor)->frameBuilder();
}

} // namespace

// Most of the tests write an archive to the path the microscope gives, let it load, and read the
// result back from the sensors' frame builders.
class TestMaskArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void entriesMapToPlanes();
    void thirteenthEntryEndsReading();
    void tableTextForm();
    void configuration_data();
    void configuration();
    void lensParameters();
    void transferSavedFromByteFour();
    void transferWithoutEndRecord();
    void damagedEntryIsRefused();
    void headerChunkOnlyWhenRequested();
    void missingArchiveLeavesMicroscopeReadyUnloaded();
    void safeFileNames_data();
    void safeFileNames();
    void failedReplacementKeepsTheArchive_data();
    void failedReplacementKeepsTheArchive();

private:
    // Holds the archives that play the incoming file. The folder is deleted with this object.
    QTemporaryDir mFiles;
};

void TestMaskArchive::initTestCase()
{
    // Sends the standard paths to a test location, so the user's own mask files are not touched by
    // the removals here.
    QStandardPaths::setTestModeEnabled(true);
    // Mask files go to a folder of this run alone: the suite may run in several build
    // folders at once.
    QCoreApplication::setApplicationName(QStringLiteral("test_maskarchive_%1").arg(QCoreApplication::applicationPid()));
    // Process numbers come round again, so a folder left by an earlier run may have the same name.
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
    QVERIFY(mFiles.isValid());
}

void TestMaskArchive::entriesMapToPlanes()
{
    // Configuration first, then 24 tables: entry k holds the value k + 1 (only 3 lines each).
    QList<QPair<QString, QByteArray>> entries{{QStringLiteral("config.json"), QByteArray("{}")}};
    // The two-digit names keep the order by name the same as the order of writing: t02 comes
    // before t10.
    for (int k = 0; k < 24; ++k)
        entries.append({QStringLiteral("t%1").arg(k, 2, 10, QLatin1Char('0')), tableText(float(k + 1), 3)});
    auto microscope = makeMicroscope(2, false);
    const QString path = microscope->maskFilePath();
    QVERIFY(writeZip(path, entries));
    QSignalSpy ready(microscope.data(), &Microscope::microscopeReady);
    microscope->loadMaskFile();
    QVERIFY(microscope->isMaskLoaded());
    QCOMPARE(ready.count(), 1);
    // Twelve tables belong to a sensor, three gains to each kind, and the gain changes fastest.
    // Entry 17 is sensor 1, kind 1, gain 2, and holds the value 18.
    for (int k = 0; k < 24; ++k) {
        const int sensor = k / 12;
        const int kind = (k % 12) / 3;
        const int gain = k % 3;
        const cv::Mat plane = builderOf(microscope, sensor)->correctionTable()->plane(gain, kind);
        QCOMPARE(plane.at<float>(0, 2), float(k + 1));
        QCOMPARE(plane.at<float>(0, 3), 0.0f); // values not given stay 0
    }
    QVERIFY(QFile::remove(path));
}

void TestMaskArchive::thirteenthEntryEndsReading()
{
    QList<QPair<QString, QByteArray>> entries;
    // A microscope with one sensor needs 4 kinds x 3 gains = 12 tables. No configuration comes
    // first here, so the tables start with the first entry.
    for (int k = 0; k < 13; ++k)
        entries.append({QStringLiteral("t%1").arg(k, 2, 10, QLatin1Char('0')), tableText(float(k + 1), 2)});
    auto microscope = makeMicroscope(1, false, "ONE");
    QVERIFY(writeZip(microscope->maskFilePath(), entries));
    microscope->loadMaskFile();
    QVERIFY(microscope->isMaskLoaded());
    // Gain 2 of kind 3 is the place of the twelfth table, value 12. The 13 of the surplus entry
    // must not appear, and the load still counts as successful.
    QCOMPARE(builderOf(microscope, 0)->correctionTable()->plane(2, 3).at<float>(0, 0), 12.0f);
}

void TestMaskArchive::tableTextForm()
{
    auto microscope = makeMicroscope(1, false, "TEXT");
    // Both line ends and spaces around a number are accepted. A line that is not a number still
    // takes up its pixel, with the value 0, so the values after it are not shifted.
    const QByteArray text("1.5\r\n 2 \r\nnot a number\n3");
    QVERIFY(writeZip(microscope->maskFilePath(), {{QStringLiteral("t0"), text}}));
    microscope->loadMaskFile();
    const cv::Mat plane = builderOf(microscope, 0)->correctionTable()->plane(0, 0);
    QCOMPARE(plane.at<float>(0, 0), 1.5f);
    QCOMPARE(plane.at<float>(0, 1), 2.0f);
    QCOMPARE(plane.at<float>(0, 2), 0.0f);
    QCOMPARE(plane.at<float>(0, 3), 0.0f); // the last line has no line feed: not taken
}

void TestMaskArchive::configuration_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("scale0");
    QTest::addColumn<double>("scale1");
    QTest::addColumn<QPoint>("offset0");
    QTest::addColumn<QList<int>>("crop");
    // The sensor with the smaller D is enlarged by the ratio of the two: 1.2 / 1.0 = 1.2 goes to
    // sensor 1, while sensor 0 keeps 1.0.
    QTest::newRow("sensor 0 larger") << QByteArray(R"({"D":{"sensor0":1.2,"sensor1":1.0}})") << 1.0 << 1.2 << QPoint() << QList<int>{0, 0};
    QTest::newRow("sensor 1 larger") << QByteArray(R"({"D":{"sensor0":1.0,"sensor1":1.2}})") << 1.2 << 1.0 << QPoint() << QList<int>{0, 0};
    // The entry is called offset_sensor1, but the offset is kept by the builder of sensor 0. The
    // crop size goes to both.
    QTest::newRow("offset and crop") << QByteArray(R"({"offset_sensor1":{"x":10,"y":4},"crop":{"width":600,"height":580}})")
                                     << 1.0 << 1.0 << QPoint(10, 4) << QList<int>{600, 580};
    QTest::newRow("zero D: not scaled") << QByteArray(R"({"D":{"sensor0":0,"sensor1":1.2}})") << 1.0 << 1.0 << QPoint() << QList<int>{0, 0};
    // The ratio would be 1000, so both sensors fall back to 1.0 and a warning is given.
    QTest::newRow("absurd D: not scaled") << QByteArray(R"({"D":{"sensor0":1000,"sensor1":1}})") << 1.0 << 1.0 << QPoint() << QList<int>{0, 0};
}

void TestMaskArchive::configuration()
{
    QFETCH(QByteArray, json);
    QFETCH(double, scale0);
    QFETCH(double, scale1);
    QFETCH(QPoint, offset0);
    QFETCH(QList<int>, crop);
    auto microscope = makeMicroscope(2, false, "CONF");
    // Announced for this row alone, as Qt Test fails a row in which an announced message does not
    // appear.
    if (QTest::currentDataTag() == QLatin1String("absurd D: not scaled"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("scale factors .* out of range"));
    microscope->readMaskConfig(json);
    QCOMPARE(builderOf(microscope, 0)->scale(), scale0);
    QCOMPARE(builderOf(microscope, 1)->scale(), scale1);
    QCOMPARE(builderOf(microscope, 0)->cropOffset(), offset0);
    QCOMPARE(builderOf(microscope, 1)->cropOffset(), QPoint());
    QCOMPARE(builderOf(microscope, 0)->cropSize(), crop);
    QCOMPARE(builderOf(microscope, 1)->cropSize(), crop);
    // Without the lens the orientation stays as the microscope object chose it.
    QCOMPARE(builderOf(microscope, 0)->orientationMode(), 2);
}

void TestMaskArchive::lensParameters()
{
    auto lens = makeMicroscope(1, true, "LENSCONF");
    lens->readMaskConfig(R"({"LensParameters":{"A":1.5,"B":2,"C":3,"D":4,"min":-30,"max":40,"initialPos":5}})");
    Microscope::LensParams p = lens->lensParams();
    QCOMPARE(p.A, 1.5);
    QCOMPARE(p.D, 4.0);
    QCOMPARE(p.min, -30);
    QCOMPARE(p.max, 40);
    // The range is not in the configuration; it is worked out as max - min = 40 - (-30) = 70.
    QCOMPARE(p.range, 70);
    QCOMPARE(p.initialPos, 5);
    // With the lens, reading a configuration also sets the orientation, here to 3. The default
    // configuration below sets it to 1.
    QCOMPARE(builderOf(lens, 0)->orientationMode(), 3);
    // A configuration without lens parameters sets them all to 0.
    lens->readMaskConfig("{}");
    QCOMPARE(lens->lensParams().range, 0);
    QCOMPARE(lens->lensParams().max, 0);
    lens->applyDefaultMaskConfig();
    QCOMPARE(lens->lensParams().min, -45);
    // The default runs from -45 with a range of 90, which puts its upper end at 45.
    QCOMPARE(lens->lensParams().range, 90);
    QCOMPARE(builderOf(lens, 0)->orientationMode(), 1);
}

void TestMaskArchive::transferSavedFromByteFour()
{
    const QString source = mFiles.path() + QStringLiteral("/sent.zip");
    QVERIFY(writeZip(source, {{QStringLiteral("config.json"), QByteArray("{}")}, {QStringLiteral("t0"), tableText(1.0f, 5)}}));
    QFile file(source);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray zip = file.readAll();
    // The transfer: 4 bytes that are not part of the archive, the archive, then padding.
    const QByteArray transfer = QByteArray("\xAA\xBB\xCC\xDD", 4) + zip;
    auto microscope = makeMicroscope(1, false, "SENT");
    // Without this mark the header chunk is ignored, as headerChunkOnlyWhenRequested() checks.
    microscope->markZipRequested();
    QSignalSpy length(microscope.data(), &Microscope::zipFileLengthAvailable);
    QSignalSpy ready(microscope.data(), &Microscope::microscopeReady);
    QByteArray header(1468, '\0');
    // The length counts the four leading bytes as well as the archive. It is sent with the highest
    // byte first, and the letters PK follow it in the header chunk.
    const quint32 n = quint32(transfer.size());
    header[0] = char(n >> 24);
    header[1] = char(n >> 16);
    header[2] = char(n >> 8);
    header[3] = char(n);
    header[4] = 'P';
    header[5] = 'K';
    microscope->handleZipDatagram(header);
    QCOMPARE(length.count(), 1);
    QCOMPARE(length.at(0).at(0).toUInt(), n);
    // The header uses up the request; the chunks after it are taken as data.
    QVERIFY(!microscope->isZipRequested());
    // Each chunk has 1468 bytes, so the last one is filled up with zeros that belong neither to
    // the transfer's length nor to the archive.
    for (int at = 0; at < transfer.size(); at += 1468)
        microscope->handleZipDatagram(transfer.mid(at, 1468).leftJustified(1468, '\0'));
    QCOMPARE(ready.count(), 1);
    QVERIFY(microscope->isMaskLoaded());
    QFile saved(microscope->maskFilePath());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Equal byte for byte: both the four leading bytes and the padding have to be gone from the
    // saved file.
    QCOMPARE(saved.readAll(), zip);
}

void TestMaskArchive::transferWithoutEndRecord()
{
    auto microscope = makeMicroscope(1, false, "NOEND");
    microscope->markZipRequested();
    QByteArray header(1468, '\0');
    // The announced 100 bytes fit into a single chunk, so the one fed below ends the transfer.
    header[3] = char(100);
    header[4] = 'P';
    header[5] = 'K';
    microscope->handleZipDatagram(header);
    // Removes a file from before, so that the check for existence below speaks of this transfer
    // only.
    QFile::remove(microscope->maskFilePath());
    QTest::ignoreMessage(QtWarningMsg, "Couldn't save file: End-of-file not found.");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged \\(its end record is missing\\); no archive is saved"));
    microscope->handleZipDatagram(QByteArray(1468, 'x'));
    // Nothing is saved: not loaded (no planes), and the microscope is usable.
    QVERIFY(!QFile::exists(microscope->maskFilePath()));
    QVERIFY(!microscope->isMaskLoaded());
    // A failed transfer must not leave the microscope waiting: it becomes ready, only without a
    // mask.
    QVERIFY(microscope->isReady());
}

// A saved archive whose stored table lost one byte's worth of truth: only its CRC tells, and
// the table is not used.
void TestMaskArchive::damagedEntryIsRefused()
{
    auto microscope = makeMicroscope(1, false, "CRC");
    const QString path = microscope->maskFilePath();
    {
        QuaZip zip(path);
        QVERIFY(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        // Method 0 stores the entry uncompressed, so its text stands in the file as it is and can
        // be found and changed below.
        QVERIFY(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("t0")), nullptr, 0, 0));
        entry.write(tableText(7.0f, 50));
        entry.close();
        zip.close();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf("7\r\n7\r\n");
    QVERIFY(at > 0);
    // One digit replaces another, so the length and the archive's structure remain intact and only
    // the checksum disagrees.
    bytes[at] = '9';
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("entry \"t0\" is refused"));
    microscope->loadMaskFile();
    QVERIFY(!microscope->isMaskLoaded());
    QVERIFY(microscope->isReady());
    // The refused table leaves nothing behind: the plane keeps its zeros instead of some of the
    // 7s.
    QCOMPARE(builderOf(microscope, 0)->correctionTable()->plane(0, 0).at<float>(0, 0), 0.0f);
    QVERIFY(QFile::remove(path));
}

void TestMaskArchive::headerChunkOnlyWhenRequested()
{
    auto microscope = makeMicroscope(1, false, "NOTREQ");
    QSignalSpy length(microscope.data(), &Microscope::zipFileLengthAvailable);
    QByteArray header(1468, '\0');
    header[3] = char(100);
    header[4] = 'P';
    header[5] = 'K';
    // The chunk has the same form as one that is accepted after markZipRequested(); only the
    // request is absent.
    microscope->handleZipDatagram(header);
    QCOMPARE(length.count(), 0);
}

void TestMaskArchive::missingArchiveLeavesMicroscopeReadyUnloaded()
{
    auto microscope = makeMicroscope(1, false, "MISSING");
    QFile::remove(microscope->maskFilePath());
    QSignalSpy ready(microscope.data(), &Microscope::microscopeReady);
    microscope->loadMaskFile();
    // The signal comes without an archive too, so code waiting for it is not held up. Whether
    // there is a mask has to be asked separately.
    QCOMPARE(ready.count(), 1);
    QVERIFY(!microscope->isMaskLoaded());
    // replaceMaskFile reports the real outcome.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not used"));
    QVERIFY(!microscope->replaceMaskFile(mFiles.path() + QStringLiteral("/none.zip")));
    QVERIFY(microscope->isReady());
    const QString good = mFiles.path() + QStringLiteral("/good.zip");
    QVERIFY(writeZip(good, {{QStringLiteral("t0"), tableText(2.0f, 4)}}));
    QVERIFY(microscope->replaceMaskFile(good));
    QVERIFY(microscope->isMaskLoaded());
}

void TestMaskArchive::safeFileNames_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("safe");
    QTest::newRow("serial") << QByteArray("3F2A91C0") << QStringLiteral("3F2A91C0");
    QTest::newRow("name") << QByteArray("Scope_A-1") << QStringLiteral("Scope_A-1");
    // Letters, digits, '-' and '_' are kept. Each other byte becomes '~' and its two hex digits,
    // so '.' is ~2e and '/' is ~2f.
    QTest::newRow("parent folders") << QByteArray("../../x") << QStringLiteral("~2e~2e~2f~2e~2e~2fx");
    QTest::newRow("backslash and space") << QByteArray("a\\b c") << QStringLiteral("a~5cb~20c");
    // The escape works on bytes, not characters: this one letter in UTF-8 gives two escapes.
    QTest::newRow("high bytes") << QByteArray("\xC3\xA9") << QStringLiteral("~c3~a9");
    // One name per identity: the escaped form of one never equals another kept as it is.
    QTest::newRow("slash") << QByteArray("a/b") << QStringLiteral("a~2fb");
    QTest::newRow("its escape as text") << QByteArray("a2fb") << QStringLiteral("a2fb");
    QTest::newRow("the escape mark") << QByteArray("a~2fb") << QStringLiteral("a~7e2fb");
}

void TestMaskArchive::safeFileNames()
{
    QFETCH(QByteArray, identity);
    QFETCH(QString, safe);
    QCOMPARE(Microscope::fileNameSafeIdentity(identity), safe);
    auto microscope = makeMicroscope(1, false, identity);
    QCOMPARE(QFileInfo(microscope->maskFilePath()).fileName(), QStringLiteral("OrvexMaskFile_%1.zip").arg(safe));
    // With its separators escaped, an identity such as ../../x still gives a file directly in the
    // data folder.
    QCOMPARE(QFileInfo(microscope->maskFilePath()).absolutePath(),
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).absoluteFilePath());
}

// A replacement that fails on the way leaves the archive on disk as it was, loaded again: the
// microscope is ready with its own mask, and the failure is answered.
void TestMaskArchive::failedReplacementKeepsTheArchive_data()
{
    QTest::addColumn<QString>("blocked");
    // The value is the ending of the helper file to be blocked: .new is the copy of the incoming
    // archive, .old the place where the present one is set aside.
    QTest::newRow("copy fails") << QStringLiteral(".new");
    QTest::newRow("old archive cannot be set aside") << QStringLiteral(".old");
}

void TestMaskArchive::failedReplacementKeepsTheArchive()
{
    QFETCH(QString, blocked);
    auto microscope = makeMicroscope(2, false, "KEEP");
    const QString path = microscope->maskFilePath();
    // The offsets tell the archives apart: (7, 3) is the present one, (1, 1) the incoming one.
    QVERIFY(writeZip(path, {{QStringLiteral("config.json"), QByteArray(R"({"offset_sensor1":{"x":7,"y":3}})")}}));
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    // Closed before the replacement, as some platforms do not let an open file be renamed.
    original.close();
    microscope->loadMaskFile();
    QCOMPARE(builderOf(microscope, 0)->cropOffset(), QPoint(7, 3));

    // A folder where the step needs a file: the step fails even for an administrator.
    QVERIFY(QDir().mkpath(path + blocked + QStringLiteral("/inside")));
    const QString incoming = mFiles.path() + QStringLiteral("/other.zip");
    QVERIFY(writeZip(incoming, {{QStringLiteral("config.json"), QByteArray(R"({"offset_sensor1":{"x":1,"y":1}})")}}));
    QSignalSpy ready(microscope.data(), &Microscope::microscopeReady);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Vistrel: the mask file .*"));
    QVERIFY(!microscope->replaceMaskFile(incoming));

    QVERIFY(microscope->isReady());
    // The archive has a configuration but no tables, and counts as loaded.
    QVERIFY(microscope->isMaskLoaded());
    // The microscope announces itself once after the failure, with the old archive in use again.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(builderOf(microscope, 0)->cropOffset(), QPoint(7, 3));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
    original.close();
    // In the .new row the blocking folder itself has that name, so it has to go before the next
    // check. In the .old row that check shows that the copy already made was cleaned up.
    QVERIFY(QDir(path + blocked).removeRecursively());
    QVERIFY(!QFile::exists(path + QStringLiteral(".new")));

    // Once the way is free, the same archive replaces it.
    QVERIFY(microscope->replaceMaskFile(incoming));
    QCOMPARE(builderOf(microscope, 0)->cropOffset(), QPoint(1, 1));
    // After a success the archive that was set aside is removed too.
    QVERIFY(!QFile::exists(path + QStringLiteral(".old")));
}

void TestMaskArchive::cleanupTestCase()
{
    // The folder's name is special to this process, so no later run would reuse it on purpose; it
    // is removed here.
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
}

QTEST_GUILESS_MAIN(TestMaskArchive)
#include "test_maskarchive.moc"
