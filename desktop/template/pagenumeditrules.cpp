/*
 * Maps the fields of a _HostPageNumInfo to what the page-number, header and footer editors show,
 * check and store. For a page number, an index into kPositions picks the edge and side fields in
 * use; for the other two, the kind does, with 2 the footer and any other value a header. Several
 * functions return references into the caller's template, so writing through them changes it.
 * ScopeToStore and ScopeChoiceOf are counterparts: one writes the pair of pages that the other
 * reads back. Only constant tables are kept between calls.
 */
#include "desktop/template/pagenumeditrules.h"

#include <charconv>
#include <cmath>

#include "desktop/template/colorpickrules.h"
#include "task/templatetask.h"

namespace {

// The row number is the position index used throughout, so rows must not be reordered alone. The
// radio names, "rgiht" included, must be spelled as in PageNumEditRoutes.
constexpr PageNumPosition kPositions[kPageNumPositions] = {
    {L"radio_pos_lefttop", L"10", true, PageSide::Left},
    {L"radio_pos_centertop", L"11", true, PageSide::Centre},
    {L"radio_pos_rgihttop", L"12", true, PageSide::Right},
    {L"radio_pos_leftbottom", L"20", false, PageSide::Left},
    {L"radio_pos_centerbottom", L"21", false, PageSide::Centre},
    {L"radio_pos_rgihtbottom", L"22", false, PageSide::Right},
};
// The row of code "21" in kPositions; it has to move with that row.
constexpr int kCentreBottom = 4;

// Allows the same small rounding error as MarginInRange, and NaN fails here too.
bool InRange(float v, float max) {
    return v >= 0.0f && v <= max + 1e-5f;
}

}  // namespace

const PageNumPosition& PageNumPositionAt(int index) {
    // An index outside 0 to 5, such as the -1 of PageNumPositionIndex, gets the centre bottom row
    // instead of reading past the table. The functions below that take an index rely on this.
    return kPositions[index >= 0 && index < kPageNumPositions ? index : kCentreBottom];
}

int PageNumPositionIndex(const std::wstring& code) {
    for (int i = 0; i < kPageNumPositions; ++i)
        if (code == kPositions[i].code) return i;
    return -1;
}

// An unknown code still gives a position to show here, while PageNumFieldsValid uses the plain -1
// to refuse it.
int PageNumOpeningPosition(const std::wstring& code) {
    const int index = PageNumPositionIndex(code);
    return index >= 0 ? index : kCentreBottom;
}

// The three top positions share marginTop and the three bottom ones marginBottom, so moving from
// left to right along one edge keeps the distance.
float& EdgeDistance(_HostPageNumInfo& t, int index) {
    return PageNumPositionAt(index).top ? t.marginTop : t.marginBottom;
}

float& ShownSideDistance(_HostPageNumInfo& t, int index) {
    return PageNumPositionAt(index).side == PageSide::Right ? t.marginRight : t.marginLeft;
}

void StoreSideDistance(_HostPageNumInfo& t, int index, float cm) {
    // ShownSideDistance hands out marginLeft for the centre as well; without this return, a value
    // stored at a centre position would overwrite it.
    if (PageNumPositionAt(index).side == PageSide::Centre) return;
    ShownSideDistance(t, index) = cm;
}

// Reads back what ScopeToStore writes: 0 and -1 give All, 3 and -1 give ToLast, 3 and 8 give
// Custom. The start is tested first, so 0 and 8 is also All.
ScopeChoice ScopeChoiceOf(int scopeStart, int scopeEnd) {
    if (scopeStart < 1) return ScopeChoice::All;
    return scopeEnd < 1 ? ScopeChoice::ToLast : ScopeChoice::Custom;
}

bool ScopePageInRange(int page) {
    return page >= 1 && page <= kScopePageMax;
}

ScopeTip CustomScopeTip(int start, int end) {
    // Range comes before order: 20000 to 5 is OutOfRange, 8 to 3 is Reversed. Equal pages, such as
    // 5 to 5, are a valid scope of one page.
    if (!ScopePageInRange(start) || !ScopePageInRange(end)) return ScopeTip::OutOfRange;
    return end < start ? ScopeTip::Reversed : ScopeTip::None;
}

