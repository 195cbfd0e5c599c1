// Scrolls a 100,000-row list view of five text columns page by page, end to
// end, and prints the time per frame (scroll, rebinding of the rows that
// show, paint) at scales 100 and 150 and the memory the process grows by
// after the first screen.  The peer in the same run draws the same cells
// straight into a render target (an owner-drawn list: five DrawText calls a
// row, no windows), the floor of any list that draws text.  A frame at scale
// 150 must stay under 8 ms and the memory flat (checked in builds without
// sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <pugixml.hpp>
#include <vector>

#include "platform/soui/ui/smclistview.h"
#include "views_fixture.h"

using namespace SOUI;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

constexpr int kRows = 100000;

// The cells of row i.
void CellTexts(int i, SStringW out[5]) {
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
            for (int c = 0; c < 5; ++c) m_cells[pItem].push_back(pItem->FindChildByName(GetColumnName(c)));
        }
        SStringW t[5];
        CellTexts(position, t);
        std::vector<SWindow*>& cells = m_cells[pItem];
        for (int c = 0; c < 5; ++c) cells[static_cast<size_t>(c)]->SetWindowText(t[c]);
    }
    SStringW GetColumnName(int iCol) const override {
        SStringW s;
        s.Format(L"col%d", iCol + 1);
        return s;
    }

private:
    std::map<SItemPanel*, std::vector<SWindow*>> m_cells;
};

long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

struct Stats {
    double mean = 0, p95 = 0, max = 0;
};

Stats Summarise(std::vector<double>& ms) {
    Stats s;
    if (ms.empty()) return s;
    for (double v : ms) s.mean += v;
    s.mean /= static_cast<double>(ms.size());
    std::sort(ms.begin(), ms.end());
    s.p95 = ms[ms.size() * 95 / 100];
    s.max = ms.back();
    return s;
}

}  // namespace

class Bench : public ViewsTest {};

TEST_F(Bench, HundredThousandRowsPageByPage) {
    for (int scale : {100, 150}) {
        ASSERT_TRUE(Open(L"LAYOUT:XML_BENCH_LIST", scale));
        auto* list = Find<SMCListView>(L"list");
        ASSERT_TRUE(list);
        auto* adapter = new CJobsAdapter;
        ASSERT_TRUE(list->SetAdapter(adapter));
        adapter->Release();
        host->UpdateWindow();
        long rssFirst = RssKiB();
        int most = list->GetPanelCount();

        std::vector<double> frames;
        long rssHalf = 0;
        using Clock = std::chrono::steady_clock;
        for (;;) {
            auto t0 = Clock::now();
            if (!list->OnScroll(TRUE, SB_PAGEDOWN, 0)) break;
            host->UpdateWindow();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            most = std::max(most, list->GetPanelCount());
            if (list->GetFirstVisibleItem() >= kRows / 2 && !rssHalf) rssHalf = RssKiB();
        }
        long rssEnd = RssKiB();
        EXPECT_EQ(list->GetFirstVisibleItem() + list->GetVisibleItemCount(), kRows);
        int rows = list->GetVisibleItemCount();

        // The peer: the same rows drawn straight into a target of the list's
        // size, a page at a time.
        CRect rc = list->GetClientRect();
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(Factory()->CreateRenderTarget(rc.Width(), rc.Height()));
        SAutoRefPtr<IFont> font;
        font.Attach(Factory()->CreateFont(SStringW(), scale));
        rt->SelectObject(font);
        SHeaderCtrl* hdr = list->GetHeaderCtrl();
        int rowH = list->OnItemGetRect(0).Height();
        std::vector<double> peer;
        for (int first = 0; first < kRows; first += rows) {
            auto t0 = Clock::now();
            rt->FillSolidRect(CRect(0, 0, rc.Width(), rc.Height()), RGB(255, 255, 255));
            for (int r = 0; r < rows + 1 && first + r < kRows; ++r) {
                SStringW t[5];
                CellTexts(first + r, t);
                int x = 0;
                for (int c = 0; c < 5; ++c) {
                    CRect cell(x, r * rowH, x + hdr->GetItemWidth(c), (r + 1) * rowH);
                    rt->DrawText(t[c], -1, &cell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
                    x = cell.right;
                }
            }
            peer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }

        Stats ours = Summarise(frames), floor = Summarise(peer);
        std::printf(
            "scale %d: %zu frames of %d rows: list view %.2f ms per frame (p95 %.2f, max %.2f); "
            "owner-drawn peer %.2f ms (p95 %.2f); panels at most %d; RSS %ld KiB after the first screen, "
            "%+ld KiB at the middle, %+ld KiB at the end\n",
            scale, frames.size(), rows, ours.mean, ours.p95, ours.max, floor.mean, floor.p95, most, rssFirst,
            rssHalf - rssFirst, rssEnd - rssFirst);
        EXPECT_LE(most, rows + 2);
        if (kTimed && scale == 150) {
            EXPECT_LT(ours.mean, 8.0);
            // Flat: what the first half of the scroll needed, the second
            // half reuses (a little for the allocator's own bookkeeping).
            EXPECT_LT(rssEnd - rssHalf, 1024);
        }
    }
}
