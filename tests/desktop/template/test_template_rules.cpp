// The template dialogs' rules from tables: kinds and their tasks and
// routes, which list answer still counts, the margin texts, spins, sketch
// lines and save outcomes, and the colour texts of the picker.
#include <gtest/gtest.h>

#include <string>

#include "common/textencoding.h"
#include "desktop/template/colorpickrules.h"
#include "desktop/template/margineditrules.h"
#include "desktop/template/templatelistpresenter.h"
#include "task/templatetask.h"

namespace {

// Calls the rule functions of the template dialogs directly and compares their answers with fixed
// tables, so no window, task or cloud is needed. Most tests loop over rows and put the row's label
// or text into a trace, which names the failing case. The tests share no state: the one stateful
// type, the list state, is built afresh for each test or row and is driven by beginning a request
// and then feeding its answer back. The margin tests follow a value from typed text through
// cleaning, range check, spin and sketch to the save's outcome.
TEST(TemplateListKinds, EachKindListsAndDeletesWithItsOwnTaskTypes) {
    const struct {
        const char* label;
        TemplateListKind kind;
        // The numbers are written out instead of using the named constants, so renumbering a task
        // type fails here. A page kind of -1 is the margin list's answer, as it belongs to none of
        // the kinds 0, 1 and 2.
        int pageKind, list, del;
        const wchar_t* newButton;
    } rows[] = {
        {"margin", TemplateListKind::Margin, -1, 46, 49, L"btn_new_template"},
        {"page number", TemplateListKind::PageNumber, 0, 62, 65, L"btn_new_page"},
        {"header", TemplateListKind::Header, 1, 67, 70, L"btn_new_head"},
        {"footer", TemplateListKind::Footer, 2, 72, 75, L"btn_new_footer"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(PageNumKindOfList(r.kind), r.pageKind);
        EXPECT_EQ(TemplateListTaskType(r.kind), r.list);
        EXPECT_EQ(TemplateDeleteTaskType(r.kind), r.del);
        const auto& routes = TemplateListRoutes(r.kind);
        EXPECT_EQ(routes.Duplicate(), nullptr);
        const auto* route = routes.Find(kEventCommand, r.newButton);
        // Stops the test before the next line dereferences the pointer, so a missing route is a
        // plain failure and not a crash.
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->action, TemplateListAction::NewTemplate);
        ASSERT_NE(routes.Find(kEventRowButton, L"mclv_margin_template_list"), nullptr);
        for (const wchar_t* close : {L"btn_close", L"btn_cancel"})
            EXPECT_EQ(routes.Find(kEventCommand, close)->action, TemplateListAction::Close);
    }
    // Headers and footers share a layout; the margin and page-number lists
    // have their own.
    EXPECT_STREQ(TemplateListLayout(TemplateListKind::Header), TemplateListLayout(TemplateListKind::Footer));
    EXPECT_STRNE(TemplateListLayout(TemplateListKind::Margin),
                 TemplateListLayout(TemplateListKind::PageNumber));
    EXPECT_STRNE(TemplateListTextsOf(TemplateListKind::Header).deleteQuestion,
                 TemplateListTextsOf(TemplateListKind::Footer).deleteQuestion);
}

TEST(TemplateListState, OnlyTheLatestListAnswerIsApplied) {
    CTemplateListState state;
    EXPECT_EQ(state.Content(), ListContent::None);
    // Each request gets its own number, and an answer is matched by that number, not by the order
    // in which it arrives.
    const uint64_t first = state.BeginList();
    EXPECT_TRUE(state.Loading());
    // A delete succeeded and asked again before the first answer came: the
    // first answer still holds the deleted template and must not show.
    const uint64_t second = state.BeginList();
    // Refusing the answer must change nothing: the state is still loading for the second request,
    // and no content is chosen from the stale count of 3.
    EXPECT_FALSE(state.ListAnswered(first, true, 3));
    EXPECT_TRUE(state.Loading());
    EXPECT_EQ(state.Content(), ListContent::None);
    EXPECT_TRUE(state.ListAnswered(second, true, 2));
    EXPECT_FALSE(state.Loading());
    EXPECT_EQ(state.Content(), ListContent::List);
    // An answer never counts twice, nor one of an unknown request.
    EXPECT_FALSE(state.ListAnswered(second, true, 0));
    // Both late answers carry a count of 0, so accepting either would turn the shown list into the
    // empty page.
    EXPECT_FALSE(state.ListAnswered(0, true, 0));
    EXPECT_EQ(state.Content(), ListContent::List);
}

TEST(TemplateListState, EmptyAndFailedAnswersShowTheEmptyPage) {
    const struct {
        const char* label;
        bool ok;
        // The failed row has a count of 4 to show that success is looked at first: a count that
        // came with a failure must not open the list.
        size_t count;
        ListContent shown;
    } rows[] = {
        {"templates", true, 1, ListContent::List},
        {"none", true, 0, ListContent::Empty},
        {"failed", false, 4, ListContent::Empty},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        CTemplateListState state;
        ASSERT_TRUE(state.ListAnswered(state.BeginList(), r.ok, r.count));
        EXPECT_EQ(state.Content(), r.shown);
    }
}

// Cleaning drops letters and keeps at most two decimals: "a1b.5" becomes "1.5". A text without
// digits becomes "0.00", while "7." keeps its point so that typing can go on. The range is not
// judged here, which is why "7.01" passes unchanged.
TEST(MarginEditRules, TypedMarginTextsAreCleanedAndRead) {
    const struct {
        const wchar_t* typed;
        const wchar_t* text;
        float value;
    } rows[] = {
        {L"1.234", L"1.23", 1.23f}, {L"a1b.5", L"1.5", 1.5f}, {L"", L"0.00", 0.0f},
        {L"abc", L"0.00", 0.0f},    {L"7.", L"7.", 7.0f},     {L"7.01", L"7.01", 7.01f},
        {L"１２", L"0.00", 0.0f},  // full-width digits are not digits here
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.typed));
        const MarginText clean = CleanMarginText(r.typed);
        EXPECT_EQ(clean.text, r.text);
        EXPECT_FLOAT_EQ(clean.value, r.value);
    }
    // A number too large for a margin must still be refused after the conversion to float, however
    // that conversion ends.
    EXPECT_FALSE(MarginInRange(CleanMarginText(L"99999999999999999999999999999999999999999999").value));
}

