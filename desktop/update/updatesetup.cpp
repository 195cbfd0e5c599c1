#include "desktop/update/updatesetup.h"

#include <atomic>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/update/updatethread.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace {
std::atomic<bool> g_armed{false};
}  // namespace

pid_t RunUpdateSetup(const UpdateSetupOptions& options) {
    const std::wstring folder =
        options.updateDir.empty() ? CAppContext::GetInstance().GetUpdateDir() : options.updateDir;
    if (!MakeUpdateFolderPrivate(folder) || !IsInstallerTrusted(folder)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "update installer missing or not signed by the maker: not started");
        return -1;
    }
    const std::string path = WideToUtf8(folder + kUpdateInstallerName);
    const pid_t pid = platform::SpawnProcess(path, options.args);
    if (pid <= 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "update installer could not be started");
        return -1;
    }
    // The program ends next; the installer goes on without it.
    platform::ReapInBackground(pid);
    return pid;
}

void ArmUpdateSetup() {
    g_armed = true;
}

bool IsUpdateSetupArmed() {
    return g_armed.load();
}

pid_t RunArmedUpdateSetup(const UpdateSetupOptions& options) {
    if (!g_armed.exchange(false)) return 0;
    return RunUpdateSetup(options);
}
