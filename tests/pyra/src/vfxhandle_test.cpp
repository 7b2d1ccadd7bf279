/*
 * Checks how a handle follows its sequencer when it is moved, dropped, released or null, and how
 * the sequencer counts the user object set through it. The sequencer points back at its handle
 * through ppHandle, which is how the handle can be nulled when the effect ends. Effects are
 * spawned from a patched init with one event, and UpdateAll drives them to their destruction.
 */
#include "pyra/src/vfxhandle.h"

#include <gtest/gtest.h>

#include "pyra/src/vfxrcbase.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvmatrix.h"

namespace {

using test::InitWriter;
using test::kTypeA;

class VFXHandleTest : public test::PyraTestOn<test::StartedEngineTest> {
protected:
    VFXInit* Init(uint32_t flags = kVFXInitFlag_AlwaysUpdate) {
        InitWriter w;
        w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        return Patched(w.Flags(flags));
    }
};

// Counts its destructions in an int owned by the test, which can still be read once the object is
// gone.
class CountedObject : public VFXRCBase {
public:
    explicit CountedObject(int* destroyed) : m_destroyed(destroyed) {}
    void Destroy() override {
        // Counted before the base call, so no member is touched after it.
        ++*m_destroyed;
        VFXRCBase::Destroy();
    }

private:
    int* m_destroyed;
};

TEST_F(VFXHandleTest, HandlesMoveAndAreNulledWhenTheirSequencerDies) {
    VFXHandle a = VFXSpawn(Init(), nullptr, 0, nullptr, -1);
    ASSERT_FALSE(a.IsNull());
    TFXSequencer* seq = a.Get();
    VFXHandle b;
    b = std::move(a);
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(b.Get(), seq);
    VFXHandle c(std::move(b));
    // Each move must redirect the back pointer. If it still named a or b, the end of the sequencer
    // would null the wrong handle and leave c dangling.
    EXPECT_EQ(seq->ppHandle, reinterpret_cast<TFXSequencer**>(&c));
    c.Release();
    TFXSequencer::UpdateAll(0.1f);
    EXPECT_TRUE(c.IsNull());
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(TFXSequencer::First(), nullptr);
    EXPECT_TRUE(VFXSpawn(nullptr, nullptr, 0, nullptr, -1).IsNull());
}

TEST_F(VFXHandleTest, DroppingAHandleLeavesTheEffectRunning) {
    TFXSequencer* seq;
    {
        // The loop keeps the effect alive through the update below. The null owner and bone -1 are
        // the key that the stop call passes again.
        VFXHandle handle = VFXSpawn(Init(kVFXInitFlag_AlwaysUpdate | kVFXInitFlag_Loop), nullptr, 0, nullptr, -1);
        seq = handle.Get();
    }
    ASSERT_EQ(TFXSequencer::First(), seq);
    // The handle has left its scope, so a back pointer kept here would lead into dead stack
    // memory.
    EXPECT_EQ(seq->ppHandle, nullptr);
    TFXSequencer::UpdateAll(0.1f);
    EXPECT_EQ(TFXSequencer::First(), seq);
    // Reached through its attachment key only.
    VFXStopByAttachment(nullptr, nullptr, -1);
    EXPECT_TRUE(seq->flags & kSeqFlag_Stopped);
}

TEST_F(VFXHandleTest, NullHandlesDoNothingAndTransformsRoundTrip) {
    VFXHandle none;
    none.Stop();
    none.Release();
    none.SetIntensity(0.5f);
    none.SetUserObject(nullptr);
    QvMatrix* m = QvMatrixCreate();
    QvV3d* pos = QvMatrixGetPos(m);
    *pos = {1.0f, 2.0f, 3.0f};
    QvMatrixUpdate(m);
    none.SetTransform(m);
    // The matrix still holds 1, 2, 3, so a call that wrote nothing would be caught by the check
    // for 0.
    none.GetTransform(m);
    EXPECT_EQ(QvMatrixGetPos(m)->x, 0.0f);  // a null handle writes the identity

    VFXHandle handle = VFXSpawn(Init(), nullptr, 0, nullptr, -1);
    *QvMatrixGetPos(m) = {4.0f, 5.0f, 6.0f};
    QvMatrixUpdate(m);
    handle.SetTransform(m);
    // Elements 12 to 14 hold the position, so 13 is its y; 15 must be 1 for the matrix to stay
    // affine.
    EXPECT_EQ(handle.Get()->matrix.m[13], 5.0f);
    EXPECT_EQ(handle.Get()->matrix.m[15], 1.0f);
    QvMatrix* out = QvMatrixCreate();
    handle.GetTransform(out);
    EXPECT_EQ(QvMatrixGetPos(out)->z, 6.0f);
    QvMatrixDestroy(out);
    QvMatrixDestroy(m);
}

TEST_F(VFXHandleTest, UserObjectsAreCountedAndDestroyedWithTheirLastHolder) {
    int destroyed = 0;
    CountedObject* object = new CountedObject(&destroyed);
    VFXHandle handle = VFXSpawn(Init(), nullptr, 0, nullptr, -1);
    handle.SetUserObject(object);
    handle.SetUserObject(object);  // the same object again keeps its count
    // The test holds no reference of its own, so setting null next drops the last one and destroys
    // the object.
    EXPECT_EQ(object->refs, 1);
    EXPECT_EQ(destroyed, 0);
    handle.SetUserObject(nullptr);
    EXPECT_EQ(destroyed, 1);

    CountedObject* second = new CountedObject(&destroyed);
    handle.SetUserObject(second);
    handle.Release();
    TFXSequencer::UpdateAll(0.1f);  // the sequencer drops its reference at destruction
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
