/*
 * Paints the saturation and brightness plane of one hue and reports the colour under a movable
 * marker. Mouse input only records a marker position and asks for a redraw; Paint then draws the
 * plane, reads the pixel back and raises EventColorChange, so a pick takes effect with the next
 * paint. A message filter on the host's loop follows the drag and sees the button release. It is
 * registered at WM_CREATE and has to be removed before the object goes away, because the loop
 * holds a plain pointer to it.
 */
#include "desktop/uicontrol/scolorpick.h"

#include <algorithm>
#include <cmath>

using namespace SOUI;

// Converts hue, saturation and full value to RGB by the sixth of the colour circle that the hue
// falls in. Hue 90 with k 47 gives h 1.5, s 0.5, sector 1 and f 0.5, so r is q = 0.75, g is 1 and
// b is p = 0.5: 191, 255, 128.
COLORREF ColorPickStripColor(int hue, int k) {
    double h = hue / 60.0, s = k / 94.0;
    int i = static_cast<int>(std::fabs(h));
    double f = h - i, p = 1 - s, q = 1 - s * f, t = 1 - s * (1 - f);
    double r = 0, g = 0, b = 0;
    switch (i) {
        case 0:
            r = 1, g = t, b = p;
            break;
        case 1:
            r = q, g = 1, b = p;
            break;
        case 2:
            r = p, g = 1, b = t;
            break;
        case 3:
            r = p, g = q, b = 1;
            break;
        case 4:
            r = t, g = p, b = 1;
            break;
        case 5:
            r = 1, g = p, b = q;
            break;
        default:
            break;
    }
    auto byte = [](double c) { return static_cast<BYTE>(static_cast<int>(c * 255 + 0.5)); };
    return RGBA(byte(r), byte(g), byte(b), 255);
}

SColorPick::SColorPick() {
    m_evtSet.addEvent(EventColorChange::EventID, EventColorChange::EventName());
}

SColorPick::~SColorPick() {
    RemoveFilter();
}

// Clearing m_pLoop makes a further call do nothing, so OnDestroy, the destructor and WM_CREATE can
// each call this without regard to the others.
void SColorPick::RemoveFilter() {
    if (m_pLoop) m_pLoop->RemoveMessageFilter(this);
    m_pLoop = nullptr;
}

void SColorPick::OnDestroy() {
    RemoveFilter();
    SWindow::OnDestroy();
}

HRESULT SColorPick::OnAttrSelectSkin(const SStringW& v, BOOL) {
    m_strSelectSkin = v;
    m_selectSkin = FetchSkin(v);
    return S_OK;
}

void SColorPick::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    // The skin's name is kept so that the skin can be fetched again after a scale change.
    if (!m_strSelectSkin.IsEmpty()) m_selectSkin = FetchSkin(m_strSelectSkin);
}

void SColorPick::SetColor(COLORREF color) {
    if (color == m_crColor) return;
    // The colour is stored before the event, so a handler that sets the same colour again returns
    // at once instead of recursing. The marker stays where it is, and the next Paint compares this
    // colour with the pixel under it.
    m_crColor = color;
    EventColorChange evt(this);
    evt.crColor = color;
    FireEvent(evt);
}

void SColorPick::SetMarkerAt(double saturation, double value) {
    // Clamping to 0 to 1 also keeps a negative argument from being taken for -1, which means that
    // no marker place is pending.
    m_markerSaturation = saturation < 0 ? 0 : saturation > 1 ? 1 : saturation;
    m_markerValue = value < 0 ? 0 : value > 1 ? 1 : value;
    Invalidate();
}

BOOL SColorPick::PreTranslateMessage(MSG* pMsg) {
    // Mouse coordinates are relative to the window that receives the message, so moves of other
    // windows are left out.
    if (pMsg->message == WM_MOUSEMOVE && m_bPressed && pMsg->hwnd == GetHostHwnd()) {
        CPoint pt = PointFromLParam(pMsg->lParam);
        m_nMarkerX = pt.x;
        m_nMarkerY = pt.y;
        Invalidate();
    } else if (pMsg->message == WM_LBUTTONUP) {
        // Ends the drag even when the release happens outside the control and WM_LBUTTONUP does
        // not arrive there.
        m_bPressed = false;
    }
    return FALSE;
}

