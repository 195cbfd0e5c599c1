// URL images against the local cloud serving pictures: shown when they
// arrive, kept in the cache only when complete and decodable, one download
// per URL at a time, https only, at most 5 MiB, and a completion never
// reaches a control that asked for something else since or is gone.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/buildsettings.h"
#include "desktop/uicontrol/surlimg.h"
#include "platform/soui/core/sconv.h"
#include "tests/support/localcloud.h"
#include "tests/support/usesettings.h"
#include "uicontrol_fixture.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

// Packs three bytes into 24 bits and writes them as four letters of 6 bits, highest first. A rest
// of one byte gives two letters and two '=', a rest of two bytes three letters and one '='; "M"
// becomes "TQ==".
std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        // char may be signed; without the casts a byte above 0x7F would spread its sign over the
        // higher bits and spoil the neighbouring letters.
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out += t[(v >> k) & 63];
    }
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// One cloud and one data folder serve the whole suite, while each test gets a reset cloud and a
// new host window. Tests store a picture, hand its URL to a control, wait for the loader and then
// look at the control, the cache file and the cloud's request log.
class UrlImage : public UiControlTest {
protected:
    static void SetUpTestSuite() {
        // The process id keeps runs that go on at the same time out of each other's cache.
        dataHome = fs::path(testing::TempDir()) / ("urlimg-" + std::to_string(getpid()));
        fs::create_directories(dataHome);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        cloud = new testsupport::LocalCloud;
        std::string error;
        // A failed start is only recorded here; SetUp then fails each test with the stored text
        // before it touches the cloud.
        started = cloud->Start(&error);
        startError = error;
        if (!started) return;
        Json::Value s;
        s["caFile"] = cloud->CaFile();
        for (const auto& e : cloud->ConnectTo()) s["connectTo"].append(e);
        testsupport::UseSettingsFile(s, dataHome / "settings.json");
    }
    static void TearDownTestSuite() {
        delete cloud;
        cloud = nullptr;
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not disturb the end of the suite.
        fs::remove_all(dataHome, ec);
    }
    void SetUp() override {
        ASSERT_TRUE(started) << startError;
        UiControlTest::SetUp();
        ASSERT_TRUE(cloud->Reset());
        ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    }
    void TearDown() override {
        // The loader is shut down first, while the host and its controls still exist.
        SUrlImageLoader::Instance().Shutdown();
        host.DestroyWindow();
        UiControlTest::TearDown();
    }

    // A picture of a size and colour, stored in the cloud; its URL.
    std::string Picture(int w, int h, COLORREF color) {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(GetRenderFactory()->CreateRenderTarget(w, h));
        rt->FillSolidRect(CRect(0, 0, w, h), color);
        // Each call overwrites the same file, which works because its bytes are read back before
        // the call returns.
        std::string file = (dataHome / "pic.png").string();
        EXPECT_TRUE(rt->SaveToPng(file));
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return Store(Base64(bytes), 0);
    }
    // A document of the local cloud: its bytes, or (sizeBytes above 0) that
    // many bytes of filler.
    std::string Store(const std::string& base64, int64_t sizeBytes) {
        Json::Value doc;
        doc["user"] = "demo";
        // The serial gives each document of a test its own file name. With sizeBytes above 0 the
        // base64 argument is ignored.
        doc["fileName"] = "photo" + std::to_string(++serial) + ".png";
        if (sizeBytes > 0)
            doc["size"] = Json::Int64(sizeBytes);
        else
            doc["contentBase64"] = base64;
        Json::Value r = cloud->AdminJson("POST", "/admin/documents", doc);
        return r["downloadURL"].asString();
    }
    static std::string PathOf(const std::string& url) {
        size_t p = url.find('/', 8);
        return p == std::string::npos ? "/" : url.substr(p);
    }
    // Counts by path alone; scheme and host play no part, which the plain http check below relies
    // on.
    size_t Requests(const std::string& url) { return cloud->Requests("files", PathOf(url)).size(); }
    SUrlImg* NewControl(const wchar_t* name) {
        SStringW xml;
        xml.Format(L"<imgex name='%s' pos='0,0,@46,@46' skin='skin_default_photo'/>", name);
        host.GetRoot()->CreateChildren(xml);
        // The new control is found again by its name, so a test should give each of its controls a
        // different one.
        return host.FindChildByName2<SUrlImg>(name);
    }
    static bool Cached(const std::string& url) {
        // Only the existence of the cache file is tested, not what it holds.
        struct stat st {};
        return stat(SUrlImg::CachePath(SStringW(Utf8ToWide(url))).c_str(), &st) == 0;
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but goes on after the
    // call.
    static void Wait() { ASSERT_TRUE(SUrlImageLoader::Instance().WaitIdle(20000)); }

    static inline testsupport::LocalCloud* cloud = nullptr;
    static inline bool started = false;
    static inline std::string startError;
    static inline fs::path dataHome;
    int serial = 0;
    CTestHost host{L"LAYOUT:XML_SCALE"};
};

}  // namespace

