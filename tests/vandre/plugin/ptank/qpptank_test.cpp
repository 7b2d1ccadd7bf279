// Particle tanks: flag rules, both data layouts, locks and instancing flags,
// the render callback, the console create and the accessors' guards.
#include "vandre/plugin/ptank/qpptank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

using test::WorldEngineTest;

class PTankTest : public WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpPTankPluginAttach()); }

    void TearDown() override {
        // Must run before the base TearDown, which checks for blocks that were not freed.
        for (QpAtomic* tank : m_tanks) QpPTankAtomicDestroy(tank);
        WorldEngineTest::TearDown();
    }

    // Null passes through unrecorded, so the tests of failing creation can use the same helpers as
    // the others.
    QpAtomic* Keep(QpAtomic* tank) {
        if (tank != nullptr) m_tanks.push_back(tank);
        return tank;
    }

    QpAtomic* Create(int32_t n, uint32_t flags) { return Keep(QpPTankAtomicCreate(n, flags, 0)); }

    // Compares message endings, so text in front of the expected part does not matter, while the
    // number and order of the messages do. Checking each length first keeps the size_t subtraction
    // from wrapping when a message is shorter than expected.
    bool MessagesEndWith(const std::vector<std::string>& expected) const {
        const std::vector<std::string> texts = Messages();
        if (texts.size() != expected.size()) return false;
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].size() < expected[i].size() ||
                texts[i].compare(texts[i].size() - expected[i].size(), expected[i].size(), expected[i]) != 0)
                return false;
        return true;
    }

    std::vector<QpAtomic*> m_tanks;
};

// Flags as given, flags after validation, and the messages in the order the rules raise them.
struct FlagCase {
    uint32_t in;
    uint32_t out;
    std::vector<std::string> messages;
};

TEST_F(PTankTest, ValidationResolvesConflictsReadingTheFlagsAsGiven) {
    // A missing layout is filled in silently as the array layout, while a missing position is
    // reported. When a per-particle form and its constant form are both given, the per-particle
    // one stays. A matrix pushes out position, size and rotation. In the fourth case the rotation
    // first beats its constant form and is then dropped for the matrix, which is why it yields
    // three messages.
    const FlagCase cases[] = {
        {0, qpPTANKDFLAGARRAYLAYOUT | qpPTANKDFLAGPOSITION,
         {"No position specifed for PTank, qpPTANKDFLAGPOSITION added"}},
        {qpPTANKDFLAGMATRIX | qpPTANKDFLAGPOSITION | qpPTANKDFLAGSIZE | qpPTANKDFLAG2DROTATE,
         qpPTANKDFLAGMATRIX | qpPTANKDFLAGARRAYLAYOUT,
         {"qpPTANKDFLAGPOSITION and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGPOSITION is ignored",
          "qpPTANKDFLAGSIZE and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGSIZE is ignored",
          "qpPTANKDFLAGROTATE and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGROTATE is ignored"}},
        {qpPTANKDFLAGPOSITION | qpPTANKDFLAGVTXCOLOR | qpPTANKDFLAGCNSVTXCOLOR | qpPTANKDFLAGSTRUCTLAYOUT,
         qpPTANKDFLAGPOSITION | qpPTANKDFLAGVTXCOLOR | qpPTANKDFLAGSTRUCTLAYOUT,
         {"qpPTANKDFLAGVTXCOLOR and qpPTANKDFLAGCNSVTXCOLOR conflict"}},
        // The constant matrix goes; the rotation test still sees the matrix as given.
        {qpPTANKDFLAGMATRIX | qpPTANKDFLAGCNSMATRIX | qpPTANKDFLAG2DROTATE | qpPTANKDFLAGCNS2DROTATE,
         qpPTANKDFLAGMATRIX | qpPTANKDFLAGARRAYLAYOUT,
         {"qpPTANKDFLAGMATRIX and qpPTANKDFLAGCNSMATRIX conflict",
          "qpPTANKDFLAG2DROTATE and qpPTANKDFLAGCNS2DROTATE conflict",
          "qpPTANKDFLAGROTATE and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGROTATE is ignored"}},
        {qpPTANKDFLAGPOSITION | qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGCNSVTX2TEXCOORDS |
             qpPTANKDFLAGVTX4TEXCOORDS | qpPTANKDFLAGCNSVTX4TEXCOORDS,
         qpPTANKDFLAGPOSITION | qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGVTX4TEXCOORDS | qpPTANKDFLAGARRAYLAYOUT,
         {"qpPTANKDFLAGVTX2TEXCOORDS and qpPTANKDFLAGCNSVTX2TEXCOORDS conflict",
          "qpPTANKDFLAGVTX4TEXCOORDS and qpPTANKDFLAGCNSVTX4TEXCOORDS conflict"}},
    };
    for (const FlagCase& c : cases) {
        // Without this the messages of earlier cases would count towards this one.
        debug.reports.clear();
        EXPECT_EQ(qpPTankValidateFlag(c.in), c.out) << std::hex << c.in;
        // The engine's release variant makes no reports.
        EXPECT_TRUE(MessagesEndWith(test::kReportsChecks ? c.messages : std::vector<std::string>{})) << std::hex << c.in;
    }
}

