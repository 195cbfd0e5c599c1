/*
 * Builds the entries of a font combo and picks a new template's face by exact name comparison, and
 * asks fontconfig which family draws Chinese text for a face. FontChoicesOf and NewTemplateFace
 * work only on the strings they are given. ChineseFamilyFor alone reaches fontconfig; its empty
 * result fits NewTemplateFace's substitute, where empty means there is none.
 */
#include "desktop/template/fontchoicerules.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "common/textencoding.h"

FontChoices FontChoicesOf(const std::vector<std::wstring>& installed, const std::wstring& current) {
    FontChoices out;
    if (installed.empty()) {
        out.names = {current};
        out.selected = 0;
        out.enabled = false;
        return out;
    }
    const auto found = std::find(installed.begin(), installed.end(), current);
    if (found != installed.end() || current.empty()) {
        out.names = installed;
        // With an empty current, found may be end(), whose index would lie one past the last name,
        // so 0 is used instead.
        out.selected = current.empty() ? 0 : static_cast<int>(found - installed.begin());
        return out;
    }
    out.names.reserve(installed.size() + 1);
    out.names.push_back(current);
    out.names.insert(out.names.end(), installed.begin(), installed.end());
    out.selected = 0;
    // The missing face takes item 0, so the installed fonts move up by one: installed[0] is item
    // 1.
    out.notInstalled = 0;
    return out;
}

std::wstring NewTemplateFace(const std::wstring& preferred, const std::vector<std::wstring>& installed,
                             const std::wstring& substitute) {
    const auto has = [&](const std::wstring& face) {
        return std::find(installed.begin(), installed.end(), face) != installed.end();
    };
    if (has(preferred)) return preferred;
    // An empty installed list means unknown, not none, so the substitute is then accepted without
    // looking it up.
    if (!substitute.empty() && (installed.empty() || has(substitute))) return substitute;
    return preferred;
}

std::wstring ChineseFamilyFor(const std::wstring& face) {
    // The program's current configuration, the one its text is drawn with.
    if (!FcInit()) return {};
    FcConfig* config = nullptr;
    const auto release = [](FcPattern* p) { FcPatternDestroy(p); };
    std::unique_ptr<FcPattern, decltype(release)> pattern(FcPatternCreate(), release);
    std::wstring family;
    if (pattern) {
        const std::string utf8 = WideToUtf8(face);
        static const FcChar8 kChinese[] = "zh-cn";
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, kChinese);
        FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
        // The pattern keeps its own copy of the language set, so this one is released here.
        FcLangSetDestroy(langs);
        // FcFontMatch expects a pattern that has been through both substitutions, so they must
        // come first.
        FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        std::unique_ptr<FcPattern, decltype(release)> match(FcFontMatch(config, pattern.get(), &result),
                                                            release);
        // covers, name and lang point into match: they are not freed here and are valid only while
        // match lives.
        FcLangSet* covers = nullptr;
        // fontconfig always answers with some font: only one that covers
        // Chinese is taken, under its Chinese name where it has one (the
        // name a Chinese user knows, and short enough for the font list).
        if (match && FcPatternGetLangSet(match.get(), FC_LANG, 0, &covers) == FcResultMatch &&
            FcLangSetHasLang(covers, kChinese) != FcLangDifferentLang) {
            FcChar8* name = nullptr;
            for (int k = 0; FcPatternGetString(match.get(), FC_FAMILY, k, &name) == FcResultMatch; ++k) {
                FcChar8* lang = nullptr;
                const bool chinese =
                    FcPatternGetString(match.get(), FC_FAMILYLANG, k, &lang) == FcResultMatch &&
                    FcStrCmpIgnoreCase(lang, kChinese) == 0;
                // The first name is the fallback; a later one tagged zh-cn replaces it and ends
                // the search.
                if (k == 0 || chinese) family = Utf8ToWide(reinterpret_cast<const char*>(name));
                if (chinese) break;
            }
        }
    }
    return family;
}
