#include "platform/ipc/windowclass.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/ipc/wireformat.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "tests/platform/process/testenv.h"
#include "tests/support/poll.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

const std::wstring kClass = L"ZarixPrinter_Class";
const std::wstring kTitle = L"岚柯智慧打印";

// Collects what a host receives.
struct Inbox {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<WindowMessage> messages;

    WindowProc Proc(int64_t answer = 0) {
        return [this, answer](const WindowMessage& m) {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(m);
            cv.notify_all();
            return answer;
        };
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, limit, [&] { return messages.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }
};

int ConnectRaw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class WindowClassTest : public ::testing::Test {
protected:
    testenv::TempDir tmp;
    testenv::ScopedEnv runtime{"XDG_RUNTIME_DIR", tmp.path()};
};

TEST_F(WindowClassTest, FindsTheWindowByClassAndTitle) {
    EXPECT_FALSE(FindWindowOfClass(kClass));
    Inbox inbox;
    WindowClassStatus st;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc(), &st);
    ASSERT_TRUE(host);
    EXPECT_EQ(st, WindowClassStatus::Registered);

    WindowInfo info;
    ASSERT_TRUE(FindWindowOfClass(kClass, &info));
    EXPECT_EQ(info.className, kClass);
    EXPECT_EQ(info.title, kTitle);
    EXPECT_EQ(info.pid, getpid());
    EXPECT_TRUE(FindWindowOfClass(kClass, nullptr, &kTitle));
    std::wstring other = L"Zarix Printer";
    EXPECT_FALSE(FindWindowOfClass(kClass, nullptr, &other));
    host->SetTitle(other);
    EXPECT_TRUE(FindWindowOfClass(kClass, nullptr, &other));
    EXPECT_FALSE(FindWindowOfClass(L"OtherClass"));

    auto all = EnumWindows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].className, kClass);
    EXPECT_EQ(FindWindowsOfProcess(getpid()).size(), 1u);
    EXPECT_TRUE(FindWindowsOfProcess(getpid() + 100000).empty());
    // Looking windows up sends nothing to the window procedure.
    EXPECT_EQ(inbox.Count(), 0u);
}

TEST_F(WindowClassTest, OneHostPerClassAndGoneWithItsHost) {
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc());
    ASSERT_TRUE(host);
    WindowClassStatus st;
    EXPECT_FALSE(WindowClassHost::Register(kClass, kTitle, inbox.Proc(), &st));
    EXPECT_EQ(st, WindowClassStatus::AlreadyRegistered);

    std::string socketPath = WindowClassSocketPath(kClass);
    host.reset();
    EXPECT_FALSE(FindWindowOfClass(kClass));
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
    EXPECT_TRUE(WindowClassHost::Register(kClass, kTitle, inbox.Proc()));
}

TEST_F(WindowClassTest, AStaleSocketIsNoWindowAndIsReplaced) {
    // What a crashed host leaves: a socket file nobody listens on.
    std::string path = WindowClassSocketPath(kClass);
    ASSERT_FALSE(path.empty());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);

    EXPECT_FALSE(FindWindowOfClass(kClass));
    EXPECT_FALSE(SendHandOver(kClass, 0, "x"));
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc());
    ASSERT_TRUE(host);
    EXPECT_TRUE(FindWindowOfClass(kClass));
}

TEST_F(WindowClassTest, AHandOverArrivesWholeAndTheAnswerComesBack) {
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc(77));
    ASSERT_TRUE(host);
    // The hand-over text of a second instance: UTF-8 with its terminating
    // zero byte, and a large payload.
    std::string handOver = std::string("/home/u/文件 1.pdf\r\n-hide\r\n") + '\0';
    std::string large(3 * 1024 * 1024, 'z');
    int64_t result = 0;
    ASSERT_TRUE(SendHandOver(kClass, 0, handOver, &result));
    EXPECT_EQ(result, 77);
    ASSERT_TRUE(SendHandOver(kClass, 5, large, &result));
    ASSERT_EQ(inbox.Count(), 2u);
    EXPECT_EQ(inbox.messages[0].message, kMsgHandOver);
    EXPECT_EQ(inbox.messages[0].wParam, 0u);
    EXPECT_EQ(inbox.messages[0].data, handOver);
    EXPECT_EQ(inbox.messages[0].senderPid, getpid());
    EXPECT_EQ(inbox.messages[0].senderUid, geteuid());
    EXPECT_EQ(inbox.messages[1].wParam, 5u);
    EXPECT_EQ(inbox.messages[1].data, large);
}

