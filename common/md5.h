// The MD5 message digest (RFC 1321) and its string and file helpers.
//
// Digests are written as 32 lower-case hexadecimal characters; compare a
// digest received from elsewhere with EqualsNoCase, never byte for byte.
// MD5 serves here as a checksum of downloads and uploads and as a cache
// name; it is not a protection against a deliberate forgery.
#pragma once

#include <array>
#include <cstddef>
#include <fstream>
#include <string>

struct evp_md_ctx_st;

// A running MD5 computation.  A digest can be taken at any time and covers
// all data given so far; more data may follow it.  An object belongs to one
// thread at a time.
class CMd5 {
public:
    using DigestBytes = std::array<unsigned char, 16>;

    CMd5();
    CMd5(const void* data, size_t count);
    explicit CMd5(const std::string& bytes);
    // Takes in the whole stream, as Update of a stream.
    explicit CMd5(std::ifstream& in);
    ~CMd5();
    CMd5(const CMd5&) = delete;
    CMd5& operator=(const CMd5&) = delete;

    // Back to the initial state with nothing taken in.
    void Reset();
    void Update(const void* data, size_t count);
    void Update(const std::string& bytes);
    // Reads the stream to its end and closes it.  A stream that has already
    // failed adds nothing; a read error leaves the stream in the failed
    // state (check in.fail() afterwards when the outcome matters).
    void Update(std::ifstream& in);

    // The digest of everything taken in so far.
    DigestBytes Digest();
    // The digest as 32 lower-case hexadecimal characters.
    std::string ToString();
    static std::string BytesToHexString(const unsigned char* digest16);

private:
    evp_md_ctx_st* m_ctx;
    DigestBytes m_digest{};
    bool m_finished = false;
};

// MD5 of the bytes, 32 lower-case hexadecimal characters.
std::string Md5Hex(const std::string& bytes);
// MD5 of the text's ANSI (UTF-8) bytes, as wide text.
std::wstring Md5HexW(const std::wstring& text);

// MD5 of a file's contents, read in pieces (the file is never held in memory
// as a whole).  A file that cannot be opened or read gives an empty text,
// never the digest of the empty message.
std::string FileMd5A(const std::string& path);
std::wstring FileMd5(const std::wstring& path);
