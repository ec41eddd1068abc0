/*
 * Builds the simulator's main window and keeps its tree, configuration frames and light views in
 * step with one SimulatorModel. Model signals drive the updates: changed items reach
 * updateMainWidget, inserted and removed rows reach addNewItemFrame and removeFrame, and a tree
 * selection reaches replaceToolBox, which brings the item's frame to the front. Fiber and
 * electrode frames are built on demand by configFrame and kept in m_frames, keyed by item pointer,
 * so an entry has to go before its item does. A Monte-Carlo run goes from launchMonteCarlo to
 * processMonteCarloOutput, which puts the result in a new tab; closeResultTab frees both. Tab 0
 * holds the live editor, and several methods rely on that index.
 */
#include "plugins/Photonel/view/MainWidget.h"

#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "plugins/Photonel/model/CompleteSimulation.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/MonteCarloModel.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "plugins/Photonel/view/ConfigElectrode.h"
#include "plugins/Photonel/view/ConfigFrame.h"
#include "plugins/Photonel/view/ConfigOpticalFiber.h"
#include "plugins/Photonel/view/PositionSelectWidget.h"
#include "plugins/Photonel/view/SimulationGraphicsView.h"
#include "common/LogCategories.h"

namespace Photonel {
namespace View {

const char* const kBeginSimulation = "Begin simulation";
const char* const kCancelSimulation = "Cancel simulation";

namespace {

// Result tabs are numbered for the life of the process.
int g_monteCarloTabs = 0;

// Accepts null, because QStandardItem::child returns null for an empty cell and itemFromIndex does
// so for an invalid index; callers pass both results on unchecked.
bool isFiberOrElectrode(const QStandardItem* item)
{
    return item && (item->type() == Model::OpticalFiberType || item->type() == Model::ElectrodeType);
}

QPushButton* newButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

// The order matters. The model comes first because the tree and the frames are built on it, and
// the tree gets its model before its selection model is connected, since setModel installs a new
// selection model. The signals are connected before the first fiber is added, and the editor tab
// comes last, so the changes made during set-up find no view to redraw.
MainWidget::MainWidget(QWidget* parent)
    : QWidget(parent)
{
    m_model = new Model::SimulatorModel(this);
    setupForm();

    m_treeView->setModel(m_model);
    m_treeView->header()->hide();
    m_treeView->expand(m_model->opticalFibersRoot()->index());
    m_treeView->expand(m_model->electrodesRoot()->index());

    m_probeNameLabel->setText(QString());
    m_saveSimButton->setEnabled(false);

    // The fixed items' frames; a fiber's or an electrode's is made when it is first shown.
    for (QStandardItem* item : m_model->allItems()) {
        // Skipped items get their frame from configFrame, which also makes the connections a
        // fiber's or an electrode's frame needs.
        if (isFiberOrElectrode(item))
            continue;
        ConfigFrame* frame = WidgetFactory::createConfigFrame(item, this);
        if (!frame)
            continue;
        m_frames.insert(item, frame);
        m_configPanel->addWidget(frame);
        connect(frame, &ConfigFrame::newGraphicsCreated, this, &MainWidget::addNewGraphicsLight);
        connect(frame, &ConfigFrame::updateStatusBar, this, &MainWidget::setStatusLabelText);
    }
    // A stacked widget shows the first page it was given, whichever item that was, so the general
    // configuration is brought to the front explicitly.
    showFrameOf(m_model->optogenetics());

    // These three clicks are passed on as signals of this widget; the saving and loading are left
    // to whatever is connected to them.
    connect(m_saveProbeButton, &QPushButton::clicked, this, &MainWidget::saveButtonPressed);
    connect(m_loadProbeButton, &QPushButton::clicked, this, &MainWidget::loadButtonPressed);
    connect(m_saveSimButton, &QPushButton::clicked, this, &MainWidget::saveSimulation);

    connect(m_treeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWidget::replaceToolBox);
    connect(m_model, &QStandardItemModel::itemChanged, this, &MainWidget::updateMainWidget);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &MainWidget::addNewItemFrame);
    // The frames are dropped while the rows still exist, because removeFrame looks the items up by
    // row. The redraw waits for rowsRemoved, when the model no longer holds them.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &MainWidget::removeFrame);
    // The slot takes the first argument of the signal, the parent index. The root that lost rows
    // is therefore passed to updateMainWidget, and its type triggers one redraw for the whole
    // block.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MainWidget::updateMainWidget_Index);

