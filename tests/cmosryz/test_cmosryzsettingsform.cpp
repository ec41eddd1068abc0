// The photometry settings form and its configuration dialog, driven by object name as a user
// would: presets, rate lists by format and preset, camera choice, trigger sources, restoring a
// record, previews, and the dialog's OK / Apply / Cancel.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include "cmosryz/CmosRyzChannelConfigurationView.h"
#include "cmosryz/CmosRyzSettingsWidget.h"
#include "plots/PreviewPlot.h"
#include "tests/support/WindowHelpers.h"

namespace {
// Reads the integer data of the rows and not their text, so it serves the rate list (Hz) and the
// trigger list (source values) alike.
QList<int> rates(QComboBox* box)
{
    QList<int> list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemData(i).toInt();
    return list;
}

// Single rows are switched off through their model item while the box itself stays enabled, so the
// item's flags have to be read here rather than isEnabled().
bool rowEnabled(QComboBox* box, int row)
{
    return box->model()->flags(box->model()->index(row, 0)) & Qt::ItemIsEnabled;
}

// The frequency and the period state the same thing twice (20 Hz, 50 ms) and have to be changed
// together. With 10 ms on, the signal is high for a fifth of each period.
QSharedPointer<ZEKASettings> squareChannel(int index, nsZEKA::Mode mode = nsZEKA::Square)
{
    QSharedPointer<ZEKASettings> s(new ZEKASettings());
    s->setChannelIndex(index);
    s->setMode(mode);
    s->setFrequencyInHz(20);
    s->setPeriodInMs(50);
    s->setTimeOnInMs(10);
    s->setIsActive(true);
    return s;
}
} // namespace

// Widgets are looked up by object name at run time, so renaming one in the form breaks these tests
// and not the build. The form holds five preset records. A choice of rate, binning, trigger or
// first camera goes into every one of them, which is why many checks loop over rows 0 to 4, and
// getSettings() hands out the record of the selected row. The last two tests drive the dialog that
// wraps the form. Each test builds its own form or dialog, so no state passes between them.
class TestCmosRyzSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    void constructionState();
    void ratesByFormatAndPreset_data();
    void ratesByFormatAndPreset();
    void keepsRowPositionAcrossFormats();
    void cameraOneReordersSerials();
    void serialsEnableRows_data();
    void serialsEnableRows();
    void triggerSources();
    void applySettingsShowsRecord_data();
    void applySettingsShowsRecord();
    void previews();
    void dialogButtons();
    void dialogRelaysToForm();
};

