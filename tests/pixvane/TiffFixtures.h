#pragma once

// TIFF stacks written with plain libtiff, as other software (or a damaged disk) would leave
// them, for the readers' tests: pages of any size and sample layout, with a description, the
// private metadata tags, or neither; and files cut short.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <opencv2/core.hpp>
#include <tiffio.h>

#include <vector>

struct FixturePage
{
    int width = 4;
    int height = 3;
    int bits = 16;
    int samples = 1;
    int firstValue = 0; // pixel i of the page holds firstValue + i (wrapped to the sample size)
    QByteArray description; // written when not null
    // Private tags (65000 .. 65004), written when hasPrivateTags.
    bool hasPrivateTags = false;
    quint16 exposure = 0;
    quint16 gain = 0;
    QByteArray timestamp;
    quint16 sensorId = 0;
    quint16 ledPower = 0;
    // Rows actually written (-1: all); the strips of the others stay empty, as in a file
    // whose writer stopped half way.
    int rowsWritten = -1;
};

inline const TIFFFieldInfo* fixturePrivateFields()
{
    static const TIFFFieldInfo fields[] = {
        {65000, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("ExposureTime(ms)")},
        {65001, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("Gain")},
        {65002, 1, 1, TIFF_ASCII, FIELD_CUSTOM, 0, 0, const_cast<char*>("Timestamp(ms)")},
        {65003, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("SensorID")},
        {65004, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("LedPower")},
    };
    return fields;
}

// The pixels a fixture page holds (16-bit pages only).
inline cv::Mat fixturePixels(const FixturePage& page)
{
    cv::Mat m(page.height, page.width, CV_16UC1);
    for (int i = 0; i < page.width * page.height; ++i)
        m.at<ushort>(i / page.width, i % page.width) = ushort(page.firstValue + i);
    return m;
}

inline bool writeFixtureTiff(const QString& path, const QVector<FixturePage>& pages)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    for (const FixturePage& p : pages) {
        TIFFMergeFieldInfo(tif, fixturePrivateFields(), 5);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.samples));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(p.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
        if (!p.description.isNull())
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, p.description.constData());
        if (p.hasPrivateTags) {
            TIFFSetField(tif, 65000, p.exposure);
            TIFFSetField(tif, 65001, p.gain);
            TIFFSetField(tif, 65002, p.timestamp.constData());
            TIFFSetField(tif, 65003, p.sensorId);
            TIFFSetField(tif, 65004, p.ledPower);
        }
        const int bytesPerSample = p.bits / 8;
        std::vector<unsigned char> row(size_t(p.width) * p.samples * bytesPerSample);
        const int rows = p.rowsWritten < 0 ? p.height : p.rowsWritten;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < p.width * p.samples; ++c) {
                const int v = p.firstValue + r * p.width + c / p.samples;
                if (bytesPerSample == 2)
                    reinterpret_cast<uint16_t*>(row.data())[c] = uint16_t(v);
                else
                    row[size_t(c)] = static_cast<unsigned char>(v);
            }
            TIFFWriteScanline(tif, row.data(), uint32_t(r), 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

// Cuts the file to the given share of its size (strips run past the end of the file).
inline bool truncateFile(const QString& path, double share)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    return file.resize(qint64(file.size() * share));
}
