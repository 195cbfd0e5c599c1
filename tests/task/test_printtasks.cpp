// The job tasks and the pay-per-print tasks against the local cloud: what
// each sends, what it reports (type id, result code, data) for success, for
// the service's refusal codes and for a lost connection, the refusals that
// happen before any request (a batch that mixes printers), the job list into
// the host-print store, duplicate refusal in the queue, and the order
// polling over time (paid at the n-th query, other states, transient
// errors, cancellation).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "module/hostprintmodule.h"
#include "task/paytask.h"
#include "task/printertask.h"
#include "task/printtask.h"
#include "task/sharetask.h"
#include "task/taskreply.h"
#include "tests/task/tasktesthelpers.h"

using namespace tasktest;

namespace {

// The defaults describe an ordinary job, so the tests vary just the number, the printer and the
// secure flag. Those last two are what a batch may not mix, and equipmentName comes back as the
// printer name in the price test.
_PrintInfo Job(const std::string& printNo, int64_t printerId, const wchar_t* secure = L"0") {
    _PrintInfo job;
    job.printNo = Utf8ToWide(printNo);
    job.equipmentId = printerId;
    job.securePrinting = secure;
    job.paperSize = L"A4";
    job.printingCopies = 1;
    job.singleDoubleSides = L"single";
    job.colorMode = L"0";
    job.equipmentName = L"Office";
    return job;
}

ArrayStruct<_PrintInfo> Jobs(std::initializer_list<_PrintInfo> jobs) {
    ArrayStruct<_PrintInfo> out;
    for (const auto& j : jobs) out.push_back(j);
    return out;
}

// Each number is wrapped in the JSON string object that TextIdArray holds, because the tasks that
// work on job numbers alone take this type and not a list of _PrintInfo.
TextIdArray Numbers(std::initializer_list<std::string> numbers) {
    TextIdArray out;
    for (const auto& n : numbers)
        out.push_back(CJsonBaseObj<SOUI::SStringW, JSON_FIELD_SSTRING>(Utf8ToWide(n)));
    return out;
}

// Keeps the envelope of a ResStruct result ("code:msg"), "-" without data.
std::string DescribeEnvelope(CTask*, int, void* data) {
    // The cast from void* is unchecked, so this describer fits only results that are a ResStruct
    // or built on one. A task that hands over something else, such as the text of a successful
    // reprint, needs a describer of its own.
    return data ? Envelope(*static_cast<ResStruct*>(data)) : "-";
}

class PrintTasksTest : public TaskCloudTest {
protected:
    // Reads the state from the cloud and not from the client, so a test sees what the service
    // really recorded. In these tests "6" is a job without an accepted order and "0" one that is
    // queued.
    std::string JobStatus(const std::string& printNo) {
        return Cloud().State()["jobs"][printNo]["status"].asString();
    }
    // Fields in extra are passed on with the new printer, which is how a test makes one that
    // charges or one that belongs to another computer.
    int64_t PrinterId(const std::string& sn, Json::Value extra = Json::Value(Json::objectValue)) {
        return AddPrinter(sn, extra)["id"].asInt64();
    }
};

// ---- batch and single submission --------------------------------------------------

TEST_F(PrintTasksTest, BatchSubmissionSendsSettingsThenOrder) {
    struct Row {
        const char* name;
        const wchar_t* secure;
        // A function and not a ready reply, because it has to run after the row's reset and
        // sign-in. Null means the cloud answers by itself.
        std::function<void()> script;
        int code;
        std::string envelope;  // the result's envelope code
        size_t batchPrints;    // print orders sent
        const char* status;    // the jobs' state afterwards
    };
    // The rows follow the two steps of the task. If the settings fail, no order goes out; if the
    // order fails, one was sent. In both settings rows the envelope still reads 0 although the
    // task failed, so the result code is what tells success from failure.
    const std::vector<Row> rows = {
        {"queued", L"0", nullptr, TASK_RESULT_OK, "0", 1, "0"},
        {"secure printing sends no order", L"1", nullptr, TASK_RESULT_OK, "0", 0, "6"},
        {"settings refused", L"0", [this] { ScriptOrFail(Reply("/printDocPrinting/batchSetting", 50005)); },
         TASK_RESULT_FAILED, "0", 0, "6"},
        {"settings lost", L"0", [this] { ScriptOrFail(Drop("/printDocPrinting/batchSetting")); },
         TASK_RESULT_FAILED, "0", 0, "6"},
        {"order refused", L"0", [this] { ScriptOrFail(Reply("/printDocPrinting/batchPrint", 60020)); },
         TASK_RESULT_FAILED, "60020", 1, "6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh cloud, since the exact count of print orders and the job
        // states below would otherwise include the rows before it. The sign-in, printer and
        // documents have to be made again after it.
        ASSERT_TRUE(Cloud().Reset());
        SignIn("demo");
        const int64_t printer = PrinterId("sn-batch");
        const std::string a = AddDocument("a.pdf"), b = AddDocument("b.pdf");
        // Calling an empty std::function throws, so rows without a script must skip this.
        if (row.script) row.script();
        RecordingSink sink(DescribeEnvelope);
        CBatchPrintTask task(&sink, Jobs({Job(a, printer, row.secure), Job(b, printer, row.secure)}));
        task.Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.type, TASK_TYPE_BATCH_PRINT);
        EXPECT_EQ(n.code, row.code);
        // The envelope is "code:msg" and only the part before the colon is compared: "60020:some
        // text" gives "60020". A result without data is "-", has no colon and stays whole.
        EXPECT_EQ(n.data.substr(0, n.data.find(':')), row.envelope);
        EXPECT_EQ(ApiRequests("/printDocPrinting/batchPrint").size(), row.batchPrints);
        EXPECT_EQ(JobStatus(a), row.status);
        EXPECT_EQ(JobStatus(b), row.status);
    }
}

TEST_F(PrintTasksTest, ABatchThatMixesPrintersOrSecurePrintingIsRefusedBeforeAnyRequest) {
    const int64_t one = PrinterId("sn-one"), two = PrinterId("sn-two");
    const std::string a = AddDocument("a.pdf"), b = AddDocument("b.pdf");
    // Three refusals: two printers, one printer with differing secure flags, and an empty batch,
    // which gets the same code as a mixed one.
    for (const auto& jobs : {Jobs({Job(a, one), Job(b, two)}), Jobs({Job(a, one, L"0"), Job(b, one, L"1")}),
                             ArrayStruct<_PrintInfo>()}) {
        // Creating the printers and documents may itself have made requests. Clearing here lets
        // the zero below speak for the task alone.
        ASSERT_TRUE(Cloud().ClearRequests());
        RecordingSink sink(DescribeEnvelope);
        CBatchPrintTask task(&sink, jobs);
        task.Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.code, TASK_RESULT_FAILED);
        EXPECT_EQ(n.data.substr(0, n.data.find(':')), std::to_string(REPLY_MIXED_BATCH));
        EXPECT_EQ(ApiRequests().size(), 0u);
    }
    // The job was never ordered, so it keeps the state of a document without a print order.
    EXPECT_EQ(JobStatus(a), "6");
}

