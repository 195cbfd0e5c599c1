// Object factories: the application creates the element of a layout or of
// the skin table through the factory registered for its tag and kind
// (OT_WINDOW or OT_SKIN).  Tags are compared exactly, case included.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "platform/soui/core/slock.h"
#include "platform/soui/core/sobject.h"

namespace SOUI {

struct SObjectInfo {
    SStringW name;
    int type = OT_UNDEF;
    friend bool operator<(const SObjectInfo& a, const SObjectInfo& b) {
        return a.type != b.type ? a.type < b.type : a.name < b.name;
    }
};

class SObjectFactory {
public:
    virtual ~SObjectFactory() = default;
    // A new object with the class's defaults; the caller owns its reference.
    virtual SObject* NewObject() const = 0;
    // The base class's tag (where inherited default attributes are looked up).
    virtual LPCWSTR BaseClassName() const = 0;
    virtual SObjectInfo GetObjectInfo() const = 0;
    virtual SObjectFactory* Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public SObjectFactory {
public:
    SObject* NewObject() const override { return new T; }
    LPCWSTR BaseClassName() const override { return T::SBaseClass::GetClassName(); }
    SObjectInfo GetObjectInfo() const override { return {SStringW(T::GetClassName()), T::GetClassType()}; }
    SObjectFactory* Clone() const override { return new TplSObjectFactory<T>(); }
};

class SObjectFactoryMgr {
public:
    SObjectFactoryMgr() = default;
    virtual ~SObjectFactoryMgr() = default;
    SObjectFactoryMgr(const SObjectFactoryMgr&) = delete;
    SObjectFactoryMgr& operator=(const SObjectFactoryMgr&) = delete;

    // Keeps a copy of the factory.  An existing factory for the same tag and
    // kind stays (false) unless replace is set.
    bool RegisterFactory(const SObjectFactory& factory, bool replace = false);
    bool UnregisterFactory(const SObjectInfo& info);
    bool HasFactory(const SObjectInfo& info) const;
    // The new object (count 1, owned by the caller), or null when no
    // factory is registered for the tag and kind.
    SObject* CreateObject(const SObjectInfo& info) const;
    // The base tag the factory names, or empty.
    SStringW BaseClassNameOf(const SObjectInfo& info) const;

private:
    mutable SCriticalSection m_lock;
    std::map<SObjectInfo, std::unique_ptr<SObjectFactory>> m_factories;
};

}  // namespace SOUI
