/*
 * Follows a 32-bit collision word from its packing to its effect on moving bodies. The first tests
 * build words and the records that detailed words name, and check that a word stops resolving once
 * its record is gone. The fixture tests then put pairs of words to the filter, and after that let
 * spheres, rays and mesh triangles meet in a stepped world. The current collision id is state
 * shared by all of them, so tests that set it put it back to kNoCollisionId.
 */
#include "physics/collisionfilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/physicsproperty.h"
#include "tests/physics/physicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/configuration.h"

namespace {

using namespace PhysicsKit;
using test::AddBody;
using test::Point;

// The defaults are the neutral ones: material 31 passes any material mask, and entity 0 in a word
// means no entity, so two such words are not taken for the same entity.
uint32_t Word(uint32_t layer, uint32_t material = 31, uint32_t entity = 0) {
    return CollisionFilter::MakeFilterInfo(layer, material, entity);
}
// The word names this very record and resolves only while the record lives.
uint32_t Detailed(const CollisionQueryFilter& record) {
    return CollisionFilter::MakeDetailedFilterInfo(record);
}

TEST(CollisionFilterWords, MakeFilterInfoPacksAndMasksEveryField) {
    struct Case {
        uint32_t layer, material, entity;
        uint32_t word;
        std::vector<std::string> asserts;
    };
    // The layer takes bits 0 to 4, the material bits 5 to 9 and the entity bits 16 to 27: 13 + 31
    // * 32 = 1005 = 0x3ED. A value too large is reported and then cut to its field, so layer 32
    // becomes 0 and cannot spill into the material.
    const Case cases[] = {
        {13, 31, 0, 0x3ED, {}},
        {5, 0, 4095, 0xFFF0005, {}},
        {32, 0, 0, 0x0, {"layerId<=COLLISIONFILTER_LAYER_MASK"}},
        {1, 32, 0, 0x1, {"materialId<32"}},
        {0, 0, 4096, 0x0, {"entityId < (1<<12)"}},
        {0, 0, 0xFFFFFFFF, 0xFFF0000, {"entityId!=static_cast<TEntityID>(-1)", "entityId < (1<<12)"}},
    };
    for (const Case& c : cases) {
        test::RecordingAssertHandler asserts;
        EXPECT_EQ(CollisionFilter::MakeFilterInfo(c.layer, c.material, c.entity), c.word) << c.layer;
        std::vector<std::string> seen;
        for (const auto& r : asserts.reports) seen.push_back(r.expression);
        EXPECT_EQ(seen, test::Reported(c.asserts)) << c.layer << " " << c.material << " " << c.entity;
        if (c.layer == 32) {
            // Where checks are not reported the list is empty, and reports[0] must not be read.
            if constexpr (test::kReportsChecks) {
                EXPECT_EQ(asserts.reports[0].message,
                          "Invalid layerId 32 Note, it should not me a mask here");
            }
        }
    }
    // Getters and text of a simple word.
    const uint32_t word = Word(5, 9, 4095);
    EXPECT_EQ(CollisionFilter::GetLayer(word), 5u);
    EXPECT_EQ(CollisionFilter::GetMaterial(word), 9u);
    EXPECT_EQ(CollisionFilter::GetEntityId(word), 4095u);
    char text[64];
    CollisionFilter::FormatFilterInfo(text, sizeof text, word);
    EXPECT_STREQ(text, "Layer=5 Material=9 EntityId=4095");
    // Seven characters and the terminator fill the buffer exactly; the rest of the text is cut
    // off.
    char small[8];
    CollisionFilter::FormatFilterInfo(small, sizeof small, word);
    EXPECT_STREQ(small, "Layer=5");
}

TEST(CollisionFilterWords, DetailedWordsNameOnlyLiveRecords) {
    test::RecordingAssertHandler asserts;
    const uint32_t ignore[] = {7};
    uint32_t gone;
    {
        // Layer 4, entity 12, layer mask 0x102, material mask 0x8 and a list of one id to ignore.
        CollisionQueryFilter record(4, 12, 0x102, 0x8, ignore, 1);
        const uint32_t word = Detailed(record);
        EXPECT_EQ(word & COLLISIONFILTER_KIND_MASK, COLLISIONFILTER_DETAILED);
        EXPECT_EQ(CollisionFilter::GetQueryFilter(word), &record);
        EXPECT_EQ(CollisionFilter::GetLayer(word), 4u);
        // A record is given no material, so its word reads as 31.
        EXPECT_EQ(CollisionFilter::GetMaterial(word), 31u);
        EXPECT_EQ(CollisionFilter::GetEntityId(word), 12u);
        char text[64];
        CollisionFilter::FormatFilterInfo(text, sizeof text, word);
        EXPECT_STREQ(text, "Layer=4 Material=31 EntityId=12 (+detailed)");

        CollisionQueryFilter copy(record);
        EXPECT_NE(Detailed(copy), word) << "a copy has a word of its own";
        EXPECT_EQ(CollisionFilter::GetQueryFilter(Detailed(copy)), &copy);
        EXPECT_EQ(copy.filterInfo, record.filterInfo);
        // Kept past the end of the block, where the record dies and the word becomes stale.
        gone = word;
    }
    EXPECT_TRUE(asserts.reports.empty());
    // Neither a stale word nor one no record had resolves; each is reported.
    CollisionQueryFilter reuse(0x2, 0, nullptr, 0);
    // The generation is what tells the old word from the new one; by the slot alone, the stale
    // word would find this record.
    EXPECT_NE(Detailed(reuse), gone) << "a reused slot has a new generation";
    for (uint32_t word : {gone, 0x7FFFFFFFu, 0x40000000u}) {
        asserts.reports.clear();
        EXPECT_EQ(CollisionFilter::GetQueryFilter(word), nullptr) << std::hex << word;
        ASSERT_EQ(asserts.reports.size(), test::Reported(1));
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].expression, "pRecord");
        }
    }
    EXPECT_EQ(CollisionFilter::GetLayer(gone), 0u);
    // Simple and mask words name no record, silently.
    asserts.reports.clear();
    EXPECT_EQ(CollisionFilter::GetQueryFilter(0x3ED), nullptr);
    EXPECT_EQ(CollisionFilter::GetQueryFilter(0xC0000001), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
    // A record made without a layer is on layer 0, material 31, no entity.
    EXPECT_EQ(reuse.filterInfo, 0x3E0u);
}

