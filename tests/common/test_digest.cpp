#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/aescipher.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "coretesthelpers.h"

TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
        EXPECT_EQ(Md5HexW(Utf8ToWide(c.text)), Utf8ToWide(c.digest));
    }
    // Wide text is digested as its UTF-8 bytes.
    EXPECT_EQ(Md5HexW(L"中文"), Utf8ToWide(Md5Hex("\xE4\xB8\xAD\xE6\x96\x87")));
    EXPECT_EQ(Md5Hex(std::string("a\0b", 3)), CMd5("a\0b", 3).ToString());
    EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("a"));
}

TEST(Md5, DigestThenMoreData) {
    // A digest covers everything so far and leaves the running state alone,
    // also when a partial block (56 bytes or more) is waiting.
    for (size_t head : {3u, 56u, 60u, 64u}) {
        std::string first(head, 'x'), second = "tail of the message";
        CMd5 md5(first);
        std::string early = md5.ToString();
        EXPECT_EQ(early, md5.ToString());
        EXPECT_EQ(early, Md5Hex(first));
        md5.Update(second);
        EXPECT_EQ(md5.ToString(), Md5Hex(first + second)) << head;
    }
    CMd5 md5("abc");
    md5.Reset();
    EXPECT_EQ(md5.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
    auto bytes = CMd5("abc").Digest();
    EXPECT_EQ(CMd5::BytesToHexString(bytes.data()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, Files) {
    coretest::TempDir dir;
    std::string content;
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) content.push_back(static_cast<char>(i * 31 + (i >> 9)));
    std::string path = dir.Write("big.bin", content);
    EXPECT_EQ(FileMd5A(path), Md5Hex(content));
    EXPECT_EQ(FileMd5(Utf8ToWide(path)), Utf8ToWide(Md5Hex(content)));
    // A non-ASCII path.
    std::string named = dir.Write("文件.txt", "abc");
    EXPECT_EQ(FileMd5(Utf8ToWide(named)), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FileMd5A(dir.Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
    // Files that cannot be read give no digest at all, never the digest of
    // the empty message.
    EXPECT_EQ(FileMd5A(dir / "missing"), "");
    EXPECT_EQ(FileMd5A(dir.path()), "");  // a folder
    EXPECT_EQ(FileMd5(L""), L"");

    std::ifstream in(path, std::ios::binary);
    CMd5 streamed(in);
    EXPECT_EQ(streamed.ToString(), Md5Hex(content));
    EXPECT_FALSE(in.is_open());
    std::ifstream missing(dir / "missing", std::ios::binary);
    CMd5 none(missing);
    EXPECT_EQ(none.ToString(), "d41d8cd98f00b204e9800998ecf8427e");
}

namespace {

std::string Hex(const std::string& s) {
    return BytesToHex(s, false);
}
std::string Bytes(const char* hex) {
    return HexToBytes(hex);
}
const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

TEST(AesCipher, KnownAnswersOfEachMode) {
    // FIPS-197 C.1 (ECB) and SP 800-38A F.2.1 / F.3.13 (CBC, CFB-128): the
    // first block of the output is the standard's; the second is the
    // cipher of the padding block that every mode appends.
    std::string key = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
    std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
    std::string plain = Bytes("6bc1bee22e409f96e93d7e117393172a");
    struct Case {
        int mode;
        const char* firstBlock;
    } cases[] = {
        {AES_MODE_CBC, "7649abac8119b246cee98e9b12e9197d"},
        {AES_MODE_CFB, "3b3fd92eb72dad20333449f8e83cfb4a"},
        {AES_MODE_ECB, "3ad77bb40d7a3660a89ecaf32466ef97"},
    };
    for (const auto& c : cases) {
        std::string out = AesEncrypt(U(key), U(iv), c.mode, nullptr, plain);
        ASSERT_EQ(out.size(), 32u) << c.mode;
        EXPECT_EQ(Hex(out.substr(0, 16)), c.firstBlock) << c.mode;
        EXPECT_EQ(AesDecrypt(U(key), U(iv), out, c.mode, nullptr), plain) << c.mode;
    }
    std::string fipsKey = Bytes("000102030405060708090a0b0c0d0e0f");
    std::string out =
        AesEncrypt(U(fipsKey), nullptr, AES_MODE_ECB, nullptr, Bytes("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(Hex(out.substr(0, 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(AesCipher, PaddingAndLengths) {
    CAesCipher aes;  // built-in key and vector
    for (int mode : {AES_MODE_CBC, AES_MODE_ECB, AES_MODE_CFB}) {
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
            std::string plain(n, '\0');
            for (size_t i = 0; i < n; ++i) plain[i] = static_cast<char>(i * 13);  // zero bytes included
            std::string cipher = aes.Encrypt(plain.data(), plain.size(), mode);
            EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16) << mode << " " << n;
            EXPECT_EQ(aes.Decrypt(cipher.data(), cipher.size(), mode), plain) << mode << " " << n;
            // The object's vector never changes: the same input gives the
            // same output again.
            EXPECT_EQ(aes.Encrypt(plain.data(), plain.size(), mode), cipher);
        }
    }
    std::string cipher = aes.Encrypt("x", 1, AES_MODE_CBC);
    EXPECT_EQ(aes.Decrypt(cipher.data(), 15, AES_MODE_CBC), "");
    EXPECT_EQ(aes.Decrypt("", 0, AES_MODE_CBC), "");
    EXPECT_EQ(aes.Encrypt("abc", 3, 7), std::string(16, '\0'));  // unknown mode
    // A different key is not detected; it just gives other bytes.
    std::string otherKey(16, 'k');
    EXPECT_NE(CAesCipher(U(otherKey)).Decrypt(cipher.data(), cipher.size(), AES_MODE_CBC), "x");
}

TEST(AesCipher, CfbOffsetIsThePositionInsideTheBlock) {
    std::string key(16, '\x11'), iv(16, '\x22');
    CAesCipher aes(U(key), U(iv));
    int offset = 0;
    std::string fromStart = aes.Encrypt("hello", 5, AES_MODE_CFB, &offset);
    EXPECT_EQ(offset, 0);  // one padded block moves the position round once
    offset = 5;
    std::string fromFive = aes.Encrypt("hello", 5, AES_MODE_CFB, &offset);
    EXPECT_EQ(offset, 5);
    EXPECT_NE(fromFive, fromStart);
    // Starting inside the block, the first bytes use the vector as it is.
    EXPECT_EQ(static_cast<unsigned char>(fromFive[0]), 'h' ^ 0x22);
    offset = 5;
    EXPECT_EQ(aes.Decrypt(fromFive.data(), fromFive.size(), AES_MODE_CFB, &offset), "hello");
    EXPECT_EQ(aes.Decrypt(fromStart.data(), fromStart.size(), AES_MODE_CFB, nullptr), "hello");
}
