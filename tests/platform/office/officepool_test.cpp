// The office layer against a real LibreOffice: conversions of each document
// kind, passwords, damaged files, concurrency, crashes and hangs, documents
// made to misbehave (linked content, files of another format, a memory
// bomb), the profiles kept between runs, and the processes' end with a
// program that is killed.
#include "platform/office/officepool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "hostiledocs.h"
#include "officefixture.h"
#include "tests/support/tempdir.h"

using namespace officetest;
using platform::OfficeDocKind;
using platform::OfficeJob;
using platform::OfficePool;
using platform::OfficeResult;
using platform::OfficeSettings;
using platform::OfficeStatus;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool ProcessExists(pid_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

class OfficePoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir("office-pool-test");
        const std::string& d = dir_->path();
        MakeDocument(FlatText({"第一页：你好，世界", "第二页：打印测试", "第三页：结束"}), d + "/text.fodt",
                     d + "/text.docx", "MS Word 2007 XML");
        MakeDocument(FlatSheets({{"销售", "表一 数据"}, {"库存", "表二 数据"}}), d + "/sheets.fods",
                     d + "/sheets.xlsx", "Calc MS Excel 2007 XML");
        MakeDocument(FlatSlides({"幻灯片一", "幻灯片二", "幻灯片三", "幻灯片四"}), d + "/slides.fodp",
                     d + "/slides.pptx", "Impress MS PowerPoint 2007 XML");
        MakeDocument(FlatText({"机密文件"}), d + "/secret.fodt", d + "/secret.docx", "MS Word 2007 XML",
                     "密码123");
    }
    static void TearDownTestSuite() {
        OfficePool::Instance().Shutdown();
        delete dir_;
    }
    void TearDown() override {
        // Processes started with a test's own settings do not serve the next.
        if (restarted_) OfficePool::Instance().Shutdown();
        OfficePool::Instance().Configure(OfficeSettings());
    }

    static std::string Path(const std::string& name) { return dir_->path() + "/" + name; }

    static OfficeResult ToPdf(const std::string& source, const std::string& target,
                              const std::string& password = {}, OfficeDocKind kind = OfficeDocKind::Unknown) {
        OfficeJob job;
        job.source = Path(source);
        job.target = Path(target);
        job.password = password;
        job.expectedKind = kind;
        return OfficePool::Instance().Convert(job);
    }

    // The next conversions run on processes started with these settings.
    void Restart(const OfficeSettings& settings) {
        OfficePool::Instance().Shutdown();
        OfficePool::Instance().Configure(settings);
        restarted_ = true;
    }

    bool restarted_ = false;

    static testsupport::TempDir* dir_;
};

testsupport::TempDir* OfficePoolTest::dir_ = nullptr;

