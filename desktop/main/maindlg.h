// CMainDlg: the desktop program's main window ("LAYOUT:XML_MAINWND").
//
// It holds the printer area's page states (0 scanning, 1 no printer to add,
// 2 printers found, 3 loading, 4 the signed-in panel), the tray icon, the
// hand-over of a second start's command line, the quitting, the routing of
// its control events (mainpages.h) and of the results of the tasks it
// starts, and the push connection with host printing: its host-print
// controller (task/hostprintcontroller.h) runs one CHostPrintTask per cloud
// printer of this computer and sends their results to the cloud as the
// job's status "2" or "3".
//
// It is built on the window kit (desktop/window): its task results come
// typed to the continuations they were posted with, and the push
// connection's messages, the scan thread's answer, the update thread's
// reports, sign-on changes, a second start's hand-over and a quit asked
// for by a signal come through Mailbox(), each on the UI thread and only
// while the window is open.  It takes no window message of its own: the
// kit's hooks bring it the showing, sizing and presses, the tray icon's
// press and the tray menu's commands.  The code is split by aspect:
// maindlg.cpp (object, initialisation, account state), maindlg_pages.cpp
// (page states, control events), maindlg_tasks.cpp (tasks and their
// results), maindlg_pushes.cpp (pushed messages), maindlg_shell.cpp (tray,
// hand-over, quitting, the kit's hooks) and maindlg_panels.cpp (the account
// panel, the printer and share pages); the parts that keep their
// own state are classes of their own, each a member of the window:
// CMainAddFiles (documents to print), CMainQueue (the print queue), CMainSharePage (the "My share" page),
// CMainAdvancePage (the advanced-features page), CMainAdvert (the advertisement), CMainScanPage (the scan of
// this computer's printers) and CMainUpdates (the software update).
//
// Threads: everything runs on the UI thread, except OnMessage (the push
// connection's thread) and the scan thread, which hand their work to the
// mailbox and wait for it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/advancefeaturerecords.h"
#include "common/records/advertiseinfo.h"
#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "desktop/main/handover.h"
#include "desktop/main/mainaddfiles.h"
#include "desktop/main/mainadvance.h"
#include "desktop/main/mainadvert.h"
#include "desktop/main/mainpages.h"
#include "desktop/main/mainpanels.h"
#include "desktop/main/mainqueue.h"
#include "desktop/main/mainscan.h"
#include "desktop/main/mainshare.h"
#include "desktop/main/mainupdates.h"
#include "desktop/printer/printeradd.h"
#include "desktop/window/windowkit.h"
#include "platform/soui/core/sevent.h"
#include "socket/websocketclient.h"
#include "task/adverttask.h"
#include "task/hostprintcontroller.h"
#include "task/pushreactions.h"
#include "task/sharetask.h"
#include "task/taskresult.h"

class CHostPrintersModule;
class CLoginUtil;
class CPrintMcAdapter;
class CPrinterMcAdapter;
class CSharePrinterMcAdapter;
class CShareUserInfoAdapter;
class SMenuExFix;
class SShellNotifyIcon;
class PaidPrintStarter;

namespace platform {
class NamedObject;
}

// Tray menu commands.
constexpr SOUI::UINT kTrayCmdOpen = 511;
constexpr SOUI::UINT kTrayCmdQuit = 512;
// WM_CLOSE codes.
constexpr SOUI::WPARAM kCloseQuitSilently = 100;
constexpr SOUI::WPARAM kCloseQuitAndInstall = 1024;

// The connection indicator after a pushed message: connected, not
// connected, or left as it is.  Pure.
enum class IndicatorChange { Keep, Connected, NotConnected };
IndicatorChange IndicatorAfterMessage(int action, const SocketInfo* info);

// The printer-list result: what the window shows.  Pure.
enum class PrinterListOutcome {
    Ignore,    // no data
    ScanPage,  // an empty first list of a non-member: scan this computer
    SignedInPanel,
};
PrinterListOutcome DecidePrinterList(bool hasData, bool empty, bool pending, bool member);

class CMainDlg : public CZarixWindow, public IWebSocketSink, private IPushReactionHost {
public:
    // start: what the program's own arguments ask (hidden, documents).
    explicit CMainDlg(ProgramStart start = {});
    ~CMainDlg() override;

    // IWebSocketSink (on the push connection's thread)
    void OnMessage(int action, SocketInfo* info) override;