// The table of live records is bounded: past its 16384 slots a record gets
// no word of its own, and its word resolves to nothing.
TEST(CollisionFilterWords, RecordsBeyondTheTableGetNoWord) {
    // Held by pointer, so the records stay in place as the vector grows and each can be freed
    // alone.
    std::vector<std::unique_ptr<CollisionQueryFilter>> records;
    for (int i = 0; i < (1 << 14); ++i)
        records.push_back(std::make_unique<CollisionQueryFilter>(0x2, 0, nullptr, 0));
    // Created after the table is full, so the one report counted below belongs to the extra
    // record.
    test::RecordingAssertHandler asserts;
    CollisionQueryFilter extra(0x2, 0, nullptr, 0);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "roomForRecord");
    }
    EXPECT_EQ(CollisionFilter::GetQueryFilter(Detailed(extra)), nullptr);
    const uint32_t last = Detailed(*records.back());
    EXPECT_EQ(CollisionFilter::GetQueryFilter(last), records.back().get());
    // Frees one slot while the extra record is still alive; the next record built gets it.
    records.pop_back();
    CollisionQueryFilter after(0x2, 0, nullptr, 0);
    EXPECT_EQ(CollisionFilter::GetQueryFilter(Detailed(after)), &after) << "a freed slot serves again";
}

// Adds nothing of its own; filter, world, manager and asserts come from the base fixture.
class CollisionFilterTest : public test::PhysicsManagerTest {};

