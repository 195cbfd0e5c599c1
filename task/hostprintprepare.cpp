#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/utility.h"
#include "module/componentmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/servermodule.h"
#include "platform/soui/core/slog.h"
#include "task/hostprintsteps.h"
#include "task/hostprinttask.h"
#include "task/jobcache.h"
#include "task/taskreply.h"
#include "task/templatetask.h"

using SOUI::SStringW;
using namespace hostprint;

namespace {

// A page number, header or footer template of a job, with the texts of its
// two failures.
struct PageStamp {
    int64_t id;
    int kind;
    const wchar_t* fetchFailure;
    const wchar_t* stampFailure;
};

// A reply fetched on a worker of the task's fetch pool; a fetch not needed
// is a future never asked.  The workers stay while jobs keep coming and
// keep their connections to the cloud, so a job's fetches pay no new
// connection (a TLS handshake each on both sides) beside its download.
template <class Call>
auto FetchAsync(ThreadPool* pool, bool needed, Call call) {
    using Reply = decltype(CallServer(call));
    return needed ? pool->Commit([call] { return CallServer(call); }) : std::future<Reply>();
}

// The request of a job's document address.
auto AskAddress(const SStringW& printNo) {
    return [printNo = printNo.str()](CServerModule& s, bool& ok, int& status) {
        return s.GetDownloadPreviewFile(printNo, ok, status);
    };
}

auto FetchMargin(ThreadPool* pool, int64_t id) {
    return FetchAsync(pool, id > 0, [id](CServerModule& s, bool& ok, int& status) {
        return s.GetMarginTemplateById(id, ok, status);
    });
}
auto FetchWaterMark(ThreadPool* pool, int64_t id) {
    return FetchAsync(pool, id > 0, [id](CServerModule& s, bool& ok, int& status) {
        return s.GetWaterMarkById(id, ok, status);
    });
}
auto FetchPageStamp(ThreadPool* pool, const PageStamp& p) {
    return FetchAsync(pool, p.id > 0, [id = p.id, kind = p.kind](CServerModule& s, bool& ok, int& status) {
        return s.GetPageNumById(id, kind, ok, status);
    });
}

// The templates a job needs, fetched at the same time as each other and as
// the job's document: one after the other they added a round trip each to
// every job.
struct TemplateFetches {
    decltype(FetchMargin(nullptr, 0)) margin;
    decltype(FetchWaterMark(nullptr, 0)) waterMark;
    std::array<PageStamp, 3> pageStamps;
    std::array<decltype(FetchPageStamp(nullptr, PageStamp{})), 3> pages;
};

TemplateFetches StartTemplateFetches(ThreadPool* pool, const _AdvancePrintInfoSet& setting) {
    TemplateFetches f{FetchMargin(pool, setting.marginId),
                      FetchWaterMark(pool, setting.watermarkId),
                      {{{setting.pageNumId, PAGE_NUM_KIND_NUMBER, L"Failed to get page number template",
                         L"Failed to add page number to file"},
                        {setting.pageHeaderId, PAGE_NUM_KIND_HEADER, L"Failed to get page header template",
                         L"Failed to add page header to file"},
                        {setting.pageFooterId, PAGE_NUM_KIND_FOOTER, L"Failed to get page footer template",
                         L"Failed to add page footer to file"}}},
                      {}};
    for (size_t i = 0; i < f.pageStamps.size(); ++i) f.pages[i] = FetchPageStamp(pool, f.pageStamps[i]);
    return f;
}

// The component's answer to opening the document: kOk when it opens (an
// encrypted one counts as opened: its password is asked for later; without
// the component the print step reports it), else the component's code.  A
// document that opens stays loaded, *loaded set.
int LoadResult(CComponentModule& component, const std::wstring& path, bool* loaded) {
    const int result = component.LoadDocument(path.c_str(), L"");
    *loaded = result == ZarixComponent::kOk;
    if (*loaded) return result;
    component.CloseDocument();
    if (result == ZarixComponent::kEncrypted || result == CComponentModule::kUnavailable) {
        return ZarixComponent::kOk;
    }
    return result;
}

bool OpensAsPdf(CComponentModule& component, const std::wstring& path, bool* loaded) {
    return LoadResult(component, path, loaded) == ZarixComponent::kOk;
}

// An image file the stamping can decode: PNG, JPEG, GIF or BMP by its first
// bytes.
bool LooksLikeImage(const std::wstring& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    unsigned char b[4] = {0, 0, 0, 0};
    if (!in.read(reinterpret_cast<char*>(b), sizeof(b))) return false;
    return (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') || (b[0] == 0xFF && b[1] == 0xD8) ||
           (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') || (b[0] == 'B' && b[1] == 'M');
}

bool Failed(PreparedDocument* doc, const SStringW& text) {
    doc->failure = text;
    return false;
}

// The download progress of a job prepared ahead: aborted when that job (or
// the task) is cancelled.
class AheadSink : public ILibCurlSink {
public:
    AheadSink(CHostPrintTask* task, SStringW printNo) : m_task(task), m_printNo(std::move(printNo)) {}
    int OnTransferProgress(CLibCurlClient*, void*, double, double) override {
        return m_task->IsJobCancelled(m_printNo) ? -2 : 0;
    }

private:
    CHostPrintTask* m_task;
    SStringW m_printNo;
};

// The stamps of one document go onto it in memory, loaded once (when it
// was opened, or at the first stamp), and the stamped document is written
// once, to the job's file named with every template stamped on it
// (JobCacheFile); the source goes once the new file exists.  The stamped file is a working
// copy, made again from the cloud's file after a crash and removed once
// printed: it is not flushed to disk.
struct Stamping {
    CComponentModule& component;
    PreparedDocument* doc;
    std::wstring current;                  // the document's file
    std::wstring stampedPath;              // the name of the stamped file so far
    bool loaded = false;                   // whether the component holds current
    const wchar_t* lastFailure = nullptr;  // the text of the last stamp made
    std::vector<int64_t> stamped{};        // the templates stamped so far, in order

    template <class Draw>
    bool Stamp(int64_t id, const wchar_t* failure, const Draw& draw) {
        int result = loaded ? ZarixComponent::kOk : component.LoadDocument(current.c_str(), L"");
        loaded = result == ZarixComponent::kOk;
        if (result == ZarixComponent::kOk) result = draw();
        if (result != ZarixComponent::kOk) {
            component.CloseDocument();
            DeletePath(current.c_str());
            return Failed(doc, FailedText(Tr(failure)));
        }
        stamped.push_back(id);
        stampedPath = JobCacheFile(doc->printNo, stamped);
        lastFailure = failure;
        return true;
    }
    // Writes the stamped document (when a stamp was made); it stays loaded:
    // it is what the file holds.
    bool Save() {
        if (!lastFailure) return true;
        const int saved = component.SaveDocument(stampedPath.c_str(), ZarixComponent::kSaveWorkingCopy);
        DeletePath(current.c_str());
        if (saved != ZarixComponent::kOk) {
            component.CloseDocument();
            DeletePath(stampedPath.c_str());
            return Failed(doc, FailedText(Tr(lastFailure)));
        }
        current = stampedPath;
        return true;
    }
};

// A template fetch broken off by a quit or a cancel is no error.
void LogFetchFailure(CHostPrintTask& task, const _PrintInfo& job) {
    ZWLOG(task.IsLeaving() || task.IsJobCancelled(job.printNo) ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR,
          L"Failed to obtain file %s", job.printNo.c_str());
}

// Downloads the job's document from url into st.current and opens it.  A
// transfer that a quit aborted is no fault (the next start prints the job):
// logged as information, not as an error.
bool DownloadDocument(CHostPrintTask& task, const _PrintInfo& job, CServerModule& server, const SStringW& url,
                      Stamping& st) {
    if (url.IsEmpty()) {
        ZWLOG(task.IsLeaving() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR, L"Failed to obtain file %s",
              job.printNo.c_str());
        return Failed(st.doc, Tr(L"Failed to obtain file"));
    }
    // The client writes a temporary file and puts it in place only after a
    // complete transfer; what arrived must still open as a PDF.  The file is
    // a working copy (removed once stamped or printed, fetched again after a
    // crash): not flushed to disk.
    server.SetFlushDownloads(false);
    bool ok = CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                  s.DownloadPreviewFile(url.str(), st.current, done, status);
              }).ok;
    server.SetFlushDownloads(true);
    if (!ok) {
        ZWLOG(task.IsLeaving() ? SOUI::LOG_LEVEL_INFO : SOUI::LOG_LEVEL_ERROR, L"Failed to download file %s",
              job.printNo.c_str());
        return Failed(st.doc, Tr(L"Failed to download file"));
    }
    // The download worked; a document that does not open (damaged, empty,
    // not a PDF) fails as one the component cannot load.  One that opens
    // stays loaded for the stamps and the layout.
    const int opened = LoadResult(st.component, st.current, &st.loaded);
    if (opened != ZarixComponent::kOk) {
        ZWLOG(SOUI::LOG_LEVEL_ERROR, L"the downloaded file of %s does not open (%d)", job.printNo.c_str(),
              opened);
        DeletePath(st.current.c_str());
        return Failed(st.doc, FailedText(FormatCode(L"error code %d", opened)));
    }
    return true;
}

// The watermark's image in its folder, downloaded when it is not there yet
// (or is no image); false when it could not be had.
bool HaveWaterMarkImage(const _PrintInfo& job, CServerModule& server, _HostWaterMarkInfo& tpl, Stamping& st) {
    std::wstring image = WaterMarkImagePath(tpl.imageUrl);
    if (!image.empty() && IsPathExist(image.c_str()) && LooksLikeImage(image)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "local print file");
    } else {
        bool ok = !image.empty() && CallServer(server, [&](CServerModule& s, bool& done, int& status) {
                                        s.DownloadImageWater(tpl.imageUrl, image, done, status);
                                    }).ok;
        if (ok && !LooksLikeImage(image)) {
            DeletePath(image.c_str());
            ok = false;
        }
        if (!ok) {
            DeletePath(st.current.c_str());
            ZWLOG(SOUI::LOG_LEVEL_ERROR, L"Failed to download watermark image %s", job.printNo.c_str());
            return Failed(st.doc, Tr(L"Failed to download watermark image"));
        }
    }
    tpl.imagePath = image;
    return true;
}

