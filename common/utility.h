// CUtility: the stateless helpers that both programs share, as static
// members grouped by topic.  Each topic's definitions live in their own
// source file (utility_<topic>.cpp); further topics join the class the same
// way.
//
// No helper throws to its caller or logs (GetOpenFiles writes one line;
// NewGuid and IsServiceRunning write to the standard streams):
// failures give empty texts, false, 0 or -1 as each says.  Any thread may
// call any helper.  The only process-wide data are the test override of the
// program folder and the installed file dialogs, each under its own lock.
//
// Paths: "/" is the separator of this system.  The path-splitting helpers
// also take "\" as a separator (paths written on the other system reach us
// in server data and settings) and answer with "/".  Narrow texts are UTF-8,
// which is also the "ANSI" code page here.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/wintypes.h"
#include "platform/ipc/windowclass.h"
#include "platform/registry/registry.h"
#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sformat.h"
#include "platform/soui/core/sgeometry.h"
#include "platform/soui/core/sstring.h"

class CUtility {
public:
    using SStringW = SOUI::SStringW;

    // ---- Paths, folders and text files (utility_files.cpp) ------------------

    // Text-file encodings, as DetectTextEncoding answers them.
    enum TextEncoding {
        TEXT_UTF8_BOM = 0,     // EF BB BF
        TEXT_UTF16LE_BOM = 1,  // FF FE
        TEXT_UTF16BE_BOM = 2,  // FE FF
        TEXT_NO_BOM = 3,
    };

    // The folder of the running program, without a trailing "/".
    static std::wstring GetExeDir();
    // The last element of the path; without withExt, cut before its first
    // ".".  A text without a separator (an empty one too) is answered
    // unchanged, whatever withExt says.
    static SStringW GetFileName(const SStringW& path, bool withExt);
    static SStringW GetFileName(const wchar_t* path, bool withExt);
    static std::wstring GetFileName(const std::wstring& path, bool withExt);
    // The last element cut before its last "."; empty when it has no "." or
    // the path is empty.
    static SStringW GetFileNameWithoutExt(const SStringW& path);
    // Everything up to and including the last separator (as "/"); empty when
    // there is none.
    static SStringW GetFileDir(const SStringW& path);
    // Everything after the last "."; the whole text when there is none.
    static SStringW GetFileExt(const SStringW& path);
    // Creates the folder and every missing parent (mode 0700).  True when it
    // exists afterwards; false for an empty text.
    static bool CreateDirectoryTree(const SStringW& folder);
    // When source exists: deletes an existing target (file, or folder with
    // its contents) and renames source to target.  False when source does
    // not exist or the rename fails.
    static bool MoveFileReplace(const SStringW& source, const SStringW& target);
    // The whole file as bytes (zero bytes included); empty when it cannot
    // be read.
    static std::string ReadFileText(const std::string& path);
    // Appends the path of every file below the folder, depth first.  Links
    // to folders are not entered.
    static void ListFilesRecursive(const std::string& folder, std::vector<std::string>& files);
    // Clears the list and fills it with the files below the folder whose
    // names match the pattern ("*" and "?" wildcards, case ignored; "*.*"
    // matches every name).  The pattern also decides which sub-folders are
    // entered.  A folder that cannot be listed ends the walk.
    static void FindFiles(const std::wstring& folder, const std::wstring& pattern,
                          std::vector<std::wstring>& files);
    // The user's documents folder; empty when it cannot be told.
    static std::wstring GetDocumentsDir();
    // The path when nothing of that name exists, else the first free
    // "stem(n).ext" for n = 1 to 1000 (the candidate with 1000 when all are
    // taken).  A name longer than the system allows is shortened first.
    static SStringW GetUniqueFilePath(const SStringW& path);
    // TextEncoding from the first bytes of the file; TEXT_UTF8_BOM also when
    // it cannot be opened.
    static int DetectTextEncoding(const std::wstring& path);
    // The whole text file, decoded by its byte-order mark (which is not part
    // of the result); without a mark as UTF-8, or as GBK when it is not
    // valid UTF-8.  Empty when the file cannot be read.
    static std::wstring ReadTextFile(const std::wstring& path);
    // Replaces the file with the text as UTF-8 without a mark.  The new
    // contents are written beside the file and then put in its place, so a
    // failed write leaves the old file whole.  True only when all went.
    static bool WriteTextFileUtf8(const std::wstring& path, const std::wstring& text);
    // Replaces the file with exactly these bytes, as above.
    static bool WriteFileData(const std::string& bytes, const SStringW& path);
    // The desktop program's own per-user folder,
    // "<application data>/Zarix Software/ZarixPrinter/" (not created), and
    // its "Cache/" and "Feature/" folders (created when missing).
    static std::wstring GetAppDataDir();
    static SStringW GetCacheDir();
    static SStringW GetFeatureDir();

