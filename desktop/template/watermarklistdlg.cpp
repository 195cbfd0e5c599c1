/*
 * Runs the dialog that lists text and image watermark templates and lets the user add, edit or
 * delete them. Opening posts one list request per kind; each answer passes through m_state, which
 * drops overtaken ones, before it reaches a tile adapter, and an image list may then start a
 * picture download. Adding, editing and deleting do not change the tiles themselves but end in a
 * new list request. Tasks, menus, editor, toasts and file removal are reached through m_outside,
 * whose null members the constructor fills. ShowContent has to follow each change of m_state,
 * since it alone switches the pages.
 */
#include "desktop/template/watermarklistdlg.h"

#include <unistd.h>

#include <utility>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/adapter/watermarkadapter.h"
#include "desktop/template/templateui.h"
#include "desktop/template/watermarkeditdlg.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/ui/stileview.h"
#include "task/templatetask.h"

using templateui::Show;

namespace {

// Only the OK button confirms; cancelling or closing the box counts as no.
bool DefaultConfirm(SOUI::HWND parent, const SOUI::SStringW& question, int scale) {
    const SOUI::SStringW caption = TrIn(L"dlg_template", L"Zarix Printer");
    return ShowMessageBox(parent, question.c_str(), caption.c_str(), SOUI::MB_OKCANCEL, scale) == SOUI::IDOK;
}

}  // namespace

int RunWaterMarkEditor(SOUI::HWND parent, const _HostWaterMarkInfo& tpl) {
    CAdvanceEditWatermarkDlg editor(tpl);
    return static_cast<int>(editor.DoModal(parent));
}

CAdvanceAddWaterMarkDlg::CAdvanceAddWaterMarkDlg(WaterListOutside outside)
    : CZarixDialog(L"LAYOUT:XML_ADVANCEADDWATERMARK_DLG", L"dlg_template"), m_outside(std::move(outside)) {
    // Null members get their defaults here, because calling an empty std::function throws. A
    // member the caller filled stays as it is.
    if (!m_outside.makeList)
        m_outside.makeList = [](ITaskSink* sink, WaterKind kind) {
            return std::make_unique<CWaterMarkListTask>(sink, WaterKindName(kind));
        };
    if (!m_outside.makeDelete)
        m_outside.makeDelete = [](ITaskSink* sink, const _HostWaterMarkInfo& t) {
            return std::make_unique<CDeleteWaterMarkTask>(sink, t.id);
        };
    if (!m_outside.makeDownload)
        m_outside.makeDownload = [](ITaskSink* sink, std::map<std::wstring, std::wstring> pictures) {
            return std::make_unique<CBatchDownImageWaterTask>(sink, std::move(pictures));
        };
    if (!m_outside.runEditor) m_outside.runEditor = RunWaterMarkEditor;
    if (!m_outside.chooseNewKind)
        m_outside.chooseNewKind = [](SOUI::HWND parent, SOUI::CPoint at, int scale) {
            return templateui::RunMenu(L"SMENU:XML_MENU_ADDWATER", parent, at, scale);
        };
    if (!m_outside.chooseTileAction)
        m_outside.chooseTileAction = [](SOUI::HWND parent, SOUI::CPoint at, int scale) {
            return templateui::RunMenu(L"SMENU:XML_MENU_OPERATION", parent, at, scale);
        };
    if (!m_outside.confirm) m_outside.confirm = DefaultConfirm;
    if (!m_outside.toast) m_outside.toast = ShowToast;
    // Fonts count as ready as soon as the application's list of font names is not empty.
    if (!m_outside.fontsReady)
        m_outside.fontsReady = [] { return !CAppContext::GetInstance().GetFontNames().empty(); };
    // The result of unlink is ignored, so a picture that is already missing or cannot be removed
    // raises no error.
    if (!m_outside.removePicture)
        m_outside.removePicture = [](const std::wstring& path) { unlink(WideToUtf8(path).c_str()); };
}

