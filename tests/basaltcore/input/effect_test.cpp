/*
 * Checks force feedback from making an effect on a pad to the motor speeds that reach its port.
 * Attach puts pads into virtual ports, creates the interface and runs one Update, since a pad
 * counts as attached after an Update has seen it. The tests then make effects through the pads and
 * compare return codes, the speeds read back with Motors, the captured prints and the recorded
 * aborts. Effects come from one table in the interface, so what one pad takes or releases decides
 * what another can get.
 */
#include "basaltcore/input/effect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/basaltcore/input/inputfixture.h"

namespace {

using namespace BasaltInput;
using ::testing::ElementsAre;
namespace pads = platform::input;

class InputEffect : public test::InputFixture {
protected:
    // Creates the interface with the pads of `ports` in and attached.
    void Attach(std::initializer_list<uint32_t> ports) {
        for (uint32_t port : ports) pads::InsertPad(port);
        // ASSERT macros return from the enclosing function on failure, so they need a void helper,
        // and a failure here leaves Attach but not the calling test.
        ASSERT_NE(Create(), nullptr);
        input->Update();
        for (uint32_t port : ports) ASSERT_TRUE(Pad(port)->GetFlags() & kDeviceAttached);
    }

    static std::pair<uint16_t, uint16_t> Motors(uint32_t port) {
        pads::MotorSpeeds speeds = pads::GetPadRumble(port);
        return {speeds.left, speeds.right};
    }

    std::vector<std::string> Aborts() const {
        std::vector<std::string> texts;
        for (const test::RecordedAbort& abort : recorder.aborts) texts.push_back(abort.text);
        return texts;
    }
};

TEST_F(InputEffect, OnlyAnAttachedPadGetsAnEffect) {
    ASSERT_NE(Create(), nullptr);
    // Pads exist for empty ports too, so the call can be made; the missing attach flag makes it
    // fail with a print, not an abort.
    EXPECT_EQ(Pad(0)->CreateEffect(nullptr), nullptr);
    EXPECT_THAT(s_prints,
                ElementsAre(test::InputPrint(
                    "Sorry, but this device has not been detected as attached for CreateEffect to "
                    "work.\nBe sure to call CreateEffect when update detects a device has been "
                    "connected.\n")));
    EXPECT_EQ(Pad(0)->GetEffect(), nullptr);
}

TEST_F(InputEffect, StartedEffectsDriveTheMotorsUntilStopped) {
    Attach({1});
    XboxPad* pad = Pad(1);
    XboxEffect* effect = pad->CreateEffect(nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(pad->GetEffect(), effect);
    EXPECT_EQ(effect->GetDevice(), pad);
    EXPECT_TRUE(effect->IsInUse());
    // Starts from values that differ from the expected 65535 and 0, so both checks below prove
    // that GetParams wrote the defaults used for null parameters.
    EffectParams params{1, 1};
    effect->GetParams(&params);
    EXPECT_EQ(params.mLeftMotorSpeed, 65535u);
    EXPECT_EQ(params.mRightMotorSpeed, 0u);
    // A null target has to be tolerated; returning normally is the whole check.
    effect->GetParams(nullptr);
    // Made, not started.
    EXPECT_EQ(effect->GetStatus(), 0);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{0}, uint16_t{0}));

    EXPECT_EQ(effect->Start(), 1);
    EXPECT_EQ(effect->GetStatus(), 1);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{65535}, uint16_t{0}));
    EXPECT_EQ(effect->GetRumbleRecord().status, pads::kRumbleDone);

    // New parameters reach a playing effect's motors at once, cut to 16 bits.
    EffectParams strong{0x12345, 7};
    effect->SetParams(&strong);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{0x2345}, uint16_t{7}));
    // Null parameters change nothing. The value read back is the full 0x12345, so the cut to
    // 0x2345 applies to what is sent to the motors, not to what is stored.
    effect->SetParams(nullptr);
    effect->GetParams(&params);
    EXPECT_EQ(params.mLeftMotorSpeed, 0x12345u);

    EXPECT_EQ(effect->Stop(), 1);
    EXPECT_EQ(effect->GetStatus(), 0);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{0}, uint16_t{0}));
    // Stopped: kept for the next start, not sent.
    EffectParams soft{100, 200};
    effect->SetParams(&soft);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_EQ(effect->Start(), 1);
    EXPECT_EQ(Motors(1), std::make_pair(uint16_t{100}, uint16_t{200}));
    EXPECT_TRUE(Aborts().empty());
}

