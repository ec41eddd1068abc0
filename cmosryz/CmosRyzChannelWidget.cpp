/*
 * Shows the camera tabs, a trace plot per region and the region list, and keeps them in step with
 * the regions drawn on the views. A package enters through onNewData: its frame goes to a tab, its
 * values go to the plots and, less often, to the list. A region is known by its index: mRois,
 * mRoiNames, mRoiPlots and the list rows run in parallel and must change together. A strip under
 * the plots carries the time axis and the event tags, whose ownership is shared with receivers
 * outside. setVideoTabs has to run before regions can exist.
 */
#include "cmosryz/CmosRyzChannelWidget.h"

#include <QDebug>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/Prompt.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"

namespace {
// 16-bit camera grey levels to 8 bits.
constexpr double to8Bits = 1.0 / 257.0;
// A graph is thinned once it holds this many points.
constexpr int maxGraphPoints = 100000;

// A graph holding maxGraphPoints or more loses its oldest points, as many as the elapsed
// seconds. True when it lost some.
bool thinGraph(QCPGraph* graph, double time)
{
    const int count = graph->dataCount();
    if (count < maxGraphPoints)
        return false;
    // At 600 s a graph of 100000 points has j = 600: points 0 to 599 go and 99400 stay, if their
    // times differ. Points with the same time as point j stay, so the strip, which gets several
    // points per time, can lose fewer. The clamp keeps a negative time or a very long run inside
    // the data.
    const int j = std::clamp(int(time), 0, count - 1);
    graph->data()->removeBefore((graph->data()->constBegin() + j)->key);
    return true;
}

QString glyph(int character)
{
    return QString(QChar(character));
}

// Column 0 holds the region's index into mRois, mRoiNames and mRoiPlots. The rows are renumbered
// after a deletion to keep this true. The -1 for no item fails the range checks of the callers.
int idOfRow(const QTreeWidgetItem* item)
{
    return item ? item->text(0).toInt() : -1;
}
} // namespace

CmosRyzChannelWidget::CmosRyzChannelWidget(QWidget* parent) : QWidget(parent), form(new Ui)
{
    // The order matters: setupRoiList and the connections use widgets that buildForm creates, and
    // setupRoiList also reads mHeaderLabels.
    buildForm();
    mHeaderLabels = QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("AREA (pixels)")};
    setupRoiList();
    connect(form->tb_hideVideo, &QToolButton::clicked, this, &CmosRyzChannelWidget::onHideVideo);
    connect(form->tabWidget, &QTabWidget::currentChanged, this, &CmosRyzChannelWidget::drawPendingFrame);
    connect(form->tv_roiList, &QTreeWidget::itemSelectionChanged, this, &CmosRyzChannelWidget::onRoiSelectionChanged);
    connect(form->tv_roiList, &QTreeWidget::doubleClicked, this, &CmosRyzChannelWidget::onRoiNameChange);
    form->tb_hideVideo->setWhatsThis(tr("Hides the camera views (and shows them again) so that the traces take "
                                        "the width."));
    form->tv_roiList->setWhatsThis(tr("The regions drawn on the camera views: their number, name and area in "
                                      "pixels. A region selected here is selected on the views; a double click "
                                      "renames it and Del deletes the selected ones, unless the regions are locked."));

    auto* del = new QShortcut(QKeySequence(QStringLiteral("Del")), this);
    del->setObjectName(QStringLiteral("Del"));
    del->setContext(Qt::WindowShortcut);
    connect(del, &QShortcut::activated, this, &CmosRyzChannelWidget::deleteRoiRequested);
    for (int i = 1; i <= 4; ++i) {
        const QString key = QStringLiteral("F%1").arg(i);
        auto* tagKey = new QShortcut(QKeySequence(key), this);
        // addTag reads this object name from its sender to learn which key was pressed, so the
        // name is data and not just a label.
        tagKey->setObjectName(key);
        tagKey->setContext(Qt::WindowShortcut);
        connect(tagKey, &QShortcut::activated, this, &CmosRyzChannelWidget::addTag);
    }
    createTimeAxisPlot();
}

// Runs while the strip still exists, since child widgets are deleted by the base class later. Tags
// held by nobody else die at the clear; the others live on, detached from the strip.
CmosRyzChannelWidget::~CmosRyzChannelWidget()
{
    // The model may still hold tags: they must outlive the strip without the strip deleting them.
    releaseTags();
    mTags.clear();
    delete form;
}

