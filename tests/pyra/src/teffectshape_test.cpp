// Shape effects place a container of a library shape and keep its matrix,
// inverse and life in step with the effect.
#include "pyra/src/types/teffectshape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pyra/shapes/shapemanager.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxmanager.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/shapeblock.h"
#include "tests/support/pyra/typedata.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace {

using test::InitWriter;

// Pi divided by 180. ExpectRotation compares floats for exact equality, so a factor rounded
// differently here could make the rotation checks fail.
constexpr float kDegrees = 0.017453292f;

using ShapeData = test::TypeData<TEffectShape::kInitSize>;

// A shape effect "ring" placing "res_test" with scale 1.5 at offset (1, 2, 3).
ShapeData Ring(uint32_t flags, float life, std::initializer_list<float> rotation, std::initializer_list<float> spin) {
    // Offsets are bytes into the effect's init data: two 16-byte names at 0 and 16, flags at 32,
    // life at 36, scale at 40, then three float triples at 44, 56 and 68. The last triple ends at
    // 80, the init size the type record reports.
    ShapeData d;
    d.Put(0, VFXName::FromText("ring")).Put(16, VFXName::FromText("res_test"));
    d.Put(32, flags).Put(36, life).Put(40, 1.5f);
    d.Floats(44, {1.0f, 2.0f, 3.0f}).Floats(56, rotation).Floats(68, spin);
    return d;
}

// The x, z of the first vertex of every strip drawn, and its length.
struct Strip {
    float x, z;
    int32_t n;
};
// Filled by the debug draw observer, whose lambda captures nothing and so needs a list outside the
// fixture. SetUp empties it, so strips from an earlier test are not counted.
std::vector<Strip> g_strips;

// Takes degrees, like the rotation and spin in the init data, so a test can state both sides in
// the same unit.
mat44flt Euler(float x, float y, float z) {
    mat44flt m;
    mat44flt_Identity(&m);
    mat44flt_FromEuler(x * kDegrees, y * kDegrees, z * kDegrees, &m);
    return m;
}

// Compares the first twelve elements, which hold the three axis rows. The translation in 12 to 14
// is left out, because the offset would make it differ from a pure rotation.
void ExpectRotation(const mat44flt& actual, const mat44flt& expected) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

void ExpectNearIdentity(const mat44flt& m) {
    // In a 4 by 4 matrix stored flat, the indices divisible by 5 (0, 5, 10, 15) are the diagonal.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << "element " << i;
}

