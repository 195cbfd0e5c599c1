// The page-number, header and footer templates through their dialogs
// against the local cloud: each kind is created from its list's "new", its
// name, font and texts holding "&", "+", "," and Chinese characters stored
// exactly; changed through a row's "edit"; deleted through a row's
// "delete".  A list answer that was overtaken by a delete's reload does not
// bring the deleted template back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/appcontext.h"
#include "desktop/template/pagetemplateeditdlg.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/uicontrol/slistevents.h"
#include "module/servermodule.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/smclistview.h"
#include "task/templatetask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;

namespace {

using namespace SOUI;

class TemplateUiApp : public OffscreenWindowTest {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    using OffscreenWindowTest::Pump;
    using OffscreenWindowTest::PumpUntil;
};

const char* const kStores[] = {"pagenum", "pageheader", "pagefooter"};
const char* const kListPaths[] = {"/printPageNum/findPrintPageNumList",
                                  "/printPageHeader/findPrintPageHeaderList",
                                  "/printPageFooter/findPrintPageFooterList"};

class TemplateCloudTest : public TaskCloudTest {
protected:
    void SetUp() override {
        TaskCloudTest::SetUp();
        ui.Start();
        CAppContext::GetInstance().SetFontNames({L"宋体", L"B&H Lucida", L"A+B,C"});
    }
    void TearDown() override {
        CAppContext::GetInstance().ClearFontNames();
        ui.Stop();
        TaskCloudTest::TearDown();
    }

    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        TemplateUiApp::Pump();
    }
    static void Type(SHostWnd& dlg, const wchar_t* name, const std::wstring& text) {
        SWindow* w = dlg.FindChildByName(name);
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text.c_str()));
    }
    static void RowMore(SHostWnd& dlg, const _HostPageNumInfo& row) {
        SWindow* list = dlg.FindChildByName(L"mclv_margin_template_list");
        ASSERT_NE(list, nullptr);
        EventMCItemSubBtnClick evt(list);
        evt.pageNumInfo = row;
        list->FireEvent(evt);
    }
    // The kind's templates as the cloud keeps them.
    Json::Value Stored(int kind) {
        Json::Value out(Json::arrayValue);
        const Json::Value store = Cloud().State()["templates"][kStores[kind]];
        for (const auto& id : store.getMemberNames()) out.append(store[id]);
        return out;
    }

    // Fills the editor of a kind as a user would and presses OK; answers
    // its end code once it ended.
    int RunEditor(int kind, const _HostPageNumInfo& row, const std::wstring& name, const std::wstring& text) {
        std::unique_ptr<CPageTemplateEditDlg> editor;
        if (kind == 0)
            editor = std::make_unique<CAdvanceEditPageNumberDlg>(row);
        else
            editor = std::make_unique<CAdvanceEditPageHeadFooterDlg>(row, kind);
        IdleScript script;
        script.Then([&] {
            Type(*editor, L"templatename_edit", name);
            static_cast<SComboBox*>(editor->FindChildByName(L"fontname_combo"))->SetCurSel(1);
            if (kind == 0)
                Click(*editor, L"radio_pos_rgihttop");
            else
                Type(*editor, L"text_edit", text);
            Click(*editor, L"btn_ok");
            ui.PumpUntil([&] { return !editor->Saving(); }, 20000);
        });
        // The dialog ends once the cloud stored the template; after a failure
        // it would stay open.
        script.Then([&] { editor->EndDialog(kEndCancel); });
        return static_cast<int>(editor->DoModal(nullptr));
    }

    // The text of a column's control in the list's first row.
    static std::wstring FirstRowText(SHostWnd& dlg, const wchar_t* control) {
        auto* list = static_cast<SMCListView*>(dlg.FindChildByName(L"mclv_margin_template_list"));
        if (!list) return L"<no list>";
        list->EnsureVisible(0);
        dlg.UpdateWindow();
        SItemPanel* row = list->GetItemPanel(0);
        SWindow* w = row ? row->FindChildByName(control) : nullptr;
        return w ? std::wstring(w->GetWindowText().c_str()) : L"<no row>";
    }

    std::unique_ptr<CTemplateListDlg> ListDialog(int kind, TemplateListOutside outside) {
        if (kind == 0) return std::make_unique<CAdvanceAddPageNumberDlg>(std::move(outside));
        return std::make_unique<CAdvanceAddPageHeadFooterDlg>(kind, std::move(outside));
    }

    TemplateUiApp ui;
};

