// TIFF pictures, decoded with libtiff from a file's bytes held in memory:
// every page (directory) of a multi-page file, in any colour model libtiff's
// RGBA reader knows (bilevel, grey, palette, RGB, CMYK, YCbCr) and any of its
// compressions (LZW, Deflate, PackBits, CCITT fax, JPEG).  libtiff's messages
// are dropped rather than written to standard error.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

typedef struct tiff TIFF;
typedef struct TIFFOpenOptions TIFFOpenOptions;

namespace platform::component {

// Whether the bytes start like a TIFF or BigTIFF file (either byte order).
bool IsTiff(const std::string& data);

class TiffImage {
public:
    // At most this many pages are read from one file.
    static constexpr int kMaxPages = 2000;

    // Reads the file's first header; the bytes must outlive the object.
    explicit TiffImage(const std::string& data);
    ~TiffImage();
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;

    bool IsOpen() const { return m_tiff != nullptr; }
    // The number of pages (at most kMaxPages); 0 when the file cannot be read.
    int PageCount();

    // Page index (from 0) as an ARGB32 surface, upright, or null with *code
    // set (kBadArgument: unreadable or a page that is not there; kTooLarge:
    // above the size limit of imageload.h).  *dpiX and *dpiY (when given)
    // receive the page's resolution in pixels per inch, 0 when it names none.
    cairo_surface_t* DecodePage(int index, int* code, double* dpiX = nullptr, double* dpiY = nullptr);

private:
    struct Source {
        const std::string& data;
        uint64_t pos = 0;  // the read position of libtiff's client procedures
    };
    Source m_source;
    TIFF* m_tiff = nullptr;
    TIFFOpenOptions* m_options = nullptr;
    int m_pages = -1;  // counted on first use
};

}  // namespace platform::component
