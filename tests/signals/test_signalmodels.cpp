/*
 * Feeds numbers into the signal objects and the shared editor arithmetic and compares the results
 * with values worked out beforehand. The _data slots hold the rows, and the slot of the same name
 * runs once for each. BareEditor makes the abstract editor base usable and can plant the last
 * accepted frequency and period, which the adjust functions compare a new entry with. The
 * adjustment tests also look at the notice boxes, so they need a widget application.
 */
#include <QtTest>

#include "signals/AbstractSignalWidget.h"
#include "signals/ModulationSignals.h"

// The signal value objects and the editor base's arithmetic.
class TestSignalModels : public QObject
{
    Q_OBJECT

private slots:
    void totalTime_data();
    void totalTime();
    void settersAlwaysAnnounce();
    void qtimeConversionAndValidity();
    void copiesAreIndependent();
    void cwTotal();
    void sineFrequencySetsHalfPeriodOnTime();
    void ttlGrid_data();
    void ttlGrid();
    void durationText_data();
    void durationText();
    void areEqualTolerance();
    void frequencyAdjustment_data();
    void frequencyAdjustment();
    void periodAdjustment_data();
    void periodAdjustment();
    void entryNearLastValueIsKept();
};

// A concrete editor base for the arithmetic tests.
class BareEditor : public AbstractSignalWidget
{
public:
    AbstractSignal* getSignal() override { return nullptr; }
    // Writes the remembered values directly, which spares a test from first making an entry that
    // would raise a notice itself.
    void setLast(double frequency, double period)
    {
        mLastFrequencyInHz = frequency;
        mLastPeriodInMs = period;
    }
};

void TestSignalModels::totalTime_data()
{
    QTest::addColumn<int>("pulses");
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("sequences");
    QTest::addColumn<double>("startDelay");
    QTest::addColumn<double>("sequenceDelay");
    QTest::addColumn<double>("total");
    // Zero pulses means endless, reported as a total of 0 whatever the delays are.
    QTest::newRow("continuous") << 0 << 100.0 << 3 << 500.0 << 1000.0 << 0.0;
    // 500 + 3 * 10 * 100 + 2 * 1000 = 5500: the gap counts between sequences, one time fewer than
    // there are sequences.
    QTest::newRow("three sequences") << 10 << 100.0 << 3 << 500.0 << 1000.0 << 5500.0;
    QTest::newRow("one sequence ignores the gap") << 10 << 100.0 << 1 << 0.0 << 1000.0 << 1000.0;
    // The gap is then counted -1 times: 500 + 0 - 1000 = -500.
    QTest::newRow("no sequences is not clamped") << 10 << 100.0 << 0 << 500.0 << 1000.0 << -500.0;
}

void TestSignalModels::totalTime()
{
    QFETCH(int, pulses);
    QFETCH(double, period);
    QFETCH(int, sequences);
    QFETCH(double, startDelay);
    QFETCH(double, sequenceDelay);
    QFETCH(double, total);
    SquareSignal s;
    s.setNbPulsePerSequence(pulses);
    s.setPeriodInMs(period);
    s.setNbOfSequence(sequences);
    s.setStartingDelayInMs(startDelay);
    s.setDelayBetweenSequenceInMs(sequenceDelay);
    QCOMPARE(s.getTotalTime(), total);
}

void TestSignalModels::settersAlwaysAnnounce()
{
    SquareSignal s;
    QSignalSpy spy(&s, &AbstractSignal::configurationChanged);
    // Writes back the value already held and still expects a report. A listener that calls a
    // setter in its handler therefore sets off another round.
    s.setDutyCycle(s.getDutyCycle());
    QCOMPARE(spy.count(), 1);
    s.setPhase(45);
    s.setFallingEdgeMs(3);
    QCOMPARE(spy.count(), 3);
}

void TestSignalModels::qtimeConversionAndValidity()
{
    SquareSignal s;
    s.setStartingDelayInMsFromQTime(QTime(0, 1, 2, 3));
    // 1 minute, 2 seconds and 3 ms: 60000 + 2000 + 3.
    QCOMPARE(s.getStartingDelayInMs(), 62003.0);
    s.setTimeOnInMs(100);
    s.setPeriodInMs(100);
    // The on-time has to be strictly shorter than the period; 99.99 of 100 ms is enough.
    QVERIFY(!s.isTimeOnValid());
    s.setTimeOnInMs(99.99);
    QVERIFY(s.isTimeOnValid());
    s.setMaxVoltage(1);
    s.setMinVoltage(1);
    QVERIFY(!s.isVoltageRangeValid());
}

