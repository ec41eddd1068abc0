#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The header of a trace CSV, one rule for every reader of the analyzers (the column choosers
// and the loaders), so that the lines a chooser names are the lines a loader skips. The
// program writes a label row above the name row ("---", ... / "Time(s)", ...: the consoles'
// recordings and exports), a single name row (the analyzers' saves), and the image analyzer's
// region traces, a name row ("Time(s)" or "Frame Index", "ROI #n", ...) above a row of each
// region's bounding box ("ROI bounding rect", ...). So the header is the first line and every
// line after it up to the first whose first cell is a number (the first time), at most
// maxLines lines.
namespace traceCsv
{
constexpr int maxLines = 25;
inline const QString boundingRectRow = QStringLiteral("ROI bounding rect");

// The cells of a line, split at commas, each as it stands (a line end dropped).
inline QStringList cells(const QString& line)
{
    return line.simplified().split(QLatin1Char(','), Qt::KeepEmptyParts);
}

// A cell holding nothing or only spaces is a missing value.
inline bool isMissing(const QString& cell)
{
    return cell.trimmed().isEmpty();
}

// Whether the line (its cells) that follows `headerLinesSoFar` header lines, with no data line
// read yet, belongs to the header. A blank line does not.
inline bool isHeaderLine(const QStringList& lineCells, int headerLinesSoFar)
{
    if (headerLinesSoFar == 0)
        return true;
    if (headerLinesSoFar >= maxLines || lineCells.isEmpty() || isMissing(lineCells.first()))
        return false;
    bool number = false;
    lineCells.first().trimmed().toDouble(&number);
    return !number;
}

// Whether a header line's first cell names the axis ("Time(s)", "Time axis ...", "Frame Index"):
// the header is whole only once a line has (above it, labels).
inline bool namesTheAxis(const QStringList& lineCells)
{
    const QString first = lineCells.value(0);
    return first.contains(QLatin1String("Time"), Qt::CaseInsensitive)
        || first.contains(QLatin1String("Frame Index"), Qt::CaseInsensitive);
}

// The column names the header lines give: each column's cells joined by a space, from the
// first line down, as long as the first line names the column; the first column (the axis)
// is the name of the last of them. A row of bounding boxes names nothing.
inline QStringList columnNames(const QList<QStringList>& headerLines)
{
    QList<QStringList> naming;
    for (const QStringList& line : headerLines) {
        if (naming.isEmpty() || line.value(0).trimmed() != boundingRectRow)
            naming << line;
    }
    if (naming.isEmpty())
        return {};
    QStringList names = naming.first();
    for (int l = 1; l < naming.size(); ++l) {
        const QStringList& line = naming.at(l);
        for (int k = 0; k < names.size(); ++k) {
            // A shorter line counts its missing cells as empty.
            const QString cell = line.value(k);
            if (k == 0)
                names[0] = cell;
            else if (!names.at(k).isEmpty())
                names[k] = names.at(k) + QLatin1Char(' ') + cell;
        }
    }
    return names;
}

// The header lines at the start of `in`, split into cells; `in` is left after the first line
// that is not one (which is read).
inline QList<QStringList> readHeaderLines(QTextStream& in)
{
    QList<QStringList> lines;
    while (!in.atEnd()) {
        const QStringList lineCells = cells(in.readLine());
        if (!isHeaderLine(lineCells, lines.size()))
            break;
        lines << lineCells;
    }
    return lines;
}
} // namespace traceCsv
