// CWebSocketClient: the one push connection of a process (the desktop
// program or the service) to the cloud's push service, over the network
// kit's CHttpClient.  It upgrades the connection, signs in with the print
// token, numbers and writes every outgoing message, keeps job statuses and
// clear-task requests until the service answers them, reads every incoming
// message and hands it to one IWebSocketSink.
//
//   CWebSocketClient& client = CWebSocketClient::GetInstance();
//   client.SetSink(this);
//   client.Connect();                       // returns at once
//   // sink: OnMessage(1, reply) once signed in, pushes 4/6/7/9/13, 100 on close
//   client.SendPrintStatus(L"P1", L"2", L"Printed", 3, 3);
//
// The push URL is the build setting "pushUrl" (wss, certificate and host
// name verified with the system store and the "caFile" setting; "connectTo"
// entries redirect the TCP connection for tests).
//
// Request numbers (trackId): one 64-bit counter per process, 1 in the
// desktop program and 4294967295 in the service at creation, incremented
// before each use.  A received number from 1 to 4294967294 belongs to the
// desktop program, 4294967295 and above to the service, 0 and below to both;
// a process ignores the other's numbers.
//
// Threads: the kit runs every callback, and so IWebSocketSink::OnMessage, on
// the connection's own I/O thread.  The writers may be called from any
// thread; the send lock makes numbers go out in their order.  Lock order:
// send lock, then store lock, then the deadline lock; none is held while the
// sink runs, and the lock guarding the current kit client is only held for a
// moment.
//
// Silence: once signed in, a connection whose service leaves a request
// unanswered for answerTimeoutMs is closed like a dropped one (the sink
// hears action 100), so that the reconnect task makes it anew.  A connection
// that has brought nothing for quietProbeMs while no request waits gets a
// heartbeat, so that a service that swallows messages is noticed even when
// the program has nothing to write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/netkit/httpclient.h"
#include "platform/soui/core/slock.h"
#include "platform/soui/core/sstring.h"
#include "socket/socketrecords.h"

// The receiver of pushed messages and of the close notice.
struct IWebSocketSink {
    virtual ~IWebSocketSink() = default;
    // info belongs to the client and lives only during the call:
    //   actions 1, 2, 3, 5   SocketBoolReply ("code" and "data" tell success;
    //                        "data" is false unless IsSocketReplyAccepted)
    //   actions 4, 6, 7, 9   SocketDataInfo<_PrintInfo>
    //   action 13            SocketDataInfo<SocketPrintLeaflet>
    //   action 100           null: the connection closed
    // Runs on the connection's I/O thread (the close notice of a connection
    // dropped for its time limit before the upgrade: on the client's own
    // timer thread), one call at a time.  It must not call Connect, nor wait
    // for a thread that calls it: Connect waits for this call to end.
    virtual void OnMessage(int action, SocketInfo* info) = 0;
};

// A copy of a message a sink was given, of the message's own type (one of
// those listed at OnMessage), for a sink that hands the message on to a
// thread it does not wait for.  Null for null.
std::shared_ptr<const SocketInfo> CopyOfSocketMessage(const SocketInfo* info);

// The first request number of each process; the service's numbers are this
// value and above.
inline constexpr int64_t kDesktopTrackIdStart = 1;
inline constexpr int64_t kServiceTrackIdStart = 4294967295LL;

// The number of a received "trackId" text as wcstoll reads it in base 10:
// leading white space and a sign allowed, digits up to the first other
// character, 0 when there are none, saturated at the 64-bit limits.
int64_t SocketTrackIdValue(const std::string& text);
// Whether a received message with this number is for the service
// (serviceMode) or for the desktop program: 0 and below are for both.
bool IsSocketMessageFor(int64_t trackId, bool serviceMode);
// Whether a boolean reply (actions 1, 2, 3, 5) says yes: its "code" is the
// JSON integer 0 and its "data" the JSON boolean true.  A text, a null, a
// number in "data" or a missing "code" is no: the lenient record reading
// would take "false", "0" or a missing code for success.
bool IsSocketReplyAccepted(const std::string& text);

