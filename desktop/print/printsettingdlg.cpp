/*
 * Runs the print-settings dialog: it previews the current file, collects the print options from
 * the controls and passes the submission to m_presenter. Control events enter at _HandleEvent, are
 * matched with the route table and end in Run; the presenter acts back on the window only through
 * the callbacks built in MakePort. Background work is posted through Tasks(), and its results come
 * back as callbacks to the presenter, to OnStamped or to the template store. m_currentFile,
 * m_shownDocument, m_currentPage and m_pageCount are shared by the file list, the preview and the
 * page controls, so a file change resets them before the new document is loaded.
 */
#include "desktop/print/printsettingdlg.h"

#include <cairo.h>

#include <algorithm>
#include <utility>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/adapter/previewfilelistmcadapter.h"
#include "desktop/adapter/previewmcadapter.h"
#include "desktop/addfile/batchadddlg.h"
#include "desktop/advance/advancepreviewkey.h"
#include "desktop/pay/paydlg.h"
#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smenuexfix.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/spreviewctrl.h"
#include "desktop/uicontrol/stoast.h"
#include "module/advanfeaturesmodule.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/sfocus.h"
#include "platform/soui/ui/spanel.h"
#include "task/paytask.h"
#include "task/printtask.h"
#include "task/templatetask.h"
#include "usersystem/loginutil.h"

using namespace SOUI;

