/*
 * Drives screens through opening, closing and swapping, and compares the hooks they log, their
 * paths, their reference counts and the reported checks. Open and Close change the state at once
 * but queue the rest as steps in the screen's sequence, so a test has to call Tick or Settle
 * before it looks at a path or at the shown and hidden hooks. A screen with a movie also stalls
 * until LoadCompleteForPath, while Settle lifts such stalls itself. Log hands over the text
 * gathered since its last call, so each comparison covers just the steps in between.
 */
#include "lumo_layer/lumoscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumo/lumogc.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "tests/lumo_layer/lumoscreenfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::LogScreen;

class ScreenTest : public test::LumoScreenTest {
protected:
    std::vector<std::string> Activations() const { return activations->calls; }
    // The screens' loads; the activation's own "base" into level 0 is left out.
    std::vector<std::string> Loads() {
        // The update with no elapsed time lets loads still waiting in the player reach the host
        // before its calls are read.
        LumoUpdate(0);
        std::vector<std::string> loads;
        for (const std::string& load : host->CallsOf("LoadAnimation"))
            if (load != "LoadAnimation base") loads.push_back(load);
        // Clears every recorded call and not just the loads, so a later call to Loads sees only
        // what came after this one.
        host->calls.clear();
        return loads;
    }
};

TEST_F(ScreenTest, ConstructionRegistersAHiddenRootedScreen) {
    LogScreen* screen = Make("pause", nullptr, 4);
    EXPECT_EQ(screen->GetState(), LumoScreen::STATE_HIDDEN);
    EXPECT_EQ(screen->GetParent(), nullptr);
    EXPECT_EQ(screen->GetPredecessor(), nullptr);
    EXPECT_GE(screen->GetChildren().capacity(), 8u);
    EXPECT_EQ(screen->GetSequence().GetCapacity(), 4);
    EXPECT_EQ(screen->GetListener().GetPriority(), 1u);
    EXPECT_FALSE(screen->GetListener().IsEnabled());
    EXPECT_STREQ(screen->GetPath(), "");
    const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
    EXPECT_EQ(all.Capacity(), 32u);
    EXPECT_EQ(all[all.Size() - 1], screen);
    EXPECT_TRUE(screen->IsInitialized());

    // Held only by native code: a sweep keeps it, with its methods.
    LumoGC::Sweep();
    EXPECT_NE(screen->GetMember("OpenChild"), nullptr);
    EXPECT_EQ(screen->getGCRoot(), 1u);
    EXPECT_TRUE(asserts.reports.empty());
}

