/*
 * Follows processing runs from a plug-in's button or action through the controller's queue and
 * threads to the result in the window. Plug-ins come from a scanned folder or are added by hand,
 * and fake operations with predictable effects make the results checkable: a brightened frame is
 * 1000 higher than its source. Modal dialogs block their caller, so whenModal and the
 * ScriptedPrompt are set up before the call that opens one. Work ends on other threads, so results
 * and runningCount() are polled. The fakes' counters are static and outlast a case.
 */
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

#include <qcustomplot.h>

#include "datafile/HDF5Manager.h"
#include "image/TiffStackWriter.h"
#include "pluginframework/BatchProcessingView.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/OperationQueue.h"
#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/pixvane/fakeplugin/FakeImageOperations.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/WindowHelpers.h"

// The processing half of the image analyzer's controller, with its real window, model, tabs,
// queue and threads: the plug-in scan of a folder (the built fake plug-in, the real Tessor
// and files that are no plug-in), runs on the current stack with and without options, the
// results (a new tab, regions, spikes), batch workflows and their conversions over TIFF
// files with the error log, the progress dialog's busy indicator, the messages, and the end
// of the threads with a batch running.
namespace {

// Small 16 x 12 frames rising by 10 from base: five frames from 100 hold 100 to 140, so
// brightening gives 1100 to 1140. Returns false at the first failed write, otherwise the result of
// closing.
bool writeTiff(const QString& path, int frames, int base)
{
    TiffStackWriter writer(path, true);
    for (int i = 0; i < frames; ++i) {
        if (!writer.writeImage(
                QSharedPointer<Image>(new Image(flatFrame(16, 12, base + 10 * i, QString::number(i * 50))))))
            return false;
    }
    return writer.close();
}

// Matches the whole text exactly and returns null if no button fits, so callers check the result
// before clicking.
QPushButton* buttonWithText(QWidget* parent, const QString& text)
{
    for (QPushButton* button : parent->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The texts of the Processing tab's buttons, in row order.
QStringList processingRow(ImageAnalyzerView* view)
{
    auto* row = view->findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_11"));
    QStringList texts;
    // A missing layout gives an empty list. Spacers have no widget, and qobject_cast turns a null
    // or another kind of widget into null, so they are passed over.
    for (int i = 0; row && i < row->count(); ++i) {
        if (auto* button = qobject_cast<QToolButton*>(row->itemAt(i)->widget()))
            texts << button->text();
    }
    return texts;
}

// Prefers the action the plug-in made itself. Otherwise a new one is made with the plug-in as its
// parent, which frees it together with the plug-in.
QAction* actionOf(FakeImagePlugin& plugin, const QString& text)
{
    for (QAction* action : plugin.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return new QAction(text, &plugin);
}

// Reads the top left pixel as 16 bit, which the frame's matrix must match. One pixel is enough
// because the test frames are flat.
int pixel(const Image& frame)
{
    return frame.getMat().at<ushort>(0, 0);
}

// A spike finder answering the processing interface too: only the two-argument creation
// may be used.
class FindSpikeOperation : public Operation
{
    Q_OBJECT

public:
    void process(QString&) override {}
    void run(operationData& data) override
    {
        // Three kinds of value: -2 until a run has happened, -1 for a run without a trace map,
        // otherwise the number of traces handed over.
        tracesSeen = data.dataMap ? data.dataMap->size() : -1;
        SpikeResultsModel result;
        // Keyed as the traces handed over: the region's index.
        result.header = data.dataMap && !data.dataMap->isEmpty() ? data.dataMap->lastKey() : QString();
        SpikeRecord spike;
        // The x value 0.1 is what the spike test later looks for as the key of the tags in the
        // plots.
        spike.maxCoordinate = QPointF(0.1, 5.0);
        result.spikes << spike;
        data.spikeResultsList << result;
    }
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void readOptions() override {}
    // Static because the operation is created inside the plug-in, out of the test's reach, and
    // atomic because the run writes it while the test polls it.
    static inline std::atomic<int> tracesSeen{-2};
};

// Q_INTERFACES makes qobject_cast succeed for both interfaces on one object. Which of the two call
// lists grows shows the way the controller chose to create the operation.
class FakeSpikePlugin : public QObject, public MicroscopeImageProcessingInterface, public FindSpikeInterface
{
    Q_OBJECT
    Q_INTERFACES(MicroscopeImageProcessingInterface FindSpikeInterface)

public:
    QList<QToolButton*> buttons() override { return {}; }
    // Records the call and returns null, so a controller that came this way would have no
    // operation to run.
    QSharedPointer<Operation> createOperation(QString name) override
    {
        plainCalls << name;
        return {};
    }
    QSharedPointer<Operation> createOperation(QString name, bool forMicroscope) override
    {
        spikeCalls << qMakePair(name, forMicroscope);
        return QSharedPointer<Operation>(new FindSpikeOperation);
    }
    QStringList plainCalls;
    QList<QPair<QString, bool>> spikeCalls;
};

} // namespace

// The cases share the folder, the stack in it and the static counters of the fake operations,
// which go on counting from one case to the next.
class TestImageAnalyzerProcessing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threadsStartWithController();
    void pluginScan();
    void findSpikePluginMakesMicroscopeOperation();
    void runOnCurrentStackOpensResultTab();
    void dataFileResultOpensFromItsFile();
    void optionsDialog_data();
    void optionsDialog();
    void contoursReplaceRegions();
    void spikeResultsShownAndTracesReleased();
    void batchWorkflowConversions_data();
    void batchWorkflowConversions();
    void batchOverTiffFiles();
    void damagedFilesOfABatchAreLoggedNotShown();
    void concurrentProgress();
    void messages();
    void destructionDuringBatchJoinsThreads();
    // Last: it runs the application's event loop to its end.
    void hostQuitDuringBatchJoinsThreads();

private:
    // The controller's window with one processing plug-in added by hand (the plug-in folder
    // holds none); the window owns the plug-in.
    ImageAnalyzerView* withPlugin(ImageAnalyzerController& controller, QObject* plugin);
    // Opens mStack in a new controller's window and waits for its frames.
    void openStack(ImageAnalyzerController& controller);

    QTemporaryDir mDir;
    // Path of the five-frame stack; initTestCase sets it, and openStack depends on that.
    QString mStack;
};

ImageAnalyzerView* TestImageAnalyzerProcessing::withPlugin(ImageAnalyzerController& controller, QObject* plugin)
{
    // Must come before createWidget, which scans the folder. This path is not created here, so the
    // scan adds nothing and the plug-in given is the one under test.
    controller.setPluginFolder(mDir.filePath(QStringLiteral("none")));
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    // Ownership passes to the window: deleting the view deletes the plug-in, so callers must not
    // use or delete it afterwards.
    plugin->setParent(view);
    controller.addProcessingPlugin(plugin);
    return view;
}

void TestImageAnalyzerProcessing::initTestCase()
{
    qRegisterMetaType<RoiItem*>("RoiItem*");
    mStack = mDir.filePath(QStringLiteral("cells.tif"));
    QVERIFY(writeTiff(mStack, 5, 100));
}

// Needs the window to exist already, since it takes it from view(). It waits for the tab and then
// for the five frames, because a run started on a stack still loading would not see them all. A
// failed wait returns from this helper, not from the calling test.
void TestImageAnalyzerProcessing::openStack(ImageAnalyzerController& controller)
{
    ImageAnalyzerView* view = controller.view();
    controller.loadImagesFromFile(mStack);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.model()->currentImageCount(), 5, 15000);
}

void TestImageAnalyzerProcessing::threadsStartWithController()
{
    // Becomes null when the thread object is destroyed, so the check after the block covers
    // deletion as well as the end of the thread.
    QPointer<QThread> thread;
    {
        ImageAnalyzerController controller;
        thread = controller.operationThread();
        QVERIFY(thread && thread->isRunning());
        QCOMPARE(thread->priority(), QThread::TimeCriticalPriority);
        // The queue object belongs to the operation thread, so slots called through queued
        // connections run there and not in the window's thread.
        QCOMPARE(controller.operationQueue()->thread(), thread.data());
        QVERIFY(controller.errorManager());
    }
    // Joined and gone with the controller.
    QVERIFY(!thread);
}

void TestImageAnalyzerProcessing::pluginScan()
{
    // A folder with the fake plug-in, the real image processing plug-in, the image analyzer
    // itself (another kind) and a file that is no plug-in.
    QTemporaryDir folder;
    // The environment variable has to name the build's binary folder; the plug-ins are copied from
    // paths relative to it, and a failed copy ends the test.
    const QString bin = qEnvironmentVariable("ORVEX_BIN_DIR");
    QVERIFY(QFile::copy(bin + QStringLiteral("/../tests/pixvanefakeplugins/PixvaneFakeImagePlugin.so"),
                        folder.filePath(QStringLiteral("PixvaneFakeImagePlugin.so"))));
    QVERIFY(QFile::copy(bin + QStringLiteral("/plugins/Tessor.so"), folder.filePath(QStringLiteral("Tessor.so"))));
    QVERIFY(QFile::copy(bin + QStringLiteral("/plugins/Pixvane.so"), folder.filePath(QStringLiteral("Pixvane.so"))));
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a plug-in\n");
    notes.close();

    ImageAnalyzerController controller;
    controller.setPluginFolder(folder.path());
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    // Two of the four files are accepted: the fake plug-in and Tessor. Pixvane.so is a plug-in
    // without the processing interface, and notes.txt cannot be loaded as one.
    QCOMPARE(controller.plugins().size(), 2);
    const QStringList row = processingRow(view);
    // Every accepted plug-in's buttons, the batch button last.
    for (const QString& text : FakeImagePlugin::texts())
        QVERIFY2(row.contains(text), qPrintable(row.join(QLatin1Char('|'))));
    // The five of the image processing plug-in, the four fakes and the batch button.
    QCOMPARE(row.size(), 10);
    QCOMPARE(row.last(), QStringLiteral("Batch \n processing"));
    // The same window, no second scan.
    QCOMPARE(controller.createWidget(nullptr), view);
    // Asking for the window again must neither add the plug-ins a second time nor double their
    // buttons in the row.
    QCOMPARE(controller.plugins().size(), 2);
    QCOMPARE(processingRow(view).size(), row.size());
    delete view;
}

void TestImageAnalyzerProcessing::findSpikePluginMakesMicroscopeOperation()
{
    FakeSpikePlugin spikes;
    // Called on the class, without a controller: the choice rests on the plug-in's interfaces and
    // the action's text alone.
    const QSharedPointer<Operation> operation =
        ImageAnalyzerController::createOperation(&spikes, QStringLiteral("Find Spikes"));
    QVERIFY(operation);
    QCOMPARE(spikes.spikeCalls.size(), 1);
    QCOMPARE(spikes.spikeCalls.first(), qMakePair(QStringLiteral("Find Spikes"), true));
    QVERIFY(spikes.plainCalls.isEmpty());

    FakeImagePlugin images;
    QVERIFY(ImageAnalyzerController::createOperation(&images, QStringLiteral("Brighten")));
    // A name the plug-in does not know gives null, and so does the plain QObject below, which has
    // neither interface.
    QVERIFY(!ImageAnalyzerController::createOperation(&images, QStringLiteral("Unknown")));
    QObject other;
    QVERIFY(!ImageAnalyzerController::createOperation(&other, QStringLiteral("Brighten")));
}

void TestImageAnalyzerProcessing::runOnCurrentStackOpensResultTab()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = withPlugin(controller, new FakeImagePlugin);
    QToolButton* button = toolButtonWithText(view, QStringLiteral("Brighten"));
    QVERIFY(button);

