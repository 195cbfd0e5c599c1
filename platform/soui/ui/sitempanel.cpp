/*
 * Runs a small window tree as one item of a view. The panel is both the root of that tree and its
 * container, so requests from the children arrive here and are passed to the frame host or the
 * item container. The tree works in panel coordinates; the item's rectangle, asked from the item
 * container when needed, translates redraws, render targets, carets and tooltips into the host's.
 * Input comes the other way through DoFrameEvent, which expects points already in panel
 * coordinates and picks the child that gets each message. Layout is lazy: a request sets a flag
 * that drawing and input settle first.
 */
#include "platform/soui/ui/sitempanel.h"

#include <cstring>
#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/sadapter.h"

namespace SOUI {
namespace {

bool IsMouseMessage(UINT msg) {
    return msg >= WM_MOUSEMOVE && msg <= 0x020D;
}

bool IsKeyMessage(UINT msg) {
    return (msg >= WM_KEYDOWN && msg <= 0x0109) ||
           (msg >= WM_IME_STARTCOMPOSITION && msg <= WM_IME_COMPOSITION) || msg == WM_IME_CHAR;
}

}  // namespace

// Elements named skip are passed over, and an element without a window class is reported and left
// out while its siblings are still made.
void CreateChildWindows(SWindow* parent, pugi::xml_node node, const char* skip) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !parent) return;
    for (pugi::xml_node c : node.children()) {
        if (c.type() != pugi::node_element || (skip && std::strcmp(c.name(), skip) == 0)) continue;
        SObject* obj = app->CreateWindowByName(SStringW(Utf8ToWide(c.name())));
        auto* child = dynamic_cast<SWindow*>(obj);
        if (!child) {
            if (obj) obj->Release();
            ReportNoWindowClass(SStringW(Utf8ToWide(c.name())));
            continue;
        }
        // Inserted before its XML is read, so the child already has its parent when its attributes
        // and own children are set up.
        parent->InsertChild(child);
        child->InitFromXml(c);
    }
}

CSize MeasureItemPanel(SItemPanel* pItem, const CRect& rcContainer) {
    // A side that is not positive is passed as -1, so the panel is not asked to fit into zero
    // pixels.
    if (!pItem) return CSize();
    return pItem->GetDesiredSize(rcContainer.Width() > 0 ? rcContainer.Width() : -1,
                                 rcContainer.Height() > 0 ? rcContainer.Height() : -1);
}

// ---- panel ----

SItemPanel* SItemPanel::Create(SWindow* pFrameHost, pugi::xml_node xmlNode, IItemContainer* pItemContainer) {
    auto* p = new SItemPanel(pFrameHost, pItemContainer);
    if (xmlNode) p->InitFromXml(xmlNode);
    return p;
}

SItemPanel::SItemPanel(SWindow* pFrameHost, IItemContainer* pItemContainer)
    : m_pFrmHost(pFrameHost), m_pItemContainer(pItemContainer) {
    m_evtSet.addEvent<EventItemPanelClick>();
    // Being its own container is what routes the children's capture, focus, redraw and timer calls
    // to the overrides below.
    SetContainer(this);
    if (pFrameHost) {
        // Copied before Create reads the XML, so the template is built with the host's translation
        // context and scale.
        m_strTrCtx = pFrameHost->GetTrCtx();
        m_nScale = pFrameHost->GetScale();
    }
}

SItemPanel::~SItemPanel() {
    // The children go with the panel; nothing of theirs may reach the view.
    m_capture = m_hover = nullptr;
    m_focusMgr.m_focus.Reset();
}

void SItemPanel::ModifyItemState(DWORD add, DWORD remove) {
    DWORD old = m_dwState;
    // Removal comes first, so a bit given in both masks ends up set.
    m_dwState = (m_dwState & ~remove) | add;
    if (old == m_dwState) return;
    OnStateChanged(old, m_dwState);
    Invalidate();
}

void SItemPanel::SetColorizeColor(COLORREF cr) {
    if (cr == m_crColorize) return;
    m_crColorize = cr;
    SDispatchMessage(UM_SETCOLORIZE, cr, 0);
}

void SItemPanel::ShowPanel(BOOL bShow) {
    bool show = bShow != FALSE;
    if (show == m_bVisible) return;
    if (!show) {
        // This has to run while m_bVisible is still true, because OnRedraw drops the requests of a
        // hidden panel. Showing the panel asks for no redraw here.
        Invalidate();
        if (m_capture) OnReleaseSwndCapture();
        m_focusMgr.SetFocusedHwnd(nullptr);
        m_hover = nullptr;
    }
    m_bVisible = show;
    m_dwState = show ? (m_dwState & ~WndState_Invisible) : (m_dwState | WndState_Invisible);
}