// Before its first reference a screen is already a root: neither a sweep
// nor the release list takes it.
TEST_F(ScreenTest, ANewScreenOutlivesASweepAndTheReleaseListBeforeItsFirstReference) {
    // Built directly because Make takes a reference at once, and the time before the first one is
    // what is under test.
    auto* screen = new LogScreen("fresh", &log, 0);
    LumoGC::Sweep();
    gpReleaseAtEndVector->ReleaseAll();
    LumoGC::Sweep();
    EXPECT_EQ(screen->getGCRoot(), 1u);
    screen->AddRef();
    EXPECT_EQ(screen->getGCRoot(), 1u);
    screen->RegisterScriptMethods();
    screens.push_back(screen);
    EXPECT_NE(screen->GetMember("OpenChild"), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, AScreenWithoutAMovieOpensAndClosesWithoutLoading) {
    LogScreen* screen = Make("pause");
    screen->Open(nullptr, "unused");
    EXPECT_EQ(Log(), "pause.open pause.queued ");
    EXPECT_EQ(screen->GetState(), LumoScreen::STATE_VISIBLE);
    // Open enters the listener in the registry, yet input stays off until the shown step; closing
    // mirrors this, with input off at once and the listener removed in the hidden step.
    EXPECT_TRUE(LumoListenerRegistry::GetSingleton().Contains(&screen->GetListener()));
    EXPECT_FALSE(screen->GetListener().IsEnabled());
    Tick();
    EXPECT_EQ(Log(), "pause.shown ");
    EXPECT_TRUE(screen->GetListener().IsEnabled());
    screen->Open(nullptr, "again");  // already open: nothing
    EXPECT_EQ(Log(), "");

    screen->Close(LumoScreen::CLOSE_UNLOAD);
    EXPECT_EQ(Log(), "pause.close ");
    EXPECT_FALSE(screen->GetListener().IsEnabled());
    Tick();
    EXPECT_EQ(Log(), "pause.hidden ");
    EXPECT_FALSE(LumoListenerRegistry::GetSingleton().Contains(&screen->GetListener()));
    EXPECT_STREQ(screen->GetPath(), "");
    EXPECT_EQ(LumoScreen::GetActiveCount(), 0u);
    EXPECT_TRUE(Activations().empty());
    EXPECT_TRUE(Loads().empty());
    EXPECT_EQ(screen->getRefCount(), 1u);  // the open reference went with the hidden step
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, AMovieLoadsIntoItsPathAndTheSequenceWaitsForLoadComplete) {
    LogScreen* screen = Make("menu", "frontend");
    screen->Open(nullptr, "_level2");
    // The activation comes with Open itself, before any tick; the load waits for the first tick.
    EXPECT_EQ(Activations(), std::vector<std::string>{"Activate"});
    Tick();
    EXPECT_STREQ(screen->GetPath(), "_level2");
    EXPECT_EQ(Loads(), std::vector<std::string>{"LoadAnimation frontend"});
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(Log(), "menu.open menu.queued ");
    // "_level" is a mere prefix of "_level2", so a lookup that matched beginnings would wake the
    // wrong screen.
    EXPECT_EQ(LumoScreen::LoadCompleteForPath("_level"), nullptr);
    EXPECT_EQ(LumoScreen::LoadCompleteForPath("_level2"), screen);
    Tick();
    EXPECT_EQ(Log(), "menu.shown ");
    EXPECT_TRUE(screen->GetListener().IsEnabled());

    screen->Close(LumoScreen::CLOSE_UNLOAD);
    Tick();
    EXPECT_EQ(Log(), "menu.close menu.hidden ");
    EXPECT_STREQ(screen->GetPath(), "");
    EXPECT_EQ(Activations(), (std::vector<std::string>{"Activate", "Deactivate"}));
    EXPECT_EQ(LumoScreen::GetActiveCount(), 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, ChildPathsFollowTheParentAndCloseOldestFirst) {
    LogScreen* root = Make("root");
    LogScreen* menu = Make("menu", "menu");
    // The three share one movie name and are told apart by path, since the target given to
    // OpenChild differs.
    LogScreen* subs[3] = {Make("s1", "sub"), Make("s2", "sub"), Make("s3", "sub")};
    root->Open(nullptr, "x");
    root->OpenChild(menu, "menu");
    Tick();  // the root's steps first, then the child's
    Tick();
    EXPECT_STREQ(menu->GetPath(), "menu");  // the root's path is empty
    LumoScreen::LoadCompleteForPath("menu");
    Tick();
    const char* targets[3] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) menu->OpenChild(subs[i], targets[i]);
    Settle();
    // A child's path is the parent's, a dot and the target: "menu" and "b" give "menu.b". Under
    // the root, whose path is empty, the target stands alone with no dot.
    EXPECT_STREQ(subs[1]->GetPath(), "menu.b");
    EXPECT_EQ(menu->GetChildren().size(), 3u);
    Log();

    menu->Close(0);
    // The children close inside the parent's Close, before its own hook: each logs its close and
    // the parent hears of it, and only afterwards does menu log its close and root hear of that.
    EXPECT_EQ(Log(), "s1.close menu.childclosed:s1 s2.close menu.childclosed:s2 s3.close menu.childclosed:s3 "
                     "menu.close root.childclosed:menu ");
    Settle();
    for (LogScreen* sub : subs) EXPECT_STREQ(sub->GetPath(), "");
    EXPECT_TRUE(menu->GetChildren().empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, ScreenStateAndTreeMistakesAreReported) {
    LogScreen* a = Make("a");
    LogScreen* b = Make("b");
    a->OpenChild(b, "b");
    EXPECT_EQ(Messages(), test::Reported({"Tried to open a child on a closed screen"}));
    a->CloseAndOpen(b, 0);
    EXPECT_EQ(LastMessage(), test::ReportedText("Tried to close and open screen that is already closed"));
    a->Open(nullptr, "a");
    a->OpenChild(b, "b");
    a->OpenChild(b, "b");
    EXPECT_EQ(LastMessage(), test::ReportedText("Screen b is already a child of a"));
    asserts.reports.clear();
    LogScreen* stranger = Make("stranger");
    // The hook runs even though the screen was not found: the mistake is reported but does not cut
    // RemoveChild short.
    a->RemoveChild(stranger);
    EXPECT_EQ(Messages(), test::Reported({"LumoScreen stranger not found in parent a"}));
    EXPECT_NE(Log().find("a.childclosed:stranger"), std::string::npos);
    Settle();
    asserts.reports.clear();
    a->Close(0);  // b closes once even though it was listed twice
    Settle();
    EXPECT_EQ(b->GetState(), LumoScreen::STATE_HIDDEN);
}

TEST_F(ScreenTest, CloseAndOpenSwapsScreensAndBackReturns) {
    LogScreen* root = Make("root");
    LogScreen* options = Make("options", "options");
    LogScreen* audio = Make("audio", "audio");
    root->Open(nullptr, "r");
    root->OpenChild(options, "_level3");
    Settle();
    EXPECT_STREQ(options->GetPath(), "_level3");

    // One argument: the closing screen becomes the new one's predecessor.
    Script(options, "CloseAndOpen", {audio});
    // The old screen counts as hidden as soon as the call returns, though no tick has run its
    // queued steps yet.
    EXPECT_EQ(options->GetState(), LumoScreen::STATE_HIDDEN);
    EXPECT_EQ(audio->GetParent(), root);
    EXPECT_EQ(audio->GetPredecessor(), options);
    Settle();
    // The root's path is empty, so nothing is cut from "_level3" and the new screen takes it over
    // whole.
    EXPECT_STREQ(audio->GetPath(), "_level3");
    EXPECT_EQ(Script(audio, "HasPredecessor", {})->ToBoolean(), true);
    EXPECT_EQ(Script(options, "HasPredecessor", {})->ToBoolean(), false);

    // Back reopens the predecessor at the same path and drops the link.
    Script(audio, "Back", {});
    EXPECT_EQ(options->GetState(), LumoScreen::STATE_VISIBLE);
    EXPECT_EQ(audio->GetPredecessor(), nullptr);
    Settle();
    EXPECT_STREQ(options->GetPath(), "_level3");
    // One reference is the fixture's and one belongs to the open state. audio is closed, so only
    // the fixture's is left on it.
    EXPECT_EQ(options->getRefCount(), 2u);
    EXPECT_EQ(audio->getRefCount(), 1u);

    // Back without a predecessor closes with flags 2: the movie unloads.
    Script(options, "Back", {});
    Settle();
    EXPECT_EQ(options->GetState(), LumoScreen::STATE_HIDDEN);
    EXPECT_EQ(LumoScreen::GetActiveCount(), 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, CloseAndOpenRefusesWrongCountsArgumentsAndPaths) {
    LogScreen* parent = Make("parent", "parent");
    LogScreen* child = Make("child", "child");
    LogScreen* twin = Make("twin", "twin");
    LogScreen* other = Make("other");
    parent->Open(nullptr, "menu");
    // Opened before the parent's load step ran: its path lacks the parent's.
    parent->OpenChild(child, "sub");
    // With the parent's path still empty, the target "menu" becomes the child's whole path, which
    // is the parent's own path too; hence the clash reported below.
    parent->OpenChild(twin, "menu");
    Settle();
    EXPECT_STREQ(parent->GetPath(), "menu");
    EXPECT_STREQ(child->GetPath(), "sub");
    const std::vector<std::string> opened = Messages();
    EXPECT_EQ(std::find(opened.begin(), opened.end(), "Screen with matching path menu already exists") != opened.end(),
              test::kReportsChecks);
    asserts.reports.clear();

    Script(child, "CloseAndOpen", {other, LumoNewInteger(1), LumoNewInteger(2)});
    EXPECT_EQ(Messages(), test::Reported({"LumoScreen::CloseAndOpen called with incorrect (3) number of parameters"}));
    Script(child, "CloseAndOpen", {LumoNewInteger(5)});
    EXPECT_EQ(LastMessage(), test::ReportedText("LumoScreen::CloseAndOpen called with an argument that is not a screen"));
    // The check compares the first 4 characters, the length of "menu"; "sub" differs from them, so
    // there is no parent part to cut off.
    Script(child, "CloseAndOpen", {other, LumoNewInteger(0)});
    EXPECT_EQ(LastExpression(),
              test::ReportedText("!strncmp(m_Parent->GetPath(), GetPath(), strlen(m_Parent->GetPath()))"));
    // The same path as the parent's leaves nothing to take over.
    Script(twin, "CloseAndOpen", {other});
    // The path here is "menu", 4 characters, so the check fails once skip is 5 or more.
    EXPECT_EQ(LastExpression(), test::ReportedText("skip <= std::strlen(GetPath())"));
    EXPECT_EQ(asserts.reports.size(), test::Reported(4));
    EXPECT_EQ(child->GetState(), LumoScreen::STATE_VISIBLE);
    EXPECT_EQ(twin->GetState(), LumoScreen::STATE_VISIBLE);
    EXPECT_EQ(other->GetState(), LumoScreen::STATE_HIDDEN);
}

TEST_F(ScreenTest, ScriptMethodsTakeOnlyScreensAndStrings) {
    LogScreen* root = Make("root");
    LogScreen* child = Make(nullptr);
    root->Open(nullptr, "r");
    Script(root, "OpenChild", {LumoNewString("not a screen"), LumoNewString("t")});
    Script(root, "OpenChild", {child, LumoNewInteger(3)});
    Script(root, "SetPredecessor", {LumoNewInteger(3)});
    EXPECT_EQ(Messages(), test::Reported({"LumoScreen::OpenChild called with an argument that is not a screen",
                                                     "target->isString()",
                                                     "LumoScreen::SetPredecessor called with an argument that is not a screen"}));
    EXPECT_TRUE(root->GetChildren().empty());
    Script(root, "OpenChild", {child, LumoNewString("t")});
    EXPECT_EQ(child->GetParent(), root);
    EXPECT_STREQ(child->GetName(), "root");  // unnamed: the parent's name
    asserts.reports.clear();

    EXPECT_EQ(Script(root, "LoadComplete", {LumoNewInteger(1)}), nullptr);
    EXPECT_EQ(Script(root, "LoadComplete", {LumoNewString("nowhere")}), nullptr);
    EXPECT_EQ(Script(root, "LoadComplete", {}), nullptr);
    EXPECT_EQ(Messages(), test::Reported({"LoadComplete called with non-string argument (from script)",
                                                     "LoadComplete not handled for path nowhere",
                                                     "LoadComplete called with non-string argument (from script)"}));
    Script(root, "Close", {});
    Settle();
    EXPECT_EQ(child->GetState(), LumoScreen::STATE_HIDDEN);
    // Closing parted the child from the parent whose name it borrowed, so its own name shows
    // again, as an empty string and not null.
    EXPECT_STREQ(child->GetName(), "");
}

TEST_F(ScreenTest, SetPredecessorKeepsTheFirstAndReferencesIt) {
    LogScreen* a = Make("a");
    LogScreen* b = Make("b");
    LogScreen* c = Make("c");
    a->Open(nullptr, "a");
    Script(a, "SetPredecessor", {b});
    // The later call is ignored without a report; the reference on b checked below shows that the
    // first link still holds.
    a->SetPredecessor(c);
    EXPECT_EQ(a->GetPredecessor(), b);
    EXPECT_EQ(b->getRefCount(), 2u);
    // The flag lets the link and its reference outlive the close; the Close(0) further down drops
    // both, bringing b from 2 back to 1.
    a->Close(LumoScreen::CLOSE_KEEP_PREDECESSOR);
    EXPECT_EQ(a->GetPredecessor(), b);
    a->Open(nullptr, "a");
    a->Close(0);
    EXPECT_EQ(a->GetPredecessor(), nullptr);
    EXPECT_EQ(b->getRefCount(), 1u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenTest, PauseCountsAndSwitchesTheLogicModeAtTheEnds) {
    EXPECT_FALSE(Paused());
    LumoScreen::Pause();
    EXPECT_TRUE(Paused());
    // The count goes 1, 2, 1, 0 over these calls, and the logic resumes only at 0, so nested
    // pauses need as many Unpause calls.
    LumoScreen::Pause();
    LumoScreen::Unpause();
    EXPECT_TRUE(Paused());
    LumoScreen::Unpause();
    EXPECT_FALSE(Paused());
    // The count is unsigned; one Unpause too many is reported and leaves it at 0 instead of
    // wrapping to a huge value.
    LumoScreen::Unpause();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"s_Paused != 0"}));
    EXPECT_EQ(LumoScreen::GetPausedCount(), 0u);
}

TEST_F(ScreenTest, InputReachesTheScreenOnlyOnceItIsShown) {
    LogScreen* screen = Make("hud");
    screen->EnableButton(6, true);
    screen->EnableController(0, true);
    screen->Open(nullptr, "x");
    Log();
    LumoListenerRegistry::GetSingleton().PostInput(0, 6);
    Tick();  // delivered after the steps: already shown
    EXPECT_EQ(Log(), "hud.shown hud.input:0/6 ");
    screen->ClearButtons();
    LumoListenerRegistry::GetSingleton().PostInput(0, 6);
    Tick();
    EXPECT_EQ(Log(), "");
    screen->EnableAllButtons();
    screen->EnableButton(10, true);
    screen->EnableController(-1, true);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"button < NUM_BUTTONS", "controller >= 0"}));
    // Closed: input disabled at once, the pair swallowed until the listener leaves.
    screen->Close(0);
    LumoListenerRegistry::GetSingleton().PostInput(0, 9);
    // Dispatch is called by itself because a Tick would also run the hidden step, which takes the
    // listener out of the registry. The buttons were all enabled above, so it is the closed screen
    // that holds the pair back, not the button filter.
    LumoListenerRegistry::GetSingleton().Dispatch();
    EXPECT_EQ(Log(), "hud.close ");
}

