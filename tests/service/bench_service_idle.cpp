// The service's idle figures: the real program signed in to the local cloud
// (push connection, keep-alive tasks, one hosted printer, the sign-on watch)
// and then left alone for 60 s; its resident set and the CPU time it spent
// in those 60 s, beside the same figures of a minimal Python client
// (python3-websockets) that holds one signed-in push connection over the
// same 60 s.  Goal for the service: RSS at most 25 MB, CPU below 0.5 %.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "platform/soui/core/slog.h"
#include "tests/platform/spooler/testcups.h"
#include "tests/service/servicefixture.h"
#include "tests/support/localcloud.h"

extern char** environ;

namespace {

using servicetest::Ms;

constexpr int kIdleSeconds = 60;

struct Figures {
    long rssKb = 0;
    long long ticks = 0;
};

bool Read(pid_t pid, Figures* f) {
    return servicetest::ReadProcessFigures(pid, &f->rssKb, &f->ticks);
}

void Print(const char* who, const Figures& before, const Figures& after) {
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double cpuSeconds = static_cast<double>(after.ticks - before.ticks) / ticksPerSecond;
    printf("%-44s RSS %6.1f MB   CPU %5.2f %% (%.2f s in %d s)\n", who,
           static_cast<double>(after.rssKb) / 1024.0, 100.0 * cpuSeconds / kIdleSeconds, cpuSeconds,
           kIdleSeconds);
}

// The Python peer: signed in, reading pushes, until a count arrives on its
// standard input.
struct Peer {
    pid_t pid = -1;
    int in = -1;   // its standard input
    int out = -1;  // its standard output
};

bool StartPeer(const testsupport::LocalCloud& cloud, const std::string& token, const std::string& userId,
               const std::string& computerNo, Peer* peer) {
    int toPeer[2], fromPeer[2];
    if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    std::vector<std::string> args = {"/usr/bin/python3",
                                     ZARIX_PUSH_PEER_SCRIPT,
                                     "recv",
                                     std::to_string(cloud.Port("push")),
                                     cloud.CaFile(),
                                     token,
                                     userId,
                                     computerNo};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&peer->pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toPeer[0]);
    close(fromPeer[1]);
    peer->in = toPeer[1];
    peer->out = fromPeer[0];
    if (rc != 0) return false;
    char line[16] = {};
    return read(peer->out, line, 5) == 5 && std::string(line, 5) == "ready";
}

void StopPeer(Peer* peer) {
    if (peer->in >= 0) {
        const char zero[] = "0\n";
        ssize_t n = write(peer->in, zero, 2);
        (void)n;
        close(peer->in);
    }
    if (peer->pid > 0) {
        for (int i = 0; i < 100; ++i) {
            if (waitpid(peer->pid, nullptr, WNOHANG) == peer->pid) {
                peer->pid = -1;
                break;
            }
            std::this_thread::sleep_for(Ms(50));
        }
        if (peer->pid > 0) {
            kill(peer->pid, SIGKILL);
            waitpid(peer->pid, nullptr, 0);
        }
    }
    if (peer->out >= 0) close(peer->out);
}

// This process's own lines (the local database, the device identifier) are
// not part of the figures.
class QuietLog : public SOUI::ILogMgr {
public:
    bool IsLevelKept(int level) const override { return level >= SOUI::LOG_LEVEL_ERROR; }
    void Log(int, const char*, const char* line) override { fprintf(stderr, "%s\n", line); }
};

}  // namespace

int main() {
    static QuietLog quiet;
    SOUI::SetLogManager(&quiet);
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) {
        fprintf(stderr, "bench_service_idle: the local cloud did not start: %s\n", error.c_str());
        return 1;
    }
    // The service's printer-state passes ask a CUPS of their own.
    zarixtest::TestCups& cups = zarixtest::TestCups::Instance();
    if (!cups.Start()) {
        fprintf(stderr, "bench_service_idle: CUPS did not start: %s\n", cups.LastError().c_str());
        return 1;
    }

    const std::string computerNo = WideToUtf8(CAppContext::GetInstance().GetDeviceUuid().str());
    Json::Value fields;
    fields["user"] = "demo";
    fields["equipmentSn"] = "sn-bench";
    fields["computerNo"] = computerNo;
    cloud.CreatePrinter(fields);

    int result = 1;
    {
        servicetest::ProgramFolder program;
        servicetest::ServiceRun run(program, cloud.ClientSettings().toStyledString());
        Peer peer;
        const Json::Value token = cloud.SignOn("demo");
        if (!servicetest::StoreTicket(cloud, run.DataRoot(), "demo") || !run.Start() ||
            !run.Notify().WaitForLine("READY=1", Ms(30000))) {
            fprintf(stderr, "bench_service_idle: the service did not start\n");
        } else if (!servicetest::WaitUntil(
                       [&] {
                           for (const auto& c : cloud.PushConnections())
                               if (c["signedIn"].asBool() && c["useType"].asString() == "service")
                                   return true;
                           return false;
                       },
                       Ms(30000))) {
            fprintf(stderr, "bench_service_idle: the service did not sign in to the push service\n");
        } else if (!StartPeer(cloud, token["printToken"].asString(), servicetest::AccountId(cloud, "demo"),
                              computerNo, &peer)) {
            fprintf(stderr, "bench_service_idle: the Python peer did not sign in\n");
        } else {
            // The first lists and printer states settle before the idle time.
            std::this_thread::sleep_for(std::chrono::seconds(5));
            Figures serviceBefore, serviceAfter, peerBefore, peerAfter;
            const bool before = Read(run.Pid(), &serviceBefore) && Read(peer.pid, &peerBefore);
            std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
            const bool after = Read(run.Pid(), &serviceAfter) && Read(peer.pid, &peerAfter);
            if (before && after) {
                printf("idle for %d s after sign-in:\n", kIdleSeconds);
                Print("ZarixPrinterService (goal: <= 25 MB, < 0.5 %)", serviceBefore, serviceAfter);
                Print("python3-websockets push client", peerBefore, peerAfter);
                result = 0;
            } else {
                fprintf(stderr, "bench_service_idle: /proc could not be read\n");
            }
        }
        StopPeer(&peer);
        int status = 0;
        run.Terminate(Ms(10000), &status);
    }
    cups.Stop(false);
    cloud.Stop();
    return result;
}
