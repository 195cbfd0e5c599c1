/*
 * Connects the main window to CAddFileRoad, which holds the rules for adding documents. Chosen
 * files, drops, posters and queued hand-overs all enter through Road(); the road calls back
 * through its port for dialogs, toasts and printer lists, and ends in OpenPrintSettings. Queue
 * only stores a group of documents, and PrintQueued must run afterwards, with a user signed in, to
 * send the groups on.
 */
#include "desktop/main/mainaddfiles.h"

#include <memory>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/addfile/addtaskdlg.h"
#include "desktop/addfile/batchadddlg.h"
#include "desktop/addfile/smalldialogs.h"
#include "desktop/main/printeddocuments.h"
#include "desktop/pay/paidprint.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/template/templatelistdlg.h"
#include "desktop/template/watermarklistdlg.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "module/hostprintersmodule.h"
#include "platform/namedobject/runtimedir.h"
#include "platform/soui/core/slog.h"
#include "task/printertask.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

// The road's texts are translated in their own context.
SStringW TrRoad(const wchar_t* text) {
    return TrIn(L"add_file", text);
}

std::vector<std::wstring> Wide(const std::vector<SStringW>& paths) {
    std::vector<std::wstring> out;
    out.reserve(paths.size());
    for (const SStringW& p : paths) out.push_back(p.str());
    return out;
}

}  // namespace

CMainAddFiles::CMainAddFiles(CZarixWindow& window, MainAddFilesPort port)
    : m_window(window), m_port(std::move(port)) {}

// Defined here because the header only declares PaidPrintStarter, and the unique_ptr that holds it
// needs the complete type to delete it.
CMainAddFiles::~CMainAddFiles() = default;

// Builds the road on the first call and returns the same one afterwards. The port's callbacks
// capture this, which holds because the road is a member and goes away with this object. They turn
// the road's plain texts and paths into calls on the window, so the road itself needs no window
// handle.
CAddFileRoad& CMainAddFiles::Road() {
    if (m_road) return *m_road;
    CAddFileRoad::Port port;
    port.signedIn = [] { return CUserInfo::IsLogin(); };
    port.printerCount = [] {
        return static_cast<int>(CHostPrintersModule::GetInstance()->GetPrinters().size());
    };
    port.chooseFiles = [this] { return Wide(CUtility::GetOpenFiles(m_window.m_hWnd)); };
    // The road passes untranslated text; it is translated here, in the "add_file" context, before
    // the window's own toast shows it.
    port.toast = [this](const wchar_t* text, int type) { m_port.toast(TrRoad(text), type); };
    port.messageBox = [this](const wchar_t* text) {
        ShowMessageBox(m_window.m_hWnd, TrRoad(text).c_str(), TrRoad(kTextCaption).c_str(), SOUI::MB_OK,
                       m_window.GetScale());
    };
    port.askAddPrinter = [this] {
        return ShowMessageBox(m_window.m_hWnd, TrRoad(kTextNoPrinter).c_str(), TrRoad(kTextCaption).c_str(),
                              SOUI::MB_OKCANCEL, m_window.GetScale(),
                              TrRoad(kTextAddTo).c_str()) == SOUI::IDOK;
    };
    port.addPrinter = [this] { m_port.addPrinter(); };
    port.runAddTask = [this](const std::wstring& path, bool poster,
                             int64_t printerId) -> std::optional<PrintFileData> {
        CAddTaskDlg dlg(path, poster, printerId);
        // Ending the dialog with anything but kEndOk becomes nullopt, so the road can tell a
        // cancelled dialog from a result. runBatch follows the same rule.
        if (dlg.DoModal(m_window.m_hWnd) != kEndOk) return std::nullopt;
        return dlg.Result();
    };
    port.runBatch = [this](const std::vector<std::wstring>& paths) -> std::optional<BatchResult> {
        CBatchAddDlg dlg(paths, {});
        if (dlg.DoModal(m_window.m_hWnd) != kEndOk) return std::nullopt;
        // Both lists travel together: the converted documents and the paths that failed, which
        // later reach the print-settings dialog through OpenPrintSettings.
        return BatchResult{dlg.GetPrintFiles(), dlg.GetFailedFiles()};
    };
    port.refreshPrinters = [this] { m_port.refreshPrinters(); };
    port.openPrintSettings = [this](const ArrayStruct<PrintFileData>& files, std::vector<std::wstring> failed,
                                    bool highDefinition) {
        return OpenPrintSettings(files, std::move(failed), highDefinition);
    };
    port.scanTip = [this] { RunScanTip(m_window.m_hWnd); };
    port.facts = RealFileFacts();
    m_road = std::make_unique<CAddFileRoad>(std::move(port));
    return *m_road;
}

void CMainAddFiles::RegisterDrops() {
    // The empty queue takes drops all over, not only on its drop button.
    RegisterFileDropTargets(m_window, this, {L"btn_drag", L"empty_panel", L"mclv_print_list"});
}

