#include "platform/office/officepool.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <condition_variable>
#include <cppuhelper/bootstrap.hxx>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <string_view>
#include <thread>

#include "platform/fsutil/fsutil.h"
#include "platform/office/childprocess.h"
#include "platform/session/session.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace uno = com::sun::star::uno;
namespace beans = com::sun::star::beans;
namespace frame = com::sun::star::frame;
namespace lang = com::sun::star::lang;
namespace css = com::sun::star;

namespace {

using Clock = std::chrono::steady_clock;

// LibreOffice asks for a restart with this exit code after it created a new
// profile; the second start then runs normally.
constexpr int kExitRestart = 81;

std::string ToUtf8(const rtl::OUString& s) {
    return rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8).getStr();
}

rtl::OUString FromUtf8(const std::string& s) {
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

// A file URL for a local path; relative paths are taken from the current
// folder.  Empty on failure.
rtl::OUString FileUrl(const std::string& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return {};
    rtl::OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(FromUtf8(abs.lexically_normal().string()), url) !=
        osl::FileBase::E_None)
        return {};
    return url;
}

beans::PropertyValue Prop(const char* name, const uno::Any& value) {
    beans::PropertyValue p;
    p.Name = rtl::OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

template <typename T>
uno::Sequence<T> ToSequence(const std::vector<T>& v) {
    return uno::Sequence<T>(v.data(), static_cast<sal_Int32>(v.size()));
}

std::string ProgramFolder(const std::string& program) {
    return std::filesystem::path(program).parent_path().string();
}

// The UNO environment of this process, bootstrapped once from the
// installation's own settings.  Never destroyed: UNO's libraries may be gone
// before our static objects at exit.
uno::Reference<uno::XComponentContext> LocalContext(const std::string& programFolder) {
    static std::once_flag once;
    static uno::Reference<uno::XComponentContext>* context = nullptr;
    std::call_once(once, [&] {
        try {
            rtl::Bootstrap::set("URE_BOOTSTRAP",
                                FromUtf8("vnd.sun.star.pathname:" + programFolder + "/fundamentalrc"));
            context =
                new uno::Reference<uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const uno::Exception& e) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "UNO bootstrap failed: %s", ToUtf8(e.Message).c_str());
        } catch (const std::exception& e) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "UNO bootstrap failed: %s", e.what());
        }
    });
    return context ? *context : uno::Reference<uno::XComponentContext>();
}

OfficeDocKind KindOf(const uno::Reference<lang::XComponent>& doc) {
    uno::Reference<lang::XServiceInfo> info(doc, uno::UNO_QUERY);
    if (!info.is()) return OfficeDocKind::Unknown;
    if (info->supportsService("com.sun.star.text.TextDocument")) return OfficeDocKind::Text;
    if (info->supportsService("com.sun.star.sheet.SpreadsheetDocument")) return OfficeDocKind::Spreadsheet;
    if (info->supportsService("com.sun.star.presentation.PresentationDocument"))
        return OfficeDocKind::Presentation;
    if (info->supportsService("com.sun.star.drawing.DrawingDocument")) return OfficeDocKind::Drawing;
    return OfficeDocKind::Unknown;
}

// Settings a profile gets at every start: documents come from other
// people, so no macro ever runs and no linked content is fetched from
// elsewhere.  Links of documents are blocked as from an untrusted source;
// what LibreOffice would still fetch over HTTP, HTTPS or FTP (an HTML page's
// style sheets) must go through a proxy that cannot exist (port 0 of this
// computer, which the system refuses at once), so nothing leaves even where
// the process runs with the network.
struct ProfileSetting {
    const char* path;
    const char* name;
    const char* value;
};
constexpr ProfileSetting kProfileSettings[] = {
    {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
    {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
    {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
    {"/org.openoffice.Inet/Settings", "ooInetProxyType", "1"},
    {"/org.openoffice.Inet/Settings", "ooInetNoProxy", ""},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyPort", "0"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyPort", "0"},
    {"/org.openoffice.Inet/Settings", "ooInetFTPProxyName", "127.0.0.1"},
    {"/org.openoffice.Inet/Settings", "ooInetFTPProxyPort", "0"},
};

constexpr std::string_view kItemsEnd = "</oor:items>";

// The document a process started ahead converts once (see WarmUp): one page
// of text in the fonts a Chinese document uses, as flat ODF.
constexpr const char* kWarmUpDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
    "<office:body><office:text><text:p>Warm-up 预热</text:p></office:text></office:body>"
    "</office:document>\n";

// The installation's version as its configuration states it ("7.4"), from
// share/registry/main.xcd of the installation of programFolder; empty when
// it cannot be found.  Read once per program folder.
std::string InstalledVersion(const std::string& programFolder) {
    // Never destroyed: a start aside may still run while the program exits.
    static auto* lock = new std::mutex;
    static auto* cachedFolder = new std::string;
    static auto* cachedVersion = new std::string;
    std::lock_guard<std::mutex> guard(*lock);
    std::string& folder = *cachedFolder;
    std::string& version = *cachedVersion;
    if (folder == programFolder) return version;
    folder = programFolder;
    version.clear();
    std::ifstream in(std::filesystem::path(programFolder).parent_path() / "share/registry/main.xcd",
                     std::ios::binary);
    const std::string xcd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view prop = "<prop oor:name=\"ooSetupVersion\">";
    const size_t at = xcd.find(prop);
    if (at == std::string::npos) return version;
    const size_t begin = xcd.find("<value>", at);
    const size_t end = begin == std::string::npos ? begin : xcd.find("</value>", begin);
    if (end == std::string::npos || end - begin > 7 + 16) return version;
    const std::string value = xcd.substr(begin + 7, end - begin - 7);
    if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos) return version;
    version = value;
    return version;
}

// The lines of registrymodifications.xcu that carry our settings, in the
// form LibreOffice writes them itself.  With the installation's version
// recorded as the last one the profile ran: LibreOffice otherwise takes each
// start for the first of a new version and runs its graphics self-test
// (seconds of the main thread before it accepts connections), since only a
// document window, which it never opens for us, would record the version.
std::vector<std::string> SettingLines(const std::string& version) {
    std::vector<std::string> lines;
    auto add = [&](const std::string& path, const std::string& name, const std::string& value) {
        lines.push_back("<item oor:path=\"" + path + "\"><prop oor:name=\"" + name +
                        "\" oor:op=\"fuse\"><value>" + value + "</value></prop></item>");
    };
    for (const ProfileSetting& p : kProfileSettings) add(p.path, p.name, p.value);
    if (!version.empty()) add("/org.openoffice.Setup/Product", "ooSetupLastVersion", version);
    return lines;
}

// Writes our settings into the profile's user folder: a new
// registrymodifications.xcu, or, when LibreOffice left one, its content with
// ours appended, so that they win over whatever an earlier run (or anyone)
// set, while LibreOffice's own first-run state stays.  False when the file
// is not of the form LibreOffice writes (the profile is damaged) or cannot
// be written.
bool ApplySettings(const std::string& user, const std::string& version) {
    const std::string path = user + "/registrymodifications.xcu";
    const std::vector<std::string> ours = SettingLines(version);
    std::string body;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
            "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    } else {
        if (!S_ISREG(st.st_mode)) return false;
        std::string old;
        if (!ReadFileInPieces(path, 65536, [&](const char* data, size_t size) { old.append(data, size); }))
            return false;
        while (!old.empty() && std::isspace(static_cast<unsigned char>(old.back()))) old.pop_back();
        if (old.rfind("<?xml", 0) != 0 || old.find("<oor:items") == std::string::npos ||
            old.size() < kItemsEnd.size() ||
            old.compare(old.size() - kItemsEnd.size(), kItemsEnd.size(), kItemsEnd) != 0)
            return false;
        old.resize(old.size() - kItemsEnd.size());
        // Our lines of the last start go, so that the file does not grow
        // while LibreOffice has no reason to write it again.
        size_t from = 0;
        while (from < old.size()) {
            size_t nl = old.find('\n', from);
            const size_t next = nl == std::string::npos ? old.size() : nl + 1;
            const std::string_view line(old.data() + from,
                                        (nl == std::string::npos ? old.size() : nl) - from);
            if (std::find(ours.begin(), ours.end(), line) == ours.end()) body.append(old, from, next - from);
            from = next;
        }
        if (!body.empty() && body.back() != '\n') body += '\n';
    }
    for (const std::string& line : ours) body += line + "\n";
    body += std::string(kItemsEnd) + "\n";
    return WriteFileAtomically(path, body, 0600);
}