    Model::MonteCarloModel* monteCarlo = m_model->monteCarloModel();
    connect(monteCarlo, &Model::MonteCarloModel::simulationComplete, this, &MainWidget::processMonteCarloOutput);
    connect(monteCarlo, &Model::MonteCarloModel::simulationNotStarted, this, &MainWidget::simulationNotStarted);
    connect(m_addFiberButton, &QPushButton::clicked, this, &MainWidget::addNewOpticalFiber);
    connect(m_addElectrodeButton, &QPushButton::clicked, this, &MainWidget::addNewElectrode);
    connect(m_lockProbe, &QCheckBox::toggled, this, &MainWidget::toggleLockedModeForObjects);
    connect(m_startSimButton, &QPushButton::clicked, this, &MainWidget::on_startSimButton_clicked);
    connect(m_graphicsWidget, &QTabWidget::currentChanged, this, &MainWidget::on_graphicsWidget_currentChanged);

    // The simulator starts with one fiber. Its insertion runs addNewItemFrame, which makes no
    // frame, so the loop below still covers just the fixed items' frames.
    addNewOpticalFiber();
    m_model->opticalFibersRoot()->setEnabled(false);
    m_model->electrodesRoot()->setEnabled(false);
    for (ConfigFrame* frame : qAsConst(m_frames))
        frame->updateView();

    auto* editor = new SimulationGraphicsView(m_model->kubelkaMunkModel(), this);
    connect(editor, &SimulationGraphicsView::requestSavingParameters, this, &MainWidget::requestSavingParameters);
    // Adding the first tab makes it current, so on_graphicsWidget_currentChanged(0) runs here and
    // draws the editor for the first time.
    m_graphicsWidget->addTab(editor, tr("Probe editor (Kubelka-Munk based approximation)"));
    // Result tabs close (each holds a grid of hundreds of MB); the probe editor does not.
    m_graphicsWidget->setTabsClosable(true);
    // The style decides on which side the close button sits, so both sides are cleared. This has
    // to follow setTabsClosable(true), which is what creates the button.
    m_graphicsWidget->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    m_graphicsWidget->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    connect(m_graphicsWidget, &QTabWidget::tabCloseRequested, this, &MainWidget::closeResultTab);
    connect(m_positionSelector, &PositionSelectWidget::positionChanged, editor,
            &SimulationGraphicsView::imagePositionChanged);
}

MainWidget::~MainWidget()
{
    // The frames and tabs go after the model (Qt deletes children in creation order): the
    // model's last signals must not reach this half-destroyed widget.
    disconnect(m_model, nullptr, this, nullptr);
    // Cutting the signals of m_model does not cut those of the Monte-Carlo model, which is a
    // sender of its own. Both go before the cancel, so whatever the cancel sets off cannot open a
    // result tab in a widget being destroyed.
    disconnect(m_model->monteCarloModel(), nullptr, this, nullptr);
    m_model->monteCarloModel()->cancelSimulation();
}

// Creates the widgets and lays them out without touching the model; the constructor fills them
// afterwards. The object names are set by hand so that findChild and style sheets can address the
// controls.
void MainWidget::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Photonel__View__PhotonelTabWidget"));
    setWindowTitle(tr("Form"));
    resize(1117, 714);

