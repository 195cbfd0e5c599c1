/*
 * Installs, removes, starts, stops and queries a user's services, either through systemctl or
 * against plain files in a folder. Callers get an implementation from ServiceManager(), which
 * prefers an installed override, then a fake folder named in the environment, then systemd. Both
 * implementations build the unit with UnitFileText and edit it with ReplaceUnitProgram, so a
 * configuration refused by one is refused by the other. Names pass IsValidServiceName before they
 * become part of a written path or a systemctl argument. With systemd, a changed unit file goes to
 * disk first and daemon-reload follows, since the manager works from its loaded copy.
 */
#include "platform/service/servicemanager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/fsutil/fsutil.h"
#include "platform/process/process.h"
#include "platform/soui/core/slog.h"

namespace platform {

namespace {

// Borrowed, not owned: the object must stay alive until SetServiceManager replaces it, and
// references already handed out by ServiceManager() still point at it after that.
IServiceManager* g_override = nullptr;

// Limit for one systemctl run, not for a whole operation: Install and Uninstall can each make two
// runs, so they may block for about 30 seconds.
constexpr int kSystemctlTimeoutMs = 15000;

// Both directions of the state conversion use this table, and the fake's ".state" files hold these
// words, so renaming one makes files written earlier unreadable to ParseServiceState.
const struct {
    ServiceState state;
    const char* name;
} kStateNames[] = {
    {ServiceState::Stopped, "stopped"},
    {ServiceState::StartPending, "start-pending"},
    {ServiceState::StopPending, "stop-pending"},
    {ServiceState::Running, "running"},
    {ServiceState::ContinuePending, "continue-pending"},
    {ServiceState::PausePending, "pause-pending"},
    {ServiceState::Paused, "paused"},
};

// Bytes are compared as unsigned; where char is signed, UTF-8 bytes from 0x80 up would otherwise
// be negative and count as below 0x20. A newline matters most: in a unit file it would end one
// setting and begin another.
bool HasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Whether the manager runs a program of this absolute path: it refuses
// ("special characters") a path with a control character, a quote or a
// backslash, however it is escaped.
bool RunnableProgramPath(const std::string& path) {
    return !path.empty() && path[0] == '/' && !HasControl(path) &&
           path.find_first_of("\"'\\") == std::string::npos;
}

// An existing but empty file succeeds with empty text; false means that the file could not be
// opened. The fake's QueryState relies on the difference: no state file means stopped, an empty
// one is an unknown state.
bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but whitespace has no character to keep; without this test b would be npos
    // and substr would throw.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

const char* ServiceStateName(ServiceState state) {
    for (const auto& e : kStateNames)
        if (e.state == state) return e.name;
    // Reached only by a value outside the enum, as the table covers all seven states.
    return "stopped";
}

// Case counts and only surrounding whitespace is forgiven: "running\n", as SetState writes it,
// gives Running, while "Running" fails. On failure *state keeps its old value.
bool ParseServiceState(const std::string& text, ServiceState* state) {
    std::string t = Trim(text);
    for (const auto& e : kStateNames) {
        if (t == e.name) {
            *state = e.state;
            return true;
        }
    }
    return false;
}

// Without an override the environment is looked at again on each call, so a test can change the
// folder while the process runs and the next call follows it.
IServiceManager& ServiceManager() {
    if (g_override) return *g_override;
    const char* fakeDir = getenv("ZARIX_FAKE_SERVICE_DIR");
    if (fakeDir && *fakeDir) {
        // One per folder for the life of the process (tests may switch
        // folders between cases); kept, so that references stay valid.
        static std::mutex lock;
        static std::map<std::string, std::unique_ptr<FakeServiceManager>> fakes;
        // Covers lookup and creation together, so two threads that ask for a new folder at once
        // get the same fake.
        std::lock_guard<std::mutex> g(lock);
        auto& fake = fakes[fakeDir];
        if (!fake) fake = std::make_unique<FakeServiceManager>(fakeDir);
        return *fake;
    }
    static SystemdUserServiceManager real;
    return real;
}

void SetServiceManager(IServiceManager* manager) {
    g_override = manager;
}

// The name becomes both a file name and a systemctl argument. Leaving out "/" keeps it inside its
// folder, and refusing a leading "-" keeps it from being read as an option: "a/b" fails in the
// loop, "-x" at the last test.
bool IsValidServiceName(const std::string& name) {
    if (name.empty() || name.size() > 200) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-' || c == '@';
        if (!ok) return false;
    }
    return name[0] != '.' && name[0] != '-';
}

std::string UnitFileName(const std::string& name) {
    return name + ".service";
}

// A relative or empty variable counts as unset: with XDG_CONFIG_HOME=conf and HOME=/home/u the
// result is /home/u/.config/systemd/user. When neither is absolute the result is empty, and
// Install, Uninstall and UpdateProgramPath fail on it.
std::string UserUnitDir() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/systemd/user";
    const char* home = getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/systemd/user";
    return {};
}