TEST_F(CollisionFilterTest, TheGameLayerMatrix) {
    // Bit n of a layer's entry says whether it meets layer n. Layer 1 has 0x1F3B5: bit 8 is set,
    // so terrain meets objects, and bit 3 is clear, so it does not meet doors. From layer 17 on,
    // the mask is 0x1 and only layer 0 is met.
    const uint32_t masks[17] = {0xFFFFFFFF, 0x1F3B5, 0x8F3F, 0x75,   0x8B3F, 0xBB3F,
                                0x9,        0x103,   0x9BB7, 0xAB37, 0x8005, 0x335,
                                0x123,      0x223,   0x4003, 0x737,  0x10003};
    for (int layer = 0; layer < 32; ++layer)
        EXPECT_EQ(filter->GetLayerMask(layer), layer < 17 ? masks[layer] : 0x1u) << layer;
}

TEST_F(CollisionFilterTest, ThePairRule) {
    const uint32_t ignoreSeven[] = {7};
    CollisionQueryFilter hitsTerrainAndObjects(0x102, 0x8, ignoreSeven, 1);  // layers 1 and 8
    CollisionQueryFilter layerMaskZero(0, 0, nullptr, 0);
    // The player's mask 0x100 wants layer 8 and the object's mask 0x4 wants layer 2. Two records
    // meet only if each accepts the other's layer and neither ignores the other's entity.
    CollisionQueryFilter player(2, 7, 0x100, 0, nullptr, 0);
    CollisionQueryFilter objectSeesPlayer(8, 9, 0x4, 0, nullptr, 0);
    CollisionQueryFilter objectIgnoresSeven(8, 9, 0x4, 0, ignoreSeven, 1);
    CollisionQueryFilter objectOnLayerThree(3, 9, 0x4, 0, nullptr, 0);
    // The first entity has the collision id 0; "no entity" is another value.
    const uint32_t ignoreFirst[] = {0};
    CollisionQueryFilter rayIgnoresFirst(0x102, 0x8, ignoreFirst, 1);
    CollisionQueryFilter firstEntity(2, 0, 0x100, 0, nullptr, 0);
    CollisionQueryFilter objectIgnoresFirst(8, 9, 0x4, 0, ignoreFirst, 1);
    // It has no collision id, so a list that ignores id 0 must not match it.
    CollisionQueryFilter noEntity(0x100, 0, nullptr, 0);
    constexpr uint32_t kNone = kNoCollisionId;
    uint32_t staleWord;
    {
        // Every mask bit is set, so a refusal below comes from the record being gone and not from
        // its masks.
        CollisionQueryFilter gone(0xFFFFFFFF, 0xFFFFFFFF, nullptr, 0);
        staleWord = Detailed(gone);
    }
    struct Case {
        const char* what;
        uint32_t a, b;
        // Stands for the entity behind a simple word when that word meets a record; the record's
        // ignore list is compared with it.
        uint32_t currentId;
        bool enabled;
    };
    // A word with bit 31 set is a set of materials: 0x80000008 holds only material 3. It meets a
    // record when the two masks share a bit, so 0x8 against 0x10 fails.
    const Case cases[] = {
        {"terrain and object", Word(1), Word(8), kNone, true},
        {"terrain and door", Word(1), Word(3), kNone, false},
        {"one entity", Word(8, 31, 5), Word(1, 31, 5), kNone, false},
        {"no entity", Word(8), Word(8), kNone, true},
        {"layer 0 first", Word(0), Word(20), kNone, true},
        {"layer 0 second", Word(20), Word(0), kNone, true},
        {"high layers", Word(20), Word(21), kNone, false},
        {"17 and terrain", Word(17), Word(1), kNone, false},
        {"material in mask", Word(1, 3), 0x80000008, kNone, true},
        {"material not in mask", Word(1, 4), 0x80000008, kNone, false},
        {"material 31 in any mask", Word(1, 31), 0x80000000, kNone, true},
        {"record hits its layer", Detailed(hitsTerrainAndObjects), Word(8, 31, 9), kNone, true},
        {"record ignores the current id", Detailed(hitsTerrainAndObjects), Word(8, 31, 9), 7, false},
        {"record misses a layer", Detailed(hitsTerrainAndObjects), Word(3), kNone, false},
        {"record always hits layer 0", Detailed(hitsTerrainAndObjects), Word(0), kNone, true},
        {"layer mask 0 hits layer 0", Detailed(layerMaskZero), Word(0), kNone, true},
        {"layer mask 0 misses layer 1", Detailed(layerMaskZero), Word(1), kNone, false},
        {"record shares a material", Detailed(hitsTerrainAndObjects), 0x80000008, kNone, true},
        {"record shares no material", Detailed(hitsTerrainAndObjects), 0x80000010, kNone, false},
        {"word against record", Word(8), Detailed(hitsTerrainAndObjects), kNone, true},
        {"word against record, ignored", Word(8), Detailed(hitsTerrainAndObjects), 7, false},
        {"records see each other", Detailed(player), Detailed(objectSeesPlayer), kNone, true},
        {"record ignores the other's entity", Detailed(player), Detailed(objectIgnoresSeven), kNone, false},
        {"record's layer not in the other's mask", Detailed(player), Detailed(objectOnLayerThree), kNone, false},
        {"ignoring the first entity keeps the world", Detailed(rayIgnoresFirst), Word(1), kNone, true},
        {"ignoring the first entity leaves its body out", Detailed(rayIgnoresFirst), Word(8), 0, false},
        {"a record ignoring the first entity meets it not", Detailed(firstEntity), Detailed(objectIgnoresFirst), kNone,
         false},
        {"a record ignoring the first entity meets one of no entity", Detailed(noEntity), Detailed(objectIgnoresFirst),
         kNone, true},
        {"stale record first", staleWord, Word(0), kNone, false},
        {"stale record second", Word(0), staleWord, kNone, false},
    };
    for (const Case& c : cases) {
        // Set for each case, so no id is left over from the one before.
        CollisionFilter::SetCurrentCollisionId(c.currentId);
        EXPECT_EQ(filter->IsCollisionEnabled(c.a, c.b), c.enabled) << c.what;
    }
    CollisionFilter::SetCurrentCollisionId(kNoCollisionId);
    // Only the stale words were reported, and a mask word first asserts.
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
    asserts.reports.clear();
    // The order matters: a set of materials may only be the second word.
    filter->IsCollisionEnabled(0x80000008, Word(1));
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "(infoA&COLLISIONFILTER_ISMATERIALMASK_MASK)==0");
        EXPECT_EQ(asserts.reports[0].message,
                  "Attempting to collide with a set of material flags as the first param");
    }
}

