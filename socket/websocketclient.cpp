#include "socket/websocketclient.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>

#include "common/appcontext.h"
#include "common/buildsettings.h"
#include "common/replykinds.h"
#include "common/textencoding.h"
#include "platform/netkit/endpoint.h"
#include "platform/soui/core/slog.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

using platform::CHttpClient;
using platform::EnHandleResult;
using platform::HR_OK;

namespace {

// The message text that asks for a close frame; it never reaches the wire.
const char kCloseText[] = "$close";
// Consecutive 401 replies after which the client stops signing in again.
constexpr int kMaxRejections = 3;

std::string NowMsText() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::to_string(ms);
}

// Fills the envelope of a request the client sends.
template <class Envelope>
void FillRequest(Envelope& envelope, int action, int64_t trackId) {
    envelope.action = action;
    envelope.type = "request";
    envelope.timestamp = NowMsText();
    envelope.trackId = std::to_string(trackId);
}

SOUI::SStringW UserIdW(const UserInfo& user) {
    return SOUI::SStringW(Utf8ToWide(user.userId));
}

// Reads text into a record; false for text that is not JSON or a value that
// does not convert (the record keeps what was read before it).
bool ReadRecord(CJsonObject& record, const std::string& text) {
    try {
        return record.FromJson(text);
    } catch (const std::exception&) {
        return false;
    }
}

// The same from the root of a text that was checked once (CJsonRoot), so
// that the records of one message do not scan its text again each.
bool ReadRecord(CJsonObject& record, const JsonSpan& root) {
    try {
        return record.FromJsonSpan(root);
    } catch (const std::exception&) {
        return false;
    }
}

// Keeps the root value of a text read as JSON (by the same rules as a
// record's FromJson); it points into the text, which must outlive it.
class CJsonRoot : public CJsonObject {
public:
    bool FromJsonSpan(const JsonSpan& value) override {
        root = value;
        return true;
    }
    JsonSpan root;
};

bool IsReplyAccepted(const JsonSpan& root) {
    CReplyKinds kinds;
    if (!ReadRecord(kinds, root)) return false;
    if (kinds.data != JsonSpan::BOOL_TRUE || kinds.code.kind() != JsonSpan::NUMBER) return false;
    // 0.0 and 0e0 are numbers of the real kind, not the integer 0.
    const Json::Value code = kinds.code.ToValue();
    return (code.type() == Json::intValue || code.type() == Json::uintValue) && code.asUInt64() == 0;
}

}  // namespace

int64_t SocketTrackIdValue(const std::string& text) {
    return JsonConvert::LeadingInteger(text);
}

bool IsSocketMessageFor(int64_t trackId, bool serviceMode) {
    if (trackId <= 0) return true;
    return serviceMode ? trackId >= kServiceTrackIdStart : trackId < kServiceTrackIdStart;
}

bool IsSocketReplyAccepted(const std::string& text) {
    CJsonRoot json;
    return ReadRecord(json, text) && IsReplyAccepted(json.root);
}

// ---------------------------------------------------------------- lifecycle

CWebSocketClient& CWebSocketClient::GetInstance() {
    // Never destroyed: tasks and the kit's thread may use it until the very
    // end of the process.
    static CWebSocketClient* instance = new CWebSocketClient(CAppContext::GetInstance().IsServiceMode());
    return *instance;
}

CWebSocketClient::CWebSocketClient(bool serviceMode, TWebSocketClientOptions options)
    : m_serviceMode(serviceMode),
      m_trackId(serviceMode ? kServiceTrackIdStart : kDesktopTrackIdStart),
      m_options(options) {
    m_options.resendCapacity = std::max<size_t>(m_options.resendCapacity, 1);
}

CWebSocketClient::~CWebSocketClient() {
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchCv.notify_all();
    if (m_watchdog.joinable()) m_watchdog.join();
    std::shared_ptr<CHttpClient> http;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        http = std::move(m_http);
        ++m_generation;
    }
    if (http) http->Stop();
}

void CWebSocketClient::SetOptions(const TWebSocketClientOptions& options) {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_options = options;
    m_options.resendCapacity = std::max<size_t>(m_options.resendCapacity, 1);
}

std::shared_ptr<CHttpClient> CWebSocketClient::Current() const {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    return m_http;
}