void TestSignalModels::copiesAreIndependent()
{
    // Declared before the signal, so it is destroyed after it. In the other order the owner would
    // try to delete an object that lives on the stack.
    QObject owner;
    TtlSignal original(&owner);
    original.setFrequencyInHz(33);
    original.setRisingEdgeMs(4);
    original.setSnapToTenMicroseconds(true);
    TtlSignal copy(original);
    // A copy takes over the values but not the parent, so whoever makes it has to manage its
    // lifetime.
    QCOMPARE(copy.parent(), static_cast<QObject*>(nullptr));
    QCOMPARE(copy.getFrequencyInHz(), 33.0);
    QCOMPARE(copy.getRisingEdgeMs(), 4);
    QVERIFY(copy.isSnappedToTenMicroseconds());
    copy.setFrequencyInHz(5);
    QCOMPARE(original.getFrequencyInHz(), 33.0);
    // A TTL signal starts at the logic levels.
    QCOMPARE(TtlSignal().getMaxVoltage(), 4.75);
    QCOMPARE(TtlSignal().getMinVoltage(), 0.0);
}

void TestSignalModels::cwTotal()
{
    CwSignal cw;
    cw.setTimeOnInMs(0);
    cw.setStartingDelayInMs(1000);
    // Endless again: with no on-time the 1000 ms starting delay is not counted either.
    QCOMPARE(cw.getTotalTime(), 0.0);
    cw.setTimeOnInMsFromQTime(QTime(0, 0, 0, 500));
    QCOMPARE(cw.getTotalTime(), 1500.0);
}

void TestSignalModels::sineFrequencySetsHalfPeriodOnTime()
{
    SineSignal sine;
    QSignalSpy spy(&sine, &AbstractSignal::configurationChanged);
    sine.setSineFrequencyInHz(25);
    // One call changes two values, the frequency and the on-time, and each is announced.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(sine.getTimeOnInMs(), 20.0);
    // A frequency from a damaged file never makes the on-time infinite.
    sine.setSineFrequencyInHz(0);
    QCOMPARE(sine.getTimeOnInMs(), 20.0);
}

void TestSignalModels::ttlGrid_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("snapped");
    QTest::newRow("33 Hz") << 33.0 << 100000.0 / 3030.0;
    QTest::newRow("on the grid") << 1000.0 << 1000.0;
    // 40000 Hz is 2.5 steps of 10 microseconds. That rounds up to 3 steps, or 33333.3 Hz.
    QTest::newRow("half step rounds away") << 100000.0 / 2.5 << 100000.0 / 3.0;
    // 250000 Hz is 0.4 of a step and would round to none; one step is the least, which is 100000
    // Hz.
    QTest::newRow("faster than one step") << 250000.0 << 100000.0;
}

void TestSignalModels::ttlGrid()
{
    QFETCH(double, frequency);
    QFETCH(double, snapped);
    QCOMPARE(TtlSignal::snapFrequencyToTenMicroseconds(frequency), snapped);
}

void TestSignalModels::durationText_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero is endless") << 0.0 << QString(QChar(0x221E));
    QTest::newRow("negative is endless") << -5.0 << QString(QChar(0x221E));
    QTest::newRow("nan is endless") << qQNaN() << QString(QChar(0x221E));
    QTest::newRow("50 ms") << 50.0 << "0:00:00:00:050";
    QTest::newRow("1500.9 truncated") << 1500.9 << "0:00:00:01:500";
    QTest::newRow("one day") << 86400000.0 << "1:00:00:00:000";
    QTest::newRow("every part") << 90061001.0 << "1:01:01:01:001";
}

void TestSignalModels::durationText()
{
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(AbstractSignalWidget::formatTotalTime(ms), text);
    // Only positive values can be converted to an unsigned number here. Comparing NaN with 0 is
    // false, so that row is left out too.
    if (ms > 0)
        QCOMPARE(AbstractSignalWidget::durationToString(quint64(ms)), text);
}

void TestSignalModels::areEqualTolerance()
{
    QVERIFY(AbstractSignalWidget::areEqual(1.0, 1.0000009));
    QVERIFY(!AbstractSignalWidget::areEqual(1.0, 1.000002));
    // The plain conversion writes zeros for 0; the infinity sign comes from formatTotalTime.
    QCOMPARE(AbstractSignalWidget::durationToString(0), QStringLiteral("0:00:00:00:000"));
}

