// printf-style formatting with the toolkit's conventions.
//
// In a wide format "%s" takes a wide string (const wchar_t*) and "%S" or
// "%hs" a narrow UTF-8 string; in a narrow format "%s" takes a narrow string
// and "%S", "%ls" or "%ws" a wide one.  "%c" follows the same rule for
// characters.  Narrow arguments are UTF-8 and wide text is converted to and
// from UTF-8, so the two kinds of string can be mixed freely.  Numbers are
// formatted by the C library in the "C" conventions ("8.5"), whatever the
// process locale says.  "%n" is not supported and writes nothing.  A null
// string pointer prints "(null)".
#pragma once

#include <cstdarg>
#include <string>

namespace SOUI {

std::string FormatV(const char* fmt, va_list args);
std::wstring FormatV(const wchar_t* fmt, va_list args);
std::string FormatA(const char* fmt, ...);
std::wstring FormatW(const wchar_t* fmt, ...);

}  // namespace SOUI
