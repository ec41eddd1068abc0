#include "plugins/Pixvane/display/ImageAnalyzerController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPluginLoader>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "plugins/Pixvane/PixvaneConstants.h"
#include "pluginframework/BatchProcessingView.h"
#include "pluginframework/ErrorManager.h"
#include "pluginframework/ImageOperation.h"
#include "pluginframework/Operation.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "plugins/Pixvane/display/ImageInfoDlg.h"
#include "common/HandOver.h"

namespace {
const QString kAlign = QStringLiteral("Align");
const QString kWrongFile = QStringLiteral("The file selected does not contain correct information.");
const QString kMemoryTitle = QStringLiteral("Memory error");
const QString kMemoryText =
    QStringLiteral("There's not enough RAM memory to process this operation.\nPlease reduce video size or close programms");
const QString kFinishedTitle = QStringLiteral("Finished");
const QString kProcessingTitle = QStringLiteral("Processing");
const QString kBatchCompleted = QStringLiteral("<b>Batch processing completed</b>");
const QString kDataFileMark = QStringLiteral(".orvex");
const QString kTiffMark = QStringLiteral(".tif");
const QString kDataFileType = QStringLiteral(".orvex");
const QString kTiffType = QStringLiteral(".tif");

// The interface IDs of the plug-ins whose operations work on image stacks.
const char* const kAcceptedInterfaces[] = {
    MicroscopeImageProcessingInterface_iid,
    ImageManipulationInterface_iid,
    FindSpikeInterface_iid,
};

// Operations come from plug-ins with their own copy of the framework: their kind is told
// by class name, never by a cast of this copy.
bool isImageOperation(const Operation* operation)
{
    return operation && operation->inherits("ImageOperation");
}

bool isFindSpikeOperation(const Operation* operation)
{
    return operation && operation->inherits("FindSpikeOperation");
}

bool isConvertOperation(const Operation* operation)
{
    return operation && operation->inherits("ConvertOperation");
}

void setConversion(Operation* operation, bool toDataFile, bool inputStep)
{
    QMetaObject::invokeMethod(operation, "setOptions", Qt::DirectConnection, Q_ARG(bool, toDataFile),
                              Q_ARG(bool, inputStep));
}
} // namespace

ImageAnalyzerController::ImageAnalyzerController(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    qRegisterMetaType<Image>("Image");
    createModel();
    createProgressDialog();
    createOperationQueue();
    mErrorManager = new ErrorManager(this);
    // A batch's list starts empty, so reports of an earlier, canceled batch never join it.
    connect(mQueue, &OperationQueue::batchStarted, mErrorManager, &ErrorManager::clear);
    createImageThread();
    // The host's event loop has ended: the run in progress is canceled and the threads are
    // joined now, while the application still exists. (A controller whose window went with
    // the host's window is never deleted once the loop has ended.)
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ImageAnalyzerController::stopThreads);
}

void ImageAnalyzerController::stopThreads()
{
    stopOperationQueue();
    if (mModel) {
        for (DisplayTab* tab : mModel->tabs())
            tab->cancel();
    }
    if (mImageThread) {
        mImageThread->quit();
        mImageThread->wait();
        handOver::joined(mImageThread.data());
    }
    // The canceled run's last reports were queued for a loop that no longer runs: its
    // progress dialog is closed here, not by a report that never comes.
    closeProgressDialog();
}

ImageAnalyzerController::~ImageAnalyzerController()
{
    // The operations still running are canceled and the queue's thread joined first: no
    // operation may read the model's traces or report to this object once it goes, and no
    // plug-in code may still run while the host unloads the plug-ins.
    stopOperationQueue();
    delete mProgressDialog;
    mProgressDialog = nullptr;
    delete mInfoDialog;
    // No worker job may outlive the analyzer: every tab's job is cancelled, tabs the window
    // has not adopted yet go, then the image thread ends once the running job has returned.
    if (mModel) {
        for (DisplayTab* tab : mModel->tabs()) {
            tab->cancel();
            if (!tab->parent())
                delete tab;
        }
    }
    if (mImageThread) {
        mImageThread->quit();
        mImageThread->wait();
        handOver::joined(mImageThread.data());
    }
    qDeleteAll(mPendingSpikes);
    mPendingSpikes.clear();
    // The queue is gone: the runs' operations go here, on the GUI thread that made their
    // widgets, and their region traces go back to the model.
    for (const Run& run : qAsConst(mRuns)) {
        if (run.traces)
            mModel->releaseRoiTraces(run.traces);
    }
    mRuns.clear();
}

void ImageAnalyzerController::createModel()
{
    mModel = new ImageAnalyzerModel(this);
    connect(mModel, &ImageAnalyzerModel::roiItemAdded, this, &ImageAnalyzerController::onRoiItemAdded);
    connect(mModel, &ImageAnalyzerModel::roiItemsSet, this, &ImageAnalyzerController::onRoiItemsSet);
    connect(mModel, &ImageAnalyzerModel::sendUpdateRoi, this, &ImageAnalyzerController::onRoiUpdateReceived);
    connect(mModel, &ImageAnalyzerModel::reportProgress, this, &ImageAnalyzerController::handleProgress);
    connect(mModel, &ImageAnalyzerModel::clearCancellationFlags, this,
            &ImageAnalyzerController::onClearCancellationFlags);
    connect(mModel, &ImageAnalyzerModel::imageLoaded, this, &ImageAnalyzerController::onImageLoadingComplete);
    connect(mModel, &ImageAnalyzerModel::finishedProcessing, this, &ImageAnalyzerController::onFinishedFindCells);
    connect(mModel, &ImageAnalyzerModel::finishedLoadingSpikes, this, &ImageAnalyzerController::onSpikesLoaded);
}

