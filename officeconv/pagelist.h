// Which pages, sheets or slides an image conversion writes.
#pragma once

#include <string_view>
#include <vector>

// The page numbers (from 1, in order, each once) that the pages text selects
// in a document of pageCount pages.  The text is read as:
//  - a range "a-b" when it holds "-" after its first character: every page
//    from a to b (text after b is ignored, so "1-3,5" is 1 to 3);
//  - else a list "a,b,..." when it holds ",": each piece one number (an
//    empty piece reads as 0);
//  - else one number, which selects a page only when it is above 0.
// Numbers are decimal after optional white space and sign; text that is no
// number reads as 0.  A text that selects no number at all (empty, "0",
// "abc", "4-2") selects every page; numbers outside 1..pageCount are
// dropped, so a selection of only such numbers gives no page.
std::vector<int> SelectPages(std::wstring_view text, int pageCount);
