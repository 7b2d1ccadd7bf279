/*
 * Exercises the hub that gives effects their parameters and small data blocks. A 16-byte field
 * starts as a name; resolving rewrites it in place as a constant or an event index, or leaves the
 * name for a channel, and a binding made from the field is then read against a sequencer. Channels
 * live in one shared table, so the fixture resets the hub around each test. The other tests build
 * typed ids, and pack values or clone objects from linked lists into a single block.
 */
#include "pyra/src/sfxhub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"

namespace {

using test::InitWriter;
using test::kTypeA;
using test::kTypeB;

class SFXHubTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        SFXHub_Reset();
    }
    // Channels still held, such as the 19 the channel test leaves, go here.
    void TearDown() override {
        SFXHub_Reset();
        test::PyraTest::TearDown();
    }
};

uint32_t Word(const uint8_t* field, int i) {
    uint32_t v;
    std::memcpy(&v, field + 4 * i, 4);
    return v;
}

float FloatWord(const uint8_t* field, int i) {
    float v;
    std::memcpy(&v, field + 4 * i, 4);
    return v;
}

TEST_F(SFXHubTest, FieldsResolveToConstantsEventsOrChannels) {
    typeA.provides = VFXName::FromText("speed");
    // Event 0 (type A) provides "speed"; event 1 carries the fields.
    const char* names[] = {"0.5", "  12.5e1", "speed", "heat", ".25x", "x", nullptr};
    // Six names for seven slots: the last stays zero and must come back null.
    uint8_t data[16 * 7] = {};
    for (int i = 0; names[i] != nullptr; ++i) {
        const VFXGuid g = VFXName::FromText(names[i]);
        std::memcpy(data + 16 * i, g.u.ui8, 16);
    }
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f).Event(w.Effect(kTypeB, 5, 0, sizeof data, data), 0, 0.0f);
    VFXInit* init = Patched(w);
    uint8_t* fields = static_cast<uint8_t*>(init->EventData(1));
    const uint32_t offsets[] = {0, 16, 32, 48, 64, 80, 96};
    // Resolving writes into the init's own event data, so results are read there and not from
    // data.
    SFXHub_ResolveParams(init, fields, offsets, 7);
    EXPECT_EQ(Word(fields, 0), kSFXParamConstant);
    EXPECT_EQ(FloatWord(fields, 1), 0.5f);
    EXPECT_EQ(FloatWord(fields + 16, 1), 125.0f);
    EXPECT_EQ(Word(fields + 32, 0), kSFXParamEvent);
    EXPECT_EQ(Word(fields + 32, 1), 0u);
    EXPECT_EQ(VFXGuidFromBytes(fields + 48), VFXName::FromText("heat"));  // left for a channel
    // A leading number is enough: .25x gives 0.25, while x alone has none and stays a name.
    EXPECT_EQ(FloatWord(fields + 64, 1), 0.25f);
    EXPECT_EQ(VFXGuidFromBytes(fields + 80), VFXName::FromText("x"));
    EXPECT_TRUE(VFXGuidFromBytes(fields + 96).IsNull());
}

