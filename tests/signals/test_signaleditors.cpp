/*
 * Operates the signal editors through their own fields and checks that the signal object, the
 * linked fields and the shown total agree. Typed text is taken over on Return or after a pause, so
 * typeInto has to be followed by commit or by a timed wait. Every test makes its own widgets and,
 * where reports matter, connects to configurationChanged just before the step it observes. The
 * last test checks no values: it lays the editors out on one page and saves a picture when an
 * environment variable names a folder.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QHBoxLayout>

#include "common/CommonResources.h"
#include <QtTest>

#include "signals/CwSignalWidget.h"
#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"
#include "signals/InputSignalWidget.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/QLineEditWithError.h"
#include "signals/SineSignalWidget.h"
#include "signals/SquareSignalWidget.h"
#include "signals/TtlSignalWidget.h"
#include "tests/support/ProgramLook.h"

// The editors driven as a user drives them: typing, committing, switching entry modes.
class TestSignalEditors : public QObject
{
    Q_OBJECT

private slots:
    void cwEditorsStart();
    void cwAdvancedResetsOnModeName();
    void cwGating();
    void inputPlaceholderHasNoSignal();
    void squareStartsWithDefaults();
    void squareTypedFrequencyIsAdjustedOnce();
    void squareEntryModesKeepTheirMaster();
    void squareErrorsAndTotal();
    void squarePulseCountAndGating();
    void squareAboveTenKilohertzSnapsToOneTick();
    void ttlGridAndReciprocal();
    void ttlPeriodTooShortForFrequencyFieldStaysReciprocal();
    void ttlTimeOnAndDutyCycle();
    void ttlSmoothingControls();
    void sineFrequencyAndPeriod();
    void sineVoltageErrorAndTotal();
    void longDelaysAreClampedWithNotice();
    void screenshots();

private:
    static void typeInto(QAbstractSpinBox* box, const QString& text);
    static void commit(QAbstractSpinBox* box);
};

// Selecting everything first makes the typed text replace the old value instead of being inserted
// into it. The keys go to the box one by one, as from a keyboard.
void TestSignalEditors::typeInto(QAbstractSpinBox* box, const QString& text)
{
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Return ends the entry at once, without waiting for the pause that otherwise takes it over.
void TestSignalEditors::commit(QAbstractSpinBox* box)
{
    QTest::keyClick(box, Qt::Key_Return);
}

void TestSignalEditors::cwEditorsStart()
{
    CwSignalWidget cw;
    QCOMPARE(cw.ui().dsb_startingDelay->time(), QTime(0, 0));
    QCOMPARE(cw.ui().dsb_timeOn->time(), QTime(0, 0));
    // An on-time of zero stands for an endless signal, and the total then shows the infinity sign,
    // 0x221E.
    QCOMPARE(cw.ui().le_time->text(), QString(QChar(0x221E)));
    QVERIFY(!cw.ui().le_time->isEnabled());

    CWAdvancedSignalWidget advanced;
    QCOMPARE(advanced.ui().dsb_timeOn->time(), QTime(0, 0, 0, 50));
    QCOMPARE(advanced.ui().dsb_volt->value(), 4.75);
    // The parts are days, hours, minutes, seconds and milliseconds; the 50 ms on-time stands in
    // the last one.
    QCOMPARE(advanced.ui().le_time->text(), QStringLiteral("0:00:00:00:050"));

    QList<CwSignal> reported;
    // Connected after construction, so nothing reported during start-up is counted.
    connect(&cw, &CwSignalWidget::configurationChanged, this, [&](CwSignal s) { reported.append(s); });
    cw.ui().dsb_startingDelay->setTime(QTime(0, 0, 1));
    cw.ui().dsb_timeOn->setTime(QTime(0, 0, 0, 500));
    QCOMPARE(reported.size(), 2);
    // 1000 ms of starting delay plus 500 ms of on-time. Each of the two field changes gave one
    // report, and the last report carries both values.
    QCOMPARE(reported.last().getTotalTime(), 1500.0);
    QCOMPARE(cw.ui().le_time->text(), QStringLiteral("0:00:00:01:500"));
}

void TestSignalEditors::cwAdvancedResetsOnModeName()
{
    CWAdvancedSignalWidget advanced;
    // Moves the voltage off its default of 4.75, so that the reset below has something to undo.
    advanced.ui().dsb_volt->setValue(2.5);
    QList<CwSignal> reported;
    connect(&advanced, &CWAdvancedSignalWidget::configurationChanged, this, [&](CwSignal s) { reported.append(s); });
    // The name of another mode must neither reset nor report anything.
    advanced.updateConfiguration(QStringLiteral("Square"));
    QVERIFY(reported.isEmpty());
    advanced.updateConfiguration(QStringLiteral("CW (Continuous Wave)"));
    QVERIFY(!reported.isEmpty());
    // The reset goes to zero, not back to the 50 ms this editor starts with, so the total becomes
    // endless.
    QCOMPARE(reported.last().getTimeOnInMs(), 0.0);
    QCOMPARE(reported.last().getStartingDelayInMs(), 0.0);
    QCOMPARE(reported.last().getMaxVoltage(), 4.75);
    QCOMPARE(advanced.ui().le_time->text(), QString(QChar(0x221E)));
}

void TestSignalEditors::cwGating()
{
    CwSignalWidget cw;
    cw.ui().dsb_timeOn->setTime(QTime(0, 0, 2));
    // Gating for a mode other than this editor's own leaves its fields usable.
    cw.setIsGated(true, nsConsoleDevices::SquareMode);
    QVERIFY(cw.ui().dsb_timeOn->isEnabled());
    cw.setIsGated(true, nsConsoleDevices::ContinuousWaveMode);
    QVERIFY(!cw.ui().dsb_timeOn->isEnabled());
    // Gating in the editor's own mode also clears the 2 s on-time in the signal; locking the field
    // alone would leave a finite duration behind.
    QCOMPARE(cw.getSignal()->getTimeOnInMs(), 0.0);
    QCOMPARE(cw.ui().le_time->text(), QString(QChar(0x221E)));
    cw.setIsGated(false, nsConsoleDevices::ContinuousWaveMode);
    QVERIFY(cw.ui().dsb_timeOn->isEnabled());
    // Releasing the gate unlocks the field but does not bring the earlier 2 s back.
    QCOMPARE(cw.ui().dsb_timeOn->time(), QTime(0, 0));
    // The second gating call takes its mode from another enum and has to lock the same field.
    cw.setIsZEKAGated(true, nsZEKA::CW);
    QVERIFY(!cw.ui().dsb_timeOn->isEnabled());
}

void TestSignalEditors::inputPlaceholderHasNoSignal()
{
    InputSignalWidget input;
    // Callers that go through the common base must expect null from this editor.
    QCOMPARE(input.getSignal(), static_cast<AbstractSignal*>(nullptr));
    // The label is found by its object name, so renaming it makes findChild return null here.
    QCOMPARE(input.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("N / A"));
}

void TestSignalEditors::squareStartsWithDefaults()
{
    SquareSignalWidget square;
    const auto& ui = square.ui();
    QCOMPARE(ui.dsb_freq->value(), 10.0);
    // The defaults fit together: 10 Hz is a 100 ms period, and 50 ms of that is a 50 % duty cycle.
    QCOMPARE(ui.dsb_period->value(), 100.0);
    QCOMPARE(ui.dsb_timeOn->value(), 50.0);
    QCOMPARE(ui.dsb_dutyCycle->value(), 50.0);
    QCOMPARE(ui.dsb_max->value(), 4.75);
    QCOMPARE(ui.dsb_min->value(), 0.0);
    QCOMPARE(ui.sb_nbPulse->value(), 0.0);
    QCOMPARE(ui.sb_nbSeq->value(), 1.0);
    // With a pulse count of 0 the first sequence never ends, so the number of sequences and the
    // gap between them have no effect and stay locked.
    QVERIFY(!ui.sb_nbSeq->isEnabled());
    QVERIFY(!ui.dsb_delayBetSeq->isEnabled());
    QCOMPARE(ui.le_time->text(), QString(QChar(0x221E)));
    QVERIFY(ui.cb_freqPeriod->isEditable()); // centred, read-only look
}

void TestSignalEditors::squareTypedFrequencyIsAdjustedOnce()
{
    SquareSignalWidget square;
    square.show();
    const auto& ui = square.ui();
    int reports = 0;
    connect(&square, &SquareSignalWidget::configurationChanged, this, [&](SquareSignal) { ++reports; });

    typeInto(ui.dsb_freq, QStringLiteral("3"));
    // Shorter than the pause after which a typed value is taken over, so the signal must still
    // hold the default.
    QTest::qWait(200);
    QCOMPARE(square.getSignal()->getFrequencyInHz(), 10.0); // nothing until the debounce fires
    QCOMPARE(reports, 0);

    // 3 Hz is a period of 333.333 ms. Cut to whole ticks of 0.1 ms it is 333.3 ms, which gives
    // 3.0003 Hz. The macro keeps checking for up to 3 s, so the exact length of the pause does not
    // matter.
    QTRY_COMPARE_WITH_TIMEOUT(square.getSignal()->getFrequencyInHz(), 1000000.0 / 333300.0, 3000);
    QVERIFY(square.frequencyAdjustedBox()->isVisible());
    QVERIFY(square.frequencyAdjustedBox()->informativeText().contains(QStringLiteral("3.0003")));
    // The field shows 3.0 while the signal holds 3.0003; the notice is where the user sees the
    // difference.
    QCOMPARE(ui.dsb_freq->value(), 3.0);
    QVERIFY(qAbs(square.getSignal()->getPeriodInMs() - 333.3) < 1e-9);
    // The on-time of 50 ms stays the entered value: 50 of 333.3 ms is 15.0015 %, which is held as
    // 15.0.
    QCOMPARE(ui.dsb_dutyCycle->value(), 15.0);
    QCOMPARE(square.getSignal()->getDutyCycle(), 15.0);
    QVERIFY(reports > 0);

    // The commit happened once: the timer is no longer wired to it.
    const double before = square.getSignal()->getFrequencyInHz();
    // Waits well past the pause. A second commit would read 3.0 from the field and could replace
    // the 3.0003 in the signal.
    QTest::qWait(1700);
    QCOMPARE(square.getSignal()->getFrequencyInHz(), before);
}

// Each combo box decides which value of a pair is entered and which is derived. Changing the
// period must keep the entered one and recalculate the other.
void TestSignalEditors::squareEntryModesKeepTheirMaster()
{
    SquareSignalWidget square;
    square.show();
    const auto& ui = square.ui();
    // Index 1 makes the period the entered value; the choice is stored in the signal as well.
    ui.cb_freqPeriod->setCurrentIndex(1);
    QCOMPARE(square.getSignal()->getFrequencyMode(), 1);
    typeInto(ui.dsb_period, QStringLiteral("200"));
    commit(ui.dsb_period);
    QCOMPARE(square.getSignal()->getPeriodInMs(), 200.0);
    // 1000 / 200 ms gives 5 Hz, and the unchanged 50 ms of on-time is now 25 % of the period.
    QCOMPARE(square.getSignal()->getFrequencyInHz(), 5.0);
    QCOMPARE(ui.dsb_timeOn->value(), 50.0); // on-time entered: duty cycle follows
    QCOMPARE(ui.dsb_dutyCycle->value(), 25.0);

    ui.cb_timeDuty->setCurrentIndex(1);
    typeInto(ui.dsb_period, QStringLiteral("400"));
    commit(ui.dsb_period);
    QCOMPARE(ui.dsb_dutyCycle->value(), 25.0); // duty cycle entered: on-time follows
    // 25 % of 400 ms. With the on-time as the entered value it would have stayed at 50 ms.
    QCOMPARE(ui.dsb_timeOn->value(), 100.0);
    QCOMPARE(square.getSignal()->getTimeOnInMs(), 100.0);
}

void TestSignalEditors::squareErrorsAndTotal()
{
    SquareSignalWidget square;
    const auto& ui = square.ui();
    ui.dsb_timeOn->setValue(100); // equal to the period: invalid
    // The four values depend on each other, so all four fields are marked and not only the one
    // that was changed.
    for (auto* field : {ui.dsb_freq, ui.dsb_period, ui.dsb_dutyCycle, ui.dsb_timeOn})
        QVERIFY(field->isError());
    // A finite pulse count would normally give a finite total, which shows that the error takes
    // precedence over it.
    ui.sb_nbPulse->setValue(10);
    QCOMPARE(ui.le_time->text(), QStringLiteral("N / A"));
    ui.dsb_timeOn->setValue(20);
    for (auto* field : {ui.dsb_freq, ui.dsb_period, ui.dsb_dutyCycle, ui.dsb_timeOn})
        QVERIFY(!field->isError());

    // Equal to the minimum of 0. As with on-time and period, the larger value must be strictly
    // larger.
    ui.dsb_max->setValue(0);
    QVERIFY(ui.dsb_max->isError() && ui.dsb_min->isError());
    QCOMPARE(ui.le_time->text(), QStringLiteral("N / A"));
    ui.dsb_max->setValue(1);
    QVERIFY(!ui.dsb_max->isError() && !ui.dsb_min->isError());

    ui.sb_nbSeq->setValue(2);
    ui.dsb_delayBetSeq->setTime(QTime(0, 0, 1));
    // Two sequences of 10 pulses at 100 ms make 2000 ms, and the single gap between them adds 1000
    // ms.
    QCOMPARE(ui.le_time->text(), QStringLiteral("0:00:00:03:000"));
}

void TestSignalEditors::squarePulseCountAndGating()
{
    SquareSignalWidget square;
    const auto& ui = square.ui();
    // Any finite count ends the first sequence, which opens the two sequence fields.
    ui.sb_nbPulse->setValue(5);
    QVERIFY(ui.sb_nbSeq->isEnabled() && ui.dsb_delayBetSeq->isEnabled());
    ui.sb_nbSeq->setValue(3);
    ui.dsb_delayBetSeq->setTime(QTime(0, 0, 2));
    // Going back to endless pulses resets both sequence fields, in the editor and in the signal,
    // so no hidden leftovers remain.
    ui.sb_nbPulse->setValue(0);
    QCOMPARE(ui.sb_nbSeq->value(), 1.0);
    QCOMPARE(ui.dsb_delayBetSeq->time(), QTime(0, 0));
    QCOMPARE(square.getSignal()->getNbOfSequence(), 1);
    QCOMPARE(square.getSignal()->getDelayBetweenSequenceInMs(), 0.0);
    QCOMPARE(ui.le_time->text(), QString(QChar(0x221E)));

    ui.sb_nbPulse->setValue(4);
    // A gate for another mode must not touch the count of 4; a gate for the square mode sets it to
    // 0 and locks it.
    square.setIsGated(true, nsConsoleDevices::ContinuousWaveMode);
    QCOMPARE(ui.sb_nbPulse->value(), 4.0);
    square.setIsGated(true, nsConsoleDevices::SquareMode);
    QCOMPARE(ui.sb_nbPulse->value(), 0.0);
    QVERIFY(!ui.sb_nbPulse->isEnabled());

    int reports = 0;
    connect(&square, &SquareSignalWidget::configurationChanged, this, [&](SquareSignal) { ++reports; });
    square.updateConfiguration(QStringLiteral("Sine"));
    QCOMPARE(reports, 0);
    // The editor's own mode name sends one report even though no value has changed.
    square.updateConfiguration(QStringLiteral("Square"));
    QCOMPARE(reports, 1);
}

void TestSignalEditors::squareAboveTenKilohertzSnapsToOneTick()
{
    SquareSignalWidget square;
    square.show();
    typeInto(square.ui().dsb_freq, QStringLiteral("20000"));
    commit(square.ui().dsb_freq);
    // 20000 Hz is a period of 0.05 ms, half a tick. The period is held at one tick of 0.1 ms,
    // which is 10000 Hz.
    QCOMPARE(square.getSignal()->getFrequencyInHz(), 10000.0);
    QCOMPARE(square.getSignal()->getPeriodInMs(), 0.1);
    QVERIFY(square.frequencyAdjustedBox()->isVisible());

    square.ui().cb_freqPeriod->setCurrentIndex(1);
    // The same limit, reached through the period field.
    typeInto(square.ui().dsb_period, QStringLiteral("0.05"));
    commit(square.ui().dsb_period);
    QCOMPARE(square.getSignal()->getPeriodInMs(), 0.1);
    // A period cut down to zero ticks would make the frequency infinite.
    QVERIFY(qIsFinite(square.getSignal()->getFrequencyInHz()));
}

void TestSignalEditors::ttlGridAndReciprocal()
{
    for (bool grid : {true, false}) {
        TtlSignalWidget ttl;
        ttl.show();
        ttl.setSnapToTenMicroseconds(grid);
        typeInto(ttl.ui().dsb_freq, QStringLiteral("33"));
        commit(ttl.ui().dsb_freq);
        if (grid) {
            // 33 Hz is 30.303 ms, or 3030.3 steps of 10 microseconds. Rounded to 3030 steps the
            // period is 30.3 ms, and the frequency follows from it as 33.0033 Hz.
            QCOMPARE(ttl.getSignal()->getFrequencyInHz(), 100000.0 / 3030.0);
            QCOMPARE(ttl.ui().dsb_freq->value(), 33.003);
            QCOMPARE(ttl.ui().dsb_period->value(), 30.3);
        } else {
            // Without the grid the typed frequency stays exact, and only the period is rounded, to
            // the decimals of its field.
            QCOMPARE(ttl.getSignal()->getFrequencyInHz(), 33.0);
            QCOMPARE(ttl.ui().dsb_period->value(), 30.303);
        }
        // The signal holds the period as the field rounds it: with the grid off 30.303, not
        // 30.30303.
        QCOMPARE(ttl.getSignal()->getPeriodInMs(), ttl.ui().dsb_period->value());
    }
}

void TestSignalEditors::ttlPeriodTooShortForFrequencyFieldStaysReciprocal()
{
    TtlSignalWidget ttl;
    ttl.show();
    ttl.ui().cb_freqPeriod->setCurrentIndex(1);
    typeInto(ttl.ui().dsb_period, QStringLiteral("0.02"));
    commit(ttl.ui().dsb_period);
    const double f = ttl.getSignal()->getFrequencyInHz();
    const double p = ttl.getSignal()->getPeriodInMs();
    // 0.02 ms would need 50000 Hz, but the frequency ends at 40000 Hz. The period is then derived
    // back from that, 1000 / 40000 = 0.025 ms.
    QCOMPARE(f, 40000.0);
    QCOMPARE(p, 0.025);
    QCOMPARE(ttl.ui().dsb_period->value(), 0.025);
    // A frequency in Hz times its period in ms is 1000. Keeping the typed 0.02 ms beside 40000 Hz
    // would give 800.
    QVERIFY(qAbs(f * p - 1000.0) < 1e-9);
}

void TestSignalEditors::ttlTimeOnAndDutyCycle()
{
    TtlSignalWidget ttl;
    ttl.show();
    const auto& ui = ttl.ui();
    QCOMPARE(ui.dsb_timeOn->value(), 50.0);
    QCOMPARE(ui.le_time->text(), QString(QChar(0x221E)));
    ui.cb_freqPeriod->setCurrentIndex(1);
    typeInto(ui.dsb_period, QStringLiteral("200"));
    commit(ui.dsb_period);
    QCOMPARE(ui.dsb_dutyCycle->value(), 25.0);

    ui.cb_timeDuty->setCurrentIndex(1);
    ui.dsb_dutyCycle->setValue(50);
    // 50 % of the 200 ms period entered above.
    QCOMPARE(ui.dsb_timeOn->value(), 100.0);

    ui.cb_timeDuty->setCurrentIndex(0);
    // On-time equal to the period is invalid here too, and again marks all four linked fields.
    ui.dsb_timeOn->setValue(200);
    for (auto* field : {ui.dsb_freq, ui.dsb_period, ui.dsb_dutyCycle, ui.dsb_timeOn})
        QVERIFY(field->isError());
    QCOMPARE(ui.le_time->text(), QStringLiteral("N / A"));
    ui.dsb_timeOn->setValue(10);
    for (auto* field : {ui.dsb_freq, ui.dsb_period, ui.dsb_dutyCycle, ui.dsb_timeOn})
        QVERIFY(!field->isError());

    int reports = 0;
    connect(&ttl, &TtlSignalWidget::configurationChanged, this, [&](TtlSignal) { ++reports; });
    ttl.updateConfiguration(QStringLiteral("CW (Continuous Wave)"));
    QCOMPARE(reports, 0);
    // This editor answers to the same mode name as the square editor.
    ttl.updateConfiguration(QStringLiteral("Square"));
    QCOMPARE(reports, 1);
    ttl.setIsGated(true, nsConsoleDevices::SineMode);
    QVERIFY(ui.sb_nbPulse->isEnabled());
    ttl.setIsZEKAGated(true, nsZEKA::Square);
    QVERIFY(!ui.sb_nbPulse->isEnabled());
}

void TestSignalEditors::ttlSmoothingControls()
{
    TtlSignalWidget ttl;
    // Children of a window that is not shown report themselves as invisible, so the visibility
    // checks below need this call.
    ttl.show();
    QVERIFY(!ttl.ui().cb_smoothing->isVisible());
    ttl.setSmoothingEdgesVisible(true);
    QVERIFY(ttl.ui().cb_smoothing->isVisible() && ttl.ui().pb_edges->isVisible());
    QSignalSpy enabled(&ttl, &TtlSignalWidget::sendSmoothingEnabled);
    QSignalSpy open(&ttl, &TtlSignalWidget::sendOpenSmoothingEdgesDialog);
    ttl.onUpdateSmoothingEdgesReceived(true);
    QCOMPARE(enabled.count(), 1);
    QVERIFY(ttl.ui().pb_edges->isEnabled());
    // The on-time field is locked while smoothing is on.
    QVERIFY(!ttl.ui().dsb_timeOn->isEnabled());
    ttl.onUpdateSmoothingEdgesReceived(true); // no change, no report
    QCOMPARE(enabled.count(), 1);
    // A disabled button ignores clicks, so this depends on smoothing having been switched on
    // above.
    QTest::mouseClick(ttl.ui().pb_edges, Qt::LeftButton);
    QCOMPARE(open.count(), 1);

    // Edge times travel through setSignal and back out in every report.
    TtlSignal withEdges;
    withEdges.setRisingEdgeMs(4);
    withEdges.setFallingEdgeMs(6);
    // Keeps copies of the reported signals, so their edge times can be read after the slot has
    // returned.
    QList<TtlSignal> reported;
    connect(&ttl, &TtlSignalWidget::configurationChanged, this, [&](TtlSignal s) { reported.append(s); });
    ttl.setSignal(withEdges);
    QVERIFY(!reported.isEmpty());
    QCOMPARE(reported.last().getRisingEdgeMs(), 4);
    QCOMPARE(reported.last().getFallingEdgeMs(), 6);
}

void TestSignalEditors::sineFrequencyAndPeriod()
{
    SineSignalWidget sine;
    sine.show();
    const auto& ui = sine.ui();
    // A sine has no on-time of its own: it is half the period, 50 of 100 ms here.
    QCOMPARE(sine.getSignal()->getTimeOnInMs(), 50.0);
    typeInto(ui.dsb_freq, QStringLiteral("3"));
    QTRY_COMPARE_WITH_TIMEOUT(sine.getSignal()->getFrequencyInHz(), 1000000.0 / 333300.0, 3000);
    // Half of the adjusted period of 333.3 ms, not of the 333.333 ms that 3 Hz stands for.
    QVERIFY(qAbs(sine.getSignal()->getTimeOnInMs() - 166.65) < 1e-9);
    QCOMPARE(ui.dsb_freq->value(), 3.0);
    QVERIFY(qAbs(sine.getSignal()->getPeriodInMs() - 333.3) < 1e-9);

    // Committing the shown value again is within 0.001 of the accepted one: kept as entered.
    commit(ui.dsb_freq);
    // 3.0 and 3.0003 differ by only 0.0003, so no adjustment follows and the period becomes the
    // full 1000 / 3.
    QCOMPARE(sine.getSignal()->getFrequencyInHz(), 3.0);
    QVERIFY(qAbs(sine.getSignal()->getPeriodInMs() - 1000.0 / 3.0) < 1e-9);

    ui.cb_freqPeriod->setCurrentIndex(1);
    typeInto(ui.dsb_period, QStringLiteral("40"));
    commit(ui.dsb_period);
    QCOMPARE(sine.getSignal()->getFrequencyInHz(), 25.0);
    QCOMPARE(sine.getSignal()->getTimeOnInMs(), 20.0);
}

void TestSignalEditors::sineVoltageErrorAndTotal()
{
    SineSignalWidget sine;
    const auto& ui = sine.ui();
    ui.dsb_max->setValue(1);
    ui.dsb_min->setValue(2);
    QVERIFY(ui.dsb_max->isError() && ui.dsb_min->isError());
    QCOMPARE(ui.le_duration->text(), QStringLiteral("N / A"));
    ui.dsb_max->setValue(3);
    QVERIFY(!ui.dsb_max->isError() && !ui.dsb_min->isError());

    ui.dsb_nbPulse->setValue(5);
    ui.dsb_nbSeq->setValue(3);
    ui.dsb_delayBetSeq->setTime(QTime(0, 0, 1));
    // Three sequences of 5 pulses at 100 ms make 1500 ms, and the two gaps between them add 2000
    // ms.
    QCOMPARE(ui.le_duration->text(), QStringLiteral("0:00:00:03:500"));
    ui.sb_phase->setValue(-180);
    QCOMPARE(sine.getSignal()->getPhase(), -180);
    // The phase shifts the wave without making the signal longer.
    QCOMPARE(ui.le_duration->text(), QStringLiteral("0:00:00:03:500"));
    sine.setIsGated(true, nsConsoleDevices::SineMode);
    // Gating in the sine mode makes the duration endless, although 5 pulses had been entered.
    QCOMPARE(ui.le_duration->text(), QString(QChar(0x221E)));
}

void TestSignalEditors::longDelaysAreClampedWithNotice()
{
    SquareSignalWidget square;
    SquareSignal stored;
    stored.setNbPulsePerSequence(2);
    stored.setNbOfSequence(2);
    stored.setStartingDelayInMs(90000000.0);      // 25 h
    stored.setDelayBetweenSequenceInMs(1000.0);
    square.setSignal(stored);
    // Never wrapped to 1 h and written back: held at the longest delay the field shows.
    QCOMPARE(square.ui().dsb_startingDelay->time(), QTime(23, 59, 59, 999));
    // The held value also goes into the signal, so field and signal agree: 24 hours less 1 ms.
    QCOMPARE(square.getSignal()->getStartingDelayInMs(), 86399999.0);
    // The notice is a window of its own, so it can be visible although the editor was never shown.
    QVERIFY(square.delayClampedBox()->isVisible());

    CwSignalWidget cw;
    CwSignal longCw;
    // About 27.8 hours, the same limit applied to an on-time instead of a delay.
    longCw.setTimeOnInMs(100000000.0);
    cw.setSignal(longCw);
    QCOMPARE(cw.getSignal()->getTimeOnInMs(), 86399999.0);
    QVERIFY(cw.delayClampedBox()->isVisible());
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb), saves each editor as a user sees it.
void TestSignalEditors::screenshots()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    QVERIFY(useProgramStyleSheet());
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    // Created without a parent; adding them to the layout hands them to the page, which deletes
    // them with itself.
    auto* cw = new CwSignalWidget;
    auto* advanced = new CWAdvancedSignalWidget;
    auto* square = new SquareSignalWidget;
    auto* ttl = new TtlSignalWidget;
    auto* sine = new SineSignalWidget;
    auto* input = new InputSignalWidget;
    ttl->setSmoothingEdgesVisible(true);
    square->ui().sb_nbPulse->setValue(10);
    square->ui().dsb_timeOn->setValue(120); // on-time beyond the period: shown in error
    for (QWidget* w : QList<QWidget*>{cw, advanced, square, ttl, sine, input})
        layout->addWidget(w, 0, Qt::AlignTop);
    // The preview of the square editor's programme, as an output form shows it.
    auto* preview = new PreviewPlot;
    nsSignalPreview::PulsePreviewParameters p;
    p.nbPulsePerSequence = 5;
    p.nbOfSequence = 2;
    p.delayBetweenSequenceInMs = 300;
    // Frequency and period are separate parameters, so they have to be kept in step by hand: 10 Hz
    // and 100 ms.
    p.frequencyInHz = 10;
    p.periodInMs = 100;
    p.timeOnInMs = 30;
    p.highLevel = 4.75;
    p.startingDelayInMs = 100;
    preview->setPreviewData(nsSignalPreview::generateSquarePreview(p));
    preview->showFrequencyLegend(10, true);
    preview->setMinimumSize(420, 300);
    layout->addWidget(preview, 0, Qt::AlignTop);
    page.resize(1950, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTest::qWait(200);
    // Saving does not create the folder. If it does not exist, save returns false and the test
    // fails.
    QVERIFY(page.grab().save(dir + QStringLiteral("/signaleditors.png")));
}

QTEST_MAIN(TestSignalEditors)
#include "test_signaleditors.moc"
