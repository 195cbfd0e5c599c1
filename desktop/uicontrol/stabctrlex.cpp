/*
 * Adds index checks and keyboard paging to the toolkit's tab control; WM_KEYDOWN is consumed here
 * and turns pages through the same checked SetCurSel.
 */
#include "desktop/uicontrol/stabctrlex.h"

namespace SOUI {

BOOL STabCtrlEx::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount() || index == m_nCurSel) return FALSE;
    return STabCtrl::SetCurSel(index);
}

STabSlider* STabCtrlEx::CreateSlider(int iFrom, int iTo) {
    return new STabSliderEx(this, iFrom, iTo, m_nAnimateSteps, m_nAnimateType, m_aniInterpolator);
}

void STabCtrlEx::OnKeyDown(UINT vk) {
    int n = GetItemCount();
    switch (vk) {
        case VK_LEFT:
        case VK_UP:
            // From page 0 this wraps to n - 1; without pages that is -1, which SetCurSel refuses.
            if (m_nCurSel - 1 < 0 || !SetCurSel(m_nCurSel - 1)) SetCurSel(n - 1);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            // On the last of 3 pages SetCurSel(3) is out of range and returns FALSE, so page 0
            // follows.
            if (!SetCurSel(m_nCurSel + 1)) SetCurSel(0);
            break;
        case VK_HOME:
            SetCurSel(0);
            break;
        case VK_END:
            if (n > 0) SetCurSel(n - 1);
            break;
        default:
            break;
    }
}

BOOL STabCtrlEx::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    if (uMsg == WM_KEYDOWN) {
        OnKeyDown(static_cast<UINT>(wParam));
        lResult = 0;
        return TRUE;
    }
    return STabCtrl::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
