/*
 * Prints a printer's poster: it looks the printer up, downloads the poster image, converts it to a
 * PDF and sends that to the printer through the component module. Run takes these steps strictly
 * in order and stops at the first that fails. The image and the PDF are working files in the cache
 * folder, named by equipment id, and are deleted once conversion has been tried, whatever the
 * result. The task is also the transfer's curl sink, which is how a cancel reaches a running
 * download.
 */
#include "task/postertask.h"

#include <memory>

#include "common/appcontext.h"
#include "common/cachename.h"
#include "common/fileops.h"
#include "module/componentmodule.h"
#include "module/hostprintersmodule.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/stranslator.h"
#include "task/hostprinttask.h"
#include "task/taskreply.h"

CPrintPosterTask::CPrintPosterTask(ITaskSink* sink, int64_t equipmentId)
    : CPrintPosterTask(sink, equipmentId, nullptr, std::wstring()) {}

// A null printers selects the shared module, and an empty componentFolder makes Run build the
// component module with its defaults; the shorter constructor relies on both. A module passed in
// is not owned and must stay valid until Run has used it.
CPrintPosterTask::CPrintPosterTask(ITaskSink* sink, int64_t equipmentId, CHostPrintersModule* printers,
                                   std::wstring componentFolder)
    : CTask(sink, 0),
      m_equipmentId(equipmentId),
      m_printers(printers ? printers : CHostPrintersModule::GetInstance()),
      m_componentFolder(std::move(componentFolder)) {
    SetType(kTypeId);
}

// The name depends on the equipment id alone, so a later poster of the same printer uses the same
// path again.
std::wstring CPrintPosterTask::ImageFile(int64_t equipmentId) {
    return CacheFilePath(CAppContext::GetInstance().GetCacheFileDir(), CacheFileKind::PosterImage,
                         std::to_wstring(equipmentId));
}

std::wstring CPrintPosterTask::DocumentFile(int64_t equipmentId) {
    return CacheFilePath(CAppContext::GetInstance().GetCacheFileDir(), CacheFileKind::PosterDocument,
                         std::to_wstring(equipmentId));
}

// Called during the download. By libcurl's convention for progress callbacks, a nonzero answer
// aborts the transfer and 0 lets it go on.
int CPrintPosterTask::OnTransferProgress(CLibCurlClient*, void*, double, double) {
    return IsCancelled() ? -2 : 0;
}

bool CPrintPosterTask::Run() {
    // A printer this computer does not know has no queue to print on.
    _HostPrinterInfo printer = m_printers->FindPrinterById(m_equipmentId);
    if (printer.id == 0 || printer.equipmentName.IsEmpty()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CPrintPosterTask: printer %lld is not in the store; no poster printed",
             static_cast<long long>(m_equipmentId));
        return false;
    }
    const std::wstring image = ImageFile(m_equipmentId);
    const std::wstring pdf = DocumentFile(m_equipmentId);
    // Tested before the download, since both files need a place to be written.
    if (image.empty() || pdf.empty()) return false;

    CServerModule server;
    // Must be set before DownloadPoster, or a cancel would not be noticed while the transfer runs.
    server.SetCurlSink(this);
    // The client puts the file in place only after a complete transfer.
    auto poster = CallServer(server, [&](CServerModule& s, bool& ok, int& status) {
        s.DownloadPoster(m_equipmentId, image, ok, status);
    });
    if (!poster.ok) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CPrintPosterTask: poster %lld not downloaded (status %d)",
             static_cast<long long>(m_equipmentId), poster.status);
        return false;
    }

    std::unique_ptr<CComponentModule> component = m_componentFolder.empty()
                                                      ? std::make_unique<CComponentModule>()
                                                      : std::make_unique<CComponentModule>(m_componentFolder);
    int result = component->ImageToPdf(image.c_str(), pdf.c_str());
    if (result != 0) {
        // The PDF goes as well as the image, because a failed conversion may have left part of it
        // behind.
        DeletePath(image.c_str());
        DeletePath(pdf.c_str());
        ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule ImageToPdf error code= %d", result);
        return false;
    }
    result = component->LoadDocument(pdf.c_str(), L"");
    if (result != 0) {
        DeletePath(image.c_str());
        DeletePath(pdf.c_str());
        ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule LoadDocument error code= %d", result);
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint start");
    DocPrintParam param = CHostPrintTask::MakeSheetPrintParam(printer, SOUI::TR(L"Poster"));
    int printerStatus = 0;
    int jobStatus = 0;
    result = component->DoPrint(param, &printerStatus, &jobStatus, nullptr, nullptr);
    ZLOG(SOUI::LOG_LEVEL_WARN, "componentModule.DoPrint end result =%d", result);
    // Closed before its file is deleted, since a system that locks open files would refuse the
    // deletion. This runs whatever DoPrint returned.
    component->CloseDocument();
    DeletePath(image.c_str());
    DeletePath(pdf.c_str());
    return false;
}
