#pragma once

// Running an assembled program as the script benchmarks time it: bound once,
// run per iteration on a context, its numeric result checked, and the player
// memory it allocates shown when asked.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/lumobenchplayer.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoobject.h"

namespace bench {

// A rooted object for scripts to run on (the player started first), as frame
// actions run on a clip; it lives to the end of the program.
inline LumoObject* NewLumoContext() {
    EnsureLumoPlayer();
    auto* object = new LumoObject();
    object->SetGCRoot(1);
    object->AddRef();
    return object;
}

// Runs a bound program once on the context and answers the number it leaves
// on the stack (-1 for none).
inline int32_t LumoRunOnce(const LumoBenchProgram& p, LumoObject* context) {
    LumoValue** mark = gLumoActionInterpreter.BeginActions();
    gLumoActionInterpreter.RunStream(p.Base(), context, int32_t(p.imageSize), nullptr);
    const int32_t result =
        gLumoActionInterpreter.stack.GetSize() > 0 ? gLumoActionInterpreter.stack.Top()->ToNumber() : -1;
    gLumoActionInterpreter.stack.PopNIfAny(gLumoActionInterpreter.stack.GetSize());
    gLumoActionInterpreter.EndActions("bench", mark);
    gpReleaseAtEndVector->ReleaseAll();
    return result;
}

// Binds the program, runs it on the context state's iterations, unbinds it, and checks the
// result; items are `perRun` per run. With `allocations` the player memory
// allocated per item is shown too.
inline void LumoRunBench(benchmark::State& state, const LumoBenchProgram& p, LumoObject* context,
                         int32_t expected, int64_t perRun, bool allocations = false) {
    uint32_t counter = 0;
    if (!gLumoActionInterpreter.FixupStream(p.Base(), p.Base(), p.imageSize, p.Constants(), p.constantsSize,
                                            &counter)) {
        state.SkipWithError("the program was refused");
        return;
    }
    int32_t result = LumoRunOnce(p, context);
    const uint32_t before = gLumoMemStats.mnAllocs + gLumoMemStats.mnGCAllocs;
    for (auto _ : state) result = LumoRunOnce(p, context);
    const uint32_t made = gLumoMemStats.mnAllocs + gLumoMemStats.mnGCAllocs - before;
    uint32_t again = 0;
    gLumoActionInterpreter.UnfixupStream(p.Base(), p.Base(), &again);
    if (result != expected) state.SkipWithError("the script gave a wrong result");
    state.SetItemsProcessed(state.iterations() * perRun);
    if (allocations)
        state.counters["allocs_per_iteration"] = double(made) / double(state.iterations() * perRun);
}

}  // namespace bench
