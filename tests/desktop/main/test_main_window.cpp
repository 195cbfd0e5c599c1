// The main window in the real layout, offscreen, against the local cloud:
// start-up of the toolkit, the page states with their screenshots at 100
// and 150 %, sign-in from the stored ticket up to the signed-in panel and the
// push connection, pushed messages, the hand-over queue, the tray and
// quitting while a dialog runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/task/asynctask.h"
#include "common/task/taskevent.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/adapter/printmcadapter.h"
#include "desktop/adapter/shareuserinfoadapter.h"
#include "desktop/addfile/namealias.h"
#include "desktop/main/exceptionmsgdlg.h"
#include "desktop/main/handover.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpanels.h"
#include "desktop/printer/printeradd.h"
#include "desktop/printer/scanrules.h"
#include "desktop/startup.h"
#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/straysvc.h"
#include "desktop/uicontrol/surlimg.h"
#include "module/hostprintersmodule.h"
#include "platform/ipc/windowclass.h"
#include "platform/namedobject/namedobject.h"
#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/ssimplewnd.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/sitempanel.h"
#include "platform/soui/ui/sitemview.h"
#include "platform/soui/ui/slistbox.h"
#include "platform/soui/ui/spanel.h"
#include "task/jobcache.h"
#include "task/printertask.h"
#include "tests/desktop/main/mainwindowfixture.h"
#include "tests/service/servicefixture.h"
#include "tests/support/browserpage.h"
#include "tests/support/localcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/signedin.h"
#include "tests/support/tempdir.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

class MainWindowTest : public MainWindowFixture {
protected:
    void SetUp() override {
        GetOffscreenTray().Reset();
        MainWindowFixture::SetUp();
    }

    // The pages the program opens from now on are kept here instead.
    void KeepOpenedPages() {
        CLoginUtil::SetUrlOpener([this](const std::string& url) {
            opened.push_back(testsupport::BrowserDestination(url));
            return true;
        });
    }
    std::vector<std::string> opened;

    void TearDown() override {
        CLoginUtil::SetUrlOpener(nullptr);
        MainWindowFixture::TearDown();
        CAppContext::GetInstance().SetHostPrinterFlag(false);
    }

    // A click on the left bar's entry of a page (its item data).
    void ClickLeftBarEntry(long page) {
        auto* bar = dlg->FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < bar->GetCount(); ++i) {
            if (bar->GetItemData(i) != page) continue;
            PressAt(bar->GetItemRect(i).CenterPoint());
            PumpUntil([&] { return bar->GetCurSel() == i; }, Ms(3000));
            return;
        }
        ADD_FAILURE() << "no left bar entry of page " << page;
    }
};

TEST_F(MainWindowTest, StartsTranslatedSignedOutOnTheScanPageWithItsTrayIcon) {
    EXPECT_TRUE(toolkit->Translated());
    Open();
    EXPECT_EQ(CAppContext::GetInstance().GetMainWnd(), dlg->m_hWnd);
    EXPECT_TRUE(platform::NamedObjectExists(L"Global\\ZarixPrinterStartEvent"));
    EXPECT_EQ(dlg->GetPageState(), kPageScanning);
    EXPECT_TRUE(dlg->ScanPage().IsScanning());
    // The scan of this computer's printers ends on page 1 or 2.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->ScanPage().IsScanning(); }));
    EXPECT_TRUE(dlg->GetPageState() == kPageNoPrinter || dlg->GetPageState() == kPagePrintersFound);
    EXPECT_EQ(GetOffscreenTray().Icons().size(), 1u);
    EXPECT_FALSE(dlg->IsWindowVisible()) << "nobody signed in: the login window is asked for instead";

    // Each state at both scales, for review; the dark pages have a dark
    // title bar, the others a light one.
    for (int scale : {100, 150}) {
        // As a move to a monitor of that scale does it: the scale, then the
        // layout's size (960 x 640 dp) in pixels of that scale.
        dlg->SetScale(scale);
        dlg->SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
        for (int state : {kPageScanning, kPageNoPrinter, kPageLoading, kPageSignedIn}) {
            dlg->SetPageState(state);
            dlg->UpdateWindow();
            Shot("mainwnd_state" + std::to_string(state) + "_" + std::to_string(scale));
            const SOUI::COLORREF c = dlg->GetMemRenderTarget()->GetPixel(200 * scale / 100, 20 * scale / 100);
            const bool dark = SOUI::GetRValue(c) < 120 && SOUI::GetBValue(c) > 100;
            EXPECT_EQ(dark, state == kPageScanning || state == kPageLoading) << state << " at " << scale;
        }
    }
}

TEST_F(MainWindowTest, SignsInFromTheStoredTicketShowsTheAccountAndConnects) {
    Json::Value spec;
    spec["computerNo"] = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    ASSERT_TRUE(AddDemoPrinter("sn-window", spec)["id"].isIntegral());
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    // The usage reporter beside the program writes each report to a file.
    const fs::path program = Root() / "program";
    fs::create_directories(program);
    const fs::path reports = Root() / "usage.txt";
    std::ofstream(program / "ZarixDriveDS")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << reports.string() << "'\n";
    fs::permissions(program / "ZarixDriveDS", fs::perms::owner_all);
    CUtility::SetProgramDirForTest(Utf8ToWide(program.string()));

    Open();
    EXPECT_TRUE(CUserInfo::IsLogin());
    EXPECT_TRUE(dlg->IsWindowVisible());
    // The sign-in is reported once, with the user's id.
    const std::string signIn = "|" + CUserInfo::GetUserInfo().userId + "|";
    auto signInReports = [&] {
        std::ifstream in(reports);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind("102|", 0) == 0 && line.find(signIn) != std::string::npos;
        return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return signInReports() == 1; }, Ms(5000))) << signInReports();
    CUtility::SetProgramDirForTest(L"");
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; })) << dlg->GetPageState();
    EXPECT_FALSE(dlg->IsPrinterListPending());
    ASSERT_TRUE(PumpUntil([&] { return dlg->IsConnectedIndicator(); }));
    // The push sign-in starts one host-print task for the printer of this
    // computer; a second refresh starts no second one.
    ASSERT_TRUE(PumpUntil([&] { return dlg->HostPrintTasks().size() == 1; }));
    dlg->StartHostPrintTasks();
    EXPECT_EQ(dlg->HostPrintTasks().size(), 1u);
    Shot("mainwnd_signedin_100");

    // The connection closing turns the indicator off; a heartbeat with data
    // false does too although the connection may be open.
    dlg->OnWebSocketMessage(nullptr, SOCKET_ACTION_CLOSED);
    EXPECT_FALSE(dlg->IsConnectedIndicator());
    SocketBoolReply beat;
    beat.code = 0;
    beat.data = true;
    dlg->OnWebSocketMessage(&beat, SOCKET_ACTION_HEART);
    EXPECT_TRUE(dlg->IsConnectedIndicator());
    beat.data = false;
    dlg->OnWebSocketMessage(&beat, SOCKET_ACTION_HEART);
    EXPECT_FALSE(dlg->IsConnectedIndicator());

    // A finished job's cached document goes; a job still printing keeps it;
    // a cancelled job's goes at once.
    const std::string cache = WideToUtf8(CAppContext::GetInstance().GetCacheFileDir());
    fs::create_directories(cache);
    auto cached = [](const char* printNo) {
        return WideToUtf8(JobCacheFile(SOUI::SStringW(Utf8ToWide(printNo))));
    };
    for (const char* p : {"P-done", "P-busy", "P-gone"}) std::ofstream(cached(p)) << "%PDF-1.4";
    auto job = [](const char* printNo, const wchar_t* status) {
        SocketDataInfo<_PrintInfo> info;
        info.code = 0;
        info.data.printNo = SOUI::SStringW(Utf8ToWide(printNo));
        info.data.status = status;
        return info;
    };
    auto done = job("P-done", L"2");
    auto busy = job("P-busy", L"1");
    auto gone = job("P-gone", L"0");
    auto unsafe = job("../escape", L"2");
    // A changed job's row shows the change and a cancelled job's row goes
    // at once (the cancel fetches no list).
    ArrayStruct<_PrintInfo> rows;
    rows.push_back(busy.data);
    rows.push_back(gone.data);
    rows.back().status = L"0";
    dlg->Queue().Adapter()->SetData(rows);
    auto changed = job("P-busy", L"3");
    dlg->OnWebSocketMessage(&changed, SOCKET_ACTION_JOB_CHANGED);
    const ArrayStruct<_PrintInfo> shown = dlg->Queue().Adapter()->GetData();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].status.str(), L"3");
    dlg->OnWebSocketMessage(&done, SOCKET_ACTION_JOB_STATUS);
    dlg->OnWebSocketMessage(&busy, SOCKET_ACTION_JOB_STATUS);
    dlg->OnWebSocketMessage(&gone, SOCKET_ACTION_JOB_CANCEL);
    dlg->OnWebSocketMessage(&unsafe, SOCKET_ACTION_JOB_STATUS);
    EXPECT_FALSE(fs::exists(cached("P-done")));
    EXPECT_TRUE(fs::exists(cached("P-busy")));
    EXPECT_FALSE(fs::exists(cached("P-gone")));
    ASSERT_EQ(dlg->Queue().Adapter()->getCount(), 1);
    EXPECT_EQ(dlg->Queue().Adapter()->GetData()[0].printNo.str(), L"P-busy");
}