TEST_F(PrintTasksTest, SingleSubmissionQueuesTheJobAndReportsARefusedOrder) {
    const int64_t printer = PrinterId("sn-single");
    const std::string a = AddDocument("a.pdf");
    RecordingSink sink(DescribeEnvelope);
    // The task runs to its end on this thread, so a temporary is enough and the sink can be read
    // on the next line. The sink has to outlive the task.
    CPrintTask(&sink, Job(a, printer)).Run();
    EXPECT_EQ(sink.Only().code, TASK_RESULT_OK);
    EXPECT_EQ(JobStatus(a), "0");

    // A printer that charges: the order is refused until the job is paid,
    // and that refusal is a failure, not a success.
    Json::Value charged;
    // A price list alone does not make the owner pay, since the owner is normally on the white
    // list. The empty list takes the owner off it.
    charged["priceListId"] = 7;
    charged["whiteList"] = Json::Value(Json::arrayValue);
    const int64_t paid = PrinterId("sn-charged", charged);
    const std::string b = AddDocument("b.pdf");
    RecordingSink refused(DescribeEnvelope);
    CPrintTask(&refused, Job(b, paid)).Run();
    const Notice n = refused.Only();
    EXPECT_EQ(n.code, TASK_RESULT_FAILED);
    EXPECT_EQ(n.data.substr(0, 5), "60020");
    EXPECT_EQ(JobStatus(b), "6");
}

// ---- cancel, move to top, reprint ---------------------------------------------------

TEST_F(PrintTasksTest, CancelTopAndBatchCancelSucceedOnlyOnCodeZero) {
    struct Row {
        const char* name;
        // Zero and above is a reply code to script. The two negative values are markers for this
        // table and are never sent.
        int scriptedCode;  // -1: no script (the cloud's own answer); -2: connection dropped
        int expected;
    };
    const std::vector<Row> rows = {
        {"accepted", -1, TASK_RESULT_OK},       {"not found", 50005, TASK_RESULT_FAILED},
        {"forbidden", 403, TASK_RESULT_FAILED}, {"any other code", 60021, TASK_RESULT_FAILED},
        {"lost", -2, TASK_RESULT_FAILED},
    };
    const int64_t printer = PrinterId("sn-cancel");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new job for each row, because the accepted row cancels its job and scripted paths
        // contain the job number.
        const std::string job = AddJob(printer);
        struct Call {
            std::string path;
            std::function<void(RecordingSink*)> run;
        };
        // The order matters in the accepted row, where all three calls reach the cloud with the
        // same job: it is moved to the top while still queued, then cancelled, and the batch
        // cancel of the already cancelled job is still expected to succeed.
        const std::vector<Call> calls = {
            {"/printDocPrinting/topSort/" + job,
             [&](RecordingSink* s) { CTopTask(s, Utf8ToWide(job)).Run(); }},
            {"/printDocPrinting/cancelPrint/" + job,
             [&](RecordingSink* s) { CDeleteTask(s, Utf8ToWide(job)).Run(); }},
            {"/printDocPrinting/batchCancelPrint",
             [&](RecordingSink* s) { CBatchDeleteTask(s, Numbers({job})).Run(); }},
        };
        for (const Call& call : calls) {
            SCOPED_TRACE(call.path);
            if (row.scriptedCode == -2) ScriptOrFail(Drop(call.path));
            if (row.scriptedCode >= 0) ScriptOrFail(Reply(call.path, row.scriptedCode));
            RecordingSink sink(DescribeEnvelope);
            call.run(&sink);
            const Notice n = sink.Only();
            EXPECT_EQ(n.code, row.expected);
            if (row.expected == TASK_RESULT_OK) {
                // Success carries no data at all, so a receiver must not read a ResStruct here
                // without looking at the code first.
                EXPECT_FALSE(n.hasData);
            }
        }
    }
}

