#include "pyra/src/vfxmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pyra/shapes/builtinshapes.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/xbox/backendlog.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/support/pyra/effectmix.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/support/pyra/bynamecalls.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"

namespace {

using test::InitBlock;
using test::InitWriter;
using test::kTypeA;

// Inits handed to the manager stay in blocks the test owns; the manager's
// list is emptied at the end of each test.
class VFXManagerTest : public test::PyraTestOn<test::StartedEngineTest> {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void TearDown() override {
        VFXManager::SetDontDraw(false);
        Pyra::StopVFXManagerState();
        if (camera != nullptr) QvCameraDestroy(camera);
        if (frame != nullptr) QvFrameDestroy(frame);
        test::PyraTestOn<test::StartedEngineTest>::TearDown();
    }
    InitBlock* Block(const InitWriter& writer) {
        blocks.push_back(std::make_unique<InitBlock>(writer.Build()));
        return blocks.back().get();
    }
    // One event of type A; loaded.
    InitBlock* Load(const char* name, float size = 0.0f) {
        InitWriter w;
        w.Name(name).Size(size).Flags(kVFXInitFlag_AlwaysUpdate).Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        InitBlock* b = Block(w);
        EXPECT_TRUE(VFXManager::LoadInit(b->data, b->size));
        return b;
    }
    std::string TakeWarnings() {
        std::string all;
        for (const std::string& w : Warnings()) all += w + "\n";
        asserts.reports.clear();
        return all;
    }
    // A perspective camera at the origin looking along +z, view window 0.5.
    void WatchCamera() {
        const test::EffectCamera made = test::MakeEffectCamera(0.5f, 100.0f);
        camera = made.camera;
        frame = made.frame;
        VFXCameraList& list = VFXGlue_GetCameraList();
        list.n = 1;
        list.cameras[0] = camera;
        list.displayLists[0] = nullptr;
    }
    static VFXGuid Name(const char* text) { return VFXName::FromText(text); }
    static const mat44flt& Identity() {
        static mat44flt m = [] {
            mat44flt i;
            mat44flt_Identity(&i);
            return i;
        }();
        return m;
    }

    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
};

// The calls a pass makes: the editor link (SFXCom) is a development tool,
// which Final does not build, so there it makes no calls.
std::vector<std::string> Calls(std::vector<std::string> calls) {
    if constexpr (!test::kDevelopmentTools)
        std::erase_if(calls, [](const std::string& call) { return call.rfind("SFXCom::", 0) == 0; });
    return calls;
}

TEST_F(VFXManagerTest, StartUpPassesAndShutdownRunInOrder) {
    Pyra::RecordBackendCalls(true);
    Pyra::GetBackendCalls().clear();
    Pyra::StartVFXManagerState();
    ASSERT_NE(ShapeManager::GetInstance(), nullptr);
    EXPECT_EQ(ShapeManager::GetInstance()->Capacity(), 25);
    EXPECT_EQ(ShapeManager::GetInstance()->NumShapes(), 0);
    EXPECT_NE(GetType(VFXTypeId(".tmp")), nullptr);  // the library is open
    EXPECT_EQ(test::Glue().inits, 1);
    const uint32_t first = VFXGlue_Random();
    VFXGlue_SeedRandom(0xDECAFBAD);
    EXPECT_EQ(VFXGlue_Random(), first);
    EXPECT_EQ(Pyra::GetBackendCalls(), Calls({"SFXCom::Init"}));

    Pyra::GetBackendCalls().clear();
    VFXManager::Update(0.1f);
    VFXManager::Update(0.1f);
    EXPECT_EQ(Pyra::GetBackendCalls(), Calls({"SFXCom::Poll", "CreateBuiltinShapes", "ShapeManager::Update",
                                              "SFXCom::Poll", "ShapeManager::Update"}));
    EXPECT_NE(ShapeManager::GetInstance()->FindResource(VFXName::FromText("res_circle")), nullptr);

    Pyra::GetBackendCalls().clear();
    Pyra::StopVFXManagerState();
    EXPECT_EQ(Pyra::GetBackendCalls(), Calls({"SFXCom::Shutdown", "ReleaseBuiltinShapes"}));
    Pyra::RecordBackendCalls(false);
    Pyra::GetBackendCalls().clear();
    EXPECT_EQ(ShapeManager::GetInstance(), nullptr);
    EXPECT_EQ(GetType(VFXTypeId(".tmp")), nullptr);
    EXPECT_EQ(test::Glue().shutdowns, 1);
}

// Once the instances exist, frames of both passes take nothing from the
// effect allocator, with every built-in drawn type running and submitted.
TEST_F(VFXManagerTest, ASteadyFrameAllocatesNothing) {
    Pyra::StartVFXManagerState();
    WatchCamera();
    std::vector<TFXSequencer*> running;
    for (int kind = 0; kind < test::kEffectMixKinds; ++kind) {
        blocks.push_back(std::make_unique<InitBlock>(test::EffectMixInit(kind, 1.0f)));
        const InitBlock* b = blocks.back().get();
        ASSERT_TRUE(VFXManager::LoadInit(b->data, b->size));
        VFXInit* init = VFXManager::FindInit(VFXGuidFromBytes(b->data));
        for (int i = 0; i < 3; ++i) {
            mat44flt m = Identity();
            m.m[14] = 10.0f + static_cast<float>(i);
            running.push_back(TFXSequencer::Spawn(init, &m, 0, {nullptr, -1}));
            ASSERT_NE(running.back(), nullptr);
        }
    }
    const auto frame = [] {
        VFXManager::Update(1.0f / 60.0f);
        TFXSequencer::CullAll();
    };
    frame();
    frame();
    const uint64_t before = VFXAllocCount();
    test::Glue().elements.clear();
    for (int f = 0; f < 10; ++f) frame();
    EXPECT_EQ(VFXAllocCount(), before);
    EXPECT_EQ(test::Glue().elements.size(), 10 * running.size());
    for (TFXSequencer* seq : running) EXPECT_NE(seq->Events()[0].pEffectInstance, nullptr);
}

// A level's load may allocate, its frames not: an init loaded makes the
// blocks its sequencer and its events' instances take, so that the first
// effects of each kind a fight spawns, a few alive at once, ask nothing of
// the allocator.
TEST_F(VFXManagerTest, TheFirstEffectOfEachLoadedKindTakesNoBlock) {
    Pyra::StartVFXManagerState();
    WatchCamera();
    VFXReleaseSpares();  // none that earlier tests left may serve it
    std::vector<VFXInit*> inits;
    for (int kind = 0; kind < test::kEffectMixKinds; ++kind) {
        blocks.push_back(std::make_unique<InitBlock>(test::EffectMixInit(kind, 1.0f)));
        const InitBlock* b = blocks.back().get();
        ASSERT_TRUE(VFXManager::LoadInit(b->data, b->size));
        inits.push_back(VFXManager::FindInit(VFXGuidFromBytes(b->data)));
    }
    VFXManager::Update(1.0f / 60.0f);  // the first makes the built-in shapes, as a level's start does
    const uint64_t before = VFXAllocCount();
    std::vector<TFXSequencer*> running;
    for (VFXInit* init : inits)
        for (int alive = 0; alive < kVFXReservePerBlock; ++alive) {
            mat44flt m = Identity();
            m.m[14] = 10.0f;
            running.push_back(TFXSequencer::Spawn(init, &m, 0, {nullptr, -1}));
            ASSERT_NE(running.back(), nullptr);
        }
    for (int f = 0; f < 3; ++f) {
        VFXManager::Update(1.0f / 60.0f);
        TFXSequencer::CullAll();
    }
    for (TFXSequencer* seq : running) EXPECT_NE(seq->Events()[0].pEffectInstance, nullptr);
    EXPECT_EQ(VFXAllocCount(), before);
}

TEST_F(VFXManagerTest, LoadsAreFoundFirstMatchAndBadBlocksAreRefusedByName) {
    // A first load is noted at information level; only the duplicate warns.
    test::RecordingReportTarget notes;
    ReportAddTarget(0, &notes);
    InitBlock* fire = Load("fire");
    InitBlock* second = Load("fire");
    ReportRemoveTarget(0);
    EXPECT_EQ(notes.Text(), test::ReportedText("Pyra: VFXManager::LoadInit loading 'fire'\n"));
    EXPECT_EQ(VFXManager::FindInit(Name("fire"))->Block(), fire->data);
    EXPECT_EQ(FindEffectInitByName(Name("fire"))->Block(), fire->data);
    EXPECT_EQ(VFXManager::FindInit(VFXGuid{}), nullptr);
    EXPECT_EQ(VFXManager::FindInit(Name("smoke")), nullptr);
    EXPECT_EQ(TakeWarnings(), test::ReportedText("Pyra: VFXManager::LoadInit loading duplicate 'fire'\n"));

    // The same block twice would be patched twice.
    EXPECT_FALSE(VFXManager::LoadInit(second->data, second->size));
    // A misaligned copy of a good init, a short block and another version.
    InitBlock shifted;
    shifted.storage.assign(fire->size + 128, 0);
    uint8_t* odd = shifted.storage.data() + (64 - reinterpret_cast<uintptr_t>(shifted.storage.data()) % 64) + 16;
    std::memcpy(odd, Block(InitWriter().Name("odd"))->data, VFXInitLayout::kHeaderSize);
    EXPECT_FALSE(VFXManager::LoadInit(odd, VFXInitLayout::kHeaderSize));
    InitBlock* shortBlock = Block(InitWriter().Name("short"));
    EXPECT_FALSE(VFXManager::LoadInit(shortBlock->data, 20));
    InitBlock* old = Block(InitWriter().Name("old").Version(2));
    EXPECT_FALSE(VFXManager::LoadInit(old->data, old->size));
    EXPECT_EQ(VFXManager::NumInits(), 2);
    const std::string warnings = TakeWarnings();
    for (const char* refusal : {"Pyra: VFXManager::LoadInit refuses a block already loaded 'fire'\n",
                                "Pyra: VFXManager::LoadInit refuses a misaligned block 'odd'\n",
                                "Pyra: VFXManager::LoadInit refuses a short block or another version 'short'\n",
                                "Pyra: VFXManager::LoadInit refuses a short block or another version 'old'\n"})
        EXPECT_EQ(warnings.find(refusal) != std::string::npos, test::kReportsChecks) << refusal;
}

TEST_F(VFXManagerTest, TheListWarnsOncePerLoadPast256AndGoesOn) {
    for (int i = 0; i < 256; ++i) Load("many");
    asserts.reports.clear();
    Load("many");
    Load("many");
    EXPECT_EQ(VFXManager::NumInits(), 258);
    EXPECT_EQ(TakeWarnings(), test::ReportedText("Pyra: VFXManager::LoadInit loading duplicate 'many'\n"
                                                 "VFXManager: too many inits (over 256)\n"
                                                 "Pyra: VFXManager::LoadInit loading duplicate 'many'\n"
                                                 "VFXManager: too many inits (over 256)\n"));
}

TEST_F(VFXManagerTest, AReloadReplacesTheInitAndTheManagerOwnsItsBlock) {
    InitBlock* stream = Load("spark");
    TFXSequencer* running = TFXSequencer::Spawn(VFXManager::FindInit(Name("spark")), &Identity(), 0, {nullptr, -1});
    ASSERT_NE(running, nullptr);
    auto reloadCopy = [&](const char* name) {
        InitWriter w;
        w.Name(name).Flags(kVFXInitFlag_AlwaysUpdate).Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        const InitBlock built = w.Build();
        void* owned = VFXManager::AllocData(built.size, 64);
        std::memcpy(owned, built.data, built.size);
        EXPECT_TRUE(VFXManager::ReloadInit(owned, built.size));
        return owned;
    };
    void* first = reloadCopy("spark");
    VFXInit* now = VFXManager::FindInit(Name("spark"));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->Block(), first);
    EXPECT_EQ(now->Flags() & (kVFXInitFlag_Reloaded | kVFXInitFlag_Owned), kVFXInitFlag_Reloaded | kVFXInitFlag_Owned);
    EXPECT_EQ(VFXManager::NumInits(), 1);
    EXPECT_EQ(running->pInit, nullptr);  // the old init's effects end

