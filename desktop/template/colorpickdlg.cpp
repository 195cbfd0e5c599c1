#include "desktop/template/colorpickdlg.h"

#include <cwctype>

#include "desktop/template/colorpickrules.h"
#include "desktop/uicontrol/scolorpick.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/ui/sslider.h"

namespace {

enum class PickAction { Ok, Hue, Color };

const RouteTable<PickAction>& PickRoutes() {
    // The slider's and the field's events share the id 17000; the sender
    // tells them apart.
    static const RouteTable<PickAction> routes = {
        {kEventCommand, L"btn_ok", PickAction::Ok},
        {17000, L"sliderbar", PickAction::Hue},
        {17000, L"colorpick", PickAction::Color},
    };
    return routes;
}

}  // namespace

CClockPickDlg::CClockPickDlg(int x, int y)
    : CZarixDialog(L"LAYOUT:XML_COLORPICK", L"dlg_template"), m_x(x), m_y(y) {}

CClockPickDlg::~CClockPickDlg() {
    if (m_filtering) SOUI::SMessageLoop::GetCurrent()->RemoveMessageFilter(this);
}

void CClockPickDlg::OnInitDialog() {
    for (wchar_t& c : m_colorText) c = static_cast<wchar_t>(std::towupper(c));
    SOUI::COLORREF initial = 0;
    if (ParseColorText(m_colorText, &initial)) {
        m_colorValue = initial;
        // The event this raises is not a pick: the user has not acted yet.
        // The field and the slider open on the colour's hue.
        const int hue = HueOf(initial);
        if (auto* slider = FindChildByName2<SOUI::SSliderBar>(L"sliderbar")) slider->SetValue(hue);
        if (auto* field = FindChildByName2<SColorPick>(L"colorpick")) {
            field->SetHue(hue);
            field->SetColor(initial);
            // The marker opens on the colour, not in the corner.
            double saturation = 0, value = 0;
            SaturationValueOf(initial, &saturation, &value);
            field->SetMarkerAt(saturation, value);
        }
    }
    if (SOUI::SWindow* label = Ctl(L"color_text"))
        label->SetWindowText(SOUI::SStringW((L"#" + m_colorText).c_str()));
}

void CClockPickDlg::OnOpened() {
    if (m_x >= 0 && m_y >= 0)
        SetWindowPos(nullptr, m_x, m_y, 0, 0, SOUI::SWP_NOSIZE | SOUI::SWP_NOZORDER | SOUI::SWP_NOACTIVATE);
    SOUI::SMessageLoop::GetCurrent()->AddMessageFilter(this);
    m_filtering = true;
    // The picker holds the pointer as a drop-down does, so that a press in
    // another application reaches it (as a press outside, below) instead of
    // leaving it open.
    SOUI::GetWndBackend()->OnPopupTracking(m_hWnd, true);
}

void CClockPickDlg::OnDestroying() {
    if (!m_filtering) return;
    SOUI::GetWndBackend()->OnPopupTracking(m_hWnd, false);
    SOUI::SMessageLoop::GetCurrent()->RemoveMessageFilter(this);
    m_filtering = false;
}

SOUI::BOOL CClockPickDlg::PreTranslateMessage(SOUI::MSG* msg) {
    // A mouse button on another window of the program closes the picker as
    // a drop-down closes; the message still goes on to that window.
    const bool button = msg->message >= SOUI::WM_LBUTTONDOWN && msg->message <= SOUI::WM_MBUTTONDBLCLK;
    // A press outside every window of the program while the picker holds
    // the pointer comes to the foreground window in its non-client form.
    const bool outside = (msg->message == SOUI::WM_NCLBUTTONDOWN || msg->message == SOUI::WM_NCRBUTTONDOWN ||
                          msg->message == SOUI::WM_NCMBUTTONDOWN) &&
                         msg->wParam == static_cast<SOUI::WPARAM>(SOUI::HTNOWHERE);
    if (((button && msg->hwnd != m_hWnd) || outside) && IsWindow() && IsWindowVisible()) {
        EndDialog(kEndCancel);
    } else if (msg->message == SOUI::WM_LBUTTONDOWN && msg->hwnd == m_hWnd) {
        // A press on the field starts a pick; its reports count from now.
        SOUI::SWindow* field = Ctl(L"colorpick");
        const SOUI::CPoint pt(static_cast<short>(msg->lParam & 0xFFFF),
                              static_cast<short>((msg->lParam >> 16) & 0xFFFF));
        if (field && field->GetWindowRect().PtInRect(pt)) m_userActed = true;
    }
    return FALSE;
}

void CClockPickDlg::ShowColorText() {
    if (SOUI::SWindow* label = Ctl(L"color_text")) label->SetWindowText(SOUI::SStringW(m_colorText.c_str()));
}

SOUI::BOOL CClockPickDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(PickRoutes(), evt, [this](PickAction action, SOUI::EventArgs* e) {
        switch (action) {
            case PickAction::Ok:
                if (IsWindowVisible()) EndDialog(kEndOk);
                break;
            case PickAction::Hue:
                m_userActed = true;
                if (auto* field = FindChildByName2<SColorPick>(L"colorpick")) {
                    field->SetHue(static_cast<SOUI::EventSliderPos*>(e)->nPos);
                    field->Invalidate();
                }
                break;
            case PickAction::Color: {
                if (!m_userActed) break;
                const SOUI::COLORREF picked = static_cast<EventColorChange*>(e)->crColor;
                m_colorText = ColorLabel(picked);
                m_colorValue = OpaqueColor(picked);
                ShowColorText();
                break;
            }
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
