/*
 * Drives sequencers through spawn, update, culling and release, and checks which effect instances
 * exist after each step. An init built by the fixture is spawned, UpdateAll advances time and
 * creates the instances of due events, and CullAll tests sequences against the listed cameras and
 * submits what they see. The test effects write the calls they receive to a log, and their detail
 * threshold, flags and parameters are set on the shared type objects, so a change there also
 * affects instances that are already running. Sequencers, the camera list and the spare blocks are
 * global state, so the order of updates, culls and purges within a test matters.
 */
#include "pyra/src/tfxsequencer.h"

#include <gtest/gtest.h>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/teffect.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxhandle.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

using test::InitWriter;
using test::kTypeA;
using test::kTypeB;
using test::TestEffect;

constexpr float kDt = 0.1f;

// A perspective camera at the origin looking along +z (field of view a
// quarter turn, near 1, far 100).
class TFXSequencerTest : public test::PyraTestOn<test::StartedEngineTest> {
protected:
    // The engine has to be started by the base before a camera can be made. After a fatal failure
    // there the camera stays null and the vectors empty.
    void SetUp() override {
        test::PyraTestOn<test::StartedEngineTest>::SetUp();
        if (HasFatalFailure()) return;
        camera = NewCamera();
    }
    // The camera list is emptied first so that it does not keep pointers to destroyed cameras.
    // Cameras go before the frames they use, and both go while the engine is still running.
    void TearDown() override {
        VFXGlue_GetCameraList().n = 0;
        for (QvCamera* c : cameras) QvCameraDestroy(c);
        for (QvFrame* f : frames) QvFrameDestroy(f);
        test::PyraTestOn<test::StartedEngineTest>::TearDown();
    }
    // The fixture owns both the camera and its frame: they are recorded here and destroyed in
    // TearDown, so tests must not destroy them.
    QvCamera* NewCamera() {
        const test::EffectCamera made = test::MakeEffectCamera(1.0f, 100.0f);
        cameras.push_back(made.camera);
        frames.push_back(made.frame);
        return made.camera;
    }
    // Replaces the whole camera list; an empty list means that nothing is seen. The display lists
    // are made-up addresses, 0x100, 0x101 and so on, that serve only to tell which camera an
    // element was submitted for and must not be dereferenced.
    void Watch(std::initializer_list<QvCamera*> list) {
        VFXCameraList& l = VFXGlue_GetCameraList();
        l.n = 0;
        for (QvCamera* c : list) {
            l.cameras[l.n] = c;
            l.displayLists[l.n] = reinterpret_cast<TOVU::QpDisplayList*>(static_cast<uintptr_t>(0x100 + l.n));
            ++l.n;
        }
    }
    static mat44flt At(float x, float y, float z) {
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = x, m.m[13] = y, m.m[14] = z;
        return m;
    }
    // The default z of 10 lies in front of the camera, between its near and far planes. The
    // default key stands for a sequencer attached to nothing.
    TFXSequencer* Spawn(VFXInit* init, uint32_t spawnFlags = 0, float z = 10.0f, VFXAttachKey key = {nullptr, -1}) {
        const mat44flt m = At(0.0f, 0.0f, z);
        return TFXSequencer::Spawn(init, &m, spawnFlags, key);
    }
    // One event of type A at each time; the init is patched.
    VFXInit* Events(std::initializer_list<float> times, uint32_t initFlags = kVFXInitFlag_AlwaysUpdate,
                    float duration = 0.0f) {
        InitWriter w;
        for (float t : times) w.Event(w.Effect(kTypeA, 0, 0, 4), 0, t);
        return Patched(w.Flags(initFlags).Duration(duration));
    }
    // Returns null before the event has fired and again after its instance was dropped or the
    // sequence restarted, and the tests use that to see whether an event is live.
    static TestEffect* Instance(TFXSequencer* seq, int i) {
        return static_cast<TestEffect*>(seq->Events()[i].pEffectInstance);
    }
    // Counts the sequencers still linked in the global list. Stopped ones are included, since
    // stopping does not unlink them.
    static int Count() {
        int n = 0;
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next) ++n;
        return n;
    }

    QvCamera* camera = nullptr;
    std::vector<QvCamera*> cameras;
    std::vector<QvFrame*> frames;
};

