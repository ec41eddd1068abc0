/*
 * Shows one light model in three slice views and keeps their position, colour scale and placement
 * in step. Requests to redraw only set m_redrawPending; a timer tick then draws all three views
 * around the stored ML, AP and DV. The radio buttons act through two button groups, one switching
 * the scale and one swapping views between the docks. Mouse signals from the views go straight to
 * the read-out labels without a redraw.
 */
#include "plugins/Photonel/view/SimulationGraphicsView.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "plugins/Photonel/view/GraphicsLight.h"
#include "common/LogCategories.h"

namespace Photonel {
namespace View {

namespace {

// The docks are placed in ordinary layouts and serve as holders whose content can be exchanged
// with setWidget, which is what setMainGraph relies on.
QDockWidget* newDock(const QString& name, QSize minimum, QWidget* parent)
{
    auto* dock = new QDockWidget(parent);
    dock->setObjectName(name);
    dock->setMinimumSize(minimum);
    // No title: the docks are fixed panes, not movable windows.
    dock->setTitleBarWidget(new QWidget(dock));
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    return dock;
}

QRadioButton* newRadio(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLabel* newLabel(const QString& name, const QString& text, int minimumWidth, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Never narrower than its first text: the read-outs keep their place as the values change.
    label->setMinimumWidth(qMax(minimumWidth, label->sizeHint().width()));
    return label;
}

} // namespace

SimulationGraphicsView::SimulationGraphicsView(Model::SimulationModelInterface* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    // The form has to exist first: the button groups and the dock assignments below use the
    // buttons and docks it creates.
    setupForm();

    for (int orientation = Top; orientation <= Side; ++orientation) {
        // The views start as children of this widget and pass to a dock when setWidget takes them,
        // so Qt's parent chain deletes them in either place.
        auto* view = new GraphicsKubelkaMunk(GraphicsLightSettings::forOrientation(SliceOrientation(orientation)), this);
        view->setModel(model);
        connect(view, &GraphicsLight::mousePositionChanged, this, &SimulationGraphicsView::updateMousePositionLabel);
        connect(view, &GraphicsLight::requestSavingParameters, this, &SimulationGraphicsView::requestSavingParameters);
        view->setMinimumSize(250, 250);
        // The colour scale is hidden on every view here and then shown on the main one alone;
        // setMainGraph keeps to that rule when it swaps.
        view->setColorScaleVisibility(false);
        m_views.insert(orientation, view);
    }

    // All five radio buttons share one parent, and Qt makes such siblings exclude each other. The
    // two groups separate them, so that choosing a view does not clear the choice of scale.
    m_scaleGroup = new QButtonGroup(this);
    m_scaleGroup->addButton(m_logButton, 1);
    m_scaleGroup->addButton(m_linearButton, 0);
    m_scaleGroup->setExclusive(true);
    connect(m_scaleGroup, &QButtonGroup::idClicked, this,
            &SimulationGraphicsView::scaleSelectionChanged);
    connect(m_scaleGroup, &QButtonGroup::idClicked, this, &SimulationGraphicsView::updateView);
    m_linearButton->setChecked(false);
    m_logButton->setChecked(true);
    // idClicked is sent for clicks and not for setChecked, so the starting scale has to be applied
    // by a direct call.
    scaleSelectionChanged();

    m_views[Front]->setColorScaleVisibility(true);
    m_mainDock->setWidget(m_views[Front]);
    m_topDock->setWidget(m_views[Top]);
    m_bottomDock->setWidget(m_views[Side]);
    m_frontButton->setChecked(true);

    m_mainViewGroup = new QButtonGroup(this);
    // The button ids are the orientation values, which are also the keys of m_views; setMainGraph
    // looks its argument up there unchanged.
    m_mainViewGroup->addButton(m_frontButton, Front);
    m_mainViewGroup->addButton(m_sideButton, Side);
    m_mainViewGroup->addButton(m_topButton, Top);
    m_mainViewGroup->setExclusive(true);
    connect(m_mainViewGroup, &QButtonGroup::idClicked, this,
            &SimulationGraphicsView::setMainGraph);

    // The first drawing happens at once instead of waiting for the timer. Its viewsRedrawn goes
    // out inside the constructor, before a caller can have connected to it.
    m_redrawPending = true;
    internal_updateView();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &SimulationGraphicsView::internal_updateView);
    m_timer->setInterval(5);
    // The timer keeps running for the life of the widget; a tick with no pending request draws
    // nothing.
    m_timer->start();
}

SimulationGraphicsView::~SimulationGraphicsView() = default;

// Creates the layouts, docks, buttons and labels but no views and no connections; the constructor
// adds those afterwards.
void SimulationGraphicsView::setupForm()
{
    setObjectName(QStringLiteral("Photonel__View__SimulationGraphicsView"));
    setWindowTitle(tr("Form"));
    resize(1208, 904);
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(1, 1, 1, 1);

    auto* left = new QVBoxLayout;
    m_mainDock = newDock(QStringLiteral("mainViewframe"), QSize(440, 400), this);
    m_mainDock->setSizePolicy(QSizePolicy::MinimumExpanding, m_mainDock->sizePolicy().verticalPolicy());
    left->addWidget(m_mainDock);

    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("mainGraphSelectgroupBox"));
    group->setMinimumHeight(20);
    // Three rows, so that the pane fits beside the probe's controls on a 1366-pixel screen: the
    // main view choice, the cursor read-out and the scale.
    auto* rows = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    rows->addLayout(row);
    row->addWidget(new QLabel(tr("Main view :"), group));
    m_frontButton = newRadio(QStringLiteral("mainViewSelect_AP"), tr("Front (DV-ML)"), group);
    m_sideButton = newRadio(QStringLiteral("mainViewSelect_ML"), tr("Side (DV-AP)"), group);
    m_topButton = newRadio(QStringLiteral("mainViewSelect_DV"), tr("Top (AP-ML)"), group);
    row->addWidget(m_frontButton);
    row->addWidget(m_sideButton);
    row->addWidget(m_topButton);
    row->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* cursorRow = new QHBoxLayout;
    rows->addLayout(cursorRow);
    cursorRow->addWidget(new QLabel(tr("Cursor position:"), group));

