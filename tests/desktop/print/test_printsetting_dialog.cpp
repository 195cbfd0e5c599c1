// The print-settings dialog offscreen in the real layout with the Chinese
// pack: the printers and their options, the preview of a real document
// through the component (pages, range, zoom, page edit), a submission with
// the test's own task on the window kit, and review images at 100 % and
// 150 % of a one-page and a 300-page document, portrait and landscape.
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

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/print/printsettingdlg.h"
#include "desktop/uicontrol/scomboboxex.h"
#include "desktop/uicontrol/smclistviewex.h"
#include "module/printermodule.h"
#include "platform/soui/core/sconv.h"
#include "platform/spooler/fakespooler.h"
#include "task/printtask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/runtool.h"
#include "tests/support/tempdir.h"
#include "tests/support/textpdf.h"

namespace {

using namespace SOUI;

// The stamping of the preview runs the component library of the program
// folder and writes its copies to the cache folder: the build's bin/ and a
// private data root of this test program.
class PrivateProgramFolders : public testing::Environment {
public:
    // Runs once before the first test of the process. The process id in the folder name keeps two
    // runs at the same time apart, and XDG_DATA_HOME must be set before a dialog asks for its
    // cache folder. Without ZARIX_BUILD_DIR the program folder stays as it was.
    void SetUp() override {
        root = std::filesystem::path(testing::TempDir()) / ("printset-data-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        if (const char* build = std::getenv("ZARIX_BUILD_DIR"))
            CUtility::SetProgramDirForTest(Utf8ToWide(std::string(build) + "/bin"));
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};
// googletest takes ownership of the environment and deletes it, so the plain new has no matching
// delete. The initialiser registers it before main runs, early enough for its SetUp to precede the
// first test.
testing::Environment* const kFolders = testing::AddGlobalTestEnvironment(new PrivateProgramFolders);

// How long a test waits for the stamped copy of a 300-page document: the
// stamping and the preview's lay-out take seconds under the sanitizers, and
// several times that on a busy two-core machine.
constexpr int kStampedCopyWaitMs = 90000;

// A task of the given type that reports code with a reply at once.
class InstantTask : public CTask, public CBatchPrintTask::Reports {
public:
    // The two codes are separate: code is the result of the task itself, and replyCode travels in
    // the reply as the service's answer. A refused order is therefore code 1 with 7006 in the
    // reply, an accepted one 0 with 0.
    InstantTask(ITaskSink* sink, int type, int code, int replyCode) : CTask(sink, 0), m_code(code) {
        SetType(type);
        m_reply.ret = replyCode;
    }
    // Reports before it returns, with no network in between. The reply is a member, so the pointer
    // handed over stays valid for as long as the task exists.
    bool Run() override {
        ReportResult(*this, m_code, &m_reply);
        return m_code == 0;
    }

private:
    int m_code;
    ResStruct m_reply;
};

// Name and serial number are built from the id, so Printer(2, ...) is "queue-2" with "SN2" and two
// printers with different ids can't be confused. The colour argument changes only the colour
// support.
_HostPrinterInfo Printer(int64_t id, const wchar_t* alias, bool colour) {
    _HostPrinterInfo p;
    p.id = id;
    p.equipmentName = L"queue-" + std::to_wstring(id);
    p.equipmentAlias = alias;
    p.equipmentSn = L"SN" + std::to_wstring(id);
    p.equipmentStatus = L"online";
    p.shareStatus = L"1";
    p.paperSizeIds = {9, 8, 11};
    p.supportSingle = 1;
    p.supportDouble = 1;
    p.supportBlackWhite = 1;
    p.supportColor = colour ? 1 : 0;
    return p;
}

// Each test gets its own folder with a one-page and a 300-page PDF. The dialog is modal, so a test
// queues its actions in an IdleScript, lets DoModal run them one by one, and checks the collected
// values after the loop has ended.
class PrintSettingDialogTest : public OffscreenWindowTest {
protected:
    // The base class goes first. A failed ASSERT here makes googletest skip the test body, so no
    // dialog opens on a PDF that wasn't written.
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        m_onePage = dir.File("季度报告.pdf");
        ASSERT_TRUE(testsupport::WriteTextPdf(m_onePage, 1, "Quarterly report"));
        m_long = dir.File("long.pdf");
        ASSERT_TRUE(testsupport::WriteTextPdf(m_long, 300, "Quarterly report"));
    }

    // The page count is taken from the caller and not read from the PDF, so it has to match what
    // SetUp wrote: 300 for m_long and 1 for m_onePage. Source and converted path are the same
    // file.
    PrintFileData File(const std::string& path, const wchar_t* printNo, int pages) {
        PrintFileData f;
        f.printNo = printNo;
        f.fileName = Utf8ToWide(std::filesystem::path(path).filename().string()).c_str();
        f.convertedPath = Utf8ToWide(path).c_str();
        f.sourcePath = f.convertedPath;
        f.convertPages = pages;
        return f;
    }

    // The dialog's surroundings without a cloud. The callbacks hold this and read the printers
    // member when they are called, so a test can change the list up to the moment the dialog asks
    // for it. The fixture must outlive the dialog.
    PrintSettingOutside Outside() {
        PrintSettingOutside o;
        o.printers = [this] { return printers; };
        o.findPrinter = [this](int64_t id) {
            for (const auto& p : printers)
                if (p.id == id) return p;
            // An unknown id gives a default record and not an error, the same answer the cloud
            // fixture's outside gives.
            return _HostPrinterInfo();
        };
        o.fetchTemplates = false;
        o.componentFolder = Utf8ToWide(BuildDir() + "/bin");
        o.thumbDir = dir.W("thumbs") + L"/";
        return o;
    }

    static void Click(SHostWnd& dlg, const wchar_t* name) { ClickControl(dlg, name); }
    // Null when there is no such child or when it is of another class; the class check is what
    // makes the static_cast valid.
    static SComboBox* Combo(SHostWnd& dlg, const wchar_t* name) {
        SWindow* w = dlg.FindChildByName(name);
        return w && w->IsClass(SComboBox::GetClassName()) ? static_cast<SComboBox*>(w) : nullptr;
    }

    testsupport::TempDir dir{"printset"};
    std::string m_onePage;
    std::string m_long;
    // The order matters to the tests. Index 1 is the colour printer, which one test marks as the
    // default; index 0, with id 1, is the one a job goes to when no printer is marked.
    std::vector<_HostPrinterInfo> printers = {Printer(1, L"前台", false), Printer(2, L"财务室", true)};
};

TEST_F(PrintSettingDialogTest, OpensOnTheDefaultPrinterWithChineseTextsAndThePreview) {
    printers[1].defaultFlag = L"yes";
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_long, L"P1", 300));
    CPrintSettingDlg dlg(files, nullptr, Outside());
    std::vector<std::wstring> shown;
    int printerSel = -1;
    int colours = 0;
    int pages = 0;
    int docPages = 0;
    std::wstring pageText;
    std::wstring rangeText;
    IdleScript script;
    // The controls are read while the modal loop still runs, and EndDialog comes last in the step.
    // The values are copied out so that the checks can follow DoModal.
    script.Then([&] {
        dlg.UpdateWindow();
        printerSel = Combo(dlg, L"printer_combo")->GetCurSel();
        colours = Combo(dlg, L"color_combo")->GetCount();
        pages = dlg.PreviewPageCount();
        docPages = dlg.DocumentPages();
        pageText = Text(dlg, L"paper_text");
        rangeText = Text(dlg, L"range_edit");
        for (const wchar_t* name :
             {L"btn_print", L"btn_cancel", L"total_text", L"btn_more", L"btn_add_print"})
            shown.push_back(Text(dlg, name));
        // Item 0 is the first entry of the list, whichever entry is selected, so the language
        // check does not depend on the dialog's defaults.
        shown.push_back(Combo(dlg, L"direction_combo")->GetLBText(0).c_str());
        shown.push_back(Combo(dlg, L"duplex_combo")->GetLBText(0).c_str());
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(printerSel, 1);
    EXPECT_EQ(colours, 2) << "the colour printer offers both";
    EXPECT_EQ(docPages, 300);
    EXPECT_EQ(pages, 300);
    EXPECT_EQ(pageText, L"1/300");
    EXPECT_EQ(rangeText, L"1-300");
    for (const std::wstring& text : shown) EXPECT_TRUE(NoEnglish(text)) << WideToUtf8(text);
}

TEST_F(PrintSettingDialogTest, CustomRangeZoomAndTypedPageDriveThePreview) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_long, L"P1", 300));
    CPrintSettingDlg dlg(files, nullptr, Outside());
    int customPages = -1;
    int invalidPages = -1;
    bool errorShown = false;
    float zoomed = 0;
    int typedPage = -1;
    IdleScript script;
    script.Then([&] {
        // Entry 1 of the range combo is the typed range and entry 0 all pages. "2-4,7" names pages
        // 2, 3, 4 and 7, hence the 4 preview pages expected below.
        Combo(dlg, L"range_combo")->SetCurSel(1);
        dlg.FindChildByName(L"range_edit")->SetWindowText(L"2-4,7");
    });
    // A step of its own, so that the dialog can react to the new range before the count is read.
    // The next text, "2-400", runs past the 300 pages and has to count as invalid.
    script.Then([&] {
        customPages = dlg.PreviewPageCount();
        dlg.FindChildByName(L"range_edit")->SetWindowText(L"2-400");
    });
    script.Then([&] {
        invalidPages = dlg.PreviewPageCount();
        errorShown = dlg.FindChildByName(L"range_error")->IsVisible(FALSE);
        Combo(dlg, L"range_combo")->SetCurSel(0);
        for (int i = 0; i < 7; ++i) Click(dlg, L"btn_zoomin");
    });
    script.Then([&] {
        zoomed = dlg.Zoom();
        // The focus has to be on the page box before key 13 (Enter) is sent, since a key goes to
        // the focused control. The box counts from one and CurrentPage from zero, so "12/300" must
        // give 11.
        dlg.FindChildByName(L"paper_text")->SetWindowText(L"12/300");
        dlg.FindChildByName(L"paper_text")->SetFocus();
        SInput::Key(13);
    });
    script.Then([&] {
        typedPage = dlg.CurrentPage();
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(customPages, 4);
    EXPECT_EQ(invalidPages, 300) << "an invalid list previews all pages";
    EXPECT_TRUE(errorShown);
    EXPECT_FLOAT_EQ(zoomed, 1.5f);
    EXPECT_EQ(typedPage, 11);
}

// The wheel zooms the preview only with Ctrl held and the pointer over the
// preview's list; a plain wheel there scrolls the pages, and Ctrl with the
// wheel anywhere else leaves the zoom alone.
TEST_F(PrintSettingDialogTest, CtrlWheelZoomsOnlyOverThePreview) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_long, L"P1", 300));
    CPrintSettingDlg dlg(files, nullptr, Outside());
    // One wheel notch is a delta of 120. One notch up is worth 0.1 of zoom, so -240, two notches
    // down, is expected to change it by -0.2.
    struct Case {
        const char* label;
        bool ctrl;
        const wchar_t* over;
        int delta;
        float zoomChange;
    };
    const Case cases[] = {
        {"Ctrl, a notch up over the preview", true, L"mclv_preview_list", 120, 0.1f},
        {"Ctrl, two notches down over the preview", true, L"mclv_preview_list", -240, -0.2f},
        {"no Ctrl over the preview", false, L"mclv_preview_list", 120, 0},
        {"Ctrl over the file list", true, L"mclv_file_list", 120, 0},
        {"Ctrl over the printer list", true, L"printer_combo", 120, 0},
    };
    std::vector<float> changes;
    // Carries the zoom from the step that turns the wheel to the step that measures. The zoom is
    // not reset between cases, so only the difference tells what a case did.
    float before = 0;
    IdleScript script;
    for (const Case& c : cases) {
        // The step runs later, inside DoModal, but c refers to an element of the cases array,
        // which is still alive then. A failed ASSERT_NE leaves only this step; the next one still
        // adds a change, so results and cases stay paired.
        script.Then([&] {
            before = dlg.Zoom();
            SWindow* over = dlg.FindChildByName(c.over);
            ASSERT_NE(over, nullptr) << c.label;
            // The control's centre is in the dialog's client coordinates while the input takes
            // screen points, hence the conversion. The pointer is moved there first, because what
            // lies under it decides whether the wheel may zoom.
            CPoint pt = over->GetWindowRect().CenterPoint();
            ClientToScreen(dlg.m_hWnd, &pt);
            SInput::MouseMove(pt);
            if (c.ctrl) SInput::KeyDown(VK_CONTROL);
            SInput::MouseWheel(pt, c.delta);
            // Ctrl has to come up again within the step, or it would still be held in the
            // following case that expects a plain wheel.
            if (c.ctrl) SInput::KeyUp(VK_CONTROL);
        });
        script.Then([&] { changes.push_back(dlg.Zoom() - before); });
    }
    script.Then([&] { dlg.EndDialog(kEndCancel); });
    dlg.DoModal(nullptr);
    // The loop below uses one index for both lists, so a missing result must stop the test here.
    ASSERT_EQ(changes.size(), std::size(cases));
    for (size_t i = 0; i < changes.size(); ++i)
        EXPECT_NEAR(changes[i], cases[i].zoomChange, 1e-4) << cases[i].label;
}

