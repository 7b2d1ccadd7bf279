// The debug menu's lines: what each kind shows and answers, and how pages
// order and own them.
#include "framework/modules/debugmenu/debugmenu.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/allocator.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Joins the names in page order, each followed by a space, so one comparison checks both order and
// membership. The expected strings therefore end in a space, and an empty page gives "".
std::string Titles(const DebugMenu& menu) {
    std::string titles;
    for (uint32_t i = 0; i < menu.GetNumItems(); ++i) titles += std::string(menu.GetItem(i)->GetName().c_str()) + " ";
    return titles;
}

// The text starts as "stale", so an item that left it untouched would show up. Kinds without a
// value have to clear it, as the tests that expect "" rely on.
std::string Value(const DebugMenuItem& item) {
    String text("stale");  // the value text overwrites, never appends
    item.GetValueString(text);
    return text.c_str();
}

std::string Label(const DebugMenuItem& item) {
    String text("stale");
    item.GetDisplayName(text);
    return text.c_str();
}

// The line as the page draws it: markers from CanDecrement and CanIncrement.
std::string Line(DebugMenuItem& item) {
    // Update comes first because the tests write to the watched variable directly. The item must
    // catch up with it before its markers and text are read.
    item.Update();
    return (item.CanDecrement() ? ". . " : "") + Value(item) + (item.CanIncrement() ? " . ." : "");
}

// Pages take the manager's allocator, so every test has one.
class DebugMenuTest : public ::testing::Test {
protected:
    // Built before the test body runs and destroyed after it ends, so the manager outlives the
    // pages and items that a test keeps as locals.
    DebugMenuManager manager{GetDefaultAllocator()};
};

// Higher numbers come first, and equals keep the order they were added in: "a5" goes before "b2",
// "c2" lands behind "b2", and "e5" goes in after "a5" but ahead of "b2".
TEST_F(DebugMenuTest, ItemsKeepDescendingPriorityNewAfterEqual) {
    DebugMenu menu("Main");
    bool flag = false;
    menu.AddItem(new DebugMenuItemBool("b2", &flag, 2));
    menu.AddItem(new DebugMenuItemBool("a5", &flag, 5));
    menu.AddItem(new DebugMenuItemBool("c2", &flag, 2));
    menu.AddItem(new DebugMenuItemBool("d0", &flag, 0));
    menu.AddItem(new DebugMenuItemBool("e5", &flag, 5));
    EXPECT_EQ(Titles(menu), "a5 e5 b2 c2 d0 ");

    // Deleting an item takes it out; RemoveItem may keep it alive.
    delete menu.FindItem("c2");
    DebugMenuItem* kept = menu.FindItem("a5");
    EXPECT_EQ(kept->GetMenuOwner(), &menu);
    // With false the item survives its removal, so `kept` stays usable below. Its owner is
    // cleared, which is what lets another page accept it.
    menu.RemoveItem(kept, false);
    EXPECT_EQ(Titles(menu), "e5 b2 d0 ");
    EXPECT_EQ(kept->GetMenuOwner(), nullptr);
    // An item works without a page: this turns the shared flag from false to true through the
    // item's own pointer.
    EXPECT_TRUE(kept->Select());
    EXPECT_TRUE(flag);
    DebugMenu other("Other");
    other.AddItem(kept);  // a removed item may go into a page anew
    EXPECT_EQ(kept->GetMenuOwner(), &other);
    // Three lines are left, so index 3 is one past the end. That gives null rather than a failure.
    EXPECT_EQ(menu.GetItem(3), nullptr);

    // A deleted line clears its one holder, whoever deletes it.
    DebugMenuItemHolder<DebugMenuItem> holder;
    // The holder follows the item and does not own it: the delete below goes through the page's
    // pointer, and the holder then reads null.
    holder.Hold(menu.FindItem("e5"));
    EXPECT_TRUE(menu.HasItem(holder.Get()));
    delete menu.FindItem("e5");
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(Titles(menu), "b2 d0 ");
}