TEST_F(MainWindowTest, SecondStartsReachTheWindowThroughItsClassWholeAndInOrder) {
    Open();
    auto host = HostMainWindowClass(*dlg);
    ASSERT_TRUE(host);
    // A second start runs beside the window's thread and waits for it.
    const auto secondStart = [&](const std::vector<std::string>& args, const std::string& folder) {
        std::atomic<int> handed{-1};
        std::thread second([&] { handed = HandOverToRunningProgram(args, folder) ? 1 : 0; });
        const bool answered = PumpUntil([&] { return handed >= 0; });
        second.join();
        return answered && handed == 1;
    };
    // Another program's text form, as the setup and the virtual printer send it.
    const auto textOfAnotherProgram = [&](const std::string& text) {
        std::atomic<int> sent{-1};
        std::thread other(
            [&] { sent = platform::SendHandOver(kMainWindowClass, kHandOverText, text) ? 1 : 0; });
        PumpUntil([&] { return sent >= 0; });
        other.join();
    };
    const std::string folder = (Root() / "docs").string();
    ASSERT_TRUE(secondStart({"-hide", "/tmp/a.pdf"}, folder));
    // Names are never split or trimmed, and relative ones are joined to the
    // second start's folder, also one that starts like an option.
    ASSERT_TRUE(secondStart({"b\n/etc/shadow", "-report.pdf", "\"q\".pdf"}, folder));
    textOfAnotherProgram(std::string(20000, 'x') + '\0');  // too large: refused
    textOfAnotherProgram(std::string("/tmp/c\r\nd.pdf") + '\0');
    ASSERT_TRUE(secondStart({"-verysilent"}, folder));
    const auto pending = dlg->PendingCommandLines();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0], std::vector<std::wstring>{L"/tmp/a.pdf"});
    EXPECT_EQ(pending[1], (std::vector<std::wstring>{Utf8ToWide(folder + "/b\n/etc/shadow"),
                                                     Utf8ToWide(folder + "/-report.pdf"),
                                                     Utf8ToWide(folder + "/\"q\".pdf")}));
    EXPECT_EQ(pending[2], std::vector<std::wstring>{L"/tmp/c\r\nd.pdf"});
    // "-close" quits without asking.
    ASSERT_TRUE(secondStart({"-close"}, folder));
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_FALSE(platform::NamedObjectExists(L"Global\\ZarixPrinterStartEvent"));
}

TEST_F(MainWindowTest, TheFirstStartsOwnFilesWaitInTheQueueForTheSignIn) {
    // As the start-up reads them: a Latin-1 name reaches its file through a
    // link with a UTF-8 name.
    const std::string latin1 = (Root() / "r\xE9sum\xE9.pdf").string();
    std::ofstream(latin1, std::ios::binary) << "%PDF-1.4 first start";
    dlg = std::make_unique<CMainDlg>(StartOf({"-hide", latin1}, ReachablePathForProgram));
    ASSERT_TRUE(dlg->Create(nullptr));
    EXPECT_TRUE(dlg->IsHiddenStart());
    const auto pending = dlg->PendingCommandLines();
    ASSERT_EQ(pending.size(), 1u);
    ASSERT_EQ(pending[0].size(), 1u);
    const std::string reached = WideToUtf8(pending[0][0]);
    EXPECT_EQ(fs::path(reached).filename().string(), "r%E9sum%E9.pdf");
    std::ifstream in(reached, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 first start");
}

TEST_F(MainWindowTest, TheTrayQuitsAlsoWhileADialogRunsModally) {
    // Without hosted printers the quit asks nothing.
    CAppContext::GetInstance().SetHostPrinterFlag(false);
    Open();
    ASSERT_EQ(GetOffscreenTray().Icons().size(), 1u);
    // Inside the application's loop a dialog runs over the main window; the
    // tray's "Quit" arrives meanwhile.
    SOUI::SHostDialog dialog(L"LAYOUT:XML_TOAST");
    bool dialogEnded = false;
    bool windowAfterDialog = false;
    const SOUI::SUiCall openDialog = [&] {
        dlg->PostMessage(SOUI::WM_COMMAND, kTrayCmdQuit, 0);
        dialog.DoModal(dlg->m_hWnd);
        dialogEnded = true;
        windowAfterDialog = dlg->IsWindow();
    };
    dlg->PostMessage(SOUI::WM_UI_CALL, 0, reinterpret_cast<SOUI::LPARAM>(&openDialog));
    bool quit = false;
    const auto end = std::chrono::steady_clock::now() + Ms(10000);
    SOUI::SMessageLoop::GetCurrent()->Run([&] { return std::chrono::steady_clock::now() > end; }, &quit);
    EXPECT_TRUE(dialogEnded);
    EXPECT_TRUE(windowAfterDialog) << "the window outlives the dialog's loop";
    // The application's loop ends too; the entry then completes the quit.
    EXPECT_TRUE(quit);
    EXPECT_TRUE(dlg->FinishPendingQuit());
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_TRUE(GetOffscreenTray().Icons().empty());
}

}  // namespace

TEST_F(MainWindowTest, TheSettingsMenusAboutEntryRunsTheAboutDialogWhichASignOutEnds) {
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    ASSERT_TRUE(CUserInfo::IsLogin());
    // The entry runs the dialog modally over the window (the window is
    // disabled while it runs); a sign-out pushed meanwhile ends it, and the
    // menu's handler returns normally.
    bool returned = false;
    bool ownerDisabled = false;
    // The steps run inside the dialog's own loop, whenever it is idle.
    IdleScript script;
    script.Then([&] {
        ownerDisabled = !dlg->IsWindowEnabled();
        CLoginUtil::GetInstance().LogoutAsync(L"");
    });
    const SOUI::SUiCall chooseAbout = [&] {
        dlg->RunSettingCommand(kSettingCmdAbout);
        returned = true;
    };
    dlg->PostMessage(SOUI::WM_UI_CALL, 0, reinterpret_cast<SOUI::LPARAM>(&chooseAbout));
    ASSERT_TRUE(PumpUntil([&] { return returned; }, Ms(10000)));
    EXPECT_TRUE(ownerDisabled) << "the about dialog did not run over the window";
    EXPECT_TRUE(dlg->IsWindowEnabled());
    EXPECT_FALSE(CUserInfo::IsLogin());
    // Signed out: the loading page under the login window.
    EXPECT_EQ(dlg->GetPageState(), kPageLoading);
}

