/*
 * Sends requests through CLibCurlClient to a local cloud server that runs in its own process, and
 * checks both what the client reports and what the server recorded. A test typically scripts the
 * server's replies, makes a client from g_options, sends, and then reads the recorded requests
 * back by service and path. The fixture's SetUp points g_options at the cloud before each of its
 * tests, so a test may change them through UseCloud without affecting the next one. Connections
 * are told apart by the client port the server saw, which is how reuse within a thread, and
 * separation between threads, is proved. Local files are written under one folder per process,
 * which the fixture's tests share.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "common/http/libcurlclient.h"
#include "common/textencoding.h"
#include "tests/support/cahash.h"
#include "tests/support/localcloud.h"
#include "tests/support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::LocalCloud;
using testsupport::LocalCloudTest;

namespace {

// Reads in binary so the bytes compare exactly. A file that cannot be opened gives an empty
// string, so a comparison with "old content" also fails when the target has vanished.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hashes in one call and prints each byte as two lower-case digits: the 16 bytes of an MD5 become
// 32 characters, and a byte of value 10 becomes "0a", not "a".
std::string Md5Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    std::string out;
    // Two digits and the terminating zero that snprintf writes.
    char b[3];
    for (unsigned i = 0; i < len; ++i) {
        snprintf(b, sizeof b, "%02x", md[i]);
        out += b;
    }
    return out;
}

// The options the clients of a test connect with.
HttpClientOptions g_options;

// Points the clients at the local cloud: its CA and a connection override
// per service host, with extra entries when given.
void UseCloud(const LocalCloud& cloud, const std::string& ca, const std::vector<std::string>& extra = {}) {
    g_options.caFile = ca;
    // Assigned rather than appended to, so the extra entries of an earlier call are gone after the
    // next one. An entry reads host:port:connect-to-host:connect-to-port, which changes where the
    // client connects but not the name it checks in the certificate.
    g_options.connectTo = cloud.ConnectTo();
    g_options.connectTo.insert(g_options.connectTo.end(), extra.begin(), extra.end());
}

// The requests the local cloud recorded for a path (prefix with "*").
Json::Value Recorded(const LocalCloud& cloud, const std::string& service, const std::string& path) {
    return cloud.Requests(service, path);
}

// Each recorded header is a pair of name and value. Names are compared without regard to case, as
// HTTP defines them, and the first match wins. A missing header gives an empty string, so the
// tests that expect "" are checking that the header was not sent.
std::string Header(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0) return h[1].asString();
    return std::string();
}

// A progress sink that records what it is told and can end the transfer. With a negative threshold
// it only watches; with a threshold of 1 it lets a report of 0 bytes pass and aborts at the first
// report of 1 byte or more.
class AbortingSink : public ILibCurlSink {
public:
    explicit AbortingSink(double abortAfter) : m_abortAfter(abortAfter) {}
    int OnTransferProgress(CLibCurlClient*, void* user, double total, double now) override {
        ++calls;
        lastTotal = total;
        lastNow = now;
        userSeen = user;
        // The nonzero return is what stops the transfer; the client then reports
        // CURLE_ABORTED_BY_CALLBACK.
        return (m_abortAfter >= 0 && now >= m_abortAfter) ? -2 : 0;
    }
    std::atomic<int> calls{0};
    double lastTotal = 0, lastNow = 0;
    // The pointer that was handed to SetProgressSink, kept to check that it comes back unchanged.
    void* userSeen = nullptr;

private:
    double m_abortAfter;
};

class HttpClientTest : public LocalCloudTest {
protected:
    void SetUp() override {
        // The base class goes first because the next line already asks Cloud() for its addresses
        // and CA.
        LocalCloudTest::SetUp();
        UseCloud(Cloud(), Cloud().CaFile());
        // The process id keeps test programs that run side by side apart. Within one process the
        // folder is the same for each test, so files of earlier tests may still be there and tests
        // use names of their own.
        dir = fs::path(testing::TempDir()) / ("httpclient-" + std::to_string(getpid()));
        fs::create_directories(dir);
        testsupport::RemoveAtExit(dir.string());
    }
    std::string Api(const std::string& path) { return Cloud().BaseUrl("api") + path; }
    fs::path dir;
};

}  // namespace

// Sends each of the four methods to a path the server does not know and compares the recorded
// method, query, body and headers with what was asked for.
TEST_F(HttpClientTest, RequestKindsReachTheServerAsSent) {
    struct {
        const char* method;
        std::string body;
    } cases[] = {{"GET", ""}, {"POST", "a=1&b=%E4%B8%AD"}, {"PUT", "{\"k\":\"v\"}"}, {"DELETE", "id=7"}};
    for (const auto& c : cases) {
        // The four cases share one path, so the record is emptied before each; otherwise the check
        // for exactly one request would fail from the second case on.
        Cloud().ClearRequests();
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.AddHeader("token", "tok-1"));
        ASSERT_TRUE(client.AddHeader("Content-Type", "application/x-www-form-urlencoded;charset=utf-8"));
        std::string url = Cloud().BaseUrl("files") + "/zz/probe?x=1";
        // The method is wrapped in std::string because comparing two const char pointers would
        // compare addresses, not text.
        bool ok = std::string(c.method) == "GET"    ? client.Get(url)
                  : std::string(c.method) == "POST" ? client.Post(url, c.body)
                  : std::string(c.method) == "PUT"  ? client.Put(url, c.body)
                                                    : client.Delete(url, c.body);
        ASSERT_TRUE(ok) << c.method << " " << client.GetErrorText();
        // An error status is not a transfer failure; the body is kept.
        EXPECT_EQ(client.GetResponseCode(), 404) << c.method;
        EXPECT_FALSE(client.GetResponse().empty());
        Json::Value reqs = Recorded(Cloud(), "files", "/zz/probe");
        ASSERT_EQ(reqs.size(), 1u) << c.method;
        EXPECT_EQ(reqs[0]["method"].asString(), c.method);
        EXPECT_EQ(reqs[0]["query"].asString(), "x=1");
        EXPECT_EQ(reqs[0]["body"].asString(), c.body) << c.method;
        EXPECT_EQ(Header(reqs[0], "token"), "tok-1");
        EXPECT_NE(Header(reqs[0], "User-Agent").find("ZarixPrinter 1.0.0.0"), std::string::npos);
    }
}

// Takes one target through a complete download, a repeated one, a 404 and an abort. The first two
// must replace its content, the last two must leave the old content as it was.
TEST_F(HttpClientTest, DownloadsReplaceTheTargetOnlyWhenComplete) {
    Json::Value doc = Cloud().AdminJson("POST", "/admin/documents", [] {
        Json::Value spec;
        spec["user"] = "demo";
        // 300000 letters and the 3 of "end" make the 300003 bytes expected further down; the
        // distinct ending shows that the tail arrived too.
        spec["text"] = std::string(300000, 'z') + "end";
        spec["fileName"] = "big.txt";
        return spec;
    }());
    ASSERT_TRUE(doc.isObject());
    std::string url = doc["downloadURL"].asString();
    std::string target = (dir / "doc.bin").string();
    // The unnamed stream is closed at the end of this statement, so the text is on file before the
    // client starts.
    std::ofstream(target) << "old content";

    {
        CLibCurlClient client(g_options);
        AbortingSink sink(-1);
        int marker = 5;
        client.SetProgressSink(&sink, &marker);
        ASSERT_TRUE(client.DownloadFile(url, target)) << client.GetErrorText();
        // Compared inside EXPECT_TRUE so that a mismatch does not print 300 kB of text, as
        // EXPECT_EQ would.
        EXPECT_TRUE(ReadFile(target) == std::string(300000, 'z') + "end");
        // The user's data: readable by the user alone, whatever the umask.
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_GT(sink.calls, 0);
        EXPECT_EQ(sink.userSeen, &marker);
        // The last report must give the full size; a double holds a whole number of this size
        // exactly.
        EXPECT_EQ(sink.lastNow, 300003.0);
    }
    {
        // Downloading again replaces, never appends.
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.DownloadFile(url, target));
        // Appending would have given 600006 bytes.
        EXPECT_EQ(fs::file_size(target), 300003u);
    }
    // The old text is put back, so that the two failing downloads below have something to leave
    // untouched.
    std::ofstream(target) << "old content";
    {
        CLibCurlClient client(g_options);
        std::string missing = Cloud().BaseUrl("files") + "/d/no-such-key/big.txt";
        EXPECT_FALSE(client.DownloadFile(missing, target)) << "a 404 body is not a document";
        EXPECT_EQ(client.GetResponseCode(), 404);
        EXPECT_EQ(ReadFile(target), "old content");
    }
    {
        CLibCurlClient client(g_options);
        // Aborts as soon as at least one byte is reported, which is after the reply has begun and
        // so after the point where a 404 would have been refused.
        AbortingSink sink(1);
        client.SetProgressSink(&sink, nullptr);
        EXPECT_FALSE(client.DownloadFile(url, target));
        EXPECT_EQ(client.GetLastCode(), CURLE_ABORTED_BY_CALLBACK);
        EXPECT_TRUE(ReadFile(target) == "old content");
    }
    // No temporary files are left beside the target.
    int files = 0;
    // rfind with position 0 tests for a prefix, and the resulting bool adds 0 or 1. The target
    // counts as one, so a leftover whose name extends the target's would make it two; files of
    // other tests in the folder do not count.
    for (auto& e : fs::directory_iterator(dir))
        files += e.path().filename().string().rfind("doc.bin", 0) == 0;
    EXPECT_EQ(files, 1);

    CLibCurlClient mem(g_options);
    ASSERT_TRUE(mem.DownloadToMemory(url));
    ASSERT_NE(mem.GetMemoryBuffer(), nullptr);
    EXPECT_EQ(mem.GetMemoryBuffer()->size, 300003u);
    // The byte after the content is zero and is not part of size: data[300003] is 0 while size is
    // 300003. Callers can therefore read the buffer as a C string.
    EXPECT_EQ(mem.GetMemoryBuffer()->data[mem.GetMemoryBuffer()->size], 0);
}

// Uploads a cached conversion, a plain PDF and then both as a batch, and looks at the form parts
// the server received.
TEST_F(HttpClientTest, UploadSendsFileMd5AndOriginalName) {
    std::string content = "%PDF-1.4 cached conversion";
    // The name exercises two rules at once: the .zarixpdf ending makes the client send an extra
    // fileName part with the ending .pdf, and the "&" has to be percent-encoded there, giving
    // "a%26b.pdf".
    std::string cached = (dir / "a&b.zarixpdf").string();
    std::ofstream(cached, std::ios::binary) << content;
    std::string plain = (dir / "c d.pdf").string();
    std::ofstream(plain, std::ios::binary) << "plain";

    Json::Value signOn = Cloud().SignOn("demo");
    // Headers belong to a single client, so each of the three has to be given the token and key
    // again.
    auto authed = [&](CLibCurlClient& c) {
        c.AddHeader("token", signOn["printToken"].asString());
        c.AddHeader("appKey", Cloud().AppKey());
    };
    CLibCurlClient client(g_options);
    authed(client);
    ASSERT_TRUE(client.UploadFile(Api("/printDocConvert/uploadConvert"), Utf8ToWide(cached)));
    EXPECT_EQ(client.GetResponseCode(), 200);
    CLibCurlClient client2(g_options);
    authed(client2);
    ASSERT_TRUE(client2.UploadFile(Api("/printDocConvert/uploadConvert"), Utf8ToWide(plain)));
    CLibCurlClient client3(g_options);
    authed(client3);
    ASSERT_TRUE(client3.UploadFiles(Api("/printDocConvert/batchUploadConvert"),
                                    {Utf8ToWide(cached), Utf8ToWide(plain)}));

    // The uploads ran one after another, so the recorded requests stand in that order: 0 is the
    // cached file, 1 the plain one, 2 the batch.
    Json::Value reqs = Recorded(Cloud(), "api", "/printDocConvert/*");
    ASSERT_EQ(reqs.size(), 3u);
    // Indexes the parts by name. Should a name occur twice, the later part would replace the
    // earlier one.
    auto partsOf = [](const Json::Value& r) {
        std::map<std::string, Json::Value> m;
        for (const auto& p : r["parts"]) m[p["name"].asString()] = p;
        return m;
    };
    auto p0 = partsOf(reqs[0]);
    ASSERT_TRUE(p0.count("file") && p0.count("md5") && p0.count("fileName")) << reqs[0].toStyledString();
    EXPECT_EQ(p0["md5"]["value"].asString(), Md5Hex(content));
    EXPECT_EQ(p0["fileName"]["value"].asString(), "a%26b.pdf");
    // The file part itself keeps the name on disk, unencoded; only the separate fileName part
    // carries the changed one.
    EXPECT_EQ(p0["file"]["fileName"].asString(), "a&b.zarixpdf");
    EXPECT_EQ(p0["file"]["md5"].asString(), Md5Hex(content));
    auto p1 = partsOf(reqs[1]);
    // A file without the .zarixpdf ending already has its own name, so no fileName part goes with
    // it.
    EXPECT_EQ(p1.count("fileName"), 0u);
    EXPECT_EQ(p1["md5"]["value"].asString(), Md5Hex("plain"));
    auto p2 = partsOf(reqs[2]);
    // In a batch each part name carries the file's index, in the order the paths were given, which
    // ties each checksum to its file.
    EXPECT_EQ(p2["itemList[0].md5"]["value"].asString(), Md5Hex(content));
    EXPECT_EQ(p2["itemList[1].md5"]["value"].asString(), Md5Hex("plain"));
    EXPECT_TRUE(p2.count("itemList[1].file"));

    CLibCurlClient missing(g_options);
    // A file that cannot be read makes the call itself fail.
    EXPECT_FALSE(missing.UploadFile(Api("/zz/upload"), L"/nonexistent/file.pdf"));
}

TEST_F(HttpClientTest, CertificatesAreVerified) {
    {
        // The server still presents its usual certificate, but the client now trusts only a CA
        // that did not sign it.
        UseCloud(Cloud(), Cloud().OtherCaFile());
        CLibCurlClient client(g_options);
        EXPECT_FALSE(client.Get(Api("/zz/probe")));
        EXPECT_EQ(client.GetLastCode(), CURLE_PEER_FAILED_VERIFICATION);
    }
    {
        // A host whose name the server's certificate does not carry.
        UseCloud(Cloud(), Cloud().CaFile(),
                 {"wrong.zarix.test:443:127.0.0.1:" + std::to_string(Cloud().Port("api"))});
        CLibCurlClient client(g_options);
        // The extra entry leads this name to the API's port and the CA is the right one, so the
        // connection and the chain succeed and only the host name check is left to fail.
        EXPECT_FALSE(client.Get("https://wrong.zarix.test/zz/probe"));
        EXPECT_EQ(client.GetLastCode(), CURLE_PEER_FAILED_VERIFICATION);
    }
    // HTTP starts only after the TLS handshake, so a refused certificate means the server never
    // saw a request, its headers or its body.
    EXPECT_EQ(Recorded(Cloud(), "api", "/zz/probe").size(), 0u);
}

// With no CA file of its own, a client trusts the system's certificates
// through their hashed folder (SSL_CERT_DIR here, no SSL_CERT_FILE): the
// local cloud's CA there is trusted, another CA there is not.
TEST_F(HttpClientTest, WithoutACaFileTheSystemsHashedFolderIsTrusted) {
    struct Case {
        const char* name;
        std::string hashedCa;
        bool trusted;
    } cases[] = {
        {"the server's CA in the folder", Cloud().CaFile(), true},
        {"another CA in the folder", Cloud().OtherCaFile(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder("httpclient-system-ca");
        // OpenSSL finds a CA in such a folder by a file name made from a hash of the certificate's
        // subject; under its ordinary name the file would not be found.
        const std::string hashed = testsupport::HashedCaName(c.hashedCa);
        ASSERT_FALSE(hashed.empty());
        fs::create_symlink(c.hashedCa, folder / hashed);
        // Set and restored while no client runs.
        const testsupport::ScopedEnv dirEnv("SSL_CERT_DIR", folder.path());
        // Unset so that no certificate file can add trust beyond the folder. Both variables are
        // declared before the client, so the client is destroyed before either is restored.
        const testsupport::ScopedEnv fileEnv("SSL_CERT_FILE", std::nullopt);
        UseCloud(Cloud(), "");
        CLibCurlClient client(g_options);
        EXPECT_EQ(client.Get(Api("/zz/systemca")), c.trusted);
        if (!c.trusted) {
            EXPECT_EQ(client.GetLastCode(), CURLE_PEER_FAILED_VERIFICATION);
        }
    }
    // Only the trusted case got as far as sending; the other one stopped in the handshake.
    EXPECT_EQ(Recorded(Cloud(), "api", "/zz/systemca").size(), 1u);
}

// The client ports of the recorded requests: one per connection.
std::set<int> ClientPorts(const Json::Value& requests) {
    // A set, so requests that shared a connection collapse into one entry: five requests over one
    // connection give a size of 1.
    std::set<int> ports;
    for (const auto& r : requests) ports.insert(r["clientPort"].asInt());
    return ports;
}

// The clients of one thread, each made afresh as the modules make them, share
// the thread's open connections for GETs and downloads; nothing of one
// client's request (headers, sink) reaches the next; a request whose reply is
// lost with its connection fails and is never sent twice, on a kept
// connection as on a new one; and a client whose TLS settings differ is
// never handed a connection verified under other settings: it opens its own
// and fails where its own verification fails.
TEST_F(HttpClientTest, ClientsOfAThreadReuseItsConnectionsWithoutSkippingVerification) {
    Json::Value doc = Cloud().AdminJson("POST", "/admin/documents", [] {
        Json::Value spec;
        spec["user"] = "demo";
        spec["text"] = std::string(70000, 'r');
        spec["fileName"] = "reuse.txt";
        return spec;
    }());
    const std::string docUrl = doc["downloadURL"].asString();
    ASSERT_FALSE(docUrl.empty());
    // Making the document was a request too, so the record is emptied before connections are
    // counted.
    Cloud().ClearRequests();
    {
        CLibCurlClient first(g_options);
        first.AddHeader("token", "tok-first");
        // The sink lives only in this block. Were it carried over to the thread's next client,
        // that transfer would call an object that no longer exists.
        AbortingSink sink(-1);
        first.SetProgressSink(&sink, nullptr);
        ASSERT_TRUE(first.DownloadToMemory(Api("/zz/reuse"))) << first.GetErrorText();
    }
    for (int i = 0; i < 4; ++i) {
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.Get(Api("/zz/reuse"))) << client.GetErrorText();
    }
    for (int i = 0; i < 3; ++i) {
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.DownloadFile(docUrl, (dir / "reuse.txt").string())) << client.GetErrorText();
    }
    const Json::Value api = Recorded(Cloud(), "api", "/zz/reuse");
    ASSERT_EQ(api.size(), 5u);
    EXPECT_EQ(ClientPorts(api).size(), 1u) << api;
    // A request recorded without a port would read as 0, and five of those would also look like
    // one connection.
    EXPECT_NE(*ClientPorts(api).begin(), 0);
    // Starts at 1 because request 0 is the one that did carry the token.
    for (Json::ArrayIndex i = 1; i < api.size(); ++i) EXPECT_EQ(Header(api[i], "token"), "") << i;
    // The file store is another host, so its downloads cannot use the API's connection; they share
    // one of their own.
    const std::set<int> files = ClientPorts(Cloud().Requests("files"));
    EXPECT_EQ(files.size(), 1u) << "three downloads, one connection";

    // The server drops the connection of a POST it has read: the POST fails
    // and reached the server once.
    Json::Value drop;
    drop["service"] = "api";
    drop["path"] = "/zz/post";
    drop["drop"] = true;
    ASSERT_TRUE(Cloud().Script(drop));
    {
        CLibCurlClient post(g_options);
        EXPECT_FALSE(post.Post(Api("/zz/post"), "n=1"));
    }
    const Json::Value posts = Recorded(Cloud(), "api", "/zz/post");
    ASSERT_EQ(posts.size(), 1u) << "sent once";
    // The port of the GETs must not appear among the POST's ports, which shows that the kept
    // connection was passed over.
    EXPECT_EQ(ClientPorts(posts).count(*ClientPorts(api).begin()), 0u) << "on a connection of its own";

    // Each case aims at the listener to which this thread already holds an open, verified
    // connection. If the client handed that one out without comparing settings, the GET would
    // succeed.
    struct Case {
        const char* name;
        std::string caFile;
        std::vector<std::string> extraConnectTo;
        std::string url;
    } cases[] = {
        {"another CA", Cloud().OtherCaFile(), {}, Api("/zz/reuse")},
        {"the system store only", "", {}, Api("/zz/reuse")},
        {"a name the certificate does not carry, on the same listener",
         Cloud().CaFile(),
         {"wrong.zarix.test:443:127.0.0.1:" + std::to_string(Cloud().Port("api"))},
         "https://wrong.zarix.test/zz/reuse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the clients further down still need the working options.
        HttpClientOptions options = g_options;
        options.caFile = c.caFile;
        options.connectTo.insert(options.connectTo.end(), c.extraConnectTo.begin(), c.extraConnectTo.end());
        CLibCurlClient client(options);
        EXPECT_FALSE(client.Get(c.url));
        EXPECT_EQ(client.GetLastCode(), CURLE_PEER_FAILED_VERIFICATION);
    }
    // Nothing reached the server on a failed client, and the kept connection
    // still serves the thread's next client.
    {
        CLibCurlClient again(g_options);
        ASSERT_TRUE(again.Get(Api("/zz/reuse"))) << again.GetErrorText();
    }
    const Json::Value after = Recorded(Cloud(), "api", "/zz/reuse");
    // The five GETs from before and this one. Had the three refused clients got through, there
    // would be nine, since they ask for the same path.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(ClientPorts(after), ClientPorts(api));

    // A GET on the kept connection, which the server drops once it has read
    // the request: it fails as on a connection of its own (another thread
    // has none kept), and each went out once.
    drop["path"] = "/zz/get";
    ASSERT_TRUE(Cloud().Script(drop));
    // Lives on past its request because its error code is compared below with that of the new
    // connection.
    CLibCurlClient kept(g_options);
    EXPECT_FALSE(kept.Get(Api("/zz/get")));
    Json::Value gets = Recorded(Cloud(), "api", "/zz/get");
    ASSERT_EQ(gets.size(), 1u) << "sent once";
    EXPECT_EQ(ClientPorts(gets), ClientPorts(api)) << "on the kept connection";
    ASSERT_TRUE(Cloud().Script(drop));
    // Begins as success, so the comparison below cannot pass by accident if the thread never
    // stores a code.
    int newConnectionCode = CURLE_OK;
    // Joined in the same statement, so the locals it captured by reference outlive it and the code
    // can be read without a lock.
    std::thread([&] {
        CLibCurlClient fresh(g_options);
        EXPECT_FALSE(fresh.Get(Api("/zz/get")));
        newConnectionCode = fresh.GetLastCode();
    }).join();
    EXPECT_EQ(kept.GetLastCode(), newConnectionCode);
    // One request from each of the two clients; a silent resend by either would make it three or
    // more.
    EXPECT_EQ(Recorded(Cloud(), "api", "/zz/get").size(), 2u);

    // Threads at once: each keeps its own connection, none borrows another's.
    Cloud().ClearRequests();
    std::vector<std::thread> threads;
    // Atomic because the three threads may add to it at the same time.
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
        // t is captured by value, since the loop goes on changing it while the threads run; the
        // rest is shared by reference and outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                CLibCurlClient client(g_options);
                if (!client.Get(Api("/zz/thread" + std::to_string(t)))) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    std::set<int> all;
    for (int t = 0; t < 3; ++t) {
        const std::set<int> ports = ClientPorts(Recorded(Cloud(), "api", "/zz/thread" + std::to_string(t)));
        EXPECT_EQ(ports.size(), 1u) << "thread " << t;
        all.insert(ports.begin(), ports.end());
    }
    // The union of the ports: two threads on one connection would leave only two.
    EXPECT_EQ(all.size(), 3u);
}

// The sockets the process holds open: each is a connection of a client
// (the local cloud runs in a process of its own).
int OpenSockets() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // Links in this folder read like "socket:[12345]" for a socket. The error form is used
        // because a descriptor can be gone between listing and reading, and such an entry is just
        // skipped.
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

// Requests that go out on a connection of their own close it when they end,
// so a long-lived thread that sends many of them keeps no more connections
// (each with its TLS state) than its GETs left; a GET after them still uses
// the thread's kept connection.
TEST_F(HttpClientTest, RequestsOnAConnectionOfTheirOwnLeaveNoneKept) {
    std::string file = (dir / "kept.pdf").string();
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 kept";
    struct Case {
        const char* name;
        std::function<bool(CLibCurlClient&)> send;
    } cases[] = {
        {"POST", [&](CLibCurlClient& c) { return c.Post(Api("/zz/own"), "n=1"); }},
        {"PUT", [&](CLibCurlClient& c) { return c.Put(Api("/zz/own"), "n=1"); }},
        {"DELETE", [&](CLibCurlClient& c) { return c.Delete(Api("/zz/own"), "n=1"); }},
        {"upload", [&](CLibCurlClient& c) { return c.UploadFile(Api("/zz/own"), Utf8ToWide(file)); }},
    };
    // On a thread of its own, which starts with no kept connection.
    std::thread([&] {
        {
            // Closed off in a block so that this client is gone before sockets are counted; what
            // remains open is what the thread keeps.
            CLibCurlClient get(g_options);
            ASSERT_TRUE(get.Get(Api("/zz/kept"))) << get.GetErrorText();
        }
        // The baseline, taken with the GET's connection open. Other sockets of the process are in
        // it as well, so only the difference matters.
        const int kept = OpenSockets();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (int i = 0; i < 6; ++i) {
                CLibCurlClient client(g_options);
                ASSERT_TRUE(c.send(client)) << client.GetErrorText();
            }
            // Checked after each kind, so the trace names the one that leaves connections behind;
            // six requests could add up to six sockets.
            EXPECT_EQ(OpenSockets(), kept);
        }
        CLibCurlClient again(g_options);
        ASSERT_TRUE(again.Get(Api("/zz/kept"))) << again.GetErrorText();
    }).join();
    const Json::Value gets = Recorded(Cloud(), "api", "/zz/kept");
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(ClientPorts(gets).size(), 1u) << "the GET's connection was kept";
    // Four kinds, six requests each.
    EXPECT_EQ(Recorded(Cloud(), "api", "/zz/own").size(), 24u);
}

// A client with cookies does not pass them to the next client of its
// thread: neither a cookie it was given nor one the server set.
TEST_F(HttpClientTest, CookiesOfOneClientAreNotSentByTheNext) {
    Json::Value script = LocalCloud::ScriptRaw("api", "/zz/cookie", 200, "{}", 1, "application/json");
    script["headers"]["Set-Cookie"] = "sid=from-the-server; Path=/";
    ASSERT_TRUE(Cloud().Script(script));
    Cloud().ClearRequests();
    {
        CLibCurlClient first(g_options);
        ASSERT_TRUE(first.SetCookieFile(""));
        ASSERT_TRUE(first.SetCookie("given=1"));
        ASSERT_TRUE(first.Get(Api("/zz/cookie"))) << first.GetErrorText();
        // The same client sends the server's cookie back.
        ASSERT_TRUE(first.Get(Api("/zz/cookie"))) << first.GetErrorText();
    }
    for (int i = 0; i < 2; ++i) {
        CLibCurlClient next(g_options);
        ASSERT_TRUE(next.Get(Api("/zz/cookie"))) << next.GetErrorText();
    }
    const Json::Value sent = Recorded(Cloud(), "api", "/zz/cookie");
    ASSERT_EQ(sent.size(), 4u);
    // Index 1 is the first client's second request, the earliest one that can carry the server's
    // cookie.
    EXPECT_NE(Header(sent[1], "Cookie").find("sid=from-the-server"), std::string::npos) << sent[1];
    // Requests 2 and 3 come from the new clients and must carry neither cookie.
    for (Json::ArrayIndex i = 2; i < sent.size(); ++i) EXPECT_EQ(Header(sent[i], "Cookie"), "") << sent[i];
}

TEST_F(HttpClientTest, RedirectsStayOnHttpsAndLoseCredentialsOffHost) {
    // Scripts one redirect. Its body "moved" marks the redirecting reply, so a test can tell
    // whether that text leaked into the final response.
    auto redirect = [&](const std::string& service, const std::string& path, const std::string& location,
                        int status) {
        Json::Value script;
        script["service"] = service;
        script["path"] = path;
        script["status"] = status;
        script["body"] = "moved";
        script["contentType"] = "text/plain";
        script["headers"]["Location"] = location;
        ASSERT_TRUE(Cloud().Script(script));
    };
    std::string files = Cloud().BaseUrl("files");
    redirect("api", "/zz/away", files + "/zz/landing", 302);
    redirect("api", "/zz/here", Api("/zz/same"), 307);
    redirect("api", "/zz/plain", "http://" + Cloud().Host("files") + "/zz/landing", 302);

    CLibCurlClient away(g_options);
    away.AddHeader("token", "tok-secret");
    away.AddHeader("appKey", "key-secret");
    away.AddHeader("Accept", "application/json");
    ASSERT_TRUE(away.Get(Api("/zz/away")));
    // The 404 comes from the landing path, which has no script, and so shows that the redirect was
    // followed to its end.
    EXPECT_EQ(away.GetResponseCode(), 404);
    EXPECT_EQ(away.GetResponse().find("moved"), std::string::npos) << "the redirect's own body is dropped";
    Json::Value landed = Recorded(Cloud(), "files", "/zz/landing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(Header(landed[0], "token"), "");
    EXPECT_EQ(Header(landed[0], "appKey"), "");
    // Only credentials are dropped on the way to another host; an ordinary header travels on.
    EXPECT_EQ(Header(landed[0], "Accept"), "application/json");

    CLibCurlClient here(g_options);
    here.AddHeader("token", "tok-secret");
    ASSERT_TRUE(here.Post(Api("/zz/here"), "a=1"));
    Json::Value same = Recorded(Cloud(), "api", "/zz/same");
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(Header(same[0], "token"), "tok-secret") << "same https host keeps its credentials";
    EXPECT_EQ(same[0]["method"].asString(), "POST") << "307 keeps the method";
    EXPECT_EQ(same[0]["body"].asString(), "a=1");

    CLibCurlClient plain(g_options);
    EXPECT_FALSE(plain.Get(Api("/zz/plain")));
    // Following the Location would have left TLS, so the request ends here instead.
    EXPECT_EQ(plain.GetLastCode(), CURLE_UNSUPPORTED_PROTOCOL);
}

// Redirects that would carry a body or credentials to another origin:
// scheme, host and port count, and credentials once dropped stay dropped.
TEST_F(HttpClientTest, RedirectsNeverCarryBodiesOrCredentialsToAnotherOrigin) {
    // The API's host name on another port reaches the same server, as
    // another origin.
    const std::string otherPort = "https://" + Cloud().Host("api") + ":8443";
    // Both ports lead to the same listener, so only the port in the URL makes this another origin.
    // A check on the host name alone would treat it as the same one.
    UseCloud(Cloud(), Cloud().CaFile(),
             {Cloud().Host("api") + ":8443:127.0.0.1:" + std::to_string(Cloud().Port("api"))});
    const std::string files = Cloud().BaseUrl("files");
    // The status decides how the request would continue. 307 and 308 repeat method and body, and
    // are refused here, even for a GET. After 302 or 303 a POST goes on as a GET without its body,
    // which may be followed once the credentials are removed. PUT and DELETE are refused on 301
    // and 302.
    struct Case {
        const char* name;
        const char* method;
        int status;
        std::string location;   // where the API's reply sends the client
        bool followed;          // false: the request fails, nothing reaches the target
        const char* arrivedAs;  // method of the request that reached the target
    } cases[] = {
        {"POST 307 to another host", "POST", 307, files + "/zz/t1", false, ""},
        {"POST 308 to another host", "POST", 308, files + "/zz/t2", false, ""},
        {"POST 307 to the same name on another port", "POST", 307, otherPort + "/zz/t3", false, ""},
        {"GET 307 to another host", "GET", 307, files + "/zz/t4", false, ""},
        {"PUT 301 to another host", "PUT", 301, files + "/zz/t5", false, ""},
        {"DELETE 302 to another host", "DELETE", 302, files + "/zz/t6", false, ""},
        {"POST 303 to another host", "POST", 303, files + "/zz/t7", true, "GET"},
        {"POST 302 to another host", "POST", 302, files + "/zz/t8", true, "GET"},
        {"GET 302 to the same name on another port", "GET", 302, otherPort + "/zz/t9", true, "GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cloud().ClearRequests();
        Json::Value script;
        script["service"] = "api";
        script["path"] = "/zz/from";
        script["status"] = c.status;
        script["body"] = "moved";
        script["contentType"] = "text/plain";
        script["headers"]["Location"] = c.location;
        ASSERT_TRUE(Cloud().Script(script));
        CLibCurlClient client(g_options);
        client.AddHeader("token", "tok-secret");
        client.AddHeader("appKey", "key-secret");
        client.AddHeader("X-Token", "cloud-secret");
        const std::string method = c.method;
        const std::string body = "user=u&password=secret";
        const bool sent = method == "GET"    ? client.Get(Api("/zz/from"))
                          : method == "POST" ? client.Post(Api("/zz/from"), body)
                          : method == "PUT"  ? client.Put(Api("/zz/from"), body)
                                             : client.Delete(Api("/zz/from"), body);
        // Cuts the URL down to its path, so a location ending in "/zz/t1" gives "/zz/t1", the form
        // in which requests are recorded.
        const std::string target = c.location.substr(c.location.find("/zz/"));
        // Whichever service the target belongs to.
        Json::Value arrived(Json::arrayValue);
        for (const auto& r : Cloud().Requests())
            if (r["path"].asString() == target) arrived.append(r);
        if (!c.followed) {
            EXPECT_FALSE(sent);
            // A refused redirect is reported as an HTTP error, unlike the unsupported protocol
            // reported for a redirect to plain http.
            EXPECT_EQ(client.GetLastCode(), CURLE_HTTP_RETURNED_ERROR);
            EXPECT_EQ(arrived.size(), 0u) << arrived;
            continue;
        }
        EXPECT_TRUE(sent) << client.GetErrorText();
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0]["method"].asString(), c.arrivedAs);
        EXPECT_EQ(arrived[0]["body"].asString(), "");
        for (const char* h : {"token", "appKey", "X-Token"}) EXPECT_EQ(Header(arrived[0], h), "") << h;
    }

    // API, then the file store, then the API again: the credentials that
    // left with the second hop do not come back with the third.
    Cloud().ClearRequests();
    // The last hop returns to the origin the credentials were meant for. A client that compared
    // each hop only with the starting origin would attach them again here.
    Json::Value out, back;
    out["service"] = "api";
    out["path"] = "/zz/out";
    out["status"] = 302;
    out["body"] = "";
    out["headers"]["Location"] = files + "/zz/hop";
    back["service"] = "files";
    back["path"] = "/zz/hop";
    back["status"] = 302;
    back["body"] = "";
    back["headers"]["Location"] = Api("/zz/back");
    ASSERT_TRUE(Cloud().Script(out));
    ASSERT_TRUE(Cloud().Script(back));
    CLibCurlClient chain(g_options);
    chain.AddHeader("token", "tok-secret");
    chain.AddHeader("appKey", "key-secret");
    ASSERT_TRUE(chain.Get(Api("/zz/out")));
    Json::Value returned = Recorded(Cloud(), "api", "/zz/back");
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(Header(returned[0], "token"), "");
    EXPECT_EQ(Header(returned[0], "appKey"), "");
}

// Plain http is spoken only where the options allow it.
TEST_F(HttpClientTest, PlainHttpOnlyWhenAllowed) {
    CLibCurlClient client(g_options);
    EXPECT_FALSE(client.Get("http://" + Cloud().Host("files") + "/zz/plain"));
    EXPECT_EQ(client.GetLastCode(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(client.Post("http://" + Cloud().Host("files") + "/zz/plain", "a=1"));
    CLibCurlClient multi(g_options, true);
    // The multi path sets up its transfer through another call, so the same rule is checked there
    // too.
    EXPECT_FALSE(multi.MultiGet(L"http://" + Utf8ToWide(Cloud().Host("files")) + L"/zz/plain"));
    EXPECT_EQ(Recorded(Cloud(), "files", "/zz/plain").size(), 0u);
}

// Reply bodies over their cap fail the transfer, announced or not.
TEST_F(HttpClientTest, RepliesOverTheirCapAreRefused) {
    // 100000 bytes lie above the cap of 64 * 1024 = 65536 used below.
    const std::string big(100000, 'x');
    // With a Content-Length the size is known before the body arrives; a chunked reply announces
    // none, so the cap can only be noticed by counting what comes in.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
        Json::Value script;
        script["service"] = "files";
        script["path"] = "/zz/big";
        script["status"] = 200;
        script["body"] = big;
        script["contentType"] = "text/plain";
        script["chunked"] = chunked;
        // One use for each request of a pass: Get, DownloadToMemory, DownloadFile and the Get that
        // fits.
        script["count"] = 4;
        ASSERT_TRUE(Cloud().Script(script));
        HttpClientOptions small = g_options;
        small.maxReplyBytes = 64 * 1024;
        small.maxDownloadBytes = 64 * 1024;
        CLibCurlClient get(small);
        EXPECT_FALSE(get.Get(Cloud().BaseUrl("files") + "/zz/big"));
        EXPECT_EQ(get.GetLastCode(), CURLE_FILESIZE_EXCEEDED);
        // Whatever part was kept before the refusal must itself stay within the cap.
        EXPECT_LE(get.GetResponse().size(), small.maxReplyBytes);
        CLibCurlClient memory(small);
        EXPECT_FALSE(memory.DownloadToMemory(Cloud().BaseUrl("files") + "/zz/big"));
        EXPECT_EQ(memory.GetLastCode(), CURLE_FILESIZE_EXCEEDED);
        const std::string target = (dir / "big.bin").string();
        std::ofstream(target) << "old content";
        CLibCurlClient download(small);
        EXPECT_FALSE(download.DownloadFile(Cloud().BaseUrl("files") + "/zz/big", target));
        EXPECT_EQ(download.GetLastCode(), CURLE_FILESIZE_EXCEEDED);
        EXPECT_EQ(ReadFile(target), "old content");
        // Within the cap the same body is kept whole.
        HttpClientOptions enough = g_options;
        // Set to exactly the body's size, which shows that the cap is inclusive: 100000 bytes pass
        // a limit of 100000.
        enough.maxReplyBytes = big.size();
        CLibCurlClient fits(enough);
        ASSERT_TRUE(fits.Get(Cloud().BaseUrl("files") + "/zz/big"));
        EXPECT_EQ(fits.GetResponse(), big);
        // Takes the script away before the next pass registers its own for the same path.
        ASSERT_TRUE(Cloud().ClearScripts());
    }
    EXPECT_EQ(HttpClientOptions().maxReplyBytes, 16u << 20) << "16 MiB unless the settings say otherwise";
}

TEST_F(HttpClientTest, MultiGetAndItsAbort) {
    // The second argument makes this a client for MultiGet.
    CLibCurlClient client(g_options, true);
    ASSERT_TRUE(client.MultiGet(Utf8ToWide(Cloud().BaseUrl("files") + "/zz/multi")));
    EXPECT_EQ(client.GetLastCode(), CURLE_OK);
    EXPECT_EQ(client.GetResponseCode(), 404);

    ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptDelay("files", "/zz/slow", 3)));
    CLibCurlClient slow(g_options, true);
    // Gives the request 200 ms to get under way, then stops it from outside; slow is captured by
    // reference and the join below comes before its result is read.
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slow.AbortMulti();
    });
    auto start = std::chrono::steady_clock::now();
    // An aborted MultiGet still returns true, so a caller has to look at GetLastCode to learn that
    // it was cut short.
    EXPECT_TRUE(slow.MultiGet(Utf8ToWide(Cloud().BaseUrl("files") + "/zz/slow")));
    aborter.join();
    EXPECT_EQ(slow.GetLastCode(), CURLE_ABORTED_BY_CALLBACK);
    // Far above the 200 ms after which the abort comes, yet below the scripted delay, so waiting
    // for the server's answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// An Abort from another thread ends a plain request too, long before a slow
// server answers.
TEST_F(HttpClientTest, AnAbortEndsARequestUnderWay) {
    const struct {
        const char* label;
        const char* path;
        std::function<bool(CLibCurlClient&, const std::string&)> send;
    } rows[] = {
        {"GET", "/zz/slow-get", [](CLibCurlClient& c, const std::string& url) { return c.Get(url); }},
        {"POST", "/zz/slow-post",
         [](CLibCurlClient& c, const std::string& url) { return c.Post(url, "{}"); }},
    };
    // Each row has a path of its own, so one row's script cannot answer for the other.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(Cloud().Script(LocalCloud::ScriptDelay("files", row.path, 3)));
        CLibCurlClient client(g_options);
        std::thread aborter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            client.Abort();
        });
        const auto start = std::chrono::steady_clock::now();
        // Unlike an aborted MultiGet, an aborted Get or Post returns false; the error code is the
        // same for both.
        EXPECT_FALSE(row.send(client, Cloud().BaseUrl("files") + row.path));
        aborter.join();
        EXPECT_EQ(client.GetLastCode(), CURLE_ABORTED_BY_CALLBACK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// Needs no server, since nothing is sent: it only calls setters and looks at their results, and so
// does without the fixture.
TEST(HttpClientOptions, RefusedValuesChangeNothing) {
    CLibCurlClient client(g_options);
    EXPECT_FALSE(client.SetTimeout(-1));
    EXPECT_FALSE(client.SetUserAgent(""));
    // The cast makes the null a C string pointer, so that this case is checked apart from the
    // empty text above.
    EXPECT_FALSE(client.SetUserAgent(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(client.SetResumeFromLarge(-5));
    EXPECT_TRUE(client.SetPort(80));
    // Three kinds of refusal and one accepted value have gone before; none of them may leave an
    // error code, which is kept for transfers.
    EXPECT_EQ(client.GetLastCode(), 0);
    EXPECT_TRUE(client.SetTimeout(10));
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(CLibCurlClient::BuildUserAgent().rfind("Mozilla/5.0 (Windows NT 10.0; WOW64)", 0), 0u);
}
