// The virtual printer end to end on a private cupsd: zarix-setup installs the
// backend and the queue, a `lp` job reaches the desktop-program stand-in of
// the user who printed it and no other, and uninstalling takes the queue and
// the backend away.  The backend's argument and folder rules are tabled
// first.
//
// The private cupsd runs as root here, as the system's does, and runs our
// root-owned backend as root, so the backend's own switch to the job's user
// is exercised for real by the job of "nobody".  Installing the backend and
// running stand-ins as other users needs root: the end-to-end test is
// skipped for anybody else.
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/fsutil/fsutil.h"
#include "platform/process/process.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/fakespooler.h"
#include "setup/backend/printhandover.h"
#include "setup/virtualprinter.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

const std::string kQueue = "岚柯智慧打印机";

std::string BuildDir() {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    return build ? build : ".";
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

// The desktop-program stand-in of one user.  Its runtime folder is
// "<runtimeRoot>/<uid>" as the session would have made it; or runtimeDir as
// given (made for the user when missing), and none at all when that is
// empty: the output then goes to outDir.
class StandIn {
public:
    StandIn(const std::string& program, const std::string& runtimeRoot, const struct passwd& user)
        : StandIn(program, user, runtimeRoot + "/" + std::to_string(user.pw_uid), "") {}
    StandIn(const std::string& program, const struct passwd& user, const std::string& runtimeDir,
            const std::string& outDir)
        : m_dir(runtimeDir), m_out((runtimeDir.empty() ? outDir : runtimeDir) + "/received.txt") {
        for (const std::string& folder : {runtimeDir, outDir}) {
            if (folder.empty()) continue;
            fs::create_directories(folder);
            if (::chown(folder.c_str(), user.pw_uid, user.pw_gid) != 0 || ::chmod(folder.c_str(), 0700) != 0)
                return;
        }
        const std::string env = runtimeDir.empty() ? "HOME=/" : "XDG_RUNTIME_DIR=" + m_dir;
        const uid_t uid = user.pw_uid;
        const gid_t gid = user.pw_gid;
        m_pid = ::fork();
        if (m_pid == 0) {
            char* const args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(m_out.c_str()),
                                  nullptr};
            char* const envp[] = {const_cast<char*>(env.c_str()), nullptr};
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
            ::execve(program.c_str(), args, envp);
            ::_exit(127);
        }
    }
    ~StandIn() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    bool WaitReady() const {
        return m_pid > 0 && WaitUntil([this] { return fs::exists(m_out + ".ready"); });
    }
    std::vector<std::string> Received() const { return Lines(m_out); }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    std::string m_out;
    pid_t m_pid = -1;
};

// A copy of the stand-in with the library it loads, in dir/standin: the
// build folder may lie in a folder that only root can enter (a clone in a
// "mktemp -d" folder), and the stand-in of another user must start.
std::string PlaceStandIn(const TempDir& dir) {
    const fs::path root = dir / "standin";
    fs::create_directories(root / "tests");
    fs::create_directories(root / "bin");
    // Named as the program, which is how the backend knows it.
    fs::copy_file(BuildDir() + "/tests/zarix_handover_standin", root / "tests/ZarixPrinter");
    for (const auto& e : fs::directory_iterator(BuildDir() + "/bin"))
        if (e.path().extension() == ".so") fs::copy_file(e.path(), root / "bin" / e.path().filename());
    for (const fs::path& p : {root, root / "tests", root / "bin"}) ::chmod(p.c_str(), 0755);
    return (root / "tests/ZarixPrinter").string();
}

int RunSetup(const TempDir& dir, const zarixtest::TestCups& cups, const std::vector<std::string>& args) {
    platform::SpawnOptions options;
    options.extraEnv = {"HOME=" + dir / "home",
                        "XDG_DATA_HOME=" + dir / "home/.local/share",
                        "XDG_CONFIG_HOME=" + dir / "home/.config",
                        "XDG_RUNTIME_DIR=" + dir / "setup-run",
                        "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                        "ZARIX_FAKE_SERVICE_DIR=" + dir / "services",
                        "CUPS_SERVER=" + cups.SocketPath(),
                        "ZARIX_CUPS_BACKEND_DIR=" + cups.Root() + "/bin/backend"};
    int code = -1;
    bool finished = false;
    if (!platform::RunAndWait(BuildDir() + "/bin/zarix-setup", args, 300000, &finished, &code, options))
        return -1;
    return finished ? code : -1;
}