    auto* outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMinimumSize(805, 20);
    toolbar->setFrameShape(QFrame::StyledPanel);
    toolbar->setFrameShadow(QFrame::Raised);
    toolbar->setLineWidth(1);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_probeNameLabel = new QLabel(QStringLiteral("currentProbeNameLabel"), toolbar);
    m_probeNameLabel->setObjectName(QStringLiteral("currentProbeNameLabel"));
    toolbarLayout->addWidget(m_probeNameLabel);
    outer->addWidget(toolbar, 0, 0, 1, 2);

    // The probe's controls scroll: on a small screen the configuration panel of a fiber or an
    // electrode is taller than the window, and the widest panels wider than their column.
    auto* controlsArea = new QScrollArea(this);
    m_controlsArea = controlsArea;
    controlsArea->setObjectName(QStringLiteral("controlsArea"));
    // The inner widget follows the size of the viewport and scrolls once the viewport is smaller
    // than its minimum. Without this it would keep its own size and leave the column partly empty.
    controlsArea->setWidgetResizable(true);
    controlsArea->setFrameShape(QFrame::NoFrame);
    auto* controls = new QWidget(controlsArea);
    controls->setObjectName(QStringLiteral("controls"));
    auto* mainLayout = new QGridLayout(controls);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(controlsArea, 1, 0);
    m_graphicsWidget = new QTabWidget(this);
    m_graphicsWidget->setObjectName(QStringLiteral("graphicsWidget"));
    outer->addWidget(m_graphicsWidget, 1, 1);
    // The columns share the width 1 to 4: of 1000 pixels about 200 go to the controls and 800 to
    // the views, unless the minimum set by fitControlsWidth is larger, which then wins.
    outer->setColumnStretch(0, 1);
    outer->setColumnStretch(1, 4);

    auto* frame = new QFrame(controls);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    auto* buttons = new QGridLayout(frame);
    buttons->setObjectName(QStringLiteral("gridLayout_3"));
    m_saveProbeButton = newButton(QStringLiteral("saveProbeButton"), tr("&Save probe"), frame);
    m_loadProbeButton = newButton(QStringLiteral("loadProbeButton"), tr("&Load probe"), frame);
    m_addFiberButton = newButton(QStringLiteral("addFiberButton"), tr("Add fiber"), frame);
    m_addElectrodeButton = newButton(QStringLiteral("addElectrodeButton"), tr("Add electrode"), frame);
    m_startSimButton = newButton(QStringLiteral("startSimButton"), tr(kBeginSimulation), frame);
    m_saveSimButton = newButton(QStringLiteral("saveSimButton"), tr("&Save simulation"), frame);
    buttons->addWidget(m_saveProbeButton, 0, 0);
    buttons->addWidget(m_loadProbeButton, 0, 1);
    buttons->addWidget(m_addFiberButton, 1, 0);
    buttons->addWidget(m_addElectrodeButton, 1, 1);
    buttons->addWidget(m_startSimButton, 3, 0);
    buttons->addWidget(m_saveSimButton, 3, 1);
    // At the left, as wide as its buttons: a configuration panel wider than the column (which
    // then scrolls sideways) never pushes half of them out of view.
    mainLayout->addWidget(frame, 0, 0, Qt::AlignLeft);

    m_lockProbe = new QCheckBox(tr("Lock all components"), controls);
    m_lockProbe->setObjectName(QStringLiteral("cb_lockProbe"));
    mainLayout->addWidget(m_lockProbe, 1, 0);
    m_treeView = new QTreeView(controls);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    mainLayout->addWidget(m_treeView, 2, 0);
    m_configPanel = new QStackedWidget(controls);
    m_configPanel->setObjectName(QStringLiteral("configPanelWidget"));
    mainLayout->addWidget(m_configPanel, 3, 0);
    m_progress = new QProgressBar(controls);
    m_progress->setObjectName(QStringLiteral("pb_simulationProgress"));
    m_progress->setValue(0);
    mainLayout->addWidget(m_progress, 4, 0);
    m_statusBar = new QLabel(controls);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    mainLayout->addWidget(m_statusBar, 5, 0);
    m_positionSelector = new PositionSelectWidget(controls);
    m_positionSelector->setObjectName(QStringLiteral("viewPositionSelectWidget"));
    mainLayout->addWidget(m_positionSelector, 6, 0);
    mainLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 7, 0);
    controlsArea->setWidget(controls);
    // The filter and the first fit come after setWidget, because both work on the scroll area's
    // inner widget and fitControlsWidth does nothing while there is none.
    controls->installEventFilter(this);
    fitControlsWidth();