namespace {
// A double-quoted word of an ExecStart line: '"' and '\\' escaped with a
// backslash, "%" doubled (the manager expands specifiers in the whole line),
// and "$" doubled when the manager expands variables in the word.
std::string QuoteExecWord(const std::string& word, bool expandsVariables) {
    std::string out = "\"";
    for (char c : word) {
        // The prefix goes out before the character itself is copied below. The word a"b$1% becomes
        // "a\"b$$1%%" as an argument and "a\"b$1%%" as the program.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        if (c == '$' && expandsVariables) out += '$';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string QuoteUnitArg(const std::string& arg) {
    return QuoteExecWord(arg, true);
}

std::string QuoteUnitProgram(const std::string& program) {
    return QuoteExecWord(program, false);
}

std::string UnitFileText(const ServiceConfig& c) {
    // Checked before any text is built, because these values go into the file line by line and a
    // newline in one would add a setting. The name is checked here too, so Install can join it to
    // a path once the text is not empty.
    if (!IsValidServiceName(c.name) || !RunnableProgramPath(c.program) || HasControl(c.displayName) ||
        HasControl(c.description))
        return {};
    std::string exec = QuoteUnitProgram(c.program);
    for (const auto& a : c.args) {
        if (HasControl(a)) return {};
        // Quoting each argument keeps its spaces inside one word: /opt/x with the arguments -a and
        // "b c" gives "/opt/x" "-a" "b c".
        exec += " " + QuoteUnitArg(a);
    }
    std::ostringstream t;
    // The start limit settings stand under [Unit], where systemd reads them, and the restart
    // settings under [Service]. The default restartBurst of 3 gives StartLimitBurst=4: the first
    // start and three restarts.
    t << "# " << (c.description.empty() ? c.displayName : c.description) << "\n"
      << "[Unit]\n"
      << "Description=" << (c.displayName.empty() ? c.name : c.displayName) << "\n"
      << "StartLimitIntervalSec=" << c.restartIntervalSec << "\n"
      << "StartLimitBurst=" << c.restartBurst + 1 << "\n"
      << "\n[Service]\n"
      << "Type=" << (c.notifyReady ? "notify" : "simple") << "\n"
      << "ExecStart=" << exec << "\n"
      << "Restart=on-failure\n"
      << "RestartSec=" << c.restartDelaySec << "\n"
      << (c.keepChildrenOnStop ? "KillMode=process\n" : "") << "\n[Install]\n"
      << "WantedBy=default.target\n";
    return t.str();
}

// Copies the unit line by line and changes only the first ExecStart line, so the other settings
// and the arguments survive. The new program must pass the same path test as in UnitFileText.
std::string ReplaceUnitProgram(const std::string& unitText, const std::string& program) {
    if (!RunnableProgramPath(program)) return {};
    std::istringstream in(unitText);
    std::string line, out;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (!replaced && line.compare(0, 10, "ExecStart=") == 0) {
            // The old program is the first word: a quoted string as we write
            // it, or a bare word.
            std::string rest = line.substr(10);
            size_t end;
            if (!rest.empty() && rest[0] == '"') {
                // Looks for the closing quote, taking a backslash and the character it escapes in
                // one step: in "/a\"b" -x the quote after the backslash is passed and the one
                // after b ends the word. A quote that never closes carries end past the text, so
                // it is cut back to the length; substr would throw otherwise.
                end = 1;
                while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
                end = std::min(end + 1, rest.size());
            } else {
                // A command without arguments has no space, so find gives npos and the length is
                // used instead, leaving nothing to append.
                end = std::min(rest.find(' '), rest.size());
            }
            // The rest still begins with its space: "/old" "-a" becomes "/new" "-a", with the
            // arguments exactly as they were quoted.
            line = "ExecStart=" + QuoteUnitProgram(program) + rest.substr(end);
            replaced = true;
        }
        // getline drops the newline, so it is put back; a last line that had none gains one.
        out += line + "\n";
    }
    return replaced ? out : std::string();
}

// Keeps "not installed" (ENOENT) apart from "installed but unreadable" (EIO), which QueryState
// alone reports as the same false. Step Manager is not reported here.
ServiceQuery IServiceManager::Query(const std::string& name) {
    ServiceQuery q;
    if (!IsInstalled(name)) {
        q.failedAt = ServiceQuery::Service;
        q.error = ENOENT;
    } else if (!QueryState(name, &q.state)) {
        q.failedAt = ServiceQuery::State;
        q.error = EIO;
    }
    return q;
}

// ---------------------------------------------------------------------------
// systemd user manager

bool SystemdUserServiceManager::Systemctl(const std::vector<std::string>& args, std::string* output,
                                          int* status) {
    // An unset or empty variable means the systemctl found on the system. The words go out as
    // separate arguments after "--user".
    const char* prog = getenv("ZARIX_SYSTEMCTL");
    std::vector<std::string> full = {"--user"};
    full.insert(full.end(), args.begin(), args.end());
    SpawnOptions opts;
    opts.searchPath = true;
    opts.nullStdio = true;
    std::string out;
    int code = -1;
    bool ran =
        RunAndCapture(prog && *prog ? prog : "systemctl", full, kSystemctlTimeoutMs, &out, &code, opts);
    if (output) *output = out;
    // An exit code counts only when the program ran to its end; -1 stands for the rest, so a
    // caller can tell a refusal by systemctl from a run that failed.
    if (status) *status = ran ? code : -1;
    return ran && code == 0;
}

// This override must not go back to the default: IsInstalled calls QueryState, which calls Query,
// so the default, which starts with IsInstalled, would recurse without end.
ServiceQuery SystemdUserServiceManager::Query(const std::string& name) {
    ServiceQuery q;
    if (!IsValidServiceName(name)) {
        q.failedAt = ServiceQuery::Service;
        q.error = EINVAL;
        return q;
    }
    std::string out;
    int status = -1;
    // systemctl show also exits with 0 for a unit it does not know, so a failure here is about
    // reaching the manager, and the missing unit shows up in LoadState below.
    if (!Systemctl({"show", "--property=LoadState,ActiveState", UnitFileName(name)}, &out, &status)) {
        q.failedAt = ServiceQuery::Manager;  // no user manager to ask (no session bus)
        q.error = status;
        return q;
    }
    std::string load, active;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 10, "LoadState=") == 0) load = Trim(line.substr(10));
        if (line.compare(0, 12, "ActiveState=") == 0) active = Trim(line.substr(12));
    }
    // Any other load state, such as "not-found" or "masked", counts as not installed.
    if (load != "loaded") {
        q.failedAt = ServiceQuery::Service;
        q.error = ENOENT;
        return q;
    }
    if (active == "active" || active == "reloading") {
        q.state = ServiceState::Running;
    } else if (active == "activating") {
        q.state = ServiceState::StartPending;
    } else if (active == "deactivating") {
        q.state = ServiceState::StopPending;
    } else if (active == "inactive" || active == "failed") {
        // A service that crashed for good reads as Stopped, like one that was stopped on request.
        q.state = ServiceState::Stopped;
    } else {
        q.failedAt = ServiceQuery::State;
        q.error = EIO;
    }
    return q;
}

