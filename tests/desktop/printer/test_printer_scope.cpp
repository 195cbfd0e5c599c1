// The printer-scope dialog offscreen in its real layout with the Chinese
// pack, on fake company tasks: the opening scope and its size, the member
// load (once), the tree's marks with a locked administrator, the company
// check box, the search, failures, the request sent with 64-bit user ids,
// and review images at 100 % and 150 %.
#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "common/textencoding.h"
#include "desktop/printer/scopedlg.h"
#include "desktop/uicontrol/scheckboxex.h"
#include "desktop/uicontrol/streectrlex.h"
#include "task/companytask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// User ids that do not fit in 32 bits. If one were cut down on its way to the request, the JSON
// compared below would hold 705032705 for Ann or 1 for the boss and the test would fail.
constexpr int64_t kAnn = 5000000001LL;   // low 32 bits: 705032705
constexpr int64_t kBoss = 4294967297LL;  // low 32 bits: 1
constexpr int64_t kPrinter = 7000000000LL;

// A company task answering with the code (and, for the member load, a
// copy of the departments) when its gate opens; it reports as Real does.
template <class Real>
class FakeCompanyTask : public CTask, public Real::Reports {
public:
    // The departments are taken by value and moved into the task, so it owns what it later
    // reports. A null gate means the task answers without waiting.
    FakeCompanyTask(ITaskSink* sink, int type, int code, ArrayStruct<_department> departments,
                    std::shared_ptr<std::atomic<bool>> gate)
        : CTask(sink, 0), m_code(code), m_departments(std::move(departments)), m_gate(std::move(gate)) {
        SetType(type);
    }
    // Polls the gate every 5 ms, so a closed gate holds the load open until the script has looked
    // at the loading state. A gate that is never opened keeps this loop running.
    bool Run() override {
        while (m_gate && !*m_gate) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Chosen at compile time, because only the member load's report takes the departments.
        // They are passed even with a failure code, so the code alone tells the dialog that the
        // load failed.
        if constexpr (std::is_same_v<typename Real::Reports::Result, ArrayStruct<_department>>)
            ReportResult(*this, m_code, &m_departments);
        else
            ReportResult(*this, m_code);
        return m_code == 0;
    }

private:
    int m_code;
    ArrayStruct<_department> m_departments;
    // Shared with ScopeFakes, so the flag lives as long as any task that still reads it.
    std::shared_ptr<std::atomic<bool>> m_gate;
};

// Builds one member. With the member id 1000 above the user id, a mix-up shows in the request: Bob
// would be sent as 1002 instead of 2.
_employee_information Member(int64_t user, const wchar_t* nick, bool permitted,
                             const wchar_t* role = L"member") {
    _employee_information m;
    m.id = user + 1000;  // member ids differ from user ids
    m.ssoUserId = user;
    m.nickName = nick;
    m.permitted = permitted;
    m.roleName = role;
    return m;
}

// Two departments that cover the check states: Sales has one permitted member of three and shows
// as partly checked, Labs has none. The boss is an administrator with permitted false, so his
// locked check mark in the expected trees cannot come from that flag.
ArrayStruct<_department> Company() {
    ArrayStruct<_department> c;
    _department sales;
    sales.id = 6000000000LL;
    sales.name = L"销售部";
    sales.userList.push_back(Member(kAnn, L"安妮", true));
    sales.userList.push_back(Member(2, L"鲍勃", false));
    sales.userList.push_back(Member(kBoss, L"老板", false, L"admin"));
    c.push_back(sales);
    _department labs;
    labs.id = 2;
    labs.name = L"研发部";
    labs.userList.push_back(Member(4, L"张三", false));
    c.push_back(labs);
    return c;
}

