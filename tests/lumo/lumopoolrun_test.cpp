// Frame actions, the action queue's drain and the interval timers, over
// whole movies on the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumoinput.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumostring.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using lumoasm::MovieControl;

// A frame action that traces the text.
MovieControl Trace(const std::string& text) {
    // The text is captured by value, so the recorded action keeps its own copy however long the
    // caller's string lives. Op 0x26 traces the pushed value, which reaches Traces() through the
    // host's prints.
    return MovieControl::Action([text](ActionAssembler& a) { a.Push({Constant::Str(text)}).Op(0x26).End(); });
}

// The fixture owns the host that serves movie images and records what the player prints, calls and
// asserts. A test builds a movie, passes it to Load(), steps it with LumoUpdate(33) and compares
// Traces() after each step, so a failure points at one frame.
class LumoPoolRunTest : public ::testing::Test {
protected:
    // Finishes the image, so the builder must be complete before this call. The update of 0 ms
    // follows the load request without spending frame time. Its output is not dropped here, so
    // anything traced by then shows up in the test's first Traces().
    void Load(lumoasm::MovieImageBuilder& b) {
        host.Serve("stage", b.Finish());
        LumoLoadMovie("stage", "_level0");
        LumoUpdate(0);
    }
    // The traced texts since the last call.
    std::vector<std::string> Traces() {
        std::vector<std::string> out;
        // The prefix "LumoTrace: " is 11 characters long and one more character ends the line,
        // hence size - 12. A 14-character line that carries "m0" gives substr(11, 2), which is
        // "m0". Prints without the prefix are skipped.
        for (const std::string& line : host.prints)
            if (line.rfind("LumoTrace: ", 0) == 0) out.push_back(line.substr(11, line.size() - 12));
        // This drops every print, not just the traced ones, so a check on any other printed text
        // has to come before the call to Traces().
        host.prints.clear();
        return out;
    }
    test::LumoHost host;
};

using Traced = std::vector<std::string>;

// Checks which queued frame actions still run when the clip has moved on before the drain reaches
// them. The three-frame clip can go stale that way, while the one-frame clip shows that staying on
// a frame does not queue its actions again.
TEST_F(LumoPoolRunTest, FrameActionsRunOncePerEnteredFrameAndAJumpSkipsTheStaleFrame) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t clip = b.Sprite({{Trace("c0")}, {Trace("c1")}, {Trace("c2")}});
    const int32_t still = b.Sprite({{Trace("s0")}});
    b.MainFrames({{MovieControl::Place(1, clip, "clip"), MovieControl::Place(2, still, "still"), Trace("m0")},
                  {MovieControl::Action([](ActionAssembler& a) {
                       // The clip, entering frame 1 in this advance, is sent to frame 2 first.
                       a.TextOp(0x8B, "clip").U32Op(0x81, 2).TextOp(0x8B, "").End();
                   }),
                   Trace("m1")},
                  {Trace("m2")}});
    Load(b);
    LumoUpdate(33);
    // The root's actions, then the new clips' first frames.
    EXPECT_EQ(Traces(), (Traced{"m0", "c0", "s0"}));
    LumoUpdate(33);
    // c1 was queued for frame 1, which the clip no longer shows; the jump's c2 runs.
    EXPECT_EQ(Traces(), (Traced{"m1", "c2"}));
    LumoUpdate(33);
    // Back to frame 0 of the clip; the one-frame clip never runs its actions again.
    EXPECT_EQ(Traces(), (Traced{"m2"}));  // the jump stopped the clip
    // The root has three frames, so the fourth step wraps to frame 0 and traces m0 again. Neither
    // c0 nor s0 comes with it, so the clips placed by the first pass are kept and do not start
    // over.
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"m0"}));
    EXPECT_TRUE(host.asserts.empty());
}

// Flag 0x1 marks the placed clip's load event and 0x2 its enter-frame event. The same clip also
// gets a script handler from the root's frame action, so the order between the two kinds of
// handler is checked as well.
TEST_F(LumoPoolRunTest, ClipsGetLoadOnTheirFirstAdvanceThenEnterFrameEachFrameWithTheirHandlers) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}, {}});
    auto traceEvent = [](const std::string& text) {
        return [text](ActionAssembler& a) { a.Push({Constant::Str(text)}).Op(0x26).End(); };
    };
    b.MainFrames({{MovieControl::Place(1, sprite, "clip", {{0x1, 0, traceEvent("load")}, {0x2, 0, traceEvent("enter")}}),
                   MovieControl::Action([](ActionAssembler& a) {
                       // clip.onEnterFrame = function() { trace("handler") }
                       a.Push({Constant::Str("clip")}).Op(0x1C).Push({Constant::Str("onEnterFrame")});
                       // The function body is recorded between BeginFunction and EndFunction, so
                       // "handler" is traced when the clip calls it, not when this frame action
                       // runs. What follows EndFunction belongs to the frame action again.
                       a.BeginFunction("", {}).Push({Constant::Str("handler")}).Op(0x26).EndFunction();
                       a.Op(0x4F).Push({Constant::Str("m0")}).Op(0x26).End();
                   })}});
    Load(b);
    LumoUpdate(33);
    // On its first advance the clip gets load in place of enter-frame. Neither "enter" nor
    // "handler" appears, although m0 has already run and set the handler by the time "load" is
    // traced.
    EXPECT_EQ(Traces(), (Traced{"m0", "load"}));
    LumoUpdate(33);
    // From the second step on, the script's handler runs before the event attached to the
    // placement. The next step repeats the pair to show that load does not come back.
    EXPECT_EQ(Traces(), (Traced{"handler", "enter"}));
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"handler", "enter"}));
    EXPECT_TRUE(host.asserts.empty());
}

