// The print queue's adapter: order and numbering by status, the row texts,
// icons and buttons, the events of the row buttons, the data operations
// with a selection standing, and a render of 200 jobs of every status.
#include <gtest/gtest.h>

#include "adapter_fixture.h"
#include "common/utility.h"
#include "desktop/adapter/printmcadapter.h"

using namespace SOUI;

namespace {

_PrintInfo Job(const wchar_t* no, const wchar_t* status, const wchar_t* sn = L"SN1") {
    _PrintInfo j;
    j.printNo = no;
    j.status = status;
    j.equipmentSn = sn;
    j.equipmentName = SStringW(L"Printer ") + sn;
    j.fileName = SStringW(L"file ") + no + L".pdf";
    j.createTime = L"2026-12-14 09:08:07";
    return j;
}

ArrayStruct<_PrintInfo> Jobs(std::initializer_list<_PrintInfo> list) {
    ArrayStruct<_PrintInfo> a;
    for (const auto& j : list) a.push_back(j);
    return a;
}

}  // namespace

class PrintQueue : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        ASSERT_TRUE(OpenAt(L"LAYOUT:XML_QUEUE"));
        list = Find<SMCListViewMuEx>(L"mclv_print_list");
        ASSERT_TRUE(list);
        queue = Attach<SMCListViewMuEx>(L"mclv_print_list", new CPrintMcAdapter);
        ASSERT_TRUE(queue);
    }
    std::vector<SStringW> Order() {
        std::vector<SStringW> out;
        for (const auto& j : queue->GetData()) out.push_back(j.printNo);
        return out;
    }
    SMCListViewMuEx* list = nullptr;
    CPrintMcAdapter* queue = nullptr;
};

TEST(PrintQueueLook, StatusTableAndTimeColumn) {
    struct Case {
        int status;
        const wchar_t* text;
        const wchar_t* skin;
        int group;
    } cases[] = {
        {-1, L"In preparation", L"skin_queue", 5},
        {0, L"In the queue (%d/%d)", L"skin_queue", 2},
        {1, L"Is the print", L"skin_printing", 1},
        {2, L"Printing succeeded", L"skin_success", 5},
        {3, L"Printing failed", L"skin_cancel", 5},
        {4, L"", L"skin_null", 5},
        {5, L"Waiting for sweeping code", L"skin_scan", 4},
        {6, L"Wait for the conversion", L"skin_convert", 3},
        {9, L"", L"skin_null", 5},
    };
    for (const auto& c : cases) {
        PrintQueueStatusLook look = PrintQueueStatusOf(c.status);
        EXPECT_STREQ(look.text, c.text) << c.status;
        EXPECT_STREQ(look.skin, c.skin) << c.status;
        EXPECT_EQ(look.group, c.group) << c.status;
    }
    EXPECT_STREQ(PrintQueueStatusOf(2).context, L"main");

    SYSTEMTIME now = CUtility::StringToSystemTime(L"2026-12-14 00:01:00");
    // Yesterday a minute before midnight is another calendar date.
    EXPECT_EQ(FormatQueueTime(CUtility::StringToSystemTime(L"2026-12-13 23:59:00"), now), L"2026-12-13");
    EXPECT_EQ(FormatQueueTime(CUtility::StringToSystemTime(L"2026-12-14 00:00:05"), now), L"00:00:05");
    EXPECT_EQ(FormatQueueTime(CUtility::StringToSystemTime(L"2025-12-14 10:00:00"), now), L"2025-12-14");
    // Fields that do not parse stay 0.
    EXPECT_EQ(FormatQueueTime(CUtility::StringToSystemTime(L"garbage"), now), L"0-00-00");
}

