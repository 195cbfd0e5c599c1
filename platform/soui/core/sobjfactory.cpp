/*
 * Keeps a lock-guarded map from tag and kind to cloned factories, and creates objects through the
 * clone that matches.
 */
#include "platform/soui/core/sobjfactory.h"

namespace SOUI {

bool SObjectFactoryMgr::RegisterFactory(const SObjectFactory& factory, bool replace) {
    SObjectInfo info = factory.GetObjectInfo();
    if (info.name.IsEmpty()) return false;
    SAutoLock lock(m_lock);
    auto it = m_factories.find(info);
    if (it != m_factories.end() && !replace) return false;
    // A clone is stored, so the caller's factory may go away; reset() also frees the factory that
    // is replaced.
    m_factories[info].reset(factory.Clone());
    return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo& info) {
    SAutoLock lock(m_lock);
    return m_factories.erase(info) > 0;
}

bool SObjectFactoryMgr::HasFactory(const SObjectInfo& info) const {
    SAutoLock lock(m_lock);
    return m_factories.count(info) > 0;
}

SObject* SObjectFactoryMgr::CreateObject(const SObjectInfo& info) const {
    SAutoLock lock(m_lock);
    auto it = m_factories.find(info);
    // NewObject runs under the lock, so the factory cannot be unregistered in the middle of the
    // call.
    return it == m_factories.end() ? nullptr : it->second->NewObject();
}

SStringW SObjectFactoryMgr::BaseClassNameOf(const SObjectInfo& info) const {
    SAutoLock lock(m_lock);
    auto it = m_factories.find(info);
    return it == m_factories.end() ? SStringW() : SStringW(it->second->BaseClassName());
}

}  // namespace SOUI