// `lp <args>` run by user as that user, the document on its standard input;
// true when lp succeeded.  Its standard output (the job's id) goes to
// outputFile when one is named.
bool PrintAs(const struct passwd& user, const zarixtest::TestCups& cups, const std::vector<std::string>& args,
             const std::string& document, const std::string& outputFile = "") {
    const std::string server = "CUPS_SERVER=" + cups.SocketPath();
    std::vector<std::string> argv = {"lp"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    char* const envp[] = {const_cast<char*>(server.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                          nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(document.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) != 0) ::_exit(126);
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, 1) != 1) ::_exit(126);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
            ::_exit(126);
        ::execve("/usr/bin/lp", cargv.data(), envp);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The id in lp's "request id is <queue>-<id> (1 file(s))"; 0 when none.
int JobIdOf(const std::string& lpOutput) {
    const std::string kLead = "request id is ";
    const size_t at = lpOutput.find(kLead);
    if (at == std::string::npos) return 0;
    const std::string request =
        lpOutput.substr(at + kLead.size(), lpOutput.find(' ', at + kLead.size()) - at - kLead.size());
    const size_t dash = request.rfind('-');
    int id = 0;
    if (dash == std::string::npos) return 0;
    const char* begin = request.c_str() + dash + 1;
    const char* end = request.c_str() + request.size();
    auto [stop, ec] = std::from_chars(begin, end, id);
    return ec == std::errc() && stop == end ? id : 0;
}

// How a job ended as CUPS keeps it: its state (IPP job-state, 7 cancelled,
// 8 aborted, 9 completed) and the printer's message it ended with.
struct JobEnd {
    int state = 0;
    std::string message;
};

// Waits until the job has ended; state 0 when it did not within limit.
JobEnd WaitForJobEnd(const zarixtest::TestCups& cups, int jobId,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    JobEnd end;
    http_t* http = httpConnect2(cups.SocketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) return end;
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    WaitUntil(
        [&] {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
            ipp_t* response = cupsDoRequest(http, request, "/");
            int state = 0;
            if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                state = ippGetInteger(a, 0);
            if (state >= IPP_JSTATE_CANCELED) {
                end.state = state;
                if (ipp_attribute_t* a =
                        ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
                    end.message = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
            }
            ippDelete(response);
            return end.state != 0;
        },
        limit);
    httpClose(http);
    return end;
}

// The printer-state of a queue (IPP_PSTATE_*); 0 when it cannot be read.
int PrinterState(const zarixtest::TestCups& cups, const std::string& queue) {
    http_t* http = httpConnect2(cups.SocketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) return 0;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    ipp_t* response = cupsDoRequest(http, request, "/");
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    const int value = state ? ippGetInteger(state, 0) : 0;
    ippDelete(response);
    httpClose(http);
    return value;
}

// Held by a test while programs of nobody's run for it.  Those programs and
// nobody's fallback folder below /tmp are one for the whole machine, and a
// backend not narrowed to a test's folders hands a job of nobody's to the
// first program of nobody's it finds: one of another test program running
// at the same time (another build's tests on a busy machine), whose folder
// this test removes in turn.  The lock makes such tests take turns across
// every test program of the machine.
class NobodysProgramsTurn {
public:
    NobodysProgramsTurn() : m_lock("/tmp/zarix-test-nobodys-programs.lock") {}
    bool Held() const { return m_lock.IsLocked(); }

private:
    platform::FileLock m_lock;
};

// A listening socket of another user's program: whether anybody connected.
class PlantedListener {
public:
    PlantedListener(const std::string& path, uid_t owner) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (m_fd < 0 || path.size() >= sizeof addr.sun_path) return;
        path.copy(addr.sun_path, path.size());
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::listen(m_fd, 4) == 0 && ::chown(path.c_str(), owner, owner) == 0;
    }
    ~PlantedListener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Listening() const { return m_listening; }
    bool Connected() const {
        const int peer = ::accept(m_fd, nullptr, nullptr);
        if (peer >= 0) ::close(peer);
        return peer >= 0;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

}  // namespace

TEST(PrintHandOver, ParsesTheArgumentsCupsGives) {
    struct Row {
        const char* label;
        std::vector<const char*> argv;
        zarixbackend::ArgsKind kind;
    };
    using K = zarixbackend::ArgsKind;
    const Row rows[] = {
        {"no arguments: list devices", {"zarix"}, K::ListDevices},
        {"job on standard input", {"zarix", "12", "alice", "t", "1", ""}, K::Job},
        {"job with a file", {"zarix", "12", "alice", "t", "1", "", "/spool/d12"}, K::Job},
        {"too few", {"zarix", "12", "alice"}, K::Invalid},
        {"too many", {"zarix", "12", "alice", "t", "1", "", "/f", "x"}, K::Invalid},
        {"id not a number", {"zarix", "12a", "alice", "t", "1", ""}, K::Invalid},
        {"id zero", {"zarix", "0", "alice", "t", "1", ""}, K::Invalid},
        {"id negative", {"zarix", "-3", "alice", "t", "1", ""}, K::Invalid},
        {"id too large", {"zarix", "99999999999", "alice", "t", "1", ""}, K::Invalid},
        {"empty user", {"zarix", "12", "", "t", "1", ""}, K::Invalid},
    };
    for (const Row& row : rows) {
        zarixbackend::JobArgs job;
        EXPECT_EQ(zarixbackend::ParseBackendArgs(static_cast<int>(row.argv.size()), row.argv.data(), &job),
                  row.kind)
            << row.label;
    }
    zarixbackend::JobArgs job;
    const char* argv[] = {"zarix", "12", "alice", "title", "1", "", "/spool/d12"};
    ASSERT_EQ(zarixbackend::ParseBackendArgs(7, argv, &job), K::Job);
    EXPECT_EQ(job.jobId, 12);
    EXPECT_EQ(job.user, "alice");
    EXPECT_EQ(job.file, "/spool/d12");
}

TEST(PrintHandOver, TellsPdfFromOtherDocuments) {
    EXPECT_TRUE(zarixbackend::LooksLikePdf("%PDF-1.7\n", 9));
    EXPECT_FALSE(zarixbackend::LooksLikePdf("%!PS-Adobe", 10));
    EXPECT_FALSE(zarixbackend::LooksLikePdf("%PDF", 4));
}

// The document is named after the job's title, as a name that stays one
// file in the job's folder and is text the program can show.
TEST(PrintHandOver, NamesTheDocumentAfterTheJobsTitleSafely) {
    const std::string longTitle = std::string(193, 'a') + "季度";  // 200 bytes end inside "度"
    const struct {
        const char* label;
        std::string title;
        std::string name;
    } rows[] = {
        {"a title without ending", "季度 报告", "季度 报告.pdf"},
        {"its own ending kept as written", "Report.PDF", "Report.PDF"},
        {"another ending", "notes.docx", "notes.docx.pdf"},
        {"a path: its last part", "/home/a/../b/plan.pdf", "plan.pdf"},
        {"a folder's parts alone", "../..", "_..pdf"},
        {"hidden", ".profile", "_profile.pdf"},
        {"control characters and a backslash", "a\nb\tc\\d", "a_b_c_d.pdf"},
        {"bytes that are not UTF-8", "a\xff\xc3(b\xed\xa0\x80", "a__(b___.pdf"},
        {"too long: cut at a character's end", longTitle, std::string(193, 'a') + "季.pdf"},
        {"nothing left", "", "job-7.pdf"},
        {"an ending alone", ".pdf", "job-7.pdf"},
        {"a title ending in a slash", "docs/", "job-7.pdf"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(zarixbackend::HandOverDocumentName(row.title, 7), row.name) << row.label;
        EXPECT_LE(zarixbackend::HandOverDocumentName(row.title, 7).size(),
                  zarixbackend::kMaxDocumentNameBytes)
            << row.label;
    }
}

// The backend as CUPS runs it (as root) for jobs of "nobody", whose program
// runs with its runtime folder elsewhere or with none: the document reaches
// that program wherever it listens, and never a folder that is not the
// user's own and private.
TEST(PrintHandOver, ReachesTheUsersProgramWhereverItsRuntimeFolderIsAndOnlyThere) {
    if (::geteuid() != 0) GTEST_SKIP() << "taking on the job's user and running other users needs root";
    const NobodysProgramsTurn turn;
    ASSERT_TRUE(turn.Held());
    struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    const struct passwd nobody = *entry;
    const std::string fallback = "/tmp/zarixprinter-" + std::to_string(nobody.pw_uid);
    struct RemoveFallback {
        std::string path;
        ~RemoveFallback() { fs::remove_all(path); }
    } removeFallback{fallback};

    TempDir dir("zarixhandover");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string standIn = PlaceStandIn(dir);
    const std::string document = dir.Write("doc.pdf", "%PDF-1.4\n%%EOF\n");
    // The backend's standard error is the job's log.
    auto runBackend = [&](const std::string& user, std::string* log) {
        int code = -1;
        platform::RunAndCapture("/bin/sh",
                                {"-c", "exec \"$0\" \"$@\" 2>&1", BuildDir() + "/bin/zarix-backend", "41",
                                 user, "title", "1", "", document},
                                60000, log, &code);
        return code;
    };

    enum class Change { None, FolderOpenToOthers, FolderOfAnotherUser };
    const struct {
        const char* label;
        bool runtimeFolder;  // the program has one (elsewhere than /run/user)
        Change change;       // made to the program's folder once it runs
        bool delivered;
    } rows[] = {
        {"runtime folder elsewhere", true, Change::None, true},
        {"no runtime folder: the fallback below /tmp", false, Change::None, true},
        {"program folder open to others", true, Change::FolderOpenToOthers, false},
        {"fallback folder open to others", false, Change::FolderOpenToOthers, false},
        {"fallback folder of another user", false, Change::FolderOfAnotherUser, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(fallback);
        const std::string caseDir = dir / ("case" + std::to_string(n++));
        const std::string runtime = row.runtimeFolder ? caseDir + "/run" : std::string();
        const std::string programFolder = row.runtimeFolder ? runtime + "/zarixprinter" : fallback;
        StandIn program(standIn, nobody, runtime, caseDir + "/out");
        ASSERT_TRUE(program.WaitReady());
        if (row.change == Change::FolderOpenToOthers) {
            ASSERT_EQ(::chmod(programFolder.c_str(), 0755), 0);
        }
        if (row.change == Change::FolderOfAnotherUser) {
            ASSERT_EQ(::chown(programFolder.c_str(), 1, 1), 0);
        }

        std::string log;
        EXPECT_EQ(runBackend("nobody", &log), row.delivered ? 0 : 5) << log;
        if (row.delivered) {
            ASSERT_TRUE(WaitUntil([&] { return program.Received().size() == 1; })) << log;
            const std::vector<std::string> fields = Fields(program.Received().at(0));
            ASSERT_EQ(fields.size(), 4u);
            EXPECT_EQ(fields[0].rfind(programFolder + "/print/job-41-", 0), 0u) << fields[0];
            EXPECT_EQ(fs::path(fields[0]).filename().string(), "title.pdf") << fields[0];
            EXPECT_EQ(fields[1], std::to_string(nobody.pw_uid));
            EXPECT_EQ(fields[2], "600");
            EXPECT_EQ(ReadFile(fields[0]), ReadFile(document));
        } else {
            // The job's log says which folder was refused; nothing was
            // written into it.
            EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
            EXPECT_NE(log.find(programFolder), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(programFolder + "/print"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(program.Received().empty());
        }
    }

    // A user name with a line break stays on one line of the job's log.
    std::string log;
    EXPECT_EQ(runBackend("no\nERROR: body", &log), 5);
    EXPECT_EQ(log, "ERROR: 未知的用户 no?ERROR: body\n");
}

// The road a user has: zarix-setup installs the virtual printer on a
// scheduler with no narrowing of where the backend looks, and a document
// printed with `lp` by "nobody" reaches nobody's program with its runtime
// folder elsewhere and with none (the fallback below /tmp).  A fallback
// folder that another user put in place of the program's, with that user's
// program listening in it, is refused: the job is cancelled with the reason
// as its printer's message, and the other program hears nothing.
TEST(VirtualPrinter, AJobPrintedWithLpReachesTheUsersProgramWhereverItsRuntimeFolderIs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the root-owned backend and running other users needs root";
    const NobodysProgramsTurn turn;
    ASSERT_TRUE(turn.Held());
    struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    const struct passwd nobody = *entry;
    entry = ::getpwnam("daemon");
    ASSERT_NE(entry, nullptr);
    const uid_t otherUser = entry->pw_uid;
    const std::string fallback = "/tmp/zarixprinter-" + std::to_string(nobody.pw_uid);
    struct RemoveFallback {
        std::string path;
        ~RemoveFallback() {
            fs::remove_all(path);
            fs::remove_all(path + ".gone");
        }
    } removeFallback{fallback};

    zarixtest::TestCups cups("vplp");
    ASSERT_TRUE(cups.Start()) << cups.LastError();
    struct KeepLogsOnFailure {
        zarixtest::TestCups& cups;
        ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
    } keep{cups};
    TempDir dir("zarixvplp");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directories(dir / "setup-run");
    const std::string target = dir / "home/ZarixPrinter";
    ASSERT_EQ(RunSetup(dir, cups,
                       {"install", "--silent", "--dir", target, "--no-service", "--no-shortcut", "--no-menu",
                        "--no-autostart", "--printer"}),
              0);
    const std::string standIn = PlaceStandIn(dir);
    const std::string document = cups.MakePdf(2, "printed.pdf");
    ::chmod(document.c_str(), 0644);

    enum class Folder { Elsewhere, None, PlantedByAnother };
    const struct {
        const char* label;
        Folder folder;
    } rows[] = {
        {"runtime folder elsewhere than /run/user", Folder::Elsewhere},
        {"no runtime folder: the fallback below /tmp", Folder::None},
        {"the fallback replaced by another user's, whose program listens there", Folder::PlantedByAnother},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        fs::remove_all(fallback);
        fs::remove_all(fallback + ".gone");
        const std::string caseDir = dir / ("case" + std::to_string(n++));
        const std::string runtime = row.folder == Folder::Elsewhere ? caseDir + "/elsewhere/run" : "";
        const std::string programFolder = runtime.empty() ? fallback : runtime + "/zarixprinter";
        fs::create_directories(caseDir);
        ::chmod(caseDir.c_str(), 0755);
        StandIn program(standIn, nobody, runtime, caseDir + "/out");
        ASSERT_TRUE(program.WaitReady());
        std::unique_ptr<PlantedListener> planted;
        if (row.folder == Folder::PlantedByAnother) {
            // The program's folder went (as a cleaner of /tmp takes it) and
            // another user made one of that name.
            ASSERT_EQ(::rename(fallback.c_str(), (fallback + ".gone").c_str()), 0);
            ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
            ASSERT_EQ(::chown(fallback.c_str(), otherUser, otherUser), 0);
            planted = std::make_unique<PlantedListener>(fallback + "/ZarixPrinter_Class.sock", otherUser);
            ASSERT_TRUE(planted->Listening());
        }

        const std::string lpOutput = caseDir + "/lp.out";
        ASSERT_TRUE(PrintAs(nobody, cups, {"-d", kQueue, "-t", "季度 报告"}, document, lpOutput));
        const int jobId = JobIdOf(ReadFile(lpOutput));
        ASSERT_GT(jobId, 0) << ReadFile(lpOutput);
        const JobEnd end = WaitForJobEnd(cups, jobId);
        if (row.folder != Folder::PlantedByAnother) {
            EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
            ASSERT_TRUE(WaitUntil([&] { return program.Received().size() == 1; }))
                << "see " << cups.Root() << "/log/error_log";
            const std::vector<std::string> fields = Fields(program.Received().at(0));
            ASSERT_EQ(fields.size(), 4u);
            // In a folder of its own, named as the job's title, which the
            // program lists.
            EXPECT_EQ(fields[0].rfind(programFolder + "/print/job-" + std::to_string(jobId) + "-", 0), 0u)
                << fields[0];
            EXPECT_EQ(fs::path(fields[0]).filename().string(), "季度 报告.pdf") << fields[0];
            EXPECT_EQ(fields[1], std::to_string(nobody.pw_uid));
            EXPECT_EQ(ReadFile(fields[0]), ReadFile(document));
        } else {
            EXPECT_EQ(end.state, IPP_JSTATE_CANCELED) << end.message;
            EXPECT_NE(end.message.find(fallback + " 不是该用户私有的文件夹"), std::string::npos)
                << end.message;
            EXPECT_FALSE(planted->Connected());
            EXPECT_FALSE(fs::exists(fallback + "/print"));
            EXPECT_TRUE(program.Received().empty());
        }
    }
    ASSERT_EQ(RunSetup(dir, cups, {"uninstall", "--silent"}), 0);
}

TEST(VirtualPrinter, AQueueThatCannotBeDeletedIsRetriedWhileTheUserAsks) {
    struct Row {
        const char* label;
        bool queueThere;
        bool canAsk;                // a shown wizard to ask in
        std::vector<bool> answers;  // OK per prompt; the scheduler is back after the last OK
        int result;
        bool queueLeft;
    };
    const Row rows[] = {
        {"OK once the scheduler is back", true, true, {true}, 0, false},
        {"OK twice, back after the second", true, true, {true, true}, 0, false},
        {"Cancel", true, true, {false}, 1, true},
        {"OK, then Cancel", true, true, {true, false}, 1, true},
        {"silent: no prompt, no retry", true, false, {}, 1, true},
        {"no queue: nothing to ask", false, true, {}, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        platform::FakeSpooler spooler;
        if (row.queueThere) {
            spooler.PutPrinter(platform::FakeSpooler::MakePrinter(kVirtualPrinterName));
            spooler.SetServerAvailable(false);
        }
        std::vector<std::wstring> prompts;
        VirtualPrinterTarget target;
        target.spooler = &spooler;
        if (row.canAsk) {
            target.askRetry = [&](const std::wstring& prompt) {
                prompts.push_back(prompt);
                const size_t asked = prompts.size();
                if (asked > row.answers.size()) return false;
                // The last OK comes once the scheduler answers again.
                if (asked == row.answers.size() && row.answers.back()) spooler.SetServerAvailable(true);
                return static_cast<bool>(row.answers[asked - 1]);
            };
        }
        TempDir backends("zarixbackends");
        target.backendDir = backends.path();
        EXPECT_EQ(UninstallVirtualPrinter(target), row.result);
        EXPECT_EQ(prompts.size(), row.answers.size());
        for (const std::wstring& p : prompts) EXPECT_EQ(p, kVirtualPrinterDeletePrompt);
        spooler.SetServerAvailable(true);
        platform::LocalPrinter left;
        EXPECT_EQ(spooler.GetPrinter(kVirtualPrinterName, &left) == platform::SpoolerError::Ok,
                  row.queueLeft);
    }
}

TEST(VirtualPrinter, TheBackendIsTrustedOnlyWhenNoOtherUserCanReplaceIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "making files of root and of other users needs root";
    TempDir dir("zarixbackend");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const struct {
        const char* label;
        mode_t folderMode;  // the folder holding the backend
        mode_t fileMode;
        uid_t fileOwner;
        bool trusted;
    } rows[] = {
        {"root's file in root's folder", 0755, 0700, 0, true},
        {"folder others may write", 0777, 0700, 0, false},
        {"sticky folder others may write (as /tmp)", 01777, 0700, 0, true},
        {"folder the group may write", 0775, 0700, 0, false},
        {"file others may write", 0755, 0702, 0, false},
        {"file not executable", 0755, 0600, 0, false},
        {"file of another user", 0755, 0700, 65534, false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const fs::path folder = dir / ("f" + std::to_string(n++));
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        const fs::path file = folder / "zarix";
        std::ofstream(file) << "#!/bin/sh\n";
        ASSERT_EQ(::chown(file.c_str(), row.fileOwner, 0), 0);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        EXPECT_EQ(IsSafeBackendFile(file.string()), row.trusted);
    }
    EXPECT_FALSE(IsSafeBackendFile("relative/zarix"));
    EXPECT_FALSE(IsSafeBackendFile(dir / "missing"));
}

// A user's install without the backend in place says so, and the command
// it gives root puts the backend where the user's next install finds it
// safe, from a folder of any name.
TEST(VirtualPrinter, AUsersInstallGivesTheCommandRootRunsForTheBackend) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing as another user and then as root needs root";
    struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    const uid_t nobodyUid = entry->pw_uid;
    const gid_t nobodyGid = entry->pw_gid;
    for (const char* name : {"ZarixPrinter", "it's mine $HOME"}) {
        SCOPED_TRACE(name);
        TempDir dir("zarixrootcmd");
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string driver = dir / name;
        dir.Write(std::string(name) + "/" + kVirtualPrinterPpd, "*PPD-Adobe: \"4.3\"\n");
        dir.Write(std::string(name) + "/" + kVirtualPrinterBackendProgram, "#!/bin/sh\nexit 0\n");
        ::chmod(driver.c_str(), 0755);
        fs::create_directories(dir / "backend");
        ::chmod((dir / "backend").c_str(), 0755);
        platform::FakeSpooler spooler;
        VirtualPrinterTarget target;
        target.spooler = &spooler;
        target.backendDir = dir / "backend";
        // The install as nobody, in a child of that user.
        auto installAsNobody = [&] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0 || ::setuid(nobodyUid) != 0)
                    ::_exit(126);
                ::_exit(InstallVirtualPrinter(driver, target));
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        };
        EXPECT_EQ(installAsNobody(), kVirtualPrinterNeedsRoot);

        int code = -1;
        bool finished = false;
        ASSERT_TRUE(platform::RunAndWait("/bin/sh", {"-c", VirtualPrinterRootCommand(driver, target)}, 60000,
                                         &finished, &code));
        EXPECT_EQ(code, 0) << VirtualPrinterRootCommand(driver, target);
        EXPECT_TRUE(IsSafeBackendFile(dir / "backend/zarix"));
        EXPECT_EQ(ReadFile(dir / "backend/zarix"), "#!/bin/sh\nexit 0\n");
        // (The fake scheduler then adds a queue without the driver's name,
        // which the install refuses; the backend no longer stops it.)
        EXPECT_NE(installAsNobody(), kVirtualPrinterNeedsRoot);
    }
}

namespace {

// A driver folder for InstallVirtualPrinter: the real PPD and a backend that
// appends "<user> <title>" of each job it is given to delivered (it runs as
// root).
std::string PlaceDriver(const TempDir& dir, const std::string& delivered) {
    dir.Write(std::string("driver/") + kVirtualPrinterPpd,
              ReadFile(BuildDir() + "/bin/" + kVirtualPrinterPpd));
    dir.Write(std::string("driver/") + kVirtualPrinterBackendProgram,
              "#!/bin/sh\n[ $# -ge 5 ] && echo \"$2 $3\" >> '" + delivered + "'\nexit 0\n");
    return dir / "driver";
}

// Rewrites the private scheduler's configuration and starts it again with
// the queues and jobs it had.
bool ChangeConfiguration(zarixtest::TestCups& cups, const std::function<void(std::string&)>& change) {
    const std::string conf = cups.Root() + "/conf/cupsd.conf";
    std::string text = ReadFile(conf);
    change(text);
    cups.Stop(true);
    std::ofstream(conf, std::ios::trunc) << text;
    return cups.Resume();
}

// A TCP port of the loopback address that nothing listens on now; 0 when
// none is found.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    const bool found = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
    if (fd >= 0) ::close(fd);
    return found ? ntohs(addr.sin_port) : 0;
}

// Whether something accepts connections on a TCP port of the loopback
// address.
bool LoopbackPortAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool answers = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return answers;
}

// InstallVirtualPrinter run as when CUPS_SERVER names the scheduler's TCP
// port, with root's certificate for administering it where the scheduler
// keeps it.  libcups reads both from the environment once per thread: the
// install runs on a thread of its own.
int InstallOverTcp(const std::string& driver, const zarixtest::TestCups& cups, int port) {
    const testsupport::ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(port));
    const testsupport::ScopedEnv state("CUPS_STATEDIR", cups.Root() + "/state");
    int result = -1;
    std::thread([&] {
        VirtualPrinterTarget target;
        target.backendDir = cups.Root() + "/bin/backend";
        result = InstallVirtualPrinter(driver, target);
    }).join();
    return result;
}

// Edits of the private scheduler's policy "authenticated".
void RemovePolicy(std::string& text) {
    const size_t begin = text.find("<Policy authenticated>");
    const std::string endTag = "</Policy>\n";
    if (begin != std::string::npos) text.erase(begin, text.find(endTag, begin) + endTag.size() - begin);
}
void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}
// Create-Job falls to the policy's <Limit All>, which asks nobody who they
// are, while Print-Job still authenticates: `lp -U <another user>` (a
// Create-Job and a Send-Document) is taken in that user's name.
void CreateJobOpen(std::string& text) {
    Replace(text, "<Limit Create-Job Print-Job", "<Limit Print-Job");
}

}  // namespace

// A scheduler on which the queue would take a request that makes or fills a
// job without asking who sends it gets no queue at all: the backend would
// deliver to whichever user a job names.  Its policy "authenticated" may be
// missing, resolve to AuthType None, or leave one such request out of what
// it authenticates, as an administrator's edit may; a queue made by an
// earlier install is deleted too once that is so.  Over TCP the scheduler
// answers the probe alike, but takes the probe's own job only with a
// password, so no queue is made either way.
TEST(VirtualPrinter, NoQueueIsLeftWhereTheSchedulerCannotAuthenticateItsUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing the root-owned backend needs root";
    const auto none = [](std::string&) {};
    const struct {
        const char* label;
        std::function<void(std::string&)> change;
        bool overTcp;
        bool installedBefore;  // on the stock policy, which is then changed
        int result;
    } rows[] = {
        {"no policy of that name", RemovePolicy, false, false, 1},
        {"the policy's AuthType resolves to None",
         [](std::string& text) { Replace(text, "AuthType Basic", "AuthType Default"); }, false, false,
         kVirtualPrinterUnauthenticated},
        {"Create-Job taken from anybody, Print-Job authenticated", CreateJobOpen, false, false,
         kVirtualPrinterUnauthenticated},
        {"Send-Document taken from anybody in the job owner's name",
         [](std::string& text) { Replace(text, "<Limit Send-Document Send-URI", "<Limit Send-URI"); }, false,
         false, kVirtualPrinterUnauthenticated},
        // AuthType Default is None on this server: a user who names "nobody"
        // gives nobody's job a document, and the probe, in the name of its
        // job's owner, is answered 401 asking for no scheme.
        {"Send-Document taken from a user it names, who is not asked who they are",
         [](std::string& text) {
             Replace(text, "<Limit Send-Document Send-URI",
                     "<Limit Send-Document>\n    AuthType Default\n    Require user nobody\n  </Limit>\n  "
                     "<Limit Send-URI");
         },
         false, false, kVirtualPrinterUnauthenticated},
        {"the open queue of an earlier install, Create-Job taken from anybody since", CreateJobOpen, false,
         true, kVirtualPrinterUnauthenticated},
        {"Create-Job taken from anybody, over TCP", CreateJobOpen, true, false,
         kVirtualPrinterUnauthenticated},
        {"the stock policy over TCP", none, true, false, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        zarixtest::TestCups cups("vpnopolicy");
        ASSERT_TRUE(cups.Start()) << cups.LastError();
        struct KeepLogsOnFailure {
            zarixtest::TestCups& cups;
            ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
        } keep{cups};
        const int port = row.overTcp ? FreeLoopbackPort() : 0;
        ASSERT_TRUE(!row.overTcp || port > 0);
        // Over TCP root administers the scheduler with a certificate of the
        // server's default AuthType, which the policy's Basic takes only
        // when it is the stock Basic too.
        auto listen = [port](std::string& text) {
            if (port == 0) return;
            Replace(text, "DefaultAuthType None", "DefaultAuthType Basic");
            text += "Listen 127.0.0.1:" + std::to_string(port) + "\n";
        };

        TempDir dir("zarixnopolicy");
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string driver = PlaceDriver(dir, dir / "delivered.txt");
        platform::CupsSpooler spooler(cups.SocketPath());
        VirtualPrinterTarget target;
        target.spooler = &spooler;
        target.backendDir = cups.Root() + "/bin/backend";
        if (row.installedBefore) {
            ASSERT_EQ(InstallVirtualPrinter(driver, target), 0);
        }
        ASSERT_TRUE(ChangeConfiguration(cups, [&](std::string& text) {
            row.change(text);
            listen(text);
        })) << cups.LastError();
        // The scheduler is waited for on its socket; its TCP port may come
        // a moment later.
        ASSERT_TRUE(port == 0 ||
                    WaitUntil([port] { return LoopbackPortAnswers(port); }, std::chrono::seconds(10)))
            << "see " << cups.Root() << "/log/error_log";
        EXPECT_EQ(row.overTcp ? InstallOverTcp(driver, cups, port) : InstallVirtualPrinter(driver, target),
                  row.result);
        platform::LocalPrinter queue;
        EXPECT_EQ(spooler.GetPrinter(kVirtualPrinterName, &queue), platform::SpoolerError::NotFound);
    }
}

namespace {

// The spooler of the install, with a user who sends a job in another user's
// name the moment each queue-adding request has been answered.
class AttackedSpooler : public platform::CupsSpooler {
public:
    using CupsSpooler::CupsSpooler;
    std::function<void()> afterAdd;
    platform::SpoolerError AddPrinter(const platform::PrinterDefinition& printer) override {
        const platform::SpoolerError error = CupsSpooler::AddPrinter(printer);
        if (afterAdd) afterAdd();
        return error;
    }
};

}  // namespace

// A user ("daemon") who sends jobs in another user's name ("nobody") while
// root installs the virtual printer has none of them taken: not in the
// moment the queue has just been made, and not one that an earlier queue of
// that name, open to everybody, holds, however long the setup takes to its
// next request.  Nothing reaches the backend in nobody's name but nobody's
// own job.
TEST(VirtualPrinter, NoJobInAnotherUsersNameIsTakenWhileTheQueueIsMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the root-owned backend and printing as other users needs root";
    struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    const struct passwd nobody = *entry;
    entry = ::getpwnam("daemon");
    ASSERT_NE(entry, nullptr);
    const struct passwd attacker = *entry;

    zarixtest::TestCups cups("vprace");
    ASSERT_TRUE(cups.Start()) << cups.LastError();
    struct KeepLogsOnFailure {
        zarixtest::TestCups& cups;
        ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
    } keep{cups};
    TempDir dir("zarixvprace");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string delivered = cups.Root() + "/out/delivered.txt";
    const std::string driver = PlaceDriver(dir, delivered);
    const std::string document = cups.MakePdf(1, "race.pdf");
    const std::string lpOutput = dir / "lp.out";
    auto inNobodysName = [&] {
        return PrintAs(attacker, cups, {"-U", "nobody", "-t", "forged", "-d", kQueue}, document, lpOutput);
    };

    enum class Before { Nothing, OtherDevice, EarlierInstall };
    const struct {
        const char* label;
        Before before;
    } rows[] = {
        {"no queue before", Before::Nothing},
        {"a queue of that name on another device, open to all", Before::OtherDevice},
        {"the queue of an earlier install under the default policy", Before::EarlierInstall},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        cups.RunTool({"lpadmin", "-x", kQueue});
        ::unlink(delivered.c_str());
        if (row.before != Before::Nothing) {
            const bool other = row.before == Before::OtherDevice;
            ASSERT_TRUE(cups.RunTool(
                {"lpadmin", "-p", kQueue, "-v", other ? "zarixtest:/copy" : "zarix:/ZARIX_ZarixPrinter:",
                 "-P", other ? cups.PpdPath(zarixtest::QueueKind::Copy) : driver + "/" + kVirtualPrinterPpd,
                 "-E"}));
            // The job waits on the stopped queue for the install.
            ASSERT_TRUE(cups.RunTool({"cupsdisable", kQueue}));
            ASSERT_TRUE(inNobodysName());
        }
        const int heldJob = row.before == Before::Nothing ? 0 : JobIdOf(ReadFile(lpOutput));
        ASSERT_TRUE(row.before == Before::Nothing || heldJob > 0);
        AttackedSpooler spooler(cups.SocketPath());
        std::vector<bool> taken;
        spooler.afterAdd = [&] {
            taken.push_back(inNobodysName());
            // The held job gets all the time it needs before the setup's
            // next request, as on a busy machine: unless the queue was left
            // stopped, it is waited for until it has ended.
            if (heldJob > 0 && PrinterState(cups, kQueue) != IPP_PSTATE_STOPPED) WaitForJobEnd(cups, heldJob);
        };
        VirtualPrinterTarget target;
        target.spooler = &spooler;
        target.backendDir = cups.Root() + "/bin/backend";
        ASSERT_EQ(InstallVirtualPrinter(driver, target), 0);
        for (bool t : taken) EXPECT_FALSE(t);
        EXPECT_FALSE(inNobodysName());

        // nobody's own job goes through, after whatever the queue still
        // held: once it is delivered, everything before it was too.
        ASSERT_TRUE(cups.RunTool({"cupsenable", kQueue}));
        ASSERT_TRUE(PrintAs(nobody, cups, {"-t", "own", "-d", kQueue}, document));
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> lines = Lines(delivered);
            return std::find(lines.begin(), lines.end(), "nobody own") != lines.end();
        })) << "see "
            << cups.Root() << "/log/error_log";
        EXPECT_EQ(Lines(delivered), std::vector<std::string>{"nobody own"});
    }
}

