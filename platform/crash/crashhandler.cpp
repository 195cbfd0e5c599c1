/*
 * Writes a report when a fatal signal arrives, from data prepared while the process was still
 * healthy. InstallCrashHandler fills a slot of g_prepared, publishes its index through g_current,
 * and only then registers OnFatalSignal. On a crash the handler looks for a tracer; without one,
 * WriteReport reads the published slot, builds path and text in fixed buffers on the stack and
 * writes them with plain system calls. The signal is then raised again. CrashReportFileName and
 * the handler share AppendFileName, so both form names the same way.
 */
#include "platform/crash/crashhandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/fsutil/fsutil.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler needs, prepared at installation: the handler itself
// may only use async-signal-safe calls (no allocation, no stdio, no locale or
// time-zone look-ups).
struct Prepared {
    char folder[4096] = {};
    char program[65] = {};
    long utcOffsetSeconds = 0;  // local time zone at installation
};
Prepared g_prepared[2];
std::atomic<int> g_current{-1};  // index into g_prepared; -1: none
// The slot the next installation fills; it alternates between 0 and 1, so the published slot is
// not the one being rewritten.
int g_next = 0;

// Room for the handler when the crashing thread's own stack is exhausted.
alignas(16) char g_altStack[64 * 1024];

// The name becomes part of a file name, so "/" and "." are refused and it cannot lead out of the
// folder. At most 64 characters fit Prepared::program with its final null.
bool ValidProgramName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
        if (!ok) return false;
    }
    return true;
}

// A small text buffer with async-signal-safe appends.
struct Text {
    // Holds the longest report path: 4095 bytes of folder, the slash, 64 of program name and 20 of
    // date, time and extension make 4180. Text beyond the buffer is cut, and one byte stays
    // reserved for the final null.
    char data[4600];
    size_t size = 0;
    void Add(const char* s) {
        while (*s && size + 1 < sizeof(data)) data[size++] = *s++;
        data[size] = 0;
    }
    // Digits are produced lowest first, padded with zeros up to width, then copied in reverse: 7
    // with width 2 is stored as '7', '0' and comes out as "07". The do loop makes zero print one
    // digit.
    void AddNumber(unsigned long value, int width = 0, int base = 10) {
        char digits[32];
        int n = 0;
        do {
            unsigned d = static_cast<unsigned>(value % static_cast<unsigned>(base));
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= static_cast<unsigned>(base);
        } while (value && n < 31);
        while (n < width && n < 31) digits[n++] = '0';
        while (n > 0 && size + 1 < sizeof(data)) data[size++] = digits[--n];
        data[size] = 0;
    }
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long days, long* year, unsigned* month, unsigned* day) {
    // Counts from 1 March of year 0, so that a leap day falls at the end of its year, and splits
    // the days into eras of 400 years. For day 0: 719468 gives era 4, doe 135080, yoe 369, doy 306
    // and mp 10, which is 1 January; January and February belong to the next civil year, hence
    // 1600 + 369 + 1 = 1970.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<long>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

void LocalTimeSignalSafe(long utcOffset, std::tm* out) {
    long t = static_cast<long>(time(nullptr)) + utcOffset;
    // Rounds down for times before 1970 too, so that secs stays within 0 to 86399: t = -1 gives
    // day -1 and second 86399, which is 23:59:59.
    long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long secs = t - days * 86400;
    long year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    std::memset(out, 0, sizeof(*out));
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = static_cast<int>(month - 1);
    out->tm_mday = static_cast<int>(day);
    out->tm_hour = static_cast<int>(secs / 3600);
    out->tm_min = static_cast<int>(secs % 3600 / 60);
    out->tm_sec = static_cast<int>(secs % 60);
}

void AppendFileName(Text& text, const char* program, const std::tm& t) {
    text.Add(program);
    text.Add("-");
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 are written as "202401".
    text.AddNumber(static_cast<unsigned long>(t.tm_year + 1900), 4);
    text.AddNumber(static_cast<unsigned long>(t.tm_mon + 1), 2);
    text.AddNumber(static_cast<unsigned long>(t.tm_mday), 2);
    text.Add("-");
    text.AddNumber(static_cast<unsigned long>(t.tm_hour), 2);
    text.AddNumber(static_cast<unsigned long>(t.tm_min), 2);
    text.AddNumber(static_cast<unsigned long>(t.tm_sec), 2);
    text.Add(".dmp");
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// Uses open, read and a scan of a stack buffer, since the signal handler calls it. When the status
// cannot be read or has no TracerPid line the answer is false, so a crash is still reported.
bool TracedSignalSafe() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char* p = strstr(buf, "TracerPid:");
    if (!p) return false;
    // Steps over the 10 characters of "TracerPid:". A process that is not traced shows 0 here, so
    // a first digit from 1 to 9 means a tracer.
    p += 10;
    while (*p == ' ' || *p == '\t') ++p;
    return *p >= '1' && *p <= '9';
}

void WriteReport(int sig, siginfo_t* info) {
    int index = g_current.load();
    if (index < 0) return;
    const Prepared& prepared = g_prepared[index];
    std::tm now;
    LocalTimeSignalSafe(prepared.utcOffsetSeconds, &now);
    Text path;
    path.Add(prepared.folder);
    path.Add("/");
    AppendFileName(path, prepared.program, now);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link. Names differ by the second,
    // so a report of the same program within the same second is overwritten.
    int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;  // no folder or no room: no report
    Text head;
    head.Add(prepared.program);
    head.Add(" crashed: ");
    head.Add(SignalName(sig));
    head.Add(" (");
    head.AddNumber(static_cast<unsigned long>(sig));
    head.Add(") code ");
    head.AddNumber(static_cast<unsigned long>(info ? info->si_code : 0));
    head.Add(" address 0x");
    head.AddNumber(reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 0, 16);
    head.Add("\npid ");
    head.AddNumber(static_cast<unsigned long>(getpid()));
    head.Add(" thread ");
    head.AddNumber(static_cast<unsigned long>(syscall(SYS_gettid)));
    head.Add("\nbacktrace:\n");
    ssize_t ignored = write(fd, head.data, head.size);
    (void)ignored;
    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the descriptor; backtrace_symbols would allocate its result with malloc,
    // which may be what crashed.
    backtrace_symbols_fd(frames, count, fd);
    fsync(fd);
    close(fd);
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
    // SA_RESETHAND has restored the default action: whatever happens here,
    // the signal raised below (or the fault repeated on return) ends the
    // process as it would have ended without us.
    int saved = errno;
    if (!TracedSignalSafe()) WriteReport(sig, info);
    errno = saved;
    // The signal is blocked while its own handler runs, so this one stays pending and ends the
    // process once the handler returns.
    raise(sig);
}

}  // namespace

