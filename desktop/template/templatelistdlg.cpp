/*
 * Turns clicks in a template list dialog into editor runs, delete tasks and reloads. RouteEvent
 * picks an action, the action runs a modal editor or posts a task, and the task's callback on this
 * object stores the rows, feeds the adapter and refreshes the view. m_state decides what is
 * visible and ShowContent carries that decision to the windows, so it has to run after each state
 * change. Editors, menus, questions, toasts and tasks are reached through m_outside, whose empty
 * members the constructor fills. OnInitDialog attaches the adapter and OnOpened posts the first
 * list.
 */
#include "desktop/template/templatelistdlg.h"

#include <utility>

#include "common/appcontext.h"
#include "desktop/adapter/margintemplatemcadapter.h"
#include "desktop/adapter/pagenummcadapter.h"
#include "desktop/template/margineditdlg.h"
#include "desktop/template/pagetemplateeditdlg.h"
#include "desktop/template/templateui.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/sheaderctrl.h"
#include "task/templatetask.h"

using templateui::Show;

namespace {

// Shared by all kinds despite its name. The route tables in templatelistpresenter.cpp spell out
// the same literal, so a rename has to change both.
constexpr const wchar_t* kList = L"mclv_margin_template_list";

// Answers 0 when no item was chosen or the menu failed to load; OnRowMore treats that as doing
// nothing.
int DefaultRowMenu(SOUI::HWND parent, SOUI::CPoint at, int scale) {
    return templateui::RunMenu(L"SMENU:XML_MENU_OPERATION", parent, at, scale);
}

bool DefaultConfirm(SOUI::HWND parent, const SOUI::SStringW& question, int scale) {
    const SOUI::SStringW caption = TrIn(L"dlg_template", L"Zarix Printer");
    return ShowMessageBox(parent, question.c_str(), caption.c_str(), SOUI::MB_OKCANCEL, scale) == SOUI::IDOK;
}

}  // namespace

// Only the half of row that belongs to the kind is read: row.margin for margins, row.pageNum for
// the rest. Headers and footers share an editor and differ by the number passed, 1 or 2.
int RunTemplateEditor(SOUI::HWND parent, TemplateListKind kind, const TemplateRow& row) {
    switch (kind) {
        case TemplateListKind::Margin: {
            CAdvanceEditMarginDlg editor(row.margin);
            return static_cast<int>(editor.DoModal(parent));
        }
        case TemplateListKind::PageNumber: {
            CAdvanceEditPageNumberDlg editor(row.pageNum);
            return static_cast<int>(editor.DoModal(parent));
        }
        case TemplateListKind::Header:
        case TemplateListKind::Footer: {
            CAdvanceEditPageHeadFooterDlg editor(row.pageNum, PageNumKindOfList(kind));
            return static_cast<int>(editor.DoModal(parent));
        }
    }
    // Reached only by a value outside the enum. It reads as a cancelled editor, so the caller
    // neither toasts nor reloads.
    return kEndCancel;
}

CTemplateListDlg::CTemplateListDlg(TemplateListKind kind, TemplateListOutside outside)
    : CZarixDialog(TemplateListLayout(kind), L"dlg_template"), m_kind(kind), m_outside(std::move(outside)) {
    // Captured by value in the defaults below, so they hold no pointer to this dialog. It is -1
    // for margins, where PostList never calls the page-number maker.
    const int pageKind = PageNumKindOfList(kind);
    if (!m_outside.makeMarginList)
        m_outside.makeMarginList = [](ITaskSink* sink) {
            return std::make_unique<CMarginTemplateListTask>(sink);
        };
    if (!m_outside.makePageNumList)
        m_outside.makePageNumList = [pageKind](ITaskSink* sink) {
            return std::make_unique<CPageNumListTask>(sink, pageKind);
        };
    // The kind is settled here once, and each default reads only the id of its own half of the
    // row. A margin dialog deletes by row.margin.id, a footer dialog by row.pageNum.id with kind
    // 2.
    if (!m_outside.makeDelete) {
        if (kind == TemplateListKind::Margin)
            m_outside.makeDelete = [](ITaskSink* sink, const TemplateRow& row) {
                return std::make_unique<CDeleteMarginTemplateTask>(sink, row.margin.id);
            };
        else
            m_outside.makeDelete = [pageKind](ITaskSink* sink, const TemplateRow& row) {
                return std::make_unique<CDeletePageNumTask>(sink, row.pageNum.id, pageKind);
            };
    }
    if (!m_outside.runEditor) {
        m_outside.runEditor = [kind](SOUI::HWND parent, const TemplateRow& row) {
            return RunTemplateEditor(parent, kind, row);
        };
    }
    if (!m_outside.chooseRowAction) m_outside.chooseRowAction = DefaultRowMenu;
    if (!m_outside.confirm) m_outside.confirm = DefaultConfirm;
    if (!m_outside.toast) m_outside.toast = ShowToast;
    // Asked at each click rather than once here, so fonts that arrive while the dialog is open
    // unlock the editor without reopening it.
    if (!m_outside.fontsReady)
        m_outside.fontsReady = [] { return !CAppContext::GetInstance().GetFontNames().empty(); };
}

