/*
 * Holds the decisions about which files may be added for printing and what the user is told about
 * a refusal. Access to the disk and to the document component goes through FileFacts, so the rules
 * can run on substitutes; RealFileFacts supplies the real ones. A single file passes
 * CheckFileToAdd and then EncryptionVerdict, whose verdicts ToastTextOf and ToastTypeOf translate.
 * A batch goes through PlanBatchAdd, which marks refused files in the list instead of reporting
 * them one by one.
 */
#include "desktop/addfile/addfilerules.h"

#include <algorithm>
#include <climits>

#include "common/bufferfuncs.h"
#include "common/chinesecollation.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/uicontrol/stoast.h"
#include "desktop/window/dialogrules.h"
#include "module/componentmodule.h"

FileFacts RealFileFacts() {
    FileFacts facts;
    facts.exists = [](const std::wstring& path) { return IsPathExist(path.c_str()); };
    facts.isDirectory = [](const std::wstring& path) { return IsDirectory(path.c_str()); };
    facts.size = [](const std::wstring& path) {
        // Starts at zero so that a query that leaves it untouched makes the file count as empty.
        int64_t size = 0;
        QueryFileSize(path.c_str(), &size);
        return size;
    };
    facts.openWithoutPassword = [](const std::wstring& path) {
        // One component for this one check, released at once.
        CComponentModule component;
        const int result = component.LoadDocument(path.c_str(), L"");
        component.CloseDocument();
        return result;
    };
    return facts;
}

AddRoad RoadOf(size_t count) {
    if (count == 0) return AddRoad::Nothing;
    if (count == 1) return AddRoad::Single;
    return count > kMaxBatchFiles ? AddRoad::TooMany : AddRoad::Batch;
}

bool PathTooLong(const std::wstring& path) {
    // The limit counts UTF-8 bytes and includes the closing null, hence >=. With a PATH_MAX of
    // 4096, 1365 characters of three bytes each (4095) still fit, while 1366 (4098) do not.
    return WideToUtf8(path).size() >= static_cast<size_t>(PATH_MAX);
}

FileVerdict CheckFileToAdd(const std::wstring& path, const FileFacts& facts) {
    // The order matters: existence is settled before the path is asked for anything else, and the
    // size is read only for something that is not a directory.
    if (path.empty() || PathTooLong(path) || !facts.exists(path) || facts.isDirectory(path))
        return FileVerdict::Ignore;
    // Tested before the format, so an empty file of an unsupported type is reported as empty.
    if (facts.size(path) <= 0) return FileVerdict::Empty;
    if (!CUtility::IsSupportedFile(SOUI::SStringW(path))) return FileVerdict::Unsupported;
    return FileVerdict::Pass;
}

namespace {

bool IsPdfName(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    // Only the part after the last dot counts: "a.PDF" matches, "a.pdf.zip" does not.
    return dot != std::wstring::npos && EqualsNoCase(path.substr(dot + 1), L"pdf");
}

// The component's answer for a document that opens only with a password.
constexpr int kLoadEncrypted = 3;

}  // namespace

FileVerdict EncryptionVerdict(const std::wstring& path, const FileFacts& facts) {
    if (!IsPdfName(path)) return FileVerdict::Pass;
    // Only the password answer stops a file here; any other load failure passes. PlanBatchAdd is
    // stricter and refuses every non-zero answer.
    return facts.openWithoutPassword(path) == kLoadEncrypted ? FileVerdict::Encrypted : FileVerdict::Pass;
}

const wchar_t* ToastTextOf(FileVerdict verdict) {
    switch (verdict) {
        case FileVerdict::Empty:
            return L"Cannot print empty document!";
        case FileVerdict::Unsupported:
            return L"Printing files in this format is not supported at the moment";
        case FileVerdict::Encrypted:
            return L"Encrypted PDF files are not supported";
        case FileVerdict::Ignore:
        case FileVerdict::Pass:
            break;
    }
    // Callers must expect null, which means there is nothing to show.
    return nullptr;
}

int ToastTypeOf(FileVerdict verdict) {
    return verdict == FileVerdict::Encrypted ? TOAST_INFO : TOAST_FAILURE;
}

