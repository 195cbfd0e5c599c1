// The WebSocket client against independent servers: python3-websockets,
// aiohttp and a hand-written peer for malformed replies (wspeer.py), all on
// 127.0.0.1 with a test CA.
#include "platform/netkit/httpclient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "peerfixture.h"
#include "tests/support/cahash.h"
#include "tests/support/tempdir.h"

using namespace platform;
using nktest::Message;
using nktest::Recorder;
using nktest::Shared;
using Ms = std::chrono::milliseconds;

namespace {

class NetkitClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Shared().certs.ok()) << "openssl could not make the test certificates";
        ASSERT_TRUE(Shared().peer && Shared().peer->ok()) << "the Python peer did not start";
    }

    THttpClientOptions Options(unsigned timeoutMs = 5000) const {
        THttpClientOptions o;
        o.caFile = Shared().certs.Path("ca.pem");
        o.connectTimeoutMs = timeoutMs;
        o.responseTimeoutMs = timeoutMs;
        o.closeTimeoutMs = 2000;
        return o;
    }
    std::string Url(const std::string& name, bool tls = true) const { return Shared().peer->Url(name, tls); }

    // Asks the websockets peer for the close code of the connection that
    // ended last.
    std::string PeerLastClose() {
        Recorder rec;
        rec.upgradePath = "/echo";
        CHttpClient client(&rec, Options());
        if (!client.Start(Url("ws_tls")) || !rec.WaitUpgraded()) return "no connection";
        client.SendText("cmd:lastclose");
        auto m = rec.NextMessage();
        return m ? m->data : "no answer";
    }
};

}  // namespace

