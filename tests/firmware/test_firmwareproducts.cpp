// The pulse-generator, microscope and two-colour microscope updaters driven through their
// dialogs against fake boards on the transport seam and a fake microscope relay behind the
// driver library's functions: full updates end verified and started, every silence,
// mismatch, wrong device or wrong file ends as a reported failure and never as "done".
#include "tests/firmware/fakes/FakeFirmwareBoards.h"
#include "tests/firmware/fakes/FakeMicroscopeRelay.h"
#include "tests/firmware/fakes/UpdaterDialogs.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"

#include "firmware/FirmwareUpdater.h"
#include "firmware/MicroscopeFirmwareCommunicators.h"
#include "firmware/ZEKAFirmwareCommunicator.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// A microscope is put on the bus already in its bootloader, so the microscope tests start at the
// bootloader connection and have no reset to go through. The minor number becomes the y of the
// "Version 2.y" that the dialog prints, and it selects the erase method.
std::shared_ptr<FakeBoard> microscopeBootloader(const QString &serial, int minor)
{
    return channelInBootloader(serial, minor, true);
}

// The box starts in its application under the given serial and carries a bootloader that answers
// under another one. The bootloader serial names no model, so whatever the updater knows about the
// model has to come from the application serial. Tests change fields of the returned board to
// inject a fault before putting it on the bus.
std::shared_ptr<FakeBoard> pulseGenerator(const QString &appSerial)
{
    auto board = std::make_shared<FakeBoard>();
    board->productId = 0xF676;
    board->applicationSerial = appSerial;
    board->bootloaderSerial = QStringLiteral("ZEKA Boot 1.3");
    board->bootloaderOverUsb = true;
    board->resetMessage = QByteArray::fromHex("7000");
    board->bootloader = std::make_unique<FakeBootloader>(FakeBootloader::Kind::Motherboard, true);
    board->bootloader->answerJump = true;
    return board;
}

} // namespace

// Each private slot is one test and the slot with the _data suffix supplies its rows. The fixture
// members are the far side of the updaters: a test prepares boards or relay flags, clicks the
// dialog's buttons, then compares the log text, the button states and what the fakes recorded. In
// the state strings a 1 is an enabled button, in the order connect, load, update; the two-colour
// dialog has three digits for the motherboard tab, then three for the light sources.
class TestFirmwareProducts : public QObject
{
    Q_OBJECT

private slots:
    // A failure here stops the whole run, which is wanted because nearly every update test writes
    // its firmware file into this directory.
    void initTestCase() { QVERIFY(mDir.isValid()); }

    // Qt Test runs this before every test and every data row, so a row starts with empty fakes and
    // with these waits. Tests that later change canCycleMs or canCrcWaitMs through
    // FirmwareTimings::current() rely on it to put the short values back. The fakes must be
    // installed before an updater is constructed in the test body.
    void init()
    {
        FirmwareTimings &t = fastFirmwareTimings();
        t.afterEraseMs = 20;
        t.canConnectWaitMs = 500;
        t.canReplyMs = 200;
        t.canEraseWaitMs = 400;
        t.canCycleMs = 2;
        t.canCrcWaitMs = 300;
        mBus = std::make_shared<FakeFirmwareBus>();
        FirmwareBus::install(mBus);
        mRelay = std::make_shared<FakeMicroscopeRelay>();
        MicroscopeDriverLibrary::install(mRelay);
        mPrompt.reset(new ScriptedPrompt);
    }

    // The updater and its dialog are locals of the test body, so they are already destroyed when
    // the fakes are taken out here. The prompt goes first, and init() can then build the next one
    // without two existing at once.
    void cleanup()
    {
        mPrompt.reset();
        FirmwareBus::install(nullptr);
        MicroscopeDriverLibrary::install(nullptr);
        mRelay.reset();
    }

    // ---- pulse generator ---------------------------------------------------------------

