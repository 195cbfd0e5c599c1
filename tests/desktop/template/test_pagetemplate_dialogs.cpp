// The page-number and header/footer editors offscreen in their real layouts
// with the Chinese pack, their save tasks and colour picker the test's own:
// what a new and a stored template open with, places and distances, the
// scope tips, names and fonts with "&", "+", "," and Chinese characters, a
// taken name, the colour, and review images at 100 % and 150 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/template/fontchoicerules.h"
#include "desktop/template/pagetemplateeditdlg.h"
#include "platform/soui/ui/scombobox.h"
#include "task/templatetask.h"
#include "tests/desktop/template/bareanswertask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;

// The service's side of a save: what it was sent, and its answers in turn
// (a task type and a code each).
struct FakeService {
    // The records in the order the dialog tried to save them. An OK that the dialog itself refuses
    // leaves no entry, which is how the tests tell a local refusal from one by the service.
    std::vector<_HostPageNumInfo> sent;
    std::vector<int> kinds;
    // Used up from the front, one for each save. A test has to supply at least as many as the
    // saves it lets through, because front() on an empty vector is undefined.
    std::vector<std::pair<int, int>> answers;
    std::wstring picked = L"#FF8000";
    int picks = 0;

    // The callbacks capture this, so the fake has to outlive the dialog; the tests declare it
    // first.
    CPageTemplateEditDlg::Outside Outside() {
        CPageTemplateEditDlg::Outside o;
        o.makeSave = [this](ITaskSink* sink, const _HostPageNumInfo& t,
                            int kind) -> TaskPtrOf<CAddPageNumTask> {
            sent.push_back(t);
            kinds.push_back(kind);
            const auto answer = answers.front();
            answers.erase(answers.begin());
            // The task brings the queued type and code and no data. The type matters as much as
            // the code: a taken name is reported through a type of its own.
            return std::make_unique<BareAnswerTask<CAddPageNumTask>>(sink, answer.first, answer.second);
        };
        o.pickColor = [this](HWND, CPoint, std::wstring* color) {
            ++picks;
            *color = picked;
            return true;
        };
        return o;
    }
};

// Gives the tests a known font list of three names, so that items can be picked by index. Two of
// the names hold "&", "+" and ",", which must come through the combo and the save unchanged.
class PageTemplateDialogTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        CAppContext::GetInstance().SetFontNames({L"宋体", L"B&H Lucida", L"A+B,C"});
    }
    void TearDown() override {
        // The names live in a process-wide object, so they are cleared for the tests that follow.
        CAppContext::GetInstance().ClearFontNames();
        OffscreenWindowTest::TearDown();
    }
    // Runs the message loop after the click, so that what the click set off has happened before
    // the next line reads the dialog.
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        Pump();
    }
    static void SetText(SHostWnd& dlg, const wchar_t* name, const wchar_t* text) {
        SWindow* w = dlg.FindChildByName(name);
        // A failed ASSERT leaves this helper but not the calling test; it keeps the next line from
        // using a null pointer.
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text));
    }
    static SComboBox* Combo(SHostWnd& dlg, const wchar_t* name) {
        return static_cast<SComboBox*>(dlg.FindChildByName(name));
    }
    // Picks by position in the list, so the expected value depends on the order of the items.
    static void Select(SHostWnd& dlg, const wchar_t* name, int item) {
        SComboBox* combo = Combo(dlg, name);
        ASSERT_NE(combo, nullptr) << WideToUtf8(std::wstring(name));
        combo->SetCurSel(item);
    }
};