// A started engine, so that debug drawing reaches the observer.
class TEffectShapeTest : public test::PyraTestOn<test::StartedEngineTest> {
protected:
    void SetUp() override {
        test::PyraTestOn<test::StartedEngineTest>::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be tested here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXShapeType()));
        ShapeManager::SetInstance(&shapes);
        shape = ShapeManager::CreateResource(block.Data());
        // The effect looks its shape up by name when it is created, so "res_test" has to be in the
        // library before a test spawns anything.
        ASSERT_TRUE(shapes.AddResource(shape));
        g_strips.clear();
        previousObserver = VFXGlue_SetDebugDrawObserver(
            [](const QvIm3DVertex* v, int32_t n, int32_t) { g_strips.push_back({v[0].objVertex.x, v[0].objVertex.z, n}); });
    }
    void TearDown() override {
        // The base teardown runs first, so whatever it still takes down finds the library and the
        // shape in place. The instance pointer is cleared afterwards because the library is a
        // member of this fixture and dies with it.
        test::PyraTestOn<test::StartedEngineTest>::TearDown();
        VFXGlue_SetDebugDrawObserver(previousObserver);
        ShapeManager::SetInstance(nullptr);
        ShapeManager::DestroyResource(shape);
    }
    // A circle of radius 1.
    static test::ShapeBlockWriter Circle() {
        test::ShapeBlockWriter w(ShapeResource::SHAPERESOURCETYPE_CIRCLE, "res_test", ShapeBlock::kCircleSize);
        // The second float of the up vector is set to 1, which points it along y, and the first
        // two parameters are both 1.
        w.Put(ShapeBlock::kUpAt + 4, 1.0f).Put(ShapeBlock::kParamsAt, 1.0f).Put(ShapeBlock::kParamsAt + 4, 1.0f);
        return w;
    }
    // The sequence placed at `placement` (the identity when null) and
    // updated once by `dt`.
    TFXSequencer* SpawnSeq(const ShapeData& d, const mat44flt* placement = nullptr, uint32_t initFlags = 0,
                           float dt = 0.05f) {
        InitWriter w;
        // The size of 4 is what later appears as the container's radius. The event is at time 0,
        // so the first update creates the effect instance; before that update Instance has nothing
        // to return.
        w.Size(4.0f).Event(w.Effect(VFXTypeId(".shp"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        if (placement != nullptr) m = *placement;
        TFXSequencer* seq =
            TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate | initFlags)), &m, 0, {nullptr, -1});
        // UpdateAll is not tied to one sequence, so sequences spawned earlier in the same test
        // advance by this step as well.
        if (seq != nullptr) TFXSequencer::UpdateAll(dt);
        return seq;
    }
    // Reads the first event, the only one SpawnSeq writes. A null sequence gives a null effect, so
    // a failed spawn ends at the caller's ASSERT_NE and not in a crash.
    static TEffectShape* Instance(TFXSequencer* seq) {
        return seq == nullptr ? nullptr : static_cast<TEffectShape*>(seq->Events()[0].pEffectInstance);
    }

    ShapeManager shapes{25};
    test::ShapeBlockWriter block = Circle();
    ShapeResource* shape = nullptr;
    VFXDebugDrawObserver previousObserver = nullptr;
};

TEST_F(TEffectShapeTest, TheTypeRecordAndThePlacedContainer) {
    EXPECT_STREQ(VFXShapeType()->name, "Shape");
    // The bytes 2E 73 68 70 are the characters of ".shp" with the first one highest, the same tag
    // SpawnSeq passes to VFXTypeId.
    EXPECT_EQ(VFXShapeType()->type, 0x2E736870u);
    EXPECT_EQ(VFXShapeType()->flags, 0u);
    EXPECT_EQ(VFXShapeType()->version, 0u);
    EXPECT_EQ(VFXShapeType()->GetInitSize(), 80u);
    uint32_t alignment = 0;
    EXPECT_EQ(VFXShapeType()->GetInstanceSize(nullptr, &alignment), sizeof(TEffectShape));
    EXPECT_EQ(alignment, 16u);

    mat44flt placement;
    mat44flt_Identity(&placement);
    placement.m[12] = 10.0f;
    TFXSequencer* seq = SpawnSeq(Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0}), &placement);
    TEffectShape* effect = Instance(seq);
    ASSERT_NE(effect, nullptr);
    ShapeContainer* container = effect->pShapeInstance;
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(shapes.Containers(), container);
    EXPECT_EQ(container->resource, shape);
    // Keyed by the effect's identifier made unique to its sequence.
    VFXGuid key = VFXName::FromText("ring");
    // The serial replaces the last of the four 32-bit words, so the comparison below covers the
    // name and the sequence together.
    key.u.ui32[3] = seq->serial;
    EXPECT_EQ(container->identifier, key);
    EXPECT_EQ(container->scale, 1.5f);
    EXPECT_EQ(container->radius, 4.0f);
    EXPECT_EQ(container->owner, nullptr);
    // The placement's x of 10 plus the effect's offset of 1. The placement has no y or z, so those
    // show the offset alone.
    EXPECT_EQ(container->matrix.m[12], 11.0f);
    EXPECT_EQ(container->matrix.m[13], 2.0f);
    EXPECT_EQ(container->matrix.m[14], 3.0f);
}