BOOL SColorPick::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    switch (uMsg) {
        case WM_CREATE: {
            SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
            if (ISwndContainer* c = GetContainer()) {
                // A repeated WM_CREATE drops the earlier registration first, so the filter is not
                // registered twice.
                RemoveFilter();
                m_pLoop = c->GetMsgLoop();
                if (m_pLoop) m_pLoop->AddMessageFilter(this);
            }
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            CPoint pt = PointFromLParam(lParam);
            m_nMarkerX = pt.x;
            m_nMarkerY = pt.y;
            m_bPressed = true;
            Invalidate();
            lResult = 0;
            return TRUE;
        }
        case WM_LBUTTONUP:
            m_bPressed = false;
            lResult = 0;
            return TRUE;
        case WM_PAINT:
            Paint(reinterpret_cast<IRenderTarget*>(wParam));
            lResult = 0;
            return TRUE;
        default:
            return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    }
}

void SColorPick::Paint(IRenderTarget* rt) {
    CRect c = GetClientRect();
    int L = c.left + 3, T = c.top + 3, R = c.right - 3, B = c.bottom - 3;
    rt->PushClipRect(c, RGN_AND);
    CRect box = rt->GetClipBox(), inter;
    // Nothing of the control needs painting. The clip pushed above must still be popped, and a
    // pending marker place waits for a later paint.
    if (!inter.IntersectRect(box, c)) {
        rt->PopClip();
        return;
    }
    // 94 strips across the plane.  A plane narrower than 94 pixels shows
    // none; a width that is not a multiple of 94 (288dp at 150 %) spreads
    // the remainder over the strips instead of leaving the right edge bare.
    int width = R - L;
    if (width >= 94) {
        // Each strip ends where the next one begins, so no gaps open. With a width of 426, strip 0
        // covers 0 to 4, strip 1 covers 4 to 9, and strip 93 ends at 426.
        for (int k = 0; k < 94; ++k)
            rt->GradientFill(CRect(L + k * width / 94, T, L + (k + 1) * width / 94, B),
                             ColorPickStripColor(m_nHue, k), RGBA(0, 0, 0, 255));
    }
    if (m_markerSaturation >= 0) {
        // Saturation runs across the strips, value from the top down.
        m_nMarkerX = L + static_cast<int>(std::lround(m_markerSaturation * (R - L - 1)));
        // Value 1 lands on the top row T and value 0 on B - 1, the last row inside the plane.
        m_nMarkerY = T + static_cast<int>(std::lround((1 - m_markerValue) * (B - T - 1)));
        // The request is used once; left pending, it would pull the marker back on every paint
        // during a drag.
        m_markerSaturation = m_markerValue = -1;
    }
    // The sampled point is held inside the plane, while the marker itself may enter the 3-pixel
    // margin. With L at 3, a press at x 1 leaves the marker at 1 and samples column 3.
    int px = m_nMarkerX < L ? L : m_nMarkerX;
    if (px >= R) px = R - 1;
    int py = m_nMarkerY < T ? T : m_nMarkerY;
    if (py >= B) py = B - 1;
    if (m_nMarkerY < c.top) m_nMarkerY = c.top;
    if (m_nMarkerX < c.left) m_nMarkerX = c.left;
    // The marker is 6 pixels at 100 %, larger at a larger scale.
    const int size = std::max(6, 6 * GetScale() / 100);
    if (m_nMarkerX > c.right - size) m_nMarkerX = c.right - size;
    if (m_nMarkerY > c.bottom - size) m_nMarkerY = c.bottom - size;
    // Read before the marker is drawn, otherwise the marker's own pixels could be picked.
    COLORREF pixel = rt->GetPixel(px, py);
    CRect marker(m_nMarkerX, m_nMarkerY, m_nMarkerX + size, m_nMarkerY + size);
    if (m_selectSkin)
        m_selectSkin->Draw(rt, marker, 0);
    else
        rt->DrawRoundRect(marker, CPoint(size / 2, size / 2));
    rt->PopClip();
    // The event goes out after the clip is popped, and only for a changed colour, so repainting an
    // unmoved marker over the same plane raises nothing.
    if (pixel != CR_INVALID && pixel != m_crColor) {
        m_crColor = pixel;
        EventColorChange evt(this);
        evt.crColor = pixel;
        FireEvent(evt);
    }
}