void CAdvanceAddWaterMarkDlg::OnPicturesDownloaded(const TaskResultOf<CBatchDownImageWaterTask>& r) {
    // A download started for an older image list is not this list's.
    if (r.task.GetId() != m_downloadTask) return;
    m_downloadTask = -1;
    // A failed download ends the wait as well, otherwise the loading page would stay over a list
    // that has already arrived.
    m_state.DownloadsAnswered();
    if (m_imageAdapter) {
        // The tiles decode the pictures that are now on disk.
        m_imageAdapter->SetData(m_imageAdapter->GetData());
        m_imageAdapter->notifyDataSetInvalidated();
    }
    ShowContent();
    if (!r.Succeeded()) Toast(L"Failed to download watermark image", TOAST_FAILURE);
}

void CAdvanceAddWaterMarkDlg::OnDeleted(const TaskResultOf<CDeleteWaterMarkTask>& r) {
    const auto found = m_deleting.find(r.task.GetId());
    if (found == m_deleting.end()) return;
    // Copied before the erase, which would leave a reference into the map dangling.
    const _HostWaterMarkInfo deleted = found->second;
    m_deleting.erase(found);
    if (!r.Succeeded()) {
        Toast(L"Failed to delete", TOAST_FAILURE);
        return;
    }
    Toast(L"Success to delete", TOAST_SUCCESS);
    // Templates deleted since the list was applied use no picture any more.
    m_gone.insert(deleted.id);
    // Templates still returns the list as last applied, deleted entries included, so those in
    // m_gone are left out. Example: 7 and 8 share one address. Deleting 7 keeps the file because 8
    // uses it; when 8's delete is answered before a new list, 7 is in m_gone, nobody else uses the
    // address and the file goes.
    ArrayStruct<_HostWaterMarkInfo> images;
    for (const _HostWaterMarkInfo& t : Templates(WaterKind::Image))
        if (!m_gone.count(t.id)) images.push_back(t);
    if (PictureFreeAfterDelete(images, deleted.id, deleted.imageUrl)) {
        const std::wstring path = WaterMarkImagePath(deleted.imageUrl);
        if (!path.empty()) m_outside.removePicture(path);
    }
    // The deleted template stays in its adapter until this reload is answered.
    PostList(deleted.watermarkType == L"image" ? WaterKind::Image : WaterKind::Text);
}

CAdvanceAddWaterMarkDlg::~CAdvanceAddWaterMarkDlg() = default;

WaterKind CAdvanceAddWaterMarkDlg::Visible() const {
    auto* self = const_cast<CAdvanceAddWaterMarkDlg*>(this);
    SOUI::SWindow* text = self->Ctl(L"radio_text");
    // A layout without the text radio counts as showing text.
    return !text || text->IsChecked() ? WaterKind::Text : WaterKind::Image;
}

// Answers a copy, so callers may keep it across a reload; it is empty when the adapter was never
// set up.
ArrayStruct<_HostWaterMarkInfo> CAdvanceAddWaterMarkDlg::Templates(WaterKind kind) const {
    if (kind == WaterKind::Text)
        return m_textAdapter ? m_textAdapter->GetData() : ArrayStruct<_HostWaterMarkInfo>();
    return m_imageAdapter ? m_imageAdapter->GetData() : ArrayStruct<_HostWaterMarkInfo>();
}

void CAdvanceAddWaterMarkDlg::OnInitDialog() {
    if (auto* tiles = FindChildByName2<SOUI::STileView>(L"tv_text_watermark")) {
        SOUI::SAutoRefPtr<CAdvancedTextWaterMarkAdapter> adapter;
        // Attach takes over the reference that new created, so an adapter the tile view refuses is
        // freed at the end of this block.
        adapter.Attach(new CAdvancedTextWaterMarkAdapter);
        // The member is a raw pointer and is set only after the tile view accepted the adapter,
        // because from then on the view's reference keeps it alive. If this fails it stays null,
        // which the list code checks before each use.
        if (tiles->SetAdapter(adapter)) {
            adapter->SetOwner(tiles);
            m_textAdapter = adapter;
        }
    }
    if (auto* tiles = FindChildByName2<SOUI::STileView>(L"tv_image_watermark")) {
        SOUI::SAutoRefPtr<CAdvancedImageWaterMarkAdapter> adapter;
        adapter.Attach(new CAdvancedImageWaterMarkAdapter);
        if (tiles->SetAdapter(adapter)) {
            adapter->SetOwner(tiles);
            m_imageAdapter = adapter;
        }
    }
}

