#include "plots/ChannelPlot.h"

#include <cmath>
#include <limits>

#include <QAction>
#include <QDebug>
#include <QMenu>
#include <QSet>
#include <QToolTip>

#include "plots/AxisTitle.h"
#include "plots/ChannelGraph.h"
#include "common/Constants.h"
#include "plots/GraphVisibilityDialog.h"
#include "plots/ImagePaintBuffer.h"
#include "plotbase/QCPPointMarker.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plots/TraceProperties.h"
#include "common/LogCategories.h"

namespace {
const char* const noteProperty = "orvexNote";
}

ChannelPlot::ChannelPlot(QWidget* parent) : QCPAbstractPlot(parent)
{
    mRubberBand = QSharedPointer<QRubberBand>(new QRubberBand(QRubberBand::Rectangle, this));
    mRubberBand->hide();
    createLegend();
    mGraphVisibilityDialog = QSharedPointer<GraphVisibilityDialog>(new GraphVisibilityDialog(nullptr));

    connect(this, &QCustomPlot::mousePress, this, &ChannelPlot::changeDragSelection);
    connect(this, &QCustomPlot::mouseWheel, this, &ChannelPlot::changeZoomSelection);

    clearPlot();

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ChannelPlot::contextMenuRequested);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes);
    // The console window fills the instant-value legend itself.
    setAutoAddPlottableToLegend(false);
    // The zoom box is a widget of its own, so nothing needs QCustomPlot's separately buffered
    // overlay layer; drawn with the other layers, every refresh clears and blends one plot-sized
    // buffer instead of two.
    if (QCPLayer* overlay = layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);
    // The lowest paint buffer is an image started from the opaque background (see
    // ImagePaintBuffer); QCustomPlot keeps its first buffer and adds any others above it.
    mPaintBuffers.clear();
    mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
        new ImagePaintBuffer(viewport().size(), mBufferDevicePixelRatio, &mBackgroundBrush, &mBackgroundPixmap)));
    // Axis titles keep their layout and pixels from one refresh to the next.
    AxisTitlePainter::keepTitlesDrawn(this);
    // Only a replot draws into the kept picture; a layout for an export must not plan for it.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { mInReplot = true; });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        mInReplot = false;
        refreshKeptPicture();
    });
}

void ChannelPlot::replot(QCustomPlot::RefreshPriority refreshPriority)
{
    // (A replot asked for while one runs does nothing: the running one keeps its priority.)
    const QCustomPlot::RefreshPriority running = mRefreshPriority;
    mRefreshPriority = refreshPriority;
    QCustomPlot::replot(refreshPriority);
    mRefreshPriority = running;
}

ChannelPlot::~ChannelPlot()
{
    for (int i = 0; i < itemCount(); ++i) {
        auto* marker = qobject_cast<QCPPointMarker*>(item(i));
        if (marker && marker->isNote())
            emit sendDeleteNoteToView(marker);
    }
    // A legend the owner never placed in a layout belongs to nobody else.
    if (legend && !legend->layout()) {
        delete legend;
        legend = nullptr;
    }
    mAxisRects.clear();
    mMainAxisRect.clear();
}

void ChannelPlot::paintEvent(QPaintEvent* event)
{
    const auto* bottom =
        mPaintBuffers.isEmpty() ? nullptr : dynamic_cast<const ImagePaintBuffer*>(mPaintBuffers.first().data());
    if (!bottom || !bottom->isOpaque()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    // The lowest buffer already holds the background; any others are drawn over it.
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    if (mPaintBuffers.size() == 1) {
        // Only what the widget lost or the replot drew again (after a kept picture, a few
        // strips) is copied, one rectangle at a time.
        for (const QRect& rect : event->region())
            bottom->drawPart(&painter, rect);
        return;
    }
    for (const QSharedPointer<QCPAbstractPaintBuffer>& buffer : qAsConst(mPaintBuffers))
        buffer->draw(&painter);
}

void ChannelPlot::createLegend()
{
    legend = new QCPLegend;
    legend->setTextColor(plotForegroundColor);
    QFont font(QStringLiteral("sans"), 10);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    legend->setFont(font);
    legend->setVisible(false);
}

void ChannelPlot::setMainAxisRect(const QSharedPointer<ChannelAxisRect>& rect)
{
    mMainAxisRect = rect;
    if (!rect)
        return;
    if (!xAxis) {
        // QCustomPlot only fills in its default axes when axes are added to a rect that is
        // already the first of the layout; rects are built before they join it.
        xAxis = rect->axis(QCPAxis::atBottom);
        yAxis = rect->axis(QCPAxis::atLeft);
        xAxis2 = rect->axis(QCPAxis::atTop);
        yAxis2 = rect->axis(QCPAxis::atRight);
    }
    if (xAxis) {
        auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
        ticker->setTimeFormat(plotTimeFormat);
        xAxis->setTicker(ticker);
        connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, &ChannelPlot::setRangeX,
                Qt::UniqueConnection);
    }
    connectDoubleClicks(rect.data());
}

void ChannelPlot::connectDoubleClicks(ChannelAxisRect* rect)
{
    connect(this, &QCustomPlot::plottableDoubleClick, rect, &ChannelAxisRect::onAddPointMarkerReceived,
            Qt::UniqueConnection);
    connect(this, &QCustomPlot::itemDoubleClick, rect, &ChannelAxisRect::onRemoveTimestampReceived,
            Qt::UniqueConnection);
}

QSharedPointer<ChannelAxisRect> ChannelPlot::getMainAxisRect() const { return mMainAxisRect; }
QList<QSharedPointer<ChannelAxisRect>> ChannelPlot::getAxisRects() const { return mAxisRects; }
void ChannelPlot::setAllowNotes(bool allow) { mAllowNotes = allow; }
bool ChannelPlot::getAllowNotes() const { return mAllowNotes; }
void ChannelPlot::setAutoscrolling(bool autoscrolling) { mAutoscrolling = autoscrolling; }
void ChannelPlot::setAutoscrollingWindow(double seconds) { mAutoscrollingWindow = seconds; }
void ChannelPlot::setOptimalZoomX(bool optimal) { mOptimalZoomX = optimal; }
void ChannelPlot::setOptimalZoomY(bool optimal) { mOptimalZoomY = optimal; }
void ChannelPlot::setRubberBandZoomEnabled(bool enabled) { mRubberBandZoomEnabled = enabled; }

void ChannelPlot::setLegendVisible(bool visible)
{
    if (!legend)
        createLegend();
    legend->setVisible(visible);
    replot(rpQueuedReplot);
}