bool CWebSocketClient::IsCurrent(const CHttpClient* sender) const {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    return sender != nullptr && sender == m_http.get();
}

void CWebSocketClient::StopCurrentNoLock() {
    std::shared_ptr<CHttpClient> old;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        old = std::move(m_http);
        ++m_generation;
    }
    DisarmDeadline();
    ForgetAnswers();
    if (old) old->Stop();
}

void CWebSocketClient::Stop() {
    std::lock_guard<std::mutex> serial(m_connectMutex);
    StopCurrentNoLock();
    m_state = SOCKET_STATE_CLOSED;
}

bool CWebSocketClient::Connect() {
    std::lock_guard<std::mutex> serial(m_connectMutex);
    // The previous connection ends first, and Stop waits for a callback in
    // progress: none of its notices can reach the new connection.
    StopCurrentNoLock();

    // The service signs in only a computer it knows by its identifier:
    // without one no connection is made (it could only time out unsigned),
    // the reconnect task asks again, and the wait is logged once, not at
    // every try.  The identifier is read anew at each Connect while missing.
    if (CAppContext::GetInstance().GetDeviceUuid(false).IsEmpty()) {
        m_started = true;  // job statuses are kept for the sign-in to come
        m_state = SOCKET_STATE_CLOSED;
        if (!m_waitingForId.exchange(true))
            ZLOG(SOUI::LOG_LEVEL_ERROR,
                 "CWebSocketClient: this computer's identifier cannot be read; the push connection waits for "
                 "it");
        return false;
    }
    if (m_waitingForId.exchange(false))
        ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient: this computer's identifier can be read; connecting");

    m_state = SOCKET_STATE_CONNECTING;
    // Only the count of 401s in a row starts afresh: the sign-ins after a
    // 401 stay bounded over time across connections.
    m_rejections = 0;
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::Connect()");

    const std::string url = BuildSettings::Get("pushUrl");
    platform::THttpClientOptions kit;
    kit.caFile = BuildSettings::Get("caFile");
    kit.connectTo = BuildSettings::GetList("connectTo");
    TWebSocketClientOptions options;
    uint64_t generation = 0;
    std::shared_ptr<CHttpClient> http;
    const std::optional<platform::TEndpoint> endpoint = platform::ParseWebSocketUrl(url);
    // The built-in URL is wss; plain ws only when a settings file names it.
    kit.allowPlainWs = endpoint && !endpoint->secure;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        options = m_options;
        kit.connectTimeoutMs = options.connectTimeoutMs;
        kit.responseTimeoutMs = options.upgradeTimeoutMs;
        kit.closeTimeoutMs = options.closeTimeoutMs;
        http = std::make_shared<CHttpClient>(this, kit);
        http->SetUseCookie(true);
        m_http = http;
        generation = ++m_generation;
        m_path = endpoint ? endpoint->path : "/iot";
    }
    m_started = true;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_answerTimeoutMs = options.answerTimeoutMs;
        m_quietProbeMs = options.quietProbeMs;
    }
    if (!m_watchdog.joinable()) m_watchdog = std::thread([this] { WatchdogLoop(); });

    ArmDeadline(generation, options.signInTimeoutMs);
    if (!http->Start(url)) {
        DisarmDeadline();
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient::Connect() FAIL");
        m_state = SOCKET_STATE_CLOSED;
        return false;
    }
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::Connect() SUCCESS");
    return true;
}

void CWebSocketClient::HandleClosed(uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (generation != m_generation) return;
    }
    DisarmDeadline();
    ForgetAnswers();
    m_state = SOCKET_STATE_CLOSED;
    // Kept messages stay: they go out after the next sign-in.
    if (IWebSocketSink* sink = m_sink.load()) sink->OnMessage(SOCKET_ACTION_CLOSED, nullptr);
}

// ---------------------------------------------------------------- deadlines

void CWebSocketClient::ArmDeadline(uint64_t generation, unsigned timeoutMs) {
    if (timeoutMs == 0) return;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_deadlineGeneration = generation;
        m_deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    m_watchCv.notify_all();
}

void CWebSocketClient::DisarmDeadline() {
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_deadlineGeneration = 0;
}

