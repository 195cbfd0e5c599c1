/*
 * Keeps the batch list and drives its conversions. Add replaces the rows with a checked plan; OnOk
 * posts one task per accepted row and records each id with its path in m_pending. Each result or
 * row deletion takes its entry out, and CheckCompletion ends the dialog once m_pending is empty
 * and at least one file converted. m_busy is set from OK until then and blocks adding and a second
 * OK. A nonzero m_endCode marks the end, after which results, deletions and cancels are ignored.
 */
#include "desktop/addfile/batchaddpresenter.h"

#include <algorithm>
#include <utility>

#include "desktop/window/windowkit.h"

const RouteTable<BatchAction>& BatchRoutes() {
    static const RouteTable<BatchAction> routes = {
        {kEventCommand, L"btn_close", BatchAction::Cancel},
        {kEventCommand, L"btn_cancel", BatchAction::Cancel},
        {kEventCommand, L"btn_ok", BatchAction::Ok},
        {kEventCommand, L"btn_add", BatchAction::Add},
        {kEventCommand, L"empty_panel", BatchAction::Add},
        {kEventCommand, L"btn_add_print", BatchAction::Add},
        {kEventCountChange, L"mclv_file_list", BatchAction::CountChanged},
        {kEventRowButton, L"mclv_file_list", BatchAction::RowDeleted},
    };
    return routes;
}

CBatchAddPresenter::CBatchAddPresenter(std::vector<std::wstring> initial, std::vector<std::wstring> listed,
                                       Port port)
    : m_initial(std::move(initial)), m_listed(std::move(listed)), m_port(std::move(port)) {}

void CBatchAddPresenter::Open() {
    Add(m_initial, true);
    // Add returns before its own Show when the first paths are refused; this call still brings the
    // panels into their starting state.
    Show();
}

void CBatchAddPresenter::Add(const std::vector<std::wstring>& paths, bool opening) {
    BatchAddition plan = PlanBatchAdd(paths, m_listed, m_rows, opening, m_port.facts);
    if (plan.refused) {
        if (plan.limitMessage && m_port.limitBox) m_port.limitBox();
        return;
    }
    m_rows = std::move(plan.rows);
    Show();
    if (const size_t office = OfficeRowsToConvert(m_rows); office > 0 && m_port.prepareConverters)
        m_port.prepareConverters(office);
    if (!plan.duplicates.empty() && m_port.duplicatesToast) m_port.duplicatesToast(plan.duplicates, opening);
}

void CBatchAddPresenter::OnBtnAdd() {
    if (m_busy) return;
    // Checked before the file dialog opens, so that nobody picks files for a list that has no
    // room.
    if (BatchFull(m_listed.size(), m_rows.size())) {
        if (m_port.limitBox) m_port.limitBox();
        return;
    }
    if (!m_port.chooseFiles) return;
    const std::vector<std::wstring> chosen = m_port.chooseFiles();
    if (!chosen.empty()) Add(chosen, false);
}

void CBatchAddPresenter::OnDrop(const std::vector<std::wstring>& names) {
    if (m_busy) return;
    if (BatchFull(m_listed.size(), m_rows.size())) {
        if (m_port.limitBox) m_port.limitBox();
        return;
    }
    // Folders are filtered out before the limit is applied, so they do not count towards it.
    const std::vector<std::wstring> files = FilesOfDrop(names, m_port.facts);
    if (!files.empty()) Add(files, false);
}

void CBatchAddPresenter::OnOk() {
    if (m_busy) return;
    m_busy = true;
    m_converted.clear();
    m_failed.clear();
    // With A accepted and B refused, A is posted, say as task 7: m_pending gets 7 with A's path,
    // and the new list holds A alone, as preparing. A row whose post fails stays in the list as
    // failed and goes into m_failed at once, as no result will come for it.
    ArrayStruct<FilePreviewData> next;
    for (FilePreviewData row : m_rows) {
        // Refused, failed or converted earlier: dropped by this OK.
        if (row.state != FILE_PREVIEW_ACCEPTED) continue;
        const int id = m_port.post ? m_port.post(row.filePath.str()) : -1;
        if (id < 0) {
            row.state = FILE_PREVIEW_FAILED;
            m_failed.push_back(row.filePath.str());
        } else {
            row.state = FILE_PREVIEW_PREPARING;
            row.taskId = id;
            m_pending[id] = row.filePath.str();
        }
        next.push_back(row);
    }
    m_rows = std::move(next);
    if (m_rows.empty() || m_pending.empty()) {
        // Nothing converts: the dialog stays open on what is left.
        m_busy = false;
    }
    Show();
}

