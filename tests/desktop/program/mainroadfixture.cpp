/*
 * Gives a test a complete, private print road: SetUp builds the program folder, settings and
 * notify socket, StartSignedInService prepares the account and starts the service, and TearDown
 * kills what still runs. The free functions above the fixture start processes and follow them,
 * through waitpid for this process's own children and through /proc for others. Environment()
 * turns the folders under run into variables, which Spawn lays over the inherited ones, so it can
 * be called only once SetUp has created notify. Results are read back from outside: job states
 * from the local cloud, printed jobs from the files the CUPS backend left, log text from run.
 */
#include "tests/desktop/program/mainroadfixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <set>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/textencoding.h"
#include "module/servermodule.h"
#include "tests/support/lsan_lists.h"
#include "usersystem/userinfo.h"

extern char** environ;

namespace mainroad {

namespace fs = std::filesystem;
using servicetest::WaitUntil;

namespace {

::testing::Environment* const kCups = ::testing::AddGlobalTestEnvironment(new zarixtest::TestCupsEnvironment);

}  // namespace

// The program is started by path, without a PATH search. The merged environment is built
// completely before the pointer arrays are made from it.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& extra, const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // The "=" belongs to the comparison: an entry "TMPDIR=..." in extra drops an inherited
        // TMPDIR but leaves a variable named TMP alone.
        for (const auto& x : extra) replaced = replaced || x.rfind(name + "=", 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These arrays point into the strings of argv and env, so neither vector may change from here
    // until posix_spawn has returned.
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Append mode lets several programs write to one log without overwriting each other.
    // Descriptor 1 has to be opened before the next action duplicates it onto 2.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and pid has no dependable
    // value after a failure, hence the reset to -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls with WNOHANG so that the time-out can take effect. Success reaps the child, so a second
// call for the same pid would find nothing and run to its time-out.
int WaitChild(pid_t pid, Ms timeout) {
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!ended) return -1;
    // A child killed by SIGKILL (9) gives 137, in the way a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// waitpid works only for own children, so this reads the process's state from /proc instead; a
// stat file that cannot be read counts as gone.
bool WaitGone(pid_t pid, Ms timeout) {
    return WaitUntil(
        [&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return true;
            // The command name stands in parentheses and may itself hold spaces or ")", so the
            // last ")" is the one that counts. In "42 (a b) Z 1" it is at index 7 and the state
            // letter at index 9.
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
        },
        timeout);
}

// Compares the target of each /proc/<pid>/exe link with program, which therefore has to be the
// full path as the kernel reports it. Processes whose link cannot be read, because they ended or
// belong to another user, are passed over.
pid_t FindProcess(const std::string& program) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
        pid_t pid = -1;
        if (!ec && exe == program &&
            std::from_chars(name.data(), name.data() + name.size(), pid).ec == std::errc())
            return pid;
    }
    return -1;
}

std::vector<std::pair<std::string, std::string>> SameJobOptions(const zarixtest::ReceivedJob& job) {
    static const std::set<std::string> kAddedByCups = {
        "job-uuid",         "job-originating-host-name", "date-time-at-creation",  "date-time-at-processing",
        "time-at-creation", "time-at-processing",        "document-name-supplied",
    };
    std::vector<std::pair<std::string, std::string>> options;
    // PPD keywords are recognised by their capital first letter: PageSize is dropped, while a
    // lower-case option such as sides stays.
    for (const auto& [name, value] : job.options) {
        if (name.empty() || std::isupper(static_cast<unsigned char>(name[0])) || kAddedByCups.count(name))
            continue;
        options.emplace_back(name, value);
    }
    return options;
}