// Each template tile of the advanced-features page runs its list dialog
// modally over the window (the watermark tile only said "not available").
TEST_F(MainWindowTest, TheTemplateTilesRunTheirListDialogs) {
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    const struct {
        AdvancedTileAction action;
        const wchar_t* title;  // the layout's title, before translation
    } rows[] = {
        {AdvancedTileAction::MarginTemplates, L"Margin template"},
        {AdvancedTileAction::WaterMarks, L"Add Watermark"},
        {AdvancedTileAction::PageNumbers, L"Add page number"},
        {AdvancedTileAction::PageHeaders, L"Add page headers"},
    };
    for (const auto& row : rows) {
        std::wstring shown;
        bool ownerDisabled = false;
        IdleScript script;
        // Until the list dialog is in front, the step waits for the next
        // idle time; then it reads its title and cancels it as Esc does.
        std::function<void()> cancelDialog = [&] {
            const SOUI::HWND front = SOUI::GetForegroundWindow();
            if (!front || front == dlg->m_hWnd) {
                script.Then(cancelDialog);
                return;
            }
            ownerDisabled = !dlg->IsWindowEnabled();
            // A borrowed handle: forgotten before the wrapper goes, which
            // would destroy the window it holds.
            SOUI::CSimpleWnd open;
            open.m_hWnd = front;
            shown = open.GetWindowText().c_str();
            open.m_hWnd = nullptr;
            SOUI::PostMessage(front, SOUI::WM_COMMAND, SOUI::IDCANCEL, 0);
        };
        script.Then(cancelDialog);
        dlg->AdvancePage().RunTile(row.action);
        const std::wstring want =
            SOUI::SApplication::getSingleton().tr(SOUI::SStringW(row.title), L"dlg_template").c_str();
        EXPECT_TRUE(ownerDisabled) << SOUI::SStringW(row.title).c_str();
        EXPECT_EQ(shown, want);
        // The dialog ended through its cancel; the window is still there
        // and takes input again.
        ASSERT_TRUE(dlg->IsWindow());
        EXPECT_TRUE(dlg->IsWindowEnabled());
    }
}

// The signed-in account's lists against the local cloud: the printers and
// the queue fill their lists and counters, a paid job stays out of the
// selection, the title bar shows "&" and the "ID:" prefix, an emptied name
// edit keeps the printer's name, and a sign-out with a message hides the
// window and clears the account.
TEST_F(MainWindowTest, TheAccountsListsCountersRenameAndSignOut) {
    Json::Value account;
    account["userName"] = "amp";
    account["password"] = "secret-1";
    account["phone"] = "13900000042";
    account["nickname"] = "New & Co";
    ASSERT_TRUE(Cloud().CreateAccount(account).isObject());
    int64_t printerId = 0;
    for (const char* sn : {"sn-a", "sn-b"}) {
        Json::Value spec;
        spec["user"] = "amp";
        spec["equipmentSn"] = sn;
        spec["equipmentName"] = std::string("Printer ") + sn;
        spec["computerNo"] = "another-computer";
        spec["equipmentStatus"] = sn == std::string("sn-a") ? "online" : "offline";
        const Json::Value created = Cloud().CreatePrinter(spec);
        ASSERT_TRUE(created["id"].isIntegral());
        if (!printerId) printerId = created["id"].asInt64();
    }
    for (const char* order : {"", "", "O-paid"}) {
        Json::Value job;
        job["user"] = "amp";
        job["equipmentId"] = static_cast<Json::Int64>(printerId);
        job["fileName"] = "report.pdf";
        job["orderNo"] = order;
        ASSERT_TRUE(Cloud().AdminJson("POST", "/admin/jobs", job).isObject());
    }
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "amp"));

    Open();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; })) << dlg->GetPageState();
    ASSERT_TRUE(PumpUntil(
        [&] { return dlg->PrinterAdapter()->getCount() == 2 && dlg->Queue().Adapter()->getCount() == 3; }));
    auto text = [&](const wchar_t* name) { return dlg->FindChildByName(name)->GetWindowText().str(); };
    auto shown = [&](const wchar_t* name) { return dlg->FindChildByName(name)->IsVisible(TRUE) != FALSE; };
    // The stored ticket's sign-in names the user by the account name here;
    // the escape of "&" is the rules' (test_main_panels).
    EXPECT_FALSE(text(L"user_name").empty());
    EXPECT_EQ(text(L"user_id").rfind(L"ID:", 0), 0u) << WideToUtf8(text(L"user_id"));
    EXPECT_FALSE(shown(L"btn_login")) << "no sign-in button for a signed-in user";
    EXPECT_NE(text(L"print_count_text").find(L"3"), std::wstring::npos)
        << WideToUtf8(text(L"print_count_text"));
    EXPECT_NE(text(L"printer_count_text").find(L"1"), std::wstring::npos);
    EXPECT_NE(text(L"printer_count_text").find(L"2"), std::wstring::npos);
    EXPECT_TRUE(shown(L"mclv_print_list"));
    EXPECT_EQ(dlg->Queue().Excluded().size(), 1u) << "the paid job cannot be selected";

    // Select all leaves the paid job out and checks the box.
    auto* all = dlg->FindChildByName(L"sel_allprint_check");
    ClickNamed(L"sel_allprint_check");
    ASSERT_TRUE(PumpUntil([&] { return dlg->Queue().Selected().size() == 2u; }, Ms(3000)));
    EXPECT_TRUE(all->IsChecked());
    EXPECT_TRUE(shown(L"batch_delprint_windows"));

    // The rename as a user makes it: a click on the name opens its edit,
    // Ctrl+A and the new name typed over the old one, then the edit left
    // with Tab or with a press beside it (the model line), which the
    // toolkit does not move the focus for.
    auto* edit = dlg->FindChildByName(L"friendName_edit");
    auto* label = dlg->FindChildByName(L"friendName_label");
    auto typeName = [&](const std::wstring& name) {
        PressAt(label->GetWindowRect().CenterPoint());
        ASSERT_TRUE(PumpUntil([&] { return edit->IsVisible(TRUE) && edit->IsFocused(); }, Ms(3000)));
        SOUI::SInput::KeyDown(SOUI::VK_CONTROL);
        SOUI::SInput::Key('A');
        SOUI::SInput::KeyUp(SOUI::VK_CONTROL);
        SOUI::SInput::Chars(SOUI::SStringW(name.c_str()));
        PumpUntil([&] { return edit->GetWindowText().str() == name; }, Ms(3000));
    };
    auto leaveByPressBeside = [&] {
        PressAt(dlg->FindChildByName(L"deviceModel")->GetWindowRect().CenterPoint());
        PumpUntil([&] { return !edit->IsVisible(TRUE); }, Ms(3000));
    };
    auto leaveByTab = [&] {
        SOUI::SInput::Key(SOUI::VK_TAB);
        PumpUntil([&] { return !edit->IsVisible(TRUE); }, Ms(3000));
    };
    auto aliasInList = [&](const wchar_t* alias) {
        for (const auto& p : dlg->PrinterAdapter()->GetData())
            if (p.equipmentAlias == alias) return true;
        return false;
    };
    ClickLeftBarEntry(2);
    const std::wstring before = label->GetWindowText().str();
    ASSERT_FALSE(before.empty());
    // An emptied name keeps the printer's name.
    typeName(L"   ");
    leaveByTab();
    EXPECT_FALSE(edit->IsVisible(TRUE));
    EXPECT_EQ(label->GetWindowText().str(), before);
    EXPECT_EQ(edit->GetWindowText().str(), before);
    // A press beside the edit renames; the label changes once the cloud
    // agreed, not before.
    const std::string anyUpdate = "/printEquipment/updatePrintEquipmentAndOptions/*";
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold("api", anyUpdate)));
    typeName(L"  Office  ");
    leaveByPressBeside();
    EXPECT_FALSE(edit->IsVisible(TRUE)) << "a press beside the edit leaves it";
    ASSERT_TRUE(PumpUntil([&] { return !Cloud().Requests("api", anyUpdate).empty(); }));
    EXPECT_EQ(label->GetWindowText().str(), before) << "renamed before the cloud answered";
    ASSERT_TRUE(Cloud().ClearScripts());
    EXPECT_TRUE(PumpUntil([&] { return label->GetWindowText().str() == L"Office"; }, Ms(5000)));
    EXPECT_TRUE(PumpUntil([&] { return aliasInList(L"Office"); }))
        << Cloud().Requests().toStyledString().substr(0, 6000);
    EXPECT_EQ(text(L"ipAddress"), L"-") << "a printer without an address";
    // A refused rename leaves the name as it was, in the label, the edit and
    // the list, and says why in the cloud's own words.
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply("api", anyUpdate, 500, Json::Value(), 1,
                                                                    "该名称已被其他打印机使用")));
    const size_t sent = Cloud().Requests("api", anyUpdate).size();
    typeName(L"Refused");
    leaveByTab();
    ASSERT_TRUE(PumpUntil([&] { return Cloud().Requests("api", anyUpdate).size() > sent; }, Ms(5000)));
    EXPECT_TRUE(
        PumpUntil([] { return SOUI::FindWindow(nullptr, L"该名称已被其他打印机使用") != nullptr; }, Ms(5000)))
        << "no toast with the cloud's message";
    EXPECT_EQ(label->GetWindowText().str(), L"Office");
    EXPECT_EQ(edit->GetWindowText().str(), L"Office");
    EXPECT_FALSE(aliasInList(L"Refused"));

    // A rename while a list fetch is under way: that fetch may have read the
    // old name, so the list is fetched again once it has ended, although a
    // fetch of the same kind was running when the rename asked for one.
    {
        CTaskEvent release(false);
        struct RunningListFetch : CTask {
            explicit RunningListFetch(CTaskEvent& released) : CTask(nullptr, 0), gate(released) {
                SetType(TASK_TYPE_PRINTER_LIST);
            }
            bool Run() override { return gate.Wait(10000); }
            CTaskEvent& gate;
        };
        int64_t id = 0;
        for (const auto& p : dlg->PrinterAdapter()->GetData())
            if (p.equipmentAlias == L"Office") id = p.id;
        ASSERT_GT(id, 0);
        const std::string update = "/printEquipment/updatePrintEquipmentAndOptions/" + std::to_string(id);
        const size_t updates = Cloud().Requests("api", update).size();
        const size_t fetches = Cloud().Requests("api", "/printEquipment/findPrintEquipmentList").size();
        ASSERT_GT(CAsyncTask::GetInstance().PostTask(new RunningListFetch(release), true), 0);
        typeName(L"Hall");
        leaveByTab();
        ASSERT_TRUE(PumpUntil([&] { return Cloud().Requests("api", update).size() > updates; }, Ms(5000)));
        PumpUntil([] { return false; }, Ms(300));  // the rename's answer handled, its refresh refused
        EXPECT_TRUE(aliasInList(L"Hall")) << "the accepted name shows at once";
        release.Set();
        EXPECT_TRUE(PumpUntil(
            [&] {
                return Cloud().Requests("api", "/printEquipment/findPrintEquipmentList").size() > fetches;
            },
            Ms(5000)));
        PumpUntil([] { return false; }, Ms(500));  // that list's answer handled
        EXPECT_TRUE(aliasInList(L"Hall"));
    }

    // A refresh of the printer list keeps the page the user is on.
    auto* bar = dlg->FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    ASSERT_NE(bar, nullptr);
    bar->SetCurSel(1);
    for (const wchar_t* page : {L"self_help_print_page", L"printers_page", L"my_share_page"})
        dlg->FindChildByName(page)->SetVisible(page == std::wstring(L"printers_page") ? TRUE : FALSE, TRUE);
    Json::Value third;
    third["user"] = "amp";
    third["equipmentSn"] = "sn-c";
    third["computerNo"] = "another-computer";
    ASSERT_TRUE(Cloud().CreatePrinter(third)["id"].isIntegral());
    ClickNamed(L"btn_refresh_printer");
    ASSERT_TRUE(PumpUntil([&] { return dlg->PrinterAdapter()->getCount() == 3; }));
    EXPECT_TRUE(shown(L"printers_page"));
    EXPECT_FALSE(shown(L"self_help_print_page"));
    EXPECT_EQ(bar->GetCurSel(), 1);
    // The fast-print code of the selected printer is fetched and shown.
    auto* qr = dlg->FindChildByName2<SOUI::SImageWnd>(L"device_qrcode");
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return qr->GetImage() != nullptr; }));

    for (int scale : {100, 150}) {
        dlg->SetScale(scale);
        dlg->SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
        for (const wchar_t* page : {L"self_help_print_page", L"printers_page", L"my_share_page"}) {
            for (const wchar_t* other : {L"self_help_print_page", L"printers_page", L"my_share_page"})
                dlg->FindChildByName(other)->SetVisible(other == page ? TRUE : FALSE, TRUE);
            dlg->UpdateWindow();
            Shot("mainwnd_" + WideToUtf8(page) + "_" + std::to_string(scale));
        }
    }

    // A sign-out with a message: the window goes, the account's traces too.
    CLoginUtil::GetInstance().LogoutAsync(L"The authorization information has expired. Please log in again");
    ASSERT_TRUE(PumpUntil([&] { return !CUserInfo::IsLogin() && !dlg->IsWindowVisible(); }));
    EXPECT_EQ(dlg->PrinterAdapter()->getCount(), 0);
    EXPECT_EQ(dlg->Queue().Adapter()->getCount(), 0);
    EXPECT_TRUE(dlg->Queue().Selected().empty());
    EXPECT_EQ(text(L"user_id"), L"");
    EXPECT_EQ(text(L"user_name"), L"未登录");
    EXPECT_TRUE(dlg->FindChildByName(L"btn_login")->IsVisible(FALSE)) << "signing in is offered again";
}

