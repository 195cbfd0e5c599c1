/*
 * Passes a function object to the main window's thread, once both it and the window are known to
 * exist.
 */
#include "desktop/uidispatcher.h"

#include "common/appcontext.h"

bool RunOnUiThread(const SOUI::SUiCall& fn) {
    if (!fn) return false;
    SOUI::HWND target = CAppContext::GetInstance().GetMainWnd();
    if (!target) return false;
    return SOUI::SendUiCall(target, fn);
}
