/*
 * Checks the path, folder and file helpers of CUtility against real files. Almost every test
 * builds its own temporary folder, lets the helpers work in it, and then looks at the result with
 * separate readers or with stat, so that a helper is not judged by its own answer alone. The cases
 * dwell on the edges: names without a dot, links that form a loop, missing files, byte order marks
 * and file modes. Within a test the order of steps matters, since later checks rely on files that
 * earlier ones left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "coretesthelpers.h"

using coretest::TempDir;
using SOUI::SStringW;

TEST(UtilityPaths, SplittingPaths) {
    struct Case {
        const wchar_t* path;
        // Result with the flag false: the name is cut at its first dot, so "report.final.pdf"
        // gives "report".
        const wchar_t* name;
        const wchar_t* nameExt;
        // Cut at the last dot instead, giving "report.final". A name without a dot gives an empty
        // text here, not the name.
        const wchar_t* noExt;
        // Backslashes come back as "/", and the closing separator is kept; without a folder the
        // result is empty.
        const wchar_t* dir;
        // When the file name has no dot the whole input comes back unchanged, backslashes
        // included. A caller cannot take a non-empty result as proof of an extension.
        const wchar_t* ext;
    } cases[] = {
        {L"C:/docs/report.final.pdf", L"report", L"report.final.pdf", L"report.final", L"C:/docs/", L"pdf"},
        {L"C:\\docs\\report.final.pdf", L"report", L"report.final.pdf", L"report.final", L"C:/docs/", L"pdf"},
        {L"/home/u/a.pdf", L"a", L"a.pdf", L"a", L"/home/u/", L"pdf"},
        // A name without a dot is the name itself, never the whole path.
        {L"C:\\docs\\readme", L"readme", L"readme", L"", L"C:/docs/", L"C:\\docs\\readme"},
        {L"readme", L"readme", L"readme", L"", L"", L"readme"},
        // A text without a separator is its own file name, whatever the flag.
        {L"a.pdf", L"a.pdf", L"a.pdf", L"a", L"", L"pdf"},
        {L"report.final.pdf", L"report.final.pdf", L"report.final.pdf", L"report.final", L"", L"pdf"},
        // A dot in a folder name is no extension of the file.
        {L"/srv/v1.2/notes", L"notes", L"notes", L"", L"/srv/v1.2/", L"/srv/v1.2/notes"},
        {L"", L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        std::string p = WideToUtf8(c.path);
        // GetFileName is called with an SStringW, a plain pointer and a std::wstring, so that the
        // ways of passing a path agree.
        EXPECT_EQ(CUtility::GetFileName(SStringW(c.path), false), c.name) << p;
        EXPECT_EQ(CUtility::GetFileName(c.path, true), c.nameExt) << p;
        EXPECT_EQ(CUtility::GetFileName(std::wstring(c.path), false), c.name) << p;
        EXPECT_EQ(CUtility::GetFileNameWithoutExt(c.path), c.noExt) << p;
        EXPECT_EQ(CUtility::GetFileDir(c.path), c.dir) << p;
        EXPECT_EQ(CUtility::GetFileExt(c.path), c.ext) << p;
    }
    std::wstring exe = CUtility::GetExeDir();
    ASSERT_FALSE(exe.empty());
    // This folder has no closing "/", while GetModuleDir's has one; joining a file name needs the
    // separator in the first case only.
    EXPECT_NE(exe.back(), L'/');
    EXPECT_EQ(exe + L"/", GetModuleDir());
}

TEST(UtilityPaths, FoldersAndMoves) {
    TempDir dir;
    // An empty path is a failure, but a folder that already exists, such as "/", is a success.
    EXPECT_FALSE(CUtility::CreateDirectoryTree(L""));
    EXPECT_TRUE(CUtility::CreateDirectoryTree(L"/"));
    EXPECT_TRUE(CUtility::CreateDirectoryTree(dir.W("x/y/z")));
    EXPECT_TRUE(IsDirectory(dir.W("x/y/z").c_str()));
    // Linux does not let folders be made under /proc, so this fails even for root.
    EXPECT_FALSE(CUtility::CreateDirectoryTree(L"/proc/no-such-dir/sub"));

    dir.Write("src.txt", "new");
    dir.Write("dst.txt", "old");
    EXPECT_TRUE(CUtility::MoveFileReplace(dir.W("src.txt"), dir.W("dst.txt")));
    EXPECT_EQ(coretest::ReadBytes(dir / "dst.txt"), "new");
    EXPECT_FALSE(coretest::Exists(dir / "src.txt"));
    // A folder in the target's place goes first.
    dir.Write("src2.txt", "2");
    // "x" still holds y/z from above, so the whole tree has to be removed, not just an empty
    // folder.
    EXPECT_TRUE(CUtility::MoveFileReplace(dir.W("src2.txt"), dir.W("x")));
    EXPECT_EQ(coretest::ReadBytes(dir / "x"), "2");
    // A missing source must be noticed before the target is touched, or dst.txt would be lost for
    // nothing.
    EXPECT_FALSE(CUtility::MoveFileReplace(dir.W("missing"), dir.W("dst.txt")));
    EXPECT_EQ(coretest::ReadBytes(dir / "dst.txt"), "new");
    // Moving a file onto itself keeps it.
    EXPECT_TRUE(CUtility::MoveFileReplace(dir.W("dst.txt"), dir.W("dst.txt")));
    EXPECT_EQ(coretest::ReadBytes(dir / "dst.txt"), "new");
}

TEST(UtilityPaths, WalksAndUniqueNames) {
    TempDir dir;
    ::mkdir((dir / "a").c_str(), 0700);
    ::mkdir((dir / "a/b.d").c_str(), 0700);
    dir.Write("top.PDF", "");
    dir.Write("a/one.pdf", "");
    dir.Write("a/two.txt", "");
    dir.Write("a/b.d/three.pdf", "");
    // The link points back to the top folder, so a walk that followed it would come round again
    // and again.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "a/loop").c_str()), 0);  // must not be entered

    std::vector<std::string> all;
    CUtility::ListFilesRecursive(dir.path(), all);
    std::sort(all.begin(), all.end());
    // The link itself is not reported either: four files, and no "a/loop".
    EXPECT_EQ(all, (std::vector<std::string>{dir / "a/b.d/three.pdf", dir / "a/one.pdf", dir / "a/two.txt",
                                             dir / "top.PDF"}));

    std::vector<std::string> again;
    // A closing "/" on the start folder must not turn up doubled in the paths.
    CUtility::ListFilesRecursive(dir.path() + "/", again);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, all);

    std::vector<std::wstring> found{L"stale"};
    // "*.*" also matches names without a dot, as on Windows; otherwise "a" would not be entered.
    // The old entry "stale" has to go, so the list is emptied first.
    CUtility::FindFiles(dir.W(), L"*.*", found);
    EXPECT_EQ(found.size(), 5u);  // every file; the loop link is listed, not entered
    CUtility::FindFiles(dir.W(), L"*.pdf", found);
    std::sort(found.begin(), found.end());
    // The pattern also decides which folders are entered: "a" is not.
    EXPECT_EQ(found, std::vector<std::wstring>{dir.W("top.PDF")});
    CUtility::FindFiles(dir.W("missing"), L"*", found);
    EXPECT_TRUE(found.empty());

    dir.Write("out.pdf", "");
    EXPECT_EQ(CUtility::GetUniqueFilePath(dir.W("new.pdf")), dir.W("new.pdf"));
    // The number goes before the extension and counts up from 1 to the first free name.
    EXPECT_EQ(CUtility::GetUniqueFilePath(dir.W("out.pdf")), dir.W("out(1).pdf"));
    dir.Write("out(1).pdf", "");
    EXPECT_EQ(CUtility::GetUniqueFilePath(dir.W("out.pdf")), dir.W("out(2).pdf"));
    dir.Write("noext", "");
    EXPECT_EQ(CUtility::GetUniqueFilePath(dir.W("noext")), dir.W("noext(1)"));
    // The dot of a folder name is not taken for the extension.
    dir.Write("a/b.d/notes", "");
    EXPECT_EQ(CUtility::GetUniqueFilePath(dir.W("a/b.d/notes")), dir.W("a/b.d/notes(1)"));
    // A name longer than the file system takes is shortened to one it takes.
    std::wstring longName(300, L'名');
    SStringW unique = CUtility::GetUniqueFilePath(dir.W() + L"/" + longName + L".pdf");
    std::wstring name = CUtility::GetFileName(unique.str(), true);
    EXPECT_LE(WideToUtf8(name).size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), L".pdf");
    // Writing the file proves that the file system really accepts the shortened name.
    EXPECT_TRUE(CUtility::WriteFileData("x", unique));
}

TEST(UtilityTextFiles, ReadByByteOrderMark) {
    TempDir dir;
    // The character U+1F600 does not fit in 16 bits, so the UTF-16 cases have to handle a
    // surrogate pair. The space after it also ends the hex escape.
    const std::wstring text = L"名字=值 \x1F600 end";
    struct Case {
        const char* file;
        std::string bytes;
        int encoding;
    } cases[] = {
        {"utf8bom.txt", "\xEF\xBB\xBF" + WideToUtf8(text), CUtility::TEXT_UTF8_BOM},
        {"utf16le.txt", "\xFF\xFE" + WideToUtf16Bytes(text, false), CUtility::TEXT_UTF16LE_BOM},
        {"utf16be.txt", "\xFE\xFF" + WideToUtf16Bytes(text, true), CUtility::TEXT_UTF16BE_BOM},
        {"plain.txt", WideToUtf8(text), CUtility::TEXT_NO_BOM},
    };
    for (const auto& c : cases) {
        std::wstring path = Utf8ToWide(dir.Write(c.file, c.bytes));
        EXPECT_EQ(CUtility::DetectTextEncoding(path), c.encoding) << c.file;
        // The mark tells the encoding and is not part of the text.
        EXPECT_EQ(CUtility::ReadTextFile(path), text) << c.file;
    }
    // Without a mark and not valid UTF-8: GBK.
    std::wstring gbk = Utf8ToWide(dir.Write("gbk.txt", "\xD6\xD0\xCE\xC4 abc"));
    EXPECT_EQ(CUtility::ReadTextFile(gbk), L"中文 abc");
    // A missing file is reported as UTF-8 with a mark, so this answer does not show that a file
    // exists.
    EXPECT_EQ(CUtility::DetectTextEncoding(dir.W("missing")), CUtility::TEXT_UTF8_BOM);
    EXPECT_EQ(CUtility::ReadTextFile(dir.W("missing")), L"");
    EXPECT_EQ(CUtility::ReadTextFile(dir.W()), L"");
    // One byte is too short for the two-byte mark FF FE and must not be taken for it.
    EXPECT_EQ(CUtility::DetectTextEncoding(Utf8ToWide(dir.Write("short", "\xFF"))), CUtility::TEXT_NO_BOM);
    // The length is given because a zero byte would end the literal; the reader must not stop
    // there either.
    EXPECT_EQ(CUtility::ReadFileText(dir.Write("zeros", std::string("a\0b", 3))), std::string("a\0b", 3));
    EXPECT_EQ(CUtility::ReadFileText(dir / "missing"), "");
}

TEST(UtilityTextFiles, WritersReportTheRealOutcome) {
    TempDir dir;
    ::umask(022);
    std::wstring path = dir.W("config.json");
    const std::wstring text = L"{\"账号\":\"x\"}";
    ASSERT_TRUE(CUtility::WriteTextFileUtf8(path, text));
    EXPECT_EQ(coretest::ReadBytes(dir / "config.json"), WideToUtf8(text));  // no mark
    EXPECT_EQ(CUtility::ReadTextFile(path), text);
    struct stat st;
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    // Under the umask 022 set above, a file created in the usual way with 0666 would end up as
    // 0644. Getting 0600 shows that the writer asks for the narrower mode itself.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // user data stays private
    // Replacing keeps a file's own mode.
    ::chmod((dir / "config.json").c_str(), 0640);
    ASSERT_TRUE(CUtility::WriteTextFileUtf8(path, L"second"));
    ASSERT_EQ(::stat((dir / "config.json").c_str(), &st), 0);
    // The mode was changed to 0640 in between, so a replacement that started from a new file's
    // 0600 would show here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CUtility::ReadTextFile(path), L"second");

    // Failures answer false and leave nothing behind.
    EXPECT_FALSE(CUtility::WriteTextFileUtf8(dir.W("no/such/folder/f.txt"), L"x"));
    EXPECT_FALSE(CUtility::WriteTextFileUtf8(dir.W(), L"x"));
    EXPECT_FALSE(CUtility::WriteFileData("x", SStringW(L"")));
    // The whole folder is listed, so a half-written or temporary file under any name would be
    // found.
    std::vector<std::string> left;
    CUtility::ListFilesRecursive(dir.path(), left);
    EXPECT_EQ(left, std::vector<std::string>{dir / "config.json"});

    // Seven bytes with a zero and a line break among them: the writer must neither stop early nor
    // translate line ends.
    std::string binary("\x89PNG\0\r\n", 7);
    ASSERT_TRUE(CUtility::WriteFileData(binary, dir.W("qr.png")));
    EXPECT_EQ(coretest::ReadBytes(dir / "qr.png"), binary);
}

TEST(UtilityPaths, ProgramFolders) {
    TempDir dir;
    coretest::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    std::wstring base = dir.W("data/Zarix Software/ZarixPrinter/");
    EXPECT_EQ(CUtility::GetAppDataDir(), base);
    // Has to be checked before the next two calls: they create their folders, and the base folder
    // along with them.
    EXPECT_FALSE(IsPathExist(base.c_str()));  // not created
    EXPECT_EQ(CUtility::GetCacheDir(), base + L"Cache/");
    EXPECT_EQ(CUtility::GetFeatureDir(), base + L"Feature/");
    EXPECT_TRUE(IsDirectory((base + L"Cache").c_str()));
    EXPECT_TRUE(IsDirectory((base + L"Feature").c_str()));
    // Where this folder lies depends on the user's system, so only its presence in the answer is
    // checked.
    EXPECT_FALSE(CUtility::GetDocumentsDir().empty());
}
