// The watermark template list: its rules from tables (the pictures to
// fetch and when a deleted one's picture may go, which answers count), and
// the dialog offscreen in its real layout with the Chinese pack and tasks
// of the test's own: both kinds listed, pictures fetched once per address
// under their digest names, deletes that remove only pictures no listed
// template still uses, and review images at 100 % and 150 %.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/adapter/watermarkadapter.h"
#include "desktop/template/watermarklistdlg.h"
#include "task/templatetask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Builds a template as the cloud would list it, with the name doubling as the watermark text.
// Without an address it is a text template, or an image that has no picture to fetch.
_HostWaterMarkInfo Mark(int64_t id, const wchar_t* type, const wchar_t* name, const wchar_t* url = L"") {
    _HostWaterMarkInfo t;
    t.id = id;
    t.watermarkType = type;
    t.watermarkName = name;
    t.text = name;
    t.textFontSize = 20;
    t.textFontColor = L"5760C9";
    t.imageUrl = url;
    return t;
}

// The pictures go to a data folder of this test's own, set before any
// test asks where the data folder is.
class PrivateDataRoot : public testing::Environment {
public:
    // Google Test runs this before the first test of the program. The last argument of setenv
    // replaces a value that is already set, so the user's own data folder is not touched.
    void SetUp() override {
        const std::string root = testsupport::RunFolder("watermark-data");
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
};
// Registered while globals are initialised, so it is known before the tests run. Google Test takes
// ownership of the object and deletes it, so nothing here may do so.
testing::Environment* const kPrivateDataRoot = testing::AddGlobalTestEnvironment(new PrivateDataRoot);

// WaterMarkPictures does two things: it writes imagePath into the templates passed in and returns
// a map from address to path. Four templates give two entries, because two share an address and
// one has none.
TEST(WaterMarkListRules, PicturesAreFetchedOncePerAddressUnderDigestNames) {
    ArrayStruct<_HostWaterMarkInfo> images;
    images.push_back(Mark(1, L"image", L"a", L"https://a.test/x/logo.png"));
    images.push_back(Mark(2, L"image", L"b", L"https://a.test/x/logo.png"));
    images.push_back(Mark(3, L"image", L"c", L"https://b.test/y/logo.png"));
    images.push_back(Mark(4, L"image", L"d", L""));
    const auto pictures = WaterMarkPictures(images);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(images[0].imagePath, images[1].imagePath);
    // The same file name on another host is another picture.
    EXPECT_NE(images[0].imagePath, images[2].imagePath);
    EXPECT_TRUE(images[3].imagePath.empty());
    EXPECT_EQ(pictures.at(L"https://b.test/y/logo.png"), images[2].imagePath);
    // The search covers the whole path, folders included, so a data folder with "logo" in its name
    // would fail this check as well.
    EXPECT_EQ(images[0].imagePath.find(L"logo"), std::wstring::npos)
        << "no part of the address names the file";
}

// The template being deleted is still in the list when the question is asked, so it is left out by
// its id. That is why template 3 frees its picture although q.png is listed, while template 1 does
// not, as template 2 holds the same address.
TEST(WaterMarkListRules, ADeletedPictureGoesOnlyWhenNoOtherListedTemplateUsesIt) {
    ArrayStruct<_HostWaterMarkInfo> listed;
    listed.push_back(Mark(1, L"image", L"a", L"https://a.test/p.png"));
    listed.push_back(Mark(2, L"image", L"b", L"https://a.test/p.png"));
    listed.push_back(Mark(3, L"image", L"c", L"https://a.test/q.png"));
    const struct {
        const char* label;
        int64_t id;
        const wchar_t* url;
        bool free;
    } rows[] = {
        {"shared address", 1, L"https://a.test/p.png", false},
        {"own address", 3, L"https://a.test/q.png", true},
        {"no longer listed", 9, L"https://a.test/r.png", true},
        {"text template", 4, L"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(PictureFreeAfterDelete(listed, r.id, r.url), r.free) << r.label;
}

// BeginList gives each request a number, and ListAnswered accepts an answer only if it carries the
// latest number of its kind. Loading ends when both kinds are answered and the pictures have
// arrived.
TEST(WaterMarkListRules, EachKindAppliesOnlyItsLatestAnswerAndImagesLoadUntilFetched) {
    CWaterListState state;
    const uint64_t text1 = state.BeginList(WaterKind::Text);
    const uint64_t image1 = state.BeginList(WaterKind::Image);
    EXPECT_TRUE(state.Loading());
    // The image answer brings two templates and says that pictures are being fetched, which keeps
    // the state loading until DownloadsAnswered.
    EXPECT_TRUE(state.ListAnswered(WaterKind::Image, image1, true, 2, true));
    EXPECT_TRUE(state.Loading()) << "text still asked for, pictures still fetched";
    const uint64_t text2 = state.BeginList(WaterKind::Text);
    // The answer of the overtaken request (it still held a deleted template)
    // is dropped; the later one counts.
    EXPECT_FALSE(state.ListAnswered(WaterKind::Text, text1, true, 1, false));
    EXPECT_TRUE(state.ListAnswered(WaterKind::Text, text2, true, 0, false));
    // A number counts once. The repeated answer claims 5 templates, but the count stays at the 0
    // that was accepted before.
    EXPECT_FALSE(state.ListAnswered(WaterKind::Text, text2, true, 5, false));
    EXPECT_EQ(state.Count(WaterKind::Text), 0u);
    EXPECT_TRUE(state.Loading());
    state.DownloadsAnswered();
    EXPECT_FALSE(state.Loading());
    EXPECT_EQ(state.Content(WaterKind::Text), ListContent::Empty);
    EXPECT_EQ(state.Content(WaterKind::Image), ListContent::List);
    EXPECT_EQ(WaterListRoutes().Duplicate(), nullptr);
}

// Stands in for a real task of the list: it lets fill prepare the data and then reports a fixed
// type and code. The tests thus choose each answer without any network.
template <class Data>
class AnswerTask : public CTask, public TaskReports<Data> {
public:
    AnswerTask(ITaskSink* sink, int type, int code, std::function<void(Data&)> fill = nullptr)
        : CTask(sink, 0), m_code(code), m_fill(std::move(fill)) {
        SetType(type);
    }
    bool Run() override {
        // The data has to be filled before the report, which passes its address on. Fill runs for
        // a failing code too.
        if (m_fill) m_fill(m_data);
        ReportResult(*this, m_code, &m_data);
        return m_code == 0;
    }

private:
    int m_code;
    std::function<void(Data&)> m_fill;
    Data m_data;
};

// The fake cloud of the list: its templates of both kinds, the pictures it
// was asked for, the deletes and the pictures removed.
struct WaterCloud {
    std::vector<_HostWaterMarkInfo> templates;
    // One map per download task, from address to target path. The outer size counts how often the
    // dialog asked, the inner size how many different pictures it asked for.
    std::vector<std::map<std::wstring, std::wstring>> downloads;
    // Ids in the order the delete tasks were made, which need not be the order in which they
    // finish. Failed deletes are not entered.
    std::vector<int64_t> deleted;
    std::vector<std::wstring> removed;
    std::string picture;  // a PNG the downloads copy
    bool deleteFails = false;
    // While this is false, list tasks wait and the dialog stays in its loading state. It is shared
    // because a task holds its own reference, so the gate outlives a replacement of this pointer.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(true);

    // The callbacks keep a pointer to this cloud, so it must outlive the dialog that uses them.
    // The fixture's member does, as each dialog is a local of a test body.
    WaterListOutside Outside() {
        WaterListOutside o;
        o.makeList = [this](ITaskSink* sink, WaterKind kind) -> TaskPtrOf<CWaterMarkListTask> {
            // The matching templates are copied when the task is made. The task then never reads
            // the shared list, which a delete may change while it waits, and its answer shows the
            // cloud as it was when asked.
            std::vector<_HostWaterMarkInfo> now;
            for (const auto& t : templates)
                if (t.watermarkType == WaterKindName(kind)) now.push_back(t);
            auto gate = release;
            return std::make_unique<AnswerTask<ResArrayStruct<_HostWaterMarkInfo>>>(
                sink, WaterListTaskType(kind), 0, [now, gate](ResArrayStruct<_HostWaterMarkInfo>& r) {
                    while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    for (const auto& t : now) r.data.push_back(t);
                });
        };
        // The call is recorded at once, while the files are copied only when the task runs. Map
        // and source path are captured by value, so the running task does not depend on this
        // object.
        o.makeDownload = [this](ITaskSink* sink, std::map<std::wstring, std::wstring> pictures) {
            downloads.push_back(pictures);
            const std::string from = picture;
            return std::make_unique<AnswerTask<NoData>>(
                sink, TASK_TYPE_WATERMARK_DOWNLOAD_IMAGES, 0, [pictures, from](NoData&) {
                    // Every address receives the same PNG. Overwriting is allowed because a later
                    // fetch may name a path that already exists, where copy_file would otherwise
                    // throw.
                    for (const auto& [url, path] : pictures)
                        fs::copy_file(from, WideToUtf8(path), fs::copy_options::overwrite_existing);
                });
        };
        o.makeDelete = [this](ITaskSink* sink,
                              const _HostWaterMarkInfo& t) -> TaskPtrOf<CDeleteWaterMarkTask> {
            // The delete takes effect when the task is made, so a list asked for after its answer
            // no longer holds the template. A failing one changes nothing and reports code 1.
            if (!deleteFails) {
                deleted.push_back(t.id);
                std::erase_if(templates, [&](const auto& x) { return x.id == t.id; });
            }
            return std::make_unique<AnswerTask<NoData>>(sink, TASK_TYPE_WATERMARK_DELETE,
                                                        deleteFails ? 1 : 0);
        };
        // Confirmation and the tile menu are answered at once, since a real prompt would wait for
        // a user. Each tile click therefore leads straight to a delete.
        o.confirm = [](HWND, const SStringW&, int) { return true; };
        o.chooseTileAction = [](HWND, CPoint, int) { return kRowMenuDelete; };
        // Only notes the path. The file itself stays on disk, so the tests judge the dialog's
        // decision and not the file system.
        o.removePicture = [this](const std::wstring& path) { removed.push_back(path); };
        o.fontsReady = [] { return true; };
        return o;
    }
};

class WaterMarkListTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        // Must be set before a download is asked for, because makeDownload takes its copy of this
        // path at that moment.
        cloud.picture = SourceDir() + "/tests/desktop/adapter/fixtures/img/picture.png";
        cloud.templates = {Mark(1, L"text", L"机密 A&B"),
                           Mark(2, L"image", L"徽标", L"https://a.test/x/logo.png"),
                           Mark(3, L"image", L"徽标二", L"https://a.test/x/logo.png"),
                           Mark(4, L"image", L"别处", L"https://b.test/y/logo.png")};
        // The tests share one data folder, so a picture left by an earlier test could pass for a
        // fresh download. Two templates share a path here; the second remove finds no file, which
        // is not an error.
        for (const auto& t : cloud.templates)
            if (!t.imageUrl.empty()) fs::remove(WideToUtf8(WaterMarkImagePath(t.imageUrl)));
    }
    // Pumps the messages after the click so that its effects are in place before the test looks at
    // the dialog.
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        Pump();
    }
    // Fires the tile's click event directly on the tile view instead of aiming a mouse click at a
    // tile. The event carries the whole template, so the tile need not be scrolled into view.
    static void More(SHostWnd& dlg, const wchar_t* tiles, const _HostWaterMarkInfo& t) {
        SWindow* view = dlg.FindChildByName(tiles);
        ASSERT_NE(view, nullptr);
        EventTVWaterItemClick evt(view);
        evt.info = t;
        view->FireEvent(evt);
    }
    WaterCloud cloud;
};

