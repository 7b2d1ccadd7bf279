// The screen effects' ramps and the manager's ticks and links, and their
// draws on the software device through the effects' render hook, against
// hand-computed pixels of the camera's 64 x 64 window (background 0x102040).
#include "framework/modules/videomanager/screenfademanager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "pyra/src/vfxmanager.h"
#include "tests/pyra/src/effectdrawfixture.h"

namespace {

// Tests timed screen effects in two ways: by their state after ticks of a chosen length, and by
// the pixels they leave on a cleared camera. Tick writes the global game delta and sends the
// running-tick message, which reaches the manager while it is linked. Draw clears the image to
// this colour and calls the render hook directly, so drawing does not depend on the links.
// Starting an effect makes the manager link itself, and the tick that finds no effect active
// unlinks it.
constexpr uint32_t kBackground = 0xFF102040;

class ScreenFadeTest : public test::EffectDrawTest {
protected:
    // The two messages are registered before the manager exists, as starting an effect links it to
    // them.
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartBackEnd());
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        CEventHandler::RegisterMsg(iMsgRunningTick, "iMsgRunningTick", nullptr);
        CEventHandler::RegisterMsg(iMsgDoRender, "iMsgDoRender", nullptr);
        Rasterise();
        manager = new ScreenFadeManager;
    }
    // Mirrors SetUp: the manager goes while its messages are still registered. Deleting null is
    // fine for the test that has already deleted it. The game delta is global, so it is put back
    // to 0.
    void TearDown() override {
        delete manager;
        CEventHandler::UnRegisterMsg(iMsgDoRender);
        CEventHandler::UnRegisterMsg(iMsgRunningTick);
        CEventHandler::Close();
        g_gameTime.gameDeltaSeconds = 0.0f;
        StopBackEnd();
        test::EffectDrawTest::TearDown();
    }
    static void Tick(float dt) {
        g_gameTime.gameDeltaSeconds = dt;
        CMsg msg(iMsgRunningTick);
        CEventHandler::SendMsg(msg);
    }
    // Clearing first means a frame shows one call of the hook and nothing from an earlier Draw.
    // The ASSERT just leaves this helper, not the test.
    void Draw() {
        QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
        VFXRenderHook hook = VFXGetRenderHook();
        ASSERT_NE(hook, nullptr);
        hook(camera);
    }

    ScreenFadeManager* manager = nullptr;
};

TEST_F(ScreenFadeTest, EffectsStartWithTheirDefaultsAndTheHookComesAndGoes) {
    ScreenEffect* const effects[] = {&manager->GetLetterbox(), &manager->GetFade(), &manager->GetBlur(),
                                     &manager->GetBloom(), &manager->GetSecondBloom()};
    for (int i = 0; i < 5; ++i) {
        const ScreenEffect& e = *effects[i];
        EXPECT_FALSE(e.IsActive()) << i;
        EXPECT_TRUE(e.GetHold()) << i;
        EXPECT_EQ(e.GetDirection(), 0u) << i;
        EXPECT_EQ(e.GetDuration(), 1.0f) << i;
        EXPECT_EQ(e.GetAmount(), 1.0f) << i;
        // The first two, letterbox and fade, start black; blur and both blooms start white.
        const uint8_t grey = i < 2 ? 0 : 255;
        EXPECT_EQ(e.GetColour()[0], grey) << i;
        EXPECT_EQ(e.GetColour()[2], grey) << i;
        EXPECT_EQ(e.GetColour()[3], 255) << i;
    }
    EXPECT_EQ(manager->GetSecondBloom().GetParameter(), 10.0f);
    EXPECT_FALSE(manager->IsLinked());
    EXPECT_NE(VFXGetRenderHook(), nullptr);
    delete manager;
    // Nulled so that TearDown does not delete the manager twice.
    manager = nullptr;
    EXPECT_EQ(VFXGetRenderHook(), nullptr);
}

TEST_F(ScreenFadeTest, TheLevelFollowsTheRampAndItsDirection) {
    // Over a duration of 2 the level is elapsed / 2, capped at 1, and direction 1 turns it round:
    // 0.5 gives 0.25 forwards and 0.75 backwards. Direction 7 is read at the midpoint, where both
    // ways give 0.5.
    struct Case {
        uint32_t direction;
        float elapsed;
        float want;
    } cases[] = {{0, 0.0f, 0.0f}, {0, 0.5f, 0.25f}, {0, 2.0f, 1.0f}, {0, 3.0f, 1.0f},
                 {1, 0.0f, 1.0f}, {1, 0.5f, 0.75f}, {1, 2.0f, 0.0f}, {7, 1.0f, 0.5f}};
    ScreenEffect& fade = manager->GetFade();
    EXPECT_EQ(fade.GetLevel(), 0.0f) << "inactive";
    for (const Case& c : cases) {
        // Start sets the elapsed time back to 0, so the cases do not add up.
        fade.Start(2.0f);
        fade.SetDirection(c.direction);
        fade.Advance(c.elapsed);
        EXPECT_FLOAT_EQ(fade.GetLevel(), c.want) << c.direction << " at " << c.elapsed;
    }
}

