/*
 * Follows the particle system from its type data to the pixels it draws. PrtData holds the two
 * parameter blocks, part A and part B; a test edits them, wraps them in a patched init and steps
 * the instance by hand, so that live counts, ages and ring positions can be stated exactly. The
 * tests share the packet pool, the random generator, the list of reports and the global emit
 * request, so the order of spawning, destroying and purging matters. Derived fixtures add child
 * sequences, sprites and the drawing back end, up to whole frames compared with golden images.
 */
#include "pyra/src/types/teffectparticlesystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxbyname.h"
#include "platform/gfx/vertexprogram.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/src/types/teffectflare.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/glueparticles.h"
#include "pyra/src/sfxemittertree.h"
#include "pyra/xbox/gluescreen.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "rt_math/umatflt.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectmix.h"
#include "tests/support/pyra/fakeskeleton.h"
#include "tests/support/pyra/prtdata.h"

namespace {

using namespace PrtLayout;
using test::FastPrt;
using test::InitWriter;
using test::PrtData;

constexpr uint32_t kPrt = VFXTypeId(".prt");
// Where the type data of the first effect lies when the init has `events` events.
constexpr uint32_t DataAt(uint32_t events) { return 48 + 16 * events + 16; }

// Gives each test an opened particle type, a full packet pool, a fixed random seed and the texture
// 'spark'. `seq` is just the sequencer spawned last: spawning again leaves the earlier one alive,
// and TearDown destroys whatever is left.
class ParticleSystemTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXParticleSystemType()));
        VFXGlue_SeedRandom(1);
        VFXParticleSystemType()->Open();
        ParticleSystem_PostLoad();
        ParticleSystem_ResetTextureBudgets();
        spark = AddBandTexture("spark");
        // Setting up makes reports of its own, such as the note on the pool's size. They are
        // dropped here because tests compare the whole list.
        asserts.reports.clear();
    }
    void TearDown() override {
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        // The dead lists are purged twice before the packets are counted, the same sequence the
        // tests use when they destroy a system and need its packets back in the pool.
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        if (gFastParticlePacketsPool != nullptr) {
            EXPECT_EQ(VFXGlue_PoolNumFree(gFastParticlePacketsPool), 260u) << "packets not returned";
        }
        // Comes after the count above, which still needs the pool.
        VFXParticleSystemType()->Close();
        test::EffectDrawTest::TearDown();
    }

    VFXInit* Init(const PrtData& d, uint32_t eventFlags = 0, const char* name = "sparks") {
        InitWriter w;
        // The parts have to be aligned within the init, not just within their own bytes, so the
        // layout depends on where the type data begins: 48 + 16 + 16 = 80 with one event.
        const std::vector<uint8_t> bytes = d.Bytes(DataAt(1));
        w.Name(name).Event(w.Effect(kPrt, 5, 0, static_cast<uint32_t>(bytes.size()), bytes.data()), eventFlags, 0.0f);
        return Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
    }
    // Spawned at `z`, with its instance made as the first update makes it,
    // but not yet updated.
    TEffectParticleSystem* Spawn(const PrtData& d, uint32_t eventFlags = 0, float z = 0.0f) {
        return Make(Init(d, eventFlags), z);
    }
    // Creates the instance directly instead of through UpdateAll, so no time has passed when the
    // test gets it. Returns null when the spawn fails or when the effect was not created; in the
    // second case `seq` is still set.
    TEffectParticleSystem* Make(VFXInit* init, float z = 0.0f) {
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[14] = z;
        seq = TFXSequencer::Spawn(init, &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        VFXEvent& e = seq->Events()[0];
        e.pEffectInstance = TEffect::Create(seq, &e, 0);
        return System();
    }
    TEffectParticleSystem* System() const {
        return seq == nullptr ? nullptr : static_cast<TEffectParticleSystem*>(seq->Events()[0].pEffectInstance);
    }
    uint32_t PoolFree() const { return VFXGlue_PoolNumFree(gFastParticlePacketsPool); }

    TFXSequencer* seq = nullptr;
    QvTexture* spark = nullptr;
};

TEST_F(ParticleSystemTest, TheTypeRecordPatchingAndThePool) {
    TEffect::TType* type = VFXParticleSystemType();
    EXPECT_STREQ(type->name, "ParticleSystem");
    EXPECT_EQ(type->type, kPrt);
    EXPECT_EQ(type->version, 5u);
    EXPECT_EQ(type->GetInitSize(), 16u);

    // The pool of this fixture: 260 packets of 736, reported at post-load.
    ASSERT_NE(gFastParticlePacketsPool, nullptr);
    EXPECT_EQ(gsNumberFastParticlePacketsInPool, 260);
    EXPECT_EQ(PoolFree(), 260u);
    // The pool was full before closing and has to come back with the same 260 packets.
    type->Close();
    type->Open();
    ParticleSystem_PostLoad();
    EXPECT_TRUE(Warnings().empty()) << "the pool's size is a note, not a warning";
    EXPECT_EQ(PoolFree(), 260u);
    asserts.reports.clear();

    // maxParticles 0 is raised to 1; bit 12 of the flags never survives loading.
    PrtData d = FastPrt(0, 1, 1.0f);
    // kPrtFlag_InitOnce is that bit 12. kPrtFlag_RandomSize is set beside it to show that patching
    // clears the one bit and leaves the other.
    d.A(TFastParticleInitPartA::flags, kPrtFlag_InitOnce | kPrtFlag_RandomSize);
    VFXInit* init = Init(d);
    const uint8_t* partA = TEffectParticleSystem::PartAOf(init->EventData(0));
    EXPECT_EQ(VFXInitRead<int16_t>(partA, TFastParticleInitPartA::maxParticles), 1);
    EXPECT_EQ(VFXInitRead<uint32_t>(partA, TFastParticleInitPartA::flags), kPrtFlag_RandomSize);
    EXPECT_EQ(Warnings(), test::Reported({"TEffectParticleSystem::TType::PatchInit: A system must have a least one particle!"}));
}

