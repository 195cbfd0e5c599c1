/*
 * Decides what the print dialog does, with no controls of its own: it reaches tasks, notices and
 * windows through the functions of its Port. Print checks the choice, builds the jobs and posts a
 * first task, whose id Submit stores in m_submissions. Each result handler passes its id through
 * Finish, then posts the next task, lets the user try again or ends the dialog. A free order ends
 * with kEndOk, the other ends with kEndCancel. The route table, notice texts and help addresses
 * that the dialog uses are here too.
 */
#include "desktop/print/printsettingpresenter.h"

#include <utility>

#include "desktop/window/windowkit.h"
#include "task/taskreply.h"

// The table is built on the first call and shared by later ones, so the returned reference stays
// valid. One control may have several rows, told apart by event: range_combo has one for changing
// and one for changed.
const RouteTable<PrintSetAction>& PrintSetRoutes() {
    using A = PrintSetAction;
    static const RouteTable<PrintSetAction> routes = {
        {kEventCommand, L"btn_close", A::Close},
        {kEventCommand, L"btn_cancel", A::Close},
        {kEventCommand, L"btn_print", A::Print},
        {kEventCommand, L"scan_print", A::Print},
        {kEventCommand, L"btn_zoomin", A::ZoomIn},
        {kEventCommand, L"btn_zoomout", A::ZoomOut},
        {kEventCommand, L"btn_previous", A::PreviousPage},
        {kEventCommand, L"btn_next", A::NextPage},
        {kEventCommand, L"btn_more", A::ToggleMore},
        {kEventCommand, L"btn_advance_feature", A::AdvanceFeature},
        {kEventCommand, L"btn_none_trace_tip", A::TracelessTip},
        {kEventCommand, L"btn_secure_tip", A::SecureTip},
        {kEventCommand, L"btn_add_print", A::AddFiles},
        {kEventCommand, L"empty_panel", A::AddFiles},
        {kEventComboSelChanged, L"printer_combo", A::PrinterChanged},
        {kEventComboSelChanged, L"duplex_combo", A::DuplexChanged},
        {kEventComboSelChanged, L"color_combo", A::ColourChanged},
        {kEventComboSelChanged, L"paper_combo", A::PaperChanged},
        {kEventComboSelChanged, L"direction_combo", A::DirectionChanged},
        {kEventComboSelChanged, L"range_combo", A::RangeChanged},
        {kEventComboSelChanging, L"range_combo", A::RangeChanging},
        {kEventEditNotify, L"range_edit", A::RangeEdited},
        {kEventStateChanged, L"secure_scan_print", A::SecureScanChanged},
        {kEventSelChanging, L"mclv_file_list", A::FileSelChanging},
        {kEventSelChanged, L"mclv_file_list", A::FileSelChanged},
        {kEventCountChange, L"mclv_file_list", A::FileCountChanged},
        {kEventListMenu, L"mclv_file_list", A::FileMenu},
        {kEventKeyDown, L"paper_text", A::PageKey},
    };
    return routes;
}

// replyCode matters only for SubmitFailed; the other notices ignore it.
const wchar_t* PrintSetNoticeText(PrintSetNotice notice, int replyCode) {
    switch (notice) {
        case PrintSetNotice::PrinterGone:
            return PrinterCheckText(PrinterCheck::Gone);
        case PrintSetNotice::PrinterNotShared:
            return PrinterCheckText(PrinterCheck::NotShared);
        case PrintSetNotice::PrinterOffline:
            return PrinterCheckText(PrinterCheck::Offline);
        case PrintSetNotice::InvalidRange:
            return L"Please enter a valid range";
        case PrintSetNotice::WhiteListFailed:
            return L"The printer's free list could not be checked, please try again";
        case PrintSetNotice::SubmitFailed:
            return SubmitFailureText(replyCode);
        case PrintSetNotice::WrongAmount:
            return L"Printing failed, wrong amount";
    }
    // Reached only by a value that no case lists, so the caller gets an empty text and not a null
    // pointer.
    return L"";
}

// An empty result means there is no page to open: either no host is given or the action is not one
// of the two tips.
std::string PrintHelpPage(PrintSetAction which, const std::string& webHost) {
    if (webHost.empty()) return {};
    switch (which) {
        case PrintSetAction::TracelessTip:
            return "https://" + webHost + "/guideTraceless";
        case PrintSetAction::SecureTip:
            return "https://" + webHost + "/secureGuide";
        default:
            return {};
    }
}

CPrintSettingPresenter::CPrintSettingPresenter(Port port) : m_port(std::move(port)) {}

// The request is used up here, so a second call leaves a later change of m_selection alone.
void CPrintSettingPresenter::Init() {
    if (m_hdRequest) {
        m_selection.highPrint = 2;
        m_hdRequest = false;
    }
}

