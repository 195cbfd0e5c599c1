/*
 * Offers the string-returning folder, text, hash and cipher functions to callers that bring their
 * own buffer and want a status code. A typical call refuses a null text or buffer with
 * kBufferNullArg, runs the string function and passes the result to a CopyOut template, which
 * reports the length, checks the room and copies. The length is reported even when the buffer is
 * too small, so a caller can try again with one unit more than that. Splitting works differently:
 * it fills an array of slots with malloc'd pieces, which the caller owns and gives back through
 * FreeSplitBuffer.
 */
#include "common/bufferfuncs.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "common/aescipher.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/textencoding.h"

namespace {

// Reports the length and copies the result with its terminator when it fits.
template <class Ch>
int CopyOut(const std::basic_string<Ch>& result, Ch* buf, unsigned int cap, unsigned int* len) {
    // Set before the room is checked, so a caller that gets kBufferTooSmall still learns the
    // length. It leaves out the terminator, and a length beyond the range of unsigned int is
    // reported as UINT_MAX.
    if (len) *len = result.size() > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(result.size());
    // Equal is already too small, because the terminator needs a place: 5 characters need a cap of
    // 6. A cap of 0 therefore refuses even an empty result, and buf is not written.
    if (result.size() >= cap) return kBufferTooSmall;
    // cap and len count units of Ch while memcpy counts bytes, hence the factor. The copy goes by
    // size, so zero bytes inside a result survive and only len tells where it ends.
    if (!result.empty()) std::memcpy(buf, result.data(), result.size() * sizeof(Ch));
    buf[result.size()] = Ch(0);
    return kBufferOk;
}

// A result with a fixed longest length besides the buffer's capacity: longer
// results do not fit, whatever the buffer.
template <class Ch>
int CopyOutUpTo(const std::basic_string<Ch>& result, size_t limit, Ch* buf, unsigned int cap,
                unsigned int* len) {
    // A result exactly at the limit passes on to the ordinary check. With a limit of 1024, 1025
    // characters fail even for a cap of 5000, so a larger buffer does not help here.
    if (result.size() > limit) {
        if (len) *len = result.size() > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(result.size());
        return kBufferTooSmall;
    }
    return CopyOut(result, buf, cap, len);
}

constexpr size_t kUrlEncodeLimit = 1024;  // characters
// Counts the result, not the input. When encrypting, padding is included: 255 bytes of text become
// 256 and pass, while 256 bytes gain a full block of 16, become 272 and are refused.
constexpr size_t kAesLimit = 256;         // bytes

// A result that may be missing (an unreadable file).
template <class Ch>
int CopyOutOrFail(const std::basic_string<Ch>& result, Ch* buf, unsigned int cap, unsigned int* len) {
    // Here empty means failure, since even an empty file has an MD5 text. The plain CopyOut would
    // answer kBufferOk and write just a terminator; this path leaves buf untouched.
    if (result.empty()) {
        if (len) *len = 0;
        return kBufferFailed;
    }
    return CopyOut(result, buf, cap, len);
}

}  // namespace

int QueryFileSize(const wchar_t* path, int64_t* size) {
    if (!path || !size) return kBufferNullArg;
    *size = GetFileSize64(path);
    // Says only that both pointers were given: whatever GetFileSize64 answered is in size,
    // unjudged.
    return kBufferOk;
}

int GetSpecialFolderToBuffer(int csidl, wchar_t* buf, unsigned int cap, unsigned int* len) {
    // This answer leaves len as it was, so len means something only after another status.
    if (!buf) return kBufferNullArg;
    return CopyOut(GetSpecialFolder(csidl), buf, cap, len);
}

int GetDesktopDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!buf) return kBufferNullArg;
    return CopyOut(GetDesktopDir(), buf, cap, len);
}

int GetModuleDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!buf) return kBufferNullArg;
    return CopyOut(GetModuleDir(), buf, cap, len);
}

int GetUserSystemDbDirToBuffer(wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!buf) return kBufferNullArg;
    return CopyOut(GetUserSystemDbDir(), buf, cap, len);
}

int GetCommonDataDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!product || !buf) return kBufferNullArg;
    return CopyOut(GetCommonDataDir(product), buf, cap, len);
}

int GetAppDataDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!product || !buf) return kBufferNullArg;
    return CopyOut(GetAppDataDir(product), buf, cap, len);
}

int GetLogDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!product || !buf) return kBufferNullArg;
    return CopyOut(GetLogDir(product), buf, cap, len);
}

int GetUpdateDirToBuffer(const wchar_t* product, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!product || !buf) return kBufferNullArg;
    return CopyOut(GetUpdateDir(product), buf, cap, len);
}

int Utf8ToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(Utf8ToWide(text), buf, cap, len);
}

// cap and len count UTF-8 bytes, not characters: a single "é" takes two bytes, so len is 2 and cap
// must be at least 3.
int WideToUtf8ToBuffer(const wchar_t* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(WideToUtf8(text), buf, cap, len);
}

int CodePageToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len,
                           unsigned int codePage) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(CodePageToWide(text, codePage), buf, cap, len);
}

int WideToCodePageToBuffer(const wchar_t* text, char* buf, unsigned int cap, unsigned int* len,
                           unsigned int codePage) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(WideToCodePage(text, codePage), buf, cap, len);
}

int Latin1ToWideToBuffer(const char* text, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(Latin1ToWide(text), buf, cap, len);
}

int UrlEncodeAToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(UrlEncode(text), buf, cap, len);
}

int UrlEncodeToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    // The wide form has the fixed limit of 1024 characters; UrlEncodeAToBuffer is bounded by cap
    // alone.
    return CopyOutUpTo(UrlEncodeW(text), kUrlEncodeLimit, buf, cap, len);
}

int UrlDecodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(UrlDecode(text), buf, cap, len);
}

int FormUrlEncodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(FormUrlEncode(text), buf, cap, len);
}

int FormUrlEncodeWToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(FormUrlEncodeW(text), buf, cap, len);
}

int Base64EncodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(Base64Encode(std::string(text)), buf, cap, len);
}

int Base64DecodeToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    // Decoded data may hold zero bytes, so the caller needs len to know its end; the terminator
    // stands after the last decoded byte.
    return CopyOut(Base64Decode(std::string(text)), buf, cap, len);
}

int BytesToHexToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len, bool upperCase) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(BytesToHex(text, upperCase), buf, cap, len);
}

int HexToBytesToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(HexToBytes(text), buf, cap, len);
}

int Int64ToHexToBuffer(char* buf, unsigned int cap, int64_t value, unsigned int* len) {
    if (!buf) return kBufferNullArg;
    return CopyOut(Int64ToHex(value), buf, cap, len);
}

int Md5HexToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(Md5Hex(text), buf, cap, len);
}

int Md5HexWToBuffer(const wchar_t* text, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOut(Md5HexW(text), buf, cap, len);
}

int FileMd5AToBuffer(const char* path, char* buf, unsigned int cap, unsigned int* len) {
    if (!path || !buf) return kBufferNullArg;
    return CopyOutOrFail(FileMd5A(path), buf, cap, len);
}

int FileMd5ToBuffer(const wchar_t* path, wchar_t* buf, unsigned int cap, unsigned int* len) {
    if (!path || !buf) return kBufferNullArg;
    return CopyOutOrFail(FileMd5(path), buf, cap, len);
}

// A null key or iv is not refused, as it selects the built-in value. The result is raw cipher
// bytes that may contain zeros, so keep len. 5 bytes of text give 16 cipher bytes and need a cap
// of 17.
int AesEncryptToBuffer(const char* text, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv) {
    if (!text || !buf) return kBufferNullArg;
    return CopyOutUpTo(AesEncrypt(key, iv, AES_MODE_CBC, nullptr, text), kAesLimit, buf, cap, len);
}

int AesDecryptToBuffer(const char* data, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv) {
    if (!data || !buf) return kBufferNullArg;
    // The length runs to the first zero byte. Cipher bytes that may contain a zero need the
    // overload that takes a count.
    return AesDecryptToBuffer(data, static_cast<unsigned int>(std::strlen(data)), buf, cap, len, key, iv);
}

int AesDecryptToBuffer(const char* data, unsigned int count, char* buf, unsigned int cap, unsigned int* len,
                       const unsigned char* key, const unsigned char* iv) {
    if (!data || !buf) return kBufferNullArg;
    // An empty input, or a count that is not a multiple of 16, decrypts to an empty string, which
    // comes back as kBufferOk with a length of 0. The limit applies after the padding is removed:
    // 272 cipher bytes with 16 of padding leave 256 and pass.
    return CopyOutUpTo(AesDecrypt(key, iv, std::string(data, count), AES_MODE_CBC, nullptr), kAesLimit, buf,
                       cap, len);
}

// Each slot must hold null or a malloc'd pointer on entry, because the slots that receive a piece
// are freed first; a new array has to be zeroed before its first use.
int SplitToBuffer(const wchar_t* text, const wchar_t* separator, wchar_t** slots, unsigned int cap,
                  unsigned int* len) {
    if (!text || !separator || !slots) return kBufferNullArg;
    std::vector<std::wstring> pieces;
    SplitString(text, separator, pieces);
    if (len) *len = static_cast<unsigned int>(pieces.size());
    // No slot is set aside for an end marker, so 3 pieces fit a cap of 3. The count is already in
    // len, which lets the caller come back with a larger array.
    if (pieces.size() > cap) return kBufferTooSmall;
    // Allocate every copy first, so that a failed allocation leaves the
    // slots as they were.
    std::vector<wchar_t*> copies;
    for (const std::wstring& piece : pieces) {
        auto* copy = static_cast<wchar_t*>(std::malloc((piece.size() + 1) * sizeof(wchar_t)));
        if (!copy) {
            // These copies are not in any slot yet, so nobody else could free them once the
            // exception leaves.
            for (wchar_t* c : copies) std::free(c);
            throw std::bad_alloc();
        }
        std::wmemcpy(copy, piece.c_str(), piece.size() + 1);
        copies.push_back(copy);
    }
    // Nothing from here on can fail, so the slots change all together or not at all. Slots past
    // the last piece keep their old text: after 5 pieces and then 3, slots 3 and 4 still hold
    // pieces of the first call.
    for (size_t i = 0; i < copies.size(); ++i) {
        std::free(slots[i]);
        slots[i] = copies[i];
    }
    return kBufferOk;
}

// count should cover every slot that was ever filled, not just the last len, since a shorter split
// leaves older pieces behind it. It must not exceed the array.
void FreeSplitBuffer(wchar_t** slots, unsigned int count) {
    if (!slots) return;
    for (unsigned int i = 0; i < count; ++i) {
        std::free(slots[i]);
        // A nulled slot can be freed again without effect, so the array can go through this
        // function twice or straight back to SplitToBuffer.
        slots[i] = nullptr;
    }
}