    // The handler on the UI thread.
    void OnWebSocketMessage(const SocketInfo* info, int action);

    void SetPageState(int state);
    int GetPageState() const { return m_pageState; }
    void ActivateMainWindow();
    // Ends the program (asks first unless silent while this computer hosts
    // printers).  Inside a modal loop the loops are ended first and the
    // program quits once the outer loop has returned (FinishPendingQuit).
    void QuitApplication(bool silent, bool runSetup);
    // After the application's loop returned: completes a quit asked for
    // inside a modal loop.  True when there was one.
    bool FinishPendingQuit();
    // A second start's hand-over, decided (handover.h): activates the
    // window, quits, or queues the documents for printing.
    void OnHandOver(const HandOver& handOver);
    // A quit asked for by the WM_CLOSE code of another program or a signal:
    // kCloseQuitSilently quits without asking, kCloseQuitAndInstall quits
    // (silently when detail is not 0) and runs the downloaded installer, any
    // other code quits after asking.
    void CloseByCode(SOUI::WPARAM code, SOUI::LPARAM detail);
    // Sign-on changes (from the sign-on receiver, usersystemsink.h): a user
    // signed in, or signed out with a message that says why (may be empty).
    void OnSystemLogin();
    void OnSystemLogOut(const std::wstring& message);

    // The task's id, or -1 when the queue refused it (one of the kind is
    // queued or running).
    int StartPrinterListTask(int typeId);
    // The full printer list, fetched again after a change written to the
    // cloud or pushed from it, or when the user asks again after a failed
    // load.  A fetch already queued or running is refused as a duplicate,
    // yet a running one may have read the list before the change (or be
    // failing as the one before): the fetch is then posted again every
    // kPrinterListAgainMs until it is accepted.
    void FetchPrinterListAgain();
    static constexpr SOUI::UINT_PTR kPrinterListAgainTimerId = 1005;
    static constexpr SOUI::UINT kPrinterListAgainMs = 100;
    void StartPrintListTask();
    void StartPrinterStatusTask();
    void StartListenLoginTask();
    void StartPollStaticTask();
    void ConnectWebSocket();
    void StartHostPrintTasks();
    void CancelHostPrintJob(const SOUI::SStringW& printNo);

    bool IsHiddenStart() const { return m_hiddenStart; }
    bool IsPrinterListPending() const { return m_printerListPending; }
    bool IsConnectedIndicator() const { return m_connected; }
    // The advertisement (mainadvert.h).
    CMainAdvert& AdvertPanel() { return m_advert; }
    // The documents of the starts and hand-overs waiting for the printing
    // road, oldest first.
    std::vector<std::vector<std::wstring>> PendingCommandLines() const { return m_addFiles.Queued(); }
    std::map<int64_t, int> HostPrintTasks() const;
    // The scan of this computer's printers and its page (mainscan.h).
    CMainScanPage& ScanPage() { return m_scanPage; }
    // The four lists' adapters (held by their views; null before the
    // window's initialisation).
    CPrinterMcAdapter* PrinterAdapter() const { return m_printerAdapter; }
    // The "My share" page (mainshare.h).
    CMainSharePage& SharePage() { return m_sharePage; }
    // The advanced-features page (mainadvance.h).
    CMainAdvancePage& AdvancePage() { return m_advancePage; }
    // The print queue (mainqueue.h).
    CMainQueue& Queue() { return m_queue; }
    // Leaving a name edit (friendName_edit, or share_friendName_edit with
    // share): asks the cloud to rename the printer (the label shows the new
    // name once the cloud agreed), or restores the old name when the edit
    // was emptied.  A press anywhere outside the open edit leaves it too.
    void CommitRename(bool share);

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

protected:
    void OnFinalMessage(SOUI::HWND hWnd) override;

private:
    // The window's start: the tray, the lists, the sign-in with a stored
    // ticket, the scan of this computer's printers (once the window is
    // scaled and its mailbox open).
    void OnOpened() override;
    bool OnTimer(SOUI::UINT_PTR id) override;
    // WM_CLOSE: CloseByCode.
    bool OnCloseAsked(SOUI::WPARAM code, SOUI::LPARAM detail) override;
    // The fast-print code offers "Save"/"Copy" under the pointer.
    void OnPointerMoved(SOUI::CPoint at) override;
    void OnPointerLeft() override;
    // The advert's picture follows the window's showing (it is dropped
    // while hidden or minimised); maximised, the window loses its frame's
    // padding and shows the restore button in place of maximise.
    void OnShown(bool shown) override;
    void OnResized(WindowSizing sizing) override;
    // A press outside an open name edit commits it.
    void OnPressed(SOUI::CPoint at) override;
    // The tray icon's press and its menu's "Open" activate the window;
    // "Quit" quits after asking.
    bool OnTrayIconPressed() override;
    bool OnMenuCommand(SOUI::UINT id) override;
    void OnCloseButton();
    void RunAction(MainAction action, SOUI::EventArgs* evt);
    // The parts of RunAction; each answers whether the action was its own.
    bool RunShellAction(MainAction action, SOUI::EventArgs* evt);
    bool RunQueueAction(MainAction action, SOUI::EventArgs* evt);
    bool RunPrinterAction(MainAction action, SOUI::EventArgs* evt);
    bool RunPrinterDialogAction(MainAction action);
    void OnLeftBar(SOUI::EventArgs* evt);
    // The settings button: its menu under the button, then the chosen entry.
    void OnSettingButton();

public:
    // Runs an entry of the settings menu (the about dialog for
    // kSettingCmdAbout, modally over this window).
    void RunSettingCommand(int id);