TEST_F(PrintSettingDialogTest, NextAndPreviousTurnWholePages) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_long, L"P1", 300));
    CPrintSettingDlg dlg(files, nullptr, Outside());
    std::vector<int> firstShown;
    std::vector<std::wstring> texts;
    // Records the page in two ways: the list's first visible item, counted from zero, and the page
    // box, counted from one. After one "next" that is 1 and "2/300". A missing list is recorded as
    // -1.
    auto look = [&] {
        auto* list = static_cast<SMcListViewEx*>(dlg.FindChildByName(L"mclv_preview_list"));
        firstShown.push_back(list ? list->GetFirstVisibleItem() : -1);
        texts.push_back(dlg.FindChildByName(L"paper_text")->GetWindowText().str());
    };
    IdleScript script;
    script.Then([&] { Click(dlg, L"btn_next"); });
    // Each step first looks at the result of the click before it and then clicks again, so the
    // preview has had idle time in between. The sequence next, next, previous gives the items 1,
    // 2, 1.
    script.Then([&] {
        look();
        Click(dlg, L"btn_next");
    });
    script.Then([&] {
        look();
        Click(dlg, L"btn_previous");
    });
    script.Then([&] {
        look();
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(firstShown, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"2/300", L"3/300", L"2/300"}));
}

