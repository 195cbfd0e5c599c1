#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "module/servermodule.h"
#include "platform/component/spoolerrequest.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spoolerstatus.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/printstatussender.h"
#include "task/taskreply.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

// The most copies a job may ask for (as many as the print component makes).
constexpr int kMaxCopies = 9999;

// a times b, held to the int range (page counts times copies).
int ClampedProduct(int a, int b) {
    const int64_t product = static_cast<int64_t>(a) * b;
    return static_cast<int>(std::clamp<int64_t>(product, INT32_MIN, INT32_MAX));
}

// The printed total of a finished print: the component reports sheet sides
// times copies; two-sided printing puts two sides on a sheet.
int PrintedTotal(int reported, int duplex, int copies) {
    if (duplex == 1 || reported <= 0) return std::max(reported, 0);
    int perCopy = copies > 0 ? reported / copies : reported;
    return ClampedProduct((perCopy + 1) / 2, std::max(copies, 1));
}

}  // namespace

void hostprint::LogPrintParams(const DocPrintParam& param, const _PrintInfo& job) {
    ZWLOG(SOUI::LOG_LEVEL_INFO,
          L"print params nRangeMode=%d,sPrintFileName=%s,nZoomMode=%d,sPrinterName=%s,fZoomSize=%f,nCopy=%d,"
          L"nPaperSize=%d,bPrintGray=%d,nDuplex=%d,printingRange=%s,paperDirection=%s",
          param.nRangeMode, param.sPrintFileName.c_str(), param.nZoomMode, param.sPrinterName.c_str(),
          static_cast<double>(param.fZoomSize), param.nCopy, param.nPaperSize,
          static_cast<int>(param.bPrintGray), param.nDuplex, job.printingRange.c_str(),
          job.paperDirection.c_str());
}

