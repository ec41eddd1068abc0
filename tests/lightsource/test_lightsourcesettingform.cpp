// The light channel setting form and its edit dialog, driven through their inputs: options
// per kind, the mode table, current limits, collecting and loading a setting, the preview,
// and a dialog that refuses OK without a channel or with an invalid setting.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QtTest>

#include "widgets/QDoubleSpinBoxWithError.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannelEditDialog.h"
#include "lightsource/LightSourcePreviewPlot.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "lightsource/ModulationComplexWidget.h"
#include "lightsource/ModulationTLLWidget.h"
#include "tests/support/ScriptedPrompt.h"

using nsLightSources::Settings;
using Channels = QList<QSharedPointer<LightSourceChannel>>;

namespace {
// Drives the setting form and its edit dialog without a device: channels are made here, offered to
// the widget, and the result is read back from its inputs, its preview and getSettings(). Most
// tests follow one order: build the form for a kind of light, offer channels, choose a mode,
// change inputs, then compare. The dialog tests add a ScriptedPrompt, from which they read the
// messages shown by a refused OK. Currents are in mA and times in ms.
QSharedPointer<LightSourceChannel> channel(int lightType, int index, int maxCurrent,
                                           nsLightSources::EPROMLightType eeprom = nsLightSources::EepromNone)
{
    nsLightSources::ChannelInfo info;
    info.lightType = lightType;
    info.channelIndex = index;
    info.maxCurrent = maxCurrent;
    info.wavelength = 470;
    QSharedPointer<LightSourceChannel> made = createLightSourceChannel(info, 4);
    if (eeprom != nsLightSources::EepromNone)
        made->setEPROMLightType(eeprom);
    return made;
}

// Selects a mode by its number and checks that it was really taken. An unknown mode gives row -1,
// which clears the box and fails the comparison. That failure returns only from this helper, and
// the calling test goes on.
void chooseMode(LightSourceSettingWidget& form, int mode)
{
    form.modeBox()->setCurrentIndex(form.modeBox()->findData(mode));
    QCOMPARE(form.modeBox()->currentData().toInt(), mode);
}

// Reads the enabled flag of one entry, since a mode or trigger that is not allowed stays in the
// list but is greyed out. It is also false for a missing row, including the -1 of a failed
// findData.
bool isSelectable(QComboBox* box, int row)
{
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    return model && model->item(row) && (model->item(row)->flags() & Qt::ItemIsEnabled);
}
} // namespace

class TestLightSourceSettingForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }

    void laserHasNoOptions();
    void ledOverdriveRaisesLimitAndForbidsCw();
    void eepromYCableHidesOverdrive();
    void limitOrderMatchesEncoder_data();
    void limitOrderMatchesEncoder();
    void modeTable_data();
    void modeTable();
    void complexModeForcesFullCurrent();
    void collectComplexRows();
    void collectSquareTrain();
    void previewPerMode_data();
    void previewPerMode();
    void noChannelOffered();
    void loadAndCollectRoundTrip();

    void dialogWithoutChannelRefusesOk();
    void dialogRefusesInvalidSetting();
    void dialogAcceptsAndCancels();
};

void TestLightSourceSettingForm::laserHasNoOptions()
{
    LightSourceSettingWidget form(1, 0, false);
    form.setAvailableChannels({channel(2, 1, 250)});
    QVERIFY(form.isChannelAvailable());
    QVERIFY(form.overdriveBox()->isHidden());
    QVERIFY(form.lowPowerBox()->isHidden());
    // The box is hidden but checked, which goes with the full 250 mA expected below. An LED with
    // overdrive off gets only half of its maximum.
    QVERIFY(form.overdriveBox()->isChecked());
    QCOMPARE(form.currentSlider()->maximum(), 250);
    QCOMPARE(form.currentBox()->maximum(), 250);
    // The channel index counts from 0 and the text from 1, so index 1 reads Ch.2.
    QCOMPARE(form.channelBox()->currentText(), QStringLiteral("Ch.2 | Laser (250 mA)"));
    QCOMPARE(form.nameField()->text(), QStringLiteral("Laser (470 nm / 0 mW / 250 mA)"));
}

