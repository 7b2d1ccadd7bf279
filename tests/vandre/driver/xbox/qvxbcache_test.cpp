/*
 * Drives the driver's cache of render states, texture stage states and textures, and compares what
 * reaches the device with the calls the recording device logs. Setters only store a request and
 * mark it dirty; a flush sends what differs from the device, and draws and changes of render
 * target flush first. The force, init and resync forms work around that list. Several tests clear
 * the log halfway, so that a later check sees only the calls made after that point.
 */
#include "vandre/driver/xbox/qvxbcache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/xbmemory.h"

namespace gfx = platform::gfx;

namespace {

using QvXbCacheTest = test::XbStartedDeviceTest;

// Gives the expected calls the type that Log returns, so one comparison covers their text, number
// and order.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

TEST_F(QvXbCacheTest, AFlushSendsOnlyTheLastValuesThatDifferFromTheDevice) {
    // Read from the device rather than written as a constant, so the later request is no change
    // whatever value the start-up left.
    const uint32_t held = gfx::D3DDevice_GetRenderState(147);
    QvXboxSetCachedRenderState(62, 0x300);
    QvXboxSetCachedRenderState(62, 0x301);
    QvXboxSetCachedRenderState(147, held);  // what the device already has
    uint32_t value = 0;
    QvXboxGetCachedRenderState(62, &value);
    EXPECT_EQ(value, 0x301u);  // the request, not the device's value
    // The device keeps its old value until a flush.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(62), 0x302u);
    // Two entries from three requests: state 62 is listed once although it was set twice, and
    // state 147 is listed although its value equals the device's. The comparison with the device
    // happens only at the flush.
    EXPECT_EQ(_qvXbGetStateCache()->renderStateCount, 2u);

    _qvXbFlushCacheBuffer();
    // 769 is 0x301, the last value asked for; 0x300 never reaches the device.
    EXPECT_EQ(Log({"D3DDevice_Set"}), Lines({"D3DDevice_SetRenderState(62, 769)"}));
    const QvXbStateCache* cache = _qvXbGetStateCache();
    EXPECT_EQ(cache->renderStateCount, 0u);
    // Both marks are gone, also that of state 147, for which nothing was sent.
    EXPECT_EQ(cache->renderStateDirty[62] + cache->renderStateDirty[147], 0u);

    device.log.clear();
    _qvXbFlushCacheBuffer();
    EXPECT_TRUE(Log({"D3DDevice_Set"}).empty());
}

TEST_F(QvXbCacheTest, FlushOrderIsRenderStatesThenStagesInOrderThenTextures) {
    gfx::D3DTexture* texture = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture),
              gfx::D3D_OK);
    device.log.clear();
    // The texture is requested first and stage 1 before stage 0, so the order in the log below is
    // the flush's own and not that of the requests.
    QvXboxSetCachedTexture(2, texture);
    QvXboxSetCachedTextureStageState(1, 5, 2);
    QvXboxSetCachedTextureStageState(0, 3, 1);
    QvXboxSetCachedRenderState(147, 0x901);
    QvXboxSetCachedTextureStageState(0, 29, 7);
    _qvXbFlushCacheBuffer();
    // Numbers are logged in decimal, so 0x901 reads 2305, and @ stands where a pointer was passed.
    EXPECT_EQ(Log({"D3DDevice_Set"}),
              Lines({"D3DDevice_SetRenderState(147, 2305)",
                     "D3DDevice_SetTextureStageState(0, 3, 1)",
                     "D3DDevice_SetTextureStageState(0, 29, 7)",
                     "D3DDevice_SetTextureStageState(1, 5, 2)", "D3DDevice_SetTexture(2, @)"}));

    // The same texture again costs nothing; null unbinds it at the next flush.
    device.log.clear();
    QvXboxSetCachedTexture(2, texture);
    _qvXbFlushCacheBuffer();
    EXPECT_TRUE(Log({"D3DDevice_SetTexture"}).empty());
    QvXboxSetCachedTexture(2, nullptr);
    _qvXbFlushCacheBuffer();
    // The log was not cleared since the flush before, so this single line also confirms that the
    // repeated request sent nothing.
    EXPECT_EQ(Log({"D3DDevice_SetTexture"}), Lines({"D3DDevice_SetTexture(2, null)"}));
    // Released only after the null has been flushed, when the device no longer has it bound.
    gfx::D3DResource_Release(texture);
}