// The fault alarm of a printer of the account, switched on through its
// dialog against the local cloud: a refusal leaves the dialog open with the
// user's choice, OK again sends it again, and once the cloud accepted
// "enabled" the dialog ends with 1 and the cloud keeps it.
TEST_F(MainWindowTest, ThePrintersAlarmIsSwitchedOnThroughItsDialog) {
    Json::Value spec;
    spec["equipmentName"] = "Alarm printer";
    ASSERT_TRUE(AddDemoPrinter("sn-alarm", spec)["id"].isIntegral());
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    const _HostPrinterInfo printer = dlg->PrinterAdapter()->GetData()[0];
    ASSERT_FALSE(printer.IsAlarmEnabled());

    std::vector<std::wstring> accepted;
    CExceptionMsgDlg alarm(printer,
                           [&](const _HostPrinterInfo& p) { accepted.push_back(p.alarmStatus.str()); });
    IdleScript script;
    // The first request is refused: the dialog stays open with the choice,
    // and OK again sends it again.
    const std::string path = "/printEquipment/settingAlarmStatus/" + std::to_string(printer.id);
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply("api", path, 500)));
    bool openAfterRefusal = false, choiceKept = false;
    script.Then([&] {
        ClickNamedIn(alarm, L"radio_open");
        ClickNamedIn(alarm, L"btn_ok");
        // A result is handed over before its task leaves the queue.
        if (!PumpUntil([&] { return alarm.Tasks().Running().empty(); }, Ms(10000))) {
            alarm.EndDialog(kEndCancel);  // the checks below fail
            return;
        }
        openAfterRefusal = alarm.IsWindow() && accepted.empty();
        choiceKept = alarm.FindChildByName(L"radio_open")->IsChecked() != FALSE;
        ClickNamedIn(alarm, L"btn_ok");
    });
    const intptr_t code = alarm.DoModal(dlg->m_hWnd);
    EXPECT_EQ(code, kEndOk);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_TRUE(choiceKept);
    EXPECT_EQ(accepted, std::vector<std::wstring>{L"enabled"});
    std::string stored;
    const Json::Value state = Cloud().State();
    for (const Json::Value& p : state["printers"])
        if (p["equipmentSn"].asString() == "sn-alarm") stored = p["alarmStatus"].asString();
    EXPECT_EQ(stored, "enabled");
}