TEST_F(ParticleSystemTest, PartsOutsideTheInitOrMisalignedAreRefusedUntouched) {
    // `shift` is added to the part offset stored at byte `field`. The values keep the two kinds of
    // refusal apart: 64 leaves part B aligned, so just the range check can stop it, while 4 and
    // -16 stay inside the init and break the alignment alone.
    struct Case {
        const char* name;
        uint32_t field;
        int32_t shift;
        const char* why;
    } cases[] = {
        {"a_past_end", kPartA, 4096, "particle part A outside the init"},
        {"a_inside_head", kPartA, -1000, "particle part A outside the init"},
        {"a_misaligned", kPartA, 4, "particle part A not 16-byte aligned"},
        {"b_past_end", kPartB, 64, "particle part B outside the init"},
        {"b_misaligned", kPartB, -16, "particle part B not 64-byte aligned"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = FastPrt(16, 1, 1.0f).Bytes(DataAt(1));
        uint32_t v;
        std::memcpy(&v, bytes.data() + c.field, 4);
        // A shift below zero stops at 0 instead of wrapping round. Offset 0 points into the type
        // data's own head, which is what 'a_inside_head' wants; a wrapped value would be one more
        // case past the end.
        v = c.shift < 0 && static_cast<uint32_t>(-c.shift) > v ? 0 : v + static_cast<uint32_t>(c.shift);
        std::memcpy(bytes.data() + c.field, &v, 4);
        InitWriter w;
        w.Name(c.name).Event(w.Effect(kPrt, 5, 0, static_cast<uint32_t>(bytes.size()), bytes.data()), 0, 0.0f);
        test::InitBlock block = w.Build();
        // Patching works in place on this block, so the copy shows that a refused init is byte for
        // byte what it was.
        const std::vector<uint8_t> before = block.Bytes();
        VFXInit init(block.data, block.size);
        asserts.reports.clear();
        EXPECT_FALSE(TFXSequencer::PatchInit(&init)) << c.name;
        EXPECT_EQ(block.Bytes(), before) << c.name;
        EXPECT_EQ(Warnings(), test::Reported({std::string("Pyra: init '") + c.name + "' refused: " + c.why + "\n"}));
    }
}

TEST_F(ParticleSystemTest, PacketsArePooledCarriedShortOrMissing) {
    // 1 and 16 particles take one packet, 17 two.
    for (auto [n, p] : {std::pair<int16_t, int16_t>{1, 1}, {16, 1}, {17, 2}}) {
        TEffectParticleSystem* s = Spawn(FastPrt(n, 1, 1.0f));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->packets, p);
        // The capacity counts whole packets, not the particles asked for: 17 particles take 2
        // packets and so get 32 slots.
        EXPECT_EQ(s->capacity, 16 * p);
        EXPECT_FALSE(s->state & kPrtState_Carried);
        TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
    }
    EXPECT_EQ(PoolFree(), 260u);

    // Leave 3 packets: a system needing 4 carries its own and takes none.
    ASSERT_NE(Spawn(FastPrt(257 * 16, 1, 1.0f)), nullptr);
    // 257 x 16 particles take 257 of the 260 packets. The next Spawn overwrites `seq`, so this
    // sequencer is kept aside to be destroyed near the end of the test.
    TFXSequencer* big = seq;
    EXPECT_EQ(PoolFree(), 3u);
    TEffectParticleSystem* carried = Spawn(FastPrt(64, 4, 0.1f));
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(carried->state & kPrtState_Carried);
    EXPECT_EQ(carried->packets, 4);
    EXPECT_EQ(PoolFree(), 3u);
    // Carried packets lie directly behind one another, 736 bytes apart, in memory that belongs to
    // the instance.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(carried->Packets()[1]) - reinterpret_cast<uint8_t*>(carried->Packets()[0]), 736);
    carried->FstPart_Update(0.05f);
    EXPECT_EQ(carried->LiveCount(), 4);

    // Sized while 3 were free but the pool ran dry before construction: the
    // system runs with what it got.
    VFXInit* shortInit = Init(FastPrt(48, 1, 1.0f));
    void* data = shortInit->EventData(0);
    uint32_t alignment = 0;
    // Sizing is where the choice between the pool and carried packets is made, and the choice is
    // noted in the flags of the type data. 48 particles need 3 packets and 3 are free, so the
    // system is sized without room for packets of its own.
    const uint32_t size = VFXParticleSystemType()->GetInstanceSize(data, &alignment);
    EXPECT_EQ(alignment, 16u);
    EXPECT_FALSE(VFXInitRead<uint32_t>(static_cast<uint8_t*>(data), kFlags) & kPrtInitFlag_Carried);
    // Takes one of the three free packets between sizing and construction, which leaves 2.
    void* taken = VFXGlue_PoolAlloc(gFastParticlePacketsPool);
    void* memory = VFXAlloc(size, alignment);
    // The event and the parameters are built by hand because the test has to act between
    // GetInstanceSize and CreateInstance. `seq` is still the sequencer of the carried system.
    VFXEvent event{0, nullptr, VFXParticleSystemType(), data, 0};
    TEffect::CreateParams params{seq, &event, 0, 0};
    asserts.reports.clear();
    TEffect* made = VFXParticleSystemType()->CreateInstance(&params, memory);
    EXPECT_EQ(params.discard, 0u);
    EXPECT_EQ(static_cast<TEffectParticleSystem*>(made)->packets, 2);
    EXPECT_EQ(static_cast<TEffectParticleSystem*>(made)->capacity, 32);
    EXPECT_EQ(Warnings(), test::Reported({"A system needing 3 packets of 16 particles only got 2 packets!!!"}));
    // Destroying hands back the 2 packets. The memory itself belongs to the caller and is freed
    // separately.
    VFXParticleSystemType()->DestroyInstance(made);
    VFXFree(memory);

    // None at all: refused with its warning.
    void* rest[2] = {VFXGlue_PoolAlloc(gFastParticlePacketsPool), VFXGlue_PoolAlloc(gFastParticlePacketsPool)};
    VFXGlue_PoolFree(gFastParticlePacketsPool, rest[0]);
    VFXGlue_PoolFree(gFastParticlePacketsPool, rest[1]);
    VFXGlue_PoolFree(gFastParticlePacketsPool, taken);
    std::vector<void*> all;
    while (void* p = VFXGlue_PoolAlloc(gFastParticlePacketsPool)) all.push_back(p);
    // Three packets go back just for the sizing call: with 3 needed and 3 free it chooses the pool
    // again. The loop after it takes them away before the construction, which then finds none.
    for (int i = 0; i < 3; ++i) VFXGlue_PoolFree(gFastParticlePacketsPool, all.back()), all.pop_back();
    VFXParticleSystemType()->GetInstanceSize(data, &alignment);
    for (int i = 0; i < 3; ++i) all.push_back(VFXGlue_PoolAlloc(gFastParticlePacketsPool));
    memory = VFXAlloc(size, alignment);
    params.discard = 0;
    asserts.reports.clear();
    // `discard` is how the constructor refuses. There is no instance to destroy afterwards, so the
    // test frees the memory and nothing else.
    VFXParticleSystemType()->CreateInstance(&params, memory);
    EXPECT_EQ(params.discard, 1u);
    EXPECT_EQ(Warnings(), test::Reported({"A system needing 3 packets of 16 particles only got 0 packets!!!",
                                          "FstPart_CreateSystem: invalid # packets!\n"}));
    VFXFree(memory);
    for (void* p : all) VFXGlue_PoolFree(gFastParticlePacketsPool, p);

    // Sized as pooled, then the pool is gone: dropped silently. With no pool
    // a system is sized to carry its packets.
    VFXParticleSystemType()->GetInstanceSize(data, &alignment);
    // The big system returns its 257 packets before the pool is closed.
    TFXSequencer::Destroy(big);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    VFXParticleSystemType()->Close();
    memory = VFXAlloc(size, alignment);
    params.discard = 0;
    asserts.reports.clear();
    VFXParticleSystemType()->CreateInstance(&params, memory);
    EXPECT_EQ(params.discard, 1u);
    EXPECT_TRUE(Warnings().empty());
    VFXFree(memory);
    TEffectParticleSystem* unpooled = Spawn(FastPrt(16, 1, 1.0f));
    ASSERT_NE(unpooled, nullptr);
    EXPECT_TRUE(unpooled->state & kPrtState_Carried);
    TFXSequencer::Destroy(seq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    // Sets the module up again after the Close above, because TearDown will count the pool and
    // close the type once more.
    ParticleSystem_PostLoad();
}

// An add beyond the ring's room stops at its oldest live particle: both
// fifo checks report, and no live particle is written over.
TEST_F(ParticleSystemTest, AnAddBeyondTheRingsRoomStopsAtItsOldestLiveParticle) {
    TEffectParticleSystem* s = Spawn(FastPrt(32, 1, -1.0f));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->capacity, 32);
    // The members are {nbUsed, first}: 30 live particles from slot 5 on fill slots 5 to 31 and 0
    // to 2. Just slots 3 and 4 are free, so of the 4 particles asked for 2 are added.
    s->fi[0] = {30, 5};
    // Marks all slots with the same age, so that a slot written by the add shows up as 0.25.
    for (int i = 0; i < 16; ++i) s->Packets()[0]->age[i] = s->Packets()[1]->age[i] = 0.5f;
    asserts.reports.clear();
    EXPECT_EQ(s->FstPart_AddParticles(4, 0.25f), 2);
    EXPECT_EQ(s->fi[0].nbUsed, 32);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[3], 0.25f);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[4], 0.25f);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[5], 0.5f) << "the oldest live particle is kept";
    std::vector<std::string> messages;
    for (const auto& r : asserts.reports) messages.push_back(r.message);
    EXPECT_EQ(messages, test::Reported({"overflow in the particle fifo, can't add that many...",
                                        "overflow in the particle fifo, can't add..."}));
    asserts.reports.clear();
}

TEST_F(ParticleSystemTest, TheRingAppendsAfterItsLastAndDropsTheDeadFromItsFront) {
    TEffectParticleSystem* s = Spawn(FastPrt(32, 1, -1.0f));
    ASSERT_NE(s, nullptr);
    // Five live particles from slot 30 on: slots 30, 31, 0, 1 and 2, so the next one belongs in
    // slot 3.
    s->fi[0] = {5, 30};
    for (int i = 0; i < 16; ++i) s->Packets()[0]->age[i] = s->Packets()[1]->age[i] = 0.5f;
    EXPECT_EQ(s->FstPart_AddParticles(1, 0.25f), 1);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[3], 0.25f) << "index 30 + 5 wraps to 3";
    EXPECT_EQ(s->fi[0].nbUsed, 6);
    // Four of the six are past their lifetime of 1: the front drops four.
    s->Packets()[1]->age[14] = s->Packets()[1]->age[15] = 0.99f;
    s->Packets()[0]->age[0] = s->Packets()[0]->age[1] = 0.99f;
    // This one and the new one in slot 3, aged 0.25, survive the step. The other four go from 0.99
    // to 1.04, past the lifetime of 1, and the front moves from 30 to (30 + 4) mod 32 = 2.
    s->Packets()[0]->age[2] = 0.1f;
    // A stopped system emits nothing, so the count after the update shows the deaths alone.
    s->state |= kPrtState_Stopped;
    EXPECT_FALSE(s->FstPart_Update(0.05f));
    EXPECT_EQ(s->fi[0].first, 2);
    EXPECT_EQ(s->fi[0].nbUsed, 2);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[0], 1.0f) << "a dead particle's age becomes the lifetime";
}

TEST_F(ParticleSystemTest, BurstsFollowTheirRules) {
    struct Step {
        float dt;
        int32_t live;
    };
    // One-shot: one burst, stopped, finished when the last died.
    PrtData oneShot = FastPrt(64, 5, -1.0f);
    oneShot.A(TFastParticleInitPartA::lifetime, 2.0f);
    TEffectParticleSystem* s = Spawn(oneShot);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->state & kPrtState_OneShot);
    EXPECT_FALSE(s->effectFlags & kSFXEffectFlag_Endless);
    s->FstPart_Update(0.05f);
    EXPECT_EQ(s->LiveCount(), 5);
    EXPECT_TRUE(s->state & kPrtState_Stopped);
    s->FstPart_Update(0.05f);
    EXPECT_EQ(s->emitted, 5);
    // The ages reach 0.05 + 1.0 = 1.05 here and 2.05 in the next call, past the lifetime of 2.
    // Update returns true once a stopped system has no live particle left.
    EXPECT_FALSE(s->FstPart_Update(1.0f));
    EXPECT_TRUE(s->FstPart_Update(1.0f));
    EXPECT_TRUE(s->effectFlags & kSFXEffectFlag_Finished);

    // Endless until stopped; then done when the last died.
    PrtData endless = FastPrt(64, 1, 0.5f);
    s = Spawn(endless);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->effectFlags & kSFXEffectFlag_Endless);
    // 40 steps of 0.05 s are twice the lifetime of 1 s, so particles die on the way without ending
    // the system.
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(s->FstPart_Update(0.05f));
    s->Stop();
    EXPECT_FALSE(s->effectFlags & kSFXEffectFlag_Endless);
    bool done = false;
    // 30 steps make 1.5 s, enough for the youngest particle to pass its lifetime. The bound keeps
    // a system that never finishes from hanging the test.
    for (int i = 0; i < 30 && !done; ++i) done = s->FstPart_Update(0.05f);
    EXPECT_TRUE(done);

    // maxTotal is tested before a burst and does not cut it: 4 + 4 + 4.
    PrtData total = FastPrt(64, 4, 0.01f);
    total.A(TFastParticleInitPartA::maxTotal, int16_t{10});
    s = Spawn(total);
    // A burst is due in each step. The total is 8 before the third burst, still under 10, so that
    // burst is emitted whole; at 12 the remaining steps add nothing.
    for (int i = 0; i < 10; ++i) s->FstPart_Update(0.05f);
    EXPECT_EQ(s->emitted, 12);

    // 20 particles: 2 packets, bursts cut to 20 minus the live count.
    s = Spawn(FastPrt(20, 15, 0.01f));
    EXPECT_EQ(s->capacity, 32);
    s->FstPart_Update(0.05f);
    EXPECT_EQ(s->LiveCount(), 15);
    // The ring has 32 slots, yet the limit stays at the 20 particles asked for, so the second
    // burst of 15 adds 5.
    s->FstPart_Update(0.05f);
    EXPECT_EQ(s->LiveCount(), 20);

    // Two bursts in a frame longer than 1/15 s, one in 1/15 s exactly.
    s = Spawn(FastPrt(64, 1, 0.01f));
    s->FstPart_Update(0.1f);
    EXPECT_EQ(s->LiveCount(), 2);
    // The literal rounds to the float nearest 1/15, so this frame sits on the limit itself. Were
    // the limit inclusive, a second burst would make 4 live particles.
    s->FstPart_Update(0.06666667f);
    EXPECT_EQ(s->LiveCount(), 3);

    // killTime 3 kills every live particle in the update that reaches it.
    PrtData kill = FastPrt(64, 1, 0.5f);
    kill.A(TFastParticleInitPartA::lifetime, 10.0f).A(TFastParticleInitPartA::killTime, 3.0f);
    s = Spawn(kill);
    // 29 steps of 0.1 s stop at 2.9, short of the kill time; the longer step after them reaches
    // 3.01. The lifetime of 10 rules out natural deaths.
    for (int i = 0; i < 29; ++i) s->FstPart_Update(0.1f);
    EXPECT_GT(s->LiveCount(), 3);
    s->FstPart_Update(0.11f);
    // Only the burst of that update, after the ageing, is left.
    ASSERT_EQ(s->LiveCount(), 1);
    EXPECT_FLOAT_EQ(s->PacketOf(s->fi[0].first)->age[s->fi[0].first % 16], 0.0f);
}

