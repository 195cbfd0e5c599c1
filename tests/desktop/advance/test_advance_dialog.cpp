// The advanced print-setting dialog offscreen in the real layout with the
// Chinese pack: the choice made with clicks and handed back, the stamped
// preview made by the real stamping task and opened from its file, the
// close roads, and review images at 100 % and 150 %.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/advance/advancesettingdlg.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/snotifycenter.h"
#include "platform/soui/ui/scombobox.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"
#include "tests/support/textpdf.h"

namespace {

using namespace SOUI;

// The stamping runs the component library of the build's bin/ and writes
// its copies to the cache folder of a private data root.
class PrivateProgramFolders : public testing::Environment {
public:
    // gtest runs environments before the first test, so the variables are in place before a dialog
    // is built. The process id in the folder's name keeps test processes that run side by side out
    // of each other's copies.
    void SetUp() override {
        root = std::filesystem::path(testing::TempDir()) / ("advance-data-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        // Without the variable the program folder stays as it is; this fixture sets no fallback.
        if (const char* build = std::getenv("ZARIX_BUILD_DIR"))
            CUtility::SetProgramDirForTest(Utf8ToWide(std::string(build) + "/bin"));
    }
    // Runs after the last test, so copies that a test did not delete itself go with the root.
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};
// Registered during static initialisation, ahead of the test run. gtest takes ownership of the
// object and deletes it, so nothing here may do so.
testing::Environment* const kFolders = testing::AddGlobalTestEnvironment(new PrivateProgramFolders);

using testsupport::WriteTextPdf;

// The sizes are the same for each template, so tests can tell two margins apart only by id and
// name.
_HostMarginTemplateInfo Margin(int64_t id, const wchar_t* name) {
    _HostMarginTemplateInfo m;
    m.id = id;
    m.marginName = name;
    m.marginTop = m.marginBottom = 2.5f;
    m.marginLeft = m.marginRight = 3.0f;
    return m;
}

// An empty text is allowed here and gives the watermark that stamps nothing, as template 23 does
// further down.
_HostWaterMarkInfo TextMark(int64_t id, const wchar_t* name, const wchar_t* text) {
    _HostWaterMarkInfo w;
    w.id = id;
    w.watermarkName = name;
    w.watermarkType = L"text";
    w.text = text;
    w.textFont = L"WenQuanYi Micro Hei";
    w.textFontSize = 48;
    w.textFontColor = L"3d5afe";
    w.transparency = 50;
    w.direction = 45;
    w.tiling = L"0";
    return w;
}

// One struct serves page numbers, headers and footers, so the name goes into all three name
// fields. It is also the centre text and thus what gets stamped. The page range keeps its
// defaults; a test that needs another one sets scopeStart and scopeEnd afterwards.
_HostPageNumInfo PageTpl(int64_t id, const wchar_t* name, const wchar_t* position) {
    _HostPageNumInfo p;
    p.id = id;
    p.pageNumName = p.pageHeaderName = p.pageFooterName = name;
    p.style = L"0";
    p.font = L"WenQuanYi Micro Hei";
    p.fontSize = 14;
    p.position = position;
    p.textCenter = name;
    return p;
}

// Taking an initializer_list lets the compiler deduce T from a braced list such as Arr({Margin(11,
// ...), Margin(12, ...)}); the elements are copied, as such a list is read-only.
template <class T>
ArrayStruct<T> Arr(std::initializer_list<T> items) {
    ArrayStruct<T> a;
    for (const T& t : items) a.push_back(t);
    return a;
}

// gtest makes a new fixture object for each test, so a test may change the store or overwrite the
// document without disturbing the next one. The dialogs work on this store through a pointer and
// must be gone before the fixture is.
class AdvanceDialogTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        m_doc = dir.File("年度计划.pdf");
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against a
        // document that was not written.
        ASSERT_TRUE(WriteTextPdf(m_doc, 3));
        // The expectations rely on these ids and on their order: a kind switched on with nothing
        // chosen before takes the first template of its list, here 21 for the text watermark.
        store.SetMarginTemplates(Arr({Margin(11, L"窄边距"), Margin(12, L"宽边距")}));
        store.SetWaterMarks(
            Arr({TextMark(21, L"内部资料", L"内部资料"), TextMark(22, L"机密", L"机密文件")}));
        // The second argument selects the list: 0 holds page numbers, 1 headers, 2 footers.
        // ClearPageNums(1) further down empties the headers by the same numbering.
        store.SetPageNums(Arr({PageTpl(41, L"底部页码", L"21")}), 0);
        store.SetPageNums(Arr({PageTpl(51, L"报告页眉", L"11")}), 1);
        store.SetPageNums(Arr({PageTpl(61, L"报告页脚", L"21")}), 2);
    }