void CmosRyzChannelWidget::buildForm()
{
    // A name given before the form is built is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CmosRyzChannelWidget"));
    setWindowTitle(tr("Form"));
    resize(1119, 560);
    Ui& u = *form;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);

    // Video column: tabs, status bar; the hide button to its right.
    auto* videoColumn = new QVBoxLayout();
    u.tabWidget = new QTabWidget(this);
    u.tabWidget->setObjectName(QStringLiteral("tabWidget"));
    u.tabWidget->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
    u.tabWidget->setMinimumSize(0, 0);
    u.tabWidget->setMaximumSize(600, 600);
    videoColumn->addWidget(u.tabWidget, 1);

    u.statusBar = new QWidget(this);
    u.statusBar->setObjectName(QStringLiteral("statusBar"));
    u.statusBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    u.statusBar->setMinimumHeight(40);
    u.statusBar->setMaximumWidth(600);
    auto* status = new QHBoxLayout(u.statusBar);
    auto label = [&](const char* name, const QString& text, int minWidth) {
        auto* l = new QLabel(text, u.statusBar);
        l->setObjectName(QString::fromLatin1(name));
        if (minWidth > 0)
            l->setMinimumWidth(minWidth);
        return l;
    };
    auto line = [&](const char* name) {
        auto* f = new QFrame(u.statusBar);
        f->setObjectName(QString::fromLatin1(name));
        f->setFrameShape(QFrame::VLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    };
    u.label_14 = label("label_14", tr("Effective Sampling Rate:"), 0);
    u.status_fps = label("status_fps", QString(), 40);
    u.line_2 = line("line_2");
    u.label_7 = label("label_7", tr("Format: "), 0);
    u.lb_format = label("lb_format", QString(), 40);
    u.line_17 = line("line_17");
    u.label_25 = label("label_25", tr("Bin:"), 0);
    u.bin_Factor = label("bin_Factor", tr("No"), 40);
    status->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{u.label_14, u.status_fps, u.line_2, u.label_7, u.lb_format,
                                                      u.line_17, u.label_25, u.bin_Factor})
        status->addWidget(w);
    status->addStretch();
    videoColumn->addWidget(u.statusBar, 0, Qt::AlignHCenter);
    outer->addLayout(videoColumn);

    u.tb_hideVideo = new QToolButton(this);
    u.tb_hideVideo->setObjectName(QStringLiteral("tb_hideVideo"));
    u.tb_hideVideo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    u.tb_hideVideo->setText(QStringLiteral("H\ni\nd\ne\n \nV\ni\nd\ne\no"));
    // The icon provider can be null, in which case the button shows its text alone. The same check
    // guards the other uses.
    if (QtAwesome* awesome = getQtAwesome())
        u.tb_hideVideo->setIcon(awesome->icon(0xf0d9));
    u.tb_hideVideo->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    outer->addWidget(u.tb_hideVideo);

    // Region manager: plots over the time strip, and the list.
    u.dockWidgetROI = new QDockWidget(tr("ROI MANAGER"), this);
    u.dockWidgetROI->setObjectName(QStringLiteral("dockWidgetROI"));
    u.dockWidgetROI->setFeatures(QDockWidget::NoDockWidgetFeatures);
    u.dockWidgetROI->setMinimumSize(246, 229);
    u.dockWidgetROI->setMaximumSize(524287, 524287);
    auto* dockContents = new QWidget();
    dockContents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* dockLayout = new QVBoxLayout(dockContents);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    u.splitter = new QSplitter(Qt::Horizontal, dockContents);
    u.splitter->setObjectName(QStringLiteral("splitter"));
    u.splitter->setChildrenCollapsible(false);

    auto* plotColumn = new QWidget(u.splitter);
    plotColumn->setObjectName(QStringLiteral("plotColumn"));
    auto* plotLayout = new QVBoxLayout(plotColumn);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    auto* graphButtons = new QHBoxLayout();
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, plotColumn);
        b->setObjectName(QString::fromLatin1(name));
        graphButtons->addWidget(b);
        return b;
    };
    u.pb_cleargraph = button("pb_cleargraph", tr("Clear"));
    u.pb_optimalgraphzoom = button("pb_optimalgraphzoom", tr("Optimal Zoom"));
    u.pb_resetgraphzoom = button("pb_resetgraphzoom", tr("Reset Zoom"));
    plotLayout->addLayout(graphButtons);

    // A frameless scroll area of the plot column around a widget whose column has no margins.
    auto scrolledColumn = [plotColumn](const char* areaName, QWidget*& content, const char* contentName,
                                       QVBoxLayout*& column, const char* columnName) {
        auto* area = new QScrollArea(plotColumn);
        area->setObjectName(QString::fromLatin1(areaName));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        content = new QWidget();
        content->setObjectName(QString::fromLatin1(contentName));
        column = new QVBoxLayout(content);
        column->setObjectName(QString::fromLatin1(columnName));
        column->setContentsMargins(0, 0, 0, 0);
        area->setWidget(content);
        return area;
    };
    // createRoiPlot stacks the region plots in this area. The time strip gets a scroll area of its
    // own below, so it stays in sight while the plots scroll up and down.
    u.sa_roiGraphs =
        scrolledColumn("sa_roiGraphs", u.roiGraphScrollArea, "roiGraphScrollArea", u.verticalLayout_3, "verticalLayout_3");
    plotLayout->addWidget(u.sa_roiGraphs, 1);
    u.sa_XAxisArea = scrolledColumn("sa_XAxisArea", u.roiXAxisArea, "roiXAxisArea", u.verticalLayout_5, "verticalLayout_5");
    u.sa_XAxisArea->setLineWidth(0);
    u.sa_XAxisArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    plotLayout->addWidget(u.sa_XAxisArea);

    u.tv_roiList = new QTreeWidget(u.splitter);
    u.tv_roiList->setObjectName(QStringLiteral("tv_roiList"));
    u.tv_roiList->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    u.tv_roiList->setMinimumWidth(25);
    u.tv_roiList->setMaximumWidth(270);
    QFont listFont(QStringLiteral("Lato Light"), 8);
    listFont.setWeight(QFont::Normal);
    u.tv_roiList->setFont(listFont);
    u.tv_roiList->setStyleSheet(QStringLiteral("font: 8pt \"Lato Light\";"));
    u.tv_roiList->setEditTriggers(QAbstractItemView::SelectedClicked);
    u.tv_roiList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    u.tv_roiList->setTabKeyNavigation(false);
    u.tv_roiList->setAlternatingRowColors(false);
    u.tv_roiList->setUniformRowHeights(true);
    u.tv_roiList->setItemsExpandable(false);
    u.tv_roiList->header()->setDefaultSectionSize(50);
    u.tv_roiList->header()->setMinimumSectionSize(10);
    u.tv_roiList->header()->setStretchLastSection(true);
    u.splitter->addWidget(plotColumn);
    u.splitter->addWidget(u.tv_roiList);
    dockLayout->addWidget(u.splitter);
    u.dockWidgetROI->setWidget(dockContents);
    // The dock is the one item of the outer row with a stretch factor, so it takes the width that
    // is freed when onHideVideo hides the video column.
    outer->addWidget(u.dockWidgetROI, 1);

    // The graph buttons carry glyphs but nothing is connected to them yet: they stay hidden.
    const QFont glyphFont = getQtAwesome() ? getQtAwesome()->font(12) : font();
    u.pb_cleargraph->setText(glyph(0xf12d) + tr("Clear"));
    u.pb_optimalgraphzoom->setText(glyph(0xf00d) + tr(" Reset Zoom"));
    u.pb_resetgraphzoom->setText(glyph(0xf0b2) + tr(" Optimal Zoom"));
    for (QPushButton* b : {u.pb_cleargraph, u.pb_optimalgraphzoom, u.pb_resetgraphzoom}) {
        b->setFont(glyphFont);
        b->hide();
    }
}

void CmosRyzChannelWidget::setupRoiList()
{
    QTreeWidget* list = form->tv_roiList;
    list->setRootIsDecorated(false);
    list->setColumnCount(3);
    list->setHeaderLabels(mHeaderLabels);
    // The area is filled in for each row but stays hidden. The value columns of the tabs follow
    // from column 3 on, once onRoiSet has widened the list.
    list->setColumnHidden(2, true);
    list->setToolTip(tr("Double-click to change name of a ROI (not possible while Recording!)"));
}