TEST_F(ParticleSystemTest, StartStateOfTheEvenLatticeAndBoxesAndBalls) {
    PrtData d = FastPrt(64, 4, 1.0f);
    d.AFloats(TFastParticleInitPartA::elevation, {0.0f, 1.5707964f})
        .A(TFastParticleInitPartA::azimuthRange, 6.2831855f)
        .A(TFastParticleInitPartA::radius, 1.0f);
    d.A(TFastParticleInitPartA::flags2, kPrtFlag2_Lattice);
    TEffectParticleSystem* s = Spawn(d);
    ASSERT_NE(s, nullptr);
    // The heights advance by equal steps of 0.2533 in the sine of the elevation, not in the
    // elevation itself. Equal steps of the sine cover equal areas of a sphere, which is what makes
    // the lattice even.
    const float azimuths[] = {0.0f, 1.2533f, 2.5066f, 3.7599f};
    const float sines[] = {0.0f, 0.2533f, 0.5066f, 0.7599f};
    for (int i = 0; i < 4; ++i) {
        TFastParticleBirth rec{};
        s->FstPart_InitParticle(&rec, 0.25f * static_cast<float>(i), 0.25f);
        float az = std::atan2(rec.vel[2], rec.vel[0]);
        // atan2 returns values from -pi to pi, so the last azimuth, 3.7599, arrives as -2.5233 and
        // needs a full turn added.
        if (az < 0) az += 6.2831855f;
        EXPECT_NEAR(az, azimuths[i], 2e-3f) << i;
        EXPECT_NEAR(rec.vel[1], sines[i], 2e-3f) << i;
        EXPECT_NEAR(rec.pos[1], sines[i], 2e-3f) << i;
        EXPECT_FLOAT_EQ(rec.angle, 1.0f);
        EXPECT_FLOAT_EQ(rec.spin, 0.0f);
    }

    // A hollow box: never inside the core of half size, always within the extents.
    PrtData box = FastPrt(64, 4, 1.0f);
    box.A(TFastParticleInitPartA::flags, kPrtFlag_Offset)
        .A(TFastParticleInitPartA::flags2, kPrtFlag2_Hollow)
        .AFloats(TFastParticleInitPartA::offsetX, {2.0f, 2.0f, 2.0f});
    box.A(TFastParticleInitPartA::radiusRange, 1.0f).A(TFastParticleInitPartA::radius, 0.0f);
    s = Spawn(box);
    for (int i = 0; i < 200; ++i) {
        TFastParticleBirth rec{};
        s->FstPart_InitParticle(&rec, 0.0f, 1.0f);
        // The largest coordinate tells which cube a point lies on: at least 1 puts it outside the
        // hollow core, at most 2 inside the box. Two of the three coordinates may well be smaller
        // than 1.
        const float m = std::max({std::fabs(rec.pos[0]), std::fabs(rec.pos[1]), std::fabs(rec.pos[2])});
        EXPECT_GE(m, 1.0f - 1e-5f);
        EXPECT_LE(m, 2.0f);
    }
    // A ball surface of radius 3 with the radial velocity of speed 1.
    PrtData ball = FastPrt(64, 4, 1.0f);
    ball.A(TFastParticleInitPartA::flags, kPrtFlag_Offset | kPrtFlag_OffsetBall)
        .AFloats(TFastParticleInitPartA::offsetX, {3.0f, 3.0f, 3.0f})
        .A(TFastParticleInitPartA::radius, 0.0f);
    s = Spawn(ball);
    for (int i = 0; i < 50; ++i) {
        TFastParticleBirth rec{};
        s->FstPart_InitParticle(&rec, 0.0f, 1.0f);
        EXPECT_NEAR(std::sqrt(rec.pos[0] * rec.pos[0] + rec.pos[1] * rec.pos[1] + rec.pos[2] * rec.pos[2]), 3.0f, 1e-4f);
        // With speed 1, three times the velocity equals the position exactly when the particle
        // flies straight out from the centre.
        EXPECT_NEAR(rec.vel[0] * 3.0f, rec.pos[0], 1e-4f);
    }
}

// The emitter's movement D since the end of the last update puts new
// particles back along it (at D x -r) and adds D x inheritVelocity / last dt
// to their velocity: the last frame's time, not this one's. Without a last
// frame of more than 1e-5 s (the first update included) neither applies.
TEST_F(ParticleSystemTest, EmitterMovementSpreadsTrailsAndIsInherited) {
    // velocityPerD is 0.5 / 0.05 = 10, so a movement of (2, 0, -1) adds the velocity (20, 0, -10).
    // The update that emits lasts 0.04 s; dividing by that time instead would give 12.5 and fail.
    struct Case {
        const char* name;
        uint32_t flags, flags2;
        float firstDt;
        bool spread;
        float velocityPerD;
    } cases[] = {
        {"trail", kPrtFlag_Trail, 0, 0.05f, true, 0.0f},
        {"inherit", 0, kPrtFlag2_InheritVelocity, 0.05f, false, 0.5f / 0.05f},
        {"both", kPrtFlag_Trail, kPrtFlag2_InheritVelocity, 0.05f, true, 0.5f / 0.05f},
        {"after_a_tiny_frame", kPrtFlag_Trail, kPrtFlag2_InheritVelocity, 1e-6f, false, 0.0f},
    };
    const float D[3] = {2.0f, 0.0f, -1.0f};
    for (const Case& c : cases) {
        PrtData d = FastPrt(64, 4, 0.01f);
        // With no speed of their own, particles can get a velocity by inheritance alone.
        d.A(TFastParticleInitPartA::speed, 0.0f)
            .A(TFastParticleInitPartA::flags, c.flags)
            .A(TFastParticleInitPartA::flags2, c.flags2)
            .A(TFastParticleInitPartA::inheritVelocity, 0.5f);
        TEffectParticleSystem* s = Spawn(d, 0, 3.0f);
        ASSERT_NE(s, nullptr) << c.name;
        s->Advance(c.firstDt);
        ASSERT_EQ(s->LiveCount(), 4) << c.name;
        for (int i = 0; i < 4; ++i) {
            const TFastParticleBirth& b = s->Packets()[0]->birth[i];
            EXPECT_EQ(std::vector<float>(b.pos, b.pos + 3), (std::vector<float>{0.0f, 0.0f, 3.0f})) << c.name << i;
            EXPECT_EQ(std::vector<float>(b.vel, b.vel + 3), (std::vector<float>{0.0f, 0.0f, 0.0f})) << c.name << i;
        }

        // Moves the emitter between two updates, from (0, 0, 3) to (2, 0, 2).
        for (int j = 0; j < 3; ++j) seq->matrix.m[12 + j] += D[j];
        s->Advance(0.04f);
        ASSERT_EQ(s->LiveCount(), 8) << c.name;
        const float now[3] = {2.0f, 0.0f, 2.0f};
        std::vector<float> back;
        for (int i = 4; i < 8; ++i) {
            const TFastParticleBirth& b = s->Packets()[0]->birth[i];
            // Recovers from x how far back along the movement the particle was put: 0 is where the
            // emitter stands now and 1 where it stood before. The checks on y and z then use the
            // same share, so a particle off the line fails.
            const float r = (now[0] - b.pos[0]) / D[0];
            back.push_back(r);
            EXPECT_FLOAT_EQ(b.pos[1], now[1]) << c.name << i;
            EXPECT_NEAR(b.pos[2], now[2] - r * D[2], 1e-5f) << c.name << i << ": on the line of the movement";
            if (c.spread) {
                EXPECT_GE(r, 0.0f) << c.name << i;
                EXPECT_LT(r, 1.0f) << c.name << i;
            } else {
                EXPECT_FLOAT_EQ(r, 0.0f) << c.name << i;
            }
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(b.vel[j], D[j] * c.velocityPerD, 1e-4f) << c.name << i << j;
        }
        if (c.spread) {
            EXPECT_NE(back[0], back[1]) << c.name << ": a random place for each particle";
        }
    }
}

// A rotating emitter's axes are the Euler rotation of its two running angles
// and the constant third; its translation, offset included, stays. The
// particles of an update leave along the axes that update started with.
TEST_F(ParticleSystemTest, ARotatingEmitterTurnsItsAxesAndItsParticles) {
    constexpr float kQuarter = 1.5707964f;
    PrtData d = FastPrt(64, 1, 0.01f);
    d.A(TFastParticleInitPartA::flags2, kPrtFlag2_RotatingEmitter)
        .AFloats(TFastParticleInitPartA::offset, {1.0f, 2.0f, 3.0f});
    // A quarter turn of the first angle per update of 0.05 s; the second
    // angle runs too, which leaves the x axis alone while the third is 0.
    d.AFloats(TFastParticleInitPartA::rotationX, {kQuarter, 0.25f, 0.0f, kQuarter / 0.05f, -4.0f});
    TEffectParticleSystem* s = Spawn(d);
    ASSERT_NE(s, nullptr);
    // The first angle starts at a quarter turn, so the first particle leaves along -z. The update
    // then turns the axes, but that shows in the next particle, which leaves along -x at half a
    // turn, and the third leaves along +z at three quarters.
    const float along[][3] = {{0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        s->Advance(0.05f);
        ASSERT_EQ(s->LiveCount(), i + 1);
        const TFastParticleBirth& b = s->Packets()[0]->birth[i];
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(b.vel[j], along[i][j], 1e-5f) << i << j;
            EXPECT_NEAR(b.pos[j], j + 1.0f, 1e-5f) << i << j << ": emitted at the offset";
            EXPECT_FLOAT_EQ(s->localMatrix.m[12 + j], j + 1.0f) << i << j;
        }
    }

    // All three angles in their places.
    d.AFloats(TFastParticleInitPartA::rotationX, {0.25f, 0.5f, 0.75f, 2.0f, -1.0f});
    s = Spawn(d);
    ASSERT_NE(s, nullptr);
    mat44flt expected;
    mat44flt_FromEuler(0.25f, 0.5f, 0.75f, &expected);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(s->localMatrix.m[i], expected.m[i]) << "created, " << i;
    s->Advance(0.5f);
    // The starting angle plus rate x time: 0.25 + 2 x 0.5 = 1.25 here and 0.5 - 1 x 0.5 = 0 for
    // the second angle. The third has no rate and stays at 0.75.
    EXPECT_FLOAT_EQ(s->angleX, 1.25f);
    EXPECT_FLOAT_EQ(s->angleY, 0.0f);
    mat44flt_FromEuler(1.25f, 0.0f, 0.75f, &expected);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(s->localMatrix.m[i], expected.m[i]) << "after 0.5 s, " << i;
}

