// Stamps a text watermark and page numbers on a 500-page document with the
// component and, in the same run, puts the same kind of stamp pages over it
// with the "qpdf --overlay" command; prints milliseconds per page and output
// size for both.  Exit status 1 when ours takes more than 1.5 times qpdf's
// time.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/component/pdfdocument.h"
#include "platform/component/stamp.h"
#include "tests/platform/component/fixtures.h"

extern char** environ;

namespace {

constexpr int kPages = 500;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Text(cairo_t* cr, const char* text, double size, double x, double y) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("WenQuanYi Micro Hei");
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, text, -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

// A document of kPages A4 pages with a line of text each; with stamp, the
// watermark and page number pages for qpdf instead.
void MakeDocument(const std::string& path, bool stamp) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595, 842);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < kPages; ++i) {
        if (stamp) {
            cairo_save(cr);
            cairo_set_source_rgba(cr, 1, 0, 0, 0.3);
            cairo_translate(cr, 297, 421);
            cairo_rotate(cr, -0.78);
            Text(cr, "内部资料 机密", 48, -160, -30);
            cairo_restore(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            Text(cr, ("第" + std::to_string(i + 1) + "页，共500页").c_str(), 12, 260, 800);
        } else {
            Text(cr, ("Page body text " + std::to_string(i + 1)).c_str(), 14, 72, 72);
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace

int main() {
    componenttest::TempDir dir;
    std::string in = dir.File("in.pdf"), stamps = dir.File("stamps.pdf");
    MakeDocument(in, false);
    MakeDocument(stamps, true);

    double oursBest = 1e9, qpdfBest = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        platform::component::PdfDocument doc;
        AdvanceFeatureParam mark;
        mark.sText = L"内部资料 机密";
        mark.fTextFontSize = 48;
        mark.nTextColor = 0x0000FF;
        mark.fTextOpacity = 0.3f;
        mark.fTextRotation = 45;
        mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
        mark.nLastPage = -1;
        PageNumParam number;
        number.fFontSize = 12;
        number.fMarginBottom = 30;
        number.nLastPage = -1;
        if (doc.Load(in, "") != 0 || platform::component::AddWaterMark(doc, mark) != 0 ||
            platform::component::AddPageNumber(doc, number, 4) != 0 || doc.Save(dir.File("ours.pdf")) != 0) {
            std::fprintf(stderr, "stamping failed\n");
            return 2;
        }
        oursBest = std::min(oursBest, Seconds(t0));

        t0 = std::chrono::steady_clock::now();
        if (Run({"qpdf", in, "--overlay", stamps, "--", dir.File("qpdf.pdf")}) != 0) {
            std::fprintf(stderr, "qpdf --overlay failed\n");
            return 2;
        }
        qpdfBest = std::min(qpdfBest, Seconds(t0));
    }
    std::printf("component: %.3f ms/page, %lld bytes\n", oursBest * 1000 / kPages,
                FileSize(dir.File("ours.pdf")));
    std::printf("qpdf --overlay: %.3f ms/page, %lld bytes\n", qpdfBest * 1000 / kPages,
                FileSize(dir.File("qpdf.pdf")));
    std::printf("ratio: %.2f (limit 1.5)\n", oursBest / qpdfBest);
    return oursBest <= 1.5 * qpdfBest ? 0 : 1;
}
