/*
 * Finds QR codes by copying the wanted rectangle of a cairo surface onto white, turning it into
 * packed 8-bit grey and scanning that with zbar. The whole-surface and PNG forms both end in the
 * rectangle form, which does the work. Each call makes and destroys its own scanner, so nothing
 * carries over between calls.
 */
#include "tests/support/qrdecode.h"

#include <zbar.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// zbar.h puts its C interface into namespace zbar when read as C++.
using namespace zbar;

std::vector<std::string> DecodeQrCodes(cairo_surface_t* surface, int x, int y, int width, int height) {
    std::vector<std::string> found;
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return found;
    // Whatever the format, draw the rectangle onto white in ARGB32 and read
    // that: a transparent quiet zone then reads as the paper it lies on.
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    const int x0 = std::clamp(x, 0, sw), y0 = std::clamp(y, 0, sh);
    // Both edges are clamped, not the width: on a surface 100 wide, x = -10 with width 30 gives x0
    // = 0 and w = 20. A rectangle wholly outside comes to 0 and is answered with an empty list.
    const int w = std::clamp(x + width, 0, sw) - x0, h = std::clamp(y + height, 0, sh) - y0;
    if (w <= 0 || h <= 0) return found;
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(flat);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, surface, -x0, -y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(flat);

    const unsigned char* data = cairo_image_surface_get_data(flat);
    const int stride = cairo_image_surface_get_stride(flat);
    // zbar takes ownership of the grey buffer and frees it with free().
    auto* grey = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
    for (int row = 0; row < h; ++row) {
        // The stride is in bytes and may include padding, while the grey rows are packed w bytes
        // apart.
        const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        for (int col = 0; col < w; ++col) {
            const uint32_t p = px[col];
            // ARGB32 is a native-endian word, so the shifts hold on any byte order. Alpha is
            // ignored because the white ground left the pixels opaque.
            const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            grey[static_cast<size_t>(row) * static_cast<size_t>(w) + static_cast<size_t>(col)] =
                static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
        }
    }
    cairo_surface_destroy(flat);

    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Turns every symbology off first; the QR line must follow it.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The bytes as the code holds them: no guess at a character set.
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(w), static_cast<unsigned>(h));
    zbar_image_set_data(image, grey, static_cast<unsigned long>(w) * static_cast<unsigned long>(h),
                        zbar_image_free_data);
    if (zbar_scan_image(scanner, image) > 0) {
        // The symbols belong to the image, so their bytes are copied before it is destroyed; the
        // explicit length keeps embedded zero bytes.
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            found.emplace_back(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

std::vector<std::string> DecodeQrCodes(cairo_surface_t* surface) {
    if (!surface) return {};
    return DecodeQrCodes(surface, 0, 0, cairo_image_surface_get_width(surface),
                         cairo_image_surface_get_height(surface));
}

std::vector<std::string> DecodeQrCodesInPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // An unreadable file gives a surface in an error state, not null; the status check turns that
    // into an empty list, and the surface is still destroyed.
    std::vector<std::string> found = DecodeQrCodes(s);
    cairo_surface_destroy(s);
    return found;
}

}  // namespace testsupport
