// SApplication: the toolkit's process-wide services.  One application
// object exists at a time; it is made and destroyed on the thread that runs
// its windows (the UI thread, which need not be the process's main thread).
// The service makes one with no render factory and no instance; it needs
// only resources, the translator and the log manager.
//
// The UI definition ("uidef:xml_init", given to AddResProvider) is an XML
// document with the root "uidef":
//   <uidef>
//     <font face="微软雅黑" size="14"/>
//     <string src="values:string"/>     <!-- <string><item name="" value=""/></string> -->
//     <color src="values:color"/>       <!-- <color><item name="" value="#rrggbb"/></color> -->
//     <dim src="values:dim"/>           <!-- <dim><item name="" value="10dp"/></dim> -->
//     <skin src="values:skin"/>         <!-- one element per skin, its tag the skin class -->
//     <template src="values:template"/> <!-- one element per template, its tag the template name -->
//     <style><class name="normalbtn" colorText="#385e8b"/></style>
//     <objattr><button colorText="#000000"/></objattr>
//   </uidef>
// A section either names its resource with "src" or holds its entries
// inline.  Skin classes must be registered before the UI definition is
// loaded: a skin whose class has no factory is left out (and logged).
#pragma once

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/soui/core/sdef.h"
#include "platform/soui/core/slog.h"
#include "platform/soui/core/smsgloop.h"
#include "platform/soui/core/sobjfactory.h"
#include "platform/soui/core/sresprovider.h"
#include "platform/soui/core/sskinbase.h"
#include "platform/soui/core/stranslator.h"

namespace SOUI {

// The drawing back end: SRenderFactory (srender.h, library soui_render)
// over cairo and pango.  The service runs without one.
class IRenderFactory : public IObjRef {};

struct IToolTip;
class IToolTipFactory : public IObjRef {
public:
    virtual IToolTip* CreateToolTip(HWND hHost) = 0;
    virtual void DestroyToolTip(IToolTip* tip) = 0;
};

// Registers the toolkit's own window and skin classes with a new
// application.
class ISystemObjectRegister {
public:
    virtual ~ISystemObjectRegister() = default;
    virtual void RegisterWindows(SObjectFactoryMgr* mgr) const = 0;
    virtual void RegisterSkins(SObjectFactoryMgr* mgr) const = 0;
};

// Registers nothing: the core has no drawing classes.  The windows and
// skins that draw are registered by SUiObjectRegister (scontrols.h, library
// soui_render); the program registers its own classes itself.
class SObjectDefaultRegister : public ISystemObjectRegister {
public:
    void RegisterWindows(SObjectFactoryMgr* mgr) const override;
    void RegisterSkins(SObjectFactoryMgr* mgr) const override;
};

class SApplication : public SObjectFactoryMgr {
public:
    SApplication(IRenderFactory* pRendFactory, HINSTANCE hInst, LPCWSTR pszHostClassName = L"SOUIHOST",
                 const ISystemObjectRegister& sysObjRegister = SObjectDefaultRegister(), BOOL bImeApp = TRUE);
    // Tears down in reverse order: skins, templates and the UI definition,
    // the resource providers, the translator, the tooltip factory, the log
    // manager (uninstalled when it is the one set here), the render factory.
    ~SApplication() override;
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication* getSingletonPtr();
    static SApplication& getSingleton() { return *getSingletonPtr(); }

    HINSTANCE GetInstance() const { return m_hInst; }
    const SStringW& GetHostClassName() const { return m_strHostClassName; }
    BOOL IsImeEnabled() const { return m_bImeApp; }
    IRenderFactory* GetRenderFactory() const { return m_renderFactory; }
    // The thread that made the application (its UI thread).
    std::thread::id GetUiThreadId() const { return m_uiThread; }

    // Installs the process's log manager (null: none, lines go to stderr).
    void SetLogManager(ILogMgr* mgr);
    ILogMgr* GetLogManager() const { return m_logMgr; }
    void SetToolTipFactory(IToolTipFactory* factory) { m_toolTipFactory = factory; }
    IToolTipFactory* GetToolTipFactory() const { return m_toolTipFactory; }
    void SetTranslator(STranslatorMgr* mgr);
    STranslatorMgr* GetTranslator() const { return m_translator; }
    // The translation of src in ctx; src without a translator or entry.
    SStringW tr(const SStringW& src, const SStringW& ctx) const;

    // Resources.  AddResProvider with a UI definition id loads that
    // definition (replacing the current one); false when it cannot be read.
    SResProviderMgr& GetResProviderMgr() { return m_resMgr; }
    BOOL AddResProvider(IResProvider* provider, LPCWSTR pszUidef = L"uidef:xml_init");
    BOOL RemoveResProvider(IResProvider* provider);
    // Loads "SYS_XML_SKIN" (system skins), "SYS_XML_MSGBOX" (the message
    // box template) and "SYS_XML_EDITMENU" (the edit menu) of type
    // "SYSXML" from provider; answers how many were found.
    UINT LoadSystemNamedResource(IResProvider* provider);
    // Loads an XML resource, "TYPE:NAME" or a name with type (spelled as
    // the program calls it).
    BOOL LoadXmlDocment(pugi::xml_document& doc, const SStringW& resId,
                        const SStringW& type = SStringW()) const;
    // The message box template; an empty node when none was loaded (the
    // caller falls back to a plain box).
    pugi::xml_node GetMsgTemplate() const;
    pugi::xml_node GetEditMenuTemplate() const;

