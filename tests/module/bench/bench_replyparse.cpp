// Reading large list replies of the cloud API: how long a reply of
// --size MiB (16 by default) takes to become records, and how much memory
// the reading needs beyond the reply text, against jsoncpp parsing the same
// text into a Json::Value alone (the floor any record reading builds on).
//
// Each run (ours or the peer) is a child process of its own, forked from
// the process that holds the reply text, so that its peak resident size
// (VmHWM) belongs to that run only.  Rows (tests/support/benchtable.h): time
// and peak memory for a printer list and a job list, median of 5
// alternating pairs after a warm-up.  Exit status 0 when every row reaches
// its goal, 1 when one misses, 2 when the comparison cannot run.
#include <json/reader.h>
#include <json/value.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/servermodule.h"
#include "tests/support/benchtable.h"

namespace {

// Kilobytes of a line "Name:   123 kB" of /proc/self/status; -1 when the
// line is missing or its number does not parse.
long StatusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, n, name) != 0 || line.size() <= n || line[n] != ':') continue;
        const size_t digits = line.find_first_not_of(" \t", n + 1);
        if (digits == std::string::npos) return -1;
        long kb = -1;
        const auto [end, ec] = std::from_chars(line.data() + digits, line.data() + line.size(), kb);
        return ec == std::errc() && end != line.data() + digits ? kb : -1;
    }
    return -1;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string PrinterElement(int i) {
    const std::string n = std::to_string(i);
    return "{\"equipmentName\":" + Quoted("HP LaserJet Pro M404dn " + n) +
           ",\"computerNo\":\"7f3a9c1e2b4d4e6f8a0b1c2d3e4f5a6b\",\"equipmentSn\":" +
           Quoted("5d41402abc4b2a76b9719d911017c5" + n) +
           ",\"equipmentAlias\":" + Quoted("Office printer " + n) +
           ",\"equipmentIp\":\"\",\"equipmentModel\":\"HP LaserJet Pro "
           "M404dn\",\"equipmentStatus\":\"online\","
           "\"defaultFlag\":\"no\",\"qrStatus\":\"1\",\"qrCode\":\"https://www.zarix.test/q/" +
           n + "\",\"userId\":10001,\"id\":" + n +
           ",\"companyId\":0,\"equipmentFrom\":\"0\",\"useScope\":\"\",\"shareStatus\":\"\","
           "\"shareEquipmentId\":0,\"shareNickName\":\"\",\"priceListId\":0,\"alarmStatus\":\"disabled\","
           "\"printLeaflet\":{\"id\":0,\"updateTime\":\"\",\"position\":\"\",\"leafletUrl\":\"\","
           "\"leafletMd5\":\"\"},"
           "\"printEquipmentOptionsList\":["
           "{\"optionKey\":\"paperSize\",\"optionName\":\"A4\",\"optionValue\":\"A4\"},"
           "{\"optionKey\":\"paperSize\",\"optionName\":\"A3\",\"optionValue\":\"A3\"},"
           "{\"optionKey\":\"colorMode\",\"optionName\":\"\\u9ed1\\u767d\",\"optionValue\":\"0\"},"
           "{\"optionKey\":\"singleDoubleSides\",\"optionName\":\"\\u5355\\u9762\",\"optionValue\":"
           "\"single\"}]}";
}

std::string JobElement(int i) {
    const std::string n = std::to_string(i);
    return "{\"createTime\":\"2026-01-05 10:00:00\",\"updateTime\":\"2026-01-05 10:00:01\","
           "\"equipmentSn\":\"5d41402abc4b2a76b9719d911017c592\",\"equipmentName\":\"HP LaserJet\","
           "\"equipmentAlias\":\"Office\",\"equipmentId\":7,\"printNo\":" +
           Quoted("P2026010510000" + n) +
           ",\"computerNo\":\"7f3a9c1e2b4d4e6f8a0b1c2d3e4f5a6b\",\"targetDocId\":" + Quoted("D" + n) +
           ",\"paperSize\":\"A4\",\"printingCopies\":1,\"singleDoubleSides\":\"single\",\"colorMode\":\"0\","
           "\"securePrinting\":\"0\",\"paperDirection\":\"1\",\"traceless\":\"0\",\"printingRange\":\"\","
           "\"status\":\"1\",\"statusDesc\":\"waiting\",\"sort\":" +
           n +
           ",\"printDate\":\"\",\"fileName\":\"quarterly report.pdf\",\"scaling\":100,\"batchNo\":\"\","
           "\"batchCount\":1,\"oneMultiPages\":\"1\",\"oneMultiPagesOrder\":\"1\",\"leafletMd5\":\"\","
           "\"orderNo\":\"\",\"userId\":\"10001\",\"printUserId\":\"10001\",\"turn\":\"0\","
           "\"setting\":{\"printNo\":\"\",\"marginId\":0,\"watermarkId\":0,\"pageNumId\":0,"
           "\"pageHeaderId\":0,\"pageFooterId\":0,\"highPrint\":0}}";
}

