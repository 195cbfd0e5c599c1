// The rules of the fast-print code dialog (CPrinterQrcodeDlg,
// qrcodedlg.h), without a window: its routes, which layer the code area
// shows, when OK is offered, the toasts of failed tasks and of save, and
// the poster message's parameters.
#pragma once

#include <cstdint>

#include "common/records/printerrecords.h"
#include "desktop/window/routetable.h"
#include "platform/soui/core/sdef.h"

enum class QrAction { Close, Apply, Poster, NewCode, Copy, Save, Changed };
const RouteTable<QrAction>& QrRoutes();

// The code's on/off state as the service spells it; only "enabled" is on.
bool QrEnabled(const SOUI::SStringW& qrStatus);
const wchar_t* QrStatusOf(bool on);

// The code area shows one layer.  Loading also means: fetch the image.
enum class QrLayer { NotEnabled, Loading, Code };
QrLayer QrLayerOf(const SOUI::SStringW& qrStatus, bool imageExists);

// OK is offered while a check box differs from what is stored.
bool QrOkEnabled(bool openChecked, bool printChecked, const SOUI::SStringW& qrStatus, bool storedPrintPoster);

// The failure toast of a task type: a new code (13) that failed says the
// code could not be set, an on/off change (14) that failed that it could
// not be refreshed; other types and successes show nothing (null).
const wchar_t* QrFailureText(int taskType, int code);

// What the save answered: 1 saved, 0 failed, 2 cancelled (no toast, null).
struct QrSaveToast {
    const wchar_t* text;
    int type;
};
QrSaveToast QrSaveToastOf(int result);
