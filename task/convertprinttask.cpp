/*
 * Turns documents into print-ready PDFs, converting locally where possible and leaving the rest to
 * the service. Each task uploads the local PDF or, failing that, the source itself, then polls by
 * print number until the conversion is done, has failed or the deadline has passed. The single
 * task goes on to place the PDF in the job cache, from its local copy or by download, while the
 * batch task reports each document as it finishes. Cancelling wakes the polling wait, and the
 * transfer callback checks the same cancel state. Temporary folders live under the cache directory
 * and are removed once their PDF has been uploaded or moved.
 */
#include "task/convertprinttask.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/servermodule.h"
#include "officeconv/calvenda.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"
#include "task/jobcache.h"
#include "task/taskreply.h"

namespace {

// None stands for a file that cannot be converted here, PDFs included.
enum class Converter { None, Image, Word, Excel, PowerPoint };

Converter ConverterFor(const SOUI::SStringW& path) {
    SOUI::SStringW ext = CUtility::GetFileExt(path);
    // The helper hands back the path itself when there is no extension, so equality marks that
    // case. Without this test a file simply named "doc" would match the Word row.
    if (ext == path) return Converter::None;  // no extension
    ext.MakeLower();
    static const struct {
        const wchar_t* ext;
        Converter converter;
    } kTable[] = {
        {L"png", Converter::Image},      {L"jpg", Converter::Image},  {L"jpeg", Converter::Image},
        {L"bmp", Converter::Image},      {L"tif", Converter::Image},  {L"tiff", Converter::Image},
        {L"docx", Converter::Word},      {L"doc", Converter::Word},   {L"pptx", Converter::PowerPoint},
        {L"ppt", Converter::PowerPoint}, {L"xlsx", Converter::Excel}, {L"xls", Converter::Excel},
    };
    for (const auto& row : kTable)
        if (ext == row.ext) return row.converter;
    return Converter::None;
}

// Judges the name only. The single task pairs it with a look at the file itself before treating
// the source as a PDF.
bool HasPdfExtension(const SOUI::SStringW& path) {
    SOUI::SStringW ext = CUtility::GetFileExt(path);
    ext.MakeLower();
    return ext != path && ext == L"pdf";
}

// The file name without its extension, or the whole name when it has none.
std::wstring StemOf(const SOUI::SStringW& path) {
    SOUI::SStringW stem = CUtility::GetFileNameWithoutExt(path);
    return stem.IsEmpty() ? CUtility::GetFileName(path, true).str() : stem.str();
}

bool RunOfficeConversion(Converter converter, const SOUI::SStringW& source, const SOUI::SStringW& target) {
    CCalvenda* calvenda = CCalvenda::LoadCalvenda();
    if (!calvenda) return false;
    // Starts as a failure so that a converter without an office case cannot pass as success.
    ConversionStatus status = CONVERSION_APP_FAILED;
    switch (converter) {
        case Converter::Word:
            status = calvenda->DoWordToPdf(source.c_str(), L"", L"", target.c_str());
            break;
        case Converter::Excel:
            status = calvenda->DoExcelToPdf(source.c_str(), L"", L"", target.c_str());
            break;
        case Converter::PowerPoint:
            status = calvenda->DoPowerPointToPdf(source.c_str(), L"", L"", target.c_str());
            break;
        default:
            break;
    }
    CCalvenda::UnLoadCalvenda();
    return status == CONVERSION_SUCCESS;
}

using Clock = std::chrono::steady_clock;

// The steady clock is used because a change of the system time must not shorten or prolong the
// wait.
Clock::time_point DeadlineFromNow() {
    return Clock::now() + std::chrono::seconds(ConvertDeadlineSeconds());
}

// Moves one step per poll and returns -1 once the counter is at 60. Starting from 40 it yields 40
// to 59, so a long conversion holds the bar just below 60, where the download range begins.
int PollPercent(int* counter) {
    return *counter < 60 ? (*counter)++ : -1;
}

}  // namespace

// Converts by the source's extension and returns true only for a result that passes the PDF check.
// An unsupported type or an empty destination returns before anything is created or deleted, so
// callers can pass any file and fall back to the source on false.
bool ConvertToPdf(const SOUI::SStringW& source, const SOUI::SStringW& destination) {
    const Converter converter = ConverterFor(source);
    if (converter == Converter::None || destination.IsEmpty()) return false;
    const SOUI::SStringW folder = CUtility::GetFileDir(destination);
    // The folder must exist before a converter writes into it.
    if (!folder.IsEmpty()) CUtility::CreateDirectoryTree(folder);
    bool converted = false;
    try {
        if (converter == Converter::Image) {
            CComponentModule component;
            const int code = component.ImageToPdf(source.c_str(), destination.c_str());
            if (code != 0) ZLOG(SOUI::LOG_LEVEL_ERROR, "componentModule ImageToPdf error code= %d", code);
            converted = code == 0;
        } else {
            converted = RunOfficeConversion(converter, source, destination);
        }
    } catch (const std::exception& e) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "conversion error = %s", e.what());
        converted = false;
    }
    if (converted) return CUtility::IsPdfFile(destination);
    // Only what this call made goes: the file, and its folder when empty.
    DeletePath(destination.c_str());
    // rmdir refuses a folder that still holds something, which is what keeps other files in it
    // from being lost.
    if (!folder.IsEmpty()) ::rmdir(NativePath(folder.str()).c_str());
    return false;
}

