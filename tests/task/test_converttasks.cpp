// The conversion and upload tasks against the local cloud: a PDF source is
// uploaded as it is and cached without a download; a picture is converted
// here; a text goes to the cloud's conversion and is downloaded; conversion
// states 4, 5 and 6 over time; the deadline of a stuck conversion; a cache
// file already there; a downloaded file that is no PDF; cancellation while
// uploading and while waiting; poster mode; the batch task with one failing
// file and its local files removed after the upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "common/fileops.h"
#include "module/servermodule.h"
#include "task/convertprinttask.h"
#include "task/jobcache.h"
#include "task/taskreply.h"
#include "tests/support/runtool.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

// A 16 by 16 grey PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x00"
    "\x00\x00\x00\x3a\x98\xa0\xbd\x00\x00\x00\x1d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xf0\x9f\x81\x01\x99\x60"
    "\x40\x13\x61\xc0\x10\xc1\x54\x43\x9a\xf4\x60\x36\x14\x00\x6d\x9a\x66\x9a\x66\xac\xa4\x12\x00\x00\x00\x00"
    "\x49\x45\x4e\x44\xae\x42\x60\x82",
    86);

// A catalog with an empty page tree, so it counts no pages: tests that use it compare bytes, not
// page counts.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count "
    "0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

// The page count pdfinfo reads from a PDF; -1 when it says none.
int PdfPages(const std::string& pdf) {
    std::istringstream info(testsupport::RunTool("pdfinfo", {pdf}));
    for (std::string line; std::getline(info, line);) {
        // rfind with position 0 matches only at the start of the line. substr(6) drops "Pages:"
        // and stoi skips the blanks after it, so "Pages:          3" gives 3.
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    }
    return -1;
}

// What a result carried: code, print number, cached file, source.
struct Converted {
    // Both the code and the strings come from Describe; the strings stay empty unless the code is
    // 0.
    int code = -1;
    std::string printNo, cached, source;
};

// Takes apart the text that KeepFile made, so the sink behind the notice must use KeepFile. For
// "P1|/c/P1.zarixpdf|/s/a.pdf" the bars are at 2 and 17: the number is the first 2 characters, the
// cached path the 14 from position 3, and the source everything after the second bar.
Converted Describe(const Notice& n) {
    Converted c;
    c.code = n.code;
    if (n.code == 0) {
        const size_t a = n.data.find('|'), b = n.data.find('|', a + 1);
        c.printNo = n.data.substr(0, a);
        c.cached = n.data.substr(a + 1, b - a - 1);
        c.source = n.data.substr(b + 1);
    }
    return c;
}

// Turns a result into text while the notice is being delivered, so that later checks read strings
// and never the task's data pointer. A failure or null data gives an empty string. The cast holds
// only for tasks whose successful result is a PrintFileData.
std::string KeepFile(CTask*, int code, void* data) {
    if (code != 0 || !data) return std::string();
    auto* file = static_cast<PrintFileData*>(data);
    return Narrow(file->printNo.str()) + "|" + Narrow(file->convertedPath.str()) + "|" +
           Narrow(file->sourcePath.str());
}