// Stops at the first match, which is enough because the list holds a path only once.
void CBatchAddPresenter::SetRowState(const std::wstring& path, int state) {
    for (FilePreviewData& row : m_rows) {
        if (row.filePath.str() == path) {
            row.state = state;
            return;
        }
    }
}

void CBatchAddPresenter::OnResult(int taskId, int code, const PrintFileData* file) {
    auto it = m_pending.find(taskId);
    if (it == m_pending.end() || m_endCode != 0) return;
    // Copied, not referenced: the erase below destroys the map's string.
    const std::wstring path = it->second;
    m_pending.erase(it);
    // A success without a document or a print number cannot be printed.
    if (code == 0 && file && !file->printNo.IsEmpty()) {
        PrintFileData converted = *file;
        // OnRowDeleted finds a converted file by sourcePath, so it must not stay empty.
        if (converted.sourcePath.IsEmpty()) converted.sourcePath = SOUI::SStringW(path);
        m_converted.push_back(converted);
        SetRowState(path, FILE_PREVIEW_READY);
    } else {
        SetRowState(path, FILE_PREVIEW_FAILED);
        m_failed.push_back(path);
    }
    Show();
    CheckCompletion();
}

void CBatchAddPresenter::OnRowDeleted(int taskId, const std::wstring& path) {
    if (m_endCode != 0) return;
    auto row = std::find_if(m_rows.begin(), m_rows.end(),
                            [&](const FilePreviewData& r) { return r.filePath.str() == path; });
    if (row != m_rows.end()) m_rows.erase(row);
    // Cancels only a task that is still pending; for a finished one the erase removes nothing.
    if (taskId >= 0 && m_pending.erase(taskId) > 0 && m_port.cancel) m_port.cancel(taskId);
    auto converted = std::find_if(m_converted.begin(), m_converted.end(),
                                  [&](const PrintFileData& f) { return f.sourcePath.str() == path; });
    if (converted != m_converted.end()) m_converted.erase(converted);
    // Deleting the last row stops the batch without ending the dialog: CheckCompletion returns at
    // once and files can be added again.
    if (m_rows.empty()) m_busy = false;
    Show();
    // The deleted row may have been the last one pending, in which case the batch is complete now.
    CheckCompletion();
}

// With two files converted and one failed, the last result empties m_pending and the dialog ends
// with kEndOk. If all failed, it stays open and the failed rows remain until the next OK.
void CBatchAddPresenter::CheckCompletion() {
    if (!m_busy || !m_pending.empty()) return;
    m_busy = false;
    Show();
    if (!m_converted.empty()) End(kEndOk);
}

void CBatchAddPresenter::OnCancel(bool askFirst) {
    if (m_endCode != 0) return;
    if (askFirst && !m_rows.empty() && m_port.confirmCancel && !m_port.confirmCancel()) return;
    for (const auto& [id, path] : m_pending)
        if (m_port.cancel) m_port.cancel(id);
    m_pending.clear();
    // Copies of files converted before the cancel have no further use, as the dialog ends without
    // handing them on.
    for (const PrintFileData& f : m_converted)
        if (m_port.deleteFile && !f.convertedPath.IsEmpty()) m_port.deleteFile(f.convertedPath.str());
    End(kEndCancel);
}

void CBatchAddPresenter::End(int code) {
    m_endCode = code;
    if (m_port.end) m_port.end(code);
}

void CBatchAddPresenter::Show() {
    if (m_port.show) m_port.show();
}