bool StampWaterMark(CHostPrintTask& task, const _PrintInfo& job, TemplateFetches& fetches,
                    CServerModule& server, Stamping& st) {
    const int64_t id = job.setting.watermarkId;
    if (id <= 0) return true;
    auto fetched = fetches.waterMark.get();
    _HostWaterMarkInfo& tpl = fetched.reply.data;
    if (!fetched.ok) {
        LogFetchFailure(task, job);
        return Failed(st.doc, Tr(L"Failed to get watermark template"));
    }
    if (tpl.watermarkType == L"image" && !HaveWaterMarkImage(job, server, tpl, st)) return false;
    bool wanted = false;
    AdvanceFeatureParam param = MakeWaterMarkParam(tpl, 0, &wanted);
    return !wanted ||
           st.Stamp(id, L"Failed to add watermark to file", [&] { return st.component.AddWaterMark(param); });
}

bool StampPages(CHostPrintTask& task, const _PrintInfo& job, TemplateFetches& fetches, Stamping& st) {
    for (size_t i = 0; i < fetches.pageStamps.size(); ++i) {
        const PageStamp& s = fetches.pageStamps[i];
        if (s.id <= 0) continue;
        auto fetched = fetches.pages[i].get();
        _HostPageNumInfo& tpl = fetched.reply.data;
        if (!fetched.ok) {
            LogFetchFailure(task, job);
            return Failed(st.doc, Tr(s.fetchFailure));
        }
        bool wanted = false;
        PageNumParam param = MakePageNumParam(tpl, &wanted);
        if (!wanted) continue;
        const bool ok = st.Stamp(s.id, s.stampFailure, [&] {
            if (s.kind == PAGE_NUM_KIND_NUMBER)
                return st.component.AddPageNumber(param, PrintInfoNumber(tpl.style));
            HeaderFooterTexts texts;
            FillHeaderFooterTexts(tpl, s.kind, &texts);
            return st.component.AddHeaderFooter(param, texts);
        });
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool CHostPrintTask::MayBeLocal(const _PrintInfo& job) {
    return job.computerNo == CAppContext::GetInstance().GetDeviceUuid(false) &&
           IsPathExist(JobCacheFile(job.printNo).c_str());
}

void CHostPrintTask::JobAnnounced(const _PrintInfo& job) {
    if (DefersToDesktop() || m_leaving || !CanPrepareAhead(job) || MayBeLocal(job)) return;
    std::lock_guard<std::mutex> lock(m_announcedLock);
    const int64_t now = SteadyMs();
    while (!m_announced.empty() && now - m_announced.front().askedAtMs >= kAnnouncedFreshMs)
        m_announced.pop_front();
    // A burst of pushes does not become a burst of address requests ahead of
    // the first jobs' own fetches: the jobs beyond the bound ask as before.
    if (m_announced.size() >= kAnnouncedKept) return;
    for (const Announced& a : m_announced)
        if (a.printNo == job.printNo) return;
    m_announced.push_back({job.printNo, now, FetchAsync(&m_fetchPool, true, AskAddress(job.printNo))});
}

std::future<CHostPrintTask::AddressReply> CHostPrintTask::TakeAnnouncedAddress(const SStringW& printNo) {
    std::lock_guard<std::mutex> lock(m_announcedLock);
    for (auto it = m_announced.begin(); it != m_announced.end(); ++it) {
        if (it->printNo != printNo) continue;
        std::future<AddressReply> address = std::move(it->address);
        const bool fresh = SteadyMs() - it->askedAtMs < kAnnouncedFreshMs;
        m_announced.erase(it);
        if (fresh) return address;
        break;
    }
    return {};
}

bool CHostPrintTask::TakePrepared(const SStringW& printNo, PreparedDocument* doc) {
    if (printNo.IsEmpty()) return false;
    std::unique_lock<std::mutex> lock(m_aheadLock);
    // The caller prepares it itself when it is not ready: not started here
    // any more, and one being prepared ends first, rather than a second
    // preparation of the same files beside it.
    m_aheadWanted.erase(std::remove_if(m_aheadWanted.begin(), m_aheadWanted.end(),
                                       [&](const _PrintInfo& job) { return job.printNo == printNo; }),
                        m_aheadWanted.end());
    m_aheadChanged.wait(lock, [&] { return m_aheadBusy != printNo; });
    auto ready = std::find_if(m_aheadReady.begin(), m_aheadReady.end(),
                              [&](const PreparedDocument& d) { return d.printNo == printNo; });
    if (ready == m_aheadReady.end()) return false;
    *doc = std::move(*ready);
    m_aheadReady.erase(ready);
    return true;
}

void CHostPrintTask::PrepareAhead(const std::vector<_PrintInfo>& jobs, bool ahead) {
    const size_t most = ahead ? static_cast<size_t>(std::max(0, m_services.jobsPreparedAhead)) : 0;
    const size_t kept = most == 0 ? 0 : std::min(jobs.size(), most + 1);  // the first one and those after it
    // The first one too, when it is not ready yet: the ahead thread prepares
    // them in the store's order, so that the one printed next never waits
    // for the cloud behind the ones after it, and the print takes it over
    // (TakePrepared) while its own checks run.
    std::vector<_PrintInfo> wanted;
    for (size_t i = 0; i < kept; ++i) {
        if (CanPrepareAhead(jobs[i])) wanted.push_back(jobs[i]);
    }
    std::vector<std::wstring> discarded;
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        auto listed = [&](const SStringW& printNo) {
            for (size_t i = 0; i < kept; ++i)
                if (jobs[i].printNo == printNo) return true;
            return false;
        };
        auto prepared = [&](const SStringW& printNo) {
            return std::any_of(m_aheadReady.begin(), m_aheadReady.end(),
                               [&](const PreparedDocument& d) { return d.printNo == printNo; });
        };
        for (auto it = m_aheadReady.begin(); it != m_aheadReady.end();) {
            if (listed(it->printNo) && !IsJobCancelled(it->printNo)) {
                ++it;
                continue;
            }
            discarded.push_back(it->path);
            it = m_aheadReady.erase(it);
        }
        m_aheadWanted.clear();
        for (const _PrintInfo& job : wanted) {
            if (job.printNo != m_aheadBusy && !prepared(job.printNo)) m_aheadWanted.push_back(job);
        }
        if (!m_aheadWanted.empty() && !m_ahead.joinable()) {
            m_aheadStop = false;
            m_ahead = std::thread([this] { AheadLoop(); });
        }
        m_aheadChanged.notify_all();
    }
    for (const std::wstring& path : discarded) DeletePath(path.c_str());
}

void CHostPrintTask::AheadLoop() {
    std::unique_lock<std::mutex> lock(m_aheadLock);
    for (;;) {
        m_aheadChanged.wait(lock, [&] { return !m_aheadWanted.empty() || m_aheadStop; });
        if (m_aheadStop) return;
        const _PrintInfo job = m_aheadWanted.front();
        m_aheadWanted.pop_front();
        m_aheadBusy = job.printNo;
        lock.unlock();
        PreparedDocument doc;
        AheadSink sink(this, job.printNo);
        // A failure is not kept: the job's own print prepares it again and
        // reports what fails then.
        const bool ready = PrepareDocument(job, &sink, &doc);
        lock.lock();
        m_aheadBusy = SStringW();
        if (ready) m_aheadReady.push_back(std::move(doc));
        m_aheadChanged.notify_all();
    }
}

void CHostPrintTask::StopAhead() {
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        m_aheadStop = true;
        m_aheadWanted.clear();
        m_aheadChanged.notify_all();
    }
    if (m_ahead.joinable()) m_ahead.join();
    std::vector<PreparedDocument> left;
    {
        std::lock_guard<std::mutex> lock(m_aheadLock);
        left.swap(m_aheadReady);
    }
    for (const PreparedDocument& doc : left) DeletePath(doc.path.c_str());
}