    // Without a stack nothing runs.
    const int before = BrightenOperation::runs.load();
    button->click();
    QTest::qWait(50);
    QCOMPARE(BrightenOperation::runs.load(), before);

    openStack(controller);
    button->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 15000);
    QCOMPARE(BrightenOperation::runs.load(), before + 1);
    auto* tabs = view->findChild<QTabWidget*>(QStringLiteral("imageTabWidget"));
    // For a stack held in memory the title is the input's tab name, a space, a line break and the
    // operation's suffix. The data file case below gets a plain file name instead.
    QCOMPARE(tabs->tabText(1), QStringLiteral("cells.tif \n_Bright"));
    DisplayTab* result = controller.model()->currentTab();
    QCOMPARE(view->currentImageTab(), result);
    QCOMPARE(result->imageCount(), 5);
    // 100 + 1000 for the first frame and 140 + 1000 for the fifth.
    QCOMPARE(pixel(result->images().at(0)), 1100);
    QCOMPARE(pixel(result->images().at(4)), 1140);
    // A result in memory has no file of its own and keeps the path of the stack it came from.
    QCOMPARE(result->filePath(), mStack);
    // The input's frames are unchanged, and the run's operation is released.
    QCOMPARE(pixel(controller.model()->tabs().at(0)->images().at(0)), 100);
    // The tab can appear before the run has been cleaned up, so the end of the run and the closing
    // of the progress dialog are awaited separately.
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!controller.progressDialog()->isVisible(), 10000);
    delete view;
}

