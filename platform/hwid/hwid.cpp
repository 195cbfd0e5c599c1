/*
 * Collects facts that identify or describe this machine from files under /etc, /sys and /dev and
 * from the CPUID instruction, and returns them as text. File paths go through Path(), which puts
 * the current hardware root in front, so a folder tree laid out like a real system can stand in
 * for the machine. One-line values are read by ReadPublicLine, and a fact that cannot be had comes
 * back empty instead of as an error. Directory listings are sorted, so picking the first match
 * does not depend on the order the kernel lists entries.
 */
#include "platform/hwid/hwid.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

// Guards g_root, which SetHardwareRoot may change while another thread reads it.
std::mutex g_rootLock;
std::string g_root;

// The fixed key that makes our identifier differ from every other
// application's view of the same machine id.
const unsigned char kProductKey[16] = {0xbf, 0x80, 0x57, 0xf3, 0x13, 0x9a, 0x4e, 0xc8,
                                       0x80, 0x7b, 0xec, 0xee, 0xef, 0x79, 0xd7, 0xf7};

// rel must begin with "/", as it is joined without a separator: root "/tmp/m" and
// "/etc/machine-id" give "/tmp/m/etc/machine-id".
std::string Path(const std::string& rel) {
    std::string root = HardwareRoot();
    if (root == "/") return rel;
    return root + rel;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The trimmed first line of a file that every user may read; empty otherwise.
std::string ReadPublicLine(const std::string& path) {
    struct stat st {};
    // The mode bit is tested, not whether the open succeeds, so a file closed to ordinary users
    // reads as empty even for root. The answer is thus the same whichever user runs the program.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IROTH)) return {};
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trim(line);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ParseMachineId(const std::string& text, unsigned char id[16]) {
    if (text.size() != 32) return false;
    for (int i = 0; i < 16; ++i) {
        unsigned v;
        // The isxdigit tests are needed because %2x alone also takes a blank or a sign, so " 5" or
        // "+5" would pass as a byte.
        if (sscanf(text.substr(static_cast<size_t>(i) * 2, 2).c_str(), "%2x", &v) != 1 ||
            !isxdigit(static_cast<unsigned char>(text[static_cast<size_t>(i) * 2])) ||
            !isxdigit(static_cast<unsigned char>(text[static_cast<size_t>(i) * 2 + 1])))
            return false;
        id[i] = static_cast<unsigned char>(v);
    }
    return true;
}

// The first disk of /sys/block that is a real device.
std::string FirstBlockDevice() {
    // Names come sorted, so with "nvme0n1" and "sda" present the first is taken.
    for (const auto& n : ListDir(Path("/sys/block"))) {
        if (StartsWith(n, "loop") || StartsWith(n, "ram") || StartsWith(n, "dm-") || StartsWith(n, "md") ||
            StartsWith(n, "sr") || StartsWith(n, "zram") || StartsWith(n, "nbd"))
            continue;
        return n;
    }
    return {};
}

}  // namespace

void SetHardwareRoot(const std::string& root) {
    std::lock_guard<std::mutex> g(g_rootLock);
    g_root = root;
}

// A root set by SetHardwareRoot wins over the environment variable, which counts only when it is
// an absolute path. Setting an empty root brings the environment's choice back.
std::string HardwareRoot() {
    {
        std::lock_guard<std::mutex> g(g_rootLock);
        if (!g_root.empty()) return g_root;
    }
    const char* env = getenv("ZARIX_HWID_ROOT");
    return env && *env == '/' ? std::string(env) : std::string("/");
}

bool NamesVirtualMachine(const std::string& text) {
    std::string t = Lower(text);
    for (const char* marker : {"vmware", "vbox", "virtual", "qemu"})
        if (t.find(marker) != std::string::npos) return true;
    return false;
}

std::string HardwareInfo::ProductUuid() {
    // D-Bus keeps the same id where systemd made it, and the only one on
    // systems without systemd's (many containers, a first boot's
    // "uninitialized").
    unsigned char id[16];
    if (!ParseMachineId(Lower(ReadPublicLine(Path("/etc/machine-id"))), id) &&
        !ParseMachineId(Lower(ReadPublicLine(Path("/var/lib/dbus/machine-id"))), id))
        return {};
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // The machine id is the HMAC key and kProductKey the message, so the raw id does not show in
    // the result. Changing either the constant or the argument order changes every identifier.
    // Only the first 16 bytes of the MAC are used.
    if (!HMAC(EVP_sha256(), id, sizeof id, kProductKey, sizeof kProductKey, mac, &macLen) || macLen < 16)
        return {};
    // Keeps the low four bits and sets the high ones to 4: 0xA7 becomes 0x47.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);  // version 4
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[40];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
             mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10], mac[11],
             mac[12], mac[13], mac[14], mac[15]);
    return text;
}

