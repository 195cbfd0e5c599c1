#include "common/aescipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Built-in key and vector, used only when a caller passes no key or vector.
const unsigned char kBuiltinKey[CAesCipher::kKeyBytes] = {0x5a, 0x61, 0x72, 0x69, 0x78, 0x2d, 0x43, 0x6f,
                                                          0x72, 0x65, 0x2d, 0x4b, 0x65, 0x79, 0x2e, 0x31};
const unsigned char kBuiltinIv[CAesCipher::kBlockBytes] = {0x49, 0x76, 0x2d, 0x5a, 0x61, 0x72, 0x69, 0x78,
                                                           0x2d, 0x43, 0x6f, 0x72, 0x65, 0x2e, 0x30, 0x31};

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Runs AES-128 over whole blocks in CBC or ECB mode without padding of its
// own.  Answers false when the library refuses.
bool RunBlocks(const EVP_CIPHER* cipher, bool encrypt, const unsigned char* key, const unsigned char* iv,
               const unsigned char* in, size_t count, unsigned char* out) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::bad_alloc();
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int n = 0;
    if (count && EVP_CipherUpdate(ctx.get(), out, &n, in, static_cast<int>(count)) != 1) return false;
    int tail = 0;
    return EVP_CipherFinal_ex(ctx.get(), out + n, &tail) == 1;
}

// CFB-128 byte by byte from the given position inside the block: at
// position 0 the vector is encrypted with the forward cipher; each byte is
// XORed with the vector byte at the position and the cipher byte is stored
// there.  Decryption uses the same forward cipher.
bool RunCfb(bool encrypt, const unsigned char* key, unsigned char* iv, int* offset, const unsigned char* in,
            size_t count, unsigned char* out) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw std::bad_alloc();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int pos = offset ? (*offset % 16 + 16) % 16 : 0;
    for (size_t i = 0; i < count; ++i) {
        if (pos == 0) {
            unsigned char block[16];
            int n = 0;
            if (EVP_EncryptUpdate(ctx.get(), block, &n, iv, 16) != 1 || n != 16) return false;
            std::memcpy(iv, block, 16);
        }
        unsigned char c = in[i];
        out[i] = static_cast<unsigned char>(c ^ iv[pos]);
        iv[pos] = encrypt ? out[i] : c;
        pos = (pos + 1) % 16;
    }
    if (offset) *offset = pos;
    return true;
}

// Transforms count bytes (a multiple of 16 for CBC and ECB) in the mode,
// into a zeroed area of the same size; an unknown mode leaves it zero.
std::string Transform(bool encrypt, const unsigned char* key, const unsigned char* ivIn, int mode,
                      int* offset, const unsigned char* in, size_t count) {
    std::string out(count, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char iv[16];
    std::memcpy(iv, ivIn, 16);  // a copy: the object's own vector never changes
    bool ok = true;
    switch (mode) {
        case AES_MODE_CBC:
            ok = RunBlocks(EVP_aes_128_cbc(), encrypt, key, iv, in, count, o);
            break;
        case AES_MODE_ECB:
            ok = RunBlocks(EVP_aes_128_ecb(), encrypt, key, nullptr, in, count, o);
            break;
        case AES_MODE_CFB:
            ok = RunCfb(encrypt, key, iv, offset, in, count, o);
            break;
        default:
            break;
    }
    if (!ok) std::fill(out.begin(), out.end(), '\0');
    return out;
}

}  // namespace

CAesCipher::CAesCipher(const unsigned char* key, const unsigned char* iv) {
    std::memcpy(m_key, key ? key : kBuiltinKey, kKeyBytes);
    std::memcpy(m_iv, iv ? iv : kBuiltinIv, kBlockBytes);
}

std::string CAesCipher::Encrypt(const void* data, size_t count, int mode, int* offset) const {
    size_t pad = kBlockBytes - count % kBlockBytes;
    std::string padded(count + pad, static_cast<char>(pad));
    if (count) std::memcpy(padded.data(), data, count);
    return Transform(true, m_key, m_iv, mode, offset, reinterpret_cast<const unsigned char*>(padded.data()),
                     padded.size());
}

std::string CAesCipher::Decrypt(const void* data, size_t count, int mode, int* offset) const {
    if (!data || count == 0 || count % kBlockBytes != 0) return std::string();
    std::string out =
        Transform(false, m_key, m_iv, mode, offset, static_cast<const unsigned char*>(data), count);
    auto last = static_cast<unsigned char>(out.back());
    if (last <= kBlockBytes) out.resize(out.size() - last);
    return out;
}

std::string AesEncrypt(const unsigned char* key, const unsigned char* iv, int mode, int* offset,
                       const std::string& data) {
    return CAesCipher(key, iv).Encrypt(data.data(), data.size(), mode, offset);
}

std::string AesDecrypt(const unsigned char* key, const unsigned char* iv, const std::string& data, int mode,
                       int* offset) {
    return CAesCipher(key, iv).Decrypt(data.data(), data.size(), mode, offset);
}
