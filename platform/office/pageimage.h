// Pages of PDF files as images, through poppler's command-line tools run as
// separate processes (pdfinfo, pdftocairo), and the image encoders that
// pdftocairo lacks (BMP, GIF).
#pragma once

#include <chrono>
#include <string>

namespace platform {

// Number of pages of a PDF file, or -1 when it cannot be read.
int PdfPageCount(const std::string& pdf);

enum class PageImageType { Png, Jpeg, Tiff };

// Renders one page (counted from 1) at dpi dots per inch, on white, into the
// file outBase + ".png", ".jpg" or ".tif".  False when the page does not
// exist, the tool failed or did not finish within the time-out.
bool RenderPdfPage(const std::string& pdf, int page, int dpi, PageImageType type, const std::string& outBase,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// Re-encode a PNG file: as a 24-bit BMP, or as a GIF with a fixed palette of
// 216 colours (a 6x6x6 cube) and 40 greys.  The target is written private
// to the user (0600) whatever the umask, through a temporary file beside it.
// False when the PNG cannot be read or the target not written.
bool PngToBmp(const std::string& png, const std::string& bmp);
bool PngToGif(const std::string& png, const std::string& gif);

// The encoder under PngToGif, for images already in memory: rgb holds
// width*height pixels of 3 bytes, row by row.  Returns the GIF file's bytes,
// or an empty string when a dimension is 0 or above 65535.
std::string EncodeGif(const unsigned char* rgb, int width, int height);

// The palette index that EncodeGif gives a colour.
int GifPaletteIndex(unsigned char r, unsigned char g, unsigned char b);
// The colour of a palette index (0..255).
void GifPaletteColour(int index, unsigned char rgb[3]);

}  // namespace platform
