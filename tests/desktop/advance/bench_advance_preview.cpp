// The advanced dialog's stamped preview at 150 %: the time from a changed
// template to its first preview page on screen for a 100-page document
// (stamp the copy, open it, count its pages, draw the shown page), and the
// time to show a copy made before (the cache hit: open and draw), each
// against the same work on that page alone (a one-page document).  The rows:
//   - 95th-percentile change within 300 ms and cache hit within 30 ms;
//   - both against the one-page peer (information: how much the other 99
//     pages cost).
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
#include "module/advancefeatureparams.h"
#include "module/componentmodule.h"
#include "tests/support/benchtable.h"
#include "tests/support/textpdf.h"

namespace {

using benchtable::Better;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kChangesPerRun = 12;
constexpr int kPairs = 5;
// The preview control at 150 %: 409 dp wide, the list's 560 dp high.
constexpr int kPageWidthPx = 614, kPageHeightPx = 840;

double Ms(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

double P95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, (v.size() * 95 + 99) / 100 - 1)];
}

AdvanceFeatureParam WaterMark(int n) {
    _HostWaterMarkInfo w;
    w.id = n;
    w.watermarkType = L"text";
    w.text = L"内部资料 " + std::to_wstring(n);
    w.textFont = L"WenQuanYi Micro Hei";
    w.textFontSize = 48;
    w.textFontColor = L"3d5afe";
    w.transparency = 50;
    w.direction = 45;
    w.tiling = L"0";
    bool stamp = false;
    return MakeWaterMarkParam(w, 0, &stamp);
}

// One side: a document, the component the preview draws with (kept across
// changes, as the dialog keeps its adapter), and the copies it stamped.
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
        {"stamped preview at 150 %, p95 template change (100 pages vs the page alone)", "ms", Better::Lower,
         0},
        {"stamped preview at 150 %, p95 cache hit (100 pages vs the page alone)", "ms", Better::Lower, 0},
    };
    const fs::path dir = fs::temp_directory_path() / ("bench-advance-" + std::to_string(getpid()));
    int result = 2;
    {
        Side ours(dir, "ours", 100, componentFolder), peer(dir, "peer", 1, componentFolder);
        if (!ours.ok() || !peer.ok()) {
            for (const auto& m : metrics) benchtable::PrintErrorRow(m.quantity, "the component did not load");
        } else {
            int next = 1;
            auto run = [&next](Side& side) {
                return [&side, &next](std::string* error) -> std::optional<std::vector<double>> {
                    std::vector<double> changes, hits;
                    for (int i = 0; i < kChangesPerRun; ++i) {
                        double ms = 0;
                        if (!side.Change(next++, &ms)) {
                            *error = "stamping or drawing failed";
                            return std::nullopt;
                        }
                        changes.push_back(ms);
                    }
                    for (int i = 0; i < kChangesPerRun; ++i) {
                        double ms = 0;
                        if (!side.Hit(i, &ms)) {
                            *error = "drawing a stamped copy again failed";
                            return std::nullopt;
                        }
                        hits.push_back(ms);
                    }
                    return std::vector<double>{P95(changes), P95(hits)};
                };
            };
            const benchtable::Comparison c = benchtable::Compare(metrics, run(ours), run(peer), kPairs);
            bool pass = benchtable::PrintRows(metrics, c, "the page alone");
            if (c.ok) {
                pass &=
                    benchtable::PrintBoundRow("stamped preview at 150 %: p95 template change within 300 ms",
                                              c.ours[0], "ms", Better::Lower, 300.0);
                pass &= benchtable::PrintBoundRow("stamped preview at 150 %: p95 cache hit within 30 ms",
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
    // The component library lies in the build's bin/, beside this bench/.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return Run(Utf8ToWide((self.parent_path().parent_path() / "bin").string()));
}
