// The photometry acquisition records: what a record derives from its counts and rate, which
// records may be applied, and the recording records (packages, tags, chunks).
#include <QtTest>

#include <cmath>

#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzData.h"
#include "cmosryz/CmosRyzSavingObject.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"

// Qt Test calls the private slots in the order they are declared, and runs a function that has a
// _data partner once for each row the partner adds. The functions go from the values a record
// works out of its counts and rate, through what validationError() makes of a record, to the
// objects a recording passes along. Each function builds its own objects, so no record carries
// over to the next.
class TestCmosRyzSettings : public QObject
{
    Q_OBJECT

private slots:
    void derivedValues_data();
    void derivedValues();
    void newRecordDefaults();
    void sharedRecordSeenByEveryHolder();
    void refusedRecords_data();
    void refusedRecords();
    void offeredRatesAreAccepted();
    void blankedPackageKeepsItsRegionCount();
    void chunkKeepsTagValuesNotPlotItems();
    void queuedTypesConvert();
};

// The expected values follow three sums. The period is 1000 / rate cut to whole ms; camera one
// runs at rate times cycles and camera two at the plain rate; the longest exposure is the period
// divided by the cycles, less 4 ms, in seconds. For 1-3-3 at 3 Hz that is 333 ms, 9 Hz and 3 Hz,
// and 333 / 3 - 4 = 107 ms, written 0.107.
void TestCmosRyzSettings::derivedValues_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("rate");  // -1: the constructor's rate only
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("videoTabs");
    QTest::addColumn<double>("periodMs");
    QTest::addColumn<QString>("rateOne");
    QTest::addColumn<QString>("rateTwo");
    QTest::addColumn<double>("maxExposure");

    QTest::newRow("1-1-1 at 20") << 1 << 1 << 1 << -1 << 0 << 1 << 50.0 << "20.000000" << "20.000000" << 0.046;
    QTest::newRow("2-3-2 gives preset 3") << 2 << 3 << 2 << -1 << 3 << 3 << 50.0 << "40.000000" << "20.000000" << 0.021;
    QTest::newRow("2-3-3 gives preset 4") << 2 << 3 << 3 << -1 << 4 << 3 << 50.0 << "60.000000" << "20.000000"
                                          << (50.0 / 3 - 4) / 1000;
    QTest::newRow("1-2-2 gives preset 1") << 1 << 2 << 2 << -1 << 1 << 2 << 50.0 << "40.000000" << "20.000000" << 0.021;
    QTest::newRow("three cycles at 3 Hz") << 1 << 3 << 3 << 3 << 2 << 3 << 333.0 << "9.000000" << "3.000000" << 0.107;
    // 1000 / 160 is 6.25, cut to 6 ms, which leaves 6 - 4 = 2 ms of exposure.
    QTest::newRow("160 Hz") << 1 << 1 << 1 << 160 << 0 << 1 << 6.0 << "160.000000" << "160.000000" << 0.002;
    QTest::newRow("6 Hz truncates the period") << 1 << 1 << 1 << 6 << 0 << 1 << 166.0 << "6.000000" << "6.000000" << 0.162;
    // The record keeps the constructor's 20 Hz, so the values equal those of the first row.
    QTest::newRow("rate 0 ignored") << 1 << 1 << 1 << 0 << 0 << 1 << 50.0 << "20.000000" << "20.000000" << 0.046;
    // A damaged configuration's count: the camera-one rate is the true product, never wrapped.
    QTest::newRow("2^31-1 cycles") << 1 << 1 << 2147483647 << -1 << 1 << 0 << 50.0 << "42949672940.000000"
                                   << "20.000000" << (50.0 / 2147483647 - 4) / 1000;
    // 160 * 2147483647 = 343597383520 does not fit in 32 bits. The exposure comes out at about -4
    // ms, so a negative window is a possible result for such counts.
    QTest::newRow("2^31-1 cycles at 160 Hz") << 1 << 1 << 2147483647 << 160 << 1 << 0 << 6.0
                                             << "343597383520.000000" << "160.000000"
                                             << (6.0 / 2147483647 - 4) / 1000;
    // Counts that match no preset still report preset 1, the number of 1-2-2. The preset number
    // alone does not show that the counts are valid; here the 0 video tabs set them apart.
    QTest::newRow("2-2-2 keeps preset 1") << 2 << 2 << 2 << -1 << 1 << 0 << 50.0 << "40.000000" << "20.000000" << 0.021;
}

void TestCmosRyzSettings::derivedValues()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(int, rate);
    CmosRyzSettings s(cameras, excitations, cycles);
    // -1 skips the setter and so checks a new record's 20 Hz, while 0 does go through the setter,
    // which has to ignore it.
    if (rate >= 0)
        s.setSamplingRate(rate);
    QTEST(s.getSettingPreset(), "preset");
    QTEST(s.getNbOfVideoTabs(), "videoTabs");
    QTEST(s.getPeriodMs(), "periodMs");
    QFETCH(QString, rateOne);
    QFETCH(QString, rateTwo);
    QCOMPARE(s.getCameraFrameRates().size(), 2);
    QCOMPARE(QString::fromStdString(s.getCameraFrameRates().at(0)), rateOne);
    QCOMPARE(QString::fromStdString(s.getCameraFrameRates().at(1)), rateTwo);
    QFETCH(double, maxExposure);
    QVERIFY2(std::abs(s.getMaxExposure() - maxExposure) < 1e-9, qPrintable(QString::number(s.getMaxExposure(), 'g', 12)));
    if (rate == 0)
        QCOMPARE(s.getSamplingRate(), 20.0);
}

