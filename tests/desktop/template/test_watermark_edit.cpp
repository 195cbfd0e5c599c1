// The watermark editor offscreen in its real layout with the Chinese pack,
// its save, upload and preview tasks the test's own: what a new text and a
// new image template open with, the number edits, OK's checks, a taken
// name, previews one at a time with only the latest request drawn next,
// the picture checks (2 MiB + 1, not an image), uploads that fail or answer
// an http address, and review images at 100 % and 150 %.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/records/serverrecords.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/template/fontchoicerules.h"
#include "desktop/template/watermarkeditdlg.h"
#include "platform/soui/ui/scombobox.h"
#include "platform/soui/ui/scontrols.h"
#include "task/advancefeaturetask.h"
#include "task/templatetask.h"
#include "tests/desktop/template/bareanswertask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Drives the real watermark dialog through a modal run while the test's own tasks stand in for the
// service. A test queues the answers, builds the dialog from a template and the replaced outside
// functions, and registers a script whose steps run while the modal loop is going. The steps type,
// click and pump until previews, uploads or saves are done, and copy what they see into locals
// that are checked after the dialog has ended. The outside object records each request, and its
// gate can hold preview renders, so states between a request and its answer can be looked at.
void WritePng(const std::string& path, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// A gate the preview renders wait at while it is closed.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    void Set(bool o) {
        std::lock_guard<std::mutex> lock(m);
        // Changed under the lock, so a render that has just tested the flag cannot miss the
        // wake-up that follows.
        open = o;
        cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m);
        // The condition is tested before sleeping, so a render that comes to an open gate goes
        // straight through.
        cv.wait(lock, [&] { return open; });
    }
};

// Writes a picture at the output path once the gate is open.
class PreviewTask : public CTask, public CPreviewWaterMarkTask::Reports {
public:
    PreviewTask(ITaskSink* sink, std::wstring out, Gate* gate)
        : CTask(sink, 0), m_out(std::move(out)), m_gate(gate) {
        // The bare task is created with type 0, so it has to take on the type of a real preview
        // for its answer to be known as one.
        SetType(TASK_TYPE_PREVIEW_WATERMARK);
    }
    bool Run() override {
        // Blocks the thread that runs the task, not the window's, so the script can go on typing
        // while the render is held.
        m_gate->Wait();
        // The picture is written before the result is reported, because the dialog may open the
        // file as soon as it hears of success.
        WritePng(WideToUtf8(m_out), 182, 257);
        ReportResult(*this, 0);
        return true;
    }

private:
    std::wstring m_out;
    Gate* m_gate;
};

// Answers an upload at once, without reading a file or using the network. The reply is a member,
// so the pointer handed over with the result stays valid as long as the task lives, and it is
// passed along for failure codes too.
class UploadTask : public CTask, public CUploadImageWaterTask::Reports {
public:
    UploadTask(ITaskSink* sink, int code, std::wstring url) : CTask(sink, 0), m_code(code) {
        SetType(TASK_TYPE_WATERMARK_UPLOAD_IMAGE);
        m_reply.data.docId = L"doc-1";
        m_reply.data.url = std::move(url);
        m_reply.data.fileName = L"logo A&B.png";
    }
    bool Run() override {
        ReportResult(*this, m_code, &m_reply);
        return m_code == 0;
    }

private:
    int m_code;
    ResObjStruct<_UploadFileInfo> m_reply;
};

// The service and the user's side of the editor.
struct FakeOutside {
    std::vector<_HostWaterMarkInfo> saved;
    // Used up from the front, one for each save that is started. A test must queue at least as
    // many as it provokes, since taking the front of an empty vector is undefined.
    std::vector<std::pair<int, int>> saveAnswers;  // task type, code
    std::vector<std::wstring> uploads;
    std::vector<std::pair<int, std::wstring>> uploadAnswers;  // code, url
    std::vector<_HostWaterMarkInfo> previews;
    std::vector<std::wstring> chosen;  // files the user picks, in turn
    std::vector<std::wstring> refusals;
    std::vector<std::wstring> removed;  // files of the picture folder
    Gate gate;
    std::string folder;

