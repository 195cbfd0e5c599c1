// Conversions between wide text and byte strings in a code page.
//
// Wide text holds one code point per wchar_t.  Code pages are Windows
// code-page numbers: 0 (the system "ANSI" code page) and 65001 are UTF-8 on
// this system, 28591 is ISO 8859-1, 936 is GBK; others map to the iconv
// encoding of the same number.  The whole input is converted, zero
// characters included.  Conversions never fail: text that cannot be decoded
// or encoded becomes U+FFFD or "?", and an unknown code page gives an empty
// result.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring CodePageToWide(const std::string& bytes, unsigned int codePage);
std::string WideToCodePage(const std::wstring& text, unsigned int codePage);