TEST_F(TFXSequencerTest, EventsFireOnceInTheirUpdate) {
    TFXSequencer* seq = Spawn(Events({0.0f, 1.0f}));
    ASSERT_NE(seq, nullptr);
    // A new sequence starts one update short of the 30 unseen updates after which culling takes
    // effect, so one that is never seen does not linger.
    EXPECT_EQ(seq->unseen, 29);
    TFXSequencer::UpdateAll(0.25f);
    EXPECT_NE(Instance(seq, 0), nullptr);
    EXPECT_EQ(Instance(seq, 1), nullptr);
    int fired = 0;
    // The first update covered [0, 0.25), so update u covers [(u - 1) * 0.25, u * 0.25) and the
    // event at 1.0 falls in update 5. Keeping only the first hit records when the instance
    // appeared.
    for (int u = 2; u < 10; ++u) {
        TFXSequencer::UpdateAll(0.25f);
        if (Instance(seq, 1) != nullptr && fired == 0) fired = u;
    }
    EXPECT_EQ(fired, 5);  // the update whose interval [t0, t1) holds 1.0: [1.0, 1.25)
    // Nine updates have passed with two instances made, so neither event fired a second time.
    EXPECT_EQ(typeA.created, 2);
}

TEST_F(TFXSequencerTest, FinishedInstancesRetireAfterThreeUpdatesAndTheSequenceIsReleased) {
    VFXHandle handle;
    handle.Bind(Spawn(Events({0.0f, 0.0f})));
    ASSERT_FALSE(handle.IsNull());
    TFXSequencer* seq = handle.Get();
    TFXSequencer::UpdateAll(kDt);
    Instance(seq, 0)->effectFlags |= kSFXEffectFlag_Finished;
    Instance(seq, 1)->effectFlags |= kSFXEffectFlag_Finished;
    TFXSequencer::UpdateAll(kDt);
    TFXSequencer::UpdateAll(kDt);
    // Two updates have found the instances finished, which is one too few to retire them.
    EXPECT_EQ(seq->flags & kSeqFlag_Released, 0u);
    TFXSequencer::UpdateAll(kDt);  // the third update that finds them finished
    EXPECT_EQ(seq->flags & (kSeqFlag_AllFinished | kSeqFlag_Released), kSeqFlag_AllFinished | kSeqFlag_Released);
    EXPECT_EQ(seq->Events()[0].flags & (kVFXEventFlag_Done | kVFXEventFlag_Idle), kVFXEventFlag_Done | kVFXEventFlag_Idle);
    TFXSequencer::UpdateAll(kDt);
    // Release is visible in the flags at once, while the sequencer's memory stays readable. By the
    // following update it has left the list and the bound handle has been cleared.
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(Count(), 0);
}