void ImageAnalyzerController::createProgressDialog()
{
    mIgnoreCancel = true;
    mProgressDialog = new QProgressDialog(QStringLiteral("init"), pluginTexts::cancelText, 0, 100);
    mProgressDialog->setWindowTitle(pluginTexts::progressTitle);
    mProgressDialog->setAutoClose(true);
    // Not modal: while a run reports progress the analyzer's own window is disabled (one run
    // at a time), but the rest of the program (its instruments, File > Quit, closing the
    // main window) stays within reach.
    mProgressDialog->setWindowModality(Qt::NonModal);
    connect(mProgressDialog, &QProgressDialog::canceled, this, &ImageAnalyzerController::cancelProcess);
    // A new progress dialog shows itself after a while unless closed; closing it by program
    // emits canceled(), which is swallowed once.
    mProgressDialog->close();
    if (mIgnoreCancel)
        cancelProcess();
}

void ImageAnalyzerController::createOperationQueue()
{
    mQueueThread = new QThread;
    handOver::finishedWith(mQueueThread);
    mQueueThread->setObjectName(QStringLiteral("operation thread"));
    mQueue = new OperationQueue;
    handOver::moveToThread(mQueue, mQueueThread);
    connect(mQueueThread, &QThread::finished, mQueue, &QObject::deleteLater);
    connect(mQueue, &OperationQueue::finishBatchWithMsg, this, &ImageAnalyzerController::onFinishedProcessBatchWithMsg);
    connect(mQueue, &OperationQueue::reportProgress, this, &ImageAnalyzerController::handleProgress);
    connect(mQueue, &OperationQueue::clearProgress, this, &ImageAnalyzerController::clearProgress);
    connect(mQueue, &OperationQueue::globalProgressCount, this, &ImageAnalyzerController::globalProgressCount);
    connect(mQueue, &OperationQueue::finishedOperationProcess, this, &ImageAnalyzerController::onFinishedOperation);
    mQueueThread->start(QThread::InheritPriority);
    mQueueThread->setPriority(QThread::TimeCriticalPriority);
}

void ImageAnalyzerController::stopOperationQueue()
{
    if (!mQueueThread)
        return;
    // Sets the flags only; the operation in progress returns at its next check.
    if (mQueue)
        QMetaObject::invokeMethod(mQueue, "cancel", Qt::DirectConnection);
    // The queue is deleted on its own thread as the thread finishes (its finished() runs
    // the queue's deleteLater there), so nothing it touched is handed across threads.
    mQueueThread->quit();
    mQueueThread->wait();
    handOver::joined(mQueueThread);
    mQueue = nullptr;
    delete mQueueThread;
    mQueueThread = nullptr;
}

void ImageAnalyzerController::createImageThread()
{
    if (mImageThread)
        return;
    mImageThread = QSharedPointer<QThread>(new QThread);
    handOver::finishedWith(mImageThread.data());
    mImageThread->setObjectName(QStringLiteral("image thread"));
    mImageThread->start(QThread::InheritPriority);
}

ImageAnalyzerView* ImageAnalyzerController::createWidget(QWidget* parent)
{
    if (mView)
        return mView;
    mView = new ImageAnalyzerView(parent);
    ImageAnalyzerView* v = mView;
    connect(v, &ImageAnalyzerView::tabChanged, this, &ImageAnalyzerController::onTabChanged);
    connect(v, &ImageAnalyzerView::loadClicked, this, &ImageAnalyzerController::loadImages);
    connect(v, &ImageAnalyzerView::loadImageFromFile, this, &ImageAnalyzerController::loadImagesFromFile);
    connect(v, &ImageAnalyzerView::loadRoiClicked, this, &ImageAnalyzerController::loadRois);
    connect(v, &ImageAnalyzerView::saveClicked, this, &ImageAnalyzerController::saveImages);
    connect(v, &ImageAnalyzerView::loadFromCsvFile, this, &ImageAnalyzerController::loadFromCsvFile);
    connect(v, &ImageAnalyzerView::saveRoiClicked, this, &ImageAnalyzerController::saveRois);
    connect(v, &ImageAnalyzerView::deleteItems, this, &ImageAnalyzerController::onDeleteRoiItems);
    connect(v, &ImageAnalyzerView::contrastChanged, this, &ImageAnalyzerController::onContrastChanged);
    connect(v, &ImageAnalyzerView::minRangeChanged, this, &ImageAnalyzerController::onMinRangeChanged);
    connect(v, &ImageAnalyzerView::maxRangeChanged, this, &ImageAnalyzerController::onMaxRangeChanged);
    connect(v, &ImageAnalyzerView::autoContrastToggled, this, &ImageAnalyzerController::onAutoContrastChanged);
    connect(v, &ImageAnalyzerView::removeTabRequest, this, &ImageAnalyzerController::closeTabRequest);
    connect(v, &ImageAnalyzerView::exportClicked, this, &ImageAnalyzerController::exportTraces);
    connect(v, &ImageAnalyzerView::showInfoClicked, this, &ImageAnalyzerController::showInfo);
    connect(v, &ImageAnalyzerView::processingTriggered, this, &ImageAnalyzerController::applyProcessing);
    connect(v, &QObject::destroyed, this, &QObject::deleteLater);
    connect(v, &ImageAnalyzerView::batchClicked, this, &ImageAnalyzerController::startBatchDialog);
    connect(v, &ImageAnalyzerView::loadSpikesClicked, this, &ImageAnalyzerController::onLoadSpikes);
    connect(v, &ImageAnalyzerView::saveSpikesClicked, this, &ImageAnalyzerController::onSaveSpikes);
    connect(v, &ImageAnalyzerView::loadSpikeFromFile, this, [this](QString) { onLoadSpikes(); });
    connect(v, &ImageAnalyzerView::setSpikes, this, &ImageAnalyzerController::onSetSpikes);
    connect(v, &ImageAnalyzerView::clearSpikesClicked, this, &ImageAnalyzerController::onClearSpikesClicked);
    connect(v, &ImageAnalyzerView::removeSpike, this, &ImageAnalyzerController::onRemoveSpike);
    connect(v, &ImageAnalyzerView::sendNewSpike, this, &ImageAnalyzerController::onAddSpike);
    connect(v, &ImageAnalyzerView::sendFrameDisplayTime, this, &ImageAnalyzerController::onFrameDisplayTimeChanged);

    connect(v, &ImageAnalyzerView::fitInViewChanged, mModel, &ImageAnalyzerModel::onFitInViewChanged);
    connect(v, &ImageAnalyzerView::changeSpacerPolicy, mModel, &ImageAnalyzerModel::onChangeSpacerPolicy);
    connect(v, &ImageAnalyzerView::roiShapeChanged, mModel, &ImageAnalyzerModel::onRoiShapeChanged);
    connect(v, &ImageAnalyzerView::turnOffFitInView, mModel, &ImageAnalyzerModel::turnOffFitInView);
    connect(v, &ImageAnalyzerView::changeZoom, mModel, &ImageAnalyzerModel::onZoomChanged);
    loadPlugins();
    return mView;
}

