#include "common/appcontext.h"

#include <algorithm>

#include "common/fileops.h"
#include "common/inifile.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "common/wmidatahelper.h"
#include "platform/process/process.h"
#include "platform/session/session.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"

#ifndef ZARIX_FILE_VERSION
#error "ZARIX_FILE_VERSION must name the build's four-part version"
#endif

using SOUI::SStringW;

namespace {

std::wstring WithSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'/') folder += L'/';
    return folder;
}

// True when the format holds exactly one conversion and it is "%d" ("%%"
// aside): a translated format is language-pack data and is formatted with
// one integer only.
bool IsOneIntFormat(const std::wstring& format) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            ++i;
            continue;
        }
        if (i + 1 >= format.size() || format[i + 1] != L'd') return false;
        ++conversions;
        ++i;
    }
    return conversions == 1;
}

// The translation of a page-number format, or the format itself when the
// translation is not a format of one integer.
std::wstring TranslatedFormat(const std::wstring& format) {
    std::wstring translated = SOUI::TR(SStringW(format)).str();
    return IsOneIntFormat(translated) ? translated : format;
}

}  // namespace

CAppContext& CAppContext::GetInstance() {
    static CAppContext* context = new CAppContext();  // kept until the process ends
    return *context;
}

CAppContext::CAppContext()
    : m_fontSizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72},
      m_pageNumberStyles{
          L"1,2,3...",      L"%d/X", L"Page %d", L"Page %d of X", L"Page %d of X,Total X pages",
          L"-1-,-2-,-3-..."} {}

// ---- Folders ------------------------------------------------------------------

bool CAppContext::IsSystemProfile() {
    {
        std::lock_guard<std::mutex> g(m_folderLock);
        if (m_systemProfile) return true;
    }
    platform::UserFolders f = platform::CurrentUserFolders();
    // System accounts have the root folder (or nothing) as their home; their
    // "own" data folder would be a hidden folder of "/".
    bool system = f.dataHome.empty() || (f.home == "/" && f.dataHome == "//.local/share");
    if (system) {
        std::lock_guard<std::mutex> g(m_folderLock);
        m_systemProfile = true;
    }
    return system;
}

bool CAppContext::GetUserAppDataFolder(std::wstring* folder) {
    if (!folder) return false;
    // The service is a user service of the desktop user: the console user is
    // this process's own user, and its folder is the process's own.
    if (!IsSystemProfile()) {
        platform::UserFolders f = platform::CurrentUserFolders();
        if (!f.dataHome.empty()) {
            *folder = Utf8ToWide(f.dataHome);
            return true;
        }
    }
    // A process of a system account would have to take over the identity of
    // the active session's user to reach that user's folder.  Nothing here
    // does that: files such a process wrote into a user's home would belong
    // to the wrong account.  The data root stays empty and nothing is stored.
    return false;
}

std::wstring CAppContext::GetAppDataDir() {
    {
        std::lock_guard<std::mutex> g(m_folderLock);
        if (!m_baseFolder.empty()) return m_baseFolder;
    }
    std::wstring folder;
    if (IsServiceMode()) {
        if (!GetUserAppDataFolder(&folder)) folder.clear();
    } else {
        folder = GetSpecialFolder(CSIDL_APPDATA);
        if (folder == L"/") folder.clear();  // no home folder to put it in
    }
    if (folder.empty()) return folder;
    folder = WithSlash(folder);
    std::lock_guard<std::mutex> g(m_folderLock);
    if (m_baseFolder.empty()) m_baseFolder = folder;  // the first thread's answer wins
    return m_baseFolder;
}

std::wstring CAppContext::GetDataRootDir() {
    std::wstring base = GetAppDataDir();
    if (base.empty()) return base;
    std::wstring root = base + L"Zarix Software/" + m_productName + L"/";
    CreateDirectoryTree(root.c_str());  // failures show in the file operations that follow
    return root;
}

std::wstring CAppContext::SubFolder(const wchar_t* name) {
    std::wstring root = GetDataRootDir();
    if (root.empty()) return root;
    std::wstring folder = root + name + L"/";
    if (!IsDirectory(folder.c_str())) CreateDirectoryTree(folder.c_str());
    return folder;
}

std::wstring CAppContext::GetLogDir() {
    return SubFolder(L"Log");
}
std::wstring CAppContext::GetIconDir() {
    return SubFolder(L"Icon");
}
std::wstring CAppContext::GetCacheFileDir() {
    return SubFolder(L"CacheFile");
}
std::wstring CAppContext::GetConductDir() {
    return SubFolder(L"Conduct");
}
std::wstring CAppContext::GetAdvanceDir() {
    return SubFolder(L"Advance");
}
std::wstring CAppContext::GetImageWaterDir() {
    return SubFolder(L"Advance/ImageWater");
}
std::wstring CAppContext::GetQrcodeDir() {
    return SubFolder(L"Qrcode");
}
std::wstring CAppContext::GetDownloadDir() {
    return SubFolder(L"DownLoad");
}
std::wstring CAppContext::GetSettingDir() {
    return SubFolder(L"Setting");
}
std::wstring CAppContext::GetUpdateDir() {
    return SubFolder(L"Update");
}
std::wstring CAppContext::GetUsdbDir() {
    return SubFolder(L"Usdb");
}

std::wstring CAppContext::GetConfigJsonPath() {
    std::wstring folder = SubFolder(L"Config");
    return folder.empty() ? folder : folder + L"config.json";
}

std::wstring CAppContext::GetStatuesIniPath() {
    std::wstring folder = SubFolder(L"DeviceStatue");
    if (folder.empty()) return folder;
    std::wstring path = folder + L"Statues.ini";
    if (!IsPathExist(path.c_str()))
        CreateLimitedAccessFileByAdmin(path.c_str());  // 0600; another creator may win
    return path;
}