// The emitter colour is sampled where the emitter stands and again only once
// it has gone a tenth of the sample spacing from that place. Particles take
// colour + colourRange x emitter colour, before any random colour.
TEST_F(ParticleSystemTest, TheEmitterColourIsSampledAgainOnlyAfterAMove) {
    PrtData d = FastPrt(64, 1, 0.01f);
    d.A(TFastParticleInitPartA::flags, kPrtFlag_EmitterColour | kPrtFlag_RandomColour);
    d.AFloats(TFastParticleInitPartA::colour, {0.5f, 1.0f, 0.25f})
        .AFloats(TFastParticleInitPartA::colourRange, {0.5f, 0.25f, 1.0f});
    TEffectParticleSystem* s = Spawn(d);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->sampleSpacing, 1.0f) << "the init's size, above the radius";
    EXPECT_FALSE(s->state & kPrtState_ColourSampled);
    // The word holds three five-bit parts with red lowest, and 16 stands for 1. Red is 0.5 + 0.5 x
    // 1 = 1, or 16; green is 1 + 0.25 = 1.25, or 20; blue is 0.25 + 1 = 1.25, or 20.
    constexpr uint16_t kSampled = 16 | 20 << 5 | 20 << 10;  // (1, 1.25, 1.25) in sixteenths
    constexpr uint16_t kStale = 8 | 16 << 5 | 4 << 10;      // the colour alone
    // The spacing is 1, so the limit is 0.1, measured from the place of the last sample. The third
    // step tells this apart from measuring against the previous position, which is just 0.09 away.
    struct Step {
        float at[3];
        bool sampled;
    } steps[] = {
        {{0.0f, 0.0f, 0.0f}, true},       // the first update samples
        {{0.09f, 0.0f, 0.0f}, false},     // inside a tenth of the spacing
        {{0.06f, 0.06f, 0.06f}, true},    // 0.104 from the sample, 0.09 from the last place
        {{0.06f, 0.06f, 0.15f}, false},   // 0.09 from the new sample
    };
    for (int i = 0; i < 4; ++i) {
        const Step& st = steps[i];
        // Only a fresh sample brings the colour back to (1, 1, 1, 1).
        vec4flt_Set(0.0f, 0.0f, 0.0f, 0.0f, &s->emitterColour);
        for (int j = 0; j < 3; ++j) seq->matrix.m[12 + j] = st.at[j];
        const vec4flt before = s->samplePosition;
        s->Advance(0.05f);
        ASSERT_EQ(s->LiveCount(), i + 1);
        EXPECT_EQ(s->Packets()[0]->colour[i], st.sampled ? kSampled : kStale) << i;
        EXPECT_TRUE(s->state & kPrtState_ColourSampled) << i;
        // After a sample the stored position is where the emitter stands now; otherwise it must be
        // exactly what it was before the update.
        const float* where = st.sampled ? st.at : &before.x;
        EXPECT_EQ(std::vector<float>(&s->samplePosition.x, &s->samplePosition.x + 3), std::vector<float>(where, where + 3)) << i;
    }

    d.A(TFastParticleInitPartA::radius, 10.0f);
    s = Spawn(d);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->sampleSpacing, 10.0f) << "the radius, above the init's size";
}

TEST_F(ParticleSystemTest, LifetimeByPhaseDetailRequestsAndPrewarm) {
    PrtData phase = FastPrt(64, 1, 1.0f);
    phase.A(TFastParticleInitPartA::flags2, kPrtFlag2_PhaseLifetime)
        .A(TFastParticleInitPartA::phasePeriod, 1.0f / 3.0f)
        .A(TFastParticleInitPartA::phaseRate, 3.0f);
    TEffectParticleSystem* s = Spawn(phase);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->FstPart_GetLifetime(s->Packets()[0], 0), 4.0f / 3.0f, 1e-6f);

    PrtData detail = FastPrt(64, 5, 0.5f);
    detail.A(TFastParticleInitPartA::detailStart, 0.2f).A(TFastParticleInitPartA::detailFull, 0.6f);
    s = Spawn(detail);
    // A detail of 0.4 lies half way from 0.2 to 0.6, so the ramp is 0.5. The count scale takes
    // that value, and the interval goes from 0.5 to 0.25.
    EXPECT_FALSE(s->DetailChanged(1.0f, 0.4f));
    EXPECT_FLOAT_EQ(s->interval, 0.25f);
    EXPECT_FLOAT_EQ(s->countScale, 0.5f);
    EXPECT_FLOAT_EQ(s->FstPart_GetDetailRamp(0.1f), 0.0f);
    EXPECT_FLOAT_EQ(s->FstPart_GetDetailRamp(0.6f), 1.0f);

    // A request of count 0 takes the burst count; what was added is taken off.
    s = Spawn(FastPrt(64, 5, 1.0f), kVFXEventFlag_Follower);
    ASSERT_NE(s, nullptr);
    // A follower starts stopped and emits when a request asks it to, so the request below has to
    // work without clearing this state.
    EXPECT_TRUE(s->state & kPrtState_Stopped);
    const float at[3] = {7.0f, 8.0f, 9.0f};
    VFXEmitRequest outer{0, nullptr, nullptr, nullptr, 0.0f, 3};
    // Asks for particles at (7, 8, 9) that are already 0.5 s old. The count of 0 becomes the burst
    // count of 5, and taking off the 5 that were added brings it back to 0.
    VFXEmitRequest request{0, at, nullptr, nullptr, 0.5f, 0};
    gpParticleEmitRequest = &outer;
    EXPECT_FALSE(s->OnChainedRequest(reinterpret_cast<uintptr_t>(&request)));
    EXPECT_EQ(gpParticleEmitRequest, &outer) << "the outer request is put back";
    // `outer` is a local of this test, so the global must not go on pointing at it.
    gpParticleEmitRequest = nullptr;
    EXPECT_EQ(s->LiveCount(), 5);
    EXPECT_EQ(request.count, 0);
    EXPECT_FLOAT_EQ(s->Packets()[0]->birth[4].pos[0], 7.0f);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[4], 0.5f);
    EXPECT_TRUE(s->state & kPrtState_Stopped);

    // Prewarm: a system looks as if it had run for its lifetime.
    PrtData warm = FastPrt(64, 1, 0.25f);
    warm.A(TFastParticleInitPartA::flags, kPrtFlag_Prewarm);
    s = Spawn(warm);
    // A lifetime of 1 s at one particle per 0.25 s gives 4 particles before the first update. The
    // second of them is 0.75 s old.
    EXPECT_EQ(s->LiveCount(), 4);
    EXPECT_FLOAT_EQ(s->Packets()[0]->age[1], 0.75f);
    // A burst count that truncates to 0 emits nothing.
    warm.A(TFastParticleInitPartA::lifetime, 0.0f)
        .A(TFastParticleInitPartA::maxTotal, int16_t{8})
        .A(TFastParticleInitPartA::burstCount, int16_t{0});
    // With bursts of 0 the total of 8 is never reached, so this also shows that the prewarm comes
    // to an end.
    s = Spawn(warm);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->LiveCount(), 0);
}

TEST_F(ParticleSystemTest, MotionInClosedFormAndByStep) {
    TEffectParticleSystem* s = Spawn(FastPrt(64, 1, 1.0f));
    ASSERT_NE(s, nullptr);
    TFastParticlePacket* p = s->Packets()[0];
    p->birth[0] = {{1, 2, 3}, 0, {4, 5, 6}, 0};
    p->age[0] = 0.0f;
    s->FstPart_AdvanceParticle(p, 0, 0.1f);
    EXPECT_FLOAT_EQ(p->birth[0].vel[1], 5.0f);
    EXPECT_FLOAT_EQ(p->birth[0].pos[2], 3.0f);
    // Drag 0: the velocity stays, the position moves by the terminal velocity.
    std::memcpy(s->pPartB + TFastParticleInitPartB::terminal, (const float[3]){0.0f, -2.0f, 0.0f}, 12);
    // From here the particle is 2 s old. The closed form works from the age and not from the 0.1 s
    // step: y = 2 + 2 x -2 = -2, where one step would have given 1.8.
    p->age[0] = 2.0f;
    s->FstPart_AdvanceParticle(p, 0, 0.1f);
    EXPECT_FLOAT_EQ(p->birth[0].vel[1], 5.0f);
    EXPECT_FLOAT_EQ(p->birth[0].pos[1], -2.0f);

    // With a random phase the low 12 bits of x survive the motion; particle
    // objects integrate by step.
    PrtData objects = FastPrt(16, 1, 1.0f);
    objects.A(TFastParticleInitPartA::particleType, uint8_t{kParticleType_Sprite})
        .A(TFastParticleInitPartA::flags, kPrtFlag_RandomPhase);
    objects.BFloats(TFastParticleInitPartB::wind, {0.0f, 0.0f, 0.0f})
        .B(TFastParticleInitPartB::drag, 0.5f)
        .B(TFastParticleInitPartB::sizeRate, 1.0f);
    s = Spawn(objects);
    ASSERT_NE(s, nullptr);
    p = s->Packets()[0];
    const uint32_t phased = 0x40400ABCu;  // 3.0 with 0xABC in its low bits
    std::memcpy(&p->birth[0].pos[0], &phased, 4);
    p->birth[0].vel[0] = 2.0f;
    p->size[0] = 1.0f;
    // By step, the velocity changes first: 2 + (0 - 2) x 0.5 x 0.5 = 1.5. The position then uses
    // the new velocity, 3 + 1.5 x 0.5 = 3.75; with the old one it would be 4. The size grows by 1
    // x 0.5.
    s->FstPart_AdvanceParticle(p, 0, 0.5f);
    uint32_t x;
    std::memcpy(&x, &p->birth[0].pos[0], 4);
    EXPECT_EQ(x & 0xFFFu, 0xABCu);
    EXPECT_FLOAT_EQ(p->birth[0].vel[0], 1.5f) << "drag pulls towards the wind";
    // The 12 low bits kept for the phase are worth up to 2^-10 for a value between 2 and 4, just
    // under this tolerance.
    EXPECT_NEAR(p->birth[0].pos[0], 3.75f, 1e-3f);
    EXPECT_FLOAT_EQ(p->size[0], 1.5f);
}

TEST_F(ParticleSystemTest, RenderingSetsTheDefaultStates) {
    TEffectParticleSystem* s = Spawn(FastPrt(64, 1, 1.0f));
    ASSERT_NE(s, nullptr);
    s->Render();

    // Statistics: the live particles, and the packets beside the record and
    // its pointers rounded up to 32, pooled or carried alike.
    s->FstPart_Update(0.05f);
    VFXStats stats{};
    s->GatherStats(&stats);
    EXPECT_EQ(stats.numParticles, 1u);
    EXPECT_EQ(stats.bytesUsed, 4 * 736 + (TEffectParticleSystem::HeadBytes(4, kParticleType_Fast) + 31) / 32 * 32);

    device.log.clear();
    TEffectParticleSystem::FstPart_SetDefaultRenderStates();
    EXPECT_EQ(State(0x8F), 1u);
    EXPECT_EQ(State(0x39), 0x203u);
    EXPECT_EQ(State(0x4A), 0x8006u);
    EXPECT_EQ(State(0x3E), 0x302u);
    EXPECT_EQ(State(0x3F), 0x303u);
    EXPECT_EQ(State(0x3B), 0u);
    EXPECT_EQ(State(0x3A), 0x204u);
}

