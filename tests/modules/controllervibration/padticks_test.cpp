// The pad managers on the framework's ticks: the pads are read first, then
// events are matched and vibration steps, on running ticks (and the first
// two on paused ticks too).
#include <gtest/gtest.h>

#include <memory>

#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/controllervibration/shockmanager.h"
#include "platform/input/pads.h"
#include "tests/support/frameworkfixture.h"

namespace {

class PadTicks : public test::FrameworkTest {};

TEST_F(PadTicks, TheManagersLinkTheTicksInPadOrder) {
    test::RecordingAllocator allocator;
    platform::input::ResetPads();
    {
        InputDeviceManager input(true);
        ControllerManager controllers(&allocator);
        ShockManager shock(&allocator);
        EXPECT_EQ(input.GetLinkPriority(iMsgRunningTick), 0xFFFFu);
        EXPECT_EQ(input.GetLinkPriority(iMsgPausedTick), 0xFFFFu);
        EXPECT_EQ(controllers.GetLinkPriority(iMsgRunningTick), 0x8000u);
        EXPECT_EQ(controllers.GetLinkPriority(iMsgPausedTick), 0x8000u);
        EXPECT_EQ(shock.GetLinkPriority(iMsgRunningTick), 0x8000u);
        EXPECT_FALSE(shock.IsLinkedToMsg(iMsgPausedTick));

        // A running tick reads a pad that was just put in.
        platform::input::InsertPad(0);
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, 1));
        EXPECT_TRUE(input.IsJoypadPresent(0));
    }
    platform::input::ResetPads();
}

}  // namespace