void TestImageAnalyzerProcessing::dataFileResultOpensFromItsFile()
{
    // A data file is shown frame by frame: the operation works on the file and its result
    // is a new data file beside it, opened in a tab of its own.
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("rec.orvex"));
    QList<Image> frames;
    for (int i = 0; i < 4; ++i)
        frames << flatFrame(16, 12, 100 + 10 * i, QString::number(i * 50));
    // The four frames go into a data file, so this run takes the file route and not the in-memory
    // one of the TIFF case.
    QVERIFY(writeDataFileStack(input, frames));

    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    auto* plugin = new FakeImagePlugin;
    ImageAnalyzerView* view = withPlugin(controller, plugin);
    controller.loadImagesFromFile(input);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(controller.model()->currentImageCount() > 0, 15000);

    controller.applyProcessing(actionOf(*plugin, QStringLiteral("Brighten")));
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 15000);
    // The suffix goes between base name and extension: rec.orvex becomes rec_Bright.orvex in the
    // same folder.
    const QString output = folder.filePath(QStringLiteral("rec_Bright.orvex"));
    QVERIFY(QFile::exists(output));
    // The input file must survive beside the result.
    QVERIFY(QFile::exists(input));
    auto* tabs = view->findChild<QTabWidget*>(QStringLiteral("imageTabWidget"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("rec_Bright.orvex"));
    QCOMPARE(controller.model()->currentTab()->filePath(), output);
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 10000);
    delete view;
}

