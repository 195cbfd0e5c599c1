#include "usersystem/ssohelpers.h"

#include <openssl/evp.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "common/buildsettings.h"
#include "common/http/libcurlclient.h"
#include "common/jsonobject.h"
#include "common/sqlite/pushdb.h"
#include "platform/soui/core/slog.h"
#include "usersystem/ctoken.h"
#include "usersystem/userinfo.h"

namespace usersystem {

std::string ServiceUrl(const char* hostKey, const std::string& pathAndQuery) {
    return "https://" + BuildSettings::Get(hostKey) + pathAndQuery;
}

HttpClientOptions CloudHttpOptions() {
    HttpClientOptions options;
    options.caFile = BuildSettings::Get("caFile");
    options.connectTo = BuildSettings::GetList("connectTo");
    // Plain http stays refused: no setting of the services names an http URL.
    const std::string cap = BuildSettings::Get("maxReplyBytes");
    size_t bytes = 0;
    auto [end, ec] = std::from_chars(cap.data(), cap.data() + cap.size(), bytes);
    if (!cap.empty() && ec == std::errc() && end == cap.data() + cap.size()) {
        options.maxReplyBytes = bytes;
    } else if (!cap.empty()) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "setting maxReplyBytes is not a number; the built-in cap holds");
    }
    return options;
}

bool ParseReply(CJsonObject& record, const std::string& body) {
    try {
        return record.FromWholeJson(body);
    } catch (const std::exception& e) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "reply not readable: %s", e.what());
    } catch (...) {
        ZLOG(SOUI::LOG_LEVEL_WARN, "reply not readable");
    }
    return false;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool IsUnreachable(int curlCode) {
    return curlCode == 6 || curlCode == 7 || curlCode == 56;
}

namespace {

// The user system's threads.  Finished threads are joined when the next one
// starts; the rest at JoinAll or, at the latest, when this object is
// destroyed at exit.
class ThreadRegistry {
public:
    // The objects that the threads use are built first, so that they are
    // destroyed after the registry has joined the threads at exit.
    ThreadRegistry() {
        CUserInfo::GetInstance();
        CUserInfo::UserMutex();
        CVipToken::GetInstance();
        CCloudToken::GetInstance();
        CPrintToken::GetInstance();
        CPushDB::GetInstance();
    }
    ~ThreadRegistry() { JoinAll(); }

    void Start(std::function<void()> body) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ReapNoLock();
        m_threads.emplace_back();
        Entry& entry = m_threads.back();
        entry.done = std::make_shared<std::atomic<bool>>(false);
        auto done = entry.done;
        entry.thread = std::thread([body = std::move(body), done] {
            try {
                body();
            } catch (const std::exception& e) {
                ZLOG(SOUI::LOG_LEVEL_ERROR, "user system thread ended by an error: %s", e.what());
            } catch (...) {
                ZLOG(SOUI::LOG_LEVEL_ERROR, "user system thread ended by an unknown error");
            }
            done->store(true);
        });
    }

    // Waits for every thread, also for those that the joined ones start.  A
    // thread of the registry that calls this does not wait for itself.
    void JoinAll() {
        for (;;) {
            std::list<Entry> batch;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (auto it = m_threads.begin(); it != m_threads.end();) {
                    if (it->thread.get_id() == std::this_thread::get_id()) {
                        ++it;
                    } else {
                        auto next = std::next(it);
                        batch.splice(batch.end(), m_threads, it);
                        it = next;
                    }
                }
            }
            if (batch.empty()) return;
            for (Entry& e : batch)
                if (e.thread.joinable()) e.thread.join();
        }
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void ReapNoLock() {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

ThreadRegistry& Registry() {
    static ThreadRegistry registry;
    return registry;
}

}  // namespace

void StartBackgroundThread(std::function<void()> body) {
    Registry().Start(std::move(body));
}

void JoinBackgroundThreads() {
    Registry().JoinAll();
}

void PrepareBackgroundThreads() {
    Registry();
}

}  // namespace usersystem
