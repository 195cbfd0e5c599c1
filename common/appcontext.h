// CAppContext: what every part of a program needs to know about the
// installation and the session it runs in: the product name, the per-user
// data folders, the service-mode flag, the device identifier, the main
// window, the command line, the client configuration and its settings
// files, and the style lists of the advanced print features.
//
// The desktop program and the service each have their own context; both
// compute the same folders and the same device identifier, so the two
// processes share their files.  The settings files that both write
// ("config.json", "Statues.ini", the per-user "Config.ini") are changed under
// a cross-process lock and replaced atomically (see inifile.h, filelock.h).
//
// Data folders (each ends with "/", is created private to the user (0700)
// with its missing parents when asked for, and is empty when no per-user
// application-data folder can be found):
//   data root        <application data>/Zarix Software/ZarixPrinter/
//   Log/ Config/ Icon/ CacheFile/ Conduct/ Advance/ Advance/ImageWater/
//   Qrcode/ DownLoad/ Setting/ Update/ Usdb/ DeviceStatue/   below the root
// The application-data folder is $XDG_DATA_HOME (default ~/.local/share).
// The service runs as a user service of the desktop user, so in service mode
// the console user's folder is the process's own.
//
// Threads: every member may be called from any thread.  The folder caches,
// the client configuration, the command line, the argument list and the
// font names each sit under a lock of their own; the device identifier is
// computed once under its lock; the flags are atomic.  No lock is held
// while another of them is taken, except that the configuration lock is
// held while the folder lock and the file lock of "config.json" are taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "common/records/configrecords.h"
#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sstring.h"

class CAppContext {
public:
    using SStringW = SOUI::SStringW;

    // The process's context, created on first use; it also makes the local
    // database find its files under this context's data root.
    static CAppContext& GetInstance();

    // A context of its own (tests; the programs use GetInstance()).
    CAppContext();
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    // "ZarixPrinter": names the per-user data folders.
    std::wstring GetProductName() const { return m_productName; }

    // ---- Folders ------------------------------------------------------------

    // The per-user application-data folder with "/" (the base of the data
    // root); resolved once, when first found, and kept for the life of the
    // context.  Empty when none can be found (tried again next time).
    std::wstring GetAppDataDir();
    // The console user's application-data folder (service mode).  False when
    // there is none this process may use.
    bool GetUserAppDataFolder(std::wstring* folder);
    // True when this process has no profile of its own (a system account
    // whose home is the root folder, or none at all); a true answer is kept.
    bool IsSystemProfile();

    std::wstring GetDataRootDir();
    std::wstring GetLogDir();
    std::wstring GetIconDir();
    std::wstring GetCacheFileDir();
    std::wstring GetConductDir();
    std::wstring GetAdvanceDir();
    std::wstring GetImageWaterDir();
    std::wstring GetQrcodeDir();
    std::wstring GetDownloadDir();
    std::wstring GetSettingDir();
    std::wstring GetUpdateDir();
    std::wstring GetUsdbDir();
    // "Config/config.json" below the data root (the folder is created).
    std::wstring GetConfigJsonPath();
    // "DeviceStatue/Statues.ini" below the data root; the folder is created,
    // and the file, when missing, is created empty and private to the user.
    std::wstring GetStatuesIniPath();
    // "Setting/Config.ini" below the data root (the folder is created).
    std::wstring GetSettingConfigPath();
    // The extension of the cached PDFs: ".zarixpdf", or "zarixpdf" without
    // the dot.
    static std::wstring GetCacheExtension(bool withDot) { return withDot ? L".zarixpdf" : L"zarixpdf"; }

    // ---- Identity and program -----------------------------------------------