void TestImageAnalyzerProcessing::optionsDialog_data()
{
    QTest::addColumn<QString>("answer");
    // The number of runs the answer should cause; the test adds it to the counter read beforehand.
    QTest::addColumn<int>("runs");
    QTest::newRow("OK runs") << QStringLiteral("OK") << 1;
    QTest::newRow("Cancel runs nothing") << QStringLiteral("Cancel") << 0;
}

void TestImageAnalyzerProcessing::optionsDialog()
{
    QFETCH(QString, answer);
    QFETCH(int, runs);
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    auto* plugin = new FakeImagePlugin;
    ImageAnalyzerView* view = withPlugin(controller, plugin);
    openStack(controller);

    const int before = BrightenOperation::runs.load();
    bool shown = false;
    // The callback runs while applyProcessing is blocked in the dialog, so the locals it captures
    // by reference are still alive. The flag then proves that a dialog came up at all.
    whenModal([&](QWidget* modal) {
        shown = true;
        // The options form inside a dialog with "OK" and "Cancel".
        QVERIFY(modal->findChild<QLabel*>());
        QCOMPARE(modal->findChild<QLabel*>()->text(), QStringLiteral("Brighten by 1000"));
        QPushButton* button = buttonWithText(modal, answer);
        QVERIFY(button);
        button->click();
    });
    controller.applyProcessing(actionOf(*plugin, QStringLiteral("Brighten with options")));
    QVERIFY(shown);
    if (runs == 0) {
        // Nothing is expected to happen, so a fixed wait gives a wrongly started run the chance to
        // show itself.
        QTest::qWait(200);
        QCOMPARE(controller.runningCount(), 0);
        QCOMPARE(view->imageTabCount(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 15000);
    }
    QCOMPARE(BrightenOperation::runs.load(), before + runs);
    delete view;
}

void TestImageAnalyzerProcessing::contoursReplaceRegions()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    auto* plugin = new FakeImagePlugin;
    ImageAnalyzerView* view = withPlugin(controller, plugin);
    openStack(controller);
    // One region first: the found cells replace it.
    controller.model()->setContours({SquaresOperation::square(1, 1, 3)});
    QTRY_COMPARE_WITH_TIMEOUT(controller.model()->currentRois()->size(), 1, 15000);

    controller.applyProcessing(actionOf(*plugin, QStringLiteral("Squares")));
    // The result arrives in stages, each polled: the model's contours, then the current tab's
    // items with their traces, then the rows of the table.
    QTRY_COMPARE_WITH_TIMEOUT(controller.model()->contours().size(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.model()->currentRois()->size(), 2, 15000);
    auto* table = view->findChild<QTreeWidget*>(QStringLiteral("tv_roiList"));
    QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 2, 15000);
    // No tab for a result without frames.
    QCOMPARE(view->imageTabCount(), 1);
    delete view;
}

