#include "framework/toolkits/time/frametiming.h"

#include <gtest/gtest.h>

#include "tests/support/kernelfixture.h"

namespace {

class FrameTimingTest : public ::testing::Test {
protected:
    FrameTimingTest() { FrameTimingReset(); }
    ~FrameTimingTest() override { FrameTimingReset(); }

    const FrameTimingSlot& Slot(FrameTimingSlotIndex i) const { return FrameTimingGetSlots()[i]; }

    // One frame as the main loop and the render poll mark it, each phase
    // taking the given clock units (100 ns).
    void Frame(int64_t preSim, int64_t sim, int64_t render, int64_t present, int64_t rest) {
        FrameTimingBeginFrame();
        clock.Advance(preSim);
        FrameTimingBeginSim();
        clock.Advance(sim);
        FrameTimingEndSim();
        FrameTimingBeginRenderPoll();
        clock.Advance(render);
        FrameTimingBeginPresent();
        clock.Advance(present);
        FrameTimingEndPresent();
        FrameTimingEndRender();
        clock.Advance(rest);
    }

    test::ManualClock clock;
};

TEST_F(FrameTimingTest, MeasuresEachPhaseInMicroseconds) {
    EXPECT_EQ(FrameTimingMicroseconds(7333333), 10000);  // 10 ms of cycles
    EXPECT_EQ(FrameTimingMicroseconds(0), 0);
    Frame(10000, 50000, 30000, 20000, 56670);
    Frame(10000, 50000, 30000, 20000, 56670);
    FrameTimingBeginFrame();
    EXPECT_NEAR(Slot(FRAMETIMING_FRAME).value, 16667, 1);
    EXPECT_NEAR(Slot(FRAMETIMING_SIM).value, 5000, 1);
    EXPECT_NEAR(Slot(FRAMETIMING_PRESENT).value, 2000, 1);
    EXPECT_NEAR(Slot(FRAMETIMING_RENDER).value, 3000, 1);  // the present is not counted
    EXPECT_EQ(Slot(FRAMETIMING_GPU).value, 0);  // no command-stream callbacks
}

TEST_F(FrameTimingTest, APeakHoldsForThreeSecondsOfFrames) {
    const int64_t frameUnits = 166670;  // 16,667 us
    const int64_t sim = 20000;
    auto steadyFrame = [&](int64_t simUnits) { Frame(0, simUnits, 0, 0, frameUnits - simUnits); };
    for (int i = 0; i < 3; ++i) steadyFrame(sim);
    steadyFrame(4 * sim);  // the spike
    FrameTimingBeginFrame();  // it becomes the peak
    const int32_t frame = Slot(FRAMETIMING_FRAME).value;
    ASSERT_NEAR(frame, 16667, 1);
    const int32_t spike = Slot(FRAMETIMING_SIM).peak;
    EXPECT_NEAR(spike, 8000, 1);
    EXPECT_EQ(Slot(FRAMETIMING_SIM).peakAge, 0);

    // Further frame starts add the frame time to the age while it is at most
    // three seconds; the first start after that takes the current value.
    int starts = 0;
    int32_t age = 0;
    while (Slot(FRAMETIMING_SIM).peak == spike) {
        age = Slot(FRAMETIMING_SIM).peakAge;
        clock.Advance(0);
        FrameTimingBeginSim();
        clock.Advance(sim);
        FrameTimingEndSim();
        clock.Advance(frameUnits - sim);
        FrameTimingBeginFrame();
        ++starts;
        ASSERT_LT(starts, 1000);
    }
    EXPECT_GT(age, kFrameTimingPeakHoldMicroseconds);
    EXPECT_LE(age - frame, kFrameTimingPeakHoldMicroseconds);
    EXPECT_EQ(starts, kFrameTimingPeakHoldMicroseconds / frame + 2);
    EXPECT_NEAR(Slot(FRAMETIMING_SIM).peak, 2000, 1);
    EXPECT_EQ(Slot(FRAMETIMING_SIM).peakAge, 0);
}

TEST_F(FrameTimingTest, ARenderPassWithoutAPresentKeepsThePreviousPresentTime) {
    Frame(0, 0, 10000, 30000, 0);
    const int32_t present = Slot(FRAMETIMING_PRESENT).value;
    FrameTimingBeginFrame();
    FrameTimingBeginSim();
    FrameTimingEndSim();
    FrameTimingBeginRenderPoll();
    clock.Advance(50000);
    FrameTimingEndRender();
    EXPECT_EQ(Slot(FRAMETIMING_PRESENT).value, present);
    EXPECT_NEAR(Slot(FRAMETIMING_RENDER).value, 5000 - present, 1);
}

}  // namespace