// Custom uses only start and end, ToLast only lastStart, so numbers left in the other edits do not
// block a save. On false the stored values are not written.
bool ScopeToStore(ScopeChoice choice, int start, int end, int lastStart, int* storedStart, int* storedEnd) {
    switch (choice) {
        case ScopeChoice::All:
            *storedStart = 0;
            *storedEnd = -1;
            return true;
        case ScopeChoice::Custom:
            if (CustomScopeTip(start, end) != ScopeTip::None) return false;
            *storedStart = start;
            *storedEnd = end;
            return true;
        case ScopeChoice::ToLast:
            if (!ScopePageInRange(lastStart)) return false;
            *storedStart = lastStart;
            *storedEnd = -1;
            return true;
    }
    return false;
}

int ParsePageNumber(const std::wstring& text) {
    std::string digits;
    for (wchar_t c : text) {
        // Reading stops at the first character that is no digit: "12a3" gives 12, and "-5" gives
        // 0, which the page checks refuse.
        if (c < L'0' || c > L'9') break;
        digits.push_back(static_cast<char>(c));
    }
    if (digits.empty()) return 0;
    long long value = 0;
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The value is compared as a long long before it is narrowed, and digits too many even for
    // that arrive as an error. Both give a number that fits an int and lies above kStartPageMax
    // and kScopePageMax, so the range checks refuse it.
    if (err != std::errc() || end != digits.data() + digits.size() || value > kStartPageMax)
        return kStartPageMax + 1;
    return static_cast<int>(value);
}

bool IsColorText(const std::wstring& text) {
    SOUI::COLORREF unused = 0;
    return ParseColorText(text, &unused);
}

namespace {

// The checks shared by page numbers, headers and footers. The template's name and scope are not
// among them; TemplateNameValid and ScopeToStore cover those. The font size has no upper limit
// here.
bool CommonFieldsValid(const _HostPageNumInfo& t) {
    return !t.font.empty() && t.fontSize >= 1 && IsColorText(t.fontColor) && t.startPage >= 1 &&
           t.startPage <= kStartPageMax;
}

}  // namespace

bool PageNumFieldsValid(const _HostPageNumInfo& t) {
    if (!CommonFieldsValid(t)) return false;
    const int index = PageNumPositionIndex(t.position);
    if (index < 0) return false;
    // EdgeDistance and ShownSideDistance take a template they may change, so they are given a copy
    // of this const one.
    _HostPageNumInfo copy = t;
    if (!InRange(EdgeDistance(copy, index), kEdgeDistanceMaxCm)) return false;
    // Only distances the position uses are checked: a centre position passes with any side
    // distances, and a left one ignores marginRight.
    return PageNumPositionAt(index).side == PageSide::Centre ||
           InRange(ShownSideDistance(copy, index), kSideDistanceMaxCm);
}

bool HeadFooterFieldsValid(const _HostPageNumInfo& t, int kind) {
    if (!CommonFieldsValid(t)) return false;
    // The opposite edge is not checked, so a header passes even when its marginBottom is 20.
    const float edge = kind == 2 ? t.marginBottom : t.marginTop;
    return InRange(edge, kEdgeDistanceMaxCm) && InRange(t.marginLeft, kSideDistanceMaxCm) &&
           InRange(t.marginRight, kSideDistanceMaxCm);
}

bool TemplateNameValid(const std::wstring& trimmed) {
    // size() counts wchar_t units, so a character stored as a surrogate pair counts as two.
    return !trimmed.empty() && trimmed.size() <= kTemplateNameMaxChars;
}

StripOffsets PreviewStripOffsets(const _HostPageNumInfo& t, int stripWidth, int stripHeight) {
    // Unlike in MarginPreviewLines, an offset may lie beyond the strip: 6 cm on a strip 30 units
    // high gives 60. The cap of 1e6 only keeps the cast to int in range.
    const auto part = [](double cm, double pageCm, int units) {
        const double v = cm / pageCm * units;
        return v > 0 ? static_cast<int>(std::min(v, 1e6)) : 0;
    };
    // On a strip of 210 by 30 units, a marginTop of 1.27 gives 12.7, cut to 12, and a marginLeft
    // of 2.54 gives 25.4, cut to 25.
    return {part(t.marginTop, 3.0, stripHeight), part(t.marginBottom, 3.0, stripHeight),
            part(t.marginLeft, 21.0, stripWidth), part(t.marginRight, 21.0, stripWidth)};
}

