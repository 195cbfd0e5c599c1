// The dialogs on a real display: a chooser running under a quit is answered
// as cancelled, innermost first, and its caller gets nothing chosen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/dialog/filedialog.h"

using namespace platform;

namespace {

TEST(DialogsOnADisplay, AQuitCancelsTheRunningChoosers) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    EXPECT_FALSE(CancelRunningDialogs()) << "none runs";

    // While the open dialog runs, a save dialog opens over it; the quit
    // comes while both run.
    struct Seen {
        bool cancelled = false;
        std::string saved = "not run";
    } seen;
    g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Seen*>(data);
            g_timeout_add(
                200,
                [](gpointer d) -> gboolean {
                    static_cast<Seen*>(d)->cancelled = CancelRunningDialogs();
                    return G_SOURCE_REMOVE;
                },
                s);
            SaveDialogOptions save;
            save.defaultName = "qr.png";
            s->saved = RunSaveDialog(save);
            return G_SOURCE_REMOVE;
        },
        &seen);
    OpenDialogOptions open;
    open.filter = {"(*.pdf)", "*.pdf"};
    EXPECT_TRUE(RunOpenDialog(open).empty());
    EXPECT_TRUE(seen.cancelled);
    EXPECT_EQ(seen.saved, "");
    EXPECT_FALSE(CancelRunningDialogs()) << "both ended";
}

}  // namespace