void TestImageAnalyzerProcessing::spikeResultsShownAndTracesReleased()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    auto* spikes = new FakeSpikePlugin;
    ImageAnalyzerView* view = withPlugin(controller, spikes);
    openStack(controller);
    // Two regions give the traces the keys "0" and "1". The fake names its result after the last
    // key, "1", so the spike belongs to the second region.
    controller.model()->setContours({SquaresOperation::square(1, 1, 3), SquaresOperation::square(8, 4, 3)});
    QTRY_COMPARE_WITH_TIMEOUT(controller.model()->currentRois()->size(), 2, 15000);

    // Resets the static value so that a figure left by another run cannot satisfy the poll below.
    FindSpikeOperation::tracesSeen = -2;
    // The plug-in offers no buttons, so the action is made by hand and given to the plug-in as its
    // parent.
    auto* action = new QAction(QStringLiteral("Find Spikes"), spikes);
    controller.applyProcessing(action);
    // The operation read the two regions' traces; the run's hold ends after the result.
    QTRY_COMPARE_WITH_TIMEOUT(FindSpikeOperation::tracesSeen.load(), 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 15000);
    QCOMPARE(spikes->spikeCalls.size(), 1);
    // The second argument was true: the spike finder was asked for its microscope variant.
    QVERIFY(spikes->spikeCalls.first().second);
    QCOMPARE(view->imageTabCount(), 1);
    // The found spike is tagged on the second region's plots (overview and detailed).
    int tags = 0;
    // The tags are found by object name among the window's children. One spike shown in two plots
    // gives two tags, both at the spike's x value of 0.1.
    for (QCPItemTracer* tag : view->findChildren<QCPItemTracer*>(QStringLiteral("tag"))) {
        QCOMPARE(tag->graphKey(), 0.1);
        ++tags;
    }
    QCOMPARE(tags, 2);
    delete view;
}

void TestImageAnalyzerProcessing::batchWorkflowConversions_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("userConvertFirst");
    // The expected number of steps once the null entry is dropped. One chosen step grows to 3 for
    // .tif and to 2 for .orvex; with a leading Convert the list stays at 2 for both.
    QTest::addColumn<int>("length");
    QTest::newRow(".tif: convert, workflow, convert back") << QStringLiteral(".tif") << false << 3;
    QTest::newRow(".orvex: convert, workflow") << QStringLiteral(".orvex") << false << 2;
    QTest::newRow("leading user Convert, .tif") << QStringLiteral(".tif") << true << 2;
    QTest::newRow("leading user Convert, .orvex") << QStringLiteral(".orvex") << true << 2;
}

void TestImageAnalyzerProcessing::batchWorkflowConversions()
{
    QFETCH(QString, destination);
    QFETCH(bool, userConvertFirst);
    QFETCH(int, length);
    ImageAnalyzerController controller;
    // The destination decides which conversions are added, so it has to be set before the workflow
    // is built.
    controller.setBatchDestinationType(destination);
    QSharedPointer<Operation> step(new BrightenOperation);
    QSharedPointer<Operation> userConvert(new ConvertOperation);
    QList<QSharedPointer<Operation>> chosen{step};
    if (userConvertFirst)
        chosen.prepend(userConvert);
    // An operation the dialog could not make is left out.
    chosen.append(QSharedPointer<Operation>());

    const QList<QSharedPointer<Operation>> workflow = controller.buildBatchWorkflow(chosen);
    QCOMPARE(workflow.size(), length);
    auto* first = qobject_cast<ConvertOperation*>(workflow.first().data());
    QVERIFY(first);
    // Holds for all four rows: one conversion, added or chosen, stands ahead of the step.
    QCOMPARE(workflow.at(1), step);
    if (userConvertFirst) {
        // Nothing added; the user's conversion follows the destination, as a plain step.
        QCOMPARE(workflow.first(), userConvert);
        QCOMPARE(first->toDataFile(), destination == QLatin1String(".orvex"));
        QVERIFY(!first->inputStep());
        // The checks below concern conversions the controller adds itself, and there are none in
        // these rows.
        return;
    }
    // The added first step turns the input into a data file and is marked as the input step, which
    // sets it apart from a Convert chosen by the user.
    QVERIFY(first->toDataFile());
    QVERIFY(first->inputStep());
    if (destination == QLatin1String(".tif")) {
        auto* last = qobject_cast<ConvertOperation*>(workflow.last().data());
        QVERIFY(last);
        QVERIFY(!last->toDataFile());
        QVERIFY(!last->inputStep());
        // The closing conversion does not keep the data files made on the way; the batch over TIFF
        // files below checks the folder for that.
        QVERIFY(!last->keepsIntermediateFiles());
    }
}

