/*
 * Turns sets of named region outlines into comma-separated text and back. write produces the plain
 * form, runs it through read, and switches to a header that states the number of sets if the sets
 * or names would come back differently. read first parses the lines into Line entries and then
 * deals them out to sets, by the stated number or, without one, by the pattern of the name
 * suffixes. The first bad line ends the reading with an error text, and ok is set only when
 * everything was accepted.
 */
#include "image/RoiFile.h"

#include <QRect>
#include <QRegularExpression>

namespace roiFile
{

namespace
{
const QString headerIndex = QStringLiteral("ROI Index");
const QString headerCoordinates = QStringLiteral("ROI coordinates");
// The header's third cell in files whose every name carries its set: "ROI sets: <count>".
const QString setsMarker = QStringLiteral("ROI sets: ");
// More sets than a tab has video channels is not a region file.
constexpr int largestSetCount = 64;

// Coordinates and sizes of a region: whole pixels within a few million of the origin, so that
// no sum of them (a rectangle's far edge, a polygon's bounds) can overflow.
constexpr int largestCoordinate = 1 << 24;

bool toInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// The value is written even when the range test fails, so callers go by the result. At the limit,
// a rectangle starting at 16777216 with that same width ends at 33554432, well within an int.
bool toCoordinate(const QString& text, int* value)
{
    return toInt(text, value) && *value >= -largestCoordinate && *value <= largestCoordinate;
}

// The set number of a name "<stem>_<n>", or -1.
int setSuffix(const QString& name, QString* stem)
{
    // The first group is greedy, so only the last underscore counts: "arm_2_1" gives the stem
    // "arm_2" and set 1.
    static const QRegularExpression suffix(QStringLiteral("^(.*)_(\\d+)$"));
    const QRegularExpressionMatch match = suffix.match(name);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const int set = match.captured(2).toInt(&ok);
    // Digits too many for an int count as no suffix.
    if (!ok)
        return -1;
    if (stem)
        *stem = match.captured(1);
    return set;
}

// A parsed line waiting for its set. It keeps its line number because blank lines are skipped, so
// its place in the list would not do for an error message.
struct Line
{
    int number = 0; // in the file, from 1
    QString name;
    Contour contour;
};
} // namespace

namespace
{
QByteArray writeLines(const QVector<QVector<Contour>>& sets, const QStringList& names, bool marked)
{
    QByteArray text;
    QString header = headerIndex + QLatin1Char(',') + headerCoordinates;
    if (marked)
        header += QLatin1Char(',') + setsMarker + QString::number(sets.size());
    text += (header + QLatin1Char('\n')).toUtf8();
    // Each set repeats the same names, so with several sets the suffix is what tells them apart:
    // region 0 of set 1 becomes "ROI 0_1".
    const bool suffixed = marked || sets.size() > 1;
    for (int j = 0; j < sets.size(); ++j) {
        const QVector<Contour>& set = sets.at(j);
        for (int i = 0; i < set.size(); ++i) {
            QStringList cells;
            QString name = names.value(i, QStringLiteral("ROI %1").arg(i));
            if (suffixed)
                name += QStringLiteral("_%1").arg(j);
            cells << name;
            // Regions are written point by point; the x;y;width;height form is accepted by read
            // but not produced here.
            for (const QPoint& p : set.at(i).getPoints())
                cells << QStringLiteral("(%1;%2)").arg(p.x()).arg(p.y());
            text += (cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
        }
    }
    return text;
}
} // namespace

QByteArray write(const QVector<QVector<Contour>>& sets, const QStringList& names)
{
    // The plain form, unless it would read back otherwise (one set whose own names end in
    // "_<n>", an empty set): then the header says how many sets follow, and every name carries
    // its set.
    const QByteArray plain = writeLines(sets, names, false);
    // One set named "A_0" and "B_1" would be read as two sets. The counts then differ, and the
    // marked form writes "A_0_0" and "B_1_0", which keeps the names whole.
    const ReadResult back = read(plain);
    // read returns one set even for a header without regions, so writing no sets at all is
    // compared with one.
    bool same = back.ok && back.sets.size() == qMax(1, sets.size());
    for (int j = 0; same && j < sets.size(); ++j)
        same = back.sets.at(j).size() == sets.at(j).size();
    // The first set is enough, because read collects names from set 0 only.
    for (int i = 0; same && !sets.isEmpty() && i < sets.first().size(); ++i)
        same = back.names.value(i) == names.value(i, QStringLiteral("ROI %1").arg(i));
    return same ? plain : writeLines(sets, names, true);
}

ReadResult read(const QByteArray& text)
{
    ReadResult result;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // A search rather than an exact match, so a third header cell or a carriage return does not
    // matter.
    if (lines.isEmpty() || !lines.first().contains(headerIndex)) {
        result.error = QStringLiteral("line 1 is not the header \"%1,%2\"").arg(headerIndex, headerCoordinates);
        return result;
    }
    // A marked header gives the number of sets; every name then ends in its set.
    int markedSets = 0;
    const QStringList headerCells = lines.first().trimmed().split(QLatin1Char(','));
    // Without this cell markedSets stays 0 and the sets are worked out from the names further
    // down.
    if (headerCells.size() > 2 && headerCells.at(2).trimmed().startsWith(setsMarker)) {
        bool ok = false;
        markedSets = headerCells.at(2).trimmed().mid(setsMarker.size()).toInt(&ok);
        if (!ok || markedSets < 1 || markedSets > largestSetCount) {
            result.error = QStringLiteral("line 1: \"%1\" is not a number of region sets from 1 to %2")
                               .arg(headerCells.at(2).trimmed())
                               .arg(largestSetCount);
            return result;
        }
    }
    static const QRegularExpression brackets(QStringLiteral("[()]"));
    QList<Line> parsed;
    for (int n = 1; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty())
            continue;
        // Lines are counted from 1 with the header and blank lines included, as a text editor
        // shows them.
        const int number = n + 1;
        const QStringList cells = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        Line entry;
        entry.number = number;
        entry.name = cells.first().trimmed();
        // The bracket decides between the two forms: "A,10;20;30;40" is a rectangle, while
        // "A,(10;20)" is an outline of one point.
        const bool rectangle = cells.size() == 2 && !cells.at(1).contains(QLatin1Char('('));
        if (rectangle) {
            const QStringList numbers = cells.at(1).split(QLatin1Char(';'));
            int v[4] = {0, 0, 0, 0};
            if (numbers.size() != 4) {
                result.error = QStringLiteral("line %1: a rectangle needs four numbers x;y;width;height").arg(number);
                return result;
            }
            for (int k = 0; k < 4; ++k) {
                if (!toCoordinate(numbers.at(k), &v[k])) {
                    result.error = QStringLiteral("line %1: \"%2\" is not an integer from %3 to %4")
                                       .arg(number)
                                       .arg(numbers.at(k))
                                       .arg(-largestCoordinate)
                                       .arg(largestCoordinate);
                    return result;
                }
            }
            if (v[2] <= 0 || v[3] <= 0) {
                result.error = QStringLiteral("line %1: the rectangle has no area").arg(number);
                return result;
            }
            entry.contour.setFromRect(QRect(v[0], v[1], v[2], v[3]));
        } else {
            QVector<QPoint> points;
            // A line holding only a name skips this loop and yields an empty outline, which is not
            // an error.
            for (int c = 1; c < cells.size(); ++c) {
                QString cell = cells.at(c);
                // Brackets are optional once a line has several points: "(3;4)" and "3;4" read the
                // same.
                cell.remove(brackets);
                const QStringList xy = cell.split(QLatin1Char(';'));
                int x = 0;
                int y = 0;
                if (xy.size() != 2) {
                    result.error = QStringLiteral("line %1: the point \"%2\" is not \"(x;y)\"").arg(number).arg(cells.at(c));
                    return result;
                }
                if (!toCoordinate(xy.at(0), &x) || !toCoordinate(xy.at(1), &y)) {
                    result.error = QStringLiteral("line %1: the point \"%2\" is not made of integers from %3 to %4")
                                       .arg(number)
                                       .arg(cells.at(c))
                                       .arg(-largestCoordinate)
                                       .arg(largestCoordinate);
                    return result;
                }
                points << QPoint(x, y);
            }
            entry.contour.setPoints(points);
        }
        parsed << entry;
    }