TEST_F(SFXHubTest, BindingsReadConstantsEventValuesAndChannels) {
    typeA.param = 7.0f;
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
    TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    TFXSequencer::UpdateAll(0.1f);

    uint8_t field[16] = {};
    const uint32_t constant[2] = {kSFXParamConstant, 0x40400000u};  // 3.0
    std::memcpy(field, constant, 8);
    SFXHubBinding b;
    SFXHub_BindParam(&b, field);
    EXPECT_EQ(SFXHub_GetParam(seq, 0, &b), 3.0f);

    // The second word is an event index: event 0 answers the 7.0 set in typeA.param.
    const uint32_t event[2] = {kSFXParamEvent, 0};
    std::memcpy(field, event, 8);
    SFXHub_BindParam(&b, field);
    EXPECT_EQ(SFXHub_GetParam(seq, 0, &b), 7.0f);

    const VFXGuid heat = VFXName::FromText("heat");
    SFXHubBinding c1, c2;
    SFXHub_BindParam(&c1, heat.u.ui8);
    SFXHub_BindParam(&c2, heat.u.ui8);
    ASSERT_NE(c1.channel, nullptr);
    // Binding one name twice shares the entry, so a value set through c1 is read through c2.
    EXPECT_EQ(c1.channel, c2.channel);
    c1.channel->value = 4.5f;
    EXPECT_EQ(SFXHub_GetParam(seq, 0, &c2), 4.5f);
    EXPECT_EQ(c1.channel->refs, 2);
    SFXHub_UnbindParam(&c1);
    SFXHub_UnbindParam(&c2);
    SFXHubBinding none{SFXHubBinding::kChannel, 0.0f, nullptr, -1};
    EXPECT_EQ(SFXHub_GetParam(seq, 0, &none), 0.0f);
    // An unknown kind reads 0, not the 1.0 stored beside it.
    SFXHubBinding odd{7, 1.0f, nullptr, -1};
    EXPECT_EQ(SFXHub_GetParam(seq, 0, &odd), 0.0f);
}

TEST_F(SFXHubTest, TwentyChannelsThenNoneUntilReleasedFromTheTop) {
    SFXHubChannel* channels[20];
    char name[8];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "c%d", i);
        channels[i] = SFXHub_AcquireChannel(VFXName::FromText(name));
        ASSERT_NE(channels[i], nullptr) << i;
    }
    // A full table refuses before any name is looked up.
    EXPECT_EQ(SFXHub_AcquireChannel(VFXName::FromText("c21")), nullptr);
    EXPECT_EQ(SFXHub_AcquireChannel(VFXName::FromText("c3")), nullptr);  // even a name present
    EXPECT_EQ(SFXHub_AcquireChannel(VFXGuid{}), nullptr);
    SFXHub_ReleaseChannel(channels[5]);  // not the top: still full
    EXPECT_EQ(SFXHub_AcquireChannel(VFXName::FromText("c21")), nullptr);
    // Releasing the top entry makes room again, and the search from the front finds slot 5 before
    // 19.
    SFXHub_ReleaseChannel(channels[19]);
    SFXHubChannel* reused = SFXHub_AcquireChannel(VFXName::FromText("c21"));
    EXPECT_EQ(reused, channels[5]);  // the first free entry
    EXPECT_EQ(reused->refs, 1);
}

TEST_F(SFXHubTest, TypedValuesCarryACodeInWordThree) {
    VFXGuid src = VFXName::FromText("abc"), out;
    SFXHub_MakeTypedValue(&out, &src, 42u);
    EXPECT_EQ(out.u.ui32[0], src.u.ui32[0]);
    EXPECT_EQ(out.u.ui32[3], 42u);
    // The code overwrites word 3, so a source already using that word is reported.
    src.u.ui32[3] = 1;
    SFXHub_MakeTypedValue(&out, &src, 42u);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"src->u.ui32[3] == 0"}));
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
    VFXInit* init = Patched(w);
    TFXSequencer* a = TFXSequencer::Create(init);
    TFXSequencer* b = TFXSequencer::Create(init);
    EXPECT_NE(a->serial, b->serial);
    TFXSequencer::Destroy(a);
    TFXSequencer::Destroy(b);
}