void TestLightSourceSettingForm::ledOverdriveRaisesLimitAndForbidsCw()
{
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 0, 2000)});
    chooseMode(form, nsLightSources::ModeContinuousWave);
    QVERIFY(!form.overdriveBox()->isHidden());
    QCOMPARE(form.currentSlider()->maximum(), 1000);
    // Sets the highest current allowed without overdrive. After overdrive has been switched on and
    // off again, the same 1000 must still be there.
    form.currentSlider()->setValue(1000);
    const int cwRow = form.modeBox()->findData(nsLightSources::ModeContinuousWave);
    QVERIFY(isSelectable(form.modeBox(), cwRow));

    QCOMPARE(form.currentLimitLabel()->text(), QStringLiteral("limit 1000 mA (overdrive off)"));
    // The form has not been shown, so isVisible() would be false whatever the notice does.
    // isVisibleTo() asks whether it would appear if the form were shown.
    QVERIFY(!form.overdriveNotice()->isVisibleTo(&form));

    form.overdriveBox()->setChecked(true);
    QCOMPARE(form.currentSlider()->maximum(), 2000);
    QCOMPARE(form.currentBox()->maximum(), 2000);
    QCOMPARE(form.complexTable()->maxCurrent(), 2000);
    // Overdrive forbids a continuous wave: its entry is disabled, and since it was the selected
    // one, the form must move to External TTL by itself.
    QVERIFY(!isSelectable(form.modeBox(), cwRow));
    QCOMPARE(form.modeBox()->currentData().toInt(), int(nsLightSources::ModeExternalTtl));
    QCOMPARE(form.currentLimitLabel()->text(), QStringLiteral("limit 2000 mA (overdrive on)"));
    // The mode change is said, not done silently.
    QVERIFY(form.overdriveNotice()->isVisibleTo(&form));
    QVERIFY(form.overdriveNotice()->text().contains(QStringLiteral("Continuous Wave")));
    QVERIFY(form.overdriveNotice()->text().contains(QStringLiteral("External TTL")));
    QVERIFY(form.overdriveNotice()->text().contains(QStringLiteral("Gated")));
    // The picture is taken here because the notice is up only while overdrive is on. The form is
    // hidden again, so the checks below go on with an unshown form in either case.
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        form.resize(1100, 620);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.grab().save(dir + QStringLiteral("/issue-86-lightsource-overdrive.png")));
        form.hide();
    }

    form.overdriveBox()->setChecked(false);
    QVERIFY(isSelectable(form.modeBox(), cwRow));
    QCOMPARE(form.currentSlider()->maximum(), 1000);
    QCOMPARE(form.currentBox()->value(), 1000);
    QVERIFY(!form.overdriveNotice()->isVisibleTo(&form));

    // Typed above the limit: the whole number is taken and becomes the limit, never a tenth.
    for (const QString& typed : {QStringLiteral("1500"), QStringLiteral("1001"), QStringLiteral("4000")}) {
        // Starting from 10 each time keeps the 1000 of the round before from passing for this one.
        // Selecting all makes the typed digits replace the 10 instead of joining it.
        form.currentBox()->setValue(10);
        form.currentBox()->selectAll();
        QTest::keyClicks(form.currentBox(), typed);
        QTest::keyClick(form.currentBox(), Qt::Key_Return);
        QCOMPARE(form.currentBox()->value(), 1000);
        QCOMPARE(form.getSettings().current, 1000);
        QCOMPARE(form.currentLimitLabel()->text(), QStringLiteral("limit 1000 mA (overdrive off)"));
        // A style sheet on the limit label is the sign that the entry was cut. The label's text
        // stays the same.
        QVERIFY(!form.currentLimitLabel()->styleSheet().isEmpty());
    }
    // Still being typed when the form is read: taken, and cut.
    form.currentBox()->setValue(10);
    form.currentBox()->selectAll();
    QTest::keyClicks(form.currentBox(), QStringLiteral("2500"));
    QCOMPARE(form.getSettings().current, 1000);
}

