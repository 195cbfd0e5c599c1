// The print-settings dialog's road from "Print" to the end, without a
// window: the printer check, the custom range check, the jobs, the
// submission chain (free printer or secure scan printing: the batch print;
// a charging printer: the white list, then the batch print or the price and
// the pay dialog), the busy state, closing, and the routes of the dialog's
// control events.  CPrintSettingDlg (printsettingdlg.h) shows what this
// decides; the tests drive it from tables.
//
// Busy means a submission task of this dialog is running: it is tied to the
// ids of the submission tasks, so a template-list or preview result that
// comes meanwhile does not end it.  A submission that fails keeps every
// option and the advanced selection (its margin and watermark too), so
// "Print" again submits the same job.  A white-list question that could not
// be asked is its own failure: the user is told to try again and is not
// sent down the paid road.  Every end of the dialog cancels its tasks with
// their sinks detached.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "common/records/payrecords.h"
#include "desktop/print/printsettingrules.h"
#include "desktop/window/routetable.h"

enum class PrintSetAction {
    Close,
    Print,
    ZoomIn,
    ZoomOut,
    PreviousPage,
    NextPage,
    ToggleMore,
    AdvanceFeature,
    TracelessTip,
    SecureTip,
    AddFiles,
    PrinterChanged,
    DuplexChanged,
    ColourChanged,
    PaperChanged,
    DirectionChanged,
    RangeChanged,
    RangeChanging,
    RangeEdited,
    SecureScanChanged,
    FileSelChanging,
    FileSelChanged,
    FileCountChanged,
    FileMenu,
    PageKey,
};

// The event ids of the dialog's combos, edit and lists besides the kit's.
enum PrintSetEventId {
    kEventComboSelChanged = 19000,
    kEventComboSelChanging = 19026,
    kEventEditNotify = 16000,
    kEventListMenu = 13022,
};

// Every route of the print-settings dialog.
const RouteTable<PrintSetAction>& PrintSetRoutes();

// What the dialog tells the user.  Toasts unless said otherwise; the view
// shows the source text translated.
enum class PrintSetNotice {
    PrinterGone,
    PrinterNotShared,
    PrinterOffline,
    InvalidRange,     // "Please enter a valid range"
    WhiteListFailed,  // the free-list question failed: try again
    SubmitFailed,     // by the reply's code (SubmitFailureText)
    WrongAmount,      // message box "Printing failed, wrong amount"
};
// The source text of a notice; replyCode chooses among the submission
// failures.
const wchar_t* PrintSetNoticeText(PrintSetNotice notice, int replyCode = 0);

// The cloud's address of the two help pages ("/guideTraceless",
// "/secureGuide") on the web site's https host.
std::string PrintHelpPage(PrintSetAction which, const std::string& webHost);

class CPrintSettingPresenter {
public:
    struct Port {
        // The account's printer of that id now (a default record when gone).
        std::function<_HostPrinterInfo(int64_t id)> findPrinter;
        // Stores the chosen paper, duplex, colour and flip as the next
        // dialog's defaults.
        std::function<void(const PrintOptions& options)> saveOptions;
        // Start the submission tasks; each answers its id, or -1.
        std::function<int(const ArrayStruct<_PrintInfo>& jobs, int64_t printerId)> postWhiteList;
        std::function<int(const ArrayStruct<_PrintInfo>& jobs)> postBatchPrint;
        std::function<int(const ArrayStruct<_PrintInfo>& jobs)> postPrice;
        // Cancels every task of the dialog, sinks detached.
        std::function<void()> cancelTasks;
        // The controls disabled and the loading line shown while busy.
        std::function<void(bool busy)> setBusy;
        // Hides the dialog and runs the pay dialog over it; answers its end
        // code.
        std::function<int(const PayPrintObject& price)> runPay;
        // Closes the previewed document and deletes the files' thumbnails
        // and, unless keepPdfs, their local PDFs.
        std::function<void(bool keepPdfs)> releaseFiles;
        std::function<void()> deleteStampedPreviews;
        // Empties the advanced-feature template lists.
        std::function<void()> clearTemplates;
        std::function<void(PrintSetNotice notice, int replyCode)> notify;
        std::function<void(int code)> end;
        // This computer serves cloud printers: its local PDFs stay after a
        // print (host printing reads them).
        std::function<bool()> isHostPrinter;
    };

    explicit CPrintSettingPresenter(Port port);

    // Set before the dialog opens: the job prints in high quality (flag 2)
    // unless the advanced setting changes it.  Applied once by Init.
    void SetHighDefinitionRequest(bool on) { m_hdRequest = on; }
    void Init();

    AdvancePrintSelection& Selection() { return m_selection; }
    const AdvancePrintSelection& Selection() const { return m_selection; }

    // "Print" with the chosen printer (as the combo lists it), the options
    // and the file list.  Nothing while busy.
    void Print(const _HostPrinterInfo& chosen, const PrintOptions& options,
               const ArrayStruct<PrintFileData>& files, int documentPages);

    // Results of the submission tasks; a result of a task that is not one
    // of this dialog's running submissions is dropped.
    // White list: 0 on the list, 1 not on it, TASK_RESULT_CALL_FAILED not
    // asked; jobs: the task's jobs.
    void OnWhiteListResult(int taskId, int code, const ArrayStruct<_PrintInfo>& jobs);
    // Price: code 0 with the price; otherwise the reply's code (-1: none).
    void OnPriceResult(int taskId, int code, const PayPrintObject& price, int replyCode);
    // Batch print: code 0 accepted; otherwise the reply's code (-1: none).
    void OnBatchPrintResult(int taskId, int code, int replyCode);

    // Close, Cancel, the window's close: nothing while busy; otherwise the
    // files and stamped previews are deleted, the tasks cancelled, the
    // templates emptied and the dialog ends with kEndCancel.  True when it
    // ended.
    bool Close();
    // The main window closes (sign-out, quitting): ends even while busy.
    void MainWindowClosed();

    bool Busy() const { return !m_submissions.empty(); }
    bool ScanPrintChosen() const { return m_scanPrintChosen; }
    const std::set<int>& Submissions() const { return m_submissions; }
    int EndCode() const { return m_endCode; }

private:
    void Submit(int id);
    bool Finish(int taskId);
    void End(int code);

    Port m_port;
    AdvancePrintSelection m_selection;
    bool m_hdRequest = false;
    bool m_scanPrintChosen = false;
    std::set<int> m_submissions;  // running submission tasks
    int m_endCode = 0;
};
