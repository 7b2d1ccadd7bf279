// A frame of the UI player's action queue, in one run with a plain loop
// doing the same script work:
// - Frames: LumoUpdate on _level0 showing 500 clips of a 60-frame sprite,
//   each frame with a frame action, each clip with an EnterFrame clip action
//   and its own "onEnterFrame" handler; 32 interval timers due every frame
//   and 8 queued inputs a frame; over the counting test host;
// - PlainLoop: the same streams run and the same functions called on the
//   same clips, straight from an array.
// Reported: time per frame and host allocations per steady frame. Aim: the
// frames within 1.3 x the plain loop; no host allocation in a steady frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumo/cih.h"
#include "lumo/lumo_stage.h"
#include "lumo/lumodisplaylist.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomovie.h"
#include "lumo/lumonativefunction.h"
#include "lumo/lumonativehash.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumostacks.h"
#include "lumo/lumostring.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

using lumoasm::ActionAssembler;
using lumoasm::Constant;
using lumoasm::MovieControl;

constexpr int32_t kClips = 500;
constexpr int32_t kSpriteFrames = 60;
constexpr int32_t kTimers = 32;
constexpr int32_t kInputsPerFrame = 8;
constexpr uint32_t kFrameMs = 33;

// this.n = this.n + 1 (the stage starts each count at 0).
void Count(ActionAssembler& a, const char* name) {
    a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str(name)});
    a.Push({Constant::Str("this")}).Op(0x1C).Push({Constant::Str(name)}).Op(0x4E);
    a.Push({Constant::Int(1)}).Op(0x47).Op(0x4F);
}

// Room for a frame's records (three a clip, the timers') and the new clips.
const LumoInitParms* Parms() {
    static const LumoInitParms parms = [] {
        LumoInitParms p;
        p.iActionPoolSize = 2048;
        p.iMaxNewMovieClips = 1024;
        return p;
    }();
    return &parms;
}

// The stage: frame 0 of the root defines the handler and timer functions
// and places the clips.
struct Stage {
    test::LumoHost host{Parms()};
    LumoCIH* level = nullptr;
    LumoValue* handler = nullptr;
    LumoValue* tick = nullptr;
    std::vector<LumoCIH*> clips;

    Stage() {
        lumoasm::MovieImageBuilder b(640, 480, kFrameMs, 7);
        std::vector<lumoasm::MovieFrame> spriteFrames(kSpriteFrames);
        for (auto& frame : spriteFrames)
            frame.push_back(MovieControl::Action([](ActionAssembler& a) {
                Count(a, "frames");
                a.End();
            }));
        const int32_t sprite = b.Sprite(spriteFrames);
        lumoasm::MovieFrame root;
        root.push_back(MovieControl::Action([](ActionAssembler& a) {
            a.Push({Constant::Str("handler")}).BeginFunction("", {});
            Count(a, "handled");
            a.EndFunction().Op(0x1D);
            a.Push({Constant::Str("tick")}).BeginFunction("", {});
            Count(a, "ticks");
            a.EndFunction().Op(0x1D).End();
        }));
        for (int32_t i = 0; i < kClips; ++i)
            root.push_back(MovieControl::Place(i + 1, sprite, "c" + std::to_string(i),
                                               {{LumoCIH::kEventEnterFrame, 0, [](ActionAssembler& a) {
                                                     Count(a, "entered");
                                                     a.End();
                                                 }}}));
        b.MainFrames({root});
        host.Serve("actions", b.Finish());
        LumoLoadMovie("actions", "_level0");
        LumoUpdate(0);
        LumoUpdate(kFrameMs);  // frame 0: the functions are defined, the clips placed
        level = LumoGetLevel(0);
        LumoNativeHash* members = level->GetPropertyTable();
        const ZuString handlerName("handler"), tickName("tick"), onEnterFrame("onEnterFrame");
        handler = members->Lookup(&handlerName);
        tick = members->Lookup(&tickName);
        const ZuString ticks("ticks"), frames("frames"), handled("handled"), entered("entered");
        members->Set(&ticks, LumoNewInteger(0));
        for (int32_t i = 0; i < kClips; ++i) {
            const ZuString name(("c" + std::to_string(i)).c_str());
            auto* clip = static_cast<LumoCIH*>(members->Lookup(&name));
            LumoNativeHash* own = clip->GetPropertyTable();
            own->Set(&onEnterFrame, handler);
            for (const ZuString* count : {&frames, &handled, &entered}) own->Set(count, LumoNewInteger(0));
            LumoGetStageServices().SetEventHandlerFlag(clip, onEnterFrame, true);
            clips.push_back(clip);
        }
        for (int32_t i = 0; i < kTimers; ++i) SetInterval(tick, 1);
    }

