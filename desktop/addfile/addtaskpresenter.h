// The add-task dialog's rules, without a window: one conversion task at a
// time (convert where needed, upload, wait for the service, fetch the
// copy), its progress, the failure panel with Retry, and the end codes.
// CAddTaskDlg (addtaskdlg.h) shows what this decides.
//
// A success that carries no document or no print number counts as a
// failure: the user sees "Print preview failed" and may retry, instead of a
// dialog that ends with 1 and a caller that stops without a word.
//
// Threads: the UI thread only; results and progress come through the
// window's kit, already on the UI thread.
#pragma once

#include <functional>
#include <string>

#include "common/records/printjobrecords.h"
#include "desktop/window/routetable.h"

enum class AddTaskAction { Cancel, Retry };
// btn_close, both btn_cancel (running and failure panels), btn_retry.
const RouteTable<AddTaskAction>& AddTaskRoutes();

class CAddTaskPresenter {
public:
    enum class State { Converting, Failed, Ended };

    struct Port {
        // Starts the conversion task; answers its id, or -1.
        std::function<int(const std::wstring& path, bool poster, int64_t printerId)> post;
        // Cancels the task with its sink detached.
        std::function<void(int id)> cancel;
        // Ends the dialog with the code.
        std::function<void(int code)> end;
        // Shows the state: status text source, progress, failure skin,
        // which panel.
        std::function<void()> show;
    };

    CAddTaskPresenter(std::wstring path, bool poster, int64_t printerId, Port port);

    // The dialog opened (and Retry): a new task, the progress at 0.
    void Start();
    void Run(AddTaskAction action);
    // The main window closes: as Cancel.
    void OnMainClosing() { Run(AddTaskAction::Cancel); }
    // Progress of task taskId in percent (0 to 100); other tasks' dropped.
    void OnProgress(int taskId, double percent);
    // The result of task taskId: 0 with its document, else a failure.
    void OnResult(int taskId, int code, const PrintFileData* file);

    State GetState() const { return m_state; }
    int Progress() const { return m_progress; }
    int TaskId() const { return m_taskId; }
    int EndCode() const { return m_endCode; }
    const PrintFileData& Result() const { return m_result; }
    // The status line (a source text).
    const wchar_t* StatusText() const;
    // The line above the progress: the file name with extension, or the
    // translated "Poster" (given by the view).
    std::wstring FileLine(const std::wstring& posterText) const;

private:
    void End(int code);

    std::wstring m_path;
    bool m_poster;
    int64_t m_printerId;
    Port m_port;
    State m_state = State::Converting;
    int m_taskId = -1;
    int m_progress = 0;
    int m_endCode = 0;
    PrintFileData m_result;
};
