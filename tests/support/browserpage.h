// What a browser handed a page by the program ends up at: the program hands
// the browser signed-on addresses through a private page that sends it on
// (the address carries a one-time token, and the opener's arguments are
// readable by every local user), other addresses as they are.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The address a page handed to the browser leads to: for "file://<page>" the
// target of the page's refresh, its HTML escapes undone; any other address
// as it is.  Empty when the page cannot be read or names no target.
inline std::string BrowserDestination(const std::string& handed) {
    const std::string scheme = "file://";
    if (handed.rfind(scheme, 0) != 0) return handed;
    std::ifstream in(handed.substr(scheme.size()), std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = page.find("url=");
    if (from == std::string::npos) return {};
    const size_t end = page.find('"', from);
    if (end == std::string::npos) return {};
    const std::string escaped = page.substr(from + 4, end - from - 4);
    std::string out;
    for (size_t i = 0; i < escaped.size();) {
        static const std::pair<const char*, char> kEscapes[] = {
            {"&amp;", '&'}, {"&quot;", '"'}, {"&lt;", '<'}, {"&gt;", '>'}};
        bool replaced = false;
        for (const auto& [text, c] : kEscapes) {
            const std::string t = text;
            if (escaped.compare(i, t.size(), t) == 0) {
                out += c;
                i += t.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += escaped[i++];
    }
    return out;
}

}  // namespace testsupport
