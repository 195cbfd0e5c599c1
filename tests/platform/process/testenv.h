// Small helpers for the platform tests: the shared temporary folder and
// scoped environment variable (tests/support/tempdir.h), and file helpers.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/tempdir.h"

namespace testenv {

using testsupport::ScopedEnv;
using testsupport::TempDir;

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // Parent folders first.
    for (size_t pos = 1; pos < path.size(); ++pos)
        if (path[pos] == '/') mkdir(path.substr(0, pos).c_str(), 0755);
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    chmod(path.c_str(), mode);
}

using testsupport::ReadFile;

inline mode_t FileMode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace testenv
