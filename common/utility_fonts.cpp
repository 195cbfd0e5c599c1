// CUtility: the installed font families.  A file of its own, outside the
// library's unity groups (cmake/UnitySkip.cmake), so that a program that
// never lists fonts (the service) does not link this object, and with
// --as-needed loads neither fontconfig nor the libraries it brings
// (freetype, expat, libpng).
#include <fontconfig/fontconfig.h>

#include <set>
#include <string>
#include <vector>

#include "common/appcontext.h"
#include "common/textencoding.h"
#include "common/utility.h"

void CUtility::RefreshFontList(SOUI::HWND /*window*/) {
    std::set<std::wstring> families;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* family = nullptr;
                // A font may name its family in several languages; each is
                // a name users may know it by.
                for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
                     ++n) {
                    std::wstring name = Utf8ToWide(reinterpret_cast<const char*>(family));
                    if (!name.empty() && name[0] != L'@') families.insert(name);
                }
            }
            FcFontSetDestroy(fonts);
        }
        if (objects) FcObjectSetDestroy(objects);
        if (pattern) FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    CAppContext::GetInstance().SetFontNames(std::vector<std::wstring>(families.begin(), families.end()));
}
