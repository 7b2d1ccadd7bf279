/*
 * Drives a SimManager through registration, lookup, creation, spawning, updates, deletion and
 * stream unloading, and checks the outcome through the manager's own queries and the reports it
 * writes. Packets built in memory reach it either as chunks, through Create and Dispatch, or by
 * direct calls that name a stream. Probe objects append to g_simLog when they are made,
 * post-initialised and destroyed, so one string shows the order of events. g_onAttributes is a
 * global hook that runs while a Probe takes its attributes; a test that sets it must clear it
 * again, or it would run for later probes too.
 */
#include "framework/core/simmanager/simmanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/mainloop/mainloop.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;
using test::g_onAttributes;
using test::g_simLog;
using test::kGuidA;
using test::kGuidB;
using test::Plain;
using test::Probe;
using test::ProbePacket;
using Bytes = std::vector<uint8_t>;

// The id a Base gets when it is built without a Guid or with a null pointer. Several objects can
// share it, so finding the second one needs the previous object as a starting point.
const Guid kBeef(0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF);

// TEST_F pastes the fixture name into identifiers and cannot take a qualified one, so the shared
// fixture is given an unqualified name here.
class SimManagerTest : public test::SimManagerTest {};

// ------------------------------------------------------------------ Base

TEST_F(SimManagerTest, ABaseIsThreePartsAndCanBeDeletedThroughAnyOfThem) {
    // Each entry deletes through a different base part. The pointer handed to delete may not be
    // the start of the object, so this relies on virtual destructors to run the whole chain and to
    // free the right address.
    const std::vector<std::pair<const char*, std::function<void(Base*)>>> deleters = {
        {"attribute handler", [](Base* p) { delete static_cast<CAttributeHandler*>(p); }},
        {"event handler", [](Base* p) { delete static_cast<CEventHandler*>(p); }},
        {"safe-pointer target", [](Base* p) { delete static_cast<SafePtrTarget*>(p); }},
    };
    for (const auto& [name, deleter] : deleters) {
        Base* p = new Base(&kGuidA);
        ASSERT_NE(p, nullptr);
        // Both sides go through void* because comparing the typed pointers would first convert the
        // derived one to its base and succeed at any offset. The attribute handler part must sit
        // at the very start of the object.
        EXPECT_EQ(static_cast<void*>(static_cast<CAttributeHandler*>(p)), static_cast<void*>(p)) << name;
        EXPECT_EQ(p->GetAttributeHandlerFlags(), uint32_t{uATTRIBUTEHANDLER_FLAG_BASE});
        EXPECT_EQ(p->GetFlags(), uint32_t{EVENTHANDLER_FLAG_RECEIVES | EVENTHANDLER_FLAG_BASE});
        EXPECT_EQ(sim->FindEntity(kGuidA, nullptr), p);
        EXPECT_EQ(baseHeap.live.size(), 1u);
        // Watches the object from outside, so the destructor must clear registered safe pointers
        // whichever part the delete started from.
        SafePtr<Base> watcher(p);
        deleter(p);
        EXPECT_EQ(watcher.Get(), nullptr) << name;
        EXPECT_EQ(sim->FindEntity(kGuidA, nullptr), nullptr) << name;
        EXPECT_EQ(sim->GetNumEntities(), 0u) << name;
        EXPECT_TRUE(baseHeap.live.empty()) << name;
    }
    // One Base for each of the three deleters, so an object that was added twice would raise this
    // count.
    EXPECT_EQ(test::SimManagerTest::s_added, 3);
}

TEST_F(SimManagerTest, CodeMadeBasesTakeTheDefaultIdAndTheirWordAsStream) {
    Base* first = new Base();
    // A null id is treated like a missing one, while the second argument becomes the stream that
    // GetEntityStream returns, here 7.
    Base* second = new Base(nullptr, 7);
    EXPECT_EQ(*first->InqInstanceId(), kBeef);
    EXPECT_EQ(sim->FindEntity(kBeef, nullptr), first);
    // The second argument is the object to continue after: passing first yields the next object
    // under the same id.
    EXPECT_EQ(sim->FindEntity(kBeef, first), second);
    EXPECT_EQ(sim->GetEntityStream(first), 0u);
    EXPECT_EQ(sim->GetEntityStream(second), 7u);
    // A Base ignores every message.
    EXPECT_TRUE(CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, first));
    delete first;
    delete second;
}