TEST_F(WaterMarkListTest, BothKindsListAndPicturesAreFetchedOncePerAddress) {
    CAdvanceAddWaterMarkDlg dlg(cloud.Outside());
    // Each flag starts at the opposite of what is expected below, so a script that stops early
    // fails the test instead of passing by default.
    bool textTiles = false, imageTilesBeforeRadio = true, imageTiles = false, textEmptyAfterRadio = true;
    std::vector<std::wstring> paths;
    // The steps run from inside the dialog's modal loop, so they must be queued before DoModal,
    // which returns only after the script calls EndDialog.
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
        textTiles = Visible(dlg, L"tv_text_watermark");
        imageTilesBeforeRadio = Visible(dlg, L"tv_image_watermark");
        Click(dlg, L"radio_image");
        imageTiles = Visible(dlg, L"tv_image_watermark");
        textEmptyAfterRadio = Visible(dlg, L"empty_win_text");
        for (const auto& t : dlg.Templates(WaterKind::Image)) paths.push_back(t.imagePath);
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_TRUE(textTiles);
    EXPECT_FALSE(imageTilesBeforeRadio);
    EXPECT_TRUE(imageTiles);
    EXPECT_FALSE(textEmptyAfterRadio);
    // One task carries both addresses. Three image templates with two different addresses make a
    // map of 2.
    ASSERT_EQ(cloud.downloads.size(), 1u);
    EXPECT_EQ(cloud.downloads[0].size(), 2u);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], paths[1]);
    EXPECT_NE(paths[0], paths[2]);
    for (const auto& p : paths) EXPECT_TRUE(fs::exists(WideToUtf8(p))) << WideToUtf8(p);
}

