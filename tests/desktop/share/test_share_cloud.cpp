// Two accounts share a printer through the dialogs against the local cloud:
// the owner's share dialog creates the share and shows its link, its QR and
// mini-program codes are saved and shown; the other account binds it in
// the bind dialog by link and by code and sees it in its printer list;
// expired, malformed, foreign and hostile inputs bind nothing; a printer at
// its bound-users limit cannot be shared; a cancelled share binds no more.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "desktop/share/sharebinddlg.h"
#include "desktop/share/sharecodedlg.h"
#include "desktop/share/sharedlg.h"
#include "platform/soui/ui/scontrols.h"
#include "task/printertask.h"
#include "task/sharetask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;

namespace {

using namespace SOUI;

// The offscreen toolkit, composed into the cloud fixture.
class ShareUiApp : public OffscreenWindowTest {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    using OffscreenWindowTest::Pump;
    using OffscreenWindowTest::PumpUntil;
};

struct Toast {
    std::wstring text;
    int type;
};

class ShareCloudTest : public TaskCloudTest {
protected:
    void SetUp() override {
        TaskCloudTest::SetUp();
        ui.Start();
        Json::Value friendAccount;
        friendAccount["userName"] = "friend";
        friendAccount["password"] = "friend1234";
        friendAccount["phone"] = "13800000009";
        friendAccount["nickname"] = "Friend";
        Cloud().CreateAccount(friendAccount);
    }
    void TearDown() override {
        ui.Stop();
        TaskCloudTest::TearDown();
    }

    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        ShareUiApp::Pump();
    }
    static void Type(SHostWnd& dlg, const wchar_t* name, const std::wstring& text) {
        if (SWindow* w = dlg.FindChildByName(name)) w->SetWindowText(SStringW(text.c_str()));
    }