TEST_F(SimManagerTest, CastsFollowTheClassChainAndCompareIdsByIdentity) {
    Create(ProbePacket(kGuidA, 1));
    Probe* probe = Find(kGuidA);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(Base::QueryInterface<Probe>(probe, Probe::s_classId), probe);
    EXPECT_EQ(Base::QueryInterface(probe, Base::s_classId), nullptr) << "\"Base\" is answered by nobody";
    // A copy with the same characters at another address. The lookup fails on it, so class ids are
    // compared as pointers and callers must pass s_classId itself.
    const std::string sameText = "Probe";
    EXPECT_EQ(Base::QueryInterface(probe, sameText.c_str()), nullptr);

    void* out = probe;
    EXPECT_TRUE(Base::SafeQueryInterface(probe, Probe::s_classId, &out));
    EXPECT_EQ(out, probe);
    Plain plain;
    // Preset to a non-null address, so the null checked below must have been written by the
    // failing call.
    out = &plain;
    EXPECT_FALSE(Base::SafeQueryInterface(&plain, Probe::s_classId, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(Base::SafeQueryInterface(nullptr, Probe::s_classId, &out));
}

TEST_F(SimManagerTest, TheAttributeHandlerSectionSetsAndClearsFlagOneOnly) {
    // The word 9 is not copied into the flags: they read 5, the base flag plus the one this
    // section controls. The later update with 0 takes that one away and leaves the base flag
    // alone.
    Create(ProbePacket(kGuidA, 1).Section("CAttributeHandler").U32(0, 9));
    Probe* probe = Find(kGuidA);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetAttributeHandlerFlags(), 5u);
    const Bytes update = AttributePacketBuilder().Instance(kGuidA).Section("CAttributeHandler").U32(0, 0).Build();
    Dispatch({{0x705, update}});
    EXPECT_EQ(probe->GetAttributeHandlerFlags(), uint32_t{uATTRIBUTEHANDLER_FLAG_BASE});
}

TEST_F(SimManagerTest, AnEntityAllocatorWithoutMemoryCreatesNothing) {
    baseHeap.refuse = true;
    const Bytes packet = ProbePacket(kGuidA, 1).Build();
    EXPECT_EQ(CreateEntityGuarded(test::AsPacket(packet), static_cast<uint32_t>(packet.size())), nullptr);
    EXPECT_EQ(sim->GetNumEntities(), 0u);
    // A Probe writes "new " when it is constructed, so an empty log shows that no constructor ran
    // after the allocation was refused.
    EXPECT_EQ(g_simLog, "");
}

TEST_F(SimManagerTest, APacketMadeBaseOutsideACreationAssertsAndRegistersWithoutAStream) {
    test::RecordingAssertHandler asserts;
    const Bytes packet = ProbePacket(kGuidA, 1).Build();
    // Built directly, so no creation is on the stack to supply a stream. The assertion is
    // reported, then construction carries on and registers the object under stream 0.
    Probe* probe = new Probe(test::AsPacket(packet));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_stackDepth > 0"}));
    EXPECT_EQ(sim->FindEntity(kGuidA, nullptr), probe);
    EXPECT_EQ(sim->GetEntityStream(probe), 0u);
    delete probe;
}

// ------------------------------------------------------------------ creation

TEST_F(SimManagerTest, CreationChunksStoreThePacketAndSetKeepFromTheKeepWord) {
    struct Case {
        uint32_t chunk;
        // Zero clears the keep flag and any other value sets it. 0x100 has a zero low byte, so
        // testing only the first byte of the word would get that case wrong.
        uint32_t keep;
    } cases[] = {{0x704, 0}, {0x704, 1}, {0x71B, 0}, {0x71B, 0x100}};
    uint32_t value = 0;
    for (const Case& c : cases) {
        // A fresh id per case keeps Find and GetStoredPackets from seeing earlier cases; the four
        // objects are counted together at the end.
        const Guid id(0xC, 0, 0, ++value);
        reports.writes.clear();
        Create(ProbePacket(id, value), c.keep, c.chunk);
        Probe* probe = Find(id);
        ASSERT_NE(probe, nullptr) << c.chunk;
        EXPECT_EQ(probe->value, value);
        EXPECT_EQ((probe->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_KEEP) != 0, c.keep != 0) << c.chunk;
        EXPECT_EQ(sim->GetEntityStream(probe), 0u);
        ASSERT_EQ(sim->GetStoredPackets(id).size(), 1u);
        guidstr_t text;
        EXPECT_TRUE(Reported(std::string("HStream(0) SimManager::CreateEntity Probe ") + id.ToString(text).c_str()));
    }
    EXPECT_EQ(sim->GetNumEntities(), 4u);
    EXPECT_EQ(Problems(), "");
}

TEST_F(SimManagerTest, VetoedCreationsAreStoredSilentlyAndCanBeSpawnedLater) {
    // The create-on-arrival bit clear: nothing now, the spawn ignores the bit.
    Create(ProbePacket(kGuidA, 1, 0));
    EXPECT_EQ(Find(kGuidA), nullptr);
    EXPECT_EQ(sim->GetStoredPackets(kGuidA).size(), 1u);
    EXPECT_EQ(Problems(), "");
    EXPECT_NE(sim->SpawnEntity(kGuidA, 0), nullptr);

    // The exclusion mask never holds bit 1, and vetoes spawns too.
    sim->SetSpawnExclusionMask(0x3);
    EXPECT_EQ(sim->GetSpawnExclusionMask(), 2u);
    // With mask 2 in force, flags 0x3 share bit 2 with it and the packet is vetoed. The later
    // packet with 0x5 has bits 1 and 4 only, so 0x5 & 2 is 0 and it is created.
    Create(ProbePacket(kGuidB, 2, 0x3));
    EXPECT_EQ(Find(kGuidB), nullptr);
    EXPECT_EQ(sim->SpawnEntity(kGuidB, 0), nullptr);
    const Guid other(0xD, 0, 0, 0);
    Create(ProbePacket(other, 3, 0x5));
    EXPECT_NE(Find(other), nullptr);
    // Must be cleared here, or the mask would go on vetoing the first kGuidB packet and the final
    // spawn after the filter is removed would fail.
    sim->SetSpawnExclusionMask(0);

    // A filter has the last word, also for packets without creation flags.
    struct Veto : SpawnFilter {
        // Receives the verdict reached so far. Combining it with && means this filter can only
        // turn a yes into a no.
        bool Filter(bool verdict, const Guid& id) override { return verdict && id != kGuidB; }
    } veto;
    sim->SetSpawnFilter(veto);
    EXPECT_EQ(sim->SpawnEntity(kGuidB, 0), nullptr);
    Create(ProbePacket(kGuidB, 4, -1));
    EXPECT_EQ(Find(kGuidB), nullptr);
    // The filter is a local object, so it has to be taken out before it goes out of scope.
    sim->RemoveSpawnFilter(veto);
    EXPECT_NE(sim->SpawnEntity(kGuidB, 0), nullptr);
    // Two packets: the one stopped by the mask and the one stopped by the filter. A veto prevents
    // the object, not the storing.
    EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 2u);
}