// The arrays follow one another with no gap: ten positions of 12 bytes put the colours at offset
// 120. The 16-byte alignment is checked on the first array; 120 is not a multiple of 16, so the
// colour array has no such alignment.
TEST_F(PTankTest, ArrayLayoutGivesEachPieceItsOwnAlignedArray) {
    QpAtomic* tank = Create(10, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR);
    ASSERT_NE(tank, nullptr);
    const QpPTankFormat* format = QpPTankAtomicGetDataFormat(tank);
    // The two requested pieces plus the array layout, which was not asked for and is added on
    // creation.
    EXPECT_EQ(format->dataFlags, 0x10000003u);
    EXPECT_EQ(format->pieceCount, 2);
    // There is no common record in this layout, so the format has no stride; the lock records
    // carry one per piece.
    EXPECT_EQ(format->stride, 0);
    QpPTankLockRecord position, colour;
    // Two pieces may be locked at the same time, with a separate lock call for each.
    ASSERT_TRUE(QpPTankAtomicLock(tank, &position, qpPTANKDFLAGPOSITION, qpPTANKLOCKWRITE));
    ASSERT_TRUE(QpPTankAtomicLock(tank, &colour, qpPTANKDFLAGPARTCOLOR, qpPTANKLOCKWRITE));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(position.data) % 16, 0u);
    EXPECT_EQ(colour.data - position.data, 120);
    EXPECT_EQ(position.stride, 12);
    EXPECT_EQ(colour.stride, 4);
    // The whole of both arrays is writable.
    for (int i = 0; i < 10; ++i) {
        reinterpret_cast<QvV3d*>(position.data)[i] = {float(i), 0, 0};
        reinterpret_cast<QvRGBA*>(colour.data)[i] = {1, 2, 3, 4};
    }
    QpPTankAtomicUnlock(tank);
}

// A platform side that builds nothing and records what the tank hands it.
struct Recorded {
    int instances = 0;
    // Overwritten on each instancing call, so a test sees the flags of the latest render rather
    // than a sum.
    uint32_t instFlags = 0;
    int32_t activeCount = 0;
    int renders = 0;
    // Set to false to make RecordCreate refuse, and with it the creation of the tank.
    bool createResult = true;
};
// The callbacks are plain functions without a test object, so their results go through this
// global.
Recorded g_recorded;

bool RecordCreate(QpAtomic*, QpPTankPublicData*, int32_t, uint32_t, uint32_t) { return g_recorded.createResult; }
// Runs even when no flag is raised, which lets tests tell "instanced with 0" from a value left
// over by the previous render.
bool RecordInstance(QpAtomic*, QpPTankPublicData*, int32_t active, uint32_t instFlags) {
    ++g_recorded.instances;
    g_recorded.instFlags = instFlags;
    g_recorded.activeCount = active;
    return true;
}
bool RecordRender(QpAtomic*, QpPTankPublicData*, int32_t) {
    ++g_recorded.renders;
    return false;
}
// Entry order matters: create, instance and render follow the first entry, which is null here.
constexpr QpPTankPlatformCallbacks recording = {nullptr, RecordCreate, RecordInstance, RecordRender};

