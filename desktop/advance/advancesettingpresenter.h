// The advanced print-setting dialog's rules, without a window: the job's
// choice of a margin template, a text or image watermark, page-number,
// header and footer templates and the print quality; what each radio,
// combo and list answer does to that choice and to what the dialog shows;
// and the state of its paged preview.  CAdvanceSettingDlg
// (advancesettingdlg.h) applies the view this class keeps; the tests drive
// it from tables.
//
// What the dialog shows is what the job prints: a template the caller chose
// that the account's store does not hold (deleted on the service, or an
// empty list) is not kept behind a combo showing another one.  With other
// templates of its kind listed, the first one (the one shown) is taken
// into the choice; with none, the kind goes back to "none".
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "common/records/templaterecords.h"
#include "desktop/advance/advancepreviewkey.h"
#include "desktop/window/routetable.h"
#include "module/advanfeaturesmodule.h"
#include "platform/component/componentparams.h"
#include "task/advancefeaturetask.h"

// The six template lists, in the order of their combos.
enum class AdvanceList { Margin = 0, TextWaterMark, ImageWaterMark, PageNum, PageHeader, PageFooter };
constexpr int kAdvanceListCount = 6;
// The five rows of choices (each a "none" radio and one or two others).
enum class AdvanceRow { Margin = 0, WaterMark, PageNum, PageHeader, PageFooter };
constexpr int kAdvanceRowCount = 5;

// A row's radio: none, or chosen (the watermark row: text or image).
enum AdvanceChoice { kChoiceNone = 0, kChoiceChosen = 1, kChoiceText = 1, kChoiceImage = 2 };

// The combo of a list and the row holding it.
const wchar_t* AdvanceComboName(AdvanceList list);
AdvanceRow AdvanceRowOf(AdvanceList list);
// The page-number kind of a list (0, 1, 2), -1 for the others.
int PageKindOf(AdvanceList list);
// The failure toast of a list that could not be fetched (a source text of
// "dlg_advance").
const wchar_t* ListFailureText(AdvanceList list);

// A radio of the dialog: its name, its row and the choice it stands for.
// The quality radios have row -1 (choice 1 standard, 2 high definition).
struct AdvanceRadio {
    const wchar_t* name;
    int row;
    int choice;
};
const std::vector<AdvanceRadio>& AdvanceRadios();
const AdvanceRadio* FindAdvanceRadio(const std::wstring& name);

// What a routed event of the dialog does.
enum class AdvanceAction {
    Cancel,
    Ok,
    NewMargin,
    NewWaterMark,
    NewPageNum,
    NewPageHeader,
    NewPageFooter,
    ZoomIn,
    ZoomOut,
    PreviousPage,
    NextPage,
    RadioChanged,
    ComboChanged,
    PageKey,
};
const RouteTable<AdvanceAction>& AdvanceRoutes();

// One combo as the dialog shows it.
struct AdvanceComboView {
    std::vector<std::wstring> names;
    int sel = -1;
    bool enabled = false;
};

// Everything the dialog's options show.
struct AdvanceSettingView {
    std::array<AdvanceComboView, kAdvanceListCount> combos;
    std::array<int, kAdvanceRowCount> choice{};     // AdvanceChoice per row
    std::array<bool, kAdvanceRowCount> rowShown{};  // the row's combo line
    bool textComboShown = false;
    bool imageComboShown = false;
    bool highDefinition = false;
    bool busy = false;  // a stamped copy is being made: the options are disabled
};

// The preview margins of a margin template (centimetres) for a paper
// direction: inches, turned for landscape (direction 2); custom margins on,
// zoom mode 1.
void ApplyMarginTemplate(const _HostMarginTemplateInfo& margin, DocPrintParam* param);
// "Fit print margins": 0.02 inches all round, custom margins off.
void ResetMargins(DocPrintParam* param);

// The page a typed text names: the part before the first "/", decimal
// digits only, 1..pageCount; 0 otherwise.
int TypedPreviewPage(const std::wstring& text, int pageCount);

// What the preview opens for the choice.
struct AdvancePreviewPlan {
    enum Kind { OpenDocument, OpenCopy, Stamp } kind = OpenDocument;
    std::wstring path;  // the document, the stamped copy, or where to stamp it
};

class CAdvanceSettingPresenter {
public:
    // What the presenter asks of its dialog and of the outside.
    struct Port {
        // The one-shot 100 ms timer after which the row's editor opens (the
        // radio's click ends first).
        std::function<void(AdvanceRow row)> armNewTemplate;
        // Runs the row's editor for a new template (the watermark row with
        // the kind "text" or "image"); true when a template was saved.
        std::function<bool(AdvanceRow row, const std::wstring& waterMarkType)> runEditor;
        // Fetches a list again (its answer comes to OnMarginList, ...).
        std::function<void(AdvanceList list)> postList;
        // A toast over the dialog: type 0 success, 1 failure.
        std::function<void(const std::wstring& sourceText, int type)> toast;
        // The stamped features changed: the preview is made again.
        std::function<void()> refreshPreview;
        // The preview's print parameters changed (margins): redraw.
        std::function<void()> printParamChanged;
    };

