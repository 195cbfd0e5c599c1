#include "desktop/uicontrol/stoast.h"

#include <cairo.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace SOUI;

int ToastFadeStep(int& ticks, int& base) {
    --ticks;
    if (ticks > 40) return -1;
    float value = static_cast<float>(base) * (static_cast<float>(ticks) / 40.0f);
    int alpha = static_cast<int>(value);
    base -= 6;
    return std::max(alpha, 6);
}

CSize ToastSize(int scale, CSize text, CSize minSize) {
    CSize sz(scale * 60 / 100 + text.cx, text.cy + scale * 20 / 100);
    sz.cx = std::max(sz.cx, minSize.cx);
    sz.cy = std::max(sz.cy, minSize.cy);
    return sz;
}

BOOL SToastImpl::Show(HWND parent, const SStringW& text, int scale, int type) {
    m_hParent = parent;
    m_strText = text;
    // The toast's scale is the caller's (the tree is laid out at it).
    SetScale(scale);
    SWindow* label = FindChildByName(L"toast_text");
    SWindow* img = FindChildByName(L"img");
    static const wchar_t* const kSkins[] = {L"skin_toast_success", L"skin_fail", L"skin_toast_info"};
    if (img && type >= 0 && type <= 2) img->SetAttribute(L"skin", kSkins[type], FALSE);
    if (label) label->SetWindowText(text);
    // The window is named by its text, as a window list or a test finds it.
    SetWindowText(text.c_str());
    if (m_root) m_root->UpdateLayout();
    CSize textSize = label ? label->GetWindowRect().Size() : CSize();
    int now = GetScale();
    CSize minSize(SLayoutSize(187, SLayoutSize::dp).toPixelSize(now),
                  SLayoutSize(50, SLayoutSize::dp).toPixelSize(now));
    CSize sz = ToastSize(scale, textSize, minSize);
    SetWindowPos(parent ? HWND_TOP : HWND_TOPMOST, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOACTIVATE);
    CenterWindow();
    if (scale > 100) {
        m_nAlpha = 220;
        SetHostAttribute(L"alpha", L"220");
    }
    SetTimer(kFadeTimer, kFadeMs);
    BOOL wasVisible = IsWindowVisible();
    // Shown without taking the activation from the window it reports on.
    ShowWindow(SW_SHOWNOACTIVATE);
    return wasVisible;
}

void SToastImpl::OnTimer(UINT_PTR id) {
    if (id != kFadeTimer) return;
    int alpha = ToastFadeStep(m_nTicks, m_nAlpha);
    if (alpha >= 0) {
        SStringW value;
        value.Format(L"%d", alpha);
        SetHostAttribute(L"alpha", value);
        UpdateWindow();
    }
    if (m_nTicks <= 0) {
        KillTimer(kFadeTimer);
        DestroyWindow();
    }
}

BOOL SToastImpl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    // Every timer also goes on to the base (its own timers run there).
    if (dwMsgMapID == 0 && uMsg == WM_TIMER) OnTimer(static_cast<UINT_PTR>(wParam));
    return SHostScaleWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

namespace {

// The toasts of this thread that have a window (UI thread only).
std::set<SToastImpl*>& LiveToasts() {
    thread_local std::set<SToastImpl*> toasts;
    return toasts;
}

}  // namespace

void SToastImpl::OnFinalMessage(HWND hWnd) {
    LiveToasts().erase(this);
    SHostScaleWnd::OnFinalMessage(hWnd);
    delete this;
}

BOOL ShowToast(HWND parent, const SStringW& text, int scale, int type) {
    auto* toast = new SToastImpl;
    // The window's creation sends WM_INITDIALOG, which runs the scale step
    // of the base for the monitor the toast opens on.
    if (!toast->Create(parent, 0, 0, 0, 0)) {
        delete toast;
        return FALSE;
    }
    LiveToasts().insert(toast);
    return toast->Show(parent, text, scale, type);
}

std::vector<SToastImpl*> ShownToasts() {
    return std::vector<SToastImpl*>(LiveToasts().begin(), LiveToasts().end());
}

int DestroyAllToasts() {
    // Each destroy removes its toast from the set.
    const std::vector<SToastImpl*> toasts(LiveToasts().begin(), LiveToasts().end());
    for (SToastImpl* toast : toasts) toast->DestroyWindow();
    return static_cast<int>(toasts.size());
}

void STransText::DrawText(IRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) {
    cairo_t* cr = rt->GetDC();
    cairo_antialias_t old = CAIRO_ANTIALIAS_DEFAULT;
    cairo_font_options_t* options = cairo_font_options_create();
    if (cr) {
        cairo_get_font_options(cr, options);
        old = cairo_font_options_get_antialias(options);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_set_font_options(cr, options);
        rt->ReleaseDC(cr);
    }
    SStatic::DrawText(rt, text, rc, format);
    if (cr) {
        cr = rt->GetDC();
        cairo_font_options_set_antialias(options, old);
        cairo_set_font_options(cr, options);
        rt->ReleaseDC(cr);
    }
    cairo_font_options_destroy(options);
}