// ---------------------------------------------------------------------------------------
// Documents

void ImageAnalyzerController::loadImages()
{
    const AnalyzerFiles files(QStringLiteral("Pixvane"));
    const QString name = files.openFileName(mView, tr("Load Image File"),
                                            QStringLiteral("Image Files (*.tif *.tiff *.orvex)"));
    if (!name.isEmpty())
        loadImagesFromFile(name);
}

void ImageAnalyzerController::loadImagesFromFile(QString filename)
{
    if (DisplayTab* tab = mModel->currentTab()) {
        qDeleteAll(mPendingSpikes);
        mPendingSpikes = tab->spikesAsPoints();
        mSpikesPending = true;
    }
    mOpeningTab = true;
    openTab(filename.contains(QLatin1String(".orvex")), filename, QString());
}

void ImageAnalyzerController::openTab(bool isDataFile, const QString& path, const QString& suffix)
{
    QString title = QFileInfo(path).fileName();
    if (!suffix.isEmpty())
        title += (title.contains(QLatin1Char('\n')) ? QStringLiteral("_") : QStringLiteral(" \n")) + suffix;
    mCurrentFilePath = path;
    mModel->addTab(mImageThread, title, isDataFile);
    DisplayTab* tab = mModel->currentTab();
    mOpening = tab;
    // Only a data file can hold two colours; a TIFF stack is not opened as one.
    const bool twoColour = isDataFile && tab->openDataFile(path);
    if (!suffix.isEmpty())
        return;
    if (twoColour) {
        tab->loadMultiImages(path, true);
        mSecondTabPending = true;
    } else {
        tab->loadImages(path);
    }
}

void ImageAnalyzerController::onImageLoadingComplete()
{
    // The tab that loaded, which is not the current one when the user switched tabs
    // meanwhile.
    DisplayTab* tab = mModel->loadedTab() ? mModel->loadedTab() : mModel->currentTab();
    if (!mView || !tab)
        return;
    mView->onClearSpikesClicked(true);
    // A tab joins the window once, when its first frames arrive.
    if (!mView->isAncestorOf(tab)) {
        mView->addImageTab(tab);
        tab->setFilePath(mCurrentFilePath);
    }
    if (tab == mOpening)
        mOpening = nullptr;
    mModel->setCurrentTab(mModel->tabs().indexOf(tab));
    mView->setCurrentImageTab(mModel->currentTabIndex());
    mModel->resetFitInView();
    if (mSecondTabPending)
        openSecondTab();
}

void ImageAnalyzerController::openSecondTab()
{
    const QString title = QFileInfo(mCurrentFilePath).fileName() + QStringLiteral("_2");
    mModel->addTab(mImageThread, title, true);
    mModel->currentTab()->loadMultiImages(mCurrentFilePath, false);
    mSecondTabPending = false;
}

void ImageAnalyzerController::saveImages()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab)
        return;
    const AnalyzerFiles files(QStringLiteral("Pixvane"));
    const QString name = files.saveFileName(mView, tr("Save Image File"),
                                            QStringLiteral("Image Files (*.tif);;Orvex Files (*.orvex)"));
    if (!name.isEmpty())
        tab->saveImages(name);
}

void ImageAnalyzerController::loadRois()
{
    const QString name =
        AnalyzerFiles(QStringLiteral("Pixvane")).openFileName(mView, tr("Load Roi File"),
                                                              QStringLiteral("Roi Files (*.csv)"));
    if (!name.isEmpty())
        loadFromCsvFile(name);
}

