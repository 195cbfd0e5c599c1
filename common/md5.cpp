/*
 * Computes MD5 digests through OpenSSL's EVP interface and writes them as hexadecimal text. A CMd5
 * holds one running context: the Update overloads feed it, and Digest finishes a copy of it,
 * caching the result until more data or a Reset clears m_finished. The free functions wrap a
 * short-lived CMd5 around a byte string, a wide text or a file.
 */
#include "common/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"

namespace {

// The MD5 implementation, fetched from the default provider once.
const EVP_MD* Md5Algorithm() {
    // The static initialiser runs once, even when several threads arrive together. EVP_md5()
    // stands in when the fetch yields null.
    static const EVP_MD* md = [] {
        EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched ? static_cast<const EVP_MD*>(fetched) : EVP_md5();
    }();
    return md;
}

EVP_MD_CTX* NewContext() {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) throw std::bad_alloc();
    // The context has no owner yet, so a failed start must free it here before throwing.
    if (EVP_DigestInit_ex(ctx, Md5Algorithm(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("MD5 is not available");
    }
    return ctx;
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

CMd5::CMd5() : m_ctx(NewContext()) {}

// Once the delegated constructor has finished, the object counts as built, so an exception from
// the body still runs the destructor and frees m_ctx.
CMd5::CMd5(const void* data, size_t count) : CMd5() {
    Update(data, count);
}

CMd5::CMd5(const std::string& bytes) : CMd5() {
    Update(bytes);
}

CMd5::CMd5(std::ifstream& in) : CMd5() {
    Update(in);
}

CMd5::~CMd5() {
    EVP_MD_CTX_free(m_ctx);
}

void CMd5::Reset() {
    EVP_DigestInit_ex(m_ctx, Md5Algorithm(), nullptr);
    m_digest.fill(0);
    m_finished = false;
}

void CMd5::Update(const void* data, size_t count) {
    m_finished = false;
    if (data && count) EVP_DigestUpdate(m_ctx, data, count);
}

void CMd5::Update(const std::string& bytes) {
    Update(bytes.data(), bytes.size());
}

void CMd5::Update(std::ifstream& in) {
    if (!in.good()) return;
    std::unique_ptr<char[]> buf(new char[65536]);
    // A short last read fails the stream yet leaves gcount above zero. For 100000 bytes the passes
    // take 65536 and then 34464, and the second would be lost without the gcount test.
    while (in.read(buf.get(), 65536) || in.gcount() > 0) {
        Update(buf.get(), static_cast<size_t>(in.gcount()));
        if (in.eof()) break;
    }
    bool readError = in.bad();
    in.close();
    if (readError) in.setstate(std::ios::failbit);
}

CMd5::DigestBytes CMd5::Digest() {
    if (m_finished) return m_digest;
    // Finish a copy, so that the running state can take more data.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    if (!copy) throw std::bad_alloc();
    unsigned int n = 0;
    if (EVP_MD_CTX_copy_ex(copy, m_ctx) == 1 && EVP_DigestFinal_ex(copy, m_digest.data(), &n) == 1)
        m_finished = true;
    EVP_MD_CTX_free(copy);
    return m_digest;
}

std::string CMd5::ToString() {
    DigestBytes d = Digest();
    return BytesToHexString(d.data());
}

std::string CMd5::BytesToHexString(const unsigned char* digest16) {
    std::string out;
    if (!digest16) return out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        // The high half of each byte goes first: 0x3C becomes "3", then "c".
        out.push_back(kHexDigits[digest16[i] >> 4]);
        out.push_back(kHexDigits[digest16[i] & 0xF]);
    }
    return out;
}

std::string Md5Hex(const std::string& bytes) {
    return CMd5(bytes).ToString();
}

std::wstring Md5HexW(const std::wstring& text) {
    return CodePageToWide(Md5Hex(WideToCodePage(text, kCodePageAnsi)), kCodePageAnsi);
}

std::string FileMd5A(const std::string& path) {
    if (path.empty()) return std::string();
    CMd5 md5;
    const bool ok = platform::ReadFileInPieces(
        path, 1 << 20, [&](const char* data, size_t size) { md5.Update(data, size); });
    // A read that fails midway has already fed some pieces, so that partial digest is dropped.
    return ok ? md5.ToString() : std::string();
}

std::wstring FileMd5(const std::wstring& path) {
    return Utf8ToWide(FileMd5A(WideToCodePage(path, kCodePageAnsi)));
}