// Whether path is a folder (not a link to one) that this user owns.
bool IsOwnFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Makes profile with its user folder (both 0700), unless it is there as a
// folder of ours already (*reused then).  Anything else in its place (a
// symbolic link, a file, another user's folder, a profile without its user
// folder) is removed first, never followed; so is an existing profile when
// fresh is set.
bool MakeProfile(const std::string& profile, bool fresh, bool* reused) {
    *reused = false;
    const std::string user = profile + "/user";
    struct stat st {};
    if (lstat(profile.c_str(), &st) == 0) {
        if (!fresh && IsOwnFolder(profile) && IsOwnFolder(user)) {
            chmod(profile.c_str(), 0700);
            *reused = true;
            return true;
        }
        // remove_all removes a link itself, not what it names.
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
        if (ec) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return mkdir(profile.c_str(), 0700) == 0 && mkdir(user.c_str(), 0700) == 0;
}

// Takes the lock of a kept profile without waiting: its descriptor
// (close-on-exec), or -1 when another holds it or the lock file cannot be
// used.  A descriptor of its own (not fsutil's FileLock), since it is handed
// on to the LibreOffice process.
int TryLockProfile(const std::string& lockPath) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The folder of the kept profiles: the configured one, or the user's cache.
std::string KeptProfileFolder(const OfficeSettings& cfg) {
    if (!cfg.profileFolder.empty()) return cfg.profileFolder;
    const std::string cache = CurrentUserFolders().cacheHome;
    return cache.empty() ? std::string() : cache + "/zarixprinter/office";
}

const char* PdfFilter(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "writer_pdf_Export";
        case OfficeDocKind::Spreadsheet:
            return "calc_pdf_Export";
        case OfficeDocKind::Presentation:
            return "impress_pdf_Export";
        case OfficeDocKind::Drawing:
            return "draw_pdf_Export";
        case OfficeDocKind::Unknown:
            break;
    }
    return nullptr;
}

// The import filters of the Microsoft Office formats of each kind, the
// formats that Word, Excel and PowerPoint open as their own.
constexpr std::string_view kTextFilters[] = {
    "MS Word 2007 XML",
    "MS Word 2007 XML Template",
    "MS Word 2007 XML VBA",
    "Office Open XML Text",
    "Office Open XML Text Template",
    "MS Word 97",
    "MS Word 97 Vorlage",
    "MS Word 95",
    "MS Word 95 Vorlage",
    "MS WinWord 6.0",
    "Rich Text Format",
};
constexpr std::string_view kSpreadsheetFilters[] = {
    "Calc MS Excel 2007 XML",
    "Calc MS Excel 2007 XML Template",
    "Calc MS Excel 2007 VBA XML",
    "Calc MS Excel 2007 Binary",
    "Calc Office Open XML",
    "Calc Office Open XML Template",
    "MS Excel 97",
    "MS Excel 97 Vorlage/Template",
    "MS Excel 95",
    "MS Excel 95 Vorlage/Template",
    "MS Excel 5.0/95",
    "MS Excel 5.0/95 Vorlage/Template",
};
constexpr std::string_view kPresentationFilters[] = {
    "Impress MS PowerPoint 2007 XML",
    "Impress MS PowerPoint 2007 XML AutoPlay",
    "Impress MS PowerPoint 2007 XML Template",
    "Impress MS PowerPoint 2007 XML VBA",
    "Impress Office Open XML",
    "Impress Office Open XML Template",
    "Impress Office Open XML AutoPlay",
    "MS PowerPoint 97",
    "MS PowerPoint 97 AutoPlay",
    "MS PowerPoint 97 Vorlage",
};

template <size_t N>
bool Contains(const std::string_view (&list)[N], std::string_view filter) {
    return std::find(std::begin(list), std::end(list), filter) != std::end(list);
}

bool IsImportFilterOf(OfficeDocKind kind, std::string_view filter) {
    switch (kind) {
        case OfficeDocKind::Text:
            return Contains(kTextFilters, filter);
        case OfficeDocKind::Spreadsheet:
            return Contains(kSpreadsheetFilters, filter);
        case OfficeDocKind::Presentation:
            return Contains(kPresentationFilters, filter);
        case OfficeDocKind::Drawing:
        case OfficeDocKind::Unknown:
            break;
    }
    return false;
}

