// The push client against the local cloud's push service: sign-in and its
// replies, the writers, kept messages across drops and reconnects, the reply
// filter of the two processes, 401 and 30006, silent servers and silent
// connections, replaced connections and the pushes handed to the sink.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/netkit/endpoint.h"
#include "platform/soui/core/slog.h"
#include "tests/socket/pushtesthelpers.h"

using namespace pushtest;

namespace {

// Keeps every log line while installed.
class CaptureLog : public SOUI::ILogMgr {
public:
    // The log manager is one for the whole process, so lines of the client's own threads arrive
    // here too. A test declares this object before the client, so that the client is gone before
    // the log is taken away.
    CaptureLog() { SOUI::SetLogManager(this); }
    // Sets no manager rather than the one before it, so two of these objects must not overlap: the
    // end of one would also silence the other.
    ~CaptureLog() override { SOUI::SetLogManager(nullptr); }
    void Log(int, const char*, const char* line) override {
        // Log runs on whichever thread writes the line, so the list is guarded; the text is
        // copied, and the caller's buffer need not outlive the call.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(line);
    }
    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // logging.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Holds each thread that logs a line holding a gate's pattern (the first
// such line only) until the test opens the gate: a way to stop a thread at a
// known point of its work.
class GateLog : public SOUI::ILogMgr {
public:
    // The place of a pattern in the list is the gate number that WaitReached and Open take. The
    // gates are filled before the object is installed, because Log walks through them from other
    // threads from then on; the list does not grow afterwards, which keeps the reference held by a
    // waiting thread valid.
    explicit GateLog(std::vector<std::string> patterns) {
        for (auto& p : patterns) m_gates.push_back({std::move(p)});
        SOUI::SetLogManager(this);
    }
    // Opens the gates before it uninstalls itself: a test that an ASSERT ends early would
    // otherwise leave a client thread waiting in Log, and the client's own shutdown could then
    // hang on that thread. For this the gates are declared after the client, so they end first.
    ~GateLog() override {
        for (size_t i = 0; i < m_gates.size(); ++i) Open(i);
        SOUI::SetLogManager(nullptr);
    }
    // A line stops at one gate at most, the first unreached one whose pattern it holds. Marking
    // the gate as reached before the wait is what lets later lines with the same pattern pass by.
    void Log(int, const char*, const char* line) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto& gate : m_gates) {
            if (gate.reached || std::string_view(line).find(gate.pattern) == std::string_view::npos) continue;
            gate.reached = true;
            m_cv.notify_all();
            // The wait gives up the mutex, so while one thread is held here others can still log,
            // be held at another gate, or call WaitReached and Open. The predicate also covers a
            // gate opened before any thread came to it: the thread passes straight through.
            m_cv.wait(lock, [&] { return gate.open; });
            return;
        }
    }
    // A gate stays reached, so a call made after the thread has arrived returns true at once.
    // False means that the timeout passed without a matching line.
    bool WaitReached(size_t gate, Ms timeout = Ms(20000)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_gates[gate].reached; });
    }
    // May be called before the gate is reached and more than once; the destructor relies on the
    // latter when it opens gates the test has already opened.
    void Open(size_t gate) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gates[gate].open = true;
        m_cv.notify_all();
    }

private:
    struct Gate {
        std::string pattern;
        bool reached = false;
        bool open = false;
    };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Gate> m_gates;
};

