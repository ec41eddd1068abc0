/*
 * Draws one planar slice of simulated light with the probe's parts on top, and exports it as CSV.
 * A new position is stored, then the subclass hook recomputes the slice: it sets the axis ranges,
 * fills the colour map from the light model and redraws the probe's shapes. After that come the
 * crosshair, the colour range and a single replot. The order matters, since the shapes and the
 * crosshair read the axis ranges the slice has just set. The stored position is shared by the
 * drawing, the mouse read-out and the export.
 */
#include "plugins/Photonel/view/GraphicsLight.h"

#include <QDir>
#include <QGridLayout>
#include <QMenu>
#include <QSaveFile>
#include <QSet>
#include <QStandardItem>
#include <QTextStream>
#include <QtMath>

#include "common/Prompt.h"
#include "common/RecentFolders.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plotbase/TickSpacing.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/Optogenetics.h"
#include "plugins/Photonel/model/SimulationModelInterface.h"
#include "plugins/Photonel/model/SimulatorModel.h"

namespace Photonel {
namespace View {

namespace {

const QChar kSquared(0x00B2);
// The slice CSV samples the map every 15 µm.
const int kExportStep = 15;

QColor grey(int n)
{
    return QColor(n, n, n);
}

} // namespace

// The slice range of a view is the range of the axis it does not show: Top slices along depth, so
// its -1000 to 3000 equals the vertical range of Front and Side. The extents are the same for all
// three, which keeps the slices square.
GraphicsLightSettings GraphicsLightSettings::forOrientation(SliceOrientation orientation)
{
    GraphicsLightSettings s;
    s.orientation = orientation;
    s.horizontalMinimum = -3000;
    s.horizontalMaximum = 3000;
    s.horizontalExtent = 3000;
    s.verticalExtent = 3000;
    switch (orientation) {
    case Top:
        s.sliceMinimum = -1000;
        s.sliceMaximum = 3000;
        s.sliceDefault = 500;
        s.horizontalLabel = QStringLiteral("Medio-lateral");
        s.verticalMinimum = -3000;
        s.verticalMaximum = 3000;
        s.verticalLabel = QStringLiteral("Anterio-posterior");
        s.imageLeft = 0;
        s.imageTop = 0;
        s.imageWidth = 1000;
        s.imageHeight = 1000;
        s.imageOpacity = 0.0;
        break;
    case Front:
        s.sliceMinimum = -3000;
        s.sliceMaximum = 3000;
        s.sliceDefault = 1500;
        s.horizontalLabel = QStringLiteral("Medio-lateral");
        s.verticalMinimum = -1000;
        s.verticalMaximum = 3000;
        s.verticalLabel = QStringLiteral("Dorso-ventral");
        s.imageLeft = 335;
        s.imageTop = 128;
        s.imageWidth = 3676;
        s.imageHeight = 7140;
        s.imageOpacity = 0.9;
        break;
    case Side:
        s.sliceMinimum = -3000;
        s.sliceMaximum = 3000;
        s.sliceDefault = 0;
        s.horizontalLabel = QStringLiteral("Anterio-posterior");
        s.verticalMinimum = -1000;
        s.verticalMaximum = 3000;
        s.verticalLabel = QStringLiteral("Dorso-ventral");
        s.imageLeft = 0;
        s.imageTop = 0;
        s.imageWidth = 3805;
        s.imageHeight = 5605;
        s.imageOpacity = 0.9;
        break;
    }
    return s;
}

CustomPlotZoomSim::CustomPlotZoomSim(QWidget* parent)
    : QCustomPlot(parent)
{
    TickSpacing::keepApart(this);
    // Without tracking, Qt delivers move events only while a mouse button is held, and the
    // read-out would stand still.
    setMouseTracking(true);
}

void CustomPlotZoomSim::mouseMoveEvent(QMouseEvent* event)
{
    // QCustomPlot's own handling (dragging, selection) is deliberately not called.
    m_mouseX = qRound(xAxis->pixelToCoord(event->pos().x()));
    // The y axis may be reversed; pixelToCoord accounts for that, so no sign change is needed
    // here.
    m_mouseY = qRound(yAxis->pixelToCoord(event->pos().y()));
    emit mousePositionChanged(m_mouseX, m_mouseY);
}

// Builds the plot, crosshair, colour map and scale, but computes no light: the model is set
// afterwards, and until then updateView returns early.
GraphicsLight::GraphicsLight(const GraphicsLightSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto* layout = new QGridLayout(this);
    m_plot = new CustomPlotZoomSim(this);
    m_plot->setWhatsThis(tr("A slice of the simulated light through the tissue and the probe's components in "
                            "it. With the cursor over it, the position and the intensity there are shown under "
                            "the main view."));
    layout->addWidget(m_plot, 0, 0, 1, 2);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &GraphicsLight::onRequestMenu);
    connect(m_plot, &CustomPlotZoomSim::mousePositionChanged, this, &GraphicsLight::onPlotMousePosition);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setMouseTracking(true);
    m_plot->setMouseTracking(true);

