// The dialogs of adding files to print offscreen in their real layouts with
// the Chinese pack: the add-task dialog through a failure, Retry and a
// success; the batch dialog taking a drop through the toolkit's drag entry
// and ending by itself after its conversions; the password dialog; review
// images at 100 % and 150 % in the build folder's addfile-png/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/textencoding.h"
#include "common/utility.h"
#include "desktop/addfile/addtaskdlg.h"
#include "desktop/addfile/batchadddlg.h"
#include "desktop/addfile/smalldialogs.h"
#include "platform/soui/core/sdragdrop.h"
#include "task/convertprinttask.h"
#include "tests/support/offscreenwindow.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// A conversion that reports half its progress, then code; a success
// carries a document numbered after the file.
class FakeConversion : public CTask, public CConvertPrintTask::Reports {
public:
    // A code of 0 means success and other codes are failures. delayMs holds the task in Run so
    // that a test can act while it is still converting.
    FakeConversion(ITaskSink* sink, std::wstring path, int code, int delayMs = 0)
        : CTask(sink, 0), m_code(code), m_delayMs(delayMs) {
        m_type = TASK_TYPE_CONVERT_PRINT;
        // The number is built from the name without its extension: "/docs/报告 2024.pdf" gives "P-报告
        // 2024". A test can thus tell which file a result belongs to.
        m_file.printNo = SStringW(L"P-" + CUtility::GetFileName(path, false));
        m_file.sourcePath = SStringW(path);
    }
    // No fake counts as a repeat of another, so a retry of the same path is a task of its own.
    bool IsSame(CTask*) override { return false; }
    bool Run() override {
        // The sink may be null, so it is fetched once and tested before use.
        if (ITaskSink* s = Sink()) s->OnTaskProgress(this, 50, 100);
        if (m_delayMs > 0) usleep(static_cast<useconds_t>(m_delayMs) * 1000);
        // Only a success passes the document; a failure passes null. The pointer is to a member,
        // so it is good only as long as this task lives.
        ReportResult(*this, m_code, m_code == 0 ? &m_file : nullptr);
        // True also after a failure code: the outcome travels through ReportResult and not through
        // this return value.
        return true;
    }

private:
    int m_code;
    int m_delayMs;
    PrintFileData m_file;
};

class AddFileDialogTest : public OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        // The document component lies in the build's program folder.
        CUtility::SetProgramDirForTest(Utf8ToWide(BuildDir() + "/bin"));
        folder = fs::path(testing::TempDir()) / ("addfile-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left. The sub folder created
        // next is the one the batch test drops.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
    }
    void TearDown() override {
        fs::remove_all(folder);
        OffscreenWindowTest::TearDown();
    }
    std::wstring File(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written before the path is handed out.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return Utf8ToWide((folder / name).string());
    }
    // Queues the steps, then blocks in DoModal and returns the dialog's end code. A step or the
    // dialog itself has to end it, or the call does not return. Widgets can be read only inside
    // the steps, so tests copy values out there and check them afterwards.
    static intptr_t Run(SHostDialog& dlg, std::vector<std::function<void()>> steps) {
        IdleScript script;
        for (auto& s : steps) script.Then(std::move(s));
        return dlg.DoModal(nullptr);
    }
    // Clicks the middle of a control through the input path and not by calling its handler. A null
    // control fails the test but leaves only this function; the calling step goes on.
    static void ClickAt(SHostWnd& host, SWindow* w) {
        ASSERT_NE(w, nullptr);
        // Brings the window up to date before the control's rectangle is read.
        host.UpdateWindow();
        CPoint pt = w->GetWindowRect().CenterPoint();
        ClientToScreen(host.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    static void Review(SHostDialog& dlg, const std::string& name, int scale) {
        dlg.UpdateWindow();
        EXPECT_TRUE(dlg.RenderToPng(PngPath(name + "_" + std::to_string(scale) + ".png", "addfile-png")));
    }
    // Replaces the screens with a single 1920 by 1080 one whose work area is 40 pixels shorter.
    // Called before a dialog is built, so that the dialog is created at this scale.
    static void AtScale(int scale) {
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
    }

    fs::path folder;
};

const std::string kPng("\x89PNG\r\n\x1a\n-not-decoded-here", 24);

}  // namespace

