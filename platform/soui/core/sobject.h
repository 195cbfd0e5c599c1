// SObject: the base of everything a layout or the skin table creates.  It
// carries the class identity (a tag such as "button" or "imgframe", a kind,
// and IsClass true for the tag of the class and of every base), the name
// and id, and the attribute dispatch.
//
// A class states its identity and attributes with macros:
//   class SMyButton : public SButton {
//       SOUI_CLASS_NAME(SMyButton, SButton, L"mybutton")
//       SOUI_ATTRS_BEGIN()
//           ATTR_INT(L"max", m_nMax, TRUE)
//           ATTR_COLOR(L"colorText", m_crText, TRUE)
//           ATTR_CUSTOM(L"pos", OnAttrPos)
//       SOUI_ATTRS_END()
//   };
// Attribute names are compared without case.  A name a class does not
// handle goes on to its base; one no class handles goes to
// DefAttributeProc.  Results: S_OK handled (redraw when set after
// loading), S_FALSE handled (no redraw), E_INVALIDARG the value was refused
// and the member keeps its value, E_FAIL nobody handles the name.
#pragma once

#include <cwchar>

#include "platform/soui/core/scolor.h"
#include "platform/soui/core/sdef.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"
#include "platform/soui/core/sstrutil.h"

namespace pugi {
class xml_node;
}

namespace SOUI {

// Reads an attribute value as a colour: "#rrggbb", "#rrggbbaa" or a name
// from the application's colour table ("values:color").
bool ParseColorValue(const SStringW& value, COLORREF& out);

class SObject : public TObjRefImpl<IObjRef> {
public:
    using SBaseClass = SObject;
    static LPCWSTR GetClassName() { return L"object"; }
    static int GetClassType() { return OT_UNDEF; }

    SObject() = default;

    virtual LPCWSTR GetObjectClass() const { return GetClassName(); }
    virtual int GetObjectType() const { return GetClassType(); }
    virtual BOOL IsClass(LPCWSTR cls) const { return cls && std::wcscmp(cls, GetClassName()) == 0; }

    int GetID() const { return m_nID; }
    void SetID(int id) { m_nID = id; }
    const SStringW& GetName() const { return m_strName; }
    void SetName(const SStringW& name) { m_strName = name; }

    // Handles "name" and "id"; every other name goes to DefAttributeProc.
    virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading);
    HRESULT SetAttribute(LPCWSTR name, LPCWSTR value, BOOL bLoading = FALSE) {
        return SetAttribute(SStringW(name), SStringW(value), bLoading);
    }

    // Applies, with bLoading TRUE and in this order: the application's
    // default attributes for the class's tag (or the nearest base tag that
    // has some), the style classes named by "class" (several separated by
    // ","), then the element's own attributes; an object with a name and no
    // id takes the id of its name from the application's named-id table.
    // Then CreateChildren and OnInitFinished.  FALSE for a null node.
    virtual BOOL InitFromXml(pugi::xml_node node);

protected:
    ~SObject() override = default;

    // Names no class handled; E_FAIL here.
    virtual HRESULT DefAttributeProc(const SStringW& name, const SStringW& value, BOOL bLoading);
    // Called with the result of every SetAttribute; the answer is what
    // SetAttribute returns.  Windows redraw here.
    virtual HRESULT AfterAttribute(const SStringW& name, const SStringW& value, BOOL bLoading, HRESULT hr);
    virtual BOOL CreateChildren(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node node);

    int m_nID = 0;
    SStringW m_strName;
};

}  // namespace SOUI

// Class identity.  clsType 0 takes the base class's kind.
#define SOUI_CLASS_NAME_EX(theclass, baseclass, classname, clsType)                  \
public:                                                                              \
    using SBaseClass = baseclass;                                                    \
    static ::SOUI::LPCWSTR GetClassName() {                                          \
        return classname;                                                            \
    }                                                                                \
    static int GetClassType() {                                                      \
        int t = (clsType);                                                           \
        return t == ::SOUI::OT_UNDEF ? baseclass::GetClassType() : t;                \
    }                                                                                \
    ::SOUI::LPCWSTR GetObjectClass() const override {                                \
        return classname;                                                            \
    }                                                                                \
    int GetObjectType() const override {                                             \
        return GetClassType();                                                       \
    }                                                                                \
    ::SOUI::BOOL IsClass(::SOUI::LPCWSTR cls) const override {                       \
        return (cls && std::wcscmp(cls, classname) == 0) || baseclass::IsClass(cls); \
    }                                                                                \
                                                                                     \
private:
#define SOUI_CLASS_NAME(theclass, baseclass, classname) SOUI_CLASS_NAME_EX(theclass, baseclass, classname, 0)