void TestCmosRyzSettingsForm::constructionState()
{
    CmosRyzSettingsWidget form;
    auto* preset = child<QComboBox>(&form, "cb_presetOptions");
    // The rows are not in the order of the record's preset numbers. Rows 0 to 4 hold 1-2-2, 2-3-2,
    // 2-3-3, 1-1-1 and 1-3-3 (cameras, excitations, cycles), for which getSettingPreset() gives 1,
    // 3, 4, 0 and 2.
    QCOMPARE(preset->count(), 5);
    QCOMPARE(preset->currentIndex(), 0);
    QCOMPARE(preset->currentText(), QStringLiteral("1 CAM - 2 EXC / 2 Cycles"));
    QCOMPARE(preset->maximumWidth(), 160);
    QCOMPARE(child<QLabel>(&form, "lb_presetInfo")->text(),
             QStringLiteral("* One camera working on two different excitations, split on two cycles"));
    // The first list is written with a space, "20 Hz". Lists refilled after a change of format or
    // preset are written without one, as in "100Hz" further down, so a comparison by text has to
    // know which list it is looking at.
    QCOMPARE(child<QComboBox>(&form, "cb_cycleTime")->currentText(), QStringLiteral("20 Hz"));
    QCOMPARE(child<QComboBox>(&form, "cb_resolution")->currentText(), QStringLiteral("1024x1024"));
    QVERIFY(child<QRadioButton>(&form, "rb_none")->isChecked());
    QCOMPARE(child<QComboBox>(&form, "cb_triggerMode")->currentText(), QStringLiteral("Triggered"));
    // The list stays empty until fillTriggerSources() is called.
    QCOMPARE(child<QComboBox>(&form, "cb_triggers")->count(), 0);
    QCOMPARE(child<QLabel>(&form, "label")->text(), QStringLiteral("Preset Options *"));
    QCOMPARE(child<QLabel>(&form, "label_4")->text(), QStringLiteral("Camera 1"));
    // The form is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the widget itself was hidden.
    QVERIFY(child<QPushButton>(&form, "tb_updatePreview")->isHidden());
    for (PreviewPlot* plot : form.getPreviewPlots()) {
        QVERIFY(plot->isHidden());
        QVERIFY(!plot->isEnabled());
        QCOMPARE(plot->height(), 50);
    }
    QCOMPARE(child<PreviewPlot>(&form, "widget_preview_1")->yAxis->label(), QStringLiteral("CAM #2"));
    QCOMPARE(child<PreviewPlot>(&form, "widget_preview_4")->yAxis->label(), QStringLiteral("EXC #3"));
    const auto s = form.getSettings();
    QCOMPARE(s->getNbOfCamera(), 1);
    QCOMPARE(s->getNbExcitations(), 2);
    QCOMPARE(s->getNbOfCycle(), 2);
    QCOMPARE(s->getSamplingRate(), 20.0);
    // The selected record itself, not a copy.
    QCOMPARE(form.getSettings().data(), form.getPreset(0).data());
}

// Resolution rows 0, 1 and 2 are 1024x1024, 960x960 and 640x640. A refilled list keeps the
// selected row number, not the rate. The lists agree in their first three entries, and those long
// enough have 20 Hz at row 3, so the rate mostly seems to stay put.
void TestCmosRyzSettingsForm::ratesByFormatAndPreset_data()
{
    QTest::addColumn<int>("resolutionRow");
    QTest::addColumn<int>("presetRow");
    QTest::addColumn<QList<int>>("offered");
    QTest::addColumn<double>("rateInEveryRecord");
    // From 20 Hz at row 3 of the first list.
    QTest::newRow("1024, 1 CAM - 1 EXC keeps row 3") << 0 << 3 << QList<int>{3, 6, 10, 20, 30, 40} << 20.0;
    // The list has rows 0 to 2 only, so row 3 cannot be kept. The selection goes to row 0, and 3
    // Hz is written to all five records.
    QTest::newRow("1024, 2 CAM - 3 EXC / 3 Cycles falls to 3 Hz") << 0 << 2 << QList<int>{3, 6, 10} << 3.0;
    QTest::newRow("1024, 2 CAM - 3 EXC / 2 Cycles") << 0 << 1 << QList<int>{3, 6, 10, 20} << 20.0;
    QTest::newRow("640, 1 CAM - 1 EXC") << 2 << 3 << QList<int>{3, 6, 10, 20, 30, 40, 60, 100, 160} << 20.0;
    QTest::newRow("640, 2 CAM - 3 EXC / 3 Cycles") << 2 << 2 << QList<int>{3, 6, 10, 20, 30, 40, 60} << 20.0;
    QTest::newRow("960, 1 CAM - 1 EXC") << 1 << 3 << QList<int>{3, 6, 10, 20, 30, 40, 100} << 20.0;
    QTest::newRow("960, 1 CAM - 3 EXC / 3 Cycles") << 1 << 4 << QList<int>{3, 6, 10, 20, 30, 40} << 20.0;
    QTest::newRow("960, 2 CAM - 3 EXC / 3 Cycles") << 1 << 2 << QList<int>{3, 6, 10, 20, 30} << 20.0;
    QTest::newRow("1024, 1 CAM - 3 EXC / 3 Cycles") << 0 << 4 << QList<int>{3, 6, 10, 20} << 20.0;
    QTest::newRow("960, 1 CAM - 2 EXC / 2 Cycles") << 1 << 0 << QList<int>{3, 6, 10, 20, 30, 40} << 20.0;
}

