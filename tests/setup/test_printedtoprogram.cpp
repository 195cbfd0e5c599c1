// A document printed to the virtual printer reaches the desktop program of
// the same user and opens its batch dialog: zarix-setup installs the
// programs and the queue on a private cupsd, the installed program runs
// signed in against the local cloud on a real X display, `lp` prints a PDF,
// our backend hands it over, and the program shows the file in its batch
// dialog (the dialog's window appears; the program logs the handed-over
// file).  The screen is kept as setup-png/printed_batch.png for review.
//
// Installing the root-owned backend needs root: skipped for anybody else.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "platform/ipc/windowclass.h"
#include "platform/process/process.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"
#include "tests/support/tempdir.h"

// Xlib last: its macros (None, Bool, Status, ...) would break the headers
// above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

const std::string kQueue = "岚柯智慧打印机";
// The batch dialog's window title, as the language pack gives it.
const std::string kBatchTitle = "文件列表";

std::string BuildDir() {
    const char* build = std::getenv("ZARIX_BUILD_DIR");
    return build ? build : ".";
}

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The titles of the X server's shown top-level windows (no window manager
// runs: they are the root's children), as UTF-8.
std::vector<std::string> TopLevelTitles() {
    std::vector<std::string> titles;
    if (!gdk_init_check(nullptr, nullptr)) return titles;
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", 0);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", 0);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return titles;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // The UTF-8 title GTK sets (_NET_WM_NAME), read without a locale.
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, children[i], netWmName, 0, 1024, 0, utf8, &type, &format, &items,
                               &left, &value) == Success &&
            value) {
            if (type == utf8 && format == 8) titles.emplace_back(reinterpret_cast<const char*>(value), items);
            XFree(value);
        }
    }
    if (children) XFree(children);
    return titles;
}

bool SaveScreen(const std::string& path) {
    if (!gdk_init_check(nullptr, nullptr)) return false;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot) return false;
    const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return saved;
}

// What the program printed and the log files it wrote under dataFolder.
std::string ProgramLog(const std::string& printed, const std::string& dataFolder) {
    std::string all = ReadFile(printed);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dataFolder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().parent_path().filename() == "Log")
            all += ReadFile(it->path().string());
    }
    return all;
}

class PrintedDocumentTest : public testsupport::LocalCloudTest {};

}  // namespace

