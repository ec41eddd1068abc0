// Figures of the time-series settings: totals, memory and duration texts, interval units.
#include <QtTest>

#include "microscope/TimeSerieModel.h"

// Each test fills a fresh model through its setters and compares the derived figures with values
// worked out by hand.
class TestTimeSerieModel : public QObject
{
    Q_OBJECT

private:
    // As the window sets a new model up.
    static void setUpLikeWindow(TimeSerieModel& m)
    {
        m.setImagesPerTimePoint(10);
        m.setNbTimePoints(5);
        m.setInterval(1.5);
        // Unit 1 is seconds, so the interval of 1.5 means 1500 ms.
        m.setUnit(1);
        m.setExposure(100);
        m.setProgress(0);
    }

private slots:
    void newWindowFigures()
    {
        TimeSerieModel m;
        setUpLikeWindow(m);
        QCOMPARE(m.getTotalImages(), qint64(50));
        // One image counts as 776 KB and units step by 1000: 50 x 776 KB = 38800 KB = 38.80 MB.
        QCOMPARE(m.getTotalMemoryText(), QStringLiteral("38.80 MB"));
        QCOMPARE(m.getTimePointDuration().toString("HH:mm:ss:zzz"), QStringLiteral("00:00:01:000"));
        // Time points times interval, 5 x 1500 ms = 7500 ms, written as
        // days:hours:minutes:seconds:milliseconds.
        QCOMPARE(m.getTotalDurationText(), QStringLiteral("0:00:00:07:500"));
        // Images times exposure plus 500 ms: 10 x 100 + 500 = 1500, so the window's interval sits
        // exactly at the minimum.
        QCOMPARE(m.getMinimumIntervalMs(), 1500);
        QCOMPARE(m.getIntervalMs(), 1500);
    }

    void memoryText_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("text");
        QTest::newRow("one image") << 1 << 1 << "776.00 KB";
        QTest::newRow("2000 images") << 1 << 2000 << "1.55 GB";
        QTest::newRow("50 images") << 5 << 10 << "38.80 MB";
        // 100000 x 50000 is 5000000000, beyond a 32-bit int. The text stays in TB even above 1000.
        QTest::newRow("five billion images, no wrap") << 100000 << 50000 << "3880.00 TB";
    }
    void memoryText()
    {
        QFETCH(int, points);
        QFETCH(int, images);
        QFETCH(QString, text);
        TimeSerieModel m;
        m.setNbTimePoints(points);
        m.setImagesPerTimePoint(images);
        // The cast comes before the multiplication, since int times int would overflow in the last
        // row.
        QCOMPARE(m.getTotalImages(), qint64(points) * images);
        QCOMPARE(m.getTotalMemoryText(), text);
    }

    void formatDuration_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("7.5 s") << qint64(7500) << "0:00:00:07:500";
        // One day, one hour, one minute and one second are 90061000 ms, and the other 50 ms are
        // padded to 050.
        QTest::newRow("over a day, 50 ms") << qint64(90061050) << "1:01:01:01:050";
        QTest::newRow("zero") << qint64(0) << "0:00:00:00:000";
        // 100000 time points at the longest interval that getIntervalMs() can return.
        QTest::newRow("beyond 32 bits") << qint64(100000) * 2147483647 << "2485513:11:31:40:000";
    }
    void formatDuration()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(TimeSerieModel::formatDuration(ms), text);
    }

    void intervalUnits_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("ms");
        // The fraction of a millisecond is dropped, not rounded: 1.5 gives 1, not 2.
        QTest::newRow("ms") << 0 << 1.5 << 1;
        QTest::newRow("s") << 1 << 1.5 << 1500;
        QTest::newRow("min") << 2 << 1.5 << 90000;
        QTest::newRow("unknown unit as ms") << 7 << 1500.0 << 1500;
        // 1e9 minutes are 6e13 ms, so the result is held at the largest int. Converting such a
        // double to int directly is undefined in C++.
        QTest::newRow("too long stays within 32 bits") << 2 << 1e9 << 2147483647;
    }
    void intervalUnits()
    {
        QFETCH(int, unit);
        QFETCH(double, interval);
        QFETCH(int, ms);
        TimeSerieModel m;
        m.setUnit(unit);
        m.setInterval(interval);
        QCOMPARE(m.getIntervalMs(), ms);
    }

    void minimumFollowsExposureAndImages()
    {
        TimeSerieModel m;
        setUpLikeWindow(m);
        m.setExposure(200);
        QCOMPARE(m.getMinimumIntervalMs(), 2500);
        m.setImagesPerTimePoint(3);
        // 3 x 200 + 500 = 1100, while the time point itself lasts only the 600 ms of exposure.
        QCOMPARE(m.getMinimumIntervalMs(), 1100);
        QCOMPARE(m.getTimePointDuration().toString("HH:mm:ss:zzz"), QStringLiteral("00:00:00:600"));
    }

    // Zero and negative counts are raised to 1, so the total never falls to 0 here.
    void countsAtLeastOne()
    {
        TimeSerieModel m;
        m.setNbTimePoints(0);
        m.setImagesPerTimePoint(-4);
        QCOMPARE(m.getNbTimePoints(), 1);
        QCOMPARE(m.getImagesPerTimePoint(), 1);
        QCOMPARE(m.getTotalImages(), qint64(1));
    }

    void basePath()
    {
        TimeSerieModel m;
        QVERIFY(m.getSaveBasePath().endsWith("/series_"));
        // A spy records only what is emitted after it is created, so it must come before the
        // setter.
        QSignalSpy spy(&m, &TimeSerieModel::saveBasePathChanged);
        m.setSaveBasePath("/tmp/x_");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/tmp/x_"));
    }
};

// Creates no GUI application, so these tests run without a display as long as the model needs
// none.
QTEST_GUILESS_MAIN(TestTimeSerieModel)
#include "test_timeseriemodel.moc"
