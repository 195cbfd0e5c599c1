// The print queue in the main window's real layout, offscreen at 100 % and
// 150 %: where its header and its rows end on the right, read from the
// rendered pixels, with review images in the build folder's queue-png/.
#include <gtest/gtest.h>

#include <string>

#include "desktop/adapter/printmcadapter.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

class MainQueueTest : public OffscreenWindowTest {};

ArrayStruct<_PrintInfo> ThreeJobs() {
    ArrayStruct<_PrintInfo> jobs;
    for (int i = 0; i < 3; ++i) {
        _PrintInfo j;
        j.printNo.Format(L"P%d", i);
        j.status = L"0";
        j.equipmentSn = L"SN1";
        j.equipmentName = L"打印机";
        j.fileName.Format(L"报告 %d.pdf", i);
        j.createTime = L"2026-12-14 09:08:07";
        jobs.push_back(j);
    }
    return jobs;
}

// The rightmost x in [left, right) on line y whose pixel is not background;
// left - 1 when there is none.
int LastDrawnX(IRenderTarget* rt, int left, int right, int y, COLORREF background) {
    for (int x = right - 1; x >= left; --x)
        if (rt->GetPixel(x, y) != background) return x;
    return left - 1;
}

TEST_F(MainQueueTest, TheHeaderEndsWhereTheRowsDividerLinesEnd) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        CTestHost host(L"LAYOUT:XML_MAINWND");
        host.SetScale(scale);
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
        host.SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        auto* list = host.FindChildByName2<SMCListViewMuEx>(L"mclv_print_list");
        ASSERT_NE(list, nullptr);
        // The print page with its queue, as after sign-in with jobs listed.
        for (SWindow* w = list; w; w = w->GetParent()) w->SetVisible(TRUE, TRUE);
        if (SWindow* empty = host.FindChildByName(L"empty_panel")) empty->SetVisible(FALSE, TRUE);
        SAutoRefPtr<CPrintMcAdapter> queue;
        queue.Attach(new CPrintMcAdapter);
        ASSERT_TRUE(list->SetAdapter(queue));
        queue->SetOwner(list);
        queue->SetData(ThreeJobs());
        queue->notifyDataSetChanged();
        Pump();
        host.UpdateWindow();
        EXPECT_TRUE(host.RenderToPng(PngPath("queue_" + std::to_string(scale) + ".png", "queue-png")));

        IRenderTarget* rt = host.GetMemRenderTarget();
        const CRect client = list->GetClientRect();
        const COLORREF white = RGB(0xff, 0xff, 0xff);
        // The header's band, between its texts and its bottom line, and the
        // line under the first row.
        const int headerY = client.top + 2;
        const int dividerY = list->OnItemGetRect(0).bottom;
        const int headerRight = LastDrawnX(rt, client.left, client.right, headerY, white);
        const int dividerRight = LastDrawnX(rt, client.left, client.right, dividerY, white);
        ASSERT_GT(dividerRight, client.left) << "no divider line drawn";
        EXPECT_LT(dividerRight, client.right - 1) << "the lines stop short of the edge";
        EXPECT_EQ(headerRight, dividerRight);
        // The rows keep their width: a click at the far right still hits one.
        EXPECT_EQ(list->OnItemGetRect(0).right, client.right);
    }
}

}  // namespace
