// Whole frames of the player over the recording host: timers, EnterFrame
// handlers, frame actions, key listeners and a button grid driven by
// queued inputs, against the recorded trace in tests/data/lumo.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumoinput.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumostring.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using lumoasm::MovieControl;

void Trace(ActionAssembler& a, const std::string& text) { a.Push({Constant::Str(text)}).Op(0x26); }

// An anonymous function that traces the text, left on the stack.
void TracingFunction(ActionAssembler& a, const std::string& text) {
    a.BeginFunction("", {});
    Trace(a, text);
    a.EndFunction();
}

lumoasm::StreamWriter Traces(const std::string& text) {
    return [text](ActionAssembler& a) {
        Trace(a, text);
        a.End();
    };
}

MovieControl TraceAction(const std::string& text) { return MovieControl::Action(Traces(text)); }

TEST(LumoFrameCycleTest, GoldenTraceOfTimersHandlersListenersAndTheFocusGridDrivenByInput) {
    test::LumoHost host;
    lumoasm::MovieImageBuilder b(320, 240, 33, 7);
    const int32_t shape = b.Shape(), highlight = b.Shape();
    // A two-frame clip with a frame action in each frame.
    const int32_t spinner =
        b.Sprite({{MovieControl::Place(1, shape), TraceAction("spinner f0")}, {TraceAction("spinner f1")}});
    // Buttons showing the shape when up and the highlight when over or down; b1_0
    // also takes the enter key.
    std::vector<int32_t> buttons;
    auto button = [&](const std::string& name, bool enter) {
        std::vector<lumoasm::MovieButtonCondition> conditions = {{0x1, Traces("over " + name)},
                                                                 {0x2, Traces("out " + name)}};
        if (enter) conditions.push_back({13u << 9, Traces("enter " + name)});
        buttons.push_back(b.Button({shape, highlight}, conditions));
        return buttons.back();
    };
    const int32_t menu = b.Sprite({{MovieControl::Place(1, button("b0_0", false), "b0_0"),
                                    MovieControl::Place(2, button("b1_0", true), "b1_0"),
                                    MovieControl::Place(3, button("b0_1", false), "b0_1")}});
    b.MainFrames({{MovieControl::Place(1, spinner, "spinner", {{LumoCIH::kEventEnterFrame, 0, Traces("spinner clip")}}),
                   MovieControl::Place(2, menu, "menu"), MovieControl::Action([](ActionAssembler& a) {
                       // listener = {}; listener.onKeyDown = ...; listener.onKeyUp = ...
                       a.Push({Constant::Str("listener"), Constant::Int(0)}).Op(0x43).Op(0x1D);
                       a.Push({Constant::Str("listener")}).Op(0x1C).Push({Constant::Str("onKeyDown")});
                       TracingFunction(a, "listener down");
                       a.Op(0x4F).Push({Constant::Str("listener")}).Op(0x1C).Push({Constant::Str("onKeyUp")});
                       TracingFunction(a, "listener up");
                       a.Op(0x4F);
                       // tick = function() { trace("tick") }
                       a.Push({Constant::Str("tick")});
                       TracingFunction(a, "tick");
                       a.Op(0x1D);
                       // spinner.onEnterFrame = function() { trace("spinner handler") }
                       a.Push({Constant::Str("spinner")}).Op(0x1C).Push({Constant::Str("onEnterFrame")});
                       TracingFunction(a, "spinner handler");
                       a.Op(0x4F);
                       Trace(a, "root f0");
                       a.End();
                   })}});
    lumoasm::MovieImage image = b.Finish();
    namespace B = LumoMovieFormat::Button;
    for (int32_t at : buttons) {
        uint32_t records;
        std::memcpy(&records, image.image.data() + b.CharacterOffset(at) + B::aButtonRecords, sizeof records);
        lumoasm::MovieImageBuilder::Patch(image.image, records + B::kRecordStates, B::kStateUp | B::kStateHitTest);
        lumoasm::MovieImageBuilder::Patch(image.image, records + B::kRecordSize + B::kRecordStates,
                                          B::kStateOver | B::kStateDown);
    }
    host.Serve("golden", image);
    LumoLoadMovie("golden", "_level0");
    LumoUpdate(0);

    // The inputs queued before each frame: key, state.
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> inputs = {
        {},
        {},  // the listener joins and the 100 ms timer starts before this frame
        {{LumoInputType_Right, LumoInputState_Pressed}},
        {{LumoInputType_Right, LumoInputState_Released}},
        {{LumoInputType_Down, LumoInputState_Pressed}},
        {{13, LumoInputState_Pressed}},
        {},
        {},
    };
    std::string trace;
    for (size_t frame = 0; frame < inputs.size(); ++frame) {
        if (frame == 1) {
            // The Key object's registration and the script's setInterval
            // are the script engine's; they are made here as theirs would.
            LumoNativeHash* root = LumoGetLevel(0)->GetPropertyTable();
            const ZuString listenerName("listener"), tickName("tick");
            LumoValue* listener = root->Lookup(&listenerName);
            ASSERT_TRUE(listener && !listener->isUndefined());
            gpPool->listenerSet.Insert(listener);
            LumoActionInterpreter& in = gLumoActionInterpreter;
            in.Push(LumoNewInteger(100));
            in.Push(root->Lookup(&tickName));
            LumoValue* id = gpGlobalFunctions[LumoGlobal_setInterval]->Call(nullptr, 2);
            id->AddRef();
            in.PopN(2);
            id->Release();
            ASSERT_EQ(gpPool->nIntervalTimers, 1);
        }
        for (const auto& [key, state] : inputs[frame]) LumoAddInput(key, state, 0);
        trace += "== frame " + std::to_string(frame + 1) + "\n";
        host.prints.clear();
        LumoUpdate(33);
        for (const std::string& line : host.prints)
            if (line.rfind("LumoTrace: ", 0) == 0) trace += line;
        host.calls.clear();
        LumoRenderFrame();
        for (const std::string& call : host.CallsOf("DrawRenderingUnit")) trace += call + "\n";
        trace += "focus " + std::string(gpPool->pFocusButton ? gpPool->pFocusButton->mName.c_str() : "-") + "\n";
    }
    const std::string path = std::string(HALDEN_SOURCE_DIR) + "/tests/data/lumo/actions_input_trace.txt";
    std::ifstream file(path);
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(trace, golden.str()) << "the trace of these frames:\n" << trace;
    EXPECT_TRUE(host.asserts.empty());
}