class CustomPTankTest : public PTankTest {
protected:
    void SetUp() override {
        // Clears the counts and createResult left by the previous test before any tank can be
        // made.
        g_recorded = Recorded{};
        PTankTest::SetUp();
    }
    // Goes through the custom create, so the platform side is the recorder and the layout and flag
    // logic can be observed alone.
    QpAtomic* Custom(int32_t n, uint32_t flags) { return Keep(_qpPTankAtomicCreateCustom(n, flags, 0, &recording)); }
};

// Offsets are sums of the pieces in front. Position, size and colour take 12 + 8 + 4 = 24 bytes
// with the colour at 20. Matrix, normal and colour take 64 + 12 + 4 = 80 with the colour at 76. In
// the last case the matrix and size put the colour at 72, and the rotation after it fills the
// record to 80. The order in which the flags are written plays no part.
TEST_F(CustomPTankTest, StructureLayoutInterleavesPiecesInPieceOrder) {
    struct Case {
        uint32_t flags;
        int32_t recordSize;
        // Measured from the start of the record, which the test finds by locking the piece that
        // comes first.
        int32_t colourOffset;
    };
    const Case cases[] = {
        {qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAGMATRIX, 80, 76},
        {qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR, 16, 12},
        {qpPTANKDFLAGPOSITION | qpPTANKDFLAGSIZE | qpPTANKDFLAGPARTCOLOR, 20 + 4, 20},
        // A matrix record is padded so that every record starts aligned.
        {qpPTANKDFLAGPARTNORMAL | qpPTANKDFLAGMATRIX | qpPTANKDFLAGPARTCOLOR, 80, 76},
        {qpPTANKDFLAGMATRIX | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAG2DROTATE | qpPTANKDFLAGSIZE, 80, 72},
    };
    for (const Case& c : cases) {
        QpAtomic* tank = Custom(3, c.flags | qpPTANKDFLAGSTRUCTLAYOUT);
        ASSERT_NE(tank, nullptr);
        EXPECT_EQ(QpPTankAtomicGetDataFormat(tank)->stride, c.recordSize) << std::hex << c.flags;
        QpPTankLockRecord first, colour;
        // Position leads a record when it is present; otherwise the matrix does.
        const uint32_t firstPiece = c.flags & qpPTANKDFLAGPOSITION   ? qpPTANKDFLAGPOSITION
                                    : c.flags & qpPTANKDFLAGMATRIX ? qpPTANKDFLAGMATRIX
                                                                   : qpPTANKDFLAGPARTNORMAL;
        ASSERT_TRUE(QpPTankAtomicLock(tank, &first, firstPiece, qpPTANKLOCKWRITE));
        ASSERT_TRUE(QpPTankAtomicLock(tank, &colour, qpPTANKDFLAGPARTCOLOR, qpPTANKLOCKWRITE));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.data) % 16, 0u);
        EXPECT_EQ(colour.data - first.data, c.colourOffset) << std::hex << c.flags;
        // In this layout a piece's stride is the whole record, not the size of the piece.
        EXPECT_EQ(colour.stride, c.recordSize);
        // The last particle's colour lies inside the block.
        colour.data[2 * colour.stride + 3] = 0xFF;
    }
}

