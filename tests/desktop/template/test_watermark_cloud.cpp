// The watermark editor against the local cloud with its real tasks: a text
// and an image watermark made and changed through the dialog, pictures that
// are no image or 2 MiB + 1 refused before any upload, and a job's PDF
// stamped with each stored template (its text found by pdftotext, its
// picture's colour by pdftoppm).  A template's picture address is the
// service's word: pictures on another host, over plain http and behind
// redirects are fetched only by the rules of https.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/fileops.h"
#include "common/records/printjobrecords.h"
#include "desktop/template/watermarkeditdlg.h"
#include "task/advancefeaturetask.h"
#include "task/taskreply.h"
#include "task/templatetask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

class WaterUiApp : public OffscreenWindowTest {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    using OffscreenWindowTest::PngPath;
    using OffscreenWindowTest::Pump;
    using OffscreenWindowTest::PumpUntil;
};

// A picture of one colour (red, green, blue in 0..1).
void WritePng(const std::string& path, int width, int height, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// Pixels of a rendered page that are clearly blue (also when half
// transparent over white).
int BluePixels(const std::string& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return -1;
    }
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int blue = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, data + y * stride + x * 4, 4);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (b > r + 60 && b > g + 40) ++blue;
        }
    cairo_surface_destroy(s);
    return blue;
}

class WaterMarkCloudTest : public TaskCloudTest {
protected:
    void SetUp() override {
        TaskCloudTest::SetUp();
        ui.Start();
        CAppContext::GetInstance().SetFontNames({L"DejaVu Sans", L"宋体"});
        dir = fs::path(testing::TempDir()) / ("watermark-cloud-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        CAppContext::GetInstance().ClearFontNames();
        ui.Stop();
        fs::remove_all(dir);
        TaskCloudTest::TearDown();
    }
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        WaterUiApp::Pump();
    }
    static void Type(SHostWnd& dlg, const wchar_t* name, const std::wstring& text) {
        SWindow* w = dlg.FindChildByName(name);
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text.c_str()));
    }
    // The stored watermark of a name, as the list would hand it over.
    _HostWaterMarkInfo Stored(const std::string& name) {
        const Json::Value store = Cloud().State()["templates"]["watermark"];
        for (const auto& id : store.getMemberNames()) {
            const Json::Value& t = store[id];
            if (t["watermarkName"].asString() != name) continue;
            _HostWaterMarkInfo w;
            EXPECT_TRUE(w.FromJsonValue(t));
            return w;
        }
        return {};
    }
    size_t StoredCount() { return Cloud().State()["templates"]["watermark"].getMemberNames().size(); }
    // Runs the editor: steps fill it and press OK; answers its end code.
    int Edit(const _HostWaterMarkInfo& tpl, WaterEditOutside outside,
             const std::function<void(CAdvanceEditWatermarkDlg&)>& steps) {
        CAdvanceEditWatermarkDlg editor(tpl, std::move(outside));
        IdleScript script;
        script.Then([&] {
            ui.PumpUntil([&] { return !editor.Previewing(); }, 20000);
            steps(editor);
            Click(editor, L"btn_ok");
            ui.PumpUntil([&] { return !editor.Saving(); }, 20000);
        });
        // The dialog ends once the cloud stored the template; after a failure
        // it would stay open.
        script.Then([&] { editor.EndDialog(kEndCancel); });
        return static_cast<int>(editor.DoModal(nullptr));
    }
    // Stamps the template on the sample page as a job's file is stamped.
    std::string Stamp(const _HostWaterMarkInfo& mark, const std::string& name) {
        const std::string out = (dir / name).string();
        PrintFileData file;
        RecordingSink sink([](CTask*, int, void*) { return std::string(); });
        CAddPDFAdvanceTask(&sink, mark, SStringW(AdvanceSamplePdfPath().c_str()), file, Utf8ToWide(out))
            .Run();
        EXPECT_EQ(sink.Only().code, 0) << name;
        return out;
    }

    WaterUiApp ui;
    fs::path dir;
};