bool SystemdUserServiceManager::QueryState(const std::string& name, ServiceState* state) {
    ServiceQuery q = Query(name);
    if (q.failedAt != ServiceQuery::Done) return false;
    if (state) *state = q.state;
    return true;
}

// Installed means here that the manager answered, has the unit loaded and gave a known state.
bool SystemdUserServiceManager::IsInstalled(const std::string& name) {
    ServiceState s;
    return QueryState(name, &s);
}

bool SystemdUserServiceManager::Start(const std::string& name) {
    // With --no-block systemctl only queues the job. Otherwise it would wait for the start to
    // finish, and a slow notify service could use up the timeout.
    return IsValidServiceName(name) && Systemctl({"start", "--no-block", UnitFileName(name)});
}

bool SystemdUserServiceManager::Stop(const std::string& name) {
    return IsValidServiceName(name) && Systemctl({"stop", "--no-block", UnitFileName(name)});
}

bool SystemdUserServiceManager::Install(const ServiceConfig& config) {
    std::string text = UnitFileText(config);
    std::string dir = UserUnitDir();
    if (text.empty() || dir.empty() || !platform::MakeFolderTree(dir)) return false;
    if (!platform::WriteFileAtomically(dir + "/" + UnitFileName(config.name), text, 0644)) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "cannot write the unit file of %s", config.name.c_str());
        return false;
    }
    if (!Systemctl({"daemon-reload"})) return false;
    // Enabling comes after the reload, and with autoStart off an earlier enablement is left as it
    // was.
    return !config.autoStart || Systemctl({"enable", UnitFileName(config.name)});
}

