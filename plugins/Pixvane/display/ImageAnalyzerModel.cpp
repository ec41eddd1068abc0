/*
 * Keeps the list of open display tabs and the contours of the regions they share. A tab's position
 * in the list is the index callers pass in, so it has to match the order of the window's tab bar.
 * Signals from a tab arrive in the private slots, which bring mContours up to date, pass the
 * change on to the other tabs where needed, and then emit the model's own signal. RoiItem::index()
 * is used as the position in mContours, so tabs must be renumbered after regions are removed.
 */
#include "plugins/Pixvane/display/ImageAnalyzerModel.h"

#include <QThread>

#include "image/OpenCvGraphicsWidget.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/DisplayTabPartition.h"

ImageAnalyzerModel::ImageAnalyzerModel(QObject* parent) : QObject(parent)
{
}

ImageAnalyzerModel::~ImageAnalyzerModel()
{
    // Each set deletes its own records, so pointers that collectRoiTraces handed out are dead from
    // here on, released or not.
    qDeleteAll(mTraceSets);
    mTraceSets.clear();
}

// ---------------------------------------------------------------------------------------
// Tabs

void ImageAnalyzerModel::addTab(QSharedPointer<QThread> thread, QString name, bool isDataFile)
{
    DisplayTab* tab = isDataFile ? new DisplayTabPartition(thread) : new DisplayTab(thread);

    connect(tab, &DisplayTab::roiSet, this, &ImageAnalyzerModel::onRoiSet);
    connect(tab, &DisplayTab::imageChanged, this, &ImageAnalyzerModel::updateProps);
    connect(tab, &DisplayTab::updateRoiList, this, &ImageAnalyzerModel::updateRoiList);
    connect(tab, &DisplayTab::onRoiListReceived, this, &ImageAnalyzerModel::onRoiListReceived);
    connect(tab, &DisplayTab::reportProgress, this, &ImageAnalyzerModel::reportProgress);
    connect(tab, &DisplayTab::clearCancellationFlags, this, &ImageAnalyzerModel::clearCancellationFlags);
    connect(tab, &DisplayTab::imagesLoaded, this, &ImageAnalyzerModel::onImageLoaded);
    connect(tab, &DisplayTab::finishedProcessing, this, &ImageAnalyzerModel::finishedProcessing);
    connect(tab, &DisplayTab::finishedLoadingSpikes, this, &ImageAnalyzerModel::finishedLoadingSpikes);
    connect(tab, &DisplayTab::roiChanged, this, &ImageAnalyzerModel::onRoiChanged);
    // A tab the window adopted goes with the window; the list never keeps a deleted tab.
    connect(tab, &QObject::destroyed, this, [this, tab] {
        // Only the address is compared here: when destroyed is emitted the DisplayTab part is
        // already gone, so the pointer must not be dereferenced. After removeTab there is nothing
        // left to remove.
        mTabs.removeAll(tab);
        if (mLoadedTab == tab)
            mLoadedTab = nullptr;
    });

    tab->setTabName(name);
    tab->setFrameInterval(mFrameInterval);
    tab->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    tab->setMinimumSize(50, 50);

    mTabs.append(tab);
    // mCurrentTab still names the old tab while the list has already grown. With a second tab, 0 <
    // 1 stops the first; with the very first tab, 0 < 0 fails and nothing is stopped.
    if (mCurrentTab >= 0 && mCurrentTab < mTabs.size() - 1)
        mTabs.at(mCurrentTab)->stopPlaying();
    mCurrentTab = mTabs.size() - 1;

    tab->setRoiShape(mRoiShape);
}

void ImageAnalyzerModel::removeTab(int index)
{
    if (index < 0 || index >= mTabs.size())
        return;
    // Taken out of the list before it is deleted, so no loop over mTabs can meet a dying tab.
    // Later tabs move down by one: with three tabs, removing 1 turns tab 2 into tab 1.
    DisplayTab* tab = mTabs.takeAt(index);
    if (mLoadedTab == tab)
        mLoadedTab = nullptr;
    delete tab;
    emit reportProgress(QStringLiteral("Done"), 100);
}

void ImageAnalyzerModel::setCurrentTab(int index)
{
    // QTabWidget reports -1 when it has no page left; the old index then stays, and currentTab()
    // checks it against the list.
    if (index < 0)
        return;
    if (mCurrentTab >= 0 && mCurrentTab < mTabs.size())
        mTabs.at(mCurrentTab)->stopPlaying();
    mCurrentTab = index;
}

DisplayTab* ImageAnalyzerModel::currentTab() const
{
    if (mCurrentTab < 0 || mCurrentTab >= mTabs.size())
        return nullptr;
    return mTabs.at(mCurrentTab);
}