CRect SItemPanel::GetItemRect() const {
    // Empty when there is no item container or it has no rectangle for this panel.
    CRect rc;
    if (!m_pItemContainer || !m_pItemContainer->OnItemGetRect(this, rc)) return CRect();
    return rc;
}

void SItemPanel::UpdateLayoutIfNeeded() {
    if (m_bNeedLayout) UpdateLayout();
}

void SItemPanel::UpdateChildrenPosition() {
    // Cleared before the children are placed, so that a relayout requested during the placing sets
    // it again and is not lost.
    m_bNeedLayout = false;
    SWindow::UpdateChildrenPosition();
}

CSize SItemPanel::GetDesiredSize(int wRoom, int hRoom) {
    CSize sz = SWindow::GetDesiredSize(wRoom, hRoom);
    // A template that states its size keeps it.
    if (m_width.isFixed()) sz.cx = m_width.toPixelSize(m_nScale);
    if (m_height.isFixed()) sz.cy = m_height.toPixelSize(m_nScale);
    return sz;
}

void SItemPanel::Draw(IRenderTarget* rt, const CRect& rc) {
    if (!rt || !m_bVisible) return;
    UpdateLayoutIfNeeded();
    // With the origin at the item's corner, the clip box can be compared with m_rcWindow in panel
    // coordinates. The shift is undone at the end because the target goes on to be used by the
    // caller.
    rt->OffsetViewportOrg(rc.left, rc.top);
    CRect clip = rt->GetClipBox();
    CRect dirty;
    if (dirty.IntersectRect(clip, m_rcWindow)) DrawTree(rt, dirty);
    rt->OffsetViewportOrg(-rc.left, -rc.top);
}

void SItemPanel::DrawBackground(IRenderTarget* rt, const CRect& rc) {
    COLORREF cr = m_crBg;
    bool selected = (m_dwState & WndState_Check) != 0, hover = (m_dwState & WndState_Hover) != 0;
    // Selection wins over hover, but a selected item without a selection colour still shows the
    // hover colour, and m_crBg is the last resort.
    if (selected && m_crSelBk != CR_INVALID)
        cr = m_crSelBk;
    else if (hover && m_crHover != CR_INVALID)
        cr = m_crHover;
    if (cr != CR_INVALID) rt->FillSolidRect(rc, cr);
    if (m_pBgSkin) {
        // Skin states are 0 normal, 1 hover, 2 selected and 3 disabled; a skin with a single state
        // is drawn with 0 throughout.
        int st = (m_dwState & WndState_Disable) ? 3 : selected ? 2 : hover ? 1 : 0;
        if (m_pBgSkin->GetStates() == 1) st = 0;
        m_pBgSkin->Draw(rt, rc, st, static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255)));
    }
}

void SItemPanel::SetHoverChild(SWND hover, WPARAM wp, LPARAM lp) {
    if (hover == m_hover) return;
    // The reference keeps the old window alive through its leave message. m_hover is switched
    // before either message, so a handler that asks for the hover sees the new window. The panel
    // may be the hover itself but is sent nothing here; its own hover state is set in
    // DoFrameEvent.
    SAutoRefPtr<SWindow> old(m_hover);
    m_hover = hover;
    if (old && old != this) old->SDispatchMessage(WM_MOUSELEAVE, 0, 0);
    if (hover && hover != this) hover->SDispatchMessage(WM_MOUSEHOVER, wp, lp);
}

