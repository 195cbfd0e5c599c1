// Text helpers of the toolkit: number parsing without locale or exceptions,
// splitting at a separator, comparing without case.  Every layer above the
// toolkit core may use them, so that each helper has one home.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/soui/core/sstring.h"

namespace SOUI {

// Reads a whole integer: optional blanks, an optional sign, then decimal
// digits or "0x"/"0X" and hex digits, then optional blanks and nothing else.
// False (out unchanged) for anything else or a value outside int.
bool StrToIntEx(const SStringW& text, int& out);
bool StrToInt64Ex(const SStringW& text, long long& out);

// Reads the leading decimal number of a text such as "16dp" or " -3px":
// blanks, an optional sign, digits; the rest is ignored.  def when there is
// no digit; a value outside int is clamped to its range.
int ParseLeadingInt(const SStringW& text, int def = 0);

// Reads a whole decimal floating-point number ("1.5", "-0.5", "2"), blanks
// around it allowed, in the "C" conventions whatever the locale.
bool StrToDouble(const SStringW& text, double& out);

// Splits text at every sep; empty parts are kept ("a,,b" gives three parts,
// "" gives one empty part).  Answers the number of parts.
int SplitString(const SStringW& text, wchar_t sep, std::vector<SStringW>& out);
int SplitString(const SStringA& text, char sep, std::vector<SStringA>& out);

// True when both have the same length and are equal ignoring the case of the
// ASCII letters A-Z; other bytes must match exactly, whatever the locale.
// For protocol words (header names, cookie attributes, host names).
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
// The text with A-Z turned into a-z; other bytes unchanged.
std::string ToLowerAscii(std::string_view text);

// The text without spaces and tabs at either end (HTTP's optional white
// space around header values, list items and attributes).
std::string_view TrimSpacesAndTabs(std::string_view text);

// True when both have the same length and each pair of code points is equal
// or has the same towlower (the C library's lower case of the current
// locale), e.g. registry key names or command words typed by a user.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// The text with the five XML special characters written as entities, for
// values put into markup (for example the data of a template).
SStringW XmlEscape(const SStringW& text);

}  // namespace SOUI
