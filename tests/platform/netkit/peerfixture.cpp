/*
 * Sets up what the network kit's tests run against and records what the client reports. Shared
 * creates the certificates first and then starts the peer process with their folder; the peer
 * announces its ports in a READY line on its standard output, and Port and Url look them up from
 * then on. Recorder takes the client's callbacks, stores their results under mu_ and wakes waiting
 * threads through Touch. Its waits also end on a close, so a failed connection is seen before the
 * time-out.
 */
#include "peerfixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace nktest {

namespace {

// The pointers lead into args, which must outlive the result and stay unchanged; the spawn calls
// find the end of the list by the null.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> out;
    for (std::string& a : args) out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Makes a self-signed certificate with an unencrypted key, so openssl asks for no passphrase. Two
// days are enough for files that each CertDir makes anew.
bool MakeCa(const std::string& dir, const std::string& name) {
    return RunProgram({"openssl",
                       "req",
                       "-x509",
                       "-newkey",
                       "ec",
                       "-pkeyopt",
                       "ec_paramgen_curve:prime256v1",
                       "-nodes",
                       "-keyout",
                       dir + "/" + name + ".key",
                       "-out",
                       dir + "/" + name + ".pem",
                       "-days",
                       "2",
                       "-subj",
                       "/CN=netkit test " + name,
                       "-addext",
                       "basicConstraints=critical,CA:TRUE",
                       "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
}

bool MakeServer(const std::string& dir, const std::string& name, const std::string& san) {
    const std::string ext = dir + "/" + name + ".ext";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(ext) << "subjectAltName=" << san
                       << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    // First a key and a signing request, then the certificate signed with ca.key, taking its
    // extensions from the file. MakeCa must have written ca.pem and ca.key to the same folder
    // before.
    return RunProgram({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".csr",
                       "-subj", "/CN=" + name}) == 0 &&
           RunProgram({"openssl", "x509", "-req", "-in", dir + "/" + name + ".csr", "-CA", dir + "/ca.pem",
                       "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out", dir + "/" + name + ".pem",
                       "-days", "2", "-extfile", ext}) == 0;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = Argv(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CertDir::CertDir() {
    // The CA named ca comes first because both MakeServer calls sign with it; the chain stops at
    // the first failure and leaves ok_ false.
    ok_ = MakeCa(dir_.path(), "ca") && MakeCa(dir_.path(), "otherca") &&
          MakeServer(dir_.path(), "server", "DNS:localhost,IP:127.0.0.1") &&
          MakeServer(dir_.path(), "badhost", "DNS:wrong.invalid");
}

SharedPeer& Shared() {
    // Made in place: the certificates' folder cannot be copied or moved.
    static SharedPeer shared;
    // The initializer of a local static runs once even when several threads arrive together, so
    // there is one peer. SharedPeer declares peer after certs, so at exit the process is stopped
    // before certs is destroyed.
    static const bool started = [] {
        if (shared.certs.ok()) shared.peer = std::make_unique<Peer>(shared.certs);
        return true;
    }();
    (void)started;
    return shared;
}

Peer::Peer(const CertDir& certs) {
    const char* src = std::getenv("ZARIX_SOURCE_DIR");
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(src ? src : ".") + "/tests/platform/netkit/wspeer.py",
                                     "--certdir", certs.Path("")};
    int in[2], out[2];
    // Close-on-exec keeps these pipe ends out of the child, apart from the copies that the dup2
    // actions make as its descriptors 0 and 1.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> cargv = Argv(args);
    const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent's copy of the write end has to go, or a peer that dies early would never show as
    // end of file in the read below.
    close(out[1]);
    // Stored before rc is checked, so the destructor closes it after a failed spawn too.
    stdinFd_ = in[1];
    if (rc != 0) {
        // A failed spawn leaves pid_ unspecified; -1 keeps the destructor from signalling an
        // unrelated process.
        pid_ = -1;
        close(out[0]);
        return;
    }
    // Read the READY line (10 s at most: the interpreter may start slowly
    // under a sanitizer run's load).
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "READY") return;
    while (words >> word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        int port = 0;
        auto [end, ec] = std::from_chars(word.data() + eq + 1, word.data() + word.size(), port);
        // For example, READY echo=8443 stores 8443 under echo. A value with trailing characters
        // such as 8443x, or a 0, is skipped; with no port stored at all, ok() is false.
        if (ec == std::errc() && end == word.data() + word.size() && port > 0)
            ports_[word.substr(0, eq)] = port;
    }
}

Peer::~Peer() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

int Peer::Port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
}

std::string Peer::Url(const std::string& name, bool tls) const {
    return std::string(tls ? "wss" : "ws") + "://localhost:" + std::to_string(Port(name));
}

// ---------------------------------------------------------------- Recorder

using namespace platform;

// The caller holds mu_, which guards events_ and the state the waits test.
void Recorder::Touch() {
    ++events_;
    cv_.notify_all();
}

template <typename Pred>
bool Recorder::WaitFor(Ms timeout, Pred pred) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, pred);
}

bool Recorder::SendUpgrade(CHttpClient* sender) {
    // The push client's header set: the kit must replace this key (it is
    // not 16 bytes of Base64) and drop the compression offer.
    const std::vector<THeader> headers = {
        {"Upgrade", "websocket"},
        {"Connection", "Upgrade"},
        {"Sec-WebSocket-Key", "QTZCRjAxMjMtNDU2Ny04OUFCLUNERUYtMDEyMzQ1Njc4OUFC"},
        {"Sec-Websocket-Version", "13"},
        {"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"},
    };
    return sender->SendRequest("GET", upgradePath, headers);
}

EnHandleResult Recorder::OnConnect(CHttpClient*) {
    std::lock_guard<std::mutex> lock(mu_);
    connected_ = true;
    Touch();
    return HR_OK;
}