namespace {

// Counts the files already listed as well as the newly chosen ones. The two messages in OnAddFiles
// spell out 10, so a new limit needs new texts and translations too.
constexpr int kMaxFiles = 10;
constexpr UINT kVkReturn = 13;
// The checked bit of a window's state word. OnSecureScanChanged uses it twice: to see whether the
// bit changed at all, and to read its new value.
constexpr DWORD kStateChecked = 4;

// The default for m_outside.addFiles. The two output lists are written only when the batch dialog
// ends with kEndOk; on false the caller's lists are as they were.
bool RunBatchAdd(HWND owner, const std::vector<std::wstring>& chosen, const std::vector<std::wstring>& listed,
                 ArrayStruct<PrintFileData>* added, std::vector<std::wstring>* failed) {
    CBatchAddDlg dlg(chosen, listed);
    if (dlg.DoModal(owner) != kEndOk) return false;
    *added = dlg.GetPrintFiles();
    *failed = dlg.GetFailedFiles();
    return true;
}

// A null window is passed over, so callers can hand in the result of Ctl unchecked when a layout
// lacks the control.
void SetShown(SWindow* w, bool shown) {
    if (w) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

void SetEnabled(SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

// The class is checked before the cast, so a control of another kind under the same name gives
// null, just as a missing one does. Callers need one null check for both.
SComboBox* AsCombo(SWindow* w) {
    return w && w->IsClass(SComboBox::GetClassName()) ? static_cast<SComboBox*>(w) : nullptr;
}

// A "%d" text filled without the locale.
SStringW Filled(const SStringW& format, std::initializer_list<int> numbers) {
    // Numbers go into the "%d" places from left to right: L"%d/%d, total %d" with {2, 5, 5} gives
    // "2/5, total 5". Numbers left over are dropped.
    std::wstring out;
    const std::wstring f = format.str();
    auto next = numbers.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        // Once the numbers run out this no longer matches, and a further "%d" is copied out as
        // plain text instead of reading past the list.
        if (f[i] == L'%' && i + 1 < f.size() && f[i + 1] == L'd' && next != numbers.end()) {
            out += std::to_wstring(*next++);
            ++i;
        } else if (f[i] == L'%' && i + 1 < f.size() && f[i + 1] == L'%') {
            out += L'%';
            ++i;
        } else {
            out += f[i];
        }
    }
    return SStringW(out.c_str());
}

}  // namespace

// An empty PrintSettingOutside leaves every hook for SetDefaults to fill, so this form works with
// the real printers, tasks and dialogs.
CPrintSettingDlg::CPrintSettingDlg(ArrayStruct<PrintFileData> files, ITaskSink* owner)
    : CPrintSettingDlg(std::move(files), owner, PrintSettingOutside{}) {}

// MakePort runs in the initialiser list, before SetDefaults has filled m_outside. That works
// because the port's callbacks hold only this and look up m_outside when they are called; reading
// a hook while the port is built would find it unset.
CPrintSettingDlg::CPrintSettingDlg(ArrayStruct<PrintFileData> files, ITaskSink* owner,
                                   PrintSettingOutside outside)
    : CZarixDialog(L"LAYOUT:XML_OPTION_DLG", L"dlg_print_set"),
      m_files(std::move(files)),
      m_ownerSink(owner),
      m_outside(std::move(outside)),
      m_presenter(MakePort()) {
    SetDefaults();
}

CPrintSettingDlg::~CPrintSettingDlg() = default;

// Second half of LoadPreview for a stamped copy. On success the outcome is recorded first and
// LoadPreview then runs again: it finds the planned file on disk and opens it, or finds the name
// in m_stampsNothing and opens the unstamped document. Without that second record the reload would
// post the same task over and over. A failure is only told, and the preview stays as it is.
void CPrintSettingDlg::OnStamped(const std::wstring& planned, const TaskResultOf<CPreviewAdvanceTask>& r) {
    if (r.Succeeded()) {
        // Only the copy asked for is this dialog's; an answer naming the
        // document itself stamped nothing, and asking again would too.
        if (r.data && IsPlannedCopy(planned, r.data->convertedPath.str()))
            m_stampedPreviews.push_back(planned);
        else
            m_stampsNothing.insert(planned);
        LoadPreview(false);
        return;
    }
    // The failure's message is UTF-8, shown as it came, with its code.
    std::wstring text = r.failure ? Utf8ToWide(r.failure->msg) : std::wstring();
    // -1 is the code shown when the result carries no failure record.
    text += Filled(Tr(L",error code:%d"), {r.failure ? r.failure->ret : -1}).str();
    Toast(text);
}

// Both timers are meant to fire once, but a timer repeats until it is killed, so each is killed
// before its work starts. An id that is not one of these two is answered with false.
bool CPrintSettingDlg::OnTimer(UINT_PTR id) {
    if (id == kTimerRenderAhead) {
        KillTimer(kTimerRenderAhead);
        RenderAhead();
        return true;
    }
    if (id == kTimerPreviewErrors) {
        KillTimer(kTimerPreviewErrors);
        ReportPreviewFailures();
        return true;
    }
    return false;
}

// The request is taken here in every case; whether and when the window goes is the presenter's
// decision, which comes back through port.end.
bool CPrintSettingDlg::OnCloseAsked(WPARAM, LPARAM) {
    m_presenter.Close();
    return true;
}

void CPrintSettingDlg::OnMainWindowClose() {
    m_presenter.MainWindowClosed();
}

// Fills only the hooks the caller left empty, so a test can replace one and keep the rest. Code
// after construction may call the hooks set here without checking them first.
void CPrintSettingDlg::SetDefaults() {
    if (!m_outside.printers)
        m_outside.printers = [] { return CHostPrintersModule::GetInstance()->GetPrinters(); };
    if (!m_outside.findPrinter)
        m_outside.findPrinter = [](int64_t id) {
            return CHostPrintersModule::GetInstance()->FindPrinterById(id);
        };
    if (!m_outside.queueDefaults)
        m_outside.queueDefaults = [](const _HostPrinterInfo& printer) {
            // Only this computer's printers are its CUPS queues; the same
            // name on another computer says nothing of this one's queue.
            if (printer.equipmentName.IsEmpty() ||
                printer.computerNo != CAppContext::GetInstance().GetDeviceUuid(false))
                return QueueDefaults{};
            const std::unique_ptr<platform::DevMode> mode =
                CPrinterModule::GetInstance()->GetPrinterSettingEx(printer.equipmentName);
            return QueueDefaultsOf(mode.get());
        };
    if (!m_outside.makeWhiteList)
        m_outside.makeWhiteList = [](ITaskSink* sink, const ArrayStruct<_PrintInfo>& jobs,
                                     int64_t printerId) -> TaskPtrOf<CCheckWhiteListTask> {
            return std::make_unique<CCheckWhiteListTask>(sink, jobs, printerId);
        };
    if (!m_outside.makeBatchPrint)
        m_outside.makeBatchPrint = [](ITaskSink* sink,
                                      const ArrayStruct<_PrintInfo>& jobs) -> TaskPtrOf<CBatchPrintTask> {
            return std::make_unique<CBatchPrintTask>(sink, jobs);
        };
    if (!m_outside.makePrice)
        m_outside.makePrice = [](ITaskSink* sink,
                                 const ArrayStruct<_PrintInfo>& jobs) -> TaskPtrOf<CBatchPrintSettingTask> {
            return std::make_unique<CBatchPrintSettingTask>(sink, jobs);
        };
    if (!m_outside.paidPrint)
        m_outside.paidPrint = [](const TextIdArray& printNos) {
            // No window outlives this dialog here: the print runs on the
            // process queue without a sink and its failure is only logged.
            CAsyncTask::GetInstance().PostTask(std::make_unique<CBatchPrintTaskNoSetting>(nullptr, printNos),
                                               true);
        };
    // m_outside.paidPrint is read when the pay dialog opens, not here, so a caller's own paidPrint
    // is used even with this default runPay.
    if (!m_outside.runPay)
        m_outside.runPay = [this](HWND owner, const PayPrintObject& price) {
            return RunPayDialog(owner, price, m_outside.paidPrint);
        };
    if (!m_outside.chooseFiles)
        m_outside.chooseFiles = [](HWND owner) {
            std::vector<std::wstring> chosen;
            for (const SStringW& path : CUtility::GetOpenFiles(owner)) chosen.push_back(path.str());
            return chosen;
        };
    if (!m_outside.addFiles) m_outside.addFiles = RunBatchAdd;
}

// Builds the presenter's way to the window. The post callbacks return the id of the started task,
// and each result hands back the id of the task it came from, so the presenter can tell the result
// it waits for from a late one.
CPrintSettingPresenter::Port CPrintSettingDlg::MakePort() {
    CPrintSettingPresenter::Port port;
    port.findPrinter = [this](int64_t id) { return m_outside.findPrinter(id); };
    port.saveOptions = [](const PrintOptions& o) {
        CAppContext& ctx = CAppContext::GetInstance();
        // The stored configuration is loaded whole, changed in four fields and saved whole, so the
        // other settings survive. Copies, direction and page range are not written.
        ConfigStruct config = ctx.LoadClientConfig();
        config.printConfig.paper = o.paper;
        // Stored as a yes or no: any value other than 0 is kept as true and comes back as 1 in
        // OnPrinterChanged.
        config.printConfig.duplex = o.duplex != 0;
        config.printConfig.color = o.colour != 0;
        config.printConfig.turn = o.flip;
        ctx.SaveClientConfig(config);
    };
    // A result without data reaches the presenter as an empty job list together with the task's
    // code, so it never has to deal with a null pointer.
    port.postWhiteList = [this](const ArrayStruct<_PrintInfo>& jobs, int64_t printerId) {
        return Tasks().Post(m_outside.makeWhiteList(CWindowTasks::Sink(), jobs, printerId),
                            [this](const TaskResultOf<CCheckWhiteListTask>& r) {
                                m_presenter.OnWhiteListResult(r.task.GetId(), r.code,
                                                              r.data ? *r.data : ArrayStruct<_PrintInfo>());
                            });
    };
    port.postBatchPrint = [this](const ArrayStruct<_PrintInfo>& jobs) {
        // The reply has a code of its own beside the task's code; -1 stands in when there is no
        // reply to read it from. The price callback below does the same and adds an empty price.
        return Tasks().Post(m_outside.makeBatchPrint(CWindowTasks::Sink(), jobs),
                            [this](const TaskResultOf<CBatchPrintTask>& r) {
                                m_presenter.OnBatchPrintResult(r.task.GetId(), r.code,
                                                               r.data ? r.data->ret : -1);
                            });
    };
    port.postPrice = [this](const ArrayStruct<_PrintInfo>& jobs) {
        return Tasks().Post(m_outside.makePrice(CWindowTasks::Sink(), jobs),
                            [this](const TaskResultOf<CBatchPrintSettingTask>& r) {
                                m_presenter.OnPriceResult(r.task.GetId(), r.code,
                                                          r.data ? r.data->data : PayPrintObject(),
                                                          r.data ? r.data->ret : -1);
                            });
    };
    // Reaches everything posted through Tasks(): the presenter's own three tasks, but also a
    // running stamp for the preview and the template lists.
    port.cancelTasks = [this] { Tasks().CancelAll(); };
    port.setBusy = [this](bool busy) { SetControlsEnabled(!busy); };
    // This window is hidden before the pay dialog runs, but it still exists and serves as its
    // owner. The pay dialog's end code goes straight back to the presenter.
    port.runPay = [this](const PayPrintObject& price) {
        ShowWindow(SW_HIDE);
        return m_outside.runPay(m_hWnd, price);
    };
    port.releaseFiles = [this](bool keepPdfs) { ReleaseFiles(keepPdfs); };
    port.deleteStampedPreviews = [this] { DeleteStampedPreviews(); };
    port.clearTemplates = [] { CAdvanFeaturesModule::GetInstance().ClearAll(); };
    // A wrong amount must be acknowledged in a message box; the other notices pass as a toast that
    // does not hold up the user.
    port.notify = [this](PrintSetNotice notice, int replyCode) {
        const SStringW text = Tr(PrintSetNoticeText(notice, replyCode));
        if (notice == PrintSetNotice::WrongAmount) {
            ShowMessageBox(m_hWnd, text.c_str(), Tr(L"Zarix Printer").c_str(), MB_OK, GetScale());
            return;
        }
        Toast(text.str());
    };
    // The timers go first, so that no tick starts drawing or shows a toast while the dialog is
    // ending.
    port.end = [this](int code) {
        KillTimer(kTimerPreviewErrors);
        KillTimer(kTimerRenderAhead);
        EndDialog(code);
    };
    port.isHostPrinter = [] { return CAppContext::GetInstance().IsHostPrinter(); };
    return port;
}

// The advanced dialog works on a copy of the selection, which replaces the presenter's only after
// kEndOk; a cancelled dialog changes nothing here.
void CPrintSettingDlg::OnAdvanceFeature() {
    AdvancePrintSelection selection = m_presenter.Selection();
    std::vector<std::wstring> previews;
    CAdvanceSettingDlg dlg(m_param, m_currentFile, selection, m_outside.advance);
    // Points at a local object, so it is valid only during the modal run and is reset before the
    // object is destroyed.
    m_advanceDlg = &dlg;
    const int end = RunAndTakeBack(dlg, m_hWnd, &selection, &previews);
    // The copies are taken over before the end code is looked at, because a cancelled dialog may
    // have left stamped files on disk too.
    m_advanceDlg = nullptr;
    // The stamped copies it made go with this dialog's own.
    m_stampedPreviews.insert(m_stampedPreviews.end(), previews.begin(), previews.end());
    if (end == kEndOk) SetAdvanceSelection(selection);
}

// The document itself is the same, only its stamps differ, so the preview is reloaded without a
// reset and a typed page range is kept.
void CPrintSettingDlg::SetAdvanceSelection(const AdvancePrintSelection& selection) {
    m_presenter.Selection() = selection;
    if (m_preview) LoadPreview(false);
}

void CPrintSettingDlg::Toast(const std::wstring& text) {
    ShowToast(m_hWnd, SStringW(text.c_str()), GetScale(), TOAST_FAILURE);
}

// ---- initialisation ---------------------------------------------------------------

void CPrintSettingDlg::OnInitDialog() {
    // The preview comes first because the steps below already reach for it: filling the printers
    // ends in RefreshPreviewParam, which does nothing while m_preview is null.
    m_preview = m_pages.Attach(m_outside.componentFolder, this);
    // The copy combo's items are data; the layout lists them, the first is
    // selected and copies are not remembered.
    if (SComboBox* copies = AsCombo(Ctl(L"copy_combo"))) {
        copies->ResetContent();
        // The number of copies is the item's data, which CurrentOptions reads through ComboData;
        // the item's position is not used as a count.
        for (int n : CopyCounts()) copies->InsertItem(-1, SStringW(std::to_wstring(n).c_str()), -1, n);
        copies->SetCurSel(0);
    }
    m_presenter.Init();
    FillPrinters();
    if (auto* list = FindChildByName2<SMcListViewEx>(L"mclv_file_list")) {
        SAutoRefPtr<CPreviewFileListMcAdapter> adapter;
        adapter.Attach(m_outside.componentFolder.empty()
                           ? new CPreviewFileListMcAdapter
                           : new CPreviewFileListMcAdapter(m_outside.componentFolder, m_outside.thumbDir));
        // m_fileList is set only when the list accepts the adapter. Until then, or if it refuses,
        // Files() answers with the list given to the constructor.
        if (list->SetAdapter(adapter)) {
            m_fileList = adapter;
            m_fileList->SetOwner(list);
            m_fileList->SetData(m_files);
            OnFileCountChanged(static_cast<int>(m_files.size()));
            if (!m_files.empty()) list->SetSel(0);
        }
    }
    // Puts the failure report off to the message loop, 100 ms on, so that its toast does not come
    // up in the middle of the initialisation.
    SetTimer(kTimerPreviewErrors, 100);
    if (m_outside.fetchTemplates) FetchTemplates();
}

void CPrintSettingDlg::FetchTemplates() {
    // The template lists feed the advanced-setting dialog; a failed list is
    // emptied so that it shows no stale templates.
    Tasks().Post(std::make_unique<CMarginTemplateListTask>(CWindowTasks::Sink()),
                 [](const TaskResultOf<CMarginTemplateListTask>& r) {
                     auto& store = CAdvanFeaturesModule::GetInstance();
                     if (!r.Succeeded())
                         store.ClearMarginTemplates();
                     else if (r.data)
                         store.SetMarginTemplates(r.data->data);
                 });
    // One task for each kind of watermark. The flag is captured by value, since the callback runs
    // after the loop variable is gone. A success without data leaves the stored list as it is.
    for (bool text : {true, false}) {
        Tasks().Post(std::make_unique<CWaterMarkListTask>(CWindowTasks::Sink(), text ? L"text" : L"image"),
                     [text](const TaskResultOf<CWaterMarkListTask>& r) {
                         auto& store = CAdvanFeaturesModule::GetInstance();
                         if (!r.Succeeded()) {
                             text ? store.ClearWaterMarks() : store.ClearImageWaterMarks();
                         } else if (r.data) {
                             text ? store.SetWaterMarks(r.data->data)
                                  : store.SetImageWaterMarks(r.data->data);
                         }
                     });
    }
    // Kinds 0, 1 and 2 each have their own list in the store, so one failed request empties only
    // its own kind.
    for (int kind = 0; kind < 3; ++kind)
        Tasks().Post(std::make_unique<CPageNumListTask>(CWindowTasks::Sink(), kind),
                     [kind](const TaskResultOf<CPageNumListTask>& r) {
                         auto& store = CAdvanFeaturesModule::GetInstance();
                         if (!r.Succeeded())
                             store.ClearPageNums(kind);
                         else if (r.data)
                             store.SetPageNums(r.data->data, kind);
                     });
}

// Items are inserted in the order of m_printers, so a position in the combo is also an index into
// m_printers. OnPrinterChanged, OnSecureScanChanged and Print rely on this; sorting or filtering
// only one of the two would pick the wrong printer.
void CPrintSettingDlg::FillPrinters() {
    m_printers = m_outside.printers();
    auto* combo = FindChildByName2<SComboBoxEx>(L"printer_combo");
    if (!combo) return;
    combo->ResetContent();
    for (size_t i = 0; i < m_printers.size(); ++i)
        combo->InsertItem(PrinterDisplayName(m_printers[i]), PrinterAbilityText(m_printers[i]),
                          static_cast<LPARAM>(i));
    const int sel = DefaultPrinterIndex(m_printers);
    // A negative index means there is no default: nothing is selected and the option combos are
    // not filled from a printer.
    if (sel >= 0) {
        combo->SetCurSel(sel);
        OnPrinterChanged();
    }
}

// Starts from the stored settings rather than from what the combos show, so choices made for the
// previous printer are not carried over. OnSecureScanChanged, in contrast, keeps the current ones.
void CPrintSettingDlg::OnPrinterChanged() {
    SComboBox* combo = AsCombo(Ctl(L"printer_combo"));
    const int sel = combo ? combo->GetCurSel() : -1;
    if (sel < 0 || sel >= static_cast<int>(m_printers.size())) return;
    const PrintConfig stored = CAppContext::GetInstance().LoadClientConfig().printConfig;
    FillOptions(ChoicesOf(m_printers[static_cast<size_t>(sel)], stored.paper, stored.color ? 1 : 0,
                          stored.duplex ? 1 : 0, stored.turn));
}

OptionChoices CPrintSettingDlg::ChoicesOf(const _HostPrinterInfo& printer, int paper, int colour, int duplex,
                                          int turn) {
    // The queue is asked only for a record that lacks options: most
    // printers list theirs, and asking CUPS takes a round trip.
    const QueueDefaults defaults =
        NeedsQueueDefaults(printer) ? m_outside.queueDefaults(printer) : QueueDefaults{};
    return PrinterOptionChoices(printer, paper, colour, duplex, turn, defaults);
}

// Replaces the items of the three option combos. A negative selection leaves a combo without one,
// and CurrentOptions then uses its fallback. The preview is refreshed last and once, when every
// combo, the flip choice included, has its new value.
void CPrintSettingDlg::FillOptions(const OptionChoices& c) {
    auto fill = [this](const wchar_t* name, const std::vector<OptionItem>& items, int sel) {
        SComboBox* combo = AsCombo(Ctl(name));
        if (!combo) return;
        combo->ResetContent();
        for (const OptionItem& item : items)
            combo->InsertItem(-1, SStringW(item.text.c_str()), -1, item.data);
        if (sel >= 0) combo->SetCurSel(sel);
    };
    fill(L"paper_combo", c.papers, c.paperSel);
    fill(L"duplex_combo", c.sides, c.sidesSel);
    fill(L"color_combo", c.colours, c.colourSel);
    SetShown(Ctl(L"flip_panel"), c.flipShown);
    if (SComboBox* flip = AsCombo(Ctl(L"flip_combo"))) flip->SetCurSel(c.flipSel);
    RefreshPreviewParam();
}

void CPrintSettingDlg::OnSecureScanChanged(EventArgs* evt) {
    auto* e = static_cast<EventSwndStateChanged*>(evt);
    // State events also arrive for bits other than the checked one; without this test each of them
    // would refill the combos.
    if (!e->CheckState(kStateChecked)) return;
    const bool checked = (e->dwNewState & kStateChecked) != 0;
    // Remembered for SetControlsEnabled, which must bring back the button of the current mode
    // after a busy phase.
    m_scanMode = checked;
    SetShown(Ctl(L"scan_print"), checked);
    SetShown(Ctl(L"btn_print"), !checked);
    SetShown(Ctl(L"scan_code_panel"), checked);
    SetShown(Ctl(L"printer_combo"), !checked);
    if (checked) {
        // The combos are read as arguments, before FillOptions empties them; that is how the
        // user's paper, colour and duplex choices survive the switch. The branch for unchecking
        // below works the same way.
        FillOptions(ScanPrintOptionChoices(ComboData(L"paper_combo", 9), ComboData(L"color_combo", 0),
                                           ComboData(L"duplex_combo", 0), 1));
        return;
    }
    SComboBox* combo = AsCombo(Ctl(L"printer_combo"));
    const int sel = combo ? combo->GetCurSel() : -1;
    if (sel >= 0 && sel < static_cast<int>(m_printers.size()))
        FillOptions(ChoicesOf(m_printers[static_cast<size_t>(sel)], ComboData(L"paper_combo", 9),
                              ComboData(L"color_combo", 0), ComboData(L"duplex_combo", 0), 1));
}

// Visibility is asked of the panel itself and not of its parents, so the toggle follows its own
// state. The arrow points up while the panel is open and down while it is folded, and the settings
// column is laid out again for its new height.
void CPrintSettingDlg::OnMore() {
    SWindow* more = Ctl(L"more_option");
    if (!more) return;
    const bool open = !more->IsVisible(FALSE);
    SetShown(more, open);
    if (SWindow* ico = Ctl(L"btn_more_ico")) ico->SetWindowText(open ? L"\u25B4" : L"\u25BE");
    if (SWindow* view = Ctl(L"left_setting_view")) view->RequestRelayout();
}

// Answers the selected item's data, not its position, because the items differ between printers.
// If a printer offers two-sided printing alone, that item is at position 0 but has data 1, and 1
// is returned. The fallback covers a missing combo and one without a selection.
int CPrintSettingDlg::ComboData(const wchar_t* name, int fallback) {
    SComboBox* combo = AsCombo(Ctl(name));
    const int sel = combo ? combo->GetCurSel() : -1;
    return sel >= 0 ? static_cast<int>(combo->GetItemData(sel)) : fallback;
}

int CPrintSettingDlg::ComboSel(const wchar_t* name) {
    SComboBox* combo = AsCombo(Ctl(name));
    return combo ? combo->GetCurSel() : -1;
}

// Takes a snapshot of the controls. Copies and flip fall back to 1, the others to 0, and a missing
// edit or check box leaves the default of PrintOptions. The range text is read in every range
// mode, so rangeMode has to be looked at before it is used.
PrintOptions CPrintSettingDlg::CurrentOptions() {
    PrintOptions o;
    o.paper = ComboData(L"paper_combo", 0);
    o.copies = ComboData(L"copy_combo", 1);
    o.duplex = ComboData(L"duplex_combo", 0);
    o.colour = ComboData(L"color_combo", 0);
    o.direction = ComboData(L"direction_combo", 0);
    o.flip = ComboData(L"flip_combo", 1);
    o.rangeMode = ComboData(L"range_combo", 0);
    if (SWindow* edit = Ctl(L"range_edit")) o.rangeText = edit->GetWindowText().str();
    if (SWindow* w = Ctl(L"non_trace_print")) o.traceless = w->IsChecked();
    if (SWindow* w = Ctl(L"secure_scan_print")) o.secureScan = w->IsChecked();
    return o;
}

// Once the adapter is in place its list is the valid one: files added or removed go there, while
// m_files keeps its first state. The answer is a copy, so it stays unchanged when the list changes
// during a loop or a menu.
ArrayStruct<PrintFileData> CPrintSettingDlg::Files() const {
    return m_fileList ? m_fileList->GetData() : m_files;
}

// ---- the preview ----------------------------------------------------------------

void CPrintSettingDlg::RefreshPreviewParam() {
    // Rebuilds the print parameters from the controls, the current file and the advanced
    // selection. m_param is kept as well, since OnAdvanceFeature passes it on.
    if (!m_preview) return;
    m_param = PreviewParamOf(m_currentFile, m_documentPages, CurrentOptions(), m_presenter.Selection());
    m_preview->SetPrintParam(m_param);
    // Without an open document there is nothing to lay out; the parameters are set all the same
    // and count once LoadPreview has opened one.
    if (m_preview->Component()->IsAvailable() && !m_shownDocument.empty()) {
        // The component lays the sheets out again and reports their count.
        // The list then measures its rows anew and keeps its scroll offset
        // in pixels, which over rows of the default height is another page:
        // the page the user was reading is scrolled to again.
        const int page = m_currentPage;
        m_preview->StartPreview();
        m_preview->notifyDataSetChanged();
        // Sheet 0 needs no scrolling. A page beyond the new layout is given up: with index 7, a
        // change from 10 sheets to 5 fails the second test and no scroll is asked for.
        if (page > 0 && page < m_pageCount) ScrollToPage(page);
    }
}

// Opens the current file, or its stamped copy when the advanced selection calls for one. If that
// copy is not on disk yet, a task is posted to make it and the method returns without opening
// anything; OnStamped calls it again when the copy is there.
void CPrintSettingDlg::LoadPreview(bool reset) {
    if (!m_preview) return;
    const AdvancePrintSelection& sel = m_presenter.Selection();
    const int pages = m_currentFile.convertPages;
    std::wstring stamped;
    std::wstring path = m_currentFile.convertedPath.str();
    // One naming of stamped copies with the advanced-setting dialog, so that
    // both reuse each other's.
    if (AdvancePreviewPath(sel, IdentifyDocument(path), pages, &stamped) &&
        m_stampsNothing.count(stamped) == 0) {
        if (!IsPathExist(stamped.c_str())) {
            // The callback holds its own copy of the name, because the local is gone when the task
            // ends. OnStamped compares it with the path the task answers.
            Tasks().Post(
                std::make_unique<CPreviewAdvanceTask>(CWindowTasks::Sink(), sel, m_currentFile.convertedPath,
                                                      m_currentFile, stamped),
                [this, stamped](const TaskResultOf<CPreviewAdvanceTask>& r) { OnStamped(stamped, r); });
            return;
        }
        path = stamped;
    }
    if (m_preview->OpenDocument(path) != 0) {
        Toast(Tr(L"Failed to load document!").str());
        return;
    }
    // Set only after a successful open and before RefreshPreviewParam, which starts the preview
    // only when this name is not empty.
    m_shownDocument = path;
    // A document of 12 pages gives "/ 12" and the range "1-12". The page count must be known
    // before RefreshPreviewParam, which passes it on. Without reset the text in the range edit is
    // left to the user.
    if (reset) {
        m_documentPages = m_preview->GetDocumentPageCount();
        if (SWindow* w = Ctl(L"total_page")) w->SetWindowText(Filled(L"/ %d", {m_documentPages}));
        if (SWindow* w = Ctl(L"range_edit")) w->SetWindowText(Filled(L"1-%d", {m_documentPages}));
    }
    RefreshPreviewParam();
}

// Takes the number of sheets, which the options can make different from m_documentPages. The
// preview is told only when its own count differs, so a count it already has is not set again.
// With index 7 and 5 sheets left the current page becomes 4; with no sheets it is 0.
void CPrintSettingDlg::OnPageCountChanged(int count) {
    m_pageCount = count;
    if (m_preview && count != m_preview->GetPageCount()) m_preview->SetPageCount(count);
    if (m_currentPage >= count) m_currentPage = std::max(0, count - 1);
    UpdatePageText();
}

void CPrintSettingDlg::OnCurrentPageChanged() {
    m_currentPage = m_pages.FirstVisibleSheet();
    if (m_currentPage + 1 != m_documentPages) m_showLastPage = false;
    UpdatePageText();
}

// While m_showLastPage is set the last sheet counts as the current one, or 0 when there are none.
// Sheets are counted from 0 inside and from 1 on screen, so index 2 of 5 reads "3 of 5".
void CPrintSettingDlg::UpdatePageText() {
    if (m_showLastPage) m_currentPage = std::max(0, m_pageCount - 1);
    m_pages.ShowPage(Filled(Tr(L"%d of %d"), {m_currentPage + 1, m_pageCount}).str(), m_currentPage,
                     m_pageCount);
    // Setting a running timer again restarts its delay, so RenderAhead waits until paging has
    // paused instead of drawing for every page passed. A single sheet has no neighbours to draw.
    if (m_hWnd && m_pageCount > 1) SetTimer(kTimerRenderAhead, kRenderAheadDelayMs);
}

// Draws the sheets next to the current one so that the component already has their images when the
// user turns the page. The picture on the scratch surface is thrown away. If the current row has
// no preview control at the moment, nothing is drawn.
void CPrintSettingDlg::RenderAhead() {
    if (!m_preview || m_shownDocument.empty() || !m_preview->Component()->IsAvailable()) return;
    auto* list = FindChildByName2<SMcListViewEx>(L"mclv_preview_list");
    SItemPanel* row = list ? list->GetItemPanel(m_currentPage) : nullptr;
    SWindow* found = row ? row->FindChildByName(L"print_preview") : nullptr;
    if (!found || !found->IsClass(SPreviewCtrl::GetClassName())) return;
    // Every row's control has the shown one's size and parameters but for
    // the sheet: the component keys its images by sheet and box.
    auto* shown = static_cast<SPreviewCtrl*>(found);
    // Must be the same rectangle the visible control draws in; with another size the images would
    // be kept under a different key and not be found when the page is turned.
    const CRect box = SPreviewCtrl::PageRect(shown->GetWindowRect(), shown->GetZoom());
    if (box.Width() <= 0 || box.Height() <= 0) return;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.Width(), box.Height());
    // The next sheet goes first, then the previous one. On sheet 0 of 3 this draws sheet 1 and
    // skips -1.
    for (int sheet : {m_currentPage + 1, m_currentPage - 1}) {
        if (sheet < 0 || sheet >= m_pageCount) continue;
        DocPrintParam param = shown->GetPrintParam();
        param.nPageIndex = sheet;
        // A new context for each sheet keeps clipping or transforms left by one drawing out of the
        // next; the surface below it is shared.
        cairo_t* cr = cairo_create(scratch);
        // No notify sink: drawing ahead changes nothing the dialog shows.
        m_preview->Component()->DrawPreviewPage(cr, &param, box.Width(), box.Height(), nullptr);
        cairo_destroy(cr);
    }
    cairo_surface_destroy(scratch);
}

