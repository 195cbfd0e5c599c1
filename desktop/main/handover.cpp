/*
 * Turns the arguments of a start into a decision, for both ends of a hand-over. The sending end
 * makes relative names absolute and packs them with their lengths; the receiving end checks size
 * and form, unpacks the arguments and gives them to DecideArguments, which StartOf also uses for
 * the program's own start. Nothing is kept between calls. A refusal returns a fresh HandOver,
 * whose default action is Refused, so a half-filled file list never reaches the caller.
 */
#include "desktop/main/handover.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/textencoding.h"

namespace {

// With a null buffer getcwd allocates the text itself, hence the release through free. A failure
// gives an empty string, which makes Absolute leave names as they are.
std::string CurrentFolder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// The argument with a relative document name joined to folder.
std::string Absolute(const std::string& arg, const std::string& folder) {
    // Options are tested here so that "-hide" is not turned into a path. With folder "/home/u",
    // "a.pdf" becomes "/home/u/a.pdf"; with "/" it becomes "/a.pdf", without a doubled slash.
    if (arg.empty() || arg.front() == '/' || IsProgramOption(arg) || folder.empty()) return arg;
    return folder + (folder.back() == '/' ? "" : "/") + arg;
}

// Lowest byte first, whatever the machine's own byte order: 300 is written as 2C 01 00 00.
// SplitList reads it back the same way.
void PutLength(std::string& out, uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// The arguments of a kHandOverArguments payload; false when its lengths do
// not add up to its size.
bool SplitList(const std::string& payload, std::vector<std::string>* args) {
    size_t pos = 0;
    while (pos < payload.size()) {
        if (payload.size() - pos < 4) return false;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= static_cast<uint32_t>(static_cast<unsigned char>(payload[pos + static_cast<size_t>(i)]))
                 << (8 * i);
        pos += 4;
        // Compared with the bytes that remain rather than as pos + n, so a huge length cannot wrap
        // around. pos never passes the size, which keeps the subtraction from underflowing.
        if (n > payload.size() - pos) return false;
        args->push_back(payload.substr(pos, n));
        pos += n;
    }
    return true;
}

}  // namespace

bool IsProgramOption(const std::string& arg) {
    const std::wstring wide = Utf8ToWide(arg);
    return EqualsNoCase(wide, L"-hide") || EqualsNoCase(wide, L"-verysilent") ||
           EqualsNoCase(wide, L"-close");
}

std::vector<std::string> AbsoluteArguments(const std::vector<std::string>& args,
                                           const std::string& workingFolder) {
    const std::string folder = workingFolder.empty() ? CurrentFolder() : workingFolder;
    std::vector<std::string> out;
    out.reserve(args.size());
    for (const std::string& a : args) out.push_back(Absolute(a, folder));
    return out;
}

std::string BuildHandOverPayload(const std::vector<std::string>& args, const std::string& workingFolder) {
    std::string payload;
    for (const std::string& a : AbsoluteArguments(args, workingFolder)) {
        PutLength(payload, static_cast<uint32_t>(a.size()));
        payload += a;
    }
    return payload;
}

HandOver DecideArguments(const std::vector<std::string>& args, const UndecodableArgument& undecodable) {
    HandOver decided;
    if (args.empty()) {
        decided.action = HandOverAction::Activate;
        return decided;
    }
    // Only a lone option decides the action. "-hide" with "-close" goes on to the loop, which
    // skips both, and ends as Files with no documents rather than Quit.
    if (args.size() == 1 && IsProgramOption(args[0])) {
        decided.action =
            EqualsNoCase(Utf8ToWide(args[0]), L"-close") ? HandOverAction::Quit : HandOverAction::Nothing;
        return decided;
    }
    bool leftOut = false;
    for (const std::string& a : args) {
        if (IsProgramOption(a)) continue;
        if (IsValidUtf8(a)) {
            decided.files.push_back(Utf8ToWide(a));
            continue;
        }
        // A name in another encoding: refused unless something stands for it.
        if (!undecodable) return HandOver{};
        std::wstring stand = undecodable(a);
        if (stand.empty())
            leftOut = true;
        else
            decided.files.push_back(std::move(stand));
    }
    // Nothing left that names a document: not an activation either.
    if (leftOut && decided.files.empty()) return HandOver{};
    decided.action = HandOverAction::Files;
    return decided;
}

HandOver DecideHandOver(uint64_t form, const std::string& payload, const UndecodableArgument& undecodable) {
    if (payload.size() > kMaxHandOverBytes) return HandOver{};
    std::vector<std::string> args;
    if (form == kHandOverArguments) {
        if (!SplitList(payload, &args)) return HandOver{};
    } else if (form == kHandOverText) {
        // Bytes after the first zero are ignored. A zero at the very start leaves the argument
        // list empty, which DecideArguments answers with Activate.
        const size_t zero = payload.find('\0');
        if (zero == std::string::npos) return HandOver{};
        if (zero > 0) args.push_back(payload.substr(0, zero));
    } else {
        return HandOver{};
    }
    return DecideArguments(args, undecodable);
}

ProgramStart StartOf(const std::vector<std::string>& args, const UndecodableArgument& undecodable) {
    ProgramStart start;
    for (const std::string& a : args) {
        // Unlike in DecideArguments, an option counts here wherever it stands: "-hide" followed by
        // "a.pdf" starts hidden and still lists a.pdf.
        const std::wstring wide = Utf8ToWide(a);
        if (EqualsNoCase(wide, L"-verysilent")) start.verySilent = true;
        if (EqualsNoCase(wide, L"-hide") || EqualsNoCase(wide, L"-verysilent")) start.hidden = true;
    }
    HandOver asked = DecideArguments(args, undecodable);
    // For the other actions, Refused included, the start goes on with no documents; the flags set
    // above stay.
    if (asked.action == HandOverAction::Files) start.files = std::move(asked.files);
    return start;
}
