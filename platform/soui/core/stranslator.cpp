/*
 * Looks up translations by context and source text, either in the single translator behind TR or
 * in a manager's list of packs. Both routes raise one shared version counter when the installed
 * set changes. STrText compares its stored version with that counter to decide whether its cached
 * translation still holds, so nobody has to notify the texts themselves.
 */
#include "platform/soui/core/stranslator.h"

#include <algorithm>
#include <atomic>
#include <pugixml.hpp>

namespace SOUI {
namespace {
std::atomic<const STranslator*> g_translator{nullptr};
std::atomic<unsigned> g_languageVersion{1};
}  // namespace

// Defined with the application object: the translation through the
// application's manager when there is one.
SStringW AppTranslate(const SStringW& src, const SStringW& ctx);

bool STranslator::LoadFromFile(const std::string& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8)) return false;
    return LoadFromNode(doc.child("language"));
}

// Builds the new table aside and swaps it in at the end. The version is not raised here;
// installing the pack does that.
bool STranslator::LoadFromNode(const pugi::xml_node& language) {
    if (!language || std::string(language.name()) != "language") return false;
    std::map<std::pair<std::wstring, std::wstring>, SStringW> items;
    for (pugi::xml_node ctx : language.children("context")) {
        std::wstring ctxName = Utf8ToWide(ctx.attribute("name").as_string());
        for (pugi::xml_node item : ctx.children("item")) {
            std::wstring src = Utf8ToWide(item.attribute("src").as_string());
            if (src.empty()) continue;
            // A repeated source in the same context overwrites the earlier one. A missing dst is
            // stored as an empty text and counts as a hit; a context without a name fills the
            // fallback context.
            items[{ctxName, src}] = SStringW(Utf8ToWide(item.attribute("dst").as_string()));
        }
    }
    m_name = SStringW(Utf8ToWide(language.attribute("name").as_string()));
    m_items.swap(items);
    return true;
}

// The pointer leads into m_items, so it holds only until the next load or the end of this object.
const SStringW* STranslator::Find(const SStringW& src, const SStringW& ctx) const {
    auto it = m_items.find({ctx.str(), src.str()});
    if (it == m_items.end() && !ctx.IsEmpty()) it = m_items.find({std::wstring(), src.str()});
    return it == m_items.end() ? nullptr : &it->second;
}

SStringW STranslator::tr(const SStringW& src, const SStringW& ctx) const {
    const SStringW* hit = Find(src, ctx);
    return hit ? *hit : src;
}

void SetTranslator(const STranslator* tr) {
    // Release pairs with the acquire in GetTranslator: a thread that sees the pointer also sees
    // the pack's contents as filled before this call.
    g_translator.store(tr, std::memory_order_release);
    NotifyLanguageChanged();
}
const STranslator* GetTranslator() {
    return g_translator.load(std::memory_order_acquire);
}

SStringW TR(const SStringW& src, const SStringW& ctx) {
    const STranslator* t = GetTranslator();
    return t ? t->tr(src, ctx) : src;
}

}  // namespace SOUI

namespace SOUI {

unsigned GetLanguageVersion() {
    return g_languageVersion.load(std::memory_order_acquire);
}
void NotifyLanguageChanged() {
    g_languageVersion.fetch_add(1, std::memory_order_acq_rel);
}

bool STranslatorMgr::InstallTranslator(const STranslator& lang) {
    {
        SAutoLock lock(m_lock);
        // A replaced pack moves to the end of the list and so becomes the newest, searched first.
        for (auto it = m_langs.begin(); it != m_langs.end(); ++it) {
            if ((*it)->Name() == lang.Name()) {
                m_langs.erase(it);
                break;
            }
        }
        m_langs.push_back(std::make_shared<const STranslator>(lang));
    }
    // Raised after the list has changed, so a text that sees the new version translates with the
    // new packs.
    NotifyLanguageChanged();
    return true;
}

bool STranslatorMgr::UninstallTranslator(const SStringW& name) {
    {
        SAutoLock lock(m_lock);
        auto it =
            std::find_if(m_langs.begin(), m_langs.end(), [&](const auto& l) { return l->Name() == name; });
        if (it == m_langs.end()) return false;
        m_langs.erase(it);
    }
    NotifyLanguageChanged();
    return true;
}

size_t STranslatorMgr::GetTranslatorCount() const {
    SAutoLock lock(m_lock);
    return m_langs.size();
}

SStringW STranslatorMgr::tr(const SStringW& src, const SStringW& ctx) const {
    SAutoLock lock(m_lock);
    // Find tries the empty context within each pack, so a newer pack's fallback wins over an older
    // pack's exact context. The hit is copied while the lock still keeps its pack in the list.
    for (auto it = m_langs.rbegin(); it != m_langs.rend(); ++it)
        if (const SStringW* hit = (*it)->Find(src, ctx)) return *hit;
    return src;
}

void STrText::SetText(const SStringW& src, bool autoTranslate) {
    m_src = src;
    m_auto = autoTranslate;
    m_cached = false;
}

void STrText::SetCtx(const SStringW& ctx) {
    m_ctx = ctx;
    m_cached = false;
}

SStringW STrText::GetText(bool raw) const {
    if (raw || !m_auto) return m_src;
    // Read before translating: if the language changes during the lookup, the cache keeps the
    // older number and the next call translates again.
    unsigned v = GetLanguageVersion();
    if (!m_cached || m_version != v) {
        m_cache = AppTranslate(m_src, m_ctx);
        m_version = v;
        m_cached = true;
    }
    return m_cache;
}

}  // namespace SOUI
