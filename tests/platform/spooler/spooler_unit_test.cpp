// The pure parts of the spooler layer (status words, paper ids, job options,
// ports) and the in-memory spooler.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/spooler/cupsipp.h"
#include "platform/spooler/cupsspooler.h"
#include "platform/spooler/fakespooler.h"
#include "platform/spooler/followpace.h"
#include "platform/spooler/joboptions.h"
#include "platform/spooler/papersize.h"
#include "platform/spooler/spooler.h"
#include "platform/spooler/spoolerstatus.h"

namespace platform {
namespace {

struct PrinterStatusCase {
    int state;
    std::vector<std::string> reasons;
    bool accepting;
    uint32_t expected;
};

TEST(SpoolerStatus, PrinterStatusFromCupsStates) {
    const PrinterStatusCase cases[] = {
        {kIppPrinterIdle, {"none"}, true, 0},
        {kIppPrinterIdle, {}, true, 0},
        // Exactly the offline bit: the word callers compare with 0x80.
        {kIppPrinterIdle, {"offline-report"}, true, PRINTER_STATUS_OFFLINE},
        {kIppPrinterIdle, {"offline"}, true, PRINTER_STATUS_OFFLINE},
        {kIppPrinterStopped, {"paused"}, true, PRINTER_STATUS_PAUSED},
        {kIppPrinterStopped, {"none"}, true, PRINTER_STATUS_PAUSED},
        {kIppPrinterProcessing, {"none"}, true, PRINTER_STATUS_PRINTING},
        {kIppPrinterIdle, {"none"}, false, PRINTER_STATUS_NOT_AVAILABLE},
        {kIppPrinterStopped, {"paused"}, false, PRINTER_STATUS_PAUSED | PRINTER_STATUS_NOT_AVAILABLE},
        {kIppPrinterIdle, {"media-jam-error"}, true, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR},
        {kIppPrinterIdle, {"media-jam"}, true, PRINTER_STATUS_PAPER_JAM},
        {kIppPrinterIdle, {"media-empty-warning"}, true, PRINTER_STATUS_PAPER_OUT},
        {kIppPrinterIdle, {"media-needed-error"}, true, PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_ERROR},
        {kIppPrinterIdle,
         {"input-tray-missing-error"},
         true,
         PRINTER_STATUS_PAPER_PROBLEM | PRINTER_STATUS_ERROR},
        {kIppPrinterIdle, {"toner-low-report"}, true, PRINTER_STATUS_TONER_LOW},
        {kIppPrinterIdle, {"marker-supply-low-warning"}, true, PRINTER_STATUS_TONER_LOW},
        {kIppPrinterIdle, {"toner-empty-error"}, true, PRINTER_STATUS_NO_TONER | PRINTER_STATUS_ERROR},
        {kIppPrinterIdle, {"door-open-error"}, true, PRINTER_STATUS_DOOR_OPEN | PRINTER_STATUS_ERROR},
        {kIppPrinterIdle, {"cover-open-warning"}, true, PRINTER_STATUS_DOOR_OPEN},
        {kIppPrinterIdle, {"output-area-full-warning"}, true, PRINTER_STATUS_OUTPUT_BIN_FULL},
        {kIppPrinterIdle,
         {"media-jam-error", "media-empty-error"},
         true,
         PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_ERROR},
        {kIppPrinterProcessing,
         {"toner-low-report"},
         true,
         PRINTER_STATUS_PRINTING | PRINTER_STATUS_TONER_LOW},
        // Unknown reasons: an error still shows as an error, a report not at all.
        {kIppPrinterIdle, {"com.vendor-fuser-error"}, true, PRINTER_STATUS_ERROR},
        {kIppPrinterIdle, {"com.vendor-fuser-report"}, true, 0},
        {kIppPrinterIdle, {"cups-missing-filter-warning"}, true, PRINTER_STATUS_NOT_AVAILABLE},
        // A keyword that merely ends like a known one is not that one.
        {kIppPrinterIdle, {"not-media-jam"}, true, 0},
    };
    for (const PrinterStatusCase& c : cases) {
        std::string label = "state " + std::to_string(c.state) + (c.accepting ? "" : " rejecting");
        for (const std::string& r : c.reasons) label += " " + r;
        EXPECT_EQ(PrinterStatusFromCups(c.state, c.reasons, c.accepting), c.expected) << label;
    }
}

struct JobStatusCase {
    int state;
    std::vector<std::string> reasons;
    uint32_t expected;
};

TEST(SpoolerStatus, JobStatusFromCupsStates) {
    const JobStatusCase cases[] = {
        {kIppJobPending, {"none"}, 0},
        {kIppJobPending, {"job-incoming"}, JOB_STATUS_SPOOLING},
        {kIppJobHeld, {"job-hold-until-specified"}, JOB_STATUS_PAUSED},
        {kIppJobProcessing, {"job-printing"}, JOB_STATUS_PRINTING},
        {kIppJobCompleted, {"job-completed-successfully"}, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE},
        // A finished job is not printing, whatever reason lingers.
        {kIppJobCompleted, {"job-printing"}, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE},
        {kIppJobCanceled, {"job-canceled-by-user"}, JOB_STATUS_DELETED},
        {kIppJobAborted, {"aborted-by-system"}, JOB_STATUS_ERROR},
        {kIppJobAborted, {"processing-to-stop-point"}, JOB_STATUS_ERROR},
        {kIppJobProcessing, {"processing-to-stop-point"}, JOB_STATUS_PRINTING | JOB_STATUS_DELETING},
        {kIppJobAborted, {"document-format-error"}, JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ},
        {kIppJobStopped, {"printer-stopped"}, JOB_STATUS_ERROR | JOB_STATUS_OFFLINE},
        {kIppJobPending, {"printer-stopped"}, JOB_STATUS_OFFLINE},
    };
    for (const JobStatusCase& c : cases) {
        EXPECT_EQ(JobStatusFromCups(c.state, c.reasons), c.expected)
            << "state " << c.state << " " << (c.reasons.empty() ? "" : c.reasons[0]);
    }
    EXPECT_FALSE(IsFinalJobState(kIppJobProcessing));
    EXPECT_TRUE(IsFinalJobState(kIppJobStopped));
    EXPECT_TRUE(IsFinalJobState(kIppJobCompleted));
}

TEST(PaperSize, MediaNamesGivePaperIds) {
    const std::pair<const char*, int> cases[] = {
        {"iso_a4_210x297mm", 9},
        {"A4", 9},
        {"A4.Borderless", 9},
        {"iso_a4_210x297mm.FullBleed", 9},
        {"iso_a3_297x420mm", 8},
        {"A3", 8},
        {"iso_a5_148x210mm", 11},
        {"A5", 11},
        {"na_letter_8.5x11in", 1},
        {"Letter", 1},
        {"na_letter_8.5x11in.Borderless", 1},
        {"na_legal_8.5x14in", 5},
        {"Legal", 5},
        // A PPD's "B5" is JIS B5; ISO B5 is the envelope size.
        {"B5", 13},
        {"jis_b5_182x257mm", 13},
        {"iso_b5_176x250mm", 34},
        {"iso_dl_110x220mm", 27},
        {"na_number-10_4.125x9.5in", 20},
        {"iso_a6_105x148mm", 70},
        {"jp_hagaki_100x148mm", 43},
        // Sizes without an id, ranges and nonsense.
        {"na_index-4x6_4x6in", 0},
        {"4x6", 0},
        {"custom_min_3x5in", 0},
        {"custom_max_8.5x14in", 0},
        {"", 0},
        {"no-such-medium", 0},
    };
    for (const auto& [media, id] : cases) EXPECT_EQ(PaperIdFromMedia(media), id) << media;
}

TEST(PaperSize, EveryKnownIdRoundTripsThroughItsMediaName) {
    for (int id = 1; id <= 200; ++id) {
        std::string media = MediaForPaperId(id);
        if (media.empty()) continue;
        EXPECT_EQ(PaperIdFromMedia(media), id) << media;
    }
    EXPECT_EQ(MediaForPaperId(9), "iso_a4_210x297mm");
    EXPECT_EQ(MediaForPaperId(0), "");
    EXPECT_EQ(MediaForPaperId(-1), "");
}

TEST(PaperSize, ListsKeepOrderDropDuplicatesAndDefaultToA4) {
    EXPECT_EQ(PaperIdsFromMedia({"iso_a4_210x297mm", "A4.Borderless", "iso_a3_297x420mm",
                                 "na_index-4x6_4x6in", "iso_a5_148x210mm"}),
              (std::vector<int32_t>{9, 8, 11}));
    EXPECT_TRUE(PaperIdsFromMedia({"na_index-4x6_4x6in"}).empty());
    EXPECT_EQ(PrinterPaperIds({"na_index-4x6_4x6in"}), std::vector<int32_t>{9});
    EXPECT_EQ(PrinterPaperIds({}), std::vector<int32_t>{9});
    EXPECT_EQ(PrinterPaperIds({"A5", "A3"}), (std::vector<int32_t>{11, 8}));
}

TEST(JobOptions, PageRanges) {
    const std::pair<const char*, const char*> good[] = {
        {"1", "1"}, {"1-3,5", "1-3,5"}, {" 2 - 4 , 7-", "2-4,7-2147483647"}, {"1-3,4", "1-3,4"}, {"3-3", "3"},
    };
    for (const auto& [text, expected] : good) {
        std::string normalized;
        EXPECT_TRUE(NormalizePageRanges(text, &normalized)) << text;
        EXPECT_EQ(normalized, expected) << text;
    }
    for (const char* bad : {"", " ", "0", "3-1", "1-3,2", "1-3,3-5", "2,2", "5,3", "a", "1,,2", "1-3-5", "-4",
                            "1,", "99999999999"}) {
        std::string normalized;
        EXPECT_FALSE(NormalizePageRanges(bad, &normalized)) << "'" << bad << "'";
    }
}

// The options of a request, as a map for easy comparison.
std::map<std::string, std::string> OptionsOf(const PrintRequest& request) {
    JobOptions options;
    std::string error;
    EXPECT_TRUE(BuildJobOptions(request, &options, &error)) << error;
    return {options.begin(), options.end()};
}

TEST(JobOptions, RequestFieldsBecomeIppOptions) {
    PrintRequest plain;
    EXPECT_EQ(OptionsOf(plain),
              (std::map<std::string, std::string>{{"document-format", "application/pdf"}, {"copies", "1"}}));

    PrintRequest full;
    full.copies = 3;
    full.sides = Sides::TwoSidedShortEdge;
    full.color = ColorMode::Monochrome;
    full.paperId = DMPAPER_A3;
    full.pageRanges = "2-3";
    full.orientation = Orientation::Landscape;
    full.numberUp = 4;
    full.numberUpLayout = "tblr";
    full.printScaling = "fit";
    full.scalingPercent = 150;
    EXPECT_EQ(OptionsOf(full), (std::map<std::string, std::string>{
                                   {"document-format", "application/pdf"},
                                   {"copies", "3"},
                                   {"sides", "two-sided-short-edge"},
                                   {"print-color-mode", "monochrome"},
                                   {"media", "iso_a3_297x420mm"},
                                   {"page-ranges", "2-3"},
                                   {"orientation-requested", "4"},
                                   {"number-up", "4"},
                                   {"number-up-layout", "tblr"},
                                   {"print-scaling", "fit"},
                                   {"scaling", "150"},
                               }));

    // A paper id we cannot name leaves the medium to the printer.
    PrintRequest unknownPaper;
    unknownPaper.paperId = -1;
    EXPECT_EQ(OptionsOf(unknownPaper).count("media"), 0u);

    auto withDuplex = [](int dmDuplex) {
        PrintRequest r;
        r.sides = SidesFromDuplex(dmDuplex);
        return r;
    };
    EXPECT_EQ(OptionsOf(withDuplex(DMDUP_VERTICAL))["sides"], "two-sided-long-edge");
    EXPECT_EQ(OptionsOf(withDuplex(DMDUP_HORIZONTAL))["sides"], "two-sided-short-edge");
    EXPECT_EQ(OptionsOf(withDuplex(DMDUP_SIMPLEX))["sides"], "one-sided");
    EXPECT_EQ(OptionsOf(withDuplex(0)).count("sides"), 0u);
}

TEST(JobOptions, OutOfRangeFieldsAreRefused) {
    std::vector<PrintRequest> bad(8);
    bad[0].copies = 0;
    bad[1].copies = 10000;
    bad[2].numberUp = 3;
    bad[3].numberUpLayout = "diagonal";
    bad[4].printScaling = "stretch";
    bad[5].scalingPercent = 801;
    bad[6].scalingPercent = -5;
    bad[7].pageRanges = "4-2";
    for (size_t i = 0; i < bad.size(); ++i) {
        JobOptions options;
        std::string error;
        EXPECT_FALSE(BuildJobOptions(bad[i], &options, &error)) << "case " << i;
        EXPECT_FALSE(error.empty()) << "case " << i;
    }
}

// Follows a job that ends endMs after its follow starts, as the spooler
// does, with what its queue has learnt (updated): how many looks it took and
// when the one that saw it ended came, in ms after the start.
struct Followed {
    int looks = 1;
    int seenMs = 0;
};

Followed Follow(QueueTiming* timing, int endMs) {
    FollowPace pace(*timing);
    Followed f;
    f.seenMs = pace.First();
    while (f.seenMs < endMs) {
        f.seenMs += pace.Next(f.seenMs, kIppJobProcessing);
        ++f.looks;
    }
    if (const std::optional<QueueTiming> learnt = pace.Learnt(f.seenMs)) *timing = *learnt;
    return f;
}

// Without anything learnt, a job is seen ended within 100 ms of its end, or
// within a quarter of its time once it is older than 400 ms, whatever its
// length; the looks grow fewer as the job grows older.
TEST(FollowPace, AJobOfAnUnknownQueueIsSeenEndedPromptly) {
    for (int endMs = 1; endMs <= 600000; endMs += endMs < 2000 ? 7 : 997) {
        QueueTiming unknown;
        const Followed f = Follow(&unknown, endMs);
        ASSERT_LE(f.seenMs - endMs, std::max(FollowPace::kPromptMs, endMs / 4))
            << "a job of " << endMs << " ms";
        EXPECT_EQ(unknown.firstLookMs, f.seenMs) << "the next job is first looked at there";
    }
    const struct {
        int endMs;
        int mostLooks;
    } looks[] = {{50, 1}, {400, 4}, {3000, 14}, {60000, 28}};
    for (const auto& row : looks) {
        QueueTiming unknown;
        EXPECT_LE(Follow(&unknown, row.endMs).looks, row.mostLooks) << "a job of " << row.endMs << " ms";
    }
}

// A queue whose jobs take about as long each is followed with one or two
// looks a job whatever their length, each seen ended within the spread of
// their times and a sixteenth of the longest (at least 100 ms).
TEST(FollowPace, LikeJobsCostOneOrTwoLooksEachWhateverTheirLength) {
    const struct {
        const char* label;
        int shortestMs, longestMs;
    } rows[] = {
        {"a quiet queue of 10 ms jobs", 8, 12},
        {"a busy queue of 16 to 170 ms jobs", 16, 170},
        {"three pages at a second a page", 3050, 3150},
        {"the same on a busy server", 3000, 3600},
        {"a minute a job", 59000, 61000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> endMs(row.shortestMs, row.longestMs);
        QueueTiming timing;
        for (int i = 0; i < 10; ++i) Follow(&timing, endMs(random));  // learning
        constexpr int kJobs = 200;
        int looks = 0, latestMs = 0;
        for (int i = 0; i < kJobs; ++i) {
            const int end = endMs(random);
            const Followed f = Follow(&timing, end);
            looks += f.looks;
            latestMs = std::max(latestMs, f.seenMs - end);
        }
        EXPECT_LE(looks, kJobs * 3 / 2) << "looks a job: " << static_cast<double>(looks) / kJobs;
        EXPECT_LE(latestMs,
                  row.longestMs - row.shortestMs + std::max(FollowPace::kPromptMs, row.longestMs / 16));
    }
}

// A queue whose jobs change length is soon followed as well as before: one
// whose jobs grow ten times shorter sees them ended late (at the first look,
// where the long ones ended) for a few jobs only; one whose jobs grow longer
// pays the looks of an unknown queue's job once.
TEST(FollowPace, AQueueWhoseJobsChangeLengthIsLearntAnew) {
    QueueTiming timing;
    for (int i = 0; i < 20; ++i) Follow(&timing, 10000);
    int late = 0;
    for (int i = 0; i < 30 && Follow(&timing, 1000).seenMs - 1000 > FollowPace::kPromptMs; ++i) ++late;
    EXPECT_LE(late, 12) << "shorter jobs seen ended late";
    for (int i = 0; i < 10; ++i) Follow(&timing, 1000);

    const Followed first = Follow(&timing, 10000);
    EXPECT_LE(first.seenMs - 10000, 10000 / 4);
    EXPECT_LE(first.looks, 14);
    int looks = 0;
    for (int i = 0; i < 10; ++i) looks += Follow(&timing, 10000).looks;
    EXPECT_LE(looks, 15) << "the next ten longer jobs";
}

// A job that waits behind others is looked at no sooner than its queue's
// jobs take; after a cancel the looks come at once.  Neither teaches the
// queue anything, nor does a follow through an absence of the server.
TEST(FollowPace, WaitingCancelledAndDisturbedFollowsTeachNothing) {
    const QueueTiming learnt{3000, 0};
    {
        FollowPace pace(learnt);
        EXPECT_EQ(pace.First(), 3000);
        EXPECT_EQ(pace.Next(3000, kIppJobPending), 3000);
        EXPECT_EQ(pace.Next(6000, kIppJobHeld), 3000);
        EXPECT_EQ(pace.Next(20000, kIppJobPending), 5000) << "a quarter of the time so far";
        EXPECT_FALSE(pace.Learnt(25000));
    }
    {
        FollowPace pace(learnt);
        EXPECT_EQ(pace.Hurry(), 2);
        std::vector<int> pauses;
        for (int i = 0; i < 5; ++i) pauses.push_back(pace.Next(3000 + i, kIppJobProcessing));
        EXPECT_EQ(pauses, (std::vector<int>{2, 3, 4, 5, 6}));
        EXPECT_FALSE(pace.Learnt(3010));
    }
    {
        FollowPace pace(learnt);
        pace.Disturbed();
        EXPECT_FALSE(pace.Learnt(3000));
    }
}

// What a spooler made for "host:port" names as its server reaches that
// port: the policy and probe requests of the setup connect by that name.
TEST(ServerNames, AServerNamedWithItsPortIsReachedOnThatPort) {
    const struct {
        const char* server;
        const char* host;
        int port;
    } rows[] = {
        {"", "", 0},
        {"/run/cups/cups.sock", "/run/cups/cups.sock", 0},
        {"print.example", "print.example", 0},
        {"print.example:8631", "print.example", 8631},
        {"[::1]:8631", "::1", 8631},
        {"::1", "::1", 0},
        {"print.example:0", "print.example:0", 0},
        {"print.example:99999", "print.example:99999", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        std::string host;
        int port = -1;
        platform::cupsipp::SplitServerName(row.server, &host, &port);
        EXPECT_EQ(host, row.host);
        EXPECT_EQ(port, row.port);
        if (*row.server) {
            EXPECT_EQ(platform::CupsSpooler(row.server).ServerName(), row.server);
        }
    }
    // A listener on a port of its own stands in for the server.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    EXPECT_TRUE(platform::cupsipp::Connect(platform::CupsSpooler(server).ServerName(), 0));
    ::close(listener);
}

TEST(Ports, PortNamesAndDeviceUris) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"ZARIX_ZarixPrinter:", "zarix:/ZARIX_ZarixPrinter:"},
        {L"NUL:", "zarix:/NUL:"},
        {L"ipp://printer.local/ipp/print", "ipp://printer.local/ipp/print"},
        {L"socket://192.0.2.7:9100", "socket://192.0.2.7:9100"},
        {L"usb://Vendor/Model?serial=1", "usb://Vendor/Model?serial=1"},
        {L"端口 1", "zarix:/%E7%AB%AF%E5%8F%A3%201"},
    };
    for (const auto& [port, uri] : cases) {
        EXPECT_EQ(PortNameToDeviceUri(port), uri);
        EXPECT_EQ(DeviceUriToPortName(uri), port) << uri;
    }
    EXPECT_EQ(PortNameToDeviceUri(L""), "");
    // Passwords of device URIs stay out of port names.
    EXPECT_EQ(DeviceUriToPortName("smb://office:s3cret@fileserver/laser"), L"smb://office@fileserver/laser");
    EXPECT_EQ(DeviceUriToPortName("ipp://user@host:631/ipp/print"), L"ipp://user@host:631/ipp/print");
    EXPECT_EQ(DeviceUriToPortName("ipp://host:631/printers/a@b"), L"ipp://host:631/printers/a@b");
}

TEST(Ports, QueueNames) {
    for (const wchar_t* good : {L"Office", L"HP_LaserJet_1020", L"岚柯智慧打印机", L"a-b.c"}) {
        EXPECT_TRUE(IsValidQueueName(good)) << good;
    }
    for (const wchar_t* bad : {L"", L"with space", L"a/b", L"a#b", L"a@host", L"tab\there", L"q?", L"it's"}) {
        EXPECT_FALSE(IsValidQueueName(bad));
    }
    EXPECT_TRUE(IsValidQueueName(std::wstring(127, L'p')));
    EXPECT_FALSE(IsValidQueueName(std::wstring(128, L'p')));
    // 43 Chinese characters are 129 bytes of UTF-8.
    EXPECT_FALSE(IsValidQueueName(std::wstring(43, L'印')));
}

class FakeSpoolerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zarix-fake-spooler-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        document_ = name;
        std::ofstream(document_) << "%PDF-1.4\n";
    }
    void TearDown() override { std::remove(document_.c_str()); }

    PrintRequest Request(const std::wstring& printer) {
        PrintRequest r;
        r.printerName = printer;
        r.filePath = document_;
        return r;
    }

    static FakeSpooler::JobScript Script(JobOutcome outcome, int pages, uint32_t printerStatus = 0,
                                         const std::string& message = {}) {
        FakeSpooler::JobScript script;
        script.outcome = outcome;
        script.pages = pages;
        script.printerStatus = printerStatus;
        script.message = message;
        return script;
    }

    static PrinterDefinition Definition(const std::wstring& name, const std::wstring& port) {
        PrinterDefinition def;
        def.name = name;
        def.port = port;
        return def;
    }

    FakeSpooler spooler_;
    std::string document_;
};

