/*
 * Routes keys to the focused window, cursor requests to the hovered or capturing one and timer
 * ticks to the window that asked for them. ProcessHostMessage sees a message before the host's own
 * switch, so a FALSE from it lets the host act too, while OnMouseMessage has to run after the host
 * has updated its hover window. The tooltip and the drop dispatcher are made at WM_CREATE because
 * they need the native handle, so their pointers are checked before use.
 */
#include "platform/soui/ui/shostinput.h"

#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/shostwnd.h"

namespace SOUI {
namespace {

HCURSOR CursorOfEdge(int edge) {
    switch (edge) {
        case HTLEFT:
        case HTRIGHT:
            return IDC_SIZEWE;
        case HTTOP:
        case HTBOTTOM:
            return IDC_SIZENS;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            return IDC_SIZENWSE;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            return IDC_SIZENESW;
        default:
            return IDC_ARROW;
    }
}

// A window counts as inside itself, and a null w gives false. The whole chain is walked because a
// caret's owner may sit several levels below the window that leaves.
bool IsInside(SWND w, SWND ancestor) {
    for (SWND p = w; p; p = p->GetParent())
        if (p == ancestor) return true;
    return false;
}

}  // namespace

BOOL SHostInput::ProcessHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
        case WM_CREATE:
            OnCreated();
            return FALSE;
        case WM_DESTROY:
            OnDestroying();
            return FALSE;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_IME_CHAR:
        case WM_IME_STARTCOMPOSITION:
        case WM_IME_ENDCOMPOSITION:
        case WM_IME_COMPOSITION:
            result = OnKey(msg, wp, lp);
            return TRUE;
        case WM_ACTIVATE:
            // The focus goes away with the activation and comes back with it.
            if (LOWORD(wp) == WA_INACTIVE)
                m_focus.StoreFocus();
            else
                m_focus.RestoreFocus();
            return FALSE;
        case WM_SETCURSOR: {
            // The lParam of WM_SETCURSOR carries a hit code and a message id, not a position, so
            // the point stored by OnMouseMessage is used.
            CPoint pt = m_ptMouse;
            // A resize under way keeps its cursor wherever the pointer goes. Otherwise the border
            // counts under the same conditions in which a press can start a resize: no capture and
            // no maximised window.
            int edge = m_host->GetResizingEdge();
            if (!edge && !m_host->GetCapture() && !m_host->IsZoomed()) edge = m_host->HitTestBorder(pt);
            if (edge) {
                ::SOUI::SetCursor(CursorOfEdge(edge));
            } else {
                SWND w = m_host->GetCapture() ? m_host->GetCapture() : m_host->GetHover();
                BOOL handled = FALSE;
                if (w) w->SDispatchMessage(WM_SETCURSOR, 0, MAKELPARAM(pt.x, pt.y), &handled);
                if (!handled) ::SOUI::SetCursor(IDC_ARROW);
            }
            result = TRUE;
            return TRUE;
        }
        case WM_TIMER: {
            if (wp == kCaretTimer) {
                if (m_caret.ToggleBlink()) m_host->OnRedraw(m_caret.GetRect());
                return TRUE;
            }
            auto it = m_timers.find(wp);
            if (it == m_timers.end()) return FALSE;
            // Copied with its reference, because the handler may kill this very timer; the window
            // then lives until the dispatch returns although the map entry is gone.
            SwndTimer t = it->second;
            if (t.swnd->GetContainer() != m_host) {
                // The window left the tree: its timer goes with it.
                m_host->KillTimer(wp);
                m_timers.erase(it);
                return TRUE;
            }
            t.swnd->SDispatchMessage(WM_TIMER, t.id, 0);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void SHostInput::OnCreated() {
    m_drop.Attach(new SDropTargetDispatcher);
    SHostWnd* host = m_host;
    // The root is looked up at call time, since InitFromXml may replace it while the window lives.
    m_drop->SetHost(
        host, [host] { return host->GetRoot(); }, host->m_hWnd);
    m_tipFactory = GetToolTipFactory();
    if (m_tipFactory) m_tip = m_tipFactory->CreateToolTip(m_host->m_hWnd);
    if (m_tip) SMessageLoop::GetCurrent()->AddMessageFilter(m_tip);
}

void SHostInput::OnDestroying() {
    m_focus.Reset();
    m_caret.Destroy();
    m_bCaretTimer = false;
    m_timers.clear();
    if (m_tip) {
        // The loop must drop the filter before the factory destroys the tooltip, or it would go on
        // calling a destroyed object.
        SMessageLoop::GetCurrent()->RemoveMessageFilter(m_tip);
        m_tipFactory->DestroyToolTip(m_tip);
        m_tip = nullptr;
    }
    m_tipId = TIPID();
    if (m_drop) {
        if (!m_drop->IsEmpty()) ::SOUI::RevokeDragDrop(m_host->m_hWnd);
        m_drop->Clear();
    }
}

LRESULT SHostInput::OnKey(UINT msg, WPARAM wp, LPARAM lp) {
    SWND root = m_host->GetRoot();
    if (!root) return 0;
    if (msg == WM_KEYDOWN) {
        if (m_focus.OnKeyDown(root, m_host->m_hWnd, static_cast<UINT>(wp), lp)) return 0;
    }
    // Held by reference so that a handler may remove the window from the tree during the dispatch.
    SAutoRefPtr<SWindow> target = m_focus.GetFocus() ? m_focus.GetFocus() : root;
    if (msg == WM_CHAR || msg == WM_IME_CHAR) {
        // A character beyond the basic plane may come as two UTF-16 halves.
        auto ch = static_cast<wchar_t>(wp);
        if (ch >= 0xD800 && ch < 0xDC00) {
            m_highSurrogate = ch;
            return 0;
        }
        if (ch >= 0xDC00 && ch < 0xE000) {
            if (!m_highSurrogate) return 0;  // a stray half is dropped
            // The halves 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The sum
            // fits only where wchar_t is wider than 16 bits.
            ch = static_cast<wchar_t>(0x10000 + ((m_highSurrogate - 0xD800) << 10) + (ch - 0xDC00));
        }
        // A first half followed by an ordinary letter is forgotten here, not joined to a later
        // second half.
        m_highSurrogate = 0;
        if (msg == WM_CHAR && !SFocusManager::WantsChar(target, ch)) return 0;
        wp = static_cast<WPARAM>(ch);
    }
    return target->SDispatchMessage(msg, wp, lp);
}

void SHostInput::OnMouseMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // The wheel carries screen coordinates, which would spoil the client point kept here.
    if (msg != WM_MOUSEWHEEL) m_ptMouse = PointFromLParam(lp);
    if (msg == WM_MOUSEMOVE) {
        m_host->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_host->m_hWnd),
                            MAKELPARAM(HTCLIENT, msg));
        UpdateTip(m_ptMouse);
    }
    if (m_tip) {
        MSG m{m_host->m_hWnd, msg, wp, lp, 0};
        m_tip->RelayEvent(&m);
    }
}

