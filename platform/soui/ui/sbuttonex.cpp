/*
 * A button that shows an icon beside its text, or above it when vertical. Measuring and painting
 * build the same content box from icon, gap and text, so a change to one must be made in the
 * other. Without an icon both leave the work to SButton.
 */
#include "platform/soui/ui/sbuttonex.h"

#include <algorithm>

namespace SOUI {

SButtonEx::SButtonEx() = default;

HRESULT SButtonEx::OnAttrIcon(const SStringW& v, BOOL) {
    if (v.IsEmpty()) {
        m_strIcon.Empty();
        m_icon = nullptr;
        return S_OK;
    }
    SSkinObj* s = FetchSkin(v);
    if (!s) return E_INVALIDARG;
    m_strIcon = v;
    m_icon = s;
    return S_OK;
}

HRESULT SButtonEx::OnAttrSpacing(const SStringW& v, BOOL) {
    SLayoutSize s;
    if (!s.parse(v)) return E_INVALIDARG;
    m_spacing = s;
    return S_OK;
}

void SButtonEx::OnScaleChanged(int scale) {
    SButton::OnScaleChanged(scale);
    // The icon is fetched again by name for the new scale; if that fails, the earlier one stays.
    if (!m_strIcon.IsEmpty())
        if (SSkinObj* s = FetchSkin(m_strIcon)) m_icon = s;
}

CSize SButtonEx::TextSize() {
    SStringW text = GetWindowText();
    SRenderFactory* f = GetRenderFactory();
    if (text.IsEmpty() || !f) return CSize();
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(f->CreateRenderTarget(0, 0));
    BeforePaintEx(rt);
    CRect rc(0, 0, 10000, 10000);
    // DT_CALCRECT only writes the needed size into rc and draws nothing, so a target of 0 by 0 is
    // enough.
    rt->DrawText(text, -1, &rc, DT_SINGLELINE | DT_CALCRECT);
    return rc.Size();
}

CSize SButtonEx::GetDesiredSize(int wRoom, int hRoom) {
    CSize base = SButton::GetDesiredSize(wRoom, hRoom);
    if (!m_icon) return base;
    CSize icon = m_icon->GetSkinSize(), text = TextSize();
    // No gap without text, so that a lone icon sits exactly in the centre.
    int gap = text.cx > 0 ? m_spacing.toPixelSize(m_nScale) : 0;
    CRect tr = GetTextRect();
    // The room around the text area. A window of 100 by 30 with a text area of 90 by 24 adds 10
    // and 6, so content of 60 by 16 asks for 70 by 22.
    int ew = m_rcWindow.Width() - tr.Width(), eh = m_rcWindow.Height() - tr.Height();
    CSize content = m_bVertical ? CSize(std::max(icon.cx, text.cx), icon.cy + gap + text.cy)
                                : CSize(icon.cx + gap + text.cx, std::max(icon.cy, text.cy));
    return CSize(content.cx + ew, content.cy + eh);
}

void SButtonEx::OnPaint(IRenderTarget* rt) {
    if (!m_icon) {
        SButton::OnPaint(rt);  // a plain button
        return;
    }
    if (!m_bBkgndErased) DrawBackground(rt, m_rcWindow);
    CRect rc = GetTextRect();
    CSize icon = m_icon->GetSkinSize(), text = TextSize();
    int gap = text.cx > 0 ? m_spacing.toPixelSize(m_nScale) : 0;
    CSize content = m_bVertical ? CSize(std::max(icon.cx, text.cx), icon.cy + gap + text.cy)
                                : CSize(icon.cx + gap + text.cx, std::max(icon.cy, text.cy));
    CRect box = CenterRectInRect(content, rc);
    CRect rcIcon, rcText;
    if (m_bVertical) {
        rcIcon = CRect(box.left + (box.Width() - icon.cx) / 2, box.top, 0, 0);
        rcText = CRect(box.left, box.top + icon.cy + gap, box.right, box.bottom);
    } else {
        rcIcon = CRect(box.left, box.top + (box.Height() - icon.cy) / 2, 0, 0);
        rcText = CRect(box.left + icon.cx + gap, box.top, box.right, box.bottom);
    }
    // Only the top left corner was set above; the icon keeps its own size and is not stretched.
    rcIcon.right = rcIcon.left + icon.cx;
    rcIcon.bottom = rcIcon.top + icon.cy;
    bool disabled = IsDisabled(TRUE);
    // Icons with fewer than four states have no disabled frame: they keep frame 0 and are drawn at
    // half alpha instead when disabled.
    int frame = m_icon->GetStates() >= 4 ? StateFromWndState(m_dwState) : 0;
    m_icon->Draw(rt, rcIcon, frame, disabled && m_icon->GetStates() < 4 ? 128 : 255);
    SStringW t = GetWindowText();
    if (t.IsEmpty()) return;
    SPainter painter;
    BeforePaint(rt, painter);
    DrawText(rt, t, rcText, DT_SINGLELINE | DT_VCENTER | (m_bVertical ? DT_CENTER : DT_LEFT));
    AfterPaint(rt, painter);
}

}  // namespace SOUI