    // Help → Help, then a click on a control, says what it does.
    const std::pair<QWidget*, QString> help[] = {
        {m_saveProbeButton, tr("<b>Save probe</b> writes the probe (its fibers, electrodes and the tissue's "
                               "optics) to a file.")},
        {m_loadProbeButton, tr("<b>Load probe</b> replaces the probe with one saved to a file.")},
        {m_addFiberButton, tr("<b>Add fiber</b> adds an optical fiber to the probe; select it in the list to set "
                              "its position, size and light.")},
        {m_addElectrodeButton, tr("<b>Add electrode</b> adds an electrode to the probe; select it in the list to "
                                  "set its position and size.")},
        {m_startSimButton, tr("<b>Begin simulation</b> computes how the fibers' light spreads through the tissue "
                              "and shows it in the views; while it runs the button cancels it.")},
        {m_saveSimButton, tr("<b>Save simulation</b> writes the last simulation's result to a file.")},
        {m_lockProbe, tr("Locks the probe's components together: one fiber (the one selected, else the first) stays "
                        "editable, the other fibers and the electrodes are locked.")},
        {m_treeView, tr("The probe's components: the tissue's optics, the optical fibers and the electrodes. "
                        "Select one to show its settings below.")},
    };
    for (const auto& [widget, text] : help)
        widget->setWhatsThis(text);
}

// A LayoutRequest arrives when the size hints inside the controls change, for instance when a
// wider configuration frame is added. The event is observed, not consumed: the base class's answer
// is returned, so the layout still handles it.
bool MainWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (m_controlsArea && watched == m_controlsArea->widget() && event->type() == QEvent::LayoutRequest)
        fitControlsWidth();
    return QWidget::eventFilter(watched, event);
}

void MainWidget::fitControlsWidth()
{
    // As wide as the controls' own minimum and the scroll bar, up to a third of a 1366-pixel
    // screen; wider panels scroll sideways.
    constexpr int widest = 460;
    // With a minimum of 380 and a scroll bar of 16 the area gets 396 pixels; with 500 and 16 the
    // sum of 516 is cut to 460 and the panel scrolls sideways. Counting the scroll bar in keeps it
    // from covering part of the controls' width when it appears.
    if (QWidget* controls = m_controlsArea->widget())
        m_controlsArea->setMinimumWidth(qMin(widest, controls->minimumSizeHint().width()
                                                         + m_controlsArea->verticalScrollBar()->sizeHint().width()));
}

ConfigFrame* MainWidget::currentFrame() const
{
    return qobject_cast<ConfigFrame*>(m_configPanel->currentWidget());
}

// Counts below 1 become 1, so 0 or -5 both give a run of one packet. The value is read in
// launchMonteCarlo, so a change made during a run applies to the next one.
void MainWidget::setMonteCarloPhotonCount(int count)
{
    m_photonCount = qMax(1, count);
}

// For an item without a frame the panel keeps showing what it showed before.
void MainWidget::showFrameOf(QStandardItem* item)
{
    if (ConfigFrame* frame = configFrame(item))
        m_configPanel->setCurrentWidget(frame);
}

