// Impacts place a decal for an owned sequence and never keep an instance.
#include "pyra/src/types/teffectimpact.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/xbox/decalmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

using test::InitWriter;

class TEffectImpactTest : public test::PyraTestOn<test::EntityTest> {
protected:
    void SetUp() override {
        test::PyraTestOn<test::EntityTest>::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXImpactType()));
        dictionary = QvTexDictionaryCreate();
        ASSERT_NE(dictionary, nullptr);
        scorch = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
        QvTextureSetName(scorch, "scorch");
        QvTexDictionaryAddTexture(dictionary, scorch);
        QvTexDictionarySetCurrent(dictionary);
    }
    void TearDown() override {
        QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(dictionary);
        test::PyraTestOn<test::EntityTest>::TearDown();
    }
    // An impact at time 0 naming this texture, spawned on `owner`, given
    // `link` as its user object (when not null) and fired.
    TFXSequencer* Fire(const char* texture, Entity* owner, VFXRCBase* link = nullptr) {
        uint8_t data[TEffectImpact::kInitSize] = {};
        const VFXGuid name = VFXName::FromText(texture);
        std::memcpy(data, &name, sizeof name);
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".imp"), 0, 0, sizeof data, data), 0, 0.0f);
        handles.push_back(VFXSpawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, owner, -1));
        TFXSequencer* seq = handles.back().Get();
        if (seq == nullptr) return nullptr;
        if (link != nullptr) handles.back().SetUserObject(link);
        TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    QvTexDictionary* dictionary = nullptr;
    QvTexture* scorch = nullptr;
    DecalManager decals;
    std::vector<VFXHandle> handles;
};

// What an owner hands a running effect: the entity and bone it names.
class EntityLink : public VFXRCBase {
public:
    EntityLink(Entity* entity_, int32_t bone_) : entity(entity_), bone(bone_) {}
    Entity* GetAttachEntity() override { return entity; }
    int32_t GetAttachBone() override { return bone; }
    Entity* entity;
    int32_t bone;
};

TEST_F(TEffectImpactTest, OnlyASequenceWithAUserObjectGetsADecalAndNoInstanceSurvives) {
    EXPECT_STREQ(VFXImpactType()->name, "Impact");
    EXPECT_EQ(VFXImpactType()->type, 0x2E696D70u);
    EXPECT_EQ(VFXImpactType()->GetInitSize(), 80u);

    Entity* wall = Make(1);
    ASSERT_NE(wall, nullptr);
    wall->SetPosition({1, 2, 3});
    // Neither a free sequence nor one merely attached to an entity has an
    // owner that could name the decal's entity.
    for (Entity* attachedTo : {static_cast<Entity*>(nullptr), wall}) {
        TFXSequencer* seq = Fire("scorch", attachedTo);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    }
    EXPECT_EQ(decals.NumFree(), DecalManager::kNumDecals);

    // The base user object names no entity and bone -1: a mark that stays put.
    TFXSequencer* unattached = Fire("scorch", nullptr, new VFXRCBase);
    ASSERT_NE(unattached, nullptr);
    EXPECT_EQ(unattached->Events()[0].pEffectInstance, nullptr);
    const DecalManager::DecalGroup& group = *decals.Groups()[0];
    ASSERT_EQ(group.count, 1);
    EXPECT_EQ(group.first->attached, 0);

    TFXSequencer* owned = Fire("scorch", wall, new EntityLink(wall, 3));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->Events()[0].pEffectInstance, nullptr);
    ASSERT_EQ(group.count, 2);
    EXPECT_EQ(group.texture, scorch);
    EXPECT_EQ(group.last->entity.Get(), wall);
    EXPECT_EQ(group.last->world.m[13], 2.0f);
    EXPECT_EQ(group.last->init, owned->Events()[0].pEffectInit);
}

TEST_F(TEffectImpactTest, AMissingTextureWarnsByNameAndPlacesNothing) {
    Entity* wall = Make(1);
    TFXSequencer* seq = Fire("soot", wall, new EntityLink(wall, 0));
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    EXPECT_EQ(decals.NumFree(), DecalManager::kNumDecals);
    bool warned = false;
    for (const std::string& w : Warnings()) warned |= w == "Pyra: Impact: cannot find texture 'soot'";
    EXPECT_EQ(warned, test::kReportsChecks);
}

}  // namespace