TEST_F(PrintQueue, SortsByStatusGroupAndNumbersQueuedJobsPerPrinter) {
    queue->SetData(Jobs({Job(L"a", L"3"), Job(L"b", L"0", L"P1"), Job(L"c", L"1"), Job(L"d", L"0", L"P2"),
                         Job(L"e", L"6"), Job(L"f", L"5"), Job(L"g", L"2"), Job(L"h", L"0", L"P1"),
                         Job(L"i", L"x"), Job(L"j", L"0", L"P1"), Job(L"k", L"9")}));
    // Printing, queued (in list order), converting, scan code, the rest; a
    // status that is not a number counts as queued.
    EXPECT_EQ(Order(),
              (std::vector<SStringW>{L"c", L"b", L"d", L"h", L"i", L"j", L"e", L"f", L"a", L"g", L"k"}));
    EXPECT_EQ(queue->GetQueueCount(L"P1"), 3);
    EXPECT_EQ(queue->GetQueueCount(L"P2"), 1);
    EXPECT_EQ(queue->GetQueueCount(L"SN1"), 1);  // "i"
    struct RowCase {
        int row;
        const wchar_t* status;
        bool topEnabled;
    } rows[] = {{1, L"In the queue (1/3)", false}, {2, L"In the queue (1/1)", false},
                {3, L"In the queue (2/3)", true},  {5, L"In the queue (3/3)", true},
                {0, L"Is the print", false},       {9, L"Printing succeeded", false}};
    for (const auto& r : rows) {
        SItemPanel* p = Row(list, r.row);
        ASSERT_TRUE(p) << r.row;
        EXPECT_EQ(Text(p, L"txt_status"), r.status) << r.row;
        EXPECT_EQ(!Child(p, L"btn_top")->IsDisabled(), r.topEnabled) << r.row;
    }
    // A new SetData counts afresh.
    queue->SetData(Jobs({Job(L"z", L"0", L"P1")}));
    EXPECT_EQ(queue->GetQueueCount(L"P1"), 1);
    EXPECT_EQ(Text(Row(list, 0), L"txt_status"), L"In the queue (1/1)");
}

