// A frame of the UI player's stage, in one run with a plain loop doing the
// same drawing work:
// - Stage: LumoUpdate and LumoRenderFrame on _level0 showing 500 sprites,
//   three deep (20, each with 4, each with 5), every sprite with a shape and
//   a colour transform, under two masks, over a host that counts its render
//   calls and draws nothing;
// - PlainLoop: the same tree as an array of records in drawing order, making
//   the same matrix and colour concatenations and the same callbacks.
// Reported: time per frame and host allocations per steady frame. Aim: the
// stage within 1.5 x the plain loop; no host allocation in a steady frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "lumo/lumodisplaylist.h"
#include "lumo/lumomovie.h"
#include "lumo/lumoplayer.h"
#include "lumo/lumoplayerstage.h"
#include "lumo/lumorenderingcontext.h"
#include "tests/support/lumo_host.h"
#include "tools/lumoasm/movieimagebuilder.h"

namespace {

constexpr int32_t kTop = 20, kMiddle = 4, kLeaf = 5;

uint64_t g_renderCalls = 0;
void CountMatrix(const float*) { ++g_renderCalls; }
void CountCXForm(const float*) { ++g_renderCalls; }
void CountDraw(uintptr_t, uintptr_t) { ++g_renderCalls; }

void InstallCountingRender() {
    gLumoFuncs.pfnSetVertexMatrix = CountMatrix;
    gLumoFuncs.pfnSetColourTransform = CountCXForm;
    gLumoFuncs.pfnDrawRenderingUnit = CountDraw;
}

LumoColourTransform Tint() { return LumoColourTransform{{0.9f, 1.0f, 0.8f, 1.0f, 0.0f, 0.05f, 0.0f, 0.0f}}; }
LumoMatrix2D Offset(float x) { return LumoMatrix2D{{1.0f, 0.0f, 0.0f, 1.0f, x, x * 0.5f}}; }

// The stage: a one-frame movie whose level list gets the generated tree.
struct Stage {
    test::LumoHost host;
    const LumoCharDef* shape = nullptr;
    LumoCIH* level = nullptr;

    Stage() {
        lumoasm::MovieImageBuilder b(640, 480, 33, 7);
        b.Shape();
        b.MainFrames({{}});
        host.Serve("stage", b.Finish());
        LumoLoadMovie("stage", "_level0");
        LumoUpdate(0);
        level = LumoGetLevel(0);
        LumoAnimationInstData* data = LumoGetAnimationData(level);
        const LumoMovie* movie = data->GetMovie();
        shape = movie->apCharacters[1];
        LumoDisplayList& root = data->displayList;
        AddShape(&root, 0, level, 10);   // masks depths 1 to 10
        AddShape(&root, 30, level, 40);  // masks depths 31 to 40
        for (int32_t t = 0; t < kTop; ++t) {
            LumoDisplayList* middle = AddSprite(&root, t < 10 ? 1 + t : 31 + (t - 10), level, float(t));
            LumoCIH* middleOwner = middle == nullptr ? nullptr : last;
            for (int32_t m = 0; m < kMiddle; ++m) {
                LumoDisplayList* leaves = AddSprite(middle, 1 + m, middleOwner, float(m));
                LumoCIH* leafOwner = last;
                for (int32_t l = 0; l < kLeaf; ++l) AddSprite(leaves, 1 + l, leafOwner, float(l));
            }
        }
        InstallCountingRender();
    }

