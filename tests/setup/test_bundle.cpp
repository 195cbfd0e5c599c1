// The single-file installer: a packed folder runs its setup with the
// arguments given and leaves nothing behind; payloads that do not fit or
// would write outside their folder are refused before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process/process.h"
#include "setup/bundle/bundle.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using zarixbundle::Entry;
using zarixbundle::ParseResult;

namespace {

std::string BundleProgram() {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    return std::string(build ? build : ".") + "/dist/zarix-bundle";
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env) {
    platform::SpawnOptions options;
    options.extraEnv = env;
    int code = -1;
    bool finished = false;
    if (!platform::RunAndWait(program, args, 60000, &finished, &code, options) || !finished) return -1;
    return code;
}

bool IsEmptyFolder(const std::string& folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

}  // namespace

TEST(SetupBundle, RunsThePackedSetupWithItsArgumentsAndRemovesTheUnpackedFolder) {
    TempDir dir("zarixbundle");
    // A setup stand-in: records where it runs, its arguments, a file of its
    // folder and whether the link beside it came along; ends with 3.
    dir.Write("prog/zarix-setup",
              "#!/bin/sh\n"
              "here=$(dirname \"$0\")\n"
              "echo \"$here|$*\" > \"$OUT\"\n"
              "cat \"$here/data/note.txt\" >> \"$OUT\"\n"
              "[ -e \"$here/link\" ] && echo link >> \"$OUT\"\n"
              "exit 3\n");
    ASSERT_EQ(::chmod((dir / "prog/zarix-setup").c_str(), 0755), 0);
    dir.Write("prog/data/note.txt", "note\n");
    fs::create_symlink("/etc/hostname", dir / "prog/link");
    fs::create_directories(dir / "tmp");
    const std::vector<std::string> env = {"OUT=" + dir / "out.txt", "TMPDIR=" + dir / "tmp"};

    const std::string bundle = dir / "zarix-setup";
    ASSERT_EQ(RunProgram(BundleProgram(), {"--pack", dir / "prog", bundle}, env), 0);
    EXPECT_EQ(access(bundle.c_str(), X_OK), 0);

    EXPECT_EQ(RunProgram(bundle, {"install", "--silent"}, env), 3);
    const std::string out = ReadFile(dir / "out.txt");
    EXPECT_EQ(out.rfind(dir / "tmp/zarix-bundle-", 0), 0u) << out;
    EXPECT_NE(out.find("|install --silent\nnote\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("link"), std::string::npos) << "a link was packed";
    EXPECT_TRUE(IsEmptyFolder(dir / "tmp"));

    // A damaged bundle (a byte of its packed folder lost in transit) runs
    // nothing.  The byte is taken from the packed entries, not from the
    // unpacking program in front of them, whose own damage would be a crash
    // of any program.
    std::string bytes = ReadFile(bundle);
    bytes.erase(bytes.size() - zarixbundle::kTrailerSize - 3, 1);
    dir.Write("damaged", bytes);
    ASSERT_EQ(::chmod((dir / "damaged").c_str(), 0755), 0);
    fs::remove(dir / "out.txt");
    EXPECT_EQ(RunProgram(dir / "damaged", {"install"}, env), 1);
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_TRUE(IsEmptyFolder(dir / "tmp"));

    // A download cut short loses the trailer: damaged too, not a usage
    // error of the bare program.
    const std::string whole = ReadFile(bundle);
    const std::string program = ReadFile(BundleProgram());
    const struct {
        const char* label;
        size_t cut;  // bytes lost at the end
    } cuts[] = {
        {"the last byte", 1},
        {"the trailer", zarixbundle::kTrailerSize},
        {"half of the packed folder", (whole.size() - program.size()) / 2},
        {"all of the packed folder and a byte of the program", whole.size() - program.size() + 1},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.label);
        dir.Write("cut", whole.substr(0, whole.size() - cut.cut));
        ASSERT_EQ(::chmod((dir / "cut").c_str(), 0755), 0);
        EXPECT_EQ(RunProgram(dir / "cut", {"install"}, env), 1);
        EXPECT_FALSE(fs::exists(dir / "out.txt"));
        EXPECT_TRUE(IsEmptyFolder(dir / "tmp"));
    }
    // The bare program itself still answers its usage.
    EXPECT_EQ(RunProgram(BundleProgram(), {"install"}, env), 2);
}

TEST(SetupBundle, PayloadsThatDoNotFitOrLeaveTheirFolderAreRefused) {
    const std::string program =
        "\x7f"
        "ELF-program";
    auto bundle = [&](const std::vector<Entry>& entries) {
        return program + zarixbundle::EncodePayload(entries, program.size());
    };
    const Entry folder{zarixbundle::kKindFolder, 0755, "data", ""};
    const Entry file{zarixbundle::kKindFile, 0755, "data/a.txt", "abc"};
    auto named = [](const std::string& name) { return Entry{zarixbundle::kKindFile, 0644, name, "x"}; };
    const std::string good = bundle({folder, file});
    std::string shortened = good;
    shortened.erase(program.size() + 30, 1);
    std::string oversized = good;
    oversized[program.size() + 12] = 'A';  // the folder's data length
    std::string unknownKind = good;
    unknownKind[program.size()] = 7;
    // A file entry "data" with its bytes, made a folder.
    std::string folderWithData = bundle({Entry{zarixbundle::kKindFile, 0755, "data", "abc"},
                                         Entry{zarixbundle::kKindFile, 0644, "data/a", "x"}});
    folderWithData[program.size()] = static_cast<char>(zarixbundle::kKindFolder);

    const struct {
        const char* label;
        std::string bytes;
        ParseResult result;
    } rows[] = {
        {"the bare program", program, ParseResult::NoPayload},
        {"a folder and its file", good, ParseResult::Ok},
        {"a byte lost", shortened, ParseResult::Malformed},
        {"a length beyond the payload", oversized, ParseResult::Malformed},
        {"an unknown kind", unknownKind, ParseResult::Malformed},
        {"a folder carrying data", folderWithData, ParseResult::Malformed},
        {"a file before its folder", bundle({file, folder}), ParseResult::Malformed},
        {"up and out", bundle({named("../x")}), ParseResult::Malformed},
        {"up inside a path", bundle({folder, named("data/../../x")}), ParseResult::Malformed},
        {"absolute", bundle({named("/etc/x")}), ParseResult::Malformed},
        {"empty component", bundle({folder, named("data//x")}), ParseResult::Malformed},
        {"dot component", bundle({folder, named("data/./x")}), ParseResult::Malformed},
        {"empty name", bundle({named("")}), ParseResult::Malformed},
        {"a NUL in the name", bundle({named(std::string("a\0b", 3))}), ParseResult::Malformed},
    };
    for (const auto& row : rows) {
        std::vector<Entry> entries;
        EXPECT_EQ(zarixbundle::ParseBundle(row.bytes, &entries), row.result) << row.label;
    }
    std::vector<Entry> entries;
    ASSERT_EQ(zarixbundle::ParseBundle(good, &entries), ParseResult::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, "data/a.txt");
    EXPECT_EQ(entries[1].data, "abc");
    EXPECT_EQ(entries[1].mode, 0755u);

    // Unpacking never writes through something already there.
    TempDir dir("zarixunpack");
    fs::create_directories(dir / "data");
    EXPECT_FALSE(zarixbundle::Unpack(entries, dir.path()));
    fs::remove(dir / "data");
    fs::create_directory(dir / "data");
    fs::create_symlink("/tmp/elsewhere", dir / "data/a.txt");
    EXPECT_FALSE(zarixbundle::Unpack({file}, dir.path()));
    fs::remove(dir / "data/a.txt");
    dir.Write("data/a.txt", "mine");
    EXPECT_FALSE(zarixbundle::Unpack({file}, dir.path()));
    EXPECT_EQ(ReadFile(dir / "data/a.txt"), "mine");
}