TEST_F(OfficePoolTest, ConvertsEachKindToPdfWithItsPagesAndText) {
    struct Case {
        const char* source;
        OfficeDocKind kind;
        int pages;
        std::vector<const char*> texts;
    } cases[] = {
        {"text.docx", OfficeDocKind::Text, 3, {"第一页：你好，世界", "第二页：打印测试", "第三页：结束"}},
        {"sheets.xlsx", OfficeDocKind::Spreadsheet, 2, {"表一 数据", "表二 数据"}},
        {"slides.pptx", OfficeDocKind::Presentation, 4, {"幻灯片一", "幻灯片四"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string target = std::string(c.source) + ".pdf";
        OfficeResult r = ToPdf(c.source, target);
        ASSERT_EQ(r.status, OfficeStatus::Ok) << r.error;
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(PdfPages(Path(target)), c.pages);
        const std::string text = PdfText(Path(target));
        for (const char* t : c.texts) EXPECT_NE(text.find(t), std::string::npos) << t << " not in:\n" << text;
    }
}

TEST_F(OfficePoolTest, KeepsOneProcessRunningBetweenConversions) {
    ASSERT_EQ(ToPdf("text.docx", "first.pdf").status, OfficeStatus::Ok);
    const auto pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 1u);
    const auto start = Clock::now();
    ASSERT_EQ(ToPdf("text.docx", "second.pdf").status, OfficeStatus::Ok);
    EXPECT_LT(Seconds(start), 2.0) << "a running process should convert without starting again";
    EXPECT_EQ(OfficePool::Instance().Pids(), pids);

    // A fresh process replaces one that has served conversions.
    OfficeJob job;
    job.source = Path("text.docx");
    job.target = Path("fresh.pdf");
    ASSERT_EQ(OfficePool::Instance().Convert(job, true).status, OfficeStatus::Ok);
    const auto freshPids = OfficePool::Instance().Pids();
    ASSERT_EQ(freshPids.size(), 1u);
    EXPECT_NE(freshPids[0], pids[0]);
    EXPECT_FALSE(ProcessExists(pids[0]));
}

TEST_F(OfficePoolTest, PasswordProtectedDocumentOpensOnlyWithItsPassword) {
    OfficeResult ok = ToPdf("secret.docx", "secret.pdf", "密码123");
    ASSERT_EQ(ok.status, OfficeStatus::Ok) << ok.error;
    EXPECT_NE(PdfText(Path("secret.pdf")).find("机密文件"), std::string::npos);

    for (const char* password : {"", "wrong"}) {
        SCOPED_TRACE(password);
        const auto pids = OfficePool::Instance().Pids();
        const auto start = Clock::now();
        OfficeResult r = ToPdf("secret.docx", "refused.pdf", password);
        EXPECT_EQ(r.status, OfficeStatus::DocumentFailed);
        EXPECT_FALSE(r.processFailed) << r.error;
        EXPECT_LT(Seconds(start), 10.0) << "must fail at once, never wait for a prompt";
        EXPECT_FALSE(FileExists(Path("refused.pdf")));
        EXPECT_EQ(OfficePool::Instance().Pids(), pids) << "the process stays usable";
    }
}

TEST_F(OfficePoolTest, DamagedOrMissingFileFailsWithoutOutput) {
    const std::string docx = ReadFile(Path("text.docx"));
    WriteFile(Path("damaged.docx"), docx.substr(0, docx.size() / 2));
    WriteFile(Path("garbage.xlsx"), std::string("PK\x03\x04 this is no spreadsheet \x01\x02\x03", 31));
    for (const char* source : {"damaged.docx", "garbage.xlsx", "missing.docx"}) {
        SCOPED_TRACE(source);
        OfficeResult r = ToPdf(source, "damaged.pdf");
        EXPECT_EQ(r.status, OfficeStatus::DocumentFailed) << "kind " << platform::OfficeKindName(r.kind);
        EXPECT_FALSE(r.processFailed) << r.error;
        EXPECT_FALSE(FileExists(Path("damaged.pdf")));
    }
    // The process survived and converts the next document.
    EXPECT_EQ(ToPdf("text.docx", "after-damaged.pdf").status, OfficeStatus::Ok);
}

TEST_F(OfficePoolTest, ConcurrentConversionsEachGetTheirOwnProcess) {
    const char* sources[] = {"text.docx", "sheets.xlsx", "slides.pptx"};
    OfficeResult results[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(
            [&, i] { results[i] = ToPdf(sources[i], "concurrent" + std::to_string(i) + ".pdf"); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].status, OfficeStatus::Ok) << sources[i] << ": " << results[i].error;
        EXPECT_GT(PdfPages(Path("concurrent" + std::to_string(i) + ".pdf")), 0);
    }
    // Three overlapping conversions needed three processes, which stay.
    EXPECT_GE(OfficePool::Instance().Pids().size(), 3u);
}

TEST_F(OfficePoolTest, PrestartedProcessesServeTheConversionsThatFollow) {
    OfficeSettings settings;
    settings.maxProcesses = 3;
    Restart(settings);
    // More than the pool holds are asked for: it starts its three, aside.
    const auto asked = Clock::now();
    OfficePool::Instance().Prestart(10);
    EXPECT_LT(Seconds(asked), 1.0) << "the starts run aside";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (OfficePool::Instance().Pids().size() < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Ready means answering: a conversion on each of them at once.
    const char* sources[] = {"text.docx", "sheets.xlsx", "slides.pptx"};
    OfficeResult results[3];
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(
            [&, i] { results[i] = ToPdf(sources[i], "ahead" + std::to_string(i) + ".pdf"); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i].status, OfficeStatus::Ok) << results[i].error;
    auto pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 3u) << "the conversions started no process of their own";
    // Asked again, nothing more starts.
    OfficePool::Instance().Prestart(3);
    EXPECT_EQ(OfficePool::Instance().Pids(), pids);

    // Shutdown right after a prestart waits for the starts and leaves
    // nothing running.
    OfficePool::Instance().Shutdown();
    OfficePool::Instance().Prestart(2);
    OfficePool::Instance().Shutdown();
    EXPECT_TRUE(OfficePool::Instance().Pids().empty());
    for (pid_t pid : pids) EXPECT_FALSE(ProcessExists(pid)) << pid;
}

// The program starts its first process ahead when it starts; the user's
// first document may come before that process is ready (its start takes
// seconds): the conversion waits for it instead of starting another beside
// it, which would slow both.
TEST_F(OfficePoolTest, AConversionAskedWhileTheProcessStartsAheadWaitsForIt) {
    Restart(OfficeSettings());
    OfficePool::Instance().Prestart(1);
    const OfficeResult r = ToPdf("text.docx", "while-starting.pdf");
    EXPECT_EQ(r.status, OfficeStatus::Ok) << r.error;
    EXPECT_EQ(OfficePool::Instance().Pids().size(), 1u) << "the conversion started a process of its own";
}

TEST_F(OfficePoolTest, CrashedProcessFailsTheConversionAndIsReplaced) {
    // LibreOffice dying before the export call or just after it returned:
    // either way the conversion is a process failure and leaves no target.
    for (bool afterExport : {false, true}) {
        SCOPED_TRACE(afterExport ? "after the export" : "before the export");
        OfficeSettings settings;
        pid_t killed = -1;
        auto crash = [&](pid_t pid) {
            killed = pid;
            kill(pid, SIGKILL);
            // The signal is delivered asynchronously and the threads of
            // LibreOffice end one by one: the process is dead only once it
            // can be waited for (its main thread shows as a zombie earlier,
            // while the others still end).  WNOWAIT leaves the reaping to
            // the pool, whose next look must meet a dead process.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                    info.si_pid == pid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        (afterExport ? settings.afterExport : settings.beforeExport) = crash;
        OfficePool::Instance().Configure(settings);
        OfficeResult r = ToPdf("text.docx", "crashed.pdf");
        EXPECT_EQ(r.status, OfficeStatus::DocumentFailed);
        EXPECT_TRUE(r.processFailed);
        EXPECT_FALSE(FileExists(Path("crashed.pdf")));
        ASSERT_GT(killed, 0);
        const auto pids = OfficePool::Instance().Pids();
        EXPECT_EQ(std::find(pids.begin(), pids.end(), killed), pids.end());

        OfficePool::Instance().Configure(OfficeSettings());
        OfficeResult again = ToPdf("text.docx", "after-crash.pdf");
        EXPECT_EQ(again.status, OfficeStatus::Ok) << again.error;
    }
}

TEST_F(OfficePoolTest, ExpectedKindAdmitsOnlyItsOfficeFormats) {
    WriteFile(Path("noise.docx"), NoiseBytes(64 * 1024));
    WriteFile(Path("empty.docx"), "");
    WriteFile(Path("page.docx"), RemoteHtmlPage("http://127.0.0.1:9"));
    WriteFile(Path("docx-named.doc"), ReadFile(Path("text.docx")));
    MakeDocument(FlatText({"富文本格式"}), Path("rich.fodt"), Path("rich.doc"), "Rich Text Format");
    struct Case {
        const char* source;
        OfficeDocKind kind;
        OfficeStatus status;
        const char* password;
    } cases[] = {
        {"noise.docx", OfficeDocKind::Text, OfficeStatus::DocumentFailed, ""},
        {"page.docx", OfficeDocKind::Text, OfficeStatus::DocumentFailed, ""},
        {"sheets.xlsx", OfficeDocKind::Text, OfficeStatus::DocumentFailed, ""},
        {"text.docx", OfficeDocKind::Spreadsheet, OfficeStatus::DocumentFailed, ""},
        {"text.docx", OfficeDocKind::Presentation, OfficeStatus::DocumentFailed, ""},
        {"slides.pptx", OfficeDocKind::Text, OfficeStatus::DocumentFailed, ""},
        {"empty.docx", OfficeDocKind::Text, OfficeStatus::DocumentFailed, ""},
        {"empty.docx", OfficeDocKind::Unknown, OfficeStatus::DocumentFailed, ""},
        {"sheets.xlsx", OfficeDocKind::Spreadsheet, OfficeStatus::Ok, ""},
        {"slides.pptx", OfficeDocKind::Presentation, OfficeStatus::Ok, ""},
        // The content decides, not the name; Word reads RTF as its own.
        {"docx-named.doc", OfficeDocKind::Text, OfficeStatus::Ok, ""},
        {"rich.doc", OfficeDocKind::Text, OfficeStatus::Ok, ""},
        // An encrypted document is recognised with its password.
        {"secret.docx", OfficeDocKind::Text, OfficeStatus::Ok, "密码123"},
    };
    const auto pids = OfficePool::Instance().Pids();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + platform::OfficeKindName(c.kind));
        OfficeResult r = ToPdf(c.source, "kind.pdf", c.password, c.kind);
        EXPECT_EQ(r.status, c.status) << r.error;
        EXPECT_FALSE(r.processFailed);
        EXPECT_EQ(FileExists(Path("kind.pdf")), c.status == OfficeStatus::Ok);
        if (c.status == OfficeStatus::Ok) {
            EXPECT_EQ(r.kind, c.kind);
        }
        std::filesystem::remove(Path("kind.pdf"));
    }
    EXPECT_EQ(OfficePool::Instance().Pids(), pids) << "a refused file does not cost a process";
}

