// Every instrument that records, ended every way a user or a crash ends it, through the main
// window. Each instrument of demo mode is started from the Device Manager as a user starts it,
// its Record is pressed, and the recording ends by the instrument's own stop, Run -> Stop All,
// closing its tab ("Stop and keep"), closing the window, SIGTERM, a firmware update's Connect
// ("Stop and keep"), or kill -9 of a child process
// running the same window after 2 s or 9 s (then the next start's recovery). Every stream is read
// back by a reader of its own (the raw HDF5 C API, CSV line by line, FFmpeg) and by the
// program's readers that open it (both trace analyzers, the image analyzer): an orderly end
// keeps everything the program had when the end came, within one of the instrument's blocks; a
// kill loses at most about a second; settings records are there where the instrument writes
// them; the recovery names what it rebuilt. No row waits on a question: the scripted prompt
// counts what was asked.
//
// One test function per instrument (all on one table of ends), so that ctest runs them side by
// side.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "camera/Camera.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "lightsource/LightSourceTexts.h"
#include "console/DAReruzozController.h"
#include "console/VORuzurozController.h"
#include "firmware/FirmwareUpdaterView.h"
#include "datafile/RecordingRecovery.h"
#include "demo/DemoMicroscope.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "pulsegen/ZEKADecoder.h"
#include "signals/AInSettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/ImageAnalyzerStack.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/app/TraceAnalyzerReading.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/VideoReadBack.h"

using namespace programwindow;

namespace
{
const QString childOption = QStringLiteral("--every-end-child");

const QString ownStop = QStringLiteral("own stop");
const QString stopAll = QStringLiteral("Stop All");
const QString tabClose = QStringLiteral("tab close, Stop and keep");
const QString windowClose = QStringLiteral("window close");
const QString sigterm = QStringLiteral("SIGTERM");
const QString firmwareUpdate = QStringLiteral("firmware update, Stop and keep");
const QString killAt2 = QStringLiteral("kill -9 at 2 s");
const QString killAt9 = QStringLiteral("kill -9 at 9 s");

// How long the orderly rows record before their end.
constexpr int recordMs = 4000;
// Seconds a kill may cost, measured from the child's first line (its Record pressed) to the
// kill: about the last second, and the moment between the press and the first sample.
constexpr double killAllowance = 1.5;

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "));
}

// A data file opened in both trace analyzers as a user opens it: each stream (its samples
// counted by the independent reading) is a trace of its whole length there.
QString readByTheAnalyzers(const QString& file, const QList<qint64>& streams)
{
    tracereading::Traces photometry;
    QVector<DataSeries> records;
    QStringList said;
    if (!tracereading::photometryDataFile(file, &photometry, &records, &said))
        return QStringLiteral("the photometry analyzer did not load %1: %2").arg(file, said.join(QStringLiteral(" | ")));
    QStringList names;
    const tracereading::Traces behaviour = tracereading::behaviourDataFile(file, &names, &said);
    for (qint64 samples : streams) {
        if (!tracereading::holdsTraceOf(photometry, samples))
            return QStringLiteral("no trace of %1 points in the photometry analyzer's load of %2").arg(samples).arg(file);
        if (!tracereading::holdsTraceOf(behaviour, samples))
            return QStringLiteral("no trace of %1 points in the behaviour analyzer's load of %2").arg(samples).arg(file);
    }
    return {};
}

// A CSV opened in both trace analyzers as a user opens it: its value column is a trace of
// every row the independent reading counted.
QString readCsvByTheAnalyzers(const QString& file, qint64 rows)
{
    QList<int> columns;
    QStringList said;
    const tracereading::Traces photometry = tracereading::photometryCsv(file, &columns, &said);
    if (!tracereading::holdsTraceOf(photometry, rows))
        return QStringLiteral("no trace of %1 points in the photometry analyzer's load of %2 (%3 traces; %4)")
            .arg(rows).arg(file).arg(photometry.size()).arg(said.join(QStringLiteral(" | ")));
    const tracereading::Traces behaviour = tracereading::behaviourCsv(file, &columns, &said);
    if (!tracereading::holdsTraceOf(behaviour, rows))
        return QStringLiteral("no trace of %1 points in the behaviour analyzer's load of %2 (%3 traces; %4)")
            .arg(rows).arg(file).arg(behaviour.size()).arg(said.join(QStringLiteral(" | ")));
    return {};
}

