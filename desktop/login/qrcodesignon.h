// The WeChat QR-code sign-in road of the login window: the code's shared
// state, the thread that fetches a code ticket from the sign-on service,
// shows its picture and asks once a second whether the code was scanned and
// confirmed, and the rules that turn the service's answers into what the
// panel shows.
//
// Ownership.  Every fresh code renews the state's owner id; a thread works
// for the panel only while its id is the owner's and stop is not set, and
// ends at its next check otherwise (a sleep ends at once on a renewal or a
// stop).  A thread never holds the window: it reaches the panel only through
// the window's mailbox (desktop/window/uimailbox.h), whose calls are
// dropped once the window is gone.  The threads run in the user system's
// background set (usersystem/ssohelpers.h), so the program joins them
// before it exits; it closes the login window first, which stops them (a
// thread ends after the transfer it is in).
//
// Secrets: the code's token and the confirmed ticket are never logged; the
// log has the HTTP status, the transport code and the service's "ret" and
// "status" only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CUiMailbox;

namespace qrcode {

// What the QR panel shows.
enum class QrPanel {
    Picture = 0,  // the code's picture
    Scanned = 1,  // scanned, waiting for the confirmation on the phone
    Failed = 2,   // the failed or expired frame with its refresh button
    Loading = 3,  // fetching a code
};

// What one status of a code-state reply does (the service's "status").
struct StatusStep {
    bool setsPanel = false;
    QrPanel panel = QrPanel::Picture;
    bool freshCode = false;  // a new code is started (after the panel change)
    bool signIn = false;     // the reply's ticket ("fid") signs the user in
    bool ends = false;       // this code's polling ends
};
// 1 waiting: nothing; 2 scanned: Scanned; 3 confirmed: a fresh code and the
// sign-in, ends; 4 expired: Picture and a fresh code, ends; 5 failed:
// Failed, ends; any other: nothing.
StatusStep OnStatus(int status);

// How the fetch of a code ticket ended.
enum class TicketOutcome {
    Ok,              // token and imageUrl filled
    Failed,          // the failed panel
    NetworkFailure,  // the service could not be reached: the network report
};
// Judges the reply of "/miniprogram/code/get": transferOk is the transfer's
// success, curlCode its transport code, httpStatus the HTTP status.  On Ok,
// *token and *imageUrl hold the reply's values.
TicketOutcome JudgeTicketReply(bool transferOk, int curlCode, long httpStatus, const std::string& body,
                               std::string* token, std::string* imageUrl);

// One answer of "/miniprogram/code/check": the status to act on, or none
// (a failed transfer, an empty body, another HTTP status, a body that does
// not read or whose "ret" is not 200).
struct PollReply {
    bool usable = false;
    bool transferFailed = false;  // transfer, body or HTTP status failed
    int status = 0;
    std::string fid;
};
PollReply JudgePollReply(bool transferOk, long httpStatus, const std::string& body);

// Whether this computer has a network connection: some interface besides
// the loopback is up and running with an IPv4 or IPv6 address.
bool HasNetworkConnection();

// The state the window and its QR threads share.  Thread-safe.
class CQrCodeState {
public:
    // A fresh code: the token cleared, a new owner id (answered), stop
    // cleared; wakes the older threads so that they end.
    uint32_t Renew();
    // The window goes: every thread ends at its next check.
    void Stop();
    // Thread id still owns the panel (stop not set, no newer code, and once
    // the token was set, the token still there).
    bool Owns(uint32_t id) const;
    std::string Token() const;
    // Stored only while id owns the panel.
    void SetToken(uint32_t id, const std::string& token);
    // Sleeps for up to interval; false (at once) when id no longer owns
    // the panel.
    bool Sleep(uint32_t id, std::chrono::milliseconds interval);
    // Whether a fetch is under way (threads between their start and end).
    bool FetchRunning() const;

    // Kept by a thread for its whole run.
    class Running {
    public:
        explicit Running(std::shared_ptr<CQrCodeState> state);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        std::shared_ptr<CQrCodeState> m_state;
    };

private:
    bool OwnsNoLock(uint32_t id) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    uint32_t m_ownerId = UINT32_MAX;
    bool m_stop = false;
    std::string m_token;
    int m_running = 0;
};

// The panel as the QR threads see it.  Every call runs on the window's
// thread, through the mailbox.
class IQrCodePanel {
public:
    virtual ~IQrCodePanel() = default;
    virtual void ShowQrPanel(QrPanel panel) = 0;
    // Decodes and shows the picture (Picture panel); false when the picture
    // does not decode.
    virtual bool ShowQrPicture(const std::string& image) = 0;
    // Starts a fresh code.
    virtual void StartQrCode() = 0;
    // The service could not be reached.
    virtual void OnQrNetworkFailure() = 0;
};

struct QrThreadContext;

struct QrCodeOptions {
    std::chrono::milliseconds pollInterval{1000};
    // Connect and total time-out of the picture download.
    long pictureTimeoutSeconds = 300;
    // Whether the computer is online; null: HasNetworkConnection.
    std::function<bool()> isOnline;
    // How a QR thread is started; null: StartQrThread.
    std::function<void(QrThreadContext)> start;
};

// What one QR thread works with.
struct QrThreadContext {
    std::shared_ptr<CQrCodeState> state;
    std::shared_ptr<CUiMailbox> mailbox;
    IQrCodePanel* panel = nullptr;  // used only inside calls that the mailbox runs
    uint32_t id = 0;                // the owner id this thread was started for
    QrCodeOptions options;
    // Signs in with a confirmed ticket, on the QR thread.
    std::function<void(const std::string& fid)> signIn;
};

// The thread body: fetch, picture, polling (returns when the thread ends).
void RunQrCode(const QrThreadContext& context);
// Starts RunQrCode on a thread of the user system's background set.
void StartQrThread(QrThreadContext context);

}  // namespace qrcode