    m_plot->axisRect()->setupFullAxesBox(true);
    // The legend is never shown: an entry per shape would only cost a scan of all entries for
    // every shape added or removed.
    m_plot->setAutoAddPlottableToLegend(false);
    m_plot->xAxis->setLabel(settings.horizontalLabel);
    m_plot->yAxis->setLabel(settings.verticalLabel);
    // Depth grows downwards, and so does AP in the top view.
    m_plot->yAxis->setRangeReversed(true);

    m_verticalLine = m_plot->addGraph();
    m_horizontalLine = m_plot->addGraph();
    for (QCPGraph* line : {m_verticalLine, m_horizontalLine}) {
        // The "legend" layer lies above the main layer that holds the map and the shapes, so the
        // crosshair stays visible over both.
        line->setLayer(QStringLiteral("legend"));
        line->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    }

    m_colorMap = new QCPColorMap(m_plot->xAxis, m_plot->yAxis);
    m_colorMap->setInterpolate(true);
    m_colorScale = new QCPColorScale(m_plot);
    // Column 1 of the plot layout is to the right of the axis rect. setColorScaleVisibility relies
    // on this same cell.
    m_plot->plotLayout()->addElement(0, 1, m_colorScale);
    m_colorScale->setVisible(true);
    m_colorScale->setDataRange(QCPRange(0.001, 1000));
    m_colorScale->axis()->ticker()->setTickCount(4);
    m_colorScale->setType(QCPAxis::atRight);
    // Links map and scale: from here on gradient, data range and scale type set on one are passed
    // to the other. That is why applyGradient can work on the map and setLinLogScale on the scale.
    m_colorMap->setColorScale(m_colorScale);
    m_colorScale->axis()->setLabel(QStringLiteral("Intensity (mW/mm") + kSquared + QStringLiteral(")"));
    // The shared margin group keeps the top and bottom of the scale level with those of the axis
    // rect.
    auto* margins = new QCPMarginGroup(m_plot);
    m_plot->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    m_colorScale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    // A logarithmic scale needs a range that excludes zero, which the range set above does.
    m_colorScale->setDataScaleType(QCPAxis::stLogarithmic);
    m_plot->rescaleAxes();

