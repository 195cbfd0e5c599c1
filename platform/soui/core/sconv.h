// The text codec of the whole system: wide text (one code point per
// wchar_t) to and from UTF-8, UTF-16 bytes and the code pages.  Every layer
// converts through these functions (common/textencoding.h forwards to them
// for the upper layers), so that all of them read bytes by one rule:
//
//  - A byte sequence that cannot be decoded becomes U+FFFD: in UTF-8 one
//    U+FFFD for each invalid sequence (a lead byte with the continuation
//    bytes that follow it, or a stray byte); in a code page one for each
//    byte that the code page cannot read.
//  - Overlong UTF-8 forms (C0 80 for NUL, E0 80 AF for "/") are invalid, so
//    no NUL or separator ever comes out of a longer form.
//  - Encoded surrogates and values above U+10FFFF are invalid in every
//    input, and a wide value that is no Unicode scalar value (a lone
//    surrogate, a value above U+10FFFF, a negative wchar_t) is written as
//    U+FFFD, so no output ever holds a lone surrogate.
//  - A character that a code page cannot hold is written as "?".
//
// The whole input is converted, NUL characters included.  Nothing keeps
// state: every function may run on any thread.
#pragma once

#include <string>
#include <string_view>

namespace SOUI {

// Code pages by their Windows numbers.  0 (the system "ANSI" code page) and
// 65001 are UTF-8 on this system; 1200 and 1201 are UTF-16 little- and
// big-endian; 936 is GBK, 54936 GB18030, 950 Big5, 20127 ASCII, 28591 ISO
// 8859-1; any other number n is iconv's "CPn" (1252, 932, 949, ...).
constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF16LE = 1200;
constexpr unsigned CP_UTF16BE = 1201;
constexpr unsigned CP_GBK = 936;
constexpr unsigned CP_GB18030 = 54936;
constexpr unsigned CP_LATIN1 = 28591;
constexpr unsigned CP_UTF8 = 65001;

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut off at the end).
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of one code point to out (U+FFFD for a value that
// is no Unicode scalar value).
void AppendUtf8(std::string& out, char32_t cp);

// Conversions to and from a code page.  An unknown code page gives an empty
// result.
std::string WideToCodePage(std::wstring_view text, unsigned codePage);
std::wstring CodePageToWide(std::string_view bytes, unsigned codePage);

// UTF-16 code units as bytes, as files written in UTF-16 hold them.
// Characters above U+FFFF become surrogate pairs and pairs are joined again;
// a lone surrogate or a cut-off last byte decodes as U+FFFD.  No byte-order
// mark is added or removed.
std::wstring Utf16BytesToWide(std::string_view bytes, bool bigEndian);
std::string WideToUtf16Bytes(std::wstring_view text, bool bigEndian);

}  // namespace SOUI