QList<QSharedPointer<GraphProperties>> ChannelPlot::getGraphsProperties() const { return mGraphsProperties; }

QList<QCPGraph*> ChannelPlot::getAllGraphs() const
{
    QList<QCPGraph*> result;
    for (QCPAxisRect* rect : axisRects())
        result += rect->graphs();
    return result;
}

QCPRange ChannelPlot::getRangeX() const { return mRangeX; }
QCPRange ChannelPlot::getRangeY() const { return mRangeY; }
QMargins ChannelPlot::getAxisRectMargins() const { return mAxisRectMargins; }
QMenu* ChannelPlot::lastContextMenu() const { return mLastContextMenu; }
NoteDialog* ChannelPlot::noteDialog() const { return mNoteDialog.data(); }
GraphVisibilityDialog* ChannelPlot::graphVisibilityDialog() const { return mGraphVisibilityDialog.data(); }

QList<ChannelAxisRect*> ChannelPlot::channelAxisRects() const
{
    QList<ChannelAxisRect*> result;
    for (QCPAxisRect* rect : axisRects()) {
        if (auto* channelRect = qobject_cast<ChannelAxisRect*>(rect))
            result.append(channelRect);
    }
    return result;
}

void ChannelPlot::clearAllMarkers()
{
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->clearMarkers();
    replot(rpQueuedReplot);
}

void ChannelPlot::updateGraphsAppearance(const QList<QSharedPointer<TraceProperties>>& pages)
{
    if (!mMainAxisRect)
        return;
    const QList<QCPGraph*> graphs = mMainAxisRect->graphs();
    for (int i = 0; i < graphs.size() && i < mGraphsProperties.size() && i < pages.size(); ++i) {
        const QSharedPointer<GraphProperties>& record = mGraphsProperties.at(i);
        if (!record || !pages.at(i))
            continue;
        if (record->traceIdx < 0 || record->traceIdx >= graphs.size()) {
            qCDebug(lcPlots) << Q_FUNC_INFO << " traceIdx out of range";
            continue;
        }
        QCPGraph* graph = graphs.at(record->traceIdx);
        const QSharedPointer<TraceProperties>& trace = pages.at(i);
        if (!trace)
            continue;
        auto pen = QSharedPointer<QPen>::create(trace->color, trace->penSize,
                                                static_cast<Qt::PenStyle>(trace->penStyle));
        graph->setName(trace->name);
        graph->setScatterStyle(
            QCPScatterStyle(static_cast<QCPScatterStyle::ScatterShape>(trace->pointStyle), 6));
        graph->setPen(*pen);
        if (auto* channelGraph = dynamic_cast<ChannelGraph*>(graph))
            channelGraph->setSharedPen(pen);
        record->graphName = trace->name;
        record->graphColor = trace->color;
        record->penStyle = trace->penStyle;
        record->penSize = trace->penSize;
        record->ptsStyle = trace->pointStyle;
        record->isMultipleRect = trace->isMultipleRect;
    }
}

void ChannelPlot::setGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    mGraphsProperties = properties;
    if (mMainAxisRect)
        mMainAxisRect->createGraphs(properties);
}

void ChannelPlot::updateGraphsProperties(const QList<QSharedPointer<GraphProperties>>& properties)
{
    mGraphsProperties = properties;
    if (mMainAxisRect)
        mMainAxisRect->applyGraphsProperties(properties);
}

void ChannelPlot::setRangeX(QCPRange range)
{
    if (range == mRangeX)
        return;
    if (range.lower < 0)
        range.lower = 0;
    // Stored before spreading: every rect's time axis reports its change back here, and
    // the equality test above then ends the round at once.
    mRangeX = range;
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->setRangeX(range);
    emit rangeXChanged(range);
    replot(rpQueuedReplot);
}

void ChannelPlot::setRangeY(QCPRange range)
{
    if (range == mRangeY)
        return;
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->setRangeY(range);
    mRangeY = range;
    emit rangeYChanged(range);
    replot(rpQueuedReplot);
}

void ChannelPlot::setDefaultX(QCPRange range)
{
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->setDefaultX(range);
}

void ChannelPlot::setDefaultY(QCPRange range)
{
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->setDefaultY(range);
}

void ChannelPlot::resetZoom()
{
    if (mOptimalZoomX && mOptimalZoomY) {
        rescaleAxes(false);
    } else {
        for (ChannelAxisRect* rect : channelAxisRects()) {
            QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
            QCPAxis* left = rect->axis(QCPAxis::atLeft);
            if (bottom) {
                if (mOptimalZoomX)
                    bottom->rescale(false);
                else if (rect->getDefaultX())
                    bottom->setRange(*rect->getDefaultX());
            }
            if (left) {
                if (mOptimalZoomY && rect->getAxisRectType() != ChannelAxisRect::State)
                    left->rescale(false);
                else if (rect->getDefaultY())
                    left->setRange(*rect->getDefaultY());
            }
        }
    }
    replot(rpQueuedReplot);
}

void ChannelPlot::rescaleAndReplot()
{
    rescaleAxes(false);
    replot(rpQueuedReplot);
}

void ChannelPlot::replotQueued() { replot(rpQueuedReplot); }

void ChannelPlot::updatePlot()
{
    if (graphCount() > 0 && !graph(0)->data()->isEmpty() && mAutoscrolling && xAxis) {
        const double window = mAutoscrollingWindow;
        const double last = (graph(0)->data()->constEnd() - 1)->key;
        const QCPRange current = xAxis->range();
        double upper;
        if (current.upper > last && last < 0.75 * window) {
            upper = window;  // the window stays put while its first three quarters fill
        } else {
            upper = last + 0.25 * (current.upper - current.lower);
            // The window moves by whole pixel columns: every point then stays in its column
            // from one tick to the next, and the traces summarise only the columns that are new
            // (the time axis steps by a column's time, a fraction of a tick's movement).
            const double columns = xAxis->axisRect() ? xAxis->axisRect()->width() : 0;
            if (columns > 0 && window > 0) {
                const double columnTime = window / columns;
                upper = std::ceil(upper / columnTime) * columnTime;
            }
        }
        xAxis->setRange(upper, window, Qt::AlignRight);
    }
    setNotAntialiasedElements(QCP::aePlottables);
    replot(rpQueuedReplot);
}