std::string MaxAddressSpace(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.rfind("Max address space", 0) == 0) return line;
    return {};
}

TEST_F(OfficePoolTest, DocumentAboveTheMemoryBoundFailsAsTheDocumentsFault) {
    // 10 KB zipped; LibreOffice needs more than a gigabyte for it.
    WriteFile(Path("paragraphs.docx"), EmptyParagraphsDocx(size_t{1} << 20));
    OfficeSettings settings;
    settings.memoryLimitBytes = uint64_t{300} << 20;
    Restart(settings);
    ASSERT_EQ(ToPdf("text.docx", "before-bound.pdf").status, OfficeStatus::Ok);
    const auto pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 1u);
    // The hard bound the kernel keeps: twice the bound plus 1 GiB.
    const std::string hard = std::to_string((uint64_t{300} << 21) + (uint64_t{1} << 30));
    EXPECT_NE(MaxAddressSpace(pids[0]).find(hard + " "), std::string::npos) << MaxAddressSpace(pids[0]);

    const auto start = Clock::now();
    OfficeResult r = ToPdf("paragraphs.docx", "paragraphs.pdf", "", OfficeDocKind::Text);
    EXPECT_EQ(r.status, OfficeStatus::DocumentFailed);
    EXPECT_TRUE(r.limitReached);
    EXPECT_FALSE(r.processFailed) << "a second attempt would exceed the bound again";
    EXPECT_NE(r.error.find("memory"), std::string::npos) << r.error;
    EXPECT_LT(Seconds(start), 60.0);
    EXPECT_FALSE(FileExists(Path("paragraphs.pdf")));
    EXPECT_FALSE(ProcessExists(pids[0]));
}