TEST_F(TemplateCloudTest, EachPageKindIsCreatedChangedAndDeletedThroughItsDialogs) {
    const wchar_t* newButtons[] = {L"btn_new_page", L"btn_new_head", L"btn_new_footer"};
    const char* nameKeys[] = {"pageNumName", "pageHeaderName", "pageFooterName"};
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        int action = kRowMenuEdit;
        std::vector<int> editorCodes;
        TemplateListOutside outside;
        outside.chooseRowAction = [&](HWND, CPoint, int) { return action; };
        outside.confirm = [](HWND, const SStringW&, int) { return true; };
        outside.runEditor = [&](HWND, const TemplateRow& row) {
            const bool adding = row.pageNum.id <= 0;
            const int code = RunEditor(kind, row.pageNum, adding ? L"A&B+C,页" : L"改 A&B", L"左 A&B+C,页");
            editorCodes.push_back(code);
            return code;
        };
        auto dlg = ListDialog(kind, outside);
        size_t afterAdd = 0, afterDelete = 9;
        Json::Value added, changed;
        std::wstring secondColumn;
        IdleScript script;
        script.Then([&] {
            ASSERT_TRUE(ui.PumpUntil([&] { return !dlg->State().Loading(); }, 20000));
            EXPECT_EQ(dlg->TemplateCount(), 0u);
            Click(*dlg, newButtons[kind]);
            ASSERT_TRUE(
                ui.PumpUntil([&] { return !dlg->State().Loading() && dlg->TemplateCount() == 1; }, 20000));
            afterAdd = dlg->TemplateCount();
            secondColumn = FirstRowText(*dlg, kind == 0 ? L"txt_page_style" : L"item_info");
            const Json::Value stored = Stored(kind);
            ASSERT_EQ(stored.size(), 1u);
            added = stored[0];
            _HostPageNumInfo row;
            row.FromJsonValue(added);
            RowMore(*dlg, row);
            ASSERT_TRUE(ui.PumpUntil([&] { return !dlg->State().Loading(); }, 20000));
            changed = Stored(kind)[0];
            action = kRowMenuDelete;
            RowMore(*dlg, row);
            // The delete's answer starts the reload, which applies an empty list.
            ui.PumpUntil([&] { return dlg->TemplateCount() == 0 && !dlg->State().Loading(); }, 20000);
            afterDelete = dlg->TemplateCount();
            dlg->EndDialog(kEndCancel);
        });
        dlg->DoModal(nullptr);
        EXPECT_EQ(editorCodes, (std::vector<int>{kEndOk, kEndOk}));
        EXPECT_EQ(afterAdd, 1u);
        EXPECT_EQ(afterDelete, 0u);
        EXPECT_TRUE(Stored(kind).empty());
        EXPECT_EQ(added[nameKeys[kind]].asString(), "A&B+C,页");
        EXPECT_EQ(added["font"].asString(), "B&H Lucida");
        EXPECT_EQ(changed[nameKeys[kind]].asString(), "改 A&B");
        EXPECT_EQ(changed["id"], added["id"]);
        if (kind == 0) {
            EXPECT_EQ(added["position"].asString(), "12");
            EXPECT_EQ(added["style"].asString(), "0");
            EXPECT_EQ(secondColumn, L"1,2,3...");
        } else {
            EXPECT_EQ(added["textLeft"].asString(), "左 A&B+C,页");
            // The row shows the place and the text (its "&" doubled for the label).
            EXPECT_EQ(secondColumn, L"左(左 A&&B+C,页)");
        }
        EXPECT_NEAR(added["marginTop"].asDouble(), 1.27, 1e-4);
        EXPECT_NEAR(added["marginRight"].asDouble(), 2.54, 1e-4);
    }
}

TEST_F(TemplateCloudTest, AListAnswerOvertakenByADeleteDoesNotBringTheTemplateBack) {
    // One header template on the cloud; the dialog's first list is slow and
    // answers with it after the delete and its reload have answered.
    _HostPageNumInfo tpl;
    tpl.pageHeaderName = L"旧页眉";
    tpl.textCenter = L"中";
    bool ok = false;
    int status = 0;
    CServerModule server;
    server.AddPageNum(tpl, 1, ok, status);
    ASSERT_TRUE(ok) << status;
    const Json::Value stored = Stored(1);
    ASSERT_EQ(stored.size(), 1u);
    _HostPageNumInfo row;
    row.FromJsonValue(stored[0]);
    Json::Value stale = Json::Value(Json::arrayValue);
    stale.append(stored[0]);
    Json::Value spec = testsupport::LocalCloud::ScriptReply("api", kListPaths[1], 0, stale);
    spec["delay"] = 2.0;
    ASSERT_TRUE(Cloud().Script(spec));

    TemplateListOutside outside;
    outside.chooseRowAction = [](HWND, CPoint, int) { return kRowMenuDelete; };
    outside.confirm = [](HWND, const SStringW&, int) { return true; };
    CAdvanceAddPageHeadFooterDlg dlg(1, outside);
    bool emptyShown = false;
    IdleScript script;
    script.Then([&] {
        EXPECT_TRUE(dlg.State().Loading());
        RowMore(dlg, row);
        ASSERT_TRUE(ui.PumpUntil([&] { return Stored(1).empty() && !dlg.State().Loading(); }, 20000));
        // The slow first answer arrives now; it is dropped.
        ui.PumpUntil([] { return false; }, 3000);
        emptyShown = dlg.FindChildByName(L"empty_win")->IsVisible(TRUE);
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(dlg.TemplateCount(), 0u);
    EXPECT_TRUE(emptyShown);
    EXPECT_TRUE(Stored(1).empty());
}

}  // namespace
