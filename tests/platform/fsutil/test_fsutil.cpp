/*
 * Runs the file helpers against real folders, processes and threads, and looks afterwards at
 * contents, modes and left-over names. Writes are checked for replacing a file whole or leaving
 * the old one, locks for excluding both threads and processes, and the cleaning functions for
 * removing only what an ended process left. The process id inside a temporary name links these
 * parts: MakeTempBeside and ProcessTempFolder put it there, and the cleaning tests build names in
 * the same form with the id of an ended or a running process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/fsutil/fsutil.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// Gives 0 for a path that cannot be examined, so a missing file fails a comparison with a real
// mode. stat follows links, so for a link this is the target's mode.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Names in the folder other than the given ones (left-over temporary files).
std::vector<std::string> Others(const std::string& dir, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

}  // namespace

TEST(FsUtil, FolderTreeIsCreatedPrivate) {
    TempDir root;
    // The doubled and the trailing slash must not count as folders of their own; the result is the
    // plain a/b/c.
    std::string deep = root / "a/b//c/";
    ASSERT_TRUE(platform::MakeFolderTree(deep));
    EXPECT_EQ(ModeOf(root / "a/b/c"), 0700u);
    EXPECT_EQ(ModeOf(root / "a"), 0700u);
    EXPECT_TRUE(platform::MakeFolderTree(deep)) << "an existing folder is fine";
    // A umask of 022 takes nothing away from 0755, so the expected mode does not depend on how the
    // tests were started. The umask belongs to the whole process and is put back right after the
    // call.
    mode_t oldMask = umask(022);
    EXPECT_TRUE(platform::MakeFolderTree(root / "shared", 0755));
    umask(oldMask);
    EXPECT_EQ(ModeOf(root / "shared"), 0755u) << "the caller's mode";
    root.Write("file", "x");
    EXPECT_FALSE(platform::MakeFolderTree(root / "file")) << "a file in the way is not a folder";
    EXPECT_FALSE(platform::MakeFolderTree(root / "file/below"));
    EXPECT_FALSE(platform::MakeFolderTree(""));
    // One name of 5000 bytes is over the Linux limits for a name (255) and for a path (4096), so
    // this fails whatever rights the user has.
    EXPECT_FALSE(platform::MakeFolderTree("/" + std::string(5000, 'x')));
}

TEST(FsUtil, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir root;
    std::string file = root / "f.txt";
    ASSERT_TRUE(platform::WriteFileAtomically(file, "first", 0600));
    // The file already exists with 0600 here, so the 0644 checked below shows that the new mode
    // replaces the old one.
    ASSERT_TRUE(platform::WriteFileAtomically(file, "second", 0644));
    EXPECT_EQ(ReadFile(file), "second");
    EXPECT_EQ(ModeOf(file), 0644u) << "the mode is the caller's, whatever the umask";
    // A link at the target is replaced, not written through.
    std::string other = root.Write("other.txt", "keep");
    std::string link = root / "link.txt";
    fs::create_symlink(other, link);
    ASSERT_TRUE(platform::WriteFileAtomically(link, "new", 0600));
    EXPECT_EQ(ReadFile(other), "keep");
    EXPECT_FALSE(fs::is_symlink(link));
    // A missing folder fails and creates nothing.
    EXPECT_FALSE(platform::WriteFileAtomically(root / "no/f", "x", 0600));
    // Names as long as the file system takes still get a temporary name.
    std::string longest;
    // Each character takes 3 bytes in UTF-8, and 85 times 3 is 255, the usual limit for one name.
    // A temporary name made by adding a suffix to the full name would be too long to create.
    for (int i = 0; i < 85; ++i) longest += "名";  // 255 bytes
    ASSERT_TRUE(platform::WriteFileAtomically(root / longest, "long", 0600));
    EXPECT_EQ(ReadFile(root / longest), "long");
    // Checked last so that it covers every write above, the failed one too.
    EXPECT_EQ(Others(root.path(), {"f.txt", "other.txt", "link.txt", longest}), std::vector<std::string>{});
}

TEST(FsUtil, FilesAreReadInPiecesInOrder) {
    TempDir root;
    std::string bytes;
    // Steps of 7 wrap round through all 256 byte values, zero and line breaks among them, so a
    // reader that stops at a zero byte or changes line ends would be noticed.
    for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
    const std::string file = root.Write("data.bin", bytes);
    const struct {
        std::string path;
        size_t piece;
        bool ok;
        size_t calls;  // pieces handed over
    } cases[] = {
        {file, 300, true, 4},  // the last piece is the 100 bytes left
        {file, 1000, true, 1},
        {file, 4096, true, 1},
        {root.Write("empty", ""), 16, true, 0},
        {file, 0, false, 0},
        {root / "missing", 16, false, 0},
        {root.path(), 16, false, 0},  // a folder opens but cannot be read
    };
    // A file of 1000 bytes read by 300 arrives as 300, 300, 300 and 100. Read by 1000 it arrives
    // in one call, so reaching the end must not hand over an extra empty piece. An empty file
    // succeeds without a call, while a piece size of 0 is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " by " + std::to_string(c.piece));
        std::string got;
        size_t calls = 0;
        const bool ok = platform::ReadFileInPieces(c.path, c.piece, [&](const char* data, size_t size) {
            EXPECT_LE(size, c.piece);
            got.append(data, size);
            ++calls;
        });
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(calls, c.calls);
        if (c.ok) {
            EXPECT_EQ(got, ReadFile(c.path));
        }
    }
}

TEST(FsUtil, ReplacingThroughATemporaryFileKeepsTheOldFileOnEveryFailure) {
    TempDir root;
    std::string file = root.Write("doc.pdf", "old");
    struct Case {
        const char* name;
        // Gets the open descriptor and the path of the temporary file, and returns whether the
        // content was written; only then may the target be replaced.
        std::function<bool(int, const std::string&)> write;
        platform::ReplaceResult result;
    } cases[] = {
        {"writer fails half-way",
         [](int fd, const std::string&) {
             (void)!::write(fd, "partial", 7);
             return false;
         },
         platform::ReplaceResult::WriteFailed},
        {"writer throws",
         [](int, const std::string&) -> bool { throw std::runtime_error("qpdf: disk full"); },
         platform::ReplaceResult::WriteFailed},
        {"writer opens the file by name",
         [](int, const std::string& temp) {
             // Some writers take a path and not a descriptor. What they put under the temporary
             // name has to be what ends up in the target.
             std::ofstream(temp, std::ios::binary | std::ios::trunc) << "by name";
             return true;
         },
         platform::ReplaceResult::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each row, because the rows share one file: it holds "old" until the last
        // row replaces it.
        std::string before = ReadFile(file);
        EXPECT_EQ(platform::ReplaceFileThroughTemp(file, 0640, c.write), c.result);
        EXPECT_EQ(ReadFile(file), c.result == platform::ReplaceResult::Ok ? "by name" : before);
        EXPECT_EQ(Others(root.path(), {"doc.pdf"}), std::vector<std::string>{});
    }
    EXPECT_EQ(ModeOf(file), 0640u);
    // A target that is a folder cannot be replaced.
    ASSERT_TRUE(platform::MakeFolderTree(root / "folder/inner"));
    // The writer succeeds here, so the failure comes from the last step: a file cannot be put in
    // place of a folder.
    EXPECT_EQ(
        platform::ReplaceFileThroughTemp(root / "folder", 0600, [](int, const std::string&) { return true; }),
        platform::ReplaceResult::CommitFailed);
    // The temporary file belongs beside the target, and with no such folder it cannot even be
    // created.
    EXPECT_EQ(platform::ReplaceFileThroughTemp(root / "missing/x", 0600,
                                               [](int, const std::string&) { return true; }),
              platform::ReplaceResult::TempFailed);
}

TEST(FsUtil, FileLockExcludesThreadsAndProcessesAndRefusesLinks) {
    TempDir root;
    std::string lockPath = root / "settings.lock";
    // Threads of one process: each lock opens the file anew, so they
    // exclude each other; a read-change-write under it loses nothing.
    std::string counter = root.Write("counter", "0");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads adding 1 for 25 rounds each must end at exactly 100.
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                platform::FileLock lock(lockPath);
                ASSERT_TRUE(lock.IsLocked());
                // The value has to be read while the lock is held. Otherwise two threads could
                // both read 41 and both write 42, and one addition would be lost.
                int value = std::stoi(ReadFile(counter));
                // Each write puts a new file in the counter's place, so a lock on the counter
                // itself would stay with the old file. That is why the lock has a file of its own.
                ASSERT_TRUE(platform::WriteFileAtomically(counter, std::to_string(value + 1), 0600));
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ReadFile(counter), "100");
    EXPECT_EQ(ModeOf(lockPath), 0600u);

    // Another process holding the lock keeps us out until it lets go, which
    // it does when told to (a busy machine may hold either process back for
    // any time).
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports over one pipe whether it got the lock, then blocks on the other pipe
        // and so keeps holding it.
        platform::FileLock held(lockPath);
        char c = held.IsLocked() ? '1' : '0';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(release[0], &c, 1);
        // _exit skips the destructor of held, so the lock is given up by the process ending. It
        // also keeps the child from running the rest of the test program.
        _exit(0);
    }
    char c = 0;
    // Waits until the child has tried the lock; without this the parent could take it first and
    // the test would prove nothing.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Set before the byte is sent, so by the time the child lets go the flag is already true.
        // If the parent gets the lock too early, it still reads false.
        released = true;
        (void)!::write(release[1], "x", 1);
    });
    {
        // This call blocks until the child ends, which is why the release has to come from a
        // second thread.
        platform::FileLock lock(lockPath);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(released);
    }
    releaser.join();
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

    // A link in the lock file's place is not followed.
    std::string target = root.Write("target", "data");
    fs::create_symlink(target, root / "link.lock");
    EXPECT_FALSE(platform::FileLock(root / "link.lock").IsLocked());
    EXPECT_FALSE(platform::FileLock(root / "missing/x.lock").IsLocked());
    EXPECT_FALSE(platform::FileLock("").IsLocked());
}

namespace {

// The id of a process that has ended (a child, reaped).
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    // Until it is waited for, an ended child keeps its process id and would still seem to exist to
    // kill(pid, 0).
    waitpid(child, &status, 0);
    return child;
}

}  // namespace

// What a killed process left beside the data files goes at the next start;
// the files of a process still running (the other program) and this
// process's own stay.
TEST(FsUtil, StaleTemporaryFilesOfEndedProcessesAreRemovedOthersStay) {
    TempDir root;
    const std::string ended = std::to_string(EndedProcess());
    const std::string running = std::to_string(getppid());
    std::string made;
    const int fd = platform::MakeTempBeside(root / "Statues.ini", &made);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ModeOf(made), 0600u);
    const std::string madeName = fs::path(made).filename().string();
    // For process 1234 the name starts with ".Statues.ini.tmp-1234-", and a varying part follows.
    EXPECT_EQ(madeName.rfind(".Statues.ini.tmp-" + std::to_string(getpid()) + "-", 0), 0u) << madeName;

    // A name with a process id is judged by that process: an ended one's file goes although it is
    // fresh, a running one's stays although it is an hour old. Names without an id are judged by
    // age, so the same kind of file goes when old and stays when fresh.
    const struct {
        const char* label;
        std::string name;
        bool old;  // written an hour ago
        bool removed;
    } rows[] = {
        {"an ended process's", ".HostPrint.journal.tmp-" + ended + "-Ab12Cd", false, true},
        {"an ended process's, one folder down", "Setting/.ad.png.tmp-" + ended + "-Qw34Er", false, true},
        {"two folders down: beyond the depth", "CacheFile/deep/.x.tmp-" + ended + "-Zx56Cv", false, false},
        {"a running process's", "DeviceStatue/.Statues.ini.tmp-" + running + "-Ab12Cd", true, false},
        {"this process's", madeName, true, false},
        {"an older name, old", "DeviceStatue/.Statues.ini.tmpAb12Cd", true, true},
        {"an older name, fresh", ".Statues.ini.tmpCd34Ef", false, false},
        {"an older download, old", "Setting/ad.png.partAb12Cd", true, true},
        {"a data file", "Setting/Config.ini", true, false},
        {"not quite the name", ".config.tmp-" + ended + "-short", true, false},
    };
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& row : rows) {
        // MakeTempBeside has already created this process's own file.
        if (row.name != madeName) root.Write(row.name, "x");
        if (row.old) fs::last_write_time(root / row.name, hourAgo);
    }
    // A link named as a leftover is not one: it stays, and so does its target.
    const std::string outside = root.Write("outside.txt", "keep");
    fs::create_symlink(outside, root / (".link.tmp-" + ended + "-Ab12Cd"));

    size_t expected = 0;
    for (const auto& row : rows) expected += row.removed;
    // Depth 1 covers the root and the folders directly in it. Four of the rows are marked as
    // removed, and the link made above must not add to the count.
    EXPECT_EQ(platform::RemoveStaleTemps(root.path(), 1), expected);
    for (const auto& row : rows) EXPECT_EQ(!fs::exists(root / row.name), row.removed) << row.label;
    EXPECT_TRUE(fs::is_symlink(root / (".link.tmp-" + ended + "-Ab12Cd")));
    EXPECT_EQ(ReadFile(outside), "keep");
}

// The process's temporary folder is private from the start (what a child
// process writes into it too); the folders of ended processes go at the
// next start, those of running ones stay.
TEST(FsUtil, TheProcessTemporaryFolderIsPrivateAndThoseOfEndedProcessesGo) {
    TempDir tmp;
    // Has to be set before ProcessTempFolder is called, since the folder is expected below this
    // root.
    testsupport::ScopedEnv env("TMPDIR", tmp.path());
    const std::string parent = tmp / ("zarixprinter-" + std::to_string(getuid()));
    const std::string& mine = platform::ProcessTempFolder();
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine.rfind(parent + "/" + std::to_string(getpid()) + "-", 0), 0u) << mine;
    EXPECT_EQ(ModeOf(parent), 0700u);
    EXPECT_EQ(ModeOf(mine), 0700u);

    const std::string ended = parent + "/" + std::to_string(EndedProcess()) + "-Ab12Cd";
    const std::string running = parent + "/" + std::to_string(getppid()) + "-Cd34Ef";
    const std::string other = parent + "/notes";
    // Each folder gets a subfolder with a file in it, so removing one has to work on a whole tree.
    for (const std::string& folder : {ended, running, other}) {
        ASSERT_TRUE(platform::MakeFolderTree(folder + "/inner"));
        std::ofstream(folder + "/inner/zarixcomp-Xy12Zw.png") << "x";
    }
    // Only one is counted: two of the others belong to running processes, this one and its parent,
    // and "notes" carries no process id.
    EXPECT_EQ(platform::RemoveStaleProcessTempFolders(), 1u);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(mine));
}
