/*
 * Holds the process-wide objects as function-local statics behind accessors. C++ builds each on
 * its first call, even when threads race for it, and every later call returns a reference to the
 * same object. The statics guard only their construction: callers lock the mutexes themselves. The
 * collation functions use the same pattern to check for the locale once.
 */
#include "common/processobjects.h"

#include "common/chinesecollation.h"
#include "platform/soui/core/slog.h"

ThreadPool& GetGeneralTaskPool() {
    static ThreadPool pool(0);
    return pool;
}

ThreadPool& GetConversionTaskPool() {
    static ThreadPool pool(0);
    return pool;
}

std::atomic<int32_t>& GetTaskIdCounter() {
    static std::atomic<int32_t> counter{0};
    return counter;
}

std::mutex& GetUserMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& GetDesktopLaunchMutex() {
    static std::mutex mutex;
    return mutex;
}

const std::map<uint32_t, std::wstring>& GetPrinterStatusTexts() {
    // Keys are single bits, so a combined status must be tested bit by bit: 0x90 is 0x10 plus 0x80
    // and has no entry of its own.
    static const std::map<uint32_t, std::wstring> texts = {
        {0x8, L"打印机卡纸"},            // paper jam
        {0x10, L"打印机缺纸"},           // paper out
        {0x40, L"打印机出现纸张问题"},   // paper problem
        {0x80, L"打印机离线"},           // offline
        {0x800, L"打印机的出纸槽已满"},  // output bin full
        {0x20000, L"打印机碳粉不足"},    // toner low
    };
    return texts;
}

const std::vector<SOUI::SStringW>& GetWindowsNames() {
    // Longer names stand before the names they begin with, such as "Windows 8.1" before "Windows
    // 8", so a first-match prefix search meets the longer one first.
    static const std::vector<SOUI::SStringW> names = {
        L"Windows 8.1",
        L"Windows 8",
        L"Windows Server 2012 R2",
        L"Windows Server 2012",
        L"Windows 7",
        L"Windows Server 2008 R2",
        L"Windows Server 2008",
        L"Windows Vista",
        L"Windows Server 2003 R2",
        L"Windows Server 2003",
        L"Windows XP",
        L"Windows 2000",
        L"Window98",
        L"Windows 10",
        L"Windows Server 2016",
    };
    return names;
}

bool ChineseCollateLess(const std::wstring& a, const std::wstring& b) {
    static const bool available = [] {
        bool found = ChineseCollationAvailable();
        if (!found)
            ZLOG(SOUI::LOG_LEVEL_WARN, "no Chinese locale (zh_CN.UTF-8): file lists sort by character code");
        return found;
    }();
    (void)available;
    // Equal texts give false, as the strict ordering of std::sort requires.
    return ChineseCollationCompare(a, b) < 0;
}

bool ChineseCollateLess(const SOUI::SStringW& a, const SOUI::SStringW& b) {
    return ChineseCollateLess(a.str(), b.str());
}