TEST_F(LumoPoolRunTest, InitActionsRunOncePerLoadBeforeTheFramesPlacementsAndColourOncePerLoadMovie) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    const int32_t sound = b.Sound();
    // The init action is placed after the placement in the frame's control list below, so finding
    // "init" first in the traces proves that the player orders them and not the movie.
    const MovieControl init = MovieControl::InitAction(sprite, [](ActionAssembler& a) {
        a.Push({Constant::Str("init")}).Op(0x26).End();
    });
    b.MainFrames({{MovieControl::Place(1, sprite, "a",
                                       {{0x1, 0, [](ActionAssembler& a) {  // onLoad of the placed clip
                                             a.Push({Constant::Str("load a")}).Op(0x26).End();
                                         }}}),
                   init, MovieControl::Background(0x112233), MovieControl::StartSound(sound)},
                  {MovieControl::Background(0x445566), MovieControl::SoundStream()},
                  {MovieControl::Remove(1)}});
    const lumoasm::MovieImage image = b.Finish();
    // One image is served under two names so that the loop can load it twice. Any "already done"
    // mark that outlived the first load would make the second round count 0 init actions, colours
    // or sounds instead of 1.
    host.Serve("stage", image);
    host.Serve("again", image);
    for (const char* name : {"stage", "again"}) {
        LumoLoadMovie(name, "_level0");
        LumoUpdate(0);
        for (int frame = 0; frame < 4; ++frame) LumoUpdate(33);  // frame 0 is shown twice
        // This must stay ahead of Traces(), which clears the prints that the warning is looked for
        // in.
        EXPECT_NE(host.Printed().find("warning: soundstream level is always 0"), std::string::npos);
        const std::vector<std::string> traces = Traces();
        // Four steps over three frames enter frame 0 twice, and frame 2 removes the clip in
        // between, so the clip is placed a second time. The count of 1 shows that neither the
        // restart nor the new placement repeats the init action.
        EXPECT_EQ(std::count(traces.begin(), traces.end(), "init"), 1) << name;
        ASSERT_FALSE(traces.empty());
        EXPECT_EQ(traces.front(), "init") << name;  // before the placement's onLoad
        // The first colour after each LumoLoadMovie; a restart replays no sound.
        EXPECT_EQ(host.CallsOf("SetBackgroundColour"), std::vector<std::string>{"SetBackgroundColour 1122867"});
        const std::vector<std::string> sounds = host.CallsOf("StartSound");
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].substr(sounds[0].size() - 2), " 0");
        // The recorded calls pile up over the host's life, so they are cleared here to let the
        // second movie's colour and sound be counted from zero.
        host.calls.clear();
    }
    EXPECT_TRUE(host.asserts.empty());
}

// The importing movie holds no init actions of its own. Both traces therefore come from the
// exporting file, whose actions have to run because a clip imported from it was placed.
TEST_F(LumoPoolRunTest, AnImportedClipRunsItsInitActionInTheExportingFileAfterItsPackagesOnce) {
    auto init = [](int32_t index, const std::string& text) {
        return MovieControl::InitAction(index, [text](ActionAssembler& a) {
            a.Push({Constant::Str(text)}).Op(0x26).End();
        });
    };
    lumoasm::MovieImageBuilder lib(320, 240, 33, 7);
    const int32_t package = lib.Sprite({{}});
    const int32_t widget = lib.Sprite({{}});
    lib.Export("__Packages.Menu", package).Export("widget", widget);
    // The widget's init action is listed before the package's, the reverse of the expected order.
    // The package goes first because it is exported under a "__Packages." name, not because of its
    // place in the frame.
    lib.MainFrames({{init(widget, "widget init"), init(package, "package")}});
    lumoasm::MovieImageBuilder game(320, 240, 33, 7);
    const int32_t imported = game.Import("lib", "widget");
    // Both frames place the same imported character at different depths. The second placement
    // makes a new clip, yet the expected traces hold each init text once.
    game.MainFrames({{MovieControl::Place(1, imported, "a")}, {MovieControl::Place(2, imported, "b")}});
    host.Serve("lib", lib.Finish());
    host.Serve("game", game.Finish());
    LumoLoadMovie("game", "_level0");
    LumoUpdate(0);
    for (int frame = 0; frame < 3; ++frame) LumoUpdate(33);
    // The packages of the exporting file first; placed again, nothing runs again.
    EXPECT_EQ(Traces(), (Traced{"package", "widget init"}));
    EXPECT_TRUE(host.asserts.empty());
}

