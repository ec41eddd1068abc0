/*
 * Both functions share one test, so a drag is accepted exactly when a path can be had from it.
 */
#include "common/DroppedFile.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

QString singleDroppedFile(const QMimeData* mime, const QString& suffix)
{
    if (!mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1)
        return {};
    // Empty for a URL that is not a local file.
    const QString path = urls.first().toLocalFile();
    // Only the part after the last dot counts: "a.tar.gz" has "gz".
    if (path.isEmpty() || QFileInfo(path).suffix() != suffix)
        return {};
    return path;
}

void acceptSingleDroppedFile(QDragEnterEvent* event, const QString& suffix)
{
    if (singleDroppedFile(event->mimeData(), suffix).isEmpty())
        return;
    event->setDropAction(Qt::LinkAction);
    event->accept();
}