TEST_F(WaterMarkListTest, DeletesRemoveOnlyPicturesNoListedTemplateStillUses) {
    CAdvanceAddWaterMarkDlg dlg(cloud.Outside());
    std::vector<std::wstring> removedAfterShared, removedAfterFailed;
    // Starts at a number other than the expected 0, so the check at the end cannot pass unless the
    // script got that far.
    size_t imagesLeft = 9;
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
        Click(dlg, L"radio_image");
        // A copy, because the dialog's own list shrinks with each delete while the steps below go
        // on using these three entries.
        const auto images = dlg.Templates(WaterKind::Image);
        ASSERT_EQ(images.size(), 3u);
        // The first of two templates with one address: the picture stays.
        const auto settled = [&] { return dlg.DeletesInFlight() == 0 && !dlg.State().Loading(); };
        // Waiting for both the deletes and the reload matters: the next decision about a picture
        // depends on which templates are still listed.
        More(dlg, L"tv_image_watermark", images[0]);
        ASSERT_TRUE(PumpUntil(settled));
        removedAfterShared = cloud.removed;
        // A failed delete removes nothing.
        cloud.deleteFails = true;
        // This template is the only one with its address, so a successful delete would free the
        // picture. That makes the unchanged list of removed pictures a real proof.
        More(dlg, L"tv_image_watermark", images[2]);
        ASSERT_TRUE(PumpUntil(settled));
        removedAfterFailed = cloud.removed;
        cloud.deleteFails = false;
        // The second of the pair, then the one on the other host, both in
        // flight at once: both pictures go.
        More(dlg, L"tv_image_watermark", images[1]);
        // Sent without waiting for the one before. When these answers arrive, neither template may
        // keep its picture alive, although both were listed when the deletes began.
        More(dlg, L"tv_image_watermark", images[2]);
        ASSERT_TRUE(PumpUntil(settled));
        // A text template has no picture.
        More(dlg, L"tv_text_watermark", dlg.Templates(WaterKind::Text)[0]);
        ASSERT_TRUE(PumpUntil(settled));
        imagesLeft = dlg.Templates(WaterKind::Image).size();
        EXPECT_TRUE(Visible(dlg, L"empty_win_image"));
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_TRUE(removedAfterShared.empty());
    EXPECT_TRUE(removedAfterFailed.empty());
    // The last two deletes were in flight together: their pictures go in
    // either order.
    std::vector<std::wstring> expected = {WaterMarkImagePath(L"https://a.test/x/logo.png"),
                                          WaterMarkImagePath(L"https://b.test/y/logo.png")};
    std::vector<std::wstring> removed = cloud.removed;
    std::sort(expected.begin(), expected.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, expected);
    // The failed attempt on template 4 leaves no trace, so 4 appears once, from the later delete.
    // The order is fixed even for the pair in flight together, because ids are noted when the
    // tasks are made.
    EXPECT_EQ(cloud.deleted, (std::vector<int64_t>{2, 3, 4, 1}));
    EXPECT_EQ(imagesLeft, 0u);
}

