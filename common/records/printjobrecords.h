// Print job and file records: a job as the cloud service lists it, as the
// print-settings dialog submits it and as the push service delivers it
// (_PrintInfo, with its template choice _AdvancePrintInfoSet), a file the
// service has received and converted (PrintFileData), and one row of the
// batch-print list (FilePreviewData, never JSON).
//
// Members not registered with the mapping ("local") travel with copies but
// are never written or read as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/jsonstruct.h"
#include "platform/soui/core/sstring.h"

// A job's choice of templates; 0 names no template.
class _AdvancePrintInfoSet : public CJsonObject {
public:
    ZARIX_RECORD(_AdvancePrintInfoSet)

    void SetProperties() override;

    std::wstring printNo;
    int64_t marginId = 0;
    int64_t watermarkId = 0;
    int64_t pageNumId = 0;
    int64_t pageHeaderId = 0;
    int64_t pageFooterId = 0;
    int32_t highPrint = 1;  // 2 is high quality, anything else normal
};

// Job states as the program compares them (see _PrintInfo::StatusValue).
enum PrintJobStatus : int {
    PRINT_JOB_WAITING = 0,  // -1 also means waiting
    PRINT_JOB_PRINTING = 1,
    PRINT_JOB_PRINTED = 2,
    PRINT_JOB_FAILED = 3,  // failed or cancelled, reason in statusDesc
    PRINT_JOB_SCAN_PRINT = 5,
    PRINT_JOB_CONVERTING = 6,
};

// The number in a numeric text member of a job (status, colorMode): its
// leading decimal integer, 0 for an empty or non-numeric text, clamped to
// the int range.
int PrintInfoNumber(const SOUI::SStringW& text);

class _PrintInfo : public CJsonObject {
public:
    ZARIX_RECORD(_PrintInfo)

    void SetProperties() override;

    // The job's state number (PrintJobStatus); empty or non-numeric is 0.
    int StatusValue() const { return PrintInfoNumber(status); }
    // A waiting job: state 0 or -1.
    bool IsWaiting() const;
    // The job prints in colour: colorMode is a number other than 0.
    bool IsColor() const { return PrintInfoNumber(colorMode) != 0; }
    // "yes": the job may not be reprinted.
    bool IsTraceless() const { return traceless == L"yes"; }

    SOUI::SStringW createTime;
    SOUI::SStringW updateTime;
    SOUI::SStringW equipmentSn;  // printer identifier on the hosting computer
    SOUI::SStringW equipmentName;
    SOUI::SStringW equipmentAlias;
    int64_t equipmentId = 0;  // cloud id of the printer
    SOUI::SStringW printNo;
    SOUI::SStringW computerNo;  // device id of the hosting computer
    SOUI::SStringW targetDocId;
    SOUI::SStringW paperSize;  // "A3", "A4" or "A5"
    int32_t printingCopies = 0;
    SOUI::SStringW singleDoubleSides;  // "single" or "double"
    SOUI::SStringW colorMode;          // "1" colour, "0" black and white
    SOUI::SStringW securePrinting;     // "0", or "2" without a chosen printer
    SOUI::SStringW paperDirection;     // "0" automatic, "2" landscape, ...
    SOUI::SStringW traceless;          // "yes" or "no"
    SOUI::SStringW printingRange;      // "-1" all pages, else a page range
    SOUI::SStringW status;             // job state as decimal text
    SOUI::SStringW statusDesc;
    int64_t sort = 0;
    SOUI::SStringW printDate;
    SOUI::SStringW fileName;
    // Local: position of a waiting job among the waiting jobs of its printer,
    // counted from 1.
    int32_t queueIndex = 0;
    // Local, filled by host printing: the document printed, its page count,
    // the printed total (sheets times copies) and the spooler's printer and
    // job status words when the print failed.
    SOUI::SStringW localFilePath;
    int32_t pageCount = 0;
    int32_t printedCount = 0;
    int32_t printerStatus = 0;
    int32_t jobStatus = 0;
    // 1..800 percent; -1, -2 two fitting modes; anything else the remaining
    // mode.
    int32_t scaling = -3;
    SOUI::SStringW batchNo;
    int32_t batchCount = 0;
    SOUI::SStringW oneMultiPages;       // pages per sheet, "a|b"
    SOUI::SStringW oneMultiPagesOrder;  // "1" to "4"
    SOUI::SStringW leafletMd5;
    SOUI::SStringW orderNo;  // pay order of a charged job
    SOUI::SStringW userId;
    SOUI::SStringW printUserId;
    _AdvancePrintInfoSet setting;
    std::wstring turn = L"1";  // page turn of two-sided printing
};

// Conversion state of a received file: 6 finished, 4 or 5 failed, anything
// else still converting.
inline constexpr int32_t PRINT_FILE_CONVERTED = 6;

class PrintFileData : public CJsonObject {
public:
    ZARIX_RECORD(PrintFileData)

    void SetProperties() override;

    // The service finished converting the file (status 6).
    bool IsConverted() const { return status == PRINT_FILE_CONVERTED; }
    // The conversion failed (status 4 or 5).
    bool IsConvertFailed() const { return status == 4 || status == 5; }

    SOUI::SStringW createTime;
    SOUI::SStringW updateTime;
    SOUI::SStringW targetDocId;
    SOUI::SStringW id;
    SOUI::SStringW printNo;
    SOUI::SStringW fileName;
    SOUI::SStringW fileSize;
    SOUI::SStringW extName;
    SOUI::SStringW convertedPath;  // local: the program's converted copy
    SOUI::SStringW sourcePath;     // local: the file as the user chose it
    int32_t convertPages = 0;
    int32_t status = 0;
};

// States of a row of the batch-print list.
enum FilePreviewState : int {
    FILE_PREVIEW_ACCEPTED = 0,
    FILE_PREVIEW_PREPARING = 1,
    FILE_PREVIEW_READY = 2,
    FILE_PREVIEW_FAILED = 3,
    FILE_PREVIEW_UNSUPPORTED = 4,
};

// One row of the batch-print list; registers nothing.
class FilePreviewData : public CJsonObject {
public:
    ZARIX_RECORD(FilePreviewData)

    void SetProperties() override {}

    SOUI::SStringW filePath;
    int32_t state = FILE_PREVIEW_ACCEPTED;
    int32_t taskId = -1;   // the preview task, -1 until it is queued
    int64_t fileSize = 0;  // bytes
};

// File-list order: ascending by the Chinese collation of the paths
// (chinesecollation.h).  Equal paths keep their relative order.
bool PrintFileBefore(const PrintFileData& a, const PrintFileData& b);
bool FilePreviewBefore(const FilePreviewData& a, const FilePreviewData& b);
void SortPrintFiles(std::vector<PrintFileData>& files);
void SortFilePreviews(std::vector<FilePreviewData>& files);
