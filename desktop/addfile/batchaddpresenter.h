// The batch dialog's rules, without a window: the list of up to ten
// documents (with the paths the caller's job already holds), the local
// check of each new row, the conversions started on OK (all at once; the
// task engine runs five at a time), the rows' states as results come, and
// the end: kEndOk by itself once no conversion is pending and at least one
// succeeded, kEndCancel on a confirmed Cancel (or the main window's close).
// CBatchAddDlg (batchadddlg.h) shows what this decides.
//
// Threads: the UI thread only; results come through the window's kit.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/records/printjobrecords.h"
#include "desktop/addfile/addfilerules.h"
#include "desktop/window/routetable.h"

enum class BatchAction { Cancel, Ok, Add, CountChanged, RowDeleted };
const RouteTable<BatchAction>& BatchRoutes();

class CBatchAddPresenter {
public:
    struct Port {
        std::function<int(const std::wstring& path)> post;  // a conversion task; its id or -1
        std::function<void(int id)> cancel;                 // sink detached
        std::function<std::vector<std::wstring>()> chooseFiles;
        std::function<void()> limitBox;  // "A maximum of 10 files ..."
        // The duplicates' toast; later when the window is still opening.
        std::function<void(const std::vector<std::wstring>& duplicates, bool opening)> duplicatesToast;
        std::function<bool()> confirmCancel;  // OK on "The files haven't been printed yet ..."
        std::function<void(const std::wstring& path)> deleteFile;  // a converted local copy
        std::function<void(int code)> end;
        std::function<void()> show;  // rows, panels and buttons changed
        FileFacts facts;
        // The list now holds this many office documents to convert: their
        // LibreOffice processes may start while the user looks at it.
        std::function<void(size_t officeDocuments)> prepareConverters;
    };

    CBatchAddPresenter(std::vector<std::wstring> initial, std::vector<std::wstring> listed, Port port);

    // The window opened: the initial paths are listed (none, silently, when
    // they would pass ten).
    void Open();
    void OnBtnAdd();
    void OnDrop(const std::vector<std::wstring>& names);
    void OnOk();
    // Cancel: asks first when rows are listed; askFirst false (the main
    // window closes, the program quits) ends at once.
    void OnCancel(bool askFirst = true);
    // A result of a conversion task (0 with the document, 1 failed).
    void OnResult(int taskId, int code, const PrintFileData* file);
    // A row's delete button (the row is gone from the list; its task was
    // cancelled by the list).
    void OnRowDeleted(int taskId, const std::wstring& path);

    bool CanDrop() const { return !m_busy; }
    bool Busy() const { return m_busy; }
    const ArrayStruct<FilePreviewData>& Rows() const { return m_rows; }
    const ArrayStruct<PrintFileData>& Converted() const { return m_converted; }
    const std::vector<std::wstring>& Failed() const { return m_failed; }
    const std::map<int, std::wstring>& Pending() const { return m_pending; }
    int EndCode() const { return m_endCode; }

private:
    void Add(const std::vector<std::wstring>& paths, bool opening);
    void CheckCompletion();
    void SetRowState(const std::wstring& path, int state);
    void End(int code);
    void Show();

    std::vector<std::wstring> m_initial;
    std::vector<std::wstring> m_listed;
    Port m_port;
    ArrayStruct<FilePreviewData> m_rows;
    ArrayStruct<PrintFileData> m_converted;  // in the order results came
    std::vector<std::wstring> m_failed;
    std::map<int, std::wstring> m_pending;  // task id -> path
    bool m_busy = false;
    int m_endCode = 0;
};
