// Downloading a file from the local cloud: CLibCurlClient::DownloadFile
// (a temporary file beside the target, fsync, rename) against the curl
// command followed by "sync FILE", so that both sides end with the bytes on
// disk.  Same URL, same server, same TLS verification (the local cloud's CA,
// host names checked), same target folder.  Before each run the previous
// target is removed and sync(2) flushes whatever else waits for the disk,
// outside the timing; the order of the two sides alternates.
//
// A second row per size sets ours beside libcurl in this process doing the
// same work the way a careful program would: one easy handle kept between
// downloads (its connection reused, as ours reuses its thread's), the same
// TLS settings, the body written to a 0600 temporary file beside the
// target, fsync, rename.  That row leaves out the peer's process starts and
// shows what our client itself costs.
//
// Rows (tests/support/benchtable.h): time per download for a 4 MiB file (a
// document of many pages) and a 256 MiB file (the transfer and the disk
// dominate), median of 31 (4 MiB) or 7 (256 MiB) alternating pairs after a
// warm-up.  Each file is checked for its size after every run and both
// sides' bytes are compared at the end.  Exit status 0 when every row reaches its goal, 1 when one
// misses, 2 when the comparison cannot run.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

size_t WriteToFd(char* data, size_t size, size_t count, void* fd) {
    const size_t n = size * count;
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(*static_cast<int*>(fd), data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 0;
        done += static_cast<size_t>(w);
    }
    return n;
}

// libcurl used directly for the same download: one handle kept between
// downloads, the body in a temporary file beside the target, fsync, rename.
class PlainDownloader {
public:
    explicit PlainDownloader(const HttpClientOptions& options) : curl_(curl_easy_init()) {
        for (const std::string& e : options.connectTo) connectTo_ = curl_slist_append(connectTo_, e.c_str());
        if (!curl_) return;
        curl_easy_setopt(curl_, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(curl_, CURLOPT_CONNECT_TO, connectTo_);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, WriteToFd);
    }
    ~PlainDownloader() {
        if (curl_) curl_easy_cleanup(curl_);
        curl_slist_free_all(connectTo_);
    }
    PlainDownloader(const PlainDownloader&) = delete;
    PlainDownloader& operator=(const PlainDownloader&) = delete;

    bool Get(const std::string& url, const std::string& path, std::string* why) {
        std::string temp = path + ".partXXXXXX";
        int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (!curl_ || fd < 0) {
            if (fd >= 0) ::close(fd);
            *why = "cannot download to " + path;
            return false;
        }
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &fd);
        const CURLcode rc = curl_easy_perform(curl_);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        bool ok = rc == CURLE_OK && status == 200 && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(temp.c_str());
            *why = std::string("libcurl download: ") + curl_easy_strerror(rc) + ", status " +
                   std::to_string(status);
        }
        return ok;
    }

private:
    CURL* curl_ = nullptr;
    curl_slist* connectTo_ = nullptr;
};

struct Size {
    const char* name;
    long long bytes;
    double goal;
    // Pairs per row: a small file's time swings with the disk's flush by
    // more than the difference sought, so it takes more of them.
    int pairs;
};

}  // namespace

int main() {
    // Goals: at 256 MiB both sides move the same bytes through the same TLS
    // and fsync the same amount to the same disk, so they should be level;
    // 0.9 leaves room for the noise of a disk shared with other work.  At
    // 4 MiB the peer's time is mostly the start of its two programs (curl
    // alone takes some 50 ms to print its version here) and a new TLS
    // connection, which ours does not pay (its thread keeps one); the same
    // goal holds there.  Beside libcurl in the same process both sides do
    // the same work, so they should be level: 0.95.
    const std::vector<Size> sizes = {
        {"4 MiB", 4LL << 20, 0.9, 31},
        {"256 MiB", 256LL << 20, 0.9, 7},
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
    const std::string oursFile = dir.File("ours.bin"), curlFile = dir.File("curl.bin"),
                      plainFile = dir.File("libcurl.bin");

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

        benchtable::Comparison c = benchtable::Compare(metrics, ours, peer, size.pairs);
        if (c.ok && FileMd5A(oursFile) != FileMd5A(curlFile)) {
            c.ok = false;
            c.error = "the two downloads differ";
        }
        ran &= c.ok;
        all &= benchtable::PrintRows(metrics, c, "curl -o + sync");

        PlainDownloader plain(options);
        const benchtable::Run inProcess = [&](std::string* why) -> std::optional<std::vector<double>> {
            prepare(plainFile);
            const auto start = std::chrono::steady_clock::now();
            if (!plain.Get(url, plainFile, why)) return std::nullopt;
            return checked(plainFile, SecondsSince(start), why);
        };
        const std::vector<benchtable::Metric> sameProcess = {
            {quantity(size) + ", beside libcurl in the same process", "ms", benchtable::Better::Lower, 0.95}};
        benchtable::Comparison p = benchtable::Compare(sameProcess, ours, inProcess, size.pairs);
        if (p.ok && FileMd5A(oursFile) != FileMd5A(plainFile)) {
            p.ok = false;
            p.error = "the two downloads differ";
        }
        ran &= p.ok;
        all &= benchtable::PrintRows(sameProcess, p, "libcurl, one handle kept");
    }
    cloud.Stop();
    return !ran ? 2 : all ? 0 : 1;
}
