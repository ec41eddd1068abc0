#include "plots/AxisTitle.h"

#include "plots/KeptPixels.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QObject>

#include <algorithm>
#include <cstring>

namespace {

const char* const keeperName = "orvexAxisTitles";
constexpr int titleFlags = Qt::TextDontClip | Qt::AlignCenter;

// An axis keeps its painter in a protected member; this reaches it the way a subclass would.
struct AxisAccess : QCPAxis
{
    using QCPAxis::mAxisPainter;
};

QCPAxisPainterPrivate*& painterOf(QCPAxis* axis)
{
    return axis->*(&AxisAccess::mAxisPainter);
}

// Lays out and draws a title as QCustomPlot does: in a box `length` long along the axis and
// `height` high, from `anchor` (turned for the vertical axes).
void drawTitle(QPainter* painter, QCPAxis::AxisType type, const QPoint& anchor, int length, int height,
               const QString& title)
{
    if (type == QCPAxis::atLeft || type == QCPAxis::atRight) {
        const QTransform before = painter->transform();
        painter->translate(anchor.x(), anchor.y());
        painter->rotate(type == QCPAxis::atLeft ? -90 : 90);
        painter->drawText(0, 0, length, height, titleFlags, title);
        painter->setTransform(before);
    } else {
        painter->drawText(anchor.x(), anchor.y(), length, height, titleFlags, title);
    }
}

// Installs the painter on every axis of its plot before each replot.
class AxisTitleKeeper : public QObject
{
public:
    explicit AxisTitleKeeper(QCustomPlot* plot) : QObject(plot), mPlot(plot)
    {
        setObjectName(QLatin1String(keeperName));
        connect(plot, &QCustomPlot::beforeReplot, this, [this] {
            for (QCPAxisRect* rect : mPlot->axisRects())
                for (QCPAxis* axis : rect->axes())
                    AxisTitlePainter::install(axis);
        });
    }

private:
    QCustomPlot* mPlot;
};

} // namespace

AxisTitlePainter::AxisTitlePainter(QCustomPlot* plot, const QCPAxisPainterPrivate& from)
    : QCPAxisPainterPrivate(plot)
{
    type = from.type;
    basePen = from.basePen;
    lowerEnding = from.lowerEnding;
    upperEnding = from.upperEnding;
    labelPadding = from.labelPadding;
    labelFont = from.labelFont;
    labelColor = from.labelColor;
    label = from.label;
    tickLabelPadding = from.tickLabelPadding;
    tickLabelRotation = from.tickLabelRotation;
    tickLabelSide = from.tickLabelSide;
    substituteExponent = from.substituteExponent;
    numberMultiplyCross = from.numberMultiplyCross;
    tickLengthIn = from.tickLengthIn;
    tickLengthOut = from.tickLengthOut;
    subTickLengthIn = from.subTickLengthIn;
    subTickLengthOut = from.subTickLengthOut;
    tickPen = from.tickPen;
    subTickPen = from.subTickPen;
    tickLabelFont = from.tickLabelFont;
    tickLabelColor = from.tickLabelColor;
    axisRect = from.axisRect;
    viewportRect = from.viewportRect;
    offset = from.offset;
    abbreviateDecimalPowers = from.abbreviateDecimalPowers;
    reversedEndings = from.reversedEndings;
    subTickPositions = from.subTickPositions;
    tickPositions = from.tickPositions;
    tickLabels = from.tickLabels;
    mAxisSelectionBox = from.axisSelectionBox();
    mTickLabelsSelectionBox = from.tickLabelsSelectionBox();
    mLabelSelectionBox = from.labelSelectionBox();
}

void AxisTitlePainter::install(QCPAxis* axis)
{
    if (!axis)
        return;
    QCPAxisPainterPrivate*& painter = painterOf(axis);
    if (!painter || dynamic_cast<AxisTitlePainter*>(painter))
        return;
    auto* replacement = new AxisTitlePainter(axis->parentPlot(), *painter);
    delete painter;
    painter = replacement;
}

void AxisTitlePainter::keepTitlesDrawn(QCustomPlot* plot)
{
    if (!plot || plot->findChild<QObject*>(QLatin1String(keeperName), Qt::FindDirectChildrenOnly))
        return;
    new AxisTitleKeeper(plot);
}

int AxisTitlePainter::size()
{
    if (label.isEmpty())
        return QCPAxisPainterPrivate::size();
    // Everything but the title as QCustomPlot measures it, then the title's measure.
    const QString title = label;
    label.clear();
    int result = QCPAxisPainterPrivate::size();
    label = title;
    if (mSizeHeight < 0 || mSizeLabel != label || mSizeFont != labelFont) {
        mSizeHeight = QFontMetrics(labelFont).boundingRect(0, 0, 0, 0, titleFlags, label).height();
        mSizeLabel = label;
        mSizeFont = labelFont;
    }
    return result + mSizeHeight + labelPadding;
}

