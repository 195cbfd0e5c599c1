/*
 * Places, shows and runs popup windows that never take activation, and builds a menu on top of
 * them. A caller creates the window, then ShowAt or ShowBelow sizes and places it, and TrackPopup
 * runs a nested message loop until a code is set or the user turns elsewhere. Handlers called from
 * that loop end it through EndPopup, which only sets shared fields that the loop tests on its next
 * turn. The menu turns XML into items, steers a highlight from keys and pointer, and returns the
 * chosen item's id as that code.
 */
#include "platform/soui/ui/spopup.h"

#include <algorithm>

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/sstrutil.h"

namespace SOUI {

// ---- placement ----

CRect SPopupWnd::PlaceAtPoint(CSize sz, POINT pt, UINT flags, const RECT& work) {
    // With a work area from 0 to 1920, a 200 wide popup at x 1900 would end at 2100, so it flips
    // to start at 1700. When neither side has room it stays and is shifted in: at x 100 in an area
    // 250 wide it moves from 100 to 50.
    int x = pt.x, y = pt.y;
    if (flags & TPM_CENTERALIGN)
        x -= sz.cx / 2;
    else if (flags & TPM_RIGHTALIGN)
        x -= sz.cx;
    if (flags & TPM_VCENTERALIGN)
        y -= sz.cy / 2;
    else if (flags & TPM_BOTTOMALIGN)
        y -= sz.cy;
    CRect rc(x, y, x + sz.cx, y + sz.cy);
    // Opens the other way when it does not fit.
    if (rc.right > work.right && pt.x - sz.cx >= work.left) rc.MoveToXY(pt.x - sz.cx, rc.top);
    if (rc.bottom > work.bottom && pt.y - sz.cy >= work.top) rc.MoveToXY(rc.left, pt.y - sz.cy);
    // Then inside the work area, the left and top edges winning.
    if (rc.right > work.right) rc.OffsetRect(work.right - rc.right, 0);
    if (rc.bottom > work.bottom) rc.OffsetRect(0, work.bottom - rc.bottom);
    // Runs after the right and bottom shifts, so a popup larger than the work area keeps its top
    // left corner in view.
    if (rc.left < work.left) rc.OffsetRect(work.left - rc.left, 0);
    if (rc.top < work.top) rc.OffsetRect(0, work.top - rc.top);
    return rc;
}

// Goes above the anchor only when it overflows below and there is more room above. With a work
// area from 0 to 1000 and an anchor from 800 to 830, a height of 300 would end at 1130; above has
// 800 against 170, so the top becomes 500.
CRect SPopupWnd::PlaceBelow(CSize sz, const RECT& a, const RECT& work) {
    CRect rc(a.left, a.bottom, a.left + sz.cx, a.bottom + sz.cy);
    int below = work.bottom - a.bottom, above = a.top - work.top;
    if (rc.bottom > work.bottom && above > below) rc.MoveToXY(a.left, a.top - sz.cy);
    if (rc.right > work.right) rc.OffsetRect(work.right - rc.right, 0);
    if (rc.left < work.left) rc.OffsetRect(work.left - rc.left, 0);
    if (rc.top < work.top) rc.OffsetRect(0, work.top - rc.top);
    return rc;
}

// ---- the window ----

HWND SPopupWnd::CreatePopup(HWND owner) {
    // Created with no size, as ShowAt and ShowBelow set the real rectangle. WS_EX_NOACTIVATE
    // leaves the foreground window as it is, which TrackPopup relies on.
    return SHostWnd::Create(owner, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 0, 0);
}

// Falls back to the window's present size when the layout gives no width or no height.
CSize SPopupWnd::ContentSize() {
    CRect rc;
    GetWindowRect(&rc);
    CSize want = CalcWindowSize();
    return want.cx > 0 && want.cy > 0 ? want : rc.Size();
}

namespace {
CRect WorkAreaAt(const RECT& rc) {
    MONITORINFO mi;
    if (!GetMonitorInfo(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi)) return CRect(0, 0, 1920, 1040);
    return mi.rcWork;
}
}  // namespace

void SPopupWnd::ShowAt(POINT pt, UINT flags) {
    if (!IsWindow()) return;
    // The one-pixel rectangle picks the monitor under the point, or the nearest one when the point
    // lies on none.
    CRect rc = PlaceAtPoint(ContentSize(), pt, flags, WorkAreaAt(CRect(pt.x, pt.y, pt.x + 1, pt.y + 1)));
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void SPopupWnd::ShowBelow(const RECT& rcAnchor) {
    if (!IsWindow()) return;
    CRect rc = PlaceBelow(ContentSize(), rcAnchor, WorkAreaAt(rcAnchor));
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void SPopupWnd::Hide() {
    if (IsWindow() && IsWindowVisible()) ShowWindow(SW_HIDE);
}

// May be called from inside a handler, since the loop ends only after the current dispatch
// returns. A call made before TrackPopup has no effect on it, because both fields are reset there.
void SPopupWnd::EndPopup(int code) {
    m_nCode = code;
    m_bEnded = true;
    if (IsWindow()) PostMessage(WM_NULL);  // wakes the loop
}

namespace {
bool IsPress(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        // The second press of a quick pair can arrive as a double click, so it has to count as a
        // press too.
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
            return true;
        default:
            return false;
    }
}
bool IsKey(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_SYSKEYDOWN ||
           msg == WM_SYSKEYUP || msg == WM_IME_CHAR;
}
}  // namespace

// Blocks until the popup ends; -1 means no window or that tracked is not in the foreground. The
// object must outlive the call, as its members are read after each dispatch.
int SPopupWnd::TrackPopup(HWND tracked) {
    if (!IsWindow()) return -1;
    m_bEnded = false;
    m_nCode = 0;
    m_bTracking = true;
    // A handler may destroy the window, so the loop and the cleanup test this saved handle.
    HWND self = m_hWnd;
    // A display grabs the pointer meanwhile, so that presses outside the
    // process's windows reach the loop.
    GetWndBackend()->OnPopupTracking(self, true);
    SMessageLoop* loop = SMessageLoop::GetCurrent();
    bool idleDone = false;
    while (!m_bEnded && ::SOUI::IsWindow(self)) {
        if (GetForegroundWindow() != tracked) {
            m_nCode = -1;  // the user went to another window
            break;
        }
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Idle handlers run once per quiet spell, then the queue is looked at again before
            // waiting, since they may have posted messages.
            if (!idleDone) {
                loop->RunIdleHandlers();
                idleDone = true;
                continue;
            }
            // The wait has a time limit so that a change of foreground window is noticed even when
            // no message arrives.
            WaitMessageTimeout(kWaitStepMs);
            continue;
        }
        idleDone = false;
        if (msg.message == WM_QUIT) {
            // Posted again so that the loop outside this one also sees the quit and ends.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (IsPress(msg.message) && !IsPopupWindow(msg.hwnd)) {
            // A press elsewhere closes the popup and still goes where it was.
            m_nCode = 0;
            m_bEnded = true;
            Hide();
        }
        // The popup never has the focus, so keys are addressed to another window and must be
        // redirected before translation and dispatch.
        if (IsKey(msg.message)) msg.hwnd = self;
        if (!loop->PreTranslateMessage(&msg)) DispatchMessage(&msg);
    }
    m_bTracking = false;
    GetWndBackend()->OnPopupTracking(self, false);
    if (::SOUI::IsWindow(self)) Hide();
    return m_nCode;
}

BOOL SPopupWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD mapId) {
    if (mapId == 0 && uMsg == WM_MOUSEACTIVATE) {
        // Without this a click on the popup could activate it, and TrackPopup would take that for
        // the user leaving.
        lResult = MA_NOACTIVATE;
        return TRUE;
    }
    if (mapId == 0 && uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && m_bTracking) {
        EndPopup(0);
        lResult = 0;
        return TRUE;
    }
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId);
}

