#include "setup/virtualprinter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/slog.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/queuepolicy.h"

namespace {

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    ssize_t n;
    bytes->clear();
    while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes->append(buf, static_cast<size_t>(n));
    ::close(fd);
    return n == 0;
}

bool InstallBackend(const std::string& source, const std::string& target) {
    std::string bytes;
    if (!ReadWholeFile(source, &bytes) || bytes.empty()) return false;
    if (!platform::WriteFileAtomically(target, bytes, 0700)) return false;
    if (::chown(target.c_str(), 0, 0) != 0 || ::chmod(target.c_str(), 0700) != 0) return false;
    return IsSafeBackendFile(target);
}

bool IsRightQueue(const platform::LocalPrinter& printer) {
    return printer.info2.pPortName == kVirtualPrinterPort &&
           printer.info2.pDriverName == kVirtualPrinterDriver;
}

// The backend delivers each job to the user the scheduler names, so the
// queue takes jobs only from users it has authenticated (on the local socket
// by their peer credentials): a job submitted in another user's name never
// reaches that user.  A queue that cannot be made so is deleted rather than
// left open.  The in-memory stand-in spooler knows no users: nothing to set.
int RequireAuthenticatedJobs(platform::ISpooler* spooler) {
    auto* cups = dynamic_cast<platform::CupsSpooler*>(spooler);
    if (!cups) return 0;
    const platform::SpoolerError error =
        platform::SetQueueOpPolicy(cups->ServerName(), kVirtualPrinterName, platform::kAuthenticatedPolicy);
    if (error == platform::SpoolerError::Ok) return 0;
    ZLOG(SOUI::LOG_LEVEL_ERROR,
         "virtual printer: the queue cannot require authenticated users (policy %s): %s",
         platform::kAuthenticatedPolicy, platform::SpoolerErrorName(error));
    spooler->DeletePrinter(kVirtualPrinterName);
    return 1;
}

}  // namespace

std::string VirtualPrinterBackendDir(const VirtualPrinterTarget& target) {
    if (!target.backendDir.empty()) return target.backendDir;
    const char* env = std::getenv("ZARIX_CUPS_BACKEND_DIR");
    if (env && *env == '/') return env;
    return "/usr/lib/cups/backend";
}

bool IsSafeBackendFile(const std::string& path) {
    struct stat st;
    if (path.empty() || path[0] != '/') return false;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_mode & S_IXUSR) == 0)
        return false;
    // Every folder above it too, or another user could rename a file of
    // their own into its place.  A root-owned sticky folder that others may
    // write (/tmp) is safe: they cannot rename or remove what is not theirs.
    for (size_t end = path.find_last_of('/'); end != std::string::npos;
         end = end == 0 ? std::string::npos : path.find_last_of('/', end - 1)) {
        const std::string dir = end == 0 ? std::string("/") : path.substr(0, end);
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
    }
    return true;
}

int InstallVirtualPrinter(const std::string& driverFolder, const VirtualPrinterTarget& target) {
    std::unique_ptr<platform::ISpooler> own;
    platform::ISpooler* spooler = target.spooler;
    if (!spooler) {
        own = std::make_unique<platform::CupsSpooler>();
        spooler = own.get();
    }
    if (driverFolder.empty() || driverFolder[0] != '/') return 1;
    const std::string ppd = driverFolder + "/" + kVirtualPrinterPpd;
    if (::access(ppd.c_str(), R_OK) != 0) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: no PPD at %s", ppd.c_str());
        return 1;
    }
    // CUPS must answer before anything is put in its folders.
    platform::LocalPrinter existing;
    const platform::SpoolerError found = spooler->GetPrinter(kVirtualPrinterName, &existing);
    if (found != platform::SpoolerError::Ok && found != platform::SpoolerError::NotFound) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: CUPS does not answer: %s",
             platform::SpoolerErrorName(found));
        return 1;
    }
    const std::string backend = VirtualPrinterBackendDir(target) + "/" + kVirtualPrinterBackendName;
    if (::geteuid() == 0) {
        if (!InstallBackend(driverFolder + "/" + kVirtualPrinterBackendProgram, backend)) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: cannot install the backend %s", backend.c_str());
            return 1;
        }
    } else if (!IsSafeBackendFile(backend)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: no safe backend at %s", backend.c_str());
        return kVirtualPrinterNeedsRoot;
    }
    if (found == platform::SpoolerError::Ok && IsRightQueue(existing))
        return RequireAuthenticatedJobs(spooler);
    // Missing, or on another port or driver: (re)made; AddPrinter replaces
    // a queue of the same name.
    platform::PrinterDefinition def{kVirtualPrinterName, kVirtualPrinterPort, ppd, L"", L""};
    platform::SpoolerError error = spooler->AddPrinter(def);
    if (error != platform::SpoolerError::Ok) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: adding the queue failed: %s",
             platform::SpoolerErrorName(error));
        return 1;
    }
    platform::LocalPrinter added;
    if (spooler->GetPrinter(kVirtualPrinterName, &added) != platform::SpoolerError::Ok ||
        !IsRightQueue(added)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: the queue is not as it was added");
        return 1;
    }
    return RequireAuthenticatedJobs(spooler);
}

std::string VirtualPrinterRootCommand(const std::string& driverFolder, const VirtualPrinterTarget& target) {
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    return "install -o root -g root -m 0700 " + quoted(driverFolder + "/" + kVirtualPrinterBackendProgram) +
           " " + quoted(VirtualPrinterBackendDir(target) + "/" + kVirtualPrinterBackendName);
}

int UninstallVirtualPrinter(const VirtualPrinterTarget& target) {
    std::unique_ptr<platform::ISpooler> own;
    platform::ISpooler* spooler = target.spooler;
    if (!spooler) {
        own = std::make_unique<platform::CupsSpooler>();
        spooler = own.get();
    }
    for (;;) {
        const platform::SpoolerError error = spooler->DeletePrinter(kVirtualPrinterName);
        if (error == platform::SpoolerError::Ok || error == platform::SpoolerError::NotFound) break;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: deleting the queue failed: %s",
             platform::SpoolerErrorName(error));
        if (!target.askRetry || !target.askRetry(kVirtualPrinterDeletePrompt)) return 1;
    }
    if (::geteuid() == 0) {
        const std::string backend = VirtualPrinterBackendDir(target) + "/" + kVirtualPrinterBackendName;
        if (IsSafeBackendFile(backend)) ::unlink(backend.c_str());
    }
    return 0;
}