std::string ListReply(size_t bytes, const std::function<std::string(int)>& element, int* count) {
    std::string text = "{\"code\":0,\"msg\":\"ok\",\"data\":[";
    int i = 0;
    while (text.size() < bytes) {
        if (i) text += ',';
        text += element(i++);
    }
    text += "]}";
    *count = i;
    return text;
}

struct Result {
    double seconds = 0;
    long peakKb = 0;  // peak resident size above the size before the work
    long items = 0;   // records read; -1 when the reading failed
};

// Runs work in a child and reports its time and memory; nothing when the
// child could not run or did not report.
std::optional<Result> Measure(const std::function<long()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        Result r;
        // Free heap pages go back to the system and the peak is reset, so
        // that the peak below counts only what the work itself holds.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        r.items = work();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKb("VmHWM");
        r.peakKb = before < 0 || peak < 0 ? -1 : peak - before;
        const ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    const ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return r;
}

// One side of the comparison: seconds and MiB of peak memory, checked to
// have read every element of the reply.
benchtable::Run Side(const std::function<long()>& work, int count, const char* what) {
    return [work, count, what](std::string* error) -> std::optional<std::vector<double>> {
        const std::optional<Result> r = Measure(work);
        if (!r) {
            *error = std::string(what) + ": the measuring child failed";
            return std::nullopt;
        }
        if (r->items != count || r->peakKb < 0) {
            *error = std::string(what) + " read " + std::to_string(r->items) + " of " +
                     std::to_string(count) + " elements";
            return std::nullopt;
        }
        return std::vector<double>{r->seconds, static_cast<double>(r->peakKb) / 1024.0};
    };
}

struct Goals {
    double time, memory;
};

// Compares ours with jsoncpp on one list; false when a row missed its goal
// or the comparison could not run (*ran false).
template <class Reply>
bool Run(const std::string& name, const std::function<std::string(int)>& element, size_t mib, Goals goals,
         bool* ran) {
    int count = 0;
    // The reply text is made in the parent, before the children fork, so
    // that its pages are resident before each measurement starts.
    const std::string text = ListReply(mib << 20, element, &count);
    const benchtable::Run peer = Side(
        [&text] {
            Json::CharReaderBuilder b;
            std::unique_ptr<Json::CharReader> reader(b.newCharReader());
            Json::Value root;
            std::string errors;
            if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return -1L;
            return static_cast<long>(root["data"].size());
        },
        count, "jsoncpp");
    const benchtable::Run ours = Side(
        [&text] {
            Reply reply;
            if (!ReadServerReply(text, 200, reply)) return -1L;
            return static_cast<long>(reply.data.size());
        },
        count, "ReadServerReply");
    const std::string size =
        std::to_string(mib) + " MiB " + name + " (" + std::to_string(count) + " records)";
    const std::vector<benchtable::Metric> metrics = {
        {"read a " + size + " into records", "s", benchtable::Better::Lower, goals.time},
        {"peak memory reading a " + size, "MiB", benchtable::Better::Lower, goals.memory},
    };
    const benchtable::Comparison c = benchtable::Compare(metrics, ours, peer, 5);
    *ran &= c.ok;
    return benchtable::PrintRows(metrics, c, "jsoncpp Json::Value");
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 16;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            const char* arg = argv[++i];
            const char* end = arg + std::strlen(arg);
            const auto [stop, ec] = std::from_chars(arg, end, mib);
            if (ec != std::errc() || stop != end || mib == 0 || mib > 1024) {
                std::fprintf(stderr, "--size takes a number of MiB from 1 to 1024\n");
                return 2;
            }
        }
    }
    // Goals from the runs of this reading (16 MiB): ours took 0.72-1.09 s
    // where jsoncpp took 1.2-2.0 s, and held 3.2 times the reply where
    // jsoncpp held 7.7 times; the goals keep that lead with room for the
    // noise of a shared machine.
    bool ran = true, all = true;
    all &= Run<ResArrayStruct<_HostPrinterInfo>>("printer list", PrinterElement, mib, {1.2, 2.0}, &ran);
    all &= Run<ResArrayStruct<_PrintInfo>>("job list", JobElement, mib, {1.2, 2.0}, &ran);
    return !ran ? 2 : all ? 0 : 1;
}