// Records what the dialog does and decides how its tasks answer. The functions made by Outside()
// hold a pointer to this object, so it must outlive the dialog; the tests declare it first for
// that reason.
struct ScopeFakes {
    std::mutex mutex;
    int loads = 0;
    // With {1} the first load fails with code 1 and the second, past the end of the list, succeeds
    // with 0.
    std::vector<int> loadCodes;  // one per load, in order; 0 when run out
    int setCode = 0;
    // Filled when the save task is made, not when it runs, so a save that fails is listed too.
    std::vector<std::string> requests;      // JSON of each request
    std::vector<std::pair<int, int>> seen;  // forwarded (type, code)
    std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(true);

    ScopeDialogOutside Outside() {
        ScopeDialogOutside o;
        // Counts the load and fixes its code at creation; the old value of loads is the index into
        // loadCodes.
        o.makeMembersTask = [this](ITaskSink* sink,
                                   const _HostPrinterInfo&) -> TaskPtrOf<CCompanyUserInfoTask> {
            const size_t i = static_cast<size_t>(loads++);
            const int code = i < loadCodes.size() ? loadCodes[i] : 0;
            return std::make_unique<FakeCompanyTask<CCompanyUserInfoTask>>(sink, TASK_TYPE_COMPANY_USER_INFO,
                                                                           code, Company(), gate);
        };
        // Keeps the request as JSON text, so the tests compare the exact ids and their order. The
        // null gate lets a save answer at once even while the member gate is closed.
        o.makeSetTask = [this](
                            ITaskSink* sink, const _HostPrinterInfo&,
                            const device_users_permit& request) -> TaskPtrOf<CCompanySetUserPermitInfoTask> {
            requests.push_back(request.ToJsonString());
            return std::make_unique<FakeCompanyTask<CCompanySetUserPermitInfoTask>>(
                sink, TASK_TYPE_COMPANY_SET_USER_PERMIT, setCode, ArrayStruct<_department>(), nullptr);
        };
        o.companyName = [] { return std::wstring(L"R&D 公司"); };
        o.forward = [this](int type, int code) { seen.emplace_back(type, code); };
        return o;
    }
};

// A printer that differs between tests only in its scope. In the requests below "3" goes with a
// list of user ids and "2" with a null list; "9" serves as an unknown value.
_HostPrinterInfo ScopePrinter(const wchar_t* useScope) {
    _HostPrinterInfo p;
    p.id = kPrinter;
    p.equipmentName = L"Front";
    p.equipmentAlias = L"前台打印机";
    p.paperSizeIds = {9};
    p.supportBlackWhite = 1;
    p.supportSingle = 1;
    p.equipmentStatus = L"online";
    p.useScope = useScope;
    return p;
}

