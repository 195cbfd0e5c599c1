/*
 * Runs two modal editors over one template record, m_tpl, which the controls fill as the user
 * types and the save task takes on OK. The base class owns fonts, colour, scope, spin buttons and
 * saving, and calls virtual methods for the fields, preview and checks of each kind. Events enter
 * through _HandleEvent, are routed to an action, change m_tpl and usually end in UpdatePreview.
 * Edit, combo and radio handlers ignore events until OnOpened sets m_initialised, so the init code
 * must set up panels and positions itself. A save is posted as a task, and its answer in OnSaved
 * decides whether the dialog closes.
 */
#include "desktop/template/pagetemplateeditdlg.h"

#include <utility>

#include "common/appcontext.h"
#include "desktop/template/colorpickdlg.h"
#include "desktop/template/colorpickrules.h"
#include "desktop/template/templateui.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/sedit.h"
#include "task/templatetask.h"

using templateui::Show;

namespace {

// The Win32 EN_CHANGE code. Both OnKindEdit versions drop every other notify code, so focus and
// similar notices never touch the template.
constexpr int kEnChange = 0x300;
// Bit tested in the old and new window state to find the moment a radio button becomes checked.
constexpr int kWndStateCheck = 0x4;

// The cast is unchecked: w has to be null or really a combo box, and callers test for null before
// they use the result.
SOUI::SComboBox* Combo(SOUI::SWindow* w) {
    return static_cast<SOUI::SComboBox*>(w);
}

// The arguments go to a printf-style Format, so their types must match the format: int for %d and
// a wide character pointer for %s.
template <class... Args>
SOUI::SStringW Fmt(const wchar_t* format, Args... args) {
    SOUI::SStringW s;
    s.Format(format, args...);
    return s;
}

SOUI::SStringW W(const std::wstring& s) {
    return SOUI::SStringW(s.c_str());
}

}  // namespace

// ---- what both editors share ----------------------------------------------

CPageTemplateEditDlg::CPageTemplateEditDlg(const wchar_t* layout, const _HostPageNumInfo& tpl, int kind,
                                           Outside outside)
    : CZarixDialog(layout, L"dlg_template"), m_tpl(tpl), m_kind(kind), m_outside(std::move(outside)) {
    // A new template (id 0 or less) gets the defaults whatever it came with. A stored one has only
    // its negative distances replaced, so a stored 0 stays 0.
    for (float* edge : {&m_tpl.marginTop, &m_tpl.marginBottom})
        if (*edge < 0 || m_tpl.id <= 0) *edge = kDefaultEdgeCm;
    for (float* side : {&m_tpl.marginLeft, &m_tpl.marginRight})
        if (*side < 0 || m_tpl.id <= 0) *side = kDefaultSideCm;
    if (m_tpl.id <= 0) {
        m_tpl.style = L"0";
        // A new template's face is one this computer draws with.
        m_tpl.font = NewTemplateFace(m_tpl.font, CAppContext::GetInstance().GetFontNames(),
                                     ChineseFamilyFor(m_tpl.font));
    }
    // Both hooks are filled here when the caller left them empty, so OnOk and OnColor can call
    // them without a check.
    if (!m_outside.makeSave)
        m_outside.makeSave = [](ITaskSink* sink, const _HostPageNumInfo& t, int k) {
            return std::make_unique<CAddPageNumTask>(sink, t, k);
        };
    if (!m_outside.pickColor) m_outside.pickColor = templateui::RunColorPicker;
}

// The task id is cleared and OK shown again before the outcome is examined, so when the save did
// not succeed the dialog stays open and ready for another try.
void CPageTemplateEditDlg::OnSaved(const TaskResultOf<CAddPageNumTask>& r) {
    m_saveTask = -1;
    SetBusy(false);
    if (templateui::ShowSaveOutcome(*this, PageNumSaveOutcome(m_kind, r.task.GetType(), r.code),
                                    Tr(AddFailedText()), Tr(ChangeFailedText())))
        EndDialog(kEndOk);
}

CPageTemplateEditDlg::~CPageTemplateEditDlg() = default;

// Order matters: the colour default has to be in place before ShowColor draws it, and the start
// page is raised to at least 1 before InitKind writes it into its edit. Change notices raised in
// here are ignored, because m_initialised is still false.
void CPageTemplateEditDlg::OnInitDialog() {
    if (m_tpl.fontColor.empty()) m_tpl.fontColor = L"000000";
    InitFonts();
    ShowColor();
    InitScope();
    if (m_tpl.startPage < 1) m_tpl.startPage = 1;
    if (SOUI::SWindow* name = Ctl(L"templatename_edit")) name->SetWindowText(W(NameField()));
    Show(Ctl(L"loading_panel"), false);
    InitKind();
}