// One instrument of demo mode recording in the main window, as the table drives it.
class Instrument
{
public:
    virtual ~Instrument() = default;
    // Started from the Device Manager, set to record into folder, its Record pressed: true once
    // it records (else why not in *why).
    virtual bool startRecording(MainWindow& window, const QString& folder, QString* why) = 0;
    // Its tab in the window.
    virtual QWidget* tab() const = 0;
    // Its own stop (its Record or Stop button).
    virtual void pressOwnStop() = 0;
    // The recording's end has reached its files (after a stop that leaves the window open).
    virtual bool finished() const = 0;
    // Called just before the end: what the program had of each stream then.
    virtual void endComes() {}
    // Lets go of the instrument's objects before the window goes, as the program's own close.
    virtual void release() = 0;
    // The files after an orderly end, read back: empty when whole (else what is wrong); the
    // figures go to the log.
    virtual QString checkOrderly(const QString& folder, double recordedFor) = 0;
    // The files rebuilt by the next start's recovery after a kill, read back.
    virtual QString checkKilled(const QString& folder, double killedAfter) = 0;
    // The files the next start's report must name after a kill.
    virtual QStringList recoveredNames(const QString& folder) const = 0;
};

// What a recovered file's absence says.
QString notRecovered(const QString& file, const QString& folder)
{
    return QStringLiteral("%1 not recovered (%2)").arg(file, listing(folder));
}

// ---- Consoles: a data file with the input's stream (and the headstage's), its settings records.

class ConsoleRecording : public Instrument
{
public:
    explicit ConsoleRecording(const QString& kind) : mKind(kind) {}

    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        AbstractConsoleView* view = nullptr;
        if (mKind == readback::photometryConsoleKind) {
            VORuzurozView* shown = nullptr;
            mConsole = demolauncher::launchConsole<VORuzurozController>(window, mKind, &shown);
            view = shown;
        } else {
            DAReruzozView* shown = nullptr;
            mConsole = demolauncher::launchConsole<DAReruzozController>(window, mKind, &shown);
            view = shown;
        }
        if (!mConsole) {
            *why = QStringLiteral("no %1 tab").arg(mKind);
            return false;
        }
        demolauncher::tabsOf(window)->setCurrentWidget(view);
        // A display of 3 s: samples leave it during the recording, as they leave the 60 s one
        // in a long recording.
        if (!instruments::setUpConsoleRecording(*mConsole, mKind, folder, 3.0, why))
            return false;
        mView = view;
        mRecord = instruments::consoleRecordButton(view);
        mRecord->click();
        if (!mConsole->isRecording()) {
            *why = QStringLiteral("not recording");
            return false;
        }
        return true;
    }
    QWidget* tab() const override { return mView; }
    void pressOwnStop() override { mRecord->click(); }
    bool finished() const override { return !mConsole->hasRecordingInProgress(); }
    void release() override { mConsole.clear(); }

    QString checkOrderly(const QString& folder, double recordedFor) override
    {
        const QString file = QDir(folder).filePath(QStringLiteral("rat_0000.orvex"));
        // Every stream goes on to the end: within one block of the time recorded (besides the
        // box's start, a block at most) and of every other stream.
        const double block = 0.25; // the interval at which a console sends what arrived to its file
        QList<double> spans;
        QList<qint64> samples;
        for (const auto& stream : readback::consoleStreamsOf(mKind)) {
            const readback::Span back = readback::readConsoleStream(file, stream);
            if (!back.error.isEmpty())
                return back.error + QStringLiteral(" (") + listing(folder) + QLatin1Char(')');
            qInfo("%s: %lld samples, %.3f s of %.3f s (%.3f s short)", qPrintable(stream.values), back.samples,
                  back.seconds(), recordedFor, recordedFor - back.seconds());
            if (back.seconds() < recordedFor - 2 * block)
                return QStringLiteral("%1: %2 s of %3 s").arg(stream.values).arg(back.seconds()).arg(recordedFor);
            for (double other : qAsConst(spans))
                if (std::abs(back.seconds() - other) > block)
                    return QStringLiteral("%1: %2 s, another stream %3 s").arg(stream.values).arg(back.seconds()).arg(other);
            spans << back.seconds();
            samples << back.samples;
        }
        if (const QString unread = readByTheAnalyzers(file, samples); !unread.isEmpty())
            return unread;
        return settingsRecordsIn(file);
    }

    QString checkKilled(const QString& folder, double killedAfter) override
    {
        const QString file = recoveredNames(folder).first();
        if (!QFileInfo::exists(file))
            return notRecovered(file, folder);
        QList<qint64> samples;
        for (const auto& stream : readback::consoleStreamsOf(mKind)) {
            const readback::Span back = readback::readConsoleStream(file, stream);
            if (!back.error.isEmpty())
                return back.error;
            samples << back.samples;
            qInfo("%s killed after %.2f s: %lld samples, %.3f s recovered", qPrintable(stream.values), killedAfter,
                  back.samples, back.seconds());
            if (back.seconds() < killedAfter - killAllowance)
                return QStringLiteral("%1: %2 s recovered of %3 s").arg(stream.values).arg(back.seconds()).arg(killedAfter);
        }
        if (const QString unread = readByTheAnalyzers(file, samples); !unread.isEmpty())
            return unread;
        return settingsRecordsIn(file);
    }
    QStringList recoveredNames(const QString& folder) const override
    {
        return {QDir(folder).filePath(QStringLiteral("rat_recovered.orvex"))};
    }

