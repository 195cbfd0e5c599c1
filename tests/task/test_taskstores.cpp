// The stores and loops of the tasks, without the cloud: the
// advanced-features store under concurrent use, and the printer status loop
// over a fake spooler (state and fault messages, history per user across
// passes and processes, the service's pause while the desktop program
// runs).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "module/advanfeaturesmodule.h"
#include "module/hostprintersmodule.h"
#include "module/printermodule.h"
#include "platform/namedobject/namedobject.h"
#include "platform/spooler/fakespooler.h"
#include "task/printertask.h"
#include "task/taskreply.h"
#include "tests/support/tempdir.h"
#include "tests/task/tasktesthelpers.h"
#include "usersystem/userinfo.h"

using namespace tasktest;
namespace fs = std::filesystem;

namespace {

// ---- the advanced-features store ------------------------------------------------------

_HostWaterMarkInfo Mark(int64_t id) {
    _HostWaterMarkInfo m;
    m.id = id;
    m.watermarkName = L"m" + std::to_wstring(id);
    return m;
}

// Positions count from 0, so index 1 gives the mark with id 2. Indexes -1 and 2 lie just outside a
// list of two and must give a default record with id 0.
TEST(AdvanFeaturesModule, EntriesAreFoundByPositionAndKindsNameTheirList) {
    CAdvanFeaturesModule store;
    ArrayStruct<_HostWaterMarkInfo> marks;
    marks.push_back(Mark(1));
    marks.push_back(Mark(2));
    store.SetWaterMarks(marks);
    bool found = false;
    EXPECT_EQ(store.GetWaterMark(1, &found).id, 2);
    EXPECT_TRUE(found);
    for (int index : {-1, 2}) {
        // The flag starts as true, so the check below passes only if the store itself writes false
        // for a bad index.
        found = true;
        EXPECT_EQ(store.GetWaterMark(index, &found).id, 0);
        EXPECT_FALSE(found) << index;
    }
    EXPECT_EQ(store.GetImageWaterMarks().size(), 0u) << "text and image watermarks are separate lists";
    // A list read from the store can be set back into it without losing entries.
    store.SetWaterMarks(store.GetWaterMarks());
    EXPECT_EQ(store.GetWaterMarks().size(), 2u);

    ArrayStruct<_HostPageNumInfo> footers;
    _HostPageNumInfo footer;
    footer.id = 9;
    footers.push_back(footer);
    store.SetPageNums(footers, 2);
    // Kind 3 has no list of its own: the entry set here must be dropped, and it must not end up in
    // the list of kind 2 or kind 0.
    store.SetPageNums(footers, 3);
    EXPECT_EQ(store.GetPageNums(2).size(), 1u);
    EXPECT_EQ(store.GetPageNums(0).size(), 0u);
    EXPECT_EQ(store.GetPageNums(3).size(), 0u);
    // With no entry to return, the getter gives a freshly built record, so callers see the default
    // font and position rather than blanks.
    const _HostPageNumInfo missing = store.GetPageNum(0, &found, 3);
    EXPECT_FALSE(found);
    EXPECT_EQ(missing.font, L"宋体") << "a new record's defaults";
    EXPECT_EQ(missing.position, L"21");
    // Clearing an unknown kind must leave the real lists alone; the footer of kind 2 is still
    // there afterwards.
    store.ClearPageNums(3);
    EXPECT_EQ(store.GetPageNums(2).size(), 1u);
    store.ClearAll();
    EXPECT_EQ(store.GetPageNums(2).size(), 0u);
    EXPECT_EQ(store.GetWaterMarks().size(), 0u);
}

// A list of n marks carries n as the id of each mark, so a reader can tell from any single entry
// whether it belongs to a list of that size. An id of 5 in a list of 3 would show two lists mixed.
TEST(AdvanFeaturesModule, AReadDuringAReplaceSeesOneWholeList) {
    CAdvanFeaturesModule store;
    auto listOf = [](int n) {
        ArrayStruct<_HostWaterMarkInfo> list;
        for (int i = 0; i < n; ++i) list.push_back(Mark(n));
        return list;
    };
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // Odd rounds store three marks and even rounds five, so neighbouring rounds differ in
            // length as well as content.
            store.SetImageWaterMarks(listOf(i % 2 ? 3 : 5));
            // Clearing now and then makes an empty list a valid thing to read as well; the
            // reader's inner loop then has nothing to compare.
            if (i % 7 == 0) store.ClearAll();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const auto list = store.GetImageWaterMarks();
        for (const auto& m : list)
            ASSERT_EQ(m.id, static_cast<int64_t>(list.size())) << "a list mixed of two";
        bool found = false;
        // Index 4 exists only in the list of five. The result is left unchecked because it depends
        // on timing; the call is here to run the single lookup against the writer.
        store.GetImageWaterMark(4, &found);
    }
    // The writer's loop ends only on this flag, so it has to be set before the join.
    stop = true;
    writer.join();
}