struct TWebSocketClientOptions {
    // From Connect until the sign-in is accepted, in ms: a connection that
    // does not get there in time (no upgrade reply, no sign-in reply, a
    // refused sign-in) is closed, so that the reconnect task makes it anew.
    // 0 = no limit.
    unsigned signInTimeoutMs = 30000;
    // TCP connect and TLS handshake together, in ms.
    unsigned connectTimeoutMs = 10000;
    // The upgrade reply must arrive this long after the request, in ms.
    unsigned upgradeTimeoutMs = 30000;
    // How long a close waits for the service's side, in ms.
    unsigned closeTimeoutMs = 3000;
    // Most kept messages (job statuses, clear-task requests) awaiting an
    // answer; when full, the oldest is dropped with a log line.  At least 1.
    size_t resendCapacity = 1000;
    // Once signed in, every request the client writes waits for the
    // service's answer (a message with its number).  When the oldest one
    // still unanswered has waited this long, in ms, the connection counts as
    // silent (half-open, or a proxy swallowing frames) and is closed; the
    // reconnect task then makes it anew and the kept statuses go out after
    // its sign-in.  With the reconnect task's 10 s period a status written
    // into a silent connection arrives within about 45 s.  0 = no limit.
    unsigned answerTimeoutMs = 30000;
    // Once signed in, when nothing has come from the service for this long,
    // in ms, and no request waits for its answer, the client writes a
    // heartbeat itself: a connection that swallows messages is then closed
    // answerTimeoutMs later, however little the program writes (with the
    // defaults within 55 s of its last message).  An answered heartbeat
    // costs one small message per quiet spell.  0 = off.
    unsigned quietProbeMs = 25000;
    // Sign-ins sent again after a 401 (the service no longer counts the
    // connection as signed in): at most reSignInLimit of them in any
    // reSignInWindowMs, over all connections of the client and whatever
    // messages the service accepted in between.  Beyond it the 401 is only
    // logged and the connection times out unsigned (signInTimeoutMs).
    unsigned reSignInLimit = 3;
    unsigned reSignInWindowMs = 600000;
    // TCP keep-alive of the connection, so that a service gone without a
    // word (a half-open connection: its host down, a NAT entry dropped) is
    // noticed while nothing is sent: after keepAliveIdleS without traffic the
    // system probes every keepAliveIntervalS and ends the connection after
    // keepAliveProbes unanswered probes, idle + interval * probes = 50 s in
    // all (the same bound holds for data the service never acknowledges).
    // The probes are empty TCP segments; no message goes to the service.
    // keepAliveIdleS 0 = off.
    unsigned keepAliveIdleS = 20;
    unsigned keepAliveIntervalS = 10;
    unsigned keepAliveProbes = 3;
};

class CWebSocketClient : public platform::CHttpClientListener {
public:
    // The process's client, created on first use with the application
    // context's service-mode flag, never destroyed.
    static CWebSocketClient& GetInstance();

    // A client of its own (tests; the programs use GetInstance()).
    explicit CWebSocketClient(bool serviceMode, TWebSocketClientOptions options = {});
    // Stops the connection; no callback runs after it returns.
    ~CWebSocketClient() override;
    CWebSocketClient(const CWebSocketClient&) = delete;
    CWebSocketClient& operator=(const CWebSocketClient&) = delete;

    // The receiver; null for none.  Not owned; the change does not wait for
    // a call in progress.
    void SetSink(IWebSocketSink* sink) { m_sink.store(sink); }
    // The time limits take effect at the next Connect, the capacity at once.
    void SetOptions(const TWebSocketClientOptions& options);

    // SocketState: 0 connecting, 1 connected, 2 upgrade requested, 3 signed
    // in, 5 closed.
    int GetState() const { return m_state.load(); }
    // Connect has run once: from then on job statuses are kept until answered.
    bool HasStarted() const { return m_started.load(); }