#define SOUI_ATTRS_BEGIN()                                                                                \
public:                                                                                                   \
    ::SOUI::HRESULT SetAttribute(const ::SOUI::SStringW& strAttribName, const ::SOUI::SStringW& strValue, \
                                 ::SOUI::BOOL bLoading) override {                                        \
        ::SOUI::HRESULT hRet = ::SOUI::E_FAIL;                                                            \
        (void)bLoading;                                                                                   \
        if (false) {                                                                                      \
        }

#define SOUI_ATTR_RESULT(redraw) ((redraw) ? ::SOUI::S_OK : ::SOUI::S_FALSE)

// func(value, bLoading) -> HRESULT
#define ATTR_CUSTOM(name, func)                        \
    else if (strAttribName.CompareNoCase(name) == 0) { \
        hRet = func(strValue, bLoading);               \
    }
#define ATTR_STRINGW(name, var, redraw)                \
    else if (strAttribName.CompareNoCase(name) == 0) { \
        var = strValue;                                \
        hRet = SOUI_ATTR_RESULT(redraw);               \
    }
#define ATTR_INT(name, var, redraw)                    \
    else if (strAttribName.CompareNoCase(name) == 0) { \
        int soui_v_;                                   \
        if (::SOUI::StrToIntEx(strValue, soui_v_)) {   \
            var = soui_v_;                             \
            hRet = SOUI_ATTR_RESULT(redraw);           \
        } else {                                       \
            hRet = ::SOUI::E_INVALIDARG;               \
        }                                              \
    }
// "0"/"1" (any integer) or "true"/"false".
#define ATTR_BOOL(name, var, redraw)                                                         \
    else if (strAttribName.CompareNoCase(name) == 0) {                                       \
        int soui_v_;                                                                         \
        if (strValue.CompareNoCase(L"true") == 0 || strValue.CompareNoCase(L"false") == 0) { \
            var = strValue.CompareNoCase(L"true") == 0;                                      \
            hRet = SOUI_ATTR_RESULT(redraw);                                                 \
        } else if (::SOUI::StrToIntEx(strValue, soui_v_)) {                                  \
            var = soui_v_ != 0;                                                              \
            hRet = SOUI_ATTR_RESULT(redraw);                                                 \
        } else {                                                                             \
            hRet = ::SOUI::E_INVALIDARG;                                                     \
        }                                                                                    \
    }
#define ATTR_FLOAT(name, var, redraw)                  \
    else if (strAttribName.CompareNoCase(name) == 0) { \
        double soui_v_;                                \
        if (::SOUI::StrToDouble(strValue, soui_v_)) {  \
            var = static_cast<decltype(var)>(soui_v_); \
            hRet = SOUI_ATTR_RESULT(redraw);           \
        } else {                                       \
            hRet = ::SOUI::E_INVALIDARG;               \
        }                                              \
    }
#define ATTR_COLOR(name, var, redraw)                     \
    else if (strAttribName.CompareNoCase(name) == 0) {    \
        ::SOUI::COLORREF soui_v_;                         \
        if (::SOUI::ParseColorValue(strValue, soui_v_)) { \
            var = soui_v_;                                \
            hRet = SOUI_ATTR_RESULT(redraw);              \
        } else {                                          \
            hRet = ::SOUI::E_INVALIDARG;                  \
        }                                                 \
    }
// A value from a table of names (compared without case).
#define ATTR_ENUM_BEGIN(name, type, redraw)            \
    else if (strAttribName.CompareNoCase(name) == 0) { \
        const bool soui_redraw_ = (redraw);            \
        static const struct {                          \
            ::SOUI::LPCWSTR n;                         \
            type v;                                    \
        } soui_tbl_[] = {
#define ATTR_ENUM_VALUE(value, v) {value, v},
#define ATTR_ENUM_END(var)                            \
    }                                                 \
    ;                                                 \
    hRet = ::SOUI::E_INVALIDARG;                      \
    for (const auto& soui_e_ : soui_tbl_) {           \
        if (strValue.CompareNoCase(soui_e_.n) == 0) { \
            var = soui_e_.v;                          \
            hRet = SOUI_ATTR_RESULT(soui_redraw_);    \
            break;                                    \
        }                                             \
    }                                                 \
    }

#define SOUI_ATTRS_END()                                                    \
    else {                                                                  \
        return SBaseClass::SetAttribute(strAttribName, strValue, bLoading); \
    }                                                                       \
    return AfterAttribute(strAttribName, strValue, bLoading, hRet);         \
    }                                                                       \
                                                                            \
private:
