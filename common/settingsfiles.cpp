// CAppContext: the settings files of the per-user data root.
//
//   Config/config.json      ConfigStruct as compact JSON (UTF-8, no mark)
//   DeviceStatue/Statues.ini
//       [<Base64 of user id>]  body=<Base64 of a JSON array of
//                              {"equipmentId","statue"}, ascending ids>
//       [<user id>]            <printer id>=<Base64 of PrinterLocalConfig JSON>
//   Setting/Config.ini      [Setting] ShowNew, DownloadPath
//
// The desktop program and the service write these files side by side.  Every
// change is a read, change and atomic replace of the whole file under the
// file's cross-process lock (CIniFile, CFileLock), so neither process loses
// the other's change.  Base64 texts are stored without line breaks and of
// any length.  A value that does not decode or parse reads as nothing
// stored; nothing here throws, whatever the files hold.
#include <json/reader.h>

#include <memory>

#include "common/appcontext.h"
#include "common/filelock.h"
#include "common/fileops.h"
#include "common/inifile.h"
#include "common/jsonstruct.h"
#include "common/textencoding.h"
#include "common/utility.h"

namespace {

const wchar_t* const kSettingSection = L"Setting";

// Base64 without the line breaks that the encoder puts in every 76 characters.
std::string Base64OneLine(const std::string& bytes) {
    std::string text = Base64Encode(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::wstring DeviceStatusSection(const std::string& userId) {
    return Utf8ToWide(Base64OneLine(userId));
}

std::wstring PrinterKey(int64_t printerId) {
    return std::to_wstring(printerId);
}

// Fills the record from JSON text; false (the record may be partly filled)
// when the text does not parse or a value does not fit its member.
bool ReadRecord(CJsonObject& record, const std::string& text) {
    try {
        return record.FromJson(text);
    } catch (const std::exception&) {
        return false;
    }
}

// The JSON value of a text; null when it does not parse.
Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
    } catch (const Json::Exception&) {
        return Json::Value();
    }
    return root;
}

// The stored options of a printer over the defaults: keys that the stored
// text lacks keep their default values.
PrinterLocalConfig DecodePrinterLocalConfig(const std::wstring& stored) {
    PrinterLocalConfig config;
    if (stored.empty()) return config;
    Json::Value value = ParseJson(Base64Decode(WideToUtf8(stored)));
    if (!value.isObject()) return config;
    Json::Value merged = config.ToJsonValue();
    for (const auto& name : value.getMemberNames()) merged[name] = value[name];
    PrinterLocalConfig read;
    try {
        if (read.FromJsonValue(merged)) return read;
    } catch (const std::exception&) {
    }
    return config;
}

std::wstring EncodePrinterLocalConfig(const PrinterLocalConfig& config) {
    return Utf8ToWide(Base64OneLine(config.ToJsonString()));  // with the writer's line feed
}

// The statuses of a "body" value; empty when it does not decode or parse.
std::map<int64_t, uint32_t> DecodeDeviceStatuses(const std::wstring& body) {
    std::map<int64_t, uint32_t> statuses;
    ArrayStruct<jsonDeviceStatues> list;
    if (!ReadRecord(list, Base64Decode(WideToUtf8(body)))) return statuses;
    for (const jsonDeviceStatues& item : list)
        statuses[item.equipmentId] = item.statue;  // a later entry wins
    return statuses;
}

std::wstring EncodeDeviceStatuses(const std::map<int64_t, uint32_t>& statuses) {
    std::string json = "[]";
    if (!statuses.empty()) {
        ArrayStruct<jsonDeviceStatues> list;
        for (const auto& [id, status] : statuses) list.emplace_back(id, status);
        json = list.ToJsonString();
        while (!json.empty() && json.back() == '\n') json.pop_back();
    }
    return Utf8ToWide(Base64OneLine(json));
}

bool SameRecord(const CJsonObject& a, const CJsonObject& b) {
    return a.ToJsonString() == b.ToJsonString();
}

}  // namespace

// ---- config.json -----------------------------------------------------------------

bool CAppContext::ReadConfigFile(const std::wstring& path, ConfigStruct* config) {
    if (path.empty() || !IsPathExist(path.c_str())) return false;
    std::wstring text = CUtility::ReadTextFile(path);
    if (text.empty()) return false;
    ConfigStruct read;
    if (!ReadRecord(read, WideToUtf8(text))) return false;
    *config = read;
    return true;
}

ConfigStruct CAppContext::LoadClientConfig() {
    std::lock_guard<std::mutex> g(m_configLock);
    ConfigStruct read;
    if (ReadConfigFile(GetConfigJsonPath(), &read)) m_config = read;
    return m_config;
}

