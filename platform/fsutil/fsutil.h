// Small file-system operations that every layer needs, kept in one place:
// the folder-tree maker, the writer that replaces a file through a
// temporary file, the temporary files and folders that the next start
// removes, and the cross-process file lock.  Paths are UTF-8.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace platform {

// Creates each missing folder of path with the given mode (0700 unless the
// caller says otherwise; the umask applies).  Existing folders are left as
// they are.  True when path is a folder afterwards; false for an empty path,
// one of PATH_MAX bytes or more, or when something else is in the way.
bool MakeFolderTree(const std::string& path, mode_t mode = 0700);

// How ReplaceFileThroughTemp ended.
enum class ReplaceResult {
    Ok,
    TempFailed,    // no temporary file could be made beside the target
    WriteFailed,   // the writer answered false (or threw)
    CommitFailed,  // the mode, the flush to disk or the rename failed
};

// Whether ReplaceFileThroughTemp flushes the new file to disk before the
// rename.  A working file that is made again from its source after a crash
// (and removed when its work is done) skips the flush: on a busy disk it
// costs 10 ms and more per file.
enum class Flush { ToDisk, Skip };

// Replaces the file at path: a new file is made beside it (MakeTempBeside:
// private to the user, never following a link), `write` fills it (through
// the descriptor, or by opening tempPath itself), then it gets `mode`, is
// flushed to disk (unless flush says Skip) and renamed over path, so that
// readers see the old or the new content, never a part.  A link at path is
// replaced, not followed.  On any failure the temporary file is removed and
// path is untouched.  An exception from write is taken as a failure.
ReplaceResult ReplaceFileThroughTemp(const std::string& path, mode_t mode,
                                     const std::function<bool(int fd, const std::string& tempPath)>& write,
                                     Flush flush = Flush::ToDisk);

// ReplaceFileThroughTemp with exactly these bytes; true when the file holds
// them afterwards.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);

// Moves the regular file at from to to, replacing a file there: a rename;
// across file systems a copy made through ReplaceFileThroughTemp (with
// from's mode), and from is removed only once the copy is in place, so a
// failed copy leaves from and to as they were.  False when the rename
// failed for another reason, the copy failed (a folder at to included), or
// from could not be removed after the copy.
bool MoveFile(const std::string& from, const std::string& to);

// Reads the file at path from start to end in pieces of at most pieceBytes
// (1 or more), handing each to take in order; an interrupted read is
// retried.  False when the file cannot be opened, or a read fails (a folder
// included): take may then have seen the pieces read before.
bool ReadFileInPieces(const std::string& path, size_t pieceBytes,
                      const std::function<void(const char* data, size_t size)>& take);

// ---- temporary files ---------------------------------------------------------
//
// Every temporary file of the programs carries the id of the process that
// made it, in its name or in its folder's, so that what a killed process
// left is found by the next start of either program (RemoveStaleTemps,
// RemoveStaleProcessTempFolders) while the files of a process still
// running (the other program) stay.

// Makes a new empty file beside path, named ".<name>.tmp-<pid>-XXXXXX"
// (name shortened at a character boundary to fit NAME_MAX), created 0600
// and never through a link.  Answers its descriptor (close-on-exec) and
// sets *tempPath; -1 when it could not be made.
int MakeTempBeside(const std::string& path, std::string* tempPath);

// The temporary folder of this process, made 0700 on first use:
// "<tmp>/zarixprinter-<uid>/<pid>-XXXXXX", where <tmp> is $TMPDIR (else
// /tmp) and the shared middle folder must be a folder of this user that no
// one else may enter (it is made so when missing).  When it is not, a
// private "<tmp>/zarixprinter-XXXXXX" of this process is used instead,
// which no later start finds.  A file made in it is private from the start,
// whatever its maker's mode (a child process's output included).  Removed
// with its content when the process ends normally.  Empty when no folder
// could be made.  Thread-safe.
const std::string& ProcessTempFolder();

// Removes the temporary files of processes that have ended in folder and
// its subfolders down to depth levels below it (0: folder alone; links are
// not followed): the names MakeTempBeside gives, and the older names
// ".<name>.tmpXXXXXX" and "<name>.partXXXXXX" that carry no process id,
// once they are ten minutes old.  Answers how many went.
size_t RemoveStaleTemps(const std::string& folder, int depth);

// Removes the folders of ProcessTempFolder's shared folder whose process
// has ended, with their content.  Answers how many went.
size_t RemoveStaleProcessTempFolders();

// An exclusive lock that several processes (and threads: every FileLock
// opens the file anew) take on one lock file.  The lock is an flock on
// lockPath, created private to the user (0600) when missing; a symbolic
// link in its place is not followed.  Closing the descriptor releases it.
// Lock a separate file beside the data, never the data file itself when it
// is replaced by rename: a lock on the old inode would guard nothing.
class FileLock {
public:
    // Blocks until the lock is held.  When the lock file cannot be opened or
    // locked, IsLocked() is false and the caller must not write.
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace platform