bool EdgeLineInStrip(float cm) {
    // A distance of exactly 0 counts as outside, one of exactly 3.25 as inside.
    return cm > 0.0f && cm <= kPreviewStripCm;
}

PreviewFont PreviewFontOf(const std::wstring& face, int fontSize) {
    PreviewFont f;
    // Size 20 gives 6 and size 10 gives -4.
    f.adding = fontSize - 14;
    if (face.find_first_of(L",:") == std::wstring::npos) f.face = face;
    return f;
}

SOUI::COLORREF PreviewColorOf(const std::wstring& text) {
    SOUI::COLORREF color = 0;
    // Set back to 0 on failure, so the result does not depend on what ParseColorText left in
    // color.
    if (!ParseColorText(text, &color)) color = 0;
    return OpaqueColor(color);
}

// The texts are matched to the fields of HeadFooterTexts by order alone. All are of one type, so
// the compiler would not notice two that were swapped. Both sets are static and the returned
// reference stays valid.
const HeadFooterTexts& HeadFooterTextsOf(int kind) {
    static const HeadFooterTexts header = {
        L"page header template",
        L"Page header setting",
        L"Page header position (CM)",
        L"top margin",
        L"header",
        L"Please add header content.",
        L"Failed to add page header template",
        L"Failed to change page header template",
    };
    static const HeadFooterTexts footer = {
        L"page footer template",
        L"Page footer setting",
        L"Page footer position (CM)",
        L"bottom margin",
        L"footers",
        L"Please add footer content.",
        L"Failed to add page footer template",
        L"Failed to change page footer template",
    };
    return kind == 2 ? footer : header;
}

std::wstring& HeadFooterName(_HostPageNumInfo& t, int kind) {
    return kind == 2 ? t.pageFooterName : t.pageHeaderName;
}

float& HeadFooterEdge(_HostPageNumInfo& t, int kind) {
    return kind == 2 ? t.marginBottom : t.marginTop;
}

// Any place other than 1 or 2 means the left text. PlaceWord falls back the same way, so the word
// and the field agree.
std::wstring& HeadFooterText(_HostPageNumInfo& t, int place) {
    if (place == 1) return t.textCenter;
    return place == 2 ? t.textRight : t.textLeft;
}

const wchar_t* PlaceWord(int place) {
    if (place == 1) return L"center";
    return place == 2 ? L"right" : L"left";
}

// Left wins over centre and centre over right: texts at left and right open at 0, a text only at
// right opens at 2.
int OpeningPlace(const _HostPageNumInfo& t) {
    if (!t.textLeft.empty()) return 0;
    if (!t.textCenter.empty()) return 1;
    return t.textRight.empty() ? 0 : 2;
}

SaveOutcome PageNumSaveOutcome(int kind, int taskType, int code) {
    // Success is decided before the type is looked at. The add and change types depend on the
    // kind, so they are asked for by call; a failure of a type that matches none of these leads to
    // Nothing.
    if (code == 0) return SaveOutcome::End;
    if (taskType == TASK_TYPE_PAGE_NUM_NAME_TAKEN) return SaveOutcome::NameTaken;
    if (taskType == PageNumAddType(kind)) return SaveOutcome::AddFailed;
    if (taskType == PageNumUpdateType(kind)) return SaveOutcome::ChangeFailed;
    return SaveOutcome::Nothing;
}

namespace {

struct PageSpin {
    const wchar_t* button;
    const wchar_t* edit;
    bool up;
};
// One table serves both editors: PageNumEditRoutes routes the first four buttons,
// HeadFooterEditRoutes the last six. A new button needs a row here and a Spin route there.
constexpr PageSpin kPageSpins[] = {
    {L"edit_spin_one_up", L"edit_one_margin", true},
    {L"edit_spin_one_down", L"edit_one_margin", false},
    {L"edit_spin_two_up", L"edit_two_margin", true},
    {L"edit_spin_two_down", L"edit_two_margin", false},
    {L"edit_spin_topbottom_up", L"edit_topbottom_margin", true},
    {L"edit_spin_topbottom_down", L"edit_topbottom_margin", false},
    {L"edit_spin_left_up", L"edit_left_margin", true},
    {L"edit_spin_left_down", L"edit_left_margin", false},
    {L"edit_spin_right_up", L"edit_right_margin", true},
    {L"edit_spin_right_down", L"edit_right_margin", false},
};

}  // namespace

