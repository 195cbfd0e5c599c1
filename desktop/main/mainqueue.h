// CMainQueue: the main window's print queue ("mclv_print_list"): its rows,
// their count and the empty page, the selection with its paid rows left
// out (they cannot be selected), the select-all box, the batch cancel, and
// the final statuses of jobs printed here that the cloud's lists may not
// show yet.  The decisions are the pure rules of mainpanels.h.
//
// It owns the selection and the reported statuses; the rows' adapter is
// held by its view.  UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "common/jsonstruct.h"
#include "common/records/printjobrecords.h"
#include "desktop/main/mainpanels.h"
#include "desktop/uicontrol/slistevents.h"
#include "desktop/window/windowkit.h"
#include "task/printtask.h"
#include "task/taskresult.h"

class CPrintMcAdapter;

// What the queue needs of the main window besides the window itself.
struct MainQueuePort {
    std::function<void(const SOUI::SStringW& text, int type)> toast;
    // A box with OK and Cancel over the window: true on OK.
    std::function<bool(const SOUI::SStringW& text)> confirm;
    // true once the program quits (no task is started then).
    std::function<bool()> quitting;
    std::function<void()> refreshJobs;  // the queue fetched again
};

class CMainQueue {
public:
    CMainQueue(CZarixWindow& window, MainQueuePort port);

    // The rows' adapter, made by the window with the other lists (null
    // before, or when the layout has no queue).
    void SetAdapter(CPrintMcAdapter* adapter) { m_adapter = adapter; }
    CPrintMcAdapter* Adapter() const { return m_adapter; }

    // A list from the cloud, with the jobs reported here shown as reported
    // until the list shows them final.
    void Fill(const ArrayStruct<_PrintInfo>& listed);
    // A job printed here (printed: it leaves the queue; else it shows its
    // failure); reported: its final status went to the cloud.
    void ShowPrinted(const _PrintInfo& job, bool printed, bool reported);
    // A pushed change of one job: the row shows it at once.
    void ShowChanged(const _PrintInfo& job);
    void ShowGone(const _PrintInfo& job);
    // The sign-out: no rows, no selection, nothing reported.
    void Clear();

    // The count, the empty page, the paid rows and the selection shown
    // again after the rows changed.
    void UpdateCount();
    // The user changed the selection, or the select-all box.
    void UpdateSelection();
    void SelectAll();
    // Cancels the selected jobs after asking.
    void BatchCancel();
    // A row's button (to the top, cancel, print again); false when the
    // button is not the queue's.
    bool OnRowButton(const SOUI::EventMCItemSubBtnClick& click);

    // Row -> print number of the selected and of the paid rows.
    const std::map<int, SOUI::SStringW>& Selected() const { return m_selected; }
    const std::map<int, SOUI::SStringW>& Excluded() const { return m_excluded; }

private:
    // Starts a task of the queue with its continuation; nothing while the
    // program quits.
    template <class Task, class OnDone>
    void Post(std::unique_ptr<Task> task, OnDone onDone) {
        if (!m_port.quitting()) m_window.Tasks().Post(std::move(task), std::move(onDone));
    }
    void OnCancelled(const TaskResultOf<CDeleteTask>& r);

    CZarixWindow& m_window;
    MainQueuePort m_port;
    CPrintMcAdapter* m_adapter = nullptr;  // held by its view
    std::map<int, SOUI::SStringW> m_selected;
    std::map<int, SOUI::SStringW> m_excluded;
    std::map<SOUI::SStringW, ReportedOutcome> m_reported;
};