// The flag has to be set first: both UpdatePreview versions only hide their parts and return while
// it is false.
void CPageTemplateEditDlg::OnOpened() {
    m_initialised = true;
    UpdatePreview();
}

// The names returned by the fill are kept in m_fonts because OnCombo needs the same list to turn
// an item's data back into a font. The fill gets a pointer to the template's font and may adjust
// it.
void CPageTemplateEditDlg::InitFonts() {
    m_fonts = templateui::FillFontCombo(Ctl(L"fontname_combo"), CAppContext::GetInstance().GetFontNames(),
                                        &m_tpl.font, Tr(L"%s (not installed)"))
                  .names;
    templateui::FillFontSizeCombo(Ctl(L"fontsize_combo"), CAppContext::GetInstance().GetFontSizes(),
                                  m_tpl.fontSize);
}

void CPageTemplateEditDlg::InitScope() {
    SOUI::SWindow* w = Ctl(L"scopeof_combo");
    if (!w) return;
    SOUI::SComboBox* combo = Combo(w);
    // GetCount() is read before the item goes in, so the items carry data 0, 1 and 2. These are
    // cast to ScopeChoice in OnCombo and StoreScope, and the choice is also used as the index to
    // select, so the labels must keep the order of that enum.
    for (const wchar_t* item : {L"All pages", L"Custom page", L"to the last page"})
        combo->InsertItem(-1, Tr(item), -1, combo->GetCount());
    const ScopeChoice choice = ScopeChoiceOf(m_tpl.scopeStart, m_tpl.scopeEnd);
    switch (choice) {
        // Whatever pair was read as "all pages" is normalised to -1 and -1, and the page edits are
        // left alone.
        case ScopeChoice::All:
            m_tpl.scopeStart = -1;
            m_tpl.scopeEnd = -1;
            break;
        case ScopeChoice::Custom:
            if (SOUI::SWindow* e = Ctl(L"edit_scope_start"))
                e->SetWindowText(W(std::to_wstring(m_tpl.scopeStart)));
            if (SOUI::SWindow* e = Ctl(L"edit_scope_end"))
                e->SetWindowText(W(std::to_wstring(m_tpl.scopeEnd)));
            break;
        case ScopeChoice::ToLast:
            if (SOUI::SWindow* e = Ctl(L"edit_scope_start_lastpage"))
                e->SetWindowText(W(std::to_wstring(m_tpl.scopeStart)));
            break;
    }
    combo->SetCurSel(static_cast<int>(choice));
    // Called directly, since OnCombo does nothing before the dialog has opened.
    ShowScopePanels(choice);
}

// Only the error tips of the choices not selected are hidden here. The tip of the selected one
// keeps its state, so returning to a scope does not by itself check its pages again.
void CPageTemplateEditDlg::ShowScopePanels(ScopeChoice choice) {
    Show(Ctl(L"custom_page_win"), choice == ScopeChoice::Custom);
    Show(Ctl(L"custom_lastpage"), choice == ScopeChoice::ToLast);
    if (choice != ScopeChoice::Custom) Show(Ctl(L"custom_page_error_tip"), false);
    if (choice != ScopeChoice::ToLast) Show(Ctl(L"custom_page_error_tip_lastpage"), false);
    // With all pages the box stretches to the right edge of its parent; otherwise it is 175dp
    // wide, which leaves room for the page edits.
    if (SOUI::SWindow* w = Ctl(L"scopeof_win"))
        w->SetAttribute(L"pos", choice == ScopeChoice::All ? L"0dp,0,-0,@32dp" : L"0dp,0,@175dp,@32dp",
                        FALSE);
    if (SOUI::SWindow* root = GetRoot()) root->RequestRelayout();
}

void CPageTemplateEditDlg::ShowColor() {
    templateui::ShowColorSwatch(Ctl(L"color_img"), m_tpl.fontColor);
}

// A missing control reads as 0, the same as a page below the first.
int CPageTemplateEditDlg::EditNumber(const wchar_t* name) {
    SOUI::SWindow* w = Ctl(name);
    return w ? ParsePageNumber(w->GetWindowText().c_str()) : 0;
}

// Takes the value from the cleaned text, not the typed one, so the number stored and the text
// shown agree. A missing edit gives 0.
float CPageTemplateEditDlg::CleanDistanceEdit(const std::wstring& name) {
    SOUI::SWindow* edit = Ctl(name.c_str());
    if (!edit) return 0;
    const std::wstring typed = edit->GetWindowText().c_str();
    const MarginText clean = CleanMarginText(typed);
    if (clean.text != typed) {
        // Writing the text raises another change notice. OnEditNotify returns while m_writing is
        // set, so the edit is not handled a second time inside its own handler.
        m_writing = true;
        edit->SetWindowText(W(clean.text));
        m_writing = false;
    }
    return clean.value;
}