// A refused check returns before anything is saved or posted, so the dialog stays open for another
// choice.
void CPrintSettingPresenter::Print(const _HostPrinterInfo& chosen, const PrintOptions& options,
                                   const ArrayStruct<PrintFileData>& files, int documentPages) {
    if (Busy() || m_endCode != 0 || files.empty()) return;
    _HostPrinterInfo printer = chosen;
    // The printer is looked up again because the chosen record may be out of date. Secure scan
    // skips this and builds its jobs with the record as passed in.
    if (!options.secureScan) {
        printer = m_port.findPrinter(chosen.id);
        switch (CheckPrinterForPrint(printer, chosen.id)) {
            case PrinterCheck::Gone:
                m_port.notify(PrintSetNotice::PrinterGone, 0);
                return;
            case PrinterCheck::NotShared:
                m_port.notify(PrintSetNotice::PrinterNotShared, 0);
                return;
            case PrinterCheck::Offline:
                m_port.notify(PrintSetNotice::PrinterOffline, 0);
                return;
            case PrinterCheck::Ok:
                break;
        }
    }
    // The typed range is checked only for a single file, as documentPages is one document's page
    // count.
    if (options.rangeMode == 1 && files.size() == 1 && !ValidatePageRange(options.rangeText, documentPages)) {
        m_port.notify(PrintSetNotice::InvalidRange, 0);
        return;
    }
    m_port.saveOptions(options);
    const ArrayStruct<_PrintInfo> jobs = BuildPrintJobs(files, printer, options, m_selection);
    if (options.secureScan) m_scanPrintChosen = true;
    // Only a chargeable printer without secure scan asks the white list first; other jobs go
    // straight to the batch print.
    const int id = printer.IsChargeable() && !options.secureScan ? m_port.postWhiteList(jobs, printer.id)
                                                                 : m_port.postBatchPrint(jobs);
    Submit(id);
}

void CPrintSettingPresenter::Submit(int id) {
    if (id < 0) {
        // The queue refused it (the dialog is ending): nothing runs.
        m_port.notify(PrintSetNotice::SubmitFailed, -1);
        // With another submission still running, the dialog stays busy until that one finishes.
        if (m_submissions.empty()) m_port.setBusy(false);
        return;
    }
    // Read before the insert, so that the port hears only of the change from idle to busy.
    const bool wasBusy = Busy();
    m_submissions.insert(id);
    if (!wasBusy) m_port.setBusy(true);
}

// Takes the id out, so each result counts once. False means the result must be dropped: its id is
// unknown or already handled, or the dialog has ended.
bool CPrintSettingPresenter::Finish(int taskId) {
    if (m_endCode != 0 || m_submissions.erase(taskId) == 0) return false;
    return true;
}

// Code 0 prints free of charge, 1 asks for the price, and anything else gives a notice.
void CPrintSettingPresenter::OnWhiteListResult(int taskId, int code, const ArrayStruct<_PrintInfo>& jobs) {
    if (!Finish(taskId)) return;
    if (code == 0) {
        Submit(m_port.postBatchPrint(jobs));
    } else if (code == 1) {
        Submit(m_port.postPrice(jobs));
    } else {
        m_port.notify(PrintSetNotice::WhiteListFailed, 0);
    }
    // Submit may just have added the next task; the controls come back only if none was.
    if (!Busy()) m_port.setBusy(false);
}

void CPrintSettingPresenter::OnPriceResult(int taskId, int code, const PayPrintObject& price, int replyCode) {
    if (!Finish(taskId)) return;
    m_port.setBusy(false);
    if (code != 0) {
        m_port.notify(PrintSetNotice::SubmitFailed, replyCode);
        return;
    }
    double amount = 0;
    // An amount of 0 passes and goes to the pay dialog; a negative or unreadable one ends the
    // dialog.
    if (!ParsePayPrice(price.payPrice.str(), &amount) || amount < 0) {
        m_port.notify(PrintSetNotice::WrongAmount, 0);
        m_port.deleteStampedPreviews();
        End(kEndCancel);
        return;
    }
    // The dialog ends with kEndCancel whatever runPay returns, since kEndOk stands for a free
    // order.
    m_port.runPay(price);
    m_port.deleteStampedPreviews();
    End(kEndCancel);
}

void CPrintSettingPresenter::OnBatchPrintResult(int taskId, int code, int replyCode) {
    if (!Finish(taskId)) return;
    m_port.setBusy(false);
    if (code != 0) {
        m_port.notify(PrintSetNotice::SubmitFailed, replyCode);
        return;
    }
    // The argument is keepPdfs: true only when isHostPrinter is set and answers true.
    m_port.releaseFiles(m_port.isHostPrinter && m_port.isHostPrinter());
    m_port.deleteStampedPreviews();
    End(kEndOk);
}

// Returns false and changes nothing while a submission runs or after the end.
bool CPrintSettingPresenter::Close() {
    if (Busy() || m_endCode != 0) return false;
    m_port.releaseFiles(false);
    m_port.deleteStampedPreviews();
    m_port.clearTemplates();
    End(kEndCancel);
    return true;
}

// Unlike Close, this does not wait for a submission: the ids are dropped, so late results fail in
// Finish.
void CPrintSettingPresenter::MainWindowClosed() {
    if (m_endCode != 0) return;
    m_submissions.clear();
    m_port.releaseFiles(false);
    m_port.deleteStampedPreviews();
    m_port.clearTemplates();
    End(kEndCancel);
}

void CPrintSettingPresenter::End(int code) {
    // Set before the port calls, so that a result or a close arriving during them is ignored. The
    // guards test for nonzero, so an end code must not be 0.
    m_endCode = code;
    // Every end cancels what still runs (template lists, stamped previews).
    m_port.cancelTasks();
    m_port.end(code);
}
