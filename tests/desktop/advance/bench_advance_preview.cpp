// The advanced dialog's stamped preview at 150 %, timed inside the dialog
// (offscreen, the real layout, the real stamping task and component): the
// time from a changed watermark template (its combo's selection, as the
// user's pick raises it) to the frame that shows the new stamped copy's
// first page on a 100-page document, and the time from going back to a
// template shown before (its copy is in the cache folder: the cache hit) to
// its frame (the wait for the copy polls every 5 ms, so a figure is up to
// that much high).  Beside it, the same work on that page alone through the
// component (stamp a one-page document, open it, count, draw).  The rows:
//   - 95th-percentile change and cache hit against the page alone
//     (information: what the other 99 pages and the dialog cost);
//   - change within 300 ms and cache hit within 30 ms.
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/advance/advancesettingdlg.h"
#include "module/advancefeatureparams.h"
#include "module/componentmodule.h"
#include "platform/soui/ui/scombobox.h"
#include "tests/support/benchtable.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/textpdf.h"

namespace {

using benchtable::Better;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kChangesPerRun = 12;
constexpr int kPairs = 5;
constexpr int kPages = 100;
constexpr int kScale = 150;
// The preview control at 150 %: 409 dp wide, the list's 560 dp high.
constexpr int kPageWidthPx = 614, kPageHeightPx = 840;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double P95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (v.size() * 95 + 99) / 100 - 1)];
}

_HostWaterMarkInfo WaterMarkTemplate(int n) {
    _HostWaterMarkInfo w;
    w.watermarkName = L"水印 " + std::to_wstring(n);
    w.id = n;
    w.watermarkType = L"text";
    w.text = L"内部资料 " + std::to_wstring(n);
    w.textFont = L"WenQuanYi Micro Hei";
    w.textFontSize = 48;
    w.textFontColor = L"3d5afe";
    w.transparency = 50;
    w.direction = 45;
    w.tiling = L"0";
    return w;
}

AdvanceFeatureParam WaterMark(int n) {
    bool stamp = false;
    return MakeWaterMarkParam(WaterMarkTemplate(n), 0, &stamp);
}

// The window tests' fixture as the benchmark's application: Start() sets it
// up (false when that failed), the destructor takes it down.
class App : public OffscreenWindowTest {
public:
    using OffscreenWindowTest::BuildDir;
    using OffscreenWindowTest::Pump;
    using OffscreenWindowTest::PumpUntil;
    void TestBody() override {}
    bool Start() {
        SetUp();
        m_started = true;
        return !testing::Test::HasFailure();
    }
    ~App() override {
        if (m_started) TearDown();
    }

private:
    bool m_started = false;
};

// Ours: the advanced dialog on the 100-page document, its text watermark
// combo listing the run's templates.  Every run lists new templates (new
// ids and texts), so that its changes stamp new copies.
class DialogSide {
public:
    DialogSide(const fs::path& dir, const std::wstring& componentFolder)
        : m_document((dir / "dialog" / "document.pdf").string()), m_componentFolder(componentFolder) {
        fs::create_directories(dir / "dialog");
        m_ok = testsupport::WriteTextPdf(m_document, kPages);
    }
    bool ok() const { return m_ok; }

    std::optional<std::vector<double>> Run(std::string* error) {
        CAdvanFeaturesModule store;
        ArrayStruct<_HostWaterMarkInfo> marks;
        for (int i = 0; i <= kChangesPerRun; ++i) {
            _HostWaterMarkInfo w = WaterMarkTemplate(m_next);
            w.id = m_next++;
            marks.push_back(w);
        }
        store.SetWaterMarks(marks);
        PrintFileData file;
        file.printNo = L"P1";
        file.convertedPath = Utf8ToWide(m_document).c_str();
        file.convertPages = kPages;
        AdvancePrintSelection choice;
        choice.waterMark = marks[0];
        AdvanceSettingOutside outside;
        outside.store = &store;
        outside.componentFolder = m_componentFolder;
        CAdvanceSettingDlg dlg(DocPrintParam{}, file, choice, outside);
        std::vector<double> changes, hits;
        bool wrong = false;
        // Picks the watermark at index and times it to the frame that shows
        // its copy.
        auto pick = [&](int index, std::vector<double>* into) {
            auto* combo = static_cast<SOUI::SComboBox*>(dlg.FindChildByName(L"text_water_combo"));
            const std::wstring before = dlg.ShownDocument();
            const auto t0 = Clock::now();
            combo->SetCurSel(index);
            const bool shown = App::PumpUntil([&] {
                return !dlg.Presenter().Busy() && dlg.ShownDocument() != before &&
                       dlg.Presenter().PageCount() == kPages;
            });
            dlg.UpdateWindow();
            into->push_back(Ms(t0));
            if (!shown || dlg.Selection().waterMark.id != marks[static_cast<size_t>(index)].id) wrong = true;
        };
        IdleScript script;
        script.Then([&] {
            if (!App::PumpUntil(
                    [&] { return !dlg.Presenter().Busy() && dlg.Presenter().PageCount() == kPages; }))
                wrong = true;
            dlg.UpdateWindow();
        });
        script.Then([&] {
            for (int i = 1; i <= kChangesPerRun && !wrong; ++i) pick(i, &changes);
            // Back and forth between copies made above: each is a cache hit.
            for (int i = 0; i < kChangesPerRun && !wrong; ++i) pick(i % 2 == 0 ? 1 : 2, &hits);
            dlg.EndDialog(kEndCancel);
        });
        std::vector<std::wstring> copies;
        RunAndTakeBack(dlg, nullptr, nullptr, &copies);
        for (const std::wstring& c : copies) {
            std::error_code ec;
            fs::remove(WideToUtf8(c), ec);
        }
        if (wrong || static_cast<int>(changes.size()) != kChangesPerRun ||
            static_cast<int>(hits.size()) != kChangesPerRun) {
            *error = "the dialog did not show the stamped copies";
            return std::nullopt;
        }
        return std::vector<double>{P95(changes), P95(hits)};
    }

private:
    std::string m_document;
    std::wstring m_componentFolder;
    bool m_ok = false;
    int m_next = 1;
};

