// The framework's engine extensions over a started engine: LtMap2 flags and
// their nested chunk, the material record with its render objects, the
// geometry flag, the atomic record's links and clones.
#include "framework/core/graphics/frameworkplugins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/core/graphics/materialrender.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "modules/zone/zonemeshdata.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

using test::Bytes;

// Low byte first: 0x0011 becomes 11 00.
Bytes Le16(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

// The two must be different vectors, as insert does not allow a range taken from the vector it
// grows.
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A fixed field of 32 bytes. At most 31 characters are copied, so the last byte stays 0 and ends
// the text; "brick" is five letters and 27 zeros.
Bytes Name(const char* text) {
    Bytes name(32, 0);
    for (size_t i = 0; text[i] != '\0' && i < 31; ++i) name[i] = static_cast<uint8_t>(text[i]);
    return name;
}

// A framework material chunk header with the given version and tag.
Bytes MaterialHeader(uint16_t version, uint32_t tag) {
    // Sixteen bytes: version, shader flags, alpha reference, cull mode, two bytes of padding, the
    // reserved word and the tag. A render object's own data follows directly behind.
    Bytes bytes = Le16(version);
    Append(bytes, Le16(0x000C));
    bytes.push_back(0x80);  // alpha reference
    bytes.push_back(2);     // cull mode
    Append(bytes, Le16(0));
    test::PutWord(bytes, 0x12345678);
    test::PutWord(bytes, tag);
    return bytes;
}

// Attaches the framework's plug-ins to a world engine and feeds them chunks built by hand.
// SubChunk yields the payload a plug-in writes, and ReadSubChunk hands it a payload to read, so a
// test can check either direction alone or chain them.
class FrameworkPluginsTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_TRUE(TOVU::QpGeometryFlagPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUMaterialPluginAttach());
        ASSERT_TRUE(TOVU::QpTOVUAtomicPluginAttach());
        ASSERT_TRUE(TOVU::QpLtMap2PluginAttach());
        ASSERT_TRUE(ZoneMeshPluginAttach());
    }
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        // Render objects name their textures. With this dictionary current, the name "brick" in a
        // chunk leads to the texture made here.
        dictionary = QvTexDictionaryCreate();
        QvTexDictionarySetCurrent(dictionary);
        brick = QvTextureCreate(QvRasterCreate(4, 4, 32, qvRASTERTYPETEXTURE));
        QvTextureSetName(brick, "brick");
        QvTexDictionaryAddTexture(dictionary, brick);
    }
    // Materials go first, as their render objects may hold the texture. The dictionary stops being
    // current before it is destroyed, and it takes brick with it.
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(dictionary);
        test::WorldEngineTest::TearDown();
    }
    // The vector owns the material and TearDown destroys it, so a test must not destroy one it got
    // from here.
    QpMaterial* Material() { return materials.emplace_back(QpMaterialCreate()); }
    static TOVUMaterialPluginData* Data(QpMaterial* material) { return QpTOVUMaterialGetData(material); }
    // Just the plug-in's payload, without a chunk header; the sizes and offsets in the tests count
    // from its first byte.
    static Bytes MaterialChunk(QpMaterial* material) {
        return SubChunk(&materialTKList, TOVU_MATERIAL_PLUGIN_ID, material);
    }
    bool ReadMaterial(const Bytes& payload, QpMaterial* material) {
        return ReadSubChunk(&materialTKList, TOVU_MATERIAL_PLUGIN_ID, payload, material);
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }

    test::RecordingAssertHandler asserts;
    QvTexDictionary* dictionary = nullptr;
    QvTexture* brick = nullptr;
    std::vector<QpMaterial*> materials;
};

// ---------------------------------------------------------------- LtMap2