void CWebSocketClient::AwaitAnswer(uint64_t generation, int64_t trackId) {
    // Enough to tell the oldest request of a connection that answers
    // nothing; a store this full is dropped at its deadline anyway.
    constexpr size_t kMaxAwaiting = 4096;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        if (m_answerTimeoutMs == 0 || generation < m_awaitGeneration) return;
        if (generation != m_awaitGeneration) {
            m_awaiting.clear();
            m_awaitGeneration = generation;
        }
        if (m_awaiting.size() >= kMaxAwaiting && m_awaiting.find(trackId) == m_awaiting.end()) return;
        // A kept message written again waits afresh.
        const Clock::time_point now = Clock::now();
        m_awaiting[trackId] = now;
        // The watchdog already wakes in time for this request's deadline
        // (or is awake): no need to wake it.
        if (now + std::chrono::milliseconds(m_answerTimeoutMs) >= m_watchWakeAt) return;
    }
    m_watchCv.notify_all();
}

void CWebSocketClient::Answered(int64_t trackId) {
    std::lock_guard<std::mutex> lock(m_watchMutex);
    m_awaiting.erase(trackId);
}

void CWebSocketClient::ForgetAnswers() {
    std::lock_guard<std::mutex> lock(m_watchMutex);
    ForgetAnswersNoLock();
}

CWebSocketClient::Clock::time_point CWebSocketClient::AnswerDeadlineNoLock() const {
    if (m_awaiting.empty() || m_answerTimeoutMs == 0) return Clock::time_point::max();
    Clock::time_point oldest = Clock::time_point::max();
    for (const auto& entry : m_awaiting) oldest = std::min(oldest, entry.second);
    return oldest + std::chrono::milliseconds(m_answerTimeoutMs);
}

CWebSocketClient::Clock::time_point CWebSocketClient::ProbeDeadlineNoLock() const {
    if (m_quietProbeMs == 0 || !m_awaiting.empty() || m_state.load() != SOCKET_STATE_SIGNED_IN)
        return Clock::time_point::max();
    return Clock::time_point(Clock::duration(m_heardAt.load())) + std::chrono::milliseconds(m_quietProbeMs);
}

void CWebSocketClient::WatchdogLoop() {
    std::unique_lock<std::mutex> lock(m_watchMutex);
    while (!m_watchStop) {
        const Clock::time_point signIn = m_deadlineGeneration != 0 ? m_deadline : Clock::time_point::max();
        const Clock::time_point answer = AnswerDeadlineNoLock();
        const Clock::time_point probe = ProbeDeadlineNoLock();
        if (probe <= std::min(signIn, answer) && Clock::now() >= probe) {
            // Quiet for too long: a heartbeat, whose answer the answer
            // deadline then waits for.  The next probe counts from here
            // (also when the heartbeat could not go out).
            Heard();
            lock.unlock();
            SendHeartbeat();
            lock.lock();
            continue;
        }
        const Clock::time_point next = std::min({signIn, answer, probe});
        if (next == Clock::time_point::max()) {
            m_watchWakeAt = next;
            m_watchCv.wait(lock);
            m_watchWakeAt = Clock::time_point::min();
            continue;
        }
        if (Clock::now() < next) {
            m_watchWakeAt = next;
            m_watchCv.wait_until(lock, next);
            m_watchWakeAt = Clock::time_point::min();
            continue;
        }
        const bool silent = answer <= signIn;
        uint64_t generation = 0;
        if (silent) {
            // Once: the close that follows takes its own time.
            generation = m_awaitGeneration;
            ForgetAnswersNoLock();
        } else {
            generation = m_deadlineGeneration;
            m_deadlineGeneration = 0;
        }
        lock.unlock();
        OnDeadline(generation, silent);
        lock.lock();
    }
}

void CWebSocketClient::OnDeadline(uint64_t generation, bool silent) {
    std::shared_ptr<CHttpClient> http;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (generation != m_generation) return;
        http = m_http;
    }
    if (!http || m_state == SOCKET_STATE_CLOSED) return;
    if (silent) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient: no answer in time (state %d): closing",
             m_state.load());
    } else {
        if (m_state == SOCKET_STATE_SIGNED_IN) return;
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient not signed in in time (state %d): closing",
             m_state.load());
    }
    // Upgraded: the close handshake ends it and the kit reports the close.
    if (http->IsUpgraded() && http->SendWSMessage(true, 0, platform::WS_OP_CLOSE, nullptr, 0)) return;
    // Not upgraded yet: drop it here; Stop waits for a callback in progress
    // and no close notice follows, so the close handling runs here.
    http->Stop();
    HandleClosed(generation);
}