bool CAppContext::SaveClientConfig(ConfigStruct config) {
    std::lock_guard<std::mutex> g(m_configLock);
    std::wstring path = GetConfigJsonPath();
    bool written = false;
    if (!path.empty()) {
        CFileLock lock(path);
        if (lock.IsLocked()) {
            ConfigStruct stored;
            if (ReadConfigFile(path, &stored)) {
                // A part the caller did not change since this context last
                // saw the file keeps what the file holds now: the other
                // program may have saved it meanwhile.
                if (SameRecord(config.loginAccount, m_config.loginAccount))
                    config.loginAccount = stored.loginAccount;
                if (SameRecord(config.printConfig, m_config.printConfig))
                    config.printConfig = stored.printConfig;
            }
            written = CUtility::WriteTextFileUtf8(path, config.ToJsonWString());
        }
    }
    m_config = config;
    return written;
}

ConfigStruct CAppContext::GetClientConfig() const {
    std::lock_guard<std::mutex> g(m_configLock);
    return m_config;
}

// ---- Statues.ini: device statuses -------------------------------------------------

std::map<int64_t, uint32_t> CAppContext::LoadDeviceStatuses(const std::string& userId) {
    if (userId.empty()) return {};
    std::wstring path = GetStatuesIniPath();
    if (path.empty()) return {};
    return DecodeDeviceStatuses(CIniFile::GetString(path, DeviceStatusSection(userId), L"body"));
}

bool CAppContext::SaveDeviceStatuses(const std::map<int64_t, uint32_t>& statuses, const std::string& userId) {
    if (userId.empty()) return false;
    std::wstring path = GetStatuesIniPath();
    if (path.empty()) return false;
    return CIniFile::WriteString(path, DeviceStatusSection(userId), L"body", EncodeDeviceStatuses(statuses));
}

bool CAppContext::UpdateDeviceStatuses(const std::string& userId,
                                       const std::function<void(std::map<int64_t, uint32_t>&)>& change) {
    if (userId.empty()) return false;
    std::wstring path = GetStatuesIniPath();
    if (path.empty()) return false;
    const std::wstring section = DeviceStatusSection(userId);
    return CIniFile::Update(path, [&](CIniDocument& doc) {
        std::wstring body;
        doc.Get(section, L"body", &body);
        std::map<int64_t, uint32_t> statuses = DecodeDeviceStatuses(body);
        change(statuses);
        return doc.Set(section, L"body", EncodeDeviceStatuses(statuses));
    });
}

// ---- Statues.ini: printer options ---------------------------------------------------

PrinterLocalConfig CAppContext::LoadPrinterLocalConfig(int64_t printerId, const std::string& userId) {
    if (userId.empty()) return PrinterLocalConfig();
    std::wstring path = GetStatuesIniPath();
    if (path.empty()) return PrinterLocalConfig();
    return DecodePrinterLocalConfig(CIniFile::GetString(path, Utf8ToWide(userId), PrinterKey(printerId)));
}

bool CAppContext::SavePrinterLocalConfig(int64_t printerId, const std::string& userId, const std::string& key,
                                         const std::string& value) {
    if (userId.empty()) return false;
    std::wstring path = GetStatuesIniPath();
    if (path.empty()) return false;
    std::wstring section = Utf8ToWide(userId);
    std::wstring printer = PrinterKey(printerId);
    bool stored = false;
    // Read, change and write in one locked step, so that an option the other
    // program set meanwhile is not lost.
    bool ok = CIniFile::Update(path, [&](CIniDocument& doc) {
        std::wstring current;
        doc.Get(section, printer, &current);
        PrinterLocalConfig config = DecodePrinterLocalConfig(current);
        config.SetValue(key, value);
        stored = doc.Set(section, printer, EncodePrinterLocalConfig(config));
        return stored;
    });
    return ok && stored;
}

bool CAppContext::DeletePrinterLocalConfig(int64_t printerId, const std::string& userId) {
    if (userId.empty()) return true;
    std::wstring path = GetStatuesIniPath();
    if (!path.empty()) CIniFile::DeleteKey(path, Utf8ToWide(userId), PrinterKey(printerId));
    return true;
}

// ---- Setting/Config.ini ---------------------------------------------------------------

bool CAppContext::IsShowNew() {
    return CIniFile::GetInt(GetSettingConfigPath(), kSettingSection, L"ShowNew", 1) != 0;
}

void CAppContext::ClearShowNew() {
    std::wstring path = GetSettingConfigPath();
    if (!path.empty()) CIniFile::WriteString(path, kSettingSection, L"ShowNew", L"0");
}

std::wstring CAppContext::GetDownloadPath() {
    std::wstring def = GetDownloadDir();  // empty when the data root is
    std::wstring folder = CIniFile::GetString(GetSettingConfigPath(), kSettingSection, L"DownloadPath", def);
    {
        std::lock_guard<std::mutex> g(m_folderLock);
        m_downloadFolder = folder;
    }
    if (!folder.empty()) CreateDirectoryTree(folder.c_str());
    return folder;
}

void CAppContext::SetDownloadPath(const std::wstring& path) {
    std::wstring file = GetSettingConfigPath();
    if (!file.empty()) CIniFile::WriteString(file, kSettingSection, L"DownloadPath", path);
    std::lock_guard<std::mutex> g(m_folderLock);
    m_downloadFolder = path;
}
