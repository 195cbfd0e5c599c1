// The test helpers that every test folder shares: a private temporary folder
// and an environment variable set for a scope.  Header only; the wide-path
// accessor needs the toolkit core (soui) only where it is called.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/soui/core/sconv.h"

namespace testsupport {

// A fresh folder "<tag>-XXXXXX" under $TMPDIR (or /tmp), private to the
// user, removed with everything in it when the object ends.  Folders the
// test made read-only are opened up first so that they can go; links are
// removed, never followed.  A folder that cannot be made throws, which fails
// the test.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "zarixtest") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
    }
    // A moved-from folder is empty and removes nothing.
    TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    ~TempDir() {
        if (m_path.empty()) return;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(m_path.c_str(), 0700);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir& operator=(TempDir&&) = delete;

    // The folder, or a path inside it.
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::string File(const std::string& name) const { return *this / name; }
    // The same as wide text.
    std::wstring W(const std::string& name = std::string()) const {
        return SOUI::Utf8ToWide(name.empty() ? m_path : *this / name);
    }

    // Writes a file inside the folder (its missing folders first) and
    // returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = *this / name;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::string m_path;
};

// Removes path, with everything in it, when this process ends normally: for
// the folders a test binary makes once under its pid and keeps for its whole
// run.  A forked child that exits leaves them to the process that asked.
inline void RemoveAtExit(const std::string& path) {
    struct Registry {
        pid_t owner = ::getpid();
        std::vector<std::string> paths;
        ~Registry() {
            if (::getpid() != owner) return;
            std::error_code ec;
            for (const std::string& p : paths) std::filesystem::remove_all(p, ec);
        }
    };
    static Registry registry;
    for (const std::string& p : registry.paths)
        if (p == path) return;
    registry.paths.push_back(path);
}

// The folder "<name>-<pid>" in the test's temporary folder, for the rest of
// the run: emptied (made) now and removed when the process ends.
inline std::string RunFolder(const std::string& name) {
    const std::filesystem::path root =
        std::filesystem::path(testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    RemoveAtExit(root.string());
    return root.string();
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace testsupport
