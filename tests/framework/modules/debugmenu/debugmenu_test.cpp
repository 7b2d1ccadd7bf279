// The debug menu page: the cursor, the pads (steps, repeat, the modifier),
// removal under the cursor and the layout drawn through a recording font
// manager.
#include "framework/modules/debugmenu/debugmenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "platform/input/pads.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

namespace pads = platform::input;

class DebugMenuPageTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        if (HasFatalFailure()) return;
        pads::ResetPads();
        input = std::make_unique<InputDeviceManager>(true);
        manager = std::make_unique<DebugMenuManager>(&allocator);
        fonts = std::make_unique<test::RecordingFontManager>(&allocator);
        pads::InsertPad(0);
        Frame(pads::PadState{});
    }
    void TearDown() override {
        fonts.reset();
        manager.reset();
        input.reset();
        pads::ResetPads();
        EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
        test::Toolkit2dTest::TearDown();
    }

    // One frame of pad 0 reading `state`.
    void Frame(const pads::PadState& state) {
        ASSERT_TRUE(pads::SetPadState(0, state));
        input->Update(0.0f);
    }
    static pads::PadState Digital(uint16_t buttons) {
        pads::PadState state;
        state.buttons = buttons;
        return state;
    }
    static pads::PadState Analog(uint32_t index, uint16_t buttons = 0) {
        pads::PadState state = Digital(buttons);
        state.analog[index] = 255;
        return state;
    }

    // A page of lines "0".."n-1" over one int each, on the stack.
    DebugMenu* OpenPage(uint32_t lines) {
        auto* page = new DebugMenu("Page");
        values.assign(lines, 5);
        for (uint32_t i = 0; i < lines; ++i)
            page->AddItem(new DebugMenuItemInt(std::to_string(i).c_str(), &values[i], 0, 100, 1, 0));
        manager->PushMenu(page);
        return page;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<DebugMenuManager> manager;
    std::unique_ptr<test::RecordingFontManager> fonts;
    std::vector<int32_t> values;
};

TEST_F(DebugMenuPageTest, TheCursorSkipsUnselectableLinesAndWraps) {
    struct Case {
        const char* kinds;
        uint32_t opened;          // after OnOpen
        uint32_t next, previous;  // from there
    };
    const Case cases[] = {
        {"cscs", 1, 3, 3},
        {"sss", 0, 1, 2},
        {"ccs", 2, 2, 2},  // the only selectable line keeps the cursor
        {"cc", 0, 0, 0},   // none at all: index 0 stays
        {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        bool flag = false;
        auto* page = new DebugMenu(c.kinds);
        for (size_t i = 0; c.kinds[i] != '\0'; ++i) {
            const std::string name = std::to_string(i);
            if (c.kinds[i] == 'c')
                page->AddItem(new DebugMenuItemComment(name.c_str(), 0));
            else
                page->AddItem(new DebugMenuItemBool(name.c_str(), &flag, 0));
        }
        page->OnOpen();
        EXPECT_EQ(page->GetCurrItemIndex(), c.opened) << c.kinds;
        page->SelectNextItem();
        EXPECT_EQ(page->GetCurrItemIndex(), c.next) << c.kinds;
        page->SelectPrevItem();
        page->SelectPrevItem();
        EXPECT_EQ(page->GetCurrItemIndex(), c.previous) << c.kinds;
        // An empty page or one of text ignores every step.
        if (c.kinds[0] == '\0' || std::string(c.kinds) == "cc") {
            EXPECT_FALSE(page->IncrementCurrentItem(1) || page->DecrementCurrentItem(1) || page->SelectCurrentItem());
        }
        page->OnClose();
        delete page;
    }
}

TEST_F(DebugMenuPageTest, PadsStepTheCursorLineAndAModifierStepsThirty) {
    DebugMenu* page = OpenPage(3);
    struct Step {
        pads::PadState state;
        uint32_t cursor;
        int32_t value0, value1;
    };
    const Step steps[] = {
        {Digital(pads::kButtonDpadRight), 0, 6, 5},
        {Digital(0), 0, 6, 5},
        {Digital(pads::kButtonDpadLeft), 0, 5, 5},
        {Digital(pads::kButtonDpadDown), 1, 5, 5},
        {Digital(0), 1, 5, 5},
        {Analog(pads::kAnalogRightTrigger), 1, 5, 5},  // the modifier alone does nothing
        {Analog(pads::kAnalogRightTrigger, pads::kButtonDpadRight), 1, 5, 35},
        {Analog(pads::kAnalogBlack), 1, 5, 35},
        {Analog(pads::kAnalogBlack, pads::kButtonDpadLeft), 1, 5, 5},
        {Analog(pads::kAnalogWhite), 1, 5, 5},
        {Analog(pads::kAnalogWhite, pads::kButtonDpadLeft), 1, 5, 0},
        {Digital(0), 1, 5, 0},
        {Analog(pads::kAnalogA), 1, 5, 1},  // A selects: one step up
        {Digital(pads::kButtonDpadUp), 0, 5, 1},
        {Digital(0), 0, 5, 1},
        {Digital(pads::kButtonDpadUp), 2, 5, 1},  // wraps
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        Frame(steps[i].state);
        page->HandleInput(0.0f);
        EXPECT_EQ(page->GetCurrItemIndex(), steps[i].cursor) << i;
        EXPECT_EQ(values[0], steps[i].value0) << i;
        EXPECT_EQ(values[1], steps[i].value1) << i;
    }
}

TEST_F(DebugMenuPageTest, AHeldButtonRepeatsAfterTheDelayThenOncePerTestAndAnotherTakesItOver) {
    DebugMenu* page = OpenPage(40);
    const uint16_t down = pads::kButtonDpadDown;
    // Frame times summed by the page: moves at the press, once past 0.3 s,
    // then each 0.06 s, one per frame even after a long frame.
    struct Step {
        uint16_t buttons;
        float frameTime;
        uint32_t cursor;
    };
    const Step steps[] = {
        {down, 0.0f, 1},    {down, 0.25f, 1},  // 0.25
        {down, 0.0f, 1},    {down, 0.0625f, 2},  // 0.3125 > 0.3
        {down, 0.0f, 2},    {down, 0.25f, 3},    // 0.5625 > 0.36: one step only
        {down, 0.0f, 4},    {down, 0.0f, 5},    {down, 0.0f, 6},  // past 0.42, 0.48, 0.54
        {down, 0.0f, 6},                           // 0.60 is not passed
        {static_cast<uint16_t>(pads::kButtonDpadUp | down), 0.0f, 5},  // up takes the repeat over
        {down, 1.0f, 5},                           // down does not repeat until pressed anew
        {0, 0.0f, 5},       {down, 0.0f, 6},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        Frame(Digital(steps[i].buttons));
        page->HandleInput(steps[i].frameTime);
        EXPECT_EQ(page->GetCurrItemIndex(), steps[i].cursor) << i;
    }
    // A negative frame time is reported.
    Frame(Digital(0));
    EXPECT_EQ(page->ReadPadAction(-1.0f), DebugMenu::ACTION_NONE);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"frameTime >= 0.0f", "frameTime >= 0.0f"}));
    asserts.reports.clear();
}

