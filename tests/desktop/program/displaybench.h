// The main() of a benchmark that runs the real programs on an X display:
// without DISPLAY it runs itself again under scripts/with-xvfb; then it runs
// its gtest cases, which fill a DisplayBenchOutcome, and prints an error row
// for each of its rows when they could not give their figures.  Exit code:
// 0 every goal met, 1 a goal missed, 2 no figures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/benchtable.h"

struct DisplayBenchOutcome {
    bool ran = false;   // the measuring case started
    bool pass = false;  // every row met its goal
    std::string error;  // why there are no figures
    // How many of the rows, in their order, were printed before the error:
    // the error rows are for the others.
    size_t printed = 0;
};

inline int RunDisplayBench(int argc, char** argv, const std::string& sourceDir,
                           const std::vector<const char*>& rows, const DisplayBenchOutcome& outcome) {
    if (!getenv("DISPLAY")) {
        const std::string wrapper = sourceDir + "/scripts/with-xvfb";
        std::vector<char*> args = {const_cast<char*>(wrapper.c_str())};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(wrapper.c_str(), args.data());
        for (const char* row : rows) benchtable::PrintErrorRow(row, "scripts/with-xvfb did not run");
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (!outcome.ran || failed || !outcome.error.empty()) {
        const std::string why = !outcome.error.empty() ? outcome.error
                                : outcome.ran          ? "the setup failed (see the log)"
                                                       : "the benchmark did not run";
        for (size_t i = outcome.printed; i < rows.size(); ++i) benchtable::PrintErrorRow(rows[i], why);
        return 2;
    }
    return outcome.pass ? 0 : 1;
}