    // The software update's checks and window (mainupdates.h).
    CMainUpdates& Updates() { return m_updates; }

private:
    // The results of the tasks the window starts (maindlg_tasks.cpp).
    void OnPrinterList(const TaskResult<ArrayStruct<_HostPrinterInfo>>& result);
    void OnPrintList(const TaskResult<ArrayStruct<_PrintInfo>>& result);
    void OnHostPrintResult(const TaskResult<_PrintInfo>& result);
    // What a write of a printer's record changes; a refusal names it.
    enum class PrinterWrite { Rename, Default, Capabilities, Delete };
    // A printer written to (or deleted from) the cloud: the record shown at
    // once and the list again.  A refusal says so and shows the record as
    // it was.
    // refusal: the cloud's own message of a refused write (UTF-8), shown in
    // place of the general text when there is one.
    void OnPrinterWritten(const TaskResult<_HostPrinterInfo>& result, PrinterWrite what,
                          const std::string& refusal = std::string());
    // A printer's record changed in the cloud: its rows and, when selected,
    // its details show the new record before the list is fetched again.
    void ShowChangedPrinter(const _HostPrinterInfo& printer);
    // The details of the selected printer and shared printer shown again
    // from their rows (an edit's text and a label put back).
    void ShowSelectedDetailsAgain();
    // A left press at a point of the window (client coordinates): an open
    // name edit that does not hold the point loses the focus, which commits
    // its name.
    void LeaveRenameEditOutside(SOUI::CPoint at);
    // Writes the printer's record, deletes it, or runs another change of
    // the account's printers (unbind, cancelled share), each followed by
    // the printer list.
    void WritePrinter(const _HostPrinterInfo& printer, PrinterWrite what);
    void DeletePrinterOfAccount(const _HostPrinterInfo& printer);
    void PostPrinterChange(TaskPtrOf<CPrinterShareEndTask> task);
    void ShowConnection(bool connected);
    void ShowUser();
    void ShowToast(const SOUI::SStringW& text, int type);
    // Starts a task made with CWindowTasks::Sink(), each of its results to
    // onDone (Tasks().Post); -1 (the task deleted) while quitting.
    template <ReportingTask Task, class OnDone>
    int Post(Task* task, OnDone onDone) {
        return Post(TaskPtrOf<Task>(std::unique_ptr<Task>(task)), std::move(onDone));
    }
    template <class Reports, class OnDone>
    int Post(TaskPtr<Reports> task, OnDone onDone) {
        if (m_quitting) return -1;
        return Tasks().Post(std::move(task), std::move(onDone));
    }
    // The same for a task whose results nobody needs.
    int Post(CTask* task);

    std::unique_ptr<platform::NamedObject> m_startEvent;
    CWebSocketClient* m_webSocket = nullptr;
    CHostPrintersModule* m_hostPrinters = nullptr;
    CLoginUtil* m_loginUtil = nullptr;
    SShellNotifyIcon* m_tray = nullptr;

    bool m_initialised = false;
    ProgramStart m_start;
    bool m_hiddenStart = false;
    bool m_printerListPending = false;
    // A refused fetch of the printer list waits for kPrinterListAgainTimerId.
    bool m_printerListAgain = false;
    bool m_connected = false;
    bool m_quitting = false;
    bool m_quitPending = false;
    int m_pageState = kPageLoading;