DocPrintParam CHostPrintTask::MakeDocPrintParam(const _PrintInfo& job, const _HostPrinterInfo& printer,
                                                const _HostMarginTemplateInfo* margin) {
    DocPrintParam param;
    param.sPrinterName = printer.equipmentName.str();
    param.sPrintFileName = job.fileName.str();
    if (param.sPrintFileName.size() >= 20) param.sPrintFileName.resize(20);
    param.nZoomMode = CUtility::ScalingToMode(job.scaling);
    param.fZoomSize = CUtility::ScalingToFactor(job.scaling);
    param.nCopy = job.printingCopies;
    param.nPaperSize = CUtility::PaperNameToId(job.paperSize);
    // Grey only for a colour mode that reads as the number 0; an unknown
    // mode prints in colour.
    param.bPrintGray = job.colorMode == L"0" ? 1 : 0;
    if (!job.colorMode.IsEmpty() && job.colorMode != L"0") {
        const std::wstring& mode = job.colorMode.str();
        bool numeric =
            std::all_of(mode.begin(), mode.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
        param.bPrintGray = numeric && PrintInfoNumber(job.colorMode) == 0 ? 1 : 0;
    }
    param.nDuplex = CUtility::SidesNameToDuplex(job.singleDoubleSides);
    // Two-sided printing turned on the short edge; a one-sided job stays
    // one-sided whatever its turn says.
    if (param.nDuplex == 2 && job.turn == L"0") param.nDuplex = 3;
    param.bPrintJob = 1;
    param.nQuality = job.setting.highPrint == 2 ? 2 : 1;
    int cols = 0;
    int rows = 0;
    int order = 0;
    if (CUtility::ParseMultiPages(job.oneMultiPages, job.oneMultiPagesOrder, &cols, &rows, &order)) {
        param.bMultiPage = 1;
        param.nMultiPageCols = cols;
        param.nMultiPageRows = rows;
        param.nMultiPageOrder = order;
        param.nZoomMode = 3;
    }
    // "-1" prints every page, and so does an empty text (a cloud that leaves
    // the range out); any other text is a range.
    const std::wstring& range = job.printingRange.str();
    const bool everyPage = range == L"-1" || range.find_first_not_of(L' ') == std::wstring::npos;
    if (!everyPage) {
        param.nRangeMode = 3;
        param.sPageRange = job.printingRange.str();
    }
    if (job.paperDirection == L"0") {
        param.bAutoOrientation = 1;
        param.bAutoOrientation2 = 1;
    } else {
        param.bAutoOrientation = 0;
        param.bAutoOrientation2 = 0;
        param.nOrientation = PrintInfoNumber(job.paperDirection);
    }
    if (margin) {
        param.nZoomMode = 1;
        param.bCustomMargin = 1;
        const double cm = 2.54;
        if (param.nOrientation == 2) {
            param.fMarginLeft = static_cast<float>(margin->marginBottom / cm);
            param.fMarginRight = static_cast<float>(margin->marginTop / cm);
            param.fMarginTop = static_cast<float>(margin->marginLeft / cm);
            param.fMarginBottom = static_cast<float>(margin->marginRight / cm);
        } else {
            param.fMarginLeft = static_cast<float>(margin->marginLeft / cm);
            param.fMarginRight = static_cast<float>(margin->marginRight / cm);
            param.fMarginTop = static_cast<float>(margin->marginTop / cm);
            param.fMarginBottom = static_cast<float>(margin->marginBottom / cm);
        }
    }
    return param;
}

DocPrintParam CHostPrintTask::MakeSheetPrintParam(const _HostPrinterInfo& printer, const SStringW& name) {
    DocPrintParam param;
    param.sPrinterName = printer.equipmentName.str();
    param.sPrintFileName = name.str();
    param.nRangeMode = 0;
    param.nZoomMode = 2;
    param.fZoomSize = 1.0f;
    param.nCopy = 1;
    param.bPrintGray = 0;
    param.nDuplex = 0;
    std::vector<int32_t> papers = printer.paperSizeIds;
    if (papers.empty()) {
        _HostPrinterInfo parsed = printer;
        parsed.ParsePrinterOptions();
        papers = parsed.paperSizeIds;
    }
    const bool a4 = std::find(papers.begin(), papers.end(), 9) != papers.end() ||
                    std::find(papers.begin(), papers.end(), 8) != papers.end();
    param.nPaperSize = a4 ? 9 : 11;
    param.bPrintJob = 1;
    param.nQuality = 0;
    return param;
}

SStringW CHostPrintTask::PrintFailureText(int printerStatus, int jobStatus, int result) {
    // A job stopped because it was cancelled says so: the printer's words
    // then tell only what it was doing ("Printing"), and the job's that the
    // spooler deleted it, as the cancel asked.
    if (result == ZarixComponent::kCancelled) return Tr(L"The print was cancelled");
    if (printerStatus != 0) {
        SStringW text = CPrinterModule::GetPrinterStatus(static_cast<uint32_t>(printerStatus));
        if (printerStatus == 2 && jobStatus != 0) {
            text += L",";
            text += CPrinterModule::GetJobStatusError(static_cast<uint32_t>(jobStatus));
        }
        return text;
    }
    if (jobStatus != 0) return CPrinterModule::GetJobStatusError(static_cast<uint32_t>(jobStatus));
    // Neither word says why: the component's own result does.
    switch (result) {
        case ZarixComponent::kNotAllowed:
            return Tr(L"The document does not allow printing");
        case ZarixComponent::kPrintFailed:
            return Tr(L"The printer did not take the job");
        default:
            return FormatCode(L"error code %d", result);
    }
}

// ---- one job ----------------------------------------------------------------------

bool CHostPrintTask::EndFailed(_PrintInfo& job, HostPrintJournalEntry* entry, const SStringW& text) {
    job.statusDesc = text;
    if (m_leaving) {
        // Stopped by a quit (an aborted download or stamp, or anything that
        // failed meanwhile): the job keeps its journalled step and the next
        // start settles it, asking the cloud first.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"print of %s stopped by the quit (%s); settled at the next start",
              job.printNo.c_str(), text.c_str());
        return false;
    }
    if (entry) FinishJob(*entry, false, text, 0, 0);
    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print task error. No=%s %s", job.printNo.c_str(), text.c_str());
    return true;
}

bool CHostPrintTask::Fail(_PrintInfo& job, const SStringW& text) {
    if (EndFailed(job, m_printing, text)) ReportResult(*this, 1, &job);
    return false;
}