TEST_F(PrintTasksTest, ReprintReportsThePrintNumberOrTheRefusal) {
    const int64_t printer = PrinterId("sn-reprint");
    const std::string done = AddJob(printer);
    // The job is put into state "2" by the admin interface, so that the "0" checked further down
    // can only come from the reprint queueing it again.
    Cloud().AdminJson("POST", "/admin/jobs/status", [&] {
        Json::Value s;
        s["printNo"] = done;
        s["status"] = "2";
        return s;
    }());
    // The type behind data depends on the code: the print number as std::wstring on success, the
    // reply as ResStruct on failure. Reading it as the wrong one is undefined behaviour, so the
    // code has to be tested before the cast.
    RecordingSink sink([](CTask*, int code, void* data) {
        return code == 0 ? Narrow(*static_cast<std::wstring*>(data))
                         : Envelope(*static_cast<ResStruct*>(data));
    });
    CRePrintTask(&sink, Utf8ToWide(done)).Run();
    // No script is needed: the cloud knows no such job and answers 50005 by itself. Both runs
    // share the sink, so the notices stand in the order of the runs.
    CRePrintTask(&sink, L"P-unknown").Run();
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].type, TASK_TYPE_REPRINT);
    EXPECT_EQ(notices[0].code, TASK_RESULT_OK);
    EXPECT_EQ(notices[0].data, done);
    EXPECT_EQ(JobStatus(done), "0");
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED);
    EXPECT_EQ(notices[1].data.substr(0, 5), "50005");
}

TEST_F(PrintTasksTest, APaidBatchThatCannotBeOrderedIsReported) {
    const int64_t printer = PrinterId("sn-paid");
    const std::string a = AddDocument("a.pdf");
    // The secure flag makes the batch task stop after the settings, which leaves the job as a paid
    // batch finds it: settings stored, order still to be sent. The null sink means nobody is told
    // the result.
    CBatchPrintTask(nullptr, Jobs({Job(a, printer, L"1")})).Run();  // settings only
    RecordingSink sink(DescribeEnvelope);
    CBatchPrintTaskNoSetting(&sink, Numbers({a})).Run();
    // Scripted between the two runs so that the first order goes through and only the second is
    // refused. Both use the same job.
    ScriptOrFail(Reply("/printDocPrinting/batchPrint", 60020));
    CBatchPrintTaskNoSetting(&sink, Numbers({a})).Run();
    const auto notices = sink.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, TASK_RESULT_OK);
    EXPECT_EQ(notices[1].type, TASK_TYPE_BATCH_PRINT);
    EXPECT_EQ(notices[1].code, TASK_RESULT_FAILED);
    EXPECT_EQ(notices[1].data.substr(0, 5), "60020");
}

// ---- job lists --------------------------------------------------------------------