// Connect, upgrade, exchange text and binary, close with a status code:
// against both server implementations and over plain TCP for ws://.
TEST_F(NetkitClient, ExchangesAndClosesWithEveryPeer) {
    struct Case {
        const char* server;
        bool tls;
        const char* path;
        int closeAnswer;  // websockets echoes our close code, aiohttp answers 1000
    } cases[] = {
        {"ws_tls", true, "iot", 4001}, {"aio_tls", true, "iot", 1000}, {"ws_plain", false, "iot", 4001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        Recorder rec;
        rec.upgradePath = c.path;
        THttpClientOptions o = Options();
        o.allowPlainWs = !c.tls;
        CHttpClient client(&rec, o);
        ASSERT_TRUE(client.Start(Url(c.server, c.tls)));
        ASSERT_TRUE(rec.WaitUpgraded());
        EXPECT_TRUE(client.IsConnected());
        EXPECT_TRUE(client.IsUpgraded());

        const std::string text = "{\"action\":1,\"data\":\"\xe4\xb8\xad\"}\n";
        ASSERT_TRUE(client.SendText(text));
        const std::vector<uint8_t> binary = {0, 1, 2, 0xFF, 0x80};
        ASSERT_TRUE(client.SendWSMessage(true, 0, WS_OP_BINARY, binary.data(), binary.size()));
        auto m1 = rec.NextMessage();
        auto m2 = rec.NextMessage();
        ASSERT_TRUE(m1 && m2);
        EXPECT_EQ(m1->opcode, WS_OP_TEXT);
        EXPECT_EQ(m1->data, text);
        EXPECT_EQ(m2->opcode, WS_OP_BINARY);
        EXPECT_EQ(m2->data, std::string(binary.begin(), binary.end()));

        ASSERT_TRUE(client.SendClose(4001, "done"));
        EXPECT_FALSE(client.SendText("after close")) << "nothing may follow a close frame";
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_CLOSE);
        EXPECT_EQ(rec.CloseCode(), c.closeAnswer) << "the server's answer to our close";
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(PeerLastClose(), "4001") << "python3-websockets must have read our close frame";
}

// A close frame without a status code, as the push client asks for one.
TEST_F(NetkitClient, EmptyCloseFrameIsAnswered) {
    Recorder rec;
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start(Url("ws_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());
    ASSERT_TRUE(client.SendWSMessage(true, 0, WS_OP_CLOSE, nullptr, 0));
    ASSERT_TRUE(rec.WaitClosed(Ms(2000)));
    EXPECT_EQ(rec.CloseOperation(), SO_CLOSE);
    EXPECT_EQ(rec.CloseCode(), WS_CLOSE_NO_STATUS);
    EXPECT_EQ(PeerLastClose(), "1005");
}

// The opening request as the server saw it: our own random key instead of
// the caller's, no compression offer, version 13, a Host header and the path
// with its leading slash.
TEST_F(NetkitClient, OpeningRequestIsValid) {
    Recorder rec;
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start(Url("ws_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());
    ASSERT_TRUE(client.SendText("cmd:headers"));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    const std::string& json = m->data;
    EXPECT_NE(json.find("\"path\": \"/iot\""), std::string::npos) << json;
    EXPECT_EQ(json.find("QTZCRjAxMjMtNDU2Ny04OUFCLUNERUYtMDEyMzQ1Njc4OUFC"), std::string::npos) << json;
    EXPECT_EQ(json.find("permessage-deflate"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"Sec-WebSocket-Version\", \"13\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("[\"Host\", \"localhost:" + std::to_string(Shared().peer->Port("ws_tls")) + "\"]"),
              std::string::npos)
        << json;
}

// Every frame carries a masking key of its own.
TEST_F(NetkitClient, MasksEachFrameWithAFreshKey) {
    Recorder rec;
    rec.upgradePath = "/masks";
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start(Url("raw_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());
    std::vector<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client.SendText("same text"));
        auto m = rec.NextMessage();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->data.size(), 8u) << m->data;
        keys.push_back(m->data);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end()) << "a masking key was used twice";
}

// Refused upgrades end the connection with SO_UPGRADE instead of leaving
// it open in a half state; OnUpgrade never comes.
TEST_F(NetkitClient, RefusedUpgradesEndTheConnection) {
    struct Case {
        const char* server;
        const char* path;
        int code;
    } cases[] = {
        {"ws_tls", "/status200", 200},  {"ws_tls", "/status401", 401},  {"raw_tls", "/badaccept", 101},
        {"raw_tls", "/extension", 101}, {"raw_tls", "/noupgrade", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Recorder rec;
        rec.upgradePath = c.path;
        CHttpClient client(&rec, Options());
        ASSERT_TRUE(client.Start(Url(c.server)));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_FALSE(rec.Upgraded());
        EXPECT_EQ(rec.CloseOperation(), SO_UPGRADE);
        EXPECT_EQ(rec.CloseCode(), c.code);
        EXPECT_FALSE(client.SendText("x"));
        if (c.code != 101) {
            EXPECT_EQ(rec.Statuses(), std::vector<int>{c.code}) << "HTTP callbacks still run";
        }
    }
}

// A frame that arrives in the same read as the 101 reply is not lost.
TEST_F(NetkitClient, FrameRightAfterTheReplyIsDelivered) {
    Recorder rec;
    rec.upgradePath = "/withframe";
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start(Url("raw_tls")));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "early");
    EXPECT_TRUE(rec.Upgraded());
}

TEST_F(NetkitClient, TlsRefusesWrongCaAndWrongName) {
    struct Case {
        const char* name;
        const char* server;
        const char* caFile;
        int verify;
    } cases[] = {
        {"certificate from an unknown CA", "ws_tls", "otherca.pem",
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {"certificate for another name", "ws_badhost", "ca.pem", X509_V_ERR_HOSTNAME_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        THttpClientOptions o = Options();
        o.caFile = Shared().certs.Path(c.caFile);
        CHttpClient client(&rec, o);
        ASSERT_TRUE(client.Start(Url(c.server)));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_FALSE(rec.HandShaken()) << "no request may go over an unverified connection";
        EXPECT_EQ(rec.CloseOperation(), SO_TLS);
        EXPECT_EQ(rec.CloseCode(), c.verify);
    }
    // The address literal is checked against the certificate's IP entry.
    Recorder rec;
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start("wss://127.0.0.1:" + std::to_string(Shared().peer->Port("ws_tls")) + "/"));
    EXPECT_TRUE(rec.WaitUpgraded());
}

// Connections share one TLS context per CA file.  A CA file rewritten in
// place counts from the next connection on, in both directions, a CA file
// that has gone refuses the start, and the shared context carries no host
// name: a server with another name is still refused after a good one.
TEST_F(NetkitClient, SharedTlsContextFollowsItsCaFileAndEachHost) {
    testsupport::TempDir dir("netkit-ca");
    const std::string ca = dir / "trusted.pem";
    auto install = [&](const char* from) {
        std::filesystem::copy_file(Shared().certs.Path(from), ca,
                                   std::filesystem::copy_options::overwrite_existing);
    };
    struct Outcome {
        bool started = false, upgraded = false;
        EnSocketOperation operation = SO_UNKNOWN;
        int code = 0;
    };
    auto attempt = [&](const std::string& server) {
        Outcome out;
        Recorder rec;
        THttpClientOptions o = Options();
        o.caFile = ca;
        CHttpClient client(&rec, o);
        out.started = client.Start(Url(server));
        if (!out.started) return out;
        out.upgraded = rec.WaitUpgraded();
        if (!out.upgraded && rec.WaitClosed()) {
            out.operation = rec.CloseOperation();
            out.code = rec.CloseCode();
        }
        return out;
    };
    install("ca.pem");
    EXPECT_TRUE(attempt("ws_tls").upgraded);
    Outcome other = attempt("ws_badhost");
    EXPECT_FALSE(other.upgraded);
    EXPECT_EQ(other.operation, SO_TLS);
    EXPECT_EQ(other.code, X509_V_ERR_HOSTNAME_MISMATCH);

    install("otherca.pem");
    Outcome distrusted = attempt("ws_tls");
    EXPECT_FALSE(distrusted.upgraded) << "the replaced CA file must no longer be trusted";
    EXPECT_EQ(distrusted.operation, SO_TLS);
    EXPECT_EQ(distrusted.code, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

    install("ca.pem");
    EXPECT_TRUE(attempt("ws_tls").upgraded) << "the CA file trusted again";

    std::filesystem::remove(ca);
    EXPECT_FALSE(attempt("ws_tls").started) << "a CA file that has gone must not stay trusted";
}

// The system's trusted certificates, taken from their hashed folder (read
// as a chain needs them) unless a certificate file is named in the
// environment, which is then loaded as well.
TEST_F(NetkitClient, SystemTrustComesFromTheHashedFolderOrANamedFile) {
    struct Case {
        const char* name;
        const char* hashedCa;   // the CA put into the folder, null for none
        const char* namedFile;  // SSL_CERT_FILE, null when unset
        bool upgraded;
    } cases[] = {
        {"the server's CA in the folder", "ca.pem", nullptr, true},
        {"another CA in the folder", "otherca.pem", nullptr, false},
        {"the server's CA in the named file", "otherca.pem", "ca.pem", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir("netkit-system-ca");
        const std::string ca = Shared().certs.Path(c.hashedCa);
        const std::string hashed = testsupport::HashedCaName(ca);
        ASSERT_FALSE(hashed.empty());
        std::filesystem::create_symlink(ca, dir / hashed);
        // Set and restored while no client runs.
        const testsupport::ScopedEnv dirEnv("SSL_CERT_DIR", dir.path());
        const testsupport::ScopedEnv fileEnv(
            "SSL_CERT_FILE",
            c.namedFile ? std::optional<std::string>(Shared().certs.Path(c.namedFile)) : std::nullopt);
        bool upgraded = false;
        {
            Recorder rec;
            THttpClientOptions o = Options();
            o.caFile.clear();
            CHttpClient client(&rec, o);
            ASSERT_TRUE(client.Start(Url("ws_tls")));
            upgraded = rec.WaitUpgraded();
            client.Stop();
        }
        EXPECT_EQ(upgraded, c.upgraded);
    }
}

TEST_F(NetkitClient, ServerEndsTheConnection) {
    struct Case {
        const char* server;
        const char* command;
        EnSocketOperation operation;
        int code;
    } cases[] = {
        {"ws_tls", "cmd:close:4000", SO_CLOSE, 4000},
        {"aio_tls", "cmd:close:4002", SO_CLOSE, 4002},
        {"ws_tls", "cmd:vanish", SO_RECEIVE, -1},  // no close frame at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Recorder rec;
        THttpClientOptions o = Options();
        o.closeTimeoutMs = 4000;
        CHttpClient client(&rec, o);
        ASSERT_TRUE(client.Start(Url(c.server)));
        ASSERT_TRUE(rec.WaitUpgraded());
        ASSERT_TRUE(client.SendText(c.command));
        // Answered at once, the server ends TCP at once: well before the
        // close time-out would end the wait.
        ASSERT_TRUE(rec.WaitClosed(Ms(2000)));
        EXPECT_EQ(rec.CloseOperation(), c.operation);
        if (c.code >= 0) {
            EXPECT_EQ(rec.CloseCode(), c.code);
        }
        std::this_thread::sleep_for(Ms(50));
        EXPECT_EQ(rec.CloseCount(), 1) << "exactly one close report";
    }
    EXPECT_EQ(PeerLastClose(), "1006") << "the vanished connection";
}

// Fragmented messages arrive whole; 1 MiB goes both ways; a ping is
// answered with its data; a message over the limit ends with 1009.
TEST_F(NetkitClient, FragmentsLargeMessagesAndPing) {
    Recorder rec;
    THttpClientOptions o = Options();
    o.maxMessageBytes = 2 * 1024 * 1024;
    CHttpClient client(&rec, o);
    ASSERT_TRUE(client.Start(Url("ws_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());

    ASSERT_TRUE(client.SendText("cmd:frag"));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, WS_OP_TEXT);
    EXPECT_EQ(m->data, "part1-part2-part3");
    ASSERT_TRUE(client.SendText("cmd:fragbin"));
    m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->opcode, WS_OP_BINARY);
    EXPECT_EQ(m->data, std::string("\x00\x01\x02\x03", 4));

    std::vector<uint8_t> big(1024 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 131) >> 3);
    ASSERT_TRUE(client.SendWSMessage(true, 0, WS_OP_BINARY, big.data(), big.size()));
    m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->data == std::string(big.begin(), big.end())) << "1 MiB echo differs";

    // Our own fragmented send, with a ping between the fragments.
    const std::string a = "first,", b = "second";
    ASSERT_TRUE(
        client.SendWSMessage(false, 0, WS_OP_TEXT, reinterpret_cast<const uint8_t*>(a.data()), a.size()));
    EXPECT_FALSE(client.SendText("interleaved")) << "a new message inside a fragmented one";
    ASSERT_TRUE(client.SendWSMessage(true, 0, WS_OP_PING, nullptr, 0));
    ASSERT_TRUE(client.SendWSMessage(true, 0, WS_OP_CONTINUATION, reinterpret_cast<const uint8_t*>(b.data()),
                                     b.size()));
    m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "first,second");

    ASSERT_TRUE(client.SendText("cmd:ping:hello"));
    m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "pong ok") << "the server got a pong with its ping's data";

    ASSERT_TRUE(client.SendText("cmd:big:2100000"));
    ASSERT_TRUE(rec.WaitClosed());
    EXPECT_EQ(rec.CloseOperation(), SO_WS_PROTOCOL);
    EXPECT_EQ(rec.CloseCode(), WS_CLOSE_TOO_BIG);
    EXPECT_EQ(PeerLastClose(), "1009");
}

// Frames that break the protocol, written raw by the server.
TEST_F(NetkitClient, ProtocolErrorsCloseWithTheirCode) {
    struct Case {
        const char* name;
        const char* hex;
        int code;
    } cases[] = {
        {"invalid UTF-8 in text", "8102c328", WS_CLOSE_INVALID_PAYLOAD},
        {"reserved bit set", "c10141", WS_CLOSE_PROTOCOL_ERROR},
        {"masked frame from the server", "81810102030440", WS_CLOSE_PROTOCOL_ERROR},
        {"unknown opcode", "830141", WS_CLOSE_PROTOCOL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        CHttpClient client(&rec, Options());
        ASSERT_TRUE(client.Start(Url("ws_tls")));
        ASSERT_TRUE(rec.WaitUpgraded());
        ASSERT_TRUE(client.SendText(std::string("cmd:raw:") + c.hex));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_WS_PROTOCOL);
        EXPECT_EQ(rec.CloseCode(), c.code);
        EXPECT_EQ(PeerLastClose(), std::to_string(c.code));
    }
}

// Frames the kit must not put on the wire are refused at the call, and the
// connection stays usable.
TEST_F(NetkitClient, SendRefusesInvalidFrames) {
    Recorder rec;
    THttpClientOptions o = Options();
    o.maxQueuedBytes = 64 * 1024;
    CHttpClient client(&rec, o);
    EXPECT_FALSE(client.SendText("before start"));
    ASSERT_TRUE(client.Start(Url("ws_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());
    EXPECT_FALSE(client.SendRequest("GET", "/again", {})) << "no HTTP request after the upgrade";

    const std::vector<uint8_t> big(100 * 1024, 'x');
    const std::vector<uint8_t> ctl(126, 'p');
    const uint8_t oneByte[1] = {3};
    const uint8_t badCode[2] = {0x03, 0xED};  // 1005 never goes on the wire
    const uint8_t badUtf8[2] = {0xC3, 0x28};
    struct Case {
        const char* name;
        bool final;
        uint8_t rsv;
        uint8_t opcode;
        const uint8_t* data;
        size_t length;
    } cases[] = {
        {"over the send queue limit", true, 0, WS_OP_BINARY, big.data(), big.size()},
        {"reserved bits", true, 1, WS_OP_TEXT, nullptr, 0},
        {"reserved opcode", true, 0, 3, nullptr, 0},
        {"ping over 125 bytes", true, 0, WS_OP_PING, ctl.data(), ctl.size()},
        {"fragmented ping", false, 0, WS_OP_PING, nullptr, 0},
        {"close with one byte", true, 0, WS_OP_CLOSE, oneByte, 1},
        {"close code 1005", true, 0, WS_OP_CLOSE, badCode, 2},
        {"continuation without a start", true, 0, WS_OP_CONTINUATION, nullptr, 0},
        {"text that is not UTF-8", true, 0, WS_OP_TEXT, badUtf8, 2},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(client.SendWSMessage(c.final, c.rsv, c.opcode, c.data, c.length)) << c.name;
    }
    ASSERT_TRUE(client.SendText("still fine"));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "still fine");
    EXPECT_EQ(rec.CloseCount(), 0);
}

TEST_F(NetkitClient, SendsFromManyThreadsKeepEachThreadsOrder) {
    Recorder rec;
    CHttpClient client(&rec, Options());
    ASSERT_TRUE(client.Start(Url("ws_tls")));
    ASSERT_TRUE(rec.WaitUpgraded());
    constexpr int kThreads = 4, kEach = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (!client.SendText("t" + std::to_string(t) + ":" + std::to_string(i))) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    std::map<int, int> next;
    for (int n = 0; n < kThreads * kEach; ++n) {
        auto m = rec.NextMessage();
        ASSERT_TRUE(m) << "message " << n;
        const int t = std::stoi(m->data.substr(1));
        const int i = std::stoi(m->data.substr(m->data.find(':') + 1));
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    EXPECT_TRUE(client.Stop());
}

// A listening socket that never accepts: TCP connects, TLS never answers.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }
    void Shut() { close(fd_), fd_ = -1; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(NetkitClient, StopDuringConnectAndTimeOuts) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    const std::string url = "wss://127.0.0.1:" + std::to_string(silent.port());
    {
        // Stop while the TLS handshake waits: returns at once, no callback.
        Recorder rec;
        CHttpClient client(&rec, Options(10000));
        ASSERT_TRUE(client.Start(url));
        ASSERT_TRUE(rec.WaitConnected());
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(client.Stop());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, Ms(1000));
        const int events = rec.Events();
        std::this_thread::sleep_for(Ms(100));
        EXPECT_EQ(rec.Events(), events) << "a callback ran after Stop returned";
        EXPECT_EQ(rec.CloseCount(), 0);
        EXPECT_FALSE(client.Stop()) << "already stopped";
    }
    {
        Recorder rec;
        CHttpClient client(&rec, Options(300));
        ASSERT_TRUE(client.Start(url));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_TLS);
        EXPECT_EQ(rec.CloseCode(), ETIMEDOUT);
    }
    {
        // The server takes the request and never answers it.
        Recorder rec;
        rec.upgradePath = "/silent";
        CHttpClient client(&rec, Options(300));
        ASSERT_TRUE(client.Start(Url("raw_tls")));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_RECEIVE);
        EXPECT_EQ(rec.CloseCode(), ETIMEDOUT);
    }
    {
        // Nothing arrives on an open connection for longer than allowed.
        Recorder rec;
        THttpClientOptions o = Options();
        o.idleTimeoutMs = 300;
        CHttpClient client(&rec, o);
        ASSERT_TRUE(client.Start(Url("ws_tls")));
        ASSERT_TRUE(rec.WaitUpgraded());
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_RECEIVE);
        EXPECT_EQ(rec.CloseCode(), ETIMEDOUT);
    }
    silent.Shut();
    {
        Recorder rec;
        CHttpClient client(&rec, Options());
        ASSERT_TRUE(client.Start(url));
        ASSERT_TRUE(rec.WaitClosed());
        EXPECT_EQ(rec.CloseOperation(), SO_CONNECT);
        EXPECT_EQ(rec.CloseCode(), ECONNREFUSED);
        // Once closed, the same client starts again.
        rec.Reset();
        ASSERT_TRUE(client.Start(Url("ws_tls")));
        EXPECT_TRUE(rec.WaitUpgraded());
    }
}

TEST_F(NetkitClient, StartRefusesBadInput) {
    Recorder rec;
    THttpClientOptions o = Options();
    CHttpClient client(&rec, o);
    EXPECT_FALSE(client.Start("https://localhost/"));
    EXPECT_FALSE(client.Start("wss://localhost:0/"));
    EXPECT_FALSE(client.Start("wss://user:secret@localhost/"));
    EXPECT_FALSE(client.Start("wss://local\\host/"));
    // Plain ws:// only when the options allow it.
    EXPECT_FALSE(client.Start(Url("ws_plain", false)));
    o.caFile = Shared().certs.Path("missing.pem");
    CHttpClient noCa(&rec, o);
    EXPECT_FALSE(noCa.Start(Url("ws_tls"))) << "an unreadable CA file must not fall back silently";
    EXPECT_EQ(rec.Events(), 0);
}

// Cookies set by a reply go with the next request of the same client, and
// only of that client, and only when switched on.
TEST_F(NetkitClient, CookiesStayWithTheirClient) {
    struct Case {
        bool useCookie;
        const char* expected;
    } cases[] = {{true, "sid=abc123"}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useCookie);
        Recorder rec;
        rec.firstGetPath = "/setcookie";
        rec.upgradePath = "cookieiot";
        CHttpClient client(&rec, Options());
        client.SetUseCookie(c.useCookie);
        ASSERT_TRUE(client.Start(Url("aio_tls")));
        auto m = rec.NextMessage();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data, c.expected) << "the Cookie header the server received";
        EXPECT_EQ(rec.Statuses(), (std::vector<int>{200, 101}));
        EXPECT_EQ(rec.HttpBody(), "cookie set");
        EXPECT_EQ(client.CookieHeaderFor("/elsewhere/x"), c.useCookie ? "other=zzz; sid=abc123" : "");
    }
    Recorder rec;
    rec.upgradePath = "cookieiot";
    CHttpClient fresh(&rec, Options());
    fresh.SetUseCookie(true);
    ASSERT_TRUE(fresh.Start(Url("aio_tls")));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "") << "a new client starts without cookies";
}