// ---- Video tabs and frames

OpenCvGraphicsWidget* CmosRyzChannelWidget::createVideoView(const QString& name)
{
    auto* view = new OpenCvGraphicsWidget();
    view->setObjectName(name);
    view->setRoiShape(Circle);
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setFrameShape(QFrame::NoFrame);
    view->setMultiRoiMode(true);
    view->setFitInView(true);
    // A view made while the regions are locked starts locked too; lockRoiEditing reaches just the
    // views that exist when it is called.
    view->setRoiDrawingEnabled(!mRoiLocked);
    view->show();
    connect(view, &OpenCvGraphicsWidget::roiSet, this, &CmosRyzChannelWidget::onRoiSet);
    connect(view, &OpenCvGraphicsWidget::pixmapSet, this, &CmosRyzChannelWidget::pixmapSet);
    connect(view, &OpenCvGraphicsWidget::changeRoi, this, &CmosRyzChannelWidget::onRoiChanged);
    connect(view, &OpenCvGraphicsWidget::selectedRoisFromView, this, &CmosRyzChannelWidget::setSelectedRois);
    connect(view, &OpenCvGraphicsWidget::scrollChange, this, &CmosRyzChannelWidget::onScrollChanged);
    connect(view, &OpenCvGraphicsWidget::changeRoiScale, this, &CmosRyzChannelWidget::changeRoiScale);
    return view;
}

// Replaces the views and their pending frames. Tabs are numbered from 0, and that number is also
// the video index of a package and the graph index in each region plot. A missing name becomes an
// empty string.
void CmosRyzChannelWidget::setVideoTabs(int count, QStringList names)
{
    QTabWidget* tabs = form->tabWidget;
    // The old views: those on the tabs and those clearAll took off them; all are this widget's.
    QList<QWidget*> old;
    // Collected before the clear below, because QTabWidget::clear takes the pages off without
    // deleting them and they could no longer be reached through the tabs. The check against
    // duplicates in the next loop prevents a double delete, as a view is normally both on a tab
    // and in mVideoViews.
    for (int i = tabs->count() - 1; i >= 0; --i)
        old << tabs->widget(i);
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        if (!old.contains(view))
            old << view;
    tabs->clear();
    qDeleteAll(old);
    mVideoViews.clear();
    for (int i = 0; i < count; ++i) {
        const QString name = names.value(i);
        OpenCvGraphicsWidget* view = createVideoView(name);
        tabs->addTab(view, name);
        tabs->setCurrentIndex(i);
        mVideoViews.insert(i, view);
    }
    mVideoTabNames = names;
    mPendingFrames.clear();
    if (count > 0)
        tabs->setCurrentIndex(0);
}

void CmosRyzChannelWidget::showFrame(const cv::Mat& frame, int tab)
{
    if (frame.empty() || !frame.data)
        return;
    // Tab 0 supplies the frame for autoDetectRois and refreshRois. The copy shares the pixels and
    // keeps the original depth, which the detection needs.
    if (tab == 0)
        mLastFrame = frame;
    if (mSceneRectPending) {
        for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
            view->setSceneRect(0, 0, frame.rows, frame.cols);
        mSceneRectPending = false;
    }
    OpenCvGraphicsWidget* view = mVideoViews.value(tab);
    if (!view)
        return;
    // Only the tab in front is drawn; the others keep their frame (sharing its pixels) and draw
    // it when they come to the front, so hidden tabs cost nothing per frame.
    mPendingFrames.insert(tab, frame);
    if (form->tabWidget->currentWidget() == view)
        drawPendingFrame(tab);
}

// Also runs on each tab change, including index -1 when the last tab is removed; no view is found
// then and nothing is drawn. Taking the frame out of the map means that a frame is drawn once and
// its pixels are not held longer than needed.
void CmosRyzChannelWidget::drawPendingFrame(int tab)
{
    OpenCvGraphicsWidget* view = mVideoViews.value(tab);
    const cv::Mat frame = mPendingFrames.take(tab);
    if (!view || frame.empty())
        return;
    cv::Mat shown;
    // The factor maps the full 16-bit range onto 8 bits: 65535 becomes 255 and 32896 becomes 128.
    // A frame of another depth goes to the view as it is.
    if (frame.depth() == CV_16U)
        frame.convertTo(shown, CV_8U, to8Bits, 0);
    else
        shown = frame;
    view->setImage(shown);
    emit pixmapSet();
}

// ---- Regions

OpenCvGraphicsWidget* CmosRyzChannelWidget::lastView() const
{
    // The highest tab number. From three tabs on, this view may have contours that differ from
    // mRois, which is why several methods treat it apart.
    return mVideoViews.isEmpty() ? nullptr : mVideoViews.last();
}

void CmosRyzChannelWidget::addRoiRow(int id, const QString& name, int area)
{
    auto* item = new QTreeWidgetItem(form->tv_roiList);
    item->setText(0, QString::number(id));
    item->setText(1, name);
    item->setText(2, QString::number(area));
    item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    for (int c = 0; c < form->tv_roiList->columnCount(); ++c)
        form->tv_roiList->resizeColumnToContents(c);
}

// Adds one region to all the parallel lists. It runs as a slot when a view reports a new region
// and is called directly by loadRois. A contour without area, or one that arrives before there are
// tabs, is ignored.
void CmosRyzChannelWidget::onRoiSet(Contour roi)
{
    if (mVideoViews.isEmpty() || roi.area() == 0)
        return;
    // The view on which the region was drawn already has it. If the sender is not a view, origin
    // is null and each view gets the region.
    auto* origin = qobject_cast<OpenCvGraphicsWidget*>(sender());
    mRois.append(roi);
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        if (view != origin)
            view->addRoi(roi);
    // Must come before the count is raised, as the plot takes its label from mRoiCount. The third
    // region is thus labelled "ROI 2" and has id 2 and index 2 in the lists.
    createRoiPlot();

    // Done with the first region, when the tab names are known. With two tabs the list gets 5
    // columns: ID, name, area, and the values of tabs 0 and 1 in columns 3 and 4.
    if (!mHeaderBuilt) {
        mHeaderLabels = QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("AREA (pixels)")};
        mHeaderLabels << mVideoTabNames;
        form->tv_roiList->setColumnCount(3 + mVideoViews.size());
        form->tv_roiList->setHeaderLabels(mHeaderLabels);
        form->tv_roiList->setColumnHidden(2, true);
        mHeaderBuilt = true;
    }
    const QString name = QStringLiteral("ROI %1").arg(mRoiCount);
    addRoiRow(mRoiCount, name, roi.area());
    mRoiNames.append(name);
    emit roiNameChange(mRoiNames);

    ++mRoiCount;
    mTimeAxisPlot->show();
    emit roiChanged(roi);
}

