// The disk forecast: a start is warned about when the free space of its disk would not last the
// set hours at the rates known (files and journals, and what already records there), the user
// may record anyway or not, and the status text names the hours left while recording.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "datafile/DiskForecast.h"
#include "tests/support/ScriptedPrompt.h"

namespace
{
// The forecast on the test's free space and time (`now`, in ms), sampled every 50 ms; as the
// program has it again once this goes.
class OnTestTime
{
public:
    OnTestTime(const DiskForecast::FreeSpaceSource& freeSpace, const qint64& now)
    {
        DiskForecast& forecast = DiskForecast::instance();
        forecast.setFreeSpaceSource(freeSpace);
        forecast.setSampleInterval(50);
        forecast.setClock([&now] { return now; });
    }
    ~OnTestTime()
    {
        DiskForecast& forecast = DiskForecast::instance();
        forecast.setFreeSpaceSource(nullptr);
        forecast.setSampleInterval(DiskForecast::sampleMs);
        forecast.setLearnAfter(0);
        forecast.setClock(nullptr);
    }
    OnTestTime(const OnTestTime&) = delete;
    OnTestTime& operator=(const OnTestTime&) = delete;
};
} // namespace

class TestDiskForecast : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mSettings;
    QTemporaryDir mFolder;

private slots:
    void initTestCase()
    {
        QVERIFY(mSettings.isValid() && mFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mSettings.path());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        QCoreApplication::setOrganizationName(QStringLiteral("ForecastTest"));
    }

    void shortfall_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<qint64>("bytesPerHour");
        QTest::addColumn<double>("hours");
        QTest::addColumn<bool>("warned");
        QTest::newRow("a day's room") << qint64(960e9) << qint64(40e9) << 2.0 << false;
        QTest::newRow("exactly the hours") << qint64(80e9) << qint64(40e9) << 2.0 << false;
        QTest::newRow("an hour and a half") << qint64(60e9) << qint64(40e9) << 2.0 << true;
        QTest::newRow("set to a day") << qint64(500e9) << qint64(40e9) << 24.0 << true;
        QTest::newRow("rate unknown") << qint64(1e9) << qint64(0) << 2.0 << false;
    }
    void shortfall()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(qint64, bytesPerHour);
        QFETCH(double, hours);
        QFETCH(bool, warned);
        const QString text = DiskForecast::shortfallText(QStringLiteral("/data"), freeBytes, bytesPerHour, hours);
        QCOMPARE(!text.isEmpty(), warned);
        if (warned)
            QVERIFY2(text.contains(QStringLiteral("%1 GB an hour").arg(double(bytesPerHour) / 1e9, 0, 'f', 1)), qPrintable(text));
    }

    void warningHoursSetting()
    {
        QSettings().remove(QStringLiteral("Recording/DiskWarningHours"));
        QCOMPARE(DiskForecast::warningHours(), 2.0);
        DiskForecast::setWarningHours(5.5);
        QCOMPARE(DiskForecast::warningHours(), 5.5);
        QSettings().setValue(QStringLiteral("Recording/DiskWarningHours"), QStringLiteral("soon"));
        QCOMPARE(DiskForecast::warningHours(), 2.0);
        DiskForecast::setWarningHours(2.0);
    }

    // Record asks when the disk would not last, goes on only when the user says so; a tab
    // already recording on the same disk counts too.
    void startAsksWhenTheDiskWouldNotLast()
    {
        ScriptedPrompt prompt;
        DiskForecast& forecast = DiskForecast::instance();
        const qint64 freeBytes = QStorageInfo(mFolder.path()).bytesAvailable();
        QVERIFY(freeBytes > 0);
        forecast.setFolder(QStringLiteral("A"), mFolder.path());
        forecast.setFolder(QStringLiteral("B"), mFolder.path());

        // Room for ten hours of A: no question.
        forecast.setEstimatedBytesPerHour(QStringLiteral("A"), freeBytes / 10);
        QVERIFY(forecast.confirmStart(nullptr, {QStringLiteral("A")}));
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);

        // B alone would fill it in an hour: asked, and No keeps it from starting.
        forecast.setEstimatedBytesPerHour(QStringLiteral("B"), freeBytes);
        prompt.queueButton(QMessageBox::No);
        QVERIFY(!forecast.confirmStart(nullptr, {QStringLiteral("B")}));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(prompt.asked().last().text.contains(QStringLiteral("Record anyway?")));
        prompt.queueButton(QMessageBox::Yes);
        QVERIFY(forecast.confirmStart(nullptr, {QStringLiteral("B")}));

        // A at 0.3 of the free space an hour lasts 3.3 h alone, but not beside B, recording.
        forecast.setEstimatedBytesPerHour(QStringLiteral("A"), freeBytes * 3 / 10);
        QVERIFY(forecast.confirmStart(nullptr, {QStringLiteral("A")}));
        forecast.recordingStarted(QStringLiteral("B"));
        prompt.queueButton(QMessageBox::No);
        QVERIFY(!forecast.confirmStart(nullptr, {QStringLiteral("A")}));
        // Start All counts every tab.
        prompt.queueButton(QMessageBox::No);
        QVERIFY(!forecast.confirmStartAll(nullptr));

        // While B records, the status bar tells the hours left (from its estimate until the
        // disk has been sampled).
        QVERIFY2(forecast.statusText().contains(QStringLiteral(" h left")), qPrintable(forecast.statusText()));
        forecast.recordingStopped(QStringLiteral("B"));
        QCOMPARE(forecast.statusText(), QString());
        forecast.setFolder(QStringLiteral("A"), QString());
        forecast.setFolder(QStringLiteral("B"), QString());
    }

    // Before anything was measured, a tab's estimator stands in; a measured rate replaces it.
    void computedEstimateUntilMeasured()
    {
        ScriptedPrompt prompt;
        DiskForecast& forecast = DiskForecast::instance();
        const QString key = QStringLiteral("computed tab");
        QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
        QObject owner;
        forecast.setFolder(key, mFolder.path());
        forecast.setEstimator(key, &owner, [] { return qint64(3e9); });
        QCOMPARE(forecast.estimatedBytesPerHour(key), qint64(3e9));
        // The free space lasts an hour at that rate: a start is asked about.
        forecast.setFreeSpaceSource([](const QString&) { return qint64(3e9); });
        prompt.queueButton(QMessageBox::No);
        QVERIFY(!forecast.confirmStart(nullptr, {key}));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        forecast.setEstimatedBytesPerHour(key, qint64(1e8));
        QCOMPARE(forecast.estimatedBytesPerHour(key), qint64(1e8));
        QVERIFY(forecast.confirmStart(nullptr, {key}));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        forecast.setFreeSpaceSource(nullptr);
        forecast.setFolder(key, QString());
        QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
    }

    // A tracked tab's folder is asked when needed; Start All sums every tab on a disk, and a
    // tab whose owner went is forgotten.
    void startAllSumsTrackedTabs()
    {
        ScriptedPrompt prompt;
        DiskForecast& forecast = DiskForecast::instance();
        QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
        forecast.setFreeSpaceSource([](const QString&) { return qint64(10e9); });
        const auto restore = qScopeGuard([&forecast] { forecast.setFreeSpaceSource(nullptr); });
        QString folder; // none yet
        auto camera = std::make_unique<QObject>();
        QObject console;
        forecast.track(QStringLiteral("camera"), camera.get(), [&folder] { return folder; }, [] { return qint64(3e9); });
        forecast.setFolder(QStringLiteral("console"), mFolder.path());
        forecast.setEstimator(QStringLiteral("console"), &console, [] { return qint64(3e9); });
        // The console alone lasts 3.3 h; the camera has no folder yet.
        QVERIFY(forecast.confirmStartAll(nullptr));
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
        // The camera's folder is on the same disk: 6 GB an hour last 1.7 h.
        folder = mFolder.path();
        prompt.queueButton(QMessageBox::No);
        QVERIFY(!forecast.confirmStartAll(nullptr));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("about 6.0 GB an hour")), qPrintable(prompt.asked().last().text));
        // The camera's tab closed: the console alone again.
        camera.reset();
        QVERIFY(forecast.confirmStartAll(nullptr));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        forecast.setFolder(QStringLiteral("console"), QString());
    }

    // While recording, a disk filling faster than the set hours allow is warned about once per
    // disk and recording, however many tabs record there and however often it is sampled.
    void warnsOncePerDiskAndRecording()
    {
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir other(shm + QStringLiteral("/forecast_XXXXXX"));
        if (!other.isValid() || QStorageInfo(other.path()).rootPath() == QStorageInfo(mFolder.path()).rootPath())
            QSKIP("needs a second file system at /dev/shm");
        DiskForecast& forecast = DiskForecast::instance();
        const QString rootB = QStorageInfo(other.path()).rootPath();
        qint64 freeA = qint64(100e9);
        qint64 freeB = qint64(100e9);
        qint64 now = 0;
        const OnTestTime onTestTime(
            [&](const QString& folder) { return QStorageInfo(folder).rootPath() == rootB ? freeB : freeA; }, now);
        // Keys of their own: an estimate another case left for a key would stand in for B's
        // rate before B's disk has been seen to fill (at today's free space, a warning).
        const QStringList keys{"W-A1", "W-A2", "W-B"};
        forecast.setFolder(keys.at(0), mFolder.path());
        forecast.setFolder(keys.at(1), mFolder.path());
        forecast.setFolder(keys.at(2), other.path());
        QSignalSpy warned(&forecast, &DiskForecast::shortfall);
        // Each step: 100 ms, A's disk loses 2 GB (full within minutes), B's 2 kB (years left);
        // fillB fills B fast too.
        const auto run = [&](int steps, bool fillB) {
            for (int i = 0; i < steps; ++i) {
                now += 100;
                freeA -= qint64(2e9);
                freeB -= fillB ? qint64(2e9) : qint64(2000);
                forecast.sample();
            }
        };
        for (const QString& key : keys)
            forecast.recordingStarted(key);
        run(10, false);
        QCOMPARE(warned.count(), 1);
        const auto disk = [](const QString& root) {
            return QStringLiteral("The disk of %1 has").arg(QDir::toNativeSeparators(root));
        };
        const QString rootA = QStorageInfo(mFolder.path()).rootPath();
        QVERIFY2(warned.first().first().toString().startsWith(disk(rootA)), qPrintable(warned.first().first().toString()));
        QVERIFY2(forecast.statusText().contains(QStringLiteral(" h left")), qPrintable(forecast.statusText()));
        // The other disk starts filling: its own warning, once.
        run(10, true);
        QCOMPARE(warned.count(), 2);
        QVERIFY2(warned.last().first().toString().startsWith(disk(rootB)), qPrintable(warned.last().first().toString()));
        // A new recording on the first disk is warned again.
        for (const QString& key : keys)
            forecast.recordingStopped(key);
        freeA = freeB = qint64(100e9);
        forecast.recordingStarted(keys.at(0));
        run(10, false);
        QCOMPARE(warned.count(), 3);
        forecast.recordingStopped(keys.at(0));
        for (const QString& key : keys)
            forecast.setFolder(key, QString());
    }

    // A disk that loses space faster than the recording writes: the rate is what the
    // recording's own files grew by, the warning names the other writer, and the status bar's
    // hours are the warning's. Rows: another writer far faster than the recording; the disk
    // falling as fast as the recording writes (no other writer to name).
    void recordingRateIsItsOwnFiles_data()
    {
        QTest::addColumn<qint64>("writtenPerStep");
        QTest::addColumn<qint64>("lostPerStep");
        QTest::addColumn<bool>("otherWriter");
        QTest::newRow("another writer, 100x") << qint64(1 << 20) << qint64(100) * (1 << 20) << true;
        QTest::newRow("the recording alone") << qint64(1 << 20) << qint64(1 << 20) << false;
    }
    void recordingRateIsItsOwnFiles()
    {
        QFETCH(qint64, writtenPerStep);
        QFETCH(qint64, lostPerStep);
        QFETCH(bool, otherWriter);
        QTemporaryDir folder;
        DiskForecast& forecast = DiskForecast::instance();
        // The disk would last minutes at the loss, and 10 minutes at what the recording writes.
        qint64 free = writtenPerStep * 600 * 10;
        // The forecast's time is the test's: the rates compared are the program's arithmetic,
        // not how the machine scheduled the steps.
        qint64 now = 0;
        const OnTestTime onTestTime([&free](const QString&) { return free; }, now);
        const QString key = QStringLiteral("own files %1").arg(QTest::currentDataTag());
        forecast.setFolder(key, folder.path());
        QFile before(folder.filePath(QStringLiteral("earlier.orvex")));
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write(QByteArray(1 << 20, 'x')); // there before the recording: not its bytes
        before.close();
        QSignalSpy warned(&forecast, &DiskForecast::shortfall);
        forecast.recordingStarted(key);
        QFile file(folder.filePath(QStringLiteral("temp_rec.orvex")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 10; ++i) {
            now += 100;
            file.write(QByteArray(int(writtenPerStep), 'r'));
            file.flush();
            free -= lostPerStep;
            forecast.sample();
        }
        QCOMPARE(warned.count(), 1);
        const QString text = warned.first().first().toString();
        // The recording wrote about 10 MiB/s, whatever the disk lost.
        const double writtenGbPerHour = double(writtenPerStep) * 10 * 3600 / 1e9 * 1000.0 / double(now);
        const QRegularExpression recordingRate(QStringLiteral("recording writes about ([0-9.]+) GB an hour"));
        const QRegularExpressionMatch match = recordingRate.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QVERIFY2(qAbs(match.captured(1).toDouble() - writtenGbPerHour) < 0.3 * writtenGbPerHour,
                 qPrintable(QStringLiteral("%1 (about %2 GB an hour written)").arg(text).arg(writtenGbPerHour)));
        QCOMPARE(text.contains(QStringLiteral("something else writes to that disk too")), otherWriter);
        // One figure for the hours left, in the warning and the status bar.
        const QRegularExpression warnedHours(QStringLiteral("full in ([0-9.]+) h"));
        const QString hours = warnedHours.match(text).captured(1);
        QVERIFY2(!hours.isEmpty(), qPrintable(text));
        QVERIFY2(forecast.statusText().contains(hours + QStringLiteral(" h left")),
                 qPrintable(forecast.statusText() + QStringLiteral(" / ") + text));
        forecast.recordingStopped(key);
        forecast.setFolder(key, QString());
    }

    // A measured rate is kept for the set-up that recorded it, whatever the tab's number: the
    // same kind and set-up in another tab gets it, another set-up does not. It is the
    // recording's own bytes, not the disk's loss.
    void learnedRateFollowsTheSetUp()
    {
        QTemporaryDir folder;
        QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
        DiskForecast& forecast = DiskForecast::instance();
        qint64 free = qint64(1000e9);
        qint64 now = 0;
        const OnTestTime onTestTime([&free](const QString&) { return free; }, now);
        forecast.setLearnAfter(500);
        QObject owner;
        qint64 setUp = qint64(5e9);
        const auto estimator = [&setUp] { return setUp; };
        const QString first = QStringLiteral("D2: Set-up test console");
        forecast.setFolder(first, folder.path());
        forecast.setEstimator(first, &owner, estimator);
        forecast.recordingStarted(first);
        QFile file(folder.filePath(QStringLiteral("temp_a.orvex")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        while (now < 700) {
            now += 50;
            file.write(QByteArray(100000, 'a'));
            file.flush();
            free -= qint64(1e9); // another writer: not the recording's rate
            forecast.sample();
        }
        forecast.recordingStopped(first);
        const double written = double(file.size()) * 3600000.0 / double(now);
        const qint64 learned = forecast.estimatedBytesPerHour(first);
        QVERIFY2(learned != setUp && qAbs(double(learned) - written) < 0.3 * written,
                 qPrintable(QStringLiteral("learned %1, written %2 an hour").arg(learned).arg(written)));
        // Another tab of that kind and set-up.
        const QString second = QStringLiteral("D5: Set-up test console");
        forecast.setEstimator(second, &owner, estimator);
        QCOMPARE(forecast.estimatedBytesPerHour(second), learned);
        // Another set-up: its own computed rate.
        setUp = qint64(9e9);
        QCOMPARE(forecast.estimatedBytesPerHour(second), qint64(9e9));
        forecast.setFolder(first, QString());
        forecast.setFolder(second, QString());
        QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
    }
};

QTEST_MAIN(TestDiskForecast)
#include "test_diskforecast.moc"
