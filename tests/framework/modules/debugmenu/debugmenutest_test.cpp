// The menu's self test as a level entity: the pages it hangs under the root
// page, the lines that add and remove comments and NPC pages, and the
// teardown, read back through the manager.
#include "framework/modules/debugmenu/debugmenutest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/modules/debugmenu/debugmenu.h"
#include "modules/vehicleai/roadnetwork.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/recording.h"

namespace {

typedef std::vector<std::string> Lines;

// A page as the menu shows it: "> " before a line the cursor can reach,
// the value after a colon.
Lines Show(DebugMenu* page) {
    Lines lines;
    // A missing page gives the single line "no page", so a comparison with the expected lines
    // fails with readable text and null is not followed.
    if (page == nullptr) return {"no page"};
    for (uint32_t i = 0; i < page->GetNumItems(); ++i) {
        DebugMenuItem& item = *page->GetItem(i);
        // The item is updated before its label and value are read, so the text is that of the
        // item's state now. Show is therefore more than a read: the pairs test calls it once just
        // to have the items updated before it steps them.
        item.Update();
        String label, value;
        item.GetDisplayName(label);
        item.GetValueString(value);
        // A selectable item labelled "Time Scale" with the value "1.000" becomes "> Time Scale:
        // 1.000". An item with an empty value gets no colon, so a spacer comes out as an empty
        // string.
        std::string line = std::string(item.IsSelectable() ? "> " : "") + label.c_str();
        if (value.Length() > 0) line += std::string(": ") + value.c_str();
        lines.push_back(line);
    }
    return lines;
}

// Holds a manager with a small root page and creates the entity through the sim manager, as a
// level would. The entity's pages are reached by title through the manager, so the manager has to
// outlive each entity.
class DebugMenuSelfTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before anything is built on top.
        if (HasFatalFailure()) return;
        // Make names the class by this string in its packet, so the registration has to come
        // before the first Make.
        CClassFactory::Register("DebugMenuTest", CreateFromPacket<DebugMenuTest>, sizeof(DebugMenuTest));
        manager = std::make_unique<DebugMenuManager>(GetDefaultAllocator());
        manager->SetTopMenu(new DebugMenu("Main"));
        // A line of the test's own, which lets the teardown tests tell what the entity added to
        // the root page from what stood there before.
        manager->GetTopMenu()->AddItem(new DebugMenuItemComment("already here", 0));
    }
    void TearDown() override {
        // The entities go while the manager still exists, because their teardown looks up and
        // removes pages in it.
        sim->DeleteAllEntities();
        manager.reset();
        test::SimManagerTest::TearDown();
    }
    // Sends a creation packet for the instance (0xD, 0xE, 0, n) and looks the entity up again
    // under the same id. Two entities alive at once need different values of n; the same n can be
    // used again once the earlier entity is deleted.
    DebugMenuTest* Make(uint32_t n = 1) {
        test::AttributePacketBuilder b;
        b.Create("DebugMenuTest").Instance(Guid(0xD, 0xE, 0, n)).CreationFlags(1);
        Create(b);
        return Find<DebugMenuTest>(Guid(0xD, 0xE, 0, n));
    }
    // Goes by title alone. While two entities live, both sets carry the same titles and the first
    // set is the one found.
    DebugMenu* Page(const char* title) const { return manager->FindSubMenu(title); }
    // Selects the line of that name on the page; whether it acted.
    bool Pick(const char* title, const char* line) {
        DebugMenu* page = Page(title);
        // A missing page ends as a null item too, so the one expectation below covers both cases
        // and prints which title and line were asked for.
        DebugMenuItem* item = page != nullptr ? page->FindItem(line) : nullptr;
        EXPECT_NE(item, nullptr) << title << " / " << line;
        // A line that isn't there also returns false, but the expectation above has failed by
        // then, so an EXPECT_FALSE around Pick can't pass on a misspelt name.
        return item != nullptr && item->Select();
    }
    // The next random draw: below one half or not.
    static void NextDraw(bool low) {
        // Tries the counter values 0 to 1023 in turn until one gives a draw on the wanted side. A
        // draw of exactly 0.5 counts as high.
        for (uint32_t i = 0; i < 1024; ++i) {
            g_randomFloatCounter = i;
            if ((RandomFloat() < 0.5f) == low) {
                // The trial draw itself uses the counter, so it is set back to i and the code
                // under test gets the very draw that was just tried. Nothing else may draw in
                // between.
                g_randomFloatCounter = i;
                return;
            }
        }
        FAIL() << "the table has no draw " << (low ? "below" : "from") << " one half";
    }

    std::unique_ptr<DebugMenuManager> manager;
};

