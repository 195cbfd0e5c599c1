#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fileops.h"
#include "common/textencoding.h"
#include "coretesthelpers.h"

using coretest::Exists;
using coretest::TempDir;

namespace {
std::wstring W(const std::string& s) {
    return Utf8ToWide(s);
}
}  // namespace

TEST(FileOps, ExistenceIsTheExactPath) {
    TempDir dir;
    dir.Write("a.txt", "x");
    ::mkdir((dir / "sub").c_str(), 0700);
    struct Case {
        std::string path;
        bool exists, isDir;
    } cases[] = {
        {dir / "a.txt", true, false},
        {dir / "sub", true, true},
        {dir / "sub/", true, true},     // one trailing "/" is ignored
        {dir / "*.txt", false, false},  // no wildcard matching
        {dir / "a.tx?", false, false},
        {dir / "missing", false, false},
        {"", false, false},
        {std::string(5000, 'a'), false, false},  // longer than the system allows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPathExist(W(c.path).c_str()), c.exists) << c.path;
        EXPECT_EQ(IsDirectory(W(c.path).c_str()), c.isDir) << c.path;
    }
    EXPECT_FALSE(IsPathExist(nullptr));
    // A dangling link is an entry of its own.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    EXPECT_TRUE(IsPathExist(dir.W("dangling").c_str()));
}

TEST(FileOps, CreateDirectoryTree) {
    TempDir dir;
    std::string deep = dir / "a/b/c";
    EXPECT_TRUE(CreateDirectoryTree(W(deep).c_str()));
    EXPECT_TRUE(IsDirectory(W(deep).c_str()));
    struct stat st;
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(CreateDirectoryTree(W(dir / "x//y/").c_str()));
    EXPECT_TRUE(IsDirectory(W(dir / "x/y").c_str()));
    EXPECT_TRUE(CreateDirectoryTree(L"/"));
    EXPECT_FALSE(CreateDirectoryTree(L""));
    // Paths beyond the classic 260 characters work; the limit is the system's.
    std::string longPath = dir.path();
    while (longPath.size() < 600) longPath += "/" + std::string(60, 'd');
    EXPECT_TRUE(CreateDirectoryTree(W(longPath).c_str()));
    EXPECT_TRUE(IsPathExist(W(longPath + "/").c_str()));
    EXPECT_TRUE(DeleteDirectoryTree(W(dir / std::string(60, 'd')).c_str()));
    // A file in the way.
    dir.Write("file", "x");
    EXPECT_FALSE(CreateDirectoryTree(W(dir / "file/sub").c_str()));
}

TEST(FileOps, DeleteTreeStaysInsideTheTree) {
    TempDir dir;
    // Outside the tree: a folder with a file that must survive.
    ::mkdir((dir / "outside").c_str(), 0700);
    dir.Write("outside/keep.txt", "keep");
    ::mkdir((dir / "tree").c_str(), 0700);
    ::mkdir((dir / "tree/sub").c_str(), 0700);
    dir.Write("tree/sub/f.txt", "x");
    dir.Write("tree/g.txt", "y");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/link-to-dir").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/keep.txt").c_str(), (dir / "tree/sub/link-to-file").c_str()), 0);

    EXPECT_TRUE(DeleteDirectoryTree(dir.W("tree").c_str()));
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(coretest::ReadBytes(dir / "outside/keep.txt"), "keep");

    // A path that is itself a link is refused: nothing behind it is touched.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "alias").c_str()), 0);
    EXPECT_FALSE(DeleteDirectoryTree(dir.W("alias").c_str()));
    EXPECT_TRUE(Exists(dir / "outside/keep.txt"));
    // DeletePath removes the link, not what it points to.
    EXPECT_TRUE(DeletePath(dir.W("alias").c_str()));
    EXPECT_FALSE(Exists(dir / "alias"));
    EXPECT_TRUE(Exists(dir / "outside/keep.txt"));
}