// ---- the status loop ----------------------------------------------------------------------

TEST(PrinterStatusTask, FaultTexts) {
    struct Row {
        uint32_t status;
        const wchar_t* text;
    };
    // Several bits can be set at once, and the rows fix which text wins: 0x88 holds 0x80 and 0x8
    // and gives the offline text, while 0x18 holds 0x10 and 0x8 and gives the general paper text
    // instead of the jam. A status without a text of its own, such as 0x400, gives an empty
    // string.
    for (const Row& r :
         {Row{0, L""}, Row{8, L"打印机卡纸"}, Row{0x88, L"打印机离线"},
          Row{0x18, L"打印机出现纸张问题，可能存在卡纸缺纸等情况"}, Row{0x400, L""},
          Row{0x20000, L"打印机碳粉不足"}, Row{0x800 | 0x400, L"打印机的出纸槽已满"}, Row{0x2000000, L""}})
        EXPECT_EQ(CPrinterStatusTask::GetPrinterErrorText(r.status), r.text) << std::hex << r.status;
}

// Writes messages as kind:id:status, with the description added if there is one, and a space
// between messages. A status message has kind 3 and a fault kind 10, as in "3:3:offline
// 10:3:offline:打印机离线".
std::string Messages(const std::vector<DeviceMessage>& messages) {
    std::string out;
    for (const auto& m : messages)
        out += (out.empty() ? "" : " ") + std::to_string(m.kind) + ":" + std::to_string(m.id) + ":" +
               Narrow(m.status.str()) + (m.description.IsEmpty() ? "" : ":" + Narrow(m.description.str()));
    return out;
}

// Runs the decision alone, without spooler or sender: the readings, the first-pass flag and the
// last known statuses go in, the messages come out, and the map is brought up to date.
TEST(PrinterStatusTask, WhatAPassSends) {
    auto reading = [](int64_t id, const wchar_t* stored, bool readable, uint32_t status) {
        PrinterStatusReading r;
        r.id = id;
        r.userId = L"10001";
        r.storedStatus = stored;
        r.readable = readable;
        r.spoolerStatus = status;
        return r;
    };
    struct Row {
        const char* name;
        std::vector<PrinterStatusReading> readings;
        bool first;
        std::map<int64_t, uint32_t> last;
        std::string messages;
        std::map<int64_t, uint32_t> after;
    };
    // In the second row printer 2 is stored as offline but reads 0, so online is sent; 0x80 and
    // 0x2000000 both count as offline, and so does an unreadable printer. Printer 5 is unreadable
    // but already stored as offline, so nothing is sent for it. In the third row printer 2 had
    // status 8 before, so its fault is not new.
    const std::vector<Row> rows = {
        {"the first pass reports every printer",
         {reading(1, L"online", true, 0), reading(2, L"offline", true, 0x400),
          reading(3, L"online", false, 0x80)},
         true,
         {},
         "3:1:online 3:2:online 3:3:offline",
         {{1, 0}, {2, 0x400}, {3, 0x80}}},
        {"later passes report differences only",
         {reading(1, L"online", true, 0), reading(2, L"offline", true, 0), reading(3, L"online", true, 0x80),
          reading(4, L"online", true, 0x2000000), reading(5, L"offline", false, 0x80)},
         false,
         {},
         "3:2:online 3:3:offline 3:4:offline",
         {{1, 0}, {2, 0}, {3, 0x80}, {4, 0x2000000}, {5, 0x80}}},
        {"a fault from 0 is reported once, with the reported state",
         {reading(1, L"online", true, 8), reading(2, L"online", true, 8), reading(3, L"online", true, 0x88)},
         false,
         {{1, 0}, {2, 8}, {3, 0}},
         "10:1:online:打印机卡纸 3:3:offline 10:3:offline:打印机离线",
         {{1, 8}, {2, 8}, {3, 0x88}}},
        {"a printer seen for the first time raises no fault",
         {reading(7, L"online", true, 8)},
         false,
         {},
         "",
         {{7, 8}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows are constant and DecideMessages writes the new statuses into the map, so it
        // works on a copy.
        std::map<int64_t, uint32_t> last = row.last;
        EXPECT_EQ(Messages(CPrinterStatusTask::DecideMessages(row.readings, row.first, &last)), row.messages);
        EXPECT_EQ(last, row.after);
    }
}

// Device messages as the push client would send them.
class RecordingSender : public IDeviceStatusSender {
public:
    bool SendDeviceStatus(int64_t id, const SOUI::SStringW& user, const SOUI::SStringW& status) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({DeviceMessage::Status, id, user, status, SOUI::SStringW()});
        return true;
    }
    bool SendDeviceUnnormal(int64_t id, const SOUI::SStringW& user, const SOUI::SStringW& status,
                            const SOUI::SStringW& description) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.push_back({DeviceMessage::Fault, id, user, status, description});
        return true;
    }
    // The messages since the last call.
    std::string Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out = Messages(m_sent);
        m_sent.clear();
        return out;
    }

