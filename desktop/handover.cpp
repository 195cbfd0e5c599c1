/*
 * Packs a second start's arguments into one zero-terminated payload and sorts a received payload
 * into an action. Building joins relative file names to the sender's folder, because the receiver
 * may run in another one. Deciding tests size and terminator first, then the encoding, then the
 * few switches; what is left counts as files.
 */
#include "desktop/handover.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/textencoding.h"

namespace {

// The argument with a relative file name joined to folder.
std::string Absolute(const std::string& arg, const std::string& folder) {
    // Leading quotes stay in front of the folder: "a.pdf" in quotes, with /home/u, becomes
    // "/home/u/a.pdf" in quotes.
    const size_t start = arg.find_first_not_of('"');
    if (start == std::string::npos || arg[start] == '/' || arg[start] == '-' || folder.empty()) return arg;
    const std::string slash = folder.back() == '/' ? "" : "/";
    return arg.substr(0, start) + folder + slash + arg.substr(start);
}

std::string CurrentFolder() {
    // getcwd allocates the buffer itself here, so free releases it. On failure the folder is empty
    // and Absolute leaves the arguments alone.
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace

std::string BuildHandOverPayload(const std::vector<std::string>& args, const std::string& workingFolder) {
    const std::string folder = workingFolder.empty() ? CurrentFolder() : workingFolder;
    std::string text;
    // No line end after a single argument, because DecideHandOver compares the whole text with
    // "-close" and the like.
    if (args.size() == 1) {
        text = Absolute(args[0], folder);
    } else {
        for (const std::string& a : args) text += Absolute(a, folder) + "\r\n";
    }
    text.push_back('\0');
    return text;
}

namespace {

// The arguments of a payload that is not UTF-8, each decoded or replaced.
std::wstring DecodeEachArgument(const std::string& bytes, const UndecodableArgument& undecodable) {
    std::wstring text;
    size_t pos = 0;
    // Each round skips the whole run of line ends, so pos moves forward every time.
    while (pos < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = bytes.size();
        const std::string piece = bytes.substr(pos, end - pos);
        pos = bytes.find_first_not_of("\r\n", end);
        if (pos == std::string::npos) pos = bytes.size();
        const std::wstring wide = IsValidUtf8(piece) ? Utf8ToWide(piece) : undecodable(piece);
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
    // A switch counts only alone: "-hide" followed by a file name goes on to Files.
    if (EqualsNoCase(wide, L"-hide") || EqualsNoCase(wide, L"-verysilent")) return HandOverAction::Nothing;
    if (EqualsNoCase(wide, L"-close")) return HandOverAction::Quit;
    if (text) *text = SOUI::SStringW(wide);
    return HandOverAction::Files;
}
