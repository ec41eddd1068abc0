/*
 * Turns sets of region contours into CSV text and back. write() gives one line per region: the
 * name, then one "(x;y)" cell per point. read() goes over the text twice: it first parses each
 * line into a Line, then looks at the names of all lines together to decide whether their "_<n>"
 * endings are set numbers or plain parts of the names. The first line that cannot be parsed ends
 * the read with an error text giving its line number, before ok is set.
 */
#include "cmosryz/CmosRyzRoiFile.h"

#include <QRect>
#include <QRegularExpression>

namespace cmosRoiFile
{

namespace
{
const QString headerIndex = QStringLiteral("ROI Index");
const QString headerCoordinates = QStringLiteral("ROI coordinates");

bool toInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// The set number of a name "<stem>_<n>", or -1.
int setSuffix(const QString& name, QString* stem)
{
    // The first group is greedy, so only the last underscore and its digits count: "a_1_2" gives
    // the stem "a_1" and set 2.
    static const QRegularExpression suffix(QStringLiteral("^(.*)_(\\d+)$"));
    const QRegularExpressionMatch match = suffix.match(name);
    if (!match.hasMatch())
        return -1;
    // Digits too large for an int make toInt() fail, and the name then counts as having no set
    // number.
    bool ok = false;
    const int set = match.captured(2).toInt(&ok);
    if (!ok)
        return -1;
    if (stem)
        *stem = match.captured(1);
    return set;
}

struct Line
{
    int number = 0; // in the file, from 1
    QString name;
    Contour contour;
};
} // namespace

QByteArray write(const QVector<QVector<Contour>>& sets, const QStringList& names)
{
    QByteArray text;
    text += (headerIndex + QLatin1Char(',') + headerCoordinates + QLatin1Char('\n')).toUtf8();
    const bool suffixed = sets.size() > 1;
    for (int j = 0; j < sets.size(); ++j) {
        const QVector<Contour>& set = sets.at(j);
        for (int i = 0; i < set.size(); ++i) {
            QStringList cells;
            // A region without a name is counted from 0; with two sets, region 0 of set 1 is
            // written as "ROI 0_1".
            QString name = names.value(i, QStringLiteral("ROI %1").arg(i));
            if (suffixed)
                name += QStringLiteral("_%1").arg(j);
            cells << name;
            for (const QPoint& p : set.at(i).getPoints())
                cells << QStringLiteral("(%1;%2)").arg(p.x()).arg(p.y());
            text += (cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
        }
    }
    return text;
}

ReadResult read(const QByteArray& text)
{
    ReadResult result;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (lines.isEmpty() || !lines.first().contains(headerIndex)) {
        result.error = QStringLiteral("line 1 is not the header \"%1,%2\"").arg(headerIndex, headerCoordinates);
        return result;
    }
    static const QRegularExpression brackets(QStringLiteral("[()]"));
    QList<Line> parsed;
    for (int n = 1; n < lines.size(); ++n) {
        // Trimming also removes the '\r' that Windows line ends leave after the split at '\n'.
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty())
            continue;
        const int number = n + 1;
        const QStringList cells = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
        Line entry;
        entry.number = number;
        entry.name = cells.first().trimmed();
        // "R,10;20;30;40" is a rectangle at (10, 20), 30 wide and 40 high; "R,(10;20)" has a
        // bracket and is a contour of one point.
        const bool rectangle = cells.size() == 2 && !cells.at(1).contains(QLatin1Char('('));
        if (rectangle) {
            const QStringList numbers = cells.at(1).split(QLatin1Char(';'));
            int v[4] = {0, 0, 0, 0};
            if (numbers.size() != 4) {
                result.error = QStringLiteral("line %1: a rectangle needs four numbers x;y;width;height").arg(number);
                return result;
            }
            for (int k = 0; k < 4; ++k) {
                if (!toInt(numbers.at(k), &v[k])) {
                    result.error = QStringLiteral("line %1: \"%2\" is not an integer").arg(number).arg(numbers.at(k));
                    return result;
                }
            }
            if (v[2] <= 0 || v[3] <= 0) {
                result.error = QStringLiteral("line %1: the rectangle has no area").arg(number);
                return result;
            }
            entry.contour.setFromRect(QRect(v[0], v[1], v[2], v[3]));
        } else {
            // A line with a name alone has no cells to go through and gives a contour without
            // points, which is also how write() stores an empty contour.
            QVector<QPoint> points;
            for (int c = 1; c < cells.size(); ++c) {
                QString cell = cells.at(c);
                cell.remove(brackets);
                const QStringList xy = cell.split(QLatin1Char(';'));
                int x = 0;
                int y = 0;
                if (xy.size() != 2) {
                    result.error = QStringLiteral("line %1: the point \"%2\" is not \"(x;y)\"").arg(number).arg(cells.at(c));
                    return result;
                }
                if (!toInt(xy.at(0), &x) || !toInt(xy.at(1), &y)) {
                    result.error =
                        QStringLiteral("line %1: the point \"%2\" is not made of integers").arg(number).arg(cells.at(c));
                    return result;
                }
                points << QPoint(x, y);
            }
            entry.contour.setPoints(points);
        }
        parsed << entry;
    }

    // Sets are told apart only in a file written with suffixes: every name "<stem>_<set>", the
    // sets starting at 0 and following one another.
    bool suffixed = !parsed.isEmpty();
    int previous = 0;
    for (int i = 0; suffixed && i < parsed.size(); ++i) {
        const int set = setSuffix(parsed.at(i).name, nullptr);
        // Set numbers may stay or rise by one: 0, 0, 1, 1 passes, while 0, 2 or 0, 1, 0 makes the
        // whole file one set with its names kept whole.
        suffixed = set >= 0 && (i == 0 ? set == 0 : (set == previous || set == previous + 1));
        previous = set;
    }
    // When all names end in "_0" the ending belongs to the name, because write() adds suffixes
    // only for more than one set.
    suffixed = suffixed && previous > 0;

    QVector<Contour> current;
    int currentSet = 0;
    for (const Line& entry : qAsConst(parsed)) {
        QString stem = entry.name;
        const int set = suffixed ? setSuffix(entry.name, &stem) : 0;
        if (set != currentSet) {
            result.sets << current;
            current.clear();
            currentSet = set;
        }
        // The names come from set 0 alone, since write() repeats the same names in each set.
        // Without suffixes all lines are set 0 and keep their full names.
        if (set == 0)
            result.names << stem;
        current << entry.contour;
    }
    // No change of number follows the last set, so it is added here; a file with just the header
    // gives one empty set.
    result.sets << current;
    result.ok = true;
    return result;
}

} // namespace cmosRoiFile
