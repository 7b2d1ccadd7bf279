/*
 * Runs the system commands of attribute packets against a started engine: ids that look up
 * resources, a matrix that places a clump, and flags that act on atomics. CSystemCommands keeps a
 * flag of its own as plugin data on each atomic, so the fixture attaches it while extensions are
 * registered. Tests then pass a packet to a lookup or to a HandleSystemCommands helper and read
 * the state back from the engine objects. Commands in sections of other classes are ignored, and
 * ones that are too short are reported and skipped.
 */
#include "framework/core/attributehandler/systemcommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpworld.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::GuidBytes;

// A translation by (x, y, z), in the engine's 16-word layout.
Bytes MatrixBytes(float x, float y, float z) {
    const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}};
    return test::MatrixRowsBytes(rows);
}

class SystemCommandsTest : public test::StartedEngineTest {
protected:
    // This has to come before the engine starts; a later attach is refused, as the last test
    // shows.
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(CSystemCommands::PluginAttach());
    }
    void SetUp() override {
        // The target is added after the base class has started the engine, so the report counts in
        // the tests hold nothing from the start-up.
        test::StartedEngineTest::SetUp();
        ReportInit();
        ReportAddTarget(0, &reports);
    }
    void TearDown() override {
        ReportInit();
        test::StartedEngineTest::TearDown();
    }

    // A clump of `n` atomics sharing the clump's frame.
    QpClump* MakeClump(int n) {
        // The caller owns the clump and ends it with QpClumpDestroy.
        QpClump* clump = QpClumpCreate();
        QvFrame* frame = QvFrameCreate();
        QpClumpSetFrame(clump, frame);
        for (int i = 0; i < n; ++i) {
            QpAtomic* atomic = QpAtomicCreate();
            QpAtomicSetFrame(atomic, frame);
            QpClumpAddAtomic(clump, atomic);
        }
        return clump;
    }
    static std::string Flags(QpClump* clump) {
        std::string out;
        // The callback captures nothing; the output string reaches it through the data pointer.
        QpClumpForAllAtomics(
            clump,
            [](QpAtomic* atomic, void* data) {
                *static_cast<std::string*>(data) += std::to_string(QpAtomicGetFlags(atomic)) + " ";
                return atomic;
            },
            &out);
        return out;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
};

TEST_F(SystemCommandsTest, NewAtomicsCarryTheSystemFlagAndCopiesKeepIt) {
    QpAtomic* atomic = QpAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_TRUE(CSystemCommands::GetAtomicFlag(atomic));
    // New atomics start with the flag on, so it is turned off before cloning: a copy that was
    // merely initialised would read true.
    CSystemCommands::SetAtomicFlag(atomic, false);
    QpAtomic* copy = QpAtomicClone(atomic);
    EXPECT_FALSE(CSystemCommands::GetAtomicFlag(copy));
    QpAtomicDestroy(copy);
    QpAtomicDestroy(atomic);

    QpClump* clump = MakeClump(2);
    EXPECT_TRUE(CSystemCommands::AnyAtomicFlag(clump));
    CSystemCommands::SetClumpFlag(clump, false);
    EXPECT_FALSE(CSystemCommands::AnyAtomicFlag(clump));
    QpClumpDestroy(clump);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SystemCommandsTest, ResourceLookupsTakeTheFirstIdAndTheFirstOfTheType) {
    const Guid dictionaryId(1, 1, 1, 1), worldId(2, 2, 2, 2), unknownId(3, 3, 3, 3);
    // Only the addresses of these two matter: they tell which resource a lookup found.
    int dictionary = 0, world = 0;
    CResource* r1 = CResourceManager::Add("dict", &dictionaryId, "qvID_TEXDICTIONARY", &dictionary, 0);
    CResource* r2 = CResourceManager::Add("world", &worldId, "qpID_WORLD", &world, 0);
    const Bytes packet = test::AttributePacketBuilder()
                             .Section("Entity")
                             .Command(0, GuidBytes(unknownId).data(), 16)
                             .Section("CSystemCommands")
                             .Command(0, GuidBytes(unknownId).data(), 8)  // short: reported, skipped
                             .Command(0, GuidBytes(unknownId).data(), 16)
                             .Command(0, GuidBytes(dictionaryId).data(), 16)
                             .Command(0, GuidBytes(worldId).data(), 16)
                             .Build();
    Guid id;
    // The id lookup takes the first complete id, even though no resource has it. The object lookup
    // goes on past unknownId and past resources of another type, which is how it finds the world
    // behind the dictionary.
    EXPECT_TRUE(CSystemCommands::FindResourceId(test::AsPacket(packet), &id));
    EXPECT_EQ(id, unknownId);
    EXPECT_EQ(CSystemCommands::FindResourceObject(test::AsPacket(packet), "qpID_WORLD"), &world);
    EXPECT_EQ(CSystemCommands::FindResourceObject(test::AsPacket(packet), "qvID_TEXDICTIONARY"), &dictionary);
    EXPECT_EQ(CSystemCommands::FindResourceObject(test::AsPacket(packet), "qvID_CLUMP"), nullptr);
    ASSERT_FALSE(reports.writes.empty());
    EXPECT_EQ(reports.writes[0].text, "CSystemCommands: command 0 holds 8 bytes, it needs 16; skipped\n");

    const Bytes none = test::AttributePacketBuilder().Section("Entity").Command(0, GuidBytes(worldId).data(), 16).Build();
    EXPECT_FALSE(CSystemCommands::FindResourceId(test::AsPacket(none), &id));
    EXPECT_EQ(CSystemCommands::FindResourceObject(test::AsPacket(none), "qpID_WORLD"), nullptr);
    delete r1;
    delete r2;
}