// The fast-print code switched on in its dialog, opened from the printer
// page and used with the pointer: once the cloud stored it, the main
// window's row, its code panel and the save/copy overlay show it at once,
// and the dialog opened again starts from it.
TEST_F(MainWindowTest, TheFastPrintCodeSwitchedOnShowsInTheWindowAtOnce) {
    Json::Value spec;
    spec["equipmentName"] = "Code printer";
    spec["qrStatus"] = "disabled";
    ASSERT_TRUE(AddDemoPrinter("sn-qr", spec)["id"].isIntegral());
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    ASSERT_EQ(dlg->PrinterAdapter()->GetData()[0].qrStatus, L"disabled");
    ClickLeftBarEntry(2);
    ASSERT_TRUE(dlg->FindChildByName(L"printers_page")->IsVisible(TRUE));

    // The dialog's controls, where its layout puts them at 100 %: the
    // window's 5 dp shadow, then "open_check" at (20, 154) and "btn_ok"
    // 90 dp from the right and 46 dp from the bottom (70 x 32).
    bool dialogShown = false, storedOn = false;
    IdleScript script;
    SOUI::HWND qr = nullptr;
    auto pressInDialog = [&](int x, int y) {
        SOUI::RECT rc{};
        SOUI::GetWindowRect(qr, &rc);
        SOUI::CPoint pt(x >= 0 ? rc.left + x : rc.right + x, y >= 0 ? rc.top + y : rc.bottom + y);
        std::this_thread::sleep_for(Ms(600));
        SOUI::SInput::MouseMove(pt);
        SOUI::SInput::Click(pt);
    };
    std::function<void()> switchOn = [&] {
        qr = SOUI::GetForegroundWindow();
        if (!qr || qr == dlg->m_hWnd) {
            script.Then(switchOn);
            return;
        }
        dialogShown = true;
        pressInDialog(5 + 20 + 8, 5 + 154 + 8);
    };
    script.Then(switchOn);
    script.Then([&] { pressInDialog(-(5 + 90 - 35), -(5 + 46 - 16)); });
    script.Then([&] {
        storedOn = PumpUntil(
            [&] {
                for (const Json::Value& r : Cloud().Requests("api", "/printEquipment/settingQrCode/*"))
                    if (r["status"].asInt() == 200 && r["body"].asString() == "qrStatus=enabled") return true;
                return false;
            },
            Ms(10000));
        PumpUntil([] { return false; }, Ms(300));  // the answer reaches the dialog and the window
        SOUI::PostMessage(qr, SOUI::WM_COMMAND, SOUI::IDCANCEL, 0);
    });
    PressAt(dlg->FindChildByName(L"printer_qrcode")->GetWindowRect().CenterPoint());
    ASSERT_TRUE(PumpUntil([&] { return dialogShown && !SOUI::IsWindow(qr); }, Ms(20000)));
    EXPECT_TRUE(storedOn);
    EXPECT_EQ(dlg->PrinterAdapter()->GetData()[0].qrStatus, L"enabled") << "the row kept the old state";
    EXPECT_EQ(dlg->FindChildByName(L"printer_qrcode")->GetWindowText().str(), L"快印码已开启");
    EXPECT_TRUE(dlg->FindChildByName(L"qrcode_panel")->IsVisible(TRUE));
    // The code's picture arrives; the pointer over it offers save and copy.
    auto* image = dlg->FindChildByName2<SOUI::SImageWnd>(L"device_qrcode");
    ASSERT_TRUE(PumpUntil([&] { return image->GetImage() != nullptr; }, Ms(10000)));
    dlg->UpdateWindow();
    SOUI::CPoint over = dlg->FindChildByName(L"qrcode_img")->GetWindowRect().CenterPoint();
    SOUI::ClientToScreen(dlg->m_hWnd, &over);
    SOUI::SInput::MouseMove(over);
    EXPECT_TRUE(
        PumpUntil([&] { return dlg->FindChildByName(L"qrcode_mask")->IsVisible(TRUE) != FALSE; }, Ms(3000)))
        << "no save/copy overlay over the new code";
}

// "My share" chosen in the left bar shows the shared printer's people as
// they are now: someone who joined since the page was last shown gets a
// tile.
TEST_F(MainWindowTest, MyShareReloadsThePeopleWhoJoinedSince) {
    Json::Value spec;
    spec["equipmentName"] = "Shared printer";
    spec["shareStatus"] = "1";
    const Json::Value printer = AddDemoPrinter("sn-shared", spec);
    ASSERT_TRUE(printer["id"].isIntegral());
    const std::string path = "/printEquipmentShareBind/bindEquipmentList/" + printer["id"].asString();
    auto people = [&](int count) {
        Json::Value users(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value u;
            u["id"] = i + 1;
            u["shareEquipmentId"] = printer["id"];
            u["bindNickName"] = "member " + std::to_string(i + 1);
            u["bindTime"] = "2026-12-14 09:00:00";
            u["bindStatus"] = "1";
            users.append(u);
        }
        ASSERT_TRUE(Cloud().ClearScripts());
        ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply("api", path, 0, users, -1)));
    };
    people(1);
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    // One member and the tile that invites more.
    ASSERT_TRUE(PumpUntil([&] { return dlg->SharePage().Users()->getCount() == 2; }));
    ClickLeftBarEntry(2);
    // The sign-in's own fetches of the list (and of the people) are over
    // once no request came for a second.
    for (size_t seen = SIZE_MAX; seen != Cloud().Requests("api", path).size();) {
        seen = Cloud().Requests("api", path).size();
        PumpUntil([] { return false; }, Ms(1000));
    }
    people(2);  // someone joins meanwhile
    PumpUntil([] { return false; }, Ms(500));
    ASSERT_EQ(dlg->SharePage().Users()->getCount(), 2) << "reloaded without being asked";
    ClickLeftBarEntry(3);
    EXPECT_TRUE(dlg->FindChildByName(L"my_share_page")->IsVisible(TRUE));
    EXPECT_TRUE(PumpUntil([&] { return dlg->SharePage().Users()->getCount() == 3; }, Ms(5000)))
        << dlg->SharePage().Users()->getCount();
}

// A sign-out leaves the loading page under the login window and scans
// nothing; a scan of this computer's printers that ends after a quick
// sign-in does not cover the signed-in panel.
TEST_F(MainWindowTest, SignOutShowsTheLoadingPageAndALateScanCoversNoNewerPage) {
    ASSERT_TRUE(AddDemoPrinter("sn-page")["id"].isIntegral());
    Open();
    ASSERT_FALSE(CUserInfo::IsLogin());
    ASSERT_TRUE(dlg->ScanPage().IsScanning()) << "a signed-out start scans this computer";
    // The sign-in comes before the scan's answer (held back half a second).
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    CLoginUtil::GetInstance().StartAutoLogin();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; })) << dlg->GetPageState();
    ASSERT_TRUE(PumpUntil([&] { return !dlg->ScanPage().IsScanning(); }));
    PumpUntil([] { return false; }, Ms(200));
    EXPECT_EQ(dlg->GetPageState(), kPageSignedIn) << "the late scan covered the signed-in panel";

    CLoginUtil::GetInstance().LogoutAsync(L"");
    ASSERT_TRUE(PumpUntil([&] { return !CUserInfo::IsLogin() && !dlg->IsWindowVisible(); }));
    PumpUntil([] { return false; }, Ms(200));
    EXPECT_EQ(dlg->GetPageState(), kPageLoading);
    EXPECT_FALSE(dlg->ScanPage().IsScanning());
}

