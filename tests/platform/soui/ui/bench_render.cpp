// Lays out and renders a window of about 200 controls offscreen at scales
// 100 and 150 and prints the milliseconds per frame.  A frame must stay
// under 16 ms (checked in builds without sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "platform/soui/ui/shostwnd.h"
#include "ui_fixture.h"

using namespace SOUI;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

int CountWindows(SWindow* w) {
    int n = 1;
    for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        n += CountWindows(c);
    return n;
}

}  // namespace

class Bench : public UiTest {};

TEST_F(Bench, LayoutAndRenderTwoHundredControls) {
    SHostWnd host(L"LAYOUT:XML_BENCH");
    ASSERT_TRUE(host.Create(nullptr));
    EXPECT_GE(CountWindows(host.GetRoot()), 200);
    for (int scale : {100, 150}) {
        host.SendMessage(UM_SETSCALE, static_cast<WPARAM>(scale), 0);
        host.SetWindowPos(nullptr, 0, 0, 400 * scale / 100, 900 * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
        std::string path = testing::TempDir() + "/soui_bench.png";
        constexpr int kFrames = 20;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            host.GetRoot()->UpdateLayout();
            host.GetRoot()->Invalidate();
            host.UpdateWindow();
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
                    kFrames;
        std::printf("scale %d: %.2f ms per frame (layout + render of %d windows)\n", scale, ms,
                    CountWindows(host.GetRoot()));
        // The last row is drawn: its frame skin's blue middle is there.
        SWindow* last = host.GetRoot()->GetWindow(GSW_LASTCHILD)->GetWindow(GSW_LASTCHILD);
        CRect rc = last->GetWindowRect();
        EXPECT_EQ(host.GetMemRenderTarget()->GetPixel(rc.CenterPoint().x, rc.CenterPoint().y),
                  RGB(0, 0, 255));
        if (kTimed) {
            EXPECT_LT(ms, 16.0) << "at scale " << scale;
        }
    }
}
