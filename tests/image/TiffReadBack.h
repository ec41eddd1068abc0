/*
 * Gathers the tags of each page, and on request its pixels, into plain structs that stay usable
 * after the file is closed. Opening loads the first directory and the loop moves on until libtiff
 * has no next one, so results follow file order. A file that cannot be opened gives an empty list.
 */
#pragma once

// Reads a TIFF stack back with libtiff, page by page, for the writer's tests.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <opencv2/core.hpp>
#include <tiffio.h>

struct TiffPage
{
    // Tells a missing tag from one stored as 0; the value fields alone read 0 in both cases.
    bool hasPageNumber = false;
    quint16 pageNumber = 0;
    quint16 pageTotal = 0;
    bool hasSubfileType = false;
    quint32 subfileType = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint32 rowsPerStrip = 0;
    // `TIFFGetField` writes through untyped pointers, so the width of these fields must match what
    // libtiff stores for the tag.
    quint16 bitsPerSample = 0;
    quint16 samplesPerPixel = 0;
    quint16 sampleFormat = 0;
    quint16 planarConfig = 0;
    quint16 orientation = 0;
    quint16 photometric = 0;
    quint16 compression = 0;
    QByteArray description;
    cv::Mat pixels;
};

inline QVector<TiffPage> readTiffStack(const QString& fileName, bool withPixels = true)
{
    QVector<TiffPage> pages;
    TIFF* tif = TIFFOpen(QFile::encodeName(fileName).constData(), "r");
    if (!tif)
        return pages;
    do {
        TiffPage p;
        uint16_t a = 0, b = 0;
        p.hasPageNumber = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &a, &b) == 1;
        p.pageNumber = a;
        p.pageTotal = b;
        uint32_t subfile = 0;
        p.hasSubfileType = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) == 1;
        p.subfileType = subfile;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
        TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
        TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &p.planarConfig);
        TIFFGetField(tif, TIFFTAG_ORIENTATION, &p.orientation);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
        char* text = nullptr;
        // The text belongs to libtiff and goes away with the directory, hence the copy.
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text)
            p.description = QByteArray(text);
        // Other layouts leave `pixels` empty, as does `withPixels` set to false.
        if (withPixels && p.bitsPerSample == 16 && p.samplesPerPixel == 1) {
            p.pixels = cv::Mat(int(p.height), int(p.width), CV_16UC1);
            for (quint32 row = 0; row < p.height; ++row)
                TIFFReadScanline(tif, p.pixels.ptr(int(row)), row, 0);
        }
        // The appended copy shares its pixel buffer with `p`; a new Mat per page keeps the pages
        // apart.
        pages.append(p);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}
