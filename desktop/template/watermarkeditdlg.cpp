/*
 * Lets the user edit one watermark template, text or image, with a rendered preview beside the
 * controls. OnInitDialog fills the controls from m_tpl; once OnOpened has set m_opened, the
 * handlers write changes back into m_tpl, from which the preview and save tasks are built. Control
 * events enter through _HandleEvent, whose route table picks the handler, while task results
 * return through the callbacks given to Tasks().Post. Task ids of -1 mark an upload or save as not
 * running, and the throttle keeps preview renders to one at a time. kEndOk is given only in
 * OnSaveResult, after the save outcome has been accepted.
 */
#include "desktop/template/watermarkeditdlg.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "common/appcontext.h"
#include "common/bufferfuncs.h"
#include "common/fileops.h"
#include "common/records/serverrecords.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/template/colorpickdlg.h"
#include "desktop/template/colorpickrules.h"
#include "desktop/template/pagenumeditrules.h"
#include "desktop/template/templateui.h"
#include "desktop/uicontrol/smsgboxex.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/scontrols.h"
#include "platform/soui/ui/sedit.h"
#include "platform/soui/ui/srender.h"
#include "platform/soui/ui/sslider.h"
#include "task/advancefeaturetask.h"
#include "task/templatetask.h"

using templateui::Show;

namespace {

// The rich edit reports several kinds of notification through one event; OnEditNotify acts only on
// this one, the text change.
constexpr int kEnChange = 0x300;
constexpr int kWndStateCheck = 0x4;

SOUI::SStringW W(const std::wstring& s) {
    return SOUI::SStringW(s.c_str());
}

// The result of unlink is ignored, so callers may name a file that was already renamed or was
// never written.
void RemoveFile(const std::wstring& path) {
    if (!path.empty()) unlink(WideToUtf8(path).c_str());
}

// Without a render factory nothing can be decoded, so the answer is false and OnAddImage refuses
// the picture. Attach takes over the reference the loader returned without adding another.
bool DefaultDecodes(const std::wstring& path) {
    SOUI::SRenderFactory* factory = SOUI::GetRenderFactory();
    if (!factory) return false;
    SOUI::SAutoRefPtr<SOUI::IBitmap> bmp;
    bmp.Attach(factory->LoadBitmapFromFile(WideToUtf8(path)));
    return bmp && bmp->Width() > 0 && bmp->Height() > 0;
}

// The number edits, their sliders and the template field each keeps.
struct NumberRow {
    const wchar_t* edit;
    const wchar_t* slider;
    // A pointer to member lets OnNumberEdit and OnSlider store into the right field as
    // m_tpl.*(row->field), with no branch per control.
    int32_t _HostWaterMarkInfo::*field;
};
// Another number control needs a row here, a limit and unit in WaterNumberEdit, and an edit and a
// slider entry in WaterEditRoutes.
constexpr NumberRow kNumberRows[] = {
    {L"transparency_edit", L"transparency_slider", &_HostWaterMarkInfo::transparency},
    {L"imagesize_edit", L"imagesize_slider", &_HostWaterMarkInfo::imageSize},
    {L"direction_edit", L"direction_slider", &_HostWaterMarkInfo::direction},
};

// Takes the name of either control of a pair, since edit and slider events both look up their row
// here. The pointer refers to the static table and stays valid; an unknown name gives null.
const NumberRow* RowOf(const std::wstring& name) {
    for (const NumberRow& r : kNumberRows)
        if (name == r.edit || name == r.slider) return &r;
    return nullptr;
}

}  // namespace