void ImageAnalyzerController::onLoadSpikes()
{
    const QString name = AnalyzerFiles(QStringLiteral("Pixvane")).openFileName(mView, tr("Load Spike File"),
                                                                               QStringLiteral("Spike Files (*.csv)"));
    if (!name.isEmpty())
        loadFromCsvFile(name);
}

void ImageAnalyzerController::loadFromCsvFile(QString filename)
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab)
        return;
    mLoadingRegions = true;
    if (mView)
        mView->resetRoiShape();
    tab->loadCsvFile(filename);
}

void ImageAnalyzerController::saveRois()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab)
        return;
    const QString name =
        AnalyzerFiles(QStringLiteral("Pixvane")).saveFileName(mView, tr("Save Roi File"),
                                                              QStringLiteral("Roi Files (*.csv)"));
    if (!name.isEmpty())
        tab->saveRois(currentRoiList(), name);
}

void ImageAnalyzerController::onSaveSpikes()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab || !tab->hasSpikes())
        return;
    const QString name =
        AnalyzerFiles(QStringLiteral("Pixvane")).saveFileName(mView, tr("Save File"),
                                                              QStringLiteral("CSV Files (*.csv)"));
    if (!name.isEmpty())
        tab->saveSpikes(currentRoiList(), name);
}

void ImageAnalyzerController::exportTraces()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab || mModel->currentImages().size() < 1 || currentRoiList().size() < 1)
        return;
    const QString name =
        AnalyzerFiles(QStringLiteral("Pixvane")).saveFileName(mView, tr("Save File"),
                                                              QStringLiteral("CSV Files (*.csv)"));
    if (!name.isEmpty())
        tab->exportTraces(currentRoiList(), name);
}

QList<RoiItem*> ImageAnalyzerController::currentRoiList()
{
    return *mModel->currentRois();
}

// ---------------------------------------------------------------------------------------
// Tabs, display and dialogs

void ImageAnalyzerController::onTabChanged(int value)
{
    mModel->setCurrentTab(value);
    DisplayTab* tab = mModel->currentTab();
    if (!tab || !mView)
        return;
    mView->onClearSpikesClicked(true);
    mView->setMin(tab->minRange());
    mView->setMax(tab->maxRange());
    mView->setContrast(tab->contrast());
    if (tab->imageCount() <= 0)
        return;
    mView->setRois(*tab->rois());
    mView->setTimebarPosition(tab->displayedFrame());
    if (!currentRoiList().isEmpty())
        mView->buildRaster(currentRoiList());
    if (mSpikesPending) {
        applyPendingSpikes();
    } else {
        const QList<QPointF*> spikes = tab->spikesAsPoints();
        mView->showSpikes(spikes);
        mView->addSpikeCounts(spikes);
        qDeleteAll(spikes);
    }
}

void ImageAnalyzerController::applyPendingSpikes()
{
    if (DisplayTab* tab = mModel->currentTab()) {
        for (const QPointF* point : qAsConst(mPendingSpikes))
            tab->addSpike(int(point->x()), point->y());
    }
    // The tab keeps its own marks; the carried points are not needed any more.
    qDeleteAll(mPendingSpikes);
    mPendingSpikes.clear();
    mSpikesPending = false;
}

void ImageAnalyzerController::closeTabRequest(int tabIndex)
{
    mModel->removeTab(tabIndex);
    // The window switched tabs before the model dropped this one: refresh for the tab now
    // current, so the window never shows the regions of the tab that went.
    if (mView && mView->imageTabCount() > 0)
        onTabChanged(mView->currentImageTabIndex());
}

void ImageAnalyzerController::clearAllImages()
{
    if (!mView)
        return;
    for (int i = mView->imageTabCount() - 1; i >= 0; --i)
        mView->closeTabRequest(i);
}

void ImageAnalyzerController::clearAllRoi()
{
    if (mView)
        mView->onClearRoiClicked(false);
}

void ImageAnalyzerController::onContrastChanged(int value) { mModel->setContrast(value); }
void ImageAnalyzerController::onMinRangeChanged(int value) { mModel->setMinRange(value); }
void ImageAnalyzerController::onMaxRangeChanged(int value) { mModel->setMaxRange(value); }
void ImageAnalyzerController::onAutoContrastChanged(bool value) { mModel->setAutoContrast(value); }
void ImageAnalyzerController::onFrameDisplayTimeChanged(int rate) { mModel->setFrameInterval(rate); }

void ImageAnalyzerController::onThemeChanged(bool isLite)
{
    if (mView)
        mView->onThemeChanged(isLite);
}

void ImageAnalyzerController::showInfo(bool value)
{
    if (!value) {
        if (mInfoDialog) {
            ImageInfoDlg* dialog = mInfoDialog;
            mInfoDialog = nullptr;
            dialog->close();
            dialog->deleteLater();
        }
        if (mView)
            mView->setInfoChecked(false);
        return;
    }
    if (!mInfoDialog) {
        mInfoDialog = new ImageInfoDlg(mView);
        connect(mInfoDialog, &QDialog::rejected, this, &ImageAnalyzerController::closeInfoDlg);
        connect(mModel, &ImageAnalyzerModel::updateProps, mInfoDialog, &ImageInfoDlg::setProperties);
    }
    mInfoDialog->setProperties(mModel->currentImageProperties());
    mInfoDialog->show();
}