TEST_F(CustomPTankTest, LocksHandOutOnePieceAndOnlyWriteLocksReachInstancing) {
    QpAtomic* tank = Custom(4, qpPTANKDFLAGPOSITION | qpPTANKDFLAGSIZE | qpPTANKDFLAGARRAYLAYOUT);
    ASSERT_NE(tank, nullptr);
    QpPTankAtomicSetActiveParticlesCount(tank, 4);
    // This render also uses up the "everything changed" state, so later ones show just what
    // happened since.
    QpAtomicGetRenderCallBack(tank)(tank);  // first render: everything changed
    EXPECT_EQ(g_recorded.instFlags, 0xFFFFFFFFu);

    // Starts with a non-null pointer and a stride of 7, so the checks below prove that a refused
    // lock clears the record.
    QpPTankLockRecord dst = {reinterpret_cast<uint8_t*>(&dst), 7};
    // The tank has no colour piece. The lock fails, and the caller gets null rather than a stale
    // address.
    EXPECT_FALSE(QpPTankAtomicLock(tank, &dst, qpPTANKDFLAGPARTCOLOR, qpPTANKLOCKWRITE));
    EXPECT_EQ(dst.data, nullptr);
    EXPECT_EQ(dst.stride, 0);
    debug.reports.clear();
    dst = {reinterpret_cast<uint8_t*>(&dst), 7};
    // Both pieces exist, but one lock hands out one pointer and stride, so a combined request is
    // refused.
    EXPECT_FALSE(QpPTankAtomicLock(tank, &dst, qpPTANKDFLAGPOSITION | qpPTANKDFLAGSIZE, qpPTANKLOCKWRITE));
    EXPECT_EQ(dst.data, nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Lock was aborted as data piece type is not supported"));
    }

    // A read lock is forgotten; a write lock brings its piece and the write flag.
    EXPECT_TRUE(QpPTankAtomicLock(tank, &dst, qpPTANKDFLAGPOSITION, 1));
    QpPTankAtomicUnlock(tank);
    QpAtomicGetRenderCallBack(tank)(tank);
    // The recorder was called again, with 0: the first render consumed its flags and the read lock
    // added none.
    EXPECT_EQ(g_recorded.instFlags, 0u);
    EXPECT_TRUE(QpPTankAtomicLock(tank, &dst, qpPTANKDFLAGSIZE, qpPTANKLOCKWRITE));
    // Rendering while the write lock is still open; the pending piece must not show yet.
    QpAtomicGetRenderCallBack(tank)(tank);
    EXPECT_EQ(g_recorded.instFlags, 0u) << "a lock reaches instancing only at its unlock";
    QpPTankAtomicUnlock(tank);
    QpAtomicGetRenderCallBack(tank)(tank);
    // The unlock passes on the piece bit together with the write flag.
    EXPECT_EQ(g_recorded.instFlags, qpPTANKLOCKWRITE | qpPTANKDFLAGSIZE);
    // One for each render callback above, including the one made during the open lock, so an open
    // lock does not stop drawing.
    EXPECT_EQ(g_recorded.renders, 4);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(CustomPTankTest, SettersRaiseTheirInstancingBits) {
    QpAtomic* tank = Custom(2, qpPTANKDFLAGPOSITION);
    ASSERT_NE(tank, nullptr);
    QpPTankAtomicSetActiveParticlesCount(tank, 2);
    // Uses up the all-ones flags of the first render, which would hide the single bits checked
    // below.
    QpAtomicGetRenderCallBack(tank)(tank);
    // The channel values are all different, so reading back one channel shows which element was
    // stored.
    const QvRGBA colours[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const QvV2d uvs[4] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    const QvV2d size = {2, 3};
    QvMatrix matrix;
    QvMatrixSetIdentity(&matrix);
    matrix.pos = {1, 2, 3};
    // The setters differ in signature, so captureless lambdas bring them to one function pointer
    // type, with the argument passed as const void*.
    struct Case {
        void (*set)(QpAtomic*, const void*);
        const void* arg;
        uint32_t bit;
    };
    // The cases share one tank and their effects remain. The count of 1 set midway is the one
    // later renders receive, and the four-corner coordinates replace the two-corner ones. Vertex
    // alpha is expected to raise no bit, since it asks for no new vertices.
    const Case cases[] = {
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantColor(t, static_cast<const QvRGBA*>(a)); },
         colours, 0x00002000},
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantSize(t, static_cast<const QvV2d*>(a)); }, &size,
         0x00004000},
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantMatrix(t, static_cast<const QvMatrix*>(a)); },
         &matrix, 0x00008000},
        {[](QpAtomic* t, const void*) { QpPTankAtomicSetConstantRotate(t, 0.5f); }, nullptr, 0x00020000},
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantVtxColor(t, static_cast<const QvRGBA*>(a)); },
         colours, 0x00040000},
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantVtx2TexCoords(t, static_cast<const QvV2d*>(a)); },
         uvs, 0x00080000},
        {[](QpAtomic* t, const void* a) { QpPTankAtomicSetConstantVtx4TexCoords(t, static_cast<const QvV2d*>(a)); },
         uvs, 0x00100000},
        {[](QpAtomic* t, const void*) { QpPTankAtomicSetActiveParticlesCount(t, 1); }, nullptr, 0x00800000},
        {[](QpAtomic* t, const void*) { QpPTankAtomicSetConstantCenter(t, {0.25f, 0.75f}); }, nullptr,
         0x01000000},
        {[](QpAtomic* t, const void*) { QpPTankAtomicSetBlendModes(t, 5, 6); }, nullptr, 0x10000000},
        {[](QpAtomic* t, const void*) { QpPTankAtomicSetVertexAlpha(t, true); }, nullptr, 0},
    };
    for (const Case& c : cases) {
        c.set(tank, c.arg);
        // Rendering after each setter hands over its bit and clears it, so the next case starts
        // from 0.
        QpAtomicGetRenderCallBack(tank)(tank);
        EXPECT_EQ(g_recorded.instFlags, c.bit);
    }
    EXPECT_EQ(QpPTankAtomicGetConstantColor(tank)->green, 2);
    EXPECT_EQ(QpPTankAtomicGetConstantSize(tank)->y, 3.0f);
    EXPECT_EQ(QpPTankAtomicGetConstantMatrix(tank)->pos.z, 3.0f);
    EXPECT_EQ(QpPTankAtomicGetConstantRotate(tank), 0.5f);
    EXPECT_EQ(QpPTankAtomicGetConstantVtxColor(tank)[3].red, 13);
    EXPECT_EQ(QpPTankAtomicGetConstantVtx4TexCoords(tank)[3].x, 0.7f);
    // Both forms share one array, so setting either changes what the other reads.
    EXPECT_EQ(QpPTankAtomicGetConstantVtx2TexCoords(tank), QpPTankAtomicGetConstantVtx4TexCoords(tank));
    EXPECT_EQ(QpPTankAtomicGetConstantCenter(tank)->y, 0.75f);
    int32_t src = 0, dst = 0;
    QpPTankAtomicGetBlendModes(tank, &src, &dst);
    // Folds both values into one check: 5 * 10 + 6 = 56.
    EXPECT_EQ(src * 10 + dst, 56);
    EXPECT_TRUE(QpPTankAtomicGetVertexAlpha(tank));
    // Left by the count case in the table; the last instancing call received it.
    EXPECT_EQ(g_recorded.activeCount, 1);
}