// The preview laid out again (an option changed, the stamped copy of an
// advanced choice opened) stays on the page the user was reading.
TEST_F(PrintSettingDialogTest, ThePreviewKeepsItsPageWhenItIsLaidOutAgain) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_long, L"P1", 300));
    CPrintSettingDlg dlg(files, nullptr, Outside());
    AdvancePrintSelection stamps;
    stamps.waterMark.id = 31;
    stamps.waterMark.watermarkType = L"text";
    stamps.waterMark.text = L"内部资料";
    stamps.waterMark.textFont = L"WenQuanYi Micro Hei";
    stamps.waterMark.textFontSize = 24;
    std::vector<int> shown;
    // Adds two numbers at each call, the first visible item and the current page. Three looks,
    // after turning two pages, after the option and after the stamped copy, make the six 2s
    // expected at the end.
    auto look = [&] {
        dlg.UpdateWindow();
        auto* list = static_cast<SMcListViewEx*>(dlg.FindChildByName(L"mclv_preview_list"));
        shown.push_back(list ? list->GetFirstVisibleItem() : -1);
        shown.push_back(dlg.CurrentPage());
    };
    IdleScript script;
    script.Then([&] { Click(dlg, L"btn_next"); });
    script.Then([&] { Click(dlg, L"btn_next"); });
    script.Then([&] {
        look();
        Combo(dlg, L"color_combo")->SetCurSel(1);
    });
    script.Then([&] {
        look();
        dlg.SetAdvanceSelection(stamps);
    });
    script.Then([&] {
        // Stamping goes on in the background, so the step pumps messages until the dialog shows a
        // path other than the converted PDF. Looking earlier would test the old layout.
        EXPECT_TRUE(PumpUntil([&] { return dlg.ShownDocument() != files[0].convertedPath.str(); },
                              kStampedCopyWaitMs));
        look();
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(shown, (std::vector<int>{2, 2, 2, 2, 2, 2}));
}

TEST_F(PrintSettingDialogTest, PrintSubmitsTheJobAndEndsWithOk) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_onePage, L"P1", 1));
    PrintSettingOutside o = Outside();
    ArrayStruct<_PrintInfo> sent;
    int attempts = 0;
    o.makeBatchPrint = [&](ITaskSink* sink,
                           const ArrayStruct<_PrintInfo>& jobs) -> TaskPtrOf<CBatchPrintTask> {
        // Overwritten at each submission, so the checks at the end see the job of the retry. They
        // prove that copies, direction and the high-definition request survived the refusal.
        sent = jobs;
        // The first submission fails with 7006, the retry is accepted.
        const bool first = attempts++ == 0;
        return std::make_unique<InstantTask>(sink, TASK_TYPE_BATCH_PRINT, first ? 1 : 0, first ? 7006 : 0);
    };
    CPrintSettingDlg dlg(files, nullptr, o);
    dlg.SetHighDefinitionRequest(true);
    bool busyAfterFailure = true;
    IdleScript script;
    script.Then([&] {
        // The copies combo starts at one, so entry 2 means 3 copies. Entry 2 of the direction
        // combo is sent as the text "2".
        Combo(dlg, L"copy_combo")->SetCurSel(2);
        Combo(dlg, L"direction_combo")->SetCurSel(2);
        Click(dlg, L"btn_print");
    });
    // Both conditions are needed: the dialog is also idle before the first submission, so idleness
    // alone could end the wait too early. The outcome of the wait isn't checked here; the next
    // step records whether the dialog is still busy.
    script.Then([&] { PumpUntil([&] { return attempts == 1 && !dlg.Presenter().Busy(); }, 5000); });
    script.Then([&] {
        busyAfterFailure = dlg.Presenter().Busy();
        Click(dlg, L"btn_print");
    });
    // No step calls EndDialog. The accepted second submission has to close the dialog itself with
    // kEndOk.
    const intptr_t code = dlg.DoModal(nullptr);
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(busyAfterFailure);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].printingCopies, 3);
    EXPECT_EQ(sent[0].paperDirection, SStringW(L"2"));
    EXPECT_EQ(sent[0].equipmentId, 1);
    EXPECT_EQ(sent[0].setting.highPrint, 2);
}

