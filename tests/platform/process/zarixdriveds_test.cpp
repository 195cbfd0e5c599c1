/*
 * Checks the usage log at two levels: the formatting of one line by UsageLogLine, and the built
 * ZarixDriveDS program, started as a child with events as its arguments. XDG_DATA_HOME points the
 * program at a temporary folder, where the tests read the log back. The program has to be built
 * first; it is looked for under ZARIX_BUILD_DIR, or under the current folder when that is not set.
 * Both tests that run it also prefill the log beyond 1 MiB, to see it moved to a ".1" file.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/platform/process/testenv.h"
#include "tools/zarixdriveds/usagelog.h"

using namespace platform;

namespace {

// getline yields no extra empty line after a final line break, so "a\nb\n" gives two lines and the
// count equals the number of events.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(UsageLog, LinesAreOneEventEach) {
    std::time_t t = 1700000000;
    struct tm tmv {};
    // The expected stamp is made in local time too, so the test holds in any time zone.
    localtime_r(&t, &tmv);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    const struct {
        std::string event, text;
    } cases[] = {
        {"\"101|200022|agent|uuid\"", "101|200022|agent|uuid"},
        {"102|x", "102|x"},
        {"\"", "\""},
        {"a\nb\r\tc", "a b  c"},
        {std::string(5000, 'e'), std::string(4096, 'e')},
    };
    // One enclosing pair of quotes comes off, but a lone quote stays. Line breaks and tabs become
    // one space each, so "\r\t" leaves two, and 5000 characters are cut to 4096.
    for (const auto& c : cases)
        EXPECT_EQ(UsageLogLine(c.event, t), std::string(stamp) + "\t" + c.text + "\n");
}

TEST(UsageLog, TheProgramAppendsEveryEventAndAlwaysSucceeds) {
    testenv::TempDir tmp;
    std::string program =
        std::string(getenv("ZARIX_BUILD_DIR") ? getenv("ZARIX_BUILD_DIR") : ".") + "/bin/ZarixDriveDS";
    SpawnOptions opts;
    opts.extraEnv = {"XDG_DATA_HOME=" + tmp.path()};
    int code = -1;
    bool finished = false;
    std::string event = "\"101|200022|agent|uuid|1.0.0.0|ZarixPrinter|42|1.0.0.0\"";
    ASSERT_TRUE(RunAndWait(program, {event}, 10000, &finished, &code, opts));
    ASSERT_TRUE(finished);
    EXPECT_EQ(code, 0);
    // Two arguments make two lines, three with the earlier one; the line break inside the second
    // must not make a fourth.
    ASSERT_TRUE(RunAndWait(program, {"102||agent", "line\nbreak"}, 10000, &finished, &code, opts));
    EXPECT_EQ(code, 0);

    std::string log = tmp / "Zarix Software/ZarixPrinter/Log/usage.log";
    auto lines = Lines(testenv::ReadFile(log));
    ASSERT_EQ(lines.size(), 3u);
    std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t(.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamped));
    EXPECT_EQ(m[1], "101|200022|agent|uuid|1.0.0.0|ZarixPrinter|42|1.0.0.0");
    ASSERT_TRUE(std::regex_match(lines[2], m, stamped));
    EXPECT_EQ(m[1], "line break");
    EXPECT_EQ(testenv::FileMode(log), 0600u);
    EXPECT_EQ(testenv::FileMode(tmp / "Zarix Software"), 0700u);

    // A full log is moved aside, not grown without end.
    std::string old(1024 * 1024 + 10, 'o');
    // Ten bytes over 1 MiB, so the next report moves the whole old text aside and starts a new log
    // with its own line.
    testenv::WriteFile(log, old, 0600);
    ASSERT_TRUE(RunAndWait(program, {"101|after"}, 10000, &finished, &code, opts));
    EXPECT_EQ(testenv::ReadFile(log + ".1"), old);
    lines = Lines(testenv::ReadFile(log));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\t101|after"), std::string::npos);

    // A data folder that cannot hold the log: still exit 0.
    testenv::WriteFile(tmp / "file", "x");
    // The data folder is a regular file here, so no folder can be created below it.
    opts.extraEnv = {"XDG_DATA_HOME=" + (tmp / "file")};
    ASSERT_TRUE(RunAndWait(program, {"101|x"}, 10000, &finished, &code, opts));
    EXPECT_EQ(code, 0);
}

TEST(UsageLog, ReportsStartedTogetherRotateOnceAndLoseNoLine) {
    testenv::TempDir tmp;
    std::string program =
        std::string(getenv("ZARIX_BUILD_DIR") ? getenv("ZARIX_BUILD_DIR") : ".") + "/bin/ZarixDriveDS";
    std::string log = tmp / "Zarix Software/ZarixPrinter/Log/usage.log";
    std::string old(1024 * 1024 + 10, 'o');
    testenv::WriteFile(log, old + "\n", 0600);
    SpawnOptions opts;
    opts.extraEnv = {"XDG_DATA_HOME=" + tmp.path()};
    constexpr int kReports = 8;
    std::vector<std::thread> reports;
    for (int i = 0; i < kReports; ++i) {
        // i is copied because the loop changes it while the threads run. opts is shared, which
        // works as long as the threads only read it.
        reports.emplace_back([&, i] {
            bool finished = false;
            int code = -1;
            EXPECT_TRUE(
                RunAndWait(program, {"101|report " + std::to_string(i)}, 10000, &finished, &code, opts));
            EXPECT_EQ(code, 0);
        });
    }
    for (auto& t : reports) t.join();
    // The full log was moved aside exactly once, and every report's line is
    // in the new one.
    EXPECT_EQ(testenv::ReadFile(log + ".1"), old + "\n");
    auto lines = Lines(testenv::ReadFile(log));
    EXPECT_EQ(lines.size(), static_cast<size_t>(kReports));
    for (int i = 0; i < kReports; ++i) {
        int found = 0;
        // Counts by substring, which is exact only while the numbers have one digit: with more
        // than ten reports, "report 1" would also match "report 10".
        for (const auto& l : lines) found += l.find("\t101|report " + std::to_string(i)) != std::string::npos;
        EXPECT_EQ(found, 1) << "report " << i;
    }
}

}  // namespace
