/*
 * Runs one conversion at a time as a small state machine. Start posts a task and enters
 * Converting; OnResult moves to Ended on a usable document or to Failed on a failure, and Retry
 * leads from Failed back to Start. Results and progress count only while Converting and only under
 * the current task id. Ended is final: Start and Run return at once.
 */
#include "desktop/addfile/addtaskpresenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/utility.h"
#include "desktop/window/windowkit.h"

const RouteTable<AddTaskAction>& AddTaskRoutes() {
    static const RouteTable<AddTaskAction> routes = {
        {kEventCommand, L"btn_close", AddTaskAction::Cancel},
        {kEventCommand, L"btn_cancel", AddTaskAction::Cancel},
        {kEventCommand, L"btn_retry", AddTaskAction::Retry},
    };
    return routes;
}

// The printer id matters for a poster only; for a plain document the task gets 0, whatever the
// caller passed.
CAddTaskPresenter::CAddTaskPresenter(std::wstring path, bool poster, int64_t printerId, Port port)
    : m_path(std::move(path)),
      m_poster(poster),
      m_printerId(poster ? printerId : 0),
      m_port(std::move(port)) {}

void CAddTaskPresenter::Start() {
    if (m_state == State::Ended) return;
    m_state = State::Converting;
    m_progress = 0;
    m_taskId = m_port.post ? m_port.post(m_path, m_poster, m_printerId) : -1;
    if (m_port.show) m_port.show();
    // A task the queue refused reports nothing: show the failure at once.
    if (m_taskId < 0) OnResult(-1, 1, nullptr);
}

void CAddTaskPresenter::Run(AddTaskAction action) {
    if (m_state == State::Ended) return;
    switch (action) {
        case AddTaskAction::Cancel:
            // After a failure the id is already -1, so Cancel then only ends the dialog.
            if (m_taskId >= 0 && m_port.cancel) m_port.cancel(m_taskId);
            m_taskId = -1;
            End(kEndCancel);
            break;
        case AddTaskAction::Retry:
            // The failed task has already ended.
            if (m_state == State::Failed) Start();
            break;
    }
}

void CAddTaskPresenter::OnProgress(int taskId, double percent) {
    // NaN has to stop here: clamp would hand it on to the int conversion, which is undefined for
    // it.
    if (m_state != State::Converting || taskId != m_taskId || std::isnan(percent)) return;
    // Clamped before the conversion: a transfer's figure of a file beyond
    // 32 bits may be any double, and one outside int is undefined.
    const int value = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    // 41.2 and 41.9 both become 41, so the second causes no redraw.
    if (value == m_progress) return;
    m_progress = value;
    if (m_port.show) m_port.show();
}

void CAddTaskPresenter::OnResult(int taskId, int code, const PrintFileData* file) {
    if (m_state != State::Converting || taskId != m_taskId) return;
    if (code == 0 && file && !file->printNo.IsEmpty()) {
        m_result = *file;
        End(kEndOk);
        return;
    }
    if (code != 0 && code != 1) return;  // not a result of this task's kinds
    m_state = State::Failed;
    m_taskId = -1;
    if (m_port.show) m_port.show();
}

const wchar_t* CAddTaskPresenter::StatusText() const {
    return m_state == State::Failed ? L"Print preview failed" : L"Generating print preview";
}

std::wstring CAddTaskPresenter::FileLine(const std::wstring& posterText) const {
    return m_poster ? posterText : CUtility::GetFileName(m_path, true);
}

void CAddTaskPresenter::End(int code) {
    // The state changes before the port is called, so a call that comes back in during the end
    // finds Ended.
    m_state = State::Ended;
    m_endCode = code;
    if (m_port.end) m_port.end(code);
}