    // A reload of an owned block: the old one outlives the purges (the leak
    // checker and ASan see the rest).
    void* second = reloadCopy("spark");
    EXPECT_EQ(VFXManager::FindInit(Name("spark"))->Block(), second);
    VFXManager::Update(0.1f);
    VFXManager::Update(0.1f);
    // A name not loaded yet is a load with the reload flags.
    reloadCopy("fresh");
    EXPECT_EQ(VFXManager::NumInits(), 2);
    EXPECT_NE(VFXManager::FindInit(Name("fresh"))->Flags() & kVFXInitFlag_Reloaded, 0u);
    // A refused block is freed, not kept.
    void* junk = VFXManager::AllocData(64, 64);
    std::memset(junk, 0, 64);
    EXPECT_FALSE(VFXManager::ReloadInit(junk, 64));
    EXPECT_EQ(VFXManager::NumInits(), 2);
    (void)stream;
}

TEST_F(VFXManagerTest, UnloadingEndsItsEffectsAndLeavesOthers) {
    InitBlock* fire = Load("fire");
    Load("smoke");
    TFXSequencer::Spawn(VFXManager::FindInit(Name("fire")), &Identity(), 0, {nullptr, -1});
    TFXSequencer::Spawn(VFXManager::FindInit(Name("smoke")), &Identity(), 0, {nullptr, -1});
    VFXManager::UnloadInit(fire->data);
    VFXManager::UnloadInit(fire->data);  // not in the list: nothing
    EXPECT_EQ(VFXManager::FindInit(Name("fire")), nullptr);
    ASSERT_NE(TFXSequencer::First(), nullptr);
    EXPECT_EQ(TFXSequencer::First()->next, nullptr);
    EXPECT_EQ(TFXSequencer::First()->pInit, VFXManager::FindInit(Name("smoke")));
}

