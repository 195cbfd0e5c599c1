// The file digest (FileMd5A) against two commands that digest the same
// 256 MiB file: md5sum and "openssl dgst -md5".  The file is written once
// and read once before the comparison, so that every run finds it in the
// page cache; each command's time counts from its start to its end, as a
// caller of the command would see it.  Every digest is checked against
// md5sum's, so a fast wrong answer cannot pass.
//
// Rows (tests/support/benchtable.h): time per digest against each peer,
// median of 7 alternating pairs after a warm-up.  Exit status 0 when both
// rows reach their goals, 1 when one misses, 2 when the comparison cannot
// run (the file cannot be written, a command is missing or disagrees).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/md5.h"
#include "platform/process/process.h"
#include "tests/support/benchtable.h"
#include "tests/support/tempdir.h"

namespace {

constexpr size_t kFileBytes = size_t{256} << 20;
constexpr int kPairs = 7;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the file with bytes that do not repeat in short cycles.
bool MakeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<uint64_t> block((size_t{1} << 20) / sizeof(uint64_t));
    const auto blockBytes = static_cast<ssize_t>(block.size() * sizeof(uint64_t));
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (size_t written = 0; written < kFileBytes; written += static_cast<size_t>(blockBytes)) {
        for (auto& v : block) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;  // xorshift64
            v = x;
        }
        if (::write(fd, block.data(), static_cast<size_t>(blockBytes)) != blockBytes) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0;
}

// Runs a command with its standard output in outFile and answers its wall
// time in seconds, or nothing when it could not start or failed.  A wait
// without time limit blocks in waitpid, so the time ends when the command
// does.
std::optional<double> RunCommand(const std::vector<std::string>& argv, const std::string& outFile,
                                 std::string* error) {
    int fd = ::open(outFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + outFile;
        return std::nullopt;
    }
    platform::SpawnOptions options;
    options.searchPath = true;
    options.stdoutFd = fd;
    bool finished = false;
    int code = -1;
    const auto start = std::chrono::steady_clock::now();
    const bool started =
        platform::RunAndWait(argv[0], {argv.begin() + 1, argv.end()}, -1, &finished, &code, options);
    const double seconds = SecondsSince(start);
    ::close(fd);
    if (!started || !finished || code != 0) {
        *error =
            argv[0] + (started ? " failed (status " + std::to_string(code) + ")" : " could not be started");
        return std::nullopt;
    }
    return seconds;
}

// The first 32 characters of a file: the digest that "md5sum" and
// "openssl dgst -r" print first.
std::string DigestInOutput(const std::string& outFile) {
    std::string text = testsupport::ReadFile(outFile);
    return text.size() >= 32 ? text.substr(0, 32) : std::string();
}

}  // namespace

int main() {
    testsupport::TempDir dir("bench_filemd5");
    const std::string file = dir.File("data.bin"), out = dir.File("out.txt");
    const std::string quantity = "MD5 of a 256 MiB file (page cache warm)";
    if (!MakeFile(file)) {
        benchtable::PrintErrorRow(quantity, "cannot write the 256 MiB test file in " + dir.path());
        return 2;
    }

    // The reference digest, and the file read into the page cache.
    std::string error;
    if (!RunCommand({"md5sum", file}, out, &error)) {
        benchtable::PrintErrorRow(quantity, error);
        return 2;
    }
    const std::string reference = DigestInOutput(out);

    const benchtable::Run ours = [&](std::string* why) -> std::optional<std::vector<double>> {
        const auto start = std::chrono::steady_clock::now();
        const std::string digest = FileMd5A(file);
        const double seconds = SecondsSince(start);
        if (digest != reference) {
            *why = "FileMd5A gave " + digest + ", md5sum " + reference;
            return std::nullopt;
        }
        return std::vector<double>{seconds * 1000};
    };
    auto command = [&](std::vector<std::string> argv) {
        return benchtable::Run([&, argv](std::string* why) -> std::optional<std::vector<double>> {
            const std::optional<double> seconds = RunCommand(argv, out, why);
            if (!seconds) return std::nullopt;
            const std::string digest = DigestInOutput(out);
            if (digest != reference) {
                *why = argv[0] + " gave " + digest + ", md5sum before " + reference;
                return std::nullopt;
            }
            return std::vector<double>{*seconds * 1000};
        });
    };

    // Goals: a cached file is digested at least as fast as by either
    // command, start included (FileMd5A reads it in large pieces through
    // OpenSSL's MD5).  Runs here gave 1.09-1.21 against md5sum and 1.18-1.51
    // against openssl dgst.
    struct Peer {
        std::string name;
        std::vector<std::string> argv;
        double goal;
    };
    const std::vector<Peer> peers = {
        {"md5sum", {"md5sum", file}, 1.0},
        {"openssl dgst -md5", {"openssl", "dgst", "-md5", "-r", file}, 1.0},
    };
    bool all = true, ran = true;
    for (const Peer& peer : peers) {
        const std::vector<benchtable::Metric> metrics = {
            {quantity + ", against " + peer.name, "ms", benchtable::Better::Lower, peer.goal}};
        const benchtable::Comparison c = benchtable::Compare(metrics, ours, command(peer.argv), kPairs);
        all &= benchtable::PrintRows(metrics, c, peer.name);
        ran &= c.ok;
    }
    return !ran ? 2 : all ? 0 : 1;
}