// The document service of a kind, which steers type detection to the
// filters of that kind's module.
const char* DocumentService(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "com.sun.star.text.TextDocument";
        case OfficeDocKind::Spreadsheet:
            return "com.sun.star.sheet.SpreadsheetDocument";
        case OfficeDocKind::Presentation:
            return "com.sun.star.presentation.PresentationDocument";
        case OfficeDocKind::Drawing:
            return "com.sun.star.drawing.DrawingDocument";
        case OfficeDocKind::Unknown:
            break;
    }
    return nullptr;
}

// The address-space limit that goes with a memory bound (see
// OfficeSettings::memoryLimitBytes); 0 for none.
uint64_t AddressSpaceLimit(uint64_t memoryLimit) {
    return memoryLimit == 0 ? 0 : memoryLimit * 2 + (uint64_t{1} << 30);
}

// Resident memory of a process in bytes, from /proc; 0 when unknown.
uint64_t ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::string line;
    if (!std::getline(statm, line)) return 0;
    // "size resident shared text lib data dt", in pages.
    const size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    uint64_t pages = 0;
    const char* begin = line.data() + space + 1;
    const char* end = line.data() + line.size();
    auto [ptr, ec] = std::from_chars(begin, end, pages);
    if (ec != std::errc() || ptr == begin) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages * static_cast<uint64_t>(pageSize > 0 ? pageSize : 4096);
}

// The import filter for a document of the job's expected kind, told from
// the file's content among the filters of that kind's module; empty with
// *error when the file is not of one of the kind's office formats.
std::string DetectImportFilter(const uno::Reference<css::document::XTypeDetection>& detection,
                               const rtl::OUString& url, const OfficeJob& job, std::string* error) {
    std::vector<beans::PropertyValue> detect = {
        Prop("URL", uno::Any(url)),
        Prop("DocumentService", uno::Any(rtl::OUString::createFromAscii(DocumentService(job.expectedKind)))),
    };
    // An encrypted document is only recognised with its password.
    if (!job.password.empty()) detect.push_back(Prop("Password", uno::Any(FromUtf8(job.password))));
    uno::Sequence<beans::PropertyValue> descriptor = ToSequence(detect);
    const std::string type = ToUtf8(detection->queryTypeByDescriptor(descriptor, true));
    std::string filter;
    for (const beans::PropertyValue& p : std::as_const(descriptor)) {
        rtl::OUString name;
        if (p.Name == "FilterName" && (p.Value >>= name)) filter = ToUtf8(name);
    }
    if (IsImportFilterOf(job.expectedKind, filter)) return filter;
    *error = std::string("not a ") + OfficeKindName(job.expectedKind) + " document of an office format (" +
             (type.empty() ? std::string("format unknown") : "detected as " + type) + ")";
    return {};
}

void CloseDocument(const uno::Reference<lang::XComponent>& doc) {
    if (!doc.is()) return;
    try {
        uno::Reference<css::util::XCloseable> closeable(doc, uno::UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
        else
            doc->dispose();
    } catch (const uno::Exception&) {
        // A document that refuses to close, or a process that is gone, leaves
        // nothing for us to clean up here.
    }
}

}  // namespace

const char* OfficeKindName(OfficeDocKind kind) {
    switch (kind) {
        case OfficeDocKind::Text:
            return "text";
        case OfficeDocKind::Spreadsheet:
            return "spreadsheet";
        case OfficeDocKind::Presentation:
            return "presentation";
        case OfficeDocKind::Drawing:
            return "drawing";
        case OfficeDocKind::Unknown:
            break;
    }
    return "unknown";
}

// One LibreOffice process and its connection.  Owned by the pool; used by
// one conversion at a time (the slot's busy flag).  The thread that set
// busy owns the members not marked as guarded; while the slot is idle, the
// watchdog may reap its ended process under the pool's lock.
struct Slot {
    size_t index = 0;
    bool busy = false;
    // Busy with a start of Prestart's: a conversion waits for it rather than
    // starting one more process beside it.  Guarded by the pool's lock.
    bool startingAhead = false;
    ChildProcess child;
    pid_t pid = -1;  // running process, guarded by the pool's lock (the watchdog reads it)
    Clock::time_point deadline = Clock::time_point::max();  // guarded by the pool's lock
    bool timedOut = false;                                  // guarded by the pool's lock
    bool overMemory = false;                                // guarded by the pool's lock
    int served = 0;                                         // conversions run by the current process
    std::string pipe;                                       // name of the process's UNO pipe
    // Lock of the kept profile the process runs on (-1: a temporary
    // profile); the process holds it too.  Released when the process stops.
    int profileLock = -1;
    uno::Reference<frame::XDesktop2> desktop;
    uno::Reference<css::document::XTypeDetection> detection;
    // The connection to the process; disposing it ends its threads.
    // Guarded by the pool's lock (the exit handler disposes it).
    uno::Reference<lang::XComponent> bridge;
};

struct OfficePool::Impl {
    mutable std::mutex lock;
    std::condition_variable freed;  // a slot became free
    std::condition_variable tick;   // wakes the watchdog
    OfficeSettings settings;
    std::vector<std::unique_ptr<Slot>> slots;
    std::string root;  // private folder of the profiles, created on first use
    unsigned pipeCounter = 0;
    std::thread watchdog;
    bool stopWatchdog = false;
    // Set by the exit step for good: no conversion starts any more.
    bool closed = false;
    // Threads of Prestart, each with its flag set once it has released its
    // slot (guarded by lock); joined by the next Prestart, Shutdown and the
    // exit step.
    struct Starter {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Starter> starters;

