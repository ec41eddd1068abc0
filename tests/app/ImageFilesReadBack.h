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

} // namespace imagefiles
