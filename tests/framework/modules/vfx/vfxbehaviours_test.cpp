// The effect starter and the FX-object handles over the effects library:
// when and where effects start, with or on which target, moves and stops,
// and the FX-object table.
#include "framework/modules/vfx/vfxbehaviours.h"

#include <gtest/gtest.h>

#include "pyra/src/pyranames.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxbyname.h"
#include "pyra/src/vfxmanager.h"
#include "tests/framework/modules/behaviourfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/bynamecalls.h"

namespace {

// Checks effect starts by recording the by-name creations instead of looking at the effects. Two
// finder functions turn a resource guid into a name and a name into an init, the packets built
// with Placed and Guid16 configure the objects, and Started turns the recorded calls into one
// string to compare. The finders are plain functions, so the init they hand out sits in a
// file-level pointer that the fixture sets and clears. The last test leaves the starter aside and
// looks handles up in the FX-object table.
const Guid kAsset(0xA55E7, 0, 0, 1);
const Guid kFile(0xF11E, 0, 0, 2);
// Set in SetUp and nulled in TearDown; FindInit returns it for "spark".
VFXInit* g_init = nullptr;

// The asset names "spark", the file "smoke"; only "spark" has an init.
bool FindName(const Guid& guid, VFXGuid* pName) {
    // An unknown guid returns false and leaves *pName untouched.
    if (guid == kAsset) *pName = VFXName::FromText("spark");
    else if (guid == kFile) *pName = VFXName::FromText("smoke");
    else return false;
    return true;
}

VFXInit* FindInit(const VFXGuid& name) { return name == VFXName::FromText("spark") ? g_init : nullptr; }

// Stacks the effects library fixture on the entity one, so a test has both a running simulation
// and a running effects manager.
class VFXBehavioursTest : public test::PyraTestOn<test::BehaviourTest> {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        PyraTestOn::SetUp();
        if (HasFatalFailure()) return;
        RegisterVFXBehaviourClasses();
        // The init holds one event at time 0 with a single effect.
        test::InitWriter w;
        w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
        g_init = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
        Pyra::SetInitFinder(FindName);
        Pyra::SetInitByNameFinder(FindInit);
        // Clears the record so that Started begins empty in each test.
        Pyra::GetByNameCalls().clear();
        out->Listen("Go");
    }
    // Entities go first: destroying an ExecuteVFX stops its live effect, which needs the effects
    // manager still running. The finders are removed before the init pointer is nulled.
    void TearDown() override {
        sim->DeleteAllEntities();
        Pyra::SetInitFinder(nullptr);
        Pyra::SetInitByNameFinder(nullptr);
        Pyra::StopVFXManagerState();
        g_init = nullptr;
        PyraTestOn::TearDown();
    }
    // Places the object at x and leaves the packet open in the class's own section, so the ids a
    // caller adds next are that class's attributes, not system commands.
    static test::AttributePacketBuilder Placed(const char* className, uint32_t n, float x) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 0};
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        b.Section(className);
        return b;
    }
    static void Guid16(test::AttributePacketBuilder& b, uint32_t id, const Guid& guid) {
        b.Command(id, test::GuidBytes(guid).data(), 16);
    }
    // "name:owner-word:bone@x" per creation.
    static std::string Started() {
        std::string all;
        // No owner is written as word 0 and no bone as -1, and x is cut to a whole number. An
        // effect attached to entity 9 at x 30 thus reads "spark:9:-1@30 ".
        for (const Pyra::ByNameCall& c : Pyra::GetByNameCalls())
            all += std::string(c.name) + ":" + std::to_string(c.owner != nullptr ? c.owner->InqInstanceId()->GetWord(3) : 0) + ":" +
                   std::to_string(c.attachIndex) + "@" + std::to_string(static_cast<int>(c.pos[0])) + " ";
        return all;
    }
    // May return null when the entity could not be made; the callers check.
    Entity* Target(uint32_t n, float x) {
        Entity* e = Make(n);
        if (e != nullptr) e->SetPosition({x, 0, 0});
        return e;
    }
};

