// The square pulse-train form, the edge-smoothing dialog and the complex-sequence table,
// driven through their inputs: linked values, errors, totals, limits and row handling.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <limits>

#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QLineEditWithError.h"
#include "lightsource/LightSourceDurations.h"
#include "lightsource/ModulationComplexWidget.h"
#include "lightsource/ModulationTLLWidget.h"
#include "lightsource/SmoothingEdgeDialog.h"
#include "tests/support/ScriptedPrompt.h"
#include "lightsource/LightSourceTexts.h"

using nsLightSources::PulseSettings;
using Column = ModulationComplexWidget::Column;

namespace {
// The endless sign is built from its code point U+221E, so the comparison does not depend on the
// encoding of this source file. It is the text expected for zero and negative durations and for a
// square train without an end.
const QString kInfinity = QString(QChar(0x221E));

// qobject_cast gives null when the cell holds another kind of editor, and the tests use the result
// unchecked, so the column must be one with a spin box, such as the current, duty, frequency,
// sequences or pulses column.
QDoubleSpinBox* spinAt(ModulationComplexWidget& table, int row, int column)
{
    return qobject_cast<QDoubleSpinBox*>(table.cellEditor(row, column));
}

// For the period and time ON columns only: these cells hold times in whole milliseconds, which is
// why their values are compared with ms(...) and not with a double.
QTimeEdit* timeAt(ModulationComplexWidget& table, int row, int column)
{
    return qobject_cast<QTimeEdit*>(table.cellEditor(row, column));
}

QComboBox* typeAt(ModulationComplexWidget& table, int row)
{
    return qobject_cast<QComboBox*>(table.cellEditor(row, Column::TypeColumn));
}

// QTime covers one day, so the value must lie between 0 and 86399999; anything outside gives an
// invalid time. ms(1200) is 00:00:01.200.
QTime ms(int value)
{
    return QTime::fromMSecsSinceStartOfDay(value);
}
} // namespace

// Qt Test calls every private slot as a test of its own, except that a slot ending in _data fills
// a table and its partner then runs once per row. Each test builds its own widget on the stack, so
// no state passes between tests and their order does not matter. Adding a test takes a declaration
// here and a definition below; the square, edge and complex prefixes tell which widget is driven.
class TestLightSourcePulseForms : public QObject
{
    Q_OBJECT

private slots:
    void formatDuration_data();
    void formatDuration();

    void squareDefaultsAreEndless();
    void squareFrequencyGivesRoundedPeriod();
    void squareDutyOfHundredIsError();
    void squareShortestPulse();
    void squareTotals_data();
    void squareTotals();
    void squareOverdriveCapsDuty();
    void squareGatedTrigger();
    void squareLoadShowsStoredValues();
    void squareWithoutSmoothingKeepsEdges();
    void squareEdgesFromDialog();

    void edgeValidity_data();
    void edgeValidity();
    void edgeErrorShowsPeriod();
    void edgeOkRefusedWhileInvalid();
    void edgeLoadShortTimeOn();

    void complexConstruction();
    void complexEightRows();
    void complexStartsAndTotal();
    void complexDutyGivesWholeTimeOn();
    void complexDelayAndCwAndBack();
    void complexOverdriveRowLimits();
    void complexMaxCurrentClamps();
    void complexFirstRowAfterMoreRows();
    void complexPeriodNeverZero();
    void complexRowValidity_data();
    void complexRowValidity();
    void complexLoadRows();
    void complexLongRowsSaturate();
};

// ---------------------------------------------------------------------------------------------

void TestLightSourcePulseForms::formatDuration_data()
{
    // The column names and types must match the QFETCH lines of formatDuration(), because they are
    // looked up by name at run time and not checked by the compiler.
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << kInfinity;
    QTest::newRow("negative") << -10.0 << kInfinity;
    // The fraction is cut off, not rounded: 1500.7 ms ends in 500 and not in 501.
    QTest::newRow("1.5 s") << 1500.7 << QStringLiteral("00:00:01:500");
    // 24 * 60 * 60 * 1000 - 1 is the largest value that still has a clock text; the next row, one
    // millisecond more, already switches to words.
    QTest::newRow("last ms of a day") << 86399999.0 << QStringLiteral("23:59:59:999");
    QTest::newRow("one whole day") << 86400000.0 << QStringLiteral("More than a day");
    QTest::newRow("900 x 100 s") << 90000000.0 << QStringLiteral("More than a day");
}

void TestLightSourcePulseForms::formatDuration()
{
    // The fetched variable hides the ms() helper inside this function, so the helper cannot be
    // called here.
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(nsLightSources::formatDuration(ms), text);
}