// Carries a moved or resized region to the other views. With three or more tabs and sync off, the
// last view is separate: a change made there is just reported through changeRoiScale and does not
// enter mRois, and a change made elsewhere skips it. With tabs 0, 1 and 2, a change on tab 0 then
// reaches tab 1 but not tab 2. With fewer tabs the sync flag affects nothing here but the emitted
// signal.
void CmosRyzChannelWidget::onRoiChanged(Contour roi, int idx)
{
    auto* origin = qobject_cast<OpenCvGraphicsWidget*>(sender());
    OpenCvGraphicsWidget* last = lastView();
    const bool separateLast = mVideoViews.size() >= 3;
    if (!mSyncRoi && separateLast && origin && origin == last) {
        emit changeRoiScale(roi, idx);
        return;
    }
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews)) {
        if (view == origin)
            continue;
        if (!mSyncRoi && separateLast && view == last)
            continue;
        view->setRoi(roi, idx);
    }
    if (idx >= 0 && idx < mRois.size())
        mRois[idx] = roi;
    emit changeRoi(roi, idx, mSyncRoi);
}

void CmosRyzChannelWidget::setRoiScale(double scale)
{
    if (mVideoViews.size() >= 3) {
        // The view is given the change since the last call, not the absolute value, because its
        // contours already carry the earlier one. Going from 10 to 7 passes 3, and going back to
        // 10 passes -3. The scale is remembered even when there are too few tabs to use it.
        const int margin = int(mPreviousRoiScale - scale);
        lastView()->insetRois(margin);
    }
    mPreviousRoiScale = scale;
}

// Passes row numbers to the views, which works because the row number and the region id are the
// same.
void CmosRyzChannelWidget::onRoiSelectionChanged()
{
    QList<int> rows;
    QTreeWidget* list = form->tv_roiList;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (list->topLevelItem(row)->isSelected())
            rows << row;
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setSelectedRois(rows);
}

void CmosRyzChannelWidget::setSelectedRois(QList<int> selectedIdx)
{
    QTreeWidget* list = form->tv_roiList;
    // Without the blocker, each row that changes would trigger onRoiSelectionChanged with a
    // half-updated selection. The views are told once, after the loop.
    QSignalBlocker blocker(list);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        item->setSelected(selectedIdx.contains(idOfRow(item)));
    }
    blocker.unblock();
    onRoiSelectionChanged();
}

// The view that scrolled is already at the position, so it is left out.
void CmosRyzChannelWidget::onScrollChanged(int dx, int dy)
{
    auto* origin = qobject_cast<OpenCvGraphicsWidget*>(sender());
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        if (view != origin)
            view->setScrollPosition(dx, dy);
}

void CmosRyzChannelWidget::setSyncScroll(bool sync)
{
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setScrollSync(sync);
}

void CmosRyzChannelWidget::setZoom(int percent)
{
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setZoom(percent);
}

void CmosRyzChannelWidget::setFitInView(bool fit)
{
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setFitInView(fit);
}

// Rebuilds the views from mRois. The last view is included, so contours that it alone had are
// replaced as well.
void CmosRyzChannelWidget::updateRoiOnVideoTabs()
{
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews)) {
        view->clearRois();
        for (const Contour& roi : qAsConst(mRois))
            view->addRoi(roi);
    }
}

void CmosRyzChannelWidget::deleteRoiRequested()
{
    if (mRoiLocked)
        return;
    QTreeWidget* list = form->tv_roiList;
    QList<int> ids;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // The ids must be read before the items are deleted below, as they are stored in the items'
    // text.
    for (QTreeWidgetItem* item : selected)
        ids << idOfRow(item);
    if (ids.isEmpty())
        return;
    qDeleteAll(selected);
    // Going from the highest id to the lowest keeps the remaining ids valid while the lists
    // shrink. With regions 0 to 3 and ids 1 and 3 selected, 3 goes first and then 1; the old
    // regions 0 and 2 become 0 and 1. Receivers of removeRoi get the ids in this order and should
    // apply them one by one.
    std::sort(ids.begin(), ids.end(), std::greater<int>());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (int id : qAsConst(ids)) {
        if (id >= 0 && id < mRoiNames.size())
            mRoiNames.removeAt(id);
        if (id >= 0 && id < mRoiPlots.size()) {
            RoiPlot* plot = mRoiPlots.takeAt(id);
            form->verticalLayout_3->removeWidget(plot);
            delete plot;
        }
        if (id >= 0 && id < mRois.size())
            mRois.removeAt(id);
        --mRoiCount;
        emit removeRoi(id);
    }
    updateRoiOnVideoTabs();

    {
        // The rows are made anew so that their ids run from 0 without gaps again. Their value
        // columns stay empty until the next list refresh in onNewData.
        const QSignalBlocker blocker(list);
        list->clear();
    }
    for (int i = 0; i < mRois.size(); ++i)
        addRoiRow(i, mRoiNames.value(i), mRois.at(i).area());
    applyRoiNamesToPlots();
    // The plot with the legend may be among those deleted, so the legend is set up on whichever
    // plot is now first. With none left, the next createRoiPlot does it.
    if (mRoiPlots.isEmpty())
        mLegendPending = true;
    else
        setupLegend(mRoiPlots.first());
    if (mRois.isEmpty())
        mTimeAxisPlot->hide();
}

// Renames the first selected row, whichever cell was double-clicked. Cancel or an empty text
// leaves the old name.
void CmosRyzChannelWidget::onRoiNameChange(const QModelIndex& idx)
{
    Q_UNUSED(idx)
    if (mRoiLocked)
        return;
    QTreeWidget* list = form->tv_roiList;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    const int id = idOfRow(item);
    bool ok = false;
    const QString text = QInputDialog::getText(this, tr("Change ROI Name"), tr("Roi name:"), QLineEdit::Normal,
                                               item->text(1), &ok);
    if (!ok || text.isEmpty())
        return;
    // Region names are columns of the region files and of the recording headers, which are
    // separated by commas: a comma would shift every column after it.
    if (text.contains(QLatin1Char(','))) {
        Prompt::warning(this, tr("Change ROI Name"),
                        tr("A ROI name cannot contain a comma (\",\"): the ROI files and the recording headers "
                           "separate their columns with commas."));
        return;
    }
    if (id < 0 || id >= mRoiNames.size())
        return;
    // The name is held in the row, in mRoiNames and in the plot's label, and all three are updated
    // here. The signal carries the full list of names, not just the new one.
    item->setText(1, text);
    mRoiNames[id] = text;
    emit roiNameChange(mRoiNames);
    applyRoiNamesToPlots();
}

