// The conversion and upload tasks: a document chosen for printing becomes a
// cloud print document (a PDF the service keeps under a print number).
//
// CConvertPrintTask does it for one file: office documents and images are
// turned into PDF here where that works (ConvertToPdf), the file is uploaded,
// the service's conversion is followed until it ends, and the PDF is put into
// the cache folder under "<print number>.zarixpdf".  In poster mode the task
// asks the service for the QR-code poster of a printer instead.
// CBatchConvertPrintTask uploads several files in one request and reports
// each as the service finishes it.
//
// Both are progress sinks of the REST client: a cancelled task aborts its
// running transfer.  Cancel never touches files; Run removes the task's
// conversion folder once it sees the cancellation (or ends), so a file is
// never deleted under a conversion that is still writing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "common/records/printjobrecords.h"
#include "common/task/asynctask.h"
#include "platform/soui/core/sstring.h"

enum ConvertTaskType {
    TASK_TYPE_CONVERT_PRINT = 26,  // runs on the conversion pool (five at a time)
    TASK_TYPE_BATCH_CONVERT_PRINT = 27,
};

// Converts an office document (docx, doc, xlsx, xls, pptx, ppt) through the
// conversion library or an image (png, jpg, jpeg, bmp, tif, tiff) through
// the document component into a PDF at destination; the extension decides,
// without regard to case.  Anything else (a PDF too) answers false at once.
// The destination's folder is created.  True only when the converter
// succeeded and the destination begins as a PDF; after a failed conversion
// the destination is removed (and its folder, when that is left empty).
bool ConvertToPdf(const SOUI::SStringW& source, const SOUI::SStringW& destination);

// The seconds a conversion by the service may take (the build setting
// "convertDeadlineSeconds"; 600 when it is missing or not a positive
// number).
int ConvertDeadlineSeconds();

// Results: 0 with a pointer to the PrintFileData of the document, its local
// PDF ("convertedPath", the cached file) and "sourcePath" filled in; or 1
// with no data: upload or poster request failed, the service reported the
// conversion failed (4 or 5), did not finish before the deadline, or the
// PDF could not be had.  In the last three cases the task first asks the
// service to cancel the conversion.  A task cancelled while it waits for the
// service ends without a result.  Progress: 5 to 40 uploading, 40 to 59
// waiting, 60 to 100 downloading.
class CConvertPrintTask : public CTask,
                          public ILibCurlSink,
                          public TaskReports<PrintFileData, PrintFileData, PercentProgress> {
public:
    // source: the chosen file (in poster mode only a name); equipmentId: the
    // printer whose poster is wanted (poster mode only).
    CConvertPrintTask(ITaskSink* sink, SOUI::SStringW source, bool posterMode, int64_t equipmentId);
    ~CConvertPrintTask() override;

    bool Run() override;
    bool Cancel(bool detach) override;
    int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) override;

    // The progress of a transfer of now of total bytes in a stage (1 upload,
    // 2 download); -1 when nothing is to be reported.
    static int TransferPercent(int stage, double total, double now);

private:
    // Sends the cancel request for the print number and reports failure.
    bool FailConversion(const SOUI::SStringW& printNo);
    // Removes the conversion folder (once), when the task made one.
    void RemoveFolder();

    SOUI::SStringW m_source;
    SOUI::SStringW m_upload;
    std::atomic<int> m_stage{0};
    bool m_poster;
    int64_t m_equipmentId;
    CTaskEvent m_wake{true, true};
    SOUI::SStringW m_folderName;  // a new GUID once Run made the folder
};

// Results: one per file the service finished, in the order it finishes
// them: 0 with a pointer to the file's PrintFileData, or 1 with no data for
// a file whose conversion failed (after a cancel request for it); and 1 with
// no data once when the upload failed, or for every file still pending at
// the deadline.  The local PDFs and their folders are deleted once the
// upload is over.  Progress: 0 to 40 uploading, 40 to 59 waiting.
class CBatchConvertPrintTask : public CTask,
                               public ILibCurlSink,
                               public TaskReports<PrintFileData, PrintFileData, PercentProgress> {
public:
    CBatchConvertPrintTask(ITaskSink* sink, std::vector<SOUI::SStringW> sources);

    bool Run() override;
    bool Cancel(bool detach) override;
    int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) override;

private:
    std::vector<SOUI::SStringW> m_sources;
    std::atomic<int> m_stage{0};
    CTaskEvent m_wake{true, true};
};
