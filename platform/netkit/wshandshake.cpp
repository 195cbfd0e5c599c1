/*
 * Supplies the random and hashed values of a WebSocket connection: the handshake key, the accept
 * value expected for it, and the masking keys for frames. The strings come back empty and the byte
 * functions return false on failure, so callers must check before use.
 */
#include "platform/netkit/wshandshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

namespace platform {

namespace {
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
}

std::string Base64Encode(const uint8_t* data, size_t length) {
    if (length == 0) return {};
    if (length > static_cast<size_t>(INT_MAX / 4 * 3)) return {};
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte, which the resize drops: 16
    // bytes give 24 characters in a buffer of 25.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool RandomBytes(uint8_t* out, size_t length) {
    if (length > static_cast<size_t>(INT_MAX)) return false;
    return RAND_bytes(out, static_cast<int>(length)) == 1;
}

bool NextMaskingKey(uint8_t key[4]) {
    constexpr size_t kKeys = 64;
    thread_local uint8_t reserve[kKeys * 4];
    // Starting at the end makes a thread's first call fill the reserve, which then lasts for 64
    // keys. After a failed refill used is unchanged, so the next call tries again.
    thread_local size_t used = kKeys * 4;
    if (used == sizeof reserve) {
        if (!RandomBytes(reserve, sizeof reserve)) return false;
        used = 0;
    }
    std::memcpy(key, reserve + used, 4);
    // Wiped once handed out, so that no key stays behind in memory.
    std::memset(reserve + used, 0, 4);
    used += 4;
    return true;
}

std::string MakeWebSocketKey() {
    uint8_t raw[16];
    if (!RandomBytes(raw, sizeof raw)) return {};
    return Base64Encode(raw, sizeof raw);
}

std::string ComputeWebSocketAccept(std::string_view key) {
    std::string text(key);
    // The key is hashed as its Base64 text, not decoded first.
    text += kAcceptGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1) {
        return {};
    }
    return Base64Encode(digest, digestLength);
}

}  // namespace platform
