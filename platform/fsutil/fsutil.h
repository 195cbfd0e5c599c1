// Small file-system operations that every layer needs, kept in one place:
// the folder-tree maker, the writer that replaces a file through a
// temporary file, and the cross-process file lock.  Paths are UTF-8.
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

// Replaces the file at path: a new file ".<name>.tmpXXXXXX" is made beside it
// (private to the user, never following a link), `write` fills it (through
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