TEST(MarginEditRules, RangeSpinsAndFormatting) {
    EXPECT_TRUE(MarginInRange(7.0f));
    // The upper bound belongs to the range, so the float read from "7.00" must not land above 7
    // through rounding.
    EXPECT_TRUE(MarginInRange(CleanMarginText(L"7.00").value));
    EXPECT_FALSE(MarginInRange(CleanMarginText(L"7.01").value));
    EXPECT_FALSE(MarginInRange(-0.01f));
    EXPECT_FLOAT_EQ(SpinMargin(0.0f, false), 0.0f);
    // A step is 0.01 cm. Spinning down stops at 0, but spinning up does not stop at 7: it gives
    // 7.01, which the range check then refuses.
    EXPECT_EQ(FormatMarginCm(SpinMargin(7.0f, true)), L"7.01");
    EXPECT_EQ(FormatMarginCm(SpinMargin(0.5f, false)), L"0.49");
    EXPECT_EQ(FormatMarginCm(0.5f), L"0.50");
    EXPECT_EQ(FormatMarginCm(12.345f), L"12.35");
    // Starts at a value that is no margin's index, so the 0 expected for the top edit must have
    // been written by the call.
    int margin = -1;
    bool up = false;
    ASSERT_TRUE(SpinOfButton(L"edit_spin_top_down", &margin, &up));
    EXPECT_EQ(margin, 0);
    EXPECT_FALSE(up);
    ASSERT_TRUE(SpinOfButton(L"edit_spin_right_up", &margin, &up));
    EXPECT_EQ(margin, 3);
    EXPECT_TRUE(up);
    EXPECT_FALSE(SpinOfButton(L"btn_ok", &margin, &up));
    EXPECT_EQ(MarginOfEdit(L"edit_left_margin"), 2);
    EXPECT_EQ(MarginOfEdit(L"templatename_edit"), -1);
    EXPECT_EQ(MarginEditRoutes().Duplicate(), nullptr);
}

