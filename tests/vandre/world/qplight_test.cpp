/*
 * Checks the light object of the world engine by calling its functions and then looking at its
 * fields, its streamed bytes and the state of the engine around it. A plug-in registered before
 * the engine comes up counts constructed and destroyed lights, so a test can tell whether a failed
 * read or an engine stop left one behind. Stream tests either write a light and inspect the bytes
 * before reading them back, or build a chunk by hand to reach cases the writer does not produce. A
 * second fixture registers no plug-in and only sets the pool parameters.
 */
#include "vandre/world/qplight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"

namespace {

using test::Bytes;

// Raised by Construct and lowered by Destruct, so it is the number of lights alive now. SetUp
// zeroes it before the engine starts.
int32_t liveLights = 0;

void* Construct(void* object, int32_t, int32_t) {
    ++liveLights;
    return object;
}
void* Destruct(void* object, int32_t, int32_t) {
    --liveLights;
    return object;
}

class QpLightTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override {
        ASSERT_GE(QpLightRegisterPlugin(4, 0xF3, Construct, Destruct, nullptr), 0);
    }
    void SetUp() override {
        liveLights = 0;
        test::WorldEngineTest::SetUp();
    }
    // A written light begins with its own 12-byte chunk header, which is skipped because the
    // reader starts at the structure inside. Chunks built by hand begin at that structure and pass
    // 0.
    static QpLight* Read(const Bytes& bytes, uint32_t skip = 12) {
        return ReadBack(bytes, [](QvStream* s) { return QpLightStreamRead(s); }, skip);
    }
};

TEST_F(QpLightTest, NewLightHasTheCreationValues) {
    QVSRCGLOBAL(lightTick) = 7;
    QpLight* light = QpLightCreate(qpLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.type, 3);
    EXPECT_EQ(QpLightGetType(light), qpLIGHTSPOT);
    EXPECT_EQ(QpLightGetFlags(light), 0x03);
    EXPECT_EQ(light->object.object.privateFlags, 1);
    EXPECT_EQ(QpLightGetRadius(light), 0.0f);
    const QvRGBAReal* color = QpLightGetColor(light);
    EXPECT_EQ((std::vector<float>{color->red, color->green, color->blue, color->alpha}),
              (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(light->minusCosAngle, 0.0f);
    // The angle is recovered from the stored negated cosine: acos(-0) is a quarter turn, about
    // 1.5707964.
    EXPECT_NEAR(QpLightGetConeAngle(light), 1.5707964f, 1e-6);
    // An empty sector list points at itself, while the link of a light that is in no world is
    // null.
    EXPECT_EQ(light->worldSectorsInLight.next, &light->worldSectorsInLight);
    EXPECT_EQ(light->inWorldLink.next, nullptr);
    // One behind the tick set above, 7 - 1 = 6, so a new light does not match the current tick.
    EXPECT_EQ(light->lightFrame, 6);
    EXPECT_EQ(QpLightGetFrame(light), nullptr);
    EXPECT_EQ(liveLights, 1);
    EXPECT_TRUE(QpLightDestroy(light));
    EXPECT_EQ(liveLights, 0);
}

TEST_F(QpLightTest, GreyFlagFollowsAnExactColourComparison) {
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    const struct {
        QvRGBAReal color;
        uint8_t grey;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.2f}, 1},
        {{0.5f, 0.5f, 0.4f, 1.0f}, 0},
        {{0.5f, 0.5f, std::nextafter(0.5f, 1.0f), 1.0f}, 0},
    };
    // Alpha has no say: the first colour is grey with alpha 0.2. The last one differs from grey by
    // a single float step in blue, so a comparison with a tolerance would fail here.
    for (const auto& c : cases) {
        QpLightSetColor(light, &c.color);
        EXPECT_EQ(light->object.object.privateFlags, c.grey) << c.color.blue;
    }
    QpLightDestroy(light);
}

TEST_F(QpLightTest, ConeAnglesFromZeroToAQuarterTurnAreAccepted) {
    QpLight* light = QpLightCreate(qpLIGHTSPOT);
    EXPECT_EQ(QpLightSetConeAngle(light, 0.0f), light);
    EXPECT_EQ(light->minusCosAngle, -1.0f);
    // As a float, a quarter turn rounds to slightly more than the double value of pi/2, so the
    // upper limit has to admit the rounded value.
    EXPECT_EQ(QpLightSetConeAngle(light, static_cast<float>(M_PI / 2)), light);
    debug.reports.clear();
    for (float bad : {1.6f, -0.01f}) {
        const float before = light->minusCosAngle;
        EXPECT_EQ(QpLightSetConeAngle(light, bad), nullptr) << bad;
        EXPECT_EQ(light->minusCosAngle, before);
    }
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), test::Reported(2));
    // The message is looked at only where checks are reported; otherwise there may be no errors[0]
    // to index.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(errors[0].find("Light cone angle invalid (on this platform)."), std::string::npos);
    }
    QpLightDestroy(light);
}

TEST_F(QpLightTest, RadiusChangeMarksTheFrameAndFrameLinksGoWithTheLight) {
    QvFrame* frame = QvFrameCreate();
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    EXPECT_EQ(QpLightSetFrame(light, frame), light);
    EXPECT_EQ(QpLightGetFrame(light), frame);
    // Attaching the light may itself mark the frame. Syncing first makes sure that the mark found
    // below comes from the radius change.
    _qvFrameSyncDirty();
    ASSERT_EQ(QvFrameDirty(frame), 0u);
    EXPECT_EQ(QpLightSetRadius(light, 5.0f), light);
    EXPECT_NE(QvFrameDirty(frame), 0u);
    EXPECT_EQ(QpLightGetRadius(light), 5.0f);
    QpLightDestroy(light);
    // A list head that points at itself is empty: the destroyed light has taken itself off the
    // frame.
    EXPECT_EQ(frame->objectList.next, &frame->objectList);
    QvFrameDestroy(frame);
}

