// Decoding pictures (PNG, JPEG, BMP, GIF, TGA, TIFF, ...) into cairo image
// surfaces.
#pragma once

#include <cairo.h>

#include <string>

namespace platform::component {

// Pictures above this many pixels (or above kMaxImageSide on a side) are
// refused.
inline constexpr long long kMaxImagePixels = 100ll * 1000 * 1000;
inline constexpr long long kMaxImageSide = 30000;

inline bool ImageSizeAllowed(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

// The picture as an ARGB32 surface, or null with *code set (kFileError,
// kBadArgument for an unreadable picture, kTooLarge).  A TIFF gives its
// first page.
cairo_surface_t* LoadImageSurface(const std::string& path, int* code);

}  // namespace platform::component