// ---------------------------------------------------------------- kit callbacks

EnHandleResult CWebSocketClient::OnPrepareConnect(CHttpClient*, int socket) {
    unsigned idle = 0, interval = 0, probes = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        idle = m_options.keepAliveIdleS;
        interval = std::max(1u, m_options.keepAliveIntervalS);
        probes = std::max(1u, m_options.keepAliveProbes);
    }
    if (idle == 0) return HR_OK;
    const int on = 1;
    const int idleS = static_cast<int>(idle);
    const int intervalS = static_cast<int>(interval);
    const int count = static_cast<int>(probes);
    // Unacknowledged data, and the probes themselves, end the connection
    // after the same time.
    const unsigned userTimeoutMs = (idle + interval * probes) * 1000u;
    const bool set =
        ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS) == 0 &&
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS) == 0 &&
        ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 &&
        ::setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs) == 0;
    if (!set) ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient keep-alive not set: errno %d", errno);
    return HR_OK;
}

EnHandleResult CWebSocketClient::OnHandShake(CHttpClient* sender) {
    if (!IsCurrent(sender)) return HR_OK;
    m_state = SOCKET_STATE_CONNECTED;
    HandShake();
    return HR_OK;
}

bool CWebSocketClient::HandShake() {
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::HandShake() BEGIN");
    std::shared_ptr<CHttpClient> http;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        http = m_http;
        path = m_path;
    }
    m_state = SOCKET_STATE_UPGRADE_REQUESTED;
    // The kit adds a fresh random Sec-WebSocket-Key and the version, and
    // offers no compression.
    const bool ok =
        http && http->SendRequest("GET", path, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
    if (ok) {
        ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::HandShake() SUCCESS");
    } else {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient::HandShake() FAIL");
    }
    return ok;
}

EnHandleResult CWebSocketClient::OnUpgrade(CHttpClient* sender, platform::EnHttpUpgradeType type) {
    if (!IsCurrent(sender) || type != platform::HUT_WEB_SOCKET) return HR_OK;
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient enUpgradeType == HUT_WEB_SOCKET");
    SendLogin();
    return HR_OK;
}

EnHandleResult CWebSocketClient::OnClose(CHttpClient* sender, platform::EnSocketOperation operation,
                                         int errorCode) {
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (sender == nullptr || sender != m_http.get()) return HR_OK;
        generation = m_generation;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient::OnClose %s %d", platform::SocketOperationName(operation),
         errorCode);
    HandleClosed(generation);
    return HR_OK;
}

EnHandleResult CWebSocketClient::OnWSMessageBody(CHttpClient* sender, const uint8_t* data, size_t length) {
    if (!IsCurrent(sender)) return HR_OK;
    // Nothing may escape into the kit: a record that does not convert is
    // caught where it is read, anything else here.
    SocketInfo envelope;
    int64_t trackId = 0;
    try {
        HandleMessage(std::string(reinterpret_cast<const char*>(data), length), &envelope, &trackId);
    } catch (const std::exception& e) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient::OnWSMessageBody error: %s", e.what());
    }
    // Logged once handled, so that the formatting does not delay the answer
    // on its way to the sink.
    ZLOG(SOUI::LOG_LEVEL_INFO,
         "CWebSocketClient::OnWSMessageBody action = %d code = %d trackId = %lld (%zu bytes)",
         envelope.action, envelope.code, static_cast<long long>(trackId), length);
    return HR_OK;
}

// ---------------------------------------------------------------- receiving