// The reconnect task's part in the programs: a closed connection is made
// anew, here every periodMs.
class Reconnector {
public:
    // The thread keeps a reference to the client, so the client must outlive this object. What
    // Connect returns is ignored: if the client is still closed one period later, the loop simply
    // tries again.
    Reconnector(CWebSocketClient& client, Ms period)
        : m_thread([this, &client, period] {
              while (!m_stop.load()) {
                  if (client.GetState() == SOCKET_STATE_CLOSED) client.Connect();
                  std::this_thread::sleep_for(period);
              }
          }) {}
    // Joins the thread, so after this no Connect can come from here any more. It may take about
    // one period, since the flag is read only between two sleeps.
    ~Reconnector() {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before m_thread on purpose: members are initialised in this order, and the thread
    // reads the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// ------------------------------------------------------------ pure policy

TEST(PushPolicy, TrackIdTextsReadLikeWcstoll) {
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit ("12ab" gives 12), and text without a number gives 0. 4294967295 does not fit a signed
    // 32-bit integer, so it shows that the value is read as 64 bits; the two twenty-digit texts
    // are clamped to the ends of the range instead of wrapping.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"2", 2},
        {"  42", 42},
        {"+7", 7},
        {"-5", -5},
        {"12ab", 12},
        {"abc", 0},
        {"4294967295", 4294967295LL},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(SocketTrackIdValue(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(PushPolicy, EachProcessTakesItsOwnNumbersAndTheSharedOnes) {
    // The rows sit on the borders of the ranges: up to 0 a number is shared, from 1 to 4294967294
    // it is the desktop's, and from 4294967295 (2^32 - 1) on it is the service's. A border moved
    // by one would make a process drop its own replies or take those of the other.
    const struct {
        int64_t trackId;
        bool desktop;
        bool service;
    } cases[] = {
        {INT64_MIN, true, true},
        {-1, true, true},
        {0, true, true},
        {1, true, false},
        {4294967294LL, true, false},
        {4294967295LL, false, true},
        {4294967296LL, false, true},
        {INT64_MAX, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSocketMessageFor(c.trackId, false), c.desktop) << c.trackId;
        EXPECT_EQ(IsSocketMessageFor(c.trackId, true), c.service) << c.trackId;
    }
}

TEST(PushPolicy, ConnectToEntriesRedirectOnlyTheirHostAndPort) {
    // An entry reads host:port:target host:target port. "bad" has no such form and must be skipped
    // without spoiling the entries after it. In the third entry the empty host matches any host
    // and the empty target host keeps the one asked for; in the last the empty target port keeps
    // 80, and the brackets of the IPv6 addresses are not part of the host.
    const std::vector<std::string> entries = {"bad", "push.zarix.test:443:127.0.0.1:4100", ":8443::9443",
                                              "[::1]:80:[::2]:"};
    const struct {
        const char* host;
        uint16_t port;
        bool matched;
        const char* toHost;
        uint16_t toPort;
    } cases[] = {
        {"push.zarix.test", 443, true, "127.0.0.1", 4100},
        {"PUSH.zarix.test", 443, true, "127.0.0.1", 4100},
        {"push.zarix.test", 80, false, "", 0},
        {"api.zarix.test", 443, false, "", 0},
        {"any.host", 8443, true, "any.host", 9443},
        {"::1", 80, true, "::2", 80},
    };
    for (const auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(platform::ApplyConnectTo(entries, c.host, c.port, &host, &port), c.matched) << c.host;
        // Without a match there is no target to compare; the empty host and port 0 in those rows
        // are only fillers.
        if (!c.matched) continue;
        EXPECT_EQ(host, c.toHost);
        EXPECT_EQ(port, c.toPort);
    }
}

TEST(PushPolicy, FullStoreDropsTheOldestKeptMessage) {
    TWebSocketClientOptions options;
    // With room for three, keeping 13 drops 10 and keeping 14 drops 11, which leaves 12, 13 and
    // 14. The second 13 then finds its number already there, so 12 must not be pushed out to make
    // room for it.
    options.resendCapacity = 3;
    CWebSocketClient client(false, options);
    for (int64_t id = 10; id <= 14; ++id) client.KeepForResend(id, "m" + std::to_string(id));
    client.KeepForResend(13, "again");  // the same number replaces, drops nothing
    EXPECT_EQ(client.KeptTrackIds(), (std::vector<int64_t>{12, 13, 14}));
}

TEST(PushPolicy, WritersBeforeTheFirstConnectSendAndKeepNothing) {
    CWebSocketClient client(false);
    // A client that was never connected differs from one that lost its connection: there a status
    // that could not be sent is kept for the next sign-in, here it is not kept at all.
    EXPECT_FALSE(client.SendPrintStatus(L"P1", L"2", L"", 1, 1));
    EXPECT_FALSE(client.SendClearTask());
    EXPECT_FALSE(client.Close());
    EXPECT_TRUE(client.KeptTrackIds().empty());
    // CONNECTING is also the state of a fresh client, so this state alone does not tell that a
    // Connect is under way.
    EXPECT_EQ(client.GetState(), SOCKET_STATE_CONNECTING);
}

// ------------------------------------------------------------ against the push service

class PushClientTest : public PushCloudTest {};

TEST_F(PushClientTest, SignInCarriesTheUserTheProcessAndTheFirstNumber) {
    // The first number sent lies one above the start of the process's range: 2 for the desktop,
    // whose range starts at 1, and 4294967296 for the service, whose range starts at 4294967295.
    // The last row has an account with an enterprise, whose number must travel as companyId; for
    // the others it stays empty.
    const struct {
        const char* user;  // its role and enterprise as the cloud has them
        bool service;
        const char* useType;
        const char* expectedCompany;
        const char* firstTrackId;
    } cases[] = {
        {"demo", false, "client", "", "2"},
        {"demo", true, "service", "", "4294967296"},
        {"admin@zarixdemo", false, "client", "9001", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + (c.service ? " service" : " client"));
        // The counts below expect exactly one sign-in and one connection, so each row starts from
        // a reset cloud. The account is signed in anew after the reset.
        ASSERT_TRUE(Cloud().Reset());
        SignIn(c.user);
        // The client holds a plain pointer to the sink and calls it from its own threads. The sink
        // is therefore declared before the client, here and in the other tests, so that it is
        // destroyed after it.
        RecordingSink sink;
        CaptureLog log;
        auto client = SignedInClient(&sink, c.service);
        // SignedInClient waits for the state only; the event may reach the sink a moment later and
        // is waited for separately.
        ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 1));
        const auto event = sink.Events().front();
        EXPECT_EQ(event.action, SOCKET_ACTION_LOGIN);
        EXPECT_EQ(event.code, 0);
        EXPECT_TRUE(event.flag);
        EXPECT_EQ(event.trackId, c.firstTrackId);

        const Json::Value signIns = Received(SOCKET_ACTION_LOGIN);
        ASSERT_EQ(signIns.size(), 1u);
        const Json::Value& m = signIns[0]["json"];
        EXPECT_EQ(m["trackId"].asString(), c.firstTrackId);
        EXPECT_EQ(m["type"].asString(), "request");
        EXPECT_EQ(m["code"].asInt(), 0);
        EXPECT_EQ(m["data"]["useType"].asString(), c.useType);
        EXPECT_EQ(m["data"]["companyId"].asString(), c.expectedCompany);
        EXPECT_EQ(m["data"]["computerNo"].asString(), ComputerNo());
        const std::string token = m["data"]["token"].asString();
        // Also guards the search below: an empty text is found at position 0 of any line, so an
        // empty token would be reported there as a leak.
        EXPECT_FALSE(token.empty());
        bool logged = false;
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.find(token), std::string::npos) << "token in the log: " << line;
            // Proves that the capture saw the sign-in at all; with an empty log the token check
            // would pass without having checked anything.
            logged |= line.find(std::string("SendLogin trackId = ") + c.firstTrackId) != std::string::npos;
        }
        EXPECT_TRUE(logged);
        const std::string text = signIns[0]["text"].asString();
        EXPECT_EQ(text.substr(text.size() - 2), "}\n") << "one line feed after the JSON";
        const Json::Value connections = Cloud().PushConnections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_TRUE(connections[0]["signedIn"].asBool());
        EXPECT_EQ(connections[0]["useType"].asString(), c.useType);
    }
    // The opening request went to the push host's "/iot", verified over TLS,
    // offering no compression.
    const Json::Value upgrades = Cloud().Requests("push", "/iot");
    ASSERT_FALSE(upgrades.empty());
    bool extensions = false;
    std::string host;
    // The headers come as pairs of name and value. If no Host header was sent, host stays empty
    // and the comparison at the end fails.
    for (const auto& h : upgrades[0]["headers"]) {
        if (h[0].asString() == "Sec-WebSocket-Extensions") extensions = true;
        if (h[0].asString() == "Host") host = h[1].asString();
    }
    EXPECT_FALSE(extensions);
    EXPECT_EQ(host, Cloud().Host("push"));
}

TEST_F(PushClientTest, HeartbeatPrinterStateAndFaultReachTheService) {
    const Json::Value printer = AddPrinter();
    const int64_t printerId = printer["id"].asInt64();
    RecordingSink sink;
    auto client = SignedInClient(&sink);

    EXPECT_TRUE(client->SendHeartbeat());
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 1));
    // The answer has already reached the sink, so the service must have recorded the request; no
    // further wait is needed before reading it.
    const Json::Value heart = Received(SOCKET_ACTION_HEART)[0]["json"];
    EXPECT_FALSE(heart.isMember("code")) << "a heartbeat has no code";
    EXPECT_EQ(heart["data"]["keepAlive"].asString(), "keepAlive");
    EXPECT_EQ(heart["data"]["userId"].asString(), "10001");
    EXPECT_EQ(heart["data"]["computerNo"].asString(), ComputerNo());

    EXPECT_TRUE(client->SendDeviceStatus(printerId, L"10001", L"offline"));
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_DEVICE_STATUS, 1));
    // The last event is the answer just waited for, since nothing else is under way on this
    // connection.
    EXPECT_TRUE(sink.Events().back().flag);
    EXPECT_EQ(Cloud().State()["printers"][std::to_string(printerId)]["equipmentStatus"].asString(),
              "offline");

    EXPECT_TRUE(client->SendDeviceUnnormal(printerId, L"10001", L"offline", L"卡纸"));
    // The answer to a fault report never reaches the sink, so the test watches the service
    // instead: first that the report came in, then that its answer went out. "in" and "out" are
    // seen from the service, and connection 0 stands for all of them.
    ASSERT_TRUE(WaitReceived(SOCKET_ACTION_DEVICE_FAULT, 1));
    ASSERT_TRUE(ustest::WaitUntil(
        [&] { return Cloud().PushMessages(0, SOCKET_ACTION_DEVICE_FAULT, "out").size() == 1; }));
    EXPECT_EQ(Received(SOCKET_ACTION_DEVICE_FAULT)[0]["json"]["data"]["statusDesc"].asString(), "卡纸");
    // Its answer is not handed on; the numbers follow each other.
    client->SendHeartbeat();
    // Answers arrive in the order in which they were sent. Once the second heartbeat's answer is
    // here, the fault's answer has passed through the client as well, and a count of zero really
    // means that it was held back.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 2));
    EXPECT_EQ(sink.Count(SOCKET_ACTION_DEVICE_FAULT), 0u);
    // Each message takes the next number: sign-in 2, heartbeat 3, printer state 4, fault 5, second
    // heartbeat 6.
    EXPECT_EQ(client->LastTrackId(), 6);
}

