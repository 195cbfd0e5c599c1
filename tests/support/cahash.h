// The file name under which OpenSSL looks a CA certificate up in a hashed
// certificate folder (such as the system's /etc/ssl/certs): the
// certificate's subject hash and ".0".  Header only; needs OpenSSL's crypto
// library.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>

namespace testsupport {

// Empty when the file holds no PEM certificate.
inline std::string HashedCaName(const std::string& pemFile) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(pemFile.c_str(), "r"), std::fclose);
    X509* cert = in ? PEM_read_X509(in.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!cert) return std::string();
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    return std::string(name);
}

}  // namespace testsupport
