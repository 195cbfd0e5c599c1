#include "officeconv/pagelist.h"

#include <gtest/gtest.h>

namespace {

TEST(SelectPages, ReadsRangesListsAndSingleNumbers) {
    struct Case {
        const wchar_t* text;
        int count;
        std::vector<int> pages;
    } cases[] = {
        // Ranges; text after the last number is ignored.
        {L"2-4", 5, {2, 3, 4}},
        {L"1-3,5", 5, {1, 2, 3}},
        {L" 2 - 3", 5, {2, 3}},
        {L"3-9", 4, {3, 4}},
        {L"2-2", 5, {2}},
        // Lists: in the given order, each page once; 0 and pages beyond the
        // end select no page.
        {L"2,5", 5, {2, 5}},
        {L"5,2,5", 5, {5, 2}},
        {L"2,0", 3, {2}},
        {L"1,,3", 3, {1, 3}},
        {L"3,", 3, {3}},
        // One number.
        {L"3", 5, {3}},
        {L"+2", 5, {2}},
        // Selecting nothing selects everything.
        {L"", 3, {1, 2, 3}},
        {L"0", 3, {1, 2, 3}},
        {L"abc", 3, {1, 2, 3}},
        {L"4-2", 3, {1, 2, 3}},
        {L"-3", 3, {1, 2, 3}},  // a leading sign, not a range
        {L"-2", 3, {1, 2, 3}},  // not the range "up to 2" either
        // A selection of pages the document lacks gives no page.
        {L"9", 3, {}},
        {L"7,8", 3, {}},
        {L"0,", 3, {}},
        {L"5-9", 3, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectPages(c.text, c.count), c.pages)
            << "text \"" << c.text << "\" of " << c.count << " pages";
    }
}

TEST(SelectPages, HugeNumbersCostNothingAndDoNotOverflow) {
    EXPECT_EQ(SelectPages(L"1-99999999999999999999", 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(SelectPages(L"2-2147483647", 3), (std::vector<int>{2, 3}));
    EXPECT_EQ(SelectPages(L"99999999999999999999", 3), (std::vector<int>{}));
    EXPECT_EQ(SelectPages(L"-99999999999999999999-2", 2), (std::vector<int>{1, 2}));
    EXPECT_EQ(SelectPages(L"1,2", 0), (std::vector<int>{}));
}

}  // namespace