private:
    // The console writes its rates, channels and display beside the traces.
    static QString settingsRecordsIn(const QString& file)
    {
        const QStringList records = readback::configurationRecords(file);
        qInfo("settings records: %s", qPrintable(records.join(QStringLiteral(", "))));
        return records.isEmpty() ? QStringLiteral("no settings records in %1").arg(file) : QString();
    }

    QString mKind;
    QSharedPointer<AbstractConsole> mConsole;
    QPointer<QWidget> mView;
    QToolButton* mRecord = nullptr;
};

// ---- Pulse generator: a data file of input 1 at 1000 samples/s with its configuration record.

class PulseGeneratorRecording : public Instrument
{
public:
    static constexpr int rate = 1000;

    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        mController = demolauncher::preparePulseGenerator(window, folder, rate, why);
        if (!mController)
            return false;
        mView = mController->getZEKAView().data();
        // The span of the samples the program decoded, as its plots receive them.
        QObject::connect(mController->getDecoder().data(), &ZEKADecoder::newSamplingValuesAvailable, &window,
                         [this](const GraphDataContainerVector& batch) {
                             if (mEnded || batch.isEmpty() || batch.first().isEmpty())
                                 return;
                             mFirst = std::min(mFirst, batch.first().constBegin()->key);
                             mLast = std::max(mLast, (batch.first().constEnd() - 1)->key);
                         });
        QTest::mouseClick(mController->getZEKAView()->ui().tb_start_record, Qt::LeftButton);
        if (!mController->isRecordingToFile()) {
            *why = QStringLiteral("not recording");
            return false;
        }
        return true;
    }
    QWidget* tab() const override { return mView; }
    void pressOwnStop() override { QTest::mouseClick(mController->getZEKAView()->ui().tb_start_record, Qt::LeftButton); }
    bool finished() const override { return !mController->hasRecordingInProgress(); }
    void endComes() override { mEnded = true; }
    void release() override { mController.clear(); }

    QString checkOrderly(const QString& folder, double) override
    {
        const QString file = QDir(folder).filePath(QStringLiteral("rat_0000.orvex"));
        const readback::Span back = readback::readPulseGeneratorFile(file, rate);
        if (!back.error.isEmpty())
            return back.error + QStringLiteral(" (") + listing(folder) + QLatin1Char(')');
        qInfo("%lld samples, %.3f .. %.3f s; decoded %.3f .. %.3f s", back.samples, back.first, back.last, mFirst, mLast);
        // Every sample the program had decoded when the end came (the last batch included).
        if (mLast - mFirst < 1.0 || back.first > mFirst + 0.5 / rate || back.last < mLast - 0.5 / rate)
            return QStringLiteral("%1 .. %2 s in the file, %3 .. %4 s decoded").arg(back.first).arg(back.last).arg(mFirst).arg(mLast);
        return readByTheAnalyzers(file, {back.samples});
    }
    QString checkKilled(const QString& folder, double killedAfter) override
    {
        const QString file = recoveredNames(folder).first();
        if (!QFileInfo::exists(file))
            return notRecovered(file, folder);
        const readback::Span back = readback::readPulseGeneratorFile(file, rate);
        if (!back.error.isEmpty())
            return back.error;
        qInfo("killed after %.2f s: %lld samples, %.3f s recovered", killedAfter, back.samples, back.seconds());
        if (back.seconds() < killedAfter - killAllowance)
            return QStringLiteral("%1 s recovered of %2 s").arg(back.seconds()).arg(killedAfter);
        return readByTheAnalyzers(file, {back.samples});
    }
    QStringList recoveredNames(const QString& folder) const override
    {
        return {QDir(folder).filePath(QStringLiteral("rat_0000_recovered.orvex"))};
    }

private:
    QSharedPointer<ZEKAController> mController;
    QPointer<QWidget> mView;
    bool mEnded = false;
    double mFirst = std::numeric_limits<double>::infinity();
    double mLast = -std::numeric_limits<double>::infinity();
};

// ---- Light-source scope: a CSV of points at 1000/s in the home folder (the row's folder).

class ScopeRecording : public Instrument
{
public:
    static constexpr double rate = 1000.0;