    // Starts with the dark theme. It has to come after the plot and the colour scale exist, as it
    // styles both.
    setTheme(false);
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

GraphicsLight::~GraphicsLight() = default;

QCPColorMapData* GraphicsLight::colorMapData() const
{
    return m_colorMap->data();
}

int GraphicsLight::slicePosition() const
{
    switch (sliceOrientation()) {
    case Top:
        return int(m_dv);
    case Front:
        return int(m_ap);
    case Side:
        return int(m_ml);
    }
    return 0;
}

// The range ends are the centres of the outer cells, so n cells span n - 1 steps. With 101 cells
// over -1500 to 1500 the step is 30 µm: a horizontal of 44 gives 51.47, which rounds to cell 51,
// centred at 30. On the same axis -1515 still hits cell 0, while 1515 gives index 101 and counts
// as outside.
double GraphicsLight::intensityAt(double horizontal, double vertical) const
{
    QCPColorMapData* data = m_colorMap->data();
    const int nk = data->keySize();
    const int nv = data->valueSize();
    // A cleared map has no cells, and a single cell would have no step to divide by.
    if (nk < 2 || nv < 2)
        return 0;
    const QCPRange keys = data->keyRange();
    const QCPRange values = data->valueRange();
    if (keys.size() <= 0 || values.size() <= 0)
        return 0;
    // Nearest cell; a point more than half a cell beyond the outer cells is outside.
    const double ki = (horizontal - keys.lower) / keys.size() * (nk - 1);
    const double vi = (vertical - values.lower) / values.size() * (nv - 1);
    const int i = qFloor(ki + 0.5);
    const int j = qFloor(vi + 0.5);
    if (i < 0 || i >= nk || j < 0 || j >= nv)
        return 0;
    return data->cell(i, j);
}

QString GraphicsLight::orientationName(SliceOrientation orientation)
{
    switch (orientation) {
    case Top:
        return QStringLiteral("Top");
    case Front:
        return QStringLiteral("Front");
    case Side:
        return QStringLiteral("Side");
    }
    return QString();
}

QString GraphicsLight::horizontalAxisName(SliceOrientation orientation)
{
    return orientation == Side ? QStringLiteral("Anterio-posterior (AP)") : QStringLiteral("Medio-lateral (ML)");
}

QString GraphicsLight::verticalAxisName(SliceOrientation orientation)
{
    return orientation == Top ? QStringLiteral("Anterio-posterior (AP)") : QStringLiteral("Dorso-ventral (DV)");
}

QString GraphicsLight::sliceAxisName(SliceOrientation orientation)
{
    switch (orientation) {
    case Top:
        return QStringLiteral("Dorso-ventral (DV)");
    case Front:
        return QStringLiteral("Anterio-posterior (AP)");
    case Side:
        return QStringLiteral("Medio-lateral (ML)");
    }
    return QString();
}

// The text starts with two rows describing the slice and a blank line. Below follows a grid: a row
// of horizontal positions, then one row per vertical position. Everything is built in memory
// first, so the file is touched only once the content is ready.
bool GraphicsLight::exportSlice(const QString& fileName)
{
    const SliceOrientation orientation = sliceOrientation();
    QString text;
    QTextStream out(&text);
    out << "Slice Orientation,xAxis,yAxis," << sliceAxisName(orientation) << ",Intensity Units\n";
    out << orientationName(orientation) << ',' << horizontalAxisName(orientation) << ','
        << verticalAxisName(orientation) << ',' << slicePosition() << ','
        << QStringLiteral("mW / mm%1").arg(kSquared) << "\n\n";

    // The grid covers the visible axis ranges. A 3000 µm range starting at a whole number gives
    // 3000 / 15 + 1 = 201 columns.
    const QCPRange horizontal = m_plot->xAxis->range();
    const QCPRange vertical = m_plot->yAxis->range();
    QVector<int> columns;
    for (int h = int(horizontal.lower); h <= horizontal.upper; h += kExportStep)
        columns << h;
    // Five commas here plus one before each position put the first position in the seventh field.
    // The rows below have their vertical position in the sixth, so the intensities line up under
    // their columns.
    out << ",,,,,";
    for (int h : qAsConst(columns))
        out << ',' << h;
    out << '\n';
    for (int v = int(vertical.lower); v <= vertical.upper; v += kExportStep) {
        out << ",,,,," << v;
        for (int h : qAsConst(columns))
            out << ',' << QString::number(intensityAt(h, v), 'f', 1);
        out << '\n';
    }
    out.flush();

    // Written aside and renamed: an old file is replaced only by a complete one.
    QSaveFile file(fileName);
    // The conditions run left to right and stop at the first failure. Until commit() succeeds, an
    // existing file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toLocal8Bit()) < 0
        || !file.commit()) {
        Prompt::warning(this, tr("Save Simulation"),
                        tr("The slice could not be saved to %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    // Sent only after the commit, so a listener can rely on the slice file being there.
    emit requestSavingParameters(fileName);
    return true;
}

// Runs the menu modally, asks for a file name and exports. Dismissing the menu or the file dialog
// ends it without writing.
void GraphicsLight::onRequestMenu(QPoint position)
{
    auto* menu = new QMenu;
    menu->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QIcon icon;
    // Without the icon font the entry simply has no icon.
    if (QtAwesome* awesome = getQtAwesome())
        icon = awesome->icon(0xF0C7);
    // The view is the action's parent, not the menu, so the action outlives the menu, which
    // deletes itself on closing.
    auto* save = new QAction(icon, tr("Save Simulation"), this);
    save->setData(0);
    menu->addAction(save);
    menu->move(m_plot->mapToGlobal(position));
    QAction* chosen = menu->exec();
    if (!chosen)
        return;
    const QString fileName = AnalyzerFiles(QStringLiteral("Photonel")).saveFileName(this, tr("Save File"),
                                                                                    tr("Spreadsheet (*.csv)"));
    if (!fileName.isEmpty())
        exportSlice(fileName);
}

// The third value is the slice position, whatever axis that is. In a Front view x is ML, y is DV
// and the third is AP, so a receiver has to know the orientation to name them.
void GraphicsLight::onPlotMousePosition(double x, double y)
{
    emit mousePositionChanged(x, y, slicePosition(), intensityAt(x, y));
}

// Recomputes at the stored position and leaves the crosshair where it is; only
// updateViewAroundPosition moves that.
void GraphicsLight::updateView()
{
    if (!m_model || !m_model->itemModel())
        return;
    updateSlice();
    applyGradient();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

// Moves the view to a new position. The position is stored even if there is no model yet, so a
// later updateView starts from it.
void GraphicsLight::updateViewAroundPosition(QVector3D position)
{
    m_ml = position.x();
    m_ap = position.y();
    m_dv = position.z();
    if (!m_model || !m_model->itemModel())
        return;
    // Has to run before the axis ranges are read below, because it recentres them.
    updateSliceAroundPosition(position);

    const QCPRange horizontal = m_plot->xAxis->range();
    const QCPRange vertical = m_plot->yAxis->range();
    const double h = sliceOrientation() == Side ? m_ap : m_ml;
    const double v = sliceOrientation() == Top ? m_ap : m_dv;
    // The crosshair spans the whole visible range. For Top at (100, 200, 500) with an extent of
    // 3000, the vertical line stands at 100 and runs from -1300 to 1700. The last argument says
    // the keys are already in order, which two equal keys satisfy.
    m_verticalLine->setData(QVector<double>{h, h}, QVector<double>{vertical.lower, vertical.upper}, true);
    m_horizontalLine->setData(QVector<double>{horizontal.lower, horizontal.upper}, QVector<double>{v, v}, true);

    applyGradient();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

// Uses the optogenetic bounds as the ends of the colour range. It is called on each redraw, so
// changed bounds show up with the next update. If the item model is not a SimulatorModel, the
// range stays as it is.
void GraphicsLight::applyGradient()
{
    QCPColorGradient gradient(QCPColorGradient::gpHot);
    // Replaces the preset's own first colour, so the lower bound is drawn in pure black.
    gradient.setColorStopAt(0, Qt::black);
    m_colorMap->setGradient(gradient);
    if (!m_model)
        return;
    // The tree's model class has no meta-object of its own.
    auto* simulator = dynamic_cast<Model::SimulatorModel*>(m_model->itemModel());
    if (simulator && simulator->optogenetics())
        m_colorMap->setDataRange(QCPRange(simulator->optogenetics()->optogeneticLowerBound(),
                                          simulator->optogenetics()->optogeneticUpperBound()));
}

// The scale's axis is styled through its own pointer, so it follows the theme even while the scale
// is taken out of the layout.
void GraphicsLight::setTheme(bool isLight)
{
    const QColor color = isLight ? QColor(Qt::black) : QColor(Qt::gray);
    const QColor selected = isLight ? QColor(Qt::darkBlue) : QColor(78, 156, 207);
    QCPAxis* axis = m_colorScale->axis();
    axis->setLabelColor(color);
    axis->setBasePen(QPen(color, 1));
    axis->setTickPen(QPen(color, 1));
    axis->setSubTickPen(QPen(color, 1));
    axis->setTickLabelColor(color);
    axis->setSelectedLabelColor(selected);
    axis->setSelectedTickLabelColor(selected);
    axis->setSelectedBasePen(QPen(selected, 1));
    axis->setSelectedTickPen(QPen(selected, 1));
    axis->setSelectedSubTickPen(QPen(selected, 1));
    applyPlotTheme(isLight);
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void GraphicsLight::applyPlotTheme(bool isLight)
{
    const QColor color = isLight ? QColor(Qt::black) : QColor(Qt::gray);
    const QColor selected = isLight ? QColor(Qt::darkBlue) : QColor(78, 156, 207);
    for (QCPAxisRect* rect : m_plot->axisRects()) {
        for (QCPAxis* axis : rect->axes()) {
            axis->setLabelColor(color);
            axis->setBasePen(QPen(color, 1, Qt::SolidLine));
            axis->setTickPen(QPen(color, 1, Qt::SolidLine));
            axis->setSubTickPen(QPen(color, 1, Qt::SolidLine));
            axis->setTickLabelColor(color);
            axis->grid()->setPen(QPen(color, 0.5, Qt::DotLine));
            // Sub-grid lines are switched off for both themes.
            axis->grid()->setSubGridVisible(false);
            axis->setSelectedLabelColor(selected);
            axis->setSelectedTickLabelColor(selected);
            axis->setSelectedBasePen(QPen(selected, 1));
            axis->setSelectedTickPen(QPen(selected, 1));
            axis->setSelectedSubTickPen(QPen(selected, 1));
        }
    }
    m_plot->setBackground(isLight ? QBrush(Qt::white) : QBrush(QColor(48, 47, 47)));
}

// Hiding also takes the scale out of the layout, so that the plot gains its width; an invisible
// element alone would keep its column.
void GraphicsLight::setColorScaleVisibility(bool isVisible)
{
    if (isVisible) {
        if (!m_colorScaleVisible || !m_plot->plotLayout()->hasElement(0, 1)) {
            // The cell may still be occupied, and adding to a filled cell is refused by the
            // layout.
            if (!m_plot->plotLayout()->hasElement(0, 1))
                m_plot->plotLayout()->addElement(0, 1, m_colorScale);
        }
        m_colorScale->setVisible(true);
    } else if (m_colorScaleVisible) {
        m_colorScale->setVisible(false);
        // take() releases the element without deleting it, unlike remove(), so m_colorScale stays
        // valid for showing it again. simplify() then drops the empty column.
        m_plot->plotLayout()->take(m_colorScale);
        m_plot->plotLayout()->simplify();
    }
    m_colorScaleVisible = isVisible;
}

void GraphicsLight::setLinLogScale(bool useLogScale)
{
    m_colorScale->setDataScaleType(useLogScale ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
}

// Keeps height / width near a target by adjusting the width to the height. With the scale shown, a
// height of 830 asks for a width of about 1000: at a width of 1200 the ratio is 0.69, off by more
// than 0.05, and the view is resized; at 1020 it is 0.81 and stays.
void GraphicsLight::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_inResize || event->size().width() <= 0)
        return;
    // The colour scale takes up width, so the view is made wider for the same height while it is
    // shown.
    const double target = m_colorScaleVisible ? 0.83 : 0.9;
    const int h = event->size().height();
    const int width = int(h / target);
    // Never wider than the place the view sits in: a view pushed past its dock's edge would
    // have its colour scale cut off.
    if (parentWidget() && width > parentWidget()->contentsRect().width())
        return;
    if (qAbs(double(h) / event->size().width() - target) >= 0.05) {
        // resize() can call this handler again before it returns; the flag makes that nested call
        // stop after the base class has handled it.
        m_inResize = true;
        resize(width, h);
        m_inResize = false;
    }
}

// A QCPCurve joins its points in the order given, whereas a graph would sort them by key and could
// not form an outline. The plot owns the curve, so it has to be removed through the plot. Callers
// replace the brush, and zones the pen as well.
QCPCurve* GraphicsLight::newCurve(const QVector<double>& keys, const QVector<double>& values)
{
    auto* curve = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
    curve->setData(keys, values);
    // Width 0 is Qt's cosmetic pen: one pixel at any scale.
    curve->setPen(QPen(Qt::black, 0, Qt::SolidLine));
    curve->setBrush(Qt::black);
    return curve;
}

// Appends the outline to both vectors, so callers pass them in empty. The last point at 6.28 stops
// about 0.003 rad short of a full turn, a gap of about 0.3 µm for a radius of 100.
static void circle(double cx, double cy, double r, QVector<double>& keys, QVector<double>& values)
{
    // 629 points, t = 0, 0.01 … 6.28.
    keys.reserve(629);
    values.reserve(629);
    for (int k = 0; k * 0.01 < 6.28318; ++k) {
        const double t = k * 0.01;
        keys << cx + r * std::cos(t);
        values << cy + r * std::sin(t);
    }
}

// Treats the object as a vertical cylinder that reaches from its tip up to the top of the view.
// Top shows its cross-section as a circle; Front and Side show the cut along its length as a
// rectangle. The caller gets null where there is nothing to draw.
QCPCurve* GraphicsLight::objectShape(double x, double y, double z, double r)
{
    // Truncated in the same way as slicePosition(), so the shapes match the position that is
    // reported and exported.
    const int ml = int(m_ml);
    const int ap = int(m_ap);
    const int dv = int(m_dv);
    QVector<double> keys;
    QVector<double> values;
    if (sliceOrientation() == Top) {
        // Depth grows downwards, so a slice deeper than the tip misses the object. With the tip at
        // 500, a slice at 400 cuts it and one at 600 does not.
        if (z - dv < 0)
            return nullptr;
        circle(x, y, r, keys, values);
        return newCurve(keys, values);
    }
    const double d = sliceOrientation() == Front ? qAbs(y - ap) : qAbs(x - ml);
    if (r < d)
        return nullptr;
    // Half the chord at distance d from the axis: a radius of 100 cut 60 µm off centre gives 80, a
    // rectangle 160 µm wide.
    const double l = std::sqrt(r * r - d * d);
    const double h = sliceOrientation() == Front ? x : y;
    // The axis is reversed, so its lower end is the top edge of the view. It must already be the
    // range of the current slice, or the rectangle would start at the wrong depth.
    const double b = m_plot->yAxis->range().lower;
    keys = {h - l, h + l, h + l, h - l};
    values = {b, b, z, z};
    return newCurve(keys, values);
}

// Treats the zone as a sphere around the tip, so any orientation cuts it in a circle. A radius of
// 50 cut 30 µm from the centre gives a circle of radius 40. Null if the slice passes outside the
// sphere.
QCPCurve* GraphicsLight::zoneShape(double x, double y, double z, double radius, const QPen& pen)
{
    double d = 0;
    double cx = 0;
    double cy = 0;
    switch (sliceOrientation()) {
    case Top:
        d = qAbs(z - int(m_dv));
        cx = x;
        cy = y;
        break;
    case Front:
        d = qAbs(y - int(m_ap));
        cx = x;
        cy = z;
        break;
    case Side:
        d = qAbs(x - int(m_ml));
        cx = y;
        cy = z;
        break;
    }
    if (radius < d)
        return nullptr;
    QVector<double> keys;
    QVector<double> values;
    circle(cx, cy, std::sqrt(radius * radius - d * d), keys, values);
    QCPCurve* curve = newCurve(keys, values);
    curve->setPen(pen);
    // Not filled, so the map and the shapes beneath stay visible.
    curve->setBrush(Qt::NoBrush);
    return curve;
}

void GraphicsLight::drawObjects()
{
    // The old shapes go in the order they were made: QCustomPlot finds each one by a scan from
    // the front of its lists, so any other order cost a scan of every shape per shape (a probe
    // of thousands of fibers took minutes).
    QSet<QCPAbstractPlottable*> drawn;
    for (auto& map : m_objects) {
        for (QCPCurve* curve : qAsConst(map))
            drawn.insert(curve);
        // The maps are emptied before the curves are deleted below, so no stale pointers remain in
        // them.
        map.clear();
    }
    if (!drawn.isEmpty()) {
        // Collected first and removed afterwards, because a removal shifts the indices of the
        // plottables behind it.
        QVector<QCPAbstractPlottable*> inOrder;
        for (int i = 0; i < m_plot->plottableCount(); ++i)
            if (drawn.contains(m_plot->plottable(i)))
                inOrder.append(m_plot->plottable(i));
        for (QCPAbstractPlottable* shape : qAsConst(inOrder))
            m_plot->removePlottable(shape);
    }
    // Without a model the old shapes are still gone, as the removal comes first.
    if (!m_model)
        return;
    for (QStandardItem* item : m_model->opticalFibers()) {
        // An unchecked cast: opticalFibers() must hold nothing but OpticalFiber items.
        auto* fiber = static_cast<Model::OpticalFiber*>(item);
        const double x = fiber->positionX(), y = fiber->positionY(), z = fiber->positionZ();
        // The coating is made before the core, because curves on the same layer are painted in the
        // order they were added; the other way round the coating would cover the core.
        if (QCPCurve* coating = objectShape(x, y, z, fiber->coatingRadius())) {
            // The current fiber stands out by its lighter coating; its core has the same grey as
            // the others.
            coating->setBrush(m_model->isCurrentOpticalFiber(item) ? grey(250) : grey(150));
            m_objects[FiberCoating].insert(item, coating);
        }
        if (QCPCurve* core = objectShape(x, y, z, fiber->coreRadius())) {
            core->setBrush(grey(150));
            m_objects[FiberCore].insert(item, core);
        }
    }
    // The greater the SNR, the lighter and thinner the line, which tells the three rings of an
    // electrode apart.
    const struct
    {
        ObjectKind kind;
        double snr;
        QPen pen;
    } zones[] = {{ElectrodeZoneSnr2, 2, QPen(grey(100), 2)},
                 {ElectrodeZoneSnr5, 5, QPen(grey(150), 1.5)},
                 {ElectrodeZoneSnr10, 10, QPen(grey(200), 1)}};
    for (QStandardItem* item : m_model->electrodes()) {
        auto* electrode = static_cast<Model::Electrode*>(item);
        const double x = electrode->positionX(), y = electrode->positionY(), z = electrode->positionZ();
        if (QCPCurve* body = objectShape(x, y, z, electrode->radius())) {
            body->setBrush(m_model->isCurrentElectrode(item) ? grey(220) : grey(100));
            m_objects[ElectrodeBody].insert(item, body);
        }
        // Each zone is tested on its own: a slice can cut a wide zone and miss both a narrower one
        // and the electrode itself.
        for (const auto& zone : zones)
            if (QCPCurve* curve = zoneShape(x, y, z, electrode->radiusAtSNR(zone.snr), zone.pen))
                m_objects[zone.kind].insert(item, curve);
    }
}

GraphicsKubelkaMunk::GraphicsKubelkaMunk(const GraphicsLightSettings& settings, QWidget* parent)
    : GraphicsLight(settings, parent)
{
    // A third graph that never receives data.
    m_plot->addGraph();
}

void GraphicsKubelkaMunk::updateSlice()
{
    computeSlice(m_ml, m_ap, m_dv);
}

// updateViewAroundPosition has stored this same position just before, so the map and the shapes
// agree.
void GraphicsKubelkaMunk::updateSliceAroundPosition(QVector3D position)
{
    computeSlice(position.x(), position.y(), position.z());
}

// Samples a square grid on the slice, asks the model for the whole grid in one call and writes the
// answer into the map. The shapes are drawn from the stored position, not from the arguments, so
// both have to be the same for a consistent picture.
void GraphicsKubelkaMunk::computeSlice(double ml, double ap, double dv)
{
    const SliceOrientation orientation = sliceOrientation();
    const int extent = m_settings.horizontalExtent;
    const int n = m_model ? m_model->samplesPerAxis(extent) : 0;

    // The horizontal axis is centred on the position, but a depth axis starts 1000 µm above it.
    // Front at (0, 1500, 500) with an extent of 3000 shows -1500 to 1500 across and -500 to 2500
    // down.
    const double hLower = (orientation == Side ? ap : ml) - extent / 2;
    const double vLower = orientation == Top ? ap - extent / 2 : dv - 1000;
    const QCPRange horizontal(hLower, hLower + extent);
    const QCPRange vertical(vLower, vLower + extent);
    m_plot->xAxis->setRange(horizontal);
    m_plot->yAxis->setRange(vertical);

    QCPColorMapData* data = m_colorMap->data();
    // Drops the previous slice, so without a model or with fewer than two samples the map is empty
    // and intensityAt gives 0.
    data->clear();
    if (n >= 2) {
        data->setSize(n, n);
        // Size and range both have to be set before cellToCoord is used, which derives each cell's
        // centre from them.
        data->setRange(horizontal, vertical);
        const int count = n * n;
        QVector<double> xs(count), ys(count), zs(count);
        const double slice = orientation == Top ? dv : orientation == Front ? ap : ml;
        // The three references name xs, ys and zs by their role in the slice. In each orientation
        // they cover the three arrays exactly once: Top maps across, down and constant to x, y and
        // z; Front to x, z and y; Side to y, z and x.
        QVector<double>& across = orientation == Side ? ys : xs;
        QVector<double>& down = orientation == Top ? ys : zs;
        QVector<double>& constant = orientation == Top ? zs : orientation == Front ? ys : xs;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double key = 0;
                double value = 0;
                data->cellToCoord(i, j, &key, &value);
                // The flat index i * n + j has to be the same here and in the read-back below, or
                // the intensities would land in the wrong cells.
                across[i * n + j] = key;
                down[i * n + j] = value;
                constant[i * n + j] = slice;
            }
        }
        // If the result is null or too short, the cells keep the zeros that setSize filled in.
        const std::shared_ptr<QVector<double>> intensity = m_model->computeIntensity(xs, ys, zs);
        if (intensity && intensity->size() >= count)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    data->setCell(i, j, intensity->at(i * n + j));
    }
    // Last, because objectShape reads the y range set above. It runs even when no light was
    // computed, so the probe still appears on an empty map.
    drawObjects();
}

} // namespace View
} // namespace Photonel