    // A free slot, marked busy; null once the pool is closed.
    Slot* AcquireSlot();
    void ReleaseSlot(Slot* s);
    bool StartProcess(Slot* s, std::string& error);
    // Locks and prepares the slot's kept profile (made anew when fresh);
    // false when it cannot be had, *why telling the reason.
    bool TakeKeptProfile(Slot* s, const OfficeSettings& cfg, bool fresh, std::string* profile, bool* reused,
                         std::string* why);
    // Starts LibreOffice on the profile and connects to it; *ran tells
    // whether LibreOffice ran at all (so that a failure may lie with the
    // profile).
    bool Launch(Slot* s, const OfficeSettings& cfg, const uno::Reference<uno::XComponentContext>& context,
                const std::string& profile, const std::string& log, std::string& error, bool* ran);
    // Stops the slot's process: graceful asks LibreOffice to quit first (so
    // that it removes its pipes) and kills it when it has not ended within
    // a few seconds; otherwise it is killed at once.
    void StopProcess(Slot* s, bool graceful = false);
    // Converts one document; ownDocument: one of the pool's own (the
    // warm-up), for which the test hooks of the settings are not called.
    OfficeResult Run(Slot* s, const OfficeJob& job, bool ownDocument = false);
    void WatchdogLoop();
    void KillBusyNoLock();
    // Whether no slot is busy (lock held).
    bool NoSlotBusyNoLock() const {
        for (auto& s : slots)
            if (s->busy) return false;
        return true;
    }
    // Takes the starters out whose threads have ended (all with every),
    // for joining outside the lock.
    std::vector<std::thread> TakeStartersNoLock(bool every);
    // A Prestart thread's work: starts the process of the slot it was given
    // busy, warms it up, and releases the slot.
    void StartAside(Slot* s);
    // Whether the program is ending (Close or the exit step): nothing is
    // started or converted any more.
    bool Closing() {
        std::lock_guard<std::mutex> guard(lock);
        return closed;
    }
    // Has a started process convert a Word document of ours to PDF once, so
    // that what LibreOffice does only for its first document (loading the
    // import and export filters, setting up the check of document
    // signatures with its certificate stores: a second and more) is done
    // before the user's first document comes.
    void WarmUp(Slot* s);
    // Whether the slot's process still runs; one that ended is reaped and
    // its id forgotten in the same step, under the lock, so that the
    // watchdog never signals an id that is no longer ours.
    bool Alive(Slot* s);
    void EnsureWatchdogNoLock();
};

namespace {

OfficePool::Impl* g_impl = nullptr;

// How long the exit step waits for conversions still running on other
// threads to fail once their processes are killed.
constexpr std::chrono::seconds kExitWaitForConversions{10};

// Set once KillAtExit has run.
std::atomic<bool> g_killedAtExit{false};

// Closes the pool for a program that ends: the watchdog stops, and the
// starts and conversions still running are ended (their processes killed;
// each thread stops its own slot) and waited for a bounded time.  No UNO
// call is made here: at exit, libraries loaded after the exit step was
// registered may be gone already.
void EndStarts(OfficePool::Impl* impl) {
    std::unique_lock<std::mutex> guard(impl->lock);
    impl->closed = true;
    impl->stopWatchdog = true;
    impl->tick.notify_all();
    std::thread watchdog;
    watchdog.swap(impl->watchdog);
    impl->KillBusyNoLock();
    impl->freed.wait_for(guard, kExitWaitForConversions, [impl] { return impl->NoSlotBusyNoLock(); });
    std::vector<std::thread> ended = impl->TakeStartersNoLock(false);
    guard.unlock();
    if (watchdog.joinable()) watchdog.join();
    for (std::thread& t : ended) t.join();
}

// Runs at exit after KillAtExit (registered before it), or alone when the
// program ends before its first process was connected without closing the
// pool first, so that no start runs on into the program's end.
void EndStartsAtExit() {
    OfficePool::Impl* impl = g_impl;
    // After KillAtExit there is nothing left to do (the slots it stopped
    // stay marked busy).
    if (impl && !g_killedAtExit.load()) EndStarts(impl);
}

// Runs at exit, or when the library holding the pool is unloaded: idle
// processes are asked to quit and killed when they do not, processes of
// conversions still running on other threads are killed; every connection
// is disposed, so that no bridge thread runs on while the program's static
// objects are destroyed.

void KillAtExit() {
    OfficePool::Impl* impl = g_impl;
    if (!impl) return;
    g_killedAtExit = true;
    std::thread watchdog;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->closed = true;
        impl->stopWatchdog = true;
        impl->tick.notify_all();
        watchdog.swap(impl->watchdog);
        // Conversions still running on other threads lose their process.
        impl->KillBusyNoLock();
    }
    impl->freed.notify_all();  // callers waiting for a slot give up
    if (watchdog.joinable()) watchdog.join();
    // Those conversions fail now and stop their slots themselves (the
    // bridge disposed, the references released).  They are waited for, a
    // bounded time, so that none of them still uses the UNO libraries while
    // the program's static objects are destroyed and the libraries unloaded.
    std::vector<Slot*> idle;
    std::vector<uno::Reference<lang::XComponent>> busyBridges;
    {
        std::unique_lock<std::mutex> guard(impl->lock);
        impl->freed.wait_for(guard, kExitWaitForConversions, [impl] { return impl->NoSlotBusyNoLock(); });
        // Starts that ended are joined; one still hanging is left to end
        // with the process, like a conversion that did not end in time.
        for (std::thread& t : impl->TakeStartersNoLock(false)) t.join();
        for (OfficePool::Impl::Starter& st : impl->starters) st.thread.detach();
        impl->starters.clear();
        for (auto& s : impl->slots) {
            if (s->busy) {
                busyBridges.push_back(s->bridge);
            } else {
                s->busy = true;
                idle.push_back(s.get());
            }
        }
    }
    for (Slot* s : idle) impl->StopProcess(s, true);
    // A conversion that did not end in time: disposing its connection (its
    // process is gone) at least joins the bridge's threads.
    for (auto& b : busyBridges) {
        try {
            if (b.is()) b->dispose();
        } catch (const uno::Exception&) {
        }
    }
    std::lock_guard<std::mutex> guard(impl->lock);
    if (!impl->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl->root, ec);
        impl->root.clear();
    }
}

// UNO writes to a LibreOffice process from its own bridge threads as well as
// from ours, so a per-thread signal mask cannot cover every write: a process
// that dies (crash, time-out, memory bound) while a request goes out would
// end this whole program with SIGPIPE.  SIGPIPE is ignored process-wide
// instead, unless the program handles it itself; the write then fails with
// EPIPE and the bridge reports the process as gone.  Children we start get
// the default action back (they reset every signal before exec).
void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    });
}

}  // namespace

bool OfficePool::Impl::Alive(Slot* s) {
    std::lock_guard<std::mutex> guard(lock);
    if (s->child.Running()) return true;
    s->pid = -1;
    return false;
}

void OfficePool::Impl::KillBusyNoLock() {
    for (auto& s : slots)
        if (s->busy && s->pid > 0) {
            kill(-s->pid, SIGKILL);
            kill(s->pid, SIGKILL);
        }
}

