// Names on the road that are hard to carry as wide text: bytes that are not
// UTF-8 (a Latin-1 name dropped, on the first start's command line or handed
// over by a second start) reach the file through a link with a lossless
// shown name, and a path of 300 characters and more passes the checks uncut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "desktop/addfile/addfilerules.h"
#include "desktop/addfile/droptarget.h"
#include "desktop/addfile/namealias.h"
#include "desktop/main/handover.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(AddFileNames, ShownFormDecodesUtf8AndWritesOtherBytesAsHex) {
    struct Row {
        const char* label;
        std::string bytes;
        std::wstring shown;
    };
    const Row rows[] = {
        {"plain", "report.pdf", L"report.pdf"},
        {"Chinese UTF-8", "\xE6\x8A\xA5\xE5\x91\x8A.pdf", L"报告.pdf"},
        {"Latin-1 bytes", "r\xE9sum\xE9.pdf", L"r%E9sum%E9.pdf"},
        {"cut-off sequence", "a\xE6\x8A.pdf", L"a%E6%8A.pdf"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         L"a%C0%AFb"},
        {"encoded surrogate", "\xED\xA0\x80", L"%ED%A0%80"},
        {"valid next to invalid", "\xFF\xE6\x8A\xA5", L"%FF报"},
    };
    for (const Row& row : rows) EXPECT_EQ(ShownFormOfBytes(row.bytes), row.shown) << row.label;
}

TEST(AddFileNames, ANameThatIsNotUtf8IsReachedThroughALink) {
    testsupport::TempDir dir("addfile-names");
    const std::string original = dir.path() + "/r\xE9sum\xE9.pdf";
    std::ofstream(original, std::ios::binary) << "%PDF-1.4 the original bytes";
    const std::wstring folder = Utf8ToWide(dir.path() + "/links");

    const std::wstring reached = ReachablePathOfBytes(original, folder);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(fs::path(WideToUtf8(reached)).filename().string(), "r%E9sum%E9.pdf");
    EXPECT_TRUE(IsPathExist(reached.c_str()));
    EXPECT_EQ(ReadAll(WideToUtf8(reached)), "%PDF-1.4 the original bytes");
    EXPECT_EQ(fs::status(dir.path() + "/links").permissions() & fs::perms::all, fs::perms::owner_all);
    // The checks of the road see the file itself.
    EXPECT_EQ(CheckFileToAdd(reached, RealFileFacts()), FileVerdict::Pass);

    // A relative name is linked by its absolute name.
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::wstring relative = ReachablePathOfBytes("r\xE9sum\xE9.pdf", folder);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(ReadAll(WideToUtf8(relative)), "%PDF-1.4 the original bytes");
    EXPECT_NE(relative, reached);  // each link in its own folder

    // UTF-8 names are used as they are; missing names give nothing.
    const std::string utf8 = dir.path() + "/\xE6\x8A\xA5\xE5\x91\x8A.pdf";
    std::ofstream(utf8) << "x";
    EXPECT_EQ(ReachablePathOfBytes(utf8, folder), Utf8ToWide(utf8));
    EXPECT_TRUE(ReachablePathOfBytes(dir.path() + "/missing\xE9.pdf", folder).empty());
    EXPECT_TRUE(ReachablePathOfBytes(std::string("a\0b", 3), folder).empty());

    // The program removes its cache folder at the end: the links go, the
    // files they point at stay.
    ASSERT_TRUE(DeleteDirectoryTree(folder.c_str()));
    EXPECT_FALSE(fs::exists(dir.path() + "/links"));
    EXPECT_EQ(ReadAll(original), "%PDF-1.4 the original bytes");
}

TEST(AddFileNames, ADroppedNameThatIsNotUtf8GoesOnAsItsLink) {
    const auto link = [](const std::string& bytes) { return L"/links/" + ShownFormOfBytes(bytes); };
    const auto none = [](const std::string&) { return std::wstring(); };
    struct Row {
        const char* label;
        SOUI::SDropFiles list;
        CDropTargetBase::NameReacher reach;
        std::vector<std::wstring> names;
    };
    const Row rows[] = {
        {"wide names only", {{L"/d/a.pdf", L"/d/报.pdf"}, {}}, link, {L"/d/a.pdf", L"/d/报.pdf"}},
        {"Latin-1 beside UTF-8",
         {{L"/d/r\uFFFDsum\uFFFD.pdf", L"/d/报.pdf"}, {"/d/r\xE9sum\xE9.pdf", "/d/\xE6\x8A\xA5.pdf"}},
         link,
         {L"/links//d/r%E9sum%E9.pdf", L"/d/报.pdf"}},
        {"unreachable left out",
         {{L"/d/\uFFFD.pdf", L"/d/a.pdf"}, {"/d/\xE9.pdf", "/d/a.pdf"}},
         none,
         {L"/d/a.pdf"}},
    };
    for (const Row& row : rows) EXPECT_EQ(NamesOfDroppedList(row.list, row.reach), row.names) << row.label;
}

