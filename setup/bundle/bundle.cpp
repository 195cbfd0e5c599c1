/*
 * Turns a program folder into the payload appended to a program, and turns that payload back into
 * files. CollectFolder feeds EncodePayload when packing, ParseBundle feeds Unpack when running,
 * and ProgramFileEnd gives the length to expect of a program without a payload. Entry data are
 * views, so the collected contents or the parsed bytes must outlive the entries. Both directions
 * depend on a folder's entry coming before what it holds.
 */
#include "setup/bundle/bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace zarixbundle {
namespace {

constexpr size_t kEntryHeaderSize = 20;
constexpr size_t kMaxNameLength = 4095;

void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutU64(std::string* out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The index is not checked here: callers first make sure that at + width lies within bytes.
// Reading starts at the highest byte, so 02 01 00 00 gives 0x0102.
uint64_t GetLE(std::string_view bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::string ParentOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// write may take only part of the data, so the loop goes on from done. Empty data needs no write
// and succeeds.
bool WriteAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool CollectFolder(const std::string& folder, std::vector<Entry>* entries,
                   std::deque<std::string>* contents) {
    std::error_code ec;
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
        // is_directory and is_regular_file look through a link, so links have to be dropped before
        // those tests.
        if (it->is_symlink()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() || it->is_regular_file()) paths.push_back(it->path());
    }
    if (ec) return false;
    // Sorted paths put each folder before what it holds.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& p : paths) {
        Entry e;
        e.name = fs::relative(p, folder).generic_string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return false;
        // Drops write permission for group and others and the set-id bits: 0664 becomes 0644.
        e.mode = st.st_mode & 0755;
        if (S_ISDIR(st.st_mode)) {
            e.kind = kKindFolder;
        } else {
            std::ifstream in(p, std::ios::binary);
            if (!in) return false;
            // A deque leaves its elements in place as it grows at the end, so the views held by
            // earlier entries stay valid; a growing vector could move the strings.
            contents->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            e.data = contents->back();
        }
        entries->push_back(std::move(e));
    }
    return true;
}

std::string EncodePayload(const std::vector<Entry>& entries, uint64_t offset) {
    std::string out;
    for (const Entry& e : entries) {
        PutU32(&out, e.kind);
        PutU32(&out, e.mode);
        PutU32(&out, static_cast<uint32_t>(e.name.size()));
        PutU64(&out, e.kind == kKindFile ? e.data.size() : 0);
        out += e.name;
        if (e.kind == kKindFile) out += e.data;
    }
    // Taken before the trailer is added, so it counts the entries alone. A folder "a" and a 5-byte
    // file "a/b" give 21 + 28 = 49 bytes, and 73 with the trailer.
    const uint64_t length = out.size();
    PutU64(&out, offset);
    PutU64(&out, length);
    out.append(kTrailerMagic, 8);
    return out;
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '/' ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    // The <= lets the loop see the empty part after a final slash: for "a/" start reaches 2, equal
    // to the size, and the name is refused. For "a" start becomes 2, past size 1, and the loop
    // ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

ParseResult ParseBundle(std::string_view bytes, std::vector<Entry>* entries) {
    if (bytes.size() < kTrailerSize || std::memcmp(bytes.data() + bytes.size() - 8, kTrailerMagic, 8) != 0)
        return ParseResult::NoPayload;
    const size_t trailer = bytes.size() - kTrailerSize;
    const uint64_t offset = GetLE(bytes, trailer, 8);
    const uint64_t length = GetLE(bytes, trailer + 8, 8);
    // Testing offset first keeps the subtraction from wrapping. With 5000 program bytes and 100
    // bytes of entries, trailer is 5100 and only length 100 is accepted.
    if (offset > trailer || length != trailer - offset) return ParseResult::Malformed;
    std::set<std::string> folders;
    size_t at = static_cast<size_t>(offset);
    while (at < trailer) {
        if (trailer - at < kEntryHeaderSize) return ParseResult::Malformed;
        Entry e;
        e.kind = static_cast<uint32_t>(GetLE(bytes, at, 4));
        e.mode = static_cast<uint32_t>(GetLE(bytes, at + 4, 4)) & 0755;
        const uint64_t nameLength = GetLE(bytes, at + 8, 4);
        const uint64_t dataLength = GetLE(bytes, at + 12, 8);
        at += kEntryHeaderSize;
        // The name is tested first so that the second subtraction cannot wrap; adding the two
        // lengths instead could overflow.
        if (nameLength > trailer - at || dataLength > trailer - at - nameLength)
            return ParseResult::Malformed;
        e.name = std::string(bytes.substr(at, static_cast<size_t>(nameLength)));
        at += static_cast<size_t>(nameLength);
        if ((e.kind != kKindFile && e.kind != kKindFolder) || (e.kind == kKindFolder && dataLength != 0) ||
            !IsSafeEntryName(e.name))
            return ParseResult::Malformed;
        const std::string parent = ParentOf(e.name);
        // Only folder entries join the set, so a name below a file, or one whose folder comes
        // later, is refused. Unpack relies on this order, as it creates no parents by itself.
        if (!parent.empty() && folders.count(parent) == 0) return ParseResult::Malformed;
        if (e.kind == kKindFolder) folders.insert(e.name);
        e.data = bytes.substr(at, static_cast<size_t>(dataLength));
        at += static_cast<size_t>(dataLength);
        entries->push_back(std::move(e));
    }
    return ParseResult::Ok;
}

uint64_t ProgramFileEnd(std::string_view bytes) {
    constexpr size_t kHeaderSize = 64;
    // The literal is split because "E" is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    if (bytes.size() < kHeaderSize ||
        std::memcmp(bytes.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        bytes[4] != 2 || bytes[5] != 1)
        return 0;
    const uint64_t size = bytes.size();
    const uint64_t phoff = GetLE(bytes, 0x20, 8);
    const uint64_t shoff = GetLE(bytes, 0x28, 8);
    const uint64_t phentsize = GetLE(bytes, 0x36, 2);
    const uint64_t phnum = GetLE(bytes, 0x38, 2);
    const uint64_t shentsize = GetLE(bytes, 0x3A, 2);
    const uint64_t shnum = GetLE(bytes, 0x3C, 2);
    // Tables of at most 65535 entries of at most 65535 bytes: no overflow.
    if (phoff > size || phnum * phentsize > size - phoff || shoff > size ||
        shnum * shentsize > size - shoff || (phnum > 0 && phentsize < 0x38) ||
        (shnum > 0 && shentsize < 0x40))
        return 0;
    // The tables count as well as what they describe, since a section table may lie behind the
    // last section's bytes.
    uint64_t end = std::max<uint64_t>({kHeaderSize, phoff + phnum * phentsize, shoff + shnum * shentsize});
    for (uint64_t i = 0; i < phnum; ++i) {
        const size_t at = static_cast<size_t>(phoff + i * phentsize);
        const uint64_t offset = GetLE(bytes, at + 0x08, 8);
        const uint64_t fileSize = GetLE(bytes, at + 0x20, 8);
        if (offset > UINT64_MAX - fileSize) return 0;
        // The sum may lie past the bytes given. The result is then larger than the file, and the
        // caller's comparison with the file size shows that its end is lost.
        end = std::max(end, offset + fileSize);
    }
    constexpr uint64_t kNoBits = 8;  // a section that takes no room in the file
    for (uint64_t i = 0; i < shnum; ++i) {
        const size_t at = static_cast<size_t>(shoff + i * shentsize);
        if (GetLE(bytes, at + 0x04, 4) == kNoBits) continue;
        const uint64_t offset = GetLE(bytes, at + 0x18, 8);
        const uint64_t sectionSize = GetLE(bytes, at + 0x20, 8);
        if (offset > UINT64_MAX - sectionSize) return 0;
        end = std::max(end, offset + sectionSize);
    }
    return end;
}

bool Unpack(const std::vector<Entry>& entries, const std::string& folder) {
    for (const Entry& e : entries) {
        if (!IsSafeEntryName(e.name)) return false;
        const std::string path = folder + "/" + e.name;
        if (e.kind == kKindFolder) {
            // The entry's own mode is not used: 0700 lets the files inside be created. A folder
            // that already exists, as after a duplicate entry, ends the unpacking.
            if (::mkdir(path.c_str(), 0700) != 0) return false;
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        // The mode is set only once the data is complete, and through fchmod, which the umask does
        // not limit as it does open. close stands in the next test so that it runs even when
        // writing failed.
        const bool written = WriteAll(fd, e.data) && ::fchmod(fd, e.mode & 0755) == 0;
        if (::close(fd) != 0 || !written) return false;
    }
    return true;
}

}  // namespace zarixbundle