int ConvertDeadlineSeconds() {
    int seconds = 0;
    // A setting that is missing, not a number, zero or negative falls through to 600 seconds.
    if (SOUI::StrToIntEx(SOUI::SStringW(Utf8ToWide(BuildSettings::Get("convertDeadlineSeconds"))), seconds) &&
        seconds > 0)
        return seconds;
    return 600;
}

// ---- CConvertPrintTask ------------------------------------------------------------

CConvertPrintTask::CConvertPrintTask(ITaskSink* sink, SOUI::SStringW source, bool posterMode,
                                     int64_t equipmentId)
    : CTask(sink, 0), m_source(std::move(source)), m_poster(posterMode), m_equipmentId(equipmentId) {
    SetType(TASK_TYPE_CONVERT_PRINT);
    // The source is what gets uploaded unless Run manages to make a local PDF and puts its path
    // here.
    m_upload = m_source;
}

CConvertPrintTask::~CConvertPrintTask() {
    RemoveFolder();
}

bool CConvertPrintTask::Cancel(bool detach) {
    CTask::Cancel(detach);
    // Without this wake-up a cancelled task would sit out the rest of its polling wait before
    // noticing.
    m_wake.Set();
    return true;
}

// Maps a transfer onto its share of the bar: the upload takes 5 to 40, the download 60 to 100.
// Halfway through, stage 1 gives 5 + 17.5, cut to 22, and stage 2 gives 60 + 20 = 80. Any other
// stage, or a total not above 0, gives -1, meaning that the bar stays as it is.
int CConvertPrintTask::TransferPercent(int stage, double total, double now) {
    if (!(total > 0)) return -1;
    // Clamping keeps the percentage inside its range even when more bytes are counted than the
    // total announced.
    const double r = std::clamp(now / total, 0.0, 1.0);
    if (stage == 1) return static_cast<int>(5 + 35 * r);
    if (stage == 2) return static_cast<int>(60 + 40 * r);
    return -1;
}

int CConvertPrintTask::OnTransferProgress(CLibCurlClient* /*client*/, void* /*userValue*/, double total,
                                          double now) {
    if (IsCancelled()) return -2;
    const int percent = TransferPercent(m_stage.load(), total, now);
    if (percent >= 0) SetProgress(percent);
    return 0;
}

void CConvertPrintTask::RemoveFolder() {
    // This guard matters: with an empty name the path below would be the cache directory itself,
    // and the whole cache would be deleted.
    if (m_folderName.IsEmpty()) return;
    const std::wstring cache = CAppContext::GetInstance().GetCacheFileDir();
    if (!cache.empty()) DeleteDirectoryTree((cache + m_folderName.str()).c_str());
    // Emptying the name makes further calls do nothing, so the destructor can call this again
    // after Run has done so.
    m_folderName.Empty();
}

// The common end for failures after the service has issued a print number: it withdraws the
// conversion there, removes the local folder and reports without data. The reply to the withdrawal
// is ignored because the task fails either way. It returns false so that Run can return it
// directly.
bool CConvertPrintTask::FailConversion(const SOUI::SStringW& printNo) {
    CallServer([&](CServerModule& server, bool& ok, int& status) {
        return server.CancelPrintDocConvert(printNo.str(), ok, status);
    });
    RemoveFolder();
    ReportFailure(*this, TASK_RESULT_FAILED, nullptr);
    return false;
}

