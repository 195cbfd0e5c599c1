/*
 * Sits between the pool threads that report on tasks and the window that started them. Watch
 * stores a mailbox and handler under the task's address, OnTaskProgress looks them up and posts
 * the call, and OnTaskResult drops the entry and forwards the result to the CWindowTasks sink. One
 * mutex guards the map.
 */
#include "desktop/addfile/progressrelay.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "desktop/window/windowtasks.h"

namespace {

class Relay : public ITaskSink {
public:
    static Relay& Get() {
        static Relay* relay = new Relay;  // never freed: tasks keep its address
        return *relay;
    }
    struct Entry {
        std::shared_ptr<CUiMailbox> mailbox;
        std::function<void(CTask*, double)> onProgress;
    };
    void Add(CTask* task, Entry entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries[task] = std::move(entry);
    }
    // Erasing an absent task does nothing, so Forget and the result may come in either order.
    // Progress already posted holds its own copy of the entry and is not withdrawn.
    void Remove(CTask* task) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(task);
    }

    void OnTaskComplete(CTask* task, int userData, int unused) override {
        CWindowTasks::Sink()->OnTaskComplete(task, userData, unused);
    }
    void OnTaskProgress(CTask* task, double position, double) override {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(task);
            if (it == m_entries.end()) return;
            // Copied so that Post runs outside the lock, with the mailbox kept alive even if
            // Remove comes in between.
            entry = it->second;
        }
        // Posted, not sent: the task need not wait for the window, and the
        // handler gets the task's address only to compare it.
        entry.mailbox->Post([entry, task, position] { entry.onProgress(task, position); });
    }
    void OnTaskResult(CTask* task, int code, int userData, void* data) override {
        Remove(task);
        CWindowTasks::Sink()->OnTaskResult(task, code, userData, data);
    }

private:
    std::mutex m_mutex;
    std::unordered_map<CTask*, Entry> m_entries;
};

}  // namespace

ITaskSink* CProgressRelay::Sink() {
    return &Relay::Get();
}

void CProgressRelay::Watch(CTask* task, std::shared_ptr<CUiMailbox> mailbox,
                           std::function<void(CTask*, double)> onProgress) {
    if (task && mailbox && onProgress) Relay::Get().Add(task, {std::move(mailbox), std::move(onProgress)});
}

void CProgressRelay::Forget(CTask* task) {
    Relay::Get().Remove(task);
}