class ConvertTasksTest : public TaskCloudTest {
protected:
    // The process id keeps the source folders of test programs running side by side apart. The
    // cache folder is emptied as well, because tests count the folders in it and check what is
    // left there.
    void SetUp() override {
        TaskCloudTest::SetUp();
        folder = fs::path(testing::TempDir()) / ("convert-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        cacheDir = Narrow(CAppContext::GetInstance().GetCacheFileDir());
        fs::remove_all(cacheDir);
        fs::create_directories(cacheDir);
    }
    // Only the source folder is removed here; what a test leaves in the cache goes in the next
    // SetUp.
    void TearDown() override {
        fs::remove_all(folder);
        TaskCloudTest::TearDown();
    }

    std::string Source(const std::string& name, const std::string& bytes) {
        const std::string path = folder / name;
        WriteFile(path, bytes);
        return path;
    }

    // Sends the cloud one list of rules, each naming the text to match (such as "ruled" for
    // ruled.txt), the state the conversion ends in and the delay before it. A failed assertion
    // here leaves this helper only, not the test that called it.
    void Rules(std::initializer_list<std::tuple<const char*, int, double>> rules) {
        Json::Value config;
        config["convertRules"] = Json::Value(Json::arrayValue);
        for (const auto& [match, status, delay] : rules) {
            Json::Value r;
            r["match"] = match;
            r["status"] = status;
            r["delay"] = delay;
            config["convertRules"].append(r);
        }
        ASSERT_TRUE(Cloud().Configure(config));
    }

    // Runs the task on the calling thread, so its result is already in the sink when Run returns.
    // A test passes its own sink when it also checks progress or the notice itself; that sink must
    // use KeepFile for Describe to read it, and must hold no notice of another task, since the
    // single one is taken.
    Converted Convert(const std::string& source, RecordingSink* sink = nullptr) {
        RecordingSink own(KeepFile);
        RecordingSink* s = sink ? sink : &own;
        CConvertPrintTask task(s, Utf8ToWide(source), false, 0);
        task.Run();
        return Describe(s->Only());
    }

    // Folders left in the cache (conversion folders are GUID folders).
    size_t CacheFolders() {
        size_t n = 0;
        // Counts directories only: the cached PDFs lie directly in this folder and do not add to
        // the number.
        for (const auto& e : fs::directory_iterator(cacheDir)) n += e.is_directory() ? 1 : 0;
        return n;
    }

    // The count runs over everything the cloud has logged, so a test with several conversions
    // compares it with an earlier value.
    size_t Downloads() { return Cloud().Requests("files").size(); }

    fs::path folder;
    // Ends with a separator, as file names are appended to it as plain text.
    std::string cacheDir;
};

TEST_F(ConvertTasksTest, APdfIsUploadedAsItIsAndCachedWithoutADownload) {
    // The extension is in capitals: the file must still be taken for a PDF and go up unconverted.
    const std::string source = Source("report.PDF", kPdf);
    RecordingSink sink(KeepFile);
    const Converted c = Convert(source, &sink);
    ASSERT_EQ(c.code, TASK_RESULT_OK);
    EXPECT_EQ(sink.Only().type, TASK_TYPE_CONVERT_PRINT);
    EXPECT_EQ(c.cached, cacheDir + c.printNo + ".zarixpdf");
    EXPECT_EQ(c.source, source);
    EXPECT_EQ(ReadFile(Utf8ToWide(c.cached)), kPdf);
    // The cached bytes equal the source although nothing was fetched, so the copy came from the
    // local file.
    EXPECT_EQ(Downloads(), 0u);
    const Json::Value upload = ApiRequests("/printDocConvert/uploadConvert")[0];
    EXPECT_EQ(upload["parts"][0]["md5"].asString(), Narrow(CUtility::GetFileMd5(Utf8ToWide(source)).str()));

    const std::vector<int> progress = sink.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 100);
    // Progress may repeat a value but must not fall back.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]) << i;
}

// Host printing looks for a job's document where the conversion kept it:
// also for a print number that may not name a file as it is.
TEST_F(ConvertTasksTest, TheConvertedDocumentLiesWhereTheJobCacheLooksForItWhateverThePrintNumber) {
    // A plain number, one with a blank and a dot, and one with characters outside ASCII.
    for (const char* printNo : {"P20240101000001", "P 7.1", "打印.1"}) {
        SCOPED_TRACE(printNo);
        Json::Value file;
        file["printNo"] = printNo;
        file["status"] = 1;
        // Both answers are scripted, so the number under test is the one the task meets in the
        // upload's reply and then polls for; the same value is used again with only its state
        // changed.
        ScriptOrFail(Reply("/printDocConvert/uploadConvert", 0, file));
        file["status"] = PRINT_FILE_CONVERTED;
        ScriptOrFail(Reply("/printDocConvert/getPrintDocConvert/*", 0, file));
        const Converted c = Convert(Source("numbered.pdf", kPdf));
        ASSERT_EQ(c.code, TASK_RESULT_OK);
        const std::wstring expected = JobCacheFile(SOUI::SStringW(Utf8ToWide(printNo)));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(c.cached, Narrow(expected));
        // The file must lie directly in the cache folder, whatever its number holds. cacheDir ends
        // with a separator, so its parent_path is the folder itself: "/c/" gives "/c", as "/c/x"
        // does.
        EXPECT_EQ(fs::path(c.cached).parent_path(), fs::path(cacheDir).parent_path());
        EXPECT_EQ(ReadFile(expected), kPdf);
    }
}