void ImageAnalyzerController::closeInfoDlg()
{
    showInfo(false);
}

// ---------------------------------------------------------------------------------------
// Regions and spikes

void ImageAnalyzerController::onRoiItemAdded(RoiItem* roi)
{
    if (!mView)
        return;
    mView->addRoi(roi, true);
    mView->buildRaster(currentRoiList());
}

void ImageAnalyzerController::onRoiItemsSet(QList<RoiItem*>* roiList)
{
    if (!mView || !roiList)
        return;
    const QList<RoiItem*> items = *roiList;
    for (RoiItem* item : items) {
        mView->addRoi(item, true);
        mView->buildRaster(currentRoiList());
    }
    if (DisplayTab* tab = mModel->currentTab()) {
        const QList<QPointF*> spikes = tab->spikesAsPoints();
        mView->showSpikes(spikes);
        mView->addSpikeCounts(spikes);
        qDeleteAll(spikes);
    }
}

void ImageAnalyzerController::onRoiUpdateReceived(QList<RoiItem*>* roiList)
{
    if (!mView || !roiList)
        return;
    mView->updateRois(*roiList);
    mView->buildRaster(currentRoiList());
}

void ImageAnalyzerController::onDeleteRoiItems(QList<QTreeWidgetItem*> items)
{
    if (items.isEmpty())
        return;
    QList<int> indexes;
    for (QTreeWidgetItem* item : qAsConst(items)) {
        indexes.append(item->data(0, Qt::DisplayRole).toInt());
        delete item;
    }
    if (DisplayTab* tab = mModel->currentTab())
        tab->removeSpikesOfRois(indexes);
    if (mView)
        mView->onClearSpikesClicked(true);
    mModel->removeRois(indexes);
    if (!mView)
        return;
    mView->setRois(currentRoiList());
    mView->buildRaster(currentRoiList());
    if (DisplayTab* tab = mModel->currentTab()) {
        const QList<QPointF*> spikes = tab->spikesAsPoints();
        mView->showSpikes(spikes);
        mView->addSpikeCounts(spikes);
        qDeleteAll(spikes);
    }
}

void ImageAnalyzerController::onAddSpike(int graphId, double time)
{
    for (DisplayTab* tab : mModel->tabs())
        tab->addSpike(graphId, time);
}

void ImageAnalyzerController::onRemoveSpike(int graphId, double time)
{
    for (DisplayTab* tab : mModel->tabs())
        tab->removeSpike(graphId, time);
}

void ImageAnalyzerController::onClearSpikesClicked()
{
    for (DisplayTab* tab : mModel->tabs())
        tab->clearSpikes();
}

void ImageAnalyzerController::onSetSpikes(QList<QPointF*> spikes)
{
    if (!mModel->hasTabs())
        return;
    for (DisplayTab* tab : mModel->tabs())
        tab->setSpikes(spikes);
}

void ImageAnalyzerController::onSpikesLoaded(QList<QPointF*> spikes)
{
    // The list and its points are ours.
    if (spikes.isEmpty()) {
        showWrongFileWarning();
        return;
    }
    if (mView) {
        mView->onSpikesLoaded(spikes);
        mView->addSpikeCounts(spikes);
    }
    qDeleteAll(spikes);
}

void ImageAnalyzerController::onFinishedFindCells(QVector<Contour> contours)
{
    if (contours.isEmpty()) {
        showWrongFileWarning();
        mLoadingRegions = false;
        return;
    }
    if (mView) {
        mView->onClearRoiClicked(false);
        mView->resetRoiShape();
    }
    mModel->setContours(contours);
}

void ImageAnalyzerController::showWrongFileWarning()
{
    Prompt::warning(nullptr, kAlign, kWrongFile);
}

// ---------------------------------------------------------------------------------------
// Progress and cancel

void ImageAnalyzerController::handleProgress(QString msg, int progress)
{
    if (!mProgressDialog)
        return;
    showProgressDialog();
    mProgressDialog->setLabelText(msg);
    mProgressDialog->setWindowTitle(pluginTexts::progressTitle);
    if (progress == -1) {
        mProgressDialog->setRange(0, 0);
        return;
    }
    if (mProgressDialog->maximum() != 100)
        mProgressDialog->setRange(0, 100);
    mProgressDialog->setValue(progress);
    if (progress == 100)
        closeProgressDialog();
}

void ImageAnalyzerController::onClearCancellationFlags()
{
    mLoadingRegions = false;
    mOpeningTab = false;
}

void ImageAnalyzerController::cancelProcess()
{
    if (mIgnoreCancel) {
        mIgnoreCancel = false;
        return;
    }
    // Sets the queue's flags only (a queued call would wait behind the run).
    if (mQueue && !mRuns.isEmpty()) {
        QMetaObject::invokeMethod(mQueue, "cancel", Qt::DirectConnection);
        mRunCanceled = true;
    }
    mModel->cancelAll(mLoadingRegions);
    if (mOpeningTab && mOpening) {
        const int index = mModel->tabs().indexOf(mOpening);
        mOpening = nullptr;
        mModel->removeTab(index);
        // The tab never joined the window: the window's current tab is current again.
        if (mView && mView->imageTabCount() > 0)
            onTabChanged(mView->currentImageTabIndex());
    }
    mLoadingRegions = false;
    mOpeningTab = false;
    mIgnoreCancel = false;
}