TEST_F(QvXbCacheTest, ImmediateFormsLeaveTheDirtyListAlone) {
    // A forced state that is also dirty is sent once, by the force.
    QvXboxSetCachedRenderState(71, 9);
    // Sends 5 at once and stores it in the cache, replacing the waiting 9.
    _qvXbRenderStateForce(71, 5);
    _qvXbRenderStateForce(71, 5);  // equal to the cache: nothing
    // The force leaves the entry on the dirty list. The flush then finds 5 on both sides and sends
    // nothing more for it.
    EXPECT_EQ(_qvXbGetStateCache()->renderStateDirty[71], 1u);
    _qvXbFlushCacheBuffer();
    EXPECT_EQ(Log({"D3DDevice_SetRenderState"}), Lines({"D3DDevice_SetRenderState(71, 5)"}));

    // Init sends even an unchanged value; Resync reads the device back.
    device.log.clear();
    _qvXbRenderStateInit(71, 5);
    _qvXbTextureStageInit(3, 28, 3);
    EXPECT_EQ(Log({"D3DDevice_Set"}), Lines({"D3DDevice_SetRenderState(71, 5)",
                                             "D3DDevice_SetTextureStageState(3, 28, 3)"}));
    // Written straight to the device, so the cache is out of date until the resync copies the
    // value back.
    gfx::D3DDevice_SetRenderState(136, 0x1234);
    _qvXbRenderStateResync(136);
    uint32_t value = 0;
    QvXboxGetCachedRenderState(136, &value);
    EXPECT_EQ(value, 0x1234u);
    // Neither init nor resync puts anything on the dirty list.
    EXPECT_EQ(_qvXbGetStateCache()->renderStateCount, 0u);
}

TEST_F(QvXbCacheTest, OutOfRangeRequestsAreReportedAndIgnored) {
    // Each limit is itself the first index that is refused, since the checks demand an index below
    // it.
    QvXboxSetCachedRenderState(gfx::D3DRS_MAX, 1);
    QvXboxSetCachedTextureStageState(QVXBOX_NB_STAGES, 0, 1);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MAX, 1);
    QvXboxSetCachedTexture(QVXBOX_NB_STAGES, nullptr);
    // A marker: a refused read must leave the caller's variable as it was.
    uint32_t value = 0xAB;
    QvXboxGetCachedRenderState(gfx::D3DRS_MAX, &value);
    // The state and stage numbers in this call and the next are in range, so only the null pointer
    // can be what is refused.
    QvXboxGetCachedRenderState(0, nullptr);
    QvXboxGetCachedTextureStageState(0, 0, nullptr);
    gfx::D3DBaseTexture* texture = nullptr;
    QvXboxGetCachedTexture(0, nullptr);
    QvXboxGetCachedTexture(QVXBOX_NB_STAGES, &texture);
    EXPECT_EQ(value, 0xABu);
    if constexpr (test::kReportsChecks) {
        // One text per call above, nine in all and in the same order. They exist only in builds
        // that report checks, while the effects are checked in every build.
        EXPECT_EQ(AssertTexts(),
                  Lines({"D3DRS_MAX > state", "QVXBOX_NB_STAGES > stage", "D3DTSS_MAX > type",
                         "QVXBOX_NB_STAGES > stage", "D3DRS_MAX > state", "NULL != value",
                         "NULL != value", "NULL != tex", "QVXBOX_NB_STAGES > stage"}));
    }
    EXPECT_EQ(_qvXbGetStateCache()->renderStateCount, 0u);
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage)
        EXPECT_EQ(_qvXbGetStateCache()->stageCount[stage], 0u);
}

TEST_F(QvXbCacheTest, DrawsFlushFirstAndRefuseBadArguments) {
    const float vertices[3][4] = {};
    const uint16_t indices[3] = {0, 1, 2};
    // A waiting state, so the log can show that the first draw flushes it before drawing. The
    // second draw finds nothing left to send, hence the single SetRenderState line.
    QvXboxSetCachedRenderState(147, 0);
    QvXboxDrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, vertices, 16);
    QvXboxDrawIndexedVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, indices, vertices, 16);
    EXPECT_EQ(Log({"D3DDevice_SetRenderState", "D3DDevice_Draw"}),
              Lines({"D3DDevice_SetRenderState(147, 0)", "D3DDevice_DrawVerticesUP(5, 3, @, 16)",
                     "D3DDevice_DrawIndexedVerticesUP(5, 3, @, @, 16)"}));

    device.log.clear();
    // Each of these calls has one bad argument and is otherwise acceptable, so each yields exactly
    // one report. The type 11 is the first above D3DPT_POLYGON.
    QvXboxDrawVertices(11, 0, 3);
    QvXboxDrawVertices(gfx::D3DPT_TRIANGLELIST, 0, 0);
    QvXboxDrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, 3, nullptr);
    QvXboxDrawVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, nullptr, 16);
    QvXboxDrawIndexedVerticesUP(gfx::D3DPT_TRIANGLELIST, 3, indices, vertices, 0);
    EXPECT_TRUE(Log({"D3DDevice_Draw"}).empty());
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(),
                  Lines({"D3DPT_POLYGON >= primitiveType", "0 != vertexCount", "NULL != pIndexData",
                         "NULL != pVertexStreamZeroData", "0 != vertexStreamZeroStride"}));
    }
}