TEST_F(PrintTasksTest, TheJobListFillsTheHostStoreAndReportsTheOwnList) {
    const int64_t hosted = PrinterId("sn-hosted");
    // The different computerNo keeps this printer's job out of the host list, while the job still
    // belongs to the user. That is why the own list has 2 jobs and the store only 1.
    const int64_t elsewhere = AddPrinter("sn-far",
                                         [] {
                                             Json::Value e;
                                             e["computerNo"] = "another-computer";
                                             return e;
                                         }())["id"]
                                  .asInt64();
    const std::string mine = AddJob(hosted);
    AddJob(elsewhere);
    // The list is only read on success; for any other code the data is left untouched.
    auto describe = [](CTask*, int code, void* data) {
        if (code != 0) return std::string("-");
        return std::to_string(static_cast<ArrayStruct<_PrintInfo>*>(data)->size());
    };

    CHostPrintModule store;
    RecordingSink sink(describe);
    CPrintListTask(&sink, &store).Run();
    EXPECT_EQ(sink.Only().data, "2") << "the user's own jobs";
    ASSERT_EQ(store.GetPrintInfoCount(), 1);
    EXPECT_EQ(Narrow(store.GetAllPrintInfos()[0].printNo.str()), mine);

    // A failed host list leaves the store; the own list still reports.
    ScriptOrFail(Drop("/printDocPrinting/findPrintDocPrintingList"));
    RecordingSink again(describe);
    CPrintListTask(&again, &store).Run();
    EXPECT_EQ(store.GetPrintInfoCount(), 1);
    EXPECT_EQ(again.Only().code, TASK_RESULT_OK);

    // In the service: the store is filled, nothing is reported.
    store.ClearPrintInfos();
    // Service mode belongs to the whole process, not to the task. It is put back right after the
    // run, before the checks, so that the member case below runs as a normal client.
    CAppContext::GetInstance().SetServiceMode(true);
    RecordingSink service(describe);
    CPrintListTask(&service, &store).Run();
    CAppContext::GetInstance().SetServiceMode(false);
    EXPECT_EQ(store.GetPrintInfoCount(), 1);
    EXPECT_TRUE(service.Notices().empty());

    // An enterprise member never touches the host store.
    store.ClearPrintInfos();
    SignIn("member@zarixdemo");
    ASSERT_TRUE(Cloud().ClearRequests());
    RecordingSink member(describe);
    CPrintListTask(&member, &store).Run();
    EXPECT_EQ(store.GetPrintInfoCount(), 0);
    // One request on the shared path means the own list only; a host fetch would have made it two.
    EXPECT_EQ(ApiRequests("/printDocPrinting/findPrintDocPrintingList").size(), 1u);
    EXPECT_EQ(member.Only().data, "0");
}

TEST_F(PrintTasksTest, PeriodicRefreshFetchesEveryPeriodUntilCancelled) {
    EXPECT_EQ(CPrintTimeUpdateTask::PeriodMs(false), 5000);
    EXPECT_EQ(CPrintTimeUpdateTask::PeriodMs(true), 60000);
    CAsyncTask queue;
    RecordingSink sink;
    // The second argument starts the task at once. PostTask gives a positive id for an accepted
    // task and -1 for one that duplicates work already in the queue.
    const int id = queue.PostTask(new CPrintTimeUpdateTask(&sink), true);
    ASSERT_GT(id, 0);
    EXPECT_EQ(queue.PostTask(new CPrintTimeUpdateTask(&sink), true), -1) << "one at a time";
    // One second is well inside the 5000 ms period, so nothing may have come yet. The 8000 ms
    // allowed next cover one period and the fetch, but not a second period.
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_TRUE(sink.Notices().empty()) << "the first fetch comes one period after the start";
    ASSERT_TRUE(sink.WaitFor(1, Ms(8000)));
    EXPECT_EQ(sink.Notices()[0].code, TASK_RESULT_OK);
    queue.Cancel(id, false);
    // The limit of 2000 ms is shorter than the period, so the queue can only empty in time if the
    // cancel wakes the waiting task. The count below then shows that no further fetch was
    // reported.
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(2000))) << "a cancel ends the wait";
    EXPECT_EQ(sink.Notices().size(), 1u);
}

TEST_F(PrintTasksTest, TheSameWorkIsQueuedOnce) {
    CAsyncTask queue;
    queue.SetShutdownWait(1, 1);  // the tasks are never started
    EXPECT_GT(queue.PostTask(new CTopTask(nullptr, L"P1"), false), 0);
    EXPECT_EQ(queue.PostTask(new CTopTask(nullptr, L"P1"), false), -1);
    EXPECT_GT(queue.PostTask(new CTopTask(nullptr, L"P2"), false), 0);
    // The same job number in another kind of task is different work, so this one is accepted
    // although a CTopTask for P1 is waiting.
    EXPECT_GT(queue.PostTask(new CDeleteTask(nullptr, L"P1"), false), 0);
    EXPECT_EQ(queue.PostTask(new CDeleteTask(nullptr, L"P1"), false), -1);
    EXPECT_GT(queue.PostTask(new CPrintListTask(nullptr), false), 0);
    EXPECT_EQ(queue.PostTask(new CPrintListTask(nullptr), false), -1);
    // The printer tasks are the same work for the same printer id.
    _HostPrinterInfo one, two;
    one.id = 7, two.id = 8;
    EXPECT_GT(queue.PostTask(new CGetShareUserInfoTask(nullptr, one), false), 0);
    EXPECT_EQ(queue.PostTask(new CGetShareUserInfoTask(nullptr, one), false), -1);
    EXPECT_GT(queue.PostTask(new CGetShareUserInfoTask(nullptr, two), false), 0);
    EXPECT_GT(queue.PostTask(new CPrinterRefeshQrCodeTask(nullptr, one, false), false), 0);
    // The tasks differ in their last argument, yet the second is refused: sameness looks at the
    // printer id and not at that flag.
    EXPECT_EQ(queue.PostTask(new CPrinterRefeshQrCodeTask(nullptr, one, true), false), -1);
    EXPECT_GT(queue.PostTask(new CPrinterCreateShareTask(nullptr, one), false), 0);
    EXPECT_EQ(queue.PostTask(new CPrinterCreateShareTask(nullptr, one), false), -1);
    queue.CancelAll(true);
}