void MainRoadFixture::SetUp() {
    LocalCloudTest::SetUp();
    ASSERT_TRUE(zarixtest::TestCups::Instance().AddQueue(kQueue, zarixtest::QueueKind::Copy));
    // The program folder as installed: the programs and the libraries they
    // load from their own folder (the document component) side by side, as
    // hard links so that each program finds its folder through
    // /proc/self/exe; the resources.
    const fs::path built = fs::path(ZARIX_DESKTOP_PROGRAM).parent_path();
    // Only this one folder is linked into bin below, so both programs must have been built into
    // it.
    ASSERT_EQ(fs::path(ZARIX_SERVICE_PROGRAM).parent_path(), built);
    for (const auto& e : fs::directory_iterator(built)) {
        if (!e.is_regular_file()) continue;
        std::error_code ec;
        fs::create_hard_link(e.path(), bin / e.path().filename(), ec);
        // Hard links cannot cross file systems; when the temporary folder is on another one, the
        // file is copied, and ec then holds the result of the copy.
        if (ec) fs::copy_file(e.path(), bin / e.path().filename(), ec);
        ASSERT_FALSE(ec) << e.path() << ": " << ec.message();
    }
    ASSERT_TRUE(fs::exists(bin / "libZarixComponent.so"));
    fs::create_directory_symlink(built / "resources", bin / "resources");
    std::ofstream(bin / "log.dll") << "";  // the service writes its log file
    // The desktop program logs its routine lines too (the benchmarks find
    // a job's steps by them).
    std::ofstream(bin / "Config.ini") << "[Config]\nlog_level=2\n";
    for (const char* sub : {"data", "config", "run", "services", "tmp"}) fs::create_directories(run / sub);
    // The XDG base directory rules require a runtime folder that only its owner can access.
    chmod((run / "run").c_str(), 0700);
    std::ofstream(run / "settings.json") << Cloud().ClientSettings().toStyledString();
    // The leak checker's list for the programs of an address-sanitizer
    // build (Environment() names it).
    std::ofstream(run / "lsan.supp") << kLsanThreadStateSuppressions;
    // Must exist before the first call of Environment(), which reads its path.
    notify = std::make_unique<servicetest::NotifyListener>((run / "notify").string());
    ASSERT_TRUE(notify->IsOpen());

    // This process reads the same cloud and runtime folder.
    setenv("ZARIX_SETTINGS", (run / "settings.json").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (run / "run").c_str(), 1);
    BuildSettings::Reload();
}

void MainRoadFixture::TearDown() {
    // The check matters beyond saving a call: kill(-1, ...) would signal every process this user
    // may signal. The fixture leaves desktopPid at -1 itself; a test has to store the pid for the
    // program to be ended here.
    if (desktopPid > 0) {
        kill(desktopPid, SIGKILL);
        // The desktop program is the service's child and cannot be reaped from here, whereas the
        // service below is this process's own child. Both waits come before the guard's log is
        // read.
        WaitGone(desktopPid, Ms(5000));
    }
    if (servicePid > 0) {
        kill(servicePid, SIGKILL);
        WaitChild(servicePid, Ms(5000));
    }
    // Neither program changed its environment while it ran threads.
    EXPECT_EQ(testsupport::ReadFile(EnvironmentGuardLog()), "");
}

void MainRoadFixture::StartSignedInService(Json::Value* job) {
    // Signed in the way the program's sign-on leaves it: the ticket stored.
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), DataRoot(), "demo"));
    // The account's templates and printer, bound to this computer.
    Json::Value ticket = Cloud().SignOn("demo");
    // Sets the user in this process, before the two template calls below, which go through the
    // program's own server module.
    UserInfo user;
    user.userId = servicetest::AccountId(Cloud(), "demo");
    user.fid = ticket["tgt"].asString();
    CUserInfo::SetUserInfo(user, false);
    const int64_t watermarkId = AddWatermark();
    const int64_t pageNumId = AddPageNumbers();
    ASSERT_GT(watermarkId, 0);
    ASSERT_GT(pageNumId, 0);
    Json::Value spec;
    spec["user"] = "demo";
    spec["equipmentName"] = kQueue;
    spec["equipmentSn"] = "sn-zarix-demo";
    spec["computerNo"] = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    const Json::Value printer = Cloud().CreatePrinter(spec);
    ASSERT_TRUE(printer["id"].isIntegral()) << printer;

    servicePid = Spawn(bin / "ZarixPrinterService", {}, Environment(), Log());
    ASSERT_GT(servicePid, 0);
    // A started process is not enough: the wait ends when the cloud lists a signed-in push
    // connection of the type "service".
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& c : Cloud().PushConnections())
                if (c["signedIn"].asBool() && c["useType"].asString() == "service") return true;
            return false;
        },
        testsupport::kReadyWait))
        << testsupport::ReadFile(Log());

    // Filled last, so a failed assertion above returns with the caller's value untouched.
    Json::Value& push = *job;
    push = Json::Value(Json::objectValue);
    push["action"] = 4;
    push["user"] = "demo";
    push["equipmentId"] = printer["id"];
    push["fileName"] = "demo.pdf";
    push["pdfPages"] = 3;
    push["printingCopies"] = 1;
    push["paperSize"] = "A4";
    push["colorMode"] = "1";
    push["singleDoubleSides"] = "single";
    push["paperDirection"] = "0";
    push["printingRange"] = "-1";
    push["setting"]["watermarkId"] = Json::Int64(watermarkId);
    push["setting"]["pageNumId"] = Json::Int64(pageNumId);
}

std::string MainRoadFixture::Logs() const {
    std::string all = testsupport::ReadFile(Log());
    std::error_code ec;
    // Uses the error-code forms throughout, since the programs may still be changing the tree; an
    // error ends the walk and keeps what was gathered. Only files directly inside a folder named
    // "Log" are taken.
    for (auto it = fs::recursive_directory_iterator(run / "data", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().parent_path().filename() == "Log")
            all += "\n== " + it->path().string() + "\n" + testsupport::ReadFile(it->path().string());
    }
    return all;
}