TEST_F(ConvertTasksTest, APictureIsConvertedHereAndTheConversionFolderGoes) {
    const char* source = getenv("ZARIX_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/tests/fixtures/tiff/three-pages-lzw.tif",
                     std::ios::binary);
    const std::string tiff((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A fixture that could not be opened reads as an empty string, which would otherwise show up
    // later as a puzzling conversion failure.
    ASSERT_FALSE(tiff.empty());
    const struct {
        const char* name;
        // A reference, so the bytes must outlive the rows; kPng and tiff both do.
        const std::string& bytes;
        int pages;
    } rows[] = {
        {"scan.png", kPng, 1}, {"pages.TIFF", tiff, 3},  // the extension in capitals, every page
    };
    // The request log is not cleared between rows, so the upload of the first row is entry 0 and
    // that of the second entry 1.
    Json::ArrayIndex uploads = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Converted c = Convert(Source(row.name, row.bytes));
        ASSERT_EQ(c.code, TASK_RESULT_OK);
        EXPECT_TRUE(CUtility::IsPdfFile(Utf8ToWide(c.cached)));
        EXPECT_EQ(PdfPages(c.cached), row.pages);
        EXPECT_EQ(Downloads(), 0u) << "converted here, not by the cloud";
        // An upload has several parts; only the one named "file" carries the document, and its
        // file name shows which file was sent.
        const Json::Value parts = ApiRequests("/printDocConvert/uploadConvert")[uploads++]["parts"];
        std::string uploaded;
        for (const auto& p : parts)
            if (p["name"].asString() == "file") uploaded = p["fileName"].asString();
        EXPECT_EQ(fs::path(uploaded).extension(), ".zarixpdf") << "the local PDF went up";
        EXPECT_EQ(CacheFolders(), 0u);
    }
}

TEST_F(ConvertTasksTest, WhatCannotBeConvertedHereIsConvertedByTheCloudAndDownloaded) {
    // A text, and a text named like a picture (the picture does not decode
    // here).
    for (const char* name : {"notes.txt", "not-a-scan.tif"}) {
        SCOPED_TRACE(name);
        const std::string source = Source(name, "plain words, not a picture");
        // Taken anew for each name, as the first conversion's download stays in the log.
        const size_t before = Downloads();
        const Converted c = Convert(source);
        ASSERT_EQ(c.code, TASK_RESULT_OK);
        EXPECT_TRUE(CUtility::IsPdfFile(Utf8ToWide(c.cached)));
        EXPECT_EQ(Downloads(), before + 1);
        EXPECT_EQ(CacheFolders(), 0u);
    }
}

TEST_F(ConvertTasksTest, ConversionStatesDecideAndEveryFailureCancelsOnce) {
    struct Row {
        const char* name;
        int status;
        double delay;
        int code;
        // How many cancel requests the cloud must see: one for a conversion that failed, none for
        // one that succeeded.
        size_t cancels;
    };
    // "late": converting (1) for a while, then the state of the row.
    for (const Row& row : {Row{"fails at once (5)", 5, 0, TASK_RESULT_FAILED, 1},
                           Row{"fails later (4)", 4, 1.5, TASK_RESULT_FAILED, 1},
                           Row{"converts later (6)", 6, 1.5, TASK_RESULT_OK, 0}}) {
        SCOPED_TRACE(row.name);
        // Without this the polls and cancels of earlier rows would be counted again.
        ASSERT_TRUE(Cloud().ClearRequests());
        Rules({{"ruled", row.status, row.delay}});
        RecordingSink sink(KeepFile);
        const Converted c = Convert(Source("ruled.txt", "text"), &sink);
        EXPECT_EQ(c.code, row.code);
        // Data comes with a successful result only; a failure reports its code alone.
        EXPECT_EQ(sink.Only().hasData, row.code == TASK_RESULT_OK);
        EXPECT_EQ(ApiRequests("/printDocConvert/cancelPrintDocConvert/*").size(), row.cancels);
        const size_t polls = ApiRequests("/printDocConvert/getPrintDocConvert/*").size();
        if (row.delay > 0) {
            // The first poll still finds state 1, so at least one more is needed to learn the
            // outcome. Without a delay the first poll already finds the final state, hence exactly
            // one.
            EXPECT_GE(polls, 2u) << "polled while converting";
        } else {
            EXPECT_EQ(polls, 1u);
        }
    }
}

TEST_F(ConvertTasksTest, AStuckConversionEndsAtTheDeadline) {
    WriteSettings({{"convertDeadlineSeconds", "2"}});
    EXPECT_EQ(ConvertDeadlineSeconds(), 2);
    // The conversion would take far longer than the deadline of 2 seconds, so only the deadline
    // can end it.
    Rules({{"stuck", 6, 3600}});
    const auto start = std::chrono::steady_clock::now();
    const Converted c = Convert(Source("stuck.txt", "text"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.code, TASK_RESULT_FAILED);
    // The lower bound allows 100 ms of slack under the 2 seconds; the upper one leaves 3 seconds
    // for the upload, the last poll and the cancel on a busy machine.
    EXPECT_GE(took, Ms(1900));
    EXPECT_LT(took, Ms(5000));
    EXPECT_EQ(ApiRequests("/printDocConvert/cancelPrintDocConvert/*").size(), 1u);

    // An empty, zero, negative, non-numeric or far too large value (the last does not fit in 32
    // bits) must give the default of 600, not a deadline that ends at once or never.
    for (const char* bad : {"", "0", "-5", "ten", "9999999999"}) {
        WriteSettings({{"convertDeadlineSeconds", bad}});
        EXPECT_EQ(ConvertDeadlineSeconds(), 600) << bad;
    }
}

TEST_F(ConvertTasksTest, UploadFailuresReportWithoutPolling) {
    // The first upload gets no answer at all. The second is answered with success but an empty
    // print number, which leaves nothing to poll for, so it must fail as well.
    ScriptOrFail(Drop("/printDocConvert/uploadConvert"));
    EXPECT_EQ(Convert(Source("a.pdf", kPdf)).code, TASK_RESULT_FAILED);
    Json::Value noNumber;
    noNumber["printNo"] = "";
    noNumber["status"] = 1;
    ScriptOrFail(Reply("/printDocConvert/uploadConvert", 0, noNumber));
    EXPECT_EQ(Convert(Source("b.pdf", kPdf)).code, TASK_RESULT_FAILED);
    EXPECT_EQ(ApiRequests("/printDocConvert/getPrintDocConvert/*").size(), 0u);
}

TEST_F(ConvertTasksTest, ACacheFileAlreadyThereIsReplacedAndADownloadThatIsNoPdfIsRefused) {
    // The cloud numbers print documents in order: the next upload's number
    // is known once one was made.
    const std::string printNo = AddDocument("probe.pdf");
    // Only the last six digits are counted up. If they are "000041", stoi gives 41, the sum is
    // "42", and four zeros are put in front to make "000042" again.
    std::string digits = std::to_string(std::stoi(printNo.substr(printNo.size() - 6)) + 1);
    digits.insert(0, 6 - digits.size(), '0');
    const std::string next = printNo.substr(0, printNo.size() - 6) + digits;
    WriteFile(cacheDir + next + ".zarixpdf", "left over from an earlier run");
    const Converted c = Convert(Source("again.pdf", kPdf));
    ASSERT_EQ(c.code, TASK_RESULT_OK);
    // Shows that the guessed number was right; with another number the planted file would not have
    // been in the way and the next check would prove nothing.
    EXPECT_EQ(c.printNo, next);
    EXPECT_EQ(ReadFile(Utf8ToWide(c.cached)), kPdf);

    // The service hands out an address whose file is no PDF.
    Json::Value textDoc;
    textDoc["user"] = "demo";
    textDoc["fileName"] = "page.html";
    textDoc["text"] = "<html>error</html>";
    // A real document that the cloud serves, so the download itself succeeds and only a look at
    // the content can refuse it.
    const Json::Value doc = Cloud().CreateDocument(textDoc);
    Json::Value address;
    address["downloadURL"] = doc["downloadURL"];
    address["fileName"] = "page.html";
    ScriptOrFail(Reply("/printDocConvert/getDownloadURL/*", 0, address));
    const Converted refused = Convert(Source("words.txt", "words"));
    EXPECT_EQ(refused.code, TASK_RESULT_FAILED);
    // The PDF converted before it succeeded, so the one cancel belongs to the refused download.
    EXPECT_EQ(ApiRequests("/printDocConvert/cancelPrintDocConvert/*").size(), 1u);
    for (const auto& e : fs::directory_iterator(cacheDir))
        EXPECT_TRUE(CUtility::IsPdfFile(Utf8ToWide(e.path().string()))) << e.path() << " left in the cache";
}

TEST_F(ConvertTasksTest, CancellingWhileWaitingEndsSilentlyAndCleansUp) {
    // Keeps the conversion unfinished for the whole test, so that the cancel meets a task that is
    // polling.
    Rules({{"slow", 6, 3600}});
    CAsyncTask queue;
    RecordingSink sink(KeepFile);
    const int id =
        queue.PostTask(new CConvertPrintTask(&sink, Utf8ToWide(Source("slow.png", kPng)), false, 0), true);
    ASSERT_GT(id, 0);
    // The first poll proves that the upload is over; a cancel before that would take the other
    // road, which reports a failure.
    ASSERT_TRUE(
        ustest::WaitUntil([&] { return ApiRequests("/printDocConvert/getPrintDocConvert/*").size() >= 1; }));
    EXPECT_EQ(CacheFolders(), 1u) << "the converted picture waits in its folder";
    queue.Cancel(id, false);
    // The task runs on another thread, and the sink is destroyed before the queue, so the task has
    // to be gone before the checks and the end of the test.
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(3000)));
    EXPECT_TRUE(sink.Notices().empty());
    EXPECT_EQ(CacheFolders(), 0u) << "Run removed the folder once it saw the cancel";
}