bool CConvertPrintTask::Run() {
    // The name and the content must both say PDF. A poster has no source document to examine, so
    // it is ruled out first.
    const bool sourceIsPdf = !m_poster && HasPdfExtension(m_source) && CUtility::IsPdfFile(m_source);
    SetProgress(5);
    const std::wstring cacheDir = CAppContext::GetInstance().GetCacheFileDir();
    SOUI::SStringW localPdf;  // made here by converting the source
    if (!m_poster && !sourceIsPdf && !cacheDir.empty()) {
        // A fresh GUID folder per run lets the PDF keep the document's own name without colliding
        // with another job's file.
        m_folderName = CUtility::NewGuid();
        localPdf =
            cacheDir + m_folderName.str() + L"/" + StemOf(m_source) + CAppContext::GetCacheExtension(true);
        if (ConvertToPdf(m_source, localPdf)) {
            m_upload = localPdf;
        } else {
            localPdf.Empty();  // the service converts the source itself
        }
    }

    CServerModule server;
    server.SetCurlSink(this);
    // The stage is set before the transfer starts, since the progress callback reads it to choose
    // the percentage range.
    m_stage = 1;
    auto uploaded = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        return m_poster ? s.CreateQrCodePoster(m_equipmentId, ok, status)
                        : s.UploadConvert(m_upload.str(), ok, status);
    });
    PrintFileData file = uploaded.reply.data;
    // A reply without a print number is a failure too, as polling, cancelling and the cache file
    // all depend on that number. Nothing can be withdrawn at the service yet, so FailConversion is
    // not used.
    if (!uploaded.Succeeded() || file.printNo.IsEmpty()) {
        RemoveFolder();
        ReportFailure(*this, TASK_RESULT_FAILED, nullptr);
        return false;
    }

    // The clock starts after the upload, so a slow transfer does not use up the conversion's time.
    const Clock::time_point deadline = DeadlineFromNow();
    int counter = 40;
    for (;;) {
        m_wake.Wait(1000);
        if (IsCancelled()) {
            RemoveFolder();
            return false;
        }
        if (int percent = PollPercent(&counter); percent >= 0) SetProgress(percent);
        auto state = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.GetPrintDocConvert(file.printNo.str(), ok, status);
        });
        // A failed poll leaves the last known state in place, so a brief network error costs one
        // round and not the job.
        if (state.Succeeded()) file = state.reply.data;
        // The result is tested before the deadline, so a conversion that completes in the very
        // last poll still counts.
        if (file.IsConverted()) break;
        if (file.IsConvertFailed()) return FailConversion(file.printNo);
        if (Clock::now() >= deadline) {
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"conversion of %s not finished in %d s", file.printNo.c_str(),
                  ConvertDeadlineSeconds());
            return FailConversion(file.printNo);
        }
    }

    // Where host printing looks for the job's document (jobcache.h), so that
    // a job printed on a printer this computer hosts is not downloaded again.
    const SOUI::SStringW cachePath(JobCacheFile(file.printNo));
    if (cachePath.IsEmpty()) return FailConversion(file.printNo);  // no data root
    bool cached = false;
    if (!localPdf.IsEmpty()) {
        // The move has to come before RemoveFolder, because the local PDF lies inside that folder.
        cached = CUtility::MoveFileReplace(localPdf, cachePath);
    } else if (sourceIsPdf) {
        // The source is the user's own file, so it is copied and never moved.
        cached = CopyFileReplacing(m_source.c_str(), cachePath.c_str());
    }
    // What arrived in the cache is checked again. A false here is no failure yet; it only leads to
    // the download below.
    cached = cached && CUtility::IsPdfFile(cachePath);
    RemoveFolder();

    if (!cached) {
        auto address = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.GetDownloadPreviewFile(file.printNo.str(), ok, status);
        });
        const SOUI::SStringW url = address.reply.data.downloadURL;
        if (url.IsEmpty()) return FailConversion(file.printNo);
        // From here on, progress is counted in the 60 to 100 range.
        m_stage = 2;
        auto download = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            s.DownloadPreviewFile(url.str(), cachePath.str(), ok, status);
        });
        // The file must be a PDF before anything uses it: an error page or a
        // document the service could not convert is not.
        if (!download.Succeeded() || !CUtility::IsPdfFile(cachePath)) {
            // A bad file must not stay under the job's cache name, where a later lookup would take
            // it for the document.
            DeletePath(cachePath.c_str());
            return FailConversion(file.printNo);
        }
    }
    // The record comes from the service's last reply, so the two local paths are filled in here
    // for the receiver.
    file.convertedPath = cachePath;
    file.sourcePath = m_source;
    SetProgress(100);
    ReportSuccess(*this, &file);
    return true;
}

// ---- CBatchConvertPrintTask -------------------------------------------------------

CBatchConvertPrintTask::CBatchConvertPrintTask(ITaskSink* sink, std::vector<SOUI::SStringW> sources)
    : CTask(sink, 0), m_sources(std::move(sources)) {
    SetType(TASK_TYPE_BATCH_CONVERT_PRINT);
}

bool CBatchConvertPrintTask::Cancel(bool detach) {
    CTask::Cancel(detach);
    m_wake.Set();
    return true;
}