TEST_F(DebugMenuPageTest, BackPopsThePageUnlessItIsTheLastWhileTogglingIsDisabled) {
    manager->SetTopMenu(new DebugMenu("Main"));
    manager->PushMenu(manager->GetTopMenu());
    DebugMenu* page = OpenPage(1);
    Frame(Analog(pads::kAnalogB));
    page->HandleInput(0.0f);
    EXPECT_EQ(manager->GetCurrMenu(), manager->GetTopMenu());
    EXPECT_FALSE(page->IsOpen());
    manager->SetToggleEnabled(false);
    Frame(Digital(0));
    Frame(Analog(pads::kAnalogB));
    manager->GetTopMenu()->HandleInput(0.0f);
    EXPECT_EQ(manager->GetMenuStackSize(), 1u);
    delete page;  // not the top menu's: its owner is the test
}

TEST_F(DebugMenuPageTest, RemovingTheCursorLineClosesThePagesAboveAndMovesOn) {
    auto* top = new DebugMenu("Main");
    manager->SetTopMenu(top);
    bool flag = false;
    auto* sub = new DebugMenu("Streaming");
    sub->AddItem(new DebugMenuItemBool("deep", &flag, 0));
    auto* subItem = top->AddItem(new DebugMenuItemSubMenu(sub, 5));
    top->AddItem(new DebugMenuItemComment("text", 4));
    auto* after = top->AddItem(new DebugMenuItemBool("after", &flag, 3));
    manager->PushMenu(top);
    EXPECT_TRUE(top->SelectCurrentItem());  // opens "Streaming"
    ASSERT_EQ(manager->GetCurrMenu(), sub);

    // The sub-menu line goes with its page; the cursor passes the comment.
    top->RemoveItemByName("STREAMING", true);
    EXPECT_EQ(manager->GetCurrMenu(), top);
    EXPECT_EQ(manager->FindSubMenuItem("Streaming"), nullptr);
    EXPECT_EQ(top->GetCurrItem(), after);
    // The last selectable line removed: the cursor wraps to the first.
    auto* first = top->AddItem(new DebugMenuItemBool("first", &flag, 9));
    EXPECT_EQ(top->GetCurrItem(), top->GetItem(1));  // inserted above: the index stays, the highlight moves up
    top->SelectNextItem();
    ASSERT_EQ(top->GetCurrItem(), after);
    top->RemoveItem(after, true);
    EXPECT_EQ(top->GetCurrItem(), first);
    // Removing another line keeps the index.
    top->SelectNextItem();
    EXPECT_EQ(top->GetCurrItem(), first);  // the only selectable line
    top->RemoveItem(top->GetItem(1), true);
    EXPECT_EQ(top->GetCurrItemIndex(), 0u);
    (void)subItem;
}