void OfficePool::Impl::EnsureWatchdogNoLock() {
    if (watchdog.joinable()) return;
    stopWatchdog = false;
    watchdog = std::thread([this] { WatchdogLoop(); });
}

void OfficePool::Impl::WatchdogLoop() {
    std::unique_lock<std::mutex> guard(lock);
    while (!stopWatchdog) {
        auto now = Clock::now();
        for (auto& s : slots) {
            // An idle process that ended (crashed, or killed by someone) is
            // reaped here rather than left a zombie until its slot is used.
            if (!s->busy && s->pid > 0 && !s->child.Running()) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "idle LibreOffice process %d ended", static_cast<int>(s->pid));
                s->pid = -1;
                continue;
            }
            if (s->pid <= 0 || s->timedOut || s->overMemory) continue;
            // The owner of the slot reaps a killed process; until then its
            // id stays ours.
            if (s->deadline <= now) {
                ZLOG(SOUI::LOG_LEVEL_ERROR, "LibreOffice process %d exceeded the time-out, killing it",
                     static_cast<int>(s->pid));
                s->timedOut = true;
                kill(-s->pid, SIGKILL);
                kill(s->pid, SIGKILL);
            } else if (s->deadline != Clock::time_point::max() && settings.memoryLimitBytes > 0) {
                const uint64_t resident = ResidentBytes(s->pid);
                if (resident > settings.memoryLimitBytes) {
                    ZLOG(SOUI::LOG_LEVEL_ERROR,
                         "LibreOffice process %d holds %llu MiB, above its bound of %llu MiB, killing it",
                         static_cast<int>(s->pid), static_cast<unsigned long long>(resident >> 20),
                         static_cast<unsigned long long>(settings.memoryLimitBytes >> 20));
                    s->overMemory = true;
                    kill(-s->pid, SIGKILL);
                    kill(s->pid, SIGKILL);
                }
            }
        }
        tick.wait_for(guard, std::chrono::milliseconds(100));
    }
}

std::vector<std::thread> OfficePool::Impl::TakeStartersNoLock(bool every) {
    std::vector<std::thread> ended;
    for (auto it = starters.begin(); it != starters.end();) {
        if (every || it->done->load()) {
            ended.push_back(std::move(it->thread));
            it = starters.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void OfficePool::Impl::StartAside(Slot* s) {
    if (!Closing()) {  // closed before this thread ran: nothing to start
        // A process that ended while idle is stopped first.
        if (s->desktop.is()) StopProcess(s);
        std::string error;
        if (!StartProcess(s, error))
            ZLOG(SOUI::LOG_LEVEL_WARN, "LibreOffice not started ahead: %s", error.c_str());
        else
            WarmUp(s);
    }
    ReleaseSlot(s);
}

void OfficePool::Impl::WarmUp(Slot* s) {
    std::string base;
    {
        std::lock_guard<std::mutex> guard(lock);
        base = root + "/warmup" + std::to_string(s->index);
    }
    OfficeJob make;
    make.source = base + ".fodt";
    make.target = base + ".docx";
    make.filter = "MS Word 2007 XML";
    OfficeJob convert;
    convert.source = make.target;
    convert.expectedKind = OfficeDocKind::Text;
    convert.target = base + ".pdf";
    OfficeResult result;
    if (!WriteFileAtomically(make.source, kWarmUpDocument, 0600)) {
        result.error = "cannot write " + make.source;
    } else {
        result = Run(s, make, true);
        if (result.status == OfficeStatus::Ok) result = Run(s, convert, true);
    }
    // Our own document: the process still counts as one that served none.
    s->served = 0;
    if (result.status != OfficeStatus::Ok) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "LibreOffice not warmed up: %s", result.error.c_str());
        if (result.processFailed || result.limitReached) StopProcess(s);
    }
    std::error_code ec;
    for (const std::string& file : {make.source, make.target, convert.target})
        std::filesystem::remove(std::filesystem::path(file), ec);
}

Slot* OfficePool::Impl::AcquireSlot() {
    std::unique_lock<std::mutex> guard(lock);
    if (closed) return nullptr;
    EnsureWatchdogNoLock();
    for (;;) {
        if (closed) return nullptr;
        // An idle slot with a running process first, then (unless a process
        // started ahead is on its way) an idle empty one, then a new one.
        Slot* empty = nullptr;
        for (auto& s : slots) {
            if (s->busy) continue;
            if (s->pid > 0) {
                s->busy = true;
                return s.get();
            }
            if (!empty) empty = s.get();
        }
        // A process started ahead is on its way: a second one started now
        // would take the machine's time from it, and both would be ready
        // later than the first alone.
        const bool oneOnItsWay = std::any_of(slots.begin(), slots.end(),
                                             [](const std::unique_ptr<Slot>& s) { return s->startingAhead; });
        if (empty && !oneOnItsWay) {
            empty->busy = true;
            return empty;
        }
        if (!oneOnItsWay && slots.size() < std::max<size_t>(settings.maxProcesses, 1)) {
            auto s = std::make_unique<Slot>();
            s->index = slots.size();
            s->busy = true;
            slots.push_back(std::move(s));
            return slots.back().get();
        }
        freed.wait(guard);
    }
}

void OfficePool::Impl::ReleaseSlot(Slot* s) {
    std::lock_guard<std::mutex> guard(lock);
    s->busy = false;
    s->startingAhead = false;
    s->deadline = Clock::time_point::max();
    freed.notify_all();
}

void OfficePool::Impl::StopProcess(Slot* s, bool graceful) {
    {
        std::lock_guard<std::mutex> guard(lock);
        s->pid = -1;  // the watchdog must not signal an id we are about to reap
    }
    std::thread terminator;
    if (graceful && s->desktop.is() && s->child.Running()) {
        // Asked to quit, LibreOffice removes its pipes; the call may hang
        // with the process, so it runs aside and the kill below ends it.
        uno::Reference<frame::XDesktop2> desktop = s->desktop;
        terminator = std::thread([desktop] {
            try {
                desktop->terminate();
            } catch (const uno::Exception&) {
            }
        });
        s->child.Wait(std::chrono::seconds(3));
    }
    s->child.Kill();
    if (terminator.joinable()) terminator.join();
    uno::Reference<lang::XComponent> bridge;
    {
        std::lock_guard<std::mutex> guard(lock);
        bridge = s->bridge;
        s->bridge.clear();
    }
    try {
        if (bridge.is()) bridge->dispose();
    } catch (const uno::Exception&) {
    }
    s->desktop.clear();
    s->detection.clear();
    s->served = 0;
    if (s->profileLock >= 0) {
        close(s->profileLock);
        s->profileLock = -1;
    }
    if (!s->pipe.empty()) {
        // A killed process leaves its listening socket behind.
        const std::string socket = "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_" + s->pipe;
        unlink(socket.c_str());
        s->pipe.clear();
    }
}

bool OfficePool::Impl::TakeKeptProfile(Slot* s, const OfficeSettings& cfg, bool fresh, std::string* profile,
                                       bool* reused, std::string* why) {
    const std::string folder = KeptProfileFolder(cfg);
    if (folder.empty()) {
        *why = "no cache folder";
        return false;
    }
    if (!MakeFolderTree(folder, 0700) || !IsOwnFolder(folder)) {
        *why = folder + " is not a folder of ours";
        return false;
    }
    chmod(folder.c_str(), 0700);
    const std::string path = folder + "/profile" + std::to_string(s->index);
    const int held = TryLockProfile(path + ".lock");
    if (held < 0) {
        *why = path + " is in use";
        return false;
    }
    if (!MakeProfile(path, fresh, reused)) {
        close(held);
        *why = "cannot make " + path;
        return false;
    }
    if (!ApplySettings(path + "/user", InstalledVersion(ProgramFolder(cfg.program)))) {
        // A damaged profile is made anew.
        if (!MakeProfile(path, true, reused) ||
            !ApplySettings(path + "/user", InstalledVersion(ProgramFolder(cfg.program)))) {
            close(held);
            *why = "cannot write the settings of " + path;
            return false;
        }
    }
    s->profileLock = held;
    *profile = path;
    return true;
}

bool OfficePool::Impl::StartProcess(Slot* s, std::string& error) {
    OfficeSettings cfg;
    std::string temporary, log;
    {
        std::lock_guard<std::mutex> guard(lock);
        cfg = settings;
        if (root.empty()) {
            // In the process's private temporary folder, which the next
            // start removes when this process is killed.
            const std::string& parent = platform::ProcessTempFolder();
            const char* tmp = getenv("TMPDIR");
            std::string templ =
                (parent.empty() ? std::string(tmp && *tmp ? tmp : "/tmp") : parent) + "/zarix-office-XXXXXX";
            if (!mkdtemp(templ.data())) {
                error = "cannot create the profile folder";
                return false;
            }
            root = templ;
        }
        temporary = root + "/profile" + std::to_string(s->index);
        log = root + "/office" + std::to_string(s->index) + ".log";
    }
    auto context = LocalContext(ProgramFolder(cfg.program));
    if (!context.is()) {
        error = "UNO could not be bootstrapped";
        return false;
    }
    // A temporary profile where the kept one cannot be had; it lives as long
    // as the pool's private folder.
    auto useTemporary = [&](const std::string& why, std::string* profile) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "LibreOffice runs on a temporary profile: %s", why.c_str());
        bool reused = false;
        if (!MakeProfile(temporary, false, &reused) ||
            !ApplySettings(temporary + "/user", InstalledVersion(ProgramFolder(cfg.program)))) {
            error = "cannot prepare the profile " + temporary;
            return false;
        }
        *profile = temporary;
        return true;
    };
    std::string profile, why;
    bool reused = false;
    const bool kept = TakeKeptProfile(s, cfg, false, &profile, &reused, &why);
    if (!kept && !useTemporary(why, &profile)) return false;
    bool ran = false;
    if (Launch(s, cfg, context, profile, log, error, &ran)) return true;
    if (!kept || !reused || !ran) return false;
    // A kept profile LibreOffice cannot start with is made anew.
    ZLOG(SOUI::LOG_LEVEL_WARN, "LibreOffice could not start with the kept profile %s (%s): making it anew",
         profile.c_str(), error.c_str());
    error.clear();
    if (!TakeKeptProfile(s, cfg, true, &profile, &reused, &why) && !useTemporary(why, &profile)) return false;
    return Launch(s, cfg, context, profile, log, error, &ran);
}