TEST_F(PrintQueue, RowTextsIconsAndButtons) {
    _PrintInfo failed = Job(L"F1", L"3");
    failed.equipmentAlias = L"R&D printer";
    failed.statusDesc = L"Paper jam";
    failed.createTime = L"2020-01-02 03:04:05";
    _PrintInfo scan = Job(L"S1", L"5");
    _PrintInfo odd = Job(L"N1", L"4");
    odd.fileName = L"A&B.docx";
    queue->SetData(Jobs({failed, scan, odd}));
    ASSERT_EQ(Order(), (std::vector<SStringW>{L"S1", L"F1", L"N1"}));

    SItemPanel* p = Row(list, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(Text(p, L"txt_print_name"), L"R&&D printer");  // one "&" on screen
    EXPECT_EQ(Tip(p, L"txt_print_name"), L"R&&D printer");
    EXPECT_EQ(Text(p, L"txt_status"), L"Printing failed");
    EXPECT_EQ(Tip(p, L"txt_status"), L"Paper jam");
    EXPECT_FALSE(Shown(p, L"btn_top"));
    EXPECT_TRUE(Shown(p, L"btn_retry"));
    EXPECT_TRUE(Shown(p, L"btn_delete"));
    EXPECT_EQ(Text(p, L"txt_time"), L"2020-01-02");  // another day: the date
    EXPECT_EQ(Tip(p, L"txt_time"), L"2020-01-02 03:04:05");

    p = Row(list, 0);
    EXPECT_EQ(Text(p, L"txt_print_name"), L"Scan Print");
    EXPECT_EQ(Text(p, L"txt_status"), L"Waiting for sweeping code");
    EXPECT_TRUE(Shown(p, L"btn_top"));
    EXPECT_FALSE(Shown(p, L"btn_retry"));
    EXPECT_TRUE(Child(p, L"btn_top")->IsDisabled());

    p = Row(list, 2);
    EXPECT_EQ(Text(p, L"txt_status"), L"");
    EXPECT_EQ(Text(p, L"txt_name"), L"A&&B.docx");
    EXPECT_EQ(Tip(p, L"txt_status"), L"");

    // A job created now shows its time of day.
    _PrintInfo today = Job(L"T1", L"2");
    SYSTEMTIME now = CUtility::UnixMsToSystemTime(CUtility::GetTimestampMs());
    SStringW created;
    created.Format(L"%d-%02d-%02d 00:00:01", now.wYear, now.wMonth, now.wDay);
    today.createTime = created;
    queue->SetData(Jobs({today}));
    EXPECT_EQ(Text(Row(list, 0), L"txt_time"), L"00:00:01");
}

TEST_F(PrintQueue, RowButtonsRaiseTheirCodesWithThePrintNumber) {
    queue->SetData(Jobs({Job(L"Q1", L"0"), Job(L"Q2", L"0"), Job(L"F1", L"3")}));
    log.Clear();
    SItemPanel* p = Row(list, 1);
    Child(p, L"btn_top")->FireCommand();
    Child(p, L"btn_delete")->FireCommand();
    SItemPanel* failed = Row(list, 2);
    Child(failed, L"btn_retry")->FireCommand();
    auto clicks = log.Of(EventMCItemSubBtnClick::EventID);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_EQ(clicks[0].code, 0);
    EXPECT_EQ(clicks[0].text, L"Q2");
    EXPECT_EQ(clicks[0].sender, L"mclv_print_list");
    EXPECT_EQ(clicks[1].code, 1);
    EXPECT_EQ(clicks[1].text, L"Q2");
    EXPECT_TRUE(clicks[1].printInfo.printNo.IsEmpty());
    EXPECT_EQ(clicks[2].code, 4);
    EXPECT_EQ(clicks[2].text, L"F1");
    EXPECT_EQ(clicks[2].printInfo.printNo, L"F1");
    EXPECT_EQ(clicks[2].printInfo.fileName, L"file F1.pdf");

    // Binding again does not subscribe twice: one click, one event.
    list->UpdateVisibleItems();
    host->UpdateWindow();
    log.Clear();
    Child(Row(list, 1), L"btn_delete")->FireCommand();
    EXPECT_EQ(log.Of(EventMCItemSubBtnClick::EventID).size(), 1u);

    // A button whose row is gone raises nothing.
    SWindow* stale = Child(Row(list, 2), L"btn_retry");
    queue->Delete(L"F1");
    log.Clear();
    stale->SetUserData(2);
    stale->FireCommand();
    EXPECT_TRUE(log.Of(EventMCItemSubBtnClick::EventID).empty());

    // The check box toggles the row's selection.
    Child(Row(list, 0), L"check")->FireCommand();
    EXPECT_EQ(list->GetSelList(), std::vector<int>{0});
    Child(Row(list, 0), L"check")->FireCommand();
    EXPECT_TRUE(list->GetSelList().empty());
}

TEST_F(PrintQueue, DataChangesCountsAndSelection) {
    queue->SetData(Jobs({Job(L"A", L"0"), Job(L"b", L"1"), Job(L"C", L"2")}));
    ASSERT_EQ(Order(), (std::vector<SStringW>{L"b", L"A", L"C"}));
    auto counts = log.Of(EventMCItemCountChange::EventID);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back().count, 3);

    // UpdateItem matches printNo exactly; Delete ignores letter case but
    // finds nothing for an unknown printNo.
    log.Clear();
    EXPECT_FALSE(queue->Delete(L"Z"));
    EXPECT_TRUE(log.Of(EventMCItemCountChange::EventID).empty());
    _PrintInfo upper = Job(L"c", L"3");
    EXPECT_FALSE(queue->UpdateItem(upper));
    upper.printNo = L"C";
    EXPECT_TRUE(queue->UpdateItem(upper));
    EXPECT_EQ(queue->GetData()[2].status, L"3");  // updated in place, not re-sorted
    EXPECT_EQ(Text(Row(list, 2), L"txt_status"), L"Printing failed");

    // A selection kept across a refresh: rows found again by print number.
    list->SetSelList({{1, L"A"}, {2, L"C"}}, true);
    auto selected = queue->GetSelectedPrintNos();
    EXPECT_EQ(selected, (std::map<int, SStringW>{{1, L"A"}, {2, L"C"}}));
    EXPECT_EQ(queue->GetSelectedItems().size(), 2u);
    queue->SetData(Jobs({Job(L"C", L"1"), Job(L"N", L"0"), Job(L"A", L"0")}));
    queue->GetIndexesOfPrintNos(selected);
    EXPECT_EQ(selected, (std::map<int, SStringW>{{0, L"C"}, {2, L"A"}}));
    EXPECT_TRUE(queue->Delete(L"c"));
    EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, 2);
    queue->GetIndexesOfPrintNos(selected);
    EXPECT_EQ(selected, (std::map<int, SStringW>{{1, L"A"}}));
    // The list dropped the selected rows that no longer exist.
    for (int row : list->GetSelList()) EXPECT_LT(row, queue->getCount());

    _PrintInfo paid = Job(L"P", L"0");
    paid.orderNo = L"O-1";
    paid.equipmentId = 7;
    EXPECT_TRUE(queue->AddItem(paid));
    EXPECT_EQ(queue->GetPaidPrintNos(), (std::map<int, SStringW>{{2, L"P"}}));
    EXPECT_EQ(queue->CountJobsOfPrinter(7), 1);
    EXPECT_EQ(queue->CountJobsOfPrinter(0), 2);
    list->SetDisabledList(queue->GetPaidPrintNos());
    EXPECT_TRUE(Child(Row(list, 2), L"check")->IsDisabled());
    EXPECT_FALSE(Child(Row(list, 1), L"check")->IsDisabled());

    // After deletes and additions each print number still finds its row;
    // one listed twice changes in its first row, then, once that row is
    // gone, in the other.
    paid.status = L"3";
    EXPECT_TRUE(queue->UpdateItem(paid));
    EXPECT_EQ(queue->GetData()[2].status, L"3");
    EXPECT_TRUE(queue->AddItem(Job(L"A", L"0")));
    EXPECT_TRUE(queue->UpdateItem(Job(L"A", L"6")));
    EXPECT_EQ(queue->GetData()[1].status, L"6");
    EXPECT_EQ(queue->GetData()[3].status, L"0");
    EXPECT_TRUE(queue->Delete(L"A"));
    EXPECT_TRUE(queue->UpdateItem(Job(L"A", L"2")));
    ASSERT_EQ(Order(), (std::vector<SStringW>{L"N", L"P", L"A"}));
    EXPECT_EQ(queue->GetData()[2].status, L"2");
}