// An ended sequencer's block and its purged instances' blocks are handed to
// the next spawn of the init: what runs in them starts afresh.
TEST_F(TFXSequencerTest, ASpawnInTheBlocksOfAnEndedOneStartsAfresh) {
    VFXReleaseSpares();  // none that earlier tests left may come first
    VFXInit* init = Events({0.0f, 1.0f});
    TFXSequencer* first = Spawn(init, 0, 10.0f);
    ASSERT_NE(first, nullptr);
    TFXSequencer::UpdateAll(0.25f);
    ASSERT_NE(Instance(first, 0), nullptr);
    // Gives the update count of a brand-new instance after one update, to compare with the
    // instance made later in a reused block.
    const int updatesAtStart = Instance(first, 0)->updates;
    for (int u = 1; u < 6; ++u) TFXSequencer::UpdateAll(0.25f);
    ASSERT_NE(Instance(first, 1), nullptr);
    // Leaves a finished flag behind in one of the blocks, so that a flag surviving into the next
    // instance would be noticed.
    Instance(first, 0)->effectFlags |= kSFXEffectFlag_Finished;
    // These addresses are kept for comparison only; the instances behind them are gone after the
    // purges.
    const void* oldInstances[] = {Instance(first, 0), Instance(first, 1)};
    TFXSequencer::Destroy(first);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();  // the second purge after the release frees them

    // Taken after the purges: if the next spawn and its first instance both come from spare
    // blocks, the count must not move.
    const uint64_t blocks = VFXAllocCount();
    TFXSequencer* again = Spawn(init, 0, 20.0f);
    ASSERT_EQ(again, first) << "the ended sequencer's block";
    EXPECT_EQ(again->time, 0.0f);
    EXPECT_EQ(again->flags & (kSeqFlag_Released | kSeqFlag_Killed | kSeqFlag_AllFinished), 0u);
    EXPECT_EQ(again->matrix.m[14], 20.0f);
    EXPECT_EQ(Instance(again, 0), nullptr);
    EXPECT_EQ(Instance(again, 1), nullptr);
    TFXSequencer::UpdateAll(0.25f);
    const void* made = Instance(again, 0);
    // Two instance blocks are spare by now and either may be handed out, so both addresses are
    // accepted.
    ASSERT_TRUE(made == oldInstances[0] || made == oldInstances[1]) << "a purged instance's block";
    EXPECT_EQ(Instance(again, 0)->effectFlags & (kSFXEffectFlag_Finished | kSFXEffectFlag_Purgable), 0u);
    EXPECT_EQ(Instance(again, 0)->updates, updatesAtStart);
    EXPECT_EQ(Instance(again, 1), nullptr) << "its second event is a second away again";
    EXPECT_EQ(VFXAllocCount(), blocks);
    TFXSequencer::Destroy(again);
}

TEST_F(TFXSequencerTest, ALoopingInitRestartsAfterItsDuration) {
    VFXInit* init = Events({0.0f}, kVFXInitFlag_AlwaysUpdate, 2.0f);
    init->SetFlags(init->Flags() | kVFXInitFlag_Loop);
    TFXSequencer* seq = Spawn(init);
    // Eight steps of 0.25 add up to exactly 2.0 in floating point, so the time can be compared
    // with ==. Reaching the duration does not restart the sequence; going past it does.
    for (int u = 0; u < 8; ++u) TFXSequencer::UpdateAll(0.25f);
    EXPECT_EQ(seq->time, 2.0f);
    EXPECT_NE(Instance(seq, 0), nullptr);
    TFXSequencer::UpdateAll(0.25f);  // time 2.25 passes the duration
    EXPECT_EQ(seq->time, 0.0f);
    // The restart drops the old instance and sets the time to 0 without creating a new one. The
    // event fires again in the next update.
    EXPECT_EQ(Instance(seq, 0), nullptr);
    TFXSequencer::UpdateAll(0.25f);
    EXPECT_NE(Instance(seq, 0), nullptr);
    EXPECT_EQ(typeA.created, 2);
}

TEST_F(TFXSequencerTest, AtTheDurationAnInitStopsThenIsReleased) {
    TFXSequencer* seq = Spawn(Events({0.0f}, kVFXInitFlag_AlwaysUpdate, 0.5f));
    // Six steps of 0.1 go past the duration of 0.5. The sequence passes the stop on to its
    // instance and then waits for that instance to finish.
    for (int u = 0; u < 6; ++u) TFXSequencer::UpdateAll(kDt);
    EXPECT_TRUE(seq->flags & kSeqFlag_Stopped);
    EXPECT_EQ(typeA.log, (std::vector<std::string>{"stop 0"}));
    Instance(seq, 0)->effectFlags |= kSFXEffectFlag_Finished;
    // Three updates retire the finished instance, and the fourth takes the sequencer off the list.
    for (int u = 0; u < 4; ++u) TFXSequencer::UpdateAll(kDt);
    EXPECT_EQ(Count(), 0);
}