TEST_F(OfficePoolTest, HungProcessIsKilledAfterTheTimeOut) {
    OfficeSettings settings;
    settings.convertTimeout = std::chrono::seconds(3);
    pid_t stopped = -1;
    settings.beforeExport = [&](pid_t pid) {
        stopped = pid;
        kill(pid, SIGSTOP);
    };
    // A running process first: the time-out counts the conversion, not the
    // start.
    ASSERT_EQ(ToPdf("slides.pptx", "before-hang.pdf").status, OfficeStatus::Ok);
    OfficePool::Instance().Configure(settings);
    const auto start = Clock::now();
    OfficeResult r = ToPdf("slides.pptx", "hung.pdf");
    const double took = Seconds(start);
    EXPECT_EQ(r.status, OfficeStatus::DocumentFailed);
    EXPECT_TRUE(r.limitReached);
    EXPECT_FALSE(r.processFailed) << "a conversion that ran out of time is not tried again";
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 15.0);
    ASSERT_GT(stopped, 0);
    EXPECT_FALSE(ProcessExists(stopped)) << "the hung process must be killed and reaped";

    OfficePool::Instance().Configure(OfficeSettings());
    EXPECT_EQ(ToPdf("slides.pptx", "after-hang.pdf").status, OfficeStatus::Ok);
}

// Whether the process has a library of the given name loaded.
bool HasLoaded(pid_t pid, const std::string& library) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= library.size() &&
            line.compare(line.size() - library.size(), library.size(), library) == 0)
            return true;
    return false;
}

// A process started ahead converts a document of the pool's own once, so
// that LibreOffice's first-document work (its PDF export loaded among the
// rest) is done before the user's first document; that document still finds
// a process that served none, and the settings' hooks see only it.
TEST_F(OfficePoolTest, AProcessStartedAheadIsWarmedUpWithItsOwnDocument) {
    std::atomic<int> exports{0};
    OfficeSettings settings;
    settings.beforeExport = [&](pid_t) { ++exports; };
    Restart(settings);
    OfficePool::Instance().Prestart(1);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    auto pids = OfficePool::Instance().Pids();
    while ((pids.size() != 1 || !HasLoaded(pids[0], "/libpdffilterlo.so")) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pids = OfficePool::Instance().Pids();
    }
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(HasLoaded(pids[0], "/libpdffilterlo.so")) << "no PDF was exported ahead";
    EXPECT_EQ(exports, 0);

    OfficeJob job;
    job.source = Path("text.docx");
    job.target = Path("after-warm-up.pdf");
    const OfficeResult r = OfficePool::Instance().Convert(job, true);
    EXPECT_EQ(r.status, OfficeStatus::Ok) << r.error;
    EXPECT_EQ(OfficePool::Instance().Pids(), pids) << "the warmed-up process counted as one that served";
    EXPECT_EQ(exports, 1);
}

std::string NetworkNamespace(pid_t pid) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec).string();
}

