/*
 * Keeps a plot's line and its read-outs on the samples nearest to a requested key. Each graph
 * added gets a tracer and a label at the same index of two parallel lists, so callers add and
 * remove graphs in the plot's own graph order. A move passes the key to the tracers, lets each
 * snap to its own graph's data, then puts the line at the key where the first tracer landed. Label
 * texts are not re-read on a redraw, so refresh has to follow a change of data.
 */
#include "pluginframework/QCPCursor.h"

#include <algorithm>

QCPCursor::QCPCursor(QCustomPlot* plot, int orientation, QObject* parent)
    : QObject(parent), mPlot(plot), mOrientation(orientation), mColor(cursorColor())
{
    createLine();
    setVisible(false);
}

QCPCursor::~QCPCursor()
{
    // Items the plot still holds go with the cursor, so a deleted cursor leaves no
    // read-outs behind.
    if (!mPlot)
        return;
    for (const QPointer<QCPItemText>& label : qAsConst(mLabels))
        if (label)
            mPlot->removeItem(label);
    for (const QPointer<QCPItemTracer>& tracer : qAsConst(mTracers))
        if (tracer)
            mPlot->removeItem(tracer);
    if (mLine)
        mPlot->removeItem(mLine);
}

void QCPCursor::createLine()
{
    if (!mPlot || mPlot->axisRectCount() == 0)
        return;
    QCPAxisRect* rect = mPlot->axisRect(0);
    mLine = new QCPItemStraightLine(mPlot);
    mLine->setPen(QPen(mColor, 1, Qt::SolidLine));
    // Unclipped, the line can cross stacked rects instead of ending at the border of the first.
    mLine->setClipToAxisRect(false);
    for (QCPItemPosition* point : {mLine->point1, mLine->point2})
        point->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    mLine->setVisible(mVisible);
    moveLine(0, 0, 0);
    // moveLine leaves the line alone without read-outs: its points start together.
    mLine->point1->setCoords(mKey, 0);
    // Two equal points give no direction, so no line is drawn until setPosition or refresh sets
    // them apart at values 0 and 1.
    mLine->point2->setCoords(mKey, 0);
}

// Starts over: through createLine, existing read-outs move to the samples nearest key 0.
void QCPCursor::resetLine()
{
    if (mPlot && mLine)
        mPlot->removeItem(mLine);
    mLine = nullptr;
    createLine();
}

void QCPCursor::setVisible(bool visible)
{
    mVisible = visible;
    if (mLine)
        mLine->setVisible(visible);
    for (const QPointer<QCPItemTracer>& tracer : qAsConst(mTracers))
        if (tracer)
            tracer->setVisible(visible);
    for (const QPointer<QCPItemText>& label : qAsConst(mLabels))
        if (label)
            label->setVisible(visible);
}

bool QCPCursor::hasSamples(QCPItemTracer* tracer)
{
    QCPGraph* graph = tracer ? tracer->graph() : nullptr;
    // The tracer holds a plain pointer to its graph, so the plot must confirm that it still has
    // the graph before data() follows that pointer.
    return graph && tracer->parentPlot()->hasPlottable(graph) && !graph->data()->isEmpty();
}

void QCPCursor::addGraph(QCPGraph* graph)
{
    if (!mPlot || !graph)
        return;
    auto* tracer = new QCPItemTracer(mPlot);
    tracer->setGraph(graph);
    // A late graph joins at the line's present key, not at 0.
    tracer->setGraphKey(mKey);
    if (!graph->data()->isEmpty())
        tracer->updatePosition();
    tracer->setStyle(QCPItemTracer::tsCircle);
    tracer->setSize(7);
    tracer->setPen(QPen(mColor));
    tracer->setBrush(QBrush(mColor, Qt::SolidPattern));
    tracer->setVisible(mVisible);
    // Items clip to the plot's first rect unless told otherwise: a read-out of a graph in
    // a stacked rect would never show.
    QCPAxisRect* rect = graph->keyAxis() ? graph->keyAxis()->axisRect() : nullptr;
    if (rect)
        tracer->setClipAxisRect(rect);
    mTracers.append(tracer);

    auto* label = new QCPItemText(mPlot);
    label->setColor(mColor);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    label->position->setParentAnchor(tracer->position);
    // With a parent anchor the coordinates are pixels from the tracer: 10 to the right and, as y
    // grows downwards, 10 up.
    label->position->setCoords(10, -10);
    QFont font = label->font();
    font.setWeight(75);
    font.setPointSize(11);
    label->setFont(font);
    label->setText(tracerLabel(tracer));
    label->setVisible(mVisible);
    if (rect)
        label->setClipAxisRect(rect);
    mLabels.append(label);
}

void QCPCursor::removeGraphAt(int index)
{
    if (index < 0 || index >= mTracers.size() || index >= mLabels.size())
        return;
    // Both lists shrink even when the plot is gone, so the remaining indexes still pair up.
    const QPointer<QCPItemTracer> tracer = mTracers.takeAt(index);
    const QPointer<QCPItemText> label = mLabels.takeAt(index);
    if (!mPlot)
        return;
    if (label)
        mPlot->removeItem(label);
    if (tracer)
        mPlot->removeItem(tracer);
}

void QCPCursor::setPosition(double key)
{
    moveLine(key, 0, 1);
}

void QCPCursor::moveLine(double key, double fromValue, double toValue)
{
    const int n = readoutCount();
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        QCPItemTracer* tracer = mTracers.at(i);
        if (!tracer)
            continue;
        tracer->setGraphKey(key);
        if (hasSamples(tracer))
            tracer->updatePosition();
        if (mLabels.at(i))
            mLabels.at(i)->setText(tracerLabel(tracer));
    }
    // The line follows the sample, not the request: with first-graph samples at 0, 10 and 20, key
    // 12 puts the line at 10, while a second graph with a sample at 13 may read there.
    if (mTracers.first())
        mKey = mTracers.first()->position->key();
    if (mLine) {
        mLine->point1->setCoords(mKey, fromValue);
        mLine->point2->setCoords(mKey, toValue);
    }
}

// Each tracer searches again from the key last given to it; mKey and so the line's place stay
// unchanged.
void QCPCursor::refresh()
{
    const int n = readoutCount();
    for (int i = 0; i < n; ++i) {
        QCPItemTracer* tracer = mTracers.at(i);
        if (!tracer)
            continue;
        if (hasSamples(tracer))
            tracer->updatePosition();
        if (mLabels.at(i))
            mLabels.at(i)->setText(tracerLabel(tracer));
    }
    if (mLine) {
        mLine->point1->setCoords(mKey, 0);
        mLine->point2->setCoords(mKey, 1);
    }
}

QString QCPCursor::tracerLabel(QCPItemTracer* tracer) const
{
    if (!tracer)
        return QString();
    const QPointF at = tracer->position->coords();
    // Numbers keep six significant digits: 12.5 and 0.25 give "( 12.5 ; 0.25 )", and 1234567 shows
    // as 1.23457e+06.
    return QStringLiteral("( %1 ; %2 )").arg(QString::number(at.x()), QString::number(at.y()));
}