TEST_F(TFXSequencerTest, DetailGatesCreationAndReleasesOutsideItsBand) {
    typeA.threshold = 0.5f;
    TFXSequencer* seq = Spawn(Events({0.0f, 0.0f}));
    seq->SetDetail(0.5f);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_EQ(Instance(seq, 0), nullptr);  // the threshold must lie strictly below

    TFXSequencer* other = Spawn(Events({0.0f}));
    TFXSequencer::UpdateAll(kDt);
    ASSERT_NE(Instance(other, 0), nullptr);
    typeA.threshold = 2.0f;
    // A change from 1.0 to 0.96 is too small to be applied: the instance survives although the
    // threshold is now 2.0, and appliedDetail keeps its old value. The step to 0.9 is large
    // enough, and the threshold is then checked again.
    other->SetDetail(0.96f);
    EXPECT_NE(Instance(other, 0), nullptr);
    EXPECT_FLOAT_EQ(other->appliedDetail, 1.0f);
    other->SetDetail(0.9f);
    EXPECT_EQ(Instance(other, 0), nullptr);
    EXPECT_EQ(other->Events()[0].flags & kVFXEventFlag_DetailDropped, kVFXEventFlag_DetailDropped);
    EXPECT_FLOAT_EQ(other->appliedDetail, 0.9f);
}

TEST_F(TFXSequencerTest, LateStartCreatesADroppedEventOnceDetailAllows) {
    // Event 1 (type B) keeps the sequence going while event 0 waits.
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f).Event(w.Effect(kTypeB, 5, 0, 4), 0, 0.0f);
    TFXSequencer* seq = Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate | kVFXInitFlag_LateStart)));
    TFXSequencer::UpdateAll(kDt);
    typeA.threshold = 2.0f;
    seq->SetDetail(0.5f);
    ASSERT_EQ(Instance(seq, 0), nullptr);
    TFXSequencer::UpdateAll(kDt);
    // The threshold now lies below the detail of 0.5. The event's start time is long past, so it
    // is the LateStart flag that lets it be created after all.
    typeA.threshold = 0.05f;
    TFXSequencer::UpdateAll(kDt);
    EXPECT_NE(Instance(seq, 0), nullptr);
    EXPECT_EQ(seq->Events()[0].flags & kVFXEventFlag_DetailDropped, 0u);
}

TEST_F(TFXSequencerTest, AnUnseenEndlessSequenceFreezesAndThawsWhenSeen) {
    TFXSequencer* seq = Spawn(Events({0.0f}, kVFXInitFlag_Loop));  // endless, dormant-capable, waiting
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->flags & (kSeqFlag_Dormant | kSeqFlag_Stopped | kSeqFlag_Endless),
              kSeqFlag_Dormant | kSeqFlag_Stopped | kSeqFlag_Endless);
    Watch({camera});
    TFXSequencer::CullAll();  // seen: resumed from time 0
    EXPECT_EQ(seq->flags & kSeqFlag_Stopped, 0u);
    Watch({});
    // The sequence advances for 30 unseen updates and then freezes, so the last 10 of the 40 leave
    // its time at about 3.0.
    for (int u = 0; u < 40; ++u) TFXSequencer::UpdateAll(kDt);
    EXPECT_NEAR(seq->time, 30 * kDt, 1e-4f);
    const float frozen = seq->time;
    Watch({camera});
    TFXSequencer::CullAll();
    TFXSequencer::UpdateAll(kDt);
    // Thawing carries on from the frozen time instead of starting over at 0.
    EXPECT_NEAR(seq->time, frozen + kDt, 1e-4f);
}

TEST_F(TFXSequencerTest, ASpawnWaitingToBeSeenPlaysIgnoresStopsAndRestartsWhenSeen) {
    VFXHandle handle;
    handle.Bind(Spawn(Events({0.0f}), kVFXSpawnFlag_WaitToBeSeen));
    TFXSequencer* seq = handle.Get();
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(kDt);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_NE(Instance(seq, 0), nullptr);
    // While the sequence still waits to be seen, a stop is swallowed and does not reach the
    // instance. The same call after the cull is passed on.
    handle.Stop();
    EXPECT_TRUE(typeA.log.empty());
    Watch({camera});
    // Being seen for the first time starts the sequence over, so what played unseen is thrown away
    // and the viewer gets it from time 0.
    TFXSequencer::CullAll();
    EXPECT_EQ(seq->time, 0.0f);
    EXPECT_EQ(Instance(seq, 0), nullptr);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_NE(Instance(seq, 0), nullptr);
    handle.Stop();
    EXPECT_EQ(typeA.log, (std::vector<std::string>{"stop 0"}));
}

