#include "task/jobcache.h"

#include <algorithm>

#include "common/appcontext.h"
#include "common/fileops.h"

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