TEST_F(PrintQueue, RendersTwoHundredJobsOfEveryStatus) {
    ArrayStruct<_PrintInfo> jobs;
    const wchar_t* statuses[] = {L"-1", L"0", L"1", L"2", L"3", L"4", L"5", L"6"};
    for (int i = 0; i < 200; ++i) {
        SStringW no;
        no.Format(L"J%03d", i);
        SStringW sn;
        sn.Format(L"SN%d", i % 3);
        jobs.push_back(Job(no.c_str(), statuses[i % 8], sn.c_str()));
    }
    queue->SetData(jobs);
    EXPECT_EQ(queue->getCount(), 200);
    host->UpdateWindow();
    std::string top = Keep("queue-200-top");
    // The first rows are the 25 printing jobs: green status icons.
    SItemPanel* first = Row(list, 0);
    ASSERT_TRUE(first);
    SWindow* icon = Child(first, L"img_status");
    CRect rc = icon->GetWindowRect();
    CRect onHost = first->GetItemRect();
    rc.OffsetRect(onHost.left, onHost.top);
    EXPECT_GT(CountColour(rc, RGB(0x20, 0xb0, 0x40)), rc.Width() * rc.Height() / 2) << top;

    // The middle groups: queued jobs (blue), then converting (orange) and
    // waiting for a scan code (purple).
    struct Band {
        int row;
        COLORREF colour;
        const char* name;
    } bands[] = {{40, RGB(0x20, 0x60, 0xe0), "queue-200-queued"},
                 {60, RGB(0xf0, 0x90, 0x10), "queue-200-converting"},
                 {85, RGB(0x90, 0x30, 0xc0), "queue-200-scan"}};
    for (const auto& b : bands) {
        SItemPanel* p = Row(list, b.row);
        ASSERT_TRUE(p) << b.row;
        std::string png = Keep(b.name);
        CRect item = p->GetItemRect();
        CRect st = Child(p, L"img_status")->GetWindowRect();
        st.OffsetRect(item.left, item.top);
        EXPECT_GT(CountColour(st, b.colour), st.Width() * st.Height() / 2) << png;
    }
    EXPECT_EQ(Text(Row(list, 25), L"txt_status"), L"In the queue (1/9)");
    EXPECT_EQ(Text(Row(list, 49), L"txt_status").str(), L"In the queue (9/9)");

    // Scrolled to the end: the last group holds failed jobs with the orange
    // retry button and no top button, succeeded jobs in teal.
    list->EnsureVisible(199);
    host->UpdateWindow();
    std::string bottom = Keep("queue-200-bottom");
    int failedRow = -1;
    for (int r = 199; r > 150 && failedRow < 0; --r)
        if (queue->GetData()[static_cast<size_t>(r)].status == L"3") failedRow = r;
    ASSERT_GT(failedRow, 0);
    SItemPanel* p = Row(list, failedRow);
    ASSERT_TRUE(p);
    CRect item = p->GetItemRect();
    CRect retry = Child(p, L"btn_retry")->GetWindowRect();
    retry.OffsetRect(item.left, item.top);
    EXPECT_GT(CountColour(retry, RGB(0xff, 0x80, 0x00)), retry.Width() * retry.Height() / 2) << bottom;
    CRect status = Child(p, L"img_status")->GetWindowRect();
    status.OffsetRect(item.left, item.top);
    EXPECT_GT(CountColour(status, RGB(0xe0, 0x20, 0x20)), status.Width() * status.Height() / 2) << bottom;
}