// Takes an index counted from 0. When the scroll is not carried out, the current page and its text
// stay as they were.
void CPrintSettingDlg::ScrollToPage(int page) {
    if (!m_pages.ScrollTo(page, m_pageCount, m_zoom)) return;
    m_currentPage = page;
    UpdatePageText();
}

// Keeps the zoom that CPagedPreview answers rather than the one asked for, so the next step starts
// from the value in effect.
void CPrintSettingDlg::SetZoom(float zoom) {
    if (m_preview) m_zoom = CPagedPreview::SetZoom(m_preview, zoom);
}

// Acts on Enter alone. The typed number counts from 1, and 0 means that no usable page was typed,
// in which case the edit gets the current page back. Typing 12 with 12 sheets sets m_showLastPage
// and scrolls to index 11.
void CPrintSettingDlg::OnPageKey(EventArgs* evt) {
    auto* e = static_cast<EventKeyDown*>(evt);
    if (e->nChar != kVkReturn) return;
    SWindow* edit = Ctl(L"paper_text");
    const int page = edit ? TypedPage(edit->GetWindowText().str(), m_pageCount) : 0;
    if (page == 0) {
        UpdatePageText();
        return;
    }
    m_showLastPage = page == m_pageCount;
    ScrollToPage(page - 1);
}

