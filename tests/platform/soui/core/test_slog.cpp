/*
 * Checks how a log call becomes a line and where that line ends up. The macros ask the installed
 * manager whether the level is kept, format the message, append the function, file and line
 * number, and pass the result to the manager, or to standard error when there is none. The manager
 * is one process-wide pointer to an object the test owns, so the tests set it back to null before
 * that object goes away, and before the stored lines are read. The file manager is also driven
 * directly, through its path, level, start and stop.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/soui/core/slog.h"
#include "platform/soui/core/slogfile.h"
#include "tests/support/tempdir.h"

namespace {

struct Captured {
    int level;
    std::string tag;
    std::string line;
};

class CaptureLog : public SOUI::ILogMgr {
public:
    // Log can be entered by several threads at once, so the append is locked. The vector itself is
    // public and read without the lock, which is fine only after logging has ended.
    void Log(int level, const char* tag, const char* line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.push_back({level, tag, line});
    }
    std::vector<Captured> lines;

private:
    std::mutex m_mutex;
};

struct Sample {
    void Method() { ZLOG(SOUI::LOG_LEVEL_ERROR, "failed %s %d", "x", 7); }
    void Wide() { ZWLOG(SOUI::LOG_LEVEL_WARN, L"宽 %s", L"文本"); }
};

}  // namespace

TEST(Log, LineCarriesMessageFunctionFileAndLine) {
    CaptureLog mgr;
    SOUI::SetLogManager(&mgr);
    Sample().Method();
    Sample().Wide();
    SOUI::SetLogManager(nullptr);
    ASSERT_EQ(mgr.lines.size(), 2u);
    EXPECT_EQ(mgr.lines[0].level, 4);
    EXPECT_EQ(mgr.lines[0].tag, "soui");
    // rfind with position 0 tests for a prefix. The text stops at the colon, so the line number
    // may change when this file is edited.
    EXPECT_EQ(mgr.lines[0].line.rfind("failed x 7 {anonymous}::Sample::Method test_slog.cpp:", 0), 0u)
        << mgr.lines[0].line;
    EXPECT_EQ(mgr.lines[1].level, 3);
    EXPECT_EQ(mgr.lines[1].line.rfind("宽 文本 {anonymous}::Sample::Wide test_slog.cpp:", 0), 0u)
        << mgr.lines[1].line;
}

TEST(Log, TheManagerDecidesOnTheLevelBeforeTheLineIsMade) {
    class KeepsWarnings : public CaptureLog {
    public:
        bool IsLevelKept(int level) const override {
            ++asked;
            return level >= SOUI::LOG_LEVEL_WARN;
        }
        // Mutable because IsLevelKept is const, and atomic because the question may come from
        // several threads without a lock.
        mutable std::atomic<int> asked{0};
    } mgr;
    SOUI::SetLogManager(&mgr);
    ZLOG(SOUI::LOG_LEVEL_INFO, "dropped %s", "narrow");
    ZWLOG(SOUI::LOG_LEVEL_DEBUG, L"dropped %s", L"wide");
    ZLOG(SOUI::LOG_LEVEL_ERROR, "kept %d", 1);
    SOUI::SetLogManager(nullptr);
    // Each of the three calls asks once, the kept one included, while only that one reaches Log.
    EXPECT_EQ(mgr.asked, 3);
    ASSERT_EQ(mgr.lines.size(), 1u);
    EXPECT_EQ(mgr.lines[0].line.rfind("kept 1 ", 0), 0u);

    // The file log manager answers from its level without its lock, and
    // drops everything before it starts.
    testsupport::TempDir root("soui-log");
    SOUI::SFileLogMgr file;
    file.SetLoggerPath(root / "Log");
    file.SetLoggerLevel(SOUI::LOG_LEVEL_WARN);
    // Even the highest level is refused here, since nothing can be written until Start has
    // succeeded.
    EXPECT_FALSE(file.IsLevelKept(SOUI::LOG_LEVEL_FATAL));
    ASSERT_TRUE(file.Start());
    EXPECT_FALSE(file.IsLevelKept(SOUI::LOG_LEVEL_INFO));
    EXPECT_TRUE(file.IsLevelKept(SOUI::LOG_LEVEL_WARN));
    file.Stop();
}

TEST(Log, MessageIsCutToTheBufferWithoutSplittingACharacter) {
    CaptureLog mgr;
    SOUI::SetLogManager(&mgr);
    std::string big(20000, 'a');
    // The first byte sits at index kLogBufferChars - 2 and the other two are inserted behind it,
    // with letters still following. The message must end with all three bytes, giving
    // kLogBufferChars - 2 letters plus 3.
    big[SOUI::kLogBufferChars - 2] = '\xE4';  // a 3-byte character across the cut
    big.insert(SOUI::kLogBufferChars - 1, "\xB8\xAD");
    ZLOG(SOUI::LOG_LEVEL_INFO, "%s", big.c_str());
    SOUI::SetLogManager(nullptr);
    ASSERT_EQ(mgr.lines.size(), 1u);
    const std::string& line = mgr.lines[0].line;
    // The message contains no space, so the first one in the line marks its end.
    std::string msg = line.substr(0, line.find(' '));
    EXPECT_EQ(msg.size(), static_cast<size_t>(SOUI::kLogBufferChars - 2 + 3));
    EXPECT_EQ(msg.substr(msg.size() - 3), "\xE4\xB8\xAD");
}

TEST(Log, WithoutManagerTheLineGoesToStandardError) {
    testing::internal::CaptureStderr();
    // Relies on no manager being installed, which holds because the other tests reset it.
    ZLOG(SOUI::LOG_LEVEL_WARN, "hello %d", 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("hello 1 ", 0), 0u) << err;
    EXPECT_NE(err.find(" test_slog.cpp:"), std::string::npos);
    EXPECT_EQ(err.back(), '\n');
}

TEST(Log, ShortFunctionNames) {
    // The name is the last word before the parameter list. Spaces and brackets in a return type
    // must not end the search early, the call operator keeps its own parentheses, and text without
    // a list yields its last word.
    struct {
        const char* pretty;
        const char* want;
    } cases[] = {
        {"void CPushDB::Load(int)", "CPushDB::Load"},
        {"static bool CUtility::IsFileExist(const std::wstring&)", "CUtility::IsFileExist"},
        {"int main()", "main"},
        {"std::vector<int> A<T>::Get(int) [with T = int]", "A<T>::Get"},
        {"bool X::operator()(int) const", "X::operator()"},
        {"no parameter list", "list"},
    };
    char buf[64];
    for (const auto& c : cases)
        EXPECT_STREQ(SOUI::ShortFunctionName(c.pretty, buf, sizeof buf), c.want) << c.pretty;
    // Five characters hold four letters and the terminator, so a long name is cut rather than
    // written past the end.
    char tiny[5];
    EXPECT_STREQ(SOUI::ShortFunctionName("void Longer::Name()", tiny, sizeof tiny), "Long");
}

TEST(FileLog, KeepsLinesAtOrAboveTheLevelInAPrivateFile) {
    testsupport::TempDir root("soui-log");
    std::string folder = root / "Log";
    SOUI::SFileLogMgr mgr("ZarixPrinterService");
    mgr.SetLoggerPath(folder);
    mgr.SetLoggerLevel(3);
    mgr.Log(4, "soui", "before start: dropped");
    ASSERT_TRUE(mgr.Start());
    SOUI::SetLogManager(&mgr);
    ZLOG(SOUI::LOG_LEVEL_INFO, "below the level");
    ZLOG(SOUI::LOG_LEVEL_WARN, "progress %d", 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) ZLOG(SOUI::LOG_LEVEL_ERROR, "thread %d line %d", t, i);
        });
    // The threads have to be joined before the manager is uninstalled, or one of them could still
    // be logging through it.
    for (auto& th : threads) th.join();
    SOUI::SetLogManager(nullptr);
    // The path is taken while the log is still open, before Stop.
    std::string path = mgr.GetCurrentFile();
    mgr.Stop();
    ASSERT_EQ(path.rfind(folder + "/ZarixPrinterService_", 0), 0u) << path;

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // One warning plus 4 threads times 100 errors makes 401; the line logged before Start and the
    // one below the level are absent.
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_NE(lines[0].find(" WARN soui progress 1 "), std::string::npos) << lines[0];
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("below the level"), std::string::npos);
        EXPECT_EQ(l.find("dropped"), std::string::npos);
        EXPECT_NE(l.find(" test_slog.cpp:"), std::string::npos) << l;  // whole lines, never interleaved
    }

    // Levels outside 0..6 fall back to 4.
    mgr.SetLoggerLevel(7);
    EXPECT_EQ(mgr.GetLoggerLevel(), 4);
    mgr.SetLoggerLevel(-1);
    EXPECT_EQ(mgr.GetLoggerLevel(), 4);
}
