/*
 * Keeps track of which window of a tree has the keyboard focus and turns Tab, Enter and Escape
 * into focus moves and button clicks. Changes of focus go through SetFocus, which notifies the old
 * window and then the new one; only Reset drops the focus silently. A key press is first offered
 * to the focused window as an event, and that window's dialog code then decides whether the key
 * navigates or is left to it. Windows held across such calls are kept by reference, because
 * handlers may remove them.
 */
#include "platform/soui/ui/sfocus.h"

#include <functional>
#include <vector>

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/ui/scontrols.h"

namespace SOUI {

// Null drops the focus. Setting the same window again only updates the keyboard flag and notifies
// nobody.
void SFocusManager::SetFocus(SWND swnd, bool byKeyboard) {
    if (swnd == m_focus.get()) {
        if (swnd) m_byKeyboard = byKeyboard;
        return;
    }
    SAutoRefPtr<SWindow> old = m_focus, now = swnd;
    // Set before the messages go out, so handlers asking for the focus already see the new window.
    m_focus = swnd;
    m_byKeyboard = byKeyboard;
    if (old) {
        old->SDispatchMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(swnd), 0);
        EventKillFocus evt(old);
        old->FireEvent(evt);
    }
    // A handler above may have moved the focus again; that move stands.
    if (now && m_focus.get() == now.get()) {
        now->SDispatchMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(old.get()), 0);
        EventSetFocus evt(now);
        now->FireEvent(evt);
    }
}

void SFocusManager::StoreFocus() {
    // Without a focus an earlier stored window is kept.
    if (!m_focus) return;
    m_stored = m_focus;
    bool keyboard = m_byKeyboard;
    SetFocus(nullptr);
    // SetFocus has just overwritten the flag; it is put back because RestoreFocus passes it on.
    m_byKeyboard = keyboard;
}

void SFocusManager::RestoreFocus() {
    SAutoRefPtr<SWindow> w = m_stored;
    // Cleared before the checks, so a stored window gets one chance only. If another window took
    // the focus meanwhile, that one keeps it.
    m_stored = nullptr;
    if (!w || m_focus) return;
    // Only a window still in a tree and shown takes it back.
    if (!w->GetContainer() || !w->IsVisible(TRUE)) return;
    SetFocus(w, m_byKeyboard);
}

namespace {
// A window counts as inside itself.
bool IsInside(SWND w, SWND ancestor) {
    for (SWND p = w; p; p = p->GetParent())
        if (p == ancestor) return true;
    return false;
}
}  // namespace

// The stored and default windows are cleared first, since SetFocus runs handlers that should no
// longer find them.
void SFocusManager::OnWindowLeaving(SWND swnd) {
    if (m_stored && IsInside(m_stored, swnd)) m_stored = nullptr;
    if (m_default && IsInside(m_default, swnd)) m_default = nullptr;
    if (m_focus && IsInside(m_focus, swnd)) SetFocus(nullptr);
}

void SFocusManager::Reset() {
    m_focus = nullptr;
    m_stored = nullptr;
    m_default = nullptr;
    m_byKeyboard = false;
}

// ---- tab order ----

namespace {

bool IsRadio(SWND w) {
    return w->IsClass(L"radio");
}

// The radio of w's group that takes the tab stop: the checked one, else the
// first.  Radios of one group are the radio siblings with the same "group".
SWND GroupStop(SWND radio) {
    // With radios A, B and C, B checked, the stop is B; with none checked it is A. A checked radio
    // that is hidden or disabled is passed over, and the radio itself is the answer when no
    // sibling qualifies.
    SWND parent = radio->GetParent();
    if (!parent) return radio;
    const SStringW& group = static_cast<SRadioBox*>(radio)->GetGroup();
    SWND first = nullptr;
    for (SWND w = parent->GetWindow(GSW_FIRSTCHILD); w; w = w->GetWindow(GSW_NEXTSIBLING)) {
        if (!IsRadio(w) || !w->IsFocusable() || !w->IsVisible(TRUE) || w->IsDisabled(TRUE)) continue;
        if (static_cast<SRadioBox*>(w)->GetGroup() != group) continue;
        if (w->IsChecked()) return w;
        if (!first) first = w;
    }
    return first ? first : radio;
}

// Collects in tree order, parents before children. A hidden window ends its branch, but one that
// is merely no stop is still searched.
void CollectStops(SWND w, std::vector<SWND>& out) {
    for (SWND c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
        if (!c->IsVisible(FALSE)) continue;
        if (SFocusManager::IsTabStop(c)) out.push_back(c);
        CollectStops(c, out);
    }
}

}  // namespace

bool SFocusManager::IsTabStop(SWND w) {
    if (!w || !w->IsFocusable() || !w->IsVisible(TRUE) || w->IsDisabled(TRUE)) return false;
    return !IsRadio(w) || GroupStop(w) == w;
}

