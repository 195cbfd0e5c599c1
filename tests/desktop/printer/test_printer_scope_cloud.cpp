// The printer-scope dialog against the local cloud's enterprise service,
// with the real company tasks: a member whose user and member ids are
// beyond 32 bits is shown allowed, the administrator checks another member,
// the service stores the user ids sent, and a second opening shows the same
// marks (one identifier both ways).
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "desktop/printer/scopedlg.h"
#include "desktop/uicontrol/streectrlex.h"
#include "task/companytask.h"
#include "tests/support/cloudwindow.h"
#include "usersystem/userinfo.h"

namespace {

using namespace SOUI;

// Two different values, so that sending the member id for the user id shows as 6000000001. Cut to
// 32 bits, the user id would be 705032705.
constexpr int64_t kBigUser = 5000000001LL;
constexpr int64_t kBigMember = 6000000001LL;

class PrinterScopeCloudTest : public CloudWindowTest {
protected:
    // The point is in client coordinates; only the local copy is converted to the screen.
    void Click(SHostWnd& dlg, CPoint pt) {
        Advance(1000, 100);  // no double click on the fake clock
        dlg.UpdateWindow();
        ClientToScreen(dlg.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    // Scrolls to the first item with this text, then adds the check box's centre, which is
    // relative to the item, to the item's corner. The rectangle must be read after the scroll.
    void ClickItemCheck(SHostWnd& dlg, const std::wstring& text) {
        auto* tree = dlg.FindChildByName2<STreeCtrlEx>(L"company_tree");
        ASSERT_NE(tree, nullptr);
        for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
            SStringW t;
            tree->GetItemText(h, t);
            if (t.str() != text) continue;
            tree->EnsureVisible(h);
            dlg.UpdateWindow();
            CRect rc;
            ASSERT_TRUE(tree->GetItemRect(h, rc));
            Click(dlg, rc.TopLeft() + tree->GetCheckRect().CenterPoint());
            return;
        }
        ADD_FAILURE() << "no item " << WideToUtf8(std::wstring(text));
    }
    // The members as "nick:check value".
    static std::vector<std::string> Members(SHostWnd& dlg) {
        std::vector<std::string> out;
        auto* tree = dlg.FindChildByName2<STreeCtrlEx>(L"company_tree");
        for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
            // Level 0 holds the departments, whose marks only sum up their members.
            if (tree->GetItemLevel(h) == 0) continue;
            SStringW t;
            tree->GetItemText(h, t);
            out.push_back(WideToUtf8(t.str()) + ":" + std::to_string(tree->GetCheckValue(h)));
        }
        return out;
    }
};

TEST_F(PrinterScopeCloudTest, MembersWithIdsBeyond32BitsAreShownSavedAndShownAgain) {
    // The function is called on the spot and only builds the account's JSON. Company 9001 is also
    // the administrator's, as checked after the sign-in, so the new member appears in the dialog.
    const Json::Value big = Cloud().CreateAccount([] {
        Json::Value a;
        a["userName"] = "wide@zarixdemo";
        a["nickname"] = "Wide";
        a["roleName"] = "member";
        a["companyId"] = 9001;
        a["userId"] = Json::Int64(kBigUser);
        a["employeeId"] = Json::Int64(kBigMember);
        return a;
    }());
    // Checks that the service kept the wide id as given, since all later comparisons rest on it.
    ASSERT_EQ(big["userId"].asInt64(), kBigUser) << big;
    Json::Value spec;
    spec["user"] = "admin@zarixdemo";
    spec["equipmentSn"] = "SN-SCOPE";
    spec["computerNo"] = "PC-1";
    spec["equipmentName"] = "Front";
    spec["useScope"] = "3";
    // The wide member is the only user listed at the start, so Demo Member opens unchecked and
    // there is a change to save.
    spec["scopeUsers"].append(Json::Int64(kBigUser));
    const Json::Value created = Cloud().CreatePrinter(spec);
    ASSERT_TRUE(created["id"].isIntegral()) << created;

    const UserInfo admin = SignIn("admin@zarixdemo");
    ASSERT_FALSE(admin.fid.empty());
    // The printer must belong to the signed-in administrator, because its user id is used below as
    // the first id expected in the request.
    ASSERT_EQ(admin.userId, std::to_string(created["userId"].asInt64()));
    ASSERT_EQ(admin.companyId, 9001);

    _HostPrinterInfo printer;
    printer.id = created["id"].asInt64();
    printer.equipmentName = L"Front";
    printer.useScope = L"3";

    std::vector<std::string> first, second;
    std::vector<std::pair<int, int>> seen;
    {
        ScopeDialogOutside outside;
        // Only the forwarding is replaced, to count reports; the other functions keep their
        // defaults, so the real tasks run.
        outside.forward = [&](int type, int code) { seen.emplace_back(type, code); };
        CPrinterScopeDlg dlg(printer, outside);
        IdleScript script;
        script.Then([&] {
            EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); }));
            first = Members(dlg);
        });
        script.Then([&] { ClickItemCheck(dlg, L"Demo Member"); });
        script.Then([&] {
            Click(dlg, dlg.FindChildByName(L"btn_ok")->GetWindowRect().CenterPoint());
            // The first report is the member load and the second the save. Waiting here makes sure
            // the service has answered before its requests are read.
            EXPECT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    }
    // Head office: the administrator; Sales: the member; Head office also
    // holds the wide member (the first department by default).
    EXPECT_EQ(first, (std::vector<std::string>{"Demo Admin:1", "Wide:1", "Demo Member:0"}));
    // Asks the local service what it received, so the check covers the request as it was sent and
    // not the dialog's own state. Exactly one save is expected.
    const Json::Value sent = Cloud().Requests("", "/printEquipment/useScopePrintEquipment");
    ASSERT_EQ(sent.size(), 1u) << sent;
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(sent[0]["body"].asString(), body)) << sent[0];
    EXPECT_EQ(body["equipmentId"].asInt64(), printer.id);
    EXPECT_EQ(body["useScope"].asString(), "3");
    std::vector<int64_t> ids;
    for (const Json::Value& id : body["userIdList"]) ids.push_back(id.asInt64());
    // The order is that of the tree: the administrator, the wide member, then 10003 for Demo
    // Member, who was checked by the click.
    EXPECT_EQ(ids, (std::vector<int64_t>{created["userId"].asInt64(), kBigUser, 10003}));

    {
        // A new dialog on the same unchanged printer value, so the marks it shows can only come
        // from a fresh load. It is ended without saving.
        CPrinterScopeDlg dlg(printer);
        IdleScript script;
        script.Then([&] {
            EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); }));
            second = Members(dlg);
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
    }
    // Demo Member has gone from 0 to 1 and the others are as before, so the stored user ids were
    // matched to the same members on the way back.
    EXPECT_EQ(second, (std::vector<std::string>{"Demo Admin:1", "Wide:1", "Demo Member:1"}));
}

}  // namespace
