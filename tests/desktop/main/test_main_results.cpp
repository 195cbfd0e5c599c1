// The real main window offscreen against the local cloud, at what it shows
// when its requests answer: the loading page's retry while another fetch of
// the printer list is held, a fast-print code whose picture fails, a pushed
// job that fails to print, the window's size across a sign-out and sign-in,
// and the printer rows' icons at 100 and 150 %.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/adapter/printermcadapter.h"
#include "desktop/adapter/printmcadapter.h"
#include "desktop/main/maindlg.h"
#include "desktop/main/mainpages.h"
#include "desktop/uicontrol/straysvc.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/sitempanel.h"
#include "platform/soui/ui/sitemview.h"
#include "socket/socketrecords.h"
#include "task/printertask.h"
#include "task/printstatussender.h"
#include "tests/desktop/main/mainwindowfixture.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"

namespace {

class MainResultsTest : public MainWindowFixture {
protected:
    void SetUp() override {
        GetOffscreenTray().Reset();
        MainWindowFixture::SetUp();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        CAppContext::GetInstance().SetHostPrinterFlag(false);
    }
    // A printer of the account "demo" (the local cloud's record), this
    // computer's when local.
    Json::Value AddPrinter(const std::string& sn, bool local, const std::string& qrStatus = "") {
        Json::Value spec;
        spec["equipmentName"] = "ZarixNoSuchQueue-" + sn;
        if (local) spec["computerNo"] = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
        if (!qrStatus.empty()) spec["qrStatus"] = qrStatus;
        return AddDemoPrinter(sn, spec);
    }
    bool Playing(const wchar_t* name) {
        auto* gif = dlg->FindChildByName2<SOUI::SGifPlayer>(name);
        return gif && gif->IsVisible(TRUE) && gif->IsPlaying();
    }
};

// Retry on the loading page while another fetch of the printer list is
// still on its way (held by the cloud): the press is not lost to that
// fetch.  When the held fetch fails, the list is fetched again and the page
// reaches the signed-in panel.
TEST_F(MainResultsTest, RetryWhileAnotherFetchOfTheListIsHeldFetchesItAgain) {
    ASSERT_TRUE(AddPrinter("sn-retry", false)["id"].isIntegral());
    const std::string listPath = "/printEquipment/findPrintEquipmentList";
    ASSERT_TRUE(
        Cloud().Script(testsupport::LocalCloud::ScriptRaw("api", listPath, 500, "", -1, "text/plain")));
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return dlg->FindChildByName(L"btn_retry")->IsVisible(TRUE) != FALSE; }));
    auto calls = [&] { return Cloud().Requests("api", listPath); };
    auto inFlight = [&](const Json::Value& all) {
        for (const Json::Value& c : all)
            if (c["status"].isNull()) return true;
        return false;
    };
    // The window's own fetches (the sign-in's, the push connection's) have
    // ended: no new call of the list and none answering for a second.
    ASSERT_TRUE(PumpUntil([&] { return dlg->IsConnectedIndicator(); }));
    bool quiet = false;
    for (int i = 0; i < 30 && !quiet; ++i) {
        const Json::Value seen = calls();
        PumpUntil([] { return false; }, Ms(1000));
        quiet = !inFlight(seen) && calls().size() == seen.size();
    }
    ASSERT_TRUE(quiet);
    // Another fetch of the list (as a pushed change asks for one), held by
    // the cloud and then refused.
    Json::Value held = testsupport::LocalCloud::ScriptRaw("api", listPath, 500, "", 1, "text/plain");
    held["hold"] = true;
    held["first"] = true;
    ASSERT_TRUE(Cloud().Script(held));
    const size_t before = calls().size();
    ASSERT_GE(dlg->StartPrinterListTask(TASK_TYPE_PRINTER_LIST), 0);
    ASSERT_TRUE(PumpUntil([&] { return inFlight(calls()); }));
    ClickNamed(L"btn_retry");
    EXPECT_TRUE(PumpUntil([&] { return Playing(L"loading_gif"); }, Ms(5000)));
    ASSERT_TRUE(Cloud().ClearScripts());  // the held fetch answers 500
    EXPECT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn; }))
        << "the list was asked for " << calls().size() - before << " times from the hold on";
    EXPECT_GE(calls().size(), before + 2);
    EXPECT_FALSE(Playing(L"loading_gif"));
}