// The six example pages and then the page that lists them. The teardown tests walk this array to
// see that each one is gone, so a page added to the entity has to be added here too or its removal
// goes unchecked.
const char* const kTitles[] = {"Comments, Spacers, and Priorities", "Bool, Int, UInt, and Float Items",
                               "Functor Items",                     "Name + Value Pair Items",
                               "Adding and Removing Items",         "Adding and Removing Menus",
                               "DebugMenu Features"};

TEST_F(DebugMenuSelfTest, PagesStandAsTheyAreListed) {
    ASSERT_NE(Make(), nullptr);
    // The entity adds two lines to the root page, a spacer and the line that opens its features
    // page. A line that opens a page shows the page's title followed by " . . .".
    EXPECT_EQ(Show(manager->GetTopMenu()), (Lines{"already here", "", "> DebugMenu Features . . ."}));
    EXPECT_EQ(Show(Page("DebugMenu Features")),
              (Lines{"Here are some examples of what you can do with the", "DebugMenu System.", "",
                     "> Comments, Spacers, and Priorities . . .", "> Bool, Int, UInt, and Float Items . . .",
                     "> Functor Items . . .", "> Name + Value Pair Items . . .", "> Adding and Removing Items . . .",
                     "> Adding and Removing Menus . . ."}));
    EXPECT_EQ(Show(Page("Comments, Spacers, and Priorities")),
              (Lines{"This is an example of how to use comment and spacer items.", "It's pretty self explanatory.", "",
                     "This will appear at the bottom of the list due to its priority."}));
    EXPECT_EQ(Show(Page("Bool, Int, UInt, and Float Items")),
              (Lines{"This is an example of how to use bool, int, uint, and float items.",
                     "Use good min, max, & iterAmount values to make modifying", "numbers easy.", "",
                     "> Fun Factor: 8", "> Max Number of NPCs: 10", "> Player Run Speed: 300.000",
                     "> Time Scale: 1.000", "> God Mode: false", "",
                     "Here are non-mutable versions of the above items.", "", "Fun Factor: 8",
                     "Max Number of NPCs: 10", "Player Run Speed: 300.000", "Time Scale: 1.000", "God Mode: false"}));
    const Lines functors = Show(Page("Functor Items"));
    // Fatal, because the indexes and iterators below would run past the end of a shorter page.
    ASSERT_EQ(functors.size(), 16u);
    EXPECT_EQ(functors[2], "> Restart Map");
    EXPECT_EQ(functors[3], "> Exit Map");
    EXPECT_EQ(functors[6], "This is an example of how to create a load map menu w/ unary functors.");
    // Just the cursor mark is compared, so the label of this line can change without breaking the
    // test.
    EXPECT_EQ(functors[9].substr(0, 2), "> ") << "the made-up headquarters";
    // The last six lines, 10 to 15, are compared as one block.
    EXPECT_EQ((Lines(functors.begin() + 10, functors.end())),
              (Lines{"> Mount Doom", "> Pebble Beach", "", "", "Both VoidFunctors and UnaryFunctors are supported,",
                     "and they work with both Functions and Object::Method calls."}));
    EXPECT_EQ(Show(Page("Name + Value Pair Items")),
              (Lines{"This is an example of how to use Name/Value Pair items.",
                     "You won't loose type information by using this item.", "",
                     "Name + Value pairs with a user created typedef enum.", "> Game Mode: Deathmatch", "",
                     "This is a non-mutable version of the above.", "Game Mode: Deathmatch", "", "",
                     "Name + Value pairs with floats.", "> NPC Accuracy: Perfect shots", "",
                     "Here's what's actually happening to the variable.", "NPC Accuracy: 1.000"}));
    // With neither comment shown, the two spacers at 2 and 3 stand next to each other. The Red and
    // Blue comments later go in between them, at 3 and 4.
    EXPECT_EQ(Show(Page("Adding and Removing Items")),
              (Lines{"This is an example of how to add and remove items at sim time.",
                     "Priorities are used for each item so that we can order them nicely.", "", "", "> Hide Red",
                     "> Show Red", "> Hide Blue", "> Show Blue"}));
    // Fourteen lines without any NPC. Each spawned NPC adds one line between the spacers at 2 and
    // 3, which is why later tests expect 16 with two NPCs and 14 again after both are killed.
    EXPECT_EQ(Show(Page("Adding and Removing Menus")),
              (Lines{"This is an example of how to add and remove menus at sim time.",
                     "Priorities are used for each item so that we can order them nicely.", "", "", "> Kill NPC #1",
                     "> Spawn NPC #1", "> Kill NPC #2", "> Spawn NPC #2", "", "",
                     "So, for example, each NPC in the game could create their own",
                     "submenu inside the NPC menu where you could view & modify",
                     "their debug settings individually.  When they're killed, they",
                     "would remove their submenu themselves."}));
}