void CWebSocketClient::HandleMessage(const std::string& text, SocketInfo* envelopeOut, int64_t* trackIdOut) {
    SocketInfo& envelope = *envelopeOut;
    // The text is scanned once; the records read its members from there.
    CJsonRoot json;
    const bool readable = ReadRecord(json, text) && ReadRecord(envelope, json.root);
    const int64_t trackId = SocketTrackIdValue(envelope.trackId);
    *trackIdOut = trackId;

    // Any message with a request's number is its answer: the connection
    // is alive.
    Heard();
    Answered(trackId);
    // An answer removes the kept message it answers, whoever the number
    // belongs to; a 401 did not accept it, so it stays for the next sign-in.
    if (envelope.code != 401) {
        SOUI::SAutoLock lock(m_storeLock);
        m_store.erase(trackId);
    }
    if (!IsSocketMessageFor(trackId, m_serviceMode)) return;

    if (envelope.code == 401) {
        // The service no longer counts this connection as signed in.
        const int rejections = ++m_rejections;
        CPrintToken::GetInstance().Invalidate();
        uint64_t generation = 0;
        unsigned timeoutMs = 0;
        int signedIn = SOCKET_STATE_SIGNED_IN;
        if (m_state.compare_exchange_strong(signedIn, SOCKET_STATE_UPGRADE_REQUESTED)) {
            // Back to signing in, with its time limit.
            std::lock_guard<std::mutex> lock(m_clientMutex);
            generation = m_generation;
            timeoutMs = m_options.signInTimeoutMs;
        }
        if (generation != 0) ArmDeadline(generation, timeoutMs);
        // What was written before the 401 gets 401 as well or nothing: the
        // sign-in deadline watches the connection from here.
        ForgetAnswers();
        if (rejections >= kMaxRejections) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "连续多次验证失败，%s", text.c_str());
        } else if (!TakeReSignIn()) {
            ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient: too many sign-ins after 401, none sent");
        } else {
            SendLogin();
        }
        return;
    }
    m_rejections = 0;
    if (!readable) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient: unreadable message ignored");
        return;
    }
    Dispatch(envelope.action, json.root);
}

void CWebSocketClient::Dispatch(int action, const JsonSpan& json) {
    IWebSocketSink* sink = m_sink.load();
    switch (action) {
        case SOCKET_ACTION_LOGIN: {
            SocketBoolReply reply;
            ReadRecord(reply, json);
            if (IsReplyAccepted(json)) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient sign-in accepted");
                // Signed in.  The send lock first: a writer between its
                // state check and its send would otherwise send a kept
                // message that ResendAll sends once more.  The kept
                // messages go out before anything the receiver sends in
                // answer, so that they keep their order.
                SOUI::SAutoLock send(m_sendLock);
                DisarmDeadline();
                Heard();
                m_state = SOCKET_STATE_SIGNED_IN;
                // The watchdog learns of the quiet probe's deadline (taken
                // under its lock, so that a watchdog between its look at
                // the state and its sleep is woken).
                { std::lock_guard<std::mutex> watch(m_watchMutex); }
                m_watchCv.notify_all();
                ResendAll();
            } else {
                // The receiver judges the reply by its code and data: a
                // refusal reads as one whatever the text held.
                reply.data = false;
                ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient sign-in refused, code = %d", reply.code);
            }
            if (sink) sink->OnMessage(action, &reply);
            return;
        }
        case SOCKET_ACTION_HEART:
        case SOCKET_ACTION_DEVICE_STATUS:
        case SOCKET_ACTION_PRINT_STATUS: {
            SocketBoolReply reply;
            if (!ReadRecord(reply, json)) break;
            if (!IsReplyAccepted(json)) reply.data = false;
            if (sink) sink->OnMessage(action, &reply);
            return;
        }
        case SOCKET_ACTION_NEW_JOB:
        case SOCKET_ACTION_JOB_CHANGED:
        case SOCKET_ACTION_JOB_CANCEL:
        case SOCKET_ACTION_JOB_STATUS: {
            SocketDataInfo<_PrintInfo> push;
            if (!ReadRecord(push, json)) break;
            if (sink) sink->OnMessage(action, &push);
            return;
        }
        case SOCKET_ACTION_LEAFLET: {
            SocketDataInfo<SocketPrintLeaflet> push;
            if (!ReadRecord(push, json)) break;
            if (sink) sink->OnMessage(action, &push);
            return;
        }
        case SOCKET_ACTION_CLEAR_TASK:
        case SOCKET_ACTION_DEVICE_FAULT:
            return;  // the answer only removed the kept message
        default:
            ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient: action %d ignored", action);
            return;
    }
    ZLOG(SOUI::LOG_LEVEL_WARN, "CWebSocketClient: the data of action %d did not read", action);
}

