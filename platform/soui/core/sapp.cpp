/*
 * Holds the process's one registered application object and the tables that windows and skins are
 * built from. LoadUIDef reads a definition through the resource providers and fills the string,
 * dimension, colour, style, template and skin tables; the getters then answer from those tables.
 * Style, default-attribute and template entries are node handles into documents the object keeps,
 * so documents and tables are filled and cleared together. Skin classes have to be registered and
 * a provider added before a definition is loaded. ExpandTemplates rewrites a parsed tree in place
 * from the template table.
 */
#include "platform/soui/core/sapp.h"

#include <atomic>
#include <cstring>

#include "platform/soui/core/sinput.h"
#include "platform/soui/core/ssimplewnd.h"

namespace SOUI {
namespace {

// Set by the first constructor and cleared by that same object's destructor, both by
// compare-exchange, so a second object can neither take the place nor empty it.
std::atomic<SApplication*> g_app{nullptr};

// A missing attribute reads as an empty string, so an item without a name is stored under the
// empty key.
SStringW Attr(const pugi::xml_node& n, const char* name) {
    return SStringW(Utf8ToWide(n.attribute(name).as_string()));
}

// Replaces "{{key}}" in text by the parameter's value; unknown keys stay.
std::string Substitute(const char* text, const std::map<std::string, std::string>& params) {
    std::string s(text);
    if (s.find("{{") == std::string::npos) return s;
    std::string out;
    size_t pos = 0;
    while (pos < s.size()) {
        // With "a{{x}}b" and x=1, open is 1 and close is 4; "a" is copied, the key is the one
        // character at 3, and the scan goes on at 6, giving "a1b". Inserted values are not scanned
        // again, so a value holding "{{y}}" stays as it is.
        size_t open = s.find("{{", pos);
        size_t close = open == std::string::npos ? std::string::npos : s.find("}}", open + 2);
        // Reached both when no "{{" is left and when one has no closing "}}"; either way the rest
        // is copied unchanged.
        if (close == std::string::npos) {
            out.append(s, pos, std::string::npos);
            break;
        }
        out.append(s, pos, open - pos);
        auto it = params.find(s.substr(open + 2, close - open - 2));
        out.append(it != params.end() ? it->second : s.substr(open, close + 2 - open));
        pos = close + 2;
    }
    return out;
}

// Covers attribute values, text and CDATA at every depth. Tag and attribute names are left alone,
// so a parameter cannot choose which element is made.
void SubstituteTree(pugi::xml_node node, const std::map<std::string, std::string>& params) {
    for (pugi::xml_attribute a : node.attributes()) a.set_value(Substitute(a.value(), params).c_str());
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        node.set_value(Substitute(node.value(), params).c_str());
    for (pugi::xml_node c : node.children()) SubstituteTree(c, params);
}

// Limit for one ExpandTemplates call, not for one template. Without it a template that contains
// itself would expand for ever.
constexpr int kMaxTemplateExpansions = 10000;

}  // namespace

// The translation through the application's translator manager, else the
// process's translator (stranslator.cpp).
SStringW AppTranslate(const SStringW& src, const SStringW& ctx) {
    if (SApplication* app = g_app.load(std::memory_order_acquire)) {
        if (app->GetTranslator()) return app->tr(src, ctx);
    }
    return TR(src, ctx);
}

// Named colours resolve only while an application is registered, because the lookup goes to its
// colour table. Without one, only the plain ParseColor is tried.
bool ParseColorValue(const SStringW& value, COLORREF& out) {
    SApplication* app = g_app.load(std::memory_order_acquire);
    if (!app) return ParseColor(value, out);
    return ParseColor(value, out,
                      [app](const SStringW& name, COLORREF& c) { return app->GetNamedColor(name, c); });
}

void SObjectDefaultRegister::RegisterWindows(SObjectFactoryMgr*) const {}

void SObjectDefaultRegister::RegisterSkins(SObjectFactoryMgr*) const {}

SApplication::SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName,
                           const ISystemObjectRegister& sysObjRegister, BOOL bImeApp)
    : m_hInst(hInst),
      m_strHostClassName(pszHostClassName ? pszHostClassName : L"SOUIHOST"),
      m_bImeApp(bImeApp),
      m_uiThread(std::this_thread::get_id()),
      m_renderFactory(pRendFactory) {
    SApplication* expected = nullptr;
    // A losing second object stays usable through its own pointer and still registers its classes
    // with itself, but getSingletonPtr keeps answering the first. The input method setting is
    // process-wide, so only the registered object changes it below.
    if (!g_app.compare_exchange_strong(expected, this))
        ZLOG(LOG_LEVEL_ERROR, "a second application object is not made the process's application");
    CSimpleWnd::SetDefaultClassName(m_strHostClassName);
    if (g_app.load(std::memory_order_acquire) == this) SetImeSupported(bImeApp != FALSE);
    sysObjRegister.RegisterSkins(this);
    sysObjRegister.RegisterWindows(this);
}

