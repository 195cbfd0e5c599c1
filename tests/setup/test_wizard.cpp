// The wizard's rules and the installer calls over its thread, with a
// scripted host in place of the checks and of the user's answers.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <future>
#include <iterator>
#include <mutex>

#include "setup/setupsession.h"
#include "setup/utility.h"
#include "tests/setup/fakewizardhost.h"
#include "tests/support/usesettings.h"

namespace {

// Timings short enough for tests: the silent wait for a running program ends after 300 ms, polled
// every 5 ms, and decisions are polled every 5 ms. Only the time allowed for the wizard to become
// ready stays generous, so that a loaded machine does not fail the start. A window is allowed by
// default; the test for a missing one switches it off.
SetupSessionOptions FastOptions() {
    SetupSessionOptions options;
    options.readyTimeout = std::chrono::milliseconds(5000);
    options.decisionPoll = std::chrono::milliseconds(5);
    options.canShowWindow = true;
    options.wizard.progressPacePercent = 1;
    options.wizard.silentQuitPollMs = 5;
    options.wizard.silentQuitLimitMs = 300;
    return options;
}

// Runs a user's action on the wizard thread, as a click would.
void Click(CSetupSession& s, const std::function<void(CSetupWizard&)>& action) {
    CSetupWizard* w = s.Wizard();
    // A fatal assertion leaves this function only, so a missing wizard is reported here while the
    // calling test carries on with its next line.
    ASSERT_NE(w, nullptr);
    // The action is captured by reference, so this relies on RunOnUiThread returning only after
    // the action has run.
    s.Thread().RunOnUiThread([w, &action] { action(*w); });
}

// Copies the view on the wizard's own thread, so the test never reads it while a handler or the
// progress is changing it. There is no null check: call it only after SetupInit has succeeded.
WizardView ViewOf(CSetupSession& s) {
    WizardView view;
    CSetupWizard* w = s.Wizard();
    s.Thread().RunOnUiThread([w, &view] { view = w->View(); });
    return view;
}

}  // namespace

TEST(SetupWizard, InstallRoadFromWelcomeToFinish) {
    // The host comes before the session in every test, because the session goes on using it by
    // reference and must be destroyed first. Tests also rely on that reference when they change an
    // answer halfway through.
    FakeHost host;
    CSetupSession s(host, FastOptions());
    // The first argument chooses installing (0) or uninstalling (1), the second a shown (0) or
    // silent (1) wizard.
    ASSERT_TRUE(s.SetupInit(0, 0));
    s.SetSetupInstallPath(L"/home/u/ZarixPrinter");
    s.SetIsInstalled(false);
    EXPECT_TRUE(s.CheckAppStart(L"ZarixPrinter"));

    WizardView v = ViewOf(s);
    EXPECT_EQ(v.page, WizardPage::Install);
    EXPECT_FALSE(v.installEnabled);
    // The handler is called directly, past the disabled button, so this proves that the handler
    // itself checks the agreement.
    Click(s, [](CSetupWizard& w) { w.OnBtnInstall(); });  // refused: agreement not ticked
    EXPECT_EQ(ViewOf(s).page, WizardPage::Install);
    Click(s, [](CSetupWizard& w) {
        // Opens the options area first, so that the height checked below shows that starting the
        // installation folds it again.
        w.OnInstallOption();
        w.OnCheckAccess(true);
        w.OnBtnInstall();
    });
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardProceed);
    v = ViewOf(s);
    EXPECT_EQ(v.page, WizardPage::Installing);
    EXPECT_FALSE(v.capMainVisible);
    EXPECT_EQ(v.heightDp, 466);  // the options area's room is taken back
    EXPECT_EQ(s.GetInstallPath(), L"/home/u/ZarixPrinter");
    EXPECT_TRUE(s.GetCreateIcon() && s.GetQuickLaunch() && s.GetAutoStart());

    // Closing while installing does nothing; the installer's progress wins
    // over the simulated one once the simulated one has ended.
    Click(s, [](CSetupWizard& w) { w.OnClose(); });
    EXPECT_FALSE(s.Thread().IsFinished());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 5 of 10 gives 50%, and the bar takes over the installer's own total of 10 as its maximum.
    s.UpdateProgress(5, 10);
    v = ViewOf(s);
    EXPECT_EQ(v.installText, L"正在安装... 50%");
    EXPECT_EQ(v.installMax, 10);

    // SetupWaitCompleted blocks until the user leaves the finishing page, so it runs on another
    // thread while this one plays the user. The loop waits for that page because the start
    // button's click belongs to it.
    auto done = std::async(std::launch::async, [&s] { return s.SetupWaitCompleted(); });
    while (ViewOf(s).page != WizardPage::InstallFinish)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Click(s, [](CSetupWizard& w) { w.OnBtnStart(); });
    EXPECT_EQ(done.get(), kWizardFinished);
    // The page address is checked only once the wizard's thread has ended, when nothing more can
    // be added to the host's records.
    EXPECT_TRUE(s.Thread().WaitFinished(std::chrono::seconds(5)));
    ASSERT_EQ(host.urls.size(), 1u);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the query
    // after the question mark is left open.
    EXPECT_EQ(host.urls[0].rfind("https://" + BuildSettings::Get("webHost") + "/dayin/install?", 0), 0u);
    EXPECT_TRUE(host.messages.empty());
}