void CAdvanceAddWaterMarkDlg::OnOpened() {
    PostList(WaterKind::Text);
    PostList(WaterKind::Image);
}

void CAdvanceAddWaterMarkDlg::PostList(WaterKind kind) {
    // The number is drawn before posting and travels in the callback, so an answer is matched to
    // its own request even when a later one of the same kind is already running.
    const uint64_t seq = m_state.BeginList(kind);
    // The new list brings its own pictures. With the id reset, the answer of a download still
    // running for the old list no longer matches and is ignored.
    if (kind == WaterKind::Image) m_downloadTask = -1;
    Tasks().Post(
        m_outside.makeList(CWindowTasks::Sink(), kind),
        [this, kind, seq](const TaskResultOf<CWaterMarkListTask>& r) { OnListResult(kind, seq, r); });
    ShowContent();
}

void CAdvanceAddWaterMarkDlg::ShowContent() {
    Show(Ctl(L"loading"), m_state.Loading());
    const WaterKind visible = Visible();
    // At most one of the four pages below shows: the visible kind picks the pair, the content
    // picks list or empty page, and None hides all four. The loading page is independent of them
    // and can show together with a list.
    const ListContent content = m_state.Content(visible);
    const bool text = visible == WaterKind::Text;
    Show(Ctl(L"tv_text_watermark"), text && content == ListContent::List);
    Show(Ctl(L"empty_win_text"), text && content == ListContent::Empty);
    Show(Ctl(L"tv_image_watermark"), !text && content == ListContent::List);
    Show(Ctl(L"empty_win_image"), !text && content == ListContent::Empty);
}

void CAdvanceAddWaterMarkDlg::OnListResult(WaterKind kind, uint64_t seq,
                                           const TaskResultOf<CWaterMarkListTask>& r) {
    const bool ok = r.Succeeded() && r.data;
    ArrayStruct<_HostWaterMarkInfo> list;
    // A failed answer leaves the list empty, so the kind's old tiles are cleared below instead of
    // kept.
    if (ok) list = r.data->data;
    std::map<std::wstring, std::wstring> pictures;
    // This also writes each template's imagePath into list, so it has to run before the list is
    // handed to the adapter.
    if (kind == WaterKind::Image) pictures = WaterMarkPictures(list);
    // Checked before anything is applied: an overtaken answer leaves the tiles, m_gone and the
    // running download untouched.
    if (!m_state.ListAnswered(kind, seq, ok, list.size(), !pictures.empty())) return;
    if (kind == WaterKind::Text) {
        if (m_textAdapter) {
            m_textAdapter->SetData(list);
            m_textAdapter->notifyDataSetInvalidated();
        }
    } else {
        if (m_imageAdapter) {
            m_imageAdapter->SetData(list);
            m_imageAdapter->notifyDataSetInvalidated();
        }
        // These ids were collected against the list that has just been replaced.
        m_gone.clear();
        if (!pictures.empty()) {
            m_downloadTask = Tasks().Post(
                m_outside.makeDownload(CWindowTasks::Sink(), std::move(pictures)),
                [this](const TaskResultOf<CBatchDownImageWaterTask>& done) { OnPicturesDownloaded(done); });
            // A negative id is taken as a download that did not start. No answer would end the
            // wait that ListAnswered began, so it ends here.
            if (m_downloadTask < 0) m_state.DownloadsAnswered();
        }
    }
    ShowContent();
}

// Nothing retries once the fonts have arrived; the user has to choose the command again.
bool CAdvanceAddWaterMarkDlg::EditorAllowed() {
    if (!m_outside.runEditor) return false;
    if (m_outside.fontsReady()) return true;
    Toast(L"Loading fonts, please try again later", TOAST_SUCCESS);
    return false;
}

bool CAdvanceAddWaterMarkDlg::RunEditor(const _HostWaterMarkInfo& tpl) {
    ShowWindow(SOUI::SW_HIDE);
    const int code = m_outside.runEditor(m_hWnd, tpl);
    // The editor is modal and runs its own message loop, so this dialog's window can be gone when
    // it returns. Answering false then makes the callers stop before they touch the window again.
    if (!IsWindow()) return false;
    ShowWindow(SOUI::SW_SHOW);
    return code == kEndOk;
}