// Class handlers are plain functions without a context argument, so they pass their findings to
// the test through these globals.
bool g_handled = false;
// Starts at a value the test does not expect, so the 0 checked later must come from the handler.
HStream g_handledStream = 99;
bool FirstHandler(const char* name, const Guid& id, HStream stream, const AttributePacket* pPacket) {
    g_handled = std::string(name) == "WayPoint" && id == kGuidA && pPacket->IsInstanceCreationPacket();
    g_handledStream = stream;
    return true;
}
bool SecondHandler(const char*, const Guid&, HStream, const AttributePacket*) {
    ADD_FAILURE() << "the first registration stays in force";
    return true;
}

TEST_F(SimManagerTest, ClassHandlersTakePacketsTheFactoryCannotCreate) {
    sim->RegisterClassHandler("WayPoint", FirstHandler);
    sim->RegisterClassHandler("WayPoint", SecondHandler);
    const Bytes payload = AttributePacketBuilder().Create("WayPoint").Instance(kGuidA).Build();
    // A creation chunk's payload starts with a four-byte keep word, low byte first, so these bytes
    // are the value 1. The packet itself follows.
    Bytes withKeep = {1, 0, 0, 0};
    withKeep.insert(withKeep.end(), payload.begin(), payload.end());
    // The result is null even though the handler accepted the packet: what a class handler makes
    // is not returned as an entity.
    EXPECT_EQ(sim->CreateEntity(withKeep.data(), static_cast<uint32_t>(withKeep.size()), 0x704), nullptr);
    EXPECT_TRUE(g_handled);
    EXPECT_EQ(g_handledStream, 0u);
    EXPECT_EQ(Problems(), "");
    // The handler makes the class, so nobody is told it cannot be made.
    EXPECT_FALSE(Reported("not registered"));
    EXPECT_FALSE(Reported("couldn't find handler"));

    // Neither the factory nor a handler knows this class, so both failures are reported. The
    // packet is stored all the same.
    Create(AttributePacketBuilder().Create("Nobody").Instance(kGuidB));
    EXPECT_TRUE(Reported("Nobody is not registered on this target and so cannot be created.\n"));
    EXPECT_TRUE(Reported("SimManager::CreateEntity couldn't find handler for Nobody\n"));
    EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 1u);
    EXPECT_EQ(sim->GetNumEntities(), 0u);
}