// The call is pushed with a frame and followed by a trace of its own, so the order of the two
// texts tells whether the called frame ran inside the calling action or was put in the queue.
TEST_F(LumoPoolRunTest, CallRunsAFramesActionsAtOnceByLabelOrNumberAndNothingOutsideTheTimeline) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    auto call = [](Constant frame, const std::string& after) {
        return MovieControl::Action([frame, after](ActionAssembler& a) {
            a.Push({frame}).Op(0x9E).Push({Constant::Str(after)}).Op(0x26).End();
        });
    };
    b.MainFrames({{call(Constant::Str("x"), "m0")},
                  {MovieControl::Label("x"), Trace("in x")},
                  {call(Constant::Int(99), "m2"), call(Constant::Str("nowhere"), "m2b")}});
    Load(b);
    LumoUpdate(33);
    // "in x" comes before "m0", so the actions of frame 1 ran in the middle of frame 0's action.
    // The playhead did not move: the next step enters frame 1 in the normal way and traces "in x"
    // once more.
    EXPECT_EQ(Traces(), (Traced{"in x", "m0"}));
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"in x"}));
    LumoUpdate(33);
    // Frame 99 is past the end and "nowhere" is no label. Both calls run nothing, and the script
    // goes on to the trace behind each of them.
    EXPECT_EQ(Traces(), (Traced{"m2", "m2b"}));
    // Frame numbers count from 0, so the label on the second frame gives 1, and -1 stands for a
    // label that was not found.
    EXPECT_EQ(LumoFindFrameLabel(LumoGetLevel(0), "x"), 1);
    EXPECT_EQ(LumoFindFrameLabel(LumoGetLevel(0), "nowhere"), -1);
    EXPECT_TRUE(host.asserts.empty());
}

// Flags 0x40, 0x80 and 0x20000 select the key down, key up and key press events. Just the key
// press events carry a key to match: "a down" is traced for 13, 27 and 14 alike, while "b x" needs
// 27.
TEST_F(LumoPoolRunTest, QueuedInputFiresKeyEventsAndKeyPressIsTakenByTheFirstClipOnly) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    auto event = [](uint32_t flags, uint32_t key, const std::string& text) {
        return lumoasm::MovieClipEvent{flags, key, [text](ActionAssembler& a) {
                                           a.Push({Constant::Str(text)}).Op(0x26).End();
                                       }};
    };
    b.MainFrames({{MovieControl::Place(1, sprite, "a",
                                       {event(0x40, 0, "a down"), event(0x80, 0, "a up"), event(0x20000, 13, "a enter")}),
                   MovieControl::Place(2, sprite, "b", {event(0x20000, 13, "b enter"), event(0x20000, 27, "b x")})}});
    Load(b);
    LumoUpdate(33);
    // Empties the prints so that nothing from the movie's start can be taken for the result of the
    // first case.
    Traces();
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> inputs;  // key, state
        Traced traced;
    } cases[] = {
        {{{13, 0}}, {"a down", "a enter"}},  // one KeyPress for the word, though both clips have one
        {{{27, 0}}, {"a down", "b x"}},
        {{{13, 1}}, {"a up"}},
        {{{14, 0}, {14, 0}}, {"a down"}},  // the same word twice in a row is queued once
        {{{14, 0}, {15, 0}, {14, 0}}, {"a down", "a down", "a down"}},
    };
    for (const Case& c : cases) {
        for (const auto& [key, state] : c.inputs) LumoAddInput(key, state, 0);
        LumoUpdate(33);  // dispatched: the events queue their actions
        LumoUpdate(33);  // and the next drain runs them
        Traced traced = Traces();
        // Both lists are sorted before they are compared, so a case fixes which events fire and
        // how often but leaves their order open.
        std::sort(traced.begin(), traced.end());
        Traced expected = c.traced;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(traced, expected) << "first key " << c.inputs[0].first;
    }
    // A stick word fires KeyDown alone.
    LumoAddAnalogInput(0.5f, -0.5f, 0, LumoInputType_LeftAnalogStick);
    LumoUpdate(33);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"a down"}));
    // The word in the queue is not the only result: the stick's first value is also kept in the
    // pool, where it can be read after the drain.
    EXPECT_EQ(gpPool->leftStick.fValue1, 0.5f);
    EXPECT_TRUE(host.asserts.empty());
}