TEST_F(PageTemplateDialogTest, NewPageNumberOpensAtCentreBottomAndSavesWhatWasChosen) {
    FakeService service;
    // Three saves get past the dialog's own checks: the first finds the name taken, the second is
    // refused for another reason and the third succeeds and ends the dialog.
    service.answers = {{TASK_TYPE_PAGE_NUM_NAME_TAKEN, 1}, {PageNumAddType(0), 1}, {PageNumAddType(0), 0}};
    _HostPageNumInfo tpl;
    tpl.style = L"9";
    tpl.marginTop = 9.0f;  // a new template takes the defaults whatever it held
    tpl.font = L"B&H Lucida";
    CAdvanceEditPageNumberDlg dlg(tpl, service.Outside());
    // Filled while the dialog runs and checked after DoModal returns. The flags here and below
    // start at the opposite of what is expected, and sentAt14 at 99, so a step that did not run
    // fails its check.
    struct {
        std::wstring one, two, start, style, scope, sideLabel;
        bool twoShown = true, centreBottom = false;
    } opened;
    std::wstring reversedTip, rangeTip;
    bool footerText22 = false, footerSide22 = false, headerText22 = true, tipAt14 = false;
    bool footerTextAt326 = true, footerSideAt326 = false;
    size_t sentAt14 = 99;
    // The steps have to be queued before DoModal, which does not return until the dialog ends;
    // they run inside its loop.
    IdleScript script;
    script.Then([&] {
        opened.one = Text(dlg, L"edit_one_margin");
        opened.two = Text(dlg, L"edit_two_margin");
        opened.start = Text(dlg, L"startpage_edit");
        opened.style = Text(dlg, L"fontsytle_combo");
        opened.scope = Text(dlg, L"scopeof_combo");
        opened.twoShown = Visible(dlg, L"two_margin_win");
        opened.centreBottom = Checked(dlg, L"radio_pos_centerbottom");
        // Right bottom: the bottom and right distances, the footer strip.
        Click(dlg, L"radio_pos_rgihtbottom");
        EXPECT_EQ(dlg.Template().position, L"22");
        opened.sideLabel = Text(dlg, L"pos_twotip_text");
        footerText22 = Visible(dlg, L"footers_prewtext");
        footerSide22 = Visible(dlg, L"footers_right_verline");
        headerText22 = Visible(dlg, L"header_prewtext");
        // With the place at right bottom, field two is the right distance and field one the
        // bottom. At 3.26 for the bottom the text in the preview strip disappears while the line
        // for the right distance of 3 stays, so the two are judged apart.
        SetText(dlg, L"edit_two_margin", L"3");
        SetText(dlg, L"edit_one_margin", L"3.26");
        footerTextAt326 = Visible(dlg, L"footers_prewtext");
        footerSideAt326 = Visible(dlg, L"footers_right_verline");
        // Just over the upper limit: the tip appears, and the OK below sends nothing although a
        // name has been entered.
        SetText(dlg, L"edit_one_margin", L"14.01");
        tipAt14 = Visible(dlg, L"win_pos_one_tip");
        SetText(dlg, L"templatename_edit", L"A&B+C,页码");
        Click(dlg, L"btn_ok");
        sentAt14 = service.sent.size();
        // Back to a valid distance, so that the next refused OK can be put down to the page range
        // alone.
        SetText(dlg, L"edit_one_margin", L"2");
        // Custom pages 5 to 3, then 0: the tips in Chinese.
        Select(dlg, L"scopeof_combo", 1);
        SetText(dlg, L"edit_scope_start", L"5");
        SetText(dlg, L"edit_scope_end", L"3");
        reversedTip = Text(dlg, L"custom_page_error_tip_text");
        EXPECT_TRUE(Visible(dlg, L"custom_page_error_tip"));
        Click(dlg, L"btn_ok");
        EXPECT_TRUE(service.sent.empty());
        // The start is now below 1, so the tip changes from the one about a reversed range to the
        // one that names the permitted pages.
        SetText(dlg, L"edit_scope_start", L"0");
        rangeTip = Text(dlg, L"custom_page_error_tip_text");
        // Equal bounds are a valid range of one page, so the tip goes away.
        SetText(dlg, L"edit_scope_start", L"5");
        SetText(dlg, L"edit_scope_end", L"5");
        EXPECT_FALSE(Visible(dlg, L"custom_page_error_tip"));
        // The style is saved as the item's index, so item 2 becomes "2". The size is saved as its
        // value: the first item gives 8.
        Select(dlg, L"fontsytle_combo", 2);
        Select(dlg, L"fontsize_combo", 0);
        SetText(dlg, L"startpage_edit", L"7");
        Click(dlg, L"btn_color");
        Click(dlg, L"btn_ok");
        // The answer comes through the task and not within the click, so the test waits for the
        // save to end before it looks at the tip.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
        EXPECT_TRUE(Visible(dlg, L"win_alreadyname_tip"));
        Click(dlg, L"btn_ok");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
        // A refused add keeps the dialog and its values, OK usable again.
        EXPECT_TRUE(Visible(dlg, L"btn_ok"));
        EXPECT_FALSE(Visible(dlg, L"win_alreadyname_tip"));
        // The third answer has code 0, which closes the dialog with OK; the same values have now
        // been sent three times.
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(opened.one, L"1.27");
    EXPECT_EQ(opened.two, L"2.54");
    EXPECT_EQ(opened.start, L"1");
    EXPECT_EQ(opened.style, L"1,2,3...");
    EXPECT_EQ(opened.scope, L"全部页面");
    EXPECT_FALSE(opened.twoShown);
    EXPECT_TRUE(opened.centreBottom);
    EXPECT_EQ(opened.sideLabel, L"右边距");
    EXPECT_TRUE(footerText22);
    EXPECT_TRUE(footerSide22);
    EXPECT_FALSE(headerText22);
    EXPECT_FALSE(footerTextAt326);
    EXPECT_TRUE(footerSideAt326);
    EXPECT_TRUE(tipAt14);
    EXPECT_EQ(sentAt14, 0u);
    EXPECT_EQ(reversedTip, L"结束页小于起始页");
    EXPECT_EQ(rangeTip, L"有效范围：1-10000");
    ASSERT_EQ(service.sent.size(), 3u);
    // Taken from the last save, after the two refusals, so it also shows that neither of them lost
    // a value.
    const _HostPageNumInfo& saved = service.sent.back();
    EXPECT_EQ(service.kinds.back(), 0);
    EXPECT_EQ(saved.pageNumName, L"A&B+C,页码");
    EXPECT_EQ(saved.font, L"B&H Lucida");
    EXPECT_EQ(saved.fontSize, 8);
    // The picker gave "#FF8000"; the record goes out without the "#".
    EXPECT_EQ(saved.fontColor, L"FF8000");
    EXPECT_EQ(saved.style, L"2");
    EXPECT_EQ(saved.startPage, 7);
    EXPECT_EQ(saved.position, L"22");
    EXPECT_EQ(saved.scopeStart, 5);
    EXPECT_EQ(saved.scopeEnd, 5);
    // The bottom and right distances are those typed for place 22. Top and left were not edited
    // and hold the defaults 1.27 and 2.54, not the 9.0 the record came with.
    EXPECT_FLOAT_EQ(saved.marginBottom, 2.0f);
    EXPECT_FLOAT_EQ(saved.marginRight, 3.0f);
    EXPECT_FLOAT_EQ(saved.marginTop, 1.27f);
    EXPECT_FLOAT_EQ(saved.marginLeft, 2.54f);
    EXPECT_EQ(service.picks, 1);
}

TEST_F(PageTemplateDialogTest, EachPlaceShowsTheIconsOfTheEdgesItsDistancesAreMeasuredFrom) {
    // The first icon follows the vertical edge, top or bottom, and the second the side. The centre
    // places keep the left icon for the second.
    const struct {
        const wchar_t* radio;
        const wchar_t* one;
        const wchar_t* two;
    } kCases[] = {
        {L"radio_pos_lefttop", L"skin_pagenum_pos_top", L"skin_pagenum_pos_left"},
        {L"radio_pos_rgihttop", L"skin_pagenum_pos_top", L"skin_pagenum_pos_right"},
        {L"radio_pos_centertop", L"skin_pagenum_pos_top", L"skin_pagenum_pos_left"},
        {L"radio_pos_leftbottom", L"skin_pagenum_pos_bottom", L"skin_pagenum_pos_left"},
        {L"radio_pos_rgihtbottom", L"skin_pagenum_pos_bottom", L"skin_pagenum_pos_right"},
        {L"radio_pos_centerbottom", L"skin_pagenum_pos_bottom", L"skin_pagenum_pos_left"},
    };
    FakeService service;
    CAdvanceEditPageNumberDlg dlg(_HostPageNumInfo{}, service.Outside());
    // Gives an empty name when the control or its skin is missing, so that a wrong layout shows up
    // as a failed comparison and not as a crash.
    auto skinOf = [&](const wchar_t* name) {
        SWindow* w = dlg.FindChildByName(name);
        return w && w->GetSkin() ? std::wstring(w->GetSkin()->GetName().c_str()) : std::wstring();
    };
    std::vector<std::pair<std::wstring, std::wstring>> shown;
    IdleScript script;
    script.Then([&] {
        for (const auto& c : kCases) {
            Click(dlg, c.radio);
            shown.emplace_back(skinOf(L"pos_onetip_image"), skinOf(L"pos_twotip_image"));
        }
        Click(dlg, L"btn_cancel");
    });
    dlg.DoModal(nullptr);
    // Has to hold before the loop pairs the two lists by index.
    ASSERT_EQ(shown.size(), std::size(kCases));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].first, kCases[i].one) << WideToUtf8(std::wstring(kCases[i].radio));
        EXPECT_EQ(shown[i].second, kCases[i].two) << WideToUtf8(std::wstring(kCases[i].radio));
    }
}

