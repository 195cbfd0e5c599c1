// Runs a command-line tool found on PATH (pdfinfo, pdftotext, lpstat...) for
// up to 60 s and answers its standard output, at most 64 MiB; empty when it
// could not run.  Header only; the test links the process library.
#pragma once

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace testsupport {

inline std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
    std::string out;
    int code = -1;
    platform::SpawnOptions options;
    options.searchPath = true;
    platform::RunAndCapture(program, args, 60000, &out, &code, options, 64 << 20);
    return out;
}

}  // namespace testsupport