std::shared_ptr<const SocketInfo> CopyOfSocketMessage(const SocketInfo* info) {
    if (!info) return nullptr;
    if (const auto* reply = dynamic_cast<const SocketBoolReply*>(info))
        return std::make_shared<SocketBoolReply>(*reply);
    if (const auto* job = dynamic_cast<const SocketDataInfo<_PrintInfo>*>(info))
        return std::make_shared<SocketDataInfo<_PrintInfo>>(*job);
    if (const auto* leaflet = dynamic_cast<const SocketDataInfo<SocketPrintLeaflet>*>(info))
        return std::make_shared<SocketDataInfo<SocketPrintLeaflet>>(*leaflet);
    return std::make_shared<SocketInfo>(*info);
}

// ---------------------------------------------------------------- sending

bool CWebSocketClient::Transmit(const std::shared_ptr<CHttpClient>& http, int64_t trackId,
                                const std::string& text) {
    if (!http) return false;
    const bool sent = http->SendWSMessage(true, 0, platform::WS_OP_TEXT,
                                          reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Logged once the frame is on its way, so that the formatting does not
    // delay it.  The text holds the token of a sign-in: only its number is
    // logged.
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::SendWebSocket trackId = %lld (%zu bytes)%s",
         static_cast<long long>(trackId), text.size(), sent ? "" : " not sent");
    return sent;
}

bool CWebSocketClient::SendWebSocket(int64_t trackId, bool keep, const std::string& text) {
    if (!m_started.load()) return false;
    if (keep) KeepForResend(trackId, text);
    const std::shared_ptr<CHttpClient> http = Current();
    if (text == kCloseText) {
        if (!http || !http->IsUpgraded()) return false;
        ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::SendWebSocket close");
        return http->SendWSMessage(true, 0, platform::WS_OP_CLOSE, nullptr, 0);
    }
    // Before the service has accepted the sign-in it would refuse anything
    // else with 401; a kept message waits for the sign-in instead.
    if (m_state.load() != SOCKET_STATE_SIGNED_IN) return false;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (http.get() != m_http.get()) return false;  // replaced meanwhile
        generation = m_generation;
    }
    // Awaited before it goes out: the answer may come before Transmit
    // returns.
    AwaitAnswer(generation, trackId);
    if (Transmit(http, trackId, text)) return true;
    Answered(trackId);
    return false;
}

bool CWebSocketClient::TakeReSignIn() {
    std::lock_guard<std::mutex> lock(m_clientMutex);
    const Clock::time_point now = Clock::now();
    const auto window = std::chrono::milliseconds(m_options.reSignInWindowMs);
    while (!m_reSignIns.empty() && now - m_reSignIns.front() >= window) m_reSignIns.pop_front();
    if (m_reSignIns.size() >= m_options.reSignInLimit) return false;
    m_reSignIns.push_back(now);
    return true;
}

void CWebSocketClient::KeepForResend(int64_t trackId, const std::string& text) {
    SOUI::SAutoLock lock(m_storeLock);
    size_t capacity = 0;
    {
        std::lock_guard<std::mutex> client(m_clientMutex);
        capacity = m_options.resendCapacity;
    }
    while (m_store.size() >= capacity && m_store.find(trackId) == m_store.end()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient::KeepForResend full: trackId = %lld dropped",
             static_cast<long long>(m_store.begin()->first));
        m_store.erase(m_store.begin());
    }
    m_store[trackId] = text;
}

bool CWebSocketClient::ResendAll() {
    // Under the send lock, so that no newer message overtakes the kept ones.
    SOUI::SAutoLock send(m_sendLock);
    std::map<int64_t, std::string> kept;
    {
        SOUI::SAutoLock lock(m_storeLock);
        kept = m_store;
    }
    for (const auto& [trackId, text] : kept) SendWebSocket(trackId, false, text);
    return true;
}

std::vector<int64_t> CWebSocketClient::KeptTrackIds() const {
    SOUI::SAutoLock lock(m_storeLock);
    std::vector<int64_t> out;
    out.reserve(m_store.size());
    for (const auto& entry : m_store) out.push_back(entry.first);
    return out;
}

