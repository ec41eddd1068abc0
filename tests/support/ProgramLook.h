#pragma once

// The program's look for screenshots, as the program sets it up at start: its resources and
// dark style sheet, and the icon font its buttons draw with.
#include <QApplication>
#include <QFile>
#include <QObject>

#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"

// The resources and the dark style sheet on the whole application; false when the sheet is
// missing.
inline bool useProgramStyleSheet()
{
    initCommonResources();
    QFile style(QStringLiteral(":qdarkstyle/style.qss"));
    if (!style.open(QFile::ReadOnly | QFile::Text))
        return false;
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    return true;
}

// The icon font (owned by `owner`) handed to every widget that draws icons; null when the font
// does not load.
inline QtAwesome* useIconFont(QObject* owner)
{
    auto* awesome = new QtAwesome(owner);
    if (!awesome->initFontAwesome())
        return nullptr;
    HasAccessToQtAwesome::setQtAwesome(awesome);
    return awesome;
}