    // The functions built here capture this object by pointer, and preview tasks keep a pointer to
    // its gate, so it has to outlive the dialog and its tasks. The fixture therefore holds it as a
    // member.
    WaterEditOutside Make() {
        WaterEditOutside o;
        o.makeSave = [this](ITaskSink* sink, const _HostWaterMarkInfo& t) -> TaskPtrOf<CAddWaterMarkTask> {
            // Recorded when the task is made, so failed saves are counted as well as successful
            // ones.
            saved.push_back(t);
            const auto a = saveAnswers.front();
            saveAnswers.erase(saveAnswers.begin());
            return std::make_unique<BareAnswerTask<CAddWaterMarkTask>>(sink, a.first, a.second);
        };
        o.makeUpload = [this](ITaskSink* sink, const std::wstring& path) -> TaskPtrOf<CUploadImageWaterTask> {
            uploads.push_back(path);
            const auto a = uploadAnswers.front();
            uploadAnswers.erase(uploadAnswers.begin());
            return std::make_unique<UploadTask>(sink, a.first, a.second);
        };
        o.makePreview = [this](ITaskSink* sink, const _HostWaterMarkInfo& t, const std::wstring& out,
                               int) -> TaskPtrOf<CPreviewWaterMarkTask> {
            // Keeps a copy of the template as it was at the request, which lets a test tell which
            // of several quick changes were really rendered.
            previews.push_back(t);
            return std::make_unique<PreviewTask>(sink, out, &gate);
        };
        o.chooseImage = [this](HWND) {
            // With no file queued the answer is an empty path, so a click beyond the planned ones
            // does not read an empty vector.
            if (chosen.empty()) return std::wstring();
            std::wstring p = chosen.front();
            chosen.erase(chosen.begin());
            return p;
        };
        // Takes the place of the message to the user: the text is kept for the test, and no box
        // waits for a click.
        o.refusePicture = [this](HWND, const SStringW& text, int) { refusals.push_back(text.c_str()); };
        o.previewFolder = Utf8ToWide(folder);
        // Records the path and deletes nothing, so the file remains for the next case of a table.
        o.removePicture = [this](const std::wstring& path) { removed.push_back(path); };
        return o;
    }
};

// Gives each test a fresh folder for pictures and preview files, a fixed font list and its own
// outside object. Both the folder and the font list are undone in the tear-down.
class WaterMarkEditTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        // The order matters: one test selects entry 2, counted from 0, and expects the name with
        // "&" to be saved.
        CAppContext::GetInstance().SetFontNames({L"DejaVu Sans", L"宋体", L"B&H Lucida"});
        // The process number keeps test processes that run at the same time out of each other's
        // folders.
        dir = fs::path(testing::TempDir()) / ("watermark-edit-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        outside.folder = dir.string() + "/";
    }
    void TearDown() override {
        // Opened first, because a test that stopped early may have left a render waiting at the
        // closed gate, and that render could not finish otherwise.
        outside.gate.Set(true);
        CAppContext::GetInstance().ClearFontNames();
        fs::remove_all(dir);
        OffscreenWindowTest::TearDown();
    }
    static bool HasPreview(SHostWnd& dlg) {
        auto* img = static_cast<SImageWnd*>(dlg.FindChildByName(L"img_pre_mage"));
        return img && img->GetImage();
    }
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        // Lets the messages caused by the click be handled before the next step reads the dialog.
        Pump();
    }
    static void SetText(SHostWnd& dlg, const wchar_t* name, const wchar_t* text) {
        SWindow* w = dlg.FindChildByName(name);
        // Inside a helper this leaves the helper and not the test; the failure is still recorded,
        // with the control's name.
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text));
    }
    std::wstring File(const std::string& name) const { return Utf8ToWide((dir / name).string()); }
    size_t FilesInFolder() const {
        size_t n = 0;
        // Counts files whose name starts with "PreviewMark", so pictures that a test puts in the
        // same folder are left out.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("PreviewMark", 0) == 0) ++n;
        return n;
    }

    fs::path dir;
    FakeOutside outside;
};