TEST(FileOps, DeleteReportsTheRealOutcome) {
    TempDir dir;
    EXPECT_FALSE(DeleteDirectoryTree(L""));
    EXPECT_FALSE(DeleteDirectoryTree(dir.W("missing").c_str()));
    EXPECT_FALSE(DeletePath(dir.W("missing").c_str()));
    dir.Write("file", "x");
    EXPECT_FALSE(DeleteDirectoryTree(dir.W("file").c_str()));  // not a folder
    EXPECT_TRUE(Exists(dir / "file"));
    EXPECT_TRUE(DeletePath(dir.W("file").c_str()));
    EXPECT_FALSE(Exists(dir / "file"));
    // "." and ".." as the last element would name a folder outside the path.
    ::mkdir((dir / "d").c_str(), 0700);
    dir.Write("d/f", "x");
    EXPECT_FALSE(DeleteDirectoryTree(W(dir / "d/..").c_str()));
    EXPECT_FALSE(DeleteDirectoryTree(W(dir / "d/.").c_str()));
    EXPECT_TRUE(Exists(dir / "d/f"));
}

TEST(FileOps, DeletePathOfReadOnlyFolders) {
    TempDir dir;
    ::mkdir((dir / "ro").c_str(), 0700);
    ::mkdir((dir / "ro/inner").c_str(), 0700);
    dir.Write("ro/inner/f", "x");
    ::chmod((dir / "ro/inner").c_str(), 0500);
    ::chmod((dir / "ro").c_str(), 0500);
    EXPECT_TRUE(DeletePath(W(dir / "ro/").c_str()));
    EXPECT_FALSE(Exists(dir / "ro"));
}

TEST(FileOps, Moves) {
    TempDir dir;
    dir.Write("a.txt", "A");
    // Into an existing folder, under its own name.
    ::mkdir((dir / "into").c_str(), 0700);
    EXPECT_TRUE(MoveByShell(dir.W("into").c_str(), dir.W("a.txt").c_str()));
    EXPECT_EQ(coretest::ReadBytes(dir / "into/a.txt"), "A");
    // To a new name in a folder that does not exist yet.
    EXPECT_TRUE(MoveByShell(dir.W("new/dir/b.txt").c_str(), dir.W("into/a.txt").c_str()));
    EXPECT_EQ(coretest::ReadBytes(dir / "new/dir/b.txt"), "A");
    // Over an existing file: replaced.
    dir.Write("c.txt", "C");
    EXPECT_TRUE(MoveByShell(dir.W("c.txt").c_str(), dir.W("new/dir/b.txt").c_str()));
    EXPECT_EQ(coretest::ReadBytes(dir / "c.txt"), "A");
    // A folder with its contents.
    EXPECT_TRUE(MoveFolder(dir.W("moved").c_str(), dir.W("new").c_str()));
    EXPECT_TRUE(IsDirectory(dir.W("moved/dir").c_str()));
    EXPECT_FALSE(Exists(dir / "new"));
    EXPECT_FALSE(MoveByShell(dir.W("x").c_str(), dir.W("missing").c_str()));
}

