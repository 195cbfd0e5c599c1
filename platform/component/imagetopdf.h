// Pictures to one-page PDF documents.
#pragma once

#include <string>

namespace platform::component {

// A JPEG is embedded as it stands (no re-encoding); any other picture is
// decoded and drawn.  The page is the picture's size at 96 pixels per inch.
// The PDF is written to a temporary file beside pdfPath and renamed.
int ImageToPdf(const std::string& imagePath, const std::string& pdfPath);

}  // namespace platform::component
