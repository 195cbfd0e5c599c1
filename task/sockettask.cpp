#include "task/sockettask.h"

#include <mutex>
#include <utility>

#include "common/appcontext.h"
#include "platform/namedobject/namedobject.h"
#include "platform/soui/core/slog.h"
#include "socket/websocketclient.h"
#include "task/presence.h"
#include "usersystem/userinfo.h"

namespace {

std::mutex g_passMutex;
std::function<void()>& StatusPass() {
    static std::function<void()> pass;
    return pass;
}

void RunStatusPass() {
    std::function<void()> pass;
    {
        std::lock_guard<std::mutex> lock(g_passMutex);
        pass = StatusPass();
    }
    if (pass) {
        pass();
    } else {
        ZLOG(SOUI::LOG_LEVEL_WARN, "CSocketSyncTask: no printer status pass installed");
    }
}

}  // namespace

CSocketKeepAliveTask::CSocketKeepAliveTask(ITaskSink* sink, int type, bool firstPassAtOnce)
    : CTask(sink, 0), m_wake(true, firstPassAtOnce) {
    SetType(type);
}

bool CSocketKeepAliveTask::IsSame(CTask* other) {
    // A cancelled task of the kind leaves as soon as its loop wakes; it must
    // not keep the next sign-in's task out.
    return other != nullptr && other->GetType() == GetType() && !other->IsCancelled();
}

bool CSocketKeepAliveTask::Cancel(bool detach) {
    CTask::Cancel(detach);
    m_wake.Set();
    return true;
}

bool CSocketKeepAliveTask::WaitNext(int periodMs) {
    if (m_timer) {
        m_timer->Wait(m_wake, periodMs);
    } else {
        m_wake.Wait(periodMs);
    }
    return !IsCancelled();
}

CWebSocketClient& CSocketKeepAliveTask::Client() {
    return m_client ? *m_client : CWebSocketClient::GetInstance();
}

bool CSocketHeartTask::Run() {
    for (;;) {
        if (!WaitNext(kPeriodMs)) {
            Client().Close();
            return true;
        }
        if (CUserInfo::IsLogin()) Client().SendHeartbeat();
    }
}

bool CSocketDaemonTask::Run() {
    for (;;) {
        if (!WaitNext(kPeriodMs)) return true;
        if (!CUserInfo::IsLogin()) continue;
        // Only a closed connection is made anew; one that is being made is
        // closed by the client itself when it does not get signed in in time.
        if (Client().GetState() == SOCKET_STATE_CLOSED) Client().Connect();
    }
}

bool CSocketSyncTask::Run() {
    for (;;) {
        if (!WaitNext(kPeriodMs)) return true;
        if (!CUserInfo::IsLogin()) continue;
        const bool service = CAppContext::GetInstance().IsServiceMode();
        // A presence object that cannot be checked counts as absent.
        if (platform::NamedObjectExists(service ? kDesktopPresenceObject : kServicePresenceObject)) {
            m_peerSeen = true;
            if (IsCancelled()) return true;
        } else if (m_peerSeen) {
            m_peerSeen = false;
            RunStatusPass();
        }
    }
}

void CSocketSyncTask::SetStatusPass(std::function<void()> pass) {
    std::lock_guard<std::mutex> lock(g_passMutex);
    StatusPass() = std::move(pass);
}