CTemplateListDlg::~CTemplateListDlg() = default;

// Stays at the old count during a reload and drops to 0 when a list request fails, because
// OnListResult then stores an empty array.
size_t CTemplateListDlg::TemplateCount() const {
    return m_kind == TemplateListKind::Margin ? m_margins.size() : m_pageNums.size();
}

void CTemplateListDlg::OnInitDialog() {
    auto* list = FindChildByName2<SOUI::SMcListViewEx>(kList);
    if (list) {
        if (m_kind == TemplateListKind::Margin) {
            SOUI::SAutoRefPtr<CMarginTemplateMcAdapter> adapter;
            // Attach takes over the reference that comes with new instead of adding one, so the
            // local pointer's release leaves the adapter to the list.
            adapter.Attach(new CMarginTemplateMcAdapter);
            // The raw member is set only when the list accepted the adapter. Otherwise it would
            // dangle once the local pointer lets go, so it stays null and OnListResult skips it.
            if (list->SetAdapter(adapter)) {
                adapter->SetOwner(list);
                m_marginAdapter = adapter;
            }
        } else {
            SOUI::SAutoRefPtr<CPageNumMcAdapter> adapter;
            adapter.Attach(new CPageNumMcAdapter(PageNumKindOfList(m_kind)));
            if (list->SetAdapter(adapter)) {
                adapter->SetOwner(list);
                m_pageNumAdapter = adapter;
            }
        }
    }
    FillKindTexts();
}

void CTemplateListDlg::OnOpened() {
    PostList();
}

void CTemplateListDlg::FillKindTexts() {
    // The other kinds keep the texts their layout already has.
    if (m_kind != TemplateListKind::Footer) return;
    // One layout serves headers and footers; it is written for headers.
    const TemplateListTexts& texts = TemplateListTextsOf(m_kind);
    if (SOUI::SWindow* w = Ctl(L"title")) w->SetWindowText(Tr(texts.title));
    SetWindowText(Tr(texts.title));
    // The second column's heading names the kind too.
    auto* list = FindChildByName2<SOUI::SMcListViewEx>(kList);
    if (SOUI::SHeaderCtrl* header = list ? list->GetHeaderCtrl() : nullptr) {
        SOUI::SHDITEM item;
        // The mask limits SetItem to the text, so the column keeps its width and other settings.
        item.mask = SOUI::SHDI_TEXT;
        // The item gets the source text together with the translation context, not a string
        // already passed through Tr as in the lines around it.
        item.text = SOUI::STrText(SOUI::SStringW(TrContext()));
        item.text.SetText(SOUI::SStringW(texts.title));
        header->SetItem(1, &item);
    }
    if (SOUI::SWindow* w = Ctl(L"empty_text")) w->SetWindowText(Tr(texts.emptyText));
    Show(Ctl(L"panel_head"), false);
    Show(Ctl(L"panel_footer"), true);
}

void CTemplateListDlg::PostList() {
    // Must come before the post: the callback carries this number back, and OnListResult uses it
    // to tell the latest request from an older one.
    const uint64_t seq = m_state.BeginList();
    if (m_kind == TemplateListKind::Margin)
        Tasks().Post(m_outside.makeMarginList(CWindowTasks::Sink()),
                     [this, seq](const TaskResultOf<CMarginTemplateListTask>& r) {
                         OnListResult(seq, r, m_margins, m_marginAdapter);
                     });
    else
        Tasks().Post(m_outside.makePageNumList(CWindowTasks::Sink()),
                     [this, seq](const TaskResultOf<CPageNumListTask>& r) {
                         OnListResult(seq, r, m_pageNums, m_pageNumAdapter);
                     });
    ShowContent();
}

// The row is not removed locally. It stays on screen until the reload answers, and a failed delete
// leaves the list untouched.
void CTemplateListDlg::PostDelete(const TemplateRow& row) {
    Tasks().Post(m_outside.makeDelete(CWindowTasks::Sink(), row),
                 [this](const TaskResultOf<CDeleteMarginTemplateTask>& r) {
                     if (!r.Succeeded()) {
                         Toast(L"Failed to delete", TOAST_FAILURE);
                         return;
                     }
                     Toast(L"Success to delete", TOAST_SUCCESS);
                     PostList();
                 });
}

