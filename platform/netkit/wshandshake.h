// The key and accept values of the WebSocket opening handshake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
std::string Base64Encode(const uint8_t* data, size_t length);

// A fresh Sec-WebSocket-Key: Base64 of 16 bytes from the OpenSSL random
// generator (24 characters).  Empty when the generator fails.
std::string MakeWebSocketKey();

// The Sec-WebSocket-Accept value a server must answer to key: Base64 of the
// SHA-1 of the key followed by the protocol's fixed GUID.  Empty on failure.
std::string ComputeWebSocketAccept(std::string_view key);

// Fills out[0..length) with random bytes; false when the generator fails.
bool RandomBytes(uint8_t* out, size_t length);

// A fresh frame masking key from the OpenSSL random generator, taken from a
// small per-thread reserve that is refilled 64 keys at a time: each key is
// handed out once and is not known before its frame, at a fraction of a
// generator call per frame.  False when the generator fails.
bool NextMaskingKey(uint8_t key[4]);

}  // namespace platform