// Only the upload moves the bar here, from 0 to 40: with 250 of 500 bytes sent it shows 20. The
// cancel test comes first, so it also applies when the total is still unknown.
int CBatchConvertPrintTask::OnTransferProgress(CLibCurlClient* /*client*/, void* /*userValue*/, double total,
                                               double now) {
    if (IsCancelled()) return -2;
    if (total > 0 && m_stage.load() == 1)
        SetProgress(static_cast<int>(40 * std::clamp(now / total, 0.0, 1.0)));
    return 0;
}

bool CBatchConvertPrintTask::Run() {
    const std::wstring cacheDir = CAppContext::GetInstance().GetCacheFileDir();
    std::vector<std::wstring> uploads;
    std::vector<std::wstring> folders;  // made here, deleted after the upload
    for (const SOUI::SStringW& source : m_sources) {
        // A cancel stops further conversions, but the code below still runs and deletes the
        // folders made so far.
        if (IsCancelled()) break;
        if (!cacheDir.empty()) {
            const std::wstring folder = cacheDir + CUtility::NewGuid().str();
            const SOUI::SStringW pdf = folder + L"/" + StemOf(source) + L".pdf";
            if (ConvertToPdf(source, pdf)) {
                folders.push_back(folder);
                uploads.push_back(pdf.str());
                // Each source adds exactly one upload: its local PDF here, or the source itself
                // below. PDFs take the second way, since ConvertToPdf has no converter for them.
                continue;
            }
        }
        uploads.push_back(source.str());
    }

    CServerModule server;
    server.SetCurlSink(this);
    m_stage = 1;
    ServerReply<ResArrayStruct<PrintFileData>> uploaded;
    if (!IsCancelled()) {
        uploaded = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.BatchUploadConvert(uploads, ok, status);
        });
    }
    // The uploads point into these folders, so they can go only after the transfer, and they go
    // whether or not it succeeded.
    for (const std::wstring& folder : folders) DeleteDirectoryTree(folder.c_str());
    if (!uploaded.Succeeded() || uploaded.reply.data.empty()) {
        ReportFailure(*this, TASK_RESULT_FAILED, nullptr);
        return false;
    }

    TextIdArray pending;
    // Entries without a print number cannot be asked about and are left out. If none has one, the
    // loop below does not run.
    for (const PrintFileData& file : uploaded.reply.data)
        if (!file.printNo.IsEmpty())
            pending.push_back(CJsonBaseObj<SOUI::SStringW, JSON_FIELD_SSTRING>(file.printNo));
    // The argument must not refer to an element of pending, because remove_if shifts the elements
    // while still comparing with it. The callers pass the number held in the reply.
    auto drop = [&pending](const SOUI::SStringW& printNo) {
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const auto& item) { return item.m_value == printNo; }),
                      pending.end());
    };
    auto cancel = [&server](const SOUI::SStringW& printNo) {
        CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.CancelPrintDocConvert(printNo.str(), ok, status);
        });
    };

    const Clock::time_point deadline = DeadlineFromNow();
    int counter = 40;
    // Each round asks about the outstanding documents in one request, and the loop ends when the
    // last has been converted, has failed or has timed out.
    while (!pending.empty()) {
        m_wake.Wait(1000);
        if (IsCancelled()) return false;
        if (int percent = PollPercent(&counter); percent >= 0) SetProgress(percent);
        auto states = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
            return s.BatchGetPrintDocConvert(pending, ok, status);
        });
        if (states.Succeeded()) {
            for (PrintFileData& file : states.reply.data) {
                const bool known = std::any_of(pending.begin(), pending.end(), [&](const auto& item) {
                    return item.m_value == file.printNo;
                });
                // A number no longer pending is skipped, so a document repeated in a reply is not
                // reported twice.
                if (!known) continue;
                if (file.IsConverted()) {
                    drop(file.printNo);
                    // Every document gets its own report, so a receiver must expect several
                    // results from one task.
                    ReportSuccess(*this, &file);
                } else if (file.IsConvertFailed()) {
                    drop(file.printNo);
                    cancel(file.printNo);
                    ReportFailure(*this, TASK_RESULT_FAILED, nullptr);
                }
            }
        }
        // Tested after the replies are handled, so documents finished in this round are already
        // out of the list and only the rest time out.
        if (!pending.empty() && Clock::now() >= deadline) {
            for (const auto& item : pending) {
                ZWLOG(SOUI::LOG_LEVEL_ERROR, L"conversion of %s not finished in %d s", item.m_value.c_str(),
                      ConvertDeadlineSeconds());
                // Nothing is dropped one by one here, since erasing from the list would break the
                // iteration over it. It is cleared as a whole afterwards, which also ends the
                // loop.
                cancel(item.m_value);
                ReportFailure(*this, TASK_RESULT_FAILED, nullptr);
            }
            pending.clear();
        }
    }
    // True means that each awaited document has been settled, not that each one was converted. The
    // individual reports carry that.
    return true;
}
