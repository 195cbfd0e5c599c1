// Posts 100,000 trivial tasks to the task queue and reports how many run per
// second, from the first post to the last deletion.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/task/asynctask.h"
#include "platform/soui/core/slog.h"

namespace {

std::atomic<int> g_done{0};

class Trivial : public CTask {
public:
    Trivial() : CTask(nullptr, 0) {}
    ~Trivial() override { ++g_done; }
    bool Run() override { return true; }
};

// Keeps the queue's per-task log lines out of the measurement.
struct NullLog : SOUI::ILogMgr {
    void Log(int, const char*, const char*) override {}
};

}  // namespace

int main() {
    NullLog quiet;
    SOUI::SetLogManager(&quiet);
    constexpr int kTasks = 100000;
    CAsyncTask& queue = CAsyncTask::GetInstance();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTasks; ++i) queue.PostTask(new Trivial(), true);
    while (g_done < kTasks) std::this_thread::sleep_for(std::chrono::microseconds(200));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("task queue: %d tasks in %.3f s, %.0f tasks per second\n", kTasks, secs, kTasks / secs);
    SOUI::SetLogManager(nullptr);
    return 0;
}