ImageInfoDlg* ImageAnalyzerController::infoDialog() const
{
    return mInfoDialog;
}

// ---------------------------------------------------------------------------------------
// Processing plug-ins

QString ImageAnalyzerController::pluginFolder() const
{
    if (!mPluginFolder.isEmpty())
        return mPluginFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

void ImageAnalyzerController::loadPlugins()
{
    const QDir dir(pluginFolder());
    if (dir.exists()) {
        const QStringList entries = dir.entryList(QDir::Files, QDir::NoSort);
        for (const QString& entry : entries) {
            QPluginLoader loader(dir.absoluteFilePath(entry));
            // Files that are no plug-in, and plug-ins of other kinds (the analyzers, this
            // one among them), are passed over.
            QObject* plugin = loader.instance();
            if (!plugin)
                continue;
            for (const char* iid : kAcceptedInterfaces) {
                if (plugin->qt_metacast(iid)) {
                    addProcessingPlugin(plugin);
                    break;
                }
            }
        }
    }
    if (mView) {
        mView->addFindSpikesButton();
        mView->addBatchButton();
    }
}

void ImageAnalyzerController::addProcessingPlugin(QObject* plugin)
{
    auto* processing =
        plugin ? static_cast<ProcessingPluginInterface*>(plugin->qt_metacast(ProcessingPluginInterface_iid)) : nullptr;
    if (!processing)
        return;
    // A plug-in's root object belongs to its library, which hands the same object to every
    // loader of the process (the host and the other analyzers too) and deletes it when the
    // library is unloaded; it is shared here, never deleted.
    mPlugins.append(QSharedPointer<ProcessingPluginInterface>(processing, [](ProcessingPluginInterface*) {}));
    const QList<QToolButton*> buttons = processing->buttons();
    if (!mView) {
        qDeleteAll(buttons);
        return;
    }
    mView->addProcessingButtons(buttons);
    // The buttons are ours: those the window leaves out (the conversion, which runs only in
    // batches) go now; the spike finder's is placed after the scan.
    for (QToolButton* button : buttons) {
        if (button && !button->parent() && !button->text().contains(findSpikesOperationName))
            delete button;
    }
}

QSharedPointer<Operation> ImageAnalyzerController::createOperation(QObject* plugin, const QString& name)
{
    // A spike finder makes the operation for traces of regions of a stack.
    return pluginOperation(plugin, name, true);
}

void ImageAnalyzerController::applyProcessing(QAction* action)
{
    DisplayTab* tab = mModel->currentTab();
    if (!action || !tab || !mQueue || mModel->currentImageCount() == 0)
        return;
    const QString path = tab->filePath();
    const QSharedPointer<Operation> operation = createOperation(action->parent(), action->text());
    if (!operation)
        return;
    operation->setSourcePath(path);
    // The frame in view goes to the operation before its options are asked for: an options
    // form that shows the frame (the background drawer) is built from it.
    prepareImageOperation(operation);
    if (QWidget* options = operation->optionsWidget()) {
        if (!runOptionsDialog(options))
            return;
    }
    const QList<QSharedPointer<Operation>> operations{operation};
    setQueueOperations(operations);
    connectOperations(operations);
    mRunInputPath = path;
    const operationData data = makeOperationData(path, operation);
    QMetaObject::invokeMethod(mQueue, "applyOperations", Qt::QueuedConnection, Q_ARG(operationData, data));
    holdUntilRunEnds(operations, data.dataMap, true);
}

void ImageAnalyzerController::prepareImageOperation(const QSharedPointer<Operation>& operation)
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab || !isImageOperation(operation.data()))
        return;
    // The same class built from the same source in the plug-in's copy of the framework.
    auto* image = static_cast<ImageOperation*>(operation.data());
    if (tab->isVirtuallyLoaded()) {
        image->loadCurrentFrame(tab->filePath(), tab->displayedFrame());
    } else {
        const QList<Image> frames = mModel->currentImages();
        const int index = tab->currentIndex();
        if (index >= 0 && index < frames.size())
            image->setCurrentImage(frames.at(index));
    }
    image->setDisplayRange(tab->minRange(), tab->maxRange());
}

QDialog* ImageAnalyzerController::optionsDialog(QWidget* widget)
{
    return Operation::optionsDialog(widget);
}

bool ImageAnalyzerController::runOptionsDialog(QWidget* options)
{
    const QPointer<QWidget> widget = options;
    QPointer<QDialog> dialog = optionsDialog(options);
    const bool wrapped = dialog.data() != static_cast<QObject*>(options);
    const int result = dialog ? dialog->exec() : int(QDialog::Rejected);
    if (wrapped && dialog) {
        // The operation owns its form and reads it during the run: it is handed back
        // before the wrapper goes.
        if (widget) {
            widget->hide();
            widget->setParent(nullptr);
        }
        delete dialog.data();
    }
    return result == QDialog::Accepted;
}

operationData ImageAnalyzerController::makeOperationData(const QString& path, const QSharedPointer<Operation>& operation)
{
    operationData data;
    if (isFindSpikeOperation(operation.data()))
        data.dataMap = mModel->collectRoiTraces();
    data.filePath = path;
    DisplayTab* tab = mModel->currentTab();
    if (tab && !tab->isVirtuallyLoaded())
        data.frames = mModel->currentImages();
    return data;
}