void TestLightSourceSettingForm::eepromYCableHidesOverdrive()
{
    // The head type is given to both the form and the channel, so the two agree on the options to
    // offer.
    LightSourceSettingWidget form(3, nsLightSources::EepromYCable, false);
    form.setAvailableChannels({channel(8, 0, 2000, nsLightSources::EepromYCable)});
    QVERIFY(form.overdriveBox()->isHidden());
    QVERIFY(!form.lowPowerBox()->isHidden());
    // With overdrive out of reach the limit is half of 2000. Low power then lowers it to 200, and
    // switching that off must bring 1000 back, not leave the lower limit.
    QCOMPARE(form.currentSlider()->maximum(), 1000);
    form.lowPowerBox()->setChecked(true);
    QCOMPARE(form.currentSlider()->maximum(), 200);
    QCOMPARE(form.currentBox()->maximum(), 200);
    QCOMPARE(form.nameField()->text(), QStringLiteral("Y Cable (Splitter)"));
    form.lowPowerBox()->setChecked(false);
    QCOMPARE(form.currentSlider()->maximum(), 1000);
}

// The rows fix the order of the limits. Low power is looked at first and gives 200 mA, or the
// head's own maximum if that is lower, as with 150. Only then does overdrive choose between the
// whole maximum and half of it, rounded down: 1501 gives 750.
void TestLightSourceSettingForm::limitOrderMatchesEncoder_data()
{
    QTest::addColumn<int>("maxCurrent");
    QTest::addColumn<bool>("lowPower");
    QTest::addColumn<bool>("overdrive");
    QTest::addColumn<int>("limit");
    QTest::newRow("half") << 2000 << false << false << 1000;
    QTest::newRow("odd half") << 1501 << false << false << 750;
    QTest::newRow("overdrive") << 2000 << false << true << 2000;
    QTest::newRow("low power") << 2000 << true << false << 200;
    QTest::newRow("low power before overdrive") << 2000 << true << true << 200;
    QTest::newRow("low power on a small head") << 150 << true << false << 150;
}

void TestLightSourceSettingForm::limitOrderMatchesEncoder()
{
    QFETCH(int, maxCurrent);
    QFETCH(bool, lowPower);
    QFETCH(bool, overdrive);
    QFETCH(int, limit);
    Settings s;
    s.lightType = 8;
    s.generalType = 3;
    s.mode = nsLightSources::ModeSquareSequence;
    s.maxCurrent = maxCurrent;
    s.isLowPower = lowPower;
    s.overdrive = overdrive;
    // Higher than the limit in any row, so the value read back is the limit itself and shows that
    // the loaded current was cut.
    s.current = 5000;
    // The encoder and the form are given the same setting and must reach the same limit. A change
    // to the rule in one of them alone fails here.
    QCOMPARE(LightSourceUSBEncoder::currentLimit(s), limit);
    LightSourceSettingWidget form(3, 0, false);
    form.setAvailableChannels({channel(8, 0, maxCurrent)});
    form.setSettings(s);
    QCOMPARE(form.currentSlider()->maximum(), limit);
    QCOMPARE(form.currentBox()->value(), limit);
}

// The trigger column is what the trigger box must hold after coming from a square train set to
// Triggered. Continuous falls back to 0, the two external modes are fixed at 2, and square and
// complex keep 1.
void TestLightSourceSettingForm::modeTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pulseType");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("triggerEnabled");
    QTest::addColumn<bool>("ttlEnabled");
    QTest::newRow("continuous") << 1 << 0 << 5 << 0 << true << true;
    QTest::newRow("external TTL") << 2 << 0 << 5 << 2 << false << true;
    QTest::newRow("external analog") << 3 << 0 << 5 << 2 << false << false;
    QTest::newRow("square") << 4 << 1 << 0 << 1 << true << true;
    QTest::newRow("complex keeps the pulse type") << 5 << 2 << 0 << 1 << true << true;
}

