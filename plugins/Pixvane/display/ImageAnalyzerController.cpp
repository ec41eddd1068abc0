#include "plugins/Pixvane/display/ImageAnalyzerController.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTreeWidgetItem>

#include "common/Prompt.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"
#include "plugins/Pixvane/display/ImageInfoDlg.h"

namespace {
const QString kAlign = QStringLiteral("Align");
const QString kWrongFile = QStringLiteral("The file selected does not contain correct information.");
} // namespace

ImageAnalyzerController::ImageAnalyzerController(QObject* parent) : QObject(parent)
{
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
    qRegisterMetaType<Image>("Image");
    createModel();
    createProgressDialog();
    createImageThread();
}

ImageAnalyzerController::~ImageAnalyzerController()
{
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
    }
    qDeleteAll(mPendingSpikes);
    mPendingSpikes.clear();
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
    mProgressDialog->setWindowModality(Qt::ApplicationModal);
    connect(mProgressDialog, &QProgressDialog::canceled, this, &ImageAnalyzerController::cancelProcess);
    // A new progress dialog shows itself after a while unless closed; closing it by program
    // emits canceled(), which is swallowed once.
    mProgressDialog->close();
    if (mIgnoreCancel)
        cancelProcess();
}

void ImageAnalyzerController::createImageThread()
{
    if (mImageThread)
        return;
    mImageThread = QSharedPointer<QThread>(new QThread);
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
    connect(v, &QObject::destroyed, this, &QObject::deleteLater);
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
    return mView;
}

// ---------------------------------------------------------------------------------------
// Documents

void ImageAnalyzerController::loadImages()
{
    const QString name = Prompt::instance().openFileName(mView, tr("Load Image File"), QString(),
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
    const QString name = Prompt::instance().saveFileName(mView, tr("Save Image File"), QString(),
                                                         QStringLiteral("Image Files (*.tif);;Orvex Files (*.orvex)"));
    if (!name.isEmpty())
        tab->saveImages(name);
}

void ImageAnalyzerController::loadRois()
{
    const QString name =
        Prompt::instance().openFileName(mView, tr("Load Roi File"), QString(), QStringLiteral("Roi Files (*.csv)"));
    if (!name.isEmpty())
        loadFromCsvFile(name);
}

void ImageAnalyzerController::onLoadSpikes()
{
    const QString name = Prompt::instance().openFileName(mView, tr("Load Spike File"), QString(),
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
        Prompt::instance().saveFileName(mView, tr("Save Roi File"), QString(), QStringLiteral("Roi Files (*.csv)"));
    if (!name.isEmpty())
        tab->saveRois(currentRoiList(), name);
}

void ImageAnalyzerController::onSaveSpikes()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab || !tab->hasSpikes())
        return;
    const QString name =
        Prompt::instance().saveFileName(mView, tr("Save File"), QString(), QStringLiteral("CSV Files (*.csv)"));
    if (!name.isEmpty())
        tab->saveSpikes(currentRoiList(), name);
}

void ImageAnalyzerController::exportTraces()
{
    DisplayTab* tab = mModel->currentTab();
    if (!tab || mModel->currentImages().size() < 1 || currentRoiList().size() < 1)
        return;
    const QString name =
        Prompt::instance().saveFileName(mView, tr("Save File"), QString(), QStringLiteral("CSV Files (*.csv)"));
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
    if (!mProgressDialog->isActiveWindow())
        mProgressDialog->show();
    mProgressDialog->setLabelText(msg);
    mProgressDialog->setWindowTitle(pluginTexts::progressTitle);
    if (progress == -1) {
        mProgressDialog->setRange(0, 0);
        return;
    }
    if (mProgressDialog->maximum() != 100)
        mProgressDialog->setRange(0, 100);
    mProgressDialog->setValue(progress);
    // Closed at 100 whether or not it has become the active window (offscreen and remote
    // sessions never activate it, and an open dialog would block the window).
    if (progress == 100 && mProgressDialog->isVisible()) {
        mIgnoreCancel = true;
        mProgressDialog->close();
        mIgnoreCancel = false;
    }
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