// Gives the edit's name, not an index as SpinOfButton does. For an unknown name edit and up are
// left unchanged.
bool SpinOfPageButton(const std::wstring& name, std::wstring* edit, bool* up) {
    for (const PageSpin& s : kPageSpins) {
        if (name == s.button) {
            *edit = s.edit;
            *up = s.up;
            return true;
        }
    }
    return false;
}

const RouteTable<PageEditAction>& PageNumEditRoutes() {
    using A = PageEditAction;
    // The six radios are those of kPositions. The start page edit and "fontsytle_combo" are routed
    // only here, not for headers and footers.
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Cancel},
        {kEventCommand, L"btn_cancel", A::Cancel},
        {kEventCommand, L"btn_ok", A::Ok},
        {kEventCommand, L"btn_color", A::Color},
        {kEventCommand, L"edit_spin_one_up", A::Spin},
        {kEventCommand, L"edit_spin_one_down", A::Spin},
        {kEventCommand, L"edit_spin_two_up", A::Spin},
        {kEventCommand, L"edit_spin_two_down", A::Spin},
        {kEventEditNotify, L"edit_one_margin", A::EditNotify},
        {kEventEditNotify, L"edit_two_margin", A::EditNotify},
        {kEventEditNotify, L"edit_scope_start", A::EditNotify},
        {kEventEditNotify, L"edit_scope_end", A::EditNotify},
        {kEventEditNotify, L"edit_scope_start_lastpage", A::EditNotify},
        {kEventEditNotify, L"startpage_edit", A::EditNotify},
        {kEventComboChange, L"fontsytle_combo", A::ComboChange},
        {kEventComboChange, L"fontname_combo", A::ComboChange},
        {kEventComboChange, L"fontsize_combo", A::ComboChange},
        {kEventComboChange, L"scopeof_combo", A::ComboChange},
        {kEventStateChanged, L"radio_pos_lefttop", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_centertop", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_rgihttop", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_leftbottom", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_centerbottom", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_rgihtbottom", A::PositionRadio},
    };
    return routes;
}

const RouteTable<PageEditAction>& HeadFooterEditRoutes() {
    using A = PageEditAction;
    // Three radios stand here in place of the six of kPositions, and "text_edit" is routed only in
    // this table. Like the other tables, it is built once, on the first call.
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Cancel},
        {kEventCommand, L"btn_cancel", A::Cancel},
        {kEventCommand, L"btn_ok", A::Ok},
        {kEventCommand, L"btn_color", A::Color},
        {kEventCommand, L"edit_spin_topbottom_up", A::Spin},
        {kEventCommand, L"edit_spin_topbottom_down", A::Spin},
        {kEventCommand, L"edit_spin_left_up", A::Spin},
        {kEventCommand, L"edit_spin_left_down", A::Spin},
        {kEventCommand, L"edit_spin_right_up", A::Spin},
        {kEventCommand, L"edit_spin_right_down", A::Spin},
        {kEventEditNotify, L"edit_topbottom_margin", A::EditNotify},
        {kEventEditNotify, L"edit_left_margin", A::EditNotify},
        {kEventEditNotify, L"edit_right_margin", A::EditNotify},
        {kEventEditNotify, L"edit_scope_start", A::EditNotify},
        {kEventEditNotify, L"edit_scope_end", A::EditNotify},
        {kEventEditNotify, L"edit_scope_start_lastpage", A::EditNotify},
        {kEventEditNotify, L"text_edit", A::EditNotify},
        {kEventComboChange, L"fontname_combo", A::ComboChange},
        {kEventComboChange, L"fontsize_combo", A::ComboChange},
        {kEventComboChange, L"scopeof_combo", A::ComboChange},
        {kEventStateChanged, L"radio_pos_left", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_center", A::PositionRadio},
        {kEventStateChanged, L"radio_pos_rgiht", A::PositionRadio},
    };
    return routes;
}