    // ---- Text and numbers (utility_text.cpp) --------------------------------

    // printf-style formatting with the toolkit's conventions (sformat.h: %s
    // takes a wide string).  std::wstring and SStringW arguments may be
    // passed as they are.  An empty format gives an empty text.
    template <class... Args>
    static std::wstring FormatString(const std::wstring& format, const Args&... args) {
        if (format.empty()) return std::wstring();
        return SOUI::FormatW(format.c_str(), FormatArg(args)...);
    }
    // Splits at every occurrence of the separator; empty pieces are kept,
    // there is always at least one piece.
    static std::vector<SStringW> SplitString(const SStringW& text, const SStringW& separator);
    // The non-empty tokens between any of the delimiter characters.
    static std::vector<std::wstring> SplitTokens(const std::wstring& text, const std::wstring& delimiters);
    // Replaces every occurrence of from by to, left to right, going on after
    // the inserted text.  An empty `from` changes nothing.
    static std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from,
                                   const std::wstring& to);
    static std::string ReplaceAllA(const std::string& text, const std::string& from, const std::string& to);
    // The text after its first space; the whole text when there is no space
    // or the space is the last character.
    static SStringW TextAfterFirstSpace(const SStringW& text);
    // "1023B", "1.49KB", "5.00M", "2.50G": two decimals, truncated.
    static SStringW FormatFileSize(uint64_t bytes);
    // "1,234,567".
    static SStringW FormatThousands(uint64_t value);
    // Digits and the first "." only, at most two digits after the ".".
    static std::wstring FilterDecimalText(const std::wstring& text);
    // "RRGGBB" as a colour; any text not of 6 characters is black.
    static COLORREF HexToColor(const std::wstring& text);
    // True when pageCount is positive and below startPage.
    static bool IsPageCountBelow(int startPage, int pageCount);
    // Compares dotted versions part by part (leading zeros ignored, parts
    // compared as text): 1, 0 or -1; 2 when the numbers of parts differ.
    static int CompareVersion(const SStringW& a, const SStringW& b);

    // ---- URL encodings and digests (utility_text.cpp) -----------------------

    // Form encoding of the UTF-8 bytes (letters, digits and . - _ kept; space
    // as "+"; all else %XX).
    static SStringW UrlEncode(const SStringW& text);
    static std::string UrlEncodeA(const std::string& bytes);
    static std::string PercentHex(unsigned char byte);
    // Escapes a whole URL: space as "+"; letters, digits and
    // " ` ! ' ( ) * - . / : < > ? \ _ | ~ kept; all else %XX.
    static SStringW EscapeUrl(const SStringW& text);
    // MD5 of the text's UTF-8 bytes; empty text gives empty.
    static SStringW GetStringMd5(const SStringW& text);
    // MD5 of the file; empty when the file cannot be read.
    static SStringW GetFileMd5(const SStringW& path);
    // True when the file's MD5 equals the expected digest ignoring case.  On
    // a mismatch the file is deleted.  False without deleting anything when
    // the file does not exist or cannot be read.
    static bool VerifyFileMd5(const SStringW& path, const SStringW& expectedMd5);

    // ---- Times (utility_time.cpp) -------------------------------------------

    // Reads "%d-%d-%d %d:%d:%d"; numbers not found stay 0.
    static SYSTEMTIME StringToSystemTime(const SStringW& text);
    // Seconds since 1970-01-01 00:00:00 of the fields as they stand (no
    // time-zone change).
    static int64_t SystemTimeToUnixSeconds(const SYSTEMTIME& time);
    static int64_t FileTimeToUnixSeconds(const FILETIME& time);
    // b minus a in seconds, and in whole days (truncated toward zero).
    static int DiffSeconds(const SYSTEMTIME& a, const SYSTEMTIME& b);
    static int DiffDays(const SYSTEMTIME& a, const SYSTEMTIME& b);
    // 0 Monday to 6 Sunday.
    static int DayOfWeek(int year, int month, int day);
    // The local wall time of a Unix time in milliseconds.
    static SYSTEMTIME UnixMsToSystemTime(int64_t unixMs);
    // "YYYY-MM-DD" when the time is a day or more away from the local time
    // now, else "HH:MM:SS".
    static SStringW FormatTimeOrDate(const SYSTEMTIME& time);
    static SStringW FormatTimeOrDateText(const SStringW& text);
    // Milliseconds since 1970 now, as a number and as decimal text.
    static int64_t GetTimestampMs();
    static SStringW GetTimestampMsText();

    // ---- Other helpers (utility_text.cpp) -----------------------------------

    // The system's message for an error number; -1 means the calling
    // thread's last error (errno).
    static SStringW GetErrorMessage(int code);
    // The same with 0 meaning the last error; "出现错误:<code>" when the
    // system has no message for the number.
    static SStringW GetErrorMessageA(int code);
    // "1" followed by exactly ten digits.
    static bool IsPhoneNumber(const SStringW& text);
    static bool IsEmailAddress(const SStringW& text);
    // Shifts ASCII letters by n places within their case (wrapping); other
    // bytes unchanged.  Empty for an empty text or one of 102400 bytes or
    // more.
    static std::string ShiftLetters(const std::string& text, int n);
    // A password of 16 characters: a letter first, at least two lower-case
    // and two upper-case letters, one digit and one of "!@#$%&".
    static SStringW GenerateRandomPassword();
    // A random number from 0 to 25 (from the system's random source).
    static int RandomLetterIndex();

    // ---- Program-folder settings and install identity (utility_config.cpp) --
    //
    // "Config.ini" of the program folder, section "Config", is written by
    // the installer and only read here (CIniFile, inifile.h).  Nothing is cached: every call reads
    // the file and the registry again.

    // The folder the helpers read "beside the program": GetExeDir(), unless
    // a test has pointed it elsewhere with SetProgramDirForTest (empty: back
    // to GetExeDir()).  No trailing "/".
    static std::wstring GetProgramDir();
    static void SetProgramDirForTest(const std::wstring& dir);
    // The Base64-decoded "ag" (and "wua") code with every space removed;
    // when the key is empty or missing (or there is no "Config.ini"), the
    // build's channel (setting "agent") for "ag", empty for "wua".
    static SStringW GetAgentCode();
    static SStringW GetWuaCode();
    // The raw "uuid" value; empty when missing.
    static SStringW GetConfigUuid();
    // "IsNotFilterUUID" reads as 1.
    static bool IsNotFilterUuid();
    // The install identifier the installer leaves in the machine registry
    // (value "UUID" of "Software\Zarix Software", else of the sibling
    // product's key), trimmed, escaped by EscapeInstallId and without
    // spaces; empty when none is found.
    static SStringW GetInstallUuid();
    // "+" becomes "pl_", "/" becomes "vi_"; other bytes are copied.
    static std::string EscapeInstallId(const std::string& text);
    // True for the five placeholder identifiers that some firmware reports
    // (exact, case-sensitive), unless the marker file "debug.dll" lies in the
    // program folder and "IsNotFilterUUID" is 1.
    static bool IsInvalidUuid(const SStringW& uuid);

    // ---- System, process and service queries (utility_system.cpp) -----------

    // True on a 64-bit build (this system has no 32-bit layer to ask about).
    static bool Is64BitSystem();
    // This system is never Windows 10.
    static bool IsWindows10();
    // The operating system's name from /etc/os-release ("Debian GNU/Linux 12
    // (bookworm)"); "Linux" when it cannot be read.
    static SStringW GetOsName();
    // A new random GUID (version 4) as
    // "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": the third group in
    // lower case, every other in upper case.  Empty when the system's random
    // source fails ("create guid error" then goes to the standard error).
    static SStringW NewGuid();
    static std::string NewGuidA();
    // MAC addresses of the physical network adapters as "AA-BB-CC-DD-EE-FF",
    // without all-zero addresses, sorted; appended to the list.
    static void GetMacAddresses(std::vector<std::wstring>& addresses);
    // The first of them; empty when there is none.
    static SStringW GetMacAddress();
    // True when the adapter (a name of /sys/class/net) sits on a bus (has a
    // device), false for virtual adapters and for names that are no plain
    // file name.
    static bool IsPhysicalAdapter(const std::string& adapterName);
    // The build's four-part version for an existing file of the program
    // folder (our programs carry no version resource; they are built as one
    // release); empty for a missing file or one outside the program folder.
    static SStringW GetFileVersionText(const SStringW& path);

    // Processes by executable file name (exact and case-sensitive; this
    // system's programs have no ".exe").
    static bool IsProcessRunning(const std::wstring& exeName);
    static pid_t GetProcessIdByName(const std::wstring& exeName);
    // The sibling PDF editor of the same maker.
    static bool IsUmbrelRunning();
    static SStringW GetUmbrelExeName();
    // The parent's pid; -1 when the process does not exist or cannot be read.
    static int GetParentProcessId(int pid);
    // A process's window: the first window class that the process hosts (our
    // windows are top-level, unowned and visible).  False when it hosts none.
    static bool FindProcessMainWindow(pid_t pid, platform::WindowInfo* window);
    // The same for the parent of this process; false when it has none.
    static bool FindParentProcessMainWindow(platform::WindowInfo* window);
    // Kills the process that hosts the window class; false when there is no
    // such window or the process cannot be killed.
    static bool KillProcessByWindowClass(const std::wstring& className);
    // Starts the program with an argument array (never a shell) and waits at
    // most timeoutMs for it; answers whether it started.
    static bool RunAndWait(int timeoutMs, const std::wstring& program, const std::vector<std::wstring>& args);
    // The desktop program holds its single-instance object and hosts its
    // main window class.
    static bool IsDesktopProgramRunning();

    // The background service "ZarixPrinterService" through the service
    // manager.  Running: start-pending, running, continue-pending,
    // pause-pending or paused.  The start (stop) request is sent only from the
    // stopped (running) state; any other state, or a manager that cannot be
    // asked, answers false without sending anything.  IsServiceRunning
    // writes to standard output "OpenSCManager failed (%d)\n" when the
    // manager cannot be asked, "OpenService failed (%d)\n" when the service
    // is not installed, and otherwise "Service status: ", followed by
    // "QueryServiceStatusEx failed (%d)\n" when its state cannot be read
    // (the number: ServiceQuery::error).
    static bool IsServiceRunning();
    static bool StartServiceIfStopped();
    static bool StopServiceIfRunning();

    // "HKEY_CURRENT_USER" and the other four root names; def for others.
    static platform::RegRoot RegRootFromName(const std::wstring& name, platform::RegRoot def);
    // A string value (a number value as decimal text); empty when missing.
    static SStringW ReadRegText(platform::RegRoot root, const std::wstring& subkey,
                                const std::wstring& valueName);
    // The data of the value "TGCBinary" under the current user's
    // "Software\Zarix Software\UserSystem\Info" at its full size; empty
    // when missing.
    static std::string ReadTgcBinary();
    // The string member "minVersion" of a JSON object text; empty otherwise.
    static SStringW GetMinVersion(const std::string& json);
    // Joins the parts of the "data" array of a JSON object text with "/":
    // each object's "mainName" when not empty, else the registry text named
    // by "hKey", "subKey" and "valueName".
    static SStringW ResolvePathFromJson(const std::string& json);
    // The desktop program's shortcut "岚柯智慧打印" exists in the folder of
    // shortcuts for every user.
    static bool IsDesktopShortcutPresent();
    // Unless the desktop program's shortcut exists, writes the shortcut
    // "岚柯文档卫士" on the user's desktop to the sibling program
    // "ZarixLedgemark" of the program folder; true when it exists or was
    // written.
    static bool CreateLedgemarkShortcut();
    // Writes a resource that the build put in "<program folder>/resources/
    // <type>/" (the file whose name without extension is the id) to the
    // file, replacing it.  False when the resource is missing or empty or the
    // file cannot be written.
    static bool ExtractResourceToFile(const std::wstring& path, const std::wstring& type, int id);
    // True only when "<path>.sig" holds a valid detached signature (DER
    // ECDSA/RSA over SHA-256, as "openssl dgst -sha256 -sign" writes, or an
    // Ed25519 signature) of the file's bytes by the key of the build setting
    // "signingPublicKey".  Fails closed: a missing file, a missing or bad
    // signature or an unusable key all answer false.
    static bool IsSignedByMaker(const std::wstring& path);
    // The same check of the file open as fd (a regular file, read from its
    // start whatever its position) against the signature "<path>.sig": a
    // caller that goes on to use the bytes through fd uses what was checked,
    // even when the name has been given to another file since.
    static bool IsOpenFileSignedByMaker(int fd, const std::wstring& path);

    // ---- Usage reports (utility_usage.cpp) ----------------------------------
    //
    // A usage event starts the usage-report program "ZarixDriveDS" of the
    // program folder with the event text as its one argument, from a short
    // detached thread, so that the caller never waits.  Nothing is read back.

    // The texts of one event: t0 the user id, t1 the action code (event 101),
    // t2 to t4 the extra fields of event 103.
    struct UsageRecord {
        SStringW t0, t1, t2, t3, t4;
    };
    // The application context's device identifier.
    static SStringW GetDeviceUuid();
    // The event text, fields joined by "|": 101 (action) and 102 (sign-in)
    // have eight fields, 103 eleven; see utility_usage.cpp.  False for any
    // other event number (and for 103 in the service, which does not send
    // it).
    static bool FormatUsageEvent(const UsageRecord& record, int event, std::wstring* text);
    // Starts the report; false when "ZarixDriveDS" is not in the program
    // folder or the event cannot be formatted.  Whether the program then
    // started is not looked at.
    static bool StartUsageReport(const UsageRecord& record, int event);
    // Event 101 with the action code and the user id; always true.
    static bool ReportUsage(const SStringW& actionCode, const SStringW& userId);
    // Event 102 for a user who just signed in; always true.
    static bool ReportSignIn(const SStringW& userId);
    // Event 103 with t1 = a, t2 = b, t3 = c; always true.
    static bool ReportUsageExtended(const SStringW& a, const SStringW& b, const SStringW& c);

    // ---- Document types, print options and dialogs (utility_document.cpp) --

    // The text after the last "." (the whole path without one), lower-cased,
    // is one of pdf doc docx xls xlsx ppt pptx png jpg jpeg bmp.
    static bool IsSupportedFile(const SStringW& path);
    // "%PDF" occurs in the first 20 bytes before any zero byte; false when
    // the file cannot be read.
    static bool IsPdfFile(const SStringW& path);
    // The MIME type of the name's extension (compared without case);
    // "text/plain" without an extension or for an unknown one.  The table is
    // built once per process.
    static std::string GetMimeType(const std::string& fileName);
    // The path itself for an empty key; else the application context's
    // cache folder + the copy's name of the file's stem and the key
    // (common/cachename.h: "copy@<stem>-<key>.zarixpdf", never the name of
    // a job's document or of another kind of file), or for such a copy in
    // the cache folder its name with the key added (the copies chain:
    // "copy@<stem>-7-9.zarixpdf"); empty without a cache folder.
    static std::wstring GetCacheFilePath(const std::wstring& path, const std::wstring& key);
    // The cached copy of a document stamped with advanced templates: the key
    // is the MD5 text of the positive ids joined by "-" (in the order given).
    // False, with the document path as result, when no id is positive.
    static bool GetAdvanceCacheFilePath(std::wstring& result, const std::wstring& documentPath, int64_t a,
                                        int64_t b, int64_t c, int64_t d);

    // Paper: "A3" 8, "A4" 9, "A5" 11 (exact names); others empty or -1.
    static SStringW PaperIdToName(int id);
    static int PaperNameToId(const SStringW& name);
    // Duplex: "double" is 2 (two-sided), anything else 1.
    static int SidesNameToDuplex(const SStringW& sides);
    static SStringW DuplexToSidesName(int duplex);           // 1 "double", else "single"
    static SStringW SidesNameToText(const SStringW& sides);  // "双面" / "单面"
    static SStringW DuplexToText(int duplex);                // 1 "双面", else "单面"
    static SStringW ColorModeToText(int color);              // 1 "彩色", else "黑白"
    static SStringW ColorModeToFlag(int color);              // 1 "1", else "0"
    // What a printer can do, for FormatPrinterAbility.
    struct PrinterAbility {
        std::vector<int> paperIds;  // paper ids in the driver's order
        bool colourCapable = false;
        bool bothSides = false;    // one-sided and two-sided
        bool bothColours = false;  // black-and-white and colour
    };
    // "A4/A5 | 单/双面 | 黑白": known papers joined by "/", then the sides and
    // the colours the printer offers.
    static SStringW FormatPrinterAbility(const PrinterAbility& ability, bool duplexCapable);
    // "<paper> | 彩色|黑白 | 双面|单面" of a job's texts (colour "1" is colour);
    // without a paper the line starts with the colour.
    static SStringW FormatPrintSettings(const SStringW& paper, const SStringW& color, const SStringW& sides);
    // Zoom of a job: 1..800 percent is mode 4 with factor scaling/100; -1 mode
    // 0, -2 mode 1, anything else mode 2 (factor 1.0 for all of these).
    static int ScalingToMode(int scaling);
    static float ScalingToFactor(int scaling);
    // "cols|rows" (both at least 1) and an order 1..4; true with the numbers
    // and the order less one.  Nothing is stored on false.
    static bool ParseMultiPages(const SStringW& pages, const SStringW& order, int* first, int* second,
                                int* orderIndex);

    // The open and save dialogs.  The desktop program installs its
    // implementation (GTK file choosers, platform/dialog) with
    // SetFileDialogs; tests install a fake.  Without one every dialog answers
    // as cancelled.
    struct FileFilter {
        std::wstring description;  // "(*.pdf;*.doc)"
        std::wstring patterns;     // "*.pdf;*.doc"
        std::wstring name;         // what the files are ("Documents"), untranslated
    };
    class IFileDialogs {
    public:
        virtual ~IFileDialogs() = default;
        // The chosen files in the dialog's order; empty when cancelled.
        virtual std::vector<std::wstring> Open(SOUI::HWND owner, const FileFilter& filter,
                                               bool multiSelect) = 0;
        // The chosen path; empty when cancelled.  An existing file is only
        // chosen after the user confirmed overwriting it.
        virtual std::wstring Save(SOUI::HWND owner, const std::wstring& defaultName, const FileFilter& filter,
                                  const std::wstring& defaultExt) = 0;
    };
    // The caller keeps ownership; null removes it.
    static void SetFileDialogs(IFileDialogs* dialogs);
    // Documents of the supported types (multi-select).
    static std::vector<SStringW> GetOpenFiles(SOUI::HWND owner);
    // One image (png jpg jpeg jpe bmp tif tiff); empty when cancelled.
    static std::wstring GetOpenImageFile(SOUI::HWND owner);
    // Copies the source to a path chosen in a save dialog for PNG images:
    // 2 when cancelled, non-zero when copied, 0 when the copy failed.
    static int SavePngAs(const std::wstring& source, const std::wstring& defaultName, SOUI::HWND owner);

    // Replaces the application context's font names with the installed font
    // families (fontconfig), each once, sorted; names beginning with "@" are
    // left out.  The window is not needed here.
    static void RefreshFontList(SOUI::HWND window);
    // The middle of the window in screen coordinates: (left + client width
    // / 2, top + client height / 2) with integer division; (0, 0) for no
    // window (a null or destroyed handle).
    static SOUI::POINT GetWindowCenter(SOUI::HWND window);

    // Show times of the main window's advertisement in "Settings.ini" of the
    // application context's settings folder: section the user id, key
    // "<advert id>-AdShowTime", value milliseconds since 1970.
    static std::wstring GetAdShowTime(int64_t advertId, const std::string& userId);
    static bool SetAdShowTime(int64_t advertId, const std::string& userId);
    // No show stored, or the last one more than a day ago.
    static bool IsAdShowDue(int64_t advertId, const std::string& userId);

