// UTF-16 strings of the installer interface to and from our wide text.
#pragma once

#include <string>

// A zero-terminated UTF-16 string as wide text; null gives empty text.
// Surrogate pairs are joined; a lone surrogate becomes U+FFFD.
std::wstring Utf16ToWide(const char16_t* text);
std::u16string WideToUtf16(const std::wstring& text);
// Copies text as UTF-16 into buffer: at most size - 1 units and a
// terminating zero (never cutting a surrogate pair in two); nothing when
// buffer is null or size < 1.  Answers the full length in UTF-16 units.
int CopyUtf16Bounded(const std::wstring& text, char16_t* buffer, int size);
// Wide text as UTF-8 (for paths and dates).
std::string WideToUtf8Path(const std::wstring& text);
