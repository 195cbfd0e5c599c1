// Scrolls a 100,000-row list view of five text columns page by page, at
// scales 100 and 150: the time per frame (scroll, rebinding of the rows that
// show, paint), its mean and 95th percentile over 500 pages a run, and the
// process's resident set after each run.
//
// The peer in the same run draws the same rows directly with pango and
// cairo, as an owner-drawn list does: it keeps a scroll position, and for
// every page formats the cells of the rows that show and lays out and draws
// each with pango (ellipsized in its column, the same colours, alignment and
// padding).  Its image is checked against the rows our list shows, so that
// both draw the same page.  The rows:
//   - frame against the direct drawing, mean and 95th percentile (goal
//     >= 0.5: rebinding row windows may cost up to as much again as drawing
//     the rows, no more);
//   - 95th-percentile frame at 150 % under 8 ms: scrolling keeps up with a
//     120 Hz display without a dropped frame in twenty;
//   - the resident set flat (each run's end within 1 MiB of the end of the
//     warm-up): scrolling through a long list must not keep what it showed.
//     It is the process's; the peer keeps nothing from one page to the next,
//     and its image is drawn once before the warm-up.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench_direct.h"
#include "platform/soui/ui/smclistview.h"
#include "tests/support/benchtable.h"
#include "views_fixture.h"

using namespace SOUI;
using bench_direct::Dp;
using benchtable::Better;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 100000;
constexpr int kPages = 500;  // per run
constexpr int kPairs = 7;
constexpr int kColumns = 5;
// Of the fixture's list: column widths, row height, divider, header, cell
// padding (dp).
constexpr int kColumnDp[kColumns] = {120, 220, 140, 120, 150};
constexpr int kRowDp = 24, kDividerDp = 1, kHeaderDp = 28, kPaddingDp = 6;

