// Reading large list replies of the cloud API: how long a reply of
// --size MiB (16 by default) takes to become records, and how much memory
// the reading needs beyond the reply text, against jsoncpp parsing the same
// text into a Json::Value alone (the floor any record reading builds on).
//
// Each measurement runs in a child process of its own, so that the peak
// resident size (VmHWM) belongs to that measurement only.
#include <json/reader.h>
#include <json/value.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "module/servermodule.h"

namespace {

// Kilobytes of a line "Name:   123 kB" of /proc/self/status.
long StatusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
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

// Processor seconds (user and system) this process has used.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKb = 0;  // peak resident size above the size before the work
    long items = 0;
};

// Runs work in a child and reports its time and memory.
Result Measure(const std::function<long()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r;
        // Free heap pages go back to the system and the peak is reset, so
        // that the peak below counts only what the work itself holds.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKb("VmRSS");
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        r.items = work();
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        r.cpuSeconds = CpuSeconds() - cpuStart;
        r.peakKb = StatusKb("VmHWM") - before;
        ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof r)) return {};
    return r;
}

void Report(const char* what, const Result& r, size_t textBytes) {
    std::printf("  %-36s %6.3f s (cpu %6.3f s)  %7.1f MiB (%5.2f x reply)  %ld records\n", what, r.seconds,
                r.cpuSeconds, r.peakKb / 1024.0, r.peakKb * 1024.0 / static_cast<double>(textBytes), r.items);
}

bool g_oursOnly = false;

template <class Reply>
void Run(const char* name, const std::function<std::string(int)>& element, size_t bytes) {
    int count = 0;
    // The reply text is made in the parent, before the children fork, so
    // that its pages are resident before each measurement starts.
    const std::string text = ListReply(bytes, element, &count);
    std::printf("%s: %zu bytes, %d elements\n", name, text.size(), count);
    if (!g_oursOnly)
        Report("jsoncpp Json::Value only (peer)", Measure([&] {
                   Json::CharReaderBuilder b;
                   std::unique_ptr<Json::CharReader> reader(b.newCharReader());
                   Json::Value root;
                   std::string errors;
                   if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return -1L;
                   return static_cast<long>(root["data"].size());
               }),
               text.size());
    Report("ReadServerReply into records (ours)", Measure([&] {
               Reply reply;
               if (!ReadServerReply(text, 200, reply)) return -1L;
               return static_cast<long>(reply.data.size());
           }),
           text.size());
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 16;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) mib = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--ours-only") == 0) g_oursOnly = true;
    }
    const size_t bytes = mib << 20;
    bool jobsOnly = false;
    for (int i = 1; i < argc; ++i) jobsOnly = jobsOnly || std::strcmp(argv[i], "--jobs-only") == 0;
    if (!jobsOnly) Run<ResArrayStruct<_HostPrinterInfo>>("printer list", PrinterElement, bytes);
    Run<ResArrayStruct<_PrintInfo>>("job list", JobElement, bytes);
    return 0;
}