TEST_F(SimManagerTest, CreationsNestSixteenDeepAndTheSeventeenthIsRefused) {
    const Bytes nested = ProbePacket(kGuidB, 2).Build();
    uint32_t deepest = 0;
    bool bothInProgress = false;
    // The hook runs inside a creation and starts another, which runs the hook again, so only the
    // depth limit ends the recursion. kGuidA is at depth 1 and kGuidB at depths 2 to 16, which
    // makes 16 objects; the attempt from depth 16 is refused and every level then returns.
    g_onAttributes = [&](Probe*) {
        deepest = std::max(deepest, sim->GetStackDepth());
        // Depth 2 is the first moment at which both ids are on the stack. An outer request must
        // still count as in progress while a nested one runs.
        if (sim->GetStackDepth() == 2) bothInProgress = sim->IsProcessingSpawnRequest(kGuidA) &&
                                                       sim->IsProcessingSpawnRequest(kGuidB);
        // Each object makes one more while it is being configured.
        CreateEntityGuarded(test::AsPacket(nested), static_cast<uint32_t>(nested.size()));
    };
    Create(ProbePacket(kGuidA, 1));
    g_onAttributes = nullptr;
    EXPECT_TRUE(bothInProgress);
    EXPECT_EQ(deepest, 16u);
    EXPECT_EQ(sim->GetStackDepth(), 0u);
    EXPECT_EQ(sim->GetNumEntities(), 16u);
    guidstr_t text;
    EXPECT_EQ(Problems(), std::string("SimManager: creation of ") + kGuidB.ToString(text).c_str() +
                              " refused, creations nest deeper than 16\n");
    EXPECT_FALSE(sim->IsProcessingSpawnRequest(kGuidA));
}

TEST_F(SimManagerTest, AFailedCreationPopsItsSpawnRecordAndTheChunkHandlerReportsIt) {
    g_onAttributes = [](Probe*) { throw std::runtime_error("bad data"); };
    Create(ProbePacket(kGuidA, 1));
    g_onAttributes = nullptr;
    // A record left behind by the exception would make later creations start one level deeper and
    // reach the nesting limit early.
    EXPECT_EQ(sim->GetStackDepth(), 0u);
    EXPECT_TRUE(Reported("Chunk 0x704: creation failed (bad data)"));
    // The object got as far as registering: it is the sim manager's to delete.
    EXPECT_EQ(sim->GetNumEntities(), 1u);

    const Bytes packet = ProbePacket(kGuidB, 2).Build();
    g_onAttributes = [](Probe*) { throw std::runtime_error("bad data"); };
    // Without a chunk handler around it, the guarded call itself turns the exception into a null
    // result and a report naming the entity id.
    EXPECT_EQ(CreateEntityGuarded(test::AsPacket(packet), static_cast<uint32_t>(packet.size())), nullptr);
    g_onAttributes = nullptr;
    guidstr_t text;
    EXPECT_TRUE(Reported(std::string("QVS::NULL::CreateEntity failed, entity id ") + kGuidB.ToString(text).c_str()));
    EXPECT_EQ(sim->GetStackDepth(), 0u);
}