TEST_F(OfficePoolTest, LinkedContentIsNeverFetched) {
    ConnectionCounter listener;
    ASSERT_TRUE(listener.Listening());
    WriteFile(Path("linked.docx"), LinkedImageDocx(listener.Url("/word.png")));
    WriteFile(Path("linked.xlsx"), LinkedImageXlsx(listener.Url("/excel.png")));
    WriteFile(Path("linked.pptx"), LinkedImagePptx(listener.Url("/powerpoint.png")));
    WriteFile(Path("page.docx"), RemoteHtmlPage(listener.Url("")));
    struct Case {
        const char* source;
        OfficeDocKind kind;
        OfficeStatus status;
    } cases[] = {
        {"linked.docx", OfficeDocKind::Text, OfficeStatus::Ok},
        {"linked.xlsx", OfficeDocKind::Spreadsheet, OfficeStatus::Ok},
        {"linked.pptx", OfficeDocKind::Presentation, OfficeStatus::Ok},
        // Not a Word document: refused before any import sees it.
        {"page.docx", OfficeDocKind::Text, OfficeStatus::DocumentFailed},
        // Loaded for what it is when no kind is expected: a web page, which
        // has no PDF export here.  Its style sheets must not be fetched.
        {"page.docx", OfficeDocKind::Unknown, OfficeStatus::DocumentFailed},
    };
    // Without network, and with the profile's settings alone (systems that
    // allow no network namespace).
    for (bool noNetwork : {true, false}) {
        SCOPED_TRACE(noNetwork ? "no network" : "settings only");
        OfficeSettings settings;
        settings.noNetwork = noNetwork;
        Restart(settings);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " as " + platform::OfficeKindName(c.kind));
            OfficeResult r = ToPdf(c.source, "linked.pdf", "", c.kind);
            EXPECT_EQ(r.status, c.status) << r.error;
            EXPECT_EQ(listener.Connections(), 0) << listener.Requests();
        }
        const auto pids = OfficePool::Instance().Pids();
        ASSERT_EQ(pids.size(), 1u);
        if (noNetwork)
            EXPECT_NE(NetworkNamespace(pids[0]), NetworkNamespace(getpid()));
        else
            EXPECT_EQ(NetworkNamespace(pids[0]), NetworkNamespace(getpid()));
    }
}

// The profile a LibreOffice process was started on, from its command line.
std::string ProfileOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string prefix = "-env:UserInstallation=file://";
    std::string arg;
    while (std::getline(in, arg, '\0'))
        if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
    return {};
}

// Whether the process has path open (a descriptor naming it).
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string() == path) return true;
    return false;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Mode, owner and kind of the entry at path itself (a link not followed).
struct stat EntryOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// The one process of the pool, running on the kept profile of folder.
void ExpectRunsOnKeptProfile(const std::string& folder) {
    const auto pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(ProfileOf(pids[0]), folder + "/profile0");
    const struct stat st = EntryOf(folder + "/profile0/user");
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
}

// A start after the first runs on the profile the first one left, with
// LibreOffice's first-run work done: no restart to make a profile, no
// graphics self-test (seconds of every start otherwise).
TEST_F(OfficePoolTest, KeptProfileServesTheNextStartAsItWasLeft) {
    OfficeSettings settings;
    settings.profileFolder = Path("kept-reuse/office");
    Restart(settings);
    const std::string profile = settings.profileFolder + "/profile0";
    ASSERT_EQ(ToPdf("text.docx", "kept1.pdf").status, OfficeStatus::Ok);
    ExpectRunsOnKeptProfile(settings.profileFolder);
    EXPECT_EQ(EntryOf(settings.profileFolder).st_mode & 0777, 0700u);
    WriteFile(profile + "/user/left-by-the-last-run", "x");
    const ino_t inode = InodeOf(profile);

    OfficePool::Instance().Shutdown();
    ASSERT_EQ(ToPdf("text.docx", "kept2.pdf").status, OfficeStatus::Ok);
    ExpectRunsOnKeptProfile(settings.profileFolder);
    EXPECT_EQ(InodeOf(profile), inode);
    EXPECT_TRUE(FileExists(profile + "/user/left-by-the-last-run"));
    EXPECT_FALSE(FileExists(profile + "/user/GraphicsRenderTests.log")) << "the graphics self-test ran";
}