// An advanced choice of a template that stamps nothing (a text watermark
// without text, made by another client): both previews come to rest on
// the document itself, and a print on this computer's own printer, which
// keeps its converted PDF, keeps it.
TEST_F(PrintSettingDialogTest, ATemplateThatStampsNothingLeavesBothPreviewsAtRestAndTheDocumentInPlace) {
    ArrayStruct<PrintFileData> files;
    files.push_back(File(m_onePage, L"P1", 1));
    // Holds the one blank template the advanced dialog can offer. The dialog gets only a pointer
    // to it, so it is declared before the dialog and outlives it.
    CAdvanFeaturesModule store;
    _HostWaterMarkInfo blank;
    blank.id = 23;
    blank.watermarkName = L"空白水印";
    blank.watermarkType = L"text";
    ArrayStruct<_HostWaterMarkInfo> marks;
    marks.push_back(blank);
    store.SetWaterMarks(marks);
    PrintSettingOutside o = Outside();
    o.advance.store = &store;
    o.advance.componentFolder = o.componentFolder;
    o.makeBatchPrint = [](ITaskSink* sink, const ArrayStruct<_PrintInfo>&) -> TaskPtrOf<CBatchPrintTask> {
        return std::make_unique<InstantTask>(sink, TASK_TYPE_BATCH_PRINT, 0, 0);
    };
    // This flag belongs to the whole process, not to the dialog, so it is put back right after the
    // modal loop and before the checks, or later tests would run as a printer's own computer.
    CAppContext::GetInstance().SetHostPrinterFlag(true);
    CPrintSettingDlg dlg(files, nullptr, o);
    bool advanceAtRest = false, atRestAfter = false, advanceOpened = false;
    std::wstring shown;
    IdleScript script;
    script.Then([&] { Click(dlg, L"btn_advance_feature"); });  // its loop runs the next step
    // Runs in the advanced dialog's loop. If that dialog didn't open, the step just returns and
    // advanceOpened stays false, which the check after the loop reports.
    script.Then([&] {
        CAdvanceSettingDlg* advance = dlg.AdvanceDialog();
        if (!advance) return;
        advanceOpened = true;
        ClickControl(*advance, L"radio_water_text");
        // The callback says whether work is still going on, and rest means that it stops doing so.
        // Both the presenter and the running tasks count, since either could lead to another
        // stamping.
        advanceAtRest =
            ComesToRest([&] { return advance->Presenter().Busy() || !advance->Tasks().Running().empty(); });
        // A dialog that never comes to rest is ended here, so that the test
        // fails at once rather than by its time-out.
        if (advanceAtRest)
            ClickControl(*advance, L"btn_ok");
        else
            advance->EndDialog(kEndCancel);
    });
    // The advanced dialog has closed by now, so this measures the print-settings preview alone.
    // With nothing stamped, the document shown must be the converted PDF under its own path.
    script.Then([&] {
        atRestAfter = ComesToRest([&] { return !dlg.Tasks().Running().empty(); });
        shown = dlg.ShownDocument();
        if (atRestAfter)
            Click(dlg, L"btn_print");
        else
            dlg.EndDialog(kEndCancel);
    });
    const intptr_t code = dlg.DoModal(nullptr);
    CAppContext::GetInstance().SetHostPrinterFlag(false);
    EXPECT_EQ(code, kEndOk);
    EXPECT_TRUE(advanceOpened);
    EXPECT_TRUE(advanceAtRest) << "the advanced preview stamps again on every answer";
    EXPECT_TRUE(atRestAfter) << "the print-settings preview stamps again on every answer";
    EXPECT_EQ(shown, files[0].convertedPath.str());
    EXPECT_TRUE(std::filesystem::exists(m_onePage)) << "the converted PDF this computer keeps";
}