// The GetTime action reads the player clock, which every frame step moves
// on by the movie's frame period: one update that runs two steps moves it
// twice, one too short for a step not at all.
TEST(LumoFrameCycleTest, GetTimeAdvancesByTheFramePeriodAtEveryFrameStep) {
    test::LumoHost host;
    lumoasm::MovieImageBuilder b(320, 240, 40, 7);
    const MovieControl traceTime = MovieControl::Action([](ActionAssembler& a) {
        a.Op(0x34).Op(0x26).End();
    });
    b.MainFrames({{traceTime}, {traceTime}, {traceTime}, {traceTime}, {traceTime}});
    host.Serve("clock", b.Finish());
    LumoLoadMovie("clock", "_level0");
    LumoUpdate(0);
    std::vector<std::string> traced;
    for (const uint32_t elapsed : {40u, 40u, 80u, 39u, 1u}) {
        host.prints.clear();
        LumoUpdate(elapsed);
        std::string times;
        for (const std::string& line : host.prints)
            if (line.rfind("LumoTrace: ", 0) == 0) times += line.substr(11, line.size() - 12) + " ";
        traced.push_back(times);
    }
    EXPECT_EQ(traced, (std::vector<std::string>{"0 ", "40 ", "80 120 ", "", "160 "}));
    EXPECT_TRUE(host.asserts.empty());
}

}  // namespace
