// The rules of the page-number and header/footer editors from tables: the
// six places and their distances, the scope, the field checks, the
// preview strip, the preview font and colour, the font list, and the save
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/textencoding.h"
#include "desktop/template/fontchoicerules.h"
#include "desktop/template/pagenumeditrules.h"
#include "task/templatetask.h"

namespace {

// Feeds literal inputs to the rule functions behind the page-number, header and footer editors and
// compares the answers, without opening a window or calling a server. Most tests loop over a local
// table, and the trace label or streamed text tells which row failed. The tests share no state:
// each builds its own template, several of them through this helper. It sets only the four
// distances, in the order top, bottom, left, right, so the remaining fields keep the defaults of
// the type, and the field checks rely on those defaults being acceptable. Where a kind is passed,
// 1 means header and 2 footer.
_HostPageNumInfo Distances(float top, float bottom, float left, float right) {
    _HostPageNumInfo t;
    t.marginTop = top;
    t.marginBottom = bottom;
    t.marginLeft = left;
    t.marginRight = right;
    return t;
}

// The first digit of a code picks the edge (1 top, 2 bottom) and the second the side (0 left, 1
// centre, 2 right). The distances 1, 2, 3 and 4 are all different, so a mix-up of two margins
// shows as a wrong number. A centre place still shows a side distance, the left one.
TEST(PageNumPositions, EachCodeUsesItsEdgeAndSideDistances) {
    const struct {
        const wchar_t* code;
        float edge, side;  // top 1, bottom 2, left 3, right 4
        bool sideStored;
    } rows[] = {
        {L"10", 1, 3, true}, {L"11", 1, 3, false}, {L"12", 1, 4, true},
        {L"20", 2, 3, true}, {L"21", 2, 3, false}, {L"22", 2, 4, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.code));
        const int index = PageNumPositionIndex(r.code);
        // The index goes straight into PageNumPositionAt below, so a -1 has to end the test here.
        ASSERT_GE(index, 0);
        EXPECT_EQ(std::wstring(PageNumPositionAt(index).code), r.code);
        _HostPageNumInfo t = Distances(1, 2, 3, 4);
        EXPECT_EQ(EdgeDistance(t, index), r.edge);
        EXPECT_EQ(ShownSideDistance(t, index), r.side);
        // 6.5 differs from all four starting distances and is exact in a float, so finding it by
        // plain equality proves that this call wrote it.
        StoreSideDistance(t, index, 6.5f);
        // The centre places keep no side distance: nothing changes.
        EXPECT_EQ(t.marginLeft == 6.5f || t.marginRight == 6.5f, r.sideStored);
    }
    // Codes must match exactly: the trailing space in "21 " already makes it unknown. The lookup
    // then answers -1, while the opening position falls back to "21", the bottom centre.
    for (const wchar_t* unknown : {L"", L"13", L"21 ", L"abc"}) {
        EXPECT_EQ(PageNumPositionIndex(unknown), -1);
        EXPECT_EQ(std::wstring(PageNumPositionAt(PageNumOpeningPosition(unknown)).code), L"21");
    }
}

