// The find-device dialog on a private CUPS against the local cloud, as a
// user with real queues meets it: queues whose names hold "&" and markup,
// and a stopped one, are offered, added one request after another with the
// real server module, listed by the cloud afterwards, and not offered again:
// the dialog then says that every printer of this computer is added.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/printer/scanprinterdlg.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/cloudwindow.h"
#include "usersystem/ctoken.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace {

using namespace SOUI;

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

class PrinterCupsTest : public CloudWindowTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloudWindowTest::SetUp());
        ASSERT_FALSE(SignIn("demo").fid.empty());
    }
    void Click(SHostWnd& dlg, SWindow* w) {
        ASSERT_NE(w, nullptr);
        Advance(1000, 100);  // no double click on the fake clock
        dlg.UpdateWindow();
        CPoint pt = w->GetWindowRect().CenterPoint();
        ClientToScreen(dlg.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
};

TEST_F(PrinterCupsTest, RealQueuesAreOfferedAddedToTheCloudAndThenNotOfferedAgain) {
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    const std::vector<std::string> queues = {"R&D-Laser", "<i>Lab&Co>", "Stopped-Queue"};
    for (const std::string& q : queues)
        ASSERT_TRUE(cups.AddQueue(q, zarixtest::QueueKind::Copy)) << cups.LastError();
    ASSERT_TRUE(cups.RunTool({"cupsdisable", "Stopped-Queue"}));

    CPrinterModule printers;  // over the private CUPS (CUPS_SERVER)
    CHostPrintersModule hosts;
    ScanDialogOutside outside;
    outside.printers = &printers;
    outside.hostPrinters = &hosts;
    std::vector<int64_t> posters;
    outside.printPoster = [&](int64_t id) { posters.push_back(id); };
    outside.posterOff = [] { return false; };
    int added = 0;
    outside.runSuccess = [&](HWND, int count, const std::wstring&, bool&) {
        added = count;
        return kEndOk;
    };
    std::set<std::wstring> offered;
    {
        CScanPrinterDlg dlg(outside);
        IdleScript script;
        script.Then([&] { dlg.Scan(); });
        script.Then([&] {
            for (const ScanItem& item : dlg.Items()) {
                offered.insert(item.name);
                EXPECT_TRUE(item.online) << WideToUtf8(item.name);
            }
            SWindow* list = dlg.FindChildByName(L"printer_lists");
            for (int i = 0; list && i < list->GetChildrenCount(); ++i) Click(dlg, list->GetChild(i));
        });
        script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_add")); });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    }
    for (const std::string& q : queues) EXPECT_EQ(offered.count(Utf8ToWide(q)), 1u) << q;
    EXPECT_EQ(added, static_cast<int>(offered.size()));
    EXPECT_EQ(posters.size(), offered.size());

    // The cloud lists them under their real names.
    std::set<std::string> listed;
    const Json::Value cloudPrinters = Cloud().State()["printers"];  // by cloud id
    for (const std::string& id : cloudPrinters.getMemberNames())
        listed.insert(cloudPrinters[id]["equipmentName"].asString());
    for (const std::string& q : queues) EXPECT_EQ(listed.count(q), 1u) << q;

    // A second scan offers none of them (every queue of the scheduler was
    // added) and says that every printer of this computer is added.
    std::vector<std::wstring> offeredAgain;
    {
        CScanPrinterDlg dlg(outside);
        int state = -1;
        std::wstring title;
        IdleScript script;
        script.Then([&] {
            dlg.Scan();
            for (const ScanItem& item : dlg.Items()) offeredAgain.push_back(item.name);
            state = dlg.PanelState();
            title = dlg.FindChildByName(L"none_title")->GetWindowText().c_str();
            dlg.EndDialog(kEndCancel);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
        for (const std::wstring& name : offeredAgain) EXPECT_EQ(offered.count(name), 0u) << WideToUtf8(name);
        EXPECT_TRUE(offeredAgain.empty());
        EXPECT_EQ(state, kScanNothing);
        EXPECT_EQ(title, L"本机的打印机都已添加") << WideToUtf8(title);
    }
}

}  // namespace