// The wheel does not go through the disabled buttons, so the busy state has to be asked for here.
// False leaves the message to the usual scrolling; true means it was used up as a zoom step.
bool CPrintSettingDlg::OnWheel(WPARAM wParam, LPARAM lParam) {
    float change = 0;
    if (m_presenter.Busy() || !m_pages.WheelOverPreview(wParam, lParam, &change)) return false;
    SetZoom(m_zoom + change);
    return true;
}

// ---- files and ranges ---------------------------------------------------------------

void CPrintSettingDlg::OnFileSelChanged(int row) {
    const ArrayStruct<PrintFileData> files = Files();
    if (row < 0 || row >= static_cast<int>(files.size())) return;
    m_currentFile = files[static_cast<size_t>(row)];
    // Emptied before the page count and the load below, so that a refresh in between does not
    // start the preview of the previous file again.
    m_shownDocument.clear();
    if (m_preview) m_preview->SetPageCount(0);
    m_currentPage = 0;
    m_showLastPage = false;
    LoadPreview(true);
    const int n = static_cast<int>(files.size());
    // Row 1 of four files reads "2/4, total 4".
    if (SWindow* w = Ctl(L"total_text")) w->SetWindowText(Filled(Tr(L"%d/%d, total %d"), {row + 1, n, n}));
}