// ---- menu ----

BOOL SPopupMenu::LoadFromXml(pugi::xml_node menu, HWND owner) {
    // A menu loads only once: with a window already there the call fails and changes nothing.
    if (!menu || IsWindow()) return FALSE;
    pugi::xml_document doc;
    pugi::xml_node host = doc.append_child("SOUI");
    if (pugi::xml_attribute tr = menu.attribute("trCtx")) host.append_attribute("trCtx") = tr.value();
    pugi::xml_node root = host.append_child("root");
    root.append_attribute("layout") = "vbox";
    // A one-pixel frame around items that fill the width.
    root.append_attribute("colorBkgnd") = "#c8c8c8";
    root.append_attribute("padding") = "1";
    for (pugi::xml_node it : menu.children()) {
        bool sep = std::string(it.name()) == "sep";
        if (!sep && std::string(it.name()) != "item") continue;
        pugi::xml_node item = root.append_child("popupmenuitem");
        item.append_attribute("width") = "full";
        if (sep) {
            item.append_attribute("sep") = "1";
            continue;
        }
        for (pugi::xml_attribute a : it.attributes()) item.append_attribute(a.name()) = a.value();
    }
    if (!InitFromXml(host)) return FALSE;
    m_owner = owner;
    return CreatePopup(owner) != nullptr;
}

BOOL SPopupMenu::EnableItem(int id, BOOL enable) {
    SWindow* item = FindChildByID(id);
    if (!item) return FALSE;
    item->EnableWindow(enable, TRUE);
    return TRUE;
}

int SPopupMenu::TrackAt(POINT pt, UINT flags) {
    if (!IsWindow()) return 0;
    m_highlight = nullptr;
    ShowAt(pt, flags);
    HWND tracked = m_owner;
    // The foreground window is a top-level one, so the owner is followed up to the top of its
    // chain before TrackPopup compares them.
    for (HWND p = tracked; p; p = GetParent(p)) tracked = p;
    int code = TrackPopup(tracked);
    // Leaving for another window (-1) and closing without a choice (0) both come back as 0, so
    // usable item ids are positive.
    return code > 0 ? code : 0;
}

