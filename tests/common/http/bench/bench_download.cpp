// Downloading a file from the local cloud: CLibCurlClient::DownloadFile
// (a temporary file beside the target, fsync, rename) against the curl
// command followed by "sync FILE", so that both sides end with the bytes on
// disk.  Same URL, same server, same TLS verification (the local cloud's CA,
// host names checked), same target folder.  Before each run the previous
// target is removed and sync(2) flushes whatever else waits for the disk,
// outside the timing; the order of the two sides alternates.
//
// Rows (tests/support/benchtable.h): time per download for a 4 MiB file (a
// document of many pages) and a 256 MiB file (the transfer and the disk
// dominate), median of 7 alternating pairs after a warm-up.  Each file is
// checked for its size after every run and both sides' bytes are compared
// at the end.  Exit status 0 when every row reaches its goal, 1 when one
// misses, 2 when the comparison cannot run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "common/md5.h"
#include "platform/process/process.h"
#include "tests/support/benchtable.h"
#include "tests/support/localcloud.h"
#include "tests/support/tempdir.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs a command to its end (a wait without time limit blocks in waitpid,
// so the time ends when the command does); false with the reason when it
// could not start or failed.
bool RunCommand(const std::vector<std::string>& argv, std::string* error) {
    platform::SpawnOptions options;
    options.searchPath = true;
    bool finished = false;
    int code = -1;
    if (!platform::RunAndWait(argv[0], {argv.begin() + 1, argv.end()}, -1, &finished, &code, options)) {
        *error = argv[0] + " could not be started";
        return false;
    }
    if (!finished || code != 0) {
        *error = argv[0] + " failed (status " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

struct Size {
    const char* name;
    long long bytes;
    double goal;
};

}  // namespace

int main() {
    // Goals: at 256 MiB both sides move the same bytes through the same TLS
    // and fsync the same amount to the same disk, so they should be level;
    // 0.9 leaves room for the noise of a disk shared with other work.  At
    // 4 MiB the peer's time is mostly the start of its two programs (curl
    // alone takes some 50 ms to print its version here), which ours does not
    // pay; the same goal holds there.
    const std::vector<Size> sizes = {
        {"4 MiB", 4LL << 20, 0.9},
        {"256 MiB", 256LL << 20, 0.9},
    };
    auto quantity = [](const Size& s) {
        return std::string("download of ") + s.name + " to disk (https, fsync)";
    };
    auto cannotRun = [&](std::string reason) {
        // One line in the table: the server log's lines joined.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        for (const Size& s : sizes) benchtable::PrintErrorRow(quantity(s), reason);
        return 2;
    };

    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) return cannotRun("the local cloud did not start: " + error);
    testsupport::TempDir dir("bench_download");
    const std::string oursFile = dir.File("ours.bin"), curlFile = dir.File("curl.bin");

    HttpClientOptions options;
    options.caFile = cloud.CaFile();
    options.connectTo = cloud.ConnectTo();

    bool all = true, ran = true;
    for (const Size& size : sizes) {
        Json::Value request;
        request["user"] = "demo";
        request["size"] = Json::Int64(size.bytes);
        request["fileName"] = "big.bin";
        const Json::Value doc = cloud.AdminJson("POST", "/admin/documents", request, &error);
        const std::string url = doc["downloadURL"].asString();
        const std::vector<benchtable::Metric> metrics = {
            {quantity(size), "ms", benchtable::Better::Lower, size.goal}};
        if (url.empty()) {
            benchtable::PrintErrorRow(metrics[0].quantity, "the local cloud made no document: " + error);
            ran = false;
            continue;
        }

        // Each run starts from no target and a flushed disk.
        auto prepare = [](const std::string& target) {
            ::unlink(target.c_str());
            ::sync();
        };
        auto checked = [&](const std::string& target, double seconds,
                           std::string* why) -> std::optional<std::vector<double>> {
            const long long got = FileSize(target);
            if (got != size.bytes) {
                *why = target + " has " + std::to_string(got) + " bytes, not " + std::to_string(size.bytes);
                return std::nullopt;
            }
            return std::vector<double>{seconds * 1000};
        };
        const benchtable::Run ours = [&](std::string* why) -> std::optional<std::vector<double>> {
            prepare(oursFile);
            const auto start = std::chrono::steady_clock::now();
            CLibCurlClient client(options);
            if (!client.DownloadFile(url, oursFile)) {
                *why = std::string("DownloadFile failed: ") + client.GetErrorText();
                return std::nullopt;
            }
            return checked(oursFile, SecondsSince(start), why);
        };
        std::vector<std::string> curl = {"curl", "-sS", "--fail", "--cacert", cloud.CaFile(), "-o", curlFile};
        for (const std::string& entry : cloud.ConnectTo()) {
            curl.push_back("--connect-to");
            curl.push_back(entry);
        }
        curl.push_back(url);
        const benchtable::Run peer = [&](std::string* why) -> std::optional<std::vector<double>> {
            prepare(curlFile);
            const auto start = std::chrono::steady_clock::now();
            if (!RunCommand(curl, why) || !RunCommand({"sync", curlFile}, why)) return std::nullopt;
            return checked(curlFile, SecondsSince(start), why);
        };

        benchtable::Comparison c = benchtable::Compare(metrics, ours, peer, 7);
        if (c.ok && FileMd5A(oursFile) != FileMd5A(curlFile)) {
            c.ok = false;
            c.error = "the two downloads differ";
        }
        ran &= c.ok;
        all &= benchtable::PrintRows(metrics, c, "curl -o + sync");
    }
    cloud.Stop();
    return !ran ? 2 : all ? 0 : 1;
}