TEST_F(SimManagerTest, ABasePacketWithoutCreationFlagsRegistersItsObjectOnce) {
    Create(ProbePacket(kGuidA, 1, -1));
    Probe* probe = Find(kGuidA);
    ASSERT_NE(probe, nullptr);
    // Asking for the object after probe finds nothing, so the id holds it once and not twice.
    EXPECT_EQ(sim->FindEntity(kGuidA, probe), nullptr);
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    // A non-Base object is registered by the sim manager, under the packet's id.
    Create(AttributePacketBuilder().Create("Plain").Instance(kGuidB));
    CAttributeHandler* plain = sim->FindEntity(kGuidB, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(sim->GetNumEntities(), 2u);
    delete probe;
    // Deleting through the handler pointer also unregisters the object, so the count falls to 0
    // without a call to the sim manager.
    delete plain;
    EXPECT_EQ(sim->GetNumEntities(), 0u);
}

TEST_F(SimManagerTest, SpawnChoosesTheStoredPacketOfItsStreamAndAnUpdateReversesTheOrder) {
    // The built bytes are a temporary that is gone after this statement, so StorePacket has to
    // keep its own copy for the spawns below. Value and stream are the same number, so the result
    // shows which packet was used.
    sim->StorePacket(test::AsPacket(ProbePacket(kGuidA, 5).Build()), 5);
    sim->StorePacket(test::AsPacket(ProbePacket(kGuidA, 9).Build()), 9);
    auto spawned = [&](HStream stream) {
        Probe* p = static_cast<Probe*>(sim->SpawnEntity(kGuidA, stream));
        return p != nullptr ? std::to_string(p->value) + "@" + std::to_string(sim->GetEntityStream(p)) : "none";
    };
    EXPECT_EQ(spawned(9), "9@9");
    EXPECT_EQ(spawned(0), "5@5");
    // No packet was stored for stream 7, so the spawn falls back to the first one in the list,
    // just as it does for stream 0.
    EXPECT_EQ(spawned(7), "5@5");
    EXPECT_EQ(spawned(5), "5@5");
    EXPECT_EQ(sim->SpawnEntity(kGuidB, 0), nullptr);

    Dispatch({{0x705, AttributePacketBuilder().Instance(kGuidA).Section("Probe").U32(1, 1).Build()}});
    EXPECT_EQ(spawned(0), "1@9") << "the last stored comes first after an update";
    // Asking for stream 5 still finds its own packet. The update changed the value in both packets
    // and their order, but not the streams they belong to.
    EXPECT_EQ(spawned(5), "1@5");
    // Live objects took the update too.
    for (CAttributeHandler* p = sim->FindEntity(kGuidA, nullptr); p; p = sim->FindEntity(kGuidA, p))
        EXPECT_EQ(static_cast<Probe*>(p)->value, 1u);
}

TEST_F(SimManagerTest, PostSpawnInitialisationComesAtTheFirstSystemStartAndToSpawnsFromAnotherStream) {
    Create(ProbePacket(kGuidA, 1));
    // An object that arrives by chunk is only constructed; its post-spawn message waits for the
    // system start.
    EXPECT_EQ(g_simLog, "new ");
    CEventHandler::SendMsg(CMsg(iMsgStartSystem));
    CEventHandler::SendMsg(CMsg(iMsgStartSystem));
    EXPECT_EQ(g_simLog, "new post:1 ") << "only the first system start";

    g_simLog.clear();
    sim->StorePacket(test::AsPacket(ProbePacket(kGuidB, 5).Build()), 5);
    EXPECT_NE(sim->SpawnEntity(kGuidB, 5), nullptr);
    EXPECT_EQ(g_simLog, "new post:5 ") << "no stream is dispatching: at once";
    g_simLog.clear();
    const Bytes packet = ProbePacket(kGuidB, 6).Build();
    // With stream 0 in place of 5 the object is constructed, but no post-spawn message follows at
    // once.
    EXPECT_NE(sim->CreateEntityFromPacket(test::AsPacket(packet), 0), nullptr);
    EXPECT_EQ(g_simLog, "new ");
}

// ------------------------------------------------------------------ lookup

TEST_F(SimManagerTest, LookupsWalkTheObjectsOfOneIdInRegistrationOrder) {
    Base* a = new Base(&kGuidA);
    Base* b = new Base(&kGuidA);
    Base* c = new Base(&kGuidA);
    Base* x = new Base(&kGuidB);
    EXPECT_EQ(sim->FindEntity(kGuidA, nullptr), a);
    EXPECT_EQ(sim->FindEntity(kGuidA, a), b);
    EXPECT_EQ(sim->FindEntity(kGuidA, b), c);
    EXPECT_EQ(sim->FindEntity(kGuidA, c), nullptr);
    // x is registered under another id, so it is no valid place to continue from and the walk ends
    // instead of starting over.
    EXPECT_EQ(sim->FindEntity(kGuidA, x), nullptr);
    EXPECT_EQ(FindAttributeHandlerById(kGuidA), a);

    // A non-Base handler first: only FindEntity sees it.
    const Guid mixed(0xE, 0, 0, 0);
    Plain* plain = new Plain;
    // Plain does not register itself as a Base does, so the test adds it by hand. It then comes
    // before the Base made under the same id.
    ASSERT_TRUE(sim->AddAttributeHandler(mixed, plain, 0));
    Base* based = new Base(&mixed);
    EXPECT_EQ(sim->FindEntity(mixed, nullptr), plain);
    EXPECT_EQ(sim->FindAttributeHandler(mixed, nullptr), based);
    EXPECT_EQ(sim->FindAttributeHandler(mixed, based), nullptr);
    EXPECT_EQ(sim->FindAttributeHandler(kGuidA, b), c);

    // Never found by FindEntity: the null and the bad GUID.
    const Guid null(0, 0, 0, 0);
    Base* atNull = new Base(&null);
    Base* atBad = new Base(&BAD_GUID);
    EXPECT_EQ(sim->FindEntity(null, nullptr), nullptr);
    EXPECT_EQ(sim->FindEntity(BAD_GUID, nullptr), nullptr);
    // Only FindEntity refuses the bad GUID. The object is registered under it as usual, and
    // FindAttributeHandler returns it.
    EXPECT_EQ(sim->FindAttributeHandler(BAD_GUID, nullptr), atBad);

    // Iteration sees every object in registration order.
    std::vector<CAttributeHandler*> listed;
    SimManager::EntityListIterator it;
    for (sim->GetEntityListBegin(it); !sim->IsEntityListEnd(it); ++it) listed.push_back(SimManager::GetIteratorEntity(it));
    EXPECT_EQ(listed, (std::vector<CAttributeHandler*>{a, b, c, x, plain, based, atNull, atBad}));
    sim->DeleteAllEntities();  // the plain handler leaves with the rest
}

TEST_F(SimManagerTest, EntityIdsAreTheLowestFreeSlotsAndSkipTheRagdollRange) {
    Plain never;
    EXPECT_EQ(sim->GetEntityUID(&never), SimManager::TENTITYID_NONE);
    EXPECT_EQ(sim->GetEntityCapacity(), 1024u);
    std::vector<Base*> objects;
    // Fills ids 0 to 665, the whole range open to entities, although the pool has 1024 records.
    for (int i = 0; i < 666; ++i) objects.push_back(new Base(&kGuidA));
    for (uint32_t i = 0; i < objects.size(); ++i) ASSERT_EQ(sim->GetEntityUID(objects[i]), i);
    EXPECT_EQ(Problems(), "");

    // Freeing 3 before 1 rules out reuse in order of release, which would hand out 3 first.
    delete objects[3];
    delete objects[1];
    Base* reused = new Base(&kGuidB);
    EXPECT_EQ(sim->GetEntityUID(reused), 1u) << "the lowest free slot";
    Base* next = new Base(&kGuidB);
    EXPECT_EQ(sim->GetEntityUID(next), 3u);
    EXPECT_EQ(Problems(), "");
    // 666 and up are the ragdolls' numbers: the pool has room, but no id.
    const uint32_t listed = sim->GetNumEntities();
    // A constructor cannot return failure, so a refused registration surfaces as bad_alloc. The
    // count must stay as it was before the attempt.
    EXPECT_THROW(new Base(&kGuidB), std::bad_alloc);
    EXPECT_EQ(Problems(), "SimManager: entity ids 0-665 are all in use; 666 and up are the ragdolls'\n"
                          "SimManager: object not registered, no free entity record\n");
    EXPECT_EQ(sim->GetNumEntities(), listed);
    // objects[1] and objects[3] have dangled since the deletes above, so only other entries may
    // still be used. Freeing id 0 makes registration work again.
    delete objects[0];
    Base* afterFree = new Base(&kGuidB);
    EXPECT_EQ(sim->GetEntityUID(afterFree), 0u);
    sim->DeleteAllEntities();
}

TEST_F(SimManagerTest, RegistrationWithoutAFreeNodeFailsAndLeavesTheContainersAlone) {
    // One entity record and four packet nodes, so objects run out long before packets do.
    MakeSim(1, 4);
    Base* first = new Base(&kGuidA);
    EXPECT_THROW(new Base(&kGuidB), std::bad_alloc);
    EXPECT_EQ(Problems(), "SimManager: all 1 entity records are in use\n"
                          "SimManager: object not registered, no free entity record\n");
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_EQ(sim->FindEntity(kGuidB, nullptr), nullptr);
    // When a constructor throws, the language hands the memory back through the matching operator
    // delete, so only the first object stays on the heap.
    EXPECT_EQ(baseHeap.live.size(), 1u) << "the refused object's memory went back";

    // Through a creation chunk: stored, not created, reported.
    reports.writes.clear();
    Create(ProbePacket(kGuidB, 2));
    // The packet is stored before the object is made, so it outlives the failed creation.
    EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 1u);
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_TRUE(Reported("Chunk 0x704: creation failed"));
    EXPECT_EQ(sim->GetStackDepth(), 0u);
    // Deleted while the sim manager it registered with still exists; the next MakeSim sets up
    // another.
    delete first;

    // The packet pool full: the packet is not stored, the object still made.
    MakeSim(4, 1);
    reports.writes.clear();
    Create(ProbePacket(kGuidA, 1));
    Create(ProbePacket(kGuidB, 2));
    EXPECT_EQ(sim->GetNumStoredPackets(), 1u);
    EXPECT_NE(Find(kGuidB), nullptr);
    EXPECT_TRUE(Reported("SimManager: packet of Probe not stored, no free node\n"));
}

