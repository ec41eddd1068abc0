#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "image/Contour.h"
#include "image/ImageExport.h"

// Region-of-interest files of the photometry tab and the image analyzer (one reader, so that
// both refuse a damaged file alike, naming its line): CSV text, a header line "ROI Index,ROI
// coordinates", then one line per region: its name and one "(x;y)" cell per polygon point. With
// several region sets (one per video tab) every name ends in "_<set>" and the sets follow one
// another. A line of exactly two cells "name,x;y;w;h" is also read, as a rectangle.
//
// Where that form would read back otherwise (one set whose own names end in "_<n>", an empty
// set), the header carries a third cell "ROI sets: <count>" and every name ends in its set.
namespace roiFile
{

// The lines of a file holding the sets (no file access). Region i is named names[i], or
// "ROI <i>" when the list is shorter.
ORVEX_IMAGE_EXPORT QByteArray write(const QVector<QVector<Contour>>& sets, const QStringList& names);

struct ReadResult
{
    bool ok = false;
    QString error; // why the text was refused, with its line number
    QVector<QVector<Contour>> sets;
    QStringList names; // the names of the first set, without the "_0" suffix
};

// Reads the text of a file. A file whose header gives the number of sets is split by the names'
// "_<set>" endings, which every name must have. Other files are split only when every name ends
// in "_<set>", the sets counted up from 0; any other such file is one set. A point or rectangle that is not made of
// integers within 2^24 of 0, a point without ";" or a rectangle of fewer than four numbers or of
// no area refuses the whole file, with its line.
ORVEX_IMAGE_EXPORT ReadResult read(const QByteArray& text);

} // namespace roiFile