// The render factory is let go after the skins, so drawing objects go before their back end. g_app
// is cleared last, which means getSingletonPtr still answers this object during the teardown.
SApplication::~SApplication() {
    ClearUIDef();
    // ClearUIDef leaves the system skins alone, so they need their own clearing here.
    m_sysSkins.clear();
    m_sysSkin.reset();
    m_msgBox.reset();
    m_editMenu.reset();
    m_resMgr.RemoveAll();
    m_translator = nullptr;
    m_toolTipFactory = nullptr;
    // Another log manager may have been installed since; the process's one is removed only if it
    // is still ours.
    if (m_logMgr && ::SOUI::GetLogManager() == m_logMgr) ::SOUI::SetLogManager(nullptr);
    m_logMgr = nullptr;
    m_renderFactory = nullptr;
    SApplication* self = this;
    if (g_app.compare_exchange_strong(self, nullptr)) SetImeSupported(true);
}

SApplication* SApplication::getSingletonPtr() {
    return g_app.load(std::memory_order_acquire);
}

void SApplication::SetLogManager(ILogMgr* mgr) {
    // A plain pointer that takes no reference, unlike the translator and the tooltip factory.
    m_logMgr = mgr;
    ::SOUI::SetLogManager(mgr);
}

void SApplication::SetTranslator(STranslatorMgr* mgr) {
    // Stored before the notice goes out, so whoever fetches texts again in response gets the new
    // translator.
    m_translator = mgr;
    NotifyLanguageChanged();
}

SStringW SApplication::tr(const SStringW& src, const SStringW& ctx) const {
    STranslatorMgr* t = m_translator;
    return t ? t->tr(src, ctx) : TR(src, ctx);
}

BOOL SApplication::AddResProvider(IResProvider* provider, LPCWSTR pszUidef) {
    if (!provider) return FALSE;
    // The provider has to be in the list before LoadUIDef looks for the resource. It stays there
    // even when the definition fails to load and FALSE is answered.
    m_resMgr.AddResProvider(provider);
    if (!pszUidef || !*pszUidef) return TRUE;
    return LoadUIDef(SStringW(pszUidef));
}

BOOL SApplication::RemoveResProvider(IResProvider* provider) {
    return m_resMgr.RemoveResProvider(provider) ? TRUE : FALSE;
}

UINT SApplication::LoadSystemNamedResource(IResProvider* provider) {
    if (!provider) return 0;
    UINT n = 0;
    auto load = [&](const wchar_t* name, pugi::xml_document& doc) {
        std::string data;
        if (!provider->GetRawBuffer(L"SYSXML", name, data)) return;
        // Parsed into a temporary first, so a missing or malformed resource leaves the earlier
        // document in place and is not counted.
        pugi::xml_document d;
        if (!d.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8)) {
            ZWLOG(LOG_LEVEL_ERROR, L"system resource %s is not well-formed XML", name);
            return;
        }
        doc.reset(d);
        ++n;
    };
    load(L"SYS_XML_SKIN", m_sysSkin);
    load(L"SYS_XML_MSGBOX", m_msgBox);
    load(L"SYS_XML_EDITMENU", m_editMenu);
    // These skins share m_skins with the definition's and replace entries of the same name and
    // scale. The document is kept because LoadUIDef empties that pool and has to load them again.
    if (m_sysSkin.document_element()) LoadSkins(m_sysSkin.document_element());
    return n;
}

