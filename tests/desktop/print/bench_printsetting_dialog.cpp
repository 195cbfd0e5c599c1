// The print-settings dialog on a 300-page document at 150 %, offscreen in the
// real layout with the Chinese pack and the real component: the time from
// building the dialog to its first frame with the first page drawn
// (opening), and from a click on "next page" to the frame that shows the
// new page (turning), each beside the component alone doing the same work
// for that page (load the document, count its sheets, draw the page into a
// box of the dialog's page size; drawing the next page).
//
// A person reads a page before turning it: the paced turns come after a
// pause of 300 ms on the toolkit's clock, in which the dialog draws the
// pages beside the shown one ahead.  The back-to-back turns come without a
// pause (nothing is drawn ahead): they show what a turn costs when the
// clicks outrun the drawing.  The rows:
//   - opening and the p95 of both kinds of turn, against the component
//     alone (information);
//   - opening within 500 ms and the p95 of a paced turn within 50 ms.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "module/componentmodule.h"
#include "tests/desktop/print/sampleprinter.h"
#include "tests/support/benchtable.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/textpdf.h"

namespace {

using namespace SOUI;
using benchtable::Better;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kPages = 300;
constexpr int kTurnsPerRun = 12;
constexpr int kReadingPauseMs = 300;
constexpr int kPairs = 5;
constexpr int kScale = 150;
// The preview control's width in the layout, in pixels at 150 %.
constexpr int kPageWidthPx = (409 * kScale + 50) / 100;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double P95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (v.size() * 95 + 99) / 100 - 1)];
}

// The window tests' fixture as the benchmark's application: Start() sets it
// up (false when that failed), the destructor takes it down.
class Bench : public OffscreenWindowTest {
public:
    using OffscreenWindowTest::Advance;
    using OffscreenWindowTest::BuildDir;
    using OffscreenWindowTest::Pump;
    void TestBody() override {}
    bool Start() {
        SetUp();
        m_started = true;
        return !testing::Test::HasFailure();
    }
    ~Bench() override {
        if (m_started) TearDown();
    }

private:
    bool m_started = false;
};

void Click(SHostWnd& dlg, const wchar_t* name) {
    SWindow* w = dlg.FindChildByName(name);
    if (!w) return;
    CPoint pt = w->GetWindowRect().CenterPoint();
    ClientToScreen(dlg.m_hWnd, &pt);
    SInput::MouseMove(pt);
    SInput::Click(pt);
}

struct DialogSide {
    Bench* bench = nullptr;
    std::string document;
    std::wstring componentFolder;
    std::wstring thumbDir;
    // What the first opening shows: the preview list's height and the
    // print parameters the pages are laid out with.
    int pageHeightPx = 0;
    DocPrintParam param;