// A user's install over the queue of root's, right and open under the
// authenticated policy, succeeds without the rights to make a queue and
// leaves it as it is: a job it holds stays and prints, and the probe of its
// policy leaves nothing that prints.
TEST(VirtualPrinter, AUsersInstallOverTheRightOpenQueueKeepsItsJobs) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the root-owned backend and printing as other users needs root";
    struct passwd* entry = ::getpwnam("nobody");
    ASSERT_NE(entry, nullptr);
    const struct passwd nobody = *entry;
    zarixtest::TestCups cups("vpagain");
    ASSERT_TRUE(cups.Start()) << cups.LastError();
    struct KeepLogsOnFailure {
        zarixtest::TestCups& cups;
        ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
    } keep{cups};
    // The user's install checks the backend in the test scheduler's folder,
    // under the build folder: in a clone that others may not enter (one made
    // with mktemp -d) that user cannot reach it.
    for (std::filesystem::path p = cups.Root(); p != p.parent_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << p << " may not be entered by other users";
    }
    TempDir dir("zarixvpagain");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string delivered = cups.Root() + "/out/delivered.txt";
    const std::string driver = PlaceDriver(dir, delivered);
    platform::CupsSpooler spooler(cups.SocketPath());
    VirtualPrinterTarget target;
    target.spooler = &spooler;
    target.backendDir = cups.Root() + "/bin/backend";
    ASSERT_EQ(InstallVirtualPrinter(driver, target), 0);

    ASSERT_TRUE(cups.RunTool({"cupsdisable", kQueue}));
    ASSERT_TRUE(PrintAs(nobody, cups, {"-t", "kept", "-d", kQueue}, cups.MakePdf(1, "kept.pdf")));
    // The install as nobody, in a child of that user; libcups takes the user
    // it names once per thread, so the install runs on a thread of its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.pw_gid) != 0 || ::setuid(nobody.pw_uid) != 0)
            ::_exit(126);
        int result = 125;
        std::thread([&] { result = InstallVirtualPrinter(driver, target); }).join();
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(cups.RunTool({"cupsenable", kQueue}));
    ASSERT_TRUE(WaitUntil([&] { return !Lines(delivered).empty(); }))
        << "see " << cups.Root() << "/log/error_log";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Lines(delivered), std::vector<std::string>{"nobody kept"});
}

