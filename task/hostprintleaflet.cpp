// The leaflet steps of a printer with a leaflet (CHostPrintTask::PrintConduct).
#include <algorithm>
#include <string>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "module/componentmodule.h"
#include "module/conductprintmodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/spooler.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/taskreply.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

// Exactly 32 hex digits in either case. The length is tested first, so an empty text fails here
// although all_of alone would accept it.
bool IsHex32(const SStringW& text) {
    const std::wstring& s = text.str();
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
           });
}

// Changes only A to Z, whatever the locale: "9AF" becomes "9af". Both sides of an MD5 comparison
// go through it, so case never decides the match.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

}  // namespace

// Returns true only when DoPrint reported 0 for the leaflet. False covers both "no leaflet to
// print" and a failure; the two differ only in what is logged.
bool CHostPrintTask::PrintConduct(_HostPrinterInfo printer, _PrintInfo job) {
    ZWLOG(SOUI::LOG_LEVEL_WARN, L"CHostPrintTask PrintConduct start equipmentId：%lld,printNo:%s",
          static_cast<long long>(printer.id), job.printNo.c_str());
    const PrintLeaflet& leaflet = printer.printLeaflet;
    // A printer without a leaflet leaves here without a log entry.
    if (leaflet.id <= 0) return false;
    // The printer's own MD5 is only tested for presence. The address comes from the printer, but
    // the file is named by and checked against the job's MD5.
    if (leaflet.leafletMd5.IsEmpty() || leaflet.leafletUrl.IsEmpty()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "hostInfo.printLeaflet md5 is null hostInfo=%s",
             printer.ToJsonString().c_str());
        return false;
    }
    if (!m_services.conduct->IsBatchPrintConduct(job.batchNo, job.leafletMd5)) return false;
    // The leaflet's file is named by its MD5, which must be one.
    if (!IsHex32(job.leafletMd5)) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"leaflet MD5 of %s is not an MD5; no leaflet printed",
              job.printNo.c_str());
        return false;
    }
    const std::wstring folder = CAppContext::GetInstance().GetConductDir();
    if (folder.empty()) return false;
    const std::wstring md5 = Lower(job.leafletMd5.str());
    // With printer id 12 the name is the folder, "12", the 32 digits and the extension. The digits
    // have a fixed length, so two different pairs of id and MD5 cannot give the same name. The
    // folder is joined as it is, with no separator added.
    const std::wstring file =
        folder + std::to_wstring(printer.id) + md5 + CAppContext::GetCacheExtension(true);

    // A copy from an earlier job is used again only if its content still has the right MD5; a
    // damaged one is fetched again to the same path.
    if (!IsPathExist(file.c_str()) || Lower(FileMd5(file)) != md5) {
        CServerModule server;
        server.SetCurlSink(this);
        // Set only around the transfer, whose progress is reported to this task through the sink
        // set above.
        m_leafletDownloading = true;
        bool ok = CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                      s.DownloadPreviewFile(leaflet.leafletUrl.str(), file, done, status);
                  }).ok;
        m_leafletDownloading = false;
        if (ok && Lower(FileMd5(file)) != md5) {
            // Not the leaflet the batch names (cut short or replaced).
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"leaflet %lld downloaded with another MD5 than %s",
                  static_cast<long long>(leaflet.id), md5.c_str());
            DeletePath(file.c_str());
            ok = false;
        }
        if (!ok) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "Failed to download leafletUrl leafletId=%lld",
                 static_cast<long long>(leaflet.id));
            return false;
        }
    }

    std::unique_ptr<CComponentModule> component = MakeComponent();
    SStringW reason;
    int loaded = component->LoadDocument(file.c_str(), L"");
    // Encryption gets its own text; other load failures show just their code.
    if (loaded == ZarixComponent::kEncrypted) {
        reason = Tr(L"Unable to print an encrypted PDF file");
    } else if (loaded != 0) {
        reason = FormatCode(L"error code %d", loaded);
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "start printLeaflet ");
        // Read while the document is still open: it is closed right after printing, before the
        // record needs the count.
        const int pages = component->GetPageCount();
        if (printer.equipmentName.IsEmpty()) {
            reason = Tr(L"Printer name is empty");
        } else {
            ZLOG(SOUI::LOG_LEVEL_INFO, "start print document 1");
            DocPrintParam param = MakeSheetPrintParam(printer, Tr(L"Leaflet"));
            param.pfnJobSubmitted = &CHostPrintTask::HostPrintSubmitted;
            LogPrintParams(param, job);
            ZLOG(SOUI::LOG_LEVEL_INFO, "componentModule.DoPrint start");
            int printerStatus = 0;
            int jobStatus = 0;
            // Reset before printing, so that an id left by an earlier leaflet is not taken for
            // this one's in the offline check below.
            m_leafletJob = SpoolerJobName();
            m_leafletPrinting = true;
            int result = component->DoPrint(param, &printerStatus, &jobStatus,
                                            &CHostPrintTask::HostPrintCallback, this);
            m_leafletPrinting = false;
            ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
            component->CloseDocument();
            // All three must hold: the print failed, a job id is known, and the offline bit is
            // set, whatever other status bits are set with it.
            if (result != 0 && m_leafletJob.id > 0 &&
                (static_cast<uint32_t>(printerStatus) & platform::PRINTER_STATUS_SERVER_OFFLINE) != 0) {
                // The print server went away with the leaflet's job: it is
                // taken back once the server answers (the settling pass).
                ZWLOG(SOUI::LOG_LEVEL_WARN,
                      L"the print server went away with the leaflet's job %d; taken back once it answers",
                      m_leafletJob.id);
                m_leafletsLeft.push_back(m_leafletJob);
                m_settled = false;
                // Makes the settling pass due now.
                m_nextSettleMs = SteadyMs();
            }
            if (result == 0) {
                HostAddPrintLeaflet record;
                record.leafletId = leaflet.id;
                record.equipmentId = printer.id;
                record.batchNo = job.batchNo;
                record.printNo = job.printNo;
                record.printTotalNum = pages;
                // The reply is not looked at: the leaflet is already printed, so a failed report
                // still returns true.
                CallServer([&](CServerModule& server, bool& ok, int& status) {
                    return server.AddPrintLeaflet(record, ok, status);
                });
                return true;
            }
            ZLOG(SOUI::LOG_LEVEL_WARN,
                 "componentModule.DoPrint Leaflte error =%d ,printerStatus=%d,jobStatus=%d", result,
                 printerStatus, jobStatus);
            reason = PrintFailureText(printerStatus, jobStatus, result);
        }
    }
    // Failures to load or print end here, each branch having set the reason; earlier exits do not
    // reach this line.
    ZWLOG(SOUI::LOG_LEVEL_ERROR, L"print leaflet task error.  leafletId=%lld，statusDesc=%s",
          static_cast<long long>(leaflet.id), FailedText(reason).c_str());
    return false;
}