void CAdvanceAddWaterMarkDlg::OnNew() {
    SOUI::SWindow* button = Ctl(L"btn_new_watermark");
    if (!button) return;
    const SOUI::CRect rc = button->GetWindowRect();
    // The menu opens at the button's lower left corner, converted to screen coordinates.
    SOUI::CPoint at(rc.left, rc.bottom);
    SOUI::ClientToScreen(m_hWnd, &at);
    const int choice = m_outside.chooseNewKind(m_hWnd, at, GetScale());
    if (choice != kNewTextWaterMark && choice != kNewImageWaterMark) return;
    const WaterKind kind = choice == kNewTextWaterMark ? WaterKind::Text : WaterKind::Image;
    if (!EditorAllowed()) return;
    // Only the kind is filled in; the id keeps its default, by which the editor knows a new
    // template.
    _HostWaterMarkInfo tpl;
    tpl.watermarkType = WaterKindName(kind);
    if (!RunEditor(tpl)) return;
    Toast(L"Success to add watermark template", TOAST_SUCCESS);
    // The new template's kind shows while it reloads.
    if (SOUI::SWindow* radio = Ctl(kind == WaterKind::Text ? L"radio_text" : L"radio_image"))
        radio->SetCheck(TRUE);
    // Posted after the radio has switched, because PostList ends in ShowContent, which reads the
    // radio to find the visible kind.
    PostList(kind);
}

void CAdvanceAddWaterMarkDlg::OnTileMore(SOUI::EventArgs* evt) {
    // A copy, so the template stays the same while the menu, the question or the editor is open.
    const _HostWaterMarkInfo tpl = static_cast<SOUI::EventTVWaterItemClick*>(evt)->info;
    SOUI::CPoint at;
    SOUI::GetCursorPos(&at);
    switch (m_outside.chooseTileAction(m_hWnd, at, GetScale())) {
        case kRowMenuEdit:
            // A cancelled editor changed nothing, so there is neither a toast nor a reload.
            if (!EditorAllowed() || !RunEditor(tpl)) return;
            Toast(L"Success to change watermark template", TOAST_SUCCESS);
            // Only tiles of the visible kind can be clicked, so that is the kind to reload.
            PostList(Visible());
            break;
        case kRowMenuDelete: {
            const SOUI::SStringW question =
                Tr(L"It cannot be restored after deletion. Are you sure to delete the watermark template?");
            if (!m_outside.confirm(m_hWnd, question, GetScale())) return;
            const int id =
                Tasks().Post(m_outside.makeDelete(CWindowTasks::Sink(), tpl),
                             [this](const TaskResultOf<CDeleteWaterMarkTask>& r) { OnDeleted(r); });
            // OnDeleted finds its template by this id. A negative id is not stored, so
            // DeletesInFlight does not count a delete that gets no answer.
            if (id >= 0) m_deleting[id] = tpl;
            break;
        }
        default:
            break;
    }
}

void CAdvanceAddWaterMarkDlg::Toast(const wchar_t* text, int type) {
    m_outside.toast(m_hWnd, Tr(text), GetScale(), type);
}

SOUI::BOOL CAdvanceAddWaterMarkDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed =
        RouteEvent(WaterListRoutes(), evt, [this](WaterListAction action, SOUI::EventArgs* e) {
            switch (action) {
                case WaterListAction::Close:
                    EndDialog(kEndCancel);
                    break;
                case WaterListAction::NewWaterMark:
                    OnNew();
                    break;
                case WaterListAction::KindRadio: {
                    auto* state = static_cast<SOUI::EventSwndStateChanged*>(e);
                    // Acts only when bit 0x4 goes from clear to set, as from 0x0 to 0x4. Other
                    // state changes, and the radio that loses the bit, do not refresh the pages.
                    if ((state->dwNewState & 0x4) && !(state->dwOldState & 0x4)) ShowContent();
                    break;
                }
                case WaterListAction::TileMore:
                    OnTileMore(e);
                    break;
            }
            return true;
        });
    // Events without a route here are left to the base dialog.
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
