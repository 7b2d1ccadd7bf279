// The debug menu manager on the logic ticks and the full-screen render:
// Start toggling on virtual pads, paused mode while shown, the page stack,
// the sub-menu registry, and the drawing, through a recording font manager
// and read back from the software device.
#include "framework/modules/debugmenu/debugmenu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "platform/input/pads.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

namespace pads = platform::input;

// Counts the paused-mode requests.
class ModeWatch : public CEventHandler {
public:
    ModeWatch() { LinkMsg(iMsgSetPausedMode, nullptr); }
    ~ModeWatch() override { UnLinkMsg(iMsgSetPausedMode); }
    void HandleEvents(const CMsg&) override { ++pausedRequests; }
    int pausedRequests = 0;
};

class DebugMenuManagerTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        RegisterRenderMessages();
        MainLoop::Logic::SetRunningMode();
        MainLoop::Render::SetCamera(camera);
        pads::ResetPads();
        input = std::make_unique<InputDeviceManager>(true);
        manager = std::make_unique<DebugMenuManager>(&allocator);
        fonts = std::make_unique<test::RecordingFontManager>(&allocator);
        watch = std::make_unique<ModeWatch>();
        top = new DebugMenu("Main");
        manager->SetTopMenu(top);
        top->AddItem(new DebugMenuItemInt("value", &value, 0, 100, 1, 0));
        pads::InsertPad(0);
    }
    void TearDown() override {
        watch.reset();
        fonts.reset();
        manager.reset();
        input.reset();
        pads::ResetPads();
        MainLoop::Render::SetCamera(nullptr);
        MainLoop::Logic::ResetRunMode();
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
        test::Toolkit2dTest::TearDown();
    }

    // One logic tick of the current mode with pad `port` reading `buttons`
    // (and A or B when asked), as the logic poll sends it.
    void Tick(uint16_t buttons = 0, int analog = -1, uint32_t port = 0) {
        pads::PadState state;
        state.buttons = buttons;
        if (analog >= 0) state.analog[analog] = 255;
        ASSERT_TRUE(pads::SetPadState(port, state));
        CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
    }
    static bool Paused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }
    void Render(QvCamera* messageCamera) {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRenderFullScreen, messageCamera));
    }

    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<DebugMenuManager> manager;
    std::unique_ptr<test::RecordingFontManager> fonts;
    std::unique_ptr<ModeWatch> watch;
    DebugMenu* top = nullptr;
    int32_t value = 5;
};

TEST_F(DebugMenuManagerTest, StartOnAnyPadTogglesTheOpeningTickDoesNothingElseAndShownTicksPause) {
    for (uint32_t port = 1; port < 4; ++port) pads::InsertPad(port);
    Tick();
    for (uint32_t port = 0; port < 4; ++port) {
        // Start with right held: the menu opens, the page gets nothing.
        Tick(pads::kButtonStart | pads::kButtonDpadRight, -1, port);
        EXPECT_TRUE(manager->IsActive()) << port;
        EXPECT_EQ(manager->GetCurrMenu(), top);
        EXPECT_EQ(value, 5);
        EXPECT_FALSE(Paused());
        EXPECT_EQ(watch->pausedRequests, 0);
        // From the next tick on, paused on every tick; the page steps.
        Tick(0, -1, port);
        Tick(pads::kButtonDpadRight, -1, port);
        EXPECT_TRUE(Paused());
        EXPECT_EQ(watch->pausedRequests, 2);
        EXPECT_EQ(value, 6);
        Tick(pads::kButtonStart, -1, port);
        EXPECT_FALSE(manager->IsActive());
        EXPECT_FALSE(Paused());
        watch->pausedRequests = 0;
        value = 5;
    }
    // Running mode after closing, also when the game was paused before.
    Tick(0, -1, 3);
    MainLoop::Logic::SetPausedMode();
    Tick(pads::kButtonStart, -1, 3);
    Tick(0, -1, 3);
    Tick(pads::kButtonStart, -1, 3);
    EXPECT_FALSE(Paused());
}

