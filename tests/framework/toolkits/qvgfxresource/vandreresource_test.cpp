// The graphics resource handler: its nine type names, worlds, clumps and
// atomics read chunk by chunk, refused chunks and unloads by type name.
#include "framework/toolkits/qvgfxresource/vandreresource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/recording.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/meshresource.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvtexstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

using test::Bytes;

// Joins chunks in the given order, the order in which the handler meets them in the stream.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs the handler on a started world engine. Objects a test receives are its own to unload, as
// the base fixture fails on leaked blocks.
class VandreResourceTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    void TearDown() override {
        ReportInit();
        test::WorldEngineTest::TearDown();
    }

    Bytes WorldBytes() { return models::BspWorldBytes(models::BspWorldSpec{}); }
    // The clump is destroyed once written, so what a test later loads comes from the bytes alone.
    Bytes ClumpBytes() {
        QpClump* clump = models::UnitCubeClump();
        Bytes bytes = models::MeshResourceBytes(clump);
        QpClumpDestroy(clump);
        return bytes;
    }
    Bytes AtomicBytes() {
        QpAtomic* atomic = models::StandaloneAtomic();
        Bytes bytes = Written([&](QvStream* s) { QpAtomicStreamWrite(atomic, s); });
        QpAtomicDestroy(atomic);
        return bytes;
    }

    // Loads `size` bytes (all by default) and reads the word that follows
    // them, to show that the load consumed exactly its resource.
    void* Load(const char* type, Bytes bytes, uint32_t* after, uint32_t size = UINT32_MAX) {
        // UINT32_MAX stands for the full length. It is taken before the marker word is appended,
        // so the marker lies just outside the declared size.
        const uint32_t length = size == UINT32_MAX ? static_cast<uint32_t>(bytes.size()) : size;
        // The bytes came in by value, so the caller's copy does not gain the marker.
        test::PutWord(bytes, 0xFEEDF00D);
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        void* object = handler.Load("thing", type, "maps\\demo\\", stream, length, nullptr);
        *after = 0;
        // A short read puts 0 back, so a partly filled word cannot pass for the marker.
        if (QvStreamRead(stream, after, 4) != 4) *after = 0;
        QvStreamClose(stream, nullptr);
        return object;
    }

    test::RecordingReportTarget reports;
    test::RecordingAssertHandler asserts;
    CVandreResource handler;
};

// Relies on the loaded objects beginning with a QvObject, whose type field tells them apart.
uint8_t TypeOf(const void* object) { return static_cast<const QvObject*>(object)->type; }