TEST_F(ConvertTasksTest, CancellingDuringTheUploadAbortsIt) {
    Json::Value slow;
    slow["service"] = "api";
    slow["path"] = "/printDocConvert/uploadConvert";
    // Delays the answer to the upload, so the request is still open when the cancel comes.
    slow["delay"] = 3;
    ScriptOrFail(slow);
    // 16 MiB of blanks after the end of the PDF, to give the transfer enough bytes for progress to
    // be seen.
    const std::string big = Source("big.pdf", kPdf + std::string(16 << 20, ' '));
    CAsyncTask queue;
    RecordingSink sink(KeepFile);
    const int id = queue.PostTask(new CConvertPrintTask(&sink, Utf8ToWide(big), false, 0), true);
    // 5 is the percent at the start of the upload, so a higher value means that bytes have already
    // gone out.
    ASSERT_TRUE(ustest::WaitUntil([&] { return !sink.Progress().empty() && sink.Progress().back() > 5; }));
    const auto start = std::chrono::steady_clock::now();
    queue.Cancel(id, false);
    // Unlike a cancel while polling, one during the upload ends in a notice with a failure.
    ASSERT_TRUE(sink.WaitFor(1, Ms(5000)));
    // Less than the scripted delay of 3: a task that waited for the upload's answer would be too
    // late.
    EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(2500)) << "the transfer stopped at once";
    EXPECT_EQ(sink.Only().code, TASK_RESULT_FAILED);
    EXPECT_EQ(ApiRequests("/printDocConvert/getPrintDocConvert/*").size(), 0u);
}