TEST(SetupWizard, RefusalsCloseTheWizardWithMinusOne) {
    // Each row breaks exactly one condition, so the message names the check that refused: an older
    // version with enough space, then a version that is not older with too little.
    struct Row {
        const char* label;
        bool older;
        bool space;
        const wchar_t* message;
    };
    const Row rows[] = {
        {"older than installed", true, true, L"当前软件版本低于已经安装的版本，不能覆盖安装"},
        {"too little space", false, false, L"安装失败！磁盘空间不足"},
    };
    for (const Row& r : rows) {
        FakeHost host;
        host.older = r.older;
        host.enoughSpace = r.space;
        CSetupSession s(host, FastOptions());
        ASSERT_TRUE(s.SetupInit(0, 0));
        s.SetSetupInstallPath(L"/home/u/ZarixPrinter");
        Click(s, [](CSetupWizard& w) {
            w.OnCheckAccess(true);
            w.OnBtnInstall();
        });
        EXPECT_EQ(s.SetupWaitUserAction(), kWizardCancelled) << r.label;
        EXPECT_TRUE(s.Thread().WaitFinished(std::chrono::seconds(5))) << r.label;
        ASSERT_EQ(host.messages.size(), 1u) << r.label;
        EXPECT_EQ(host.messages[0], r.message) << r.label;
        // The flag tells the two endings apart: it stays false when the installer's rules end the
        // wizard, and is true after the user confirms closing, as the exit question's test
        // expects.
        EXPECT_FALSE(s.Wizard()->m_bClosing) << r.label;
        // Closed: the calls answer at once with their closed values.
        EXPECT_EQ(s.GetInstallPath(), L"") << r.label;
        EXPECT_TRUE(s.GetAutoStart()) << r.label;
        // The decision is kept, not consumed: asking again after the end gives the same answer
        // without waiting.
        EXPECT_EQ(s.SetupWaitUserAction(), kWizardCancelled) << r.label;
    }
}

