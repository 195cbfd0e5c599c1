// The office layer against a real LibreOffice: conversions of each document
// kind, passwords, damaged files, concurrency, crashes and hangs.
#include "platform/office/officepool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "officefixture.h"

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
        dir_ = new std::string(MakeTempFolder("office-pool-test"));
        const std::string& d = *dir_;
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
        RemoveTree(*dir_);
        delete dir_;
    }
    void TearDown() override { OfficePool::Instance().Configure(OfficeSettings()); }

    static std::string Path(const std::string& name) { return *dir_ + "/" + name; }

    static OfficeResult ToPdf(const std::string& source, const std::string& target,
                              const std::string& password = {}) {
        OfficeJob job;
        job.source = Path(source);
        job.target = Path(target);
        job.password = password;
        return OfficePool::Instance().Convert(job);
    }

    static std::string* dir_;
};

std::string* OfficePoolTest::dir_ = nullptr;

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
    WriteFile(Path("garbage.xlsx"), std::string("PK\x03\x04 this is no spreadsheet \x01\x02\x03", 33));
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

TEST_F(OfficePoolTest, CrashedProcessFailsTheConversionAndIsReplaced) {
    OfficeSettings settings;
    pid_t killed = -1;
    settings.beforeExport = [&](pid_t pid) {
        killed = pid;
        kill(pid, SIGKILL);
    };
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

TEST_F(OfficePoolTest, HungProcessIsKilledAfterTheTimeOut) {
    OfficeSettings settings;
    settings.convertTimeout = std::chrono::seconds(3);
    pid_t stopped = -1;
    settings.beforeExport = [&](pid_t pid) {
        stopped = pid;
        kill(pid, SIGSTOP);
    };
    OfficePool::Instance().Configure(settings);
    const auto start = Clock::now();
    OfficeResult r = ToPdf("slides.pptx", "hung.pdf");
    const double took = Seconds(start);
    EXPECT_EQ(r.status, OfficeStatus::DocumentFailed);
    EXPECT_TRUE(r.processFailed);
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 15.0);
    ASSERT_GT(stopped, 0);
    EXPECT_FALSE(ProcessExists(stopped)) << "the hung process must be killed and reaped";

    OfficePool::Instance().Configure(OfficeSettings());
    EXPECT_EQ(ToPdf("slides.pptx", "after-hang.pdf").status, OfficeStatus::Ok);
}

TEST_F(OfficePoolTest, ShutdownStopsEveryProcess) {
    ASSERT_EQ(ToPdf("text.docx", "before-shutdown.pdf").status, OfficeStatus::Ok);
    const auto pids = OfficePool::Instance().Pids();
    ASSERT_FALSE(pids.empty());
    OfficePool::Instance().Shutdown();
    EXPECT_TRUE(OfficePool::Instance().Pids().empty());
    for (pid_t pid : pids) EXPECT_FALSE(ProcessExists(pid)) << pid;
}

TEST_F(OfficePoolTest, UnstartableOfficeIsUnavailable) {
    OfficePool::Instance().Shutdown();  // no process left that could be reused
    OfficeSettings settings;
    settings.program = *dir_ + "/no-such-office/soffice.bin";
    OfficePool::Instance().Configure(settings);
    OfficeResult r = ToPdf("text.docx", "unavailable.pdf");
    EXPECT_EQ(r.status, OfficeStatus::Unavailable);
    EXPECT_TRUE(r.processFailed);
    EXPECT_FALSE(FileExists(Path("unavailable.pdf")));
}

}  // namespace
