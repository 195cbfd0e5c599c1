// Decoding pictures (PNG, JPEG, BMP, GIF, TGA, ...) into cairo image
// surfaces.
#pragma once

#include <cairo.h>

#include <string>

namespace platform::component {

// Pictures above this many pixels (or above 30000 on a side) are refused.
inline constexpr long long kMaxImagePixels = 100ll * 1000 * 1000;

// The picture as an ARGB32 surface, or null with *code set (kFileError,
// kBadArgument for an unreadable picture, kTooLarge).
cairo_surface_t* LoadImageSurface(const std::string& path, int* code);

}  // namespace platform::component