TEST_F(FakeSpoolerTest, ServerDownIsNotTheSameAsNoPrinters) {
    std::vector<LocalPrinter> printers;
    EXPECT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::Ok);
    EXPECT_TRUE(printers.empty());

    spooler_.PutPrinter(FakeSpooler::MakePrinter(L"Office"));
    spooler_.SetServerAvailable(false);
    EXPECT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::ServerUnavailable);
    LocalPrinter printer;
    EXPECT_EQ(spooler_.GetPrinter(L"Office", &printer), SpoolerError::ServerUnavailable);
    EXPECT_EQ(printer.info2.Status, PRINTER_STATUS_SERVER_OFFLINE);
    PrintResult result = spooler_.PrintDocument(Request(L"Office"), {});
    EXPECT_EQ(result.error, SpoolerError::ServerUnavailable);
    EXPECT_FALSE(result.printed);

    spooler_.SetServerAvailable(true);
    EXPECT_EQ(spooler_.EnumPrinters(&printers), SpoolerError::Ok);
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].info2.pPrinterName, L"Office");
}

TEST_F(FakeSpoolerTest, PrintsRecordsAndReportsProgress) {
    spooler_.PutPrinter(FakeSpooler::MakePrinter(L"Office", {9, 8}, true, true));
    spooler_.SetJobScript(L"Office", Script(JobOutcome::Completed, 3));
    PrintRequest request = Request(L"Office");
    request.copies = 2;
    request.sides = Sides::TwoSidedLongEdge;
    std::vector<int> seen;
    PrintResult result = spooler_.PrintDocument(request, [&](int pages) {
        seen.push_back(pages);
        return FollowAnswer::Continue;
    });
    EXPECT_EQ(result.error, SpoolerError::Ok);
    EXPECT_TRUE(result.printed);
    EXPECT_EQ(result.outcome, JobOutcome::Completed);
    EXPECT_EQ(result.pagesCompleted, 3);
    EXPECT_EQ(result.jobStatus, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    std::vector<PrintRequest> requests = spooler_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].copies, 2);
    EXPECT_EQ(requests[0].sides, Sides::TwoSidedLongEdge);
}