// A failed installation never reaches the finishing page: a shown wizard
// says why, and both end with -1 without opening the web page.
TEST(SetupWizard, AFailedInstallationSaysWhyInPlaceOfTheFinishingPage) {
    for (int silent : {0, 1}) {
        SCOPED_TRACE(silent);
        FakeHost host;
        CSetupSession s(host, FastOptions());
        ASSERT_TRUE(s.SetupInit(0, silent));
        s.SetSetupInstallPath(L"/home/u/ZarixPrinter");
        Click(s, [](CSetupWizard& w) {
            w.OnCheckAccess(true);
            w.OnBtnInstall();
        });
        ASSERT_EQ(s.SetupWaitUserAction(), kWizardProceed);
        s.UpdateProgress(100, 100);  // the files were copied; the check after it failed
        // Returns only after the wizard has ended, which is why the lines below read the view
        // directly instead of through the wizard's thread. The wizard object itself outlives its
        // thread.
        EXPECT_EQ(s.SetupInstallFailed(L"安装失败：/home/u/ZarixPrinter/ZarixPrinter 无法启动"),
                  kWizardCancelled);
        EXPECT_TRUE(s.Thread().IsFinished());
        EXPECT_NE(s.Wizard()->View().page, WizardPage::InstallFinish);
        EXPECT_EQ(s.Wizard()->View().installText, L"安装失败")
            << "not \"正在安装... 100%\" behind the message";
        EXPECT_EQ(host.messages, silent ? std::vector<std::wstring>{}
                                        : std::vector<std::wstring>{
                                              L"安装失败：/home/u/ZarixPrinter/ZarixPrinter 无法启动"});
        EXPECT_TRUE(host.urls.empty());
    }
}

TEST(SetupWizard, RelativeInstallFolderChangesNothing) {
    FakeHost host;
    CSetupSession s(host, FastOptions());
    ASSERT_TRUE(s.SetupInit(0, 0));
    s.SetSetupInstallPath(L"ZarixPrinter");
    Click(s, [](CSetupWizard& w) {
        // With the agreement ticked, the folder without a leading slash is the only thing left
        // that can stop the installation. It is refused quietly: same page, no decision, no
        // message.
        w.OnCheckAccess(true);
        w.OnBtnInstall();
    });
    EXPECT_EQ(ViewOf(s).page, WizardPage::Install);
    EXPECT_EQ(s.Wizard()->m_nUserAction.load(), kWizardNoDecision);
    EXPECT_TRUE(host.messages.empty());
}

TEST(SetupWizard, ExitQuestionOnTheWelcomePage) {
    FakeHost host;
    // The scripted answer to the host's question: false plays Cancel, true plays OK.
    host.messageAnswer = false;
    CSetupSession s(host, FastOptions());
    ASSERT_TRUE(s.SetupInit(0, 0));
    Click(s, [](CSetupWizard& w) { w.OnClose(); });
    EXPECT_FALSE(s.Thread().IsFinished());  // Cancel keeps the wizard
    host.messageAnswer = true;
    Click(s, [](CSetupWizard& w) { w.OnClose(); });
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardCancelled);
    EXPECT_TRUE(s.Wizard()->m_bClosing);
    // Each attempt to close asks anew, so the earlier Cancel is not remembered.
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST(SetupWizard, RunningProgramThatRefusesToClose) {
    FakeHost host;
    host.programPid = 4242;
    // The process id never goes away, so Retry finds the program still running and the question
    // comes a second time, when Exit is chosen. That makes two recorded questions, both marked as
    // not belonging to an uninstallation.
    host.tipAnswers = {kCloseTipRetry, kCloseTipExit};
    CSetupSession s(host, FastOptions());
    ASSERT_TRUE(s.SetupInit(0, 0));
    // Install: the exit choice closes the wizard; the answer comes after its end.
    EXPECT_FALSE(s.CheckAppStart(L"ZarixPrinter"));
    EXPECT_TRUE(s.Thread().IsFinished());
    EXPECT_EQ(host.tipUninstall, (std::vector<bool>{false, false}));
    EXPECT_FALSE(s.CheckAppStart(L"ZarixPrinter"));  // closed: at once

    // Uninstall: the same choice leaves the wizard open.
    FakeHost host2;
    host2.programPid = 4242;
    CSetupSession u(host2, FastOptions());
    ASSERT_TRUE(u.SetupInit(1, 0));
    EXPECT_FALSE(u.CheckAppStart(L"ZarixPrinter"));
    EXPECT_FALSE(u.Thread().IsFinished());
    EXPECT_EQ(host2.tipUninstall, std::vector<bool>{true});
}