TEST(PageNumScope, ChoicesTipsAndWhatASaveStores) {
    // A start of 0 or -1 reads as all pages, whatever the end is. With a positive start, an end of
    // -1 means up to the last page.
    EXPECT_EQ(ScopeChoiceOf(-1, -1), ScopeChoice::All);
    EXPECT_EQ(ScopeChoiceOf(0, 5), ScopeChoice::All);
    EXPECT_EQ(ScopeChoiceOf(4, -1), ScopeChoice::ToLast);
    EXPECT_EQ(ScopeChoiceOf(4, 9), ScopeChoice::Custom);
    // Each choice reads only its own inputs. All ignores the 7 and 3 and stores 0 and -1; ToLast
    // takes its start from the last column, so 4 is stored as 4 and -1, the pair that
    // ScopeChoiceOf reads back as ToLast.
    const struct {
        const char* label;
        ScopeChoice choice;
        int start, end, last;
        bool ok;
        int storedStart, storedEnd;
    } rows[] = {
        {"all pages", ScopeChoice::All, 7, 3, 0, true, 0, -1},
        {"custom 5 to 5", ScopeChoice::Custom, 5, 5, 0, true, 5, 5},
        {"custom reversed", ScopeChoice::Custom, 5, 3, 0, false, 0, 0},
        {"custom from 0", ScopeChoice::Custom, 0, 3, 0, false, 0, 0},
        {"custom past 10000", ScopeChoice::Custom, 1, 10001, 0, false, 0, 0},
        {"to the last from 4", ScopeChoice::ToLast, 0, 0, 4, true, 4, -1},
        {"to the last from 0", ScopeChoice::ToLast, 0, 0, 0, false, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        int start = 0, end = 0;
        EXPECT_EQ(ScopeToStore(r.choice, r.start, r.end, r.last, &start, &end), r.ok);
        // For a refused scope only the false answer is checked; the zeros in those rows are
        // fillers and say nothing about the outputs.
        if (!r.ok) continue;
        EXPECT_EQ(start, r.storedStart);
        EXPECT_EQ(end, r.storedEnd);
    }
    EXPECT_EQ(CustomScopeTip(5, 3), ScopeTip::Reversed);
    EXPECT_EQ(CustomScopeTip(0, 3), ScopeTip::OutOfRange);
    EXPECT_EQ(CustomScopeTip(3, 3), ScopeTip::None);
}

// Reading stops at the first character that is not a digit, so "1x" gives 1 and "x1" gives 0.
// Larger numbers stop at 100000001 instead of overflowing, and that is a start page the field
// check refuses, so an overlong entry cannot turn into an acceptable page.
TEST(PageNumScope, PageNumbersReadWithoutTheLocaleAndSaturate) {
    const struct {
        const wchar_t* text;
        int value;
    } rows[] = {
        {L"", 0},
        {L"0", 0},
        {L"12", 12},
        {L"007", 7},
        {L"1x", 1},
        {L"x1", 0},
        {L"100000000", 100000000},
        {L"100000001", 100000001},
        {L"99999999999999999999", 100000001},
    };
    for (const auto& r : rows) EXPECT_EQ(ParsePageNumber(r.text), r.value) << WideToUtf8(r.text);
}

TEST(PageNumChecks, FieldsOfAPageNumberAndOfAHeaderOrFooter) {
    const struct {
        const char* label;
        // A plain function pointer is enough because none of the lambdas below captures anything.
        void (*change)(_HostPageNumInfo&);
        bool pageNum, header, footer;
    } rows[] = {
        {"defaults", [](_HostPageNumInfo&) {}, true, true, true},
        {"no font", [](_HostPageNumInfo& t) { t.font.clear(); }, false, false, false},
        {"size 0", [](_HostPageNumInfo& t) { t.fontSize = 0; }, false, false, false},
        {"colour not hex", [](_HostPageNumInfo& t) { t.fontColor = L"12345G"; }, false, false, false},
        {"colour with #", [](_HostPageNumInfo& t) { t.fontColor = L"#FF8000"; }, true, true, true},
        {"start page 0", [](_HostPageNumInfo& t) { t.startPage = 0; }, false, false, false},
        {"start page too large", [](_HostPageNumInfo& t) { t.startPage = 100000001; }, false, false, false},
        // At "21" only the bottom distance counts for a page number.
        {"top 14.01", [](_HostPageNumInfo& t) { t.marginTop = 14.01f; }, true, false, true},
        {"bottom 14", [](_HostPageNumInfo& t) { t.marginBottom = 14.0f; }, true, true, true},
        {"bottom 14.01", [](_HostPageNumInfo& t) { t.marginBottom = 14.01f; }, false, true, false},
        {"left 7.01 at the centre", [](_HostPageNumInfo& t) { t.marginLeft = 7.01f; }, true, false, false},
        {"left 7.01 at 20",
         [](_HostPageNumInfo& t) {
             // The same 7.01 passes for a page number at the centre; moving the place to "20" is
             // what makes the left distance count.
             t.marginLeft = 7.01f;
             t.position = L"20";
         },
         false, false, false},
        {"right 7.01 at 20",
         [](_HostPageNumInfo& t) {
             // At "20" the right distance is not used, so the page number stays valid. A header or
             // footer checks both sides whatever the position is.
             t.marginRight = 7.01f;
             t.position = L"20";
         },
         true, false, false},
        {"unknown position", [](_HostPageNumInfo& t) { t.position = L"30"; }, false, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        // Every row starts from a fresh valid template, so a failure comes from that row's change
        // alone.
        _HostPageNumInfo t = Distances(1.27f, 1.27f, 2.54f, 2.54f);
        r.change(t);
        EXPECT_EQ(PageNumFieldsValid(t), r.pageNum);
        // A header is held to the top distance and a footer to the bottom one, which is why 14.01
        // at one edge leaves the other kind valid.
        EXPECT_EQ(HeadFooterFieldsValid(t, 1), r.header);
        EXPECT_EQ(HeadFooterFieldsValid(t, 2), r.footer);
    }
    // An empty name is refused, nine characters with "&", "+" and "," pass, and eleven characters
    // are too many.
    EXPECT_FALSE(TemplateNameValid(L""));
    EXPECT_TRUE(TemplateNameValid(L"页码 A&B+C,"));
    EXPECT_FALSE(TemplateNameValid(L"12345678901"));
}

TEST(PageNumPreview, StripOffsetsAndTheLinesThatLeaveTheStrip) {
    // 80 dp standing for 3 cm, 600 dp for 21 cm.
    const StripOffsets o = PreviewStripOffsets(Distances(1.27f, 3.0f, 2.54f, 0.0f), 600, 80);
    // Fractions of a dp are cut off, not rounded: 1.27 * 80 / 3 is 33.87 and gives 33, and 2.54 *
    // 600 / 21 is 72.57 and gives 72.
    EXPECT_EQ(o.top, 33);
    EXPECT_EQ(o.bottom, 80);
    EXPECT_EQ(o.left, 72);
    EXPECT_EQ(o.right, 0);
    // The line is still shown a little beyond the 3 cm of the strip, up to 3.25. A distance of 0
    // shows no line.
    for (float cm : {0.0f, 3.26f, 14.0f}) EXPECT_FALSE(EdgeLineInStrip(cm)) << cm;
    for (float cm : {0.01f, 3.25f}) EXPECT_TRUE(EdgeLineInStrip(cm)) << cm;
}

TEST(PageNumPreview, FontNamesNeverChangeTheFontDescriptionAndColoursAreParsed) {
    // A face holding "," or ":" could add attributes to a SOUI font description, so it is replaced
    // by an empty face as a whole; "&" and "+" are kept.
    const struct {
        const wchar_t* face;
        const wchar_t* kept;
    } rows[] = {
        {L"B&H Lucida", L"B&H Lucida"}, {L"A+B", L"A+B"}, {L"宋体", L"宋体"},
        {L"Evil,size:40", L""},         {L"face:x", L""},
    };
    for (const auto& r : rows) {
        const PreviewFont f = PreviewFontOf(r.face, 18);
        EXPECT_EQ(f.face, r.kept) << WideToUtf8(r.face);
        EXPECT_EQ(f.adding, 4);
    }
    // Red in the lowest byte, full alpha; anything else is black.
    EXPECT_EQ(PreviewColorOf(L"FF8000"), 0xFF0080FFu);
    // A leading "#" makes no difference: both spellings split into red FF, green 80 and blue 00.
    EXPECT_EQ(PreviewColorOf(L"#FF8000"), 0xFF0080FFu);
    EXPECT_EQ(PreviewColorOf(L"red;bold"), 0xFF000000u);
}

TEST(HeadFooterKinds, TextsNamesEdgesAndTheOpeningPlace) {
    _HostPageNumInfo t = Distances(1, 2, 3, 4);
    t.pageHeaderName = L"H";
    t.pageFooterName = L"F";
    EXPECT_EQ(HeadFooterName(t, 1), L"H");
    EXPECT_EQ(HeadFooterName(t, 2), L"F");
    EXPECT_EQ(HeadFooterEdge(t, 1), 1);
    EXPECT_EQ(HeadFooterEdge(t, 2), 2);
    EXPECT_EQ(std::wstring(HeadFooterTextsOf(2).edgeLabel), L"bottom margin");
    EXPECT_EQ(std::wstring(HeadFooterTextsOf(1).noContent), L"Please add header content.");
    // With all three texts empty the left place, 0, opens. Otherwise the first filled place wins:
    // the right text alone gives 2, and adding the centre text gives 1 although the right one is
    // still filled.
    EXPECT_EQ(OpeningPlace(t), 0);
    t.textRight = L"右";
    EXPECT_EQ(OpeningPlace(t), 2);
    t.textCenter = L"中";
    EXPECT_EQ(OpeningPlace(t), 1);
}

TEST(PageNumSaving, AnswersOfEachKindAndTheRoutes) {
    const struct {
        int kind, type, code;
        SaveOutcome outcome;
    } rows[] = {
        {0, 63, 0, SaveOutcome::End},          {0, 63, 1, SaveOutcome::AddFailed},
        {0, 64, 1, SaveOutcome::ChangeFailed}, {0, 66, 1, SaveOutcome::NameTaken},
        {1, 68, 1, SaveOutcome::AddFailed},    {1, 69, 1, SaveOutcome::ChangeFailed},
        {2, 73, 1, SaveOutcome::AddFailed},    {2, 74, 1, SaveOutcome::ChangeFailed},
        {2, 68, 1, SaveOutcome::Nothing},
    };
    // An answer counts only for the kind it belongs to: type 68 with code 1 is a failed add for
    // kind 1 but Nothing for kind 2.
    for (const auto& r : rows)
        EXPECT_EQ(PageNumSaveOutcome(r.kind, r.type, r.code), r.outcome) << r.kind << " " << r.type;
    // Null is the passing answer for both route tables.
    EXPECT_EQ(PageNumEditRoutes().Duplicate(), nullptr);
    EXPECT_EQ(HeadFooterEditRoutes().Duplicate(), nullptr);
    std::wstring edit;
    // Starts as true so that the false expected below must have been written by the call.
    bool up = true;
    ASSERT_TRUE(SpinOfPageButton(L"edit_spin_two_down", &edit, &up));
    EXPECT_EQ(edit, L"edit_two_margin");
    EXPECT_FALSE(up);
    EXPECT_FALSE(SpinOfPageButton(L"edit_spin_three_up", &edit, &up));
}

TEST(FontChoices, TheTemplatesFontIsShownAndKeptEvenWhenNotInstalled) {
    // The repeated face is deliberate: the list is passed on with its duplicates and in its order,
    // and the first match is selected.
    const std::vector<std::wstring> installed = {L"DejaVu Sans", L"B&H Lucida", L"DejaVu Sans"};
    const struct {
        const char* label;
        std::vector<std::wstring> installed;
        std::wstring current;
        std::vector<std::wstring> names;
        int selected;
        bool enabled;
        int notInstalled;  // the item marked as not installed
    } rows[] = {
        {"installed: shown in place", installed, L"B&H Lucida", installed, 1, true, -1},
        {"installed twice: the first", installed, L"DejaVu Sans", installed, 0, true, -1},
        {"not installed: first, shown and marked",
         installed,
         L"宋体",
         {L"宋体", L"DejaVu Sans", L"B&H Lucida", L"DejaVu Sans"},
         0,
         true,
         0},
        {"names differ in case only",
         installed,
         L"dejavu sans",
         {L"dejavu sans", L"DejaVu Sans", L"B&H Lucida", L"DejaVu Sans"},
         0,
         true,
         0},
        {"no font of its own: the first installed", installed, L"", installed, 0, true, -1},
        // Whether it is installed is not known: no mark.
        {"fonts not known yet: its own alone, fixed", {}, L"宋体", {L"宋体"}, 0, false, -1},
    };
    // A font that is not found, compared with case, goes in front of the list. It then has index 0
    // for both the selection and the mark, and the installed names move down by one. An empty
    // current font adds nothing and selects index 0.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const FontChoices c = FontChoicesOf(r.installed, r.current);
        EXPECT_EQ(c.names, r.names);
        EXPECT_EQ(c.selected, r.selected);
        EXPECT_EQ(c.enabled, r.enabled);
        EXPECT_EQ(c.notInstalled, r.notInstalled);
    }
}

// The wanted face wins when it is installed. Otherwise the substitute is taken if it is listed or
// if the list is still empty; a substitute missing from a filled list, or an empty one, leaves the
// wanted face even though it is not installed.
TEST(FontChoice, ANewTemplateStartsWithAFaceThatIsInstalled) {
    const std::vector<std::wstring> withSong = {L"DejaVu Sans", L"WenQuanYi Micro Hei", L"宋体"};
    const std::vector<std::wstring> withoutSong = {L"DejaVu Sans", L"WenQuanYi Micro Hei"};
    const struct {
        const char* label;
        std::vector<std::wstring> installed;
        std::wstring substitute;
        std::wstring face;
    } rows[] = {
        {"its own face installed", withSong, L"WenQuanYi Micro Hei", L"宋体"},
        {"not installed: the system's Chinese face", withoutSong, L"WenQuanYi Micro Hei",
         L"WenQuanYi Micro Hei"},
        {"the system's face not listed as installed", {L"DejaVu Sans"}, L"WenQuanYi Micro Hei", L"宋体"},
        {"no Chinese face at all", withoutSong, L"", L"宋体"},
        {"fonts not known yet: the system's face", {}, L"WenQuanYi Micro Hei", L"WenQuanYi Micro Hei"},
        {"nothing known", {}, L"", L"宋体"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(NewTemplateFace(L"宋体", r.installed, r.substitute), r.face) << r.label;
}

}  // namespace
