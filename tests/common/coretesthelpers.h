// Helpers shared by the tests of the core helpers: the shared temporary
// folder and scoped environment variables (tests/support/tempdir.h).
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/textencoding.h"
#include "tests/support/tempdir.h"

namespace coretest {

using testsupport::ScopedEnv;
using testsupport::TempDir;

inline std::string ReadBytes(const std::string& path) {
    return testsupport::ReadFile(path);
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace coretest