// Without a selection the position is -1 and shows as 0, as in "0/3, total 3". With no files the
// controls named below are disabled, but btn_add_print is not among them, so the user can fill the
// list again.
void CPrintSettingDlg::OnFileCountChanged(int count) {
    auto* list = FindChildByName2<SMcListViewEx>(L"mclv_file_list");
    const int sel = list ? list->GetSel() : -1;
    if (SWindow* w = Ctl(L"total_text"))
        w->SetWindowText(Filled(Tr(L"%d/%d, total %d"), {sel + 1, count, count}));
    // A page range applies to a single file. As soon as there are two, the range goes back to its
    // first entry; Run refuses to change it in that state.
    if (count > 1)
        if (SComboBox* range = AsCombo(Ctl(L"range_combo"))) range->SetCurSel(0);
    SetShown(Ctl(L"preview_panel"), count != 0);
    SetShown(Ctl(L"total_text"), count != 0);
    SetShown(Ctl(L"empty_panel"), count == 0);
    for (const wchar_t* name :
         {L"btn_print", L"printer_combo", L"paper_combo", L"copy_combo", L"duplex_combo", L"color_combo",
          L"direction_combo", L"range_combo", L"secure_scan_print", L"non_trace_print", L"range_edit"})
        SetEnabled(Ctl(name), count != 0);
}

