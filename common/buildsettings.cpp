#include "common/buildsettings.h"

#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/soui/core/slog.h"

namespace BuildSettings {
namespace {

// The settings are read from any thread until the process ends, also by a
// thread still running while the static objects are destroyed after main
// returns: every object here is made once and never destroyed.
const std::map<std::string, std::string>& Defaults() {
    static const auto* const defaults = new std::map<std::string, std::string>{
        {"ssoHost", "sso.zarix.test"},
        {"accountHost", "account.zarix.test"},
        {"enterpriseHost", "office.zarix.test"},
        {"apiHost", "api.zarix.test"},
        {"adsHost", "ads.zarix.test"},
        {"updateHost", "update.zarix.test"},
        {"webHost", "www.zarix.test"},
        {"licenceHost", "www.zarix.test"},
        {"privacyHost", "www.zarix.test"},
        {"pushUrl", "wss://push.zarix.test/iot"},
        // What the service's two codes open on a phone: the mini-program
        // (phone print) and the official account (printer alarms).
        {"miniProgramUrl", "https://www.zarix.test/miniprogram"},
        {"officialAccountUrl", "https://www.zarix.test/officialaccount"},
        // The distribution channel of this build, for a program folder
        // whose installer wrote no channel code of its own.
        {"agent", "official"},
        {"appKey", "Hs7dQx2B"},
        {"smsSecret", "Zx7qLm2Rt9Vb4Nc8"},
        {"enterpriseQueryKey1", "kojojGsojqwr"},
        {"enterpriseQueryKey2", "muavbUrznssqYdvn"},
        // Seconds a cloud conversion may take before the client gives up.
        {"convertDeadlineSeconds", "600"},
        // Bytes of the largest reply body kept in memory (16 MiB).
        {"maxReplyBytes", "16777216"},
        // The public half of the maker's release signing key (ECDSA P-256),
        // against which detached signatures of installers and programs are
        // checked.  The private half never enters the source tree; a build
        // that signs with its own key names that key's PEM here.
        {"signingPublicKey",
         "-----BEGIN PUBLIC KEY-----\n"
         "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE8IiSnBLVGxcq+bI19NSbXAI33Vk2\n"
         "9xpuCEjD2oIEkFCqlgq7vGfEtB+RZuEehIaww4UyoRCy+/AC9rwPPCmqbA==\n"
         "-----END PUBLIC KEY-----\n"},
    };
    return *defaults;
}

struct Loaded {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> lists;
};

std::mutex& Mutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}
Loaded* g_loaded = nullptr;  // guarded by Mutex()
// Every loaded set stays alive for the process: a caller on another thread
// may still be reading the previous one while a test reloads.
std::vector<std::unique_ptr<Loaded>>& AllNoLock() {
    static auto* const all = new std::vector<std::unique_ptr<Loaded>>;
    return *all;
}

std::string SettingsPath() {
    if (const char* env = std::getenv("ZARIX_SETTINGS"); env && *env) return env;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    std::string dir(exe, static_cast<size_t>(n));
    dir.resize(dir.find_last_of('/') + 1);
    return dir + "ZarixPrinter.settings.json";
}

Loaded* LoadNoLock() {
    auto* loaded = new Loaded();
    std::string path = SettingsPath();
    std::ifstream in(path);
    if (!in) return loaded;
    std::stringstream text;
    text << in.rdbuf();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    const std::string s = text.str();
    bool ok = false;
    try {
        ok = reader->parse(s.data(), s.data() + s.size(), &root, &errors) && root.isObject();
    } catch (const Json::Exception&) {
        ok = false;
    }
    if (!ok) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "settings file %s is not a JSON object; built-in settings used",
             path.c_str());
        return loaded;
    }
    for (const auto& key : root.getMemberNames()) {
        const Json::Value& v = root[key];
        if (v.isString()) {
            loaded->values[key] = v.asString();
        } else if (v.isArray()) {
            for (const auto& item : v)
                if (item.isString()) loaded->lists[key].push_back(item.asString());
        }
    }
    return loaded;
}

const Loaded& Current() {
    std::lock_guard<std::mutex> lock(Mutex());
    if (!g_loaded) AllNoLock().emplace_back(g_loaded = LoadNoLock());
    return *g_loaded;
}

}  // namespace

std::string Get(const std::string& key) {
    const Loaded& l = Current();
    if (auto it = l.values.find(key); it != l.values.end()) return it->second;
    if (auto it = Defaults().find(key); it != Defaults().end()) return it->second;
    return std::string();
}

std::vector<std::string> GetList(const std::string& key) {
    const Loaded& l = Current();
    auto it = l.lists.find(key);
    return it == l.lists.end() ? std::vector<std::string>() : it->second;
}

void Reload() {
    std::lock_guard<std::mutex> lock(Mutex());
    AllNoLock().emplace_back(g_loaded = LoadNoLock());
}

}  // namespace BuildSettings