TEST(VirtualPrinter, InstalledByZarixSetupHandsEachJobToThePrintingUsersProgramOnly) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "installing the root-owned backend and running other users needs root";
    // Its backend looks only below this test's folders, but its program of
    // nobody's is seen by the backends of the other tests.
    const NobodysProgramsTurn turn;
    ASSERT_TRUE(turn.Held());
    struct passwd* nobodyEntry = ::getpwnam("nobody");
    ASSERT_NE(nobodyEntry, nullptr);
    const struct passwd nobody = *nobodyEntry;
    struct passwd* rootEntry = ::getpwuid(0);
    ASSERT_NE(rootEntry, nullptr);
    const struct passwd root = *rootEntry;

    zarixtest::TestCups cups("vp");
    ASSERT_TRUE(cups.Start()) << cups.LastError();
    // The scheduler's folder (its logs) stays after a failure.
    struct KeepLogsOnFailure {
        zarixtest::TestCups& cups;
        ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
    } keep{cups};
    TempDir dir("zarixvp");
    fs::create_directories(dir / "setup-run");
    // The users' runtime folders lie below; each user must reach its own.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string runtimeRoot = dir / "run";
    fs::create_directories(runtimeRoot);
    ::chmod(runtimeRoot.c_str(), 0755);
    // The test's setting reaches the backend only through the scheduler's
    // own configuration.
    std::ofstream(cups.Root() + "/conf/cups-files.conf", std::ios::app)
        << "SetEnv ZARIX_BACKEND_RUNTIME_ROOT " << runtimeRoot << "\n";
    ASSERT_TRUE(cups.Restart()) << cups.LastError();

    // A queue of the printer's name on another device and driver is there
    // before: the setup makes it right rather than leave it.
    ASSERT_TRUE(cups.RunTool({"lpadmin", "-p", kQueue, "-v", "zarixtest:/copy", "-P",
                              cups.PpdPath(zarixtest::QueueKind::Copy), "-E"}));
    const std::string target = dir / "home/ZarixPrinter";
    ASSERT_EQ(RunSetup(dir, cups,
                       {"install", "--silent", "--dir", target, "--no-service", "--no-shortcut", "--no-menu",
                        "--no-autostart", "--printer"}),
              0);

    // The queue with our port and driver, on our backend.
    platform::CupsSpooler spooler(cups.SocketPath());
    platform::LocalPrinter queue;
    ASSERT_EQ(spooler.GetPrinter(SOUI::Utf8ToWide(kQueue), &queue), platform::SpoolerError::Ok);
    EXPECT_EQ(queue.info2.pPortName, L"ZARIX_ZarixPrinter:");
    EXPECT_EQ(queue.info2.pDriverName, L"ZarixPrinter Driver");
    const std::string backend = cups.Root() + "/bin/backend/zarix";
    struct stat st {};
    ASSERT_EQ(::lstat(backend.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(ReadFile(backend), ReadFile(target + "/zarix-backend"));

    const std::string standIn = PlaceStandIn(dir);
    StandIn rootProgram(standIn, runtimeRoot, root);
    StandIn nobodyProgram(standIn, runtimeRoot, nobody);
    ASSERT_TRUE(rootProgram.WaitReady());
    ASSERT_TRUE(nobodyProgram.WaitReady());

    const std::string rootDoc = cups.MakePdf(1, "root-doc.pdf");
    const std::string nobodyDoc = cups.MakePdf(3, "nobody-doc.pdf");
    ASSERT_NE(ReadFile(rootDoc), ReadFile(nobodyDoc));
    ASSERT_TRUE(cups.RunTool({"lp", "-d", kQueue, rootDoc}));
    ASSERT_TRUE(PrintAs(nobody, cups, {"-d", kQueue}, nobodyDoc));
    ASSERT_TRUE(WaitUntil([&] {
        return rootProgram.Received().size() == 1 && nobodyProgram.Received().size() == 1;
    })) << "see "
        << cups.Root() << "/log/error_log";

    // Each document is a private file of its user, in that user's folder,
    // which that user's program can read.
    struct Expect {
        const char* label;
        const StandIn& program;
        uid_t uid;
        std::string document;
    };
    const Expect expects[] = {{"root's job", rootProgram, 0, rootDoc},
                              {"nobody's job", nobodyProgram, nobody.pw_uid, nobodyDoc}};
    for (const Expect& e : expects) {
        const std::vector<std::string> fields = Fields(e.program.Received().at(0));
        ASSERT_EQ(fields.size(), 4u) << e.label;
        EXPECT_EQ(fields[0].rfind(e.program.Dir() + "/zarixprinter/print/job-", 0), 0u)
            << e.label << ": " << fields[0];
        EXPECT_EQ(fields[1], std::to_string(e.uid)) << e.label;
        EXPECT_EQ(fields[2], "600") << e.label;
        EXPECT_EQ(fields[3], "1") << e.label;
        EXPECT_EQ(ReadFile(fields[0]), ReadFile(e.document)) << e.label;
    }

    // A job submitted in another user's name is refused: the queue takes
    // jobs only from users the scheduler authenticated.
    EXPECT_FALSE(PrintAs(nobody, cups, {"-U", "root", "-d", kQueue}, nobodyDoc));
    EXPECT_FALSE(PrintAs(nobody, cups, {"-U", "daemon", "-d", kQueue}, nobodyDoc));

    // A user without a running program: the job is cancelled, reaches
    // nobody else, and the queue goes on with the next job.
    struct passwd* daemonEntry = ::getpwnam("daemon");
    ASSERT_NE(daemonEntry, nullptr);
    ASSERT_TRUE(PrintAs(*daemonEntry, cups, {"-d", kQueue}, nobodyDoc));
    ASSERT_TRUE(cups.RunTool({"lp", "-d", kQueue, rootDoc}));
    ASSERT_TRUE(WaitUntil([&] { return rootProgram.Received().size() == 2; }));
    EXPECT_EQ(nobodyProgram.Received().size(), 1u);
    EXPECT_EQ(ReadFile(Fields(rootProgram.Received().at(1)).at(0)), ReadFile(rootDoc));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rootProgram.Received().size(), 2u);
    EXPECT_FALSE(fs::exists(runtimeRoot + "/" + std::to_string(::getpwnam("daemon")->pw_uid)));

    // Uninstalling takes the queue and the backend away.
    ASSERT_EQ(RunSetup(dir, cups, {"uninstall", "--silent"}), 0);
    EXPECT_EQ(spooler.GetPrinter(SOUI::Utf8ToWide(kQueue), &queue), platform::SpoolerError::NotFound);
    EXPECT_FALSE(fs::exists(backend));
    EXPECT_FALSE(fs::exists(target + "/zarix-backend"));
}
