/*
 * Turns what is typed and clicked in a margin editor into numbers and decisions, without touching
 * a window. CleanMarginText makes a float of typed text, SpinMargin steps such a value and
 * FormatMarginCm writes it back as text. CheckMarginOk then tells whether a save may start, and
 * MarginSaveOutcome reads the save's answer. A margin index from 0 to 3 ties the tables of spin
 * buttons and edits together, so their order has to agree. Nothing but constant tables is kept
 * between calls.
 */
#include "desktop/template/margineditrules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/utility.h"
#include "task/templatetask.h"

MarginText CleanMarginText(const std::wstring& typed) {
    MarginText out;
    out.text = CUtility::FilterDecimalText(typed);
    // narrow.back() below needs at least one character, so an empty text is replaced before it is
    // narrowed.
    if (out.text.empty()) out.text = L"0.00";
    // Only digits and one "." are left: narrow it and read it without the
    // locale.  A number too long for a float reads as infinity, which is
    // out of range like any other large margin.
    std::string narrow;
    for (wchar_t c : out.text) narrow.push_back(static_cast<char>(c));
    // "7." reads as 7; from_chars wants a digit after the point.
    const size_t used = narrow.size() - (narrow.back() == '.' ? 1 : 0);
    double value = 0;
    // A lone "." leaves an empty range here; from_chars reports that as invalid and the value
    // becomes 0.
    const auto [end, err] = std::from_chars(narrow.data(), narrow.data() + used, value);
    // from_chars leaves value untouched when the number is out of range, so infinity is set by
    // hand; the starting 0 would otherwise pass as a good margin.
    if (err == std::errc::result_out_of_range)
        value = HUGE_VAL;
    else if (err != std::errc() || end != narrow.data() + used)
        value = 0;
    out.value = static_cast<float>(value);
    return out;
}

std::wstring FormatMarginCm(float value) {
    char text[64];
    // %.2f of a float is locale-dependent only in its decimal point; the
    // numeric locale of this program is "C", and the point is forced anyway.
    const double rounded = std::round(static_cast<double>(value) * 100.0) / 100.0;
    // Whole hundredths let integer division split the number: 2.54 becomes 254, then 2 and 54. The
    // split expects a finite value of 0 or more.
    const long long cents = std::llround(rounded * 100.0);
    // %02 keeps the zero of small fractions: 105 prints as "1.05", not "1.5".
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// The 1e-5 forgives a small rounding error at the limit: 7.000005 passes, 7.01 does not. Infinity
// and NaN both fail.
bool MarginInRange(float value) {
    return value >= 0.0f && value <= kMarginMaxCm + 1e-5f;
}

// A step up may pass kMarginMaxCm; CheckMarginOk is what refuses it. A step down from 0.005 gives
// 0, not -0.005.
float SpinMargin(float value, bool up) {
    if (up) return value + kMarginSpinStepCm;
    return std::max(0.0f, value - kMarginSpinStepCm);
}

std::wstring TrimBlanks(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L' ');
    // A text that is empty or all blanks ends here; substr would throw if it started at npos.
    if (first == std::wstring::npos) return std::wstring();
    const size_t last = text.find_last_not_of(L' ');
    return text.substr(first, last - first + 1);
}

MarginLines MarginPreviewLines(float top, float bottom, float left, float right, int pageWidth,
                               int pageHeight) {
    // The clamp comes before the cast to int, so an infinite margin from CleanMarginText lands on
    // the far edge instead of overflowing. On a page 210 units wide, 2.54 cm gives 25.4, cut to
    // 25.
    const auto part = [](float cm, double pageCm, int units) {
        const double v = static_cast<double>(cm) / pageCm * units;
        return v > 0 ? static_cast<int>(std::min(v, static_cast<double>(units))) : 0;
    };
    return {part(top, kA4HeightCm, pageHeight), part(bottom, kA4HeightCm, pageHeight),
            part(left, kA4WidthCm, pageWidth), part(right, kA4WidthCm, pageWidth)};
}