// The buttons' names hold their place as column_row, giving a top row of b0_0, b1_0 and b2_0 with
// b1_1 below the middle one. Their over and out events trace the name, so a move of the focus
// shows as an "out" and "over" pair.
TEST_F(LumoPoolRunTest, DirectionInputsMoveTheFocusAlongTheGridWithRollOutAndRollOver) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const char* names[] = {"b0_0", "b1_0", "b2_0", "b1_1"};
    std::vector<MovieControl> places;
    for (int i = 0; i < 4; ++i) {
        const std::string name = names[i];
        auto trace = [name](const std::string& what) {
            return [name, what](ActionAssembler& a) { a.Push({Constant::Str(what + " " + name)}).Op(0x26).End(); };
        };
        const int32_t button = b.Button({shape}, {{0x1, trace("over")}, {0x2, trace("out")}});
        places.push_back(MovieControl::Place(i + 1, button, name));
    }
    const int32_t grid = b.Sprite({places});
    b.MainFrames({{MovieControl::Place(1, grid, "grid")}});
    Load(b);
    LumoUpdate(33);
    LumoUpdate(33);
    LumoEnsureFocus();
    ASSERT_NE(gpPool->pFocusButton, nullptr);
    Traces();
    // Put the focus on b1_0.
    const ZuString key("b1_0");
    auto* start = static_cast<LumoCIH*>(gpPool->pFocusButton->mpParent->GetPropertyTable()->Lookup(&key));
    ASSERT_NE(start, nullptr);
    // The pool holds a reference to its focus button. The new button is referenced before the old
    // one is released because both can be the same object, and releasing first could then free it.
    // The lookup through mpParent also has to come before the release.
    start->AddRef();
    gpPool->pFocusButton->Release();
    gpPool->pFocusButton = start;
    struct Case {
        uint32_t key;
        Traced traced;
        const char* focus;
    } cases[] = {
        {LumoInputType_Right, {"out b1_0", "over b2_0"}, "b2_0"},
        {LumoInputType_Left, {"out b2_0", "over b1_0"}, "b1_0"},
        {LumoInputType_Down, {"out b1_0", "over b1_1"}, "b1_1"},
        {LumoInputType_Down, {}, "b1_1"},  // nothing below, in the clip or its parent
        {LumoInputType_Left, {"out b1_1", "over b0_0"}, "b0_0"},  // b0_0 (11) over nothing else
    };
    // The cases run in sequence and each starts from the focus the one before left behind, so
    // reordering them changes the expected results. A single update covers both the move and its
    // traces.
    for (const Case& c : cases) {
        LumoAddInput(c.key, 0, 0);
        LumoUpdate(33);
        EXPECT_EQ(Traces(), c.traced) << c.key;
        EXPECT_STREQ(gpPool->pFocusButton->mName.c_str(), c.focus);
    }
    // The focus is on b0_0 and b1_0 lies directly to its right, so without the flag this press
    // would move it. No trace and the same focus show that the press is ignored.
    gpPool->bNavigationDisabled = 1;
    LumoAddInput(LumoInputType_Right, 0, 0);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), Traced{});
    EXPECT_STREQ(gpPool->pFocusButton->mName.c_str(), "b0_0");
    EXPECT_TRUE(host.asserts.empty());
}

