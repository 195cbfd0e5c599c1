/*
 * Names the cached copy of a stamped preview and checks a stamping answer against that name.
 * AdvancePreviewPath takes the key text from AdvancePreviewKey and puts its hash into a cache
 * path; the caller gets the document's identity from IdentifyDocument first. Nothing is remembered
 * between calls.
 */
#include "desktop/advance/advancepreviewkey.h"

#include <sys/stat.h>

#include "common/md5.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/advancefeatureparams.h"

AdvanceDocumentIdentity IdentifyDocument(const std::wstring& path) {
    AdvanceDocumentIdentity id;
    id.path = path;
    struct stat st {};
    // When the path is empty or stat fails, the defaults stay: size -1 keeps an unreadable file
    // apart from an empty one, whose size is 0.
    if (!path.empty() && ::stat(WideToUtf8(path).c_str(), &st) == 0) {
        id.sizeBytes = static_cast<int64_t>(st.st_size);
        // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give
        // 2000000005.
        id.modifiedNanosec = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

bool PageTemplateApplies(const _HostPageNumInfo& tpl, int pages) {
    if (tpl.id <= 0) return false;
    // With 3 pages a template starting at page 4 is out and one starting at page 3 is in.
    return !(pages > 0 && tpl.scopeStart > pages);
}

namespace {

// "kind:id:digest of the whole record;"
std::wstring Part(wchar_t kind, const CJsonObject& record, int64_t id) {
    std::wstring part(1, kind);
    part += L":" + std::to_wstring(id) + L":" + Utf8ToWide(Md5Hex(record.ToJsonString())) + L";";
    return part;
}

}  // namespace

std::wstring AdvancePreviewKey(const AdvancePrintSelection& selection,
                               const AdvanceDocumentIdentity& document, int pages) {
    std::wstring key;
    if (WaterMarkStamps(selection.waterMark)) key += Part(L'w', selection.waterMark, selection.waterMark.id);
    if (PageTemplateStamps(selection.pageNum, pages))
        key += Part(L'n', selection.pageNum, selection.pageNum.id);
    if (PageTemplateStamps(selection.pageHeader, pages))
        key += Part(L'h', selection.pageHeader, selection.pageHeader.id);
    if (PageTemplateStamps(selection.pageFooter, pages))
        key += Part(L'f', selection.pageFooter, selection.pageFooter.id);
    // Tested before the document part is added, since afterwards the key could no longer be empty.
    if (key.empty()) return key;
    key += L"doc:" + document.path + L":" + std::to_wstring(document.sizeBytes) + L":" +
           std::to_wstring(document.modifiedNanosec);
    return key;
}

bool AdvancePreviewPath(const AdvancePrintSelection& selection, const AdvanceDocumentIdentity& document,
                        int pages, std::wstring* path) {
    const std::wstring key = AdvancePreviewKey(selection, document, pages);
    if (key.empty()) {
        *path = document.path;
        return false;
    }
    *path = CUtility::GetCacheFilePath(document.path, Md5HexW(key));
    return true;
}

bool IsPlannedCopy(const std::wstring& planned, const std::wstring& answered) {
    if (planned.empty() || answered != planned) return false;
    struct stat st {};
    return ::stat(WideToUtf8(planned).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
