#include "task/jobcache.h"

#include <algorithm>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/records/printjobrecords.h"
#include "common/utility.h"

bool IsSafeJobCacheName(const SOUI::SStringW& printNo) {
    const std::wstring& s = printNo.str();
    return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'_' || c == L'-';
    });
}

std::wstring JobCacheFile(const SOUI::SStringW& printNo) {
    if (!IsSafeJobCacheName(printNo)) return {};
    const std::wstring folder = CAppContext::GetInstance().GetCacheFileDir();
    if (folder.empty()) return {};
    return folder + printNo.str() + CAppContext::GetCacheExtension(true);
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