void CPageTemplateEditDlg::WriteDistance(const wchar_t* name, float cm) {
    // The edit's change notice stores the value back and redraws.
    if (SOUI::SWindow* edit = Ctl(name)) edit->SetWindowText(W(FormatMarginCm(cm)));
}

void CPageTemplateEditDlg::StylePreviewText(SOUI::SWindow* text) {
    if (!text) return;
    templateui::SetPreviewFont(text, PreviewFontOf(m_tpl.font, m_tpl.fontSize));
    templateui::SetTextColor(text, PreviewColorOf(m_tpl.fontColor));
}

// Also shows the window: the previews hide their parts first and then bring back, through this
// call, just those they place. With a null offset the window keeps the offset it had.
void CPageTemplateEditDlg::SetPos(const wchar_t* name, const SOUI::SStringW& pos, const wchar_t* offset) {
    SOUI::SWindow* w = Ctl(name);
    if (!w) return;
    w->SetAttribute(L"pos", pos, FALSE);
    if (offset) w->SetAttribute(L"offset", offset, FALSE);
    Show(w, true);
}

SOUI::CSize CPageTemplateEditDlg::StripSize() {
    SOUI::SWindow* strip = Ctl(L"win_pre_bk");
    if (!strip) return SOUI::CSize();
    const SOUI::CRect rc = strip->GetClientRect();
    // Converts device pixels to dp, treating a scale of 0 or less as 100. At a scale of 150, a
    // strip 600 pixels wide gives 600 * 100 / 150 = 400dp; the division drops fractions.
    const int scale = GetScale() > 0 ? GetScale() : 100;
    return SOUI::CSize(rc.Width() * 100 / scale, rc.Height() * 100 / scale);
}

void CPageTemplateEditDlg::OnEditNotify(SOUI::EventArgs* evt) {
    auto* notify = static_cast<SOUI::EventRENotify*>(evt);
    if (!m_initialised || m_writing) return;
    const std::wstring name = evt->nameFrom.str();
    // Page range edits are handled for both kinds here. Everything else, including other notify
    // codes of these same edits, goes on to the kind's handler.
    if (notify->iNotify == kEnChange &&
        (name == L"edit_scope_start" || name == L"edit_scope_end" || name == L"edit_scope_start_lastpage")) {
        OnScopeEdit(name);
        return;
    }
    OnKindEdit(name, notify->iNotify);
}

// Updates tips only. The page numbers are not written to m_tpl while typing; StoreScope reads them
// from the edits when OK is pressed.
void CPageTemplateEditDlg::OnScopeEdit(const std::wstring& name) {
    if (name == L"edit_scope_start_lastpage") {
        Show(Ctl(L"custom_page_error_tip_lastpage"), !ScopePageInRange(EditNumber(name.c_str())));
        return;
    }
    // Both edits are read whichever one changed, because a new start page can make an unchanged
    // end page too small. With start 5 and end 3 the tip concerns the order, and correcting either
    // edit can clear it.
    const ScopeTip tip = CustomScopeTip(EditNumber(L"edit_scope_start"), EditNumber(L"edit_scope_end"));
    if (tip != ScopeTip::None)
        if (SOUI::SWindow* text = Ctl(L"custom_page_error_tip_text"))
            text->SetWindowText(Tr(tip == ScopeTip::OutOfRange ? L"Valid range:1-10000"
                                                               : L"End page is smaller than start page"));
    Show(Ctl(L"custom_page_error_tip"), tip != ScopeTip::None);
}

void CPageTemplateEditDlg::OnCombo(SOUI::EventArgs* evt) {
    if (!m_initialised) return;
    const std::wstring name = evt->nameFrom.str();
    int data = 0;
    if (!templateui::SelectedData(Ctl(name.c_str()), &data)) return;
    // The font and size boxes get the first chance at the event. Only an answer of NotAFont lets
    // the name be tried as the scope box and then as one of the kind's own boxes.
    if (templateui::TakeFontChoice(name, data, m_fonts, &m_tpl.font, &m_tpl.fontSize) !=
        templateui::FontChoice::NotAFont) {
        templateui::ShowChoiceAsTip(Ctl(L"fontname_combo"));
        UpdatePreview();
    } else if (name == L"scopeof_combo") {
        ShowScopePanels(static_cast<ScopeChoice>(data));
    } else {
        OnKindCombo(name, data);
    }
}