// ---------------------------------------------------------------------------------------
// Current tab

int ImageAnalyzerModel::currentImageCount() const
{
    DisplayTab* tab = currentTab();
    return tab ? tab->imageCount() : 0;
}

QList<Image> ImageAnalyzerModel::currentImages() const
{
    DisplayTab* tab = currentTab();
    return tab ? tab->images() : QList<Image>();
}

ImageProperties ImageAnalyzerModel::currentImageProperties() const
{
    DisplayTab* tab = currentTab();
    return tab ? tab->currentImageProperties() : ImageProperties();
}

QList<RoiItem*>* ImageAnalyzerModel::currentRois()
{
    DisplayTab* tab = currentTab();
    if (tab)
        return tab->rois();
    mNoRois.clear();
    return &mNoRois;
}

DataSeries::DataMapPtr ImageAnalyzerModel::collectRoiTraces()
{
    auto* set = new TraceSet;
    if (DisplayTab* tab = currentTab()) {
        const QList<RoiItem*> rois = *tab->rois();
        for (const RoiItem* roi : rois) {
            if (!roi)
                continue;
            const QVector<QVector<double>> trace = roi->data();
            auto* series = new DataSeries;
            if (!trace.isEmpty())
                series->setData(trace.first(), trace.last());
            // The region's number as text is both the header and the map key.
            series->setHeader(QString::number(roi->index()));
            series->setProcessed(false);
            series->setShown(true);
            series->setTimeAxisHeader(QStringLiteral("bob"));
            // A region listed twice under one number: the later record replaces the earlier.
            if (DataSeries* earlier = set->map.value(series->getHeader())) {
                // Must leave records before the delete, or the set's destructor would delete it a
                // second time.
                set->records.removeOne(earlier);
                delete earlier;
            }
            set->map.insert(series->getHeader(), series);
            set->records.append(series);
        }
    }
    // Appended first, so the new set is the newest. A previous set that was released but kept for
    // being the newest is deleted by the next call.
    mTraceSets.append(set);
    dropReleasedTraceSets();
    // Sets are allocated one by one, so this address holds while mTraceSets grows or shrinks.
    return &set->map;
}

void ImageAnalyzerModel::releaseRoiTraces(DataSeries::DataMapPtr traces)
{
    // Sets are matched by the address of their map; a pointer that belongs to no set releases
    // nothing.
    for (TraceSet* set : qAsConst(mTraceSets)) {
        if (&set->map == traces)
            set->released = true;
    }
    dropReleasedTraceSets();
}

void ImageAnalyzerModel::dropReleasedTraceSets()
{
    // The newest set stays for whoever still looks at it; older released ones go.
    for (int i = mTraceSets.size() - 2; i >= 0; --i) {
        // Going down from size - 2 skips the newest set and keeps the indexes still to visit valid
        // after takeAt. With three sets it looks at 1, then 0; with one it does nothing.
        if (mTraceSets.at(i)->released)
            delete mTraceSets.takeAt(i);
    }
}

// ---------------------------------------------------------------------------------------
// Settings

void ImageAnalyzerModel::setFrameInterval(int ms)
{
    mFrameInterval = ms;
    // The loop runs over a copy of the list, so a tab added or removed during a call does not
    // disturb the iteration.
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->setFrameInterval(ms);
}

void ImageAnalyzerModel::setAutoContrast(bool on)
{
    mAutoContrast = on;
    if (DisplayTab* tab = currentTab())
        tab->setAutoContrast(on);
}

void ImageAnalyzerModel::setContrast(int value)
{
    // Contrast and range go to the current tab only and are not kept here, unlike the frame
    // interval.
    if (DisplayTab* tab = currentTab())
        tab->setContrast(value);
}

void ImageAnalyzerModel::setMinRange(int value)
{
    if (DisplayTab* tab = currentTab())
        tab->setMinRange(value);
}

void ImageAnalyzerModel::setMaxRange(int value)
{
    if (DisplayTab* tab = currentTab())
        tab->setMaxRange(value);
}

void ImageAnalyzerModel::setCurrentImages(QList<Image> frames)
{
    if (DisplayTab* tab = currentTab())
        tab->setImages(frames);
}

// ---------------------------------------------------------------------------------------
// Shared regions

void ImageAnalyzerModel::setContours(QVector<Contour> contours)
{
    mContours = contours;
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->createRoiItems(QVector<Contour>(contours), false);
}

