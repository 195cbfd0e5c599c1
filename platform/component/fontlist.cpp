/*
 * Lists the family names of the scalable fonts fontconfig knows, sorted and without duplicates;
 * the list is empty when no configuration can be loaded.
 */
#include "platform/component/fontlist.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "platform/component/textutil.h"

namespace platform::component {

std::vector<std::wstring> ListFontFamilies() {
    std::vector<std::wstring> names;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return names;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The null pointer ends the variable argument list.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            // Every name a family has (its own and its translated names).
            FcChar8* family = nullptr;
            for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
                // The string belongs to the font set, so it is converted before the set is
                // destroyed.
                names.push_back(SOUI::Utf8ToWide(reinterpret_cast<const char*>(family)));
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // std::unique drops only neighbouring duplicates, so the sort must come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace platform::component