TEST_F(WaterMarkListTest, NewOpensTheEditorOfTheChosenKindAndShowsThatKind) {
    WaterListOutside outside = cloud.Outside();
    std::vector<std::wstring> kinds;
    outside.chooseNewKind = [](HWND, CPoint, int) { return kNewImageWaterMark; };
    // Plays an editor whose save succeeded: it adds the new template to the cloud and returns
    // kEndOk. The dialog can only learn of the template by asking for the list again.
    outside.runEditor = [&](HWND, const _HostWaterMarkInfo& t) {
        kinds.push_back(t.watermarkType);
        cloud.templates.push_back(Mark(9, L"image", L"新", L"https://a.test/new.png"));
        return kEndOk;
    };
    CAdvanceAddWaterMarkDlg dlg(outside);
    bool imageShown = false;
    size_t images = 0;
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
        Click(dlg, L"btn_new_watermark");
        // The second wait covers the reload after the editor. Without it the count could still be
        // the 3 images from before.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.State().Loading(); }));
        imageShown = Visible(dlg, L"tv_image_watermark");
        images = dlg.Templates(WaterKind::Image).size();
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(kinds, std::vector<std::wstring>{L"image"});
    EXPECT_EQ(dlg.Visible(), WaterKind::Image);
    EXPECT_TRUE(imageShown);
    // The three images of the fixture and the new one. Its address is new as well, and the reload
    // makes the second download task.
    EXPECT_EQ(images, 4u);
    EXPECT_EQ(cloud.downloads.size(), 2u);
}

