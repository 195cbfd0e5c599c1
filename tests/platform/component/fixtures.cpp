/*
 * Makes the sample PDFs and pictures with cairo, qpdf and stb_image_write, and reads finished PDFs
 * back through the command-line tools pdftocairo and pdftotext. Pages are first drawn by cairo in
 * DrawPlainPages; qpdf then adds rotation, crop boxes or encryption in a second pass. The
 * encrypting functions start from a PDF that already exists, so the caller makes that one first.
 * For checking, RenderPage yields an image surface that CountPixels scans with a colour test such
 * as IsRed, while PageTexts yields the text with blanks removed.
 */
#include "tests/platform/component/fixtures.h"

#include <cairo-pdf.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <stdexcept>

#include "platform/process/process.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// Fontconfig keeps its caches, made on first use by pango, until the
// process ends; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace componenttest {

const std::vector<FixturePage>& MixedPages() {
    // The order matters: MakeMixedPdf pairs these entries with the PDF's pages by index.
    static const std::vector<FixturePage> pages = {
        {595, 842, 0}, {792, 612, 0}, {420, 595, 90}, {300, 300, 180}, {400, 400, 270, 80, 120, 300, 200}};
    return pages;
}

// The crop box, when there is one, replaces the created size, and a quarter turn swaps the sides.
// The last mixed page is cropped to 300 x 200 and turned by 270; 270 % 180 is 90, so it shows 200
// wide and 300 high.
double FixturePage::ShownWidth() const {
    double w = cropW > 0 ? cropW : width, h = cropW > 0 ? cropH : height;
    return rotate % 180 ? h : w;
}

double FixturePage::ShownHeight() const {
    double w = cropW > 0 ? cropW : width, h = cropW > 0 ? cropH : height;
    return rotate % 180 ? w : h;
}

namespace {

// Needs at least one page, because the first entry gives the surface its initial size.
void DrawPlainPages(const std::string& path, const std::vector<FixturePage>& pages) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), pages[0].width, pages[0].height);
    cairo_t* cr = cairo_create(s);
    for (const FixturePage& p : pages) {
        // Cairo takes a new page size only before anything is drawn on the current page, so this
        // comes first in the loop.
        cairo_pdf_surface_set_size(s, p.width, p.height);
        cairo_set_source_rgb(cr, 0, 0.8, 0);
        // On A4 the side is 595 * 0.08 = 47.6 points, with the square's top at 421 - 23.8 = 397.2.
        double side = std::min(p.width, p.height) * 0.08;
        cairo_rectangle(cr, p.width * 0.08, p.height / 2 - side / 2, side, side);
        cairo_fill(cr);
        cairo_show_page(cr);
    }
    // The PDF is complete only when the surface is finished, which happens as its last reference
    // goes. The context holds one too, so both are released before the file is read.
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace

void MakeMixedPdf(const std::string& path) {
    std::string plain = path + ".plain";
    DrawPlainPages(plain, MixedPages());
    QPDF q;
    q.processFile(plain.c_str());
    std::vector<QPDFObjectHandle> pages = q.getAllPages();
    for (size_t i = 0; i < pages.size(); ++i) {
        const FixturePage& f = MixedPages()[i];
        if (f.rotate) pages[i].replaceKey("/Rotate", QPDFObjectHandle::newInteger(f.rotate));
        if (f.cropW > 0) {
            // A PDF rectangle holds two corners, not a corner and a size: 300 x 200 at (80, 120)
            // becomes 80, 120, 380, 320, measured from the bottom left.
            pages[i].replaceKey("/CropBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                                f.cropX, f.cropY, f.cropX + f.cropW, f.cropY + f.cropH)));
        }
    }
    QPDFWriter w(q, path.c_str());
    w.write();
    // Removed only after the write, since qpdf loads objects from its input on demand.
    unlink(plain.c_str());
}

void MakePlainPdf(const std::string& path, int count) {
    DrawPlainPages(path, std::vector<FixturePage>(static_cast<size_t>(count), FixturePage{595, 842, 0}));
}

// All permissions are granted and printing is full, so only the password stands between a reader
// and the pages. path must differ from source, which is still being read while the output is
// written.
void MakeEncryptedPdf(const std::string& source, const std::string& path, const std::string& userPassword) {
    QPDF q;
    q.processFile(source.c_str());
    QPDFWriter w(q, path.c_str());
    w.setR6EncryptionParameters(userPassword.c_str(), "owner-secret", true, true, true, true, true, true,
                                qpdf_r3p_full, true);
    w.write();
}

// The empty user password lets the file open unasked. allowPrint changes the print permission
// alone; the other permissions stay granted.
void MakeOwnerOnlyPdf(const std::string& source, const std::string& path, bool allowPrint) {
    QPDF q;
    q.processFile(source.c_str());
    QPDFWriter w(q, path.c_str());
    w.setR6EncryptionParameters("", "owner-secret", true, true, true, true, true, true,
                                allowPrint ? qpdf_r3p_full : qpdf_r3p_none, true);
    w.write();
}

// Packed RGB, three bytes a pixel with no row padding, which is why the PNG writer gets a stride
// of w * 3. The cast comes first so that the product is computed in size_t.
static std::vector<unsigned char> Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
    }
    return px;
}