TEST_F(DebugMenuManagerTest, ClosingKeepsTheStackAndBackingOutOfTheTopClosesAtTheEndOfTheTick) {
    bool flag = false;
    auto* game = new DebugMenu("Game");
    game->AddItem(new DebugMenuItemComment("text", 1));
    game->AddItem(new DebugMenuItemBool("a", &flag, 0));
    game->AddItem(new DebugMenuItemBool("b", &flag, 0));
    top->AddItem(new DebugMenuItemSubMenu(game, 1));  // above "value"
    Tick();
    Tick(pads::kButtonStart);
    Tick(0, pads::kAnalogA);  // opens "Game"
    Tick(pads::kButtonDpadDown);
    ASSERT_EQ(manager->GetCurrMenu(), game);
    EXPECT_EQ(game->GetCurrItemIndex(), 2u);
    Tick(pads::kButtonStart);
    EXPECT_FALSE(manager->IsActive());
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_EQ(manager->GetCurrMenu(), game);  // the same page, the cursor where it was
    EXPECT_EQ(game->GetCurrItemIndex(), 2u);

    top->SelectNextItem();  // the top menu's cursor away from its first line
    Tick(0, pads::kAnalogB);
    Tick();
    Tick(0, pads::kAnalogB);  // out of the top menu: closed at the end of the tick
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetMenuStackSize(), 0u);
    EXPECT_FALSE(Paused());
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_EQ(manager->GetCurrMenu(), top);
    EXPECT_EQ(top->GetCurrItemIndex(), 0u);  // reset on opening
}

// A Start press is the menu's only when no other reader has it: a press
// held for another reader (the screens' queue) waits, one that reader took
// toggles nothing, and one it hands on untaken toggles on the next update;
// a shown menu closes only on a press it takes.
TEST_F(DebugMenuManagerTest, AHeldPressWaitsAndOnlyAnUntakenOneToggles) {
    input->SetPressQueue([](uint8_t, uint16_t mask) { return mask == DebugMenuManager::BUTTON_START; });
    const auto press = [&] { return input->GetPress(0, DebugMenuManager::BUTTON_START); };
    const auto takenByTheQueue = [&] {
        EXPECT_TRUE(input->TakePress(0, press()));
        input->ReleasePress(0, press());
    };
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_TRUE(input->IsPressHeld(0, press()));
    Tick();
    EXPECT_FALSE(manager->IsActive()) << "held: the holder may still act on it";
    takenByTheQueue();
    Tick();
    EXPECT_FALSE(manager->IsActive()) << "the holder took it";
    Tick(pads::kButtonStart);
    input->ReleasePress(0, press());
    EXPECT_FALSE(manager->IsActive());
    Tick();
    EXPECT_TRUE(manager->IsActive()) << "handed on untaken: the next update takes it";
    EXPECT_FALSE(input->TakePress(0, press())) << "a press is taken once";

    Tick(pads::kButtonStart);
    takenByTheQueue();
    Tick();
    EXPECT_TRUE(manager->IsActive()) << "a press another reader took closes nothing";
    Tick(pads::kButtonStart);
    input->ReleasePress(0, press());
    Tick();
    EXPECT_FALSE(manager->IsActive());
    input->SetPressQueue(nullptr);
}

// Each press is decided once, when it is new: one made while toggling was
// off, or before the manager was made, opens nothing later, and is left to
// other readers.
TEST_F(DebugMenuManagerTest, APressIsDecidedOnceWhenTheMenuFirstSeesIt) {
    const auto press = [&] { return input->GetPress(0, DebugMenuManager::BUTTON_START); };
    manager->SetToggleEnabled(false);
    Tick();
    Tick(pads::kButtonStart);
    manager->SetToggleEnabled(true);
    Tick(pads::kButtonStart);
    EXPECT_FALSE(manager->IsActive());
    EXPECT_TRUE(input->TakePress(0, press())) << "passed over, not taken";

    manager.reset();
    Tick();
    Tick(pads::kButtonStart);
    manager = std::make_unique<DebugMenuManager>(&allocator);
    manager->SetTopMenu(new DebugMenu("Main"));
    Tick(pads::kButtonStart);
    EXPECT_FALSE(manager->IsActive()) << "older than the manager";
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_TRUE(manager->IsActive());
    manager->Close();
}

