// Logging through the toolkit's log manager.
//
// ZLOG(level, fmt, ...) formats a narrow (UTF-8) printf-style message and
// ZWLOG(level, fmt, ...) a wide one (where %s takes a wide string).  The
// message is cut to 10240 characters; the line handed on is
// "<message> <function> <file>:<line>" with the function written as
// "Class::Method".  With a log manager installed the manager is asked first
// whether it keeps the level (a line it drops is never formatted), and a
// kept line goes to it with the tag "soui" and the level; without one the
// line and a newline go to standard error.  Never log a token, ticket,
// password or other secret.
#pragma once

#include <cstdarg>

namespace SOUI {

enum LogLevel {
    LOG_LEVEL_TRACE = 0,
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 3,  // the ordinary level of the program's lines
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ALARM = 5,
    LOG_LEVEL_FATAL = 6,
};

// The size of the buffer a message is formatted into, in characters.
constexpr int kLogBufferChars = 10240;

struct ILogMgr {
    virtual ~ILogMgr() = default;
    // Whether a line of this level would be kept; asked before the line is
    // formatted, from any thread, so it must be cheap and take no lock that
    // Log holds for long.  The default keeps every level.
    virtual bool IsLevelKept(int level) const {
        (void)level;
        return true;
    }
    // Called from any thread; implementations lock themselves.
    virtual void Log(int level, const char* tag, const char* line) = 0;
};

// Installs (or, with null, removes) the process's log manager.  The caller
// keeps ownership and must keep it alive until it is removed.
void SetLogManager(ILogMgr* mgr);
ILogMgr* GetLogManager();

// "Class::Method" from a compiler's __PRETTY_FUNCTION__ text.
const char* ShortFunctionName(const char* pretty, char* buf, int size);

void LogWriteA(int level, const char* pretty, const char* file, int line, const char* fmt, ...);
void LogWriteW(int level, const char* pretty, const char* file, int line, const wchar_t* fmt, ...);

}  // namespace SOUI

#define ZLOG(level, fmt, ...) \
    ::SOUI::LogWriteA((level), __PRETTY_FUNCTION__, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
#define ZWLOG(level, fmt, ...) \
    ::SOUI::LogWriteW((level), __PRETTY_FUNCTION__, __FILE__, __LINE__, fmt, ##__VA_ARGS__)
