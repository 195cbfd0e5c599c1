// The rules of adding files to print, without a window: which road a choice
// of files takes, the checks a single file passes before it is converted,
// which dropped names are files, and how the batch list takes new paths
// (limit of ten, duplicates, the local check of each row).
//
// The file system and the document component are reached through
// FileFacts, so that the tests give tables of facts; RealFileFacts() is the
// program's.  Texts returned as const wchar_t* are untranslated sources (the
// language pack's keys); the views translate them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records/printjobrecords.h"

// The most files printed together (one batch, one print job).
constexpr size_t kMaxBatchFiles = 10;

// What the rules ask about a path.
struct FileFacts {
    std::function<bool(const std::wstring&)> exists;
    std::function<bool(const std::wstring&)> isDirectory;
    // Bytes; 0 for an empty file and for one that cannot be read.
    std::function<int64_t(const std::wstring&)> size;
    // The document component's answer to opening the file with an empty
    // password: 0 opened, 3 encrypted, -3 the component is missing, any
    // other value a failure to open.
    std::function<int(const std::wstring&)> openWithoutPassword;
};
// The file system and the document component of the program folder.
FileFacts RealFileFacts();

// The road a list of chosen, dropped or handed-over paths takes.
enum class AddRoad {
    Nothing,  // no path
    Single,   // one: the add-task dialog
    Batch,    // two to ten: the batch dialog
    TooMany,  // more than ten (counted as given): the limit box and nothing else
};
AddRoad RoadOf(size_t count);

// The checks of one file before the add-task dialog converts it.
enum class FileVerdict {
    Ignore,       // too long for the file system, missing, or a folder: nothing shown
    Empty,        // empty or unreadable: "Cannot print empty document!"
    Unsupported,  // not a supported type: "Printing files in this format ..."
    Encrypted,    // a PDF that opens only with a password: information toast
    Pass,
};
// The file checks in their order: path length, existence, size, type.  The
// encryption check is separate (EncryptionVerdict): it runs after the
// printer check.
FileVerdict CheckFileToAdd(const std::wstring& path, const FileFacts& facts);
// Encrypted for a PDF that the component reports as locked (3); every other
// answer, failures to open included (office files, images), passes.
FileVerdict EncryptionVerdict(const std::wstring& path, const FileFacts& facts);
// The toast of a verdict (null for Ignore and Pass) and its type
// (TOAST_FAILURE or TOAST_INFO).
const wchar_t* ToastTextOf(FileVerdict verdict);
int ToastTypeOf(FileVerdict verdict);
// A path the file system cannot name: its UTF-8 form reaches PATH_MAX
// bytes.  Names of 260 characters and more are ordinary here.
bool PathTooLong(const std::wstring& path);

// The names of a drop that are files: folders and names that do not exist
// are left out, the order kept.  Names are never cut.
std::vector<std::wstring> FilesOfDrop(const std::vector<std::wstring>& names, const FileFacts& facts);

// Texts shared by the roads (sources; the views translate them).
constexpr const wchar_t* kTextCaption = L"Zarix Printer";
constexpr const wchar_t* kTextTooManyFiles = L"A maximum of 10 files can be printed in batches";
constexpr const wchar_t* kTextNoPrinter =
    L"No printer device is currently added. Please add a printer device first";
constexpr const wchar_t* kTextAddTo = L"Add to";
constexpr const wchar_t* kTextPoster = L"Poster";
constexpr const wchar_t* kTextDuplicates = L"%s has been added to the print list";

// ---- the batch list -------------------------------------------------------------------

// What adding paths to the batch list comes to.
struct BatchAddition {
    bool refused = false;                  // over the limit: nothing added
    bool limitMessage = false;             // refused with the limit box (not when opening)
    ArrayStruct<FilePreviewData> rows;     // the whole new list (unchanged when refused)
    std::vector<std::wstring> duplicates;  // paths already listed, in sorted order
};
// newPaths are sorted by the Chinese collation of paths; listed paths (the
// caller's job) and the rows count towards the limit of ten, duplicates
// included; a path equal (case-sensitive) to a row or a listed path, or
// given twice, is added once.  A new row is refused (state 4) when its type
// is not supported, it is empty or unreadable, or it is a PDF that the
// component cannot open without a password.
BatchAddition PlanBatchAdd(std::vector<std::wstring> newPaths, const std::vector<std::wstring>& listed,
                           const ArrayStruct<FilePreviewData>& rows, bool opening, const FileFacts& facts);
// No room for even one more file.
bool BatchFull(size_t listed, size_t rows);
// The accepted rows that LibreOffice converts (Word, Excel and PowerPoint
// documents, by extension without regard to case): the processes a batch
// will want.
size_t OfficeRowsToConvert(const ArrayStruct<FilePreviewData>& rows);
// The file names (with extension) of the duplicates joined with ",", cut
// to 30 characters followed by "..." when longer; the format's first "%s"
// filled with it.
std::wstring DuplicateToast(const std::wstring& format, const std::vector<std::wstring>& duplicates);