TEST_F(DebugMenuSelfTest, ValuesStepWithinTheirLimitsAndTheReadOnlyTwinsFollow) {
    ASSERT_NE(Make(), nullptr);
    DebugMenu* numbers = Page("Bool, Int, UInt, and Float Items");
    ASSERT_NE(numbers, nullptr);
    DebugMenuItem* timeScale = numbers->FindItem("Time Scale");
    ASSERT_NE(timeScale, nullptr);
    EXPECT_FALSE(timeScale->Increment(1)) << "1.0 is the maximum";
    // One step down takes 1.000 to 0.950. The return value tells whether the value changed, so the
    // refused step above returned false.
    EXPECT_TRUE(timeScale->Decrement(1));
    EXPECT_EQ(Show(numbers)[7], "> Time Scale: 0.950");
    // The read-only twin stands eight lines further down, at 15 for the line at 7, and has to show
    // the new value without being stepped itself.
    EXPECT_EQ(Show(numbers)[15], "Time Scale: 0.950");
    // The cursor never rests on the read-only half of the page.
    for (int i = 0; i < 40; ++i) {
        numbers->SelectNextItem();
        EXPECT_TRUE(numbers->GetCurrItem()->IsSelectable());
        // The selectable lines are 4 to 8, so 40 steps are far more than it takes to run through
        // all five and reach the end of them.
        EXPECT_LT(numbers->GetCurrItemIndex(), 9u);
    }

    DebugMenu* pairs = Page("Name + Value Pair Items");
    ASSERT_NE(pairs, nullptr);
    Show(pairs);  // drawn once, as the menu does before any step
    // Taken by its index, since the read-only line at 7 bears the same name.
    DebugMenuItem* gameMode = pairs->GetItem(4);
    // Two steps lead from Deathmatch to Hold the Fort, the last mode. The third is refused and
    // leaves the mode alone, as the lines read back below show.
    EXPECT_TRUE(gameMode->Increment(1));
    EXPECT_TRUE(gameMode->Increment(1));
    EXPECT_FALSE(gameMode->Increment(1)) << "no wrap past the last mode";
    DebugMenuItem* accuracy = pairs->FindItem("NPC Accuracy");
    ASSERT_NE(accuracy, nullptr);
    // The step goes to the neighbouring named value and not by a fixed amount: from Perfect shots
    // at 1.000 to Pretty good at 0.720.
    EXPECT_TRUE(accuracy->Decrement(1));
    const Lines shown = Show(pairs);
    EXPECT_EQ(shown[4], "> Game Mode: Hold the Fort");
    EXPECT_EQ(shown[7], "Game Mode: Hold the Fort");
    EXPECT_EQ(shown[11], "> NPC Accuracy: Pretty good");
    EXPECT_EQ(shown[14], "NPC Accuracy: 0.720");

    // The functor lines do nothing and say so.
    for (const char* line : {"Restart Map", "Exit Map", "Mount Doom", "Pebble Beach"})
        EXPECT_FALSE(Pick("Functor Items", line)) << line;
    // Reached by index, because the test doesn't spell out this line's label.
    EXPECT_FALSE(Page("Functor Items")->GetItem(9)->Select());
}

TEST_F(DebugMenuSelfTest, RedGoesByItselfAndBlueByName) {
    ASSERT_NE(Make(), nullptr);
    const char* page = "Adding and Removing Items";
    EXPECT_FALSE(Pick(page, "Hide Red")) << "nothing to hide";
    // Blue is shown before Red, yet Red stands above Blue in the list below: the priorities decide
    // the order, not the order of adding.
    EXPECT_TRUE(Pick(page, "Show Blue"));
    EXPECT_TRUE(Pick(page, "Show Red"));
    EXPECT_FALSE(Pick(page, "Show Red")) << "one Red comment at most";
    EXPECT_EQ(Show(Page(page)),
              (Lines{"This is an example of how to add and remove items at sim time.",
                     "Priorities are used for each item so that we can order them nicely.", "", "Red is best.",
                     "Blue rules.", "", "> Hide Red", "> Show Red", "> Hide Blue", "> Show Blue"}));
    EXPECT_TRUE(Pick(page, "Hide Blue"));
    EXPECT_FALSE(Pick(page, "Hide Blue"));
    // With Blue gone the second spacer moves up from 5 to 4, so an empty line at 4 shows that the
    // comment itself was removed.
    EXPECT_EQ(Show(Page(page))[4], "") << "Blue removed by its name in capitals";
    EXPECT_TRUE(Pick(page, "Hide Red"));
    // Back to the eight lines the page has with no comment shown.
    EXPECT_EQ(Page(page)->GetNumItems(), 8u);
}