TEST(SetupWizard, SilentWaitAsksToQuitAndGivesUpAfterItsLimit) {
    FakeHost quits;
    quits.programPid = 77;
    quits.programQuitsWhenAsked = true;
    CSetupSession s(quits, FastOptions());
    ASSERT_TRUE(s.SetupInit(0, 1));
    EXPECT_TRUE(s.CheckAppStart(L"ZarixPrinter"));
    // One request is enough here, since the program is gone at the next look.
    EXPECT_EQ(quits.quitRequests, 1);
    // Nobody clicks in a silent run: the decision is to proceed at once, and the completed wait
    // also returns kWizardProceed instead of kWizardFinished, without opening the web page.
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardProceed);
    EXPECT_EQ(s.SetupWaitCompleted(), kWizardProceed);
    EXPECT_TRUE(quits.urls.empty());

    FakeHost stays;
    stays.programPid = 77;
    CSetupSession t(stays, FastOptions());
    ASSERT_TRUE(t.SetupInit(0, 1));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.CheckAppStart(L"ZarixPrinter"));
    // Ten times the 300 ms limit, which leaves room for a slow machine yet still catches a wait
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // More than one request shows that asking is repeated during the wait, not done once at its
    // start.
    EXPECT_GT(stays.quitRequests, 1);
    EXPECT_TRUE(t.Thread().IsFinished());
}

TEST(SetupWizard, UninstallStopsTheServiceAndShowsProgressAfterAForcedClose) {
    FakeHost host;
    host.programPid = 99;
    host.tipAnswers = {kCloseTipForce};
    CSetupSession s(host, FastOptions());
    ASSERT_TRUE(s.SetupInit(1, 0));
    EXPECT_EQ(ViewOf(s).page, WizardPage::Uninstall);
    Click(s, [](CSetupWizard& w) { w.OnBtnUninstall(); });
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardProceed);
    // Read straight after the decision arrives, so the service must have been stopped before the
    // wizard reported it.
    EXPECT_EQ(host.serviceStops, 1);
    EXPECT_EQ(host.tipUninstall, std::vector<bool>{true});
    // The program was closed on the way: the simulated progress still runs.
    for (int i = 0; i < 400 && ViewOf(s).uninstallPos < 99; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ViewOf(s).uninstallText, L"正在卸载... 99%");

    auto done = std::async(std::launch::async, [&s] { return s.UninstallWaitComplete(); });
    while (ViewOf(s).page != WizardPage::UninstallFinish)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Click(s, [](CSetupWizard& w) { w.OnClose(); });  // from the caption: no question
    EXPECT_EQ(done.get(), kWizardCancelled);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(s.UninstallComplete(), 0);  // a second end returns at once
}

