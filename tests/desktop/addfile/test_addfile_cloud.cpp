// The single-file road through the real add-task dialog (offscreen) and the
// real conversion task against the local cloud: a PDF and a PNG are
// uploaded, and the road ends at the print-settings seam with the cloud's
// print number.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "desktop/addfile/addfileroad.h"
#include "desktop/addfile/addtaskdlg.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/smsgloop.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count "
    "0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

class AddFileCloudTest : public TaskCloudTest {
protected:
    void SetUp() override {
        TaskCloudTest::SetUp();
        DesktopToolkitOptions options;
        const char* build = std::getenv("ZARIX_BUILD_DIR");
        options.resourceFolder = std::string(build ? build : ".") + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        ASSERT_TRUE(toolkit->Ok());
        folder = fs::path(testing::TempDir()) / ("addfile-cloud-" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::create_directories(Narrow(CAppContext::GetInstance().GetCacheFileDir()));
    }
    void TearDown() override {
        fs::remove_all(folder);
        toolkit.reset();
        TaskCloudTest::TearDown();
    }
    std::unique_ptr<DesktopToolkit> toolkit;
    fs::path folder;
};

}  // namespace

TEST_F(AddFileCloudTest, APdfIsConvertedUploadedAndReachesThePrintSettings) {
    const std::string pdf = (folder / "report.pdf").string();
    WriteFile(pdf, kPdf);
    ArrayStruct<PrintFileData> seen;
    CAddFileRoad::Port port;
    port.signedIn = [] { return CUserInfo::IsLogin(); };
    port.printerCount = [] { return 1; };
    port.toast = [](const wchar_t* text, int) { ADD_FAILURE() << WideToUtf8(text); };
    port.runAddTask = [](const std::wstring& path, bool poster, int64_t id) -> std::optional<PrintFileData> {
        CAddTaskDlg dlg(path, poster, id);
        if (dlg.DoModal(nullptr) != kEndOk) return std::nullopt;
        return dlg.Result();
    };
    port.openPrintSettings = [&](const ArrayStruct<PrintFileData>& files, std::vector<std::wstring>, bool) {
        seen = files;
        return false;
    };
    port.facts = RealFileFacts();
    CAddFileRoad road(port);
    road.AddPrintFile(Utf8ToWide(pdf), false, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].printNo.IsEmpty());
    EXPECT_EQ(Narrow(seen[0].sourcePath.str()), pdf);
    EXPECT_TRUE(FileExists(seen[0].convertedPath.str()));
    EXPECT_GE(Cloud().Requests("api").size(), 1u);
}
