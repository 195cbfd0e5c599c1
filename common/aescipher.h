// The AES block cipher with a 128-bit key in CBC, ECB or CFB-128 mode, with
// PKCS#7 padding applied in every mode.
//
// Results are raw cipher or plain bytes in a std::string; their length is
// their size (zero bytes are data).  Decryption does not detect a wrong key:
// it yields other bytes (see Decrypt).
#pragma once

#include <cstddef>
#include <string>

enum AesMode {
    AES_MODE_CBC = 0,
    AES_MODE_ECB = 1,
    AES_MODE_CFB = 2,  // CFB-128, byte by byte
};

// One key and initialisation vector.  An object belongs to one thread at a
// time; Encrypt and Decrypt never change the object's own vector.
class CAesCipher {
public:
    static constexpr size_t kKeyBytes = 16;
    static constexpr size_t kBlockBytes = 16;

    // key and iv point to 16 bytes each; a null pointer selects the built-in
    // value.
    CAesCipher(const unsigned char* key = nullptr, const unsigned char* iv = nullptr);

    // Pads the data (1 to 16 bytes of the pad length) and encrypts it in the
    // given mode; the result is the padded length.  An unknown mode gives
    // that many zero bytes.  offset: in CFB mode the position (0 to 15)
    // inside the current block, read and updated; null counts as 0; not used
    // in the other modes.
    std::string Encrypt(const void* data, size_t count, int mode, int* offset = nullptr) const;
    // Decrypts whole blocks and removes as many bytes from the end as the
    // last byte says when that is 1 to 16.  Data whose length is not a
    // multiple of 16, or empty data, gives an empty result.
    std::string Decrypt(const void* data, size_t count, int mode, int* offset = nullptr) const;

private:
    unsigned char m_key[kKeyBytes];
    unsigned char m_iv[kBlockBytes];
};

// One-shot helpers: a CAesCipher of key and iv (null selecting the built-in
// values), then Encrypt or Decrypt once.
std::string AesEncrypt(const unsigned char* key, const unsigned char* iv, int mode, int* offset,
                       const std::string& data);
std::string AesDecrypt(const unsigned char* key, const unsigned char* iv, const std::string& data, int mode,
                       int* offset);
