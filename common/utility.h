// CUtility: the stateless helpers that both programs share, as static
// members grouped by topic.  Each topic's definitions live in their own
// source file (utility_<topic>.cpp); further topics join the class the same
// way.
//
// No helper throws to its caller or logs: failures give empty texts, false,
// 0 or -1 as each says.  Any thread may call any helper; they share no data
// and take no lock.
//
// Paths: "/" is the separator of this system.  The path-splitting helpers
// also take "\" as a separator (paths written on the other system reach us
// in server data and settings) and answer with "/".  Narrow texts are UTF-8,
// which is also the "ANSI" code page here.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/wintypes.h"
#include "platform/soui/sformat.h"
#include "platform/soui/sstring.h"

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
    // ".".  An empty path gives an empty text.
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
    static void FindFiles(const std::wstring& folder, const std::wstring& pattern, std::vector<std::wstring>& files);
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
    static std::wstring ReplaceAll(const std::wstring& text, const std::wstring& from, const std::wstring& to);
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