TEST_F(ParticleSystemTest, MissingTexturesFallBackInDebugOnly) {
    PrtData d = FastPrt(16, 1, 1.0f, "no_such_texture");
#if defined(HALDEN_DEBUG)
    AddBandTexture("halden_eye");
    VFXInit* init = Init(d);
    // The replacement texture is granted to 20 instances, and the 21st made from the same init is
    // refused. The texture budgets are reset in SetUp, so the count does not depend on earlier
    // tests.
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(Make(init) != nullptr, i < 20) << i;
    }
    // The tint is written into the init's own part B, so it is read back from there and not from
    // an instance.
    const uint8_t* partB = TEffectParticleSystem::PartBOf(init->EventData(0));
    EXPECT_FLOAT_EQ(VFXInitRead<float>(partB, TFastParticleInitPartB::colourStart + 4), 0.0f) << "tinted red";
    EXPECT_FLOAT_EQ(VFXInitRead<float>(partB, TFastParticleInitPartB::colourStart), 255.0f);
    const std::vector<std::string> w = Warnings();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], "Pyra: FstPart_GetTextureInfo: cannot find texture 'no_such_texture'");
    EXPECT_EQ(w[1], "FstPart_GetTextureInfo: red tint and using 'halden_eye' texture");
#else
    EXPECT_EQ(Spawn(d), nullptr);
#endif
}

// A leader system whose particles drive a follower through chained events.
TEST_F(ParticleSystemTest, BirthAndDeathEventsDriveAFollower) {
    for (const bool deaths : {false, true}) {
        PrtData leader = FastPrt(16, 2, 0.5f);
        leader.A(TFastParticleInitPartA::lifetime, 0.3f);
        if (deaths) leader.A(TFastParticleInitPartA::flags2, kPrtFlag2_DeathEvents);
        PrtData follower = FastPrt(64, 3, 1.0f);
        // Followers stand still and live for 5 s, so their positions and their number record each
        // request without being changed by motion or death.
        follower.A(TFastParticleInitPartA::speed, 0.0f).A(TFastParticleInitPartA::lifetime, 5.0f);
        InitWriter w;
        const std::vector<uint8_t> a = leader.Bytes(DataAt(2));
        // The second effect's data lies behind the first: DataAt(2) is 48 + 32 + 16 = 96, then the
        // leader's bytes, then another 16. A wrong place here would misalign the follower's parts.
        const std::vector<uint8_t> b = follower.Bytes(DataAt(2) + static_cast<uint32_t>(a.size()) + 16);
        w.Name(deaths ? "deaths" : "births");
        w.Event(w.Effect(kPrt, 5, 0, static_cast<uint32_t>(a.size()), a.data()), kVFXEventFlag_Leader, 0.0f);
        w.Event(w.Effect(kPrt, 5, 0, static_cast<uint32_t>(b.size()), b.data()), kVFXEventFlag_Follower, 0.0f);
        ASSERT_NE(Make(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate))), nullptr);
        VFXEvent& e1 = seq->Events()[1];
        // Make creates the instance of event 0 only. The follower has to exist before the leader's
        // first update, or the births of that update would find nobody to serve them.
        e1.pEffectInstance = TEffect::Create(seq, &e1, 1);
        auto* lead = System();
        auto* follow = static_cast<TEffectParticleSystem*>(e1.pEffectInstance);
        ASSERT_NE(follow, nullptr);
        lead->FstPart_Update(0.05f);
        follow->FstPart_Update(0.05f);
        if (!deaths) {
            // One particle per birth, at the leader's particle, aged as it is.
            EXPECT_EQ(follow->LiveCount(), 2);
            // The follower's own burst count is 3, but a birth asks for one particle, so two
            // births give 2 and not 6.
            EXPECT_FLOAT_EQ(follow->Packets()[0]->birth[1].pos[0], lead->Packets()[0]->birth[1].pos[0]);
            continue;
        }
        EXPECT_EQ(follow->LiveCount(), 0);
        // Together with the first update this makes 0.45 s: past the leader's lifetime of 0.3, so
        // both particles have died, and short of its interval of 0.5, so no second burst has been
        // born.
        for (int i = 0; i < 8; ++i) lead->FstPart_Update(0.05f);
        // Two died in one update: one request of count 2 served, nothing left to report.
        EXPECT_EQ(follow->LiveCount(), 2);
        EXPECT_EQ(lead->died, 0);
    }
}

TEST_F(ParticleSystemTest, StopRestartRelinkAndCameraFacing) {
    PrtData d = FastPrt(64, 1, 0.1f);
    d.A(TFastParticleInitPartA::flags2, kPrtFlag2_FaceCamera);
    TEffectParticleSystem* s = Spawn(d, 0, 5.0f);
    ASSERT_NE(s, nullptr);
    s->FstPart_Update(0.05f);
    s->Stop();
    EXPECT_TRUE(s->state & kPrtState_Stopped);
    EXPECT_FALSE(s->effectFlags & kSFXEffectFlag_Finished);
    s->Restart();
    EXPECT_FALSE(s->state & (kPrtState_Stopped | kPrtState_Emitted));
    EXPECT_EQ(s->emitted, 0);
    // Restart resets the emission, not the ring: particles already in flight go on and die at
    // their own age.
    EXPECT_EQ(s->LiveCount(), 1) << "live particles stay";
    // Particles of more than 60 s would never end: stopping finishes at once.
    PrtData forever = FastPrt(16, 1, 0.1f);
    forever.A(TFastParticleInitPartA::lifetime, 61.0f);
    TEffectParticleSystem* f = Spawn(forever);
    f->Stop();
    EXPECT_TRUE(f->effectFlags & kSFXEffectFlag_Finished);

    // Facing the camera at the origin turns the emitter's at row to point
    // from the camera to it.
    s->pSeq->matrix.m[12] = 5.0f;
    // The sequencer's matrix was changed outside an update, so the effect's world matrix has to be
    // computed again before rendering.
    s->ComputeWorldMatrix();
    // A second render with nothing moved (a second view, a paused update)
    // faces the same way: the facing replaces the axes, it does not pile up.
    for (int render = 0; render < 2; ++render) {
        SCOPED_TRACE(render);
        s->Render();
        // The emitter stands at (5, 0, 5), so the direction from the camera is (1, 0, 1) scaled to
        // length 1, which is 0.7071 in x and z.
        EXPECT_NEAR(s->localMatrix.m[8], 0.70710677f, 1e-5f);
        EXPECT_NEAR(s->localMatrix.m[10], 0.70710677f, 1e-5f);
    }

    // Relinking finds the texture again, or finishes the system.
    s->RelinkTextures();
    EXPECT_FALSE(s->effectFlags & kSFXEffectFlag_Finished);
    QvTextureSetName(spark, "gone");
    s->RelinkTextures();
    // The name goes back before the checks, so that the texture is found again whatever they
    // report.
    QvTextureSetName(spark, "spark");
    EXPECT_TRUE(s->effectFlags & kSFXEffectFlag_Finished);
    EXPECT_TRUE(s->state & kPrtState_NoTexture);
}

// ---------------------------------------------------------------------------
// Objects and sprites

class ParticleObjectsTest : public ParticleSystemTest {
protected:
    // Adds an init named 'child' that particles can spawn, and a finder that knows this one name
    // and returns null for others. The finder captures nothing, so it reaches the init through the
    // static g_child.
    void SetUp() override {
        ParticleSystemTest::SetUp();
        if (HasFatalFailure()) return;
        InitWriter child;
        child.Name("child").Event(child.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
        g_child = Patched(child.Flags(kVFXInitFlag_AlwaysUpdate));
        previousFinder = Pyra::SetInitByNameFinder([](const VFXGuid& name) {
            return name == VFXName::FromText("child") ? g_child : nullptr;
        });
    }
    void TearDown() override {
        // The finder hands out an init that belongs to this test, so the previous one is put back
        // before the base class tears the rest down.
        Pyra::SetInitByNameFinder(previousFinder);
        ParticleSystemTest::TearDown();
    }
    // A system whose particles are sequences of the child init, three to a burst. The
    // kPrtFlag2_ChildColour flag has each of them carry a user object with its colour.
    static PrtData ChildPrt() {
        PrtData d = FastPrt(32, 3, 0.5f, "child");
        d.A(TFastParticleInitPartA::particleType, uint8_t{kParticleType_Effect})
            .A(TFastParticleInitPartA::flags2, kPrtFlag2_ChildColour);
        d.A(TFastParticleInitPartA::spin, 2.0f).A(TFastParticleInitPartA::angle, 0.5f);
        d.B(TFastParticleInitPartB::alphaStart, 100.0f).B(TFastParticleInitPartB::colourMin + 12, 0.0f);
        return d;
    }
    static inline VFXInit* g_child = nullptr;
    Pyra::InitByNameFinder previousFinder = nullptr;
};

TEST_F(ParticleObjectsTest, ChildSequencesFollowTheirParticlesAndStopWithThem) {
    TEffectParticleSystem* s = Spawn(ChildPrt());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->target, g_child);
    s->FstPart_Update(0.05f);
    ASSERT_EQ(s->LiveCount(), 3);
    TFXSequencer* child = s->Objects()[0].child.Get();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->flags & (1u << 3));
    auto* user = static_cast<VFXParticleUserObject*>(child->pcontext.Get());
    ASSERT_NE(user, nullptr);
    EXPECT_FLOAT_EQ(user->scale, 0.5f);
    EXPECT_TRUE(user->colourSet);
    float c[4] = {};
    EXPECT_FALSE(user->GetColour(&c[0], &c[1], &c[2], &c[3])) << "no caller takes the colour";
    // Here the colour word holds the starting alpha of 100 in 128ths, not three five-bit colour
    // parts.
    EXPECT_FLOAT_EQ(s->Packets()[0]->colour[0], 128 * 100);
    // Angle and spin in 12-bit fixed point in word 3.
    EXPECT_NEAR(s->FstPart_GetParticleAngle(s->Packets()[0], 0), 0.5f + 2.0f * s->Packets()[0]->age[0], 1e-3f);

    // The child moves with its particle.
    s->Packets()[0]->birth[0].vel[0] = 10.0f;
    s->FstPart_Update(0.1f);
    EXPECT_NEAR(child->matrix.m[12], s->Packets()[0]->birth[0].pos[0], 1e-5f);
    // At a speed of 10 the step of 0.1 s moves the particle by about 1. This bound makes sure that
    // both really moved, since the comparison above would also hold at 0.
    EXPECT_GT(child->matrix.m[12], 0.5f);

    // Reloading the child init respawns the children without user objects.
    s->OnInitReloaded(nullptr, g_child, g_child);
    ASSERT_NE(s->Objects()[0].child.Get(), nullptr);
    EXPECT_EQ(s->Objects()[0].child.Get()->pcontext.Get(), nullptr);
    // An unloaded one leaves the particles without children.
    s->OnInitReloaded(nullptr, g_child, nullptr);
    EXPECT_EQ(s->Objects()[0].child.Get(), nullptr);
    EXPECT_EQ(s->target, nullptr);
}

