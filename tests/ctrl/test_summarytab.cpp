/*
 * Runs SummaryTabView through its slots and checks the outcome in two ways: signal spies record
 * what the view sends out, and the axis ranges are read back from its plot. Each test builds a
 * fresh view, so no state passes from one test to the next. Slots called by name go through
 * QMetaObject::invokeMethod, which matches the name and argument types as text at run time. The
 * picture test needs a folder from the environment and is skipped otherwise.
 */
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "app/SummaryTabView.h"

Q_DECLARE_METATYPE(QCPRange)

class TestSummaryTab : public QObject
{
    Q_OBJECT

private slots:
    void livePlotTriggers();
    void timedAcquisitionWidensTheRange();
    void rangeIsClamped_data();
    void rangeIsClamped();
    void switchAndRequests();
    void removeDeviceSummary();
    void screenshot();
};

// Two triggers have to be matched by two ends: after the first end one plot is still active and
// the status stays true, after the second it turns false.
void TestSummaryTab::livePlotTriggers()
{
    SummaryTabView view;
    QSignalSpy status(&view, &SummaryTabView::broadcastPlotStatus);
    QSignalSpy timeBase(&view, &SummaryTabView::newSummaryPlotTimeBase);
    view.acknowledgeNewLivePlotTrigger(0);
    view.acknowledgeNewLivePlotTrigger(0);
    QCOMPARE(timeBase.count(), 2);
    // The time base is sent in seconds since the epoch, not milliseconds; the 5 s margin allows
    // for a slow run.
    QVERIFY(qAbs(timeBase.first().first().toDouble() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 5);
    view.acknowledgeEndOfActivePlot(0);
    QCOMPARE(status.last().first().toBool(), true);
    view.acknowledgeEndOfActivePlot(0);
    QCOMPARE(status.last().first().toBool(), false);
    QCOMPARE(view.timeEnd(), 0.0);

    // A trigger later than time 0 counts but does not move the time base.
    status.clear();
    // Both spies are emptied so that the counts below measure the trigger at 1500 alone.
    timeBase.clear();
    view.acknowledgeNewLivePlotTrigger(1500);
    QCOMPARE(view.activePlotCount(), 1);
    QCOMPARE(timeBase.count(), 0);
    QCOMPARE(status.count(), 0);
}

void TestSummaryTab::timedAcquisitionWidensTheRange()
{
    SummaryTabView view;
    view.acknowledgeNewTimedAcqTrigger(0, 700000);
    // The second acquisition ends earlier than the first, so timeEnd has to keep the larger value,
    // 700000, and not the latest one.
    view.acknowledgeNewTimedAcqTrigger(0, 650000);
    QCOMPARE(view.timeEnd(), 700000.0);
    SummaryTabView::DeviceSummaryRecord record;
    record.vectors = {{0, 1000}, {1, 2}};
    record.activity = {true};
    record.timeMax = 1000;
    record.valueMax = 2;
    QObject summary;
    view.addDeviceSummary(&summary, record);
    // The requested upper end, 800000, lies beyond both the ten minutes (600000) and the end of
    // the timed acquisition (700000), so the result shows which limit won.
    QMetaObject::invokeMethod(&view, "updateGraph", Q_ARG(QCPRange, QCPRange(0, 800000)),
                              Q_ARG(QCPRange, QCPRange()));
    // Ten minutes at most, unless the timed acquisition in progress reaches further.
    auto* rect = view.summaryPlot()->axisRect(0);
    QCOMPARE(rect->axis(QCPAxis::atBottom)->range().lower, 0.0);
    QCOMPARE(rect->axis(QCPAxis::atBottom)->range().upper, 700000.0);
}

// Times are in milliseconds. Row one raises -50 to 0 and keeps 1000 although the data end at 500;
// row two moves both ends to the data, 100 to 5000; row three cuts 900000 to 600000.
void TestSummaryTab::rangeIsClamped_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("dataBegin");
    QTest::addColumn<double>("dataEnd");
    QTest::addColumn<double>("expectedLower");
    QTest::addColumn<double>("expectedUpper");

    QTest::newRow("negative lower") << -50.0 << 1000.0 << 0.0 << 500.0 << 0.0 << 1000.0;
    QTest::newRow("data beyond") << 0.0 << 1000.0 << 100.0 << 5000.0 << 100.0 << 5000.0;
    QTest::newRow("wider than ten minutes") << 0.0 << 900000.0 << 0.0 << 10.0 << 0.0 << 600000.0;
}

