/*
 * Finds text and icons that do not fit the room a widget gives them and reports each as one
 * readable line. problemsOf takes a window and hands its visible widgets to a check chosen by
 * type; the checks append to one shared list, and many of them end in checkRoom, which also asks
 * clippedBy whether an ancestor cuts the widget. plotProblemsOf does the same for the axes of a
 * plot. visit drives it all: it opens tabs and dialog pages one after another, lets the layout
 * settle before measuring, and saves a picture of each view.
 */
#include "tests/textfit/TextFit.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace textfit
{
namespace
{
// The largest window size problemsOf accepts; a window of exactly this size passes.
const QSize screenSize(1366, 768);

// Half a pixel either way is rounding in the metrics, not a cut letter.
constexpr int tolerance = 1;
// Pixels a plot's title and labels may need beyond a fixed margin: with a margin of 50, a need of
// 58 passes and 59 is reported.
constexpr int titleLeading = 8;

// Turns a text with mnemonics into what is drawn: an ampersand is dropped and the character after
// it kept as it is. "&File" becomes "File" and "A && B" becomes "A & B"; a single ampersand at the
// very end stays.
QString shown(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
            out += text.at(i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// The width of the widest line, with mnemonic marks taken out first. An empty text gives 0.
int textWidth(const QFontMetrics& fm, const QString& text)
{
    int width = 0;
    for (const QString& line : shown(text).split(QLatin1Char('\n')))
        width = std::max(width, fm.horizontalAdvance(line));
    return width;
}

// The first line counts with the font's height and each further one with the line spacing: three
// lines at height 16 and spacing 18 need 16 + 2 * 18 = 52. An empty text still counts as one line.
int textHeight(const QFontMetrics& fm, const QString& text)
{
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    return fm.height() + (lines - 1) * fm.lineSpacing();
}

// Names a widget in a report by its class, the object names from the outermost named ancestor
// inwards, and its text. The window itself and Qt's internal names are left out of the path.
QString describe(const QWidget* w, const QString& text)
{
    QStringList path;
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            path.prepend(p->objectName());
    QString flat = shown(text);
    // A line break would split the report, which has to stay on one line.
    flat.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(w->metaObject()->className()), path.join(QLatin1Char('/')), flat);
}

// A part of the widget cut off by an ancestor that cannot scroll to it.
QString clippedBy(const QWidget* w)
{
    // r keeps the widget's full size and is moved into the coordinates of each ancestor in turn,
    // so every comparison is against the whole widget. At x = 30 in an ancestor 120 wide, a widget
    // 100 wide shows 90 and is reported.
    QRect r = w->rect();
    const QWidget* child = w;
    for (const QWidget* p = w->parentWidget(); p; child = p, p = p->parentWidget()) {
        r.translate(child->pos());
        // A scroll area shows the rest by scrolling, in the directions it scrolls.
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p) {
            // p is the viewport here and its parent the scroll area. Only a loss of width with the
            // horizontal bar switched off counts, since anything else can be scrolled to. The walk
            // ends here in either case, because the content is meant to be larger than what lies
            // around it.
            const QRect inside = r.intersected(p->rect());
            if (!inside.isEmpty() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                && inside.width() + tolerance < r.width())
                return QStringLiteral("cut sideways by the scroll area %1, which does not scroll sideways (%2 of %3 shown)")
                    .arg(area->objectName()).arg(inside.width()).arg(r.width());
            return {};
        }
        if (p->isWindow())
            break;
        const QRect inside = r.intersected(p->rect());
        // Wholly outside is out of sight (a dock behind its tab): nothing of it is cut.
        if (inside.isEmpty())
            return {};
        if (inside.width() + tolerance < r.width() || inside.height() + tolerance < r.height())
            return QStringLiteral("cut by %1 %2 (%3x%4 of %5x%6 shown)")
                .arg(QString::fromLatin1(p->metaObject()->className()), p->objectName())
                .arg(inside.width()).arg(inside.height()).arg(r.width()).arg(r.height());
    }
    return {};
}

// Reports at most one problem per call: too narrow first, then too low, and only when both fit
// whether an ancestor cuts the widget. With a tolerance of 1, a text needing 60 pixels passes with
// 59 and is reported with 58.
void checkRoom(QStringList& out, const QWidget* w, const QString& text, int needW, int haveW, int needH, int haveH)
{
    if (haveW + tolerance < needW)
        out << QStringLiteral("%1: %2 px wide for %3 px of text and icon").arg(describe(w, text)).arg(haveW).arg(needW);
    else if (haveH + tolerance < needH)
        out << QStringLiteral("%1: %2 px high for %3 px of text").arg(describe(w, text)).arg(haveH).arg(needH);
    else if (const QString cut = clippedBy(w); !cut.isEmpty())
        out << QStringLiteral("%1: %2").arg(describe(w, text), cut);
}

// The icon's width plus four pixels of gap to the text, so a 16 pixel icon takes 20. No icon takes
// nothing.
int iconRoom(const QIcon& icon, const QSize& size)
{
    return icon.isNull() ? 0 : size.width() + 4;
}

// The style option is filled by hand because the button's own initStyleOption is protected. The
// feature flags matter, as a style may leave a different contents rectangle for a menu, flat or
// default button.
void checkPushButton(QStringList& out, QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    if (b->menu())
        opt.features |= QStyleOptionButton::HasMenu;
    if (b->isFlat())
        opt.features |= QStyleOptionButton::Flat;
    if (b->autoDefault() || b->isDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QFontMetrics fm = b->fontMetrics();
    // The contents rectangle has to hold text, icon and menu arrow side by side, so their widths
    // add up.
    int need = textWidth(fm, b->text()) + iconRoom(b->icon(), b->iconSize());
    if (b->menu())
        need += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
    // Without text only the icon counts. The button must be as wide as the icon but only half as
    // high: a 16 pixel icon passes in 20x8 and is reported in 20x7.
    if (b->text().isEmpty()) {
        // An icon-only button must still show its icon.
        if (!b->icon().isNull() && (b->width() < b->iconSize().width() || b->height() < b->iconSize().height() / 2))
            out << QStringLiteral("%1: %2x%3 px for a %4 px icon").arg(describe(b, QString())).arg(b->width())
                       .arg(b->height()).arg(b->iconSize().width());
        return;
    }
    // Width is compared with the contents rectangle, height with the whole button, so padding
    // above and below the text does not count as missing room.
    checkRoom(out, b, b->text(), need, room.width(), textHeight(fm, shown(b->text())), b->height());
}

// A dock window's close and float buttons show nothing but their icon.
void checkTitleButton(QStringList& out, QAbstractButton* b)
{
    // The icon is drawn and searched for a single pixel that is not fully transparent, because an
    // icon object may exist and still draw nothing. A null icon gives an empty image, the loops do
    // not run, and the button is reported.
    const QImage drawn = b->icon().pixmap(QSize(16, 16)).toImage();
    bool inked = false;
    for (int y = 0; y < drawn.height() && !inked; ++y)
        for (int x = 0; x < drawn.width() && !inked; ++x)
            inked = qAlpha(drawn.pixel(x, y)) > 0;
    if (!inked)
        out << QStringLiteral("%1: the button shows no icon").arg(describe(b, b->objectName()));
}

void checkToolButton(QStringList& out, QToolButton* b)
{
    // In icon-only style the text is not drawn, so it has no room to miss.
    if (b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    if (qobject_cast<QTabBar*>(b->parentWidget()))
        return; // the tab bar's scroll arrows
    QStyleOptionToolButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    opt.toolButtonStyle = b->toolButtonStyle();
    opt.subControls = QStyle::SC_ToolButton;
    // Only in this popup mode does the menu arrow have a section of its own beside the button; the
    // flag set here adds its width to the need further down.
    if (b->menu() && b->popupMode() == QToolButton::MenuButtonPopup) {
        opt.subControls |= QStyle::SC_ToolButtonMenu;
        opt.features |= QStyleOptionToolButton::MenuButtonPopup;
    }
    // Asked for the size around empty contents, the style returns just its frame and margins.
    // Taking that from the button's size leaves the room for text and icon.
    const QSize frame = b->style()->sizeFromContents(QStyle::CT_ToolButton, &opt, QSize(0, 0), b);
    const QFontMetrics fm = b->fontMetrics();
    const bool noIcon = b->icon().isNull() || b->toolButtonStyle() == Qt::ToolButtonTextOnly;
    const int textW = textWidth(fm, b->text());
    const int textH = textHeight(fm, shown(b->text()));
    int needW = textW;
    int needH = textH;
    // Text under the icon shares its width and adds to its height; beside the icon it is the other
    // way round. With a 32x32 icon and a text of 50x16, the first needs 50x48 and the second
    // 86x32, the gap included.
    if (!noIcon && b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
        needW = std::max(textW, b->iconSize().width());
        needH = textH + b->iconSize().height();
    } else if (!noIcon) {
        needW = textW + iconRoom(b->icon(), b->iconSize());
        needH = std::max(textH, b->iconSize().height());
    }
    if (opt.subControls & QStyle::SC_ToolButtonMenu)
        needW += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
    checkRoom(out, b, b->text(), needW, b->width() - frame.width(), needH, b->height() - frame.height());
}

void checkLabel(QStringList& out, QLabel* l)
{
    // Labels that show a picture or an animation have no text to measure.
    if (l->text().trimmed().isEmpty() || !l->pixmap(Qt::ReturnByValue).isNull() || l->movie())
        return;
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics fm = l->fontMetrics();
    // With AutoText the label itself decides by mightBeRichText, so the same test is used here; a
    // different answer would measure markup as letters or the reverse.
    const bool rich = l->textFormat() == Qt::RichText
                      || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
    // A wrapping label can break between words, so only its longest word can be too wide, while a
    // lack of room shows as missing height.
    if (l->wordWrap()) {
        // heightForWidth includes the label's margins, hence the comparison with the full height
        // of the label and not with room.
        const int need = l->heightForWidth(l->width());
        // This document only strips the markup, so that words are split from the text the reader
        // sees.
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        if (rich)
            doc.setHtml(l->text());
        else
            doc.setPlainText(l->text());
        int widest = 0;
        for (const QString& word : doc.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, fm.horizontalAdvance(word));
        checkRoom(out, l, doc.toPlainText(), widest, room.width(), need, l->height());
        return;
    }
    int needW = 0;
    int needH = 0;
    QString plain = l->text();
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        // The document's default margin would be added to the size and make a fitting label look
        // too small.
        doc.setDocumentMargin(0);
        doc.setHtml(l->text());
        needW = static_cast<int>(std::ceil(doc.idealWidth()));
        // A text width of -1 means no wrapping, so the height is that of the text with only its
        // own line breaks.
        doc.setTextWidth(-1);
        needH = static_cast<int>(std::ceil(doc.size().height()));
        plain = doc.toPlainText();
    } else {
        // textWidth drops mnemonic marks, but here the ampersands are to be measured. Doubling
        // them first cancels that: "R&D" becomes "R&&D" and is measured as "R&D" again.
        needW = textWidth(fm, QString(l->text()).replace(QLatin1Char('&'), QStringLiteral("&&")));
        needH = textHeight(fm, l->text());
    }
    checkRoom(out, l, plain, needW, room.width(), needH, room.height());
}

// One check for check boxes and radio buttons, which have the same accessors but no common base
// class for the icon and text drawing option. The caller passes the sub-element that matches the
// type, as it decides how much the indicator takes away.
template <class Box>
void checkBox(QStringList& out, Box* b, QStyle::SubElement contents)
{
    if (b->text().isEmpty())
        return;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    const QFontMetrics fm = b->fontMetrics();
    checkRoom(out, b, b->text(), textWidth(fm, b->text()) + iconRoom(b->icon(), b->iconSize()), room.width(),
              textHeight(fm, shown(b->text())), b->height());
}

// QTabBar's protected initStyleOption, reached through a pointer to the member as named from a
// derived class: calling it through a cast of the bar to that class would be undefined.
struct TabBarAccess : QTabBar
{
    // The function is declared in QTabBar, so the pointer has QTabBar's type and can be called on
    // a bar that is not a TabBarAccess.
    static constexpr void (QTabBar::*initStyleOptionOf)(QStyleOptionTab*, int) const = &TabBarAccess::initStyleOption;
};

void checkTabBar(QStringList& out, QTabBar* bar)
{
    const QFontMetrics fm = bar->fontMetrics();
    // On side tabs the text runs along the height of the tab, so the room is then read from the
    // height of the text rectangle.
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
                          || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QRect tab = bar->tabRect(i);
        // Tabs scrolled behind the bar's arrows are reached by scrolling.
        if (!bar->rect().contains(tab))
            continue;
        QStyleOptionTab opt;
        (bar->*TabBarAccess::initStyleOptionOf)(&opt, i);
        // The option filled by the bar carries the tab's icon and buttons, so the rectangle
        // returned is what remains for the text beside them.
        const QRect room = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, bar);
        const QString text = bar->tabText(i);
        const QString where = QStringLiteral("%1 tab %2").arg(describe(bar, text)).arg(i);
        const int haveW = vertical ? room.height() : room.width();
        const int needW = textWidth(fm, text);
        if (!text.isEmpty() && haveW + tolerance < needW)
            out << QStringLiteral("%1: %2 px for %3 px of text").arg(where).arg(haveW).arg(needW);
        if (!bar->tabIcon(i).isNull()) {
            const QSize icon = bar->iconSize();
            // actualSize is empty when the icon has nothing to draw at that size, which isNull
            // alone does not tell.
            const QSize drawn = bar->tabIcon(i).actualSize(icon);
            if (drawn.isEmpty())
                out << QStringLiteral("%1: its icon draws nothing").arg(where);
        }
        // The button on the right is null on bars without one; where it is visible, below 8 pixels
        // in either direction is reported.
        if (QWidget* button = bar->tabButton(i, QTabBar::RightSide)) {
            if (button->isVisible() && (button->width() < 8 || button->height() < 8))
                out << QStringLiteral("%1: close button %2x%3").arg(where).arg(button->width()).arg(button->height());
        }
    }
}

void checkHeader(QStringList& out, QHeaderView* header)
{
    QAbstractItemModel* model = header->model();
    if (!model)
        return;
    const bool horizontal = header->orientation() == Qt::Horizontal;
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
            continue;
        const int pos = header->sectionViewportPosition(logical);
        const int size = header->sectionSize(logical);
        // Only sections wholly in view are measured: at position 90 with size 30 in a viewport of
        // 100, a section ends at 120 and is skipped.
        const int length = horizontal ? header->viewport()->width() : header->viewport()->height();
        if (pos < 0 || pos + size > length)
            continue; // scrolled out of view
        const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QFont font = header->font();
        const QVariant f = model->headerData(logical, header->orientation(), Qt::FontRole);
        // The model may set just part of a font, such as bold. resolve fills the rest from the
        // header's own font, so the width is measured with the font that is drawn.
        if (f.canConvert<QFont>())
            font = qvariant_cast<QFont>(f).resolve(font);
        const QFontMetrics fm(font);
        QStyleOptionHeader opt;
        opt.initFrom(header);
        // The section's extent runs along the header and the other side is the header's full
        // thickness. The style works out the label rectangle from this.
        opt.rect = horizontal ? QRect(pos, 0, size, header->height()) : QRect(0, pos, header->width(), size);
        opt.section = logical;
        opt.text = text;
        opt.orientation = header->orientation();
        // The sort arrow takes room from the label, so it has to be in the option of the section
        // that shows it.
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
            opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                                   : QStyleOptionHeader::SortUp;
        const QRect room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
        const QString where = QStringLiteral("%1 section %2").arg(describe(header, text)).arg(logical);
        if (room.width() + tolerance < textWidth(fm, text))
            out << QStringLiteral("%1: %2 px wide for %3 px of text").arg(where).arg(room.width()).arg(textWidth(fm, text));
        else if (room.height() + tolerance < textHeight(fm, text))
            out << QStringLiteral("%1: %2 px high for %3 px of text").arg(where).arg(room.height()).arg(textHeight(fm, text));
    }
}

