// Impacts place a decal for an owned sequence and never keep an instance.
#include "pyra/src/types/teffectimpact.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxhandle.h"
#include "pyra/xbox/decalmanager.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/pyra/src/pyrafixture.h"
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
    // An impact at time 0 naming this texture, spawned on `owner` and fired.
    TFXSequencer* Fire(const char* texture, Entity* owner) {
        uint8_t data[TEffectImpact::kInitSize] = {};
        const VFXGuid name = VFXName::FromText(texture);
        std::memcpy(data, &name, sizeof name);
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".imp"), 0, 0, sizeof data, data), 0, 0.0f);
        handles.push_back(VFXSpawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), nullptr, 0, owner, -1));
        TFXSequencer* seq = handles.back().Get();
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    QvTexDictionary* dictionary = nullptr;
    QvTexture* scorch = nullptr;
    DecalManager decals;
    std::vector<VFXHandle> handles;
};

TEST_F(TEffectImpactTest, OnlyAnOwnedSequenceGetsADecalAndNoInstanceSurvives) {
    EXPECT_STREQ(VFXImpactType()->name, "Impact");
    EXPECT_EQ(VFXImpactType()->type, 0x2E696D70u);
    EXPECT_EQ(VFXImpactType()->GetInitSize(), 80u);

    TFXSequencer* alone = Fire("scorch", nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->Events()[0].pEffectInstance, nullptr);
    EXPECT_TRUE(decals.decals.empty());

    Entity* wall = Make(1);
    ASSERT_NE(wall, nullptr);
    wall->SetPosition({1, 2, 3});
    TFXSequencer* owned = Fire("scorch", wall);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->Events()[0].pEffectInstance, nullptr);
    ASSERT_EQ(decals.decals.size(), 1u);
    EXPECT_EQ(decals.decals[0].texture, scorch);
    EXPECT_EQ(decals.decals[0].entity, wall);
    EXPECT_EQ(decals.decals[0].matrix.m[13], 2.0f);
    EXPECT_EQ(decals.decals[0].impactInit, owned->Events()[0].pEffectInit);
}

TEST_F(TEffectImpactTest, AMissingTextureWarnsByNameAndPlacesNothing) {
    Entity* wall = Make(1);
    TFXSequencer* seq = Fire("soot", wall);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    EXPECT_TRUE(decals.decals.empty());
    bool warned = false;
    for (const std::string& w : Warnings()) warned |= w == "Pyra: Impact: cannot find texture 'soot'";
    EXPECT_TRUE(warned);
}

}  // namespace