private:
    // Guards m_sent, because a queued status task sends from its own thread while the test calls
    // Take.
    std::mutex m_mutex;
    std::vector<DeviceMessage> m_sent;
};

class StatusLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UsePrivateDataRoot("statusloop");
        const std::string runtime = testsupport::RunFolder("statusloop-run");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        // Set once before the first test of the suite, so its tests use this folder and not the
        // runtime folder of the signed-in desktop user.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    void SetUp() override {
        spooler = std::make_shared<platform::FakeSpooler>();
        local = std::make_unique<CPrinterModule>(spooler);
        SetDeviceStatusSender(&sender);
        UserInfo user;
        user.userId = "10001";
        user.fid = "TGT-test";
        CUserInfo::SetUserInfo(user, false);
        // The data root is shared by the whole suite, so the history a former test saved for this
        // user is emptied here. A leftover status 8 would otherwise suppress a fault the next test
        // expects.
        ASSERT_TRUE(CAppContext::GetInstance().SaveDeviceStatuses({}, "10001"));
    }
    void TearDown() override {
        // The registered sender is a member of the fixture, so it is unregistered before the
        // fixture goes away.
        SetDeviceStatusSender(nullptr);
        CUserInfo::ClearUserInfo();
        // Service mode lives in a process-wide object and would otherwise carry over into the next
        // test.
        CAppContext::GetInstance().SetServiceMode(false);
    }

    // A cloud printer hosted here whose local queue is name.
    void Host(int64_t id, const std::wstring& name, const wchar_t* cloudState = L"online") {
        _HostPrinterInfo p;
        p.id = id;
        p.userId = 10001;
        p.equipmentName = name;
        p.equipmentSn = L"sn-" + name;
        p.equipmentStatus = cloudState;
        // This computer's identifier is what marks the printer as hosted here; the passes skip
        // printers that carry another one.
        p.computerNo = CAppContext::GetInstance().GetDeviceUuid();
        hosted.push_back(p);
        // SetPrinters takes the whole list, so the printers added so far are kept in hosted and
        // handed over together.
        store.SetPrinters(hosted);
    }

    PrinterTaskContext Context() { return {&store, local.get()}; }

    // Each pass uses a new task object. What one pass knows of the one before can therefore come
    // only from the history saved for the user, not from members of the task.
    void Pass(bool first) { CPrinterStatusTask(nullptr, Context()).ReportPrinterStatus(&store, first); }

    std::shared_ptr<platform::FakeSpooler> spooler;
    std::unique_ptr<CPrinterModule> local;
    CHostPrintersModule store;
    std::vector<_HostPrinterInfo> hosted;
    RecordingSender sender;
};