TEST_F(QvXbCacheTest, RenderTargetSwitchesOnlyOnAChange) {
    _qvXbEnsureDefaultRenderTarget();
    QvXboxSetCachedRenderState(147, 0);
    device.log.clear();
    // The default target is already set, so the call returns without even flushing: state 147 is
    // still waiting and the log stays empty.
    _qvXbEnsureDefaultRenderTarget();
    EXPECT_TRUE(device.log.empty());

    // The colour surface is unchanged, but dropping the depth surface counts as a change. The
    // waiting state is flushed before the switch, so it does not spill over to the new target.
    QvXboxSetRenderTarget(_QvXbDeviceGlobals.defaultColourSurface, nullptr);
    EXPECT_EQ(Log({"D3DDevice_Set"}), Lines({"D3DDevice_SetRenderState(147, 0)",
                                             "D3DDevice_SetRenderTarget(@, null)"}));
    _qvXbEnsureDefaultRenderTarget();
}

TEST_F(QvXbCacheTest, ReleasingATextureTheDeviceHoldsUnbindsEveryStage) {
    // This header lives on the stack and describes memory from the driver's own allocator, unlike
    // the texture the device creates below. The release has to tell the two kinds apart.
    gfx::D3DTexture header{};
    const uint32_t data = _qvXbMemoryPhysicalAlloc(64, 128);
    ASSERT_NE(data, 0u);
    ASSERT_NE(gfx::XGSetTextureHeader(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &header, data, 0), 0u);
    gfx::D3DTexture* other = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreateTexture(4, 4, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &other),
              gfx::D3D_OK);
    QvXboxSetCachedTexture(1, &header);
    QvXboxSetCachedTexture(3, other);
    _qvXbFlushCacheBuffer();
    device.log.clear();

    // The header sits only in stage 1, yet all four stages are unbound, stage 3 with the other
    // texture included. The pending entries are emptied too, so a later flush cannot bind the
    // released texture again.
    _qvXbTextureRelease(&header);
    EXPECT_EQ(Log({"D3DDevice_SetTexture"}),
              Lines({"D3DDevice_SetTexture(0, null)", "D3DDevice_SetTexture(1, null)",
                     "D3DDevice_SetTexture(2, null)", "D3DDevice_SetTexture(3, null)"}));
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage) {
        EXPECT_EQ(_qvXbGetStateCache()->pendingTexture[stage], nullptr);
        EXPECT_EQ(gfx::D3DDevice_GetTexture(stage), nullptr);
    }
    // Nothing is counted although the other texture is still alive: textures made by the device
    // are not part of this counter.
    EXPECT_EQ(_qvXbMemoryGetCounters().ResourcesCreated, 0u);

    // A device-made texture goes back through the device; null is refused.
    _qvXbTextureRelease(other);
    _qvXbTextureRelease(nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), Lines({"texture"}));
    }
}

TEST_F(QvXbCacheTest, StartStateFollowsTheMultisampleType) {
    struct Case {
        uint32_t type;
        uint32_t swapFilter;
        uint32_t mode;
    };
    // States 154 and 155 share the mode column. The filter does not determine the mode: 0x1021 and
    // 0x2022 both give filter 2, but modes 1 and 0.
    const Case cases[] = {{0x11, 1, 0},   {0x1021, 2, 1}, {0x1121, 4, 1},
                          {0x1222, 5, 2}, {0x2022, 2, 0}, {0x2233, 5, 0}};
    const uint32_t saved = _QvXbDeviceGlobals.configuration.multiSampleType;
    for (const Case& c : cases) {
        _QvXbDeviceGlobals.configuration.multiSampleType = c.type;
        // Run again for each type because the type is read here. The values are on the device
        // straight after it, with no flush in between.
        _qvXbCacheInit();
        EXPECT_EQ(gfx::D3DDevice_GetRenderState(126), c.swapFilter) << c.type;
        EXPECT_EQ(gfx::D3DDevice_GetRenderState(154), c.mode) << c.type;
        EXPECT_EQ(gfx::D3DDevice_GetRenderState(155), c.mode) << c.type;
    }
    _QvXbDeviceGlobals.configuration.multiSampleType = saved;

    // The start values reach the device, stage by stage, and every stage is empty.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(57), 0x203u);
    // The bits of 1.0f; states that hold floats are passed as their 32-bit pattern.
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(95), 0x3F800000u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(0, 12), 2u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(2, 12), 1u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(3, 28), 3u);
    EXPECT_EQ(gfx::D3DDevice_GetTextureStageState(1, 29), 0xFF000000u);
    for (uint32_t stage = 0; stage < QVXBOX_NB_STAGES; ++stage)
        EXPECT_EQ(gfx::D3DDevice_GetTexture(stage), nullptr);
    // The log is not cleared between the cases, so this list spans all the runs: its first entry
    // belongs to stage 0 of the first run and its last to stage 3 of the last.
    const std::vector<std::string> stages = Log({"D3DDevice_SetTextureStageState"});
    ASSERT_FALSE(stages.empty());
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // line begins with this text.
    EXPECT_EQ(stages.front().rfind("D3DDevice_SetTextureStageState(0, ", 0), 0u);
    EXPECT_EQ(stages.back().rfind("D3DDevice_SetTextureStageState(3, ", 0), 0u);
}

}  // namespace