TEST_F(PushClientTest, JobStatusesSurviveADropAndArriveInOrderAfterTheNextSignIn) {
    const int64_t printerId = AddPrinter()["id"].asInt64();
    const std::string jobs[] = {AddJob(printerId), AddJob(printerId)};
    RecordingSink sink;
    auto client = SignedInClient(&sink);

    // Sent while the service does not answer: it stays kept.
    ASSERT_TRUE(Cloud().PushSilent("messages"));
    // True means that the message was written to the connection, not that it was answered. Until
    // the answer comes the client keeps it, hence the one kept number below.
    EXPECT_TRUE(client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(jobs[0])), L"1", L"Printing", 0, 0));
    ASSERT_TRUE(WaitReceived(SOCKET_ACTION_PRINT_STATUS, 1));
    EXPECT_EQ(client->KeptTrackIds().size(), 1u);

    ASSERT_TRUE(Cloud().PushSilent(""));
    // The return value is the number of connections dropped, here the client's only one.
    ASSERT_EQ(Cloud().PushDrop(), 1);
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1));
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);

    // Sent while disconnected: not sent, kept.
    EXPECT_FALSE(client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(jobs[0])), L"2", L"Printed", 3, 3));
    // False here means not sent now, not lost: the status goes into the store and leaves after the
    // next sign-in. A caller must not send it again on its own.
    EXPECT_FALSE(client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(jobs[1])), L"3", L"Paper jam", 2, 0));
    // A heartbeat is not kept, as it would say nothing after a reconnect. So three messages are
    // kept, not four: the unanswered one from before the drop and the two written since.
    EXPECT_FALSE(client->SendHeartbeat());
    const std::vector<int64_t> kept = client->KeptTrackIds();
    ASSERT_EQ(kept.size(), 3u);

    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    // A message leaves the store when its answer arrives, so an empty store also tells that the
    // service has handled the three statuses and that its records can be read.
    ASSERT_TRUE(ustest::WaitUntil([&] { return client->KeptTrackIds().empty(); })) << "all answered";

    // On the new connection, after its sign-in, oldest first.
    const Json::Value connections = Cloud().PushConnections();
    // The newest connection is the last in the list. Its number filters out what the service
    // received on the dropped one, where the first status had already arrived once.
    const int second = connections[connections.size() - 1]["id"].asInt();
    const Json::Value received = Cloud().PushMessages(second, 0, "in");
    // The sign-in and the three kept statuses; a status sent before the sign-in would show up as
    // the first entry.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0]["action"].asInt(), SOCKET_ACTION_LOGIN);
    std::vector<int64_t> order;
    for (Json::ArrayIndex i = 1; i < received.size(); ++i) {
        EXPECT_EQ(received[i]["action"].asInt(), SOCKET_ACTION_PRINT_STATUS);
        order.push_back(SocketTrackIdValue(received[i]["trackId"].asString()));
    }
    // The resent messages carry the numbers they were kept under, in the same order.
    EXPECT_EQ(order, kept);
    // The order matters to the job: its "1" and then its "2" were sent again, and the reverse
    // order would have left it at "1".
    EXPECT_EQ(Job(jobs[0])["status"].asString(), "2");
    EXPECT_EQ(Job(jobs[1])["status"].asString(), "3");
    EXPECT_EQ(Job(jobs[1])["statusDesc"].asString(), "Paper jam");
}

TEST_F(PushClientTest, ClearTasksEndsTheComputersWaitingJobsAndIsNotHandedOn) {
    const int64_t printerId = AddPrinter()["id"].asInt64();
    const std::string job = AddJob(printerId);
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    EXPECT_TRUE(client->SendClearTask());
    // The answer to a clear request is not handed to the sink, so the test waits for the store to
    // empty: like a status, the request is kept until it is answered.
    ASSERT_TRUE(ustest::WaitUntil([&] { return client->KeptTrackIds().empty(); }));
    const Json::Value clear = Received(SOCKET_ACTION_CLEAR_TASK)[0]["json"];
    EXPECT_EQ(clear["data"]["computerNo"].asString(), ComputerNo());
    EXPECT_EQ(clear["data"]["userId"].asString(), "10001");
    EXPECT_EQ(Job(job)["status"].asString(), "3");
    client->SendHeartbeat();
    // The heartbeat's answer follows that of the clear request, so the zero count below is taken
    // after the latter was handled.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 1));
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLEAR_TASK), 0u);
}

