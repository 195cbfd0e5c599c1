// CUtility: document types, print options, dialogs and the
// advertisement's show times.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "common/appcontext.h"
#include "common/cachename.h"
#include "common/fileops.h"
#include "common/inifile.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/soui/core/sinput.h"
#include "platform/soui/core/slog.h"

using SOUI::SStringW;

namespace {

// Gathers independent helpers for handling a document from choice to print: judging its type,
// naming its cached copies, turning print options into codes and display text, asking the user for
// files, and remembering when an advertisement was last shown. Most helpers keep no state. The
// exceptions are the MIME map, built on first use, and the dialog provider, which has to be
// installed with SetFileDialogs before the dialog methods can return a choice. Show times live in
// Settings.ini, where SetAdShowTime writes what IsAdShowDue later reads through GetAdShowTime.
const wchar_t* const kSupportedTypes[] = {L"pdf",  L"doc", L"docx", L"xls",  L"xlsx", L"ppt",
                                          L"pptx", L"png", L"jpg",  L"jpeg", L"bmp"};

struct MimeEntry {
    const char* extension;
    const char* type;
};
const MimeEntry kMimeTable[] = {
#include "common/utility_mimetable.inc"
};

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::wstring LowerW(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Built once: the table's keys lower-cased, so that the few spelled with
// capitals (".AAC") are found like all the others.
const std::unordered_map<std::string, std::string>& MimeMap() {
    // Initialisation of a function's static runs once even when threads race for it. The map is
    // not deleted, so the reference stays valid during program exit too.
    static const auto* map = [] {
        auto* m = new std::unordered_map<std::string, std::string>();
        // Keys keep their leading dot, as GetMimeType searches with it. emplace keeps the first
        // entry, so of two spellings that differ only in case the earlier row wins.
        for (const auto& e : kMimeTable) m->emplace(LowerAscii(e.extension), e.type);
        return m;
    }();
    return *map;
}

// Guards the pointer, not the object behind it: a dialog runs after the lock is released, so the
// provider must outlive any call still using it.
std::mutex g_dialogLock;
CUtility::IFileDialogs* g_dialogs = nullptr;

CUtility::IFileDialogs* Dialogs() {
    std::lock_guard<std::mutex> g(g_dialogLock);
    return g_dialogs;
}

bool ReadInt(const std::wstring& text, int* out) {
    // Leading blanks, optional sign, digits; a text without digits reads 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool negative = false;
    // The index moves past either sign, while only "-" sets the flag.
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        n = n * 10 + (text[i] - L'0');
        // Holding the value just above the int range stops a long row of digits from overflowing
        // n; the final clamp then yields the nearest int limit.
        if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL + 1;  // beyond int: out of every valid range below
    }
    *out = static_cast<int>(std::clamp(negative ? -n : n, -0x7FFFFFFFLL - 1, 0x7FFFFFFFLL));
    return true;
}

// The folder is joined without a separator, so it has to end with one. An empty result means that
// there is no place to store settings, and callers check for it.
std::wstring SettingsIniPath() {
    std::wstring dir = CAppContext::GetInstance().GetSettingDir();
    return dir.empty() ? std::wstring() : dir + L"Settings.ini";
}

std::wstring AdShowKey(int64_t advertId) {
    return std::to_wstring(advertId) + L"-AdShowTime";
}

}  // namespace

// ---- Document types and cache names -----------------------------------------

bool CUtility::IsSupportedFile(const SStringW& path) {
    const std::wstring& p = path.str();
    size_t dot = p.rfind(L'.');
    // A text without a dot is compared whole, so a bare "PDF" is accepted just like "report.PDF".
    std::wstring ext = LowerW(dot == std::wstring::npos ? p : p.substr(dot + 1));
    return std::any_of(std::begin(kSupportedTypes), std::end(kSupportedTypes),
                       [&](const wchar_t* t) { return ext == t; });
}