TEST_F(ConvertTasksTest, PosterModeAsksForThePosterAndDownloadsIt) {
    const int64_t printer = AddPrinter("sn-poster")["id"].asInt64();
    RecordingSink sink(KeepFile);
    // The third argument selects poster mode and the last is the printer; the request checked
    // below carries only the printer's id.
    CConvertPrintTask(&sink, L"poster", true, printer).Run();
    const Converted c = Describe(sink.Only());
    ASSERT_EQ(c.code, TASK_RESULT_OK);
    EXPECT_TRUE(CUtility::IsPdfFile(Utf8ToWide(c.cached)));
    EXPECT_EQ(ApiRequests("/printDocConvert/uploadConvert").size(), 0u);
    const Json::Value poster = ApiRequests("/printDocConvert/equipmentQrCodePoster");
    ASSERT_EQ(poster.size(), 1u);
    EXPECT_EQ(poster[0]["body"].asString(), "equipmentId=" + std::to_string(printer));
    EXPECT_EQ(Downloads(), 1u);
}

TEST_F(ConvertTasksTest, TransferProgressRunsInItsStage) {
    struct Row {
        int stage;
        double total, now;
        int percent;
    };
    // Stage 1 runs from 5 to 40, so halfway is 22.5, expected as 22. In stage 2 a transfer beyond
    // its total stays at 100. An unknown total of 0, or a stage other than these two, gives -1
    // instead of a percent.
    for (const Row& r : {Row{1, 100, 0, 5}, Row{1, 100, 100, 40}, Row{1, 100, 50, 22}, Row{2, 100, 50, 80},
                         Row{2, 100, 100, 100}, Row{2, 100, 250, 100}, Row{1, 0, 0, -1}, Row{0, 10, 5, -1}})
        EXPECT_EQ(CConvertPrintTask::TransferPercent(r.stage, r.total, r.now), r.percent)
            << r.stage << " " << r.total << " " << r.now;
}