    CAdvanceSettingPresenter(CAdvanFeaturesModule& store, AdvancePrintSelection selection,
                             DocPrintParam param, PrintFileData file, Port port);

    // Fills the combos from the store, sets the radios from the choice and
    // starts handling changes.
    void Init();
    bool Initialised() const { return m_initialised; }

    const AdvancePrintSelection& Selection() const { return m_selection; }
    const AdvanceSettingView& View() const { return m_view; }
    const DocPrintParam& PrintParam() const { return m_param; }
    const PrintFileData& File() const { return m_file; }

    // A radio became checked (the dialog reports only the change to checked).
    void OnRadioChecked(const std::wstring& radio);
    // A combo's selection changed.
    void OnComboChanged(AdvanceList list, int index);
    // The row's one-shot timer fired: the editor runs; without a saved
    // template the row goes back to none.  True when a template was saved
    // (the list is then fetched again).
    bool OnNewTemplateTimer(AdvanceRow row);
    // The "new" buttons: the editor runs; the list is fetched again after a
    // save.
    bool NewTemplate(AdvanceRow row);

    // List answers: code 0 with the list, any other code a failure (a
    // refused account included: the sign-out comes from the REST client).
    void OnMarginList(int code, const ArrayStruct<_HostMarginTemplateInfo>* list);
    void OnWaterMarkList(bool image, int code, const ArrayStruct<_HostWaterMarkInfo>* list);
    void OnPageNumList(int kind, int code, const ArrayStruct<_HostPageNumInfo>* list);

    // ---- the preview ----
    // What to open for the current choice; a Stamp plan makes the dialog
    // busy until OnStampResult.  A combination whose stamping answered
    // without making its copy is not stamped again: the document opens as
    // it is.
    AdvancePreviewPlan PlanPreview();
    // The stamping task's answer to the Stamp plan at plannedPath.
    // Success: the answered path (the file record's convertedPath); when it
    // is the planned copy (IsPlannedCopy) it joins the generated files,
    // else the combination is remembered as stamping nothing; either way
    // the preview is refreshed.  Failure: the toast text (message + ",error
    // code:%d" formatted with the translated format).
    void OnStampResult(int code, const std::wstring& plannedPath, const std::wstring& stampedPath,
                       const std::wstring& message, int errorCode, const std::wstring& errorFormat);
    bool Busy() const { return m_view.busy; }
    void SetPreviewTask(int id) { m_previewTask = id; }
    int PreviewTask() const { return m_previewTask; }
    // The stamped copies this dialog asked for and the task made while it
    // was open (the caller's to delete); never the job's document.
    const std::vector<std::wstring>& GeneratedFiles() const { return m_generated; }

    // Paging: the component's reports and the typed page.
    void OnPageCountChanged(int count);
    void OnCurrentPageChanged(int firstVisibleRow);
    void SetDocumentPages(int pages) { m_documentPages = pages; }
    // The row to scroll to for a typed text, -1 to restore the label.
    int OnTypedPage(const std::wstring& text);
    int PageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_currentPage; }
    int DocumentPages() const { return m_documentPages; }
    bool LastPageShown() const { return m_lastPage; }
    // "%d of %d" filled with the current page (from 1) and the count.
    std::wstring PageLabel(const std::wstring& format) const;
    bool CanGoPrevious() const { return m_currentPage > 0; }
    // The rows the previous and next buttons scroll to.
    int PreviousRow() const { return m_currentPage - 1; }
    int NextRow() const { return m_currentPage + 1; }
    bool CanGoNext() const { return m_currentPage + 1 < m_pageCount; }
    float Zoom() const { return m_zoom; }
    void SetZoom(float zoom) { m_zoom = zoom; }

private:
    void FillCombo(AdvanceList list, int wanted);
    std::vector<int64_t> IdsOf(AdvanceList list);
    // Takes the template at the combo's selection into the choice; false
    // when the store holds none there.
    bool TakeSelected(AdvanceList list);
    AdvanceList ListOfChoice(AdvanceRow row) const;
    void SetNone(AdvanceRow row);
    void Refresh();
    int64_t ChosenId(AdvanceList list) const;

    CAdvanFeaturesModule& m_store;
    AdvancePrintSelection m_selection;
    DocPrintParam m_param;
    PrintFileData m_file;
    Port m_port;
    AdvanceSettingView m_view;
    bool m_initialised = false;

    std::vector<std::wstring> m_generated;
    std::set<std::wstring> m_stampsNothing;  // planned copies whose stamping made none
    int m_previewTask = 0;
    float m_zoom = 1.0f;
    int m_pageCount = 0;
    int m_currentPage = 0;
    int m_firstVisible = 0;
    int m_documentPages = 0;
    bool m_lastPage = false;
    int m_lastPageRow = -1;  // the first visible row after the jump to the typed last page
};
