/*
 * Keeps the print queue's list, counters and selection bar in step with its jobs, and starts the
 * tasks behind the queue's buttons. Fill passes a fetched list through the outcomes in m_reported,
 * which ShowPrinted records, before it reaches the adapter. UpdateCount and UpdateSelection share
 * m_selected and m_excluded: the first recomputes the excluded jobs, the second relies on them.
 * Task results come back through callbacks that raise toasts and, for topping and single
 * cancelling, ask the port for a refresh.
 */
#include "desktop/main/mainqueue.h"

#include <memory>

#include "common/textencoding.h"
#include "desktop/adapter/printmcadapter.h"
#include "desktop/main/controlstate.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/uicontrol/smclistviewmuex.h"
#include "desktop/uicontrol/stoast.h"
#include "task/printtask.h"
#include "usersystem/userinfo.h"

using SOUI::SStringW;

namespace {

// A refusal whose message is the cloud's own text for the user.
constexpr int kReplyCodeServerText = 50005;

}  // namespace

CMainQueue::CMainQueue(CZarixWindow& window, MainQueuePort port)
    : m_window(window), m_port(std::move(port)) {}

void CMainQueue::Fill(const ArrayStruct<_PrintInfo>& listed) {
    // Without an adapter the merge is skipped too, so the recorded outcomes wait for the first
    // list that can be shown.
    if (m_adapter) m_adapter->SetData(QueueWithReportedOutcomes(listed, &m_reported));
}

void CMainQueue::ShowPrinted(const _PrintInfo& job, bool printed, bool reported) {
    // A list fetched before the cloud took the status shows the job as it
    // was; the queue keeps what was reported until a list shows it final.
    if (reported) m_reported[job.printNo] = ReportedOutcome{job.status, job.statusDesc};
    // A printed job leaves the queue, while a failed one keeps its row with the new status. The
    // outcome above is recorded even when there is no adapter yet.
    if (m_adapter) {
        if (printed)
            m_adapter->DeleteItem(job);
        else
            m_adapter->UpdateItem(job);
    }
    UpdateCount();
}

void CMainQueue::ShowChanged(const _PrintInfo& job) {
    if (m_adapter) m_adapter->UpdateItem(job);
}

void CMainQueue::ShowGone(const _PrintInfo& job) {
    if (m_adapter) m_adapter->DeleteItem(job);
}

void CMainQueue::Clear() {
    // Outcomes kept past this point would be applied to the next list wherever a print number
    // matched.
    m_reported.clear();
    const ArrayStruct<_PrintInfo> noJobs;
    if (m_adapter) m_adapter->SetData(noJobs);
    m_selected.clear();
    m_excluded.clear();
}

void CMainQueue::UpdateCount() {
    // Having no adapter counts as an empty queue: the list and the select-all box are hidden and
    // empty_panel is shown.
    const int n = m_adapter ? m_adapter->getCount() : 0;
    SetShown(m_window.Ctl(L"print_list_panel"), true);
    SetShown(m_window.Ctl(L"mclv_print_list"), n != 0);
    SetShown(m_window.Ctl(L"empty_panel"), n == 0);
    SetShown(m_window.Ctl(L"sel_allprint_check"), n != 0);
    if (SOUI::SWindow* count = m_window.Ctl(L"print_count_text")) {
        SStringW text;
        text.Format(m_window.Tr(L"(currently %d in total)").c_str(), n);
        count->SetWindowText(m_window.Tr(L"Print queue") + L" " + text);
    }
    if (!m_adapter) return;
    auto* list = m_window.FindChildByName2<SOUI::SMCListViewMuEx>(L"mclv_print_list");
    m_adapter->GetIndexesOfPrintNos(m_selected);
    m_excluded = m_adapter->GetPaidPrintNos();
    // Paid jobs leave the selection before it goes to the list and before the counts are compared.
    // A job counted both as selected and as excluded would spoil the sum that ViewOfQueueSelection
    // checks.
    for (const auto& paid : m_excluded) m_selected.erase(paid.first);
    if (list) {
        list->SetDisabledList(m_excluded);
        list->SetSelList(m_selected, false);
    }
    const QueueSelectionView view =
        ViewOfQueueSelection(static_cast<size_t>(n), m_selected.size(), m_excluded.size());
    SetShown(m_window.Ctl(L"batch_delprint_windows"), view.batchBar);
    if (SOUI::SWindow* all = m_window.Ctl(L"sel_allprint_check")) {
        all->SetCheck(view.allChecked ? TRUE : FALSE);
        // When each row is paid there is nothing to select, so the box is disabled: 2 rows with 2
        // excluded fail the test, 3 rows with 2 pass.
        SetEnabled(all, static_cast<size_t>(n) > m_excluded.size());
    }
}