TEST_F(SFXHubTest, PackedDataKeepsItemsByTypeId) {
    const uint32_t four = 0x11223344u;
    const float twelve[3] = {1.0f, 2.0f, 3.0f};
    uint8_t sixtyFour[64];
    for (int i = 0; i < 64; ++i) sixtyFour[i] = static_cast<uint8_t>(i);
    // Built from the tail, since each node points at the next; the list runs n1, n2, skipped, n3.
    const SFXPackedNode n3{0x3000000u | 64, 64, sixtyFour, nullptr};
    const SFXPackedNode skipped{9, 4, nullptr, &n3};
    const SFXPackedNode n2{2, 12, twelve, &skipped};
    const SFXPackedNode n1{1, 4, &four, &n2};
    void* block = SFXHub_BuildPackedData(&n1);
    ASSERT_NE(block, nullptr);
    uint32_t header[2];
    std::memcpy(header, block, 8);
    // The node without data is not counted. The next word packs the first item, id 1 in the low 24
    // bits and size 4 in the top byte: 0x04000001.
    EXPECT_EQ(header[0], 3u);
    EXPECT_EQ(header[1], 1u | (4u << 24));
    float got[3] = {};
    EXPECT_TRUE(SFXHub_GetPackedItem(block, 2, got, 12));
    EXPECT_EQ(got[2], 3.0f);
    uint8_t bytes[64] = {};
    EXPECT_TRUE(SFXHub_GetPackedItem(block, 64, bytes, 64));  // the id is kept to 24 bits
    EXPECT_EQ(bytes[63], 63);
    const float other[3] = {7.0f, 8.0f, 9.0f};
    EXPECT_TRUE(SFXHub_SetPackedItem(block, 2, other, 12));
    EXPECT_TRUE(SFXHub_GetPackedItem(block, 2, got, 12));
    EXPECT_EQ(got[0], 7.0f);
    // Id 9 had no data and was not stored, so it fails quietly; asking 8 bytes of a 12-byte item
    // fails with a report.
    EXPECT_FALSE(SFXHub_GetPackedItem(block, 9, got, 4));
    EXPECT_FALSE(SFXHub_GetPackedItem(block, 2, got, 8));  // another size
    EXPECT_EQ(asserts.Expressions(), test::Reported({"size == stored"}));
    // Storing the list again copies its values over the items, undoing the 7.0 set above.
    SFXHub_StorePackedList(block, &n1);
    EXPECT_TRUE(SFXHub_GetPackedItem(block, 2, got, 12));
    EXPECT_EQ(got[0], 1.0f);
    SFXHub_FreePackedData(block);
}

// Copies keep the same counter pointer, so originals and clones add to one count when destroyed.
class Scalar : public SFXTypedObject {
public:
    Scalar(uint32_t id_, float v, int* destroyed) : SFXTypedObject(id_), value(v), m_destroyed(destroyed) {}
    Scalar(const Scalar&) = default;
    ~Scalar() override { ++*m_destroyed; }
    uint32_t GetSize() const override { return sizeof(Scalar); }
    SFXTypedObject* CloneInto(void* memory) const override { return new (memory) Scalar(*this); }
    void Get(void* out) const override { std::memcpy(out, &value, 4); }
    void Set(const void* in) override { std::memcpy(&value, in, 4); }
    float value;

private:
    int* m_destroyed;
};

TEST_F(SFXHubTest, TypedObjectsAreCopiedIntoOneBlock) {
    // Declared before the objects, whose destructors still write to it as the test returns.
    int destroyed = 0;
    Scalar a(1, 1.5f, &destroyed), b(2, 2.5f, &destroyed);
    a.next = &b;
    SFXTypedObject* block = nullptr;
    ASSERT_TRUE(SFXHub_BuildTypedObjects(&block, &a));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    SFXTypedObject* copy = SFXHub_FindTypedObject(block, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->psrc, &b);
    EXPECT_EQ(copy->next, nullptr);
    float v = 0.0f;
    copy->Get(&v);
    EXPECT_EQ(v, 2.5f);
    EXPECT_EQ(SFXHub_FindTypedObject(block, 3), nullptr);
    EXPECT_FALSE(SFXHub_BuildTypedObjects(&block, &a));  // must be empty
    // Freeing destroys the two clones and clears the pointer; a and b still live, so the count is
    // 2.
    SFXHub_FreeTypedObjects(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(destroyed, 2);
}

}  // namespace