// Judges by content, not by extension: the mark may stand anywhere in the first 20 bytes, so a few
// bytes in front of it do no harm. A zero byte ends the search, and an unreadable or empty file is
// no PDF.
bool CUtility::IsPdfFile(const SStringW& path) {
    std::ifstream in(NativePath(path.str()), std::ios::binary);
    if (!in) return false;
    char head[20];
    in.read(head, sizeof head);
    std::string_view bytes(head, static_cast<size_t>(in.gcount()));
    bytes = bytes.substr(0, bytes.find('\0'));
    return bytes.find("%PDF") != std::string_view::npos;
}

std::string CUtility::GetMimeType(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return "text/plain";
    const auto& map = MimeMap();
    // The dot stays in the search key: "Song.AAC" is looked up as ".aac". An unknown extension
    // gets the same answer as none.
    auto it = map.find(LowerAscii(fileName.substr(dot)));
    return it == map.end() ? std::string("text/plain") : it->second;
}

std::wstring CUtility::GetCacheFilePath(const std::wstring& path, const std::wstring& key) {
    // Without a key there is nothing to tell a copy from its source, so the document's own path is
    // returned.
    if (key.empty()) return path;
    const std::wstring folder = CAppContext::GetInstance().GetCacheFileDir();
    // An empty path tells the caller that no cache folder is available.
    if (folder.empty()) return {};
    // A copy made here is copied on with one more key (the stamps chain);
    // any other file by its stem, tagged as a copy: the stem is the user's
    // file name, which may read like a print number with template ids.
    const bool inFolder = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                          path.find(L'/', folder.size()) == std::wstring::npos;
    const std::wstring chained =
        inFolder ? CacheFileNameWithPart(CacheFileKind::DocumentCopy, path.substr(folder.size()), key) : L"";
    // If the existing name cannot take another part, the copy is named from its stem like any
    // outside file.
    if (!chained.empty()) return folder + chained;
    return CacheFilePath(folder, CacheFileKind::DocumentCopy, GetFileName(path, false), {key});
}

// Builds one key from the positive ids, in order: 12, 0, 7, -1 gives "12-7", whose MD5 goes into
// the cache name. False means that no id was positive and the result is the document itself. True
// only says that a key existed: the result is still empty if there is no cache folder.
bool CUtility::GetAdvanceCacheFilePath(std::wstring& result, const std::wstring& documentPath, int64_t a,
                                       int64_t b, int64_t c, int64_t d) {
    result = documentPath;
    std::wstring key;
    for (int64_t id : {a, b, c, d}) {
        if (id <= 0) continue;
        if (!key.empty()) key += L"-";
        key += std::to_wstring(id);
    }
    if (key.empty()) return false;
    result = GetCacheFilePath(documentPath, GetStringMd5(SStringW(key)).str());
    return true;
}

// ---- Print options ------------------------------------------------------------

SStringW CUtility::PaperIdToName(int id) {
    switch (id) {
        case 8:
            return SStringW(L"A3");
        case 9:
            return SStringW(L"A4");
        case 11:
            return SStringW(L"A5");
        default:
            return SStringW();
    }
}

// Inverse of PaperIdToName; -1 stands for a name outside the three known sizes.
int CUtility::PaperNameToId(const SStringW& name) {
    if (name == L"A3") return 8;
    if (name == L"A4") return 9;
    if (name == L"A5") return 11;
    return -1;
}

int CUtility::SidesNameToDuplex(const SStringW& sides) {
    return sides == L"double" ? 2 : 1;
}
SStringW CUtility::DuplexToSidesName(int duplex) {
    return SStringW(duplex == 1 ? L"double" : L"single");
}
SStringW CUtility::SidesNameToText(const SStringW& sides) {
    return SStringW(sides == L"double" ? L"双面" : L"单面");
}
SStringW CUtility::DuplexToText(int duplex) {
    return SStringW(duplex == 1 ? L"双面" : L"单面");
}
SStringW CUtility::ColorModeToText(int color) {
    return SStringW(color == 1 ? L"彩色" : L"黑白");
}
SStringW CUtility::ColorModeToFlag(int color) {
    return SStringW(color == 1 ? L"1" : L"0");
}