TEST_F(WaterMarkEditTest, NewTextOpensWithDefaultsWaitsForItsPreviewAndSavesWhatWasTyped) {
    // Closed before the dialog exists, so that its first render is held and the state before any
    // preview can be read.
    outside.gate.Set(false);
    // One answer for each of the three OK clicks that pass the checks: the name is taken, the add
    // fails, the add succeeds.
    outside.saveAnswers = {
        {TASK_TYPE_WATERMARK_NAME_TAKEN, 1}, {TASK_TYPE_WATERMARK_ADD, 1}, {TASK_TYPE_WATERMARK_ADD, 0}};
    _HostWaterMarkInfo tpl;
    tpl.watermarkType = L"text";
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    struct {
        std::wstring title, text, font, size, transparency, direction;
        // Each flag starts as the opposite of what is expected, so a script that did not run
        // cannot pass.
        bool tileNo = false, imageRows = true, disabled = false, preview = true;
    } opened;
    std::wstring letters, above, degrees, leadingZero;
    // The 9 can't be mistaken for the expected 0 if the script stops before setting it.
    size_t previewsAfterClear = 0, savedAfterChecks = 9;
    bool previewAfterClear = true, tipShown = false, enabledAfterFirst = false;
    IdleScript script;
    script.Then([&] {
        opened.title = Text(dlg, L"title");
        opened.text = Text(dlg, L"watermark_text_edit");
        opened.font = Text(dlg, L"fontname_combo");
        opened.size = Text(dlg, L"fontsize_combo");
        opened.transparency = Text(dlg, L"transparency_edit");
        opened.direction = Text(dlg, L"direction_edit");
        opened.tileNo = Checked(dlg, L"radio_tile_no") && !Checked(dlg, L"radio_tile_yes");
        opened.imageRows = Visible(dlg, L"win_image") || Visible(dlg, L"win_image_size");
        opened.disabled = Disabled(dlg, L"btn_ok");
        opened.preview = HasPreview(dlg);
        outside.gate.Set(true);
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        enabledAfterFirst = !Disabled(dlg, L"btn_ok") && HasPreview(dlg);
        // Each edit puts its own text right at once: letters give 0%, 150 is held at 100%, 400
        // degrees at 360, and "05%" loses its leading zero. The last values, 5 and 360, are the
        // ones the save must carry.
        SetText(dlg, L"transparency_edit", L"abc");
        letters = Text(dlg, L"transparency_edit");
        SetText(dlg, L"transparency_edit", L"150");
        above = Text(dlg, L"transparency_edit");
        SetText(dlg, L"direction_edit", L"400");
        degrees = Text(dlg, L"direction_edit");
        SetText(dlg, L"transparency_edit", L"05%");
        leadingZero = Text(dlg, L"transparency_edit");
        // Previews still under way must end before the count is taken, or a waiting one could
        // start later and be blamed on the cleared text.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        // Clearing the text removes the picture and renders nothing.
        const size_t before = outside.previews.size();
        SetText(dlg, L"watermark_text_edit", L"");
        previewsAfterClear = outside.previews.size() - before;
        previewAfterClear = HasPreview(dlg);
        SetText(dlg, L"watermark_edit", L"水印 1");
        // The name is given but the text is empty, so the click must not reach the service.
        Click(dlg, L"btn_ok");  // no text
        SetText(dlg, L"watermark_text_edit", L"机密 A&B+C,");
        // A name of blanks counts as no name. The refused OK also leaves the edit trimmed to
        // nothing, which is checked below.
        SetText(dlg, L"watermark_edit", L"   ");
        Click(dlg, L"btn_ok");  // no name
        savedAfterChecks = outside.saved.size();
        EXPECT_EQ(Text(dlg, L"watermark_edit"), L"");
        Click(dlg, L"radio_tile_yes");
        static_cast<SComboBox*>(dlg.FindChildByName(L"fontname_combo"))->SetCurSel(2);
        // The blanks around the name must be gone in the saved record, while "&", "+" and the
        // comma go through unchanged.
        SetText(dlg, L"watermark_edit", L" A&B+C,水印 ");
        Click(dlg, L"btn_ok");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
        // Read between the first and the second OK, as the tip belongs to the answer that the name
        // is taken.
        tipShown = Visible(dlg, L"win_alreadyname_tip");
        Click(dlg, L"btn_ok");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
        EXPECT_TRUE(Visible(dlg, L"btn_ok"));
        // The third answer is a success and ends the dialog, so there is no wait here; the modal
        // call returns the OK code.
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(opened.title, L"文字水印");
    EXPECT_EQ(opened.text, L"保密文件");
    // Chosen although another face stands first in the font list: a new text mark starts with a
    // face for Chinese, not with entry 0.
    EXPECT_EQ(opened.font, L"宋体");
    EXPECT_EQ(opened.size, L"24");
    EXPECT_EQ(opened.transparency, L"50%");
    EXPECT_EQ(opened.direction, L"0\u00B0");
    EXPECT_TRUE(opened.tileNo);
    EXPECT_FALSE(opened.imageRows);
    EXPECT_TRUE(opened.disabled);
    EXPECT_FALSE(opened.preview);
    EXPECT_TRUE(enabledAfterFirst);
    EXPECT_EQ(letters, L"0%");
    EXPECT_EQ(above, L"100%");
    EXPECT_EQ(degrees, L"360\u00B0");
    EXPECT_EQ(leadingZero, L"5%");
    EXPECT_EQ(previewsAfterClear, 0u);
    EXPECT_FALSE(previewAfterClear);
    EXPECT_EQ(savedAfterChecks, 0u);
    EXPECT_TRUE(tipShown);
    ASSERT_EQ(outside.saved.size(), 3u);
    const _HostWaterMarkInfo& s = outside.saved.back();
    // A new template is sent with id 0.
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.watermarkName, L"A&B+C,水印");
    EXPECT_EQ(s.text, L"机密 A&B+C,");
    EXPECT_EQ(s.textFont, L"B&H Lucida");
    EXPECT_EQ(s.textFontSize, 24);
    EXPECT_EQ(s.textFontColor, L"000000");
    EXPECT_EQ(s.transparency, 5);
    EXPECT_EQ(s.direction, 360);
    // "0" is the value for a tiled mark: the script clicked the "yes" radio before saving.
    EXPECT_EQ(s.tiling, L"0");
    // The preview files go with the dialog.
    EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(WaterMarkEditTest, PreviewsRenderOneAtATimeAndOnlyTheLatestRequestIsDrawnNext) {
    _HostWaterMarkInfo tpl;
    tpl.id = 4;
    tpl.watermarkType = L"text";
    tpl.text = L"A";
    tpl.transparency = 10;
    tpl.tiling = L"7";  // neither value: opens as once, kept until a radio is clicked
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    size_t startedWhileHeld = 0, filesWhileShown = 0;
    std::wstring lastRendered, keptTiling;
    bool shown = false;
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        outside.gate.Set(false);
        // The render for "AB" starts and stops at the gate. The later texts arrive while it is
        // held, so each replaces the one waiting, and "ABC" and "ABCD" are not rendered at all.
        for (const wchar_t* t : {L"AB", L"ABC", L"ABCD", L"ABCDE"}) SetText(dlg, L"watermark_text_edit", t);
        startedWhileHeld = dlg.PreviewsStarted();
        outside.gate.Set(true);
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        lastRendered = outside.previews.back().text;
        keptTiling = dlg.Template().tiling;
        shown = HasPreview(dlg) && fs::exists(WideToUtf8(dlg.PreviewPath()));
        // Counted before the dialog is ended, because closing removes the preview file too.
        filesWhileShown = FilesInFolder();
        dlg.EndDialog(kEndCancel);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    // The opening render, the first change, and the last change only.
    EXPECT_EQ(startedWhileHeld, 2);
    EXPECT_EQ(outside.previews.size(), 3u);
    EXPECT_EQ(lastRendered, L"ABCDE");
    EXPECT_EQ(keptTiling, L"7");
    EXPECT_TRUE(shown);
    EXPECT_EQ(filesWhileShown, 1u);  // each render's own file was renamed or removed
    EXPECT_EQ(FilesInFolder(), 0u);
    EXPECT_TRUE(outside.saved.empty());
}

// With this computer's own fonts (no 宋体 among them), a new text watermark
// offers and saves an installed face that draws Chinese, not 宋体 marked as
// missing.
TEST_F(WaterMarkEditTest, ANewTextWatermarkStartsWithAnInstalledChineseFace) {
    // Replaces the fixture's three names by the fonts of this machine.
    CUtility::RefreshFontList(nullptr);
    const std::vector<std::wstring> installed = CAppContext::GetInstance().GetFontNames();
    // A condition on the machine, not on the dialog: with 宋体 installed, the default would be found
    // directly and the choice of another face would go untested.
    ASSERT_EQ(std::count(installed.begin(), installed.end(), L"宋体"), 0)
        << "a machine with 宋体 shows nothing";
    outside.saveAnswers = {{TASK_TYPE_WATERMARK_ADD, 0}};
    _HostWaterMarkInfo tpl;
    tpl.watermarkType = L"text";
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    std::wstring shown;
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        shown = Text(dlg, L"fontname_combo");
        SetText(dlg, L"watermark_edit", L"机密");
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    // An exact match with one installed name also shows that no "not installed" mark was added to
    // it.
    EXPECT_EQ(std::count(installed.begin(), installed.end(), shown), 1) << WideToUtf8(shown);
    // A face that draws Chinese is its own answer here; getting another name back would mean that
    // the dialog offered one that does not.
    EXPECT_EQ(ChineseFamilyFor(shown), shown) << "draws Chinese: " << WideToUtf8(shown);
    ASSERT_EQ(outside.saved.size(), 1u);
    EXPECT_EQ(outside.saved[0].textFont, shown);
    ASSERT_FALSE(outside.previews.empty());
    // The very first render already uses the chosen face, so the user sees the font that will be
    // saved.
    EXPECT_EQ(outside.previews[0].textFont, shown);
}

TEST_F(WaterMarkEditTest, AFontThatIsNotInstalledIsShownPreviewedAndSaved) {
    // The answer has the update type because this template already has an id.
    outside.saveAnswers = {{TASK_TYPE_WATERMARK_UPDATE, 0}};
    _HostWaterMarkInfo tpl;
    tpl.id = 6;
    tpl.watermarkName = L"水印";
    tpl.watermarkType = L"text";
    tpl.text = L"A";
    // Not among the fixture's fonts. The mark for a missing font belongs to the combo's text
    // alone: previews and the saved record must carry the bare name.
    tpl.textFont = L"Fira Nope";
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    std::wstring shown;
    IdleScript script;
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
        shown = Text(dlg, L"fontname_combo");
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(shown, L"Fira Nope（未安装）");
    ASSERT_FALSE(outside.previews.empty());
    EXPECT_EQ(outside.previews[0].textFont, L"Fira Nope");
    ASSERT_EQ(outside.saved.size(), 1u);
    EXPECT_EQ(outside.saved[0].textFont, L"Fira Nope");
}

TEST_F(WaterMarkEditTest, AStoredPicturesNameIsShownAsTheUserGaveIt) {
    _HostWaterMarkInfo tpl;
    tpl.id = 7;
    tpl.watermarkType = L"image";
    tpl.watermarkName = L"图片";
    // The shown name is the last part of the path, decoded: %20 becomes a blank and %26 an "&",
    // while "+" stays a "+". The query and the fragment are dropped, and the encoded slash in the
    // query must not be taken for a path separator.
    tpl.imageUrl = L"https://cloud.test/w/%E6%A0%87%E5%BF%97%20A%26B+1.png?sig=a%2Fb#top";
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    std::wstring shown;
    IdleScript script;
    script.Then([&] {
        shown = Text(dlg, L"image_name");
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(shown, L"标志 A&&B+1.png");  // "&" doubled for the label
}

TEST_F(WaterMarkEditTest, PicturesAreCheckedUploadedOverHttpsAndSaved) {
    const std::string big = (dir / "big.png").string(), notImage = (dir / "notes.png").string();
    WritePng((dir / "logo.png").string(), 40, 30);
    {
        // The block closes both files, so their whole content is on disk before the dialog looks
        // at them.
        std::ofstream f(big, std::ios::binary);
        // One byte over the limit is the smallest size that must be refused.
        f << std::string(kWaterMarkImageMaxBytes + 1, 'x');
        std::ofstream g(notImage, std::ios::binary);
        // A correct PNG signature with text behind it: a check of the first bytes alone would let
        // this file pass.
        g << "\x89PNG\r\n\x1a\n but nothing more";
    }
    // The third name was not created, and stands for a file that vanished between choosing and
    // reading. The good picture is chosen twice, once for each upload answer.
    outside.chosen = {File("big.png"), File("notes.png"), File("gone.png"), File("logo.png"),
                      File("logo.png")};
    // Both uploads succeed by their code, so the first can be turned down only for its http
    // address. No answers are queued for the three bad files, as they must not be uploaded.
    outside.uploadAnswers = {{0, L"http://cloud.test/w/logo.png"}, {0, L"https://cloud.test/w/logo.png"}};
    outside.saveAnswers = {{TASK_TYPE_WATERMARK_ADD, 0}};
    _HostWaterMarkInfo tpl;
    tpl.watermarkType = L"image";
    CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
    struct {
        std::wstring title, size;
        bool textRows = true, disabled = true, preview = true;
    } opened;
    size_t savedWithoutPicture = 9, uploadsAfterRefusals = 9;
    std::wstring nameAfterHttp = L"?", pathAfterHttp = L"?", shownName;
    IdleScript script;
    script.Then([&] {
        opened.title = Text(dlg, L"title");
        opened.size = Text(dlg, L"imagesize_edit");
        opened.textRows = Visible(dlg, L"win_text") || Visible(dlg, L"win_text_font");
        // Unlike a new text mark, a new image mark has nothing to render yet, so OK can be clicked
        // at once and has to check for a picture itself.
        opened.disabled = Disabled(dlg, L"btn_ok");
        opened.preview = dlg.PreviewsStarted() > 0;
        SetText(dlg, L"watermark_edit", L"图片 1");
        Click(dlg, L"btn_ok");
        savedWithoutPicture = outside.saved.size();
        Click(dlg, L"btn_add_image");  // 2 MiB + 1
        Click(dlg, L"btn_add_image");  // not an image
        Click(dlg, L"btn_add_image");  // vanished
        uploadsAfterRefusals = outside.uploads.size();
        Click(dlg, L"btn_add_image");  // answered with http
        // Waits for both, since an accepted upload is followed by a preview of the new picture.
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Uploading() && !dlg.Previewing(); }));
        nameAfterHttp = Text(dlg, L"image_name");
        pathAfterHttp = dlg.Template().imagePath;
        Click(dlg, L"btn_add_image");
        ASSERT_TRUE(PumpUntil([&] { return !dlg.Uploading() && !dlg.Previewing(); }));
        shownName = Text(dlg, L"image_name");
        EXPECT_TRUE(HasPreview(dlg));
        SetText(dlg, L"imagesize_edit", L"80");
        Click(dlg, L"btn_ok");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
    EXPECT_EQ(opened.title, L"图片水印");
    EXPECT_EQ(opened.size, L"50%");
    EXPECT_FALSE(opened.textRows);
    EXPECT_FALSE(opened.disabled);
    EXPECT_FALSE(opened.preview);
    EXPECT_EQ(savedWithoutPicture, 0u);
    // Three bad files but two messages: the vanished one is passed over in silence.
    ASSERT_EQ(outside.refusals.size(), 2u);
    EXPECT_EQ(outside.refusals[0], L"图片文件过大，请选择小于2MB的图片");
    EXPECT_EQ(outside.refusals[1], L"该文件不是图片");
    EXPECT_EQ(uploadsAfterRefusals, 0u);
    EXPECT_EQ(nameAfterHttp, L"");
    EXPECT_EQ(pathAfterHttp, L"");
    // The label keeps "&" as "&&", which it draws as one "&".
    EXPECT_EQ(shownName, L"logo A&&B.png");
    ASSERT_EQ(outside.saved.size(), 1u);
    EXPECT_EQ(outside.saved[0].docId, L"doc-1");
    // The address of the second answer; nothing of the http one may be left in the record.
    EXPECT_EQ(outside.saved[0].imageUrl, L"https://cloud.test/w/logo.png");
    EXPECT_EQ(outside.saved[0].imageSize, 80);
    EXPECT_EQ(outside.saved[0].watermarkName, L"图片 1");
}

// A stored picture template whose picture is replaced: once saved, the old
// picture's copy leaves the picture folder; a failed save or a save that
// keeps the picture leaves it.
TEST_F(WaterMarkEditTest, ASavedNewPictureRemovesTheReplacedPicturesCopy) {
    WritePng((dir / "logo.png").string(), 40, 30);
    const std::wstring oldUrl = L"https://cloud.test/w/old.png";
    // The stored picture's copy, as the list downloaded it.
    const std::string oldCopy = WideToUtf8(WaterMarkImagePath(oldUrl));
    // An empty path would make the next lines create a folder and a picture in the wrong place.
    ASSERT_FALSE(oldCopy.empty());
    fs::create_directories(fs::path(oldCopy).parent_path());
    WritePng(oldCopy, 40, 30);
    const struct {
        const char* label;
        bool replace;  // a new picture is chosen
        int code;      // the save's answer
        bool removed;
    } rows[] = {
        {"replaced and saved", true, 0, true},
        {"replaced, the save failed", true, 1, false},
        {"kept and saved", false, 0, false},
    };
    for (const auto& row : rows) {
        // The outside object is shared by the rows, so records are cleared and queues assigned
        // anew. The row that keeps its picture leaves a chosen file and an upload answer unused,
        // which must not pile up.
        outside.saved.clear();
        outside.removed.clear();
        outside.chosen = {File("logo.png")};
        outside.uploadAnswers = {{0, L"https://cloud.test/w/new.png"}};
        outside.saveAnswers = {{TASK_TYPE_WATERMARK_UPDATE, row.code}};
        _HostWaterMarkInfo tpl;
        tpl.id = 7;
        tpl.watermarkType = L"image";
        tpl.watermarkName = L"图片";
        tpl.imageUrl = oldUrl;
        CAdvanceEditWatermarkDlg dlg(tpl, outside.Make());
        IdleScript script;
        script.Then([&] {
            if (row.replace) {
                dlg.FindChildByName(L"btn_add_image")->FireCommand();
                // The address changes when the upload's answer is taken over, so this shows that
                // the new picture is in the template before OK is clicked.
                ASSERT_TRUE(PumpUntil([&] { return dlg.Template().imageUrl != oldUrl; }));
            }
            ASSERT_TRUE(PumpUntil([&] { return !dlg.Uploading() && !dlg.Previewing(); }));
            dlg.FindChildByName(L"btn_ok")->FireCommand();
            ASSERT_TRUE(PumpUntil([&] { return !dlg.Saving(); }));
            // A failed save (or none) keeps the dialog.
            if (row.code != 0 || outside.saved.empty()) dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        // Holds for the failing row as well, because a save is recorded when its task is made and
        // not when it succeeds.
        ASSERT_EQ(outside.saved.size(), 1u) << row.label;
        // Stops the test before the first entry is read from a list that may be empty.
        ASSERT_EQ(outside.removed.size(), row.removed ? 1u : 0u) << row.label;
        if (row.removed) {
            EXPECT_EQ(outside.removed[0], WaterMarkImagePath(oldUrl)) << row.label;
        }
    }
}

TEST_F(WaterMarkEditTest, ReviewImagesAt100And150) {
    // This computer's fonts, as the program lists them.
    CUtility::RefreshFontList(nullptr);
    WritePng((dir / "logo.png").string(), 40, 30);
    _HostWaterMarkInfo text;
    text.watermarkType = L"text";
    _HostWaterMarkInfo image;
    image.id = 9;
    image.watermarkType = L"image";
    image.watermarkName = L"图片 A&B";
    image.imageUrl = L"https://cloud.test/w/a%20very%20long%20picture%20name%20of%20the%20user.png";
    // A local file, so the stored picture can be drawn without a download.
    image.imagePath = File("logo.png");
    image.imageSize = 30;
    image.transparency = 20;
    image.direction = 45;
    image.tiling = L"0";
    _HostWaterMarkInfo notInstalled;
    notInstalled.id = 10;
    notInstalled.watermarkType = L"text";
    notInstalled.watermarkName = L"文字";
    notInstalled.text = L"机密";
    notInstalled.textFont = L"Fira Nope";
    for (int scale : {100, 150}) {
        // Set before the dialogs of this round are built, as their size comes from the monitor's
        // scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        const std::string suffix = "_" + std::to_string(scale) + ".png";
        const struct {
            const char* name;
            const _HostWaterMarkInfo& tpl;
        } rows[] = {{"watermark_edit_text_new", text},
                    {"watermark_edit_image_stored", image},
                    {"watermark_edit_font_not_installed", notInstalled}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            CAdvanceEditWatermarkDlg dlg(r.tpl, outside.Make());
            int width = 0;
            std::wstring texts;
            IdleScript script;
            script.Then([&] {
                ASSERT_TRUE(PumpUntil([&] { return !dlg.Previewing(); }));
                // Has the window painted with the finished preview before its picture is written.
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                // These four texts come from the language pack. The name edits are left out
                // because their content, such as "A&B", may hold Latin letters.
                for (const wchar_t* n : {L"title", L"btn_ok", L"btn_cancel", L"btn_add_image"})
                    texts += Text(dlg, n);
                EXPECT_TRUE(dlg.RenderToPng(PngPath(r.name + suffix, "template-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // The layout is 640 wide at 100 %, so 150 % must give 640 * 150 / 100 = 960.
            EXPECT_EQ(width, 640 * scale / 100);
            // A Latin letter here would mean that a text was not translated. The limit of 128 is
            // needed because iswalpha can also accept Chinese characters.
            for (wchar_t c : texts) EXPECT_FALSE(c < 128 && std::iswalpha(c)) << WideToUtf8(texts);
        }
    }
}

}  // namespace