    bool startRecording(MainWindow& window, const QString&, QString* why) override
    {
        mDock = instruments::startScopeRecording(window, &mController, rate, why);
        if (!mDock)
            return false;
        auto* tabs = demolauncher::tabsOf(window);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(mDock))
                mTab = tabs->widget(i);
        return mTab;
    }
    QWidget* tab() const override { return mTab; }
    void pressOwnStop() override { mDock->recordButton()->click(); }
    bool finished() const override { return !mController->isRecording(); }
    void endComes() override { mShown = instruments::lastShown(mDock); }
    void release() override { mController.clear(); }

    QString checkOrderly(const QString& folder, double) override
    {
        const QString file = QDir(folder).filePath(scopeTexts::scopeFinalName);
        const readback::Span back = readback::readScopeCsv(file, rate);
        if (!back.error.isEmpty())
            return back.error + QStringLiteral(" (") + listing(folder) + QLatin1Char(')');
        qInfo("%lld points, %.3f .. %.3f s; the dock showed %.3f s", back.samples, back.first, back.last, mShown);
        // Every point shown before the end is in the file (points that came after it may be too).
        if (back.first != 0.0 || back.last < mShown - 0.1 / rate)
            return QStringLiteral("%1 .. %2 s of %3 s shown").arg(back.first).arg(back.last).arg(mShown);
        return readCsvByTheAnalyzers(file, back.samples);
    }
    QString checkKilled(const QString& folder, double killedAfter) override
    {
        const QString file = recoveredNames(folder).first();
        if (!QFileInfo::exists(file))
            return notRecovered(file, folder);
        const readback::Span back = readback::readScopeCsv(file, rate);
        if (!back.error.isEmpty())
            return back.error;
        qInfo("killed after %.2f s: %lld points, %.3f .. %.3f s recovered", killedAfter, back.samples, back.first, back.last);
        // The child said it recorded once points were shown: the file's times run from before.
        if (back.first != 0.0 || back.last < killedAfter - 1.0)
            return QStringLiteral("%1 .. %2 s recovered of %3 s").arg(back.first).arg(back.last).arg(killedAfter);
        return readCsvByTheAnalyzers(file, back.samples);
    }
    QStringList recoveredNames(const QString& folder) const override
    {
        return {QDir(folder).filePath(QStringLiteral("Scope_recovered.csv"))};
    }

private:
    QSharedPointer<LightSourceController> mController;
    ScopeChannelView* mDock = nullptr;
    QPointer<QWidget> mTab;
    double mShown = -1;
};

// ---- Microscope: a data file of frames per sensor.

class MicroscopeRecording : public Instrument
{
public:
    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        demolauncher::launchFromDeviceManager(window, QStringLiteral("Microscope"), QStringLiteral("Unique"));
        mTab = instruments::readyDemoMicroscopeTab(window);
        if (!mTab) {
            *why = QStringLiteral("no demo microscope tab");
            return false;
        }
        // Held as the device holds it: an end that closes the device leaves it to us until the
        // window goes.
        mOwner = instruments::demoMicroscopeOf(window)->channelController();
        mView = mTab->view();
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(folder);
        props->setBaseName(QStringLiteral("demo"));
        props->setExtensionKey(1);
        mTab->model()->setSaveProperties(props);
        mRecord = mView->findChild<QAbstractButton*>(QStringLiteral("pb_record"));
        if (!mRecord || !mRecord->isEnabled()) {
            *why = QStringLiteral("no Record button");
            return false;
        }
        mRecord->click();
        if (!mTab->isRecordingFrames()) {
            *why = QStringLiteral("not recording");
            return false;
        }
        return true;
    }
    QWidget* tab() const override { return mView; }
    void pressOwnStop() override { mRecord->click(); }
    bool finished() const override { return !mTab->isRecordingFrames(); }
    void release() override { mOwner.clear(); }

    QString checkOrderly(const QString& folder, double recordedFor) override
    {
        for (const QString& path : files(folder)) {
            const imagefiles::MicroscopeFile back = imagefiles::readMicroscopeFile(path, true);
            if (back.stamps.size() < 2)
                return QStringLiteral("%1: %2 frames (%3)").arg(path).arg(back.stamps.size()).arg(listing(folder));
            if (back.frames != imagefiles::expectedFrames(back.frames.size()))
                return QStringLiteral("%1: frames missing or twice").arg(path);
            const double span = (back.stamps.last() - back.stamps.first()) / 1000.0;
            qInfo("%s: %d frames over %.2f s of %.2f s", qPrintable(QFileInfo(path).fileName()), int(back.stamps.size()),
                  span, recordedFor);
            // Every frame to the end, the last hand-over of frames included: within one hand-over
            // (the frames go to the files each second) of the time recorded, however fast a busy
            // machine let the demo microscope send them.
            if (span < recordedFor - 1.0)
                return QStringLiteral("%1: %2 s of %3 s").arg(path).arg(span).arg(recordedFor);
            if (const QString unread = readByTheImageAnalyzer(path, back.frames.size()); !unread.isEmpty())
                return unread;
        }
        return {};
    }
    QString checkKilled(const QString& folder, double killedAfter) override
    {
        for (const QString& path : files(folder)) {
            if (!QFileInfo::exists(path))
                return notRecovered(path, folder);
            const imagefiles::MicroscopeFile back = imagefiles::readMicroscopeFile(path, true);
            if (back.stamps.size() < 2 || back.frames != imagefiles::expectedFrames(back.frames.size()))
                return QStringLiteral("%1: %2 frames, or some missing").arg(path).arg(back.stamps.size());
            const double span = (back.stamps.last() - back.stamps.first()) / 1000.0;
            qInfo("%s killed after %.2f s: %d frames over %.2f s", qPrintable(QFileInfo(path).fileName()), killedAfter,
                  int(back.stamps.size()), span);
            if (span < killedAfter - killAllowance)
                return QStringLiteral("%1: %2 s of %3 s").arg(path).arg(span).arg(killedAfter);
            if (const QString unread = readByTheImageAnalyzer(path, back.frames.size()); !unread.isEmpty())
                return unread;
        }
        return {};
    }
    QStringList recoveredNames(const QString& folder) const override { return files(folder); }