void ChannelPlot::groupSelection(QCPAxis::SelectableParts partSelected)
{
    Q_UNUSED(partSelected);
    const QCPAxis::SelectableParts all = QCPAxis::spAxis | QCPAxis::spTickLabels | QCPAxis::spAxisLabel;
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPAxis* axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)}) {
            if (!axis)
                continue;
            if (axis->selectedParts().testFlag(QCPAxis::spAxis) || axis->selectedParts().testFlag(QCPAxis::spTickLabels))
                axis->setSelectedParts(all);
            else
                axis->setSelectedParts(QCPAxis::spNone);
        }
    }
}

void ChannelPlot::changeDragSelection(QMouseEvent* event)
{
    Q_UNUSED(event);
    const bool timeSelected = xAxis && xAxis->selectedParts().testFlag(QCPAxis::spAxis);
    for (QCPAxisRect* rect : axisRects()) {
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        const QCPAxis::SelectableParts parts = left ? left->selectedParts() : QCPAxis::spNone;
        if (timeSelected && parts.testFlag(QCPAxis::spAxis))
            rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
        else if (parts.testFlag(QCPAxis::spAxis) || parts.testFlag(QCPAxis::spAxisLabel))
            rect->setRangeDrag(Qt::Vertical);
        else
            rect->setRangeDrag(Qt::Horizontal);
    }
}

void ChannelPlot::changeZoomSelection(QWheelEvent* event)
{
    Q_UNUSED(event);
    const bool timeSelected = xAxis && xAxis->selectedParts().testFlag(QCPAxis::spAxis);
    for (QCPAxisRect* rect : axisRects()) {
        QCPAxis* left = rect->axis(QCPAxis::atLeft);
        const bool leftSelected = left && left->selectedParts().testFlag(QCPAxis::spAxis);
        if (timeSelected && leftSelected)
            rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
        else if (leftSelected)
            rect->setRangeZoom(Qt::Vertical);
        else if (timeSelected)
            rect->setRangeZoom(Qt::Horizontal);
    }
}