namespace {

// n queued jobs "J000".."J<n-1>" on one printer, in that order.
ArrayStruct<_PrintInfo> NumberedJobs(int n) {
    ArrayStruct<_PrintInfo> jobs;
    for (int i = 0; i < n; ++i) {
        SStringW no;
        no.Format(L"J%03d", i);
        jobs.push_back(Job(no.c_str(), L"0"));
    }
    return jobs;
}

}  // namespace

// Delete takes the first job whose print number matches ignoring letter
// case; the updates and the lookups of rows match it exactly.
TEST_F(PrintQueue, DeleteIgnoresLetterCaseWhereUpdatesAndRowLookupsDoNot) {
    queue->SetData(Jobs({Job(L"p-1", L"0"), Job(L"P-1", L"0"), Job(L"Q", L"0")}));
    ASSERT_EQ(Order(), (std::vector<SStringW>{L"p-1", L"P-1", L"Q"}));
    EXPECT_TRUE(queue->UpdateItem(Job(L"P-1", L"3")));
    EXPECT_EQ(queue->GetData()[0].status, L"0");
    EXPECT_EQ(queue->GetData()[1].status, L"3");
    std::map<int, SStringW> rows = {{5, L"P-1"}, {6, L"q"}};
    queue->GetIndexesOfPrintNos(rows);
    EXPECT_EQ(rows, (std::map<int, SStringW>{{1, L"P-1"}}));

    EXPECT_TRUE(queue->Delete(L"P-1"));  // the first in order: "p-1"
    EXPECT_EQ(Order(), (std::vector<SStringW>{L"P-1", L"Q"}));
    EXPECT_FALSE(queue->UpdateItem(Job(L"p-1", L"1")));
    EXPECT_TRUE(queue->Delete(L"q"));
    EXPECT_TRUE(queue->Delete(L"p-1"));
    EXPECT_TRUE(Order().empty());
    EXPECT_FALSE(queue->Delete(L"p-1"));
}

TEST_F(PrintQueue, DeleteKeepsTheOtherRowsInOrderWhereverTheJobSat) {
    struct Case {
        const char* label;
        int jobs;
        int row;  // the deleted job's row
    } cases[] = {{"first", 5, 0}, {"middle", 5, 2}, {"last", 5, 4}, {"the only one", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ArrayStruct<_PrintInfo> jobs = NumberedJobs(c.jobs);
        queue->SetData(jobs);
        log.Clear();
        ASSERT_TRUE(queue->Delete(jobs[static_cast<size_t>(c.row)].printNo));
        std::vector<SStringW> want;
        for (int i = 0; i < c.jobs; ++i)
            if (i != c.row) want.push_back(jobs[static_cast<size_t>(i)].printNo);
        EXPECT_EQ(Order(), want);
        ASSERT_EQ(queue->getCount(), c.jobs - 1);
        EXPECT_EQ(log.Of(EventMCItemCountChange::EventID).back().count, c.jobs - 1);
        // Each row shows its own job, its numbering as before the delete,
        // and its buttons name it.
        for (int r = 0; r < queue->getCount(); ++r) {
            SItemPanel* p = Row(list, r);
            ASSERT_TRUE(p) << r;
            const int was = r < c.row ? r : r + 1;
            EXPECT_EQ(Text(p, L"txt_name"), jobs[static_cast<size_t>(was)].fileName) << r;
            SStringW status;
            status.Format(L"In the queue (%d/%d)", was + 1, c.jobs);
            EXPECT_EQ(Text(p, L"txt_status"), status) << r;
            log.Clear();
            Child(p, L"btn_delete")->FireCommand();
            ASSERT_EQ(log.Of(EventMCItemSubBtnClick::EventID).size(), 1u) << r;
            EXPECT_EQ(log.Of(EventMCItemSubBtnClick::EventID)[0].text, want[static_cast<size_t>(r)]) << r;
        }
        std::map<int, SStringW> rows;
        for (size_t i = 0; i < want.size(); ++i) rows[static_cast<int>(i) + 7] = want[i];
        queue->GetIndexesOfPrintNos(rows);
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[static_cast<int>(i)], want[i]);
        EXPECT_FALSE(queue->Delete(jobs[static_cast<size_t>(c.row)].printNo));
    }
    EXPECT_TRUE(Order().empty());
    EXPECT_TRUE(queue->AddItem(Job(L"N", L"0")));
    EXPECT_EQ(Order(), std::vector<SStringW>{L"N"});
}

