// The console and light-source updaters driven through their dialogs as a user would, against
// fake boards on the transport seam: full updates end verified and started, every fault ends
// with its failure text and never with the success text.
#include "tests/firmware/fakes/FakeFirmwareBoards.h"
#include "tests/firmware/fakes/UpdaterDialogs.h"
#include "tests/support/ScriptedPrompt.h"

#include "firmware/FirmwareUpdater.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// Puts a board together that shows one serial number while its application runs and another once
// it is in its bootloader. The caller keeps the returned pointer after pushing the board onto the
// bus, which is how a test sets faults beforehand and reads the flash, resets and commands
// afterwards.
std::shared_ptr<FakeBoard> motherboard(const QString &appSerial, const QString &bootSerial)
{
    auto board = std::make_shared<FakeBoard>();
    board->applicationSerial = appSerial;
    board->bootloaderSerial = bootSerial;
    board->bootloader = std::make_unique<FakeBootloader>(FakeBootloader::Kind::Motherboard, true);
    return board;
}

// The minor number ends up in the version the dialog prints, so 2 is reported as "Version 2.2" and
// 1 as "Version 2.1". It also decides how the updater erases: segment by segment from 2.2, in one
// command with 2.1.
std::shared_ptr<FakeBoard> channelBootloader(int minor)
{
    return channelInBootloader(QStringLiteral("Microscope1-CH07"), minor, false);
}

} // namespace