TEST_F(WaterMarkListTest, ReviewImagesAt100And150) {
    std::vector<_HostWaterMarkInfo> thirty;
    // Thirty text templates, followed by six images that share one address, so the list holds 36
    // in all and the same data serves both the text and the image picture.
    for (int i = 1; i <= 30; ++i) thirty.push_back(Mark(i, L"text", (L"水印 " + std::to_wstring(i)).c_str()));
    for (int i = 31; i <= 36; ++i)
        thirty.push_back(
            Mark(i, L"image", (L"图片 " + std::to_wstring(i)).c_str(), L"https://a.test/x/logo.png"));
    const struct {
        const char* name;
        std::vector<_HostWaterMarkInfo> templates;
        bool image, answer;
    } rows[] = {
        {"watermark_empty", {}, false, true},
        {"watermark_loading", {}, false, false},
        {"watermark_one", {Mark(1, L"text", L"机密 A&B")}, false, true},
        {"watermark_thirty", thirty, false, true},
        {"watermark_images", thirty, true, true},
    };
    for (int scale : {100, 150}) {
        // The scale belongs to the virtual monitor, so it has to be set before the dialog is
        // created on it.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        const std::string suffix = "_" + std::to_string(scale) + ".png";
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            cloud.templates = r.templates;
            // Each row gets its own gate, closed only for the loading picture. It must be in place
            // before the dialog asks for its lists, since a list task takes the gate when it is
            // made.
            cloud.release = std::make_shared<std::atomic<bool>>(r.answer);
            CAdvanceAddWaterMarkDlg dlg(cloud.Outside());
            int width = 0;
            IdleScript script;
            script.Then([&] {
                // The loading row must not wait here: its lists are held back, so the state it
                // would wait for cannot come while the dialog is open.
                if (r.answer) PumpUntil([&] { return !dlg.State().Loading(); });
                if (r.image) Click(dlg, L"radio_image");
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(PngPath(r.name + suffix, "template-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // Lets the held list tasks of the loading row leave their wait loop, which would
            // otherwise never end. For the other rows the gate is open already.
            cloud.release->store(true);
            // The width follows the scale: 640 at 100 % and 640 * 150 / 100 = 960 at 150 %.
            EXPECT_EQ(width, 640 * scale / 100);
        }
    }
}

}  // namespace
