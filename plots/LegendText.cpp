/*
 * Draws legend rows from a cached measure and a cached text layout, and puts the legend in its
 * corner. The layout asks for size hints, which measure again only when the text, the font or (for
 * a trace) the icon height differs from the last measure. Drawing has its own cache, a QStaticText
 * with the font it was prepared for, and hands over to the QCustomPlot base class for recording
 * painters and multi-line texts.
 */
#include "plots/LegendText.h"

#include "plots/KeptPixels.h"

#include <QFontMetrics>
#include <QStyle>

#include <algorithm>

namespace {

// A painter that records drawing (a PDF or SVG export) gets the text as text, not as the
// cached layout.
bool isRecording(const QCPPainter* painter)
{
    return painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching);
}

// A plottable draws its own legend icon for the legend item class QCustomPlot makes; the
// item here draws it through the same (protected) member.
struct LegendIcon : QCPAbstractPlottable
{
    using QCPAbstractPlottable::drawLegendIcon;
};

} // namespace

LegendTextElement::LegendTextElement(QCustomPlot* parentPlot, const QString& text, const QFont& font)
    : QCPTextElement(parentPlot, text, font)
{
    mStatic.setPerformanceHint(QStaticText::AggressiveCaching);
}

QSize LegendTextElement::textSize() const
{
    // The flag forces the first measure: an empty text in the default font would otherwise match
    // the untouched cache fields.
    if (!mMeasured || mMeasuredText != mText || mMeasuredFont != mFont) {
        mMeasuredSize = QFontMetrics(mFont).boundingRect(0, 0, 0, 0, Qt::TextDontClip, mText).size();
        mMeasuredText = mText;
        mMeasuredFont = mFont;
        mMeasured = true;
    }
    return mMeasuredSize;
}

