#include "officeconv/pagelist.h"

#include <algorithm>
#include <cwctype>
#include <limits>

namespace {

// A decimal integer at the start of text after white space and an optional
// sign, clamped to the range of int; 0 when there is none.
long long ReadNumber(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    }
    return negative ? -value : value;
}

}  // namespace

std::vector<int> SelectPages(std::wstring_view text, int pageCount) {
    std::vector<int> pages;
    bool selectedAny = false;
    auto add = [&](long long n) {
        if (n >= 1 && n <= pageCount && std::find(pages.begin(), pages.end(), n) == pages.end())
            pages.push_back(static_cast<int>(n));
    };
    const size_t dash = text.size() > 1 ? text.find(L'-', 1) : std::wstring_view::npos;
    if (dash != std::wstring_view::npos) {
        const long long first = ReadNumber(text);
        const long long last = ReadNumber(text.substr(dash + 1));
        selectedAny = first <= last;
        // Only the part of the range inside the document is walked, so a huge
        // range costs nothing.
        for (long long n = std::max(first, 1LL); n <= std::min<long long>(last, pageCount); ++n) add(n);
    } else if (text.find(L',') != std::wstring_view::npos) {
        size_t start = 0;
        while (start < text.size()) {
            size_t comma = text.find(L',', start);
            if (comma == std::wstring_view::npos) comma = text.size();
            add(ReadNumber(text.substr(start, comma - start)));
            selectedAny = true;
            start = comma + 1;
        }
    } else {
        const long long n = ReadNumber(text);
        if (n > 0) {
            selectedAny = true;
            add(n);
        }
    }
    if (!selectedAny)
        for (int n = 1; n <= pageCount; ++n) pages.push_back(n);
    return pages;
}