TEST(MarginEditRules, SketchLinesKeepTheA4Proportions) {
    // A 176 x 212 page: 2.97 cm of 29.7 is a tenth of the height, 2.1 cm of
    // 21 a tenth of the width; a margin beyond the page stays on it.
    const MarginLines lines = MarginPreviewLines(2.97f, 0.0f, 2.1f, 30.0f, 176, 212);
    EXPECT_EQ(lines.top, 21);
    EXPECT_EQ(lines.bottom, 0);
    // 2.1 / 21 * 176 is 17.6, and the fraction is cut, not rounded to 18. The right margin of 30
    // cm would come to 251 and is held at the width of 176.
    EXPECT_EQ(lines.left, 17);
    EXPECT_EQ(lines.right, 176);
    const MarginLines negative = MarginPreviewLines(-1.0f, 0.5f, 0.5f, 0.5f, 176, 212);
    EXPECT_EQ(negative.top, 0);
    // 0.5 / 29.7 * 212 is about 3.57, cut to 3.
    EXPECT_EQ(negative.bottom, 3);
}

TEST(MarginEditRules, OkChecksAndSaveOutcomes) {
    EXPECT_EQ(TrimBlanks(L"  边距 A  "), L"边距 A");
    EXPECT_EQ(TrimBlanks(L"   "), L"");
    EXPECT_EQ(CheckMarginOk(L"", 1, 1, 1, 1), MarginOkCheck::EmptyName);
    EXPECT_EQ(CheckMarginOk(L"a", 1, 7.01f, 1, 1), MarginOkCheck::OutOfRange);
    // Both ends of the range, 0 and 7, may be saved.
    EXPECT_EQ(CheckMarginOk(L"a", 7, 7, 0, 0), MarginOkCheck::Save);
    const struct {
        const char* label;
        // The outcome depends on type and code together: code 1 means a failed add, a failed
        // change or a taken name depending on the type, and nothing for a list task. Code 3 on a
        // change counts like code 1.
        int type, code;
        SaveOutcome outcome;
    } rows[] = {
        {"added", TASK_TYPE_MARGIN_ADD, 0, SaveOutcome::End},
        {"changed", TASK_TYPE_MARGIN_UPDATE, 0, SaveOutcome::End},
        {"add refused", TASK_TYPE_MARGIN_ADD, 1, SaveOutcome::AddFailed},
        {"change refused", TASK_TYPE_MARGIN_UPDATE, 1, SaveOutcome::ChangeFailed},
        {"forbidden", TASK_TYPE_MARGIN_UPDATE, 3, SaveOutcome::ChangeFailed},
        {"name taken", TASK_TYPE_MARGIN_NAME_TAKEN, 1, SaveOutcome::NameTaken},
        {"another task", TASK_TYPE_MARGIN_LIST, 1, SaveOutcome::Nothing},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(MarginSaveOutcome(r.type, r.code), r.outcome);
    }
}

TEST(ColorPickRules, ColourTextsRoundTripInOneByteOrder) {
    SOUI::COLORREF color = 0;
    ASSERT_TRUE(ParseColorText(L"ff0000", &color));
    EXPECT_EQ(color, 0x0000FFu);  // red in the lowest byte
    EXPECT_EQ(ColorLabel(color), L"#FF0000");
    EXPECT_EQ(OpaqueColor(color), 0xFF0000FFu);
    ASSERT_TRUE(ParseColorText(L"#1a2B3c", &color));
    // The service's text has upper-case digits and no "#", whichever way the colour was typed.
    EXPECT_EQ(ColorServiceText(color), L"1A2B3C");
    // Alpha never shows in a text.
    EXPECT_EQ(ColorLabel(0x80332211u), L"#112233");
    // Exactly six ASCII hex digits are needed after an optional "#". "#12345" is six characters
    // long but has five digits, and a blank does not count as a digit.
    for (const wchar_t* bad : {L"", L"12345", L"1234567", L"GG0000", L"#12345", L"12 345", L"ＦＦ0000"}) {
        SCOPED_TRACE(WideToUtf8(bad));
        EXPECT_FALSE(ParseColorText(bad, &color));
    }
}

TEST(ColorPickRules, HueOfAColourForThePickersSlider) {
    const struct {
        const wchar_t* text;
        // Hues are whole degrees, rounded: FF0080 comes to about 329.9 and gives 330, 5760C9 to
        // about 235.3 and gives 235. Greys and black have no hue and answer 0.
        int hue;
    } rows[] = {
        {L"FF0000", 0},   {L"FFFF00", 60},  {L"00FF00", 120}, {L"00FFFF", 180}, {L"0000FF", 240},
        {L"FF00FF", 300}, {L"FF0080", 330}, {L"5760C9", 235}, {L"808080", 0},   {L"000000", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.text));
        SOUI::COLORREF color = 0;
        ASSERT_TRUE(ParseColorText(r.text, &color));
        EXPECT_EQ(HueOf(color), r.hue);
    }
}

}  // namespace