bool SystemdUserServiceManager::Uninstall(const std::string& name) {
    std::string dir = UserUnitDir();
    if (!IsValidServiceName(name) || dir.empty()) return false;
    Systemctl({"disable", UnitFileName(name)});  // fails harmlessly when not enabled
    std::string path = dir + "/" + UnitFileName(name);
    // A file that was already missing counts as gone, so a repeated Uninstall succeeds. The result
    // is settled before the reload, which may change errno. A running service is not stopped here.
    bool gone = unlink(path.c_str()) == 0 || errno == ENOENT;
    Systemctl({"daemon-reload"});
    return gone;
}

bool SystemdUserServiceManager::UpdateProgramPath(const std::string& name, const std::string& program) {
    std::string dir = UserUnitDir();
    if (!IsValidServiceName(name) || dir.empty()) return false;
    std::string path = dir + "/" + UnitFileName(name), text;
    if (!ReadFile(path, &text)) return false;
    std::string updated = ReplaceUnitProgram(text, program);
    if (updated.empty() || !platform::WriteFileAtomically(path, updated, 0644)) return false;
    // The reload affects the next start; a process already running keeps its old program.
    return Systemctl({"daemon-reload"});
}

// ---------------------------------------------------------------------------
// Fake

std::string FakeServiceManager::PathOf(const std::string& name, const char* suffix) const {
    return m_dir + "/" + name + suffix;
}

// Appends, so the requests of several processes collect in one file, and Uninstall leaves that
// history in place. The folder must exist already, or the line is silently lost.
void FakeServiceManager::Record(const std::string& name, const std::string& call) {
    std::ofstream(PathOf(name, ".calls"), std::ios::app) << call << "\n";
}

bool FakeServiceManager::IsInstalled(const std::string& name) {
    struct stat st {};
    return IsValidServiceName(name) && stat(PathOf(name, ".service").c_str(), &st) == 0;
}

bool FakeServiceManager::QueryState(const std::string& name, ServiceState* state) {
    if (!IsInstalled(name)) return false;
    std::string text;
    ServiceState s = ServiceState::Stopped;
    // No state file leaves s at Stopped, while a file with an unknown word fails, which Query then
    // reports as step State with EIO.
    if (ReadFile(PathOf(name, ".state"), &text) && !ParseServiceState(text, &s)) return false;
    if (state) *state = s;
    return true;
}

bool FakeServiceManager::Start(const std::string& name) {
    if (!IsInstalled(name)) return false;
    Record(name, "start");
    return SetState(name, ServiceState::Running);
}

bool FakeServiceManager::Stop(const std::string& name) {
    if (!IsInstalled(name)) return false;
    Record(name, "stop");
    return SetState(name, ServiceState::Stopped);
}

bool FakeServiceManager::Install(const ServiceConfig& config) {
    std::string text = UnitFileText(config);
    if (text.empty() || !platform::MakeFolderTree(m_dir)) return false;
    // Recorded before the write, so a failed write still shows as a request. The state file is not
    // touched: reinstalling over a running service leaves it running.
    Record(config.name, "install");
    return platform::WriteFileAtomically(PathOf(config.name, ".service"), text, 0644);
}

bool FakeServiceManager::Uninstall(const std::string& name) {
    if (!IsValidServiceName(name)) return false;
    Record(name, "uninstall");
    // Removing the state too makes a later Install start out as stopped. Only the unit file
    // decides the result.
    unlink(PathOf(name, ".state").c_str());
    return unlink(PathOf(name, ".service").c_str()) == 0 || errno == ENOENT;
}

bool FakeServiceManager::UpdateProgramPath(const std::string& name, const std::string& program) {
    if (!IsInstalled(name)) return false;
    std::string updated = ReplaceUnitProgram(UnitText(name), program);
    return !updated.empty() && platform::WriteFileAtomically(PathOf(name, ".service"), updated, 0644);
}

// Works without an installed service, but QueryState keeps failing until the ".service" file
// exists.
bool FakeServiceManager::SetState(const std::string& name, ServiceState state) {
    return IsValidServiceName(name) && platform::MakeFolderTree(m_dir) &&
           platform::WriteFileAtomically(PathOf(name, ".state"), std::string(ServiceStateName(state)) + "\n",
                                         0644);
}

std::vector<std::string> FakeServiceManager::Calls(const std::string& name) const {
    std::vector<std::string> calls;
    std::ifstream in(PathOf(name, ".calls"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

// A missing file gives empty text, in which ReplaceUnitProgram finds no ExecStart line, so
// UpdateProgramPath fails.
std::string FakeServiceManager::UnitText(const std::string& name) const {
    std::string text;
    ReadFile(PathOf(name, ".service"), &text);
    return text;
}

}  // namespace platform