TEST_F(DebugMenuPageTest, DeletingAPageOnTheStackTakesItAndThePagesAboveOff) {
    auto* top = new DebugMenu("Main");
    manager->SetTopMenu(top);
    auto* middle = new DebugMenu("Middle");
    auto* upper = new DebugMenu("Upper");
    auto* middleItem = new DebugMenuItemSubMenu(middle, 0);
    top->AddItem(middleItem);
    middle->AddItem(new DebugMenuItemSubMenu(upper, 0));
    manager->PushMenu(top);
    manager->PushMenu(middle);
    manager->PushMenu(upper);
    manager->SetToggleEnabled(false);  // whatever toggling says
    delete middleItem;  // deletes "Middle" and "Upper" while on the stack
    EXPECT_EQ(manager->GetMenuStackSize(), 1u);
    EXPECT_EQ(manager->GetCurrMenu(), top);
    EXPECT_EQ(manager->FindSubMenu("Upper"), nullptr);
}

// The page as drawn: "x,y scale colour text" lines.
TEST_F(DebugMenuPageTest, ThirtyLinesFitAtFontHeightFourHundredthsAndLongerPagesSplit) {
    fonts->fontHeight = 0.04f;
    DebugMenu* page = OpenPage(31);
    values[0] = 100;  // at its maximum: only the leading marker
    fonts->SetColour(7u);
    page->Draw();
    ASSERT_EQ(fonts->lines.size(), 4u + 2u * 30u);
    const std::vector<std::string> markers(fonts->lines.begin(), fonts->lines.begin() + 4);
    EXPECT_EQ(markers, (std::vector<std::string>{"0.655,0.883 0.6 4 Page 1 of 2", "0.045,0.883 0.6 4 Page 1 of 2",
                                                  "0.045,0.083 0.6 4 Page 1 of 2", "0.655,0.083 0.6 4 Page 1 of 2"}));
    EXPECT_EQ(fonts->lines[4], "0.045,0.892 0.6 14 0");
    EXPECT_EQ(fonts->lines[5], "0.655,0.892 0.6 14 . . 100");
    EXPECT_EQ(fonts->lines[6], "0.045,0.865 0.6 12 1");
    EXPECT_EQ(fonts->lines[7], "0.655,0.865 0.6 12 . . 5 . .");
    EXPECT_EQ(fonts->lines.back(), "0.655,0.126 0.6 12 . . 5 . .");

    // The cursor on line 31 shows the second screen page with that line only.
    page->SelectPrevItem();
    fonts->lines.clear();
    page->Draw();
    ASSERT_EQ(fonts->lines.size(), 6u);
    EXPECT_EQ(fonts->lines[0], "0.655,0.883 0.6 4 Page 2 of 2");
    EXPECT_EQ(fonts->lines[4], "0.045,0.892 0.6 14 30");

    // One line fewer fits on one screen page: no markers.
    page->RemoveItem(page->GetItem(0), true);
    fonts->lines.clear();
    page->Draw();
    EXPECT_EQ(fonts->lines.size(), 2u * 30u);
}

TEST_F(DebugMenuPageTest, UnselectableLinesAreGreyAndFontsOfNoOrHugeHeightAreSafe) {
    auto* page = new DebugMenu("Text");
    page->AddItem(new DebugMenuItemComment("only text", 0));
    page->AddItem(new DebugMenuItemSpacer(0));
    manager->PushMenu(page);
    fonts->fontHeight = 0.04f;
    page->Draw();
    EXPECT_EQ(fonts->lines, (std::vector<std::string>{"0.045,0.892 0.6 10 only text", "0.655,0.892 0.6 10 ",
                                                       "0.045,0.865 0.6 10 ", "0.655,0.865 0.6 10 "}));
    // No font: nothing is drawn and nothing divides by its height.
    fonts->lines.clear();
    fonts->fontHeight = 0.0f;
    page->Draw();
    EXPECT_TRUE(fonts->lines.empty());
    // A font taller than the screen still shows one line per screen page.
    fonts->fontHeight = 2.0f;
    page->Draw();
    ASSERT_EQ(fonts->lines.size(), 4u + 2u);
    EXPECT_NE(fonts->lines[0].find("Page 1 of 2"), std::string::npos);
    // An empty page draws nothing.
    fonts->lines.clear();
    manager->PopMenu();
    DebugMenu empty("Empty");
    empty.Draw();
    EXPECT_TRUE(fonts->lines.empty());
}

}  // namespace