// Takes the selection from the adapter but reuses m_excluded from the last UpdateCount, so that
// has to run after the rows change and before this result is relied on.
void CMainQueue::UpdateSelection() {
    if (!m_adapter) return;
    m_selected = m_adapter->GetSelectedPrintNos();
    const QueueSelectionView view = ViewOfQueueSelection(static_cast<size_t>(m_adapter->getCount()),
                                                         m_selected.size(), m_excluded.size());
    SetShown(m_window.Ctl(L"batch_delprint_windows"), view.batchBar);
    if (SOUI::SWindow* all = m_window.Ctl(L"sel_allprint_check"))
        all->SetCheck(view.allChecked ? TRUE : FALSE);
}

void CMainQueue::SelectAll() {
    auto* list = m_window.FindChildByName2<SOUI::SMCListViewMuEx>(L"mclv_print_list");
    SOUI::SWindow* all = m_window.Ctl(L"sel_allprint_check");
    if (!list || !all) return;
    // The box's own state says what is wanted: checked selects, unchecked clears. UpdateSelection
    // then sets the box again from what the adapter reports as selected.
    if (all->IsChecked()) {
        list->SelectAll();
    } else {
        list->SetSelList({}, true);
        list->Invalidate();
    }
    UpdateSelection();
}

void CMainQueue::BatchCancel() {
    if (!m_adapter) return;
    if (!m_port.confirm(m_window.Tr(L"Are you sure you want to cancel printing all selected files?"))) return;
    // Read after the user's answer, so the task gets the selection as it stands then; if it is
    // empty, no task starts. A failed batch shows no toast.
    const ArrayStruct<_PrintInfo> jobs = m_adapter->GetSelectedItems();
    if (jobs.empty()) return;
    Post(std::make_unique<CBatchDeleteTask>(CWindowTasks::Sink(), PrintNumbersOf(jobs)),
         [this](const TaskResultOf<CBatchDeleteTask>& r) {
             if (r.Succeeded()) m_port.toast(m_window.Tr(L"Cancel printing succeeded!"), TOAST_SUCCESS);
         });
}

// Returns true for the three known buttons, even when a reprint is refused, and false for another
// code, so that the caller can tell it was not handled. The callbacks use this object, so it must
// still exist when they run.
bool CMainQueue::OnRowButton(const SOUI::EventMCItemSubBtnClick& click) {
    switch (click.nCode) {
        case PRINT_QUEUE_BTN_TOP:
            Post(std::make_unique<CTopTask>(CWindowTasks::Sink(), click.strText),
                 [this](const TaskResultOf<CTopTask>& r) {
                     if (r.Succeeded()) {
                         m_port.toast(m_window.Tr(L"Top success!"), TOAST_SUCCESS);
                         m_port.refreshJobs();
                     } else {
                         m_port.toast(m_window.Tr(L"Topping failed!"), TOAST_FAILURE);
                     }
                 });
            return true;
        case PRINT_QUEUE_BTN_DELETE:
            Post(std::make_unique<CDeleteTask>(CWindowTasks::Sink(), click.strText),
                 [this](const TaskResultOf<CDeleteTask>& r) { OnCancelled(r); });
            return true;
        case PRINT_QUEUE_BTN_RETRY: {
            // The user id is converted to wide text because ReprintRefusal compares it with the
            // job's wide userId.
            const std::wstring self = Utf8ToWide(CUserInfo::GetUserInfo().userId);
            if (const wchar_t* refusal = ReprintRefusal(click.printInfo, self)) {
                m_port.toast(m_window.Tr(refusal), TOAST_FAILURE);
                return true;
            }
            // A reprint reports its print number on success and the reply on
            // failure.
            Post(std::make_unique<CRePrintTask>(CWindowTasks::Sink(), click.strText.str()),
                 [this, printNo = click.strText](const TaskResultOf<CRePrintTask>& r) {
                     if (r.Succeeded()) {
                         // The row of the old job is removed directly, without asking for a
                         // refresh.
                         if (m_adapter && !printNo.IsEmpty()) m_adapter->Delete(printNo);
                         return;
                     }
                     SStringW text = m_window.Tr(L"Retry Print failed,%s");
                     // Replace puts the message in literally, so a percent sign in the reply isn't
                     // read as a format code. Without a failure record the placeholder becomes
                     // empty.
                     text.Replace(L"%s", r.failure ? SStringW(Utf8ToWide(r.failure->msg)) : SStringW());
                     m_port.toast(text, TOAST_FAILURE);
                 });
            return true;
        }
        default:
            return false;
    }
}

void CMainQueue::OnCancelled(const TaskResultOf<CDeleteTask>& r) {
    if (r.Succeeded()) {
        m_port.toast(m_window.Tr(L"Cancel printing succeeded!"), TOAST_SUCCESS);
        m_port.refreshJobs();
    } else if (r.failure && r.failure->ret == kReplyCodeServerText) {
        m_port.toast(SStringW(Utf8ToWide(r.failure->msg)), TOAST_FAILURE);
    } else {
        m_port.toast(m_window.Tr(L"Failed to cancel printing!"), TOAST_FAILURE);
    }
}
