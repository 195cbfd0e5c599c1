/*
 * Builds an object from an XML element by feeding layers of attributes through the virtual
 * SetAttribute, so a later layer overwrites what an earlier one set. Names that derived classes
 * don't match end up in SObject::SetAttribute. Children are created only after the object's own
 * attributes are in place.
 */
#include "platform/soui/core/sobject.h"

#include <cstring>
#include <pugixml.hpp>
#include <vector>

#include "platform/soui/core/sapp.h"

namespace SOUI {
namespace {

void ApplyAttributes(SObject* obj, const pugi::xml_node& node, bool skipClass) {
    for (pugi::xml_attribute a : node.attributes()) {
        if (skipClass && std::strcmp(a.name(), "class") == 0) continue;
        obj->SetAttribute(SStringW(Utf8ToWide(a.name())), SStringW(Utf8ToWide(a.value())), TRUE);
    }
}

}  // namespace

HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    HRESULT hr;
    if (name.CompareNoCase(L"name") == 0) {
        m_strName = value;
        hr = S_FALSE;
    } else if (name.CompareNoCase(L"id") == 0) {
        int id;
        // A value that fails to parse leaves m_nID unchanged.
        hr = StrToIntEx(value, id) ? (m_nID = id, S_FALSE) : E_INVALIDARG;
    } else {
        hr = DefAttributeProc(name, value, bLoading);
    }
    // Derived attribute maps return the base's result directly for names they don't match, so
    // AfterAttribute runs once per attribute.
    return AfterAttribute(name, value, bLoading, hr);
}

HRESULT SObject::DefAttributeProc(const SStringW&, const SStringW&, BOOL) {
    return E_FAIL;
}

HRESULT SObject::AfterAttribute(const SStringW&, const SStringW&, BOOL, HRESULT hr) {
    return hr;
}

BOOL SObject::CreateChildren(pugi::xml_node) {
    return TRUE;
}

void SObject::OnInitFinished(pugi::xml_node) {}

BOOL SObject::InitFromXml(pugi::xml_node node) {
    if (!node) return FALSE;
    if (SApplication* app = SApplication::getSingletonPtr()) {
        // Defaults of the tag, or of the nearest base tag that has some.
        SStringW tag(GetObjectClass());
        // The guard ends the climb after 32 tags, even if the base names form a cycle.
        for (int guard = 0; !tag.IsEmpty() && guard < 32; ++guard) {
            if (pugi::xml_node def = app->GetObjDefAttr(tag)) {
                ApplyAttributes(this, def, false);
                break;
            }
            tag = app->BaseClassNameOf({tag, GetObjectType()});
        }
        if (pugi::xml_attribute cls = node.attribute("class")) {
            std::vector<SStringW> names;
            SplitString(SStringW(Utf8ToWide(cls.value())), L',', names);
            for (SStringW& n : names) {
                n.Trim();
                // With class="a,b", b overrides a where both set the same attribute.
                if (pugi::xml_node style = app->GetStyle(n)) ApplyAttributes(this, style, true);
            }
        }
    }
    ApplyAttributes(this, node, true);
    // Waits for all layers, since any may supply the name or id; an explicit id of 0 counts as
    // none.
    if (m_nID == 0 && !m_strName.IsEmpty()) {
        if (SApplication* app = SApplication::getSingletonPtr()) m_nID = app->Str2ID(m_strName);
    }
    if (!CreateChildren(node)) return FALSE;
    OnInitFinished(node);
    return TRUE;
}

}  // namespace SOUI