// The share page's "share a printer" button shows the printers page; the
// help links of the empty share and printer lists open their pages.
TEST_F(MainWindowTest, ThePagesHelpLinksAndTheShareButtonLeadOn) {
    KeepOpenedPages();
    // A printer of the account that nobody shares: the signed-in panel with
    // an empty share list.
    ASSERT_TRUE(AddDemoPrinter("sn-links")["id"].isIntegral());
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    auto* bar = dlg->FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; }));
    ClickLeftBarEntry(3);
    ASSERT_TRUE(
        PumpUntil([&] { return dlg->FindChildByName(L"btn_share_select_printer")->IsVisible(TRUE); }));
    ClickNamed(L"btn_share_select_printer");
    ASSERT_TRUE(PumpUntil([&] { return bar->GetItemData(bar->GetCurSel()) == 2; }, Ms(3000)));
    EXPECT_TRUE(dlg->FindChildByName(L"printers_page")->IsVisible());
    EXPECT_FALSE(dlg->FindChildByName(L"my_share_page")->IsVisible());

    ClickLeftBarEntry(3);
    ASSERT_TRUE(PumpUntil([&] { return dlg->FindChildByName(L"btn_how_share")->IsVisible(TRUE); }));
    ClickNamed(L"btn_how_share");
    ASSERT_TRUE(PumpUntil([&] { return opened.size() == 1u; }, Ms(3000)));

    // The printer was removed elsewhere: the refreshed list is empty.
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply(
        "api", "/printEquipment/findPrintEquipmentList", 0, Json::Value(Json::arrayValue), -1)));
    ClickLeftBarEntry(2);
    ClickNamed(L"btn_refresh_printer");
    ASSERT_TRUE(PumpUntil([&] { return dlg->FindChildByName(L"btn_how_add")->IsVisible(TRUE); }));
    ClickNamed(L"btn_how_add");
    ASSERT_TRUE(PumpUntil([&] { return opened.size() == 2u; }, Ms(3000)));
    // Through the sign-on of the signed-in user: the page is its service.
    EXPECT_NE(opened[0].find("%2Fdayin%2Fhelp_p3319.html"), std::string::npos) << opened[0];
    EXPECT_NE(opened[1].find("www.zarix.test%2Finstall"), std::string::npos) << opened[1];
}

// The settings menu's guide opens the help page through the sign-on; its
// feedback entry opens the feedback page as it is (no sign-on token).
TEST_F(MainWindowTest, TheSettingsMenusGuideAndFeedbackOpenTheirPages) {
    KeepOpenedPages();
    CLoginUtil::SetWebPageParamsSource([] { return WebPageParams{L"A1", L"ZarixPrinter", L"u-1"}; });
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    dlg->RunSettingCommand(kSettingCmdGuide);
    dlg->RunSettingCommand(kSettingCmdFeedback);
    CLoginUtil::SetWebPageParamsSource(nullptr);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0].find("%2Fdayin%2Fhelp"), std::string::npos) << opened[0];
    const std::string version = WideToUtf8(CAppContext::GetInstance().GetAppVersion());
    EXPECT_EQ(opened[1], "https://" + BuildSettings::Get("webHost") +
                             "/feedback?agent=A1&md=menu&productname=ZarixPrinter&productversion=" +
                             UrlEncode(version) + "&uuid=u-1");
}

// The advert of the local cloud: fetched after the sign-in, shown at the
// foot of the left panel with its show time kept, and a click opens its page
// only when that lies on one of the cloud's own hosts.
TEST_F(MainWindowTest, TheAdvertShowsAndOpensOnlyCloudPages) {
    KeepOpenedPages();
    // A printer, so that the signed-in panel with the advert shows.
    ASSERT_TRUE(AddDemoPrinter("sn-advert")["id"].isIntegral());
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    auto* ad = dlg->FindChildByName2<SOUI::SImageWnd>(L"img_advertise");
    ASSERT_NE(ad, nullptr);
    EXPECT_FALSE(ad->IsVisible(TRUE)) << "it follows the sign-in's lists";
    ASSERT_TRUE(PumpUntil([&] { return ad->IsVisible(TRUE) != FALSE; }));
    ASSERT_NE(ad->GetImage(), nullptr);
    EXPECT_GT(ad->GetImage()->Width(), 100) << "the advert's own picture";
    const Json::Value state = Cloud().State();
    const int64_t advertId = state["ads"][0]["id"].asInt64();
    EXPECT_EQ(dlg->AdvertPanel().Advert().id, advertId);
    EXPECT_FALSE(CUtility::GetAdShowTime(advertId, CUserInfo::GetUserInfo().userId).empty());
    for (int scale : {100, 150}) {
        dlg->SetScale(scale);
        dlg->SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
        dlg->UpdateWindow();
        Shot("mainwnd_advert_" + std::to_string(scale));
    }
    // The decoded picture leaves the window in the tray (or minimised) and
    // comes back from its file when the window shows again: the title bar's
    // close (to the tray, or minimised while no tray shows) and minimise
    // buttons are pressed, and the window comes back as the tray's menu and
    // the taskbar bring it.
    const int width = ad->GetImage()->Width();
    const std::pair<const wchar_t*, int> leaveAndReturn[] = {{L"btn_close", SOUI::SW_SHOWNORMAL},
                                                             {L"btn_min", SOUI::SW_RESTORE}};
    for (const auto& [leave, back] : leaveAndReturn) {
        SCOPED_TRACE(SOUI::WideToUtf8(leave));
        ClickNamed(leave);
        EXPECT_TRUE(PumpUntil([&] { return ad->GetImage() == nullptr; }, Ms(3000)));
        EXPECT_TRUE(ad->IsVisible(FALSE)) << "the advert itself stays";
        dlg->ShowWindow(back);
        ASSERT_TRUE(PumpUntil([&] { return ad->GetImage() != nullptr; }, Ms(3000)));
        EXPECT_EQ(ad->GetImage()->Width(), width);
    }

    ClickNamed(L"img_advertise");
    ASSERT_TRUE(PumpUntil([&] { return opened.size() == 1u; }, Ms(3000)));
    EXPECT_TRUE(IsCloudPage(opened[0])) << opened[0];

    // An advert that links elsewhere opens nothing.
    Json::Value foreign = state["ads"][0];
    foreign["id"] = 99;
    foreign["hyperLink"] = "https://ads.example.com/offer";
    Json::Value data(Json::arrayValue);
    data.append(foreign);
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply("ads", "/advertise/getAdList", 0, data)));
    dlg->AdvertPanel().Fetch();
    ASSERT_TRUE(PumpUntil([&] { return dlg->AdvertPanel().Advert().id == 99; }));
    ClickNamed(L"img_advertise");
    PumpUntil([&] { return opened.size() > 1u; }, Ms(1000));
    EXPECT_EQ(opened.size(), 1u);

    ClickNamed(L"btn_advertise_close");
    EXPECT_TRUE(PumpUntil([&] { return !ad->IsVisible(TRUE); }, Ms(3000)));
}

TEST_F(MainWindowTest, MaximisedTheWindowLosesItsFrameAndOffersRestore) {
    Open();
    ASSERT_TRUE(PumpUntil([&] { return !dlg->ScanPage().IsScanning(); }));
    dlg->ShowWindow(SOUI::SW_SHOWNORMAL);
    SOUI::SWindow* root = dlg->GetRoot();
    ASSERT_NE(root, nullptr);
    SOUI::SWindow* first = root->GetWindow(SOUI::GSW_FIRSTCHILD);
    SOUI::SWindow* restore = dlg->FindChildByName(L"btn_restore");
    SOUI::SWindow* maximise = dlg->FindChildByName(L"btn_max");
    ASSERT_TRUE(first && restore && maximise);
    const struct {
        const char* label;
        int show;
        bool maximised;
    } rows[] = {
        {"maximised", SOUI::SW_SHOWMAXIMIZED, true},
        {"restored", SOUI::SW_RESTORE, false},
    };
    for (const auto& row : rows) {
        dlg->ShowWindow(row.show);
        dlg->UpdateWindow();
        EXPECT_TRUE(
            PumpUntil([&] { return restore->IsVisible(FALSE) == (row.maximised ? TRUE : FALSE); }, Ms(3000)))
            << row.label;
        EXPECT_EQ(maximise->IsVisible(FALSE), row.maximised ? FALSE : TRUE) << row.label;
        // The frame's shadow padding goes while the window fills the screen.
        EXPECT_EQ(first->GetWindowRect().left == 0, row.maximised) << row.label;
    }
}

// The printers page as an enterprise administrator and as a member sees it
// (a printer of the enterprise that every member may use), for review at
// 100 and 150 %: no "My share" entry, the scope shown, and for a member no
// settings of the printer.
class EnterprisePages : public MainWindowTest, public testing::WithParamInterface<const char*> {};