void TestLightSourcePulseForms::squareDefaultsAreEndless()
{
    ModulationTLLWidget form(false);
    const PulseSettings pulse = form.getPulse();
    // A pulse count of 0 means a train that never ends. Its total is stored as 0, which the field
    // shows as the endless sign, and the settings still count as valid.
    QCOMPARE(pulse.nbPulsePerSequence, 0);
    QCOMPARE(pulse.nbOfSequence, 1);
    QCOMPARE(pulse.totalDurationInMs, 0);
    QVERIFY(pulse.isValid);
    // Repeating an endless train has no meaning, so the sequence count and the delay between
    // sequences stay locked until a pulse count is given.
    QVERIFY(!form.sequencesBox()->isEnabled());
    QVERIFY(!form.delayBetweenSequencesEdit()->isEnabled());
    QCOMPARE(form.totalDurationField()->text(), kInfinity);
    QVERIFY(form.smoothingBox()->isHidden());
    QVERIFY(form.editEdgesButton()->isHidden());

    // Pulses given, then taken away again: the sequence count is locked back to 1.
    form.pulsesPerSequenceBox()->setValue(3);
    // Three pulses make a train that ends, so the sequence inputs open. They are given values
    // other than their defaults to show that the later reset really changes them.
    QVERIFY(form.sequencesBox()->isEnabled());
    form.sequencesBox()->setValue(4);
    form.delayBetweenSequencesEdit()->setTime(ms(500));
    form.pulsesPerSequenceBox()->setValue(0);
    QCOMPARE(form.sequencesBox()->value(), 1.0);
    QVERIFY(!form.sequencesBox()->isEnabled());
    // The delay is put back to zero and not just locked; otherwise the 500 ms would live on unseen
    // in the settings returned by getPulse().
    QCOMPARE(form.delayBetweenSequencesEdit()->time(), QTime(0, 0));
    QCOMPARE(form.getPulse().delayBetweenSequenceInMs, 0);
    QCOMPARE(form.totalDurationField()->text(), kInfinity);
}

void TestLightSourcePulseForms::squareFrequencyGivesRoundedPeriod()
{
    ModulationTLLWidget form(false);
    // The spy has to exist before the value changes, since it records only signals sent after its
    // construction.
    QSignalSpy preview(&form, &ModulationTLLWidget::requestForPreviewUpdate);
    form.frequencyBox()->setValue(3.0);
    // 1000 / 3 is 333.333..., and the period is rounded to two decimals. The settings hold the
    // same rounded number as the box, so what is shown and what is used agree.
    QCOMPARE(form.periodBox()->value(), 333.33);
    QCOMPARE(form.getPulse().periodInMs, 333.33);
    // The frequency stays as entered. Deriving it back from the rounded period would give about
    // 3.00003 Hz.
    QCOMPARE(form.getPulse().frequencyInHz, 3.0);
    // The time ON is kept at 50 ms and the duty cycle follows: 50 / 333.33 is 15.00015 %, rounded
    // to 15.
    QCOMPARE(form.dutyCycleBox()->value(), 15.0);
    QCOMPARE(form.getPulse().dutyCycle, 15.0);
    QCOMPARE(form.getPulse().timeOnInMs, 50.0);
    QVERIFY(preview.count() >= 1);
}

void TestLightSourcePulseForms::squareDutyOfHundredIsError()
{
    ModulationTLLWidget form(false);
    // Index 1 makes the duty cycle the input and the time ON the derived value; index 0 is the
    // other way round.
    form.timeDutyChoice()->setCurrentIndex(1);
    form.dutyCycleBox()->setValue(100.0);
    const PulseSettings pulse = form.getPulse();
    // 100 % of the 100 ms period gives a time ON equal to the period. The pulse then never goes
    // off, so the limit is strict: time ON must be less than the period, not equal to it.
    QCOMPARE(pulse.timeOnInMs, pulse.periodInMs);
    QVERIFY(!pulse.isValid);
    QCOMPARE(form.totalDurationField()->text(), QStringLiteral("Error !"));
    QCOMPARE(form.totalDurationField()->styleSheet(), QStringLiteral("color : red;"));
    // All four linked values carry the error mark, whichever of them was edited, because changing
    // any one of them can resolve it.
    QVERIFY(form.frequencyBox()->isError());
    QVERIFY(form.periodBox()->isError());
    QVERIFY(form.timeOnBox()->isError());
    QVERIFY(form.dutyCycleBox()->isError());

    // A longer period clears the error.
    form.frequencyPeriodChoice()->setCurrentIndex(1);
    // With the duty cycle as input, a longer period would stretch the time ON along with it and
    // stay at 100 %. Making the time ON the input holds it at 100 ms, so a period of 200 ms brings
    // the duty cycle down to 50 %.
    form.timeDutyChoice()->setCurrentIndex(0);
    form.periodBox()->setValue(200.0);
    QVERIFY(form.getPulse().isValid);
    QVERIFY(!form.timeOnBox()->isError());
    QCOMPARE(form.getPulse().dutyCycle, 50.0);
}

void TestLightSourcePulseForms::squareShortestPulse()
{
    ModulationTLLWidget form(false);
    form.frequencyPeriodChoice()->setCurrentIndex(1);
    form.periodBox()->setValue(0.02);
    // 1000 / 0.02 gives 50000 Hz, which the frequency range must be able to hold.
    QCOMPARE(form.frequencyBox()->value(), 50000.0);
    // This needs at least three decimals in the time ON box. Rounded to two, the value could not
    // give 0.005 / 0.02 = 25 %.
    form.timeOnBox()->setValue(0.005);
    QVERIFY(form.getPulse().isValid);
    QCOMPARE(form.dutyCycleBox()->value(), 25.0);
}

