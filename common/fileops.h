// File-system functions of the core services: existence tests, folder trees,
// deletes and moves, file sizes, the well-known folders of the product and
// the creation of private files.
//
// Paths are wide text (one code point per wchar_t) and are used as their
// UTF-8 form; "/" is the only separator.  Folder names that these functions
// return end with "/".  Paths of PATH_MAX bytes or more are refused (false,
// nothing touched).  No function keeps state or takes a lock; calls on the
// same tree from several threads race as the file system does.
//
// Folders mapped onto this system:
//   per-user application data   $XDG_DATA_HOME (default ~/.local/share)
//   common application data     /var/lib
//   desktop, documents          the user's XDG user dirs
//   the program folder          the folder of /proc/self/exe
// Folders these functions create are private to the user (mode 0700).
#pragma once

#include <cstdint>
#include <string>

// Folder identifiers of GetSpecialFolder (the classic shell numbers).
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;  // documents
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROFILE = 0x0028;

// The answer of CreateLimitedAccessFileByAdmin for a file that exists.
constexpr int kErrorFileExists = 80;

// True when a file, folder or symbolic link of exactly that name exists (no
// wildcard matching); one trailing "/" is ignored.
bool IsPathExist(const wchar_t* path);
// True when the path is an existing folder (or a link to one).
bool IsDirectory(const wchar_t* path);
// Deletes a file or symbolic link, or a folder with all its contents
// (DeleteDirectoryTree).  True when the path is gone afterwards.
bool DeletePath(const wchar_t* path);
// Creates the folder and every missing parent (mode 0700).  True when the
// folder exists afterwards.
bool CreateDirectoryTree(const wchar_t* path);
// Deletes every entry below the folder and then the folder.  Symbolic links
// are removed, never followed, so the walk never leaves the tree; a path
// that is itself a link, or whose last element is "." or "..", is refused.
// A sub-folder without write permission that belongs to the user is made
// writable first.  True only when the folder is gone afterwards.
bool DeleteDirectoryTree(const wchar_t* path);
// Moves a file or folder.  When the destination is an existing folder, the
// source moves into it under its own name; an existing file of the target
// name is replaced; missing parents of the target are created.  Across file
// systems the source is copied (links as links, modes kept) and then
// deleted; a failed copy is removed again.  True on success.  No window is
// ever shown.
bool MoveByShell(const wchar_t* destination, const wchar_t* source);
bool MoveFolder(const wchar_t* destination, const wchar_t* source);
// Copies a regular file (links followed) to target, private to the user
// (0600): written under a temporary name beside target and renamed over
// it, so that target holds the old or the new bytes, never a part.  False,
// with target untouched, when any step fails.
bool CopyFileReplacing(const wchar_t* source, const wchar_t* target);
// Size of the regular file in bytes (64-bit); 0 when the path is empty or
// not a readable regular file.
int64_t GetFileSize64(const wchar_t* path);

// The folder of the identifier followed by "/"; "/" alone for an identifier
// this system does not know.  Nothing is created.
std::wstring GetSpecialFolder(int csidl);
// The folder of the running program, ending with "/".
std::wstring GetModuleDir();
// "Zarix Software/" followed by the product name.
std::wstring GetCompanyFolderName(const std::wstring& product);
// Per-user application data + "Zarix Software/<product>/"; created when
// missing.
std::wstring GetAppDataDir(const std::wstring& product);
// Common application data + "Zarix Software/<product>/"; not created.
std::wstring GetCommonDataDir(const std::wstring& product);
// GetAppDataDir + "Log/" and + "Update/"; created when missing.
std::wstring GetLogDir(const std::wstring& product);
std::wstring GetUpdateDir(const std::wstring& product);
// Per-user application data + "UserSystemSDK_DB/"; created when missing.
std::wstring GetUserSystemDbDir();
// The desktop folder followed by "/".
std::wstring GetDesktopDir();
// True when a file "log.lib" lies in GetLogDir of the product.
bool IsLogEnabled(const std::wstring& product);
bool IsLogEnabled(const wchar_t* product);

// Creates a new, empty file that only its owner may read and write (mode
// 0600); an existing file is never opened or changed, and a symbolic link
// in its place is not followed.  Answers 0 when the file was created,
// kErrorFileExists when the name exists, or the system's error number.
int CreateLimitedAccessFileByAdmin(const wchar_t* path);
int CreateLimitedAccessFileByAdmin(const char* path);

// The UTF-8 form of a path, as the system calls take it.
std::string NativePath(const std::wstring& path);