// A job pushed while the list is being fetched may be missing from that
// fetch: a request then queues a new fetch instead of being refused.  A task
// that has not begun to fetch (queued, or started and not yet at the list)
// fetches after the request and covers it.
TEST_F(PrintTasksTest, AListRequestWhileAFetchRunsQueuesAnotherFetch) {
    // Puts a list task into a chosen state without running it, so that each moment of a fetch can
    // be tested without timing or a cloud.
    struct StartedListTask : CPrintListTask {
        StartedListTask(int status, bool fetching) : CPrintListTask(nullptr) {
            SetStatus(status);
            m_fetching = fetching;
        }
    };
    // Neither field decides alone. A running task covers the request only while it is not
    // fetching, and a cancelled one does not cover it even though it never fetched, because it
    // never will.
    const struct {
        const char* label;
        int status;
        bool fetching;
        bool covers;
    } rows[] = {
        {"queued", TASK_STATUS_NEW, false, true},
        {"started, not yet fetching", TASK_STATUS_RUNNING, false, true},
        {"fetching", TASK_STATUS_RUNNING, true, false},
        {"done", TASK_STATUS_DONE, true, false},
        {"cancelled before its fetch", TASK_STATUS_CANCELLED, false, false},
    };
    CPrintListTask next(nullptr);
    for (const auto& row : rows) {
        StartedListTask queued(row.status, row.fetching);
        // True means the waiting task makes the new one needless, and the queue would refuse it. A
        // wrong true during a fetch would lose a job pushed after the cloud had put its answer
        // together.
        EXPECT_EQ(next.IsSame(&queued), row.covers) << row.label;
    }
}

// A flood of list requests (pushed jobs, one every millisecond) while each
// fetch takes 50 ms: fetches follow one another and each covers every
// request made before it started, so they number about the flood's length
// over a fetch's, not one per request (each request's task starts, and
// waited for its own fetch).  The store ends with the list.
TEST_F(PrintTasksTest, AFloodOfListRequestsCostsOneFetchPerFetchTimeNotOneEach) {
    const std::string job = AddJob(PrinterId("sn-burst"));
    const auto kFetch = Ms(50);
    Json::Value slow;
    slow["service"] = "api";
    slow["path"] = "/printDocPrinting/findPrintDocPrintingList";
    // In seconds, and has to match kFetch above, because the bound is worked out from kFetch. The
    // count of -1 below keeps the delay on every fetch until the scripts are cleared.
    slow["delay"] = 0.05;
    slow["count"] = -1;
    ScriptOrFail(slow);
    ASSERT_TRUE(Cloud().ClearRequests());
    CHostPrintModule store;
    RecordingSink sink;
    CAsyncTask queue;
    const int kRequests = 500;
    const auto start = std::chrono::steady_clock::now();
    // Sleeping 1 ms may take longer than that, depending on the system's timer. The length of the
    // flood is therefore measured and not taken to be 500 ms.
    for (int i = 0; i < kRequests; ++i) {
        queue.PostTask(new CPrintListTask(&sink, &store), true);
        std::this_thread::sleep_for(Ms(1));
    }
    const auto flood = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(120000)));
    Cloud().ClearScripts();

    size_t host = 0;
    size_t own = 0;
    // The two lists share a path and are told apart by the query: only the host list names the
    // computer. The conditional picks which counter is increased.
    for (const auto& r : ApiRequests("/printDocPrinting/findPrintDocPrintingList"))
        ++(r["query"].asString().find("computerNo=") != std::string::npos ? host : own);
    RecordProperty("hostListFetches", static_cast<int>(host));
    RecordProperty("ownListFetches", static_cast<int>(own));
    // Fetches of one list follow one another: those begun during the flood,
    // and one after it.
    const size_t bound = static_cast<size_t>(flood / kFetch) + 2;
    EXPECT_LE(host, bound);
    EXPECT_LE(own, bound);
    ASSERT_EQ(store.GetPrintInfoCount(), 1);
    EXPECT_EQ(Narrow(store.GetAllPrintInfos()[0].printNo.str()), job);
    // How many tasks report depends on how the requests fall together, so only the fact that some
    // did is checked.
    EXPECT_FALSE(sink.Notices().empty());
}

