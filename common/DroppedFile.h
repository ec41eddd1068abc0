#pragma once

#include <QString>

class QDragEnterEvent;
class QMimeData;

// The local path of a drop that carries exactly one file with the given suffix (no dot,
// case-sensitive), else an empty string. Views accept configuration files by drag and drop
// and refuse anything else, several files included.
QString singleDroppedFile(const QMimeData* mime, const QString& suffix);

// Accepts, as a link, a drag that carries exactly one file with the given suffix; any other
// drag stays refused.
void acceptSingleDroppedFile(QDragEnterEvent* event, const QString& suffix);
