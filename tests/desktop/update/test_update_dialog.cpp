// The update window offscreen in its real layout with the Chinese pack: the
// panels and texts of its four states (review images at 100 % and 150 % in
// the build folder's update-png/), its buttons, the download's progress and
// result with the Retry prompt, the quit-and-install request after a
// completed download, and the forced upgrade that closes only by quitting.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "desktop/update/updatedlg.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/smsgbox.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// The main window: the update window's owner.
class MainWindow : public CSimpleWnd {};

// A quit the update window asked for.
struct Quit {
    // The recorded pairs are {false, true} after an optional download, {true, false} when a forced
    // offer is closed and {true, true} after a forced download.
    bool silent;
    bool install;
    bool operator==(const Quit& o) const { return silent == o.silent && install == o.install; }
};

// One prompt as the ask hook received it. The window handle and the hook's last string are not
// kept, so no test checks them.
struct Asked {
    std::wstring text, caption, ok;
};

// Holds one update window at a time and replaces its outside effects (starting a download, asking,
// quitting) with hooks that record them. The hooks capture the fixture, so the window has to go
// before the fixture does.
class UpdateDialogTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        ASSERT_NE(main.Create(L"main", 0, 0, 0, 0, 400, 300, nullptr), nullptr);
    }
    void TearDown() override {
        // The onDestroyed hook clears dlg, so a window that a test has already closed is not
        // destroyed a second time.
        if (dlg) dlg->DestroyWindow();
        Pump();
        main.DestroyWindow();
        OffscreenWindowTest::TearDown();
    }

    // Opens the window with an offer already set, then puts it straight into the wanted state. A
    // failed ASSERT in here ends only this function, and the calling test goes on.
    void Open(int state, bool forced = false) {
        CUpdateDlg::Hooks hooks;
        // The empty pointer means that no download thread runs. The tests play its part by calling
        // SetProgress and DownloadRes themselves.
        hooks.start = [this](int mode, const update_info&) {
            started.push_back(mode);
            return std::shared_ptr<CUpdateThread>();
        };
        // Answers at once from the answer field, so no prompt waits for a user. The texts are
        // copied because they arrive as references.
        hooks.ask = [this](HWND, const SStringW& text, const SStringW& caption, const SStringW& ok,
                           const SStringW&) {
            asked.push_back({text.c_str(), caption.c_str(), ok.c_str()});
            return answer;
        };
        // Nothing in the fixture deletes the dialog. This hook turns dlg to null, and the tests
        // read that as "the window is gone".
        hooks.onDestroyed = [this](CUpdateDlg* gone) {
            if (gone == dlg) dlg = nullptr;
        };
        hooks.quit = [this](bool silent, bool install) { quits.push_back({silent, install}); };
        dlg = new CUpdateDlg(std::move(hooks));
        ASSERT_TRUE(dlg->Create(main.m_hWnd));
        update_info offer;
        offer.version = L"9.9.9.9";
        offer.upgradeDesc = L"1. 打印更快\n2. 修复问题";
        offer.force = forced ? 1 : 0;
        dlg->SetUpdateInfo(offer);
        dlg->SetState(state);
        dlg->ShowWindow(SW_SHOWNORMAL);
        Pump();
    }

    // A name the layout lacks gives false, the same answer as a hidden control.
    bool Visible(const wchar_t* name) {
        SWindow* w = dlg->Ctl(name);
        return w && w->IsVisible(TRUE);
    }
    std::wstring Text(const wchar_t* name) {
        SWindow* w = dlg->Ctl(name);
        return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
    }
    // Goes through mouse input instead of calling a handler, so routing is tested as well. The
    // click may close the window, so dlg can be null on return.
    void Click(const wchar_t* name) {
        dlg->UpdateWindow();
        SWindow* w = dlg->Ctl(name);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->IsVisible(TRUE)) << SStringW(name).c_str();
        CPoint pt = w->GetWindowRect().CenterPoint();
        // The control's centre is relative to the dialog, while the simulated mouse takes screen
        // coordinates.
        ClientToScreen(dlg->m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
        Pump();
    }

    MainWindow main;
    std::vector<Quit> quits;
    CUpdateDlg* dlg = nullptr;
    std::vector<int> started;
    std::vector<Asked> asked;
    // Read anew at each prompt, so a test can refuse the first question and accept the next.
    int answer = IDOK;
};

