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
#include <string>
#include <utility>

#include "platform/soui/sstring.h"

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

}  // namespace SOUI
