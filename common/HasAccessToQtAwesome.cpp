/*
 * Keeps one static pointer to the icon font, never deleted here, and turns a glyph number into an
 * icon through it.
 */
#include "common/HasAccessToQtAwesome.h"

#include <QVariantMap>

#include "platform/qtawesome/QtAwesome.h"

QtAwesome* HasAccessToQtAwesome::sQtAwesome = nullptr;

void HasAccessToQtAwesome::setQtAwesome(QtAwesome* awesome)
{
    sQtAwesome = awesome;
}

QtAwesome* HasAccessToQtAwesome::getQtAwesome()
{
    return sQtAwesome;
}

QIcon HasAccessToQtAwesome::fontIcon(int glyph)
{
    if (sQtAwesome)
        return sQtAwesome->icon(glyph, QVariantMap());
    return QIcon();
}