// With stops at tree positions 1, 4 and 6, going forward from 4 gives 6, and from 6 it wraps to 1.
SWND SFocusManager::NextTabStop(SWND root, SWND from, bool forward) {
    if (!root) return nullptr;
    std::vector<SWND> stops;
    CollectStops(root, stops);
    if (stops.empty()) return nullptr;
    // The position of `from` in tree order, even when it is no stop itself
    // (a radio of a group, a window without the focusable style).
    std::vector<SWND> all;
    std::function<void(SWND)> walk = [&](SWND w) {
        for (SWND c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
            all.push_back(c);
            walk(c);
        }
    };
    walk(root);
    // Stays -1 when from is null or outside the tree; forward then begins at the first stop,
    // backward at the last.
    long at = -1;
    for (size_t i = 0; from && i < all.size(); ++i)
        if (all[i] == from) at = static_cast<long>(i);
    auto order = [&](SWND w) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == w) return static_cast<long>(i);
        return -1L;
    };
    if (forward) {
        for (SWND s : stops)
            if (order(s) > at) return s;
        return stops.front();
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (at < 0 || order(*it) < at) return *it;
    return stops.back();
}

// ---- dialog keys ----

namespace {

// Depth first, so the first match in tree order wins. A disabled match is skipped, but its
// children are still searched.
SWND FindEnabledById(SWND root, int id) {
    std::function<SWND(SWND)> find = [&](SWND w) -> SWND {
        for (SWND c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING)) {
            if (!c->IsVisible(FALSE)) continue;
            if (c->GetID() == id && !c->IsDisabled(TRUE)) return c;
            if (SWND f = find(c)) return f;
        }
        return nullptr;
    };
    return root ? find(root) : nullptr;
}

bool IsButton(SWND w) {
    return w && w->IsClass(L"button");
}

}  // namespace

// A focused button goes before the default window, and that before an IDOK child. False lets
// OnKeyDown leave Enter unhandled.
bool SFocusManager::ClickDefault(SWND root) {
    SWND target = nullptr;
    if (IsButton(m_focus) && !m_focus->IsDisabled(TRUE))
        target = m_focus;
    else if (m_default && m_default->IsVisible(TRUE) && !m_default->IsDisabled(TRUE))
        target = m_default;
    else
        target = FindEnabledById(root, IDOK);
    if (!target) return false;
    SAutoRefPtr<SWindow> keep(target);
    target->FireCommand();
    return true;
}

bool SFocusManager::ClickCancel(SWND root, HWND hHost) {
    if (SWND cancel = FindEnabledById(root, IDCANCEL)) {
        SAutoRefPtr<SWindow> keep(cancel);
        cancel->FireCommand();
        return true;
    }
    // Without a cancel child the host window gets the command itself, as from a dialog's Cancel
    // button.
    if (hHost) SendMessage(hHost, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
    return true;
}

// TRUE means the key is used up; FALSE leaves it for normal delivery.
BOOL SFocusManager::OnKeyDown(SWND root, HWND hHost, UINT vk, LPARAM lParam) {
    SAutoRefPtr<SWindow> target = m_focus ? m_focus.get() : root;
    if (!target) return TRUE;
    EventKeyDown evt(target);
    evt.nChar = vk;
    evt.nFlags = HIWORD(static_cast<uintptr_t>(lParam));
    target->FireEvent(evt);
    if (evt.bCancel) return TRUE;
    UINT code = target->OnGetDlgCode();
    bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    if (vk == VK_TAB && !(code & SC_WANTTAB) && !ctrl && !alt) {
        bool back = GetKeyState(VK_SHIFT) < 0;
        // Reads m_focus again, as the key event's handler may have moved it.
        if (SWND next = NextTabStop(root, m_focus, !back)) SetFocus(next, true);
        return TRUE;
    }
    if (vk == VK_RETURN && !(code & SC_WANTRETURN) && !alt) return ClickDefault(root) ? TRUE : FALSE;
    // Compares for equality: a window keeps Escape only if its code is exactly SC_WANTALLKEYS.
    if (vk == VK_ESCAPE && code != SC_WANTALLKEYS) return ClickCancel(root, hHost) ? TRUE : FALSE;
    return FALSE;
}

// Mirrors the tests in OnKeyDown, so a Tab, Enter or Escape that navigates does not also arrive as
// a character.
bool SFocusManager::WantsChar(SWND target, wchar_t ch) {
    if (!target) return false;
    UINT code = target->OnGetDlgCode();
    if (ch == L'\t') return (code & SC_WANTTAB) != 0;
    if (ch == L'\r' || ch == L'\n') return (code & SC_WANTRETURN) != 0;
    if (ch == 27) return code == SC_WANTALLKEYS;
    return true;
}

}  // namespace SOUI
