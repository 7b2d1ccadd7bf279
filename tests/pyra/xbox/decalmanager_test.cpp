// Decals: grouping by texture, the pool and its reuse, fading, following an
// entity, texture refreshes.
#include "pyra/xbox/decalmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/framework/core/entity/entityfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

using Init = DecalManager::ImpactInit;

// An impact init naming a texture, with a fade from `fadeStart`: line A
// 1 - 0.5 t, line B 2 (never the smaller), alpha in [0.1, 1].
struct ImpactData {
    uint8_t bytes[80] = {};
    // The default fade start of 100 lies beyond the ages reached in the tests that do not look at
    // fading.
    explicit ImpactData(const char* texture, float fadeStart = 100.0f) {
        const VFXGuid name = VFXName::FromText(texture);
        std::memcpy(bytes, name.u.ui8, 16);
        Put(Init::kFadeStartAt, fadeStart).Put(Init::kSizeAt, 2.0f);
        Put(Init::kColourAt, 1.0f).Put(Init::kColourAt + 4, 0.5f).Put(Init::kColourAt + 8, 0.0f);
        Put(Init::kLineAAt, 1.0f).Put(Init::kLineAAt + 4, -0.5f).Put(Init::kLineBAt, 2.0f).Put(Init::kLineBAt + 4, 0.0f);
        Put(Init::kMinAlphaAt, 0.1f).Put(Init::kMaxAlphaAt, 1.0f);
    }
    ImpactData& Put(uint32_t at, float v) {
        std::memcpy(bytes + at, &v, sizeof v);
        return *this;
    }
};

// Sets up eleven textures, t0 to t10, each with an init of the same name, and an empty manager.
// Eleven is one more than the manager has groups.
class DecalManagerTest : public test::PyraTestOn<test::EntityTest> {
protected:
    void SetUp() override {
        test::PyraTestOn<test::EntityTest>::SetUp();
        // A fatal failure in the base class ends its SetUp but not this one.
        if (HasFatalFailure()) return;
        dictionary = QvTexDictionaryCreate();
        for (int i = 0; i < 11; ++i) {
            QvTexture* t = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
            QvTextureSetName(t, ("t" + std::to_string(i)).c_str());
            QvTexDictionaryAddTexture(dictionary, t);
            textures.push_back(t);
            // The vector may move its elements while it grows. Decals keep pointers into them, so
            // inits must not change size once Add has been called.
            inits.emplace_back(("t" + std::to_string(i)).c_str());
        }
        QvTexDictionarySetCurrent(dictionary);
        decals = std::make_unique<DecalManager>();
        mat44flt_Identity(&at);
    }
    void TearDown() override {
        // The manager goes first, as its groups hold references to textures the dictionary is
        // about to destroy.
        decals.reset();
        QvTexDictionarySetCurrent(nullptr);
        if (dictionary != nullptr) QvTexDictionaryDestroy(dictionary);
        test::PyraTestOn<test::EntityTest>::TearDown();
    }
    void Add(int texture, Entity* entity = nullptr, const ImpactData* init = nullptr) {
        decals->AddDecal(textures[texture], &at, (init != nullptr ? init : &inits[texture])->bytes, entity, 0);
    }
    const DecalManager::DecalGroup& Group(int i) const { return *decals->Groups()[i]; }

    QvTexDictionary* dictionary = nullptr;
    std::vector<QvTexture*> textures;
    std::vector<ImpactData> inits;
    std::unique_ptr<DecalManager> decals;
    mat44flt at;
};

TEST_F(DecalManagerTest, DecalsGroupByTextureAndTheGroupHoldsAReference) {
    EXPECT_EQ(DecalManager::GetSingletonPtr(), decals.get());
    ASSERT_EQ(decals->Groups().size(), 10u);
    EXPECT_EQ(decals->NumFree(), 200);
    const int32_t refs = textures[3]->refCount;
    Add(3);
    Add(5);
    // Same texture, another init: joins the group, the group keeps its init.
    ImpactData other("t3");
    Add(3, nullptr, &other);
    EXPECT_EQ(Group(0).texture, textures[3]);
    EXPECT_EQ(Group(0).count, 2);
    EXPECT_EQ(Group(0).init, inits[3].bytes);
    EXPECT_EQ(Group(0).last->init, other.bytes);
    EXPECT_EQ(Group(1).texture, textures[5]);
    // One reference for the group, however many decals: two are in it here.
    EXPECT_EQ(textures[3]->refCount, refs + 1);
    EXPECT_EQ(decals->NumFree(), 197);

    // Ten textures in use: an eleventh adds nothing.
    for (int t : {0, 1, 2, 4, 6, 7, 8, 9}) Add(t);
    asserts.reports.clear();
    Add(10);
    // Eight more decals took 197 to 189. The pool still has room, so it is the lack of a free
    // group that turns the eleventh texture away.
    EXPECT_EQ(decals->NumFree(), 189);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "pOurGroup");
    }
    decals->AddDecal(nullptr, &at, inits[0].bytes, nullptr, 0);
    EXPECT_EQ(decals->NumFree(), 189);
}