TEST_F(WindowClassTest, ABusyWindowIsStillFound) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, entered = false;
    auto host = WindowClassHost::Register(kClass, kTitle, [&](const WindowMessage&) -> int64_t {
        std::unique_lock<std::mutex> g(m);
        entered = true;
        cv.notify_all();
        cv.wait(g, [&] { return release; });
        return 9;
    });
    ASSERT_TRUE(host);
    int64_t result = 0;
    std::thread sender([&] { EXPECT_TRUE(SendHandOver(kClass, 0, "x", &result)); });
    {
        std::unique_lock<std::mutex> g(m);
        ASSERT_TRUE(cv.wait_for(g, 3s, [&] { return entered; }));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FindWindowOfClass(kClass, nullptr, &kTitle));
    EXPECT_TRUE(PostClose(kClass, kCloseQuitSilently));  // queued behind the busy message
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    sender.join();
    EXPECT_EQ(result, 9);
}

// Senders that deliver their message a byte at a time, or send nothing, do
// not hold up the others: a lookup and a hand-over get through at once, and
// each slow sender is cut off when its time is up, long before its message
// would be complete.
TEST_F(WindowClassTest, SlowSendersNeitherHideTheWindowNorHoldUpOthers) {
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc(7));
    ASSERT_TRUE(host);
    const std::string path = WindowClassSocketPath(kClass);
    std::vector<int> slow;
    for (int i = 0; i < 3; ++i) slow.push_back(ConnectRaw(path));
    slow.push_back(ConnectRaw(path));  // the last one sends nothing at all
    for (int fd : slow) ASSERT_GE(fd, 0);
    const wire::RequestHeader h{wire::kRequestMagic, wire::kFlagWantsReply, kMsgHandOver, 8, 0, 0};
    std::atomic<bool> stop{false};
    // 32 header bytes, one each 300 ms: about ten seconds for a message.
    std::thread trickler([&] {
        const char* bytes = reinterpret_cast<const char*>(&h);
        for (size_t i = 0; i < sizeof h && !stop; ++i) {
            for (size_t k = 0; k + 1 < slow.size(); ++k) send(slow[k], bytes + i, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(300ms);
        }
    });
    std::this_thread::sleep_for(100ms);

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FindWindowOfClass(kClass, nullptr, &kTitle));
    int64_t result = 0;
    EXPECT_TRUE(SendHandOver(kClass, 3, "a.pdf", &result, 2000));
    EXPECT_EQ(result, 7);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    for (int fd : slow) {
        timeval tv{6, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        errno = 0;
        ssize_t n = recv(fd, &c, 1, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            << "a slow sender was not cut off (" << n << ", errno " << errno << ")";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    stop = true;
    trickler.join();
    for (int fd : slow) close(fd);
    ASSERT_EQ(inbox.Count(), 1u);
    EXPECT_EQ(inbox.messages[0].data, "a.pdf");
}

TEST_F(WindowClassTest, CloseCodesArriveAsPosted) {
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc());
    ASSERT_TRUE(host);
    const struct {
        uint64_t code;
        int64_t lParam;
    } cases[] = {{kCloseQuitSilently, 0}, {kCloseQuitAndInstall, 1}, {7, 0}};
    for (const auto& c : cases) ASSERT_TRUE(PostClose(kClass, c.code, c.lParam));
    ASSERT_TRUE(inbox.WaitFor(3));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(inbox.messages[i].message, kMsgClose);
        EXPECT_EQ(inbox.messages[i].wParam, cases[i].code);
        EXPECT_EQ(inbox.messages[i].lParam, cases[i].lParam);
    }
}

TEST_F(WindowClassTest, TooLargeOrMalformedMessagesAreNotDelivered) {
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc());
    ASSERT_TRUE(host);
    EXPECT_FALSE(SendHandOver(kClass, 0, std::string(kMaxMessageData + 1, 'x')));

    // A header that announces more than the limit, and plain garbage.
    int fd = ConnectRaw(WindowClassSocketPath(kClass));
    ASSERT_GE(fd, 0);
    wire::RequestHeader h{
        wire::kRequestMagic, wire::kFlagWantsReply, kMsgHandOver, kMaxMessageData + 1, 0, 0};
    ASSERT_EQ(write(fd, &h, sizeof h), static_cast<ssize_t>(sizeof h));
    char c;
    EXPECT_LE(read(fd, &c, 1), 0);  // closed without an answer
    close(fd);
    fd = ConnectRaw(WindowClassSocketPath(kClass));
    ASSERT_GE(fd, 0);
    const char junk[] = "GET / HTTP/1.0\r\n\r\n and then some more bytes to fill a header";
    ASSERT_GT(write(fd, junk, sizeof junk), 0);
    EXPECT_LE(read(fd, &c, 1), 0);  // closed (or reset: the rest was never read)
    close(fd);

    // The window still works and got none of them.
    ASSERT_TRUE(SendHandOver(kClass, 0, "ok"));
    ASSERT_EQ(inbox.Count(), 1u);
    EXPECT_EQ(inbox.messages[0].data, "ok");
}