void TestLightSourcePulseForms::squareTotals_data()
{
    // The expected total is start + pulses * period * sequences + delay * (sequences - 1), in
    // milliseconds.
    QTest::addColumn<double>("pulses");
    QTest::addColumn<double>("sequences");
    QTest::addColumn<double>("periodMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("startMs");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("10 pulses of 100 ms") << 10.0 << 1.0 << 100.0 << 0 << 0 << 1000 << QStringLiteral("00:00:01:000");
    // 1000 + 5 * 100 * 2 + 250 = 2250: the delay counts once, between the two sequences, and not
    // again after the last one.
    QTest::newRow("two sequences, delay, start") << 5.0 << 2.0 << 100.0 << 250 << 1000 << 2250
                                                 << QStringLiteral("00:00:02:250");
    // 900 * 100000 is 90000000 ms, or 25 hours. The number still fits an int, so only the text
    // changes to words.
    QTest::newRow("900 x 100 s") << 1.0 << 900.0 << 100000.0 << 0 << 0 << 90000000
                                 << QStringLiteral("More than a day");
    // Far beyond 32 bits: the field holds its largest value instead of wrapping.
    QTest::newRow("longest train") << 16680000.0 << 2147480000.0 << 100000.0 << 0 << 0
                                   << std::numeric_limits<int>::max() << QStringLiteral("More than a day");
}

void TestLightSourcePulseForms::squareTotals()
{
    QFETCH(double, pulses);
    QFETCH(double, sequences);
    QFETCH(double, periodMs);
    QFETCH(int, delayMs);
    QFETCH(int, startMs);
    QFETCH(int, total);
    QFETCH(QString, text);
    ModulationTLLWidget form(false);
    // The pulse count goes first because the sequence count and the delay are locked at their
    // defaults while it is 0. The period page is likewise chosen before the period is entered, so
    // that the period is the input and the frequency follows.
    form.pulsesPerSequenceBox()->setValue(pulses);
    form.sequencesBox()->setValue(sequences);
    form.frequencyPeriodChoice()->setCurrentIndex(1);
    form.periodBox()->setValue(periodMs);
    form.delayBetweenSequencesEdit()->setTime(ms(delayMs));
    form.startingDelayEdit()->setTime(ms(startMs));
    QCOMPARE(form.getPulse().totalDurationInMs, total);
    QVERIFY(form.getPulse().totalDurationInMs >= 0);
    QCOMPARE(form.totalDurationField()->text(), text);
}

void TestLightSourcePulseForms::squareOverdriveCapsDuty()
{
    ModulationTLLWidget form(false);
    form.setOverdriveLimit(true);
    form.timeDutyChoice()->setCurrentIndex(1);
    form.dutyCycleBox()->setValue(80.0);
    // The overdrive limit holds the duty cycle at 50 %, and the time ON is derived from the capped
    // value: 50 ms of 100 ms, not 80.
    QCOMPARE(form.getPulse().dutyCycle, 50.0);
    QCOMPARE(form.getPulse().timeOnInMs, 50.0);
    form.setOverdriveLimit(false);
    // The value is entered again because the cap had replaced the first 80 with 50.
    form.dutyCycleBox()->setValue(80.0);
    QCOMPARE(form.getPulse().dutyCycle, 80.0);
}

void TestLightSourcePulseForms::squareGatedTrigger()
{
    ModulationTLLWidget form(false);
    form.pulsesPerSequenceBox()->setValue(4);
    form.sequencesBox()->setValue(3);
    form.startingDelayEdit()->setTime(ms(1200));
    // Passing false must leave the form untouched, so the four pulses are still there.
    form.applyGatedTrigger(false);
    QCOMPARE(form.getPulse().nbPulsePerSequence, 4);
    form.applyGatedTrigger(true);
    const PulseSettings pulse = form.getPulse();
    // Passing true turns the train into an endless one. The starting delay is cleared as well, in
    // addition to the sequence count and the delay that a pulse count of 0 resets.
    QCOMPARE(pulse.nbPulsePerSequence, 0);
    QCOMPARE(pulse.nbOfSequence, 1);
    QCOMPARE(pulse.startingDelayInMs, 0);
    QCOMPARE(pulse.delayBetweenSequenceInMs, 0);
}

void TestLightSourcePulseForms::squareLoadShowsStoredValues()
{
    ModulationTLLWidget form(false);
    PulseSettings stored;
    stored.nbPulsePerSequence = 20;
    stored.nbOfSequence = 2;
    stored.delayBetweenSequenceInMs = 300;
    stored.startingDelayInMs = 700;
    stored.frequencyInHz = 20.0;
    stored.periodInMs = 50.0;
    stored.timeOnInMs = 10.0;
    stored.dutyCycle = 30.0; // not 10 / 50: shown as stored
    stored.current = 321;
    form.setPulse(stored);
    // Loading must not run the linking between the boxes: 10 ms of 50 ms would be 20 % and would
    // overwrite the stored 30.
    QCOMPARE(form.dutyCycleBox()->value(), 30.0);
    QCOMPARE(form.timeOnBox()->value(), 10.0);
    QCOMPARE(form.startingDelayEdit()->time(), ms(700));
    QCOMPARE(form.delayBetweenSequencesEdit()->time(), ms(300));
    const PulseSettings pulse = form.getPulse();
    QCOMPARE(pulse.current, 321);
    // The total is worked out from the loaded values, as the stored block never sets it: 700 +
    // 2000 + 300 = 3000 ms.
    QCOMPARE(pulse.totalDurationInMs, 700 + 20 * 50 * 2 + 300);
    // The next change re-derives the value that is not the visible page's input.
    form.timeOnBox()->setValue(20.0);
    // 20 ms of the 50 ms period is 40 %, so the stored 30 is replaced as soon as an input changes.
    QCOMPARE(form.getPulse().dutyCycle, 40.0);
}

void TestLightSourcePulseForms::squareWithoutSmoothingKeepsEdges()
{
    ModulationTLLWidget form(false);
    PulseSettings stored;
    stored.isSmoothed = true;
    stored.risingTimeInMs = 5;
    stored.fallingTimeInMs = 7;
    form.setPulse(stored);
    QVERIFY(form.smoothingBox()->isHidden());
    // The hidden box stays unchecked although the loaded pulse is smoothed. getPulse() must
    // therefore take the edges from the loaded block and not from the box, or loading and saving
    // here would drop the ramps.
    QVERIFY(!form.smoothingBox()->isChecked());
    const PulseSettings pulse = form.getPulse();
    QVERIFY(pulse.isSmoothed);
    QCOMPARE(pulse.risingTimeInMs, 5);
    QCOMPARE(pulse.fallingTimeInMs, 7);
}

void TestLightSourcePulseForms::squareEdgesFromDialog()
{
    ModulationTLLWidget form(true);
    form.show();
    QVERIFY(!form.smoothingBox()->isHidden());
    QVERIFY(!form.editEdgesButton()->isEnabled());
    form.smoothingBox()->setChecked(true);
    QVERIFY(form.editEdgesButton()->isEnabled());
    // With smoothing on, the time ON is the sum of rise, plateau and fall from the dialog, so it
    // cannot be typed in the form.
    QVERIFY(!form.timeOnBox()->isEnabled());

    // The form hands out the same dialog for both openings below, so this one pointer serves both.
    SmoothingEdgeDialog* dialog = form.smoothingDialog().data();
    // The script is queued before the click because the click does not return until the dialog
    // closes. The timer fires inside the dialog's own event loop; queued after the click, it would
    // never run and the test would hang. Naming the dialog as context drops the call if the dialog
    // is destroyed first.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->risingTimeBox()->setValue(5);
        dialog->fallingTimeBox()->setValue(10);
        dialog->plateauTimeBox()->setValue(15);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    QTest::mouseClick(form.editEdgesButton(), Qt::LeftButton);
    PulseSettings pulse = form.getPulse();
    QCOMPARE(pulse.risingTimeInMs, 5);
    QCOMPARE(pulse.fallingTimeInMs, 10);
    // 5 + 15 + 10 = 30 ms, which is 30 % of the 100 ms period.
    QCOMPARE(pulse.timeOnInMs, 30.0);
    QCOMPARE(pulse.dutyCycle, 30.0);

    // Cancel leaves the block as it was.
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->risingTimeBox()->setValue(40);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(form.editEdgesButton(), Qt::LeftButton);
    // The dialog's box did hold 40 when it was cancelled; only OK copies the edges into the form.
    QCOMPARE(form.getPulse().risingTimeInMs, 5);

    // Smoothing off clears the ramps.
    form.smoothingBox()->setChecked(false);
    pulse = form.getPulse();
    QVERIFY(!pulse.isSmoothed);
    QCOMPARE(pulse.risingTimeInMs, 0);
    QCOMPARE(pulse.fallingTimeInMs, 0);
    QVERIFY(form.timeOnBox()->isEnabled());
}

// ---------------------------------------------------------------------------------------------

void TestLightSourcePulseForms::edgeValidity_data()
{
    // A pulse is valid when 0 < rise + plateau + fall < period, with both limits excluded.
    QTest::addColumn<int>("rise");
    QTest::addColumn<int>("plateau");
    QTest::addColumn<int>("fall");
    QTest::addColumn<double>("period");
    QTest::addColumn<bool>("valid");
    QTest::newRow("all zero") << 0 << 0 << 0 << 100.0 << false;
    QTest::newRow("sum equals period") << 30 << 40 << 30 << 100.0 << false;
    QTest::newRow("one below the period") << 30 << 39 << 30 << 100.0 << true;
    // A plateau of 0 is allowed as long as the ramps give the pulse some length.
    QTest::newRow("ramps only") << 10 << 0 << 10 << 100.0 << true;
}

void TestLightSourcePulseForms::edgeValidity()
{
    QFETCH(int, rise);
    QFETCH(int, plateau);
    QFETCH(int, fall);
    QFETCH(double, period);
    QFETCH(bool, valid);
    SmoothingEdgeDialog dialog;
    PulseSettings pulse;
    pulse.periodInMs = period;
    // Loading comes first because it brings the period that the sum is checked against, and it
    // also fills the three edge boxes that the row then overwrites.
    dialog.setPulse(pulse);
    dialog.risingTimeBox()->setValue(rise);
    dialog.fallingTimeBox()->setValue(fall);
    dialog.plateauTimeBox()->setValue(plateau);
    // Any edge that did not change still counts: refresh through the plateau box.
    dialog.plateauTimeBox()->setValue(plateau + 1);
    // A spin box sends no change signal when it is set to the value it already holds. Going
    // through plateau + 1 and back makes sure the last check runs with exactly this row's numbers.
    dialog.plateauTimeBox()->setValue(plateau);
    QCOMPARE(dialog.isPulseValid(), valid);
    QCOMPARE(dialog.getPulse().timeOnInMs, double(rise + plateau + fall));
    QCOMPARE(dialog.timeOnBox()->value(), rise + plateau + fall);
    // Page 0 of the stack is shown for a valid pulse and page 1 for an error. The error text and
    // the style of the edge boxes must switch together with it.
    QCOMPARE(dialog.previewStack()->currentIndex(), valid ? 0 : 1);
    QCOMPARE(dialog.errorLabel()->text().isEmpty(), valid);
    QCOMPARE(dialog.risingTimeBox()->styleSheet().isEmpty(), valid);
}

void TestLightSourcePulseForms::edgeErrorShowsPeriod()
{
    SmoothingEdgeDialog dialog;
    PulseSettings pulse;
    pulse.periodInMs = 12.5;
    // The dialog starts valid with 5 ms, so the step to 20 ms below is what raises the error.
    pulse.timeOnInMs = 5;
    dialog.setPulse(pulse);
    dialog.plateauTimeBox()->setValue(20);
    // The ramps are 0, so the plateau alone is the active time. The period keeps its fraction
    // here, while the second case expects 100 and not 100.0.
    QCOMPARE(dialog.errorLabel()->text(),
             QStringLiteral("Error | Active Time (20 ms) must be smaller than the period (12.5 ms)."));
    pulse.periodInMs = 100.0;
    dialog.setPulse(pulse);
    dialog.plateauTimeBox()->setValue(150);
    QVERIFY(dialog.errorLabel()->text().endsWith(QStringLiteral("the period (100 ms).")));
}

void TestLightSourcePulseForms::edgeOkRefusedWhileInvalid()
{
    // The prompt must exist before OK is clicked: it records the message that the click raises, so
    // the test can go on without a user answering it.
    ScriptedPrompt prompt;
    SmoothingEdgeDialog dialog;
    PulseSettings pulse;
    // A time ON equal to the period is invalid, so the dialog opens with an error already present.
    pulse.timeOnInMs = 100;
    pulse.periodInMs = 100;
    dialog.setPulse(pulse);
    dialog.show();
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Error"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>There is a modulation error!</b>"));
    QCOMPARE(prompt.asked().first().informativeText,
             QStringLiteral("<nobr>Please correct it before accepting the smoothing options.</nobr>"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QVERIFY(dialog.isVisible());
    // A dialog's result is Rejected from the start, so this together with the visibility check
    // shows that the click neither accepted nor closed it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    dialog.plateauTimeBox()->setValue(40);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    // The count is still 1: the second click found a valid pulse, raised no message and accepted.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestLightSourcePulseForms::edgeLoadShortTimeOn()
{
    SmoothingEdgeDialog dialog;
    PulseSettings pulse;
    pulse.risingTimeInMs = 20;
    pulse.fallingTimeInMs = 30;
    pulse.timeOnInMs = 40; // below rise + fall
    dialog.setPulse(pulse);
    // The plateau is what remains after the ramps, 40 - 20 - 30 = -10, held at 0. The time ON then
    // becomes the sum of the edges, 50 ms, instead of the stored 40.
    QCOMPARE(dialog.plateauTimeBox()->value(), 0);
    QCOMPARE(dialog.getPulse().timeOnInMs, 50.0);
}

// ---------------------------------------------------------------------------------------------

void TestLightSourcePulseForms::complexConstruction()
{
    ModulationComplexWidget table;
    // A new table already holds one default row, and since that row is the last one, Remove is
    // locked.
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.table()->columnCount(), 9);
    const PulseSettings row = table.rows().first();
    QCOMPARE(row.pulseType, 0);
    QCOMPARE(row.current, 0);
    QCOMPARE(row.nbOfSequence, 1);
    QCOMPARE(row.nbPulsePerSequence, 1);
    QCOMPARE(row.frequencyInHz, 10.0);
    QCOMPARE(row.periodInMs, 100.0);
    QCOMPARE(row.timeOnInMs, 50.0);
    QCOMPARE(row.dutyCycle, 50.0);
    QCOMPARE(typeAt(table, 0)->currentText(), QStringLiteral("Square"));
    QCOMPARE(timeAt(table, 0, Column::PeriodColumn)->time(), ms(100));
    QCOMPARE(timeAt(table, 0, Column::TimeOnColumn)->time(), ms(50));
    QCOMPARE(spinAt(table, 0, Column::FrequencyColumn)->value(), 10.0);
    // One sequence of one pulse lasts one period, 100 ms. The time ON has no part in the length of
    // a square row.
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("00:00:00:100"));
    QVERIFY(table.addButton()->isEnabled());
    QVERIFY(!table.removeButton()->isEnabled());
}