void CPrintSettingDlg::OnFileMenu(EventArgs* evt) {
    auto* e = static_cast<EventMCMenu*>(evt);
    if (!e->pItem) return;
    const int row = static_cast<int>(e->pItem->GetItemIndex());
    CPoint pt(e->x, e->y);
    ::SOUI::ClientToScreen(m_hWnd, &pt);
    SMenuExFix menu;
    if (!menu.LoadMenu(L"SMENU:XML_MENU_RIGHT", m_hWnd)) {
        ZLOG(LOG_LEVEL_ERROR, "the file menu could not be loaded");
        return;
    }
    // Flag 0x100 makes the menu return the chosen command. Only command 511 goes on to remove the
    // file; any other answer, such as a dismissed menu, ends here.
    if (menu.TrackPopupMenu(0x100, pt.x, pt.y, m_hWnd, GetScale()) != 511) return;
    // The list is read after the menu has closed, because it can change while the menu is open;
    // the row is therefore checked against the present list.
    const ArrayStruct<PrintFileData> files = Files();
    if (row < 0 || row >= static_cast<int>(files.size()) || !m_fileList) return;
    const PrintFileData file = files[static_cast<size_t>(row)];
    const bool shown = file.convertedPath == m_currentFile.convertedPath;
    // The document is closed before its file is deleted at the end of this method, so that the
    // preview does not hold on to a file that is going away.
    if (shown && m_preview) {
        m_preview->CloseDocument();
        m_shownDocument.clear();
    }
    m_fileList->DeleteItem(file);
    if (auto* list = FindChildByName2<SMcListViewEx>(L"mclv_file_list"))
        if (!m_fileList->GetData().empty()) list->SetSel(0);
    // The folder must be the one the list's thumbnails are in: the caller's if one was given, else
    // the cache folder. An empty answer means there is no thumbnail path to delete.
    const std::wstring thumb = ThumbnailPathOf(
        m_outside.thumbDir.empty() ? CAppContext::GetInstance().GetCacheFileDir() : m_outside.thumbDir,
        file.printNo);
    if (!thumb.empty()) DeletePath(thumb.c_str());
    DeletePath(file.convertedPath.c_str());
}