    // The identifier the cloud service knows this computer by: the product
    // UUID of the hardware (or, with the marker file "uuid.dll" in the
    // program folder, the "uuid" of its "Config.ini"); a placeholder UUID or
    // none is replaced by the MD5 of BIOS serial, processor id and disk
    // serial, and that, when none is readable, by the product UUID.  Computed once and kept (again only while
    // it came out empty); when it is empty the install identifier of the registry stands in (not kept).  raw:
    // the first identifier found, placeholder included.
    SStringW GetDeviceUuid(bool raw = false);
    // What the windows say when GetDeviceUuid is empty (source texts,
    // translated in the common context): what is wrong and what to do, and
    // the short form for a status line.  Nothing that names this computer
    // to the cloud is sent then.
    static constexpr const wchar_t* kDeviceUuidMissingText =
        L"This computer's ID cannot be read. Ask an administrator to run systemd-machine-id-setup, then try "
        L"again";
    static constexpr const wchar_t* kDeviceUuidMissingStatus = L"This computer's ID cannot be read";
    // GetDeviceUuid for a message or request that names this computer to
    // the cloud (what: its name for the log).  Empty when no identifier can
    // be read, and then an error line, logged as the caller's (where), says
    // that it is not sent and why: the caller sends nothing and fails as
    // when the cloud could not be reached.  The one check of every road
    // that sends the identifier.
    SStringW DeviceUuidToSend(const char* what, std::source_location where = std::source_location::current());
    // Forgets the kept identifiers: the next GetDeviceUuid computes them
    // again (tests that point the program folder elsewhere).
    void ResetDeviceUuidForTest();

    // The program's file version ("1.0.0.0"): the build's version.
    std::wstring GetAppVersion() const;
    // The full path of the running program's file.
    std::wstring GetModulePath() const;
    // The channel code: the override when set, else the Base64-decoded
    // "wua" of the program folder's "Config.ini" (at most 259 bytes, up to
    // a zero byte); not cached.
    std::string GetWuaCode() const;
    void SetWuaCodeOverride(const std::string& code);
    // "log_level" of the program folder's "Config.ini": 0 to 6 as it stands,
    // anything else (or nothing) 4.
    int GetLogLevel() const;

    // ---- Flags, main window ----------------------------------------------------

    void SetServiceMode(bool on) { m_serviceMode = on; }
    bool IsServiceMode() const { return m_serviceMode; }
    void SetHostPrinterFlag(bool on) { m_hostPrinter = on; }
    bool IsHostPrinter() const { return m_hostPrinter; }
    void SetMainWnd(SOUI::HWND wnd) { m_mainWnd = wnd; }
    SOUI::HWND GetMainWnd() const { return m_mainWnd; }
    // The desktop program's own arguments and a second start's go to its
    // main window as what they ask (desktop/main/handover.h), not through
    // here.

    // ---- Style lists ----------------------------------------------------------

    void AddFontName(const std::wstring& name);
    void SetFontNames(const std::vector<std::wstring>& names);
    void ClearFontNames();
    std::vector<std::wstring> GetFontNames() const;
    // Fixed at construction: 8, 9, ..., 72 points; six page-number styles.
    const std::vector<int32_t>& GetFontSizes() const { return m_fontSizes; }
    const std::vector<std::wstring>& GetPageNumberStyles() const { return m_pageNumberStyles; }
    // The style at the index; empty for one out of range.
    std::wstring GetPageNumberStyle(int index) const;

    // ---- Settings files (settingsfiles.cpp) -----------------------------------

    // Reads "config.json"; when it holds a record, that becomes the
    // context's configuration.  Answers a copy of the configuration (the
    // previous one when the file is missing, empty or unreadable).
    ConfigStruct LoadClientConfig();
    // Writes the record to "config.json" and makes it the context's
    // configuration.  Under the file's lock, a part of the record
    // ("loginAccount", "printConfig") that the caller left as this context
    // last loaded or saved it takes what the file holds now, so a part that
    // the other program saved meanwhile is not overwritten with an old copy.
    // False when the file could not be written (the configuration is taken
    // all the same).
    bool SaveClientConfig(ConfigStruct config);
    // A copy of the context's configuration, without reading the file.
    ConfigStruct GetClientConfig() const;

