#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/http/libcurlclient.h"
#include "common/textencoding.h"
#include "tests/support/localcloud.h"

namespace fs = std::filesystem;
using testsupport::LocalCloud;
using testsupport::LocalCloudTest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Md5Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    std::string out;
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
    g_options.connectTo = cloud.ConnectTo();
    g_options.connectTo.insert(g_options.connectTo.end(), extra.begin(), extra.end());
}

// The requests the local cloud recorded for a path (prefix with "*").
Json::Value Recorded(const LocalCloud& cloud, const std::string& service, const std::string& path) {
    return cloud.Requests(service, path);
}

std::string Header(const Json::Value& request, const std::string& name) {
    for (const auto& h : request["headers"])
        if (strcasecmp(h[0].asCString(), name.c_str()) == 0) return h[1].asString();
    return std::string();
}

class AbortingSink : public ILibCurlSink {
public:
    explicit AbortingSink(double abortAfter) : m_abortAfter(abortAfter) {}
    int OnTransferProgress(CLibCurlClient*, void* user, double total, double now) override {
        ++calls;
        lastTotal = total;
        lastNow = now;
        userSeen = user;
        return (m_abortAfter >= 0 && now >= m_abortAfter) ? -2 : 0;
    }
    std::atomic<int> calls{0};
    double lastTotal = 0, lastNow = 0;
    void* userSeen = nullptr;

private:
    double m_abortAfter;
};