// Works on its own copy of the template and completes it before any control exists.
// m_initialImageUrl is taken from the parameter, so it keeps the address as passed in whatever
// happens to m_tpl later.
CAdvanceEditWatermarkDlg::CAdvanceEditWatermarkDlg(const _HostWaterMarkInfo& tpl, WaterEditOutside outside)
    : CZarixDialog(L"LAYOUT:XML_ADVANCEEDITWATERMARK_DLG", L"dlg_watermark_edit"),
      m_tpl(tpl),
      m_initialImageUrl(tpl.imageUrl),
      m_outside(std::move(outside)) {
    const std::wstring songStyle = Tr(L"Song style").str();
    // A template with an id above 0 is left untouched by the defaults, which is why the Chinese
    // family name is looked up only for a new one.
    FillNewWaterDefaults(&m_tpl, Tr(L"Confidential documents").str(),
                         NewTemplateFace(songStyle, CAppContext::GetInstance().GetFontNames(),
                                         m_tpl.id > 0 ? std::wstring() : ChineseFamilyFor(songStyle)));
    // A stored picture lies where the list downloads it.
    if (m_tpl.id > 0 && m_tpl.watermarkType == L"image" && m_tpl.imagePath.empty()) {
        // The path is taken over only if the file is really there: an empty imagePath is what
        // makes WaterPreviewable answer false and CheckWaterOk answer NoPicture.
        const std::wstring listed = WaterMarkImagePath(m_tpl.imageUrl);
        if (!listed.empty() && IsPathExist(listed.c_str())) m_tpl.imagePath = listed;
    }
    // From here on each empty member gets the program's own function, so the handlers call them
    // without testing for null.
    if (!m_outside.makeSave)
        m_outside.makeSave = [](ITaskSink* sink, const _HostWaterMarkInfo& t) {
            return std::make_unique<CAddWaterMarkTask>(sink, t);
        };
    if (!m_outside.makeUpload)
        m_outside.makeUpload = [](ITaskSink* sink, const std::wstring& path) {
            return std::make_unique<CUploadImageWaterTask>(sink, path);
        };
    if (!m_outside.makePreview)
        m_outside.makePreview = [](ITaskSink* sink, const _HostWaterMarkInfo& t, const std::wstring& out,
                                   int factor) {
            return std::make_unique<CPreviewWaterMarkTask>(sink, t, out, factor);
        };
    if (!m_outside.chooseImage)
        m_outside.chooseImage = [](SOUI::HWND parent) { return CUtility::GetOpenImageFile(parent); };
    if (!m_outside.decodesAsImage) m_outside.decodesAsImage = DefaultDecodes;
    if (!m_outside.removePicture)
        m_outside.removePicture = [](const std::wstring& path) { RemoveFile(path); };
    if (!m_outside.pickColor) m_outside.pickColor = templateui::RunColorPicker;
    // The lambda captures this, which holds because it is stored in m_outside, a member of the
    // same dialog.
    if (!m_outside.refusePicture)
        m_outside.refusePicture = [this](SOUI::HWND parent, const SOUI::SStringW& text, int scale) {
            ShowMessageBox(parent, text.c_str(), Tr(L"Zarix Printer").c_str(), SOUI::MB_OK, scale);
        };
    if (m_outside.previewFolder.empty()) m_outside.previewFolder = CAppContext::GetInstance().GetAdvanceDir();
}

CAdvanceEditWatermarkDlg::~CAdvanceEditWatermarkDlg() = default;

// m_previewSeq holds the renders posted but not yet answered, so their file names can be rebuilt
// from the numbers in it. Clearing it also makes OnPreviewResult ignore a late answer, and
// resetting the throttle drops the waiting request.
void CAdvanceEditWatermarkDlg::RemovePreviewFiles() {
    // The renders still running are cancelled with the window; their files
    // and the shown preview go with the dialog.
    for (const auto& [id, seq] : m_previewSeq)
        RemoveFile(m_outside.previewFolder + L"PreviewMark-" + std::to_wstring(seq) + L".png");
    m_previewSeq.clear();
    m_throttle.Reset();
    RemoveFile(PreviewPath());
}