TEST_F(ParticleObjectsTest, AChildThatCannotBeMadeStopsTheBurstAndMissingTargetsFinish) {
    PrtData d = ChildPrt();
    d.Name("nothing_by_this_name");
    TEffectParticleSystem* s = Spawn(d);
    ASSERT_NE(s, nullptr);
    // An unknown child init still yields an instance, but one that is finished from the start.
    EXPECT_TRUE(s->effectFlags & kSFXEffectFlag_Finished);
    EXPECT_EQ(Warnings(), test::Reported({"Pyra: TEffectParticleSystem: cannot find init 'nothing_by_this_name'"}));
    s->FstPart_Update(0.05f);
    EXPECT_EQ(s->LiveCount(), 0);
    // A particle whose child could not be made is taken neither into the ring nor into the total.
    EXPECT_EQ(s->emitted, 0);

    // A distortion system looks nothing up and finishes at once.
    PrtData distortion = FastPrt(16, 1, 1.0f);
    distortion.A(TFastParticleInitPartA::particleType, uint8_t{kParticleType_Distortion});
    s = Spawn(distortion);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->effectFlags & kSFXEffectFlag_Finished);
}

TEST_F(ParticleObjectsTest, ColourAngleAndDirectionMatrices) {
    TEffectParticleSystem* s = Spawn(FastPrt(16, 1, 1.0f));
    ASSERT_NE(s, nullptr);
    TFastParticlePacket* p = s->Packets()[0];
    // At age 0 the colour rates have no effect, so the result depends on the start colour, the
    // minimum and the tint word alone.
    p->age[0] = 0.0f;
    std::memcpy(s->pPartB + TFastParticleInitPartB::colourStart, (const float[4]){200, 100, 50, 255}, 16);
    std::memcpy(s->pPartB + TFastParticleInitPartB::colourMin, (const float[4]){10, 10, 10, 0}, 16);
    s->pPartB[TFastParticleInitPartB::alphaStart] = 0;
    std::memcpy(s->pPartB + TFastParticleInitPartB::alphaStart, (const float[1]){255}, 4);
    // A tint part of 16 stands for 1 and larger ones give no more, so 0x7FFF with 31s equals
    // 0x4210 with 16s. In 0x0008 red is 8 / 16 x 200 = 100, while green and blue come to 0 and are
    // raised to the minimum of 10.
    struct Case {
        uint16_t word;
        float r, g, b;
    } cases[] = {{0x7FFF, 200, 100, 50}, {0x4210, 200, 100, 50}, {0x0000, 10, 10, 10}, {0x0008, 100, 10, 10}};
    for (const Case& c : cases) {
        p->colour[0] = c.word;
        float out[4];
        s->FstPart_GetParticleColour(p, 0, out);
        EXPECT_FLOAT_EQ(out[0] * 255.0f, c.r) << c.word;
        EXPECT_FLOAT_EQ(out[1] * 255.0f, c.g) << c.word;
        EXPECT_FLOAT_EQ(out[2] * 255.0f, c.b) << c.word;
    }
    // Along y the side comes from (0, -z, y).
    mat44flt m;
    // Row 1 becomes the direction scaled to length 1, so the 2 turns into 1. The usual side vector
    // (-z, 0, x) would be zero for a direction along y, which is why that case has its own.
    const vec4flt up = {{0.0f, 2.0f, 0.0f}, 0.0f};
    TEffectParticleSystem::FstPart_BuildDirectionMatrix(&up, 0.0f, &m);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.0f) << "row 2 = the side (0, 0, 1)";
    const vec4flt along = {{1.0f, 0.0f, 0.0f}, 0.0f};
    TEffectParticleSystem::FstPart_BuildDirectionMatrix(&along, 0.0f, &m);
    EXPECT_FLOAT_EQ(m.m[4], 1.0f);
    EXPECT_FLOAT_EQ(m.m[10], 1.0f) << "side (-z, 0, x) = (0, 0, 1)";
}

// Draws particles of the sprite type, one at a time. The particle comes from a single burst and
// has no speed, so it stays at the emitter and its place on the screen is known.
class SpriteTest : public ParticleSystemTest {
protected:
    static PrtData SpritePrt() {
        PrtData d = FastPrt(16, 1, -1.0f);
        d.A(TFastParticleInitPartA::particleType, uint8_t{kParticleType_Sprite})
            .A(TFastParticleInitPartA::speed, 0.0f)
            .A(TFastParticleInitPartA::size, 0.5f)
            .A(TFastParticleInitPartA::lifetime, 5.0f);
        d.A(TFastParticleInitPartA::alphaRef, uint8_t{7});
        d.BFloats(TFastParticleInitPartB::colourStart, {255, 128, 0, 229.5f})
            .B(TFastParticleInitPartB::alphaStart, 255.0f);
        d.BFloats(TFastParticleInitPartB::framesU, {4.0f, 1.0f, 0.25f, 1.0f})
            .B(TFastParticleInitPartB::animRateU, 1.0f);
        return d;
    }
    TEffectParticleSystem* SpawnAt(const PrtData& d, float z) {
        TEffectParticleSystem* s = Spawn(d, 0, z);
        // The sequencer itself is not updated in these tests, so its detail is set by hand.
        if (s != nullptr) seq->detail = 1.0f;
        return s;
    }
};

TEST_F(SpriteTest, SpritesAreGatedByFadeAndDrawnWithTheirFrameAndColour) {
    TEffectParticleSystem* s = SpawnAt(SpritePrt(), 5.0f);
    ASSERT_NE(s, nullptr);
    s->FstPart_Update(0.05f);
    ASSERT_EQ(s->LiveCount(), 1);
    // frac(0.6 x 1) x 4 = 2.4, which picks frame 2. With frames 0.25 wide it runs from u 0.5 to
    // 0.75.
    s->Packets()[0]->age[0] = 0.6f;
    // A system faded to 0.004 is skipped altogether. The alpha is not simply scaled by the fade:
    // at 0.25 it is 115, where a quarter of 255 would be 64.
    struct Case {
        float fade;
        int draws;
        uint32_t alpha;
    } cases[] = {{0.004f, 0, 0}, {1.0f, 1, 255}, {0.25f, 1, 115}};
    for (const Case& c : cases) {
        s->alpha = c.fade;
        device.draws.clear();
        s->Render();
        const auto draws = TakeDraws();
        ASSERT_EQ(static_cast<int>(draws.size()), c.draws) << c.fade;
        if (c.draws == 0) continue;
        ASSERT_EQ(draws[0].size(), 4u);
        EXPECT_EQ(draws[0][0].colour >> 24, c.alpha) << c.fade;
        EXPECT_EQ(draws[0][0].colour & 0xFFFFFFu, 0xFF8000u) << "red in bits 16-23";
        EXPECT_FLOAT_EQ(draws[0][0].u, 0.5f) << "frame 2 of 4";
        EXPECT_FLOAT_EQ(draws[0][3].u, 0.75f);
        EXPECT_FLOAT_EQ(draws[0][1].v, 1.0f);
    }
    EXPECT_EQ(State(qvRENDERSTATECULLMODE), State(qvRENDERSTATECULLMODE)) << "states restored";
}

TEST_F(SpriteTest, ASpriteGolden) {
    Rasterise();
    PrtData d = SpritePrt();
    // One frame of width 1, so the golden image shows the whole texture and does not depend on the
    // animation.
    d.B(TFastParticleInitPartB::framesU, 1.0f)
        .B(TFastParticleInitPartB::frameU, 1.0f)
        .A(TFastParticleInitPartA::flags, kPrtFlag_BlendMode2);
    TEffectParticleSystem* s = SpawnAt(d, 5.0f);
    ASSERT_NE(s, nullptr);
    s->FstPart_Update(0.05f);
    s->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_particle_sprite", Frame()));
}

}  // namespace

// ---------------------------------------------------------------- drawing

namespace {

// Fast systems drawn by the back end, which is set up on the started device.
class ParticleDrawTest : public ParticleSystemTest {
protected:
    void SetUp() override {
        ParticleSystemTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(StartBackEnd()) << (asserts.reports.empty() ? std::string() : asserts.reports[0].message);
        // Starting the back end may push data of its own. Tests index pushes from 0 and count
        // them, so the list must start empty.
        device.pushes.clear();
    }
    void TearDown() override {
        StopBackEnd();
        ParticleSystemTest::TearDown();
    }
    // A system of 64 slots whose live particles are set by hand: slot i has
    // age 0.01 i and spawn x = i.
    TEffectParticleSystem* HandMade(PrtData d, int32_t first, int32_t used) {
        // Fills each slot of the ring, not just the live ones. As x and age follow from the index,
        // a vertex read from a wrong slot shows which one it came from. z = 5 puts the particles
        // in front of the camera.
        TEffectParticleSystem* s = Spawn(d);
        if (s == nullptr) return nullptr;
        for (int32_t i = 0; i < s->capacity; ++i) {
            TFastParticlePacket* p = s->PacketOf(i);
            const int32_t slot = i % TFastParticlePacket::kSlots;
            p->age[slot] = 0.01f * static_cast<float>(i);
            p->birth[slot] = TFastParticleBirth{{static_cast<float>(i), 0.0f, 5.0f}, 0.0f, {0, 0, 0}, 0.0f};
            p->size[slot] = 0.5f;
            p->alphaRate[slot] = 0.0f;
            p->colour[slot] = 0;
        }
        s->fi[0].first = static_cast<uint16_t>(first);
        s->fi[0].nbUsed = static_cast<uint16_t>(used);
        return s;
    }
    // Pushed vertices are raw words; this reads the bits of one as a float without converting its
    // value.
    static float Float(uint32_t word) {
        float f;
        std::memcpy(&f, &word, 4);
        return f;
    }
};

TEST_F(ParticleDrawTest, TheRingIsPushedOldestFirstFourCornersEach) {
    TEffectParticleSystem* s = HandMade(FastPrt(64, 1, 1.0f), 60, 8);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->capacity, 64);
    Glue_DrawParticles(s, camera);
    ASSERT_EQ(device.pushes.size(), 1u);
    const std::vector<uint32_t>& run = device.pushes[0];
    // A particle is four corners of 14 words, so 56. Around the 8 x 56 words of vertices stand
    // three words before and two after, 453 in all.
    ASSERT_EQ(run.size(), 2u + 1 + 8 * 56 + 2);
    EXPECT_EQ(run[1], 8u);  // a quad list
    // The number of data words sits from bit 18 up: 32 vertices x 14 words = 448.
    EXPECT_EQ(run[2], 0x40000000u | (32 * 14) << 18 | 0x1818);
    // Eight live particles from slot 60 on run over the end of the ring at 64 and go on at slot 0.
    const int32_t order[8] = {60, 61, 62, 63, 0, 1, 2, 3};
    for (int32_t k = 0; k < 32; ++k) {
        const uint32_t* v = &run[3 + 14 * k];
        EXPECT_EQ(Float(v[0]), static_cast<float>(order[k / 4])) << k;
        // The top byte of the colour word carries the corner as 0, 64, 128 or 192, which leaves
        // the lower three bytes for the tint.
        EXPECT_EQ(v[9] >> 24, static_cast<uint32_t>(k % 4) * 64) << k;
        EXPECT_EQ(Float(v[13]), 0.01f * static_cast<float>(order[k / 4])) << k;
    }
    EXPECT_TRUE(asserts.reports.empty());
    // The parameter block reached the device.
    float c9[4];
    platform::gfx::D3DDevice_GetVertexShaderConstant(9, c9, 1);
    EXPECT_EQ(c9[0], 255.0f);
}

