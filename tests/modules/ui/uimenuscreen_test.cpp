// Menu screens over a started player: the grid selection under the
// direction buttons, activation and going back, the options a script
// passes, the maximum index and the video-close callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/ui/uiscreenmanager.h"
#include "tests/lumo_layer/lumoscreenfixture.h"
#include "tests/support/configuration.h"

namespace {

// Logs each event as "<name>:<index>" and its own deletion as "gone".
class RecordingEvents : public UIMenuEvents {
public:
    // The log is borrowed, not copied. The string must outlive the receiver, because the
    // destructor still appends to it.
    explicit RecordingEvents(std::string* log) : m_log(log) {}
    // Writing to the shared log puts the deletion in sequence with the events, so a test can tell
    // which calls came before the receiver was destroyed and which after.
    ~RecordingEvents() override { *m_log += "gone "; }
    int32_t OnSelect(int32_t i) override { return Log("select", i); }
    int32_t OnDeselect(int32_t i) override { return Log("deselect", i); }
    int32_t OnActivate(int32_t i) override { return Log("activate", i); }
    int32_t OnDeactivate(int32_t i) override { return Log("deactivate", i); }
    int32_t OnCloseChild() override { return Log("closechild", 0); }

private:
    // Every entry ends in a space, so expected strings need that trailing space too. The result is
    // 0 for every event.
    int32_t Log(const char* what, int32_t i) {
        *m_log += std::string(what) + ":" + std::to_string(i) + " ";
        return 0;
    }
    std::string* m_log;
};

// These numbers are passed to HandleInput as they stand. ACCEPT must stay 6, the value the
// script's "ACCEPT" name is expected to resolve to further down.
enum : uint32_t { LEFT = 2, RIGHT = 3, UP = 4, DOWN = 5, ACCEPT = 6, CANCEL = 7 };

class MenuScreenTest : public test::LumoScreenTest {
protected:
    // Closing is queued, so the order matters: close what is still visible, tick to let the
    // closing steps run, drop the references taken in Menu(), and only then let the base fixture
    // stop. The fixture's own reference keeps each pointer valid until the Release loop.
    void BeforeStop() override {
        for (UIMenuScreen* menu : menus)
            if (menu->GetState() == LumoScreen::STATE_VISIBLE) menu->Close(LumoScreen::CLOSE_UNLOAD);
        for (int i = 0; i < 4; ++i) Tick();
        for (UIMenuScreen* menu : menus) menu->Release();
        menus.clear();
        LumoScreenTest::BeforeStop();
    }
    // A held menu without a movie, its script methods registered.
    UIMenuScreen* Menu() {
        auto* menu = new UIMenuScreen("");
        // This reference is paired with the Release in BeforeStop, so a test can still query a
        // menu after it has closed.
        menu->AddRef();
        menu->RegisterScriptMethods();
        menus.push_back(menu);
        return menu;
    }
    // A shown menu with the options and a recording receiver; the log starts empty.
    UIMenuScreen* Shown(int32_t rows, int32_t cols, uint32_t flags, int32_t activate = ACCEPT,
                        int32_t deactivate = CANCEL) {
        // The options go in before Open so that the receiver is present for the first selection,
        // which arrives with the tick. The check is an EXPECT because the fatal ASSERT macros
        // cannot be used in a function that returns a value.
        UIMenuScreen* menu = Menu();
        // The menu takes over the receiver and deletes it when it is replaced, so the test keeps
        // no pointer to it.
        menu->SetOptions(rows, cols, new RecordingEvents(&log), activate, deactivate, flags);
        menu->Open(nullptr, "menu");
        Tick();
        EXPECT_EQ(Log(), "select:0 ");
        return menu;
    }
    // Input goes straight to the given menu as controller 0, without a tick. Selection changes are
    // therefore visible right after the call, and other open menus do not receive the presses.
    static void Press(UIMenuScreen* menu, const std::vector<uint32_t>& buttons) {
        for (uint32_t b : buttons) menu->HandleInput(0, b);
    }
    // Looks the method up as a member of the menu, the way a script reaches it, so a method that
    // was not registered fails here under its name. The second null test is needed because
    // EXPECT_NE does not stop the function.
    LumoValue* Script(UIMenuScreen* menu, const char* method, const std::vector<LumoValue*>& args) {
        auto* function = static_cast<LumoNativeFunction*>(menu->GetMember(method));
        EXPECT_NE(function, nullptr) << method;
        return function != nullptr ? CallNative(function->GetCallback(), menu, args) : nullptr;
    }
    // Only the listed members are set. Leaving one out lets a test check what the menu reads for a
    // missing option.
    static LumoValue* Options(const std::vector<std::pair<const char*, LumoValue*>>& members) {
        LumoObject* options = LumoNewObject();
        for (const auto& [name, value] : members) {
            const ZuString key(name);
            options->SetMember(&key, value);
        }
        return options;
    }

