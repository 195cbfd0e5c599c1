// The main window's own scan page against the local cloud: a signed-in
// account without printers sees this computer's printers (a fake spooler)
// as check boxes, an offline one not checkable; "OK to add" counts the
// checked ones and adds them, a name with "&" included, by the shared add
// worker; the success dialog follows and the window moves to its printers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "desktop/maindlg.h"
#include "desktop/uicontrol/surlimg.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/spooler/fakespooler.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/usesettings.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

std::string BuildDir() {
    const char* b = std::getenv("ZARIX_BUILD_DIR");
    return b ? b : ".";
}

bool PumpUntil(const std::function<bool()>& cond, Ms timeout = Ms(20000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (SOUI::SMessageLoop::GetCurrent()->PumpPending() > 0) {
        }
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        SOUI::WaitMessageTimeout(10);
    }
}

class MainScanTest : public testsupport::LocalCloudTest {
protected:
    static void SetUpTestSuite() {
        LocalCloudTest::SetUpTestSuite();
        for (const char* sub : {"data", "run", "services", "config"}) fs::create_directories(Root() / sub);
        chmod((Root() / "run").c_str(), 0700);
        setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Root() / "run").c_str(), 1);
        setenv("ZARIX_FAKE_SERVICE_DIR", (Root() / "services").c_str(), 1);
    }
    void SetUp() override {
        LocalCloudTest::SetUp();
        testsupport::UseSettingsFile(Cloud().ClientSettings(), Root() / "settings.json");
        SOUI::SVirtualScreen::SetMonitors(
            {{SOUI::CRect(0, 0, 1920, 1080), SOUI::CRect(0, 0, 1920, 1040), 100}});
        DesktopToolkitOptions options;
        options.resourceFolder = BuildDir() + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        spooler = std::make_shared<platform::FakeSpooler>();
        CPrinterModule::GetInstance()->SetSpooler(spooler);
    }
    void TearDown() override {
        CAsyncTask::GetInstance().CancelAll(true);
        PumpUntil([] { return CAsyncTask::GetInstance().Count() == 0; }, Ms(5000));
        SUrlImageLoader::Instance().Shutdown();
        if (dlg && dlg->IsWindow()) dlg->DestroyWindow();
        dlg.reset();
        CLoginUtil::GetInstance().SetSink(nullptr);
        CLoginUtil::GetInstance().Shutdown();
        CLoginUtil::GetInstance().ResetForTest();
        UserInfo none;
        CUserInfo::SetUserInfo(none, false);
        CHostPrintersModule::GetInstance()->Clear();
        CPushDB::GetInstance().ResetForTest();
        CPrinterModule::GetInstance()->SetSpooler(nullptr);
        fs::remove_all(Root() / "data");
        fs::create_directories(Root() / "data");
        toolkit.reset();
    }
    static fs::path Root() {
        static testsupport::TempDir dir("zarix-mainscan");
        return dir.path();
    }
    static std::string DataRoot() { return (Root() / "data/Zarix Software/ZarixPrinter/").string(); }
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

    std::unique_ptr<DesktopToolkit> toolkit;
    std::shared_ptr<platform::FakeSpooler> spooler;
    std::unique_ptr<CMainDlg> dlg;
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

}  // namespace
