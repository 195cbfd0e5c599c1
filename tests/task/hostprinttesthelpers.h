// Helpers of the host-printing tests: a status sender and a task sink that
// record what the task tells the cloud and its owner, and a launcher that
// records start attempts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "module/hostprintjournal.h"
#include "module/servermodule.h"
#include "platform/soui/core/stranslator.h"
#include "task/desktoplauncher.h"
#include "task/hostprintcontroller.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"
#include "tests/support/poll.h"

namespace hostprinttest {

struct SentStatus {
    std::wstring printNo;
    std::wstring status;
    std::wstring statusDesc;
    int docTotalNum = 0;
    int printTotalNum = 0;
};

class RecordingSender : public IPrintStatusSender {
public:
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum) override {
        std::function<void(const SentStatus&)> forward;
        SentStatus s{printNo.str(), status.str(), statusDesc.str(), docTotalNum, printTotalNum};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.push_back(s);
            forward = m_forward;
            ++m_forwarding;
        }
        if (forward) forward(s);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_forwarding;
        }
        m_cv.notify_all();
        return true;
    }
    std::vector<SentStatus> Sent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    std::vector<SentStatus> SentFor(const std::wstring& printNo) {
        std::vector<SentStatus> out;
        for (const auto& s : Sent())
            if (s.printNo == printNo) out.push_back(s);
        return out;
    }
    // Waits until pred holds for the statuses sent so far.
    bool WaitFor(const std::function<bool(const std::vector<SentStatus>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return pred(m_sent); });
    }
    // Called for every status after it was recorded (e.g. to apply it in the
    // local cloud as the push service would).  Returns once no call of the
    // previous one runs, so that a test may end what the previous one uses.
    void SetForward(std::function<void(const SentStatus&)> forward) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_forwarding == 0; });
        m_forward = std::move(forward);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<SentStatus> m_sent;
    std::function<void(const SentStatus&)> m_forward;
    int m_forwarding = 0;  // calls of a forward running now
};

inline size_t CountFinal(const std::vector<SentStatus>& sent, const std::wstring& printNo) {
    size_t n = 0;
    for (const auto& s : sent)
        if (s.printNo == printNo && (s.status == L"2" || s.status == L"3")) ++n;
    return n;
}

// A journal entry of a job that printed and whose final status "2" went
// out at reportedAtMs (0: not yet).
inline HostPrintJournalEntry SentFinalStatus(const std::wstring& printNo, int64_t equipmentId,
                                             int64_t reportedAtMs) {
    HostPrintJournalEntry e;
    e.printNo = printNo;
    e.equipmentId = equipmentId;
    e.step = HostPrintStep::Finished;
    e.finalStatus = L"2";
    e.statusDesc = L"done";
    e.reportedAtMs = reportedAtMs;
    return e;
}

// The owner of host-print tasks as the service is: each result is kept, and
// the final status goes out through a host-print controller with the
// service's setting.
class ReportingSink : public ITaskSink {
public:
    struct Result {
        int code;
        _PrintInfo job;
    };
    explicit ReportingSink(CHostPrintJournal* journal = nullptr) : m_controller(Options(journal)) {}
    void OnTaskComplete(CTask*, int, int) override {}
    void OnTaskProgress(CTask*, double, double) override {}
    void OnTaskResult(CTask* task, int code, int, void* data) override {
        if (!task || task->GetType() != CHostPrintTask::kTypeId || !data) return;
        const _PrintInfo& job = *static_cast<const _PrintInfo*>(data);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results.push_back({code, job});
        }
        m_controller.OnResult(code, &job);
    }
    std::vector<Result> Results() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results;
    }

private:
    static HostPrintControllerOptions Options(CHostPrintJournal* journal) {
        HostPrintControllerOptions options = HostPrintControllerOptions::ForService();
        options.journal = journal;
        return options;
    }

    CHostPrintController m_controller;
    std::mutex m_mutex;
    std::vector<Result> m_results;
};

class RecordingLauncher : public IDesktopLauncher {
public:
    bool IsDesktopRunning() override { return m_running; }
    bool LaunchDesktop() override {
        ++m_launches;
        if (m_startsDesktop) m_running = true;
        return m_launchSucceeds;
    }
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_launchSucceeds{false};
    std::atomic<bool> m_startsDesktop{false};
    std::atomic<int> m_launches{0};
};

// Adds a text watermark template of the signed-in user (tiled when tiled)
// and answers its id; 0 when the cloud refused it.
inline int64_t AddTextWatermark(const wchar_t* name, const wchar_t* text, const wchar_t* color, int size,
                                int transparency, bool tiled) {
    CServerModule server;
    bool ok = false;
    int status = 0;
    _HostWaterMarkInfo wm;
    wm.watermarkName = name;
    wm.watermarkType = L"text";
    wm.text = text;
    wm.textFont = L"WenQuanYi Micro Hei";
    wm.textFontSize = size;
    wm.textFontColor = color;
    wm.transparency = transparency;
    wm.tiling = tiled ? L"0" : L"1";
    server.AddWaterMark(wm, ok, status);
    if (!ok) return 0;
    ResArrayStruct<_HostWaterMarkInfo> marks = server.GetHostWaterMarklateList(L"text", ok, status);
    for (const auto& m : marks.data)
        if (m.watermarkName == name) return m.id;
    return 0;
}

// Host printing runs through the task queue, CUPS and the local cloud: the
// default wait is longer than elsewhere.
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return testsupport::WaitUntil(std::forward<Condition>(condition), timeout);
}

}  // namespace hostprinttest