private:
    template <class T>
    static auto FormatArg(const T& value) {
        if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, SStringW>) {
            return value.c_str();
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SOUI::SStringA>) {
            return value.c_str();  // a narrow string goes with %S or %hs
        } else if constexpr (std::is_array_v<T>) {
            return static_cast<const std::remove_extent_t<T>*>(value);
        } else {
            static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>,
                          "FormatString takes numbers, pointers and strings");
            return value;
        }
    }
};

// ---- Registry helpers (utility_registry.cpp) --------------------------------
//
// Thin functions over the registry stores of platform/registry, each in a
// C-string form (in the style of the buffer functions, bufferfuncs.h) and a
// form over std::wstring.  Nothing throws or logs; results say what failed.
// A root is one of the predefined roots below.

using HKEY = platform::RegRoot;
inline constexpr HKEY HKEY_CLASSES_ROOT = platform::RegRoot::ClassesRoot;
inline constexpr HKEY HKEY_CURRENT_USER = platform::RegRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = platform::RegRoot::LocalMachine;
inline constexpr HKEY HKEY_USERS = platform::RegRoot::Users;
inline constexpr HKEY HKEY_CURRENT_CONFIG = platform::RegRoot::CurrentConfig;

// Value types as EnumRegValueNames reports them.
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_QWORD = 11;