TEST_F(CustomPTankTest, NoActiveParticleSkipsInstancingAndDrawing) {
    QpAtomic* tank = Custom(2, qpPTANKDFLAGPOSITION);
    ASSERT_NE(tank, nullptr);
    // A new tank starts with no active particles, so this render is already empty before the count
    // is set to 0.
    QpAtomicGetRenderCallBack(tank)(tank);
    QpPTankAtomicSetActiveParticlesCount(tank, 0);
    QpAtomicGetRenderCallBack(tank)(tank);
    // Both counters can only grow, so a sum of 0 means that neither callback ran.
    EXPECT_EQ(g_recorded.instances + g_recorded.renders, 0);
}

TEST_F(CustomPTankTest, AnActiveCountAboveTheMaximumIsClampedWithAReport) {
    QpAtomic* tank = Custom(5, qpPTANKDFLAGPOSITION);
    ASSERT_NE(tank, nullptr);
    QpPTankAtomicSetActiveParticlesCount(tank, 6);
    // The setter stores the maximum instead of refusing the call: 6 becomes 5, and instancing is
    // given 5 as well.
    EXPECT_EQ(QpPTankAtomicGetActiveParticlesCount(tank), 5);
    QpAtomicGetRenderCallBack(tank)(tank);
    EXPECT_EQ(g_recorded.activeCount, 5);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "count <= tank->maxPCount"));
    }
}

