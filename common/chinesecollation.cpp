/*
 * Compares wide strings through the collate facet of a Chinese locale that is looked up once, or
 * by character code when none of its names is installed; both public functions read that one
 * shared result.
 */
#include "common/chinesecollation.h"

#include <locale>
#include <stdexcept>

namespace {

struct Collation {
    std::locale locale;
    // Points into locale, which must live as long; null means that no spelling was found.
    const std::collate<wchar_t>* facet = nullptr;
};

const Collation& GetCollation() {
    static const Collation collation = [] {
        Collation c;
        for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8", "zh_CN"}) {
            try {
                c.locale = std::locale(name);
                c.facet = &std::use_facet<std::collate<wchar_t>>(c.locale);
                break;
            } catch (const std::runtime_error&) {
                // Not installed under this name; try the next spelling.
            }
        }
        return c;
    }();
    return collation;
}

}  // namespace

int ChineseCollationCompare(std::wstring_view a, std::wstring_view b) {
    const Collation& c = GetCollation();
    if (c.facet) return c.facet->compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    return a.compare(b);
}

bool ChineseCollationAvailable() {
    return GetCollation().facet != nullptr;
}
