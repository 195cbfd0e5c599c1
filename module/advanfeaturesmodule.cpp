/*
 * Keeps six lists of template records, each paired with a lock, and lets callers replace, copy,
 * index or clear them. The public methods only choose a list and pass it to one of four private
 * templates, which take the lock and do the work; ClearAll alone does its own locking. Two calls
 * in a row are two separate steps: a list may be replaced between them, so an index taken from an
 * earlier copy can then name another record or none.
 */
#include "module/advanfeaturesmodule.h"

#include <utility>

CAdvanFeaturesModule& CAdvanFeaturesModule::GetInstance() {
    // A local static is built once, even when several threads arrive here first.
    static CAdvanFeaturesModule instance;
    return instance;
}

template <class T>
void CAdvanFeaturesModule::Replace(Guarded<T>& g, ArrayStruct<T>&& list) {
    SOUI::SAutoLock lock(g.lock);
    // The setters take their list by value, so this move empties their copy, not a list the caller
    // passed by name, and that copying is done before the lock is taken.
    g.list = std::move(list);
}

template <class T>
T CAdvanFeaturesModule::Entry(Guarded<T>& g, int index, bool* found) {
    SOUI::SAutoLock lock(g.lock);
    // With three entries, 0 to 2 are inside. The sign is tested before the cast, which would turn
    // -1 into a huge number.
    const bool inside = index >= 0 && static_cast<size_t>(index) < g.list.size();
    if (found) *found = inside;
    // The returned record is built before the lock is released, so a concurrent Replace cannot
    // change it halfway.
    return inside ? g.list[static_cast<size_t>(index)] : T();
}

template <class T>
ArrayStruct<T> CAdvanFeaturesModule::Copy(Guarded<T>& g) {
    SOUI::SAutoLock lock(g.lock);
    return g.list;
}

template <class T>
void CAdvanFeaturesModule::Clear(Guarded<T>& g) {
    SOUI::SAutoLock lock(g.lock);
    g.list.clear();
}

// Needs no lock, as it only takes the address of a field; the templates lock before they touch the
// list.
CAdvanFeaturesModule::Guarded<_HostPageNumInfo>* CAdvanFeaturesModule::PageNumsOf(int kind) {
    switch (kind) {
        case 0:
            return &m_pageNums;
        case 1:
            return &m_pageHeaders;
        case 2:
            return &m_pageFooters;
        default:
            return nullptr;
    }
}

void CAdvanFeaturesModule::SetMarginTemplates(ArrayStruct<_HostMarginTemplateInfo> list) {
    Replace(m_margins, std::move(list));
}

void CAdvanFeaturesModule::SetWaterMarks(ArrayStruct<_HostWaterMarkInfo> list) {
    Replace(m_waterMarks, std::move(list));
}

void CAdvanFeaturesModule::SetImageWaterMarks(ArrayStruct<_HostWaterMarkInfo> list) {
    Replace(m_imageWaterMarks, std::move(list));
}

void CAdvanFeaturesModule::SetPageNums(ArrayStruct<_HostPageNumInfo> list, int kind) {
    if (auto* g = PageNumsOf(kind)) Replace(*g, std::move(list));
}

_HostMarginTemplateInfo CAdvanFeaturesModule::GetMarginTemplate(int index, bool* found) {
    return Entry(m_margins, index, found);
}

_HostWaterMarkInfo CAdvanFeaturesModule::GetWaterMark(int index, bool* found) {
    return Entry(m_waterMarks, index, found);
}

_HostWaterMarkInfo CAdvanFeaturesModule::GetImageWaterMark(int index, bool* found) {
    return Entry(m_imageWaterMarks, index, found);
}

_HostPageNumInfo CAdvanFeaturesModule::GetPageNum(int index, bool* found, int kind) {
    if (auto* g = PageNumsOf(kind)) return Entry(*g, index, found);
    // Entry is not reached for an unknown kind, so found has to be set here.
    if (found) *found = false;
    return _HostPageNumInfo();
}

ArrayStruct<_HostMarginTemplateInfo> CAdvanFeaturesModule::GetMarginTemplates() {
    return Copy(m_margins);
}

ArrayStruct<_HostWaterMarkInfo> CAdvanFeaturesModule::GetWaterMarks() {
    return Copy(m_waterMarks);
}

ArrayStruct<_HostWaterMarkInfo> CAdvanFeaturesModule::GetImageWaterMarks() {
    return Copy(m_imageWaterMarks);
}

ArrayStruct<_HostPageNumInfo> CAdvanFeaturesModule::GetPageNums(int kind) {
    if (auto* g = PageNumsOf(kind)) return Copy(*g);
    return ArrayStruct<_HostPageNumInfo>();
}

void CAdvanFeaturesModule::ClearMarginTemplates() {
    Clear(m_margins);
}

void CAdvanFeaturesModule::ClearWaterMarks() {
    Clear(m_waterMarks);
}

void CAdvanFeaturesModule::ClearImageWaterMarks() {
    Clear(m_imageWaterMarks);
}

void CAdvanFeaturesModule::ClearPageNums(int kind) {
    if (auto* g = PageNumsOf(kind)) Clear(*g);
}

void CAdvanFeaturesModule::ClearAll() {
    // Always in field order, so that two ClearAll calls cannot deadlock.
    SOUI::SAutoLock a(m_waterMarks.lock), b(m_imageWaterMarks.lock), c(m_margins.lock), d(m_pageNums.lock),
        e(m_pageHeaders.lock), f(m_pageFooters.lock);
    // All six locks are held until the function returns, so no other thread can read one list
    // emptied and another still full during the step. The lists are cleared directly because Clear
    // would take each lock a second time.
    m_waterMarks.list.clear();
    m_imageWaterMarks.list.clear();
    m_margins.list.clear();
    m_pageNums.list.clear();
    m_pageHeaders.list.clear();
    m_pageFooters.list.clear();
}
