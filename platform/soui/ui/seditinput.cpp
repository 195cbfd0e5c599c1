// The edit controls' input: mouse, keys, the edit menu and the edit
// messages.
#include <algorithm>
#include <pugixml.hpp>

#include "platform/soui/core/sbackend.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/spopup.h"

namespace SOUI {
namespace {

// The edit menu when the application has no template.
constexpr const char* kDefaultEditMenu =
    "<editmenu trCtx='editmenu'>"
    "<item id='772' text='Undo'/><sep/>"
    "<item id='768' text='Cut'/><item id='769' text='Copy'/><item id='770' text='Paste'/>"
    "<item id='771' text='Delete'/><sep/><item id='177' text='Select All'/>"
    "</editmenu>";

}  // namespace

// SFocusManager asks for these codes before it acts on Tab and Enter. A multi-line edit without
// wantReturn leaves out SC_WANTRETURN, so a plain Enter there goes to the default button instead
// of adding a line.
UINT SRichEdit::OnGetDlgCode() const {
    UINT code = SC_WANTCHARS | SC_WANTARROWS;
    if (m_bMultiLines && m_bWantReturn) code |= SC_WANTRETURN;
    if (m_bWantTab) code |= SC_WANTTAB;
    return code;
}

BOOL SRichEdit::OnSetCursor(const CPoint&) {
    ::SOUI::SetCursor(IDC_IBEAM);
    return TRUE;
}

// Focus comes first, then capture, so the drag goes on when the pointer leaves the edit. With
// Shift down the old anchor stays and the selection reaches to the click; without it the anchor
// moves along with the caret.
void SRichEdit::OnLButtonDown(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    if (!IsFocused()) SetFocus();
    SetCapture();
    m_bDragging = true;
    int pos = PositionFromPoint(pt);
    MoveCaret(pos, GetKeyState(VK_SHIFT) < 0);
    // Forgets the remembered column, so the next Up or Down starts from the clicked place.
    m_caretX = -1;
}

// Does not set m_bDragging, so small mouse moves after the double click leave the selected word as
// it is.
void SRichEdit::OnLButtonDbClick(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    if (!IsFocused()) SetFocus();
    SelectWordAt(PositionFromPoint(pt));
}

// Extends from the anchor that the button press set; moves without a press are ignored.
void SRichEdit::OnMouseMove(UINT, CPoint pt) {
    if (!m_bDragging) return;
    MoveCaret(PositionFromPoint(pt), true);
}

void SRichEdit::OnLButtonUp(UINT, CPoint) {
    m_bDragging = false;
    ReleaseCapture();
}

// Scrolls three lines for each whole notch of 120: with a line height of 16, a delta of 120 takes
// 48 pixels off m_scrollY. The result is FALSE when the offset does not change, as at either end
// of the text.
BOOL SRichEdit::OnMouseWheel(UINT, short delta, CPoint) {
    if (!m_bMultiLines) return FALSE;
    // The paragraph heights read below must be current, and back() needs at least one paragraph,
    // even for empty text.
    EnsureLayout();
    CRect rc = GetTextRect();
    int total = m_paras.back().y + m_paras.back().height;
    int old = m_scrollY;
    m_scrollY = std::clamp(m_scrollY - delta / 120 * 3 * LineHeight(), 0, std::max(0, total - rc.Height()));
    if (old == m_scrollY) return FALSE;
    UpdateCaret();
    Invalidate();
    return TRUE;
}

void SRichEdit::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    InvalidateLayout();
    UpdateCaret();
}

void SRichEdit::OnStateChanged(DWORD oldState, DWORD newState) {
    SWindow::OnStateChanged(oldState, newState);
    // A font of another state lays out differently.
    if ((oldState ^ newState) & (WndState_Hover | WndState_PushDown)) {
        // Relayout is costly and hovering is frequent, so the layout is dropped only when one of
        // these two state fonts is set.
        if (!m_strFont[1].IsEmpty() || !m_strFont[2].IsEmpty()) InvalidateLayout();
    }
}