// A queued fetch of the host list that fails is tried again, backing off,
// until the cloud answers: a job listed while the cloud answered 500 reaches
// the store with no further request.  A cancel ends the retries at once.
TEST_F(PrintTasksTest, AFailedHostListIsFetchedAgainUntilTheCloudAnswers) {
    const std::string job = AddJob(PrinterId("sn-outage"));
    // HTTP 500 on every request, until the scripts are cleared. This is an outage and not an
    // answer, which is the difference from the refused list in the next test.
    const Json::Value outage = testsupport::LocalCloud::ScriptRaw(
        "api", "/printDocPrinting/findPrintDocPrintingList", 500, "{}", -1, "application/json");
    // Counts host lists only, so a request for the own list on the same path cannot pass for a
    // retry.
    auto hostLists = [&] {
        size_t n = 0;
        for (const auto& r : ApiRequests("/printDocPrinting/findPrintDocPrintingList"))
            n += r["query"].asString().find("computerNo=") != std::string::npos;
        return n;
    };
    CAppContext::GetInstance().SetServiceMode(true);
    CHostPrintModule store;
    CAsyncTask queue;
    ScriptOrFail(outage);
    ASSERT_TRUE(Cloud().ClearRequests());
    // The only task posted in this half. Whatever reaches the store later has to come from its own
    // retries, as nothing else asks for the list.
    queue.PostTask(new CPrintListTask(nullptr, &store), true);
    const bool retried = ustest::WaitUntil([&] { return hostLists() >= 2; }, Ms(10000));
    EXPECT_TRUE(retried) << "the failed fetch is asked again";
    EXPECT_EQ(store.GetPrintInfoCount(), 0);
    // Ends the outage. The wait that follows has to be longer than the pause the task may have
    // backed off to by now.
    ASSERT_TRUE(Cloud().ClearScripts());
    const bool listed = ustest::WaitUntil([&] { return store.GetPrintInfoCount() == 1; }, Ms(10000));
    EXPECT_TRUE(listed) << "the job reaches the store once the cloud answers";
    if (listed) {
        EXPECT_EQ(Narrow(store.GetAllPrintInfos()[0].printNo.str()), job);
    }
    EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(5000)));

    ScriptOrFail(outage);
    // The log still holds the requests of the first half, so the new task's first fetch is
    // recognised by the count growing beyond this value. The cancel then meets a task whose
    // fetches keep failing.
    const size_t before = hostLists();
    const int id = queue.PostTask(new CPrintListTask(nullptr, &store), true);
    ASSERT_TRUE(ustest::WaitUntil([&] { return hostLists() > before; }, Ms(10000)));
    queue.Cancel(id, true);
    EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(2000))) << "a cancel ends the wait";
    CAppContext::GetInstance().SetServiceMode(false);
}

// A host list the cloud answers and refuses (HTTP 200, code 403) is not
// asked again: the task goes on to the user's own list and reports it.
TEST_F(PrintTasksTest, AHostListTheCloudRefusesIsNotAskedAgainAndTheOwnListStillComes) {
    // The script answers the whole path without end, so the own list gets the same 403. The test
    // therefore asks only that a result is reported and does not look at its code.
    ScriptOrFail(testsupport::LocalCloud::ScriptRaw("api", "/printDocPrinting/findPrintDocPrintingList", 200,
                                                    R"({"code":403,"msg":"not this computer","data":null})",
                                                    -1, "application/json"));
    ASSERT_TRUE(Cloud().ClearRequests());
    CHostPrintModule store;
    RecordingSink sink;
    CAsyncTask queue;
    queue.PostTask(new CPrintListTask(&sink, &store), true);
    EXPECT_TRUE(ustest::WaitUntil([&] { return !sink.Notices().empty(); }, Ms(10000)))
        << "the own list is reported although the host list was refused";
    size_t host = 0;
    for (const auto& r : ApiRequests("/printDocPrinting/findPrintDocPrintingList"))
        host += r["query"].asString().find("computerNo=") != std::string::npos;
    // Exactly one: a refusal is an answer, and asking again would not change it. The notice comes
    // after the own list, so a retry before that would already be in the log.
    EXPECT_EQ(host, 1u);
    EXPECT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(5000)));
    queue.CancelAll(true);
}

// ---- pay per print ----------------------------------------------------------------

class PayTasksTest : public PrintTasksTest {
protected:
    // The base set-up has to come first, as the printer and documents are created in the cloud it
    // prepares. The 3 and 2 pages at 0.20 give the 1.00 that the price test expects, so these
    // numbers belong together.
    void SetUp() override {
        PrintTasksTest::SetUp();
        Json::Value charged;
        charged["priceListId"] = 7;
        charged["priceMono"] = "0.20";
        charged["whiteList"] = Json::Value(Json::arrayValue);
        printer = PrinterId("sn-pay", charged);
        a = AddDocument("a.pdf", 3);
        b = AddDocument("b.pdf", 2);
    }

    // Creates the order of the two jobs; its number.
    std::string CreateOrder() {
        // The order names only the printer and the job numbers, so the jobs' settings have to be
        // in the cloud before it is created.
        CBatchPrintSettingTask(nullptr, Jobs({Job(a, printer), Job(b, printer)})).Run();
        std::string orderNo;
        // The order number exists only in the result's data, so the describer copies it out while
        // the task reports. The returned string is just the envelope.
        RecordingSink sink([&](CTask*, int, void* data) {
            orderNo = Narrow(static_cast<ResObjStruct<PayPrintOrder>*>(data)->data.orderNo.str());
            return Envelope(*static_cast<ResStruct*>(data));
        });
        CCreatePayOrderTask(&sink, printer, Numbers({a, b})).Run();
        EXPECT_EQ(sink.Only().code, TASK_RESULT_OK);
        return orderNo;
    }