    // convertPages has to agree with the pages written to m_doc in SetUp; a test that uses another
    // document replaces both the path and the count.
    PrintFileData File() const {
        PrintFileData f;
        f.printNo = L"P1";
        f.convertedPath = Utf8ToWide(m_doc).c_str();
        f.convertPages = 3;
        return f;
    }

    AdvanceSettingOutside Outside() {
        AdvanceSettingOutside o;
        o.store = &store;
        o.componentFolder = Utf8ToWide(BuildDir() + "/bin");
        // Stands in for the template editor: it opens no window, notes which row asked and answers
        // as if the user had cancelled. The lambda holds this, one more reason why a dialog may
        // not outlive the fixture.
        o.runEditor = [this](HWND, AdvanceRow row, const std::wstring&) {
            editors.push_back(row);
            return kEndCancel;
        };
        return o;
    }

    // The pump after the click handles the messages it posted, so the caller's next line sees
    // their effect.
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        Pump();
    }

    // The dialog is busy or one of its tasks still runs.
    static bool Active(CAdvanceSettingDlg& dlg) {
        return dlg.Presenter().Busy() || !dlg.Tasks().Running().empty();
    }

    // Whether active() stays false over about half a second of real time, the
    // messages pumped meanwhile: a preview that posts its stamping again on
    // every answer is caught in the act.
    static bool StaysAtRest(const std::function<bool()>& active) {
        for (int i = 0; i < 50; ++i) {
            // Pumping comes before the look, so that an answer which arrived during the sleep has
            // been handled and any stamping it posted again shows up in active().
            Pump();
            if (active()) return false;
            usleep(10 * 1000);
        }
        return true;
    }

    testsupport::TempDir dir;
    std::string m_doc;
    CAdvanFeaturesModule store;
    // The rows whose editor was asked for, in order, filled by runEditor from Outside().
    std::vector<AdvanceRow> editors;
};