TEST_F(FrameworkPluginsTest, LtMap2FlagsRoundTripAndPickTheLightmapPipelineWhenSet) {
    // Both must exist, or the comparison of pipelines below could succeed by matching null with
    // null.
    ASSERT_NE(TOVU::QpShaderGetLightmapAtomicPipeline(), nullptr);
    ASSERT_NE(TOVU::QpShaderGetLightmapSectorPipeline(), nullptr);
    // The nested chunk: the engine's header (type, size 4, library stamp),
    // data version 0, the flags.
    Bytes lit = Written([](QvStream* s) { _qvStreamWriteVersionedChunkHeader(s, 0xC42D, 4, 0x37002, 0x2D); });
    Append(lit, Le16(0));
    Append(lit, Le16(0x0009));
    struct Case {
        uint16_t flags;
        Bytes chunk;
    };
    // Flags of 0 write no payload at all, so there is nothing to read back and the second atomic
    // keeps its starting value.
    for (const Case& c : {Case{0, {}}, Case{0x0009, lit}}) {
        QpAtomic* source = QpAtomicCreate();
        QpLtMap2AtomicSetFlags(source, c.flags);
        const Bytes chunk = SubChunk(&atomicTKList, g_QpLtMap2PluginID, source);
        EXPECT_EQ(chunk, c.chunk) << c.flags;
        QpAtomic* read = QpAtomicCreate();
        if (!c.chunk.empty()) {
            EXPECT_TRUE(ReadSubChunk(&atomicTKList, g_QpLtMap2PluginID, chunk, read));
        }
        EXPECT_EQ(QpLtMap2AtomicGetFlags(read), c.flags);
        QxPipeline* pipeline = nullptr;
        QpAtomicGetPipeline(read, &pipeline);
        // Reading nonzero flags also gives the atomic the lightmap pipeline. An atomic without
        // flags is left with none.
        EXPECT_EQ(pipeline, c.flags != 0 ? TOVU::QpShaderGetLightmapAtomicPipeline() : nullptr);
        QpAtomicDestroy(read);
        QpAtomicDestroy(source);
    }
}

TEST_F(FrameworkPluginsTest, LtMap2NestedChunksOfOtherVersionsSizesAndTypes) {
    struct Case {
        const char* what;
        Bytes payload;
        uint16_t flags;
        bool reported;
    };
    // Writes the twelve-byte header as raw words, so that a case can choose a type and size the
    // real writer would not produce.
    auto nested = [](uint32_t type, uint32_t size, const Bytes& data) {
        Bytes bytes;
        test::PutWord(bytes, type);
        test::PutWord(bytes, size);
        test::PutWord(bytes, 0x37002);
        Append(bytes, data);
        return bytes;
    };
    Bytes v1 = Le16(1);
    Append(v1, Le16(0x0011));
    // In the first case the version is reported but the flags 0x0011 still apply. Two bytes hold
    // the version and no flags, so the second leaves 0 with a report. A foreign type and a payload
    // too short for a header are passed over silently. Reading succeeds in all four.
    const Case cases[] = {
        {"data version 1 still applies", nested(0xC42D, 4, v1), 0x0011, true},
        {"short data leaves 0", nested(0xC42D, 2, Le16(0)), 0, true},
        {"another nested type leaves 0", nested(0x1234, 4, v1), 0, false},
        {"no nested chunk", Bytes{1, 2, 3}, 0, false},
    };
    for (const Case& c : cases) {
        // Keeps a report from an earlier case from being counted for this one.
        asserts.reports.clear();
        QpMaterial* material = Material();
        EXPECT_TRUE(ReadSubChunk(&materialTKList, g_QpLtMap2PluginID, c.payload, material)) << c.what;
        EXPECT_EQ(QpLtMap2MaterialGetFlags(material), c.flags) << c.what;
        // A report is expected just where the case asks for one and the build reports checks.
        EXPECT_EQ(!asserts.reports.empty(), c.reported && test::kReportsChecks) << c.what;
        if (c.reported && test::kReportsChecks) {
            ASSERT_FALSE(Warnings().empty());
            EXPECT_NE(Warnings()[0].find("Failed reading LtMap2 plugin data: probably incorrect version"),
                      std::string::npos);
        }
    }
}

TEST_F(FrameworkPluginsTest, LtMap2PipelineKindsOtherThanAtomicAndSectorAreRefused) {
    // The caller gets null and a warning that names the number it passed.
    EXPECT_EQ(CreateLightmapPipeline(0), nullptr);
    EXPECT_EQ(Warnings(), test::Reported({"CreateLightmapPipeline: unknown type (0)"}));
}

// ---------------------------------------------------------------- materials

