/*
 * Starts the downloaded installer when the program ends, provided it was armed before. The run
 * makes the update folder private, opens and examines the file, copies it, checks the signature on
 * the copy and spawns that same copy. The order matters: after the copy is made, the file under
 * the installer's name no longer decides what is executed. A failed step ends the run with a
 * logged reason.
 */
#include "desktop/update/updatesetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/update/updatethread.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace {

// Set by ArmUpdateSetup and taken back by the first RunArmedUpdateSetup.
std::atomic<bool> g_armed{false};

std::string ErrorText(int error) {
    return WideToUtf8(CUtility::GetErrorMessage(error).str());
}

}  // namespace

std::unique_ptr<CheckedInstaller> CheckedInstaller::Open(const std::wstring& folder, std::string* refusal) {
    // OpenChecked needs a string to write to, while the caller may pass null. On success *refusal
    // becomes empty, so an older text does not survive.
    std::string why;
    std::unique_ptr<CheckedInstaller> installer = OpenChecked(folder, &why);
    if (refusal) *refusal = why;
    return installer;
}

std::unique_ptr<CheckedInstaller> CheckedInstaller::OpenChecked(const std::wstring& folder,
                                                                std::string* why) {
    const std::wstring path = folder + kUpdateInstallerName;
    const std::string native = WideToUtf8(path);
    // O_NONBLOCK: a pipe put in its place must not hold the program here.
    const int fd = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved at once, because building the message may change errno. ELOOP is what O_NOFOLLOW
        // gives for a link as the last part of the path.
        const int error = errno;
        *why = error == ENOENT  ? native + " is missing"
               : error == ELOOP ? native + " is a link, not the downloaded file"
                                : native + " cannot be opened (" + ErrorText(error) + ")";
        return nullptr;
    }
    struct stat st {};
    // The checks read the open descriptor and not the path, so they describe the very file that is
    // copied below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = native + " is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        *why = native + " is not the user's own file (its owner is " + std::to_string(st.st_uid) + ")";
    } else if (static_cast<uint64_t>(st.st_size) > kMaxUpdateInstallerBytes) {
        *why = native + " is too big (" + std::to_string(st.st_size) + " bytes, at most " +
               std::to_string(kMaxUpdateInstallerBytes) + ")";
    }
    // The text doubles as the failure flag, so OpenChecked must be given an empty string.
    if (!why->empty()) {
        ::close(fd);
        return nullptr;
    }
    platform::ProgramCopyOptions options;
    options.name = WideToUtf8(kUpdateInstallerName);
    options.maxBytes = kMaxUpdateInstallerBytes;
    // The update folder is private (MakeUpdateFolderPrivate); the copy
    // there has no name and is read-only.  Named without its last "/", so
    // that a link in its place is not followed.
    const size_t slash = native.rfind('/');
    // "/a/b/zarix-setup" gives "/a/b", "/zarix-setup" gives "/", and a name without a slash gives
    // ".".
    options.privateFolder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    const platform::ProgramCopy copy = platform::OpenProgramCopy(fd, options);
    ::close(fd);
    if (copy.fd < 0) {
        *why = native + " cannot be copied where nobody else can change it: " + copy.failure;
        return nullptr;
    }
    // The object owns the copy's descriptor from here on, so the refusal below closes it through
    // the destructor.
    std::unique_ptr<CheckedInstaller> installer(new CheckedInstaller(copy.fd, native));
    // The signature decides; the stat only chooses between the two messages.
    if (!CUtility::IsOpenFileSignedByMaker(copy.fd, path)) {
        struct stat sig {};
        *why = ::stat((native + ".sig").c_str(), &sig) != 0
                   ? native + " is not signed: its signature " + native + ".sig is missing"
                   : native + " is not signed by the maker (its signature does not verify)";
        return nullptr;
    }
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
    std::string refusal;
    // Done before the file is opened, since the copy may be placed in this folder.
    if (!MakeUpdateFolderPrivate(folder)) {
        refusal = "the update folder " + WideToUtf8(folder) + " cannot be made private to the user";
    } else {
        installer = CheckedInstaller::Open(folder, &refusal);
    }
    if (!installer) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "update installer not started: %s", refusal.c_str());
        return -1;
    }
    const pid_t pid = installer->Start(options.args);
    // Zero counts as failure too, so a positive answer means a started child.
    if (pid <= 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "update installer could not be started: %s", ErrorText(errno).c_str());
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
    // The exchange reads and clears the flag in one step. A second call answers 0, even when the
    // first run failed.
    if (!g_armed.exchange(false)) return 0;
    return RunUpdateSetup(options);
}