// Changes the edit rather than the template: the change notice raised by WriteDistance is what
// stores the value, updates the tip and redraws. A disabled edit is left as it is.
void CPageTemplateEditDlg::OnSpin(const std::wstring& name) {
    std::wstring editName;
    bool up = false;
    if (!SpinOfPageButton(name, &editName, &up)) return;
    SOUI::SWindow* edit = Ctl(editName.c_str());
    if (!edit || edit->IsDisabled(TRUE)) return;
    const float value = CleanMarginText(edit->GetWindowText().c_str()).value;
    WriteDistance(editName.c_str(), SpinMargin(value, up));
}

void CPageTemplateEditDlg::OnColor() {
    // The preview is redrawn only when the picker reports a new colour; otherwise nothing changes.
    if (templateui::PickTextColor(*this, m_outside.pickColor, &m_tpl.fontColor)) UpdatePreview();
}

// False makes OnOk stop without saving, also when the box is missing or has no selection. All
// three page edits are read, and ScopeToStore gets the choice to decide what goes into the
// template.
bool CPageTemplateEditDlg::StoreScope() {
    SOUI::SWindow* w = Ctl(L"scopeof_combo");
    if (!w) return false;
    SOUI::SComboBox* combo = Combo(w);
    const int sel = combo->GetCurSel();
    if (sel < 0) return false;
    const auto choice = static_cast<ScopeChoice>(combo->GetItemData(sel));
    return ScopeToStore(choice, EditNumber(L"edit_scope_start"), EditNumber(L"edit_scope_end"),
                        EditNumber(L"edit_scope_start_lastpage"), &m_tpl.scopeStart, &m_tpl.scopeEnd);
}

// Checks run in a fixed order: fields, scope, name, then the kind's content, and the first failure
// ends the attempt. What was already put into m_tpl, such as the trimmed name or the scope, stays
// there for the next try.
void CPageTemplateEditDlg::OnOk() {
    // Stops a second OK that arrives while a save is running, whatever the state of the button.
    if (Saving()) return;
    SOUI::SWindow* nameEdit = Ctl(L"templatename_edit");
    NameField() = TrimBlanks(nameEdit ? nameEdit->GetWindowText().c_str() : L"");
    // The distances and pages show their tips while they are typed.
    if (!FieldsValid() || !StoreScope()) return;
    if (!TemplateNameValid(NameField())) {
        Show(Ctl(L"win_alreadyname_tip"), false);
        // Puts the trimmed name back, so an edit holding only blanks is shown empty along with the
        // message.
        if (nameEdit) nameEdit->SetWindowText(W(NameField()));
        ShowToast(m_hWnd, Tr(L"Please fill in the template name!"), GetScale(), TOAST_FAILURE);
        return;
    }
    if (!ContentReady()) return;
    // The service keeps six digits; a stored "#RRGGBB" goes back without "#".
    SOUI::COLORREF color = 0;
    // A colour text that cannot be parsed is sent as it stands.
    if (ParseColorText(m_tpl.fontColor, &color)) m_tpl.fontColor = ColorServiceText(color);
    Show(Ctl(L"win_alreadyname_tip"), false);
    // The template is handed over only now, after the name, scope and colour have been brought
    // into the form to be stored.
    m_saveTask = Tasks().Post(m_outside.makeSave(CWindowTasks::Sink(), m_tpl, m_kind),
                              [this](const TaskResultOf<CAddPageNumTask>& r) { OnSaved(r); });
    // A negative id means no save is running, so OK stays visible instead of giving way to a
    // loading panel that no answer would remove.
    SetBusy(m_saveTask >= 0);
}

void CPageTemplateEditDlg::SetBusy(bool busy) {
    Show(Ctl(L"btn_ok"), !busy);
    Show(Ctl(L"loading_panel"), busy);
}

// Routes() comes from the derived dialog, so each editor decides which controls lead to which
// action. Events that match no route go on to the base dialog.
SOUI::BOOL CPageTemplateEditDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed = RouteEvent(Routes(), evt, [this](PageEditAction action, SOUI::EventArgs* e) {
        switch (action) {
            case PageEditAction::Cancel:
                EndDialog(kEndCancel);
                break;
            case PageEditAction::Ok:
                OnOk();
                break;
            case PageEditAction::Color:
                OnColor();
                break;
            case PageEditAction::Spin:
                OnSpin(e->nameFrom.str());
                break;
            case PageEditAction::EditNotify:
                OnEditNotify(e);
                break;
            case PageEditAction::ComboChange:
                OnCombo(e);
                break;
            case PageEditAction::PositionRadio: {
                auto* state = static_cast<SOUI::EventSwndStateChanged*>(e);
                // Only the step from unchecked to checked counts. Old state 0 and new state 4
                // pass; 4 to 5 does not, because the check was already there, and neither does 4
                // to 0, the button losing its check.
                const bool checked =
                    (state->dwNewState & kWndStateCheck) && !(state->dwOldState & kWndStateCheck);
                if (m_initialised && checked) OnKindRadio(e->nameFrom.str());
                break;
            }
        }
        return true;
    });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}

