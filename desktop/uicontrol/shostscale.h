// The DPI-scaling window bases: SHostScaleDialog (dialogs) and
// SHostScaleWnd (other top-level windows).  Both size a window for the
// scale of the monitor it opens on when it is initialised (WM_INITDIALOG)
// and again when the platform reports a scale change (WM_DPICHANGED).  The
// program's skins exist for 100 and 150 percent only, so only those two
// scales are applied; any other leaves the window as it is.
//
// The scale of a monitor comes from the toolkit's monitor model: on a
// display the backend reports each monitor's scale (GDK's), offscreen the
// virtual screen's (SVirtualScreen).
#pragma once

#include "platform/soui/ui/shostwnd.h"

// The raw scale of the monitor nearest to the window, in percent (100 = 96
// DPI), before normalisation; 100 when it cannot be found.
int GetWindowDpiScale(SOUI::HWND hWnd);

// Applies a scale to a host window: the tree is laid out again at the scale
// and the window takes rc.  Nothing happens when the tree already has that
// scale.
void ApplyHostScale(SOUI::SHostWnd* host, int scale, const SOUI::RECT& rc);

// The mix-in with the one operation that applies a scale; T is the window
// class (derived from SHostWnd and from SDpiHandler<T>).
template <class T>
class SDpiHandler {
public:
    virtual ~SDpiHandler() = default;
    // scale in percent; rc the new window rectangle (screen).  The default
    // applies any scale that differs from the window's current one.
    virtual void ApplyDpiScale(int scale, const SOUI::RECT& rc) {
        ApplyHostScale(static_cast<T*>(this), scale, rc);
    }
};

// The message map shared by both bases (map id 0 only): WM_INITDIALOG
// scales the window around its centre for its monitor, WM_DPICHANGED to
// the suggested rectangle; neither is marked handled, so the toolkit base
// (baseMap) sees them next.  Answers whether the message was handled.
template <class Base, class Self>
SOUI::BOOL ProcessScaleMessage(Self* self, SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                               SOUI::LPARAM lParam, SOUI::LRESULT& lResult, SOUI::DWORD mapId);

// Whether a normalised scale is one the bases apply.
inline bool IsAppliedScale(int scale) {
    return scale == 100 || scale == 150;
}

class SHostScaleDialog : public SOUI::SHostDialog, public SDpiHandler<SHostScaleDialog> {
public:
    explicit SHostScaleDialog(SOUI::LPCWSTR layoutName) : SOUI::SHostDialog(layoutName) {}
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;
    void ApplyDpiScale(int scale, const SOUI::RECT& rc) override;
};

class SHostScaleWnd : public SOUI::SHostWnd, public SDpiHandler<SHostScaleWnd> {
public:
    explicit SHostScaleWnd(SOUI::LPCWSTR layoutName) : SOUI::SHostWnd(layoutName) {}
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;
    void ApplyDpiScale(int scale, const SOUI::RECT& rc) override;
};

template <class Base, class Self>
SOUI::BOOL ProcessScaleMessage(Self* self, SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                               SOUI::LPARAM lParam, SOUI::LRESULT& lResult, SOUI::DWORD mapId) {
    using namespace SOUI;
    if (mapId != 0) return FALSE;
    BOOL oldHandled = self->IsMsgHandled();
    BOOL result = FALSE;
    if (uMsg == WM_INITDIALOG) {
        int scale = SDpiScale::NormalizeScale(GetWindowDpiScale(hWnd));
        CRect rc;
        self->GetWindowRect(&rc);
        self->ApplyDpiScale(scale, ScaleRectAroundCenter(rc, scale));
        lResult = 0;
    } else if (uMsg == WM_DPICHANGED && lParam) {
        int scale = SDpiScale::NormalizeScale(HIWORD(wParam) * 100 / 96);
        self->ApplyDpiScale(scale, *reinterpret_cast<const RECT*>(lParam));
        lResult = 0;
    }
    if (self->Base::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, mapId)) {
        result = TRUE;
    } else {
        // Reflected notifications of native child controls: there are none,
        // so the reflection clears the flag and nothing more is handled.
        BOOL handled = TRUE;
        LRESULT reflected = self->ReflectNotifications(uMsg, wParam, lParam, handled);
        bool ctlColor = uMsg >= WM_CTLCOLORMSGBOX && uMsg <= WM_CTLCOLORSTATIC;
        if (handled && !(reflected == 0 && ctlColor)) {
            lResult = reflected;
            result = TRUE;
        }
    }
    self->SetMsgHandled(oldHandled);
    return result;
}
