// The pulse generator's settings records and code tables at their edges, and the device kinds'
// channel counts.
#include <QtTest>

#include <cmath>

#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

// Checks the settings records and lookup tables by value: how two records compare and copy, what a
// reset leaves alone, and what a table returns for a key it lacks. Each slot builds its own local
// records, so the slots share no state and need no order among themselves. Qt Test runs
// channelCountByKind once for each row that channelCountByKind_data adds. The guiless main at the
// end creates no widget application, so nothing here may build a widget.
class TestZekaSettings : public QObject
{
    Q_OBJECT

private slots:
    void recordsCompareAndCopy();
    void continuousDefaultsKeepTheRest();
    void codeTables();
    void channelCountByKind_data();
    void channelCountByKind();
    void globalSettingsFromFirmware();
};

void TestZekaSettings::recordsCompareAndCopy()
{
    ZEKASettings a, b;
    b.setIsActive(true);
    QVERIFY(a == b); // activity takes no part
    QCOMPARE(a.objectName(), QStringLiteral("ZEKA | Ch.1"));

    b.setChannelIndex(3);
    QCOMPARE(b.objectName(), QStringLiteral("ZEKA | Ch.4"));
    const ZEKASettings copy(b);
    QVERIFY(copy.isActive());
    QCOMPARE(copy.objectName(), b.objectName());
    QVERIFY(copy == b);

    ZEKASettings c;
    c.setTotalDuration(12.5);
    QVERIFY(c != a);

    ZEKASettings nan;
    // NaN never equals itself, so a plain comparison of values would fail the first check below. A
    // record compared with itself is equal whatever it holds, while a copy carrying the same NaN
    // counts as different.
    nan.setFrequencyInHz(std::nan(""));
    const ZEKASettings nanCopy(nan);
    QVERIFY(nan == nan);
    QVERIFY(!(nan == nanCopy));

    ZEKAGlobalSettings g;
    QCOMPARE(g.objectName(), QStringLiteral("ZEKA Global Settings"));
    QCOMPARE(g.getGlobalTriggerSourceIndex(), -1);
    QCOMPARE(g.getSamplingFrequencyHz(), 1000);
    // value() without a fallback gives 0 for a missing key, so 3 also proves that the default rate
    // of 1000 is in the table.
    QCOMPARE(nsZEKA::samplingFrequencyCodes.value(g.getSamplingFrequencyHz()), quint8(3));
}

void TestZekaSettings::continuousDefaultsKeepTheRest()
{
    ZEKASettings s;
    s.setMode(nsZEKA::Square);
    s.setPeriodInMs(42);
    s.setStartingDelayInMs(7);
    s.setIsFrequency(false);
    s.setIsTimeOn(false);
    s.setIsInverted(true);
    s.setTriggerSource(2);
    s.setTriggerMode(1);
    s.setTotalDuration(99);
    s.setNbOfSequence(5);
    s.setNbPulsePerSequence(9);
    s.setDelayBetweenSequenceInMs(3);
    s.setTimeOnInMs(4);
    s.setFrequencyInHz(20);
    s.setDutyCycle(30);
    // The values set above differ from those the reset writes, so a forgotten field shows as well
    // as one wrongly touched. The frequency goes from 20 to 0.01, while the period stays 42 and is
    // not recalculated from it.
    s.resetToContinuousDefaults();

    QCOMPARE(s.getMode(), nsZEKA::CW);
    QCOMPARE(s.getNbOfSequence(), 1);
    QCOMPARE(s.getNbPulsePerSequence(), 0);
    QCOMPARE(s.getDelayBetweenSequenceInMs(), 0.0);
    QCOMPARE(s.getTimeOnInMs(), 0.0);
    QCOMPARE(s.getFrequencyInHz(), 0.01);
    QCOMPARE(s.getDutyCycle(), 100.0);
    QCOMPARE(s.getPeriodInMs(), 42.0);
    QCOMPARE(s.getStartingDelayInMs(), 7.0);
    QVERIFY(!s.isFrequency());
    QVERIFY(!s.isTimeOn());
    QVERIFY(s.isInverted());
    QCOMPARE(s.getTriggerSource(), 2);
    QCOMPARE(s.getTriggerMode(), 1);
    QCOMPARE(s.getTotalDuration(), 99.0);
}

void TestZekaSettings::codeTables()
{
    // The second argument is the fallback, so a rate without a code reads as 0.
    QCOMPARE(nsZEKA::samplingFrequencyCodes.value(2000, 0), quint8(0));
    QCOMPARE(nsZEKA::triggerSourceCodes.value(9, 0), 0);
    QCOMPARE(nsZEKA::triggerSourceCodes.value(6, 0), 5);
    QCOMPARE(nsZEKA::oldTriggerSourceCodes.value(1, 0), 0);
    QCOMPARE(nsZEKA::oldTriggerSourceCodes.value(4, 0), 3);
}

void TestZekaSettings::channelCountByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("channels");
    QTest::newRow("4-channel firmware 3") << 0 << 4;
    QTest::newRow("8-channel before 4.9") << 1 << 8;
    QTest::newRow("old 4-channel") << 2 << 4;
    QTest::newRow("4-channel firmware 4") << 3 << 4;
    QTest::newRow("8-channel from 4.9") << 4 << 8;
    QTest::newRow("photometry pulse channels") << 5 << 8;
    QTest::newRow("unknown 6") << 6 << 0;
    QTest::newRow("unknown -1") << -1 << 0;
}

void TestZekaSettings::channelCountByKind()
{
    QFETCH(int, kind);
    QFETCH(int, channels);
    // The function and the table must agree for every row, including kinds 6 and -1, where both
    // give 0.
    QCOMPARE(nsZEKA::channelCount(kind), channels);
    QCOMPARE(nsZEKA::channelCountByDeviceKind.value(kind, 0), channels);
}

void TestZekaSettings::globalSettingsFromFirmware()
{
    // The limit is inclusive: 3.99 passes and 3.98 does not. A version of 0 counts as too old.
    QVERIFY(nsZEKA::firmwareSupportsGlobalSettings(3.99));
    QVERIFY(nsZEKA::firmwareSupportsGlobalSettings(4.9));
    QVERIFY(!nsZEKA::firmwareSupportsGlobalSettings(3.98));
    QVERIFY(!nsZEKA::firmwareSupportsGlobalSettings(0));
}

QTEST_GUILESS_MAIN(TestZekaSettings)
#include "test_zekasettings.moc"
