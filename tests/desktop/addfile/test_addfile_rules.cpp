// The rules of adding files to print from tables of file facts: the single
// file's checks, the roads by count, drops, the batch list's additions, the
// road through fake dialogs, the add-task and batch presenters and the
// password verdicts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/addfile/addfileroad.h"
#include "desktop/addfile/addtaskpresenter.h"
#include "desktop/addfile/batchaddpresenter.h"
#include "desktop/addfile/smalldialogs.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/windowkit.h"
#include "tests/support/tempdir.h"

namespace {

// A file system of named entries: size (-1 a folder), the component's
// answer for a PDF.
struct FakeFiles {
    // Keyed by the whole path: a path without an entry does not exist, a negative size marks a
    // folder, and 0 is a file that exists but is empty.
    std::map<std::wstring, int64_t> sizes;
    std::map<std::wstring, int> pdfOpen;  // missing: 0
    std::vector<std::wstring> opened;
    // The four functions keep a pointer to this object and read its maps when called. The object
    // must therefore outlive the facts and stay in place, and entries changed after this call are
    // still seen.
    FileFacts Facts() {
        FileFacts f;
        f.exists = [this](const std::wstring& p) { return sizes.count(p) > 0; };
        f.isDirectory = [this](const std::wstring& p) { return sizes.count(p) && sizes.at(p) < 0; };
        f.size = [this](const std::wstring& p) {
            // The count is asked first because at() throws for a missing path. A folder's -1 is
            // raised to 0, so callers never get a negative size.
            return sizes.count(p) ? std::max<int64_t>(sizes.at(p), 0) : 0;
        };
        f.openWithoutPassword = [this](const std::wstring& p) {
            opened.push_back(p);
            // A path without an entry answers 0, which means it opens without a password. The
            // tests use 3 for a locked PDF and -3 for a missing component.
            return pdfOpen.count(p) ? pdfOpen.at(p) : 0;
        };
        return f;
    }
};

// Returned by value, so each test can add or change entries in its own copy without touching
// another test.
FakeFiles StandardFiles() {
    FakeFiles files;
    files.sizes = {{L"/d/a.pdf", 100},    {L"/d/B.PDF", 100},   {L"/d/empty.pdf", 0}, {L"/d/folder", -1},
                   {L"/d/notes.txt", 10}, {L"/d/c.docx", 2000}, {L"/d/lock.pdf", 50}, {L"/d/p.png", 86}};
    files.pdfOpen = {{L"/d/lock.pdf", 3}};
    return files;
}

}  // namespace

// The locked PDF has no row here, because encryption is not part of this check: EncryptionVerdict
// gives that answer and has its own test.
TEST(AddFileRules, SingleFileChecksGiveTheirVerdictsInOrder) {
    FakeFiles files = StandardFiles();
    // 3 + 300 + 4 = 307 characters: more than the 260 of the classic Windows path limit, yet an
    // ordinary length here, so it has to pass.
    const std::wstring longName = L"/d/" + std::wstring(300, L'n') + L".pdf";
    files.sizes[longName] = 10;
    // PATH_MAX + 7 characters. It gets an entry with 10 bytes like an ordinary file, so the
    // expected Ignore can only come from its length and not from the file being missing or empty.
    const std::wstring tooLong = L"/d/" + std::wstring(PATH_MAX, L'x') + L".pdf";
    files.sizes[tooLong] = 10;
    const struct {
        const char* label;
        std::wstring path;
        FileVerdict verdict;
    } rows[] = {
        {"pdf", L"/d/a.pdf", FileVerdict::Pass},
        {"capital extension", L"/d/B.PDF", FileVerdict::Pass},
        {"office", L"/d/c.docx", FileVerdict::Pass},
        {"image", L"/d/p.png", FileVerdict::Pass},
        {"zero bytes", L"/d/empty.pdf", FileVerdict::Empty},
        {"plain text", L"/d/notes.txt", FileVerdict::Unsupported},
        {"missing", L"/d/gone.pdf", FileVerdict::Ignore},
        {"folder", L"/d/folder", FileVerdict::Ignore},
        {"300 characters is an ordinary name", longName, FileVerdict::Pass},
        {"beyond the file system's limit", tooLong, FileVerdict::Ignore},
    };
    for (const auto& row : rows) EXPECT_EQ(CheckFileToAdd(row.path, files.Facts()), row.verdict) << row.label;
}

