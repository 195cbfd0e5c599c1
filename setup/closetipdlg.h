// The running-program tip: the desktop program runs, so its files cannot
// change.  Built from "LAYOUT:XML_SETUP_TIP" (translation context
// "setup_tip"); its end code is one of kCloseTip* (setupwizard.h):
//   kCloseTipForce  "强制关闭并继续" (id 1, also Enter): the program was ended
//                   (forceClose ran) and the setup goes on;
//   kCloseTipRetry  "重试" (id 4): look again, the program untouched;
//   kCloseTipExit   "退出" (id 2), the caption's close button or Escape.
// The caller looks for the program again afterwards and shows a new tip
// while it still runs.
#pragma once

#include <sys/types.h>

#include <functional>

#include "platform/soui/ui/shostwnd.h"

class CCloseTipDlg : public SOUI::SHostDialog {
public:
    // forceClose ends the program pid (asks it to quit, then ends the
    // process); it runs on the dialog's thread before the dialog ends.
    CCloseTipDlg(pid_t pid, bool uninstall, std::function<void(pid_t)> forceClose);

    // The tip's second line for an uninstallation (the layout holds the one
    // for an installation).
    static const wchar_t* UninstallTip();

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;
    SOUI::BOOL ProcessWindowMessage(SOUI::HWND hWnd, SOUI::UINT uMsg, SOUI::WPARAM wParam,
                                    SOUI::LPARAM lParam, SOUI::LRESULT& lResult,
                                    SOUI::DWORD dwMsgMapID = 0) override;

private:
    pid_t m_pid;
    bool m_uninstall;
    std::function<void(pid_t)> m_forceClose;
};