TEST_F(DebugMenuSelfTest, NpcPagesComeAndGoWhicheverWayTheDrawGoes) {
    ASSERT_NE(Make(), nullptr);
    const char* page = "Adding and Removing Menus";
    // Spawned in reverse, so that the lines below show where each page lands: #2, spawned first,
    // stands at 3 and #1 at 4.
    EXPECT_TRUE(Pick(page, "Spawn NPC #2"));
    EXPECT_TRUE(Pick(page, "Spawn NPC #1"));
    EXPECT_FALSE(Pick(page, "Spawn NPC #1"));
    const Lines shown = Show(Page(page));
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown[3], "> NPC #2 . . .");
    EXPECT_EQ(shown[4], "> NPC #1 . . .");
    EXPECT_EQ(Show(Page("NPC #1")), (Lines{"> Run AI: true", "> Vision Enabled: true"}));

    // The NPC's page is open when it dies: the stack lets go of it.
    manager->PushMenu(Page(page));
    manager->PushMenu(Page("NPC #1"));
    // The low draw goes with NPC #1 and the high one with NPC #2, so both ways of removing an
    // NPC's line are run in one test.
    for (bool low : {true, false}) {
        NextDraw(low);
        const char* kill = low ? "Kill NPC #1" : "Kill NPC #2";
        EXPECT_TRUE(Pick(page, kill)) << kill;
        // The second kill finds no NPC left and says so by returning false.
        EXPECT_FALSE(Pick(page, kill)) << kill;
    }
    EXPECT_EQ(manager->FindSubMenuItem("NPC #1"), nullptr);
    EXPECT_EQ(manager->FindSubMenuItem("NPC #2"), nullptr);
    EXPECT_EQ(Page(page)->GetNumItems(), 14u);
    // Two pages were pushed and the NPC's was on top. Its death takes just that entry off, and the
    // page below becomes the current one again.
    ASSERT_EQ(manager->GetMenuStackSize(), 1u);
    EXPECT_EQ(manager->GetCurrMenu(), Page(page));
}

// Torn down with everything shown and its pages open, the test leaves no
// page, line or registration; the next one starts afresh.
TEST_F(DebugMenuSelfTest, TeardownLeavesNothingBehind) {
    ASSERT_NE(Make(), nullptr);
    for (const char* line : {"Show Red", "Show Blue"}) EXPECT_TRUE(Pick("Adding and Removing Items", line));
    for (const char* line : {"Spawn NPC #1", "Spawn NPC #2"}) EXPECT_TRUE(Pick("Adding and Removing Menus", line));
    // Four pages are opened one inside the other, the root page at the bottom. Three of them
    // belong to the entity, so a single entry must be left after the teardown.
    manager->PushMenu(manager->GetTopMenu());
    manager->PushMenu(Page("DebugMenu Features"));
    manager->PushMenu(Page("Adding and Removing Menus"));
    manager->PushMenu(Page("NPC #2"));

    // Deleted here and not left to TearDown, so that the manager can still be examined afterwards.
    sim->DeleteAllEntities();
    for (const char* title : kTitles) EXPECT_EQ(manager->FindSubMenuItem(title), nullptr) << title;
    for (const char* npc : {"NPC #1", "NPC #2"}) EXPECT_EQ(manager->FindSubMenuItem(npc), nullptr) << npc;
    EXPECT_EQ(Show(manager->GetTopMenu()), (Lines{"already here"}));
    EXPECT_EQ(manager->GetMenuStackSize(), 1u);
    EXPECT_EQ(manager->GetCurrMenu(), manager->GetTopMenu());

    // A new instance must start with nothing shown. If the first one's comments or NPCs were still
    // remembered, Show Red and Spawn NPC #1 below would return false.
    ASSERT_NE(Make(2), nullptr);
    EXPECT_EQ(Page("Adding and Removing Items")->GetNumItems(), 8u) << "no comment shown";
    EXPECT_EQ(Page("Adding and Removing Menus")->GetNumItems(), 14u) << "no NPC";
    EXPECT_TRUE(Pick("Adding and Removing Items", "Show Red"));
    EXPECT_TRUE(Pick("Adding and Removing Menus", "Spawn NPC #1"));
}