void ImageAnalyzerController::connectOperations(const QList<QSharedPointer<Operation>>& operations)
{
    // By signature text: the operations are of another copy of the framework.
    for (const QSharedPointer<Operation>& operation : operations) {
        if (!operation)
            continue;
        Operation* op = operation.data();
        connect(op, SIGNAL(concurrentProgress(QString, int)), this, SLOT(handleConcurrentProgress(QString, int)),
                Qt::UniqueConnection);
        connect(op, SIGNAL(reportProgress(QString, int)), this, SLOT(handleProgress(QString, int)),
                Qt::UniqueConnection);
        connect(op, SIGNAL(nbImages(int)), this, SLOT(setConcurrentProgressReference(int)), Qt::UniqueConnection);
        connect(op, SIGNAL(sendErrorFile(QString, QString)), this, SLOT(handleError(QString, QString)),
                Qt::UniqueConnection);
        connect(op, SIGNAL(memoryUnavailable(bool)), this, SLOT(handleMemory(bool)), Qt::UniqueConnection);
    }
}

void ImageAnalyzerController::setQueueOperations(const QList<QSharedPointer<Operation>>& operations)
{
    // The queue's list belongs to its thread: it is replaced there, behind the jobs queued
    // before.
    OperationQueue* queue = mQueue;
    QMetaObject::invokeMethod(mQueue, handOver::posted([queue, operations] { queue->setOperations(operations); }),
                              Qt::QueuedConnection);
}

void ImageAnalyzerController::resetQueue()
{
    OperationQueue* queue = mQueue;
    if (queue)
        QMetaObject::invokeMethod(queue, handOver::posted([queue] { queue->reset(); }), Qt::QueuedConnection);
}

void ImageAnalyzerController::holdUntilRunEnds(const QList<QSharedPointer<Operation>>& operations,
                                               DataSeries::DataMapPtr traces, bool single)
{
    const int run = mNextRun++;
    mRuns.insert(run, Run{operations, traces, single, {}});
    // Queued behind the run on the queue's thread, so it comes back once the queue has
    // dropped the operations, whether the run finished or was canceled. The operations
    // then go on this thread (their forms are widgets), and the traces back to the model.
    ImageAnalyzerController* self = this;
    QMetaObject::invokeMethod(
        mQueue,
        handOver::posted([self, run] {
            QMetaObject::invokeMethod(self, handOver::posted([self, run] { self->onRunEnded(run); }), Qt::QueuedConnection);
        }),
        Qt::QueuedConnection);
}

void ImageAnalyzerController::onRunEnded(int run)
{
    const Run ended = mRuns.take(run);
    if (ended.traces)
        mModel->releaseRoiTraces(ended.traces);
    if (!ended.errors.isEmpty())
        showRunErrors(ended.errors);
    // The queue's cancel turned the dialog into a busy indicator ("Canceling..."); an
    // operation that ended before it saw the cancel never closes it, so it goes here.
    if (mRunCanceled && mRuns.isEmpty()) {
        mRunCanceled = false;
        closeProgressDialog();
    }
}

void ImageAnalyzerController::onFinishedOperation(operationData data)
{
    if (!data.contours.isEmpty()) {
        onFinishedFindCells(data.contours);
    } else if (data.spikeResultsList.isEmpty()) {
        const bool dataFile = data.filePath.contains(kDataFileMark);
        // Frames computed from the stack in view: shown as they are, also for a data file
        // loaded whole (its path is still the input's, which holds no result).
        const bool framesOfInput = !dataFile || data.filePath == mRunInputPath;
        if (!data.frames.isEmpty() && framesOfInput && (dataFile || data.filePath.contains(kTiffMark)))
            openResultTab(data.frames, data.suffix);
        else if (dataFile)
            loadImagesFromFile(data.filePath);
    } else if (mView) {
        mView->showSpikeResults(data.spikeResultsList);
        if (DisplayTab* tab = mModel->currentTab()) {
            const QList<QPointF*> spikes = tab->spikesAsPoints();
            mView->addSpikeCounts(spikes);
            qDeleteAll(spikes);
        }
    }
    resetQueue();
}

void ImageAnalyzerController::openResultTab(QList<Image> frames, QString suffix)
{
    DisplayTab* source = mModel->currentTab();
    openTab(false, source ? source->filePath() : mCurrentFilePath, suffix);
    mModel->setCurrentImages(frames);
    mLoadingRegions = true;
    if (mView)
        mView->setCurrentImageTab(mModel->currentTabIndex());
}

// ---------------------------------------------------------------------------------------
// Batch runs

void ImageAnalyzerController::startBatchDialog()
{
    if (!mQueue)
        return;
    BatchProcessingView dialog;
    for (const QSharedPointer<ProcessingPluginInterface>& plugin : qAsConst(mPlugins))
        dialog.setAvailableOperations(plugin->buttons());
    if (dialog.exec() != QDialog::Accepted || dialog.workflowCount() <= 0)
        return;
    mBatchDestinationType = dialog.destinationType();
    QStringList paths;
    for (const QString& name : dialog.fileNames())
        paths.append(dialog.folder() + QLatin1Char('/') + name);
    const QList<QSharedPointer<Operation>> workflow = buildBatchWorkflow(dialog.workflowOperations());
    connectOperations(workflow);
    mConcurrentProgress = 0;
    mProgressReference = 0;
    mOperationIndex = 0;
    mOperationCount = workflow.size();
    startBatch(workflow, paths);
}