// Looks the frame up in m_frames and builds it on the first request. A null item is allowed and
// gives null. A new frame missed every earlier signal, so besides being connected it is brought up
// to date by hand: its values, its simulation state and its name.
ConfigFrame* MainWidget::configFrame(QStandardItem* item)
{
    if (ConfigFrame* frame = m_frames.value(item))
        return frame;
    // Only a fiber or an electrode still in the tree gets a frame here: one made for every
    // item of a loaded project made the load quadratic (thousands of hidden widgets).
    if (!isFiberOrElectrode(item) || !item->parent() || item->model() != m_model)
        return nullptr;
    ConfigFrame* frame = WidgetFactory::createConfigFrame(item, this);
    if (!frame)
        return nullptr;
    // The key is the bare item pointer. removeFrame takes the entry out before the item goes; a
    // stale entry could hand an old frame to a new item allocated at the same address.
    m_frames.insert(item, frame);
    connect(this, &MainWidget::simulationViewChanged, frame, &ConfigFrame::disableControlForSimulation);
    connect(frame, &ConfigFrame::updateStatusBar, this, &MainWidget::setStatusLabelText);
    if (auto* fiberFrame = qobject_cast<ConfigOpticalFiber*>(frame))
        connect(fiberFrame, &ConfigOpticalFiber::viewCenteredAroundPoint, m_positionSelector,
                &PositionSelectWidget::setPosition);
    else if (auto* electrodeFrame = qobject_cast<ConfigElectrode*>(frame))
        connect(electrodeFrame, &ConfigElectrode::viewCenteredAroundPoint, m_positionSelector,
                &PositionSelectWidget::setPosition);
    frame->updateView();
    m_configPanel->addWidget(frame);
    // A frame made while a result tab is on show starts as the others are.
    frame->disableControlForSimulation(m_graphicsWidget->currentIndex() > 0);
    frame->setName(item->text());
    return frame;
}

// Runs when the tree's selection changes. An empty selection falls back to the general
// configuration; otherwise the roots learn which fiber or electrode is current, the view is
// redrawn, and the item's frame is shown, being built now if need be.
void MainWidget::replaceToolBox(const QItemSelection& selected, const QItemSelection& deselected)
{
    Q_UNUSED(deselected)
    if (selected.isEmpty()) {
        showFrameOf(m_model->optogenetics());
        return;
    }
    const QModelIndex index = selected.indexes().first();
    QStandardItem* item = m_model->itemFromIndex(index);
    if (!item || item->type() < QStandardItem::UserType || item->type() == QStandardItem::UserType + 7
        || item->type() == Model::SimulatorItemType)
        return;
    // At most one of the two roots keeps a current index: choosing a fiber clears the electrode's,
    // choosing an electrode clears the fiber's, and choosing another item clears both.
    m_model->opticalFibersRoot()->setCurrentIndex(item->type() == Model::OpticalFiberType ? index : QModelIndex());
    m_model->electrodesRoot()->setCurrentIndex(item->type() == Model::ElectrodeType ? QPersistentModelIndex(index)
                                                                                     : QPersistentModelIndex());
    // The root stands in for "redraw": its type is among those that refresh the view, and as it is
    // neither a fiber nor an electrode no frame is touched.
    updateMainWidget(m_model->opticalFibersRoot());
    showFrameOf(item);
}

// The common end of the model's change signals: it refreshes the item's frame, then redraws the
// view on show if the item's type affects the picture. The frame is looked up in m_frames rather
// than through configFrame, so a change to an item whose frame was not yet shown does not build
// one.
void MainWidget::updateMainWidget(QStandardItem* changedItem)
{
    if (!changedItem)
        return;
    const int type = changedItem->type();
    // Only the changed item's own frame, if it has one, follows: a connection per frame made
    // every change cost one call per fiber.
    if (isFiberOrElectrode(changedItem))
        if (ConfigFrame* frame = m_frames.value(changedItem)) {
            frame->setName(changedItem->text());
            frame->updateViewFromModel(changedItem);
        }
    switch (type) {
    case Model::OpticalFiberType:
    case Model::ElectrodeType:
    case Model::OptogeneticsType:
    case Model::KubelkaMunkModelType:
    case Model::OpticalFibersRootType:
    case Model::ElectrodesRootType:
    case Model::DiffusionModelType:
        // Just the current tab is redrawn. A hidden one catches up in
        // on_graphicsWidget_currentChanged when it is brought to the front.
        if (auto* view = qobject_cast<SimulationGraphicsView*>(m_graphicsWidget->currentWidget()))
            view->updateView();
        break;
    default:
        break;
    }
}