// Two steps drive the dialog: the first switches the text watermark on, the second waits for the
// stamped copy and presses OK. What the steps see is kept in locals, because the expectations run
// after the dialog has closed.
TEST_F(AdvanceDialogTest, ClicksMakeTheChoiceThatOkHandsBack) {
    AdvancePrintSelection choice;
    std::vector<std::wstring> previews;
    bool optionsBack = false;
    std::wstring pageLabel, shown, title, sd;
    std::vector<std::wstring> generated;
    int documentPages = 0, pageCount = 0;
    IdleScript script;
    CAdvanceSettingDlg dlg(DocPrintParam{}, File(), choice, Outside());
    CAdvanceSettingDlg* opened = &dlg;
    script.Then([&] {
        title = Text(*opened, L"title");
        sd = Text(*opened, L"radio_sd_print");
        Click(*opened, L"radio_water_text");
    });
    script.Then([&] {
        ASSERT_TRUE(PumpUntil([&] { return !opened->Presenter().Busy(); }));
        ASSERT_TRUE(PumpUntil([&] { return opened->Presenter().PageCount() == 3; }));
        opened->UpdateWindow();
        // Read before OK is clicked, so that the list can be compared with the one handed to the
        // caller after closing.
        shown = opened->ShownDocument();
        generated = opened->GeneratedFiles();
        documentPages = opened->Presenter().DocumentPages();
        pageCount = opened->Presenter().PageCount();
        pageLabel = Text(*opened, L"paper_text");
        // The options come back once the copy is made.
        SWindow* options = opened->FindChildByName(L"right_select_win");
        // IsDisabled(TRUE) counts disabled parents too, so a panel locked through its container
        // would also fail the check.
        optionsBack = options && !options->IsDisabled(TRUE) && !Visible(*opened, L"loading_panel");
        Click(*opened, L"radio_hd_print");
        Click(*opened, L"btn_ok");
    });
    const int code = RunAndTakeBack(dlg, nullptr, &choice, &previews);
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(title, L"高级功能");
    EXPECT_EQ(sd, L"标清");
    EXPECT_TRUE(optionsBack);
    EXPECT_EQ(choice.waterMark.id, 21);
    EXPECT_EQ(choice.highPrint, 2);
    // The page number row was never touched; id 0 means that no template is chosen.
    EXPECT_EQ(choice.pageNum.id, 0);
    // The preview opened the stamped copy the task wrote, with the job's
    // pages, and the caller took it over.
    ASSERT_EQ(generated.size(), 1u);
    EXPECT_EQ(shown, generated[0]);
    EXPECT_NE(shown, Utf8ToWide(m_doc));
    EXPECT_TRUE(std::filesystem::exists(WideToUtf8(shown)));
    EXPECT_EQ(documentPages, 3);
    EXPECT_EQ(pageCount, 3);
    EXPECT_EQ(pageLabel, L"1/3");
    EXPECT_EQ(previews, generated);
}

// "Next" turns whole pages (the rows are as high as the list, so a turn
// never leaves a sliver of the page before on top), and the stamped copy
// opened for a new choice shows the page the user was on.
TEST_F(AdvanceDialogTest, NextTurnsWholePagesAndANewChoiceKeepsThePage) {
    const std::string longDoc = dir.File("long.pdf");
    ASSERT_TRUE(WriteTextPdf(longDoc, 40));
    PrintFileData file = File();
    file.convertedPath = Utf8ToWide(longDoc).c_str();
    file.convertPages = 40;
    CAdvanceSettingDlg dlg(DocPrintParam{}, file, AdvancePrintSelection{}, Outside());
    std::vector<int> shown;
    std::vector<std::wstring> labels;
    // Paints first, then notes the page and its label together. CurrentPage() counts from 0 and
    // the label from 1, so page 1 goes with "2/40".
    auto look = [&] {
        dlg.UpdateWindow();
        shown.push_back(dlg.Presenter().CurrentPage());
        labels.push_back(Text(dlg, L"paper_text"));
    };
    IdleScript script;
    script.Then([&] { EXPECT_TRUE(PumpUntil([&] { return dlg.Presenter().PageCount() == 40; })); });
    script.Then([&] { Click(dlg, L"btn_next"); });
    script.Then([&] {
        look();
        Click(dlg, L"btn_next");
    });
    script.Then([&] {
        look();
        Click(dlg, L"radio_water_text");
    });
    script.Then([&] {
        // Being idle does not prove that a copy was made, so the wait also asks for a document
        // other than the long one.
        EXPECT_TRUE(
            PumpUntil([&] { return !dlg.Presenter().Busy() && dlg.ShownDocument() != Utf8ToWide(longDoc); }));
        Pump();
        look();
        dlg.EndDialog(kEndCancel);
    });
    std::vector<std::wstring> copies;
    RunAndTakeBack(dlg, nullptr, nullptr, &copies);
    // Two turns lead from page 0 to 1 and 2. The third look comes after the watermark was chosen
    // and must repeat 2; a copy opened at its start would give 0 and "1/40".
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"2/40", L"3/40", L"3/40"}));
}

