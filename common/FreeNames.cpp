/*
 * Splits a path into stem and tail, joins a number between them and tries the results in rising
 * order until one is free. One search only looks, so its answer can be out of date at once; the
 * other claims the name by creating an empty file. Both signal failure with -1, which the wrappers
 * turn into an empty string.
 */
#include "common/FreeNames.h"

#include <QFile>
#include <QFileInfo>

namespace freeNames
{
Name atLastSuffix(const QString& path)
{
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // Also covers a name without a dot, where dot is -1. For "d.x/rec" dot is 1 and nameStart 4,
    // so nothing is cut.
    if (dot < nameStart)
        return {path, QString()};
    return {path.left(dot), path.mid(dot)};
}

Name before(const QString& path, const QString& marker)
{
    const int nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const int at = path.indexOf(marker, nameStart);
    if (at < 0)
        return {path, QString()};
    return {path.left(at), path.mid(at)};
}

QString numbered(const Name& name, int n, Scheme scheme)
{
    if (n == 0)
        return name.stem + name.tail;
    const QString number = QString::number(n);
    if (scheme == Scheme::Parenthesised)
        return name.stem + QStringLiteral(" (") + number + QLatin1Char(')') + name.tail;
    return name.stem + QLatin1Char('_') + number + name.tail;
}

int firstUnusedIndex(int from, int last, const std::function<QString(int)>& nameOf)
{
    // The wider counter lets the loop end when last is the largest int, where ++ on an int would
    // overflow.
    for (qint64 index = from; index <= last; ++index)
        if (!QFileInfo::exists(nameOf(int(index))))
            return int(index);
    return -1;
}

int reserveIndex(int from, int last, const std::function<QString(int)>& nameOf, QString* error)
{
    for (qint64 index = from; index <= last; ++index) {
        QFile file(nameOf(int(index)));
        // Created only when no file of that name exists: an existing file is never touched,
        // and two writers at once never both take one name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return int(index);
        }
        // Tells a taken name, which moves the search on, from a folder that refuses new files,
        // where further numbers would fail too.
        if (file.exists())
            continue;
        if (error)
            *error = file.errorString();
        return -1;
    }
    if (error)
        *error = QStringLiteral("No free file number is left");
    return -1;
}

QString firstUnused(const Name& name, Scheme scheme)
{
    // Number 0 is the plain name, so it is tried first.
    const int n = firstUnusedIndex(0, kMostTries - 1, [&](int i) { return numbered(name, i, scheme); });
    return n < 0 ? QString() : numbered(name, n, scheme);
}

QString reserve(const Name& name, Scheme scheme, QString* error, bool* renamed)
{
    if (renamed)
        *renamed = false;
    // An empty name returns before any file is tried and leaves error untouched.
    if (name.stem.isEmpty() && name.tail.isEmpty())
        return QString();
    const int n = reserveIndex(0, kMostTries - 1, [&](int i) { return numbered(name, i, scheme); }, error);
    if (n < 0)
        return QString();
    if (renamed)
        *renamed = n != 0;
    return numbered(name, n, scheme);
}
} // namespace freeNames