void TestCmosRyzSettingsForm::ratesByFormatAndPreset()
{
    QFETCH(int, resolutionRow);
    QFETCH(int, presetRow);
    QFETCH(QList<int>, offered);
    QFETCH(double, rateInEveryRecord);
    CmosRyzSettingsWidget form;
    // With two serials the two-camera presets in rows 1 and 2 are enabled.
    form.setCameraSerials({"A", "B"});
    // Both changes refill the rate list, so the selected row has to survive two refills: first for
    // the new format with preset row 0, then for the new preset.
    child<QComboBox>(&form, "cb_resolution")->setCurrentIndex(resolutionRow);
    child<QComboBox>(&form, "cb_presetOptions")->setCurrentIndex(presetRow);
    auto* rate = child<QComboBox>(&form, "cb_cycleTime");
    QCOMPARE(rates(rate), offered);
    // Records of rows that are not selected get the rate as well, so switching presets later does
    // not bring back an older one.
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getSamplingRate(), rateInEveryRecord);
    // The row's text is the short "1024x1024" kind, while its data is the format string that the
    // record stores and that picks the rate list.
    QCOMPARE(form.getSettings()->getFormat(), child<QComboBox>(&form, "cb_resolution")->currentData().toString());
}

void TestCmosRyzSettingsForm::keepsRowPositionAcrossFormats()
{
    CmosRyzSettingsWidget form;
    child<QComboBox>(&form, "cb_presetOptions")->setCurrentIndex(3);
    child<QComboBox>(&form, "cb_resolution")->setCurrentIndex(1); // 960x960
    auto* rate = child<QComboBox>(&form, "cb_cycleTime");
    // Row 6 is the last of {3, 6, 10, 20, 30, 40, 100}. The 640x640 list has 60 at row 6 and 100
    // at row 7, so keeping the row changes the rate from 100 to 60 Hz even though 100 Hz is still
    // offered.
    rate->setCurrentIndex(6);
    QCOMPARE(rate->currentText(), QStringLiteral("100Hz"));
    QCOMPARE(form.getSettings()->getSamplingRate(), 100.0);
    child<QComboBox>(&form, "cb_resolution")->setCurrentIndex(2); // 640x640
    QCOMPARE(rate->currentIndex(), 6);
    QCOMPARE(rate->currentText(), QStringLiteral("60Hz"));
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getSamplingRate(), 60.0);
    // Binning: one choice, every record.
    QTest::mouseClick(child<QRadioButton>(&form, "rb_4x4"), Qt::LeftButton);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getBinFactor(), 4);
    // Row 1 is "Gated"; the form starts on row 0, "Triggered".
    child<QComboBox>(&form, "cb_triggerMode")->setCurrentIndex(1);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getTriggerMode(), 1);
}

void TestCmosRyzSettingsForm::cameraOneReordersSerials()
{
    CmosRyzSettingsWidget form;
    form.setCameraSerials({"A", "B"});
    auto* camera = child<QComboBox>(&form, "cb_cameraOne");
    QCOMPARE(camera->currentText(), QStringLiteral("A"));
    // The order of the serials says which camera is which: the first is camera one. Picking B
    // moves it to the front and leaves A as the second, so no serial is lost.
    camera->setCurrentIndex(1);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(form.getPreset(row)->getCameraOneSerial(), QStringLiteral("B"));
        QCOMPARE(form.getPreset(row)->getCameraSerials(), (QStringList{"B", "A"}));
    }
}

void TestCmosRyzSettingsForm::serialsEnableRows_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<bool>("twoCameraRows");
    QTest::addColumn<bool>("listsEnabled");
    QTest::addColumn<QString>("cameraOne");
    QTest::newRow("two") << QStringList{"A", "B"} << true << true << "A";
    QTest::newRow("one") << QStringList{"A"} << false << true << "A";
    QTest::newRow("none") << QStringList{} << false << false << "NO CAMERA DETECTED";
}

