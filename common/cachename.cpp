/*
 * Builds cache file names from a kind, a key and optional parts, and checks or extends names
 * already built. CacheFileName passes the key and each part through CacheField, which keeps short
 * plain text and hashes the rest, then sets the fields between the tag and extension from
 * FormOfCacheKind. IsCacheFileName takes a name apart by the same table and field rules, so a
 * change to either side must be matched in the other. There is no shared mutable state, and
 * failure is reported as an empty string.
 */
#include "common/cachename.h"

#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace {

constexpr size_t kPlainFieldMaxChars = 64;

// Compares against explicit ASCII ranges, so the result does not depend on the locale. Empty text
// is not plain and therefore gets hashed, which keeps a field from ever being blank.
bool IsPlainCacheField(std::wstring_view text) {
    if (text.empty() || text.size() > kPlainFieldMaxChars) return false;
    for (wchar_t c : text) {
        const bool ok =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
        if (!ok) return false;
    }
    return true;
}

// "+" and the SHA-256 of the text's code points, each as four bytes, least
// significant first: every wide value counts (a lone surrogate, a value that
// UTF-8 could not hold), so different texts never meet in one converted form.
std::wstring HashedCacheField(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (wchar_t c : text) {
        const uint32_t v = static_cast<uint32_t>(c);
        // L'A' (0x41) is appended as the bytes 41 00 00 00.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Empty (no name at all, rather than one that texts share) only when
    // the digest cannot be computed.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    std::wstring field = L"+";
    static const wchar_t kHex[] = L"0123456789abcdef";
    for (unsigned int i = 0; i < size; ++i) {
        field += kHex[digest[i] >> 4];
        field += kHex[digest[i] & 0x0F];
    }
    return field;
}

bool IsCacheField(std::wstring_view field) {
    if (IsPlainCacheField(field)) return true;
    // 65 is the "+" and two digits for each of the 32 digest bytes. Upper-case digits are refused
    // because HashedCacheField writes only lower-case ones.
    if (field.size() != 65 || field[0] != L'+') return false;
    for (wchar_t c : field.substr(1))
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
    return true;
}

std::wstring CacheField(std::wstring_view text) {
    return IsPlainCacheField(text) ? std::wstring(text) : HashedCacheField(text);
}

struct CacheKindForm {
    const wchar_t* tag;
    const wchar_t* extension;
};

// No two kinds share both tag and extension.
CacheKindForm FormOfCacheKind(CacheFileKind kind) {
    switch (kind) {
        case CacheFileKind::JobDocument:
            return {L"", L".zarixpdf"};
        case CacheFileKind::JobThumbnail:
            return {L"", L".thumb"};
        case CacheFileKind::PosterImage:
            return {L"poster@", L".png"};
        case CacheFileKind::PosterDocument:
            return {L"poster@", L".zarixpdf"};
        case CacheFileKind::DocumentCopy:
            return {L"copy@", L".zarixpdf"};
    }
    return {L"other@", L".bin"};
}

}  // namespace

std::wstring CacheFileName(CacheFileKind kind, std::wstring_view key,
                           const std::vector<std::wstring>& parts) {
    const CacheKindForm form = FormOfCacheKind(kind);
    std::wstring name = form.tag;
    std::wstring field = CacheField(key);
    // One failed field voids the whole name; skipping it would let different keys or parts share a
    // name.
    if (field.empty()) return {};
    name += field;
    for (const std::wstring& part : parts) {
        field = CacheField(part);
        if (field.empty()) return {};
        name += L'-';
        name += field;
    }
    name += form.extension;
    return name;
}

std::wstring CacheFilePath(const std::wstring& folder, CacheFileKind kind, std::wstring_view key,
                           const std::vector<std::wstring>& parts) {
    if (folder.empty()) return {};
    const std::wstring name = CacheFileName(kind, key, parts);
    return name.empty() ? name : folder + name;
}

bool IsCacheFileName(CacheFileKind kind, std::wstring_view name) {
    const CacheKindForm form = FormOfCacheKind(kind);
    const std::wstring_view tag = form.tag;
    const std::wstring_view extension = form.extension;
    // The length test comes first so that the subtraction for the extension cannot wrap below
    // zero. Equality is refused too: "poster@.png" has 11 characters, 7 of tag and 4 of extension,
    // leaving no field.
    if (name.size() <= tag.size() + extension.size() || name.substr(0, tag.size()) != tag ||
        name.substr(name.size() - extension.size()) != extension) {
        return false;
    }
    std::wstring_view fields = name.substr(tag.size(), name.size() - tag.size() - extension.size());
    for (;;) {
        const size_t dash = fields.find(L'-');
        // Without a dash, substr takes all that remains. A leading, doubled or trailing dash
        // yields an empty field, which is refused.
        if (!IsCacheField(fields.substr(0, dash))) return false;
        if (dash == std::wstring_view::npos) return true;
        fields.remove_prefix(dash + 1);
    }
}

std::wstring CacheFileNameWithPart(CacheFileKind kind, std::wstring_view name, const std::wstring& part) {
    if (!IsCacheFileName(kind, name)) return {};
    const std::wstring field = CacheField(part);
    if (field.empty()) return {};
    const size_t extension = std::wstring_view(FormOfCacheKind(kind).extension).size();
    // For "copy@b-7.zarixpdf" and part "9", the 9-character extension is cut off, leaving
    // "copy@b-7"; "-9" and the extension then follow.
    std::wstring longer(name.substr(0, name.size() - extension));
    longer += L'-';
    longer += field;
    longer += name.substr(name.size() - extension);
    return longer;
}
