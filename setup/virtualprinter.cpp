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

// Whether the scheduler asks who the user is for every request that makes
// or fills a job on the queue; false with the log saying why not.
bool CheckJobAuthentication(const std::string& server, platform::SpoolerError* error) {
    platform::JobAuthentication probe;
    *error = platform::ProbeJobAuthentication(server, kVirtualPrinterName, &probe);
    if (*error != platform::SpoolerError::Ok) return false;
    if (!probe.authenticates)
        ZLOG(SOUI::LOG_LEVEL_ERROR,
             "virtual printer: under the print server's policy \"%s\" the queue takes %s from a user it "
             "has not authenticated (it answered: %s), so anybody could print in another user's name",
             platform::kAuthenticatedPolicy, probe.taken.c_str(), probe.answer.c_str());
    return probe.authenticates;
}

// The backend delivers each job to the user the scheduler names, so the
// queue takes jobs only from users the scheduler has authenticated (on the
// local socket by their peer credentials): a job submitted in another user's
// name never reaches that user.  The queue is made (or made again) under
// that policy, stopped and refusing jobs, in one request, so that neither a
// job it held before nor one sent in between can print; what it held is
// purged; it accepts jobs, still stopped, while the policy is probed (the
// probe needs a job of its own there; whatever another client sends
// meanwhile waits); and it starts only once every request that makes or
// fills a job asked who the user is.  A queue that cannot be made so is
// deleted with all it took rather than left.
int MakeAuthenticatedQueue(platform::CupsSpooler& cups, const std::string& ppd) {
    const std::string server = cups.ServerName();
    platform::PrinterDefinition def{kVirtualPrinterName, kVirtualPrinterPort, ppd, L"", L""};
    def.opPolicy = platform::kAuthenticatedPolicy;
    def.acceptingJobs = false;
    def.started = false;
    platform::SpoolerError error = cups.AddPrinter(def);
    platform::LocalPrinter added;
    platform::QueueAdmission admission;
    const char* failed = nullptr;
    int result = 1;
    if (error != platform::SpoolerError::Ok) {
        failed = "adding the queue under its policy";
    } else if ((error = cups.GetPrinter(kVirtualPrinterName, &added)) != platform::SpoolerError::Ok ||
               !IsRightQueue(added)) {
        failed = "the queue is not as it was added";
    } else if ((error = platform::PurgeQueueJobs(server, kVirtualPrinterName)) !=
               platform::SpoolerError::Ok) {
        failed = "removing the jobs the queue held before";
    } else if ((error = platform::GetQueueAdmission(server, kVirtualPrinterName, &admission)) !=
                   platform::SpoolerError::Ok ||
               admission.opPolicy != platform::kAuthenticatedPolicy) {
        failed = "reading the queue's policy";
    } else if ((error = platform::SetQueueAccepting(server, kVirtualPrinterName, true)) !=
               platform::SpoolerError::Ok) {
        failed = "accepting jobs for the policy's check";
    } else if (!CheckJobAuthentication(server, &error)) {
        if (error == platform::SpoolerError::Ok) {
            result = kVirtualPrinterUnauthenticated;
        } else {
            failed = "checking the queue's policy";
        }
    } else if ((error = platform::StartQueue(server, kVirtualPrinterName)) != platform::SpoolerError::Ok) {
        failed = "starting the queue";
    } else {
        return 0;
    }
    if (failed)
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: %s failed (policy %s): %s", failed,
             platform::kAuthenticatedPolicy, platform::SpoolerErrorName(error));
    cups.DeletePrinter(kVirtualPrinterName);
    return result;
}

// Whether the queue there already takes jobs, and only from authenticated
// users.  The probe leaves such a queue as it was.
bool IsOpenAndAuthenticated(const platform::CupsSpooler& cups) {
    platform::QueueAdmission admission;
    platform::SpoolerError error;
    return platform::GetQueueAdmission(cups.ServerName(), kVirtualPrinterName, &admission) ==
               platform::SpoolerError::Ok &&
           admission.opPolicy == platform::kAuthenticatedPolicy && admission.accepting &&
           CheckJobAuthentication(cups.ServerName(), &error);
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
    const bool right = found == platform::SpoolerError::Ok && IsRightQueue(existing);
    if (auto* cups = dynamic_cast<platform::CupsSpooler*>(spooler)) {
        if (right && IsOpenAndAuthenticated(*cups)) return 0;
        // Missing, on another port or driver, or open to others: (re)made;
        // adding replaces a queue of the same name.
        return MakeAuthenticatedQueue(*cups, ppd);
    }
    // The in-memory stand-in spooler knows no users: the queue alone.
    if (right) return 0;
    platform::PrinterDefinition def{kVirtualPrinterName, kVirtualPrinterPort, ppd, L"", L""};
    platform::LocalPrinter added;
    if (spooler->AddPrinter(def) != platform::SpoolerError::Ok ||
        spooler->GetPrinter(kVirtualPrinterName, &added) != platform::SpoolerError::Ok ||
        !IsRightQueue(added)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "virtual printer: the queue could not be added as asked");
        return 1;
    }
    return 0;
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
