/*
 * Runs the service as a real child process in throw-away folders and lets a test watch it from
 * outside, through its files, notify messages and /proc. A ProgramFolder must be built first and
 * outlive each ServiceRun, which keeps only a reference to it. Service starts and one-off commands
 * take the same path: Environment() gives the entries, MergedEnvironment() lays them over ours,
 * Spawn() starts the child and WaitChild() reaps it. A ticket is stored before Start(), because
 * the service opens the same database. The notify messages are shared between a reader thread and
 * the test under one mutex.
 */
#include "tests/service/servicefixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"

extern char** environ;

namespace servicetest {

namespace fs = std::filesystem;

namespace {

// Our environment with the entries of extra added or replaced.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    // The "=" is part of the comparison, so an extra "TMPDIR=/x" replaces our TMPDIR, while
    // "TMPDIR2=/x" leaves it in place.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) replaced = replaced || x.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into the strings themselves, so the vector must outlive it and stay unchanged.
// The closing null is the end mark that posix_spawn needs for argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts program with args and env; stdout and stderr to the files (or
// inherited when empty).
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env,
            const std::string& outFile, const std::string& errFile) {
    // These actions run in the child before the program starts, so our own descriptors stay as
    // they are. O_TRUNC makes each start begin with empty output files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than -1 and leaves pid unspecified on failure, so
    // pid is set back to -1 for the callers' checks.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to timeout for the child; true when it ended (status: exit
// status, or 128 + signal).
bool WaitChild(pid_t pid, Ms timeout, int* status) {
    // Polls every 10 ms, as waitpid has no timeout of its own. The child is looked at before the
    // clock, so even a zero timeout notices one that has already ended.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int raw = 0;
        const pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            // An exit with 3 gives 3, and an end by SIGKILL (9) gives 137. The child is reaped
            // here, so its pid must not be signalled or waited for afterwards.
            if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        }
        // There is no such child to wait for, for example because it was already reaped. Callers
        // get the same false as for a timeout, and status stays untouched.
        if (r < 0) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(Ms(10));
    }
}

}  // namespace

// ---- ProgramFolder ------------------------------------------------------------

ProgramFolder::ProgramFolder() {
    const fs::path built = ZARIX_SERVICE_PROGRAM;
    std::error_code ec;
    // A link of the same file where the file system allows, else a copy: the
    // program must lie in this folder itself (/proc/self/exe resolves
    // symbolic links).
    fs::create_hard_link(built, Program(), ec);
    // A hard link cannot cross file systems, so the copy covers a build folder on another one. A
    // copy that succeeds clears ec, so the check after it sees only the failure of both ways.
    if (ec) fs::copy_file(built, Program(), ec);
    if (ec) throw std::runtime_error("cannot copy " + built.string() + ": " + ec.message());
    // The program finds its shared libraries beside itself.
    for (const auto& e : fs::directory_iterator(built.parent_path())) {
        // extension() gives only the last suffix: "liba.so" is taken, "liba.so.1" has the
        // extension ".1" and is skipped.
        if (e.path().extension() != ".so") continue;
        fs::create_hard_link(e.path(), m_dir / e.path().filename(), ec);
        if (ec) fs::copy_file(e.path(), m_dir / e.path().filename(), ec);
        if (ec) throw std::runtime_error("cannot copy " + e.path().string() + ": " + ec.message());
    }
    fs::create_directory_symlink(built.parent_path() / "resources", m_dir / "resources", ec);
    WriteDesktopStandIn(m_dir.path());
}

std::vector<std::string> ProgramFolder::DesktopLaunches() const {
    return StandInLaunches(m_dir.path());
}

void ProgramFolder::ClearDesktopLaunches() const {
    unlink((m_dir / "desktop-launches").c_str());
}

// The script finds its folder from $0, so it must be started by a path with a slash in it. It
// writes the signals before the launch line, so a test that sees the launch can already read them.
// Arguments are joined by spaces, and a start without arguments still leaves one empty line.
std::string WriteDesktopStandIn(const std::string& dir) {
    const std::string standIn = dir + "/ZarixPrinter";
    // It also notes the signals blocked in it: the service blocks its stop
    // signals, and a started program must not inherit that.  The shell reads
    // its own status with builtins only, before it starts any child: while
    // it forks, the shell blocks every signal for a moment, and a child
    // reading the shell's status then (under load) saw that mask instead.
    std::ofstream(standIn)
        << "#!/bin/sh\nd=\"${0%/*}\"\n"
           "while IFS= read -r line; do case \"$line\" in SigBlk:*) "
           "printf '%s\\n' \"$line\" >> \"$d/desktop-signals\";; esac; done < /proc/$$/status\n"
           "printf '%s\\n' \"$*\" >> \"$d/desktop-launches\"\n";
    // The stream above was a temporary and is closed by now; Linux refuses to execute a file that
    // is still open for writing.
    chmod(standIn.c_str(), 0755);
    return standIn;
}