TEST_F(TFXSequencerTest, AResumedSequencePlaysAgain) {
    TFXSequencer* seq = Spawn(Events({0.0f}, kVFXInitFlag_AlwaysUpdate | kVFXInitFlag_RestartNear));
    // The last block belongs to the init patched just above. The distance is written after the
    // spawn and still counts, because it is read from the init when the sequence is culled; at z =
    // 10 the sequence lies within 20 of the camera.
    blocks.back()->PutFloat(VFXInitLayout::kRestartDistance, 20.0f);
    TFXSequencer::UpdateAll(kDt);
    seq->Stop();
    TFXSequencer::UpdateAll(kDt);
    ASSERT_NE(Instance(seq, 0), nullptr);  // stopping, not yet finished
    Watch({camera});
    TFXSequencer::CullAll();  // within the restart distance
    EXPECT_EQ(seq->flags & kSeqFlag_Stopped, 0u);
    EXPECT_EQ(Instance(seq, 0), nullptr);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_NE(Instance(seq, 0), nullptr);
    EXPECT_EQ(typeA.created, 2);
}

TEST_F(TFXSequencerTest, OneShotsOutOfViewAreDroppedUnlessTheyAlwaysUpdate) {
    // Without AlwaysUpdate a one-shot must be in view of a listed camera at spawn time, or the
    // spawn returns null. The calls below vary the camera, the position and the flag, and two of
    // the four succeed.
    EXPECT_EQ(Spawn(Events({0.0f}, 0)), nullptr);  // no camera has rendered yet
    Watch({camera});
    EXPECT_EQ(Spawn(Events({0.0f}, 0), 0, -10.0f), nullptr);  // behind the camera
    EXPECT_NE(Spawn(Events({0.0f}, 0)), nullptr);
    EXPECT_NE(Spawn(Events({0.0f}), 0, -10.0f), nullptr);
    EXPECT_EQ(Count(), 2);
}

TEST_F(TFXSequencerTest, OnePerAttachmentHandsOverTheRunningSequencer) {
    VFXInit* init = Events({0.0f}, kVFXInitFlag_AlwaysUpdate | kVFXInitFlag_OnePerAttachment);
    VFXInit* other = Events({0.0f});
    // Spawn flag bit 10 with no sequencer of the key: nothing.
    EXPECT_EQ(Spawn(other, kVFXSpawnFlag_FindOnly), nullptr);
    EXPECT_EQ(Count(), 0);
    VFXHandle first, second;
    first.Bind(Spawn(other));
    // Without an owner the key is {null, -1}: any unattached sequencer is taken.
    second.Bind(Spawn(init));
    EXPECT_TRUE(first.IsNull());
    ASSERT_FALSE(second.IsNull());
    // The running sequencer is handed over although it plays a different init from the one asked
    // for. Binding it to the second handle clears the first, so one handle at a time refers to a
    // sequencer.
    EXPECT_EQ(second.Get()->pInit, other);
    // The cast relies on the handle's sequencer pointer lying at the very start of the handle.
    EXPECT_EQ(second.Get()->ppHandle, reinterpret_cast<TFXSequencer**>(&second));
    EXPECT_EQ(Count(), 1);
}

TEST_F(TFXSequencerTest, CulledSequencesAreReleasedOrStopped) {
    TFXSequencer* plain = Spawn(Events({0.0f}));
    TFXSequencer* dormant = Spawn(Events({0.0f}), kVFXSpawnFlag_Dormant);
    ASSERT_NE(dormant, nullptr);
    // A dormant spawn starts out stopped, so it has to be resumed for the stop below to mean
    // anything.
    dormant->Resume();
    // The flag is set by hand because this test runs no cull. From here both sequences count as
    // out of view.
    plain->flags |= kSeqFlag_Culled;
    dormant->flags |= kSeqFlag_Culled;
    TFXSequencer::UpdateAll(kDt);  // unseen 29 -> 30
    EXPECT_EQ(plain->flags & kSeqFlag_Released, 0u);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_TRUE(dormant->flags & kSeqFlag_Stopped);
    EXPECT_EQ(Count(), 2);
    TFXSequencer::UpdateAll(kDt);
    // The plain one was released by the second update and is unlinked by the third. The dormant
    // one is merely stopped and stays in the list, so it can be resumed later.
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(TFXSequencer::First(), dormant);
}

