// CUtility: program-folder settings and install identity.
#include <algorithm>
#include <mutex>

#include "common/bufferfuncs.h"
#include "common/buildsettings.h"
#include "common/channelcode.h"
#include "common/fileops.h"
#include "common/inifile.h"
#include "common/textencoding.h"
#include "common/utility.h"

using SOUI::SStringW;

namespace {

// Answers where the program's folder is and which identifiers belong to this installation.
// Config.ini lookups and channel codes start from GetProgramDir, which prefers the override a test
// has set and otherwise asks GetExeDir; the lock guards only that override. The install id takes a
// separate path: it is read from the registry, escaped and stripped of spaces.
std::mutex g_programDirLock;
std::wstring g_programDir;  // set only by tests

const wchar_t* const kConfigSection = L"Config";
const wchar_t* const kInstallKey = L"Software\\Zarix Software";
const wchar_t* const kSiblingInstallKey = L"Software\\Zarix Software\\ZarixLedgemark\\Zarix Information";

std::wstring RemoveSpaces(std::wstring text) {
    std::erase(text, L' ');
    return text;
}

std::wstring ConfigIniPath() {
    return CUtility::GetProgramDir() + L"/Config.ini";
}

bool ProgramFileExists(const wchar_t* name) {
    return IsPathExist((CUtility::GetProgramDir() + L"/" + name).c_str());
}

}  // namespace

std::wstring CUtility::GetProgramDir() {
    {
        // The guard's block ends before GetExeDir is called, so the lock is held only while the
        // override is copied.
        std::lock_guard<std::mutex> g(g_programDirLock);
        if (!g_programDir.empty()) return g_programDir;
    }
    return GetExeDir();
}

// An empty text removes the override. Trailing slashes go because callers add their own "/", but a
// lone "/" stays, as it is the root.
void CUtility::SetProgramDirForTest(const std::wstring& dir) {
    std::lock_guard<std::mutex> g(g_programDirLock);
    g_programDir = dir;
    while (g_programDir.size() > 1 && g_programDir.back() == L'/') g_programDir.pop_back();
}

SStringW CUtility::GetAgentCode() {
    return SStringW(ProgramAgentCode(GetProgramDir()));
}
SStringW CUtility::GetWuaCode() {
    return SStringW(ReadChannelCode(GetProgramDir(), L"wua", L""));
}

SStringW CUtility::GetConfigUuid() {
    return SStringW(CIniFile::GetString(ConfigIniPath(), kConfigSection, L"uuid"));
}

bool CUtility::IsNotFilterUuid() {
    return CIniFile::GetInt(ConfigIniPath(), kConfigSection, L"IsNotFilterUUID", 0) == 1;
}

// Keeps "+" and "/" out of the id: "a+b/c" becomes "apl_bvi_c".
std::string CUtility::EscapeInstallId(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            out += "pl_";
        else if (c == '/')
            out += "vi_";
        else
            out += c;
    }
    return out;
}

SStringW CUtility::GetInstallUuid() {
    wchar_t buf[261] = {0};
    // A failed read may leave anything in the buffer, so it is emptied; an empty buffer is what
    // sends the next line to the sibling key.
    if (ReadRegUuidToBuffer(kInstallKey, L"UUID", buf) != kBufferOk) buf[0] = 0;
    if (buf[0] == 0 && ReadRegUuidToBuffer(kSiblingInstallKey, L"UUID", buf) != kBufferOk) buf[0] = 0;
    std::string escaped = EscapeInstallId(WideToUtf8(Trim(buf, L" ")));
    return SStringW(RemoveSpaces(Utf8ToWide(escaped)));
}

// The match is exact, so an empty id is not reported as invalid.
bool CUtility::IsInvalidUuid(const SStringW& uuid) {
    if (ProgramFileExists(L"debug.dll") && IsNotFilterUuid()) return false;
    static const wchar_t* const kPlaceholders[] = {
        L"03000200-0400-0500-0006-000700080009", L"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
        L"FEFEFEFE-FEFE-FEFE-FEFE-FEFEFEFEFEFE", L"00020003-0004-0005-0006-000700080009",
        L"00000000-0000-0000-0000-000000000000"};
    for (const wchar_t* p : kPlaceholders)
        if (uuid.str() == p) return true;
    return false;
}
