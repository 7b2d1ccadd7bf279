/*
 * Checks the normal-map plug-in without drawing a picture. The NormMapTest cases run on an opened
 * engine with a texture dictionary of their own made current; they set data on materials, worlds
 * and atomics, pass it through a stream or a clone, and look at the result and at texture
 * reference counts. Texture names tie the two ends of a stream together, since a read looks them
 * up in that dictionary. The NormMapShaderTest cases use no fixture: they call the generators of
 * vertex programs, declarations and pixel shader definitions and compare what comes back with
 * tables.
 */
#include "vandre/plugin/normmap/qpnormmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/xgraphics.h"

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/normmap/qpnormmapmodule.h"
#include "vandre/plugin/normmap/xbox/normmapxbox.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/qpgeometry.h"

namespace {

using test::Bytes;
using test::PutWord;
using test::WordAt;

// Texture leaves the dictionary as sole owner, so a test's counts start at 1 and a material that
// takes the texture makes it 2. Payload and Read are the two ends of one round trip: the bytes
// from the first can be changed or cut before the second gets them.
class NormMapTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpNormMapPluginAttach()); }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        dictionary = QvTexDictionaryCreate();
        previous = QvTexDictionaryGetCurrent();
        QvTexDictionarySetCurrent(dictionary);
    }
    // Goes backwards through SetUp: the old dictionary becomes current again before this one is
    // destroyed, so the engine is not left with a current dictionary that is gone, and the base is
    // torn down last.
    void TearDown() override {
        QvTexDictionarySetCurrent(previous);
        QvTexDictionaryDestroy(dictionary);
        test::WorldEngineTest::TearDown();
    }
    // A texture in the current dictionary, which holds its first reference.
    QvTexture* Texture(const char* name) {
        QvRaster* raster = QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        return QvTexDictionaryAddTexture(dictionary, QvTextureSetName(QvTextureCreate(raster), name));
    }
    static Bytes Payload(QpMaterial* material) { return SubChunk(&materialTKList, 0x133, material); }
    static bool Read(const Bytes& payload, QpMaterial* material) {
        return ReadSubChunk(&materialTKList, 0x133, payload, material);
    }

    QvTexDictionary* dictionary = nullptr;
    QvTexDictionary* previous = nullptr;
};

TEST_F(NormMapTest, TheMaterialStreamCarriesItsFlagsAndMaps) {
    QvTexture* bumps = Texture("bumps");
    QvTexture* sky = Texture("sky");
    const uint32_t n = QvTextureStreamGetSize(bumps), m = QvTextureStreamGetSize(sky);
    QpMaterial* material = QpMaterialCreate();
    EXPECT_TRUE(Payload(material).empty());
    // An environment map alone is not streamed.
    QpNormMapMaterialSetEnvMapTexture(material, sky);
    EXPECT_TRUE(Payload(material).empty());

    QpNormMapMaterialSetNormMapTexture(material, bumps);
    QpNormMapMaterialSetEnvMapTexture(material, nullptr);
    Bytes payload = Payload(material);
    // 4 bytes of flags, 12 of chunk header and the normal map's body.
    ASSERT_EQ(payload.size(), 4 + 12 + n);
    EXPECT_EQ(WordAt(payload, 0), 0x01u);
    EXPECT_EQ(WordAt(payload, 4), 6u);  // a texture chunk

    QpNormMapMaterialSetEnvMapTexture(material, sky);
    QpNormMapMaterialSetEnvMapCoefficient(material, 0.25f);
    payload = Payload(material);
    // The environment adds 4 bytes for its coefficient and a second texture chunk of 12 + m.
    ASSERT_EQ(payload.size(), 4 + 12 + n + 4 + 12 + m);
    // 0x01 for the normal map and 0x10 for the environment map; modulation then adds 0x20, which
    // makes 0x31 below.
    EXPECT_EQ(WordAt(payload, 0), 0x11u);
    QpNormMapMaterialModulateEnvMap(material, true);
    payload = Payload(material);
    EXPECT_EQ(WordAt(payload, 0), 0x31u);

    QpMaterial* back = QpMaterialCreate();
    // Textures are matched by pointer: the read must hand out the dictionary's objects, not make
    // new ones with the same names.
    ASSERT_TRUE(Read(payload, back));
    EXPECT_EQ(QpNormMapMaterialGetNormMapTexture(back), bumps);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapTexture(back), sky);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapCoefficient(back), 0.25f);
    EXPECT_TRUE(QpNormMapMaterialIsEnvMapModulated(back));
    EXPECT_EQ(bumps->refCount, 3);  // the dictionary's and the two materials'
    QpMaterialDestroy(back);
    QpMaterialDestroy(material);
    EXPECT_EQ(bumps->refCount, 1);
    EXPECT_EQ(sky->refCount, 1);
}