// Later commands override earlier ones: the second matrix leaves x = 7 and z = 9, and the 60-byte
// one after it changes nothing. Hidden works inverted, so a value of 0 sets the render flag.
TEST_F(SystemCommandsTest, AClumpTakesPlacementAndFlagsInPacketOrder) {
    QpClump* clump = MakeClump(2);
    const Bytes first = MatrixBytes(1, 2, 3), second = MatrixBytes(7, 8, 9);
    const Bytes packet = test::AttributePacketBuilder()
                             .Section("CSystemCommands")
                             .Command(CSystemCommands::CMD_LoadMatrix, first.data(), 64)
                             .Command(CSystemCommands::CMD_LoadMatrix, second.data(), 64)
                             .Command(CSystemCommands::CMD_LoadMatrix, first.data(), 60)  // short: the frame stays
                             .U32(CSystemCommands::CMD_SystemFlag, 0)
                             .U32(CSystemCommands::CMD_CollisionFlag, 1)
                             .U32(CSystemCommands::CMD_Hidden, 0)
                             .Command(CSystemCommands::CMD_Hidden, nullptr, 0)  // short: skipped
                             .U32(9, 1)
                             .Build();
    // A fresh atomic supplies the default flags, so the expected values carry over the bits that
    // the commands must not touch.
    QpAtomic* probe = QpAtomicCreate();
    const uint8_t before = QpAtomicGetFlags(probe);
    QpAtomicDestroy(probe);
    QVS::ClumpHelper::HandleSystemCommands(clump, test::AsPacket(packet));
    const QvMatrix* matrix = QvFrameGetMatrix(QpClumpGetFrame(clump));
    EXPECT_EQ(matrix->pos.x, 7.0f);
    EXPECT_EQ(matrix->pos.z, 9.0f);
    EXPECT_FALSE(CSystemCommands::AnyAtomicFlag(clump));
    const std::string set = std::to_string(before | qpATOMICCOLLISIONTEST | qpATOMICRENDER);
    EXPECT_EQ(Flags(clump), set + " " + set + " ");
    // These are the two short commands; id 9 passes without a report.
    EXPECT_EQ(reports.writes.size(), 2u);

    // The ids are written as numbers here, which pins them: 4 with value 1 must clear the render
    // flag, and 3 with value 0 the collision flag.
    const Bytes hide = test::AttributePacketBuilder().Section("CSystemCommands").U32(4, 1).U32(3, 0).Build();
    QVS::ClumpHelper::HandleSystemCommands(clump, test::AsPacket(hide));
    const std::string cleared = std::to_string(before & ~(qpATOMICCOLLISIONTEST | qpATOMICRENDER));
    EXPECT_EQ(Flags(clump), cleared + " " + cleared + " ");
    QpClumpDestroy(clump);
}

// There is no frame to move, so the matrix command must be passed over without an assert, and the
// flag commands after it still apply.
TEST_F(SystemCommandsTest, AnAtomicWithoutFrameTakesItsFlagsOnly) {
    QpAtomic* atomic = QpAtomicCreate();
    const Bytes where = MatrixBytes(1, 2, 3);
    const Bytes packet = test::AttributePacketBuilder()
                             .Section("CSystemCommands")
                             .Command(CSystemCommands::CMD_LoadMatrix, where.data(), 64)
                             .U32(CSystemCommands::CMD_Hidden, 1)
                             .U32(CSystemCommands::CMD_SystemFlag, 0)
                             .Build();
    QVS::AtomicHelper::HandleSystemCommands(atomic, test::AsPacket(packet));
    EXPECT_EQ(QpAtomicGetFlags(atomic) & qpATOMICRENDER, 0);
    EXPECT_FALSE(CSystemCommands::GetAtomicFlag(atomic));
    QpAtomicDestroy(atomic);
    EXPECT_TRUE(asserts.reports.empty());
}

// A refused attach (the engine has started) leaves flag calls asserting and
// doing nothing, and new atomics whole.
TEST_F(SystemCommandsTest, AFailedAttachLeavesTheFlagsAlone) {
    // The fixture has already attached once, before the start. This refused second call cancels
    // that one too, so the flag calls below find no plugin data.
    EXPECT_FALSE(CSystemCommands::PluginAttach());
    QpAtomic* atomic = QpAtomicCreate();
    CSystemCommands::SetAtomicFlag(atomic, false);
    // A new atomic would normally read true, and the call before did nothing: false is the answer
    // given when the plugin data is missing.
    EXPECT_FALSE(CSystemCommands::GetAtomicFlag(atomic));
    QpAtomicDestroy(atomic);
    // Not every configuration reports checks; where they are reported, the list is tested for
    // entries before the first one is read.
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports[0].message, "iPlugin_Offset");
    }
}

}  // namespace