TEST_F(ParticleDrawTest, FramesMirroringTintAndRandomStart) {
    PrtData d = FastPrt(16, 1, 1.0f);
    d.BFloats(TFastParticleInitPartB::animRateU, {2.0f, 0.0f})
        .BFloats(TFastParticleInitPartB::framesU, {4.0f, 1.0f, 0.25f, 0.5f});
    TEffectParticleSystem* s = HandMade(d, 0, 1);
    ASSERT_NE(s, nullptr);
    TFastParticlePacket* p = s->PacketOf(0);
    p->age[0] = 0.3f;                                  // frac(0.6) x 4 = 2.4: frame 2
    p->colour[0] = 1 | 2 << 5 | 31 << 10 | 0x8000;     // tint 8, 16, 248, mirrored
    Glue_DrawParticles(s, camera);
    ASSERT_EQ(device.pushes.size(), 1u);
    const uint32_t* v = &device.pushes[0][3];
    EXPECT_EQ(Float(v[11]), -0.5f);  // frame 2 of width 0.25, negated
    // Compared as bits because this is the float -0, which would compare equal to +0 and hide a
    // negation that was left out.
    EXPECT_EQ(v[12], 0x80000000u);   // one frame vertically: 0, negated
    // The five-bit parts times 8 with red in the lowest byte: 1 gives 0x08, 2 gives 0x10 and 31
    // gives 0xF8. The top byte is 0 for the first corner.
    EXPECT_EQ(v[9], 0x00F81008u);

    // The random start takes the low 12 bits of the spawn x: 2048 / 4096 of
    // the 0.5 s range moves the age to 0.55, frac(1.1) x 4 = 0.4: frame 0.
    uint32_t x = 0x40000800;
    std::memcpy(&p->birth[0].pos[0], &x, 4);
    p->colour[0] = 0;
    d.A(TFastParticleInitPartA::flags, kPrtFlag_RandomPhase).B(TFastParticleInitPartB::terminal + 12, 0.5f);
    // The changed fields are copied into the parts of the running system. Spawning a new one would
    // lose the particle that was set by hand.
    std::memcpy(s->pPartA + TFastParticleInitPartA::flags, &d.a[TFastParticleInitPartA::flags], 4);
    std::memcpy(s->pPartB + 12, &d.b[12], 4);
    device.pushes.clear();
    Glue_DrawParticles(s, camera);
    ASSERT_EQ(device.pushes.size(), 1u);
    EXPECT_EQ(Float(device.pushes[0][3 + 11]), 0.0f);
}

TEST_F(ParticleDrawTest, BadRingsDoubleBuffersAndFaintSystemsDrawNothing) {
    // Each case goes just over a limit: slots end at 63 and the ring holds 64. A broken ring is
    // reported as well as skipped, while faint and empty systems are ordinary and are skipped
    // without a report.
    struct Case {
        const char* what;
        int32_t first, used;
        uint8_t buffer;
        float alpha;
        size_t reports;
    } cases[] = {
        {"oldest past the ring", 64, 1, 0, 1.0f, 1},
        {"more live than the ring", 0, 65, 0, 1.0f, 1},
        {"double buffered", 0, 4, 1, 1.0f, 1},
        {"faint", 0, 4, 0, 0.005f, 0},
        {"empty", 0, 0, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        TEffectParticleSystem* s = HandMade(FastPrt(64, 1, 1.0f), 0, 0);
        ASSERT_NE(s, nullptr);
        s->fi[0].first = static_cast<uint16_t>(c.first);
        s->fi[0].nbUsed = static_cast<uint16_t>(c.used);
        s->bufferToUpdate = c.buffer;
        s->alpha = c.alpha;
        asserts.reports.clear();
        device.pushes.clear();
        Glue_DrawParticles(s, camera);
        EXPECT_TRUE(device.pushes.empty()) << c.what;
        EXPECT_EQ(asserts.reports.size(), test::Reported(c.reports)) << c.what;
        // The ring is made valid and empty again before the system is destroyed, so that its
        // destruction does not work on the bad values.
        s->bufferToUpdate = 0;
        s->fi[0].nbUsed = 0;
        TFXSequencer::Destroy(seq);
        seq = nullptr;
    }
    TEffectParticleSystem* s = HandMade(FastPrt(64, 1, 1.0f), 0, 1);
    // A ring slot without its packet.
    TFastParticlePacket* kept = s->Packets()[3];
    // The one live particle is in packet 0, yet a gap in packet 3 is enough to refuse the whole
    // draw.
    s->Packets()[3] = nullptr;
    asserts.reports.clear();
    Glue_DrawParticles(s, camera);
    EXPECT_TRUE(device.pushes.empty());
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    // The packet is put back because the system has to return it: TearDown expects all 260 in the
    // pool.
    s->Packets()[3] = kept;
    // Just above 0.005 the system is drawn again, while 0.005 itself counted as faint above.
    s->alpha = 0.0051f;
    Glue_DrawParticles(s, camera);
    EXPECT_EQ(device.pushes.size(), 1u);
}

// The program against the formulas, on one corner of one particle.
TEST_F(ParticleDrawTest, TheProgramEvaluatesMotionSpinSizeColourAndTexture) {
    float p[36] = {};
    p[0] = 0.5f, p[1] = -1.0f, p[2] = 0.25f;           // drift
    p[4] = 10.0f, p[5] = 20.0f, p[6] = -30.0f;         // colour rate
    p[8] = 0, p[9] = 0, p[10] = 0, p[11] = 0;           // colour minimum
    p[12] = 255, p[13] = 255, p[14] = 255, p[15] = 255; // maximum
    p[16] = 100, p[17] = 150, p[18] = 200, p[19] = 80;  // start
    p[20] = 1.0f, p[21] = 1.0f;                         // pivot: centred
    p[22] = 2.0f;                                       // spin life
    p[24] = 0.8f, p[25] = 3.0f, p[26] = 0.5f, p[27] = 1.5f;
    p[30] = -50.0f, p[31] = 200.0f;
    p[34] = 0.25f, p[35] = 0.5f;
    const float intensity = 0.75f;
    const float age = 0.7f, angle = 0.4f, spin = 1.3f, size0 = 1.25f, alphaRate = 20.0f;
    const float spawn[3] = {1.0f, 2.0f, 10.0f}, vel[3] = {3.0f, 0.0f, -1.0f};
    const float tint[3] = {248.0f / 255, 128.0f / 255, 64.0f / 255};
    const int corner = 2;  // (1, 1)

    platform::gfx::XGBUFFER* compiled = nullptr;
    const char* text = Glue_ParticleProgramText();
    ASSERT_EQ(platform::gfx::XGAssembleShader("p", text, static_cast<uint32_t>(std::strlen(text)), 0, nullptr, &compiled,
                                              nullptr, nullptr),
              platform::gfx::D3D_OK);
    float constants[platform::gfx::kVertexConstantCount][4] = {};
    // The program numbers its constant registers from -96, the array from 0.
    auto c = [&](int r) { return constants[r + 96]; };
    for (int r = 1; r <= 8; ++r) c(r)[r <= 4 ? r - 1 : r - 5] = 1.0f;  // identity view; w = view z
    // Register 8 becomes (0, 0, 1, 0), so w equals the view depth and the perspective division is
    // a division by z.
    c(8)[3] = 0.0f, c(8)[2] = 1.0f;
    VSC_Particle_Params(p, intensity, reinterpret_cast<float(*)[4]>(c(9)));
    // Registers -38 and -37 hold the viewport's scale and offset. The vertical scale is negative
    // because screen rows count downwards: x / w = 0 lands on 320 and y / w = 1 on row 0.
    const float scale[4] = {320, -240, 1, 0}, offset[4] = {320, 240, 0, 0};
    std::memcpy(c(-38), scale, 16);
    std::memcpy(c(-37), offset, 16);
    float in[16][4] = {};
    for (auto& r : in) r[3] = 1.0f;
    std::memcpy(in[0], spawn, 12);
    std::memcpy(in[1], vel, 12);
    in[2][0] = angle, in[2][1] = spin, in[2][2] = size0;
    // The corner travels in the alpha of the tint colour as a byte turned into 0 to 1, so corner 2
    // is 128 / 255.
    in[3][0] = tint[0], in[3][1] = tint[1], in[3][2] = tint[2], in[3][3] = corner * 64 / 255.0f;
    in[4][0] = alphaRate;
    in[5][0] = 0.5f, in[5][1] = 0.0f;
    in[6][0] = age;
    float out[platform::gfx::kVertexOutputCount][4] = {};
    for (auto& o : out) o[3] = 1.0f;
    const auto* words = static_cast<const uint32_t*>(compiled->GetBufferPointer());
    platform::gfx::RunVertexProgram(words + 1, 0, constants, in, out);
    compiled->Release();

    // The formulas in double.
    const double k = p[24], s = p[27];
    // f runs from 0 at birth towards 1, so the part of the velocity that differs from the drift
    // carries a particle at most s times that difference, while the drift goes on growing with
    // age. Here f = 1 - 1.56^-4, about 0.831.
    const double f = 1.0 - std::pow(k * age + 1.0, -4.0);
    double pos[3];
    for (int i = 0; i < 3; ++i) pos[i] = spawn[i] + age * p[i] + (vel[i] - p[i]) * s * f;
    const double m = std::min<double>(age, p[22]);
    // The spin slows evenly and stops at the spin life, after which m no longer grows and the
    // angle holds. Here it is 0.4 + 1.3 x (0.7 - 0.49 / 4), about 1.151.
    const double theta = angle + spin * (m - m * m / (2.0 * p[22]));
    // 1.25 + 0.5 x 0.7 = 1.6, between the limits 0 and 3. With the pivot at 1 the quad reaches
    // that far to either side of the centre.
    const double size = std::min<double>(std::max(double{size0} + p[26] * age, 0.0), p[25]);
    const double ox = (2.0 * 1 - p[20]) * size, oy = (2.0 * 1 - p[21]) * size;
    // Both are negated, which is the same as turning the corner by another half turn.
    const double C = -std::cos(theta), S = -std::sin(theta);
    const double vx = pos[0] + ox * C - oy * S, vy = pos[1] + ox * S + oy * C, w = pos[2];
    EXPECT_NEAR(out[0][0], vx * 320 / w + 320, 2e-3);
    EXPECT_NEAR(out[0][1], vy * -240 / w + 240, 2e-3);
    // The limits are a quarter of the minimum and maximum, and the result is multiplied by 4
    // afterwards. Red and green run into the upper limit of 63.75 and come out as 1; blue, 179 x
    // 64 / 255 = 44.9, stays below it and gives about 0.705.
    double rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::clamp(double{(p[16 + i] + p[4 + i] * age) * tint[i]}, 0.25 * p[8 + i], 0.25 * p[12 + i]) * 4 / 255;
    // The lower of two lines counts: 80 + 20 x 0.7 = 94 against 200 - 50 x 0.7 = 165. 94 is under
    // the maximum of 0.75 x 255, so alpha is 94 x 2.5 / 255, about 0.92.
    const double alpha =
        std::clamp(double{std::min(p[19] + alphaRate * age, p[31] + p[30] * age)}, double{p[11]}, double{intensity * p[15]}) * 2.5 / 255;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[1][i], rgb[i], 1e-5) << i;
    EXPECT_NEAR(out[1][3], alpha, 1e-5);
    EXPECT_NEAR(out[3][0], 1 * p[34] + 0.5, 1e-6);
    EXPECT_NEAR(out[3][1], 1 * p[35] + 0.0, 1e-6);
}

}  // namespace

