#pragma once

#include <QString>
#include <opencv2/core.hpp>

#include "image/Image.h"

typedef struct tiff TIFF;

// The 16-bit grey page format of the system's TIFF stacks, shared by the image operations,
// the image analyzer's worker and the stack conversion: opening, checked page reading and
// page writing, and the private metadata tags other software writes.
//
// Stacks come from outside: every page is checked on its own (size, sample layout, scanline
// length) and read into a buffer of its own geometry; a page of another layout is refused
// with a reason instead of being read into a buffer made for another page.
namespace TiffPages
{
// The private tags of pages written by other software (read as fallback metadata).
enum PrivateTag : unsigned
{
    ExposureTag = 65000,  // SHORT "ExposureTime(ms)"
    GainTag = 65001,      // SHORT "Gain"
    TimestampTag = 65002, // ASCII "Timestamp(ms)"
    SensorIdTag = 65003,  // SHORT "SensorID"
    LedPowerTag = 65004,  // SHORT "LedPower"
};

// Makes libtiff know the five private tags in every file opened afterwards (chained to the
// extender installed before). Once per process; safe from any thread.
void installTagExtender();

// Opens for reading (null when the file cannot be opened as TIFF).
TIFF* openForReading(const QString& path);
// Creates (replacing a file of that name). Stacks whose pixels come near the 4 GiB limit of
// classic TIFF are written as BigTIFF, which libtiff and common readers read as well.
TIFF* openForWriting(const QString& path, quint64 pixelBytes);

// Moves to the next page. False at the end of the stack, and also when the list of pages
// breaks off before its end (a file cut short, a damaged page directory): *broken then
// tells the two apart, so that a reader never takes a cut stack for a whole one.
bool readNextPage(TIFF* tif, bool* broken);
// What a reader says it left out when readNextPage broke off after `pagesRead` pages.
QString pagesAfterBreak(int pagesRead);

// The largest page accepted, in pixels.
constexpr quint64 maxPagePixels = quint64(1) << 28;

// The pixels of the current directory as a 16-bit single-channel matrix of the page's own
// size; empty, with the reason in *reason, when the page is not a 16-bit single-sample
// strip page or a row cannot be read.
cv::Mat readPage(TIFF* tif, QString* reason = nullptr);

// Writes frame as one page (the ten layout tags, PageNumber (pageIndex, pageTotal) and the
// description text) with the frame's own size, then ends the directory. Refused (false,
// nothing written) when the frame is not a non-empty 16-bit single-channel matrix.
bool writePage(TIFF* tif, const Image& frame, int pageIndex, int pageTotal, QString* reason = nullptr);

// The description text of a page: the frame's metadata in the stack format.
QString pageDescription(const Image& frame);
} // namespace TiffPages