TEST_F(FrameworkPluginsTest, BareMaterialChunkIsSixteenBytesAndReadsBack) {
    QpMaterial* material = Material();
    *Data(material) = {0x000D, 0x40, 1, 0xCAFEF00D, nullptr};
    const Bytes chunk = MaterialChunk(material);
    // Version 1, flags 0x000D, alpha reference 0x40, cull mode 1, two zero bytes, the reserved
    // word low byte first, and a tag of 0 because there is no render object.
    const Bytes expected = {1, 0, 0x0D, 0, 0x40, 1, 0, 0, 0x0D, 0xF0, 0xFE, 0xCA, 0, 0, 0, 0};
    EXPECT_EQ(chunk, expected);
    QpMaterial* read = Material();
    ASSERT_TRUE(ReadMaterial(chunk, read));
    EXPECT_EQ(Data(read)->shaderFlags, 0x000D);
    EXPECT_EQ(Data(read)->alphaRef, 0x40);
    EXPECT_EQ(Data(read)->cullMode, 1);
    EXPECT_EQ(Data(read)->reserved, 0xCAFEF00Du);
    EXPECT_EQ(Data(read)->renderObject, nullptr);
    // The shadow flags come from the same field as the shader flags, here unchanged.
    EXPECT_EQ(GetMaterialShadowFlags(read), 0x000D);
}

TEST_F(FrameworkPluginsTest, DefaultRenderObjectRoundTripsByNameAndHash) {
    Bytes chunk = MaterialHeader(1, MaterialRender::TAG_DEFAULT);
    Append(chunk, Le16(1));
    chunk.push_back(1);  // UV transform
    chunk.push_back(2);  // subtract
    // Any nonzero word announces a name. Writing uses 1, so the 7 does not survive the round trip.
    test::PutWord(chunk, 7);  // a name follows
    test::PutWord(chunk, 0xDEADBEEF);  // a stale hash, replaced on writing
    test::PutWord(chunk, 0);
    Append(chunk, Name("brick"));
    QpMaterial* material = Material();
    ASSERT_TRUE(ReadMaterial(chunk, material));
    auto* render = static_cast<MaterialRenderDefault*>(Data(material)->renderObject);
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->GetTag(), MaterialRender::TAG_DEFAULT);
    // The chunk's hash is wrong, so finding the texture shows that the name is what counts.
    EXPECT_EQ(render->texture, brick);
    EXPECT_EQ(render->flags, 1);
    EXPECT_EQ(render->blendMode, 2);

    const Bytes written = MaterialChunk(material);
    // The header's 16 bytes, then 16 of the render object's own fields and 32 of name.
    ASSERT_EQ(written.size(), 16u + 48u);
    EXPECT_EQ(test::WordAt(written, 16 + 4), 1u);
    // The stale hash has been replaced by one computed from the texture's name.
    EXPECT_EQ(test::WordAt(written, 16 + 8), CommonHash("brick"));
    EXPECT_EQ(Bytes(written.begin() + 32, written.end()), Name("brick"));
    // Written bytes read back to the same bytes.
    QpMaterial* again = Material();
    // The first chunk could not come back unchanged because of its 7 and its stale hash. What the
    // writer made itself must.
    ASSERT_TRUE(ReadMaterial(written, again));
    EXPECT_EQ(MaterialChunk(again), written);
}

TEST_F(FrameworkPluginsTest, MultipassRenderObjectRoundTripsBitExact) {
    Bytes chunk = MaterialHeader(1, MaterialRender::TAG_MULTIPASS);
    Append(chunk, Le16(1));
    chunk.push_back(0);
    chunk.push_back(2);  // passes
    // The third byte is the pass's factor: 255 for the first pass and 0x40 for the second.
    const Bytes passes[2] = {{0x01, 0, 255, 0}, {0x02, 1, 0x40, 1}};
    for (int i = 0; i < 2; ++i) {
        Append(chunk, passes[i]);
        // A pass record is 24 bytes: the four above, then the hash, the word that announces a
        // name, two scales and a zero. The first pass names brick, the second has no texture.
        test::PutWord(chunk, i == 0 ? CommonHash("brick") : 0);
        test::PutWord(chunk, i == 0 ? 1 : 0);
        test::PutReal(chunk, i == 0 ? 1.0f : 2.0f);
        test::PutReal(chunk, 1.0f);
        test::PutWord(chunk, 0);
    }
    // One name for two passes: a pass without a texture adds none to the end of the chunk.
    Append(chunk, Name("brick"));
    QpMaterial* material = Material();
    ASSERT_TRUE(ReadMaterial(chunk, material));
    auto* render = static_cast<MaterialRenderMultipass*>(Data(material)->renderObject);
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->passCount, 2);
    EXPECT_EQ(render->passes[0].texture, brick);
    EXPECT_EQ(render->passes[1].texture, nullptr);
    EXPECT_EQ(render->passes[1].factor, 0x40);
    EXPECT_EQ(render->passes[1].uScale, 2.0f);
    // 28 covers the four leading bytes and the first pass, 24 the second pass and 32 the one name:
    // 84 bytes.
    EXPECT_EQ(render->StreamSize(), (2 - 1) * 24 + 28 + 32);
    // Comparing all 100 bytes works here because the chunk was built with the right hash and a
    // name word of 1.
    EXPECT_EQ(MaterialChunk(material), chunk);
}

