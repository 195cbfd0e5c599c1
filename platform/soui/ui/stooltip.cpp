/*
 * Shows a host window's tips in a popup, driven by the pointer and two timers. UpdateTip stores
 * the text, rectangle and scale. RelayEvent then restarts the delay timer on moves inside the
 * rectangle and places the still hidden window. When that timer fires, ShowTip measures the text,
 * fits the window into the monitor and shows it, and Paint draws into m_rt, the image handed to
 * the display. HideTip stops both timers and drops text, rectangle and image, but not the id. The
 * factory functions at the end decide which kind of tip a host gets.
 */
#include "platform/soui/ui/stooltip.h"

#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/shostwnd.h"
#include "platform/soui/ui/swnd.h"

namespace SOUI {
namespace {

constexpr int kWrapWidth = 500;  // px at scale 100
constexpr int kPadding = 6;
constexpr int kBelowCursor = 24;

}  // namespace

STipCtrl::~STipCtrl() {
    if (IsWindow()) DestroyWindow();
}

BOOL STipCtrl::CreateTip(HWND hHost) {
    m_hHost = hHost;
    // Named by the tip it shows (ShowTip): a fixed name would be read out
    // and listed in place of it.
    if (!Create(L"", WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0, nullptr))
        return FALSE;
    // Clearing the font first makes SetScale build one even when m_nScale is already 100.
    m_font = nullptr;
    SetScale(100);
    return TRUE;
}

// SetScale takes over the returned reference with Attach, so an override must return one that it
// gives away.
IFont* STipCtrl::MakeTipFont(SRenderFactory* factory, int scale) {
    return factory->CreateFont(SStringW(L"size:12"), scale);
}

// Returns early only while a font exists, so a font that could not be made is tried again at the
// next call, which ShowTip relies on.
void STipCtrl::SetScale(int scale) {
    scale = scale > 0 ? scale : 100;
    if (scale == m_nScale && m_font) return;
    m_nScale = scale;
    m_font = nullptr;
    if (SRenderFactory* f = GetRenderFactory()) m_font.Attach(MakeTipFont(f, m_nScale));
}

void STipCtrl::UpdateTip(const TIPID& id, CRect rc, LPCWSTR pszTip, int nScale) {
    // A repeated id changes nothing, even with another text. Because HideTip leaves m_id alone, a
    // tip hidden by a click stays away until another id or ClearTip comes.
    if (id == m_id) return;
    m_id = id;
    m_rcTool = rc;
    m_strTip = pszTip ? pszTip : L"";
    m_strTip.Replace(L"\\n", L"\n");
    SetScale(nScale);
    if (IsWindowVisible()) ShowTip();
}

void STipCtrl::ClearTip() {
    m_id = TIPID();
    HideTip();
}

void STipCtrl::HideTip() {
    if (IsWindow()) {
        KillTimer(kTimerDelay);
        KillTimer(kTimerDuration);
        if (IsWindowVisible()) ShowWindow(SW_HIDE);
    }
    m_rcTool.SetRectEmpty();
    m_strTip.Empty();
    m_rt = nullptr;
}

void STipCtrl::RelayEvent(const MSG* pMsg) {
    if (!pMsg || !IsWindow()) return;
    switch (pMsg->message) {
        case WM_MOUSEMOVE: {
            // Only the host's own moves: points of other windows are in
            // their coordinates.
            if (pMsg->hwnd != m_hHost) return;
            CPoint pt = PointFromLParam(pMsg->lParam);
            // After HideTip the rectangle is empty and contains no point, so moves end here until
            // UpdateTip sets a new one.
            if (!m_rcTool.PtInRect(pt)) {
                HideTip();
                return;
            }
            if (IsWindowVisible() || m_strTip.IsEmpty()) return;
            // Setting a running timer again restarts it, so the delay counts from the last move.
            SetTimer(kTimerDelay, kDelayMs);
            ::SOUI::ClientToScreen(m_hHost, &pt);
            // Only the position matters here: ShowTip reads it back from the window and works out
            // the size.
            SetWindowPos(nullptr, pt.x, pt.y + kBelowCursor, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            HideTip();
            return;
        default:
            return;
    }
}

BOOL STipCtrl::PreTranslateMessage(MSG* pMsg) {
    RelayEvent(pMsg);
    return FALSE;
}

void STipCtrl::ShowTip() {
    if (m_strTip.IsEmpty()) return;
    SRenderFactory* f = GetRenderFactory();
    if (!f) return;
    SetScale(m_nScale);
    if (!m_font) return;
    SAutoRefPtr<IRenderTarget> measure;
    measure.Attach(f->CreateRenderTarget(0, 0));
    measure->SelectObject(m_font);
    // At scale 150 the padding is 6 * 150 / 100 = 9 pixels and the wrap width 750.
    int pad = kPadding * m_nScale / 100;
    CRect text(0, 0, kWrapWidth * m_nScale / 100, 10000);
    measure->DrawText(m_strTip, -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    CRect rc;
    GetWindowRect(&rc);
    rc.right = rc.left + text.Width() + 2 * pad;
    rc.bottom = rc.top + text.Height() + 2 * pad;
    // Back inside the monitor on the right and at the bottom.
    MONITORINFO mi;
    if (GetMonitorInfo(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi)) {
        // With the monitor ending at 1920 and rc at 2000, rc moves left by 80 and keeps its width.
        if (rc.right > mi.rcMonitor.right) rc.OffsetRect(mi.rcMonitor.right - rc.right, 0);
        if (rc.bottom > mi.rcMonitor.bottom) rc.OffsetRect(0, mi.rcMonitor.bottom - rc.bottom);
    }
    SetWindowText(m_strTip.c_str());
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(),
                 SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    Paint();
}

void STipCtrl::Paint() {
    SRenderFactory* f = GetRenderFactory();
    CRect rc;
    GetClientRect(&rc);
    if (!f || rc.IsRectEmpty()) return;
    m_rt.Attach(f->CreateRenderTarget(rc.Width(), rc.Height()));
    m_rt->FillSolidRect(rc, RGB(255, 255, 255));
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_SOLID, RGB(0xdd, 0xdd, 0xdd), 1));
    SAutoRefPtr<IPen> oldPen = m_rt->SelectObject(pen);
    m_rt->DrawRectangle(rc);
    m_rt->SelectObject(oldPen);
    int pad = kPadding * m_nScale / 100;
    rc.DeflateRect(pad, pad);
    m_rt->SelectObject(m_font);
    m_rt->SetTextColor(RGB(0x66, 0x66, 0x66));
    m_rt->DrawText(m_strTip, -1, &rc, DT_WORDBREAK | DT_NOPREFIX);
    // A display shows the new pixels (UM_GETHOSTFRAME hands them over).
    if (ISWndBackend* backend = GetWndBackend()) {
        // rc has been shrunk by the padding, so the full client area is fetched again.
        CRect all;
        GetClientRect(&all);
        backend->OnPaint(m_hWnd, all);
    }
}

bool STipCtrl::RenderToPng(const std::string& path) {
    return m_rt && m_rt->SaveToPng(path);
}

BOOL STipCtrl::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD mapId) {
    if (mapId != 0) return FALSE;
    lResult = 0;
    if (uMsg == WM_TIMER && wParam == kTimerDelay) {
        // Timers repeat until killed, and this one must fire once per rest of the pointer.
        KillTimer(kTimerDelay);
        ShowTip();
        SetTimer(kTimerDuration, kDurationMs);
        return TRUE;
    }
    if (uMsg == WM_TIMER && wParam == kTimerDuration) {
        HideTip();
        return TRUE;
    }
    if (uMsg == WM_MOUSEACTIVATE) {
        lResult = MA_NOACTIVATE;
        return TRUE;
    }
    if (uMsg == UM_GETHOSTFRAME) {
        // The display shows the tip's own pixels, as it shows a host's
        // (without an answer it shows a blank window).
        if (auto* frame = reinterpret_cast<SHostFrame*>(lParam)) {
            frame->image = m_rt;
            frame->translucent = false;
            frame->alpha = 255;
            lResult = m_rt ? 1 : 0;
        }
        return TRUE;
    }
    return FALSE;
}

// ---- factory ----

IToolTip* SDefToolTipFactory::CreateToolTip(HWND hHost) {
    auto* tip = new STipCtrl;
    if (!tip->CreateTip(hHost)) {
        delete tip;
        return nullptr;
    }
    return tip;
}

// The cast is unchecked: tip must be an STipCtrl or derive from it.
void SDefToolTipFactory::DestroyToolTip(IToolTip* tip) {
    delete static_cast<STipCtrl*>(tip);
}

IToolTipFactory* GetToolTipFactory() {
    SApplication* app = SApplication::getSingletonPtr();
    if (app && app->GetToolTipFactory()) return app->GetToolTipFactory();
    static SDefToolTipFactory* def = new SDefToolTipFactory;  // never destroyed
    return def;
}

}  // namespace SOUI
