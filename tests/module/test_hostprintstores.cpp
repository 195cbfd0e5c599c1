// The host-printing stores without a cloud or a print server: the job store
// and its journal, the host printers store, the leaflet batches and the
// local printer module over the fake spooler.  The threaded cases run in the
// ThreadSanitizer pass.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/appcontext.h"
#include "common/md5.h"
#include "common/textencoding.h"
#include "module/conductprintmodule.h"
#include "module/hostprintersmodule.h"
#include "module/hostprintjournal.h"
#include "module/hostprintmodule.h"
#include "module/printermodule.h"
#include "platform/soui/core/stranslator.h"
#include "platform/spooler/fakespooler.h"

namespace fs = std::filesystem;
using SOUI::SStringW;

namespace {

_PrintInfo Job(const wchar_t* printNo, int64_t equipmentId) {
    _PrintInfo job;
    job.printNo = printNo;
    job.equipmentId = equipmentId;
    job.status = L"0";
    return job;
}

std::vector<std::wstring> PrintNos(const std::vector<_PrintInfo>& jobs) {
    std::vector<std::wstring> out;
    for (const auto& j : jobs) out.push_back(j.printNo.str());
    return out;
}

// The queue name is made from the serial, so serial "abc" gives "queue-abc". A shareId other than
// 0 makes the record one that IsPrinterExist finds by that id when its second argument is true.
_HostPrinterInfo Printer(int64_t id, const wchar_t* sn, int64_t shareId = 0) {
    _HostPrinterInfo p;
    p.id = id;
    p.equipmentSn = sn;
    p.equipmentName = std::wstring(L"queue-") + sn;
    p.shareEquipmentId = shareId;
    return p;
}

// A folder that lives as long as the test. Declare it before the journals that write into it:
// locals are destroyed in reverse order, so the journals are gone before remove_all runs.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        path_ = fs::path(testing::TempDir()) / (tag + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::wstring W(const std::string& name) const { return Utf8ToWide((path_ / name).string()); }
    std::string A(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The Chinese language pack, as the programs load it.
void UseLanguagePack() {
    // Both statics live until the program ends, because SetTranslator takes the address of the
    // translator. The pack is loaded on the first call, and a failed load is remembered too: later
    // calls fail at the ASSERT instead of trying again.
    static SOUI::STranslator translator;
    static bool loaded = [] {
        const char* source = getenv("ZARIX_SOURCE_DIR");
        std::string path = std::string(source ? source : ".") + "/resources/translation/lang_cn.xml";
        return translator.LoadFromFile(path);
    }();
    ASSERT_TRUE(loaded);
    SOUI::SetTranslator(&translator);
}

}  // namespace

// ---- the job store ------------------------------------------------------------

TEST(HostPrintModule, KeepsListOrderPerPrinterAndRemovesOnlyTheFirstOfAName) {
    CHostPrintModule store;
    // Two printers interleaved and A1 given twice to printer 1: one list shows the split by
    // printer, the kept order and the kept duplicate.
    store.SetPrintInfos({Job(L"A1", 1), Job(L"B1", 2), Job(L"A2", 1), Job(L"A1", 1), Job(L"B2", 2)});
    EXPECT_EQ(PrintNos(store.GetPrintInfos(1)), (std::vector<std::wstring>{L"A1", L"A2", L"A1"}));
    EXPECT_EQ(PrintNos(store.GetPrintInfos(2)), (std::vector<std::wstring>{L"B1", L"B2"}));
    EXPECT_TRUE(store.GetPrintInfos(3).empty());

    // Five jobs are stored; this takes the first A1 and leaves the one after A2, so four remain.
    // The two calls below match nothing and must not lower that count.
    store.RemovePrintInfo(SStringW(L"A1"));
    EXPECT_EQ(PrintNos(store.GetPrintInfos(1)), (std::vector<std::wstring>{L"A2", L"A1"}));
    store.RemovePrintInfo(Job(L"nope", 1));
    store.RemovePrintInfo(SStringW(L"a2"));  // names are compared exactly
    EXPECT_EQ(store.GetPrintInfoCount(), 4);

    store.SetPrintInfos({});
    EXPECT_EQ(store.GetPrintInfoCount(), 0);
}

TEST(HostPrintModule, LeavesOutJobsTheJournalHoldsSoTheyAreNeverPrintedTwice) {
    TempFolder dir("hostprint-store");
    CHostPrintJournal journal(dir.W("journal"));
    CHostPrintModule store;
    store.SetJournal(&journal);

    HostPrintJournalEntry taken;
    taken.printNo = L"P2";
    taken.equipmentId = 1;
    // The job is already at the print server as job 7: printing P2 again because the cloud lists
    // it would give a second copy. The entry in the journal is what hides it, leaving P1 and P3 in
    // their order.
    taken.step = HostPrintStep::Spooled;
    taken.cupsJobId = 7;
    ASSERT_TRUE(journal.Record(taken));

    // The cloud still lists P2 as waiting (its status not yet applied).
    store.SetPrintInfos({Job(L"P1", 1), Job(L"P2", 1), Job(L"P3", 1)});
    EXPECT_EQ(PrintNos(store.GetAllPrintInfos()), (std::vector<std::wstring>{L"P1", L"P3"}));
}

// A job list only reads the journal: whatever the list says of a job whose
// status went out (delivered, or lost long ago), its entry changes only by
// the host-print task, which asks the cloud.
TEST(HostPrintModule, AJobListWritesNothingToTheJournal) {
    TempFolder dir("hostprint-store-list");
    CHostPrintJournal journal(dir.W("j"));
    CHostPrintModule store;
    store.SetJournal(&journal);
    auto sent = [&](const wchar_t* printNo, HostPrintStep step, int64_t at) {
        HostPrintJournalEntry e;
        e.printNo = printNo;
        e.equipmentId = 1;
        e.step = step;
        e.finalStatus = L"2";
        e.reportedAtMs = at;
        ASSERT_TRUE(journal.Record(e));
    };
    const int64_t longAgo = 1'000'000;  // far beyond any grace time
    // Three ways a list can differ from the journal: Gone is reported and no longer listed, Lost
    // is reported and still listed, Unconfirmed stands at Finished and is still listed.
    sent(L"Gone", HostPrintStep::Reported, longAgo);
    sent(L"Lost", HostPrintStep::Reported, longAgo);
    sent(L"Unconfirmed", HostPrintStep::Finished, longAgo);
    // The file is compared byte for byte, which also catches a rewrite or an extra line that would
    // leave the entries reading the same.
    std::ifstream before(dir.A("j"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

    for (int list = 0; list < 3; ++list)
        store.SetPrintInfos({Job(L"Lost", 1), Job(L"Unconfirmed", 1), Job(L"New", 1)});
    // Lost and Unconfirmed stay hidden although the cloud lists them and their report time is long
    // past: age alone does not put a job back in the list.
    EXPECT_EQ(PrintNos(store.GetAllPrintInfos()), std::vector<std::wstring>{L"New"});
    std::ifstream after(dir.A("j"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), file);
    HostPrintJournalEntry e;
    ASSERT_TRUE(journal.Find(L"Gone", &e));
    EXPECT_EQ(e.step, HostPrintStep::Reported);
    ASSERT_TRUE(journal.Find(L"Lost", &e));
    EXPECT_EQ(e.step, HostPrintStep::Reported);
}

// ---- the journal ------------------------------------------------------------------

TEST(HostPrintJournal, StepsSurviveARestartPrivatelyAndACutLastLineIsIgnored) {
    TempFolder dir("hostprint-journal");
    const std::wstring path = dir.W("HostPrint.journal");
    {
        CHostPrintJournal journal(path);
        ASSERT_TRUE(journal.IsDurable());
        HostPrintJournalEntry e;
        e.printNo = L"P1";
        e.equipmentId = 42;
        // Job text with quotes and Chinese letters: it is JSON carried inside a journal line that
        // is JSON itself, so it has to be escaped on writing and come back byte for byte.
        e.jobJson = "{\"printNo\":\"P1\",\"fileName\":\"报告.pdf\"}";
        ASSERT_TRUE(journal.Record(e));
        // A second Record for the same number supersedes the first: after the reload P1 must stand
        // at Created with job 12, and keep the printer id and job text that both records carried.
        e.step = HostPrintStep::Created;
        e.cupsJobId = 12;
        e.printerName = L"Office";
        ASSERT_TRUE(journal.Record(e));
        HostPrintJournalEntry other;
        other.printNo = L"P2";
        other.equipmentId = 43;
        ASSERT_TRUE(journal.Record(other));
        ASSERT_TRUE(journal.Remove(L"P2"));
    }
    struct stat st {};
    ASSERT_EQ(stat(dir.A("HostPrint.journal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A crash in the middle of a line.
    std::ofstream(dir.A("HostPrint.journal"), std::ios::app) << "{\"printNo\":\"P1\",\"step\":5,\"equip";

    // The cut line claims step 5 for P1. It has no end, so it must be passed over as a whole and
    // the last complete line, Created with job 12, must count.
    CHostPrintJournal again(path);
    HostPrintJournalEntry read;
    ASSERT_TRUE(again.Find(L"P1", &read));
    EXPECT_EQ(read.step, HostPrintStep::Created);
    EXPECT_EQ(read.cupsJobId, 12);
    EXPECT_EQ(read.printerName, L"Office");
    EXPECT_EQ(read.equipmentId, 42);
    EXPECT_EQ(read.jobJson, "{\"printNo\":\"P1\",\"fileName\":\"报告.pdf\"}");
    EXPECT_FALSE(again.Contains(L"P2"));
    // Writing goes on after the cut line.
    read.step = HostPrintStep::Finished;
    read.finalStatus = L"2";
    ASSERT_TRUE(again.Record(read));
    // A third reader shows that the Finished line was not glued to the cut text. Glued, the two
    // would be one unreadable line and P1 would still read as Created.
    CHostPrintJournal third(path);
    ASSERT_TRUE(third.Find(L"P1", &read));
    EXPECT_EQ(read.step, HostPrintStep::Finished);
}

TEST(HostPrintJournal, AnotherProcessSeesEachStepAndCompactionKeepsTheLiveEntries) {
    TempFolder dir("hostprint-journal2");
    const std::wstring path = dir.W("j");
    // Both objects open the path before anything is recorded, so what the reader answers later
    // cannot come from its opening read: it has to notice the writer's changes in the file.
    CHostPrintJournal writer(path);
    CHostPrintJournal reader(path);  // as the other program would
    HostPrintJournalEntry e;
    e.printNo = L"keep";
    ASSERT_TRUE(writer.Record(e));
    EXPECT_TRUE(reader.Contains(L"keep"));
    // Many short-lived entries make the file compact itself.
    for (int i = 0; i < 300; ++i) {
        // 300 rounds make 600 changes. Under 20000 bytes that leaves about 33 bytes for each, so
        // the size check below holds because the file is rewritten along the way, with "keep" as
        // its one lasting entry.
        HostPrintJournalEntry t;
        t.printNo = L"T" + std::to_wstring(i);
        ASSERT_TRUE(writer.Record(t));
        ASSERT_TRUE(writer.Remove(t.printNo));
    }
    EXPECT_LT(fs::file_size(dir.A("j")), 20000u);
    // The writer has replaced the file the reader had opened. The reader must turn to the new one,
    // or it would miss later steps and write its own where nobody reads them.
    EXPECT_TRUE(reader.Contains(L"keep"));
    EXPECT_FALSE(reader.Contains(L"T299"));
    e.step = HostPrintStep::Reported;
    ASSERT_TRUE(reader.Record(e));  // after the writer replaced the file
    HostPrintJournalEntry seen;
    ASSERT_TRUE(writer.Find(L"keep", &seen));
    EXPECT_EQ(seen.step, HostPrintStep::Reported);
}

TEST(HostPrintJournal, ACreatedStepLeftUnflushedIsInTheFileAtOnceAndFlushedBesideOtherSteps) {
    TempFolder dir("hostprint-journal4");
    const std::wstring path = dir.W("j");
    CHostPrintJournal journal(path);
    CHostPrintJournal reader(path);  // as a restarted process would read it
    HostPrintJournalEntry created;
    created.printNo = L"P1";
    created.step = HostPrintStep::Created;
    created.cupsJobId = 7;
    // RecordUnflushed puts the line in the file without waiting for the disk, so another journal
    // on the path sees it at once; FlushToDisk does the waiting later.
    ASSERT_TRUE(journal.RecordUnflushed(created));
    HostPrintJournalEntry seen;
    ASSERT_TRUE(reader.Find(L"P1", &seen));
    EXPECT_EQ(seen.step, HostPrintStep::Created);
    EXPECT_EQ(seen.cupsJobId, 7);
    // The flush runs on another thread while this one goes on recording,
    // and compacting, the other jobs' steps.
    std::atomic<int> flushed{0};
    // Twenty flushes run while the loop below appends and replaces the file. One that meets a file
    // just replaced must still succeed, hence exactly 20 successes.
    std::thread flusher([&] {
        for (int i = 0; i < 20; ++i) flushed += journal.FlushToDisk() ? 1 : 0;
    });
    for (int i = 0; i < 300; ++i) {
        HostPrintJournalEntry t;
        t.printNo = L"T" + std::to_wstring(i);
        ASSERT_TRUE(journal.Record(t));
        ASSERT_TRUE(journal.Remove(t.printNo));
    }
    flusher.join();
    EXPECT_EQ(flushed.load(), 20);
    CHostPrintJournal again(path);
    ASSERT_TRUE(again.Find(L"P1", &seen));
    EXPECT_EQ(seen.cupsJobId, 7);
    EXPECT_FALSE(again.Contains(L"T299"));
}

TEST(HostPrintJournal, WithoutADataRootStepsAreKeptInMemory) {
    CHostPrintJournal journal(L"");
    EXPECT_FALSE(journal.IsDurable());
    HostPrintJournalEntry e;
    e.printNo = L"P";
    // Record returns false here although the entry is kept: its result says whether the step is on
    // disk, not whether it is known. A caller must not take false for a lost entry.
    EXPECT_FALSE(journal.Record(e));
    EXPECT_TRUE(journal.Contains(L"P"));
    EXPECT_FALSE(journal.FlushToDisk()) << "nothing reached a disk";
}

// ---- the host printers store ---------------------------------------------------------

TEST(HostPrintersModule, FindsBySerialAndIdExactlyAndUpdatesEveryRecordOfASerial) {
    CHostPrintersModule store;
    // A lookup that finds nothing gives a record with id 0, so 0 is the sign for not found and no
    // real printer may have it.
    EXPECT_EQ(store.FindPrinterById(1).id, 0);
    EXPECT_EQ(store.GetLocalPrinterCount(), 0);
    store.SetPrinters({Printer(1, L"abc"), Printer(2, L"ABC"), Printer(3, L"abc", 99)});
    EXPECT_EQ(store.FindPrinterBySn(L"abc").id, 1);
    EXPECT_EQ(store.FindPrinterBySn(L"ABC").id, 2);
    EXPECT_EQ(store.FindPrinterBySn(L"aBc").id, 0);

    // Id 7 is in no record: the update is matched by serial, so records 1 and 3 take the new alias
    // and ABC keeps its own. An unknown serial adds nothing, and the size stays 3.
    _HostPrinterInfo update = Printer(7, L"abc");
    update.equipmentAlias = L"renamed";
    store.UpdatePrinter(update);
    store.UpdatePrinter(Printer(8, L"none"));
    std::vector<_HostPrinterInfo> all = store.GetPrinters();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].equipmentAlias, L"renamed");
    EXPECT_EQ(all[1].equipmentAlias, L"");
    EXPECT_EQ(all[2].equipmentAlias, L"renamed");

    store.SetPrinters({Printer(1, L"a"), Printer(3, L"c", 99)});
    EXPECT_TRUE(store.IsPrinterExist(1));
    EXPECT_FALSE(store.IsPrinterExist(99));
    EXPECT_TRUE(store.IsPrinterExist(99, true));
}

TEST(HostPrintersModule, CountsThePrintersOfThisComputer) {
    CHostPrintersModule store;
    _HostPrinterInfo here = Printer(1, L"h");
    here.computerNo = CAppContext::GetInstance().GetDeviceUuid(false);
    _HostPrinterInfo elsewhere = Printer(2, L"e");
    elsewhere.computerNo = L"another-computer";
    store.SetPrinters({here, elsewhere});
    EXPECT_EQ(store.GetLocalPrinterCount(), 1);
    ASSERT_EQ(store.GetLocalPrinters().size(), 1u);
    EXPECT_EQ(store.GetLocalPrinters()[0].id, 1);
}

TEST(HostPrintersModule, ARefreshIsSeenWholeOrNotAtAll) {
    CHostPrintersModule store;
    std::vector<_HostPrinterInfo> three, five;
    // The two lists share ids 1 to 3. Whatever moment a reader hits, it must count 3 or 5 records
    // and find id 2; another answer would mean a list caught half replaced.
    for (int i = 1; i <= 5; ++i) {
        if (i <= 3) three.push_back(Printer(i, L"s"));
        five.push_back(Printer(i, L"s"));
    }
    store.SetPrinters(three);
    std::atomic<bool> stop{false};
    std::atomic<int> partial{0};
    std::atomic<int> missing{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                size_t n = store.GetPrinters().size();
                if (n != 3 && n != 5) ++partial;
                if (!store.IsPrinterExist(2)) ++missing;
            }
        });
    }
    const uint64_t before = store.GetGeneration();
    // The first round sets five and the next three, so each call changes the length. Each must
    // also raise the generation by exactly one: 300 calls, 300 more.
    for (int i = 0; i < 300; ++i) store.SetPrinters(i % 2 ? three : five);
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(partial.load(), 0);
    EXPECT_EQ(missing.load(), 0) << "a printer in every list was seen missing";
    EXPECT_EQ(store.GetGeneration(), before + 300);
}

// ---- leaflet batches -------------------------------------------------------------------

namespace {

_PrintInfo BatchJob(const wchar_t* batchNo, int count,
                    const wchar_t* md5 = L"0123456789abcdef0123456789abcdef") {
    _PrintInfo job = Job(L"J", 1);
    job.batchNo = batchNo;
    job.batchCount = count;
    job.leafletMd5 = md5;
    return job;
}

// Runs a batch through the loop's order of calls: leaflet check before the
// job, the job's count, leaflet check after it.  Answers where leaflets came
// out, as "b<i>" (before job i) and "a<i>" (after it).
std::vector<std::string> RunBatch(CConductPrintModule& store, const wchar_t* position,
                                  const std::vector<int>& results) {
    const wchar_t* batch = L"B";
    store.AddConductPrintInfo(BatchJob(batch, static_cast<int>(results.size())), position);
    std::vector<std::string> leaflets;
    for (size_t i = 0; i < results.size(); ++i) {
        // The check changes the store as well: a batch that is through leaves it here, so both
        // checks per job belong to the order being tested.
        if (store.IsBatchPrintConduct(batch, L"0123456789abcdef0123456789abcdef"))
            leaflets.push_back("b" + std::to_string(i + 1));
        // The jobs are named J1, J2 and so on, because a number seen before is not counted again.
        store.CountPrintResult(batch, (L"J" + std::to_wstring(i + 1)).c_str(), results[i]);
        if (store.IsBatchPrintConduct(batch, L"0123456789abcdef0123456789abcdef"))
            leaflets.push_back("a" + std::to_string(i + 1));
    }
    return leaflets;
}

}  // namespace

TEST(ConductPrintModule, LeafletComesOncePerBatchBeforeOrAfterWhateverBecameOfSingleJobs) {
    struct Case {
        const wchar_t* position;
        std::vector<int> results;
        std::vector<std::string> leaflets;
    };
    // Position "0" asks for the leaflet before the jobs and answers yes until a job has been
    // printed. In the second row J1 is cancelled, so the checks before J1, after J1 and before J2
    // say yes; once J2 is printed they stop. Position "1" waits for the last job, and "7" is
    // neither, so no leaflet comes.
    const Case cases[] = {
        {L"0", {CONDUCT_PRINTED, CONDUCT_PRINTED, CONDUCT_PRINTED}, {"b1"}},
        {L"0", {CONDUCT_CANCELLED, CONDUCT_PRINTED, CONDUCT_PRINTED}, {"b1", "a1", "b2"}},
        {L"1", {CONDUCT_PRINTED, CONDUCT_PRINTED, CONDUCT_PRINTED}, {"a3"}},
        // A failed job no longer withholds the trailing leaflet.
        {L"1", {CONDUCT_PRINTED, CONDUCT_FAILED, CONDUCT_PRINTED}, {"a3"}},
        {L"1", {CONDUCT_PRINTED, CONDUCT_PRINTED, CONDUCT_FAILED}, {"a3"}},
        // Cancelled jobs count as handled: the batch still gets its leaflet.
        {L"1", {CONDUCT_CANCELLED, CONDUCT_CANCELLED}, {"a2"}},
        {L"1", {CONDUCT_FAILED, CONDUCT_CANCELLED}, {"a2"}},
        // Every job failed: no leaflet alone.
        {L"1", {CONDUCT_FAILED, CONDUCT_FAILED}, {}},
        {L"7", {CONDUCT_PRINTED}, {}},
    };
    for (const Case& c : cases) {
        CConductPrintModule store;
        EXPECT_EQ(RunBatch(store, c.position, c.results), c.leaflets) << WideToUtf8(c.position);
        EXPECT_EQ(store.GetBatchCount(), 0u) << "a finished batch leaves the store";
    }
}

// A job cancelled while it prints is learnt of by the push of its cancel and
// by the print loop, which sees its print fail: it counts once, so the
// trailing leaflet still waits for the batch's last job.
TEST(ConductPrintModule, AJobLearntOfTwiceCountsOnce) {
    const wchar_t* md5 = L"0123456789abcdef0123456789abcdef";
    CConductPrintModule store;
    store.AddConductPrintInfo(BatchJob(L"B", 3), L"1");
    EXPECT_TRUE(store.CountPrintResult(L"B", L"J1", CONDUCT_PRINTED));
    EXPECT_FALSE(store.IsBatchPrintConduct(L"B", md5));
    EXPECT_TRUE(store.CountPrintResult(L"B", L"J2", CONDUCT_CANCELLED));  // the push
    // J2 is already counted, so this returns false and the count stays at 2 of 3. Counted again it
    // would reach 3, and the leaflet would come out before J3 is printed.
    EXPECT_FALSE(store.CountPrintResult(L"B", L"J2", CONDUCT_FAILED));    // the loop
    EXPECT_FALSE(store.IsBatchPrintConduct(L"B", md5)) << "the batch has a job to come";
    EXPECT_TRUE(store.CountPrintResult(L"B", L"J3", CONDUCT_PRINTED));
    EXPECT_TRUE(store.IsBatchPrintConduct(L"B", md5));
    EXPECT_EQ(store.GetBatchCount(), 0u);
}

TEST(ConductPrintModule, UnknownBatchesAndEmptyMd5sChangeNothingOrDropTheBatch) {
    CConductPrintModule store;
    EXPECT_FALSE(store.CountPrintResult(L"none", L"J1", CONDUCT_PRINTED));
    EXPECT_FALSE(store.IsBatchPrintConduct(L"none", L"x"));
    store.AddConductPrintInfo(BatchJob(L"B", 2), L"0");
    store.AddConductPrintInfo(BatchJob(L"B", 9), L"1");  // a known batch is not touched
    _ConductPrintInfo info;
    ASSERT_TRUE(store.GetConductPrintInfo(L"B", &info));
    EXPECT_EQ(info.batchCount, 2);
    EXPECT_EQ(info.postion, L"0");
    // Without a leaflet digest there is nothing to print for the batch, so the check answers no
    // and drops it at once, though none of its two jobs was counted.
    EXPECT_FALSE(store.IsBatchPrintConduct(L"B", L""));
    EXPECT_EQ(store.GetBatchCount(), 0u);
}

TEST(ConductPrintModule, AFullStoreEvictsTheIdlestBatchNotTheLastByName) {
    CConductPrintModule store;
    for (int i = 0; i < static_cast<int>(CConductPrintModule::kMaxBatches); ++i) {
        store.AddConductPrintInfo(BatchJob((L"B" + std::to_wstring(100 + i)).c_str(), 5), L"1");
    }
    // Every batch but B100 (the first by name) is under way; B149 (the last
    // by name) is the one being printed right now.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counting a job also renews a batch's last use. Starting at 1 leaves B100 the idlest, and the
    // pause above makes the difference show in the clock.
    for (int i = 1; i < static_cast<int>(CConductPrintModule::kMaxBatches); ++i) {
        store.CountPrintResult((L"B" + std::to_wstring(100 + i)).c_str(), L"J1", CONDUCT_PRINTED);
    }
    // One batch more than the store holds: B100 must go. Evicting the last name would drop B149,
    // and its leaflet would be lost.
    store.AddConductPrintInfo(BatchJob(L"B999", 5), L"1");
    _ConductPrintInfo info;
    EXPECT_FALSE(store.GetConductPrintInfo(L"B100", &info));
    EXPECT_TRUE(store.GetConductPrintInfo(L"B149", &info));
    EXPECT_TRUE(store.GetConductPrintInfo(L"B999", &info));
    EXPECT_EQ(store.GetBatchCount(), CConductPrintModule::kMaxBatches);
}

// ---- the local printer module --------------------------------------------------------------

namespace {

platform::LocalPrinter Queue(const wchar_t* name, const wchar_t* port, const wchar_t* location = L"",
                             const wchar_t* driver = L"Fake Printer") {
    platform::LocalPrinter p = platform::FakeSpooler::MakePrinter(name);
    p.info2.pPortName = port;
    p.info2.pLocation = location;
    p.info2.pDriverName = driver;
    return p;
}

}  // namespace

TEST(PrinterModule, LeavesOutVirtualPrintersByNameAndPort) {
    auto spooler = std::make_shared<platform::FakeSpooler>();
    // A queue is hidden by its whole name, in any case of letters, or by its port: nul:, file:,
    // cups-pdf: and the ZARIX_ port. Three rows stay listed: Office, the OneNote copy and Network.
    const struct {
        const wchar_t* name;
        const wchar_t* port;
        bool listed;
    } rows[] = {
        {L"Office", L"zarixtest:/copy", true},
        {L"microsoft print to pdf", L"zarixtest:/copy", false},
        {L"OneNote for Windows 10 copy", L"zarixtest:/copy", true},  // only begins with a hidden name
        {L"NullQueue", L"nul:", false},
        {L"FileQueue", L"file:///tmp/out.prn", false},
        {L"PdfWriter", L"cups-pdf:/", false},
        {L"ZarixPrinter", L"ZARIX_ZarixPrinter:", false},
        {L"Network", L"ipp://printer.example/ipp/print", true},
    };
    for (const auto& r : rows) spooler->PutPrinter(Queue(r.name, r.port));
    CPrinterModule module(spooler);
    ASSERT_TRUE(module.EnumPrinterInfo());
    for (const auto& r : rows) {
        EXPECT_EQ(module.FindPrinter(r.name) != nullptr, r.listed) << WideToUtf8(r.name);
    }
    EXPECT_EQ(module.GetPrinterCount(), 3);

    // Only hidden printers: an empty list, and still true.
    auto hidden = std::make_shared<platform::FakeSpooler>();
    hidden->PutPrinter(Queue(L"Microsoft Print to PDF", L"zarixtest:/copy"));
    hidden->PutPrinter(Queue(L"Null", L"NUL:"));
    CPrinterModule onlyHidden(hidden);
    // The result tells whether the print server could be asked, not whether printers were found;
    // an empty list with true is a valid answer.
    EXPECT_TRUE(onlyHidden.EnumPrinterInfo());
    EXPECT_EQ(onlyHidden.GetPrinterCount(), 0);
    // No server: false and empty.
    hidden->SetServerAvailable(false);
    EXPECT_FALSE(onlyHidden.EnumPrinterInfo());
}

TEST(PrinterModule, PrinterIdIsTheMd5OfLocationDriverAndNameAndFeedsThePrinterRecord) {
    auto spooler = std::make_shared<platform::FakeSpooler>();
    // The id hashes location, driver and name joined without separators: "Room 1", "HP LaserJet"
    // and "Office" give "Room 1HP LaserJetOffice". An empty location adds nothing. Another order
    // or a separator would give known printers new ids.
    platform::LocalPrinter a = Queue(L"Office", L"zarixtest:/copy", L"Room 1", L"HP LaserJet");
    a.papers.clear();  // a queue that names no paper
    a.duplex = true;
    spooler->PutPrinter(a);
    spooler->PutPrinter(Queue(L"Office2", L"zarixtest:/copy", L"", L"HP LaserJet"));
    CPrinterModule module(spooler);
    ASSERT_TRUE(module.EnumPrinterInfo());
    LocalPrinterPtr office = module.FindPrinter(L"Office");
    ASSERT_TRUE(office);
    EXPECT_EQ(office->printerId.str(), Utf8ToWide(Md5Hex("Room 1HP LaserJetOffice")));
    EXPECT_EQ(module.FindPrinter(L"Office2")->printerId.str(), Utf8ToWide(Md5Hex("HP LaserJetOffice2")));
    EXPECT_EQ(office->papers, std::vector<int32_t>{9});
    EXPECT_EQ(office->duplex, 1);

    _HostPrinterInfo record(office->ToEntry(), 0, L"PC-1");
    EXPECT_EQ(record.equipmentSn, office->printerId);
    EXPECT_EQ(record.equipmentName, L"Office");
    EXPECT_EQ(record.computerNo, L"PC-1");
}

TEST(PrinterModule, StatusTextsFollowTheTableOrderInChinese) {
    UseLanguagePack();
    EXPECT_EQ(CPrinterModule::GetPrinterStatus(0).str(), L"就绪");
    EXPECT_EQ(CPrinterModule::GetPrinterStatus(0x80).str(), L"脱机状态");
    EXPECT_EQ(CPrinterModule::GetPrinterStatus(0x2000000).str(), L"脱机状态");
    EXPECT_EQ(CPrinterModule::GetPrinterStatus(0x8 | 0x10).str(), L"打印机卡纸,缺纸");
    // The texts follow the module's table and not the value of the bits: 0x200 is the higher bit,
    // yet its text comes first.
    EXPECT_EQ(CPrinterModule::GetPrinterStatus(0x10 | 0x200).str(), L"忙,缺纸");
    EXPECT_EQ(CPrinterModule::GetJobStatusError(0).str(), L"错误码为0");
    EXPECT_EQ(CPrinterModule::GetJobStatusError(0x1000).str(), L"错误码为4096");
    EXPECT_EQ(CPrinterModule::GetJobStatusError(0x2 | 0x40).str(), L"打印错误,缺纸");
    // The translator is global to the program; taking it out keeps the language pack from reaching
    // tests that run later.
    SOUI::SetTranslator(nullptr);
}

TEST(PrinterModule, CanPrintAsksTheQueueItselfAndStopsOnlyOnBlockingStates) {
    UseLanguagePack();
    auto spooler = std::make_shared<platform::FakeSpooler>();
    spooler->PutPrinter(Queue(L"Office", L"zarixtest:/copy"));
    CPrinterModule module(spooler);
    ASSERT_TRUE(module.EnumPrinterInfo());
    // Added after the enumeration: it can print all the same.
    spooler->PutPrinter(Queue(L"Late", L"zarixtest:/copy"));
    // The marker shows whether CanPrint wrote to the text: it must stay for a yes and be replaced
    // when a state blocks printing.
    SStringW error = L"unchanged";
    EXPECT_TRUE(module.CanPrint(L"Late", error));

    const struct {
        uint32_t status;
        bool can;
        const wchar_t* text;
    } rows[] = {
        {0x400, true, L"unchanged"},      // printing
        {0x20000, true, L"unchanged"},    // toner low
        {0x1, true, L"unchanged"},        // paused: jobs wait
        {0x40, false, L"纸张问题"},       // paper problem
        {0x80, false, L"脱机状态"},       // offline
        {0x2000000, false, L"脱机状态"},  // server offline
    };
    for (const auto& r : rows) {
        // No enumeration follows the change, so the answer has to come from the queue and not from
        // the records the module holds.
        spooler->SetPrinterStatus(L"Office", r.status);
        error = L"unchanged";
        EXPECT_EQ(module.CanPrint(L"Office", error), r.can) << std::hex << r.status;
        EXPECT_EQ(error.str(), r.text) << std::hex << r.status;
    }
    error = L"unchanged";
    EXPECT_FALSE(module.CanPrint(L"Gone", error));
    EXPECT_EQ(error.str(), L"unchanged");
    SOUI::SetTranslator(nullptr);
}

TEST(PrinterModule, RecordsHandedOutStayValidWhileOtherThreadsEnumerate) {
    auto spooler = std::make_shared<platform::FakeSpooler>();
    for (int i = 0; i < 8; ++i)
        spooler->PutPrinter(Queue((L"Q" + std::to_wstring(i)).c_str(), L"zarixtest:/q"));
    CPrinterModule module(spooler);
    ASSERT_TRUE(module.EnumPrinterInfo());
    // The record is held through many enumerations. FindPrinter hands out shared ownership, so a
    // new list can replace the old one while this record stays readable.
    LocalPrinterPtr held = module.FindPrinter(L"Q3");
    ASSERT_TRUE(held);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread enumerator([&] {
        while (!stop) module.EnumPrinterInfo();
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                LocalPrinterPtr p = module.FindPrinter(L"Q5");
                if (!p || p->name != L"Q5" || !p->info2 || p->info2->pPrinterName != L"Q5") ++bad;
                if (module.GetPrinters().size() != 8) ++bad;
            }
        });
    }
    for (auto& t : readers) t.join();
    // The enumerator is stopped after the readers are done, so they read against a changing list
    // for their whole run.
    stop = true;
    enumerator.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(held->name, L"Q3");
}
