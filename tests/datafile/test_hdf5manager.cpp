/*
 * Runs HDF5Manager against real files in a temporary folder and checks what ends up on disk and
 * what the user is told. Files the manager creates are read back through the raw helpers, so its
 * own reading code cannot hide a writing mistake. In the other direction, writeHeaderFile makes
 * files with chosen root attributes, which the manager then opens. ScriptedPrompt stands in for
 * dialogs and messages: it supplies queued paths and records what was asked. The manager holds one
 * file at a time, so several tests take a second file, or end the manager's scope, before looking
 * at the first.
 */
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "datafile/HDF5Manager.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "datafile/FileConstants.h"

namespace
{
// A file written with the plain library, holding only the root attributes given
// (a null value leaves the attribute out).
void writeHeaderFile(const QString& path, const QString& fileType, const QString& device, const QString& version)
{
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = H5Tcopy(H5T_C_S1);
    // Variable length strings are passed by pointer, which is why H5Awrite below gets the address
    // of the char pointer and not the text itself.
    H5Tset_size(type, H5T_VARIABLE);
    const hid_t space = H5Screate(H5S_SCALAR);
    const auto put = [&](const char* name, const QString& value) {
        // Only a null string is skipped. An empty but non-null one is written as an empty
        // attribute, which lets typeChecks tell an empty device from an absent one.
        if (value.isNull())
            return;
        // The byte array must outlive H5Awrite, since data points into it.
        const QByteArray bytes = value.toUtf8();
        const char* data = bytes.constData();
        const hid_t a = H5Acreate2(file, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, type, &data);
        H5Aclose(a);
    };
    put("FileType", fileType);
    put("Device", device);
    put("Software Version", version);
    H5Sclose(space);
    H5Tclose(type);
    H5Fclose(file);
}
} // namespace

// Qt Test runs the slots in the order declared, calling a slot's _data function first to fill its
// rows. The slots share one folder, so each uses file names of its own.
class TestHdf5Manager : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    QString path(const QString& name) const { return mDir.filePath(name); }