void TestCmosRyzSettingsForm::serialsEnableRows()
{
    QFETCH(QStringList, serials);
    QFETCH(bool, twoCameraRows);
    QFETCH(bool, listsEnabled);
    QFETCH(QString, cameraOne);
    CmosRyzSettingsWidget form;
    auto* preset = child<QComboBox>(&form, "cb_presetOptions");
    form.setCameraSerials({"X", "Y"});
    // Starting on a two-camera preset gives the form something to fall back from: with one serial
    // left, row 2 is disabled and the selection has to move to row 0, a one-camera preset.
    preset->setCurrentIndex(2);
    form.setCameraSerials(serials);
    // With no serial the whole list is disabled, so the single rows are not looked at.
    if (!serials.isEmpty()) {
        QCOMPARE(rowEnabled(preset, 1), twoCameraRows);
        QCOMPARE(rowEnabled(preset, 2), twoCameraRows);
        QCOMPARE(preset->currentIndex(), twoCameraRows ? 2 : 0);
    }
    QCOMPARE(preset->isEnabled(), listsEnabled);
    QCOMPARE(child<QComboBox>(&form, "cb_cameraOne")->isEnabled(), listsEnabled);
    QCOMPARE(child<QComboBox>(&form, "cb_cameraOne")->currentText(), cameraOne);
    // The placeholder text ends up in the record as its camera one serial. Code that reads the
    // serial has to reckon with "NO CAMERA DETECTED" and not just with an empty string.
    QCOMPARE(form.getSettings()->getCameraOneSerial(), cameraOne);
}

void TestCmosRyzSettingsForm::triggerSources()
{
    CmosRyzSettingsWidget form;
    auto* triggers = child<QComboBox>(&form, "cb_triggers");
    form.fillTriggerSources();
    QCOMPARE(triggers->count(), 4);
    QCOMPARE(triggers->itemText(2), QStringLiteral("DI/O #2 "));
    // Rows 0 to 3 carry the values 0, 6, 7 and 8, the same ones validationError() accepts. The
    // value stored in a record is this data and not the row number.
    QCOMPARE(rates(triggers), (QList<int>{0, 6, 7, 8}));
    // The argument is a channel index counted from 0, while a source value is that index plus 1.
    // Channel 6 is "DI/O #2", its source value is 7, and it sits in row 2.
    form.disableTriggerSource(6, false);
    QVERIFY(rowEnabled(triggers, 2));
    form.disableTriggerSource(6, true);
    QVERIFY(!rowEnabled(triggers, 2));
    QVERIFY(rowEnabled(triggers, 1));
    QVERIFY(rowEnabled(triggers, 3));
    triggers->setCurrentIndex(3);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getTriggerSource(), 8);
    // Refilling starts again from "Manual" in every record.
    form.fillTriggerSources();
    for (int row = 0; row < 5; ++row)
        QCOMPARE(form.getPreset(row)->getTriggerSource(), 0);
}

void TestCmosRyzSettingsForm::applySettingsShowsRecord_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("bin");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("presetRow");
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<QString>("binButton");
    QTest::addColumn<QString>("sourceText");
    QTest::newRow("2-3-3, DI/O #2") << 2 << 3 << 3 << 6 << 2 << 7 << 2 << "6Hz"
                                    << "rb_2x2" << "DI/O #2 ";
    QTest::newRow("1-1-1, manual") << 1 << 1 << 1 << 40 << 4 << 0 << 3 << "40Hz"
                                   << "rb_4x4" << "Manual";
    // On 1024x1024 the list for 1-3-3 is {3, 6, 10, 20}. 160 Hz is not in it, so the form stays on
    // row 3, which is 20 Hz.
    QTest::newRow("1-3-3, DI/O #1, rate not offered keeps the row") << 1 << 3 << 3 << 160 << 1 << 6 << 4
                                                                   << "20Hz" << "rb_none" << "DI/O #1 ";
}

