#include "task/jobcache.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/md5.h"
#include "common/records/printjobrecords.h"
#include "common/utility.h"
#include "module/hostprintjournal.h"

namespace {

// When this process started, by the clock of file times: a file of the cache
// older than that was left by an earlier run.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();

}  // namespace

bool IsSafeJobCacheName(const SOUI::SStringW& printNo) {
    const std::wstring& s = printNo.str();
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'_' || c == L'-';
    });
}

std::wstring JobCacheFile(const SOUI::SStringW& printNo) {
    if (printNo.IsEmpty()) return {};
    const std::wstring folder = CAppContext::GetInstance().GetCacheFileDir();
    if (folder.empty()) return {};
    const std::wstring name = IsSafeJobCacheName(printNo) ? printNo.str() : Md5HexW(printNo.str());
    return folder + name + CAppContext::GetCacheExtension(true);
}

void DeleteJobCacheFile(const SOUI::SStringW& printNo) {
    const std::wstring file = JobCacheFile(printNo);
    if (!file.empty() && !IsDirectory(file.c_str())) DeletePath(file.c_str());
}

std::vector<std::wstring> JobCacheFiles(const _PrintInfo& job) {
    const std::wstring jobFile = JobCacheFile(job.printNo);
    if (jobFile.empty()) return {};
    std::vector<std::wstring> files = {jobFile};
    const _AdvancePrintInfoSet& s = job.setting;
    for (int64_t id : {s.watermarkId, s.pageNumId, s.pageHeaderId, s.pageFooterId}) {
        if (id <= 0) continue;
        const size_t n = files.size();
        for (size_t i = 0; i < n; ++i)
            files.push_back(CUtility::GetCacheFilePath(files[i], std::to_wstring(id)));
    }
    return files;
}

void DeleteJobCacheFiles(const _PrintInfo& job, size_t first) {
    const std::vector<std::wstring> files = JobCacheFiles(job);
    for (size_t i = first; i < files.size(); ++i) DeletePath(files[i].c_str());
}

size_t CleanJobCache(CHostPrintJournal& journal) {
    namespace fs = std::filesystem;
    const std::wstring folder = CAppContext::GetInstance().GetCacheFileDir();
    if (folder.empty()) return 0;
    std::set<fs::path> needed;
    for (const HostPrintJournalEntry& entry : journal.AllEntries()) {
        _PrintInfo job;
        if (!job.FromJson(entry.jobJson)) continue;
        for (const std::wstring& file : JobCacheFiles(job)) needed.insert(fs::path(NativePath(file)));
    }
    size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(NativePath(folder), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code e;
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        const fs::file_time_type written = it->last_write_time(e);
        if (e || written >= kProcessStart || needed.count(it->path()) != 0) continue;
        if (fs::remove(it->path(), e)) ++removed;
    }
    return removed;
}