std::vector<std::wstring> FilesOfDrop(const std::vector<std::wstring>& names, const FileFacts& facts) {
    std::vector<std::wstring> files;
    for (const std::wstring& name : names) {
        // Names that are left out are not reported; the rest keep their order, repeats included.
        if (name.empty() || !facts.exists(name) || facts.isDirectory(name)) continue;
        files.push_back(name);
    }
    return files;
}

bool BatchFull(size_t listed, size_t rows) {
    // True once the limit is reached, because the question is whether one more file fits. If the
    // limit is ten, 4 listed and 6 rows are already full.
    return listed + rows >= kMaxBatchFiles;
}

size_t OfficeRowsToConvert(const ArrayStruct<FilePreviewData>& rows) {
    static const wchar_t* const kOffice[] = {L"doc", L"docx", L"xls", L"xlsx", L"ppt", L"pptx"};
    return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const FilePreviewData& row) {
        if (row.state != FILE_PREVIEW_ACCEPTED) return false;
        const std::wstring& path = row.filePath.str();
        const size_t dot = path.rfind(L'.');
        // A slash after the last dot means the dot belongs to a folder, as in "/a.b/report", and
        // the file has no extension.
        if (dot == std::wstring::npos || path.find(L'/', dot) != std::wstring::npos) return false;
        const std::wstring ext = path.substr(dot + 1);
        return std::any_of(std::begin(kOffice), std::end(kOffice),
                           [&](const wchar_t* e) { return EqualsNoCase(ext, e); });
    }));
}

BatchAddition PlanBatchAdd(std::vector<std::wstring> newPaths, const std::vector<std::wstring>& listed,
                           const ArrayStruct<FilePreviewData>& rows, bool opening, const FileFacts& facts) {
    BatchAddition out;
    out.rows = rows;
    // Stable, so paths that compare as equal keep the order in which they were given.
    std::stable_sort(newPaths.begin(), newPaths.end(), [](const std::wstring& a, const std::wstring& b) {
        return ChineseCollationCompare(a, b) < 0;
    });
    // All or nothing, duplicates counted.
    if (listed.size() + newPaths.size() + rows.size() > kMaxBatchFiles) {
        out.refused = true;
        // While the dialog is opening, the refusal is returned without asking for the message.
        out.limitMessage = !opening;
        return out;
    }
    for (const std::wstring& path : newPaths) {
        // Searches the growing result rather than the rows passed in, so a path that occurs twice
        // among the new ones is caught the second time.
        const bool inRows = std::any_of(out.rows.begin(), out.rows.end(),
                                        [&](const FilePreviewData& r) { return r.filePath.str() == path; });
        const bool inListed = std::find(listed.begin(), listed.end(), path) != listed.end();
        if (inRows || inListed) {
            out.duplicates.push_back(path);
            continue;
        }
        FilePreviewData row;
        row.filePath = SOUI::SStringW(path);
        row.taskId = -1;
        row.fileSize = facts.size(path);
        const bool supported = CUtility::IsSupportedFile(row.filePath);
        bool refused = !supported || row.fileSize <= 0;
        // Only a PDF that opens without a password can be converted; a
        // missing component refuses it too (-3), as any other failure.
        if (!refused && IsPdfName(path)) refused = facts.openWithoutPassword(path) != 0;
        row.state = refused ? FILE_PREVIEW_UNSUPPORTED : FILE_PREVIEW_ACCEPTED;
        // Refused files are listed too, so they take up room in the limit and count as duplicates
        // when added again.
        out.rows.push_back(row);
    }
    return out;
}

std::wstring DuplicateToast(const std::wstring& format, const std::vector<std::wstring>& duplicates) {
    std::wstring names;
    for (const std::wstring& path : duplicates) {
        if (!names.empty()) names += L",";
        names += CUtility::GetFileName(path, true);
    }
    constexpr size_t kMaxNames = 30;
    // The cut applies to the joined names, commas included, so the text put into the format has at
    // most 33 characters.
    if (names.size() > kMaxNames) names = names.substr(0, kMaxNames) + L"...";
    return FillFirst(format, names);
}
