/*
 * Pins down CUtility's conversions between text, calendar fields, Unix time and FILETIME with
 * worked values. The calendar test sets no zone, since its expected seconds count the fields as
 * UTC. Conversions from Unix milliseconds give local time, so those tests declare a ScopedTimeZone
 * before the first conversion. The last test reads the real clock and compares with a tolerance or
 * with values taken from the same reading.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "common/utility.h"
#include "coretesthelpers.h"

namespace {

// Runs with the given POSIX time zone (no zone database needed).
class ScopedTimeZone {
public:
    // m_env is initialised before the body runs, so tzset already reads the new TZ.
    explicit ScopedTimeZone(const char* tz) : m_env("TZ", std::string(tz)) { ::tzset(); }
    ~ScopedTimeZone() { ::tzset(); }

private:
    coretest::ScopedEnv m_env;
};

SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    return t;
}

}  // namespace

TEST(UtilityTime, CalendarArithmetic) {
    SYSTEMTIME t = CUtility::StringToSystemTime(L"2024-02-29 13:05:09");
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wHour, 13);
    EXPECT_EQ(t.wMinute, 5);
    EXPECT_EQ(t.wSecond, 9);
    // Read as "%d-%d-%d %d:%d:%d" reads: the numbers up to the first
    // mismatch, the rest 0.
    const struct {
        // A blank in the format matches any run of white space, even none, so the two tabs pass;
        // at the T the hour fails and the rest stays 0.
        const wchar_t* text;
        int fields[6];
    } texts[] = {
        {L"2024-03", {2024, 3, 0, 0, 0, 0}},
        {L" 2024-3-5\t\t7:8:9 tail", {2024, 3, 5, 7, 8, 9}},
        {L"2024-03-01T10:00:00", {2024, 3, 1, 0, 0, 0}},
        {L"2024/03/01", {2024, 0, 0, 0, 0, 0}},
        {L"+2024- 3-x", {2024, 3, 0, 0, 0, 0}},
        {L"99999999999999999999-1", {0xFFFF, 1, 0, 0, 0, 0}},  // clamped to int, then cut to 16 bits
        {L"", {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : texts) {
        SYSTEMTIME r = CUtility::StringToSystemTime(c.text);
        int got[6] = {r.wYear, r.wMonth, r.wDay, r.wHour, r.wMinute, r.wSecond};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.fields[i]) << WideToUtf8(c.text) << " field " << i;
    }

    struct Case {
        SYSTEMTIME t;
        int64_t unix;
    } cases[] = {
        {Make(1970, 1, 1), 0},
        {Make(2000, 3, 1, 0, 0, 1), 951868801},
        {Make(2024, 2, 29, 13, 5, 9), 1709211909},
        {Make(1969, 12, 31, 23, 59, 59), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(CUtility::SystemTimeToUnixSeconds(c.t), c.unix) << c.unix;

    FILETIME ft;
    // FILETIME counts 100 ns ticks from 1601, and the first term is 1970-01-01. The last term
    // stops one tick short of the next second, so rounding up would give 1709211910.
    uint64_t ticks = 116444736000000000ULL + 1709211909ULL * 10000000ULL + 9999999ULL;
    ft.dwLowDateTime = static_cast<uint32_t>(ticks);
    ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
    EXPECT_EQ(CUtility::FileTimeToUnixSeconds(ft), 1709211909);

    EXPECT_EQ(CUtility::DiffSeconds(Make(2024, 12, 31, 23, 0, 0), Make(2025, 1, 1, 1, 0, 0)), 7200);
    // January and February 2024 have 31 + 29 = 60 days and the extra half day is dropped; in
    // reverse, rounding down would give -61.
    EXPECT_EQ(CUtility::DiffDays(Make(2024, 1, 1), Make(2024, 3, 1, 12)), 60);
    EXPECT_EQ(CUtility::DiffDays(Make(2024, 3, 1, 12), Make(2024, 1, 1)), -60);
    EXPECT_EQ(CUtility::DiffDays(Make(2024, 1, 1), Make(2024, 1, 1, 23, 59, 59)), 0);

    // Days count from Monday = 0, so Thursday 1970-01-01 is 3 here but 4 in wDayOfWeek, which
    // starts at Sunday.
    struct Dow {
        int y, m, d, dow;
    } days[] = {
        {2024, 1, 1, 0}, {2024, 2, 29, 3}, {2000, 1, 1, 5}, {2023, 12, 31, 6}, {1970, 1, 1, 3},
    };
    for (const auto& d : days)
        EXPECT_EQ(CUtility::DayOfWeek(d.y, d.m, d.d), d.dow) << d.y << "-" << d.m << "-" << d.d;
}

TEST(UtilityTime, UnixTimesShowTheLocalZone) {
    {
        ScopedTimeZone tz("CST-8");  // UTC+8
        SYSTEMTIME t = CUtility::UnixMsToSystemTime(0);
        EXPECT_EQ(t.wYear, 1970);
        EXPECT_EQ(t.wHour, 8);
        EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
    }
    {
        ScopedTimeZone tz("UTC0");
        SYSTEMTIME t = CUtility::UnixMsToSystemTime(1709211909123);
        EXPECT_EQ(t.wYear, 2024);
        EXPECT_EQ(t.wMonth, 2);
        EXPECT_EQ(t.wDay, 29);
        EXPECT_EQ(t.wHour, 13);
        EXPECT_EQ(t.wMinute, 5);
        EXPECT_EQ(t.wSecond, 9);
        EXPECT_EQ(t.wMilliseconds, 123);
        // Plain division of -1 by 1000 leaves second 0 and remainder -1; a second must be borrowed
        // to reach 23:59:59.999.
        SYSTEMTIME before = CUtility::UnixMsToSystemTime(-1);
        EXPECT_EQ(before.wYear, 1969);
        EXPECT_EQ(before.wSecond, 59);
        EXPECT_EQ(before.wMilliseconds, 999);
    }
    {
        ScopedTimeZone tz("EST5");  // UTC-5: the same instant is the day before
        // 13:05:09 UTC less 13 hours is 00:05:09 on the 29th; five hours behind, that is 19:05:09
        // on the 28th.
        SYSTEMTIME t = CUtility::UnixMsToSystemTime(1709211909000 - 13 * 3600000LL);
        EXPECT_EQ(t.wDay, 28);
        EXPECT_EQ(t.wHour, 19);
    }
}

TEST(UtilityTime, TimeOrDate) {
    ScopedTimeZone tz("CST-8");
    int64_t now = CUtility::GetTimestampMs();
    EXPECT_LE(std::abs(now - static_cast<int64_t>(std::time(nullptr)) * 1000), 2000);
    // Only the number of digits is compared, as the clock may move between the two calls.
    EXPECT_EQ(CUtility::GetTimestampMsText().GetLength(), static_cast<int>(std::to_string(now).size()));

    // Ten hours ago is shown as a time, also when midnight lies between.
    SYSTEMTIME tenHours = CUtility::UnixMsToSystemTime(now - 10 * 3600000LL);
    SOUI::SStringW tenText = CUtility::FormatTimeOrDate(tenHours);
    EXPECT_EQ(tenText, SOUI::FormatW(L"%02d:%02d:%02d", tenHours.wHour, tenHours.wMinute, tenHours.wSecond));
    SYSTEMTIME dayAgo = CUtility::UnixMsToSystemTime(now - 25 * 3600000LL);
    EXPECT_EQ(CUtility::FormatTimeOrDate(dayAgo),
              SOUI::FormatW(L"%d-%02d-%02d", dayAgo.wYear, dayAgo.wMonth, dayAgo.wDay));
    // Ten characters mean a date, since a time such as 04:05:06 has eight.
    SYSTEMTIME dayAhead = CUtility::UnixMsToSystemTime(now + 25 * 3600000LL);
    EXPECT_EQ(CUtility::FormatTimeOrDate(dayAhead).GetLength(), 10);
    EXPECT_EQ(CUtility::FormatTimeOrDateText(L"2001-02-03 04:05:06"), L"2001-02-03");
}