void SHostInput::OnMouseLeaveHost() {
    if (m_tip && m_tipId != TIPID()) {
        m_tipId = TIPID();
        m_tip->ClearTip();
    }
}

void SHostInput::UpdateTip(CPoint pt) {
    if (!m_tip) return;
    SWND hover = m_host->GetHover();
    SwndToolTipInfo info;
    if (hover && hover->OnUpdateToolTip(pt, info) && !info.strTip.IsEmpty()) {
        // The id joins window and cookie, so moving within one tip target changes nothing, while a
        // new cookie in the same window brings a new tip.
        TIPID id{info.swnd ? info.swnd->GetSwndId() : hover->GetSwndId(), info.dwCookie};
        if (id != m_tipId) {
            m_tipId = id;
            m_tip->UpdateTip(id, info.rcTarget, info.strTip, hover->GetScale());
        }
    } else if (m_tipId != TIPID()) {
        m_tipId = TIPID();
        m_tip->ClearTip();
    }
}

// Timers stay, because a window that merely hides still wants them; the WM_TIMER case drops those
// whose window has another container or none.
void SHostInput::OnWindowLeaving(SWND swnd) {
    m_focus.OnWindowLeaving(swnd);
    if (m_caret.GetOwner() && IsInside(m_caret.GetOwner(), swnd)) DestroyCaret(m_caret.GetOwner());
    if (m_drop) m_drop->OnWindowLeaving(swnd);
    if (m_tip && m_tipId != TIPID() && m_tipId.dwHi == swnd->GetSwndId()) {
        m_tipId = TIPID();
        m_tip->ClearTip();
    }
}