TEST_F(DebugMenuTest, ASecondOwnerIsReported) {
    test::RecordingAssertHandler log;
    bool flag = false;
    DebugMenuItemBool item("b", &flag, 0);
    DebugMenu a("A");
    // SetMenuOwner only records the page here and adds no line to it. Clearing the owner in
    // between makes it legal to set one again.
    item.SetMenuOwner(&a);
    item.SetMenuOwner(nullptr);
    EXPECT_TRUE(log.reports.empty());
    EXPECT_TRUE(item.SetMenuOwner(&a));
    DebugMenu b("B");
    EXPECT_FALSE(item.SetMenuOwner(&b));
    // The asserted condition fails only when an owner is set and the new one is not null. With `a`
    // recorded and `b` offered both halves are false, while passing null always satisfies it.
    EXPECT_EQ(log.Expressions(), test::Reported({"!m_pMenuOwner || !pMenuOwner"}));
    EXPECT_EQ(item.GetMenuOwner(), &a);  // refused: one page never loses its line to another
    // Locals are destroyed in reverse order, so `a` goes before `item`. Clearing the owner keeps
    // `item` from pointing at a page that no longer exists.
    item.SetMenuOwner(nullptr);

    // A page refuses a line that a page holds, its own included.
    auto* line = new DebugMenuItemBool("c", &flag, 0);
    // AddItem returns the line it accepted, or null on refusal. A refused line stays with its
    // present page, so `line` has one owner throughout.
    EXPECT_EQ(a.AddItem(line), line);
    EXPECT_EQ(b.AddItem(line), nullptr);
    EXPECT_EQ(a.AddItem(line), nullptr);
    EXPECT_EQ(a.AddItem(nullptr), nullptr);
    EXPECT_EQ(a.GetNumItems(), 1u);
    EXPECT_EQ(b.GetNumItems(), 0u);
    // One report from SetMenuOwner above plus one for each of the three refused AddItem calls.
    EXPECT_EQ(log.reports.size(), test::Reported(4));
}

TEST_F(DebugMenuTest, ManagerOwnsTheTopMenuAndSubmenus) {
    EXPECT_EQ(manager.GetTopMenu(), nullptr);
    manager.SetTopMenu(new DebugMenu("Old"));
    auto* top = new DebugMenu("Main");
    manager.SetTopMenu(top);  // the old menu goes
    auto* sub = new DebugMenu("Network");
    // The submenu line is given no name of its own, only the page and a priority. Its name is the
    // page's title.
    top->AddItem(new DebugMenuItemSubMenu(sub, 2));
    EXPECT_STREQ(top->GetItem(0)->GetName().c_str(), "Network");
    EXPECT_EQ(&DebugMenuManager::GetSingleton(), &manager);
}

TEST_F(DebugMenuTest, SubmenusAreFoundByTitleAndItemsRemovedByName) {
    EXPECT_EQ(manager.FindSubMenu("Camera"), nullptr);  // no top menu yet
    auto* top = new DebugMenu("Main");
    manager.SetTopMenu(top);
    auto* render = new DebugMenu("Render");
    auto* camera = new DebugMenu("Camera");
    // `camera` is attached to `render` before `render` is attached to the top page, so the lookups
    // below cover pages joined from the bottom up.
    render->AddItem(new DebugMenuItemSubMenu(camera, 1));
    bool flag = false;
    // A plain line that begins with a looked-up title and ranks above the submenu. The search must
    // pass it by, as it answers with submenu pages only.
    top->AddItem(new DebugMenuItemBool("Camera flag", &flag, 3));
    top->AddItem(new DebugMenuItemSubMenu(render, 2));
    EXPECT_EQ(manager.FindSubMenu("Render"), render);
    EXPECT_EQ(manager.FindSubMenu("Camera"), camera);  // nested pages too
    EXPECT_EQ(manager.FindSubMenu("Main"), nullptr);   // the top is no submenu
    EXPECT_EQ(manager.FindSubMenu(nullptr), nullptr);

    // Removing the submenu item by its title deletes the page with it.
    render->RemoveItemByName("CAMERA", true);
    // The name was given as "CAMERA" and still matched "Camera", so removal ignores case. The
    // lookup has to forget the deleted page too, or it would return a dangling pointer.
    EXPECT_EQ(manager.FindSubMenu("Camera"), nullptr);
    // A name that matches no line leaves the page as it was.
    top->RemoveItemByName("absent", true);
    EXPECT_EQ(Titles(*top), "Camera flag Render ");
}