    // The UI definition.
    BOOL LoadUIDef(const SStringW& resId);
    // The default font as a description ("face:微软雅黑,size:14").
    SStringW GetDefFontDesc() const;
    // "@string/name" gives the named string ("" and false when missing);
    // any other text is answered as it stands.
    bool GetString(const SStringW& ref, SStringW& out) const;
    SStringW GetString(const SStringW& ref) const;
    bool GetNamedColor(const SStringW& name, COLORREF& out) const;
    // The text of a named dimension ("@dim/name" or "name"), e.g. "10dp".
    bool GetDimension(const SStringW& ref, SStringW& out) const;
    // A style class ("class" attribute), or an empty node.
    pugi::xml_node GetStyle(const SStringW& name) const;
    // Default attributes of a tag, or an empty node.
    pugi::xml_node GetObjDefAttr(const SStringW& tag) const;
    pugi::xml_node GetTemplate(const SStringW& name) const;

    // Replaces every element "t:NAME" below root by the children of the
    // template NAME, with "{{param}}" in their attribute values and texts
    // replaced by the attributes of the element's "data" child.  Values are
    // substituted after parsing, so they cannot change the markup.  Unknown
    // templates are dropped (and logged); nested templates are expanded up
    // to a limit.  False when something was dropped or the limit was met.
    bool ExpandTemplates(pugi::xml_node root) const;
    // Parses an XML fragment such as "<t:g.block><data name="a"/></t:g.block>"
    // into doc and expands its templates.
    bool LoadXmlFragment(const SStringW& xml, pugi::xml_document& doc) const;

    // Skins: the skin named for a scale, falling back to the one for 100
    // when no copy exists for that scale.  Not referenced for the caller.
    SSkinObjBase* GetSkin(const SStringW& name, int scale = 100) const;
    bool AddSkin(SSkinObjBase* skin, const SStringW& name);
    // The toolkit's built-in skins ("_skin.sys.*"): kept for the
    // application's life (a new UI definition does not drop them) and found
    // by GetSkin when the pool has no skin of that name.
    bool AddSysSkin(SSkinObjBase* skin, const SStringW& name);
    size_t GetSysSkinCount() const { return m_sysSkins.size(); }
    size_t GetSkinCount() const { return m_skins.size(); }

    // Objects by tag; the caller owns the reference.  Null when the tag has
    // no factory (the element is not created).
    SObject* CreateWindowByName(LPCWSTR tag) const { return CreateObject({SStringW(tag), OT_WINDOW}); }
    SObject* CreateSkinByName(LPCWSTR tag) const { return CreateObject({SStringW(tag), OT_SKIN}); }

    // The table of named control ids (name -> id).  Names are compared
    // exactly.
    void InitXmlNamedID(const LPCWSTR* names, const int* ids, int count);
    // The id of a name, or 0.
    int Str2ID(const SStringW& name) const;

    // The message loop of the calling thread.
    SMessageLoop* GetMsgLoop() const { return SMessageLoop::GetCurrent(); }
    // Runs the calling thread's loop until hMainWnd is destroyed or WM_QUIT
    // arrives; answers the WM_QUIT code, or 0.
    int Run(HWND hMainWnd);

private:
    pugi::xml_node LoadSection(const pugi::xml_node& uidef, const char* section, pugi::xml_document& holder);
    void LoadSkins(pugi::xml_node skins);
    void ClearUIDef();

    HINSTANCE m_hInst;
    SStringW m_strHostClassName;
    BOOL m_bImeApp;
    std::thread::id m_uiThread;
    SAutoRefPtr<IRenderFactory> m_renderFactory;
    ILogMgr* m_logMgr = nullptr;
    SAutoRefPtr<IToolTipFactory> m_toolTipFactory;
    SAutoRefPtr<STranslatorMgr> m_translator;
    SResProviderMgr m_resMgr;

    pugi::xml_document m_sysSkin, m_msgBox, m_editMenu;
    // UI definition: the documents are kept so that the nodes stay valid.
    std::vector<std::unique_ptr<pugi::xml_document>> m_uidefDocs;
    SStringW m_fontDesc;
    std::map<SStringW, SStringW> m_strings, m_dims;
    std::map<SStringW, COLORREF> m_colors;
    std::map<SStringW, pugi::xml_node> m_styles, m_objAttrs, m_templates;
    std::map<std::pair<SStringW, int>, SAutoRefPtr<SSkinObjBase>> m_skins, m_sysSkins;
    std::map<SStringW, int> m_namedIds;
};

}  // namespace SOUI