private:
    // Every frame of the file in the image analyzer's load of it, as its Open does, each as the
    // plain HDF5 C API reads it.
    static QString readByTheImageAnalyzer(const QString& path, int frames)
    {
        ScriptedPrompt prompt;
        const imagefiles::StackFigures shown = imagefiles::analyzerStack(path);
        if (shown.frames.size() != frames)
            return QStringLiteral("%1: the image analyzer opens %2 of its %3 frames").arg(path).arg(shown.frames.size()).arg(frames);
        const imagefiles::StackFigures stored = imagefiles::storedFrames(path);
        if (shown.frames != stored.frames)
            return QStringLiteral("%1: the image analyzer shows %2, the file holds %3").arg(path, shown.text(), stored.text());
        return {};
    }

    static QStringList files(const QString& folder)
    {
        QStringList paths;
        for (int sensor = 1; sensor <= DemoMicroscope::sensors; ++sensor)
            paths << QDir(folder).filePath(QStringLiteral("demo_sensor%1_000.orvex").arg(sensor));
        return paths;
    }

    MicroscopeController* mTab = nullptr;
    QSharedPointer<MicroscopeController> mOwner;
    QPointer<QWidget> mView;
    QAbstractButton* mRecord = nullptr;
};

// ---- Behaviour camera: a video at 30 frames/s.

class BehaviourCameraRecording : public Instrument
{
public:
    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        if (!instruments::openDemoCamera(window, &mCamera, why))
            return false;
        demolauncher::tabsOf(window)->setCurrentWidget(mCamera.view);
        mSynthetic = DShowLib::Synthetic::registeredCamera(mCamera.device->getCamera()->deviceName());
        if (!mSynthetic) {
            *why = QStringLiteral("no synthetic camera");
            return false;
        }
        instruments::setVideoTarget(mCamera.view, folder, QStringLiteral("demo_"));
        mFps = mCamera.view->getCodecParameters().fps;
        mRecord = mCamera.view->findChild<QToolButton*>(QStringLiteral("tb_record"));
        if (!mRecord) {
            *why = QStringLiteral("no Record button");
            return false;
        }
        mRecord->click();
        if (!QTest::qWaitFor([this] { return mCamera.tab->isRecording(); }, 5000)) {
            *why = QStringLiteral("not recording");
            return false;
        }
        mDeliveredBefore = mSynthetic->framesDelivered();
        return true;
    }
    QWidget* tab() const override { return mCamera.view; }
    void pressOwnStop() override { mRecord->click(); }
    bool finished() const override { return !mCamera.tab->isRecording(); }
    void endComes() override { mDelivered = qint64(mSynthetic->framesDelivered() - mDeliveredBefore); }
    void release() override
    {
        mCamera.tab.clear();
        mCamera.device.clear();
    }

    QString checkOrderly(const QString& folder, double) override
    {
        const QString file = video(folder);
        const VideoReadBack back = readVideoBack(file);
        if (!back.opened)
            return QStringLiteral("%1: %2 (%3)").arg(file, back.error, listing(folder));
        qInfo("%lld frames decoded, %lld empty steps, %d errors; the camera delivered %lld while recording", back.frames,
              back.emptySteps, back.decodeErrors, mDelivered);
        // A frame either side of the end may fall outside the recording.
        if (back.decodeErrors > 0 || back.frames < mDelivered - 2 || mDelivered < qint64(mFps))
            return QStringLiteral("%1 frames in the video, %2 delivered").arg(back.frames).arg(mDelivered);
        return {};
    }
    QString checkKilled(const QString& folder, double killedAfter) override
    {
        const QString file = video(folder);
        const VideoReadBack back = readVideoBack(file);
        const double seconds = mFps > 0 ? back.frames / mFps : 0;
        qInfo("killed after %.2f s: %lld frames decoded (%.2f s), %d errors", killedAfter, back.frames, seconds,
              back.decodeErrors);
        if (!back.opened || seconds < killedAfter - killAllowance)
            return QStringLiteral("%1: %2 s of %3 s (%4)").arg(file).arg(seconds).arg(killedAfter).arg(back.error);
        return {};
    }
    QStringList recoveredNames(const QString& folder) const override { return {video(folder)}; }

