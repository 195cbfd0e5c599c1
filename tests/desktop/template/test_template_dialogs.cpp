// The template dialogs offscreen in the real layouts with the Chinese pack,
// their tasks the test's own: the margin list through a delete and its
// reload to the empty page, the page-number kinds' font check, the margin
// editor's checks and save answers, the colour picker's first pick, and
// review images at 100 % and 150 %.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/textencoding.h"
#include "desktop/adapter/margintemplatemcadapter.h"
#include "desktop/template/colorpickdlg.h"
#include "desktop/template/colorpickrules.h"
#include "desktop/template/margineditdlg.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/template/templateui.h"
#include "desktop/uicontrol/scolorpick.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/slog.h"
#include "task/templatetask.h"
#include "tests/desktop/template/bareanswertask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// A task of a given type that answers code with data filled by fill.
template <class Data>
class AnswerTask : public CTask, public TaskReports<Data> {
public:
    // fill is optional and code is free, so one template covers an answer with rows, a bare
    // success and a failure; the type comes from the caller because this class reports for
    // whichever list the test asks for.
    AnswerTask(ITaskSink* sink, int type, int code, std::function<void(Data&)> fill = nullptr)
        : CTask(sink, 0), m_code(code), m_fill(std::move(fill)) {
        SetType(type);
    }
    bool Run() override {
        // fill runs whatever the code is, so a failing answer can still carry rows, as "margin
        // list fails" does with its one template. Without fill the data stays default constructed.
        // fill may block: the loading picture holds its task here.
        if (m_fill) m_fill(m_data);
        // The report gets a pointer to the member, so the data lives as long as the task and does
        // not end with Run.
        ReportResult(*this, m_code, &m_data);
        return m_code == 0;
    }

private:
    int m_code;
    std::function<void(Data&)> m_fill;
    Data m_data;
};

// The four margins differ from each other, so a mixed-up side shows in the editor's texts: 1.5,
// 2.0, 0.5 and 7.0. The 7.0 sits on the upper end of what the editor takes without a tip.
_HostMarginTemplateInfo Margin(int64_t id, const wchar_t* name) {
    _HostMarginTemplateInfo t;
    t.id = id;
    t.marginName = name;
    t.marginTop = 1.5f;
    t.marginBottom = 2.0f;
    t.marginLeft = 0.5f;
    t.marginRight = 7.0f;
    return t;
}

// The helpers are static and take the dialog, so the script lambdas can call them without the
// fixture, for any host window the test has open.
class TemplateDialogTest : public OffscreenWindowTest {
protected:
    // FALSE asks for the control's own flag and leaves its parents out. A name that is not found
    // reads as hidden, so a check for hidden passes for a misspelt name as well.
    static bool Visible(SHostWnd& dlg, const wchar_t* name) {
        SWindow* w = dlg.FindChildByName(name);
        return w && w->IsVisible(FALSE);
    }
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        // The click is handled before the step goes on.
        Pump();
    }
    // The assertion returns from this helper alone; the calling script goes on after a missing
    // control, with the failure already recorded.
    static void SetText(SHostWnd& dlg, const wchar_t* name, const wchar_t* text) {
        SWindow* w = dlg.FindChildByName(name);
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text));
    }
    // Clicks a row's "more" button as the adapter reports it.
    static void RowMore(SHostWnd& dlg, const _HostMarginTemplateInfo& tpl) {
        SWindow* list = dlg.FindChildByName(L"mclv_margin_template_list");
        ASSERT_NE(list, nullptr);
        EventMCItemSubBtnClick evt(list);
        // The row is copied before the event fires, so tpl may refer into a vector that the
        // handling shortens, as the delete test does with cloud.templates.front().
        evt.marginInfo = tpl;
        list->FireEvent(evt);
    }
};

// The fake cloud of the margin list: what the list task answers, and the
// deletes it was asked for.
struct MarginCloud {
    // What the next list task will answer; makeDelete shortens it, so a reload after a delete sees
    // the row gone.
    std::vector<_HostMarginTemplateInfo> templates;
    std::vector<int64_t> deleted;
    // Counts list tasks when they are made, not when they answer, so 2 means that a reload has
    // begun.
    int lists = 0;