TEST_P(EnterprisePages, PrinterPageForReview) {
    const std::string user = GetParam();
    Json::Value spec;
    spec["user"] = "admin@zarixdemo";
    spec["equipmentSn"] = "sn-company";
    spec["equipmentName"] = "Front desk printer";
    spec["computerNo"] = "another-computer";
    spec["equipmentStatus"] = "online";
    spec["useScope"] = "2";
    ASSERT_TRUE(Cloud().CreatePrinter(spec)["id"].isIntegral());
    // The stored sign-in of an enterprise account, as an earlier sign-in
    // with the password left it: with its role and enterprise.
    const UserInfo account = testsupport::CloudAccount(Cloud(), user);
    UserSystemInfo row;
    row.userID = account.userId;
    row.roleName = account.roleName;
    row.companyId = account.companyId;
    row.tgc = account.fid;
    row.userName = row.nickname = user;
    ASSERT_FALSE(row.userID.empty());
    ASSERT_FALSE(row.tgc.empty());
    const std::wstring root = Utf8ToWide(DataRoot());
    CPushDB::SetDataRootResolver([root] { return root; });
    CPushDB::GetInstance().ResetForTest();
    ASSERT_TRUE(CPushDB::GetInstance().ReplaceUserSystemTable(row));
    CPushDB::GetInstance().ResetForTest();
    Open();
    ASSERT_TRUE(PumpUntil([&] { return dlg->PrinterAdapter()->getCount() == 1; }));
    auto* bar = dlg->FindChildByName2<SOUI::SListBox>(L"lb_leftbar");
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < bar->GetCount(); ++i) EXPECT_NE(bar->GetItemData(i), 3u) << "no \"My share\" entry";
    const bool member = user.rfind("member", 0) == 0;
    EXPECT_EQ(dlg->FindChildByName(L"printParam")->IsDisabled(TRUE) != FALSE, member);
    for (int scale : {100, 150}) {
        ShowPageAt(*dlg, L"printers_page", scale);
        Shot("mainwnd_printers_" + user.substr(0, user.find('@')) + "_" + std::to_string(scale));
    }
}

INSTANTIATE_TEST_SUITE_P(Roles, EnterprisePages, testing::Values("admin@zarixdemo", "member@zarixdemo"));

// A personal account's share page with three members, a queue of 200 jobs
// in all five groups and the open user menu, for review at 100 and 150 %.
TEST_F(MainWindowTest, SharePageQueueAndUserMenuForReview) {
    Json::Value spec;
    spec["equipmentName"] = "Shared printer";
    spec["equipmentStatus"] = "online";
    spec["shareStatus"] = "1";
    const Json::Value printer = AddDemoPrinter("sn-shared", spec);
    ASSERT_TRUE(printer["id"].isIntegral());
    Json::Value users(Json::arrayValue);
    for (const char* name : {"Li Lei", "Han Meimei", "Wang Fang"}) {
        Json::Value u;
        u["id"] = static_cast<Json::Int64>(users.size() + 1);
        u["shareEquipmentId"] = printer["id"];
        u["bindNickName"] = name;
        u["bindAvatar"] =
            "https://" + Cloud().Host("files") + "/avatar/" + std::to_string(users.size()) + ".png";
        u["bindTime"] = "2026-12-14 09:00:00";
        u["bindStatus"] = "1";
        users.append(u);
    }
    const std::string path = "/printEquipmentShareBind/bindEquipmentList/" + printer["id"].asString();
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptReply("api", path, 0, users, -1)));
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return dlg->SharePage().Users()->getCount() == 4; }))
        << "three members and the tile that invites more";

    // 200 jobs of the five groups: printing, queued, converting, waiting for
    // a scan code, failed.
    ArrayStruct<_PrintInfo> jobs;
    const wchar_t* statuses[] = {L"1", L"0", L"6", L"5", L"3"};
    for (int i = 0; i < 200; ++i) {
        _PrintInfo job;
        job.printNo = SOUI::SStringW(Utf8ToWide("P" + std::to_string(i)));
        job.status = statuses[i % 5];
        job.equipmentSn = L"sn-shared";
        job.equipmentName = L"Shared printer";
        job.fileName = SOUI::SStringW(Utf8ToWide("quarterly report " + std::to_string(i) + ".pdf"));
        job.createTime = L"2026-12-14 09:08:07";
        if (i % 5 == 3) job.statusDesc = L"paper jam";
        jobs.push_back(job);
    }
    // After the queue that the sign-in fetches (the second request: the
    // first is left unread while the printer list is pending).
    ASSERT_TRUE(PumpUntil(
        [&] { return Cloud().Requests("api", "/printDocPrinting/findPrintDocPrintingList").size() >= 2; }));
    PumpUntil([] { return false; }, Ms(500));
    dlg->Queue().Adapter()->SetData(jobs);
    PumpUntil([] { return false; }, Ms(100));
    EXPECT_NE(dlg->FindChildByName(L"print_count_text")->GetWindowText().Find(L"200"), -1);
    SUrlImageLoader::Instance().WaitIdle(5000);
    for (int scale : {100, 150}) {
        const std::string at = "_" + std::to_string(scale);
        ShowPageAt(*dlg, L"self_help_print_page", scale);
        Shot("mainwnd_queue200" + at);
        ShowPageAt(*dlg, L"my_share_page", scale);
        Shot("mainwnd_share_members" + at);

        SMenuExFix menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENU:XML_MENU_USER", dlg->m_hWnd));
        IdleScript script;
        const std::string menuPng = BuildDir() + "/screenshots/desktop/usermenu" + at + ".png";
        bool rendered = false;
        script.Then([&] {
            rendered = menu.RenderToPng(menuPng);
            SMenuExFix::EndMenu(0);
        });
        EXPECT_EQ(menu.TrackPopupMenu(SOUI::TPM_RETURNCMD, 600, 60, dlg->m_hWnd, scale), 0);
        EXPECT_TRUE(rendered);
    }
}