TEST_F(TEffectShapeTest, OffsetAndRotationAreSetOnceWithoutSpin) {
    // Both flag values must give the same result: with kFlag_AddOffset the offset must not pile up
    // over the three extra updates, and x stays 1 instead of growing with each one.
    for (uint32_t flags : {0u, uint32_t{TEffectShape::kFlag_AddOffset}}) {
        SCOPED_TRACE(flags);
        TFXSequencer* seq = SpawnSeq(Ring(flags, 0.0f, {0, 90, 0}, {0, 0, 0}));
        TEffectShape* effect = Instance(seq);
        ASSERT_NE(effect, nullptr);
        for (int i = 0; i < 3; ++i) TFXSequencer::UpdateAll(0.5f);
        ExpectRotation(effect->localMatrix, Euler(0, 90, 0));
        EXPECT_EQ(effect->localMatrix.m[12], 1.0f);
        EXPECT_EQ(effect->localMatrix.m[13], 2.0f);
        EXPECT_EQ(effect->localMatrix.m[14], 3.0f);
        EXPECT_EQ(effect->localMatrix.m[15], 1.0f);
        EXPECT_EQ(effect->spinTime, 0.0f);
    }
}

TEST_F(TEffectShapeTest, SpinStartsFromTheRotationAndTurnsEverySecond) {
    // The step of one second makes the spin easy to follow: an update first builds the matrix from
    // the spin time so far, then adds its own step.
    TEffectShape* effect = Instance(SpawnSeq(Ring(0, 0.0f, {0, 90, 0}, {0, 45, 0}), nullptr, 0, 1.0f));
    ASSERT_NE(effect, nullptr);
    ExpectRotation(effect->localMatrix, Euler(0, 90, 0));  // spin time was 0
    EXPECT_EQ(effect->spinTime, 1.0f);
    TFXSequencer::UpdateAll(1.0f);
    // The spin time was 1 when this update began, so the angle is 90 + 45 x 1 = 135 degrees.
    ExpectRotation(effect->localMatrix, Euler(0, 135, 0));
    // The container follows the world matrix the update began with.
    ExpectRotation(effect->pShapeInstance->matrix, Euler(0, 90, 0));

    effect->Restart();
    EXPECT_EQ(effect->spinTime, 0.0f);
    // With the spin time back at 0 the update yields the starting 90 degrees. Without the restart
    // the time would be 2 and the angle 90 + 45 x 2 = 180.
    TFXSequencer::UpdateAll(1.0f);
    ExpectRotation(effect->localMatrix, Euler(0, 90, 0));
}

TEST_F(TEffectShapeTest, TheInverseAllowsForAUniformScale) {
    struct Case {
        float scale;
        float inverseScale;
    };
    // At scale 1 a plain transpose of the axes is already the inverse, so that case alone would
    // not show a missing scale correction. At scale 2 the transposed axes have length 2, and
    // dividing by the squared length 4 gives the required 0.5.
    for (const Case c : {Case{1.0f, 1.0f}, Case{2.0f, 0.5f}}) {
        SCOPED_TRACE(c.scale);
        mat44flt placement;
        mat44flt_Identity(&placement);
        for (int i : {0, 5, 10}) placement.m[i] = c.scale;
        // A translation besides the rotation and scale makes the product below also depend on the
        // inverse undoing the position.
        placement.m[12] = 4.0f;
        // Following effects take the placement's scale into their world matrix.
        TEffectShape* effect = Instance(SpawnSeq(Ring(0, 0.0f, {0, 0, 30}, {0, 0, 0}), &placement,
                                                 kVFXInitFlag_Follow));
        ASSERT_NE(effect, nullptr);
        // The container takes the matrix its update began with, one step behind the effect.
        // Nothing moves here, so after this second update the two matrices can be compared byte
        // for byte.
        TFXSequencer::UpdateAll(0.05f);
        const ShapeContainer* container = effect->pShapeInstance;
        const float* row = container->matrix.m;
        EXPECT_NEAR(std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]), c.scale, 1e-5f);
        EXPECT_EQ(std::memcmp(&container->matrix, &effect->worldMatrix, sizeof(mat44flt)), 0);
        const mat44flt& inverse = container->inverseMatrix;
        const float* inverseRow = inverse.m;
        // Elements 0, 4 and 8 are the first column of the inverse. For a rotation with uniform
        // scale, rows and columns have the same length, so this measures the inverse's scale.
        EXPECT_NEAR(std::sqrt(inverseRow[0] * inverseRow[0] + inverseRow[4] * inverseRow[4] +
                              inverseRow[8] * inverseRow[8]),
                    c.inverseScale, 1e-5f);
        mat44flt product;
        Matrix44Multiply(&container->matrix, &inverse, &product);
        ExpectNearIdentity(product);
    }
}