TEST_F(QpLightTest, ClosingTheModuleDestroysSurvivors) {
    QvFrame* frame = QvFrameCreate();
    QpLight* light = QpLightCreate(qpLIGHTDIRECTIONAL);
    QpLightSetFrame(light, frame);
    // The pointer is dropped on purpose, so only the engine stop can end this light. The other one
    // is attached to a frame, which covers both situations.
    QpLightCreate(qpLIGHTAMBIENT);
    ASSERT_EQ(liveLights, 2);
    QvEngineStop();
    EXPECT_EQ(liveLights, 0);
}

TEST_F(QpLightTest, ChunkPacksTypeAndFlagsAndLeavesAlphaOut) {
    QpLight* light = QpLightCreate(qpLIGHTSPOTSOFT);
    const QvRGBAReal color = {1.0f, 0.0f, 0.0f, 0.5f};
    QpLightSetColor(light, &color);
    QpLightSetRadius(light, 3.0f);
    QpLightSetConeAngle(light, 0.0f);
    QpLightSetFlags(light, qpLIGHTLIGHTWORLD);
    const Bytes bytes = Written([&](QvStream* s) { QpLightStreamWrite(light, s); });
    QpLightDestroy(light);
    // Light header, structure header, 24-byte record and the header of an empty extension: 60
    // bytes.
    ASSERT_EQ(bytes.size(), 12 + 12 + 24 + 12u);
    EXPECT_EQ(test::WordAt(bytes, 0), qvID_LIGHT);
    EXPECT_EQ(test::WordAt(bytes, 16), 24u);
    // The record starts at 24, and five floats (radius, red, green, blue, negated cosine) fill 20
    // bytes. The last word holds the type, 0x82, in its upper half and the flags, 2, in its lower
    // half.
    EXPECT_EQ(test::WordAt(bytes, 24 + 20), 0x00820002u);

    QpLight* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QpLightGetType(read), qpLIGHTSPOTSOFT);
    EXPECT_EQ(QpLightGetFlags(read), qpLIGHTLIGHTWORLD);
    // The alpha of 0.5 was never stored, so the reader supplies 1.
    EXPECT_EQ(read->color.alpha, 1.0f);
    EXPECT_EQ(read->color.red, 1.0f);
    // The grey flag is not in the record either; it has to agree with the colour read, and pure
    // red is not grey.
    EXPECT_EQ(read->object.object.privateFlags, 0);
    EXPECT_EQ(read->radius, 3.0f);
    EXPECT_EQ(read->minusCosAngle, -1.0f);
    QpLightDestroy(read);
}

TEST_F(QpLightTest, ReadIgnoresStrayTypeBitsAndSkipsALongerRecord) {
    Bytes record;
    for (float f : {2.0f, 0.5f, 0.5f, 0.5f, -0.5f}) test::PutReal(record, f);
    // Only 0x80 in bits 16 to 23 and 0x01 in the low byte may count; 0xAB and 0xCD must be
    // dropped.
    test::PutWord(record, 0xAB80CD01u);  // point light, flags 1, noise elsewhere
    // The record is now 36 bytes instead of 24. The reader must step over the extra 12 to find the
    // extension header.
    for (int i = 0; i < 12; ++i) record.push_back(0xEE);
    test::ChunkStreamBuilder b;
    b.Chunk(qvID_STRUCT, record).Header(qvID_EXTENSION, 0);
    QpLight* read = Read(b.Bytes(), 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QpLightGetType(read), qpLIGHTPOINT);
    EXPECT_EQ(QpLightGetFlags(read), 1);
    EXPECT_EQ(read->object.object.privateFlags, 1);
    QpLightDestroy(read);
}

TEST_F(QpLightTest, FailedReadsLeaveNoLight) {
    Bytes record(24, 0);
    test::ChunkStreamBuilder noExtension, badVersion;
    noExtension.Chunk(qvID_STRUCT, record);
    badVersion.Header(qvID_STRUCT, 24, 0x0C00002D).Raw(record);  // version 0x33000
    const struct {
        Bytes bytes;
        int32_t error;
    } cases[] = {{noExtension.Bytes(), E_QV_ENDOFSTREAM}, {badVersion.Bytes(), E_QV_BADVERSION}};
    for (const auto& c : cases) {
        // Drops an error left by the previous case, so the check below sees only this read's.
        PendingError();
        EXPECT_EQ(Read(c.bytes, 0), nullptr);
        EXPECT_EQ(liveLights, 0);
        EXPECT_EQ(PendingError().errorCode, c.error);
    }
}

class QpLightPoolTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpLightSetFreeListParams(2, 0)); }
    void TearDown() override {
        test::WorldEngineTest::TearDown();
        // The parameters outlive the engine, so they are set again for later tests once the base
        // teardown is done.
        QpLightSetFreeListParams(32, 1);
    }
};

TEST_F(QpLightPoolTest, EntriesComeWithTheLightHint) {
    // With 0 as the second parameter nothing is reserved at start; the first light brings the
    // allocation.
    EXPECT_FALSE(Allocated(0x40012));
    QpLight* light = QpLightCreate(qpLIGHTPOINT);
    EXPECT_TRUE(Allocated(0x30012));
    QpLightDestroy(light);
}

}  // namespace