void TestImageAnalyzerProcessing::batchOverTiffFiles()
{
    // Two stacks and one file that only looks like one.
    QTemporaryDir folder;
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("a.tif")), 3, 100));
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("b.tif")), 4, 200));
    QFile bad(folder.filePath(QStringLiteral("bad.tif")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("II*\0 not really a stack");
    bad.close();

    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = withPlugin(controller, new FakeImagePlugin);

    // Answers the folder question that the dialog's browse button asks inside the callback below.
    prompt.queuePath(folder.path());
    bool answered = false;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<BatchProcessingView*>(modal);
        QVERIFY(dialog);
        dialog->findChild<QComboBox*>(QStringLiteral("cb_destinationType"))->setCurrentText(QStringLiteral(".tif"));
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        QToolButton* brighten = toolButtonWithText(dialog, QStringLiteral("Brighten"));
        QVERIFY(brighten);
        brighten->click();
        QCOMPARE(dialog->workflowCount(), 1);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
        answered = true;
    });
    QToolButton* batch = view->findChild<QToolButton*>(QStringLiteral("tb_batchProcessing"));
    // Blocks until the dialog is closed, so the flag is already set on the next line and the batch
    // has its destination and workflow.
    batch->click();
    QVERIFY(answered);
    QCOMPARE(controller.batchDestinationType(), QStringLiteral(".tif"));
    // Convert to a data file, Brighten and convert back, as buildBatchWorkflow makes them for
    // .tif.
    QCOMPARE(controller.operationCount(), 3);
    // The batch works on after the dialog has closed; its single message at the end is the sign
    // that it is done.
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count(QStringLiteral("message")), 1, 30000);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));
    QVERIFY(prompt.asked().last().text.contains(QStringLiteral("bad.tif")));
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 10000);
    // The index has reached the last of the three steps, although one file failed on the way.
    QCOMPARE(controller.operationIndex(), 3);

    // Converted results only: no intermediate data files are left.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    // The names show the route: "_Bright" from the step, then "_convert" from the conversion back.
    // The bad file has no result but stays in place, and its log lies in the same folder.
    QCOMPARE(left, (QStringList{"ErrorLogFile_0.txt", "a.tif", "a_Bright_convert.tif", "b.tif",
                                "b_Bright_convert.tif", "bad.tif"}));
    const QList<Image> a = ImageOperation::loadTiffStack(folder.filePath(QStringLiteral("a_Bright_convert.tif")));
    QCOMPARE(a.size(), 3);
    QCOMPARE(pixel(a.at(0)), 1100);
    // The third frame of a.tif is 120, and 120 + 1000 gives 1120. The values have passed through
    // both conversions unchanged.
    QCOMPARE(pixel(a.at(2)), 1120);
    QCOMPARE(ImageOperation::loadTiffStack(folder.filePath(QStringLiteral("b_Bright_convert.tif"))).size(), 4);
    QFile log(folder.filePath(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains(folder.filePath(QStringLiteral("bad.tif")).toUtf8()), text.constData());
    // Works as a test for the good file because "bad.tif" does not contain the text "a.tif". A
    // broken file called data.tif, for example, would trip it.
    QVERIFY(!text.contains("a.tif"));
    delete view;
}