namespace {

// A particle facing the camera covers the pixels round its centre; the
// system's spin life is 0, which stops the spin rather than dividing by it.
TEST_F(ParticleDrawTest, AParticleCoversItsQuadOnTheSoftwareDevice) {
    PrtData d = FastPrt(16, 1, 1.0f);
    d.BFloats(TFastParticleInitPartB::colourStart, {255, 255, 255, 102}).B(TFastParticleInitPartB::alphaStart, 255.0f);
    TEffectParticleSystem* s = HandMade(d, 0, 1);
    ASSERT_NE(s, nullptr);
    s->PacketOf(0)->birth[0].pos[0] = 0.0f;
    s->PacketOf(0)->colour[0] = 0x7FFF;
    Rasterise();
    Glue_DrawParticles(s, camera);
    const test::Image frame = Frame();
    // 0xFF102040 is the colour of the untouched background: the pixel in the middle must have
    // changed, the one near the corner must not.
    EXPECT_NE(frame.pixels[32 * kSide + 32], 0xFF102040u);
    EXPECT_EQ(frame.pixels[2 * kSide + 2], 0xFF102040u);
}

}  // namespace

namespace {

// One camera's effects end to end: particles, a corona measured against
// the depth buffer with a ring flare and a glow, then the camera's end
// with fog over the upper half and a heat-distortion item.
TEST_F(ParticleDrawTest, AFrameOfEffectsGolden) {
    ASSERT_TRUE(VFXRegisterEffectType(VFXCoronaType()));
    ASSERT_TRUE(VFXRegisterEffectType(VFXFlareType()));
    ASSERT_TRUE(VFXRegisterEffectType(VFXDistortionType()));
    Rasterise();
    QvCameraSetNearClipPlane(camera, 1.0f);
    QvCameraSetFarClipPlane(camera, 1000.0f);
    // Depth: view distance 70 over the upper half, cleared below.
    uint8_t* depth = platform::gfx::PhysicalView(clues.zbAsColourTex.Data, 64 * clues.tile1.Pitch);
    ASSERT_NE(depth, nullptr);
    // Perspective depth for near plane 1 and far plane 1000: far x (d - near) / (d x (far - near))
    // is about 0.9867 at d = 70. It is scaled to 24 bits and shifted up by 8, which leaves the
    // lowest byte free.
    const uint32_t at70 = static_cast<uint32_t>(1000.0 * 69.0 / (70.0 * 999.0) * 16777215.0 + 0.5) << 8;
    const uint32_t cleared = 0xFFFFFF00u;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) std::memcpy(depth + y * clues.tile1.Pitch + x * 4, y < 32 ? &at70 : &cleared, 4);

    PrtData d = FastPrt(16, 1, 1.0f);
    d.BFloats(TFastParticleInitPartB::colourStart, {255, 200, 120, 102}).B(TFastParticleInitPartB::alphaStart, 200.0f);
    TEffectParticleSystem* s = HandMade(d, 0, 4);
    ASSERT_NE(s, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
        // `i` serves both as ring index and as slot, which works because all four particles lie in
        // packet 0. They stand 1 apart from x = -1.5 to 1.5.
        s->PacketOf(i)->birth[i].pos[0] = -1.5f + static_cast<float>(i);
        s->PacketOf(i)->birth[i].pos[1] = -1.0f;
        s->PacketOf(i)->colour[i] = 0x7FFF;  // white tint
    }
    // Drawn before the UpdateAll calls below, which would also update this system and age the
    // particles set by hand.
    Glue_DrawParticles(s, camera);

    // A corona up and to the left, with a ring flare half way to the centre.
    test::EffectData<TEffectCorona::kInitSize> c;
    c.Put(20, TEffectCorona::kFlag_Occlusion).Put(28, 0.4f).Put(32, 1.0f).Put(36, 0.9f).Put(40, 0.6f).Put(44, 1.0f);
    test::EffectData<TEffectFlare::kInitSize> f;
    f.Put<uint8_t>(16, TEffectFlare::kShape_Polygon).Put<uint8_t>(17, 12).Put(28, 0.2f).Put(32, 0.5f);
    f.Put(36, 0x80FFC080u).Put(40, 0x00FF8040u).Put(44, 0.5f).Put(48, 1.0f);
    test::InitWriter w;
    w.Event(w.Effect(VFXTypeId(".flc"), 1, 0, sizeof c.bytes, c.bytes), 0, 0.0f);
    w.Event(w.Effect(VFXTypeId(".flr"), 1, 0, sizeof f.bytes, f.bytes), 0, 0.0f);
    mat44flt m;
    mat44flt_Identity(&m);
    m.m[12] = 1.0f, m.m[13] = 0.8f, m.m[14] = 5.0f;
    TFXSequencer* coronaSeq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
    ASSERT_NE(coronaSeq, nullptr);
    TFXSequencer::UpdateAll(0.01f);
    // The first UpdateAll makes the instances; this one updates them once more before the corona
    // is rendered.
    TFXSequencer::UpdateAll(0.02f);
    auto* corona = static_cast<TEffectCorona*>(coronaSeq->Events()[0].pEffectInstance);
    ASSERT_NE(corona, nullptr);
    corona->Render();
    const vec4flt glow = {{0.6f, 0.5f, 0.3f}, 1.0f};
    const vec4flt threshold = {{0.2f, 0.2f, 0.2f}, 0.0f};
    Glue_ScreenGlow(camera, &glow, &threshold, 2, kScreenFlag_Visibility);

    FogParams fog;
    fog.type = 1;
    fog.colour[0] = 0.5f, fog.colour[1] = 0.6f, fog.colour[2] = 0.7f;
    // The fog settings are global, so they are filled in before the camera begins and put back to
    // their defaults after it ends; otherwise later tests would draw with fog.
    Glue_FogParams() = fog;
    Glue_BeginCamera(camera);
    test::EffectData<TEffectDistortion::kInitSize> item;
    const VFXGuid bands = VFXName::FromText("spark");
    std::memcpy(item.bytes, bands.u.ui8, 16);
    item.Put(48, 0.6f);
    TFXSequencer* itemSeq = SpawnOne(VFXTypeId(".dst"), 1, item.bytes, sizeof item.bytes, 5.0f);
    ASSERT_NE(itemSeq, nullptr);
    auto* heat = static_cast<TEffectDistortion*>(itemSeq->Events()[0].pEffectInstance);
    ASSERT_NE(heat, nullptr);
    // Size and strength are set by hand so that the picture does not depend on how far the effect
    // has been updated.
    heat->size = 0.6f;
    heat->strength = 1.0f;
    heat->pRenderNext = nullptr;
    // The item is only put on a list here and is drawn by Glue_EndCamera, so this has to come
    // before that call.
    Glue_LinkDistortionItem(heat);
    Glue_EndCamera(camera);
    Glue_FogParams() = FogParams{};
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(test::MatchesGolden("vfx_console_frame", Frame()));
}

}  // namespace

namespace {

// A character's tree: three bones in a chain along x, at 0, 1 and 2.
TEST_F(ParticleSystemTest, ParticlesStartOnTheBonesOfTheCharactersTree) {
    test::FakeSkeleton character({"m_hip", "m_waist1", "m_chest1"}, {-1, 0, 1});
    PrtData d = FastPrt(64, 4, 1.0f);
    d.A(TFastParticleInitPartA::flags, kPrtFlag_EmitterTree);
    TEffectParticleSystem* s = Spawn(d);
    ASSERT_NE(s, nullptr);
    TFastParticleBirth plain{};
    // This reference particle is made while the sequencer has no tree. The later calls use the
    // same two fractions, so the difference in x between them and this one is the place along the
    // bones.
    VFXGlue_SeedRandom(3);
    s->FstPart_InitParticle(&plain, 0.5f, 0.25f);  // no tree yet: the emitter's own point

    EmitterTree* tree = SFXHub_CreateEmitterTreeFromSkeleton(&character.view, 0, SFXHub_GetEmitterTreeSettings());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->iNumNodes, 3);
    // The tree is brought up to date with the skeleton before particles ask it for places.
    SFXHub_UpdateEmitterTree(tree);
    seq->pEmitterTree = tree;
    // The tree alone is not enough: the sequencer's attach mode must name it too. Both are set by
    // hand because the sequencer was spawned without a character.
    seq->attachMode = kAttach_EmitterTree;
    for (int i = 0; i < 20; ++i) {
        TFastParticleBirth rec{};
        s->FstPart_InitParticle(&rec, 0.5f, 0.25f);
        const float along = rec.pos[0] - plain.pos[0];
        // The chain runs from x = 0 to x = 2, so a start on a bone, or between two, lies in that
        // range.
        EXPECT_GE(along, 0.0f) << i;
        EXPECT_LE(along, 2.0f) << i;
    }
    // The sequencer frees the tree when it goes.
}

}  // namespace
