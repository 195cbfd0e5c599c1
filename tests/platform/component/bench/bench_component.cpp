// The stamping steps of a 3-page job as the programs print one job after
// another (StampSmallJobs), and stamping a text watermark and page numbers
// on a 500-page document: the component (AddWaterMark, AddPageNumber, Save)
// against qpdf, which puts stamp pages over the document with "--overlay".  Both sides do the same
// work inside the timing: ours draws its overlay pages with cairo and pango
// and places them with libqpdf; the peer draws the same stamps with cairo
// and pango into a file of stamp pages and then runs
// "qpdf IN --overlay STAMPS -- OUT".
//
// Each side runs in child processes started from this program (ours:
// "bench_component --ours IN OUT"; the peer: "bench_component --stamps
// STAMPS", then qpdf), all with the same malloc settings.  The goals hold
// under glibc's defaults, which the programs run with (they set no malloc
// parameter).  A second comparison with a larger heap pad and trim threshold
// on both sides (kMallocEnv) is printed for information: glibc's defaults
// return memory to the system and take it back in small steps, and qpdf's
// time then goes mostly to brk calls.  Rows (tests/support/benchtable.h): time per page, output
// size and peak resident memory, median of 5 alternating pairs after a
// warm-up.  Peak memory is each child's own high-water mark (ru_maxrss from
// wait4); the peer's is the larger of its two children, which run one after
// the other.  The memory goal: ours at most 1.2 times the peer's.  Both outputs are
// checked for 500 pages and for the stamp texts.  Exit status 0 when every
// row with a goal reaches it, 1 when one misses, 2 when the comparison
// cannot run.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/pdfdocument.h"
#include "platform/component/stamp.h"
#include "platform/process/process.h"
#include "platform/soui/core/sconv.h"
#include "tests/platform/component/fixtures.h"
#include "tests/support/benchtable.h"

namespace {

constexpr int kPages = 500;
constexpr int kSmallJobPages = 3;
constexpr double kPageWidth = 595, kPageHeight = 842;  // A4 in points
constexpr char kWaterMark[] = "内部资料 机密";
constexpr double kWaterMarkSize = 48, kWaterMarkOpacity = 0.3, kWaterMarkDegrees = 45;
constexpr double kNumberSize = 12, kNumberMarginBottom = 30;

// Heap kept at the top and not given back below 64 MiB / 128 MiB, for
// every process of both sides.
const std::vector<std::string> kMallocEnv = {"MALLOC_TOP_PAD_=67108864", "MALLOC_TRIM_THRESHOLD_=134217728"};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string PageNumberText(int n) {
    return "第" + std::to_string(n) + "页，共" + std::to_string(kPages) + "页";
}

// A layout of text in the stamps' font; *box gets its logical box in
// points.  The caller unrefs it.
PangoLayout* MakeLayout(cairo_t* cr, const char* text, double size, double box[4]) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(platform::component::kFallbackFont);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const double scale = PANGO_SCALE;
    box[0] = logical.x / scale, box[1] = logical.y / scale;
    box[2] = logical.width / scale, box[3] = logical.height / scale;
    return layout;
}

