// The pulse generator's and the light-source scope's recordings while their saving thread is held,
// as a hung disk holds it. The main window runs the demo instrument recording; its saver's thread
// is held; within seconds the status bar says how far saving is behind and what waits in memory,
// as the consoles say it; past the backlog's bound the recording ends as a Stop (through the
// instrument's one stop path) and says why; once the disk is back the file holds every sample up
// to that end, read back independently (the raw HDF5 API, the CSV line by line).
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

#include "app/MainWindow.h"
#include "common/HandOver.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingBacklog.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/LightSourceTexts.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKASaver.h"
#include "pulsegen/ZEKAView.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

namespace
{
constexpr int pulseRate = 1000;
constexpr double scopeRate = 1000.0;
// The hold bound of the tests (the program's own is minutes).
constexpr qint64 boundMs = 12000;

// One instrument recording in the main window, as the test drives it.
class HeldInstrument
{
public:
    virtual ~HeldInstrument() = default;
    // Brings the demo instrument up and presses its Record; false with a reason in *why.
    virtual bool startRecording(MainWindow& window, const QString& folder, QString* why) = 0;
    virtual SavingBacklog& backlog() = 0;
    // The saving thread's object, whose thread the test holds.
    virtual QObject* saver() = 0;
    virtual bool recording() const = 0;
    virtual bool finished() const = 0;
    // The time of the last sample the tab had when its recording ended.
    virtual double lastBeforeTheEnd() const = 0;
    // The recording read back: its span, or an error.
    virtual readback::Span readBack(const QString& folder) const = 0;
};

class PulseGenerator : public HeldInstrument
{
public:
    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        mController = demolauncher::preparePulseGenerator(window, folder, pulseRate, why);
        if (!mController)
            return false;
        QObject::connect(mController->getDecoder().data(), &ZEKADecoder::newSamplingValuesAvailable, &mWatching,
                         [this](const GraphDataContainerVector& batch) {
                             if (mController && mController->isRecordingToFile() && !batch.isEmpty()
                                 && !batch.first().isEmpty())
                                 mLast = std::max(mLast, (batch.first().constEnd() - 1)->key);
                         });
        QTest::mouseClick(mController->getZEKAView()->ui().tb_start_record, Qt::LeftButton);
        if (!mController->isRecordingToFile()) {
            *why = QStringLiteral("not recording");
            return false;
        }
        return true;
    }
    SavingBacklog& backlog() override { return mController->getSavingBacklog(); }
    QObject* saver() override { return mController->getSaver(); }
    bool recording() const override { return mController->isRecordingToFile(); }
    bool finished() const override { return !mController->hasRecordingInProgress(); }
    double lastBeforeTheEnd() const override { return mLast; }
    readback::Span readBack(const QString& folder) const override
    {
        return readback::readPulseGeneratorFile(QDir(folder).filePath(QStringLiteral("rat_0000.orvex")), pulseRate);
    }

private:
    QSharedPointer<ZEKAController> mController;
    // The decoder's batches are watched for as long as this lives.
    QObject mWatching;
    double mLast = -std::numeric_limits<double>::infinity();
};

class Scope : public HeldInstrument
{
public:
    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        mHome = std::make_unique<instruments::HomeFolder>(folder);
        mDock = instruments::startScopeRecording(window, &mController, scopeRate, why);
        if (!mDock)
            return false;
        mFolder = folder;
        mTimer.start(20);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            if (mController && mController->isRecording())
                mLast = instruments::lastShown(mDock);
        });
        return true;
    }
    SavingBacklog& backlog() override { return mController->getScopeBacklog(); }
    QObject* saver() override { return mController->saver(); }
    bool recording() const override { return mController->isRecording(); }
    bool finished() const override
    {
        return !mController->isRecording() && QFileInfo::exists(QDir(mFolder).filePath(scopeTexts::scopeFinalName));
    }
    double lastBeforeTheEnd() const override { return mLast; }
    readback::Span readBack(const QString& folder) const override
    {
        return readback::readScopeCsv(QDir(folder).filePath(scopeTexts::scopeFinalName), scopeRate);
    }

private:
    std::unique_ptr<instruments::HomeFolder> mHome;
    QSharedPointer<LightSourceController> mController;
    ScopeChannelView* mDock = nullptr;
    QString mFolder;
    QTimer mTimer;
    double mLast = -std::numeric_limits<double>::infinity();
};
} // namespace