// The fast-print code's picture cannot be fetched (the cloud answers 500):
// its spinner stops and goes, leaving the empty picture.
TEST_F(MainResultsTest, TheFastPrintCodesSpinnerStopsWhenItsPictureFails) {
    const Json::Value printer = AddPrinter("sn-qr-fails", false, "enabled");
    ASSERT_TRUE(printer["id"].isIntegral());
    const std::string qrPath = "/printEquipment/getQrCode/" + printer["id"].asString();
    ASSERT_TRUE(Cloud().Script(testsupport::LocalCloud::ScriptRaw("api", qrPath, 500, "", -1, "text/plain")));
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    ShowPageAt(*dlg, L"printers_page", 100);
    ASSERT_TRUE(PumpUntil([&] { return !Cloud().Requests("api", qrPath).empty(); }));
    EXPECT_TRUE(PumpUntil([&] { return !Playing(L"loading_big_gif"); }, Ms(10000)));
    EXPECT_FALSE(dlg->FindChildByName(L"loading_big_gif")->IsVisible(TRUE));
    auto* qr = dlg->FindChildByName2<SOUI::SImageWnd>(L"device_qrcode");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->GetImage(), nullptr);
    for (int scale : {100, 150}) {
        ShowPageAt(*dlg, L"printers_page", scale);
        Shot("mainwnd_qrcode_failed_" + std::to_string(scale));
    }
}

// A pushed job for this computer's printer that cannot be printed (its
// queue does not exist here): the window sends the job's status "3" with
// the reason, and the queue's row shows the failure.
TEST_F(MainResultsTest, AFailedHostPrintIsReportedToTheCloudAndShownInItsRow) {
    const Json::Value printer = AddPrinter("sn-host-fails", true);
    ASSERT_TRUE(printer["id"].isIntegral());
    // Job statuses go out on the push connection, as the program sends them.
    CWebSocketPrintStatusSender sender;
    SetPrintStatusSender(&sender);
    struct Uninstall {
        ~Uninstall() { SetPrintStatusSender(nullptr); }
    } uninstall;
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    ASSERT_TRUE(PumpUntil([&] { return dlg->HostPrintTasks().size() == 1; }));
    Json::Value push;
    push["action"] = 4;
    push["user"] = "demo";
    push["equipmentId"] = printer["id"];
    push["fileName"] = "fails.pdf";
    push["pdfPages"] = 1;
    push["printingCopies"] = 1;
    push["paperSize"] = "A4";
    const std::string printNo = Cloud().Push(push)["data"]["printNo"].asString();
    ASSERT_FALSE(printNo.empty());
    auto status = [&] { return Cloud().State()["jobs"][printNo]["status"].asString(); };
    EXPECT_TRUE(PumpUntil([&] { return status() == "3"; }, Ms(60000))) << "the cloud has " << status();
    auto row = [&]() -> _PrintInfo {
        for (const _PrintInfo& job : dlg->Queue().Adapter()->GetData())
            if (WideToUtf8(job.printNo.str()) == printNo) return job;
        return {};
    };
    EXPECT_TRUE(PumpUntil([&] { return row().status == L"3"; }, Ms(10000)))
        << "the row shows \"" << WideToUtf8(row().status.str()) << "\"";
    EXPECT_FALSE(row().statusDesc.IsEmpty());
}

// A sign-out and the next sign-in in one run leave the window at the size
// it opened with, at 100 and 150 %: the layout's size at the scale.
class WindowSizeTest : public MainResultsTest, public testing::WithParamInterface<int> {};

