// CUtility: calendar times, Unix times and their texts.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>

#include "common/utility.h"

using SOUI::SStringW;

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian), for
// any year, month and day, also out-of-range ones.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Bring the month into 1..12 first, carrying into the year.
    int64_t m0 = m - 1;
    y += (m0 >= 0 ? m0 : m0 - 11) / 12;
    m = m0 - ((m0 >= 0 ? m0 : m0 - 11) / 12) * 12 + 1;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// FILETIME ticks (100 ns) from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 116444736000000000LL;

SYSTEMTIME LocalNow() {
    auto now = std::chrono::system_clock::now();
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return CUtility::UnixMsToSystemTime(ms);
}

}  // namespace

SYSTEMTIME CUtility::StringToSystemTime(const SStringW& text) {
    // The six numbers of "%d-%d-%d %d:%d:%d", read as the C library reads
    // that format but without its locale and its undefined overflow: each
    // number after optional white space and sign, "-", "-", any white space,
    // ":", ":" between them; reading stops at the first mismatch and the
    // numbers not found stay 0.  A number beyond int is clamped.
    int v[6] = {};
    const wchar_t* p = text.c_str();
    static const wchar_t kSeparators[] = {L'-', L'-', L' ', L':', L':'};
    auto isSpace = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            const wchar_t sep = kSeparators[i - 1];
            if (sep == L' ') {
                while (isSpace(*p)) ++p;
            } else if (*p == sep) {
                ++p;
            } else {
                break;
            }
        }
        while (isSpace(*p)) ++p;
        const bool negative = *p == L'-';
        if (*p == L'-' || *p == L'+') ++p;
        if (*p < L'0' || *p > L'9') break;
        long long n = 0;
        for (; *p >= L'0' && *p <= L'9'; ++p) n = std::min<long long>(n * 10 + (*p - L'0'), 1LL << 31);
        n = negative ? -n : n;
        v[i] = static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
    }
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(v[0]);
    t.wMonth = static_cast<uint16_t>(v[1]);
    t.wDay = static_cast<uint16_t>(v[2]);
    t.wHour = static_cast<uint16_t>(v[3]);
    t.wMinute = static_cast<uint16_t>(v[4]);
    t.wSecond = static_cast<uint16_t>(v[5]);
    return t;
}

int64_t CUtility::SystemTimeToUnixSeconds(const SYSTEMTIME& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + int64_t(t.wHour) * 3600 +
           int64_t(t.wMinute) * 60 + t.wSecond;
}

int64_t CUtility::FileTimeToUnixSeconds(const FILETIME& t) {
    int64_t ticks = static_cast<int64_t>((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    return (ticks - kFileTimeEpochOffset) / 10000000;
}

int CUtility::DiffSeconds(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return static_cast<int>(SystemTimeToUnixSeconds(b) - SystemTimeToUnixSeconds(a));
}

int CUtility::DiffDays(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return DiffSeconds(a, b) / 86400;
}

int CUtility::DayOfWeek(int year, int month, int day) {
    if (month == 1 || month == 2) {
        month += 12;
        --year;
    }
    int w = (day + 2 * month + 3 * (month + 1) / 5 + year + year / 4 - year / 100 + year / 400) % 7;
    return w < 0 ? w + 7 : w;
}

SYSTEMTIME CUtility::UnixMsToSystemTime(int64_t unixMs) {
    // Floor division, so that times before 1970 keep a positive
    // millisecond part.
    int64_t secs = unixMs / 1000;
    int64_t ms = unixMs % 1000;
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    SYSTEMTIME t;
    if (!::localtime_r(&tt, &tm)) return t;
    t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
    t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
    t.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    t.wDay = static_cast<uint16_t>(tm.tm_mday);
    t.wHour = static_cast<uint16_t>(tm.tm_hour);
    t.wMinute = static_cast<uint16_t>(tm.tm_min);
    t.wSecond = static_cast<uint16_t>(tm.tm_sec);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

SStringW CUtility::FormatTimeOrDate(const SYSTEMTIME& t) {
    int64_t away = SystemTimeToUnixSeconds(t) - SystemTimeToUnixSeconds(LocalNow());
    if (std::llabs(away) >= 86400) return SStringW(SOUI::FormatW(L"%d-%02d-%02d", t.wYear, t.wMonth, t.wDay));
    return SStringW(SOUI::FormatW(L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond));
}

SStringW CUtility::FormatTimeOrDateText(const SStringW& text) {
    return FormatTimeOrDate(StringToSystemTime(text));
}

int64_t CUtility::GetTimestampMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

SStringW CUtility::GetTimestampMsText() {
    return SStringW(std::to_wstring(GetTimestampMs()));
}
