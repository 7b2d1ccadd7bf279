// The damage and AI sound records, the radius rule of AI sounds, and the
// ".ais" effect type that sends one sound per instance.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/sentient/aisound.h"
#include "modules/sentient/damagedata.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

TEST(DamageData, NullVectorsAreZeroAndCopiesTakeEveryField) {
    const QvV3d pos{1.0f, 2.0f, 3.0f};
    DamageData d(nullptr, nullptr, 12.5f, DAMAGE_TYPE_BULLET, &pos, nullptr, nullptr, nullptr, 7);
    EXPECT_EQ(d.m_hitPosition.y, 2.0f);
    EXPECT_EQ(d.m_hitDirection.x, 0.0f);
    EXPECT_EQ(d.m_hitUp.z, 0.0f);

    DamageData last;
    // A value unlike the source's, so the check below proves the assignment overwrote the field
    // and did not merely find a matching default.
    last.m_damageType = 99;
    last = d;
    EXPECT_EQ(last.m_fDamage, 12.5f);
    EXPECT_EQ(last.m_damageType, DAMAGE_TYPE_BULLET);
    EXPECT_EQ(last.m_hitPosition.z, 3.0f);
    EXPECT_EQ(last.m_hitPart, 7u);
}

TEST(DamageData, OnlyTheExactValueTwoIsHandToHand) {
    // The type is compared as a whole, not tested as a bit mask: 6, 3 and DAMAGE_TYPE_KILL | 2 all
    // contain the bit of value 2 and still do not count.
    const struct {
        uint32_t type;
        bool h2h;
    } cases[] = {{2, true}, {6, false}, {3, false}, {0, false}, {DAMAGE_TYPE_KILL | 2, false}};
    for (const auto& c : cases) {
        DamageData d;
        d.m_damageType = c.type;
        EXPECT_EQ(d.IsHandToHand(), c.h2h) << c.type;
    }
}

TEST(AISoundData, RadiusRule) {
    // A sound must pass both limits when it has a radius of its own: in the last row 11 is well
    // inside the radius of 50 but beyond the range of 10, so a large radius never extends the
    // listener's range.
    const struct {
        float radius, distance, range;
        bool heard;
    } cases[] = {
        {-1.0f, 9.0f, 10.0f, true},   // no radius of its own
        {0.0f, 9.0f, 10.0f, true},    // below epsilon: range alone
        {5.0f, 5.0f, 10.0f, false},   // strict at the radius
        {5.0f, 4.9f, 10.0f, true},
        {-1.0f, 10.0f, 10.0f, false},  // strict at the range
        {50.0f, 11.0f, 10.0f, false},
    };
    for (const auto& c : cases) {
        AISoundData s;
        s.m_fRadius = c.radius;
        // HeardBy takes the squared distance but a plain range. For the third row that is 25
        // against a radius of 5, which lies exactly on the edge and is not heard.
        EXPECT_EQ(s.HeardBy(c.distance * c.distance, c.range), c.heard) << c.radius << " " << c.distance;
    }
    // A default record therefore falls under the range-alone rule.
    EXPECT_EQ(AISoundData().m_fRadius, -1.0f);
}

// Keeps a copy of each AI sound record it receives, so a test can inspect them once the update
// that sent them has returned. It links itself on construction and unlinks on destruction, so it
// has to be made after the message is registered and before the update that sends.
class Listener : public CEventHandler {
public:
    Listener() { LinkMsg(iMsgAISound, kAISoundMsgFormat, 0x8000); }
    ~Listener() override { UnLinkMsg(iMsgAISound); }
    void HandleEvents(const CMsg& msg) override {
        if (msg.Id == GetMsgId(iMsgAISound)) heard.push_back(*AISoundData::FromMsg(msg));
    }
    std::vector<AISoundData> heard;
};

// An init of one ".ais" effect: kind 12, carried words 0xA1B2C3D4 and 7,
// radius 5.
test::InitWriter SoundInit() {
    // Three 32-bit words at offsets 0 to 11, then the radius as a float at 12: 16 bytes, the init
    // size the type reports.
    uint8_t block[16];
    const uint32_t words[3] = {12, 0xA1B2C3D4u, 7};
    const float radius = 5.0f;
    std::memcpy(block, words, 12);
    std::memcpy(block + 12, &radius, 4);
    test::InitWriter w;
    w.Size(4.0f).Event(w.Effect(AISoundEffect::kTypeId, 1, 0, sizeof block, block), 0, 0.0f);
    return w.Flags(kVFXInitFlag_AlwaysUpdate);
}

class AISoundEffectTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        // The table's address is handed over until the close in TearDown, which is why it lives in
        // a fixture member. Memory opens before the event handler and closes after it.
        ASSERT_TRUE(_qvMemoryOpen(&memory.table));
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterAISoundMsg();
    }
    void TearDown() override {
        test::PyraTest::TearDown();  // drops every type, ".ais" too
        // Only the message is left to remove by hand, and it must go while the event handler is
        // still open.
        CEventHandler::UnRegisterMsg(iMsgAISound);
        CEventHandler::Close();
        _qvMemoryClose();
    }
    test::RecordingMemoryTable memory;
};