TEST_F(WindowClassTest, MessagesFromAnotherUserAreRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Inbox inbox;
    auto host = WindowClassHost::Register(kClass, kTitle, inbox.Proc(1));
    ASSERT_TRUE(host);
    std::string path = WindowClassSocketPath(kClass);
    // Let the other user reach the socket at all; the uid check must still
    // keep its message out.
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_EQ(chmod(tmp.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGPIPE, SIG_IGN);  // the host may hang up before the payload is written
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(10);
        int fd = ConnectRaw(path);
        if (fd < 0) _exit(11);
        std::string payload = "/etc/shadow";
        wire::RequestHeader h{wire::kRequestMagic,
                              wire::kFlagWantsReply,
                              kMsgHandOver,
                              static_cast<uint32_t>(payload.size()),
                              0,
                              0};
        // The host may hang up at once; then the writes fail, which is a
        // refusal too.
        ssize_t ignored = write(fd, &h, sizeof h);
        ignored = write(fd, payload.data(), payload.size());
        (void)ignored;
        wire::ReplyHeader r{};
        _exit(read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: setup failed, 13: the host answered";
    EXPECT_EQ(inbox.Count(), 0u);
}

// A second process holds a named object and a window class; this process
// sees both while it lives and neither once it is killed.
TEST_F(WindowClassTest, AnotherProcessesObjectsVanishWhenItIsKilled) {
    const std::wstring object = L"Global\\ZarixPrinterStartEvent";
    pid_t pid = SpawnProcess(WINDOWHOLDER_PATH,
                             {"Global\\ZarixPrinterStartEvent", "ZarixPrinter_Class", "岚柯智慧打印"});
    ASSERT_GT(pid, 0);
    bool seen =
        testsupport::WaitUntil([&] { return NamedObjectExists(object) && FindWindowOfClass(kClass); });
    if (!seen) KillProcess(pid);
    ASSERT_TRUE(seen);

    WindowInfo info;
    ASSERT_TRUE(FindWindowOfClass(kClass, &info, &kTitle));
    EXPECT_EQ(info.pid, pid);
    int64_t result = 0;
    EXPECT_TRUE(SendHandOver(kClass, 0, "12345", &result));
    EXPECT_EQ(result, 5);
    NamedObjectStatus st;
    EXPECT_FALSE(NamedObject::Create(object, &st));
    EXPECT_EQ(st, NamedObjectStatus::AlreadyExists);
    EXPECT_FALSE(WindowClassHost::Register(kClass, kTitle, nullptr));

    ASSERT_TRUE(KillProcess(pid));
    int sig = 0;
    ASSERT_EQ(WaitProcess(pid, 5000, &sig), WaitResult::Signalled);
    EXPECT_EQ(sig, SIGKILL);
    EXPECT_FALSE(NamedObjectExists(object));
    EXPECT_FALSE(FindWindowOfClass(kClass));
    EXPECT_TRUE(NamedObject::Create(object));
    EXPECT_TRUE(WindowClassHost::Register(kClass, kTitle, nullptr));
}

TEST_F(WindowClassTest, AClosePostedToAnotherProcessEndsItWithTheCode) {
    pid_t pid =
        SpawnProcess(WINDOWHOLDER_PATH, {"Global\\ZarixPrinterServiceMutex", "ZarixPrinter_Class", "t"});
    ASSERT_GT(pid, 0);
    bool seen = testsupport::WaitUntil([&] { return FindWindowOfClass(kClass); });
    if (!seen) KillProcess(pid);
    ASSERT_TRUE(seen);
    ASSERT_TRUE(PostClose(kClass, kCloseQuitSilently));
    int code = -1;
    ASSERT_EQ(WaitProcess(pid, 5000, &code), WaitResult::Exited);
    EXPECT_EQ(code, 100);
    EXPECT_FALSE(NamedObjectExists(L"Global\\ZarixPrinterServiceMutex"));
}

}  // namespace