TEST_F(AddFileDialogTest, AddTaskFailsThenRetriesAndEndsWithTheDocument) {
    // Each conversion the dialog asks for takes the next code. A third request would throw from
    // at(), so an unwanted extra attempt cannot pass unnoticed.
    std::vector<int> codes = {1, 0};  // the first attempt fails, the retry succeeds
    size_t attempt = 0;
    CAddTaskDlg dlg(L"/docs/报告 2024.pdf", false, 0,
                    [&](ITaskSink* sink, const std::wstring& path, bool, int64_t) {
                        return std::make_unique<FakeConversion>(sink, path, codes.at(attempt++));
                    });
    std::wstring failedText, nameText;
    bool failPanel = false;
    const intptr_t code =
        Run(dlg, {[&] {
                      // The failure arrives through the message loop, so the step pumps until the
                      // presenter is in the Failed state. Reading the controls earlier could still
                      // show the running state.
                      ASSERT_TRUE(PumpUntil(
                          [&] { return dlg.Presenter().GetState() == CAddTaskPresenter::State::Failed; }));
                      failPanel = dlg.FindChildByName(L"fail_panel")->IsVisible(TRUE);
                      failedText = dlg.FindChildByName(L"txt_status")->GetWindowText().str();
                      nameText = dlg.FindChildByName(L"filename")->GetWindowText().str();
                  },
                  [&] { ClickAt(dlg, dlg.FindChildByName(L"btn_retry")); }});
    // No step closes the dialog: the click on Retry starts the second conversion, and its success
    // ends the dialog with kEndOk.
    EXPECT_EQ(code, kEndOk);
    EXPECT_TRUE(failPanel);
    EXPECT_EQ(failedText, L"打印预览失败");
    EXPECT_EQ(nameText, L"报告 2024.pdf");
    EXPECT_EQ(dlg.Result().printNo.str(), L"P-报告 2024");
    EXPECT_EQ(attempt, 2u);
}

TEST_F(AddFileDialogTest, AddTaskCancelEndsWith2AndPosterShowsItsChineseName) {
    CAddTaskDlg dlg(L"海报", true, 77, [&](ITaskSink* sink, const std::wstring& path, bool, int64_t) {
        // Never answers before the cancel: a task that waits.
        class Waiting : public FakeConversion {
        public:
            using FakeConversion::FakeConversion;
            // Leaves without reporting a result once cancelled, so the end code can come only from
            // the cancel click and not from a finished conversion.
            bool Run() override {
                while (!IsCancelled()) usleep(2000);
                return true;
            }
        };
        return std::make_unique<Waiting>(sink, path, 0);
    });
    std::wstring line;
    // The cancel button is searched for inside runing_panel and not from the dialog's root, so a
    // button of the same name elsewhere cannot be picked.
    const intptr_t code = Run(
        dlg, {[&] { line = dlg.FindChildByName(L"filename")->GetWindowText().str(); },
              [&] { ClickAt(dlg, dlg.FindChildByName(L"runing_panel")->FindChildByName(L"btn_cancel")); }});
    EXPECT_EQ(code, kEndCancel);
    EXPECT_EQ(line, L"海报");
}

TEST_F(AddFileDialogTest, BatchTakesADropSkipsFoldersAndEndsAfterItsConversions) {
    const std::wstring a = File("a.png", kPng), b = File("b.png", kPng), c = File("c.docx", "PK-docx");
    const std::wstring empty = File("empty.pdf", "");
    // Only b.png gets code 1; a.png and c.docx succeed. That gives the two print files and the one
    // failed file expected at the end. The empty file appears in neither list.
    CBatchAddDlg dlg({a, b}, {}, [](ITaskSink* sink, const std::wstring& path) {
        // Slow enough for a drag while the conversions run.
        return std::make_unique<FakeConversion>(sink, path, path.find(L"b.png") != std::wstring::npos ? 1 : 0,
                                                300);
    });
    size_t afterOpen = 0, afterDrop = 0, afterFolder = 0;
    // Starts as a value that is not expected, so the check fails if the drag step never ran.
    DROPEFFECT refused = DROPEFFECT_LINK;
    bool busyAtDrag = false;
    const intptr_t code = Run(
        dlg, {[&] { afterOpen = dlg.Presenter().Rows().size(); },
              [&] {
                  dlg.UpdateWindow();
                  CPoint pt = dlg.FindChildByName(L"mclv_file_list")->GetWindowRect().CenterPoint();
                  ClientToScreen(dlg.m_hWnd, &pt);
                  // Two rows are there already; the document and the empty file add two more,
                  // which makes 4. The folder in the same drop adds none.
                  SDragDrop::DropFiles(
                      {SStringW(c), SStringW(empty), SStringW(Utf8ToWide((folder / "sub").string()))}, pt);
                  afterDrop = dlg.Presenter().Rows().size();
                  // A drop of nothing but a folder must leave the count at 4.
                  SDragDrop::DropFiles({SStringW(Utf8ToWide((folder / "sub").string()))}, pt);
                  afterFolder = dlg.Presenter().Rows().size();
              },
              [&] { ClickAt(dlg, dlg.FindChildByName(L"btn_ok")); },
              [&] {
                  // While converting (or already done) no drop is taken.
                  CPoint pt = dlg.FindChildByName(L"mclv_file_list")->GetWindowRect().CenterPoint();
                  ClientToScreen(dlg.m_hWnd, &pt);
                  // Noted just before the drag and asserted below. Without it, the refusal could
                  // come from a dialog that had already finished.
                  busyAtDrag = dlg.Presenter().Busy();
                  SAutoRefPtr<IDataObject> data;
                  data.Attach(new SFileDataObject({SStringW(a)}));
                  refused = SDragDrop::DragOver(data, pt);
                  // Ends the hover that DragOver began, as no drop follows it.
                  SDragDrop::DragLeave();
              }});
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(afterOpen, 2u);
    EXPECT_EQ(afterDrop, 4u);  // c.docx and the empty file (refused), not the folder
    EXPECT_EQ(afterFolder, 4u);
    ASSERT_TRUE(busyAtDrag);
    EXPECT_EQ(refused, DROPEFFECT_NONE);
    ASSERT_EQ(dlg.GetPrintFiles().size(), 2u);
    EXPECT_EQ(dlg.GetFailedFiles(), (std::vector<std::wstring>{b}));
}