TEST(VandreResourceRegistry, RegistersItsNineTypeNamesWhileItLives) {
    test::RecordingAssertHandler asserts;
    {
        // The inner scope ends the handler's life, so the second loop can check that no name still
        // leads to it.
        CVandreResource handler;
        for (const char* name : CVandreResource::TypeNames)
            EXPECT_EQ(CResourceHandler::FindHandler(name), &handler) << name;
    }
    for (const char* name : CVandreResource::TypeNames) EXPECT_EQ(CResourceHandler::FindHandler(name), nullptr) << name;
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(VandreResourceTest, ReadsTheObjectOfTheLastReadChunkAndSkipsOthers) {
    // 0x1C has no reader here: it is skipped in every build.
    const Bytes other = test::ChunkStreamBuilder().Chunk(0x1C, {1, 2, 3, 4, 5}).Bytes();
    struct Case {
        const char* name;
        const char* type;
        Bytes bytes;
        uint8_t objectType;
    };
    // The last case shows that the result is the last object read, not whatever the final chunk
    // held: a skipped chunk behind the world does not turn the answer into null.
    const Case cases[] = {
        {"world", "qvID_WORLD", WorldBytes(), qpWORLDOBJECTTYPE},
        {"clump", "qvID_CLUMP", ClumpBytes(), qpCLUMPOBJECTTYPE},
        {"atomic after a skipped chunk", "qvID_ATOMIC", Cat({other, AtomicBytes()}), qpATOMICOBJECTTYPE},
        // The clump goes: the fixture fails on a leaked block.
        {"atomic after a clump", "qvID_ATOMIC", Cat({ClumpBytes(), AtomicBytes()}), qpATOMICOBJECTTYPE},
        {"skipped chunk after a world", "qvID_WORLD", Cat({WorldBytes(), other}), qpWORLDOBJECTTYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t after = 0;
        void* object = Load(c.type, c.bytes, &after);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(TypeOf(object), c.objectType);
        // The marker comes next only if the load stopped exactly at the end of its resource,
        // skipped chunks included.
        EXPECT_EQ(after, 0xFEEDF00Du);
        EXPECT_TRUE(handler.Unload(c.type, object));
    }
    EXPECT_EQ(reports.Text(), "");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(VandreResourceTest, RefusedResourcesAnswerNullAndNameTheResource) {
    Bytes world = WorldBytes();
    Bytes shortWorld = world;
    // Bytes 4 to 7 of a chunk header hold the payload size, lowest byte first, so 20 goes into the
    // first and the other three become 0. The rest of the world's bytes stay behind it.
    shortWorld[4] = 20;  // the world chunk's payload is cut to 20 bytes of its body
    shortWorld[5] = shortWorld[6] = shortWorld[7] = 0;
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        // An empty text means that the load must answer null without any report.
        const char* report;
    };
    // The size case keeps all the world's bytes but declares one fewer, so the refusal comes from
    // the declared size and not from the end of the stream. In the last case a world has already
    // been read when the second fails, and it must be destroyed too.
    const Case cases[] = {
        {"no bytes", {}, 0, ""},
        {"only skipped chunks", test::ChunkStreamBuilder().Chunk(0x1C, {1}).Bytes(), UINT32_MAX, ""},
        {"half a header", Bytes(6, 0), UINT32_MAX, "a chunk header cannot be read"},
        {"a chunk past the size", world, static_cast<uint32_t>(world.size() - 1),
         "a chunk runs past the resource's size"},
        {"a world that cannot be read", shortWorld, UINT32_MAX, "a chunk's object cannot be read"},
        {"a good world, then one that cannot be read", Cat({world, shortWorld}), UINT32_MAX,
         "a chunk's object cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.writes.clear();
        // Emptied but not compared, so a refused read may raise assertions here without failing
        // the test.
        asserts.reports.clear();
        uint32_t after = 0;
        EXPECT_EQ(Load("qvID_WORLD", c.bytes, &after, c.size), nullptr);
        if (c.report[0] == '\0')
            EXPECT_EQ(reports.Text(), "");
        else
            EXPECT_NE(reports.Text().find(std::string("qvID_WORLD thing (maps\\demo\\): ") + c.report),
                      std::string::npos)
                << reports.Text();
    }
}

TEST_F(VandreResourceTest, UnloadDestroysOnlyWhatItsTypeNames) {
    uint32_t after = 0;
    void* world = Load("qvID_WORLD", WorldBytes(), &after);
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(handler.Unload("qvID_ATOMIC", world));  // not an atomic: left alone
    EXPECT_NE(reports.Text().find("qvID_ATOMIC: the object is no ATOMIC"), std::string::npos);
    // The bare prefix is no type name, so it matches nothing.
    EXPECT_FALSE(handler.Unload("qvID", world));
    // Fonts stay; a type without an unload answers false. Neither touches
    // the object.
    EXPECT_TRUE(handler.Unload("qvID_2DFONT", world));
    EXPECT_FALSE(handler.Unload("qvID_2DMAESTRO", world));
    // Succeeds only because the four calls before it left the world alive.
    EXPECT_TRUE(handler.Unload("qvID_WORLD", world));
}

TEST_F(VandreResourceTest, ADictionaryBeforeAnAtomicStaysCurrent) {
    QvTexDictionary* written = QvTexDictionaryCreate();
    const Bytes dictionary = Written([&](QvStream* s) { QvTexDictionaryStreamWrite(written, s); });
    // Destroyed before the load, so a current dictionary found afterwards must have come from the
    // stream.
    QvTexDictionaryDestroy(written);
    uint32_t after = 0;
    void* atomic = Load("qvID_ATOMIC", Cat({dictionary, AtomicBytes()}), &after);
    ASSERT_NE(atomic, nullptr) << reports.Text();
    EXPECT_EQ(TypeOf(atomic), qpATOMICOBJECTTYPE);
    // Load answers just the atomic, so the dictionary can be reached only as the current one, and
    // the test has to unload it separately.
    QvTexDictionary* current = QvTexDictionaryGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(handler.Unload("qvID_ATOMIC", atomic));
    EXPECT_TRUE(handler.Unload("qvID_TEXDICTIONARY", current));
    EXPECT_EQ(QvTexDictionaryGetCurrent(), nullptr);

    // A dictionary of a resource that fails later goes again.
    Bytes cut = AtomicBytes();
    // The atomic is complete but the declared size is one byte short, so it is refused after the
    // dictionary in front of it was read. The dictionary must then not stay current.
    EXPECT_EQ(Load("qvID_ATOMIC", Cat({dictionary, cut}), &after, static_cast<uint32_t>(dictionary.size() + cut.size() - 1)),
              nullptr);
    EXPECT_EQ(QvTexDictionaryGetCurrent(), nullptr);
}

}  // namespace
