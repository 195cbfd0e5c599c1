// Conversions between wide text (one code point per wchar_t) and UTF-8.
//
// These never fail: invalid UTF-8 is decoded with U+FFFD for each bad
// sequence, and a wide value that is not a Unicode scalar value (a lone
// surrogate or a value above U+10FFFF) is encoded as U+FFFD.  The whole input
// is converted, NUL characters included.
#pragma once

#include <string>
#include <string_view>

namespace SOUI {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of one code point to out.
void AppendUtf8(std::string& out, char32_t cp);

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

// Conversions to and from a Windows code page through iconv (936 is GBK,
// 28591 ISO-8859-1, others "CPnnn").  A character that cannot be converted
// becomes "?" (U+003F); an unknown code page gives an empty result.
std::string WideToCodePage(std::wstring_view text, unsigned codePage);
std::wstring CodePageToWide(std::string_view bytes, unsigned codePage);

}  // namespace SOUI