// A kept profile changed since the last run (by anyone: a settings dialog, a
// hand, another program) gets our settings back before LibreOffice starts:
// with the network reachable, linked content is still never fetched.
TEST_F(OfficePoolTest, KeptProfileGetsItsSettingsBackWhenChanged) {
    ConnectionCounter listener;
    ASSERT_TRUE(listener.Listening());
    WriteFile(Path("kept-linked.docx"), LinkedImageDocx(listener.Url("/word.png")));
    WriteFile(Path("kept-page.html"), RemoteHtmlPage(listener.Url("")));
    OfficeSettings settings;
    settings.profileFolder = Path("kept-settings");
    settings.noNetwork = false;
    Restart(settings);
    ASSERT_EQ(ToPdf("text.docx", "kept-settings.pdf").status, OfficeStatus::Ok);
    OfficePool::Instance().Shutdown();

    const std::string xcu = settings.profileFolder + "/profile0/user/registrymodifications.xcu";
    std::string body = ReadFile(xcu);
    const size_t end = body.rfind("</oor:items>");
    ASSERT_NE(end, std::string::npos) << body;
    const char* opened[][3] = {
        {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "false"},
        {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "0"},
        {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "false"},
        {"/org.openoffice.Inet/Settings", "ooInetProxyType", "0"},
    };
    std::string changed;
    for (const auto& o : opened)
        changed += std::string("<item oor:path=\"") + o[0] + "\"><prop oor:name=\"" + o[1] +
                   "\" oor:op=\"fuse\"><value>" + o[2] + "</value></prop></item>\n";
    body.insert(end, changed);
    WriteFile(xcu, body);

    EXPECT_EQ(ToPdf("kept-linked.docx", "kept-linked.pdf", "", OfficeDocKind::Text).status, OfficeStatus::Ok);
    ToPdf("kept-page.html", "kept-page.pdf");
    EXPECT_EQ(listener.Connections(), 0) << listener.Requests();
    ExpectRunsOnKeptProfile(settings.profileFolder);
}

// Two pools never share a profile: one that another process holds (the
// service beside the desktop program, a second copy of the pool) is left
// alone and the process runs on a temporary profile of its own.  While a
// process runs on a kept profile it holds the lock itself, so that it
// keeps the profile even when this program ends before it.
TEST_F(OfficePoolTest, AKeptProfileInUseIsNotShared) {
    OfficeSettings settings;
    settings.profileFolder = Path("kept-shared");
    Restart(settings);
    ASSERT_EQ(ToPdf("text.docx", "kept-shared1.pdf").status, OfficeStatus::Ok);
    const std::string lockFile = settings.profileFolder + "/profile0.lock";
    auto pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(HoldsOpen(pids[0], lockFile));
    OfficePool::Instance().Shutdown();

    // Another holder: a lock of a descriptor of its own, as another process
    // would take it.
    const int other = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    WriteFile(settings.profileFolder + "/profile0/user/left-by-the-holder", "x");
    const std::string before = ReadFile(settings.profileFolder + "/profile0/user/registrymodifications.xcu");
    const OfficeResult r = ToPdf("text.docx", "kept-shared2.pdf");
    EXPECT_EQ(r.status, OfficeStatus::Ok) << r.error;
    pids = OfficePool::Instance().Pids();
    ASSERT_EQ(pids.size(), 1u);
    const std::string profile = ProfileOf(pids[0]);
    EXPECT_FALSE(profile.empty());
    EXPECT_EQ(profile.find(settings.profileFolder), std::string::npos) << profile;
    EXPECT_EQ(ReadFile(settings.profileFolder + "/profile0/user/registrymodifications.xcu"), before);
    EXPECT_TRUE(FileExists(settings.profileFolder + "/profile0/user/left-by-the-holder"));
    close(other);
}

// What lies in a kept profile's place and is not a profile of ours is
// replaced by a new one, never followed; a profile whose settings file is
// damaged, or that LibreOffice cannot start with, is made anew.
TEST_F(OfficePoolTest, AnythingElseInAKeptProfilesPlaceIsReplacedNotFollowed) {
    const std::string elsewhere = Path("elsewhere");
    std::filesystem::create_directories(elsewhere + "/user");
    WriteFile(elsewhere + "/user/registrymodifications.xcu", "not ours");
    struct Case {
        const char* name;
        std::function<void(const std::string& profile)> plant;
    } cases[] = {
        {"a link to a folder elsewhere",
         [&](const std::string& p) { std::filesystem::create_directory_symlink(elsewhere, p); }},
        {"a link that names nothing",
         [&](const std::string& p) { std::filesystem::create_symlink(elsewhere + "/none", p); }},
        {"a file", [](const std::string& p) { WriteFile(p, "x"); }},
        {"another user's folder",
         [](const std::string& p) {
             std::filesystem::create_directories(p + "/user");
             ASSERT_EQ(chown((p + "/user").c_str(), 65534, 65534), 0);
             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         }},
        {"a damaged settings file",
         [](const std::string& p) {
             std::filesystem::create_directories(p + "/user");
             WriteFile(p + "/user/registrymodifications.xcu", "<?xml version=\"1.0\"?><oor:items");
         }},
        // LibreOffice aborts on it while it starts.
        {"a profile LibreOffice cannot start with",
         [](const std::string& p) {
             std::filesystem::create_directories(p + "/user");
             WriteFile(p + "/user/extensions", "not a folder");
         }},
    };
    if (geteuid() != 0) GTEST_LOG_(INFO) << "not root: another user's folder cannot be made and is left out";
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's folder" && geteuid() != 0) continue;
        OfficeSettings settings;
        settings.profileFolder = Path("kept-planted" + std::to_string(round++));
        std::filesystem::create_directories(settings.profileFolder);
        c.plant(settings.profileFolder + "/profile0");
        Restart(settings);
        const OfficeResult r = ToPdf("text.docx", "kept-planted.pdf");
        EXPECT_EQ(r.status, OfficeStatus::Ok) << r.error;
        ExpectRunsOnKeptProfile(settings.profileFolder);
        EXPECT_EQ(ReadFile(elsewhere + "/user/registrymodifications.xcu"), "not ours");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere + "/user"),
                                std::filesystem::directory_iterator()),
                  1);
    }
}