class PrinterScopeTest : public OffscreenWindowTest {
protected:
    // Takes a point in the dialog's client area. The conversion to screen coordinates changes only
    // the local copy, and the mouse is moved there before the click.
    void Click(SHostWnd& dlg, CPoint pt) {
        Advance(1000, 100);  // no double click on the fake clock
        dlg.UpdateWindow();
        ClientToScreen(dlg.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    // Clicks the middle of the control. A null window records a fatal failure and returns from
    // this helper only, so the calling step goes on.
    void Click(SHostWnd& dlg, SWindow* w) {
        ASSERT_NE(w, nullptr);
        Click(dlg, w->GetWindowRect().CenterPoint());
    }
    // Clicks the check box of the tree item named text.
    void ClickItemCheck(SHostWnd& dlg, const std::wstring& text) {
        auto* tree = dlg.FindChildByName2<STreeCtrlEx>(L"company_tree");
        ASSERT_NE(tree, nullptr);
        // Walks the items in tree order and acts on the first one with this text, so names must be
        // unique for the intended item to be hit.
        for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
            SStringW t;
            tree->GetItemText(h, t);
            if (t.str() != text) continue;
            tree->EnsureVisible(h);  // the list scrolls
            dlg.UpdateWindow();
            // The rectangle is read only after the scroll and repaint, since scrolling moves the
            // item. An item without a rectangle leaves the loop and is reported as a failure
            // below.
            CRect rc;
            if (!tree->GetItemRect(h, rc)) break;
            // The check box rectangle is relative to the item, so its centre is added to the
            // item's top left corner.
            Click(dlg, rc.TopLeft() + tree->GetCheckRect().CenterPoint());
            return;
        }
        ADD_FAILURE() << "no item " << WideToUtf8(std::wstring(text));
    }
    // The tree as "name" rows with the check value after a colon and "!"
    // for a locked item.
    static std::vector<std::string> Tree(SHostWnd& dlg) {
        // Departments and members come out in one flat list, each department before its members.
        // The values are 0 for unchecked, 1 for checked and 2 for partly checked.
        std::vector<std::string> out;
        auto* tree = dlg.FindChildByName2<STreeCtrlEx>(L"company_tree");
        for (HSTREEITEM h = tree->GetNextItem(STVI_ROOT); h; h = tree->GetNextItem(h)) {
            SStringW t;
            tree->GetItemText(h, t);
            out.push_back(WideToUtf8(t.str()) + ":" + std::to_string(tree->GetCheckValue(h)) +
                          (tree->GetItemInfo(h)->byFixedCheck ? "!" : ""));
        }
        return out;
    }
    static int CompanyCheck(SHostWnd& dlg) {
        return dlg.FindChildByName2<SCheckBoxEx>(L"company_check")->GetCheckState();
    }
    static bool OkEnabled(SHostWnd& dlg) { return !dlg.FindChildByName(L"btn_ok")->IsDisabled(); }
    static int Height(SHostWnd& dlg) {
        CRect rc;
        dlg.GetWindowRect(&rc);
        return rc.Height();
    }
};

TEST_F(PrinterScopeTest, ListedScopeLoadsMembersOnceAndSendsCheckedUserIds) {
    ScopeFakes fakes;
    // Closed before the dialog exists, so the load cannot finish before the first step has read
    // the loading state.
    fakes.gate->store(false);
    CPrinterScopeDlg dlg(ScopePrinter(L"3"), fakes.Outside());
    // These start at the opposite of what is expected, so a step that never ran makes the test
    // fail.
    bool loadingShown = false, okWhileLoading = true;
    int openHeight = 0, narrowHeight = 0;
    std::vector<std::string> loaded, allChecked, afterClicks;
    int companyLoaded = -1, companyAfterClicks = -1;
    IdleScript script;
    // The steps are queued here and run while DoModal below is active, which is why results go
    // into locals that are checked after it returns.
    script.Then([&] {
        openHeight = Height(dlg);
        loadingShown = Visible(dlg, L"loading");
        okWhileLoading = OkEnabled(dlg);
        EXPECT_TRUE(dlg.FindChildByName(L"radio_range")->IsChecked());
        // Opened only after the loading marks are read; without it the member load would never
        // report and the wait would fail.
        fakes.gate->store(true);
        EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); }));
        loaded = Tree(dlg);
        companyLoaded = CompanyCheck(dlg);
        // To everyone and back: the panel goes and comes without a new load.
        Click(dlg, dlg.FindChildByName(L"radioAll"));
    });
    script.Then([&] {
        narrowHeight = Height(dlg);
        EXPECT_FALSE(Visible(dlg, L"scope_panel"));
        Click(dlg, dlg.FindChildByName(L"radio_range"));
    });
    script.Then([&] {
        // The partly checked company checks all, then unchecks all but the
        // administrator; then Bob alone.
        Click(dlg, dlg.FindChildByName(L"company_check"));
    });
    // Read in a step of its own, after the click of the step before, and before the next click
    // clears the marks again.
    script.Then([&] {
        allChecked = Tree(dlg);
        Click(dlg, dlg.FindChildByName(L"company_check"));
    });
    script.Then([&] { ClickItemCheck(dlg, L"鲍勃"); });
    script.Then([&] {
        afterClicks = Tree(dlg);
        companyAfterClicks = CompanyCheck(dlg);
        Click(dlg, dlg.FindChildByName(L"btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    // Going from the listed members to everyone takes the height from 533 to 410, so the hidden
    // panel accounts for 123.
    EXPECT_EQ(openHeight, 533);
    EXPECT_EQ(narrowHeight, 410);
    EXPECT_TRUE(loadingShown);
    EXPECT_FALSE(okWhileLoading);
    EXPECT_EQ(fakes.loads, 1);
    // Sales is 2 because Ann and the boss are checked and Bob is not. Labs is 0 because its only
    // member is not permitted.
    EXPECT_EQ(loaded,
              (std::vector<std::string>{"销售部:2", "安妮:1", "鲍勃:0", "老板:1!", "研发部:0", "张三:0"}));
    EXPECT_EQ(companyLoaded, 2);
    EXPECT_EQ(allChecked,
              (std::vector<std::string>{"销售部:1", "安妮:1", "鲍勃:1", "老板:1!", "研发部:1", "张三:1"}));
    // Clearing the company left only the locked boss, then Bob was added. Sales is therefore still
    // 2, now without Ann.
    EXPECT_EQ(afterClicks,
              (std::vector<std::string>{"销售部:2", "安妮:0", "鲍勃:1", "老板:1!", "研发部:0", "张三:0"}));
    EXPECT_EQ(companyAfterClicks, 2);
    // User ids both ways, 64-bit, the printer's 64-bit id.
    ASSERT_EQ(fakes.requests.size(), 1u);
    // The ids follow the tree order: Bob's 2, then the boss, who is sent because he is checked
    // although he was never clicked. Ann was unchecked and is missing.
    EXPECT_EQ(fakes.requests[0],
              "{\"equipmentId\":7000000000,\"useScope\":\"3\",\"userIdList\":[2,4294967297]}\n");
    EXPECT_EQ(fakes.seen.back(), std::make_pair(static_cast<int>(TASK_TYPE_COMPANY_SET_USER_PERMIT), 0));
}

TEST_F(PrinterScopeTest, SearchKeepsHiddenMarksAndNoMatchShowsTheEmptyPanel) {
    ScopeFakes fakes;
    CPrinterScopeDlg dlg(ScopePrinter(L"3"), fakes.Outside());
    std::vector<std::string> searched;
    bool emptyShown = false, treeShown = true;
    IdleScript script;
    script.Then([&] { EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); })); });
    // Marked before the search, so the request at the end shows whether the mark outlives two
    // filters that hide this member.
    script.Then([&] { ClickItemCheck(dlg, L"张三"); });
    script.Then([&] {
        // The tree is read right after the text is set, with no wait, so the filter has to work
        // within that call.
        dlg.FindChildByName(L"search_edit")->SetWindowText(L"安");
        searched = Tree(dlg);
        dlg.FindChildByName(L"search_edit")->SetWindowText(L"没有");
        emptyShown = Visible(dlg, L"scope_empty_panel");
        treeShown = Visible(dlg, L"scope_tree_panel");
        dlg.FindChildByName(L"search_edit")->SetWindowText(L"");
        Click(dlg, dlg.FindChildByName(L"btn_ok"));
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    // The department shows 1 here although Bob is unchecked: with the filter on, its mark counts
    // only the listed Ann. Without the filter it would be 2.
    EXPECT_EQ(searched, (std::vector<std::string>{"销售部:1", "安妮:1"}));
    EXPECT_TRUE(emptyShown);
    EXPECT_FALSE(treeShown);
    ASSERT_EQ(fakes.requests.size(), 1u);
    // Ann and the boss keep their marks from the load, and 4 is the member checked before the
    // search.
    EXPECT_EQ(fakes.requests[0],
              "{\"equipmentId\":7000000000,\"useScope\":\"3\",\"userIdList\":[5000000001,4294967297,4]}\n");
}

TEST_F(PrinterScopeTest, FailuresKeepTheDialogOpenAndAFailedLoadIsRetried) {
    ScopeFakes fakes;
    // Only the first load fails; the second runs past the list and succeeds.
    fakes.loadCodes = {1};
    fakes.setCode = 1;
    // An unknown scope opens on the listed members; the layout's radio stays.
    CPrinterScopeDlg dlg(ScopePrinter(L"9"), fakes.Outside());
    bool companyRadio = false, emptyAfterFailure = false, okAfterFailure = false;
    IdleScript script;
    script.Then([&] {
        companyRadio = dlg.FindChildByName(L"radio_company_all")->IsChecked();
        // Waits for the failed load to be forwarded. MembersLoaded() is no use here, as the retry
        // below still has to make it true.
        EXPECT_TRUE(PumpUntil([&] { return fakes.seen.size() == 1; }));
        emptyAfterFailure = Visible(dlg, L"scope_empty_panel") && !Visible(dlg, L"scope_tree_panel");
        okAfterFailure = OkEnabled(dlg);
        Click(dlg, dlg.FindChildByName(L"radioAll"));
    });
    // Coming back to the listed members starts the second load, because the first one left no
    // members.
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"radio_range")); });
    script.Then([&] {
        EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); }));
        Click(dlg, dlg.FindChildByName(L"radio_company_all"));
    });
    script.Then([&] { Click(dlg, dlg.FindChildByName(L"btn_ok")); });
    script.Then([&] {
        // The three reports are the failed load, the good load and the failed save. OK must be
        // enabled again after the last, so the user can retry.
        EXPECT_TRUE(PumpUntil([&] { return fakes.seen.size() == 3; }));
        EXPECT_TRUE(OkEnabled(dlg));
        Click(dlg, dlg.FindChildByName(L"btn_close"));
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_TRUE(companyRadio);
    EXPECT_TRUE(emptyAfterFailure);
    EXPECT_TRUE(okAfterFailure);
    EXPECT_EQ(fakes.loads, 2);
    ASSERT_EQ(fakes.requests.size(), 1u);
    // The company scope sends null for the list, although members have been loaded by then.
    EXPECT_EQ(fakes.requests[0], "{\"equipmentId\":7000000000,\"useScope\":\"2\",\"userIdList\":null}\n");
}

// True when the text has no ASCII letter. Digits, punctuation, Chinese and an empty text pass;
// "OK" fails. The limit of 128 comes first because iswalpha may also accept Chinese characters.
bool NoEnglish(const std::wstring& text) {
    for (wchar_t c : text)
        if (c < 128 && std::iswalpha(c)) return false;
    return true;
}

TEST_F(PrinterScopeTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        // Set before the dialog is created, so that it opens at this scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        for (const wchar_t* scope : {L"2", L"3"}) {
            ScopeFakes fakes;
            CPrinterScopeDlg dlg(ScopePrinter(scope), fakes.Outside());
            IdleScript script;
            script.Then([&] {
                // Only the listed scope shows the tree, so only there the image has to wait for
                // the members.
                if (std::wstring(scope) == L"3") {
                    EXPECT_TRUE(PumpUntil([&] { return dlg.MembersLoaded(); }));
                }
                dlg.UpdateWindow();
                for (const wchar_t* name : {L"radioAll", L"radio_range", L"btn_ok"})
                    EXPECT_TRUE(NoEnglish(dlg.FindChildByName(name)->GetWindowText().c_str()));
                // The scope and scale are part of the name, as in scope_3_150.png, so the four
                // images do not overwrite each other.
                EXPECT_TRUE(dlg.RenderToPng(
                    PngPath("scope_" + WideToUtf8(std::wstring(scope)) + "_" + std::to_string(scale) + ".png",
                            "printer-png")));
                // Ends the dialog from the script without a save; otherwise DoModal would not
                // return.
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
        }
    }
}

}  // namespace
