/*
 * Calls the watermark and page-number parameter builders directly on a task subclass that supplies
 * just Run, and checks that their out flag tells whether there is anything to stamp.
 */
#include <gtest/gtest.h>

#include "task/advancetask.h"

namespace {
class StampTask : public CAdvanceCTask {
public:
    StampTask() : CAdvanceCTask(nullptr) {}
    bool Run() override { return true; }
};
}  // namespace

TEST(AdvanceTask, BuildersDecideWhetherToStamp) {
    StampTask task;
    _HostWaterMarkInfo empty;
    empty.watermarkType = L"text";
    bool stamp = true;
    task.MakeWaterMarkParam(empty, 0, &stamp);
    EXPECT_FALSE(stamp) << "a text watermark without text stamps nothing";
    _HostWaterMarkInfo text = empty;
    text.text = L"机密";
    task.MakeWaterMarkParam(text, 0, &stamp);
    EXPECT_TRUE(stamp);
    _HostPageNumInfo reversed;
    reversed.scopeStart = 3;
    reversed.scopeEnd = 1;
    // The flag is still true from the text watermark, so this call itself has to clear it.
    task.MakePageNumParam(reversed, &stamp);
    EXPECT_FALSE(stamp) << "a range that ends before it starts stamps nothing";
}
