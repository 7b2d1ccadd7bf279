/*
 * Tests materials through their whole life: creation, shared ownership, cloning, streaming and the
 * pool they come from. Two plug-ins are registered before the engine starts: one keeps a word of
 * data in each material and counts live ones, the other only logs when its stream data is reached.
 * The events log shows the order in which extension data and rights callbacks run during a read.
 * Malformed chunks are built by hand, and both the live count and the pending error are checked
 * after each. The fixture resets its global state around each test, because counters, log and
 * default surface properties are shared.
 */
#include "vandre/world/qpmaterial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"

namespace {

using test::Bytes;

constexpr uint32_t userPluginId = 0xF1;
constexpr uint32_t laterPluginId = 0xF2;

// Byte offset of the plug-in's word inside a material, as returned by the registration. UserWord
// is valid only once this is no longer -1.
int32_t userOffset = -1;
int32_t liveMaterials = 0;
std::vector<std::string> events;

// Casts const away so that one helper serves the copy source and the stream writer as well as code
// that changes the word.
uint32_t& UserWord(const void* material) {
    return *reinterpret_cast<uint32_t*>(
        const_cast<uint8_t*>(static_cast<const uint8_t*>(material)) + userOffset);
}

void* Construct(void* object, int32_t, int32_t) {
    ++liveMaterials;
    // The word must start at zero, since UserSize takes any other value as data to be streamed.
    UserWord(object) = 0;
    return object;
}
void* Destruct(void* object, int32_t, int32_t) {
    --liveMaterials;
    return object;
}
void* Copy(void* dst, const void* src, int32_t, int32_t) {
    // Adding one shows that this callback made the copy: a plain memory copy of 41 would stay 41,
    // whereas a clone made through here has 42.
    UserWord(dst) = UserWord(src) + 1;
    return dst;
}
QvStream* UserRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    // Any length but the 4 bytes that UserWrite produces is refused, and a null return reports the
    // failure to the reader.
    if (length != 4 || QvStreamRead(stream, &UserWord(object), 4) != 4) return nullptr;
    return stream;
}
QvStream* UserWrite(QvStream* stream, int32_t, const void* object, int32_t, int32_t) {
    return QvStreamWrite(stream, &UserWord(object), 4);
}
// A material whose word was never set reports no data, so its size differs from that of one with a
// value.
int32_t UserSize(const void* object, int32_t, int32_t) { return UserWord(object) ? 4 : 0; }

// A plug-in after the rights, whose data marks when the reader reached it.
QvStream* LaterRead(QvStream* stream, int32_t length, void*, int32_t, int32_t) {
    events.push_back("later data");
    return QvStreamSkip(stream, static_cast<uint32_t>(length));
}
QvStream* LaterWrite(QvStream* stream, int32_t, const void*, int32_t, int32_t) {
    const uint32_t zero = 0;
    return QvStreamWrite(stream, &zero, 4);
}
// Unlike UserSize, this does not depend on the material, so written materials carry this plug-in's
// data and reading them logs an event.
int32_t LaterSize(const void*, int32_t, int32_t) { return 4; }

bool Rights(void*, int32_t, int32_t, uint32_t extraData) {
    // Logs the extra word that came with the rights, so a test can compare both its value and its
    // place among the events.
    events.push_back("rights " + std::to_string(extraData));
    return true;
}

// Stands in for loading an image: the texture is blank but has the requested name, which is enough
// to see that the reader asked for the right one.
QvTexture* ReadTextureByName(const char* name, const char*) {
    QvTexture* texture = QvTextureCreate(nullptr);
    if (texture != nullptr) QvTextureSetName(texture, name);
    return texture;
}

class QpMaterialTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        userOffset = QpMaterialRegisterPlugin(4, userPluginId, Construct, Destruct, Copy);
        ASSERT_GE(userOffset, 0);
        ASSERT_GE(QpMaterialRegisterPluginStream(userPluginId, UserRead, UserWrite, UserSize), 0);
        // The rights extension comes with the world attach.
        ASSERT_GE(QpMaterialRegisterPlugin(0, laterPluginId, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(QpMaterialRegisterPluginStream(laterPluginId, LaterRead, LaterWrite, LaterSize),
                  0);
    }

    void SetUp() override {
        liveMaterials = 0;
        events.clear();
        test::WorldEngineTest::SetUp();
        QvTextureSetReadCallBack(ReadTextureByName);
    }

    void TearDown() override {
        // Checked before the engine goes down, so a material that a test failed to destroy is
        // still counted.
        EXPECT_EQ(liveMaterials, 0);
        test::WorldEngineTest::TearDown();
        // The defaults are global and would otherwise carry over into the next test.
        _qpMaterialSetDefaultSurfaceProperties(nullptr);
    }

    // A material written in full, including its own chunk header.
    static Bytes Chunk(const QpMaterial* material) {
        return Written([&](QvStream* stream) { QpMaterialStreamWrite(material, stream); });
    }
    // Expects the material's own header in front, as Chunk produces it. Tests that build the
    // contents without that header call ReadBack with a skip of 0.
    static QpMaterial* Read(const Bytes& bytes) {
        return ReadBack(bytes, [](QvStream* stream) { return QpMaterialStreamRead(stream); });
    }
};

