// INI settings files ("private profiles"): sections of "key=value" lines.
//
// Reading rules, the ones every settings file of the programs relies on:
// - section and key names compare without regard to case; the first section
//   and the first key of a name win when a file repeats them;
// - names and values are trimmed of blanks; a value wrapped in a pair of
//   matching quotes (" or ') loses them;
// - lines starting with ";" or "#" are comments; a line without "=" inside
//   a section is a key with an empty value; lines before the first section
//   belong to no section;
// - a missing file, section or key gives the caller's default;
// - files are read as UTF-8 (or by their byte-order mark: UTF-8, UTF-16),
//   with "\n" or "\r\n" line ends.
//
// Writes keep every other line of the file as it stands (comments and
// order included), replace a key's value in place keeping its spelling,
// append a new key at the end of its section and a new section at the end
// of the file, and write the file as UTF-8 with "\n" line ends.  Each write
// reads, changes and replaces the whole file under the file's cross-process
// lock (CFileLock) and replaces it atomically, so concurrent writers of
// several processes never lose each other's changes.  A new file is private
// to the user (0600); the folder must exist.  Names or values that would
// break the line structure (line breaks, "]" in a section name, "=" in a
// key, a key starting with "[", ";" or "#") are refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The parsed lines of one INI text, for reading and editing in memory.
class CIniDocument {
public:
    void Parse(const std::wstring& text);
    std::wstring Serialize() const;

    // True with *value set when the key exists in the section.
    bool Get(const std::wstring& section, const std::wstring& key, std::wstring* value) const;
    // Sets the key (adding section and key as needed); false for names or
    // values that cannot be written.
    bool Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    // True when the key (or the section with all its lines) was there.
    bool DeleteKey(const std::wstring& section, const std::wstring& key);
    bool DeleteSection(const std::wstring& section);

    std::vector<std::wstring> SectionNames() const;
    std::vector<std::wstring> KeyNames(const std::wstring& section) const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::wstring raw;    // the line as read (or as generated)
        std::wstring name;   // section or key name, trimmed
        std::wstring value;  // key value, trimmed and unquoted
    };
    // Index of the section's header line, or npos.
    size_t FindSection(const std::wstring& section) const;
    // Index of the key's line in the section starting at `header`, or npos.
    size_t FindKey(size_t header, const std::wstring& key) const;
    // One past the section's last line.
    size_t SectionEnd(size_t header) const;

    std::vector<Line> m_lines;
};

class CIniFile {
public:
    // The key's value, or def when the file, section or key is missing.
    static std::wstring GetString(const std::wstring& path, const std::wstring& section,
                                  const std::wstring& key, const std::wstring& def = std::wstring());
    // The key's value as an integer: def when the key is missing or its value
    // is empty; otherwise its leading integer (optional sign, decimal or
    // "0x" hexadecimal), 0 when it has none.  Values beyond the int range are
    // clamped.
    static int GetInt(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                      int def);
    // True when the file exists and holds the key (or the section).
    static bool HasKey(const std::wstring& path, const std::wstring& section, const std::wstring& key);
    static std::vector<std::wstring> GetKeyNames(const std::wstring& path, const std::wstring& section);

    // Sets one key; true when the file was written.
    static bool WriteString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                            const std::wstring& value);
    // Removes one key, or a section with all its keys.  True when the key or
    // section is gone afterwards (also when it was never there; the file is
    // then left untouched and not created).
    static bool DeleteKey(const std::wstring& path, const std::wstring& section, const std::wstring& key);
    static bool DeleteSection(const std::wstring& path, const std::wstring& section);

    // Several changes as one: change runs on the parsed file under the lock
    // and answers whether the file must be written.  False when the lock,
    // the change or the write fails.
    static bool Update(const std::wstring& path, const std::function<bool(CIniDocument&)>& change);

    // The parsed file; empty when it cannot be read.
    static CIniDocument Load(const std::wstring& path);
};