void TestImageAnalyzerProcessing::damagedFilesOfABatchAreLoggedNotShown()
{
    // A good stack, a data file cut short and one of another kind: each failed file is a
    // line of the log and of the one summary; no box comes up for any of them.
    QTemporaryDir folder;
    QVERIFY(writeTiff(folder.filePath(QStringLiteral("a.tif")), 3, 100));
    const QString cut = folder.filePath(QStringLiteral("cut.orvex"));
    QVERIFY(writeDataFileStack(cut, {flatFrame(16, 12, 5), flatFrame(16, 12, 6), flatFrame(16, 12, 7)}));
    {
        QFile file(cut);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Half the length leaves a file that exists under the right extension but lacks part of
        // its contents. The block closes it before the batch opens it.
        QVERIFY(file.resize(file.size() / 2));
    }
    const QString other = folder.filePath(QStringLiteral("other.orvex"));
    {
        HDF5Manager config;
        // An intact file of the configuration kind, so it fails for its type and not for damage.
        // The manager goes at the end of the block, before the batch starts.
        QVERIFY(config.createTypedFile(other, nsHDF5::Microscope, nsHDF5::Configuration));
    }

    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = withPlugin(controller, new FakeImagePlugin);
    prompt.queuePath(folder.path());
    whenModal([&](QWidget* modal) {
        modal->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        toolButtonWithText(modal, QStringLiteral("Brighten"))->click();
        modal->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    controller.startBatchDialog();
    // Accepts more than one message, so that surplus boxes reach the check below, which prints
    // their texts, and do not end in a bare timeout.
    QTRY_VERIFY_WITH_TIMEOUT(prompt.count(QStringLiteral("message")) >= 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(controller.runningCount(), 0, 10000);
    // Messages handed over from the workers would arrive by now.
    QTest::qWait(300);
    QStringList asked;
    for (const ScriptedPrompt::Asked& box : prompt.asked()) {
        // asked() also holds the folder question, so the entries are filtered by kind before they
        // are counted.
        if (box.kind == QLatin1String("message"))
            asked << box.title + QStringLiteral(": ") + box.text;
    }
    QVERIFY2(asked.size() == 1 && asked.first().startsWith(QStringLiteral("Finished: ")),
             qPrintable(asked.join(QLatin1Char('\n'))));
    const QString summary = prompt.asked().last().text;
    QVERIFY2(summary.contains(QStringLiteral("cut.orvex")) && summary.contains(QStringLiteral("other.orvex")),
             qPrintable(summary));
    QVERIFY(!summary.contains(QStringLiteral("a.tif")));
    QFile log(folder.filePath(QStringLiteral("ErrorLogFile_0.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY2(text.contains(cut.toUtf8()) && text.contains(other.toUtf8()), text.constData());
    // The failures beside it must not stop the good stack from being finished. No destination was
    // chosen in the dialog, so this name also shows the default, .tif.
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("a_Bright_convert.tif"))));
    // Outside a batch the same file is still told in a box.
    prompt.clear();
    {
        HDF5Manager manager;
        // Opens the same cut file directly, with no batch around it: the call fails and raises its
        // one message box.
        QVERIFY(!manager.openDataFile(cut, nsHDF5::Microscope));
    }
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    delete view;
}

void TestImageAnalyzerProcessing::concurrentProgress()
{
    ImageAnalyzerController controller;
    QProgressDialog* dialog = controller.progressDialog();
    // No frame count announced yet: a busy indicator, not a division by zero.
    controller.handleConcurrentProgress(QStringLiteral("Brightening"), 1);
    QCOMPARE(dialog->minimum(), 0);
    QCOMPARE(dialog->maximum(), 0);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->labelText(), QStringLiteral("Brightening<br>Operation 0/0"));

    controller.clearProgress();
    controller.globalProgressCount();
    // References add up, 3 + 1 = 4, and so do the steps reported: the first 1 gives 1/4 or 25 %,
    // and the later 3 makes 4/4, which is 100 %.
    controller.setConcurrentProgressReference(3);
    controller.setConcurrentProgressReference(1);
    controller.handleConcurrentProgress(QStringLiteral("Brightening"), 1);
    QCOMPARE(dialog->maximum(), 100);
    QCOMPARE(dialog->value(), 25);
    // globalProgressCount() has moved the operation number from 0 to 1; the total stays 0 because
    // no batch has set it.
    QCOMPARE(dialog->labelText(), QStringLiteral("Brightening<br>Operation 1/0"));
    controller.handleConcurrentProgress(QStringLiteral("Brightening"), 3);
    // 100 %: closed, without counting as a cancel.
    QVERIFY(!dialog->isVisible());

    controller.clearProgress();
    QCOMPARE(controller.concurrentProgressValue(), 0);
    QCOMPARE(controller.progressReference(), 0);
    // A value of -1 asks for the busy indicator again instead of a percentage.
    controller.handleConcurrentProgress(QStringLiteral("Canceling..."), -1);
    QCOMPARE(dialog->maximum(), 0);
    controller.handleProgress(QStringLiteral("Done"), 100);
    QVERIFY(!dialog->isVisible());
}

void TestImageAnalyzerProcessing::messages()
{
    ScriptedPrompt prompt;
    QTemporaryDir folder;
    ImageAnalyzerController controller;
    controller.handleMemory(true);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Memory error"));
    QCOMPARE(prompt.asked().last().text,
             QStringLiteral("There's not enough RAM memory to process this operation.\nPlease reduce video size or close programms"));

    // No error has been recorded yet, so the plain text appears. The same call after the two
    // errors below names the failed file instead.
    controller.onFinishedProcessBatchWithMsg();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));
    QCOMPARE(prompt.asked().last().text, QStringLiteral("<b>Batch processing completed</b>"));

    const QString failed = folder.filePath(QStringLiteral("x.tif"));
    // The file need not exist; its path is recorded, and the log is written to the folder that the
    // path names.
    controller.handleError(failed, QStringLiteral("read"));
    controller.handleError(failed, QStringLiteral("big"));
    controller.onFinishedProcessBatchWithMsg();
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Finished"));
    QVERIFY(prompt.asked().last().text.contains(failed));
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("ErrorLogFile_0.txt"))));
    // The list was emptied with the log.
    QCOMPARE(controller.errorManager()->count(), 0);
}