class HttpClientTest : public LocalCloudTest {
protected:
    void SetUp() override {
        LocalCloudTest::SetUp();
        UseCloud(Cloud(), Cloud().CaFile());
        dir = fs::path(testing::TempDir()) / ("httpclient-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    std::string Api(const std::string& path) { return Cloud().BaseUrl("api") + path; }
    fs::path dir;
};

}  // namespace

TEST_F(HttpClientTest, RequestKindsReachTheServerAsSent) {
    struct {
        const char* method;
        std::string body;
    } cases[] = {{"GET", ""}, {"POST", "a=1&b=%E4%B8%AD"}, {"PUT", "{\"k\":\"v\"}"}, {"DELETE", "id=7"}};
    for (const auto& c : cases) {
        Cloud().ClearRequests();
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.AddHeader("token", "tok-1"));
        ASSERT_TRUE(client.AddHeader("Content-Type", "application/x-www-form-urlencoded;charset=utf-8"));
        std::string url = Cloud().BaseUrl("files") + "/zz/probe?x=1";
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

TEST_F(HttpClientTest, DownloadsReplaceTheTargetOnlyWhenComplete) {
    Json::Value doc = Cloud().AdminJson("POST", "/admin/documents", [] {
        Json::Value spec;
        spec["user"] = "demo";
        spec["text"] = std::string(300000, 'z') + "end";
        spec["fileName"] = "big.txt";
        return spec;
    }());
    ASSERT_TRUE(doc.isObject());
    std::string url = doc["downloadURL"].asString();
    std::string target = (dir / "doc.bin").string();
    std::ofstream(target) << "old content";

    {
        CLibCurlClient client(g_options);
        AbortingSink sink(-1);
        int marker = 5;
        client.SetProgressSink(&sink, &marker);
        ASSERT_TRUE(client.DownloadFile(url, target)) << client.GetErrorText();
        EXPECT_TRUE(ReadFile(target) == std::string(300000, 'z') + "end");
        EXPECT_GT(sink.calls, 0);
        EXPECT_EQ(sink.userSeen, &marker);
        EXPECT_EQ(sink.lastNow, 300003.0);
    }
    {
        // Downloading again replaces, never appends.
        CLibCurlClient client(g_options);
        ASSERT_TRUE(client.DownloadFile(url, target));
        EXPECT_EQ(fs::file_size(target), 300003u);
    }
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
        AbortingSink sink(1);
        client.SetProgressSink(&sink, nullptr);
        EXPECT_FALSE(client.DownloadFile(url, target));
        EXPECT_EQ(client.GetLastCode(), CURLE_ABORTED_BY_CALLBACK);
        EXPECT_TRUE(ReadFile(target) == "old content");
    }
    // No temporary files are left beside the target.
    int files = 0;
    for (auto& e : fs::directory_iterator(dir))
        files += e.path().filename().string().rfind("doc.bin", 0) == 0;
    EXPECT_EQ(files, 1);

    CLibCurlClient mem(g_options);
    ASSERT_TRUE(mem.DownloadToMemory(url));
    ASSERT_NE(mem.GetMemoryBuffer(), nullptr);
    EXPECT_EQ(mem.GetMemoryBuffer()->size, 300003u);
    EXPECT_EQ(mem.GetMemoryBuffer()->data[mem.GetMemoryBuffer()->size], 0);
}

TEST_F(HttpClientTest, UploadSendsFileMd5AndOriginalName) {
    std::string content = "%PDF-1.4 cached conversion";
    std::string cached = (dir / "a&b.zarixpdf").string();
    std::ofstream(cached, std::ios::binary) << content;
    std::string plain = (dir / "c d.pdf").string();
    std::ofstream(plain, std::ios::binary) << "plain";

    Json::Value signOn = Cloud().SignOn("demo");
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

    Json::Value reqs = Recorded(Cloud(), "api", "/printDocConvert/*");
    ASSERT_EQ(reqs.size(), 3u);
    auto partsOf = [](const Json::Value& r) {
        std::map<std::string, Json::Value> m;
        for (const auto& p : r["parts"]) m[p["name"].asString()] = p;
        return m;
    };
    auto p0 = partsOf(reqs[0]);
    ASSERT_TRUE(p0.count("file") && p0.count("md5") && p0.count("fileName")) << reqs[0].toStyledString();
    EXPECT_EQ(p0["md5"]["value"].asString(), Md5Hex(content));
    EXPECT_EQ(p0["fileName"]["value"].asString(), "a&b.pdf");
    EXPECT_EQ(p0["file"]["fileName"].asString(), "a&b.zarixpdf");
    EXPECT_EQ(p0["file"]["md5"].asString(), Md5Hex(content));
    auto p1 = partsOf(reqs[1]);
    EXPECT_EQ(p1.count("fileName"), 0u);
    EXPECT_EQ(p1["md5"]["value"].asString(), Md5Hex("plain"));
    auto p2 = partsOf(reqs[2]);
    EXPECT_EQ(p2["itemList[0].md5"]["value"].asString(), Md5Hex(content));
    EXPECT_EQ(p2["itemList[1].md5"]["value"].asString(), Md5Hex("plain"));
    EXPECT_TRUE(p2.count("itemList[1].file"));

    CLibCurlClient missing(g_options);
    EXPECT_FALSE(missing.UploadFile(Api("/zz/upload"), L"/nonexistent/file.pdf"));
}

TEST_F(HttpClientTest, CertificatesAreVerified) {
    {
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
        EXPECT_FALSE(client.Get("https://wrong.zarix.test/zz/probe"));
        EXPECT_EQ(client.GetLastCode(), CURLE_PEER_FAILED_VERIFICATION);
    }
    EXPECT_EQ(Recorded(Cloud(), "api", "/zz/probe").size(), 0u);
}

TEST_F(HttpClientTest, RedirectsStayOnHttpsAndLoseCredentialsOffHost) {
    auto redirect = [&](const std::string& path, const std::string& location, int status) {
        Json::Value script;
        script["service"] = "api";
        script["path"] = path;
        script["status"] = status;
        script["body"] = "moved";
        script["contentType"] = "text/plain";
        script["headers"]["Location"] = location;
        ASSERT_TRUE(Cloud().Script(script));
    };
    std::string files = Cloud().BaseUrl("files");
    redirect("/zz/away", files + "/zz/landing", 302);
    redirect("/zz/here", Api("/zz/same"), 307);
    redirect("/zz/plain", "http://" + Cloud().Host("files") + "/zz/landing", 302);

    CLibCurlClient away(g_options);
    away.AddHeader("token", "tok-secret");
    away.AddHeader("appKey", "key-secret");
    away.AddHeader("Accept", "application/json");
    ASSERT_TRUE(away.Get(Api("/zz/away")));
    EXPECT_EQ(away.GetResponseCode(), 404);
    EXPECT_EQ(away.GetResponse().find("moved"), std::string::npos) << "the redirect's own body is dropped";
    Json::Value landed = Recorded(Cloud(), "files", "/zz/landing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(Header(landed[0], "token"), "");
    EXPECT_EQ(Header(landed[0], "appKey"), "");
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
    EXPECT_EQ(plain.GetLastCode(), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpClientTest, MultiGetAndItsAbort) {
    CLibCurlClient client(g_options, true);
    ASSERT_TRUE(client.MultiGet(Utf8ToWide(Cloud().BaseUrl("files") + "/zz/multi")));
    EXPECT_EQ(client.GetLastCode(), CURLE_OK);
    EXPECT_EQ(client.GetResponseCode(), 404);

    Json::Value script;
    script["service"] = "files";
    script["path"] = "/zz/slow";
    script["delay"] = 3;
    ASSERT_TRUE(Cloud().Script(script));
    CLibCurlClient slow(g_options, true);
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        slow.AbortMulti();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow.MultiGet(Utf8ToWide(Cloud().BaseUrl("files") + "/zz/slow")));
    aborter.join();
    EXPECT_EQ(slow.GetLastCode(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(HttpClientOptions, RefusedValuesChangeNothing) {
    CLibCurlClient client(g_options);
    EXPECT_FALSE(client.SetTimeout(-1));
    EXPECT_FALSE(client.SetUserAgent(""));
    EXPECT_FALSE(client.SetUserAgent(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(client.SetResumeFromLarge(-5));
    EXPECT_TRUE(client.SetPort(80));
    EXPECT_EQ(client.GetLastCode(), 0);
    EXPECT_TRUE(client.SetTimeout(10));
    EXPECT_EQ(CLibCurlClient::BuildUserAgent().rfind("Mozilla/5.0 (Windows NT 10.0; WOW64)", 0), 0u);
}