TEST_F(DebugMenuTest, TheFixedKindsShowAndAnswer) {
    auto* streaming = new DebugMenu("Streaming");
    // The page is on the heap although the item is a local: the submenu item owns its page and
    // deletes it, so the test must not.
    DebugMenuItemSubMenu sub(streaming, 0);
    EXPECT_EQ(Label(sub), "Streaming . . .");
    EXPECT_STREQ(sub.GetName().c_str(), "Streaming");  // read from the page
    EXPECT_EQ(Value(sub), "");
    EXPECT_TRUE(sub.IsSelectable());
    EXPECT_FALSE(sub.Increment(1));

    DebugMenuItemSpacer spacer(0);
    DebugMenuItemComment comment("Press A to load", 0);
    // The casts give both entries one type. An initializer list cannot be deduced from two
    // different pointer types.
    for (DebugMenuItem* item : {static_cast<DebugMenuItem*>(&spacer), static_cast<DebugMenuItem*>(&comment)}) {
        EXPECT_FALSE(item->IsSelectable());
        EXPECT_FALSE(item->Increment(1) || item->Decrement(1) || item->Select());
        EXPECT_EQ(Line(*item), "");
    }
    EXPECT_EQ(Label(comment), "Press A to load");
    EXPECT_EQ(Label(spacer), "");
}

// `count` multiplies `step`, `acts` is the expected return value, and `result` is the variable
// afterwards.
struct StepCase {
    int32_t value, minimum, maximum, step;
    bool up;
    int count;
    bool acts;
    int32_t result;
};

// A step up is held to the maximum and a step down to the minimum, not both. From 15 in the range
// 1 to 10, one step of 3 down gives 12, still above the maximum, while 30 steps aim at -75 and
// stop at 1. A wrapped sum lands on the wrong side of the old value, and the limit is taken
// instead.
TEST_F(DebugMenuTest, IntStepsClampAndCatchWrapping) {
    const StepCase cases[] = {
        {5, 1, 10, 3, true, 1, true, 8},
        {8, 1, 10, 3, true, 1, true, 10},  // 11 is past the maximum
        {5, 1, 10, 3, true, 30, true, 10},
        {10, 1, 10, 3, true, 1, false, 10},  // at the maximum
        {10, 1, 10, 3, false, 1, true, 7},
        {2, 1, 10, 3, false, 1, true, 1},
        {INT_MAX - 1, 0, INT_MAX, 5, true, 1, true, INT_MAX},  // the sum wraps negative
        {INT_MIN + 1, INT_MIN, 0, 5, false, 1, true, INT_MIN},
        {5, 1, 10, 0, true, 1, true, 5},     // step 0 acts and changes nothing
        {15, 1, 10, 3, true, 1, false, 15},  // set above the maximum by the game
        {15, 1, 10, 3, false, 1, true, 12},  // steps down from where it is
        {15, 1, 10, 3, false, 30, true, 1},
    };
    for (const StepCase& c : cases) {
        int32_t value = c.value;
        DebugMenuItemInt item("i", &value, c.minimum, c.maximum, c.step, 0);
        EXPECT_EQ(c.up ? item.Increment(c.count) : item.Decrement(c.count), c.acts) << c.value;
        EXPECT_EQ(value, c.result) << c.value;
    }
    int32_t value = 10;
    DebugMenuItemInt item("i", &value, 1, 10, 3, 0);
    // At the maximum only the decrement marker is left.
    EXPECT_EQ(Line(item), ". . 10");
    EXPECT_TRUE(item.Select() == false && value == 10);
    value = -3;
    EXPECT_EQ(Value(item), "-3");
}