// A listener may destroy its client from inside a callback; the I/O thread
// then ends by itself and calls nothing more.
TEST_F(NetkitClient, ClientDestroyedFromItsOwnCallback) {
    struct Destroyer : Recorder {
        std::unique_ptr<CHttpClient> client;
        std::atomic<int> after{0};
        std::atomic<bool> destroyed{false};
        EnHandleResult OnUpgrade(CHttpClient* sender, EnHttpUpgradeType type) override {
            Recorder::OnUpgrade(sender, type);
            // The server answers with two messages; only the first may arrive.
            return sender->SendText("cmd:two") ? HR_OK : HR_ERROR;
        }
        EnHandleResult OnWSMessageComplete(CHttpClient* sender) override {
            if (destroyed) ++after;
            const EnHandleResult r = Recorder::OnWSMessageComplete(sender);
            client.reset();
            destroyed = true;
            return r;
        }
        EnHandleResult OnClose(CHttpClient* sender, EnSocketOperation op, int code) override {
            if (destroyed) ++after;
            return Recorder::OnClose(sender, op, code);
        }
    } rec;
    rec.client = std::make_unique<CHttpClient>(&rec, Options());
    ASSERT_TRUE(rec.client->Start(Url("ws_tls")));
    auto m = rec.NextMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, "one");
    std::this_thread::sleep_for(Ms(200));
    EXPECT_TRUE(rec.destroyed);
    EXPECT_EQ(rec.after.load(), 0) << "a callback ran after the client was destroyed";
    EXPECT_FALSE(rec.NextMessage(Ms(0)));
}