TEST_F(AISoundEffectTest, TypeRecordAndOneSoundFromTheEffectPosition) {
    AISoundEffect::TType& type = AISoundEffect::GetTypeRecord();
    EXPECT_STREQ(type.name, "AISound");
    // The characters ".ais" as ASCII bytes, first character highest: 2E 61 69 73.
    EXPECT_EQ(type.type, 0x2E616973u);
    EXPECT_EQ(type.flags, 1u);
    EXPECT_EQ(type.version, 1u);
    EXPECT_EQ(type.GetInitSize(), 16u);
    // One byte short of the 16 is enough for a non-null result.
    EXPECT_NE(type.CheckInit(nullptr, 15), nullptr);

    test::InitWriter w = SoundInit();
    mat44flt m;
    mat44flt_Identity(&m);
    // Elements 12 to 14 hold the translation, which the sound must report as its position because
    // nothing is attached.
    m.m[12] = 3.0f, m.m[13] = -2.0f, m.m[14] = 8.0f;

    Listener listener;
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(w), &m, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.05f);
    auto* inst = static_cast<AISoundEffect*>(seq->Events()[0].pEffectInstance);
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->HasSent());
    TFXSequencer::UpdateAll(0.05f);  // a second update sends nothing more
    ASSERT_EQ(listener.heard.size(), 1u);
    const AISoundData& s = listener.heard[0];
    EXPECT_EQ(s.m_pSource.GetPtr(), nullptr);
    EXPECT_FLOAT_EQ(s.m_position.x, 3.0f);
    EXPECT_FLOAT_EQ(s.m_position.y, -2.0f);
    EXPECT_FLOAT_EQ(s.m_position.z, 8.0f);
    EXPECT_EQ(s.m_info[0], 12u);
    EXPECT_EQ(s.m_info[1], 0xA1B2C3D4u);
    EXPECT_EQ(s.m_info[2], 7u);
    EXPECT_EQ(s.m_fRadius, 5.0f);
}

TEST_F(AISoundEffectTest, ALevelRestartLeavesOneType) {
    // SetUp has already registered once, so these are two full restarts. An entry left behind by
    // either would raise the count above 1.
    UnregisterAISoundMsg();
    RegisterAISoundMsg();
    UnregisterAISoundMsg();
    RegisterAISoundMsg();
    int32_t count = 0;
    for (int32_t i = 0; i < VFXNumEffectTypes(); ++i) count += VFXGetEffectType(i)->type == AISoundEffect::kTypeId;
    EXPECT_EQ(count, 1);
}

// Characters, their physics world and the effect types together.
class AISoundFromEntityTest : public test::PyraTestOn<test::SentientTest> {
protected:
    void SetUp() override {
        test::PyraTestOn<test::SentientTest>::SetUp();
        if (HasFatalFailure()) return;
        RegisterAISoundMsg();
    }
    void TearDown() override {
        // The sounds' instances go before their type and message.
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        // Needs the event handler, so it runs before the base teardown.
        UnregisterAISoundMsg();
        test::PyraTestOn<test::SentientTest>::TearDown();
    }
};

// Attached to an entity, the sound comes from the entity and its position,
// not from the effect's own matrix.
TEST_F(AISoundFromEntityTest, TheAttachedEntityIsTheSourceAndThePosition) {
    test::TestCharacter* c = MakeCharacter(1, {3.0f, 1.0f, -2.0f});
    ASSERT_NE(c, nullptr);
    mat44flt m;
    mat44flt_Identity(&m);
    // Far from the character's (3, 1, -2), so a position taken from the matrix would fail the
    // checks below.
    m.m[12] = 40.0f, m.m[13] = 50.0f, m.m[14] = 60.0f;
    Listener listener;
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(SoundInit()), &m, 0, {c, -1});
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->Owner(), c);
    TFXSequencer::UpdateAll(0.05f);
    TFXSequencer::UpdateAll(0.05f);
    ASSERT_EQ(listener.heard.size(), 1u);
    const AISoundData& s = listener.heard[0];
    EXPECT_EQ(s.m_pSource.GetPtr(), static_cast<Base*>(c));
    // Read after the updates, so the comparison follows the character wherever the simulation has
    // put it.
    const QvV3d at = c->GetPosition();
    EXPECT_FLOAT_EQ(s.m_position.x, at.x);
    EXPECT_FLOAT_EQ(s.m_position.y, at.y);
    EXPECT_FLOAT_EQ(s.m_position.z, at.z);
    // Ties the result to the spawn point as well, since the checks above only show that sound and
    // character agree.
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_EQ(s.m_info[0], 12u);
    EXPECT_EQ(s.m_fRadius, 5.0f);
}

}  // namespace