TEST(SetupWizard, AStepToRetryIsAskedOnlyInAShownWizard) {
    struct Row {
        const char* label;
        int silent;
        bool closeFirst;  // the wizard has ended before the question
        bool answer;
        // Kept apart from the answer: in the last two rows the host would say OK, yet retry is
        // false, so the result cannot have come from a question.
        bool asked;
        bool retry;
    };
    const Row rows[] = {
        {"shown, OK", 0, false, true, true, true},
        {"shown, Cancel", 0, false, false, true, false},
        {"silent: nobody to ask", 1, false, true, false, false},
        {"ended: nobody to ask", 0, true, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FakeHost host;
        host.messageAnswer = row.answer;
        CSetupSession s(host, FastOptions());
        ASSERT_TRUE(s.SetupInit(1, row.silent));
        if (row.closeFirst) {
            // Ends the wizard's thread before the question is put.
            EXPECT_EQ(s.UninstallComplete(), 0);
        }
        EXPECT_EQ(s.AskRetry(L"try again?"), row.retry);
        EXPECT_EQ(host.messages,
                  row.asked ? std::vector<std::wstring>{L"try again?"} : std::vector<std::wstring>{});
        if (!row.closeFirst) {
            EXPECT_EQ(s.UninstallComplete(), 0);
        }
    }
    // Before the wizard was started nothing waits for it.
    FakeHost host;
    CSetupSession never(host, FastOptions());
    EXPECT_FALSE(never.AskRetry(L"try again?"));
    EXPECT_TRUE(host.messages.empty());
}

TEST(SetupWizard, TheServiceStopsOffTheWizardThreadBeforeTheDecision) {
    // A service that takes its time to stop.
    struct SlowService : FakeHost {
        std::promise<void> release;
        // Must stay declared after the promise, because members are initialised in declaration
        // order and this one takes its future. Being shared, it can be waited on more than once.
        std::shared_future<void> gate = release.get_future().share();
        bool CloseService() override {
            gate.wait();
            return FakeHost::CloseService();
        }
    } host;
    CSetupSession s(host, FastOptions());
    // Released on every way out, so that the session's end never waits on it.
    struct Release {
        std::promise<void>& release;
        bool done = false;
        void Now() {
            // A promise accepts a single value and throws on a second one. The destructor calls
            // Now() again after the explicit call below, so the flag is needed.
            if (!done) release.set_value();
            done = true;
        }
        ~Release() { Now(); }
    } guard{host.release};
    ASSERT_TRUE(s.SetupInit(1, 0));
    auto click =
        std::async(std::launch::async, [&s] { Click(s, [](CSetupWizard& w) { w.OnBtnUninstall(); }); });
    ASSERT_EQ(click.wait_for(std::chrono::seconds(2)), std::future_status::ready)
        << "the click waits for the service to stop";
    // The wizard answers while the service stops; no decision yet.
    EXPECT_EQ(ViewOf(s).page, WizardPage::Uninstalling);
    EXPECT_EQ(s.Wizard()->m_nUserAction.load(), kWizardNoDecision);
    guard.Now();
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardProceed);
    EXPECT_EQ(host.serviceStops, 1);
}

TEST(SetupWizard, NonSilentStartNeedsAWindow) {
    FakeHost host;
    SetupSessionOptions options = FastOptions();
    options.canShowWindow = false;
    CSetupSession s(host, options);
    EXPECT_FALSE(s.SetupInit(0, 0));
    // The failed start uses up the session's only one: even a silent start, which needs no window,
    // is refused afterwards.
    EXPECT_FALSE(s.SetupInit(0, 1));  // once per process
    EXPECT_EQ(s.GetInstallPath(), L"");
    EXPECT_TRUE(s.GetCreateIcon());
    EXPECT_EQ(s.SetupWaitUserAction(), kWizardCancelled);
}

TEST(SetupWizard, TheProcessIsPreparedForTheWindowOnceAndBeforeTheWizardsThread) {
    const auto threads = [] {
        namespace fs = std::filesystem;
        // Linux lists one directory per thread of the process here, so the number of entries is
        // the number of threads.
        return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
    };
    const struct {
        const char* label;
        int silent;
        int wantPrepared;
    } rows[] = {{"shown", 0, 1}, {"silent", 1, 0}};
    for (const auto& row : rows) {
        FakeHost host;
        SetupSessionOptions options = FastOptions();
        int prepared = 0;
        std::ptrdiff_t threadsWhenPrepared = 0;
        options.prepareProcessForWindow = [&] {
            ++prepared;
            threadsWhenPrepared = threads();
        };
        // Counted before the session exists, so equal numbers prove that neither its constructor
        // nor SetupInit had started a thread when the preparation ran.
        const std::ptrdiff_t threadsBefore = threads();
        CSetupSession s(host, options);
        ASSERT_TRUE(s.SetupInit(0, row.silent)) << row.label;
        EXPECT_FALSE(s.SetupInit(0, row.silent)) << row.label;
        EXPECT_EQ(prepared, row.wantPrepared) << row.label;
        if (prepared) {
            EXPECT_EQ(threadsWhenPrepared, threadsBefore) << row.label;
        }
    }
}

