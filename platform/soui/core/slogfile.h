// SFileLogMgr: the log manager that writes lines to a file.
//
// Configure, then Start: SetLoggerPath names the folder (created 0700 when
// missing; an empty folder means the current folder), SetLoggerLevel the
// lowest level kept (0 trace ... 6 fatal; a value outside 0..6 is taken as
// 4, the program's default).  Each day has its own file,
// "<name>_YYYYMMDD.log", created 0600 (log lines may name the user's files).
// A line is written whole and flushed at once, so a crash loses nothing that
// was logged:
//   2026-12-13 19:51:26.042 ERROR soui <line>
// Lines arrive from any thread.  Before Start, and when the file cannot be
// opened, lines are dropped.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/soui/core/slog.h"

namespace SOUI {

class SFileLogMgr : public ILogMgr {
public:
    explicit SFileLogMgr(const std::string& name = "ZarixPrinter") : m_name(name) {}
    ~SFileLogMgr() override;
    SFileLogMgr(const SFileLogMgr&) = delete;
    SFileLogMgr& operator=(const SFileLogMgr&) = delete;

    void SetLoggerPath(const std::string& folder);
    void SetLoggerLevel(int level);
    int GetLoggerLevel() const;
    // False when the folder cannot be made.
    bool Start();
    void Stop();

    // Started and level at or above the logger level; no lock taken.
    bool IsLevelKept(int level) const override;
    void Log(int level, const char* tag, const char* line) override;

    // The file today's lines go to (empty before Start).
    std::string GetCurrentFile() const;

private:
    bool OpenForDayNoLock(const std::string& day);

    mutable std::mutex m_mutex;
    std::string m_name;
    std::string m_folder;
    // Written under m_mutex, read without it by IsLevelKept.
    std::atomic<int> m_level{LOG_LEVEL_ERROR};
    std::atomic<bool> m_started{false};
    std::string m_day;
    std::string m_path;
    std::FILE* m_file = nullptr;
};

}  // namespace SOUI