    // Polls the order; the one notice as "code/orderPayStatus/reply code".
    std::string Poll(const std::string& orderNo, int queries, int periodMs = CSelectOrderTask::kPeriodMs) {
        // For example "0/2/0" is a successful task, an order in state 2 (paid) and reply code 0,
        // while "1/1/0" is a failed task whose order was still waiting in state 1. A reply code of
        // -1 means no usable reply came.
        RecordingSink sink([](CTask*, int code, void* data) {
            auto* order = static_cast<ResObjStruct<PayPrintOrder>*>(data);
            return std::to_string(code) + "/" + std::to_string(order->data.orderPayStatus) + "/" +
                   std::to_string(order->ret);
        });
        CSelectOrderTask(&sink, Utf8ToWide(orderNo), queries, periodMs).Run();
        return sink.Only().data;
    }

    // The key chooses what the cloud does: "atQuery" makes the order paid at the n-th query,
    // "state" sets the pay state to the value. The helper returns void because ASSERT macros need
    // that.
    void PayOrder(const std::string& orderNo, const char* key = nullptr, int value = 0) {
        Json::Value s;
        s["orderNo"] = orderNo;
        if (key) s[key] = value;
        ASSERT_FALSE(Cloud().AdminJson("POST", "/admin/orders/pay", s).isNull());
    }

    int64_t printer = 0;
    std::string a, b;
};

TEST_F(PayTasksTest, TheWhiteListAnswerIsToldFromAFailedQuestion) {
    auto check = [&](int64_t id) {
        RecordingSink sink([](CTask*, int, void* data) {
            return std::to_string(static_cast<ArrayStruct<_PrintInfo>*>(data)->size());
        });
        // Returns the code so that the callers can tell three answers apart: on the list, not on
        // it, and not known. Only the second may lead to a payment, so a lost connection or a 502
        // must not look like it.
        CCheckWhiteListTask(&sink, Jobs({Job(a, id)}), id).Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.type, TASK_TYPE_CHECK_WHITE_LIST);
        EXPECT_EQ(n.data, "1") << "the jobs go with every result";
        return n.code;
    };
    EXPECT_EQ(check(printer), TASK_RESULT_FAILED) << "not on the list: the user pays";
    EXPECT_EQ(check(PrinterId("sn-free")), TASK_RESULT_OK) << "the owner is on the list";
    ScriptOrFail(Drop("/printDocPrinting/checkWhiteList/" + std::to_string(printer)));
    EXPECT_EQ(check(printer), TASK_RESULT_CALL_FAILED);
    ScriptOrFail(
        Raw("api", "/printDocPrinting/checkWhiteList/" + std::to_string(printer), 502, "bad gateway"));
    EXPECT_EQ(check(printer), TASK_RESULT_CALL_FAILED);
}

TEST_F(PayTasksTest, ThePriceNamesThePrinterAndFailuresCarryTheRightReply) {
    // The text is "result=code:msg|price|printer name|printer id", so a single comparison shows
    // both which reply was handed on and whether its data was filled.
    auto price = [&](const ArrayStruct<_PrintInfo>& jobs) {
        RecordingSink sink([](CTask*, int, void* data) {
            auto* r = static_cast<ResObjStruct<PayPrintObject>*>(data);
            return Envelope(*r) + "|" + Narrow(r->data.payPrice.str()) + "|" +
                   Narrow(r->data.printerName.str()) + "|" + std::to_string(r->data.printerId);
        });
        CBatchPrintSettingTask(&sink, jobs).Run();
        const Notice n = sink.Only();
        EXPECT_EQ(n.type, TASK_TYPE_BATCH_PRINT_SETTING);
        return std::to_string(n.code) + "=" + n.data;
    };
    const auto both = Jobs({Job(a, printer), Job(b, printer)});
    EXPECT_EQ(price(both), "0=0:success|1.00|Office|" + std::to_string(printer)) << "5 pages at 0.20";

    // The 50005 of the settings is not passed on: the result is an untouched reply with code -1. A
    // refused price further down does hand on its own code and message.
    ScriptOrFail(Reply("/printDocPrinting/batchSetting", 50005));
    EXPECT_EQ(price(both), "1=-1:|||0") << "the settings failed: an empty reply";

    ScriptOrFail(
        Reply("/printPayOrder/calculatePrice/" + std::to_string(printer), 60030, Json::Value(), 1, "no"));
    EXPECT_EQ(price(both), "1=60030:no|||0") << "the price failed: the price reply";

    // The five characters are "1=", the code and the colon, which fits because REPLY_MIXED_BATCH
    // has two characters as text. A code of another length would need another cut.
    const int64_t other = PrinterId("sn-other");
    EXPECT_EQ(price(Jobs({Job(a, printer), Job(b, other)})).substr(0, 5),
              "1=" + std::to_string(REPLY_MIXED_BATCH) + ":");
}