LRESULT SItemPanel::DoFrameEvent(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // A handler may drop the panel, and the members are still used after the dispatch.
    SAutoRefPtr<SItemPanel> keep(this);
    // Hit testing needs the children's current rectangles.
    UpdateLayoutIfNeeded();
    LRESULT result = 0;
    BOOL handled = FALSE;
    if (IsMouseMessage(uMsg)) {
        CPoint pt = PointFromLParam(lParam);
        SWND hit = SwndFromPoint(pt);
        if (uMsg == WM_MOUSEWHEEL) {
            // To the hovered window, then up to the panel, until one uses it.
            for (SWND w = m_hover ? m_hover : hit; w; w = w == this ? nullptr : w->GetParent()) {
                result = w->SDispatchMessage(uMsg, wParam, lParam, &handled);
                // A nonzero result ends the climb, not the handled flag; the panel itself is the
                // last window tried.
                if (result) break;
            }
        } else {
            // While a child holds the capture, it alone can be hovered, and only with the pointer
            // over it.
            if (uMsg == WM_MOUSEMOVE)
                SetHoverChild(m_capture ? (hit == m_capture ? hit : nullptr) : hit, wParam, lParam);
            SWND target = m_capture ? m_capture : hit;
            if (target) {
                UINT msg = uMsg;
                // Client and non-client mouse messages run in the same order, so a constant shift
                // converts them: WM_LBUTTONDOWN 0x0201 becomes WM_NCLBUTTONDOWN 0x00A1.
                if (target->OnNcHitTest(pt)) msg += WM_NCMOUSEMOVE - WM_MOUSEMOVE;
                result = target->SDispatchMessage(msg, wParam, lParam, &handled);
            }
            // The click is reported on the press, after the child has had it and whether or not
            // the child handled it.
            if (uMsg == WM_LBUTTONDOWN) {
                EventItemPanelClick evt(this);
                evt.wParam = wParam;
                evt.lParam = lParam;
                FireEvent(evt);
            }
        }
    } else if (uMsg == WM_MOUSEHOVER) {
        ModifyItemState(WndState_Hover, 0);
        handled = TRUE;
    } else if (uMsg == WM_MOUSELEAVE) {
        // The hovered child gets its leave before the panel loses its own hover state.
        SetHoverChild(nullptr, 0, 0);
        ModifyItemState(0, WndState_Hover);
        handled = TRUE;
    } else if (IsKeyMessage(uMsg)) {
        // Without a focused window in the panel, keys stay unhandled.
        if (SWND focus = GetFocus()) result = focus->SDispatchMessage(uMsg, wParam, lParam, &handled);
    } else if (uMsg == WM_SETCURSOR) {
        CPoint pt = PointFromLParam(lParam);
        SWND w = m_capture ? m_capture : SwndFromPoint(pt);
        // Over the bare panel the message stays unhandled, which leaves the cursor to the caller.
        if (w && w != this) result = w->SDispatchMessage(uMsg, wParam, lParam, &handled);
    } else {
        result = SDispatchMessage(uMsg, wParam, lParam, &handled);
    }
    SetMsgHandled(handled);
    return result;
}

// ---- container ----

HWND SItemPanel::GetHostHwnd() {
    return m_pFrmHost ? m_pFrmHost->GetHostHwnd() : nullptr;
}

BOOL SItemPanel::OnFireEvent(EventArgs& evt) {
    if (evt.handled > 0) return TRUE;
    if (!m_pFrmHost) return FALSE;
    // The wrapper tells the host's listeners which panel the event came from. It points at the
    // caller's event, so pOrgEvt must not be kept after the call.
    EventOfPanel wrap(this);
    wrap.pPanel = this;
    wrap.pOrgEvt = &evt;
    return m_pFrmHost->FireEvent(wrap);
}

void SItemPanel::OnRedraw(const CRect& rc) {
    if (m_nUpdateLock > 0 || !m_bVisible || !m_pFrmHost || !m_pItemContainer) return;
    CRect rcItem;
    if (!m_pItemContainer->OnItemGetRect(this, rcItem)) return;
    CRect r = rc;
    r.OffsetRect(rcItem.TopLeft());
    // For an item at (0,100)-(200,130), the panel part (5,5)-(50,20) becomes (5,105)-(50,120) in
    // the host; whatever falls outside the item is cut off.
    if (r.IntersectRect(r, rcItem)) m_pFrmHost->InvalidateRect(r);
}

void SItemPanel::OnRelayoutRequested() {
    // Set before the container is told, so that a container measuring the panel during the
    // notification finds the layout due.
    m_bNeedLayout = true;
    if (m_pItemContainer) m_pItemContainer->OnItemRequestRelayout(this);
    Invalidate();
}

SWND SItemPanel::OnSetSwndCapture(SWND swnd) {
    SWND old = m_capture;
    m_capture = swnd;
    // The view has to know, so that it can send mouse messages to this panel while the pointer is
    // elsewhere.
    if (m_pItemContainer) m_pItemContainer->OnItemSetCapture(this, TRUE);
    return old;
}

BOOL SItemPanel::OnReleaseSwndCapture() {
    m_capture = nullptr;
    if (m_pItemContainer) m_pItemContainer->OnItemSetCapture(this, FALSE);
    return TRUE;
}

BOOL SItemPanel::RegisterTimelineHandler(ITimelineHandler* h) {
    // Timelines run on the host's container; a panel without one refuses the handler.
    ISwndContainer* c = m_pFrmHost ? m_pFrmHost->GetContainer() : nullptr;
    return c ? c->RegisterTimelineHandler(h) : FALSE;
}