TEST_F(NormMapTest, AMissingEnvironmentTextureStillSetsCoefficientAndModulation) {
    QvTexture* bumps = Texture("bumps");
    QvTexture* gone = Texture("gone");
    QpMaterial* material = QpMaterialCreate();
    QpNormMapMaterialSetNormMapTexture(material, bumps);
    QpNormMapMaterialSetEnvMapTexture(material, gone);
    QpNormMapMaterialSetEnvMapCoefficient(material, 0.5f);
    QpNormMapMaterialModulateEnvMap(material, true);
    const Bytes payload = Payload(material);
    // The material must go first, as it holds a reference to the texture. After that the
    // dictionary's is the last one, and dropping it removes the texture from the dictionary.
    QpMaterialDestroy(material);
    QvTextureDestroy(gone);  // no longer loaded: the read cannot find it

    QpMaterial* back = QpMaterialCreate();
    // A texture that cannot be found is no failure of the read: its slot stays null, and the
    // values that belong to it are still taken over.
    ASSERT_TRUE(Read(payload, back));
    EXPECT_EQ(QpNormMapMaterialGetNormMapTexture(back), bumps);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapTexture(back), nullptr);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapCoefficient(back), 0.5f);
    EXPECT_TRUE(QpNormMapMaterialIsEnvMapModulated(back));
    QpMaterialDestroy(back);
}

TEST_F(NormMapTest, FlagsWithoutTheEnabledBitLoadNothingAndATruncatedStreamFails) {
    QvTexture* bumps = Texture("bumps");
    QpMaterial* material = QpMaterialCreate();
    QpNormMapMaterialSetNormMapTexture(material, bumps);
    Bytes payload = Payload(material);
    QpMaterial* back = QpMaterialCreate();

    Bytes disabled = payload;
    // The flag word is little-endian, so its low byte comes first: 0x01 becomes 0x10, an
    // environment map without the normal-map bit. The bytes after it stay as they were.
    disabled[0] = 0x10;
    ASSERT_TRUE(Read(disabled, back));
    EXPECT_EQ(QpNormMapMaterialGetNormMapTexture(back), nullptr);
    EXPECT_EQ(Asserts().empty(), !test::kReportsChecks);  // the flag is the writer's to set

    // 2 bytes end inside the flag word; 10 give the whole word and 6 of the 12 bytes of the
    // texture's chunk header.
    for (size_t size : {size_t{2}, size_t{10}}) {
        Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(Read(cut, back)) << size;
    }
    QpMaterialDestroy(back);
    QpMaterialDestroy(material);
}

TEST_F(NormMapTest, CopiesShareTexturesAndKeepCoefficientAndFrame) {
    QvTexture* bumps = Texture("bumps");
    QvTexture* sky = Texture("sky");
    QvFrame* frame = QvFrameCreate();
    QpMaterial* material = QpMaterialCreate();
    QpNormMapMaterialSetNormMapTexture(material, bumps);
    QpNormMapMaterialSetNormMapTexture(material, bumps);  // the same: no second reference
    // One reference is the dictionary's and one the material's. Counting the repeated call would
    // give 3, and the texture would outlive its material by one reference.
    EXPECT_EQ(bumps->refCount, 2);
    QpNormMapMaterialSetEnvMapTexture(material, sky);
    QpNormMapMaterialSetEnvMapCoefficient(material, 0.75f);
    QpNormMapMaterialSetEnvMapFrame(material, frame);
    QpMaterial* copy = QpMaterialClone(material);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapCoefficient(copy), 0.75f);
    EXPECT_EQ(QpNormMapMaterialGetEnvMapFrame(copy), frame);
    EXPECT_EQ(bumps->refCount, 3);
    EXPECT_EQ(sky->refCount, 3);
    QpMaterialDestroy(copy);
    QpMaterialDestroy(material);
    QvFrameDestroy(frame);
}

