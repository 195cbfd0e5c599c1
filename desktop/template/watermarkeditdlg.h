// CAdvanceEditWatermarkDlg: the watermark template editor ("LAYOUT:
// XML_ADVANCEEDITWATERMARK_DLG"): a text watermark (text, font, size,
// colour) or an image watermark (an uploaded picture and its size), each
// with transparency, direction and tiling, and a small preview of the
// watermark on the blank sample page.  The caller sets watermarkType
// ("text" or "image"); for an existing image template it passes imagePath,
// the local copy of the listed picture.
//
// Every accepted change asks for a preview.  One render runs at a time and
// the latest request waits behind it (CPreviewThrottle); each render writes
// its own file in the preview folder, and only a render newer than the one
// shown is renamed to "PreviewMark.png" and shown.  The sample page is
// left in place when the dialog ends: other previews may be reading it.
//
// A chosen picture must exist, hold at most 2 MiB and decode as an image;
// it is uploaded at once and previewed from the user's file meanwhile.
// The service's address of the uploaded picture must be https.
//
// OK saves the template (added when its id is 0 or less, changed
// otherwise) and the dialog ends with kEndOk only once the service stored
// it; OK stays hidden while the save runs, so preview and upload results
// cannot bring it back.  kEndCancel on Esc, the close and cancel buttons
// and the main window's close event; the tasks are cancelled then, their
// sinks detached.  The rules are in watermarkeditrules.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"
#include "desktop/template/watermarkeditrules.h"
#include "desktop/window/windowkit.h"
#include "task/advancefeaturetask.h"
#include "task/taskresult.h"
#include "task/templatetask.h"

// What the editor reaches outside itself.  A member left null takes the
// program's own way; tests fill them.
struct WaterEditOutside {
    // The save task (CAddWaterMarkTask).
    std::function<TaskPtrOf<CAddWaterMarkTask>(ITaskSink* sink, const _HostWaterMarkInfo& tpl)> makeSave;
    // The picture upload (CUploadImageWaterTask).
    std::function<TaskPtrOf<CUploadImageWaterTask>(ITaskSink* sink, const std::wstring& path)> makeUpload;
    // The preview render (CPreviewWaterMarkTask) of tpl into outputPath;
    // factor: the render factor, the dialog's scale × 22 / 100.
    std::function<TaskPtrOf<CPreviewWaterMarkTask>(ITaskSink* sink, const _HostWaterMarkInfo& tpl,
                                                   const std::wstring& outputPath, int factor)>
        makePreview;
    // The picture file the user chooses; empty when cancelled.
    std::function<std::wstring(SOUI::HWND parent)> chooseImage;
    // Whether a file decodes as an image.
    std::function<bool(const std::wstring& path)> decodesAsImage;
    // Runs the colour picker over parent at a screen point from six digits
    // and answers true with the picked text ("#RRGGBB" or six digits).
    std::function<bool(SOUI::HWND parent, SOUI::CPoint at, std::wstring* color)> pickColor;
    // Tells the user that a chosen file cannot be used (text translated).
    std::function<void(SOUI::HWND parent, const SOUI::SStringW& text, int scale)> refusePicture;
    // The folder of the preview files, ending in "/" (the Advance folder).
    std::wstring previewFolder;
    // Removes a file of the picture folder (default: unlink).
    std::function<void(const std::wstring& path)> removePicture;
};

class CAdvanceEditWatermarkDlg : public CZarixDialog {
public:
    explicit CAdvanceEditWatermarkDlg(const _HostWaterMarkInfo& tpl, WaterEditOutside outside = {});
    ~CAdvanceEditWatermarkDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    // The template as the controls have it now.
    const _HostWaterMarkInfo& Template() const { return m_tpl; }
    bool Saving() const { return m_saveTask >= 0; }
    bool Uploading() const { return m_uploadTask >= 0; }
    bool Previewing() const { return m_throttle.InFlight(); }
    // Renders started since opening.
    int PreviewsStarted() const { return m_previewsStarted; }
    // The preview file shown last ("PreviewMark.png" in the preview folder).
    std::wstring PreviewPath() const { return m_outside.previewFolder + L"PreviewMark.png"; }

private:
    void OnInitDialog() override;
    // The dialog has its scale (the render factor) and its mailbox now: the
    // handlers count from here on, and the first preview may start.
    void OnOpened() override;
    void OnDestroying() override;
    void InitFonts();
    void ShowColor();
    void UpdatePreview();
    void StartPreview(uint64_t seq);
    void OnPreviewResult(int taskId, int code);
    void ClearPreview();
    void RemovePreviewFiles();
    void OnEditNotify(SOUI::EventArgs* evt);
    void OnNumberEdit(const std::wstring& name);
    void OnSlider(SOUI::EventArgs* evt);
    void OnCombo(SOUI::EventArgs* evt);
    void OnTileRadio(const std::wstring& name);
    void OnColor();
    void OnAddImage();
    void OnUploadResult(int code, const std::wstring& docId, const std::wstring& url,
                        const std::wstring& fileName);
    void OnOk();
    void OnSaveResult(int type, int code);
    void SetDialogEnabled(bool enabled);
    void Toast(const wchar_t* text);
    void Close();

    _HostWaterMarkInfo m_tpl;
    // The stored template's picture address: its local copy goes once a
    // save has replaced it.
    const std::wstring m_initialImageUrl;
    WaterEditOutside m_outside;
    std::vector<std::wstring> m_fonts;  // the font combo's item data indexes it
    bool m_opened = false;              // the controls are filled; handlers count
    bool m_waitingFirst = false;        // disabled until the first preview answers
    bool m_writing = false;             // an edit's cleaned text is being written back
    int m_saveTask = -1;                // the save task's id while it runs
    int m_uploadTask = -1;              // the upload task's id while it runs
    CPreviewThrottle m_throttle;
    std::map<int, uint64_t> m_previewSeq;  // preview task id -> its request's number
    int m_previewsStarted = 0;
};
