// When CUPS reports jobs ended, seen the same way for every side of a
// benchmark: a thread of its own asks the server every 5 ms for the jobs of
// one queue (IPP Get-Jobs, only those from the oldest job not yet seen ended
// on, so that the server's growing history costs nothing) and notes the first
// moment it saw each job ended.  Jobs are told apart by their title, so a
// benchmark gives every job a title of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zarixtest {

class CupsJobWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching queue on the server libcups is pointed at
    // (CUPS_SERVER).
    explicit CupsJobWatch(std::string queue);
    ~CupsJobWatch();
    CupsJobWatch(const CupsJobWatch&) = delete;
    CupsJobWatch& operator=(const CupsJobWatch&) = delete;

    // Waits until the job titled title has ended: the moment it was first
    // seen completed, or nothing with *error when it ended otherwise or did
    // not end within timeout.
    std::optional<Clock::time_point> WaitCompleted(const std::string& title,
                                                   std::chrono::milliseconds timeout, std::string* error);

private:
    struct Ended {
        int state = 0;  // IPP job state: canceled, aborted or completed
        Clock::time_point seen;
    };

    void Run();

    const std::string queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under mutex_.
    bool stop_ = false;
    std::string error_;                   // why the last request failed
    std::map<std::string, Ended> ended_;  // by title
    std::thread thread_;
};

}  // namespace zarixtest