TEST_F(ConvertTasksTest, TheBatchReportsEachFileAndLeavesNoLocalFiles) {
    // One file fails at once and one converts later than the others, so the batch has to go on
    // past a failure and keep polling for the last.
    Rules({{"bad", 5, 0}, {"late", 6, 1.5}});
    std::vector<SOUI::SStringW> sources = {Utf8ToWide(Source("a.pdf", kPdf)),
                                           Utf8ToWide(Source("bad.txt", "x")),
                                           Utf8ToWide(Source("late.png", kPng))};
    RecordingSink sink(KeepFile);
    CBatchConvertPrintTask(&sink, sources).Run();
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 3u);
    // The conditional below yields the counter itself, so one expression raises whichever of the
    // two fits the notice.
    int ok = 0, failed = 0;
    for (const auto& n : notices) {
        EXPECT_EQ(n.type, TASK_TYPE_BATCH_CONVERT_PRINT);
        (n.code == TASK_RESULT_OK ? ok : failed) += 1;
    }
    EXPECT_EQ(ok, 2);
    EXPECT_EQ(failed, 1);
    // Notices come as files finish. The order of the first two is left open, because both are
    // settled without a delay.
    EXPECT_EQ(notices.back().code, TASK_RESULT_OK) << "the late file comes last";
    EXPECT_EQ(ApiRequests("/printDocConvert/cancelPrintDocConvert/*").size(), 1u);
    const Json::Value parts = ApiRequests("/printDocConvert/batchUploadConvert")[0]["parts"];
    std::vector<std::string> names;
    // Parts without a file name are ordinary form fields.
    for (const auto& p : parts)
        if (p.isMember("fileName")) names.push_back(p["fileName"].asString());
    // The files go up in the order of the sources. The text keeps its name, while the picture goes
    // up as the PDF made from it, here with the extension .pdf.
    EXPECT_EQ(names, (std::vector<std::string>{"a.pdf", "bad.txt", "late.pdf"}));
    EXPECT_EQ(CacheFolders(), 0u) << "local PDFs go after the upload";

    // A failed upload: one failure, no polling.
    ScriptOrFail(Drop("/printDocConvert/batchUploadConvert"));
    RecordingSink lost;
    CBatchConvertPrintTask(&lost, sources).Run();
    // One notice stands for the whole batch, not one for each of the three sources.
    EXPECT_EQ(lost.Only().code, TASK_RESULT_FAILED);
}

}  // namespace
