// Office documents on the road to the print settings, with LibreOffice and
// the local cloud: a .docx, .xlsx and .pptx each through the real add-task
// dialog (converted here, uploaded, numbered by the cloud), and ten of them
// through the batch dialog, whose conversions run side by side.  The ten are
// timed against the same ten taken one by one through the add-task dialog,
// against a warm LibreOffice converting them in a row and five at a time,
// and the warm batch by phase (dialog, waiting for threads, the tasks, the
// dialog's end); the figures are written as test properties (and to
// standard output): timings on a shared machine are reported, not asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/processobjects.h"
#include "desktop/addfile/addfileroad.h"
#include "desktop/addfile/addtaskdlg.h"
#include "desktop/addfile/batchadddlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/office/officepool.h"
#include "platform/soui/core/smsgloop.h"
#include "task/convertprinttask.h"
#include "tests/platform/office/officefixture.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Where the time of one batch goes: the times the dialog reached (shown
// with OK pressed, ended) and the run of each conversion task.
struct BatchPhases {
    Clock::time_point start, okPressed, dialogEnded, end;
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> runs;  // guarded by mutex
};

// The batch dialog's own task, its run timed.
class TimedConvertTask : public CConvertPrintTask {
public:
    TimedConvertTask(ITaskSink* sink, const std::wstring& path, BatchPhases* phases)
        : CConvertPrintTask(sink, SOUI::SStringW(path), false, 0), m_phases(phases) {}
    bool Run() override {
        const Clock::time_point start = Clock::now();
        const bool ok = CConvertPrintTask::Run();
        std::lock_guard<std::mutex> lock(m_phases->mutex);
        m_phases->runs.emplace_back(start, Clock::now());
        return ok;
    }

private:
    BatchPhases* m_phases;
};

class AddFileOfficeTest : public TaskCloudTest {
protected:
    // Ten documents, kinds mixed; the first three are one of each kind.
    static void SetUpTestSuite() {
        TaskCloudTest::SetUpTestSuite();
        dir_ = new testsupport::TempDir("addfile-office");
        const std::string& d = dir_->path();
        docs_ = new std::vector<std::string>;
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            std::string target;
            switch (i % 3) {
                case 0:
                    target = d + "/report" + n + ".docx";
                    officetest::MakeDocument(officetest::FlatText({"Report " + n, "Second page"}),
                                             d + "/text" + n + ".fodt", target, "MS Word 2007 XML");
                    break;
                case 1:
                    target = d + "/figures" + n + ".xlsx";
                    officetest::MakeDocument(officetest::FlatSheets({{"Income", "Income " + n}}),
                                             d + "/sheet" + n + ".fods", target, "Calc MS Excel 2007 XML");
                    break;
                default:
                    target = d + "/talk" + n + ".pptx";
                    officetest::MakeDocument(officetest::FlatSlides({"Opening " + n, "Closing"}),
                                             d + "/slides" + n + ".fodp", target,
                                             "Impress MS PowerPoint 2007 XML");
                    break;
            }
            docs_->push_back(target);
        }
        // The conversions under test start their own LibreOffice.
        platform::OfficePool::Instance().Shutdown();
    }
    static void TearDownTestSuite() {
        delete docs_;
        delete dir_;
        TaskCloudTest::TearDownTestSuite();
    }

    void SetUp() override {
        TaskCloudTest::SetUp();
        DesktopToolkitOptions options;
        const char* build = std::getenv("ZARIX_BUILD_DIR");
        options.resourceFolder = std::string(build ? build : ".") + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        fs::create_directories(Narrow(CAppContext::GetInstance().GetCacheFileDir()));
    }
    void TearDown() override {
        toolkit.reset();
        TaskCloudTest::TearDown();
    }

    // The road with the real add-task and batch dialogs; the print
    // settings are the end: what reached them is kept in `printed`.
    CAddFileRoad::Port RealPort() {
        CAddFileRoad::Port port;
        port.signedIn = [] { return CUserInfo::IsLogin(); };
        port.printerCount = [] { return 1; };
        port.toast = [](const wchar_t* text, int) { ADD_FAILURE() << WideToUtf8(text); };
        port.messageBox = [](const wchar_t* text) { ADD_FAILURE() << WideToUtf8(text); };
        port.runAddTask = [](const std::wstring& path, bool poster,
                             int64_t id) -> std::optional<PrintFileData> {
            CAddTaskDlg dlg(path, poster, id);
            if (dlg.DoModal(nullptr) != kEndOk) return std::nullopt;
            return dlg.Result();
        };
        port.runBatch = [this](const std::vector<std::wstring>& paths) -> std::optional<BatchResult> {
            BatchPhases* timed = phases;
            CBatchAddDlg::TaskMaker maker;
            if (timed) {
                maker = [timed](ITaskSink* sink, const std::wstring& path) -> TaskPtrOf<CConvertPrintTask> {
                    return std::make_unique<TimedConvertTask>(sink, path, timed);
                };
            }
            CBatchAddDlg dlg(paths, {}, maker);
            IdleScript script;
            // The user looks at the list and presses OK; the dialog ends
            // by itself once every conversion is over.
            script.Then([&] {
                SOUI::SWindow* ok = dlg.FindChildByName(L"btn_ok");
                ASSERT_NE(ok, nullptr);
                if (timed) timed->okPressed = Clock::now();
                ok->FireCommand();
            });
            const int code = dlg.DoModal(nullptr);
            if (timed) timed->dialogEnded = Clock::now();
            if (code != kEndOk) return std::nullopt;
            return BatchResult{dlg.GetPrintFiles(), dlg.GetFailedFiles()};
        };
        port.openPrintSettings = [this](const ArrayStruct<PrintFileData>& files,
                                        std::vector<std::wstring> failed, bool) {
            printed = files;
            failedAtPrint = std::move(failed);
            return false;
        };
        port.facts = RealFileFacts();
        return port;
    }

    // Every document printed once: numbered, converted to a PDF here.
    void ExpectPrinted(const std::vector<std::string>& sources) {
        ASSERT_EQ(printed.size(), sources.size());
        EXPECT_TRUE(failedAtPrint.empty());
        for (const std::string& source : sources) {
            SCOPED_TRACE(source);
            auto it = std::find_if(printed.begin(), printed.end(), [&](const PrintFileData& f) {
                return Narrow(f.sourcePath.str()) == source;
            });
            ASSERT_NE(it, printed.end());
            EXPECT_FALSE(it->printNo.IsEmpty());
            EXPECT_TRUE(FileExists(it->convertedPath.str()));
        }
    }

    static void Report(const char* key, double value) {
        testing::Test::RecordProperty(key, std::to_string(value));
        std::printf("addfile-office %s %.2f\n", key, value);
    }

    static testsupport::TempDir* dir_;
    static std::vector<std::string>* docs_;
    BatchPhases* phases = nullptr;  // when set, the batch dialog's tasks are timed into it
    std::unique_ptr<DesktopToolkit> toolkit;
    ArrayStruct<PrintFileData> printed;
    std::vector<std::wstring> failedAtPrint;
};