// A tree replaced while the test lives takes its pages, its root lines and
// the NPC's line along: its teardown and the NPC's, whichever way its draw
// goes, delete nothing a second time (ASan) and leave nothing registered.
TEST_F(DebugMenuSelfTest, ATreeReplacedFirstLeavesTheTeardownNothingToDeleteTwice) {
    for (bool low : {true, false}) {
        SCOPED_TRACE(low ? "the NPC's line looked up by name" : "the NPC's line deleted itself");
        ASSERT_NE(Make(), nullptr);
        EXPECT_TRUE(Pick("Adding and Removing Menus", "Spawn NPC #1"));
        // The old tree goes while the entity still lives, so the entity is left with pages that no
        // longer exist when its own teardown starts.
        manager->SetTopMenu(new DebugMenu("Main"));
        test::RecordingAssertHandler asserts;  // the teardown's checks find the pages gone
        // Set right before the deletion, because the NPC's teardown takes the next draw to choose
        // its way.
        NextDraw(low);
        sim->DeleteAllEntities();
        EXPECT_EQ(manager->FindSubMenuItem("NPC #1"), nullptr);
        for (const char* title : kTitles) EXPECT_EQ(manager->FindSubMenuItem(title), nullptr) << title;
        // The new root page was given no line of its own, so zero items means that the teardown
        // added and left nothing.
        EXPECT_EQ(manager->GetTopMenu()->GetNumItems(), 0u);
    }
}

TEST_F(DebugMenuSelfTest, ASecondInstanceReportsTheTitlesAndBuildsItsOwnSet) {
    ASSERT_NE(Make(1), nullptr);
    // Kept to tell the two sets apart by address once both carry the same titles.
    DebugMenu* first = Page("Functor Items");
    {
        test::RecordingAssertHandler asserts;
        ASSERT_NE(Make(2), nullptr);
        // One report for each title, the six example pages first and the features page last. The
        // reports don't stop the second entity from building its pages.
        EXPECT_EQ(asserts.Expressions(),
                  (Lines{"0 == debugMenuManager.FindSubMenu( \"Comments, Spacers, and Priorities\")",
                         "0 == debugMenuManager.FindSubMenu(\"Bool, Int, UInt, and Float Items\")",
                         "0 == debugMenuManager.FindSubMenu(\"Functor Items\")",
                         "0 == debugMenuManager.FindSubMenu(\"Name + Value Pair Items\")",
                         "0 == debugMenuManager.FindSubMenu(\"Adding and Removing Items\")",
                         "0 == debugMenuManager.FindSubMenu(\"Adding and Removing Menus\")",
                         "0 == debugMenuManager.FindSubMenu(\"DebugMenu Features\")"}));
    }
    EXPECT_EQ(Page("Functor Items"), first) << "the first set is found";
    // One line of the fixture's own plus a spacer and a features line from each entity: 1 + 2 + 2
    // = 5.
    EXPECT_EQ(Show(manager->GetTopMenu()).size(), 5u);
    // The first to go takes its own set; the second's teardown then finds
    // its pages again, without a report.
    delete Find<DebugMenuTest>(Guid(0xD, 0xE, 0, 1));
    EXPECT_NE(Page("Functor Items"), nullptr);
    // The pointer to the first page is dangling by now and is compared, not followed. The second
    // set was made while the first still lived, so its address has to differ.
    EXPECT_NE(Page("Functor Items"), first);
}

TEST_F(DebugMenuSelfTest, WithoutARootPageTheFeaturesAreMadeAndFreedUnshown) {
    // Takes away the root page that SetUp made, so the features page has nothing to hang under.
    manager->SetTopMenu(nullptr);
    test::RecordingAssertHandler asserts;
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(asserts.Expressions(), Lines{"pTopMenu"});
    // The page is found by its title although no root page leads to it, and the deletion below
    // still has to free it.
    EXPECT_NE(Page("DebugMenu Features"), nullptr);
    sim->DeleteAllEntities();
    EXPECT_EQ(Page("DebugMenu Features"), nullptr);
}

}  // namespace