    // Opens a new connection to "pushUrl": stops the previous one first and
    // waits for its last callback, so that nothing of it reaches the new
    // connection.  True when the start succeeded; the outcome arrives through
    // the sink.  False (state 5) when the URL or the TLS set-up is unusable,
    // and when this computer's identifier cannot be read: then no connection
    // is tried and the sink hears nothing; the first such Connect logs that
    // the connection waits for the identifier, the next ones (the reconnect
    // task's) only look for it again.
    bool Connect();
    // Sends the opening request; called when the connection is up.
    bool HandShake();

    // The writers.  Each takes the next request number.  A message goes out
    // only while signed in (the sign-in itself once upgraded); the answer is
    // whether it went out.  SendPrintStatus and SendClearTask keep their
    // message whenever a connection was ever started (also when it did not
    // go out now): it is sent again after each sign-in until the service
    // answers it, across reconnects.  SendLogin, SendHeartbeat and
    // SendClearTask name this computer: without its identifier
    // (CAppContext::DeviceUuidToSend) they send and keep nothing (false).
    // SendHeartbeat asks for it only while signed in.
    bool SendLogin();
    bool SendHeartbeat();
    bool SendDeviceStatus(int64_t equipmentId, const SOUI::SStringW& userId,
                          const SOUI::SStringW& equipmentStatus);
    bool SendDeviceUnnormal(int64_t equipmentId, const SOUI::SStringW& userId,
                            const SOUI::SStringW& equipmentStatus, const SOUI::SStringW& statusDesc);
    bool SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                         const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum);
    bool SendClearTask();
    // Asks for the close handshake (while upgraded); takes no number.  The
    // state changes when the connection has closed.
    bool Close();
    // Ends the connection and its I/O thread (state 5); no notice of it
    // arrives after the return.  Kept messages stay; Connect opens a new one.
    void Stop();

    // The one place where messages leave: keeps text under trackId when keep
    // is set, then sends it while signed in.  The text "$close" sends a
    // close frame instead.  False before the first Connect (nothing kept).
    bool SendWebSocket(int64_t trackId, bool keep, const std::string& text);
    // Keeps text under trackId (replacing the same number).
    void KeepForResend(int64_t trackId, const std::string& text);
    // Sends every kept message again, oldest first.  Always true.
    bool ResendAll();

    // For checks: the kept numbers, ascending, and the last number taken.
    std::vector<int64_t> KeptTrackIds() const;
    int64_t LastTrackId() const { return m_trackId.load(); }

    // ---- the kit's callbacks (I/O thread) ----
    platform::EnHandleResult OnUpgrade(platform::CHttpClient* sender,
                                       platform::EnHttpUpgradeType type) override;
    platform::EnHandleResult OnWSMessageBody(platform::CHttpClient* sender, const uint8_t* data,
                                             size_t length) override;
    platform::EnHandleResult OnPrepareConnect(platform::CHttpClient* sender, int socket) override;
    platform::EnHandleResult OnHandShake(platform::CHttpClient* sender) override;
    platform::EnHandleResult OnClose(platform::CHttpClient* sender, platform::EnSocketOperation operation,
                                     int errorCode) override;