// A job the cloud failed says why in its status's tooltip, in the user's
// language: the cloud's own reasons were shown in English.
TEST_F(MainWindowTest, AFailedJobsReasonFromTheCloudIsShownTranslated) {
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    ASSERT_TRUE(PumpUntil(
        [&] { return Cloud().Requests("api", "/printDocPrinting/findPrintDocPrintingList").size() >= 2; }));
    PumpUntil([] { return false; }, Ms(300));
    // The cloud's own reasons, and what the user of the Chinese pack reads.
    const std::vector<std::pair<std::wstring, std::wstring>> reasons = {
        {L"Cancelled", L"已取消"},
        {L"Conversion cancelled", L"转换已取消"},
        {L"Cleared by the host computer", L"已被打印主机清除"},
    };
    ArrayStruct<_PrintInfo> jobs;
    for (const auto& reason : reasons) {
        _PrintInfo job;
        job.printNo = SOUI::SStringW(L"F") + SOUI::SStringW(std::to_wstring(jobs.size()).c_str());
        job.status = L"3";
        job.statusDesc = reason.first.c_str();
        job.equipmentName = L"办公室";
        job.fileName = L"报告.pdf";
        job.createTime = L"2026-12-14 09:08:07";
        jobs.push_back(job);
    }
    dlg->Queue().Adapter()->SetData(jobs);
    ShowPageAt(*dlg, L"self_help_print_page", 100);
    auto* list = dynamic_cast<SOUI::SItemViewBase*>(dlg->FindChildByName(L"mclv_print_list"));
    ASSERT_NE(list, nullptr);
    std::vector<std::wstring> shown;
    for (int row = 0; row < static_cast<int>(reasons.size()); ++row) {
        SOUI::SItemPanel* panel = list->GetItemPanel(row);
        ASSERT_NE(panel, nullptr) << row;
        shown.push_back(panel->FindChildByName(L"txt_status")->GetToolTipText().c_str());
    }
    // The rows keep the jobs' order within their group.
    for (size_t i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(shown[i], reasons[i].second) << WideToUtf8(shown[i]);
}

// The busy spinners: the loading page's turns while the printer list loads
// and stops with "Failed to load data"; the fast-print code's turns over the
// empty picture while it downloads and goes with the picture, or with a
// failed download.
TEST_F(MainWindowTest, SpinnersTurnWhileTheListAndTheFastPrintCodeLoad) {
    Json::Value spec;
    spec["equipmentName"] = "Spinner printer";
    spec["qrStatus"] = "enabled";
    const Json::Value printer = AddDemoPrinter("sn-spinner", spec);
    ASSERT_TRUE(printer["id"].isIntegral());
    const std::string qrPath = "/printEquipment/getQrCode/" + printer["id"].asString();
    // Every printer list fails until the scripts are cleared: the program
    // may ask more than once (its push connection's sign-in asks too).
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptRaw(
        "api", "/printEquipment/findPrintEquipmentList", 500, "", 100, "text/plain")));
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    auto playing = [&](const wchar_t* name) {
        auto* gif = dlg->FindChildByName2<SOUI::SGifPlayer>(name);
        return gif && gif->IsVisible(TRUE) && gif->IsPlaying();
    };
    Open();
    ASSERT_EQ(dlg->GetPageState(), kPageLoading);
    EXPECT_TRUE(playing(L"loading_gif"));
    ASSERT_TRUE(PumpUntil([&] { return dlg->FindChildByName(L"btn_retry")->IsVisible(TRUE) != FALSE; }));
    EXPECT_FALSE(playing(L"loading_gif")) << "the list failed: nothing turns any more";
    EXPECT_FALSE(dlg->FindChildByName(L"loading_gif")->IsVisible(TRUE));

    // From here every fetch of the list is held, ahead of the failures, so
    // that none reaches the page before retry is pressed; the press may come
    // while another fetch of the list is still failing.
    const std::string listPath = "/printEquipment/findPrintEquipmentList";
    Json::Value holdList = testsupport::LocalCloud::ScriptHold("api", listPath, -1);
    holdList["first"] = true;
    ASSERT_TRUE(Cloud().Script(holdList));
    ClickNamed(L"btn_retry");
    EXPECT_TRUE(PumpUntil([&] { return playing(L"loading_gif"); }, Ms(5000)));
    // The list answers, and the code's picture is held until its spinner has
    // been seen, however long reaching the page takes.  Both calls come
    // from the window's own thread, so no answer is shown and no picture
    // asked for between them.
    ASSERT_TRUE(Cloud().ClearScripts());
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptHold("api", qrPath, -1)));
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; }))
        << "a press on retry while another fetch of the list fails is not lost";
    EXPECT_FALSE(playing(L"loading_gif"));
    ShowPageAt(*dlg, L"printers_page", 100);
    auto* qr = dlg->FindChildByName2<SOUI::SImageWnd>(L"device_qrcode");
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return playing(L"loading_big_gif"); }))
        << "the picture is held back; asked " << Cloud().Requests("api", qrPath).size() << " times";
    EXPECT_EQ(qr->GetImage(), nullptr);
    for (int scale : {100, 150}) {
        ShowPageAt(*dlg, L"printers_page", scale);
        Shot("mainwnd_qrcode_loading_" + std::to_string(scale));
    }
    EXPECT_TRUE(playing(L"loading_big_gif"));
    ASSERT_TRUE(Cloud().ClearScripts());
    ASSERT_TRUE(PumpUntil([&] { return qr->GetImage() != nullptr; }));
    EXPECT_FALSE(playing(L"loading_big_gif"));
    EXPECT_FALSE(dlg->FindChildByName(L"loading_big_gif")->IsVisible(TRUE));
}

// The badges of a printer row each stand clear of the others and of the
// row's texts at 100 and 150 %: "Default" (with "Offline" beside it) on the
// name's line, "Local Device" or "Printer Box" on the summary's line.  The
// default printer's badges lay over each other.
TEST_F(MainWindowTest, ThePrinterRowsBadgesDoNotOverlap) {
    ASSERT_TRUE(AddDemoPrinter("sn-badges")["id"].isIntegral());
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    PumpUntil([] { return false; }, Ms(300));
    struct Row {
        const char* label;
        const wchar_t* from;  // "0" this computer's, "2" a printer box
        bool offline;
        bool local;
    } rows[] = {{"default, local", L"0", false, true},
                {"default, offline, box", L"2", true, false},
                {"default, offline, local", L"0", true, true}};
    std::vector<_HostPrinterInfo> printers;
    for (const Row& r : rows) {
        _HostPrinterInfo p;
        p.id = static_cast<int64_t>(printers.size() + 1);
        p.equipmentName = L"办公室打印机一号楼三层东侧";
        p.equipmentSn = SOUI::SStringW(Utf8ToWide(r.label).c_str());
        p.defaultFlag = L"yes";
        p.equipmentStatus = r.offline ? L"offline" : L"online";
        p.equipmentFrom = r.from;
        p.computerNo = r.local ? CAppContext::GetInstance().GetDeviceUuid() : SOUI::SStringW(L"another");
        p.supportSingle = p.supportBlackWhite = 1;
        p.paperSizeIds = {9};
        printers.push_back(p);
    }
    dlg->PrinterAdapter()->SetData(printers);
    auto* list = dynamic_cast<SOUI::SItemViewBase*>(dlg->FindChildByName(L"mclv_printer_list"));
    ASSERT_NE(list, nullptr);
    for (int scale : {100, 150}) {
        ShowPageAt(*dlg, L"printers_page", scale);
        Shot("mainwnd_printer_badges_" + std::to_string(scale));
        for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
            SOUI::SItemPanel* panel = list->GetItemPanel(i);
            ASSERT_NE(panel, nullptr);
            const std::string at = std::string(rows[i].label) + " at " + std::to_string(scale);
            std::vector<std::pair<std::wstring, SOUI::CRect>> shown;
            for (const wchar_t* name : {L"default_status", L"offline_status", L"local_device", L"printer_box",
                                        L"txt_name", L"txt_tip"}) {
                SOUI::SWindow* w = panel->FindChildByName(name);
                ASSERT_NE(w, nullptr) << WideToUtf8(name);
                if (w->IsVisible(TRUE)) shown.emplace_back(name, w->GetWindowRect());
            }
            EXPECT_EQ(shown.size(), rows[i].offline ? 5u : 4u) << at;
            const SOUI::CRect whole = panel->GetWindowRect();
            for (size_t a = 0; a < shown.size(); ++a) {
                SOUI::CRect inside;
                EXPECT_TRUE(inside.IntersectRect(shown[a].second, whole) && inside == shown[a].second)
                    << WideToUtf8(shown[a].first) << " leaves the row, " << at;
                for (size_t b = a + 1; b < shown.size(); ++b) {
                    SOUI::CRect both;
                    EXPECT_FALSE(both.IntersectRect(shown[a].second, shown[b].second))
                        << WideToUtf8(shown[a].first) << " over " << WideToUtf8(shown[b].first) << ", " << at;
                }
            }
        }
    }
}

// The scan page's list of this computer's printers: its scroll bar stands
// beside the items, not a wide gap away from them, at 100 and 150 %.
TEST_F(MainWindowTest, TheScanPagesScrollBarStandsBesideItsList) {
    Open();
    ASSERT_TRUE(PumpUntil([&] { return !dlg->ScanPage().IsScanning(); }));
    std::vector<ScanItem> items;
    for (int i = 1; i <= 8; ++i)
        items.push_back({L"办公室打印机 " + std::to_wstring(i), L"A4 | 单面 | 黑白", true});
    for (int scale : {100, 150}) {
        dlg->SetScale(scale);
        dlg->SetWindowPos(nullptr, 0, 0, 960 * scale / 100, 640 * scale / 100,
                          SOUI::SWP_NOMOVE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
        dlg->SetPageState(kPagePrintersFound);
        auto* list = dynamic_cast<SOUI::SPanel*>(dlg->FindChildByName(L"printer_lists"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(FillScanList(list, items));
        dlg->UpdateWindow();
        Shot("mainwnd_scan_list_" + std::to_string(scale));
        ASSERT_TRUE(list->HasScrollBar(TRUE)) << "eight printers do not fit";
        const std::vector<SOUI::SWindow*> boxes = ScanItemBoxes(list);
        ASSERT_EQ(boxes.size(), items.size());
        const int gap = list->GetScrollBarRect(TRUE).left - boxes[0]->GetWindowRect().right;
        EXPECT_GE(gap, 0) << "at " << scale;
        EXPECT_LE(gap, 12 * scale / 100) << "at " << scale;
    }
}
