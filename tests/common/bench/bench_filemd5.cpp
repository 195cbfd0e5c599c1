// The file digest against the system's md5sum on the same 256 MiB file, in
// the same run.  Prints both times and their ratio; exits with 1 when ours
// takes more than 1.2 times as long as md5sum.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/md5.h"

extern char** environ;

namespace {

constexpr size_t kFileBytes = size_t(256) << 20;

std::string g_path;
double g_oursBest = std::numeric_limits<double>::max();
double g_md5sumBest = std::numeric_limits<double>::max();
std::string g_oursDigest, g_md5sumDigest;

// Writes the file once, with bytes that do not repeat in short cycles.
bool MakeFile() {
    const char* tmp = std::getenv("TMPDIR");
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_filemd5." + std::to_string(::getpid());
    int fd = ::open(g_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (size_t written = 0; written < kFileBytes; written += block.size() * sizeof(uint64_t)) {
        for (auto& v : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // xorshift64
            v = x;
        }
        if (::write(fd, block.data(), block.size() * sizeof(uint64_t)) !=
            static_cast<ssize_t>(block.size() * 8)) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// Runs md5sum on the file (argument array, no shell) and returns its digest.
std::string RunMd5sum() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char arg0[] = "md5sum";
    std::vector<char> arg1(g_path.begin(), g_path.end());
    arg1.push_back('\0');
    char* argv[] = {arg0, arg1.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, "md5sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; rc == 0 && (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (rc == 0) ::waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string();
    return out.substr(0, 32);
}

template <class F>
void Timed(benchmark::State& state, double* best, F run) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        run();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *best = std::min(*best, seconds);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_FileMd5(benchmark::State& state) {
    Timed(state, &g_oursBest, [] {
        g_oursDigest = FileMd5A(g_path);
        benchmark::DoNotOptimize(g_oursDigest);
    });
}

void BM_Md5sum(benchmark::State& state) {
    Timed(state, &g_md5sumBest, [] { g_md5sumDigest = RunMd5sum(); });
}

BENCHMARK(BM_Md5sum)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileMd5)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!MakeFile()) {
        std::fprintf(stderr, "cannot write the 256 MiB test file\n");
        return 2;
    }
    FileMd5A(g_path);  // bring the file into the page cache for both
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::unlink(g_path.c_str());

    if (g_md5sumDigest.empty()) {
        std::printf("md5sum did not run; no comparison\n");
        return 2;
    }
    if (g_oursDigest != g_md5sumDigest) {
        std::printf("digests differ: ours %s, md5sum %s\n", g_oursDigest.c_str(), g_md5sumDigest.c_str());
        return 1;
    }
    double ratio = g_oursBest / g_md5sumBest;
    std::fflush(stdout);
    std::printf("best of 5 on 256 MiB: FileMd5A %.1f ms, md5sum %.1f ms, ratio %.2f (limit 1.20): %s\n",
                g_oursBest * 1000, g_md5sumBest * 1000, ratio, ratio <= 1.2 ? "ok" : "TOO SLOW");
    std::fflush(stdout);
    return ratio <= 1.2 ? 0 : 1;
}