bool OfficePool::Impl::Launch(Slot* s, const OfficeSettings& cfg,
                              const uno::Reference<uno::XComponentContext>& context,
                              const std::string& profile, const std::string& log, std::string& error,
                              bool* ran) {
    *ran = false;
    std::string pipe;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A program may hold more than one pool (a library with its own
        // copy beside the program's): the pool's address keeps their pipe
        // names apart.
        pipe = "zarixoffice_" + std::to_string(getpid()) + "_" +
               std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + std::to_string(s->index) + "_" +
               std::to_string(++pipeCounter);
        s->pipe = pipe;
    }
    const rtl::OUString profileUrl = FileUrl(profile);
    if (profileUrl.isEmpty()) {
        error = "cannot name the profile " + profile;
        StopProcess(s);
        return false;
    }
    const std::vector<std::string> argv = {
        cfg.program,
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + ToUtf8(profileUrl),
        "--accept=pipe,name=" + pipe + ";urp;",
    };
    IgnoreBrokenPipes();
    const auto deadline = Clock::now() + cfg.startTimeout;
    const rtl::OUString connectTo = FromUtf8("pipe,name=" + pipe);
    uno::Reference<css::connection::XConnector> connector;
    uno::Reference<css::bridge::XBridgeFactory2> bridges;
    try {
        connector = css::connection::Connector::create(context);
        bridges = css::bridge::BridgeFactory::create(context);
    } catch (const uno::Exception& e) {
        error = "no UNO connector: " + ToUtf8(e.Message);
        StopProcess(s);
        return false;
    }
    // A program that ends before any process was ever connected has no
    // KillAtExit yet: this step ends the starts still running then.
    static std::once_flag startsExitHandler;
    std::call_once(startsExitHandler, [] { std::atexit(EndStartsAtExit); });
    // The pool closed (the program ends): the start stops here.
    auto endedByClose = [&] {
        if (!Closing()) return false;
        error = "the program is ending";
        StopProcess(s);
        return true;
    };
    if (endedByClose()) return false;  // nothing started yet
    ChildOptions bounds;
    bounds.addressSpaceBytes = AddressSpaceLimit(cfg.memoryLimitBytes);
    bounds.noNetwork = cfg.noNetwork;
    // The process holds its profile's lock too: should this program end
    // first, no other pool takes the profile while it still runs.
    bounds.keepDescriptor = s->profileLock;
    // Nor does it run on without us when this program is killed.
    bounds.endWithProgram = true;
    int restarts = 0;
    if (!s->child.Start(argv, {}, log, bounds)) {
        error = "cannot start " + cfg.program;
        StopProcess(s);
        return false;
    }
    *ran = true;
    if (cfg.noNetwork && !s->child.NetworkIsolated()) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            ZLOG(SOUI::LOG_LEVEL_WARN,
                 "this system allows no network namespace: LibreOffice runs with the network, linked "
                 "content is only blocked by its settings");
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        s->pid = s->child.Pid();
        s->timedOut = false;
        s->overMemory = false;
        s->deadline = deadline;  // a start-up that hangs is killed as well
    }
    for (;;) {
        if (endedByClose()) return false;
        if (!Alive(s)) {
            if (s->child.ExitCode() == kExitRestart && restarts++ < 2 && Clock::now() < deadline) {
                if (!s->child.Start(argv, {}, log, bounds)) {
                    error = "cannot start " + cfg.program;
                    break;
                }
                std::lock_guard<std::mutex> guard(lock);
                s->pid = s->child.Pid();
                continue;
            }
            error = "LibreOffice ended during start-up with code " + std::to_string(s->child.ExitCode());
            StopProcess(s);
            return false;
        }
        try {
            uno::Reference<css::connection::XConnection> connection = connector->connect(connectTo);
            uno::Reference<css::bridge::XBridge> bridge = bridges->createBridge(
                rtl::OUString(), "urp", connection, uno::Reference<css::bridge::XInstanceProvider>());
            {
                std::lock_guard<std::mutex> guard(lock);
                s->bridge.set(bridge, uno::UNO_QUERY);
            }
            uno::Reference<uno::XComponentContext> remoteContext(
                bridge->getInstance("StarOffice.ComponentContext"), uno::UNO_QUERY_THROW);
            s->desktop = frame::Desktop::create(remoteContext);
            s->detection.set(remoteContext->getServiceManager()->createInstanceWithContext(
                                 "com.sun.star.document.TypeDetection", remoteContext),
                             uno::UNO_QUERY_THROW);
            s->served = 0;
            // Exit handlers run in the reverse order of their registration:
            // registered once UNO and its bridge libraries are loaded, ours
            // runs while they still work.
            static std::once_flag exitHandler;
            std::call_once(exitHandler, [] { std::atexit(KillAtExit); });
            std::lock_guard<std::mutex> guard(lock);
            s->deadline = Clock::time_point::max();
            ZLOG(SOUI::LOG_LEVEL_INFO, "LibreOffice process %d ready", static_cast<int>(s->pid));
            return true;
        } catch (const css::connection::NoConnectException&) {
            // Not listening yet.
        } catch (const uno::Exception& e) {
            error = "connection failed: " + ToUtf8(e.Message);
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error.empty()) error = "LibreOffice did not answer in time";
    StopProcess(s);
    return false;
}