TEST_F(PushClientTest, EachProcessTakesOnlyPushesWithItsOwnOrSharedNumbers) {
    const int64_t printerId = AddPrinter()["id"].asInt64();
    const std::string job = AddJob(printerId);
    RecordingSink desktopSink, serviceSink;
    auto desktop = SignedInClient(&desktopSink, false);
    auto service = SignedInClient(&serviceSink, true);

    // The number comes as text, as a JSON integer or not at all, and the filter must read the
    // three alike; a number that is missing or empty counts as 0 and so goes to both processes.
    const struct {
        Json::Value trackId;
        bool desktop;
        bool service;
    } cases[] = {
        {"0", true, true},           {"-3", true, true},          {"", true, true},
        {Json::Value(), true, true},  // no trackId key at all
        {"4294967294", true, false}, {"4294967295", false, true}, {Json::Int64(4294967296LL), false, true},
        {"1", true, false},
    };
    size_t desktopCount = 0, serviceCount = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackId.toStyledString());
        Json::Value spec;
        spec["action"] = SOCKET_ACTION_JOB_STATUS;
        spec["printNo"] = job;
        spec["trackId"] = c.trackId;
        const Json::Value pushed = Cloud().Push(spec);
        // The service sends the push to both connections. Which process takes it is decided in the
        // client, so a count of zero below is the filter's work and not a push that was never
        // sent.
        ASSERT_EQ(pushed["delivered"].asInt(), 2) << pushed;
        // A heartbeat after the push: its answer arrives after the push.
        desktop->SendHeartbeat();
        service->SendHeartbeat();
        // The sinks and counts are cleared at the end of each row, so this waits for the first
        // heartbeat answer of the current row.
        ASSERT_TRUE(desktopSink.WaitFor(SOCKET_ACTION_HEART, desktopCount + 1));
        ASSERT_TRUE(serviceSink.WaitFor(SOCKET_ACTION_HEART, serviceCount + 1));
        desktopCount = desktopSink.Count(SOCKET_ACTION_HEART);
        serviceCount = serviceSink.Count(SOCKET_ACTION_HEART);
        const size_t desktopJobs = desktopSink.Count(SOCKET_ACTION_JOB_STATUS);
        const size_t serviceJobs = serviceSink.Count(SOCKET_ACTION_JOB_STATUS);
        // Clearing is right only here, after both heartbeat answers: nothing of this row can still
        // arrive and be counted in the next one.
        desktopSink.Clear();
        serviceSink.Clear();
        desktopCount = serviceCount = 0;
        EXPECT_EQ(desktopJobs, c.desktop ? 1u : 0u);
        EXPECT_EQ(serviceJobs, c.service ? 1u : 0u);
    }
}

TEST_F(PushClientTest, PushesReachTheSinkWithTheirRecords) {
    const Json::Value printer = AddPrinter();
    const int64_t printerId = printer["id"].asInt64();
    const std::string job = AddJob(printerId);
    RecordingSink sink;
    auto client = SignedInClient(&sink);

    Json::Value newJob;
    newJob["action"] = SOCKET_ACTION_NEW_JOB;
    newJob["user"] = "demo";
    newJob["equipmentId"] = Json::Int64(printerId);
    const Json::Value pushed = Cloud().Push(newJob);
    ASSERT_EQ(pushed["delivered"].asInt(), 1) << pushed;
    // This push makes the service create a job, so the print number is known only from its reply.
    const std::string newPrintNo = pushed["data"]["printNo"].asString();
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_NEW_JOB, 1));
    EXPECT_EQ(WideToUtf8(sink.Events().back().printNo), newPrintNo);

    // The pushed job is queued for this computer like any other (the job
    // list reply itself is checked by the local cloud's self-check).
    const Json::Value pushedJob = Job(newPrintNo);
    EXPECT_TRUE(pushedJob["_listed"].asBool());
    EXPECT_EQ(pushedJob["status"].asString(), "0");
    EXPECT_EQ(pushedJob["computerNo"].asString(), ComputerNo());

    for (int action : {SOCKET_ACTION_JOB_CHANGED, SOCKET_ACTION_JOB_CANCEL, SOCKET_ACTION_JOB_STATUS}) {
        Json::Value p;
        p["action"] = action;
        p["printNo"] = job;
        // The cancel push carries a code other than 0 to show that the client hands such a push on
        // with its code instead of dropping it as failed.
        p["code"] = action == SOCKET_ACTION_JOB_CANCEL ? 7 : 0;
        ASSERT_EQ(Cloud().Push(p)["delivered"].asInt(), 1);
        ASSERT_TRUE(sink.WaitFor(action, 1)) << action;
        EXPECT_EQ(WideToUtf8(sink.Events().back().printNo), job);
        EXPECT_EQ(sink.Events().back().code, p["code"].asInt()) << "the receiver judges the code";
    }
    Json::Value leaflet;
    leaflet["action"] = SOCKET_ACTION_LEAFLET;
    leaflet["equipmentId"] = Json::Int64(printerId);
    leaflet["leafletId"] = 77;
    ASSERT_EQ(Cloud().Push(leaflet)["delivered"].asInt(), 1);
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_LEAFLET, 1));
    // A leaflet push has a record type of its own; the sink fills leafletId only if the client
    // built exactly that type.
    EXPECT_EQ(sink.Events().back().leafletId, 77);
}

