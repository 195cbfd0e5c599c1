// CUtility: system, process and service queries.
#include <dirent.h>
#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "common/buildsettings.h"
#include "common/fileops.h"
#include "common/textencoding.h"
#include "common/utility.h"
#include "platform/hwid/hwid.h"
#include "platform/namedobject/namedobject.h"
#include "platform/process/process.h"
#include "platform/process/shortcut.h"
#include "platform/service/servicemanager.h"
#include "platform/session/session.h"

#ifndef ZARIX_FILE_VERSION
// Used when the build does not define a version itself; GetFileVersionText reports it.
#define ZARIX_FILE_VERSION "1.0.0.0"
#endif

using platform::Registry;
using platform::RegRoot;
using platform::ServiceState;
using SOUI::SStringW;

namespace {

const char* const kServiceName = "ZarixPrinterService";
// This name and the window class below must match what the desktop program registers, or
// IsDesktopProgramRunning will not find it.
const wchar_t* const kDesktopMutex = L"{D4B19A2C-FC3A-4A10-ABB0-58D4E6905C8F}";
const wchar_t* const kDesktopWindowClass = L"ZarixPrinter_Class";
const char* const kDesktopShortcutName = "岚柯智慧打印";
const char* const kLedgemarkShortcutName = "岚柯文档卫士";
const char* const kLedgemarkProgram = "ZarixLedgemark";
const char* const kUmbrelProgram = "ZarixUmbrel";

// A single element of a path: not empty, no "/", not "." or "..".
bool IsPlainName(const std::string& name) {
    // A zero byte is refused as well, because c_str() would end the path there and the system
    // would see a shorter name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Resolves symbolic links, "." and "..", so two results can be compared as text. The path must
// exist; otherwise the result is empty.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool ParseJsonObject(const std::string& text, Json::Value* root) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // The object test matters to the callers, which look members up by name, something JsonCpp
        // allows on objects and null values but not on arrays or plain values.
        return reader->parse(text.data(), text.data() + text.size(), root, &errors) && root->isObject();
    } catch (const Json::Exception&) {
        return false;
    }
}

bool QueryServiceState(ServiceState* state) {
    // On false the caller must not read *state, which may never have been set.
    return platform::ServiceManager().QueryState(kServiceName, state);
}

// ---- Detached signatures ----------------------------------------------------

