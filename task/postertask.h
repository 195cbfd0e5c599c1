// CPrintPosterTask: fetches the QR-code poster of one cloud printer hosted by
// this computer and prints it on that printer's CUPS queue.  It reports
// nothing to its sink; failures are logged.
#pragma once

#include <cstdint>
#include <string>

#include "common/http/libcurlclient.h"
#include "common/task/asynctask.h"

class CHostPrintersModule;

class CPrintPosterTask : public CTask, public ILibCurlSink, public TaskReports<NoData> {
public:
    static constexpr int kTypeId = 15;

    CPrintPosterTask(ITaskSink* sink, int64_t equipmentId);
    // printers: the store to find the printer in (null: the process's);
    // componentFolder: where the component library lies (empty: the program
    // folder).
    CPrintPosterTask(ITaskSink* sink, int64_t equipmentId, CHostPrintersModule* printers,
                     std::wstring componentFolder);

    bool Run() override;
    // -2 (abort) once the task was cancelled.
    int OnTransferProgress(CLibCurlClient* client, void* userValue, double total, double now) override;

    int64_t GetEquipmentId() const { return m_equipmentId; }

    // The poster of a printer as downloaded, and made a PDF, in the cache
    // folder (common/cachename.h: names no print number takes); empty
    // without a cache folder.
    static std::wstring ImageFile(int64_t equipmentId);
    static std::wstring DocumentFile(int64_t equipmentId);

private:
    int64_t m_equipmentId;
    CHostPrintersModule* m_printers;
    std::wstring m_componentFolder;
};