void TestCmosRyzSettings::newRecordDefaults()
{
    // 1-1-1 is one of the five presets, so the record passes validation without a single setter
    // call.
    CmosRyzSettings s(1, 1, 1);
    QCOMPARE(s.objectName(), QStringLiteral("Settings"));
    QCOMPARE(s.getFormat(), QStringLiteral("Y16 (1024x1024)"));
    QCOMPARE(s.getBinFactor(), 1);
    QCOMPARE(s.getCameraOffsetId(), QStringLiteral("0"));
    QCOMPARE(s.getOffset(), QPoint(0, 0));
    QCOMPARE(s.getTriggerSource(), 0);
    QCOMPARE(s.getTriggerMode(), 0);
    QVERIFY(s.getCameraSerials().isEmpty());
    QVERIFY(!s.isCameraOffset());
    QVERIFY(s.validationError().isEmpty());
}

void TestCmosRyzSettings::sharedRecordSeenByEveryHolder()
{
    QSharedPointer<CmosRyzSettings> one(new CmosRyzSettings(1, 2, 2));
    QSharedPointer<CmosRyzSettings> two = one;
    // Copying a QSharedPointer copies the pointer and not the record, so a change made through one
    // holder shows through the other.
    two->setTriggerMode(1);
    QCOMPARE(one->getTriggerMode(), 1);
}

// From the "trigger source 5" row down, each row takes the accepted 1-1-1 record at 20 Hz on
// 1024x1024 and changes one field, so the refusal can be put down to that field.
void TestCmosRyzSettings::refusedRecords_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("excitations");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bin");
    QTest::addColumn<int>("triggerSource");
    QTest::addColumn<int>("triggerMode");
    QTest::addColumn<bool>("accepted");

    const QString big = QStringLiteral("Y16 (1024x1024)");
    const QString small = QStringLiteral("Y16 (640x640)");
    QTest::newRow("preset 3, DI/O #1") << 2 << 3 << 2 << 20 << big << 2 << 6 << 1 << true;
    QTest::newRow("preset 0 at 160 Hz on 640") << 1 << 1 << 1 << 160 << small << 4 << 8 << 0 << true;
    QTest::newRow("counts of no preset") << 2 << 2 << 2 << 20 << big << 1 << 0 << 0 << false;
    QTest::newRow("no cycle") << 1 << 1 << 0 << 20 << big << 1 << 0 << 0 << false;
    QTest::newRow("negative cycles") << 1 << 1 << -2 << 20 << big << 1 << 0 << 0 << false;
    // The second row passes with the same rate on 640x640: a rate is judged against the list for
    // its format and preset together.
    QTest::newRow("160 Hz not offered at 1024") << 1 << 1 << 1 << 160 << big << 1 << 0 << 0 << false;
    QTest::newRow("7 Hz never offered") << 1 << 1 << 1 << 7 << small << 1 << 0 << 0 << false;
    // The exposure window would be positive here (50 / 3 - 4, about 12.7 ms), yet the record is
    // refused because this preset is not offered 20 Hz at 1024x1024.
    QTest::newRow("preset 4 at 20 Hz on 1024") << 2 << 3 << 3 << 20 << big << 1 << 0 << 0 << false;
    QTest::newRow("trigger source 5") << 1 << 1 << 1 << 20 << big << 1 << 5 << 0 << false;
    QTest::newRow("trigger source 9 past the outputs") << 1 << 1 << 1 << 20 << big << 1 << 9 << 0 << false;
    QTest::newRow("negative trigger source") << 1 << 1 << 1 << 20 << big << 1 << -1 << 0 << false;
    QTest::newRow("unlisted format") << 1 << 1 << 1 << 20 << QStringLiteral("Y16 (800x800)") << 1 << 0 << 0 << false;
    QTest::newRow("bin factor 3") << 1 << 1 << 1 << 20 << big << 3 << 0 << 0 << false;
    QTest::newRow("bin factor 0") << 1 << 1 << 1 << 20 << big << 0 << 0 << 0 << false;
    QTest::newRow("trigger mode 2") << 1 << 1 << 1 << 20 << big << 1 << 0 << 2 << false;
}

