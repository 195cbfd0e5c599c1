#include "desktop/login/qrcodesignon.h"

#include <ifaddrs.h>
#include <json/reader.h>
#include <json/value.h>
#include <net/if.h>
#include <sys/socket.h>

#include <memory>
#include <utility>

#include "common/http/libcurlclient.h"
#include "common/jsonstruct.h"
#include "common/records/accountrecords.h"
#include "common/textencoding.h"
#include "desktop/window/uimailbox.h"
#include "platform/soui/core/slog.h"
#include "usersystem/ssohelpers.h"

namespace qrcode {
namespace {

constexpr int kRetSuccess = 200;

// The sign-on service's envelope of the QR replies: "ret", "msg" and the
// record under "obj".
template <class T>
class WeixinResStruct : public ResStruct {
public:
    ZARIX_RECORD(WeixinResStruct)

    void SetProperties() override { AddProperty("obj", JSON_FIELD_OBJECT, &obj); }

    T obj;
};

// Whether the reply's "obj" holds "fid" as a JSON text that is not empty.
bool HasTextTicket(const std::string& body) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, nullptr) || !root.isObject())
            return false;
        const Json::Value& obj = root["obj"];
        if (!obj.isObject()) return false;
        const Json::Value& fid = obj["fid"];
        return fid.isString() && !fid.asString().empty();
    } catch (const Json::Exception&) {
        return false;
    }
}

}  // namespace

StatusStep OnStatus(int status) {
    StatusStep step;
    switch (status) {
        case 2:
            step.setsPanel = true;
            step.panel = QrPanel::Scanned;
            break;
        case WEIXIN_LOGIN_CONFIRMED:
            step.freshCode = true;
            step.signIn = true;
            step.ends = true;
            break;
        case 4:
            step.setsPanel = true;
            step.panel = QrPanel::Picture;
            step.freshCode = true;
            step.ends = true;
            break;
        case 5:
            step.setsPanel = true;
            step.panel = QrPanel::Failed;
            step.ends = true;
            break;
        default:  // 1 waiting, and statuses this program does not know
            break;
    }
    return step;
}

TicketOutcome JudgeTicketReply(bool transferOk, int curlCode, long httpStatus, const std::string& body,
                               std::string* token, std::string* imageUrl) {
    if (!transferOk || httpStatus != 200)
        return !transferOk && usersystem::IsUnreachable(curlCode) ? TicketOutcome::NetworkFailure
                                                                  : TicketOutcome::Failed;
    if (body.empty()) return TicketOutcome::Failed;
    WeixinResStruct<WeixinTicketStruct> reply;
    if (!usersystem::ParseReply(reply, body) || reply.ret != kRetSuccess) return TicketOutcome::Failed;
    if (reply.obj.token.empty()) return TicketOutcome::Failed;
    std::string url = WideToUtf8(reply.obj.imageUrl.c_str());
    if (url.empty()) return TicketOutcome::Failed;
    *token = reply.obj.token;
    *imageUrl = url;
    return TicketOutcome::Ok;
}

PollReply JudgePollReply(bool transferOk, long httpStatus, const std::string& body) {
    PollReply out;
    if (!transferOk || body.empty() || httpStatus != 200) {
        out.transferFailed = true;
        return out;
    }
    WeixinResStruct<WeixinloginStruct> reply;
    if (!usersystem::ParseReply(reply, body) || reply.ret != kRetSuccess) return out;
    // A confirmation signs on with its ticket: without a ticket that is a
    // JSON text of its own (missing, null, empty, or a number the record
    // would turn into digits) it is no confirmation and is passed over.
    if (reply.obj.status == WEIXIN_LOGIN_CONFIRMED && !HasTextTicket(body)) return out;
    out.usable = true;
    out.status = reply.obj.status;
    out.fid = reply.obj.fid;
    return out;
}

bool HasNetworkConnection() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return true;  // unknown: do not claim offline
    bool online = false;
    for (ifaddrs* a = all; a && !online; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        int family = a->ifa_addr->sa_family;
        online = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(all);
    return online;
}

// ------------------------------------------------------------------ state

uint32_t CQrCodeState::Renew() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_token.clear();
    ++m_ownerId;
    m_stop = false;
    m_wake.notify_all();
    return m_ownerId;
}

void CQrCodeState::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_wake.notify_all();
}

bool CQrCodeState::OwnsNoLock(uint32_t id) const {
    return !m_stop && id == m_ownerId;
}

bool CQrCodeState::Owns(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return OwnsNoLock(id);
}

std::string CQrCodeState::Token() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_token;
}

void CQrCodeState::SetToken(uint32_t id, const std::string& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (OwnsNoLock(id)) m_token = token;
}

bool CQrCodeState::Sleep(uint32_t id, std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, interval, [&] { return !OwnsNoLock(id); });
    return OwnsNoLock(id);
}

bool CQrCodeState::FetchRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running > 0;
}

CQrCodeState::Running::Running(std::shared_ptr<CQrCodeState> state) : m_state(std::move(state)) {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    ++m_state->m_running;
}