TEST_F(NormMapTest, EnabledWorldsGainBinormalsStreamAndPassItToCopies) {
    models::BspWorldSpec spec;
    spec.format = 0x10 | 0x04 | 2u << 16;  // normals, two coordinate sets
    QpWorld* world = models::BspWorld(spec);
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(SubChunk(&worldTKList, 0x133, world).empty());
    QpNormMapWorldEnable(world);
    EXPECT_TRUE(QpNormMapWorldIsEnabled(world));
    const QpXboxVtxFmtDesc format = *QpXboxWorldGetVtxFmt(world);
    EXPECT_EQ(format >> qpXBVTXFMTBNTSHIFT & qpXBVTXFMTBNTMASK, 2u);  // on, for set 1
    Bytes payload = SubChunk(&worldTKList, 0x133, world);
    ASSERT_EQ(payload.size(), 4u);
    EXPECT_EQ(WordAt(payload, 0), 1u);

    QpWorld* other = models::BspWorld(spec);
    // The second world was built without binormals. Reading the one flag word must do what
    // QpNormMapWorldEnable did to the first, the change of vertex format included.
    ASSERT_TRUE(ReadSubChunk(&worldTKList, 0x133, payload, other));
    EXPECT_TRUE(QpNormMapWorldIsEnabled(other));
    EXPECT_EQ(*QpXboxWorldGetVtxFmt(other), format);
    QpWorldDestroy(other);
    QpWorldDestroy(world);
}

TEST_F(NormMapTest, AtomicsAndSectorsTakeThePipelines) {
    QpAtomic* atomic = models::StandaloneAtomic();
    ASSERT_NE(atomic, nullptr);
    EXPECT_FALSE(QpNormMapAtomicIsInitialized(atomic));
    QpNormMapAtomicInitialize(atomic, qpNORMMAPATOMICSTATICPIPELINE);
    EXPECT_TRUE(QpNormMapAtomicIsInitialized(atomic));
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    EXPECT_EQ(pipeline, QpNormMapGetAtomicPipeline());
    EXPECT_EQ(pipeline->pluginData, 1u);
    // Initialising the atomic also reaches into its geometry, whose vertex format now asks for
    // binormals.
    EXPECT_NE(*QpXboxGeometryGetVtxFmt(QpAtomicGetGeometry(atomic)) >> qpXBVTXFMTBNTSHIFT & qpXBVTXFMTBNTMASK, 0u);
    QpAtomicDestroy(atomic);

    QpWorld* world = models::BspWorld(models::BspWorldSpec{});
    std::vector<QpWorldSector*> sectors;
    QpWorldForAllWorldSectors(
        world,
        [](QpWorldSector* s, void* d) {
            static_cast<std::vector<QpWorldSector*>*>(d)->push_back(s);
            return s;
        },
        &sectors);
    // The world is not enabled yet, so this call must report and leave the sector uninitialised;
    // the same call takes effect once QpNormMapWorldEnable has run. Sectors therefore come after
    // their world.
    QpNormMapWorldSectorInitialize(sectors[0]);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "worldData->enabled != FALSE"));
    EXPECT_FALSE(QpNormMapWorldSectorIsInitialized(sectors[0]));
    QpNormMapWorldEnable(world);
    QpNormMapWorldSectorInitialize(sectors[0]);
    EXPECT_TRUE(QpNormMapWorldSectorIsInitialized(sectors[0]));
    QpWorldSectorGetPipeline(sectors[0], &pipeline);
    EXPECT_EQ(pipeline, QpNormMapGetWorldSectorPipeline());
    EXPECT_EQ(pipeline->pluginData, 0u);
    QpWorldDestroy(world);
}