// The same change is made twice and the dialog closed once by its cancel button and once by the
// main window's close event; both must give the same result.
TEST_F(AdvanceDialogTest, CancelAndTheMainWindowsCloseKeepTheOldChoiceButHandOverTheCopies) {
    SNotifyCenter* center = SNotifyCenter::getSingletonPtr();
    ASSERT_NE(center, nullptr);
    // The notify center only handles registered events, so this comes before the dialogs are
    // built. The center is a singleton, hence the removeEvent at the end.
    center->addEvent<EventMianDlgClose>();
    for (bool mainClose : {false, true}) {
        SCOPED_TRACE(mainClose);
        AdvancePrintSelection choice;
        choice.pageFooter = PageTpl(61, L"报告页脚", L"21");
        std::vector<std::wstring> previews;
        IdleScript script;
        CAdvanceSettingDlg dlg(DocPrintParam{}, File(), choice, Outside());
        CAdvanceSettingDlg* opened = &dlg;
        script.Then([&] {
            // The dialog opens with footer 61 chosen and stamps it straight away. Waiting here
            // makes sure that its copy exists before the footer is switched off.
            ASSERT_TRUE(PumpUntil([&] { return !opened->Presenter().Busy(); }));
            Click(*opened, L"radio_pagefooter_no");
            EXPECT_EQ(opened->Selection().pageFooter.id, 0);
            if (mainClose) {
                EventMianDlgClose evt;
                // The synchronous call delivers the event before it returns, so evt can live on
                // the stack.
                center->FireEventSync(&evt);
            } else {
                Click(*opened, L"btn_cancel");
            }
        });
        const int code = RunAndTakeBack(dlg, nullptr, &choice, &previews);
        EXPECT_EQ(code, kEndCancel);
        // Inside the dialog the footer was already 0; since it did not end with OK, the caller's
        // choice keeps 61.
        EXPECT_EQ(choice.pageFooter.id, 61);
        // The footer's copy was made before the dialog closed: it is handed
        // over all the same.
        ASSERT_EQ(previews.size(), 1u);
        // The caller deletes them, as the print-settings dialog does.
        for (const std::wstring& p : previews) EXPECT_TRUE(std::filesystem::remove(WideToUtf8(p)));
    }
    center->removeEvent(EventMianDlgClose::EventID);
}

TEST_F(AdvanceDialogTest, AKindWithoutTemplatesOpensItsEditorAndFallsBackToNone) {
    store.ClearPageNums(1);
    IdleScript script;
    CAdvanceSettingDlg dlg(DocPrintParam{}, File(), AdvancePrintSelection{}, Outside());
    CAdvanceSettingDlg* opened = &dlg;
    bool noneAgain = false;
    script.Then([&] {
        Click(*opened, L"radio_pageheader_yes");
        Advance(150);
        ASSERT_TRUE(PumpUntil([&] { return !editors.empty(); }));
        // The row is noted inside runEditor, before the dialog gets the cancel answer. This pump
        // gives the dialog its turn to go back to "none".
        Pump();
        SWindow* none = opened->FindChildByName(L"radio_pageheader_no");
        noneAgain = none && none->IsChecked();
        opened->EndDialog(kEndCancel);
    });
    EXPECT_EQ(RunAndTakeBack(dlg, nullptr, nullptr, nullptr), kEndCancel);
    EXPECT_EQ(editors, std::vector<AdvanceRow>{AdvanceRow::PageHeader});
    EXPECT_TRUE(noneAgain);
}

