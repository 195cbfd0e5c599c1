// The main window's own scan page against the local cloud: a signed-in
// account without printers sees this computer's printers (a fake spooler)
// as check boxes, an offline one not checkable; "OK to add" counts the
// checked ones and adds them, a name with "&" included, by the shared add
// worker; the success dialog follows and the window moves to its printers.
// Without a readable identifier of this computer nothing is added and the
// window says why.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "desktop/main/maindlg.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/uicontrol/surlimg.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/spooler/fakespooler.h"
#include "tests/desktop/main/mainwindowfixture.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

class MainScanTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        spooler = std::make_shared<platform::FakeSpooler>();
        CPrinterModule::GetInstance()->SetSpooler(spooler);
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        CPrinterModule::GetInstance()->SetSpooler(nullptr);
    }
    void Put(const std::wstring& name, uint32_t status = 0) {
        spooler->PutPrinter(platform::FakeSpooler::MakePrinter(name, {9, 11}, true, true));
        spooler->SetPrinterStatus(name, status);
    }
    void Click(SOUI::SWindow* w) {
        ASSERT_NE(w, nullptr);
        dlg->UpdateWindow();
        SOUI::CPoint pt = w->GetWindowRect().CenterPoint();
        SOUI::ClientToScreen(dlg->m_hWnd, &pt);
        SOUI::SInput::MouseMove(pt);
        SOUI::SInput::Click(pt);
        PumpUntil([] { return true; });
    }
    std::vector<SOUI::SWindow*> Items() {
        std::vector<SOUI::SWindow*> items;
        SOUI::SWindow* list = dlg->FindChildByName(L"printer_lists");
        for (int i = 0; list && i < list->GetChildrenCount(); ++i) items.push_back(list->GetChild(i));
        return items;
    }

    static std::string ReviewPng(const std::string& name) {
        const std::string dir = BuildDir() + "/printer-png";
        fs::create_directories(dir);
        return dir + "/" + name;
    }

    std::shared_ptr<platform::FakeSpooler> spooler;
};

TEST_F(MainScanTest, ScanPageAddsTheCheckedPrintersByTheirRealNames) {
    Put(L"R&D Laser");
    Put(L"Lobby");
    Put(L"Cellar", platform::PRINTER_STATUS_OFFLINE);
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    dlg = std::make_unique<CMainDlg>();
    ASSERT_TRUE(dlg->Create(nullptr));
    ASSERT_TRUE(CUserInfo::IsLogin());
    // An account without printers: this computer's printers are offered.
    ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPagePrintersFound; })) << dlg->GetPageState();
    std::vector<SOUI::SWindow*> items = Items();
    ASSERT_EQ(items.size(), 3u);
    for (SOUI::SWindow* item : items) Click(item);  // the offline one stays unchecked
    SOUI::SWindow* add = dlg->FindChildByName(L"btn_add");
    EXPECT_EQ(WideToUtf8(add->GetWindowText().str()), "确定添加 (2/3)");

    // The success dialog runs over the window once both are added; the
    // main window's close event ends it (no settings dialog then).
    bool successShown = false;
    IdleScript script;
    std::function<void()> endSuccess = [&] {
        if (dlg->IsWindowEnabled()) {
            script.Then(endSuccess);
            return;
        }
        successShown = true;
        EventMianDlgClose evt;
        SOUI::SNotifyCenter::getSingletonPtr()->FireEventSync(&evt);
    };
    script.Then(endSuccess);
    Click(add);
    ASSERT_TRUE(PumpUntil([&] { return successShown && dlg->GetPageState() == kPageSignedIn; }));

    std::set<std::string> named;
    const Json::Value printers = Cloud().State()["printers"];
    for (const std::string& id : printers.getMemberNames())
        named.insert(printers[id]["equipmentName"].asString());
    EXPECT_EQ(named, (std::set<std::string>{"R&D Laser", "Lobby"}));
    EXPECT_EQ(Cloud().Requests("api", "/printEquipment/getQrCodePoster/*").size(), 2u);
}