// Detaches the tags from the strip without destroying them. It has to run before mTags is emptied
// and while the strip still exists; the callers clear mTags afterwards.
void CmosRyzChannelWidget::releaseTags()
{
    for (const auto& tag : qAsConst(mTags)) {
        if (!tag)
            continue;
        // Off the strip's layer, so that it is neither drawn again nor left pointing at a layer
        // deleted with the strip.
        tag->setLayer(static_cast<QCPLayer*>(nullptr));
    }
    if (mTimeAxisPlot)
        mTimeAxisPlot->forgetItems();
}

// Empties all the parallel lists, the tags and the strip. Without tabs or regions it returns at
// once, and then clearSignal is not emitted either. The signal comes last, so receivers find the
// widget already empty.
void CmosRyzChannelWidget::clearRoi()
{
    if (mVideoViews.isEmpty() || mRois.isEmpty())
        return;
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->clearRois();
    for (RoiPlot* plot : qAsConst(mRoiPlots)) {
        form->verticalLayout_3->removeWidget(plot);
        // The layout does not own the plots, so they are deleted here, before the list of pointers
        // is cleared.
        delete plot;
    }
    releaseTags();
    mTimeAxisPlot->graph(0)->data()->clear();
    mRoiNames.clear();
    mRoiPlots.clear();
    mRois.resize(0);
    mTags.clear();
    mRoiCount = 0;
    mLegendPending = true;
    {
        const QSignalBlocker blocker(form->tv_roiList);
        form->tv_roiList->clear();
    }
    mTimeAxisPlot->hide();
    mSceneRectPending = true;
    emit clearSignal();
}

void CmosRyzChannelWidget::clearAll()
{
    QTabWidget* tabs = form->tabWidget;
    // The views stay with mVideoViews until the next setVideoTabs.
    while (tabs->count() > 0) {
        QWidget* w = tabs->widget(0);
        tabs->removeTab(0);
        // removeTab does not delete the page. Keeping the views in mVideoViews also lets clearRoi
        // below do its work, since it returns early when that map is empty.
        w->setParent(nullptr);
    }
    clearRoi();
}

// The first set holds the contours of the first tab. From three tabs on, a second set holds those
// of the last tab, which may differ. loadRois takes the same layout, so a result can be loaded
// again.
QVector<QVector<Contour>> CmosRyzChannelWidget::getRois() const
{
    QVector<QVector<Contour>> rois;
    if (mVideoViews.isEmpty())
        return rois;
    rois.append(mVideoViews.first()->getRois());
    if (mVideoViews.size() >= 3)
        rois.append(lastView()->getRois());
    return rois;
}

// Replaces the current regions. The arguments are taken by value because clearRoi empties mRois
// and mRoiNames, which refreshRois passes in. An empty list of sets or of names changes nothing.
void CmosRyzChannelWidget::loadRois(QVector<QVector<Contour>> rois, QStringList roiNames)
{
    if (rois.isEmpty() || roiNames.isEmpty())
        return;
    if (mVideoViews.isEmpty()) {
        // Regions lie on the video tabs of an acquisition; before one is configured there is
        // nothing to put them on, and they would be dropped without a word.
        const bool anyRegion = std::any_of(rois.cbegin(), rois.cend(), [](const QVector<Contour>& set) {
            return !set.isEmpty();
        });
        if (anyRegion)
            Prompt::warning(this, tr("Load Roi File"),
                            tr("No region is loaded: regions lie on the video of an acquisition, and none is "
                               "configured yet. Set one up with \"New / Edit\" or load a configuration, then "
                               "load the region file again."));
        return;
    }
    clearRoi();
    for (const Contour& roi : qAsConst(rois.first()))
        onRoiSet(roi);
    // onRoiSet has put the first set on all the views, so the last view already has a contour at
    // each index, and the further sets overwrite these there.
    if (mVideoViews.size() >= 3) {
        OpenCvGraphicsWidget* last = lastView();
        for (int k = 1; k < rois.size(); ++k)
            for (int j = 0; j < rois.at(k).size(); ++j)
                last->setRoi(rois.at(k).at(j), j);
    }
    QTreeWidget* list = form->tv_roiList;
    // Three regions with two names leave the third with its default "ROI 2"; names beyond the
    // number of regions are ignored.
    for (int i = 0; i < roiNames.size() && i < mRois.size(); ++i) {
        if (QTreeWidgetItem* item = list->topLevelItem(i))
            item->setText(1, roiNames.at(i));
        mRoiNames[i] = roiNames.at(i);
    }
    emit roiNameChange(mRoiNames);
    applyRoiNamesToPlots();
}

// Puts the last frame of tab 0 on all the tabs and loads the current regions again. Loading goes
// through clearRoi, so if there are regions their plots start empty and the tags are dropped.
void CmosRyzChannelWidget::refreshRois()
{
    for (int i = 0; i < mVideoViews.size(); ++i)
        showFrame(mLastFrame, i);
    loadRois(QVector<QVector<Contour>>{mRois}, QStringList(mRoiNames));
}

// The flag also stops deleting and renaming and is applied to views made later, whereas
// blockRoiDrawing just switches drawing on the present views and leaves the flag alone.
void CmosRyzChannelWidget::lockRoiEditing(bool locked)
{
    mRoiLocked = locked;
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setRoiDrawingEnabled(!locked);
}

void CmosRyzChannelWidget::blockRoiDrawing(bool block)
{
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        view->setRoiDrawingEnabled(!block);
}

void CmosRyzChannelWidget::onHideVideo()
{
    mVideoVisible = !mVideoVisible;
    if (QtAwesome* awesome = getQtAwesome())
        form->tb_hideVideo->setIcon(awesome->icon(mVideoVisible ? 0xf0d9 : 0xf0da));
    form->statusBar->setVisible(mVideoVisible);
    form->tabWidget->setVisible(mVideoVisible);
    // While the video is hidden, onNewData does not call showFrame, so no newer frame is waiting
    // from that time. If none is pending for this tab, the old picture stays until the next
    // package.
    if (mVideoVisible)
        drawPendingFrame(form->tabWidget->currentIndex());
    emit showVideo(mVideoVisible);
}