void CTemplateListDlg::ShowContent() {
    Show(Ctl(L"loading"), m_state.Loading());
    // A reload keeps what showed under the loading page until it answers.
    if (m_state.Loading()) return;
    // ListAnswered has set List or Empty by the time loading is over, so exactly one of the two
    // windows shows.
    Show(Ctl(L"empty_win"), m_state.Content() == ListContent::Empty);
    Show(Ctl(kList), m_state.Content() == ListContent::List);
}

template <class Row, class Adapter>
void CTemplateListDlg::OnListResult(uint64_t seq, const TaskResult<ResArrayStruct<Row>>& r,
                                    ArrayStruct<Row>& rows, Adapter* adapter) {
    // A success without data counts as a failure, which also guards the dereferences below.
    const bool ok = r.Succeeded() && r.data;
    // Leaves before rows, adapter or toast are touched, so an overtaken failure stays silent too.
    if (!m_state.ListAnswered(seq, ok, ok ? r.data->data.size() : 0)) return;
    // A failure clears the stored rows as well, keeping them in step with the empty page.
    rows = ok ? r.data->data : ArrayStruct<Row>();
    if (adapter) {
        // The data goes in before the notification, since the list reads the adapter again when
        // told it changed.
        adapter->SetData(rows);
        adapter->notifyDataSetInvalidated();
    }
    ShowContent();
    // Three rows show the list, zero rows show the empty page without a toast, and a failure shows
    // the empty page with one.
    if (!ok) Toast(TemplateListTextsOf(m_kind).listFailed, TOAST_FAILURE);
}

bool CTemplateListDlg::EditorAllowed() {
    if (!m_outside.runEditor) return false;
    // Margins pass without the font question being asked.
    if (m_kind == TemplateListKind::Margin || m_outside.fontsReady()) return true;
    Toast(L"Loading fonts, please try again later", TOAST_SUCCESS);
    return false;
}

bool CTemplateListDlg::RunEditor(const TemplateRow& row) {
    ShowWindow(SOUI::SW_HIDE);
    const int code = m_outside.runEditor(m_hWnd, row);
    // The main window's close event may have ended this dialog meanwhile.
    if (!IsWindow()) return false;
    ShowWindow(SOUI::SW_SHOW);
    return code == kEndOk;
}

void CTemplateListDlg::OnNewTemplate() {
    if (!EditorAllowed()) return;
    // A cancelled editor stops here, so the list is neither reloaded nor hidden.
    if (!RunEditor(TemplateRow{})) return;
    Toast(TemplateListTextsOf(m_kind).added, TOAST_SUCCESS);
    // Needed because ShowContent returns early while loading and would leave the empty page
    // visible underneath. If the reload fails or finds nothing, ShowContent brings it back.
    Show(Ctl(L"empty_win"), false);
    PostList();
}

void CTemplateListDlg::OnRowMore(SOUI::EventArgs* evt) {
    // The cast holds because the route tables bind RowMore to kEventRowButton alone.
    auto* click = static_cast<SOUI::EventMCItemSubBtnClick*>(evt);
    // Both records are copied out of the event before the menu, editor or question runs; later
    // steps use only the one of this kind.
    TemplateRow row;
    row.margin = click->marginInfo;
    row.pageNum = click->pageNumInfo;
    SOUI::CPoint at;
    SOUI::GetCursorPos(&at);
    switch (m_outside.chooseRowAction(m_hWnd, at, GetScale())) {
        case kRowMenuEdit:
            // Leaving here means fonts are not ready, the editor was cancelled or the dialog has
            // ended; none of them changes the list.
            if (!EditorAllowed() || !RunEditor(row)) return;
            Toast(TemplateListTextsOf(m_kind).changed, TOAST_SUCCESS);
            PostList();
            break;
        case kRowMenuDelete:
            if (m_outside.confirm(m_hWnd, Tr(TemplateListTextsOf(m_kind).deleteQuestion), GetScale()))
                PostDelete(row);
            break;
        default:
            break;
    }
}

// Takes a source text and translates it here, so callers must not pass one that went through Tr
// already.
void CTemplateListDlg::Toast(const wchar_t* text, int type) {
    m_outside.toast(m_hWnd, Tr(text), GetScale(), type);
}

SOUI::BOOL CTemplateListDlg::_HandleEvent(SOUI::EventArgs* evt) {
    // The handler answers true for each action; an event that no route takes goes on to the base
    // class.
    const bool routed =
        RouteEvent(TemplateListRoutes(m_kind), evt, [this](TemplateListAction action, SOUI::EventArgs* e) {
            switch (action) {
                case TemplateListAction::Close:
                    EndDialog(kEndCancel);
                    break;
                case TemplateListAction::NewTemplate:
                    OnNewTemplate();
                    break;
                case TemplateListAction::RowMore:
                    OnRowMore(e);
                    break;
            }
            return true;
        });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