TEST_F(QpMaterialTest, NewMaterialIsOpaqueWhiteUntexturedWithDefaultSurface) {
    QpMaterial* material = QpMaterialCreate();
    ASSERT_NE(material, nullptr);
    const QvRGBA* color = QpMaterialGetColor(material);
    EXPECT_EQ((std::vector<int>{color->red, color->green, color->blue, color->alpha}),
              (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(QpMaterialGetTexture(material), nullptr);
    // A pointer that is not null beforehand, so finding null afterwards proves that the getter
    // wrote to it. It is never dereferenced.
    QxPipeline* pipeline = reinterpret_cast<QxPipeline*>(1);
    EXPECT_EQ(QpMaterialGetPipeline(material, &pipeline), material);
    EXPECT_EQ(pipeline, nullptr);
    const QpSurfaceProperties* props = QpMaterialGetSurfaceProperties(material);
    EXPECT_EQ((std::vector<float>{props->ambient, props->specular, props->diffuse}),
              (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(liveMaterials, 1);

    // The defaults apply to materials made after they change; null restores them.
    const QpSurfaceProperties dull = {0.25f, 0.0f, 0.5f};
    _qpMaterialSetDefaultSurfaceProperties(&dull);
    QpMaterial* second = QpMaterialCreate();
    EXPECT_EQ(second->surfaceProps.diffuse, 0.5f);
    _qpMaterialSetDefaultSurfaceProperties(nullptr);
    QpMaterial* third = QpMaterialCreate();
    EXPECT_EQ(third->surfaceProps.ambient, 1.0f);
    for (QpMaterial* m : {material, second, third}) QpMaterialDestroy(m);
}

TEST_F(QpMaterialTest, ReferencesKeepTheMaterialUntilTheLastDestroy) {
    QpMaterial* material = QpMaterialCreate();
    EXPECT_EQ(QpMaterialAddRef(material), material);
    // Destroy succeeds here although it only takes the count from 2 to 1; the object must stay
    // usable, as the colour change below shows.
    EXPECT_TRUE(QpMaterialDestroy(material));
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(liveMaterials, 1);
    const QvRGBA red = {255, 0, 0, 255};
    EXPECT_EQ(QpMaterialSetColor(material, &red), material);
    EXPECT_TRUE(QpMaterialDestroy(material));
    EXPECT_EQ(liveMaterials, 0);
}

TEST_F(QpMaterialTest, SettingTheTextureAlreadyHeldKeepsItAlive) {
    QvTexture* texture = QvTextureCreate(nullptr);
    QpMaterial* material = QpMaterialCreate();
    QpMaterialSetTexture(material, texture);
    QvTextureDestroy(texture);  // the material's reference is now the only one
    ASSERT_EQ(texture->refCount, 1);
    // The material holds the last reference. If the setter released the old texture before
    // securing the new one, the count would reach 0 and the same texture would be freed while
    // being set.
    EXPECT_EQ(QpMaterialSetTexture(material, QpMaterialGetTexture(material)), material);
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(QpMaterialGetTexture(material), texture);
    QpMaterialDestroy(material);  // releases the texture: nothing is left to leak
}

TEST_F(QpMaterialTest, CloneSharesTextureAndPipelineAndCopiesPluginData) {
    QvTexture* texture = QvTextureCreate(nullptr);
    QxPipeline pipeline = {};
    QpMaterial* source = QpMaterialCreate();
    const QvRGBA color = {1, 2, 3, 4};
    const QpSurfaceProperties props = {0.1f, 0.2f, 0.3f};
    QpMaterialSetColor(source, &color);
    QpMaterialSetSurfaceProperties(source, &props);
    QpMaterialSetTexture(source, texture);
    QpMaterialSetPipeline(source, &pipeline);
    UserWord(source) = 41;

    QpMaterial* clone = QpMaterialClone(source);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->refCount, 1);
    EXPECT_EQ(source->refCount, 1);
    EXPECT_EQ(clone->texture, texture);
    // One reference each for the test, the source and the clone.
    EXPECT_EQ(texture->refCount, 3);
    // The pipeline is shared by address and lives on this stack frame, so both materials must be
    // gone before the function returns.
    EXPECT_EQ(clone->pipeline, &pipeline);
    EXPECT_EQ(std::memcmp(&clone->color, &color, sizeof color), 0);
    EXPECT_EQ(clone->surfaceProps.specular, 0.2f);
    EXPECT_EQ(UserWord(clone), 42u);
    QpMaterialDestroy(clone);
    QpMaterialDestroy(source);
    EXPECT_EQ(texture->refCount, 1);
    QvTextureDestroy(texture);
}

TEST_F(QpMaterialTest, ChunkRoundTripKeepsColourBytesTextureAndExtensions) {
    QpMaterial* material = QpMaterialCreate();
    const QvRGBA color = {10, 20, 30, 40};
    const QpSurfaceProperties props = {0.5f, 0.25f, 0.75f};
    QpMaterialSetColor(material, &color);
    QpMaterialSetSurfaceProperties(material, &props);
    QvTexture* texture = QvTextureCreate(nullptr);
    QvTextureSetName(texture, "wood");
    QpMaterialSetTexture(material, texture);
    QvTextureDestroy(texture);
    UserWord(material) = 0xABCD;

    const Bytes bytes = Chunk(material);
    // The size function leaves out the material's own 12-byte header.
    ASSERT_EQ(bytes.size(), 12 + QpMaterialStreamGetSize(material));
    EXPECT_EQ(test::WordAt(bytes, 0), qvID_MATERIAL);
    EXPECT_EQ(test::WordAt(bytes, 12), qvID_STRUCT);
    // Four words and three floats, 7 * 4 bytes.
    EXPECT_EQ(test::WordAt(bytes, 16), 28u);
    // The record starts at 24 and the colour is its second word, stored as red, green, blue,
    // alpha.
    EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.begin() + 32), (Bytes{10, 20, 30, 40}));
    EXPECT_EQ(test::WordAt(bytes, 36), 1u);  // textured
    // The texture follows the structure directly: 24 + 28 = 52.
    EXPECT_EQ(test::WordAt(bytes, 52), qvID_TEXTURE);

    QpMaterial* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::memcmp(&read->color, &color, sizeof color), 0);
    EXPECT_EQ(read->surfaceProps.diffuse, 0.75f);
    ASSERT_NE(read->texture, nullptr);
    EXPECT_STREQ(QvTextureGetName(read->texture), "wood");
    EXPECT_EQ(UserWord(read), 0xABCDu);
    EXPECT_EQ(read->refCount, 1);
    QpMaterialDestroy(read);
    QpMaterialDestroy(material);
}

