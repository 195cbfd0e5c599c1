// CAdvanceSettingDlg: the advanced print-setting dialog
// ("LAYOUT:XML_ADVANCEPRINTSETTING_DLG", translation context "dlg_advance"):
// one job's margin, watermark, page-number, header and footer templates and
// its print quality, with the job's document previewed page by page as it
// prints with that choice (a stamped copy per combination, kept in the
// cache folder).
//
// The print-settings dialog runs it through RunAndTakeBack and takes the
// choice back after OK; the stamped copies it made are handed
// over in every outcome.  It ends with kEndCancel on Cancel, its close
// button and the main window's close event; every task it started is then
// cancelled with its sink detached.
//
// The rules are in CAdvanceSettingPresenter (advancesettingpresenter.h);
// this class finds the controls, routes the events, runs the tasks and the
// preview, and shows the presenter's view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "desktop/advance/advancesettingpresenter.h"
#include "desktop/advance/pagedpreview.h"
#include "desktop/window/windowkit.h"
#include "platform/component/zarixcomponent.h"

class CPreviewMcAdapter;

// What the dialog reaches outside itself; a member left empty takes the
// program's own way.
struct AdvanceSettingOutside {
    // Runs the editor of a row's kind for a new template over parent
    // (watermarks: "text" or "image") and answers its end code, kEndOk when a
    // template was saved.  Null: there is no editor, and a kind without
    // templates goes back to none.
    std::function<int(SOUI::HWND parent, AdvanceRow row, const std::wstring& waterMarkType)> runEditor;
    // The store of the account's templates (default: the process's).
    CAdvanFeaturesModule* store = nullptr;
    // Where the component library is (empty: the program folder).
    std::wstring componentFolder;
    // Shows a toast's text, already translated (default: a toast over the
    // dialog).
    std::function<void(const std::wstring& text, int type)> toast;
};

class CAdvanceSettingDlg : public CZarixDialog, public ZarixComponent::IPrintNotify {
public:
    // param: the job's print parameters (its paper direction is read);
    // file: the job's file (convertedPath, convertPages); selection: the
    // job's choice so far.
    CAdvanceSettingDlg(const DocPrintParam& param, const PrintFileData& file,
                       const AdvancePrintSelection& selection, AdvanceSettingOutside outside = {});
    ~CAdvanceSettingDlg() override;

    const CAdvanceSettingPresenter& Presenter() const { return m_presenter; }
    const AdvancePrintSelection& Selection() const { return m_presenter.Selection(); }
    const std::vector<std::wstring>& GeneratedFiles() const { return m_presenter.GeneratedFiles(); }
    // The file the preview has open (the job's document or a stamped copy).
    const std::wstring& ShownDocument() const { return m_shown; }

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // IPrintNotify: the component's page reports (UI thread).
    void OnCurrentPageChanged() override;
    void OnPageCountChanged(int count) override;

private:
    // The one-shot timers after which a row's editor opens (100 ms).
    static constexpr SOUI::UINT_PTR kTimerNewTemplate = 1235;  // + the row, 1235..1239
    static constexpr unsigned kNewTemplateDelayMs = 100;

    CAdvanceSettingPresenter::Port MakePort();
    void OnInitDialog() override;
    bool OnTimer(SOUI::UINT_PTR id) override;
    void OnMainWindowClose() override;
    bool Run(AdvanceAction action, SOUI::EventArgs* evt);
    void ApplyView();
    void RefreshPreview();
    void ApplyPrintParam();
    void PostList(AdvanceList list);
    void UpdatePageLabel();
    void ScrollToRow(int row);
    // After the preview was laid out again: back to the page shown before.
    void KeepPage(int page);
    void SetZoom(float zoom);
    bool OnWheel(SOUI::WPARAM wParam, SOUI::LPARAM lParam) override;
    void Toast(const std::wstring& text, int type);
    void EndWith(int code);

    AdvanceSettingOutside m_outside;
    CAdvanceSettingPresenter m_presenter;
    CPreviewMcAdapter* m_preview = nullptr;  // owned by its list view
    CPagedPreview m_pages{*this};
    std::wstring m_shown;
    bool m_applying = false;  // the dialog sets its own controls: their events change nothing
};

// Runs dlg modally over owner and takes its results back: after kEndOk
// *inOut (may be null) holds the choice; in every outcome the stamped copies
// it made are appended to *previews (may be null).  Answers the end code.
int RunAndTakeBack(CAdvanceSettingDlg& dlg, SOUI::HWND owner, AdvancePrintSelection* inOut,
                   std::vector<std::wstring>* previews);
