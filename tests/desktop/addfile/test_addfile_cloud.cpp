// The single-file road through the real add-task dialog (offscreen) and the
// real conversion task against the local cloud: a PDF is uploaded, and the
// road ends at the print-settings seam with the cloud's print number; so do
// a name that is not UTF-8 (through its link) and a path of 300 characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "desktop/addfile/addfileroad.h"
#include "desktop/addfile/addtaskdlg.h"
#include "desktop/addfile/namealias.h"
#include "desktop/main/handover.h"
#include "desktop/window/desktoptoolkit.h"
#include "platform/soui/core/smsgloop.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

// A catalog over a page tree without pages is enough here, because the tests look at names, paths
// and bytes and not at page content. The second test compares the converted file with these bytes,
// so it also pins that a PDF comes through the conversion unchanged.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count "
    "0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

class AddFileCloudTest : public TaskCloudTest {
protected:
    void SetUp() override {
        // The base comes up first and, in TearDown, goes down last, so the toolkit and the folder
        // exist only while the base fixture is up.
        TaskCloudTest::SetUp();
        DesktopToolkitOptions options;
        const char* build = std::getenv("ZARIX_BUILD_DIR");
        // An unset variable gives a null pointer, which std::string must not be built from; the
        // current folder stands in for it.
        options.resourceFolder = std::string(build ? build : ".") + "/bin/resources";
        toolkit = std::make_unique<DesktopToolkit>(options);
        // A failure here leaves SetUp at once and skips the test body, but TearDown still runs. It
        // then sees an empty folder path, so it must cope with a half-built fixture.
        ASSERT_TRUE(toolkit->Ok());
        // The process id keeps test processes that run at the same time out of each other's files.
        folder = fs::path(testing::TempDir()) / ("addfile-cloud-" + std::to_string(getpid()));
        fs::create_directories(folder);
        fs::create_directories(Narrow(CAppContext::GetInstance().GetCacheFileDir()));
    }
    void TearDown() override {
        fs::remove_all(folder);
        // Reset by hand, because the member's own destructor would run only after the base's
        // TearDown.
        toolkit.reset();
        TaskCloudTest::TearDown();
    }
    std::unique_ptr<DesktopToolkit> toolkit;
    fs::path folder;
};

}  // namespace

// The road is given a Port of functions: the dialog and the file checks are the real ones, while
// sign-in, printer count, toast and print settings are answered by the test. What reaches
// openPrintSettings is the result that gets checked.
TEST_F(AddFileCloudTest, APdfIsConvertedUploadedAndReachesThePrintSettings) {
    const std::string pdf = (folder / "report.pdf").string();
    WriteFile(pdf, kPdf);
    ArrayStruct<PrintFileData> seen;
    CAddFileRoad::Port port;
    port.signedIn = [] { return CUserInfo::IsLogin(); };
    port.printerCount = [] { return 1; };
    // A toast on this road means something was turned down, so its text is reported as the
    // failure.
    port.toast = [](const wchar_t* text, int) { ADD_FAILURE() << WideToUtf8(text); };
    port.runAddTask = [](const std::wstring& path, bool poster, int64_t id) -> std::optional<PrintFileData> {
        CAddTaskDlg dlg(path, poster, id);
        // DoModal blocks until the dialog ends. Its result is read only after kEndOk; another end
        // code gives the road an empty optional in place of a document.
        if (dlg.DoModal(nullptr) != kEndOk) return std::nullopt;
        return dlg.Result();
    };
    // Stands in for the print settings: it keeps a copy of the files and returns false without
    // opening a window. It writes to seen by reference, so seen has to outlive the road.
    port.openPrintSettings = [&](const ArrayStruct<PrintFileData>& files, std::vector<std::wstring>, bool) {
        seen = files;
        return false;
    };
    port.facts = RealFileFacts();
    CAddFileRoad road(port);
    road.AddPrintFile(Utf8ToWide(pdf), false, 0);
    // Must be an ASSERT, since the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].printNo.IsEmpty());
    EXPECT_EQ(Narrow(seen[0].sourcePath.str()), pdf);
    EXPECT_TRUE(FileExists(seen[0].convertedPath.str()));
    EXPECT_GE(Cloud().Requests("api").size(), 1u);
}