bool CHostPrintTask::CanPrepareAhead(const _PrintInfo& job) {
    return job.status == L"0" && IsSafePrintNo(job.printNo) && !IsJobCancelled(job.printNo) &&
           !(m_services.journal && m_services.journal->Contains(job.printNo.str()));
}

bool CHostPrintTask::PrepareDocument(const _PrintInfo& job, ILibCurlSink* sink, PreparedDocument* doc) {
    doc->printNo = job.printNo;
    // The print number was checked where the job entered (Print, or
    // CanPrepareAhead for a job prepared ahead): not empty.  Any other text
    // names a file inside the cache folder.
    const std::wstring jobFile = JobCacheFile(job.printNo);
    ZWLOG(SOUI::LOG_LEVEL_INFO, L"print filepath=%s", jobFile.c_str());
    if (jobFile.empty()) return Failed(doc, Tr(L"Failed to download file"));

    // The document's address: the one asked for when the cloud pushed the
    // job, else asked for first, so that it is ahead of the templates at the
    // cloud: the download waits for it, the stamps only after the download.
    const bool mayBeLocal = MayBeLocal(job);
    const auto askAddress = AskAddress(job.printNo);
    auto address = TakeAnnouncedAddress(job.printNo);
    if (!address.valid()) address = FetchAsync(&m_fetchPool, !mayBeLocal, askAddress);
    const _AdvancePrintInfoSet& setting = job.setting;
    TemplateFetches fetches = StartTemplateFetches(&m_fetchPool, setting);

    std::unique_ptr<CComponentModule> component = MakeComponent();
    CServerModule server;
    server.SetCurlSink(sink);

    Stamping st{*component, doc, jobFile, jobFile};
    if (mayBeLocal && OpensAsPdf(*component, jobFile, &st.loaded)) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "local print file");
    } else {
        auto where = address.valid() ? address.get() : CallServer(server, askAddress);
        if (!DownloadDocument(*this, job, server, where.reply.data.downloadURL, st)) return false;
    }

    if (setting.marginId > 0) {
        auto margin = fetches.margin.get();
        doc->haveMargin = margin.ok;
        if (margin.ok) doc->margin = margin.reply.data;
    }
    if (!StampWaterMark(*this, job, fetches, server, st) || !StampPages(*this, job, fetches, st) ||
        !st.Save()) {
        return false;
    }

    doc->path = st.current;
    // Opened here, where the job is prepared (perhaps ahead, beside another
    // job's print); one that does not open is loaded again by the print,
    // which reports why.
    if (st.loaded || component->LoadDocument(st.current.c_str(), L"") == ZarixComponent::kOk) {
        // Laid out for its printer here too, so that the print only sends
        // it; a print with other sheets lays it out again.
        const _HostPrinterInfo printer = m_services.printers->FindPrinterBySn(job.equipmentSn);
        component->LayOutForPrint(MakeDocPrintParam(job, printer, doc->haveMargin ? &doc->margin : nullptr));
        doc->loaded = std::move(component);
    }
    return true;
}