// Creates the key (and its parents) or finds it; true when it exists.
bool CreateRegKey(HKEY root, const wchar_t* subkey);
bool CreateRegKey(HKEY root, const std::wstring& subkey);

// The string value "UUID" of the machine key into buf (at least 261
// characters); `ignored` is not read.  0 copied (also an empty text when the
// key or value is missing), 2 a null subkey or buffer, 3 a value longer
// than 260 characters (buf untouched).
int ReadRegUuidToBuffer(const wchar_t* subkey, const wchar_t* ignored, wchar_t* buf);
// A string value of the machine root; empty on any failure.
std::wstring ReadRegString(const std::wstring& subkey, const std::wstring& valueName);

// A 32-bit number: 2 when subkey or out is null, else 0 with the number (0
// when it cannot be read).
int ReadRegDword(const wchar_t* subkey, HKEY root, const wchar_t* valueName, uint32_t* out);
uint32_t ReadRegDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName);

// Write a string (an empty text too) or a number, creating the key; true
// when written.  A null argument of the C-string form answers false.
bool WriteRegString(const wchar_t* subkey, HKEY root, const wchar_t* valueName, const wchar_t* text);
bool WriteRegString(HKEY root, const std::wstring& subkey, const std::wstring& valueName,
                    const std::wstring& text);
