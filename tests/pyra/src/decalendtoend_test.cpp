// An impact on a moving entity, through the effect manager's frames: the
// decal it leaves follows the entity, fades and goes back to the pool.
#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectimpact.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/decalmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

using Init = DecalManager::ImpactInit;

// The owner names the entity the mark follows.
class Follow : public VFXRCBase {
public:
    explicit Follow(Entity* entity_) : entity(entity_) {}
    Entity* GetAttachEntity() override { return entity; }
    int32_t GetAttachBone() override { return -1; }
    Entity* entity;
};

class DecalEndToEndTest : public test::PyraTestOn<test::EntityTest> {
protected:
    void SetUp() override {
        test::PyraTestOn<test::EntityTest>::SetUp();
        if (HasFatalFailure()) return;
        Pyra::StartVFXManagerState();
        dictionary = QvTexDictionaryCreate();
        scorch = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
        QvTextureSetName(scorch, "scorch");
        QvTexDictionaryAddTexture(dictionary, scorch);
        QvTexDictionarySetCurrent(dictionary);
    }
    void TearDown() override {
        handles.clear();
        decals.reset();
        Pyra::StopVFXManagerState();
        QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(dictionary);
        test::PyraTestOn<test::EntityTest>::TearDown();
    }
    QvTexDictionary* dictionary = nullptr;
    QvTexture* scorch = nullptr;
    std::unique_ptr<DecalManager> decals = std::make_unique<DecalManager>();
    std::vector<VFXHandle> handles;
};

TEST_F(DecalEndToEndTest, AnImpactOnAMovingCrateLeavesAMarkThatFollowsAndFades) {
    Entity* crate = Make(1);
    ASSERT_NE(crate, nullptr);
    crate->SetPosition({5, 0, 0});
    // A scorch that fades from 0.2 s: alpha 1 - 2 t, gone below 0.1.
    uint8_t data[TEffectImpact::kInitSize] = {};
    const VFXGuid name = VFXName::FromText("scorch");
    std::memcpy(data, name.u.ui8, 16);
    const float fields[][2] = {{Init::kFadeStartAt, 0.2f}, {Init::kSizeAt, 1.0f},    {Init::kLineAAt, 1.0f},
                               {Init::kLineAAt + 4, -2.0f}, {Init::kLineBAt, 2.0f}, {Init::kMinAlphaAt, 0.1f},
                               {Init::kMaxAlphaAt, 1.0f}};
    for (const auto& f : fields) std::memcpy(data + static_cast<uint32_t>(f[0]), &f[1], 4);
    test::InitWriter w;
    w.Event(w.Effect(VFXTypeId(".imp"), 0, 0, sizeof data, data), 0, 0.0f);
    // The impact at the origin, 5 from the crate's centre.
    handles.push_back(VFXSpawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, nullptr, -1));
    ASSERT_FALSE(handles.back().IsNull());
    handles.back().SetUserObject(new Follow(crate));

    VFXManager::Update(0.05f);  // the impact fires and places the decal
    const DecalManager::DecalGroup& group = *decals->Groups()[0];
    ASSERT_EQ(group.count, 1);
    const DecalManager::Decal* mark = group.first;
    EXPECT_EQ(mark->attached, 1);
    crate->SetPosition({8, 0, 2});
    VFXManager::Update(0.05f);
    EXPECT_FLOAT_EQ(mark->world.m[12], 3.0f);
    EXPECT_FLOAT_EQ(mark->world.m[13], 0.0f);
    EXPECT_FLOAT_EQ(mark->world.m[14], 2.0f);
    EXPECT_EQ(mark->alpha, 1.0f);
    for (int i = 0; i < 4; ++i) VFXManager::Update(0.05f);  // age 0.3: fading
    EXPECT_LT(mark->alpha, 1.0f);
    EXPECT_GT(mark->alpha, 0.1f);
    for (int i = 0; i < 10 && group.count > 0; ++i) VFXManager::Update(0.05f);
    EXPECT_EQ(group.count, 0);
    EXPECT_EQ(decals->NumFree(), DecalManager::kNumDecals);
    VFXManager::Update(0.05f);
    EXPECT_EQ(group.texture, nullptr);  // the empty group lets its texture go
}

}  // namespace