// No machine id, no hardware fact and no installer's identifier: the
// cloud would get an empty "computerNo".  Nothing is sent; the toast says
// in Chinese what is wrong and what to do, and the status line why the
// service is not connected (its tip what to do); no push connection is
// tried meanwhile.  Once the identifier can be read, the window connects
// and its status line says so.  Review images at 100 % and 150 % in
// printer-png/.
TEST_F(MainScanTest, WithoutAComputerIdNothingIsAddedAndTheUserIsToldWhy) {
    testsupport::TempDir hardware("no-hwid"), registry("no-registry");
    std::optional<testsupport::ScopedEnv> hardwareRoot, registryRoot;
    hardwareRoot.emplace("ZARIX_HWID_ROOT", hardware.path());
    registryRoot.emplace("ZARIX_REGISTRY_ROOT", registry.path());
    CAppContext::GetInstance().ResetDeviceUuidForTest();
    ASSERT_TRUE(CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty());
    Put(L"Lobby");
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    const std::string told = "无法读取本机的设备标识，请让管理员运行 systemd-machine-id-setup 后重试";
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        SOUI::SVirtualScreen::SetMonitors(
            {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), scale}});
        dlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(dlg->Create(nullptr));
        ASSERT_TRUE(PumpUntil([&] { return dlg->GetPageState() == kPagePrintersFound; }))
            << dlg->GetPageState();
        SOUI::SWindow* status = dlg->FindChildByName(L"socket_txt");
        EXPECT_EQ(WideToUtf8(status->GetWindowText().str()), "无法读取本机标识");
        EXPECT_EQ(status->GetToolTipText(), SOUI::SStringW(CAppContext::kDeviceUuidMissingText));

        std::vector<SOUI::SWindow*> items = Items();
        ASSERT_EQ(items.size(), 1u);
        Click(items[0]);
        SOUI::SWindow* add = dlg->FindChildByName(L"btn_add");
        Click(add);
        std::set<std::string> toasts;  // every toast text seen (a toast fades after seconds)
        SToastImpl* shown = nullptr;
        EXPECT_TRUE(PumpUntil([&] {
            for (SToastImpl* toast : ShownToasts()) {
                toasts.insert(WideToUtf8(toast->Text().str()));
                if (WideToUtf8(toast->Text().str()) == told) shown = toast;
            }
            return shown != nullptr;
        })) << "toasts: "
            << ::testing::PrintToString(toasts);
        const std::string s = std::to_string(scale);
        if (shown) {
            EXPECT_TRUE(shown->RenderToPng(ReviewPng("no_computer_id_toast_" + s + ".png")));
        }
        EXPECT_TRUE(PumpUntil([&] { return !add->IsDisabled(TRUE); })) << "the page stays usable";
        EXPECT_TRUE(Cloud().Requests("api", "/printEquipment/addPrintEquipmentAndOptions").empty());
        EXPECT_TRUE(Cloud().State()["printers"].empty());
        EXPECT_EQ(dlg->GetPageState(), kPagePrintersFound);
        // The status line shows on the pages with the left bar.
        dlg->SetPageState(kPageSignedIn);
        dlg->UpdateWindow();
        EXPECT_TRUE(dlg->RenderToPng(ReviewPng("no_computer_id_main_" + s + ".png")));
        EXPECT_EQ(Cloud().PushConnections().size(), 0u) << "the push connection waits for an identifier";
        if (scale == 150) {
            // The identifier can be read again: the window's reconnect task
            // (every 10 s) connects and signs in.
            hardwareRoot.reset();
            registryRoot.reset();
            CAppContext::GetInstance().ResetDeviceUuidForTest();
            EXPECT_TRUE(PumpUntil([&] { return WideToUtf8(status->GetWindowText().str()) == "服务连接成功"; },
                                  testsupport::kReadyWait))
                << WideToUtf8(status->GetWindowText().str());
            const Json::Value connections = Cloud().PushConnections();
            ASSERT_EQ(connections.size(), 1u);
            EXPECT_TRUE(connections[0]["signedIn"].asBool()) << connections;
            EXPECT_EQ(connections[0]["computerNo"].asString(),
                      WideToUtf8(CAppContext::GetInstance().GetDeviceUuid(false).str()));
        }
        // As the next start of the program finds it.
        DestroyAllToasts();
        dlg->DestroyWindow();
        dlg.reset();
        CLoginUtil::GetInstance().Shutdown();
        CLoginUtil::GetInstance().ResetForTest();
        CHostPrintersModule::GetInstance()->Clear();
    }
}

}  // namespace