// An invalid index, which stands for the top level of the tree, gives a null item, and
// updateMainWidget ignores that.
void MainWidget::updateMainWidget_Index(const QModelIndex& changedItem)
{
    updateMainWidget(m_model->itemFromIndex(changedItem));
}

void MainWidget::addNewItemFrame(const QModelIndex& parent, int first, int last)
{
    // An invalid parent means top-level rows, which itemFromIndex cannot resolve; their parent is
    // the invisible root.
    QStandardItem* parentItem = parent.isValid() ? m_model->itemFromIndex(parent) : m_model->invisibleRootItem();
    if (!parentItem)
        return;
    QStandardItem* added = nullptr;
    // The search stops at the first fiber or electrode, as one is enough to trigger the redraw:
    // for rows 0 to 99 holding fibers, row 0 is passed on and the view is drawn once.
    for (int row = first; row <= last && !added; ++row) {
        QStandardItem* item = parentItem->child(row, 0);
        if (isFiberOrElectrode(item))
            added = item;
    }
    // The view is drawn once for the whole block: once per item made a loaded project of n
    // fibers cost n drawings of up to n fibers.
    if (added)
        updateMainWidget(added);
}

// Called while the rows are still in the model, so the items can be read. Each frame leaves
// m_frames and the panel at once, but is deleted from the event loop, so it outlives the signal
// being handled.
void MainWidget::removeFrame(const QModelIndex& parent, int first, int last)
{
    QStandardItem* parentItem = parent.isValid() ? m_model->itemFromIndex(parent) : m_model->invisibleRootItem();
    if (!parentItem)
        return;
    bool removed = false;
    for (int row = first; row <= last; ++row) {
        QStandardItem* item = parentItem->child(row, 0);
        if (!isFiberOrElectrode(item))
            continue;
        removed = true;
        if (ConfigFrame* frame = m_frames.take(item)) {
            m_configPanel->removeWidget(frame);
            frame->deleteLater();
        }
    }
    // Removing a fiber or an electrode shows the general configuration, once for the block.
    if (removed) {
        showFrameOf(m_model->optogenetics());
        QItemSelectionModel* selection = m_treeView->selectionModel();
        {
            // With the signals on, the new selection would run replaceToolBox and redraw a view
            // whose model still holds the rows about to go. The tree misses the signals as well,
            // hence the explicit update of its viewport.
            const QSignalBlocker blocker(selection);
            selection->setCurrentIndex(selection->currentIndex(), QItemSelectionModel::Deselect);
            selection->setCurrentIndex(m_model->optogenetics()->index(), QItemSelectionModel::Select);
        }
        m_treeView->viewport()->update();
    }
}