TEST(FileOps, MoveAcrossFileSystems) {
    // /dev/shm is a separate (tmpfs) file system on Linux.
    if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    TempDir dir;
    std::string other = "/dev/shm/zarix-move-" + std::to_string(::getpid());
    ::mkdir((dir / "tree").c_str(), 0700);
    dir.Write("tree/f.txt", "F");
    ASSERT_EQ(::symlink("f.txt", (dir / "tree/link").c_str()), 0);
    ::chmod((dir / "tree/f.txt").c_str(), 0640);
    ASSERT_TRUE(MoveFolder(W(other).c_str(), dir.W("tree").c_str()));
    EXPECT_FALSE(Exists(dir / "tree"));
    EXPECT_EQ(coretest::ReadBytes(other + "/f.txt"), "F");
    struct stat st;
    ASSERT_EQ(::lstat((other + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat((other + "/f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A file replaces one of the same name on the other side.
    dir.Write("g.txt", "G");
    ASSERT_TRUE(MoveByShell(W(other + "/f.txt").c_str(), dir.W("g.txt").c_str()));
    EXPECT_EQ(coretest::ReadBytes(other + "/f.txt"), "G");
    EXPECT_FALSE(Exists(dir / "g.txt"));
    // Moving a folder into a folder that already holds one of its name with
    // files in it fails, and both stay whole.
    ::mkdir((dir / "tree2").c_str(), 0700);
    dir.Write("tree2/h.txt", "H");
    ::mkdir((other + "/tree2").c_str(), 0700);
    std::ofstream(other + "/tree2/keep.txt") << "K";
    EXPECT_FALSE(MoveFolder(W(other).c_str(), dir.W("tree2").c_str()));
    EXPECT_EQ(coretest::ReadBytes(dir / "tree2/h.txt"), "H");
    EXPECT_EQ(coretest::ReadBytes(other + "/tree2/keep.txt"), "K");
    EXPECT_FALSE(Exists(other + "/tree2/h.txt"));
    EXPECT_TRUE(DeleteDirectoryTree(W(other).c_str()));
}

TEST(FileOps, FileSizeIs64Bit) {
    TempDir dir;
    std::string path = dir / "sparse";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const int64_t size = (int64_t(5) << 30) + 3;  // 5 GiB + 3, sparse
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    EXPECT_EQ(GetFileSize64(W(path).c_str()), size);
    EXPECT_EQ(GetFileSize64(W(dir.Write("small", "12345")).c_str()), 5);
    EXPECT_EQ(GetFileSize64(L""), 0);
    EXPECT_EQ(GetFileSize64(dir.W("missing").c_str()), 0);
    EXPECT_EQ(GetFileSize64(dir.W().c_str()), 0);
}

TEST(FileOps, LimitedAccessFile) {
    TempDir dir;
    ::umask(022);
    std::string path = dir / "secret.db";
    EXPECT_EQ(CreateLimitedAccessFileByAdmin(W(path).c_str()), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // An existing file is left untouched.
    dir.Write("existing", "data");
    EXPECT_EQ(CreateLimitedAccessFileByAdmin((dir / "existing").c_str()), kErrorFileExists);
    EXPECT_EQ(coretest::ReadBytes(dir / "existing"), "data");
    // A link in its place is not followed.
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(CreateLimitedAccessFileByAdmin((dir / "link").c_str()), kErrorFileExists);
    EXPECT_FALSE(Exists(dir / "target"));
    EXPECT_NE(CreateLimitedAccessFileByAdmin(W(dir / "no/such/dir/f").c_str()), 0);
}

TEST(FileOps, SpecialFolders) {
    TempDir dir;
    coretest::ScopedEnv home("HOME", dir.path());
    coretest::ScopedEnv data("XDG_DATA_HOME", dir / "data");
    coretest::ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    ::mkdir((dir / "config").c_str(), 0700);
    dir.Write("config/user-dirs.dirs",
              "# written by "
              "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n");

    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), dir.W("data/"));
    EXPECT_EQ(GetSpecialFolder(CSIDL_COMMON_APPDATA), L"/var/lib/");
    EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY), dir.W("桌面/"));
    EXPECT_EQ(GetDesktopDir(), dir.W("桌面/"));
    EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), L"/srv/docs/");
    EXPECT_EQ(GetSpecialFolder(0x7777), L"/");

    EXPECT_EQ(GetCompanyFolderName(L"ZarixPrinter"), L"Zarix Software/ZarixPrinter");
    std::wstring app = GetAppDataDir(L"ZarixPrinter");
    EXPECT_EQ(app, dir.W("data/Zarix Software/ZarixPrinter/"));
    EXPECT_TRUE(IsDirectory(app.c_str()));
    struct stat st;
    ASSERT_EQ(::stat((dir / "data/Zarix Software").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetLogDir(L"ZarixPrinter"), app + L"Log/");
    EXPECT_EQ(GetUpdateDir(L"ZarixPrinter"), app + L"Update/");
    EXPECT_TRUE(IsDirectory((app + L"Update").c_str()));
    EXPECT_EQ(GetUserSystemDbDir(), dir.W("data/UserSystemSDK_DB/"));
    EXPECT_EQ(GetCommonDataDir(L"P"), L"/var/lib/Zarix Software/P/");

    EXPECT_FALSE(IsLogEnabled(L"ZarixPrinter"));
    dir.Write("data/Zarix Software/ZarixPrinter/Log/log.lib", "");
    EXPECT_TRUE(IsLogEnabled(L"ZarixPrinter"));
    EXPECT_FALSE(IsLogEnabled(static_cast<const wchar_t*>(nullptr)));

    // Without a user-dirs file the desktop is ~/Desktop.
    ::unlink((dir / "config/user-dirs.dirs").c_str());
    EXPECT_EQ(GetDesktopDir(), dir.W("Desktop/"));
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    coretest::ScopedEnv relative("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), dir.W(".local/share/"));
}

TEST(FileOps, ModuleDir) {
    std::wstring dir = GetModuleDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'/');
    // The test program lies in it.
    EXPECT_TRUE(IsPathExist((dir + L"test_common").c_str()));
}