TEST_F(WaterMarkCloudTest, TextAndImageWatermarksAreMadeChangedAndStampedOnAJob) {
    // A text watermark, made and then changed.
    _HostWaterMarkInfo text;
    text.watermarkType = L"text";
    EXPECT_EQ(Edit(text, {},
                   [&](CAdvanceEditWatermarkDlg& dlg) {
                       Type(dlg, L"watermark_edit", L"A&B+C,水印");
                       Type(dlg, L"watermark_text_edit", L"CONFIDENTIAL A&B");
                   }),
              kEndOk);
    _HostWaterMarkInfo stored = Stored("A&B+C,水印");
    ASSERT_GT(stored.id, 0);
    EXPECT_EQ(stored.text, L"CONFIDENTIAL A&B");
    EXPECT_EQ(stored.transparency, 50);
    EXPECT_EQ(
        Edit(stored, {}, [&](CAdvanceEditWatermarkDlg& dlg) { Type(dlg, L"transparency_edit", L"30"); }),
        kEndOk);
    const _HostWaterMarkInfo changed = Stored("A&B+C,水印");
    EXPECT_EQ(changed.id, stored.id);
    EXPECT_EQ(changed.transparency, 30);
    EXPECT_EQ(StoredCount(), 1u);

    // An image watermark: two refused files, then a picture.
    WritePng((dir / "logo.png").string(), 120, 90, 0.1, 0.2, 0.95);
    {
        std::ofstream((dir / "big.png").string(), std::ios::binary)
            << std::string(kWaterMarkImageMaxBytes + 1, 'x');
        std::ofstream((dir / "notes.png").string(), std::ios::binary) << "\x89PNG\r\n\x1a\n and text";
    }
    std::vector<std::wstring> chosen = {Utf8ToWide((dir / "big.png").string()),
                                        Utf8ToWide((dir / "notes.png").string()),
                                        Utf8ToWide((dir / "logo.png").string())};
    std::vector<std::wstring> refusals;
    WaterEditOutside outside;
    outside.chooseImage = [&](HWND) {
        std::wstring p = chosen.front();
        chosen.erase(chosen.begin());
        return p;
    };
    outside.refusePicture = [&](HWND, const SStringW& t, int) { refusals.push_back(t.c_str()); };
    _HostWaterMarkInfo image;
    image.watermarkType = L"image";
    size_t uploadsAfterRefusals = 9;
    EXPECT_EQ(Edit(image, outside,
                   [&](CAdvanceEditWatermarkDlg& dlg) {
                       Type(dlg, L"watermark_edit", L"标志");
                       Click(dlg, L"btn_add_image");
                       Click(dlg, L"btn_add_image");
                       uploadsAfterRefusals = Cloud().Requests("", "/common/upload").size();
                       Click(dlg, L"btn_add_image");
                       ui.PumpUntil([&] { return !dlg.Uploading(); }, 20000);
                       Type(dlg, L"imagesize_edit", L"60");
                   }),
              kEndOk);
    EXPECT_EQ(refusals.size(), 2u);
    EXPECT_EQ(uploadsAfterRefusals, 0u);
    EXPECT_EQ(Cloud().Requests("", "/common/upload").size(), 1u);
    const _HostWaterMarkInfo picture = Stored("标志");
    ASSERT_GT(picture.id, 0);
    EXPECT_EQ(picture.watermarkType, L"image");
    EXPECT_EQ(picture.imageUrl.rfind(L"https://", 0), 0u) << WideToUtf8(picture.imageUrl);
    EXPECT_FALSE(picture.docId.empty());
    EXPECT_EQ(picture.imageSize, 60);

    // A job's file stamped with each: the text is on the page, and the
    // picture (fetched from its address) paints it blue.
    const std::string textPdf = Stamp(changed, "text.pdf");
    ASSERT_EQ(std::system(("pdftotext -q '" + textPdf + "' '" + textPdf + ".txt'").c_str()), 0);
    std::ifstream txt(textPdf + ".txt");
    const std::string words((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>());
    EXPECT_NE(words.find("CONFIDENTIAL"), std::string::npos) << words;
    const std::string imagePdf = Stamp(picture, "image.pdf");
    const std::string page = (dir / "page").string();
    ASSERT_EQ(std::system(("pdftoppm -q -png -r 30 -singlefile '" + imagePdf + "' '" + page + "'").c_str()),
              0);
    EXPECT_GT(BluePixels(page + ".png"), 100);
    fs::copy_file(page + ".png", WaterUiApp::PngPath("watermark_stamped_page.png", "template-png"),
                  fs::copy_options::overwrite_existing);
    fs::remove(WaterMarkImagePath(picture.imageUrl));
}

// Whether a recorded request carried a credential header.
bool CarriedCredentials(const Json::Value& request) {
    for (const Json::Value& h : request["headers"]) {
        std::string name = h[0].asString();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "token" || name == "appkey" || name == "authorization" || name == "cookie") return true;
    }
    return false;
}