TEST_F(UrlImage, APictureArrivesIsCachedAndSharedByUrl) {
    std::string url = Picture(16, 12, RGB(0, 0, 255));
    SUrlImg* a = NewControl(L"a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->OnAttrUrl(SStringW(Utf8ToWide(url))));
    EXPECT_EQ(a->GetImage(), nullptr);  // until it arrives the skin shows
    Wait();
    ASSERT_TRUE(a->GetImage());
    EXPECT_EQ(a->GetImage()->Size(), CSize(16, 12));
    EXPECT_TRUE(Cached(url));
    // The cache file is named by the MD5 of the URL in the user's data folder.
    std::string path = SUrlImg::CachePath(SStringW(Utf8ToWide(url)));
    EXPECT_EQ(fs::path(path).filename().string().size(), 32u);
    EXPECT_NE(path.find("/Icon/"), std::string::npos);
    // A control that asks later shows the cached copy at once.
    SUrlImg* b = NewControl(L"b");
    b->SetAttribute(L"url", SStringW(Utf8ToWide(url)), FALSE);
    // There is no Wait between setting the attribute and this check, so the picture has to come
    // from the cache within the call itself.
    ASSERT_TRUE(b->GetImage());
    EXPECT_EQ(Requests(url), 1u);
    // An empty URL clears the picture and fetches nothing.
    b->SetAttribute(L"Url", L"", FALSE);
    EXPECT_EQ(b->GetImage(), nullptr);
}

// A program that ends without the loader's Shutdown, after a picture came
// (its thread ended, not yet joined) or while the cloud holds one back,
// still ends normally.
TEST_F(UrlImage, AProgramEndingWithoutShutdownEndsNormally) {
    // The threadsafe style runs the test binary anew for the child instead of just forking it. A
    // fork carries over only the calling thread, which would not do for a test about the loader's
    // thread. The child therefore goes through the suite's set-up itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a download held" : "a picture that came");
        const std::string url = Picture(8, 8, RGB(255, 0, 0));
        EXPECT_EXIT(
            {
                if (held) {
                    Json::Value slow;
                    slow["service"] = "files";
                    slow["path"] = PathOf(url);
                    // Far longer than the waits in this test, so the download is still open when
                    // the program ends.
                    slow["delay"] = 60;
                    // Failed steps leave through _exit with a code of their own, 2 to 5, which
                    // skips the exit handlers and tells the steps apart. Only the exit(0) at the
                    // end runs the normal end of the program that is being tested.
                    if (!cloud->Script(slow)) _exit(2);
                }
                SUrlImg* a = NewControl(L"a");
                if (!a) _exit(3);
                a->OnAttrUrl(SStringW(Utf8ToWide(url)));
                if (held) {
                    // Waits up to 2000 times 5 ms, 10 seconds, until the cloud has seen the
                    // request; ending earlier might test a download that never began.
                    for (int i = 0; i < 2000 && Requests(url) == 0; ++i) usleep(5000);
                    if (Requests(url) == 0) _exit(4);
                } else if (!SUrlImageLoader::Instance().WaitIdle(20000)) {
                    _exit(5);
                }
                host.DestroyWindow();
                exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(UrlImage, TwoControlsAskingAtOnceShareOneDownload) {
    std::string url = Picture(8, 8, RGB(0, 255, 0));
    Json::Value slow;
    slow["service"] = "files";
    slow["path"] = PathOf(url);
    // The delay keeps the first download open while the second control asks.
    slow["delay"] = 0.5;
    ASSERT_TRUE(cloud->Script(slow));
    SUrlImg* a = NewControl(L"a");
    SUrlImg* b = NewControl(L"b");
    a->OnAttrUrl(SStringW(Utf8ToWide(url)));
    b->OnAttrUrl(SStringW(Utf8ToWide(url)));
    // Pending counts downloads, not the controls waiting for them: two have asked, one is on its
    // way.
    EXPECT_EQ(SUrlImageLoader::Instance().Pending(), 1u);
    Wait();
    EXPECT_TRUE(a->GetImage() && b->GetImage());
    EXPECT_EQ(Requests(url), 1u);
}

TEST_F(UrlImage, BrokenHugeFailedAndPlainHttpPicturesAreNeitherShownNorCached) {
    struct Case {
        const char* what;
        std::string url;
    };
    std::string broken = Store(Base64("this is not a picture at all"), 0);
    // 6 << 20 is 6 MiB, one above the limit of 5 MiB.
    std::string huge = Store("", int64_t{6} << 20);
    std::string failing = Picture(4, 4, RGB(255, 0, 0));
    ASSERT_TRUE(cloud->Script(
        testsupport::LocalCloud::ScriptRaw("files", PathOf(failing), 500, "oops", 2, "text/plain")));
    std::string cut = Picture(30, 30, RGB(255, 0, 0));
    ASSERT_TRUE(cloud->Script(testsupport::LocalCloud::ScriptDrop("files", PathOf(cut), 2)));
    std::string plain = "http://" + failing.substr(8);
    for (const Case& c : {Case{"broken", broken}, Case{"huge", huge}, Case{"failing", failing},
                          Case{"dropped", cut}, Case{"http", plain}}) {
        SUrlImg* img = NewControl(Utf8ToWide(c.what).c_str());
        img->OnAttrUrl(SStringW(Utf8ToWide(c.url)));
        Wait();
        EXPECT_EQ(img->GetImage(), nullptr) << c.what;
        EXPECT_FALSE(Cached(c.url)) << c.what;
    }
    EXPECT_EQ(Requests(failing), 1u);  // the http address of the same path sent nothing
}

TEST_F(UrlImage, ARecycledControlShowsOnlyItsLatestPicture) {
    std::string first = Picture(8, 8, RGB(255, 0, 0));
    std::string second = Picture(20, 10, RGB(0, 0, 255));
    Json::Value slow;
    slow["service"] = "files";
    slow["path"] = PathOf(first);
    // Holds the first picture back until after the second has been asked for, so its completion
    // comes when the control already wants another one.
    slow["delay"] = 0.6;
    ASSERT_TRUE(cloud->Script(slow));
    SUrlImg* tile = NewControl(L"tile");
    tile->OnAttrUrl(SStringW(Utf8ToWide(first)));   // another user's picture, slow
    tile->OnAttrUrl(SStringW(Utf8ToWide(second)));  // the tile is reused
    Wait();
    ASSERT_TRUE(tile->GetImage());
    // The two pictures differ in size, so the size alone tells which one is shown.
    EXPECT_EQ(tile->GetImage()->Size(), CSize(20, 10));
    EXPECT_TRUE(Cached(first));  // the first picture is still good for others
}

TEST_F(UrlImage, AControlGoneBeforeItsPictureArrivesIsLeftAlone) {
    std::string url = Picture(8, 8, RGB(255, 0, 0));
    Json::Value slow;
    slow["service"] = "files";
    slow["path"] = PathOf(url);
    slow["delay"] = 0.4;
    ASSERT_TRUE(cloud->Script(slow));
    SUrlImg* img = NewControl(L"gone");
    img->OnAttrUrl(SStringW(Utf8ToWide(url)));
    // The control goes while its request is still out; img must not be used from here on.
    host.GetRoot()->DestroyChild(img);
    Wait();
    // The cache file shows that the download ran to its end and was kept although nobody was left
    // to show it.
    EXPECT_TRUE(Cached(url));
}