// The size a plot label takes when drawn without clipping. The rectangle passed in is empty and
// sets no limit; callers use only the width and height of the result.
QRect labelBox(const QFont& font, const QString& text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 0, 0), Qt::TextDontClip | Qt::AlignCenter, text);
}
} // namespace

// Looks at each visible axis for three things: tick labels that run together, labels and title
// that outgrow a fixed margin, and a title longer than its axis. It reads ticks and margins as the
// last replot left them, so a plot has to be replotted before it is checked.
QStringList plotProblemsOf(QCustomPlot* plot)
{
    QStringList out;
    const QString name = QStringLiteral("%1 %2 (%3x%4)")
                             .arg(QString::fromLatin1(plot->metaObject()->className()), plot->objectName())
                             .arg(plot->width())
                             .arg(plot->height());
    for (QCPAxisRect* rect : plot->axisRects()) {
        if (!rect->visible() || rect->rect().isEmpty())
            continue;
        for (QCPAxis* axis : rect->axes()) {
            if (!axis->visible())
                continue;
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            const QString where = QStringLiteral("%1 %2 axis").arg(name, horizontal ? QStringLiteral("time/x") : QStringLiteral("value/y"));
            // Rotated labels are left out, because the spans below take the text as upright.
            if (axis->tickLabels() && axis->tickLabelRotation() == 0) {
                const QVector<double> ticks = axis->tickVector();
                const QVector<QString> labels = axis->tickVectorLabels();
                QVector<QPair<double, double>> spans; // along the axis, in pixels
                QStringList texts;
                for (int i = 0; i < ticks.size() && i < labels.size(); ++i) {
                    // Ticks outside the range are not drawn, and empty labels cannot touch a
                    // neighbour.
                    if (!axis->range().contains(ticks.at(i)) || labels.at(i).isEmpty())
                        continue;
                    const double at = axis->coordToPixel(ticks.at(i));
                    const QRect box = labelBox(axis->tickLabelFont(), labels.at(i));
                    // A label is centred on its tick, so it reaches half its size to each side: at
                    // pixel 100 with a width of 40 it spans 80 to 120.
                    const double half = (horizontal ? box.width() : box.height()) / 2.0;
                    spans.append({at - half, at + half});
                    texts << labels.at(i);
                }
                // Labels are ordered along the axis either way; sort by position.
                QVector<int> order(spans.size());
                // Indices are sorted instead of the spans, so that each span keeps its text under
                // the same index.
                std::iota(order.begin(), order.end(), 0);
                std::sort(order.begin(), order.end(), [&spans](int a, int b) { return spans[a].first < spans[b].first; });
                // Once sorted, each label is compared with the one before it, and two pixels must
                // lie between them. After a label ending at 120, one starting at 121 is reported
                // and one at 122 passes. A negative distance in the report means they overlap.
                for (int k = 1; k < order.size(); ++k) {
                    const auto& a = spans[order[k - 1]];
                    const auto& b = spans[order[k]];
                    if (b.first < a.second + 2)
                        out << QStringLiteral("%1: tick labels \"%2\" and \"%3\" run together (%4 px apart)")
                                   .arg(where, texts[order[k - 1]], texts[order[k]])
                                   .arg(b.first - a.second, 0, 'f', 1);
                }
            }
            // Beside a fixed margin, the tick labels and the title must fit in it (else the
            // title is drawn past the plot's edge).
            const QCP::MarginSide side = axis->axisType() == QCPAxis::atLeft    ? QCP::msLeft
                                         : axis->axisType() == QCPAxis::atRight ? QCP::msRight
                                         : axis->axisType() == QCPAxis::atTop   ? QCP::msTop
                                                                                : QCP::msBottom;
            // With automatic margins the axis rectangle makes its own room for labels and title,
            // so only a fixed side can be too small.
            if (!(rect->autoMargins() & side)) {
                // As the axis draws them: ticks out, the labels in range, the title.
                int need = axis->offset() + std::max({0, axis->tickLengthOut(), axis->subTickLengthOut()});
                if (axis->tickLabels()) {
                    int widest = 0;
                    const QVector<double> ticks = axis->tickVector();
                    const QVector<QString> labels = axis->tickVectorLabels();
                    for (int i = 0; i < ticks.size() && i < labels.size(); ++i) {
                        if (!axis->range().contains(ticks.at(i)))
                            continue;
                        const QRect box = labelBox(axis->tickLabelFont(), labels.at(i));
                        // Across the axis a label takes its height under a horizontal axis and its
                        // width beside a vertical one, the opposite of the spans above.
                        widest = std::max(widest, horizontal ? box.height() : box.width());
                    }
                    need += axis->tickLabelPadding() + widest;
                }
                if (!axis->label().isEmpty())
                    need += axis->labelPadding() + labelBox(axis->labelFont(), axis->label()).height();
                const QMargins m = rect->margins();
                const int have = side == QCP::msLeft ? m.left() : side == QCP::msRight ? m.right()
                                 : side == QCP::msTop ? m.top() : m.bottom();
                // QCustomPlot counts the title's whole line spacing; a few pixels past the
                // margin are its leading, not a cut letter.
                if (need > have + titleLeading)
                    out << QStringLiteral("%1: title \"%2\" and tick labels need %3 px beside the axis, its margin is %4 px")
                               .arg(where, axis->label()).arg(need).arg(have);
            }
            // The title of a vertical axis is drawn turned, so in both cases it is the width of
            // its text that has to fit along the axis.
            if (!axis->label().isEmpty()) {
                const QRect box = labelBox(axis->labelFont(), axis->label());
                const int room = horizontal ? rect->width() : rect->height();
                if (box.width() > room + tolerance)
                    out << QStringLiteral("%1: title \"%2\" is %3 px along an axis of %4 px")
                               .arg(where, axis->label()).arg(box.width()).arg(room);
            }
        }
    }
    return out;
}