TEST_P(WindowSizeTest, TheWindowKeepsItsSizeAcrossASignOutAndSignIn) {
    const int scale = GetParam();
    SOUI::SVirtualScreen::SetMonitors(
        {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), scale}});
    ASSERT_TRUE(AddPrinter("sn-size", false)["id"].isIntegral());
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    Open();
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn && dlg->IsWindowVisible(); }));
    SOUI::CRect first;
    dlg->GetWindowRect(&first);
    EXPECT_EQ(first.Width(), 960 * scale / 100);
    EXPECT_EQ(first.Height(), 640 * scale / 100);
    CLoginUtil::GetInstance().LogoutAsync(L"");
    ASSERT_TRUE(PumpUntil([&] { return !CUserInfo::IsLogin() && !dlg->IsWindowVisible(); }));
    // Signed in again as the sign-on leaves it: a new ticket stored.
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    ASSERT_TRUE(CLoginUtil::GetInstance().RepeatAutoLogin());
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPageSignedIn && dlg->IsWindowVisible(); }));
    SOUI::CRect again;
    dlg->GetWindowRect(&again);
    EXPECT_EQ(again.Width(), first.Width());
    EXPECT_EQ(again.Height(), first.Height());
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowSizeTest, testing::Values(100, 150));

// Each printer row shows a printer drawn on its state's colour, at 100 and
// 150 %: grey offline, the accent online, pale gold and orange for a
// charged printer offline and online.  Not a square of one colour: the
// middle of the icon holds the white printer as well as the colour.  The
// colour is not the only cue: offline grey and charged-offline gold are
// nearly alike, so each state draws a shape of its own.
TEST_F(MainResultsTest, ThePrinterRowsIconsDrawAPrinterOnTheStatesColourInAShapeOfItsOwn) {
    ASSERT_TRUE(AddDemoPrinter("sn-icons")["id"].isIntegral());
    ASSERT_NO_FATAL_FAILURE(OpenSignedIn(1));
    struct Row {
        const char* label;
        bool online;
        int priceListId;
        SOUI::COLORREF face;
    } rows[] = {{"offline", false, 0, SOUI::RGB(0xc5, 0xc8, 0xce)},
                {"online", true, 0, SOUI::RGB(0x57, 0x60, 0xc9)},
                {"charged, offline", false, 3, SOUI::RGB(0xd9, 0xc3, 0x8c)},
                {"charged, online", true, 3, SOUI::RGB(0xff, 0x99, 0x00)}};
    auto near = [](SOUI::COLORREF a, SOUI::COLORREF b) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 16)
                return false;
        return true;
    };
    std::vector<_HostPrinterInfo> printers;
    for (const Row& r : rows) {
        _HostPrinterInfo p;
        p.id = static_cast<int64_t>(printers.size() + 1);
        p.equipmentName = SOUI::SStringW(Utf8ToWide(r.label).c_str());
        p.equipmentStatus = r.online ? L"online" : L"offline";
        p.priceListId = r.priceListId;
        p.computerNo = L"another";
        printers.push_back(p);
    }
    dlg->PrinterAdapter()->SetData(printers);
    auto* list = dynamic_cast<SOUI::SItemViewBase*>(dlg->FindChildByName(L"mclv_printer_list"));
    ASSERT_NE(list, nullptr);
    // The light (white) pixels of a pixel turned to grey: the printer and
    // the marks of its state, not the face of any state colour.
    auto light = [](SOUI::COLORREF c) {
        const int grey = (299 * static_cast<int>(c & 0xFF) + 587 * static_cast<int>((c >> 8) & 0xFF) +
                          114 * static_cast<int>((c >> 16) & 0xFF)) /
                         1000;
        return grey >= 232;
    };
    for (int scale : {100, 150}) {
        ShowPageAt(*dlg, L"printers_page", scale);
        Shot("mainwnd_printer_icons_" + std::to_string(scale));
        SOUI::IRenderTarget* pixels = dlg->GetMemRenderTarget();
        ASSERT_NE(pixels, nullptr);
        // Each state's icon in greyscale, its light pixels row by row.
        std::vector<std::vector<bool>> shapes;
        for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
            SOUI::SItemPanel* panel = list->GetItemPanel(i);
            ASSERT_NE(panel, nullptr);
            SOUI::SWindow* icon = panel->FindChildByName(L"printer_ico");
            ASSERT_NE(icon, nullptr);
            SOUI::CRect at = icon->GetWindowRect();
            at.OffsetRect(panel->GetItemRect().TopLeft());
            EXPECT_EQ(at.Width(), 28 * scale / 100);
            shapes.emplace_back();
            for (int y = at.top; y < at.bottom; ++y)
                for (int x = at.left; x < at.right; ++x)
                    shapes.back().push_back(light(pixels->GetPixel(x, y)));
            // The middle half of the icon, away from its rounded corners.
            at.DeflateRect(at.Width() / 4, at.Height() / 4);
            int face = 0, white = 0;
            for (int y = at.top; y < at.bottom; ++y)
                for (int x = at.left; x < at.right; ++x) {
                    const SOUI::COLORREF c = pixels->GetPixel(x, y);
                    face += near(c, rows[i].face);
                    white += near(c, SOUI::RGB(255, 255, 255));
                }
            const int all = at.Width() * at.Height();
            const std::string what = std::string(rows[i].label) + " at " + std::to_string(scale);
            EXPECT_GE(face * 10, all) << what << ": the state's colour is missing";
            EXPECT_GE(white * 4, all) << what << ": no printer on the colour";
        }
        // Told apart without colour (in greyscale, by a colour-blind
        // user): every two states' shapes differ in a twentieth of the
        // icon at least.
        for (size_t i = 0; i < shapes.size(); ++i)
            for (size_t j = i + 1; j < shapes.size(); ++j) {
                ASSERT_EQ(shapes[i].size(), shapes[j].size());
                size_t differ = 0;
                for (size_t k = 0; k < shapes[i].size(); ++k) differ += shapes[i][k] != shapes[j][k];
                EXPECT_GE(differ * 20, shapes[i].size())
                    << rows[i].label << " and " << rows[j].label << " at " << scale
                    << ": the same shape in greyscale (" << differ << " pixels differ)";
            }
    }
}

}  // namespace

