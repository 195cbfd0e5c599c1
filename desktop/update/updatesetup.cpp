#include "desktop/update/updatesetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/update/updatethread.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace {
std::atomic<bool> g_armed{false};
}  // namespace

std::unique_ptr<CheckedInstaller> CheckedInstaller::Open(const std::wstring& folder) {
    const std::wstring path = folder + kUpdateInstallerName;
    const std::string native = WideToUtf8(path);
    // O_NONBLOCK: a pipe put in its place must not hold the program here.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    int copy = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        copy = platform::OpenSealedCopy(fd, WideToUtf8(kUpdateInstallerName), kMaxUpdateInstallerBytes);
    ::close(fd);
    if (copy < 0) return nullptr;
    std::unique_ptr<CheckedInstaller> installer(new CheckedInstaller(copy, native));
    if (!CUtility::IsOpenFileSignedByMaker(copy, path)) return nullptr;
    return installer;
}

CheckedInstaller::~CheckedInstaller() {
    ::close(m_fd);
}

pid_t CheckedInstaller::Start(const std::vector<std::string>& args) const {
    return platform::SpawnOpenProgram(m_fd, m_name, args);
}

pid_t RunUpdateSetup(const UpdateSetupOptions& options) {
    const std::wstring folder =
        options.updateDir.empty() ? CAppContext::GetInstance().GetUpdateDir() : options.updateDir;
    std::unique_ptr<CheckedInstaller> installer;
    if (MakeUpdateFolderPrivate(folder)) installer = CheckedInstaller::Open(folder);
    if (!installer) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "update installer missing or not signed by the maker: not started");
        return -1;
    }
    const pid_t pid = installer->Start(options.args);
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