// Runs while m_opened is still false, so change events raised by filling the controls do not reach
// m_tpl or start a render. For a type that is neither image nor text, the title and panels stay as
// the layout has them.
void CAdvanceEditWatermarkDlg::OnInitDialog() {
    const bool image = m_tpl.watermarkType == L"image";
    const bool text = m_tpl.watermarkType == L"text";
    if (image || text) {
        if (SOUI::SWindow* title = Ctl(L"title"))
            title->SetWindowText(Tr(image ? L"Image watermark" : L"Text watermark"));
        Show(Ctl(L"win_text"), text);
        Show(Ctl(L"win_text_font"), text);
        Show(Ctl(L"win_image"), image);
        Show(Ctl(L"win_image_size"), image);
    }
    const bool tiled = m_tpl.tiling == kTileYes;
    if (SOUI::SWindow* w = Ctl(L"radio_tile_yes")) w->SetCheck(tiled ? TRUE : FALSE);
    if (SOUI::SWindow* w = Ctl(L"radio_tile_no")) w->SetCheck(tiled ? FALSE : TRUE);
    if (SOUI::SWindow* w = Ctl(L"watermark_edit")) w->SetWindowText(W(m_tpl.watermarkName));
    if (SOUI::SWindow* w = Ctl(L"watermark_text_edit")) w->SetWindowText(W(m_tpl.text));
    InitFonts();
    if (m_tpl.textFontColor.empty()) m_tpl.textFontColor = L"000000";
    ShowColor();
    for (const NumberRow& r : kNumberRows) {
        const int value = m_tpl.*(r.field);
        if (SOUI::SWindow* s = Ctl(r.slider)) static_cast<SOUI::SSliderBar*>(s)->SetValue(value);
        if (SOUI::SWindow* e = Ctl(r.edit)) {
            const wchar_t* unit = kPercentUnit;
            // Replaces the initial unit with the one belonging to this edit; the limit is not
            // needed here, hence the null.
            WaterNumberEdit(r.edit, nullptr, &unit);
            e->SetWindowText(W(std::to_wstring(value) + unit));
        }
    }
    // The picture's name as the user gave it: the address's last segment
    // (without its query) with its percent escapes decoded.
    const std::wstring address = m_tpl.imageUrl.substr(0, m_tpl.imageUrl.find_first_of(L"?#"));
    // For example, "dir/a%20b.png?x=1" is first cut to "dir/a%20b.png", and its last segment then
    // decodes to "a b.png". The cut comes before the decoding so that an escaped "?" or "#" in the
    // name is not mistaken for the start of a query.
    const std::wstring fileName = Utf8ToWide(UrlDecode(WideToUtf8(CUtility::GetFileName(address, true))));
    if (SOUI::SWindow* w = Ctl(L"image_name")) {
        w->SetWindowText(templateui::Literal(fileName));
        w->SetAttribute(L"tip", W(fileName), FALSE);
    }
    Show(Ctl(L"loading_panel"), false);
}

// A template that can be drawn right away gets its first preview here, with the dialog disabled
// until OnPreviewResult answers.
void CAdvanceEditWatermarkDlg::OnOpened() {
    m_opened = true;
    if (WaterPreviewAtOpening(m_tpl) && WaterPreviewable(m_tpl)) {
        m_waitingFirst = true;
        SetDialogEnabled(false);
        UpdatePreview();
        // Nothing in flight after the request means the task was refused. No result will arrive to
        // enable the dialog again, so it is done here.
        if (!m_throttle.InFlight()) {
            m_waitingFirst = false;
            SetDialogEnabled(true);
        }
    }
}

void CAdvanceEditWatermarkDlg::OnDestroying() {
    RemovePreviewFiles();
}

void CAdvanceEditWatermarkDlg::InitFonts() {
    // The names are kept because OnCombo hands them to TakeFontChoice together with the selected
    // item's data, which is an index into them. The combo and m_fonts must therefore be refilled
    // together.
    m_fonts = templateui::FillFontCombo(Ctl(L"fontname_combo"), CAppContext::GetInstance().GetFontNames(),
                                        &m_tpl.textFont, Tr(L"%s (not installed)"))
                  .names;
    templateui::FillFontSizeCombo(Ctl(L"fontsize_combo"), CAppContext::GetInstance().GetFontSizes(),
                                  m_tpl.textFontSize);
}

void CAdvanceEditWatermarkDlg::ShowColor() {
    templateui::ShowColorSwatch(Ctl(L"color_img"), m_tpl.textFontColor);
}