TEST_F(UpdateDialogTest, ReviewImagesOfTheFourStatesAt100And150) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        // Set before Open, because the window is to be created at this scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        Open(kUpdateChecking);
        ASSERT_NE(dlg, nullptr);
        CRect rc;
        dlg->GetWindowRect(&rc);
        // The layout measures 376 x 496 at 100 %, so 150 % gives 564 x 744.
        EXPECT_EQ(rc.Size(), CSize(376 * scale / 100, 496 * scale / 100));
        const std::string s = std::to_string(scale);
        struct Row {
            int state;
            const wchar_t* shown;
            const wchar_t* hidden;
        } rows[] = {
            {kUpdateChecking, L"checking_panel", L"update_panel"},
            {kUpdateOffered, L"btn_update", L"download_pro"},
            {kUpdateDownloading, L"download_pro", L"btn_no_update"},
            {kUpdateLatest, L"btn_know", L"update_panel"},
        };
        // One window passes through all four states, so a row also shows that a change hides what
        // the state before had shown: btn_no_update belongs to the offer and must be gone while
        // downloading.
        for (const Row& row : rows) {
            dlg->SetState(row.state);
            if (row.state == kUpdateDownloading) dlg->SetProgress(42);
            EXPECT_TRUE(Visible(row.shown)) << row.state;
            EXPECT_FALSE(Visible(row.hidden)) << row.state;
            dlg->UpdateWindow();
            EXPECT_TRUE(dlg->RenderToPng(
                PngPath("update_state" + std::to_string(row.state) + "_" + s + ".png", "update-png")));
        }
        // By now the window is in its last state. Text reads hidden controls too, so the texts of
        // the earlier states can still be checked here.
        EXPECT_EQ(Text(L"version"), L"V9.9.9.9");
        EXPECT_EQ(Text(L"btn_update"), L"立即升级");
        EXPECT_EQ(Text(L"btn_no_update"), L"暂不升级");
        EXPECT_EQ(Text(L"btn_know"), L"我知道了");
        EXPECT_EQ(Text(L"download_status"), L"正在下载... 42%");
        EXPECT_EQ(static_cast<SProgress*>(dlg->Ctl(L"download_pro"))->GetValue(), 42);
        EXPECT_EQ(std::wstring(dlg->GetWindowText().c_str()), L"软件升级");
        dlg->DestroyWindow();
        Pump();
        EXPECT_EQ(dlg, nullptr);
    }
}

TEST_F(UpdateDialogTest, UpgradeDownloadsRetriesAfterAFailureAndQuitsToInstall) {
    Open(kUpdateOffered);
    Click(L"btn_update");
    EXPECT_EQ(started, std::vector<int>{CUpdateThread::kDownload});
    EXPECT_EQ(dlg->GetState(), kUpdateDownloading);
    EXPECT_FALSE(Visible(L"btn_update"));
    // A value other than 0, so that the later check for 0 proves a reset.
    dlg->SetProgress(60);

    // A failed check of the file: the status line and the Retry prompt.
    dlg->DownloadRes(false, kUpdateFailVerify);
    EXPECT_EQ(Text(L"download_status"), L"正在下载... 0%");  // Retry began again from 0
    // The default answer IDOK accepts the Retry prompt inside DownloadRes itself; that is why a
    // second start is recorded without a Pump in between.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"文件校验失败，请重新加载");
    EXPECT_EQ(asked[0].caption, L"提示");
    EXPECT_EQ(asked[0].ok, L"重试");
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(static_cast<SProgress*>(dlg->Ctl(L"download_pro"))->GetValue(), 0);

    // Done: quit and install (the offer's force flag along), no question.
    dlg->DownloadRes(true, 0);
    Pump();
    EXPECT_EQ(dlg, nullptr);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(quits, (std::vector<Quit>{{false, true}}));
}

TEST_F(UpdateDialogTest, ACancelledRetryPromptClosesTheWindow) {
    Open(kUpdateDownloading);
    // Must be set before DownloadRes, which asks during the call.
    answer = IDCANCEL;
    dlg->DownloadRes(false, kUpdateFailNetwork);
    Pump();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"网络连接失败，请重新加载");
    EXPECT_EQ(dlg, nullptr);
    // Open sets the downloading state directly, without the start hook, so an entry here could
    // only come from a retry after the cancel.
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateDialogTest, AnOptionalOfferClosesWithoutQuitting) {
    Open(kUpdateOffered);
    Click(L"btn_no_update");
    EXPECT_EQ(dlg, nullptr);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(quits.empty());
}

TEST_F(UpdateDialogTest, AForcedOfferClosesOnlyByQuitting) {
    Open(kUpdateOffered, true);
    // First the question is refused and the window has to stay; then another closing button is
    // pressed and the question accepted, which leads to the quit.
    answer = IDCANCEL;
    Click(L"btn_close");
    ASSERT_NE(dlg, nullptr);  // kept
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, L"该应用需要进行强制升级，关闭后将无法使用，请升级！");
    EXPECT_TRUE(quits.empty());

    answer = IDOK;
    Click(L"btn_no_update");
    Pump();
    EXPECT_EQ(dlg, nullptr);
    EXPECT_EQ(quits, (std::vector<Quit>{{true, false}}));
}

TEST_F(UpdateDialogTest, AForcedDownloadAsksTheMainWindowToInstallSilently) {
    Open(kUpdateDownloading, true);
    dlg->DownloadRes(true, 0);
    Pump();
    EXPECT_EQ(dlg, nullptr);
    EXPECT_TRUE(asked.empty());
    // The same finished download as for an optional offer, but the force flag turns silent from
    // false to true.
    EXPECT_EQ(quits, (std::vector<Quit>{{true, true}}));
}

}  // namespace