TEST_F(PushClientTest, ThreeRejectionsInARowStopTheSignInsAndAnAcceptedMessageResetsTheCount) {
    RecordingSink sink;
    TWebSocketClientOptions options = ShortLimitOptions();
    // Set far above what this test uses, so that only the rule of three rejections in a row can
    // stop the sign-ins.
    options.reSignInLimit = 100;  // the bound over time has its own test
    auto client = std::make_unique<CWebSocketClient>(false, options);
    client->SetSink(&sink);
    // The token requests are counted below, and those made while the test was set up must not be
    // among them.
    Cloud().ClearRequests();
    ASSERT_TRUE(Cloud().PushReplyCode(401, 3, SOCKET_ACTION_LOGIN));
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(
        ustest::WaitUntil([&] { return Cloud().PushMessages(0, SOCKET_ACTION_LOGIN, "out").size() == 3; }));
    // Gives a wrong fourth sign-in time to show up; without the pause the count could be read
    // before it arrives.
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(Received(SOCKET_ACTION_LOGIN).size(), 3u)
        << "two new sign-ins, the third rejection only logged";
    EXPECT_EQ(sink.Count(SOCKET_ACTION_LOGIN), 0u) << "a 401 is not handed on";
    // The connection is open but not signed in: the client has neither closed it nor taken it as
    // accepted.
    EXPECT_EQ(client->GetState(), SOCKET_STATE_UPGRADE_REQUESTED);
    EXPECT_EQ(Cloud().Requests("api", "/user/getToken").size(), 3u) << "a fresh token for each sign-in";
    // Not signed in: the time limit closes the connection.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(30000)));

    // Two rejections, an accepted sign-in; then a heartbeat and the sign-in
    // after it rejected: the count started afresh, so it signs in again.
    ASSERT_TRUE(Cloud().Reset());
    SignIn("demo");
    ASSERT_TRUE(Cloud().PushReplyCode(401, 2, SOCKET_ACTION_LOGIN));
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    // Both replies are scripted before the heartbeat is sent, because the client answers the
    // heartbeat's 401 with a sign-in of its own at once, and that one has to be rejected too.
    ASSERT_TRUE(Cloud().PushReplyCode(401, 1, SOCKET_ACTION_HEART));
    ASSERT_TRUE(Cloud().PushReplyCode(401, 1, SOCKET_ACTION_LOGIN));
    EXPECT_TRUE(client->SendHeartbeat());
    // Rejected sign-ins are not handed on, so the second event here is the second accepted one.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 2));
    // Two rejected and one accepted, then one rejected and one accepted again, make five. If the
    // accepted sign-in had not reset the count, the heartbeat's 401 would have been the third
    // rejection and no further sign-in would have followed.
    EXPECT_EQ(Received(SOCKET_ACTION_LOGIN).size(), 5u);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
}

TEST_F(PushClientTest, AStatusRejectedWith401IsKeptAndSentAfterTheNewSignIn) {
    const std::string job = AddJob(AddPrinter()["id"].asInt64());
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    ASSERT_TRUE(Cloud().PushReplyCode(401, 1, SOCKET_ACTION_PRINT_STATUS));
    EXPECT_TRUE(client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(job)), L"2", L"Printed", 1, 1));
    // The 401 itself does not reach the sink, so the one event is the answer to the second sending
    // and its data is true.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_PRINT_STATUS, 1));
    EXPECT_TRUE(sink.Events().back().flag);
    EXPECT_EQ(Received(SOCKET_ACTION_PRINT_STATUS).size(), 2u) << "rejected, then resent";
    EXPECT_TRUE(client->KeptTrackIds().empty());
    EXPECT_EQ(Job(job)["status"].asString(), "2");
}

TEST_F(PushClientTest, ARefusedSignInIsHandedOnLeavesTheClientOutAndTimesOut) {
    RecordingSink sink;
    auto client = std::make_unique<CWebSocketClient>(false, ShortLimitOptions());
    client->SetSink(&sink);
    // Unlike a 401, this code goes to the sink and leads to no new sign-in. The connection then
    // stays open, unusable for other messages, until the sign-in limit closes it.
    ASSERT_TRUE(Cloud().PushReplyCode(30006, 1, SOCKET_ACTION_LOGIN));
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 1));
    const auto refused = sink.Events().back();
    EXPECT_EQ(refused.code, 30006);
    EXPECT_FALSE(refused.flag);
    EXPECT_NE(client->GetState(), SOCKET_STATE_SIGNED_IN);
    EXPECT_FALSE(client->SendHeartbeat()) << "nothing but the sign-in goes out before it is accepted";
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(30000)));
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
}

TEST_F(PushClientTest, ASilentServerIsLeftAndTheNextConnectSignsIn) {
    // The two modes stall the client at different stages: before the upgrade is answered, where
    // the limit is 4 s, and after it, where the sign-in goes unanswered and the limit is 8 s.
    for (const char* mode : {"upgrade", "messages"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(Cloud().Reset());
        SignIn("demo");
        RecordingSink sink;
        auto client = std::make_unique<CWebSocketClient>(false, ShortLimitOptions());
        client->SetSink(&sink);
        ASSERT_TRUE(Cloud().PushSilent(mode));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(client->Connect());
        ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(30000)));
        EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
        // The bound lies well below the shorter limit of 4 s; it is there to catch a client that
        // gives up at once, not to measure the limit.
        EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(1900)) << "not before the time limit";
        // The client being closed says nothing about the service's side, which learns of it a
        // little later.
        ASSERT_TRUE(ustest::WaitUntil([&] { return OpenConnections() == 0; }));

        ASSERT_TRUE(Cloud().PushSilent(""));
        // The same client object is used again: running into a limit must leave nothing behind
        // that hinders the next connection.
        ASSERT_TRUE(client->Connect());
        EXPECT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    }
}

namespace {

// The TCP keep-alive settings of this process's connections to port.
struct KeepAlive {
    // The zeros remain if an option cannot be read, and the test's checks for values above zero
    // then fail instead of passing by chance.
    int on = 0, idleS = 0, intervalS = 0, probes = 0;
    unsigned userTimeoutMs = 0;
};
// Looks at the sockets from outside the client: it goes through the process's open descriptors in
// /proc, which ties it to Linux, and picks the TCP connections whose far end has the given port.
std::vector<KeepAlive> KeepAliveOfConnectionsTo(int port) {
    std::vector<KeepAlive> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            // Names that are no numbers make stoi throw and are skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Fails for descriptors that are no connected sockets, such as files, pipes and listeners,
        // and so sorts them out.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
        int peerPort = 0;
        // Ports are stored in network byte order. For other address families, such as local
        // sockets, peerPort stays 0 and does not match.
        if (peer.ss_family == AF_INET) peerPort = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        if (peer.ss_family == AF_INET6) peerPort = ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
        if (peerPort != port) continue;
        KeepAlive k;
        socklen_t n = sizeof(int);
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &n);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleS, &n);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalS, &n);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.probes, &n);
        // getsockopt takes the buffer size and writes the returned size back into the same
        // variable, so it is set anew for the field of another type.
        n = sizeof k.userTimeoutMs;
        ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &k.userTimeoutMs, &n);
        found.push_back(k);
    }
    return found;
}

}  // namespace

