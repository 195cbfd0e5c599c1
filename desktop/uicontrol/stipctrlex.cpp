#include "desktop/uicontrol/stipctrlex.h"

#include "platform/soui/core/sinput.h"

using namespace SOUI;

namespace {
constexpr COLORREF kFrame = RGB(0xDD, 0xDD, 0xDD);
constexpr COLORREF kText = RGB(0x66, 0x66, 0x66);
constexpr COLORREF kFace = RGB(0xFF, 0xFF, 0xFF);
constexpr int kWrapWidth = 500;
constexpr int kBelowCursor = 24;
}  // namespace

BOOL STipCtrlEx::CreateTip() {
    HWND h = Create(L"soui tooltip", WS_POPUP | 3, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0,
                    0, 0, nullptr);
    if (!h) return FALSE;
    MakeFont(100);
    return TRUE;
}

void STipCtrlEx::MakeFont(int scale) {
    m_nFontScale = scale;
    m_font = nullptr;
    SRenderFactory* f = GetRenderFactory();
    if (!f) return;
    SFontDesc desc;
    desc.face = L"微软雅黑";
    desc.size = 12 * scale / 100;
    m_font.Attach(f->CreateFont(desc, 100));
}

void STipCtrlEx::UpdateTip(const TIPID& id, CRect rc, LPCWSTR pszTip, int nScale) {
    if (id == m_id) return;
    m_id = id;
    m_rcTarget = rc;
    m_strTip = pszTip ? pszTip : L"";
    if (nScale != m_nFontScale) MakeFont(nScale);
    m_strTip.Replace(L"\\n", L"\n");
    if (IsWindowVisible()) ShowTip();
}

void STipCtrlEx::ClearTip() {
    m_id = TIPID();
    ShowWindow(SW_HIDE);
    m_rcTarget.SetRectEmpty();
    m_strTip.Empty();
}

void STipCtrlEx::HideAndClear() {
    ShowWindow(SW_HIDE);
    m_rcTarget.SetRectEmpty();
    m_strTip.Empty();
    KillTimer(kTimerDuration);
}

void STipCtrlEx::RelayEvent(const MSG* pMsg) {
    switch (pMsg->message) {
        case WM_MOUSEMOVE: {
            CPoint pt = CPoint(static_cast<short>(LOWORD(static_cast<uintptr_t>(pMsg->lParam))),
                               static_cast<short>(HIWORD(static_cast<uintptr_t>(pMsg->lParam))));
            if (!m_rcTarget.PtInRect(pt)) {
                HideAndClear();
                break;
            }
            if (!IsWindowVisible() && !m_strTip.IsEmpty()) {
                SetTimer(kTimerDelay, static_cast<UINT>(m_nDelay));
                ::SOUI::ClientToScreen(pMsg->hwnd, &pt);
                SetWindowPos(nullptr, pt.x, pt.y + kBelowCursor, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            HideAndClear();
            break;
        default:
            break;
    }
}

BOOL STipCtrlEx::PreTranslateMessage(MSG* pMsg) {
    if (IsWindow()) RelayEvent(pMsg);
    return FALSE;
}

void STipCtrlEx::ShowTip() {
    if (m_strTip.IsEmpty()) return;
    SRenderFactory* f = GetRenderFactory();
    if (!f || !m_font) return;
    SAutoRefPtr<IRenderTarget> measure;
    measure.Attach(f->CreateRenderTarget(0, 0));
    measure->SelectObject(m_font);
    CRect text(0, 0, kWrapWidth, 1000);
    measure->DrawText(m_strTip, -1, &text, DT_CALCRECT | DT_WORDBREAK);
    CRect rc;
    GetWindowRect(&rc);
    rc.right = rc.left + text.Width() + 12;
    rc.bottom = rc.top + text.Height() + 12;
    MONITORINFO info;
    GetMonitorInfo(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &info);
    if (rc.right > info.rcMonitor.right) rc.OffsetRect(info.rcMonitor.right - rc.right, 0);
    if (rc.bottom > info.rcMonitor.bottom) rc.OffsetRect(0, info.rcMonitor.bottom - rc.bottom);
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(),
                 SWP_NOOWNERZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    Paint();
}

void STipCtrlEx::Paint() {
    SRenderFactory* f = GetRenderFactory();
    CRect rc;
    GetClientRect(&rc);
    if (!f || rc.IsRectEmpty()) return;
    if (!m_rt || m_rt->GetSize() != rc.Size()) m_rt.Attach(f->CreateRenderTarget(rc.Width(), rc.Height()));
    m_rt->FillSolidRect(rc, kFace);
    SAutoRefPtr<IPen> pen;
    pen.Attach(f->CreatePen(PS_SOLID, kFrame, 1));
    SAutoRefPtr<IPen> oldPen = m_rt->SelectObject(pen);
    m_rt->DrawRectangle(rc);
    m_rt->SelectObject(oldPen);
    rc.DeflateRect(6, 6);
    SAutoRefPtr<IFont> oldFont = m_rt->SelectObject(m_font);
    COLORREF oldColor = m_rt->SetTextColor(kText);
    m_rt->DrawText(m_strTip, -1, &rc, DT_WORDBREAK);
    m_rt->SetTextColor(oldColor);
    m_rt->SelectObject(oldFont);
}

BOOL STipCtrlEx::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    if (dwMsgMapID != 0) return FALSE;
    if (uMsg == WM_PAINT) {
        Paint();
        lResult = 0;
        return TRUE;
    }
    if (uMsg == WM_TIMER) {
        if (wParam == kTimerDelay) {
            KillTimer(kTimerDelay);
            ShowTip();
            SetTimer(kTimerDuration, static_cast<UINT>(m_nShowSpan));
        } else if (wParam == kTimerDuration) {
            HideAndClear();
        }
        lResult = 0;
        return TRUE;
    }
    return FALSE;
}

void STipCtrlEx::OnFinalMessage(HWND hWnd) {
    CSimpleWnd::OnFinalMessage(hWnd);
    delete this;
}

IToolTip* SToolTipFactory::CreateToolTip(HWND) {
    auto* tip = new STipCtrlEx;
    if (!tip->CreateTip()) {
        delete tip;
        return nullptr;
    }
    return tip;
}

void SToolTipFactory::DestroyToolTip(IToolTip* tip) {
    auto* t = dynamic_cast<STipCtrlEx*>(tip);
    if (t && t->IsWindow()) t->DestroyWindow();
}