TEST_F(ScreenTest, AFullSequenceRefusesStepsAndTheLoadStepsPathIsFreed) {
    LogScreen* screen = Make("small", "small", 1);
    // This wait fills the single place, so the four steps that Open pushes are all refused, one
    // report each, and the path is never set.
    ASSERT_TRUE(screen->GetSequence().Wait(0));
    screen->Open(nullptr, "_level4");
    EXPECT_EQ(asserts.Expressions(), test::Reported(std::vector<std::string>(4, "m_size < m_maxsize")));
    Settle();
    EXPECT_STREQ(screen->GetPath(), "");
    asserts.reports.clear();
    // The wait has run, so one place is free again, but closing needs more steps than that.
    screen->Close(LumoScreen::CLOSE_UNLOAD);
    Settle();
    EXPECT_EQ(LumoScreen::GetActiveCount(), 0u);
    // The refused hidden step leaves the open reference held.
    EXPECT_EQ(screen->getRefCount(), 2u);
    // Stands in for the refused hidden step and gives up the open reference; the fixture releases
    // only its own.
    screen->Release();
}

}  // namespace

namespace {

// With the release list full, the hidden step's release destroys the screen
// at once: the hook must already have run, and the screen's own sequence must
// not be touched after its owner is gone.
TEST_F(ScreenTest, TheHiddenStepRunsItsHookBeforeAReleaseThatDestroysTheScreen) {
    // Kept out of the fixture's screens: it is destroyed inside this test, and BeforeStop would
    // otherwise use a dead pointer.
    auto* screen = new LogScreen("last", &log);
    screen->AddRef();
    screen->RegisterScriptMethods();
    screen->Open(nullptr, "unused");
    Tick();
    screen->Release();  // only the open reference is left
    ASSERT_EQ(screen->getRefCount(), 1u);
    screen->Close(0);
    Log();
    gpReleaseAtEndVector->ReleaseAll();  // an empty list, then filled
    std::vector<LumoValue*> fillers;
    // Each pass has to take a place in the release list for this loop to end. The reference held
    // on each filler keeps it usable until the release at the end.
    while (!gpReleaseAtEndVector->IsFull()) {
        fillers.push_back(LumoNewInteger(0));
        fillers.back()->AddRef();
    }
    const int32_t listed = gpReleaseAtEndVector->GetNumValues();
    Tick();
    EXPECT_EQ(Log(), "last.hidden ");
    EXPECT_EQ(gpReleaseAtEndVector->GetNumValues(), listed);  // destroyed, not listed
    const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
    // Compares addresses only, as the screen must not be read any more.
    for (uint32_t i = 0; i < all.Size(); ++i) EXPECT_NE(all[i], screen);
    EXPECT_TRUE(asserts.reports.empty()) << asserts.reports.front().message;
    for (LumoValue* value : fillers) value->Release();
}

}  // namespace
