// Reads the QR codes in a picture the way a phone's scanner does (zbar), so
// that a test checks a drawn code by what it says, not by how it looks.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace testsupport {

// The texts of every QR code found in an image surface (any cairo image
// format; it is read as grey), in the order the scanner found them.
std::vector<std::string> DecodeQrCodes(cairo_surface_t* surface);
// The same of a rectangle of the surface (pixels; clipped to the surface).
std::vector<std::string> DecodeQrCodes(cairo_surface_t* surface, int x, int y, int width, int height);
// The same of a PNG file (empty when it cannot be read).
std::vector<std::string> DecodeQrCodesInPng(const std::string& path);

}  // namespace testsupport