std::string CrashReportFileName(const std::string& programName, const std::tm& localTime) {
    Text text;
    AppendFileName(text, programName.c_str(), localTime);
    return std::string(text.data, text.size);
}

bool IsDebuggerAttached() {
    return TracedSignalSafe();
}

bool InstallCrashHandler(const CrashReportOptions& options) {
    if (options.folder.empty() || options.folder.size() >= sizeof(Prepared::folder) ||
        !ValidProgramName(options.programName))
        return false;
    if (!MakeFolderTree(options.folder, 0700)) return false;
    // Loads the unwinder now: the first backtrace() may allocate, which the
    // handler must not.
    void* warm[2];
    backtrace(warm, 2);

    // Two slots, so that a crash while the options are replaced reads a
    // complete set.
    Prepared& slot = g_prepared[g_next];
    // Clearing the slot supplies the final nulls: the copies below take only the characters, and
    // the checks above ensure both fit with a byte to spare.
    slot = Prepared{};
    std::memcpy(slot.folder, options.folder.data(), options.folder.size());
    std::memcpy(slot.program, options.programName.data(), options.programName.size());
    time_t now = time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // The handler adds this offset to time() instead of calling localtime_r. A later change of
    // zone or daylight saving is not seen until the next installation.
    slot.utcOffsetSeconds = local.tm_gmtoff;
    // Published only once the slot is complete, as a crash may read it from this moment on.
    g_current.store(g_next);
    g_next = 1 - g_next;

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) {
        if (sigaction(sig, &action, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace platform