MarginOkCheck CheckMarginOk(const std::wstring& trimmedName, float top, float bottom, float left,
                            float right) {
    // The name is tested before the margins, so an empty name together with a margin of 9 reports
    // EmptyName. Blanks would count as a name, hence the trimmed argument.
    if (trimmedName.empty()) return MarginOkCheck::EmptyName;
    for (float m : {top, bottom, left, right})
        if (!MarginInRange(m)) return MarginOkCheck::OutOfRange;
    return MarginOkCheck::Save;
}

SaveOutcome MarginSaveOutcome(int taskType, int code) {
    // A code of 0 ends the dialog whatever the task type; the type only picks the message for a
    // failure.
    if (code == 0) return SaveOutcome::End;
    switch (taskType) {
        case TASK_TYPE_MARGIN_ADD:
            return SaveOutcome::AddFailed;
        case TASK_TYPE_MARGIN_UPDATE:
            return SaveOutcome::ChangeFailed;
        case TASK_TYPE_MARGIN_NAME_TAKEN:
            return SaveOutcome::NameTaken;
        default:
            break;
    }
    return SaveOutcome::Nothing;
}

namespace {

struct SpinButton {
    const wchar_t* name;
    int margin;
    bool up;
};
// Each name here also has a Spin route in MarginEditRoutes; a new button needs an entry in both.
constexpr SpinButton kSpins[] = {
    {L"edit_spin_top_up", 0, true},    {L"edit_spin_top_down", 0, false},
    {L"edit_spin_bottom_up", 1, true}, {L"edit_spin_bottom_down", 1, false},
    {L"edit_spin_left_up", 2, true},   {L"edit_spin_left_down", 2, false},
    {L"edit_spin_right_up", 3, true},  {L"edit_spin_right_down", 3, false},
};
// The place in this array is the index MarginOfEdit returns, so it must follow the margin numbers
// in kSpins, and its length the loop bound of 4.
constexpr const wchar_t* kMarginEdits[] = {L"edit_top_margin", L"edit_bottom_margin", L"edit_left_margin",
                                           L"edit_right_margin"};

}  // namespace

const RouteTable<MarginEditAction>& MarginEditRoutes() {
    using A = MarginEditAction;
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const RouteTable<A> routes = {
        {kEventCommand, L"btn_close", A::Cancel},
        {kEventCommand, L"btn_cancel", A::Cancel},
        {kEventCommand, L"btn_ok", A::Ok},
        {kEventCommand, L"edit_spin_top_up", A::Spin},
        {kEventCommand, L"edit_spin_top_down", A::Spin},
        {kEventCommand, L"edit_spin_bottom_up", A::Spin},
        {kEventCommand, L"edit_spin_bottom_down", A::Spin},
        {kEventCommand, L"edit_spin_left_up", A::Spin},
        {kEventCommand, L"edit_spin_left_down", A::Spin},
        {kEventCommand, L"edit_spin_right_up", A::Spin},
        {kEventCommand, L"edit_spin_right_down", A::Spin},
        // The edits report their text changes as rich-edit notifications.
        {kEventEditNotify, L"edit_top_margin", A::MarginEdit},
        {kEventEditNotify, L"edit_bottom_margin", A::MarginEdit},
        {kEventEditNotify, L"edit_left_margin", A::MarginEdit},
        {kEventEditNotify, L"edit_right_margin", A::MarginEdit},
    };
    return routes;
}

// For an unknown name margin and up are left as they were; read them only after true.
bool SpinOfButton(const std::wstring& name, int* margin, bool* up) {
    for (const SpinButton& s : kSpins) {
        if (name == s.name) {
            *margin = s.margin;
            *up = s.up;
            return true;
        }
    }
    return false;
}

int MarginOfEdit(const std::wstring& name) {
    for (int i = 0; i < 4; ++i)
        if (name == kMarginEdits[i]) return i;
    return -1;
}