// A record that does not exist yet gives an empty list, which is how "nothing was started" reads.
std::vector<std::string> StandInLaunches(const std::string& dir, const char* record) {
    std::vector<std::string> lines;
    std::ifstream in(dir + "/" + record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ProgramFolder::SetLogMarker(bool on) const {
    const std::string marker = m_dir / "log.dll";
    if (on) {
        std::ofstream(marker) << "";
    } else {
        unlink(marker.c_str());
    }
}

// ---- NotifyListener ------------------------------------------------------------

NotifyListener::NotifyListener(std::string path) : m_path(std::move(path)) {
    // Each early return leaves m_fd at -1 and no thread running, which IsOpen() reports. The path
    // must fit with its closing zero: with the 108 bytes of Linux, at most 107 characters.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return;
    // bind fails when the path already exists, so a socket file left there is removed first.
    unlink(m_path.c_str());
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    // The stop descriptor must exist before the thread starts, since Read() polls it from its
    // first round.
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    m_reader = std::thread([this] { Read(); });
}

NotifyListener::~NotifyListener() {
    // The write wakes the reader out of its endless poll. The descriptors are closed only after
    // the join, so the thread never polls a closed or reused number.
    if (m_reader.joinable()) {
        const uint64_t one = 1;
        ssize_t n = write(m_stopFd, &one, sizeof one);
        (void)n;
        m_reader.join();
    }
    if (m_stopFd >= 0) close(m_stopFd);
    if (m_fd >= 0) close(m_fd);
}

void NotifyListener::Read() {
    while (true) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stop is checked before the socket, so messages still queued at that moment are dropped.
        if (fds[1].revents) return;
        char buf[4096];
        // Each recv takes one whole datagram, so one entry in m_messages is one message; anything
        // beyond 4096 bytes of it is cut off.
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(buf, static_cast<size_t>(n));
        m_cv.notify_all();
    }
}

std::vector<std::string> NotifyListener::Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

// Messages are kept, not consumed: a line that came before the call counts, and a second wait for
// it returns at once, even after a restart of the service. Whole lines are compared, so "READY=1"
// is found in "READY=1\nSTATUS=up" but not in "READY=10".
bool NotifyListener::WaitForLine(const std::string& line, Ms timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] {
        for (const std::string& m : m_messages) {
            std::istringstream lines(m);
            for (std::string l; std::getline(lines, l);)
                if (l == line) return true;
        }
        return false;
    });
}

// ---- ServiceRun -------------------------------------------------------------------

ServiceRun::ServiceRun(const ProgramFolder& program, const std::string& settingsJson)
    : m_program(program), m_notify(m_dir / "notify") {
    for (const char* sub : {"data", "config", "run", "services", "tmp"}) fs::create_directories(m_dir / sub);
    // The XDG rules want the runtime folder open to its owner only.
    chmod(RuntimeDir().c_str(), 0700);
    if (!settingsJson.empty()) {
        m_settings = m_dir / "settings.json";
        std::ofstream(m_settings) << settingsJson;
    }
}

ServiceRun::~ServiceRun() {
    // After a successful Terminate() m_pid is -1 and nothing is signalled. Otherwise the child is
    // ended and reaped before the folders and the listener go.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        WaitChild(m_pid, Ms(10000), nullptr);
    }
}

std::string ServiceRun::DataRoot() const {
    return m_dir / "data/Zarix Software/ZarixPrinter/";
}

