/*
 * Creates temporary files, replaces files through them, and splits packed colours. MakeTempFile
 * leaves an empty, closed file that TempFile removes when it ends; WriteTempThenRename leaves the
 * writing to its callback and turns the outcome into the library's result codes.
 */
#include "platform/component/textutil.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/component/zarixcomponent.h"
#include "platform/fsutil/fsutil.h"

namespace platform::component {

std::string MakeTempFile(const std::string& suffix) {
    const std::string& dir = platform::ProcessTempFolder();
    if (dir.empty()) return {};
    std::string pattern = dir + "/zarixcomp-XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    // mkstemps replaces the six X's in place, so it needs a writable, null-terminated buffer, and
    // the suffix length to find them.
    int fd = mkstemps(buf.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    close(fd);
    return std::string(buf.data());
}

int WriteTempThenRename(const std::string& path, const std::function<bool(const std::string&)>& write,
                        platform::Flush flush) {
    platform::ReplaceResult r = platform::ReplaceFileThroughTemp(
        path, 0600, [&](int, const std::string& temp) { return write(temp); }, flush);
    if (r == platform::ReplaceResult::Ok) return ZarixComponent::kOk;
    return r == platform::ReplaceResult::WriteFailed ? ZarixComponent::kFailed : ZarixComponent::kFileError;
}

TempFile::~TempFile() {
    if (!m_path.empty()) unlink(m_path.c_str());
}

Rgb ColorFromBgr(int value) {
    uint32_t v = static_cast<uint32_t>(value);
    // Red is the lowest byte: 0x0000FF33 gives r 0.2, g 1 and b 0.
    return {(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0};
}

}  // namespace platform::component
