#include "common/channelcode.h"

#include <algorithm>

#include "common/buildsettings.h"
#include "common/inifile.h"
#include "common/textencoding.h"

// (A marker text in place of a missing code, which said only whether the
// settings file was there, went to every web page, the update check and the
// browser's user agent as if it were the channel: a missing code falls back
// to a real one instead.)
std::wstring ReadChannelCode(const std::wstring& programDir, const wchar_t* key,
                             const std::wstring& fallback) {
    const std::wstring value = CIniFile::GetString(programDir + L"/Config.ini", L"Config", key);
    if (value.empty()) return fallback;
    std::string decoded = Base64Decode(WideToUtf8(value));
    // The decoded bytes are a C text: they end at the first zero byte.
    decoded.resize(std::min(decoded.find('\0'), decoded.size()));
    if (decoded.size() > 259) decoded.resize(259);  // what the settings ever hold
    std::wstring code = Trim(Utf8ToWide(decoded), L" ");
    std::erase(code, L' ');
    return code;
}

std::wstring ProgramAgentCode(const std::wstring& programDir) {
    return ReadChannelCode(programDir, L"ag", Utf8ToWide(BuildSettings::Get("agent")));
}