// A template another client made that stamps nothing shows the document as
// it is: the stamping runs once, the dialog comes to rest and hands over no
// file, least of all the job's own document.
TEST_F(AdvanceDialogTest, ATemplateThatStampsNothingShowsTheDocumentOnceAndHandsOverNoFile) {
    // Starting at page 3 and ending at page 2, the range covers no page.
    _HostPageNumInfo backwards = PageTpl(42, L"倒序页码", L"21");
    backwards.scopeStart = 3;
    backwards.scopeEnd = 2;
    store.SetWaterMarks(Arr({TextMark(23, L"空白水印", L"")}));
    store.SetPageNums(Arr({backwards}), 0);
    const struct {
        const char* label;
        const wchar_t* radio;
    } rows[] = {
        {"a text watermark without text", L"radio_water_text"},
        {"a page range that ends before it starts", L"radio_pagenum_yes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bool atRest = false;
        std::wstring shown;
        std::vector<std::wstring> previews;
        CAdvanceSettingDlg dlg(DocPrintParam{}, File(), AdvancePrintSelection{}, Outside());
        IdleScript script;
        script.Then([&] {
            Click(dlg, row.radio);
            // The result is ignored on purpose: if the dialog is still active after 5000 ms,
            // StaysAtRest reports it on the next line.
            PumpUntil([&] { return !Active(dlg); }, 5000);
            atRest = StaysAtRest([&] { return Active(dlg); });
            shown = dlg.ShownDocument();
            Click(dlg, L"btn_ok");
        });
        EXPECT_EQ(RunAndTakeBack(dlg, nullptr, nullptr, &previews), kEndOk);
        EXPECT_TRUE(atRest) << "the stamping is posted again on every answer";
        EXPECT_EQ(shown, Utf8ToWide(m_doc));
        EXPECT_TRUE(previews.empty()) << WideToUtf8(previews.empty() ? L"" : previews[0]);
        // Callers delete the files handed over to them, so a job document in that list would be
        // lost.
        EXPECT_TRUE(std::filesystem::exists(m_doc));
    }
}

// A stamping that fails says why in the user's language; the texts come
// from the real stamping task and its component.
TEST_F(AdvanceDialogTest, StampingFailuresAreToldInChinese) {
    _HostWaterMarkInfo picture;
    picture.id = 31;
    picture.watermarkName = L"公司标志";
    picture.watermarkType = L"image";
    picture.imageUrl = L"https://127.0.0.1:9/zarix-missing-mark.png";  // nothing listens there
    picture.imageSize = 100;
    store.SetImageWaterMarks(Arr({picture}));
    const struct {
        const char* label;
        const wchar_t* radio;
        bool unreadable;  // the document is not a PDF any more when stamped
        const wchar_t* failure;
    } rows[] = {
        {"the watermark picture cannot be had", L"radio_water_image", false,
         L"水印预览失败，下载水印图片失败"},
        {"a watermark on an unreadable document", L"radio_water_text", true, L"水印预览失败"},
        {"a page number on it", L"radio_pagenum_yes", true, L"页码预览失败"},
        {"a header on it", L"radio_pageheader_yes", true, L"页眉预览失败"},
        {"a footer on it", L"radio_pagefooter_yes", true, L"页脚预览失败"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A row marked unreadable overwrites the document, so each row starts by writing a good
        // one again.
        ASSERT_TRUE(WriteTextPdf(m_doc, 3));
        std::vector<std::wstring> failures;
        AdvanceSettingOutside outside = Outside();
        outside.toast = [&](const std::wstring& text, int type) {
            if (type == TOAST_FAILURE) failures.push_back(text);
        };
        CAdvanceSettingDlg dlg(DocPrintParam{}, File(), AdvancePrintSelection{}, outside);
        IdleScript script;
        script.Then([&] {
            // Done only now, so the dialog has opened on a valid PDF and just the stamping meets
            // the broken one. The temporary stream closes at the end of the statement, which puts
            // the text on disk before the click.
            if (row.unreadable) std::ofstream(m_doc, std::ios::trunc) << "not a document any more\n";
            Click(dlg, row.radio);
            PumpUntil([&] { return !failures.empty(); }, 20000);
            dlg.EndDialog(kEndCancel);
        });
        RunAndTakeBack(dlg, nullptr, nullptr, nullptr);
        EXPECT_EQ(failures.size(), 1u);
        // Leaves this row without reading failures[0] from an empty list, and still runs the rows
        // after it.
        if (failures.empty()) continue;
        const std::wstring& text = failures[0];
        // rfind with position 0 tests only the start of the text, so a reason or an error code may
        // follow the expected words.
        EXPECT_EQ(text.rfind(row.failure, 0), 0u) << WideToUtf8(text);
        EXPECT_NE(text.find(L"错误码"), std::wstring::npos) << WideToUtf8(text);
        EXPECT_TRUE(NoEnglish(text)) << WideToUtf8(text);
    }
}

// The dialog with nothing chosen, with each kind chosen, and with all of
// them, at 100 % and 150 %, in the build folder's advance-png/.
TEST_F(AdvanceDialogTest, ReviewImagesAt100And150) {
    struct Shot {
        const char* name;
        AdvancePrintSelection choice;
    };
    std::vector<Shot> shots;
    shots.push_back({"none", {}});
    AdvancePrintSelection s;
    s.margin = Margin(12, L"宽边距");
    shots.push_back({"margin", s});
    s = {};
    s.waterMark = TextMark(22, L"机密", L"机密文件");
    shots.push_back({"watermark", s});
    s = {};
    s.pageNum = PageTpl(41, L"底部页码", L"21");
    shots.push_back({"pagenum", s});
    s = {};
    s.pageHeader = PageTpl(51, L"报告页眉", L"11");
    shots.push_back({"header", s});
    s = {};
    s.pageFooter = PageTpl(61, L"报告页脚", L"21");
    shots.push_back({"footer", s});
    // There is no reset here, unlike before: the footer chosen just above stays, and the other
    // kinds are added to it for the shot with everything.
    s.margin = Margin(11, L"窄边距");
    s.waterMark = TextMark(21, L"内部资料", L"内部资料");
    s.pageNum = PageTpl(41, L"底部页码", L"21");
    s.pageHeader = PageTpl(51, L"报告页眉", L"11");
    s.highPrint = 2;
    shots.push_back({"all", s});
    for (int scale : {100, 150}) {
        // Set before the dialogs of this round are built, so that they are laid out at this scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        for (const Shot& shot : shots) {
            SCOPED_TRACE(std::string(shot.name) + " " + std::to_string(scale));
            CAdvanceSettingDlg dlg(DocPrintParam{}, File(), shot.choice, Outside());
            int width = 0;
            std::wstring shown;
            bool english = false;
            IdleScript script;
            script.Then([&] { ASSERT_TRUE(PumpUntil([&] { return !dlg.Presenter().Busy(); })); });
            script.Then([&] {
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                shown = dlg.ShownDocument();
                for (const wchar_t* name : {L"radio_marin_no", L"radio_water_image", L"radio_pagefooter_yes",
                                            L"btn_new_pagenum", L"btn_ok", L"btn_cancel"})
                    for (wchar_t c : Text(dlg, name)) english = english || (c < 128 && std::iswalpha(c));
                EXPECT_TRUE(dlg.RenderToPng(
                    PngPath(std::string("advance_") + shot.name + "_" + std::to_string(scale) + ".png",
                            "advance-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // The layout is 974 wide at 100 %, which gives 974 * 150 / 100 = 1461 at 150 %.
            EXPECT_EQ(width, 974 * scale / 100);
            EXPECT_FALSE(english);
            // Margin and print quality are left out, as they stamp nothing: the "none" and
            // "margin" shots must show the job's own document, the others a copy.
            const bool stamped = shot.choice.waterMark.id > 0 || shot.choice.pageNum.id > 0 ||
                                 shot.choice.pageHeader.id > 0 || shot.choice.pageFooter.id > 0;
            EXPECT_EQ(shown != Utf8ToWide(m_doc), stamped);
            EXPECT_FALSE(shown.empty());
        }
    }
}

}  // namespace