TEST_F(CustomPTankTest, CreationFailuresLeaveNothingBehind) {
    // maxPCount x record size past what a block can hold refuses the tank.
    EXPECT_EQ(Custom(INT32_MAX, qpPTANKDFLAGMATRIX | qpPTANKDFLAGSTRUCTLAYOUT), nullptr);
    // The array layout is refused too: each particle needs 12 + 32 = 44 bytes, and 44 times
    // INT32_MAX / 4 is far beyond 32 bits.
    EXPECT_EQ(Custom(INT32_MAX / 4, qpPTANKDFLAGPOSITION | qpPTANKDFLAGVTX4TEXCOORDS), nullptr);
    EXPECT_EQ(PendingErrorText(), "0/80000013");  // E_QV_NOMEM
    // From here the sizes are fine and the platform's create refuses, so the failure comes later
    // in creation.
    g_recorded.createResult = false;
    EXPECT_EQ(Custom(4, qpPTANKDFLAGPOSITION), nullptr);
    debug.reports.clear();
    // Zero and negative counts are refused through either create function, with one assert apiece,
    // hence the 2 below.
    EXPECT_EQ(Custom(0, qpPTANKDFLAGPOSITION), nullptr);
    EXPECT_EQ(QpPTankAtomicCreate(-1, 0, 0), nullptr);
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 2u : 0u);
    // The fixture finds any block left over at its end.
}