// Cut to 32 bits, 2^31 becomes -2147483648, 2^32 becomes 0, 2^32 + 1 becomes 1, and 5 TiB (5 *
// 2^40) becomes 0 again.
TEST(AddFileRules, SizesBeyond32BitsPassWhole) {
    // Sizes a 32-bit figure would cut to nothing, to a negative or to a
    // small number.
    const struct {
        const char* label;
        int64_t bytes;
    } rows[] = {
        {"2^31", int64_t{1} << 31},
        {"2^32 (0 in 32 bits)", int64_t{1} << 32},
        {"2^32 + 1 (1 in 32 bits)", (int64_t{1} << 32) + 1},
        {"5 TiB", int64_t{5} << 40},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        FakeFiles files;
        files.sizes = {{L"/d/big.pdf", row.bytes}, {L"/d/big.docx", row.bytes}};
        // A size cut to 0 would show up here as Empty instead of Pass.
        EXPECT_EQ(CheckFileToAdd(L"/d/big.pdf", files.Facts()), FileVerdict::Pass);
        // The same sizes go through the batch plan, as an opening list with nothing listed or
        // shown before. Both a PDF and an office document are taken, so neither kind has a
        // narrower path of its own.
        const BatchAddition plan = PlanBatchAdd({L"/d/big.pdf", L"/d/big.docx"}, {}, {}, true, files.Facts());
        ASSERT_EQ(plan.rows.size(), 2u);
        for (const FilePreviewData& r : plan.rows) {
            // The exact figure is compared because a wrapped size such as 1 would still be
            // accepted as a non-empty file.
            EXPECT_EQ(r.fileSize, row.bytes);
            EXPECT_EQ(r.state, FILE_PREVIEW_ACCEPTED);
        }
    }
}

TEST(AddFileRules, AReadFileBeyond4GiBHasItsWholeSize) {
    // A sparse file: no disk space taken.
    testsupport::TempDir dir("addfile-big");
    const std::string path = dir.path() + "/big.pdf";
    // 4294971392 bytes. Cut to 32 bits this would read 4096, a believable size, which is why the
    // test compares the figure and not just the verdict.
    const int64_t size = (int64_t{1} << 32) + 4096;
    { std::ofstream(path) << "%PDF-1.4"; }
    // The stream's own block has closed it by now, so its 8 bytes are already written. Truncate
    // then lengthens the file with a hole that reads as zeros.
    ASSERT_EQ(truncate(path.c_str(), size), 0);
    const FileFacts facts = RealFileFacts();
    EXPECT_EQ(facts.size(Utf8ToWide(path)), size);
    EXPECT_EQ(CheckFileToAdd(Utf8ToWide(path), facts), FileVerdict::Pass);
}

TEST(AddFileRules, ARepliedPageCountBeyond32BitsIsNotWrapped) {
    // The service's figures of a document as the road takes them: the size
    // is text and stays whole; a page count beyond 32 bits stays unknown (0,
    // counted from the document later), never a wrapped small number.
    PrintFileData file;
    // 4294967299 is 2^32 + 3, so a wrapped page count would come out as 3. 5368709120 is 5 GiB,
    // also beyond 32 bits.
    ASSERT_TRUE(file.FromJson(
        std::string(R"({"printNo":"P1","fileSize":"5368709120","convertPages":4294967299,"status":6})")));
    EXPECT_EQ(file.fileSize.str(), L"5368709120");
    EXPECT_EQ(file.convertPages, 0);
    // An unknown page count does not keep the document from counting as converted.
    EXPECT_TRUE(file.IsConverted());
}

TEST(AddFileRules, OnlyALockedPdfIsRefusedAsEncrypted) {
    // The standard files give lock.pdf the answer 3. The two entries added below show that the
    // same answer is ignored for a .docx, and that a negative answer does not count as locked.
    FakeFiles files = StandardFiles();
    files.pdfOpen[L"/d/c.docx"] = 3;  // never asked: not a PDF
    files.pdfOpen[L"/d/a.pdf"] = -3;  // the component missing lets a PDF through
    EXPECT_EQ(EncryptionVerdict(L"/d/lock.pdf", files.Facts()), FileVerdict::Encrypted);
    EXPECT_EQ(EncryptionVerdict(L"/d/a.pdf", files.Facts()), FileVerdict::Pass);
    EXPECT_EQ(EncryptionVerdict(L"/d/c.docx", files.Facts()), FileVerdict::Pass);
    // The road table further down expects the same split: toast 2 for the encrypted PDF and toast
    // 1 for the empty one.
    EXPECT_EQ(ToastTypeOf(FileVerdict::Encrypted), TOAST_INFO);
    EXPECT_EQ(ToastTypeOf(FileVerdict::Empty), TOAST_FAILURE);
}

// Both edges of the batch are tried: 1 and 2 separate the single road from the batch, 10 and 11
// separate the batch from the refusal.
TEST(AddFileRules, RoadsByCountAndDropsWithoutFolders) {
    EXPECT_EQ(RoadOf(0), AddRoad::Nothing);
    EXPECT_EQ(RoadOf(1), AddRoad::Single);
    EXPECT_EQ(RoadOf(2), AddRoad::Batch);
    EXPECT_EQ(RoadOf(10), AddRoad::Batch);
    EXPECT_EQ(RoadOf(11), AddRoad::TooMany);
    FakeFiles files = StandardFiles();
    // The folder and the missing path fall out while the others keep their order. The text file
    // stays, since a drop is not yet judged by file type.
    EXPECT_EQ(FilesOfDrop({L"/d/folder", L"/d/a.pdf", L"/d/gone", L"/d/notes.txt"}, files.Facts()),
              (std::vector<std::wstring>{L"/d/a.pdf", L"/d/notes.txt"}));
    EXPECT_TRUE(FilesOfDrop({L"/d/folder"}, files.Facts()).empty());
}