TEST_F(VFXBehavioursTest, SelfStartingEffectsStartAtOnceOrWhenTheLevelExists) {
    // No target: while the packet is applied, at the object's own placement.
    test::AttributePacketBuilder a = Placed("ExecuteVFX", 1, 5.0f);
    Guid16(a, 1, kAsset);
    Guid16(a, 2, kFile);  // the asset id wins
    a.U32(3, ExecuteVFX::FLAG_SELF_START).Text(5, "hand");
    // Three words in one command fill the parameters in order, so GetParam(2) below reads the 9.
    const uint32_t params[3] = {7, 8, 9};
    a.Command(6, params, sizeof(params));
    ExecuteVFX* self = MakeFrom<ExecuteVFX>(a, 1);
    ASSERT_NE(self, nullptr);
    // Already started when MakeFrom returns, with no post-spawn. The owner is 0, and the bone name
    // has no effect without a target.
    EXPECT_EQ(Started(), "spark:0:-1@5 ");
    EXPECT_FALSE(self->GetHandle().IsNull());
    EXPECT_EQ(self->GetParam(2), 9u);

    // With a target: on post-spawn, once, at the target's matrix, not attached
    // (flag 4 clear); a bone on a plain entity is ignored.
    ASSERT_NE(Target(9, 30.0f), nullptr);
    test::AttributePacketBuilder b = Placed("ExecuteVFX", 2, 6.0f);
    Guid16(b, 1, kAsset);
    b.U32(3, ExecuteVFX::FLAG_SELF_START);
    Guid16(b, 4, Guid(0xE, 0, 0, 9));
    b.Text(5, "hand");
    ASSERT_NE(MakeFrom<ExecuteVFX>(b, 2), nullptr);
    // Unchanged: an object with a target waits, as the target may not exist yet while the packet
    // is applied.
    EXPECT_EQ(Started(), "spark:0:-1@5 ");
    // Sent twice to show that the second post-spawn does not start the effect again.
    PostSpawn();
    PostSpawn();
    EXPECT_EQ(Started(), "spark:0:-1@5 spark:0:-1@30 ");
}

TEST_F(VFXBehavioursTest, ActivationStartsOnTheSenderOrTheTargetAndAttachesWhenAsked) {
    Entity* sender = Target(8, 40.0f);
    Entity* target = Target(9, 30.0f);
    ASSERT_TRUE(sender != nullptr && target != nullptr);
    struct Case {
        uint32_t flags;
        bool targetId;
        Base* about;
        const char* started;
    };
    // The flags and the target id choose the place, the attach flag the owner. Sender at 40
    // without attach gives owner 0 at x 40, with attach owner 8 at the same x. A target id places
    // the effect at 30 even when a sender is passed, since FLAG_TARGET_SENDER is clear in those
    // rows. With neither, the object's own x of 5 is used.
    const Case cases[] = {
        {0, false, sender, "spark:0:-1@5 "},
        {ExecuteVFX::FLAG_TARGET_SENDER, false, sender, "spark:0:-1@40 "},
        {ExecuteVFX::FLAG_TARGET_SENDER | ExecuteVFX::FLAG_ATTACH, false, sender, "spark:8:-1@40 "},
        // A message without an entity: the object's own placement.
        {ExecuteVFX::FLAG_TARGET_SENDER | ExecuteVFX::FLAG_ATTACH, false, nullptr, "spark:0:-1@5 "},
        {ExecuteVFX::FLAG_ATTACH, true, sender, "spark:9:-1@30 "},
        {0, true, nullptr, "spark:0:-1@30 "},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        // The ids run from 1 to 6 and must stay below 8, which the sender already has.
        ++n;
        test::AttributePacketBuilder b = Placed("ExecuteVFX", n, 5.0f);
        b.Text(0, "Go");
        Guid16(b, 1, kAsset);
        b.U32(3, c.flags);
        if (c.targetId) Guid16(b, 4, Guid(0xE, 0, 0, 9));
        ASSERT_NE(MakeFrom<ExecuteVFX>(b, n), nullptr);
        Pyra::GetByNameCalls().clear();
        Send("Go", c.about);
        EXPECT_EQ(Started(), c.started) << n;
        // Removes this case's object; otherwise it would answer the next "Go" too and add a second
        // start to the string.
        sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, n));
    }
    // The messages without data fail the data check and go on with no entity.
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].expression, "pMsgData"); }
}