void CPrintSettingDlg::OnAddFiles() {
    const ArrayStruct<PrintFileData> files = Files();
    // A full list is refused before the file chooser opens, so the user does not pick files in
    // vain.
    if (static_cast<int>(files.size()) >= kMaxFiles) {
        Toast(Tr(L"A maximum of 10 files can be printed in batches").str());
        return;
    }
    const std::vector<std::wstring> chosen = m_outside.chooseFiles(m_hWnd);
    if (chosen.empty()) return;
    std::vector<std::wstring> listed;
    for (const PrintFileData& f : files) listed.push_back(f.sourcePath.str());
    // Over the limit the batch dialog adds none of the chosen files and
    // opens empty: the user may still add files there within the limit.
    if (chosen.size() + listed.size() > static_cast<size_t>(kMaxFiles))
        ShowMessageBox(m_hWnd, Tr(L"A maximum of 10 files can be printed in batches").c_str(),
                       Tr(L"Zarix Printer").c_str(), MB_OK, GetScale());
    ArrayStruct<PrintFileData> added;
    std::vector<std::wstring> failed;
    if (!m_outside.addFiles(m_hWnd, chosen, listed, &added, &failed)) return;
    m_failedPaths = std::move(failed);
    // The failures are reported after the list is updated, and also when no file was added, since
    // AddFiles returns at once for an empty list.
    AddFiles(std::move(added));
    ReportPreviewFailures();
}

// Only the new files are sorted; they go behind the listed ones, whose order stays.
void CPrintSettingDlg::AddFiles(ArrayStruct<PrintFileData> added) {
    if (added.empty() || !m_fileList) return;
    std::vector<PrintFileData> sorted(added.begin(), added.end());
    SortPrintFiles(sorted);
    ArrayStruct<PrintFileData> all = Files();
    all.insert(all.end(), sorted.begin(), sorted.end());
    m_fileList->SetData(all);
    OnFileCountChanged(static_cast<int>(all.size()));
    // Finds the file on display by its print number, so that adding files does not move the user
    // to another one. Row 0 is taken when it is no longer listed.
    int row = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].printNo == m_currentFile.printNo) {
            row = static_cast<int>(i);
            break;
        }
    if (auto* list = FindChildByName2<SMcListViewEx>(L"mclv_file_list")) list->SetSel(row);
}

void CPrintSettingDlg::OnRangeChanged() {
    // Either branch refreshes the preview exactly once, since ApplyCustomRange ends with a refresh
    // of its own.
    const int sel = ComboSel(L"range_combo");
    if (sel != 0) {
        ApplyCustomRange();
    } else {
        RefreshPreviewParam();
    }
    SetShown(Ctl(L"range_panel"), sel != 0);
    if (SWindow* view = Ctl(L"left_setting_view")) view->RequestRelayout();
}

void CPrintSettingDlg::ApplyCustomRange() {
    // Shows whether the typed range fits the document: the line's colour changes, and the example
    // and tip give way to the error text. A missing edit counts as invalid. The preview is
    // refreshed in both cases, and nothing here prevents a submission.
    SWindow* edit = Ctl(L"range_edit");
    const bool valid = edit && ValidatePageRange(edit->GetWindowText().str(), m_documentPages);
    if (SWindow* line = Ctl(L"error_line"))
        line->SetAttribute(L"colorBkgnd", valid ? L"#3d5afe" : L"#ed4014", FALSE);
    SetShown(Ctl(L"range_example"), valid);
    SetShown(Ctl(L"btn_tip"), valid);
    SetShown(Ctl(L"range_error"), !valid);
    RefreshPreviewParam();
}

void CPrintSettingDlg::ReportPreviewFailures() {
    // Tells each set of failures once: the list is emptied after its size has gone into the text,
    // so a second call, by the timer or by OnAddFiles, says nothing.
    if (m_failedPaths.empty()) return;
    const std::wstring names = PreviewFailureNames(m_failedPaths);
    std::wstring text = Tr(L"%s %d file print preview failed").str();
    const size_t s = text.find(L"%s");
    if (s != std::wstring::npos) text.replace(s, 2, names);
    text = Filled(SStringW(text.c_str()), {static_cast<int>(m_failedPaths.size())}).str();
    m_failedPaths.clear();
    Toast(text);
}

// ---- submission and the end ------------------------------------------------------------

void CPrintSettingDlg::Print() {
    // Collects the whole submission. Without a valid selection a default printer record is passed
    // on, and it is for the presenter to judge it. In scan mode the printer combo is only hidden,
    // so its selection is still sent.
    SComboBox* combo = AsCombo(Ctl(L"printer_combo"));
    const int sel = combo ? combo->GetCurSel() : -1;
    _HostPrinterInfo printer;
    if (sel >= 0 && sel < static_cast<int>(m_printers.size())) printer = m_printers[static_cast<size_t>(sel)];
    m_presenter.Print(printer, CurrentOptions(), Files(), m_documentPages);
}