BOOL SItemPanel::UnregisterTimelineHandler(ITimelineHandler* h) {
    ISwndContainer* c = m_pFrmHost ? m_pFrmHost->GetContainer() : nullptr;
    return c ? c->UnregisterTimelineHandler(h) : FALSE;
}

void SItemPanel::OnSwndDestroyed(SWND swnd) {
    // Going through the release also tells the item container, which clearing the pointer alone
    // would not.
    if (m_capture == swnd) OnReleaseSwndCapture();
    m_focusMgr.m_focus.OnWindowLeaving(swnd);
    if (m_hover == swnd) m_hover = nullptr;
}

IRenderTarget* SItemPanel::OnGetRenderTarget(const CRect& rc, UINT flags) {
    if (!m_pFrmHost || !m_pItemContainer) return nullptr;
    CRect rcItem;
    if (!m_pItemContainer->OnItemGetRect(this, rcItem)) return nullptr;
    CRect r = rc;
    r.OffsetRect(rcItem.TopLeft());
    IRenderTarget* rt = m_pFrmHost->GetRenderTarget(r, flags);
    if (!rt) return nullptr;
    // Remembered because the item may move before the release, which must undo this same shift.
    // There is one slot, so a target should be released before the next is taken.
    m_rtOffset = rcItem.TopLeft();
    rt->OffsetViewportOrg(m_rtOffset.x, m_rtOffset.y);
    return rt;
}

void SItemPanel::OnReleaseRenderTarget(IRenderTarget* rt) {
    if (!rt || !m_pFrmHost) return;
    rt->OffsetViewportOrg(-m_rtOffset.x, -m_rtOffset.y);
    m_pFrmHost->ReleaseRenderTarget(rt);
}

// ---- input services of the host ----

BOOL SItemPanel::IsFocusFromKeyboard() {
    ISwndContainer* c = HostContainer();
    return c ? c->IsFocusFromKeyboard() : FALSE;
}

BOOL SItemPanel::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    // The child registers with the host's container under its own handle; the panel keeps no
    // record of it, so the matching revoke must reach the same container.
    ISwndContainer* c = HostContainer();
    return c ? c->RegisterDragDrop(swnd, target) : FALSE;
}

BOOL SItemPanel::RevokeDragDrop(SWND swnd) {
    ISwndContainer* c = HostContainer();
    return c ? c->RevokeDragDrop(swnd) : FALSE;
}

BOOL SItemPanel::OnCreateCaret(SWND swnd, int w, int h, COLORREF color) {
    ISwndContainer* c = HostContainer();
    return c ? c->OnCreateCaret(swnd, w, h, color) : FALSE;
}

void SItemPanel::OnShowCaret(SWND swnd, BOOL show) {
    if (ISwndContainer* c = HostContainer()) c->OnShowCaret(swnd, show);
}

void SItemPanel::OnSetCaretPos(SWND swnd, int x, int y) {
    // Panel coordinates to the host's.
    CRect rcItem = GetItemRect();
    // Without an item rectangle the offset is zero and the position passes unchanged.
    if (ISwndContainer* c = HostContainer()) c->OnSetCaretPos(swnd, x + rcItem.left, y + rcItem.top);
}

void SItemPanel::OnDestroyCaret(SWND swnd) {
    if (ISwndContainer* c = HostContainer()) c->OnDestroyCaret(swnd);
}

BOOL SItemPanel::SetSwndTimer(SWND swnd, UINT id, UINT ms) {
    ISwndContainer* c = HostContainer();
    return c ? c->SetSwndTimer(swnd, id, ms) : FALSE;
}

BOOL SItemPanel::KillSwndTimer(SWND swnd, UINT id) {
    ISwndContainer* c = HostContainer();
    return c ? c->KillSwndTimer(swnd, id) : FALSE;
}

BOOL SItemPanel::OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) {
    // Rows show their tips on text cells too, which take no mouse: the
    // innermost window under the point with a tip, else the panel's own.
    BOOL got = FALSE;
    for (SWND w = SwndFromPoint(pt, true); w && w != this && !got; w = w->GetParent())
        got = w->OnUpdateToolTip(pt, info);
    // The base is called by name, since a virtual call on the panel would come back here; the loop
    // above stops at the panel for the same reason.
    if (!got) got = SWindow::OnUpdateToolTip(pt, info);
    if (!got) return FALSE;
    CRect rcItem = GetItemRect();
    // The tip's rectangle is in panel coordinates until here; the host needs it in its own.
    info.rcTarget.OffsetRect(rcItem.TopLeft());
    return TRUE;
}

}  // namespace SOUI
