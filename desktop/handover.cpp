#include "desktop/handover.h"

#include "common/textencoding.h"

std::string BuildHandOverPayload(const std::vector<std::string>& args) {
    std::string text;
    if (args.size() == 1) {
        text = args[0];
    } else {
        for (const std::string& a : args) text += a + "\r\n";
    }
    text.push_back('\0');
    return text;
}

HandOverAction DecideHandOver(const std::string& payload, SOUI::SStringW* text) {
    if (payload.empty() || payload.size() > kMaxHandOverBytes) return HandOverAction::Refused;
    const size_t zero = payload.find('\0');
    if (zero == std::string::npos) return HandOverAction::Refused;
    const std::string bytes = payload.substr(0, zero);
    if (!IsValidUtf8(bytes)) return HandOverAction::Refused;
    const std::wstring wide = Utf8ToWide(bytes);
    if (wide.empty()) return HandOverAction::Activate;
    if (EqualsNoCase(wide, L"-hide") || EqualsNoCase(wide, L"-verysilent")) return HandOverAction::Nothing;
    if (EqualsNoCase(wide, L"-close")) return HandOverAction::Quit;
    if (text) *text = SOUI::SStringW(wide);
    return HandOverAction::Files;
}