QByteArray AxisTitlePainter::generateLabelParameterHash() const
{
    LabelParameters& last = mLabelParameters;
    const double pixelRatio = mParentPlot ? mParentPlot->bufferDevicePixelRatio() : 1.0;
    if (!last.valid || last.pixelRatio != pixelRatio || last.rotation != tickLabelRotation || last.side != tickLabelSide
        || last.substituteExponent != substituteExponent || last.numberMultiplyCross != numberMultiplyCross
        || last.colour != tickLabelColor || last.font != tickLabelFont) {
        last.hash = QCPAxisPainterPrivate::generateLabelParameterHash();
        last.pixelRatio = pixelRatio;
        last.rotation = tickLabelRotation;
        last.side = tickLabelSide;
        last.substituteExponent = substituteExponent;
        last.numberMultiplyCross = numberMultiplyCross;
        last.colour = tickLabelColor;
        last.font = tickLabelFont;
        last.valid = true;
    }
    return last.hash;
}

QRect AxisTitlePainter::drawnBounds(QCPPainter* painter)
{
    const QPaintDevice* device = painter->device();
    if (mBoundsLabel != label || mBoundsFont != labelFont || mBoundsDpiX != device->logicalDpiX()
        || mBoundsDpiY != device->logicalDpiY() || mBoundsLabel.isNull()) {
        painter->setFont(labelFont);
        mBounds = painter->fontMetrics().boundingRect(0, 0, 0, 0, Qt::TextDontClip, label);
        mBoundsLabel = label;
        mBoundsFont = labelFont;
        mBoundsDpiX = device->logicalDpiX();
        mBoundsDpiY = device->logicalDpiY();
    }
    return mBounds;
}

void AxisTitlePainter::draw(QCPPainter* painter)
{
    QImage* image = nullptr;
    if (painter && painter->device() && painter->device()->devType() == QInternal::Image)
        image = static_cast<QImage*>(painter->device());
    const bool recording =
        !painter || painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching);
    if (label.isEmpty() || recording || !image || tickLabelSide != QCPAxis::lsOutside
        || !painter->transform().isIdentity() || !painter->deviceTransform().isIdentity()
        || image->devicePixelRatio() != 1
        || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)) {
        QCPAxisPainterPrivate::draw(painter);
        return;
    }
    // The axis without its title, QCustomPlot's way; then the title where QCustomPlot puts it.
    const QString title = label;
    label.clear();
    QCPAxisPainterPrivate::draw(painter);
    label = title;
    drawCachedTitle(painter, image);
}

