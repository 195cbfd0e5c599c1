// CPrintSettingDlg: the print-settings dialog ("LAYOUT:XML_OPTION_DLG",
// translation context "dlg_print_set"): the job's files, a paged preview of
// the selected file exactly as it will print, the printer and its options,
// the page range, traceless and secure scan printing, and "Print".
//
// The main window builds it after the files were converted and uploaded,
// sets the high-definition request when the user came from the HD tile,
// runs it modally and then reads ScanPrintChosen().  It ends with kEndOk
// when a free print order was accepted and kEndCancel otherwise (closed,
// the main window closed, or after the pay dialog).
//
// The rules are in printsettingrules.h and CPrintSettingPresenter; this
// class fills the controls, keeps the preview's print parameters (made from
// the job the dialog would submit, so the preview is what prints), starts
// the tasks on the window kit and routes the events.
//
// "Advanced features" runs the advanced-setting dialog on the current file
// and takes its choice; "Add files" runs the batch dialog through
// PrintSettingOutside::addFiles, which the main window fills.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/payrecords.h"
#include "common/records/printerrecords.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "desktop/advance/advancesettingdlg.h"
#include "desktop/advance/pagedpreview.h"
#include "desktop/print/printsettingpresenter.h"
#include "desktop/window/windowkit.h"
#include "module/servermodule.h"
#include "platform/component/zarixcomponent.h"
#include "task/advancefeaturetask.h"
#include "task/paytask.h"
#include "task/printtask.h"
#include "task/taskresult.h"

class CPreviewMcAdapter;
class CPreviewFileListMcAdapter;

// What the dialog reaches outside itself.  Each member may stay null for
// the program's own way; tests and the main window fill some.
struct PrintSettingOutside {
    // The account's printers (CHostPrintersModule's copy) and one by id.
    std::function<std::vector<_HostPrinterInfo>()> printers;
    std::function<_HostPrinterInfo(int64_t id)> findPrinter;
    // The submission tasks (CCheckWhiteListTask, CBatchPrintTask,
    // CBatchPrintSettingTask).
    std::function<TaskPtrOf<CCheckWhiteListTask>(ITaskSink* sink, const ArrayStruct<_PrintInfo>& jobs,
                                                 int64_t printerId)>
        makeWhiteList;
    std::function<TaskPtrOf<CBatchPrintTask>(ITaskSink* sink, const ArrayStruct<_PrintInfo>& jobs)>
        makeBatchPrint;
    std::function<TaskPtrOf<CBatchPrintSettingTask>(ITaskSink* sink, const ArrayStruct<_PrintInfo>& jobs)>
        makePrice;
    // Runs the pay dialog over the (hidden) dialog; default RunPayDialog.
    std::function<int(SOUI::HWND owner, const PayPrintObject& price)> runPay;
    // Prints a paid order on a window that outlives this dialog (the main
    // window's PaidPrintStarter).  Default: the task on the process queue
    // without a sink (its failure is only logged).
    std::function<void(const TextIdArray& printNos)> paidPrint;
    // The open-file dialog of the add button.  Default: CUtility::GetOpenFiles.
    std::function<std::vector<std::wstring>(SOUI::HWND owner)> chooseFiles;
    // Adds the chosen files through the batch dialog, which refuses those
    // the job lists already (listed: their source paths): false when it was
    // cancelled, else the converted files to add and the source paths that
    // failed.  Default: CBatchAddDlg modally over owner.
    std::function<bool(SOUI::HWND owner, const std::vector<std::wstring>& chosen,
                       const std::vector<std::wstring>& listed, ArrayStruct<PrintFileData>* added,
                       std::vector<std::wstring>* failed)>
        addFiles;
    // What a printer whose record lists no paper or no sides prints with
    // (printsettingrules.h).  Default: the CUPS queue's default paper and
    // sides when the printer is a queue of this computer, else A4 and
    // one-sided.
    std::function<QueueDefaults(const _HostPrinterInfo& printer)> queueDefaults;
    // The template lists are fetched for the advanced-setting dialog.
    bool fetchTemplates = true;
    // What the advanced-setting dialog reaches outside itself (its
    // template editors).
    AdvanceSettingOutside advance;
    // Where the component library and the thumbnails are (empty: the
    // program folder, the per-user cache folder).
    std::wstring componentFolder;
    std::wstring thumbDir;
};

class CPrintSettingDlg : public CZarixDialog, public ZarixComponent::IPrintNotify {
public:
    // files: the uploaded files; owner: the main window's sink, kept and
    // never called (the dialog's results stay with the dialog).
    CPrintSettingDlg(ArrayStruct<PrintFileData> files, ITaskSink* owner);
    CPrintSettingDlg(ArrayStruct<PrintFileData> files, ITaskSink* owner, PrintSettingOutside outside);
    ~CPrintSettingDlg() override;

    // Source paths whose preview failed before the dialog opened; reported
    // in one toast 100 ms after opening.
    void SetFilePaths(std::vector<std::wstring> failedPaths) { m_failedPaths = std::move(failedPaths); }
    // Before DoModal: the job prints in high quality.
    void SetHighDefinitionRequest(bool on) { m_presenter.SetHighDefinitionRequest(on); }
    // The advanced selection (the advanced-setting dialog's result).
    void SetAdvanceSelection(const AdvancePrintSelection& selection);
    // After DoModal: a submitted job uses secure scan printing.
    bool ScanPrintChosen() const { return m_presenter.ScanPrintChosen(); }

