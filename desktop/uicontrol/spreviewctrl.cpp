/*
 * Paints one document page, scaled and centred, inside a control. The component module draws the
 * page into an off-screen image, which is then copied to the window under a clip. Background, page
 * and the base class's painting follow in that order.
 */
#include "desktop/uicontrol/spreviewctrl.h"

#include <cairo.h>

#include <algorithm>

using namespace SOUI;

void SPreviewCtrl::SetZoom(float zoom) {
    m_fZoom = std::clamp(zoom, 0.5f, 1.5f);
}

HRESULT SPreviewCtrl::OnAttrDefWidth(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    m_defWidth = s;
    return S_FALSE;
}

// The page may be larger than the window: 200 by 100 at zoom 1.5 gives 300 by 150, starting 50
// left of and 25 above the window's corner.
CRect SPreviewCtrl::PageRect(const CRect& window, float zoom) {
    int w = window.Width(), h = window.Height();
    int cx = static_cast<int>(static_cast<float>(w) * zoom),
        cy = static_cast<int>(static_cast<float>(h) * zoom);
    int x = window.left + (w - cx) / 2, y = window.top + (h - cy) / 2;
    return CRect(x, y, x + cx, y + cy);
}

void SPreviewCtrl::DrawPage(IRenderTarget* rt) {
    CRect win = GetWindowRect();
    CRect visible;
    if (!visible.IntersectRect(rt->GetClipBox(), GetClientRect()) || visible.Width() < 100) return;
    if (!m_pModule || !m_pModule->IsAvailable()) return;
    CRect page = PageRect(win, m_fZoom);
    if (page.Width() <= 0 || page.Height() <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, page.Width(), page.Height());
    // cairo returns a surface object even on failure, so it is destroyed on this path as well.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* pageCr = cairo_create(surface);
    m_pModule->DrawPreviewPage(pageCr, &m_printParam, page.Width(), page.Height(), m_pNotify);
    cairo_destroy(pageCr);
    cairo_surface_flush(surface);
    if (cairo_t* cr = rt->GetDC()) {
        cairo_save(cr);
        // The clip keeps a page zoomed above 1 from spilling over neighbouring controls.
        cairo_rectangle(cr, win.left, win.top, win.Width(), win.Height());
        cairo_clip(cr);
        cairo_set_source_surface(cr, surface, page.left, page.top);
        cairo_paint(cr);
        cairo_restore(cr);
        rt->ReleaseDC(cr);
    }
    cairo_surface_destroy(surface);
}

void SPreviewCtrl::OnPaint(IRenderTarget* rt) {
    if (!m_bBkgndErased) DrawBackground(rt, m_rcWindow);
    DrawPage(rt);
    bool old = m_bBkgndErased;
    // Marked as erased while the base paints, so that it does not lay the background over the
    // page; the old value is put back afterwards.
    m_bBkgndErased = true;
    SWindow::OnPaint(rt);
    m_bBkgndErased = old;
}
