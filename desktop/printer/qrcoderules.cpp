/*
 * Decisions of the fast-print code dialog as plain functions: a route table turns control events
 * into actions, and the status text, check boxes and task results are mapped to a layer, a button
 * state or a toast. Apart from the static table nothing is kept between calls, so the order of
 * calls does not matter.
 */
#include "desktop/printer/qrcoderules.h"

#include "desktop/uicontrol/stoast.h"
#include "task/printertask.h"

const RouteTable<QrAction>& QrRoutes() {
    using A = QrAction;
    static const RouteTable<QrAction> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_ok", A::Apply},
        {kEventCommand, L"generate_poster", A::Poster},
        {kEventCommand, L"btn_refresh_qrcode", A::NewCode},
        {kEventCommand, L"btn_copy", A::Copy},
        {kEventCommand, L"btn_save", A::Save},
        {kEventStateChanged, L"open_check", A::Changed},
        {kEventStateChanged, L"print_check", A::Changed},
    };
    return routes;
}

bool QrEnabled(const SOUI::SStringW& qrStatus) {
    return qrStatus == L"enabled";
}

const wchar_t* QrStatusOf(bool on) {
    return on ? L"enabled" : L"disabled";
}

QrLayer QrLayerOf(const SOUI::SStringW& qrStatus, bool imageExists) {
    // The status is tested before the image, so an image that still exists does not show while the
    // code is off.
    if (!QrEnabled(qrStatus)) return QrLayer::NotEnabled;
    return imageExists ? QrLayer::Code : QrLayer::Loading;
}

bool QrOkEnabled(bool openChecked, bool printChecked, const SOUI::SStringW& qrStatus,
                 bool storedPrintPoster) {
    // One difference is enough: with status "enabled" and the open box cleared, true != false
    // offers OK even when the print box matches what is stored.
    return QrEnabled(qrStatus) != openChecked || printChecked != storedPrintPoster;
}

const wchar_t* QrFailureText(int taskType, int code) {
    if (code == 0) return nullptr;
    if (taskType == TASK_TYPE_PRINTER_REFRESH_QR_CODE) return L"Failed to set fast print code!";
    if (taskType == TASK_TYPE_PRINTER_SET_QR_CODE_STATUS) return L"Failed to refresh fast print code!";
    return nullptr;
}

QrSaveToast QrSaveToastOf(int result) {
    if (result == 1) return {L"Save as succeeded", TOAST_SUCCESS};
    if (result == 0) return {L"Save as failed", TOAST_FAILURE};
    return {nullptr, TOAST_INFO};
}
