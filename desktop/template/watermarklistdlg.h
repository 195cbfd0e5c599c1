// CAdvanceAddWaterMarkDlg: the watermark template list
// ("LAYOUT:XML_ADVANCEADDWATERMARK_DLG").  Text and image templates show
// as tiles, one kind at a time, switched by two radios; "new" offers both
// kinds, a tile's "more" offers edit and delete.  The pictures of image
// templates are kept in the image-watermark folder under the one naming of
// WaterMarkImagePath and fetched when missing; a deleted template's
// picture is removed (that one file) only when no other listed template
// uses its address.  Each delete carries its own template, so two deletes
// in flight never mix up their pictures.
//
// Ends with kEndCancel on its close buttons and the main window's close
// event; its tasks are cancelled then, their sinks detached.  The rules are
// in watermarklistrules.h.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "common/records/templaterecords.h"
#include "common/task/asynctask.h"
#include "desktop/template/watermarklistrules.h"
#include "desktop/window/windowkit.h"
#include "task/taskresult.h"
#include "task/templatetask.h"

class CAdvancedTextWaterMarkAdapter;
class CAdvancedImageWaterMarkAdapter;

// What the list reaches outside itself.  A member left null takes the
// program's own way; tests fill them.
struct WaterListOutside {
    std::function<TaskPtrOf<CWaterMarkListTask>(ITaskSink* sink, WaterKind kind)> makeList;
    std::function<TaskPtrOf<CDeleteWaterMarkTask>(ITaskSink* sink, const _HostWaterMarkInfo& tpl)> makeDelete;
    std::function<TaskPtrOf<CBatchDownImageWaterTask>(ITaskSink* sink,
                                                      std::map<std::wstring, std::wstring> pictures)>
        makeDownload;
    // Runs the watermark editor over parent on a template (id 0 and the
    // kind's watermarkType for a new one) and answers its end code: kEndOk
    // only when it was saved (CAdvanceEditWatermarkDlg when null).
    std::function<int(SOUI::HWND parent, const _HostWaterMarkInfo& tpl)> runEditor;
    // The "new" menu below a point: kNewTextWaterMark, kNewImageWaterMark or 0.
    std::function<int(SOUI::HWND parent, SOUI::CPoint at, int scale)> chooseNewKind;
    // The tile menu at a point: kRowMenuEdit, kRowMenuDelete or 0.
    std::function<int(SOUI::HWND parent, SOUI::CPoint at, int scale)> chooseTileAction;
    std::function<bool(SOUI::HWND parent, const SOUI::SStringW& question, int scale)> confirm;
    std::function<bool()> fontsReady;
    // Removes one picture file.
    std::function<void(const std::wstring& path)> removePicture;
    // Shows a translated text in a toast over parent (ShowToast when null).
    std::function<void(SOUI::HWND parent, const SOUI::SStringW& text, int scale, int type)> toast;
};

// Runs the watermark editor (CAdvanceEditWatermarkDlg) modally over parent
// on tpl (id 0 and watermarkType "text" or "image" for a new one); answers
// kEndOk only when the template was saved.
int RunWaterMarkEditor(SOUI::HWND parent, const _HostWaterMarkInfo& tpl);

class CAdvanceAddWaterMarkDlg : public CZarixDialog {
public:
    explicit CAdvanceAddWaterMarkDlg(WaterListOutside outside = {});
    ~CAdvanceAddWaterMarkDlg() override;

    SOUI::BOOL _HandleEvent(SOUI::EventArgs* evt) override;

    const CWaterListState& State() const { return m_state; }
    WaterKind Visible() const;
    // Deletes whose answer has not come.
    size_t DeletesInFlight() const { return m_deleting.size(); }
    // The templates of the last applied list of a kind.
    ArrayStruct<_HostWaterMarkInfo> Templates(WaterKind kind) const;

private:
    void OnInitDialog() override;
    void PostList(WaterKind kind);
    void ShowContent();
    // Both lists are asked for once the mailbox is open.
    void OnOpened() override;
    // The answer of list request seq of a kind.
    void OnListResult(WaterKind kind, uint64_t seq, const TaskResultOf<CWaterMarkListTask>& r);
    void OnPicturesDownloaded(const TaskResultOf<CBatchDownImageWaterTask>& r);
    void OnDeleted(const TaskResultOf<CDeleteWaterMarkTask>& r);
    void OnNew();
    void OnTileMore(SOUI::EventArgs* evt);
    bool EditorAllowed();
    bool RunEditor(const _HostWaterMarkInfo& tpl);
    void Toast(const wchar_t* text, int type);

    WaterListOutside m_outside;
    CWaterListState m_state;
    std::map<int, _HostWaterMarkInfo> m_deleting;              // delete task id -> its template
    std::set<int64_t> m_gone;                                  // deleted since the image list was applied
    int m_downloadTask = -1;                                   // the latest picture download's id
    CAdvancedTextWaterMarkAdapter* m_textAdapter = nullptr;    // held by the tiles
    CAdvancedImageWaterMarkAdapter* m_imageAdapter = nullptr;  // held by the tiles
};