bool WriteRegDword(const wchar_t* subkey, HKEY root, const wchar_t* valueName, uint32_t number);
bool WriteRegDword(HKEY root, const std::wstring& subkey, const std::wstring& valueName, uint32_t number);

// The names of the key's subkeys (value names).  C-string form: 1 for a null
// subkey or array; *count (when given) gets the number of names; when
// capacity is below it the answer is 1 and the array is untouched; else each
// slot frees what it held (with free) and receives a malloc'ed copy of its
// name, owned by the caller (FreeSplitBuffer of bufferfuncs.h releases
// them), and the answer is 0.  A key that cannot be opened has no names.
// The list forms append to the list and answer whether the key exists.
// `type` (optional) receives the type of the last value listed.
int EnumRegSubKeys(const wchar_t* subkey, HKEY root, wchar_t** names, unsigned int capacity,
                   unsigned int* count);
bool EnumRegSubKeys(HKEY root, const std::wstring& subkey, std::vector<std::wstring>& names);
int EnumRegValueNames(const wchar_t* subkey, HKEY root, wchar_t** names, unsigned int capacity,
                      unsigned int* count, uint32_t* type);
bool EnumRegValueNames(HKEY root, const std::wstring& subkey, uint32_t* type,
                       std::vector<std::wstring>& names);

// Removes the key with all its values and subkeys; true when it existed and
// is gone.  An empty subkey (a whole root) is refused.
bool DeleteRegKeyTree(HKEY root, const wchar_t* subkey);
bool DeleteRegKeyTree(HKEY root, const std::wstring& subkey);
// Removes a value; the outcome is not reported.
void DeleteRegValue(const wchar_t* subkey, HKEY root, const wchar_t* valueName);
void DeleteRegValue(HKEY root, const std::wstring& subkey, const std::wstring& valueName);
// True when the value exists.
bool RegValueExists(const wchar_t* subkey, HKEY root, const wchar_t* valueName);
bool RegValueExists(HKEY root, const std::wstring& subkey, const std::wstring& valueName);
