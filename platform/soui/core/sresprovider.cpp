/*
 * Finds resources by type and name and reads their bytes from disk. Init turns the index file into
 * a map from upper-case keys to relative paths; a lookup builds the same kind of key, joins the
 * path to the folder and reads the file afresh. The manager holds one reference per added provider
 * in a vector under its lock, and a search walks it from the back, so a provider added later hides
 * an equal resource of an earlier one. LoadXml goes through the same search and then parses the
 * bytes.
 */
#include "platform/soui/core/sresprovider.h"

#include <algorithm>
#include <fstream>
#include <pugixml.hpp>

#include "platform/soui/core/slog.h"

namespace SOUI {
namespace {

// Init and the lookups both build their keys here; a key made any other way could miss the entry.
// " Img1 " becomes "IMG1".
std::wstring Key(const SStringW& s) {
    SStringW k(s);
    k.Trim();
    return k.MakeUpper().str();
}

// A relative path that stays inside its folder.
bool IsSafeRelativePath(const std::string& p) {
    if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos)
        return false;
    // Walks the parts between slashes and compares each as a whole, so "a/../b" is refused while
    // "a/..b" passes.
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool SResLoadFromFile::LoadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg gives -1 on failure, and the size check comes before the allocation, so an oversized
    // file costs no memory.
    if (size < 0 || static_cast<unsigned long long>(size) > kMaxFileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::string data(static_cast<size_t>(size), '\0');
    if (size > 0 && !in.read(data.data(), size)) return false;
    // out changes only once the whole file was read; on failure the caller's string is untouched.
    out.swap(data);
    return true;
}

bool SResLoadFromFile::LoadFile(const SStringW& path, std::string& out) {
    return LoadFile(WideToUtf8(path.sv()), out);
}

bool SResProviderFiles::Init(const std::string& folder) {
    std::string text;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!SResLoadFromFile::LoadFile(base + "/resources.idx", text)) {
        ZLOG(LOG_LEVEL_ERROR, "cannot read the resource index in %s", base.c_str());
        return false;
    }
    // The index is built apart and swapped in whole at the end, so entries of an earlier Init do
    // not survive into the new one.
    std::map<std::pair<std::wstring, std::wstring>, std::string> index;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#') continue;
        size_t idEnd = line.find_first_of(" \t", b);
        size_t pathStart =
            idEnd == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", idEnd);
        if (pathStart == std::string::npos) {
            ZLOG(LOG_LEVEL_WARN, "resource index line %d has no path", lineNo);
            continue;
        }
        std::string id = line.substr(b, idEnd - b);
        std::string path = line.substr(pathStart);
        // The path runs to the end of the line, so it may hold spaces; only the trailing blanks
        // go.
        path.erase(path.find_last_not_of(" \t") + 1);
        SStringW type, name;
        if (!SResProviderMgr::SplitResId(SStringW(Utf8ToWide(id)), type, name) || !IsSafeRelativePath(path)) {
            ZLOG(LOG_LEVEL_WARN, "resource index line %d refused", lineNo);
            continue;
        }
        // A repeated type and name overwrites the earlier line, so the last one wins.
        index[{Key(type), Key(name)}] = path;
    }
    m_folder = base;
    m_index.swap(index);
    return true;
}

std::string SResProviderFiles::GetResourcePath(const SStringW& type, const SStringW& name) const {
    auto it = m_index.find({Key(type), Key(name)});
    return it == m_index.end() ? std::string() : m_folder + "/" + it->second;
}

bool SResProviderFiles::HasResource(const SStringW& type, const SStringW& name) const {
    return m_index.count({Key(type), Key(name)}) > 0;
}

bool SResProviderFiles::GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const {
    std::string path = GetResourcePath(type, name);
    return !path.empty() && SResLoadFromFile::LoadFile(path, out);
}

SResProviderMgr::~SResProviderMgr() {
    RemoveAll();
}

void SResProviderMgr::AddResProvider(IResProvider* provider) {
    if (!provider) return;
    // The reference is taken before the provider becomes visible to other threads through the
    // list.
    provider->AddRef();
    SAutoLock lock(m_lock);
    m_providers.push_back(provider);
}

bool SResProviderMgr::RemoveResProvider(IResProvider* provider) {
    {
        SAutoLock lock(m_lock);
        auto it = std::find(m_providers.begin(), m_providers.end(), provider);
        if (it == m_providers.end()) return false;
        m_providers.erase(it);
    }
    // Released outside the lock, because this can be the last reference and then runs the
    // provider's own cleanup.
    provider->Release();
    return true;
}

void SResProviderMgr::RemoveAll() {
    std::vector<IResProvider*> all;
    {
        SAutoLock lock(m_lock);
        all.swap(m_providers);
    }
    // Released newest first, the reverse of adding.
    for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->Release();
}

size_t SResProviderMgr::GetCount() const {
    SAutoLock lock(m_lock);
    return m_providers.size();
}

bool SResProviderMgr::SplitResId(const SStringW& id, SStringW& type, SStringW& name,
                                 const SStringW& defType) {
    int colon = id.Find(L':');
    if (colon < 0) {
        type = defType;
        name = id;
    } else {
        // Only the first colon splits: "IMG:a:b" gives type "IMG" and name "a:b".
        type = id.Left(colon);
        name = id.Mid(colon + 1);
    }
    type.Trim();
    name.Trim();
    return !type.IsEmpty() && !name.IsEmpty();
}

IResProvider* SResProviderMgr::GetMatchResProvider(const SStringW& type, const SStringW& name) const {
    SAutoLock lock(m_lock);
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it)
        if ((*it)->HasResource(type, name)) return *it;
    return nullptr;
}

bool SResProviderMgr::HasResource(const SStringW& type, const SStringW& name) const {
    return GetMatchResProvider(type, name) != nullptr;
}

bool SResProviderMgr::GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const {
    // Held over both the search and the read, so the provider found cannot be removed and freed in
    // between. GetMatchResProvider locks m_lock again, so the lock has to allow re-entry by its
    // thread.
    SAutoLock lock(m_lock);
    IResProvider* p = GetMatchResProvider(type, name);
    return p && p->GetRawBuffer(type, name, out);
}

bool SResProviderMgr::LoadXml(pugi::xml_document& doc, const SStringW& type, const SStringW& name) const {
    std::string data;
    if (!GetRawBuffer(type, name, data)) return false;
    pugi::xml_parse_result r =
        doc.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        ZWLOG(LOG_LEVEL_ERROR, L"resource %s:%s is not well-formed XML", type.c_str(), name.c_str());
        return false;
    }
    return true;
}

}  // namespace SOUI