// A push notice comes on the connection's thread, which the UI thread waits
// for when it connects anew (a sign-in while the last connection closes):
// the notice must not wait for the UI thread, and the window still gets it,
// of its own type.  Each notice is given on a thread the UI thread joins, as
// a new connection joins the last one's.
TEST_F(MainResultsTest, APushNoticeDoesNotWaitForTheUiThreadThatWaitsForItsConnection) {
    Open();
    auto noticeFromJoinedThread = [&](int action, SocketInfo* info) {
        std::promise<void> given;
        std::future<void> done = given.get_future();
        std::thread connection([&] {
            dlg->OnMessage(action, info);
            given.set_value();
        });
        const bool returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // Run what the notice waits for, so that the thread ends either way.
        PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        connection.join();
        return returned;
    };
    SocketBoolReply heard;
    heard.action = SOCKET_ACTION_HEART;
    heard.data = true;
    EXPECT_TRUE(noticeFromJoinedThread(SOCKET_ACTION_HEART, &heard)) << "the notice waited for the UI thread";
    auto status = [&] { return dlg->FindChildByName(L"socket_txt")->GetWindowText(); };
    EXPECT_TRUE(PumpUntil([&] { return status() == dlg->Tr(L"Service connection succeeded"); }, Ms(5000)))
        << WideToUtf8(status().str());
    EXPECT_TRUE(noticeFromJoinedThread(SOCKET_ACTION_CLOSED, nullptr))
        << "the notice waited for the UI thread";
    EXPECT_TRUE(PumpUntil([&] { return status() != dlg->Tr(L"Service connection succeeded"); }, Ms(5000)))
        << WideToUtf8(status().str());
}
