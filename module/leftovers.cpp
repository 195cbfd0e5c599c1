/*
 * Sweeps stale temporary files from the data root and from the folder of the user's registry hive
 * file, then stale process temp folders, and returns the sum of the three counts.
 */
#include "module/leftovers.h"

#include <string>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "platform/fsutil/fsutil.h"
#include "platform/registry/registry.h"
#include "platform/soui/core/slog.h"

size_t RemoveLeftovers() {
    // The data root's files lie in it and one level of folders below
    // ("Setting/", "DeviceStatue/", "CacheFile/", ...).
    constexpr int kDataDepth = 1;
    size_t removed = 0;
    const std::wstring root = CAppContext::GetInstance().GetDataRootDir();
    if (!root.empty()) removed += platform::RemoveStaleTemps(WideToUtf8(root), kDataDepth);
    const std::string hive = platform::Registry::HiveFile(platform::RegRoot::CurrentUser);
    const size_t slash = hive.rfind('/');
    // A hive path with no folder part, or directly under "/", is skipped, so the sweep does not
    // run on the file system's root.
    if (slash != std::string::npos && slash > 0)
        removed += platform::RemoveStaleTemps(hive.substr(0, slash), 0);
    removed += platform::RemoveStaleProcessTempFolders();
    if (removed > 0) ZLOG(SOUI::LOG_LEVEL_INFO, "start: %zu leftovers of ended runs removed", removed);
    return removed;
}