    // The hooks hold this, so the cloud must outlive the dialog that gets them. A test may replace
    // single hooks in the returned value before it builds its dialog.
    TemplateListOutside Outside() {
        TemplateListOutside o;
        o.makeMarginList = [this](ITaskSink* sink) -> TaskPtrOf<CMarginTemplateListTask> {
            ++lists;
            // The task gets its own copy, taken when it is made, so a delete that comes later
            // cannot change rows the task is still reading.
            const auto now = templates;
            return std::make_unique<AnswerTask<ResArrayStruct<_HostMarginTemplateInfo>>>(
                sink, TASK_TYPE_MARGIN_LIST, 0, [now](ResArrayStruct<_HostMarginTemplateInfo>& r) {
                    for (const auto& t : now) r.data.push_back(t);
                });
        };
        o.makeDelete = [this](ITaskSink* sink,
                              const TemplateRow& row) -> TaskPtrOf<CDeleteMarginTemplateTask> {
            deleted.push_back(row.margin.id);
            // The row goes when the task is made, before it answers. The reload that follows a
            // successful delete therefore finds the shorter list whatever the timing.
            std::erase_if(templates, [&](const auto& t) { return t.id == row.margin.id; });
            return std::make_unique<BareAnswerTask<CDeleteMarginTemplateTask>>(sink, TASK_TYPE_MARGIN_DELETE,
                                                                               0);
        };
        // Confirmation is given at once and the row menu picks delete, so a single RowMore runs
        // the whole delete without opening a window.
        o.confirm = [](HWND, const SStringW&, int) { return true; };
        o.chooseRowAction = [](HWND, CPoint, int) { return kRowMenuDelete; };
        return o;
    }
};