BOOL SApplication::LoadXmlDocment(pugi::xml_document& doc, const SStringW& resId,
                                  const SStringW& type) const {
    SStringW t, name;
    // With a type given, resId is taken whole as the name; otherwise it must split into type and
    // name.
    if (!type.IsEmpty()) {
        t = type, name = resId;
    } else if (!SResProviderMgr::SplitResId(resId, t, name)) {
        return FALSE;
    }
    return m_resMgr.LoadXml(doc, t, name) ? TRUE : FALSE;
}

pugi::xml_node SApplication::GetMsgTemplate() const {
    return m_msgBox.document_element();
}
pugi::xml_node SApplication::GetEditMenuTemplate() const {
    return m_editMenu.document_element();
}

// Styles, default attributes and templates point into m_uidefDocs, so the documents go last.
// System skins, their documents and the named ids are not touched.
void SApplication::ClearUIDef() {
    m_skins.clear();
    m_templates.clear();
    m_styles.clear();
    m_objAttrs.clear();
    m_strings.clear();
    m_dims.clear();
    m_colors.clear();
    m_fontDesc.Empty();
    m_uidefDocs.clear();
}

// The answer points either into uidef or into holder, so holder must live as long as the node is
// used. A missing section or resource gives an empty node, over which the callers' loops simply do
// nothing.
pugi::xml_node SApplication::LoadSection(const pugi::xml_node& uidef, const char* section,
                                         pugi::xml_document& holder) {
    pugi::xml_node node = uidef.child(section);
    if (!node) return node;
    SStringW src = Attr(node, "src");
    if (src.IsEmpty()) return node;
    if (!LoadXmlDocment(holder, src)) {
        ZWLOG(LOG_LEVEL_ERROR, L"UI definition section %s: resource %s missing",
              SStringW(Utf8ToWide(section)).c_str(), src.c_str());
        return pugi::xml_node();
    }
    return holder.document_element();
}

BOOL SApplication::LoadUIDef(const SStringW& resId) {
    auto doc = std::make_unique<pugi::xml_document>();
    // Loaded before anything is cleared, so a failure here leaves the current definition working.
    if (!LoadXmlDocment(*doc, resId)) {
        ZWLOG(LOG_LEVEL_ERROR, L"cannot load the UI definition %s", resId.c_str());
        return FALSE;
    }
    pugi::xml_node root = doc->child("uidef");
    if (!root) root = doc->document_element();
    ClearUIDef();
    // Moving the unique_ptr does not move the document, so root stays valid. The same holds for
    // the section holders when the vector grows.
    m_uidefDocs.push_back(std::move(doc));
    auto section = [&](const char* name) {
        m_uidefDocs.push_back(std::make_unique<pugi::xml_document>());
        return LoadSection(root, name, *m_uidefDocs.back());
    };

    // Read straight from the root, without following a "src". Size 14 with face Sans gives
    // "face:Sans,size:14"; without a size it is 12.
    if (pugi::xml_node font = root.child("font")) {
        m_fontDesc.Format(L"face:%s,size:%d", Attr(font, "face").c_str(), font.attribute("size").as_int(12));
    }
    // For a name given twice the last entry wins, here and in the other tables.
    for (pugi::xml_node it : section("string").children("item"))
        m_strings[Attr(it, "name")] = Attr(it, "value");
    for (pugi::xml_node it : section("dim").children("item")) m_dims[Attr(it, "name")] = Attr(it, "value");
    for (pugi::xml_node it : section("color").children("item")) {
        COLORREF c;
        if (ParseColor(Attr(it, "value"), c)) {
            m_colors[Attr(it, "name")] = c;
        } else {
            ZWLOG(LOG_LEVEL_WARN, L"colour %s has an unreadable value", Attr(it, "name").c_str());
        }
    }
    // Styles and default attributes are also taken only from the root document, and are kept as
    // handles, not copies.
    for (pugi::xml_node it : root.child("style").children("class")) m_styles[Attr(it, "name")] = it;
    for (pugi::xml_node it : root.child("objattr").children())
        m_objAttrs[SStringW(Utf8ToWide(it.name()))] = it;
    for (pugi::xml_node it : section("template").children()) {
        if (it.type() == pugi::node_element) m_templates[SStringW(Utf8ToWide(it.name()))] = it;
    }
    // System skins go first so that a definition's skin of the same name and scale replaces them.
    // Skins follow the other sections, so the colour, string and dimension tables are already
    // filled when a skin is initialised.
    if (m_sysSkin.document_element()) LoadSkins(m_sysSkin.document_element());
    LoadSkins(section("skin"));
    return TRUE;
}