private:
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<platform::CHttpClient> Current() const;
    bool IsCurrent(const platform::CHttpClient* sender) const;
    // The close handling of connection generation: state 5 and the sink's
    // notice, unless a newer connection has replaced it.
    void HandleClosed(uint64_t generation);
    // Ends the current connection and waits for its last callback; the
    // caller holds m_connectMutex.
    void StopCurrentNoLock();
    // Writes a text frame on the current connection.
    bool Transmit(const std::shared_ptr<platform::CHttpClient>& http, int64_t trackId,
                  const std::string& text);
    int64_t NextTrackId() { return ++m_trackId; }
    // Numbers, stamps and sends a message under the send lock.
    template <class Message>
    bool Write(Message& message, int action, bool keep);
    // Reads and handles one message; envelope and trackId tell what it was
    // (for the log line after it).
    void HandleMessage(const std::string& text, SocketInfo* envelope, int64_t* trackId);
    // Hands a readable message (its checked JSON root) to the sink by its action.
    void Dispatch(int action, const JsonSpan& json);
    void ArmDeadline(uint64_t generation, unsigned timeoutMs);
    void DisarmDeadline();
    // Requests of connection generation waiting for their answer.
    void AwaitAnswer(uint64_t generation, int64_t trackId);
    void Answered(int64_t trackId);
    void ForgetAnswersNoLock() { m_awaiting.clear(); }
    void ForgetAnswers();
    // When the oldest unanswered request of the current generation runs
    // out of time (Clock::time_point::max() for none); the caller holds
    // m_watchMutex.
    Clock::time_point AnswerDeadlineNoLock() const;
    void WatchdogLoop();
    // When the quiet connection gets its heartbeat (max: not now); the
    // caller holds m_watchMutex.
    Clock::time_point ProbeDeadlineNoLock() const;
    // Something came from the service: the quiet spell starts anew.
    void Heard() { m_heardAt.store(Clock::now().time_since_epoch().count()); }
    // The sign-in deadline (silent false) or the answer deadline (true) of
    // generation passed.
    void OnDeadline(uint64_t generation, bool silent);
    // Whether a sign-in may go out again after a 401; counts it when so.
    bool TakeReSignIn();

    const bool m_serviceMode;
    std::atomic<int> m_state{SOCKET_STATE_CONNECTING};
    std::atomic<int64_t> m_trackId;
    std::atomic<IWebSocketSink*> m_sink{nullptr};
    std::atomic<bool> m_started{false};  // Connect has run once
    // The last Connect found no identifier of this computer (logged once).
    std::atomic<bool> m_waitingForId{false};
    // Only written on the I/O thread and by Connect.
    std::atomic<int> m_rejections{0};

    // Serialises Connect.  Never taken by a callback.
    std::mutex m_connectMutex;
    // The current kit client and its generation; held only for a moment.
    mutable std::mutex m_clientMutex;
    std::shared_ptr<platform::CHttpClient> m_http;
    uint64_t m_generation = 0;
    std::string m_path;  // request target of the current connection
    TWebSocketClientOptions m_options;

    SOUI::SCriticalSection m_sendLock;
    mutable SOUI::SCriticalSection m_storeLock;
    std::map<int64_t, std::string> m_store;  // guarded by m_storeLock

    // The sign-in deadline of one connection generation, and the answer
    // deadline of the requests written on it.
    std::mutex m_watchMutex;
    std::condition_variable m_watchCv;
    bool m_watchStop = false;
    uint64_t m_deadlineGeneration = 0;  // 0: none armed
    Clock::time_point m_deadline;
    uint64_t m_awaitGeneration = 0;                   // of the entries in m_awaiting
    std::map<int64_t, Clock::time_point> m_awaiting;  // trackId -> when written
    unsigned m_answerTimeoutMs = 0;                   // of the current connection
    unsigned m_quietProbeMs = 0;                      // of the current connection
    // When the service last brought a message (or the quiet probe went
    // out), in Clock ticks; written by the I/O thread without the lock.
    std::atomic<Clock::rep> m_heardAt{0};
    // Until when the watchdog sleeps (max: until woken; min: it is awake and
    // looks at the deadlines before it sleeps again).  A request written
    // wakes it only when its deadline comes earlier, so that a stream of
    // requests does not wake a second thread for each one.
    Clock::time_point m_watchWakeAt = Clock::time_point::min();
    std::thread m_watchdog;

    // When the sign-ins after a 401 went out, oldest first; guarded by
    // m_clientMutex.
    std::deque<Clock::time_point> m_reSignIns;
};
