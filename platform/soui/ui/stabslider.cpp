/*
 * Paints both pages into one off-screen target, twice the page area along the slide, and moves a
 * window of one page's size across it. The constructor does all the preparation, OnNextFrame moves
 * the offset and OnPaint copies the part it points to. The end is left to the tab control, which
 * StopSlide calls upon.
 */
#include "platform/soui/ui/stabslider.h"

#include <cmath>

#include "platform/soui/ui/scontrols.h"

namespace SOUI {

STabSlider::STabSlider(STabCtrl* pTab, int iFrom, int iTo, int nSteps, int nAniType, IInterpolator* pInterp)
    : m_nSteps(nSteps), m_interpolator(pInterp), m_pTab(pTab) {
    m_bMsgTransparent = true;
    CRect rc = pTab->GetChildrenLayoutRect();
    int w = rc.Width(), h = rc.Height();
    // Type 0 lies above the pages, the others beneath them.
    if (nAniType == 0)
        pTab->InsertChild(this);
    else
        pTab->InsertChild(this, pTab);
    Move(&rc);
    m_bVertical = pTab->GetTabAlign() == STabCtrl::AlignLeft || pTab->GetTabAlign() == STabCtrl::AlignRight;
    SRenderFactory* f = GetRenderFactory();
    if (f) m_memRT.Attach(f->CreateRenderTarget(m_bVertical ? w : 2 * w, m_bVertical ? 2 * h : h));
    int s = m_bVertical ? h : w;
    // Going forward with a width of 300, the old page is painted at 0 and the new one at 300, and
    // the offset runs from 0 to 300. Going back, the places and the direction are swapped.
    int oldPos = iFrom < iTo ? 0 : s, newPos = iFrom < iTo ? s : 0;
    m_nStart = oldPos;
    m_nEnd = newPos;
    (m_bVertical ? m_ptOffset.y : m_ptOffset.x) = m_nStart;

    STabPage* oldPage = pTab->GetItem(iFrom);
    STabPage* newPage = pTab->GetItem(iTo);
    auto paintAt = [&](int pos) {
        if (!m_memRT) return;
        // Shifts the drawing so that the page area's corner lands at pos: with rc.left 10 and pos
        // 300 the origin is 290, and x = 10 falls on 300.
        m_memRT->SetViewportOrg(m_bVertical ? CPoint(-rc.left, pos - rc.top)
                                            : CPoint(pos - rc.left, -rc.top));
        if (nAniType == 0)
            PaintBackground(m_memRT, rc);
        else
            PaintForeground2(m_memRT, rc);
    };
    paintAt(oldPos);
    // The pages change places between the two paints, so that each picture shows just its own
    // page.
    if (oldPage) oldPage->SetVisible(FALSE, FALSE);
    if (newPage) newPage->SetVisible(TRUE, FALSE);
    paintAt(newPos);
    if (m_memRT) m_memRT->SetViewportOrg(CPoint());
    if (ISwndContainer* c = GetContainer()) m_bRegistered = c->RegisterTimelineHandler(this) != FALSE;
    if (newPage) newPage->SetVisible(FALSE, FALSE);
    Invalidate();
}

STabSlider::~STabSlider() {
    Unregister();
}

void STabSlider::Unregister() {
    if (!m_bRegistered) return;
    // Cleared first, so that OnDestroy followed by the destructor unregisters once.
    m_bRegistered = false;
    if (ISwndContainer* c = GetContainer()) c->UnregisterTimelineHandler(this);
}

void STabSlider::OnDestroy() {
    Unregister();
    SWindow::OnDestroy();
}

void STabSlider::OnNextFrame() {
    ++m_nStepsDone;
    // A step count of zero or less ends here too, before it could become a divisor.
    if (m_nStepsDone > m_nSteps || m_nSteps <= 0 || m_bSizeChanged) {
        // The tab control destroys this window.
        m_pTab->StopSlide();
        // This object may be gone by now, so no member may be touched after StopSlide.
        return;
    }
    float t = static_cast<float>(m_nStepsDone) / static_cast<float>(m_nSteps);
    float fr = m_interpolator ? m_interpolator->getInterpolation(t) : t;
    // Truncation is towards zero in both directions: from 300 to 0 at 0.25 the offset is 300 - 75
    // = 225.
    int offset = m_nStart + static_cast<int>(std::trunc(static_cast<float>(m_nEnd - m_nStart) * fr));
    (m_bVertical ? m_ptOffset.y : m_ptOffset.x) = offset;
    Invalidate();
}

void STabSlider::OnPaint(IRenderTarget* rt) {
    if (!m_memRT) return;
    CSize sz = m_rcWindow.Size();
    rt->AlphaBlend(m_rcWindow, m_memRT, CRect(m_ptOffset, sz), 255);
}

BOOL STabSlider::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // A new size makes the pictures wrong: the slide ends at the next frame
    // (not here, in the middle of the parent's layout).  The first move
    // comes before there are pictures.
    if (uMsg == WM_SIZE && m_memRT) m_bSizeChanged = true;
    return SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