void TestCmosRyzSettingsForm::applySettingsShowsRecord()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(int, rate);
    QFETCH(int, bin);
    QFETCH(int, source);
    QFETCH(int, presetRow);
    QFETCH(QString, rateText);
    QFETCH(QString, binButton);
    QFETCH(QString, sourceText);
    CmosRyzSettingsWidget form;
    form.setCameraSerials({"A", "B"});
    // The sources have to be filled in before the record is applied. An empty list has no row to
    // select, and a later fill would put the source back to "Manual" in every record.
    form.fillTriggerSources();
    QSharedPointer<CmosRyzSettings> record(new CmosRyzSettings(cameras, excitations, cycles));
    record->setSamplingRate(rate);
    record->setBinFactor(bin);
    record->setTriggerSource(source);
    record->setTriggerMode(1);
    form.applySettings(record);
    QCOMPARE(child<QComboBox>(&form, "cb_presetOptions")->currentIndex(), presetRow);
    QCOMPARE(child<QComboBox>(&form, "cb_cycleTime")->currentText(), rateText);
    QVERIFY(form.findChild<QRadioButton*>(binButton)->isChecked());
    QCOMPARE(child<QComboBox>(&form, "cb_triggers")->currentText(), sourceText);
    QCOMPARE(child<QComboBox>(&form, "cb_triggerMode")->currentText(), QStringLiteral("Gated"));
    // getSettings() returns the form's own record for the selected row, so this shows that the
    // value was carried over from the record passed in.
    QCOMPARE(form.getSettings()->getBinFactor(), bin);
}

void TestCmosRyzSettingsForm::previews()
{
    CmosRyzSettingsWidget form;
    // The checks with isVisible() below need the form itself to be on screen.
    form.show();
    auto* camTwo = child<PreviewPlot>(&form, "widget_preview_1");
    auto* excOne = child<PreviewPlot>(&form, "widget_preview_2");
    // Channel 4 is the second camera and goes to the first preview plot; channel 1, used further
    // down, is the first excitation and goes to the second.
    form.updatePreview(squareChannel(4));
    QVERIFY(camTwo->isVisible());
    QCOMPARE(camTwo->graphCount(), 1);
    QVERIFY(camTwo->graph(0)->dataCount() > 0);
    QCOMPARE(camTwo->graph(0)->pen().color(), QColor(QStringLiteral("#3d8ec9")));
    // The axis is in seconds: 0.25 s shows five of the 50 ms periods set in squareChannel().
    QCOMPARE(camTwo->xAxis->range(), QCPRange(0, 0.25));
    QCOMPARE(camTwo->yAxis->range(), QCPRange(-0.1, 5.5));
    // Channel 5 is not a camera or excitation channel.
    form.updatePreview(squareChannel(5));
    for (PreviewPlot* plot : form.getPreviewPlots())
        if (plot != camTwo)
            QVERIFY(plot->isHidden());
    // An input channel: shown, empty.
    form.updatePreview(squareChannel(1, nsZEKA::Input));
    QVERIFY(excOne->isVisible());
    QCOMPARE(excOne->graphCount(), 0);
    // A new preset hides every preview until new ones come, and asks for them.
    QSignalSpy poll(&form, &CmosRyzSettingsWidget::sendPollForPreview);
    child<QComboBox>(&form, "cb_presetOptions")->setCurrentIndex(3);
    QVERIFY(poll.count() >= 1);
    for (PreviewPlot* plot : form.getPreviewPlots())
        QVERIFY(plot->isHidden());
}

