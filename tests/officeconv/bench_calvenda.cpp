// Word documents to PDF through CCalvenda against LibreOffice's own ways.
//
// Warm (the row with a goal): 20 small .docx files one after the other,
// through CCalvenda (its LibreOffice process started by the warm-up) and
// through a LibreOffice listener of the same program, started once by
// office_peer.py with a private profile and driven over UNO with a plain
// client's steps: load hidden, store with the same PDF filter, close.  Both
// sides are warm before the first counted run; the same documents, the same
// disk.  Ours does a little more per document (it detects the format among
// Word's filters before it loads, writes under a temporary name and renames,
// and runs LibreOffice without network and under a memory watchdog), so a
// fair goal is level within noise: >= 0.9.
//
// Long (a row with a goal): one 20-page .docx, through CCalvenda and through
// the same warm listener, >= 0.95: a longer document leaves less room for
// what ours does besides.
//
// First (a bound): the desktop program starts the pool's first process
// when it starts (CCalvenda::PrestartConverters(1)); a user's first
// document, 10 s later, converts within 2 s.  Each round is a program start
// of its own (a process, no LibreOffice running) on a machine where the
// program ran before: LibreOffice's profile is kept in the user's cache
// folder from the run before (an uncounted round makes it).  Beside it, the
// very first start on a machine (an empty cache folder each round;
// information), and what the waiting process costs (information): its
// resident set, and what the start added to this program's.
//
// Cold (information only): 2 of the documents through the one-shot command
// "soffice --headless --convert-to pdf", which starts LibreOffice for each,
// against CCalvenda warm on the same 2.
//
// Prints table rows (tests/support/benchtable.h); exits 2 when a side cannot
// run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../platform/office/officefixture.h"
#include "officeconv/calvenda.h"
#include "platform/office/childprocess.h"
#include "platform/office/officepool.h"
#include "platform/soui/core/sconv.h"
#include "tests/support/benchtable.h"
#include "tests/support/processtree.h"
#include "tests/support/tempdir.h"

extern char** environ;

namespace {

constexpr int kDocuments = 20;
constexpr int kColdDocuments = 2;
constexpr int kLongPages = 20;
constexpr auto kUpBeforeFirst = std::chrono::seconds(10);
constexpr int kFirstRounds = 3;
constexpr double kFirstBoundMs = 2000;
constexpr const char* kFirstArgument = "--first-conversion";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kPdfFilter = "writer_pdf_Export";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The folder of the benchmark's sources: ZARIX_SOURCE_DIR when set (as
// scripts/bench-table does), else the source tree this program was built from.
std::string SourceDir() {
    const char* env = std::getenv("ZARIX_SOURCE_DIR");
    return env && *env ? env : ZARIX_SOURCE_DIR_DEFAULT;
}

// office_peer.py as a child with its standard input and output on pipes.
class OfficePeer {
public:
    ~OfficePeer() { Stop(); }