TEST_F(TFXSequencerTest, SubmissionKeysDetailAndTheRenderCallback) {
    typeB.flags = kSFXTypeFlag_NoSubmit;
    typeB.threshold = 0.05f;
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f)
        .Event(w.Effect(kTypeB, 5, 0, 4), 0, 0.0f)
        .Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
    TFXSequencer* seq = Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate).Layer(2)), 0, 20.0f);
    TFXSequencer::UpdateAll(kDt);
    QvCamera* nearer = NewCamera();
    const QvV3d forward = {0.0f, 0.0f, 10.0f};
    QvFrameTranslate(QvCameraGetFrame(nearer), &forward, qvCOMBINE_REPLACE);
    _qvFrameSyncDirty();
    // Two cameras at distances 20 and 10 see two submitted events each, which gives four elements,
    // grouped by camera. The event of type B is skipped because its type is marked NoSubmit.
    Watch({camera, nearer});
    TFXSequencer::CullAll();
    const auto& e = test::Glue().elements;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_FLOAT_EQ(e[0].sortKey, 1020.0f);
    EXPECT_FLOAT_EQ(e[1].sortKey, 1020.02f);  // the unsubmitted type still takes its step
    // The key follows the distance from the camera, so the second camera's elements are 10 lower
    // than the first camera's.
    EXPECT_FLOAT_EQ(e[2].sortKey, 1010.0f);
    EXPECT_EQ(e[0].layer, 8);
    EXPECT_EQ(e[0].list, VFXGlue_GetCameraList().displayLists[0]);
    EXPECT_EQ(e[2].list, VFXGlue_GetCameraList().displayLists[1]);
    EXPECT_EQ(VFXGlue_GetCurrentDisplayList(), nullptr);
    // The nearer camera's detail wins: fov / distance x size.
    EXPECT_NEAR(seq->detail, 1.5707964f / 10.0f, 1e-5f);
    EXPECT_TRUE(e[0].callback(e[0].data));
    EXPECT_EQ(typeA.log, (std::vector<std::string>{"render 0"}));
    // An element may still be queued when its sequence is released. Its callback must then report
    // success without rendering, so the log does not grow.
    seq->Release();
    EXPECT_TRUE(e[2].callback(e[2].data));
    EXPECT_EQ(typeA.log.size(), 1u);
}

TEST_F(TFXSequencerTest, ReloadRespawnsDormantSequencesAndMovesTheirHandles) {
    VFXInit* oldInit = Events({0.0f});
    VFXInit* newInit = Events({0.0f});
    VFXInit* bystander = Events({0.0f});
    VFXHandle dormant, oneShot;
    dormant.Bind(Spawn(oldInit, kVFXSpawnFlag_Dormant));
    oneShot.Bind(Spawn(oldInit));
    TFXSequencer* old = dormant.Get();
    Spawn(bystander);
    // Both sequences of the old init are taken down, but only the dormant one is spawned again
    // from the new init, and its handle then points at the replacement. The third sequence plays
    // another init and is left alone.
    TFXSequencer::ReplaceInit(oldInit, newInit);
    EXPECT_TRUE(oneShot.IsNull());
    ASSERT_FALSE(dormant.IsNull());
    EXPECT_NE(dormant.Get(), old);
    EXPECT_EQ(dormant.Get()->pInit, newInit);
    EXPECT_EQ(Count(), 2);
    // The kill takes hold in the next update, after which the bystander is the one sequencer left.
    TFXSequencer::KillByInit(newInit);
    TFXSequencer::UpdateAll(kDt);
    EXPECT_TRUE(dormant.IsNull());
    EXPECT_EQ(Count(), 1);
}