void TestCmosRyzSettingsForm::dialogButtons()
{
    CmosRyzChannelConfigurationView dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Channel(s) Configuration"));
    QCOMPARE(dialog.objectName(), QStringLiteral("CmosRyzChannelConfigurationView"));
    auto* ok = child<QPushButton>(&dialog, "pb_ok");
    auto* apply = child<QPushButton>(&dialog, "pb_apply");
    auto* cancel = child<QPushButton>(&dialog, "pb_cancel");
    QCOMPARE(ok->styleSheet(), QStringLiteral("background-color: rgb(39, 174, 96); color:#302F2F;"));
    QCOMPARE(cancel->styleSheet(), QStringLiteral("background-color:rgb(192, 57, 43); color:#302F2F;"));
    // In a QDialog, pressing Enter in a field can trigger an auto-default button. With this off,
    // Enter does not apply the settings and close the dialog by way of OK.
    QVERIFY(!ok->autoDefault());
    QSignalSpy applied(&dialog, &CmosRyzChannelConfigurationView::applyClicked);

    // open() returns at once, unlike exec(), so the test can go on and click the buttons itself.
    dialog.open();
    QTest::mouseClick(apply, Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    QVERIFY(dialog.isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    // OK sends applyClicked as Apply does, and then also closes the dialog. A listener needs just
    // this one signal for both buttons.
    QCOMPARE(applied.count(), 2);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    dialog.open();
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Still 2: Cancel closes the dialog without sending applyClicked.
    QCOMPARE(applied.count(), 2);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestCmosRyzSettingsForm::dialogRelaysToForm()
{
    CmosRyzChannelConfigurationView dialog;
    QSharedPointer<CmosRyzSettings> record(new CmosRyzSettings(2, 3, 3));
    dialog.setSettings(record);
    dialog.setCameraSerials({"A", "B"});
    // The record and the serials arrive before there is a form. The dialog has to hold them and
    // pass them on when createSettingsWidget() builds it.
    QVERIFY(!dialog.getSettingsWidget());
    dialog.createSettingsWidget();
    auto form = dialog.getSettingsWidget();
    QVERIFY(form);
    QCOMPARE(child<QScrollArea>(&dialog, "scrollArea")->widget(), form.data());
    QCOMPARE(child<QComboBox>(form.data(), "cb_presetOptions")->currentIndex(), 2);
    // A second call keeps the form that exists, so pointers to it stay good and the choices made
    // in it are not lost.
    dialog.createSettingsWidget();
    QCOMPARE(dialog.getSettingsWidget(), form);

    // Shown at once when given after the form exists.
    QSharedPointer<CmosRyzSettings> other(new CmosRyzSettings(1, 1, 1));
    dialog.setSettings(other);
    QCOMPARE(child<QComboBox>(form.data(), "cb_presetOptions")->currentIndex(), 3);
    // The dialog returns the form's record for row 3 and not the object that was passed in, so
    // later edits in the form show up in what getSettings() returns.
    QCOMPARE(dialog.getSettings().data(), form->getPreset(3).data());

    // Only the digital lines' states reach the trigger list.
    QList<nsZEKA::ZEKAChannelState> states;
    // Channels 0 to 5 are active, 6 and 7 are not. Channel 5 is "DI/O #1" in row 1, so that row
    // alone is disabled; the active channels 0 to 4 have no row of their own.
    for (int i = 0; i < 8; ++i) {
        nsZEKA::ZEKAChannelState s;
        s.isActive = i < 5 || i == 5;
        states << s;
    }
    dialog.setChannelStates(states);
    auto* triggers = child<QComboBox>(form.data(), "cb_triggers");
    QCOMPARE(triggers->count(), 4);
    QVERIFY(rowEnabled(triggers, 0));
    QVERIFY(!rowEnabled(triggers, 1));
    QVERIFY(rowEnabled(triggers, 2));
    QVERIFY(rowEnabled(triggers, 3));

    QSignalSpy poll(&dialog, &CmosRyzChannelConfigurationView::pollForPreview);
    child<QComboBox>(form.data(), "cb_cycleTime")->setCurrentIndex(0);
    QVERIFY(poll.count() >= 1);

    // Clearing the serials leaves the form in the same state as an empty serial list.
    dialog.clearSerials();
    QCOMPARE(child<QComboBox>(form.data(), "cb_cameraOne")->currentText(), QStringLiteral("NO CAMERA DETECTED"));
}

QTEST_MAIN(TestCmosRyzSettingsForm)
#include "test_cmosryzsettingsform.moc"
