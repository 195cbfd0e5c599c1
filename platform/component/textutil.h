// File and colour helpers of the component library.  Text is converted by
// the system's one codec (platform/soui/core/sconv.h).
#pragma once

#include <functional>
#include <string>

#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/sconv.h"

namespace platform::component {

// The UTF-8 form of a wide C string from a caller of the library; empty for
// null.
inline std::string Utf8Of(const wchar_t* text) {
    return text ? SOUI::WideToUtf8(text) : std::string();
}

// A new empty file "zarixcomp-XXXXXX<suffix>" in the process's private
// temporary folder (platform::ProcessTempFolder: 0700, emptied by the next
// start when the process is killed), created 0600; its path, or empty on
// failure.  suffix is kept at the end of the name ("", ".pdf", ".png"...).
std::string MakeTempFile(const std::string& suffix);

// Writes the file at path through a temporary file beside it that `write`
// fills by name (platform::ReplaceFileThroughTemp; the file ends up 0600):
// kOk, kFailed when write answered false or threw, kFileError when the
// temporary file could not be made or put in place.  path is untouched on
// failure.  A working file (platform::Flush::Skip) is not flushed to disk.
int WriteTempThenRename(const std::string& path, const std::function<bool(const std::string&)>& write,
                        platform::Flush flush = platform::Flush::ToDisk);

// Removes the file when the guard ends.
class TempFile {
public:
    explicit TempFile(const std::string& suffix) : m_path(MakeTempFile(suffix)) {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }
    bool ok() const { return !m_path.empty(); }
    // The file was moved away: the guard removes nothing (a new temporary
    // file may take the freed name meanwhile).
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

// A colour value 0x00BBGGRR as red, green and blue from 0 to 1.
struct Rgb {
    double r, g, b;
};
Rgb ColorFromBgr(int value);

}  // namespace platform::component

namespace platform::component {
// Moves a file, across file systems too (platform/fsutil).
using platform::MoveFile;
}  // namespace platform::component
