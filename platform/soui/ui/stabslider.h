// STabSlider: the temporary window of a tab control's animated page switch.
// It takes a picture of the old and the new page side by side (one above
// the other for tabs aligned left or right) and slides it over the page
// area, one step per frame of the host's timeline, the distance of each
// step given by the tab control's interpolator.  During the slide both
// pages are hidden and the slider shows; at the end (or when the tab
// control is resized, or another switch begins) the tab control removes the
// slider and shows its current page.
//
// Animation type 0 slides the whole page area, the tab control's
// background included (the slider lies above the pages); other types slide
// only the pages' windows over a background that stays (the slider lies
// beneath the pages).  With n steps the slide takes n + 1 frames; the last
// one draws the position at f(1).
#pragma once

#include "platform/soui/ui/sinterpolator.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {

class STabCtrl;

class STabSlider : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(STabSlider, SWindow, L"tabslider")

public:
    // Makes the slider a child of the tab control, takes the two pictures
    // and starts sliding.  The tab control owns the child.
    STabSlider(STabCtrl* pTab, int iFrom, int iTo, int nSteps, int nAniType, IInterpolator* pInterp);
    ~STabSlider() override;

    // The offset of the picture that shows (pixels along the slide).
    int GetOffset() const { return m_bVertical ? m_ptOffset.y : m_ptOffset.x; }
    int GetStepsDone() const { return m_nStepsDone; }
    void OnNextFrame() override;
    void OnPaint(IRenderTarget* rt) override;

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnDestroy() override;
    void Unregister();

    SAutoRefPtr<IRenderTarget> m_memRT;
    CPoint m_ptOffset;
    int m_nStart = 0, m_nEnd = 0;
    int m_nSteps = 0;
    int m_nStepsDone = 0;
    bool m_bVertical = false;
    bool m_bRegistered = false;
    bool m_bSizeChanged = false;
    SAutoRefPtr<IInterpolator> m_interpolator;
    STabCtrl* m_pTab;
};

}  // namespace SOUI
