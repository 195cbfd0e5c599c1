// The main window's small dialogs offscreen in their real layouts with the
// Chinese pack: the delete confirmation, the add-success dialog, the alarm
// setting (its request faked, its results on the UI thread) and the
// phone-print dialog; their end codes, what they show for each account and
// review images at 100 % and 150 % in the build folder's dialogs-png/.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/task/asynctask.h"
#include "common/textencoding.h"
#include "desktop/main/deletedlg.h"
#include "desktop/main/exceptionmsgdlg.h"
#include "desktop/main/phoneprintdlg.h"
#include "desktop/printer/addsuccessdlg.h"
#include "task/printertask.h"
#include "tests/support/offscreenwindow.h"
#include "tests/support/qrdecode.h"
#include "tests/support/usesettings.h"
#include "usersystem/userinfo.h"

namespace {

using namespace SOUI;

// The alarm request without a cloud: reports code with its printer once not
// held; what it was asked to send is kept in sent.
struct FakeAlarmCloud {
    // The result the next report carries. It is read when the task reports, not when the request
    // is made, so a test can refuse one press with 1 and accept the next with 0.
    std::atomic<int> code{0};
    // While true, a request waits (at most a minute) before it reports.
    std::atomic<bool> hold{false};
    std::vector<std::wstring> sent;  // UI thread only (the maker runs there)
    // Counts requests that have entered Run. Waiting for 1 here shows that the request is running
    // and no longer queued.
    std::atomic<int> started{0};
    // Counts requests whose report was handed over. It says nothing about delivery: the dialog
    // sees the result only once the UI thread has pumped its messages.
    std::atomic<int> reported{0};