// Caret moves and edits are tried first because they read Shift and Ctrl themselves. Shortcuts
// need Ctrl without Shift, so Ctrl+Shift+Z is not an undo. False leaves the key to the caller.
bool SRichEdit::OnKeyDown(UINT vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    if (MoveCaretByKey(vk, shift, ctrl) || EditByKey(vk, shift, ctrl)) return true;
    if (ctrl && !shift) return OnControlShortcut(vk);
    if (shift && vk == VK_F10) {
        ShowEditMenuAtCaret();
        return true;
    }
    return false;
}

bool SRichEdit::MoveCaretByKey(UINT vk, bool shift, bool ctrl) {
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT: {
            bool fwd = vk == VK_RIGHT;
            int s, e;
            GetSel(s, e);
            // With 3..7 selected, Right goes to 7 and Left to 3, wherever the caret is. Ctrl skips
            // this and moves by a word from the caret.
            if (!shift && s != e && !ctrl) {
                MoveCaret(fwd ? e : s, false);  // a selection collapses to its edge
            } else {
                MoveCaret(ctrl ? WordBoundary(m_caret, fwd) : NextCursorPos(m_caret, fwd), shift);
            }
            m_caretX = -1;
            return true;
        }
        case VK_UP:
        case VK_DOWN:
            // A single-line edit takes the key too, but does nothing with it.
            if (m_bMultiLines) MoveCaretLines(vk == VK_UP ? -1 : 1, shift);
            return true;
        case VK_PRIOR:
        case VK_NEXT: {
            if (!m_bMultiLines) return true;
            // One line less than fits, so a line of the old page stays in view: a height of 100
            // with lines of 16 gives 6 - 1 = 5. The inner max prevents a division by zero, the
            // outer one makes even a very low edit move by a line.
            int lines = std::max(1, GetTextRect().Height() / std::max(1, LineHeight()) - 1);
            MoveCaretLines(vk == VK_PRIOR ? -lines : lines, shift);
            return true;
        }
        case VK_HOME:
        case VK_END:
            MoveCaret(ctrl ? (vk == VK_HOME ? 0 : m_text.GetLength()) : LineStart(m_caret, vk == VK_END),
                      shift);
            m_caretX = -1;
            return true;
        default:
            return false;
    }
}

void SRichEdit::MoveCaretLines(int lines, bool shift) {
    // The column the caret keeps over lines of other lengths.
    int x = m_caretX;
    int pos = MoveVertical(m_caret, lines);
    // A negative x means no column was remembered yet; the one found in m_caretX after
    // MoveVertical is then used.
    if (x < 0) x = m_caretX;
    MoveCaret(pos, shift);
    // Written back after MoveCaret, so that the next vertical move aims at the same column even if
    // this line was too short for it.
    m_caretX = x;
}

bool SRichEdit::EditByKey(UINT vk, bool shift, bool ctrl) {
    switch (vk) {
        case VK_BACK:
            DeleteBack(ctrl);
            return true;
        case VK_DELETE:
            if (shift)
                Cut();
            else
                DeleteForward(ctrl);
            return true;
        case VK_INSERT:
            if (ctrl) Copy();
            if (shift) Paste();
            return true;
        case VK_RETURN:
            // The line break is inserted here, on key-down, because the WM_CHAR branch drops
            // characters below 0x20; doing it in both places would add two lines.
            if (m_bMultiLines && (m_bWantReturn || ctrl)) InsertTyped(L'\n');
            return true;
        case VK_TAB:
            if (m_bWantTab) InsertTyped(L'\t');
            return true;
        case VK_APPS:
            ShowEditMenuAtCaret();
            return true;
        default:
            return false;
    }
}

// Letter keys have their upper-case ASCII code as virtual key, hence the character constants.
bool SRichEdit::OnControlShortcut(UINT vk) {
    switch (vk) {
        case 'A':
            SelectAll();
            return true;
        case 'C':
            Copy();
            return true;
        case 'X':
            Cut();
            return true;
        case 'V':
            Paste();
            return true;
        case 'Z':
            Undo();
            return true;
        default:
            return false;
    }
}