bool CHostPrintTask::CreateSpoolerJob(const _PrintInfo& job, const _HostPrinterInfo& printer,
                                      HostPrintJournalEntry* entry, std::future<bool>* onDisk) {
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    if (!spooler || IsJobCancelled(job.printNo)) return false;
    // The job's options do not depend on its margin template (only the
    // sheets' layout does), so the job is the one DoPrint would create.
    const DocPrintParam param = MakeDocPrintParam(job, printer, nullptr);
    entry->printerName = printer.equipmentName.str();
    ChangeJobState(*entry, HostPrintJobChange::Submitting);
    const platform::PrintResult created = spooler->CreateJob(platform::component::SpoolerRequestFor(param));
    if (created.error != platform::SpoolerError::Ok || created.jobId <= 0) {
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "the spooler did not create the job ahead (%s: %s); it goes with its document",
             platform::SpoolerErrorName(created.error), created.message.c_str());
        return false;
    }
    // Journalled Created (flushed) as DoPrint's notice would; the cloud
    // hears "1" once the document is ready to go.
    entry->cupsJobId = created.jobId;
    entry->cupsJobName = created.jobName;
    entry->cupsJobCreated = created.jobCreated;
    ChangeJobState(*entry, HostPrintJobChange::CreatedAhead);
    if (CHostPrintJournal* journal = m_services.journal) {
        // The flush runs beside the document's download and stamps, on a
        // worker of the fetch pool (kept between jobs, no thread started per
        // job).  A document prepared ahead leaves nothing to run beside: the
        // flush runs here, without the hop.
        bool prepared = false;
        {
            std::lock_guard<std::mutex> lock(m_aheadLock);
            prepared = std::any_of(m_aheadReady.begin(), m_aheadReady.end(),
                                   [&](const PreparedDocument& d) { return d.printNo == job.printNo; });
        }
        try {
            if (!prepared) *onDisk = m_fetchPool.Commit([journal] { return journal->FlushToDisk(); });
        } catch (const std::exception&) {  // no worker to be had: flushed here
        }
        if (!onDisk->valid()) journal->FlushToDisk();
    }
    return true;
}

void CHostPrintTask::DropCreatedJob(const HostPrintJournalEntry& entry) {
    // A quit leaves it: the next start finds the job without its document,
    // cancels it and prints the job again.
    if (m_leaving || entry.cupsJobId <= 0) return;
    std::shared_ptr<platform::ISpooler> spooler = m_services.localPrinters->GetSpooler();
    if (spooler) spooler->CancelJob(entry.cupsJobId);
}

bool CHostPrintTask::FailBeforeDocument(_PrintInfo& job, const SStringW& text) {
    if (m_printing && m_printing->step == HostPrintStep::Created) DropCreatedJob(*m_printing);
    return Fail(job, text);
}

bool CHostPrintTask::Print(_PrintInfo& job) {
    if (job.status != L"0") {
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"Print printNo:%s status=%d", job.printNo.c_str(),
              PrintInfoNumber(job.status));
        return false;
    }
    SetCurrentJob(job);
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"Start Print No=%s,name=%s", job.printNo.c_str(), job.fileName.c_str());
    // Any print number names its files safely (JobCacheFile); only an empty
    // one, which no journal entry, cancel or status could name, is refused.
    if (!IsSafePrintNo(job.printNo)) return Fail(job, FailedText(Tr(L"Invalid print number")));

    HostPrintJournalEntry entry;
    entry.printNo = job.printNo.str();
    entry.equipmentId = job.equipmentId;
    entry.jobJson = job.ToJsonString();
    m_printing = &entry;
    ChangeJobState(entry, HostPrintJobChange::Taken);
    bool printed = PrintJournalled(job, &entry);
    m_printing = nullptr;
    return printed;
}