// ---- the page-number editor ------------------------------------------------

CAdvanceEditPageNumberDlg::CAdvanceEditPageNumberDlg(const _HostPageNumInfo& tpl, Outside outside)
    : CPageTemplateEditDlg(L"LAYOUT:XML_ADVANCEEDITPAGENUMBER_DLG", tpl, 0, std::move(outside)) {}

void CAdvanceEditPageNumberDlg::InitKind() {
    const std::vector<std::wstring>& styles = CAppContext::GetInstance().GetPageNumberStyles();
    if (SOUI::SWindow* w = Ctl(L"fontsytle_combo")) {
        SOUI::SComboBox* combo = Combo(w);
        // Without styles there is nothing to choose: the template gets "-1" and the box is
        // disabled.
        if (styles.empty()) {
            m_tpl.style = L"-1";
            w->EnableWindow(FALSE);
        } else {
            // A numbered style shows its first page; the others as they stand.
            for (size_t i = 0; i < styles.size(); ++i) {
                // The item's data is its index in the style list, and that index, written as text,
                // is what the template stores.
                const bool numbered = styles[i].find(L"%d") != std::wstring::npos;
                combo->InsertItem(-1, W(numbered ? FormatPageNumberText(static_cast<int>(i), 1) : styles[i]),
                                  -1, static_cast<SOUI::LPARAM>(i));
            }
            // Empty text, "-1" or an index beyond the list selects the first style and stores "0".
            // With five styles, "3" is kept while "7" becomes "0". The cast to size_t also makes a
            // negative number fail the comparison.
            const int style = ParsePageNumber(m_tpl.style);
            const bool known =
                !m_tpl.style.empty() && m_tpl.style != L"-1" && static_cast<size_t>(style) < styles.size();
            combo->SetCurSel(known ? style : 0);
            if (!known) m_tpl.style = L"0";
        }
    }
    if (SOUI::SWindow* w = Ctl(L"startpage_edit")) w->SetWindowText(W(std::to_wstring(m_tpl.startPage)));
    const int index = PageNumOpeningPosition(m_tpl.position);
    if (SOUI::SWindow* radio = Ctl(PageNumPositionAt(index).radio)) radio->SetCheck(TRUE);
    // Called directly, because the state change of the radio button is ignored until the dialog
    // has opened.
    SetPosition(index);
}

void CAdvanceEditPageNumberDlg::SetPosition(int index) {
    if (index < 0 || index >= kPageNumPositions) return;
    // Has to be set before the distances are written below. Their change notices come back through
    // OnKindEdit, which uses m_position to choose the margin it stores; with the old index, the
    // new place's distance would land in the old place's margin.
    m_position = index;
    const PageNumPosition& p = PageNumPositionAt(index);
    m_tpl.position = p.code;
    if (SOUI::SWindow* w = Ctl(L"pos_onetip_text"))
        w->SetWindowText(Tr(p.top ? L"top margin" : L"bottom margin"));
    if (SOUI::SWindow* w = Ctl(L"pos_twotip_text"))
        w->SetWindowText(Tr(p.side == PageSide::Right ? L"right margin" : L"left margin"));
    // The icons show the edge each distance is measured from.
    if (SOUI::SWindow* w = Ctl(L"pos_onetip_image"))
        w->SetAttribute(L"skin", p.top ? L"skin_pagenum_pos_top" : L"skin_pagenum_pos_bottom", FALSE);
    if (SOUI::SWindow* w = Ctl(L"pos_twotip_image"))
        w->SetAttribute(
            L"skin", p.side == PageSide::Right ? L"skin_pagenum_pos_right" : L"skin_pagenum_pos_left", FALSE);
    // A centred number has no side distance to set, so that row is hidden, though its edit is
    // still filled.
    Show(Ctl(L"two_margin_win"), p.side != PageSide::Centre);
    // Each write comes back as a change notice that stores the value (once
    // the dialog is initialised) and redraws the preview.
    WriteDistance(L"edit_one_margin", EdgeDistance(m_tpl, index));
    WriteDistance(L"edit_two_margin", ShownSideDistance(m_tpl, index));
    if (SOUI::SWindow* root = GetRoot()) root->RequestRelayout();
}