TEST(SetupWizard, ProgressTextBrowsedPathAndAddresses) {
    EXPECT_EQ(CSetupWizard::InstallProgressText(37, 100), L"正在安装... 37%");
    EXPECT_EQ(CSetupWizard::InstallProgressText(1, 3), L"正在安装... 33%");
    // 66.67 is rounded to the nearest percent; cutting it off would give 66.
    EXPECT_EQ(CSetupWizard::InstallProgressText(2, 3), L"正在安装... 67%");

    // The product's folder is added without doubling the root's slash, and is not added again when
    // the chosen folder already bears its name in any letter case.
    EXPECT_EQ(CSetupWizard::BrowsedInstallPath("/"), "/ZarixPrinter");
    EXPECT_EQ(CSetupWizard::BrowsedInstallPath("/opt/Programs"), "/opt/Programs/ZarixPrinter");
    EXPECT_EQ(CSetupWizard::BrowsedInstallPath("/opt/Tools/ZARIXPRINTER"), "/opt/Tools/ZARIXPRINTER");

    FakeHost host;
    host.browsed = "/srv/apps";
    // The values hold characters that have a meaning in an address: unencoded, the ampersand would
    // begin a new parameter and the hash sign would cut off the rest.
    CUtility::SetProductInfo(L"id&x=1", L"agent one", L"1.0#frag");
    // The pages lie on the hosts of the build settings.
    Json::Value settings;
    settings["webHost"] = "web.example.test";
    settings["licenceHost"] = "licence.example.test";
    settings["privacyHost"] = "privacy.example.test";
    testsupport::UseSettings(settings, "wizardhosts");
    // No session or thread here: the wizard's methods run directly on the test's thread, so the
    // dialog's initialisation has to be called by hand.
    CSetupWizard w(0, 0, host);
    w.OnInitDialog();
    w.OnBtnBrowser();
    EXPECT_EQ(w.GetInstallPath(), L"/srv/apps/ZarixPrinter");
    w.SetInstalled(true);
    host.browsed = "/elsewhere";
    w.OnBtnBrowser();  // a kept install folder cannot change
    EXPECT_EQ(w.GetInstallPath(), L"/srv/apps/ZarixPrinter");
    EXPECT_EQ(w.View().editPathBackground, L"#eeeeee");
    // Values from the installer are encoded, never spliced into the address.
    EXPECT_EQ(
        w.LicenseUrl(),
        "https://licence.example.test/portal/products/readereula.html?agent=agent%20one&product_id=id%26x%3D1"
        "&version=1.0%23frag");
    w.OpenPrivacyPage();
    ASSERT_EQ(host.urls.size(), 1u);
    EXPECT_EQ(
        host.urls[0].rfind("https://privacy.example.test/agreement/zarixprivacy.html?agent=agent%20one", 0),
        0u);
    w.OpenPostInstallPage();
    ASSERT_EQ(host.urls.size(), 2u);
    // The finishing page lies on the product's site, the licence's host.
    EXPECT_EQ(host.urls[1].rfind("https://licence.example.test/dayin/install?agent=agent%20one", 0), 0u);
    // Product details and build settings are shared by the whole process, so they are put back for
    // later tests. The variable is removed before the reload, which would otherwise read the
    // test's hosts again.
    CUtility::SetProductInfo(L"", L"", L"");
    unsetenv("ZARIX_SETTINGS");
    BuildSettings::Reload();
}
