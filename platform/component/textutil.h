// Text and file helpers of the component library.
#pragma once

#include <string>

namespace platform::component {

// UTF-32 wide text to UTF-8; code points that UTF-8 cannot carry become U+FFFD.
std::string ToUtf8(const std::wstring& text);
std::string ToUtf8(const wchar_t* text);
std::wstring FromUtf8(const std::string& text);

// A new empty file under $TMPDIR (else /tmp), created 0600; its path, or empty
// on failure.  suffix is kept at the end of the name ("" or ".pdf").
std::string MakeTempFile(const std::string& suffix);

// Removes the file when the guard ends.
class TempFile {
public:
    explicit TempFile(const std::string& suffix) : m_path(MakeTempFile(suffix)) {}
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }
    bool ok() const { return !m_path.empty(); }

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
// Renames from to to; across file systems copies and removes from.
bool MoveFile(const std::string& from, const std::string& to);
}  // namespace platform::component