// The same grid as in the test above, with _left, _down, _right and _up set as variables in the
// clip that holds the buttons. Each override is built to disagree with what the grid would choose,
// so that the source of the result can be told.
TEST_F(LumoPoolRunTest, DirectionOverridesOfTheFocusParentSteerOrTakeThePress) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape();
    const char* names[] = {"b0_0", "b1_0", "b2_0", "b1_1"};
    std::vector<MovieControl> frame;
    for (int i = 0; i < 4; ++i) {
        const std::string name = names[i];
        auto trace = [name](const std::string& what) {
            return [name, what](ActionAssembler& a) { a.Push({Constant::Str(what + " " + name)}).Op(0x26).End(); };
        };
        frame.push_back(MovieControl::Place(i + 1, b.Button({shape}, {{0x1, trace("over")}, {0x2, trace("out")}}), name));
    }
    frame.push_back(MovieControl::Action([](ActionAssembler& a) {
        // _left = function() { trace("left"); return 5 }: takes the press.
        a.Push({Constant::Str("_left")});
        // The function returns 5, which names no button. The press counts as handled all the same:
        // "left" is traced and the focus stays on b1_1.
        a.BeginFunction("", {}).Push({Constant::Str("left")}).Op(0x26).Push({Constant::Int(5)}).Op(0x3E).EndFunction();
        a.Op(0x1D);
        // _down = function() { return this.b2_0 }: names the next focus.
        a.Push({Constant::Str("_down")});
        a.BeginFunction("", {}).Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str("b2_0")}).Op(0x4E);
        a.Op(0x3E).EndFunction().Op(0x1D);
        // A target path, and one that names nothing (the grid decides).
        a.Push({Constant::Str("_right"), Constant::Str("b0_0")}).Op(0x1D);
        a.Push({Constant::Str("_up"), Constant::Str("nowhere")}).Op(0x1D).End();
    }));
    b.MainFrames({{MovieControl::Place(1, b.Sprite({frame}), "grid")}});
    Load(b);
    LumoUpdate(33);
    LumoUpdate(33);
    LumoEnsureFocus();
    ASSERT_NE(gpPool->pFocusButton, nullptr);
    // The parent is kept in a local because it is reached through the focus button, which is
    // released and replaced below.
    LumoCIH* grid = gpPool->pFocusButton->mpParent;
    const ZuString key("b1_1");
    auto* start = static_cast<LumoCIH*>(grid->GetPropertyTable()->Lookup(&key));
    ASSERT_NE(start, nullptr);
    start->AddRef();
    gpPool->pFocusButton->Release();
    gpPool->pFocusButton = start;
    Traces();
    struct Case {
        uint32_t key;
        Traced traced;
        const char* focus;
    } cases[] = {
        {LumoInputType_Left, {"left"}, "b1_1"},                      // the grid would give b0_0
        {LumoInputType_Right, {"out b1_1", "over b0_0"}, "b0_0"},   // not b2_0 or b1_1's right
        {LumoInputType_Down, {"out b0_0", "over b2_0"}, "b2_0"},    // not b0_0's down, b1_1
        {LumoInputType_Up, {}, "b2_0"},                              // "nowhere": the grid finds nothing above
    };
    // Again each case starts where the last one ended. Down from b0_0 would give b1_1 by the grid,
    // at a score of 1 + 10 for one row down and one column aside, but _down returns b2_0 and that
    // wins.
    for (const Case& c : cases) {
        LumoAddInput(c.key, 0, 0);
        LumoUpdate(33);
        EXPECT_EQ(Traces(), c.traced) << c.key;
        EXPECT_STREQ(gpPool->pFocusButton->mName.c_str(), c.focus) << c.key;
    }
    EXPECT_TRUE(host.asserts.empty());
}

// Listeners are put straight into the pool's set, and the queued record is then inspected between
// the dispatch and the drain. This is why the press takes two updates: the first one queues the
// call and the second one runs it.
TEST_F(LumoPoolRunTest, KeyListenersGetTheirHandlerOfThePressOrReleaseAsACopyBoundToThem) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    // A handler that traces its this's tag.
    auto handler = [](ActionAssembler& a, const std::string& what) {
        // Builds the handler's text as what + " " + this.tag. The tag is read from whatever object
        // the call is bound to, so "down o" proves that this was o and not the root where the
        // function was defined.
        a.BeginFunction("", {}).Push({Constant::Str(what + " ")}).Push({Constant::Str("this")}).Op(0x1C);
        a.Push({Constant::Str("tag")}).Op(0x4E).Op(0x47).Op(0x26).EndFunction();
    };
    b.MainFrames({{MovieControl::Place(1, sprite, "clip"), MovieControl::Action([handler](ActionAssembler& a) {
                       // o = {tag: "o"}; o.onKeyDown = ...; clip.tag = "clip"; clip.onKeyUp = ...
                       a.Push({Constant::Str("o"), Constant::Str("tag"), Constant::Str("o"), Constant::Int(1)});
                       a.Op(0x43).Op(0x1D);
                       a.Push({Constant::Str("o")}).Op(0x1C).Push({Constant::Str("onKeyDown")});
                       handler(a, "down");
                       a.Op(0x4F);
                       a.Push({Constant::Str("clip")}).Op(0x1C).Push({Constant::Str("tag"), Constant::Str("clip")});
                       a.Op(0x4F);
                       a.Push({Constant::Str("clip")}).Op(0x1C).Push({Constant::Str("onKeyUp")});
                       handler(a, "up");
                       // "quiet" becomes an object with no members. As a listener it has neither
                       // handler, so it must be passed over without a call or an assert.
                       a.Op(0x4F).Push({Constant::Str("quiet"), Constant::Int(0)}).Op(0x43).Op(0x1D).End();
                   })}});
    Load(b);
    LumoUpdate(33);
    LumoUpdate(33);
    LumoNativeHash* root = LumoGetLevel(0)->GetPropertyTable();
    const ZuString o("o"), clip("clip"), quiet("quiet"), onKeyDown("onKeyDown");
    for (const ZuString* name : {&o, &clip, &quiet}) {
        LumoValue* listener = root->Lookup(name);
        ASSERT_TRUE(listener && !listener->isUndefined()) << name->c_str();
        gpPool->listenerSet.Insert(listener);
    }
    Traces();
    // Fetched before the press so that the queued function can be compared with the one the script
    // stored.
    LumoValue* original = root->Lookup(&o)->GetPropertyTable()->Lookup(&onKeyDown);
    LumoAddInput(13, LumoInputState_Pressed, 0);
    LumoUpdate(33);  // dispatched: the call is queued with the word
    // Three listeners are in the set but one record is queued: clip has only an onKeyUp and quiet
    // has nothing, so the press finds a handler on o alone.
    ASSERT_EQ(gpPool->actionPool.Count(), 1);
    const LumoActionRecord* record = gpPool->actionPool.At(gpPool->actionPool.First());
    EXPECT_EQ(record->function.pContext, root->Lookup(&o));
    EXPECT_NE(record->function.pFuncDef, original);  // bound to the root: a copy runs
    // The key sits in the word from bit 17 upwards, so key 13 gives 13 * 131072 = 1703936, and
    // with bit 0 set the record holds 1703937.
    EXPECT_EQ(record->nInputWord, (13u << 17) | 1u);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"down o"}));
    LumoAddInput(13, LumoInputState_Released, 0);
    LumoUpdate(33);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"up clip"}));
    // A state other than a press or release reaches no listener.
    LumoAddInput(13, LumoInputState_MouseMove, 0);
    LumoUpdate(33);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), Traced{});
    EXPECT_TRUE(host.asserts.empty());
}

