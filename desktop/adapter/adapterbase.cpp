/*
 * Stateless helpers that adapters use to fill row windows and to trace an event back to its row.
 * For an event, SenderWindow finds the window and RowOfWindow turns its user data into a checked
 * index; a null from the first becomes -1 in the second, so the calls can be chained.
 */
#include "desktop/adapter/adapterbase.h"

#include <cstdio>

namespace adapter {

using SOUI::SStringW;

SStringW ColumnName(int iCol) {
    SStringW name;
    name.Format(L"col%d", iCol + 1);
    return name;
}

SStringW DoubleAmpersands(const SStringW& text) {
    SStringW out = text;
    out.Replace(L"&", L"&&");
    return out;
}

SStringW Tr(const SStringW& src, const SStringW& ctx) {
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    return app ? app->tr(src, ctx) : src;
}

SOUI::SWindow* SenderWindow(SOUI::EventArgs* e) {
    return e ? dynamic_cast<SOUI::SWindow*>(e->sender) : nullptr;
}

int RowOfWindow(const SOUI::SWindow* wnd, int count) {
    if (!wnd) return -1;
    // User data is unsigned: a row of -1 stored there reads back huge.
    SOUI::ULONG_PTR data = wnd->GetUserData();
    // The count is tested first because a negative one, cast to unsigned, would turn huge and let
    // bad rows through. With 3 rows, data 2 gives row 2 and data 3 gives -1.
    if (count <= 0 || data >= static_cast<SOUI::ULONG_PTR>(count)) return -1;
    return static_cast<int>(data);
}

void SetTextAndTip(SOUI::SWindow* wnd, const SStringW& text, const SStringW& tip) {
    if (!wnd) return;
    wnd->SetWindowText(text);
    wnd->SetToolTipText(tip);
}

SStringW FormatMarginPart(const wchar_t* word, float value) {
    SStringW part = Tr(word);
    SStringW number;
    number.Format(L":%.2f", static_cast<double>(value));
    return part + number;
}

SStringW FormatFourMargins(float top, float bottom, float left, float right) {
    return FormatMarginPart(L"top", top) + L" " + FormatMarginPart(L"bottom", bottom) + L" " +
           FormatMarginPart(L"left", left) + L" " + FormatMarginPart(L"right", right);
}

}  // namespace adapter