TEST_F(FrameworkPluginsTest, MaterialChunksThatAreSkippedOrFail) {
    Bytes plum = MaterialHeader(1, MaterialRender::TAG_MULTIPASS);
    // The pass count and the bytes that follow are chosen separately, so a chunk can claim more
    // passes than it holds.
    auto multipass = [&](uint8_t count, uint32_t passBytes, bool named) {
        Bytes bytes = plum;
        Append(bytes, Le16(1));
        bytes.push_back(0);
        bytes.push_back(count);
        Bytes record(24, 0);
        // Offset 8 is the low byte of the word that announces a name, behind four bytes and the
        // hash.
        if (named) record[8] = 1;
        while (passBytes >= 24) Append(bytes, record), passBytes -= 24;
        // Adds what is left over after the whole records. For 24 + 31 that is one record and 31
        // bytes, one short of a name.
        bytes.resize(bytes.size() + passBytes, 0);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes chunk;
        bool reads;
        const char* report;  // part of the report, or null for none
    };
    // Three passes would need 72 bytes where 48 are given. A count of 0 or 5 is refused even
    // though the bytes for it are there.
    const Case cases[] = {
        {"version 2 is skipped", MaterialHeader(2, 0x1234), true, nullptr},
        {"unknown tag", MaterialHeader(1, 0x1234), false, "unknown render-object tag 0x00001234"},
        {"no passes", multipass(0, 24, false), false, "pass count 0 is outside 1-4"},
        {"five passes", multipass(5, 5 * 24, false), false, "pass count 5 is outside 1-4"},
        {"short of its passes", multipass(3, 2 * 24, false), false, "short of its 3 passes"},
        {"name past the payload", multipass(1, 24 + 31, true), false, "lies past the render object's payload"},
    };
    for (const Case& c : cases) {
        asserts.reports.clear();
        QpMaterial* material = Material();
        *Data(material) = {0x0001, 9, 0, 5, nullptr};
        EXPECT_EQ(ReadMaterial(c.chunk, material), c.reads) << c.what;
        if (c.reads) {
            // The skipped chunk carries the flags 0x000C, so finding 0x0001 shows that none of its
            // header was applied.
            EXPECT_EQ(Data(material)->shaderFlags, 0x0001) << c.what;
        }
        const std::string report = asserts.reports.empty() ? "" : asserts.reports[0].message;
        if (c.report == nullptr || !test::kReportsChecks) {
            EXPECT_EQ(report, "") << c.what;
        } else {
            EXPECT_NE(report.find("Framework material chunk 0xC413"), std::string::npos) << c.what;
            EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ": " << report;
        }
    }
}

TEST_F(FrameworkPluginsTest, CopiedMaterialsShareOneRenderObject) {
    // Made directly, not through Material(), because the test destroys both owners itself and
    // TearDown would destroy them again.
    QpMaterial* material = QpMaterialCreate();
    auto* render = new MaterialRenderDefault;
    render->SetTexture(brick);
    // From here on the materials keep the render object alive, so the test does not delete it.
    QpTOVUMaterialSetRenderObject(material, render);
    QpMaterial* copy = QpMaterialClone(material);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Data(copy)->renderObject, render);
    QpMaterialDestroy(material);
    // Still whole after the first owner went: its texture is intact.
    EXPECT_EQ(static_cast<MaterialRenderDefault*>(Data(copy)->renderObject)->texture, brick);
    QpMaterialDestroy(copy);
}

// ---------------------------------------------------------------- geometry flags