// The handler is put on MovieClip.prototype in frame 0 and the clip is placed in frame 1, so it
// exists before the clip does. The clip has no handler of its own, which means that the check for
// joining the input set must follow the prototype chain.
TEST_F(LumoPoolRunTest, AClipInheritingAKeyHandlerJoinsTheInputSet) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{}});
    b.MainFrames({{MovieControl::Action([](ActionAssembler& a) {
                      // MovieClip.prototype.onKeyDown = function() {}
                      a.Push({Constant::Str("MovieClip")}).Op(0x1C).Push({Constant::Str("prototype")}).Op(0x4E);
                      a.Push({Constant::Str("onKeyDown")}).BeginFunction("", {}).EndFunction().Op(0x4F).End();
                  })},
                  {MovieControl::Place(1, sprite, "clip")}});
    Load(b);
    LumoUpdate(33);
    LumoUpdate(33);
    const ZuString clip("clip");
    LumoValue* placed = LumoGetLevel(0)->GetPropertyTable()->Lookup(&clip);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(gpPool->inputSet.Contains(placed));
    EXPECT_TRUE(host.asserts.empty());
}

// The name must end in digits, an underscore and digits, and whatever stands before them is free
// or absent. "x_0_7" therefore gives 0 and 7. A number too big for 32 bits is held at 0x7FFFFFFF
// instead of wrapping.
TEST(LumoGridNames, ParseColumnAndRowFromTheEndOfTheName) {
    struct Case {
        const char* name;
        bool parses;
        int32_t column, row;
    } cases[] = {
        {"btn3_1", true, 3, 1}, {"1_2", true, 1, 2}, {"b10_20", true, 10, 20}, {"x_0_7", true, 0, 7},
        {"", false, 0, 0},      {"btn", false, 0, 0}, {"btn3_", false, 0, 0}, {"btn_1", false, 0, 0},
        {"12", false, 0, 0},    {"_1", false, 0, 0},  {"b3-1", false, 0, 0},  {"b99999999999_1", true, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases) {
        int32_t column = -1, row = -1;
        EXPECT_EQ(ParseGridName(c.name, &column, &row), c.parses) << c.name;
        // The outputs are compared just for names that parse. What a failed parse leaves in them
        // is not part of the check.
        if (c.parses) {
            EXPECT_EQ(column, c.column) << c.name;
            EXPECT_EQ(row, c.row) << c.name;
        }
    }
}

// A score is the distance along the direction plus ten times the distance across it, and the
// lowest one is nearest. Down from (1, 0) to (3, 2) is 2 + 10 * 2 = 22. A target that is not
// ahead, such as the same column for Right or the start itself, gives -1.
TEST(LumoGridNames, DirectionScoresPreferTheNearestAlongTheDirection) {
    struct Case {
        uint32_t type;
        int32_t x, y;
        float score;
    } cases[] = {
        // From column 1, row 0.
        {LumoInputType_Right, 2, 0, 1.0f}, {LumoInputType_Right, 2, 1, 11.0f}, {LumoInputType_Right, 1, 1, -1.0f},
        {LumoInputType_Left, 0, 0, 1.0f},  {LumoInputType_Left, 2, 0, -1.0f},  {LumoInputType_Down, 1, 1, 1.0f},
        {LumoInputType_Down, 3, 2, 22.0f}, {LumoInputType_Up, 1, 1, -1.0f},    {LumoInputType_Up, 1, 0, -1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectionScore(c.type, 1, 0, c.x, c.y), c.score) << c.type << " " << c.x << "," << c.y;
}

// Sets an interval timer as a script's setInterval(function, ms, text) would.
void SetInterval(LumoValue* function, int32_t ms, const char* text) {
    LumoActionInterpreter& in = gLumoActionInterpreter;
    // Arguments are pushed last to first, so the function ends up on top of the stack as argument
    // one. The count of 3 passed to Call and to PopN has to match these pushes.
    in.Push(LumoNewString(text));
    in.Push(LumoNewInteger(ms));
    in.Push(function);
    LumoValue* id = gpGlobalFunctions[LumoGlobal_setInterval]->Call(nullptr, 3);
    // The reference keeps the returned id alive while the arguments are popped. Releasing it
    // afterwards frees it if nothing else holds it.
    id->AddRef();
    in.PopN(3);
    id->Release();
}

TEST_F(LumoPoolRunTest, TimersFireBelowZeroOnceAFrameWithTheirArguments) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    b.MainFrames({{MovieControl::Action([](ActionAssembler& a) {
        a.Push({Constant::Str("tick")});
        // The parameter x receives the text that was given to SetInterval, so each trace names the
        // timer that fired.
        a.BeginFunction("", {"x"}).Push({Constant::Str("x")}).Op(0x1C).Op(0x26).EndFunction();
        a.Op(0x1D).End();
    })}});
    Load(b);
    LumoUpdate(33);
    const ZuString name("tick");
    LumoValue* tick = LumoGetLevel(0)->GetPropertyTable()->Lookup(&name);
    ASSERT_TRUE(tick && tick->isScriptFunction());
    SetInterval(tick, 100, "t");    // 100 ms in 33 ms frames: after 132 ms, then every third frame
    SetInterval(tick, 66, "z");     // exactly 0 after two frames: fires on the third
    SetInterval(tick, 1, "fast");   // far below the frame time: still once a frame
    ASSERT_EQ(gpPool->nIntervalTimers, 3);
    // The time left is carried over, not reset. For "t" it runs 67, 34, 1, -32 and fires on frame
    // 4; adding 100 leaves 68, then 35, 2, -31 fires on frame 7. For "z" it runs 33, 0, -33 and
    // fires on frame 3, then goes 33, 0, -33 to fire on frame 5. Timers due in the same frame fire
    // in the order they were set.
    const std::vector<Traced> expected = {
        {"fast"}, {"fast"}, {"z", "fast"}, {"t", "fast"}, {"z", "fast"}, {"fast"}, {"t", "z", "fast"},
    };
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        LumoUpdate(33);
        EXPECT_EQ(Traces(), expected[frame]) << "frame " << frame + 1;
    }
    // Unloading the movie that defined the function takes its timers; a native's stays.
    SetInterval(gpGlobalFunctions[LumoGlobal_isNaN], 10, "n");
    LumoGetLevel(0)->Unload(true);
    EXPECT_EQ(gpPool->nIntervalTimers, 1);
    // The native's timer was the fourth one set and is still found at index 3, so clearing the
    // three before it does not move the entries that remain.
    EXPECT_EQ(gpPool->aIntervalTimers[3].pCBFunction, gpGlobalFunctions[LumoGlobal_isNaN]);
    EXPECT_TRUE(host.asserts.empty());
}

