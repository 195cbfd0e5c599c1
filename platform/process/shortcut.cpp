/*
 * Writes, finds, removes and reads back ".desktop" files. ShortcutPath answers empty for a name
 * that cannot be used, and its callers here take that as failure. An Exec value passes two layers
 * on its way into the file: QuoteExecArg for each word, then EscapeValue for the whole line.
 * ShortcutTarget undoes them in the reverse order, so a change to one side needs the matching
 * change on the other.
 */
#include "platform/process/shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/fsutil/fsutil.h"

namespace platform {

namespace {

bool HasControl(const std::string& s) {
    // The bytes are taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and
    // count as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Quoting of one Exec argument (before the file-level escaping).
std::string QuoteExecArg(const std::string& arg) {
    static const std::string reserved = " \t\"'\\><~|&;$*?#()`";
    // An empty argument is written as a pair of quotes, since otherwise it would vanish between
    // two spaces.
    bool needsQuotes = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (needsQuotes) out += '"';
    for (char c : arg) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
        // "%" starts a field code in an Exec key, so it is doubled whether or not the argument is
        // quoted: 100% becomes 100%%, without quotes.
        if (c == '%') out += '%';
    }
    if (needsQuotes) out += '"';
    return out;
}

// The escaping every string value of a desktop file gets: a backslash is
// written twice.
std::string EscapeValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string UnescapeValue(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    }
    return out;
}

}  // namespace

std::string ShortcutPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos || HasControl(name))
        return {};
    return folder + "/" + name + ".desktop";
}

bool ShortcutExists(const std::string& folder, const std::string& name) {
    std::string path = ShortcutPath(folder, name);
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string DesktopExecLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = QuoteExecArg(program);
    for (const auto& a : args) line += " " + QuoteExecArg(a);
    // Escaping comes after quoting, so the backslashes that quoting added are doubled too: the
    // argument a$b becomes "a\$b" and stands in the file as "a\\$b".
    return EscapeValue(line);
}

bool CreateShortcut(const std::string& folder, const Shortcut& sc) {
    std::string path = ShortcutPath(folder, sc.name);
    // A line break in any value would end its line and let the rest be read as another key, so
    // control characters are refused before any text is built; ShortcutPath has checked the name.
    if (path.empty() || sc.target.empty() || sc.target[0] != '/' || HasControl(sc.target) ||
        HasControl(sc.workingDir) || HasControl(sc.icon))
        return false;
    for (const auto& a : sc.args)
        if (HasControl(a)) return false;
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.0\n"
         << "Name=" << EscapeValue(sc.name) << "\n"
         << "Exec=" << DesktopExecLine(sc.target, sc.args) << "\n";
    if (!sc.workingDir.empty()) text << "Path=" << EscapeValue(sc.workingDir) << "\n";
    if (!sc.icon.empty()) text << "Icon=" << EscapeValue(sc.icon) << "\n";
    text << "Terminal=false\n";
    return platform::WriteFileAtomically(path, text.str(), 0755);
}

bool RemoveShortcut(const std::string& folder, const std::string& name) {
    std::string path = ShortcutPath(folder, name);
    return !path.empty() && unlink(path.c_str()) == 0;
}

std::string ShortcutTarget(const std::string& folder, const std::string& name) {
    std::string path = ShortcutPath(folder, name);
    if (path.empty()) return {};
    std::ifstream in(path);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Other groups of a desktop file can have an Exec key of their own, so only the main
            // group counts.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.compare(0, 5, "Exec=") != 0) continue;
        std::string exec = UnescapeValue(line.substr(5));
        std::string word;
        bool quoted = false;
        // Takes the first word apart: quotes are dropped, a backslash inside quotes yields the
        // next character, "%%" yields "%", and the first space outside quotes ends the word.
        for (size_t i = 0; i < exec.size(); ++i) {
            char c = exec[i];
            if (quoted) {
                if (c == '\\' && i + 1 < exec.size()) {
                    word += exec[++i];
                } else if (c == '"') {
                    quoted = false;
                } else {
                    word += c;
                    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ' ') {
                break;
            } else {
                word += c;
                if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
            }
        }
        return word;
    }
    return {};
}

}  // namespace platform