void TestLightSourceSettingForm::modeTable()
{
    QFETCH(int, mode);
    QFETCH(int, page);
    QFETCH(int, pulseType);
    QFETCH(int, trigger);
    QFETCH(bool, triggerEnabled);
    QFETCH(bool, ttlEnabled);
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 0, 2000)});
    // Begins with a non-default trigger and a checked TTL output, so that a mode which resets
    // either of them can be told from one which leaves it alone.
    chooseMode(form, nsLightSources::ModeSquareSequence);
    form.triggerBox()->setCurrentIndex(1); // "Triggered"
    form.ttlOutputBox()->setChecked(true);
    chooseMode(form, mode);
    QCOMPARE(form.modeStack()->currentIndex(), page);
    QCOMPARE(form.squareForm()->getPulse().pulseType, pulseType);
    QCOMPARE(form.triggerBox()->currentData().toInt(), trigger);
    QCOMPARE(form.triggerBox()->isEnabled(), triggerEnabled);
    QCOMPARE(form.ttlOutputBox()->isEnabled(), ttlEnabled);
    // A mode that disables the TTL output must also uncheck it. In the external analog row both
    // the enabled and the checked state are false.
    QCOMPARE(form.ttlOutputBox()->isChecked(), ttlEnabled);

    // After a mode that disabled the trigger, a square train starts from the first entry.
    chooseMode(form, nsLightSources::ModeSquareSequence);
    QCOMPARE(form.triggerBox()->isEnabled(), true);
    // Going back to square keeps the trigger if the mode before had it enabled: 0 after
    // continuous, 1 after square or complex. After the two external modes it is 0, not their 2.
    QCOMPARE(form.triggerBox()->currentData().toInt(), triggerEnabled ? trigger : 0);
}

void TestLightSourceSettingForm::complexModeForcesFullCurrent()
{
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 0, 2000)});
    chooseMode(form, nsLightSources::ModeSquareSequence);
    // Gated is not allowed in complex mode, so choosing it first shows that the form drops it for
    // entry 0 instead of keeping a disabled choice.
    form.triggerBox()->setCurrentIndex(2); // "Gated"
    chooseMode(form, nsLightSources::ModeComplexSequence);
    QVERIFY(form.overdriveBox()->isChecked());
    QCOMPARE(form.currentSlider()->value(), 2000);
    // The current options are locked because complex mode needs overdrive on and the slider at the
    // full 2000.
    QVERIFY(!form.currentOptions()->isEnabled());
    QCOMPARE(form.triggerBox()->currentData().toInt(), 0);
    QVERIFY(!isSelectable(form.triggerBox(), 2));
    QVERIFY(isSelectable(form.triggerBox(), 1));
}

void TestLightSourceSettingForm::collectComplexRows()
{
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 2, 2000)});
    chooseMode(form, nsLightSources::ModeComplexSequence);
    nsLightSources::PulseSettings first;
    first.nbPulsePerSequence = 10; // 10 x 100 ms
    nsLightSources::PulseSettings second = first;
    second.nbPulsePerSequence = 25;
    form.complexTable()->setSequences({first, second});
    Settings s = form.getSettings();
    QCOMPARE(s.mode, 5);
    QCOMPARE(s.channelIndex, 2);
    QCOMPARE(s.sequences.size(), 2);
    // The rows run one after the other, so their times add up: 10 x 100 + 25 x 100 = 3500 ms.
    QCOMPARE(s.totalDurationInMs, 3500);
    QVERIFY(s.isValid);
    // Page 0 is the one with the plot. Page 1 takes its place when the setting is not valid.
    QCOMPARE(form.previewStack()->currentIndex(), 0);

    // One impossible row (no time ON): the whole setting is not valid and the preview says so.
    auto* timeOn = qobject_cast<QTimeEdit*>(form.complexTable()->cellEditor(1, ModulationComplexWidget::TimeOnColumn));
    timeOn->setTime(QTime(0, 0));
    s = form.getSettings();
    QVERIFY(!s.sequences.at(1).isValid);
    QVERIFY(!s.isValid);
    QCOMPARE(form.previewStack()->currentIndex(), 1);
}

void TestLightSourceSettingForm::collectSquareTrain()
{
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 1, 2000)});
    chooseMode(form, nsLightSources::ModeSquareSequence);
    form.currentBox()->setValue(640);
    form.squareForm()->pulsesPerSequenceBox()->setValue(4);
    form.ttlOutputBox()->setChecked(true);
    Settings s = form.getSettings();
    QCOMPARE(s.mode, 4);
    QCOMPARE(s.current, 640);
    // The current typed in the form must also reach the pulse, which has a current field of its
    // own.
    QCOMPARE(s.pulse.current, 640);
    QCOMPARE(s.pulse.pulseType, 0);
    // Four pulses at the form's starting period of 100 ms, in a single train.
    QCOMPARE(s.totalDurationInMs, 400);
    QCOMPARE(s.maxCurrent, 2000);
    QCOMPARE(s.lightType, 0);
    QCOMPARE(s.generalType, 0);
    QVERIFY(s.ttlOutput);
    QVERIFY(s.isValid);
    QCOMPARE(form.currentSlider()->value(), 640);

    form.squareForm()->timeDutyChoice()->setCurrentIndex(1);
    // A square train with a duty cycle of 100 % is refused: the setting turns not valid and the
    // preview leaves its plot.
    form.squareForm()->dutyCycleBox()->setValue(100);
    s = form.getSettings();
    QVERIFY(!s.isValid);
    QCOMPARE(form.previewStack()->currentIndex(), 1);
}