// Values are stored even when they are out of range, and the tip appears beside the edit.
// FieldsValid then blanks the preview or stops OK.
void CAdvanceEditPageNumberDlg::OnKindEdit(const std::wstring& name, int code) {
    if (code != kEnChange) return;
    if (name == L"startpage_edit") {
        m_tpl.startPage = EditNumber(L"startpage_edit");
        Show(Ctl(L"startpage_error_tip"), m_tpl.startPage < 1 || m_tpl.startPage > kStartPageMax);
    } else if (name == L"edit_one_margin") {
        const float cm = CleanDistanceEdit(name);
        EdgeDistance(m_tpl, m_position) = cm;
        // The small allowance keeps float rounding from flagging a distance that equals the limit.
        Show(Ctl(L"win_pos_one_tip"), cm > kEdgeDistanceMaxCm + 1e-5f);
    } else if (name == L"edit_two_margin") {
        const float cm = CleanDistanceEdit(name);
        StoreSideDistance(m_tpl, m_position, cm);
        Show(Ctl(L"win_pos_two_tip"), cm > kSideDistanceMaxCm + 1e-5f);
    } else {
        return;
    }
    UpdatePreview();
}

void CAdvanceEditPageNumberDlg::OnKindRadio(const std::wstring& name) {
    for (int i = 0; i < kPageNumPositions; ++i)
        if (name == PageNumPositionAt(i).radio) SetPosition(i);
}

void CAdvanceEditPageNumberDlg::OnKindCombo(const std::wstring& name, int data) {
    if (name != L"fontsytle_combo") return;
    m_tpl.style = std::to_wstring(data);
    UpdatePreview();
}

void CAdvanceEditPageNumberDlg::UpdatePreview() {
    const wchar_t* parts[] = {L"head_horline",          L"head_left_horline", L"head_right_horline",
                              L"header_prewtext",       L"footers_horline",   L"footers_left_verline",
                              L"footers_right_verline", L"footers_prewtext"};
    // Everything is hidden first, so parts of the previous place disappear and invalid fields
    // leave the strips empty.
    for (const wchar_t* p : parts) Show(Ctl(p), false);
    if (!m_initialised || !FieldsValid()) return;
    const SOUI::CSize strip = StripSize();
    const StripOffsets o = PreviewStripOffsets(m_tpl, strip.cx, strip.cy);
    const int t = LineThickness();
    const std::wstring text = FormatPageNumberText(ParsePageNumber(m_tpl.style), m_tpl.startPage);
    // Both strips get the text and style, but only the one for the current place is shown below.
    for (const wchar_t* name : {L"header_prewtext", L"footers_prewtext"}) {
        if (SOUI::SWindow* w = Ctl(name)) {
            w->SetWindowText(W(text));
            StylePreviewText(w);
        }
    }
    const PageNumPosition& p = PageNumPositionAt(m_position);
    if (p.top) {
        if (p.side == PageSide::Left) {
            // The offset is a fraction of the text's own size: -1 vertically lifts it by its full
            // height, so it stands on the line. With a left distance of 20dp and a thickness of 1,
            // the side line covers 20 to 21dp and the text starts at 22dp.
            SetPos(L"header_prewtext", Fmt(L"%ddp,%ddp", o.left + 2 * t, o.top), L"-0,-1");
            SetPos(L"head_left_horline", Fmt(L"%ddp,0dp,@%ddp,-0dp", o.left, t));
        } else if (p.side == PageSide::Centre) {
            SetPos(L"header_prewtext", Fmt(L"|,%ddp", o.top), L"-0.5,-1");
        } else {
            // A leading minus measures from the right edge, and the horizontal offset of -1 moves
            // the text left by its full width, so that its right end is what gets placed.
            SetPos(L"header_prewtext", Fmt(L"-%ddp,%ddp", o.right + 2 * t, o.top), L"-1,-1");
            SetPos(L"head_right_horline", Fmt(L"-%ddp,0dp,@%ddp,-0dp", o.right, t));
        }
        SetPos(L"head_horline", Fmt(L"0dp,%ddp,-0dp,@%ddp", o.top, t));
    } else {
        if (p.side == PageSide::Left) {
            // Measured from the bottom edge with no vertical offset, so the text hangs below the
            // line instead of standing on it.
            SetPos(L"footers_prewtext", Fmt(L"%ddp,-%ddp", o.left + 2 * t, o.bottom), L"-0,-0");
            SetPos(L"footers_left_verline", Fmt(L"%ddp,0dp,@%ddp,-0dp", o.left, t));
        } else if (p.side == PageSide::Centre) {
            SetPos(L"footers_prewtext", Fmt(L"|,-%ddp", o.bottom), L"-0.5,-0");
        } else {
            SetPos(L"footers_prewtext", Fmt(L"-%ddp,-%ddp", o.right + 2 * t, o.bottom), L"-1,-0");
            SetPos(L"footers_right_verline", Fmt(L"-%ddp,0dp,@%ddp,-0dp", o.right, t));
        }
        SetPos(L"footers_horline", Fmt(L"0dp,-%ddp,-0dp,@%ddp", o.bottom, t));
    }
    // A line outside the strip hides with its text; the side lines stay.
    if (!EdgeLineInStrip(m_tpl.marginBottom)) {
        // This must come after the placing above, because SetPos shows what it places.
        Show(Ctl(L"footers_prewtext"), false);
        Show(Ctl(L"footers_horline"), false);
    }
    if (!EdgeLineInStrip(m_tpl.marginTop)) {
        Show(Ctl(L"header_prewtext"), false);
        Show(Ctl(L"head_horline"), false);
    }
    if (SOUI::SWindow* root = GetRoot()) root->RequestRelayout();
}

