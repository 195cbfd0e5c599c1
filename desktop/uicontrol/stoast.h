// Toasts: a small translucent window that shows one line of feedback over
// a window for about three seconds and fades out.  ShowToast is the one
// entry; the toast lives on by itself and deletes itself when its window is
// destroyed at the end of the fade.
//
// Layout "LAYOUT:XML_TOAST": an image "img" (skin by type) and a text
// "toast_text" on the skin "skin_toast_bk".
#pragma once

#include <vector>

#include "desktop/uicontrol/shostscale.h"
#include "platform/soui/ui/scontrols.h"

enum ToastType { TOAST_SUCCESS = 0, TOAST_FAILURE = 1, TOAST_INFO = 2 };

// One fade step (timer 1001, every 50 ms): ticks counts down from 60; from
// tick 40 on the alpha is base * ticks / 40 (then base drops by 6), never
// below 6.  Answers the alpha to set, or -1 while the toast stays as it is.
int ToastFadeStep(int& ticks, int& base);

// The size of a toast for a text of textSize at scale (percent): the text
// with room for the image and the margins, at least minSize (pixels).
SOUI::CSize ToastSize(int scale, SOUI::CSize textSize, SOUI::CSize minSize);

class SToastImpl : public SHostScaleWnd {
public:
    static constexpr SOUI::UINT_PTR kFadeTimer = 1001;
    static constexpr SOUI::UINT kFadeMs = 50;

    SToastImpl() : SHostScaleWnd(L"LAYOUT:XML_TOAST") {}
    // Fills, sizes, places and shows a created toast and starts its fade;
    // answers the window's previous visibility.
    SOUI::BOOL Show(SOUI::HWND parent, const SOUI::SStringW& text, int scale, int type);
    void OnTimer(SOUI::UINT_PTR id);
    int GetTicks() const { return m_nTicks; }
    const SOUI::SStringW& Text() const { return m_strText; }

    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

protected:
    // The object ends with its window.
    void OnFinalMessage(SOUI::HWND hWnd) override;

    SOUI::SStringW m_strText;
    SOUI::HWND m_hParent = nullptr;
    int m_nTicks = 60;
    int m_nAlpha = 255;
};

// Shows a toast over parent (null: topmost, centred on the screen) with a
// translated text at the caller's scale; type 0 success, 1 failure, 2
// information (any other: the failure image).  Answers the new window's
// previous visibility (false); the caller need not keep anything.
SOUI::BOOL ShowToast(SOUI::HWND parent, const SOUI::SStringW& text, int scale, int type);

// This thread's toasts that are still showing, in no particular order
// (what the user can read now).  A pointer is valid until the toast's
// window ends (UI thread only).
std::vector<SToastImpl*> ShownToasts();

// Ends every toast of this thread that is still fading.  A toast over a
// window ends with that window; one shown without a parent (after the main
// window was hidden) would otherwise outlive the window that ends the
// program.  Answers how many were ended.
int DestroyAllToasts();

// Static text for translucent windows: drawn antialiased in grey rather
// than with subpixel colours.
class STransText : public SOUI::SStatic {
    SOUI_CLASS_NAME(STransText, SOUI::SStatic, L"transtext")

public:
    void DrawText(SOUI::IRenderTarget* rt, const SOUI::SStringW& text, SOUI::CRect& rc,
                  SOUI::UINT format) override;
};
