/*
 * Connects the dialog's controls, tasks and preview to the presenter, which holds the choice and
 * the view state. Events enter through _HandleEvent and Run and change the presenter; ApplyView
 * then copies its view onto the controls. In the other direction the presenter calls the port
 * built by MakePort when the preview, the print parameters or a template list must be renewed.
 * RefreshPreview either opens a file or posts a stamping task, whose successful answer makes the
 * presenter ask for another refresh.
 */
#include "desktop/advance/advancesettingdlg.h"

#include <utility>

#include "common/textencoding.h"
#include "desktop/adapter/previewmcadapter.h"
#include "desktop/advance/pagedpreview.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/scontrols.h"
#include "task/templatetask.h"

using namespace SOUI;

namespace {

constexpr UINT kVkReturn = 13;
constexpr DWORD kStateChecked = 4;
// The printer the preview lays pages out for: the virtual printer.
constexpr const wchar_t* kPreviewPrinter = L"岚柯智慧打印机";

const wchar_t* const kRowWindows[kAdvanceRowCount] = {L"win_margin_combo", L"win_water_combo",
                                                      L"win_pagenum_combo", L"win_pageheader_combo",
                                                      L"win_pagefooter_combo"};

void SetShown(SWindow* w, bool shown) {
    // Compared first, so that a control already in the wanted state is left alone; BOOL is turned
    // into bool because any non-zero value means visible.
    if (w && (w->IsVisible(FALSE) ? true : false) != shown) w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

void SetEnabled(SWindow* w, bool enabled) {
    if (w) w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

SComboBox* AsCombo(SWindow* w) {
    // The class check is what makes the static_cast valid. A missing control or one of another
    // class gives null, which the callers skip.
    return w && w->IsClass(SComboBox::GetClassName()) ? static_cast<SComboBox*>(w) : nullptr;
}

}  // namespace

// m_presenter is built from m_outside, not from the moved-from parameter, so m_outside must stay
// declared before it. MakePort runs before m_preview and m_pages exist; that works because it only
// captures this and the presenter's constructor calls nothing in the port.
CAdvanceSettingDlg::CAdvanceSettingDlg(const DocPrintParam& param, const PrintFileData& file,
                                       const AdvancePrintSelection& selection, AdvanceSettingOutside outside)
    : CZarixDialog(L"LAYOUT:XML_ADVANCEPRINTSETTING_DLG", L"dlg_advance"),
      m_outside(std::move(outside)),
      m_presenter(m_outside.store ? *m_outside.store : CAdvanFeaturesModule::GetInstance(), selection, param,
                  file, MakePort()) {}

CAdvanceSettingDlg::~CAdvanceSettingDlg() = default;

CAdvanceSettingPresenter::Port CAdvanceSettingDlg::MakePort() {
    CAdvanceSettingPresenter::Port port;
    port.armNewTemplate = [this](AdvanceRow row) {
        // The row is coded into the timer id, so that each row has a timer of its own and OnTimer
        // can get the row back by subtraction.
        SetTimer(kTimerNewTemplate + static_cast<UINT_PTR>(row), kNewTemplateDelayMs);
    };
    port.runEditor = [this](AdvanceRow row, const std::wstring& type) {
        // False means "nothing saved": OnNewTemplateTimer then sets the row to none, while a click
        // on a "new" button leaves the row as it was.
        if (!m_outside.runEditor) return false;
        return m_outside.runEditor(m_hWnd, row, type) == kEndOk;
    };
    port.postList = [this](AdvanceList list) { PostList(list); };
    port.toast = [this](const std::wstring& text, int type) { Toast(Tr(text.c_str()).str(), type); };
    port.refreshPreview = [this] { RefreshPreview(); };
    port.printParamChanged = [this] { ApplyPrintParam(); };
    return port;
}

void CAdvanceSettingDlg::Toast(const std::wstring& text, int type) {
    if (m_outside.toast) return m_outside.toast(text, type);
    ShowToast(m_hWnd, SStringW(text.c_str()), GetScale(), type);
}

void CAdvanceSettingDlg::PostList(AdvanceList list) {
    // Every code but 0 is a failure (a refused account's 3 as well: the REST
    // client asks for the sign-out itself, which closes this dialog).
    switch (list) {
        case AdvanceList::Margin:
            Tasks().Post(std::make_unique<CMarginTemplateListTask>(CWindowTasks::Sink()),
                         [this](const TaskResultOf<CMarginTemplateListTask>& r) {
                             // An answer with code 0 but without data goes on as a null list,
                             // which the presenter ignores, keeping the templates it has. The same
                             // holds for the other two list tasks.
                             m_presenter.OnMarginList(r.code,
                                                      r.Succeeded() && r.data ? &r.data->data : nullptr);
                             ApplyView();
                         });
            return;
        case AdvanceList::TextWaterMark:
        case AdvanceList::ImageWaterMark: {
            const bool image = list == AdvanceList::ImageWaterMark;
            Tasks().Post(
                std::make_unique<CWaterMarkListTask>(CWindowTasks::Sink(), image ? L"image" : L"text"),
                [this, image](const TaskResultOf<CWaterMarkListTask>& r) {
                    m_presenter.OnWaterMarkList(image, r.code,
                                                r.Succeeded() && r.data ? &r.data->data : nullptr);
                    ApplyView();
                });
            return;
        }
        default: {
            // The page-number, header and footer lists share one task type. The kind (0, 1 or 2)
            // is captured too, so that the answer reaches the right list in OnPageNumList.
            const int kind = PageKindOf(list);
            Tasks().Post(std::make_unique<CPageNumListTask>(CWindowTasks::Sink(), kind),
                         [this, kind](const TaskResultOf<CPageNumListTask>& r) {
                             m_presenter.OnPageNumList(kind, r.code,
                                                       r.Succeeded() && r.data ? &r.data->data : nullptr);
                             ApplyView();
                         });
            return;
        }
    }
}

void CAdvanceSettingDlg::OnInitDialog() {
    m_preview = m_pages.Attach(m_outside.componentFolder, this);
    // Init may replace templates and set or reset the margins, so the controls and the preview
    // take their values from the presenter only after it.
    m_presenter.Init();
    ApplyView();
    // m_shown is still empty here, so this hands over the parameters without starting a preview;
    // RefreshPreview below opens the first file.
    ApplyPrintParam();
    RefreshPreview();
    UpdatePageLabel();
}

// Writes the whole view to the controls and can be called after any change: lists, selections,
// checks and visibility are touched only where they differ.
void CAdvanceSettingDlg::ApplyView() {
    const AdvanceSettingView& view = m_presenter.View();
    // Guards against re-entry: an event raised by SetCheck or SetCurSel below would otherwise come
    // back through Run, change the choice and call ApplyView again. The loops leave an entry with
    // continue, never with return, so the flag is reset at the end.
    m_applying = true;
    for (int i = 0; i < kAdvanceListCount; ++i) {
        SComboBox* combo = AsCombo(Ctl(AdvanceComboName(static_cast<AdvanceList>(i))));
        if (!combo) continue;
        const AdvanceComboView& want = view.combos[i];
        // The counts are compared first, then the names one by one up to the first difference. An
        // unchanged list is not refilled.
        bool same = combo->GetCount() == static_cast<int>(want.names.size());
        for (int k = 0; same && k < combo->GetCount(); ++k) same = combo->GetLBText(k).str() == want.names[k];
        if (!same) {
            combo->ResetContent();
            for (size_t k = 0; k < want.names.size(); ++k)
                combo->InsertItem(-1, SStringW(want.names[k].c_str()), -1, static_cast<LPARAM>(k));
        }
        // Compared after a possible refill, because ResetContent drops the selection.
        if (combo->GetCurSel() != want.sel) combo->SetCurSel(want.sel);
        SetEnabled(combo, want.enabled);
    }
    for (const AdvanceRadio& radio : AdvanceRadios()) {
        SWindow* w = Ctl(radio.name);
        if (!w) continue;
        // A negative row is the print-quality pair, where choice 2 means high definition. With
        // highDefinition false, the radio of choice 1 gives (false == false) and is checked, the
        // one of choice 2 gives (true == false) and is not.
        const bool checked = radio.row < 0 ? (radio.choice == 2) == view.highDefinition
                                           : view.choice[radio.row] == radio.choice;
        if ((w->IsChecked() ? true : false) != checked) w->SetCheck(checked ? TRUE : FALSE);
    }
    for (int r = 0; r < kAdvanceRowCount; ++r) SetShown(Ctl(kRowWindows[r]), view.rowShown[r]);
    SetShown(Ctl(L"text_water_combo"), view.textComboShown);
    SetShown(Ctl(L"image_water_combo"), view.imageComboShown);
    // busy lasts from a plan that asks for stamping until OnStampResult.
    SetEnabled(Ctl(L"right_select_win"), !view.busy);
    SetShown(Ctl(L"loading_panel"), view.busy);
    m_applying = false;
}

void CAdvanceSettingDlg::ApplyPrintParam() {
    if (!m_preview) return;
    // A copy: the preview's printer name must not get into the job's own parameters.
    DocPrintParam param = m_presenter.PrintParam();
    param.sPrinterName = kPreviewPrinter;
    m_preview->SetPrintParam(param);
    // Read before the preview is laid out again, since its page reports can move the presenter's
    // current page.
    const int page = m_presenter.CurrentPage();
    // Started again only when a file is open already; before that there is nothing to lay out.
    if (!m_shown.empty() && m_preview->Component()->IsAvailable()) m_preview->StartPreview();
    m_preview->notifyDataSetChanged();
    KeepPage(page);
}

void CAdvanceSettingDlg::KeepPage(int page) {
    // The list measures its rows anew after a change and keeps its scroll
    // offset in pixels, which over rows of the default height is another
    // page: the page the user was reading is scrolled to again.
    if (page > 0 && page < m_presenter.PageCount()) ScrollToRow(page);
}

void CAdvanceSettingDlg::RefreshPreview() {
    if (!m_presenter.Initialised() || !m_preview) return;
    DocPrintParam param = m_presenter.PrintParam();
    param.sPrinterName = kPreviewPrinter;
    m_preview->SetPrintParam(param);
    // A plan of kind Stamp has already set busy, so every path for that kind must post the task
    // and show the view.
    const AdvancePreviewPlan plan = m_presenter.PlanPreview();
    if (plan.kind == AdvancePreviewPlan::Stamp) {
        const PrintFileData& file = m_presenter.File();
        // The stamping task names its copy in the file record's
        // convertedPath; a failure reports its reply in the file's place.
        m_presenter.SetPreviewTask(Tasks().Post(
            std::make_unique<CPreviewAdvanceTask>(CWindowTasks::Sink(), m_presenter.Selection(),
                                                  file.convertedPath, file, plan.path),
            [this, planned = plan.path](const TaskResultOf<CPreviewAdvanceTask>& r) {
                // The planned path is captured with the callback because OnStampResult compares it
                // with the answered one. A success without data passes an empty path, which counts
                // as "nothing stamped".
                if (r.Succeeded())
                    m_presenter.OnStampResult(
                        0, planned, r.data ? r.data->convertedPath.str() : std::wstring(), L"", 0, L"");
                else
                    m_presenter.OnStampResult(r.code, planned, L"",
                                              r.failure ? Utf8ToWide(r.failure->msg) : std::wstring(),
                                              r.failure ? r.failure->ret : -1, Tr(L",error code:%d").str());
                // By now OnStampResult may have run RefreshPreview again through the port, so this
                // shows the state after that second round.
                ApplyView();
            }));
        ApplyView();
        return;
    }
    // On a failure m_shown keeps its value, so a later successful open of another file still
    // counts as a change.
    if (m_preview->OpenDocument(plan.path) != 0) {
        Toast(Tr(L"Failed to load document!").str(), TOAST_FAILURE);
        return;
    }
    const bool changed = m_shown != plan.path;
    m_shown = plan.path;
    const int page = m_presenter.CurrentPage();
    // Only another file starts the preview anew; the same path opened again is just announced to
    // the list.
    if (changed && m_preview->Component()->IsAvailable()) m_preview->StartPreview();
    m_preview->notifyDataSetChanged();
    m_presenter.SetDocumentPages(m_preview->GetDocumentPageCount());
    KeepPage(page);
}

void CAdvanceSettingDlg::UpdatePageLabel() {
    m_pages.ShowPage(m_presenter.PageLabel(Tr(L"%d of %d").str()), m_presenter.CurrentPage(),
                     m_presenter.PageCount());
}

void CAdvanceSettingDlg::OnPageCountChanged(int count) {
    // The presenter goes first: it pulls the current page back into the new range, which the label
    // then shows.
    m_presenter.OnPageCountChanged(count);
    if (m_preview && count != m_preview->GetPageCount()) m_preview->SetPageCount(count);
    UpdatePageLabel();
}

void CAdvanceSettingDlg::OnCurrentPageChanged() {
    m_presenter.OnCurrentPageChanged(m_pages.FirstVisibleSheet());
    UpdatePageLabel();
}

void CAdvanceSettingDlg::ScrollToRow(int row) {
    // A jump that ScrollTo confirms is reported from here at once, so that the current page and
    // the label follow it.
    if (m_pages.ScrollTo(row, m_presenter.PageCount(), m_presenter.Zoom())) OnCurrentPageChanged();
}

void CAdvanceSettingDlg::SetZoom(float zoom) {
    // The presenter keeps the factor that CPagedPreview::SetZoom answers, not the one asked for,
    // and the next step starts from it.
    if (m_preview) m_presenter.SetZoom(CPagedPreview::SetZoom(m_preview, zoom));
}

bool CAdvanceSettingDlg::OnWheel(WPARAM wParam, LPARAM lParam) {
    float change = 0;
    if (!m_pages.WheelOverPreview(wParam, lParam, &change)) return false;
    SetZoom(m_presenter.Zoom() + change);
    return true;
}

void CAdvanceSettingDlg::EndWith(int code) {
    // Nothing the dialog started reaches it once it ends.
    Tasks().CancelAll();
    EndDialog(code);
}

// Answers true for an ignored event as well (a key other than Return, a change while ApplyView
// runs), so that _HandleEvent does not pass it on to the base class.
bool CAdvanceSettingDlg::Run(AdvanceAction action, EventArgs* evt) {
    using A = AdvanceAction;
    switch (action) {
        case A::Cancel:
            EndWith(kEndCancel);
            return true;
        case A::Ok:
            EndWith(kEndOk);
            return true;
        case A::NewMargin:
            // Opens the editor directly, without the timer that the radio buttons use, and drops
            // the answer: a cancelled editor changes nothing in the row.
            m_presenter.NewTemplate(AdvanceRow::Margin);
            return true;
        case A::NewWaterMark:
            m_presenter.NewTemplate(AdvanceRow::WaterMark);
            return true;
        case A::NewPageNum:
            m_presenter.NewTemplate(AdvanceRow::PageNum);
            return true;
        case A::NewPageHeader:
            m_presenter.NewTemplate(AdvanceRow::PageHeader);
            return true;
        case A::NewPageFooter:
            m_presenter.NewTemplate(AdvanceRow::PageFooter);
            return true;
        case A::ZoomIn:
            SetZoom(m_presenter.Zoom() + CPagedPreview::kZoomStep);
            return true;
        case A::ZoomOut:
            SetZoom(m_presenter.Zoom() - CPagedPreview::kZoomStep);
            return true;
        case A::PreviousPage:
            if (m_presenter.CurrentPage() >= 1) ScrollToRow(m_presenter.PreviousRow());
            return true;
        case A::NextPage:
            // With 5 pages the rows are 0 to 4: from row 3 the list goes to row 4, from row 4
            // nowhere.
            if (m_presenter.CurrentPage() + 1 < m_presenter.PageCount())
                ScrollToRow(m_presenter.CurrentPage() + 1);
            return true;
        case A::RadioChanged: {
            // The cast relies on AdvanceRoutes giving RadioChanged to state-change events only.
            // PageKey below depends on its key-down route in the same way.
            auto* e = static_cast<EventSwndStateChanged*>(evt);
            // Only the step from unchecked to checked counts. Old state 0 and new state 4 pass;
            // old 4 and new 5 do not, as the check bit was set before; a radio losing its check is
            // dropped too.
            if (m_applying || !(e->dwNewState & kStateChecked) || (e->dwOldState & kStateChecked))
                return true;
            m_presenter.OnRadioChecked(evt->nameFrom.str());
            ApplyView();
            return true;
        }
        case A::ComboChanged: {
            if (m_applying) return true;
            for (int i = 0; i < kAdvanceListCount; ++i) {
                const auto list = static_cast<AdvanceList>(i);
                if (evt->nameFrom.str() != AdvanceComboName(list)) continue;
                // The index is read back from the control, not from the event, and may be -1 for
                // no selection, which OnComboChanged accepts.
                if (SComboBox* combo = AsCombo(Ctl(AdvanceComboName(list))))
                    m_presenter.OnComboChanged(list, combo->GetCurSel());
            }
            ApplyView();
            return true;
        }
        case A::PageKey: {
            auto* e = static_cast<EventKeyDown*>(evt);
            if (e->nChar != kVkReturn) return true;
            SWindow* edit = Ctl(L"paper_text");
            const int row = edit ? m_presenter.OnTypedPage(edit->GetWindowText().str()) : -1;
            // -1 stands for a missing edit or a text that names no page; the label is then written
            // again over what was typed.
            if (row < 0) {
                UpdatePageLabel();
                return true;
            }
            ScrollToRow(row);
            // Needed even when ScrollToRow moved nothing: the typed number must still give way to
            // the label.
            UpdatePageLabel();
            return true;
        }
    }
    return false;
}

BOOL CAdvanceSettingDlg::_HandleEvent(EventArgs* evt) {
    const bool routed =
        RouteEvent(AdvanceRoutes(), evt, [this](AdvanceAction a, EventArgs* e) { return Run(a, e); });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

bool CAdvanceSettingDlg::OnTimer(UINT_PTR id) {
    // The range is half open: one id per row from kTimerNewTemplate on. Other timers are answered
    // with false.
    if (id < kTimerNewTemplate || id >= kTimerNewTemplate + kAdvanceRowCount) return false;
    // A window timer repeats until it is killed. It must go before the editor runs, or it could
    // fire again while the editor is open.
    KillTimer(id);
    m_presenter.OnNewTemplateTimer(static_cast<AdvanceRow>(id - kTimerNewTemplate));
    ApplyView();
    return true;
}

void CAdvanceSettingDlg::OnMainWindowClose() {
    EndWith(kEndCancel);
}

int RunAndTakeBack(CAdvanceSettingDlg& dlg, HWND owner, AdvancePrintSelection* inOut,
                   std::vector<std::wstring>* previews) {
    const int code = dlg.DoModal(owner);
    if (code == kEndOk && inOut) *inOut = dlg.Selection();
    // Read after DoModal has returned, so the dialog object must outlive its window. Entries
    // already in *previews stay in front.
    if (previews) previews->insert(previews->end(), dlg.GeneratedFiles().begin(), dlg.GeneratedFiles().end());
    return code;
}
