/*
 * Checks the starting state of the process-wide objects and the collation used to order file
 * names. The accessors return references, so the tests compare addresses to tell shared objects
 * from separate ones.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/chinesecollation.h"
#include "common/processobjects.h"

TEST(ProcessObjects, StartContents) {
    // The counter must still be untouched, so anything that draws a task id earlier in the same
    // process breaks this check.
    EXPECT_EQ(GetTaskIdCounter().load(), 0);
    EXPECT_EQ(&GetTaskIdCounter(), &GetTaskIdCounter());
    // The pools start without threads; the task engine sets their limits.
    EXPECT_EQ(GetGeneralTaskPool().ThreadCount(), 0u);
    EXPECT_EQ(GetConversionTaskPool().ThreadCount(), 0u);
    EXPECT_NE(&GetGeneralTaskPool(), &GetConversionTaskPool());
    EXPECT_NE(&GetUserMutex(), &GetDesktopLaunchMutex());
    EXPECT_TRUE(GetUserMutex().try_lock());
    // Given back at once, or later users of the mutex would block.
    GetUserMutex().unlock();

    const auto& status = GetPrinterStatusTexts();
    EXPECT_EQ(status.size(), 6u);
    EXPECT_EQ(status.at(0x8), L"打印机卡纸");
    EXPECT_EQ(status.at(0x80), L"打印机离线");
    EXPECT_EQ(status.at(0x20000), L"打印机碳粉不足");
    EXPECT_EQ(status.count(0x2), 0u);
    EXPECT_EQ(status.count(0x400), 0u);

    const auto& names = GetWindowsNames();
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), L"Windows 8.1");
    EXPECT_EQ(names[12], L"Window98");
    EXPECT_EQ(names.back(), L"Windows Server 2016");
}

TEST(ProcessObjects, FileListsSortByTheChineseCollation) {
    if (!ChineseCollationAvailable()) GTEST_SKIP() << "no zh_CN locale installed";
    // 阿 (a) sorts before 白 (bai) by reading, although its code is higher.
    EXPECT_GT(std::wstring(L"阿"), std::wstring(L"白"));
    // By character code these names would sort as 张, 李, 白, 阿, the exact reverse of the order by
    // reading, so a plain comparison cannot pass.
    std::vector<std::wstring> files = {L"/d/张三.pdf", L"/d/白.pdf", L"/d/阿.pdf", L"/d/李四.pdf"};
    std::sort(files.begin(), files.end(),
              [](const std::wstring& a, const std::wstring& b) { return ChineseCollateLess(a, b); });
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/d/阿.pdf", L"/d/白.pdf", L"/d/李四.pdf", L"/d/张三.pdf"}));
    // Equal texts must not count as less, because std::sort requires a strict ordering.
    EXPECT_FALSE(ChineseCollateLess(SOUI::SStringW(L"x"), SOUI::SStringW(L"x")));
}