// A constant level needs two points, its start and its end. The pulse counts fit four points a
// pulse and one more: 3 x 4 + 1 = 13 for the square train and 1 x 4 + 1 = 5 for the single complex
// row.
void TestLightSourceSettingForm::previewPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("points");
    QTest::newRow("continuous: one level") << 1 << 0 << 2;
    // An external channel drives its current while its input holds it: the same level.
    QTest::newRow("external TTL: one level") << 2 << 0 << 2;
    QTest::newRow("external analog: one level") << 3 << 0 << 2;
    QTest::newRow("square: 3 pulses") << 4 << 0 << 13;
    QTest::newRow("complex: one row") << 5 << 0 << 5;
}

void TestLightSourceSettingForm::previewPerMode()
{
    QFETCH(int, mode);
    QFETCH(int, page);
    QFETCH(int, points);
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({channel(0, 0, 2000)});
    // Both inputs are set before the mode is chosen, so the preview has to pick up values entered
    // earlier.
    form.currentBox()->setValue(300);
    form.squareForm()->pulsesPerSequenceBox()->setValue(3);
    chooseMode(form, mode);
    QCOMPARE(form.previewStack()->currentIndex(), page);
    QCOMPARE(form.previewPlot()->graph(0)->dataCount(), points);
    if (mode >= nsLightSources::ModeContinuousWave && mode <= nsLightSources::ModeExternalAnalog) {
        auto data = form.previewPlot()->graph(0)->data();
        QCOMPARE(data->at(0)->value, 300.0);
        QCOMPARE(data->at(1)->value, 300.0);
        QCOMPARE(data->at(1)->key, 86400.0);
    }
    // The same axis is expected in all modes, although the level drawn is only 300 mA in some of
    // them. It must not shrink to fit the set current.
    QCOMPARE(form.previewPlot()->yAxis->range(), QCPRange(-0.5, 2050));
}

void TestLightSourceSettingForm::noChannelOffered()
{
    LightSourceSettingWidget form(0, 0, false);
    form.setAvailableChannels({});
    QCOMPARE(form.mainStack()->currentIndex(), 1);
    QVERIFY(!form.isChannelAvailable());
    QVERIFY(!form.getSettings().isValid);
    // Channels of another kind are not offered either.
    form.setAvailableChannels({channel(2, 0, 300)});
    QVERIFY(!form.isChannelAvailable());
    // The form has to recover: a later list with a matching channel brings page 0 back on the same
    // widget.
    form.setAvailableChannels({channel(0, 0, 2000)});
    QVERIFY(form.isChannelAvailable());
    QCOMPARE(form.mainStack()->currentIndex(), 0);
}