void SPopupMenu::MoveHighlight(int step) {
    if (!m_root) return;
    std::vector<SPopupMenuItem*> items;
    for (SWND w = m_root->GetWindow(GSW_FIRSTCHILD); w; w = w->GetWindow(GSW_NEXTSIBLING)) {
        // The cast pointer is used only after IsClass has confirmed the type, so that test must
        // stay first.
        auto* item = static_cast<SPopupMenuItem*>(w);
        if (w->IsClass(SPopupMenuItem::GetClassName()) && !item->IsSeparator() && !w->IsDisabled(TRUE) &&
            w->IsVisible(TRUE))
            items.push_back(item);
    }
    if (items.empty()) return;
    // Stays -1 also when the highlighted item has since been disabled or hidden.
    long at = -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == m_highlight) at = static_cast<long>(i);
    long n = static_cast<long>(items.size());

    // With no highlight, down starts at the first item and up at the last. The added n keeps the
    // remainder from going negative: with 3 items, up from 0 gives (-1 + 3) % 3 = 2.
    long next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    if (m_highlight) static_cast<SPopupMenuItem*>(m_highlight)->SetHighlight(false);
    m_highlight = items[static_cast<size_t>(next)];
    items[static_cast<size_t>(next)]->SetHighlight(true);
}

BOOL SPopupMenu::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD mapId) {
    if (mapId == 0 && uMsg == WM_KEYDOWN && m_bTracking) {
        switch (wParam) {
            case VK_UP:
            case VK_DOWN:
                MoveHighlight(wParam == VK_DOWN ? 1 : -1);
                return TRUE;
            case VK_RETURN:
                // The popup is not ended here; that happens when an EventCmd with an id reaches
                // _HandleEvent.
                if (m_highlight) m_highlight->FireCommand();
                return TRUE;
            default:
                break;
        }
    }
    return SPopupWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId);
}

BOOL SPopupMenu::_HandleEvent(EventArgs* evt) {
    if (evt->GetID() == EventCmd::EventID && evt->idFrom != 0) {
        EndPopup(evt->idFrom);
        return TRUE;
    }
    if (evt->GetID() == EventSwndMouseHover::EventID) {
        // The pointer takes the highlight over from the keys.
        if (m_highlight && m_highlight != evt->sender)
            static_cast<SPopupMenuItem*>(m_highlight)->SetHighlight(false);
        // Arrow keys go on from the item under the pointer. It needs no check state, because
        // OnPaint draws hover and check alike.
        m_highlight = static_cast<SWND>(evt->sender);

        return TRUE;
    }
    return SPopupWnd::_HandleEvent(evt);
}

// ---- menu items ----

SPopupMenuItem::SPopupMenuItem() {
    m_bTrackMouseEvent = true;
    m_uVAlign = DT_VCENTER;
}

// Sizes are given for scale 100. At 150, a text 100 wide gives 100 + 84 = 184, just over the
// minimum of 180, and a height of 39. A separator asks for no width and is at least one pixel
// high.
CSize SPopupMenuItem::GetDesiredSize(int wRoom, int hRoom) {
    int scale = GetScale();
    if (m_bSep) return CSize(0, std::max(1, 7 * scale / 100));
    CSize text = SWindow::GetDesiredSize(wRoom, hRoom);
    int h = 26 * scale / 100;
    return CSize(std::max(text.cx + 56 * scale / 100, 120 * scale / 100), h);
}

CRect SPopupMenuItem::GetTextRect() const {
    CRect rc = GetClientRect();
    rc.left += 28 * GetScale() / 100;
    rc.right -= 12 * GetScale() / 100;
    return rc;
}

// The check state serves as the keyboard highlight.
void SPopupMenuItem::SetHighlight(bool on) {
    ModifyState(on ? WndState_Check : 0, on ? 0 : WndState_Check, TRUE);
}

void SPopupMenuItem::OnMouseHover(UINT flags, CPoint pt) {
    SWindow::OnMouseHover(flags, pt);
}

void SPopupMenuItem::OnPaint(IRenderTarget* rt) {
    CRect rc = GetClientRect();
    rt->FillSolidRect(rc, RGB(0xf2, 0xf2, 0xf2));
    if (m_bSep) {
        if (SSkinObj* s = GetSkinByName(kSysSkinMenuSep, GetScale())) s->Draw(rt, rc, 0);
        return;
    }
    // Disabled wins over highlighted, so a greyed item does not light up under the pointer.
    int state = IsDisabled(TRUE) ? 3 : (m_dwState & (WndState_Check | WndState_Hover)) ? 1 : 0;
    if (SSkinObj* s = GetSkinByName(kSysSkinMenuItem, GetScale())) s->Draw(rt, rc, state);
    SStringW text = GetWindowText();
    // Leaves before BeforePaint, so that each BeforePaint is matched by an AfterPaint.
    if (text.IsEmpty()) return;
    SPainter painter;
    BeforePaint(rt, painter);
    if (IsDisabled(TRUE)) rt->SetTextColor(RGB(0xa0, 0xa0, 0xa0));
    CRect trc = GetTextRect();
    rt->DrawText(text, -1, &trc, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    AfterPaint(rt, painter);
}

}  // namespace SOUI