    auto* cursorFrame = new QFrame(group);
    cursorFrame->setFrameShape(QFrame::StyledPanel);
    cursorFrame->setFrameShadow(QFrame::Raised);
    auto* cursorLayout = new QVBoxLayout(cursorFrame);
    auto* positions = new QHBoxLayout;
    // The x's stand until the first cursor position arrives, and through newLabel their width
    // becomes the label's minimum.
    m_mlLabel = newLabel(QStringLiteral("posLabML"), QStringLiteral("ML : -xxxx"), 60, cursorFrame);
    m_apLabel = newLabel(QStringLiteral("posLabAP"), QStringLiteral("AP : -xxxx"), 60, cursorFrame);
    m_dvLabel = newLabel(QStringLiteral("posLabDV"), QStringLiteral("DV : -xxxx"), 60, cursorFrame);
    positions->addWidget(m_mlLabel);
    positions->addWidget(m_apLabel);
    positions->addWidget(m_dvLabel);
    cursorLayout->addLayout(positions);
    auto* intensity = new QHBoxLayout;
    intensity->addWidget(newLabel(QString(), tr("Intensity : "), 70, cursorFrame));
    m_intensityLabel = newLabel(QStringLiteral("intensityLabel"), QStringLiteral("xxx.x"), 0, cursorFrame);
    m_intensityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    intensity->addWidget(m_intensityLabel);
    intensity->addWidget(new QLabel(QStringLiteral(" mW/mm^2"), cursorFrame));
    cursorLayout->addLayout(intensity);
    cursorRow->addWidget(cursorFrame);
    cursorRow->addStretch(1);
    auto* scales = new QHBoxLayout;
    rows->addLayout(scales);

    m_linearButton = newRadio(QStringLiteral("useLinScaleButton"), tr("Linear scale"), group);
    m_logButton = newRadio(QStringLiteral("useLogScaleButton"), tr("Log scale"), group);
    m_linearButton->setChecked(true);
    for (QRadioButton* view : {m_frontButton, m_sideButton, m_topButton})
        view->setWhatsThis(tr("Which slice the large view shows; the other two are drawn beside it."));
    m_linearButton->setWhatsThis(tr("The intensity's colours on a linear scale."));
    m_logButton->setWhatsThis(tr("The intensity's colours on a logarithmic scale, for the dim light far from the "
                                 "fibers."));
    scales->addWidget(m_linearButton);
    scales->addWidget(m_logButton);
    scales->addStretch(1);
    left->addWidget(group);

    auto* right = new QVBoxLayout;
    // Wide enough for the side views' axis titles ("Anterio-posterior") along their axes.
    m_topDock = newDock(QStringLiteral("topViewFrame"), QSize(260, 250), this);
    m_bottomDock = newDock(QStringLiteral("botViewFrame"), QSize(260, 275), this);
    right->addWidget(m_topDock);
    right->addWidget(m_bottomDock);