TEST_F(DebugMenuManagerTest, WithTogglingDisabledStartDoesNothingAndTheLastPageStays) {
    manager->SetToggleEnabled(false);
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_FALSE(manager->IsActive());
    manager->Open();  // code still opens
    EXPECT_TRUE(manager->IsActive());
    Tick();
    Tick(pads::kButtonStart);
    EXPECT_TRUE(manager->IsActive());
    Tick(0, pads::kAnalogB);
    EXPECT_EQ(manager->GetCurrMenu(), top);
    EXPECT_FALSE(manager->PopMenu());

    fonts->fontHeight = 0.04f;
    Render(camera);
    ASSERT_GE(fonts->lines.size(), 2u);
    EXPECT_EQ(fonts->lines[1], "0.045,0.059 0.6 7 Scroll: D-Pad     Select: A     Back: B");
    manager->Close();
    EXPECT_FALSE(manager->IsActive());
}

TEST_F(DebugMenuManagerTest, TheMenuDrawsItsPathHelpAndPageOnTheRenderCamera) {
    fonts->fontHeight = 0.04f;
    fonts->charWidth = 0.05f;  // "/Main" is 0.15 wide at scale 0.6
    Render(camera);
    EXPECT_TRUE(fonts->lines.empty());  // not shown: not linked
    manager->Open();
    auto* wide = new DebugMenu("Wide");
    top->AddItem(new DebugMenuItemSubMenu(wide, 0));
    QvCamera* other = MakeCamera(64, 64);
    Render(other);  // drawn with the render camera, not the message's
    EXPECT_EQ(fonts->camera, camera);
    EXPECT_EQ(fonts->lines, (std::vector<std::string>{
                                "0.045,0.931 0.6 7 /Main",
                                "0.045,0.059 0.6 7 Scroll: D-Pad     Select: A     Back: B     Exit: Start",
                                "0.045,0.892 0.6 14 value",
                                "0.655,0.892 0.6 14 . . 5 . .",
                                "0.045,0.865 0.6 12 Wide . . .",
                                "0.655,0.865 0.6 12 ",
                            }));

    // A path exactly as wide as the screen is drawn whole; wider, only the
    // current page follows ". ./".
    manager->PushMenu(wide);
    // "/Main/Wide" as wide as the screen, to the float's last place.
    fonts->charWidth = std::nextafter(1.0f / 6.0f, 0.0f);
    fonts->lines.clear();
    Render(camera);
    EXPECT_EQ(fonts->lines.at(0), "0.045,0.931 0.6 7 /Main/Wide");
    fonts->charWidth *= 1.01f;
    fonts->lines.clear();
    Render(camera);
    EXPECT_EQ(fonts->lines.at(0), "0.045,0.931 0.6 7 . ./Wide");

    // A null message camera or render camera draws nothing; no font, no text.
    fonts->lines.clear();
    Render(nullptr);
    MainLoop::Render::SetCamera(nullptr);
    Render(camera);
    MainLoop::Render::SetCamera(camera);
    fonts->fontHeight = 0.0f;
    Render(camera);
    EXPECT_TRUE(fonts->lines.empty());
}