// Draws text with the top left corner of its box at (x, y).
void Text(cairo_t* cr, const char* text, double size, double x, double y) {
    double box[4];
    PangoLayout* layout = MakeLayout(cr, text, size, box);
    cairo_move_to(cr, x - box[0], y - box[1]);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// count A4 pages, each drawn by page(cr, index).
template <class F>
bool MakePdf(const std::string& path, F page, int count = kPages) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(s);
    for (int i = 0; i < count; ++i) {
        cairo_save(cr);
        page(cr, i);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(s);
    const bool written = ok && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return written;
}

// The document to stamp: a line of body text on each page.
bool MakeDocument(const std::string& path, int count = kPages) {
    return MakePdf(
        path,
        [](cairo_t* cr, int i) { Text(cr, ("Page body text " + std::to_string(i + 1)).c_str(), 14, 72, 72); },
        count);
}

// The peer's stamp pages, drawn as ours draws its two stamps: the
// watermark centred, turned 45 degrees, red at 30 %, and the page number
// centred 30 points above the bottom edge, black.  qpdf takes one overlay
// file, so both stamps are on one page where ours places two.
bool MakeStampPages(const std::string& path) {
    return MakePdf(path, [](cairo_t* cr, int i) {
        cairo_save(cr);
        cairo_set_source_rgba(cr, 1, 0, 0, kWaterMarkOpacity);
        cairo_translate(cr, kPageWidth / 2, kPageHeight / 2);
        cairo_rotate(cr, -kWaterMarkDegrees * M_PI / 180);
        double box[4];
        PangoLayout* layout = MakeLayout(cr, kWaterMark, kWaterMarkSize, box);
        cairo_move_to(cr, -box[0] - box[2] / 2, -box[1] - box[3] / 2);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_restore(cr);

        cairo_set_source_rgb(cr, 0, 0, 0);
        const std::string text = PageNumberText(i + 1);
        layout = MakeLayout(cr, text.c_str(), kNumberSize, box);
        cairo_move_to(cr, (kPageWidth - box[2]) / 2 - box[0],
                      kPageHeight - kNumberMarginBottom - box[3] - box[1]);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    });
}

AdvanceFeatureParam WaterMark() {
    AdvanceFeatureParam mark;
    mark.sText = SOUI::Utf8ToWide(kWaterMark);
    mark.fTextFontSize = static_cast<float>(kWaterMarkSize);
    mark.nTextColor = 0x0000FF;  // red, as 0x00BBGGRR
    mark.fTextOpacity = static_cast<float>(kWaterMarkOpacity);
    mark.fTextRotation = static_cast<float>(kWaterMarkDegrees);
    mark.nTextLayout[0] = mark.nTextLayout[1] = 1;
    mark.nLastPage = -1;
    return mark;
}

PageNumParam PageNumbers() {
    PageNumParam number;
    number.fFontSize = static_cast<float>(kNumberSize);
    number.fMarginBottom = static_cast<float>(kNumberMarginBottom);
    number.nLastPage = -1;
    return number;
}

// Our side: load, watermark, page numbers, save.
int StampOurs(const std::string& in, const std::string& out) {
    platform::component::PdfDocument doc;
    if (doc.Load(in, "") != 0 || platform::component::AddWaterMark(doc, WaterMark()) != 0 ||
        platform::component::AddPageNumber(doc, PageNumbers(), 4) != 0 || doc.Save(out) != 0) {
        std::fprintf(stderr, "stamping failed\n");
        return 1;
    }
    return 0;
}

// Runs a program to its end with env added to the environment; false with
// the reason when it could not start or failed.  *peakKiB gets the larger of
// its value and the program's peak resident memory.
bool RunCommand(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& env, double* peakKiB, std::string* error) {
    platform::SpawnOptions options;
    options.searchPath = true;
    options.extraEnv = env;
    const std::string what = program + (args.empty() ? "" : " " + args[0]);
    const pid_t pid = platform::SpawnProcess(program, args, options);
    if (pid < 0) {
        *error = what + " could not be started";
        return false;
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = what + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    *peakKiB = std::max(*peakKiB, static_cast<double>(usage.ru_maxrss));
    return true;
}

// Checks an output: kPages pages, the watermark and the last number on the
// last page.
bool CheckOutput(const std::string& pdf, std::string* error) {
    std::vector<std::string> pages = componenttest::PageTexts(pdf);
    std::string mark = kWaterMark;
    mark.erase(std::remove(mark.begin(), mark.end(), ' '), mark.end());
    if (pages.size() != static_cast<size_t>(kPages) || pages.back().find(mark) == std::string::npos ||
        pages.back().find(PageNumberText(kPages)) == std::string::npos) {
        *error = pdf + ": " + std::to_string(pages.size()) + " pages" +
                 (pages.empty() ? std::string() : ", last page text \"" + pages.back() + "\"");
        return false;
    }
    return true;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return SecondsSince(start) * 1000;
}

// A job of a few pages as the programs print one after another: its
// document loaded, stamped (a watermark and page numbers of the same
// templates each time) and saved, in this process.  Rows: the stamping
// steps of each job against a bound of 10 ms (median of the jobs after the
// first), beside the same job's load and save, and the first job's
// stamping (the marks drawn, the fonts opened), for information.
bool StampSmallJobs(const std::string& in, const std::string& out) {
    constexpr int kJobs = 21;
    const std::string what = std::to_string(kSmallJobPages) + "-page job";
    std::vector<double> stamping, road;
    double first = 0;
    for (int job = 0; job <= kJobs; ++job) {
        const auto t0 = std::chrono::steady_clock::now();
        platform::component::PdfDocument doc;
        if (doc.Load(in, "") != 0) {
            benchtable::PrintErrorRow(what + ", stamping steps", "cannot load " + in);
            return false;
        }
        const double loaded = MsSince(t0);
        const auto t1 = std::chrono::steady_clock::now();
        if (platform::component::AddWaterMark(doc, WaterMark()) != 0 ||
            platform::component::AddPageNumber(doc, PageNumbers(), 4) != 0) {
            benchtable::PrintErrorRow(what + ", stamping steps", "stamping failed");
            return false;
        }
        const double stamped = MsSince(t1);
        const auto t2 = std::chrono::steady_clock::now();
        if (doc.Save(out) != 0) {
            benchtable::PrintErrorRow(what + ", stamping steps", "cannot save " + out);
            return false;
        }
        const double saved = MsSince(t2);
        if (job == 0) {
            first = stamped;
            continue;
        }
        stamping.push_back(stamped);
        road.push_back(loaded + saved);
    }
    benchtable::PrintRow(what + ", load and save (the road without the stamps)",
                         benchtable::Figure(benchtable::Median(road), "ms"), "-", {}, kJobs, 0);
    benchtable::PrintRow(what + ", stamping steps of the first job in the process",
                         benchtable::Figure(first, "ms"), "-", {}, 1, 0);
    return benchtable::PrintBoundRow(what + ", stamping steps (watermark + page numbers), median of jobs",
                                     stamping, "ms", benchtable::Better::Lower, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) return StampOurs(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--stamps") == 0) return MakeStampPages(argv[2]) ? 0 : 1;

    const std::string perPage = "watermark + numbers on 500 pages, per page";
    const std::string size = "stamped 500 pages, file size";
    const std::string peak = "stamped 500 pages, peak resident memory";
    // Ours at most 1.2 times the peer's peak.
    constexpr double kPeakGoal = 1 / 1.2;
    componenttest::TempDir dir("bench_component");
    const std::string in = dir.File("in.pdf"), ours = dir.File("ours.pdf"), peer = dir.File("qpdf.pdf");
    const std::string stamps = dir.File("stamps.pdf");
    const std::string self = platform::SelfExecutablePath();
    if (!MakeDocument(in)) {
        benchtable::PrintErrorRow(perPage, "cannot write the 500-page document in " + dir.path());
        return 2;
    }

    const std::string small = dir.File("small.pdf");
    bool smallJobs = MakeDocument(small, kSmallJobPages);
    if (!smallJobs) benchtable::PrintErrorRow("3-page job, stamping steps", "cannot write the document");
    smallJobs = smallJobs && StampSmallJobs(small, dir.File("small-out.pdf"));

    struct Setting {
        std::string name;
        std::vector<std::string> env;
        double goal;
    };
    // The programs' malloc settings (glibc's defaults) carry the goal, which
    // allows for the noise of a shared machine; the tuned heap is shown for
    // information.
    const std::vector<Setting> settings = {
        {"glibc malloc defaults, as the programs run", {}, 0.9},
        {"MALLOC_ pad 64M, trim 128M", kMallocEnv, 0},
    };
    bool all = true, ran = true;
    for (const Setting& setting : settings) {
        const std::vector<benchtable::Metric> metrics = {
            {perPage + " (" + setting.name + ")", "ms", benchtable::Better::Lower, setting.goal},
            {size + " (" + setting.name + ")", "KiB", benchtable::Better::Lower, 0},
            {peak + " (" + setting.name + ")", "MiB", benchtable::Better::Lower, kPeakGoal},
        };
        auto result = [](const std::string& out, double seconds, double peakKiB) {
            return std::vector<double>{seconds * 1000 / kPages, static_cast<double>(FileSize(out)) / 1024,
                                       peakKiB / 1024};
        };
        const benchtable::Run oursRun = [&](std::string* why) -> std::optional<std::vector<double>> {
            const auto start = std::chrono::steady_clock::now();
            double peakKiB = 0;
            if (!RunCommand(self, {"--ours", in, ours}, setting.env, &peakKiB, why)) return std::nullopt;
            return result(ours, SecondsSince(start), peakKiB);
        };
        const benchtable::Run peerRun = [&](std::string* why) -> std::optional<std::vector<double>> {
            const auto start = std::chrono::steady_clock::now();
            double peakKiB = 0;
            if (!RunCommand(self, {"--stamps", stamps}, setting.env, &peakKiB, why) ||
                !RunCommand("qpdf", {in, "--overlay", stamps, "--", peer}, setting.env, &peakKiB, why))
                return std::nullopt;
            return result(peer, SecondsSince(start), peakKiB);
        };
        benchtable::Comparison c = benchtable::Compare(metrics, oursRun, peerRun, 5);
        std::string error;
        if (c.ok && (!CheckOutput(ours, &error) || !CheckOutput(peer, &error))) {
            c.ok = false;
            c.error = error;
        }
        ran &= c.ok;
        all &= benchtable::PrintRows(metrics, c, "qpdf --overlay");
    }
    return !ran ? 2 : all && smallJobs ? 0 : 1;
}
