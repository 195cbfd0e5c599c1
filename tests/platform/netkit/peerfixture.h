// Test support for the network kit: certificates made with the openssl
// command, the Python peer process (wspeer.py) and a listener that records
// what the client reports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/netkit/httpclient.h"
#include "tests/support/tempdir.h"

namespace nktest {

// Runs argv (no shell) and returns its exit status, or -1.
int RunProgram(const std::vector<std::string>& argv);

// A temporary folder with ca.pem (the test CA), server.pem/.key (signed by
// it for localhost and 127.0.0.1), badhost.pem/.key (signed by it for
// wrong.invalid) and otherca.pem (a CA that signed nothing).
class CertDir {
public:
    CertDir();
    bool ok() const { return ok_; }
    std::string Path(const std::string& name) const { return dir_ / name; }

private:
    testsupport::TempDir dir_{"netkit-certs"};
    bool ok_ = false;
};

// The Python peer, started once per test program.
class Peer {
public:
    explicit Peer(const CertDir& certs);
    ~Peer();
    bool ok() const { return pid_ > 0 && !ports_.empty(); }
    int Port(const std::string& name) const;
    std::string Url(const std::string& name, bool tls = true) const;

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::map<std::string, int> ports_;
};

// One set of certificates and one peer process for the whole program, made
// on first use (no peer when the certificates could not be made).
struct SharedPeer {
    CertDir certs;
    std::unique_ptr<Peer> peer;
};
SharedPeer& Shared();

struct Message {
    uint8_t opcode = 0;
    std::string data;
};

// Records events; the waits return false after the time-out.  With
// upgradePath set, the listener sends the opening request from
// OnHandShake, carrying the header set of the push client (including an
// offer of compression and a key of its own, which the kit must replace).
class Recorder : public platform::CHttpClientListener {
public:
    using Ms = std::chrono::milliseconds;

    std::string upgradePath = "iot";
    // When set, OnHandShake sends a plain GET of this path first and the
    // upgrade request after its reply.
    std::string firstGetPath;

    platform::EnHandleResult OnHandShake(platform::CHttpClient* sender) override;
    platform::EnHandleResult OnConnect(platform::CHttpClient* sender) override;
    platform::EnHandleResult OnStatusLine(platform::CHttpClient* sender, int status,
                                          std::string_view reason) override;
    platform::EnHandleResult OnBody(platform::CHttpClient* sender, const uint8_t* data,
                                    size_t length) override;
    platform::EnHandleResult OnMessageComplete(platform::CHttpClient* sender) override;
    platform::EnHandleResult OnUpgrade(platform::CHttpClient* sender,
                                       platform::EnHttpUpgradeType type) override;
    platform::EnHandleResult OnWSMessageHeader(platform::CHttpClient* sender, bool final, uint8_t rsv,
                                               uint8_t opcode, uint64_t bodyLength) override;
    platform::EnHandleResult OnWSMessageBody(platform::CHttpClient* sender, const uint8_t* data,
                                             size_t length) override;
    platform::EnHandleResult OnWSMessageComplete(platform::CHttpClient* sender) override;
    platform::EnHandleResult OnClose(platform::CHttpClient* sender, platform::EnSocketOperation operation,
                                     int errorCode) override;

    // Forgets everything recorded (before the client is started again).
    void Reset();

    bool WaitConnected(Ms timeout = Ms(5000));
    bool WaitUpgraded(Ms timeout = Ms(5000));
    bool WaitClosed(Ms timeout = Ms(5000));
    std::optional<Message> NextMessage(Ms timeout = Ms(5000));

    int Events() const;
    int CloseCount() const;
    platform::EnSocketOperation CloseOperation() const;
    int CloseCode() const;
    bool Upgraded() const;
    bool HandShaken() const;
    std::vector<int> Statuses() const;
    std::string HttpBody() const;

private:
    bool SendUpgrade(platform::CHttpClient* sender);
    template <typename Pred>
    bool WaitFor(Ms timeout, Pred pred);
    void Touch();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    int events_ = 0;
    bool connected_ = false;
    bool handShaken_ = false;
    bool upgraded_ = false;
    int closeCount_ = 0;
    platform::EnSocketOperation closeOperation_ = platform::SO_UNKNOWN;
    int closeCode_ = 0;
    std::vector<int> statuses_;
    std::string httpBody_;
    bool firstGetDone_ = false;
    // The message being received.
    uint8_t opcode_ = 0;
    uint64_t announced_ = 0;
    std::string body_;
    std::vector<Message> messages_;
    size_t taken_ = 0;
};

}  // namespace nktest