// The peer: the page alone through the component: a one-page document, the
// component the preview draws with (kept across changes, as the dialog
// keeps its adapter), and the copies it stamped.
class Side {
public:
    Side(const fs::path& dir, const std::string& name, int pages, const std::wstring& componentFolder)
        : m_dir(dir / name), m_pages(pages), m_preview(componentFolder), m_stamper(componentFolder) {
        fs::create_directories(m_dir);
        m_source = (m_dir / "document.pdf").string();
        m_ok =
            testsupport::WriteTextPdf(m_source, pages) && m_preview.IsAvailable() && m_stamper.IsAvailable();
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPageWidthPx, kPageHeightPx);
    }
    ~Side() { cairo_surface_destroy(m_surface); }
    bool ok() const { return m_ok; }

    // A changed template shown: stamp a copy, open it, draw its first page.
    bool Change(int n, double* ms) {
        const std::wstring copy = Utf8ToWide((m_dir / ("copy-" + std::to_string(n) + ".pdf")).string());
        const auto t0 = Clock::now();
        if (m_stamper.AddWatermarkToFile(Utf8ToWide(m_source).c_str(), copy.c_str(), WaterMark(n)) != 0)
            return false;
        if (!Show(copy)) return false;
        *ms = Ms(t0);
        m_copies.push_back(copy);
        return true;
    }
    // A copy stamped before shown again.
    bool Hit(int n, double* ms) {
        const std::wstring& copy = m_copies.at(static_cast<size_t>(n) % m_copies.size());
        const auto t0 = Clock::now();
        if (!Show(copy)) return false;
        *ms = Ms(t0);
        return true;
    }

private:
    bool Show(const std::wstring& copy) {
        if (m_preview.LoadDocument(copy.c_str(), L"") != 0) return false;
        if (m_preview.GetPageCount() != m_pages) return false;
        DocPrintParam param;
        param.nPageIndex = 0;
        if (m_preview.DrawPreviewPage(nullptr, &param, 0, 0, nullptr) != 0) return false;
        cairo_t* cr = cairo_create(m_surface);
        const int code = m_preview.DrawPreviewPage(cr, &param, kPageWidthPx, kPageHeightPx, nullptr);
        cairo_destroy(cr);
        return code == 0;
    }

    fs::path m_dir;
    int m_pages;
    std::string m_source;
    bool m_ok = false;
    CComponentModule m_preview, m_stamper;
    cairo_surface_t* m_surface = nullptr;
    std::vector<std::wstring> m_copies;
};

int Run(const std::wstring& componentFolder) {
    const std::vector<benchtable::Metric> metrics = {
        {"advanced dialog at 150 %, p95 template change to its frame (100 pages vs stamping the page alone)",
         "ms", Better::Lower, 0},
        {"advanced dialog at 150 %, p95 cache hit to its frame (100 pages vs the page alone)", "ms",
         Better::Lower, 0},
    };
    const fs::path dir = fs::temp_directory_path() / ("bench-advance-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    // The stamped copies go to the cache folder of a private data root.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    int result = 2;
    {
        App app;
        const bool started = app.Start();
        if (started) {
            CUtility::SetProgramDirForTest(componentFolder);
            SOUI::SVirtualScreen::SetMonitors(
                {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), kScale}});
        }
        DialogSide ours(dir, componentFolder);
        Side peer(dir, "peer", 1, componentFolder);
        if (!started || !ours.ok() || !peer.ok()) {
            for (const auto& m : metrics)
                benchtable::PrintErrorRow(m.quantity, "the fixtures or the component did not load");
        } else {
            int next = 1;
            auto alone = [&peer, &next](std::string* error) -> std::optional<std::vector<double>> {
                std::vector<double> changes, hits;
                for (int i = 0; i < kChangesPerRun; ++i) {
                    double ms = 0;
                    if (!peer.Change(next++, &ms)) {
                        *error = "stamping or drawing failed";
                        return std::nullopt;
                    }
                    changes.push_back(ms);
                }
                for (int i = 0; i < kChangesPerRun; ++i) {
                    double ms = 0;
                    if (!peer.Hit(i, &ms)) {
                        *error = "drawing a stamped copy again failed";
                        return std::nullopt;
                    }
                    hits.push_back(ms);
                }
                return std::vector<double>{P95(changes), P95(hits)};
            };
            const benchtable::Comparison c = benchtable::Compare(
                metrics, [&ours](std::string* e) { return ours.Run(e); }, alone, kPairs);
            bool pass = benchtable::PrintRows(metrics, c, "the page alone");
            if (c.ok) {
                pass &=
                    benchtable::PrintBoundRow("advanced dialog at 150 %: p95 template change within 300 ms",
                                              c.ours[0], "ms", Better::Lower, 300.0);
                pass &= benchtable::PrintBoundRow("advanced dialog at 150 %: p95 cache hit within 30 ms",
                                                  c.ours[1], "ms", Better::Lower, 30.0);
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
    // The component library and the resources lie in the build folder
    // above this bench/.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path build = self.parent_path().parent_path();
    setenv("ZARIX_BUILD_DIR", build.c_str(), 0);
    return Run(Utf8ToWide((build / "bin").string()));
}