TEST_F(DebugMenuTest, UnsignedAndFloatStepsAndTheirTexts) {
    uint32_t count = 1;
    DebugMenuItemUInt whole("Count", &count, 0, 10, 4, 0);
    // 1 - 4 becomes 0xFFFFFFFD, so comparing with the minimum alone would miss the underflow.
    EXPECT_TRUE(whole.Decrement(1));  // 1 - 4 wraps above the old value
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Line(whole), "0 . .");
    // Above the item's maximum of 10 and above INT_MAX: the text shows the variable unclamped and
    // unsigned.
    count = 0x80000001u;
    EXPECT_EQ(Value(whole), "2147483649");
    uint32_t big = 0xFFFFFFF0u;
    DebugMenuItemUInt top("Top", &big, 0, 0xFFFFFFFFu, 0x20, 0);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10, below the old value, so the maximum is stored.
    EXPECT_TRUE(top.Increment(1));
    EXPECT_EQ(big, 0xFFFFFFFFu);

    float offset = 508.0f;
    DebugMenuItemFloat real("Offset", &offset, -512.0f, 512.0f, 8.0f, 0);
    // 508 + 8 is 516, cut to 512. The two steps down then start from the stored 512 and give 512 -
    // 16 = 496.
    EXPECT_TRUE(real.Increment(1));
    EXPECT_EQ(offset, 512.0f);
    EXPECT_TRUE(real.Decrement(2));
    EXPECT_EQ(offset, 496.0f);
    // Three decimals are shown. These values are exact in binary, so rounding plays no part in the
    // expected texts.
    for (auto [v, text] : {std::pair{0.25f, "0.250"}, std::pair{12.5f, "12.500"}, std::pair{-1.0f, "-1.000"}}) {
        offset = v;
        EXPECT_EQ(Value(real), text);
    }
}

TEST_F(DebugMenuTest, ANegativeStepIsReportedAndKept) {
    test::RecordingAssertHandler log;
    int32_t value = 5;
    // The assert reports the negative step but does not correct it: the item is built with -1 all
    // the same.
    DebugMenuItemInt item("i", &value, 0, 10, -1, 0);
    EXPECT_EQ(log.Expressions(), test::Reported({"m_iterateAmount >= 0"}));
    EXPECT_EQ(item.GetStep(), -1);
}

TEST_F(DebugMenuTest, ReadOnlyKindsShowTheLiveValueAndNeverChangeIt) {
    int32_t i = 8;
    uint32_t u = 3;
    float f = 0.5f;
    bool b = true;
    DebugMenuItemIntReadOnly ri("i", &i, 0);
    DebugMenuItemUIntReadOnly ru("u", &u, 0);
    DebugMenuItemFloatReadOnly rf("f", &f, 0);
    DebugMenuItemBoolReadOnly rb("b", &b, 0);
    for (DebugMenuItem* item : std::vector<DebugMenuItem*>{&ri, &ru, &rf, &rb}) {
        EXPECT_FALSE(item->IsSelectable());
        EXPECT_FALSE(item->Increment(1) || item->Decrement(1) || item->Select());
    }
    EXPECT_EQ(i, 8);
    EXPECT_EQ(u, 3u);
    EXPECT_EQ(f, 0.5f);
    EXPECT_TRUE(b);
    EXPECT_EQ(Line(ri), "8");  // no markers
    // The item reads through its pointer, so a change made elsewhere shows on the next draw
    // without telling the item.
    i = 9;
    EXPECT_EQ(Line(ri), "9");
    EXPECT_EQ(Line(rf), "0.500");
    EXPECT_EQ(Line(rb), "true");
}