TEST_F(TemplateDialogTest, MarginListDeletesARowAndReloadsToTheEmptyPage) {
    MarginCloud cloud;
    cloud.templates = {Margin(7, L"A&B+C,边距")};
    CAdvanceAddMarginDlg dlg(cloud.Outside());
    // Each flag starts at the opposite of what is expected, so a script that did not run fails the
    // checks after DoModal.
    bool listShown = false, emptyShown = true;
    size_t rows = 0;
    std::wstring emptyText, title;
    IdleScript script;
    script.Then([&] {
        // The first list has to be in before the row is used; until then the dialog still shows
        // its loading state.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
        listShown = Visible(dlg, L"mclv_margin_template_list");
        emptyShown = Visible(dlg, L"empty_win");
        rows = dlg.TemplateCount();
        RowMore(dlg, cloud.templates.front());
        // Not loading is true just after the click as well, before the reload begins. Waiting for
        // the second list too makes sure the page read below is the one after the delete: first
        // load 1, reload 2.
        ASSERT_TRUE(PumpUntil([&] { return cloud.lists == 2 && !dlg.State().Loading(); }));
        emptyText = Text(dlg, L"empty_text");
        title = Text(dlg, L"title");
        EXPECT_TRUE(Visible(dlg, L"empty_win"));
        EXPECT_FALSE(Visible(dlg, L"mclv_margin_template_list"));
        EXPECT_FALSE(Visible(dlg, L"loading"));
        // Closing from inside the script is what lets DoModal return, here with kEndCancel.
        Click(dlg, L"btn_close");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_TRUE(listShown);
    EXPECT_FALSE(emptyShown);
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(cloud.deleted, std::vector<int64_t>{7});
    EXPECT_EQ(dlg.TemplateCount(), 0u);
    EXPECT_EQ(emptyText, L"暂无边距模板");
    EXPECT_EQ(title, L"边距模板");
}

TEST_F(TemplateDialogTest, EveryOutcomeOfTheListsIsToldInAToastInChinese) {
    // What the script does once the list is in. None is for the cases where the failing list
    // itself raises the toast.
    enum class Act { None, New, Edit, Delete };
    // Each row sets the codes its tasks answer and names the first toast expected. deleteCode
    // counts just for Act::Delete, and listCode 1 fails the first load, so no action follows it.
    const struct {
        const char* name;
        TemplateListKind kind;
        int listCode;
        Act act;
        int deleteCode;
        bool fontsReady;
        const wchar_t* text;
        int type;
    } kCases[] = {
        {"margin list fails", TemplateListKind::Margin, 1, Act::None, 0, true, L"获取页边距模板失败",
         TOAST_FAILURE},
        {"footer list fails", TemplateListKind::Footer, 1, Act::None, 0, true, L"获取页脚失败",
         TOAST_FAILURE},
        {"delete fails", TemplateListKind::Margin, 0, Act::Delete, 1, true, L"删除失败", TOAST_FAILURE},
        {"delete succeeds", TemplateListKind::Margin, 0, Act::Delete, 0, true, L"删除成功", TOAST_SUCCESS},
        {"new margin saved", TemplateListKind::Margin, 0, Act::New, 0, true, L"新增页边距模板成功",
         TOAST_SUCCESS},
        {"margin changed", TemplateListKind::Margin, 0, Act::Edit, 0, true, L"修改页边距模板成功",
         TOAST_SUCCESS},
        {"page number changed", TemplateListKind::PageNumber, 0, Act::Edit, 0, true, L"修改页码成功",
         TOAST_SUCCESS},
        {"fonts not known yet", TemplateListKind::PageNumber, 0, Act::New, 0, false,
         L"正在加载字体，请稍后再试", TOAST_SUCCESS},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool margin = c.kind == TemplateListKind::Margin;
        TemplateListOutside outside;
        outside.makeMarginList = [&](ITaskSink* sink) {
            return std::make_unique<AnswerTask<ResArrayStruct<_HostMarginTemplateInfo>>>(
                sink, TASK_TYPE_MARGIN_LIST, c.listCode,
                [](ResArrayStruct<_HostMarginTemplateInfo>& r) { r.data.push_back(Margin(7, L"边距")); });
        };
        outside.makePageNumList = [&](ITaskSink* sink) {
            // The answer's type has to fit the dialog's kind: 0 for page numbers and 2 for the
            // footer, the two page-number kinds in the table.
            return std::make_unique<AnswerTask<ResArrayStruct<_HostPageNumInfo>>>(
                sink, PageNumListType(c.kind == TemplateListKind::PageNumber ? 0 : 2), c.listCode,
                [](ResArrayStruct<_HostPageNumInfo>& r) {
                    _HostPageNumInfo t;
                    // The id is the same 7 that the script hands to RowMore, so the event names a
                    // row that is in the list.
                    t.id = 7;
                    r.data.push_back(t);
                });
        };
        outside.makeDelete = [&](ITaskSink* sink,
                                 const TemplateRow&) -> TaskPtrOf<CDeleteMarginTemplateTask> {
            return std::make_unique<BareAnswerTask<CDeleteMarginTemplateTask>>(sink, TASK_TYPE_MARGIN_DELETE,
                                                                               c.deleteCode);
        };
        // The editor reports a save at once, so the New and Edit cases go straight on to their
        // success toast. With fontsReady false the font toast is expected instead.
        outside.runEditor = [](HWND, const TemplateRow&) { return static_cast<int>(kEndOk); };
        outside.chooseRowAction = [&](HWND, CPoint, int) {
            return c.act == Act::Delete ? kRowMenuDelete : kRowMenuEdit;
        };
        outside.confirm = [](HWND, const SStringW&, int) { return true; };
        outside.fontsReady = [&] { return c.fontsReady; };
        // Toasts are recorded in order and the first is compared, so further ones from a reload do
        // not disturb the case.
        std::vector<std::pair<std::wstring, int>> toasts;
        outside.toast = [&](HWND, const SStringW& text, int, int type) {
            toasts.emplace_back(text.str(), type);
        };
        CTemplateListDlg dlg(c.kind, outside);
        IdleScript script;
        script.Then([&] {
            ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
            if (c.act == Act::New)
                Click(dlg, margin ? L"btn_new_template" : L"btn_new_page");
            else if (c.act != Act::None)
                RowMore(dlg, Margin(7, L"边距"));
            // The result is left unchecked on purpose of ending the dialog in either case: after a
            // timeout EndDialog still runs, DoModal returns, and the assertion on toasts reports
            // the failure.
            PumpUntil([&] { return !toasts.empty() && !dlg.State().Loading(); }, 3000);
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        // This has to stop the test, since front() on an empty vector is undefined.
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.front().first, c.text);
        EXPECT_EQ(toasts.front().second, c.type);
    }
}

TEST_F(TemplateDialogTest, MarginEditOpensTheEditorAndReloadsOnlyAfterASave) {
    MarginCloud cloud;
    cloud.templates = {Margin(7, L"边距")};
    // The same row is edited twice, once with the editor cancelled and once saved; just the saved
    // round may load the list again.
    for (int editorCode : {kEndCancel, kEndOk}) {
        SCOPED_TRACE(editorCode);
        TemplateListOutside outside = cloud.Outside();
        std::vector<int64_t> edited;
        outside.chooseRowAction = [](HWND, CPoint, int) { return kRowMenuEdit; };
        outside.runEditor = [&](HWND, const TemplateRow& row) {
            edited.push_back(row.margin.id);
            return editorCode;
        };
        // The cloud is shared by both rounds, so the count starts afresh; otherwise the second
        // round would begin at 1 and end at 3.
        cloud.lists = 0;
        CAdvanceAddMarginDlg dlg(outside);
        IdleScript script;
        script.Then([&] {
            ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
            RowMore(dlg, cloud.templates.front());
            // The list window must be on screen again once the editor has returned.
            EXPECT_TRUE(dlg.IsWindowVisible());
            PumpUntil([&] { return !dlg.State().Loading(); });
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        EXPECT_EQ(edited, std::vector<int64_t>{7});
        // The first load counts 1 in both rounds, and kEndOk adds the reload, which makes 2.
        EXPECT_EQ(cloud.lists, editorCode == kEndOk ? 2 : 1);
        EXPECT_TRUE(cloud.deleted.empty());
    }
}

TEST_F(TemplateDialogTest, PageNumberKindsOpenNoEditorBeforeTheFontsAreKnown) {
    for (bool fontsKnown : {false, true}) {
        SCOPED_TRACE(fontsKnown);
        int editors = 0;
        TemplateListOutside outside;
        outside.makePageNumList = [](ITaskSink* sink) -> TaskPtrOf<CPageNumListTask> {
            // Code 1 and no fill: the list fails and has no rows, which brings up the empty page
            // that the texts below are read from.
            return std::make_unique<AnswerTask<ResArrayStruct<_HostPageNumInfo>>>(sink, PageNumListType(2),
                                                                                  1);
        };
        outside.runEditor = [&](HWND, const TemplateRow&) {
            ++editors;
            // The editor is cancelled, so the count of editors is the one effect that the known
            // fonts add.
            return kEndCancel;
        };
        outside.fontsReady = [&] { return fontsKnown; };
        CAdvanceAddPageHeadFooterDlg dlg(2, outside);
        std::wstring title, empty;
        bool footerCard = false;
        IdleScript script;
        script.Then([&] {
            ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
            title = Text(dlg, L"title");
            empty = Text(dlg, L"empty_text");
            // Both panels are checked, so a layout that shows the header card together with the
            // footer card fails.
            footerCard = Visible(dlg, L"panel_footer") && !Visible(dlg, L"panel_head");
            Click(dlg, L"btn_new_footer");
        });
        script.Then([&] { dlg.EndDialog(kEndCancel); });
        dlg.DoModal(nullptr);
        EXPECT_EQ(editors, fontsKnown ? 1 : 0);
        // A failed list shows the footer kind's empty page in Chinese.
        EXPECT_EQ(title, L"添加页脚");
        EXPECT_EQ(empty, L"暂无页脚模板");
        EXPECT_TRUE(footerCard);
    }
}

TEST_F(TemplateDialogTest, MarginEditorChecksThenSavesAndEndsOnlyWhenStored) {
    std::vector<_HostMarginTemplateInfo> sent;
    // One answer for each save, in order: first the name is taken, then the template is added.
    std::vector<int> answers = {TASK_TYPE_MARGIN_NAME_TAKEN, TASK_TYPE_MARGIN_ADD};
    auto save = [&](ITaskSink* sink, const _HostMarginTemplateInfo& t) -> TaskPtrOf<CAddMarginTemplateTask> {
        sent.push_back(t);
        // The queue must not be empty here. It holds two answers, so the script may get exactly
        // two saves through; the checks that sent is still empty guard the refused clicks before
        // them.
        const int type = answers.front();
        answers.erase(answers.begin());
        // The taken name is a failure with code 1 and a type of its own, which lets the editor
        // show the name tip instead of closing.
        return std::make_unique<BareAnswerTask<CAddMarginTemplateTask>>(
            sink, type, type == TASK_TYPE_MARGIN_NAME_TAKEN ? 1 : 0);
    };
    // A default template has id 0, which marks a new one; the id is still 0 in what is sent, and
    // all four fields open at 0.50.
    CAdvanceEditMarginDlg dlg(_HostMarginTemplateInfo{}, save);
    std::vector<std::wstring> opened;
    bool tipAfterRange = false, nameTakenTip = false;
    IdleScript script;
    script.Then([&] {
        for (const wchar_t* e :
             {L"edit_top_margin", L"edit_bottom_margin", L"edit_left_margin", L"edit_right_margin"})
            opened.push_back(Text(dlg, e));
        // Only blanks: refused without a task.
        SetText(dlg, L"templatename_edit", L"   ");
        Click(dlg, L"btn_ok");
        EXPECT_TRUE(sent.empty());
        // The blanks are trimmed away in the field itself, so it is left empty after the refusal.
        EXPECT_EQ(Text(dlg, L"templatename_edit"), L"");
        // Out of range: the tip, and OK sends nothing.
        SetText(dlg, L"edit_left_margin", L"7.019");
        tipAfterRange = Visible(dlg, L"win_marginleft_tip");
        EXPECT_EQ(Text(dlg, L"edit_left_margin"), L"7.01");
        // The name is valid now, so the range alone can be what stops the next OK. The blanks at
        // both ends are to be gone from the name that is sent.
        SetText(dlg, L"templatename_edit", L" A&B+C,边 ");
        Click(dlg, L"btn_ok");
        EXPECT_TRUE(sent.empty());
        // Exactly 7 is inside the range, so the tip goes as soon as the text is set.
        SetText(dlg, L"edit_left_margin", L"7");
        EXPECT_FALSE(Visible(dlg, L"win_marginleft_tip"));
        // One step down takes the top margin from 0.50 to 0.49, which shows that a spin button's
        // change reaches the saved data.
        Click(dlg, L"edit_spin_top_down");
        Click(dlg, L"btn_ok");
        // The answer comes back through the message loop, so the tip can be read just after
        // Saving() has gone false.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
        nameTakenTip = Visible(dlg, L"win_alreadyname_tip");
        EXPECT_TRUE(Visible(dlg, L"btn_ok"));
        // The same name is sent once more; this time the answer is a success, and that ends the
        // dialog with kEndOk.
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"0.50", L"0.50", L"0.50", L"0.50"}));
    EXPECT_TRUE(tipAfterRange);
    EXPECT_TRUE(nameTakenTip);
    // Stops here if a save is missing, since the lines below index the second one.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].marginName, L"A&B+C,边");
    EXPECT_FLOAT_EQ(sent[1].marginLeft, 7.0f);
    // Compared with a tolerance, because stepping by hundredths can leave a small rounding error
    // in the float.
    EXPECT_NEAR(sent[1].marginTop, 0.49f, 1e-4);
    EXPECT_EQ(sent[1].id, 0);
}

TEST_F(TemplateDialogTest, AnEditedTemplateKeepsItsMarginsAndNegativeOnesOpenAtZero) {
    _HostMarginTemplateInfo tpl = Margin(9, L"旧");
    // A stored margin below zero must open as 0.00, while the other three keep their own values.
    tpl.marginTop = -2.0f;
    // The hook returns no task; the script cancels and so does not reach a save.
    CAdvanceEditMarginDlg dlg(tpl, [](ITaskSink*, const _HostMarginTemplateInfo&) { return nullptr; });
    std::vector<std::wstring> opened;
    // Both start at the wrong value, so each check depends on the script having read the control.
    bool topLine = true, leftLine = false;
    IdleScript script;
    script.Then([&] {
        for (const wchar_t* e :
             {L"edit_top_margin", L"edit_bottom_margin", L"edit_left_margin", L"edit_right_margin"})
            opened.push_back(Text(dlg, e));
        topLine = Visible(dlg, L"top_line");
        leftLine = Visible(dlg, L"left_line");
        Click(dlg, L"btn_cancel");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"0.00", L"2.00", L"0.50", L"7.00"}));
    // The top margin opened at zero, so its line in the preview is hidden, while the left one at
    // 0.50 has its line.
    EXPECT_FALSE(topLine);
    EXPECT_TRUE(leftLine);
    EXPECT_EQ(dlg.Template().marginName, L"旧");
}

TEST_F(TemplateDialogTest, ColourPickerTakesTheFirstPickAndKeepsTheInitialColourWithoutOne) {
    // Black is the field's own colour at first, so setting it raises
    // nothing; the paints before a pick report the colour under the marker,
    // which opens on the initial colour.  The field opens on the initial
    // colour's hue (black has none: red's).
    const struct {
        const wchar_t* initial;
        // The top right corner keeps the hue of initial and nothing else. For 3366cc the channels
        // are stretched between their smallest and largest: red 0x33 gives 0, blue 0xCC gives
        // 0xFF, and green gives (0x66 - 0x33) / (0xCC - 0x33) * 255 = 51 / 153 * 255 = 85 = 0x55.
        unsigned corner[3];  // red, green, blue at full saturation and value
    } rows[] = {
        {L"ff00aa", {0xFF, 0x00, 0xAA}}, {L"000000", {0xFF, 0x00, 0x00}}, {L"3366cc", {0x00, 0x55, 0xFF}}};
    for (const auto& r : rows) {
        const wchar_t* initial = r.initial;
        // Each colour runs twice: OK without a pick must give back the initial colour exactly, and
        // OK after a click must give the picked one.
        for (bool pick : {false, true}) {
            SCOPED_TRACE(WideToUtf8(std::wstring(initial)) + (pick ? " pick" : ""));
            CClockPickDlg dlg(10, 10);
            dlg.SetInitialColor(initial);
            std::wstring label;
            COLORREF underMarker = 0;
            IdleScript script;
            script.Then([&] {
                // Paints at once, so the label and the field's colour are read after the first
                // paint and before any click.
                dlg.UpdateWindow();
                label = Text(dlg, L"color_text");
                if (auto* field = dlg.FindChildByName2<SColorPick>(L"colorpick"))
                    underMarker = field->GetColor();
                if (pick) {
                    // Near the top right corner: full saturation and value of
                    // the hue.
                    SWindow* field = dlg.FindChildByName(L"colorpick");
                    ASSERT_NE(field, nullptr);
                    const CRect rc = field->GetWindowRect();
                    // A few pixels inside the corner, so the click surely lands on the field; the
                    // result is then slightly off the pure hue, which the tolerance of 0x30 below
                    // allows for.
                    CPoint pt(rc.right - 6, rc.top + 4);
                    // The control's rectangle is relative to the host window, while the click
                    // takes a screen point.
                    ClientToScreen(dlg.m_hWnd, &pt);
                    SInput::Click(pt);
                }
            });
            // OK is pressed in a step of its own, after the click on the field has had its turn.
            script.Then([&] {
                dlg.UpdateWindow();
                Click(dlg, L"btn_ok");
            });
            EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
            // The initial colour is given in lower case, but the label and ColorText() are in
            // upper case.
            std::wstring upper = initial;
            for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
            EXPECT_EQ(label, L"#" + upper);
            if (!pick) {
                COLORREF expected = 0;
                ASSERT_TRUE(ParseColorText(upper, &expected));
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(static_cast<int>((underMarker >> (8 * channel)) & 0xFF),
                                static_cast<int>((expected >> (8 * channel)) & 0xFF), 0x18)
                        << "the marker opens on the colour, channel " << channel;
                EXPECT_EQ(dlg.ColorText(), upper);
                // Exact, unlike the marker's colour above: the paints before a pick must not
                // replace the initial colour by the near one under the marker.
                EXPECT_EQ(dlg.ColorValue(), expected);
                continue;
            }
            const COLORREF v = dlg.ColorValue();
            // A picked colour is opaque, with 0xFF in the top byte. The loop below compares the
            // three lower bytes.
            EXPECT_EQ(v >> 24, 0xFFu);
            for (int channel = 0; channel < 3; ++channel) {
                const int got = static_cast<int>((v >> (8 * channel)) & 0xFF);
                EXPECT_NEAR(got, static_cast<int>(r.corner[channel]), 0x30)
                    << channel << " " << std::hex << v;
            }
            EXPECT_EQ(dlg.ColorText(), ColorLabel(v));
        }
    }
}

TEST_F(TemplateDialogTest, ColourPickerEndsOnAClickOnAnotherWindow) {
    CTestHost other(L"LAYOUT:XML_COLORPICK");
    ASSERT_TRUE(other.Create(nullptr, 0, 0, 0, 0));
    // The other window goes to the origin with its size kept, away from the picker at (500, 500),
    // so that the click on its centre falls outside the picker.
    other.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    other.ShowWindow(SW_SHOW);
    CClockPickDlg dlg(500, 500);
    dlg.SetInitialColor(L"000000");
    IdleScript script;
    script.Then([&] {
        CRect rc;
        other.GetWindowRect(&rc);
        SInput::Click(rc.CenterPoint());
    });
    // A click elsewhere counts as a cancel, not as taking the colour.
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    other.DestroyWindow();
}

TEST_F(TemplateDialogTest, AMenuThatCannotBeLoadedIsLoggedAndChoosesNothing) {
    struct Lines : ILogMgr {
        void Log(int level, const char*, const char* line) override {
            // Lines of other levels are dropped, so the count of one below is about errors alone.
            if (level == LOG_LEVEL_ERROR) errors.emplace_back(line);
        }
        std::vector<std::string> errors;
    } log;
    // The log is a local object, so the former manager has to be put back before this function
    // ends.
    ILogMgr* before = GetLogManager();
    SetLogManager(&log);
    CTestHost owner(L"LAYOUT:XML_COLORPICK");
    ASSERT_TRUE(owner.Create(nullptr, 0, 0, 0, 0));
    const int chosen = templateui::RunMenu(L"SMENU:XML_MENU_NOT_THERE", owner.m_hWnd, CPoint(10, 10), 100);
    owner.DestroyWindow();
    // Restored before the checks, because a failing assertion returns from the test at once.
    SetLogManager(before);
    // 0 means that nothing was chosen, the same as for a menu that is dismissed.
    EXPECT_EQ(chosen, 0);
    ASSERT_EQ(log.errors.size(), 1u);
    // rfind with start 0 can match just at the beginning, so this tests the prefix: the menu's
    // name must lead the line, while the error's number is left open.
    EXPECT_EQ(log.errors[0].rfind("SMENU:XML_MENU_NOT_THERE error ", 0), 0u) << log.errors[0];
}

TEST_F(TemplateDialogTest, ReviewImagesAt100And150) {
    std::vector<_HostMarginTemplateInfo> thirty;
    for (int i = 1; i <= 30; ++i) thirty.push_back(Margin(i, (L"模板 " + std::to_wstring(i)).c_str()));
    const struct {
        const char* name;
        std::vector<_HostMarginTemplateInfo> templates;
        // False keeps the list task waiting, so the dialog can be painted in its loading state.
        bool answer;
    } lists[] = {
        {"margin_empty", {}, true},
        {"margin_loading", {}, false},
        {"margin_one", {Margin(1, L"A&B+C,边距")}, true},
        {"margin_thirty", thirty, true},
    };
    for (int scale : {100, 150}) {
        // Set before any dialog of this round is made, so that each one is created at the scale
        // under test.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        const std::string suffix = "_" + std::to_string(scale) + ".png";
        for (const auto& l : lists) {
            SCOPED_TRACE(l.name);
            // Shared ownership, because the waiting task may still read the flag while this round
            // is ending; the fill keeps its own reference.
            auto release = std::make_shared<std::atomic<bool>>(false);
            TemplateListOutside outside;
            outside.makeMarginList = [&, release](ITaskSink* sink) -> TaskPtrOf<CMarginTemplateListTask> {
                // Copied out of l, so the task's fill depends on nothing of the loop that may be
                // gone by then.
                const auto now = l.templates;
                const bool answer = l.answer;
                return std::make_unique<AnswerTask<ResArrayStruct<_HostMarginTemplateInfo>>>(
                    sink, TASK_TYPE_MARGIN_LIST, 0,
                    [now, answer, release](ResArrayStruct<_HostMarginTemplateInfo>& r) {
                        // The loading picture's list answers only once it is taken.
                        while (!answer && !release->load())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        for (const auto& t : now) r.data.push_back(t);
                    });
            };
            CAdvanceAddMarginDlg dlg(outside);
            int width = 0;
            IdleScript script;
            script.Then([&] {
                // The loading picture must not wait here: its list answers after DoModal, so the
                // wait would just run out.
                if (l.answer) PumpUntil([&] { return !dlg.State().Loading(); });
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(PngPath(l.name + suffix, "template-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // Comes after the picture and before the dialog is destroyed at the end of the round;
            // without it the waiting task would loop for ever.
            release->store(true);
            // The layout is 640 wide at 100 %, so 150 % must give 640 * 150 / 100 = 960.
            EXPECT_EQ(width, 640 * scale / 100);
        }
        for (int kind : {0, 1, 2}) {
            TemplateListOutside outside;
            outside.makePageNumList = [kind](ITaskSink* sink) -> TaskPtrOf<CPageNumListTask> {
                return std::make_unique<AnswerTask<ResArrayStruct<_HostPageNumInfo>>>(
                    sink, PageNumListType(kind), 0, [kind](ResArrayStruct<_HostPageNumInfo>& r) {
                        _HostPageNumInfo t;
                        t.id = 3;
                        t.pageNumName = L"页码 A&B";
                        t.pageHeaderName = L"页眉 A&B";
                        t.pageFooterName = L"页脚 A&B";
                        t.style = L"1";
                        t.textLeft = L"左";
                        t.textCenter = L"中";
                        t.textRight = L"右";
                        // Kind 1 gets no rows, which makes its picture the header's empty page;
                        // kinds 0 and 2 show one row.
                        if (kind != 1) r.data.push_back(t);
                    });
            };
            // Page numbers have a dialog class of their own, while header and footer share one
            // that takes the kind; the base pointer lets one script serve all three.
            std::unique_ptr<CTemplateListDlg> dlg;
            if (kind == 0)
                dlg = std::make_unique<CAdvanceAddPageNumberDlg>(outside);
            else
                dlg = std::make_unique<CAdvanceAddPageHeadFooterDlg>(kind, outside);
            IdleScript script;
            script.Then([&] {
                PumpUntil([&] { return !dlg->State().Loading(); });
                dlg->UpdateWindow();
                // Indexed by kind, so the order must stay 0, 1, 2 as in the loop.
                const char* names[] = {"pagenum", "header_empty", "footer"};
                EXPECT_TRUE(dlg->RenderToPng(PngPath(std::string(names[kind]) + suffix, "template-png")));
                dlg->EndDialog(kEndCancel);
            });
            dlg->DoModal(nullptr);
        }
        {
            _HostMarginTemplateInfo tpl = Margin(4, L"A&B+C,边距");
            // 7.5 is above the editor's limit of 7, so the picture is taken with a left margin out
            // of range.
            tpl.marginLeft = 7.5f;
            // No save hook is given, since the script ends the dialog without pressing OK.
            CAdvanceEditMarginDlg dlg(tpl, nullptr);
            IdleScript script;
            script.Then([&] {
                dlg.UpdateWindow();
                EXPECT_TRUE(dlg.RenderToPng(PngPath("margin_edit" + suffix, "template-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
        }
        {
            CClockPickDlg dlg(-1, -1);
            dlg.SetInitialColor(L"5760c9");
            IdleScript script;
            script.Then([&] {
                // Paints before the picture is written, so it shows the colour set above rather
                // than an unpainted window.
                dlg.UpdateWindow();
                EXPECT_TRUE(dlg.RenderToPng(PngPath("colorpick" + suffix, "template-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
        }
    }
}

}  // namespace