TEST_F(WaterMarkCloudTest, PicturesAreFetchedOverHttpsOnlyAndWithoutCredentialsOnOtherHosts) {
    // A picture on the service's file host, as an upload leaves it.
    WritePng((dir / "logo.png").string(), 40, 30, 0.1, 0.2, 0.95);
    std::wstring stored;
    RecordingSink uploaded([&](CTask*, int code, void* data) {
        if (code == 0) stored = static_cast<ResObjStruct<_UploadFileInfo>*>(data)->data.url;
        return std::string();
    });
    CUploadImageWaterTask(&uploaded, Utf8ToWide((dir / "logo.png").string())).Run();
    ASSERT_FALSE(stored.empty());
    const std::string https = WideToUtf8(stored);
    const std::string files = "https://" + Cloud().Host("files");
    ASSERT_EQ(https.rfind(files + "/d/", 0), 0u) << https;
    const std::string path = https.substr(files.size());
    // The same store answers plain http on a port of its own: a client that
    // spoke http would get the picture there.
    Json::Value ready;
    {
        std::ifstream in(Cloud().StateDir() + "/ready.json");
        in >> ready;
    }
    const int plainPort = ready["services"]["files"]["plainPort"].asInt();
    ASSERT_GT(plainPort, 0);
    const std::string http = "http://127.0.0.1:" + std::to_string(plainPort) + path;
    const std::string api = "https://" + Cloud().Host("api");
    auto redirect = [](const std::string& service, const std::string& from, const std::string& to) {
        Json::Value spec = testsupport::LocalCloud::ScriptRaw(service, from, 302, "", 1, "text/plain");
        spec["headers"]["Location"] = to;
        return spec;
    };
    const struct {
        const char* label;
        std::string url;
        Json::Value script;  // null: none
        bool kept;
        size_t fileHostRequests;
    } rows[] = {
        {"another host over https", https, Json::Value(), true, 1},
        {"plain http", http, Json::Value(), false, 0},
        {"a redirect from the API host to the file host", api + "/pictures/moved.png",
         redirect("api", "/pictures/moved.png", https), true, 1},
        {"a redirect to plain http", files + "/d/moved/down.png",
         redirect("files", "/d/moved/down.png", http), false, 1},
    };
    const std::wstring folder = CAppContext::GetInstance().GetImageWaterDir();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        ASSERT_TRUE(Cloud().ClearRequests());
        if (!r.script.isNull()) {
            ASSERT_TRUE(Cloud().Script(r.script));
        }
        const std::wstring url = Utf8ToWide(r.url);
        const std::wstring target = WaterMarkImagePath(url);
        DeletePath(target.c_str());
        RecordingSink sink;
        CBatchDownImageWaterTask(&sink, {{url, target}}).Run();
        EXPECT_EQ(sink.Only().code, r.kept ? TASK_RESULT_OK : TASK_RESULT_FAILED);
        EXPECT_EQ(fs::exists(WideToUtf8(target)), r.kept);
        if (r.kept) {
            EXPECT_GT(fs::file_size(WideToUtf8(target)), 0u);
        }
        const Json::Value onFiles = Cloud().Requests("files");
        EXPECT_EQ(onFiles.size(), r.fileHostRequests);
        for (const Json::Value& request : onFiles) EXPECT_FALSE(CarriedCredentials(request)) << request;
        DeletePath(target.c_str());
    }
    // Nothing of the refused or redirected fetches stays in the folder.
    for (const auto& e : fs::directory_iterator(WideToUtf8(folder)))
        ADD_FAILURE() << "left behind: " << e.path().string();
}

}  // namespace