    const CPrintSettingPresenter& Presenter() const { return m_presenter; }
    // What the preview lays out now (the print parameters of the job).
    const DocPrintParam& PreviewParam() const { return m_param; }
    // The file the preview has open: the selected file, or its copy with the
    // advanced selection's stamps once that is made; empty while none.
    const std::wstring& ShownDocument() const { return m_shownDocument; }
    PrintOptions CurrentOptions();
    ArrayStruct<PrintFileData> Files() const;
    int DocumentPages() const { return m_documentPages; }
    int PreviewPageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_currentPage; }
    float Zoom() const { return m_zoom; }
    ITaskSink* OwnerSink() const { return m_ownerSink; }
    // The advanced-setting dialog while "Advanced features" runs it (null
    // otherwise): what a script drives as the user would.
    CAdvanceSettingDlg* AdvanceDialog() const { return m_advanceDlg; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // IPrintNotify (the preview reports its sheets).
    void OnCurrentPageChanged() override;
    void OnPageCountChanged(int count) override;

private:
    static constexpr SOUI::UINT_PTR kTimerPreviewErrors = 1234;
    // The one-shot timer after which the pages beside the shown one are
    // drawn ahead (re-armed by every page change, so it fires once the
    // preview rests).
    static constexpr SOUI::UINT_PTR kTimerRenderAhead = 1235;
    static constexpr unsigned kRenderAheadDelayMs = 80;

    CPrintSettingPresenter::Port MakePort();
    void SetDefaults();
    void OnInitDialog() override;
    bool OnTimer(SOUI::UINT_PTR id) override;
    bool OnCloseAsked(SOUI::WPARAM, SOUI::LPARAM) override;
    // The main window goes (sign-out, quitting): the dialog ends even while
    // a submission runs, its tasks cancelled.
    void OnMainWindowClose() override;
    // The lists of templates that the advanced settings offer.
    void FetchTemplates();
    // The stamping task's answer for the copy planned at `planned`: the copy
    // made, nothing stamped (the task answered the document itself), or its
    // failure.
    void OnStamped(const std::wstring& planned, const TaskResultOf<CPreviewAdvanceTask>& r);
    bool Run(PrintSetAction action, SOUI::EventArgs* evt);

    // Options.
    void FillPrinters();
    void OnPrinterChanged();
    void FillOptions(const OptionChoices& choices);
    // The printer's options with a choice (PrinterOptionChoices with the
    // printer's queue defaults where its record needs them).
    OptionChoices ChoicesOf(const _HostPrinterInfo& printer, int paper, int colour, int duplex, int turn);
    void OnSecureScanChanged(SOUI::EventArgs* evt);
    void OnMore();
    // The preview.
    void RefreshPreviewParam();
    void LoadPreview(bool reset);
    void UpdatePageText();
    // Draws the sheets before and after the shown one through the preview's
    // component into a scratch image, in the box and with the parameters
    // their rows will use, so that the component keeps their images and a
    // turn to them draws from memory instead of rendering the page anew
    // (about 60 ms each: a page is rendered by a separate process).  Runs on
    // the UI thread while the preview rests; a page already kept costs a
    // copy of its image.
    void RenderAhead();
    void ScrollToPage(int page);
    void SetZoom(float zoom);
    void OnPageKey(SOUI::EventArgs* evt);
    bool OnWheel(SOUI::WPARAM wParam, SOUI::LPARAM lParam) override;
    // Files and ranges.
    void OnFileSelChanged(int row);
    void OnFileCountChanged(int count);
    void OnFileMenu(SOUI::EventArgs* evt);
    void OnAddFiles();
    // "Advanced features": the advanced-setting dialog on the current file;
    // its choice after OK becomes the job's.
    void OnAdvanceFeature();
    void AddFiles(ArrayStruct<PrintFileData> files);
    void OnRangeChanged();
    void ApplyCustomRange();
    void ReportPreviewFailures();
    // Submission.
    void Print();
    void SetControlsEnabled(bool enabled);
    void ReleaseFiles(bool keepPdfs);
    void DeleteStampedPreviews();
    void Toast(const std::wstring& text);

    int ComboData(const wchar_t* name, int fallback);
    int ComboSel(const wchar_t* name);

    ArrayStruct<PrintFileData> m_files;
    ITaskSink* m_ownerSink;  // kept, never called
    PrintSettingOutside m_outside;
    CPrintSettingPresenter m_presenter;
    CPreviewMcAdapter* m_preview = nullptr;  // owned by its list view
    CPagedPreview m_pages{*this};
    CPreviewFileListMcAdapter* m_fileList = nullptr;  // owned by its list view
    CAdvanceSettingDlg* m_advanceDlg = nullptr;       // on OnAdvanceFeature's stack while it runs
    std::vector<_HostPrinterInfo> m_printers;
    // The stamped copies this dialog and the advanced dialog asked for and
    // got; deleted with DeleteStampedPreviews.  Never a job's document.
    std::vector<std::wstring> m_stampedPreviews;
    // Planned copies whose stamping made none: not posted again.
    std::set<std::wstring> m_stampsNothing;
    std::vector<std::wstring> m_failedPaths;
    PrintFileData m_currentFile;
    DocPrintParam m_param;
    std::wstring m_shownDocument;  // the file the preview has open
    float m_zoom = 1.0f;
    int m_pageCount = 0;
    int m_currentPage = 0;
    int m_documentPages = 0;
    bool m_showLastPage = false;
    bool m_scanMode = false;
};