void TestLightSourceSettingForm::loadAndCollectRoundTrip()
{
    LightSourceSettingWidget form(0, 0, true);
    form.setAvailableChannels({channel(0, 3, 2000)});
    Settings s;
    s.lightType = 0;
    s.channelIndex = 3;
    s.maxCurrent = 2000;
    s.mode = nsLightSources::ModeSquareSequence;
    s.triggerMode = 1;
    // Below half of the 2000 mA maximum, so the limit without overdrive leaves it unchanged and it
    // can be compared exactly.
    s.current = 420;
    s.ttlOutput = true;
    s.pulse.pulseType = 0;
    s.pulse.nbPulsePerSequence = 8;
    s.pulse.nbOfSequence = 2;
    s.pulse.delayBetweenSequenceInMs = 200;
    // Frequency, period, time ON and duty cycle describe one pulse and must agree: 20 Hz is 50 ms,
    // and 10 ms of that is 20 %.
    s.pulse.frequencyInHz = 20;
    s.pulse.periodInMs = 50;
    s.pulse.timeOnInMs = 10;
    s.pulse.dutyCycle = 20;
    s.pulse.current = 420;
    form.setSettings(s);
    const Settings back = form.getSettings();
    QCOMPARE(back.mode, s.mode);
    QCOMPARE(back.triggerMode, s.triggerMode);
    QCOMPARE(back.current, 420);
    QVERIFY(back.ttlOutput);
    QCOMPARE(back.pulse.nbPulsePerSequence, 8);
    QCOMPARE(back.pulse.nbOfSequence, 2);
    QCOMPARE(back.pulse.periodInMs, 50.0);
    QCOMPARE(back.pulse.timeOnInMs, 10.0);
    // Two trains of 8 pulses at 50 ms with one 200 ms pause between them, 1000 ms in all. The
    // total was not set above, so the form has to work it out.
    QCOMPARE(back.totalDurationInMs, 8 * 50 * 2 + 200);
    QVERIFY(back.isValid);
}

// ---------------------------------------------------------------------------------------------

void TestLightSourceSettingForm::dialogWithoutChannelRefusesOk()
{
    ScriptedPrompt prompt;
    Settings s;
    s.channelIndex = 1;
    s.mode = nsLightSources::ModeContinuousWave;
    s.current = 100;
    LightSourceChannelEditDialog dialog(s, false);
    // The driver's list has no channel of the edited index.
    dialog.setAvailableChannels({channel(0, 0, 2000), channel(0, 2, 2000)});
    // Comes after the channel list, because the form matches the edited channel index against the
    // channels it has been offered.
    dialog.updateForm();
    QVERIFY(!dialog.isChannelAvailable());
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Can't add channel"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    // This is the check that proves the refusal. A dialog's result is Rejected before it has ever
    // been closed, so the next line alone would not show it.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.getSettings().current, 100);
    QCOMPARE(dialog.getSettings().channelIndex, 1);
}

void TestLightSourceSettingForm::dialogRefusesInvalidSetting()
{
    ScriptedPrompt prompt;
    Settings s;
    s.channelIndex = 0;
    s.maxCurrent = 2000;
    s.mode = nsLightSources::ModeSquareSequence;
    s.pulse.timeOnInMs = 150; // longer than its period
    LightSourceChannelEditDialog dialog(s, false);
    dialog.setAvailableChannels({channel(0, 0, 2000)});
    dialog.updateForm();
    // The channel is there this time, so the message below can come only from the setting.
    QVERIFY(dialog.isChannelAvailable());
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>There's a channel configuration error!</b>"));
    QCOMPARE(prompt.asked().first().informativeText, QStringLiteral("Please correct it before adding the channel"));
    QVERIFY(dialog.isVisible());
    // A refused OK leaves the dialog's setting as it was given, with the 150 ms still in it for
    // the user to correct.
    QCOMPARE(dialog.getSettings().pulse.timeOnInMs, 150.0);
}

void TestLightSourceSettingForm::dialogAcceptsAndCancels()
{
    ScriptedPrompt prompt;
    Settings s;
    s.channelIndex = 0;
    s.maxCurrent = 2000;
    s.mode = nsLightSources::ModeContinuousWave;
    s.current = 100;
    LightSourceChannelEditDialog dialog(s, false);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Configuration"));
    dialog.setAvailableChannels({channel(0, 0, 2000)});
    dialog.updateForm();
    dialog.show();
    dialog.settingForm()->currentBox()->setValue(250);
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The 250 typed in the form must not reach the dialog's setting on Cancel.
    QCOMPARE(dialog.getSettings().current, 100);

    // Reloads the form from the setting the dialog kept. The same dialog is opened twice here, and
    // the second run must begin at 100, not at the cancelled 250.
    dialog.updateForm();
    QCOMPARE(dialog.settingForm()->currentBox()->value(), 100);
    dialog.show();
    dialog.setCurrent(333);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // The prompt has been there since the start of the test, so this covers both clicks: neither
    // Cancel nor a valid OK shows a message.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getSettings().current, 333);
    QVERIFY(dialog.getSettings().isValid);
}

QTEST_MAIN(TestLightSourceSettingForm)
#include "test_lightsourcesettingform.moc"