TEST_F(OfficePoolTest, ShutdownStopsEveryProcess) {
    ASSERT_EQ(ToPdf("text.docx", "before-shutdown.pdf").status, OfficeStatus::Ok);
    const auto pids = OfficePool::Instance().Pids();
    ASSERT_FALSE(pids.empty());
    OfficePool::Instance().Shutdown();
    EXPECT_TRUE(OfficePool::Instance().Pids().empty());
    for (pid_t pid : pids) EXPECT_FALSE(ProcessExists(pid)) << pid;
}

std::atomic<bool> g_exitLoaded{false};
std::atomic<int> g_exitAgain{-1};
std::string g_exitDir;

// In a death test's child: a new folder in /tmp named from `pattern`
// (ending in XXXXXX) as g_exitDir, with a one-line text document
// "text.fodt" in it, and the pool configured to keep its profiles there.
// Exits with 2 when no folder can be made.
void ConfigurePoolInNewFolder(std::string pattern) {
    if (!mkdtemp(pattern.data())) _exit(2);
    g_exitDir = pattern;
    WriteFile(g_exitDir + "/text.fodt", FlatText({"一"}));
    OfficeSettings settings;
    settings.profileFolder = g_exitDir + "/profiles";
    OfficePool::Instance().Configure(settings);
}