TEST_F(FakeSpoolerTest, CallbackCancelsAndScriptedFailuresReportStatusWords) {
    spooler_.PutPrinter(FakeSpooler::MakePrinter(L"Office"));
    spooler_.SetJobScript(L"Office", Script(JobOutcome::Completed, 5));
    PrintResult canceled = spooler_.PrintDocument(Request(L"Office"), [](int pages) {
        return pages < 2 ? FollowAnswer::Continue : FollowAnswer::Cancel;
    });
    EXPECT_FALSE(canceled.printed);
    EXPECT_EQ(canceled.outcome, JobOutcome::Canceled);
    EXPECT_EQ(canceled.pagesCompleted, 2);
    EXPECT_EQ(canceled.jobStatus, JOB_STATUS_DELETED);

    spooler_.SetJobScript(
        L"Office", Script(JobOutcome::Aborted, 1, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR, "jam"));
    PrintResult aborted = spooler_.PrintDocument(Request(L"Office"), {});
    EXPECT_FALSE(aborted.printed);
    EXPECT_EQ(aborted.outcome, JobOutcome::Aborted);
    EXPECT_EQ(aborted.jobStatus, JOB_STATUS_ERROR);
    EXPECT_EQ(aborted.printerStatus, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR);
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(L"Office", &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.Status, PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR);
}