void MakePng(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px = Solid(w, h, r, g, b);
    if (!stbi_write_png(path.c_str(), w, h, 3, px.data(), w * 3)) throw std::runtime_error("png");
}

void MakeJpeg(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    std::vector<unsigned char> px = Solid(w, h, r, g, b);
    // JPEG is lossy even at quality 95, so decoded colours may differ slightly from r, g, b.
    if (!stbi_write_jpg(path.c_str(), w, h, 3, px.data(), 95)) throw std::runtime_error("jpeg");
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// With -singlefile the tool writes base + ".png" without a page number, and -cropbox limits the
// picture to the crop box. At 144 dpi an A4 page comes out at about 1190 x 1684 pixels. The PNG is
// decoded into memory, so the surface does not need the temporary folder afterwards.
cairo_surface_t* RenderPage(const std::string& pdf, int page, double dpi) {
    TempDir dir;
    std::string base = dir.File("page");
    std::string output;
    int exitCode = -1;
    platform::SpawnOptions options;
    options.searchPath = true;
    bool ok = platform::RunAndCapture("pdftocairo",
                                      {"-png", "-singlefile", "-cropbox", "-f", std::to_string(page), "-l",
                                       std::to_string(page), "-r", std::to_string(dpi), pdf, base},
                                      60000, &output, &exitCode, options);
    if (!ok || exitCode != 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png((base + ".png").c_str());
    // Cairo reports a failed load through an error surface, not a null pointer.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

// pdftotext ends each page with a form feed, so a page without text still gets an empty entry.
// Spaces and line feeds are dropped, so searches must leave them out too: "Page body text 1" is
// found as "Pagebodytext1". No output gives an empty list.
std::vector<std::string> PageTexts(const std::string& pdf) {
    std::string output;
    int exitCode = -1;
    platform::SpawnOptions options;
    options.searchPath = true;
    platform::RunAndCapture("pdftotext", {"-enc", "UTF-8", pdf, "-"}, 60000, &output, &exitCode, options);
    std::vector<std::string> pages;
    std::string cur;
    for (char c : output) {
        if (c == '\f') {
            pages.push_back(cur);
            cur.clear();
        } else if (c != '\n' && c != ' ') {
            cur += c;
        }
    }
    return pages;
}

// The upper bounds are exclusive, so adjoining boxes share no pixel: 0.25 to 0.5 of a 200-pixel
// width covers columns 50 to 99. Fractions must stay within 0 to 1, as nothing clamps them. Pixels
// are read as 32-bit values with red, green and blue in the low 24 bits.
int CountPixels(cairo_surface_t* s, double x0, double y0, double x1, double y1,
                const std::function<bool(int, int, int)>& match) {
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(s);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int count = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = static_cast<int>(x0 * w); x < static_cast<int>(x1 * w); ++x) {
            uint32_t p = row[x];
            if (match((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF)) ++count;
        }
    }
    return count;
}

bool IsRed(int r, int g, int b) {
    return r > 180 && g < 90 && b < 90;
}
bool IsBlue(int r, int g, int b) {
    return b > 180 && r < 90 && g < 90;
}
// The fixtures' square has a green value of 0.8 * 255 = 204, above this limit.
bool IsGreen(int r, int g, int b) {
    return g > 150 && r < 90 && b < 90;
}
bool IsDark(int r, int g, int b) {
    return r < 100 && g < 100 && b < 100;
}

}  // namespace componenttest