// ------------------------------------------------------------------ changes

TEST_F(SimManagerTest, AnUpdateThatThrowsInOneObjectStillUpdatesTheOthersAndTheStoredPackets) {
    Create(ProbePacket(kGuidA, 1));
    Probe* second = static_cast<Probe*>(sim->SpawnEntity(kGuidA, 0));
    ASSERT_NE(second, nullptr);
    Probe* first = Find(kGuidA);
    // Throws only for the object registered first, so the update has to carry on past the failure
    // to reach the second one.
    g_onAttributes = [first](Probe* p) {
        if (p == first) throw std::runtime_error("refused");
    };
    Dispatch({{0x705, AttributePacketBuilder().Instance(kGuidA).Section("Probe").U32(2, 7).U32(3, 1).Build()}});
    g_onAttributes = nullptr;
    guidstr_t text;
    size_t failures = 0;
    for (const test::RecordedReport& r : reports.writes)
        failures += r.text == std::string("SimManager::UpdateEntityAttributes failed, entity Id ") +
                                  kGuidA.ToString(text).c_str() + "\n";
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(second->second, 7u);
    Probe* later = static_cast<Probe*>(sim->SpawnEntity(kGuidA, 0));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->second, 0u) << "an update adds no command the packet was not made with";
    EXPECT_EQ(later->value, 1u);

    // An update of an id without objects still rewrites its stored packets.
    sim->StorePacket(test::AsPacket(ProbePacket(kGuidB, 4).Build()), 0);
    // No object has this id, so the only way to see the update is to spawn afterwards: the stored
    // 4 has become 8.
    Dispatch({{0x705, AttributePacketBuilder().Instance(kGuidB).Section("Probe").U32(1, 8).Build()}});
    EXPECT_EQ(static_cast<Probe*>(sim->SpawnEntity(kGuidB, 0))->value, 8u);
}