// A native that leaves two values of its own beside its result.
LumoValue* LeaveTwo(LumoValue*, int32_t) {
    gLumoActionInterpreter.Push(gpUndefinedValue);
    gLumoActionInterpreter.Push(gpUndefinedValue);
    return gpUndefinedValue;
}

// Runs the same native once from a timer and once from a queued record, because both paths have to
// bring the interpreter's stack back to empty by themselves.
TEST_F(LumoPoolRunTest, ValuesLeftByATimerOrARecordAreDroppedAndReported) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    b.MainFrames({{}});
    Load(b);
    LumoUpdate(33);
    auto* leaveTwo = new LumoNativeFunction(LeaveTwo);
    // The test's own reference keeps the function alive through both rounds, whatever references
    // the timer and the record take and drop.
    leaveTwo->AddRef();
    for (bool timer : {true, false}) {
        if (timer)
            SetInterval(leaveTwo, 1, "x");
        else
            gpPool->actionPool.PushBackFunction(LumoGetLevel(0), leaveTwo, 0, 0, 0);
        LumoUpdate(33);
        EXPECT_EQ(gLumoActionInterpreter.stack.GetSize(), 0) << timer;
        // The call reports the native's extra values; the pool reports what it drops.
        ASSERT_EQ(host.asserts.empty(), !test::kReportsChecks) << timer;
        // The assert list is filled only in builds that report checks. The last entry has to be
        // the pool's, since the call's own report comes before it. The empty stack above is
        // required in either build.
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(host.asserts.back().expression, "gLumoActionInterpreter.stack.GetSize() == 0") << timer;
        }
        host.asserts.clear();
        // A 1 ms timer is due in every frame, so without this the first round's timer would fire
        // again in the second round and hide what the record does.
        gpPool->ClearIntervalTimers();
    }
    leaveTwo->Release();
}