TEST_F(AddFileDialogTest, PasswordWrongThenRightAndScanTipEndsWith2) {
    // The checker answers 0 for the right password and 3 for others. The first click gets 3, shows
    // the error and leaves the dialog open for the second step; the next click gets 0 and ends it.
    CPasswordDlg dlg(L"/docs/locked.pdf", [](const std::wstring&, const std::wstring& password) {
        return password == L"right" ? 0 : 3;
    });
    std::wstring error;
    const intptr_t code = Run(dlg, {[&] {
                                        dlg.FindChildByName(L"psd_edit")->SetWindowText(L"wrong");
                                        ClickAt(dlg, dlg.FindChildByName(L"btn_ok"));
                                    },
                                    [&] {
                                        SWindow* e = dlg.FindChildByName(L"psd_error");
                                        // The text is taken only when the label can be seen. A
                                        // hidden error leaves the string empty and fails the
                                        // comparison below.
                                        if (e->IsVisible(TRUE)) error = e->GetWindowText().str();
                                        dlg.FindChildByName(L"psd_edit")->SetWindowText(L"right");
                                        ClickAt(dlg, dlg.FindChildByName(L"btn_ok"));
                                    }});
    EXPECT_EQ(code, kEndOk);
    EXPECT_EQ(error, L"密码错误");
    CScanTipDlg tip;
    // The tip's btn_ok ends with kEndCancel and not kEndOk, so a caller must not wait for kEndOk
    // from this dialog.
    EXPECT_EQ(Run(tip, {[&] { ClickAt(tip, tip.FindChildByName(L"btn_ok")); }}), kEndCancel);
}

// Draws five dialog states at each of two scales, ten images in all, named like
// "password_150.png". The test checks only that the images could be written; their look is left to
// a person.
TEST_F(AddFileDialogTest, ReviewImagesAt100And150) {
    const std::wstring a = File("季度报表-最终版.png", kPng), t = File("notes.txt", "text");
    for (int scale : {100, 150}) {
        AtScale(scale);
        {
            CAddTaskDlg dlg(L"/docs/季度报表-最终版.docx", false, 0,
                            [](ITaskSink* sink, const std::wstring& path, bool, int64_t) {
                                // Fails each time, so the dialog stays open on its failure panel
                                // until the step has drawn it.
                                return std::make_unique<FakeConversion>(sink, path, 1);
                            });
            Run(dlg, {[&] {
                    ASSERT_TRUE(PumpUntil(
                        [&] { return dlg.Presenter().GetState() == CAddTaskPresenter::State::Failed; }));
                    Review(dlg, "addtask_failed", scale);
                    // Nothing else would end the modal loop here, so each drawing step closes its
                    // own dialog.
                    dlg.EndDialog(kEndCancel);
                }});
        }
        {
            // No conversion maker is given: the steps only draw and close, and btn_ok is not
            // clicked.
            CBatchAddDlg dlg({a, t}, {}, nullptr);
            Run(dlg, {[&] {
                    Review(dlg, "batch_list", scale);
                    dlg.EndDialog(kEndCancel);
                }});
            CBatchAddDlg empty({}, {}, nullptr);
            Run(empty, {[&] {
                    Review(empty, "batch_empty", scale);
                    empty.EndDialog(kEndCancel);
                }});
        }
        {
            CPasswordDlg dlg(L"/docs/locked.pdf", [](const std::wstring&, const std::wstring&) { return 3; });
            Run(dlg, {[&] {
                    Review(dlg, "password", scale);
                    dlg.EndDialog(kEndCancel);
                }});
            CScanTipDlg tip;
            Run(tip, {[&] {
                    Review(tip, "scantip", scale);
                    tip.EndDialog(kEndCancel);
                }});
        }
    }
}
