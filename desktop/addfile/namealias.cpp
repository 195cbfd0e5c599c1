#include "desktop/addfile/namealias.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for any byte that
// starts none, so that it is taken alone).
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    return 1;
}

// A file name the file system takes: NAME_MAX bytes at most.  A longer shown
// form is cut at a character boundary before its extension.
std::string FitName(const std::string& name) {
    constexpr size_t kMaxName = NAME_MAX;
    if (name.size() <= kMaxName) return name;
    const size_t dot = name.rfind('.');
    const std::string ext = (dot != std::string::npos && name.size() - dot <= 16) ? name.substr(dot) : "";
    size_t cut = kMaxName - ext.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + ext;
}

}  // namespace

std::wstring ShownFormOfBytes(const std::string& bytes) {
    std::string utf8;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t length = SequenceLength(static_cast<unsigned char>(bytes[pos]));
        const std::string piece = bytes.substr(pos, length);
        if (piece.size() == length && IsValidUtf8(piece)) {
            utf8 += piece;
            pos += length;
        } else {
            utf8 += PercentByte(static_cast<unsigned char>(bytes[pos]));
            ++pos;
        }
    }
    return Utf8ToWide(utf8);
}

std::wstring ReachablePathOfBytes(const std::string& bytes, const std::wstring& folder) {
    if (bytes.empty() || bytes.find('\0') != std::string::npos) return {};
    struct stat st {};
    if (lstat(bytes.c_str(), &st) != 0) return {};
    if (IsValidUtf8(bytes)) return Utf8ToWide(bytes);
    if (folder.empty()) return {};

    // The link points at the absolute name, so that it holds wherever it lies.
    std::unique_ptr<char, decltype(&std::free)> absolute(realpath(bytes.c_str(), nullptr), &std::free);
    if (!absolute) return {};
    const std::string target = absolute.get();
    const size_t slash = target.rfind('/');
    const std::string name = FitName(WideToUtf8(ShownFormOfBytes(target.substr(slash + 1))));

    std::string base = WideToUtf8(folder);
    if (base.back() != '/') base += '/';
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return {};
    const std::string own = base + CUtility::NewGuidA();
    if (mkdir(own.c_str(), 0700) != 0) return {};
    const std::string link = own + "/" + name;
    if (symlink(target.c_str(), link.c_str()) != 0) {
        rmdir(own.c_str());
        return {};
    }
    return Utf8ToWide(link);
}

std::wstring ProgramNameLinkFolder() {
    const std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    return cache.empty() ? cache : cache + L"names";
}

std::wstring ReachablePathForProgram(const std::string& bytes) {
    return ReachablePathOfBytes(bytes, ProgramNameLinkFolder());
}