bool CHostPrintTask::PrintJournalled(_PrintInfo& job, HostPrintJournalEntry* entry) {
    m_printing = entry;
    m_printedCount = 0;
    _HostPrinterInfo printer = m_services.printers->FindPrinterBySn(job.equipmentSn);
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"hostPrinterInfo name=%s,sn=%s,puid=%lld", printer.equipmentName.c_str(),
          printer.equipmentSn.c_str(), static_cast<long long>(printer.id));

    // A number out of range is refused here, before any arithmetic with it,
    // so that the entry ends Finished and no later start meets it again.
    if (job.printingCopies < 0 || job.printingCopies > kMaxCopies) {
        return Fail(job, FailedText(Tr(L"Invalid number of copies")));
    }
    SStringW error = Tr(L"Offline printer is unavailable");
    if (!m_services.localPrinters->CanPrint(printer.equipmentName, error)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print error=%s", error.c_str());
        return Fail(job, FailedText(error));
    }

    // The spooler creates the job while the document is readied (downloaded
    // and stamped, perhaps on the ahead thread already): once it is ready
    // only the document is left to send.  A spooler that cannot create it
    // ahead leaves it to DoPrint, which then reports why it failed.
    // Waited for on every way out (the future's destructor).
    std::future<bool> createdOnDisk;
    const bool created =
        !printer.equipmentName.IsEmpty() && CreateSpoolerJob(job, printer, entry, &createdOnDisk);

    PreparedDocument doc;
    std::shared_ptr<CComponentModule> component;
    if (!OpenDocument(job, &doc, &component)) return false;
    if (printer.equipmentName.IsEmpty()) {
        component->CloseDocument();
        return Fail(job, FailedText(Tr(L"Printer name is empty")));
    }

    ZLOG(SOUI::LOG_LEVEL_INFO, "start print document 1");
    DocPrintParam param = MakeDocPrintParam(job, printer, doc.haveMargin ? &doc.margin : nullptr);
    param.pfnJobSubmitted = &CHostPrintTask::HostPrintSubmitted;
    param.pfnLeaveJob = &CHostPrintTask::HostPrintLeave;
    if (created) {
        param.nCreatedJobId = entry->cupsJobId;
        param.sCreatedJobName = entry->cupsJobName;
        param.nCreatedJobTime = entry->cupsJobCreated;
    }
    LogPrintParams(param, job);

    entry->printerName = printer.equipmentName.str();
    entry->docPages = job.pageCount;
    entry->printedPages = PrintedTotal(ClampedProduct(job.pageCount, std::max(job.printingCopies, 1)),
                                       param.nDuplex, std::max(job.printingCopies, 1));
    // Status "1" goes out once the spooler holds the job and the journal has
    // it on the disk (HostPrintSubmitted): the cloud stops listing it as
    // waiting only then.  A job created ahead has both once its Created line
    // is flushed, and its document is ready: its page counts are written to
    // the journal (not flushed again), and once the flush ended "1" goes out
    // before the document, from the thread that sends it.
    ChangeJobState(*entry, created ? HostPrintJobChange::Counted : HostPrintJobChange::Submitting);
    return SendDocument(job, entry, std::move(component), std::move(param), created,
                        std::move(createdOnDisk));
}

bool CHostPrintTask::OpenDocument(_PrintInfo& job, PreparedDocument* doc,
                                  std::shared_ptr<CComponentModule>* component) {
    if (!TakePrepared(job.printNo, doc)) {
        if (!PrepareDocument(job, this, doc)) return FailBeforeDocument(job, doc->failure);
    } else if (IsJobCancelled(job.printNo)) {
        // Cancelled after it was made ready: as a cancelled download.
        DeletePath(doc->path.c_str());
        return FailBeforeDocument(job, Tr(L"Failed to download file"));
    }
    *component = std::move(doc->loaded);
    job.localFilePath = doc->path;
    int loaded = ZarixComponent::kOk;
    if (!*component) {
        *component = MakeComponent();
        loaded = (*component)->LoadDocument(doc->path.c_str(), L"");
    }
    if (loaded != 0) {
        SStringW reason = loaded == ZarixComponent::kEncrypted ? Tr(L"Unable to print an encrypted PDF file")
                                                               : FormatCode(L"error code %d", loaded);
        return FailBeforeDocument(job, FailedText(reason));
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "start print document");
    job.pageCount = (*component)->GetPageCount();
    return true;
}

