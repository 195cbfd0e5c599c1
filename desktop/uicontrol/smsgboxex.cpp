/*
 * Shows message boxes built from the application's template, or the toolkit's own box when there
 * is no template. The two entry functions copy their arguments into a parameter struct,
 * normalising null strings, and run a box object that lives on the stack for the modal call.
 * WM_INITDIALOG is taken over here, so one routine sets the buttons, texts, icon, size and
 * position in that order.
 */
#include "desktop/uicontrol/smsgboxex.h"

#include <pugixml.hpp>

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/sstrutil.h"
#include "platform/soui/ui/scontrols.h"

using namespace SOUI;

namespace {

SApplication* App() {
    return SApplication::getSingletonPtr();
}

bool HasTemplate() {
    return App() && App()->GetMsgTemplate();
}

// The plain box of the platform (no template): the toolkit's own box.
int PlainBox(HWND parent, LPCWSTR text, LPCWSTR caption, UINT type) {
    SMessageBoxImpl box;
    return static_cast<int>(box.MessageBox(parent, text, caption, type));
}

}  // namespace

// The scale is set before the box opens because OnInitBox reads it back through GetScale. A null
// caption tells the base that none was given, which differs from an empty one.
intptr_t SMessageBoxExImpl::Run(HWND parent) {
    SetScale(m_params.scale);
    return MessageBox(parent, m_params.text.c_str(), m_params.hasCaption ? m_params.caption.c_str() : nullptr,
                      m_params.type);
}

SStringW SMessageBoxExImpl::GetButtonText(int index) const {
    if (index < 0 || index > 2) return SStringW();
    return m_params.buttonText[index];
}

SStringW SMessageBoxExImpl::TranslateButtonText(const SStringW& text) const {
    SApplication* app = App();
    return app ? app->tr(app->GetString(text), L"messagebox") : text;
}

BOOL SMessageBoxExImpl::OnInitBox() {
    SApplication* app = App();
    const SStringW ctx = L"messagebox";
    SetUpButtons(m_params.type);
    // -1 stands for no minimum, and width and height are tested separately below. The template's
    // minSize counts only when it splits into exactly two parts at the comma.
    SLayoutSize minW(-1.0f, SLayoutSize::px), minH(-1.0f, SLayoutSize::px);
    std::vector<SStringW> parts;
    pugi::xml_attribute minAttr = m_tpl.document_element().attribute("minSize");
    if (minAttr && SplitString(SStringW(Utf8ToWide(minAttr.value())), L',', parts) == 2) {
        minW.parse(parts[0]);
        minH.parse(parts[1]);
    }
    if (SWindow* title = FindChildByName(L"msgtitle")) {
        SStringW t = m_params.hasCaption ? m_params.caption : title->GetWindowText(TRUE);
        title->SetWindowText(app ? app->tr(t, ctx) : t);
    }
    if (SWindow* msg = FindChildByName(L"msgtext"))
        msg->SetWindowText(app ? app->tr(m_params.text, ctx) : m_params.text);
    if (!m_params.iconSkin.IsEmpty()) {
        if (SWindow* icon = FindChildByName(L"msgicon"))
            icon->SetAttribute(L"skin", m_params.iconSkin.c_str(), FALSE);
    }
    // The layout runs after the texts and the icon are set, so that it works from the final
    // content.
    m_root->UpdateLayout();
    CRect rc;
    GetWindowRect(&rc);
    int scale = GetScale();
    int w = rc.Width(), h = rc.Height();
    if (minW.fSize >= 0) w = std::max(w, minW.toPixelSize(scale));
    if (minH.fSize >= 0) h = std::max(h, minH.toPixelSize(scale));
    // The point is the box's centre: a 400 by 200 box for (500, 300) gets its corner at (300,
    // 200). A zero or negative value on either axis takes the centring branch instead.
    if (m_params.x > 0 && m_params.y > 0) {
        SetWindowPos(nullptr, m_params.x - w / 2, m_params.y - h / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow();
    }
    GrowToShowText();
    return TRUE;
}

BOOL SMessageBoxExImpl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                             LRESULT& lResult, DWORD dwMsgMapID) {
    // The base does not see this message in map 0, so OnInitBox has to call SetUpButtons itself.
    if (dwMsgMapID == 0 && uMsg == WM_INITDIALOG) {
        OnInitBox();
        lResult = 0;
        return TRUE;
    }
    return SMessageBoxImpl::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL SMessageBoxExImpl::_HandleEvent(EventArgs* evt) {
    if (evt->GetID() == EventCmd::EventID && evt->idFrom == IDCLOSE) {
        EndDialog(IDCLOSE);
        return TRUE;
    }
    return SMessageBoxImpl::_HandleEvent(evt);
}

int ShowMessageBox(HWND parent, LPCWSTR text, LPCWSTR caption, UINT type, int scale, LPCWSTR button1,
                   LPCWSTR button2) {
    // On this path the scale and the custom button texts are dropped, since the plain box takes
    // neither.
    if (!HasTemplate()) return PlainBox(parent, text, caption, type);
    SMsgBoxParams p;
    p.text = text ? text : L"";
    p.hasCaption = caption != nullptr;
    p.caption = caption ? caption : L"";
    p.type = type;
    p.buttonText[0] = button1 ? button1 : L"";
    p.buttonText[1] = button2 ? button2 : L"";
    p.scale = scale > 0 ? scale : 100;
    SMessageBoxExImpl box(p);
    return static_cast<int>(box.Run(parent));
}

// Type, scale and button texts keep the defaults of SMsgBoxParams. Without a template the point is
// ignored too.
int ShowMessageBoxAt(HWND parent, LPCWSTR text, LPCWSTR caption, int x, int y) {
    if (!HasTemplate()) return PlainBox(parent, text, caption, MB_OK);
    SMsgBoxParams p;
    p.text = text ? text : L"";
    p.hasCaption = caption != nullptr;
    p.caption = caption ? caption : L"";
    p.x = x;
    p.y = y;
    SMessageBoxExImpl box(p);
    return static_cast<int>(box.Run(parent));
}
