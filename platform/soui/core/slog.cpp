#include "platform/soui/core/slog.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/soui/core/sconv.h"
#include "platform/soui/core/sformat.h"

namespace SOUI {
namespace {

std::atomic<ILogMgr*> g_logMgr{nullptr};

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Cuts a UTF-8 message to the buffer size, counted in characters, without
// splitting a character.
void CutToBuffer(std::string& msg) {
    size_t chars = 0;
    for (size_t i = 0; i < msg.size(); ++i) {
        if ((static_cast<unsigned char>(msg[i]) & 0xC0) != 0x80) {
            if (chars == static_cast<size_t>(kLogBufferChars - 1)) {
                msg.resize(i);
                return;
            }
            ++chars;
        }
    }
}

void Emit(int level, const char* pretty, const char* file, int line, std::string msg) {
    CutToBuffer(msg);
    char fn[256];
    // "<message> <function> <file>:<line>", put together in one pass: the
    // message up to a NUL it may hold, as "%s" would take it.
    const char* function = ShortFunctionName(pretty, fn, sizeof fn);
    const char* base = BaseName(file);
    char number[16];
    const auto [numberEnd, ec] = std::to_chars(number, number + sizeof number, line);
    const std::string_view lineText(number, ec == std::errc() ? static_cast<size_t>(numberEnd - number) : 0);
    const size_t messageLength = std::strlen(msg.c_str());
    std::string text;
    text.reserve(messageLength + std::strlen(function) + std::strlen(base) + lineText.size() + 3);
    text.append(msg.data(), messageLength);
    text.push_back(' ');
    text.append(function);
    text.push_back(' ');
    text.append(base);
    text.push_back(':');
    text.append(lineText);
    if (ILogMgr* mgr = g_logMgr.load(std::memory_order_acquire)) {
        mgr->Log(level, "soui", text.c_str());
    } else {
        text.push_back('\n');
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

}  // namespace

void SetLogManager(ILogMgr* mgr) {
    g_logMgr.store(mgr, std::memory_order_release);
}
ILogMgr* GetLogManager() {
    return g_logMgr.load(std::memory_order_acquire);
}

const char* ShortFunctionName(const char* pretty, char* buf, int size) {
    if (!buf || size <= 0) return "";
    buf[0] = 0;
    if (!pretty) return buf;
    // The name ends before the parameter list: the last "(" at template
    // depth 0 that is not part of "operator()".
    size_t len = std::strlen(pretty);
    size_t end = len;
    int depth = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = pretty[i];
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == '(' && depth == 0) {
            if (i >= 8 && std::strncmp(pretty + i - 8, "operator", 8) == 0 && pretty[i + 1] == ')') {
                ++i;
                continue;
            }
            end = i;
            break;
        }
    }
    // Walk back over the qualified name to the space that precedes it.
    size_t begin = end;
    depth = 0;
    while (begin > 0) {
        char c = pretty[begin - 1];
        if (c == '>') ++depth;
        if (c == '<') --depth;
        if (c == ' ' && depth == 0) break;
        --begin;
    }
    size_t n = end - begin;
    if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
    std::memcpy(buf, pretty + begin, n);
    buf[n] = 0;
    return buf;
}

namespace {

// False when the installed manager drops the level, so that the caller
// skips formatting the line.
bool Wanted(int level) {
    ILogMgr* mgr = g_logMgr.load(std::memory_order_acquire);
    return !mgr || mgr->IsLevelKept(level);
}

}  // namespace

void LogWriteA(int level, const char* pretty, const char* file, int line, const char* fmt, ...) {
    if (!Wanted(level)) return;
    va_list ap;
    va_start(ap, fmt);
    std::string msg = FormatV(fmt, ap);
    va_end(ap);
    Emit(level, pretty, file, line, std::move(msg));
}

void LogWriteW(int level, const char* pretty, const char* file, int line, const wchar_t* fmt, ...) {
    if (!Wanted(level)) return;
    va_list ap;
    va_start(ap, fmt);
    std::wstring msg = FormatV(fmt, ap);
    va_end(ap);
    Emit(level, pretty, file, line, WideToUtf8(msg));
}

}  // namespace SOUI