TEST_F(TFXSequencerTest, EventParamsAndBroadcasts) {
    TFXSequencer* seq = Spawn(Events({0.0f, 5.0f}));
    TFXSequencer::UpdateAll(kDt);
    typeA.param = 2.5f;
    // The -1 is a marker: a 0 read back later shows that the call wrote a result even though there
    // was no instance or no such event.
    float value = -1.0f;
    seq->GetEventParam(0, 0, &value);
    EXPECT_EQ(value, 2.5f);
    seq->GetEventParam(1, 0, &value);  // no instance yet
    EXPECT_EQ(value, 0.0f);
    // The indices just outside either end of a sequence with two events. Each one asserts once and
    // still yields 0.
    for (int32_t outside : {-1, 2}) {
        value = -1.0f;
        seq->GetEventParam(outside, 0, &value);
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(asserts.Expressions(), test::Reported({"index >= 0 && index < numEvents",
                                                     "index >= 0 && index < numEvents"}));
    VFXStats stats{};
    seq->GatherStats(&stats);
    EXPECT_EQ(stats.numSequencers, 1u);
    EXPECT_EQ(stats.numEvents, 2u);
    // The figure covers the sequencer and its event array. The live instance of event 0 is not
    // counted in it.
    EXPECT_EQ(stats.bytesUsed, sizeof(TFXSequencer) + 2 * sizeof(VFXEvent));
    typeA.provides = VFXName::FromText("speed");
    // The search goes through the init rather than a running sequence. Both events offer the
    // parameter, and the lower index is returned.
    EXPECT_EQ(TFXSequencer::FindEventByParam(seq->pInit, VFXName::FromText("speed")), 0);
    EXPECT_EQ(TFXSequencer::FindEventByParam(seq->pInit, VFXName::FromText("other")), -1);
}

TEST_F(TFXSequencerTest, BroadcastsReachTheLiveInstancesInEventOrder) {
    InitWriter w;
    // Events 2 and 4 are followers: event 2 belongs to event 1, and event 4 to event 3.
    for (uint32_t flags : {0u, 0u, uint32_t{kVFXEventFlag_Follower}, 0u, uint32_t{kVFXEventFlag_Follower}})
        w.Event(w.Effect(kTypeA, 0, 0, 4), flags, 0.0f);
    TFXSequencer* seq = Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)));
    TFXSequencer::UpdateAll(kDt);
    TFXSequencer::Destroy(nullptr);  // asserted, nothing done
    // Clears the log before the call, so the returned entries show which events this one broadcast
    // reached.
    auto run = [this](auto call) {
        typeA.log.clear();
        call();
        return typeA.log;
    };
    EXPECT_EQ(run([seq] { seq->SetIntensity(0.5f); }).size(), 5u);
    EXPECT_EQ(run([seq] { seq->OnChainedByte(7); }).back(), "byte 4=7");
    // A request goes from event to event until one accepts it. Event 1 does, so events 2 to 4 are
    // not asked.
    EXPECT_EQ(run([seq] { EXPECT_TRUE(seq->OnChainedRequest(1)); }),
              (std::vector<std::string>{"request 0", "request 1"}));
    // A query ends at the first event with a non-zero answer, here the third one asked. If none
    // answers, all five are asked and the result is 0.
    EXPECT_EQ(run([seq] { EXPECT_EQ(seq->OnChainedQuery(2), 102u); }).size(), 3u);
    EXPECT_EQ(run([seq] { EXPECT_EQ(seq->OnChainedQuery(9), 0u); }).size(), 5u);
    // Followers of event 1: only event 2 carries the follower bit before event 3.
    EXPECT_EQ(run([seq] { EXPECT_FALSE(seq->OnChainedRequestFollowers(1, 4)); }),
              (std::vector<std::string>{"request 2"}));
    EXPECT_EQ(run([seq] { EXPECT_TRUE(seq->OnChainedRequestFollowers(3, 4)); }),
              (std::vector<std::string>{"request 4"}));
}

}  // namespace
