// The distribution channel (agent) codes of a program folder: what its
// installer wrote into the folder's "Config.ini" (section "Config", each code
// Base64-encoded), as the programs send them to the cloud.  Shared by the
// programs (CUtility::GetAgentCode, GetWuaCode) and the installer host,
// whose own folder is the one the programs are installed from.
#pragma once

#include <string>

// The decoded code of key ("ag" the channel, "wua" the install code) in the
// "Config.ini" of programDir, trimmed and without spaces (at most 259 bytes,
// up to a zero byte); fallback when the file names none.
std::wstring ReadChannelCode(const std::wstring& programDir, const wchar_t* key,
                             const std::wstring& fallback);

// The program folder's distribution channel: its "ag" code, else the build's
// own channel (the build setting "agent").
std::wstring ProgramAgentCode(const std::wstring& programDir);
