// The collation that orders file lists: the character order of the Chinese
// (China) locale, in which Chinese text sorts by its reading (pinyin) rather
// than by character code.
//
// The locale is looked up once, on first use, and shared read-only by all
// threads.  When the system has no Chinese locale the comparison falls back
// to character-code order, so that the program still runs.
#pragma once

#include <string_view>

// Negative, zero or positive as a sorts before, with or after b.
int ChineseCollationCompare(std::wstring_view a, std::wstring_view b);

// Whether the Chinese locale was found (false: character-code order).
bool ChineseCollationAvailable();
