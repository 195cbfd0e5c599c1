// Office documents on the road to the print settings, with LibreOffice and
// the local cloud: a .docx, .xlsx and .pptx each through the real add-task
// dialog (converted here, uploaded, numbered by the cloud), and ten of them
// through the batch dialog, whose conversions run side by side.  The ten are
// timed against the same ten taken one by one through the add-task dialog
// and against a warm LibreOffice converting them in a row; the figures are
// written as test properties (and to standard output): timings on a shared
// machine are reported, not asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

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
        port.runBatch = [](const std::vector<std::wstring>& paths) -> std::optional<BatchResult> {
            CBatchAddDlg dlg(paths, {});
            IdleScript script;
            // The user looks at the list and presses OK; the dialog ends
            // by itself once every conversion is over.
            script.Then([&] {
                SOUI::SWindow* ok = dlg.FindChildByName(L"btn_ok");
                ASSERT_NE(ok, nullptr);
                ok->FireCommand();
            });
            if (dlg.DoModal(nullptr) != kEndOk) return std::nullopt;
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
    // still has one process (the others start during the batch), then again
    // with the pool warm.
    double batch[2] = {0, 0};
    for (double& seconds : batch) {
        CAddFileRoad road(RealPort());
        const Clock::time_point start = Clock::now();
        road.AddPaths(paths);
        seconds = SecondsSince(start);
        ExpectPrinted(*docs_);
    }

    Report("serial_warm_s", serial);
    Report("slowest_single_s", slowestSingle);
    Report("batch_cold_pool_s", batch[0]);
    Report("batch_warm_pool_s", batch[1]);
    Report("batch_warm_over_slowest_single", batch[1] / slowestSingle);
}