TEST(AddFileNames, AFirstStartsArgumentThatIsNotUtf8ReachesItsFile) {
    testsupport::TempDir dir("addfile-args");
    const std::string latin1 = dir.path() + "/r\xE9sum\xE9.pdf";
    std::ofstream(latin1, std::ios::binary) << "%PDF-1.4 first";
    const std::wstring folder = Utf8ToWide(dir.path() + "/links");
    const auto reach = [&](const std::string& bytes) { return ReachablePathOfBytes(bytes, folder); };
    const std::string missing = dir.path() + "/gone\xE9.pdf";
    const ProgramStart start = StartOf({"-hide", latin1, missing, "/d/\xE6\x8A\xA5.pdf"}, reach);
    // The missing one is left out; the others keep their order.
    EXPECT_TRUE(start.hidden);
    EXPECT_FALSE(start.verySilent);
    ASSERT_EQ(start.files.size(), 2u);
    EXPECT_EQ(fs::path(WideToUtf8(start.files[0])).filename().string(), "r%E9sum%E9.pdf");
    EXPECT_EQ(ReadAll(WideToUtf8(start.files[0])), "%PDF-1.4 first");
    EXPECT_EQ(start.files[1], L"/d/报.pdf");
    // Without a way to reach it nothing of the start is printed.
    EXPECT_TRUE(StartOf({"-hide", latin1}).files.empty());
    // Relative names are joined to the folder the program was started in,
    // whatever they look like; only the program's options are left as they
    // are.
    EXPECT_EQ(
        AbsoluteArguments({"-hide", "a.pdf", "/b.pdf", "\"c d.pdf\"", "-report.pdf", "-Close"}, "/home/u"),
        (std::vector<std::string>{"-hide", "/home/u/a.pdf", "/b.pdf", "/home/u/\"c d.pdf\"",
                                  "/home/u/-report.pdf", "-Close"}));
}

TEST(AddFileNames, AHandOverWithANameThatIsNotUtf8KeepsEveryArgument) {
    const auto link = [](const std::string& bytes) { return L"/links/" + ShownFormOfBytes(bytes); };
    const auto none = [](const std::string&) { return std::wstring(); };
    struct Row {
        const char* label;
        std::vector<std::string> args;
        UndecodableArgument undecodable;
        HandOverAction action;
        std::vector<std::wstring> files;
    };
    const Row rows[] = {
        {"refused without a way to name it", {"/d/r\xE9sum\xE9.pdf"}, nullptr, HandOverAction::Refused, {}},
        {"one name, linked",
         {"/d/r\xE9sum\xE9.pdf"},
         link,
         HandOverAction::Files,
         {L"/links//d/r%E9sum%E9.pdf"}},
        {"valid names kept beside it",
         {"/d/a.pdf", "/d/\xE9.pdf", "/d/\xE6\x8A\xA5.pdf"},
         link,
         HandOverAction::Files,
         {L"/d/a.pdf", L"/links//d/%E9.pdf", L"/d/报.pdf"}},
        {"quotes are part of the name",
         {"/d/\"\xE9.pdf\"", "/d/a.pdf"},
         link,
         HandOverAction::Files,
         {L"/links//d/\"%E9.pdf\"", L"/d/a.pdf"}},
        {"nothing reachable", {"/d/\xE9.pdf"}, none, HandOverAction::Refused, {}},
        {"UTF-8 unchanged", {"/d/a.pdf"}, link, HandOverAction::Files, {L"/d/a.pdf"}},
    };
    for (const Row& row : rows) {
        const HandOver got =
            DecideHandOver(kHandOverArguments, BuildHandOverPayload(row.args), row.undecodable);
        EXPECT_EQ(got.action, row.action) << row.label;
        EXPECT_EQ(got.files, row.files) << row.label;
    }
}

TEST(AddFileNames, ASecondStartSendsRelativeNamesJoinedToItsFolder) {
    const auto link = [](const std::string& bytes) { return L"/links/" + ShownFormOfBytes(bytes); };
    struct Row {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::wstring> files;
    };
    const Row rows[] = {
        {"one relative", {"a b.pdf"}, {L"/home/u/docs/a b.pdf"}},
        {"quoted relative", {"\"sub/a.pdf\""}, {L"/home/u/docs/\"sub/a.pdf\""}},
        {"a relative name that starts like an option", {"-report.pdf"}, {L"/home/u/docs/-report.pdf"}},
        {"options left out, absolute names as given",
         {"-hide", "/tmp/a.pdf", "../b.pdf"},
         {L"/tmp/a.pdf", L"/home/u/docs/../b.pdf"}},
        {"bytes that are not UTF-8 kept", {"r\xE9sum\xE9.pdf"}, {L"/links//home/u/docs/r%E9sum%E9.pdf"}},
    };
    for (const Row& row : rows) {
        const HandOver got =
            DecideHandOver(kHandOverArguments, BuildHandOverPayload(row.args, "/home/u/docs"), link);
        EXPECT_EQ(got.action, HandOverAction::Files) << row.label;
        EXPECT_EQ(got.files, row.files) << row.label;
    }
    // By default the sender's own working folder.
    EXPECT_EQ(DecideHandOver(kHandOverArguments, BuildHandOverPayload({"a.pdf"})).files,
              std::vector<std::wstring>{Utf8ToWide(fs::current_path().string() + "/a.pdf")});
}

TEST(AddFileNames, APathOf300CharactersPassesUncut) {
    testsupport::TempDir dir("addfile-long");
    // Folders of 100 characters: the path passes 300 characters, each name
    // within the file system's limit.
    std::string path = dir.path();
    for (int i = 0; i < 3; ++i) path += "/" + std::string(100, static_cast<char>('a' + i));
    fs::create_directories(path);
    path += "/" + std::string(60, 'n') + "\xE6\x8A\xA5.pdf";
    std::ofstream(path) << "%PDF-1.4";
    const std::wstring wide = Utf8ToWide(path);
    ASSERT_GT(wide.size(), 300u);
    EXPECT_FALSE(PathTooLong(wide));
    EXPECT_EQ(CheckFileToAdd(wide, RealFileFacts()), FileVerdict::Pass);
    EXPECT_EQ(FilesOfDrop({wide}, RealFileFacts()), std::vector<std::wstring>{wide});
}