void TestCmosRyzSettings::refusedRecords()
{
    QFETCH(int, cameras);
    QFETCH(int, excitations);
    QFETCH(int, cycles);
    QFETCH(int, rate);
    QFETCH(QString, format);
    QFETCH(int, bin);
    QFETCH(int, triggerSource);
    QFETCH(int, triggerMode);
    QFETCH(bool, accepted);
    CmosRyzSettings s(cameras, excitations, cycles);
    // Apart from a rate of 0, the setters take these out-of-range values without complaint. It is
    // validationError() that turns the record down, so it has to be asked before a record is used.
    s.setFormat(format);
    s.setSamplingRate(rate);
    s.setBinFactor(bin);
    s.setTriggerSource(triggerSource);
    s.setTriggerMode(triggerMode);
    QCOMPARE(s.validationError().isEmpty(), accepted);
}

void TestCmosRyzSettings::offeredRatesAreAccepted()
{
    // Every rate the form offers for a preset gives a positive exposure window and is accepted.
    const QList<QList<int>> counts{{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 3, 2}, {2, 3, 3}};
    for (const auto& c : counts) {
        for (const QString& format : CmosRyzSettings::availableFormats()) {
            CmosRyzSettings s(c[0], c[1], c[2]);
            s.setFormat(format);
            // The preset number comes from the counts and, with the format, picks the rate list.
            // One record serves the whole list, since each setSamplingRate() replaces the rate
            // before it.
            for (int rate : CmosRyzSettings::offeredSamplingRates(s.getSettingPreset(), format)) {
                s.setSamplingRate(rate);
                QVERIFY2(s.validationError().isEmpty(), qPrintable(s.validationError()));
                // Cutting the period to whole ms makes the window tight: 60 Hz with three cycles
                // on 640x640 leaves 16 / 3 - 4, about 1.3 ms. A faster rate added to a list can
                // bring it to zero or below.
                QVERIFY2(s.getMaxExposure() > 0, qPrintable(QStringLiteral("%1 Hz %2").arg(rate).arg(format)));
            }
        }
    }
}

void TestCmosRyzSettings::blankedPackageKeepsItsRegionCount()
{
    CmosRyzData data;
    data.setFrame(cv::Mat(4, 4, CV_16UC1, cv::Scalar(7)));
    data.addRoiValue(1.5);
    data.addRoiIndex(0);
    data.addRoiValue(2.5);
    data.addRoiIndex(1);
    QVERIFY(!data.isBlank());
    // The frame goes and the values become 0, but there is still one value for each region index,
    // so code that pairs the two lists by position works on a blank package too.
    data.blank();
    QVERIFY(data.isBlank());
    QVERIFY(data.getFrame().empty());
    QCOMPARE(data.getRoiValues(), (QList<double>{0.0, 0.0}));
    QCOMPARE(data.getRoiIndices(), (QList<int>{0, 1}));
}

void TestCmosRyzSettings::chunkKeepsTagValuesNotPlotItems()
{
    CmosRyzSavingObject chunk;
    QVERIFY(chunk.getTags().isEmpty());
    QVERIFY(chunk.getInputSamples().empty());
    {
        QCustomPlot plot;
        // The plot owns the item and deletes it. The empty deleter keeps the shared pointer from
        // deleting the same item a second time.
        QSharedPointer<CmosRyzTraceTag> tag(new CmosRyzTraceTag(&plot), [](CmosRyzTraceTag*) {});
        tag->setTime(12.5);
        tag->setEventNumber(3);
        tag->setSourceName(QStringLiteral("F3"));
        tag->setLabel(QStringLiteral("F3 Event; Time: 12.5"));
        chunk.setTags({tag});
    } // the plot deletes its item
    // The plot and its item are gone by now, so these reads work only because setTags() took the
    // values out of the tag instead of holding on to it.
    QCOMPARE(chunk.getTags().size(), 1);
    QCOMPARE(chunk.getTags().first().time, 12.5);
    QCOMPARE(chunk.getTags().first().eventNumber, 3);
    QCOMPARE(chunk.getTags().first().sourceName, QStringLiteral("F3"));
}

void TestCmosRyzSettings::queuedTypesConvert()
{
    // Chunks are invoked by name across threads; packages lists are read as sequences.
    CmosRyzController::registerMetaTypes();
    QSharedPointer<CmosRyzSavingObject> chunk(new CmosRyzSavingObject());
    const QVariant asChunk = QVariant::fromValue(chunk);
    QVERIFY(asChunk.canConvert<QObject*>());
    QCOMPARE(asChunk.value<QObject*>(), static_cast<QObject*>(chunk.data()));
    QList<QSharedPointer<CmosRyzData>> list{QSharedPointer<CmosRyzData>(new CmosRyzData())};
    const QVariant asList = QVariant::fromValue(list);
    QVERIFY(asList.canConvert<QVariantList>());
    QCOMPARE(asList.value<QSequentialIterable>().size(), 1);
    // Types are looked up by the text of their name, as a queued call does for its arguments. A
    // name that was not registered gives UnknownType, and such a call could not be queued.
    QVERIFY(QMetaType::type("QVector<QVector<Contour>>") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QSharedPointer<CmosRyzSavingObject>") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<QSharedPointer<CmosRyzData>>") != QMetaType::UnknownType);
}

QTEST_MAIN(TestCmosRyzSettings)
#include "test_cmosryzsettings.moc"
