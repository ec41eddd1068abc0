#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

// Drops one local file on a widget as a user would: the drag enters, then the drop.
inline void dropFile(QWidget* target, const QString& path)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// The local files as a file manager's drag carries them.
inline QList<QUrl> fileUrls(const QStringList& files)
{
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    return urls;
}

// Drags the urls over the widget as a file manager does (copy or link offered), then drops them
// as a link when the widget accepted the drag, or in any case with `dropAnyway` (a widget must
// also refuse a drop it did not accept). Returns whether it accepted; `chosen` is the action it
// chose.
inline bool dragAndDropUrls(QWidget* target, const QList<QUrl>& urls, Qt::DropAction* chosen = nullptr,
                            bool dropAnyway = false)
{
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    if (chosen)
        *chosen = enter.dropAction();
    if (enter.isAccepted() || dropAnyway) {
        QDropEvent drop(QPointF(10, 10), Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
    return enter.isAccepted();
}