// Switches between the normal and the busy look, driven by port.setBusy. Every control the user
// could change the job with is named here; a new one has to be added, or it stays usable during a
// submission.
void CPrintSettingDlg::SetControlsEnabled(bool enabled) {
    for (const wchar_t* name :
         {L"btn_add_print",   L"mclv_file_list", L"mclv_preview_list", L"btn_close",         L"printer_combo",
          L"paper_combo",     L"copy_combo",     L"duplex_combo",      L"flip_combo",        L"color_combo",
          L"direction_combo", L"range_combo",    L"btn_previous",      L"btn_next",          L"range_edit",
          L"btn_zoomin",      L"btn_zoomout",    L"non_trace_print",   L"secure_scan_print", L"btn_print",
          L"scan_print",      L"btn_cancel",     L"paper_text"})
        SetEnabled(Ctl(name), enabled);
    SetShown(Ctl(L"loading_panel"), !enabled);
    // Only the button of the current mode is touched; showing both here would bring up the one
    // that OnSecureScanChanged has hidden.
    SetShown(Ctl(m_scanMode ? L"scan_print" : L"btn_print"), enabled);
    // The loop has enabled the previous and next buttons regardless of the page, so the current
    // page and count are passed to m_pages once more.
    if (enabled) UpdatePageText();
}

// The preview lets go of its document before any file is deleted. Thumbnails go in both cases; the
// converted files stay when keepPdfs is true. Stamped copies are handled apart, in
// DeleteStampedPreviews.
void CPrintSettingDlg::ReleaseFiles(bool keepPdfs) {
    if (m_preview) m_preview->CloseDocument();
    m_shownDocument.clear();
    const std::wstring dir =
        m_outside.thumbDir.empty() ? CAppContext::GetInstance().GetCacheFileDir() : m_outside.thumbDir;
    for (const PrintFileData& file : Files()) {
        const std::wstring thumb = ThumbnailPathOf(dir, file.printNo);
        if (!thumb.empty()) DeletePath(thumb.c_str());
        if (!keepPdfs && !file.convertedPath.IsEmpty()) DeletePath(file.convertedPath.c_str());
    }
}

// Covers the copies made for this preview and those taken over from the advanced dialog. The list
// is emptied afterwards, so a repeated call deletes nothing twice.
void CPrintSettingDlg::DeleteStampedPreviews() {
    for (const std::wstring& path : m_stampedPreviews) DeletePath(path.c_str());
    m_stampedPreviews.clear();
}

// Carries out one routed action. The casts of evt below are unchecked: they depend on the route
// table pairing each action with the matching event type, so a changed route must keep that
// pairing. True means the event was handled, even when the action had nothing to do.
bool CPrintSettingDlg::Run(PrintSetAction action, EventArgs* evt) {
    using A = PrintSetAction;
    switch (action) {
        case A::Close:
            m_presenter.Close();
            return true;
        case A::Print:
            Print();
            return true;
        case A::ZoomIn:
            SetZoom(m_zoom + CPagedPreview::kZoomStep);
            return true;
        case A::ZoomOut:
            SetZoom(m_zoom - CPagedPreview::kZoomStep);
            return true;
        case A::PreviousPage:
            // Pages count from 0, so the first page has no previous one, and with 5 sheets index 4
            // has no next one.
            if (m_currentPage > 0) ScrollToPage(m_currentPage - 1);
            return true;
        case A::NextPage:
            if (m_currentPage + 1 < m_pageCount) ScrollToPage(m_currentPage + 1);
            return true;
        case A::ToggleMore:
            OnMore();
            return true;
        case A::AdvanceFeature:
            OnAdvanceFeature();
            return true;
        case A::TracelessTip:
        case A::SecureTip: {
            // The address is made from the configured web host; when the answer is empty, no
            // browser is opened.
            const std::string page = PrintHelpPage(action, BuildSettings::Get("webHost"));
            if (!page.empty()) CLoginUtil::OpenURL(Utf8ToWide(page));
            return true;
        }
        case A::AddFiles:
            OnAddFiles();
            return true;
        case A::PrinterChanged:
            OnPrinterChanged();
            return true;
        case A::DuplexChanged:
            // By the item's data: a printer may offer two-sided alone.
            SetShown(Ctl(L"flip_panel"), ComboData(L"duplex_combo", 0) == 1);
            RefreshPreviewParam();
            return true;
        case A::ColourChanged:
        case A::PaperChanged:
        case A::DirectionChanged:
            RefreshPreviewParam();
            return true;
        case A::RangeChanged:
            OnRangeChanged();
            return true;
        case A::RangeChanging:
            // The change is cancelled in the event that comes before it, so the combo keeps its
            // first entry while several files are listed.
            if (Files().size() > 1) {
                static_cast<EventCBSelChangeing*>(evt)->bCancel = TRUE;
                Toast(Tr(L"Batch file printing does not support setting the printing range").str());
            }
            return true;
        case A::RangeEdited:
            // Only text changes count, and only while the range combo is on entry 1. The "1-12"
            // that LoadPreview writes into the edit is therefore not checked while another entry
            // is selected.
            if (static_cast<EventRENotify*>(evt)->iNotify == EN_CHANGE && ComboSel(L"range_combo") == 1)
                ApplyCustomRange();
            return true;
        case A::SecureScanChanged:
            OnSecureScanChanged(evt);
            return true;
        case A::FileSelChanging:
            // A change to no row at all is refused, so a file stays selected for the preview.
            if (static_cast<EventLVSelChanging*>(evt)->iNewSel < 0)
                static_cast<EventLVSelChanging*>(evt)->bCancel = TRUE;
            return true;
        case A::FileSelChanged:
            OnFileSelChanged(static_cast<EventLVSelChanged*>(evt)->iNewSel);
            return true;
        case A::FileCountChanged:
            OnFileCountChanged(static_cast<EventMCItemCountChange*>(evt)->nCount);
            return true;
        case A::FileMenu:
            OnFileMenu(evt);
            return true;
        case A::PageKey:
            OnPageKey(evt);
            return true;
    }
    return false;
}

// The dialog's own routes come first; an event that none of them handles goes on to the base
// class.
BOOL CPrintSettingDlg::_HandleEvent(EventArgs* evt) {
    const bool routed =
        RouteEvent(PrintSetRoutes(), evt, [this](PrintSetAction a, EventArgs* e) { return Run(a, e); });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
