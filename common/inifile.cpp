/*
 * Keeps an INI text as a flat list of lines, each holding its raw text beside the name and value
 * parsed from it, so edits touch single lines and saving just writes the raw texts back. A section
 * is not an object of its own but the index of its header plus the lines up to the next header;
 * lookups, edits and deletions work from those indices. The file-level functions hold no state
 * between calls: reads parse the file afresh, while changes go through Update, which locks, reads,
 * edits and writes in that order.
 */
#include "common/inifile.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "common/filelock.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

// Strips one pair only, and needs two characters so that a lone quote is not taken as both ends:
// "a" gives a, while a single " stays as it is.
std::wstring Unquote(const std::wstring& s) {
    if (s.size() >= 2 && (s.front() == L'"' || s.front() == L'\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

bool HasLineBreak(const std::wstring& s) {
    return s.find_first_of(L"\r\n") != std::wstring::npos;
}

// Parse trims the name inside the brackets, so one with outer blanks would not read back as given.
// Comparing with the trimmed text refuses it instead of altering it.
bool IsWritableSection(const std::wstring& section) {
    std::wstring t = Trim(section);
    return !t.empty() && t == section && !HasLineBreak(section) && section.find(L']') == std::wstring::npos;
}

// The emptiness test comes first because front() needs a character. The refused first characters
// are those by which Parse could take the line for a header or a comment instead of a key.
bool IsWritableKey(const std::wstring& key) {
    std::wstring t = Trim(key);
    return !t.empty() && t == key && !HasLineBreak(key) && key.find(L'=') == std::wstring::npos &&
           key.front() != L'[' && key.front() != L';' && key.front() != L'#';
}

// Leading integer with optional sign, decimal or "0x" hexadecimal; 0 when
// there is none.  Clamped to the int range.
int LeadingInt(const std::wstring& text) {
    size_t i = std::min(text.find_first_not_of(kBlankChars), text.size());
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
        base = 16;
        i += 2;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        wchar_t c = text[i];
        int digit;
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            break;
        value = value * base + digit;
        // The cap is one above INT_MAX so that INT_MIN can still be reached after negation, and
        // applying it at each digit keeps the sum from overflowing. "3000000000" is held at
        // 2147483648 and ends as 2147483647; with a minus sign it ends as -2147483648.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

// ---- CIniDocument -----------------------------------------------------------

void CIniDocument::Parse(const std::wstring& text) {
    m_lines.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        std::wstring raw = text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        pos = end == std::wstring::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == L'\r') raw.pop_back();

        Line line;
        line.raw = raw;
        std::wstring t = Trim(raw);
        if (t.empty() || t.front() == L';' || t.front() == L'#') {
            line.kind = Kind::Other;
        } else if (t.front() == L'[' && t.rfind(L']') != std::wstring::npos) {
            line.kind = Kind::Section;
            // The last "]" ends the name, so text after it is dropped from the name but stays in
            // raw: "[a] x" is section a.
            line.name = Trim(t.substr(1, t.rfind(L']') - 1));
        } else {
            line.kind = Kind::Key;
            size_t eq = t.find(L'=');
            line.name = Trim(t.substr(0, eq));
            if (eq != std::wstring::npos) line.value = Unquote(Trim(t.substr(eq + 1)));
            if (line.name.empty()) line.kind = Kind::Other;  // "=value" names nothing
        }
        m_lines.push_back(std::move(line));
    }
}

std::wstring CIniDocument::Serialize() const {
    std::wstring text;
    for (const Line& line : m_lines) {
        text += line.raw;
        text += L'\n';
    }
    return text;
}

size_t CIniDocument::FindSection(const std::wstring& section) const {
    std::wstring name = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && EqualsNoCase(m_lines[i].name, name)) return i;
    return npos;
}

// The end is found by scanning, not stored, so an index from here or from the Find methods is out
// of date once a line before it is inserted or erased.
size_t CIniDocument::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section) ++i;
    return i;
}

size_t CIniDocument::FindKey(size_t header, const std::wstring& key) const {
    std::wstring name = Trim(key);
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Key && EqualsNoCase(m_lines[i].name, name)) return i;
    return npos;
}

bool CIniDocument::Get(const std::wstring& section, const std::wstring& key, std::wstring* value) const {
    size_t header = FindSection(section);
    if (header == npos) return false;
    size_t at = FindKey(header, key);
    if (at == npos) return false;
    // value may be null, which HasKey uses to ask only whether the key is there. On false *value
    // is left as it was.
    if (value) *value = m_lines[at].value;
    return true;
}