// A printer added on the service without its options (papers, sides) shows
// its CUPS queue's defaults when it is a queue of this computer, else A4 and
// one-sided, and the job carries what the combos show.  The queue is read
// the program's own way, from the printer module's spooler.
TEST_F(PrintSettingDialogTest, APrinterWithoutOptionsShowsAndSubmitsItsDefaults) {
    auto spooler = std::make_shared<platform::FakeSpooler>();
    platform::LocalPrinter queue = platform::FakeSpooler::MakePrinter(L"admin-queue");
    // The field bit marks dmPaperSize as set in the record; A3 and two-sided differ from the A4
    // and one-sided fallback, so the two rows cannot pass for the same reason.
    queue.info2.pDevMode.dmFields |= platform::DM_PAPERSIZE;
    queue.info2.pDevMode.dmPaperSize = platform::DMPAPER_A3;
    queue.info2.pDevMode.dmDuplex = platform::DMDUP_VERTICAL;
    spooler->PutPrinter(queue);
    CPrinterModule::GetInstance()->SetSpooler(spooler);
    // The process's module goes back to CUPS however the test leaves.
    struct BackToCups {
        ~BackToCups() { CPrinterModule::GetInstance()->SetSpooler(nullptr); }
    } backToCups;
    struct Row {
        const char* label;
        bool thisComputer;
        std::wstring paperText, sidesText;
        const wchar_t* paperSize;
        const wchar_t* sides;
    } rows[] = {
        {"this computer's queue on A3 two-sided", true, L"A3", L"双面", L"A3", L"double"},
        {"a queue of that name on another computer", false, L"A4", L"单面", L"A4", L"single"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        _HostPrinterInfo bare;
        bare.id = 7;
        bare.equipmentName = L"admin-queue";
        bare.equipmentSn = L"SN7";
        bare.equipmentStatus = L"online";
        bare.shareStatus = L"1";
        // The only difference between the rows. With this computer's own id the queue named
        // "admin-queue" may supply the defaults; with another id the equal name must not be
        // enough, and A4 one-sided is expected.
        bare.computerNo =
            r.thisComputer ? CAppContext::GetInstance().GetDeviceUuid(false) : L"another-computer";
        printers = {bare};
        ArrayStruct<PrintFileData> files;
        files.push_back(File(m_onePage, L"P1", 1));
        PrintSettingOutside o = Outside();
        ArrayStruct<_PrintInfo> sent;
        o.makeBatchPrint = [&](ITaskSink* sink,
                               const ArrayStruct<_PrintInfo>& jobs) -> TaskPtrOf<CBatchPrintTask> {
            sent = jobs;
            return std::make_unique<InstantTask>(sink, TASK_TYPE_BATCH_PRINT, 0, 0);
        };
        CPrintSettingDlg dlg(files, nullptr, o);
        std::wstring paper, sides;
        bool flipShown = false;
        IdleScript script;
        script.Then([&] {
            SComboBox* p = Combo(dlg, L"paper_combo");
            SComboBox* d = Combo(dlg, L"duplex_combo");
            // With nothing selected the text stays empty, so the comparison after the loop fails
            // with a clear message and GetLBText isn't called with -1.
            if (p && p->GetCurSel() >= 0) paper = p->GetLBText(p->GetCurSel()).c_str();
            if (d && d->GetCurSel() >= 0) sides = d->GetLBText(d->GetCurSel()).c_str();
            flipShown = dlg.FindChildByName(L"flip_panel")->IsVisible(FALSE);
            Click(dlg, L"btn_print");
        });
        EXPECT_EQ(dlg.DoModal(nullptr), kEndOk);
        EXPECT_EQ(paper, r.paperText);
        EXPECT_EQ(sides, r.sidesText);
        EXPECT_EQ(flipShown, r.thisComputer) << "the flip panel goes with a two-sided choice";
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].paperSize, SStringW(r.paperSize));
        EXPECT_EQ(sent[0].singleDoubleSides, SStringW(r.sides));
    }
}

