// Stateless text and byte functions: conversions between wide text and byte
// strings in a code page, percent-encoding, hexadecimal text, Base64, a
// case-insensitive comparison, list splitting and the e-mail address check.
//
// Every function takes its input by value or constant reference and returns
// a new string; none keeps state, so all are safe on any thread.  None
// reports an error: malformed input is decoded as each function says.
//
// Byte strings are std::string holding raw bytes (their length is their byte
// count; zero bytes are data).  Wide text holds one code point per wchar_t.
//
// The conversions between wide text and bytes are those of the system's one
// text codec (platform/soui/core/sconv.h), which says which code pages are
// known and how undecodable bytes (U+FFFD), overlong UTF-8 forms and lone
// surrogates are treated; they are repeated here for the upper layers.
// Code pages are Windows code-page numbers: 0 (the system "ANSI" code page)
// and 65001 are UTF-8 on this system, 28591 is ISO 8859-1, 936 is GBK, 54936
// GB18030.  The whole input is converted, zero characters included.  Text
// that cannot be decoded becomes U+FFFD, a character a code page cannot hold
// "?", and an unknown code page gives an empty result.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

constexpr unsigned int kCodePageAnsi = 0;
constexpr unsigned int kCodePageGbk = 936;
constexpr unsigned int kCodePageGb18030 = 54936;
constexpr unsigned int kCodePageLatin1 = 28591;
constexpr unsigned int kCodePageUtf8 = 65001;

// ---- Code pages -----------------------------------------------------------

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring CodePageToWide(const std::string& bytes, unsigned int codePage);
std::string WideToCodePage(const std::wstring& text, unsigned int codePage);
// CodePageToWide with code page 28591: every byte is the code point of the
// same value.
std::wstring Latin1ToWide(const std::string& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// UTF-16 code units as bytes (little- or big-endian), as files written in
// UTF-16 hold them.  Characters above U+FFFF become surrogate pairs and pairs
// are joined again; a lone surrogate or a cut-off last byte decodes as
// U+FFFD.  No byte-order mark is added or removed.
std::wstring Utf16BytesToWide(const std::string& bytes, bool bigEndian);
std::string WideToUtf16Bytes(const std::wstring& text, bool bigEndian);

// ---- Percent-encoding and hexadecimal text --------------------------------

// "%" and two upper-case hexadecimal digits.
std::string PercentByte(unsigned char byte);
// Keeps ASCII letters, digits and the ten marks - _ . ! * ' ( ) , ; every
// other byte becomes its PercentByte.
std::string UrlEncode(const std::string& bytes);
// UrlEncode of the UTF-8 form, returned as wide text.
std::wstring UrlEncodeW(const std::wstring& text);
// Form encoding: keeps ASCII letters, digits and . - _ ; a space becomes "+";
// every other byte becomes its PercentByte.
std::string FormUrlEncode(const std::string& bytes);
std::wstring FormUrlEncodeW(const std::wstring& text);
// Decodes "%XY" sequences ("+" stays "+").  A non-digit after "%" gives its
// own low bits (as HexDigitValue says); a "%" with fewer than two bytes
// after it is copied as it stands.
std::string UrlDecode(const std::string& bytes);

// 0 to 15 for "0"-"9", "A"-"F" and "a"-"f"; any other byte is returned as
// its own value.
int HexDigitValue(unsigned char byte);
// Two digits per byte, high half first.
std::string BytesToHex(const std::string& bytes, bool upperCase);
// One byte per pair of digits; stops (keeping what it has) at the first
// pair with a non-digit.  An odd last digit is the high half of a last byte.
std::string HexToBytes(const std::string& hex);
// Upper-case digits without leading zeros ("0" for zero).  A negative value
// is written as its 64-bit two's complement (16 digits), so HexToInt64 reads
// it back.
std::string Int64ToHex(int64_t value);
// Reads the first `count` characters of `text` as hexadecimal digits (both
// cases).  A character that is not a digit counts as the digit 0.  More than
// 16 digits keep the low 64 bits.  Answers 2 when text or out is null, else
// 0 with the value in *out.
int HexToInt64(const char* text, unsigned int count, int64_t* out);

// ---- Base64, comparison, splitting and checks -----------------------------

// RFC 4648 alphabet and padding; "\r\n" after every 76 output characters
// (also when the data ends there).
std::string Base64Encode(const unsigned char* bytes, size_t count);
std::string Base64Encode(const std::string& bytes);
// Skips characters outside the alphabet between groups; a group's second to
// fourth characters that are not in the alphabet count as 0.  A group cut
// short by the end of the input gives the bytes its characters hold.
std::string Base64Decode(const char* text, size_t length);
std::string Base64Decode(const std::string& text);

// True when both have the same length and are equal ignoring case.
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// Null pointers compare as empty text.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);

// Blank characters: space, tab, line ends, vertical tab and form feed.
inline constexpr const wchar_t* kBlankChars = L" \t\r\n\v\f";
// The text without the characters of `set` at either end (a null or empty
// set trims nothing), e.g. Trim(text, L" ") for spaces only.
std::wstring Trim(const std::wstring& text, const wchar_t* set = kBlankChars);

// Removes one trailing ";" from a non-empty text, cuts it at every
// occurrence of `separator` and appends the non-empty pieces to `out` (which
// is not cleared).  An empty separator appends the whole text.
void SplitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out);
void SplitString(const std::wstring& text, const std::wstring& separator, std::list<std::wstring>& out);

// An acceptable e-mail address: at least 7 characters, not starting with
// "_" or ".", without ".@" or "..", and matching the address pattern.
bool IsEmail(const std::wstring& text);
bool IsEmail(const wchar_t* text);