// Checks one window as it stands now; hidden pages are not seen, which is why visit opens them
// first. The result is empty when everything fits.
QStringList problemsOf(QWidget* window)
{
    QStringList out;
    // A window the screen cannot hold hides whatever lies beyond the screen's edge.
    if (window->isWindow() && (window->width() > screenSize.width() || window->height() > screenSize.height()))
        out << QStringLiteral("%1 \"%2\": %3x%4, larger than a %5x%6 screen")
                   .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle())
                   .arg(window->width()).arg(window->height()).arg(screenSize.width()).arg(screenSize.height());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren does not return the window itself, which may be a widget with a check of its
    // own.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        // Dialogs and floating docks can be children and still be windows of their own, so they
        // are not measured as part of this one.
        if (!w->isVisible() || w->window() != window)
            continue;
        // The order of the tests decides which check a widget gets. A dock's title buttons are
        // recognised by their object name, ahead of the tests by type, and are checked for their
        // icon.
        if (w->objectName().startsWith(QLatin1String("qt_dockwidget_")) && qobject_cast<QAbstractButton*>(w))
            checkTitleButton(out, static_cast<QAbstractButton*>(w));
        else if (auto* b = qobject_cast<QPushButton*>(w))
            checkPushButton(out, b);
        else if (auto* t = qobject_cast<QToolButton*>(w))
            checkToolButton(out, t);
        else if (auto* l = qobject_cast<QLabel*>(w))
            checkLabel(out, l);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            checkBox(out, c, QStyle::SE_CheckBoxContents);
        else if (auto* r = qobject_cast<QRadioButton*>(w))
            checkBox(out, r, QStyle::SE_RadioButtonContents);
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            checkTabBar(out, bar);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(out, header);
        else if (auto* plot = qobject_cast<QCustomPlot*>(w)) {
            // A plot of 50 pixels or less in either direction is not checked.
            if (plot->width() > 50 && plot->height() > 50)
                out << plotProblemsOf(plot);
        }
    }
    return out;
}