TEST_F(PTankTest, ConsoleCreateGivesAUnitSphereGeometryAndOneMaterial) {
    // The blend modes and vertex alpha start as the render states are.
    const uint32_t src = 5, dst = 2;
    // The state's value itself travels in the pointer argument; nothing is pointed at.
    ASSERT_TRUE(QvRenderStateSet(qvRENDERSTATESRCBLEND, reinterpret_cast<void*>(uintptr_t{src})));
    ASSERT_TRUE(QvRenderStateSet(qvRENDERSTATEDESTBLEND, reinterpret_cast<void*>(uintptr_t{dst})));
    ASSERT_TRUE(QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(uintptr_t{1})));
    debug.reports.clear();  // set outside a camera's update
    QpAtomic* tank = Create(8, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAGCNSVTX2TEXCOORDS);
    ASSERT_NE(tank, nullptr);
    const QpGeometry* geometry = QpAtomicGetGeometry(tank);
    ASSERT_NE(geometry, nullptr);
    // Compares the low byte alone. The colour piece shows up as prelit and the texture coordinates
    // as textured.
    EXPECT_EQ(QpGeometryGetFlags(geometry) & 0xFF,
              uint32_t{qpGEOMETRYPOSITIONS | qpGEOMETRYPRELIT | qpGEOMETRYTEXTURED});
    EXPECT_EQ(QpAtomicGetBoundingSphere(tank)->radius, 1.0f);
    QpMaterial* material = QpPTankAtomicGetMaterial(tank);
    ASSERT_NE(material, nullptr);
    // The getter adds no reference, so a caller that wants to keep the material must add its own.
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(material->surfaceProps.ambient, 0.3f);
    EXPECT_EQ(material->surfaceProps.diffuse, 1.0f);
    EXPECT_EQ(material->surfaceProps.specular, 1.0f);
    EXPECT_EQ(material->color.alpha, 255);
    EXPECT_EQ(material->color.red, 0);
    EXPECT_EQ(QpPTankAtomicGetTexture(tank), nullptr);
    // The tank draws nothing until a count is set, even though it has room for 8 particles.
    EXPECT_EQ(QpPTankAtomicGetActiveParticlesCount(tank), 0);
    EXPECT_EQ(QpPTankAtomicGetMaximumParticlesCount(tank), 8);
    // Constant defaults; the two-corner form reads the first two corners.
    const QvV2d* uv = QpPTankAtomicGetConstantVtx2TexCoords(tank);
    EXPECT_EQ(uv[0].x + uv[0].y + uv[1].x, 0.0f);
    EXPECT_EQ(uv[1].y, 1.0f);
    EXPECT_EQ(QpPTankAtomicGetConstantSize(tank)->x, 1.0f);
    EXPECT_EQ(QpPTankAtomicGetConstantVtxColor(tank)[2].alpha, 255);
    EXPECT_EQ(QpPTankAtomicGetConstantMatrix(tank)->right.x, 1.0f);
    // Start at -1 so that a getter that wrote nothing would fail the comparison.
    int32_t tankSrc = -1, tankDst = -1;
    QpPTankAtomicGetBlendModes(tank, &tankSrc, &tankDst);
    EXPECT_EQ(tankSrc, int32_t(src));
    EXPECT_EQ(tankDst, int32_t(dst));
    EXPECT_TRUE(QpPTankAtomicGetVertexAlpha(tank));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(PTankTest, SetMaterialTakesMaterialZerosPlaceAndPipeline) {
    QpAtomic* tank = Create(4, qpPTANKDFLAGPOSITION);
    ASSERT_NE(tank, nullptr);
    QpMaterial* old = QpPTankAtomicGetMaterial(tank);
    // Keeps the old material alive past its replacement, so its count can still be read
    // afterwards.
    QpMaterialAddRef(old);
    QpMaterial* material = QpMaterialCreate();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(QpPTankAtomicSetMaterial(tank, material), tank);
    EXPECT_EQ(QpPTankAtomicGetMaterial(tank), material);
    // One reference from creation and one held by the tank; the old material is left with the
    // test's own.
    EXPECT_EQ(material->refCount, 2);
    EXPECT_EQ(old->refCount, 1);
    // Setting it again keeps it alive.
    EXPECT_EQ(QpPTankAtomicSetMaterial(tank, material), tank);
    EXPECT_EQ(material->refCount, 2);
    // Gives up the test's references. The tank still holds the new material and releases it when
    // it is destroyed in TearDown.
    QpMaterialDestroy(material);
    QpMaterialDestroy(old);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(PTankTest, NullAndPlainAtomicsAreReportedAndLeftAlone) {
    QpAtomic* plain = QpAtomicCreate();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(QpAtomicIsPTank(nullptr));
    EXPECT_FALSE(QpAtomicIsPTank(plain));
    for (QpAtomic* atomic : {static_cast<QpAtomic*>(nullptr), plain}) {
        // Starts each pass with no reports, so the count below covers one atomic. The
        // QpAtomicIsPTank calls above the loop stay out of it.
        debug.reports.clear();
        QpPTankLockRecord dst;
        EXPECT_FALSE(QpPTankAtomicLock(atomic, &dst, qpPTANKDFLAGPOSITION, qpPTANKLOCKWRITE));
        EXPECT_EQ(QpPTankAtomicUnlock(atomic), nullptr);
        EXPECT_EQ(QpPTankAtomicGetDataFormat(atomic), nullptr);
        QpPTankAtomicSetActiveParticlesCount(atomic, 1);
        EXPECT_EQ(QpPTankAtomicGetMaterial(atomic), nullptr);
        EXPECT_FALSE(QpPTankAtomicDestroy(atomic));
        if constexpr (test::kReportsChecks) {
            // One assert for each of the six calls above; none of them may fail silently.
            EXPECT_EQ(Asserts().size(), 6u);
        }
    }
    // QpPTankAtomicDestroy refused this atomic and left it alive, so it must be destroyed here.
    QpAtomicDestroy(plain);
}

}  // namespace
