#pragma once

// Image recordings read back by readers of their own, for the program tests: a microscope data
// file through the raw HDF5 API, a TIFF stack through libtiff.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>
#include <tiffio.h>

#include "datafile/Hdf5Errors.h"
#include "tests/datafile/RawHdf5.h"

namespace imagefiles {

// Frame names as a microscope data file numbers them: Frame_000000, Frame_000001, ...
inline QString frameName(int i)
{
    return QStringLiteral("Frame_%1").arg(i, 6, 10, QLatin1Char('0'));
}

inline QStringList expectedFrames(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << frameName(i);
    return names;
}

// A microscope data file: its frames' names under /Images in order, their "Timestamp"
// attributes, and its root "Demo" mark (empty when the file cannot be opened).
struct MicroscopeFile
{
    QStringList frames;
    QVector<qint64> stamps;
    QString mark;
};

inline MicroscopeFile readMicroscopeFile(const QString& path, bool withStamps = false)
{
    MicroscopeFile result;
    hdf5errors::QuietErrors quiet;
    const hid_t file = raw::open(path);
    if (file < 0)
        return result;
    result.mark = raw::stringAttribute(file, QStringLiteral("/"), QStringLiteral("Demo"));
    result.frames = raw::members(file, QStringLiteral("/Images"));
    result.frames.sort();
    if (withStamps)
        for (const QString& name : result.frames)
            result.stamps << raw::stringAttribute(file, QStringLiteral("/Images/") + name, QStringLiteral("Timestamp"))
                                 .toLongLong();
    H5Fclose(file);
    return result;
}

// The pages of a TIFF stack, each read whole (a page that cannot be decoded ends the count),
// with the size of the first and its Make tag; 0 pages when the file cannot be read.
struct TiffStack
{
    int pages = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint16 bitsPerSample = 0;
    QString make;
    // Each whole page's "Timestamp" (ms) from its description; -1 where it has none.
    QVector<qint64> stamps;
    // Each whole page's "System timestamp" text from its description (empty where none).
    QStringList systemTimes;
};

inline TiffStack readTiffStack(const QString& path)
{
    TiffStack result;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return result;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &result.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &result.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &result.bitsPerSample);
    char* make = nullptr;
    if (TIFFGetField(tif, TIFFTAG_MAKE, &make) == 1 && make)
        result.make = QString::fromUtf8(make);
    do {
        QByteArray strip(int(TIFFStripSize(tif)), '\0');
        bool whole = true;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif) && whole; ++s)
            whole = TIFFReadEncodedStrip(tif, s, strip.data(), tsize_t(-1)) >= 0;
        if (!whole)
            break;
        ++result.pages;
        char* description = nullptr;
        qint64 stamp = -1;
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
            const QByteArray text(description);
            const int at = text.indexOf("Timestamp: ");
            const int end = text.indexOf(" ms", at);
            if (at >= 0 && end > at)
                stamp = text.mid(at + 11, end - at - 11).toLongLong();
            const int system = text.indexOf("System timestamp: ");
            system >= 0 ? result.systemTimes << QString::fromUtf8(text.mid(system + 18)) : result.systemTimes << QString();
        } else {
            result.systemTimes << QString();
        }
        result.stamps << stamp;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return result;
}

// An image stack as read: its frames' sizes and pixel sums, in order ("w x h: sum").
struct StackFigures
{
    QStringList frames;
    QString text() const { return frames.join(QStringLiteral("; ")); }
};

inline QString frameFigure(qint64 width, qint64 height, double sum)
{
    return QStringLiteral("%1 x %2: %3").arg(width).arg(height).arg(sum, 0, 'g', 10);
}

// A TIFF stack's grey pages (8 or 16 bits) read through libtiff, strip after strip; a page
// that cannot be decoded ends the list.
inline StackFigures tiffPages(const QString& path)
{
    StackFigures f;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return f;
    do {
        quint32 width = 0;
        quint32 height = 0;
        quint16 bits = 16;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        QByteArray strip(int(TIFFStripSize(tif)), '\0');
        double sum = 0;
        qint64 left = qint64(width) * height;
        bool whole = true;
        for (tstrip_t k = 0; k < TIFFNumberOfStrips(tif) && left > 0 && whole; ++k) {
            const tmsize_t read = TIFFReadEncodedStrip(tif, k, strip.data(), tmsize_t(-1));
            whole = read >= 0;
            const int bytes = bits == 8 ? 1 : 2;
            for (tmsize_t i = 0; i < read / bytes && left > 0; ++i, --left)
                sum += bytes == 1 ? double(quint8(strip.at(int(i))))
                                  : double(reinterpret_cast<const quint16*>(strip.constData())[i]);
        }
        if (!whole)
            break;
        f.frames << frameFigure(width, height, sum);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return f;
}

// A microscope data file's frames under /Images (or /Images/<colour>, the first colour),
// in name order, read through the plain HDF5 C API.
inline StackFigures storedFrames(const QString& path)
{
    StackFigures f;
    hdf5errors::QuietErrors quiet;
    const hid_t h = raw::open(path);
    if (h < 0)
        return f;
    QString group = QStringLiteral("/Images");
    QStringList names = raw::members(h, group);
    names.sort();
    for (const QString& name : qAsConst(names)) {
        const QString dataset = group + QLatin1Char('/') + name;
        const hid_t d = H5Dopen2(h, dataset.toUtf8().constData(), H5P_DEFAULT);
        if (d < 0)
            continue;
        const hid_t space = H5Dget_space(d);
        hsize_t dims[3] = {0, 0, 0};
        const int rank = H5Sget_simple_extent_dims(space, dims, nullptr);
        H5Sclose(space);
        H5Dclose(d);
        double sum = 0;
        for (const double v : raw::doubles(h, dataset))
            sum += v;
        f.frames << frameFigure(rank >= 2 ? qint64(dims[1]) : 0, rank >= 1 ? qint64(dims[0]) : 0, sum);
    }
    H5Fclose(h);
    return f;
}

} // namespace imagefiles
