// The spawn entity: every trigger makes one more entity at its position with
// its orientation made orthonormal, under its own spawn stream; both report
// forms.
#include "modules/spawners/funcspawn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/core/entity/baseptrmsgdata.h"
#include "tests/framework/core/entity/entityfixture.h"

namespace {

using test::AttributePacketBuilder;

// Two separate identities: kStored names what a trigger produces and kSpawner the FuncSpawn
// itself, so CountStored leaves the spawner out.
const Guid kStored(0x5A, 0, 0, 1);
const Guid kSpawner(0x5B, 0, 0, 1);

class FuncSpawnTest : public test::EntityTest {
protected:
    void SetUp() override {
        EntityTest::SetUp();
        // A fatal assertion only returns from the function it stands in, so the base SetUp can
        // fail and still come back here. Going on would work on a half-built fixture.
        if (HasFatalFailure()) return;
        CClassFactory::Register("FuncSpawn", CreateFromPacket<FuncSpawn>, sizeof(FuncSpawn));
        // Spawner's packet refers to this message by the text "spawn", while Trigger sends it by
        // the id filled in here. The format has to match the BasePtrMsgData that Trigger packs.
        CEventHandler::RegisterMsg(spawn, "spawn", kBasePtrMsgFormat);
        AttributePacketBuilder e;
        // Creation flags 0 leave the packet stored without making an entity from it: after the
        // first trigger CountStored is 1, not 2.
        e.Create("Entity").Instance(kStored).CreationFlags(0);
        Create(e);
    }
    void TearDown() override {
        CEventHandler::UnRegisterMsg(spawn);
        EntityTest::TearDown();
    }
    // A spawner of the stored entity under `stream`, placed by the matrix.
    FuncSpawn* Spawner(const float (&matrix)[16], uint32_t stream, bool withGuid = true) {
        // Section CSystemCommands command 1 carries the placement; section FuncSpawn takes the
        // trigger message as 0 and the GUID to spawn as 1. Leaving the GUID out is how a test gets
        // a spawner with nothing to spawn.
        AttributePacketBuilder b;
        b.Create("FuncSpawn").Instance(kSpawner).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, matrix, sizeof matrix);
        b.Section("FuncSpawn").Text(0, "spawn");
        if (withGuid) b.Command(1, &kStored, sizeof kStored);
        packet = b.Build();
        // The stream number given here is the one that shows up in the report, as in
        // "HandleEvents(7)". The cast is unchecked, so callers test for null first.
        return static_cast<FuncSpawn*>(sim->CreateEntityFromPacket(test::AsPacket(packet), stream));
    }
    // The payload lives on this stack frame, which is enough because the callers see the spawned
    // entity as soon as SendMsg returns. A null pBy is a valid trigger.
    void Trigger(Base* pBy) {
        BasePtrMsgData data(pBy);
        CEventHandler::SendMsg(CMsg(spawn, data.AsMsgData()));
    }
    uint32_t CountStored() const {
        uint32_t n = 0;
        // Spawned entities share the GUID kStored, so a single lookup finds just one of them. Null
        // starts the walk and passing the last hit asks for the next one.
        for (const CAttributeHandler* p = sim->FindEntity(kStored, nullptr); p != nullptr; p = sim->FindEntity(kStored, p))
            ++n;
        return n;
    }

    CEventId spawn;
    std::vector<uint8_t> packet;
};

// The matrix rows are right, up, at and position, with the fourth value of a row unused. Right has
// length 2, up (0.5, 1, 0) has a dot product of 1 with it, and at has length 3, so neither lengths
// nor angles are right until the spawner corrects them.
TEST_F(FuncSpawnTest, EveryTriggerPlacesANewEntityOrthonormally) {
    // Scaled by 2 along right and skewed: up leans toward right.
    const float m[16] = {2, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 3, 0, 4, 5, 6, 0};
    FuncSpawn* s = Spawner(m, 7);
    ASSERT_NE(s, nullptr);
    const QvMatrix& o = s->GetSpawnMatrix();
    for (const QvV3d& axis : {o.right, o.up, o.at}) EXPECT_NEAR(QvV3dLengthOf(axis), 1.0f, 1e-3f);
    EXPECT_NEAR(QvV3dDot(o.right, o.up), 0.0f, 1e-3f);
    EXPECT_NEAR(QvV3dDot(o.up, o.at), 0.0f, 1e-3f);
    for (uint32_t i = 1; i <= 3; ++i) {
        // The second round names the spawner itself as the trigger and the other two name nobody,
        // so one loop produces both report forms checked at the end.
        Trigger(i == 2 ? s : nullptr);
        EXPECT_EQ(CountStored(), i);
    }
    for (const CAttributeHandler* p = sim->FindEntity(kStored, nullptr); p != nullptr; p = sim->FindEntity(kStored, p)) {
        auto* e = static_cast<Entity*>(const_cast<CAttributeHandler*>(p));
        const QvV3d at = e->GetPosition();
        // Compared exactly, unlike the axes: the position must come through the correction
        // unchanged.
        EXPECT_EQ(at.x, 4.0f);
        EXPECT_EQ(at.y, 5.0f);
        EXPECT_EQ(at.z, 6.0f);
        EXPECT_NEAR(QvV3dLengthOf(e->GetRight()), 1.0f, 1e-3f) << "the scale is dropped";
        EXPECT_NEAR(QvV3dDot(e->GetRight(), e->GetUp()), 0.0f, 1e-3f);
    }
    guidstr_t self;
    const std::string id = kSpawner.ToString(self).c_str();
    EXPECT_TRUE(Reported("FuncSpawn::HandleEvents(7) " + id + " triggered by NULL.\n"));
    EXPECT_TRUE(Reported("FuncSpawn::HandleEvents(7) " + id + " triggered by GUID " + id + "\n"));
}

// Without command 1 the spawner asks for the bad GUID: nothing is made, and
// a trigger whose object has gone reads as NULL.
TEST_F(FuncSpawnTest, WithoutAPacketOnlyTheReportIsWritten) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    FuncSpawn* s = Spawner(m, 0, false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSpawnGuid(), BAD_GUID);
    Entity* gone = Make(9);
    ASSERT_NE(gone, nullptr);
    // The payload is taken while the entity still lives, and the deletion is carried through
    // before the message goes out. The handler therefore meets a reference whose object has gone,
    // not a null that was sent.
    BasePtrMsgData data(gone);
    gone->Delete();
    CEventHandler::DeleteEventHandlersForMsg(CEventHandler::iMsgDeleteEntity);
    CEventHandler::SendMsg(CMsg(spawn, data.AsMsgData()));
    EXPECT_EQ(CountStored(), 0u);
    EXPECT_TRUE(Reported("triggered by NULL.\n"));
}

}  // namespace