TEST_F(StatusLoopTest, APrinterGoesFromOnlineToOfflineToAFault) {
    spooler->PutPrinter(platform::FakeSpooler::MakePrinter(L"Desk"));
    Host(501, L"Desk", L"offline");
    // Same queue name but another computer: a match by name alone would wrongly report 502 too.
    _HostPrinterInfo elsewhere;
    elsewhere.id = 502;
    elsewhere.equipmentName = L"Desk";
    elsewhere.computerNo = L"another-computer";
    hosted.push_back(elsewhere);
    store.SetPrinters(hosted);

    Pass(true);
    EXPECT_EQ(sender.Take(), "3:501:online") << "only printers hosted here";
    Pass(false);
    EXPECT_EQ(sender.Take(), "3:501:online") << "the store still says offline";

    hosted[0].equipmentStatus = L"online";  // as a list fetch would bring it
    store.SetPrinters(hosted);
    Pass(false);
    EXPECT_EQ(sender.Take(), "");

    spooler->SetPrinterStatus(L"Desk", 0x80);
    Pass(false);
    EXPECT_EQ(sender.Take(), "3:501:offline 10:501:offline:打印机离线");

    // The pass at status 0 sends nothing, as the store already says online, but it sets the
    // history back to 0. Without it the change from 0x80 to 0x8 would not start from 0 and the jam
    // would go unreported.
    spooler->SetPrinterStatus(L"Desk", 0);
    Pass(false);
    spooler->SetPrinterStatus(L"Desk", 0x8);
    Pass(false);
    EXPECT_EQ(sender.Take(), "10:501:online:打印机卡纸");
    Pass(false);
    EXPECT_EQ(sender.Take(), "") << "a fault that stays is not reported again";

    // The history is kept for the signed-in user: a pass of a new task (a
    // restart) does not report the standing fault again.
    EXPECT_EQ(CAppContext::GetInstance().LoadDeviceStatuses("10001"),
              (std::map<int64_t, uint32_t>{{501, 8}}));
    Pass(true);
    EXPECT_EQ(sender.Take(), "3:501:online");

    // A queue that is gone is offline.
    ASSERT_EQ(spooler->DeletePrinter(L"Desk"), platform::SpoolerError::Ok);
    Pass(false);
    EXPECT_EQ(sender.Take(), "3:501:offline");
}

TEST_F(StatusLoopTest, TheServiceLeavesThePassesToTheRunningDesktopProgram) {
    spooler->PutPrinter(platform::FakeSpooler::MakePrinter(L"Desk"));
    Host(601, L"Desk");
    CAppContext::GetInstance().SetServiceMode(true);
    // While this named event exists the desktop program counts as running, and a status task in
    // service mode sends nothing.
    auto desktop = platform::NamedObject::Create(L"Global\\ZarixPrinterStartEvent");
    ASSERT_TRUE(desktop);
    CAsyncTask queue;
    const int id = queue.PostTask(new CPrinterStatusTask(nullptr, Context()), true);
    EXPECT_EQ(queue.PostTask(new CPrinterStatusTask(nullptr, Context()), true), -1) << "one at a time";
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(sender.Take(), "");
    queue.Cancel(id, false);
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(2000))) << "a cancel wakes the wait";

    // Dropping the handle removes the event, so the next task finds no desktop program and reports
    // its first pass.
    desktop.reset();
    const int again = queue.PostTask(new CPrinterStatusTask(nullptr, Context()), true);
    // Take empties the sender on each try, which is fine here because only the arrival of some
    // message matters.
    ASSERT_TRUE(ustest::WaitUntil([&] { return !sender.Take().empty(); }));
    queue.Cancel(again, true);
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(2000)));
}

// Two child processes read, change and write the same history at the same time. Their keys never
// meet: 0 to 99 for the first and 1000 to 1099 for the second. An update written over the other's
// would leave fewer than 200 entries.
TEST_F(StatusLoopTest, TwoProcessesUpdatingTheStatusesAtOnceLoseNothing) {
    constexpr int kRounds = 100;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each process adds its own printers, one per round, to the same
            // user's history.
            bool ok = true;
            for (int i = 0; i < kRounds; ++i)
                ok &= CAppContext::GetInstance().UpdateDeviceStatuses(
                    "10001", [&](std::map<int64_t, uint32_t>& last) { last[child * 1000 + i] = i; });
            // _exit ends the child at once, so it does not go on with the remaining tests or run
            // the parent's exit handlers.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Read only after both children have ended, so the count is final; key 1099 must hold 99, the
    // value of the last round.
    const auto statuses = CAppContext::GetInstance().LoadDeviceStatuses("10001");
    EXPECT_EQ(statuses.size(), 2u * kRounds);
    EXPECT_EQ(statuses.at(1000 + kRounds - 1), static_cast<uint32_t>(kRounds - 1));
}

}  // namespace