TEST_F(TEffectShapeTest, LifeStopAndRestart) {
    TEffectShape* endless = Instance(SpawnSeq(Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0})));
    ASSERT_NE(endless, nullptr);
    // A life of 0 means no end: 100 seconds pass without the effect finishing.
    for (int i = 0; i < 20; ++i) TFXSequencer::UpdateAll(5.0f);
    EXPECT_FALSE(endless->effectFlags & kSFXEffectFlag_Finished);

    // The first step takes 1 from the life of 1.5 and leaves 0.5. The next would reach -0.5, so
    // the life is held at 0 and the effect finishes. Restart then gives back the full 1.5.
    TEffectShape* brief = Instance(SpawnSeq(Ring(0, 1.5f, {0, 0, 0}, {0, 0, 0}), nullptr, 0, 1.0f));
    ASSERT_NE(brief, nullptr);
    EXPECT_EQ(brief->lifeLeft, 0.5f);
    EXPECT_FALSE(brief->effectFlags & kSFXEffectFlag_Finished);
    TFXSequencer::UpdateAll(1.0f);
    EXPECT_EQ(brief->lifeLeft, 0.0f);
    EXPECT_TRUE(brief->effectFlags & kSFXEffectFlag_Finished);
    brief->Restart();
    EXPECT_EQ(brief->lifeLeft, 1.5f);

    // Stop ends an effect without a time limit too.
    endless->Stop();
    EXPECT_EQ(endless->lifeLeft, 0.0f);
    EXPECT_TRUE(endless->effectFlags & kSFXEffectFlag_Finished);
}

TEST_F(TEffectShapeTest, AMissingShapeFinishesAtOnce) {
    ShapeData missing = Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0});
    // Overwrites the shape's name at offset 16 and leaves the effect's own name alone. The
    // instance is still created, but finished and without a container, so its methods have to cope
    // with a null pShapeInstance.
    missing.Put(16, VFXName::FromText("res_none"));
    TEffectShape* lost = Instance(SpawnSeq(missing));
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->pShapeInstance, nullptr);
    EXPECT_TRUE(lost->effectFlags & kSFXEffectFlag_Finished);
    EXPECT_EQ(Warnings(), test::Reported({"Pyra: Shape: Unable to find shape 'res_none'"}));

    lost->Render();  // nothing to draw, nothing to touch
    EXPECT_TRUE(g_strips.empty());
}

TEST_F(TEffectShapeTest, TheContainerIsMarkedDeadWithTheEffectAndGoesAtTheNextUpdate) {
    TFXSequencer* seq = SpawnSeq(Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0}));
    ShapeContainer* container = Instance(seq)->pShapeInstance;
    ASSERT_NE(container, nullptr);
    // An update of the library keeps a container whose effect is still alive.
    shapes.Update();
    EXPECT_EQ(shapes.Containers(), container);
    TFXSequencer::Destroy(seq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    // The container can still be read after its effect is gone, because the library frees it only
    // in its own Update. After the next call the pointer dangles, so only the library's list is
    // checked.
    EXPECT_TRUE(container->flags & ShapeContainer::kFlag_Dead);
    shapes.Update();
    EXPECT_EQ(shapes.Containers(), nullptr);
}