QList<QSharedPointer<Operation>> ImageAnalyzerController::buildBatchWorkflow(QList<QSharedPointer<Operation>> operations)
{
    // An operation the dialog could not make (an unknown text) has no place in a run.
    operations.removeAll(QSharedPointer<Operation>());
    if (!operations.isEmpty() && isConvertOperation(operations.first().data())) {
        // The user's own conversion leads: its target follows the destination type.
        setConversion(operations.first().data(), mBatchDestinationType == kDataFileType, false);
        return operations;
    }
    // Every input becomes a data file first, so that every step reads one kind of stack.
    operations.prepend(QSharedPointer<Operation>(new ConvertOperation));
    if (mBatchDestinationType == kTiffType) {
        QSharedPointer<Operation> back(new ConvertOperation);
        back->setSaveIntermediateFiles(QString());
        setConversion(back.data(), false, false);
        operations.append(back);
    }
    return operations;
}

void ImageAnalyzerController::startBatch(const QList<QSharedPointer<Operation>>& workflow, const QStringList& paths)
{
    setQueueOperations(workflow);
    mQueue->setFileCount(paths.size());
    QMetaObject::invokeMethod(mQueue, "startBatchForFilenames", Qt::QueuedConnection, Q_ARG(QStringList, paths));
    holdUntilRunEnds(workflow, nullptr);
}

void ImageAnalyzerController::onFinishedProcessBatchWithMsg()
{
    resetQueue();
    // Empty when every file passed; otherwise the log is written, the list emptied and the
    // text names the failed files and the log.
    const QString summary = mErrorManager->writeLogAndSummary();
    Prompt::information(nullptr, kFinishedTitle, summary.isEmpty() ? kBatchCompleted : summary);
}

void ImageAnalyzerController::handleError(QString filename, QString tag)
{
    // A single run has no batch log: its failures are kept with it and told when it ends
    // (its progress dialog has closed by then, so a refusal sent as progress is not seen).
    if (const QObject* operation = sender()) {
        for (Run& run : mRuns) {
            if (!run.single)
                continue;
            for (const QSharedPointer<Operation>& held : qAsConst(run.operations)) {
                if (held.data() == operation) {
                    run.errors.append({filename, tag});
                    return;
                }
            }
        }
    }
    mErrorManager->addError(filename, tag);
}

void ImageAnalyzerController::showRunErrors(const QList<QPair<QString, QString>>& errors)
{
    QStringList lines;
    for (const auto& error : errors) {
        // A tag the error log does not know is the operation's own sentence.
        QString reason = ErrorManager::reasonText(error.second);
        if (reason.isEmpty())
            reason = QStringLiteral(" - ") + error.second;
        const QString name = QFileInfo(error.first).fileName();
        lines.append(name.isEmpty() ? reason.mid(3) : name + reason);
    }
    Prompt::warning(nullptr, kProcessingTitle, lines.join(QLatin1Char('\n')));
}

void ImageAnalyzerController::handleMemory(bool askForPartitionLoad)
{
    Q_UNUSED(askForPartitionLoad)
    // Operations of a batch run several files at once, each may report; one box at a time.
    if (mShowingMemoryMessage)
        return;
    mShowingMemoryMessage = true;
    Prompt::instance().message(nullptr, QMessageBox::NoIcon, kMemoryTitle, kMemoryText, QMessageBox::Ok);
    mShowingMemoryMessage = false;
}

void ImageAnalyzerController::setConcurrentProgressReference(int nr)
{
    mProgressReference += nr;
}

void ImageAnalyzerController::clearProgress()
{
    mConcurrentProgress = 0;
    mProgressReference = 0;
}

void ImageAnalyzerController::globalProgressCount()
{
    mOperationIndex += 1;
}

void ImageAnalyzerController::handleConcurrentProgress(QString msg, int progress)
{
    if (!mProgressDialog)
        return;
    msg += QStringLiteral("<br>Operation ") + QStringLiteral("%1/%2").arg(mOperationIndex).arg(mOperationCount);
    mConcurrentProgress += progress;
    showProgressDialog();
    mProgressDialog->setLabelText(msg);
    mProgressDialog->setWindowTitle(pluginTexts::progressTitle);
    // Before any operation announced its frame count there is no 100 % mark: a busy
    // indicator rather than a division by zero.
    if (mConcurrentProgress == -1 || mProgressReference <= 0) {
        mProgressDialog->setRange(0, 0);
        return;
    }
    if (mProgressDialog->maximum() != 100)
        mProgressDialog->setRange(0, 100);
    const int percent = int(qint64(mConcurrentProgress) * 100 / mProgressReference);
    mProgressDialog->setValue(percent);
    if (percent == 100)
        closeProgressDialog();
}

void ImageAnalyzerController::showProgressDialog()
{
    if (mView)
        mView->setEnabled(false);
    if (!mProgressDialog->isActiveWindow())
        mProgressDialog->show();
}

void ImageAnalyzerController::closeProgressDialog()
{
    // The window takes input again also when the dialog already hid itself at 100 %.
    if (mView)
        mView->setEnabled(true);
    // Closed whether or not it has become the active window (offscreen and remote
    // sessions never activate it, and an open dialog would block the window); the
    // canceled() of a close by program is not a cancel.
    if (!mProgressDialog || !mProgressDialog->isVisible())
        return;
    mIgnoreCancel = true;
    mProgressDialog->close();
    mIgnoreCancel = false;
}
