// SSliderBar ("sliderbar"): a thumb on a rail choosing a value between min
// and max.  Horizontal sliders run from min at the left, vertical ones from
// min at the top.  Attributes: min, max, value, vertical (those of the
// progress bar), skin (the rail; a thin grey bar by default), posSkin (the
// rail's part before the thumb), thumbSkin (states normal, hover, pushed,
// disabled; a drawn knob by default) and thumbInRail ("1": the thumb stays
// inside the rail's ends; otherwise its centre reaches them).
//
// A press on the thumb drags it; a press on the rail moves the thumb there
// and drags it.  Arrows move by one, Page Up / Page Down by a tenth of the
// range, Home and End to the ends.  Every change by the user raises
// EventSliderPos (17000) with the new value; SetValue raises nothing.
#pragma once

#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/sskinref.h"
#include "platform/soui/ui/sviewevents.h"

namespace SOUI {

class SSliderBar : public SProgress {
    SOUI_CLASS_NAME(SSliderBar, SProgress, L"sliderbar")

public:
    SSliderBar();

    // The thumb's and the rail's rectangles (window coordinates).
    CRect GetThumbRect() const;
    CRect GetRailRect() const;
    // The value for a point along the rail (clamped into the range).
    int ValueFromPoint(CPoint pt) const;
    BOOL IsThumbDragging() const { return m_bDrag; }

    CSize GetDesiredSize(int wRoom, int hRoom) override;
    void OnPaint(IRenderTarget* rt) override;
    UINT OnGetDlgCode() const override { return SC_WANTARROWS; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"thumbSkin", OnAttrThumbSkin)
    ATTR_BOOL(L"thumbInRail", m_bThumbInRail, TRUE)
    SOUI_ATTRS_END()

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;
    // The thumb's size (its skin's, else 14 dp square).
    CSize GetThumbSize() const;
    // Sets the value from the user's action and raises EventSliderPos when
    // it changed.
    void SetValueByUser(int value);
    HRESULT OnAttrThumbSkin(const SStringW& v, BOOL) { return m_pSkinThumb.Set(v, m_nScale); }

    bool m_bThumbInRail = false;
    bool m_bDrag = false;
    bool m_bThumbHover = false;
    int m_nDragOffset = 0;  // pointer minus thumb centre at the press
    SSkinRef m_pSkinThumb;
};

}  // namespace SOUI