// Builds the fields paper, sides and colour. Ids 9, 5, 8 on a duplex printer offering both side
// modes but only colour give "A4/A3 | 单/双面 | 彩色": id 5 has no name and is skipped. The side and
// colour choices count only if the matching capability is present.
SStringW CUtility::FormatPrinterAbility(const PrinterAbility& ability, bool duplexCapable) {
    std::wstring text;
    for (int id : ability.paperIds) {
        SStringW name = PaperIdToName(id);
        if (name.IsEmpty()) continue;
        if (!text.empty()) text += L"/";
        text += name.str();
    }
    // A printer without a known paper starts with its sides: no separator
    // in front of nothing.
    if (!text.empty()) text += L" | ";
    if (duplexCapable && ability.bothSides)
        text += L"单/双面";
    else if (duplexCapable)
        text += L"双面";
    else
        text += L"单面";
    if (ability.colourCapable && ability.bothColours)
        text += L" | 黑白/彩色";
    else if (ability.colourCapable)
        text += L" | 彩色";
    else
        text += L" | 黑白";
    return SStringW(text);
}

SStringW CUtility::FormatPrintSettings(const SStringW& paper, const SStringW& color, const SStringW& sides) {
    int colour = 0;
    // Starting from 0 and reading a text without digits as 0, a missing colour value is shown as
    // black and white.
    ReadInt(color.str(), &colour);
    // A job without a paper size (the printer offers none) shows no empty
    // first field.
    std::wstring text = paper.IsEmpty() ? std::wstring() : paper.str() + L" | ";
    return SStringW(text + (colour == 1 ? L"彩色" : L"黑白") + L" | " +
                    (sides == L"double" ? L"双面" : L"单面"));
}

// Values from 1 to 800 are percentages and select mode 4; -1 and -2 select modes 0 and 1, and
// anything else falls back to mode 2. The range must stay the same as in ScalingToFactor, or a
// percentage would be paired with the wrong factor.
int CUtility::ScalingToMode(int scaling) {
    if (scaling >= 1 && scaling <= 800) return 4;
    if (scaling == -1) return 0;
    if (scaling == -2) return 1;
    return 2;
}

float CUtility::ScalingToFactor(int scaling) {
    // 75 gives 0.75, while values outside the range, such as -1 or 801, leave the size unchanged
    // at 1.0.
    return (scaling >= 1 && scaling <= 800) ? static_cast<float>(scaling / 100.0) : 1.0f;
}

// Reads a layout such as "2|4" with order "3" into 2, 4 and the zero-based index 2. Parts after
// the second are ignored. Each output pointer may be null.
bool CUtility::ParseMultiPages(const SStringW& pages, const SStringW& order, int* first, int* second,
                               int* orderIndex) {
    std::vector<std::wstring> tokens = SplitTokens(pages.str(), L"|");
    if (tokens.size() < 2) return false;
    int a = 0, b = 0, o = 0;
    ReadInt(tokens[0], &a);
    ReadInt(tokens[1], &b);
    ReadInt(order.str(), &o);
    // All checks come before the first write, so a refused text leaves the caller's values
    // untouched. A text without digits reads as 0 and fails here.
    if (a < 1 || b < 1 || o < 1 || o > 4) return false;
    if (first) *first = a;
    if (second) *second = b;
    if (orderIndex) *orderIndex = o - 1;
    return true;
}

// ---- Dialogs --------------------------------------------------------------------

void CUtility::SetFileDialogs(IFileDialogs* dialogs) {
    std::lock_guard<std::mutex> g(g_dialogLock);
    g_dialogs = dialogs;
}