testsupport::TempDir* AddFileOfficeTest::dir_ = nullptr;
std::vector<std::string>* AddFileOfficeTest::docs_ = nullptr;

}  // namespace

TEST_F(AddFileOfficeTest, EachOfficeKindIsConvertedUploadedAndReachesThePrintSettings) {
    for (int i = 0; i < 3; ++i) {
        const std::string& source = (*docs_)[i];
        SCOPED_TRACE(source);
        const size_t uploadsBefore = ApiRequests("/printDocConvert/uploadConvert").size();
        CAddFileRoad road(RealPort());
        road.AddPaths({Utf8ToWide(source)});
        ExpectPrinted({source});
        const Json::Value uploads = ApiRequests("/printDocConvert/uploadConvert");
        ASSERT_EQ(uploads.size(), uploadsBefore + 1);
        // What was uploaded is the PDF made here, under the document's name.
        std::string uploaded;
        for (const Json::Value& part : uploads[uploads.size() - 1]["parts"])
            if (part["name"].asString() == "file") uploaded = part["fileName"].asString();
        EXPECT_EQ(uploaded, fs::path(source).stem().string() + ".zarixpdf");
    }
}

TEST_F(AddFileOfficeTest, TenInTheBatchConvertSideBySide) {
    std::vector<std::wstring> paths;
    for (const std::string& doc : *docs_) paths.push_back(Utf8ToWide(doc));

    // A warm LibreOffice converting the ten in a row (one conversion first
    // to warm it).
    const std::string out = dir_->path() + "/serial";
    ASSERT_TRUE(ConvertToPdf(paths[0], Utf8ToWide(out + "/warm.pdf")));
    const Clock::time_point serialStart = Clock::now();
    for (size_t i = 0; i < paths.size(); ++i)
        ASSERT_TRUE(ConvertToPdf(paths[i], Utf8ToWide(out + "/" + std::to_string(i) + ".pdf")));
    const double serial = SecondsSince(serialStart);

    // Each alone through the add-task dialog: conversion plus upload.
    double slowestSingle = 0;
    for (const std::wstring& path : paths) {
        CAddFileRoad road(RealPort());
        const Clock::time_point start = Clock::now();
        road.AddPaths({path});
        slowestSingle = std::max(slowestSingle, SecondsSince(start));
        ASSERT_EQ(printed.size(), 1u) << Narrow(path);
    }

    // The ten together through the batch dialog: first while the pool
    // still has one process (the dialog starts the others as it opens), then
    // again with the pool warm.
    double batch[2] = {0, 0};
    BatchPhases warm;
    for (double& seconds : batch) {
        // The second (warm) batch is timed by phase, once the processes
        // the first one started have settled: a fresh LibreOffice goes on
        // working for some seconds after it first answers.
        if (&seconds == &batch[1]) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            phases = &warm;
        }
        CAddFileRoad road(RealPort());
        const Clock::time_point start = Clock::now();
        warm.start = start;
        road.AddPaths(paths);
        seconds = SecondsSince(start);
        warm.end = Clock::now();
        phases = nullptr;
        ExpectPrinted(*docs_);
    }

    // The phases of the warm batch: opening up to OK, from OK to the first
    // task's start, the tasks (first start to last end; each task's own
    // run), from the last task's end to the dialog's end, and after it.  A
    // task reports its result before its run returns: the last one may
    // still be finishing when the dialog has ended.
    const auto runs = [&] {
        std::lock_guard<std::mutex> lock(warm.mutex);
        return warm.runs;
    };
    for (int i = 0; i < 500 && runs().size() < paths.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto warmRuns = runs();
    ASSERT_EQ(warmRuns.size(), paths.size());
    Clock::time_point firstStart = warmRuns.front().first, lastEnd = warmRuns.front().second;
    double longestRun = 0, sumRuns = 0;
    for (const auto& [from, to] : warmRuns) {
        firstStart = std::min(firstStart, from);
        lastEnd = std::max(lastEnd, to);
        longestRun = std::max(longestRun, Seconds(from, to));
        sumRuns += Seconds(from, to);
    }

    // The ten conversions alone, five at a time as the conversion threads
    // take them (no dialog, no upload): what LibreOffice itself needs for
    // the batch on this machine, with the pool warm from the batches.
    double convertOnly = 0;
    {
        std::atomic<size_t> next{0};
        std::atomic<int> failed{0};
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < 5; ++t) {
            threads.emplace_back([&] {
                for (size_t i = next++; i < paths.size(); i = next++)
                    if (!ConvertToPdf(paths[i], Utf8ToWide(out + "/five" + std::to_string(i) + ".pdf")))
                        ++failed;
            });
        }
        for (std::thread& t : threads) t.join();
        convertOnly = SecondsSince(start);
        EXPECT_EQ(failed.load(), 0);
    }

    // The same with a task thread for each of the ten (LibreOffice still
    // runs at most five processes): what the batch would take if a task did
    // not hold one of the five threads while it uploads and waits.
    GetConversionTaskPool().SetMaxThreads(static_cast<int>(paths.size()));
    double tenThreads = 0;
    {
        CAddFileRoad road(RealPort());
        const Clock::time_point start = Clock::now();
        road.AddPaths(paths);
        tenThreads = SecondsSince(start);
    }
    GetConversionTaskPool().SetMaxThreads(5);
    ExpectPrinted(*docs_);

    Report("serial_warm_s", serial);
    Report("five_at_a_time_convert_only_s", convertOnly);
    Report("slowest_single_s", slowestSingle);
    Report("batch_cold_pool_s", batch[0]);
    Report("batch_warm_pool_s", batch[1]);
    Report("batch_warm_over_slowest_single", batch[1] / slowestSingle);
    Report("batch_warm_ten_task_threads_s", tenThreads);
    Report("warm_open_to_ok_s", Seconds(warm.start, warm.okPressed));
    Report("warm_ok_to_first_task_s", Seconds(warm.okPressed, firstStart));
    Report("warm_tasks_s", Seconds(firstStart, lastEnd));
    Report("warm_longest_task_s", longestRun);
    Report("warm_mean_task_s", sumRuns / static_cast<double>(warmRuns.size()));
    Report("warm_last_task_to_dialog_end_s", Seconds(lastEnd, warm.dialogEnded));
    Report("warm_after_dialog_s", Seconds(warm.dialogEnded, warm.end));
}