// Review images with a watermark, a page number and a header: the preview
// shows the stamped copy of the file, portrait and landscape, a one-page and
// a 300-page document, at 100 % and 150 %.
// The add button asks for files first and hands the chosen ones to the
// batch dialog; over ten in all it says so and goes on all the same.
TEST_F(PrintSettingDialogTest, TheAddButtonAsksForFilesThenRunsTheBatchDialogWithThem) {
    // The limit is ten files, listed and chosen together: 8 and 2 make exactly 10 and pass without
    // a box, 8 and 3 make 11 and show it. In the last row the list is already full, so its 2
    // chosen files are not asked for.
    const struct {
        const char* label;
        size_t listed;
        size_t chosen;
        bool asked;  // the open-file dialog ran
        bool box;    // the limit's message box showed
        bool batch;  // the batch dialog ran with the chosen files
    } rows[] = {
        {"8 listed, 2 chosen", 8, 2, true, false, true},
        {"8 listed, 3 chosen: the box, then the batch dialog", 8, 3, true, true, true},
        {"nothing chosen", 8, 0, true, false, false},
        {"10 listed: no open-file dialog", 10, 2, false, false, false},
    };
    for (const auto& row : rows) {
        ArrayStruct<PrintFileData> files;
        for (size_t i = 0; i < row.listed; ++i)
            files.push_back(File(m_onePage, (L"P" + std::to_wstring(i)).c_str(), 1));
        PrintSettingOutside o = Outside();
        bool asked = false;
        bool batch = false;
        size_t batchChosen = 0;
        size_t batchListed = 0;
        o.chooseFiles = [&](HWND) {
            asked = true;
            // The same path repeated as often as the row says; the checks use only the number of
            // files.
            return std::vector<std::wstring>(row.chosen, dir.W("new.pdf"));
        };
        o.addFiles = [&](HWND, const std::vector<std::wstring>& chosen,
                         const std::vector<std::wstring>& listed, ArrayStruct<PrintFileData>*,
                         std::vector<std::wstring>*) {
            // Notes the two counts and returns false with both output lists left untouched, so the
            // dialog's own file list gets nothing from this callback.
            batch = true;
            batchChosen = chosen.size();
            batchListed = listed.size();
            return false;
        };
        CPrintSettingDlg dlg(files, nullptr, o);
        bool box = false;
        IdleScript script;
        script.Then([&] {
            // Runs only inside the message box's own loop, once the box is
            // the foreground window.
            IdleScript inBox;
            // Queues itself again for as long as the dialog is still the foreground window, and
            // acts once another window has taken its place. It captures itself and inBox by
            // reference, which holds because both live until the end of the outer step.
            std::function<void()> pressOk = [&] {
                const HWND shown = GetForegroundWindow();
                if (shown == dlg.m_hWnd) {
                    inBox.Then(pressOk);
                    return;
                }
                box = true;
                // Posted and not sent, so the box handles it in its own loop after this step has
                // returned.
                PostMessage(shown, WM_COMMAND, IDCANCEL, 0);  // Esc on its lone OK
            };
            inBox.Then(pressOk);
            // Does not return until the message box and the batch callback are done, so the
            // EndDialog that follows closes the dialog only after the whole road has been taken.
            dlg.FindChildByName(L"btn_add_print")->FireCommand();
            dlg.EndDialog(kEndCancel);
        });
        dlg.DoModal(nullptr);
        EXPECT_EQ(asked, row.asked) << row.label;
        EXPECT_EQ(box, row.box) << row.label;
        EXPECT_EQ(batch, row.batch) << row.label;
        if (row.batch) {
            EXPECT_EQ(batchChosen, row.chosen) << row.label;
            EXPECT_EQ(batchListed, row.listed) << row.label;
        }
    }
}