void TestSummaryTab::rangeIsClamped()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, dataBegin);
    QFETCH(double, dataEnd);
    QFETCH(double, expectedLower);
    QFETCH(double, expectedUpper);

    SummaryTabView view;
    SummaryTabView::DeviceSummaryRecord record;
    // The first vector holds the keys, the second the values: one curve of two points, hence the
    // single graph expected below.
    record.vectors = {{dataBegin, dataEnd}, {0, 80}};
    record.activity = {true, false};
    record.timeMin = dataBegin;
    record.timeMax = dataEnd;
    record.valueMax = 80;
    QObject summary;
    view.addDeviceSummary(&summary, record);
    // Created after the summary is added, so that first() is a signal sent by the updateGraph call
    // and not by the setup.
    QSignalSpy desired(&view, &SummaryTabView::updateDesiredTimeRange);
    QMetaObject::invokeMethod(&view, "updateGraph", Q_ARG(QCPRange, QCPRange(lower, upper)),
                              Q_ARG(QCPRange, QCPRange()));
    QCOMPARE(desired.first().first().toInt(), 600000);
    auto* rect = view.summaryPlot()->axisRect(0);
    QCOMPARE(rect->axis(QCPAxis::atBottom)->range().lower, expectedLower);
    QCOMPARE(rect->axis(QCPAxis::atBottom)->range().upper, expectedUpper);
    // The value axis leaves a tenth of headroom above valueMax: 80 * 1.1 = 88.
    QCOMPARE(rect->axis(QCPAxis::atLeft)->range().upper, 88.0);
    QCOMPARE(rect->graphs().size(), 1);
    QCOMPARE(rect->graphs().first()->brush().style(), Qt::SolidPattern);
}

void TestSummaryTab::switchAndRequests()
{
    SummaryTabView view;
    QSignalSpy start(&view, &SummaryTabView::startAll);
    QSignalSpy stop(&view, &SummaryTabView::stopAll);
    view.toggleAutoZoom(true);
    QCOMPARE(view.switchValue(), 1);
    // The argument is a number, not just a flag: 0 switches off, while 5 reads back as 1.
    view.toggleAutoZoom(0);
    QCOMPARE(view.switchValue(), 0);
    view.toggleAutoZoom(5);
    QCOMPARE(view.switchValue(), 1);
    QMetaObject::invokeMethod(&view, "stopAllslot", Q_ARG(bool, true));
    QCOMPARE(view.switchValue(), 0);
    QCOMPARE(stop.count(), 1);
    QMetaObject::invokeMethod(&view, "startAllslot", Q_ARG(bool, true));
    QCOMPARE(view.switchValue(), 1);
    QCOMPARE(start.count(), 1);
}

// The text is looked for within the object name, so "LED" removes both LED drivers, and the
// summary between them stays.
void TestSummaryTab::removeDeviceSummary()
{
    SummaryTabView view;
    QObject a, b, c;
    a.setObjectName(QStringLiteral("D1: LED Driver"));
    b.setObjectName(QStringLiteral("D2: VORuzuroz"));
    c.setObjectName(QStringLiteral("D3: LED Driver"));
    view.addDeviceSummary(&a, {});
    view.addDeviceSummary(&b, {});
    view.addDeviceSummary(&c, {});
    view.removeDeviceSummary(QStringLiteral("LED"));
    QCOMPARE(view.deviceSummaries(), (QList<QObject*>{&b}));
    view.removeDeviceSummary(QStringLiteral("voruzuroz")); // case-sensitive
    QCOMPARE(view.deviceSummaries().size(), 1);
}

// With ORVEX_SCREENSHOT_DIR set (run under Xvfb), saves the tab with two device summaries.
void TestSummaryTab::screenshot()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ORVEX_SCREENSHOT_DIR not set");
    SummaryTabView view;
    QObject a, b;
    a.setObjectName(QStringLiteral("D1: LED Driver"));
    b.setObjectName(QStringLiteral("D2: VORuzuroz"));
    SummaryTabView::DeviceSummaryRecord light;
    QVector<double> keys, values, values2;
    for (int i = 0; i <= 600; ++i) {
        keys.append(i * 100.0);
        // Integer division makes a square wave: samples 0 to 49 are 0, 50 to 99 are 40, so the
        // level changes every 5 s.
        values.append((i / 50) % 2 ? 40.0 : 0.0);
        values2.append(20 + 15 * std::sin(i / 20.0));
    }
    light.vectors = {keys, values};
    light.activity = {true};
    light.timeMax = 60000;
    light.valueMax = 40;
    SummaryTabView::DeviceSummaryRecord console;
    console.vectors = {keys, values2};
    console.activity = {false};
    console.timeMax = 60000;
    console.valueMin = 0;
    console.valueMax = 35;
    view.addDeviceSummary(&a, light);
    view.addDeviceSummary(&b, console);
    view.resize(1200, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QMetaObject::invokeMethod(&view, "resetZoom");
    view.toggleAutoZoom(true);
    // qWait keeps the event loop running, so pending redraws can be handled before the picture is
    // taken.
    QTest::qWait(200);
    QVERIFY(view.grab().save(dir + QStringLiteral("/summarytab.png")));
}

QTEST_MAIN(TestSummaryTab)
#include "test_summarytab.moc"
