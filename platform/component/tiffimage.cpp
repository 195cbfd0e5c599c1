#include "platform/component/tiffimage.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/component/imageload.h"
#include "platform/component/zarixcomponent.h"

namespace platform::component {

using namespace ZarixComponent;

namespace {

// One allocation of libtiff's own (a strip, a table) above this is refused,
// so that a file naming a huge strip cannot make it allocate that much.
constexpr tmsize_t kMaxTiffAllocBytes = 256 << 20;

int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;  // handled: nothing reaches standard error
}

// A resolution tag in pixels per inch; 0 when absent, unitless or absurd.
double ResolutionDpi(TIFF* tif, ttag_t tag) {
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tif, tag, &value)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double dpi = unit == RESUNIT_INCH ? value : unit == RESUNIT_CENTIMETER ? value * 2.54 : 0;
    return std::isfinite(dpi) && dpi >= 10 && dpi <= 10000 ? dpi : 0;
}

}  // namespace

bool IsTiff(const std::string& d) {
    if (d.size() < 8) return false;
    return d.compare(0, 4, "II*\0", 4) == 0 || d.compare(0, 4, "MM\0*", 4) == 0 ||
           d.compare(0, 4, "II+\0", 4) == 0 || d.compare(0, 4, "MM\0+", 4) == 0;
}

TiffImage::TiffImage(const std::string& data) : m_source{data} {
    if (!IsTiff(data)) return;
    m_options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, Quiet, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, kMaxTiffAllocBytes);
    auto read = [](thandle_t h, void* buf, tmsize_t size) -> tmsize_t {
        auto* s = static_cast<Source*>(h);
        if (size < 0 || s->pos >= s->data.size()) return 0;
        uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), s->data.size() - s->pos);
        std::memcpy(buf, s->data.data() + s->pos, n);
        s->pos += n;
        return static_cast<tmsize_t>(n);
    };
    auto write = [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; };
    auto seek = [](thandle_t h, toff_t off, int whence) -> toff_t {
        auto* s = static_cast<Source*>(h);
        uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
        if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
        s->pos = base + off;
        return s->pos;
    };
    auto close = [](thandle_t) { return 0; };
    auto size = [](thandle_t h) -> toff_t { return static_cast<Source*>(h)->data.size(); };
    auto map = [](thandle_t, void**, toff_t*) { return 0; };
    auto unmap = [](thandle_t, void*, toff_t) {};
    // "m": no memory mapping (the bytes are in memory already).
    m_tiff =
        TIFFClientOpenExt("picture", "rm", &m_source, read, write, seek, close, size, map, unmap, m_options);
}

TiffImage::~TiffImage() {
    if (m_tiff) TIFFClose(m_tiff);
    if (m_options) TIFFOpenOptionsFree(m_options);
}

int TiffImage::PageCount() {
    if (!m_tiff) return 0;
    if (m_pages < 0) {
        // TIFFNumberOfDirectories stops at a loop of directories.
        tdir_t n = TIFFNumberOfDirectories(m_tiff);
        m_pages = static_cast<int>(std::min<tdir_t>(n, kMaxPages));
    }
    return m_pages;
}

cairo_surface_t* TiffImage::DecodePage(int index, int* code, double* dpiX, double* dpiY) {
    *code = kBadArgument;
    if (!m_tiff || index < 0 || index >= PageCount()) return nullptr;
    if (!TIFFSetDirectory(m_tiff, static_cast<tdir_t>(index))) return nullptr;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &h))
        return nullptr;
    if (!ImageSizeAllowed(w, h)) {
        *code = kTooLarge;
        return nullptr;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(m_tiff, message)) return nullptr;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        *code = kTooLarge;
        return nullptr;
    }
    // An ARGB32 row is exactly 4 bytes a pixel, so libtiff decodes straight
    // into the surface; its pixels are premultiplied like cairo's, packed
    // as A B G R from the high byte, and are reordered in place.
    cairo_surface_flush(s);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    if (cairo_image_surface_get_stride(s) != static_cast<int>(w * 4) ||
        !TIFFReadRGBAImageOriented(m_tiff, w, h, pixels, ORIENTATION_TOPLEFT, 0)) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        pixels[i] = (TIFFGetA(p) << 24) | (TIFFGetR(p) << 16) | (TIFFGetG(p) << 8) | TIFFGetB(p);
    }
    cairo_surface_mark_dirty(s);
    if (dpiX) *dpiX = ResolutionDpi(m_tiff, TIFFTAG_XRESOLUTION);
    if (dpiY) *dpiY = ResolutionDpi(m_tiff, TIFFTAG_YRESOLUTION);
    *code = kOk;
    return s;
}

}  // namespace platform::component
