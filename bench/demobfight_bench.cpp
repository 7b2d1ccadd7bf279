// demoB's frame as the program runs it on a copy of the sample data: the
// idle frame (the player standing at the start, the NPC on its patrol) and
// the fight frame (the player a few steps up the arena, the NPC in combat,
// firing at it, with the shots' effects, decals and sounds), each over a
// back end that takes the device's draws and draws nothing, so that the CPU
// time is the game's own work without the software rasteriser, and the fight
// frame again with the rasteriser, whose share is the difference. Each
// reports the draws the device accepts a frame.
//
// The frames keep the program's pacing, so their real time is a paced
// frame's; their CPU time is the whole process's, to which the pacing's
// sleeps add nothing. Each reports the global heap's requests per steady
// frame; a steady frame makes none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/sampleprogram.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/world/level.h"
#include "modules/npc/combatnpc.h"
#include "platform/gfx/device.h"
#include "platform/gfx/softdevice.h"
#include "platform/input/pads.h"
#include "statemachine/statemachine.h"
#include "system/levels.h"
#include "tools/make_sample_data/sampledata.h"

namespace {

// The program starts once per call: a fixed count of frames keeps the
// benchmark library from calling a case's function more than once a run.
constexpr int kSteadyFrames = 200;
constexpr int kSettleFrames = 60;
constexpr int kLevelFrames = 3000;
constexpr int kFightFrames = 900;
constexpr int kWalkFrames = 90;
constexpr int kShots = 3;

// Takes every draw the device has checked and draws nothing; the device
// fills no target at a clear and reads no frame back for it.
class DiscardingBackEnd : public platform::gfx::IBackEnd {
public:
    void Draw(const platform::gfx::DrawCall&) override {}
    bool WantsVertices() const override { return false; }
    bool WantsPixels() const override { return false; }
};

bool LevelLoaded() {
    return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
           SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
}

std::string NpcState() {
    auto* npc = dynamic_cast<CombatNPC*>(SimManager::GetSingleton().FindEntity(sampledata::kDemoBNpc, nullptr));
    StateMachine* root = npc != nullptr ? npc->GetRootStateMachine() : nullptr;
    return root != nullptr && root->GetStateName() != nullptr ? root->GetStateName() : "";
}

bool NpcFights() {
    const std::string state = NpcState();
    return state == "gunCombat" || state == "coverCombat";
}

void DemoBFrame(benchmark::State& state, bool fight, bool rasterise) {
    bench::SampleProgram program({"-stream", "maps\\demoB", "demoB.str"});
    if (!program.Started() || !program.FramesUntil(LevelLoaded, kLevelFrames)) {
        state.SkipWithError("demoB did not load");
        return;
    }
    platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice();
    if (device == nullptr) {
        state.SkipWithError("no software device");
        return;
    }
    DiscardingBackEnd discarding;
    if (!rasterise) device->SetBackEnd(&discarding);
    if (fight) {
        // A few steps up the arena, then aimed shots: their sound in its
        // hearing and the player in its sight, the NPC starts its fight.
        namespace pads = platform::input;
        pads::PadState pad;
        pad.thumbLY = 32767;
        pads::SetPadState(0, pad);
        program.Frames(kWalkFrames);
        pad = {};
        pad.analog[pads::kAnalogLeftTrigger] = 255;
        for (int shot = 0; shot < kShots && !NpcFights(); ++shot) {
            pad.analog[pads::kAnalogRightTrigger] = 0;
            pads::SetPadState(0, pad);
            program.Frames(20);
            pad.analog[pads::kAnalogRightTrigger] = 255;
            pads::SetPadState(0, pad);
            program.Frames(5);
        }
        pads::SetPadState(0, {});
    }
    if (fight && !program.FramesUntil(NpcFights, kFightFrames)) {
        device->SetBackEnd(nullptr);
        state.SkipWithError("the NPC did not start its fight");
        return;
    }
    // The device counts the draws it accepts, whether the rasteriser or the
    // discarding back end takes them.
    const uint64_t drawsBefore = device->DrawCount();
    program.Measure(state, kSettleFrames);
    const uint64_t draws = device->DrawCount() - drawsBefore;
    device->SetBackEnd(nullptr);
    if (fight != NpcFights()) state.SkipWithError("the NPC's fight began or ended while measured");
    if (draws == 0) state.SkipWithError("nothing was drawn");
    state.counters["draws/frame"] = static_cast<double>(draws) / static_cast<double>(kSettleFrames + state.iterations());
}
void BM_DemoBIdleFrame(benchmark::State& state) { DemoBFrame(state, false, false); }
void BM_DemoBFightFrame(benchmark::State& state) { DemoBFrame(state, true, false); }
void BM_DemoBFightFrameRasterised(benchmark::State& state) { DemoBFrame(state, true, true); }
BENCHMARK(BM_DemoBIdleFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoBFightFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoBFightFrameRasterised)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