CQrCodeState::Running::~Running() {
    std::lock_guard<std::mutex> lock(m_state->m_mutex);
    --m_state->m_running;
}

// ----------------------------------------------------------------- thread

namespace {

// Each call to the panel checks on the window's thread, where fresh codes
// are started, that this thread still owns the panel: a thread that lost it
// during a transfer changes nothing.
void Show(const QrThreadContext& c, QrPanel panel) {
    IQrCodePanel* p = c.panel;
    std::shared_ptr<CQrCodeState> state = c.state;
    uint32_t id = c.id;
    c.mailbox->Send([p, state, id, panel] {
        if (state->Owns(id)) p->ShowQrPanel(panel);
    });
}

// Posted, as a window message would be: the report must not wait for the
// window's thread.
void ReportNetworkFailure(const QrThreadContext& c) {
    IQrCodePanel* p = c.panel;
    std::shared_ptr<CQrCodeState> state = c.state;
    uint32_t id = c.id;
    c.mailbox->Post([p, state, id] {
        if (state->Owns(id)) p->OnQrNetworkFailure();
    });
}

bool LoadPicture(const QrThreadContext& c, const std::string& url) {
    CLibCurlClient client(usersystem::CloudHttpOptions());
    client.SetConnectTimeout(static_cast<int>(c.options.pictureTimeoutSeconds));
    client.SetTimeout(static_cast<int>(c.options.pictureTimeoutSeconds));
    if (!client.Get(url) || client.GetResponseCode() != 200 || client.GetResponse().empty()) return false;
    std::string image = client.TakeResponse();
    IQrCodePanel* p = c.panel;
    std::shared_ptr<CQrCodeState> state = c.state;
    uint32_t id = c.id;
    bool shown = false;
    c.mailbox->Send([&] { shown = state->Owns(id) && p->ShowQrPicture(image); });
    return shown;
}

void Poll(const QrThreadContext& c) {
    const uint32_t id = c.id;
    std::function<bool()> isOnline = c.options.isOnline ? c.options.isOnline : HasNetworkConnection;
    CLibCurlClient client(usersystem::CloudHttpOptions());
    for (;;) {
        if (!c.state->Owns(id) || c.state->Token().empty()) return;
        if (!c.state->Sleep(id, c.options.pollInterval)) return;
        std::string token = c.state->Token();
        if (token.empty()) return;
        bool ok = client.Get(
            usersystem::ServiceUrl("ssoHost", "/miniprogram/code/check?token=" + UrlEncode(token)));
        long httpStatus = ok ? client.GetResponseCode() : 0;
        if (!c.state->Owns(id) || c.state->Token().empty()) return;
        PollReply reply = JudgePollReply(ok, httpStatus, client.GetResponse());
        if (reply.transferFailed) {
            if (!isOnline()) {
                ZLOG(SOUI::LOG_LEVEL_WARN, "ShowQrcode poll failed while offline (transport %d, status %ld)",
                     client.GetLastCode(), httpStatus);
                ReportNetworkFailure(c);
                return;
            }
            continue;
        }
        if (!reply.usable) continue;
        StatusStep step = OnStatus(reply.status);
        if (reply.status != 1) ZLOG(SOUI::LOG_LEVEL_WARN, "ShowQrcode status = %d", reply.status);
        if (step.setsPanel) Show(c, step.panel);
        if (step.freshCode) {
            IQrCodePanel* p = c.panel;
            std::shared_ptr<CQrCodeState> state = c.state;
            c.mailbox->Send([p, state, id] {
                if (state->Owns(id)) p->StartQrCode();
            });
        }
        if (step.signIn && c.signIn) c.signIn(reply.fid);
        if (step.ends) return;
    }
}

}  // namespace

void RunQrCode(const QrThreadContext& c) {
    CQrCodeState::Running running(c.state);
    CLibCurlClient client(usersystem::CloudHttpOptions());
    bool ok = client.Get(usersystem::ServiceUrl("ssoHost", "/miniprogram/code/get"));
    long httpStatus = ok ? client.GetResponseCode() : 0;
    // The reply holds the code's token: only its outcome is logged.
    ZLOG(SOUI::LOG_LEVEL_WARN, "ShowQrcode StatusCode = %ld transport = %d", httpStatus,
         client.GetLastCode());
    std::string token, imageUrl;
    TicketOutcome outcome =
        JudgeTicketReply(ok, client.GetLastCode(), httpStatus, client.GetResponse(), &token, &imageUrl);
    if (!c.state->Owns(c.id)) return;
    if (outcome == TicketOutcome::NetworkFailure) {
        ReportNetworkFailure(c);
        return;
    }
    if (outcome == TicketOutcome::Failed) {
        Show(c, QrPanel::Failed);
        return;
    }
    c.state->SetToken(c.id, token);
    if (!LoadPicture(c, imageUrl)) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "ShowQrcode the picture could not be loaded");
        Show(c, QrPanel::Failed);
        return;
    }
    Poll(c);
}

void StartQrThread(QrThreadContext context) {
    usersystem::StartBackgroundThread([context = std::move(context)] { RunQrCode(context); });
}

}  // namespace qrcode