private:
    static QString video(const QString& folder) { return QDir(folder).filePath(QStringLiteral("demo_0000.mp4")); }

    instruments::DemoCamera mCamera;
    std::shared_ptr<DShowLib::Synthetic::Control> mSynthetic;
    QToolButton* mRecord = nullptr;
    double mFps = 30;
    std::uint64_t mDeliveredBefore = 0;
    qint64 mDelivered = 0;
};

// ---- Camera photometry: the table of one region at 20 frames/s.

class CameraPhotometryRecording : public Instrument
{
public:
    static constexpr double fps = 20.0;

    bool startRecording(MainWindow& window, const QString& folder, QString* why) override
    {
        mTab = instruments::prepareCameraPhotometryTable(window, folder, why);
        if (!mTab)
            return false;
        mView = mTab->getViewObject();
        const QSharedPointer<Camera> camera =
            mTab->getCameraServer()->getCamera(mTab->getCameraServer()->getCameraSerials().value(0));
        if (!camera) {
            *why = QStringLiteral("no camera");
            return false;
        }
        QObject::connect(camera.data(), &Camera::frameReadyWithNumber, &window, [this] {
            if (mTab && mTab->isRecordingOn() && !mEnded)
                ++mFrames;
        });
        mRecord = mView->findChild<QToolButton*>(QStringLiteral("tb_startRecord"));
        mRecord->click();
        if (!mTab->isRecordingOn()) {
            *why = QStringLiteral("not recording");
            return false;
        }
        return true;
    }
    QWidget* tab() const override { return mView; }
    void pressOwnStop() override { mRecord->click(); }
    bool finished() const override { return mTab->getSavingManager()->finishedRecordings() >= 1; }
    void endComes() override { mEnded = true; }
    void release() override { mTab.clear(); }

    QString checkOrderly(const QString& folder, double) override
    {
        const QStringList tables = QDir(folder).entryList({QStringLiteral("rat*.csv")}, QDir::Files);
        if (tables.size() != 1)
            return QStringLiteral("tables: %1").arg(listing(folder));
        const QString file = QDir(folder).filePath(tables.first());
        const readback::Span back = readback::readCameraPhotometryTable(file);
        if (!back.error.isEmpty())
            return back.error;
        qInfo("%s: %lld frames, %.3f .. %.3f s; the camera gave %lld while recording", qPrintable(tables.first()),
              back.samples, back.first, back.last, mFrames);
        // A frame either side of the end may fall outside the recording.
        if (mFrames < qint64(fps) || back.samples < mFrames - 2)
            return QStringLiteral("%1 frames in the table of %2 the camera gave").arg(back.samples).arg(mFrames);
        return readCsvByTheAnalyzers(file, back.samples);
    }
    QString checkKilled(const QString& folder, double killedAfter) override
    {
        const QString file = recoveredNames(folder).first();
        if (!QFileInfo::exists(file))
            return notRecovered(file, folder);
        const readback::Span back = readback::readCameraPhotometryTable(file);
        if (!back.error.isEmpty())
            return back.error;
        qInfo("killed after %.2f s: %lld frames, %.3f .. %.3f s recovered", killedAfter, back.samples, back.first, back.last);
        if (back.seconds() < killedAfter - killAllowance || back.samples < fps * (killedAfter - killAllowance))
            return QStringLiteral("%1 frames, %2 s recovered of %3 s").arg(back.samples).arg(back.seconds()).arg(killedAfter);
        return readCsvByTheAnalyzers(file, back.samples);
    }
    QStringList recoveredNames(const QString& folder) const override
    {
        return {QDir(folder).filePath(QStringLiteral("rat_recovered.csv"))};
    }

private:
    QSharedPointer<CmosRyzController> mTab;
    QPointer<QWidget> mView;
    QToolButton* mRecord = nullptr;
    bool mEnded = false;
    qint64 mFrames = 0;
};