// ---- the header and footer editor -----------------------------------------

CAdvanceEditPageHeadFooterDlg::CAdvanceEditPageHeadFooterDlg(const _HostPageNumInfo& tpl, int kind,
                                                             Outside outside)
    : CPageTemplateEditDlg(L"LAYOUT:XML_ADVANCEEDITHEADFOOTERS_DLG", tpl, kind == 2 ? 2 : 1,
                           std::move(outside)) {
    // The base was given 1 for any kind other than 2, so the tests for 2 in this class can treat
    // the rest as a header.
    if (m_tpl.id <= 0) m_tpl.position = L"0";
}

void CAdvanceEditPageHeadFooterDlg::InitKind() {
    const HeadFooterTexts& texts = HeadFooterTextsOf(m_kind);
    // Only the footer replaces these captions; a header keeps what the layout gives. The edge
    // label below is set for both.
    if (m_kind == 2) {
        SetWindowText(Tr(texts.caption));
        if (SOUI::SWindow* w = Ctl(L"title")) w->SetWindowText(Tr(texts.caption));
        if (SOUI::SWindow* w = Ctl(L"set_title")) w->SetWindowText(Tr(texts.setting));
        if (SOUI::SWindow* w = Ctl(L"pos_title")) w->SetWindowText(Tr(texts.position));
    }
    if (SOUI::SWindow* w = Ctl(L"pos_topbottomtip_text")) w->SetWindowText(Tr(texts.edgeLabel));
    WriteDistance(L"edit_topbottom_margin", HeadFooterEdge(m_tpl, m_kind));
    WriteDistance(L"edit_left_margin", m_tpl.marginLeft);
    WriteDistance(L"edit_right_margin", m_tpl.marginRight);
    // The index is the place number: 0 left, 1 centre, 2 right. OnKindRadio has the same list, and
    // the two must stay in the same order. OpeningPlace has to answer within 0 to 2.
    const wchar_t* radios[] = {L"radio_pos_left", L"radio_pos_center", L"radio_pos_rgiht"};
    m_place = OpeningPlace(m_tpl);
    if (SOUI::SWindow* radio = Ctl(radios[m_place])) radio->SetCheck(TRUE);
    ShowPlace(m_place);
}

void CAdvanceEditPageHeadFooterDlg::ShowPlace(int place) {
    // Set before the text is written: SetWindowText raises a change notice, and OnKindEdit stores
    // the edit's text under m_place. With the old place still set, switching from left to right
    // would overwrite the left text with the right one.
    m_place = place;
    SOUI::SWindow* edit = Ctl(L"text_edit");
    if (!edit) return;
    // "Please add%s%s content": the place's word, then the kind's.
    SOUI::SStringW hint;
    // Format takes raw pointers; the temporary strings behind them live until the end of this
    // statement. A translation has to keep both %s in this order.
    hint.Format(Tr(L"Please add%s%s content").c_str(), Tr(PlaceWord(place)).c_str(),
                Tr(HeadFooterTextsOf(m_kind).kindWord).c_str());
    m_hint = hint.c_str();
    edit->SetAttribute(L"cueText", hint, FALSE);
    edit->SetWindowText(W(HeadFooterText(m_tpl, place)));
    edit->Invalidate();
}

