/*
 * Maps print settings, jobs and files to their JSON keys, reads numbers that are held as text, and
 * orders file lists by path. PrintInfoNumber never fails: it gives 0 for text without leading
 * digits and the nearest int for numbers out of range. The two sort functions share one scheme, a
 * strict comparison by Chinese collation inside a stable sort, so files and previews with the same
 * paths come out in the same order.
 */
#include "common/records/printjobrecords.h"

#include <algorithm>
#include <climits>

#include "common/chinesecollation.h"

void _AdvancePrintInfoSet::SetProperties() {
    AddProperty("printNo", JSON_FIELD_WSTRING, &printNo);
    AddProperty("marginId", JSON_FIELD_INT64, &marginId);
    AddProperty("watermarkId", JSON_FIELD_INT64, &watermarkId);
    AddProperty("pageNumId", JSON_FIELD_INT64, &pageNumId);
    AddProperty("pageHeaderId", JSON_FIELD_INT64, &pageHeaderId);
    AddProperty("pageFooterId", JSON_FIELD_INT64, &pageFooterId);
    AddProperty("highPrint", JSON_FIELD_INT, &highPrint);
}

// Reads blanks, one optional sign, then digits up to the first other character: " 12abc" gives 12,
// while "", "abc" and "+-5" give 0.
int PrintInfoNumber(const SOUI::SStringW& number) {
    const std::wstring& text = number.str();
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    // The index moves past the sign whether it is plus or minus; only a minus is remembered.
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    // Accumulate with a bound one past the int range so that overflow clamps.
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // The bound is 2147483648, one more than INT_MAX, because that is the magnitude of
        // INT_MIN. As value never exceeds it, the next multiplication by ten fits easily in 64
        // bits, however many digits follow.
        value = std::min<long long>(value * 10 + (text[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) value = -value;
    // Brings a positive value held at the bound back into range: "99999999999" gives 2147483647,
    // and the same digits with a minus give -2147483648.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void _PrintInfo::SetProperties() {
    AddProperty("createTime", JSON_FIELD_SSTRING, &createTime);
    AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
    AddProperty("equipmentSn", JSON_FIELD_SSTRING, &equipmentSn);
    AddProperty("equipmentName", JSON_FIELD_SSTRING, &equipmentName);
    AddProperty("equipmentAlias", JSON_FIELD_SSTRING, &equipmentAlias);
    AddProperty("equipmentId", JSON_FIELD_INT64, &equipmentId);
    AddProperty("printNo", JSON_FIELD_SSTRING, &printNo);
    AddProperty("targetDocId", JSON_FIELD_SSTRING, &targetDocId);
    AddProperty("paperSize", JSON_FIELD_SSTRING, &paperSize);
    AddProperty("printingCopies", JSON_FIELD_INT, &printingCopies);
    AddProperty("singleDoubleSides", JSON_FIELD_SSTRING, &singleDoubleSides);
    AddProperty("colorMode", JSON_FIELD_SSTRING, &colorMode);
    AddProperty("securePrinting", JSON_FIELD_SSTRING, &securePrinting);
    AddProperty("status", JSON_FIELD_SSTRING, &status);
    AddProperty("sort", JSON_FIELD_INT64, &sort);
    AddProperty("printDate", JSON_FIELD_SSTRING, &printDate);
    AddProperty("fileName", JSON_FIELD_SSTRING, &fileName);
    AddProperty("statusDesc", JSON_FIELD_SSTRING, &statusDesc);
    AddProperty("computerNo", JSON_FIELD_SSTRING, &computerNo);
    AddProperty("paperDirection", JSON_FIELD_SSTRING, &paperDirection);
    AddProperty("traceless", JSON_FIELD_SSTRING, &traceless);
    AddProperty("printingRange", JSON_FIELD_SSTRING, &printingRange);
    AddProperty("scaling", JSON_FIELD_INT, &scaling);
    AddProperty("batchNo", JSON_FIELD_SSTRING, &batchNo);
    AddProperty("batchCount", JSON_FIELD_INT, &batchCount);
    AddProperty("oneMultiPages", JSON_FIELD_SSTRING, &oneMultiPages);
    AddProperty("oneMultiPagesOrder", JSON_FIELD_SSTRING, &oneMultiPagesOrder);
    AddProperty("leafletMd5", JSON_FIELD_SSTRING, &leafletMd5);
    AddProperty("orderNo", JSON_FIELD_SSTRING, &orderNo);
    AddProperty("userId", JSON_FIELD_SSTRING, &userId);
    AddProperty("printUserId", JSON_FIELD_SSTRING, &printUserId);
    AddProperty("setting", JSON_FIELD_OBJECT, &setting);
    AddProperty("turn", JSON_FIELD_WSTRING, &turn);
}

bool _PrintInfo::IsWaiting() const {
    // A status of -1 counts as waiting too, so code that compares with PRINT_JOB_WAITING alone
    // would miss those jobs.
    const int value = StatusValue();
    return value == PRINT_JOB_WAITING || value == -1;
}

void PrintFileData::SetProperties() {
    AddProperty("createTime", JSON_FIELD_SSTRING, &createTime);
    AddProperty("updateTime", JSON_FIELD_SSTRING, &updateTime);
    AddProperty("targetDocId", JSON_FIELD_SSTRING, &targetDocId);
    AddProperty("id", JSON_FIELD_SSTRING, &id);
    AddProperty("printNo", JSON_FIELD_SSTRING, &printNo);
    AddProperty("fileName", JSON_FIELD_SSTRING, &fileName);
    AddProperty("fileSize", JSON_FIELD_SSTRING, &fileSize);
    AddProperty("extName", JSON_FIELD_SSTRING, &extName);
    AddProperty("convertPages", JSON_FIELD_INT, &convertPages);
    // Registered as a number, whereas the status of _PrintInfo is registered as text.
    AddProperty("status", JSON_FIELD_INT, &status);
}

bool PrintFileBefore(const PrintFileData& a, const PrintFileData& b) {
    // Equal paths have to answer false, since std::stable_sort requires a strict ordering; "<= 0"
    // would break it. sourcePath has no JSON key, so it must be filled separately before sorting.
    return ChineseCollationCompare(a.sourcePath.sv(), b.sourcePath.sv()) < 0;
}

bool FilePreviewBefore(const FilePreviewData& a, const FilePreviewData& b) {
    return ChineseCollationCompare(a.filePath.sv(), b.filePath.sv()) < 0;
}

void SortPrintFiles(std::vector<PrintFileData>& files) {
    // Stable, so files whose paths compare equal keep the order in which they were added.
    std::stable_sort(files.begin(), files.end(), PrintFileBefore);
}

void SortFilePreviews(std::vector<FilePreviewData>& files) {
    std::stable_sort(files.begin(), files.end(), FilePreviewBefore);
}
