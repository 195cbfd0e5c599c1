/*
 * Looks up translated texts and lets dialogs react to the main window closing. A dialog stays
 * subscribed to the notify centre from constructor to destructor. Its notices enter _HandleEvent,
 * which turns the close event into OnMainWindowClose.
 */
#include "desktop/window/windowkit.h"

#include "platform/soui/core/sapp.h"
#include "platform/soui/core/stranslator.h"

SOUI::SStringW TrIn(const wchar_t* context, const wchar_t* text) {
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    // Without an application object the lookup goes through SOUI::TR instead of a null pointer.
    return app ? app->tr(SOUI::SStringW(text), context) : SOUI::TR(SOUI::SStringW(text), context);
}

CZarixDialog::CZarixDialog(SOUI::LPCWSTR layoutName, const wchar_t* trContext)
    : TKitWindow(layoutName, trContext) {
    // The notify centre hands its events to the dialog's event map for the
    // dialog's life (as TAutoEventMapReg does).
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr())
        center->RegisterEventMap(SOUI::Subscriber(&CZarixDialog::OnNotify, this));
}

CZarixDialog::~CZarixDialog() {
    if (SOUI::SNotifyCenter* center = SOUI::SNotifyCenter::getSingletonPtr())
        center->UnregisterEventMap(SOUI::Subscriber(&CZarixDialog::OnNotify, this));
}

void CZarixDialog::PlaceBeforeScaling() {
    CenterWindow(SOUI::GetParent(m_hWnd));
}

bool CZarixDialog::OnNotify(SOUI::EventArgs* evt) {
    // The call is virtual, so a derived dialog's override sees notices and control events alike.
    return _HandleEvent(evt) != FALSE;
}

void CZarixDialog::OnMainWindowClose() {
    Tasks().CancelAll();
    // The subscription outlasts the window at both ends, so the event can come when there is
    // nothing to end.
    if (IsWindow()) EndDialog(kEndCancel);
}

SOUI::BOOL CZarixDialog::_HandleEvent(SOUI::EventArgs* evt) {
    if (evt && evt->GetID() == kEventMainDlgClose) {
        OnMainWindowClose();
        evt->handled++;
        return TRUE;
    }
    return SHostScaleDialog::_HandleEvent(evt);
}
