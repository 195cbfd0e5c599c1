/*
 * Turns a cloud job's print number and template ids into paths in the cache folder, and deletes
 * those files one at a time, per job or in one sweep. The paths all come from JobCacheFile, whose
 * empty result means there is nothing to list or delete. JobCacheFiles expands a job into every
 * name its stamping could produce; DeleteJobCacheFiles removes from that list, while CleanJobCache
 * uses it to spare what the journal's jobs still need.
 */
#include "task/jobcache.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "common/appcontext.h"
#include "common/cachename.h"
#include "common/fileops.h"
#include "common/records/printjobrecords.h"
#include "module/hostprintjournal.h"

namespace {

// When this process started, by the clock of file times: a file of the cache
// older than that was left by an earlier run.
const std::filesystem::file_time_type kProcessStart = std::filesystem::file_time_type::clock::now();

}  // namespace

bool IsSafeJobCacheName(const SOUI::SStringW& printNo) {
    return !printNo.IsEmpty();
}

std::wstring JobCacheFile(const SOUI::SStringW& printNo, const std::vector<int64_t>& templateIds) {
    if (!IsSafeJobCacheName(printNo)) return {};
    std::vector<std::wstring> stamps;
    for (int64_t id : templateIds) stamps.push_back(std::to_wstring(id));
    return CacheFilePath(CAppContext::GetInstance().GetCacheFileDir(), CacheFileKind::JobDocument,
                         printNo.str(), stamps);
}

void DeleteJobCacheFile(const SOUI::SStringW& printNo) {
    const std::wstring file = JobCacheFile(printNo);
    if (!file.empty() && !IsDirectory(file.c_str())) DeletePath(file.c_str());
}

std::vector<std::wstring> JobCacheFiles(const _PrintInfo& job) {
    if (JobCacheFile(job.printNo).empty()) return {};
    // The ids of every combination, the empty one (the job's own file) first.
    std::vector<std::vector<int64_t>> stamped = {{}};
    const _AdvancePrintInfoSet& s = job.setting;
    for (int64_t id : {s.watermarkId, s.pageNumId, s.pageHeaderId, s.pageFooterId}) {
        if (id <= 0) continue;
        // The size is fixed before the inner loop because that loop appends to the same vector.
        // Each positive id doubles the list: ids 5 and 7 give {}, {5}, {7}, {5,7}, and four ids
        // give 16 names.
        const size_t n = stamped.size();
        for (size_t i = 0; i < n; ++i) {
            // A copy, not a reference: push_back may reallocate the vector and leave a reference
            // dangling.
            std::vector<int64_t> more = stamped[i];
            more.push_back(id);
            stamped.push_back(std::move(more));
        }
    }
    std::vector<std::wstring> files;
    for (const std::vector<int64_t>& ids : stamped) files.push_back(JobCacheFile(job.printNo, ids));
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
        // The same NativePath conversion is applied to the folder walked below, so both sides of
        // the lookup are spelled alike.
        for (const std::wstring& file : JobCacheFiles(job)) needed.insert(fs::path(NativePath(file)));
    }
    size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(NativePath(folder), error), end; !error && it != end;
         it.increment(error)) {
        // A separate code for each file: an error on one file must not end the walk, which stops
        // on the outer one.
        std::error_code e;
        // The link test comes first because is_regular_file follows links and would accept a link
        // to a file.
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        const fs::file_time_type written = it->last_write_time(e);
        // A file whose time cannot be read is kept.
        if (e || written >= kProcessStart || needed.count(it->path()) != 0) continue;
        if (fs::remove(it->path(), e)) ++removed;
    }
    return removed;
}
