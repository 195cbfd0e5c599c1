// The print preview's page adapter: zoom and page count with their
// notices, the rows' sizes and the preview controls' width and zoom, and
// documents opened once, forgotten on close and on failure.
#include <gtest/gtest.h>

#include <filesystem>

#include "adapter_fixture.h"
#include "desktop/adapter/previewmcadapter.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/spreviewctrl.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sstrutil.h"

using namespace SOUI;

namespace {

// Counts the notices an adapter gives.
class CNoticeCounter : public TObjRefImpl<ILvDataSetObserver> {
public:
    void onChanged() override { ++changed; }
    void onInvalidated() override { ++invalidated; }
    void OnItemChanged(int) override {}
    int changed = 0;
    int invalidated = 0;
};

}  // namespace

class Preview : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(OpenAt(L"LAYOUT:XML_PREVIEW"));
        view = Find<SMcListViewEx1>(L"mclv_preview_list");
        ASSERT_TRUE(view);
        preview = Attach<SMcListViewEx1>(L"mclv_preview_list",
                                         new CPreviewMcAdapter(Utf8ToWide(BuildDir() + "/bin")));
        ASSERT_TRUE(preview);
        counter.Attach(new CNoticeCounter);
        preview->registerDataSetObserver(counter);
    }
    SPreviewCtrl* Control(int row) {
        SItemPanel* p = Row(view, row);
        SWindow* w = p ? p->FindChildByName(L"print_preview") : nullptr;
        return w && w->IsClass(SPreviewCtrl::GetClassName()) ? static_cast<SPreviewCtrl*>(w) : nullptr;
    }
    SMcListViewEx1* view = nullptr;
    CPreviewMcAdapter* preview = nullptr;
    SAutoRefPtr<CNoticeCounter> counter;
};

TEST_F(Preview, ZoomAndPageCountNotices) {
    preview->SetZoom(0.2f);
    EXPECT_FLOAT_EQ(preview->GetZoom(), 0.5f);
    preview->SetZoom(2.0f);
    EXPECT_FLOAT_EQ(preview->GetZoom(), 1.5f);
    int before = counter->changed;
    preview->SetZoom(1.5f);
    preview->SetZoom(3.0f);
    EXPECT_EQ(counter->changed, before);  // unchanged: no notice
    preview->SetZoom(1.0f);
    EXPECT_EQ(counter->changed, before + 1);
    int changed = counter->changed;
    preview->SetPageCount(1);
    EXPECT_EQ(counter->changed, changed);
    preview->SetPageCount(3);
    EXPECT_EQ(counter->changed, changed + 1);
    EXPECT_EQ(preview->getCount(), 3);
}

TEST_F(Preview, RowsAndControlsFollowPagesAndZoom) {
    const int listHeight = view->GetWindowRect().Height();
    ASSERT_GT(listHeight, 0);
    struct Case {
        int pages;
        float zoom;
        int rowHeight;
        const wchar_t* pos;  // the control's width in dp
        float controlZoom;
    } cases[] = {
        {1, 0.5f, listHeight, L"409", 0.5f},
        {2, 0.5f, listHeight / 2, L"204", 1.0f},
        {1, 1.25f, static_cast<int>(static_cast<float>(listHeight) * 1.25f), L"511", 1.0f},
        {1, 1.0f, listHeight, L"409", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages * 100 + static_cast<int>(c.zoom * 10));
        preview->SetPageCount(c.pages);
        preview->SetZoom(c.zoom);
        EXPECT_EQ(preview->getViewDesiredSize(0, nullptr, CRect()).cy, c.rowHeight);
        SPreviewCtrl* ctrl = Control(0);
        ASSERT_TRUE(ctrl);
        EXPECT_FLOAT_EQ(ctrl->GetZoom(), c.controlZoom);
        // The control's laid-out width: the width in dp at the host's 100 %.
        int width = 0;
        ASSERT_TRUE(StrToIntEx(c.pos, width));
        EXPECT_EQ(ctrl->GetWindowRect().Width(), width);
        // Centred in its row, to the pixel that an odd width leaves.
        const CRect row = Row(view, 0)->GetWindowRect();
        EXPECT_NEAR(ctrl->GetWindowRect().CenterPoint().x, row.CenterPoint().x, 1);
    }
    // Each row's control draws its own page.
    preview->SetPageCount(2);
    preview->SetZoom(0.5f);
    ASSERT_TRUE(Control(1));
    DocPrintParam param = preview->PrintParam();
    EXPECT_EQ(param.nPageIndex, 1);
}

TEST_F(Preview, DocumentsOpenOnceAndAreForgottenOnCloseAndFailure) {
    ASSERT_TRUE(preview->Component()->IsAvailable());
    const std::wstring pdf = Utf8ToWide(SourceDir() + "/tests/fixtures/component/minimal.pdf");
    EXPECT_EQ(preview->OpenDocument(pdf), 0);
    const int pages = preview->GetDocumentPageCount();
    EXPECT_GT(pages, 0);
    // The same path again is not loaded again: a close behind the adapter's
    // back shows it (the page count is gone until the next load).
    preview->Component()->CloseDocument();
    EXPECT_EQ(preview->OpenDocument(pdf), 0);
    EXPECT_EQ(preview->GetDocumentPageCount(), 0);
    // After the adapter's own close the path loads again.
    preview->CloseDocument();
    EXPECT_EQ(preview->OpenDocument(pdf), 0);
    EXPECT_EQ(preview->GetDocumentPageCount(), pages);

    // A failed load is tried again (the file may have arrived since).
    const std::string later = testing::TempDir() + "/adapter-later.pdf";
    std::filesystem::remove(later);
    EXPECT_NE(preview->OpenDocument(Utf8ToWide(later)), 0);
    std::filesystem::copy_file(SourceDir() + "/tests/fixtures/component/minimal.pdf", later);
    EXPECT_EQ(preview->OpenDocument(Utf8ToWide(later)), 0);
    EXPECT_EQ(preview->GetDocumentPageCount(), pages);

    // Without the component: -3, and the page count of the rows stays.
    auto* bare = new CPreviewMcAdapter(L"/nonexistent");
    SAutoRefPtr<CPreviewMcAdapter> hold;
    hold.Attach(bare);
    bare->SetPageCount(4);
    EXPECT_EQ(bare->OpenDocument(pdf), -3);
    EXPECT_EQ(bare->GetDocumentPageCount(), 0);
    EXPECT_EQ(bare->GetPageCount(), 4);
}
