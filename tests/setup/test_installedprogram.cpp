// The programs zarix-setup installed run from the install folder alone: they
// are started where neither the build folder nor the source tree can be seen
// (a mount namespace with an empty file system over each), so their shared
// libraries, resources and language pack can only come from the folder they
// were installed into.  The desktop program runs offscreen (no display).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/ipc/windowclass.h"
#include "platform/process/process.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr int kHidingFailed = 125;

std::string EnvOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::canonical(path, ec);
    return ec ? path : p.string();
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A child in a mount namespace of its own in which each hidden folder is an
// empty tmpfs; its standard output and error go to logFile.  Exits with
// kHidingFailed when the namespace cannot be made (no privilege).
pid_t SpawnHiding(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& hidden, std::vector<std::string> env,
                  const std::string& logFile) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child: only system calls from here on.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(kHidingFailed);
    for (const std::string& folder : hidden) {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
            ::_exit(kHidingFailed);
    }
    const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, 0);
    ::execve(program.c_str(), argp.data(), envp.data());
    ::_exit(127);
}

// Waits up to limit; true when the child ended (status: its exit status or
// 128 + the signal).
bool WaitChild(pid_t pid, std::chrono::milliseconds limit, int* status) {
    bool ended = false;
    WaitUntil(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) != pid) return false;
            *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            ended = true;
            return true;
        },
        limit);
    return ended;
}

// Ends a child still running when the test leaves early.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    int Wait(std::chrono::milliseconds limit) {
        int status = -1;
        if (pid <= 0 || !WaitChild(pid, limit, &status)) return -1;
        pid = -1;
        return status;
    }
};

// What the programs logged under a data root: each file of a "Log" folder
// (logs and crash reports), for the message of a program that ended early.
std::string ProgramLogs(const std::string& root) {
    std::string out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().parent_path().filename() != "Log") continue;
        out += "--- " + it->path().string() + "\n" + ReadFile(it->path()) + "\n";
    }
    return out;
}

// The files a process has mapped (the paths of /proc/<pid>/maps).
std::set<std::string> MappedFiles(pid_t pid) {
    std::set<std::string> files;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos) files.insert(line.substr(slash));
    }
    return files;
}

// The notify socket of a service manager: the datagrams the service sends.
class NotifySocket {
public:
    explicit NotifySocket(std::string path) : m_path(std::move(path)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_fd < 0 || m_path.size() >= sizeof addr.sun_path) return;
        m_path.copy(addr.sun_path, m_path.size());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~NotifySocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    const std::string& Path() const { return m_path; }
    bool WaitFor(const std::string& line, std::chrono::milliseconds limit) {
        return m_fd >= 0 && WaitUntil(
                                [&] {
                                    char buf[4096];
                                    ssize_t n;
                                    while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
                                        m_text.append(buf, static_cast<size_t>(n)).push_back('\n');
                                    return m_text.find(line) != std::string::npos;
                                },
                                limit);
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_text;
};

}  // namespace

