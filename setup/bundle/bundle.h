// The single-file installer: the program "zarix-bundle" with the program
// folder (zarix-setup, its library, the programs and resources) appended, so
// that an update downloads one file and its one detached signature covers
// every byte that is installed.  Run, it unpacks the folder into a private
// temporary folder, runs the "zarix-setup" found there with its own
// arguments, removes the folder again and exits with the setup's status.
//
// Layout of a bundle file:
//   <the zarix-bundle program> <entries> <trailer>
//   entry:   u32 kind (1 file, 2 folder), u32 mode, u32 name length,
//            u64 data length (0 for a folder), name bytes, data bytes
//   trailer: u64 offset of the first entry, u64 length of the entries,
//            8 bytes "ZXBUNDL1"
// Integers are little-endian.  Names are relative paths with "/" between
// components; a folder's entry comes before anything inside it.
//
// The program links nothing but the C and C++ run-time libraries: it runs
// from a download folder with nothing beside it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zarixbundle {

inline constexpr char kTrailerMagic[] = "ZXBUNDL1";  // 8 bytes, no terminator in the file
inline constexpr size_t kTrailerSize = 24;
inline constexpr uint32_t kKindFile = 1;
inline constexpr uint32_t kKindFolder = 2;
// The program the bundle runs once unpacked.
inline constexpr const char* kSetupProgram = "zarix-setup";

// One file or folder.  data points into storage the caller keeps: the
// collected contents when packing, the mapped bundle when unpacking (a
// bundle is as large as the program folder; it is never copied in memory).
struct Entry {
    uint32_t kind = kKindFile;
    uint32_t mode = 0644;
    std::string name;
    std::string_view data;
};

enum class ParseResult { Ok, NoPayload, Malformed };

// The entries of a folder: regular files and folders below it, in an order
// where each folder precedes its contents; links and other kinds are left
// out; the files' contents go to contents.  False when the folder cannot be
// read.
bool CollectFolder(const std::string& folder, std::vector<Entry>* entries, std::deque<std::string>* contents);
// The entries and trailer for a payload that starts at offset in its file.
std::string EncodePayload(const std::vector<Entry>& entries, uint64_t offset);

// A name a bundle may hold: relative, components neither empty, "." nor
// "..", no NUL, at most 4095 bytes.
bool IsSafeEntryName(const std::string& name);
// Reads the payload of a whole bundle file's bytes.  NoPayload when the file
// ends without a trailer (the bare program); Malformed when the trailer or
// an entry does not fit, a name is not safe, a kind is unknown or a file's
// folder did not come first.
ParseResult ParseBundle(std::string_view bytes, std::vector<Entry>* entries);

// Where the ELF program at the start of bytes ends: the furthest byte its
// headers, segments and sections reach; 0 when bytes do not start a
// little-endian 64-bit ELF file whose headers fit.  A bundle without its
// trailer that is longer than its program (or shorter) is a damaged one,
// not the bare program.
uint64_t ProgramFileEnd(std::string_view bytes);

// Writes the entries below folder (which exists and is private): folders
// 0700 first, files created new (never through a link) with their mode
// limited to 0755.  False on the first failure.
bool Unpack(const std::vector<Entry>& entries, const std::string& folder);

}  // namespace zarixbundle