TEST_F(DebugMenuTest, SwitchesToggle) {
    BitFlags32 flags;
    flags.Set(0x1);
    // Only one of the mask's two bits is set, yet the line reads true: any set bit counts as on.
    // Select therefore goes 0x1 to 0 and then to the full 0x3, and does not restore the partial
    // state.
    DebugMenuItemBitFlag partial("p", &flags, 0x3, 0);
    EXPECT_EQ(Line(partial), ". . true");
    EXPECT_FALSE(partial.Increment(1));
    EXPECT_TRUE(partial.Select());  // a partly set mask is cleared
    EXPECT_EQ(flags.Get(), 0u);
    EXPECT_EQ(Line(partial), "false . .");
    EXPECT_TRUE(partial.Select());
    EXPECT_EQ(flags.Get(), 0x3u);

    bool on = false;
    DebugMenuItemBool item("b", &on, 0);
    EXPECT_EQ(Line(item), "false . .");
    EXPECT_TRUE(item.Select());
    EXPECT_EQ(Line(item), ". . true");
    // Already on, so there is nothing to increment to, whatever the count.
    EXPECT_FALSE(item.Increment(30));
    EXPECT_TRUE(item.Select());
    EXPECT_FALSE(on);
}

// Holds the two member function shapes a functor line accepts: one that is passed the line's name
// and one without arguments. Run returns false so that the test can tell its answer from a fixed
// true.
struct Picker {
    std::string picked;
    int calls = 0;
    bool Pick(const char* name) {
        picked = name;
        return true;
    }
    bool Run() {
        ++calls;
        return false;
    }
};

// A plain function has no object to record into, hence the global.
std::string g_picked;
bool PickPlain(const char* name) {
    g_picked = name;
    return true;
}

TEST_F(DebugMenuTest, FunctorItemsCallTheirFunctor) {
    Picker picker;
    // One functor serves several lines, since each line passes its own name when selected.
    const DebugMenuItemVoidFunctor::NameFunctor shared(&picker, &Picker::Pick);
    DebugMenuItemVoidFunctor pebble("Pebble Beach", shared, 0);
    DebugMenuItemVoidFunctor dunes("Dunes", shared, 0);
    EXPECT_TRUE(pebble.Select());
    EXPECT_EQ(picker.picked, "Pebble Beach");
    EXPECT_TRUE(dunes.Select());
    EXPECT_EQ(picker.picked, "Dunes");
    DebugMenuItemVoidFunctor plain("Harbour", DebugMenuItemVoidFunctor::NameFunctor(PickPlain), 0);
    EXPECT_TRUE(plain.Select());
    EXPECT_EQ(g_picked, "Harbour");

    DebugMenuItemVoidFunctor run("Run", VoidFunctor<bool>(&picker, &Picker::Run), 0);
    EXPECT_FALSE(run.Select());  // the function's answer
    EXPECT_EQ(picker.calls, 1);
    EXPECT_EQ(Line(run), "");
    EXPECT_FALSE(run.Increment(1) || run.Decrement(1));

    test::RecordingAssertHandler log;
    // An empty functor is accepted when the line is built. Only Select asserts, and it then
    // returns false without calling anything.
    DebugMenuItemVoidFunctor none("None", VoidFunctor<bool>(), 0);
    EXPECT_FALSE(none.Select());
    EXPECT_EQ(log.Expressions(), test::Reported({"m_voidFunctor"}));
}