    CHostPrintController m_hostPrint{HostPrintControllerOptions::ForDesktop()};
    // IPushReactionHost: the window's part of the pushed messages' reactions.
    void StartHostPrinting() override;
    void RefreshPrinters() override;
    void RefreshJobs() override;
    void ShowJobChanged(const _PrintInfo& job) override;
    void ShowJobGone(const _PrintInfo& job) override;
    CPushReactions m_pushReactions{*this, PushReactionParts{&m_hostPrint}};

    // ---- the account panel, the printer and share pages and the queue
    // (maindlg_panels.cpp) ----
    void CreateListAdapters();
    // The sign-in buttons or the user, and the left bar's entries for the
    // account's kind; the page shown stays as the user chose it.
    void ShowAccountPanel(bool signedIn);
    // The left bar on its first entry (the queue), at a sign-in.
    void ShowFirstPage();
    void ClearAccountLists();
    void FillPrinterLists(const ArrayStruct<_HostPrinterInfo>& printers);
    void UpdatePrinterCount(int count);
    void ShowPrinterDetails(int row);
    void ShowPrinterQrCode(const _HostPrinterInfo& printer);
    // Shows and plays a busy spinner of the layout, or stops and hides it.
    void ShowSpinner(const wchar_t* name, bool on);
    void OnPrinterRowClick();
    void OnBtnMore();
    void OnBtnShareMore();
    void OnLoginClick(SOUI::SWindow* sender);
    void RunUserCommand(int id);
    void OnListSubButton(SOUI::EventArgs* evt);
    void SetDefaultPrinter();
    void DeletePrinter();
    // The selected printer's fault alarm (not for enterprise members).
    void ShowAlarmSettingDlg();
    // The share dialog for the selected printer of the share list (true) or
    // of the printer list (false), then the printer list again.
    void ShowShareDlg(bool fromSharePage);
    // The share dialog for one printer of the account, then the list again.
    void ShowShareDlgFor(const _HostPrinterInfo& printer);
    // "Add device": the find-device dialog (not for enterprise members),
    // then the printer list again and the settings or the sharing of the
    // printer added.
    void OnBtnAddPrinter();
    // The printer-parameters dialog for that printer of the account; its
    // change goes to the cloud.
    void ShowPrinterSettingDlg(const _HostPrinterInfo& printer);
    // The same for a printer just added from this computer, by its serial
    // (a printer of another computer may have the same one).
    void ShowAddedPrinterSettingDlg(const SOUI::SStringW& serial);
    // The printer at the current row of the printers list (of the share
    // list with share), an empty record without one.
    _HostPrinterInfo SelectedPrinter(bool share = false) const;
    // Shows a menu under a control (x moved left by 5 dp) and answers the
    // chosen id (0 for none, -1 when the menu could not load).
    int TrackMenuUnder(const wchar_t* menuRes, const wchar_t* control,
                       const std::function<void(SMenuExFix&)>& prepare = {});
    // A box with OK and Cancel over the window: true on OK.
    bool Confirm(const SOUI::SStringW& text);

    CPrinterMcAdapter* m_printerAdapter = nullptr;

    // Selects the left bar's entry of a page (its item data) and shows the
    // page, unless the entry is selected already.
    void ShowLeftBarEntryOf(long page);
    CMainAdvancePage m_advancePage{*this, [this] { m_addFiles.AddByChoosing(true); },
                                   [this] { return m_quitting; }};
    CMainAdvert m_advert{*this, [this] { return m_quitting; }};

    // The documents to print (mainaddfiles.h).
    CMainAddFiles m_addFiles;
    CMainScanPage m_scanPage;
    CMainQueue m_queue{*this,
                       MainQueuePort{[this](const SOUI::SStringW& text, int type) { ShowToast(text, type); },
                                     [this](const SOUI::SStringW& text) { return Confirm(text); },
                                     [this] { return m_quitting; }, [this] { StartPrintListTask(); }}};
    CMainSharePage m_sharePage{
        *this, MainSharePort{[this](const SOUI::SStringW& text, int type) { ShowToast(text, type); },
                             [this](const SOUI::SStringW& text) { return Confirm(text); },
                             [this] { return m_quitting; }, [this] { ShowShareDlg(true); }}};
    CMainUpdates m_updates{*this, [this](bool silent, bool install) { QuitApplication(silent, install); }};
};