// The requests are sent after mu_ is released, so no call goes into the client under the lock. The
// two path fields are read without it and have to be set before the client starts.
EnHandleResult Recorder::OnHandShake(CHttpClient* sender) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        handShaken_ = true;
        Touch();
    }
    if (!firstGetPath.empty()) return sender->SendRequest("GET", firstGetPath, {}) ? HR_OK : HR_ERROR;
    if (upgradePath.empty()) return HR_OK;
    return SendUpgrade(sender) ? HR_OK : HR_ERROR;
}

EnHandleResult Recorder::OnStatusLine(CHttpClient*, int status, std::string_view) {
    std::lock_guard<std::mutex> lock(mu_);
    statuses_.push_back(status);
    Touch();
    return HR_OK;
}

EnHandleResult Recorder::OnBody(CHttpClient*, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mu_);
    httpBody_.append(reinterpret_cast<const char*>(data), length);
    return HR_OK;
}

EnHandleResult Recorder::OnMessageComplete(CHttpClient* sender) {
    bool sendUpgrade = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // The first completed reply, the one to firstGetPath, triggers the upgrade; firstGetDone_
        // keeps a later completion from sending it again.
        if (!firstGetPath.empty() && !firstGetDone_) {
            firstGetDone_ = true;
            sendUpgrade = !upgradePath.empty();
        }
        Touch();
    }
    if (sendUpgrade) return SendUpgrade(sender) ? HR_OK : HR_ERROR;
    return HR_OK;
}

EnHandleResult Recorder::OnUpgrade(CHttpClient*, EnHttpUpgradeType type) {
    std::lock_guard<std::mutex> lock(mu_);
    upgraded_ = type == HUT_WEB_SOCKET;
    Touch();
    return HR_OK;
}

EnHandleResult Recorder::OnWSMessageHeader(CHttpClient*, bool final, uint8_t rsv, uint8_t opcode,
                                           uint64_t bodyLength) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!final || rsv != 0) return HR_ERROR;  // the kit promises whole messages
    opcode_ = opcode;
    announced_ = bodyLength;
    body_.clear();
    return HR_OK;
}

EnHandleResult Recorder::OnWSMessageBody(CHttpClient*, const uint8_t* data, size_t length) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!body_.empty()) return HR_ERROR;  // a body comes in one piece
    body_.assign(reinterpret_cast<const char*>(data), length);
    return HR_OK;
}

EnHandleResult Recorder::OnWSMessageComplete(CHttpClient*) {
    std::lock_guard<std::mutex> lock(mu_);
    // A message announced with length 0 passes even when OnWSMessageBody was not called, and is
    // stored with empty data.
    if (body_.size() != announced_) return HR_ERROR;
    messages_.push_back({opcode_, std::move(body_)});
    body_.clear();
    Touch();
    return HR_OK;
}

EnHandleResult Recorder::OnClose(CHttpClient*, EnSocketOperation operation, int errorCode) {
    std::lock_guard<std::mutex> lock(mu_);
    // Counted rather than flagged, so a test can notice a second close; operation and code are
    // those of the last one.
    ++closeCount_;
    closeOperation_ = operation;
    closeCode_ = errorCode;
    Touch();
    return HR_OK;
}

// events_ goes on counting and the two paths stay as set. A half-received message needs no
// clearing here, as OnWSMessageHeader starts the next one afresh.
void Recorder::Reset() {
    std::lock_guard<std::mutex> lock(mu_);
    connected_ = handShaken_ = upgraded_ = firstGetDone_ = false;
    closeCount_ = 0;
    closeOperation_ = SO_UNKNOWN;
    closeCode_ = 0;
    statuses_.clear();
    httpBody_.clear();
    messages_.clear();
    taken_ = 0;
}

bool Recorder::WaitConnected(Ms timeout) {
    // A close ends the wait early; the result is still true if the connection had been made before
    // it.
    return WaitFor(timeout, [&] { return connected_ || closeCount_ > 0; }) && connected_;
}

bool Recorder::WaitUpgraded(Ms timeout) {
    return WaitFor(timeout, [&] { return upgraded_ || closeCount_ > 0; }) && upgraded_;
}

bool Recorder::WaitClosed(Ms timeout) {
    return WaitFor(timeout, [&] { return closeCount_ > 0; });
}

std::optional<Message> Recorder::NextMessage(Ms timeout) {
    std::unique_lock<std::mutex> lock(mu_);
    // Messages received before a close are still handed out: after two messages and a close, three
    // calls give the first, the second and then nullopt without waiting.
    if (!cv_.wait_for(lock, timeout, [&] { return taken_ < messages_.size() || closeCount_ > 0; }))
        return std::nullopt;
    if (taken_ >= messages_.size()) return std::nullopt;
    return messages_[taken_++];
}

int Recorder::Events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
}

int Recorder::CloseCount() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closeCount_;
}

// Stays SO_UNKNOWN until OnClose has run, while CloseCode gives 0; CloseCount tells whether a
// close came at all.
EnSocketOperation Recorder::CloseOperation() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closeOperation_;
}

int Recorder::CloseCode() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closeCode_;
}

// A close does not clear this; Reset does.
bool Recorder::Upgraded() const {
    std::lock_guard<std::mutex> lock(mu_);
    return upgraded_;
}

bool Recorder::HandShaken() const {
    std::lock_guard<std::mutex> lock(mu_);
    return handShaken_;
}

std::vector<int> Recorder::Statuses() const {
    std::lock_guard<std::mutex> lock(mu_);
    return statuses_;
}

std::string Recorder::HttpBody() const {
    std::lock_guard<std::mutex> lock(mu_);
    return httpBody_;
}

}  // namespace nktest