void TestLightSourcePulseForms::complexEightRows()
{
    ModulationComplexWidget table;
    // The count starts at 1 because the constructor made the first row: seven clicks reach eight
    // rows, where Add locks.
    for (int i = 1; i < 8; ++i)
        QTest::mouseClick(table.addButton(), Qt::LeftButton);
    QCOMPARE(table.rowCount(), 8);
    QCOMPARE(table.table()->rowCount(), 8);
    QVERIFY(!table.addButton()->isEnabled());
    QVERIFY(table.removeButton()->isEnabled());
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("00:00:00:800"));

    // Editing a cell of row 3 selects it; Remove takes that row away.
    spinAt(table, 3, Column::CurrentColumn)->setValue(77);
    QVERIFY(table.table()->selectionModel()->isRowSelected(3, QModelIndex()));
    // Created only after the edit above, so the count covers the removal alone, which must send
    // exactly one signal.
    QSignalSpy preview(&table, &ModulationComplexWidget::requestForPreviewUpdate);
    QTest::mouseClick(table.removeButton(), Qt::LeftButton);
    QCOMPARE(preview.count(), 1);
    QCOMPARE(table.rowCount(), 7);
    QCOMPARE(table.table()->rowCount(), 7);
    QVERIFY(table.addButton()->isEnabled());
    // Only row 3 held 77, so finding 0 in every remaining row proves that the right one was
    // removed and not the last one.
    for (const PulseSettings& row : table.rows())
        QCOMPARE(row.current, 0);
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("00:00:00:700"));
    // The rows after it still edit their own row.
    spinAt(table, 3, Column::CurrentColumn)->setValue(12);
    // The row now at index 3 was at index 4 before. An editor that kept its old index would write
    // to the wrong row, or past the end for the last one.
    QCOMPARE(table.rows().at(3).current, 12);
    QCOMPARE(table.rows().at(2).current, 0);
}