std::unique_ptr<Instrument> instrumentNamed(const QString& name)
{
    if (name == QLatin1String("photometry console"))
        return std::make_unique<ConsoleRecording>(readback::photometryConsoleKind);
    if (name == QLatin1String("electrophysiology console"))
        return std::make_unique<ConsoleRecording>(readback::ephysConsoleKind);
    if (name == QLatin1String("pulse generator"))
        return std::make_unique<PulseGeneratorRecording>();
    if (name == QLatin1String("light-source scope"))
        return std::make_unique<ScopeRecording>();
    if (name == QLatin1String("microscope"))
        return std::make_unique<MicroscopeRecording>();
    if (name == QLatin1String("behaviour camera"))
        return std::make_unique<BehaviourCameraRecording>();
    if (name == QLatin1String("camera photometry"))
        return std::make_unique<CameraPhotometryRecording>();
    return nullptr;
}

// Settings of the process's own: the table's functions run side by side.
void ownSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_everyend_%1").arg(QCoreApplication::applicationPid()));
}

// The child of the kill rows: the instrument records in the window until the child is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    ownSettings();
    const QStringList args = app.arguments();
    const QString folder = args.value(3);
    ChildProgram child(app, folder, [] { DShowLib::InitLibrary(); });
    const auto instrument = instrumentNamed(args.value(2));
    QString why = child.awesome ? QString() : QStringLiteral("no icon font");
    if (!child.awesome || !instrument || !instrument->startRecording(child.window, folder, &why))
        return childFailed(why);
    // Nothing may wait on a question: a start that asked is no start an unattended rig makes.
    if (!child.prompt.asked().isEmpty())
        return childFailed(QStringLiteral("asked: ") + child.prompt.asked().first().text);
    tell(QStringLiteral("RECORDING"));
    const int code = app.exec();
    QSettings().clear();
    return code;
}
} // namespace

class TestEveryEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { QSettings().clear(); }

    void photometryConsole_data() { everyEnd_data(); }
    void photometryConsole() { everyEnd(QStringLiteral("photometry console")); }
    void electrophysiologyConsole_data() { everyEnd_data(); }
    void electrophysiologyConsole() { everyEnd(QStringLiteral("electrophysiology console")); }
    void pulseGenerator_data() { everyEnd_data(); }
    void pulseGenerator() { everyEnd(QStringLiteral("pulse generator")); }
    void lightSourceScope_data() { everyEnd_data(); }
    void lightSourceScope() { everyEnd(QStringLiteral("light-source scope")); }
    void behaviourCamera_data() { everyEnd_data(); }
    void behaviourCamera() { everyEnd(QStringLiteral("behaviour camera")); }
    void cameraPhotometry_data() { everyEnd_data(); }
    void cameraPhotometry() { everyEnd(QStringLiteral("camera photometry")); }
    void microscope_data() { everyEnd_data(); }
    void microscope() { everyEnd(QStringLiteral("microscope")); }

private:
    // The table's ends, the same for every instrument.
    static void everyEnd_data();
    // One instrument ended as the row says.
    void everyEnd(const QString& instrument);
    void endOrderly(const QString& instrument, const QString& end);
    void endByKill(const QString& instrument, double killAt);

    QtAwesome* mAwesome = nullptr;
};

void TestEveryEnd::initTestCase()
{
    ownSettings();
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    DShowLib::InitLibrary();
}

void TestEveryEnd::everyEnd_data()
{
    QTest::addColumn<QString>("end");
    // The window's close and SIGTERM quit this process's application as they quit the
    // program's: a dialog opened after them would close at once, so the ends that open one come
    // first.
    for (const QString& end : {ownStop, stopAll, tabClose, firmwareUpdate, windowClose, sigterm, killAt2, killAt9})
        QTest::newRow(qPrintable(end)) << end;
}

void TestEveryEnd::everyEnd(const QString& instrument)
{
    QFETCH(QString, end);
    if (end == killAt2 || end == killAt9)
        endByKill(instrument, end == killAt2 ? 2.0 : 9.0);
    else
        endOrderly(instrument, end);
}