TEST_F(FrameworkPluginsTest, GeometryFlagChunkClearsTheFlagAndIsSteppedOver) {
    QpGeometry* made = QpGeometryCreate(3, 1, 0);
    // The flag starts at 1. A geometry whose file has the chunk ends up with 0, so its mere
    // presence carries the information.
    EXPECT_EQ(QpGeometryFlagGet(made), 1u);
    // Nothing is written for the flag, so it does not survive a round trip through this writer.
    EXPECT_EQ(SubChunk(&geometryTKList, GEOMETRY_FLAG_PLUGIN_ID, made), Bytes{});
    // The content tools' sub-chunk, then the zone-mesh one behind it.
    Bytes zone(ZONE_MESH_STREAM_SIZE, 0);
    zone[0] = 0x5A;
    const Bytes flag = {9, 9, 9, 9};
    const Bytes chunk = Written([&](QvStream* s) {
        // The extension's size covers both sub-chunks, each with its twelve-byte header and its
        // payload. A wrong sum would make the reader stop early or run on.
        _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, 12 + 4 + 12 + ZONE_MESH_STREAM_SIZE, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(s, GEOMETRY_FLAG_PLUGIN_ID, 4, 0x37002, 0x2D);
        QvStreamWrite(s, flag.data(), 4);
        _qvStreamWriteVersionedChunkHeader(s, ZONE_MESH_PLUGIN_ID, ZONE_MESH_STREAM_SIZE, 0x37002, 0x2D);
        QvStreamWrite(s, zone.data(), ZONE_MESH_STREAM_SIZE);
    });
    EXPECT_TRUE(ReadBack(chunk, [&](QvStream* s) { return _qvPluginRegistryReadDataChunks(&geometryTKList, s, made); }, 0));
    EXPECT_EQ(QpGeometryFlagGet(made), 0u);
    // The 0x5A arrives just if the reader skipped exactly the flag's four bytes and met the next
    // header in the right place.
    EXPECT_EQ(SubChunk(&geometryTKList, ZONE_MESH_PLUGIN_ID, made)[0], 0x5A);
    QpGeometryDestroy(made);
}

// ---------------------------------------------------------------- atomics

TEST_F(FrameworkPluginsTest, AtomicsSyncThroughTheSceneManagerAndClonesKeepTheirLinks) {
    QpAtomic* atomic = QpAtomicCreate();
    EXPECT_EQ(atomic->object.sync, &SceneManager::AtomicSyncCallback);
    // The callback that was in place before is kept, and it must be a different one from the
    // framework's own.
    EXPECT_NE(SceneManager::GetDefaultAtomicSyncCallback(), nullptr);
    EXPECT_NE(SceneManager::GetDefaultAtomicSyncCallback(), &SceneManager::AtomicSyncCallback);

    BSPNode nodes[3];
    // Puts the atomic into three nodes, which gives it three links. The 2 is kept as insertFlags.
    for (BSPNode& node : nodes) ASSERT_TRUE(node.AddAtomic(atomic, 2));
    QpTOVUAtomicGetData(atomic)->moved = 1;
    QpTOVUAtomicGetData(atomic)->lastWorldSphere[3] = 4.5f;
    QpAtomic* clone = QpAtomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    const TOVUAtomicPluginData* data = QpTOVUAtomicGetData(clone);
    std::vector<BSPNode*> source, cloned;
    // Both lists are walked from the head, so the comparison covers the order of the nodes as well
    // as their number.
    for (const KdNodeLink* l = QpTOVUAtomicGetData(atomic)->links; l != nullptr; l = l->next) source.push_back(l->node);
    for (const KdNodeLink* l = data->links; l != nullptr; l = l->next) cloned.push_back(l->node);
    EXPECT_EQ(cloned, source);
    EXPECT_EQ(cloned.size(), 3u);
    EXPECT_EQ(data->insertFlags, 2);
    EXPECT_EQ(data->inScene, 1);
    EXPECT_EQ(data->moved, 1);
    EXPECT_EQ(data->lastWorldSphere[3], 4.5f);
    // The nodes live on the stack and hold both atomics, so both are taken out before anything is
    // destroyed. A node is empty just after the second removal.
    for (BSPNode& node : nodes) {
        node.RemoveAtomic(clone);
        node.RemoveAtomic(atomic);
        EXPECT_EQ(node.m_pObjects, nullptr);
    }
    // Removing the atomic from its last node also clears its own side of the links.
    EXPECT_EQ(QpTOVUAtomicGetData(atomic)->links, nullptr);
    QpAtomicDestroy(clone);
    QpAtomicDestroy(atomic);
}

}  // namespace
