#pragma once

// The program's look for screenshots, as the program sets it up at start: its resources and
// dark style sheet, and the icon font its buttons draw with.
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QWidget>
#include <QtTest>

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

// The widget shown and saved as <ORVEX_SCREENSHOT_DIR>/<name>; nothing when that is not set.
inline void saveShot(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(200);
    QVERIFY(w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name));
}

// The widget shown, exposed and grabbed (into `image` when given); kept as
// <ORVEX_SCREENSHOT_DIR>/<name>.png when that is set.
inline void grabShown(QWidget* widget, const QString& name, QImage* image = nullptr)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    QTest::qWait(50);
    const QImage grabbed = widget->grab().toImage();
    QVERIFY(!grabbed.isNull());
    if (image)
        *image = grabbed;
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(grabbed.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
}

// The folder the screenshot tests save into, made: <ORVEX_SCREENSHOT_DIR>; empty when that is
// not set.
inline QString screenshotFolder()
{
    const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}