// An idle connection whose service is gone without a word (no FIN, no RST)
// is ended by the system within 60 s: TCP keep-alive probes, which carry no
// message, and the same bound for data never acknowledged.
TEST_F(PushClientTest, AHalfOpenConnectionIsNoticedWithinAMinuteWithoutMessages) {
    ASSERT_TRUE(Cloud().Reset());
    SignIn("demo");
    RecordingSink sink;
    auto client = SignedInClient(&sink, false);
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    const std::vector<KeepAlive> connections = KeepAliveOfConnectionsTo(Cloud().Port("push"));
    // One connection exactly: a second one would mean that the client had left an earlier socket
    // open, and the values read could belong to the wrong one.
    ASSERT_EQ(connections.size(), 1u);
    const KeepAlive& k = connections[0];
    EXPECT_EQ(k.on, 1);
    EXPECT_GT(k.idleS, 0);
    EXPECT_GT(k.probes, 0);
    // The system gives up after the idle time plus one interval for each unanswered probe. With an
    // idle time of 30 s, for example, three probes 10 s apart would just reach the 60 s allowed.
    EXPECT_LE(k.idleS + k.intervalS * k.probes, 60);
    // This option counts in milliseconds, the others in seconds. It covers data that was sent but
    // not acknowledged; 0 would leave the system's own, far longer limit in force.
    EXPECT_GT(k.userTimeoutMs, 0u);
    EXPECT_LE(k.userTimeoutMs, 60000u);
}

// A service that keeps the connection up but swallows every message is
// noticed though the program writes nothing (the service's way between its
// heartbeats): after a quiet spell the client writes a heartbeat itself and
// leaves the connection when no answer comes.  An answering service keeps
// it through quiet spells.  With the defaults this takes under a minute.
TEST_F(PushClientTest, AQuietConnectionIsProbedAndLeftWhenTheServiceSwallowsMessages) {
    // The promise of under a minute is checked on the default values alone; the behaviour itself
    // is then shown with much shorter ones, so that the test need not last that long.
    const TWebSocketClientOptions defaults;
    EXPECT_GT(defaults.quietProbeMs, 0u);
    EXPECT_LE(defaults.quietProbeMs + defaults.answerTimeoutMs, 60000u);

    constexpr Ms kQuiet(500), kAnswer(1000);
    TWebSocketClientOptions options = FastOptions();
    options.quietProbeMs = kQuiet.count();
    options.answerTimeoutMs = kAnswer.count();
    RecordingSink sink;
    auto client = SignedInClient(&sink, true, options);
    // The test has sent no heartbeat itself, so two of them can only come from the client's own
    // probing. The second also shows that an answered probe starts a new quiet spell instead of
    // ending the connection.
    ASSERT_TRUE(WaitReceived(SOCKET_ACTION_HEART, 2)) << "heartbeats in quiet spells";
    EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), 0u);

    Json::Value spec;
    spec["mode"] = "messages";
    // Silences this one connection, named by its number.
    spec["connection"] = Cloud().PushConnections()[0]["id"];
    ASSERT_FALSE(Cloud().AdminJson("POST", "/admin/push/silent", spec).isNull());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(20000)));
    // The bound is the answer time alone, without the quiet time, because part of a quiet spell
    // may already have passed when the silence begins.
    EXPECT_GE(std::chrono::steady_clock::now() - start, kAnswer);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
}

TEST_F(PushClientTest, ANewConnectReplacesTheOldConnectionWithoutItsLateNotices) {
    const std::string job = AddJob(AddPrinter()["id"].asInt64());
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    // With no answer coming the status stays in the store, so each Connect below has something to
    // carry over.
    ASSERT_TRUE(Cloud().PushSilent("messages"));
    client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(job)), L"2", L"Printed", 1, 1);
    ASSERT_TRUE(WaitReceived(SOCKET_ACTION_PRINT_STATUS, 1));
    ASSERT_TRUE(Cloud().PushSilent(""));

    // The calls follow each other without a wait, so a connection may be replaced while it is
    // still being made or signed in. Notices of such a connection must not be taken for those of
    // the last one.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    ASSERT_TRUE(ustest::WaitUntil([&] { return client->KeptTrackIds().empty(); }))
        << "kept across the reconnects";
    EXPECT_EQ(Job(job)["status"].asString(), "2");
    // Waits until the service has seen the replaced connections end, so that their late notices
    // have had the chance to arrive before the sink is cleared.
    ASSERT_TRUE(ustest::WaitUntil([&] { return OpenConnections() == 1; }));
    // Nothing of the replaced connections arrives after the new sign-in.
    sink.Clear();
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), 0u);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
}

TEST_F(PushClientTest, CloseSendsOneCloseFrameAndTheSinkHearsOfIt) {
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    EXPECT_TRUE(client->Close());
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1));
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
    int closes = 0;
    // Action 0 asks for messages of any action, as a close frame has none. The count also fails if
    // the client answers the service's closing with a second frame.
    for (const auto& m : Cloud().PushMessages(0, 0, "in")) closes += m.isMember("close") ? 1 : 0;
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(client->Close()) << "not connected: nothing to close";
}

TEST_F(PushClientTest, StopEndsTheConnectionAtOnceWithoutLaterNoticesAndConnectSignsInAgain) {
    RecordingSink sink;
    auto client = SignedInClient(&sink);
    // Stop differs from Close in two ways: the state is CLOSED as soon as it returns, and the sink
    // gets no CLOSED event. Code that waits for that event must therefore not rely on it after a
    // Stop.
    client->Stop();
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
    ASSERT_TRUE(ustest::WaitUntil([&] { return OpenConnections() == 0; }));
    // Leaves time for a late notice; the count right after Stop would prove little.
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), 0u);
    EXPECT_FALSE(client->Close()) << "stopped: nothing to close";
    client->Stop();  // a second stop changes nothing
    ASSERT_TRUE(client->Connect());
    EXPECT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
}

TEST_F(PushClientTest, NoSignInWithoutAUser) {
    // Undoes the sign-on of SetUp, so the client connects without a user to sign in for.
    ustest::ResetUserSystem();
    RecordingSink sink;
    auto client = std::make_unique<CWebSocketClient>(false, ShortLimitOptions());
    client->SetSink(&sink);
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(30000))) << "never signed in: timed out";
    EXPECT_TRUE(Received(SOCKET_ACTION_LOGIN).empty());
    // The number is drawn before it is known that there is no user, so a sign-in that is never
    // sent still uses one up. Gaps in the numbers are therefore possible.
    EXPECT_EQ(client->LastTrackId(), 2) << "the number was taken";
}

}  // namespace