namespace
{
// Makes a tab or dock title fit for a file name: lower case, an underscore for whatever is not a
// letter or digit, and at most 40 characters. "Time [s]" becomes "time__s_".
QString fileNamePart(const QString& text)
{
    QString part;
    for (const QChar c : shown(text).simplified())
        part += c.isLetterOrNumber() ? c.toLower() : QLatin1Char('_');
    return part.left(40);
}

// Gives the window time to finish its layout, in several rounds because handling one event can
// post others. The visible plots are replotted only after that, so that their ticks and margins
// match the final size when they are measured.
void settle(QWidget* window)
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    for (QCustomPlot* plot : window->findChildren<QCustomPlot*>())
        if (plot->isVisible())
            plot->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
}
} // namespace

// Shows the window's pages one after another, collects the problems of all of them and saves a
// picture of each view in the folder. The caller gets the window back on the last page opened, not
// the one it started with.
QStringList visit(QWidget* window, const QString& name, const QString& folder)
{
    QDir().mkpath(folder);
    QStringList found;
    QSet<QString> seen;
    int shot = 0;
    const auto look = [&](const QString& view) {
        settle(window);
        for (const QString& problem : problemsOf(window)) {
            const QString line = view.isEmpty() ? problem : QStringLiteral("[%1] %2").arg(view, problem);
            // A problem is remembered without the view's name, so one that is there on every page
            // is listed once, under the view that met it first.
            if (!seen.contains(problem)) {
                seen.insert(problem);
                found << line;
            }
        }
        // The first view takes the plain name and later ones a running number: "main.png", then
        // "main-01-raw_data.png" for a tab called "Raw data".
        const QString file = view.isEmpty() ? name : QStringLiteral("%1-%2-%3").arg(name).arg(shot, 2, 10, QLatin1Char('0')).arg(fileNamePart(view));
        ++shot;
        window->grab().save(QDir(folder).filePath(file + QStringLiteral(".png")));
        // Docks scrolled out of the window's view are saved on their own, for a look.
        for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
            // A dock whose visible region covers its whole rectangle is already complete in the
            // window's picture.
            if (!dock->isVisible() || dock->window() != window || dock->visibleRegion().boundingRect() == dock->rect())
                continue;
            const QString dockFile = QStringLiteral("%1-dock-%2").arg(file, fileNamePart(dock->windowTitle()));
            // A picture already there under this name is kept, not overwritten.
            if (!QFile::exists(QDir(folder).filePath(dockFile + QStringLiteral(".png"))))
                dock->grab().save(QDir(folder).filePath(dockFile + QStringLiteral(".png")));
        }
    };
    // Every page of the tab widgets and tabbed docks in view, nested ones as they come into view.
    QSet<QPair<QTabBar*, int>> visited;
    const auto visitTabs = [&] {
        // After each tab opened the search starts over with a fresh list of bars, since the new
        // page can bring other bars into view or hide some. Each bar and index is entered in
        // visited before it is opened, so the loop ends once no new pair is left.
        for (bool moved = true; moved;) {
            moved = false;
            for (QTabBar* bar : window->findChildren<QTabBar*>()) {
                if (!bar->isVisible() || bar->window() != window)
                    continue;
                // The current page is already on view and was looked at with the page around it,
                // so it counts as visited.
                visited.insert({bar, bar->currentIndex()});
                for (int i = 0; i < bar->count() && !moved; ++i) {
                    if (visited.contains({bar, i}) || !bar->isTabEnabled(i) || !bar->isTabVisible(i))
                        continue;
                    visited.insert({bar, i});
                    bar->setCurrentIndex(i);
                    look(bar->tabText(i));
                    moved = true;
                }
                if (moved)
                    break;
            }
        }
    };
    look(QString());
    visitTabs();

    // A dialog's page list (the add-channel dialogs): every page once, with its tabs.
    if (qobject_cast<QDialog*>(window)) {
        for (QListWidget* list : window->findChildren<QListWidget*>()) {
            // A list with more than 24 rows is not treated as a page list.
            if (!list->isVisible() || list->count() > 24)
                continue;
            // The row current at the start was seen in the first look. With no current row this is
            // -1, and every enabled row is opened.
            const int current = list->currentRow();
            for (int row = 0; row < list->count(); ++row) {
                if (row == current || !(list->item(row)->flags() & Qt::ItemIsEnabled))
                    continue;
                list->setCurrentRow(row);
                look(list->item(row)->text());
                visitTabs();
            }
        }
    }
    return found;
}
} // namespace textfit
