// SWindow's parts for input and their drawing: cursor, tooltip, focus mark,
// window timers, the measuring font selection, the erase/paint sequence and
// the "cache" image.
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

// Answers cursor and tooltip requests, hands timers to the container, and paints a window either
// straight onto a target or through an off-screen image. PaintSelf sends the erase message, then
// the paint message, then draws the focus mark on top. DrawCached redraws its image only while
// m_bCacheDirty is set, which MarkCacheDirty or a new image does, and then blends it onto the
// target.
BOOL SWindow::OnSetCursor(const CPoint&) {
    ::SOUI::SetCursor(m_strCursor.IsEmpty() ? IDC_ARROW : CursorFromName(m_strCursor));
    return TRUE;
}

BOOL SWindow::OnUpdateToolTip(CPoint, SwndToolTipInfo& info) {
    if (m_strToolTip.IsEmpty()) return FALSE;
    info.swnd = this;
    info.dwCookie = 0;
    info.rcTarget = m_rcWindow;
    SApplication* app = SApplication::getSingletonPtr();
    info.strTip = app ? app->tr(app->GetString(m_strToolTip), GetTrCtx()) : m_strToolTip;
    return TRUE;
}

void SWindow::DrawFocus(IRenderTarget* rt) {
    ISwndContainer* c = GetContainer();
    if (!m_bFocusable || !c || !c->IsFocusFromKeyboard() || c->GetFocus() != this) return;
    SRenderFactory* f = GetRenderFactory();
    if (!f) return;
    CRect rc = GetClientRect();
    // The inset grows with the scale: 2 pixels at 100, 3 at 150, and never less than 1.
    int inset = std::max(1, 2 * m_nScale / 100);
    rc.DeflateRect(inset, inset);
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_DASH, RGB(0x40, 0x40, 0x40), 1));
    SAutoRefPtr<IPen> old = rt->SelectObject(pen);
    rt->DrawRectangle(rc);
    rt->SelectObject(old);
}

BOOL SWindow::SetTimer(UINT id, UINT ms) {
    ISwndContainer* c = GetContainer();
    return c ? c->SetSwndTimer(this, id, ms) : FALSE;
}

BOOL SWindow::KillTimer(UINT id) {
    ISwndContainer* c = GetContainer();
    return c ? c->KillSwndTimer(this, id) : FALSE;
}

void SWindow::BeforePaintEx(IRenderTarget* rt) {
    if (!rt) return;
    rt->SelectObject(GetStateFont());
    rt->SetTextColor(GetStateTextColor());
}

void SWindow::PaintSelf(IRenderTarget* rt) {
    auto wp = reinterpret_cast<WPARAM>(rt);
    // The flag tells the paint handler whether the erase was handled. It holds only for this one
    // paint and is cleared below.
    m_bBkgndErased = SDispatchMessage(WM_ERASEBKGND, wp, 0) != 0;
    SDispatchMessage(WM_PAINT, wp, 0);
    m_bBkgndErased = false;
    DrawFocus(rt);
}

void SWindow::MarkCacheDirty() {
    // An ancestor's image contains this window's pixels too, so the walk goes on to the root.
    for (SWindow* w = this; w; w = w->m_pParent)
        if (w->m_bCacheDraw) w->m_bCacheDirty = true;
}

void SWindow::DrawCached(IRenderTarget* rt) {
    CSize sz = m_rcWindow.Size();
    if (sz.cx <= 0 || sz.cy <= 0) return;
    if (!m_cacheRT || m_cacheRT->GetSize() != sz) {
        SRenderFactory* f = GetRenderFactory();
        if (!f) return;
        m_cacheRT.Attach(f->CreateRenderTarget(sz.cx, sz.cy));
        m_bCacheDirty = true;
    }
    if (m_bCacheDirty) {
        m_cacheRT->Clear(0);
        // The tree draws in the window's own coordinates; the shift maps m_rcWindow's top left to
        // 0,0 of the image.
        m_cacheRT->SetViewportOrg(CPoint(-m_rcWindow.left, -m_rcWindow.top));
        m_bInCache = true;
        DrawTree(m_cacheRT, m_rcWindow);
        m_bInCache = false;
        m_cacheRT->SetViewportOrg(CPoint());
        m_bCacheDirty = false;
    }
    rt->AlphaBlend(m_rcWindow, m_cacheRT, CRect(CPoint(), sz), 255);
}

}  // namespace SOUI