TEST_F(DebugMenuManagerTest, TheDimmingBoxHalvesThePictureAndTheRenderStatesComeBack) {
    BeginGoldenView();
    QvCameraEndUpdate(goldenCamera);
    MainLoop::Render::SetCamera(goldenCamera);
    // The game's culling on: the 2D shapes face away, so the menu turns it off.
    const uintptr_t before[5] = {0, 1, 2, 1, 2};
    const QvRenderState states[5] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                     qvRENDERSTATEDESTBLEND, qvRENDERSTATECULLMODE};
    for (int i = 0; i < 5; ++i) QvRenderStateSet(states[i], reinterpret_cast<void*>(before[i]));
    manager->Open();
    Render(goldenCamera);  // no font: the box only
    const test::Image frame = GoldenFrame();
    ASSERT_EQ(frame.pixels.size(), 64u * 64u);
    // Black at alpha 128 over (0x10, 0x20, 0x40): each channel near half.
    for (uint32_t pixel : {frame.pixels[0], frame.pixels[64 * 32 + 32], frame.pixels.back()}) {
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 0x08, 1);
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 0x10, 1);
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 0x20, 1);
    }
    for (int i = 0; i < 5; ++i) {
        uintptr_t state = 99;
        QvRenderStateGet(states[i], &state);
        EXPECT_EQ(state, before[i]) << i;
    }
    MainLoop::Render::SetCamera(camera);
}

TEST_F(DebugMenuManagerTest, SubMenusAreFoundByWholeTitlesIgnoringCaseFirstRegisteredFirst) {
    auto* first = new DebugMenuItemSubMenu(new DebugMenu("Game"), 0);  // in no page yet
    EXPECT_EQ(manager->FindSubMenuItem("GAME"), first);
    EXPECT_EQ(manager->FindSubMenu("Gam"), nullptr);
    EXPECT_EQ(manager->FindSubMenu("Game "), nullptr);
    auto* second = new DebugMenuItemSubMenu(new DebugMenu("game"), 0);
    top->AddItem(second);
    EXPECT_EQ(manager->FindSubMenuItem("Game"), first);
    delete first;
    EXPECT_EQ(manager->FindSubMenuItem("Game"), second);
    EXPECT_EQ(manager->FindSubMenu("game"), second->GetSubMenu());
    manager->AddSubMenuItem(nullptr);
    manager->RemoveSubMenuItem(nullptr);  // not registered: nothing
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pSubMenu"}));
    asserts.reports.clear();
}

TEST_F(DebugMenuManagerTest, ANewTopMenuDeletesTheOldTreeAndEmptiesTheStackWhateverToggling) {
    auto* sub = new DebugMenu("Sub");
    top->AddItem(new DebugMenuItemSubMenu(sub, 0));
    manager->PushMenu(top);
    manager->PushMenu(sub);
    manager->SetToggleEnabled(false);
    DebugMenu elsewhere("Elsewhere");
    manager->CloseMenusAbove(&elsewhere);  // not on the stack: down to the last page
    EXPECT_EQ(manager->GetMenuStackSize(), 1u);
    EXPECT_FALSE(sub->IsOpen());
    manager->SetTopMenu(new DebugMenu("New"));
    EXPECT_EQ(manager->GetMenuStackSize(), 0u);
    EXPECT_EQ(manager->FindSubMenu("Sub"), nullptr);  // the old tree is gone

    // Opening with neither a stack nor a top menu asserts and opens empty,
    // closed again at the end of the next tick.
    manager->SetTopMenu(nullptr);
    manager->Open();
    EXPECT_TRUE(manager->IsActive());
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pNewMenu"}));
    asserts.reports.clear();
    Tick();
    EXPECT_FALSE(manager->IsActive());
    EXPECT_FALSE(Paused());
    // The first page pushed without a top menu becomes it, owned.
    auto* pushed = new DebugMenu("Pushed");
    manager->PushMenu(pushed);
    EXPECT_EQ(manager->GetTopMenu(), pushed);

    // Destroying the manager of a shown menu puts the game back in running
    // mode.
    manager->Open();
    Tick();
    EXPECT_TRUE(Paused());
    manager.reset();
    EXPECT_FALSE(Paused());
}

TEST_F(DebugMenuManagerTest, ASecondManagerIsReported) {
    auto* second = new DebugMenuManager(&allocator);
    delete second;
    manager.reset();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"!s_pSingleton", "s_pSingleton"}));
    asserts.reports.clear();
}

}  // namespace