TEST_F(QpMaterialTest, RightsAreWrittenOnlyForAPipelineWithAPluginId) {
    QpMaterial* material = QpMaterialCreate();
    // Size without any pipeline, the base for the comparisons below.
    const uint32_t bare = QpMaterialStreamGetSize(material);
    QxPipeline pipeline = {};
    QpMaterialSetPipeline(material, &pipeline);
    EXPECT_EQ(QpMaterialStreamGetSize(material), bare);  // plug-in id 0: nothing

    pipeline.pluginId = 0x77;
    pipeline.pluginData = 0x1234;
    // A rights chunk adds a 12-byte header and two words, the plug-in id and its data.
    EXPECT_EQ(QpMaterialStreamGetSize(material), bare + 12 + 8);
    const Bytes bytes = Chunk(material);
    QpMaterialDestroy(material);

    QpMaterialSetStreamRightsCallBack(0x77, Rights);  // nobody has that id: no call
    QpMaterial* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    // The rights chunk is in the stream but finds no taker, and the read still succeeds and
    // reaches the later plug-in's data.
    EXPECT_TRUE(events == std::vector<std::string>{"later data"});
    QpMaterialDestroy(read);
}

TEST_F(QpMaterialTest, ReadRightsGoToTheirPluginAfterTheWholeExtension) {
    // An extension with the rights of plug-in 0xF1 (4 bytes, then 8) before
    // the later plug-in's data.
    for (uint32_t length : {4u, 8u}) {
        events.clear();
        ASSERT_GE(QpMaterialSetStreamRightsCallBack(userPluginId, Rights), 0);
        Bytes record;
        // The fourth word is 0, so the reader does not look for a texture chunk.
        for (uint32_t w : {0u, 0xFFFFFFFFu, 0u, 0u}) test::PutWord(record, w);
        for (float f : {1.0f, 1.0f, 1.0f}) test::PutReal(record, f);
        Bytes rights;
        test::PutWord(rights, userPluginId);
        if (length == 8) test::PutWord(rights, 99);
        test::ChunkStreamBuilder chunks;
        chunks.Chunk(qvID_STRUCT, record)
            .Header(qvID_EXTENSION, 12 + length + 12 + 4)
            .Chunk(qpRIGHTTORENDERID, rights)
            .ChunkU32(laterPluginId, 0);
        QpMaterial* read = ReadBack(chunks.Bytes(), [](QvStream* s) { return QpMaterialStreamRead(s); }, 0);
        ASSERT_NE(read, nullptr);
        // The rights come first in the stream, yet their callback runs last. It is held back until
        // the extension is finished, so it can rely on the other plug-ins' data being in place.
        EXPECT_EQ(events, (std::vector<std::string>{"later data", length == 8 ? "rights 99" : "rights 0"}))
            << length;
        QpMaterialDestroy(read);
    }
}

TEST_F(QpMaterialTest, BadChunksLeaveNoMaterialBehind) {
    Bytes record;
    for (uint32_t w : {0u, 0x01020304u, 0u, 1u}) test::PutWord(record, w);  // textured
    for (float f : {0.5f, 0.5f, 0.5f}) test::PutReal(record, f);

    struct Case {
        const char* name;
        Bytes bytes;
        int32_t error;
    };
    std::vector<Case> cases;
    {
        // Textured, but only other chunks follow until the stream ends.
        test::ChunkStreamBuilder b;
        // While looking for the texture the reader passes over the string and the extension, and
        // then meets the end of the stream.
        b.Chunk(qvID_STRUCT, record).ChunkU32(qvID_STRING, 0).Header(qvID_EXTENSION, 0);
        cases.push_back({"no texture chunk", b.Bytes(), E_QV_ENDOFSTREAM});
    }
    {
        test::ChunkStreamBuilder b;
        b.Header(qvID_STRUCT, 28, 0x1C03002D).Raw(record);  // version 0x37003
        cases.push_back({"structure too new", b.Bytes(), E_QV_BADVERSION});
    }
    {
        test::ChunkStreamBuilder b;
        // The header promises 28 bytes but only 10 follow.
        b.Header(qvID_STRUCT, 28).Raw(Bytes(record.begin(), record.begin() + 10));
        cases.push_back({"short structure", b.Bytes(), E_QV_ENDOFSTREAM});
    }
    for (const Case& c : cases) {
        // Clears any error from the case before, so the code compared below belongs to this read.
        PendingError();
        EXPECT_EQ(ReadBack(c.bytes, [](QvStream* s) { return QpMaterialStreamRead(s); }, 0),
                  nullptr)
            << c.name;
        // A reader that had already created the material when the fault showed up must have
        // destroyed it again.
        EXPECT_EQ(liveMaterials, 0) << c.name;
        EXPECT_EQ(PendingError().errorCode, c.error) << c.name;
    }
}