TEST_F(DecalManagerTest, ThePoolReusesTheOldestDecalOfTheOldestGroup) {
    // 100, 60 and 40 decals use up the pool of 200. The updates between leave the groups at ages
    // 1.75, 0.75 and 0.25, all far from the fade start.
    for (int i = 0; i < 100; ++i) Add(0);
    decals->Update(1.0f);
    for (int i = 0; i < 60; ++i) Add(1);
    decals->Update(0.5f);
    for (int i = 0; i < 40; ++i) Add(2);
    decals->Update(0.25f);
    ASSERT_EQ(decals->NumFree(), 0);
    // Group 0 is the oldest (1.75): its front decal moves to group 3.
    Add(3);
    EXPECT_EQ(Group(0).count, 99);
    EXPECT_EQ(Group(3).count, 1);
    EXPECT_FLOAT_EQ(Group(0).age, Group(0).first->age);
    // Equal ages: the group earlier in the vector gives up its decal.
    const float age1 = Group(1).age;
    DecalManager::DecalGroup& g0 = *decals->Groups()[0];
    // Forces a tie at 0.75 by hand.
    g0.age = age1;
    Add(4);
    EXPECT_EQ(Group(0).count, 98);
    EXPECT_EQ(Group(1).count, 60);
}

TEST_F(DecalManagerTest, DecalsFadeAfterTheFadeStartAndEndAtTheMinimum) {
    ImpactData fading("t0", 1.0f);
    Add(0, nullptr, &fading);
    const DecalManager::Decal* d = Group(0).first;
    decals->Update(1.0f);  // age equal to the fade start: alpha kept
    EXPECT_EQ(d->alpha, 1.0f);
    // Age 1.5 is 0.5 past the fade start of 1: the smaller of 1 - 0.25 and 2 is 0.75.
    decals->Update(0.5f);
    EXPECT_FLOAT_EQ(d->alpha, 0.75f);
    decals->Update(1.25f);  // 1 - 0.5 x 1.75 = 0.125
    EXPECT_FLOAT_EQ(d->alpha, 0.125f);
    const int32_t refs = textures[0]->refCount;
    // The curve gives 1 - 0.5 x 1.85 = 0.075, under 0.1.
    decals->Update(0.1f);  // below the minimum: the decal ends
    EXPECT_EQ(Group(0).count, 0);
    EXPECT_EQ(decals->NumFree(), 200);
    EXPECT_EQ(Group(0).texture, textures[0]);  // the group frees at the next update
    decals->Update(0.1f);
    EXPECT_EQ(Group(0).texture, nullptr);
    EXPECT_EQ(textures[0]->refCount, refs - 1);

    // A curve that never reaches the minimum keeps its decal.
    ImpactData steady("t1", 0.0f);
    // With no slope line A holds at 1, so even age 1000 leaves the alpha above 0.1.
    steady.Put(Init::kLineAAt + 4, 0.0f);
    Add(1, nullptr, &steady);
    for (int i = 0; i < 100; ++i) decals->Update(10.0f);
    EXPECT_EQ(decals->NumFree(), 199);
}

TEST_F(DecalManagerTest, AFollowingDecalMovesWithItsEntityAndGoesWithIt) {
    Entity* crate = Make(1);
    ASSERT_NE(crate, nullptr);
    crate->SetPosition({10, 0, 0});
    // The decal sits one unit from the crate in x and y, and attaching stores that offset as
    // local: 11 - 10 = 1.
    at.m[12] = 11.0f;
    at.m[13] = 1.0f;
    Add(0, crate);
    const DecalManager::Decal* d = Group(0).first;
    EXPECT_EQ(d->attached, 1);
    EXPECT_FLOAT_EQ(d->local.m[12], 1.0f);
    crate->SetPosition({20, 5, 0});
    // Update rebuilds the world matrix from the entity's new position and the stored offset: 20 +
    // 1 and 5 + 1.
    decals->Update(0.1f);
    EXPECT_FLOAT_EQ(d->world.m[12], 21.0f);
    EXPECT_FLOAT_EQ(d->world.m[13], 6.0f);
    delete crate;
    // The entity is gone by now; the update must end the decal without reaching for it.
    decals->Update(0.1f);
    EXPECT_EQ(Group(0).count, 0);
    EXPECT_EQ(decals->NumFree(), 200);
}

TEST_F(DecalManagerTest, ARefreshKeepsGroupsWhoseTextureIsFoundAndClearsTheOthers) {
    Add(0);
    Add(0);
    Add(1);
    // Takes the texture out of the dictionary without destroying it, so the lookup misses while
    // the texture itself still exists.
    QvTexDictionaryRemoveTexture(textures[1]);
    decals->RefreshTextures();
    EXPECT_EQ(Group(0).texture, textures[0]);
    EXPECT_EQ(Group(0).count, 2);
    EXPECT_EQ(Group(1).texture, nullptr);
    EXPECT_EQ(Group(1).count, 0);
    // Group 1 empties without waiting for an update and returns its decal: 197 + 1.
    EXPECT_EQ(decals->NumFree(), 198);
    // Back in the dictionary, so that destroying it in TearDown takes this texture along.
    QvTexDictionaryAddTexture(dictionary, textures[1]);
}

}  // namespace
