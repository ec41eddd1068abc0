/*
 * Draws standard icons and the close cross of tabs from the icon font. standardIcon looks up a
 * glyph through codePointFor, while drawPrimitive paints the cross itself. Whatever has no glyph
 * here, or is asked for while no QtAwesome object exists, falls through to the base style.
 */
#include "app/LookStyle.h"

#include <QPainter>
#include <QStyleOption>

#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"

namespace {
constexpr int kTimes = 0xF00D;

// Returns 0 for a pixmap without a glyph, which standardIcon takes as the sign to use the base
// style's icon.
int codePointFor(QStyle::StandardPixmap pixmap)
{
    switch (pixmap) {
    case QStyle::SP_DialogOkButton:
    case QStyle::SP_DialogApplyButton:
    case QStyle::SP_DialogYesButton:
        return 0xF00C; // check
    case QStyle::SP_DialogCancelButton:
    case QStyle::SP_DialogCloseButton:
    case QStyle::SP_DialogNoButton:
    case QStyle::SP_TitleBarCloseButton:
    case QStyle::SP_DockWidgetCloseButton:
        return kTimes;
    case QStyle::SP_TitleBarNormalButton:
        return 0xF2D2; // window-restore: a docked window floats
    case QStyle::SP_DialogSaveButton:
        return 0xF0C7;
    case QStyle::SP_DialogOpenButton:
        return 0xF115;
    case QStyle::SP_DialogDiscardButton:
        return 0xF014;
    case QStyle::SP_DialogResetButton:
        return 0xF0E2;
    case QStyle::SP_DialogHelpButton:
        return 0xF059;
    default:
        return 0;
    }
}
} // namespace

LookStyle::LookStyle(QStyle* base) : QProxyStyle(base) {}

QIcon LookStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    const int codePoint = codePointFor(standardIcon);
    if (codePoint != 0) {
        if (QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome())
            return awesome->icon(codePoint);
    }
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void LookStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome();
    if (element == PE_IndicatorTabClose && awesome && option) {
        // Disabled is tested first, so a disabled cross does not light up under the mouse.
        QIcon::Mode mode = QIcon::Normal;
        if (!(option->state & State_Enabled))
            mode = QIcon::Disabled;
        else if (option->state & (State_Sunken | State_MouseOver))
            mode = QIcon::Active;
        // Leaves 2 pixels of the shorter side free but never goes below 8: a 17 by 20 rect gives
        // 15, a 6 by 6 rect gives 8 and so overhangs.
        const int side = qMax(8, qMin(option->rect.width(), option->rect.height()) - 2);
        const QPixmap cross = awesome->icon(kTimes).pixmap(QSize(side, side), mode);
        // In a 17 by 17 rect at the origin the centre is (8, 8) and side / 2 is 7, so the cross
        // starts at (1, 1) with 1 pixel free all round.
        const QRect target(option->rect.center() - QPoint(side / 2, side / 2), QSize(side, side));
        painter->drawPixmap(target, cross);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
