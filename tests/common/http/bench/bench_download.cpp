// Downloads a 256 MiB file from the local cloud with CLibCurlClient and, in
// the same run, with the curl command into a file on the same disk; prints
// both speeds and their ratio.  Exit status 1 when ours is below 0.9 of
// curl's speed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/http/libcurlclient.h"
#include "tests/support/localcloud.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int RunCurl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    testsupport::LocalCloud cloud;
    std::string error;
    if (!cloud.Start(&error)) {
        std::fprintf(stderr, "local cloud did not start: %s\n", error.c_str());
        return 2;
    }
    fs::path dir = fs::temp_directory_path() / ("bench-download-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Json::Value spec;
    spec["user"] = "demo";
    spec["size"] = Json::Int64(256) << 20;
    spec["fileName"] = "big.bin";
    Json::Value doc = cloud.AdminJson("POST", "/admin/documents", spec);
    std::string url = doc["downloadURL"].asString();

    HttpClientOptions options;
    options.caFile = cloud.CaFile();
    options.connectTo = cloud.ConnectTo();

    const double mib = 256.0;
    double oursBest = 1e9, curlBest = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        CLibCurlClient client(options);
        if (!client.DownloadFile(url, (dir / "ours.bin").string())) {
            std::fprintf(stderr, "download failed: %s\n", client.GetErrorText());
            return 2;
        }
        oursBest = std::min(oursBest, Seconds(t0));

        std::vector<std::string> args = {
            "curl", "-sS", "--fail", "--cacert", cloud.CaFile(), "-o", (dir / "curl.bin").string()};
        for (const auto& e : cloud.ConnectTo()) {
            args.push_back("--connect-to");
            args.push_back(e);
        }
        args.push_back(url);
        t0 = std::chrono::steady_clock::now();
        if (RunCurl(args) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 2;
        }
        curlBest = std::min(curlBest, Seconds(t0));
    }
    double ratio = curlBest / oursBest;
    std::printf("download 256 MiB: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (best of 3)\n",
                mib / oursBest, mib / curlBest, ratio);
    fs::remove_all(dir);
    cloud.Stop();
    return ratio >= 0.9 ? 0 : 1;
}