    // The owner's share of a printer through the share dialog: its link
    // as shown, empty when the dialog showed none.
    std::wstring ShareThroughDialog(const _HostPrinterInfo& printer,
                                    std::vector<std::wstring>* pages = nullptr) {
        ShareDialogOutside outside;
        outside.limitBox = [](HWND, const SStringW&, const SStringW&, int, int) {};
        outside.openPage = [pages](const std::wstring& url) {
            if (pages) pages->push_back(url);
        };
        outside.runCodeDialog = [](HWND, const _HostPrinterInfo&, const SharePrinterInfo&, bool) {};
        CShareDlg dlg(printer, outside);
        std::wstring link;
        IdleScript script;
        script.Then([&] {
            ui.PumpUntil([&] {
                return Visible(dlg, L"share_panel") || Visible(dlg, L"error_panel") || !dlg.IsWindow();
            });
            if (!dlg.IsWindow()) return;
            if (SWindow* w = dlg.FindChildByName(L"link")) link = w->GetWindowText().c_str();
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        return link;
    }

    // Binds through the bind dialog, one input after another; the toasts.
    std::vector<Toast> BindThroughDialog(const std::vector<std::wstring>& inputs, const std::wstring& name) {
        CShareBindDlg dlg;
        std::vector<Toast> toasts;
        dlg.SetToaster([&](const SStringW& text, int type) { toasts.push_back({text.c_str(), type}); });
        IdleScript script;
        script.Then([&] {
            Type(dlg, L"share_name", name);
            for (size_t i = 0; i < inputs.size(); ++i) {
                Type(dlg, L"share_link", inputs[i]);
                Click(dlg, L"btn_ok");
                ui.PumpUntil([&] { return toasts.size() > i; }, 20000);
            }
            Click(dlg, L"btn_close");
        });
        dlg.DoModal(nullptr);
        return toasts;
    }

    std::vector<std::string> PrinterNamesOf(const std::string& user) {
        std::vector<std::string> names;
        const Json::Value state = Cloud().State();
        const std::string id = UserId(user);
        for (const auto& key : state["printers"].getMemberNames()) {
            const Json::Value& p = state["printers"][key];
            if (p["userId"].asString() == id || std::to_string(p["userId"].asInt64()) == id)
                names.push_back(p["equipmentAlias"].asString());
        }
        return names;
    }

    ShareUiApp ui;
};

TEST_F(ShareCloudTest, TheOwnerSharesAndAFriendBindsByLinkAndByCode) {
    const _HostPrinterInfo printer = [&] {
        _HostPrinterInfo p;
        EXPECT_TRUE(p.FromJsonValue(AddPrinter("sn-share-dialog")));
        return p;
    }();
    const std::wstring link = ShareThroughDialog(printer);
    ASSERT_EQ(link.rfind(L"https://www.zarix.test/share?code=", 0), 0u) << WideToUtf8(link);
    const std::wstring code = link.substr(link.find(L"code=") + 5);

    // The share's two pictures, downloaded and shown.
    SharePrinterInfo share;
    share.shareCode = code;
    share.shareEquipmentId = printer.id;
    for (bool wechat : {false, true}) {
        SCOPED_TRACE(wechat);
        std::unique_ptr<CShareCodeDlg> dlg;
        if (wechat)
            dlg = std::make_unique<CShareWeChatDlg>(printer, share);
        else
            dlg = std::make_unique<CShareQrCodeDlg>(printer, share);
        bool picture = false;
        IdleScript script;
        script.Then([&] {
            ui.PumpUntil([&] { return Visible(*dlg, L"share_panel") || Visible(*dlg, L"error_panel"); },
                         20000);
            auto* img = dynamic_cast<SImageWnd*>(dlg->FindChildByName(L"qrcode"));
            picture = Visible(*dlg, L"share_panel") && img && img->GetImage();
            dlg->EndDialog(kEndCancel);
        });
        dlg->DoModal(nullptr);
        EXPECT_TRUE(picture);
        EXPECT_TRUE(FileExists(ShareCodeImagePath(share, wechat)));
    }

    // The friend binds by link; binding again by the bare code is refused
    // by the cloud with its message, translated.
    SignIn("friend");
    const std::vector<Toast> toasts = BindThroughDialog({link, L" " + code + L" "}, L"朋友的打印机");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, L"绑定成功！");
    EXPECT_EQ(toasts[0].type, 0);
    EXPECT_EQ(toasts[1].text, L"已绑定过该打印机");
    EXPECT_EQ(toasts[1].type, 1);
    const std::vector<std::string> names = PrinterNamesOf("friend");
    EXPECT_EQ(names, std::vector<std::string>{"朋友的打印机"});
    const Json::Value binds = ApiRequests("/printEquipmentShareBind/bindEquipment");
    ASSERT_EQ(binds.size(), 2u);
}

TEST_F(ShareCloudTest, BadInputsBindNothingAndTheCodeIsEncodedOnTheWire) {
    const _HostPrinterInfo printer = [&] {
        _HostPrinterInfo p;
        EXPECT_TRUE(p.FromJsonValue(AddPrinter("sn-share-bad")));
        return p;
    }();
    const std::wstring link = ShareThroughDialog(printer);
    const std::wstring code = link.substr(link.find(L"code=") + 5);
    ASSERT_FALSE(code.empty());
    Json::Value expire;
    expire["kind"] = "share";
    expire["value"] = WideToUtf8(code);
    EXPECT_EQ(Cloud().AdminJson("POST", "/admin/expire", expire)["expired"].asInt(), 1);

    SignIn("friend");
    Cloud().ClearRequests();
    const std::vector<Toast> toasts = BindThroughDialog(
        {link, L"https://evil.test/share?code=" + code, L"https://www.zarix.test/share?code=",
         L"https://www.zarix.test/sh are?code=AB", L"A&B/C%D", L"NOSUCH12"},
        L"朋友的打印机");
    ASSERT_EQ(toasts.size(), 6u);
    for (const Toast& t : toasts) {
        EXPECT_EQ(t.type, 1) << WideToUtf8(t.text);
        for (wchar_t c : t.text) EXPECT_FALSE(c < 128 && std::iswalpha(c)) << WideToUtf8(t.text);
    }
    EXPECT_EQ(toasts[0].text, L"分享不存在或已失效");  // expired
    EXPECT_EQ(toasts[1].text, L"该链接不是本服务的分享链接");
    EXPECT_EQ(toasts[2].text, L"分享码不能为空");
    EXPECT_EQ(toasts[3].text, L"分享链接无效");
    EXPECT_EQ(toasts[4].text, L"分享码无效");
    EXPECT_EQ(toasts[5].text, L"分享不存在或已失效");
    // Only the expired and the unknown code reached the cloud, as one query
    // key each, and nothing was bound.
    const Json::Value lookups = ApiRequests("/printEquipmentShare/getShare");
    ASSERT_EQ(lookups.size(), 2u);
    EXPECT_EQ(ApiRequests("/printEquipmentShareBind/bindEquipment").size(), 0u);
    EXPECT_TRUE(PrinterNamesOf("friend").empty());
}

TEST_F(ShareCloudTest, APrinterAtItsBoundUsersLimitCannotBeSharedAndACancelledShareBindsNoMore) {
    const _HostPrinterInfo printer = [&] {
        _HostPrinterInfo p;
        EXPECT_TRUE(p.FromJsonValue(AddPrinter("sn-share-limit")));
        return p;
    }();
    Json::Value config;
    config["bindLimit"] = 1;
    ASSERT_TRUE(Cloud().Configure(config));
    const std::wstring link = ShareThroughDialog(printer);
    ASSERT_FALSE(link.empty());
    SignIn("friend");
    EXPECT_EQ(BindThroughDialog({link}, L"满员")[0].text, L"绑定成功！");

    // The owner opens the share dialog again: the limit, the help page.
    SignIn("demo");
    std::vector<std::wstring> pages;
    EXPECT_TRUE(ShareThroughDialog(printer, &pages).empty());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], L"https://www.zarix.test/dayin/help_m4523.html");

    // Room again, then the share is cancelled: its link binds no more.
    config["bindLimit"] = 10;
    ASSERT_TRUE(Cloud().Configure(config));
    RecordingSink cancelled;
    CPrinterCancelShareTask(&cancelled, printer).Run();
    ASSERT_EQ(cancelled.Only().code, 0);
    Json::Value other;
    other["userName"] = "another";
    other["password"] = "another1234";
    other["phone"] = "13800000010";
    Cloud().CreateAccount(other);
    SignIn("another");
    EXPECT_EQ(BindThroughDialog({link}, L"晚来的")[0].text, L"分享不存在或已失效");
    ui.Pump();
}

}  // namespace