    bool Start(const std::string& script, const std::string& profile, const std::string& pipeName,
               std::string* error) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return Failed("pipe failed", error);
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return Failed("pipe failed", error);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = platform::OfficePool::Instance().Settings().program;
        std::vector<std::string> args = {kPython, script, program, profile, pipeName};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toPeer_ = in[1];
        fromPeer_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            return Failed("cannot start " + std::string(kPython), error);
        }
        std::string line;
        if (!ReadLine(&line, std::chrono::seconds(150)) || line.rfind("ready ", 0) != 0) {
            Stop();
            return Failed("the UNO peer did not start: " + (line.empty() ? "no answer" : line), error);
        }
        officePid_ = std::atoi(line.c_str() + 6);
        return true;
    }

    bool Convert(const std::string& source, const std::string& target, std::string* error) {
        const std::string request = "convert\t" + source + "\t" + target + "\t" + kPdfFilter + "\n";
        if (write(toPeer_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return Failed("the UNO peer is gone", error);
        std::string line;
        if (!ReadLine(&line, std::chrono::seconds(120))) return Failed("the UNO peer did not answer", error);
        if (line != "ok") return Failed("UNO peer: " + line, error);
        return true;
    }

    // Asks the peer to stop LibreOffice and end; kills both by their ids
    // when they have not ended in time.
    void Stop() {
        if (toPeer_ >= 0) {
            const char quit[] = "quit\n";
            (void)!write(toPeer_, quit, sizeof quit - 1);
            close(toPeer_);
            toPeer_ = -1;
        }
        if (pid_ > 0) {
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            pid_ = -1;
        }
        // LibreOffice leads a process group of its own; the peer stops it,
        // this makes certain when the peer itself was killed.
        if (officePid_ > 0) {
            kill(-officePid_, SIGKILL);
            officePid_ = -1;
        }
        if (fromPeer_ >= 0) {
            close(fromPeer_);
            fromPeer_ = -1;
        }
    }

private:
    static bool Failed(const std::string& why, std::string* error) {
        if (error) *error = why;
        return false;
    }

    bool ReadLine(std::string* line, std::chrono::milliseconds timeout) {
        line->clear();
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                *line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fromPeer_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(fromPeer_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    pid_t officePid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string buffer_;
};

// A page of running text: about 40 lines of 80 characters.
std::string PageText(int page) {
    std::string text = "第 " + std::to_string(page) + " 页. ";
    while (text.size() < 3200)
        text += "The quarterly figures of the printing service, 打印服务的季度数据, rose again. ";
    return text;
}

// One round of the first conversion, in a process of its own as a program
// start is: the prestart, the wait, then source to target; writes the time
// it took in ms, the resident set of the waiting LibreOffice process in MiB
// and what the start added to this process in MiB to figures.  0 when it
// converted.
int FirstConversion(const std::string& source, const std::string& target, const std::string& figures) {
    CCalvenda* calvenda = CCalvenda::LoadCalvenda();
    const double before = testsupport::ResidentMiB(getpid());
    CCalvenda::PrestartConverters(1);
    std::this_thread::sleep_for(kUpBeforeFirst);
    const std::vector<pid_t> office = testsupport::DescendantsNamed(getpid(), "soffice.bin");
    const double officeMiB = office.size() == 1 ? testsupport::ResidentMiB(office[0]) : -1;
    const double growthMiB = testsupport::ResidentMiB(getpid()) - before;
    const auto start = Clock::now();
    const ConversionStatus converted =
        calvenda->DoWordToPdf(SOUI::Utf8ToWide(source).c_str(), L"", L"", SOUI::Utf8ToWide(target).c_str());
    const double ms = MsSince(start);
    CCalvenda::UnLoadCalvenda();
    if (converted != CONVERSION_SUCCESS) return 1;
    std::ofstream out(figures);
    out << ms << ' ' << officeMiB << ' ' << growthMiB << '\n';
    return out.good() ? 0 : 1;
}

// Our side: CCalvenda on the first count documents; the mean time per
// document in ms.
benchtable::Run OursRun(CCalvenda* calvenda, const std::vector<std::string>& documents, size_t count,
                        const std::string& outDir) {
    return [=](std::string* error) -> std::optional<std::vector<double>> {
        const auto start = Clock::now();
        for (size_t i = 0; i < count; ++i) {
            const std::wstring source = SOUI::Utf8ToWide(documents[i]);
            const std::wstring target = SOUI::Utf8ToWide(outDir + "/doc" + std::to_string(i) + ".pdf");
            if (calvenda->DoWordToPdf(source.c_str(), L"", L"", target.c_str()) != CONVERSION_SUCCESS) {
                *error = "CCalvenda could not convert " + documents[i];
                return std::nullopt;
            }
        }
        return std::vector<double>{MsSince(start) / static_cast<double>(count)};
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == kFirstArgument)
        return FirstConversion(argv[2], argv[3], argv[4]);
    // LibreOffice's profiles are kept in the user's cache folder: this
    // program's own go to a folder of the benchmark (set before any thread
    // runs; the rounds of the first conversion get one each).
    testsupport::TempDir dir("bench-calvenda");
    setenv("XDG_CACHE_HOME", (dir.path() + "/cache").c_str(), 1);
    const char* warmQuantity = "20 .docx to PDF, warm LibreOffice, per document";
    const char* coldQuantity = "2 .docx to PDF: ours warm vs one soffice --convert-to per document";
    const char* longQuantity = "a 20-page .docx to PDF, warm LibreOffice";
    const char* firstQuantity =
        "first 20-page .docx to PDF, 10 s after the program started, where it ran before (profile kept)";
    const char* firstEverQuantity =
        "first 20-page .docx to PDF, 10 s after the program started for the very first time (no profile)";
    const char* memoryQuantity =
        "the prestarted LibreOffice process waiting: its resident set (the program's own growth beside it)";
    auto cannotRun = [&](const std::string& why) {
        benchtable::PrintErrorRow(firstQuantity, why);
        benchtable::PrintErrorRow(firstEverQuantity, why);
        benchtable::PrintErrorRow(memoryQuantity, why);
        benchtable::PrintErrorRow(warmQuantity, why);
        benchtable::PrintErrorRow(longQuantity, why);
        benchtable::PrintErrorRow(coldQuantity, why);
        return 2;
    };
    const std::string script = SourceDir() + "/tests/officeconv/office_peer.py";
    if (!std::filesystem::is_regular_file(script))
        return cannotRun("no " + script + " (set ZARIX_SOURCE_DIR)");
    if (access(kPython, X_OK) != 0 ||
        platform::RunProgram({kPython, "-c", "import uno"}, std::chrono::seconds(30)) != 0)
        return cannotRun("/usr/bin/python3 cannot import uno (install python3-uno)");
    const std::string program = platform::OfficePool::Instance().Settings().program;
    if (access(program.c_str(), X_OK) != 0) return cannotRun("no LibreOffice at " + program);

    std::vector<std::string> documents;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string name = dir.path() + "/doc" + std::to_string(i);
        officetest::MakeDocument(officetest::FlatText({"文档 " + std::to_string(i) + " 第一页", "第二页"}),
                                 name + ".fodt", name + ".docx", "MS Word 2007 XML");
        if (!std::filesystem::is_regular_file(name + ".docx")) return cannotRun("cannot make the documents");
        documents.push_back(name + ".docx");
    }
    std::vector<std::string> pages;
    for (int p = 1; p <= kLongPages; ++p) pages.push_back(PageText(p));
    const std::string longDocument = dir.path() + "/long.docx";
    officetest::MakeDocument(officetest::FlatText(pages), dir.path() + "/long.fodt", longDocument,
                             "MS Word 2007 XML");
    if (!std::filesystem::is_regular_file(longDocument)) return cannotRun("cannot make the documents");
    // The documents were made by the pool: ours starts from no process, as
    // the peer does; the warm-up round of each comparison starts it.
    platform::OfficePool::Instance().Shutdown();
    for (const char* sub : {"ours", "peer", "cold"})
        std::filesystem::create_directories(dir.path() + "/" + sub);

    // The first document after the program's start, each round in a
    // process of its own (CCalvenda's pool is the library's and lives as
    // long as the process): the prestart, the program up for a while, then
    // the user's document.  cache: the user's cache folder of the round.
    int status = 0;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string figures = dir.path() + "/first.txt";
    struct FirstRound {
        double ms = -1, officeMiB = -1, ownGrowthMiB = 0;
    };
    auto firstRound = [&](const std::string& cache) -> std::optional<FirstRound> {
        std::filesystem::remove(figures);
        platform::ChildProcess round;
        if (!round.Start({self, kFirstArgument, longDocument, dir.path() + "/first.pdf", figures},
                         {"XDG_CACHE_HOME=" + cache}))
            return std::nullopt;
        const int rc = round.Wait(std::chrono::seconds(180));
        if (rc != 0) return std::nullopt;
        std::ifstream in(figures);
        FirstRound r;
        if (!(in >> r.ms >> r.officeMiB >> r.ownGrowthMiB)) return std::nullopt;
        return r;
    };
    {
        // The very first start: nothing kept yet.
        std::vector<double> firsts;
        for (int round = 0; round < kFirstRounds; ++round) {
            const auto r = firstRound(dir.path() + "/cache-first" + std::to_string(round));
            if (!r) break;
            firsts.push_back(r->ms);
        }
        if (static_cast<int>(firsts.size()) != kFirstRounds) {
            benchtable::PrintErrorRow(firstEverQuantity, "CCalvenda could not convert " + longDocument);
            status = 2;
        } else {
            std::vector<double> ratios;
            for (double v : firsts)
                ratios.push_back(benchtable::RatioOf(benchtable::Better::Lower, v, kFirstBoundMs));
            benchtable::PrintRow(firstEverQuantity, benchtable::Figure(benchtable::Median(firsts), "ms"),
                                 "bound < " + benchtable::Figure(kFirstBoundMs, "ms") + " (information)",
                                 benchtable::SpreadOf(ratios), kFirstRounds, 0);
        }
    }
    {
        // A start after the program ran before: the uncounted round leaves
        // the profile the counted ones start on.
        const std::string cache = dir.path() + "/cache-kept";
        std::vector<double> firsts, officeMiB, ownGrowthMiB;
        for (int round = 0; round <= kFirstRounds; ++round) {
            const auto r = firstRound(cache);
            if (!r) break;
            if (round == 0) continue;
            firsts.push_back(r->ms);
            officeMiB.push_back(r->officeMiB);
            ownGrowthMiB.push_back(r->ownGrowthMiB);
        }
        if (static_cast<int>(firsts.size()) != kFirstRounds) {
            benchtable::PrintErrorRow(firstQuantity, "CCalvenda could not convert " + longDocument);
            status = 2;
        } else {
            if (!benchtable::PrintBoundRow(firstQuantity, firsts, "ms", benchtable::Better::Lower,
                                           kFirstBoundMs))
                status = 1;
            benchtable::PrintRow(memoryQuantity, benchtable::Figure(benchtable::Median(officeMiB), "MiB"),
                                 "program +" + benchtable::Figure(benchtable::Median(ownGrowthMiB), "MiB"),
                                 {}, static_cast<int>(officeMiB.size()), 0);
        }
    }

    OfficePeer peer;
    std::string error;
    if (!peer.Start(script, dir.path() + "/peer-profile", "zarixbenchpeer_" + std::to_string(getpid()),
                    &error)) {
        return cannotRun(error);
    }
    CCalvenda* calvenda = CCalvenda::LoadCalvenda();

    {
        const std::string peerDir = dir.path() + "/peer";
        benchtable::Run peerRun = [&](std::string* err) -> std::optional<std::vector<double>> {
            const auto start = Clock::now();
            for (int i = 0; i < kDocuments; ++i) {
                if (!peer.Convert(documents[i], peerDir + "/doc" + std::to_string(i) + ".pdf", err))
                    return std::nullopt;
            }
            return std::vector<double>{MsSince(start) / kDocuments};
        };
        const std::vector<benchtable::Metric> metrics = {
            {warmQuantity, "ms", benchtable::Better::Lower, 0.9}};
        const benchtable::Comparison c = benchtable::Compare(
            metrics, OursRun(calvenda, documents, kDocuments, dir.path() + "/ours"), peerRun);
        if (!c.ok) status = 2;
        if (!benchtable::PrintRows(metrics, c, "UNO listener") && status == 0) status = 1;
    }
    {
        const std::string peerDir = dir.path() + "/peer";
        benchtable::Run peerRun = [&](std::string* err) -> std::optional<std::vector<double>> {
            const auto start = Clock::now();
            if (!peer.Convert(longDocument, peerDir + "/long.pdf", err)) return std::nullopt;
            return std::vector<double>{MsSince(start)};
        };
        const std::vector<benchtable::Metric> metrics = {
            {longQuantity, "ms", benchtable::Better::Lower, 0.95}};
        const benchtable::Comparison c = benchtable::Compare(
            metrics, OursRun(calvenda, {longDocument}, 1, dir.path() + "/ours"), peerRun, 9);
        if (!c.ok && status == 0) status = 2;
        if (!benchtable::PrintRows(metrics, c, "UNO listener") && status == 0) status = 1;
    }
    peer.Stop();

    {
        const std::string profile = "-env:UserInstallation=file://" + dir.path() + "/cold-profile";
        const std::string coldDir = dir.path() + "/cold";
        benchtable::Run coldRun = [&](std::string* err) -> std::optional<std::vector<double>> {
            const auto start = Clock::now();
            for (int i = 0; i < kColdDocuments; ++i) {
                const int rc =
                    platform::RunProgram({"/usr/bin/soffice", profile, "--headless", "--convert-to", "pdf",
                                          "--outdir", coldDir, documents[i]},
                                         std::chrono::seconds(120));
                if (rc != 0) {
                    *err = "soffice --convert-to failed with " + std::to_string(rc);
                    return std::nullopt;
                }
            }
            return std::vector<double>{MsSince(start) / kColdDocuments};
        };
        // The first cold run, the warm-up, also creates the profile.
        const std::vector<benchtable::Metric> metrics = {{coldQuantity, "ms", benchtable::Better::Lower, 0}};
        const benchtable::Comparison c = benchtable::Compare(
            metrics, OursRun(calvenda, documents, kColdDocuments, dir.path() + "/ours"), coldRun);
        if (!c.ok && status == 0) status = 2;
        benchtable::PrintRows(metrics, c, "soffice --convert-to");
    }
    CCalvenda::UnLoadCalvenda();
    platform::OfficePool::Instance().Shutdown();
    return status;
}