void CAdvanceEditPageHeadFooterDlg::OnKindEdit(const std::wstring& name, int code) {
    if (code != kEnChange) return;
    if (name == L"text_edit") {
        if (SOUI::SWindow* edit = Ctl(L"text_edit"))
            HeadFooterText(m_tpl, m_place) = edit->GetWindowText().c_str();
    } else if (name == L"edit_topbottom_margin") {
        const float cm = CleanDistanceEdit(name);
        HeadFooterEdge(m_tpl, m_kind) = cm;
        Show(Ctl(L"win_pos_topbottom_tip"), cm > kEdgeDistanceMaxCm + 1e-5f);
    } else if (name == L"edit_left_margin" || name == L"edit_right_margin") {
        const float cm = CleanDistanceEdit(name);
        // One flag picks both the margin and its tip, so the two cannot get out of step.
        const bool left = name == L"edit_left_margin";
        (left ? m_tpl.marginLeft : m_tpl.marginRight) = cm;
        Show(Ctl(left ? L"win_pos_left_tip" : L"win_pos_right_tip"), cm > kSideDistanceMaxCm + 1e-5f);
    } else {
        return;
    }
    UpdatePreview();
}

void CAdvanceEditPageHeadFooterDlg::OnKindRadio(const std::wstring& name) {
    const wchar_t* radios[] = {L"radio_pos_left", L"radio_pos_center", L"radio_pos_rgiht"};
    for (int i = 0; i < 3; ++i)
        if (name == radios[i]) ShowPlace(i);
}

// Trims all three texts, not just the one in the box, so a place holding only blanks counts as
// empty. One remaining text is enough to save.
bool CAdvanceEditPageHeadFooterDlg::ContentReady() {
    for (int place = 0; place < 3; ++place)
        HeadFooterText(m_tpl, place) = TrimBlanks(HeadFooterText(m_tpl, place));
    if (!m_tpl.textLeft.empty() || !m_tpl.textCenter.empty() || !m_tpl.textRight.empty()) return true;
    ShowToast(m_hWnd, Tr(HeadFooterTextsOf(m_kind).noContent), GetScale(), TOAST_FAILURE);
    return false;
}

void CAdvanceEditPageHeadFooterDlg::UpdatePreview() {
    for (const wchar_t* p : {L"head_horline", L"prewtext_left", L"prewtext_center", L"prewtext_right"})
        Show(Ctl(p), false);
    if (!m_initialised || !FieldsValid()) return;
    const SOUI::CSize strip = StripSize();
    const StripOffsets o = PreviewStripOffsets(m_tpl, strip.cx, strip.cy);
    const int t = LineThickness();
    const bool footer = m_kind == 2;
    // The distance is measured from the bottom for a footer and from the top for a header; the
    // minus sign in the formats below makes the difference.
    const int edge = footer ? o.bottom : o.top;
    if (SOUI::SWindow* rect = Ctl(L"preview_line_rect"))
        rect->SetAttribute(L"pos", Fmt(L"%ddp,0,-%ddp,-0", o.left, o.right), FALSE);
    // Rows are in place order, since the loop uses the place as the index. A footer's right text
    // with an edge of 30 gets "-3dp,-30dp" and offset "-1,-0": its right end 3dp from the right,
    // hanging below the line.
    const struct {
        const wchar_t* name;
        const wchar_t* x;
        const wchar_t* offsetHeader;
        const wchar_t* offsetFooter;
    } texts[] = {
        {L"prewtext_left", L"3dp", L"-0,-1", L"-0,-0"},
        {L"prewtext_center", L"|", L"-0.5,-1", L"-0.5,-0"},
        {L"prewtext_right", L"-3dp", L"-1,-1", L"-1,-0"},
    };
    // When the line falls outside the strip nothing is placed, so the texts and line hidden at the
    // start stay hidden.
    if (EdgeLineInStrip(HeadFooterEdge(m_tpl, m_kind))) {
        for (int place = 0; place < 3; ++place) {
            const std::wstring& value = HeadFooterText(m_tpl, place);
            SOUI::SWindow* w = Ctl(texts[place].name);
            // An empty place stays hidden, while the line is drawn even if all three texts are
            // empty.
            if (!w || value.empty()) continue;
            w->SetWindowText(templateui::Literal(value));
            StylePreviewText(w);
            SetPos(texts[place].name, Fmt(footer ? L"%s,-%ddp" : L"%s,%ddp", texts[place].x, edge),
                   footer ? texts[place].offsetFooter : texts[place].offsetHeader);
        }
        SetPos(L"head_horline", Fmt(footer ? L"0dp,-%ddp,-0dp,@%ddp" : L"0dp,%ddp,-0dp,@%ddp", edge, t));
    }
    if (SOUI::SWindow* root = GetRoot()) root->RequestRelayout();
}