    // One reference is held for each entry, from Menu() until BeforeStop.
    std::vector<UIMenuScreen*> menus;
};

TEST_F(MenuScreenTest, DirectionButtonsWrapOrClampAndMovesPastTheMaximumAreRefused) {
    // The setup presses bring the menu to a starting entry and their events are thrown away. Only
    // the events of the moves are compared.
    struct Case {
        const char* what;
        int32_t rows, cols;
        uint32_t flags;
        int32_t max;  // 0: the whole grid
        std::vector<uint32_t> setup, moves;
        // Entries count row by row, as row * cols + column. In the 3x2 grid, going up from entry 0
        // lands on row 2, column 0, which is 2 * 2 + 0 = 4.
        int32_t index;
        const char* events;
    };
    // A refused move logs nothing. In the 3x3 grid with 7 entries, two downs reach entry 6; right
    // would be entry 7, which is not below 7. The following up gives 3, not 4, which shows that
    // the refused move did not leave the column at 1.
    const Case cases[] = {
        {"1x3 right from column 2 wraps to 0", 1, 3, 0, 0, {RIGHT, RIGHT}, {RIGHT}, 0, "deselect:2 select:0 "},
        {"1x3 clamped stays at column 2", 1, 3, UIMenuScreen::FLAG_CLAMP_COLS, 0, {RIGHT, RIGHT}, {RIGHT}, 2, ""},
        {"left from column 0 wraps to the last", 1, 3, 0, 0, {}, {LEFT}, 2, "deselect:0 select:2 "},
        {"up from row 0 wraps to the last row", 3, 2, 0, 0, {}, {UP}, 4, "deselect:0 select:4 "},
        {"rows clamp on their own", 3, 2, UIMenuScreen::FLAG_CLAMP_ROWS, 0, {}, {UP, LEFT}, 1, "deselect:0 select:1 "},
        {"3x3 with 7 entries: right from 6 is refused", 3, 3, 0, 7, {DOWN, DOWN}, {RIGHT}, 6, ""},
        {"a refused move leaves the position at the selected entry", 3, 3, 0, 7, {DOWN, DOWN}, {RIGHT, UP}, 3,
         "deselect:6 select:3 "},
        {"other buttons move nothing", 2, 2, 0, 0, {}, {0, 1, 8, 9}, 0, ""},
    };
    for (const Case& c : cases) {
        UIMenuScreen* menu = Shown(c.rows, c.cols, c.flags);
        // The limit is set before the setup presses, so they are subject to it as well.
        if (c.max != 0) menu->SetMaximumIndex(c.max);
        Press(menu, c.setup);
        // Reading the log empties it, which drops the setup's events.
        Log();
        Press(menu, c.moves);
        EXPECT_EQ(menu->GetIndex(), c.index) << c.what;
        EXPECT_EQ(Log(), c.events) << c.what;
    }
    // The streamed message is evaluated only when the check fails, and then element 0 exists.
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports[0].message;
}

TEST_F(MenuScreenTest, ActivateDeactivateAndDefaultBack) {
    UIMenuScreen* menu = Shown(1, 2, 0);
    // Right moves from entry 0 to 1, and both buttons then report entry 1, the current selection.
    // Without the default-back flag the deactivate button only notifies the receiver.
    Press(menu, {RIGHT, ACCEPT, CANCEL});
    EXPECT_EQ(Log(), "deselect:0 select:1 activate:1 deactivate:1 ");
    menu->OnChildClosed(menu);
    EXPECT_EQ(Log(), "closechild:0 ");

    // With "defaultBack" the deactivate button goes back (here: closes) and
    // the receiver hears nothing.
    UIMenuScreen* back = Shown(1, 2, UIMenuScreen::FLAG_DEFAULT_BACK);
    Press(back, {CANCEL});
    // The close started by the button is queued, so the state turns hidden only after a tick.
    Tick();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(back->GetState(), LumoScreen::STATE_HIDDEN);

    // The same button for both: reported, and activation wins.
    UIMenuScreen* same = Shown(1, 1, 0, ACCEPT, ACCEPT);
    Press(same, {ACCEPT});
    EXPECT_EQ(Log(), "activate:0 ");
    EXPECT_EQ(Messages(), test::Reported({"Menu options set with the same button for activate and deactivate"}));
}

TEST_F(MenuScreenTest, NewOptionsReplaceTheReceiverAndRevalidateThePosition) {
    UIMenuScreen* menu = Shown(2, 3, 0);
    // In a 2x3 grid this goes 0, 3, 4, 5, ending at row 1, column 2.
    Press(menu, {DOWN, RIGHT, RIGHT});
    EXPECT_EQ(menu->GetIndex(), 5);
    Log();
    // Open: the old receiver hears the entry deselected, then goes; the
    // kept position wraps into the smaller grid.
    menu->SetOptions(1, 2, new RecordingEvents(&log), ACCEPT, -1, 0);
    // The first deselect comes from the old receiver and the one after "gone" from the new. Row 1
    // and column 2 both lie outside the 1x2 grid and each wraps to 0. Wrapping the flat index 5
    // over two entries would have given 1 instead.
    EXPECT_EQ(Log(), "deselect:5 gone deselect:5 select:0 ");
    EXPECT_EQ(menu->GetIndex(), 0);
    // New options also reset the maximum to the whole new grid, 1 * 2.
    EXPECT_EQ(menu->GetMaximum(), 2);

    // A 1x5 menu at entry 4 limited to 2 entries selects entry 1 silently.
    UIMenuScreen* wide = Shown(1, 5, 0);
    // Left from column 0 wraps to column 4.
    Press(wide, {LEFT});
    Log();
    wide->SetMaximumIndex(2);
    EXPECT_EQ(wide->GetIndex(), 1);
    EXPECT_EQ(Log(), "");
    // The grid has five columns, but the limit of 2 is what stops the move from entry 1.
    Press(wide, {RIGHT});
    EXPECT_EQ(wide->GetIndex(), 1) << "entry 2 is past the maximum";

    // Below 1 is refused with a report and nothing changes.
    wide->SetMaximumIndex(0);
    EXPECT_EQ(wide->GetMaximum(), 2);
    EXPECT_EQ(wide->GetIndex(), 1);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // Element 0 is read only where checks are reported, so a build that records none does not
    // index an empty list.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "UIMenuScreen::SetMaximumIndex(0): a menu keeps at least one entry");
    }
}