// Bodies collide or pass exactly by the rule: a sphere dropped on the ground
// rests on it or falls through.
TEST_F(CollisionFilterTest, BodiesInTheWorldFollowTheRule) {
    struct Case {
        const char* what;
        uint32_t ground, sphere;
        bool rests;
    };
    // Layer 6 has the mask 0x9, which lacks terrain's bit 1. The last case uses layers that do
    // meet, so only the shared entity 5 lets the sphere through.
    const Case cases[] = {
        {"object on terrain", Word(1), Word(8), true},
        {"contact phantom layer", Word(1), Word(6), false},
        {"one entity", Word(1, 31, 5), Word(8, 31, 5), false},
    };
    for (const Case& c : cases) {
        RigidBody* ground = test::AddGround(*world, c.ground);
        RigidBody* sphere = test::AddSphere(*world, Point(0, 1, 0), 0.5f, c.sphere);
        // 1.5 s is enough for a sphere that is not held to fall well below 0.
        for (int i = 0; i < 90; ++i) manager->Step(1.0f / 60.0f);
        const float y = sphere->GetPosition().y;
        EXPECT_EQ(y > 0.0f, c.rests) << c.what << ": y " << y;
        // Both bodies leave before the next case, or its sphere would meet the old ones.
        world->RemoveEntity(sphere);
        world->RemoveEntity(ground);
    }
}