void CmosRyzChannelWidget::setSettings(QSharedPointer<CmosRyzSettings> settings)
{
    if (!settings)
        return;
    const int factor = settings->getBinFactor();
    // A factor of 2 gives "2x2", as arg replaces both places that carry the same number.
    form->bin_Factor->setText(factor == 1 ? tr("No") : QStringLiteral("%1x%1").arg(factor));
    form->status_fps->setText(QStringLiteral("%1 Hz").arg(QString::number(settings->getSamplingRate(), 'g', 6)));
}

// Shows what stands between the first opening and the last closing parenthesis: "Y16 (640x480)"
// gives "640x480". A text without parentheses leaves the label as it was.
void CmosRyzChannelWidget::setFormat(const QString& text)
{
    static const QRegularExpression inParentheses(QStringLiteral("\\((.*)\\)"));
    const QRegularExpressionMatch match = inParentheses.match(text);
    if (match.hasMatch())
        form->lb_format->setText(match.captured(1));
}

// ---- Automatic detection

CmosRyzChannelWidget::Detection CmosRyzChannelWidget::detectRois(const cv::Mat& frame)
{
    // Finds bright spots in a single-channel 16-bit frame; another type gives an empty result. The
    // idea is to keep pixels that are bright but not on a dark gap, shrink them to the cores of
    // the spots so that touching spots come apart, and grow the cores back a little.
    Detection found;
    if (frame.empty() || !frame.data || frame.type() != CV_16UC1)
        return found;

    cv::Mat f, b, l, l8, e, b8, t, o, c, d, dt, p;
    frame.convertTo(f, CV_32F, 1, 0);
    // Smooths first, because the Laplace filter below would amplify single-pixel noise.
    cv::GaussianBlur(f, b, cv::Size(5, 5), 0, 0, cv::BORDER_DEFAULT);
    const cv::Mat laplace = (cv::Mat_<float>(3, 3) << 1, 1, 1, 1, -8, 1, 1, 1, 1);
    // The kernel sums the eight neighbours and subtracts eight times the centre. A pixel of 1000
    // among neighbours of 2000 gives 16000 - 8000 = 8000, which is 31 after scaling; a flat area
    // gives 0.
    cv::filter2D(b, l, CV_32F, laplace, cv::Point(-1, -1), 0, cv::BORDER_DEFAULT);
    // Saturating: only the positive response (darker than the neighbours, gaps between spots)
    // stays.
    l.convertTo(l8, CV_8U, to8Bits, 0);
    // With THRESH_OTSU the 0 passed here is not used: the threshold is computed from the
    // histogram.
    cv::threshold(l8, e, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    b.convertTo(b8, CV_8U, to8Bits, 0);
    // The background window is clipped to the frame: a frame under 10 x 10 pixels is read
    // inside its bounds only.
    const cv::Rect corner(0, 0, std::min(10, b8.cols), std::min(10, b8.rows));
    const double background = cv::mean(b8(corner))[0];
    // The top left corner stands for the background, so a spot lying there raises the threshold. A
    // background of 20 gives 22, and pixels of 23 or more count as bright.
    cv::threshold(b8, t, 1.1 * background, 255, cv::THRESH_BINARY);
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3), cv::Point(-1, -1));
    // Opening removes specks from the gap mask, and closing with three rounds then bridges breaks
    // in the gap lines.
    cv::morphologyEx(e, o, cv::MORPH_OPEN, cross, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    cv::morphologyEx(o, c, cv::MORPH_CLOSE, cross, cv::Point(-1, -1), 3, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
    cv::Mat notC, notT;
    // The subtraction saturates at 0, so d is 255 just where the pixel is bright (t = 255) and not
    // on a gap (c = 0); the other three combinations give 0.
    cv::subtract(cv::Scalar(255), c, notC);
    cv::subtract(cv::Scalar(255), t, notT);
    cv::subtract(notC, notT, d);
    // Each pixel gets its distance to the nearest zero pixel, scaled so that the deepest one in
    // the frame is 1. The cut at 0.5 is relative to that one: if the deepest lies 40 pixels
    // inside, pixels up to 20 deep go, and a spot whose centre is 15 deep disappears altogether.
    cv::distanceTransform(d, dt, cv::DIST_L2, 3, CV_32F);
    cv::normalize(dt, dt, 0, 1, cv::NORM_MINMAX);
    cv::threshold(dt, p, 0.5, 255, cv::THRESH_BINARY);
    // Five rounds with a 3 x 3 square grow each core by 5 pixels on each side. This makes up for
    // part of what the cut took away.
    cv::dilate(p, p, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 5, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::Mat p8;
    // findContours needs an 8-bit mask here, and p is still floating point.
    p.convertTo(p8, CV_8U, 1, 0);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(p8, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    for (const auto& points : contours) {
        Contour roi;
        roi.setFromCvPoints(points);
        // Small remains are dropped before they get a number. The name uses the count before the
        // append, so accepted regions run from "ROI 0" without gaps.
        if (roi.area() < 100)
            continue;
        found.names << QStringLiteral("ROI %1").arg(found.rois.size());
        found.rois.append(roi);
    }
    return found;
}

void CmosRyzChannelWidget::autoDetectRois()
{
    if (mLastFrame.empty() || !mLastFrame.data)
        return;
    const Detection found = detectRois(mLastFrame);
    // Nothing accepted: the names are empty and the current regions stay.
    loadRois(QVector<QVector<Contour>>{found.rois}, found.names);
}

// ---- Traces

void CmosRyzChannelWidget::createTimeAxisPlot()
{
    Ui& u = *form;
    mTimeAxisPlot = new RoiPlot(u.roiXAxisArea);
    mTimeAxisPlot->setObjectName(QStringLiteral("qcp_xAxis"));
    mTimeAxisPlot->setGridVisible(false);
    QCPAxisRect* rect = mTimeAxisPlot->axisRect(0);
    rect->setupFullAxesBox(true);
    rect->setMinimumMargins(QMargins(72, 0, 20, 0));
    rect->setAutoMargins(QCP::msAll);
    rect->setMargins(QMargins(50, 0, 20, 0));
    mTimeAxisPlot->yAxis->setVisible(false);
    mTimeAxisPlot->yAxis->setTicks(false);
    mTimeAxisPlot->yAxis->setTickLabels(false);
    mTimeAxisPlot->xAxis->grid()->setVisible(true);
    mTimeAxisPlot->yAxis->grid()->setVisible(false);
    mTimeAxisPlot->yAxis2->setVisible(false);
    mTimeAxisPlot->yAxis2->setTicks(false);
    mTimeAxisPlot->yAxis2->setTickLabels(false);
    mTimeAxisPlot->xAxis2->setVisible(false);
    mTimeAxisPlot->setMaximumHeight(50);
    mTimeAxisPlot->plotLayout()->setRowSpacing(0);
    rect->axis(QCPAxis::atLeft)->setVisible(false);
    // Graph 0 of the strip shows no trace. addPoint gives it zeros at the package times, and tags
    // are fixed to these points.
    mTimeAxisPlot->addRoiGraph(QStringLiteral("tagClipper"));
    connect(mTimeAxisPlot, &RoiPlot::zoomEvent, this, &CmosRyzChannelWidget::onZoomEvent);
    connect(mTimeAxisPlot, &RoiPlot::sendRangeX, this, &CmosRyzChannelWidget::onRangeXChange);
    mTimeAxisPlot->setXAxisVisible(true);
    u.verticalLayout_5->addWidget(mTimeAxisPlot);
    // Hidden until onRoiSet adds the first region, and hidden again when the last one goes.
    mTimeAxisPlot->hide();
}

RoiPlot* CmosRyzChannelWidget::createRoiPlot()
{
    Ui& u = *form;
    auto* plot = new RoiPlot(u.roiGraphScrollArea);
    plot->setObjectName(QStringLiteral("qcp_roi"));
    plot->setYLabel(QStringLiteral("ROI %1").arg(mRoiCount));
    plot->setGridVisible(false);
    plot->setMaxY(65550);
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plot->setFocusPolicy(Qt::TabFocus);
    // Means of 16-bit pixels end at 65535, so this range shows them in full with a margin.
    plot->setYRange(QCPRange(-1, 70000));
    plot->yAxis->ticker()->setTickCount(3);
    plot->setXAxisVisible(false);
    // The current scroll settings are handed over here because setAutoscroll and
    // setAutoscrollWindow reach just the plots that exist at the time.
    plot->setScrollWindow(mAutoscrollWindow);
    plot->setAutoScroll(mAutoscroll);
    // One graph per tab in tab order, so that addPoint can use the video index as the graph index.
    // It has to come before setupLegend, which makes its entries from the graphs.
    for (OpenCvGraphicsWidget* view : qAsConst(mVideoViews))
        plot->addRoiGraph(view->objectName());
    connect(plot, &RoiPlot::zoomEvent, this, &CmosRyzChannelWidget::onZoomEvent);
    connect(plot, &RoiPlot::sendRangeX, this, &CmosRyzChannelWidget::onRangeXChange);
    if (mLegendPending) {
        setupLegend(plot);
        mLegendPending = false;
    }
    mRoiPlots.append(plot);
    u.verticalLayout_3->addWidget(plot);
    return plot;
}

void CmosRyzChannelWidget::setupLegend(RoiPlot* plot)
{
    if (!plot)
        return;
    QFont legendFont(QStringLiteral("sans"), 10);
    legendFont.setWeight(QFont::Normal);
    QCPLegend* legend = plot->legend;
    if (!legend) {
        legend = new QCPLegend;
        plot->legend = legend;
    }
    legend->setTextColor(Qt::gray);
    legend->setFont(legendFont);
    // The entries are built anew, since deleteRoiRequested can call this again for a plot that
    // already has its legend.
    legend->clearItems();
    legend->setVisible(false);
    legend->setBrush(QBrush(QColor(48, 47, 47, 255)));
    legend->setBorderPen(QPen(QBrush(Qt::gray, Qt::SolidPattern), 2));
    QCPLayoutInset* inset = plot->axisRect(0)->insetLayout();
    if (legend->layout() != inset) {
        if (legend->layout())
            legend->layout()->take(legend);
        inset->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    }
    inset->setMargins(QMargins(12, 12, 12, 12));
    legend->setLayer(QStringLiteral("legend"));
    for (int i = 0; i < plot->graphCount(); ++i)
        plot->graph(i)->addToLegend(legend);
    legend->setVisible(true);
}

void CmosRyzChannelWidget::applyRoiNamesToPlots()
{
    for (int i = 0; i < mRoiPlots.size() && i < mRoiNames.size(); ++i)
        mRoiPlots.at(i)->setYLabel(mRoiNames.at(i));
}

// Takes one package: a frame of one tab with the region means measured on it. The time is stored
// first, as addTag places events at the time of the latest package. A package without region
// indices or with a negative time still shows its frame but adds no points and is not counted.
void CmosRyzChannelWidget::onNewData(QSharedPointer<CmosRyzData> data)
{
    if (!data)
        return;
    const double time = data->getTimestamp();
    mCurrentTime = time;
    const int channel = data->getVideoIndex();
    if (mVideoVisible)
        showFrame(data->getFrame(), channel);
    const QList<int> indices = data->getRoiIndices();
    const QList<double> values = data->getRoiValues();
    if (indices.isEmpty() || time < 0)
        return;
    // The step is one more than the number of tabs so that the refresh moves through them. With
    // three tabs whose packages come in turn, packages 0, 4 and 8 belong to tabs 0, 1 and 2; a
    // step of three would refresh the same tab each time.
    const bool refreshList = mPackageCount % (mVideoViews.size() + 1) == 0;
    for (int i = 0; i < indices.size() && i < values.size(); ++i) {
        addPoint(time, values.at(i), indices.at(i), channel);
        if (refreshList)
            setRoiValue(values.at(i), i, channel);
    }
    ++mPackageCount;
}

// An unknown region or channel adds nothing to the plots, but the strip gets its point all the
// same.
void CmosRyzChannelWidget::addPoint(double time, double value, int region, int channel)
{
    if (region >= 0 && region < mRoiPlots.size()) {
        RoiPlot* plot = mRoiPlots.at(region);
        if (channel >= 0 && channel < plot->graphCount()) {
            QCPGraph* graph = plot->graph(channel);
            graph->addData(time, value);
            const QCPRange range = plot->xAxis->range();
            // Extending to one second past the point avoids moving the axis for each value: with
            // the limit at 10, a point at 10.02 sets it to 11.02, and the next change comes after
            // that. The strip follows so that its time axis matches the plots.
            if (time > range.upper) {
                plot->xAxis->setRangeUpper(time + 1);
                mTimeAxisPlot->xAxis->setRangeUpper(time + 1);
            }
            thinGraph(graph, time);
            // The count does not change within a package, so with four regions a plot is redrawn
            // at every fourth package that reaches it. This limits the drawing cost as regions are
            // added. The size cannot be 0 here, as region is below it.
            if (mPackageCount % mRoiPlots.size() == 0)
                plot->scrollAndReplot();
        }
    }
    // The strip gets a point for every value of every package: it is thinned by the same rule,
    // and a tag older than what remains keeps a point at its own time to sit on.
    QCPGraph* strip = mTimeAxisPlot->graph(0);
    strip->addData(time, 0);
    if (thinGraph(strip, time)) {
        // Read once before the loop, because each point added for an old tag becomes the new
        // beginning of the data. Without such a point the tracer would move to the first one left.
        const double first = strip->data()->constBegin()->key;
        for (const auto& tag : qAsConst(mTags))
            if (tag && tag->getTime() < first)
                strip->addData(tag->getTime(), 0);
    }
}

// Writes to column 3 + channel of the row with this id. A mean of 1234.56 shows as "1235"; the tip
// is emptied again when the region is back inside the frame.
void CmosRyzChannelWidget::setRoiValue(double value, int id, int channel)
{
    // A region with no pixel inside the frame has no mean: it says so rather than show a number.
    const bool outside = !std::isfinite(value);
    const QString text = outside ? tr("outside") : QString::number(double(qRound64(value)), 'g', 6);
    const QString tip = outside ? tr("The region lies outside the frame") : QString();
    QTreeWidget* list = form->tv_roiList;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list->topLevelItem(row);
        if (idOfRow(item) == id) {
            item->setText(3 + channel, text);
            item->setToolTip(3 + channel, tip);
        }
    }
}

void CmosRyzChannelWidget::setAutoscroll(bool on)
{
    // Kept for plots that createRoiPlot makes later.
    mAutoscroll = on;
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        plot->setAutoScroll(on);
}

void CmosRyzChannelWidget::setAutoscrollWindow(double seconds)
{
    mAutoscrollWindow = seconds;
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        plot->setScrollWindow(seconds);
}

// Keeps the time range of the plots and the strip together. The one that reported the change
// already has it and is skipped.
void CmosRyzChannelWidget::onRangeXChange(QCPRange range)
{
    QObject* origin = sender();
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        if (plot != origin)
            plot->setRangeX(range);
    if (mTimeAxisPlot != origin)
        mTimeAxisPlot->setRangeX(range);
}

// The wheel event is repeated on the other plots and on the strip; applying it again to the sender
// would zoom that one twice.
void CmosRyzChannelWidget::onZoomEvent(QWheelEvent* event)
{
    QObject* origin = sender();
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        if (plot != origin)
            plot->applyZoomEvent(event);
    if (mTimeAxisPlot != origin)
        mTimeAxisPlot->applyZoomEvent(event);
}

void CmosRyzChannelWidget::resetGraphZoom(bool isLive)
{
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        plot->resetZoom(isLive);
    // The strip is reset with false even in live mode, unlike the region plots.
    mTimeAxisPlot->resetZoom(false);
}

void CmosRyzChannelWidget::resetGraphZoomOptimal()
{
    for (RoiPlot* plot : qAsConst(mRoiPlots))
        plot->rescaleAndReplot();
    mTimeAxisPlot->rescaleAndReplot();
}

// Empties the traces but keeps the regions. With the package count back at 0, the next package
// with values refreshes the list and redraws the plots it reaches.
void CmosRyzChannelWidget::clearGraphs()
{
    mPackageCount = 0;
    for (RoiPlot* plot : qAsConst(mRoiPlots)) {
        plot->clearAllData();
        plot->resetZoom(false);
    }
    mTimeAxisPlot->graph(0)->data()->clear();
    mTimeAxisPlot->resetZoom(false);
    // The tags are taken off the strip before the list lets go of them, so those that others still
    // hold stay valid.
    releaseTags();
    mTags.clear();
    mTimeAxisPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Marks an event at the time of the latest package, not at the moment of the key press. Without
// regions the key does nothing.
void CmosRyzChannelWidget::addTag()
{
    if (mRoiPlots.isEmpty())
        return;
    const QString name = sender() ? sender()->objectName() : QString();
    auto* tracer = new CmosRyzTraceTag(mTimeAxisPlot);
    // Held by shared pointers only (this widget, and the model while recording): the strip
    // must not delete it as its child as well.
    tracer->setParent(nullptr);
    QSharedPointer<CmosRyzTraceTag> tag(tracer);
    // The strip's last graph is the zero line from createTimeAxisPlot; the key below picks the
    // point on it.
    tag->setGraph(mTimeAxisPlot->graph(mTimeAxisPlot->graphCount() - 1));
    tag->setGraphKey(mCurrentTime);
    tag->setStyle(QCPItemTracer::tsCircle);
    tag->setSize(9);
    tag->setSourceName(name);
    // F1, F2 and F3 get their own colours; F4 and a call without a sender keep yellow.
    QColor color = Qt::yellow;
    if (name == QLatin1String("F1"))
        color = Qt::red;
    else if (name == QLatin1String("F2"))
        color = Qt::green;
    else if (name == QLatin1String("F3"))
        color = Qt::cyan;
    tag->setPen(QPen(color));
    tag->setBrush(QBrush(color, Qt::SolidPattern));
    // "F3" splits into an empty part and "3", giving 3. Keeping empty parts means that last()
    // finds an element even for an empty name, which gives 0.
    tag->setEventNumber(name.split(QLatin1Char('F'), Qt::KeepEmptyParts, Qt::CaseSensitive).last().toInt());
    tag->setSelectable(true);
    tag->setClipAxisRect(mTimeAxisPlot->axisRect(0));
    // addPoint uses this time to keep a point under the tag when the strip is thinned.
    tag->setTime(mCurrentTime);
    tag->setLabel(QStringLiteral("%1 Event; Time: %2").arg(name).arg(mCurrentTime));
    mTags.append(tag);
    mTimeAxisPlot->replot(QCustomPlot::rpRefreshHint);
    emit sendNewTag(tag);
}