// Locking keeps one main fiber enabled: the current one, else the first. With fibers 1, 2 and 3
// and fiber 2 current, locking disables 1, 3 and the electrodes, and unlocking enables them all
// again.
void MainWidget::toggleLockedModeForObjects(bool isLocked)
{
    QStandardItem* current = m_model->itemFromIndex(m_treeView->currentIndex());
    const QList<QStandardItem*> fibers = m_model->opticalFibersRoot()->opticalFibers();
    QStandardItem* mainFiber = current && current->type() == Model::OpticalFiberType ? current
                               : fibers.isEmpty()                                    ? nullptr
                                                                                     : fibers.first();
    // Without a fiber there is nothing to lock the others to, so the check box returns to its
    // former state. Its signals are blocked meanwhile, or setChecked would call this method again.
    if (!mainFiber) {
        m_treeView->selectionModel()->setCurrentIndex(m_model->optogenetics()->index(),
                                                      QItemSelectionModel::ClearAndSelect);
        const QSignalBlocker blocker(m_lockProbe);
        m_lockProbe->setChecked(!isLocked);
        return;
    }
    bool electrodeWasCurrent = false;
    {
        // Each setEnabled that changes an item makes the model emit itemChanged, and each of those
        // would redraw the view. The blocker's scope ends before setLockedMode, so signals the
        // model sends from there get through.
        const QSignalBlocker blocker(m_model);
        for (QStandardItem* fiber : fibers)
            fiber->setEnabled(!isLocked || fiber == mainFiber);
        for (QStandardItem* electrode : m_model->electrodesRoot()->electrodes()) {
            electrode->setEnabled(!isLocked);
            if (electrode == current)
                electrodeWasCurrent = true;
        }
    }
    // The selection moves from the electrode to the main fiber, on unlocking as well as on
    // locking. Signals are live again here, so replaceToolBox follows and shows the fiber's frame.
    if (electrodeWasCurrent) {
        m_treeView->selectionModel()->setCurrentIndex(current->index(), QItemSelectionModel::Deselect);
        m_treeView->selectionModel()->setCurrentIndex(mainFiber->index(), QItemSelectionModel::ClearAndSelect);
    }
    // The view missed the flag changes while the model was silent.
    m_treeView->viewport()->update();
    m_model->setLockedMode(isLocked, mainFiber);
}

// Takes views both from finished runs and from the fixed items' frames. The tab widget becomes the
// view's parent, and the tab on show stays current.
void MainWidget::addNewGraphicsLight(SimulationGraphicsView* newGraph, QString title)
{
    m_graphicsWidget->addTab(newGraph, title);
    connect(m_positionSelector, &PositionSelectWidget::positionChanged, newGraph,
            &SimulationGraphicsView::imagePositionChanged);
    // Comes after the connect, so that a position sent out by this call reaches the new view too.
    m_positionSelector->updatePosition();
}

// The timer is created on the first call and found again by its name later. A message at 0 s
// followed by another at 2 s is thus cleared at 5 s, not at 3 s.
void MainWidget::setStatusLabelText(QString time_s)
{
    m_statusBar->setText(time_s);
    // Each message stays its full 3 s: a newer one restarts the clock.
    static const char* const kTimerName = "statusClearTimer";
    auto* timer = findChild<QTimer*>(QLatin1String(kTimerName), Qt::FindDirectChildrenOnly);
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QLatin1String(kTimerName));
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, m_statusBar, &QLabel::clear);
    }
    timer->start(3000);
}

void MainWidget::setProbeName(QString name)
{
    m_probeNameLabel->setText(tr("Probe ") + name + tr(" loaded."));
}

// The root takes ownership of the new item, and the insertion signal takes care of the redraw.
void MainWidget::addNewOpticalFiber()
{
    Model::OpticalFibersRoot* root = m_model->opticalFibersRoot();
    root->appendRow(new Model::OpticalFiber(root->nextOpticalFiberName()));
}

// Picks the lowest free number: with "Electrode 1" and "Electrode 3" present, n stops at 2. The
// names are compared as shown in the tree, so a renamed electrode frees its number.
void MainWidget::addNewElectrode()
{
    QStringList names;
    for (QStandardItem* electrode : m_model->electrodesRoot()->electrodes())
        names << electrode->text();
    int n = 1;
    while (names.contains(QStringLiteral("Electrode %1").arg(n)))
        ++n;
    m_model->electrodesRoot()->appendRow(new Model::Electrode(QStringLiteral("Electrode %1").arg(n)));
}

void MainWidget::on_startSimButton_clicked()
{
    if (m_startSimButton->text().contains(QLatin1String(kCancelSimulation))) {
        // The bar is reset here because cancelComputation leaves it as it is.
        m_progress->setValue(0);
        cancelComputation();
    } else {
        launchMonteCarlo();
    }
}