namespace {

// The service signs the connection in (carryOut) and answers with the row's
// fields: a client that read the reply as success would send the status it
// keeps, and the service would take it.
TEST_F(PushClientTest, OnlyAnIntegerZeroCodeAndABooleanTrueDataSignIn) {
    // The rows go through values that a lenient conversion would take for 0 or true, such as the
    // text "0", null, 1 or [true]. Only the first row has both the right types and the right
    // values; "omit" leaves the named field out of the reply.
    const struct {
        const char* label;
        const char* reply;  // the scripted reply's fields (admin spec)
        bool signsIn;
    } cases[] = {
        {"code 0, data true", R"({"code": 0, "data": true})", true},
        {"code text 0", R"({"code": "0", "data": true})", false},
        {"code text 0abc", R"({"code": "0abc", "data": true})", false},
        {"code null", R"({"code": null, "data": true})", false},
        {"code false", R"({"code": false, "data": true})", false},
        {"code missing", R"({"omit": ["code"], "data": true})", false},
        {"data text true", R"({"code": 0, "data": "true"})", false},
        {"data text false", R"({"code": 0, "data": "false"})", false},
        {"data text 0", R"({"code": 0, "data": "0"})", false},
        {"data text yes", R"({"code": 0, "data": "yes"})", false},
        {"data 1", R"({"code": 0, "data": 1})", false},
        {"data 0.5", R"({"code": 0, "data": 0.5})", false},
        {"data [true]", R"({"code": 0, "data": [true]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Cloud().Reset());
        SignIn("demo");
        const std::string job = AddJob(AddPrinter()["id"].asInt64());
        Json::Value script;
        ASSERT_TRUE(Json::Reader().parse(c.reply, script));
        script["action"] = SOCKET_ACTION_LOGIN;
        script["carryOut"] = true;
        ASSERT_FALSE(Cloud().AdminJson("POST", "/admin/push/replies", script).isNull());

        RecordingSink sink;
        auto client = std::make_unique<CWebSocketClient>(false, ShortLimitOptions());
        client->SetSink(&sink);
        ASSERT_TRUE(client->Connect());
        // Kept until a sign-in, or sent at once after one.
        client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(job)), L"2", L"Printed", 1, 1);
        // Only one sign-in reply may go out: a badly formed one must not make the client sign in
        // again as a 401 would.
        ASSERT_TRUE(ustest::WaitUntil(
            [&] { return Cloud().PushMessages(0, SOCKET_ACTION_LOGIN, "out").size() == 1; }));
        // A push after the reply: once it is handed on, the reply was handled.
        Json::Value push;
        push["action"] = SOCKET_ACTION_JOB_STATUS;
        push["printNo"] = job;
        // The service counts the connection as signed in, so it delivers the push even in the rows
        // where the client rejects the reply.
        ASSERT_EQ(Cloud().Push(push)["delivered"].asInt(), 1);
        ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_JOB_STATUS, 1));

        // Messages are handled in order, so with the push handed on the state is final for this
        // reply and can be read without a wait.
        EXPECT_EQ(client->GetState() == SOCKET_STATE_SIGNED_IN, c.signsIn);
        for (const auto& e : sink.Events()) {
            // In the rejected rows the reply may be handed on or not; if it is, it must not say
            // true.
            if (e.action == SOCKET_ACTION_LOGIN) {
                EXPECT_EQ(e.flag, c.signsIn) << "the reply handed on";
            }
        }
        if (c.signsIn) {
            EXPECT_TRUE(WaitReceived(SOCKET_ACTION_PRINT_STATUS, 1));
        } else {
            // Something that must not happen cannot be waited for, so a status sent by mistake
            // gets a short time to arrive.
            std::this_thread::sleep_for(Ms(100));
            EXPECT_EQ(Received(SOCKET_ACTION_PRINT_STATUS).size(), 0u) << "the kept status stayed";
            EXPECT_EQ(client->KeptTrackIds().size(), 1u);
        }
    }
}

// A 401 after each accepted sign-in: never three in a row, yet the sign-ins
// (each with a fresh print token) stop after the limit of the window, and
// start again once the window has passed.
TEST_F(PushClientTest, SignInsAfter401AreBoundedOverTimeNotOnlyInARow) {
    constexpr unsigned kLimit = 3;
    TWebSocketClientOptions options = FastOptions();
    options.reSignInLimit = kLimit;
    options.reSignInWindowMs = 6000;
    RecordingSink sink;
    auto client = SignedInClient(&sink, false, options);
    // The first sign-in must be in the sink before the loop, whose counts start from one.
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, 1));
    Cloud().ClearRequests();
    const auto start = std::chrono::steady_clock::now();
    size_t pairs = 0;
    // The bound of 10 ends the test with a clear failure, pairs being 10 instead of 3, if the
    // client never stops signing in.
    for (; pairs < 10; ++pairs) {
        ASSERT_TRUE(Cloud().PushReplyCode(401, 1, SOCKET_ACTION_HEART));
        ASSERT_TRUE(client->SendHeartbeat()) << "pair " << pairs;
        // An accepted sign-in follows the 401, or nothing does.
        if (!sink.WaitFor(SOCKET_ACTION_LOGIN, pairs + 2, Ms(2000))) break;
        // The next heartbeat can go out only from a signed-in client.
        ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    }
    // If the run took longer than the window, sign-ins could be allowed again and the count would
    // prove nothing. The 2 s waited in vain by the last round are part of this time.
    ASSERT_LT(std::chrono::steady_clock::now() - start, Ms(6000)) << "all within the window";
    // Rounds 0, 1 and 2 wait for the second, third and fourth accepted sign-in and get them. In
    // round 3 the 401 is followed by none, so the loop ends with pairs at 3.
    EXPECT_EQ(pairs, kLimit);
    // The first sign-in counts here but not in the limit. Its token request was cleared before the
    // loop, which is why the tokens come to the limit itself.
    EXPECT_EQ(Received(SOCKET_ACTION_LOGIN).size(), kLimit + 1);
    EXPECT_EQ(Cloud().Requests("api", "/user/getToken").size(), kLimit);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_UPGRADE_REQUESTED);
    EXPECT_FALSE(client->SendHeartbeat()) << "left unsigned";

    // Past the window a 401 signs in again.
    std::this_thread::sleep_until(start + Ms(6100));
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    // Taken before the 401 is scripted, so that the wait below needs a new sign-in and is not met
    // by the one the Connect has just made.
    const size_t signIns = sink.Count(SOCKET_ACTION_LOGIN);
    ASSERT_TRUE(Cloud().PushReplyCode(401, 1, SOCKET_ACTION_HEART));
    ASSERT_TRUE(client->SendHeartbeat());
    EXPECT_TRUE(sink.WaitFor(SOCKET_ACTION_LOGIN, signIns + 1));
    EXPECT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
}