// Triangles of a collection carry words of their own, tested against rays
// and bodies.
TEST_F(CollisionFilterTest, CollectionTrianglesFollowTheRule) {
    MeshShape* mesh = test::MakeTwoTriangleMesh();
    mesh->SetCollisionFilterInfo(0, Word(1));
    // The body itself is on layer 1, so only this word of its own can let things pass through the
    // second triangle.
    mesh->SetCollisionFilterInfo(1, Word(17));
    RigidBody* terrain = AddBody(*world, mesh, Point(0, 0, 0), MOTION_FIXED, Word(1));

    WorldRayCastInput ray;
    // Without this the ray is not tested against the words of the single triangles.
    ray.enableShapeCollectionFilter = true;
    ray.filterInfo = Word(13);  // a capsule cast: meets terrain, not layer 17
    ray.from = Point(-1, 5, -2);
    ray.to = Point(-1, -5, -2);
    WorldRayCastOutput out;
    world->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.shapeKey, 0u);
    ray.from = Point(1, 5, 2);
    ray.to = Point(1, -5, 2);
    // Clears the first ray's hit, which HasHit would otherwise still return after a miss.
    out.Reset();
    world->CastRay(ray, out);
    EXPECT_FALSE(out.HasHit());

    RigidBody* onKept = test::AddSphere(*world, Point(-1, 1, -2), 0.5f, Word(8));
    RigidBody* onPassed = test::AddSphere(*world, Point(1, 1, 2), 0.5f, Word(8));
    for (int i = 0; i < 90; ++i) manager->Step(1.0f / 60.0f);
    EXPECT_GT(onKept->GetPosition().y, 0.0f);
    // The same sphere layer rests on one triangle and falls through the other, so the difference
    // comes from the triangles' words.
    EXPECT_LT(onPassed->GetPosition().y, -1.0f);
    world->RemoveEntity(onKept);
    world->RemoveEntity(onPassed);
    world->RemoveEntity(terrain);
    // The creator's reference goes last, after the body using the mesh has left the world.
    mesh->RemoveReference();
}

TEST_F(CollisionFilterTest, TheShapeCollectionTestsAndTheCurrentCollisionId) {
    MeshShape* mesh = test::MakeTwoTriangleMesh();
    mesh->SetCollisionFilterInfo(0, Word(1));
    mesh->SetCollisionFilterInfo(1, Word(17));
    // Belongs to no body in the world; it only supplies the layer 8 word for the direct calls
    // below.
    Collidable standalone(mesh, Word(8));
    CdBody whole;
    whole.shape = mesh;
    whole.rootCollidable = &standalone;
    CdBody mesh1;  // a body of a collection with no parent
    mesh1.shape = mesh;
    mesh1.shapeKey = 1;
    mesh1.rootCollidable = &standalone;

    CollisionFilter::SetCurrentCollisionId(9);
    EXPECT_TRUE(filter->IsCollisionEnabled(CollisionInput{}, whole, whole, *mesh, 0));
    // Testing a body against a collection resets the id, so the 9 set above must be gone.
    EXPECT_EQ(CollisionFilter::GetCurrentCollisionId(), kNoCollisionId);
    // Triangle 1 is on layer 17, and bit 17 is not in layer 8's mask 0x9BB7.
    EXPECT_FALSE(filter->IsCollisionEnabled(CollisionInput{}, whole, whole, *mesh, 1));
    EXPECT_TRUE(asserts.reports.empty());

    // A keyed body without a collection parent: a warning, and word 0 (layer
    // 0, which meets every layer).
    EXPECT_TRUE(filter->IsCollisionEnabled(CollisionInput{}, mesh1, whole, *mesh, 1));
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].kind, WARNING);

    // The ray-against-collection test leaves the current collision id alone.
    CollisionFilter::SetCurrentCollisionId(9);
    WorldRayCastInput ray;
    ray.filterInfo = Word(13);
    // Layer 13's mask 0x223 holds bit 1 but not bit 17, so the ray meets triangle 0 only.
    EXPECT_TRUE(filter->IsCollisionEnabled(ray, *mesh, 0));
    EXPECT_FALSE(filter->IsCollisionEnabled(ray, *mesh, 1));
    EXPECT_EQ(CollisionFilter::GetCurrentCollisionId(), 9u);
    // The id outlives the test, so it is put back for the next one.
    CollisionFilter::SetCurrentCollisionId(kNoCollisionId);
    mesh->RemoveReference();
}

}  // namespace