    // Stands in for the real alarm request. Inheriting Reports gives it the same ReportResult
    // call, so the dialog receives the answer through its usual path.
    class Task : public CTask, public CSetPrinterAlarmStatusTask::Reports {
    public:
        Task(ITaskSink* sink, _HostPrinterInfo p, FakeAlarmCloud& cloud)
            : CTask(sink, 0), m_printer(std::move(p)), m_cloud(cloud) {
            m_type = TASK_TYPE_PRINTER_ALARM_STATUS;
        }
        // Two presses are two requests, not duplicates.
        bool IsSame(CTask*) override { return false; }
        // Counts the start, waits while held, reports, then counts the report. The wait polls
        // every 5 ms and gives up after 60000 ms, so a test that fails before clearing hold does
        // not leave the task waiting for good.
        bool Run() override {
            m_cloud.started++;
            for (int ms = 0; m_cloud.hold.load() && ms < 60000; ms += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ReportResult(*this, m_cloud.code.load(), &m_printer);
            // Raised only after ReportResult returned. With the two lines swapped, a test could
            // see the count and pump before there was a result to deliver.
            m_cloud.reported++;
            return true;
        }

    private:
        _HostPrinterInfo m_printer;
        // A reference, not a copy: the cloud must outlive every task made from it, even one that
        // finishes after its dialog is gone.
        FakeAlarmCloud& m_cloud;
    };
    // Builds the factory that the dialog calls for each request. It records the alarm status the
    // dialog chose before the task exists, so sent also holds requests that are later refused. The
    // returned function captures this, so the cloud must outlive the dialog too.
    CExceptionMsgDlg::TaskMaker Maker() {
        return [this](ITaskSink* sink, const _HostPrinterInfo& p) {
            sent.push_back(p.alarmStatus.str());
            return std::make_unique<Task>(sink, p, *this);
        };
    }
};

// Shared helpers for the dialog tests: set the account, run a dialog through scripted steps, find
// and click its controls, check its texts and save its image.
class SmallDialogTest : public OffscreenWindowTest {
protected:
    // The signed-in user is process-wide state, so it is cleared here, or the next test would
    // start with this one's account.
    void TearDown() override {
        SignIn(false, "");
        OffscreenWindowTest::TearDown();
    }
    // Replaces the current user. With signedIn false an empty UserInfo is stored, which is the
    // signed-out state. An empty role is a personal account; the tests use "admin" and "member"
    // for enterprise ones.
    static void SignIn(bool signedIn, const std::string& role) {
        UserInfo info;
        if (signedIn) {
            info.userId = "42";
            info.fid = "TGT-test";
            info.roleName = role;
        }
        CUserInfo::SetUserInfo(info, false);
    }
    // Queues the steps, then blocks in DoModal until the dialog ends, and returns its end code.
    // The steps may capture the caller's locals by reference because they run inside this call.
    // The last step has to bring about the end of the dialog, by a click, an event or EndDialog.
    static intptr_t Run(SHostDialog& dlg, std::vector<std::function<void()>> steps) {
        IdleScript script;
        for (auto& s : steps) script.Then(std::move(s));
        return dlg.DoModal(nullptr);
    }
    // Clicks the middle of a control through simulated mouse input. A null control fails the test,
    // but the assertion leaves only this helper, not the calling step.
    static void ClickAt(SHostWnd& host, SWindow* w) {
        ASSERT_NE(w, nullptr);
        // Brings the window up to date first, so that the rectangle read next is the current one.
        host.UpdateWindow();
        CPoint pt = w->GetWindowRect().CenterPoint();
        // The rectangle is in client coordinates and the input takes screen ones: with the client
        // area at (100, 50), a centre of (40, 20) is clicked at (140, 70).
        ClientToScreen(host.m_hWnd, &pt);
        SInput::MouseMove(pt);
        SInput::Click(pt);
    }
    // Every control of a name (a layout may use one name twice).
    static void Named(SWindow* w, const wchar_t* name, std::vector<SWindow*>& out) {
        // Walks depth first, so matches come in layout order, a parent before its children. The
        // starting window itself is not tested, a null one adds nothing, and out is appended to,
        // not cleared.
        for (int i = 0; w && i < w->GetChildrenCount(); ++i) {
            SWindow* c = w->GetChild(i);
            if (c->GetName() == name) out.push_back(c);
            Named(c, name, out);
        }
    }
    // Picks the n-th match in layout order, counting from 0. Too few matches give null, which
    // ClickAt reports as a failure.
    static SWindow* NthNamed(SHostWnd& host, const wchar_t* name, size_t n) {
        std::vector<SWindow*> all;
        Named(host.GetRoot(), name, all);
        return n < all.size() ? all[n] : nullptr;
    }
    // Latin letters left on the visible texts: none in the Chinese pack.
    static void ExpectNoEnglish(SWindow* w, const std::string& where) {
        for (int i = 0; w && i < w->GetChildrenCount(); ++i) {
            SWindow* c = w->GetChild(i);
            // Paper names (A4) are the same in every language.
            if (!c->IsVisible(TRUE) || c->GetName() == L"tip") continue;
            const std::wstring text = c->GetWindowText().c_str();
            // The limit of 128 keeps the check to ASCII, since iswalpha may also accept Chinese
            // characters. Digits and signs pass: "删除[2]" is fine, "删除[A]" fails.
            for (wchar_t ch : text)
                EXPECT_FALSE(ch < 128 && std::iswalpha(ch)) << where << ": " << WideToUtf8(text);
            ExpectNoEnglish(c, where);
        }
    }
    // Saves the dialog's image with the scale in its name: "delete" at 150 becomes delete_150.png.
    void Review(SHostDialog& dlg, const std::string& name, int scale) {
        dlg.UpdateWindow();
        EXPECT_TRUE(dlg.RenderToPng(PngPath(name + "_" + std::to_string(scale) + ".png", "dialogs-png")));
    }
    // Replaces the monitors with a single one of 1920 x 1080 whose work area is 40 pixels shorter.
    // The tests call it before they create a dialog, so the dialog opens at that scale.
    static void AtScale(int scale) {
        SVirtualScreen::SetMonitors({{CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040), scale}});
    }
};

TEST_F(SmallDialogTest, DeleteNamesThePrinterInFullInItsTipAndOnlyOkDeletes) {
    // Long enough to be cut in the label. It holds "&" but no Latin letter, so ExpectNoEnglish can
    // run over it.
    const SStringW longName(L"财务部 & 行政部共用的彩色激光打印机（三楼东侧走廊尽头靠窗）第二台");
    struct Case {
        const char* label;
        const wchar_t* button;
        // Tells apart the two controls named btn_close: 0 is the one in the caption, 1 is the
        // Cancel button.
        size_t nth;
        intptr_t code;
    } cases[] = {
        {"OK", L"btn_ok", 0, kEndOk},
        {"caption close", L"btn_close", 0, kEndCancel},
        {"Cancel", L"btn_close", 1, kEndCancel},
    };
    for (const Case& c : cases) {
        CDeleteDlg dlg(longName);
        std::wstring shown, tip;
        int shownWidth = 0;
        const intptr_t code = Run(dlg, {[&] {
                                            SWindow* name = dlg.FindChildByName(L"print_name");
                                            // The assertion leaves only this step. The clicking
                                            // step is separate, so it can still end the dialog.
                                            ASSERT_NE(name, nullptr);
                                            shown = name->GetWindowText().c_str();
                                            tip = name->GetToolTipText().c_str();
                                            shownWidth = name->GetWindowRect().Width();
                                            ExpectNoEnglish(dlg.GetRoot(), c.label);
                                        },
                                        [&] { ClickAt(dlg, NthNamed(dlg, c.button, c.nth)); }});
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_EQ(shown, L"删除[" + longName.str() + L"]") << c.label;
        EXPECT_EQ(tip, shown) << c.label;
        // The long name is cut, not laid over the dialog's edge.
        EXPECT_LE(shownWidth, 300) << c.label;
    }
}

TEST_F(SmallDialogTest, AddSuccessOffersTheAccountsStepsAndAnswersTheChoice) {
    struct Case {
        const char* label;
        bool signedIn;
        const char* role;
        // The button row this account should see; the other of the two rows must be hidden.
        const wchar_t* row;
        const wchar_t* button;
        intptr_t code;
        bool share;
    } cases[] = {
        {"personal shares", true, "", L"btn_normal", L"btn_share", kEndOk, true},
        {"personal sets now", true, "", L"btn_normal", L"btn_ok", kEndOk, false},
        {"enterprise sets now", true, "admin", L"btn_cloud", L"btn_ok", kEndOk, false},
        {"enterprise not now", true, "member", L"btn_cloud", L"btn_cancel", kEndCancel, false},
        {"nobody closes", false, "", L"btn_normal", L"btn_close", kEndCancel, false},
    };
    for (const Case& c : cases) {
        SignIn(c.signedIn, c.role);
        CAddSuccessDlg dlg(3, SStringW(L"SN-7"));
        std::wstring text;
        // Both start at the failing value, so the checks below fail if the first step does not run
        // to its end.
        bool rowShown = false, otherShown = true;
        const intptr_t code =
            Run(dlg, {[&] {
                          text = Text(dlg, L"text");
                          SWindow* row = dlg.FindChildByName(c.row);
                          ASSERT_NE(row, nullptr);
                          rowShown = row->IsVisible(TRUE);
                          SWindow* other = dlg.FindChildByName(
                              std::wstring(c.row) == L"btn_cloud" ? L"btn_normal" : L"btn_cloud");
                          otherShown = other && other->IsVisible(TRUE);
                          ExpectNoEnglish(dlg.GetRoot(), c.label);
                      },
                      [&] {
                          // Both rows use button names such as btn_ok, so the search starts inside
                          // the expected row; a search of the whole dialog might return the hidden
                          // one. A button the row does not hold is then looked up in the whole
                          // dialog.
                          std::vector<SWindow*> all;
                          Named(dlg.FindChildByName(c.row), c.button, all);
                          ClickAt(dlg, all.empty() ? dlg.FindChildByName(c.button) : all[0]);
                      }});
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_EQ(dlg.Share(), c.share) << c.label;
        EXPECT_EQ(dlg.Printer().str(), L"SN-7") << c.label;
        EXPECT_EQ(text, L"成功添加3台打印机") << c.label;
        EXPECT_TRUE(rowShown) << c.label;
        EXPECT_FALSE(otherShown) << c.label;
    }
}

// A printer whose alias differs from its equipment name, so a test can tell which is shown. Its
// paper size 9 and the two support flags give the tip "A4 | 单面 | 黑白". Only the alarm status varies
// between tests.
_HostPrinterInfo AlarmPrinter(const wchar_t* alarm) {
    _HostPrinterInfo p;
    p.id = 17;
    p.equipmentName = L"HP-1";
    p.equipmentAlias = L"前台";
    p.equipmentStatus = L"online";
    p.alarmStatus = alarm;
    p.paperSizeIds = {9};
    p.supportSingle = 1;
    p.supportBlackWhite = 1;
    return p;
}

TEST_F(SmallDialogTest, AlarmSendsTheChoiceAndEndsOnlyWhenTheCloudAcceptedIt) {
    SignIn(true, "");
    FakeAlarmCloud cloud;
    // The first request is refused; the last step sets 0 before it presses OK again.
    cloud.code = 1;
    std::vector<std::wstring> accepted;
    // The status is passed as "Enabled" with a capital, and the open choice must still be checked.
    CExceptionMsgDlg dlg(
        AlarmPrinter(L"Enabled"), [&](const _HostPrinterInfo& p) { accepted.push_back(p.alarmStatus.str()); },
        cloud.Maker());
    bool openAtStart = false, openAfterFailure = false, qrShown = false;
    std::wstring name, tip;
    const intptr_t code =
        Run(dlg, {[&] {
                      openAtStart = dlg.FindChildByName(L"radio_open")->IsChecked();
                      qrShown = dlg.FindChildByName(L"qrcode_window")->IsVisible(TRUE);
                      name = Text(dlg, L"text");
                      tip = Text(dlg, L"tip");
                      ExpectNoEnglish(dlg.GetRoot(), "alarm");
                  },
                  [&] { ClickAt(dlg, dlg.FindChildByName(L"radio_close")); },
                  [&] { ClickAt(dlg, dlg.FindChildByName(L"btn_ok")); },
                  // The refusal arrives: the dialog stays with the user's choice.
                  [&] { ASSERT_TRUE(PumpUntil([&] { return cloud.reported.load() == 1; })); },
                  [&] {
                      // The count was raised on the task's side. Pumping delivers the refusal to
                      // the dialog, so the next line reads the choice as it stands after the
                      // failure.
                      Pump();
                      openAfterFailure = dlg.FindChildByName(L"radio_open")->IsChecked();
                      // Set before the click, because the new task reads the code as soon as it
                      // runs. No further step follows: the accepted result itself ends the dialog.
                      cloud.code = 0;
                      ClickAt(dlg, dlg.FindChildByName(L"btn_ok"));
                  }});
    EXPECT_EQ(code, kEndOk);
    EXPECT_TRUE(openAtStart);
    EXPECT_TRUE(qrShown);
    EXPECT_FALSE(openAfterFailure);
    EXPECT_EQ(name, L"前台");
    EXPECT_EQ(tip, L"A4 | 单面 | 黑白");
    // Two presses give two requests with the same choice, but only the second one, which was
    // accepted, reaches the callback.
    EXPECT_EQ(cloud.sent, (std::vector<std::wstring>{L"disabled", L"disabled"}));
    EXPECT_EQ(accepted, std::vector<std::wstring>{L"disabled"});
}

TEST_F(SmallDialogTest, AlarmClosedWhileARequestRunsHearsNothingMore) {
    SignIn(true, "admin");
    // Declared outside the dialog's block, because the held task still uses it after the dialog is
    // destroyed.
    FakeAlarmCloud cloud;
    cloud.hold = true;
    int accepted = 0;
    int heightDp = 0;
    bool qrShown = true, openAtStart = true;
    {
        CExceptionMsgDlg dlg(
            AlarmPrinter(L""), [&](const _HostPrinterInfo&) { accepted++; }, cloud.Maker());
        const intptr_t code = Run(dlg, {[&] {
                                            CRect rc;
                                            dlg.GetWindowRect(&rc);
                                            heightDp = rc.Height();
                                            qrShown = dlg.FindChildByName(L"qrcode_window")->IsVisible(TRUE);
                                            openAtStart = dlg.FindChildByName(L"radio_open")->IsChecked();
                                        },
                                        [&] { ClickAt(dlg, dlg.FindChildByName(L"btn_ok")); },
                                        // Close only once the request runs: a request still queued
                                        // is cancelled and never reaches the cloud at all.
                                        [&] {
                                            ASSERT_TRUE(PumpUntil([&] { return cloud.started.load() == 1; }));
                                            ClickAt(dlg, dlg.FindChildByName(L"btn_close"));
                                        }});
        // The request ends only once the dialog has: however slowly the
        // machine runs, the close comes first.
        cloud.hold = false;
        EXPECT_EQ(code, kEndCancel);
    }
    // The request finishes after the dialog is gone; its result is dropped.
    ASSERT_TRUE(PumpUntil([&] { return cloud.reported.load() == 1; }));
    // Gives a result that is still queued its chance to arrive; without it, a count of 0 would
    // prove nothing.
    Pump();
    EXPECT_EQ(accepted, 0);
    // The printer came with an empty status, which leaves the open choice unchecked, so OK sends
    // "disabled" without any other click.
    EXPECT_EQ(cloud.sent, std::vector<std::wstring>{L"disabled"});
    EXPECT_FALSE(qrShown);
    EXPECT_FALSE(openAtStart);
    EXPECT_EQ(heightDp, 336);
}

TEST_F(SmallDialogTest, PhonePrintClosesWith2OnItsButtonAndTheMainWindowsClose) {
    {
        CPhonePrintDlg dlg;
        std::wstring applet;
        const intptr_t code = Run(dlg, {[&] {
                                            applet = Text(dlg, L"applet");
                                            ExpectNoEnglish(dlg.GetRoot(), "phone print");
                                        },
                                        [&] { ClickAt(dlg, dlg.FindChildByName(L"btn_close")); }});
        EXPECT_EQ(code, kEndCancel);
        EXPECT_EQ(applet, L"岚柯智慧打印微信小程序");
    }
    SNotifyCenter* center = SNotifyCenter::getSingletonPtr();
    ASSERT_NE(center, nullptr);
    // Registered before the dialog is created, so the event is known by the time the dialog is
    // there to hear it.
    center->addEvent<EventMianDlgClose>();
    CPhonePrintDlg dlg;
    const intptr_t code = Run(dlg, {[&] {
                                  EventMianDlgClose evt;
                                  // The event lives on this step's stack, so it has to be handled
                                  // before the call returns.
                                  center->FireEventSync(&evt);
                              }});
    EXPECT_EQ(code, kEndCancel);
    // The centre is a singleton that outlives this test, so the registration is taken back.
    center->removeEvent(EventMianDlgClose::EventID);
}

// The service's two codes as a phone's scanner reads them off the dialogs'
// images at 100 and 150 %: the addresses that the settings name, given to
// the codes when the toolkit starts as the program starts it.
TEST_F(SmallDialogTest, ThePhonePrintAndAlarmCodesReadAsTheConfiguredAddresses) {
    Json::Value settings;
    settings["miniProgramUrl"] = "https://phone.zarix.test/applet?from=desktop&v=2";
    settings["officialAccountUrl"] = "https://wechat.zarix.test/follow/zarix-printing";
    testsupport::UseSettings(settings, "service-codes");
    // A destructor also runs when an assertion returns early. The variable is removed before
    // Reload, so that the settings are read again without it.
    struct Restore {
        ~Restore() {
            unsetenv("ZARIX_SETTINGS");
            BuildSettings::Reload();
        }
    } restore;
    // The old toolkit is destroyed before the new one is built, so the two do not exist side by
    // side.
    toolkit.reset();
    DesktopToolkitOptions options;
    options.resourceFolder = BuildDir() + "/bin/resources";
    toolkit = std::make_unique<DesktopToolkit>(options);
    ASSERT_TRUE(toolkit->Ok());
    // The fixture's app pointer came from the toolkit just destroyed and must be taken again from
    // the new one.
    app = toolkit->App();
    SignIn(true, "");  // a personal account is shown the official account's code
    for (int scale : {100, 150}) {
        AtScale(scale);
        const std::string at = " at " + std::to_string(scale);
        std::string phone, alarm;
        {
            CPhonePrintDlg dlg;
            Run(dlg, {[&] {
                    dlg.UpdateWindow();
                    phone = PngPath("codes_phoneprint_" + std::to_string(scale) + ".png", "dialogs-png");
                    EXPECT_TRUE(dlg.RenderToPng(phone));
                    dlg.EndDialog(kEndCancel);
                }});
        }
        {
            FakeAlarmCloud cloud;
            // No callback is needed: the dialog is ended without pressing OK, so no request is
            // made.
            CExceptionMsgDlg dlg(AlarmPrinter(L"enabled"), nullptr, cloud.Maker());
            Run(dlg, {[&] {
                    dlg.UpdateWindow();
                    alarm = PngPath("codes_alarm_" + std::to_string(scale) + ".png", "dialogs-png");
                    EXPECT_TRUE(dlg.RenderToPng(alarm));
                    dlg.EndDialog(kEndCancel);
                }});
        }
        // Comparing whole lists requires exactly one readable code in each image, with its address
        // unchanged down to the "?" and "&" of the query.
        EXPECT_EQ(testsupport::DecodeQrCodesInPng(phone),
                  std::vector<std::string>{settings["miniProgramUrl"].asString()})
            << phone << at;
        EXPECT_EQ(testsupport::DecodeQrCodesInPng(alarm),
                  std::vector<std::string>{settings["officialAccountUrl"].asString()})
            << alarm << at;
    }
}

TEST_F(SmallDialogTest, ReviewImagesAt100And150) {
    for (int scale : {100, 150}) {
        AtScale(scale);
        // Only the add-success and alarm dialogs are drawn for each kind of account. The other two
        // are drawn once per scale, which makes 2 x (2 x 2 + 2) = 12 images.
        for (const char* role : {"", "admin"}) {
            SignIn(true, role);
            const std::string who = *role ? "enterprise" : "personal";
            {
                CAddSuccessDlg dlg(2, SStringW(L"SN-7"));
                Run(dlg, {[&] {
                        Review(dlg, "addsuccess_" + who, scale);
                        dlg.EndDialog(kEndCancel);
                    }});
            }
            {
                FakeAlarmCloud cloud;
                CExceptionMsgDlg dlg(AlarmPrinter(L"enabled"), nullptr, cloud.Maker());
                int width = 0;
                Run(dlg, {[&] {
                        CRect rc;
                        dlg.GetWindowRect(&rc);
                        width = rc.Width();
                        Review(dlg, "alarm_" + who, scale);
                        dlg.EndDialog(kEndCancel);
                    }});
                // The width must grow with the scale: 470 at 100 %, and 470 x 150 / 100 = 705 at
                // 150 %.
                EXPECT_EQ(width, 470 * scale / 100);
            }
        }
        {
            CDeleteDlg dlg(SStringW(L"Front desk"));
            Run(dlg, {[&] {
                    Review(dlg, "delete", scale);
                    dlg.EndDialog(kEndCancel);
                }});
        }
        {
            CPhonePrintDlg dlg;
            int width = 0;
            Run(dlg, {[&] {
                    CRect rc;
                    dlg.GetWindowRect(&rc);
                    width = rc.Width();
                    Review(dlg, "phoneprint", scale);
                    dlg.EndDialog(kEndCancel);
                }});
            // Likewise 320 at 100 % and 480 at 150 %.
            EXPECT_EQ(width, 320 * scale / 100);
        }
    }
}

}  // namespace