private slots:
    // If this fails, Qt Test runs none of the tests, which would otherwise write to a folder that
    // does not exist.
    void initTestCase() { QVERIFY(mDir.isValid()); }

    void headerAsOtherProgramsReadIt()
    {
        HDF5Manager manager;
        // The text date keeps whole seconds only. A file made at 12:00:00.7 reads back as
        // 12:00:00, which would lie before an unadjusted start time; one second less leaves room
        // for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // createFile takes the device first and the file type second. openFile takes them the
        // other way round, and since both are plain numbers a swap would still compile.
        QVERIFY(manager.createFile(path("config.orvex"), nsHDF5::DAReruzoz, nsHDF5::Configuration));
        QVERIFY(manager.isFileOpen());
        // The last digit is the first digit of "23"; versionNumber_data shows how the number is
        // built.
        QCOMPARE(manager.getFileVersion(), 5412);
        // Closed when the next file is taken.
        QVERIFY(manager.createNoteFile(nsHDF5::ZEKA8, path("note.orvex")));

        const hid_t f = raw::open(path("config.orvex"));
        QVERIFY(f > 0);
        QCOMPARE(raw::stringAttribute(f, "/", "FileType"), QStringLiteral("Configuration"));
        QCOMPARE(raw::stringAttribute(f, "/", "Device"), QStringLiteral("DAReruzoz"));
        QCOMPARE(raw::stringAttribute(f, "/", "Software Name"), QStringLiteral("Orvex_Signal_Bench"));
        QCOMPARE(raw::stringAttribute(f, "/", "Software Version"), QStringLiteral("5.4.1.23"));
        const QDateTime created = QDateTime::fromString(raw::stringAttribute(f, "/", "Created"), Qt::TextDate);
        QVERIFY(created.isValid());
        QVERIFY(created >= before && created <= QDateTime::currentDateTime().addSecs(1));
        const raw::StringTypeInfo info = raw::stringAttributeType(f, "/", "FileType");
        QVERIFY(info.variable);
        QCOMPARE(info.space, H5S_SCALAR);
        H5Fclose(f);

        // No later call has made the manager let go of the note file, so it is read here while
        // still held, unlike config.orvex above.
        const hid_t n = raw::open(path("note.orvex"));
        QCOMPARE(raw::stringAttribute(n, "/", "FileType"), QStringLiteral("Note"));
        QCOMPARE(raw::stringAttribute(n, "/", "Device"), QStringLiteral("ZEKA8"));
        H5Fclose(n);
    }

    void pluginIdentityAndUnnamedNumbers()
    {
        HDF5Manager manager;
        // The identity has to be set before createFile, which writes it into the new file's root
        // attributes.
        manager.setSoftwareIdentity(dataFileVocabulary::pluginSoftwareName, dataFileVocabulary::pluginSoftwareVersion);
        // Neither 42 as a device nor 17 as a file type has a name in the tables; creation still
        // succeeds.
        QVERIFY(manager.createFile(path("plugin.orvex"), 42, 17));
        QCOMPARE(manager.getFileVersion(), 0);
        QCOMPARE(manager.getFileType(), 0);
        // Taking another file makes the manager close plugin.orvex before it is read below.
        manager.createFile(path("other.orvex"), 0, 1);
        const hid_t f = raw::open(path("plugin.orvex"));
        // QString compares null and empty as equal, so this holds whether the attribute is absent
        // or empty.
        QCOMPARE(raw::stringAttribute(f, "/", "FileType"), QString());
        QCOMPARE(raw::stringAttribute(f, "/", "Device"), QString());
        QCOMPARE(raw::stringAttribute(f, "/", "Software Name"), QStringLiteral("Plugins"));
        QCOMPARE(raw::stringAttribute(f, "/", "Software Version"), QStringLiteral("Undefined"));
        H5Fclose(f);
    }

    void typeTables()
    {
        QCOMPARE(nsHDF5::fileTypeNames.size(), 5);
        // The two tables run in opposite directions: file types map name to number, devices map
        // number to name.
        QCOMPARE(nsHDF5::fileTypeNames.value("Combined"), 3);
        QCOMPARE(nsHDF5::fileTypeNames.key(5), QStringLiteral("Analysis"));
        QCOMPARE(nsHDF5::deviceTypeNames.size(), 9);
        QCOMPARE(nsHDF5::deviceTypeNames.value(3), QStringLiteral("2-Color Microscope"));
        QCOMPARE(nsHDF5::deviceTypeNames.value(8), QStringLiteral("NQL Driver"));
        // value() would return an empty string for a missing number, so absence needs contains().
        // The row "any device" in typeChecks_data relies on 9 being a number without a name.
        QVERIFY(!nsHDF5::deviceTypeNames.contains(9));
    }

    void versionNumber_data()
    {
        QTest::addColumn<QString>("version"); // null: attribute absent
        QTest::addColumn<int>("number");
        // The expected numbers follow from the characters at positions 0, 2, 4 and 6, weighted
        // 1000, 100, 10 and 1. Here these are 5, 4, 1 and 2.
        QTest::newRow("program") << QStringLiteral("5.4.1.23") << 5412;
        // Not the result of the digit rule, which would give -1111 for four letters: this text has
        // a value of its own.
        QTest::newRow("undefined") << QStringLiteral("Undefined") << 0;
        // A character that is no digit counts as -1. Positions 4 and 6 hold dots here, so 5000 +
        // 100 - 10 - 1 = 5089.
        QTest::newRow("each position alone") << QStringLiteral("5.10.1.0") << 5089;
        QTest::newRow("older") << QStringLiteral("5.3.1.9") << 5319;
        // With no text, all four positions count as -1: -1000 - 100 - 10 - 1.
        QTest::newRow("absent") << QString() << -1111;
        // Only the first position exists: 5000 - 100 - 10 - 1 = 4889.
        QTest::newRow("short") << QStringLiteral("5") << 4889;
    }
    void versionNumber()
    {
        QFETCH(QString, version);
        QFETCH(int, number);
        // The .h5 suffix keeps the type checks out of this test, as otherSuffixesAreNotChecked
        // shows.
        const QString p = path(QStringLiteral("version_%1.h5").arg(QTest::currentDataTag()));
        writeHeaderFile(p, QStringLiteral("Configuration"), QString(), version);
        HDF5Manager manager;
        QVERIFY(manager.openFile(p, 1, 0));
        QCOMPARE(manager.getFileVersion(), number);
    }

    void noFileHasNoVersion()
    {
        HDF5Manager manager;
        // Zero means no file here, which differs from the -1111 of an open file without the
        // attribute.
        QCOMPARE(manager.getFileVersion(), 0);
        QCOMPARE(manager.getFileType(), 0);
        // Device 0 is also what an unknown device name counts as, so having no file must not be
        // mistaken for it.
        QVERIFY(!manager.isDeviceType(0));
        QVERIFY(!manager.isFileOpen());
        QCOMPARE(manager.getFileId(), hid_t(-1));
    }

    void typeChecks_data()
    {
        QTest::addColumn<QString>("fileType"); // null: absent
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("expectedFileType");
        QTest::addColumn<int>("expectedDevice");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        const QString none;
        const QString fileTitle = QStringLiteral("Incorrect File Type");
        const QString deviceTitle = QStringLiteral("Incorrect Device Type");
        QTest::newRow("matching") << "Configuration" << "ZEKA4" << 1 << 5 << true << none << none;
        QTest::newRow("combined passes any type") << "Combined" << "ZEKA4" << 4 << 5 << true << none << none;
        // Combined waives only the file type check; the device is still compared.
        QTest::newRow("combined then device check")
            << "Combined" << "ZEKA4" << 1 << 6 << false << deviceTitle
            << "Unable to load file due to incorrect device type...<br><br><b>Expecting device type :</b> ZEKA8 "
               "<br><br> <b>Received :</b> ZEKA4";
        QTest::newRow("wrong file type")
            << "Data" << "ZEKA4" << 1 << 5 << false << fileTitle
            << "Unable to load file due to incorrect file type...<br><br><b>Expecting file type :</b> Configuration "
               "<br><br> <b>Received :</b> Data";
        // The test looks for the text inside the message, so this row and some below give only its
        // end.
        QTest::newRow("no file type") << QString() << "ZEKA4" << 1 << 5 << false << fileTitle
                                      << "<b>Expecting file type :</b> Configuration <br><br> <b>Received :</b> Unknown";
        QTest::newRow("any device") << "Configuration" << "ZEKA4" << 1 << 9 << true << none << none;
        QTest::newRow("empty device passes") << "Configuration" << "" << 1 << 7 << true << none << none;
        QTest::newRow("absent device passes") << "Configuration" << QString() << 1 << 7 << true << none << none;
        // A name missing from the device table counts as number 0, so it passes where 0 is
        // expected.
        QTest::newRow("unknown device is the first") << "Configuration" << "Gizmo" << 1 << 0 << true << none << none;
        // The message shows the name stored in the file, not the name of device 0.
        QTest::newRow("unknown device fails others")
            << "Configuration" << "Gizmo" << 1 << 1 << false << deviceTitle
            << "<b>Expecting device type :</b> DAReruzoz <br><br> <b>Received :</b> Gizmo";
        // Number 42 has no name, so nothing stands between the two spaces after the colon.
        QTest::newRow("unnamed expected device")
            << "Configuration" << "ZEKA4" << 1 << 42 << false << deviceTitle
            << "<b>Expecting device type :</b>  <br><br> <b>Received :</b> ZEKA4";
    }
    void typeChecks()
    {
        QFETCH(QString, fileType);
        QFETCH(QString, device);
        QFETCH(int, expectedFileType);
        QFETCH(int, expectedDevice);
        QFETCH(bool, accepted);
        QFETCH(QString, title);
        QFETCH(QString, text);

        // The .orvex suffix is what brings the checks into play.
        const QString p = path(QStringLiteral("check_%1.orvex").arg(QString::number(qHash(QTest::currentDataTag()))));
        writeHeaderFile(p, fileType, device, QStringLiteral("5.4.1.23"));
        ScriptedPrompt prompt;
        HDF5Manager manager;
        QCOMPARE(manager.openFile(p, expectedFileType, expectedDevice), accepted);
        if (accepted) {
            QCOMPARE(prompt.count("message"), 0);
        } else {
            QCOMPARE(prompt.count("message"), 1);
            QCOMPARE(prompt.asked().first().title, title);
            QCOMPARE(prompt.asked().first().icon, QMessageBox::Critical);
            QVERIFY2(prompt.asked().first().text.contains(text), qPrintable(prompt.asked().first().text));
        }
        // A refused file stays open read-only in the manager.
        QVERIFY(manager.isFileOpen());
    }

    void otherSuffixesAreNotChecked()
    {
        const QString p = path("foreign.h5");
        writeHeaderFile(p, QStringLiteral("Data"), QStringLiteral("ZEKA4"), QString());
        ScriptedPrompt prompt;
        HDF5Manager manager;
        // Both the stored type and the stored device differ from what is asked for, yet the file
        // opens without a message.
        QVERIFY(manager.openConfigurationFile(nsHDF5::VORuzuroz, p));
        QCOMPARE(prompt.count("message"), 0);
    }

    void dialogsAndCancelling()
    {
        ScriptedPrompt prompt;
        HDF5Manager manager;
        // Cancelled "Save File As": nothing is created.
        QVERIFY(!manager.createConfigurationFile(nsHDF5::LightSourceDriver));
        QCOMPARE(prompt.asked().last().kind, QStringLiteral("save"));
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Save File As"));
        QCOMPARE(prompt.asked().last().text, QStringLiteral("orvex Files (*.orvex)"));
        QCOMPARE(QDir(mDir.path()).entryList({"light*"}), QStringList());

        // A queued path answers one dialog; the next call without one counts as cancelled.
        prompt.queuePath(path("light.orvex"));
        QVERIFY(manager.createConfigurationFile(nsHDF5::LightSourceDriver));
        const hid_t held = manager.getFileId();
        QVERIFY(held > 0);

        // Cancelled "Load File": no path, but the file held so far stays held until the next one.
        QVERIFY(!manager.openConfigurationFile(nsHDF5::LightSourceDriver));
        QCOMPARE(prompt.asked().last().kind, QStringLiteral("open"));
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Load File"));
        QCOMPARE(prompt.asked().last().text, QStringLiteral("Orvex Files (*.orvex *.h5)"));
        // Creating light.orvex in the temporary folder has not moved the place where the load
        // dialog starts.
        QCOMPARE(prompt.asked().last().dir, QDir::homePath());
        // After a cancelled load isFileOpen() is false although getFileId() still returns the old
        // id, so a valid id alone does not show that the last open succeeded.
        QVERIFY(!manager.isFileOpen());
        QCOMPARE(manager.getFileId(), held);

        prompt.queuePath(path("light.orvex"));
        QVERIFY(manager.openConfigurationFile(nsHDF5::LightSourceDriver));
        // The save dialog starts in the folder of the last file.
        manager.createConfigurationFile(nsHDF5::LightSourceDriver);
        QCOMPARE(prompt.asked().last().dir, mDir.path());
    }

    // "Save As" onto an existing data file replaces it with a fresh one.
    void createReplacesAnExistingDataFile()
    {
        const QString p = path("replace.orvex");
        {
            HDF5Manager manager;
            QVERIFY(manager.createFile(p, 0, 2));
            const hid_t g = manager.createGroup("Old");
            // The caller owns the group id. By HDF5's default, an object left open keeps its file
            // open even after the file id is closed.
            H5Gclose(g);
        }
        HDF5Manager manager;
        QVERIFY(manager.createFile(p, 1, 1));
        // An empty list proves that "Old" went with the previous content.
        QCOMPARE(manager.getMemberNames(manager.getFileId()), QStringList());
        QCOMPARE(manager.readStringAttribute("FileType", manager.getFileId()), QStringLiteral("Configuration"));
    }

    // Files that cannot be made or read reach the user and are never reported as done.
    void fileFailuresAreReported()
    {
        // A regular file used as a folder makes creation below it fail whatever rights the user
        // has.
        const QString blocker = path("blockfile");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();

        ScriptedPrompt prompt;
        HDF5Manager manager;
        QVERIFY(!manager.createFile(blocker + "/config.orvex", 0, 1));
        QVERIFY(!manager.isFileOpen());
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().last().title, QStringLiteral("Data File Error"));
        QVERIFY(prompt.asked().last().text.contains(blocker + "/config.orvex"));

        QVERIFY(!manager.openFile(blocker, 1, 0));
        QCOMPARE(prompt.count("message"), 2);
        QVERIFY(prompt.asked().last().text.contains("could not be opened"));
        // The failed open must leave the one byte file as it was.
        QCOMPARE(QFileInfo(blocker).size(), qint64(1));

        QVERIFY(!manager.openFile(path("absent.orvex"), 1, 0));
        QCOMPARE(prompt.count("message"), 3);
    }

    void forwardingOnTheOpenFile()
    {
        HDF5Manager manager;
        QSignalSpy status(&manager, &HDF5Manager::statusChanged);
        QVERIFY(manager.createFile(path("forward.orvex"), 0, 1));
        const hid_t channels = manager.createGroup("Channels");
        // A slash separates path parts in HDF5, so it is stored as "--" to keep this a single
        // group.
        const hid_t sub = manager.createSubGroup("DI/O-1", channels);
        QVERIFY(sub > 0);
        QVERIFY(manager.writeStringAttribute("deviceIdentifier", "3", sub));
        const int values[2] = {4, 5};
        QVERIFY(manager.writeDataset(values, 2, "pair", sub, H5T_NATIVE_INT));
        // A record is one element, so only values[0] is written.
        QVERIFY(manager.writeRecord(values, "one", sub, H5T_NATIVE_INT));
        QCOMPARE(manager.getGroupNames(channels), QStringList({"DI--O-1"}));
        // The stored spelling, as getGroupNames returns it, is the one used for opening. This
        // gives a second id for the same group, to be closed separately from sub.
        const hid_t opened = manager.openSubGroup("DI--O-1", channels);
        int pair[2] = {0, 0};
        QVERIFY(manager.readDataset(pair, H5T_NATIVE_INT, "pair", opened, 2));
        QCOMPARE(pair[1], 5);
        QCOMPARE(manager.readStringAttribute("deviceIdentifier", opened), QStringLiteral("3"));
        // Members come in name order: "pair" was written first but is listed last.
        QCOMPARE(manager.getMemberNames(opened), QStringList({"one", "pair"}));
        QVERIFY(manager.openGroup("Nope") < 0);
        // Looking for a missing group gives a negative id but no status message.
        QCOMPARE(status.count(), 0);
        // A failing write reaches the status bar.
        QVERIFY(manager.createSubGroup("", channels) < 0);
        QCOMPARE(status.count(), 1);
        QVERIFY(status.first().first().toString().startsWith("Data file error"));
        H5Gclose(opened);
        H5Gclose(sub);
        H5Gclose(channels);
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc file included at the end, after the class is
// complete.
QTEST_MAIN(TestHdf5Manager)
#include "test_hdf5manager.moc"
