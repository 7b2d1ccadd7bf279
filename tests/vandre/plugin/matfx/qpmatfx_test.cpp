/*
 * Exercises the material-effects plug-in through its setters and getters: which slots an effect
 * type fills, what a refused call reports, how bumped textures are built, named and shared, and
 * what a clone takes over. Materials and textures made through the fixture's helpers are kept in
 * lists and destroyed in TearDown, while the engine is still up. Many expectations are reference
 * counts, and for a helper's texture the count starts at the one reference the list stands for. A
 * second fixture shrinks the data pool so that a refused allocation can be tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/driver/xbox/qvxbraster.h"

namespace {

class MatFXTest : public test::MatFXEngineTest {
protected:
    // Runs the base TearDown last, since these objects belong to the engine it takes down. A test
    // that destroys listed materials itself must also clear the list, or they would be destroyed
    // twice.
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        for (QvTexture* texture : textures) QvTextureDestroy(texture);
        test::MatFXEngineTest::TearDown();
    }
    QpMaterial* Material() {
        materials.push_back(QpMaterialCreate());
        return materials.back();
    }
    // Makes a square texture with every pixel set to one A8R8G8B8 word. The list stands for the
    // creation reference, so a texture also held by one material has a count of 2, and by that
    // material's clone as well, 3.
    QvTexture* Texture(const char* name, int32_t width = 8, uint32_t pixel = 0xFF808080) {
        textures.push_back(MakeTexture(name, width, width, pixel));
        return textures.back();
    }
    std::vector<QpMaterial*> materials;
    std::vector<QvTexture*> textures;
};

TEST_F(MatFXTest, EffectTypesGiveTheirSlots) {
    struct Case {
        uint32_t type;
        uint32_t slot0;
        uint32_t slot1;
    };
    // Types 1, 2, 4 and 5 use slot 0 alone. Type 3 combines 1 and 2, and type 6 puts 5 in slot 0
    // and 4 in slot 1, so a setter for slot type 4 can't assume slot 0.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 2}, {4, 4, 0}, {5, 5, 0}, {6, 5, 4}};
    for (const Case& c : cases) {
        QpMaterial* material = Material();
        ASSERT_EQ(QpMatFXMaterialSetEffects(material, c.type), material);
        const QpMatFXMaterialData* data = _qpMatFXMaterialGetConstData(material);
        // The record itself must start on a 16-byte boundary, wherever the pool places it.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(data->flags, c.type);
        EXPECT_EQ(data->effects[0].type, c.slot0) << c.type;
        EXPECT_EQ(data->effects[1].type, c.slot1) << c.type;
        uint32_t src = 0, dst = 0;
        // Slot type 4 gets blend modes 5 and 6 from setting the effect alone, in slot 0 for type 4
        // and in slot 1 for type 6.
        if (c.slot0 == 4 || c.slot1 == 4) {
            ASSERT_EQ(QpMatFXMaterialGetDualBlendModes(material, &src, &dst), material);
            EXPECT_EQ(src, 5u);
            EXPECT_EQ(dst, 6u);
        }
    }
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(MatFXTest, MissingSlotsAndBadTypesAreRefusedWithAReport) {
    QpMaterial* material = Material();
    // No record yet: nothing is made by a getter.
    EXPECT_EQ(QpMatFXMaterialGetEffects(material), 0u);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(material), nullptr);
    // 7 is the first value past the range. It is refused before a record is made, so the data
    // pointer is still null afterwards.
    EXPECT_EQ(QpMatFXMaterialSetEffects(material, 7), nullptr);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(material), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "flags < qpMATFXEFFECTMAX"));

    // This type has a bump slot and an environment slot, but no dual-texture or UV slot, so the
    // next three dual and UV calls must fail.
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTBUMPENV), material);
    debug.reports.clear();
    EXPECT_EQ(QpMatFXMaterialSetDualTexture(material, Texture("dual")), nullptr);
    uint32_t src = 0, dst = 0;
    EXPECT_EQ(QpMatFXMaterialGetDualBlendModes(material, &src, &dst), nullptr);
    EXPECT_EQ(QpMatFXMaterialGetUVTransformMatrices(material, nullptr, nullptr), nullptr);
    // One assertion for each of the three refused calls. The reports were cleared after the valid
    // set, so the earlier one about type 7 is not counted.
    EXPECT_EQ(Asserts().size(), test::Reported(3));
    // A refused setter must not take a reference, which leaves only the one from creation.
    EXPECT_EQ(textures.back()->refCount, 1);
    // The bump and environment setters find their slots.
    EXPECT_EQ(QpMatFXMaterialSetBumpMapCoefficient(material, 0.5f), material);
    EXPECT_EQ(QpMatFXMaterialSetEnvMapCoefficient(material, 0.25f), material);
    // The bump coefficient is stored negated: setting 0.5 stores -0.5, and the getter negates
    // again to return 0.5. Code that reads the record directly has to allow for the sign.
    EXPECT_EQ(_qpMatFXMaterialGetConstData(material)->effects[0].data.bumpMap.coefficient, -0.5f);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapCoefficient(material), 0.5f);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapCoefficient(material), 0.25f);
}

TEST_F(MatFXTest, ChangingTheTypeCleansAndTheSameTypeKeeps) {
    QpMaterial* material = Material();
    QvTexture* env = Texture("env");
    QvFrame* frame = QvFrameCreate();
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTENV), material);
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(material, env, frame, true, 0.75f), material);
    // One reference is the test's and one the material's.
    EXPECT_EQ(env->refCount, 2);
    // Setting the same type again must not reset the slot: the texture, frame, alpha flag and
    // coefficient set above all have to survive.
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTENV), material);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(material), env);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(material), frame);
    EXPECT_TRUE(QpMatFXMaterialGetEnvMapFrameBufferAlpha(material));
    EXPECT_EQ(QpMatFXMaterialGetEnvMapCoefficient(material), 0.75f);
    // Setting the texture it holds keeps exactly one reference.
    ASSERT_EQ(QpMatFXMaterialSetEnvMapTexture(material, env), material);
    EXPECT_EQ(env->refCount, 2);

    // Both types use slot 0, so the change must first release the environment texture, taking its
    // count from 2 to 1, and then leave the dual texture null.
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTDUALTEX), material);
    EXPECT_EQ(env->refCount, 1);
    EXPECT_EQ(QpMatFXMaterialGetDualTexture(material), nullptr);
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTNULL), material);
    EXPECT_NE(_qpMatFXMaterialGetConstData(material), nullptr);  // the zeroed record stays
    EXPECT_EQ(QpMatFXMaterialGetEffects(material), 0u);
    QvFrameDestroy(frame);
}

TEST_F(MatFXTest, BumpedTextureIsBuiltNamedAndShared) {
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    // The built texture is filed in the current dictionary, so one has to be set before the bump
    // map is.
    QvTexDictionarySetCurrent(dictionary);
    QvTexture* base = Texture("wall", 8, 0xFF204060);
    QvTextureSetFilterMode(base, 2);
    QpMaterial* first = Material();
    QpMaterialSetTexture(first, base);
    ASSERT_EQ(QpMatFXMaterialSetEffects(first, qpMATFXEFFECTBUMP), first);
    // Heights from a smaller image: resampled to the base's size.
    QvTexture* bump = Texture("dent", 4, 0xFF404040);
    // The bump texture is 4 wide and the base 8. The result takes its size, filter mode and colour
    // from the base, and its inverse width is 1/8, not 1/4.
    ASSERT_EQ(QpMatFXMaterialSetupBumpMap(first, bump, nullptr, 0.5f), first);
    QvTexture* bumped = QpMatFXMaterialGetBumpMapBumpedTexture(first);
    ASSERT_NE(bumped, nullptr);
    EXPECT_STREQ(QvTextureGetName(bumped), "wdaelnlt");
    EXPECT_EQ(QvRasterGetWidth(QvTextureGetRaster(bumped)), 8);
    EXPECT_EQ(QvTextureGetFilterMode(bumped), 2);
    // The base word FF204060 keeps its colour 204060, and the grey height 40 replaces the alpha
    // FF, giving 40204060.
    EXPECT_EQ(PixelOf(bumped, 3, 3), 0x40204060u);  // base colour, height as alpha
    EXPECT_EQ(_qpMatFXMaterialGetConstData(first)->effects[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    EXPECT_EQ(QvTextureGetDictionary(bumped), dictionary);

    QpMaterial* second = Material();
    QpMaterialSetTexture(second, base);
    QpMatFXMaterialSetEffects(second, qpMATFXEFFECTBUMP);
    ASSERT_EQ(QpMatFXMaterialSetBumpMapTexture(second, bump), second);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapBumpedTexture(second), bumped);
    // The second material gets the texture built for the first. The count of 2 is one for each
    // material, so the dictionary adds none.
    EXPECT_EQ(bumped->refCount, 2);

    // No bump texture: both go and the width is the base's.
    ASSERT_EQ(QpMatFXMaterialSetBumpMapTexture(second, nullptr), second);
    EXPECT_EQ(bumped->refCount, 1);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapTexture(second), nullptr);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(second)->effects[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    QvTexDictionarySetCurrent(nullptr);
    // The materials release the bumped texture while its dictionary still exists. Clearing the
    // list then keeps TearDown from destroying them again.
    for (QpMaterial* material : materials) QpMaterialDestroy(material);
    materials.clear();
    QvTexDictionaryDestroy(dictionary);
}

// Letters are taken in turn from the base and the bump name, and when one runs out the rest of the
// other follows: "ab" and "wxyz" give a, w, b, x, then yz. Without a base the bump name serves as
// both. Two names of 31 letters are cut to 15 pairs, 30 characters, which fit the 32-byte buffer
// with the terminator.
TEST_F(MatFXTest, BumpedTextureNamesInterleave) {
    struct Case {
        const char* base;
        const char* bump;
        const char* name;
    };
    const Case cases[] = {
        {"wall", "dent", "wdaelnlt"},
        {nullptr, "dent", "ddeenntt"},
        {"ab", "wxyz", "awbxyz"},
        {"abcdefghijklmnopqrstuvwxyzabcde", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoO"},
    };
    for (const Case& c : cases) {
        QvTexture* base = c.base != nullptr ? Texture(c.base) : nullptr;
        char name[32];
        _qpMatFXGenBumpedTextureName(name, base, Texture(c.bump));
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(MatFXTest, CompressedTexturesAreRefusedWithTheirTitle) {
    QpMaterial* material = Material();
    QvTexture* base = Texture("wall");
    // Marking the raster in its extension is enough to have it treated as compressed, though its
    // pixels are plain. Only the base is marked, and that alone makes the set fail.
    QvXboxRasterGetExtension(QvTextureGetRaster(base))->compressed = 1;
    QpMaterialSetTexture(material, base);
    QpMatFXMaterialSetEffects(material, qpMATFXEFFECTBUMP);
    QvTexture* bump = Texture("dent");
    EXPECT_EQ(QpMatFXMaterialSetBumpMapTexture(material, bump), nullptr);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapTexture(material), bump);  // stays stored
    EXPECT_EQ(QpMatFXMaterialGetBumpMapBumpedTexture(material), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGERROR, "Check textures 'wall' and 'dent'."));
    // The title is looked up only where checks are reported, because elsewhere the error list may
    // have no first entry to read.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Errors()[0].find("MatFX plugin (BumpMap)"), std::string::npos);
    }
}

TEST_F(MatFXTest, CopiesShareTexturesAndMatrices) {
    QpMaterial* material = Material();
    QpMaterialSetTexture(material, Texture("wall"));
    QpMatFXMaterialSetEffects(material, qpMATFXEFFECTBUMPENV);
    QpMatFXMaterialSetupBumpMap(material, Texture("dent"), nullptr, 2.0f);
    QpMatFXMaterialSetupEnvMap(material, Texture("env"), nullptr, false, 0.5f);
    QvTexture* bumped = QpMatFXMaterialGetBumpMapBumpedTexture(material);
    ASSERT_NE(bumped, nullptr);
    // Taken before cloning, so that the check below measures only what the clone adds.
    const int32_t bumpedRefs = bumped->refCount;
    materials.push_back(QpMaterialClone(material));
    QpMaterial* copy = materials.back();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QpMatFXMaterialGetEffects(copy), 3u);
    EXPECT_EQ(bumped->refCount, bumpedRefs + 1);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapCoefficient(copy), 2.0f);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(copy)->effects[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    // The environment texture was the last one made, so it is at the back of the list. Its three
    // references are the test's, the source's and the clone's.
    EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(copy), textures.back());
    EXPECT_EQ(textures.back()->refCount, 3);

    QpMaterial* uv = Material();
    QpMatFXMaterialSetEffects(uv, qpMATFXEFFECTDUALUVXFORM);
    QvMatrix matrices[2];
    // The material keeps the caller's pointers, and the clone returns the same two addresses
    // rather than copies of the matrices.
    QpMatFXMaterialSetUVTransformMatrices(uv, &matrices[0], &matrices[1]);
    materials.push_back(QpMaterialClone(uv));
    QvMatrix* base = nullptr;
    QvMatrix* dual = nullptr;
    ASSERT_EQ(QpMatFXMaterialGetUVTransformMatrices(materials.back(), &base, &dual), materials.back());
    EXPECT_EQ(base, &matrices[0]);
    EXPECT_EQ(dual, &matrices[1]);
    // A material that never had effects copies none.
    QpMaterial* plain = Material();
    materials.push_back(QpMaterialClone(plain));
    EXPECT_EQ(_qpMatFXMaterialGetConstData(materials.back()), nullptr);
}

TEST_F(MatFXTest, AtomicsAndSectorsOnlyTurnOn) {
    QpAtomic* atomic = QpAtomicCreate();
    EXPECT_FALSE(QpMatFXAtomicQueryEffects(atomic));
    EXPECT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
    // Enabling twice is accepted and leaves the effects on. The clone made below starts out
    // enabled too.
    EXPECT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
    EXPECT_TRUE(QpMatFXAtomicQueryEffects(atomic));
    QpAtomic* clone = QpAtomicClone(atomic);
    EXPECT_TRUE(QpMatFXAtomicQueryEffects(clone));
    QpAtomicDestroy(clone);
    QpAtomicDestroy(atomic);
}

class MatFXPoolTest : public test::MatFXEngineTest {
protected:
    // The pool size is set during registration, before a test makes its first material. With one
    // entry to a block, the second material's record needs a fresh allocation.
    void RegisterWorldExtensions() override {
        test::MatFXEngineTest::RegisterWorldExtensions();
        QpMatFXSetDataPoolParams(1, 1);
    }
    // The pool parameters belong to no object, so the small values would otherwise carry over to
    // later tests.
    void TearDown() override {
        QpMatFXSetDataPoolParams(128, 1);
        test::MatFXEngineTest::TearDown();
    }
};

TEST_F(MatFXPoolTest, AnExhaustedPoolLeavesTheMaterialUnchanged) {
    QpMaterial* first = QpMaterialCreate();
    QpMaterial* second = QpMaterialCreate();
    ASSERT_EQ(QpMatFXMaterialSetEffects(first, 1), first);
    // A second entry needs a new block, which the heap refuses.
    memory.allowed = 0;
    // Type 2 is valid, so the null result comes from the refused allocation alone. The material
    // must end up without a record and still report type 0.
    EXPECT_EQ(QpMatFXMaterialSetEffects(second, 2), nullptr);
    memory.allowed = -1;
    PendingError();
    EXPECT_EQ(_qpMatFXMaterialGetConstData(second), nullptr);
    EXPECT_EQ(QpMatFXMaterialGetEffects(second), 0u);
    QpMaterialDestroy(second);
    QpMaterialDestroy(first);
}

}  // namespace