TEST_F(PrintSettingDialogTest, ReviewImagesAt100And150) {
    // Sets all three kinds of stamp at once, so that each picture shows them together.
    AdvancePrintSelection stamps;
    stamps.waterMark.id = 31;
    stamps.waterMark.watermarkType = L"text";
    stamps.waterMark.text = L"内部资料";
    stamps.waterMark.textFont = L"WenQuanYi Micro Hei";
    stamps.waterMark.textFontSize = 48;
    stamps.waterMark.textFontColor = L"3d5afe";
    stamps.waterMark.transparency = 50;
    stamps.waterMark.direction = 45;
    stamps.waterMark.tiling = L"0";
    stamps.pageNum.id = 32;
    stamps.pageNum.pageNumName = L"页码";
    stamps.pageNum.style = L"0";
    stamps.pageNum.font = L"WenQuanYi Micro Hei";
    stamps.pageNum.fontSize = 14;
    stamps.pageNum.position = L"21";
    stamps.pageHeader.id = 33;
    stamps.pageHeader.pageHeaderName = L"页眉";
    stamps.pageHeader.textCenter = L"季度报告";
    stamps.pageHeader.font = L"WenQuanYi Micro Hei";
    stamps.pageHeader.position = L"11";
    struct Shot {
        const char* name;
        bool longDoc;
        int direction;
    } shots[] = {{"one_portrait", false, 1},
                 {"one_landscape", false, 2},
                 {"long_portrait", true, 1},
                 {"long_landscape", true, 2}};
    for (int scale : {100, 150}) {
        // The scale belongs to the monitor and has to be set before the dialog is created. The
        // work area is 40 pixels shorter than the screen.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        for (const Shot& s : shots) {
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(scale));
            ArrayStruct<PrintFileData> files;
            files.push_back(s.longDoc ? File(m_long, L"P2", 300) : File(m_onePage, L"P1", 1));
            // The long document gets a second entry in the file list. It stays at index 0, which
            // is the file the last check compares with.
            if (s.longDoc) files.push_back(File(m_onePage, L"P1", 1));
            CPrintSettingDlg dlg(files, nullptr, Outside());
            // Set before the dialog opens, unlike in the page-keeping test, so the first document
            // shown must already be the stamped copy. The wait below ends on any path, and the
            // last check refuses the converted PDF.
            dlg.SetAdvanceSelection(stamps);
            int width = 0;
            std::wstring shown;
            IdleScript script;
            script.Then([&] {
                Combo(dlg, L"direction_combo")->SetCurSel(s.direction);
                Click(dlg, L"btn_more");
            });
            script.Then([&] {
                EXPECT_TRUE(PumpUntil([&] { return !dlg.ShownDocument().empty(); }, kStampedCopyWaitMs));
                // The preview is laid out again in the idle time after the
                // stamped copy arrived.
            });
            script.Then([&] {
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                shown = dlg.ShownDocument();
                // Scale and shot are both part of the name, as in printset_long_landscape_150.png,
                // so the eight pictures don't overwrite each other.
                EXPECT_TRUE(dlg.RenderToPng(PngPath(
                    std::string("printset_") + s.name + "_" + std::to_string(scale) + ".png", "print-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // The layout is 974 wide at 100 %, and at 150 % 974 * 150 / 100 gives 1461. The width
            // is read after the "more" button was pressed.
            EXPECT_EQ(width, 974 * scale / 100) << scale;
            EXPECT_FALSE(shown.empty());
            EXPECT_NE(shown, files[0].convertedPath.str()) << "the stamped copy is shown";
        }
    }
}

}  // namespace