TEST_F(SimManagerTest, DeletionChunksDestroyObjectsAndKeepThePackets) {
    Create(ProbePacket(kGuidA, 1));
    sim->SpawnEntity(kGuidA, 0);
    sim->SpawnEntity(kGuidA, 0);
    Create(ProbePacket(kGuidB, 2));
    EXPECT_EQ(sim->GetNumEntities(), 4u);
    g_simLog.clear();
    Dispatch({{0x70D, AttributePacketBuilder().Instance(kGuidA).Build()}});
    // One packet gave three objects, the first on arrival and two by spawning, and a single
    // deletion chunk removes them all.
    EXPECT_EQ(g_simLog, "gone:1 gone:1 gone:1 ");
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_NE(sim->SpawnEntity(kGuidA, 0), nullptr);

    // 0x70E: everything, its payload stepped over so the next chunk is read.
    g_simLog.clear();
    Dispatch({{0x70E, Bytes{1, 2, 3}}, {0x704, ProbePacket(kGuidB, 3).CreationPayload(0)}});
    // Objects go in registration order: kGuidB's probe is older than the kGuidA one spawned again
    // after the deletion. The "new " at the end proves that the chunk after the three payload
    // bytes was read.
    EXPECT_EQ(g_simLog, "gone:2 gone:1 new ");
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_EQ(sim->GetStoredPackets(kGuidA).size(), 1u);
    EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 2u);
}

TEST_F(SimManagerTest, DeleteAllEntitiesFirstFlushesTheHandlersMarkedForDeletion) {
    bool gone = false;
    struct Marked : CEventHandler {
        // Linking to this message is what marks the handler for deletion. It is not registered as
        // an entity, so only the flush can reach it.
        explicit Marked(bool* gone) : m_gone(gone) { LinkMsg(iMsgDeleteEventHandler, nullptr); }
        ~Marked() override {
            UnLinkMsg(iMsgDeleteEventHandler);
            *m_gone = true;
        }
        void HandleEvents(const CMsg&) override {}
        bool* m_gone;
    };
    // No pointer is kept, because the flush inside DeleteAllEntities destroys the handler.
    new Marked(&gone);
    sim->DeleteAllEntities();
    EXPECT_TRUE(gone);
}

TEST_F(SimManagerTest, AMainLoopExitDestroysOnlyObjectsWithoutTheKeepFlag) {
    Create(ProbePacket(kGuidA, 1), 0);
    Create(ProbePacket(kGuidB, 2), 1);
    sim->SpawnEntity(kGuidA, 0);
    Base* code = new Base();
    g_simLog.clear();
    sim->DeleteTransientEntities();
    // Three objects go but only two log entries appear, since a plain Base writes nothing to
    // g_simLog. The lookup of kBeef below covers the third.
    EXPECT_EQ(g_simLog, "gone:1 gone:1 ");
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    EXPECT_NE(Find(kGuidB), nullptr);
    EXPECT_EQ(sim->FindEntity(kBeef, nullptr), nullptr);
    (void)code;
}

