// An exclusive lock on a settings file shared by several processes.
//
// The lock is the system's one file lock (platform::FileLock) on a separate
// file "<path>.lock" beside the guarded file, never on the guarded file
// itself: writers replace the guarded file by renaming a new one over it,
// which would leave a lock on the old inode guarding nothing.  Each
// CFileLock opens the lock file anew, so the lock also excludes other
// threads of the same process.  Readers need no lock: the guarded file is
// only ever replaced whole, so a reader sees either the old or the new
// contents.
#pragma once

#include <string>

#include "platform/fsutil/fsutil.h"

class CFileLock {
public:
    // Blocks until the lock on "<guardedPath>.lock" is held.  The lock file
    // is created private to the user (0600) when missing; a symbolic link in
    // its place is not followed.  When it cannot be opened, IsLocked() is
    // false and the caller must not write.
    explicit CFileLock(const std::wstring& guardedPath);
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    bool IsLocked() const { return m_lock.IsLocked(); }

private:
    platform::FileLock m_lock;
};