// Opens the menu below the caret's line; the caret rectangle is in client coordinates, while
// ShowEditMenu expects screen ones.
void SRichEdit::ShowEditMenuAtCaret() {
    CRect caret = GetCaretRectAt(m_caret);
    CPoint pt(caret.left, caret.bottom);
    ::SOUI::ClientToScreen(GetHostHwnd(), &pt);
    ShowEditMenu(pt);
}

// Item ids are message numbers, so a chosen item is simply dispatched to this edit: 768 is 0x300,
// WM_CUT. A template must use the same numbers for its items to be enabled and to work.
void SRichEdit::ShowEditMenu(CPoint ptScreen) {
    HWND host = GetHostHwnd();
    SApplication* app = SApplication::getSingletonPtr();
    if (!host || !app) return;
    // Declared outside the if because tpl is only a handle into this document, which has to live
    // until the menu is loaded.
    pugi::xml_document fallback;
    pugi::xml_node tpl = app->GetEditMenuTemplate();
    if (!tpl) {
        fallback.load_string(kDefaultEditMenu);
        tpl = fallback.document_element();
    }
    SPopupMenu menu;
    if (!menu.LoadFromXml(tpl, host)) return;
    menu.SetScale(GetScale());
    int s, e;
    GetSel(s, e);
    bool sel = s != e;
    SStringW clip;
    ISClipboard* cb = GetWndBackend()->GetClipboard();
    bool canPaste = !m_bReadOnly && cb && cb->GetText(clip, 1);
    menu.EnableItem(static_cast<int>(WM_UNDO), m_bCanUndo && !m_bReadOnly);
    // A password may be deleted or pasted over, but Cut and Copy would put it on the clipboard.
    menu.EnableItem(static_cast<int>(WM_CUT), sel && !m_bReadOnly && !m_bPassword);
    menu.EnableItem(static_cast<int>(WM_COPY), sel && !m_bPassword);
    menu.EnableItem(static_cast<int>(WM_PASTE), canPaste);
    menu.EnableItem(static_cast<int>(WM_CLEAR), sel && !m_bReadOnly);
    menu.EnableItem(static_cast<int>(EM_SETSEL), !m_text.IsEmpty());
    // Messages run while the menu is open and may remove this edit; the reference keeps the object
    // alive for the command below.
    SAutoRefPtr<SWindow> keep(this);
    int id = menu.TrackAt(ptScreen);
    // Select All cannot be dispatched like the others: EM_SETSEL with two zeros would select 0..0,
    // that is nothing.
    if (id == static_cast<int>(EM_SETSEL))
        SelectAll();
    else if (id > 0)
        SDispatchMessage(static_cast<UINT>(id), 0, 0);
}

void SRichEdit::OnFocusGained() {
    ISwndContainer* c = GetContainer();
    if (c) {
        // The caret is created before it is shown and placed. Its width follows the scale,
        // rounded, and is at least one pixel: 150 gives 2, 125 gives 1.
        c->OnCreateCaret(this, std::max(1, (m_nScale + 50) / 100), LineHeight(), GetStateTextColor());
        c->OnShowCaret(this, TRUE);
    }
    UpdateCaret();
    // No input method in a password edit.
    if (m_bPassword && !m_bImeTaken) {
        // Associating a null context switches the input method off for the whole host window and
        // returns the old context. m_bImeTaken guards that saved value: a second pass would
        // overwrite it with null.
        m_imc = ImmAssociateContext(GetHostHwnd(), nullptr);
        m_bImeTaken = true;
    }
    Invalidate();
    Notify(EN_SETFOCUS);
}