// The sign-in reply is being handled while a writer is between keeping its
// status and checking the state: the status goes out once, not from the
// writer and again from the resend after the sign-in.
TEST_F(PushClientTest, AStatusWrittenDuringTheSignInGoesOutOnce) {
    const std::string job = AddJob(AddPrinter()["id"].asInt64());
    TWebSocketClientOptions options = FastOptions();
    options.resendCapacity = 1;  // the writer's keep logs a line: its gate
    RecordingSink sink;
    auto client = std::make_unique<CWebSocketClient>(false, options);
    client->SetSink(&sink);
    // The reply's handler stops before it signs in, the writer inside the
    // send lock, before its state check (after its keep, whose store lock the
    // handler takes first).
    GateLog gates({"sign-in accepted", "KeepForResend full"});
    // Fills the only place in the store. The writer's status then pushes this entry out, which
    // logs the line the second gate waits for and also keeps the entry from being sent after the
    // sign-in.
    client->KeepForResend(999999, "{}");
    ASSERT_TRUE(client->Connect());
    ASSERT_TRUE(gates.WaitReached(0)) << "the sign-in reply is being handled";
    bool sent = false;
    // Needs a thread of its own, since the call is held at the gate. The result is read only after
    // the join, so it needs no lock.
    std::thread writer(
        [&] { sent = client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(job)), L"2", L"Printed", 1, 1); });
    ASSERT_TRUE(gates.WaitReached(1)) << "the writer holds the send lock";
    // The handler goes on while the writer is still held. The wait after this is meant to run out,
    // and its result is ignored: it gives a handler that does not wait for the writer time to sign
    // in and resend, so that the writer would then send the status a second time.
    gates.Open(0);
    // The sign-in may only complete once the writer is done.
    ustest::WaitUntil([&] { return client->GetState() == SOCKET_STATE_SIGNED_IN; }, Ms(1000));
    gates.Open(1);
    writer.join();
    // The writer found the client not yet signed in, so it only kept the status; the one sending
    // comes from the resend after the sign-in.
    EXPECT_FALSE(sent) << "written before the sign-in: kept for it";
    ASSERT_TRUE(WaitState(*client, SOCKET_STATE_SIGNED_IN));
    ASSERT_TRUE(ustest::WaitUntil([&] { return client->KeptTrackIds().empty(); }));
    client->SendHeartbeat();  // its answer comes after any second status
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, 1));
    EXPECT_EQ(Received(SOCKET_ACTION_PRINT_STATUS).size(), 1u);
    EXPECT_EQ(Job(job)["status"].asString(), "2");
}

// The time a status waits when the connection stops answering: the client
// gives up on the connection after answerTimeoutMs, the reconnect task makes
// a new one, and the kept status goes out after its sign-in.
TEST_F(PushClientTest, AStatusWrittenIntoASilentConnectionArrivesOnTheNextOne) {
    constexpr Ms kAnswerTime(2000);
    const std::string job = AddJob(AddPrinter()["id"].asInt64());
    TWebSocketClientOptions options = FastOptions();
    options.answerTimeoutMs = kAnswerTime.count();
    RecordingSink sink;
    auto client = SignedInClient(&sink, false, options);
    Reconnector reconnect(*client, Ms(100));
    // Noted before the silence so that the statuses can later be told apart by connection.
    const int silent = Cloud().PushConnections()[0]["id"].asInt();
    Json::Value spec;
    spec["mode"] = "messages";
    // Silences the old connection alone; the one that replaces it must be answered, or the status
    // could never arrive.
    spec["connection"] = silent;
    ASSERT_FALSE(Cloud().AdminJson("POST", "/admin/push/silent", spec).isNull());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->SendPrintStatus(SOUI::SStringW(Utf8ToWide(job)), L"2", L"Printed", 1, 1));
    ASSERT_TRUE(ustest::WaitUntil([&] { return Job(job)["status"].asString() == "2"; }, Ms(30000)));
    const auto elapsed = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    // Writes the measured time into the test report, where a slow change shows even while the
    // bounds still hold.
    RecordProperty("silenceToDeliveredMs", static_cast<int>(elapsed.count()));
    EXPECT_GE(elapsed, kAnswerTime) << "not before the answer time";
    // Beyond the answer time this leaves 10 s for the closing, the reconnect, which is tried every
    // 100 ms, and the new sign-in.
    EXPECT_LT(elapsed, kAnswerTime + Ms(10000));
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), 1u);
    const Json::Value statuses = Received(SOCKET_ACTION_PRINT_STATUS);
    // The silent service records the first sending without acting on it, so the status appears
    // twice in its list though the job took it once.
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0]["connection"].asInt(), silent);
    EXPECT_NE(statuses[1]["connection"].asInt(), silent);
    EXPECT_EQ(statuses[0]["trackId"], statuses[1]["trackId"]) << "the kept status, sent again";
}

// Only a request left unanswered ends a connection: answered heartbeats and
// an idle spell longer than the answer time keep it; a heartbeat into a
// connection that stopped answering closes it.
TEST_F(PushClientTest, OnlyAnUnansweredRequestEndsAConnection) {
    constexpr Ms kAnswerTime(1000);
    TWebSocketClientOptions options = FastOptions();
    options.answerTimeoutMs = kAnswerTime.count();
    RecordingSink sink;
    auto client = SignedInClient(&sink, false, options);
    for (size_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(client->SendHeartbeat());
        ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_HEART, i));
        // Four rounds of half the answer time last 2 s, twice the limit of 1 s. A time limit that
        // an answer failed to cancel would run out within the loop and close the connection.
        std::this_thread::sleep_for(kAnswerTime / 2);
    }
    // One and a half times the answer time without a request: silence alone, with nothing left
    // unanswered, must not count against the connection.
    std::this_thread::sleep_for(kAnswerTime * 3 / 2);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_SIGNED_IN);
    EXPECT_EQ(sink.Count(SOCKET_ACTION_CLOSED), 0u);
    // Rules out that the connection was lost and quietly replaced, which the state alone would not
    // show.
    EXPECT_EQ(Cloud().PushConnections().size(), 1u);

    Json::Value spec;
    spec["mode"] = "messages";
    spec["connection"] = Cloud().PushConnections()[0]["id"];
    ASSERT_FALSE(Cloud().AdminJson("POST", "/admin/push/silent", spec).isNull());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->SendHeartbeat());
    ASSERT_TRUE(sink.WaitFor(SOCKET_ACTION_CLOSED, 1, Ms(20000)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kAnswerTime);
    EXPECT_EQ(client->GetState(), SOCKET_STATE_CLOSED);
    ASSERT_TRUE(ustest::WaitUntil([&] { return OpenConnections() == 0; }));
}

}  // namespace
