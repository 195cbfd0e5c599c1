// CUpdateDlg: the update window ("LAYOUT:XML_UPDATE_DLG", translation
// context "dlg_update"), a non-modal top-level window owned by the main
// window.  States (updatepresenter.h): 0 checking, 1 update offered, 2
// downloading, 3 up to date.
//
// It starts a download (or a repeated check) through its hooks, shows the
// progress and the result the main window hands it, and on a completed
// download asks the program to quit and install (the quit hook, as WM_CLOSE
// 1024 does).  A forced offer cannot be dismissed without quitting: every
// close asks first and then quits the program (as WM_CLOSE 100 does).
//
// Lifetime: made with new, it deletes itself once its window is destroyed;
// before that its on-destroyed callback runs, so that nobody keeps a
// dangling pointer.
// It keeps the latest thread it started; an earlier one is let go (a
// running thread keeps itself alive until its run ends).
#pragma once

#include <functional>
#include <memory>

#include "common/records/updateinfo.h"
#include "desktop/update/updatepresenter.h"
#include "desktop/update/updatethread.h"
#include "desktop/window/windowkit.h"

class CUpdateDlg : public CZarixWindow {
public:
    struct Hooks {
        // Makes and starts a thread of the window: kQuery (a repeated
        // user-started check) or kDownload of offer.  Null when none
        // started.
        std::function<std::shared_ptr<CUpdateThread>(int mode, const update_info& offer)> start;
        // A message box over the window; answers the button id (IDOK, ...).
        // Default: ShowMessageBox.
        std::function<int(SOUI::HWND owner, const SOUI::SStringW& text, const SOUI::SStringW& caption,
                          const SOUI::SStringW& ok, const SOUI::SStringW& cancel)>
            ask;
        // Runs when the window has been destroyed, before the object goes.
        std::function<void(CUpdateDlg*)> onDestroyed;
        // Asks the program to quit once this window is gone, without asking
        // the user when silent, running the downloaded installer after it
        // when install.
        std::function<void(bool silent, bool install)> quit;
    };

    explicit CUpdateDlg(Hooks hooks);
    ~CUpdateDlg() override;

    void SetState(int state);
    int GetState() const { return m_state; }
    void SetUpdateInfo(const update_info& offer);
    const update_info& Offer() const { return m_offer; }
    void SetProgress(int percent);
    void DownloadRes(bool success, int failure);
    void OnRetry();
    void StartDownload();
    // Closes the window (skipQuestion: after a completed download, without
    // the forced-upgrade question and without quitting).  The object may
    // be gone when this returns.
    void OnClose(bool skipQuestion = false);
    void ShowErrorPrompt(const SOUI::SStringW& text);
    const std::shared_ptr<CUpdateThread>& Thread() const { return m_thread; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

protected:
    void OnFinalMessage(SOUI::HWND hWnd) override;

private:
    void OnOpened() override;
    bool OnCloseAsked(SOUI::WPARAM, SOUI::LPARAM) override;
    void RunAction(UpdateAction action);
    int Ask(const SOUI::SStringW& text, const SOUI::SStringW& caption, const SOUI::SStringW& ok,
            const SOUI::SStringW& cancel);

    Hooks m_hooks;
    int m_state = kUpdateChecking;
    update_info m_offer;
    std::shared_ptr<CUpdateThread> m_thread;
    bool m_closing = false;
};