// Sets the button, the bar and the clock before the launch. The model can report
// simulationNotStarted, whose handler undoes all three; if they were set afterwards, the button
// would offer to cancel a run that does not exist.
void MainWidget::launchMonteCarlo()
{
    qCDebug(lcPlugins) << Q_FUNC_INFO;
    Model::MonteCarloModel* monteCarlo = m_model->monteCarloModel();
    m_startSimButton->setText(tr(kCancelSimulation));
    monteCarlo->setProgressBar(m_progress);
    m_progress->setValue(0);
    m_runTimer.start();
    monteCarlo->prepareSimulation(15.0, m_model->opticalFibersRoot()->opticalFibers(),
                                  m_model->electrodesRoot()->electrodes());
    monteCarlo->setPhotonCount(m_photonCount);
    // With nothing to simulate the model says why (simulationNotStarted) and returns false.
    monteCarlo->launchSimulation(0.89);
}

void MainWidget::simulationNotStarted(const QString& reason)
{
    m_startSimButton->setText(tr(kBeginSimulation));
    m_progress->setValue(0);
    m_runTimer.invalidate();
    setStatusLabelText(reason);
}

// Invalidating the clock also marks the run as cancelled: should simulationComplete still arrive,
// processMonteCarloOutput reports no duration.
void MainWidget::cancelComputation()
{
    m_startSimButton->setText(tr(kBeginSimulation));
    m_model->monteCarloModel()->cancelSimulation();
    m_runTimer.invalidate();
}

void MainWidget::processMonteCarloOutput()
{
    m_startSimButton->setText(tr(kBeginSimulation));
    // The division is on integers, so 12999 ms is reported as 12 seconds and a run under one
    // second as 0.
    if (m_runTimer.isValid()) {
        const QString message = QStringLiteral("DiffusionComputation finished after %1 seconds")
                                    .arg(m_runTimer.elapsed() / 1000);
        qCDebug(lcPlugins) << Q_FUNC_INFO << message;
        setStatusLabelText(message);
        m_runTimer.invalidate();
    }
    // A null result ends the method before the counter is raised, so no tab number is used up.
    Model::CompleteSimulation* result = m_model->monteCarloModel()->createCompleteSimulation();
    if (!result)
        return;
    // Made without a parent; addNewGraphicsLight hands it to the tab widget. The saving signal is
    // connected here because that method connects just the position selector.
    auto* view = new SimulationGraphicsView(result);
    connect(view, &SimulationGraphicsView::requestSavingParameters, this, &MainWidget::requestSavingParameters);
    // Closing a tab does not lower the counter: after "Monte Carlo 2" is closed the next result is
    // "Monte Carlo 3". The count is shared by all MainWidgets of the process.
    ++g_monteCarloTabs;
    addNewGraphicsLight(view, tr("Monte Carlo %1").arg(g_monteCarloTabs));
}

void MainWidget::closeResultTab(int index)
{
    if (index <= 0)
        return;
    auto* view = qobject_cast<SimulationGraphicsView*>(m_graphicsWidget->widget(index));
    if (!view)
        return;
    // Read before the view is deleted, as the view is the way to its model. The cast gives null
    // for a view on another kind of model, and then just the view is deleted.
    const auto* result = dynamic_cast<const Model::CompleteSimulation*>(view->model());
    // Taking the page out does not delete it. If it was current, a neighbour becomes current and
    // is redrawn before the view goes.
    m_graphicsWidget->removeTab(index);
    // The view reads its result until it goes: it goes first.
    delete view;
    if (result)
        m_model->monteCarloModel()->releaseCompleteSimulation(result);
}

// Tells the fiber and electrode frames whether a result tab is on show, then redraws the new
// current view, which may have missed model changes while it was hidden.
void MainWidget::on_graphicsWidget_currentChanged(int index)
{
    emit simulationViewChanged(index != 0);
    if (auto* view = qobject_cast<SimulationGraphicsView*>(m_graphicsWidget->currentWidget()))
        view->updateView();
}

} // namespace View
} // namespace Photonel