void TestLightSourcePulseForms::complexStartsAndTotal()
{
    ModulationComplexWidget table;
    QTest::mouseClick(table.addButton(), Qt::LeftButton);
    table.startDelayEdit()->setTime(ms(1000));
    const QList<PulseSettings> rows = table.getSequences();
    // The table's start delay belongs to the first row and is part of that row's total: 1000 +
    // 100. Later rows start where the previous one ends, and their totals cover only their own
    // pulses. Adding the totals, 1100 + 100, therefore counts the delay once.
    QCOMPARE(rows.at(0).startingDelayInMs, 1000);
    QCOMPARE(rows.at(0).totalDurationInMs, 1100);
    QCOMPARE(rows.at(1).startingDelayInMs, 1100);
    QCOMPARE(rows.at(1).totalDurationInMs, 100);
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("00:00:01:200"));
}

void TestLightSourcePulseForms::complexDutyGivesWholeTimeOn()
{
    ModulationComplexWidget table;
    spinAt(table, 0, Column::DutyColumn)->setValue(33.33);
    // 33.33 % of 100 ms is 33.33 ms, but the time cell holds whole milliseconds. The time ON
    // becomes 33 and the duty cycle is derived back from it, so the two agree again.
    QCOMPARE(table.rows().first().timeOnInMs, 33.0);
    QCOMPARE(timeAt(table, 0, Column::TimeOnColumn)->time(), ms(33));
    QCOMPARE(spinAt(table, 0, Column::DutyColumn)->value(), 33.0);
    QVERIFY(table.getSequences().first().isValid);
}

