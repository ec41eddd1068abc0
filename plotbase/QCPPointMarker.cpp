/*
 * Places a marker on its graph's data, draws it, and asks for its removal once its key has fallen
 * off the front of the data. Each drawing first recomputes the position, which may clear the valid
 * flag; an invalid note is then skipped, while another marker queues a request that its owners
 * receive as a signal. Only setValid can raise the flag again. The free functions at the end
 * convert between keys in seconds and times of day.
 */
#include "plotbase/QCPPointMarker.h"

#include <QDebug>
#include <cmath>
#include "common/LogCategories.h"

QCPPointMarker::QCPPointMarker(QCustomPlot* parentPlot) : QCPItemTracer(parentPlot) {}

void QCPPointMarker::setValid(bool valid) { mValid = valid; }
void QCPPointMarker::setIsNote(bool isNote) { mIsNote = isNote; }
bool QCPPointMarker::isNote() const { return mIsNote; }
void QCPPointMarker::setLabel(const QString& label) { mLabel = label; }
QString QCPPointMarker::getLabel() const { return mLabel; }
void QCPPointMarker::setTitle(const QString& title) { mTitle = title; }
QString QCPPointMarker::getTitle() const { return mTitle; }
void QCPPointMarker::setText(const QString& text) { mText = text; }
QString QCPPointMarker::getText() const { return mText; }
void QCPPointMarker::setTime(const QTime& time) { mTime = time; }
QTime QCPPointMarker::getTime() const { return mTime; }

// Position and validity stay untouched without a graph, with a graph the plot no longer holds, or
// with no data. Only a container of two or more points can invalidate the marker; a single point
// simply takes it over.
void QCPPointMarker::updatePosition()
{
    QCPGraph* graph = this->graph();
    if (!graph)
        return;
    if (!mParentPlot->hasPlottable(graph)) {
        qCDebug(lcPlotBase) << Q_FUNC_INFO << "graph not contained in QCustomPlot instance (anymore)";
        return;
    }
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    const double key = graphKey();
    if (data->size() > 1) {
        QCPGraphDataContainer::const_iterator first = data->constBegin();
        QCPGraphDataContainer::const_iterator last = data->constEnd() - 1;
        if (key < first->key) {
            mValid = false;
            position->setCoords(key, 0);
        } else if (key == first->key) {
            position->setCoords(first->key, first->value);
        } else if (key >= last->key) {
            // A key at or past the newest point sits on that point and leaves validity alone.
            position->setCoords(last->key, last->value);
        } else {
            // The key lies strictly between the first and last keys here, so the expanded search
            // yields the point just before it.
            QCPGraphDataContainer::const_iterator prev = data->findBegin(key, true);
            QCPGraphDataContainer::const_iterator next = prev + 1;
            if (next == data->constEnd())
                next = prev;
            if (interpolating()) {
                // Points whose keys nearly coincide keep slope 0, which avoids dividing by a
                // vanishing difference. Otherwise points (10, 1) and (20, 3) with key 14 give
                // slope 0.2 and value 1.8.
                double slope = 0;
                if (std::abs(next->key - prev->key) * 1e12 > qMin(std::abs(prev->key), std::abs(next->key)))
                    slope = (next->value - prev->value) / (next->key - prev->key);
                position->setCoords(key, prev->value + (key - prev->key) * slope);
            } else if (key < (prev->key + next->key) * 0.5) {
                // The nearer neighbour wins: between keys 10 and 20, key 14 goes to 10 and key 15
                // to 20.
                position->setCoords(prev->key, prev->value);
            } else {
                position->setCoords(next->key, next->value);
            }
        }
    } else if (data->size() == 1) {
        QCPGraphDataContainer::const_iterator only = data->constBegin();
        position->setCoords(only->key, only->value);
    } else {
        qCDebug(lcPlotBase) << Q_FUNC_INFO << "graph has no data";
    }
}

void QCPPointMarker::draw(QCPPainter* painter)
{
    updatePosition();
    if (!mValid) {
        // A note outlives its samples: it is kept (undrawn) until the plot is cleared, so that
        // it still reaches the saved file. Its owners ignore removal requests, so asking would
        // only answer every drawing with another one.
        if (mIsNote)
            return;
        // Receivers remove markers from the plot, which deletes them: that must never
        // happen while the plot is still drawing this item, so the request is queued.
        if (!mDeletePending) {
            // Stays set until the slot runs, so drawings in between queue no second request.
            mDeletePending = true;
            QMetaObject::invokeMethod(this, "emitDeleteRequest", Qt::QueuedConnection);
        }
        return;
    }
    if (style() == tsNone)
        return;

    painter->setPen(mainPen());
    painter->setBrush(mainBrush());
    const QPointF center(position->pixelPosition());
    const double w = size() / 2.0;
    const QRect clip = clipRect();
    const QRect box = QRectF(center - QPointF(w, w), center + QPointF(w, w)).toRect();
    switch (style()) {
    case tsNone:
        return;
    case tsPlus:
        if (clip.intersects(box)) {
            painter->drawLine(QLineF(center + QPointF(-w, 0), center + QPointF(w, 0)));
            painter->drawLine(QLineF(center + QPointF(0, -w), center + QPointF(0, w)));
        }
        break;
    case tsCrosshair:
        if (center.y() > clip.top() && center.y() < clip.bottom())
            painter->drawLine(QLineF(clip.left(), center.y(), clip.right(), center.y()));
        if (center.x() > clip.left() && center.x() < clip.right())
            painter->drawLine(QLineF(center.x(), clip.top(), center.x(), clip.bottom()));
        break;
    case tsCircle:
        if (clip.intersects(box))
            painter->drawEllipse(center, w, w);
        break;
    case tsSquare:
        if (clip.intersects(box))
            painter->drawRect(QRectF(center - QPointF(w, w), center + QPointF(w, w)));
        break;
    }
}

void QCPPointMarker::emitDeleteRequest()
{
    // Cleared first so that a later drawing can ask again. Validity is checked anew because
    // setValid may have restored it while the request waited, and the emit comes last since a
    // receiver may delete this marker.
    mDeletePending = false;
    if (!mValid)
        emit deleteMarker(this);
}

QTime keyToTime(double key)
{
    // Keys that cannot be a clock time (not finite, or beyond what 64 bits of
    // milliseconds hold) show as midnight rather than overflow.
    if (!std::isfinite(key) || std::abs(key) > 9.0e15)
        return QTime(0, 0);
    const qint64 ms = static_cast<qint64>(key * 1000.0);
    const qint64 day = 24LL * 3600 * 1000;
    qint64 wrapped = ms % day;
    // The remainder keeps the key's sign: -0.5 s gives -500 ms, which becomes 86399500, or
    // 23:59:59:500. A key of 90000 s wraps to 01:00.
    if (wrapped < 0)
        wrapped += day;
    return QTime(0, 0).addMSecs(static_cast<int>(wrapped));
}

double timeToKey(const QTime& time)
{
    // 01:00:00.500 becomes 3600.5; an invalid time gives 0.
    return QTime(0, 0).msecsTo(time) / 1000.0;
}

QString pointMarkerLabel(double key, double value)
{
    return QStringLiteral("X = %1\nY = %2 ")
        .arg(keyToTime(key).toString(QStringLiteral("hh:mm:ss:zzz")))
        .arg(value, 0, 'f', 3);
}
