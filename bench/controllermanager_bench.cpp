// The controller manager's tick over four ports: the remembered backward
// match against the step-by-step recursion, on the worst case (32 seven-step
// events whose oldest step never fits, over a history of 16 distinct
// entries) and on the on-foot scheme.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/controllermanager/controllerdatamanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "platform/input/pads.h"
#include "tools/streamwriter/controllerconfigwriter.h"

namespace {

namespace pads = platform::input;

// Times a frame of pad input plus ControllerManager::Update, once with the manager's own
// MatchEvent and once with an override that calls MatchPadPattern directly. A Rig inserts four
// pads, decodes the configuration it is given, pushes it on all four ports and runs 32 untimed
// input frames. Both benchmark functions then repeat the same Step and Update, so what differs
// between them is the matching.
std::vector<uint8_t> WorstCaseConfig() {
    std::vector<test::CecEvent> events;
    for (int e = 0; e < 32; ++e) {
        test::CecEvent event{"worst" + std::to_string(e), {test::Buttons(0x8000)}};
        for (int s = 1; s < 7; ++s) event.steps.push_back(test::Buttons(0, 0xFFFF));
        events.push_back(event);
    }
    return test::ControllerConfigFile("worst", events);
}

// The manager with the step-by-step recursion in place of the remembered match.
class StepByStepManager : public ControllerManager {
public:
    using ControllerManager::ControllerManager;
    // The pattern is passed as pointers to its first and last steps, both inclusive, so m_Length
    // has to be at least 1. stack.back() needs a configuration pushed on the port, which Rig does
    // for all four ports before the first Update.
    bool MatchEvent(uint32_t eventIndex, uint8_t port) override {
        const ControllerInfo& info = GetInfo(port);
        const auto* desc = info.stack.back()->GetEventDesc(static_cast<uint16_t>(eventIndex));
        return MatchPadPattern(0, info.newest, info.newest, info.history, &desc->m_Sequence[0], &desc->m_Sequence[desc->m_Length - 1]);
    }
};

struct Rig {
    Rig(const std::vector<uint8_t>& file, bool stepByStep) {
        pads::ResetPads();
        g_gameTime.gameDeltaSeconds = 0.016f;
        input = std::make_unique<InputDeviceManager>(true);
        for (uint32_t j = 0; j < 4; ++j) pads::InsertPad(j);
        if (stepByStep)
            manager = std::make_unique<StepByStepManager>(&allocator);
        else
            manager = std::make_unique<ControllerManager>(&allocator);
        config.reset(ControllerDataManager::Decode("bench", file.data(), static_cast<uint32_t>(file.size())));
        manager->RegisterConfig(config.get());
        for (uint8_t p = 0; p < 4; ++p) manager->PushEventConfig(p, config->GetName());
        for (int i = 0; i < 32; ++i) Step();
    }
    ~Rig() {
        // The manager was given a raw pointer to config, so the configuration is popped from the
        // ports and unregistered, and the manager destroyed, before config is freed.
        for (uint8_t p = 0; p < 4; ++p) manager->PopEventConfig(p, nullptr);
        manager->UnregisterConfig(config.get());
        manager.reset();
        config.reset();
        input.reset();
        pads::ResetPads();
    }
    // A new pad state every frame keeps all 16 history entries distinct.
    void Step() {
        ++frame;
        pads::PadState state;
        // The button flips every frame and the analog value every second frame: frames 1 to 4 give
        // up/0, down/255, up/255, down/0, then the pattern repeats, so two frames in a row never
        // match.
        state.buttons = static_cast<uint16_t>(frame & 1 ? pads::kButtonDpadUp : pads::kButtonDpadDown);
        state.analog[pads::kAnalogA] = static_cast<uint8_t>(frame & 2 ? 255 : 0);
        for (uint32_t j = 0; j < 4; ++j) pads::SetPadState(j, state);
        input->Update(0.016f);
    }
    // The reference counts are constant because the Rig owns this object. Being declared before
    // manager, it is destroyed after it and can still take back the manager's blocks.
    struct HeapAllocator : Zu::Allocator::IAllocator {
        void* Alloc(uint32_t size, Zu::Allocator::AllocParam*) override { return ::operator new(size); }
        void Free(void* block, uint32_t) override { ::operator delete(block); }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
    } allocator;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<ControllerManager> manager;
    std::unique_ptr<ControllerEventConfig> config;
    uint32_t frame = 0;
};

void BM_UpdateRemembered(benchmark::State& state, std::vector<uint8_t> (*file)()) {
    Rig rig(file(), false);
    for (auto _ : state) {
        rig.Step();
        rig.manager->Update();
    }
}

void BM_UpdateStepByStep(benchmark::State& state, std::vector<uint8_t> (*file)()) {
    Rig rig(file(), true);
    for (auto _ : state) {
        rig.Step();
        rig.manager->Update();
    }
}

// Each configuration is registered for both functions, so the results are to be compared in pairs.
BENCHMARK_CAPTURE(BM_UpdateRemembered, worst, WorstCaseConfig);
BENCHMARK_CAPTURE(BM_UpdateStepByStep, worst, WorstCaseConfig);
BENCHMARK_CAPTURE(BM_UpdateRemembered, onfoot, test::OnFootConfig);
BENCHMARK_CAPTURE(BM_UpdateStepByStep, onfoot, test::OnFootConfig);

}  // namespace