namespace {

// Only the path is set and the other fields keep their defaults, which is enough where a test
// counts rows or looks for duplicates.
ArrayStruct<FilePreviewData> Rows(std::initializer_list<const wchar_t*> paths) {
    ArrayStruct<FilePreviewData> rows;
    for (const wchar_t* p : paths) {
        FilePreviewData r;
        r.filePath = p;
        rows.push_back(r);
    }
    return rows;
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the contents.
std::vector<std::wstring> PathsOf(const ArrayStruct<FilePreviewData>& rows) {
    std::vector<std::wstring> out;
    for (const auto& r : rows) out.push_back(r.filePath.str());
    return out;
}

}  // namespace

TEST(AddFileRules, BatchAdditionsAreAllOrNothingWithinTen) {
    FakeFiles files = StandardFiles();
    // The same path eight times: the limit counts entries, not distinct files. With the three new
    // ones that makes 11, one over the limit.
    const std::vector<std::wstring> eightListed(8, L"/j/x.pdf");
    // Opening with eight listed and three new: nothing, silently.
    BatchAddition a =
        PlanBatchAdd({L"/d/a.pdf", L"/d/c.docx", L"/d/p.png"}, eightListed, {}, true, files.Facts());
    EXPECT_TRUE(a.refused);
    EXPECT_FALSE(a.limitMessage);
    EXPECT_TRUE(a.rows.empty());
    // Nine rows and two new of which one is a row: duplicates count.
    const auto nine =
        Rows({L"/r/1", L"/r/2", L"/r/3", L"/r/4", L"/r/5", L"/r/6", L"/r/7", L"/r/8", L"/d/a.pdf"});
    // 9 + 2 = 11 is refused, although dropping the duplicate a.pdf would have left exactly 10. The
    // limit is judged before duplicates are taken out.
    BatchAddition b = PlanBatchAdd({L"/d/a.pdf", L"/d/p.png"}, {}, nine, false, files.Facts());
    EXPECT_TRUE(b.refused);
    EXPECT_TRUE(b.limitMessage);
    // A refusal on an open list hands back the rows it already had, and p.png is not squeezed in
    // as the tenth.
    EXPECT_EQ(b.rows.size(), 9u);
    // The two figures are added: 1 + 9 = 10 is full, 1 + 8 = 9 still has room for one.
    EXPECT_TRUE(BatchFull(1, 9));
    EXPECT_FALSE(BatchFull(1, 8));
}

// One listed file, one row and seven new paths make 9, so the limit lets them through. Two of the
// seven are duplicates, which leaves five new rows beside the old one.
TEST(AddFileRules, BatchRowsAreCheckedSortedAndDuplicatesNamed) {
    FakeFiles files = StandardFiles();
    BatchAddition add = PlanBatchAdd({L"/d/p.png", L"/d/lock.pdf", L"/d/a.pdf", L"/d/notes.txt",
                                      L"/d/empty.pdf", L"/d/a.pdf", L"/j/listed.pdf"},
                                     {L"/j/listed.pdf"}, Rows({L"/d/c.docx"}), false, files.Facts());
    ASSERT_FALSE(add.refused);
    // The row that was there keeps its place at the top. Only the new ones are sorted among
    // themselves, which is why c.docx comes before a.pdf.
    EXPECT_EQ(PathsOf(add.rows), (std::vector<std::wstring>{L"/d/c.docx", L"/d/a.pdf", L"/d/empty.pdf",
                                                            L"/d/lock.pdf", L"/d/notes.txt", L"/d/p.png"}));
    std::map<std::wstring, int> state;
    for (const auto& r : add.rows) state[r.filePath.str()] = r.state;
    EXPECT_EQ(state[L"/d/a.pdf"], FILE_PREVIEW_ACCEPTED);
    EXPECT_EQ(state[L"/d/p.png"], FILE_PREVIEW_ACCEPTED);
    // Locked, unsupported and empty files stay in the list as rows and share one refused state.
    // The plan therefore asks about encryption too, not only about size and type.
    EXPECT_EQ(state[L"/d/lock.pdf"], FILE_PREVIEW_UNSUPPORTED);
    EXPECT_EQ(state[L"/d/notes.txt"], FILE_PREVIEW_UNSUPPORTED);
    EXPECT_EQ(state[L"/d/empty.pdf"], FILE_PREVIEW_UNSUPPORTED);
    // Both kinds of duplicate are named, in the order they were given: a path repeated within the
    // same addition and a path that was already listed.
    EXPECT_EQ(add.duplicates, (std::vector<std::wstring>{L"/d/a.pdf", L"/j/listed.pdf"}));
    // Three names of 12 characters: 38 joined, cut to 30 and "...".
    EXPECT_EQ(
        DuplicateToast(L"%s has been added", {L"/x/abcdefgh.pdf", L"/x/ijklmnop.pdf", L"/x/qrstuvwx.pdf"}),
        L"abcdefgh.pdf,ijklmnop.pdf,qrst... has been added");
}

// ---- the road through fake dialogs --------------------------------------------------------

namespace {

// The first group of fields holds the answers the road will get, the second records what it did.
// By default the user is signed in, has one printer and cancels both dialogs, because the two
// results are empty.
struct RoadFakes {
    bool signedIn = true;
    int printers = 1;
    bool answerAddTo = false;
    std::vector<std::wstring> chosen;
    std::optional<PrintFileData> addTaskResult;
    std::optional<BatchResult> batchResult;
    bool chooseScan = false;
    FakeFiles files = StandardFiles();

