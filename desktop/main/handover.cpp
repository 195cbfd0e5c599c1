#include "desktop/main/handover.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/textencoding.h"

namespace {

// The argument with a relative file name joined to folder.
std::string Absolute(const std::string& arg, const std::string& folder) {
    const size_t start = arg.find_first_not_of('"');
    if (start == std::string::npos || arg[start] == '/' || arg[start] == '-' || folder.empty()) return arg;
    const std::string slash = folder.back() == '/' ? "" : "/";
    return arg.substr(0, start) + folder + slash + arg.substr(start);
}

std::string CurrentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace

std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args,
                                           const std::string& workingFolder) {
    const std::string folder = workingFolder.empty() ? CurrentFolder() : workingFolder;
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& a : args) out.push_back(Absolute(a, folder));
    return out;
}

std::string BuildHandOverPayload(const std::vector<std::string>& args, const std::string& workingFolder) {
    const std::vector<std::string> absolute = AbsoluteArguments(args, workingFolder);
    std::string text;
    if (absolute.size() == 1) {
        text = absolute[0];
    } else {
        for (const std::string& a : absolute) text += a + "\r\n";
    }
    text.push_back('\0');
    return text;
}

namespace {

// The arguments of a payload that is not UTF-8, each decoded or replaced.
std::wstring DecodeEachArgument(const std::string& bytes, const UndecodableArgument& undecodable) {
    std::wstring text;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string piece = bytes.substr(pos, end - pos);
        pos = bytes.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) pos = bytes.size();
        // The bytes of a name are without the quotes around it.
        const size_t first = piece.find_first_not_of('"');
        const std::string name = first == std::string::npos
                                     ? std::string()
                                     : piece.substr(first, piece.find_last_not_of('"') - first + 1);
        const std::wstring wide = IsValidUtf8(piece) ? Utf8ToWide(piece) : undecodable(name);
        if (!wide.empty()) text += wide + L"\r\n";
    }
    return text;
}

}  // namespace

HandOverAction DecideHandOver(const std::string& payload, SOUI::SStringW* text,
                              const UndecodableArgument& undecodable) {
    if (payload.empty() || payload.size() > kMaxHandOverBytes) return HandOverAction::Refused;
    const size_t zero = payload.find('\0');
    if (zero == std::string::npos) return HandOverAction::Refused;
    const std::string bytes = payload.substr(0, zero);
    std::wstring wide;
    if (IsValidUtf8(bytes)) {
        wide = Utf8ToWide(bytes);
    } else {
        if (!undecodable) return HandOverAction::Refused;
        wide = DecodeEachArgument(bytes, undecodable);
        // Nothing left that names a file: not an activation either.
        if (wide.empty()) return HandOverAction::Refused;
    }
    if (wide.empty()) return HandOverAction::Activate;
    if (EqualsNoCase(wide, L"-hide") || EqualsNoCase(wide, L"-verysilent")) return HandOverAction::Nothing;
    if (EqualsNoCase(wide, L"-close")) return HandOverAction::Quit;
    if (text) *text = SOUI::SStringW(wide);
    return HandOverAction::Files;
}