TEST(InstalledPrograms, RunFromTheInstallFolderWithTheBuildOutOfReach) {
    const std::string build = Canonical(EnvOr("ZARIX_BUILD_DIR", "."));
    const std::string source = Canonical(EnvOr("ZARIX_SOURCE_DIR", "."));
    TempDir dir("zarixinstalled");
    const std::string target = Canonical(dir.path()) + "/home/apps/ZarixPrinter";
    ASSERT_FALSE(target.rfind(build + "/", 0) == 0 || target.rfind(source + "/", 0) == 0)
        << "the temporary folder lies inside the build or the source tree: " << target;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                          "HOME=" + dir / "home",
                                          "XDG_DATA_HOME=" + dir / "home/.local/share",
                                          "XDG_CONFIG_HOME=" + dir / "home/.config",
                                          "XDG_RUNTIME_DIR=" + dir / "run",
                                          "TMPDIR=" + dir.path(),
                                          "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                                          "ZARIX_FAKE_SERVICE_DIR=" + dir / "services"};
    const std::vector<std::string> hidden = {build, source};

    // The namespace is tried first: without the privilege to make one, the
    // build cannot be put out of reach.
    {
        Child probe{SpawnHiding("/bin/true", {}, hidden, env, dir / "probe.log")};
        const int status = probe.Wait(std::chrono::seconds(20));
        if (status == kHidingFailed) GTEST_SKIP() << "no mount namespace may be made here";
        ASSERT_EQ(status, 0) << ReadFile(dir / "probe.log");
    }

    platform::SpawnOptions options;
    options.extraEnv = env;
    int code = -1;
    bool finished = false;
    ASSERT_TRUE(platform::RunAndWait(build + "/bin/zarix-setup",
                                     {"install", "--silent", "--dir", target, "--no-printer", "--no-shortcut",
                                      "--no-menu", "--no-autostart"},
                                     120000, &finished, &code, options));
    ASSERT_TRUE(finished);
    ASSERT_EQ(code, 0);

    // Our shared libraries, as the installed folder holds them.
    std::vector<std::string> ownLibraries;
    for (const auto& e : fs::directory_iterator(target))
        if (e.path().extension() == ".so") ownLibraries.push_back(e.path().filename());
    ASSERT_FALSE(ownLibraries.empty());
    auto expectLibrariesFromTarget = [&](pid_t pid, const char* program) {
        const std::set<std::string> mapped = MappedFiles(pid);
        int ours = 0;
        for (const std::string& file : mapped) {
            const std::string name = fs::path(file).filename();
            bool own = false;
            for (const std::string& lib : ownLibraries) own = own || name == lib;
            if (!own) continue;
            ++ours;
            EXPECT_EQ(fs::path(file).parent_path().string(), target) << program << " maps " << file;
        }
        EXPECT_GT(ours, 0) << program << " maps none of the installed libraries";
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").parent_path().string(), target)
            << program;
    };

    // The service, as its manager would run it: ready once its resources
    // and language pack are loaded.
    {
        NotifySocket notify(dir / "notify");
        ASSERT_FALSE(notify.Path().empty());
        std::vector<std::string> serviceEnv = env;
        serviceEnv.push_back("NOTIFY_SOCKET=" + notify.Path());
        Child service{
            SpawnHiding(target + "/ZarixPrinterService", {}, hidden, serviceEnv, dir / "service.log")};
        ASSERT_TRUE(notify.WaitFor("READY=1", std::chrono::seconds(30))) << ReadFile(dir / "service.log");
        expectLibrariesFromTarget(service.pid, "ZarixPrinterService");
        ::kill(service.pid, SIGTERM);
        EXPECT_EQ(service.Wait(std::chrono::seconds(30)), 0) << ReadFile(dir / "service.log");
        const std::string log = ReadFile(dir / "service.log");
        EXPECT_EQ(log.find("language pack"), std::string::npos) << log;
    }

    // The desktop program, offscreen: its main window, built from the
    // installed layouts, answers under its class.
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
        Child desktop{SpawnHiding(target + "/ZarixPrinter", {}, hidden, env, dir / "desktop.log")};
        // A program that cannot find its resources ends without a window.
        bool ended = false;
        int raw = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                ended = ::waitpid(desktop.pid, &raw, WNOHANG) == desktop.pid;
                return ended || platform::FindWindowOfClass(L"ZarixPrinter_Class");
            },
            std::chrono::seconds(60)));
        if (ended) desktop.pid = -1;
        ASSERT_FALSE(ended) << "the installed program ended without a window ("
                            << (WIFEXITED(raw) ? "exit status " + std::to_string(WEXITSTATUS(raw))
                                               : "signal " + std::to_string(WTERMSIG(raw)))
                            << "): " << ReadFile(dir / "desktop.log") << ProgramLogs(dir / "home");
        platform::WindowInfo window;
        ASSERT_TRUE(platform::FindWindowOfClass(L"ZarixPrinter_Class", &window));
        EXPECT_EQ(window.pid, desktop.pid);
        expectLibrariesFromTarget(desktop.pid, "ZarixPrinter");
        ASSERT_TRUE(platform::PostClose(L"ZarixPrinter_Class", platform::kCloseQuitSilently));
        EXPECT_EQ(desktop.Wait(std::chrono::seconds(30)), 0)
            << ReadFile(dir / "desktop.log") << ProgramLogs(dir / "home");
    }

    ASSERT_TRUE(platform::RunAndWait(build + "/bin/zarix-setup", {"uninstall", "--silent"}, 120000, &finished,
                                     &code, options));
    EXPECT_EQ(code, 0);
}