std::vector<std::string> MainRoadFixture::Environment() const {
    // May be null without a display, and a std::string cannot be built from null, so an empty
    // value is passed then.
    const char* display = getenv("DISPLAY");
    return {
        "XDG_DATA_HOME=" + (run / "data").string(),
        "XDG_CONFIG_HOME=" + (run / "config").string(),
        "XDG_RUNTIME_DIR=" + (run / "run").string(),
        "TMPDIR=" + (run / "tmp").string(),
        "ZARIX_FAKE_SERVICE_DIR=" + (run / "services").string(),
        std::string("ZARIX_FAKE_SESSION_DISPLAY=") + (display ? display : ""),
        "ZARIX_SETTINGS=" + (run / "settings.json").string(),
        // The service runs in service mode only under a manager's notify
        // socket.
        "NOTIFY_SOCKET=" + notify->Path(),
        "LSAN_OPTIONS=suppressions=" + (run / "lsan.supp").string(),
        // The environment guard, loaded before the address sanitizer's
        // runtime in that build (which would refuse to start otherwise).
        std::string("LD_PRELOAD=") + ZARIX_ENVGUARD,
        "ZARIX_ENVGUARD_LOG=" + EnvironmentGuardLog(),
        std::string("ASAN_OPTIONS=") + (getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") +
            ":verify_asan_link_order=0",
    };
}

// A template of the account through the cloud API, as the user would make it
// on the web.
int64_t MainRoadFixture::AddWatermark() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    _HostWaterMarkInfo wm;
    wm.watermarkName = L"demo";
    wm.watermarkType = L"text";
    wm.text = Utf8ToWide(kWatermark);
    wm.textFont = L"WenQuanYi Micro Hei";
    wm.textFontSize = 48;
    wm.textFontColor = L"FF0000";
    wm.transparency = 0;
    wm.tiling = L"0";  // tiled over the page
    server.AddWaterMark(wm, ok, status);
    EXPECT_TRUE(ok) << status;
    // The id is found by listing the text watermarks again and matching the name; 0 means not
    // found, which the caller's ASSERT_GT rejects.
    ResArrayStruct<_HostWaterMarkInfo> marks = server.GetHostWaterMarklateList(L"text", ok, status);
    for (const auto& m : marks.data)
        if (m.watermarkName == L"demo") return m.id;
    return 0;
}

int64_t MainRoadFixture::AddPageNumbers() {
    CServerModule server;
    bool ok = false;
    int status = 0;
    _HostPageNumInfo t;
    t.pageNumName = L"demo";
    t.font = L"WenQuanYi Micro Hei";
    t.fontSize = 14;
    t.fontColor = L"000000";
    t.style = L"5";  // "-1-", "-2-", ...: told apart from the document's own text
    t.position = L"21";
    server.AddPageNum(t, PAGE_NUM_KIND_NUMBER, ok, status);
    EXPECT_TRUE(ok) << status;
    ResArrayStruct<_HostPageNumInfo> list = server.GetHostPageNumIList(PAGE_NUM_KIND_NUMBER, ok, status);
    // Takes the first entry without comparing names, unlike AddWatermark; an empty list gives 0,
    // which the caller rejects.
    return list.data.empty() ? 0 : list.data[0].id;
}

std::string MainRoadFixture::JobStatus(const std::string& printNo) {
    return Cloud().State()["jobs"][printNo]["status"].asString();
}

// Jobs come in directory order, which is unspecified, so callers must not read a print order into
// the result. A folder that cannot be opened gives an empty list.
std::vector<zarixtest::ReceivedJob> MainRoadFixture::Received() {
    std::vector<zarixtest::ReceivedJob> jobs;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(zarixtest::TestCups::Instance().OutputDir(), ec)) {
        const std::string name = f.path().filename().string();
        if (name.rfind("job-", 0) != 0 || f.path().extension() != ".args") continue;
        int id = 0;
        // Cuts off "job-" (4) and ".args" (5): "job-12.args" has 11 characters, leaving the 2 of
        // "12". The checks above guarantee at least 9, so the length cannot wrap below zero.
        const std::string digits = name.substr(4, name.size() - 4 - 5);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc()) continue;
        zarixtest::ReceivedJob job = zarixtest::TestCups::Instance().Received(id);
        if (job.found) jobs.push_back(job);
    }
    return jobs;
}

// Keeps every job with exactly this title, so a job printed twice shows up as two entries.
std::vector<zarixtest::ReceivedJob> MainRoadFixture::Received(const std::string& title) {
    std::vector<zarixtest::ReceivedJob> jobs = Received();
    std::erase_if(jobs, [&](const zarixtest::ReceivedJob& job) { return job.title != title; });
    return jobs;
}

}  // namespace mainroad
