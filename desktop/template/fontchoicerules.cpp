#include "desktop/template/fontchoicerules.h"

#include <algorithm>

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
        out.selected = current.empty() ? 0 : static_cast<int>(found - installed.begin());
        return out;
    }
    out.names.reserve(installed.size() + 1);
    out.names.push_back(current);
    out.names.insert(out.names.end(), installed.begin(), installed.end());
    out.selected = 0;
    out.notInstalled = 0;
    return out;
}