TEST_F(PayTasksTest, TheOrderIsCreatedAndFollowedUntilPaid) {
    const std::string orderNo = CreateOrder();
    ASSERT_FALSE(orderNo.empty());

    // Paid while the client asks: at the third query, after two waits.
    PayOrder(orderNo, "atQuery", 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Poll(orderNo, 60), "0/2/0");
    const auto took = std::chrono::steady_clock::now() - start;
    // The bounds enclose two waits of about 2000 ms: 3900 leaves a little for timer error below
    // 4000, and 5900 stays under the 6000 a third wait would bring. A shift shows a wait before
    // the first query or after the last.
    EXPECT_GE(took, Ms(3900));
    EXPECT_LT(took, Ms(5900));
    EXPECT_EQ(ApiRequests("/printPayOrder/orderInfo/" + orderNo).size(), 3u);
}

// The check's whole watch (60 queries): paid at the last query still counts;
// an order never paid ends it after exactly 60 queries, still waiting.
TEST_F(PayTasksTest, TheWatchSeesAPaymentAtItsLastQueryAndEndsAfterItsCount) {
    const std::string orderNo = CreateOrder();
    const std::string path = "/printPayOrder/orderInfo/" + orderNo;
    PayOrder(orderNo, "atQuery", 59);
    // The short period of 5 ms makes the long watch quick. One of the 60 queries stays unused, so
    // the 59 requests show that the payment ended the polling and not the limit.
    EXPECT_EQ(Poll(orderNo, 60, 5), "0/2/0") << "paid at the 59th query";
    EXPECT_EQ(ApiRequests(path).size(), 59u);

    // A second order has its own path, so its count starts at zero although the request log is not
    // cleared.
    const std::string unpaid = CreateOrder();
    EXPECT_EQ(Poll(unpaid, 60, 5), "1/1/0") << "never paid";
    EXPECT_EQ(ApiRequests("/printPayOrder/orderInfo/" + unpaid).size(), 60u);
}

TEST_F(PayTasksTest, PollingEndsOnRefusalOtherStatesOrTheCountAndRidesOutTransientErrors) {
    const std::string orderNo = CreateOrder();
    const std::string path = "/printPayOrder/orderInfo/" + orderNo;

    // With no query there is no reply to hand on, so the data keeps its starting values: pay state
    // 0 and code -1. The result is a plain failure.
    EXPECT_EQ(Poll(orderNo, 0), "1/0/-1") << "no query at all";
    EXPECT_EQ(ApiRequests(path).size(), 0u);

    EXPECT_EQ(Poll(orderNo, 1), "1/1/0") << "still waiting at the last query";

    ScriptOrFail(Reply(path, 50005));
    EXPECT_EQ(Poll(orderNo, 60), "1/0/50005") << "a refusal ends the polling at once";

    // A lost connection and a gateway error do not end it: the next query
    // finds the order paid.
    ScriptOrFail(Drop(path));
    // Scripted after the drop on the same path, so the first two queries meet one error each and
    // the third reaches the cloud.
    ScriptOrFail(Raw("api", path, 502, "bad gateway"));
    PayOrder(orderNo, "atQuery", 1);
    EXPECT_EQ(Poll(orderNo, 60), "0/2/0");

    // Only errors until the count runs out: the failure is told as such.
    ScriptOrFail(Drop(path, 2));
    EXPECT_EQ(Poll(orderNo, 2), std::to_string(TASK_RESULT_CALL_FAILED) + "/0/-1");

    // State 3 is neither waiting (1) nor paid (2). Polling goes on only while the order waits, so
    // this ends it with a failure that still carries the state.
    PayOrder(orderNo, "state", 3);
    EXPECT_EQ(Poll(orderNo, 60), "1/3/0") << "another state ends the polling";
}

TEST_F(PayTasksTest, ACancelledPollEndsWithoutAResult) {
    const std::string orderNo = CreateOrder();
    CAsyncTask queue;
    RecordingSink sink;
    const int id = queue.PostTask(new CSelectOrderTask(&sink, Utf8ToWide(orderNo), 60), true);
    // Waiting for the first query makes the cancel fall into the pause between two queries, the
    // place where a task would otherwise sleep on.
    ASSERT_TRUE(
        ustest::WaitUntil([&] { return ApiRequests("/printPayOrder/orderInfo/" + orderNo).size() == 1; }));
    queue.Cancel(id, false);
    // The limit of 1500 ms is shorter than the pause between queries, so the queue empties in time
    // only if the cancel cuts that pause short.
    ASSERT_TRUE(ustest::WaitUntil([&] { return queue.Count() == 0; }, Ms(1500)));
    // Not even a failure is reported, because a receiver could take that for an order that was not
    // paid.
    EXPECT_TRUE(sink.Notices().empty());
}

}  // namespace