TEST_F(InputEffect, NothingIsSentOnceThePadIsGone) {
    Attach({0});
    EffectParams params{500, 600};
    XboxEffect* effect = Pad(0)->CreateEffect(&params);
    ASSERT_NE(effect, nullptr);
    pads::RemovePad(0);
    // The pad learns of the removal in Update; after it, Start and Stop answer 0 where they
    // answered 1 on an attached pad.
    input->Update();
    EXPECT_EQ(effect->Start(), 0);
    EXPECT_EQ(effect->GetStatus(), 0);
    EXPECT_EQ(effect->Stop(), 0);
    // A detached pad gets no new effect.
    EXPECT_EQ(Pad(0)->CreateEffect(nullptr), nullptr);
    // The one print belongs to the refused CreateEffect, so the failed Start and Stop are silent.
    EXPECT_EQ(s_prints.size(), 1u);
}

TEST_F(InputEffect, ThePadsShareTheTableAndAPadReusesItsOwnEffect) {
    // Has to be set before Attach, which creates the interface from the options.
    options.mNumEffects = 2;
    Attach({0, 1, 2});
    XboxInterface* created = static_cast<XboxInterface*>(input);
    XboxEffect* first = Pad(0)->CreateEffect(nullptr);
    XboxEffect* second = Pad(1)->CreateEffect(nullptr);
    EXPECT_EQ(first, created->GetEffectAt(0));
    EXPECT_EQ(second, created->GetEffectAt(1));
    EXPECT_TRUE(Aborts().empty());

    // A third pad finds the table full.
    EXPECT_EQ(Pad(2)->CreateEffect(nullptr), nullptr);
    EXPECT_THAT(Aborts(), ElementsAre("Error: effect table overflow!\n"));
    EXPECT_EQ(Pad(2)->GetEffect(), nullptr);

    // Asking again gives the pad back its own slot, never an overflow.
    recorder.aborts.clear();
    EffectParams params{9, 9};
    // Both slots are still taken at this point, so looking for a free one would overflow; the
    // pad's present effect must be found first.
    EXPECT_EQ(Pad(1)->CreateEffect(&params), second);
    EXPECT_EQ(Pad(1)->CreateEffect(nullptr), second);
    EXPECT_TRUE(Aborts().empty());

    // A released effect is free for another pad.
    first->Release();
    EXPECT_FALSE(first->IsInUse());
    EXPECT_EQ(Pad(2)->CreateEffect(nullptr), first);
    EXPECT_EQ(first->GetDevice(), Pad(2));
}

TEST_F(InputEffect, ReleasingTheInterfaceStopsPlayingEffects) {
    Attach({0, 3});
    XboxEffect* effect = Pad(3)->CreateEffect(nullptr);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->Start(), 1);
    // Shows the motor running beforehand, so the zero speeds after the release are a real change.
    ASSERT_EQ(Motors(3).first, 65535);
    EXPECT_EQ(input->Release(), 0u);
    input = nullptr;
    // Read from the port, because the effect was freed together with the interface.
    EXPECT_EQ(Motors(3), std::make_pair(uint16_t{0}, uint16_t{0}));
    EXPECT_FALSE(pads::IsPortOpen(3));
    EXPECT_FALSE(pads::IsPortOpen(0));
    EXPECT_TRUE(allocator.blockSizes.empty());
}

}  // namespace