void TestSignalModels::frequencyAdjustment_data()
{
    QTest::addColumn<double>("entered");
    QTest::addColumn<double>("adjusted");
    QTest::addColumn<bool>("notice");
    QTest::newRow("10 Hz on the grid") << 10.0 << 10.0 << false;
    // 333333 microseconds hold 3333 whole ticks of 100, so the period is 333300.
    QTest::newRow("3 Hz") << 3.0 << 1000000.0 / 333300.0 << true;
    // 333.3 microseconds hold 3 whole ticks, which raises the frequency to 3333.3 Hz.
    QTest::newRow("3000 Hz") << 3000.0 << 1000000.0 / 300.0 << true;
    QTest::newRow("7000 Hz") << 7000.0 << 10000.0 << true;
    // Beyond 10 kHz the period holds no whole tick: one tick, never a division by zero.
    QTest::newRow("20 kHz") << 20000.0 << 10000.0 << true;
    QTest::newRow("50 kHz") << 50000.0 << 10000.0 << true;
}

void TestSignalModels::frequencyAdjustment()
{
    QFETCH(double, entered);
    QFETCH(double, adjusted);
    QFETCH(bool, notice);
    BareEditor editor;
    const double result = editor.adjustFrequencyToSampling(entered);
    QVERIFY(qIsFinite(result));
    QCOMPARE(result, adjusted);
    QCOMPARE(editor.frequencyAdjustedBox()->isVisible(), notice);
    if (notice) {
        QCOMPARE(editor.frequencyAdjustedBox()->windowTitle(), QStringLiteral("Sampling information"));
        QVERIFY(editor.frequencyAdjustedBox()->informativeText().startsWith(
            QStringLiteral("Frequency entered : %1 Hz\nFrequency ajusted : ").arg(QString::number(entered, 'g', 6))));
        // The notice must not be modal, or it would block the user's typing.
        QVERIFY(!editor.frequencyAdjustedBox()->isModal());
        // The notice goes away by itself (checked once; it takes 2.5 s).
        if (entered == 3.0)
            QTRY_VERIFY_WITH_TIMEOUT(!editor.frequencyAdjustedBox()->isVisible(), 4000);
    }
}

void TestSignalModels::periodAdjustment_data()
{
    QTest::addColumn<double>("entered");
    QTest::addColumn<double>("adjusted");
    QTest::addColumn<bool>("notice");
    QTest::newRow("3 ms") << 3.0 << 3.0 << false;
    // 1.5 ticks become 1: the period is cut to whole ticks, not rounded.
    QTest::newRow("0.15 ms") << 0.15 << 0.1 << true;
    QTest::newRow("12.34567 ms") << 12.34567 << 12.3 << true;
    // 4.1 * 1000 / 100 is a hair below 41 in binary: still 41 ticks.
    QTest::newRow("4.1 ms is on the grid") << 4.1 << 4.1 << false;
    // A fifth of a tick would be cut to zero, so one tick is the least.
    QTest::newRow("below one tick") << 0.02 << 0.1 << true;
}

void TestSignalModels::periodAdjustment()
{
    QFETCH(double, entered);
    QFETCH(double, adjusted);
    QFETCH(bool, notice);
    BareEditor editor;
    QCOMPARE(editor.adjustPeriodToSampling(entered), adjusted);
    QCOMPARE(editor.periodAdjustedBox()->isVisible(), notice);
}

void TestSignalModels::entryNearLastValueIsKept()
{
    BareEditor editor;
    editor.setLast(3.0003, 333.3);
    // Without the planted value 3.0 would become 3.0003 and raise a notice. It lies 0.0003 from
    // the last frequency, so it is returned as entered.
    QCOMPARE(editor.adjustFrequencyToSampling(3.0), 3.0);
    // 0.0005 from the last period, so it is kept although it is off the 0.1 ms grid.
    QCOMPARE(editor.adjustPeriodToSampling(333.3005), 333.3005);
    QVERIFY(!editor.frequencyAdjustedBox()->isVisible());
    QVERIFY(!editor.periodAdjustedBox()->isVisible());
}

// Supplies main with a QApplication, which the notice boxes need. The moc include below belongs to
// it, since the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSignalModels)
#include "test_signalmodels.moc"