TEST_F(DebugMenuTest, ANameValueItemStepsThroughItsListAndNamesUnknownValues) {
    enum Mode : uint32_t { SINGLE = 1, DEATHMATCH = 2, FLAG = 3, FORT = 4 };
    Mode mode = DEATHMATCH;
    DebugMenuItemNameValuePair<Mode> item("Mode", &mode, 2);
    DebugMenuItemNameValuePairReadOnly<Mode> shown("Mode", &mode, 2);
    EXPECT_EQ(Line(item), "Error: No name(s) specified");
    EXPECT_FALSE(item.IsSelectable() || item.CanIncrement() || item.CanDecrement());
    // The read-only form derives from the editable one, so both fill their lists through the same
    // AddPair. The cast gives the two entries one type.
    for (DebugMenuItemNameValuePair<Mode>* list : {&item, static_cast<DebugMenuItemNameValuePair<Mode>*>(&shown)}) {
        list->AddPair("Singleplayer", SINGLE);
        list->AddPair("Deathmatch", DEATHMATCH);
        list->AddPair("Capture the Flag", FLAG);
        list->AddPair("Hold the Fort", FORT);
    }
    EXPECT_EQ(Line(item), ". . Deathmatch . .");
    EXPECT_TRUE(item.Increment(1));
    EXPECT_EQ(mode, FLAG);
    EXPECT_EQ(Line(item), ". . Capture the Flag . .");
    // Select moves one entry on, like Increment: from FLAG to FORT, the last entry, which is why
    // the next Increment is refused.
    EXPECT_TRUE(item.Select());
    EXPECT_FALSE(item.Increment(1));  // no wrap
    EXPECT_EQ(mode, FORT);
    EXPECT_EQ(Line(item), ". . Hold the Fort");
    mode = SINGLE;
    // The item last stood at "Hold the Fort", where Increment is refused. Update finds the entry
    // for the newly written SINGLE first.
    item.Update();
    EXPECT_TRUE(item.Increment(30));  // one entry whatever the count
    EXPECT_EQ(mode, DEATHMATCH);

    // The enum has a fixed underlying type, so 7 is a valid value for it although no enumerator or
    // pair names it.
    mode = static_cast<Mode>(7);
    EXPECT_EQ(Line(item), "Error: Var in unknown state");
    EXPECT_FALSE(item.IsSelectable());
    EXPECT_FALSE(item.Decrement(1) || item.Increment(1));
    EXPECT_EQ(mode, static_cast<Mode>(7));  // never changed in that state
    EXPECT_EQ(Line(shown), "Error: Var in unknown state");
    // The error state is not lasting: once the variable holds a listed value again, the next
    // Update finds its entry.
    mode = FLAG;
    EXPECT_EQ(Line(item), ". . Capture the Flag . .");
    EXPECT_EQ(Line(shown), "Capture the Flag");  // the read-only form, without markers
    EXPECT_FALSE(shown.Select());
}

TEST_F(DebugMenuTest, ANameValueItemKeepsTheChosenOfRepeatedValues) {
    int32_t v = 1;
    DebugMenuItemNameValuePair<int32_t> item("v", &v, 0);
    item.AddPair("A", 1);
    item.AddPair("B", 1);
    EXPECT_EQ(Line(item), "A . .");
    // The value stays 1, so the step shows only in the item's own position. While that entry still
    // matches the variable, Update leaves it alone instead of searching again.
    EXPECT_TRUE(item.Increment(1));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Line(item), ". . B");  // kept although "A" holds the value too
    v = 5;
    // This Update has to see the unlisted 5, which drops the remembered "B". Had the variable
    // returned to 1 unseen, the item could not have told that it changed.
    item.Update();
    v = 1;
    EXPECT_EQ(Line(item), "A . .");  // changed elsewhere: the first match

    float scale = 0.72f;
    DebugMenuItemNameValuePair<float> real("Scale", &scale, 2);
    const char* names[] = {"tenth", "0.279", "0.72", "one"};
    const float values[] = {0.1f, 0.279f, 0.72f, 1.0f};
    for (int i = 0; i < 4; ++i) real.AddPair(names[i], values[i]);
    EXPECT_EQ(Line(real), ". . 0.72 . .");
    // Floats are matched exactly, not by their shown text: this is a neighbouring float that would
    // also print as 0.720, yet it matches no entry. Likewise 0.28 is not taken for 0.279.
    scale = 0.7200001f;
    EXPECT_EQ(Line(real), "Error: Var in unknown state");
    scale = 0.28f;
    EXPECT_EQ(Line(real), "Error: Var in unknown state");
}

}  // namespace