TEST_F(VFXManagerTest, UpdateRunsWhileDrawingIsSuppressed) {
    WatchCamera();
    VFXManager::SetDontDraw(true);
    VFXManager::Update(0.1f);
    VFXManager::Render();
    // Drawing suppressed: the cameras of the frame are not collected.
    EXPECT_EQ(VFXGlue_GetCameraList().n, 1);
    EXPECT_EQ(typeA.log, std::vector<std::string>{"tick"});
    VFXManager::SetDontDraw(false);
    VFXManager::Render();
    EXPECT_EQ(VFXGlue_GetCameraList().n, 0);  // no camera manager here
    VFXManager::SetEnabled(false);
    VFXManager::Update(0.1f);
    VFXManager::SetEnabled(true);
    EXPECT_EQ(typeA.log.size(), 1u);
}

TEST_F(VFXManagerTest, ATestCopyGoesInFrontOfTheFirstCameraAndStopsByItsKey) {
    Test_Create_ByName(Name("ghost"), 0);
    EXPECT_EQ(TakeWarnings(), test::ReportedText("Pyra: Test_Create_ByName cannot find init 'ghost'\n"));
    Load("spark");
    Test_Create_ByName(Name("spark"), 0);  // no camera: nothing
    EXPECT_EQ(TFXSequencer::First(), nullptr);

    WatchCamera();
    // Stored size 0 is raised to 1 by patching: 2 / 0.5 in front.
    Test_Create_ByName(Name("spark"), 0);
    TFXSequencer* seq = TFXSequencer::First();
    ASSERT_NE(seq, nullptr);
    EXPECT_FLOAT_EQ(seq->matrix.m[14], 4.0f);
    EXPECT_EQ(seq->key.owner, nullptr);
    EXPECT_EQ(seq->key.bone, -2);
    TFXSequencer::UpdateAll(0.1f);
    StopTestEffects();
    EXPECT_NE(std::find(typeA.log.begin(), typeA.log.end(), "stop 0"), typeA.log.end());
}