std::vector<SStringW> CUtility::GetOpenFiles(SOUI::HWND owner) {
    SOUI::LogWriteA(SOUI::LOG_LEVEL_WARN, "CUtility::GetOpenFiles", __FILE__, __LINE__, "OpenComputer");
    std::vector<SStringW> result;
    IFileDialogs* dialogs = Dialogs();
    if (!dialogs) return result;
    // This pattern repeats kSupportedTypes by hand, so a type added to one has to be added to the
    // other for IsSupportedFile to agree with the dialog.
    FileFilter filter{L"(*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.png;*.jpg;*.jpeg;*.bmp)",
                      L"*.pdf;*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.png;*.jpg;*.jpeg;*.bmp", L"Documents"};
    for (const auto& path : dialogs->Open(owner, filter, true)) result.emplace_back(path);
    return result;
}

std::wstring CUtility::GetOpenImageFile(SOUI::HWND owner) {
    IFileDialogs* dialogs = Dialogs();
    if (!dialogs) return std::wstring();
    FileFilter filter{L"(*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tif;*.tiff;)",
                      L"*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tif;*.tiff;", L"Images"};
    std::vector<std::wstring> chosen = dialogs->Open(owner, filter, false);
    return chosen.empty() ? std::wstring() : chosen.front();
}

// Answers 1 when the copy is written, 0 when reading or writing fails, and 2 when there is no
// dialog provider or no target was chosen. The bytes are copied as they are, without conversion to
// PNG.
int CUtility::SavePngAs(const std::wstring& source, const std::wstring& defaultName, SOUI::HWND owner) {
    IFileDialogs* dialogs = Dialogs();
    if (!dialogs) return 2;
    std::wstring target =
        dialogs->Save(owner, defaultName, FileFilter{L"*.png", L"*.png", L"PNG image"}, L"png");
    if (target.empty()) return 2;
    // The source is read completely and closed before the target is written, so choosing the
    // source itself as target does not destroy the data.
    std::string bytes;
    {
        std::ifstream in(NativePath(source), std::ios::binary);
        if (!in) return 0;
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return 0;
    }
    return WriteFileData(bytes, SStringW(target)) ? 1 : 0;
}

// ---- Windows ----------------------------------------------------------------------

SOUI::POINT CUtility::GetWindowCenter(SOUI::HWND window) {
    // Starts at 0,0, which is also the answer for a null window or a failed query.
    SOUI::POINT center{};
    SOUI::RECT rect{};
    // A toolkit window has no frame: its client area is the whole window.
    if (!window || !SOUI::GetWindowRect(window, &rect)) return center;
    // Adding half the width to the left edge also works on a screen left of the main one: -1920 to
    // 0 gives -960.
    center.x = rect.left + (rect.right - rect.left) / 2;
    center.y = rect.top + (rect.bottom - rect.top) / 2;
    return center;
}

// ---- Advertisement show times ---------------------------------------------------

std::wstring CUtility::GetAdShowTime(int64_t advertId, const std::string& userId) {
    std::wstring file = SettingsIniPath();
    if (file.empty()) return std::wstring();
    return CIniFile::GetString(file, Utf8ToWide(userId), AdShowKey(advertId));
}

bool CUtility::SetAdShowTime(int64_t advertId, const std::string& userId) {
    std::wstring file = SettingsIniPath();
    if (file.empty()) return false;
    return CIniFile::WriteString(file, Utf8ToWide(userId), AdShowKey(advertId),
                                 std::to_wstring(GetTimestampMs()));
}

// An advertisement without a stored time is due, which includes the case where no settings folder
// exists.
bool CUtility::IsAdShowDue(int64_t advertId, const std::string& userId) {
    std::wstring text = GetAdShowTime(advertId, userId);
    if (text.empty()) return true;
    int64_t shown = 0;
    for (wchar_t c : text) {
        // Reading stops at the first character that is no digit. A text that starts with one
        // leaves 0, which counts as shown long ago.
        if (c < L'0' || c > L'9') break;
        shown = shown * 10 + (c - L'0');
        // Stopping at this bound keeps the next multiplication by ten within 64 bits.
        if (shown > INT64_MAX / 20) break;  // a time far beyond any clock
    }
    // The limit is 24 hours in milliseconds and must be exceeded: at exactly 86400000 the answer
    // is still no. A stored time in the future gives a negative difference and is not due either.
    return GetTimestampMs() - shown > 86400000;
}