void AxisTitlePainter::drawCachedTitle(QCPPainter* painter, QImage* image)
{
    QPoint origin;
    switch (type) {
    case QCPAxis::atLeft: origin = axisRect.bottomLeft() + QPoint(-offset, 0); break;
    case QCPAxis::atRight: origin = axisRect.bottomRight() + QPoint(+offset, 0); break;
    case QCPAxis::atTop: origin = axisRect.topLeft() + QPoint(0, -offset); break;
    case QCPAxis::atBottom: origin = axisRect.bottomLeft() + QPoint(0, +offset); break;
    }
    const bool horizontal = QCPAxis::orientation(type) == Qt::Horizontal;
    // The title lies past the ticks and the tick labels: the widest label drawn is the width of
    // their selection box, which the drawing has just set.
    const int outward = qMax(tickLengthOut, subTickLengthOut);
    const int tickLabelsExtent =
        std::max(0, (horizontal ? mTickLabelsSelectionBox.height() : mTickLabelsSelectionBox.width()) - 1);
    int margin = qMax(0, outward);
    if (!tickLabels.isEmpty())
        margin += tickLabelPadding + tickLabelsExtent;
    margin += labelPadding;

    const QRect bounds = drawnBounds(painter);
    const int height = bounds.height();
    const int length = horizontal ? axisRect.width() : axisRect.height();
    QPoint anchor;
    switch (type) {
    case QCPAxis::atLeft: anchor = QPoint(origin.x() - margin - height, origin.y()); break;
    case QCPAxis::atRight: anchor = QPoint(origin.x() + margin + height, origin.y() - axisRect.height()); break;
    case QCPAxis::atTop: anchor = QPoint(origin.x(), origin.y() - margin - height); break;
    case QCPAxis::atBottom: anchor = QPoint(origin.x(), origin.y() + margin); break;
    }

    // The label's selection box, as QCustomPlot sets it.
    const int labelOffset = outward + (!tickLabels.isEmpty() ? tickLabelPadding + tickLabelsExtent : 0) + labelPadding;
    switch (type) {
    case QCPAxis::atLeft:
        mLabelSelectionBox.setCoords(origin.x() - labelOffset - height, axisRect.top(), origin.x() - labelOffset,
                                     axisRect.bottom());
        break;
    case QCPAxis::atRight:
        mLabelSelectionBox.setCoords(origin.x() + labelOffset + height, axisRect.top(), origin.x() + labelOffset,
                                     axisRect.bottom());
        break;
    case QCPAxis::atTop:
        mLabelSelectionBox.setCoords(axisRect.left(), origin.y() - labelOffset - height, axisRect.right(),
                                     origin.y() - labelOffset);
        break;
    case QCPAxis::atBottom:
        mLabelSelectionBox.setCoords(axisRect.left(), origin.y() + labelOffset + height, axisRect.right(),
                                     origin.y() + labelOffset);
        break;
    }
    mLabelSelectionBox = mLabelSelectionBox.normalized();

    // The pixels the title may touch: its box, widened where the text is longer than the box
    // (it is centred and not clipped), and a margin all round for what glyphs draw past their
    // bounds. Along the axis the text itself is narrower than its box: the pixels kept and
    // compared are those about the text (the narrow patch), once a drawing has shown that the
    // text changed nothing outside them.
    const int pad = 4 + height / 4;
    const int over = std::max(0, bounds.width() - length);
    const auto patchAlong = [&](int alongLow, int alongHigh, int across) {
        QRect result;
        switch (type) {
        case QCPAxis::atLeft:
            result = QRect(QPoint(anchor.x() - across, anchor.y() - alongHigh), QPoint(anchor.x() + height + across, anchor.y() - alongLow));
            break;
        case QCPAxis::atRight:
            result = QRect(QPoint(anchor.x() - height - across, anchor.y() + alongLow), QPoint(anchor.x() + across, anchor.y() + alongHigh));
            break;
        case QCPAxis::atTop:
        case QCPAxis::atBottom:
            result = QRect(QPoint(anchor.x() + alongLow, anchor.y() - across), QPoint(anchor.x() + alongHigh, anchor.y() + height + across));
            break;
        }
        return result & image->rect();
    };
    const QRect patch = patchAlong(-over / 2 - 1 - pad, length + over / 2 + 1 + pad, pad);
    if (patch.isEmpty())
        return;
    // A plot repainting only parts of a kept picture (the engine's system clip) keeps the title
    // where none of them reaches it.
    if (keptPixels::outsideRepaint(painter, patch))
        return;
    // About the text: three pixels past its bounds all round.
    const QRect narrow =
        patchAlong((length - bounds.width()) / 2 - 1 - 3, (length + bounds.width() + 1) / 2 + 1 + 3, 3) & patch;

    const int hints = int(painter->renderHints());
    const bool same = mHaveDrawn && mDrawn.label == label && mDrawn.font == labelFont && mDrawn.colour == labelColor
        && mDrawn.type == type && mDrawn.box == QRect(anchor, QSize(length, height)) && mDrawn.patch == patch
        && mDrawn.hints == hints && keptPixels::samePixels(*image, mDrawn.kept, mDrawn.under);
    if (!same) {
        mHaveDrawn = false;
        mDrawn.under = image->copy(patch);
        mDrawn.result = mDrawn.under.copy();
        {
            QCPPainter drawing(&mDrawn.result);
            drawing.setRenderHints(painter->renderHints());
            drawing.translate(-patch.x(), -patch.y());
            drawing.setFont(labelFont);
            drawing.setPen(QPen(labelColor));
            drawTitle(&drawing, type, anchor, length, height, label);
        }
        // Keep the narrow patch only when every pixel the text changed lies a pixel or more
        // inside it; else the whole box.
        mDrawn.kept = patch;
        const QRect changed = keptPixels::changedPixels(mDrawn.under, mDrawn.result).translated(patch.topLeft());
        if (!narrow.isEmpty() && narrow.adjusted(1, 1, -1, -1).contains(changed)) {
            const QRect within = narrow.translated(-patch.topLeft());
            mDrawn.under = mDrawn.under.copy(within);
            mDrawn.result = mDrawn.result.copy(within);
            mDrawn.kept = narrow;
        }
        mDrawn.label = label;
        mDrawn.font = labelFont;
        mDrawn.colour = labelColor;
        mDrawn.type = type;
        mDrawn.box = QRect(anchor, QSize(length, height));
        mDrawn.patch = patch;
        mDrawn.hints = hints;
        mHaveDrawn = true;
    }
    // The drawn pixels replace the ones under them, within the painter's clip.
    QRect clip;
    if (keptPixels::paintedImage(painter, &clip) == image && clip.contains(mDrawn.kept)) {
        keptPixels::putPixels(image, mDrawn.kept.topLeft(), mDrawn.result);
        return;
    }
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(mDrawn.kept.topLeft(), mDrawn.result);
    painter->restore();
}
