/*
 * Filters what may enter a numeric edit and paints the backgrounds of the edits. A typed character
 * is tested against its place in the current text and then through the text it would leave; a
 * paste is judged by its resulting text alone. Refused input is reported as handled, so SEdit does
 * not see it.
 */
#include "desktop/uicontrol/seditex.h"

#include <climits>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/sstrutil.h"

using namespace SOUI;

bool FloatEditAcceptsChar(const SStringW& text, int s, int e, wchar_t ch) {
    int d = text.Find(L'.');
    if (ch >= L'0' && ch <= L'9') {
        // Without a point, over a selection, or with the caret at or before the point, the
        // decimals are not counted here; the whole-text check in ProcessSwndMessage does that.
        if (d < 0 || s != e || s <= d) return true;
        if (s > d + 2) return false;
        // In "1.5" the length 3 less d = 1 gives 2, so one more digit fits; "1.50" gives 3 and is
        // full.
        return text.GetLength() - d < 3;
    }
    if (ch == L'.') return d < 0;
    return false;
}

bool IsFloatEditText(const SStringW& text) {
    int dot = -1;
    for (int i = 0; i < text.GetLength(); ++i) {
        wchar_t c = text[i];
        if (c == L'.') {
            if (dot >= 0) return false;
            dot = i;
        } else if (c < L'0' || c > L'9') {
            return false;
        }
    }
    // "12.34" leaves 5 - 2 - 1 = 2 digits and passes; a lone "." passes too, so typing may start
    // with the point.
    return dot < 0 || text.GetLength() - dot - 1 <= 2;
}

int EditExFrame(DWORD state, bool focused, int skinStates) {
    int frame = 0;
    if (state & WndState_Disable)
        frame = 3;
    else if ((state & (WndState_Check | WndState_PushDown)) || focused)
        frame = 2;
    else if (state & WndState_Hover)
        frame = 1;
    // A skin with two states has no frame 2, so a focused edit falls back to 0, not to the hover
    // frame 1.
    return frame < skinStates ? frame : 0;
}

namespace {
LRESULT EraseEditEx(SWindow* w, IRenderTarget* rt, COLORREF bg) {
    CRect rc = w->GetClientRect();
    if (SSkinObj* skin = w->GetSkin())
        skin->Draw(rt, rc, EditExFrame(w->GetState(), w->IsFocused() != FALSE, skin->GetStates()));
    else if (bg != CR_INVALID)
        rt->FillSolidRect(rc, bg);
    return 1;
}
}  // namespace

LRESULT SEditEx::OnEraseBkgnd(IRenderTarget* rt) {
    return EraseEditEx(this, rt, m_crBg);
}

LRESULT SFloatEdit::OnEraseBkgnd(IRenderTarget* rt) {
    return EraseEditEx(this, rt, m_crBg);
}

void SFloatEdit::PasteChecked() {
    if (IsReadOnly()) return;
    ISClipboard* cb = GetWndBackend()->GetClipboard();
    SStringW clip;
    if (!cb || !cb->GetText(clip, static_cast<size_t>(kMaxText))) return;
    int s = 0, e = 0;
    GetSel(s, e);
    SStringW text = GetWindowText(TRUE);
    // The paste goes in whole or not at all: ".345" after "12" would leave "12.345" and is
    // dropped, not cut to two decimals.
    SStringW result = text.Left(s) + clip + text.Mid(e);
    if (IsFloatEditText(result)) ReplaceSel(clip, TRUE);
}

BOOL SFloatEdit::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_CHAR:
        case WM_IME_CHAR: {
            auto ch = static_cast<wchar_t>(wParam);
            // Control characters (Backspace, Ctrl+letters) arrive here after
            // their key-down did the editing: nothing to insert.
            if (ch < 0x20 || ch == 0x7F) {
                lResult = 0;
                return TRUE;
            }
            SStringW text = GetWindowText(TRUE);
            int s = 0, e = 0;
            GetSel(s, e);
            SStringW result = text.Left(s) + SStringW(ch) + text.Mid(e);
            // The second test catches a point typed too early: after the 1 of "1234" the first
            // test accepts it, but "1.234" has three decimals.
            if (!FloatEditAcceptsChar(text, s, e, ch) || !IsFloatEditText(result)) {
                lResult = 0;
                return TRUE;
            }
            return SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
        }
        case WM_PASTE:
            PasteChecked();
            lResult = 0;
            return TRUE;
        case WM_KEYDOWN: {
            bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
            if ((ctrl && !shift && wParam == 'V') || (shift && !ctrl && wParam == VK_INSERT)) {
                PasteChecked();
                lResult = 0;
                return TRUE;
            }
            return SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
        }
        default:
            return SEdit::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

SRichEditEx::SRichEditEx() {
    SetLineSpacing(m_nLineSpacing);
}

HRESULT SRichEditEx::OnAttrLineSpacing(const SStringW& v, BOOL loading) {
    int n = 0;
    // The bounds keep n * 20 within int; a refused value leaves the earlier spacing. 15 points
    // become 300 twips.
    if (!StrToIntEx(v, n) || n == 0 || n > INT_MAX / 20 || n < INT_MIN / 20) return S_FALSE;
    m_nLineSpacing = n * 20;
    SetLineSpacing(m_nLineSpacing);
    return loading ? S_FALSE : S_OK;
}
