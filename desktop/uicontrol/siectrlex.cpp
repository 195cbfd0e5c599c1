/*
 * Creates a browser view for a control on demand and keeps it in step with the control's place and
 * visibility. Size and show messages lead to Activate, which asks the installed factory for a view
 * and announces it through OnBrowserActive; the derived controls take their own reference there
 * and start navigation. Destruction announces null the same way, so those references go before the
 * base lets go of its own.
 */
#include "desktop/uicontrol/siectrlex.h"

#include <atomic>

using namespace SOUI;

namespace {
// Not owned: nothing here deletes the factory, so it must stay alive while it is installed. A
// replacement affects later activations only.
std::atomic<IWebBrowserFactory*> g_browserFactory{nullptr};
}  // namespace

void SetWebBrowserFactory(IWebBrowserFactory* factory) {
    g_browserFactory.store(factory);
}

IWebBrowserFactory* GetWebBrowserFactory() {
    return g_browserFactory.load();
}

SActiveX::~SActiveX() = default;

bool SActiveX::Activate() {
    if (m_active) return true;
    IWebBrowserFactory* factory = GetWebBrowserFactory();
    HWND host = GetHostHwnd();
    if (!factory || !host) return false;
    // Attach takes over the one count that CreateBrowser hands to its caller; a plain assignment
    // would add a second and leak the view.
    m_active.Attach(factory->CreateBrowser(host, m_options));
    if (!m_active) return false;
    m_active->SetRect(GetWindowRect());
    m_active->Show(IsVisible(TRUE) != FALSE);
    OnBrowserActive(m_active);
    return true;
}

void SActiveX::OnBrowserActive(IBrowserView*) {}

void SActiveX::OnDestroy() {
    if (m_active) {
        m_active->Show(false);
        OnBrowserActive(nullptr);
        m_active = nullptr;
    }
    SWindow::OnDestroy();
}

BOOL SActiveX::ProcessSwndMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    // The base goes first, so the rectangle and visibility read below are those after the message.
    BOOL handled = SWindow::ProcessSwndMessage(uMsg, wParam, lParam, lResult);
    switch (uMsg) {
        case WM_SIZE:
            // The first size comes once the control lives in a host window.
            // A hidden control makes no browser yet: the web engine (its
            // libraries, its GL probe, its helper processes) costs a program
            // at rest in the tray tens of MiB, and most windows never show
            // theirs.
            if (m_active)
                m_active->SetRect(GetWindowRect());
            else if (IsVisible(TRUE))
                Activate();
            break;
        case WM_SHOWWINDOW:
            if (m_active)
                m_active->Show(wParam != 0 && IsVisible(TRUE));
            else if (wParam != 0 && IsVisible(TRUE))
                Activate();
            break;
        default:
            break;
    }
    return handled;
}

void SIECtrl::OnBrowserActive(IBrowserView* view) {
    m_browser = view;
    if (m_browser && !m_strUrl.IsEmpty()) m_browser->Navigate(m_strUrl);
}

// Does not call the SIECtrl version, so m_strUrl is not opened here, only a URL kept by Navigate.
void SIECtrlEx::OnBrowserActive(IBrowserView* view) {
    if (view == m_browser) return;
    SAutoRefPtr<IBrowserView> previous = m_browser;
    m_browser = nullptr;
    // The old view loses its bridge before the new one gets it; previous keeps that view alive
    // until the switch is done.
    if (previous) previous->SetExternal(nullptr);
    if (view) {
        m_browser = view;
        m_browser->SetExternal(m_external);
        if (!m_pendingUrl.IsEmpty()) m_browser->Navigate(m_pendingUrl);
        m_pendingUrl.Empty();
    }
    previous = nullptr;
}

void SIECtrlEx::SetExternal(IScriptCaller* caller) {
    m_external = caller;
    if (m_browser) m_browser->SetExternal(caller);
}

void SIECtrlEx::Navigate(const SStringW& url) {
    // Without a browser only the latest URL is kept; a second call replaces the first.
    if (m_browser)
        m_browser->Navigate(url);
    else
        m_pendingUrl = url;
}
