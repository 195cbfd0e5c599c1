// The sharing dialogs offscreen in the real layouts with the Chinese pack,
// with tasks of the test's own on the window kit: the bind dialog's checks,
// request and toasts (and no toast once it is closed mid-bind), the share
// dialog's link, copy and 60010 road, the QR dialog's picture, overlay,
// copy and save, and review images at 100 % and 150 %.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "desktop/share/sharebinddlg.h"
#include "desktop/share/sharecodedlg.h"
#include "desktop/share/sharedlg.h"
#include "desktop/uicontrol/stoast.h"
#include "platform/soui/core/sbackend.h"
#include "platform/soui/ui/scontrols.h"
#include "task/sharetask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/tempdir.h"

namespace {

using namespace SOUI;

// A task of a given type that reports code with a share reply, after gate
// opens when the test holds it.
class ReplyTask : public CTask, public CPrinterbindTask::Reports {
public:
    // The gate is borrowed, not owned: the test's atomic has to outlive the task. With no gate
    // given, Run reports at once. The code is the task's own result and is set apart from
    // reply.ret, which carries the cloud's answer.
    ReplyTask(ITaskSink* sink, int type, int code, ResObjStruct<SharePrinterInfo> reply,
              std::atomic<bool>* gate = nullptr)
        : CTask(sink, 0), m_code(code), m_reply(std::move(reply)), m_gate(gate) {
        // One class stands in for both the bind and the create-share task, so the caller names the
        // type it reports under.
        SetType(type);
    }
    // Polls every 2 ms while the gate is closed. The wait has no other way out, so a test that
    // passes a gate must open it, or the task never finishes.
    bool Run() override {
        while (m_gate && !m_gate->load()) usleep(2000);
        ReportResult(*this, m_code, &m_reply);
        return m_code == 0;
    }

private:
    int m_code;
    ResObjStruct<SharePrinterInfo> m_reply;
    // Null when the test does not hold the task. Atomic because the test opens it while Run may
    // still be polling it.
    std::atomic<bool>* m_gate;
};

// A download that writes the picture where the dialogs look for it; with no
// bytes a failed download that writes nothing.  Either reports the share, as
// the real download does.
class PictureTask : public CTask, public CPrinterShareCodeTask::Reports {
public:
    // The wechat flag picks both the task type and the file the picture goes to, so it has to
    // match the kind of dialog that makes the task.
    PictureTask(ITaskSink* sink, const SharePrinterInfo& share, bool wechat, std::string bytes)
        : CTask(sink, 0), m_share(share), m_wechat(wechat), m_bytes(std::move(bytes)) {
        SetType(wechat ? TASK_TYPE_SHARE_WX_CODE : TASK_TYPE_SHARE_QR_CODE);
    }
    bool Run() override {
        // Empty bytes are the switch for a failed download: code 1 is reported with the share, and
        // no file is touched.
        if (m_bytes.empty()) {
            ReportResult(*this, 1, &m_share);
            return false;
        }
        const std::string path = WideToUtf8(ShareCodeImagePath(m_share, m_wechat));
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is therefore complete before the report on the next line tells the dialog to look
        // for it.
        std::ofstream(path, std::ios::binary) << m_bytes;
        ReportResult(*this, 0, &m_share);
        return true;
    }

private:
    SharePrinterInfo m_share;
    bool m_wechat;
    std::string m_bytes;
};

// The printer that the dialogs are opened for. Its id, 1024, is the one ShareReply puts in
// shareEquipmentId, and its alias is the text the share dialog's label is checked against.
_HostPrinterInfo Printer() {
    _HostPrinterInfo p;
    p.id = 1024;
    p.equipmentName = L"HP_LaserJet_M1005";
    p.equipmentAlias = L"前台打印机";
    p.equipmentStatus = L"online";
    p.priceListId = 5;
    p.paperSizeIds = {9, 11};  // A4, A5
    p.supportSingle = 1;
    p.supportDouble = 1;
    p.supportBlackWhite = 1;
    return p;
}

// Builds the cloud's answer: ret 0 is success with an empty message, any other value a refusal
// with an English one. The share data is filled in either way, so a test of a refusal has to look
// at ret or the task's code, not at missing data.
ResObjStruct<SharePrinterInfo> ShareReply(int ret) {
    ResObjStruct<SharePrinterInfo> r;
    r.ret = ret;
    r.msg = ret == 0 ? "" : "The printer's bound users reached the limit";
    r.data.shareEquipmentId = 1024;
    r.data.shareCode = L"AB12CD34";
    r.data.shareLinks = L"https://www.zarix.test/share?code=AB12CD34";
    r.data.invalidTime = L"2026-12-21 10:00:00";
    return r;
}

struct Toast {
    std::wstring text;
    int type;
};

class ShareDialogTest : public OffscreenWindowTest {
protected:
    // Runs once, before the first test of the suite. The process id in the path keeps test
    // processes running side by side out of each other's files, and the last argument of setenv
    // replaces a value inherited from the environment.
    static void SetUpTestSuite() {
        const std::string root = testing::TempDir() + "share-dialogs-" + std::to_string(getpid());
        testsupport::RemoveAtExit(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    // Pumps after the click so that what the click set off in the message queue is handled before
    // the script's next step.
    static void Click(SHostWnd& dlg, const wchar_t* name) {
        ClickControl(dlg, name);
        Pump();
    }
    static void Type(SHostWnd& dlg, const wchar_t* name, const std::wstring& text) {
        SWindow* w = dlg.FindChildByName(name);
        // The assertion returns from Type only: a missing control fails the test, but the calling
        // script goes on with its next step.
        ASSERT_NE(w, nullptr) << WideToUtf8(std::wstring(name));
        w->SetWindowText(SStringW(text.c_str()));
    }
    // A picture as the cloud sends one: one of the images the build draws.
    static std::string SamplePng() {
        // A missing file fails the expectation and yields an empty string, which PictureTask then
        // takes as a failed download. Tests that wait for the picture therefore need the build's
        // images in place.
        std::ifstream in(BuildDir() + "/bin/resources/img/share_qrcode.png", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GT(bytes.size(), 8u);
        return bytes;
    }
    // The returned function holds a reference to the vector, not a copy, so the vector must be
    // alive whenever the dialog toasts.
    static ShareToaster Watch(std::vector<Toast>& toasts) {
        return [&toasts](const SStringW& text, int type) { toasts.push_back({text.c_str(), type}); };
    }
};

// ---- bind -------------------------------------------------------------------------------

TEST_F(ShareDialogTest, BindChecksTheInputSendsTheRequestAndToastsTheResult) {
    std::vector<BindSharePrinterInfo> sent;
    int answer = 0;
    CShareBindDlg dlg(
        [&](ITaskSink* sink, const BindSharePrinterInfo& request) -> TaskPtrOf<CPrinterbindTask> {
            // Reached only when the dialog asks for a task, so the size of sent counts the inputs
            // that passed the dialog's own checks.
            sent.push_back(request);
            // One variable drives both levels: answer 0 gives task code 0 with ret 0, answer 1
            // gives task code 1 with ret 60012 and the message to be translated.
            ResObjStruct<SharePrinterInfo> reply = ShareReply(answer == 0 ? 0 : 60012);
            reply.msg = answer == 0 ? "" : "The printer is bound already";
            return std::make_unique<ReplyTask>(sink, TASK_TYPE_BIND, answer, reply);
        });
    std::vector<Toast> toasts;
    dlg.SetToaster(Watch(toasts));
    IdleScript script;
    // The steps are queued before DoModal, which does not return until the dialog ends. The script
    // must therefore close the dialog itself, and everything it needs from the controls is read
    // inside it.
    script.Then([&] {
        // No code, a foreign link, no name: refused before any task.
        Type(dlg, L"share_name", L"前台");
        Type(dlg, L"share_link", L"https://www.zarix.test/share?code=");
        Click(dlg, L"btn_ok");
        // The code itself is well formed here, so only the foreign host can be the reason for the
        // refusal.
        Type(dlg, L"share_link", L"https://evil.test/share?code=AB12CD34");
        Click(dlg, L"btn_ok");
        Type(dlg, L"share_name", L"");
        Type(dlg, L"share_link", L"AB12CD34");
        Click(dlg, L"btn_ok");
        // A link of the cloud's site, the default box ticked: sent, bound.
        Type(dlg, L"share_name", L"前台");
        Type(dlg, L"share_link", L"https://www.zarix.test/share?code=AB12CD34");
        if (SWindow* check = dlg.FindChildByName(L"default_check")) check->SetCheck(TRUE);
        Click(dlg, L"btn_ok");
        // The three refusals above have left three toasts, so the fourth is the result of the
        // bind. Waiting for it also keeps the next click from meeting a bind still under way.
        PumpUntil([&] { return toasts.size() >= 4; });
        // Refused by the cloud: its message, translated.
        answer = 1;
        // The factory reads answer when it makes the task, so the value has to be changed before
        // this click.
        Click(dlg, L"btn_ok");
        PumpUntil([&] { return toasts.size() >= 5; });
        // The dialog stays open with its texts.
        EXPECT_EQ(Text(dlg, L"share_name"), L"前台");
        Click(dlg, L"btn_close");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    ASSERT_EQ(toasts.size(), 5u);
    const std::vector<int> types = {TOAST_FAILURE, TOAST_FAILURE, TOAST_FAILURE, TOAST_SUCCESS,
                                    TOAST_FAILURE};
    // The size check above keeps the index within types, which lists the expected kinds in the
    // order of the five clicks on OK.
    for (size_t i = 0; i < toasts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(toasts[i].type, types[i]);
        EXPECT_TRUE(NoEnglish(toasts[i].text)) << WideToUtf8(toasts[i].text);
    }
    EXPECT_EQ(toasts[0].text, L"分享码不能为空");
    EXPECT_EQ(toasts[2].text, L"打印机名字不能为空");
    EXPECT_EQ(toasts[3].text, L"绑定成功！");
    // Five clicks on OK less three local refusals leave two requests. The first was typed as a
    // full link, yet carries only the code after "code=", and its ticked box travels as "yes".
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].shareCode.str(), L"AB12CD34");
    EXPECT_EQ(sent[0].bindEquipmentAlias.str(), L"前台");
    EXPECT_EQ(sent[0].bindDefaultFlag.str(), L"yes");
}

TEST_F(ShareDialogTest, ClosingTheBindDialogMidBindCancelsItAndShowsNoToast) {
    std::atomic<bool> gate{false};
    CShareBindDlg dlg([&](ITaskSink* sink, const BindSharePrinterInfo&) -> TaskPtrOf<CPrinterbindTask> {
        return std::make_unique<ReplyTask>(sink, TASK_TYPE_BIND, 0, ShareReply(0), &gate);
    });
    std::vector<Toast> toasts;
    dlg.SetToaster(Watch(toasts));
    IdleScript script;
    script.Then([&] {
        Type(dlg, L"share_name", L"前台");
        Type(dlg, L"share_link", L"AB12CD34");
        // Starts a bind that cannot finish, since the gate is closed. The next click closes the
        // dialog while the task is still waiting.
        Click(dlg, L"btn_ok");
        Click(dlg, L"btn_close");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    // Opened only after DoModal has returned, so the task's report comes when the dialog is
    // already closed. The 50 ms leave the 2 ms polling ample time to notice, and the second Pump
    // delivers whatever arrived meanwhile; a late toast would show up here.
    gate = true;
    Pump();
    usleep(50 * 1000);
    Pump();
    EXPECT_TRUE(toasts.empty());
}

// ---- share ------------------------------------------------------------------------------

TEST_F(ShareDialogTest, TheShareShowsItsLinkAndCopiesIt) {
    ShareDialogOutside outside;
    outside.makeCreate = [](ITaskSink* sink, const _HostPrinterInfo&) -> TaskPtrOf<CPrinterCreateShareTask> {
        return std::make_unique<ReplyTask>(sink, TASK_TYPE_CREATE_SHARE, 0, ShareReply(0));
    };
    std::vector<bool> opened;
    // Records the request instead of opening a second modal dialog inside this one. The flag tells
    // the buttons apart: false for the QR code, true for WeChat.
    outside.runCodeDialog = [&](HWND, const _HostPrinterInfo&, const SharePrinterInfo& share, bool wechat) {
        EXPECT_EQ(share.shareCode.str(), L"AB12CD34");
        opened.push_back(wechat);
    };
    CShareDlg dlg(Printer(), outside);
    std::vector<Toast> toasts;
    dlg.SetToaster(Watch(toasts));
    // Emptied first, so that the text found at the end can only come from this test's copy button.
    GetOffscreenBackend().Clipboard().Clear();
    std::vector<std::wstring> seen;
    IdleScript script;
    script.Then([&] {
        PumpUntil([&] { return Visible(dlg, L"share_panel"); });
        EXPECT_FALSE(Visible(dlg, L"loading_panel"));
        // The texts are collected while the controls exist and compared after the dialog has
        // ended. The order here is the order of the indices checked below.
        for (const wchar_t* name : {L"text", L"link_text", L"link"}) seen.push_back(Text(dlg, name));
        SWindow* icon = dlg.FindChildByName(L"printer_ico");
        ASSERT_NE(icon, nullptr);
        EXPECT_NE(icon->GetSkin(), nullptr);
        Click(dlg, L"btn_copy");
        Click(dlg, L"btn_qrcode");
        Click(dlg, L"btn_weixin");
        Click(dlg, L"btn_close");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], L"前台打印机");
    EXPECT_EQ(seen[1], L"链接：2026-12-21 10:00:00 前有效");
    EXPECT_EQ(seen[2], L"https://www.zarix.test/share?code=AB12CD34");
    SStringW copied;
    ASSERT_TRUE(GetOffscreenBackend().Clipboard().GetText(copied, 1000));
    EXPECT_EQ(std::wstring(copied.c_str()), L"https://www.zarix.test/share?code=AB12CD34");
    // Only the copy toasts; the two code buttons just call runCodeDialog.
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, L"已复制到剪切板");
    EXPECT_EQ(opened, (std::vector<bool>{false, true}));
}

TEST_F(ShareDialogTest, TheBoundUsersLimitExplainsOpensTheHelpPageAndEnds) {
    // Two refusals take the same path up to the reply and then part: the limit brings up the box,
    // opens the help page and ends the dialog, while 60011 leaves the error panel up until someone
    // closes it.
    for (int ret : {kReplyShareBindLimit, 60011}) {
        SCOPED_TRACE(ret);
        ShareDialogOutside outside;
        outside.makeCreate = [ret](ITaskSink* sink,
                                   const _HostPrinterInfo&) -> TaskPtrOf<CPrinterCreateShareTask> {
            return std::make_unique<ReplyTask>(sink, TASK_TYPE_CREATE_SHARE, 1, ShareReply(ret));
        };
        std::vector<std::wstring> boxes, pages;
        bool hiddenAtBox = false;
        outside.limitBox = [&](HWND owner, const SStringW& text, const SStringW& caption, int, int) {
            // Visibility has to be sampled during the call, since the window is gone once DoModal
            // returns.
            hiddenAtBox = !IsWindowVisible(owner);
            boxes.push_back(std::wstring(caption.c_str()) + L"|" + text.c_str());
        };
        outside.openPage = [&](const std::wstring& url) { pages.push_back(url); };
        CShareDlg dlg(Printer(), outside);
        std::wstring title;
        IdleScript script;
        script.Then([&] {
            PumpUntil([&] { return Visible(dlg, L"error_panel"); });
            title = Text(dlg, L"error_title");
            // Only the other refusal leaves the dialog to be closed.
            if (ret != kReplyShareBindLimit) Click(dlg, L"btn_close");
        });
        // For the limit nothing in the script closes the dialog, so returning at all shows that it
        // ended by itself. Both roads give the same result code.
        EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
        if (ret == kReplyShareBindLimit) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(hiddenAtBox);
            EXPECT_TRUE(NoEnglish(boxes[0])) << WideToUtf8(boxes[0]);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_NE(pages[0].find(L"/dayin/help_m4523.html"), std::wstring::npos);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(pages.empty());
            EXPECT_EQ(title, L"加载失败");
        }
    }
}

// ---- pictures ---------------------------------------------------------------------------

TEST_F(ShareDialogTest, TheQrCodeShowsWithItsOverlayAndIsCopiedAndSaved) {
    const SharePrinterInfo share = ShareReply(0).data;
    // A picture of the same share could be left from an earlier run of a dialog. Removing it means
    // the one shown has to come from this test's task.
    std::filesystem::remove(WideToUtf8(ShareCodeImagePath(share, false)));
    const std::string png = SamplePng();
    CShareQrCodeDlg dlg(Printer(), share,
                        [&](ITaskSink* sink, const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
                            return std::make_unique<PictureTask>(sink, s, false, png);
                        });
    std::vector<Toast> toasts;
    dlg.SetToaster(Watch(toasts));
    std::vector<std::wstring> saved;
    // The saver's answer as the dialog reads it: 1 is a finished save and brings a toast, 2 a
    // cancelled one and brings none.
    int saveAnswer = 1;
    dlg.SetSaver([&](const std::wstring& source, const std::wstring& name, HWND) {
        saved.push_back(source + L"|" + name);
        return saveAnswer;
    });
    GetOffscreenBackend().Clipboard().Clear();
    // picture and maskAway start at the values that fail the checks, so a script that stops early
    // does not pass for them.
    bool picture = false, maskOver = true, maskAway = true;
    IdleScript script;
    script.Then([&] {
        PumpUntil([&] { return Visible(dlg, L"share_panel"); });
        // The cast gives null when the control is missing or is no image control, which leaves
        // picture false instead of crashing.
        auto* img = dynamic_cast<SImageWnd*>(dlg.FindChildByName(L"qrcode"));
        picture = img && img->GetImage() != nullptr;
        dlg.UpdateWindow();
        SWindow* code = dlg.FindChildByName(L"qrcode");
        ASSERT_NE(code, nullptr);
        // Both points start in the dialog's client coordinates and are turned into screen
        // coordinates below, which is what the simulated mouse works in. The first lies near the
        // top left corner, off the picture; the second is the picture's centre.
        CPoint away(5, 5), over = code->GetWindowRect().CenterPoint();
        ClientToScreen(dlg.m_hWnd, &away);
        ClientToScreen(dlg.m_hWnd, &over);
        // The pointer goes off the picture first, so that the overlay is seen hidden and then
        // brought up by the move alone.
        SInput::MouseMove(away);
        Pump();
        maskAway = Visible(dlg, L"qrcode_mask");
        SInput::MouseMove(over);
        Pump();
        maskOver = Visible(dlg, L"qrcode_mask");
        Click(dlg, L"btn_copy");
        Click(dlg, L"btn_save");
        saveAnswer = 2;  // the user cancels the save dialog: no toast
        Click(dlg, L"btn_save");
        Click(dlg, L"btn_close");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_TRUE(picture);
    EXPECT_FALSE(maskAway);
    EXPECT_TRUE(maskOver);
    std::string clip;
    ASSERT_TRUE(GetOffscreenBackend().Clipboard().GetImagePng(clip));
    // The clipboard must hold the very bytes the task wrote, compared one for one.
    EXPECT_EQ(clip, png);
    // The cancelled save reached the saver too, hence two entries here, but only two toasts in
    // all: one for the copy and one for the first save.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], ShareCodeImagePath(share, false) + L"|岚柯智慧打印分享二维码.png");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].text, L"已复制到剪切板");
    EXPECT_EQ(toasts[1].text, L"另存为成功");
}

TEST_F(ShareDialogTest, AFailedDownloadShowsFailToLoadAndTheWeChatDialogsOkCloses) {
    const SharePrinterInfo share = ShareReply(0).data;
    CShareWeChatDlg dlg(Printer(), share,
                        [](ITaskSink* sink, const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
                            // No bytes, so the task reports a failure and writes nothing.
                            return std::make_unique<PictureTask>(sink, s, true, "");
                        });
    bool failed = false;
    IdleScript script;
    script.Then([&] {
        PumpUntil([&] { return Visible(dlg, L"error_panel"); });
        // Read in the same step in which the error panel is up: the three panels must exclude each
        // other.
        failed = !Visible(dlg, L"share_panel") && !Visible(dlg, L"loading_panel");
        dlg.EndDialog(kEndCancel);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kEndCancel);
    EXPECT_TRUE(failed);
}

// A label takes "&" as the mark of an underlined key: the printer's alias
// shows as the user typed it ("&&" draws one "&"), its tooltip as it is.
TEST_F(ShareDialogTest, ThePrintersAliasShowsAsTyped) {
    _HostPrinterInfo printer = Printer();
    printer.equipmentAlias = L"R&D 前台";
    CShareWeChatDlg dlg(printer, ShareReply(0).data,
                        [](ITaskSink* sink, const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
                            return std::make_unique<PictureTask>(sink, s, true, "");
                        });
    std::wstring text, tip;
    IdleScript script;
    // Waits for no panel, so the alias has to be in the label by the time the first step runs,
    // whatever becomes of the download.
    script.Then([&] {
        text = Text(dlg, L"text");
        tip = dlg.FindChildByName(L"text")->GetToolTipText().c_str();
        dlg.EndDialog(kEndCancel);
    });
    dlg.DoModal(nullptr);
    EXPECT_EQ(text, L"R&&D 前台");
    EXPECT_EQ(tip, L"R&D 前台");
}

TEST_F(ShareDialogTest, ReviewImagesAt100And150) {
    const std::string png = SamplePng();
    const SharePrinterInfo share = ShareReply(0).data;
    for (int scale : {100, 150}) {
        // Set before any dialog of this round is made, so that each is created at this scale.
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
        const std::string suffix = "_" + std::to_string(scale) + ".png";
        // Runs one dialog, saves its image and checks its width. A null ready means there is no
        // panel to wait for. The width is taken inside the script, while the window exists, and
        // compared after DoModal.
        const auto shoot = [&](CZarixDialog& dlg, const std::string& name, const wchar_t* ready,
                               int widthDp) {
            int width = 0;
            IdleScript script;
            script.Then([&] {
                if (ready) PumpUntil([&] { return Visible(dlg, ready); });
                dlg.UpdateWindow();
                CRect rc;
                dlg.GetWindowRect(&rc);
                width = rc.Width();
                EXPECT_TRUE(dlg.RenderToPng(PngPath(name + suffix, "share-png")));
                dlg.EndDialog(kEndCancel);
            });
            dlg.DoModal(nullptr);
            // Widths are given at 100 % and scaled in whole numbers: 470 stays 470 at 100 and
            // becomes 470 * 150 / 100 = 705 at 150.
            EXPECT_EQ(width, widthDp * scale / 100) << name;
        };
        {
            // Needs no task of the test's own: OK is never clicked, so no bind is started.
            CShareBindDlg dlg;
            shoot(dlg, "sharebind", nullptr, 470);
        }
        {
            ShareDialogOutside outside;
            outside.makeCreate = [](ITaskSink* sink,
                                    const _HostPrinterInfo&) -> TaskPtrOf<CPrinterCreateShareTask> {
                return std::make_unique<ReplyTask>(sink, TASK_TYPE_CREATE_SHARE, 0, ShareReply(0));
            };
            CShareDlg dlg(Printer(), outside);
            shoot(dlg, "share", L"share_panel", 470);
        }
        {
            ShareDialogOutside outside;
            outside.makeCreate = [](ITaskSink* sink,
                                    const _HostPrinterInfo&) -> TaskPtrOf<CPrinterCreateShareTask> {
                // 60011 rather than the limit, because the limit would end the dialog before its
                // error panel could be drawn.
                return std::make_unique<ReplyTask>(sink, TASK_TYPE_CREATE_SHARE, 1, ShareReply(60011));
            };
            CShareDlg dlg(Printer(), outside);
            shoot(dlg, "share_failed", L"error_panel", 470);
        }
        for (bool wechat : {false, true}) {
            auto make = [&, wechat](ITaskSink* sink,
                                    const SharePrinterInfo& s) -> TaskPtrOf<CPrinterShareCodeTask> {
                // The task's flag must agree with the dialog chosen below, as each kind has its
                // own picture file.
                return std::make_unique<PictureTask>(sink, s, wechat, png);
            };
            if (wechat) {
                CShareWeChatDlg dlg(Printer(), share, make);
                shoot(dlg, "sharewechat", L"share_panel", 470);
            } else {
                CShareQrCodeDlg dlg(Printer(), share, make);
                shoot(dlg, "shareqrcode", L"share_panel", 470);
            }
        }
    }
}

}  // namespace
