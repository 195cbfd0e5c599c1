// Small file-system operations that every layer needs, kept in one place.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Creates each missing folder of path with the given mode (0700 unless the
// caller says otherwise).  True when path is a folder afterwards.
bool MakeFolderTree(const std::string& path, mode_t mode = 0700);

// Replaces the file at path with bytes: written to a temporary file beside
// it (never following a link), flushed, given mode, then renamed over the
// target, so that readers see the old or the new content, never a part.
// False, with the target untouched, when any step fails.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace platform