void TestLightSourcePulseForms::complexDelayAndCwAndBack()
{
    ModulationComplexWidget table;
    // Current and period are moved off their defaults so that the resets made by the type changes
    // below can be seen.
    spinAt(table, 0, Column::CurrentColumn)->setValue(300);
    timeAt(table, 0, Column::PeriodColumn)->setTime(ms(250));

    typeAt(table, 0)->setCurrentIndex(nsLightSources::DelayPulse);
    PulseSettings row = table.rows().first();
    QCOMPARE(row.pulseType, int(nsLightSources::DelayPulse));
    // A delay gives no light, so its current is dropped. The frequency becomes 0.001 and not 0,
    // which keeps 1000 / frequency finite.
    QCOMPARE(row.current, 0);
    QCOMPARE(row.nbOfSequence, 1);
    QCOMPARE(row.nbPulsePerSequence, 1);
    QCOMPARE(row.frequencyInHz, 0.001);
    QCOMPARE(row.dutyCycle, 0.0);
    // These seven columns and the time ON and type columns checked after the loop make up all
    // nine. The column number is printed if one of them fails.
    for (int column : {0, 1, 2, 3, 4, 5, 7})
        QVERIFY2(!table.cellEditor(0, column)->isEnabled(), qPrintable(QString::number(column)));
    QVERIFY(table.cellEditor(0, Column::TimeOnColumn)->isEnabled());
    QVERIFY(table.cellEditor(0, Column::TypeColumn)->isEnabled());
    // A delay lasts its time ON, which may now be longer than the old period.
    timeAt(table, 0, Column::TimeOnColumn)->setTime(ms(2000));
    // The length of a delay row comes from its time ON and not from its period, unlike that of a
    // square row.
    QCOMPARE(table.getSequences().first().totalDurationInMs, 2000);

    typeAt(table, 0)->setCurrentIndex(nsLightSources::SquarePulse);
    row = table.rows().first();
    // Going back to square brings the default values and not the earlier ones: the period is 100
    // ms again, not the 250 ms set before the delay.
    QCOMPARE(row.frequencyInHz, 10.0);
    QCOMPARE(row.periodInMs, 100.0);
    QCOMPARE(row.dutyCycle, 50.0);
    QCOMPARE(row.timeOnInMs, 50.0);
    for (int column = 0; column < 9; ++column)
        QVERIFY(table.cellEditor(0, column)->isEnabled());

    spinAt(table, 0, Column::CurrentColumn)->setValue(450);
    typeAt(table, 0)->setCurrentIndex(nsLightSources::CwPulse);
    row = table.rows().first();
    // Unlike a delay, a CW row keeps its current and leaves that cell open, while the frequency is
    // locked and the duty cycle is 0.
    QCOMPARE(row.current, 450);
    QVERIFY(table.cellEditor(0, Column::CurrentColumn)->isEnabled());
    QVERIFY(!table.cellEditor(0, Column::FrequencyColumn)->isEnabled());
    QCOMPARE(row.dutyCycle, 0.0);
}

void TestLightSourcePulseForms::complexOverdriveRowLimits()
{
    ModulationComplexWidget table;
    table.setMaxCurrent(2000);
    table.getSequences(); // every row learns the maximum
    // Whether a row is overdriven depends on its own copy of the maximum current, so the maximum
    // has to reach the rows before the cell limits are read.
    table.setOverdrive(true);
    spinAt(table, 0, Column::CurrentColumn)->setValue(1500);
    // 1500 is above half of 2000, so both cells are limited: 50 % for the duty cycle and 50 ms of
    // the 100 ms period for the time ON.
    QCOMPARE(spinAt(table, 0, Column::DutyColumn)->maximum(), 50.0);
    QCOMPARE(timeAt(table, 0, Column::TimeOnColumn)->maximumTime(), ms(50));
    spinAt(table, 0, Column::DutyColumn)->setValue(80);
    // The 80 is held at the cell's maximum of 50, and the time ON follows the held value.
    QCOMPARE(table.rows().first().dutyCycle, 50.0);
    QCOMPARE(table.rows().first().timeOnInMs, 50.0);

    // Half the maximum or less is not overdriven.
    spinAt(table, 0, Column::CurrentColumn)->setValue(900);
    QCOMPARE(spinAt(table, 0, Column::DutyColumn)->maximum(), 99.9);
    QCOMPARE(timeAt(table, 0, Column::TimeOnColumn)->maximumTime(), ms(100));
}