bool CIniDocument::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    // All checks come before the first change, so a refused call leaves the document as it was.
    if (!IsWritableSection(section) || !IsWritableKey(key) || HasLineBreak(value)) return false;
    size_t header = FindSection(section);
    if (header == npos) {
        // A blank line before a new section, unless the file is empty or
        // already ends with one.
        if (!m_lines.empty() && !Trim(m_lines.back().raw).empty()) m_lines.push_back(Line{});
        Line h;
        h.kind = Kind::Section;
        h.name = section;
        h.raw = L"[" + section + L"]";
        m_lines.push_back(std::move(h));
        header = m_lines.size() - 1;
    }
    size_t at = FindKey(header, key);
    if (at != npos) {
        // Keeps the key's spelling as the file has it.
        m_lines[at].raw = m_lines[at].name + L"=" + value;
        // Stored the way Parse would read the new line back, so Get answers the same before and
        // after saving: a value given in quotes keeps them in raw and loses them here.
        m_lines[at].value = Unquote(Trim(value));
        return true;
    }
    // After the section's last non-blank line, so that the blank line that
    // separates it from the next section stays at the end.
    size_t insert = SectionEnd(header);
    while (insert > header + 1 && Trim(m_lines[insert - 1].raw).empty()) --insert;
    // Example: header at 0, key at 1, blank line at 2, next header at 3. The end is 3, the blank
    // moves insert to 2, and the new key goes between the old key and the blank.
    Line k;
    k.kind = Kind::Key;
    k.name = key;
    k.value = Unquote(Trim(value));
    k.raw = key + L"=" + value;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(k));
    return true;
}

bool CIniDocument::DeleteKey(const std::wstring& section, const std::wstring& key) {
    size_t header = FindSection(section);
    if (header == npos) return false;
    size_t at = FindKey(header, key);
    if (at == npos) return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool CIniDocument::DeleteSection(const std::wstring& section) {
    size_t header = FindSection(section);
    if (header == npos) return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    return true;
}

std::vector<std::wstring> CIniDocument::SectionNames() const {
    std::vector<std::wstring> names;
    for (const Line& line : m_lines)
        if (line.kind == Kind::Section) names.push_back(line.name);
    return names;
}

std::vector<std::wstring> CIniDocument::KeyNames(const std::wstring& section) const {
    std::vector<std::wstring> names;
    size_t header = FindSection(section);
    if (header == npos) return names;
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Kind::Key) names.push_back(m_lines[i].name);
    return names;
}

// ---- CIniFile -----------------------------------------------------------------

CIniDocument CIniFile::Load(const std::wstring& path) {
    CIniDocument doc;
    if (!path.empty()) doc.Parse(CUtility::ReadTextFile(path));
    return doc;
}

std::wstring CIniFile::GetString(const std::wstring& path, const std::wstring& section,
                                 const std::wstring& key, const std::wstring& def) {
    std::wstring value;
    // A key that is there with an empty value gives the empty text, not def; GetInt differs and
    // treats it as missing.
    return Load(path).Get(section, key, &value) ? value : def;
}

int CIniFile::GetInt(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                     int def) {
    std::wstring value;
    if (!Load(path).Get(section, key, &value) || value.empty()) return def;
    return LeadingInt(value);
}

bool CIniFile::HasKey(const std::wstring& path, const std::wstring& section, const std::wstring& key) {
    return Load(path).Get(section, key, nullptr);
}

std::vector<std::wstring> CIniFile::GetKeyNames(const std::wstring& path, const std::wstring& section) {
    return Load(path).KeyNames(section);
}

bool CIniFile::Update(const std::wstring& path, const std::function<bool(CIniDocument&)>& change) {
    if (path.empty()) return false;
    // Taken before the file is read and held until return, so the text that change edits is still
    // the current one when it is written.
    CFileLock lock(path);
    if (!lock.IsLocked()) return false;
    bool existed = IsPathExist(path.c_str());
    std::wstring before;
    if (existed) {
        before = CUtility::ReadTextFile(path);
        // A file that exists but cannot be read is never overwritten with
        // what little we would know of it.
        if (before.empty() && GetFileSize64(path.c_str()) > 0) return false;
    }
    CIniDocument doc;
    doc.Parse(before);
    bool ok = true;
    // When change answers false nothing is written and the result is still true, so a caller that
    // must tell a refusal apart has to record it itself, as WriteString does with valid.
    bool write = change(doc);
    if (write) ok = CUtility::WriteTextFileUtf8(path, doc.Serialize());
    return ok;
}

bool CIniFile::WriteString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) {
    bool valid = true;
    bool ok = Update(path, [&](CIniDocument& doc) {
        valid = doc.Set(section, key, value);
        return valid;
    });
    return ok && valid;
}

bool CIniFile::DeleteKey(const std::wstring& path, const std::wstring& section, const std::wstring& key) {
    if (!HasKey(path, section, key)) return true;  // nothing to remove: leave the file alone
    // The HasKey test ran outside Update's lock, so the key may be gone by now; the document's
    // DeleteKey then answers false, nothing is written and the call still succeeds.
    return Update(path, [&](CIniDocument& doc) { return doc.DeleteKey(section, key); });
}

bool CIniFile::DeleteSection(const std::wstring& path, const std::wstring& section) {
    bool present = false;
    for (const auto& name : Load(path).SectionNames()) present = present || EqualsNoCase(name, Trim(section));
    if (!present) return true;  // nothing to remove: leave the file alone
    return Update(path, [&](CIniDocument& doc) { return doc.DeleteSection(section); });
}