// The function is defined in the clip's own frame action, so it belongs to the clip and not to the
// root. The first update after SetInterval shows that the timer works while the clip is on the
// stage.
TEST_F(LumoPoolRunTest, ATimerWhoseClipLeftTheStageIsClearedWhenItIsDue) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t sprite = b.Sprite({{MovieControl::Action([](ActionAssembler& a) {
        a.Push({Constant::Str("f")});
        a.BeginFunction("", {}).Push({Constant::Str("clip tick")}).Op(0x26).EndFunction();
        a.Op(0x1D).End();
    })}});
    b.MainFrames({{MovieControl::Place(1, sprite, "clip")}});
    Load(b);
    LumoUpdate(33);
    const ZuString clipName("clip"), f("f");
    auto* clip = static_cast<LumoCIH*>(LumoGetLevel(0)->GetPropertyTable()->Lookup(&clipName));
    ASSERT_NE(clip, nullptr);
    LumoValue* function = clip->GetPropertyTable()->Lookup(&f);
    ASSERT_TRUE(function && function->isScriptFunction());
    SetInterval(function, 1, "x");
    LumoUpdate(33);
    EXPECT_EQ(Traces(), (Traced{"clip tick"}));
    LumoGetAnimationData(LumoGetLevel(0))->displayList.RemoveAtDepth(1);
    // Removing the clip leaves its timer in the table. It goes in the next update, when it falls
    // due: the count drops to 0 and the function is not called.
    EXPECT_EQ(gpPool->nIntervalTimers, 1);
    LumoUpdate(33);
    EXPECT_EQ(Traces(), Traced{});
    EXPECT_EQ(gpPool->nIntervalTimers, 0);
    EXPECT_TRUE(host.asserts.empty());
}

// What the Key object would read while a record runs.
std::vector<uint32_t> g_wordsSeen;
LumoValue* NoteInputWord(LumoValue*, int32_t) {
    // Reads the pool's current word at the moment the record runs, which is the value that each
    // record is expected to set for itself.
    g_wordsSeen.push_back(gpPool->nCurrentInputWord);
    return gpUndefinedValue;
}

TEST_F(LumoPoolRunTest, EachRecordRunsWithTheInputWordItWasQueuedWith) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    b.MainFrames({{}});
    Load(b);
    LumoUpdate(33);
    auto* note = new LumoNativeFunction(NoteInputWord);
    note->AddRef();
    // The list is a global and outlives a test, so it is emptied before use to stay correct when
    // the tests are repeated in one process.
    g_wordsSeen.clear();
    gpPool->actionPool.PushBackFunction(LumoGetLevel(0), note, 0, 0, 0x1234);
    gpPool->actionPool.PushBackFunction(LumoGetLevel(0), note, 0, 0, 0);
    gpPool->actionPool.PushFrontFunction(LumoGetLevel(0), note, 0, 0, 0x99);
    gpPool->RunActions();
    // The record pushed to the front runs first, then the other two in the order they were queued.
    // The final 0 shows that a record queued without a word does not see the 0x1234 left by the
    // one before.
    EXPECT_EQ(g_wordsSeen, (std::vector<uint32_t>{0x99, 0x1234, 0}));
    note->Release();
    EXPECT_TRUE(host.asserts.empty());
}

// A native that queues another call of itself each time it runs.
int32_t g_selfQueued = 0;
// Holds a counted reference for as long as the test runs, because the native below queues itself
// through this pointer.
LumoValue* g_self = nullptr;
LumoValue* QueueAgain(LumoValue* pThis, int32_t) {
    ++g_selfQueued;
    // Each run takes one record out and puts one in, so the queue never fills up. Only a limit on
    // the number of records run can end the drain.
    gpPool->actionPool.PushBackFunction(pThis, g_self, 0, 0, 0);
    return gpUndefinedValue;
}

TEST_F(LumoPoolRunTest, RecordsQueuedWhileDrainingRunInTheDrainUpToTheRingsCapacity) {
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    b.MainFrames({{}});
    Load(b);
    LumoUpdate(33);
    // Leaves the list empty so that the check for exactly one print below counts the drain's
    // message alone.
    host.prints.clear();
    g_self = new LumoNativeFunction(QueueAgain);
    g_self->AddRef();
    g_selfQueued = 0;
    gpPool->actionPool.PushBackFunction(LumoGetLevel(0), g_self, 0, 0, 0);
    gpPool->RunActions();
    // Without the bound this drain would never end.
    EXPECT_EQ(g_selfQueued, gpPool->actionPool.GetSize() - 1);
    EXPECT_EQ(gpPool->actionPool.Count(), 0);
    ASSERT_EQ(host.prints.size(), 1u);
    EXPECT_NE(host.prints[0].find("too many actions queued in one drain"), std::string::npos);
    g_self->Release();
    g_self = nullptr;
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