void SRichEdit::OnFocusLost() {
    if (ISwndContainer* c = GetContainer()) c->OnDestroyCaret(this);
    // Tests the flag and not m_bPassword, so the context is returned even if the password setting
    // changed while focused. Otherwise other edits in the same host would stay without an input
    // method.
    if (m_bImeTaken) {
        ImmAssociateContext(GetHostHwnd(), static_cast<HIMC>(m_imc));
        m_bImeTaken = false;
    }
    m_bDragging = false;
    Invalidate();
    Notify(EN_KILLFOCUS);
}

// Answers the edit messages through the public methods, so messages and direct calls follow the
// same rules. FALSE means the message is not one of these and goes on to SWindow.
BOOL SRichEdit::ProcessEditMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case EM_GETSEL: {
            int s, e;
            GetSel(s, e);
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s);
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(e);
            // The result has 16 bits for each end. Clamping turns an end of 70000 into 65535,
            // where plain truncation would give 4464; callers with long text get full values
            // through the pointers.
            lResult = static_cast<LRESULT>(MAKELONG(std::min(s, 0xFFFF), std::min(e, 0xFFFF)));
            return TRUE;
        }
        case EM_SETSEL:
            SetSel(static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
            return TRUE;
        case EM_REPLACESEL:
            // A null text is ignored, though the message still counts as handled; wParam tells
            // whether the change can be undone.
            if (lParam) ReplaceSel(reinterpret_cast<LPCWSTR>(lParam), wParam != 0);
            return TRUE;
        case EM_LIMITTEXT:
            SetMaxBuf(static_cast<int>(wParam));
            return TRUE;
        case EM_SETREADONLY:
            SetReadOnly(wParam != 0);
            lResult = TRUE;
            return TRUE;
        case EM_CANUNDO:
            lResult = m_bCanUndo ? TRUE : FALSE;
            return TRUE;
        case EM_UNDO:
        case WM_UNDO:
            lResult = Undo();
            return TRUE;
        case WM_CUT:
            Cut();
            return TRUE;
        case WM_COPY:
            Copy();
            return TRUE;
        case WM_PASTE:
            Paste();
            return TRUE;
        case WM_CLEAR:
            Clear();
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL SRichEdit::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    lResult = 0;
    switch (uMsg) {
        case WM_ERASEBKGND:
            lResult = OnEraseBkgnd(reinterpret_cast<IRenderTarget*>(wParam));
            return TRUE;
        case WM_CHAR:
        case WM_IME_CHAR: {
            // Ctrl alone blocks ASCII characters, so a shortcut does not also type its letter.
            // Ctrl with Alt passes, since AltGr reports as both and types characters such as @ on
            // many layouts.
            auto ch = static_cast<wchar_t>(wParam);
            // Control characters act as keys (key-down), never as text.
            if (ch >= 0x20 && ch != 0x7F &&
                !(GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 && ch < 0x80))
                InsertTyped(ch);
            return TRUE;
        }
        case WM_KEYDOWN:
            return OnKeyDown(static_cast<UINT>(wParam)) ? TRUE : FALSE;
        case WM_SETFOCUS:
            OnFocusGained();
            return TRUE;
        case WM_KILLFOCUS:
            OnFocusLost();
            return TRUE;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU: {
            // A disabled edit swallows the click without a menu or focus.
            if (IsDisabled(TRUE)) return TRUE;
            if (!IsFocused()) SetFocus();
            CPoint pt = PointFromLParam(lParam);
            // WM_RBUTTONUP carries client coordinates but WM_CONTEXTMENU screen ones, so only the
            // first is converted.
            if (uMsg == WM_RBUTTONUP) ::SOUI::ClientToScreen(GetHostHwnd(), &pt);
            ShowEditMenu(pt);
            return TRUE;
        }
        case WM_SIZE:
            // The old layout must go before scrolling, since the wrap width may have changed and
            // the caret with it. SWindow still gets the message afterwards.
            InvalidateLayout();
            ScrollToCaret();
            UpdateCaret();
            return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
        default:
            if (ProcessEditMessage(uMsg, wParam, lParam, lResult)) return TRUE;
            return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

}  // namespace SOUI
