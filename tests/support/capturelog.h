// A log manager that keeps every line while installed, for tests that look
// at what the program logs (a secret must never be in a line).  Header only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/soui/core/slog.h"

namespace testsupport {

class CaptureLog : public SOUI::ILogMgr {
public:
    CaptureLog() { SOUI::SetLogManager(this); }
    ~CaptureLog() override { SOUI::SetLogManager(nullptr); }
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    void Log(int, const char*, const char* line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line ? line : "");
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    // The first line holding text, or "" when none does.
    std::string LineWith(const std::string& text) {
        if (text.empty()) return {};
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos) return line;
        return {};
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace testsupport