TEST_F(VFXBehavioursTest, AMissingTargetOrEffectStartsNothing) {
    test::AttributePacketBuilder b = Placed("ExecuteVFX", 1, 5.0f);
    b.Text(0, "Go");
    Guid16(b, 1, kAsset);
    // No entity 77 exists. The start is dropped with a report and does not fall back to the
    // object's own placement.
    Guid16(b, 4, Guid(0xE, 0, 0, 77));
    ASSERT_NE(MakeFrom<ExecuteVFX>(b, 1), nullptr);
    Send("Go", nullptr);
    EXPECT_EQ(Started(), "");
    EXPECT_TRUE(Reported("ExecuteVFX: Cannot find target entity"));
    test::AttributePacketBuilder none = Placed("ExecuteVFX", 2, 5.0f);
    // Self-start is set but no effect id is given, so the object is made with a null id and has
    // nothing to start.
    none.Text(0, "Go").U32(3, ExecuteVFX::FLAG_SELF_START);
    ExecuteVFX* idle = MakeFrom<ExecuteVFX>(none, 2);
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->GetEffectId().IsNull());
    EXPECT_EQ(Started(), "");
}

TEST_F(VFXBehavioursTest, AnUpdateMovesTheLiveEffectAndDestructionStopsIt) {
    test::AttributePacketBuilder a = Placed("ExecuteVFX", 1, 5.0f);
    Guid16(a, 1, kAsset);
    a.U32(3, ExecuteVFX::FLAG_SELF_START);
    ExecuteVFX* fx = MakeFrom<ExecuteVFX>(a, 1);
    ASSERT_NE(fx, nullptr);
    // Fetched now because fx, and the handle in it, are gone when the stop is checked at the end.
    TFXSequencer* seq = fx->GetHandle().Get();
    ASSERT_NE(seq, nullptr);
    test::AttributePacketBuilder update;
    // No Create here: the packet addresses the existing instance and changes its attributes.
    update.Instance(Guid(0xE, 0, 0, 1));
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, 0, 0, 0};
    update.Section("CSystemCommands").Command(1, m, sizeof(m));
    update.Section("ExecuteVFX").U32(3, ExecuteVFX::FLAG_SELF_START);
    sim->UpdateEntityAttributes(test::AsPacket(update.Build()));
    // The update repeats the self-start flag, yet no second effect is created; the live one moves
    // from 5 to 12.
    EXPECT_EQ(Started(), "spark:0:-1@5 ");
    QvMatrix moved;
    fx->GetHandle().GetTransform(&moved);
    EXPECT_EQ(moved.pos.x, 12.0f);
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    // Stopping marks the sequencer and does not free it at once, which is why seq can still be
    // read.
    EXPECT_NE(seq->flags & kSeqFlag_Stopped, 0u);
}

TEST_F(VFXBehavioursTest, TheFirstHandleOfANameWinsAndLeavesWithIt) {
    // Makes a handle that ties a name to an FX object by guid; a zero guid means no object.
    auto handle = [&](uint32_t n, const char* name, const Guid& object) {
        test::AttributePacketBuilder b = Packet("FXObjectHandle", n);
        b.Text(0, name);
        Guid16(b, 1, object);
        return MakeFrom<FXObjectHandle>(b, n);
    };
    ASSERT_NE(MakeFrom<FXObject>(Packet("FXObject", 5), 5), nullptr);
    FXObjectHandle* first = handle(1, "rock", Guid(0xE, 0, 0, 5));
    FXObjectHandle* second = handle(2, "rock", Guid(0xE, 0, 0, 5));
    FXObjectHandle* noObject = handle(3, "pebble", Guid(0, 0, 0, 0));
    ASSERT_TRUE(first != nullptr && second != nullptr && noObject != nullptr);
    const VFXGuid rock = VFXName::FromText("rock");
    EXPECT_EQ(VFXManager::FindFXObject(rock), first);
    // The second handle loses its name because "rock" is taken. Deleting it therefore must not
    // remove the first one's entry, which the next lookups check.
    EXPECT_TRUE(second->GetEffectName().IsNull());
    // A handle without an object is not entered in the table.
    EXPECT_EQ(VFXManager::FindFXObject(VFXName::FromText("pebble")), nullptr);
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 2));
    EXPECT_EQ(VFXManager::FindFXObject(rock), first);
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 1));
    // The name is free again, and the second handle does not move up into it.
    EXPECT_EQ(VFXManager::FindFXObject(rock), nullptr);
}

}  // namespace
