// The main window's advanced-features page offscreen in the real layout
// with the Chinese pack: its tiles, the clicks that open nothing, the
// watermark preview picture made on a timer after the window started
// (never by a wait on its thread), and review images at 100 % and 150 %.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/adapter/advancedfeaturesadapter.h"
#include "desktop/main/maindlg.h"
#include "desktop/uicontrol/stileviewex.h"
#include "platform/soui/ui/sitempanel.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Private data, runtime, configuration and service folders, and the build's
// program folder for the document component.
class PrivateFolders : public testing::Environment {
public:
    void SetUp() override {
        for (const char* sub : {"data", "run", "config", "services"})
            fs::create_directories(fs::path(dir.path()) / sub);
        chmod((fs::path(dir.path()) / "run").c_str(), 0700);
        setenv("XDG_DATA_HOME", (fs::path(dir.path()) / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fs::path(dir.path()) / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (fs::path(dir.path()) / "run").c_str(), 1);
        setenv("ZARIX_FAKE_SERVICE_DIR", (fs::path(dir.path()) / "services").c_str(), 1);
        if (const char* build = std::getenv("ZARIX_BUILD_DIR"))
            CUtility::SetProgramDirForTest(Utf8ToWide(std::string(build) + "/bin"));
    }
    testsupport::TempDir dir{"zarix-advpage"};
};
testing::Environment* const kFolders = testing::AddGlobalTestEnvironment(new PrivateFolders);

class AdvancePageTest : public OffscreenWindowTest {
protected:
    void TearDown() override {
        Close();
        OffscreenWindowTest::TearDown();
    }
    void Close() {
        CAsyncTask::GetInstance().CancelAll(true);
        PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }, 5000);
        if (dlg && dlg->IsWindow()) dlg->DestroyWindow();
        dlg.reset();
    }
    void Open() {
        dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(dlg->Create(nullptr));
        for (const wchar_t* page : {L"self_help_print_page", L"phone_print_page", L"printers_page",
                                    L"my_share_page", L"advan_page"})
            if (SOUI::SWindow* w = dlg->FindChildByName(page))
                w->SetVisible(std::wstring(page) == L"advan_page" ? TRUE : FALSE, TRUE);
        dlg->SetPageState(kPageSignedIn);
    }
    // Clicks the tile at a position of the tile view as its button does.
    void ClickTile(int position) {
        auto* view = dlg->FindChildByName2<SOUI::STileViewEx>(L"tv_advan");
        ASSERT_NE(view, nullptr);
        dlg->UpdateWindow();
        SOUI::SItemPanel* panel = view->GetItemPanel(position);
        ASSERT_NE(panel, nullptr) << position;
        SOUI::EventTVItemClick evt(view);
        evt.pItem = panel;
        view->FireEvent(evt);
    }
    std::unique_ptr<CMainDlg> dlg;
};

TEST_F(AdvancePageTest, TwoTranslatedGroupsAndClicksThatOpenNothing) {
    Open();
    const auto& groups = dlg->AdvancePage().Groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, L"高效打印");
    EXPECT_EQ(groups[1].name, L"特色功能");
    EXPECT_EQ(groups[0].ItemList[0].name, L"边距模板");
    EXPECT_EQ(groups[1].ItemList[5].name, L"逆序打印");
    CAdvancedFeaturesAdapter* adapter = dlg->AdvancePage().Adapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->getCount(), 2 + 5 + 6);
    // The header of the second group and a disabled tile: nothing opens,
    // the window stays usable.
    ClickTile(6);
    ClickTile(8);
    EXPECT_TRUE(dlg->IsWindowEnabled());
}

// The time this thread has been on a CPU or waiting for one
// (/proc/thread-self/schedstat); -1 when it cannot be read.
std::chrono::nanoseconds ThreadRunAndQueueTime() {
    std::ifstream in("/proc/thread-self/schedstat");
    long long run = 0, queued = 0;
    if (!(in >> run >> queued)) return std::chrono::nanoseconds(-1);
    return std::chrono::nanoseconds(run + queued);
}

TEST_F(AdvancePageTest, ThePreviewPictureIsMadeOnATimerNotByWaiting) {
    const std::wstring picture = CAppContext::GetInstance().GetAdvanceDir() + L"PreviewMark.png";
    // A first window loads what every window shares (fonts, layouts, skins),
    // which under the address sanitizer alone takes about a second: the time
    // measured below is a window's own start.
    Open();
    Close();
    fs::remove(WideToUtf8(picture));
    const auto before = std::chrono::steady_clock::now();
    const auto busyBefore = ThreadRunAndQueueTime();
    Open();
    // No second-long wait on the window's thread: of the start's time, what
    // the thread spent neither running nor waiting for a CPU (a busy
    // machine stretches the start, a wait does not need a CPU).
    const auto busy = ThreadRunAndQueueTime();
    ASSERT_GE(busyBefore.count(), 0) << "no scheduler statistics";
    EXPECT_LT(std::chrono::steady_clock::now() - before - (busy - busyBefore),
              std::chrono::milliseconds(900));
    Pump();
    EXPECT_FALSE(fs::exists(WideToUtf8(picture)));
    Advance(1000);
    EXPECT_TRUE(
        PumpUntil([&] { return fs::exists(WideToUtf8(picture)) && fs::file_size(WideToUtf8(picture)) > 0; }));
}

TEST_F(AdvancePageTest, ReviewImagesAt100And150) {
    Open();
    for (int scale : {100, 150}) {
        dlg->SetScale(scale);
        dlg->SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
        dlg->UpdateWindow();
        EXPECT_TRUE(
            dlg->RenderToPng(PngPath("advanced_page_" + std::to_string(scale) + ".png", "advance-png")));
    }
}

}  // namespace