    // The main pane gets two thirds of the spare width and the column with the two smaller views
    // one third.
    outer->addLayout(left, 2);
    outer->addLayout(right, 1);
}

// The main view is read from the dock itself, so there is no second record to keep in step with a
// swap. The result is null while the dock is empty.
GraphicsKubelkaMunk* SimulationGraphicsView::mainView() const
{
    return qobject_cast<GraphicsKubelkaMunk*>(m_mainDock->widget());
}

void SimulationGraphicsView::updateView()
{
    m_redrawPending = true;
}

// The coordinates arrive in the order ML, AP, DV. Several changes between two ticks overwrite one
// another, and only the last position is drawn.
void SimulationGraphicsView::imagePositionChanged(double newX, double newY, double newZ)
{
    m_ml = float(newX);
    m_ap = float(newY);
    m_dv = float(newZ);
    m_redrawPending = true;
}

void SimulationGraphicsView::internal_updateView()
{
    if (m_redrawPending) {
        // Every view gets the full position, since each one needs the coordinate across its own
        // plane as well as the two within it.
        for (int orientation = Top; orientation <= Side; ++orientation)
            m_views[orientation]->updateViewAroundPosition(QVector3D(m_ml, m_ap, m_dv));
        m_redrawPending = false;
        emit viewsRedrawn();
    }
    m_redrawPending = false;
}

// The state is read from the button and not from the group's id, so the same method serves both a
// click and the constructor's direct call.
void SimulationGraphicsView::scaleSelectionChanged()
{
    const bool log = m_logButton->isChecked();
    for (GraphicsKubelkaMunk* view : qAsConst(m_views))
        view->setLinLogScale(log);
}

void SimulationGraphicsView::setMainGraph(int id)
{
    // value() yields null for an unknown id, where operator[] would insert a null entry that the
    // loops over m_views would later dereference.
    GraphicsKubelkaMunk* chosen = m_views.value(id);
    GraphicsKubelkaMunk* previous = mainView();
    if (!chosen || chosen == previous) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "not changing main view widget.";
        return;
    }
    // The chosen view is not in the main dock at this point, so if the bottom dock does not hold
    // it, the top one does. From the starting layout, choosing Side puts Front at the bottom;
    // choosing Top next puts Side in the top dock and leaves Front where it is. The places of the
    // small views thus depend on the earlier choices.
    QDockWidget* partner = m_bottomDock->widget() == chosen ? m_bottomDock : m_topDock;
    // Taking the widgets out first keeps each dock's reference straight while they swap.
    partner->setWidget(nullptr);
    m_mainDock->setWidget(nullptr);
    partner->setWidget(previous);
    m_mainDock->setWidget(chosen);
    // A widget put into a dock that is already visible stays hidden until it is shown explicitly.
    previous->show();
    chosen->show();
    chosen->setColorScaleVisibility(true);
    previous->setColorScaleVisibility(false);
    m_redrawPending = true;
}

// Turns a cursor position within one slice into ML, AP and DV. The view is found through sender(),
// so this works only when reached by a signal from one of the views; a plain call finds no sender
// and returns.
void SimulationGraphicsView::updateMousePositionLabel(double cursorPosX, double cursorPosY, double cursorPosZ,
                                                      double intensity)
{
    Q_UNUSED(cursorPosZ)
    auto* view = qobject_cast<GraphicsKubelkaMunk*>(sender());
    if (!view) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "Unexpected sender";
        return;
    }
    const QCPColorMapData* data = view->colorMapData();
    // Outside the data of the colour map the labels keep their last reading.
    if (!data->keyRange().contains(cursorPosX) || !data->valueRange().contains(cursorPosY))
        return;
    // The view supplies the coordinate across its plane, and the cursor the two within it. In the
    // Front view at slice position 200, a cursor at (50, 300) reads ML 50, AP 200, DV 300.
    const double s = view->slicePosition();
    double ml = 0, ap = 0, dv = 0;
    switch (view->sliceOrientation()) {
    case Top:
        ml = cursorPosX;
        ap = cursorPosY;
        dv = s;
        break;
    case Front:
        ml = cursorPosX;
        ap = s;
        dv = cursorPosY;
        break;
    case Side:
        ml = s;
        ap = cursorPosX;
        dv = cursorPosY;
        break;
    }
    // Six significant digits are shown, so 1234.567 appears as 1234.57; the intensity has one
    // decimal, so 0.04 appears as 0.0.
    m_mlLabel->setText(QStringLiteral("ML:") + QString::number(ml, 'g', 6));
    m_apLabel->setText(QStringLiteral("AP:") + QString::number(ap, 'g', 6));
    m_dvLabel->setText(QStringLiteral("DV:") + QString::number(dv, 'g', 6));
    m_intensityLabel->setText(QString::number(intensity, 'f', 1));
}

} // namespace View
} // namespace Photonel