void TestLightSourcePulseForms::complexMaxCurrentClamps()
{
    ModulationComplexWidget table;
    QTest::mouseClick(table.addButton(), Qt::LeftButton);
    spinAt(table, 0, Column::CurrentColumn)->setValue(1500);
    spinAt(table, 1, Column::CurrentColumn)->setValue(400);
    table.setMaxCurrent(1000);
    // Lowering the maximum takes effect at once on rows already filled in. Values below it, such
    // as 400, stay as they are.
    QCOMPARE(table.rows().at(0).current, 1000);
    QCOMPARE(table.rows().at(1).current, 400);
    spinAt(table, 1, Column::CurrentColumn)->setValue(1800);
    QCOMPARE(table.rows().at(1).current, 1000);
    const QList<PulseSettings> rows = table.getSequences();
    // maxCurrent is read after getSequences(), the call that hands the table's maximum to each
    // row.
    QCOMPARE(rows.at(0).maxCurrent, 1000);
    QCOMPARE(rows.at(1).maxCurrent, 1000);
    // Rows added later take the limit too.
    QTest::mouseClick(table.addButton(), Qt::LeftButton);
    spinAt(table, 2, Column::CurrentColumn)->setValue(5000);
    QCOMPARE(table.rows().at(2).current, 1000);
    // Typed above the limit: the whole number becomes the limit, never a tenth of it; the
    // limit stands above the table.
    QCOMPARE(table.currentLimitLabel()->text(), QStringLiteral("Current: limit 1000 mA"));
    for (const QString& typed : {QStringLiteral("1500"), QStringLiteral("1001")}) {
        QDoubleSpinBox* cell = spinAt(table, 1, Column::CurrentColumn);
        // Starting from 10 means that the final 1000 must come from the typing. Selecting
        // everything makes the keys replace the old text instead of adding to it. Real keys are
        // needed because a plain spin box refuses a digit that would pass its maximum and would be
        // left with 150 or 100, a case that setValue() never meets.
        cell->setValue(10);
        cell->selectAll();
        QTest::keyClicks(cell, typed);
        QTest::keyClick(cell, Qt::Key_Return);
        QCOMPARE(cell->value(), 1000.0);
        QCOMPARE(table.rows().at(1).current, 1000);
    }
}

void TestLightSourcePulseForms::complexFirstRowAfterMoreRows()
{
    ModulationComplexWidget table;
    // Seven further rows are added first, to show that the editors of row 0 still write to row 0
    // afterwards.
    for (int i = 1; i < 8; ++i)
        QTest::mouseClick(table.addButton(), Qt::LeftButton);
    // Typed into row 1's duty cell as a user would.
    QDoubleSpinBox* duty = spinAt(table, 0, Column::DutyColumn);
    duty->setFocus();
    duty->selectAll();
    QTest::keyClicks(duty, QStringLiteral("20"));
    QTest::keyClick(duty, Qt::Key_Enter);
    QCOMPARE(table.rows().at(0).dutyCycle, 20.0);
    // 20 % of the 100 ms period.
    QCOMPARE(table.rows().at(0).timeOnInMs, 20.0);
    timeAt(table, 0, Column::PeriodColumn)->setTime(ms(400));
    QCOMPARE(table.rows().at(0).periodInMs, 400.0);
    // 1000 / 400 = 2.5 Hz.
    QCOMPARE(table.rows().at(0).frequencyInHz, 2.5);
    for (int row = 1; row < 8; ++row) {
        QCOMPARE(table.rows().at(row).dutyCycle, 50.0);
        QCOMPARE(table.rows().at(row).periodInMs, 100.0);
    }
    // Row 0 now ends after 400 ms, so row 1 starts there. The starts are up to date in rows()
    // directly after an edit, without a call to getSequences().
    QCOMPARE(table.rows().at(1).startingDelayInMs, 400);
    // The cell's model value follows its editor.
    QCOMPARE(table.table()->model()->data(table.table()->model()->index(0, Column::DutyColumn)).toDouble(), 20.0);
}