TEST_F(MenuScreenTest, TheScriptsOptionsObjectSetsTheGridButtonsAndFlags) {
    UIMenuScreen* menu = Menu();
    EXPECT_TRUE(menu->GetListener().Wants(0, 0) == false && menu->GetEvents() == nullptr)
        << "no buttons and no receiver before the options";

    Script(menu, "SetMenuOptions",
           {Options({{"numColumns", LumoNewInteger(3)}, {"numRows", LumoNewInteger(0)},
                     {"path", LumoNewString("_level2.menu")}, {"activate", LumoNewString("ACCEPT")},
                     {"deactivate", LumoNewString("Back")}, {"clampRows", LumoNewBoolean(false)},
                     {"clampCols", LumoNewBoolean(true)}, {"defaultBack", LumoNewBoolean(true)}})});
    // The script asked for 0 rows; a grid has at least one.
    EXPECT_EQ(menu->GetRows(), 1);
    EXPECT_EQ(menu->GetCols(), 3);
    EXPECT_EQ(menu->GetActivate(), 6);
    EXPECT_EQ(menu->GetDeactivate(), -1) << "an unknown name binds nothing";
    EXPECT_EQ(menu->GetFlags(), UIMenuScreen::FLAG_CLAMP_COLS | UIMenuScreen::FLAG_DEFAULT_BACK);
    // This reference is used again after the second SetMenuOptions, so the later checks read the
    // menu's updated listener.
    const LumoScreenListener& listener = menu->GetListener();
    EXPECT_TRUE(listener.Wants(0, LEFT) && listener.Wants(0, RIGHT) && listener.Wants(0, ACCEPT));
    EXPECT_FALSE(listener.Wants(0, UP) || listener.Wants(0, DOWN)) << "no rows: no up and down";
    EXPECT_FALSE(listener.Wants(1, ACCEPT)) << "controller 0 only";
    auto* events = dynamic_cast<UIMenuScriptEvents*>(menu->GetEvents());
    // This must be fatal, since the pointer is dereferenced next.
    ASSERT_NE(events, nullptr);
    EXPECT_STREQ(events->GetScriptPath(), "_level2.menu");
    EXPECT_EQ(Messages(), test::Reported({"Failed to lookup event Back for UI Menu"}));

    // Missing members read as 0, "" and false; the names are matched with case.
    Script(menu, "SetMenuOptions", {Options({{"activate", LumoNewString("accept")}, {"deactivate", LumoNewString("")}})});
    EXPECT_EQ(menu->GetRows(), 1);
    EXPECT_EQ(menu->GetCols(), 1);
    // "accept" differs from "ACCEPT" only in case, and that is enough for it to bind nothing.
    EXPECT_EQ(menu->GetActivate(), -1);
    EXPECT_EQ(menu->GetFlags(), 0u);
    EXPECT_FALSE(listener.Wants(0, LEFT) || listener.Wants(0, ACCEPT));
    // The reports were not cleared in between: one is from "Back" in the first call and one from
    // "accept" in the second.
    EXPECT_EQ(asserts.reports.size(), test::Reported(2)) << "\"\" is no button and no failure";

    Script(menu, "SetMaximumIndex", {LumoNewInteger(1)});
    EXPECT_EQ(menu->GetMaximum(), 1);
}

