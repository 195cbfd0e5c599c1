/*
 * Checks the functions that write a result into a buffer owned by the caller and answer with a
 * status code. Capacities include the terminator, while the reported length does not, so a result
 * of n characters needs room for n + 1. When the buffer is too small, the length tells how much
 * was needed, which lets a caller enlarge it and call again. The tests go from this contract
 * through the wrapped conversions to binary results, file digests and splitting, where the slots
 * own their strings between calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/bufferfuncs.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "coretesthelpers.h"

TEST(BufferFuncs, AnswersZeroTwoThree) {
    char buf[40];
    // Starts at a value no call here produces, so the length check proves that it was written.
    unsigned int len = 999;
    // Fits exactly when the capacity holds the terminator too.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(Md5HexToBuffer("abc", buf, 32, &len), kBufferTooSmall);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(buf[0], '#');  // untouched
    EXPECT_EQ(Md5HexToBuffer("abc", buf, 33, &len), kBufferOk);
    EXPECT_STREQ(buf, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(buf[33], '#');  // nothing written past the terminator
    // Null required pointers.
    EXPECT_EQ(Md5HexToBuffer(nullptr, buf, 40), kBufferNullArg);
    EXPECT_EQ(Md5HexToBuffer("abc", nullptr, 40), kBufferNullArg);
    // Capacity 0 works as a size query: "a%20b" needs 5 characters. The next call shows that the
    // length pointer may be null.
    EXPECT_EQ(UrlEncodeAToBuffer("a b", buf, 0, &len), kBufferTooSmall);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(UrlEncodeAToBuffer("a b", buf, sizeof buf, nullptr), kBufferOk);
    EXPECT_STREQ(buf, "a%20b");

    wchar_t wbuf[1025];
    std::wstring longText(400, L'中');  // 400 x 9 characters once encoded
    EXPECT_EQ(UrlEncodeToBuffer(longText.c_str(), wbuf, 1025, &len), kBufferTooSmall);
    EXPECT_EQ(len, 3600u);
    EXPECT_EQ(UrlEncodeToBuffer(L"中 x", wbuf, 1025, &len), kBufferOk);
    EXPECT_STREQ(wbuf, L"%E4%B8%AD%20x");
    // Nine characters for the three UTF-8 bytes of 中, three for the blank and one for x.
    EXPECT_EQ(len, 13u);
    // The wide encoding's results are at most 1024 characters, whatever the
    // buffer: 1024 fit, 1025 do not.
    std::vector<wchar_t> big(4096);
    EXPECT_EQ(UrlEncodeToBuffer(std::wstring(1024, L'a').c_str(), big.data(), 4096, &len), kBufferOk);
    EXPECT_EQ(UrlEncodeToBuffer(std::wstring(1025, L'a').c_str(), big.data(), 4096, &len), kBufferTooSmall);
    // The length reports what the result would need even when the fixed limit, not the capacity of
    // 4096, refused it.
    EXPECT_EQ(len, 1025u);
}

TEST(BufferFuncs, WrappedFunctions) {
    char buf[256];
    wchar_t wbuf[256];
    unsigned int len = 0;
    // Capacity counts units of the target type: three UTF-8 bytes become one wide character, so 2
    // is enough. The other way round, the same character needs 4 bytes with its terminator, and 3
    // fail.
    EXPECT_EQ(Utf8ToWideToBuffer("\xE4\xB8\xAD", wbuf, 2, &len), kBufferOk);
    EXPECT_STREQ(wbuf, L"中");
    EXPECT_EQ(WideToUtf8ToBuffer(L"中", buf, 3, &len), kBufferTooSmall);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(CodePageToWideToBuffer("\xD6\xD0", wbuf, 256, &len, 936), kBufferOk);
    EXPECT_STREQ(wbuf, L"中");
    EXPECT_EQ(WideToCodePageToBuffer(L"中", buf, 256, nullptr, 936), kBufferOk);
    EXPECT_STREQ(buf, "\xD6\xD0");
    EXPECT_EQ(Latin1ToWideToBuffer("\xE9", wbuf, 256), kBufferOk);
    EXPECT_STREQ(wbuf, L"\xE9");
    // Form encoding differs from the URL encoding above: a blank becomes "+" instead of "%20".
    EXPECT_EQ(FormUrlEncodeToBuffer("a b~", buf, 256), kBufferOk);
    EXPECT_STREQ(buf, "a+b%7E");
    EXPECT_EQ(FormUrlEncodeWToBuffer(L"é", wbuf, 256), kBufferOk);
    EXPECT_STREQ(wbuf, L"%C3%A9");
    // Four bytes encode to 8 characters, so 9 is the smallest capacity that works.
    EXPECT_EQ(Base64EncodeToBuffer("foob", buf, 9, &len), kBufferOk);
    EXPECT_STREQ(buf, "Zm9vYg==");
    EXPECT_EQ(BytesToHexToBuffer("\xAB\x01", buf, 256, &len, true), kBufferOk);
    EXPECT_STREQ(buf, "AB01");
    // Here the buffer comes first and the value third. 255 gives two digits, which fit in 3 but
    // not in 2.
    EXPECT_EQ(Int64ToHexToBuffer(buf, 3, 255, &len), kBufferOk);
    EXPECT_STREQ(buf, "FF");
    EXPECT_EQ(Int64ToHexToBuffer(buf, 2, 255, &len), kBufferTooSmall);
    EXPECT_EQ(Md5HexWToBuffer(L"abc", wbuf, 48, &len), kBufferOk);
    EXPECT_STREQ(wbuf, L"900150983cd24fb0d6963f7d28e17f72");
    int64_t size = -1;
    // A missing file is a success with size 0, so the status can't tell it from an empty file.
    // Starting at -1 shows that the 0 was written.
    EXPECT_EQ(QueryFileSize(L"/nonexistent/file", &size), kBufferOk);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(QueryFileSize(nullptr, &size), kBufferNullArg);
    EXPECT_EQ(QueryFileSize(L"/x", nullptr), kBufferNullArg);
    EXPECT_EQ(GetModuleDirToBuffer(wbuf, 256, &len), kBufferOk);
    EXPECT_EQ(wbuf[len - 1], L'/');
    // len is passed by value as the capacity and by address for the answer. A capacity equal to
    // the text's length leaves no room for the terminator.
    EXPECT_EQ(GetModuleDirToBuffer(wbuf, len, &len), kBufferTooSmall);
    EXPECT_EQ(GetSpecialFolderToBuffer(0x7777, wbuf, 2, &len), kBufferOk);
    EXPECT_STREQ(wbuf, L"/");
    EXPECT_EQ(GetAppDataDirToBuffer(nullptr, wbuf, 256), kBufferNullArg);
}

TEST(BufferFuncs, BinaryResultsKeepTheirLength) {
    char buf[64];
    unsigned int len = 0;
    // Decoded bytes with a zero in the middle are copied whole.
    EXPECT_EQ(Base64DecodeToBuffer("AP8AQQ==", buf, sizeof buf, &len), kBufferOk);
    // Compared by length, since a C string comparison would stop at the first zero byte and miss
    // the rest.
    EXPECT_EQ(std::string(buf, len), std::string("\0\xFF\0A", 4));
    EXPECT_EQ(HexToBytesToBuffer("410042", buf, sizeof buf, &len), kBufferOk);
    EXPECT_EQ(std::string(buf, len), std::string("A\0B", 3));
    EXPECT_EQ(UrlDecodeToBuffer("a%00b", buf, sizeof buf, &len), kBufferOk);
    EXPECT_EQ(std::string(buf, len), std::string("a\0b", 3));
    // Binary results also need the extra place: 3 bytes don't fit into a capacity of 3.
    EXPECT_EQ(HexToBytesToBuffer("410042", buf, 3, &len), kBufferTooSmall);
    EXPECT_EQ(len, 3u);

    // Cipher bytes round-trip through the buffers whatever bytes they hold.
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned char iv[16] = {0};
    char cipher[64];
    unsigned int cipherLen = 0;
    bool sawZero = false;
    // Tries texts until one encrypts to bytes containing a zero, the case that would break code
    // relying on a terminator. The text has at most 12 + 3 = 15 characters, so padding always
    // fills exactly one block of 16.
    for (int i = 0; i < 200 && !sawZero; ++i) {
        std::string plain = "secret text " + std::to_string(i);
        ASSERT_EQ(AesEncryptToBuffer(plain.c_str(), cipher, sizeof cipher, &cipherLen, key, iv), kBufferOk);
        EXPECT_EQ(cipherLen, 16u);
        sawZero = std::memchr(cipher, 0, cipherLen) != nullptr;
        // Takes the length from the encryption; measuring the cipher bytes as a C string would cut
        // them at a zero.
        ASSERT_EQ(AesDecryptToBuffer(cipher, cipherLen, buf, sizeof buf, &len, key, iv), kBufferOk);
        EXPECT_EQ(std::string(buf, len), plain);
    }
    EXPECT_TRUE(sawZero) << "no cipher text with a zero byte among the samples";
    EXPECT_EQ(AesEncryptToBuffer("x", cipher, 16, &cipherLen, key, iv), kBufferTooSmall);
    EXPECT_EQ(cipherLen, 16u);
    // The cipher functions' results are at most 256 bytes, whatever the
    // buffer: 255 bytes of text give 256 cipher bytes, 256 give 272.
    char wide[1024];
    EXPECT_EQ(AesEncryptToBuffer(std::string(255, 'p').c_str(), wide, sizeof wide, &cipherLen, key, iv),
              kBufferOk);
    EXPECT_EQ(cipherLen, 256u);
    char back[512];
    EXPECT_EQ(AesDecryptToBuffer(wide, cipherLen, back, sizeof back, &len, key, iv), kBufferOk);
    EXPECT_EQ(std::string(back, len), std::string(255, 'p'));
    EXPECT_EQ(AesEncryptToBuffer(std::string(256, 'p').c_str(), wide, sizeof wide, &cipherLen, key, iv),
              kBufferTooSmall);
    EXPECT_EQ(cipherLen, 272u);
}

TEST(BufferFuncs, FileDigests) {
    coretest::TempDir dir;
    std::string path = dir.Write("f.bin", "abc");
    char buf[48];
    wchar_t wbuf[48];
    unsigned int len = 0;
    // The digest's length is known to be 32 even though the buffer holds only 10, so the call can
    // be repeated with enough room.
    EXPECT_EQ(FileMd5ToBuffer(Utf8ToWide(path).c_str(), wbuf, 10, &len), kBufferTooSmall);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(FileMd5ToBuffer(Utf8ToWide(path).c_str(), wbuf, 48, &len), kBufferOk);
    EXPECT_STREQ(wbuf, L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileMd5AToBuffer(path.c_str(), buf, 48, &len), kBufferOk);
    EXPECT_STREQ(buf, "900150983cd24fb0d6963f7d28e17f72");
    // A file that cannot be read has no digest.
    std::memset(buf, '#', sizeof buf);
    // Unlike a buffer that is too small, a failure reports length 0 and leaves the buffer as it
    // was, so there is no size to retry with.
    EXPECT_EQ(FileMd5AToBuffer((dir / "missing").c_str(), buf, 48, &len), kBufferFailed);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(FileMd5ToBuffer(dir.W().c_str(), wbuf, 48, &len), kBufferFailed);
}

TEST(BufferFuncs, Split) {
    // The slots must start as null, because a successful split releases what they hold before
    // filling them.
    wchar_t* slots[3] = {nullptr, nullptr, nullptr};
    unsigned int count = 0;
    // Empty pieces are skipped: "a;;bb;" gives two pieces, not four, and the unused slot stays
    // null.
    EXPECT_EQ(SplitToBuffer(L"a;;bb;", L";", slots, 3, &count), kBufferOk);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(slots[0], L"a");
    EXPECT_STREQ(slots[1], L"bb");
    EXPECT_EQ(slots[2], nullptr);
    // Used slots release what they held (the leak check of the sanitizer
    // pass sees to that) and take the new pieces.
    EXPECT_EQ(SplitToBuffer(L"x,y", L",", slots, 3, &count), kBufferOk);
    EXPECT_STREQ(slots[0], L"x");
    EXPECT_STREQ(slots[1], L"y");
    // More pieces than slots: nothing touched.
    EXPECT_EQ(SplitToBuffer(L"1,2,3,4", L",", slots, 3, &count), kBufferTooSmall);
    // Reports the slots needed, so the caller can provide 4 and try again.
    EXPECT_EQ(count, 4u);
    EXPECT_STREQ(slots[0], L"x");
    EXPECT_EQ(SplitToBuffer(nullptr, L",", slots, 3), kBufferNullArg);
    // Releases the strings still owned by the slots and sets the slots to null, leaving no
    // dangling pointers.
    FreeSplitBuffer(slots, 3);
    EXPECT_EQ(slots[0], nullptr);
}