void ChannelPlot::mousePressEvent(QMouseEvent* event)
{
    mPressedAxisRect = nullptr;
    double best = -1;
    for (QCPAxisRect* rect : axisRects()) {
        const double distance = rect->selectTest(event->pos(), false);
        if (distance < 0 || distance >= 10000)
            continue;
        if (!mPressedAxisRect || distance < best) {
            mPressedAxisRect = rect;
            best = distance;
        }
    }
    if (mRubberBandZoomEnabled && event->button() == Qt::LeftButton
        && event->modifiers().testFlag(Qt::ControlModifier)) {
        mRubberBandOrigin = event->pos();
        mRubberBand->setGeometry(QRect(mRubberBandOrigin, QSize()));
        mRubberBand->show();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void ChannelPlot::mouseMoveEvent(QMouseEvent* event)
{
    if (mRubberBand->isVisible())
        mRubberBand->setGeometry(QRect(mRubberBandOrigin, event->pos()).normalized());
    if (auto* marker = qobject_cast<QCPPointMarker*>(itemAt(event->pos(), false))) {
        QToolTip::showText(event->globalPos(), marker->getLabel());
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    QCustomPlot::mouseMoveEvent(event);
}

void ChannelPlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (mRubberBand->isVisible()) {
        const QRect box = mRubberBand->geometry();
        QCPAxis* timeAxis = xAxis;
        if (!timeAxis && axisRectCount() > 0)
            timeAxis = axisRect(0)->axis(QCPAxis::atBottom);
        QCPAxis* valueAxis = yAxis;
        if (!valueAxis) {
            QCPAxisRect* rect = mPressedAxisRect ? mPressedAxisRect.data()
                                                 : (axisRectCount() > 0 ? axisRect(0) : nullptr);
            valueAxis = rect ? rect->axis(QCPAxis::atLeft) : nullptr;
        }
        if ((box.width() > 3 || box.height() > 3) && mPressedAxisRect && timeAxis && valueAxis) {
            const QCPRange time(timeAxis->pixelToCoord(box.left()), timeAxis->pixelToCoord(box.right()));
            const QCPRange value(valueAxis->pixelToCoord(box.top()), valueAxis->pixelToCoord(box.bottom()));
            if (QCPAxis* bottom = mPressedAxisRect->axis(QCPAxis::atBottom))
                bottom->setRange(time.lower, time.upper);
            if (QCPAxis* left = mPressedAxisRect->axis(QCPAxis::atLeft))
                left->setRange(value.lower, value.upper);
        }
        mRubberBand->hide();
        mPressedAxisRect = nullptr;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void ChannelPlot::wheelEvent(QWheelEvent* event)
{
    for (ChannelAxisRect* rect : channelAxisRects()) {
        if (rect->getAxisRectType() == ChannelAxisRect::State)
            continue;
        if (event->modifiers().testFlag(Qt::ControlModifier))
            rect->setRangeZoom(Qt::Horizontal);
        else if (event->modifiers().testFlag(Qt::ShiftModifier))
            rect->setRangeZoom(Qt::Vertical);
        else
            rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    }
    QCustomPlot::wheelEvent(event);
}

void ChannelPlot::clearAllData()
{
    for (QCPAxisRect* rect : axisRects()) {
        for (QCPGraph* graph : rect->graphs())
            graph->data()->clear();
    }
    for (ChannelAxisRect* rect : channelAxisRects())
        rect->clearMarkers();
    replot(rpQueuedReplot);
    // A new acquisition numbers its notes from 1 again. The form is built when the first note
    // is written: building one for every plot at each start held the start of a recording.
    mNoteDialog.reset();
    mNotesOpen = true;
}

// ---- context menu and notes ----

QCPAxisRect* ChannelPlot::getAxisRectAt(const QPoint& position) const
{
    QCPAxisRect* rect = axisRectAt(position);
    return (rect && axisRects().contains(rect)) ? rect : nullptr;
}

bool ChannelPlot::rectHasData(QCPAxisRect* axisRect) const
{
    if (!axisRect)
        return false;
    for (QCPGraph* graph : axisRect->graphs()) {
        if (!graph->data()->isEmpty())
            return true;
    }
    return false;
}

QCPGraph* ChannelPlot::graphAt(const QPoint& position) const
{
    QCPAxisRect* rect = getAxisRectAt(position);
    if (!rect)
        return nullptr;
    const QList<QCPGraph*> graphs = rect->graphs();
    if (graphs.isEmpty())
        return nullptr;
    QCPGraph* best = nullptr;
    int bestDistance = 1000;
    for (QCPGraph* graph : graphs) {
        const double distance = graph->selectTest(position, false);
        if (distance < 0)
            continue;
        const int whole = static_cast<int>(distance);
        if (whole < bestDistance) {
            bestDistance = whole;
            best = graph;
        }
    }
    return best ? best : graphs.first();
}

int ChannelPlot::getNoteIndexAt(const QPoint& position, QCPAxisRect* axisRect) const
{
    if (!axisRect)
        return -1;
    const QList<QCPAbstractItem*> items = axisRect->items();
    int found = -1;
    int bestDistance = 4;
    for (int i = 0; i < items.size(); ++i) {
        auto* marker = qobject_cast<QCPPointMarker*>(items.at(i));
        if (!marker || !marker->isNote())
            continue;
        double distance = marker->selectTest(position, false);
        // QCustomPlot measures the distance to a square's border, even from inside it, which
        // would make the middle of a note the one place where it cannot be picked.
        const double half = marker->size() / 2.0;
        const QPointF center = marker->position->pixelPosition();
        if (QRectF(center - QPointF(half, half), center + QPointF(half, half)).contains(position))
            distance = 0;
        if (distance < 0)
            continue;
        const int whole = static_cast<int>(distance);
        if (whole < bestDistance) {
            bestDistance = whole;
            found = i;
        }
    }
    return found;
}

QCPPointMarker* ChannelPlot::noteAtItemIndex(const QPoint& position, int itemIdx) const
{
    QCPAxisRect* rect = getAxisRectAt(position);
    if (!rect || itemIdx < 0)
        return nullptr;
    const QList<QCPAbstractItem*> items = rect->items();
    if (itemIdx >= items.size())
        return nullptr;
    auto* marker = qobject_cast<QCPPointMarker*>(items.at(itemIdx));
    return (marker && marker->isNote()) ? marker : nullptr;
}

QAction* ChannelPlot::addMenuEntry(QMenu* menu, const QString& text, int iconCode, const QVariantList& data)
{
    QIcon icon;
    if (QtAwesome* awesome = getQtAwesome())
        icon = awesome->icon(iconCode, QVariantMap());
    QAction* action = menu->addAction(icon, text);
    action->setData(data);
    connect(action, &QAction::triggered, this, &ChannelPlot::onShowMenuRequested);
    return action;
}

bool ChannelPlot::addBaseMenuEntries(QMenu* menu, const QPoint& position, QCPAxisRect* axisRect)
{
    bool added = false;
    if (legend) {
        if (legend->visible())
            addMenuEntry(menu, QStringLiteral("Hide Instant Value(s)"), 0xF070,
                         QVariantList{HideInstantValues, position});
        else
            addMenuEntry(menu, QStringLiteral("Show Instant Value(s)"), 0xF06E,
                         QVariantList{ShowInstantValues, position});
        added = true;
    }
    if (mAllowNotes && rectHasData(axisRect)) {
        if (added)
            menu->addSeparator();
        const int noteIndex = getNoteIndexAt(position, axisRect);
        // The entries hold the note itself through a guarded pointer: a replot or a new note
        // may shift item indices while the menu is open, and the note may be gone by then.
        QPointer<QCPPointMarker> note = noteAtItemIndex(position, noteIndex);
        QAction* add = addMenuEntry(menu, QStringLiteral("Add Note"), 0xF24D, QVariantList{AddNote, position});
        QAction* edit = addMenuEntry(menu, QStringLiteral("Edit Note"), 0xF044,
                                     QVariantList{EditNote, position, noteIndex});
        QAction* remove = addMenuEntry(menu, QStringLiteral("Delete Note"), 0xF12D,
                                       QVariantList{DeleteNote, position, noteIndex});
        edit->setProperty(noteProperty, QVariant::fromValue(note));
        remove->setProperty(noteProperty, QVariant::fromValue(note));
        if (noteIndex < 0) {
            edit->setEnabled(false);
            remove->setEnabled(false);
        } else {
            add->setEnabled(false);
        }
        added = true;
    }
    return added;
}

QMenu* ChannelPlot::newContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    mLastContextMenu = menu;
    return menu;
}

void ChannelPlot::buildContextMenu(const QPoint& position, QCPAxisRect* axisRect)
{
    QMenu* menu = newContextMenu();
    if (!axisRect) {
        menu->deleteLater();
        return;
    }
    addBaseMenuEntries(menu, position, axisRect);
    if (axisRect->visible())
        menu->popup(mapToGlobal(position));
    else
        menu->deleteLater();
}

void ChannelPlot::contextMenuRequested(QPoint position)
{
    buildContextMenu(position, getAxisRectAt(position));
}

void ChannelPlot::onShowMenuRequested(bool invalidClick)
{
    Q_UNUSED(invalidClick);
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QVariantList data = action->data().toList();
    if (data.isEmpty())
        return;
    const int code = data.at(0).toInt();
    const QPoint position = data.value(1).toPoint();
    switch (code) {
    case AddNote:
        onAddNoteClicked(position);
        break;
    case EditNote:
    case DeleteNote: {
        const QPointer<QCPPointMarker> note = action->property(noteProperty).value<QPointer<QCPPointMarker>>();
        if (note.isNull() || !hasItem(note.data()))
            return;  // the note went while the menu was open
        if (code == EditNote)
            editNote(note.data());
        else
            deleteNote(note.data());
        break;
    }
    case GraphVisibility:
        mGraphVisibilityDialog->exec();
        setAxisRectsVisibility(mGraphVisibilityDialog->getVisibility());
        break;
    default:
        onShowOrHideInstantValueClicked();
        break;
    }
}

void ChannelPlot::onShowOrHideInstantValueClicked()
{
    if (legend)
        legend->setVisible(!legend->visible());
    replot(rpQueuedReplot);
}

void ChannelPlot::onAddNoteClicked(QPoint position)
{
    QCPGraph* graph = graphAt(position);
    if (!graph || !mNotesOpen)
        return;
    if (!mNoteDialog)
        mNoteDialog = QSharedPointer<NoteDialog>(new NoteDialog(this));
    const double key = graph->keyAxis()->pixelToCoord(position.x());
    mNoteDialog->prepareNewNote(keyToTime(key));
    if (mNoteDialog->exec() != QDialog::Accepted)
        return;
    if (QCPPointMarker* note = addNote(position, mNoteDialog->getNote()))
        emit sendNoteToView(note);
}

double ChannelPlot::snapNoteKey(QCPGraph* graph, double key)
{
    if (!graph || graph->data()->isEmpty())
        return key;
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    if (key < data->constBegin()->key)
        return key;
    return data->findBegin(key, true)->key;
}

QCPPointMarker* ChannelPlot::addNote(const QPoint& position, const NoteRecord& record)
{
    QCPAxisRect* rect = getAxisRectAt(position);
    QCPGraph* graph = graphAt(position);
    if (!graph)
        return nullptr;
    const double key = snapNoteKey(graph, timeToKey(record.time));

    auto* note = new QCPPointMarker(this);
    note->setGraph(graph);
    note->setGraphKey(key);
    note->setStyle(QCPItemTracer::tsSquare);
    note->setPen(QPen(alertColor));
    note->setBrush(QBrush(alertColor, Qt::SolidPattern));
    note->setSize(9);
    note->setSelectable(true);
    note->setLayer(QStringLiteral("legend"));
    note->setClipToAxisRect(true);
    note->setClipAxisRect(rect ? rect : graph->keyAxis()->axisRect());
    connect(note, &QCPPointMarker::deleteMarker, this, &ChannelPlot::deleteMarker);
    note->setTitle(record.title);
    note->setText(record.text);
    note->setLabel(record.label);
    note->setTime(keyToTime(key));
    note->setValid(true);
    note->setIsNote(true);
    replot(rpRefreshHint);
    return note;
}

void ChannelPlot::editNote(QCPPointMarker* note)
{
    if (!note)
        return;
    QPointer<QCPPointMarker> guard(note);
    NoteDialog dialog(this);
    dialog.setNote(note);
    if (dialog.exec() != QDialog::Accepted || guard.isNull() || !hasItem(note))
        return;
    const NoteRecord record = dialog.getNote();
    note->setTitle(record.title);
    note->setText(record.text);
    note->setLabel(record.label);
    note->setIsNote(true);
    note->setValid(true);
    const double key = snapNoteKey(note->graph(), timeToKey(record.time));
    note->setGraphKey(key);
    note->setTime(keyToTime(key));
    emit sendNoteToView(note);
    replot(rpRefreshHint);
}

void ChannelPlot::deleteNote(QCPPointMarker* note)
{
    if (!note || !hasItem(note))
        return;
    emit sendDeleteNoteToView(note);
    removeItem(note);
    replot(rpRefreshHint);
}

void ChannelPlot::onEditNoteClicked(QPoint position, int itemIdx)
{
    editNote(noteAtItemIndex(position, itemIdx));
}

void ChannelPlot::onDeleteNoteClicked(QPoint position, int itemIdx)
{
    deleteNote(noteAtItemIndex(position, itemIdx));
}

void ChannelPlot::setAxisRectsVisibility(const QVector<bool>& flags)
{
    QList<ChannelAxisRect*> rects;
    rects.append(mMainAxisRect.data());
    for (const auto& rect : qAsConst(mAxisRects))
        rects.append(rect.data());
    const int count = mAxisRects.isEmpty() ? qMin(1, flags.size()) : qMin(flags.size(), rects.size());
    for (int i = 0; i < count; ++i) {
        ChannelAxisRect* rect = rects.at(i);
        if (!rect)
            continue;
        if (flags.at(i)) {
            rect->setMinimumSize(0, 100);
            rect->setMaximumSize(2000, 1000);
            if (i > 0) {
                QCPAxis* bottom = rect->axis(QCPAxis::atBottom);
                bottom->setBasePen(Qt::NoPen);
                bottom->setTickPen(Qt::NoPen);
                bottom->setSubTickPen(Qt::NoPen);
                bottom->setTickLabels(false);
            }
        } else {
            rect->setMinimumSize(0, 0);
            rect->setMaximumSize(2000, 0);
        }
        rect->setVisible(flags.at(i));
    }

    if (mMainAxisRect && mMainAxisRect->visible()) {
        mMainAxisRect->axis(QCPAxis::atBottom)->setVisible(true);
    } else {
        ChannelAxisRect* lastVisible = nullptr;
        for (const auto& rect : qAsConst(mAxisRects)) {
            rect->axis(QCPAxis::atBottom)->setTickLabels(false);
            if (rect->visible())
                lastVisible = rect.data();
        }
        if (lastVisible) {
            for (QCPAxis* axis : lastVisible->axes())
                applyAxisTheme(axis, false);
            QCPAxis* bottom = lastVisible->axis(QCPAxis::atBottom);
            bottom->setTickLabels(true);
            if (xAxis)
                bottom->setTicker(xAxis->ticker());
        }
    }
    replot(rpRefreshHint);
}

// ---- replots that keep the picture ----
//
// At every display tick autoscrolling moves the time axis by whole pixel columns (see
// updatePlot). Everything drawn in the traces' area then either moves with the time axis (the
// traces, the time grid and ticks) or is the same in every column (the background, the value
// grid lines, whose dots are anchored to the time axis): moved left by those columns, the last
// picture is the new one except at its edges, where the newest points are drawn, under the
// legend, and in the time axis' strips. A replot that finds nothing else changed keeps the
// picture that way and draws only those parts; any other change draws the whole plot.

void ChannelPlot::redrawWhole() { mRedrawWhole = true; }

QRegion ChannelPlot::lastRepaintedRegion() const
{
    const auto* buffer =
        mPaintBuffers.isEmpty() ? nullptr : dynamic_cast<const ImagePaintBuffer*>(mPaintBuffers.first().data());
    return buffer ? buffer->lastDirty() : QRegion();
}

void ChannelPlot::anchorGridDots()
{
    for (QCPAxisRect* rect : axisRects()) {
        QCPAxis* time = rect->axis(QCPAxis::atBottom);
        if (!time || rect->width() <= 0 || time->range().size() <= 0)
            continue;
        const double lowerPixels = time->range().lower / time->range().size() * rect->width();
        for (QCPAxis* axis : rect->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
            QCPGrid* grid = axis->grid();
            for (bool sub : {false, true}) {
                QPen pen = sub ? grid->subGridPen() : grid->pen();
                if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen)
                    continue;
                double period = 0;
                for (qreal dash : pen.dashPattern())
                    period += dash;
                if (period <= 0)
                    continue;
                double offset = std::fmod(lowerPixels, period);
                if (offset < 0)
                    offset += period;
                if (pen.dashOffset() == offset)
                    continue;
                pen.setDashOffset(offset);
                if (sub)
                    grid->setSubGridPen(pen);
                else
                    grid->setPen(pen);
            }
        }
    }
}

namespace {

// A pen as compared between two drawings: the dash offset is the plot's own (anchorGridDots).
QPen comparedPen(QPen pen)
{
    pen.setDashOffset(0);
    return pen;
}

// An axis keeps its sub-tick positions in a protected member; this reads them the way a
// subclass would.
struct SubTickAccess : QCPAxis
{
    using QCPAxis::mSubTickVector;
};

QVector<double> subTicksOf(const QCPAxis* axis)
{
    return axis->subTicks() ? axis->*(&SubTickAccess::mSubTickVector) : QVector<double>();
}

bool insideLegend(const QCPLayoutElement* element, const QCPLegend* legend)
{
    for (const QCPLayoutElement* e = element; e; e = e->layout())
        if (e == legend)
            return true;
    return false;
}

} // namespace

ChannelPlot::DrawnFrame ChannelPlot::captureFrame() const
{
    auto* plot = const_cast<ChannelPlot*>(this);
    DrawnFrame frame;
    frame.valid = true;
    frame.viewport = viewport().size();
    frame.background = mBackgroundBrush;
    frame.legend = legend && legend->realVisibility() ? legend->outerRect() : QRect();
    if (!frame.legend.isNull()) {
        const bool boxSelected = legend->selectedParts().testFlag(QCPLegend::spLegendBox);
        const QBrush brush = boxSelected ? legend->selectedBrush() : legend->brush();
        // (Its border, at most two pixels wide, stays within two pixels of its rect.)
        const QPen border = boxSelected ? legend->selectedBorderPen() : legend->borderPen();
        frame.legendOpaque = brush.style() == Qt::SolidPattern && brush.color().alpha() == 255 && border.widthF() <= 2;
        frame.legendContent << QVariant::fromValue(brush) << QVariant::fromValue(legend->borderPen())
                            << QVariant::fromValue(legend->selectedBorderPen()) << int(legend->selectedParts());
        for (QCPLayoutElement* element : legend->elements(true)) {
            if (!element)
                continue;
            frame.legendContent << element->outerRect() << element->realVisibility();
            if (auto* text = qobject_cast<QCPTextElement*>(element))
                frame.legendContent << text->text() << text->textColor() << text->font() << text->selected();
            if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(element)) {
                frame.legendContent << entry->textColor() << entry->font() << entry->selected();
                if (QCPAbstractPlottable* plottable = entry->plottable())
                    frame.legendContent << quintptr(plottable) << plottable->name()
                                        << QVariant::fromValue(plottable->pen())
                                        << QVariant::fromValue(plottable->brush());
            }
        }
    }
    for (QCPLayoutElement* element : plotLayout()->elements(true)) {
        if (!element || insideLegend(element, legend))
            continue;
        frame.rects << element->outerRect() << element->rect();
        if (auto* text = qobject_cast<QCPTextElement*>(element))
            frame.axes << text->text() << text->textColor() << text->realVisibility();
    }
    // The time axes the traces are drawn on: with the visible ones, they must all move alike.
    QSet<const QCPAxis*> keyAxes;
    for (int i = 0; i < plottableCount(); ++i)
        if (QCPAbstractPlottable* each = plot->plottable(i))
            keyAxes.insert(each->keyAxis());
    const QList<QCPAxisRect*> rects = axisRects();
    for (int r = 0; r < rects.size(); ++r) {
        QCPAxisRect* rect = rects.at(r);
        frame.axes << rect->visible();
        for (QCPAxis* axis : rect->axes()) {
            frame.axes << int(axis->axisType()) << axis->visible() << int(axis->selectedParts()) << axis->label()
                       << axis->tickLabels() << QVariant::fromValue(axis->basePen()) << QVariant::fromValue(axis->tickPen())
                       << axis->labelColor() << axis->tickLabelColor() << axis->tickLengthIn() << axis->subTickLengthIn()
                       << axis->grid()->visible() << axis->grid()->subGridVisible()
                       << QVariant::fromValue(comparedPen(axis->grid()->pen()))
                       << QVariant::fromValue(comparedPen(axis->grid()->subGridPen()))
                       << QVariant::fromValue(axis->grid()->zeroLinePen());
            // The time axis and the one along the top (a frame whose range follows it) move
            // with the traces.
            if (axis->orientation() == Qt::Horizontal) {
                // A hidden axis no trace is drawn on shows nothing.
                if (!axis->visible() && !keyAxes.contains(axis))
                    continue;
                // Its ticks move with the traces while their step stays.
                const QVector<double> ticks = axis->tickVector();
                frame.axes << (ticks.size() >= 2 ? ticks.at(1) - ticks.at(0) : 0.0);
                frame.timeRanges << axis->range();
                frame.timeRects << r;
            } else {
                frame.axes << axis->range().lower << axis->range().upper;
            }
        }
    }
    for (int i = 0; i < plottableCount(); ++i) {
        auto* graph = qobject_cast<QCPGraph*>(plot->plottable(i));
        if (!graph) {
            frame.valid = false;
            continue;
        }
        frame.traces << graph->realVisibility() << QVariant::fromValue(graph->pen()) << QVariant::fromValue(graph->brush())
                     << int(graph->lineStyle()) << int(graph->scatterStyle().shape()) << graph->scatterStyle().size()
                     << graph->selected() << graph->adaptiveSampling()
                     << quintptr(graph->keyAxis()) << quintptr(graph->valueAxis());
        DrawnFrame::Trace trace;
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        trace.container = data.data();
        trace.size = data->size();
        trace.keyAxis = graph->keyAxis();
        if (auto* channel = dynamic_cast<ChannelGraph*>(graph)) {
            trace.journal = channel->changeJournal(&trace.dropped, &trace.reshapes);
            if (channel->wantsWholeDrawing())
                frame.valid = false;
        }
        if (!data->isEmpty()) {
            trace.lastKey = (data->constEnd() - 1)->key;
            trace.lastValue = (data->constEnd() - 1)->value;
        }
        trace.margin = 3 + int(std::ceil(graph->pen().widthF()))
            + (graph->scatterStyle().isNone() ? 0 : int(std::ceil(graph->scatterStyle().size())) / 2 + 1);
        frame.traceData << trace;
    }
    for (int i = 0; i < itemCount(); ++i) {
        auto* tracer = qobject_cast<QCPItemTracer*>(plot->item(i));
        // Only markers that sit on a trace move with it.
        if (!tracer || !tracer->graph() || !tracer->clipToAxisRect()) {
            frame.valid = false;
            continue;
        }
        frame.traces << quintptr(tracer) << tracer->realVisibility() << tracer->selected() << tracer->graphKey()
                     << quintptr(tracer->graph()) << tracer->size() << int(tracer->style())
                     << QVariant::fromValue(tracer->pen()) << QVariant::fromValue(tracer->brush());
    }
    for (int i = 0; i < layerCount(); ++i) {
        QCPLayer* each = plot->layer(i);
        frame.layers << each->visible() << int(each->mode());
        for (QCPLayerable* child : each->children())
            frame.layers << quintptr(child) << child->realVisibility();
    }
    return frame;
}

bool ChannelPlot::planPartialRefresh(const DrawnFrame& before, const DrawnFrame& now)
{
    auto* buffer =
        mPaintBuffers.size() == 1 ? dynamic_cast<ImagePaintBuffer*>(mPaintBuffers.first().data()) : nullptr;
    if (!buffer || !before.valid || !now.valid || before.viewport != now.viewport
        || before.background != now.background || before.rects != now.rects || before.axes != now.axes
        || before.traces != now.traces || before.layers != now.layers || before.timeRects != now.timeRects
        || before.traceData.size() != now.traceData.size() || now.timeRanges.isEmpty()
        || (before.legend.isNull() != now.legend.isNull()))
        return false;
    const QList<QCPAxisRect*> rects = axisRects();
    // The columns every time axis moved by: one number for the plot.
    int columns = -1;
    for (int i = 0; i < now.timeRanges.size(); ++i) {
        const QCPRange& old = before.timeRanges.at(i);
        const QCPRange& range = now.timeRanges.at(i);
        const int width = rects.at(now.timeRects.at(i))->width();
        if (width <= 0 || old.size() <= 0 || std::abs(range.size() - old.size()) > 1e-9 * old.size())
            return false;
        const double moved = (range.lower - old.lower) / range.size() * width;
        const int whole = qRound(moved);
        if (std::abs(moved - whole) > 1e-6 || whole < 0 || whole >= width / 2 || (columns >= 0 && whole != columns))
            return false;
        columns = whole;
    }
    // Every trace only gained points at its end (and lost some from its front).
    for (int i = 0; i < now.traceData.size(); ++i) {
        const DrawnFrame::Trace& old = before.traceData.at(i);
        const DrawnFrame::Trace& trace = now.traceData.at(i);
        if (old.container != trace.container || old.journal != trace.journal || old.reshapes != trace.reshapes
            || trace.dropped < old.dropped)
            return false;
        if (old.size == 0)
            continue;
        const qint64 at = qint64(old.size) - 1 - qint64(trace.dropped - old.dropped);
        if (at < 0 || at >= trace.size)
            return false;
        const QCPGraphData& point = *(static_cast<const QCPGraphDataContainer*>(trace.container)->constBegin() + at);
        if (point.key != old.lastKey || !(point.value == old.lastValue || (qIsNaN(point.value) && qIsNaN(old.lastValue))))
            return false;
    }

    // The band that moves: the traces' areas of every rect, from the top row a trace may draw
    // on (QCustomPlot clips a layerable one row above its rect) to the rect's last row, between
    // the columns where the value axes' inward ticks end.
    QRegion dirty;
    int bandLeft = std::numeric_limits<int>::min();
    int bandRight = std::numeric_limits<int>::max();
    int bandTop = std::numeric_limits<int>::max();
    int bandBottom = std::numeric_limits<int>::min();
    QRegion traceRows;
    for (QCPAxisRect* rect : rects) {
        if (!rect->visible() || rect->width() <= 0 || rect->height() <= 0)
            continue;
        int leftInset = 3;
        int rightInset = 1;
        for (QCPAxis* axis : rect->axes(QCPAxis::atLeft))
            if (axis->visible())
                leftInset = std::max(leftInset, std::max(axis->tickLengthIn(), axis->subTickLengthIn()) + 3);
        for (QCPAxis* axis : rect->axes(QCPAxis::atRight))
            if (axis->visible())
                rightInset = std::max(rightInset, std::max(axis->tickLengthIn(), axis->subTickLengthIn()) + 3);
        const QRect area = rect->rect();
        bandLeft = std::max(bandLeft, area.left() + leftInset);
        bandRight = std::min(bandRight, area.right() - rightInset);
        bandTop = std::min(bandTop, area.top() - 1);
        bandBottom = std::max(bandBottom, area.bottom());
        traceRows += QRect(0, area.top() - 1, now.viewport.width(), area.height() + 1);
    }
    if (bandTop > bandBottom || bandRight - bandLeft < 2 * columns + 8)
        return false;
    const QRect band = QRect(QPoint(bandLeft, bandTop), QPoint(bandRight, bandBottom)) & QRect(QPoint(0, 0), now.viewport);
    const auto columnsOf = [](const QCPAxisRect* rect, int from, int to) {
        const QRect area = rect->rect();
        return QRect(QPoint(from, area.top() - 1), QPoint(to, area.bottom()));
    };
    for (QCPAxisRect* rect : rects) {
        if (!rect->visible() || rect->width() <= 0 || rect->height() <= 0)
            continue;
        const QRect area = rect->rect();
        if (columns > 0) {
            // The edges: what does not move at the left, what comes in at the right.
            dirty += columnsOf(rect, area.left() - 1, bandLeft - 1);
            dirty += columnsOf(rect, bandRight - columns + 1, area.right() + 1);
        }
    }
    // A time tick (or its grid line) whose position is half way between two pixel columns is
    // rounded one way or the other by the last bit of its position, which differs between the
    // picture moved and the one drawn whole: its columns are drawn again.
    if (columns > 0) {
        for (QCPAxisRect* rect : rects) {
            if (!rect->visible())
                continue;
            for (QCPAxis* axis : rect->axes(QCPAxis::atBottom | QCPAxis::atTop)) {
                if (!axis->visible())
                    continue;
                for (const QVector<double>& ticks : {axis->tickVector(), subTicksOf(axis)}) {
                    for (double key : ticks) {
                        const double x = axis->coordToPixel(key);
                        if (x < rect->left() - 2 || x > rect->right() + 2 || std::abs(x - std::floor(x) - 0.5) > 1e-3)
                            continue;
                        dirty += columnsOf(rect, int(std::floor(x)) - 1, int(std::ceil(x)) + 1);
                    }
                }
            }
        }
    }
    // The newest points of every trace: from the column of the last point drawn before (where
    // the new ones join it) to the column of the newest.
    bool markers = false;
    for (int i = 0; i < itemCount(); ++i)
        markers = markers || item(i)->realVisibility();
    for (int i = 0; i < now.traceData.size(); ++i) {
        const DrawnFrame::Trace& old = before.traceData.at(i);
        const DrawnFrame::Trace& trace = now.traceData.at(i);
        if (trace.size == 0 || !trace.keyAxis || !trace.keyAxis->axisRect())
            continue;
        if (old.size == trace.size && old.dropped == trace.dropped)
            continue;
        QCPAxisRect* rect = trace.keyAxis->axisRect();
        const int margin = trace.margin + (markers ? 6 : 0);
        const double from = old.size == 0 ? -1e9 : trace.keyAxis->coordToPixel(old.lastKey);
        const double to = trace.keyAxis->coordToPixel(trace.lastKey);
        const int left = from < rect->left() - 1e6 ? rect->left() - 1 : int(std::floor(std::max(from, -1e6))) - margin;
        const int right = to > rect->right() + 1e6 ? rect->right() + 1 : int(std::ceil(std::min(to, 1e9))) + margin;
        if (right >= left)
            dirty += columnsOf(rect, std::max(left, rect->left() - 1), std::min(right, rect->right() + 1));
    }
    // The areas that move: the band, less the inside of an opaque legend that stays where it
    // was (nothing else is drawn over it). Its inside is drawn again only when what it shows
    // changed; its edges, which the band moves away from it, and the columns that come out
    // from under it at its left are drawn again.
    QVector<QRect> moving{band};
    const QRect legendInside = now.legend.adjusted(3, 3, -3, -3);
    bool legendStays = columns > 0 && now.legendOpaque && before.legendOpaque && before.legend == now.legend
        && !markers && band.contains(legendInside) && legendInside.left() - band.left() > columns + 8;
    if (legendStays) {
        moving.clear();
        if (legendInside.top() > band.top())
            moving << QRect(QPoint(band.left(), band.top()), QPoint(band.right(), legendInside.top() - 1));
        moving << QRect(QPoint(band.left(), legendInside.top()), QPoint(legendInside.left() - 1, legendInside.bottom()));
        // The narrow columns at its right move when they are wider than the move; else they lie
        // within the newest columns at the band's right, which are drawn again.
        const QRect right(QPoint(legendInside.right() + 1, legendInside.top()), QPoint(band.right(), legendInside.bottom()));
        if (right.width() > columns)
            moving << right;
        if (legendInside.bottom() < band.bottom())
            moving << QRect(QPoint(band.left(), legendInside.bottom() + 1), QPoint(band.right(), band.bottom()));
        const QRegion edges = QRegion(now.legend.adjusted(-2, -2, 2, 2)) - legendInside;
        dirty += edges;
        dirty += edges.translated(-columns, 0);
        dirty += QRect(legendInside.left() - columns, legendInside.top(), columns, legendInside.height());
        if (before.legendContent != now.legendContent)
            dirty += now.legend.adjusted(-2, -2, 2, 2);
    } else if (!now.legend.isNull()) {
        // The legend, where it was (moved with the picture) and where it is.
        dirty += before.legend.translated(-columns, 0).adjusted(-2, -2, 2, 2);
        dirty += now.legend.adjusted(-2, -2, 2, 2);
    }
    // The time axis' strips: the margins above and below each rect where its horizontal axes
    // draw (the time axis' labels, the frame's ticks), the whole width. The band's other rows
    // outside the traces' areas hold only the background, which moves into itself, unless
    // another element of the layout (a title) lies there.
    if (columns > 0) {
        const QRegion outsideTraces = QRegion(band) - traceRows;
        for (QCPLayoutElement* element : plotLayout()->elements(true)) {
            if (element && !qobject_cast<QCPLayout*>(element) && !qobject_cast<QCPAxisRect*>(element)
                && !insideLegend(element, legend) && element->realVisibility())
                dirty += outsideTraces & element->outerRect().adjusted(-2, -2, 2, 2);
        }
        for (QCPAxisRect* rect : rects) {
            if (!rect->visible())
                continue;
            const QRect area = rect->rect();
            const QRect outer = rect->outerRect();
            // Only an axis that draws outside its rect (labels, outward ticks) changes there.
            const auto drawsOutside = [rect](QCPAxis::AxisType type) {
                for (QCPAxis* axis : rect->axes(type))
                    if (axis->visible()
                        && (axis->tickLabels() || axis->tickLengthOut() > 0 || axis->subTickLengthOut() > 0
                            || !axis->label().isEmpty()))
                        return true;
                return false;
            };
            if (drawsOutside(QCPAxis::atBottom))
                dirty += QRect(QPoint(0, area.bottom() + 1), QPoint(now.viewport.width() - 1, outer.bottom() + 1));
            // (The row above the rect is in the band: the traces may draw on it.)
            if (drawsOutside(QCPAxis::atTop))
                dirty += QRect(QPoint(0, outer.top() - 1), QPoint(now.viewport.width() - 1, area.top() - 2));
        }
    }
    mPlannedColumns = columns;
    QVector<ImagePaintBuffer::Shift> shifts;
    for (const QRect& area : qAsConst(moving))
        shifts << ImagePaintBuffer::Shift{area, columns};
    return buffer->planPartialRefresh(shifts, dirty);
}

void ChannelPlot::updateLayout()
{
    QCustomPlot::updateLayout();
    if (!mInReplot) {
        // Drawn elsewhere (an export): the next replot knows nothing of this layout.
        mRedrawWhole = true;
        return;
    }
    anchorGridDots();
    DrawnFrame now = captureFrame();
    const bool partial = !mRedrawWhole && planPartialRefresh(mDrawn, now);
    if (!partial) {
        if (auto* buffer = mPaintBuffers.isEmpty() ? nullptr : dynamic_cast<ImagePaintBuffer*>(mPaintBuffers.first().data()))
            buffer->planPartialRefresh({}, QRegion());
    }
    mRedrawWhole = false;
    mDrawn = now;
    // QCustomPlot ends a replot by refreshing the whole widget; a replot that kept the picture
    // where it was (the band did not move) refreshes only the parts it drew (refreshKeptPicture),
    // so the whole one is held back. After a move the whole widget is refreshed: moving the
    // widget's own pixels and then copying the parts drawn cost more than one copy of the
    // whole plot. (A widget whose updates are off already is refreshed whole when they come
    // back on.)
    if (partial && mPlannedColumns == 0 && updatesEnabled() && !mWidgetRefreshHeld) {
        setAttribute(Qt::WA_UpdatesDisabled, true);
        mWidgetRefreshHeld = true;
    }
}

void ChannelPlot::refreshKeptPicture()
{
    if (!mWidgetRefreshHeld)
        return;
    mWidgetRefreshHeld = false;
    setAttribute(Qt::WA_UpdatesDisabled, false);
    const bool now = mRefreshPriority == rpImmediateRefresh
        || (mRefreshPriority == rpRefreshHint && mPlottingHints.testFlag(QCP::phImmediateRefresh));
    QRegion region = lastRepaintedRegion();
    // (Empty when the buffer drew the whole plot after all.)
    if (region.isEmpty())
        region = rect();
    if (now)
        repaint(region);
    else
        update(region);
}
