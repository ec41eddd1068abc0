/*
 * Checks the TriggerOptionsView dialog from both sides: what its owner pushes in (capabilities,
 * settings, progress range, file name) and what it sends out by signals when the user changes
 * something, starts, stops or closes. Signals are caught with QSignalSpy or, where their order
 * matters, with lambdas that add to a shared list. Capabilities decide which pages, widgets and
 * output modes are offered, and a separate test checks how they are derived from a firmware
 * version. Each test function that needs a dialog creates its own.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include "microscope/TriggerOptionsView.h"
#include "tests/support/WindowHelpers.h"

using Settings = TriggerOptionsView::TriggerSettings;
using Capabilities = TriggerOptionsView::TriggerCapabilities;

class TestTriggerOptionsView : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void capabilities_data();
    void capabilities();
    void firmware_data();
    void firmware();
    void imagesPerTrigger();
    void gatedMode();
    void startStopLocksRestart();
    void closingWhileStarted();
    void applySettings_data();
    void applySettings();
    void browseAndFilename();
    void screenshot();
};

namespace {
QStringList modes(TriggerOptionsView& view)
{
    return comboTexts(child<QComboBox>(view, "cb_mode"));
}
} // namespace

void TestTriggerOptionsView::form()
{
    TriggerOptionsView view;
    QCOMPARE(view.windowTitle(), QStringLiteral("Triggering Options"));
    QCOMPARE(view.size(), QSize(543, 191));
    QCOMPARE(child<QSpinBox>(view, "sb_images")->minimum(), 1);
    QCOMPARE(child<QSpinBox>(view, "sb_images")->maximum(), 50000);
    QCOMPARE(modes(view), QStringList({"Normal (Follower)", "Triggered w/ each frame"}));
    // The mode is kept as item data and differs from the row: row 0 holds mode 1 and row 1 holds
    // mode 2.
    QCOMPARE(child<QComboBox>(view, "cb_mode")->itemData(0).toInt(), 1);
    QCOMPARE(child<QComboBox>(view, "cb_mode")->itemData(1).toInt(), 2);
    QVERIFY(child<QLabel>(view, "lb_gatedMode")->isHidden());
    // This short text stands until setTriggerCapabilities() puts in one that names a version.
    QCOMPARE(child<QLabel>(view, "lb_noTrigIn")->text(), QStringLiteral("Update to a newer version."));
    // A new dialog reports mode 0 though "Normal (Follower)" is shown.
    QCOMPARE(view.getTriggerSettings().triggerOutMode, 0);
    QCOMPARE(view.getTriggerSettings().framesPerTrigger, 1);
}

void TestTriggerOptionsView::capabilities_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<bool>("dual");
    QTest::addColumn<int>("inPage");
    QTest::addColumn<int>("outPage");
    QTest::addColumn<bool>("gatedEnabled");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QString>("version");
    const QStringList both{"Normal (Follower)", "Triggered w/ each frame"};
    QTest::newRow("{0,0}") << 0 << 0 << false << 1 << 1 << true << both << "1.7";
    // Input support 1 keeps page 0 but disables gating and the progress bar. Output support 1
    // leaves only the first mode.
    QTest::newRow("{1,1}") << 1 << 1 << false << 0 << 0 << false << QStringList{"Normal (Follower)"} << "1.7";
    // Output support 2 leaves only the second mode, and a dual sensor raises the version named in
    // the labels to 3.0.
    QTest::newRow("{1,2,dual}") << 1 << 2 << true << 0 << 0 << false << QStringList{"Triggered w/ each frame"}
                                << "3.0";
    QTest::newRow("{3,3}") << 3 << 3 << false << 0 << 0 << true << both << "1.7";
    // Input support 2 is handled like 3. Output support 7 matches none of the other rows' usable
    // values and shows page 1, as 0 does, with both modes still in the list.
    QTest::newRow("{2,7}") << 2 << 7 << false << 0 << 1 << true << both << "1.7";
}

void TestTriggerOptionsView::capabilities()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(bool, dual);
    QFETCH(int, inPage);
    QFETCH(int, outPage);
    QFETCH(bool, gatedEnabled);
    QFETCH(QStringList, modes);
    QFETCH(QString, version);
    TriggerOptionsView view;
    view.setTriggerCapabilities(Capabilities{in, out, dual});
    QCOMPARE(child<QStackedWidget>(view, "sw_trigIn")->currentIndex(), inPage);
    QCOMPARE(child<QStackedWidget>(view, "sw_trigOut")->currentIndex(), outPage);
    QCOMPARE(child<QCheckBox>(view, "cb_gated")->isEnabled(), gatedEnabled);
    QCOMPARE(child<QProgressBar>(view, "progressBar")->isEnabled(), in != 1);
    // The fetched column hides the helper of the same name, so the helper needs the leading ::.
    QCOMPARE(::modes(view), modes);
    // Output needs a later firmware than input on a single sensor, 1.17 against 1.7, while a dual
    // sensor needs 3.0 for both. These are the same limits that firmware_data() tests.
    const QString outVersion = dual ? "3.0" : "1.17";
    // The character 0x2265 is the "greater than or equal" sign.
    QCOMPARE(child<QLabel>(view, "lb_noTrigIn")->text(),
             QString("Update microscope firmware to a newer version (%1V%2) to get all the triggering options.")
                 .arg(QChar(0x2265))
                 .arg(version));
    QVERIFY(child<QLabel>(view, "lb_noTrigOut")->text().contains(QString(QChar(0x2265)) + "V" + outVersion + ")"));
    // The only remaining entry is now in row 0 but still carries mode 2, so the mode must be read
    // from the item data and never from the row.
    if (out == 2)
        QCOMPARE(child<QComboBox>(view, "cb_mode")->itemData(0).toInt(), 2);
}

void TestTriggerOptionsView::firmware_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<bool>("dual");
    QTest::newRow("1.6") << 1 << 6 << 1 << 0 << false;
    // Rows come in pairs around each limit: 1.6 and 1.7 for input, 1.16 and 1.17 for output. The
    // minor number must be compared as an integer, because as a decimal fraction 1.16 would be
    // lower than 1.7 and lose its input support.
    QTest::newRow("1.7") << 1 << 7 << 3 << 0 << false;
    QTest::newRow("1.16") << 1 << 16 << 3 << 0 << false;
    QTest::newRow("1.17") << 1 << 17 << 3 << 3 << false;
    // Major version 2 already counts as dual sensor but supports neither input nor output. Both
    // arrive with 3.0.
    QTest::newRow("2.5 two sensors") << 2 << 5 << 0 << 0 << true;
    QTest::newRow("3.0 two sensors") << 3 << 0 << 3 << 3 << true;
}

void TestTriggerOptionsView::firmware()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(bool, dual);
    const Capabilities c = TriggerOptionsView::capabilitiesForFirmware(major, minor);
    QCOMPARE(c.trigInSupport, in);
    QCOMPARE(c.trigOutSupport, out);
    QCOMPARE(c.isDualSensor, dual);
}

void TestTriggerOptionsView::imagesPerTrigger()
{
    TriggerOptionsView view;
    view.show();
    QSignalSpy sent(&view, &TriggerOptionsView::sendTriggerSettings);
    auto* images = child<QSpinBox>(view, "sb_images");
    images->setFocus();
    images->selectAll();
    // One step up from the initial 1 gives 2 and must send the settings exactly once.
    QTest::keyClick(images, Qt::Key_Up);
    QCOMPARE(sent.size(), 1);
    // The spy keeps arguments as QVariant, so the settings type must be known to Qt's meta-type
    // system to be read back.
    const auto settings = sent.at(0).at(0).value<Settings>();
    QCOMPARE(settings.framesPerTrigger, 2);
    QCOMPARE(settings.isGated, false);
    // Changing the image count does not touch the mode: it is still 0, although the row shown
    // carries mode 1.
    QCOMPARE(settings.triggerOutMode, 0);

    // Moving from row 0 to row 1 is a real change, so the combo box signals it. Setting the
    // current row again would send nothing.
    child<QComboBox>(view, "cb_mode")->setCurrentIndex(1);
    QCOMPARE(sent.last().at(0).value<Settings>().triggerOutMode, 2);
}

void TestTriggerOptionsView::gatedMode()
{
    TriggerOptionsView view;
    // Children of a window that is not shown are never visible, so the !isVisible() checks below
    // would prove nothing without this.
    view.show();
    QSignalSpy sent(&view, &TriggerOptionsView::sendTriggerSettings);
    auto* gated = child<QCheckBox>(view, "cb_gated");
    // A check box reacts only to clicks on its indicator or text, not on its whole area, so the
    // click is aimed 8 pixels inside the right edge at half height.
    QTest::mouseClick(gated, Qt::LeftButton, {}, QPoint(gated->width() - 8, gated->height() / 2));
    QVERIFY(gated->isChecked());
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.at(0).at(0).value<Settings>().isGated);
    // In gated mode the explaining label takes the place of the image count and the progress bar.
    // Unchecking swaps them back.
    QVERIFY(child<QLabel>(view, "lb_gatedMode")->isVisible());
    QVERIFY(!child<QSpinBox>(view, "sb_images")->isVisible());
    QVERIFY(!child<QLabel>(view, "lb_images")->isVisible());
    QVERIFY(!child<QProgressBar>(view, "progressBar")->isVisible());
    gated->setChecked(false);
    QVERIFY(child<QSpinBox>(view, "sb_images")->isVisible());
    QVERIFY(!child<QLabel>(view, "lb_gatedMode")->isVisible());
}

void TestTriggerOptionsView::startStopLocksRestart()
{
    TriggerOptionsView view;
    view.show();
    QSignalSpy started(&view, &TriggerOptionsView::startTrigger);
    auto* start = child<QPushButton>(view, "pb_start");
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toBool(), true);
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    // While started, the inputs are locked so that the settings cannot change during a run.
    QVERIFY(!child<QCheckBox>(view, "cb_gated")->isEnabled());
    QVERIFY(!child<QSpinBox>(view, "sb_images")->isEnabled());
    QVERIFY(!child<QPushButton>(view, "pb_target")->isEnabled());
    // A range of 0 to 0 turns a QProgressBar into a busy indicator. Stopping must bring the
    // maximum back to 100, which is checked below.
    view.setProgressRange(0, 0);

    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.size(), 2);
    QCOMPARE(started.at(1).at(0).toBool(), false);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QCOMPARE(child<QProgressBar>(view, "progressBar")->maximum(), 100);
    QVERIFY(child<QSpinBox>(view, "sb_images")->isEnabled());
    // Pressing again at once does nothing; after 500 ms it starts again.
    QVERIFY(!start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.size(), 2);
    // The macro keeps the event loop running while it polls, so the timer that enables the button
    // can fire. The 2000 ms are only an upper limit, and the wait ends as soon as the button is
    // enabled.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 2000);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(started.size(), 3);
}

void TestTriggerOptionsView::closingWhileStarted()
{
    TriggerOptionsView view;
    view.show();
    QStringList order;
    // The lambdas run directly from each emit, so the list holds the signals in the order they
    // were sent.
    connect(&view, &TriggerOptionsView::sendTriggerSettings, this, [&order] { order << "settings"; });
    connect(&view, &TriggerOptionsView::startTrigger, this,
            [&order](bool on) { order << (on ? "start" : "stop"); });
    connect(&view, &QDialog::finished, this, [&order] { order << "finished"; });
    QTest::mouseClick(child<QPushButton>(view, "pb_start"), Qt::LeftButton);
    // Removes what pressing Start added, so that only signals from closing are compared.
    order.clear();
    view.close();
    // The settings must go out before the stop. Only the first two entries are compared, so later
    // ones such as "finished" do not matter.
    QCOMPARE(order.mid(0, 2), QStringList({"settings", "stop"}));
    QVERIFY(!view.isVisible());
    // The button must be released too, or the dialog would still look started when shown again.
    QVERIFY(!child<QPushButton>(view, "pb_start")->isChecked());

    // Closing when idle emits nothing.
    view.show();
    order.clear();
    view.close();
    // The list may still hold "finished", so only "stop" is looked for.
    QVERIFY(!order.contains("stop"));
}

void TestTriggerOptionsView::applySettings_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("index");
    // Mode 0 has no entry of its own and falls back to row 0.
    QTest::newRow("mode 0") << 0 << 0;
    QTest::newRow("mode 1") << 1 << 0;
    QTest::newRow("mode 2") << 2 << 1;
}

void TestTriggerOptionsView::applySettings()
{
    QFETCH(int, mode);
    QFETCH(int, index);
    TriggerOptionsView view;
    // Starts on the other row, so the test passes only if setTriggerSettings() really moves the
    // selection: for index 0 it starts at 1.
    child<QComboBox>(view, "cb_mode")->setCurrentIndex(1 - index);
    view.setTriggerSettings(Settings{true, 40, mode});
    QCOMPARE(child<QComboBox>(view, "cb_mode")->currentIndex(), index);
    QVERIFY(child<QCheckBox>(view, "cb_gated")->isChecked());
    QCOMPARE(child<QSpinBox>(view, "sb_images")->value(), 40);
    QCOMPARE(view.getTriggerSettings().framesPerTrigger, 40);
    // The mode reported is the one of the selected row, so an applied 0 comes back as 1, unlike in
    // a new dialog, which reports 0.
    QCOMPARE(view.getTriggerSettings().triggerOutMode, index + 1);
}

void TestTriggerOptionsView::browseAndFilename()
{
    TriggerOptionsView view;
    view.show();
    // The dialog does not choose the file itself. It only asks by signal, and the path comes back
    // through onFilenameChanged().
    QSignalSpy browse(&view, &TriggerOptionsView::selectSavingFilename);
    QTest::mouseClick(child<QPushButton>(view, "pb_target"), Qt::LeftButton);
    QCOMPARE(browse.size(), 1);
    view.onFilenameChanged("/data/run_000.tif");
    QCOMPARE(child<QLineEdit>(view, "le_target")->text(), QStringLiteral("/data/run_000.tif"));
    // Read-only, so the user cannot type a path that the owner of the dialog does not know about.
    QVERIFY(child<QLineEdit>(view, "le_target")->isReadOnly());
}


// With ORVEX_SCREENSHOT_DIR set, saves the dialog as the user sees it (run under Xvfb).
void TestTriggerOptionsView::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    TriggerOptionsView view;
    // Input support 3 and output support 1 both select page 0, so both pictures show usable
    // controls, the second with a single output mode.
    view.setTriggerCapabilities(Capabilities{3, 1, false});
    view.onFilenameChanged("/home/lab/Desktop/DefaultAcquisition_000.tif");
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(view.grab().save(dir + "/trigger_options_in.png"));
    // grab() draws only the current tab, so the tab is switched between the two pictures.
    child<QTabWidget>(view, "tabWidget")->setCurrentIndex(1);
    QVERIFY(view.grab().save(dir + "/trigger_options_out.png"));
}

QTEST_MAIN(TestTriggerOptionsView)
#include "test_triggeroptionsview.moc"