    std::vector<std::string> calls;
    std::vector<std::wstring> batchPaths;
    std::vector<bool> acceptingDuringDialogs;
    ArrayStruct<PrintFileData> settingsFiles;
    std::vector<std::wstring> settingsFailed;
    bool settingsHd = false;
    // Must be set before the road opens a dialog: the fake dialogs call through it without a
    // check. It cannot be set earlier than the road's construction, since the road needs the port
    // first.
    CAddFileRoad* road = nullptr;

    // The functions hold pointers to this object and to its files, so the fakes must outlive the
    // road built from the port.
    CAddFileRoad::Port Port() {
        CAddFileRoad::Port p;
        p.signedIn = [this] { return signedIn; };
        p.printerCount = [this] { return printers; };
        p.chooseFiles = [this] { return chosen; };
        p.toast = [this](const wchar_t* text, int type) {
            // Copying each wide character into a char is right for ASCII only, which the messages
            // expected in these tests are.
            calls.push_back("toast " + std::to_string(type) + " " + std::string(text, text + wcslen(text)));
        };
        p.messageBox = [this](const wchar_t* text) {
            calls.push_back("box " + std::string(text, text + wcslen(text)));
        };
        p.askAddPrinter = [this] {
            calls.push_back("ask add printer");
            return answerAddTo;
        };
        p.addPrinter = [this] { calls.push_back("add printer"); };
        p.runAddTask = [this](const std::wstring& path, bool poster, int64_t id) {
            calls.push_back("add task " + std::string(path.begin(), path.end()) +
                            (poster ? " poster " : " ") + std::to_string(id));
            // Asked while the fake dialog is up, so the tests can see that the road takes no drops
            // during a dialog.
            acceptingDuringDialogs.push_back(road->CanDrop());
            return addTaskResult;
        };
        p.runBatch = [this](const std::vector<std::wstring>& paths) {
            calls.push_back("batch " + std::to_string(paths.size()));
            batchPaths = paths;
            acceptingDuringDialogs.push_back(road->CanDrop());
            return batchResult;
        };
        p.refreshPrinters = [this] { calls.push_back("refresh"); };
        p.openPrintSettings = [this](const ArrayStruct<PrintFileData>& f, std::vector<std::wstring> failed,
                                     bool hd) {
            calls.push_back("settings");
            settingsFiles = f;
            settingsFailed = failed;
            settingsHd = hd;
            // True stands for scan printing chosen in the print settings, after which the road
            // shows the scan tip.
            return chooseScan;
        };
        p.scanTip = [this] { calls.push_back("scan tip"); };
        p.facts = files.Facts();
        return p;
    }
};

// An empty print number makes the case of a dialog that ended well but brought no usable document.
PrintFileData Converted(const wchar_t* printNo, const wchar_t* source) {
    PrintFileData f;
    f.printNo = printNo;
    f.sourcePath = source;
    return f;
}

using Calls = std::vector<std::string>;

}  // namespace

// Each row lists the complete calls, so a step that must not happen, such as opening the settings
// after a cancel, fails the comparison just as a missing one does.
TEST(AddFileRoad, SingleFileRoadsEndInTheirMessagesOrTheSettings) {
    const struct {
        const char* label;
        // Null for rows that run with the default answers. The loop tests it first, because
        // calling an empty std::function throws.
        std::function<void(RoadFakes&)> setup;
        std::wstring path;
        Calls calls;
    } rows[] = {
        {"not signed in", [](RoadFakes& f) { f.signedIn = false; }, L"/d/a.pdf", {}},
        {"missing file", nullptr, L"/d/gone.pdf", {}},
        {"empty file", nullptr, L"/d/empty.pdf", {"toast 1 Cannot print empty document!"}},
        {"unsupported",
         nullptr,
         L"/d/notes.txt",
         {"toast 1 Printing files in this format is not supported at the moment"}},
        {"no printer, cancel", [](RoadFakes& f) { f.printers = 0; }, L"/d/a.pdf", {"ask add printer"}},
        {"no printer, add to",
         [](RoadFakes& f) {
             // Adding a printer ends the road: the expected calls stop there, with no add-task
             // dialog following for the file.
             f.printers = 0;
             f.answerAddTo = true;
         },
         L"/d/a.pdf",
         {"ask add printer", "add printer"}},
        {"encrypted", nullptr, L"/d/lock.pdf", {"toast 2 Encrypted PDF files are not supported"}},
        {"cancelled", nullptr, L"/d/a.pdf", {"add task /d/a.pdf 0"}},
        {"converted without print number",
         [](RoadFakes& f) { f.addTaskResult = Converted(L"", L"/d/a.pdf"); },
         L"/d/a.pdf",
         {"add task /d/a.pdf 0"}},
        {"converted",
         [](RoadFakes& f) { f.addTaskResult = Converted(L"P1", L"/d/a.pdf"); },
         L"/d/a.pdf",
         {"add task /d/a.pdf 0", "refresh", "settings"}},
        {"scan printing chosen",
         [](RoadFakes& f) {
             f.addTaskResult = Converted(L"P1", L"/d/a.pdf");
             f.chooseScan = true;
         },
         L"/d/a.pdf",
         {"add task /d/a.pdf 0", "refresh", "settings", "scan tip"}},
    };
    for (const auto& row : rows) {
        RoadFakes fakes;
        if (row.setup) row.setup(fakes);
        CAddFileRoad road(fakes.Port());
        fakes.road = &road;
        road.AddPrintFile(row.path, false, 0);
        EXPECT_EQ(fakes.calls, row.calls) << row.label;
        // Whatever way the road ended, by a message, a cancel or the settings, drops must be
        // accepted again afterwards.
        EXPECT_TRUE(road.CanDrop()) << row.label;
        for (bool accepting : fakes.acceptingDuringDialogs) EXPECT_FALSE(accepting) << row.label;
    }
}

// The path "Poster" is not among the fake files and would be ignored as missing if the file checks
// ran.
TEST(AddFileRoad, PosterSkipsFileChecksButNeedsSignInAndAPrinter) {
    RoadFakes fakes;
    fakes.addTaskResult = Converted(L"P9", L"");
    CAddFileRoad road(fakes.Port());
    fakes.road = &road;
    // 7 * 2^32 + 5 = 30064771077, the number expected in the call below. An id cut to 32 bits
    // would arrive as 5.
    road.AddPrintFile(L"Poster", true, (int64_t{7} << 32) | 5);
    EXPECT_EQ(fakes.calls, (Calls{"add task Poster poster 30064771077", "refresh", "settings"}));
    fakes.calls.clear();
    fakes.printers = 0;
    road.AddPrintFile(L"Poster", true, 1);
    EXPECT_EQ(fakes.calls, (Calls{"ask add printer"}));
}

// The fake batch dialog returns the prepared result whatever paths it is given, so the repeated
// a.pdf only supplies the count.
TEST(AddFileRoad, SeveralFilesGoToTheBatchWithSignInAndLimitChecked) {
    RoadFakes fakes;
    CAddFileRoad road(fakes.Port());
    fakes.road = &road;
    // Eleven: the box and nothing else.
    road.AddPaths(std::vector<std::wstring>(11, L"/d/a.pdf"));
    EXPECT_EQ(fakes.calls, (Calls{"box A maximum of 10 files can be printed in batches"}));
    // Several dropped files while signed out: nothing.
    fakes.calls.clear();
    fakes.signedIn = false;
    // With two paths the batch would be the road, but signed out not even a message is expected.
    road.AddPaths({L"/d/a.pdf", L"/d/p.png"});
    EXPECT_TRUE(fakes.calls.empty());
    // Ten, one of which fails: the settings get the converted one and the failed path.
    fakes.signedIn = true;
    BatchResult batch;
    batch.files.push_back(Converted(L"P1", L"/d/a.pdf"));
    batch.failedPaths = {L"/d/p.png"};
    fakes.batchResult = batch;
    road.AddPaths(std::vector<std::wstring>(10, L"/d/a.pdf"));
    EXPECT_EQ(fakes.calls, (Calls{"batch 10", "refresh", "settings"}));
    EXPECT_EQ(fakes.settingsFailed, (std::vector<std::wstring>{L"/d/p.png"}));
    ASSERT_EQ(fakes.settingsFiles.size(), 1u);
    EXPECT_FALSE(fakes.acceptingDuringDialogs.back());
}

// No batch result is prepared, so the dialog counts as cancelled and the calls end with it. By
// count alone a single file would have gone to the add-task dialog.
TEST(AddFileRoad, HandedOverFilesAreShownInTheBatchDialogEvenAlone) {
    RoadFakes fakes;
    CAddFileRoad road(fakes.Port());
    fakes.road = &road;
    road.AddHandedOver({L"/d/a.pdf"});
    EXPECT_EQ(fakes.calls, (Calls{"batch 1"}));
}

TEST(AddFileRoad, TheHdTileOpensTheSettingsInHighDefinitionOnlyOnItsRoad) {
    RoadFakes fakes;
    fakes.chosen = {L"/d/a.pdf"};
    fakes.addTaskResult = Converted(L"P1", L"/d/a.pdf");
    CAddFileRoad road(fakes.Port());
    fakes.road = &road;
    road.OnBtnAddPrint(true);
    EXPECT_TRUE(fakes.settingsHd);
    // The choice lasts for one road and is cleared when that road returns, otherwise the next
    // ordinary print would inherit it.
    EXPECT_FALSE(road.HighDefinition());
    road.OnBtnAddPrint();
    // The first road left this true, so false here proves that the settings were opened a second
    // time, without high definition.
    EXPECT_FALSE(fakes.settingsHd);
}

// ---- the add-task presenter ----------------------------------------------------------------

namespace {

// Ids start at 10, so a presenter's first task is 10 and the one after a retry is 11.
struct AddTaskFakes {
    int nextId = 10;
    std::vector<int> posted, cancelled, ended;
    int shows = 0;
    CAddTaskPresenter::Port Port() {
        // The port is filled by position, so the order of these functions has to match its
        // members: post, cancel, end, show.
        return {[this](const std::wstring&, bool, int64_t) {
                    posted.push_back(nextId);
                    return nextId++;
                },
                [this](int id) { cancelled.push_back(id); }, [this](int code) { ended.push_back(code); },
                [this] { ++shows; }};
    }
};

}  // namespace

TEST(AddTaskPresenter, FailureThenRetryResetsAndStartsANewTask) {
    AddTaskFakes fakes;
    CAddTaskPresenter p(L"/d/a.pdf", false, 0, fakes.Port());
    p.Start();
    p.OnProgress(10, 42.7);
    // The fraction is cut off, not rounded: 42.7 is shown as 42.
    EXPECT_EQ(p.Progress(), 42);
    // Figures outside int (a transfer of a file beyond 32 bits) are clamped;
    // a figure that is no number changes nothing.
    const struct {
        double percent;
        int shown;
    } figures[] = {{1e12, 100}, {std::nan(""), 100}, {-1e12, 0}, {42.7, 42}};
    // The order of the rows matters. The figure that is no number is expected to show 100 only
    // because the row before it left 100 there.
    for (const auto& f : figures) {
        p.OnProgress(10, f.percent);
        EXPECT_EQ(p.Progress(), f.shown) << f.percent;
    }
    // A code other than 0 is a failure, and no document comes with it. The dialog stays open so
    // that a retry is possible.
    p.OnResult(10, 1, nullptr);
    EXPECT_EQ(p.GetState(), CAddTaskPresenter::State::Failed);
    EXPECT_STREQ(p.StatusText(), L"Print preview failed");
    p.Run(AddTaskAction::Retry);
    EXPECT_EQ(p.GetState(), CAddTaskPresenter::State::Converting);
    EXPECT_EQ(p.Progress(), 0);
    EXPECT_EQ(p.TaskId(), 11);
    EXPECT_STREQ(p.StatusText(), L"Generating print preview");
    // A late word of the first task is not this one's.
    p.OnProgress(10, 90);
    EXPECT_EQ(p.Progress(), 0);
    PrintFileData file;
    file.printNo = L"P7";
    // The answer carries the id of the second task, so it is accepted and ends the dialog with the
    // document kept as its result.
    p.OnResult(11, 0, &file);
    EXPECT_EQ(fakes.ended, (std::vector<int>{kEndOk}));
    EXPECT_EQ(p.Result().printNo.str(), L"P7");
}

// Code 0 alone is not enough: without a document, or with one that has no print number, the dialog
// shows the failure and stays open.
TEST(AddTaskPresenter, SuccessWithoutADocumentIsShownAsAFailure) {
    PrintFileData noNumber;
    const std::vector<const PrintFileData*> results = {nullptr, &noNumber};
    for (const PrintFileData* data : results) {
        AddTaskFakes fakes;
        CAddTaskPresenter p(L"/d/a.pdf", false, 0, fakes.Port());
        p.Start();
        p.OnResult(10, 0, data);
        EXPECT_EQ(p.GetState(), CAddTaskPresenter::State::Failed);
        EXPECT_TRUE(fakes.ended.empty());
    }
}

TEST(AddTaskPresenter, CancelAndCloseCancelTheTaskAndEndWith2) {
    for (AddTaskAction action : {AddTaskAction::Cancel}) {
        AddTaskFakes fakes;
        CAddTaskPresenter p(L"/d/a.pdf", false, 0, fakes.Port());
        p.Start();
        p.Run(action);
        EXPECT_EQ(fakes.cancelled, (std::vector<int>{10}));
        EXPECT_EQ(fakes.ended, (std::vector<int>{kEndCancel}));
        p.OnResult(10, 0, nullptr);  // nothing after the end
        EXPECT_EQ(fakes.ended.size(), 1u);
    }
    // The window's close button and the cancel button lead to the same action, so closing also
    // cancels the running task.
    for (const char* name : {"btn_close", "btn_cancel"})
        EXPECT_EQ(AddTaskRoutes().Find(kEventCommand, std::wstring(name, name + strlen(name)))->action,
                  AddTaskAction::Cancel);
    EXPECT_EQ(AddTaskRoutes().Duplicate(), nullptr);
    AddTaskFakes fakes;
    CAddTaskPresenter poster(L"海报", true, 5, fakes.Port());
    // A poster has a name instead of a path, and the line shows it unchanged, characters outside
    // ASCII included.
    EXPECT_EQ(poster.FileLine(L"海报"), L"海报");
}

// ---- the batch presenter --------------------------------------------------------------------

namespace {

// Ids start at 1 and follow the order of posting, so a test answers the first converted row as
// task 1 and the second as task 2.
struct BatchFakes {
    int nextId = 1;
    std::map<int, std::wstring> posted;
    std::vector<int> cancelled, ended;
    std::vector<std::wstring> deleted;
    int limitBoxes = 0;
    bool confirm = true;
    FakeFiles files = StandardFiles();
    CBatchAddPresenter::Port Port() {
        CBatchAddPresenter::Port p;
        p.post = [this](const std::wstring& path) {
            posted[nextId] = path;
            return nextId++;
        };
        p.cancel = [this](int id) { cancelled.push_back(id); };
        p.chooseFiles = [] { return std::vector<std::wstring>{L"/d/p.png"}; };
        p.limitBox = [this] { ++limitBoxes; };
        p.confirmCancel = [this] { return confirm; };
        p.deleteFile = [this](const std::wstring& path) { deleted.push_back(path); };
        p.end = [this](int code) { ended.push_back(code); };
        p.facts = files.Facts();
        return p;
    }
};

// For /d/a.pdf the copy is /cache/a.pdf. Source and copy differ in their folder, so the tests can
// tell which of the two was deleted.
PrintFileData ConvertedCopy(const wchar_t* source) {
    PrintFileData f = Converted(L"P", source);
    f.convertedPath = std::wstring(L"/cache/") + CUtility::GetFileName(std::wstring(source), true);
    return f;
}

}  // namespace

// The refused text file is never posted: a.pdf becomes task 1 and c.docx task 2. The dialog waits
// for both answers, and one success among them is enough to end it with OK.
TEST(BatchAddPresenter, OkConvertsCheckedRowsAndEndsWhenOneSucceeded) {
    BatchFakes fakes;
    CBatchAddPresenter p({L"/d/a.pdf", L"/d/notes.txt", L"/d/c.docx"}, {}, fakes.Port());
    p.Open();
    ASSERT_EQ(p.Rows().size(), 3u);
    p.OnOk();
    EXPECT_TRUE(p.Busy());
    EXPECT_FALSE(p.CanDrop());
    EXPECT_EQ(p.Rows().size(), 2u);  // the refused row is dropped
    ASSERT_EQ(fakes.posted.size(), 2u);
    const PrintFileData a = ConvertedCopy(L"/d/a.pdf");
    p.OnResult(1, 0, &a);
    EXPECT_TRUE(fakes.ended.empty());
    p.OnResult(2, 1, nullptr);
    EXPECT_EQ(fakes.ended, (std::vector<int>{kEndOk}));
    EXPECT_EQ(p.Converted().size(), 1u);
    EXPECT_EQ(p.Failed(), (std::vector<std::wstring>{L"/d/c.docx"}));
}

TEST(BatchAddPresenter, OfficeDocumentsListedHaveTheirConvertersPrepared) {
    BatchFakes fakes;
    fakes.files.sizes[L"/d/Sheet.XLSX"] = 300;
    fakes.files.sizes[L"/d/empty.docx"] = 0;
    fakes.files.sizes[L"/d/talk.pptx"] = 300;
    // The only dot belongs to the folder. An extension sought in the whole path instead of the
    // file name would take this for a Word document.
    fakes.files.sizes[L"/d.docx/notes"] = 10;
    std::vector<size_t> prepared;
    CBatchAddPresenter::Port port = fakes.Port();
    // The other tests leave this function unset and still open lists with an office document, so
    // the presenter has to work without it.
    port.prepareConverters = [&](size_t office) { prepared.push_back(office); };
    // Counted: accepted Word, Excel and PowerPoint rows (any case); not the
    // PDF, the image, the empty document, the refused text or a folder's dot.
    CBatchAddPresenter p({L"/d/a.pdf", L"/d/c.docx", L"/d/Sheet.XLSX", L"/d/p.png", L"/d/empty.docx",
                          L"/d/notes.txt", L"/d.docx/notes"},
                         {}, port);
    p.Open();
    // The two are c.docx and Sheet.XLSX.
    EXPECT_EQ(prepared, (std::vector<size_t>{2}));
    // A drop adds to what the list holds.
    p.OnDrop({L"/d/talk.pptx"});
    // The figure is the total for the whole list, 2 + 1 = 3, and not just the one document
    // dropped.
    EXPECT_EQ(prepared, (std::vector<size_t>{2, 3}));
    // Nothing to convert by LibreOffice: nothing prepared.
    prepared.clear();
    CBatchAddPresenter images({L"/d/p.png", L"/d/a.pdf"}, {}, port);
    images.Open();
    EXPECT_TRUE(prepared.empty());
}

TEST(BatchAddPresenter, AllFailedStaysOpenAndDeletingTheLastRunningRowCompletes) {
    BatchFakes fakes;
    CBatchAddPresenter p({L"/d/a.pdf", L"/d/c.docx"}, {}, fakes.Port());
    p.Open();
    p.OnOk();
    // With both tasks failed there is nothing to print, so the dialog neither ends nor stays busy,
    // and the user can change the list.
    p.OnResult(1, 1, nullptr);
    p.OnResult(2, 1, nullptr);
    EXPECT_TRUE(fakes.ended.empty());
    EXPECT_FALSE(p.Busy());
    // The next OK drops the failed rows and leaves the dialog open, empty.
    p.OnOk();
    EXPECT_TRUE(p.Rows().empty());
    EXPECT_FALSE(p.Busy());

    BatchFakes second;
    CBatchAddPresenter q({L"/d/a.pdf", L"/d/c.docx"}, {}, second.Port());
    q.Open();
    q.OnOk();
    const PrintFileData a = ConvertedCopy(L"/d/a.pdf");
    q.OnResult(1, 0, &a);
    // Task 2 is still running when its row goes. It is cancelled, nothing is left to wait for, and
    // the earlier success of task 1 lets the dialog end with OK.
    q.OnRowDeleted(2, L"/d/c.docx");
    EXPECT_EQ(second.cancelled, (std::vector<int>{2}));
    EXPECT_EQ(second.ended, (std::vector<int>{kEndOk}));
}

TEST(BatchAddPresenter, CancelAsksThenCancelsAndRemovesConvertedCopies) {
    BatchFakes fakes;
    CBatchAddPresenter p({L"/d/a.pdf", L"/d/c.docx"}, {}, fakes.Port());
    p.Open();
    p.OnOk();
    const PrintFileData a = ConvertedCopy(L"/d/a.pdf");
    // Task 1 is over and task 2 still runs, so a cancel has both things to undo: a task to stop
    // and a finished copy to delete.
    p.OnResult(1, 0, &a);
    // The user answers no to the question: nothing is cancelled and the dialog goes on.
    fakes.confirm = false;
    p.OnCancel();
    EXPECT_TRUE(fakes.ended.empty());
    EXPECT_TRUE(fakes.cancelled.empty());
    fakes.confirm = true;
    p.OnCancel();
    // Only the running task is cancelled. The finished one leaves its copy in the cache, which is
    // deleted, while the user's own file is not touched.
    EXPECT_EQ(fakes.cancelled, (std::vector<int>{2}));
    EXPECT_EQ(fakes.deleted, (std::vector<std::wstring>{L"/cache/a.pdf"}));
    EXPECT_EQ(fakes.ended, (std::vector<int>{kEndCancel}));
}

// The main window closing (a quit, a sign-out) must not wait on a question
// nobody may be there to answer: the list ends at once, its work undone.
TEST(BatchAddPresenter, ACloseOfTheMainWindowEndsWithoutAsking) {
    BatchFakes fakes;
    CBatchAddPresenter p({L"/d/a.pdf", L"/d/c.docx"}, {}, fakes.Port());
    p.Open();
    p.OnOk();
    const PrintFileData a = ConvertedCopy(L"/d/a.pdf");
    p.OnResult(1, 0, &a);
    // A question would now be answered with no and keep the dialog open, so the end expected below
    // shows that none was asked.
    fakes.confirm = false;
    p.OnCancel(false);
    EXPECT_EQ(fakes.cancelled, (std::vector<int>{2}));
    EXPECT_EQ(fakes.deleted, (std::vector<std::wstring>{L"/cache/a.pdf"}));
    EXPECT_EQ(fakes.ended, (std::vector<int>{kEndCancel}));
}

// The button and the drop each bring up the box once, which makes 2, and neither adds a row to the
// ten.
TEST(BatchAddPresenter, FullListAnswersAddAndDropWithTheLimitBox) {
    BatchFakes fakes;
    std::vector<std::wstring> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(L"/t/" + std::to_wstring(i) + L".pdf");
        fakes.files.sizes[ten.back()] = 5;
    }
    CBatchAddPresenter p(ten, {}, fakes.Port());
    p.Open();
    ASSERT_EQ(p.Rows().size(), 10u);
    p.OnBtnAdd();
    p.OnDrop({L"/d/a.pdf"});
    EXPECT_EQ(fakes.limitBoxes, 2);
    EXPECT_EQ(p.Rows().size(), 10u);
}

// Only a password that is not empty and opens the file is accepted. An empty one is wrong even
// when the file opens, and an answer that says nothing about the password is kept apart as
// unchecked.
TEST(PasswordRules, VerdictsFailClosedWhenNothingCouldBeChecked) {
    const struct {
        const char* label;
        std::wstring password;
        int load;
        PasswordVerdict verdict;
    } rows[] = {
        {"empty", L"", 0, PasswordVerdict::Wrong},
        {"opens", L"secret", 0, PasswordVerdict::Accepted},
        {"still locked", L"nope", 3, PasswordVerdict::Wrong},
        {"printing not allowed", L"user", 11, PasswordVerdict::Wrong},
        {"component missing", L"any", -3, PasswordVerdict::Unchecked},
        {"unreadable", L"any", 1, PasswordVerdict::Unchecked},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PasswordVerdictOf(row.password, row.load), row.verdict) << row.label;
}