void CAdvanceEditWatermarkDlg::SetDialogEnabled(bool enabled) {
    if (SOUI::SWindow* root = GetRoot()) root->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

// A request made while a render runs gets 0 from the throttle and starts nothing; OnPreviewResult
// starts it later, with m_tpl as it is by then.
void CAdvanceEditWatermarkDlg::UpdatePreview() {
    if (!m_opened || !WaterPreviewable(m_tpl)) return;
    const uint64_t seq = m_throttle.Request();
    if (seq) StartPreview(seq);
}

// Posts the render for a number the throttle has already marked as in flight. Each path must end
// in Finished for that number, or later requests would wait forever.
void CAdvanceEditWatermarkDlg::StartPreview(uint64_t seq) {
    const std::wstring out = m_outside.previewFolder + L"PreviewMark-" + std::to_wstring(seq) + L".png";
    // Integer arithmetic drops the fraction: a scale of 100 gives 22, and 125 gives 2750 / 100 =
    // 27.
    const int factor = GetScale() * 22 / 100;
    const int id = Tasks().Post(
        m_outside.makePreview(CWindowTasks::Sink(), m_tpl, out, factor),
        [this](const TaskResultOf<CPreviewWaterMarkTask>& r) { OnPreviewResult(r.task.GetId(), r.code); });
    if (id < 0) {
        // Refused: the throttle must not wait for a render that never runs.
        const CPreviewThrottle::Done done = m_throttle.Finished(seq, false);
        if (done.next) StartPreview(done.next);
        return;
    }
    ++m_previewsStarted;
    // The result callback knows only the task id; this entry leads it back to the number, and so
    // to the output file.
    m_previewSeq[id] = seq;
}

// Closes one render: finds its number by task id, lets the throttle judge it, shows the file if it
// is newer, and starts the waiting request. An id not in the map is ignored.
void CAdvanceEditWatermarkDlg::OnPreviewResult(int taskId, int code) {
    const auto found = m_previewSeq.find(taskId);
    if (found == m_previewSeq.end()) return;
    const uint64_t seq = found->second;
    m_previewSeq.erase(found);
    const std::wstring out = m_outside.previewFolder + L"PreviewMark-" + std::to_wstring(seq) + L".png";
    // Done for a failed render too, since otherwise the dialog would stay disabled for good.
    if (m_waitingFirst) {
        m_waitingFirst = false;
        SetDialogEnabled(true);
    }
    const CPreviewThrottle::Done done = m_throttle.Finished(seq, code == 0);
    if (done.show) {
        // The finished render becomes the one preview file, whole.
        const std::wstring shown = PreviewPath();
        // Both names lie in the same folder, so the rename replaces the old preview in one step
        // and a reader never meets a half-written file. If it fails, the picture on screen stays
        // as it was.
        if (std::rename(WideToUtf8(out).c_str(), WideToUtf8(shown).c_str()) == 0) {
            SOUI::SRenderFactory* factory = SOUI::GetRenderFactory();
            SOUI::SAutoRefPtr<SOUI::IBitmap> bmp;
            if (factory) bmp.Attach(factory->LoadBitmapFromFile(WideToUtf8(shown)));
            if (bmp)
                if (SOUI::SWindow* img = Ctl(L"img_pre_mage"))
                    static_cast<SOUI::SImageWnd*>(img)->SetImage(bmp);
        }
    }
    // After a successful rename there is nothing left under this name; the call matters for a
    // failed render, one not to be shown, or a failed rename.
    RemoveFile(out);
    if (code != 0) Toast(L"Watermark rendering failed");
    if (done.next) StartPreview(done.next);
}

void CAdvanceEditWatermarkDlg::ClearPreview() {
    if (SOUI::SWindow* img = Ctl(L"img_pre_mage")) static_cast<SOUI::SImageWnd*>(img)->ClearImage();
}

// Takes changes made by the user only: m_writing is set while the dialog itself writes a cleaned
// number, and reacting to that would clean and write the text again in a loop.
void CAdvanceEditWatermarkDlg::OnEditNotify(SOUI::EventArgs* evt) {
    auto* notify = static_cast<SOUI::EventRENotify*>(evt);
    if (!m_opened || m_writing || notify->iNotify != kEnChange) return;
    const std::wstring name = evt->nameFrom.str();
    if (name == L"watermark_text_edit") {
        SOUI::SWindow* edit = Ctl(L"watermark_text_edit");
        // An emptied text cannot be rendered, so the picture is cleared below instead of asking
        // for a preview that UpdatePreview would turn down.
        m_tpl.text = edit ? edit->GetWindowText().c_str() : L"";
        if (m_tpl.text.empty())
            ClearPreview();
        else
            UpdatePreview();
        return;
    }
    OnNumberEdit(name);
}

// Brings edit, slider and template field to one cleaned value after each keystroke. With a limit
// of 100, typing a 0 after 50 gives 500, which is cut to 100 in all three places.
void CAdvanceEditWatermarkDlg::OnNumberEdit(const std::wstring& name) {
    int limit = 0;
    const wchar_t* unit = nullptr;
    const NumberRow* row = RowOf(name);
    SOUI::SWindow* edit = Ctl(name.c_str());
    if (!row || !edit || !WaterNumberEdit(name, &limit, &unit)) return;
    const WaterNumberText clean = CleanWaterNumber(edit->GetWindowText().c_str(), limit, unit);
    if (SOUI::SWindow* s = Ctl(row->slider)) static_cast<SOUI::SSliderBar*>(s)->SetValue(clean.value);
    m_tpl.*(row->field) = clean.value;
    m_writing = true;
    edit->SetWindowText(W(clean.text));
    m_writing = false;
    // The caret stays just before the unit.
    const int caret = static_cast<int>(clean.text.size()) - 1;
    static_cast<SOUI::SRichEdit*>(edit)->SetSel(caret, caret);
    UpdatePreview();
}

// Copies the slider position into the field and the edit. The position is not clamped here, so the
// slider's range in the layout has to agree with the limit in WaterNumberEdit.
void CAdvanceEditWatermarkDlg::OnSlider(SOUI::EventArgs* evt) {
    if (!m_opened) return;
    const NumberRow* row = RowOf(evt->nameFrom.str());
    SOUI::SWindow* edit = row ? Ctl(row->edit) : nullptr;
    if (!edit) return;
    const wchar_t* unit = kPercentUnit;
    WaterNumberEdit(row->edit, nullptr, &unit);
    const int pos = static_cast<SOUI::EventSliderPos*>(evt)->nPos;
    m_tpl.*(row->field) = pos;
    // Keeps the edit's change notification from reaching OnNumberEdit, which would set the slider
    // again in the middle of a drag.
    m_writing = true;
    edit->SetWindowText(W(std::to_wstring(pos) + unit));
    m_writing = false;
}

void CAdvanceEditWatermarkDlg::OnCombo(SOUI::EventArgs* evt) {
    if (!m_opened) return;
    const std::wstring name = evt->nameFrom.str();
    int data = 0;
    if (!templateui::SelectedData(Ctl(name.c_str()), &data)) return;
    // One handler serves both combos: the name tells whether the data stands for a font or a size,
    // and a preview is asked for only if the choice was taken.
    if (templateui::TakeFontChoice(name, data, m_fonts, &m_tpl.textFont, &m_tpl.textFontSize) ==
        templateui::FontChoice::Taken) {
        templateui::ShowChoiceAsTip(Ctl(L"fontname_combo"));
        UpdatePreview();
    }
}

void CAdvanceEditWatermarkDlg::OnTileRadio(const std::wstring& name) {
    if (!m_opened) return;
    m_tpl.tiling = name == L"radio_tile_yes" ? kTileYes : kTileNo;
    UpdatePreview();
}

void CAdvanceEditWatermarkDlg::OnColor() {
    if (templateui::PickTextColor(*this, m_outside.pickColor, &m_tpl.textFontColor)) UpdatePreview();
}

// Checks the chosen file, posts its upload and previews the local file meanwhile. It does nothing
// while an upload or save runs, so m_uploadTask refers to one upload at a time and a running save
// keeps its picture.
void CAdvanceEditWatermarkDlg::OnAddImage() {
    if (Uploading() || Saving()) return;
    const std::wstring path = m_outside.chooseImage(m_hWnd);
    if (path.empty()) return;
    const bool exists = IsPathExist(path.c_str());
    int64_t size = 0;
    if (exists) QueryFileSize(path.c_str(), &size);
    // A file over the limit is never decoded. CheckPicture tests the size before the decoding, so
    // the false passed for such a file still yields TooLarge and not NotImage.
    const bool small = exists && static_cast<uint64_t>(size) <= kWaterMarkImageMaxBytes;
    switch (CheckPicture(exists, static_cast<uint64_t>(size), small && m_outside.decodesAsImage(path))) {
        case PictureCheck::Missing:
            return;
        case PictureCheck::TooLarge:
            m_outside.refusePicture(
                m_hWnd, Tr(L"The picture file is too large,Please select a picture smaller than 2MB"),
                GetScale());
            return;
        case PictureCheck::NotImage:
            m_outside.refusePicture(m_hWnd, Tr(L"The file is not a picture"), GetScale());
            return;
        case PictureCheck::Ok:
            break;
    }
    m_uploadTask = Tasks().Post(m_outside.makeUpload(CWindowTasks::Sink(), path),
                                [this](const TaskResultOf<CUploadImageWaterTask>& r) {
                                    // Only the upload now recorded may change the template.
                                    if (r.task.GetId() != m_uploadTask) return;
                                    // A failed task, or one without data, goes through the same
                                    // function with code 1 and empty strings, which takes the
                                    // rejecting branch there.
                                    if (r.Succeeded() && r.data)
                                        OnUploadResult(r.code, r.data->data.docId, r.data->data.url,
                                                       r.data->data.fileName);
                                    else
                                        OnUploadResult(1, L"", L"", L"");
                                });
    // A refused upload leaves the template and buttons unchanged, as no result would come to
    // enable the buttons again.
    if (m_uploadTask < 0) return;
    if (SOUI::SWindow* w = Ctl(L"btn_add_image")) w->EnableWindow(FALSE, TRUE);
    if (SOUI::SWindow* w = Ctl(L"btn_ok")) w->EnableWindow(FALSE, TRUE);
    // The preview draws the user's own file while the upload runs.
    m_tpl.imagePath = path;
    UpdatePreview();
}

// Ends the upload. Id and buttons are restored first, whatever the result, so the user can try
// again or go on to save.
void CAdvanceEditWatermarkDlg::OnUploadResult(int code, const std::wstring& docId, const std::wstring& url,
                                              const std::wstring& fileName) {
    m_uploadTask = -1;
    if (SOUI::SWindow* w = Ctl(L"btn_add_image")) w->EnableWindow(TRUE, TRUE);
    if (SOUI::SWindow* w = Ctl(L"btn_ok")) w->EnableWindow(TRUE, TRUE);
    // A zero code alone is not enough: the document id must be present and the address must pass
    // the https check before either enters the template.
    const bool accepted = code == 0 && !docId.empty() && UploadedPictureUrlAccepted(url);
    if (!accepted) {
        Toast(L"Failed to upload picture");
        m_tpl.docId.clear();
        m_tpl.imageUrl.clear();
        // With the local path gone as well, OnOk answers NoPicture until another picture is added.
        m_tpl.imagePath.clear();
    } else {
        m_tpl.docId = docId;
        // imagePath is left alone here; it still names the user's file set in OnAddImage, and
        // previews go on drawing from it.
        m_tpl.imageUrl = url;
    }
    const std::wstring shown = accepted ? fileName : std::wstring();
    if (SOUI::SWindow* w = Ctl(L"image_name")) {
        w->SetWindowText(templateui::Literal(shown));
        w->SetAttribute(L"tip", W(shown), FALSE);
    }
}

// Only the name is read from its control here, since the other values were stored in m_tpl as they
// changed. It returns early during an upload, when docId and imageUrl do not yet belong to the new
// picture.
void CAdvanceEditWatermarkDlg::OnOk() {
    if (Saving() || Uploading()) return;
    SOUI::SWindow* nameEdit = Ctl(L"watermark_edit");
    m_tpl.watermarkName = TrimBlanks(nameEdit ? nameEdit->GetWindowText().c_str() : L"");
    switch (CheckWaterOk(m_tpl.watermarkName, m_tpl)) {
        case WaterOkCheck::EmptyName:
            Show(Ctl(L"win_alreadyname_tip"), false);
            // The trimmed name is empty in this case, so an edit holding only blanks is visibly
            // emptied.
            if (nameEdit) nameEdit->SetWindowText(W(m_tpl.watermarkName));
            Toast(L"Please fill in the watermark name!");
            return;
        case WaterOkCheck::NoText:
            Toast(L"Please fill in the watermark text!");
            return;
        case WaterOkCheck::NoPicture:
            Toast(L"Please add pictures first!");
            return;
        case WaterOkCheck::Save:
            break;
    }
    Show(Ctl(L"win_alreadyname_tip"), false);
    m_saveTask = Tasks().Post(
        m_outside.makeSave(CWindowTasks::Sink(), m_tpl),
        [this](const TaskResultOf<CAddWaterMarkTask>& r) { OnSaveResult(r.task.GetType(), r.code); });
    // A refused save leaves the OK button showing, so it can be pressed again.
    if (m_saveTask < 0) return;
    Show(Ctl(L"btn_ok"), false);
    Show(Ctl(L"loading_panel"), true);
}

// The task's type says which step the code belongs to: adding, changing or a name already taken.
// The controls are restored before the outcome is judged because a failed save leaves the dialog
// open for another attempt.
void CAdvanceEditWatermarkDlg::OnSaveResult(int type, int code) {
    m_saveTask = -1;
    Show(Ctl(L"btn_ok"), true);
    Show(Ctl(L"loading_panel"), false);
    if (!templateui::ShowSaveOutcome(*this, WaterSaveOutcome(type, code),
                                     Tr(L"Failed to add watermark template"),
                                     Tr(L"Failed to change watermark template")))
        return;
    // The replaced picture's copy in the picture folder (fetched again
    // should a template still use it).
    if (!m_initialImageUrl.empty() && m_tpl.imageUrl != m_initialImageUrl) {
        // Reached only after an accepted save that changed the address, so a failed save or an
        // unchanged picture never costs the local copy.
        const std::wstring old = WaterMarkImagePath(m_initialImageUrl);
        if (!old.empty()) m_outside.removePicture(old);
    }
    EndDialog(kEndOk);
}

// Takes the untranslated text and translates it here, so callers must not pass it through Tr
// themselves.
void CAdvanceEditWatermarkDlg::Toast(const wchar_t* text) {
    ShowToast(m_hWnd, Tr(text), GetScale(), TOAST_FAILURE);
}

// Every routed action counts as handled; an event without a route goes on to the base class.
SOUI::BOOL CAdvanceEditWatermarkDlg::_HandleEvent(SOUI::EventArgs* evt) {
    const bool routed =
        RouteEvent(WaterEditRoutes(), evt, [this](WaterEditAction action, SOUI::EventArgs* e) {
            switch (action) {
                case WaterEditAction::Cancel:
                    EndDialog(kEndCancel);
                    break;
                case WaterEditAction::Ok:
                    OnOk();
                    break;
                case WaterEditAction::AddImage:
                    OnAddImage();
                    break;
                case WaterEditAction::Color:
                    OnColor();
                    break;
                case WaterEditAction::EditNotify:
                    OnEditNotify(e);
                    break;
                case WaterEditAction::Slider:
                    OnSlider(e);
                    break;
                case WaterEditAction::ComboChange:
                    OnCombo(e);
                    break;
                case WaterEditAction::TileRadio: {
                    auto* state = static_cast<SOUI::EventSwndStateChanged*>(e);
                    // State events also come for changes other than the check. Only the step from
                    // unchecked to checked counts, so old 0 and new 4 calls OnTileRadio, while the
                    // button losing its check, old 4 and new 0, does not.
                    if ((state->dwNewState & kWndStateCheck) && !(state->dwOldState & kWndStateCheck))
                        OnTileRadio(e->nameFrom.str());
                    break;
                }
            }
            return true;
        });
    return routed ? TRUE : CZarixDialog::_HandleEvent(evt);
}