bool CWebSocketClient::SendLogin() {
    // Gathered before the send lock: the token may need a request to the
    // cloud, and other writers need not wait for it.
    const UserInfo user = GetLoginUserInfo();
    SocketDataInfo<SocketData> message;
    message.data.userId = UserIdW(user);
    if (!user.userId.empty()) {
        // Without this computer's identifier the sign-in is not sent: the
        // sign-in deadline then ends the connection, and the reconnect task
        // tries again (the identifier is read anew while it is missing).
        message.data.computerNo = CAppContext::GetInstance().DeviceUuidToSend("push sign-in");
        if (message.data.computerNo.IsEmpty()) return false;
        const TokenInfo token = CPrintToken::GetInstance().GetToken(std::string(), false);
        if (token.ret == 0) message.data.token = SOUI::SStringW(Utf8ToWide(token.token));
        message.data.useType = m_serviceMode ? L"service" : L"client";
        if (IsEnterpriseRole(user.roleName) && user.companyId > 0)
            message.data.companyId = SOUI::SStringW(std::to_wstring(user.companyId));
    }
    SOUI::SAutoLock send(m_sendLock);
    const int64_t trackId = NextTrackId();
    if (user.userId.empty()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "CWebSocketClient::SendLogin no user signed in");
        return false;
    }
    FillRequest(message, SOCKET_ACTION_LOGIN, trackId);
    const std::string text = message.ToJsonString();
    ZLOG(SOUI::LOG_LEVEL_INFO, "CWebSocketClient::SendLogin trackId = %lld", static_cast<long long>(trackId));
    const std::shared_ptr<CHttpClient> http = Current();
    if (!http || !http->IsUpgraded()) return false;
    return Transmit(http, trackId, text);
}

template <class Message>
bool CWebSocketClient::Write(Message& message, int action, bool keep) {
    SOUI::SAutoLock send(m_sendLock);
    const int64_t trackId = NextTrackId();
    FillRequest(message, action, trackId);
    return SendWebSocket(trackId, keep, message.ToJsonString());
}

bool CWebSocketClient::SendHeartbeat() {
    // Goes out only while signed in; asked before the identifier, whose
    // absence is logged at each ask.
    if (m_state.load() != SOCKET_STATE_SIGNED_IN) return false;
    SocketHeartInfo message;
    message.data.userId = UserIdW(GetLoginUserInfo());
    message.data.computerNo = CAppContext::GetInstance().DeviceUuidToSend("push heartbeat");
    if (message.data.computerNo.IsEmpty()) return false;
    return Write(message, SOCKET_ACTION_HEART, false);
}

bool CWebSocketClient::SendDeviceStatus(int64_t equipmentId, const SOUI::SStringW& userId,
                                        const SOUI::SStringW& equipmentStatus) {
    SocketDataInfo<SocketDeviceData> message;
    message.data.userId = userId;
    message.data.equipmentId = equipmentId;
    message.data.equipmentStatus = equipmentStatus;
    return Write(message, SOCKET_ACTION_DEVICE_STATUS, false);
}

bool CWebSocketClient::SendDeviceUnnormal(int64_t equipmentId, const SOUI::SStringW& userId,
                                          const SOUI::SStringW& equipmentStatus,
                                          const SOUI::SStringW& statusDesc) {
    SocketDataInfo<SocketDeviceUnnormal> message;
    message.data.userId = userId;
    message.data.equipmentId = equipmentId;
    message.data.equipmentStatus = equipmentStatus;
    message.data.statusDesc = statusDesc;
    return Write(message, SOCKET_ACTION_DEVICE_FAULT, false);
}

bool CWebSocketClient::SendPrintStatus(const SOUI::SStringW& printNo, const SOUI::SStringW& status,
                                       const SOUI::SStringW& statusDesc, int docTotalNum, int printTotalNum) {
    SocketDataInfo<SocketStatusData> message;
    message.data.userId = UserIdW(GetLoginUserInfo());
    message.data.printNo = printNo;
    message.data.status = status;
    message.data.statusDesc = statusDesc;
    message.data.docTotalNum = docTotalNum;
    message.data.printTotalNum = printTotalNum;
    return Write(message, SOCKET_ACTION_PRINT_STATUS, true);
}

bool CWebSocketClient::SendClearTask() {
    SocketDataInfo<SocketClearTaskData> message;
    message.data.userId = UserIdW(GetLoginUserInfo());
    // Not kept either: it would go out after a later sign-in.
    message.data.computerNo = CAppContext::GetInstance().DeviceUuidToSend("clear-tasks message");
    if (message.data.computerNo.IsEmpty()) return false;
    return Write(message, SOCKET_ACTION_CLEAR_TASK, true);
}

bool CWebSocketClient::Close() {
    return SendWebSocket(0, false, kCloseText);
}