TEST_F(MenuScreenTest, TheMovieCallbackFiresOncePerSetCallback) {
    UIMenuScreen* menu = Menu();
    Script(menu, "SetMovieCallback", {LumoNewString("first")});
    // The second call replaces the function name of the first while the callback stays armed.
    Script(menu, "SetMovieCallback", {LumoNewString("OnVideoDone")});
    EXPECT_TRUE(menu->GetMovieCallback().IsArmed());
    EXPECT_STREQ(menu->GetMovieCallback().GetFunction(), "OnVideoDone");

    CEventId videoClose;
    // The message is registered only after the callback was set, and the send below still reaches
    // it.
    CEventHandler::RegisterMsg(videoClose, "VideoClose", nullptr);
    EXPECT_TRUE(CEventHandler::SendMsgIfLinked(CMsg(videoClose, uintptr_t{1})));
    EXPECT_FALSE(menu->GetMovieCallback().IsArmed());
    // A link left over from the two SetMovieCallback calls would make this second send return
    // true.
    EXPECT_FALSE(CEventHandler::SendMsgIfLinked(CMsg(videoClose, uintptr_t{1}))) << "linked once, unlinked once";
    Script(menu, "SetMovieCallback", {LumoNewString("again")});
    EXPECT_TRUE(menu->GetMovieCallback().IsArmed());
    // The id is a local variable, so it is unregistered before it goes out of scope.
    CEventHandler::UnRegisterMsg(videoClose);
}

}  // namespace
