/*
 * Keeps a registry of keys and typed values in one JSON file per root, called a hive. A key is an
 * object whose "keys" member holds its subkeys and whose "values" member holds its values; names
 * are matched without case but stored as first written. Nothing is cached: a read loads the hive
 * afresh through ReadKey, and a write goes through ModifyHive, which locks, loads, changes and
 * saves. HiveFile decides which file serves a root, and an empty answer makes reads and writes of
 * that root fail.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/fsutil/fsutil.h"
#include "platform/soui/core/sconv.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/sstrutil.h"

namespace platform {

namespace {

const struct {
    RegRoot root;
    const wchar_t* name;
} kRoots[] = {
    {RegRoot::ClassesRoot, L"HKEY_CLASSES_ROOT"},     {RegRoot::CurrentUser, L"HKEY_CURRENT_USER"},
    {RegRoot::LocalMachine, L"HKEY_LOCAL_MACHINE"},   {RegRoot::Users, L"HKEY_USERS"},
    {RegRoot::CurrentConfig, L"HKEY_CURRENT_CONFIG"},
};

// Guards g_overrides, which SetHiveFile changes and HiveFile reads, possibly on different threads.
std::mutex g_overrideLock;
std::map<RegRoot, std::string> g_overrides;

bool SameName(const std::string& a, const std::wstring& b) {
    return SOUI::EqualsNoCase(SOUI::Utf8ToWide(a), b);
}

// Empty parts are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives A and B. An empty path gives no parts, which FindKey takes as the hive's top.
std::vector<std::wstring> SplitPath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    std::wstring cur;
    for (wchar_t c : path) {
        if (c == L'\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// The member of obj whose name matches name without case; null when none.
Json::Value* FindMember(Json::Value& obj, const std::wstring& name, std::string* actual = nullptr) {
    if (!obj.isObject()) return nullptr;
    for (const auto& m : obj.getMemberNames()) {
        if (SameName(m, name)) {
            if (actual) *actual = m;
            return &obj[m];
        }
    }
    return nullptr;
}

// Walks from the top one part at a time and answers a pointer into tree. With create, missing keys
// are added on the way, and a "keys" member that is not an object is replaced by an empty one.
// Without create, null means that some part was not found.
Json::Value* FindKey(Json::Value& tree, const std::vector<std::wstring>& parts, bool create) {
    Json::Value* node = &tree;
    for (const auto& part : parts) {
        // The lookup goes through a const reference because the non-const operator[] would add an
        // empty "keys" member to a tree that is only being searched.
        if (!create && !static_cast<const Json::Value&>(*node)["keys"].isObject()) return nullptr;
        Json::Value& keys = (*node)["keys"];
        if (!keys.isObject()) keys = Json::Value(Json::objectValue);
        Json::Value* child = FindMember(keys, part);
        if (!child) {
            if (!create) return nullptr;
            child = &keys[SOUI::WideToUtf8(part)];
            *child = Json::Value(Json::objectValue);
        }
        if (!child->isObject()) return nullptr;  // a damaged entry is no key
        node = child;
    }
    return node;
}

std::string ToHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts both letter cases, though ToHex writes small letters: "3F" gives 3 * 16 + 15 = 63. An
// odd length or a foreign character fails, and bytes may then hold the part already decoded.
bool FromHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// The type is stored as RegType's number, and which other member follows ("text", "number" or
// "hex") depends on it. DecodeValue reads the same layout, so a new type has to be added to both.
Json::Value EncodeValue(const RegValue& v) {
    Json::Value j(Json::objectValue);
    j["type"] = static_cast<Json::UInt>(v.type);
    switch (v.type) {
        case RegType::String:
        case RegType::ExpandString:
            j["text"] = SOUI::WideToUtf8(v.text);
            break;
        case RegType::Dword:
            j["number"] = static_cast<Json::UInt64>(v.number & 0xFFFFFFFFu);
            break;
        case RegType::Qword:
            j["number"] = static_cast<Json::UInt64>(v.number);
            break;
        case RegType::Binary:
            j["hex"] = ToHex(v.bytes);
            break;
    }
    return j;
}

// The case numbers are the RegType values as EncodeValue stores them; changing the enum's numbers
// would make existing files unreadable. A member of the wrong JSON type makes the entry fail
// instead of yielding a default.
bool DecodeValue(const Json::Value& j, RegValue* v) {
    if (!j.isObject() || !j["type"].isUInt()) return false;
    switch (j["type"].asUInt()) {
        case 1:
        case 2:
            if (!j["text"].isString()) return false;
            v->type = static_cast<RegType>(j["type"].asUInt());
            v->text = SOUI::Utf8ToWide(j["text"].asString());
            return true;
        case 4:
        case 11:
            if (!j["number"].isUInt64()) return false;
            v->type = static_cast<RegType>(j["type"].asUInt());
            v->number = j["number"].asUInt64();
            return true;
        case 3:
            v->type = RegType::Binary;
            return j["hex"].isString() && FromHex(j["hex"].asString(), &v->bytes);
        default:
            return false;
    }
}

enum class LoadResult { Ok, Missing, Bad };

LoadResult LoadHive(const std::string& file, Json::Value* tree) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *tree = Json::Value(Json::objectValue);
        // A missing file is told apart from an unreadable one because ModifyHive starts a new hive
        // from the first, while it must not replace the second with an almost empty tree.
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Bad;
    }
    Json::CharReaderBuilder b;
    std::string errs;
    if (!Json::parseFromStream(b, in, tree, &errs) || !tree->isObject()) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "registry file %s cannot be read", file.c_str());
        return LoadResult::Bad;
    }
    return LoadResult::Ok;
}

bool IsMachineHive(RegRoot root) {
    return root == RegRoot::LocalMachine;
}

bool SaveHive(const std::string& file, const Json::Value& tree, mode_t mode) {
    Json::StreamWriterBuilder w;
    w["indentation"] = " ";
    std::string text = Json::writeString(w, tree) + "\n";
    bool ok = platform::WriteFileAtomically(file, text, mode);
    if (!ok) {
        ZLOG(SOUI::LOG_LEVEL_ERROR, "cannot write registry file %s", file.c_str());
    }
    return ok;
}

// Runs change on the hive's tree under the hive's write lock and saves the
// tree when change answers true (and reports a change through *changed).
bool ModifyHive(RegRoot root, const std::function<bool(Json::Value&, bool*)>& change) {
    std::string file = Registry::HiveFile(root);
    if (file.empty()) return false;
    size_t slash = file.rfind('/');
    // The machine hive can be read by other users, while the other hives and their folders are for
    // their owner alone.
    mode_t fileMode = IsMachineHive(root) ? 0644 : 0600;
    mode_t dirMode = IsMachineHive(root) ? 0755 : 0700;
    if (slash != std::string::npos && slash > 0 && !platform::MakeFolderTree(file.substr(0, slash), dirMode))
        return false;
    // The lock is taken before loading and held until after the save. Otherwise two writers could
    // load the same tree, and the later save would drop the earlier one's change. Readers do not
    // take it; they rely on the file being replaced atomically.
    platform::FileLock lock(file + ".lock");
    if (!lock.IsLocked()) return false;
    Json::Value tree;
    if (LoadHive(file, &tree) == LoadResult::Bad) return false;
    bool changed = false;
    bool ok = change(tree, &changed);
    if (ok && changed) ok = SaveHive(file, tree, fileMode);
    return ok;
}

bool ReadHive(RegRoot root, Json::Value* tree) {
    std::string file = Registry::HiveFile(root);
    return !file.empty() && LoadHive(file, tree) == LoadResult::Ok;
}

// *key points into *tree, so the caller has to keep tree alive and unmoved while it uses key. A
// hive whose file does not exist yet has no keys at all, not even the top one.
bool ReadKey(RegRoot root, const std::wstring& path, Json::Value* tree, Json::Value** key) {
    if (!ReadHive(root, tree)) return false;
    *key = FindKey(*tree, SplitPath(path), false);
    return *key != nullptr;
}

}  // namespace

// The name must match exactly, in capitals and in full; unlike key names it is not compared
// without case.
bool Registry::RootFromName(const std::wstring& name, RegRoot* root) {
    for (const auto& r : kRoots) {
        if (name == r.name) {
            *root = r.root;
            return true;
        }
    }
    return false;
}

const wchar_t* Registry::RootName(RegRoot root) {
    for (const auto& r : kRoots)
        if (r.root == root) return r.name;
    return L"";
}

// The first match decides: a path set by SetHiveFile, then the folder in ZARIX_REGISTRY_ROOT, then
// the fixed places. With that variable set to /tmp/t, the current user's hive is
// /tmp/t/HKEY_CURRENT_USER.json. Environment values that are not absolute paths are ignored, so
// the hive never depends on the working directory.
std::string Registry::HiveFile(RegRoot root) {
    {
        std::lock_guard<std::mutex> g(g_overrideLock);
        auto it = g_overrides.find(root);
        if (it != g_overrides.end()) return it->second;
    }
    const char* testRoot = getenv("ZARIX_REGISTRY_ROOT");
    if (testRoot && *testRoot == '/')
        return std::string(testRoot) + "/" + SOUI::WideToUtf8(RootName(root)) + ".json";
    if (root == RegRoot::LocalMachine) return "/etc/zarixprinter/registry.json";
    // The remaining roots have no file of their own and exist only through an override or
    // ZARIX_REGISTRY_ROOT.
    if (root != RegRoot::CurrentUser) return {};
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/zarixprinter/registry.json";
    const char* home = getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/zarixprinter/registry.json";
    return {};
}

// An empty path takes the override away again. No data is moved; later calls simply use the other
// file.
void Registry::SetHiveFile(RegRoot root, const std::string& path) {
    std::lock_guard<std::mutex> g(g_overrideLock);
    if (path.empty())
        g_overrides.erase(root);
    else
        g_overrides[root] = path;
}

bool Registry::CreateKey(RegRoot root, const std::wstring& path) {
    return ModifyHive(root, [&](Json::Value& tree, bool* changed) {
        auto parts = SplitPath(path);
        // An existing key is success without a save. The search comes first because FindKey with
        // create does not tell whether it added anything.
        if (FindKey(tree, parts, false)) return true;
        *changed = true;
        return FindKey(tree, parts, true) != nullptr;
    });
}

bool Registry::KeyExists(RegRoot root, const std::wstring& path) {
    Json::Value tree;
    Json::Value* key;
    return ReadKey(root, path, &tree, &key);
}

bool Registry::ReadValue(RegRoot root, const std::wstring& path, const std::wstring& name, RegValue* value) {
    Json::Value tree;
    Json::Value* key;
    if (!ReadKey(root, path, &tree, &key)) return false;
    Json::Value* v = FindMember((*key)["values"], name);
    // Decoding goes into tmp so that the caller's value stays untouched when the entry is damaged.
    // value may be null, which is how ValueExists asks.
    RegValue tmp;
    if (!v || !DecodeValue(*v, &tmp)) return false;
    if (value) *value = std::move(tmp);
    return true;
}

bool Registry::ReadString(RegRoot root, const std::wstring& path, const std::wstring& name,
                          std::wstring* text) {
    RegValue v;
    if (!ReadValue(root, path, name, &v) || (v.type != RegType::String && v.type != RegType::ExpandString))
        return false;
    if (text) *text = v.text;
    return true;
}

bool Registry::ReadDword(RegRoot root, const std::wstring& path, const std::wstring& name, uint32_t* number) {
    RegValue v;
    // The type must be exactly Dword; a Qword is refused even when its number would fit into 32
    // bits.
    if (!ReadValue(root, path, name, &v) || v.type != RegType::Dword) return false;
    if (number) *number = static_cast<uint32_t>(v.number);
    return true;
}

// Gives any type as raw bytes: text as UTF-8 with no terminating zero added, binary data as it is,
// and numbers with the lowest byte first. The Dword 0x01020304 gives 04 03 02 01.
bool Registry::ReadData(RegRoot root, const std::wstring& path, const std::wstring& name, std::string* data) {
    RegValue v;
    if (!ReadValue(root, path, name, &v)) return false;
    std::string out;
    switch (v.type) {
        case RegType::String:
        case RegType::ExpandString:
            out = SOUI::WideToUtf8(v.text);
            break;
        case RegType::Binary:
            out = v.bytes;
            break;
        case RegType::Dword:
        case RegType::Qword:
            for (int i = 0; i < (v.type == RegType::Dword ? 4 : 8); ++i)
                out.push_back(static_cast<char>((v.number >> (8 * i)) & 0xFF));
            break;
    }
    if (data) *data = std::move(out);
    return true;
}

bool Registry::ValueExists(RegRoot root, const std::wstring& path, const std::wstring& name) {
    return ReadValue(root, path, name, nullptr);
}

// Creates the key and its parents when they are missing, and saves even when the new value equals
// the old one.
bool Registry::WriteValue(RegRoot root, const std::wstring& path, const std::wstring& name,
                          const RegValue& value) {
    return ModifyHive(root, [&](Json::Value& tree, bool* changed) {
        Json::Value* key = FindKey(tree, SplitPath(path), true);
        if (!key) return false;
        Json::Value& values = (*key)["values"];
        if (!values.isObject()) values = Json::Value(Json::objectValue);
        std::string actual;
        // The old entry is removed under its stored spelling first. Writing "port" over "Port"
        // would otherwise leave two members that FindMember cannot tell apart.
        if (FindMember(values, name, &actual)) values.removeMember(actual);
        values[SOUI::WideToUtf8(name)] = EncodeValue(value);
        *changed = true;
        return true;
    });
}

bool Registry::WriteString(RegRoot root, const std::wstring& path, const std::wstring& name,
                           const std::wstring& text) {
    RegValue v;
    v.type = RegType::String;
    v.text = text;
    return WriteValue(root, path, name, v);
}

bool Registry::WriteDword(RegRoot root, const std::wstring& path, const std::wstring& name, uint32_t number) {
    RegValue v;
    v.type = RegType::Dword;
    v.number = number;
    return WriteValue(root, path, name, v);
}

// Names are appended to what the vector already holds. A key without subkeys is still success;
// false means that the key or its hive could not be read.
bool Registry::EnumSubKeys(RegRoot root, const std::wstring& path, std::vector<std::wstring>* names) {
    Json::Value tree;
    Json::Value* key;
    if (!ReadKey(root, path, &tree, &key)) return false;
    const Json::Value& keys = (*key)["keys"];
    if (keys.isObject() && names)
        for (const auto& m : keys.getMemberNames()) names->push_back(SOUI::Utf8ToWide(m));
    return true;
}

bool Registry::EnumValueNames(RegRoot root, const std::wstring& path, std::vector<std::wstring>* names,
                              std::vector<RegType>* types) {
    Json::Value tree;
    Json::Value* key;
    if (!ReadKey(root, path, &tree, &key)) return false;
    Json::Value& values = (*key)["values"];
    if (!values.isObject()) return true;
    for (const auto& m : values.getMemberNames()) {
        RegValue v;
        // An entry that does not decode is left out of both lists, so that names[i] and types[i]
        // keep belonging together when both vectors start empty.
        if (!DecodeValue(values[m], &v)) continue;
        if (names) names->push_back(SOUI::Utf8ToWide(m));
        if (types) types->push_back(v.type);
    }
    return true;
}

bool Registry::DeleteValue(RegRoot root, const std::wstring& path, const std::wstring& name) {
    // Kept outside the lambda because ModifyHive's answer alone would also be true when there was
    // nothing to delete. The result is true only when the value was there and the hive was saved
    // without it.
    bool found = false;
    bool ok = ModifyHive(root, [&](Json::Value& tree, bool* changed) {
        Json::Value* key = FindKey(tree, SplitPath(path), false);
        std::string actual;
        if (key && FindMember((*key)["values"], name, &actual)) {
            (*key)["values"].removeMember(actual);
            found = *changed = true;
        }
        return true;
    });
    return ok && found;
}

bool Registry::DeleteKeyTree(RegRoot root, const std::wstring& path) {
    auto parts = SplitPath(path);
    // An empty path means the top of the hive, which has no parent to be removed from, so it is
    // refused.
    if (parts.empty()) return false;
    bool found = false;
    bool ok = ModifyHive(root, [&](Json::Value& tree, bool* changed) {
        // The key is removed from its parent's "keys" member, and its values and subkeys go with
        // it. For "A\B" the parent is A and the member is B; for "A" the parent is the top of the
        // tree.
        std::vector<std::wstring> parentParts(parts.begin(), parts.end() - 1);
        Json::Value* parent = FindKey(tree, parentParts, false);
        std::string actual;
        if (parent && FindMember((*parent)["keys"], parts.back(), &actual)) {
            (*parent)["keys"].removeMember(actual);
            found = *changed = true;
        }
        return true;
    });
    return ok && found;
}

}  // namespace platform