OfficeResult OfficePool::Impl::Run(Slot* s, const OfficeJob& job, bool ownDocument) {
    OfficeResult result;
    result.status = OfficeStatus::DocumentFailed;
    std::function<void(pid_t)> hook, afterHook;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!ownDocument) {
            hook = settings.beforeExport;
            afterHook = settings.afterExport;
        }
        s->timedOut = false;
        s->overMemory = false;
        s->deadline = Clock::now() + settings.convertTimeout;
    }
    ++s->served;
    const rtl::OUString sourceUrl = FileUrl(job.source);
    // Written under a temporary name beside the target and renamed at the
    // end, so that a failed conversion never leaves a partial file there.
    const std::string partial =
        job.target + ".part" + std::to_string(getpid()) + "_" + std::to_string(s->index);
    const rtl::OUString partialUrl = FileUrl(partial);
    if (job.source.empty() || job.target.empty() || sourceUrl.isEmpty() || partialUrl.isEmpty()) {
        result.error = "bad source or target path";
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path(job.source), ec)) {
        result.error = "the source is not a readable file";
        return result;
    }
    if (std::filesystem::file_size(std::filesystem::path(job.source), ec) == 0 && !ec) {
        result.error = "the document is empty";
        return result;
    }

    uno::Reference<lang::XComponent> doc;
    try {
        std::vector<beans::PropertyValue> load = {
            Prop("Hidden", uno::Any(true)),
            Prop("ReadOnly", uno::Any(true)),
            Prop("MacroExecutionMode", uno::Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Prop("UpdateDocMode", uno::Any(css::document::UpdateDocMode::NO_UPDATE)),
        };
        if (!job.password.empty()) load.push_back(Prop("Password", uno::Any(FromUtf8(job.password))));
        bool refused = false;
        if (job.expectedKind != OfficeDocKind::Unknown) {
            // Loaded with exactly the filter detected among the expected
            // kind's: no other import ever sees the file.
            const std::string importFilter = DetectImportFilter(s->detection, sourceUrl, job, &result.error);
            refused = importFilter.empty();
            load.push_back(Prop("FilterName", uno::Any(FromUtf8(importFilter))));
        }
        if (!refused) {
            uno::Reference<frame::XComponentLoader> loader(s->desktop, uno::UNO_QUERY_THROW);
            doc = loader->loadComponentFromURL(sourceUrl, "_blank", 0, ToSequence(load));
            if (!doc.is()) result.error = "the document could not be opened";
        }
        if (doc.is()) {
            result.kind = KindOf(doc);
            std::string filter = job.filter;
            if (filter.empty() && PdfFilter(result.kind)) filter = PdfFilter(result.kind);
            if (filter.empty()) {
                result.error =
                    std::string("no PDF export for a document of kind ") + OfficeKindName(result.kind);
            } else {
                if (hook) hook(s->pid);
                std::vector<beans::PropertyValue> store = {
                    Prop("FilterName", uno::Any(FromUtf8(filter))),
                    Prop("Overwrite", uno::Any(true)),
                };
                if (job.singlePageSheets) {
                    std::vector<beans::PropertyValue> data = {Prop("SinglePageSheets", uno::Any(true))};
                    store.push_back(Prop("FilterData", uno::Any(ToSequence(data))));
                }
                if (!job.targetPassword.empty()) {
                    // ODF filters take the password, the Microsoft formats
                    // their own entry of the encryption data.
                    const rtl::OUString pw = FromUtf8(job.targetPassword);
                    std::vector<beans::NamedValue> encryption = {
                        {"OOXPassword", uno::Any(pw)}, {"CryptoType", uno::Any(rtl::OUString("Standard"))}};
                    if (filter.find("MS ") == std::string::npos)
                        store.push_back(Prop("Password", uno::Any(pw)));
                    else
                        store.push_back(Prop("EncryptionData", uno::Any(ToSequence(encryption))));
                }
                uno::Reference<frame::XStorable> storable(doc, uno::UNO_QUERY_THROW);
                storable->storeToURL(partialUrl, ToSequence(store));
                result.status = OfficeStatus::Ok;
                if (afterHook) afterHook(s->pid);
            }
        }
    } catch (const lang::DisposedException& e) {
        result.processFailed = true;
        result.error = "LibreOffice went away: " + ToUtf8(e.Message);
    } catch (const uno::Exception& e) {
        result.error = ToUtf8(e.Message);
        if (result.error.empty()) result.error = "LibreOffice reported an error";
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    CloseDocument(doc);
    doc.clear();

    bool timedOut, overMemory;
    {
        std::lock_guard<std::mutex> guard(lock);
        timedOut = s->timedOut;
        overMemory = s->overMemory;
        s->deadline = Clock::time_point::max();
    }
    if (timedOut || overMemory) {
        // The document made LibreOffice exceed a bound; it would again.
        result.limitReached = true;
        result.processFailed = false;
        result.status = OfficeStatus::DocumentFailed;
        result.error = timedOut ? "LibreOffice did not finish in time and was killed"
                                : "LibreOffice exceeded its memory bound and was killed";
    } else if (!Alive(s)) {
        result.processFailed = true;
        result.status = OfficeStatus::DocumentFailed;
        result.error = "LibreOffice ended during the conversion";
    }
    if (result.status == OfficeStatus::Ok) {
        std::filesystem::rename(std::filesystem::path(partial), std::filesystem::path(job.target), ec);
        if (ec) {
            result.status = OfficeStatus::DocumentFailed;
            result.error = "cannot write the target: " + ec.message();
        }
    }
    if (result.status != OfficeStatus::Ok) std::filesystem::remove(std::filesystem::path(partial), ec);
    return result;
}

OfficePool::OfficePool() : impl_(std::make_unique<Impl>()) {}

OfficePool::~OfficePool() = default;

OfficePool& OfficePool::Instance() {
    // Never destroyed: conversions on other threads may still use it while
    // the process exits.  Its processes are stopped by an exit handler.
    static OfficePool* pool = [] {
        auto* p = new OfficePool();
        g_impl = p->impl_.get();
        return p;
    }();
    return *pool;
}

void OfficePool::Configure(const OfficeSettings& settings) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->settings = settings;
}

