/*
 * Places a thumb on a rail and turns pointer and key input into values. GetThumbRect goes from
 * value to pixels and ValueFromPoint from pixels to value; both build on GetRailRect and
 * GetThumbSize and use the same start and travel, so a change to one needs the same change in the
 * other. Presses, drags and keys all end in SetValueByUser, which raises the event. The drag flag
 * and the offset taken at the press steer the moves until the button is released.
 */
#include "platform/soui/ui/sslider.h"

#include <algorithm>

namespace SOUI {
namespace {

constexpr int kThumbDp = 14;
constexpr int kRailDp = 4;

}  // namespace

SSliderBar::SSliderBar() {
    m_evtSet.addEvent<EventSliderPos>();
    m_bFocusable = true;
}

// A skin that reports an empty size is passed over, so that the thumb keeps an area that can be
// seen and hit.
CSize SSliderBar::GetThumbSize() const {
    if (m_pSkinThumb) {
        CSize sz = m_pSkinThumb->GetSkinSize();
        if (sz.cx > 0 && sz.cy > 0) return sz;
    }
    int n = SLayoutSize(kThumbDp, SLayoutSize::dp).toPixelSize(m_nScale);
    return CSize(n, n);
}

CRect SSliderBar::GetRailRect() const {
    CRect rc = GetClientRect();
    CSize thumb = GetThumbSize();
    // The thickness is the skin's size across the slide; without a skin, or with one of zero size,
    // it falls back to kRailDp.
    int thick = m_pBgSkin ? (m_bVertical ? m_pBgSkin->GetSkinSize().cx : m_pBgSkin->GetSkinSize().cy) : 0;
    if (thick <= 0) thick = SLayoutSize(kRailDp, SLayoutSize::dp).toPixelSize(m_nScale);
    if (m_bVertical) {
        int x = rc.left + (rc.Width() - thick) / 2;
        CRect r(x, rc.top, x + thick, rc.bottom);
        // Shortens the rail by half a thumb at each end, so that the thumb stays in the client
        // area when its centre reaches the rail's end. The second end takes the remainder of an
        // odd size: 15 pixels split into 7 and 8.
        if (!m_bThumbInRail) r.DeflateRect(0, thumb.cy / 2, 0, thumb.cy - thumb.cy / 2);
        return r;
    }
    int y = rc.top + (rc.Height() - thick) / 2;
    CRect r(rc.left, y, rc.right, y + thick);
    if (!m_bThumbInRail) r.DeflateRect(thumb.cx / 2, 0, thumb.cx - thumb.cx / 2, 0);
    return r;
}

CRect SSliderBar::GetThumbRect() const {
    CRect rc = GetClientRect();
    CRect rail = GetRailRect();
    CSize thumb = GetThumbSize();
    // The difference of two ints can exceed an int: -2000000000 to 2000000000 spans 4000000000.
    // The products below are 64-bit for the same reason.
    long long range = static_cast<long long>(m_nMax) - m_nMin;
    long long at = static_cast<long long>(m_nValue) - m_nMin;
    if (m_bVertical) {
        // The thumb's centre runs along the rail (its whole length, or the
        // length less the thumb when it stays inside).
        int travel = m_bThumbInRail ? rail.Height() - thumb.cy : rail.Height();
        int start = m_bThumbInRail ? rail.top + thumb.cy / 2 : rail.top;
        // With the range 0 to 100, value 25, start 7 and travel 200, the centre lies at 7 + 50 =
        // 57. An empty range leaves the thumb at the start and avoids a division by zero.
        int cy = start + (range > 0 ? static_cast<int>(travel * at / range) : 0);
        int x = rc.left + (rc.Width() - thumb.cx) / 2;
        return CRect(x, cy - thumb.cy / 2, x + thumb.cx, cy - thumb.cy / 2 + thumb.cy);
    }
    int travel = m_bThumbInRail ? rail.Width() - thumb.cx : rail.Width();
    int start = m_bThumbInRail ? rail.left + thumb.cx / 2 : rail.left;
    int cx = start + (range > 0 ? static_cast<int>(travel * at / range) : 0);
    int y = rc.top + (rc.Height() - thumb.cy) / 2;
    // The far edge is the near edge plus the full size, so an odd width loses no pixel to the
    // halving.
    return CRect(cx - thumb.cx / 2, y, cx - thumb.cx / 2 + thumb.cx, y + thumb.cy);
}

int SSliderBar::ValueFromPoint(CPoint pt) const {
    CRect rail = GetRailRect();
    CSize thumb = GetThumbSize();
    long long range = static_cast<long long>(m_nMax) - m_nMin;
    int start, travel, at;
    if (m_bVertical) {
        start = m_bThumbInRail ? rail.top + thumb.cy / 2 : rail.top;
        travel = m_bThumbInRail ? rail.Height() - thumb.cy : rail.Height();
        at = pt.y - start;
    } else {
        start = m_bThumbInRail ? rail.left + thumb.cx / 2 : rail.left;
        travel = m_bThumbInRail ? rail.Width() - thumb.cx : rail.Width();
        at = pt.x - start;
    }
    // Without travel or range there is nothing to choose from, and the division below needs a
    // travel above zero.
    if (travel <= 0 || range <= 0) return m_nMin;
    // A drag may leave the rail; past its ends it gives the minimum or the maximum.
    at = std::clamp(at, 0, travel);
    // Half the travel is added to round to the nearest value. With travel 200 and range 10 one
    // value takes 20 pixels: 29 gives 390 / 200 = 1, and 30 gives 400 / 200 = 2.
    return m_nMin + static_cast<int>((at * range + travel / 2) / travel);
}

CSize SSliderBar::GetDesiredSize(int, int) {
    CSize thumb = GetThumbSize();
    int len = SLayoutSize(100, SLayoutSize::dp).toPixelSize(m_nScale);
    return m_bVertical ? CSize(thumb.cx, len) : CSize(len, thumb.cy);
}

// Compares the stored value before and after, not the argument: the keys may ask for a value
// beyond the range, and the event must report what SetValue really stored.
void SSliderBar::SetValueByUser(int value) {
    int old = m_nValue;
    SetValue(value);
    if (m_nValue == old) return;
    EventSliderPos evt(this);
    evt.nPos = m_nValue;
    FireEvent(evt);
}

void SSliderBar::OnPaint(IRenderTarget* rt) {
    if (m_crBg != CR_INVALID) rt->FillSolidRect(m_rcWindow, m_crBg);
    CRect rail = GetRailRect();
    CRect thumb = GetThumbRect();
    // Clamped before the cast, since 256 would wrap to 0 in a byte.
    BYTE alpha = static_cast<BYTE>(std::clamp(m_nAlpha, 0, 255));
    if (m_pBgSkin) {
        m_pBgSkin->Draw(rt, rail, 0, alpha);
    } else {
        int r = std::min(rail.Width(), rail.Height()) / 2;
        rt->FillRoundRect(rail, CPoint(r, r), RGB(0xd0, 0xd0, 0xd0));
    }
    // The part before the thumb.
    CRect done = rail;
    // The part ends under the thumb's centre. At the minimum it is empty unless the thumb stays
    // inside the rail, where it is half a thumb long.
    if (m_bVertical)
        done.bottom = std::clamp((thumb.top + thumb.bottom) / 2, rail.top, rail.bottom);
    else
        done.right = std::clamp((thumb.left + thumb.right) / 2, rail.left, rail.right);
    if (!done.IsRectEmpty()) {
        // A rail with a skin but no posSkin gets no filled part, so the default colour is never
        // painted over a skin.
        if (m_posSkin) {
            m_posSkin->Draw(rt, done, 0, alpha);
        } else if (!m_pBgSkin) {
            int r = std::min(done.Width(), done.Height()) / 2;
            rt->FillRoundRect(done, CPoint(r, r),
                              IsDisabled(TRUE) ? RGB(0xa0, 0xa0, 0xa0) : RGB(0x57, 0x60, 0xc9));
        }
    }
    // Disabled outranks dragging, and dragging outranks hover. The number is both the skin's state
    // and the index into kBorder, so the two must keep the same order.
    int state = IsDisabled(TRUE) ? 3 : m_bDrag ? 2 : m_bThumbHover ? 1 : 0;
    if (m_pSkinThumb) {
        m_pSkinThumb->Draw(rt, thumb, state, alpha);
    } else if (SRenderFactory* f = GetRenderFactory()) {
        static constexpr COLORREF kBorder[4] = {RGB(0x57, 0x60, 0xc9), RGB(0x3d, 0x46, 0xb0),
                                                RGB(0x2c, 0x34, 0x90), RGB(0xa0, 0xa0, 0xa0)};
        int r = std::min(thumb.Width(), thumb.Height()) / 2;
        rt->FillRoundRect(thumb, CPoint(r, r), RGB(255, 255, 255));
        SAutoRefPtr<IPen> pen;
        // The border is 2 pixels wide at scale 100 and 3 at 150, and at least 1 at small scales.
        pen.Attach(f->CreatePen(PS_SOLID, kBorder[state], std::max(1, 2 * m_nScale / 100)));
        SAutoRefPtr<IPen> old = rt->SelectObject(pen);
        rt->DrawRoundRect(thumb, CPoint(r, r));
        // Puts the previous pen back, so that later drawing on this target does not use the knob's
        // border.
        rt->SelectObject(old);
    }
}

void SSliderBar::OnLButtonDown(UINT, CPoint pt) {
    if (IsDisabled(TRUE)) return;
    if (m_bFocusable) SetFocus();
    // With the capture the moves keep coming when the pointer leaves the window during a drag.
    SetCapture();
    CRect thumb = GetThumbRect();
    // A press beside the thumb moves it first. Its rectangle is then read again, because the
    // offset below must refer to the new place.
    if (!thumb.PtInRect(pt)) {
        SetValueByUser(ValueFromPoint(pt));
        thumb = GetThumbRect();
    }
    CPoint centre = thumb.CenterPoint();
    // Keeps the thumb from jumping under the pointer: pressed at 104 with the centre at 100 the
    // offset is 4, and a move to 154 asks for the value at 150.
    m_nDragOffset = m_bVertical ? pt.y - centre.y : pt.x - centre.x;
    m_bDrag = true;
    Invalidate();
}

void SSliderBar::OnMouseMove(UINT, CPoint pt) {
    if (m_bDrag) {
        CPoint p = pt;
        (m_bVertical ? p.y : p.x) -= m_nDragOffset;
        SetValueByUser(ValueFromPoint(p));
        return;
    }
    bool hover = GetThumbRect().PtInRect(pt);
    // Repaints only when the pointer crosses the thumb's edge, not on every move.
    if (hover != m_bThumbHover) {
        m_bThumbHover = hover;
        InvalidateRect(GetThumbRect());
    }
}

void SSliderBar::OnLButtonUp(UINT, CPoint) {
    ReleaseCapture();
    // The press handler returns early when disabled, so a release can come without a drag; there
    // is nothing to repaint then.
    if (!m_bDrag) return;
    m_bDrag = false;
    Invalidate();
}

void SSliderBar::OnMouseLeave() {
    SWindow::OnMouseLeave();
    if (m_bThumbHover) {
        m_bThumbHover = false;
        Invalidate();
    }
}

BOOL SSliderBar::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_KEYDOWN && !IsDisabled(TRUE)) {
        // At least 1, so that the page keys still move in a short range: 0 to 100 gives 10, while
        // 0 to 5 would give 0.
        int page = std::max(1, (m_nMax - m_nMin) / 10);
        lResult = 0;
        switch (static_cast<UINT>(wParam)) {
            case VK_LEFT:
            // Left and Up both lower the value, whichever way the slider lies, as the minimum is
            // at the left or the top.
            case VK_UP:
                SetValueByUser(m_nValue - 1);
                return TRUE;
            case VK_RIGHT:
            case VK_DOWN:
                SetValueByUser(m_nValue + 1);
                return TRUE;
            case VK_PRIOR:
                SetValueByUser(m_nValue - page);
                return TRUE;
            case VK_NEXT:
                SetValueByUser(m_nValue + page);
                return TRUE;
            case VK_HOME:
                SetValueByUser(m_nMin);
                return TRUE;
            case VK_END:
                SetValueByUser(m_nMax);
                return TRUE;
            default:
                break;
        }
    }
    return SProgress::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

void SSliderBar::OnScaleChanged(int scale) {
    SProgress::OnScaleChanged(scale);
    // The thumb's skin also sets its size, so the copy for the new scale changes the geometry as
    // well as the picture.
    m_pSkinThumb.OnScale(scale);
}

}  // namespace SOUI
