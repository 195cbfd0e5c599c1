/*
 * Checks the filter and file name helpers on plain strings, then calls both dialogs with no
 * display to reach, where they must come back with an empty answer.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/dialog/filedialog.h"

using namespace platform;

namespace {

TEST(DialogFilters, PatternsSplitAndMatchAnyCase) {
    EXPECT_EQ(SplitFilterPatterns("*.png;*.jpg;*.jpeg;*.jpe;*.bmp;*.tif;*.tiff;"),
              (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg", "*.jpe", "*.bmp", "*.tif", "*.tiff"}));
    // Empty pieces are dropped, so two leading semicolons still give one pattern.
    EXPECT_EQ(SplitFilterPatterns(";;*png"), std::vector<std::string>{"*png"});
    EXPECT_TRUE(SplitFilterPatterns("").empty());
    EXPECT_EQ(CaseFoldPattern("*.pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(CaseFoldPattern("*.7z"), "*.7[zZ]");
}

TEST(DialogFilters, DefaultExtensionOnlyForNamesWithout) {
    EXPECT_EQ(WithDefaultExtension("/home/u/qr", "png"), "/home/u/qr.png");
    EXPECT_EQ(WithDefaultExtension("/home/u/qr.PNG", "png"), "/home/u/qr.PNG");
    // The dot in the folder name u.v2 does not count as an extension.
    EXPECT_EQ(WithDefaultExtension("/home/u.v2/qr", "png"), "/home/u.v2/qr.png");
    EXPECT_EQ(WithDefaultExtension("/home/u/qr", ""), "/home/u/qr");
}

// The variables stay unset for the rest of the process, so later tests in it have no display
// either.
TEST(Dialogs, WithoutADisplayTheyAnswerAsCancelled) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    OpenDialogOptions open;
    open.filter = {"(*.pdf)", "*.pdf"};
    open.multiSelect = true;
    EXPECT_TRUE(RunOpenDialog(open).empty());
    SaveDialogOptions save;
    save.defaultName = "qr.png";
    save.defaultExt = "png";
    EXPECT_EQ(RunSaveDialog(save), "");
}

}  // namespace
