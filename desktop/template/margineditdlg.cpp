/*
 * Edits one margin template, a name and four margins in centimetres, beside a sketch of the page
 * that follows each change. m_tpl holds the working values, and an index from 0 to 3 ties each
 * margin to its edit and its range tip. Typed and spun values meet in OnMarginEdit, which cleans
 * the text, stores the value and redraws the sketch. OK checks the template and posts a save task;
 * its result comes back to OnSaved, which closes the dialog or leaves it open for another try.
 */
#include "desktop/template/margineditdlg.h"

#include <utility>

#include "desktop/template/templateui.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/ui/sedit.h"
#include "task/templatetask.h"

using templateui::Show;

namespace {

// Both tables follow the order of Margin's cases: top, bottom, left, right. Reordering one alone
// would pair a margin with another side's edit or tip.
constexpr const wchar_t* kEdits[] = {L"edit_top_margin", L"edit_bottom_margin", L"edit_left_margin",
                                     L"edit_right_margin"};
constexpr const wchar_t* kTips[] = {L"win_margintop_tip", L"win_marginbottom_tip", L"win_marginleft_tip",
                                    L"win_marginright_tip"};

}  // namespace

CAdvanceEditMarginDlg::CAdvanceEditMarginDlg(const _HostMarginTemplateInfo& tpl, SaveMaker makeSave)
    : CZarixDialog(L"LAYOUT:XML_ADVANCEEDITMARGINTEMP_DLG", L"dlg_template"),
      m_tpl(tpl),
      m_makeSave(std::move(makeSave)) {
    for (int i = 0; i < 4; ++i) {
        if (Margin(i) < 0) Margin(i) = 0;
        // A new template starts with half a centimetre all round.
        if (m_tpl.id <= 0) Margin(i) = 0.5f;
    }
    // OnOk calls m_makeSave without testing it, so an empty one must be replaced here.
    if (!m_makeSave)
        m_makeSave = [](ITaskSink* sink, const _HostMarginTemplateInfo& t) {
            return std::make_unique<CAddMarginTemplateTask>(sink, t);
        };
}

void CAdvanceEditMarginDlg::OnSaved(const TaskResultOf<CAddMarginTemplateTask>& r) {
    m_saveTask = -1;
    // The OK button comes back before the outcome is shown, so a save that did not succeed can be
    // tried again.
    SetBusy(false);
    if (templateui::ShowSaveOutcome(*this, MarginSaveOutcome(r.task.GetType(), r.code),
                                    Tr(L"Failed to add page spacing template"),
                                    Tr(L"Failed to change page spacing template")))
        EndDialog(kEndOk);
}

CAdvanceEditMarginDlg::~CAdvanceEditMarginDlg() = default;

// Gives a reference into m_tpl, so writing through it changes what will be saved. Any index
// outside 0 to 2 lands on the right margin; callers must keep to 0 to 3.
float& CAdvanceEditMarginDlg::Margin(int index) {
    switch (index) {
        case 0:
            return m_tpl.marginTop;
        case 1:
            return m_tpl.marginBottom;
        case 2:
            return m_tpl.marginLeft;
        default:
            break;
    }
    return m_tpl.marginRight;
}

void CAdvanceEditMarginDlg::OnInitDialog() {
    for (int i = 0; i < 4; ++i) WriteMargin(i);
    if (SOUI::SWindow* name = Ctl(L"templatename_edit"))
        name->SetWindowText(SOUI::SStringW(m_tpl.marginName.c_str()));
    Show(Ctl(L"loading_panel"), false);
    UpdatePreview();
}

// The sketch depends on the page's pixels and the scale, so it is worked out again once the dialog
// is open.
void CAdvanceEditMarginDlg::OnOpened() {
    UpdatePreview();
}

void CAdvanceEditMarginDlg::WriteMargin(int index) {
    if (SOUI::SWindow* edit = Ctl(kEdits[index])) {
        // The edit's change notice stores the value back and redraws.
        edit->SetWindowText(SOUI::SStringW(FormatMarginCm(Margin(index)).c_str()));
    }
}

void CAdvanceEditMarginDlg::OnMarginEdit(SOUI::EventArgs* evt) {
    auto* notify = static_cast<SOUI::EventRENotify*>(evt);
    // m_writing drops the notice raised by writing the cleaned text back below, which would
    // otherwise enter this method again.
    if (notify->iNotify != SOUI::EN_CHANGE || m_writing) return;
    const int index = MarginOfEdit(evt->nameFrom.str());
    SOUI::SWindow* edit = index >= 0 ? Ctl(kEdits[index]) : nullptr;
    if (!edit) return;
    const std::wstring typed = edit->GetWindowText().c_str();
    const MarginText clean = CleanMarginText(typed);
    // The edit is rewritten only when cleaning changed something, so acceptable typing is left
    // alone.
    if (clean.text != typed) {
        m_writing = true;
        edit->SetWindowText(SOUI::SStringW(clean.text.c_str()));
        m_writing = false;
    }
    Margin(index) = clean.value;
    // A value out of range is still stored and drawn, with its tip shown; OnOk is where it is
    // refused.
    Show(Ctl(kTips[index]), !MarginInRange(clean.value));
    UpdatePreview();
}

