// Resources: named by type and name ("LAYOUT:XML_MAINWND", "IMG:logo",
// "translator:lang_cn"), both compared without case.
//
// SResProviderFiles serves a resource folder described by an index file,
// "resources.idx" (UTF-8), one resource a line:
//   # comment
//   LAYOUT:XML_MAINWND   layout/main.xml
//   IMG1_5:logo          img150/logo.png
// The path is relative to the folder, uses "/", and may not leave the
// folder: an absolute path or a ".." part is refused and logged.
// SResProviderMgr searches the providers of an application, the one added
// last first.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/soui/core/slock.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

namespace pugi {
class xml_document;
}

namespace SOUI {

class IResProvider : public IObjRef {
public:
    virtual bool HasResource(const SStringW& type, const SStringW& name) const = 0;
    // The bytes of the resource; false when there is none or it cannot be read.
    virtual bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const = 0;
};

class SResProviderFiles : public TObjRefImpl<IResProvider> {
public:
    // Reads folder/resources.idx; false when it cannot be read.  Lines that
    // are malformed or name a path outside the folder are skipped.
    bool Init(const std::string& folder);
    bool HasResource(const SStringW& type, const SStringW& name) const override;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const override;
    // The file of a resource, or empty.
    std::string GetResourcePath(const SStringW& type, const SStringW& name) const;
    size_t GetCount() const { return m_index.size(); }

private:
    std::string m_folder;
    std::map<std::pair<std::wstring, std::wstring>, std::string>
        m_index;  // (TYPE, NAME) upper case -> relative path
};

// Reads files of the disk (pictures of the cache, thumbnails...).  Files
// larger than kMaxFileBytes are refused.
class SResLoadFromFile {
public:
    static constexpr size_t kMaxFileBytes = 256u << 20;
    static bool LoadFile(const std::string& path, std::string& out);
    static bool LoadFile(const SStringW& path, std::string& out);
};

class SResProviderMgr {
public:
    SResProviderMgr() = default;
    ~SResProviderMgr();
    SResProviderMgr(const SResProviderMgr&) = delete;
    SResProviderMgr& operator=(const SResProviderMgr&) = delete;

    // The manager takes its own reference.
    void AddResProvider(IResProvider* provider);
    bool RemoveResProvider(IResProvider* provider);
    void RemoveAll();
    size_t GetCount() const;

    // Splits "TYPE:NAME" at the first ':'; a text without ':' is a name of
    // defType.  False when the type or the name ends up empty.
    static bool SplitResId(const SStringW& id, SStringW& type, SStringW& name,
                           const SStringW& defType = SStringW());

    // The provider that holds the resource (newest first), or null.
    IResProvider* GetMatchResProvider(const SStringW& type, const SStringW& name) const;
    bool HasResource(const SStringW& type, const SStringW& name) const;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& out) const;
    // Parses an XML resource; false when missing or malformed.
    bool LoadXml(pugi::xml_document& doc, const SStringW& type, const SStringW& name) const;

private:
    mutable SCriticalSection m_lock;
    std::vector<IResProvider*> m_providers;  // oldest first, one reference each
};

}  // namespace SOUI