TEST_F(VFXManagerTest, EffectsSpawnedByNameThatEndLeaveOnlyTheLatestCallsRecorded) {
    // Short effects made by name all the time, as bullets make impacts: the
    // record keeps the latest calls and no more, however many were made.
    InitWriter w;
    w.Name("impact").Flags(kVFXInitFlag_AlwaysUpdate).Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
    InitBlock* b = Block(w);
    ASSERT_TRUE(VFXManager::LoadInit(b->data, b->size));
    Pyra::GetByNameCalls().clear();
    constexpr int32_t made = 3 * int32_t(Pyra::kByNameCallsKept) + 5;
    for (int32_t i = 0; i < made; ++i) {
        QvMatrix at;
        QvMatrixSetIdentity(&at);
        at.pos = {0.0f, 0.0f, 4.0f + float(i) / 1024.0f};
        VFXHandle handle;
        Create_ByName(&handle, Name("impact"), &at, 0, nullptr, -1);
        ASSERT_FALSE(handle.IsNull()) << i;
        handle.Stop();
        for (int32_t u = 0; u < 5; ++u) VFXManager::Update(0.2f);
    }
    EXPECT_EQ(TFXSequencer::First(), nullptr);  // every one ended
    const std::vector<Pyra::ByNameCall>& calls = Pyra::GetByNameCalls();
    ASSERT_EQ(calls.size(), Pyra::kByNameCallsKept);
    EXPECT_STREQ(calls.front().name, "impact");
    EXPECT_FLOAT_EQ(calls.front().pos[2], 4.0f + float(made - int32_t(Pyra::kByNameCallsKept)) / 1024.0f);
    EXPECT_FLOAT_EQ(calls.back().pos[2], 4.0f + float(made - 1) / 1024.0f);
    Pyra::GetByNameCalls().clear();
}

