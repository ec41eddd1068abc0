/*
 * Takes an ImageAnalyzerController through loading, cancelling, closing and shutdown, with small
 * files written to a temporary folder as input. A load puts a tab in the model and fills it
 * through workers, so the cases poll the window's tab count before they read the current tab.
 * initTestCase writes the two TIFF stacks that later cases open. Where a ScriptedPrompt is used,
 * it is declared ahead of the controller and so outlives it, and its answers are queued before the
 * call that asks.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include "image/OpenCvGraphicsWidget.h"
#include "image/TiffStackWriter.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerController.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/support/ScriptedPrompt.h"

// The image analyzer's controller with its real window, model, tabs and workers: stacks
// opened through the prompt's file answer, spikes carried to the next stack, two-colour
// files in two tabs, cancel while loading, tabs closed last to first, the warnings, and a
// clean end of the image thread.
namespace {

// Writes flat 64 x 64 frames whose grey value rises by 10 and whose string argument rises by 50:
// six frames from base 100 hold 100, 110 up to 150, with "0" to "250". Returns false at the first
// frame that fails to write.
bool writeTiff(const QString& path, int frames, int base)
{
    TiffStackWriter writer(path, true);
    for (int i = 0; i < frames; ++i) {
        if (!writer.writeImage(QSharedPointer<Image>(new Image(flatFrame(64, 64, base + 10 * i, QString::number(i * 50))))))
            return false;
    }
    // The result of closing counts too, so a stack that could not be finished fails initTestCase
    // instead of a later load.
    return writer.close();
}

// Finds the tab widget by object name. The callers use the pointer unchecked, so the view has to
// keep a QTabWidget with exactly this name.
QTabWidget* imageTabs(ImageAnalyzerView* view)
{
    return view->findChild<QTabWidget*>(QStringLiteral("imageTabWidget"));
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase once at the start
// and init ahead of each test function.
class TestImageAnalyzerController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowOnce();
    void openStackThroughPrompt();
    void spikesCarriedToNextStack();
    void twoColourFileOpensTwoTabs();
    void cancelWhileLoadingClosesNewTab();
    void warningsAndSilentActions();
    void tabsCloseLastToFirst();
    void regionDrawnReachesWindow();
    void destructionJoinsImageThread();

private:
    // Removes its folder when the test object goes, so the stacks written once stay available to
    // the whole run.
    QTemporaryDir mDir;
    QString mStackA;
    QString mStackB;
};

void TestImageAnalyzerController::initTestCase()
{
    // A queued signal between threads looks up its argument types by name; without this
    // registration a RoiItem* could not be delivered from the image thread.
    qRegisterMetaType<RoiItem*>("RoiItem*");
    mStackA = mDir.filePath(QStringLiteral("cells_a.tif"));
    mStackB = mDir.filePath(QStringLiteral("cells_b.tif"));
    // The frame counts differ, 6 against 4, so imageCount() tells which stack a tab holds.
    QVERIFY(writeTiff(mStackA, 6, 100));
    QVERIFY(writeTiff(mStackB, 4, 300));
}

void TestImageAnalyzerController::init()
{
}

void TestImageAnalyzerController::windowOnce()
{
    ImageAnalyzerController controller;
    QVERIFY(!controller.view());
    QVERIFY(controller.imageThread()->isRunning());
    QVERIFY(!controller.progressDialog()->isVisible());
    // Declared after the controller, so it is destroyed first and takes its child, the view, with
    // it while the controller still exists.
    QWidget host;
    ImageAnalyzerView* view = controller.createWidget(&host);
    QVERIFY(view);
    QCOMPARE(view->parentWidget(), &host);
    QCOMPARE(controller.createWidget(&host), view);
}

void TestImageAnalyzerController::openStackThroughPrompt()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    // click() runs the connected slots before it returns, so the file answer must be queued first,
    // and asked() can be read straight afterwards.
    prompt.queuePath(mStackA);
    view->findChild<QToolButton*>(QStringLiteral("pb_load"))->click();
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Load Image File"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("Image Files (*.tif *.tiff *.orvex)"));
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 10000);
    DisplayTab* tab = controller.model()->currentTab();
    QCOMPARE(tab->imageCount(), 6);
    QCOMPARE(imageTabs(view)->tabText(0), QStringLiteral("cells_a.tif"));
    QCOMPARE(tab->filePath(), mStackA);
    QCOMPARE(view->currentImageTab(), tab);
    // The levels follow the first frame (all 100).
    QCOMPARE(tab->minRange(), 100);
    // A flat frame has equal limits. If the range covered the whole stack, the maximum would be
    // 150, the value of the sixth frame.
    QCOMPARE(tab->maxRange(), 100);

    // A cancelled file dialog opens nothing.
    prompt.queuePath(QString());
    view->findChild<QToolButton*>(QStringLiteral("pb_load"))->click();
    // A load that should not start gives nothing to poll for, so the event loop gets a fixed 50 ms
    // in which a stray tab could appear.
    QTest::qWait(50);
    QCOMPARE(controller.model()->tabs().size(), 1);
    // The window was created without a parent, so the test has to delete it, here while the
    // controller is still alive.
    delete view;
}

void TestImageAnalyzerController::spikesCarriedToNextStack()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    controller.loadImagesFromFile(mStackA);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 10000);
    // The two arguments come back as x and y of a point: this spike is expected on the second
    // stack as QPointF(0, 0.05).
    controller.onAddSpike(0, 0.05);
    controller.onAddSpike(1, 0.1);
    controller.loadImagesFromFile(mStackB);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 10000);
    DisplayTab* second = controller.model()->currentTab();
    QCOMPARE(second->imageCount(), 4);
    QVERIFY(second->hasSpikes());
    const QList<QPointF*> spikes = second->spikesAsPoints();
    QCOMPARE(spikes.size(), 2);
    QCOMPARE(*spikes.first(), QPointF(0, 0.05));
    // The points in the list are heap objects left to the caller to free.
    qDeleteAll(spikes);
    delete view;
}

void TestImageAnalyzerController::twoColourFileOpensTwoTabs()
{
    const QString path = mDir.filePath(QStringLiteral("two.orvex"));
    QList<Image> green;
    QList<Image> red;
    for (int i = 0; i < 3; ++i) {
        green.append(flatFrame(32, 32, 100 + i));
        red.append(flatFrame(32, 32, 500 + i));
    }
    QVERIFY(writeTwoColourStack(path, {"Green", "Red"}, {green, red}));
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    controller.loadImagesFromFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 10000);
    QCOMPARE(imageTabs(view)->tabText(0), QStringLiteral("two.orvex"));
    // The first colour keeps the plain file name; the second gets "_2" appended so the two tabs
    // can be told apart.
    QCOMPARE(imageTabs(view)->tabText(1), QStringLiteral("two.orvex_2"));

    // A TIFF file opens one.
    controller.loadImagesFromFile(mStackA);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 3, 10000);
    // The poll above stops as soon as the count reaches 3. Waiting on and comparing again catches
    // a fourth tab that arrives late.
    QTest::qWait(100);
    QCOMPARE(view->imageTabCount(), 3);
    delete view;
}

void TestImageAnalyzerController::cancelWhileLoadingClosesNewTab()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    controller.loadImagesFromFile(mStackA);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 10000);
    QSignalSpy done(controller.model(), &ImageAnalyzerModel::reportProgress);
    controller.loadImagesFromFile(mStackB);
    // The new tab is in the model as soon as the load call returns, before its frames are in,
    // which gives the cancel something to close.
    QCOMPARE(controller.model()->tabs().size(), 2);
    controller.cancelProcess();
    QCOMPARE(controller.model()->tabs().size(), 1);
    // Leaves time for results the worker had already queued; they must not bring the closed tab
    // back.
    QTest::qWait(200);
    QCOMPARE(view->imageTabCount(), 1);
    QCOMPARE(controller.model()->tabs().size(), 1);

    // Cancelling while regions load from a file also drops the regions of every tab.
    controller.model()->setContours({Contour()});
    // The file is not created by this test. It is enough that a region load has been started when
    // cancelProcess() is called.
    controller.loadFromCsvFile(mDir.filePath(QStringLiteral("none.csv")));
    controller.cancelProcess();
    QVERIFY(controller.model()->contours().isEmpty());
    QVERIFY(controller.model()->currentTab()->rois()->isEmpty());
    delete view;
}

void TestImageAnalyzerController::warningsAndSilentActions()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    // Without a tab nothing asks.
    controller.saveImages();
    controller.saveRois();
    controller.onSaveSpikes();
    controller.exportTraces();
    controller.loadFromCsvFile(mDir.filePath(QStringLiteral("x.csv")));
    QVERIFY(prompt.asked().isEmpty());

    controller.loadImagesFromFile(mStackA);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 10000);
    // Frames but no region: no dialog; no spikes: no dialog.
    controller.exportTraces();
    controller.onSaveSpikes();
    QVERIFY(prompt.asked().isEmpty());

    prompt.queueButton(QMessageBox::Ok);
    // An empty spike list counts as a file without usable content. The answer is queued beforehand
    // because the message asks during this call.
    controller.onSpikesLoaded({});
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Align"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("The file selected does not contain correct information."));
    prompt.queueButton(QMessageBox::Ok);
    // asked() keeps growing within a case, hence the size of 2 and the use of last() for the
    // newest message.
    controller.onFinishedFindCells({});
    QCOMPARE(prompt.asked().size(), 2);
    QCOMPARE(prompt.asked().last().title, QStringLiteral("Align"));
    delete view;
}

void TestImageAnalyzerController::tabsCloseLastToFirst()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    for (int i = 0; i < 3; ++i) {
        // Opens A, B, A, and waits for each tab before the next load, so the positions 0, 1 and 2
        // are settled before closing begins.
        controller.loadImagesFromFile(i == 1 ? mStackB : mStackA);
        QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), i + 1, 10000);
    }
    QSignalSpy removed(view, &ImageAnalyzerView::removeTabRequest);
    controller.clearAllImages();
    QCOMPARE(removed.count(), 3);
    // Going from the end keeps the remaining indexes valid. Closing 0 first would shift the other
    // two down while their old numbers were still to be used.
    QCOMPARE(removed.at(0).at(0).toInt(), 2);
    QCOMPARE(removed.at(1).at(0).toInt(), 1);
    QCOMPARE(removed.at(2).at(0).toInt(), 0);
    QVERIFY(!controller.model()->hasTabs());
    // Repeats the call on an empty tab list, which must pass without effect.
    controller.clearAllImages();
    delete view;
}

// A region drawn on the stack: its row and plots in the window, and the same region on
// the other stack.
void TestImageAnalyzerController::regionDrawnReachesWindow()
{
    ScriptedPrompt prompt;
    ImageAnalyzerController controller;
    ImageAnalyzerView* view = controller.createWidget(nullptr);
    controller.loadImagesFromFile(mStackA);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 1, 10000);
    controller.loadImagesFromFile(mStackB);
    QTRY_COMPARE_WITH_TIMEOUT(view->imageTabCount(), 2, 10000);
    DisplayTab* b = controller.model()->currentTab();
    Contour c;
    c.setFromRect(QRect(10, 10, 30, 30));
    // Reproduces the end of a mouse drawing: the widget first holds the item, then announces it.
    // The model passes the contour on to the other stack.
    b->imageWidget()->addRoi(c);
    emit b->imageWidget()->roiSet(c);
    auto* table = view->findChild<QTreeWidget*>(QStringLiteral("tv_roiList"));
    QTRY_COMPARE_WITH_TIMEOUT(table->topLevelItemCount(), 1, 5000);
    DisplayTab* a = controller.model()->tabs().first();
    QTRY_COMPARE_WITH_TIMEOUT(a->rois()->size(), 1, 5000);

    // Switching to the first stack shows its own trace of the region.
    imageTabs(view)->setCurrentIndex(0);
    QCOMPARE(controller.model()->currentTab(), a);
    // Rows stand for shared regions, so the count stays at 1 when the tab changes.
    QCOMPARE(table->topLevelItemCount(), 1);

    // Deleting the row removes the region from both stacks.
    table->topLevelItem(0)->setSelected(true);
    view->findChild<QToolButton*>(QStringLiteral("pb_clearroi"))->click();
    QVERIFY(a->rois()->isEmpty());
    QVERIFY(b->rois()->isEmpty());
    QCOMPARE(table->topLevelItemCount(), 0);
    delete view;
}

void TestImageAnalyzerController::destructionJoinsImageThread()
{
    // Shares ownership of the thread, so isFinished() can still be asked after the controller has
    // gone.
    QSharedPointer<QThread> thread;
    {
        ScriptedPrompt prompt;
        ImageAnalyzerController controller;
        controller.createWidget(nullptr);
        thread = controller.imageThread();
        // The load is deliberately not awaited, so the window and controller are destroyed with
        // work possibly still on the image thread.
        controller.loadImagesFromFile(mStackA);
        delete controller.view();
    }
    QVERIFY(thread->isFinished());
}

QTEST_MAIN(TestImageAnalyzerController)
#include "test_imageanalyzercontroller.moc"
