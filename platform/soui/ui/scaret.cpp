/*
 * Keeps one caret's owner, place, size and blink phase, and paints it clipped to the dirty area
 * and the owner's client area. Without an owner it is never visible.
 */
#include "platform/soui/ui/scaret.h"

namespace SOUI {

void SCaret::Create(SWND owner, int w, int h, COLORREF color) {
    m_owner = owner;
    m_size = CSize(std::max(w, 1), std::max(h, 1));
    m_color = color;
    m_visible = false;
    m_on = true;
}

void SCaret::Destroy(SWND owner) {
    if (owner && owner != m_owner.get()) return;
    m_owner = nullptr;
    m_visible = false;
}

void SCaret::Show(bool show) {
    if (!m_owner) return;
    m_visible = show;
    m_on = true;
}

void SCaret::SetPos(CPoint pt) {
    m_pos = pt;
    m_on = true;
}

bool SCaret::ToggleBlink() {
    if (!IsVisible()) return false;
    m_on = !m_on;
    return true;
}

void SCaret::Draw(IRenderTarget* rt, const CRect& rcDirty) const {
    if (!IsShown() || !rt) return;
    CRect rc = GetRect(), inter;
    if (!inter.IntersectRect(rc, rcDirty)) return;
    // Only inside the owner's client area (a caret scrolled out of an edit
    // stays hidden).
    CRect clip = m_owner->GetClientRect();
    if (!inter.IntersectRect(inter, clip)) return;
    // The top byte is forced to 0xFF, so a colour given without alpha, such as RGB(0, 0, 0), still
    // paints opaque.
    rt->FillSolidRect(inter, m_color | 0xFF000000u);
}

}  // namespace SOUI