    // setInterval(function, ms) as a script makes it.
    static void SetInterval(LumoValue* function, int32_t ms) {
        LumoActionInterpreter& in = gLumoActionInterpreter;
        in.Push(LumoNewInteger(ms));
        in.Push(function);
        LumoValue* id = gpGlobalFunctions[LumoGlobal_setInterval]->Call(nullptr, 2);
        id->AddRef();
        in.PopN(2);
        id->Release();
    }
};

// What the scripts counted: a value of the instance's, as a number.
double Counted(LumoCIH* instance, const char* name) {
    const ZuString key(name);
    LumoValue* value = instance->GetPropertyTable()->Lookup(&key);
    return value ? value->ToFloat() : 0.0;
}

// The script work per frame, to show both sides do the same.
void CountWork(benchmark::State& state, const Stage& stage, double before[4]) {
    const double frames = double(state.iterations());
    const char* names[] = {"ticks", "frames", "handled", "entered"};
    for (int i = 0; i < 4; ++i) {
        LumoCIH* on = i == 0 ? stage.level : stage.clips[0];
        state.counters[names[i]] = benchmark::Counter((Counted(on, names[i]) - before[i]) / frames);
    }
}

void NoteWork(const Stage& stage, double out[4]) {
    const char* names[] = {"ticks", "frames", "handled", "entered"};
    for (int i = 0; i < 4; ++i) out[i] = Counted(i == 0 ? stage.level : stage.clips[0], names[i]);
}

// Eight different words a frame, so that none is dropped as a repeat.
void QueueInputs() {
    for (uint32_t i = 0; i < kInputsPerFrame; ++i) LumoAddInput(32 + i, i & 1, 0);
}

void BM_Frames(benchmark::State& state) {
    Stage stage;
    for (int i = 0; i < 2 * kSpriteFrames; ++i) {  // every frame of the clips once, and back to the first
        QueueInputs();
        LumoUpdate(kFrameMs);
    }
    const uint32_t allocsBefore = stage.host.allocs;
    double before[4];
    NoteWork(stage, before);
    for (auto _ : state) {
        QueueInputs();
        LumoUpdate(kFrameMs);
    }
    CountWork(state, stage, before);
    state.counters["host_allocs_per_frame"] =
        benchmark::Counter(double(stage.host.allocs - allocsBefore) / double(state.iterations()));
    if (!stage.host.asserts.empty()) state.SkipWithError("the player reported a failed check");
}
BENCHMARK(BM_Frames)->Unit(benchmark::kMicrosecond);

// What each clip runs in a frame, found in the loaded movie.
struct ClipWork {
    LumoCIH* clip;
    const uint8_t* entered;
    const uint8_t* frames[kSpriteFrames];
};

void BM_PlainLoop(benchmark::State& state) {
    namespace F = LumoMovieFormat;
    Stage stage;
    const LumoMovie* movie = LumoGetAnimationData(stage.level)->GetMovie();
    std::vector<ClipWork> work;
    for (LumoCIH* clip : stage.clips) {
        auto* sprite = static_cast<LumoSpriteInstBase*>(LumoGetCharacterInst(clip));
        ClipWork w{clip, nullptr, {}};
        const uint32_t events = movie->Word(static_cast<uint32_t>(sprite->pClipActions - movie->pImage) +
                                            F::ClipActions::aEventActions);
        w.entered = movie->pImage + movie->Word(events + F::ClipActions::kEventStream);
        const uint32_t timeline = sprite->pCharacter->nOffset;
        for (int32_t f = 0; f < kSpriteFrames; ++f) {
            const uint32_t at = movie->Word(timeline + F::Timeline::aFrames) + uint32_t(f) * F::Frame::kSize;
            const uint32_t control = movie->Word(movie->Word(at + F::Frame::apControls));
            w.frames[f] = movie->pImage + movie->Word(control + F::Control::aActionStream);
        }
        work.push_back(w);
    }
    LumoActionInterpreter& in = gLumoActionInterpreter;
    void* animation = LumoGetAnimationData(stage.level);
    int32_t frame = 0;
    double before[4];
    NoteWork(stage, before);
    for (auto _ : state) {
        for (int32_t t = 0; t < kTimers; ++t) {
            in.CallFunction(stage.level, stage.tick, 0);
            in.PopN(1);
        }
        for (const ClipWork& w : work) in.RunStream(w.frames[frame], w.clip, -1, animation);
        for (const ClipWork& w : work) {
            in.CallFunction(w.clip, stage.handler, 0);
            in.PopN(1);
            in.RunStream(w.entered, w.clip, -1, animation);
        }
        frame = (frame + 1) % kSpriteFrames;
    }
    CountWork(state, stage, before);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
