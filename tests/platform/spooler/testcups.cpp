/*
 * Runs a private cupsd for the tests and reads back what its queues received. Start has the
 * zarix-test-cups script lay out a folder, takes the socket path from it, forks the scheduler and
 * polls until the socket accepts a connection; queues and received jobs are then handled through
 * files under that folder. The methods share root_, socket_, pid_ and error_: a positive pid_
 * means there is a child still to be reaped, and error_ holds the text of the latest failure.
 * Start must come before the calls that use the folder.
 */
#include "tests/platform/spooler/testcups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/poll.h"

namespace zarixtest {

namespace {

namespace fs = std::filesystem;

// The name becomes the first part of the run folder and the prefix by which Start recognises old
// folders, so it must stay the same between runs of one program.
std::string ProgramName() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::string name = ec ? std::string("test") : exe.filename().string();
    return name.empty() ? std::string("test") : name;
}

// An allowlist of plain characters, and the path must be absolute. "/home/me/my build" fails on
// its space, which makes Start fall back to a folder under /tmp.
bool SafePath(const std::string& path) {
    for (char c : path) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '.' || c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return !path.empty() && path[0] == '/';
}

// Tries the fixed places first because an ordinary user's PATH may lack them. Empty PATH entries,
// which a shell reads as the current directory, are skipped. An empty result means no executable
// was found.
std::string FindCupsd() {
    for (const char* candidate : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    if (const char* path = getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            std::string candidate = dir + "/cupsd";
            if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return {};
}

// Runs argv with stdout and stderr appended to logPath; returns the exit
// status, or -1 when it could not run or was killed.
int Run(const std::vector<std::string>& argv, const std::string& logPath, const std::string& server) {
    // The pointers borrow the strings in argv, which outlive the exec call; execvp needs the
    // closing null pointer to find the end.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // With empty input, a tool that prompts reads end of file instead of waiting at the
        // terminal.
        int in = open("/dev/null", O_RDONLY);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // The CUPS administration tools live in /usr/sbin, which an ordinary
        // user's PATH may lack.
        if (!server.empty()) setenv("CUPS_SERVER", server.c_str(), 1);
        std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        path += ":/usr/sbin:/sbin";
        setenv("PATH", path.c_str(), 1);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stream buffers copied from the parent. The caller sees
        // 127 as an ordinary failing status.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Connecting proves that a server is listening; the mere presence of the socket file would not,
// since one can remain after a killed server.
bool SocketAnswers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

// Splits the backend's option text: name=value words separated by spaces,
// values possibly quoted with ' or " or escaped with a backslash.
std::map<std::string, std::string> ParseOptions(const std::string& text) {
    // For example, a=1 b='x y' c gives a -> "1", b -> "x y" and c -> "". When a name is repeated,
    // the last value wins.
    std::map<std::string, std::string> options;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::string word;
        char quote = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (quote) {
                if (c == quote) {
                    quote = 0;
                } else {
                    word += c;
                }
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '\\' && i + 1 < text.size()) {
                // Takes the next character literally, so an escaped space or quote stays in the
                // word. A backslash inside quotes, or as the last character of the text, is kept
                // as it is.
                word += text[++i];
            } else if (c == ' ') {
                break;
            } else {
                word += c;
            }
        }
        // Trailing spaces or an empty pair of quotes give no word and must not create an option
        // with an empty name.
        if (word.empty()) continue;
        size_t eq = word.find('=');
        if (eq == std::string::npos) {
            options[word] = "";
        } else {
            options[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return options;
}

}  // namespace

TestCups& TestCups::Instance() {
    // As the object is never deleted, its destructor does not run; the scheduler ends through Stop
    // or the parent-death signal set in Launch.
    static TestCups* instance = new TestCups();  // lives until exit
    return *instance;
}

// The tag is never empty here. Start relies on that to give such an instance its own folder and to
// leave this process's CUPS_SERVER alone.
TestCups::TestCups(const std::string& tag) : tag_(tag.empty() ? std::string("extra") : tag) {}

TestCups::~TestCups() {
    if (pid_ > 0) Stop(false);
}

// args must hold at least the script's command, as args[0] is used in the error text.
bool TestCups::RunScript(const std::vector<std::string>& args) {
    // Through bash, so that the script need not carry its executable bit.
    std::vector<std::string> argv = {"bash", script_};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = Run(argv, root_ + "/log/tools.out", socket_);
    if (status != 0) {
        error_ = "zarix-test-cups " + args[0] + " failed (status " + std::to_string(status) + "), see " +
                 root_ + "/log/tools.out";
        return false;
    }
    return true;
}

// Does nothing when the scheduler already runs. The order matters: the folder must exist before
// setup, and setup must finish before the socket path can be read and cupsd launched.
bool TestCups::Start() {
    if (pid_ > 0) return true;
    script_ = ZARIX_TEST_CUPS_DIR "/zarix-test-cups";
    const char* build = getenv("ZARIX_BUILD_DIR");
    std::string base =
        build && *build ? std::string(build) + "/testcups" : std::string("/tmp/zarix-testcups");
    // The process id keeps simultaneous runs apart: program spool_test as process 4242 gets
    // "spool_test-4242", or "spool_test-4242-extra" with the tag "extra".
    std::string leaf = ProgramName() + "-" + std::to_string(getpid()) + (tag_.empty() ? "" : "-" + tag_);
    root_ = base + "/" + leaf;
    if (!SafePath(root_)) root_ = "/tmp/zarix-testcups/" + leaf;
    std::error_code ec;
    // Folders of earlier runs of this program whose process is gone (kept
    // after a failure for their logs) go now.
    const std::string prefix = ProgramName() + "-";
    // If the parent folder does not exist yet, the error goes into ec and the loop body simply
    // never runs.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(root_).parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // strtol stops at the first non-digit, so "4242-extra" still yields 4242; a name without a
        // number yields 0 and is left alone.
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // Signal 0 only probes. ESRCH means no such process, while a refusal for lack of
        // permission means it is alive, so its folder stays.
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
    ec.clear();
    fs::remove_all(root_, ec);
    fs::create_directories(root_ + "/log", ec);
    if (ec) {
        error_ = "cannot create " + root_ + ": " + ec.message();
        return false;
    }
    if (!RunScript({"setup", root_})) return false;

    std::ifstream socketFile(root_ + "/socket");
    std::getline(socketFile, socket_);
    if (socket_.empty()) {
        error_ = "the setup wrote no socket path";
        return false;
    }
    if (!Launch()) return false;
    // Point this process's libcups (and the tools it runs) at the shared
    // server before anything asks libcups for its server name.
    if (tag_.empty()) setenv("CUPS_SERVER", socket_.c_str(), 1);
    return WaitForSocket();
}

// SIGKILL gives cupsd no chance to save its state or close connections. Waiting afterwards reaps
// the child, so the old process is gone before a new one is launched on the same folder.
void TestCups::KillNow() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

// Unlike Restart, this leaves the spool and cache as the killed server left them, so the new one
// starts from those files.
bool TestCups::Crash() {
    KillNow();
    return Launch() && WaitForSocket();
}

bool TestCups::Restart() {
    KillNow();
    // The job files cupsd may or may not have written before it died go, so
    // that it surely starts without the jobs and counts their ids from 1.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ + "/spool", ec)) {
        const std::string name = entry.path().filename().string();
        // Job control and data files are named like c00001 and d00001-001; requiring a digit after
        // the letter spares other entries.
        if (name.size() > 1 && (name[0] == 'c' || name[0] == 'd') &&
            std::isdigit(static_cast<unsigned char>(name[1])))
            fs::remove(entry.path(), ec);
    }
    fs::remove(root_ + "/cache/job.cache", ec);
    return Launch() && WaitForSocket();
}

// Brings the server back after KillNow, with its files untouched.
bool TestCups::Resume() {
    if (pid_ > 0) return true;
    return Launch() && WaitForSocket();
}

// Success means only that the fork worked. A failed exec appears as an early exit, which
// WaitForSocket detects, so callers run that next.
bool TestCups::Launch() {
    std::string cupsd = FindCupsd();
    if (cupsd.empty()) {
        error_ = "cupsd not found (Debian package cups-daemon)";
        return false;
    }
    const std::string conf = root_ + "/conf/cupsd.conf";
    const std::string files = root_ + "/conf/cups-files.conf";
    const std::string log = root_ + "/log/cupsd.out";
    // Taken before the fork so the child can compare. If the parent died before prctl took effect,
    // no signal would come, but getppid would already differ.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The scheduler must not outlive a test program that crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        int in = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and can be signalled
        // and waited for.
        execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    std::ofstream(root_ + "/cupsd.pid") << pid << "\n";
    return true;
}

bool TestCups::WaitForSocket() {
    // A start that takes a moment of processor time takes seconds on a
    // machine busy with other test programs and builds.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kReadyWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the socket so that an early exit ends the wait at once. The call has then
        // reaped the child, so pid_ must be cleared to keep later code from signalling that
        // number.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "cupsd exited at start; see " + root_ + "/log";
            return false;
        }
        if (SocketAnswers(socket_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "cupsd did not answer on " + socket_ + " within " +
             std::to_string(testsupport::kReadyWait.count() / 1000) + " s; see " + root_ + "/log";
    // Keeps the folder, because the error text points to its logs.
    Stop(true);
    return false;
}

// Asks politely first, polling 100 times at 50 ms, about 5 seconds, before SIGKILL. The files are
// removed only after the process is reaped, so cupsd cannot write into a folder being deleted.
void TestCups::Stop(bool keep) {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (keep || getenv("ZARIX_KEEP_TESTCUPS") || root_.empty()) return;
    std::error_code ec;
    // A socket outside the root lives in its own temporary folder.
    if (!socket_.empty() && socket_.rfind(root_ + "/", 0) != 0) {
        // The slash added to root_ in the test matters: with root /tmp/a, a socket /tmp/a1/s
        // counts as outside, and /tmp/a1 is removed whole.
        fs::remove_all(fs::path(socket_).parent_path(), ec);
    }
    fs::remove_all(root_, ec);
}

bool TestCups::AddQueue(const std::string& name, QueueKind kind) {
    // Indexed by the enumerator's value, so the words must follow the order of QueueKind, and a
    // new kind needs its word here.
    const char* kinds[] = {"copy", "slow", "fail", "mono", "raw", "nocancel"};
    return RunScript({"add-queue", root_, name, kinds[static_cast<int>(kind)]});
}

// argv must not be empty. The tool gets socket_ as CUPS_SERVER, so it talks to this instance's
// scheduler.
bool TestCups::RunTool(const std::vector<std::string>& argv) {
    int status = Run(argv, root_ + "/log/tools.out", socket_);
    if (status != 0) error_ = argv[0] + " failed (status " + std::to_string(status) + ")";
    return status == 0;
}

ReceivedJob TestCups::Received(int jobId) const {
    ReceivedJob job;
    const std::string base = OutputDir() + "/job-" + std::to_string(jobId);
    std::ifstream args(base + ".args");
    // No file yet means the job has not arrived; found stays at its default, and a caller can ask
    // again later.
    if (!args) return job;
    job.found = true;
    // The path is derived from the job number alone; whether the document exists is not checked.
    job.documentPath = base + ".pdf";
    std::string line;
    while (std::getline(args, line)) {
        // Only the first equals sign splits, so "options=a=1 b=2" gives the key options and the
        // value "a=1 b=2", which ParseOptions takes apart.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "printer") {
            job.printer = value;
        } else if (key == "title") {
            job.title = value;
        } else if (key == "copies") {
            job.copies = std::atoi(value.c_str());
        } else if (key == "options") {
            job.options = ParseOptions(value);
        }
    }
    return job;
}

std::string TestCups::MakePdf(int pages, const std::string& name) {
    std::error_code ec;
    fs::create_directories(root_ + "/docs", ec);
    std::string path = root_ + "/docs/" + name;
    // A folder that could not be created shows up here as a failed write, and the caller gets an
    // empty path.
    return WriteTestPdf(path, pages) ? path : std::string();
}

std::string TestCups::PpdPath(QueueKind kind) const {
    switch (kind) {
        case QueueKind::Mono:
            return root_ + "/zarix-mono.ppd";
        case QueueKind::Raw:
            // A raw queue has no PPD, hence the empty path.
            return {};
        default:
            return root_ + "/zarix-test.ppd";
    }
}

// Builds the whole PDF in memory, since the cross-reference table needs the byte offset of each
// object. Object 1 is the catalog, 2 the page tree, and the pages follow from 3; two pages give
// Kids "3 0 R 4 0 R" and Count 2.
bool WriteTestPdf(const std::string& path, int pages) {
    if (pages < 1) return false;
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += (i ? " " : "") + std::to_string(3 + i) + " 0 R";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Must be taken before the object is appended. The header is 9 bytes long, so object 1
        // starts at offset 9.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // The table also counts the free entry 0: two pages make 4 objects and a size of 5.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t offset : offsets) {
        // The format demands exactly 20 bytes per entry, which the space before the newline
        // completes.
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    // Binary mode keeps line ends unchanged; any translation would shift the recorded offsets.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    // Flushing first lets an error that appears only when the buffer is written reach the result.
    return static_cast<bool>(file.flush());
}

void TestCupsEnvironment::SetUp() {
    TestCups& cups = TestCups::Instance();
    // A fatal failure here makes GoogleTest skip the tests, which could not work without the
    // server.
    ASSERT_TRUE(cups.Start()) << cups.LastError();
}

void TestCupsEnvironment::TearDown() {
    // After a failure the folder is kept for its logs; a later run of the same program clears it
    // in Start.
    bool failed = ::testing::UnitTest::GetInstance()->Failed();
    TestCups::Instance().Stop(failed);
}

}  // namespace zarixtest