std::string HardwareInfo::BiosSerialNumber() {
    return ReadPublicLine(Path("/sys/class/dmi/id/product_serial"));
}

std::string HardwareInfo::ProcessorId() {
    // Under another root the instruction would still describe the real processor, so a file
    // "cpuid" in that root answers instead.
    if (HardwareRoot() != "/") return ReadPublicLine(Path("/cpuid"));
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
    char text[20];
    // EDX comes before EAX, each padded to eight digits: EDX 0x1 and EAX 0x2 give
    // "0000000100000002".
    snprintf(text, sizeof text, "%08X%08X", edx, eax);
    return text;
#else
    return {};
#endif
}

std::string HardwareInfo::DiskSerialNumber() {
    static const char* const kPrefixes[] = {"ata-", "nvme-", "virtio-", "scsi-", "mmc-"};
    std::vector<std::string> names = ListDir(Path("/dev/disk/by-id"));
    // Prefixes form the outer loop, so their order ranks the buses: a "virtio-" name is taken
    // before a "scsi-" one, though it sorts after it.
    for (const char* prefix : kPrefixes) {
        for (const auto& n : names) {
            if (!StartsWith(n, prefix) || n.find("-part") != std::string::npos ||
                StartsWith(n, "nvme-eui.") || StartsWith(n, "nvme-nvme."))
                continue;
            // "<bus>-<model>_<serial>": the serial follows the last "_"; a
            // name without a model is all serial.
            std::string rest = n.substr(std::string(prefix).size());
            // "ata-DISK_A_S123" gives "S123". A name ending in "_" has an empty serial, and the
            // search goes on.
            size_t us = rest.rfind('_');
            std::string serial = us == std::string::npos ? rest : rest.substr(us + 1);
            if (!serial.empty()) return serial;
        }
    }
    return {};
}

std::string HardwareInfo::ComputerModel() {
    return ReadPublicLine(Path("/sys/class/dmi/id/product_name"));
}

std::string HardwareInfo::ChassisType() {
    std::string t = ReadPublicLine(Path("/sys/class/dmi/id/chassis_type"));
    // At most nine digits, so the number fits a 32-bit int.
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    return t;
}

std::string HardwareInfo::DiskCaption() {
    std::string dev = FirstBlockDevice();
    if (dev.empty()) return {};
    std::string base = Path("/sys/block/" + dev + "/device/");
    std::string vendor = ReadPublicLine(base + "vendor"), model = ReadPublicLine(base + "model");
    if (StartsWith(vendor, "0x")) vendor.clear();  // a PCI vendor number says nothing to a reader
    // Trim drops the joining space when vendor or model is empty.
    return Trim(vendor + " " + model);
}

bool HardwareInfo::IsVirtualMachine() {
    return NamesVirtualMachine(DiskCaption()) ||
           NamesVirtualMachine(ReadPublicLine(Path("/sys/class/dmi/id/sys_vendor"))) ||
           NamesVirtualMachine(ComputerModel());
}

std::vector<std::string> HardwareInfo::MacAddresses() {
    std::vector<std::string> result;
    std::string netDir = Path("/sys/class/net");
    for (const auto& n : ListDir(netDir)) {
        struct stat st {};
        if (stat((netDir + "/" + n + "/device").c_str(), &st) != 0) continue;  // virtual adapter
        std::string addr = ReadPublicLine(netDir + "/" + n + "/address");
        unsigned b[6];
        char tail;
        // The trailing %c catches longer addresses: exactly six bytes give 6, while any further
        // character makes it 7 and the adapter is skipped.
        if (sscanf(addr.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                   &tail) != 6)
            continue;
        char text[20];
        snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        if (std::string(text) != "00-00-00-00-00-00") result.push_back(text);
    }
    // Ordered by address, so renaming an interface does not change the list.
    std::sort(result.begin(), result.end());
    return result;
}

std::string HardwareInfo::OsName() {
    for (const char* rel : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(Path(rel));
        if (!in) continue;
        std::string pretty, name;
        for (std::string line; std::getline(in, line);) {
            auto value = [&](size_t at) {
                std::string v = Trim(line.substr(at));
                // Strips one pair of matching quotes; escapes inside are left as they are.
                if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                    v = v.substr(1, v.size() - 2);
                return v;
            };
            if (StartsWith(line, "PRETTY_NAME=")) pretty = value(12);
            if (StartsWith(line, "NAME=")) name = value(5);
        }
        // Decided after the whole file is read, so PRETTY_NAME wins even when NAME stands first. A
        // file with neither leads on to the next path.
        if (!pretty.empty()) return pretty;
        if (!name.empty()) return name;
    }
    return "Linux";
}

}  // namespace platform