void SApplication::LoadSkins(pugi::xml_node skins) {
    for (pugi::xml_node it : skins.children()) {
        if (it.type() != pugi::node_element) continue;
        SStringW tag(Utf8ToWide(it.name()));
        SObject* obj = CreateSkinByName(tag);
        if (!obj) {
            ZWLOG(LOG_LEVEL_ERROR, L"skin class %s is not registered; skin %s left out", tag.c_str(),
                  Attr(it, "name").c_str());
            continue;
        }
        // CreateSkinByName hands over a reference, so each way out from here must release it.
        // After AddSkin the pool holds its own; a skin refused for lack of a name loses its last
        // use here.
        auto* skin = dynamic_cast<SSkinObjBase*>(obj);
        if (!skin) {
            obj->Release();
            continue;
        }
        skin->InitFromXml(it);
        if (!AddSkin(skin, skin->GetName()))
            ZWLOG(LOG_LEVEL_WARN, L"skin without a name left out (class %s)", tag.c_str());
        skin->Release();
    }
}

bool SApplication::AddSkin(SSkinObjBase* skin, const SStringW& name) {
    if (!skin || name.IsEmpty()) return false;
    // Name and scale together form the key, so copies for 100 and 200 live side by side, while a
    // second one for 100 replaces the first.
    m_skins[{name, skin->GetScale()}] = skin;
    return true;
}

bool SApplication::AddSysSkin(SSkinObjBase* skin, const SStringW& name) {
    if (!skin || name.IsEmpty()) return false;
    m_sysSkins[{name, skin->GetScale()}] = skin;
    return true;
}

SSkinObjBase* SApplication::GetSkin(const SStringW& name, int scale) const {
    // Each pool is tried fully before the next. For scale 150, a definition's skin at 100
    // therefore wins over a system skin at exactly 150. Scales other than the one asked for and
    // 100 are not tried.
    for (const auto* pool : {&m_skins, &m_sysSkins}) {
        auto it = pool->find({name, scale});
        if (it == pool->end() && scale != 100) it = pool->find({name, 100});
        if (it != pool->end()) return it->second.get();
    }
    return nullptr;
}

SStringW SApplication::GetDefFontDesc() const {
    return m_fontDesc;
}

bool SApplication::GetString(const SStringW& ref, SStringW& out) const {
    // The prefix is 8 characters and matches in any case: "@string/ok" looks up "ok". Text without
    // it succeeds unchanged.
    if (ref.Left(8).CompareNoCase(L"@string/") != 0) {
        out = ref;
        return true;
    }
    auto it = m_strings.find(ref.Mid(8));
    if (it == m_strings.end()) {
        out.Empty();
        return false;
    }
    out = it->second;
    return true;
}

SStringW SApplication::GetString(const SStringW& ref) const {
    SStringW s;
    GetString(ref, s);
    return s;
}

bool SApplication::GetNamedColor(const SStringW& name, COLORREF& out) const {
    auto it = m_colors.find(name);
    if (it == m_colors.end()) return false;
    out = it->second;
    return true;
}

bool SApplication::GetDimension(const SStringW& ref, SStringW& out) const {
    // Unlike GetString, text without the prefix is itself looked up as a name. When nothing is
    // found, out keeps its old value.
    SStringW name = ref.Left(5).CompareNoCase(L"@dim/") == 0 ? ref.Mid(5) : ref;
    auto it = m_dims.find(name);
    if (it == m_dims.end()) return false;
    out = it->second;
    return true;
}

