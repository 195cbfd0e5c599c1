// Helpers of the sign-on tests: a private local database, a sink that
// records what the user system tells the program, and waiting for a
// condition.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/sqlite/pushdb.h"
#include "common/textencoding.h"
#include "tests/support/poll.h"
#include "tests/support/tempdir.h"
#include "usersystem/ctoken.h"
#include "usersystem/loginutil.h"
#include "usersystem/userinfo.h"

namespace ustest {

// Points the local database at a fresh folder of this test binary.
inline void UsePrivateDatabase(const std::string& tag) {
    std::wstring w = Utf8ToWide(testsupport::RunFolder(tag));
    CPushDB::SetDataRootResolver([w] { return w; });
    CPushDB::GetInstance().ResetForTest();
}

// Signed out, no stored row, no cached tokens, no background thread left.
inline void ResetUserSystem() {
    CLoginUtil::GetInstance().Shutdown();
    CVipToken::GetInstance().Invalidate();
    CCloudToken::GetInstance().Invalidate();
    CPrintToken::GetInstance().Invalidate();
    CUserInfo::ClearUserInfo();
    CLoginUtil::GetInstance().ResetForTest();
}

// Calls of IUserSystemSink::OnLoginStatusChanged, in order.
class RecordingSink : public IUserSystemSink {
public:
    struct Call {
        bool signedIn;
        std::wstring message;
    };
    void OnLoginStatusChanged(bool signedIn, const std::wstring& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({signedIn, message});
        m_cv.notify_all();
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Waits until at least n calls arrived.
    bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_calls.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Call> m_calls;
};

using testsupport::WaitUntil;

inline UserInfo MakeUser(const std::string& userId, const std::string& fid, const std::string& role = "") {
    UserInfo u;
    u.userId = userId;
    u.fid = fid;
    u.roleName = role;
    u.nickname = "nick-" + userId;
    u.userName = "user-" + userId;
    return u;
}

}  // namespace ustest