// The process exits while another thread converts: the pool's exit step ends
// that conversion (its process killed, its slot stopped by that thread) while
// the libraries it uses still work, and a conversion asked for after that
// fails at once instead of starting a process.  Its own test, not the
// fixture's: the pool's exit step must be registered after the check below.
TEST(OfficePoolExit, ExitDuringAConversionEndsItFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Exit handlers run in the reverse order of their registration:
            // this one runs after the pool's, which its first process adds.
            std::atexit([] {
                const bool stopped = OfficePool::Instance().Pids().empty();
                const auto deadline = Clock::now() + std::chrono::seconds(5);
                while (g_exitAgain < 0 && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                std::error_code ec;
                std::filesystem::remove_all(g_exitDir, ec);
                if (!stopped) _exit(3);
                if (g_exitAgain != static_cast<int>(OfficeStatus::Unavailable)) _exit(4);
            });
            char dir[] = "/tmp/office-exit-XXXXXX";
            if (!mkdtemp(dir)) _exit(2);
            g_exitDir = dir;
            WriteFile(g_exitDir + "/slides.fodp", FlatSlides({"一", "二", "三", "四", "五", "六"}));
            OfficeSettings settings;
            settings.beforeExport = [](pid_t) { g_exitLoaded = true; };
            OfficePool::Instance().Configure(settings);
            std::thread([] {
                OfficeJob job;
                job.source = g_exitDir + "/slides.fodp";
                job.target = g_exitDir + "/first.pdf";
                OfficePool::Instance().Convert(job);
                job.target = g_exitDir + "/again.pdf";
                g_exitAgain = static_cast<int>(OfficePool::Instance().Convert(job).status);
            }).detach();
            while (!g_exitLoaded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::atomic<pid_t> g_startingPid{0};

// At the exit of a death test's child, after the pool's exit step: the
// folder goes, and the child exits with 3 when the pool still lists a
// process, 4 when the one in g_startingPid still runs.
void RemoveFolderAndCheckNoProcessIsLeft() {
    std::error_code ec;
    std::filesystem::remove_all(g_exitDir, ec);
    if (!OfficePool::Instance().Pids().empty()) _exit(3);
    if (ProcessExists(g_startingPid)) _exit(4);
}

// The process exits while a process started ahead is still starting: the
// pool's exit step stops that start (its process killed and reaped, its
// thread ended) while the libraries it uses still work, rather than leave
// the start running into the program's end.
TEST(OfficePoolExit, ExitDuringAStartAheadEndsItFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Runs after the pool's exit step (registered later, by the start).
            std::atexit([] { RemoveFolderAndCheckNoProcessIsLeft(); });
            ConfigurePoolInNewFolder("/tmp/office-start-exit-XXXXXX");
            OfficePool::Instance().Prestart(1);
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            while (OfficePool::Instance().Pids().empty() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto pids = OfficePool::Instance().Pids();
            if (pids.empty()) _exit(5);
            g_startingPid = pids[0];
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program that closes the pool before it ends, at once after a start
// ahead began (its thread perhaps still setting up UNO): Close returns with
// no process left and the start ended, and nothing converts any more.
TEST(OfficePoolExit, CloseRightAfterAStartAheadEndsItBeforeTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ConfigurePoolInNewFolder("/tmp/office-close-XXXXXX");
            OfficePool::Instance().Prestart(1);
            const auto start = Clock::now();
            OfficePool::Instance().Close();
            const bool quick = Clock::now() - start < std::chrono::seconds(5);
            const bool none = OfficePool::Instance().Pids().empty();
            OfficeJob job;
            job.source = g_exitDir + "/text.fodt";
            job.target = g_exitDir + "/text.pdf";
            const OfficeStatus after = OfficePool::Instance().Convert(job).status;
            std::error_code ec;
            std::filesystem::remove_all(g_exitDir, ec);
            if (!quick) _exit(3);
            if (!none) _exit(4);
            if (after != OfficeStatus::Unavailable) _exit(5);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

Clock::time_point g_exitCalled;

// The program ends while its LibreOffice process waits idle but answers
// nothing (stopped here; a busy or starved process on a loaded machine
// answers late the same way): the exit step ends it at once rather than
// waiting for LibreOffice to quit by itself, and no process is left.
TEST(OfficePoolExit, AnIdleProcessThatDoesNotAnswerDoesNotHoldTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Runs after the pool's exit step (registered later, by the start).
            std::atexit([] {
                RemoveFolderAndCheckNoProcessIsLeft();
                if (Clock::now() - g_exitCalled > std::chrono::seconds(2)) _exit(5);
            });
            ConfigurePoolInNewFolder("/tmp/office-idle-exit-XXXXXX");
            OfficeJob job;
            job.source = g_exitDir + "/text.fodt";
            job.target = g_exitDir + "/text.pdf";
            if (OfficePool::Instance().Convert(job).status != OfficeStatus::Ok) _exit(6);
            const auto pids = OfficePool::Instance().Pids();
            if (pids.size() != 1) _exit(7);
            g_startingPid = pids[0];
            kill(pids[0], SIGSTOP);
            g_exitCalled = Clock::now();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The folder of the test below: the child of the death test runs the test
// again from its start in a process of its own, and finds the folder by the
// id of the test's process, its parent.
std::string EndFolder(pid_t testProcess) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/office-end-" + std::to_string(testProcess);
}

// A program that is killed leaves no LibreOffice process behind, also one
// started ahead by a thread that ended long before.
TEST(OfficePoolProgramEnd, ProcessesEndWithAKilledProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = EndFolder(getpid());
    EXPECT_EXIT(
        {
            const std::string endDir = EndFolder(getppid());
            std::filesystem::create_directories(endDir);
            // The pool's temporary folder too, which a killed program leaves.
            setenv("TMPDIR", endDir.c_str(), 1);
            WriteFile(endDir + "/text.fodt", FlatText({"一"}));
            OfficeSettings settings;
            settings.profileFolder = endDir + "/profiles";
            OfficePool::Instance().Configure(settings);
            OfficePool::Instance().Prestart(1);
            OfficeJob job;
            job.source = endDir + "/text.fodt";
            job.target = endDir + "/text.pdf";
            // Waits for the process started ahead; the thread that started
            // it ends meanwhile.
            if (OfficePool::Instance().Convert(job).status != OfficeStatus::Ok) _exit(2);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto pids = OfficePool::Instance().Pids();
            if (pids.size() != 1) _exit(3);
            if (OfficePool::Instance().Convert(job).status != OfficeStatus::Ok) _exit(4);
            if (OfficePool::Instance().Pids() != pids) _exit(5);
            WriteFile(endDir + "/pid", std::to_string(pids[0]));
            kill(getpid(), SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string pidText = ReadFile(folder + "/pid");
    ASSERT_FALSE(pidText.empty());
    const pid_t pid = std::stoi(pidText);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (ProcessExists(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ProcessExists(pid)) << "LibreOffice " << pid << " runs on without the program";
    if (ProcessExists(pid)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

TEST_F(OfficePoolTest, UnstartableOfficeIsUnavailable) {
    OfficePool::Instance().Shutdown();  // no process left that could be reused
    OfficeSettings settings;
    settings.program = dir_->path() + "/no-such-office/soffice.bin";
    OfficePool::Instance().Configure(settings);
    OfficeResult r = ToPdf("text.docx", "unavailable.pdf");
    EXPECT_EQ(r.status, OfficeStatus::Unavailable);
    EXPECT_TRUE(r.processFailed);
    EXPECT_FALSE(FileExists(Path("unavailable.pdf")));
}

}  // namespace