bool CHostPrintTask::SendDocument(_PrintInfo& job, HostPrintJournalEntry* entry,
                                  std::shared_ptr<CComponentModule> component, DocPrintParam param,
                                  bool created, std::future<bool> createdOnDisk) {
    const std::wstring current = job.localFilePath.str();
    if (created && m_handOff && !m_leaving && !SentAlone()) {
        // The sender sends the document while this thread takes the next job.
        auto send = std::make_unique<QueuedSend>();
        send->task = this;
        send->job = job;
        send->entry = *entry;
        send->component = std::move(component);
        send->param = std::move(param);
        send->param.pfnJobSubmitted = nullptr;
        send->param.pfnLeaveJob = &CHostPrintTask::SendLeave;
        send->path = current;
        send->createdOnDisk = std::move(createdOnDisk);
        QueueSend(std::move(send));
        return true;
    }
    if (created) {
        if (createdOnDisk.valid()) createdOnDisk.wait();
        ChangeJobState(*entry, HostPrintJobChange::Printing);
    }
    // A document this thread sends goes after those the sender has.
    WaitForSends(false);
    int printerStatus = 0;
    int jobStatus = 0;
    // A job cancelled meanwhile is not sent, as the sender does not send
    // one: its print callback would stop it only once the document is in.
    int result = ZarixComponent::kCancelled;
    if (m_leaving || !IsJobCancelled(job.printNo)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "componentModule.DoPrint start");
        result =
            component->DoPrint(param, &printerStatus, &jobStatus, &CHostPrintTask::HostPrintCallback, this);
        ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
    }
    component->CloseDocument();
    DeletePath(current.c_str());
    switch (
        EndPrint(job, *entry, param, result, printerStatus, jobStatus, m_printedCount, created, m_handOff)) {
        case PrintEnd::HandedOff:
            return true;
        case PrintEnd::Printed:
            ReportResult(*this, 0, &job);
            return true;
        case PrintEnd::Failed:
            ReportResult(*this, 1, &job);
            return false;
        case PrintEnd::ServerAway:
            m_settled = false;
            m_nextSettleMs = SteadyMs() + kSettleRetryMs;
            return false;
        case PrintEnd::Left:
            break;
    }
    return false;
}

CHostPrintTask::PrintEnd CHostPrintTask::EndPrint(_PrintInfo& job, HostPrintJournalEntry& entry,
                                                  const DocPrintParam& param, int result, int printerStatus,
                                                  int jobStatus, int printedCount, bool created,
                                                  bool handOff) {
    if (result == ZarixComponent::kLeftWithSpooler && !m_leaving && handOff) {
        // The spooler holds the whole document (journalled Spooled): the
        // follower awaits its end while the loop takes the next job.
        HandOff(job, entry);
        return PrintEnd::HandedOff;
    }
    if (result == ZarixComponent::kLeftWithSpooler) {
        ZWLOG(SOUI::LOG_LEVEL_WARN,
              L"%s left with the spooler (job %d) by the quit; followed at the next start",
              job.printNo.c_str(), entry.cupsJobId);
        return PrintEnd::Left;
    }

    job.printedCount = PrintedTotal(printedCount, param.nDuplex, std::max(job.printingCopies, 1));
    if (result == 0) {
        FinishJob(entry, true, SStringW(), job.pageCount, job.printedCount);
        return PrintEnd::Printed;
    }
    job.printerStatus = printerStatus;
    job.jobStatus = jobStatus;
    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint error =%d ,printerStatus=%d,jobStatus=%d", result,
         printerStatus, jobStatus);
    if ((static_cast<uint32_t>(printerStatus) & platform::PRINTER_STATUS_SERVER_OFFLINE) != 0 &&
        entry.cupsJobId > 0 &&
        (entry.step == HostPrintStep::Created || entry.step == HostPrintStep::Spooled)) {
        // The spooler went away while it held the job: back again, it may
        // still print it.  The entry stays as it is and the settling follows
        // the job once the spooler answers, as after a restart.
        ZWLOG(SOUI::LOG_LEVEL_WARN, L"the print server went away holding %s (job %d); followed again later",
              job.printNo.c_str(), entry.cupsJobId);
        return PrintEnd::ServerAway;
    }
    // A job created ahead that DoPrint refused before its whole document
    // went must not wait in the spooler for good.
    const SStringW failure = FailedText(PrintFailureText(printerStatus, jobStatus, result));
    if (created && entry.step == HostPrintStep::Created) DropCreatedJob(entry);
    return EndFailed(job, &entry, failure) ? PrintEnd::Failed : PrintEnd::Left;
}

