// Tyre marks: growing a wheel's mark section by section, the limits and
// recycling of the pools, fading, and what reaches the device.
#include "framework/modules/skid/skidmanager.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/gfx/recordingdevice.h"

namespace {

namespace gfx = platform::gfx;

class SkidTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        skids = std::make_unique<SkidManager>(16, 8, 128, 128, 10.0f);
    }
    void TearDown() override {
        skids.reset();
        test::FrameworkTest::TearDown();
    }
    // Update n of a wheel: the pair at x = n, intensity 200.
    void Step(SkidHandle& h, int n, uint8_t intensity = 200) {
        skids->UpdateSkid(h, {float(n), 0, 5}, {float(n), 1, 5}, intensity);
    }
    static uint32_t Sections(const ContinuousSkid* skid) {
        uint32_t n = 0;
        for (const SkidSection* s = skid->skidSectionHead; s != nullptr; s = s->next) ++n;
        return n;
    }
    uint32_t Draws() {
        device.draws.clear();
        QvCameraBeginUpdate(screenCamera);
        skids->Render();
        QvCameraEndUpdate(screenCamera);
        uint32_t strips = 0;
        for (const gfx::DrawCall& d : device.draws) strips += d.primitive == gfx::D3DPT_TRIANGLESTRIP;
        return strips;
    }
    test::RecordingDevice device{32u << 20};
    std::unique_ptr<SkidManager> skids;
};

TEST_F(SkidTest, AWheelsMarkGrowsBySectionsContinuedByTheCopiedPair) {
    SkidHandle h = skids->AcquireSkid();
    EXPECT_EQ(h, nullptr);
    Step(h, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->owner, &h);
    ASSERT_EQ(h->current->count, 2u);
    EXPECT_EQ(h->bounds.min[0], 0.0f);
    EXPECT_EQ(h->bounds.max[1], 1.0f);
    EXPECT_EQ(h->current->vertices[0].color, 200u << 24);
    for (int n = 1; n < 8; ++n) Step(h, n);
    EXPECT_EQ(h->current->count, 16u);
    EXPECT_EQ(Sections(h), 1u);
    // The ninth update starts a section with the old section's last pair.
    Step(h, 8);
    ASSERT_EQ(Sections(h), 2u);
    EXPECT_EQ(h->current->count, 4u);
    EXPECT_EQ(h->current->vertices[0].objVertex.x, 7.0f);
    EXPECT_EQ(h->current->vertices[2].objVertex.x, 8.0f);
    EXPECT_EQ(h->bounds.max[0], 8.0f);

    // After 8 sections the next overflow hands the wheel a new mark; the old
    // one is let go and stays.
    ContinuousSkid* first = h;
    int n = 9;
    while (h == first) Step(h, n++);
    EXPECT_EQ(first->numSections, 8u);
    EXPECT_EQ(first->owner, nullptr);
    EXPECT_EQ(h->owner, &h);
    EXPECT_EQ(h->current->count, 4u);
    EXPECT_EQ(skids->GetNumSkids(), 2u);
    // Intensity 0 ends the mark: the handle is let go, the mark stays.
    ContinuousSkid* second = h;
    Step(h, n, 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(second->owner, nullptr);
    skids->ReleaseSkid(h);  // nothing to let go
    EXPECT_EQ(skids->GetNumSkids(), 2u);
}

TEST_F(SkidTest, ExhaustedPoolsRecycleTheOldest) {
    // 128 sections: 16 wheels with 8 sections each.
    std::vector<SkidHandle> wheels(17, nullptr);
    for (int w = 0; w < 16; ++w)
        for (int n = 0; n < 8 * 7 + 1; ++n) Step(wheels[size_t(w)], n);
    ASSERT_EQ(Sections(wheels[0]), 8u);
    SkidSection* oldest = wheels[0]->skidSectionHead;
    SkidSection* second = oldest->next;
    Step(wheels[16], 0);
    EXPECT_EQ(wheels[0]->skidSectionHead, second);
    EXPECT_EQ(wheels[16]->current->count, 2u);

    // 128 marks: the 129th frees the oldest with its sections and nulls its handle.
    std::vector<SkidHandle> many(128, nullptr);
    for (SkidHandle& h : many) Step(h, 1);
    EXPECT_EQ(skids->GetNumSkids(), 128u);
    EXPECT_EQ(wheels[0], nullptr);
    EXPECT_NE(many.back(), nullptr);
    Step(wheels[0], 3);
    EXPECT_NE(wheels[0], nullptr);
    EXPECT_EQ(many[0], nullptr);
    // Handles go before the manager: let every mark go.
    for (SkidHandle& w : wheels) skids->ReleaseSkid(w);
    for (SkidHandle& w : many) skids->ReleaseSkid(w);
}

TEST_F(SkidTest, SectionsFadePairByPairAfterTenSecondsAndAreFreed) {
    SkidHandle h = nullptr;
    for (int n = 0; n < 3; ++n) Step(h, n);
    skids->ReleaseSkid(h);
    ContinuousSkid* mark = skids->GetFirstSkid();
    SkidSection* section = mark->skidSectionHead;
    skids->Update(10.0f);
    EXPECT_EQ(section->fadeIndex, 0u);
    EXPECT_EQ(section->vertices[0].color, 200u << 24);
    skids->Update(0.01f);
    EXPECT_EQ(section->fadeIndex, 2u);
    EXPECT_EQ(section->vertices[0].color, 0u);
    EXPECT_EQ(section->vertices[1].color, 0u);
    EXPECT_EQ(section->vertices[2].color, 200u << 24);
    skids->Update(0.01f);
    skids->Update(0.01f);
    // The last pair faded: the section and then the mark are freed.
    EXPECT_EQ(skids->GetFirstSkid(), nullptr);
}

TEST_F(SkidTest, MarksAreDrawnInTheFrustumFromThreeVertices) {
    SkidHandle h = nullptr;
    Step(h, 0);
    EXPECT_EQ(Draws(), 0u);  // 2 vertices
    Step(h, 1);
    EXPECT_EQ(Draws(), 1u);
    // A mark behind the camera is not drawn.
    SkidHandle behind = nullptr;
    skids->UpdateSkid(behind, {0, 0, -50}, {0, 1, -50}, 100);
    skids->UpdateSkid(behind, {1, 0, -50}, {1, 1, -50}, 100);
    // The states it set are put back.
    const uint32_t zWrite = gfx::D3DDevice_GetRenderState(gfx::D3DRS_ZWRITEENABLE);
    const uint32_t blend = gfx::D3DDevice_GetRenderState(gfx::D3DRS_ALPHABLENDENABLE);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_ZWRITEENABLE), zWrite);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(gfx::D3DRS_ALPHABLENDENABLE), blend);
    skids->ReleaseSkid(h);
    skids->ReleaseSkid(behind);
}

}  // namespace
