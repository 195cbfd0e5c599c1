// Windows of a class between our processes: lookup by class (and title),
// the hand-over of a later start, close codes and other plain messages.
//
// A process that hosts a window of a class registers a WindowClassHost: a
// listening Unix socket "<stem>.sock" in the private runtime folder
// (platform/namedobject/runtimedir.h), owned while the host lives through a
// named object, so that one live host per class exists and a socket left by a
// crashed host is recognised as stale and replaced.  Senders connect to the
// socket; a window "exists" while its host accepts connections.
//
// Every message is data only: a message number, two numbers (wParam, lParam)
// and an optional byte string (a hand-over's payload).  Nothing a sender
// passes is ever used as an address.  Both ends check the peer's uid with
// SO_PEERCRED: the host answers only processes of its own user, and a sender
// talks only to a host of its own user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Message numbers.  Their values are the ones the toolkit's window messages
// of the same meaning carry, so that a host can hand a message to its
// window unchanged.
constexpr uint32_t kMsgNull = 0x0000;      // answered by the host itself: who are you
constexpr uint32_t kMsgClose = 0x0010;     // wParam: the close code
constexpr uint32_t kMsgHandOver = 0x004A;  // wParam: the hand-over's form; data: the payload
constexpr uint32_t kMsgUser = 0x0400;

// Close codes our programs send with kMsgClose.
constexpr uint64_t kCloseQuitSilently = 100;
constexpr uint64_t kCloseQuitAndInstall = 1024;

// Largest payload a host accepts; bigger messages are refused unread.
constexpr uint32_t kMaxMessageData = 16u * 1024 * 1024;

struct WindowMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::string data;     // the payload of kMsgHandOver, else usually empty
    pid_t senderPid = 0;  // from SO_PEERCRED
    uid_t senderUid = 0;
};

// Called on the host's dispatch thread, one message at a time in the order
// they arrived; the answer goes back to a sender that waits for it
// (SendWindowMessage).  Lookups (FindWindowOfClass) are answered by another
// thread, so a busy window procedure does not make its window disappear.
using WindowProc = std::function<int64_t(const WindowMessage&)>;

enum class WindowClassStatus { Registered, AlreadyRegistered, Failed };

class WindowClassHost {
public:
    // Registers the class and starts answering.  Answers null when another
    // live host has the class (AlreadyRegistered) or the socket cannot be set
    // up (Failed).
    static std::unique_ptr<WindowClassHost> Register(const std::wstring& className, const std::wstring& title,
                                                     WindowProc proc, WindowClassStatus* status = nullptr);
    // Stops the thread (waiting for a message being handled), removes the
    // socket and releases the class.
    ~WindowClassHost();
    WindowClassHost(const WindowClassHost&) = delete;
    WindowClassHost& operator=(const WindowClassHost&) = delete;

    void SetTitle(const std::wstring& title);
    std::wstring Title() const;
    const std::wstring& ClassName() const;

    struct Impl;

private:
    explicit WindowClassHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

struct WindowInfo {
    std::wstring className;
    std::wstring title;
    pid_t pid = 0;  // the host process, from SO_PEERCRED
};

// Finds the live window of a class; with a title, only when its title equals
// it exactly.  False when there is none (no host, a stale socket, another
// user's host).
bool FindWindowOfClass(const std::wstring& className, WindowInfo* out = nullptr,
                       const std::wstring* title = nullptr);

// The socket of a class in the current runtime folder (for diagnostics and
// tests); empty when the folder is unusable.
std::string WindowClassSocketPath(const std::wstring& className);

// Every live window of this user, in file-name order.
std::vector<WindowInfo> EnumWindows();

// The windows hosted by one process.
std::vector<WindowInfo> FindWindowsOfProcess(pid_t pid);

// Delivers a message and waits up to timeoutMs for the host's answer.  False
// when no live host of the class answers in time; result gets the answer.
// A window procedure that sends to its own class waits for itself until the
// time-out: post instead.
bool SendWindowMessage(const std::wstring& className, uint32_t message, uint64_t wParam, int64_t lParam,
                       const std::string& data = {}, int64_t* result = nullptr, int timeoutMs = 5000);

// Delivers a message without waiting for it to be handled.
bool PostWindowMessage(const std::wstring& className, uint32_t message, uint64_t wParam, int64_t lParam,
                       const std::string& data = {}, int timeoutMs = 5000);

// The hand-over of a later start: its form (a number the receiver defines)
// and its bytes.
inline bool SendHandOver(const std::wstring& className, uint64_t form, const std::string& bytes,
                         int64_t* result = nullptr, int timeoutMs = 5000) {
    return SendWindowMessage(className, kMsgHandOver, form, 0, bytes, result, timeoutMs);
}

// Asks the window to close with a close code (kCloseQuitSilently, ...).
inline bool PostClose(const std::wstring& className, uint64_t code, int64_t lParam = 0) {
    return PostWindowMessage(className, kMsgClose, code, lParam);
}

}  // namespace platform
