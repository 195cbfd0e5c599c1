/*
 * Appends log lines to one file per local calendar day. Start makes the folder and lets lines
 * through, while the file itself is opened by the first kept line and replaced when a line falls
 * on another day. One mutex covers the settings and the open file, so lines from several threads
 * do not mix. The level check made before a line is formatted reads two atomics instead.
 */
#include "platform/soui/core/slogfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/fsutil/fsutil.h"

namespace SOUI {
namespace {

const char* LevelName(int level) {
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ALARM", "FATAL"};
    return (level >= 0 && level <= 6) ? names[level] : "LOG";
}

}  // namespace

SFileLogMgr::~SFileLogMgr() {
    Stop();
}

// A file already open stays in use until the day changes or Stop closes it.
void SFileLogMgr::SetLoggerPath(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

void SFileLogMgr::SetLoggerLevel(int level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = (level >= 0 && level <= 6) ? level : LOG_LEVEL_ERROR;
}

int SFileLogMgr::GetLoggerLevel() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_level;
}

bool SFileLogMgr::Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty folder is the current folder.
    if (!m_folder.empty() && !platform::MakeFolderTree(m_folder)) return false;
    m_started = true;
    return true;
}

void SFileLogMgr::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_started = false;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_day.clear();
    m_path.clear();
}

// Empty until the first kept line opens a file, and again after Stop.
std::string SFileLogMgr::GetCurrentFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

// After a failed open m_file is null, so the next line tries again.
bool SFileLogMgr::OpenForDayNoLock(const std::string& day) {
    if (m_file && m_day == day) return true;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    std::string path = (m_folder.empty() ? std::string() : m_folder + "/") + m_name + "_" + day + ".log";
    // O_NOFOLLOW makes the open fail when the log name is a symbolic link.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    m_file = fdopen(fd, "a");
    if (!m_file) {
        close(fd);
        return false;
    }
    m_day = day;
    m_path = path;
    return true;
}

bool SFileLogMgr::IsLevelKept(int level) const {
    return m_started.load(std::memory_order_relaxed) && level >= m_level.load(std::memory_order_relaxed);
}

void SFileLogMgr::Log(int level, const char* tag, const char* line) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16], stamp[32];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked again under the lock, since Stop may have run after IsLevelKept answered.
    if (!m_started || level < m_level) return;
    if (!OpenForDayNoLock(day)) return;
    std::fprintf(m_file, "%s.%03d %s %s %s\n", stamp, ms, LevelName(level), tag ? tag : "", line ? line : "");
    std::fflush(m_file);
}

}  // namespace SOUI
