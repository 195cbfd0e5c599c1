#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

#include "platform/fsutil/fsutil.h"
#include "platform/office/officepoolimpl.h"
#include "platform/office/officeprofile.h"
#include "platform/soui/core/slog.h"

namespace platform {

using officeuno::FileUrl;
using officeuno::FromUtf8;
using officeuno::ToUtf8;

namespace {

// LibreOffice asks for a restart with this exit code after it created a new
// profile; the second start then runs normally.
constexpr int kExitRestart = 81;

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

// The address-space limit that goes with a memory bound (see
// OfficeSettings::memoryLimitBytes); 0 for none.
uint64_t AddressSpaceLimit(uint64_t memoryLimit) {
    return memoryLimit == 0 ? 0 : memoryLimit * 2 + (uint64_t{1} << 30);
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

// What one start of a process needs, from its command line to the
// connection it waits for.
struct LaunchPlan {
    std::vector<std::string> argv;
    std::string log;
    ChildOptions bounds;
    rtl::OUString connectTo;
    Slot::Clock::time_point deadline;
    uno::Reference<css::connection::XConnector> connector;
    uno::Reference<css::bridge::XBridgeFactory2> bridges;
};

std::vector<std::string> LaunchArguments(const std::string& program, const rtl::OUString& profileUrl,
                                         const std::string& pipe) {
    return {
        program,
        "--headless",
        "--invisible",
        "--nologo",
        "--norestore",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + ToUtf8(profileUrl),
        "--accept=pipe,name=" + pipe + ";urp;",
    };
}

// The bounds of a process running on the profile locked by profileLock.
ChildOptions ProcessBounds(const OfficeSettings& cfg, int profileLock) {
    ChildOptions bounds;
    bounds.addressSpaceBytes = AddressSpaceLimit(cfg.memoryLimitBytes);
    bounds.noNetwork = cfg.noNetwork;
    // The process holds its profile's lock too: should this program end
    // first, no other pool takes the profile while it still runs.
    bounds.keepDescriptor = profileLock;
    // Nor does it run on without us when this program is killed.
    bounds.endWithProgram = true;
    return bounds;
}

// Logs once per program that a process runs with the network although
// the settings ask for none.
void WarnOfNetwork(const OfficeSettings& cfg, ChildProcess& child) {
    if (!cfg.noNetwork || child.NetworkIsolated()) return;
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        ZLOG(SOUI::LOG_LEVEL_WARN,
             "this system allows no network namespace: LibreOffice runs with the network, linked "
             "content is only blocked by its settings");
}

// One try to connect to the slot's process: true once it is connected and
// its desktop and type detection are at hand.  False while it does not
// listen yet, or with error when the connection failed.
bool ConnectOnce(OfficePool::Impl& pool, Slot* s, const LaunchPlan& plan, std::string& error) {
    try {
        uno::Reference<css::connection::XConnection> connection = plan.connector->connect(plan.connectTo);
        uno::Reference<css::bridge::XBridge> bridge = plan.bridges->createBridge(
            rtl::OUString(), "urp", connection, uno::Reference<css::bridge::XInstanceProvider>());
        {
            std::lock_guard<std::mutex> guard(pool.lock);
            s->bridge.set(bridge, uno::UNO_QUERY);
        }
        uno::Reference<uno::XComponentContext> remoteContext(
            bridge->getInstance("StarOffice.ComponentContext"), uno::UNO_QUERY_THROW);
        s->desktop = frame::Desktop::create(remoteContext);
        s->detection.set(remoteContext->getServiceManager()->createInstanceWithContext(
                             "com.sun.star.document.TypeDetection", remoteContext),
                         uno::UNO_QUERY_THROW);
        return true;
    } catch (const css::connection::NoConnectException&) {
        // Not listening yet.
    } catch (const uno::Exception& e) {
        error = "connection failed: " + ToUtf8(e.Message);
    }
    return false;
}

// Waits for the started process to accept the connection, starting it
// again when LibreOffice asks for that after making a new profile; the
// process is stopped on failure.
bool AwaitConnection(OfficePool::Impl& pool, Slot* s, const OfficeSettings& cfg, const LaunchPlan& plan,
                     std::string& error) {
    int restarts = 0;
    for (;;) {
        if (pool.EndedByClose(s, error)) return false;
        if (!pool.Alive(s)) {
            if (s->child.ExitCode() == kExitRestart && restarts++ < 2 && Slot::Clock::now() < plan.deadline) {
                if (!s->child.Start(plan.argv, {}, plan.log, plan.bounds)) {
                    error = "cannot start " + cfg.program;
                    break;
                }
                std::lock_guard<std::mutex> guard(pool.lock);
                s->pid = s->child.Pid();
                continue;
            }
            error = "LibreOffice ended during start-up with code " + std::to_string(s->child.ExitCode());
            pool.StopProcess(s);
            return false;
        }
        if (ConnectOnce(pool, s, plan, error)) {
            s->served = 0;
            officeuno::RegisterKillExitStep();
            std::lock_guard<std::mutex> guard(pool.lock);
            s->deadline = Slot::Clock::time_point::max();
            ZLOG(SOUI::LOG_LEVEL_INFO, "LibreOffice process %d ready", static_cast<int>(s->pid));
            return true;
        }
        if (Slot::Clock::now() >= plan.deadline) break;
        pool.PauseUnlessClosing(std::chrono::milliseconds(100));
    }
    if (error.empty()) error = "LibreOffice did not answer in time";
    pool.StopProcess(s);
    return false;
}

}  // namespace

void OfficePool::Impl::StopProcess(Slot* s) {
    {
        std::lock_guard<std::mutex> guard(lock);
        s->pid = -1;  // the watchdog must not signal an id we are about to reap
    }
    // Killed, not asked to quit: LibreOffice's own shutdown (hundreds of ms
    // of its time, seconds on a loaded machine, never when it hangs) would
    // hold whoever stops it, the program's exit among them.  Nothing of a
    // process at rest is lost: its profile gets our settings anew at every
    // start, and the pipe it leaves is removed below.
    s->child.Kill();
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
    using namespace officeprofile;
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
    using namespace officeprofile;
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

bool OfficePool::Impl::EndedByClose(Slot* s, std::string& error) {
    if (!Closing()) return false;
    error = "the program is ending";
    StopProcess(s);
    return true;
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
    LaunchPlan plan;
    plan.argv = LaunchArguments(cfg.program, profileUrl, pipe);
    plan.log = log;
    IgnoreBrokenPipes();
    plan.deadline = Slot::Clock::now() + cfg.startTimeout;
    plan.connectTo = FromUtf8("pipe,name=" + pipe);
    try {
        plan.connector = css::connection::Connector::create(context);
        plan.bridges = css::bridge::BridgeFactory::create(context);
    } catch (const uno::Exception& e) {
        error = "no UNO connector: " + ToUtf8(e.Message);
        StopProcess(s);
        return false;
    }
    officeuno::RegisterStartsExitStep();
    if (EndedByClose(s, error)) return false;  // nothing started yet
    plan.bounds = ProcessBounds(cfg, s->profileLock);
    if (!s->child.Start(plan.argv, {}, plan.log, plan.bounds)) {
        error = "cannot start " + cfg.program;
        StopProcess(s);
        return false;
    }
    *ran = true;
    WarnOfNetwork(cfg, s->child);
    {
        std::lock_guard<std::mutex> guard(lock);
        s->pid = s->child.Pid();
        s->timedOut = false;
        s->overMemory = false;
        s->deadline = plan.deadline;  // a start-up that hangs is killed as well
    }
    return AwaitConnection(*this, s, cfg, plan, error);
}

}  // namespace platform