OfficeSettings OfficePool::Settings() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->settings;
}

OfficeResult OfficePool::Convert(const OfficeJob& job, bool freshProcess) {
    Slot* s = impl_->AcquireSlot();
    if (!s) {
        OfficeResult closing;
        closing.status = OfficeStatus::Unavailable;
        closing.error = "the program is ending";
        return closing;
    }
    if (freshProcess && s->served > 0) impl_->StopProcess(s, true);
    if (s->desktop.is() && !impl_->Alive(s)) impl_->StopProcess(s);  // died while idle
    OfficeResult result;
    std::string error;
    if (!s->desktop.is() && !impl_->StartProcess(s, error)) {
        result.status = OfficeStatus::Unavailable;
        result.processFailed = true;
        result.error = error;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "LibreOffice unavailable: %s", error.c_str());
    } else {
        result = impl_->Run(s, job);
        if (result.processFailed || result.limitReached) impl_->StopProcess(s);
        if (result.status != OfficeStatus::Ok)
            ZLOG(SOUI::LOG_LEVEL_ERROR, "conversion failed: %s", result.error.c_str());
    }
    impl_->ReleaseSlot(s);
    return result;
}

void OfficePool::Prestart(size_t count) {
    std::vector<std::thread> ended;
    std::vector<Slot*> starting;
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        ended = impl_->TakeStartersNoLock(false);
        if (impl_->closed) return;
        impl_->EnsureWatchdogNoLock();
        const size_t wanted = std::min(count, std::max<size_t>(impl_->settings.maxProcesses, 1));
        // Running, starting or converting (a conversion on an empty slot
        // starts its own process).
        size_t have = 0;
        for (auto& s : impl_->slots)
            if (s->pid > 0 || s->busy) ++have;
        for (auto& s : impl_->slots) {
            if (have + starting.size() >= wanted) break;
            if (!s->busy && s->pid <= 0) {
                s->busy = true;
                s->startingAhead = true;
                starting.push_back(s.get());
            }
        }
        while (have + starting.size() < wanted) {
            auto s = std::make_unique<Slot>();
            s->index = impl_->slots.size();
            s->busy = true;
            s->startingAhead = true;
            starting.push_back(s.get());
            impl_->slots.push_back(std::move(s));
        }
        for (Slot* s : starting) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            Impl* impl = impl_.get();
            std::thread thread([impl, s, done] {
                impl->StartAside(s);
                done->store(true);
            });
            impl_->starters.push_back({std::move(thread), done});
        }
    }
    for (std::thread& t : ended) t.join();
}

std::vector<pid_t> OfficePool::Pids() const {
    std::lock_guard<std::mutex> guard(impl_->lock);
    std::vector<pid_t> pids;
    for (auto& s : impl_->slots)
        if (s->pid > 0) pids.push_back(s->pid);
    return pids;
}

void OfficePool::Close() {
    EndStarts(impl_.get());
}

void OfficePool::Shutdown() {
    std::unique_lock<std::mutex> guard(impl_->lock);
    impl_->KillBusyNoLock();
    // Conversions in progress fail now that their process is gone.
    impl_->freed.wait(guard, [&] { return impl_->NoSlotBusyNoLock(); });
    // The starts ahead have released their slots: their threads end now.
    std::vector<std::thread> starters = impl_->TakeStartersNoLock(true);
    std::vector<Slot*> stopping;
    for (auto& s : impl_->slots) {
        s->busy = true;  // keeps conversions off the slot while it stops
        stopping.push_back(s.get());
    }
    guard.unlock();
    for (std::thread& t : starters) t.join();
    for (Slot* s : stopping) impl_->StopProcess(s, true);
    guard.lock();
    for (Slot* s : stopping) s->busy = false;
    if (!impl_->root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(impl_->root, ec);
        impl_->root.clear();
    }
    impl_->freed.notify_all();
}

}  // namespace platform