void SHostInput::SetFocus(SWND swnd) {
    // The focus given by Tab keeps its keyboard mark; any other call clears it.
    m_focus.SetFocus(swnd, false);
}

BOOL SHostInput::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    if (!m_drop || !m_drop->Register(swnd, target)) return FALSE;
    // The native window takes drops from its first registered window on.
    HRESULT hr = ::SOUI::RegisterDragDrop(m_host->m_hWnd, m_drop);
    return hr == S_OK || hr == DRAGDROP_E_ALREADYREGISTERED;
}

BOOL SHostInput::RevokeDragDrop(SWND swnd) {
    return m_drop && m_drop->Revoke(swnd);
}

void SHostInput::InvalidateCaret() {
    if (m_caret.GetOwner()) m_host->OnRedraw(m_caret.GetRect());
}

BOOL SHostInput::CreateCaret(SWND owner, int w, int h, COLORREF color) {
    if (!owner) return FALSE;
    InvalidateCaret();
    m_caret.Create(owner, w, h, color);
    return TRUE;
}

void SHostInput::ShowCaret(SWND owner, BOOL show) {
    if (!owner || owner != m_caret.GetOwner()) return;
    m_caret.Show(show != FALSE);
    InvalidateCaret();
    if (show && !m_bCaretTimer) m_bCaretTimer = m_host->SetTimer(kCaretTimer, SCaret::kBlinkMs) != 0;
    if (!show && m_bCaretTimer) {
        m_host->KillTimer(kCaretTimer);
        m_bCaretTimer = false;
    }
}

void SHostInput::SetCaretPos(SWND owner, int x, int y) {
    if (!owner || owner != m_caret.GetOwner()) return;
    // Both the old and the new rectangle need painting, hence a call on either side of SetPos.
    InvalidateCaret();
    m_caret.SetPos(CPoint(x, y));
    InvalidateCaret();
    // The blink starts again from the on phase.
    if (m_bCaretTimer) m_host->SetTimer(kCaretTimer, SCaret::kBlinkMs);
    ImmSetCaretRect(m_host->m_hWnd, m_caret.GetRect());
}

void SHostInput::DestroyCaret(SWND owner) {
    // A null owner destroys whichever caret exists; otherwise the owner must match, so a window
    // cannot remove a caret that has since passed to another.
    if (!m_caret.GetOwner() || (owner && owner != m_caret.GetOwner())) return;
    InvalidateCaret();
    m_caret.Destroy();
    if (m_bCaretTimer) {
        m_host->KillTimer(kCaretTimer);
        m_bCaretTimer = false;
    }
}

BOOL SHostInput::SetSwndTimer(SWND swnd, UINT id, UINT ms) {
    if (!swnd || !m_host->IsWindow()) return FALSE;
    UINT_PTR hostId = 0;
    // Setting the same id again keeps the host id and changes just the interval, so a pair of
    // window and id has one entry.
    for (auto& [h, t] : m_timers)
        if (t.swnd.get() == swnd && t.id == id) hostId = h;
    if (!hostId) {
        // Ids are not reused while a timer holds one.
        do {
            hostId = m_nextTimer++;
            // Ids wrap before reaching kCaretTimer; after a wrap the loop passes over those still
            // in the map.
            if (m_nextTimer >= kCaretTimer) m_nextTimer = kSwndTimerBase;
        } while (m_timers.count(hostId));
        m_timers[hostId] = SwndTimer{swnd, id};
    }
    if (!m_host->SetTimer(hostId, ms)) {
        m_timers.erase(hostId);
        return FALSE;
    }
    return TRUE;
}

BOOL SHostInput::KillSwndTimer(SWND swnd, UINT id) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.swnd.get() != swnd || it->second.id != id) continue;
        m_host->KillTimer(it->first);
        m_timers.erase(it);
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