TEST_F(TEffectShapeTest, OnlyTheDebugFlagDrawsTheShape) {
    TEffectShape* plain = Instance(SpawnSeq(Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0})));
    ASSERT_NE(plain, nullptr);
    plain->Render();
    EXPECT_TRUE(g_strips.empty());

    TEffectShape* shown = Instance(SpawnSeq(Ring(TEffectShape::kFlag_DebugDraw, 0.0f, {0, 0, 0}, {0, 0, 0})));
    ASSERT_NE(shown, nullptr);
    shown->Render();
    // The circle's 30 samples at the container's scale, from angle 0.
    ASSERT_EQ(g_strips.size(), 1u);
    EXPECT_EQ(g_strips[0].n, 30);
    // The sample at angle 0 is (0, 1) in x and z, and the scale makes it (0, 1.5). The offset (1,
    // 2, 3) does not show, since the observer receives the vertices before the container's matrix
    // is applied.
    EXPECT_EQ(g_strips[0].x, 0.0f);
    EXPECT_FLOAT_EQ(g_strips[0].z, 1.5f);
}

TEST_F(TEffectShapeTest, OnChainedQueryAnswersTheWorldMatrixForItsOwnIdentifier) {
    TFXSequencer* seq = SpawnSeq(Ring(0, 0.0f, {0, 0, 0}, {0, 0, 0}));
    TEffectShape* effect = Instance(seq);
    ASSERT_NE(effect, nullptr);
    const VFXGuid own = VFXName::FromText("ring");
    // The query carries the address of an identifier as an integer, and the answer is the address
    // of the effect's world matrix, or 0 when nothing matches.
    EXPECT_EQ(seq->OnChainedQuery(reinterpret_cast<uintptr_t>(&own)), reinterpret_cast<uintptr_t>(&effect->worldMatrix));
    VFXGuid keyed = own;
    // Differs from the effect's name in the last word alone, the word in which the container's key
    // holds the serial. The query must match the plain identifier.
    keyed.u.ui32[3] = 1;  // every word counts
    const VFXGuid other = VFXName::FromText("rung");
    for (const VFXGuid* id : {static_cast<const VFXGuid*>(&keyed), &other})
        EXPECT_EQ(seq->OnChainedQuery(reinterpret_cast<uintptr_t>(id)), 0u);
    EXPECT_EQ(effect->OnChainedQuery(0), 0u);
}

// The effect manager's own shape library, its built-ins and its shutdown.
class ShapeEffectInManagerTest : public test::PyraTestOn<test::StartedEngineTest> {
protected:
    void TearDown() override {
        // The manager stops before the base teardown. The test leaves an endless effect placed, so
        // this call is also where shutdown with a live container is exercised.
        Pyra::StopVFXManagerState();
        test::PyraTestOn<test::StartedEngineTest>::TearDown();
    }
    // Does not update after spawning, unlike SpawnSeq; the tests step everything through
    // VFXManager::Update.
    TFXSequencer* Spawn(float life) {
        ShapeData d = Ring(0, life, {0, 0, 0}, {0, 0, 0});
        d.Put(16, VFXName::FromText("res_circle"));
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".shp"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        return TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, {nullptr, -1});
    }
};

TEST_F(ShapeEffectInManagerTest, ABuiltinShapeIsPlacedAndLetGoAndShutdownWithALiveOneIsClean) {
    Pyra::StartVFXManagerState();
    VFXManager::Update(0.1f);  // the built-ins arrive
    ShapeManager* shapes = ShapeManager::GetInstance();
    ASSERT_NE(shapes, nullptr);
    // A life of 0.15 outlasts the first step of 0.1, so the container can be seen once, and runs
    // out in the second.
    ASSERT_NE(Spawn(0.15f), nullptr);
    VFXManager::Update(0.1f);
    ASSERT_NE(shapes->Containers(), nullptr);
    EXPECT_EQ(shapes->Containers()->resource, shapes->FindResource(VFXName::FromText("res_circle")));
    // The effect ends, its sequence goes, its instance is purged and the
    // library then destroys the container.
    for (int i = 0; i < 20 && shapes->Containers() != nullptr; ++i) VFXManager::Update(0.1f);
    EXPECT_EQ(shapes->Containers(), nullptr);
    EXPECT_TRUE(Warnings().empty());

    ASSERT_NE(Spawn(0.0f), nullptr);
    VFXManager::Update(0.1f);
    EXPECT_NE(shapes->Containers(), nullptr);  // still placed when the manager stops
}

}  // namespace