    std::optional<std::vector<double>> Run(std::string* error) {
        PrintFileData file;
        file.printNo = L"P1";
        file.fileName = L"long.pdf";
        file.convertedPath = Utf8ToWide(document).c_str();
        file.sourcePath = file.convertedPath;
        file.convertPages = kPages;
        ArrayStruct<PrintFileData> files;
        files.push_back(file);
        PrintSettingOutside o;
        const _HostPrinterInfo printer = printsettingtest::FrontDeskPrinter();
        o.printers = [printer] { return std::vector<_HostPrinterInfo>{printer}; };
        o.findPrinter = [printer](int64_t) { return printer; };
        o.fetchTemplates = false;
        o.componentFolder = componentFolder;
        o.thumbDir = thumbDir;

        double open = -1;
        std::vector<double> paced, backToBack;
        bool wrong = false;
        const auto t0 = Clock::now();
        CPrintSettingDlg dlg(files, nullptr, o);
        auto turn = [&](int to, std::vector<double>* into) {
            const auto t = Clock::now();
            Click(dlg, L"btn_next");
            Bench::Pump();
            dlg.UpdateWindow();
            into->push_back(Ms(t));
            if (dlg.CurrentPage() != to) wrong = true;
        };
        IdleScript script;
        script.Then([&] {
            dlg.UpdateWindow();
            open = Ms(t0);
            if (dlg.PreviewPageCount() != kPages) wrong = true;
            if (SWindow* list = dlg.FindChildByName(L"mclv_preview_list"))
                pageHeightPx = list->GetWindowRect().Height();
            param = dlg.PreviewParam();
        });
        script.Then([&] {
            for (int i = 1; i <= kTurnsPerRun; ++i) {
                bench->Advance(kReadingPauseMs);
                turn(i, &paced);
            }
            for (int i = 1; i <= kTurnsPerRun; ++i) turn(kTurnsPerRun + i, &backToBack);
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        if (wrong || open < 0 || static_cast<int>(paced.size() + backToBack.size()) != 2 * kTurnsPerRun) {
            *error = "the dialog did not show the document's pages";
            return std::nullopt;
        }
        return std::vector<double>{open, P95(paced), P95(backToBack)};
    }
};

// The component alone: what the dialog's preview asks of it for the same
// pages, without the window.
struct ComponentSide {
    std::string document;
    std::wstring componentFolder;
    const DialogSide* dialog = nullptr;  // the page size and the print parameters

    std::optional<std::vector<double>> Run(std::string* error) {
        const int cx = kPageWidthPx, cy = dialog->pageHeightPx;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
        std::vector<double> turns;
        double open = -1;
        bool ok = true;
        {
            const auto t0 = Clock::now();
            CComponentModule component(componentFolder);
            auto draw = [&](int page) {
                DocPrintParam param = dialog->param;
                param.nPageIndex = page;
                cairo_t* cr = cairo_create(surface);
                const int code = component.DrawPreviewPage(cr, &param, cx, cy, nullptr);
                cairo_destroy(cr);
                return code == 0;
            };
            ok = component.LoadDocument(Utf8ToWide(document).c_str(), L"") == 0 &&
                 component.GetPageCount() == kPages && draw(0);
            open = Ms(t0);
            for (int i = 1; ok && i <= kTurnsPerRun; ++i) {
                const auto t = Clock::now();
                ok = draw(i);
                turns.push_back(Ms(t));
            }
        }
        cairo_surface_destroy(surface);
        if (!ok) {
            *error = "the component did not draw the document's pages";
            return std::nullopt;
        }
        // Alone, every turn draws its page anew, paced or not.
        return std::vector<double>{open, P95(turns), P95(turns)};
    }
};

int Run() {
    const std::vector<benchtable::Metric> metrics = {
        {"print settings at 150 %, opening on a 300-page document to its first frame (vs the component "
         "alone)",
         "ms", Better::Lower, 0},
        {"print settings at 150 %, p95 paced page turn from the click to the frame (vs the component alone)",
         "ms", Better::Lower, 0},
        {"print settings at 150 %, p95 back-to-back page turn (vs the component alone)", "ms", Better::Lower,
         0},
    };
    const fs::path dir = fs::temp_directory_path() / ("bench-printset-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "thumbs");
    // The dialog's settings and cache stay in a private data root.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    int result = 2;
    {
        Bench bench;
        const std::string document = (dir / "long.pdf").string();
        if (!bench.Start() || !testsupport::WriteTextPdf(document, kPages, "Quarterly report")) {
            for (const auto& m : metrics) benchtable::PrintErrorRow(m.quantity, "the fixtures did not load");
        } else {
            CUtility::SetProgramDirForTest(Utf8ToWide(Bench::BuildDir() + "/bin"));
            SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), kScale}});
            DialogSide ours;
            ours.bench = &bench;
            ours.document = document;
            ours.componentFolder = Utf8ToWide(Bench::BuildDir() + "/bin");
            ours.thumbDir = Utf8ToWide((dir / "thumbs").string()) + L"/";
            ComponentSide peer{document, ours.componentFolder, &ours};
            const benchtable::Comparison c = benchtable::Compare(
                metrics, [&](std::string* e) { return ours.Run(e); },
                [&](std::string* e) { return peer.Run(e); }, kPairs);
            bool pass = benchtable::PrintRows(metrics, c, "the component alone");
            if (c.ok) {
                pass &=
                    benchtable::PrintBoundRow("print settings at 150 %: opening on 300 pages within 500 ms",
                                              c.ours[0], "ms", Better::Lower, 500.0);
                pass &= benchtable::PrintBoundRow("print settings at 150 %: p95 paced page turn within 50 ms",
                                                  c.ours[1], "ms", Better::Lower, 50.0);
            }
            result = !c.ok ? 2 : pass ? 0 : 1;
        }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

}  // namespace

int main() {
    // The resources and the component library lie in the build folder above
    // this bench/.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    setenv("ZARIX_BUILD_DIR", self.parent_path().parent_path().c_str(), 0);
    return Run();
}