TEST_F(AddFileCloudTest, HardNamesAreFoundShownWholeAndUploaded) {
    // A Latin-1 name, handed over as bytes and reached through its link.
    const std::string latin1 = (folder / "r\xE9sum\xE9.pdf").string();
    WriteFile(latin1, kPdf);
    // The link folder lies inside the fixture's folder, so TearDown removes the links together
    // with the files.
    const std::wstring linked = ReachablePathOfBytes(latin1, Utf8ToWide((folder / "links").string()));
    // The same on the first start's command line, as the start-up reads it.
    const ProgramStart start = StartOf({latin1}, ReachablePathForProgram);
    ASSERT_EQ(start.files.size(), 1u);
    // A path of more than 300 characters.
    std::string deep = folder.string();
    // Adds three folders named with 100 times a, b and c. With their slashes that is 303
    // characters before the file name, while each single name stays short enough for the file
    // system.
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
    deep += "/\xE6\x8A\xA5\xE5\x91\x8A-long.pdf";
    WriteFile(deep, kPdf);
    struct Row {
        const char* label;
        std::wstring path;
        std::wstring shown;
    };
    const Row rows[] = {
        {"not UTF-8", linked, L"r%E9sum%E9.pdf"},
        {"not UTF-8 on the command line", start.files[0], L"r%E9sum%E9.pdf"},
        {"300 characters", Utf8ToWide(deep), L"报告-long.pdf"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // An empty path is how a name that could not be reached shows up, so it is caught before
        // the road runs.
        ASSERT_FALSE(row.path.empty());
        // The cloud's request list goes on growing from row to row, so the count is taken before
        // the road and compared afterwards: exactly one upload belongs to this row.
        const size_t uploadsBefore = ApiRequests("/printDocConvert/uploadConvert").size();
        std::wstring shownInDialog;
        ArrayStruct<PrintFileData> seen;
        CAddFileRoad::Port port;
        port.signedIn = [] { return CUserInfo::IsLogin(); };
        port.printerCount = [] { return 1; };
        port.toast = [](const wchar_t* text, int) { ADD_FAILURE() << WideToUtf8(text); };
        port.runAddTask = [&](const std::wstring& path, bool poster,
                              int64_t id) -> std::optional<PrintFileData> {
            CAddTaskDlg dlg(path, poster, id);
            IdleScript script;
            // Queued before DoModal, which blocks, and run from its message loop. The label has to
            // be read while the dialog is open; the check waits until the road has returned.
            script.Then([&] { shownInDialog = dlg.FindChildByName(L"filename")->GetWindowText().str(); });
            if (dlg.DoModal(nullptr) != kEndOk) return std::nullopt;
            return dlg.Result();
        };
        port.openPrintSettings = [&](const ArrayStruct<PrintFileData>& files, std::vector<std::wstring>,
                                     bool) {
            seen = files;
            return false;
        };
        port.facts = RealFileFacts();
        CAddFileRoad road(port);
        road.AddPaths({row.path});
        // Looks for the name within the label, so other text around it does not matter.
        EXPECT_NE(shownInDialog.find(row.shown), std::wstring::npos) << WideToUtf8(shownInDialog);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_FALSE(seen[0].printNo.IsEmpty());
        // The source stays the path that was handed in. For the Latin-1 rows that is the link and
        // not the original byte name.
        EXPECT_EQ(seen[0].sourcePath.str(), row.path);
        EXPECT_EQ(ReadFile(seen[0].convertedPath.str()), kPdf);
        EXPECT_EQ(ApiRequests("/printDocConvert/uploadConvert").size(), uploadsBefore + 1);
    }
}
