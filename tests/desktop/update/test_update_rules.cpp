// The update window's rules from tables (routes, panels per state, failure
// texts, the progress line, Retry, closing, the main window's answer to a
// query), the query and signature addresses, and the worker base that runs
// one run at a time and outlives its owner while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "desktop/update/basethread.h"
#include "desktop/update/updatepresenter.h"
#include "desktop/update/updatethread.h"

namespace {

TEST(UpdateRules, RoutesSendEachControlToItsAction) {
    struct Row {
        const wchar_t* control;
        UpdateAction action;
    } rows[] = {
        {L"btn_min", UpdateAction::Minimise},         {L"btn_close", UpdateAction::Close},
        {L"btn_know", UpdateAction::Close},           {L"btn_no_update", UpdateAction::Close},
        {L"btn_cancel", UpdateAction::Close},         {L"btn_cancel1", UpdateAction::Close},
        {L"btn_update", UpdateAction::StartDownload}, {L"btn_retry", UpdateAction::Retry},
    };
    for (const Row& row : rows) {
        const auto* route = UpdateRoutes().Find(kEventCommand, row.control);
        ASSERT_NE(route, nullptr) << SOUI::SStringW(row.control).c_str();
        EXPECT_EQ(route->action, row.action);
    }
    // A route needs both the control and the event to match: version is a control without a
    // command, and btn_update has a command but no hover action.
    EXPECT_EQ(UpdateRoutes().Find(kEventCommand, L"version"), nullptr);
    EXPECT_EQ(UpdateRoutes().Find(kEventHover, L"btn_update"), nullptr);
    // Null means that no pair of event and control is listed twice; a second entry would be out of
    // Find's reach.
    EXPECT_EQ(UpdateRoutes().Duplicate(), nullptr);
}

TEST(UpdateRules, EachStateShowsItsPanels) {
    // The update panel is shared by the offer and the download; buttons and progress tell these
    // two states apart, and exactly one of them is shown in each.
    struct Row {
        int state;
        bool checking, update, buttons, progress, latest;
    } rows[] = {
        {kUpdateChecking, true, false, false, false, false},
        {kUpdateOffered, false, true, true, false, false},
        {kUpdateDownloading, false, true, false, true, false},
        {kUpdateLatest, false, false, false, false, true},
        {7, true, false, false, false, false},  // out of range: checking
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        const UpdatePanels p = PanelsOf(row.state);
        EXPECT_EQ(p.checking, row.checking);
        EXPECT_EQ(p.update, row.update);
        EXPECT_EQ(p.buttons, row.buttons);
        EXPECT_EQ(p.progress, row.progress);
        EXPECT_EQ(p.latest, row.latest);
    }
}

TEST(UpdateRules, FailureKindsHaveTheirTexts) {
    // These are the texts before translation. With the Chinese pack the dialog shows the one for
    // kUpdateFailVerify as 文件校验失败，请重新加载.
    EXPECT_STREQ(DownloadFailureText(kUpdateFailNetwork), L"Network connection failed, please reload");
    EXPECT_STREQ(DownloadFailureText(kUpdateFailVerify), L"File verification fails. Reload the file");
    EXPECT_STREQ(DownloadFailureText(kUpdateFailRename), L"Failed to rename the file. Procedure");
    // 9 is none of the known kinds and gets the general text.
    EXPECT_STREQ(DownloadFailureText(9), L"Download failed, please try again later");
}

// The formats come from translations, so they must not be able to ask for arguments that were not
// passed. In "Downloading... %d%%" with 42 the %d becomes 42 and the %% a single percent sign; a
// lone % at the end stays as it is.
TEST(UpdateRules, NumberLinesTakeOnlyTheirNumber) {
    struct Row {
        const wchar_t* format;
        int value;
        const wchar_t* expected;
    } rows[] = {
        {L"Downloading... %d%%", 42, L"Downloading... 42%"},
        {L"正在下载... %d%%", 100, L"正在下载... 100%"},
        {L"Upgrade detection failed with error code:%d", 503,
         L"Upgrade detection failed with error code:503"},
        // A translation's own conversions stay text; only the first %d is
        // filled.
        {L"%s %d %d %n", 7, L"%s 7 %d %n"},
        {L"no number", 3, L"no number"},
        {L"trailing %", 3, L"trailing %"},
    };
    for (const Row& row : rows) {
        // Both functions have to give the same line for every row, whichever of them the format
        // was written for.
        EXPECT_EQ(FormatPercentLine(row.format, row.value), row.expected);
        EXPECT_EQ(FormatCodeLine(row.format, row.value), row.expected);
    }
    EXPECT_EQ(VersionLineOf(L"1.2.3.4"), L"V1.2.3.4");
}

TEST(UpdateRules, RetryAndCloseDependOnTheState) {
    EXPECT_EQ(RetryOf(kUpdateChecking), RetryStep::Recheck);
    EXPECT_EQ(RetryOf(kUpdateOffered), RetryStep::Download);
    EXPECT_EQ(RetryOf(kUpdateDownloading), RetryStep::RestartDownload);
    EXPECT_EQ(RetryOf(kUpdateLatest), RetryStep::Nothing);

    // The inputs are skip, forced, state and hasThread, the outputs ask, cancel and quit. Skip
    // outranks forced: after a download neither the question nor the quit comes from closing.
    struct Row {
        const char* label;
        bool skip, forced;
        int state;
        bool hasThread;
        bool ask, cancel, quit;
    } rows[] = {
        {"optional offer closed", false, false, kUpdateOffered, false, false, false, false},
        {"forced offer closed: asks, then quits", false, true, kUpdateOffered, false, true, false, true},
        {"after a download: no question, no quit", true, true, kUpdateChecking, true, false, false, false},
        {"download under way is stopped", false, false, kUpdateDownloading, true, false, true, false},
        {"re-check in the offer state is stopped", false, false, kUpdateOffered, true, false, true, false},
        {"up to date: nothing to stop", false, false, kUpdateLatest, true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A thread alone is no reason to cancel: with hasThread true the offer and download states
        // cancel, while the up-to-date state does not. Where ask and quit are both set, the quit
        // depends on the answer to the question.
        const CloseSteps steps = CloseStepsOf(row.skip, row.forced, row.state, row.hasThread);
        EXPECT_EQ(steps.askForced, row.ask);
        EXPECT_EQ(steps.cancelThread, row.cancel);
        EXPECT_EQ(steps.quitProgram, row.quit);
    }
}

TEST(UpdateRules, QueryAnswersLeadToTheirSteps) {
    EXPECT_EQ(DecideUpdateResult(nullptr), UpdateResultStep::NetworkError);
    // Only ret is filled in, so the step is decided by that code alone: 0 offers, 8000 means up to
    // date, and 503 stands for the codes that end in an error.
    ResObjStruct<update_info> reply;
    reply.ret = 0;
    EXPECT_EQ(DecideUpdateResult(&reply), UpdateResultStep::ShowOffer);
    reply.ret = 8000;
    EXPECT_EQ(DecideUpdateResult(&reply), UpdateResultStep::ShowLatest);
    reply.ret = 503;
    EXPECT_EQ(DecideUpdateResult(&reply), UpdateResultStep::ShowError);
}

TEST(UpdateRules, OnlyALaterVersionIsNewer) {
    struct Row {
        const char* offered;
        const char* running;
        bool newer;
    } rows[] = {
        {"1.0.0.3", "1.0.0.2", true},       {"1.0.0.10", "1.0.0.9", true},  // numbers, not text
        {"2.0", "1.9.9.9", true},           {"1.0.0.2", "1.0.0.2", false},  // the same
        {"1.0.0.1", "1.0.0.2", false},      {"1.0", "1.0.0.0", false},      // missing parts are 0
        {"1.0.0.02", "1.0.0.2", false},     {"0.9.9.9", "1.0.0.2", false},      {"", "1.0.0.2", false},
        {"9.9.9.9-beta", "1.0.0.2", false}, {"9..9", "1.0.0.2", false},         {" 9.9", "1.0.0.2", false},
        {"-9.9", "1.0.0.2", false},         {"9999999999.0", "1.0.0.2", false}, {"9.9.9.9", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.offered) + " over " + row.running);
        EXPECT_EQ(IsNewerVersion(row.offered, row.running), row.newer);
    }
}

TEST(UpdateRules, AddressesAreEncodedAndTheSignatureLiesBeside) {
    // The channel is percent-encoded byte by byte: the space becomes %20, & becomes %26, = becomes
    // %3D, / becomes %2F, and é its two UTF-8 bytes %C3%A9. A bare & would end the channel and
    // begin another parameter.
    EXPECT_EQ(BuildUpdateQueryUrl("update.example.test", "1.0.0.2", "ag 7&x=1/é"),
              "https://update.example.test/v1/api/software/upgrade/printer?version=1.0.0.2"
              "&channel=ag%207%26x%3D1%2F%C3%A9");
    EXPECT_EQ(SignatureUrlOf("https://h.test/d/zarix-setup"), "https://h.test/d/zarix-setup.sig");
    // The suffix belongs to the path, so it goes in front of the query and the fragment, not at
    // the end of the address.
    EXPECT_EQ(SignatureUrlOf("https://h.test/d/setup?v=2#x"), "https://h.test/d/setup.sig?v=2#x");
}

// ---- BaseThread ----------------------------------------------------------------------------

class GatedThread : public BaseThread {
public:
    // Counts living objects in a counter owned by the test, which lets the test see the
    // destruction without touching the object.
    explicit GatedThread(std::atomic<int>* alive) : m_alive(alive) { ++*m_alive; }
    ~GatedThread() override { --*m_alive; }
    // Stays shut until a test opens it, so a run cannot end too early for the checks. Atomic,
    // because the test writes it while the run reads it.
    std::atomic<bool> open{false};
    std::atomic<int> runs{0};

protected:
    void run() override {
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++runs;
    }

private:
    // Not owned. The last reference may be dropped by the run, so the counter has to outlive the
    // run as well as the test's pointer.
    std::atomic<int>* m_alive;
};

TEST(BaseThreadRuns, OneRunAtATimeThenAgain) {
    std::atomic<int> alive{0};
    auto thread = std::make_shared<GatedThread>(&alive);
    ASSERT_TRUE(thread->Start());
    // Certain, not a matter of timing: the gate is still shut, so the first run cannot have ended.
    EXPECT_TRUE(thread->IsRunning());
    EXPECT_FALSE(thread->Start());  // refused while the first runs
    thread->open = true;
    ASSERT_TRUE(thread->WaitFinished(std::chrono::seconds(10)));
    EXPECT_EQ(thread->runs, 1);
    // The gate is still open from the first run, so this one passes straight through and raises
    // runs to 2.
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->WaitFinished(std::chrono::seconds(10)));
    EXPECT_EQ(thread->runs, 2);
}

TEST(BaseThreadRuns, ARunKeepsItsObjectAfterTheOwnerLetsGo) {
    std::atomic<int> alive{0};
    auto thread = std::make_shared<GatedThread>(&alive);
    std::weak_ptr<GatedThread> watch = thread;
    ASSERT_TRUE(thread->Start());
    // Valid after the reset only because the run holds the object and waits at the gate. Once open
    // is set the object may go at any moment, so the lines after that use only alive and watch.
    GatedThread* raw = thread.get();
    thread.reset();
    EXPECT_EQ(alive, 1);  // the run holds it
    raw->open = true;
    // Polls for about 5 seconds at most (1000 times 5 ms) and leaves early once the object is
    // destroyed.
    for (int i = 0; i < 1000 && alive != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(watch.expired());
}

TEST(BaseThreadRuns, AnObjectWithoutAnOwnerDoesNotStart) {
    std::atomic<int> alive{0};
    // Lives on the stack without a shared_ptr, so a run would have nothing to keep alive. Start
    // has to refuse and leave the object not running.
    GatedThread loose(&alive);
    EXPECT_FALSE(loose.Start());
    EXPECT_FALSE(loose.IsRunning());
}

}  // namespace