// The node belongs to the loaded definition and is valid only until the next LoadUIDef; the same
// goes for the two getters below.
pugi::xml_node SApplication::GetStyle(const SStringW& name) const {
    auto it = m_styles.find(name);
    return it == m_styles.end() ? pugi::xml_node() : it->second;
}

pugi::xml_node SApplication::GetObjDefAttr(const SStringW& tag) const {
    auto it = m_objAttrs.find(tag);
    return it == m_objAttrs.end() ? pugi::xml_node() : it->second;
}

pugi::xml_node SApplication::GetTemplate(const SStringW& name) const {
    auto it = m_templates.find(name);
    return it == m_templates.end() ? pugi::xml_node() : it->second;
}

// Only nodes below root are looked at, so a "t:" element passed as root itself is not expanded.
bool SApplication::ExpandTemplates(pugi::xml_node root) const {
    bool ok = true;
    int budget = kMaxTemplateExpansions;
    // Depth-first walk; an expanded template's copies are walked as well, so
    // templates inside templates expand too.
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        pugi::xml_node parent = stack.back();
        stack.pop_back();
        for (pugi::xml_node child = parent.first_child(); child;) {
            // Taken before child can be removed, since a removed node no longer leads to its
            // sibling.
            pugi::xml_node next = child.next_sibling();
            if (child.type() == pugi::node_element && std::strncmp(child.name(), "t:", 2) == 0) {
                SStringW name(Utf8ToWide(child.name() + 2));
                pugi::xml_node tpl = GetTemplate(name);
                // An unknown template does not use up the budget. Once 10000 expansions are spent,
                // every further "t:" element is removed instead, so the walk still comes to an
                // end.
                if (!tpl || --budget < 0) {
                    ZWLOG(LOG_LEVEL_ERROR,
                          tpl ? L"template %s: too many expansions" : L"template %s not found", name.c_str());
                    ok = false;
                } else {
                    std::map<std::string, std::string> params;
                    for (pugi::xml_attribute a : child.child("data").attributes())
                        params[a.name()] = a.value();
                    pugi::xml_node first;
                    for (pugi::xml_node t : tpl.children()) {
                        pugi::xml_node copy = parent.insert_copy_before(t, child);
                        // Done before the copies are walked, so a nested template's "data"
                        // attributes already hold the outer values and can pass them on.
                        SubstituteTree(copy, params);
                        if (!first) first = copy;
                    }
                    // With children A, t:x, B and a template of P and Q, the list becomes A, P, Q,
                    // t:x, B. The walk resumes at P, and after the removal Q leads on to B. An
                    // empty template leaves next at B.
                    if (first) next = first;  // walk the copies next
                }
                parent.remove_child(child);
            } else if (child.type() == pugi::node_element) {
                stack.push_back(child);
            }
            child = next;
        }
    }
    return ok;
}

bool SApplication::LoadXmlFragment(const SStringW& xml, pugi::xml_document& doc) const {
    std::string text = WideToUtf8(xml.sv());
    // parse_fragment allows several top-level elements or bare text. The document is then the
    // parent, so top-level "t:" elements expand too. False from the expansion still leaves the
    // remaining content in doc.
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_fragment,
                         pugi::encoding_utf8)) {
        ZLOG(LOG_LEVEL_ERROR, "XML fragment is not well-formed");
        return false;
    }
    return ExpandTemplates(doc);
}

void SApplication::InitXmlNamedID(const LPCWSTR* names, const int* ids, int count) {
    // Cleared before the null check, so passing null empties the table. Null names are skipped,
    // and a repeated name keeps its last id.
    m_namedIds.clear();
    if (!names || !ids) return;
    for (int i = 0; i < count; ++i)
        if (names[i]) m_namedIds[SStringW(names[i])] = ids[i];
}

int SApplication::Str2ID(const SStringW& name) const {
    auto it = m_namedIds.find(name);
    return it == m_namedIds.end() ? 0 : it->second;
}

int SApplication::Run(HWND hMainWnd) {
    bool quit = false;
    int code = GetMsgLoop()->Run([hMainWnd] { return !IsWindow(hMainWnd); }, &quit);
    // The loop's code counts only when WM_QUIT ended it; ending because the window is gone answers
    // 0.
    return quit ? code : 0;
}

}  // namespace SOUI