// Recorded for 4 s, then ended: the files are under their final names, whole to the end, nothing
// was asked but whether to close a recording tab, nothing is left for recovery.
void TestEveryEnd::endOrderly(const QString& name, const QString& end)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The scope records into the home folder.
    const instruments::HomeFolder home(dir.path());
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    QVERIFY(showWindow(*window));
    const auto instrument = instrumentNamed(name);
    QVERIFY(instrument);
    QString why;
    QVERIFY2(instrument->startRecording(*window, dir.path(), &why), qPrintable(why));
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(recordMs);

    auto* tabs = demolauncher::tabsOf(*window);
    const QPointer<QWidget> tab = instrument->tab();
    QVERIFY(tab && instruments::tabShowing(tabs, tab) >= 0);
    // What the program had when the end came (for the firmware update: at its Connect, below).
    if (end != firmwareUpdate)
        instrument->endComes();
    double recordedFor = recording.elapsed() / 1000.0;
    if (end == ownStop) {
        instrument->pressOwnStop();
        QTRY_VERIFY_WITH_TIMEOUT(instrument->finished(), 30000);
    } else if (end == stopAll) {
        window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(instrument->finished(), 30000);
    } else if (end == tabClose) {
        auto* close = tabs->tabBar()->tabButton(instruments::tabShowing(tabs, tab), QTabBar::RightSide);
        QVERIFY(close);
        prompt.queueButton(QMessageBox::Yes);
        QMetaObject::invokeMethod(close, "click");
        QTRY_VERIFY_WITH_TIMEOUT(!tab || instruments::tabShowing(tabs, tab) < 0, 20000);
        // Asked first, Cancel the default.
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QCOMPARE(prompt.asked().first().buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
        QCOMPARE(prompt.asked().first().defaultButton, QMessageBox::Cancel);
    } else if (end == firmwareUpdate) {
        // Connect in another instrument's firmware updater: the update takes every instrument,
        // so it asks first, and "Stop and keep" ends the recording as the program's close does.
        prompt.queueButton(QMessageBox::Yes);
        // The recording runs until Connect is clicked (the dialog offers it after a short wait).
        QTimer::singleShot(200, window, [&] {
            auto* updater = qobject_cast<FirmwareUpdaterView*>(QApplication::activeModalWidget());
            QVERIFY(updater);
            auto* connectButton = updater->findChild<QPushButton*>(QStringLiteral("pb_connect_mother"));
            QVERIFY(connectButton);
            QVERIFY(QTest::qWaitFor([connectButton] { return connectButton->isEnabled(); }, 10000));
            instrument->endComes();
            recordedFor = recording.elapsed() / 1000.0;
            connectButton->click();
            updater->reject();
        });
        window->findChild<QAction*>(QStringLiteral("actionUpdate_LightSourceModule"))->trigger();
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QCOMPARE(prompt.asked().first().buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
        QCOMPARE(prompt.asked().first().defaultButton, QMessageBox::Cancel);
        QTRY_VERIFY_WITH_TIMEOUT(instrument->finished(), 30000);
    } else if (end == windowClose) {
        QVERIFY(window->close());
    } else {
        QVERIFY(closeBySigterm(*window));
    }
    // Once the window is gone nothing of the recording is left to the event loop.
    instrument->release();
    delete window;

    QCOMPARE(prompt.count(QStringLiteral("save")), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), end == tabClose || end == firmwareUpdate ? 1 : 0);
    const QString error = instrument->checkOrderly(dir.path(), recordedFor);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
    QVERIFY2(!listing(dir.path()).contains(QStringLiteral("temp")), qPrintable(listing(dir.path())));
}

// A child records until kill -9; the next start's recovery brings back every stream to about a
// second before the kill and names every file it rebuilt.
void TestEveryEnd::endByKill(const QString& name, double killAt)
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto instrument = instrumentNamed(name);
    QVERIFY(instrument);
    RecordingChild child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    child.process.setProcessEnvironment(environment);
    QVERIFY2(child.start({childOption, name, dir.path()}, 90000), child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);

    // The next start.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    StartUp::recoverRecordings(nullptr);
    const QStringList leftOver = [] {
        QStringList files;
        for (const auto& left : RecordingRecovery::findLeftOvers())
            files << left.tempFile;
        return files;
    }();
    const QString said = prompt.asked().isEmpty() ? QString() : prompt.asked().first().text;
    qInfo("said: %s", qPrintable(said));
    const QString error = instrument->checkKilled(dir.path(), killedAfter);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(leftOver.isEmpty(), qPrintable(leftOver.join(QStringLiteral(", "))));

    // Named once, every file in the one report.
    QString unnamed;
    for (const QString& file : instrument->recoveredNames(dir.path()))
        if (!said.contains(native(file)))
            unnamed += native(file) + QLatin1Char(' ');
    QVERIFY2(prompt.count(QStringLiteral("message")) == 1 && unnamed.isEmpty()
                 && said.contains(QStringLiteral("s recovered of a recording of about")),
             qPrintable(QStringLiteral("not named: %1; said: %2").arg(unnamed, said)));
}

int main(int argc, char** argv)
{
    return testMain<TestEveryEnd>(argc, argv, {{childOption, runChild, 4}});
}

#include "test_everyend.moc"