struct PkeyFree {
    // Lets unique_ptr hand the key back to OpenSSL on every way out of a function; these objects
    // must not be released with delete.
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> LoadPublicKey(const std::string& pem) {
    if (pem.empty()) return nullptr;
    // The BIO reads straight from pem's memory without copying it, so it has to be freed before
    // pem goes away.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    // Expects a PEM public key block, not a certificate. Text that does not parse gives null,
    // which the caller has to test for.
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Reads the whole open file from its start, whatever its position.
bool ReadDescriptor(int fd, std::string* data) {
    data->clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        // Interrupted by a signal: the offset has not moved, so the same piece is read again.
        if (n < 0 && errno == EINTR) continue;
        // What was read so far stays in *data, so the contents count only when the result is true.
        if (n < 0) return false;
        if (n == 0) return true;
        data->append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// A detached signature of at most maxBytes (the key's largest signature):
// anything longer is no signature of this key and is not read.  Empty when
// the file is missing, not a regular file, empty or too long.
std::string ReadSignature(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK keeps the open from hanging when the path is a FIFO without a writer; the S_ISREG
    // test below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::string();
    // The spare byte reveals a file that is too long: with maxBytes 256 the buffer holds 257, and
    // filling it proves that there is more than a signature.
    std::string signature(maxBytes + 1, '\0');
    size_t got = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes) {
        while (got < signature.size()) {
            const ssize_t n = ::read(fd, &signature[got], signature.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // A read error ends the loop like the end of the file. A signature cut short this way
            // is left for the verification to reject.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    // Grown since the size was read: still too long.
    if (got > maxBytes) got = 0;
    signature.resize(got);
    return signature;
}

// Ed25519 signs the message in one piece; the others hash it with SHA-256
// as it streams by.  The bytes come from the open file fd, read from its
// start with pread, so that what is verified is what the caller goes on to
// use through that descriptor.
bool VerifyDetached(int fd, const std::string& signature, EVP_PKEY* key) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || signature.empty()) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    // Ed25519 takes no separate digest and has no streaming form in OpenSSL, so the digest
    // argument is null and the whole file is held in memory for one call.
    if (EVP_PKEY_id(key) == EVP_PKEY_ED25519) {
        std::string data;
        if (!ReadDescriptor(fd, &data)) return false;
        if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1) return false;
        return EVP_DigestVerify(ctx.get(), sig, signature.size(),
                                reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    }
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
    char buf[65536];
    // A file of 150000 bytes is hashed as 65536, 65536 and 18928 bytes; the next pread returns 0
    // and ends the loop. The buffer size does not affect the result.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (EVP_DigestVerifyUpdate(ctx.get(), buf, static_cast<size_t>(n)) != 1) return false;
        at += n;
    }
    // Compared with 1 because OpenSSL may also return a negative number for an error, which would
    // convert to true.
    return EVP_DigestVerifyFinal(ctx.get(), sig, signature.size()) == 1;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- Windows and identifiers ------------------------------------------------

bool CUtility::Is64BitSystem() {
    // Measures the pointers of this build, so a 32-bit build answers false even on a 64-bit
    // kernel.
    return sizeof(void*) == 8;
}

bool CUtility::IsWindows10() {
    return false;
}

SStringW CUtility::GetOsName() {
    return SStringW(Utf8ToWide(platform::HardwareInfo::OsName()));
}

// Fills 16 bytes at random, then overwrites the version and variant bits and prints the bytes in
// order. The result is empty when the system gives no random bytes, so callers must test for that.
std::string CUtility::NewGuidA() {
    unsigned char b[16];
    size_t got = 0;
    // getrandom may be interrupted or deliver fewer bytes than asked for, so the loop goes on from
    // where the last call stopped.
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        got += static_cast<size_t>(n);
    }
    // The low four bits stay random and the high four become 4: 0xAB turns into 0x4B. In the next
    // line the top two bits become 10, so 0xFF turns into 0xBF and 0x00 into 0x80.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    unsigned data1 = (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
    unsigned data2 = (unsigned(b[4]) << 8) | b[5];
    unsigned data3 = (unsigned(b[6]) << 8) | b[7];
    char text[40];
    // The text has 36 characters, 32 digits and four hyphens, and fits the 40 of the buffer with
    // its terminator.
    std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2, data3,
                  b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

SStringW CUtility::NewGuid() {
    std::string guid = NewGuidA();
    if (guid.empty()) {
        std::fputs("create guid error\n", stderr);
        return SStringW();
    }
    return SStringW(Utf8ToWide(guid));
}

void CUtility::GetMacAddresses(std::vector<std::wstring>& addresses) {
    // Appends to the list without clearing it, so earlier entries stay.
    for (const auto& mac : platform::HardwareInfo::MacAddresses()) addresses.push_back(Utf8ToWide(mac));
}

SStringW CUtility::GetMacAddress() {
    std::vector<std::wstring> addresses;
    GetMacAddresses(addresses);
    return addresses.empty() ? SStringW() : SStringW(addresses.front());
}

bool CUtility::IsPhysicalAdapter(const std::string& adapterName) {
    // The name becomes one element of a path below, so a slash or ".." in it must not lead
    // elsewhere.
    if (!IsPlainName(adapterName)) return false;
    std::string root = platform::HardwareRoot();
    // A root of "/" becomes empty, so that the path starts with "/sys" and not "//sys".
    if (!root.empty() && root.back() == '/') root.pop_back();
    struct stat st {};
    // Linux gives a network interface this "device" entry when a device stands behind it; purely
    // virtual ones such as the loopback have none.
    return ::stat((root + "/sys/class/net/" + adapterName + "/device").c_str(), &st) == 0;
}

// Answers only for files lying directly in the program's folder, and gives them all the one
// version built into this code. Nothing is read from the file itself; any other path gives an
// empty text.
SStringW CUtility::GetFileVersionText(const SStringW& path) {
    std::string file = NativePath(path.str());
    if (!IsRegularFile(file)) return SStringW();
    std::string real = RealPath(file);
    std::string dir = RealPath(NativePath(GetProgramDir()));
    // With the folder "/opt/app", "/opt/app/tool" passes. "/opt/app2/tool" fails because the slash
    // is part of the prefix, and "/opt/app/lib/tool" fails because a second slash follows it.
    if (real.empty() || dir.empty() || real.rfind(dir + "/", 0) != 0 ||
        real.find('/', dir.size() + 1) != std::string::npos)
        return SStringW();
    return SStringW(Utf8ToWide(ZARIX_FILE_VERSION));
}

// ---- Processes and windows --------------------------------------------------

bool CUtility::IsProcessRunning(const std::wstring& exeName) {
    return !exeName.empty() && platform::IsProcessRunning(WideToUtf8(exeName));
}

pid_t CUtility::GetProcessIdByName(const std::wstring& exeName) {
    return exeName.empty() ? 0 : platform::GetProcessIdByName(WideToUtf8(exeName));
}

bool CUtility::IsUmbrelRunning() {
    return platform::GetProcessIdByName(kUmbrelProgram) != 0;
}

SStringW CUtility::GetUmbrelExeName() {
    return SStringW(Utf8ToWide(kUmbrelProgram));
}

int CUtility::GetParentProcessId(int pid) {
    // Zero and negative numbers name no single process, so they are answered with -1 without a
    // lookup.
    if (pid <= 0) return -1;
    return static_cast<int>(platform::GetParentProcessId(static_cast<pid_t>(pid)));
}

bool CUtility::FindProcessMainWindow(pid_t pid, platform::WindowInfo* window) {
    if (pid <= 0) return false;
    std::vector<platform::WindowInfo> windows = platform::FindWindowsOfProcess(pid);
    if (windows.empty()) return false;
    // The first window listed is taken as the main one. A null window is allowed when only the yes
    // or no matters.
    if (window) *window = windows.front();
    return true;
}

bool CUtility::FindParentProcessMainWindow(platform::WindowInfo* window) {
    pid_t parent = platform::GetParentProcessId(::getpid());
    if (parent <= 0) return false;
    return FindProcessMainWindow(parent, window);
}

bool CUtility::KillProcessByWindowClass(const std::wstring& className) {
    platform::WindowInfo info;
    if (className.empty() || !platform::FindWindowOfClass(className, &info) || info.pid <= 0) return false;
    // SIGKILL cannot be caught, so the process gets no chance to save or tidy up. Only the owner
    // of the one window found is ended.
    return platform::KillProcess(info.pid, SIGKILL);
}

bool CUtility::RunAndWait(int timeoutMs, const std::wstring& program, const std::vector<std::wstring>& args) {
    if (program.empty()) return false;
    std::vector<std::string> argv;
    for (const auto& a : args) argv.push_back(WideToUtf8(a));
    return platform::RunAndWait(WideToUtf8(program), argv, timeoutMs);
}

bool CUtility::IsDesktopProgramRunning() {
    // Any title will do: the desktop program's main window is the only host
    // of its class.
    return platform::NamedObjectExists(kDesktopMutex) && platform::FindWindowOfClass(kDesktopWindowClass);
}

// ---- Service control --------------------------------------------------------

bool CUtility::IsServiceRunning() {
    // The texts go to standard output, one for the step that failed: the
    // manager, the service, or reading its state.
    platform::ServiceQuery q = platform::ServiceManager().Query(kServiceName);
    if (q.failedAt == platform::ServiceQuery::Manager) {
        std::printf("OpenSCManager failed (%d)\n", q.error);
        return false;
    }
    if (q.failedAt == platform::ServiceQuery::Service) {
        std::printf("OpenService failed (%d)\n", q.error);
        return false;
    }
    // Printed without a line end so that a failure text follows on the same line, as in "Service
    // status: QueryServiceStatusEx failed (5)".
    std::printf("Service status: ");
    if (q.failedAt == platform::ServiceQuery::State) {
        std::printf("QueryServiceStatusEx failed (%d)\n", q.error);
        return false;
    }
    const ServiceState state = q.state;
    // Starting, pausing and paused services count as running too. StartServiceIfStopped is
    // stricter and accepts only Running as already started.
    return state == ServiceState::StartPending || state == ServiceState::Running ||
           state == ServiceState::ContinuePending || state == ServiceState::PausePending ||
           state == ServiceState::Paused;
}

bool CUtility::StartServiceIfStopped() {
    ServiceState state;
    if (!QueryServiceState(&state)) return false;
    if (state == ServiceState::Running) return true;
    // A service between states, or a paused one, is left alone and reported as false; the caller
    // may try again once it has settled.
    if (state != ServiceState::Stopped) return false;
    return platform::ServiceManager().Start(kServiceName);
}

bool CUtility::StopServiceIfRunning() {
    ServiceState state;
    if (!QueryServiceState(&state)) return false;
    if (state == ServiceState::Stopped) return true;
    // Only a service that is fully running is stopped. A paused or still starting one gives false,
    // while one already stopped gives true.
    if (state != ServiceState::Running) return false;
    return platform::ServiceManager().Stop(kServiceName);
}

// ---- Registry, shell, resources and JSON texts ------------------------------

RegRoot CUtility::RegRootFromName(const std::wstring& name, RegRoot def) {
    RegRoot root;
    // root has no value until the lookup succeeds, so def is returned without reading it.
    return Registry::RootFromName(name, &root) ? root : def;
}

// Turns a value of several types into text: strings up to their first zero, numbers in decimal, so
// that a stored 16 gives "16". Other types and absent values give an empty text.
SStringW CUtility::ReadRegText(RegRoot root, const std::wstring& subkey, const std::wstring& valueName) {
    platform::RegValue value;
    if (!Registry::ReadValue(root, subkey, valueName, &value)) return SStringW();
    switch (value.type) {
        case platform::RegType::String:
        case platform::RegType::ExpandString: {
            std::wstring text = value.text;
            size_t zero = text.find(L'\0');
            if (zero != std::wstring::npos) text.resize(zero);
            return SStringW(text);
        }
        case platform::RegType::Dword:
        case platform::RegType::Qword:
            return SStringW(std::to_wstring(value.number));
        default:
            return SStringW();
    }
}

std::string CUtility::ReadTgcBinary() {
    std::string data;
    if (!Registry::ReadData(RegRoot::CurrentUser, L"Software\\Zarix Software\\UserSystem\\Info", L"TGCBinary",
                            &data))
        return std::string();
    return data;
}

SStringW CUtility::GetMinVersion(const std::string& json) {
    Json::Value root;
    if (!ParseJsonObject(json, &root)) return SStringW();
    // root is not const, so looking up an absent member adds a null one; that fails the string
    // test and gives an empty text.
    const Json::Value& v = root["minVersion"];
    return v.isString() ? SStringW(Utf8ToWide(v.asString())) : SStringW();
}

// Joins the elements of the "data" array into one path. Each gives its "mainName" or, when that is
// empty or absent, the registry value it describes: "opt" and then "app" make "opt/app".
SStringW CUtility::ResolvePathFromJson(const std::string& json) {
    Json::Value root;
    if (!ParseJsonObject(json, &root)) return SStringW();
    const Json::Value& data = root["data"];
    if (!data.isArray()) return SStringW();
    // Taking the object as const makes the lookup of an absent key return a null value instead of
    // adding a member. Non-string values count as empty.
    auto text = [](const Json::Value& o, const char* key) {
        const Json::Value& v = o[key];
        return v.isString() ? Utf8ToWide(v.asString()) : std::wstring();
    };
    std::wstring result;
    for (const auto& item : data) {
        if (!item.isObject()) continue;
        std::wstring part = text(item, "mainName");
        if (part.empty()) {
            // An absent or unknown "hKey" falls back to the local machine's root.
            RegRoot hive = RegRootFromName(text(item, "hKey"), RegRoot::LocalMachine);
            part = ReadRegText(hive, text(item, "subKey"), text(item, "valueName")).str();
        }
        // A slash goes in only between parts and only where the text so far does not end in one,
        // so "opt/" and "app" also give "opt/app".
        if (!result.empty() && result.back() != L'/') result += L'/';
        result += part;
    }
    return SStringW(result);
}

bool CUtility::IsDesktopShortcutPresent() {
    return platform::ShortcutExists(platform::CurrentUserFolders().commonShortcutDir, kDesktopShortcutName);
}

bool CUtility::CreateLedgemarkShortcut() {
    if (IsDesktopShortcutPresent()) return true;
    platform::Shortcut shortcut;
    shortcut.name = kLedgemarkShortcutName;
    shortcut.target = NativePath(GetProgramDir()) + "/" + kLedgemarkProgram;
    // Cuts the program's name off the target, which leaves the program's folder.
    shortcut.workingDir = shortcut.target.substr(0, shortcut.target.rfind('/'));
    return platform::CreateShortcut(platform::CurrentUserFolders().desktopDir, shortcut);
}

// Copies the file named after the id from the "resources" subfolder named after the type. The file
// may have any extension, so the folder is searched instead of building one name.
bool CUtility::ExtractResourceToFile(const std::wstring& path, const std::wstring& type, int id) {
    std::string typeName = WideToUtf8(type);
    if (path.empty() || !IsPlainName(typeName) || id < 0) return false;
    std::string folder = NativePath(GetProgramDir()) + "/resources/" + typeName;
    std::string wanted = std::to_string(id);
    std::string source;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            // The dot is needed: for id 12, "12" and "12.png" match but "120.png" does not. The
            // first match wins, and readdir promises no order, so each id should have a single
            // file.
            if (name == wanted || name.rfind(wanted + ".", 0) == 0) {
                source = folder + "/" + name;
                break;
            }
        }
        ::closedir(dir);
    }
    if (source.empty() || !IsRegularFile(source)) return false;
    std::string bytes = ReadFileText(source);
    // An empty source counts as a failure, and nothing is written to the target.
    if (bytes.empty()) return false;
    return WriteFileData(bytes, SStringW(path));
}

bool CUtility::IsSignedByMaker(const std::wstring& path) {
    if (path.empty()) return false;
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;  // a missing file is not signed
    // The descriptor lives just for this check. A caller that must use the very bytes that were
    // checked opens the file itself and calls IsOpenFileSignedByMaker.
    const bool signedByMaker = IsOpenFileSignedByMaker(fd, path);
    ::close(fd);
    return signedByMaker;
}

// The contents come from fd, which stays open and belongs to the caller; path serves to find the
// signature, the same name with ".sig" added. A missing key, a missing signature or a failed read
// all give false.
bool CUtility::IsOpenFileSignedByMaker(int fd, const std::wstring& path) {
    struct stat st {};
    if (fd < 0 || path.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto key = LoadPublicKey(BuildSettings::Get("signingPublicKey"));
    // The size is the longest signature the key can make. It has to be positive, because a
    // negative number would become a huge limit when cast to size_t below.
    if (!key || EVP_PKEY_size(key.get()) <= 0) return false;
    std::string signature =
        ReadSignature(NativePath(path) + ".sig", static_cast<size_t>(EVP_PKEY_size(key.get())));
    if (signature.empty()) return false;
    return VerifyDetached(fd, signature, key.get());
}