// The cells of row i.
void CellTexts(int i, SStringW out[kColumns]) {
    out[0].Format(L"Printer %d", i % 37);
    out[1].Format(L"report-%06d-final.pdf", i);
    out[2].Format(L"2024-%02d-%02d %02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    out[3] = (i % 3) ? L"Printing" : L"In the queue";
    out[4].Format(L"%d", 1 + i % 250);
}

class CJobsAdapter : public SMcAdapterBase {
public:
    int getCount() override { return kRows; }
    void getView(int position, SItemPanel* pItem, pugi::xml_node xmlTemplate) override {
        if (!pItem->GetChildrenCount()) {
            pItem->InitFromXml(xmlTemplate);
            for (int c = 0; c < kColumns; ++c)
                m_cells[pItem].push_back(pItem->FindChildByName(GetColumnName(c)));
        }
        SStringW t[kColumns];
        CellTexts(position, t);
        std::vector<SWindow*>& cells = m_cells[pItem];
        for (int c = 0; c < kColumns; ++c) cells[static_cast<size_t>(c)]->SetWindowText(t[c]);
    }
    SStringW GetColumnName(int iCol) const override {
        SStringW s;
        s.Format(L"col%d", iCol + 1);
        return s;
    }
    // A cell window, for its font.
    SWindow* AnyCell() const { return m_cells.empty() ? nullptr : m_cells.begin()->second.front(); }

private:
    std::map<SItemPanel*, std::vector<SWindow*>> m_cells;
};

// The rows drawn directly; the surface is the list's rows area.
class DirectList {
public:
    DirectList(const std::string& fontDesc, int scale, int width, int height)
        : m_scale(scale),
          m_width(width),
          m_height(height),
          m_stride(Dp(kRowDp, scale) + Dp(kDividerDp, scale)),
          m_canvas(fontDesc, width, height) {}
    const bench_direct::Canvas& Image() const { return m_canvas; }

    // Scrolls one page down (back to the top after the end) and draws.
    void PageDown() {
        const long long most = static_cast<long long>(kRows) * m_stride - m_height;
        m_pos = m_pos >= most ? 0 : std::min<long long>(m_pos + m_height, most);
        Draw();
    }
    void Top() {
        m_pos = 0;
        Draw();
    }
    long long Position() const { return m_pos; }

private:
    void Draw() {
        cairo_t* cr = m_canvas.Cr();
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        const int rowH = Dp(kRowDp, m_scale), pad = Dp(kPaddingDp, m_scale);
        char text[kColumns][48];
        for (int i = static_cast<int>(m_pos / m_stride); i < kRows; ++i) {
            const int top = static_cast<int>(static_cast<long long>(i) * m_stride - m_pos);
            if (top >= m_height) break;
            std::snprintf(text[0], sizeof text[0], "Printer %d", i % 37);
            std::snprintf(text[1], sizeof text[1], "report-%06d-final.pdf", i);
            std::snprintf(text[2], sizeof text[2], "2024-%02d-%02d %02d:%02d", 1 + i % 12, 1 + i % 28, i % 24,
                          i % 60);
            std::snprintf(text[3], sizeof text[3], "%s", (i % 3) ? "Printing" : "In the queue");
            std::snprintf(text[4], sizeof text[4], "%d", 1 + i % 250);
            int x = 0;
            for (int c = 0; c < kColumns; ++c) {
                const int w = Dp(kColumnDp[c], m_scale), inner = w - 2 * pad;
                PangoLayout* layout = m_canvas.NewLayout(text[c]);
                if (c < 2) {  // the dotted columns
                    pango_layout_set_width(layout, inner * PANGO_SCALE);
                    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                }
                int tw = 0, th = 0;
                pango_layout_get_pixel_size(layout, &tw, &th);
                cairo_save(cr);
                cairo_rectangle(cr, x + pad, top, inner, rowH);
                cairo_clip(cr);
                const double grey = (c == 2 ? 0x66 : 0x33) / 255.0;
                cairo_set_source_rgb(cr, grey, grey, grey);
                cairo_move_to(cr, c == 4 ? x + w - pad - tw : x + pad, top + (rowH - th) / 2);
                pango_cairo_show_layout(cr, layout);
                cairo_restore(cr);
                g_object_unref(layout);
                x += w;
            }
        }
        m_canvas.Flush();
    }

    int m_scale, m_width, m_height, m_stride;
    long long m_pos = 0;
    bench_direct::Canvas m_canvas;
};

long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Mean and 95th percentile of per-frame milliseconds.
std::vector<double> MeanAndP95(std::vector<double> ms) {
    double sum = 0;
    for (double v : ms) sum += v;
    std::sort(ms.begin(), ms.end());
    return {sum / static_cast<double>(ms.size()), ms[ms.size() * 95 / 100]};
}

class Bench : public bench_direct::App<ViewsTest> {
public:
    using ViewsTest::Find;
    using ViewsTest::host;
    using ViewsTest::Open;
};

std::string Quantity(int scale, const char* what) {
    return std::string("list view page down, 100,000 rows, scale ") + std::to_string(scale) + " %: " + what;
}

// One scale's comparison and rows; false when it could not run (*pass: the
// rows' verdicts).
bool RunScale(Bench& bench, int scale, bool* pass) {
    const std::vector<benchtable::Metric> metrics = {
        {Quantity(scale, "mean frame"), "ms", Better::Lower, 0.5},
        {Quantity(scale, "p95 frame"), "ms", Better::Lower, 0.5}};
    auto fail = [&](const std::string& why) {
        for (const auto& m : metrics) benchtable::PrintErrorRow(m.quantity, why);
        return false;
    };
    if (!bench.Open(L"LAYOUT:XML_BENCH_LIST", scale)) return fail("the list window did not build");
    auto* list = bench.Find<SMCListView>(L"list");
    if (!list) return fail("the list window did not build");
    auto* adapter = new CJobsAdapter;
    list->SetAdapter(adapter);
    adapter->Release();
    CViewsHost& host = *bench.host;
    host.UpdateWindow();
    const CRect client = list->GetClientRect();
    const CRect rows(client.left, client.top + Dp(kHeaderDp, scale), client.right, client.bottom);
    int columnsWidth = 0;
    for (int dp : kColumnDp) columnsWidth += Dp(dp, scale);
    if (!adapter->AnyCell() || rows.Height() <= 0 || columnsWidth > rows.Width())
        return fail("the list does not have the fixture's geometry");
    DirectList peer(adapter->AnyCell()->GetStateFont()->PangoDescription().c_str(), scale, rows.Width(),
                    rows.Height());
    // Its surface drawn once, so that the resident set of the runs holds it
    // from the warm-up on.
    peer.Top();

    std::vector<double> rss;
    auto ours = [&](std::string* error) -> std::optional<std::vector<double>> {
        std::vector<double> frames;
        for (int i = 0; i < kPages; ++i) {
            const auto t0 = Clock::now();
            if (!list->OnScroll(TRUE, SB_PAGEDOWN, 0)) list->OnScroll(TRUE, SB_TOP, 0);
            host.UpdateWindow();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        if (list->GetPanelCount() > list->GetVisibleItemCount() + 2) {
            *error = "the list keeps more row windows than show";
            return std::nullopt;
        }
        rss.push_back(static_cast<double>(RssKiB()) / 1024.0);
        return MeanAndP95(frames);
    };
    auto direct = [&](std::string*) -> std::optional<std::vector<double>> {
        std::vector<double> frames;
        for (int i = 0; i < kPages; ++i) {
            const auto t0 = Clock::now();
            peer.PageDown();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        return MeanAndP95(frames);
    };
    benchtable::Comparison c = benchtable::Compare(metrics, ours, direct, kPairs);
    if (c.ok) {
        // Both at the top draw the same page.
        list->OnScroll(TRUE, SB_TOP, 0);
        host.UpdateWindow();
        peer.Top();
        const double share = bench_direct::DifferentShare(host.GetMemRenderTarget(), rows.left, rows.top,
                                                          peer.Image(), columnsWidth, rows.Height());
        std::printf("scale %d: %.2f %% of the pixels differ between our rows and the peer's\n", scale,
                    100 * share);
        if (share > 0.01) {
            c.ok = false;
            c.error = "the peer does not draw the same rows (" + benchtable::Figure(100 * share, "%") +
                      " of the pixels differ)";
        }
    }
    *pass &= benchtable::PrintRows(metrics, c, "pango/cairo direct");
    if (!c.ok) return false;
    if (scale == 150) {
        *pass &= benchtable::PrintBoundRow(Quantity(scale, "p95 frame within 8 ms"), c.ours[1], "ms",
                                           Better::Lower, 8.0);
        // rss[0] is the warm-up's.
        const std::vector<double> after(rss.begin() + 1, rss.end());
        *pass &= benchtable::PrintBoundRow(Quantity(scale, "resident set flat (warm-up + 1 MiB)"), after,
                                           "MiB", Better::Lower, rss.front() + 1.0);
    }
    return true;
}

int Run() {
    Bench bench;
    if (!bench.Start()) {
        for (int scale : {100, 150})
            benchtable::PrintErrorRow(Quantity(scale, "frame"), "the fixtures did not load");
        return 2;
    }
    bool pass = true, ran = true;
    for (int scale : {100, 150}) ran &= RunScale(bench, scale, &pass);
    return !ran ? 2 : pass ? 0 : 1;
}

}  // namespace

int main() {
    // The fixtures lie in the source tree this program was built from.
    setenv("ZARIX_SOURCE_DIR", ZARIX_SOURCE_DIR, 0);
    return Run();
}