// ---- the sender --------------------------------------------------------------------------

bool CHostPrintTask::SentAlone() {
    {
        std::lock_guard<std::mutex> lock(m_sendLock);
        if (!m_toSend.empty()) return false;
    }
    return m_services.jobs->GetPrintInfos(m_equipmentId).size() <= 1;
}

void CHostPrintTask::QueueSend(std::unique_ptr<QueuedSend> send) {
    std::unique_lock<std::mutex> lock(m_sendLock);
    m_sendChanged.wait(lock, [&] { return m_toSend.size() < 2; });
    m_toSend.push_back(std::move(send));
    m_sendChanged.notify_all();
    if (!m_sender.joinable()) m_sender = std::thread([this] { SendLoop(); });
}

void CHostPrintTask::SendLoop() {
    std::unique_lock<std::mutex> lock(m_sendLock);
    for (;;) {
        m_sendChanged.wait(lock, [&] { return !m_toSend.empty() || m_senderStop; });
        if (m_toSend.empty()) return;
        // The front stays queued while it is sent, so that WaitForSends
        // waits for it.
        QueuedSend* front = m_toSend.front().get();
        lock.unlock();
        SendQueued(*front);
        lock.lock();
        m_toSend.pop_front();
        m_sendChanged.notify_all();
    }
}

void CHostPrintTask::SendQueued(QueuedSend& send) {
    // A job cancelled while it waited here is not sent: it ends as one
    // whose print was cancelled, its spooler job with it.
    int result = ZarixComponent::kCancelled;
    int printerStatus = 0;
    int jobStatus = 0;
    if (send.createdOnDisk.valid()) send.createdOnDisk.wait();
    const bool leaving = m_leaving;
    if (!leaving && !IsJobCancelled(send.job.printNo)) {
        ChangeJobState(send.entry, HostPrintJobChange::Printing);
        ZLOG(SOUI::LOG_LEVEL_INFO, "componentModule.DoPrint start");
        result = send.component->DoPrint(send.param, &printerStatus, &jobStatus,
                                         &CHostPrintTask::SendCallback, &send);
        ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
    }
    send.component->CloseDocument();
    send.component.reset();
    DeletePath(send.path.c_str());
    if (leaving) {
        // The next start finds the job without its document, cancels its
        // spooler job and prints it again.
        ZWLOG(SOUI::LOG_LEVEL_WARN,
              L"%s left before its document by the quit; printed again at the next start",
              send.job.printNo.c_str());
        return;
    }
    switch (EndPrint(send.job, send.entry, send.param, result, printerStatus, jobStatus, send.printedCount,
                     true, true)) {
        case PrintEnd::HandedOff:
        case PrintEnd::Left:
            return;
        case PrintEnd::Printed:
            return QueueOutcome(0, std::move(send.job));
        case PrintEnd::Failed:
            return QueueOutcome(1, std::move(send.job));
        case PrintEnd::ServerAway:
            return QueueOutcome(-1, std::move(send.job));
    }
}

void CHostPrintTask::WaitForSends(bool stop) {
    std::unique_lock<std::mutex> lock(m_sendLock);
    m_sendChanged.wait(lock, [&] { return m_toSend.empty(); });
    if (!stop) return;
    m_senderStop = true;
    m_sendChanged.notify_all();
    lock.unlock();
    if (m_sender.joinable()) m_sender.join();
    lock.lock();
    m_senderStop = false;
}

bool CHostPrintTask::SendCallback(int pagesPrinted, void* context) {
    auto* send = static_cast<QueuedSend*>(context);
    CHostPrintTask* task = send->task;
    if (task->IsJobCancelled(send->job.printNo)) return false;
    task->MarkSpooled(send->entry);
    send->printedCount = pagesPrinted;
    return true;
}

bool CHostPrintTask::SendLeave(void* context) {
    auto* send = static_cast<QueuedSend*>(context);
    // Asked once the spooler holds the whole document: journalled as such,
    // so that the follower (or the next start) follows it.
    send->task->MarkSpooled(send->entry);
    return true;
}