TEST_F(NormMapTest, ReadAtomicsAndSectorsWithTheRightsTakeThePipelines) {
    QpAtomic* atomic = models::StandaloneAtomic();
    QpNormMapAtomicInitialize(atomic, qpNORMMAPATOMICSTATICPIPELINE);
    const Bytes bytes = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
    QpAtomicDestroy(atomic);
    QpAtomic* read = ReadBack(bytes, [](QvStream* s) { return QpAtomicStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(QpNormMapAtomicIsInitialized(read));
    QpAtomicDestroy(read);
}

TEST_F(NormMapTest, ASecondEngineOpenSharesTheShaders) {
    const uint32_t shader = _qpNormMapVertexShader(NORMMAPSPOT, true, true, 3);
    ASSERT_NE(shader, 0u);
    QxPipeline* pipeline = QpNormMapGetAtomicPipeline();
    int instance = 0;
    ASSERT_EQ(_qpNormMapOpen(&instance, 0, 0), &instance);
    EXPECT_EQ(_qpNormMapVertexShader(NORMMAPSPOT, true, true, 3), shader);
    EXPECT_EQ(QpNormMapGetAtomicPipeline(), pipeline);
    // Closes the second open. The engine's own is still in force, so the shaders and pipeline have
    // to stay.
    _qpNormMapClose(&instance, 0, 0);
    EXPECT_EQ(_qpNormMapVertexShader(NORMMAPSPOT, true, true, 3), shader);
    ASSERT_NE(_qpNormMapPixelShader(9), nullptr);
}

}  // namespace

namespace {

namespace gfx = platform::gfx;

// The programs' lengths by light kind, environment and pre-lighting, before
// the assembler's two-instruction epilogue.
TEST(NormMapShaderTest, EveryProgramOfASetHasTheSetsLength) {
    // An environment map costs 6 instructions under a directional light and 5 under the others.
    // Pre-lighting adds 1 to the directional programs, as in 12 to 13, and none to point and spot.
    const struct {
        NormMapLightKind kind;
        bool envMap, preLit;
        uint32_t length;
    } sets[] = {
        {NORMMAPDIRECTIONAL, false, false, 12}, {NORMMAPDIRECTIONAL, false, true, 13},
        {NORMMAPDIRECTIONAL, true, false, 18},  {NORMMAPDIRECTIONAL, true, true, 19},
        {NORMMAPPOINT, false, false, 19},       {NORMMAPPOINT, false, true, 19},
        {NORMMAPPOINT, true, false, 24},        {NORMMAPPOINT, true, true, 24},
        {NORMMAPSPOT, false, false, 24},        {NORMMAPSPOT, false, true, 24},
        {NORMMAPSPOT, true, false, 29},         {NORMMAPSPOT, true, true, 29},
    };
    for (const auto& s : sets)
        for (uint32_t set = 0; set < NORMMAPMAXTEXCOORDSETS; ++set) {
            const std::string text = _qpNormMapVertexProgramText(s.kind, s.envMap, s.preLit, set);
            gfx::XGBUFFER* compiled = nullptr;
            gfx::XGBUFFER* errors = nullptr;
            ASSERT_EQ(gfx::XGAssembleShader("t", text.data(), static_cast<uint32_t>(text.size()), 0, nullptr,
                                            &compiled, &errors, nullptr),
                      gfx::D3D_OK)
                << text << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
            // The low half of the first word counts the instructions, epilogue included: a plain
            // directional program of 12 gives 14 here.
            const uint32_t header = *static_cast<const uint32_t*>(compiled->GetBufferPointer());
            EXPECT_EQ((header & 0xFFFF) - gfx::kVertexEpilogueInstructions, s.length)
                << s.kind << s.envMap << s.preLit << " set " << set;
            compiled->Release();
        }
}

TEST(NormMapShaderTest, TheBinormalAndTangentFollowTheCoordinateSets) {
    uint32_t tokens[16];
    for (bool preLit : {false, true}) {
        // The argument 3 is an index and means four coordinate sets. Without pre-lighting the nine
        // tokens are the stream, registers 0 to 6 and the end.
        const uint32_t n = _qpNormMapVertexDeclaration(tokens, 3, preLit);
        ASSERT_EQ(n, preLit ? 10u : 9u);
        // The last two registers before the end token.
        EXPECT_EQ(tokens[n - 3] & 0xFF, preLit ? 6u : 5u);
        // The low byte of a token is its register. Pre-light colours take a register of their own,
        // so the binormal and tangent move up from 5 and 6 to 6 and 7.
        EXPECT_EQ(tokens[n - 2] & 0xFF, preLit ? 7u : 6u);
        EXPECT_EQ(tokens[n - 2] >> 16 & 0xFF, gfx::D3DVSDT_NORMPACKED3);
    }
}

TEST(NormMapShaderTest, PixelShadersFollowTheTableOfStagesAndModes) {
    // The shaders come in pairs, with the odd one using one combiner stage more than the even one
    // before it.
    const uint32_t combiners[NORMMAPPIXELSHADERS] = {3, 4, 3, 4, 2, 3, 3, 4, 4, 5};
    for (uint32_t i = 0; i < NORMMAPPIXELSHADERS; ++i) {
        const gfx::D3DPIXELSHADERDEF& def = _qpNormMapPixelShaderDefinition(i);
        EXPECT_EQ(def.PSCombinerCount, combiners[i]) << i;
        const bool env = i == 2 || i == 3 || i >= 6;
        // A texture stage has five bits in this word, so bits 10 to 14 are those of stage 2.
        EXPECT_EQ(def.PSTextureModes >> 10 & 0x1F,
                  env ? gfx::PS_TEXTUREMODES_DOTPRODUCT : gfx::PS_TEXTUREMODES_PASSTHRU) << i;
        EXPECT_EQ(def.PSFinalCombinerInputsEFG & gfx::PS_FINAL_FOG, env ? gfx::PS_FINAL_FOG : 0u) << i;
    }
    EXPECT_EQ(_qpNormMapPixelShaderIndex(false, true, false, false), 0u);
    EXPECT_EQ(_qpNormMapPixelShaderIndex(true, true, true, true), 9u);
    EXPECT_EQ(_qpNormMapPixelShaderIndex(true, false, true, false), 6u);  // nothing to modulate by
}

}  // namespace