class TestHeldSavers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void heldSaverIsSaidAndBounded_data();
    void heldSaverIsSaidAndBounded();
};

void TestHeldSavers::heldSaverIsSaidAndBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pulse generator") << QStringLiteral("pulse generator");
    QTest::newRow("light-source scope") << QStringLiteral("scope");
}

void TestHeldSavers::heldSaverIsSaidAndBounded()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(programwindow::showWindow(window));
    std::unique_ptr<HeldInstrument> instrument;
    if (kind == QStringLiteral("scope"))
        instrument = std::make_unique<Scope>();
    else
        instrument = std::make_unique<PulseGenerator>();
    QString why;
    QVERIFY2(instrument->startRecording(window, dir.path(), &why), qPrintable(why));
    SavingBacklog& backlog = instrument->backlog();
    // A second of samples may wait for the saver before the tab holds them (the program's
    // bound is seconds of them; the hold bound minutes).
    backlog.setFixedMaxItems(qint64(kind == QStringLiteral("scope") ? scopeRate : 4 * pulseRate));
    backlog.setPersistentHoldMs(boundMs);
    const auto restore = qScopeGuard([&backlog] {
        backlog.setFixedMaxItems(0);
        backlog.setPersistentHoldMs(SavingBacklog::defaultPersistentHoldMs);
    });
    QTest::qWait(2000);
    prompt.clear();

    // The disk hangs: the saving thread waits until it is released.
    QSemaphore disk;
    bool held = true;
    const auto release = qScopeGuard([&] {
        if (std::exchange(held, false))
            disk.release();
    });
    QVERIFY(QMetaObject::invokeMethod(instrument->saver(), handOver::posted([&disk] { disk.acquire(); }),
                                      Qt::QueuedConnection));
    QElapsedTimer holding;
    holding.start();
    const auto said = [&] { return window.statusBar()->currentMessage().startsWith(QStringLiteral("saving is")); };
    QTRY_VERIFY_WITH_TIMEOUT(said() || !instrument->recording(), 15000);
    QVERIFY2(said(), qPrintable(QStringLiteral("after %1 s held: \"%2\"")
                                    .arg(holding.elapsed() / 1000.0)
                                    .arg(window.statusBar()->currentMessage())));
    const QString status = window.statusBar()->currentMessage();
    qInfo("after %.1f s held: %s", holding.elapsed() / 1000.0, qPrintable(status));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^saving is (\\d+) s behind; the samples wait in memory, (\\d+\\.\\d) MB$"))
            .match(status);
    QVERIFY2(match.hasMatch(), qPrintable(status));
    QVERIFY2(match.captured(1).toDouble() >= 5 && match.captured(1).toDouble() <= holding.elapsed() / 1000.0 + 3.0,
             qPrintable(status));
    QVERIFY2(match.captured(2).toDouble() > 0, qPrintable(status));
    QVERIFY(instrument->recording());

    // Past the bound the recording ends by itself, as a Stop, and says why.
    QTRY_VERIFY_WITH_TIMEOUT(!instrument->recording(), boundMs + 20000);
    const double end = instrument->lastBeforeTheEnd();
    qInfo("ended after %.1f s held, the last sample at %.3f s", holding.elapsed() / 1000.0, end);
    QVERIFY2(holding.elapsed() >= boundMs - 1000, qPrintable(QString::number(holding.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 5000);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("the recording was stopped")) && text.contains(QStringLiteral("MB of samples")),
             qPrintable(text));

    // The disk back: the file is whole to that end, every sample once on an even time axis.
    held = false;
    disk.release();
    QTRY_VERIFY_WITH_TIMEOUT(instrument->finished(), 60000);
    const readback::Span back = instrument->readBack(dir.path());
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("%lld samples, %.3f .. %.3f s in the file; the tab had %.3f s", back.samples, back.first, back.last, end);
    QVERIFY2(back.last >= end - 0.01 && back.last <= end + 1.0,
             qPrintable(QStringLiteral("%1 .. %2 s in the file, the tab had %3 s").arg(back.first).arg(back.last).arg(end)));
    QVERIFY2(back.last - back.first > 2.0 + boundMs / 1000.0,
             qPrintable(QStringLiteral("%1 .. %2 s").arg(back.first).arg(back.last)));
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
}

QTEST_MAIN(TestHeldSavers)
#include "test_heldsavers.moc"