// The first row holds valid values that must come back unchanged. In the second, position 99 opens
// at centre bottom, style 17 is saved as "0", and a scope from 0 to 8 is saved as 0 to -1, the
// pair a template for all pages carries.
TEST_F(PageTemplateDialogTest, StoredPageNumberKeepsItsValuesAndUnknownCodesOpenAtCentreBottom) {
    const struct {
        const char* label;
        const wchar_t* position;
        const wchar_t* style;
        int scopeStart, scopeEnd;
        const wchar_t* radio;
        const wchar_t* savedStyle;
        int savedStart, savedEnd;
    } rows[] = {
        {"top left, to the last page", L"10", L"3", 4, -1, L"radio_pos_lefttop", L"3", 4, -1},
        {"unknown code, style out of range", L"99", L"17", 0, 8, L"radio_pos_centerbottom", L"0", 0, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        FakeService service;
        service.answers = {{PageNumUpdateType(0), 0}};
        _HostPageNumInfo tpl;
        tpl.id = 12;
        tpl.pageNumName = L"旧";
        tpl.position = r.position;
        tpl.style = r.style;
        tpl.scopeStart = r.scopeStart;
        // An end of -1 stands for the last page, so 4 and -1 mean from page 4 on and must not be
        // treated as a reversed range.
        tpl.scopeEnd = r.scopeEnd;
        tpl.marginTop = 0.5f;
        tpl.marginLeft = -1.0f;
        // An empty colour is saved as black, "000000".
        tpl.fontColor = L"";
        CAdvanceEditPageNumberDlg dlg(tpl, service.Outside());
        bool radio = false;
        std::wstring one, two;
        IdleScript script;
        script.Then([&] {
            radio = Checked(dlg, r.radio);
            one = Text(dlg, L"edit_one_margin");
            two = Text(dlg, L"edit_two_margin");
            Click(dlg, L"btn_ok");
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
        EXPECT_TRUE(radio);
        ASSERT_EQ(service.sent.size(), 1u);
        const _HostPageNumInfo& saved = service.sent[0];
        // The id has to go out with the save, so that the stored template is the one changed.
        EXPECT_EQ(saved.id, 12);
        EXPECT_EQ(saved.style, r.savedStyle);
        EXPECT_EQ(saved.scopeStart, r.savedStart);
        EXPECT_EQ(saved.scopeEnd, r.savedEnd);
        EXPECT_EQ(saved.fontColor, L"000000");
        // A negative distance takes its default; a stored one stays.
        EXPECT_FLOAT_EQ(saved.marginLeft, 2.54f);
        EXPECT_FLOAT_EQ(saved.marginTop, 0.5f);
        // The fields show the distances of the chosen place. Only at top left are they the top and
        // left values set above, written with two decimals: 0.5 as "0.50" and the replaced -1 as
        // "2.54".
        if (std::wstring(r.position) == L"10") {
            EXPECT_EQ(one, L"0.50");
            EXPECT_EQ(two, L"2.54");
        }
    }
}

// The three places share one text field. Changing the place stores nothing on the service but
// swaps the field's content, so the left text has to survive the move to the centre and both must
// be in the single save.
TEST_F(PageTemplateDialogTest, FooterEditorWordsItsKindAndSavesTheTextsOfEachPlace) {
    FakeService service;
    service.answers = {{PageNumAddType(2), 0}};
    CAdvanceEditPageHeadFooterDlg dlg(_HostPageNumInfo{}, 2, service.Outside());
    std::wstring title, caption, edgeLabel, edge, hint, centreText;
    bool leftChecked = false, lineShown = false, leftTextShown = false, lineAt330 = true;
    size_t sentBlankName = 99, sentNoContent = 99;
    // Starts with a text the dialog would not produce, so that the empty string expected later
    // proves the field was read.
    std::wstring nameAfterBlank = L"<unset>";
    IdleScript script;
    script.Then([&] {
        title = Text(dlg, L"title");
        caption = dlg.GetWindowText().c_str();
        edgeLabel = Text(dlg, L"pos_topbottomtip_text");
        edge = Text(dlg, L"edit_topbottom_margin");
        leftChecked = Checked(dlg, L"radio_pos_left");
        hint = dlg.Hint();
        lineShown = Visible(dlg, L"head_horline");
        // No texts yet: OK refuses.
        SetText(dlg, L"templatename_edit", L"页脚 A&B");
        Click(dlg, L"btn_ok");
        sentNoContent = service.sent.size();
        // The blanks at both ends are cut from the saved text, while the one inside and the "&",
        // "+" and "," stay.
        SetText(dlg, L"text_edit", L"  左 A&B+C,  ");
        leftTextShown = Visible(dlg, L"prewtext_left");
        Click(dlg, L"radio_pos_center");
        centreText = Text(dlg, L"text_edit");
        SetText(dlg, L"text_edit", L"第1页");
        // At this distance the line in the preview is hidden; the valid 1 that follows is the
        // value saved.
        SetText(dlg, L"edit_topbottom_margin", L"3.30");
        lineAt330 = Visible(dlg, L"head_horline");
        SetText(dlg, L"edit_topbottom_margin", L"1");
        // A name of blanks counts as none: OK sends nothing and empties the field.
        SetText(dlg, L"templatename_edit", L"   ");
        Click(dlg, L"btn_ok");
        sentBlankName = service.sent.size();
        nameAfterBlank = Text(dlg, L"templatename_edit");
        SetText(dlg, L"templatename_edit", L" 页脚 A&B ");
        // Item 2 of the fixture's list is "A+B,C", a name with the characters that lists and web
        // forms use as separators.
        Select(dlg, L"fontname_combo", 2);
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(title, L"页脚模板");
    EXPECT_EQ(caption, L"页脚模板");
    EXPECT_EQ(edgeLabel, L"下边距");
    EXPECT_EQ(edge, L"1.27");
    EXPECT_TRUE(leftChecked);
    EXPECT_TRUE(NoEnglish(hint)) << WideToUtf8(hint);
    EXPECT_NE(hint.find(L"左"), std::wstring::npos);
    EXPECT_NE(hint.find(L"页脚"), std::wstring::npos);
    EXPECT_TRUE(lineShown);
    EXPECT_EQ(sentNoContent, 0u);
    EXPECT_TRUE(leftTextShown);
    EXPECT_EQ(centreText, L"");
    EXPECT_FALSE(lineAt330);
    EXPECT_EQ(sentBlankName, 0u);
    EXPECT_EQ(nameAfterBlank, L"");
    ASSERT_EQ(service.sent.size(), 1u);
    const _HostPageNumInfo& saved = service.sent[0];
    EXPECT_EQ(service.kinds[0], 2);
    EXPECT_EQ(saved.pageFooterName, L"页脚 A&B");
    // A footer save fills the footer's name alone; the header's stays empty although both are
    // fields of the same record.
    EXPECT_TRUE(saved.pageHeaderName.empty());
    EXPECT_EQ(saved.textLeft, L"左 A&B+C,");
    EXPECT_EQ(saved.textCenter, L"第1页");
    EXPECT_TRUE(saved.textRight.empty());
    EXPECT_EQ(saved.font, L"A+B,C");
    EXPECT_EQ(saved.fontColor, L"000000") << "the record's \"#000000\" goes out as six digits";
    EXPECT_FLOAT_EQ(saved.marginBottom, 1.0f);
    EXPECT_EQ(saved.scopeStart, 0);
    EXPECT_EQ(saved.scopeEnd, -1);
}

TEST_F(PageTemplateDialogTest, HeaderWithOnlyARightTextOpensAtTheRightAndEndsCancelled) {
    FakeService service;
    _HostPageNumInfo tpl;
    tpl.id = 5;
    tpl.pageHeaderName = L"页眉";
    // The dialog opens at the place that has a text. With no text at all it opens at the left, as
    // the footer test shows.
    tpl.textRight = L"机密";
    tpl.marginTop = 14.5f;
    CAdvanceEditPageHeadFooterDlg dlg(tpl, 1, service.Outside());
    bool right = false, tip = false;
    std::wstring text, name;
    IdleScript script;
    script.Then([&] {
        right = Checked(dlg, L"radio_pos_rgiht");
        text = Text(dlg, L"text_edit");
        name = Text(dlg, L"templatename_edit");
        // The stored edge is out of range: its tip shows, OK sends nothing.
        SetText(dlg, L"edit_topbottom_margin", L"14.5");
        tip = Visible(dlg, L"win_pos_topbottom_tip");
        Click(dlg, L"btn_ok");
        Click(dlg, L"btn_cancel");
    });
    // Cancel ends the dialog even though a value in it is out of range.
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_TRUE(right);
    EXPECT_EQ(text, L"机密");
    EXPECT_EQ(name, L"页眉");
    EXPECT_TRUE(tip);
    EXPECT_TRUE(service.sent.empty());
}

// With this computer's own fonts (no 宋体 among them), a new page-number
// template starts with an installed face that draws Chinese.
TEST_F(PageTemplateDialogTest, ANewTemplateStartsWithAnInstalledChineseFace) {
    // Replaces the three names from SetUp with the fonts found on this computer; TearDown clears
    // them again.
    CUtility::RefreshFontList(nullptr);
    const std::vector<std::wstring> installed = CAppContext::GetInstance().GetFontNames();
    // The test needs a machine without this font: with it installed, the default face would be
    // there already and no replacement could be seen.
    ASSERT_EQ(std::count(installed.begin(), installed.end(), L"宋体"), 0)
        << "a machine with 宋体 shows nothing";
    FakeService service;
    CAdvanceEditPageNumberDlg dlg(_HostPageNumInfo(), service.Outside());
    std::wstring shown, font;
    IdleScript script;
    script.Then([&] {
        shown = Text(dlg, L"fontname_combo");
        font = dlg.Template().font;
        Click(dlg, L"btn_close");
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(shown, font);
    // The chosen name has to be in the installed list exactly once, so a face that is merely
    // assumed fails.
    EXPECT_EQ(std::count(installed.begin(), installed.end(), font), 1) << WideToUtf8(font);
    // Getting the same name back means that the face needs no substitute for Chinese text.
    EXPECT_EQ(ChineseFamilyFor(font), font) << "draws Chinese: " << WideToUtf8(font);
}

TEST_F(PageTemplateDialogTest, AFontThatIsNotInstalledIsShownAndKeptUntilAnotherIsPicked) {
    _HostPageNumInfo tpl;
    tpl.id = 5;
    tpl.pageFooterName = L"页脚";
    tpl.textCenter = L"机密";
    tpl.font = L"Fira Nope";
    const struct {
        const char* label;
        int pick;  // the item chosen before OK; -1 none
        std::wstring saved;
        std::wstring tip;  // the combo's tip before OK
    } rows[] = {
        // Marked, so that the user knows this computer draws it with another
        // face; the narrow combo cuts the mark, its tip shows it whole.
        {"left alone", -1, L"Fira Nope", L"Fira Nope（未安装）"},
        // After the template's own and 宋体; installed fonts carry no mark.
        {"another picked", 2, L"B&H Lucida", L"B&&H Lucida"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        FakeService service;
        service.answers = {{PageNumUpdateType(2), 0}};
        CAdvanceEditPageHeadFooterDlg dlg(tpl, 2, service.Outside());
        std::wstring shown, tip;
        bool enabled = false;
        IdleScript script;
        script.Then([&] {
            shown = Text(dlg, L"fontname_combo");
            // TRUE asks about the parents too, since a control inside a disabled parent cannot be
            // used either.
            enabled = !dlg.FindChildByName(L"fontname_combo")->IsDisabled(TRUE);
            if (r.pick >= 0) Select(dlg, L"fontname_combo", r.pick);
            // Read after the pick, because the tip follows the chosen item. An "&" is doubled in
            // the tip's text, so "B&H Lucida" is expected as "B&&H Lucida".
            tip = dlg.FindChildByName(L"fontname_combo")->GetToolTipText().c_str();
            Click(dlg, L"btn_ok");
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
        EXPECT_EQ(shown, L"Fira Nope（未安装）");
        EXPECT_EQ(tip, r.tip);
        EXPECT_TRUE(enabled);
        ASSERT_EQ(service.sent.size(), 1u);
        // The mark for a font that is not installed belongs to the display; the name is saved
        // without it.
        EXPECT_EQ(service.sent[0].font, r.saved);
    }
}

TEST_F(PageTemplateDialogTest, ReviewImagesAt100And150) {
    // One record with the names and texts of all three kinds, so that the same values can be drawn
    // in each editor.
    _HostPageNumInfo stored;
    stored.id = 3;
    stored.pageNumName = L"页码 A&B";
    stored.pageHeaderName = L"页眉 A&B";
    stored.pageFooterName = L"页脚 A&B";
    stored.position = L"20";
    stored.style = L"4";
    stored.font = L"B&H Lucida";
    stored.fontSize = 16;
    stored.fontColor = L"D02020";
    stored.scopeStart = 2;
    stored.scopeEnd = 9;
    stored.textLeft = L"左 A&B";
    stored.textCenter = L"中";
    stored.textRight = L"右";
    _HostPageNumInfo notInstalled = stored;
    notInstalled.font = L"Fira Nope";
    for (int scale : {100, 150}) {
        // Set before a dialog is created, so that it is laid out at this scale from the start.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        const std::string suffix = "_" + std::to_string(scale) + ".png";
        const struct {
            const char* name;
            const _HostPageNumInfo tpl;
            int kind;  // 0 page number, 1 header, 2 footer
        } rows[] = {
            {"pagenum_edit_new", _HostPageNumInfo{}, 0},
            {"pagenum_edit_stored", stored, 0},
            {"header_edit_stored", stored, 1},
            {"footer_edit_stored", stored, 2},
            {"pagenum_edit_font_not_installed", notInstalled, 0},
            {"footer_edit_font_not_installed", notInstalled, 2},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            std::unique_ptr<CPageTemplateEditDlg> dlg;
            // Built without the fake service; the dialogs are cancelled after the picture is
            // taken, so no save is started.
            if (r.kind == 0)
                dlg = std::make_unique<CAdvanceEditPageNumberDlg>(r.tpl);
            else
                dlg = std::make_unique<CAdvanceEditPageHeadFooterDlg>(r.tpl, r.kind);
            int width = 0;
            IdleScript script;
            script.Then([&] {
                // Brings the window up to date before its size is read and it is drawn to the
                // file. The name joins row and scale, as in "pagenum_edit_new_150.png".
                dlg->UpdateWindow();
                CRect rc;
                dlg->GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg->RenderToPng(PngPath(r.name + suffix, "template-png")));
                dlg->EndDialog(kEndCancel);
            });
            dlg->DoModal(nullptr);
            // The layout is 640 wide at 100 %, so 150 % has to give 960.
            EXPECT_EQ(width, 640 * scale / 100);
        }
    }
}

}  // namespace