QSize LegendTextElement::minimumOuterSizeHint() const
{
    QSize result = textSize();
    result.rwidth() += mMargins.left() + mMargins.right();
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

QSize LegendTextElement::maximumOuterSizeHint() const
{
    // Height is the same as in the minimum hint, so the layout can stretch the element sideways
    // but not make it taller.
    QSize result = textSize();
    result.setWidth(QWIDGETSIZE_MAX);
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

void LegendTextElement::draw(QCPPainter* painter)
{
    // A kept picture whose repainted parts miss the text keeps it.
    if (keptPixels::outsideRepaint(painter, mOuterRect.adjusted(-3, -3, 3, 3)))
        return;
    const QFont font = mSelected ? mSelectedFont : mFont;
    // One line of text, no wrapping asked for: the laid-out text can be kept. Anything else
    // goes the usual way.
    if (isRecording(painter) || mText.contains(QLatin1Char('\n')) || font != mFont) {
        QCPTextElement::draw(painter);
        return;
    }
    const QSize size = textSize();
    if (size.width() > mRect.width()) {
        QCPTextElement::draw(painter);
        return;
    }
    if (mStatic.text() != mText || mStaticFont != font) {
        mStatic.setText(mText);
        // Plain text keeps a "<b>" in the text from being read as markup, which QStaticText would
        // otherwise detect by itself.
        mStatic.setTextFormat(Qt::PlainText);
        mStatic.prepare(QTransform(), font);
        mStaticFont = font;
    }
    painter->setFont(font);
    painter->setPen(QPen(mSelected ? mSelectedTextColor : mTextColor));
    // The mask drops flags that are not alignment, such as word wrap. A 40x12 text centred in a
    // 100x20 rect at (0, 0) lands at (30, 4).
    const QRect box = QStyle::alignedRect(Qt::LeftToRight, Qt::Alignment(mTextFlags) & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask), size, mRect);
    painter->drawStaticText(box.topLeft(), mStatic);
    // QCPTextElement tests clicks against this rectangle, so it must follow the text drawn here.
    mTextBoundingRect = box;
}

LegendPlottableItem::LegendPlottableItem(QCPLegend* parent, QCPAbstractPlottable* plottable)
    : QCPPlottableLegendItem(parent, plottable)
{
    mStatic.setPerformanceHint(QStaticText::AggressiveCaching);
}

QSize LegendPlottableItem::nameSize() const
{
    const QString name = mPlottable ? mPlottable->name() : QString();
    const QFont font = getFont();
    const int iconHeight = mParentLegend->iconSize().height();
    // The cached icon height starts at -1, which no height of 0 or more matches, so the first call
    // measures.
    if (mMeasuredIconHeight != iconHeight || mMeasuredName != name || mMeasuredFont != font) {
        mMeasuredSize = QFontMetrics(font).boundingRect(0, 0, 0, iconHeight, Qt::TextDontClip, name).size();
        mMeasuredName = name;
        mMeasuredFont = font;
        mMeasuredIconHeight = iconHeight;
    }
    return mMeasuredSize;
}

QSize LegendPlottableItem::minimumOuterSizeHint() const
{
    if (!mPlottable)
        return QSize();
    const QSize iconSize = mParentLegend->iconSize();
    const QSize text = nameSize();
    // With a 32x18 icon, a padding of 7 and a 60x12 name, this gives 99x18 before the margins.
    QSize result(iconSize.width() + mParentLegend->iconTextPadding() + text.width(),
                 std::max(text.height(), iconSize.height()));
    result.rwidth() += mMargins.left() + mMargins.right();
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

void LegendPlottableItem::draw(QCPPainter* painter)
{
    if (!mPlottable || keptPixels::outsideRepaint(painter, mOuterRect.adjusted(-3, -3, 3, 3)))
        return;
    const QString name = mPlottable->name();
    if (isRecording(painter) || name.contains(QLatin1Char('\n'))) {
        QCPPlottableLegendItem::draw(painter);
        return;
    }
    const QFont font = getFont();
    if (mStatic.text() != name || mStaticFont != font) {
        mStatic.setText(name);
        mStatic.setTextFormat(Qt::PlainText);
        mStatic.prepare(QTransform(), font);
        mStaticFont = font;
    }
    painter->setFont(font);
    painter->setPen(QPen(getTextColor()));
    const QSize iconSize = mParentLegend->iconSize();
    painter->drawStaticText(QPointF(mRect.x() + iconSize.width() + mParentLegend->iconTextPadding(), mRect.y()), mStatic);

    const QRect iconRect(mRect.topLeft(), iconSize);
    // The clip keeps the icon inside its box, and restore() ends it before the border is drawn.
    // The call through the member pointer is still virtual, so the plottable's own icon drawing
    // runs.
    painter->save();
    painter->setClipRect(iconRect, Qt::IntersectClip);
    (mPlottable->*(&LegendIcon::drawLegendIcon))(painter, iconRect);
    painter->restore();
    if (getIconBorderPen().style() != Qt::NoPen) {
        painter->setPen(getIconBorderPen());
        painter->setBrush(Qt::NoBrush);
        // Half of the border's stroke falls outside iconRect, so the clip is widened from the
        // outer rect: a pen 2 wide gives ceil(1) + 1 = 2 pixels on each side.
        const int halfPen = qCeil(painter->pen().widthF() * 0.5) + 1;
        painter->setClipRect(mOuterRect.adjusted(-halfPen, -halfPen, halfPen, halfPen));
        painter->drawRect(iconRect);
    }
}

void placeLegendTopRight(QCustomPlot* plot, QCPLegend* legend)
{
    QCPAxisRect* first = plot && legend && plot->axisRectCount() > 0 ? plot->axisRect(0) : nullptr;
    if (!first)
        return;
    QCPLayoutInset* inset = first->insetLayout();
    // A legend already in this inset is not added again; a repeated call only sets the margins.
    if (legend->layout() != inset) {
        if (legend->layout())
            legend->layout()->take(legend);
        inset->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    }
    inset->setMargins(QMargins(12, 12, 12, 12));
}