    void pulseGeneratorIdentification_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("filter");
        // Asked from the production function instead of being spelled out, so the model 0 rows
        // check that the right filter is chosen and not what its text is.
        const QString all = ZEKAFirmwareCommunicator::filterOf(0, QString());
        QTest::newRow("fifth character 4") << "ZEKA4V3.1" << "ZEKA4V3.1" << 4
                                           << ".HEX File (ZEKA4_V4*.hex) ;; .HEX File (ZEKA4_V3*.hex)";
        QTest::newRow("another fifth character") << "ZEKA8V2.0" << "ZEKA8V2.0" << 8 << ".HEX File (ZEKA8_V*.hex)";
        QTest::newRow("NQLX") << "NQLX-0007" << "NQLX-0007" << 8 << ".HEX File (NQLX_V*.hex)";
        QTest::newRow("bootloader") << "ZEKA Boot 1.3" << "ZEKA/NQLX Bootloader" << 0 << all;
        QTest::newRow("ZEKA without V") << "ZEKA-77" << "ZEKA/NQLX Bootloader" << 0 << all;
        QTest::newRow("Optogenetics") << "Optogenetics box" << "ZEKA/NQLX Bootloader" << 0 << all;
        QTest::newRow("5.0") << "5.0" << "ZEKA/NQLX Bootloader" << 0 << all;
    }

    void pulseGeneratorIdentification()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QFETCH(int, model);
        QFETCH(QString, filter);
        mBus->boards.push_back(pulseGenerator(serial));
        ZEKAFirmwareUpdater updater;
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("ZEKA/NQLX Firmware Updater"));
        QCOMPARE(d.view->objectName(), QString("ZEKAFirmwareUpdaterView"));
        // click() does nothing on a disabled button, so the test has to wait until Connect is
        // enabled. The other tests wait for the same state before their first click.
        WAIT_FOR(d.zeka() == "100", 5000);
        d.button("pb_connect")->click();
        QVERIFY(d.text().contains("ZEKA/NQLX connected : \n" + name));
        auto *communicator = qobject_cast<ZEKAFirmwareCommunicator *>(updater.channelCommunicator());
        QVERIFY(communicator);
        QCOMPARE(communicator->model(), model);
        QCOMPARE(communicator->fileManager()->fileFilter(), filter);
        QCOMPARE(d.zeka(), QString("110"));
        // No path was queued, so the prompt returns as a cancelled file dialog. It still records
        // the filter it was asked with, which is what the next line reads.
        d.button("pb_load")->click(); // cancelled
        QCOMPARE(mPrompt->asked().last().text, filter);
    }

    // A ZEKA4 with version 2.4 is recognised and named, but Load stays disabled after the
    // connection: 100 where an updatable box shows 110.
    void oldPulseGeneratorCannotBeUpdated()
    {
        mBus->boards.push_back(pulseGenerator("ZEKA4V2.4"));
        ZEKAFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.zeka() == "100", 5000);
        d.button("pb_connect")->click();
        QVERIFY(d.text().contains("ZEKA/NQLX connected : \nZEKA4V2.4"));
        QVERIFY(d.text().contains("This version can no longer be updated."));
        QCOMPARE(d.zeka(), QString("100"));
        // Even when the view is pushed into the state that follows a loaded file, Load remains
        // off: 101 and not 111. The restriction therefore outlives a change of state and is not
        // just the initial look of the buttons.
        d.view->setButtonsAccessibility(nsFirmware::FileLoaded);
        QCOMPARE(d.zeka(), QString("101"));
    }

    // Both the product ID and the serial have to match. Each board here has one of the two right,
    // so a check that looked at a single one of them would accept a wrong device.
    void pulseGeneratorWrongDevicesAreNotCandidates()
    {
        // A pulse generator's words on another product, and another product's serial on the
        // pulse generator's IDs.
        auto console = pulseGenerator("ZEKA4V3.1");
        console->productId = 0xF57E;
        auto stranger = pulseGenerator("Console-0001");
        mBus->boards.push_back(console);
        mBus->boards.push_back(stranger);
        ZEKAFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.zeka() == "100", 5000);
        d.button("pb_connect")->click();
        QVERIFY(d.text().contains("No compatible device found"));
        // The sum is zero only if neither board was opened, so the candidates are rejected from
        // their IDs and serials without a link being made to them.
        QCOMPARE(console->links() + stranger->links(), 0);
        QCOMPARE(d.button("pb_connect")->text(), QString("Connect"));
        QVERIFY(updater.channelCommunicator() == nullptr);
    }

    // Each row breaks one step of the sequence reset, erase, program, CRC, jump, and names the
    // text that must end the log. The empty fault is the undisturbed run.
    void pulseGeneratorUpdate_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("full update") << "" << SUCCESS << true;
        QTest::newRow("erase unanswered") << "erase" << "Could not erase the firmware!" << false;
        QTest::newRow("programming unanswered") << "program" << "did not answer while being programmed" << false;
        QTest::newRow("CRC unanswered") << "crc" << "did not answer the verification" << false;
        QTest::newRow("CRC mismatch") << "mismatch" << ".HEX File CRC verification failed." << false;
        QTest::newRow("jump unanswered") << "jump" << "written and verified, but the box did not confirm" << false;
        QTest::newRow("bootloader never back") << "never" << "No bootloader detected!" << false;
    }

    void pulseGeneratorUpdate()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QFETCH(bool, succeeds);
        auto box = pulseGenerator("ZEKA8V2.0");
        // A reference into the board stays valid for the whole test because box keeps the board
        // alive next to the bus. It is used both to set the fault beforehand and to inspect the
        // flash afterwards.
        FakeBootloader &boot = *box->bootloader;
        // ignoreCode makes the fake silent to one command: 3 is programming and 4 the
        // verification. With corruptFlash every command is answered but the CRC comes out
        // different, so silence and mismatch are told apart.
        if (fault == "erase")
            boot.eraseAlwaysFails = true;
        else if (fault == "program")
            boot.ignoreCode = 3;
        else if (fault == "crc")
            boot.ignoreCode = 4;
        else if (fault == "mismatch")
            boot.corruptFlash = true;
        else if (fault == "jump")
            boot.answerJump = false;
        else if (fault == "never")
            box->neverReturns = true;
        mBus->boards.push_back(box);
        ZEKAFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.zeka() == "100", 5000);
        d.button("pb_connect")->click();
        const QByteArray data = FirmwareFiles::pattern(1200, 3);
        // The name has to fit the ZEKA8 filter of this box. The 1200 bytes start at 0x800 in
        // records of 16, which makes 75 data records, and flashHolds() later looks for them at
        // that same start address.
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA8_V2.1.hex", FirmwareFiles::hexText(data, 0x800, 16)));
        d.button("pb_load")->click();
        QVERIFY(d.text().contains(".HEX File loaded successfully!"));
        QCOMPARE(d.zeka(), QString("111"));
        // The click returns once the reset has been requested, with the dialog back to Connect
        // because the application has left the bus. Everything after that runs from the event loop
        // when the box comes back as a bootloader, hence the long wait below.
        d.button("pb_update")->click();
        QVERIFY(d.text().contains("Will now reset the device to boot on bootloader..."));
        QCOMPARE(d.zeka(), QString("100"));
        QCOMPARE(d.button("pb_connect")->text(), QString("Connect"));
        WAIT_FOR(d.text().contains(expected), 20000);
        // Leaves time for a late message, so that a failure followed by a wrong success, or a
        // second reset, would be seen by the checks that follow.
        QTest::qWait(200);
        QCOMPARE(box->resets(), 1);
        QCOMPARE(d.text().contains(SUCCESS), succeeds);
        if (fault != "never")
            QCOMPARE(boot.commandsSeen(2), fault == "erase" ? 3 : 1); // one erase, or its three tries
        // An unanswered jump is an odd case: the flash is complete, the CRC matched and the box
        // did jump, so the fake's memory is checked as for a success. The dialog must still not
        // report success, since the start was not confirmed.
        if (succeeds || fault == "jump") {
            QVERIFY(boot.jumped());
            QVERIFY(flashHolds(boot, data, 0x800));
            QVERIFY(d.text().contains(".HEX File CRC verification successful."));
            QCOMPARE(d.zeka(), QString("100"));
        } else if (fault == "erase") {
            // The three lines, then the disconnection.
            const QString text = d.text();
            QVERIFY(text.contains("make sure the device is powered ON"));
            QVERIFY(text.contains("OUTPUT#3 & OUTPUT#4"));
            QVERIFY(updater.channelCommunicator() == nullptr);
            QCOMPARE(d.zeka(), QString("100"));
        } else if (fault == "never") {
            // The box never came back, so there was nothing to send an erase to.
            QCOMPARE(boot.commandsSeen(2), 0);
        } else {
            QVERIFY(d.text().contains("Firmware update failed"));
            QVERIFY(!boot.jumped());
            // After these failures the bootloader stays connected and the file stays loaded,
            // unlike the failed erase, which ends in a disconnection and 100.
            QCOMPARE(d.zeka(), QString("111")); // Update can be pressed again
        }
    }

    void pulseGeneratorTakesOnlyItsModelsFiles()
    {
        // A ZEKA_8 file for a ZEKA_4 is refused at once; after a failed update the box is
        // found in its bootloader, which does not say its model, and the refusal holds.
        auto box = pulseGenerator("ZEKA4V3.1");
        // The failing erase leaves the box in its bootloader, which is the situation the second
        // half needs: the same updater meets the box again under a serial without a model.
        box->bootloader->eraseAlwaysFails = true;
        mBus->boards.push_back(box);
        ZEKAFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.zeka() == "100", 5000);
        d.button("pb_connect")->click();
        const QByteArray hex = FirmwareFiles::hexText(FirmwareFiles::pattern(400, 9), 0, 16);
        // The scripted prompt hands over the path whatever filter it was given, so the refusal
        // comes from a check of the file name after the dialog and does not depend on the filter.
        // The same contents pass under the ZEKA4 name below.
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA8_V2.1.hex", hex));
        d.button("pb_load")->click();
        QVERIFY(d.text().contains(".HEX File loading failed!"));
        QCOMPARE(d.zeka(), QString("110"));
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA4_V4.0.hex", hex));
        d.button("pb_load")->click();
        d.button("pb_update")->click();
        WAIT_FOR(d.text().contains("Could not erase the firmware!"), 20000);
        QCOMPARE(box->bootloader->commandsSeen(2), 3);

        // Connect again: the bootloader.
        box->bootloader->eraseAlwaysFails = false;
        d.button("pb_connect")->click();
        QVERIFY(d.text().contains("ZEKA/NQLX connected : \nZEKA/NQLX Bootloader"));
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA8_V2.1.hex", hex));
        d.button("pb_load")->click();
        // A bootloader on its own gets the model 0 filter, as the identification rows show. Here
        // the filter is still that of the ZEKA4, so the updater has kept the model from the
        // earlier connection.
        QCOMPARE(mPrompt->asked().last().text, QString(".HEX File (ZEKA4_V4*.hex) ;; .HEX File (ZEKA4_V3*.hex)"));
        // The log is kept across connections: one refusal dates from before the update and the
        // second from this connection.
        QVERIFY(d.text().count(".HEX File loading failed!") == 2);
        QCOMPARE(box->bootloader->commandsSeen(2), 3);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA4_V4.0.hex", hex));
        d.button("pb_load")->click();
        d.button("pb_update")->click();
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        // Three tries from the failed update and one from this one. The refused file in between
        // added none, as the count of 3 above shows.
        QCOMPARE(box->bootloader->commandsSeen(2), 4);
    }

    // ---- single-colour microscope --------------------------------------------------------

    void microscopeModel_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("Microscope1 inside a longer serial") << "SN-Microscope1-042" << true;
        QTest::newRow("two-colour") << "Microscope2-042" << false;
        QTest::newRow("other letter case") << "microscope1-042" << false;
    }

    void microscopeModel()
    {
        QFETCH(QString, serial);
        QFETCH(bool, accepted);
        mBus->boards.push_back(microscopeBootloader(serial, 2));
        MicroscopeFirmwareUpdater updater;
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("Microscope (Single) Firmware Updater"));
        QCOMPARE(d.tabs()->tabText(0), QString("Motherboard"));
        WAIT_FOR(d.single() == "100", 5000);
        d.button("pb_connect_mother")->click();
        if (accepted) {
            // The version arrives in a reply after the click has returned, so it has to be waited
            // for. A refusal is decided from the serial, which is known at once, and is therefore
            // checked without waiting.
            WAIT_FOR(d.text().contains("Bootloader (motherboard) connected : \nVersion 2.2"), 5000);
            QCOMPARE(d.single(), QString("110"));
            QCOMPARE(d.button("pb_connect_mother")->text(), QString("Disconnect"));
        } else {
            QVERIFY(d.text().contains("Wrong microscope model detected!"));
            QVERIFY(d.text().contains("You're trying to update a 2-color microscope with the (single) microscope updater!"));
            QVERIFY(d.text().contains("No compatible programmation has been found"));
            QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
            // This updater drops its communicator on a refusal. The two-colour one keeps it and
            // only disconnects it, so the two tests check different things.
            QVERIFY(updater.motherboardCommunicator() == nullptr);
        }
    }

    // Bootloader 2.1 erases everything with a single long command, 2.2 erases segment by segment
    // with short ones. The faults are spread over both because the retry and timeout rules differ
    // between them.
    void microscopeUpdate_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("2.1, one long erase") << 1 << "" << true;
        QTest::newRow("2.2, segment erases") << 2 << "" << true;
        QTest::newRow("2.2, a segment refused once") << 2 << "refuse" << true;
        QTest::newRow("2.2, CRC mismatch") << 2 << "mismatch" << false;
        QTest::newRow("2.2, erase unanswered") << 2 << "erase" << false;
        QTest::newRow("2.1, programming unanswered") << 1 << "program" << false;
    }

    void microscopeUpdate()
    {
        QFETCH(int, minor);
        QFETCH(QString, fault);
        QFETCH(bool, succeeds);
        auto board = microscopeBootloader("Microscope1-0042", minor);
        FakeBootloader &boot = *board->bootloader;
        // refuseEraseNumber counts erase commands, so the second one is refused once and has to be
        // sent again. Code 2 is the erase and 3 is programming; a bootloader told to ignore one of
        // them stays silent each time it comes.
        if (fault == "refuse")
            boot.refuseEraseNumber = 2;
        else if (fault == "mismatch")
            boot.corruptFlash = true;
        else if (fault == "erase")
            boot.ignoreCode = 2;
        else if (fault == "program")
            boot.ignoreCode = 3;
        mBus->boards.push_back(board);
        MicroscopeFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.single() == "100", 5000);
        d.button("pb_connect_mother")->click();
        WAIT_FOR(d.text().contains(QString("Version 2.%1").arg(minor)), 5000);
        // Two segments in the file.
        const QByteArray data = FirmwareFiles::pattern(0x10000 + 300, 17);
        // The data begins at 0x8000 and is 0x1012C bytes long, so its last byte is at 0x1812B. It
        // crosses 0x10000 once and lies in two 64 KB segments although it is barely longer than
        // one.
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Vistrel_3.2.mcs", FirmwareFiles::hexText(data, 0x8000, 32)));
        d.button("pb_load_mother")->click();
        QCOMPARE(mPrompt->asked().last().text, QString(".MCS File (Vistrel*.mcs)"));
        QVERIFY(d.text().contains(".MCS File loaded successfully!"));
        QCOMPARE(d.single(), QString("111"));
        d.button("pb_update_mother")->click();
        // Checked right after the click, while the erase is still waiting for its answer. Load and
        // Update are locked for the duration and the remaining button is the one that disconnects.
        QCOMPARE(d.single(), QString("100"));
        FirmwareCommunicator *communicator = updater.motherboardCommunicator();
        // The reply timeout has to follow the erase method: one command that covers the whole
        // flash gets 330000 ms before scaling, a single segment 1000 ms. With the short value a
        // healthy 2.1 erase would be given up too early.
        if (minor == 1) {
            QVERIFY(d.text().contains("Erasing firmware..."));
            QCOMPARE(communicator->commandTimeoutMs(), FirmwareTimings::current().scaled(330000));
        } else {
            QVERIFY(d.text().contains("Erasing motherboard firmware. It can take up to 2 minutes."));
            QCOMPARE(communicator->commandTimeoutMs(), FirmwareTimings::current().scaled(1000));
        }
        // Accepts either ending, so a row with the wrong outcome fails at the comparison below and
        // not by running into the timeout.
        WAIT_FOR(d.text().contains(SUCCESS) || d.text().contains("Firmware update failed"), 20000);
        QTest::qWait(100);
        QCOMPARE(d.text().contains(SUCCESS), succeeds);
        // Every erase is the one-byte command.
        for (const QByteArray &erase : boot.framesOf(2))
            QCOMPARE(erase.size(), 1);
        if (fault == "erase") {
            // Silence makes the same erase go out three times before the update is given up.
            QCOMPARE(boot.commandsSeen(2), 3);
        } else if (minor == 1) {
            QCOMPARE(boot.commandsSeen(2), 1);
        } else {
            // Two segments: three acknowledgements, one more for the refusal.
            QCOMPARE(boot.commandsSeen(2), fault == "refuse" ? 4 : 3);
        }
        if (succeeds) {
            QCOMPARE(d.text().count("Programming completed."), 1);
            QVERIFY(d.text().contains(".MCS File CRC verification successful."));
            QCOMPARE(boot.commandsSeen(5), 1);
            QVERIFY(flashHolds(boot, data, 0x8000));
            QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
            QCOMPARE(d.single(), QString("100"));
        } else {
            // The start command is code 5. It must not be sent after a failure, because the
            // bootloader would then leave for an application that is incomplete or did not verify.
            QCOMPARE(boot.commandsSeen(5), 0);
            QCOMPARE(d.single(), QString("111"));
            if (fault == "mismatch")
                QVERIFY(d.text().contains(".MCS File CRC verification failed."));
        }
    }

    // ---- two-colour microscope: motherboard ------------------------------------------------

    void twoColourMotherboard_data()
    {
        QTest::addColumn<int>("minor");
        QTest::addColumn<QVector<int>>("indexes");
        QTest::newRow("2.2: one erase per segment") << 2 << QVector<int>({0, 1, 2, 3});
        QTest::newRow("2.1: one erase") << 1 << QVector<int>({-1});
    }

    void twoColourMotherboard()
    {
        QFETCH(int, minor);
        QFETCH(QVector<int>, indexes);
        auto board = microscopeBootloader("Microscope2-0099", minor);
        mBus->boards.push_back(board);
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        QCOMPARE(d.view->windowTitle(), QString("Microscope (2-Colors) Firmware Updater"));
        QCOMPARE(d.tabs()->tabText(1), QString("Light Sources"));
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_mother")->click();
        WAIT_FOR(d.text().contains(QString("Version 2.%1").arg(minor)), 5000);
        // While one tab is connected the other tab's Connect is disabled, so the motherboard and
        // the light sources cannot be worked on at the same time. Both come back as 100100 when
        // the connection ends.
        QCOMPARE(d.dual(), QString("110000"));
        const QByteArray data = FirmwareFiles::pattern(0x20000 + 100, 23);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "DualVistrel_1.mcs", FirmwareFiles::hexText(data, 0, 32)));
        d.button("pb_load_mother")->click();
        QCOMPARE(mPrompt->asked().last().text, QString(".MCS File (DualVistrel*.mcs)"));
        QCOMPARE(d.dual(), QString("111000"));
        // The spy must be in place before Update is clicked, since the erase reports its progress
        // from the first segment on.
        QSignalSpy progress(updater.motherboardCommunicator(), &FirmwareCommunicator::sendProgressionToView);
        d.button("pb_update_mother")->click();
        QCOMPARE(d.dual(), QString("100000"));
        WAIT_FOR(d.text().contains(SUCCESS), 20000);
        FakeBootloader &boot = *board->bootloader;
        QCOMPARE(boot.eraseIndexes(), indexes);
        // READ_BOOT_INFO before the version is known has no payload.
        QCOMPARE(boot.framesOf(1).first().size(), 1);
        if (minor == 2) {
            // The signal carries the value first and the total second. Keeping only reports with a
            // total of 3, dropping zero and merging repeats isolates the erase phase: it counts 1,
            // 2, 3 for three segments even though four erase commands are sent.
            QVector<int> steps;
            for (const QList<QVariant> &args : progress)
                if (args.at(1).toInt() == 3 && args.at(0).toInt() > 0
                    && (steps.isEmpty() || steps.last() != args.at(0).toInt()))
                    steps << args.at(0).toInt();
            QCOMPARE(steps, QVector<int>({1, 2, 3}));
        }
        QCOMPARE(d.text().count(".MCS File CRC verification successful."), 1);
        QCOMPARE(boot.commandsSeen(5), 1);
        QVERIFY(flashHolds(boot, data, 0));
        // The light sources come forward.
        QCOMPARE(d.tabs()->currentIndex(), 1);
        QCOMPARE(d.button("pb_connect_mother")->text(), QString("Connect"));
        // A finished motherboard update disconnects by itself, and both tabs offer Connect again.
        QCOMPARE(d.dual(), QString("100100"));
    }

    void twoColourRefusesTheSingleMicroscope()
    {
        auto board = microscopeBootloader("Microscope1-0001", 2);
        mBus->boards.push_back(board);
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_mother")->click();
        const QString text = d.text();
        QVERIFY(text.contains("You're trying to update a (single) microscope with the 2-color microscope updater!"));
        QVERIFY(text.contains("connected via the USB port"));
        // The order matters to the reader of the log: the reason is given first and the
        // disconnection follows it.
        QVERIFY(text.lastIndexOf("Disconnected from device") > text.lastIndexOf("Wrong microscope model"));
        QCOMPARE(d.dual(), QString("100100"));
        // The communicator still exists after the refusal, so it is its connection that has to be
        // checked, not the pointer.
        QVERIFY(!updater.motherboardCommunicator()->isConnected());
    }

    // ---- two-colour microscope: light-source boards over CAN -------------------------------

    void canVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("2.3") << "2.3" << true;
        QTest::newRow("x2.10") << "x2.10" << true;
        QTest::newRow("1.9") << "1.9" << false;
        QTest::newRow("no digits") << "unknown" << false;
        QTest::newRow("too many digits") << "99999999999.1" << false;
    }

    void canVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        mRelay->firmwareVersion = version.toStdString();
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        if (accepted) {
            // Two versions are involved. The one set on the relay decides whether the microscope
            // is accepted, while 1.4.2 is what the light-source boards answer afterwards.
            WAIT_FOR(d.text().contains("Firmware (channel(s)) connected : \nVersion 1.4.2"), 3000);
            QCOMPARE(d.dual(), QString("000110"));
            QVERIFY(mRelay->started());
            auto *channels = qobject_cast<Microscope2ColorFirmwareChannelCommunicator *>(updater.channelCommunicator());
            QCOMPARE(channels->channelCount(), 2);
        } else {
            QVERIFY(d.text().contains("Wrong microscope model detected!"));
            QVERIFY(d.text().contains("connected via the <b><u>Ethernet port") || d.text().contains("Ethernet port"));
            QVERIFY(!mRelay->started());
            // Equal counts mean every start of the driver was paired with a stop. With started()
            // alone, a surplus stop or start could go unnoticed.
            QCOMPARE(mRelay->kills(), mRelay->starts());
            QCOMPARE(d.dual(), QString("100100"));
            // A refused microscope receives no message at all, so nothing on its boards can have
            // been changed by the attempt.
            QCOMPARE(mRelay->sent().size(), 0);
        }
    }

    // The rows follow the order of the connection: the microscope itself, the number of boards,
    // then the version of their firmware and, if there is none, of their bootloader. Each stage
    // gives up with its own message.
    void canConnectionFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::newRow("microscope absent") << "absent" << "No compatible device found";
        QTest::newRow("no board count") << "count" << "No channels detected...";
        QTest::newRow("no firmware, no bootloader") << "boot" << "No bootloader detected!";
    }

    void canConnectionFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        // A negative delay makes the relay never report a connection. For the last row both
        // answers are off, since a missing firmware alone leads to a reset and a question to the
        // bootloader.
        if (fault == "absent")
            mRelay->connectAfterMs = -1;
        else if (fault == "count")
            mRelay->answerCount = false;
        else if (fault == "boot") {
            mRelay->answerFirmware = false;
            mRelay->answerBootloader = false;
        }
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains(expected), 3000);
        // The message can appear before the driver has been stopped, so the stop gets its own
        // wait.
        WAIT_FOR(!mRelay->started(), 3000);
        QCOMPARE(d.button("pb_connect_channels")->text(), QString("Connect"));
        QCOMPARE(d.dual(), QString("100100"));
        if (fault == "boot") {
            // Reset to the bootloader: the three configuration messages, then the query.
            QVERIFY(d.text().contains("No firmware found..."));
            QCOMPARE(mRelay->sentWithCode(23).size(), 1);
        }
    }

    void statusDatagramsChangeNothing()
    {
        // The board count never comes; the relay's 0x12 datagrams keep arriving and must not
        // hold the reply timer off.
        mRelay->answerCount = false;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        // A datagram every 20 ms is far denser than the 200 ms reply wait set in init(). If each
        // arrival restarted that wait it would never expire, and the error expected below would
        // not come while the timer runs.
        QTimer chatter;
        connect(&chatter, &QTimer::timeout, [this]() {
            if (mRelay->started())
                mRelay->deliver(QByteArray::fromHex("12150400000000000000000000"));
        });
        chatter.start(20);
        QElapsedTimer clock;
        clock.start();
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Motherboard error!"), 3000);
        // The connection and one reply wait fit well within this limit, so a timer held off even
        // for a while shows up here, before the 3000 ms of WAIT_FOR.
        QVERIFY(clock.elapsed() < 1500);
        QVERIFY(!d.text().contains("Version"));
    }

    // The bootloader's reply code differs from row to row and the update has to succeed with each,
    // so the code is not something the updater may depend on. The last row starts in the
    // bootloader and therefore skips the reset.
    void canUpdate_data()
    {
        QTest::addColumn<int>("boards");
        QTest::addColumn<bool>("startInBootloader");
        QTest::addColumn<int>("bootloaderReplyCode");
        QTest::addColumn<bool>("chatter");
        QTest::newRow("two boards from their application") << 2 << false << 23 << false;
        QTest::newRow("three boards, status chatter") << 3 << false << 64 << true;
        QTest::newRow("one board already in its bootloader") << 1 << true << 0 << false;
    }

    void canUpdate()
    {
        QFETCH(int, boards);
        QFETCH(bool, startInBootloader);
        QFETCH(int, bootloaderReplyCode);
        QFETCH(bool, chatter);
        mRelay->boardCount = boards;
        mRelay->boardsInBootloader = startInBootloader;
        mRelay->bootloaderReplyCode = quint8(bootloaderReplyCode);
        mRelay->statusChatter = chatter;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains(startInBootloader ? "Bootloader (channel(s)) connected : \nVersion 2.9"
                                                     : "Firmware (channel(s)) connected"),
                 3000);
        // Twelve records (address, ten data, end): six PROGRAM cycles of two records.
        const QByteArray data = FirmwareFiles::pattern(160, 31);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_2.0.hex", FirmwareFiles::hexText(data, 0x200, 16)));
        d.button("pb_load_channels")->click();
        QCOMPARE(mPrompt->asked().last().text, QString(".HEX File (Quillstrand*.hex)"));
        QCOMPARE(d.dual(), QString("000111"));
        // The connection has already sent messages; remembering their number lets the sequence
        // check look at the update alone.
        const int before = mRelay->sent().size();
        // Set after the connection and just before the update, so that the elapsed time below
        // measures a known cycle. The next init() puts 2 ms back.
        FirmwareTimings::current().canCycleMs = 10;
        QElapsedTimer clock;
        clock.start();
        // The click runs the whole update in nested event loops and returns when it has ended,
        // which is why the results are checked without waiting.
        d.button("pb_update_channels")->click();
        // Six cycles, each waits its turn after the previous PROGRAM messages.
        QVERIFY(clock.elapsed() >= 5 * 10);
        QVERIFY(d.text().contains(SUCCESS));
        // After a success the boards stay connected but the file has to be loaded again before
        // another update.
        QCOMPARE(d.dual(), QString("000100"));
        QVERIFY(!d.text().contains("failed"));

        // Every message is 190 bytes, filled with 0x40 after its bytes.
        const QList<FakeMicroscopeRelay::Sent> sent = mRelay->sent().mid(before);
        for (const FakeMicroscopeRelay::Sent &m : sent)
            QCOMPARE(m.bytes.size(), 190);
        QCOMPARE(mRelay->sentWhileStopped(), 0);
        // Consecutive messages with the same code are merged, so the expected sequence does not
        // depend on the number of boards or cycles. Configuration messages are labelled separately
        // because their first byte is not a code.
        QStringList order;
        for (const FakeMicroscopeRelay::Sent &m : sent) {
            const QString code = m.configuration ? "cfg" : QString::number(quint8(m.bytes.at(0)));
            if (order.isEmpty() || order.last() != code)
                order << code;
        }
        if (startInBootloader)
            QCOMPARE(order, QStringList({"25", "26", "30", "cfg"}));
        else
            QCOMPARE(order, QStringList({"cfg", "24", "cfg", "23", "25", "26", "30", "cfg"}));

        // PROGRAM messages: one per board each cycle, the first of the pass marked.
        const QList<QByteArray> program = mRelay->sentWithCode(25);
        // The 160 bytes give ten data records; with the address and end records that is twelve,
        // sent two at a time in six cycles. Each cycle addresses every board once, so three boards
        // receive 18 messages.
        QCOMPARE(program.size(), 6 * boards);
        const QByteArray addressRecord = QByteArray::fromHex("02000004000" "0FA");
        const QByteArray firstData = QByteArray::fromHex("10020000") + data.left(16);
        for (int c = 0; c < boards; ++c) {
            const QByteArray first = program.at(c);
            // The first message to a board has a six-byte header and the later ones four, the
            // extra two bytes being the mark of a new pass. The address record then takes bytes 6
            // to 12 and the first data record 13 to 33, its checksum at 33 included, so the fill
            // starts at 34.
            QCOMPARE(first.left(6), QByteArray::fromHex("19") + char(c) + QByteArray::fromHex("19190019"));
            QCOMPARE(first.mid(6, 7), addressRecord);
            QCOMPARE(first.mid(13, 20), firstData);
            QCOMPARE(first.mid(34), QByteArray(190 - 34, 0x40));
            // The messages are ordered by cycle and by board within it, so the second cycle begins
            // at index boards and the sixth at 5 * boards. After a four-byte header comes a data
            // record, whose first byte is its length, 0x10.
            const QByteArray later = program.at(boards + c);
            QCOMPARE(later.left(4), QByteArray::fromHex("19") + char(c) + QByteArray::fromHex("1900"));
            QCOMPARE(later.at(4), char(0x10));
            // The last cycle: the last data record and the end record, then the fill.
            const QByteArray last = program.at(5 * boards + c);
            // The last data record takes 21 bytes after the four-byte header, that is 4 to 24. The
            // five-byte end record follows at 25 and the fill at 30.
            QCOMPARE(last.mid(25, 5), QByteArray::fromHex("00000001FF"));
            QCOMPARE(last.mid(30), QByteArray(190 - 30, 0x40));
        }
        QCOMPARE(mRelay->markerErrors(), 0);
        for (int c = 0; c < boards; ++c)
            QVERIFY(flashHolds(mRelay->board(c), data, 0x200));
        // Each board is verified and reported by itself, so the log has one line per board.
        QCOMPARE(d.text().count(".HEX File CRC verification successful."), boards);
        const QList<QByteArray> crc = mRelay->sentWithCode(26);
        QCOMPARE(crc.size(), boards);
        QCOMPARE(quint8(crc.first().at(1)), quint8(0));

        // Disconnecting stops the driver.
        d.button("pb_connect_channels")->click();
        QVERIFY(!mRelay->started());
        QCOMPARE(mRelay->kills(), mRelay->starts());
    }

    // With two boards, the 64 bytes make four data records plus address and end: six records,
    // three cycles, 6 PROGRAM messages. A fault before programming must leave that count at 0, one
    // in the verification must leave it complete.
    void canUpdateFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("programMessages");
        QTest::newRow("an erase reply lost") << "erase" << "1 of 2 light-source boards confirmed the erase" << 0;
        QTest::newRow("no bootloader after the reset") << "boot" << "No bootloader detected!" << 0;
        QTest::newRow("a CRC reply lost") << "crc" << "1 of 2 light-source boards answered the verification" << 6;
        QTest::newRow("CRC mismatch") << "mismatch" << ".HEX File CRC verification failed." << 6;
    }

    void canUpdateFailures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        QFETCH(int, programMessages);
        // The relay answers for one of its two boards only in the erase and crc rows. A partial
        // answer has to count as a failure for the whole update, with the number that did answer
        // in the message.
        if (fault == "erase")
            mRelay->erasingBoards = 1;
        else if (fault == "boot")
            mRelay->answerBootloader = false;
        else if (fault == "crc")
            mRelay->crcBoards = 1;
        else if (fault == "mismatch")
            mRelay->corruptCrc = true;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Firmware (channel(s)) connected"), 3000);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_2.0.hex",
                                                FirmwareFiles::hexText(FirmwareFiles::pattern(64, 2), 0, 16)));
        d.button("pb_load_channels")->click();
        d.button("pb_update_channels")->click();
        WAIT_FOR(d.text().contains(expected), 3000);
        QTest::qWait(100);
        QVERIFY(!d.text().contains(SUCCESS));
        QCOMPARE(mRelay->sentWithCode(25).size(), programMessages);
        // Not started with an unverified firmware.
        QCOMPARE(mRelay->sentWithCode(30).size(), 0);
        QCOMPARE(mRelay->sentWhileStopped(), 0);
        // Without a bootloader there is nothing left to talk to, so the driver is stopped. In the
        // other rows the connection and the loaded file are kept and the update can be tried
        // again.
        if (fault == "boot") {
            QVERIFY(!mRelay->started());
            QCOMPARE(d.dual(), QString("100100"));
        } else {
            QVERIFY(d.text().contains("Firmware update failed"));
            QCOMPARE(d.dual(), QString("000111"));
        }
    }

    // Both ends of the board count are refused with the same message: 0 and 0x80. The third row
    // has boards but no file, and fails on reading it.
    void canUpdateRefusedBeforeSending_data()
    {
        QTest::addColumn<int>("boards");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("no board") << 0 << true;
        QTest::newRow("0x80 boards") << 0x80 << true;
        QTest::newRow("no file") << 2 << false;
    }

    void canUpdateRefusedBeforeSending()
    {
        QFETCH(int, boards);
        QFETCH(bool, withFile);
        mRelay->boardCount = boards;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Firmware (channel(s)) connected"), 3000);
        if (withFile) {
            mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_2.0.hex",
                                                    FirmwareFiles::hexText(FirmwareFiles::pattern(64, 2), 0, 16)));
            d.button("pb_load_channels")->click();
        }
        const int before = mRelay->sent().size();
        // The signal is emitted directly because Update is disabled in the row without a file and
        // a click would do nothing. This tests the updater's own checks behind the button.
        emit d.view->sendUpdateFirmware(nsFirmware::Channels);
        QTest::qWait(50);
        // Not even the reset may have gone out, since it would take working boards out of their
        // application for an update that cannot follow.
        QCOMPARE(mRelay->sent().size(), before);
        QVERIFY(!d.text().contains(SUCCESS));
        QVERIFY(d.text().contains(withFile ? "No light-source board to update" : ".HEX File reading failed"));
    }

    void canStopsMidProgramming_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("closing the dialog") << "close";
        QTest::newRow("motherboard tab refused meanwhile") << "mother";
    }

    void canStopsMidProgramming()
    {
        QFETCH(QString, how);
        // The 6400 bytes make 400 data records and, with address and end, 402 records in 201
        // cycles. At 5 ms each this lasts about a second, long enough for the action to fall in
        // the middle.
        FirmwareTimings::current().canCycleMs = 5;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Firmware (channel(s)) connected"), 3000);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_big.hex",
                                                FirmwareFiles::hexText(FirmwareFiles::pattern(16 * 400, 4), 0, 16)));
        d.button("pb_load_channels")->click();
        // Acts as soon as the first program frame is out, whatever the erase before it took.
        bool acted = false;
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(5);
        // This runs inside the click on Update, from the event loop that the update keeps turning
        // while it waits. A failed QVERIFY in here returns from the lambda only, so acted is
        // needed to prove outside that the action took place.
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            if (mRelay->sentWithCode(25).isEmpty() && waited.elapsed() < testTime::ms(5000))
                return;
            // Stopped before acting, because the action can process events itself and a second
            // tick would repeat it.
            poll.stop();
            acted = true;
            QVERIFY(mRelay->sentWithCode(25).size() > 0);
            if (how == "disconnect") {
                d.button("pb_connect_channels")->click();
            } else if (how == "close") {
                d.view->reject();
            } else {
                // With the light sources connected this button is disabled and click() would have
                // no effect. Enabling it by hand reaches the updater's own refusal.
                d.button("pb_connect_mother")->setEnabled(true);
                d.button("pb_connect_mother")->click();
                QVERIFY(d.text().contains("The light sources are busy"));
                QVERIFY(!d.button("pb_connect_mother")->isChecked());
                // The refused motherboard connection does not end the update, so this row finishes
                // it with a disconnection and can share the checks below with the others.
                d.button("pb_connect_channels")->click();
            }
        });
        poll.start();
        d.button("pb_update_channels")->click(); // returns when the update has ended
        QVERIFY(acted);
        QVERIFY(d.text().contains("Firmware update interrupted"));
        QVERIFY(!d.text().contains(SUCCESS));
        QVERIFY(!mRelay->started());
        QCOMPARE(mRelay->kills(), mRelay->starts());
        QCOMPARE(mRelay->sentWhileStopped(), 0);
        // An undisturbed run would send 402 messages to two boards, so staying below 400 shows
        // that programming stopped early.
        QVERIFY(mRelay->sentWithCode(25).size() < 2 * 200);
        QCOMPARE(mRelay->sentWithCode(30).size(), 0);
        QCOMPARE(d.button("pb_connect_channels")->text(), QString("Connect"));
        QVERIFY(updater.motherboardCommunicator() == nullptr);
    }

    void canCommunicatorDestroyedDuringItsWaits_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("connecting") << "connect";
        QTest::newRow("programming") << "program";
    }

    // The communicator is used without updater or dialog so that the test alone owns it and can
    // delete it at a chosen moment. Its methods wait in nested event loops, and the delete runs
    // from such a loop while the method is still on the stack.
    void canCommunicatorDestroyedDuringItsWaits()
    {
        // Destroyed while one of its nested waits runs: the wait returns without touching it
        // and the driver it started is stopped.
        QFETCH(QString, wait);
        FirmwareTimings::current().canCycleMs = 5;
        auto *communicator = new Microscope2ColorFirmwareChannelCommunicator;
        QPointer<Microscope2ColorFirmwareChannelCommunicator> guard(communicator);
        if (wait == "connect") {
            // The relay connects after 300 ms and the deletion comes at 50 ms, so the wait for the
            // connection is certainly still open.
            mRelay->connectAfterMs = 300;
            QTimer::singleShot(50, [communicator]() { delete communicator; });
            QVERIFY(!communicator->connectAndIdentify());
        } else {
            QVERIFY(communicator->connectAndIdentify());
            // The board count and version arrive after connectAndIdentify() has returned, and the
            // update needs the count to know whom to address.
            WAIT_FOR(communicator->channelCount() == 2 && communicator->versionMajor() == 1, 3000);
            const QString path = FirmwareFiles::write(mDir.path(), "Quillstrand_big.hex",
                                                      FirmwareFiles::hexText(FirmwareFiles::pattern(16 * 400, 4), 0, 16));
            QVERIFY(communicator->fileManager()->openFirmwareFile(path));
            QTimer::singleShot(100, [communicator]() { delete communicator; });
            QVERIFY(!communicator->startFirmwareUpdate());
        }
        // The QPointer becomes null when the object is destroyed, which proves that the false
        // result came from the deletion and not from an ordinary failure. From here on the raw
        // pointer must not be used.
        QVERIFY(guard.isNull());
        QVERIFY(!mRelay->started());
        QCOMPARE(mRelay->kills(), mRelay->starts());
        QCOMPARE(mRelay->sentWhileStopped(), 0);
    }

    // ---- figures and screenshots ------------------------------------------------------------

    void canProgrammingTime()
    {
        // The time a 20,000-record file takes to the boards at a shortened cycle, scaled to the
        // 60 ms cycle (ORVEX_FIRMWARE_TIMING).
        if (qEnvironmentVariableIsEmpty("ORVEX_FIRMWARE_TIMING"))
            QSKIP("ORVEX_FIRMWARE_TIMING not set");
        const int cycle = 2;
        FirmwareTimings::current().canCycleMs = cycle;
        FirmwareTimings::current().canCrcWaitMs = 5000;
        Microscope2ColorFirmwareUpdater updater;
        Dialog d{updater.view()};
        WAIT_FOR(d.dual() == "100100", 5000);
        d.button("pb_connect_channels")->click();
        WAIT_FOR(d.text().contains("Firmware (channel(s)) connected"), 3000);
        const QByteArray data = FirmwareFiles::pattern(16 * 19990, 5);
        mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_big.hex", FirmwareFiles::hexText(data, 0, 16)));
        d.button("pb_load_channels")->click();
        const int records = updater.channelCommunicator()->fileManager()->getLineCount();
        QElapsedTimer clock;
        clock.start();
        d.button("pb_update_channels")->click();
        const qint64 elapsed = clock.elapsed();
        QVERIFY(d.text().contains(SUCCESS));
        // Each cycle sends one PROGRAM message to each of the two boards, hence the division.
        const int cycles = mRelay->sentWithCode(25).size() / 2;
        // What remains after the pauses is spread over the cycles, including the erase and the
        // verification, since the clock covers the whole click. With 10000 cycles in 25000 ms at 2
        // ms it gives 0.5 ms each, and 10000 * 60.5 ms makes 605 s for the real cycle.
        const double overheadPerCycle = double(elapsed - qint64(cycles) * cycle) / cycles;
        const double scaled = cycles * (60.0 + overheadPerCycle) / 1000.0;
        qInfo("%d records, %d cycles in %lld ms at a %d ms cycle (%.3f ms overhead per cycle): %.0f s at 60 ms",
              records, cycles, elapsed, cycle, overheadPerCycle, scaled);
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("ORVEX_SHOT_DIR");
        if (dir.isEmpty())
            QSKIP("ORVEX_SHOT_DIR not set");
        auto box = pulseGenerator("ZEKA4V3.1");
        mBus->boards.push_back(box);
        // Two boards share the bus for the first two pictures; each updater picks its own by ID
        // and serial.
        mBus->boards.push_back(microscopeBootloader("Microscope1-0042", 2));
        {
            // Each updater lives in its own block, so its dialog and connection are gone before
            // the next one is built.
            ZEKAFirmwareUpdater updater;
            Dialog d{updater.view()};
            d.view->show();
            WAIT_FOR(d.zeka() == "100", 5000);
            d.button("pb_connect")->click();
            mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "ZEKA4_V4.1.hex",
                                                    FirmwareFiles::hexText(FirmwareFiles::pattern(3000), 0, 16)));
            d.button("pb_load")->click();
            d.button("pb_update")->click();
            WAIT_FOR(d.text().contains(SUCCESS), 20000);
            QVERIFY(d.view->grab().save(dir + "/zeka_updater.png"));
        }
        {
            MicroscopeFirmwareUpdater updater;
            Dialog d{updater.view()};
            d.view->show();
            WAIT_FOR(d.single() == "100", 5000);
            d.button("pb_connect_mother")->click();
            WAIT_FOR(d.text().contains("Version 2.2"), 5000);
            mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Vistrel_1.mcs",
                                                    FirmwareFiles::hexText(FirmwareFiles::pattern(0x10000 + 64), 0, 32)));
            d.button("pb_load_mother")->click();
            // Taken with the file loaded and Update not pressed, which shows all three buttons
            // enabled.
            QVERIFY(d.view->grab().save(dir + "/microscope_updater.png"));
        }
        {
            // The 960 bytes make 62 records and 31 cycles, so at 20 ms the update lasts at least
            // 600 ms. The picture at 400 ms therefore shows it under way.
            FirmwareTimings::current().canCycleMs = 20;
            Microscope2ColorFirmwareUpdater updater;
            Dialog d{updater.view()};
            d.view->show();
            WAIT_FOR(d.dual() == "100100", 5000);
            d.tabs()->setCurrentIndex(1);
            d.button("pb_connect_channels")->click();
            WAIT_FOR(d.text().contains("Firmware (channel(s)) connected"), 3000);
            mPrompt->queuePath(FirmwareFiles::write(mDir.path(), "Quillstrand_s.hex",
                                                    FirmwareFiles::hexText(FirmwareFiles::pattern(16 * 60), 0, 16)));
            d.button("pb_load_channels")->click();
            // Must be armed before the click, which returns only at the end of the update. The
            // timer fires in the event loop inside it, and the second picture is taken after it.
            QTimer::singleShot(400, [&]() { QVERIFY(d.view->grab().save(dir + "/microscope2color_updating.png")); });
            d.button("pb_update_channels")->click();
            QVERIFY(d.view->grab().save(dir + "/microscope2color_updater.png"));
        }
    }

private:
    // Shared by all tests and removed with the object. Several tests write the same file name
    // again, each time with the contents it needs, just before loading it.
    QTemporaryDir mDir;
    std::shared_ptr<FakeFirmwareBus> mBus;
    std::shared_ptr<FakeMicroscopeRelay> mRelay;
    QScopedPointer<ScriptedPrompt> mPrompt;
};

// The tests use widgets, so the generated main() has to create a QApplication. As the Q_OBJECT
// class is defined in a source file, its moc output is included after it.
QTEST_MAIN(TestFirmwareProducts)
#include "test_firmwareproducts.moc"
