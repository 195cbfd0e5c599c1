/*
 * Derives the lock file's name, keeping an empty path empty rather than ".lock".
 */
#include "common/filelock.h"

#include "common/fileops.h"

CFileLock::CFileLock(const std::wstring& guardedPath)
    : m_lock(guardedPath.empty() ? std::string() : NativePath(guardedPath) + ".lock") {}