void CMainAddFiles::AddByChoosing(bool highDefinition) {
    Road().OnBtnAddPrint(highDefinition);
}

bool CMainAddFiles::CanDrop() {
    return Road().CanDrop();
}

void CMainAddFiles::OnDropFiles(const std::vector<std::wstring>& names, SOUI::SWindow*) {
    // The dropped names are filtered first, and a drop that leaves no files posts nothing.
    std::vector<std::wstring> files = FilesOfDrop(names, RealFileFacts());
    if (files.empty()) return;
    // Handled once the drag has finished.
    m_window.Mailbox()->Post([this, files = std::move(files)] { Road().AddPaths(files); });
}

bool CMainAddFiles::OpenPrintSettings(const ArrayStruct<PrintFileData>& files,
                                      std::vector<std::wstring> failedPaths, bool highDefinition) {
    // Kept as a member rather than a local so that it outlives the dialog: a paid order may still
    // be printing after this method has returned. Later calls use the same starter.
    if (!m_paidPrint) {
        m_paidPrint = std::make_unique<PaidPrintStarter>(
            m_window.Tasks(),
            [this](const std::wstring& text) { m_port.toast(SStringW(text), TOAST_FAILURE); },
            [this] { m_port.refreshJobs(); });
    }
    PrintSettingOutside outside;
    outside.paidPrint = m_paidPrint->Starter();
    // A kind without templates opens its editor from the advanced settings
    // (a watermark's of the type asked for, "text" or "image").
    outside.advance.runEditor = [](SOUI::HWND parent, AdvanceRow row, const std::wstring& waterMarkType) {
        switch (row) {
            case AdvanceRow::Margin:
                return RunTemplateEditor(parent, TemplateListKind::Margin, {});
            case AdvanceRow::PageNum:
                return RunTemplateEditor(parent, TemplateListKind::PageNumber, {});
            case AdvanceRow::PageHeader:
                return RunTemplateEditor(parent, TemplateListKind::Header, {});
            case AdvanceRow::PageFooter:
                return RunTemplateEditor(parent, TemplateListKind::Footer, {});
            case AdvanceRow::WaterMark: {
                _HostWaterMarkInfo tpl;
                tpl.watermarkType = waterMarkType;
                return RunWaterMarkEditor(parent, tpl);
            }
        }
        // A row outside the cases above counts as a cancelled editor.
        return static_cast<int>(kEndCancel);
    };
    // The dialog's results stay with the dialog: the main window's sink is
    // handed over and never called.
    CPrintSettingDlg dlg(files, CWindowTasks::Sink(), std::move(outside));
    // Both settings must reach the dialog before DoModal, which returns only once the user has
    // finished with it.
    dlg.SetFilePaths(std::move(failedPaths));
    dlg.SetHighDefinitionRequest(highDefinition);
    // A submitted job shows in the queue at once, without waiting for the
    // cloud's push about it.
    if (dlg.DoModal(m_window.m_hWnd) == kEndOk) m_port.refreshJobs();
    // Read from the dialog object after its window has closed, and returned whether or not it
    // ended with kEndOk.
    return dlg.ScanPrintChosen();
}

// The translated poster text takes the place of a file path, and the true flag marks the entry as
// a poster, so no file is chosen. The printer id goes along to the add-task dialog's callback.
void CMainAddFiles::PrintPoster(int64_t printerId) {
    Road().AddPrintFile(TrRoad(kTextPoster).str(), true, printerId);
}

// One call makes one entry, so the documents of a hand-over stay together. Empty lists are dropped
// here, and PrintQueued therefore never sends an empty group down the road.
void CMainAddFiles::Queue(std::vector<std::wstring> files) {
    if (!files.empty()) m_queued.push_back(std::move(files));
}

void CMainAddFiles::PrintQueued() {
    // The dialogs opened below run their own message loop, from which this method can be called
    // again. m_printing makes that inner call return at once; the outer loop then picks up what
    // was queued meanwhile. Without a signed-in user the queue stays untouched for a later call.
    if (!CUserInfo::IsLogin() || m_printing) return;
    m_printing = true;
    // Oldest first; a hand-over that comes while one is shown waits in the
    // queue and follows it.
    while (!m_queued.empty()) {
        // The group is moved out and popped before the road runs, because Queue may append to the
        // deque while a dialog is open. Groups A and B, with C arriving during A, are handled as
        // A, B, C.
        std::vector<std::wstring> paths = std::move(m_queued.front());
        m_queued.pop_front();
        Road().AddHandedOver(paths);
        // The documents the virtual printer left for this hand-over have
        // been taken (printed, or given up by the user).
        RemoveTakenPrintedDocuments(paths, PrintedDocumentFolder(platform::PrivateRuntimeDir()));
    }
    m_printing = false;
}