TEST_F(VFXManagerTest, UpdatesBeforeTheStartLeaveTheBuiltinShapesToTheStartedManager) {
    for (int32_t run = 0; run < 4; ++run) {
        VFXManager::Update(0.1f);
        Pyra::StopVFXManagerState();
    }
    EXPECT_EQ(NumBuiltinShapes(), 0);
    Pyra::StartVFXManagerState();
    VFXManager::Update(0.1f);
    ASSERT_NE(ShapeManager::GetInstance(), nullptr);
    EXPECT_NE(ShapeManager::GetInstance()->FindResource(VFXName::FromText("res_circle")), nullptr);
    EXPECT_EQ(NumBuiltinShapes(), 10);
}

TEST_F(VFXManagerTest, TheFXObjectTableKeepsTheFirstEntryOfAName) {
    auto* first = reinterpret_cast<FXObjectHandle*>(uintptr_t{0x10});
    auto* second = reinterpret_cast<FXObjectHandle*>(uintptr_t{0x20});
    VFXManager::AddFXObject(Name("rock"), first);
    VFXManager::AddFXObject(Name("rock"), second);
    EXPECT_EQ(VFXManager::FindFXObject(Name("rock")), first);
    VFXManager::RemoveFXObject(Name("rock"));
    EXPECT_EQ(VFXManager::FindFXObject(Name("rock")), nullptr);
}

TEST_F(VFXManagerTest, TheRenderHookIsSwappedAndAnswered) {
    auto hook = [](QvCamera*) {};
    EXPECT_EQ(VFXSetRenderHook(hook), nullptr);
    EXPECT_EQ(VFXGetRenderHook(), hook);
    EXPECT_EQ(VFXSetRenderHook(nullptr), hook);
}

}  // namespace
