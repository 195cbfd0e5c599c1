// The print queue of the main window's layout in a window on a real X
// display (GTK backend, private Xvfb), refreshed again and again as the
// job-list results arrive, with the display drawing every refresh: the
// toolkit's render memory and the process's live heap stay flat.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "desktop/adapter/printmcadapter.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/gtk/sgtkbackend.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/srender.h"

using namespace SOUI;

namespace {

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

// A host that counts the frames the display took from it.
class CountingHost : public SHostWnd {
public:
    explicit CountingHost(LPCWSTR layout) : SHostWnd(layout) {}
    BOOL ProcessWindowMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT& r, DWORD id) override {
        if (msg == UM_GETHOSTFRAME && id == 0) ++frames;
        return SHostWnd::ProcessWindowMessage(h, msg, wp, lp, r, id);
    }
    int frames = 0;
};

// Runs the toolkit's and GTK's loops until cond holds (false after 5 s).
bool RunUntil(const std::function<bool()>& cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (SMessageLoop::GetCurrent()->PumpPending() > 0) {
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(1000);
    }
    return true;
}

size_t LiveHeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Twenty jobs of two printers; with changing, round moves the printNos on
// and turns the statuses over, as a queue that prints does.
ArrayStruct<_PrintInfo> JobsOfRound(int round, bool changing) {
    ArrayStruct<_PrintInfo> jobs;
    const int shift = changing ? round : 0;
    for (int i = 0; i < 20; ++i) {
        _PrintInfo j;
        j.printNo.Format(L"P%d", i + shift);
        j.status = (i + shift) % 3 == 0 ? L"1" : (i + shift) % 3 == 1 ? L"0" : L"3";
        j.statusDesc = L"Paper jam";
        j.equipmentSn = i % 2 ? L"SN1" : L"SN2";
        j.equipmentName = i % 2 ? L"Printer one" : L"Printer two";
        j.fileName.Format(L"report %d.pdf", i + shift);
        j.createTime = L"2026-12-14 09:08:07";
        jobs.push_back(j);
    }
    return jobs;
}

TEST(PrintQueueOnDisplay, RefreshesDrawnByTheDisplayKeepRenderMemoryAndHeapFlat) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    DesktopToolkit toolkit(options);
    ASSERT_TRUE(toolkit.Ok());
    ASSERT_TRUE(SGtkBackend::Start());
    {
        CountingHost host(L"LAYOUT:XML_MAINWND");
        ASSERT_TRUE(host.Create(nullptr));
        auto* list = host.FindChildByName2<SMCListViewMuEx>(L"mclv_print_list");
        ASSERT_NE(list, nullptr);
        for (SWindow* w = list; w; w = w->GetParent()) w->SetVisible(TRUE, TRUE);
        SAutoRefPtr<CPrintMcAdapter> queue;
        queue.Attach(new CPrintMcAdapter);
        ASSERT_TRUE(list->SetAdapter(queue));
        queue->SetOwner(list);
        host.ShowWindow(SW_SHOW);
        CRect rc;
        host.GetClientRect(&rc);
        const size_t frameBytes = static_cast<size_t>(rc.Width()) * static_cast<size_t>(rc.Height()) * 4;
        ASSERT_GT(frameBytes, 0u);

        struct Case {
            const char* label;
            bool changing;
        } cases[] = {{"the same jobs", false}, {"changing jobs", true}};
        for (const Case& c : cases) {
            // Each refresh reaches the screen before the next one.
            auto refresh = [&](int round) {
                const int before = host.frames;
                queue->SetData(JobsOfRound(round, c.changing));
                host.UpdateWindow();
                return RunUntil([&] { return host.frames > before; });
            };
            for (int round = 0; round < 5; ++round) ASSERT_TRUE(refresh(round)) << c.label;
            const size_t images = GetLiveImageBytes(), heap = LiveHeapBytes();
            const int rounds = 40;
            for (int round = 5; round < 5 + rounds; ++round) ASSERT_TRUE(refresh(round)) << c.label;
            // Within half a window's frame after 40 drawn refreshes: a frame
            // kept per refresh or per draw shows as 40 frames.
            EXPECT_LT(GetLiveImageBytes(), images + frameBytes / 2) << c.label;
            EXPECT_LT(LiveHeapBytes(), heap + frameBytes / 2) << c.label;
            EXPECT_EQ(list->GetPanelCount(), list->GetVisibleItemCount()) << c.label;
        }
        host.DestroyWindow();
    }
    SGtkBackend::Stop();
}

}  // namespace