// Each test function, and each data row, gets its own bus, prompt and chooser from init(). The
// temporary folder alone is shared by the whole run, so writing a file name again replaces the
// earlier file.
class TestFirmwareUpdaters : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them has to check the
    // folder before writing firmware files into it.
    void initTestCase() { QVERIFY(mDir.isValid()); }

    // Runs before each test function and each data row. The bus has to be installed before a test
    // builds its updater, and the tests add their boards through mBus afterwards.
    void init()
    {
        fastFirmwareTimings();
        mBus = std::make_shared<FakeFirmwareBus>();
        FirmwareBus::install(mBus);
        mChooserCalls.clear();
        // Records the serial numbers offered and picks the last one. With two candidates that is
        // index 1, so a test can tell a real choice from code that simply takes the first board.
        FirmwareCommunicator::setDeviceChooser([this](const QStringList &serials) {
            mChooserCalls << serials;
            return serials.size() - 1;
        });
        // cleanup() has already emptied the pointer, so the new prompt never exists at the same
        // time as the one of the previous test.
        mPrompt.reset(new ScriptedPrompt);
    }

    // Qt Test calls this after a failed test too, so a fault in one test leaves no installed bus
    // or chooser for the next. The updater and dialog are locals of the test function and are gone
    // by now.
    void cleanup()
    {
        mPrompt.reset();
        FirmwareBus::install(nullptr);
        // The chooser captures this test object, so it must not stay installed beyond the test.
        FirmwareCommunicator::setDeviceChooser(nullptr);
    }

    // Walks one dialog through a complete motherboard update and then a channel update. The log is
    // never cleared in between, which is why later checks count texts instead of only looking for
    // them.
    void consoleMotherboardThenChannels()
    {
        auto mother = motherboard("ZuredaR-0042", "Motherboard-0042");
        mBus->boards.push_back(mother);
        // The argument selects the console product, visible in the window title: 1 gives the
        // electrophysiology console, 0 the fiber photometry console.
        ConsoleFirmwareUpdater updater(1);
        QSignalSpy finished(&updater, &FirmwareUpdater::finishUpdating);
        // Declared after the updater, so it is destroyed first and never refers to the view of an
        // updater that is already gone.
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("Electrophysiology Console Firmware Updater"));
        QCOMPARE(d.view->objectName(), QString("ConsoleFirmwareUpdaterView"));
        // Six digits, 1 for an enabled button: Connect, Load and Update of the motherboard, then
        // the same three for the channels. "110000" therefore means that the motherboard can be
        // disconnected or given a file, but not updated yet.
        QCOMPARE(d.dual(), QString("000000"));
        // The buttons start disabled and come up once the event loop has run. QPushButton::click()
        // does nothing on a disabled button, so clicking Connect without this wait would be lost
        // without an error.
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);

        d.button("pb_connect_mother")->click();
        QCOMPARE(d.button("pb_connect_mother")->text(), QString("Disconnect"));
        // The click itself changes the button text, but the version needs an exchange with the
        // board and arrives later, hence a wait here and a plain comparison above.
        WAIT_FOR(d.text().contains("Firmware (motherboard) connected : \nVersion 2.17.8"), 5000);
        QCOMPARE(d.dual(), QString("110000"));

        const QByteArray data = FirmwareFiles::pattern(3000, 21);
        // The path must be queued before the click, because the load runs to its end inside
        // click() and takes its file name from the prompt.
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_2.18.0.hex",
                                                FirmwareFiles::hexText(data, 0x1000, 16, "\n")));
        d.button("pb_load_mother")->click();
        QVERIFY(d.text().contains(".HEX File loaded successfully!"));
        QCOMPARE(mPrompt->asked().last().text, QString(".HEX File (Quillmount*.hex)"));
        QCOMPARE(d.dual(), QString("111000"));

        d.button("pb_update_mother")->click();
        QCOMPARE(d.dual(), QString("100000"));
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        // The board was running its application, so exactly one reset is needed to bring it into
        // the bootloader. jumped() then shows that the new application was started at the end.
        QCOMPARE(mother->resets(), 1);
        QVERIFY(mother->bootloader->jumped());
        QVERIFY(flashHolds(*mother->bootloader, data, 0x1000));
        QVERIFY(d.text().contains("Programming completed."));
        QVERIFY(d.text().contains(".HEX File CRC verification successful."));
        QVERIFY(!d.text().contains("Windows"));
        // A few seconds later the dialog offers the channel boards.
        WAIT_FOR((d.tabs()->currentIndex()) == (1), 5000);
        QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
        QCOMPARE(d.dual(), QString("100100"));

        // Channel boards over the SERVICE port (bootloader 2.2, segment-wise erase).
        auto channel = channelBootloader(2);
        mBus->boards.push_back(channel);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Bootloader (channel(s)) connected : \nVersion 2.2"), 5000);
        // The communicator of the finished motherboard update must be gone by the time a channel
        // board is connected.
        QVERIFY(updater.motherboardCommunicator() == nullptr);
        QByteArray mcs;
        // 66,048 bytes, one 64 KiB segment and 512 bytes more. Placed at 0x20000 they end at
        // 0x301FF, so the file touches segment 3 as well as segment 2 and starts above two
        // segments it does not fill.
        const QByteArray low = FirmwareFiles::pattern(0x10000 + 512, 4);
        // Written with CR LF line ends, while the motherboard file above used LF alone: the loader
        // has to take both.
        mcs = FirmwareFiles::hexText(low, 0x20000, 16, "\r\n");
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "QXE_3.1.mcs", mcs));
        d.button("pb_load_channels")->click();
        QCOMPARE(mPrompt->asked().last().text, QString(".MCS File (QXE*.mcs)"));
        QVERIFY(d.text().contains(".MCS File loaded successfully!"));
        d.button("pb_update_channels")->click();
        // The log still holds the success text of the motherboard update, so waiting for the text
        // alone would return at once. The second occurrence is the one of the channels.
        WAIT_FOR(d.text().count(SUCCESS) == 2, 30000);
        // Segments 0x0002 to 0x0003 in the file: four segments, indexes 0 to 4.
        QCOMPARE(channel->bootloader->eraseIndexes(), QVector<int>({0, 1, 2, 3, 4}));
        QVERIFY(flashHolds(*channel->bootloader, low, 0x20000));
        QVERIFY(channel->bootloader->jumped());
        QCOMPARE(d.dual(), QString("100100"));
        // The spy was attached before the first click: neither of the two updates may emit
        // finishUpdating.
        QCOMPARE(finished.size(), 0);
    }

    // "expected" is the text the test waits for and "succeeds" says whether SUCCESS may appear at
    // all. Rows that succeed have faults the protocol must absorb by itself; the other rows must
    // end with their own failure text.
    void motherboardFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lost replies") << "drop" << true << SUCCESS;
        QTest::newRow("bad reply CRCs") << "crc" << true << SUCCESS;
        QTest::newRow("answer to the jump") << "jumpAnswer" << true << SUCCESS;
        QTest::newRow("CRC mismatch") << "mismatch" << false << ".HEX File CRC verification failed.";
        QTest::newRow("unplugged while programming") << "unplug" << false << "Firmware update interrupted";
        QTest::newRow("never back as a bootloader") << "never" << false << "No bootloader detected!";
        QTest::newRow("erase unanswered") << "noErase" << false << "did not answer the erase command";
        QTest::newRow("silent after erase") << "silent" << false << "did not answer while being programmed";
    }

    // Runs the same update once for each fault and then checks which buttons are left, since that
    // decides what the user can do next: go on to the channels, retry, or connect again.
    void motherboardFaults()
    {
        QFETCH(QString, fault);
        QFETCH(bool, succeeds);
        QFETCH(QString, expected);
        // Here ZuredaR stands behind a prefix instead of opening the serial number, and the board
        // must still be accepted.
        auto mother = motherboard("OrvexMotherboard-ZuredaR-9", "Motherboard-9");
        FakeBootloader &boot = *mother->bootloader;
        // The names must match the data rows exactly. A name without a branch sets no fault, and
        // the row would then run an ordinary update.
        if (fault == "drop")
            boot.dropEveryNthReply = 3;
        else if (fault == "crc")
            boot.corruptCrcEveryNthReply = 4;
        else if (fault == "jumpAnswer")
            boot.answerJump = true;
        else if (fault == "mismatch")
            boot.corruptFlash = true;
        else if (fault == "unplug")
            mother->unplugAfterPrograms = 4;
        else if (fault == "never")
            mother->neverReturns = true;
        else if (fault == "noErase")
            boot.eraseAlwaysFails = true;
        else if (fault == "silent")
            boot.silentAfterErase = true;
        // The fault is set before the board joins the bus, so it is in force from the first
        // exchange.
        mBus->boards.push_back(mother);

        LightSourceFirmwareUpdater updater;
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("Light Source Firmware Updater"));
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_mother")->click();
        WAIT_FOR(d.text().contains("Version 2.17.8"), 5000);
        // 1600 bytes make 100 records of 16 bytes, so that programming is still under way when the
        // unplug fault strikes after 4 program commands.
        const QByteArray data = FirmwareFiles::pattern(1600, 5);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_f.hex", FirmwareFiles::hexText(data, 0, 16)));
        d.button("pb_load_mother")->click();
        d.button("pb_update_mother")->click();
        WAIT_FOR(d.text().contains(expected), 20000);
        // Nothing further arrives: the outcome stays what it was.
        QTest::qWait(300);
        // Checked in both directions: a failing row must not show the success text anywhere in the
        // log, even when its failure text has appeared.
        QCOMPARE(d.text().contains(SUCCESS), succeeds);
        if (succeeds) {
            QVERIFY(flashHolds(boot, data, 0));
            // Step 0, then the channel tab with both Connect buttons.
            WAIT_FOR((d.tabs()->currentIndex()) == (1), 5000);
            QCOMPARE(d.dual(), QString("100100"));
        } else if (fault == "never") {
            // With no bootloader coming back there is nothing to retry on, so Update stays
            // disabled and only the motherboard's Connect button, still held down by the user's
            // click, remains usable.
            QCOMPARE(d.dual(), QString("100000"));
        } else if (fault == "unplug") {
            // Losing the board ends the connection, so the user starts again from Connect. The tab
            // does not move, because the channel boards are offered only after a successful
            // motherboard update.
            QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
            QCOMPARE(d.dual(), QString("100100"));
            QCOMPARE(d.tabs()->currentIndex(), 0);
        } else {
            QVERIFY(d.text().contains("Firmware update failed"));
            // The board waits in its bootloader: Update can be pressed again.
            QCOMPARE(d.dual(), QString("111000"));
        }
    }

    // A board whose verification failed stays in its bootloader with the connection open. Pressing
    // Update again must work from there, without a new connection or a new file.
    void retryAfterAFailedUpdate()
    {
        auto mother = motherboard("ZuredaR-5", "Motherboard-5");
        mother->bootloader->corruptFlash = true;
        mBus->boards.push_back(mother);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("Fiber Photometry Console Firmware Updater"));
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        // No wait for the version text follows: Load is already enabled when this click returns.
        d.button("pb_connect_mother")->click();
        const QByteArray data = FirmwareFiles::pattern(800, 8);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_r.hex", FirmwareFiles::hexText(data, 0, 16)));
        d.button("pb_load_mother")->click();
        d.button("pb_update_mother")->click();
        WAIT_FOR(d.text().contains("CRC verification failed"), 20000);
        QCOMPARE(d.dual(), QString("111000"));
        // Second try on the same communicator, the board now in its bootloader.
        mother->bootloader->corruptFlash = false;
        d.button("pb_update_mother")->click();
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        // Code 2 is the erase command. Two of them mean that each try erased the flash afresh, so
        // the second did not merely program over the corrupted contents.
        QCOMPARE(mother->bootloader->commandsSeen(2), 2);
        QVERIFY(flashHolds(*mother->bootloader, data, 0));
    }

    // "refusedOnce" is the segment index whose first erase is refused, with 0 for none. "indexes"
    // lists the erase commands the bootloader must see, in order, where -1 stands for the single
    // erase of 2.1 that carries no segment.
    void channelErase_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<bool>("alwaysFails");
        QTest::addColumn<int>("refusedOnce");
        QTest::addColumn<QVector<int>>("indexes");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("lossy");
        // The last index is one above the highest segment of the file. Data in segments 0 to 2
        // gives 0, 1, 2, 3, just as the file reaching segment 3 in consoleMotherboardThenChannels
        // gives 0 to 4.
        QTest::newRow("2.2, three segments") << 2 << false << 0 << QVector<int>({0, 1, 2, 3}) << true << false;
        // A refused segment is asked for again before the next one, so 1 appears twice and the
        // order is otherwise unchanged.
        QTest::newRow("2.2, segment 1 refused once") << 2 << false << 1 << QVector<int>({0, 1, 1, 2, 3}) << true << false;
        QTest::newRow("2.1, one erase") << 1 << false << 0 << QVector<int>({-1}) << true << false;
        // Three tries on segment 0, then the update gives up. Going on to segment 1 would leave an
        // unerased segment below the ones being programmed.
        QTest::newRow("2.2, status never 0") << 2 << true << 0 << QVector<int>({0, 0, 0}) << false << false;
        QTest::newRow("2.1, lost replies and bad CRCs") << 1 << false << 0 << QVector<int>({-1}) << true << true;
    }

    // Follows one channel update from connection to outcome, with the erase behaviour of the row,
    // and compares the commands the bootloader received as well as what the dialog says.
    void channelErase()
    {
        QFETCH(int, minor);
        QFETCH(bool, alwaysFails);
        QFETCH(int, refusedOnce);
        QFETCH(QVector<int>, indexes);
        QFETCH(bool, succeeds);
        QFETCH(bool, lossy);
        auto channel = channelBootloader(minor);
        // Both faults act together here, whereas motherboardFaults tries them one at a time.
        if (lossy) {
            channel->bootloader->dropEveryNthReply = 7;
            channel->bootloader->corruptCrcEveryNthReply = 5;
        }
        channel->bootloader->eraseAlwaysFails = alwaysFails;
        channel->bootloader->eraseFailuresOnce = refusedOnce;
        mBus->boards.push_back(channel);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains(QString("Version 2.%1").arg(minor)), 5000);
        QCOMPARE(d.dual(), QString("000110"));
        // 131,136 bytes: two full segments and 64 bytes in a third, the smallest kind of overhang
        // that still has to get its own segment erased.
        const QByteArray data = FirmwareFiles::pattern(0x20000 + 64, 6);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "QXF_1.mcs", FirmwareFiles::hexText(data, 0, 32, "\n")));
        d.button("pb_load_channels")->click();
        d.button("pb_update_channels")->click();
        // The announced time follows the erase method: 2 minutes when segments are erased one by
        // one, 5 for the single erase of 2.1.
        QVERIFY(d.text().contains(QString("It can take up to %1 minutes.").arg(minor >= 2 ? 2 : 5)));
        QCOMPARE(d.dual(), QString("000100"));
        // Waits for either outcome, so that a wrong one fails at the next comparison straight away
        // instead of running into the 30 second limit.
        WAIT_FOR(d.text().contains(SUCCESS) || d.text().contains("Firmware update failed"), 30000);
        QCOMPARE(d.text().contains(SUCCESS), succeeds);
        // When the answer to an erase is lost the command may be sent again, so the list has no
        // fixed length on a lossy link. The flash contents are still checked below.
        if (!lossy)
            QCOMPARE(channel->bootloader->eraseIndexes(), indexes);
        if (succeeds)
            QVERIFY(flashHolds(*channel->bootloader, data, 0));
        else
            QCOMPARE(d.dual(), QString("000111"));
    }

    // A file cut at a line end is refused with its line when it is loaded: the update stays
    // unavailable and the bootloader sees no erase and no record. Before, half an MCS file was
    // erased, programmed and reported verified against the CRC of the same half image.
    void cutFilesNeverReachTheBootloader_data()
    {
        // "keepPercent" applies to the lines left after the end record is taken away, so 100 keeps
        // all the data and lacks only that record.
        QTest::addColumn<bool>("channels");
        QTest::addColumn<int>("keepPercent");
        QTest::addColumn<QString>("error");
        QTest::newRow("channel MCS, half the lines") << true << 50 << "the file ends here without its end-of-file record";
        QTest::newRow("channel MCS, end record removed") << true << 100 << "the file ends here without its end-of-file record";
        QTest::newRow("motherboard HEX, half the lines") << false << 50 << "the file ends here without its end-of-file record";
    }

    // Checks the refusal at three levels: the text in the dialog, the disabled Update button, and
    // the bootloader itself, which must have seen no command and must hold unchanged flash.
    void cutFilesNeverReachTheBootloader()
    {
        QFETCH(bool, channels);
        QFETCH(int, keepPercent);
        QFETCH(QString, error);
        auto board = channels ? channelBootloader(2) : motherboard("ZuredaR-0043", "Motherboard-0043");
        mBus->boards.push_back(board);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button(channels ? "pb_connect_channels" : "pb_connect_mother")->click();
        WAIT_FOR(d.text().contains("connected"), 5000);
        // "000110" for the channels or "110000" for the motherboard. The refused load has to
        // return to exactly this state.
        const QString connected = d.dual();
        // 132,096 bytes: three 64 KiB segments.
        const QByteArray data = FirmwareFiles::pattern(channels ? 132096 : 3000, 12);
        const QByteArray whole = FirmwareFiles::hexText(data, channels ? 0 : 0x1000, 16, "\n");
        // The text ends with a line end, so split() yields an empty element after it, which has to
        // go before the real last line can be removed.
        QList<QByteArray> lines = whole.split('\n');
        lines.removeLast(); // after the last line end
        lines.removeLast(); // the end record
        // Integer division rounds down: 189 lines at 50 percent keep 94.
        const int keep = int(qint64(lines.size()) * keepPercent / 100);
        // The line end is put back after the last kept line. Every remaining line is then a
        // complete record, so the absent end record is the only thing that can give the cut away.
        const QByteArray cut = lines.mid(0, keep).join('\n') + '\n';
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), channels ? "QXF_cut.mcs" : "Quillmount_cut.hex", cut));
        d.button(channels ? "pb_load_channels" : "pb_load_mother")->click();
        QVERIFY(d.text().contains("File loading failed!"));
        // The error names the last line that is present, which is why the expected number is the
        // count of lines kept.
        QVERIFY2(d.text().contains(QString("Line %1: %2").arg(keep).arg(error)), qPrintable(d.text()));
        QVERIFY(!d.text().contains("loaded successfully"));
        QCOMPARE(d.dual(), connected);
        QPushButton *update = d.button(channels ? "pb_update_channels" : "pb_update_mother");
        QVERIFY(!update->isEnabled());
        // Even a click that reached the updater would find no checked file.
        updater.onUpdateFirmwareReceived(channels ? nsFirmware::Channels : nsFirmware::Motherboard);
        QTest::qWait(300);
        QVERIFY(!d.text().contains(SUCCESS));
        QVERIFY(board->bootloader->eraseIndexes().isEmpty());
        for (int code : {2, 3, 4}) // erase, program, CRC
            QCOMPARE(board->bootloader->commandsSeen(code), 0);
        // The flash as a board fresh from the factory holds it.
        const auto fresh = channels ? channelBootloader(2) : motherboard("ZuredaR-0044", "Motherboard-0044");
        // Compared with a newly built fake of the same kind, so the test does not depend on what
        // an untouched flash contains. The differing serial number plays no part in this.
        QVERIFY(board->bootloader->flash() == fresh->bootloader->flash());
    }

    // No channel board is put on the bus here. The updater connects to the motherboard, and the
    // channel bootloader is the relay behind it, so flash and start are checked on the relay and
    // not on the board's own bootloader.
    void lightSourceChannelsThroughTheMotherboard()
    {
        auto board = motherboard("ZuredaR-LS01", "Motherboard-LS01");
        board->relay = std::make_unique<FakeBootloader>(FakeBootloader::Kind::Motherboard, true, 22);
        board->relay->answerVersionFF = true;
        // Every fifth reply is lost during the whole exchange, so connecting, erasing, programming
        // and verifying all have to get by with repeats.
        board->relay->dropEveryNthReply = 5;
        mBus->boards.push_back(board);
        LightSourceFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Bootloader (channel(s)) connected : \nVersion 2.7"), 5000);
        QCOMPARE(d.dual(), QString("000110"));

        // A failed load returns to the channel buttons.
        d.button("pb_load_channels")->click();
        // No path was queued for this click, so the prompt had no file to give.
        QVERIFY(d.text().contains(".HEX File loading failed!"));
        QCOMPARE(d.dual(), QString("000110"));
        // The file carries the motherboard's name, Quillmount, while the channels of the light
        // source take Quillstrand files.
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_wrong.hex", FirmwareFiles::hexText("abc", 0, 16)));
        d.button("pb_load_channels")->click();
        QVERIFY(d.text().contains("not a firmware file of this board"));

        const QByteArray data = FirmwareFiles::pattern(2000, 12);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_1.4.hex", FirmwareFiles::hexText(data, 0x400, 16)));
        d.button("pb_load_channels")->click();
        QCOMPARE(d.dual(), QString("000111"));
        d.button("pb_update_channels")->click();
        QVERIFY(d.text().contains("Erasing firmware..."));
        QCOMPARE(d.dual(), QString("000100"));
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        QVERIFY(flashHolds(*board->relay, data, 0x400));
        QVERIFY(board->relay->jumped());
        QCOMPARE(d.button("pb_connect_channels")->text(), QString("Connect"));
        QCOMPARE(d.dual(), QString("100100"));

        // Connecting the motherboard releases the finished channel communicator, which says so
        // once more before the motherboard's own lines.
        const int before = d.text().count("Disconnected from device");
        d.button("pb_connect_mother")->click();
        const QString text = d.text();
        QCOMPARE(text.count("Disconnected from device"), before + 1);
        // Both texts can occur several times in the log, so the last occurrence of each is
        // compared to get the order of the newest pair.
        QVERIFY(text.lastIndexOf("Disconnected from device") < text.lastIndexOf("Successfully connected to device!"));
    }

    void unansweredVersionReleasesFromItsOwnHandler()
    {
        // The relay does not answer 23: the communicator reports the disconnection from its
        // own no-response handler and the updater drops it there.
        auto board = motherboard("ZuredaR-LS02", "Motherboard-LS02");
        // Unlike in the test before, no relay is assigned, so the version request to the channels
        // gets no answer.
        mBus->boards.push_back(board);
        LightSourceFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_channels")->click();
        // Proves that a communicator was created by the click. Otherwise the null check after the
        // wait would also hold if no connection had been tried.
        QVERIFY(updater.channelCommunicator() != nullptr);
        WAIT_FOR(d.text().contains("No bootloader detected!"), 5000);
        QVERIFY(updater.channelCommunicator() == nullptr);
        QCOMPARE(d.button("pb_connect_channels")->text(), QString("Connect"));
        // The button is checkable: left checked, the next click would ask for a disconnection
        // instead of a new attempt.
        QVERIFY(!d.button("pb_connect_channels")->isChecked());
        QCOMPARE(d.dual(), QString("100100"));
        QTest::qWait(20); // the released communicator is destroyed by now
    }

    // One dialog goes through these cases in order and each builds on the one before: the text
    // counts, the boards on the bus and the connection all carry over.
    void connectionChoices()
    {
        ConsoleFirmwareUpdater updater(0);
        QSignalSpy hardware(&updater, &FirmwareUpdater::hardwareNeeded);
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        QCOMPARE(hardware.size(), 0);
        // No board.
        d.button("pb_connect_mother")->click();
        QCOMPARE(hardware.size(), 1);
        QVERIFY(d.text().contains("Unable to connect to any device!"));
        QVERIFY(d.text().contains("No compatible device found"));
        QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
        QVERIFY(updater.motherboardCommunicator() == nullptr);

        // Only another product's board (a pulse generator's serial): not a candidate.
        auto other = motherboard("NQLX-77", "Bootloader-77");
        mBus->boards.push_back(other);
        d.button("pb_connect_mother")->click();
        QCOMPARE(d.text().count("No compatible device found"), 2);
        // The board was ruled out by its serial number alone, without a link to it ever being
        // opened.
        QCOMPARE(other->links(), 0);

        // Two consoles: the user picks one by serial number.
        auto first = motherboard("ZuredaR-A", "Motherboard-A");
        auto second = motherboard("ZuredaR-B", "Motherboard-B");
        mBus->boards.push_back(first);
        mBus->boards.push_back(second);
        d.button("pb_connect_mother")->click();
        // One call in total: with no candidate, as in the two attempts above, the user is not
        // asked at all.
        QCOMPARE(mChooserCalls.size(), 1);
        QCOMPARE(mChooserCalls.first(), QStringList({"ZuredaR-A", "ZuredaR-B"}));
        // The chooser from init() takes the last entry, so the link must go to the second console
        // and none to the first.
        QCOMPARE(second->links(), 1);
        QCOMPARE(first->links(), 0);
        QCOMPARE(d.button("pb_connect_mother")->text(), QString("Disconnect"));
        // Still one: the empty bus raised hardwareNeeded, the attempt with only the other
        // product's board did not.
        QCOMPARE(hardware.size(), 1);

        // Asked again while connected.
        emit d.view->sendTryToConnectToDevice(true, nsFirmware::Motherboard);
        // The request was emitted as the view's signal because a click on the checked button would
        // have disconnected instead. It must leave the existing connection and its buttons alone.
        QVERIFY(d.text().contains("Already connected to a device!"));
        QCOMPARE(d.dual(), QString("110000"));

        // A damaged file is refused with its line, before anything is sent.
        QByteArray damaged = FirmwareFiles::hexText(FirmwareFiles::pattern(64), 0, 16);
        damaged[30] = 'x';
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_bad.hex", damaged));
        d.button("pb_load_mother")->click();
        QVERIFY(d.text().contains(".HEX File loading failed!"));
        QVERIFY(d.text().contains("Line 2: bad hexadecimal digit"));
        QCOMPARE(d.dual(), QString("110000"));

        // Unchecking Connect releases the communicator.
        d.button("pb_connect_mother")->click();
        // The communicator is gone as soon as the click returns, with no wait in between.
        QVERIFY(updater.motherboardCommunicator() == nullptr);
        QCOMPARE(d.dual(), QString("100100"));
    }

    void oldApplicationFirmwareIsReported()
    {
        // Application firmware that does not know the version query stays silent: it is
        // reported as old, with the version its serial number carries.
        auto mother = motherboard("ZuredaR2.16.3", "Motherboard-1");
        mother->oldFirmware = true;
        mBus->boards.push_back(mother);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == QString("100100"), 5000);
        d.button("pb_connect_mother")->click();
        WAIT_FOR(d.text().contains("Old firmware version detected"), 5000);
        // Boards that answer the query report 2.17.8 in the other tests, so 2.16.3 can only come
        // from the tail of the serial number "ZuredaR2.16.3". Load is enabled all the same: old
        // firmware must remain updatable.
        WAIT_FOR(d.text().contains("Firmware (motherboard) connected : \nVersion 2.16.3"), 5000);
        QCOMPARE(d.dual(), QString("110000"));
    }

    // Loading checks the file once, and Update reads it again from the disk. A file that was
    // replaced in between must be caught at that second reading.
    void fileChangedBeforeUpdateIsRefused()
    {
        auto mother = motherboard("ZuredaR-7", "Motherboard-7");
        mBus->boards.push_back(mother);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_mother")->click();
        const QByteArray text = FirmwareFiles::hexText(FirmwareFiles::pattern(64), 0, 16);
        const QString path = FirmwareFiles::write(mDir.path(), "Quillmount_c.hex", text);
        mPrompt->queuePath(path);
        d.button("pb_load_mother")->click();
        QByteArray damaged = text;
        damaged[40] = 'Q';
        // Same name as before, so the file behind the path the updater remembers is replaced.
        FirmwareFiles::write(mDir.path(), "Quillmount_c.hex", damaged);
        d.button("pb_update_mother")->click();
        QVERIFY(d.text().contains("File reading failed"));
        // The refusal comes before the reset, so the board goes on running its application and
        // Update remains available for a corrected file.
        QCOMPARE(mother->resets(), 0);
        QCOMPARE(d.dual(), QString("111000"));
    }

    // Each row puts a view into step "previous", applies "step" and lists the enabled buttons and
    // the tab expected then. The previous step matters because some steps have no fixed result.
    void stepTables_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<int>("tab");
        // Console.
        QTest::newRow("console 0") << "console" << 1 << 0 << "000000" << 0;
        QTest::newRow("console 2") << "console" << 1 << 2 << "110000" << 0;
        QTest::newRow("console 3") << "console" << 1 << 3 << "110000" << 0;
        QTest::newRow("console 4") << "console" << 1 << 4 << "000110" << 0;
        QTest::newRow("console 6") << "console" << 3 << 6 << "111000" << 0;
        QTest::newRow("console 7") << "console" << 4 << 7 << "000111" << 0;
        QTest::newRow("console 8") << "console" << 5 << 8 << "100000" << 0;
        QTest::newRow("console 9") << "console" << 6 << 9 << "100000" << 0;
        QTest::newRow("console 10") << "console" << 7 << 10 << "000100" << 0;
        // Leaving step 9 for step 1 moves to the channel tab, whereas step 5 after 3 enables the
        // same two Connect buttons and leaves the tab where it was.
        QTest::newRow("console 1 after 9") << "console" << 9 << 1 << "100100" << 1;
        QTest::newRow("console 5 after 3") << "console" << 3 << 5 << "100100" << 0;
        // Light source.
        QTest::newRow("light 0") << "light" << 1 << 0 << "000000" << 0;
        QTest::newRow("light 1 after 0") << "light" << 0 << 1 << "100100" << 1;
        // Step 2 depends on where it comes from: after 3 it gives the motherboard buttons, after 7
        // the channel buttons, and after 1 both Connect buttons.
        QTest::newRow("light 2 after 3") << "light" << 3 << 2 << "110000" << 0;
        QTest::newRow("light 2 after 7") << "light" << 7 << 2 << "000110" << 0;
        QTest::newRow("light 2 after 1") << "light" << 1 << 2 << "100100" << 0;
        QTest::newRow("light 6") << "light" << 3 << 6 << "111000" << 0;
        QTest::newRow("light 7") << "light" << 4 << 7 << "000111" << 0;
        QTest::newRow("light 9") << "light" << 6 << 9 << "100000" << 0;
        QTest::newRow("light 10") << "light" << 7 << 10 << "000100" << 0;
        QTest::newRow("light 12") << "light" << 3 << 12 << "100100" << 0;
    }

    // Drives the view alone, without updater or board, so every table entry can be reached
    // directly instead of through a complete update.
    void stepTables()
    {
        QFETCH(QString, product);
        QFETCH(int, previous);
        QFETCH(int, step);
        QFETCH(QString, enabled);
        QFETCH(int, tab);
        // The cast gives both branches of the conditional a common type, since pointers to two
        // different derived classes do not convert to each other.
        QScopedPointer<FirmwareUpdaterView> view(product == "console"
                                                     ? static_cast<FirmwareUpdaterView *>(new ConsoleFirmwareUpdaterView(0))
                                                     : new LightSourceFirmwareUpdaterView);
        Dialog d{view.data()};
        if (previous == 1)
            view->setButtonsAccessibility(nsFirmware::ReadyToConnect);
        else
            view->setButtonsAccessibility(nsFirmware::UpdateSteps(previous));
        // The previous step may itself have changed the tab. Going back to 0 makes sure that the
        // tab checked below is the work of the step under test.
        d.tabs()->setCurrentIndex(0);
        view->setButtonsAccessibility(nsFirmware::UpdateSteps(step));
        QCOMPARE(d.dual(), enabled);
        QCOMPARE(d.tabs()->currentIndex(), tab);
        QCOMPARE(view->currentStep(), step);
    }

    // The arguments are value and maximum: after 3 of 10 and 4 of 10 the bar must stand at 4 with
    // its maximum still 10.
    void progressMaximumSetOnce()
    {
        LightSourceFirmwareUpdaterView view;
        auto *bar = view.findChild<QProgressBar *>("progressBar");
        view.updateProgression(3, 10);
        view.updateProgression(4, 10);
        QCOMPARE(bar->maximum(), 10);
        QCOMPARE(bar->value(), 4);
    }

    // Nothing is on the bus, so an updater has to call itself available without a device being
    // present.
    void everyUpdaterIsAvailable()
    {
        ZEKAFirmwareUpdater zeka;
        MicroscopeFirmwareUpdater microscope;
        Microscope2ColorFirmwareUpdater microscope2;
        ConsoleFirmwareUpdater console(0);
        // The element type is spelled out because the addresses are of four different classes and
        // the list type could not be deduced from them.
        for (FirmwareUpdater *updater : std::initializer_list<FirmwareUpdater *>{&zeka, &microscope, &microscope2, &console})
            QVERIFY(updater->isAvailable());
    }

    void screenshots()
    {
        // Under Xvfb (ORVEX_SHOT_DIR set) the two dialogs are saved mid-update for a look.
        const QString dir = qEnvironmentVariable("ORVEX_SHOT_DIR");
        // The folder named by the variable has to exist already: QPixmap::save() creates no
        // directories and would return false, which fails the test.
        if (dir.isEmpty())
            QSKIP("ORVEX_SHOT_DIR not set");
        auto mother = motherboard("ZuredaR-0042", "Motherboard-0042");
        mBus->boards.push_back(mother);
        ConsoleFirmwareUpdater updater(1);
        Dialog d{updater.view()};
        d.view->show();
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_mother")->click();
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_s.hex",
                                                FirmwareFiles::hexText(FirmwareFiles::pattern(4000), 0, 16)));
        d.button("pb_load_mother")->click();
        d.button("pb_update_mother")->click();
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        // Taken right after the success text, while the motherboard tab is still in front. The
        // next picture waits for the change to the channel tab.
        QVERIFY(d.view->grab().save(dir + "/console_updater.png"));
        WAIT_FOR((d.tabs()->currentIndex()) == (1), 5000);
        QVERIFY(d.view->grab().save(dir + "/console_updater_channels.png"));
        LightSourceFirmwareUpdater light;
        Dialog l{light.view()};
        l.view->show();
        WAIT_FOR((l.dual()) == (QString("100100")), 5000);
        l.button("pb_connect_mother")->click();
        QVERIFY(l.view->grab().save(dir + "/lightsource_updater.png"));
    }

    void programmingTime()
    {
        // The time to program a 20,000-record file through the fake board (ORVEX_FIRMWARE_TIMING).
        if (qEnvironmentVariableIsEmpty("ORVEX_FIRMWARE_TIMING"))
            QSKIP("ORVEX_FIRMWARE_TIMING not set");
        // Restores full retry delays so that the measured time is realistic. init() sets the fast
        // timings again before another test runs.
        FirmwareTimings::current().retryDelayScale = 1.0;
        auto mother = motherboard("ZuredaR-T", "Motherboard-T");
        mBus->boards.push_back(mother);
        ConsoleFirmwareUpdater updater(0);
        Dialog d{updater.view()};
        WAIT_FOR((d.dual()) == (QString("100100")), 5000);
        d.button("pb_connect_mother")->click();
        // 20000 * 16 - 16 * 5 = 319,920 bytes, which is 19,995 data records of 16 bytes. They
        // reach into five 64 KiB segments, 0 to 4.
        const QByteArray data = FirmwareFiles::pattern(20000 * 16 - 16 * 5, 99);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillmount_big.hex", FirmwareFiles::hexText(data, 0, 16)));
        d.button("pb_load_mother")->click();
        QElapsedTimer clock;
        d.button("pb_update_mother")->click();
        WAIT_FOR(d.text().contains("Erase completed"), 20000);
        // Started only once the erase is reported complete, so that reset, reconnection and erase
        // do not count towards the programming time.
        clock.start();
        WAIT_FOR(d.text().contains("Programming completed"), 600000);
        const qint64 programming = clock.elapsed();
        WAIT_FOR(d.text().contains(SUCCESS), 60000);
        // The communicator may already have been released after the success, so it is checked
        // before its file manager is asked for the line count.
        qInfo("programmed %d records in %lld ms (%d PROGRAM commands)", updater.motherboardCommunicator()
                  ? updater.motherboardCommunicator()->fileManager()->getLineCount() : 0,
              programming, mother->bootloader->programCommands());
        QVERIFY(flashHolds(*mother->bootloader, data, 0));
    }

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir mDir;
    // Shared with the installed transport seam, so tests can add boards while an updater is
    // already using the bus.
    std::shared_ptr<FakeFirmwareBus> mBus;
    QScopedPointer<ScriptedPrompt> mPrompt;
    // One entry for each time the user was asked, holding the serial numbers offered in their
    // order.
    QList<QStringList> mChooserCalls;
};

// The dialogs are widgets, so a QApplication must exist before any test runs, and this macro
// creates it. The moc include below is needed because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(TestFirmwareUpdaters)
#include "test_firmwareupdaters.moc"