    // The user's device statuses: printer id to status.  Empty for an empty
    // user id or when nothing readable is stored.
    std::map<int64_t, uint32_t> LoadDeviceStatuses(const std::string& userId);
    // Replaces the user's device statuses; false for an empty user id or
    // when the file could not be written.
    bool SaveDeviceStatuses(const std::map<int64_t, uint32_t>& statuses, const std::string& userId);
    // Reads the user's device statuses, lets change alter them and writes
    // them back, all under the file's lock, so that a pass of another thread
    // or process in between loses nothing.  change must not block for long
    // (it holds the lock).  False for an empty user id or when the file
    // could not be locked or written.
    bool UpdateDeviceStatuses(const std::string& userId,
                              const std::function<void(std::map<int64_t, uint32_t>&)>& change);
    // A printer's local options; defaults when none are stored.
    PrinterLocalConfig LoadPrinterLocalConfig(int64_t printerId, const std::string& userId);
    // Sets one option of a printer (PrinterLocalConfig::SetValue) and stores
    // the record; false for an empty user id or when the write failed.  An
    // unknown key stores the record unchanged.
    bool SavePrinterLocalConfig(int64_t printerId, const std::string& userId, const std::string& key,
                                const std::string& value);
    // Removes a printer's options; always true.
    bool DeletePrinterLocalConfig(int64_t printerId, const std::string& userId);

    // "ShowNew" of the per-user "Config.ini" is not 0 (default 1) / write 0.
    bool IsShowNew();
    void ClearShowNew();
    // The download folder: "DownloadPath" of the per-user "Config.ini", by
    // default the data root's "DownLoad/"; the folder is created.
    std::wstring GetDownloadPath();
    void SetDownloadPath(const std::wstring& path);

private:
    // data root + name + "/", created; empty when the data root is.
    std::wstring SubFolder(const wchar_t* name);
    // The program folder's "Config.ini".
    static std::wstring ProgramConfigIniPath();
    // Reads and parses "config.json"; false when missing or unreadable.
    static bool ReadConfigFile(const std::wstring& path, ConfigStruct* config);

    const std::wstring m_productName = L"ZarixPrinter";

    mutable std::mutex m_folderLock;  // m_baseFolder, m_downloadFolder, m_systemProfile
    std::wstring m_baseFolder;
    std::wstring m_downloadFolder;
    bool m_systemProfile = false;

    mutable std::mutex m_uuidLock;  // the device identifier computation and caches
    SStringW m_deviceUuid;
    SStringW m_rawDeviceUuid;

    mutable std::mutex m_configLock;  // m_config, and every load and save of "config.json"
    ConfigStruct m_config;

    mutable std::mutex m_wuaLock;  // m_wuaOverride
    std::string m_wuaOverride;

    mutable std::mutex m_fontLock;
    std::vector<std::wstring> m_fontNames;

    std::atomic<bool> m_serviceMode{false};
    std::atomic<bool> m_hostPrinter{false};
    std::atomic<SOUI::HWND> m_mainWnd{nullptr};

    const std::vector<int32_t> m_fontSizes;
    const std::vector<std::wstring> m_pageNumberStyles;
};

// The page-number text of a page in one of the context's styles: "%d"
// styles translated and formatted with the page ("Page %d" gives "Page 7"),
// style 0 the page's number, style 5 "-7-"; empty for an unknown style.
std::wstring FormatPageNumberText(int styleIndex, int pageNumber);
// The format behind FormatPageNumberText, with "%d" for the page's number:
// "%d" for style 0, the translated "-%d-" for style 5, the translated style
// text for the others ("Page %d of X": "X" is left for the stamps to fill
// with the last number); empty for an unknown style.
std::wstring PageNumberFormat(int styleIndex);