TEST_F(SimManagerTest, UnloadingAStreamTellsItsListenersFirstThenTakesItsObjectsAndPackets) {
    for (bool withScheduler : {false, true}) {
        SCOPED_TRACE(withScheduler ? "with a scheduler" : "front end, no scheduler");
        // Runs the same steps with and without a scheduler, because the unload message must reach
        // its listeners before UnloadStream returns in both setups.
        std::unique_ptr<EventScheduler> scheduler(withScheduler ? new EventScheduler(16) : nullptr);
        sim->StorePacket(test::AsPacket(ProbePacket(kGuidA, 5).Build()), 5);
        sim->StorePacket(test::AsPacket(ProbePacket(kGuidB, 9).Build()), 9);
        sim->SpawnEntity(kGuidA, 5);
        sim->SpawnEntity(kGuidA, 5);
        sim->SpawnEntity(kGuidB, 9);
        std::string log;
        test::LoggingHandler listener("unload", &log);
        listener.action = [&](const CMsg& msg) {
            const auto* data = reinterpret_cast<const PtrMsgData<HStream>*>(msg.Data);
            log += std::to_string(*data->m_pData) + " objects:" + std::to_string(sim->GetNumEntities()) + " ";
        };
        listener.Link(iMsgSimManagerUnload);
        g_simLog.clear();
        sim->UnloadStream(5);
        // The listener counts 3 objects, two of stream 5 and one of stream 9, so nothing has been
        // removed yet when the message arrives.
        EXPECT_EQ(log, "unload:SimManager_Unload 5 objects:3 ");
        EXPECT_EQ(g_simLog, "gone:5 gone:5 ");
        EXPECT_EQ(sim->GetStoredPackets(kGuidA).size(), 0u);
        EXPECT_EQ(sim->GetStoredPackets(kGuidB).size(), 1u);
        EXPECT_NE(Find(kGuidB), nullptr);
        // Also empties the sim manager, so the second pass of the loop starts from the same state
        // as the first.
        sim->UnloadStream(9);
        EXPECT_EQ(sim->GetNumEntities(), 0u);
        EXPECT_EQ(sim->GetNumStoredPackets(), 0u);
    }
}

// Bad packets in chunks: reported with the chunk id, nothing created, stored,
// updated or deleted, and the dispatcher goes on with the next chunk.
TEST_F(SimManagerTest, BadPacketsInChunksAreDroppedWithAReport) {
    Create(ProbePacket(kGuidA, 1));
    Bytes oddSize = ProbePacket(kGuidB, 2).CreationPayload(0);
    // Index 4 is just past the keep word, where the size of the packet's first chunk begins; the
    // report therefore speaks of offset 0.
    oddSize[4] = 15;
    Bytes noEnd = ProbePacket(kGuidB, 2).CreationPayload(0);
    // Cuts off the last four bytes, so the packet stops without its end.
    noEnd.resize(noEnd.size() - 4);
    Bytes updateNoEnd = AttributePacketBuilder().Instance(kGuidA).Section("Probe").U32(1, 3).Build();
    updateNoEnd.resize(updateNoEnd.size() - 4);
    Bytes deleteShortInstance = AttributePacketBuilder().Instance(kGuidA).Build();
    // Deletion payloads carry no keep word, so the first chunk's size is already at index 0.
    deleteShortInstance[0] = 20;
    struct Case {
        uint32_t chunk;
        Bytes payload;
        const char* fault;
    } cases[] = {
        {0x704, {1, 0}, "Chunk 0x704: attribute packet dropped, payload of 2 bytes has no keep word"},
        {0x704, oddSize, "Chunk 0x704: attribute packet dropped, chunk at offset 0 has a size"},
        {0x71B, noEnd, "Chunk 0x71B: attribute packet dropped"},
        {0x704, AttributePacketBuilder().Instance(kGuidB).CreationPayload(0), "is not the class chunk"},
        {0x705, updateNoEnd, "Chunk 0x705: attribute packet dropped"},
        {0x70D, deleteShortInstance, "Chunk 0x70D: attribute packet dropped"},
    };
    for (const Case& c : cases) {
        reports.writes.clear();
        // A good creation follows the bad chunk in the same dispatch, so the bad one must be
        // stepped over by its full length.
        Dispatch({{c.chunk, c.payload}, {0x704, ProbePacket(kGuidB, 2).CreationPayload(0)}});
        EXPECT_NE(Problems().find(c.fault), std::string::npos) << c.fault << "\n" << Problems();
        EXPECT_EQ(Find(kGuidA)->value, 1u);
        EXPECT_EQ(sim->GetStoredPackets(kGuidA).size(), 1u);
        EXPECT_NE(Find(kGuidB), nullptr) << "the next chunk still arrives";
        // Removes the object made by the good chunk, or the next pass would find it and pass
        // without creating anything.
        sim->DeleteAttributeHandlers(kGuidB);
    }
    EXPECT_EQ(sim->GetNumEntities(), 1u);
    // A packet from code is checked as well.
    EXPECT_EQ(CreateEntityGuarded(AttributePacket::FromBytes(noEnd.data() + 4), static_cast<uint32_t>(noEnd.size() - 4)),
              nullptr);
    EXPECT_TRUE(Reported("Chunk 0x0: attribute packet dropped"));
}

}  // namespace