TEST_F(FakeSpoolerTest, RefusesWhatCupsWouldRefuse) {
    spooler_.PutPrinter(FakeSpooler::MakePrinter(L"Office"));
    EXPECT_EQ(spooler_.PrintDocument(Request(L"Missing"), {}).error, SpoolerError::NotFound);
    PrintRequest badCopies = Request(L"Office");
    badCopies.copies = 0;
    EXPECT_EQ(spooler_.PrintDocument(badCopies, {}).error, SpoolerError::BadRequest);
    PrintRequest noFile = Request(L"Office");
    noFile.filePath = "/nonexistent/zarix.pdf";
    EXPECT_EQ(spooler_.PrintDocument(noFile, {}).error, SpoolerError::BadRequest);
    spooler_.SetPrinterStatus(L"Office", PRINTER_STATUS_NOT_AVAILABLE);
    PrintResult rejected = spooler_.PrintDocument(Request(L"Office"), {});
    EXPECT_EQ(rejected.error, SpoolerError::NotAccepting);
    EXPECT_EQ(rejected.outcome, JobOutcome::NotSubmitted);
    EXPECT_TRUE(spooler_.Requests().empty());
}

TEST_F(FakeSpoolerTest, AddsAndDeletesTheVirtualPrinter) {
    EXPECT_EQ(spooler_.AddPrinter(Definition(L"岚柯智慧打印机", L"ZARIX_ZarixPrinter:")), SpoolerError::Ok);
    LocalPrinter printer;
    ASSERT_EQ(spooler_.GetPrinter(L"岚柯智慧打印机", &printer), SpoolerError::Ok);
    EXPECT_EQ(printer.info2.pPortName, L"ZARIX_ZarixPrinter:");
    EXPECT_EQ(spooler_.AddPrinter(Definition(L"with space", L"ZARIX_ZarixPrinter:")),
              SpoolerError::BadRequest);
    EXPECT_EQ(spooler_.DeletePrinter(L"岚柯智慧打印机"), SpoolerError::Ok);
    EXPECT_EQ(spooler_.DeletePrinter(L"岚柯智慧打印机"), SpoolerError::NotFound);
    EXPECT_EQ(spooler_.GetPrinter(L"岚柯智慧打印机", &printer), SpoolerError::NotFound);
}

TEST_F(FakeSpoolerTest, ConcurrentPrintingAndEnumeration) {
    spooler_.PutPrinter(FakeSpooler::MakePrinter(L"Office"));
    std::atomic<int> printed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (spooler_.PrintDocument(Request(L"Office"), [](int) { return FollowAnswer::Continue; })
                        .printed)
                    ++printed;
                std::vector<LocalPrinter> printers;
                spooler_.EnumPrinters(&printers);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(printed.load(), 200);
    EXPECT_EQ(spooler_.Requests().size(), 200u);
}

}  // namespace
}  // namespace platform
