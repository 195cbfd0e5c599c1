// Page images.  Pages are rendered by poppler's pdftocairo, run as a
// separate process from an argument array (never a shell), so that no
// renderer code runs inside our processes.
#pragma once

#include <cairo.h>

#include <string>

namespace platform::component {

// Renders page (from 1) of a PDF file into a PNG file at dpi pixels per inch.
// Returns a result code (kRenderFailed when pdftocairo is missing, fails or
// runs longer than a minute).
int RenderPageToPng(const std::string& pdfPath, int page, double dpi, const std::string& pngPath);

// Renders page (from 1) of a PDF file at dpi into an ARGB32 surface (the
// caller's to destroy), or null with *code set.  pdftocairo hands the pixels
// over as an uncompressed TIFF: compressing a PNG and inflating it again
// took most of a preview page's time.
cairo_surface_t* RenderPageToSurface(const std::string& pdfPath, int page, double dpi, int* code);

}  // namespace platform::component
