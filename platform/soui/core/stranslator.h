// The translator: user-visible texts are looked up by their source text in
// the installed language pack and shown translated; a text the pack does not
// hold is shown unchanged.
//
// Language pack file (UTF-8 XML, root element "language"):
//   <language name="cn">
//     <context name="main">
//       <item src="Printing succeeded" dst="打印成功"/>
//     </context>
//   </language>
// A text is looked up in the caller's context first, then in the context
// with the empty name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/soui/core/slock.h"
#include "platform/soui/core/sobjref.h"
#include "platform/soui/core/sstring.h"

namespace pugi {
class xml_node;
}

namespace SOUI {

class STranslator {
public:
    // Replaces the contents with the pack in the file; false (contents
    // unchanged) when the file cannot be read or has no "language" root.
    bool LoadFromFile(const std::string& path);
    bool LoadFromNode(const pugi::xml_node& language);

    // The translation of src in ctx, or null when there is none.
    const SStringW* Find(const SStringW& src, const SStringW& ctx) const;
    SStringW tr(const SStringW& src, const SStringW& ctx = SStringW()) const;
    const SStringW& Name() const { return m_name; }

private:
    SStringW m_name;
    std::map<std::pair<std::wstring, std::wstring>, SStringW> m_items;  // (context, source) -> text
};

// Installs (or, with null, removes) the process's translator.  The caller
// keeps ownership and must keep it alive while installed.  Install before
// other threads translate.
void SetTranslator(const STranslator* tr);
const STranslator* GetTranslator();

// The translation through the installed translator; src itself without one.
SStringW TR(const SStringW& src, const SStringW& ctx = SStringW());

// Increases whenever the installed languages change; texts cached by their
// translation (STrText) refresh themselves when it moves.
unsigned GetLanguageVersion();
void NotifyLanguageChanged();

// The translator manager of an application: the installed language packs,
// searched newest first.  Safe to use from any thread (the service
// translates on worker threads).
class STranslatorMgr : public TObjRefImpl<IObjRef> {
public:
    // Installs a copy of the pack; a pack with the same name is replaced.
    bool InstallTranslator(const STranslator& lang);
    bool UninstallTranslator(const SStringW& name);
    size_t GetTranslatorCount() const;
    // The translation of src in ctx (then in the empty context) in the
    // newest pack that holds one; src itself when none does.
    SStringW tr(const SStringW& src, const SStringW& ctx) const;

private:
    mutable SCriticalSection m_lock;
    std::vector<std::shared_ptr<const STranslator>> m_langs;  // oldest first
};

// A text bound to a translation context: shown translated (when automatic
// translation is on) and translated again after the language changes.
class STrText {
public:
    explicit STrText(const SStringW& ctx = SStringW()) : m_ctx(ctx) {}
    void SetText(const SStringW& src, bool autoTranslate = true);
    // The translated text, or with raw the source as set.
    SStringW GetText(bool raw = false) const;
    void SetCtx(const SStringW& ctx);
    const SStringW& GetCtx() const { return m_ctx; }

private:
    SStringW m_src;
    SStringW m_ctx;
    bool m_auto = true;
    mutable SStringW m_cache;
    mutable unsigned m_version = 0;
    mutable bool m_cached = false;
};

}  // namespace SOUI
