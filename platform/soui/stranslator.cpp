/*
 * Loads a language pack into a map keyed by context and source text, and answers lookups from it.
 * TR goes through one process-wide pointer, which is atomic so that threads can read it without a
 * lock; the map itself has none, so a pack must not be reloaded while others translate.
 */
#include "platform/soui/stranslator.h"

#include <atomic>
#include <pugixml.hpp>

namespace SOUI {
namespace {
std::atomic<const STranslator*> g_translator{nullptr};
}

bool STranslator::LoadFromFile(const std::string& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8)) return false;
    return LoadFromNode(doc.child("language"));
}

bool STranslator::LoadFromNode(const pugi::xml_node& language) {
    if (!language || std::string(language.name()) != "language") return false;
    std::map<std::pair<std::wstring, std::wstring>, SStringW> items;
    for (pugi::xml_node ctx : language.children("context")) {
        std::wstring ctxName = Utf8ToWide(ctx.attribute("name").as_string());
        for (pugi::xml_node item : ctx.children("item")) {
            std::wstring src = Utf8ToWide(item.attribute("src").as_string());
            if (src.empty()) continue;
            // A source text repeated within one context keeps its last translation.
            items[{ctxName, src}] = SStringW(Utf8ToWide(item.attribute("dst").as_string()));
        }
    }
    m_name = SStringW(Utf8ToWide(language.attribute("name").as_string()));
    // The new map is built aside and swapped in whole. Pointers that Find returned earlier are
    // invalid afterwards.
    m_items.swap(items);
    return true;
}

const SStringW* STranslator::Find(const SStringW& src, const SStringW& ctx) const {
    auto it = m_items.find({ctx.str(), src.str()});
    // The fallback is skipped for an empty context, which the first lookup has already covered.
    if (it == m_items.end() && !ctx.IsEmpty()) it = m_items.find({std::wstring(), src.str()});
    return it == m_items.end() ? nullptr : &it->second;
}

SStringW STranslator::tr(const SStringW& src, const SStringW& ctx) const {
    const SStringW* hit = Find(src, ctx);
    return hit ? *hit : src;
}

// Release here pairs with acquire in GetTranslator: a thread that sees the pointer also sees the
// pack loaded before it.
void SetTranslator(const STranslator* tr) { g_translator.store(tr, std::memory_order_release); }
const STranslator* GetTranslator() { return g_translator.load(std::memory_order_acquire); }

SStringW TR(const SStringW& src, const SStringW& ctx) {
    const STranslator* t = GetTranslator();
    return t ? t->tr(src, ctx) : src;
}

}  // namespace SOUI