TEST_F(PrintedDocumentTest, OpensTheBatchDialogOfThePrintingUsersProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing the root-owned backend needs root";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under scripts/with-xvfb)";

    zarixtest::TestCups cups("vpb");
    ASSERT_TRUE(cups.Start()) << cups.LastError();
    struct KeepLogsOnFailure {
        zarixtest::TestCups& cups;
        ~KeepLogsOnFailure() { cups.Stop(::testing::Test::HasFailure()); }
    } keep{cups};
    TempDir dir("zarixvpb");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root's runtime folder below the root the backend is told of.
    const std::string runtimeRoot = dir / "run";
    const std::string userRun = runtimeRoot + "/0";
    fs::create_directories(userRun);
    ::chmod(runtimeRoot.c_str(), 0755);
    ::chmod(userRun.c_str(), 0700);
    std::ofstream(cups.Root() + "/conf/cups-files.conf", std::ios::app)
        << "SetEnv ZARIX_BACKEND_RUNTIME_ROOT " << runtimeRoot << "\n";
    ASSERT_TRUE(cups.Restart()) << cups.LastError();

    const std::string settings = dir / "settings.json";
    std::ofstream(settings) << Cloud().ClientSettings().toStyledString();
    const std::vector<std::string> env = {"HOME=" + dir / "home",
                                          "XDG_DATA_HOME=" + dir / "data",
                                          "XDG_CONFIG_HOME=" + dir / "config",
                                          "XDG_RUNTIME_DIR=" + userRun,
                                          "TMPDIR=" + dir.path(),
                                          "ZARIX_REGISTRY_ROOT=" + dir / "registry",
                                          "ZARIX_FAKE_SERVICE_DIR=" + dir / "services",
                                          "ZARIX_SETTINGS=" + settings,
                                          "CUPS_SERVER=" + cups.SocketPath(),
                                          "ZARIX_CUPS_BACKEND_DIR=" + cups.Root() + "/bin/backend"};
    platform::SpawnOptions options;
    options.extraEnv = env;
    const std::string target = dir / "home/ZarixPrinter";
    int code = -1;
    bool finished = false;
    ASSERT_TRUE(platform::RunAndWait(BuildDir() + "/bin/zarix-setup",
                                     {"install", "--silent", "--dir", target, "--no-service", "--no-shortcut",
                                      "--no-menu", "--no-autostart", "--printer"},
                                     300000, &finished, &code, options));
    ASSERT_TRUE(finished);
    ASSERT_EQ(code, 0);
    // The program logs its information lines too (the hand-over among them).
    std::ofstream(target + "/Config.ini") << "[Config]\nlog_level=2\n";

    // Signed in the way the program's sign-on leaves it: the ticket stored.
    const std::string dataRoot = dir / "data/Zarix Software/ZarixPrinter/";
    ASSERT_TRUE(servicetest::StoreTicket(Cloud(), dataRoot, "demo"));
    // A printer of the account on this computer: the road takes files only
    // when there is one to print on.
    Json::Value spec;
    spec["user"] = "demo";
    spec["equipmentName"] = "ZarixVpTestPrinter";
    spec["equipmentSn"] = "sn-zarix-vp";
    spec["computerNo"] = SOUI::WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    ASSERT_TRUE(Cloud().CreatePrinter(spec)["id"].isIntegral());

    pid_t program = -1;
    {
        std::vector<std::string> programEnv = env;
        programEnv.push_back(std::string("DISPLAY=") + display);
        programEnv.push_back("PATH=/usr/bin:/bin");
        std::vector<char*> envp;
        for (std::string& e : programEnv) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = target + "/ZarixPrinter";
        std::string log = dir / "program.out";
        char* const argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&program, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    struct EndProgram {
        pid_t pid;
        ~EndProgram() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } end{program};
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ProgramLog(dir / "program.out", dir / "data").find("OnSystemLogin begin") !=
                   std::string::npos;
        },
        std::chrono::seconds(60)))
        << "not signed in: " << ProgramLog(dir / "program.out", dir / "data");
    // The hand-over reaches the program once its window answers under its
    // class; a job printed before that is cancelled by the backend.
    {
        testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", userRun);
        ASSERT_TRUE(WaitUntil([] { return platform::FindWindowOfClass(L"ZarixPrinter_Class"); },
                              std::chrono::seconds(30)));
    }
    for (const std::string& title : TopLevelTitles()) ASSERT_NE(title, kBatchTitle) << "open before printing";

    const std::string document = cups.MakePdf(2, "printed.pdf");
    ASSERT_TRUE(cups.RunTool({"lp", "-d", kQueue, "-t", "printed", document}));
    const bool shown = WaitUntil(
        [&] {
            for (const std::string& title : TopLevelTitles())
                if (title == kBatchTitle) return true;
            return false;
        },
        std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(SaveScreen(BuildDir() + "/setup-png/printed_batch.png"));
    std::string titles;
    for (const std::string& title : TopLevelTitles()) titles += " [" + title + "]";
    ASSERT_TRUE(shown) << "no batch dialog among" << titles << "; see " << cups.Root() << "/log/error_log\n"
                       << ProgramLog(dir / "program.out", dir / "data");
    // The file the dialog lists is the printed document, handed over in
    // this user's own runtime folder.
    const std::string log = ProgramLog(dir / "program.out", dir / "data");
    const size_t handed = log.find("CmdLine:" + userRun + "/zarixprinter/print/job-");
    ASSERT_NE(handed, std::string::npos) << log;
    const std::string line = log.substr(handed + 8, log.find('\n', handed) - handed - 8);
    const std::string file = line.substr(0, line.find(".pdf") + 4);
    EXPECT_EQ(ReadFile(file), ReadFile(document)) << file;
    // Named after the job's title, which is how the dialog lists it.
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "printed.pdf") << file;

    // The program ends as a session's end would end it (its quit request is
    // not answered while the dialog runs modally); uninstalling takes the
    // queue away.
    ::kill(program, SIGTERM);
    EXPECT_TRUE(
        WaitUntil([&] { return ::waitpid(program, nullptr, WNOHANG) == program; }, std::chrono::seconds(30)));
    end.pid = -1;
    ASSERT_TRUE(platform::RunAndWait(BuildDir() + "/bin/zarix-setup", {"uninstall", "--silent"}, 300000,
                                     &finished, &code, options));
    EXPECT_EQ(code, 0);
}