void CAdvanceEditMarginDlg::OnSpin(const std::wstring& name) {
    int index = 0;
    bool up = false;
    if (!SpinOfButton(name, &index, &up)) return;
    // The new value must be stored before WriteMargin, which formats what Margin holds. The edit's
    // notice then updates the tip and the sketch.
    Margin(index) = SpinMargin(Margin(index), up);
    WriteMargin(index);
}

void CAdvanceEditMarginDlg::UpdatePreview() {
    SOUI::SWindow* page = Ctl(L"win_pre_bk");
    if (!page) return;
    const SOUI::CRect rc = page->GetClientRect();
    const int scale = GetScale();
    // In dp: the page's pixels divided by the scale, so the sketch keeps the
    // A4 proportions at 150 % as at 100 %.
    const int width = rc.Width() * 100 / (scale > 0 ? scale : 100);
    // 300 pixels at a scale of 150 give 200 dp; a scale of 0 or less counts as 100, which also
    // avoids dividing by zero.
    const int height = rc.Height() * 100 / (scale > 0 ? scale : 100);
    const MarginLines lines = MarginPreviewLines(m_tpl.marginTop, m_tpl.marginBottom, m_tpl.marginLeft,
                                                 m_tpl.marginRight, width, height);
    const int t = scale > 100 ? 2 : 1;
    // Each format takes the distance, then the thickness t. A bottom distance of 12 with t = 1
    // gives "0dp,-12dp,-0dp,@1dp", the minus counting from the far edge.
    const struct {
        const wchar_t* name;
        int value;
        const wchar_t* format;
    } parts[] = {
        {L"top_line", lines.top, L"0dp,%ddp,-0dp,@%ddp"},
        {L"bottom_line", lines.bottom, L"0dp,-%ddp,-0dp,@%ddp"},
        {L"left_line", lines.left, L"%ddp,0,@%ddp,-0dp"},
        {L"right_line", lines.right, L"-%ddp,0,@%ddp,-0dp"},
    };
    for (const auto& p : parts) {
        SOUI::SWindow* line = Ctl(p.name);
        if (!line) continue;
        SOUI::SStringW pos;
        pos.Format(p.format, p.value, t);
        line->SetAttribute(L"pos", pos, FALSE);
        // A distance of 0 hides the line instead of drawing it on the page's edge.
        Show(line, p.value > 0);
    }
    // One request after the loop lays out all the moved lines together.
    page->RequestRelayout();
}

void CAdvanceEditMarginDlg::SetBusy(bool busy) {
    Show(Ctl(L"btn_ok"), !busy);
    Show(Ctl(L"loading_panel"), busy);
}

void CAdvanceEditMarginDlg::OnOk() {
    // A further OK while a save is running is dropped, so the template is not posted twice.
    if (Saving()) return;
    SOUI::SWindow* nameEdit = Ctl(L"templatename_edit");
    // Trimming comes before the check, so a name of blanks alone counts as empty.
    m_tpl.marginName = TrimBlanks(nameEdit ? nameEdit->GetWindowText().c_str() : L"");
    switch (CheckMarginOk(m_tpl.marginName, m_tpl.marginTop, m_tpl.marginBottom, m_tpl.marginLeft,
                          m_tpl.marginRight)) {
        case MarginOkCheck::EmptyName:
            Show(Ctl(L"win_alreadyname_tip"), false);
            if (nameEdit) nameEdit->SetWindowText(SOUI::SStringW());
            ShowToast(m_hWnd, Tr(L"Please fill in the template name!"), GetScale(), TOAST_FAILURE);
            return;
        case MarginOkCheck::OutOfRange:
            // The range tips already show which margin is wrong.
            return;
        case MarginOkCheck::Save:
            break;
    }
    Show(Ctl(L"win_alreadyname_tip"), false);
    m_saveTask = Tasks().Post(m_makeSave(CWindowTasks::Sink(), m_tpl),
                              [this](const TaskResultOf<CAddMarginTemplateTask>& r) { OnSaved(r); });
    // A negative id from Post starts no wait: the OK button stays visible, since no result would
    // come to bring it back.
    SetBusy(m_saveTask >= 0);
}

SOUI::BOOL CAdvanceEditMarginDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed =
        RouteEvent(MarginEditRoutes(), evt, [this](MarginEditAction action, SOUI::EventArgs* e) {
            switch (action) {
                case MarginEditAction::Cancel:
                    EndDialog(kEndCancel);
                    break;
                case MarginEditAction::Ok:
                    OnOk();
                    break;
                case MarginEditAction::Spin:
                    OnSpin(e->nameFrom.str());
                    break;
                case MarginEditAction::MarginEdit:
                    OnMarginEdit(e);
                    break;
            }
            // Every routed event counts as handled, even an edit notice that OnMarginEdit ignores;
            // only unrouted ones reach the base class.
            return true;
        });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