// Built anew for each Start() and RunCommand(), so extraEnv must be filled before the call it is
// meant for.
std::vector<std::string> ServiceRun::Environment() const {
    std::vector<std::string> env = {
        "XDG_DATA_HOME=" + (m_dir / "data"),
        "XDG_CONFIG_HOME=" + ConfigHome(),
        "XDG_RUNTIME_DIR=" + RuntimeDir(),
        "TMPDIR=" + TmpDir(),
        "ZARIX_FAKE_SERVICE_DIR=" + FakeServiceDir(),
        "ZARIX_FAKE_SESSION_DISPLAY=:99",
        "NOTIFY_SOCKET=" + m_notify.Path(),
    };
    if (!m_settings.empty()) env.push_back("ZARIX_SETTINGS=" + m_settings);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

// m_pid holds one child only, so call this again only after Terminate() has returned true.
bool ServiceRun::Start() {
    m_pid =
        Spawn(m_program.Program(), {}, MergedEnvironment(Environment()), m_dir / "stdout", m_dir / "stderr");
    return m_pid > 0;
}

bool ServiceRun::Terminate(Ms timeout, int* exitStatus) {
    if (m_pid <= 0) return false;
    kill(m_pid, SIGTERM);
    // On a timeout m_pid is kept, so the caller can try again and the destructor can still kill
    // the program.
    if (!WaitChild(m_pid, timeout, exitStatus)) return false;
    m_pid = -1;
    return true;
}

std::string ServiceRun::LogText() const {
    std::string text;
    std::error_code ec;
    // With ec a missing log folder gives an empty loop instead of an exception. The order of the
    // files is unspecified, so text from several is not necessarily in order of time.
    for (const auto& e : fs::directory_iterator(DataRoot() + "Log", ec)) {
        if (e.path().filename().string().rfind("ZarixPrinterService_", 0) == 0)
            text += testsupport::ReadFile(e.path());
    }
    return text;
}

std::string ServiceRun::ErrorOutput() const {
    return testsupport::ReadFile(m_dir / "stderr");
}

CommandResult ServiceRun::RunCommand(const std::vector<std::string>& args, Ms timeout) const {
    CommandResult r;
    // The entry is emptied below rather than removed: without it, MergedEnvironment() would let
    // through a NOTIFY_SOCKET that this process inherited itself.
    std::vector<std::string> extra = Environment();
    // A command is run from a console: no notify socket.
    for (std::string& entry : extra)
        if (entry.rfind("NOTIFY_SOCKET=", 0) == 0) entry = "NOTIFY_SOCKET=";
    const pid_t pid =
        Spawn(m_program.Program(), args, MergedEnvironment(extra), m_dir / "cmd-out", m_dir / "cmd-err");
    if (pid <= 0) return r;
    r.finished = WaitChild(pid, timeout, &r.exitStatus);
    // A killed command keeps finished false and exitStatus -1, but what it printed until then is
    // still read.
    if (!r.finished) {
        kill(pid, SIGKILL);
        WaitChild(pid, Ms(5000), nullptr);
    }
    r.out = testsupport::ReadFile(m_dir / "cmd-out");
    r.err = testsupport::ReadFile(m_dir / "cmd-err");
    return r;
}

// The accounts are keyed by id, so the name has to be searched for.
std::string AccountId(const testsupport::LocalCloud& cloud, const std::string& user) {
    const Json::Value state = cloud.State();
    for (const auto& id : state["accounts"].getMemberNames())
        if (state["accounts"][id]["userName"].asString() == user) return id;
    return {};
}

bool StoreTicket(const testsupport::LocalCloud& cloud, const std::string& dataRoot, const std::string& user) {
    const Json::Value ticket = cloud.SignOn(user);
    UserSystemInfo row;
    row.userID = AccountId(cloud, user);
    row.tgc = ticket["tgt"].asString();
    if (!ticket["tgt"].isString() || row.userID.empty()) return false;
    row.userName = user;
    row.nickname = user;
    const std::wstring root = Utf8ToWide(dataRoot);
    // root is captured by value, so the resolver does not depend on this call's locals.
    CPushDB::SetDataRootResolver([root] { return root; });
    CPushDB& db = CPushDB::GetInstance();
    db.ResetForTest();
    const bool stored = db.ReplaceUserSystemTable(row);
    db.ResetForTest();  // closed: the service opens it next
    return stored;
}

bool ReadProcessFigures(pid_t pid, long* rssKb, long long* cpuTicks) {
    auto number = [](const std::string& text, long long* value) {
        const char* begin = text.data();
        const char* end = begin + text.size();
        while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
        // from_chars skips no blanks, hence the loop before it, and stops at the first non-digit:
        // "\t 5120 kB" gives 5120.
        const auto r = std::from_chars(begin, end, *value);
        return r.ec == std::errc() && r.ptr != begin;
    };
    const std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    // A process that has ended but is not yet reaped still has a status file, without this line;
    // that too counts as unreadable.
    if (at == std::string::npos) return false;
    long long rss = 0;
    if (!number(status.substr(at + 6, status.find('\n', at) - at - 6), &rss)) return false;
    // /proc/PID/stat: after the command's closing parenthesis, utime and
    // stime are the 12th and 13th fields.
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold blanks and parentheses, as in "42 (a) b) S 1", so the last
    // ")" is the one to look for. Skipping ") " makes the state f[0], and utime and stime f[11]
    // and f[12].
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string x; fields >> x;) f.push_back(x);
    long long utime = 0, stime = 0;
    if (f.size() < 13 || !number(f[11], &utime) || !number(f[12], &stime)) return false;
    *rssKb = static_cast<long>(rss);
    *cpuTicks = utime + stime;
    return true;
}

}  // namespace servicetest