void TestImageAnalyzerProcessing::destructionDuringBatchJoinsThreads()
{
    QTemporaryDir folder;
    for (const QString& name : {QStringLiteral("s1.tif"), QStringLiteral("s2.tif"), QStringLiteral("s3.tif")})
        QVERIFY(writeTiff(folder.filePath(name), 40, 100));

    ScriptedPrompt prompt;
    // On the heap, because the controller ends by itself once its window has gone; the pointer
    // must not be used after that, hence the guarded copy in alive.
    auto* controller = new ImageAnalyzerController;
    controller->setPluginFolder(mDir.filePath(QStringLiteral("none")));
    QPointer<ImageAnalyzerView> view = controller->createWidget(nullptr);
    QPointer<ImageAnalyzerController> alive = controller;
    auto* plugin = new FakeImagePlugin;
    // Unlike in withPlugin, the plug-in gets no parent here, so it outlives the window and the
    // test deletes it at the end.
    controller->addProcessingPlugin(plugin);
    QPointer<QThread> operationThread = controller->operationThread();
    // The shared pointer keeps the image thread object past the controller's end, while the
    // operation thread's guarded pointer is expected to turn null.
    QSharedPointer<QThread> imageThread = controller->imageThread();

    prompt.queuePath(folder.path());
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<BatchProcessingView*>(modal);
        QVERIFY(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        toolButtonWithText(dialog, QStringLiteral("Slow brighten"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    // Created before the dialog opens, so the start of the batch cannot be missed.
    QSignalSpy started(controller->operationQueue(), &OperationQueue::batchStarted);
    controller->startBatchDialog();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    // Well inside the slow step (40 frames x 40 ms per file).
    QTRY_VERIFY_WITH_TIMEOUT(controller->operationIndex() >= 2, 15000);
    QTest::qWait(100);

    // The host closes: the window goes, the controller follows it.
    QElapsedTimer clock;
    clock.start();
    delete view.data();
    // Polled, since the controller may go only after the window's destructor has returned and
    // events have run.
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!operationThread);
    QVERIFY(imageThread->isFinished());
    // No "Finished" box for a batch that never ended.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    delete plugin;
}

void TestImageAnalyzerProcessing::hostQuitDuringBatchJoinsThreads()
{
    QTemporaryDir folder;
    // 100 frames at 40 ms make about 4 s per file, so a quit 100 ms into the slow step finds it
    // still running.
    for (const QString& name : {QStringLiteral("q1.tif"), QStringLiteral("q2.tif")})
        QVERIFY(writeTiff(folder.filePath(name), 100, 100));

    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = withPlugin(controller, new FakeImagePlugin);
    QSharedPointer<QThread> imageThread = controller.imageThread();
    prompt.queuePath(folder.path());
    whenModal([&](QWidget* modal) {
        modal->findChild<QPushButton*>(QStringLiteral("pb_browse"))->click();
        toolButtonWithText(modal, QStringLiteral("Slow brighten"))->click();
        modal->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
    });
    controller.startBatchDialog();
    QTRY_VERIFY_WITH_TIMEOUT(controller.operationIndex() >= 2, 15000);
    QTest::qWait(100);

    // The host's event loop ends while the slow step runs: the controller is still there
    // (its window too), yet its threads are joined before the loop returns.
    QElapsedTimer clock;
    clock.start();
    // quit() has no effect before exec() has started, so it is posted as a timer that fires as
    // soon as the loop runs.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Both pointers are already null when exec() returns, although the controller itself lives on,
    // so code that uses them after a quit has to check them.
    QVERIFY(!controller.operationThread());
    QVERIFY(!controller.operationQueue());
    QVERIFY(imageThread->isFinished());
    // Nothing can start any more.
    controller.startBatchDialog();
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // An interrupted step leaves no partly written result in the folder.
    for (const QString& file : QDir(folder.path()).entryList(QDir::Files))
        QVERIFY2(!file.contains(QStringLiteral("_Bright")), qPrintable(file));
    // The window outlived the event loop, and deleting it now, with the threads already joined,
    // must work too.
    delete view;
}

QTEST_MAIN(TestImageAnalyzerProcessing)
#include "test_imageanalyzerprocessing.moc"