void TestLightSourcePulseForms::complexPeriodNeverZero()
{
    ModulationComplexWidget table;
    timeAt(table, 0, Column::PeriodColumn)->setTime(QTime(0, 0));
    const PulseSettings row = table.rows().first();
    // A period of 0 is raised to 1 ms, the smallest the cell can show. Without that, 1000 / period
    // would be infinite.
    QCOMPARE(row.periodInMs, 1.0);
    QCOMPARE(row.frequencyInHz, 1000.0);
    QVERIFY(std::isfinite(row.frequencyInHz));

    // Faster than one pulse per ms cannot be shown in whole-ms periods.
    spinAt(table, 0, Column::FrequencyColumn)->setValue(5000);
    // 5000 Hz would need 0.2 ms. The period is held at 1 ms and the frequency is set back to match
    // it, so the two never disagree.
    QCOMPARE(table.rows().first().frequencyInHz, 1000.0);
    QCOMPARE(table.rows().first().periodInMs, 1.0);

    // A stored row with a period of 0 takes it from its frequency, or the shortest one.
    PulseSettings stored = row;
    stored.periodInMs = 0.0;
    stored.frequencyInHz = 10.0;
    PulseSettings neither = stored;
    neither.frequencyInHz = 0.0;
    table.setSequences({stored, neither});
    const QList<PulseSettings> loaded = table.getSequences();
    // 1000 / 10 Hz gives 100 ms. The second row has no usable frequency either and gets the
    // shortest period, 1 ms, with the 1000 Hz that belongs to it.
    QCOMPARE(loaded.at(0).periodInMs, 100.0);
    QCOMPARE(loaded.at(1).periodInMs, 1.0);
    QCOMPARE(loaded.at(1).frequencyInHz, 1000.0);
    QCOMPARE(timeAt(table, 1, Column::PeriodColumn)->time(), ms(1));
    for (const PulseSettings& r : loaded)
        QVERIFY(std::isfinite(r.frequencyInHz) && r.totalDurationInMs >= 0);
}

void TestLightSourcePulseForms::complexRowValidity_data()
{
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("timeOnMs");
    QTest::addColumn<bool>("valid");
    QTest::newRow("half") << 100 << 50 << true;
    QTest::newRow("no time ON") << 100 << 0 << false;
    // 33.33 % of 3 ms is 0.9999 ms: the duty cycle's rounding does not fail the row.
    QTest::newRow("1 ms on 3 ms") << 3 << 1 << true;
    // Here the rounding goes the other way: 66.67 % of 3 ms is 2.0001 ms. A check that compared
    // the time ON exactly with the value from the duty cycle would fail one of these two rows.
    QTest::newRow("2 ms on 3 ms") << 3 << 2 << true;
}

void TestLightSourcePulseForms::complexRowValidity()
{
    QFETCH(int, periodMs);
    QFETCH(int, timeOnMs);
    QFETCH(bool, valid);
    ModulationComplexWidget table;
    timeAt(table, 0, Column::PeriodColumn)->setTime(ms(periodMs));
    // The time ON is entered after the period so that it is the last word on the pulse; the next
    // check confirms it arrived unchanged before validity is judged.
    timeAt(table, 0, Column::TimeOnColumn)->setTime(ms(timeOnMs));
    QCOMPARE(table.rows().first().timeOnInMs, double(timeOnMs));
    QCOMPARE(table.getSequences().first().isValid, valid);
    // The style sheet of the period cell carries the error mark, so it must be empty exactly when
    // the row is valid.
    QCOMPARE(table.cellEditor(0, Column::PeriodColumn)->styleSheet().isEmpty(), valid);
}

void TestLightSourcePulseForms::complexLoadRows()
{
    ModulationComplexWidget table;
    PulseSettings first;
    first.nbPulsePerSequence = 2;
    first.startingDelayInMs = 500;
    first.current = 120;
    PulseSettings second;
    second.pulseType = nsLightSources::TrianglePulse;
    second.nbPulsePerSequence = 3;
    second.startingDelayInMs = 700; // as saved: the row's start
    second.current = 80;
    QSignalSpy preview(&table, &ModulationComplexWidget::requestForPreviewUpdate);
    // Loading replaces the row made by the constructor, so two rows are expected and not three.
    table.setSequences({first, second});
    QVERIFY(preview.count() >= 2);
    QCOMPARE(table.rowCount(), 2);
    // The first row's starting delay moves into the start field above the rows.
    QCOMPARE(table.startDelayEdit()->time(), ms(500));
    QCOMPARE(typeAt(table, 1)->currentText(), QStringLiteral("Triangle"));
    QCOMPARE(spinAt(table, 0, Column::CurrentColumn)->value(), 120.0);
    const QList<PulseSettings> rows = table.getSequences();
    // 500 + 2 * 100 = 700, which is where the second row starts. Its stored 700 is a position and
    // not a further delay; adding it would move the row to 1400. With 3 * 100 for the second row
    // the whole comes to 1000 ms.
    QCOMPARE(rows.at(0).totalDurationInMs, 700);
    QCOMPARE(rows.at(1).startingDelayInMs, 700);
    QCOMPARE(rows.at(1).totalDurationInMs, 300);
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("00:00:01:000"));
}

void TestLightSourcePulseForms::complexLongRowsSaturate()
{
    ModulationComplexWidget table;
    // 65535 * 65535 pulses of one hour are about 1.5e16 ms, far beyond an int.
    spinAt(table, 0, Column::SequencesColumn)->setValue(65535);
    spinAt(table, 0, Column::PulsesColumn)->setValue(65535);
    timeAt(table, 0, Column::PeriodColumn)->setTime(QTime(1, 0));
    QTest::mouseClick(table.addButton(), Qt::LeftButton);
    const QList<PulseSettings> rows = table.getSequences();
    QCOMPARE(rows.at(0).totalDurationInMs, std::numeric_limits<int>::max());
    // The second row starts at the held maximum. Adding its own 100 ms to that must not wrap to a
    // negative total, which would show the endless sign instead of the text for more than a day.
    QCOMPARE(rows.at(1).startingDelayInMs, std::numeric_limits<int>::max());
    QCOMPARE(table.totalDurationField()->text(), QStringLiteral("More than a day"));
}

// The macro supplies main() with the application object that widgets need. The moc file is
// included after it because the Q_OBJECT class is defined in a .cpp file; without it, the class's
// meta-object code would be missing at link time.
QTEST_MAIN(TestLightSourcePulseForms)
#include "test_lightsourcepulseforms.moc"
