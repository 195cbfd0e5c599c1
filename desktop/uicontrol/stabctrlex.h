// STabCtrlEx ("tabctrlex"): the toolkit's tab control with the program's
// page switching: SetCurSel refuses the page already shown, a change with
// "animateSteps" slides the old page out and the new one in over that many
// frames (STabSliderEx, made only here; it is never created from a
// layout), and the arrow keys turn the pages round at both ends (Home and
// End go to the first and the last page).  The login window's picture
// carousel uses it with "tabHeight" 0, "animateSteps" 30 and
// "animateType" 1.
#pragma once

#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/stabslider.h"

namespace SOUI {

class STabSliderEx : public STabSlider {
    SOUI_CLASS_NAME(STabSliderEx, STabSlider, L"tabsliderex")

public:
    using STabSlider::STabSlider;
};

class STabCtrlEx : public STabCtrl {
    SOUI_CLASS_NAME(STabCtrlEx, STabCtrl, L"tabctrlex")

public:
    // Switches to a page (EventTabSelChanging, cancellable, then
    // EventTabSelChanged); FALSE, without an event, for an index outside
    // the pages or the page already shown, and when a handler cancels.  A
    // running slide ends first.
    BOOL SetCurSel(int index);
    BOOL SetCurSel(const SStringW& pageName) { return STabCtrl::SetCurSel(pageName); }
    STabSlider* CreateSlider(int iFrom, int iTo) override;

protected:
    BOOL ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
    void OnKeyDown(UINT vk);
};

}  // namespace SOUI
