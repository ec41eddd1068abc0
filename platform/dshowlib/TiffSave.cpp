/*
 * Writes one image buffer to an uncompressed TIFF file, top line first and one strip per line. The
 * pointer overload forwards to the reference overload, which checks the header and buffer size,
 * encodes the wide name for libtiff and then passes each line through one reused row buffer.
 * Bottom-up images are read backwards, and blue-green-red pixels are reordered to RGB. The result
 * is false when a check, the open or a line write fails.
 */
#include "platform/dshowlib/DShowLib.h"

#include <tiffio.h>

#include <cstring>
#include <vector>

namespace DShowLib {

namespace {
std::string toPath(const std::wstring& name)
{
    std::string path;
    for (wchar_t c : name) {
        // Wide names come from Qt paths; encode as UTF-8.
        const std::uint32_t u = static_cast<std::uint32_t>(c);
        // U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
        if (u < 0x80) {
            path.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            path.push_back(static_cast<char>(0xC0 | (u >> 6)));
            path.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            path.push_back(static_cast<char>(0xE0 | (u >> 12)));
            path.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            path.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            path.push_back(static_cast<char>(0xF0 | (u >> 18)));
            path.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            path.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            path.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return path;
}
} // namespace

bool saveToFileTIFF(const MemBuffer& buffer, const std::wstring& fileName)
{
    const BITMAPINFOHEADER* h = buffer.getBitmapInfoHeader();
    const int width = h->biWidth;
    // The sign of biHeight carries only the line order, so the size uses its magnitude.
    const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const bool bottomUp = h->biHeight > 0;
    const int bpp = h->biBitCount;
    // The row reads below rely on this check. Lines are packed without padding, so 640 x 480 at 24
    // bits needs 921600 bytes. It comes before the open because mode "w" would already have
    // emptied an existing file.
    if (width <= 0 || height <= 0 || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        || buffer.getBufferSize() < static_cast<std::size_t>(width) * height * (bpp / 8))
        return false;
    TIFF* tif = TIFFOpen(toPath(fileName).c_str(), "w");
    if (!tif)
        return false;
    const bool colour = bpp >= 24;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp == 16 ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    const int srcStride = width * (bpp / 8);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (colour ? 3 : bpp / 8));
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const int srcRow = bottomUp ? height - 1 - y : y;
        const std::uint8_t* src = buffer.getPtr() + static_cast<std::size_t>(srcRow) * srcStride;
        if (colour) {
            const int step = bpp / 8;
            for (int x = 0; x < width; ++x) {  // buffers hold blue, green, red
                // With 32-bit pixels the step is 4 and the fourth byte is dropped.
                row[3 * x] = src[step * x + 2];
                row[3 * x + 1] = src[step * x + 1];
                row[3 * x + 2] = src[step * x];
            }
        } else {
            std::memcpy(row.data(), src, row.size());
        }
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

bool saveToFileTIFF(const smart_ptr<MemBuffer>& buffer, const std::wstring& fileName)
{
    return buffer && saveToFileTIFF(*buffer, fileName);
}

} // namespace DShowLib
