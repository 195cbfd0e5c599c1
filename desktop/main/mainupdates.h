// CMainUpdates: the main window's part of the software update: the checks
// it starts (at a hidden start's first activation, after a sign-in, from
// the settings menu), the update thread's answers, and the update window
// it opens over the main window.
//
// It owns the window's update threads and the update window while one is
// open.  Everything runs on the UI thread: the threads' reports come
// through the main window's mailbox, posted in order, and are dropped once
// the window has gone.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/jsonstruct.h"
#include "desktop/window/windowkit.h"

class CUpdateDlg;
class CUpdateThread;
class update_info;

class CMainUpdates {
public:
    // window: the main window (owner of the update window and of the
    // prompts; its mailbox carries the threads' reports).  quit(silent,
    // install): the quit the update window asks for, run once it has gone.
    CMainUpdates(CZarixWindow& window, std::function<void(bool silent, bool install)> quit);
    ~CMainUpdates();
    CMainUpdates(const CMainUpdates&) = delete;
    CMainUpdates& operator=(const CMainUpdates&) = delete;

    // Starts an update check; a user-started one shows the update window at
    // once and reports every answer.
    void Check(bool userInitiated);
    // The update window while one is open, else null.
    CUpdateDlg* Dialog() const { return m_dialog; }
    // The window goes: the update window is destroyed, every update thread
    // this object started is cancelled and waited for a bounded time (none
    // may write Settings.ini or use the network library once the program
    // ends).
    void End();

    // The update thread's answers, on the UI thread.
    void OnResult(const ResObjStruct<update_info>* reply);
    void OnProgress(int percent);
    void OnDownloaded(bool ok, int failure);

private:
    // Makes and starts an update thread reporting here; null when it could
    // not start.
    std::shared_ptr<CUpdateThread> StartThread(int mode, const update_info& offer, bool userInitiated);
    // Makes the update window (owned by the main window, centred over it).
    CUpdateDlg* CreateDialog();
    void EndThreads();

    CZarixWindow& m_window;
    std::function<void(bool, bool)> m_quit;
    std::shared_ptr<CUpdateThread> m_checks;  // the window's own checks
    // The update window's threads (a download, a repeated check).
    std::vector<std::weak_ptr<CUpdateThread>> m_started;
    CUpdateDlg* m_dialog = nullptr;  // deletes itself when closed
};