TEST_F(QpMaterialTest, LongerStructureIsReadUpToTheRecordAndTheRestSkipped) {
    Bytes record;
    // The colour word is stored low byte first, so 0x28201410 gives red 0x10, green 0x14, blue
    // 0x20 and alpha 0x28.
    for (uint32_t w : {0u, 0x28201410u, 0u, 0u}) test::PutWord(record, w);
    for (float f : {0.5f, 0.25f, 0.125f}) test::PutReal(record, f);
    // These 8 bytes make the record 36 long. If they were not skipped, the reader would take them
    // for the next chunk header.
    for (int i = 0; i < 8; ++i) record.push_back(0xEE);
    test::ChunkStreamBuilder b;
    b.Chunk(qvID_STRUCT, record).Header(qvID_EXTENSION, 0);
    QpMaterial* read = ReadBack(b.Bytes(), [](QvStream* s) { return QpMaterialStreamRead(s); }, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->color.red, 0x10);
    EXPECT_EQ(read->color.alpha, 0x28);
    EXPECT_EQ(read->surfaceProps.diffuse, 0.125f);
    QpMaterialDestroy(read);
}

TEST_F(QpMaterialTest, ChunkInfoOfAShortRecordHasUnitSurfaceProperties) {
    Bytes record;
    // Only the four words, 16 bytes, with no surface floats after them; the info must then be
    // filled with 1 instead of keeping the zeros it starts with.
    for (uint32_t w : {0u, 0x01020304u, 0u, 0u}) test::PutWord(record, w);
    test::ChunkStreamBuilder b;
    b.Chunk(qvID_STRUCT, record);
    QpMaterialChunkInfo info = {};
    int32_t bytesRead = 0;
    EXPECT_EQ(ReadBack(b.Bytes(),
                       [&](QvStream* s) { return _qpMaterialChunkInfoRead(s, &info, &bytesRead); },
                       0),
              &info);
    // The count includes the structure's header: 12 + 16.
    EXPECT_EQ(bytesRead, 28);
    EXPECT_EQ(info.color.red, 4);
    EXPECT_EQ(info.surfaceProps.ambient, 1.0f);
    EXPECT_EQ(info.surfaceProps.diffuse, 1.0f);
}

// The pool's parameters are taken when the module opens.
class QpMaterialPoolTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpMaterialSetFreeListParams(4, 0)); }
    void TearDown() override {
        test::WorldEngineTest::TearDown();
        // Done after the base teardown, because the setter refuses changes while the module is
        // open.
        QpMaterialSetFreeListParams(256, 1);
    }
};

TEST_F(QpMaterialPoolTest, ParametersSetBeforeOpenShapeThePoolAndAreRefusedAfter) {
    EXPECT_FALSE(Allocated(0x40007));  // no block reserved at open
    // The pool already exists by now, so new parameters could no longer shape it.
    EXPECT_FALSE(QpMaterialSetFreeListParams(8, 1));
    QpMaterial* material = QpMaterialCreate();
    ASSERT_NE(material, nullptr);
    // The first material makes the pool allocate its block, as none was reserved at open.
    EXPECT_TRUE(Allocated(0x30007));
    QpMaterialDestroy(material);
}

}  // namespace