    if (markedSets > 0) {
        // Sized from the header up front, so a set without any line still comes back, as an empty
        // one.
        result.sets.resize(markedSets);
        for (const Line& entry : qAsConst(parsed)) {
            QString stem;
            const int set = setSuffix(entry.name, &stem);
            // The set is used as an index below, so it has to be in range first.
            if (set < 0 || set >= markedSets) {
                result.error = QStringLiteral("line %1: the name \"%2\" does not end in a set from _0 to _%3")
                                   .arg(entry.number)
                                   .arg(entry.name)
                                   .arg(markedSets - 1);
                result.sets.clear();
                return result;
            }
            if (set == 0)
                result.names << stem;
            result.sets[set] << entry.contour;
        }
        result.ok = true;
        return result;
    }

    // Sets are told apart only in a file written with suffixes: every name "<stem>_<set>", the
    // sets starting at 0 and following one another.
    bool suffixed = !parsed.isEmpty();
    int previous = 0;
    // Suffixes running 0, 0, 1, 1 pass. A start at 1, a jump from 0 to 2 or a step back fails, and
    // the whole file is then one set with its names untouched.
    for (int i = 0; suffixed && i < parsed.size(); ++i) {
        const int set = setSuffix(parsed.at(i).name, nullptr);
        suffixed = set >= 0 && (i == 0 ? set == 0 : (set == previous || set == previous + 1));
        previous = set;
    }
    // If every suffix is _0 there is only one set, and the endings are kept as part of the names.
    suffixed = suffixed && previous > 0;

    QVector<Contour> current;
    int currentSet = 0;
    for (const Line& entry : qAsConst(parsed)) {
        QString stem = entry.name;
        const int set = suffixed ? setSuffix(entry.name, &stem) : 0;
        // A new number closes the set gathered so far. The steps of at most one checked above mean
        // no set is skipped.
        if (set != currentSet) {
            result.sets << current;
            current.clear();
            currentSet = set;
        }
        if (set == 0)
            result.names << stem;
        current << entry.contour;
    }
    // The last set has no successor to close it. For a file with only a header this adds the
    // single empty set that write expects.
    result.sets << current;
    result.ok = true;
    return result;
}

} // namespace roiFile