TEST_F(ScreenFadeTest, StartLinksReleaseRampsOutAndTheFirstIdleTickUnlinks) {
    ScreenEffect& blur = manager->GetBlur();
    // Releasing an idle effect must leave its direction alone, or its next start could run
    // backwards.
    blur.Release(1.0f);  // not active: nothing
    EXPECT_FALSE(blur.IsActive());
    EXPECT_EQ(blur.GetDirection(), 0u);

    blur.Start(0.5f);
    EXPECT_TRUE(manager->IsLinked());
    EXPECT_TRUE(manager->IsLinkedToMsg(iMsgRunningTick));
    EXPECT_EQ(manager->GetLinkPriority(iMsgDoRender), 0x8000u);
    Tick(0.5f);
    // A full second on a half-second ramp: hold, on by default, keeps the effect active at level
    // 1.
    Tick(0.5f);
    EXPECT_TRUE(blur.IsActive()) << "held at its end";
    EXPECT_FLOAT_EQ(blur.GetLevel(), 1.0f);

    // Release clears hold, turns the direction and restarts the clock, so the level now falls from
    // 1 to 0 in one second.
    blur.Release(1.0f);
    EXPECT_FALSE(blur.GetHold());
    EXPECT_EQ(blur.GetDirection(), 1u);
    EXPECT_EQ(blur.GetElapsed(), 0.0f);
    // Reaching the duration exactly does not end the effect; the next tick finds it over, and the
    // manager unlinks in that same tick.
    Tick(1.0f);
    EXPECT_TRUE(blur.IsActive()) << "at its end";
    EXPECT_TRUE(manager->IsLinked());
    Tick(0.1f);
    EXPECT_FALSE(blur.IsActive()) << "the first tick after its duration";
    EXPECT_FALSE(manager->IsLinked());
    EXPECT_FALSE(manager->IsLinkedToMsg(iMsgDoRender));
}

TEST_F(ScreenFadeTest, OnlyTheFirstActiveEffectAdvancesOnATick) {
    ScreenEffect& letterbox = manager->GetLetterbox();
    ScreenEffect& fade = manager->GetFade();
    letterbox.Start(1.0f);
    // Hold is turned off so that the letterbox can end; a held one would stay active and keep the
    // fade waiting.
    letterbox.SetHold(false);
    fade.Start(2.0f);
    Tick(0.5f);
    Tick(0.5f);
    // Both ticks went to the letterbox, which comes before the fade in the manager's order.
    EXPECT_EQ(letterbox.GetElapsed(), 1.0f);
    EXPECT_EQ(fade.GetElapsed(), 0.0f);
    // The letterbox ends and reports inactive, so the fade moves on the
    // same tick.
    Tick(0.5f);
    EXPECT_FALSE(letterbox.IsActive());
    EXPECT_EQ(fade.GetElapsed(), 0.5f);
}

TEST_F(ScreenFadeTest, AFadeDrawsItsColourAtItsLevelAndStopsDrawingWhenItEnds) {
    ScreenEffect& fade = manager->GetFade();
    fade.SetColour(255, 0, 0, 255);
    fade.Start(2.0f);
    Draw();
    EXPECT_EQ(Frame().pixels[0], kBackground) << "level 0 draws nothing";

    // Red at alpha 0.25 (byte 63): 255 a + 16 (1 - a), 32 (1 - a), 64 (1 - a).
    Tick(0.5f);
    Draw();
    // 63 / 255 is 0.247: red 63 + 12 = 75 (4B), green 24 (18), blue 48 (30).
    ExpectPixel(Frame().pixels[32 * 64 + 32], 0xFF4B1830, "a quarter in");

    // 0.5 + 1.5 reaches the duration of 2, so the level is 1 and the background is fully covered.
    Tick(1.5f);
    Tick(0.5f);  // held at its end
    Draw();
    ExpectPixel(Frame().pixels[32 * 64 + 32], 0xFFFF0000, "held at its end");

    // The ramp is already over, so without hold the next tick ends the effect.
    fade.SetHold(false);
    Tick(0.5f);
    EXPECT_FALSE(fade.IsActive());
    Draw();
    EXPECT_EQ(Frame().pixels[32 * 64 + 32], kBackground);
}

TEST_F(ScreenFadeTest, ALetterboxAtLevelOneDrawsBarsOfAnEighthOfTheHeight) {
    ScreenEffect& letterbox = manager->GetLetterbox();
    letterbox.Start(1.0f);
    Tick(1.0f);
    Draw();
    const test::Image frame = Frame();
    for (int32_t y = 0; y < 64; ++y) {
        // 64 / 8 is 8 rows for each bar: 0 to 7 and 56 to 63.
        const bool bar = y < 8 || y >= 56;
        EXPECT_EQ(frame.pixels[y * 64 + 20], bar ? 0xFF000000u : kBackground) << "row " << y;
    }
}

}  // namespace

namespace {

TEST_F(ScreenFadeTest, ABloomAddsTheGlowAndTheSecondBloomDrawsNothing) {
    // A uniform 0x102040 blurs to itself; white at the bloom's full level
    // adds it once more.
    ScreenEffect& bloom = manager->GetBloom();
    bloom.Start(1.0f);
    Tick(1.0f);
    Draw();
    // Each channel doubles: 10 + 10 = 20, 20 + 20 = 40, 40 + 40 = 80 in hex.
    ExpectPixel(Frame().pixels[30 * 64 + 30], 0xFF204080, "glow");
    bloom.SetAmount(0.0f);  // no level left to draw
    Draw();
    EXPECT_EQ(Frame().pixels[30 * 64 + 30], kBackground);

    // With the first bloom off, the tick goes to the second and takes it to level 1, so the
    // unchanged background is not just the result of a zero level.
    bloom.SetActive(false);
    manager->GetSecondBloom().Start(1.0f);
    Tick(1.0f);
    Draw();
    EXPECT_EQ(Frame().pixels[30 * 64 + 30], kBackground);
}

}  // namespace
