/*
 * Fits host windows to the scale of their monitor. Both window bases pass their messages to one
 * shared template, which works out a normalised scale and a rectangle and calls back the virtual
 * ApplyDpiScale; that filters the scale before the tree and the window are changed.
 */
#include "desktop/uicontrol/shostscale.h"

#include "platform/soui/core/sinput.h"

using namespace SOUI;

int GetWindowDpiScale(HWND hWnd) {
    CRect rc;
    if (!SOUI::GetWindowRect(hWnd, &rc)) return 100;
    HMONITOR monitor = MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return 100;
    int scale = GetMonitorScale(monitor);
    return scale > 0 ? scale : 100;
}

void ApplyHostScale(SHostWnd* host, int scale, const RECT& rc) {
    SWindow* root = host->GetRoot();
    // An unchanged scale also drops rc: a window at 100 that is asked for 100 is neither moved nor
    // resized.
    if (!root || scale <= 0 || scale == root->GetScale()) return;
    host->SetScale(scale);
    host->SetWindowPos(nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SHostScaleDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            LRESULT& lResult, DWORD dwMsgMapID) {
    return ProcessScaleMessage<SHostDialog>(this, hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SHostScaleDialog::ApplyDpiScale(int scale, const RECT& rc) {
    // At 125, for instance, rc is ignored along with the scale.
    if (IsAppliedScale(scale)) ApplyHostScale(this, scale, rc);
}

BOOL SHostScaleWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD dwMsgMapID) {
    return ProcessScaleMessage<SHostWnd>(this, hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void SHostScaleWnd::ApplyDpiScale(int scale, const RECT& rc) {
    if (IsAppliedScale(scale)) ApplyHostScale(this, scale, rc);
}
