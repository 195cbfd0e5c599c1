// C-style forms of the folder, encoding and digest functions for callers
// that work with fixed character arrays.
//
// Each writes its result into a caller-owned array (wide characters for wide
// results, bytes for narrow ones) of `cap` elements and answers:
//   0 (kBufferOk)        the result was copied with a terminating zero;
//   1 (kBufferFailed)    there is no result (an unreadable file); nothing
//                        written, *len set to 0;
//   2 (kBufferNullArg)   a required pointer is null; nothing done;
//   3 (kBufferTooSmall)  the result and its terminator do not fit; the array
//                        is left as it was.
// `len`, when given, receives the full length of the result (terminator not
// counted) whenever the arguments are valid, also when it does not fit, so a
// caller can retry with a larger array.  Nothing is ever written past `cap`.
//
// Binary results (decoded Base64, hex, percent text, cipher bytes) are copied
// whole, zero bytes included; their length is *len, not the position of the
// first zero.  Narrow input texts are read up to their terminating zero.
#pragma once

#include <cstdint>

constexpr int kBufferOk = 0;
constexpr int kBufferFailed = 1;
constexpr int kBufferNullArg = 2;
constexpr int kBufferTooSmall = 3;

// Writes GetFileSize64 of the path to *size (0 when it is not a readable
// file).  Answers only 0 or 2.
int QueryFileSize(const wchar_t* path, int64_t* size);

// Folders (see fileops.h); each ends with "/".
int GetSpecialFolderToBuffer(int csidl, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int GetDesktopDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int GetModuleDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int GetUserSystemDbDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int GetCommonDataDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap,
                             unsigned int* len = nullptr);
int GetAppDataDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap,
                          unsigned int* len = nullptr);
int GetLogDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int GetUpdateDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);

// Code pages (see textencoding.h).
int Utf8ToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int WideToUtf8ToBuffer(const wchar_t* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int CodePageToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len,
                           unsigned int codePage);
int WideToCodePageToBuffer(const wchar_t* text, char* buf, unsigned int cap, unsigned int* len,
                           unsigned int codePage);
int Latin1ToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);

// Percent-encoding.
int UrlEncodeAToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int UrlEncodeToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int UrlDecodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int FormUrlEncodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int FormUrlEncodeWToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);

// Base64 (with "\r\n" after every 76 characters) and hexadecimal text.
int Base64EncodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int Base64DecodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int BytesToHexToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len, bool upperCase);
int HexToBytesToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int Int64ToHexToBuffer(char* buf, unsigned int cap, int64_t value, unsigned int* len = nullptr);

// MD5 digests, 32 lower-case hexadecimal characters (a 33-element array
// holds one).  The file forms answer 1 for a file that cannot be read.
int Md5HexToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len = nullptr);
int Md5HexWToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);
int FileMd5AToBuffer(const char* path, char* buf, unsigned int cap, unsigned int* len = nullptr);
int FileMd5ToBuffer(const wchar_t* path, wchar_t* buf, unsigned int cap, unsigned int* len = nullptr);

// AES-128 in CBC mode with PKCS#7 padding (see aescipher.h); key and iv
// point to 16 bytes or are null for the built-in values.  The cipher bytes
// are binary: *len tells how many were written.
int AesEncryptToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv);
// Decrypts `data` up to its first zero byte.
int AesDecryptToBuffer(const char* data, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv);
// Decrypts `count` bytes of binary cipher data.
int AesDecryptToBuffer(const char* data, unsigned int count, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv);

// SplitString of the text at the separator (see textencoding.h) into an
// array of `cap` string slots: each slot used frees the string it held (with
// free; null slots hold nothing) and receives a copy of its piece allocated
// with malloc, owned by the caller (FreeSplitBuffer releases them).  *len
// receives the number of pieces; more pieces than slots answers 3 with no
// slot touched.
int SplitToBuffer(const wchar_t* text, const wchar_t* separator, wchar_t** slots, unsigned int cap,
                  unsigned int* len = nullptr);
// Frees the strings of `count` slots and sets them to null.
void FreeSplitBuffer(wchar_t** slots, unsigned int count);