// Long runs of deletes, additions and status changes against a plain list
// of the same jobs: the rows, the lookups by print number and the counts
// the main window shows (jobs, paid jobs and their rows, jobs per printer)
// agree after every step, across the dropping of empty slots and a reload.
TEST_F(PrintQueue, RowsAndCountsFollowAddsStatusChangesDeletesAndReload) {
    std::vector<_PrintInfo> model;
    auto make = [](int i) {
        SStringW no;
        no.Format(L"M%04d", i);
        _PrintInfo j = Job(no.c_str(), L"0");
        j.equipmentId = i % 3;
        if (i % 4 == 1) j.orderNo.Format(L"O-%d", i);
        return j;
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(queue->getCount(), static_cast<int>(model.size()));
        const ArrayStruct<_PrintInfo> shown = queue->GetData();
        std::map<int, SStringW> paid, all;
        int perPrinter[3] = {0, 0, 0};
        for (size_t r = 0; r < model.size(); ++r) {
            ASSERT_EQ(shown[r].printNo, model[r].printNo) << r;
            EXPECT_EQ(shown[r].status, model[r].status) << r;
            if (!model[r].orderNo.IsEmpty()) paid[static_cast<int>(r)] = model[r].printNo;
            all[static_cast<int>(r) + 1000] = model[r].printNo;
            ++perPrinter[model[r].equipmentId];
        }
        EXPECT_EQ(queue->GetPaidPrintNos(), paid);
        for (int id = 0; id < 3; ++id) EXPECT_EQ(queue->CountJobsOfPrinter(id), perPrinter[id]) << id;
        queue->GetIndexesOfPrintNos(all);
        ASSERT_EQ(all.size(), model.size());
        for (const auto& [row, no] : all) EXPECT_EQ(model[static_cast<size_t>(row)].printNo, no) << row;
        // The last row on screen is the model's last job.
        if (!model.empty()) {
            EXPECT_EQ(Text(Row(list, static_cast<int>(model.size()) - 1), L"txt_name"),
                      model.back().fileName);
        }
    };

    ArrayStruct<_PrintInfo> start;
    for (int i = 0; i < 200; ++i) start.push_back(make(i));
    model.assign(start.begin(), start.end());
    queue->SetData(start);
    check("loaded");

    int next = 200;
    for (int k = 0; k < 170; ++k) {
        // Deletes at rows spread over the queue, an addition every third
        // step and a status change (with a new pay order) every fifth.
        const size_t row = (static_cast<size_t>(k) * 37) % model.size();
        ASSERT_TRUE(queue->Delete(model[row].printNo));
        model.erase(model.begin() + static_cast<long>(row));
        if (k % 3 == 0) {
            model.push_back(make(next++));
            ASSERT_TRUE(queue->AddItem(model.back()));
        }
        if (k % 5 == 0) {
            _PrintInfo changed = model[model.size() / 2];
            changed.status = L"3";
            changed.orderNo = changed.orderNo.IsEmpty() ? SStringW(L"O-new") : SStringW();
            changed.equipmentId = (changed.equipmentId + 1) % 3;
            ASSERT_TRUE(queue->UpdateItem(changed));
            model[model.size() / 2] = changed;
        }
        if (k % 10 == 0 || model.size() < 60) check("after deletes");
    }
    check("after every delete");

    // A full reload counts afresh.
    ArrayStruct<_PrintInfo> reload;
    for (int i = 0; i < 9; ++i) reload.push_back(make(500 + i));
    queue->SetData(reload);
    model.assign(reload.begin(), reload.end());
    check("reloaded");
    while (!model.empty()) {
        ASSERT_TRUE(queue->Delete(model.front().printNo));
        model.erase(model.begin());
        check("emptied");
    }
}