void ImageAnalyzerModel::removeRois(QList<int> indexes)
{
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs) {
        QList<RoiItem*>* list = tab->rois();
        QList<RoiItem*> removed;
        // Indexes must be ascending and without duplicates. For {1, 3} region 3 goes first, then
        // 1; the other way round, removing 1 would shift the old region 4 into place 3.
        for (int i = indexes.size() - 1; i >= 0; --i) {
            const int index = indexes.at(i);
            if (index >= 0 && index < list->size())
                removed.append(list->takeAt(index));
        }
        tab->renumberRois();
        // Nothing lists them any more: released, not leaked.
        tab->releaseRoiItems(removed);
    }
    DisplayTab* current = currentTab();
    if (!current)
        return;
    // The shared contours are rebuilt from what the current tab still lists, after every tab has
    // dropped its items.
    mContours.clear();
    const QList<RoiItem*> remaining = *current->rois();
    // A null item still takes a place, so that positions in mContours and in the region list
    // agree.
    for (const RoiItem* item : remaining)
        mContours.append(item ? item->contour() : Contour());
    for (DisplayTab* tab : tabs)
        tab->setRoiContours(QVector<Contour>(mContours));
}

void ImageAnalyzerModel::cancelAll(bool dropRegions)
{
    mContours.clear();
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs) {
        tab->cancel();
        if (dropRegions) {
            // Copied before the clear, which would otherwise lose the pointers to release.
            const QList<RoiItem*> dropped = *tab->rois();
            tab->rois()->clear();
            tab->releaseRoiItems(dropped);
            tab->setRoiContours(mContours);
        }
    }
}

// ---------------------------------------------------------------------------------------
// From the tabs

void ImageAnalyzerModel::onRoiSet(RoiItem* roi)
{
    if (!roi)
        return;
    // A number below the count is a known region that was changed. With three contours, index 1
    // updates the second one, while index 3 is new and is appended.
    if (roi->index() < mContours.size()) {
        updateRoiList(QList<RoiItem*>() << roi);
        return;
    }
    mContours.append(roi->contour());
    // The tab that sent the region already holds it; the others get its contour.
    auto* sender = qobject_cast<DisplayTab*>(QObject::sender());
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs) {
        if (tab == sender || tab->rois()->contains(roi))
            continue;
        tab->addRoiContour(roi->contour());
    }
    emit roiItemAdded(roi);
}

void ImageAnalyzerModel::updateRoiList(QList<RoiItem*> items)
{
    for (const RoiItem* item : qAsConst(items)) {
        if (item && item->index() >= 0 && item->index() < mContours.size())
            mContours[item->index()] = item->contour();
    }
    // Sends the current tab's whole list, not just the items that changed.
    emit sendUpdateRoi(currentRois());
}

void ImageAnalyzerModel::onRoiListReceived()
{
    DisplayTab* current = currentTab();
    // Lists that arrive for tabs in the background are not announced.
    if (current && QObject::sender() == current)
        emit roiItemsSet(current->rois());
}

void ImageAnalyzerModel::onImageLoaded()
{
    // The shared regions go to the tab whose stack just loaded, which need not be the
    // current one when the user switched tabs while it loaded.
    DisplayTab* loaded = qobject_cast<DisplayTab*>(QObject::sender());
    if (!loaded || !mTabs.contains(loaded))
        loaded = currentTab();
    if (loaded && !mContours.isEmpty())
        loaded->createRoiItems(QVector<Contour>(mContours), false);
    // Set before the signal, so that receivers can ask loadedTab() which stack arrived.
    mLoadedTab = loaded;
    emit imageLoaded();
}

void ImageAnalyzerModel::onRoiChanged(Contour roi, int idx)
{
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->changeRoi(roi, idx);
}

void ImageAnalyzerModel::onFitInViewChanged(bool toggled)
{
    mFitInView = toggled;
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->setFitInView(toggled);
}

void ImageAnalyzerModel::resetFitInView()
{
    // Gives every tab the stored choice again; mFitInView itself changes only in
    // onFitInViewChanged.
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->setFitInView(mFitInView);
}

void ImageAnalyzerModel::onChangeSpacerPolicy(bool isUndocked)
{
    Q_UNUSED(isUndocked)
    // Resizing the view to its own size makes it lay out again after its dock moved.
    if (DisplayTab* tab = currentTab()) {
        OpenCvGraphicsWidget* view = tab->imageWidget();
        view->resize(view->size());
    }
}

void ImageAnalyzerModel::onRoiShapeChanged(RoiShape shape)
{
    mRoiShape = shape;
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->setRoiShape(shape);
}

void ImageAnalyzerModel::turnOffFitInView(double zoom)
{
    // Every tab takes this zoom, while onZoomChanged reaches the current tab only.
    const QList<DisplayTab*> tabs = mTabs;
    for (DisplayTab* tab : tabs)
        tab->setZoom(zoom);
}

void ImageAnalyzerModel::onZoomChanged(double zoom)
{
    if (DisplayTab* tab = currentTab())
        tab->setZoom(zoom);
}