std::wstring CAppContext::GetSettingConfigPath() {
    std::wstring folder = SubFolder(L"Setting");
    return folder.empty() ? folder : folder + L"Config.ini";
}

// ---- Identity and program -------------------------------------------------------

std::wstring CAppContext::ProgramConfigIniPath() {
    return CUtility::GetProgramDir() + L"/Config.ini";
}

SStringW CAppContext::GetDeviceUuid(bool raw) {
    std::lock_guard<std::mutex> g(m_uuidLock);
    if (m_deviceUuid.IsEmpty() || m_rawDeviceUuid.IsEmpty()) {
        CWmiDataHelper wmi;
        SStringW candidate;
        std::wstring marker = CUtility::GetProgramDir() + L"/uuid.dll";
        if (!IsPathExist(marker.c_str())) {
            std::vector<std::wstring> values;
            wmi.Query(L"select * from Win32_ComputerSystemProduct", L"UUID", values);
            if (!values.empty()) candidate = SStringW(values.back());
        } else {
            std::wstring value = CIniFile::GetString(ProgramConfigIniPath(), L"Config", L"uuid");
            if (value.size() > 259) value.resize(259);  // what the settings ever hold
            candidate = SStringW(value);
        }
        if (CUtility::IsInvalidUuid(candidate)) {
            m_rawDeviceUuid = candidate;
            candidate.Empty();
        }
        if (candidate.IsEmpty()) {
            SStringW hardware = wmi.GetBiosSerialNumber();
            hardware += wmi.GetProcessorId();
            hardware += wmi.GetDiskSerialNumber();
            candidate = CUtility::GetStringMd5(hardware);  // empty for an empty text
        }
        // No hardware fact readable (a container, another processor) where
        // the override of "uuid.dll" stood in for the product identifier:
        // the machine id, hashed with our key, still names this computer.
        if (candidate.IsEmpty()) candidate = wmi.GetProductUuid();
        m_deviceUuid = candidate;
        if (m_rawDeviceUuid.IsEmpty()) m_rawDeviceUuid = candidate;
    }
    if (raw) return m_rawDeviceUuid;
    if (!m_deviceUuid.IsEmpty()) return m_deviceUuid;
    return CUtility::GetInstallUuid();
}

SStringW CAppContext::DeviceUuidToSend(const char* what, std::source_location where) {
    SStringW uuid = GetDeviceUuid(false);
    if (uuid.IsEmpty()) {
        SOUI::LogWriteA(SOUI::LOG_LEVEL_ERROR, where.function_name(), where.file_name(),
                        static_cast<int>(where.line()),
                        "%s not sent: this computer's identifier cannot be read", what ? what : "a message");
    }
    return uuid;
}

void CAppContext::ResetDeviceUuidForTest() {
    std::lock_guard<std::mutex> g(m_uuidLock);
    m_deviceUuid.Empty();
    m_rawDeviceUuid.Empty();
}

std::wstring CAppContext::GetAppVersion() const {
    return Utf8ToWide(ZARIX_FILE_VERSION);
}

std::wstring CAppContext::GetModulePath() const {
    return Utf8ToWide(platform::SelfExecutablePath());
}

std::string CAppContext::GetWuaCode() const {
    {
        std::lock_guard<std::mutex> g(m_wuaLock);
        if (!m_wuaOverride.empty()) return m_wuaOverride;
    }
    std::wstring value = CIniFile::GetString(ProgramConfigIniPath(), L"Config", L"wua");
    std::string decoded = Base64Decode(WideToUtf8(value));
    decoded.resize(std::min(decoded.find('\0'), decoded.size()));  // a C text ends at its zero byte
    if (decoded.size() > 259) decoded.resize(259);
    return decoded;
}

void CAppContext::SetWuaCodeOverride(const std::string& code) {
    std::lock_guard<std::mutex> g(m_wuaLock);
    m_wuaOverride = code;
}

int CAppContext::GetLogLevel() const {
    int level = CIniFile::GetInt(ProgramConfigIniPath(), L"Config", L"log_level", 4);
    return level >= 0 && level <= 6 ? level : 4;
}

// ---- Style lists ----------------------------------------------------------------------

void CAppContext::AddFontName(const std::wstring& name) {
    std::lock_guard<std::mutex> g(m_fontLock);
    m_fontNames.push_back(name);
}

void CAppContext::SetFontNames(const std::vector<std::wstring>& names) {
    std::lock_guard<std::mutex> g(m_fontLock);
    m_fontNames = names;
}

void CAppContext::ClearFontNames() {
    std::lock_guard<std::mutex> g(m_fontLock);
    m_fontNames.clear();
}

std::vector<std::wstring> CAppContext::GetFontNames() const {
    std::lock_guard<std::mutex> g(m_fontLock);
    return m_fontNames;
}

std::wstring CAppContext::GetPageNumberStyle(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_pageNumberStyles.size()) return std::wstring();
    return m_pageNumberStyles[static_cast<size_t>(index)];
}

std::wstring PageNumberFormat(int styleIndex) {
    const std::wstring style = CAppContext::GetInstance().GetPageNumberStyle(styleIndex);
    if (style.empty()) return style;
    if (style.find(L"%d") != std::wstring::npos) return TranslatedFormat(style);
    if (style.find(L'-') == std::wstring::npos) return L"%d";
    return TranslatedFormat(L"-%d-");
}

std::wstring FormatPageNumberText(int styleIndex, int pageNumber) {
    const std::wstring format = PageNumberFormat(styleIndex);
    return format.empty() ? format : CUtility::FormatString(format, pageNumber);
}
