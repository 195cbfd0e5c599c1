// Sample files for the component tests, made by the tests themselves in a
// private temporary folder, and helpers that look at rendered pages.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

namespace componenttest {

using testsupport::TempDir;

// Page of the mixed fixture: its size as created, its /Rotate and, when
// cropW is above 0, a crop box of cropW x cropH at (cropX, cropY).
struct FixturePage {
    double width, height;
    int rotate;
    double cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    // The size the page shows at.
    double ShownWidth() const;
    double ShownHeight() const;
};

// Five pages: A4 portrait, US Letter landscape, A5 portrait shown rotated
// by 90 degrees, a small square rotated by 180, and a square cropped to a
// 300 x 200 box away from its origin and rotated by 270.  Each page is white
// with a small green square near the middle of its left edge (as created,
// before rotation and cropping).
const std::vector<FixturePage>& MixedPages();
void MakeMixedPdf(const std::string& path);
// A plain document of count A4 pages.
void MakePlainPdf(const std::string& path, int count);
// The mixed document encrypted with a user password (AES-256).
void MakeEncryptedPdf(const std::string& source, const std::string& path, const std::string& userPassword);
// Encrypted with an owner password only (opens without a password).
void MakeOwnerOnlyPdf(const std::string& source, const std::string& path, bool allowPrint);
// Solid-colour pictures of w x h pixels.
void MakePng(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b);
void MakeJpeg(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b);

void WriteFile(const std::string& path, const std::string& data);
using testsupport::ReadFile;
bool FileExists(const std::string& path);

// Renders page (from 1) at dpi with pdftocairo; null on failure.  The
// caller destroys the surface.
cairo_surface_t* RenderPage(const std::string& pdf, int page, double dpi);
// The text of each page, from pdftotext.
std::vector<std::string> PageTexts(const std::string& pdf);

// Counts the pixels inside the box (fractions of the width and height,
// measured from the top left) for which match(r, g, b) holds.
int CountPixels(cairo_surface_t* s, double x0, double y0, double x1, double y1,
                const std::function<bool(int r, int g, int b)>& match);
bool IsRed(int r, int g, int b);
bool IsBlue(int r, int g, int b);
bool IsGreen(int r, int g, int b);
bool IsDark(int r, int g, int b);

}  // namespace componenttest
