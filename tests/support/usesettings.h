// Points the build settings of the process under test at a settings file:
// writes the JSON to "<name>-<pid>.json" in the test's temporary folder (or
// to the path given), names it in ZARIX_SETTINGS and reloads the settings.
// Header only; the includer links the common library.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/buildsettings.h"
#include "tests/support/tempdir.h"

namespace testsupport {

inline std::string UseSettingsFile(const Json::Value& settings, const std::filesystem::path& file) {
    std::ofstream(file) << settings.toStyledString();
    setenv("ZARIX_SETTINGS", file.c_str(), 1);
    BuildSettings::Reload();
    return file.string();
}

// The file goes when the process ends (RemoveAtExit).
inline std::string UseSettings(const Json::Value& settings, const std::string& name) {
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / (name + "-" + std::to_string(getpid()) + ".json");
    RemoveAtExit(file.string());
    return UseSettingsFile(settings, file);
}

}  // namespace testsupport