    void AddShape(LumoDisplayList* list, int32_t depth, LumoCIH* parent, int32_t clipDepth = -1) {
        list->PlaceCharacter(nullptr, depth, shape, nullptr, parent, false, clipDepth, nullptr, nullptr, nullptr, 0.0f);
    }
    // A sprite with its shape; its child list, and the sprite in `last`.
    LumoDisplayList* AddSprite(LumoDisplayList* list, int32_t depth, LumoCIH* parent, float x) {
        auto* data = new LumoSpriteInst;
        last = list->AddNew(depth, LumoVFT_CharSpriteInst, data, parent);
        last->mColour = Tint();
        last->mMatrix = Offset(x);
        AddShape(&data->displayList, 0, last);
        return &data->displayList;
    }
    LumoCIH* last = nullptr;
};

void BM_Stage(benchmark::State& state) {
    Stage stage;
    LumoUpdate(33);
    LumoRenderFrame();  // the first frame may make what later frames reuse
    const uint32_t allocsBefore = stage.host.allocs;
    g_renderCalls = 0;
    for (auto _ : state) {
        LumoUpdate(33);
        LumoRenderFrame();
    }
    state.counters["host_allocs_per_frame"] =
        benchmark::Counter(double(stage.host.allocs - allocsBefore) / double(state.iterations()));
    state.counters["render_calls_per_frame"] = benchmark::Counter(double(g_renderCalls) / double(state.iterations()));
}
BENCHMARK(BM_Stage)->Unit(benchmark::kMicrosecond);

// One record per drawn item in drawing order: its level in the tree, its
// transform, whether it draws a shape, and how many records its subtree has.
struct Record {
    int32_t level;
    LumoMatrix2D matrix;
    LumoColourTransform cxform;
    bool shape;
};

void PushTree(std::vector<Record>* out) {
    const LumoMatrix2D identity;
    const LumoColourTransform none;
    out->push_back({0, identity, none, true});  // mask
    for (int32_t t = 0; t < kTop; ++t) {
        if (t == 10) {
            out->push_back({0, identity, none, true});  // the second mask opens
            out->push_back({0, identity, none, true});  // the first closes
        }
        out->push_back({0, Offset(float(t)), Tint(), false});
        out->push_back({1, identity, none, true});
        for (int32_t m = 0; m < kMiddle; ++m) {
            out->push_back({1, Offset(float(m)), Tint(), false});
            out->push_back({2, identity, none, true});
            for (int32_t l = 0; l < kLeaf; ++l) {
                out->push_back({2, Offset(float(l)), Tint(), false});
                out->push_back({3, identity, none, true});
            }
        }
    }
    out->push_back({0, identity, none, true});  // the second mask closes
}

void BM_PlainLoop(benchmark::State& state) {
    test::LumoHost host;  // the same callbacks, no stage
    InstallCountingRender();
    std::vector<Record> records;
    PushTree(&records);
    g_renderCalls = 0;
    for (auto _ : state) {
        LumoMatrix2D matrices[8];
        LumoColourTransform colours[8];
        int32_t open = 0;  // levels whose sprite is still drawing its subtree
        const LumoMatrix2D stage;
        const LumoColourTransform stageColour;
        gLumoFuncs.pfnSetColourTransform(stageColour.m);  // the level's own transform
        gLumoFuncs.pfnSetVertexMatrix(stage.m);
        for (const Record& r : records) {
            while (open > r.level) {
                --open;
                gLumoFuncs.pfnSetVertexMatrix(matrices[open].m);  // the sprite's pop
            }
            const LumoMatrix2D& parentMatrix = r.level ? matrices[r.level - 1] : stage;
            const LumoColourTransform& parentColour = r.level ? colours[r.level - 1] : stageColour;
            LumoColourTransform& c = colours[r.level];
            for (int i = 0; i < 4; ++i) {
                c.m[i] = parentColour.m[i] * r.cxform.m[i];
                c.m[4 + i] = parentColour.m[4 + i] + r.cxform.m[4 + i];
            }
            gLumoFuncs.pfnSetColourTransform(c.m);
            LumoRenderingContext::ConcatMatrix(parentMatrix, r.matrix, &matrices[r.level]);
            gLumoFuncs.pfnSetVertexMatrix(matrices[r.level].m);
            if (r.shape) {
                gLumoFuncs.pfnDrawRenderingUnit(1001, 0);
                gLumoFuncs.pfnSetVertexMatrix(parentMatrix.m);  // the shape's pop
            } else {
                open = r.level + 1;
            }
        }
        while (open > 0) gLumoFuncs.pfnSetVertexMatrix(matrices[--open].m);
        gLumoFuncs.pfnSetVertexMatrix(stage.m);  // the level's pop
        benchmark::DoNotOptimize(matrices);
    }
    state.counters["render_calls_per_frame"] = benchmark::Counter(double(g_renderCalls) / double(state.iterations()));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
