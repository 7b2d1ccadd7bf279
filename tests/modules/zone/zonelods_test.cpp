// LOD selection over zone chains, the fade band and the time-of-day fog.
#include "modules/zone/zonelods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Links `finer` as the high LOD of `coarser`, as the zone world does.
void Link(ZoneLodNode& coarser, ZoneLodNode& finer) {
    // Both directions are set because they can disagree: highLod leads to the finer mesh, while
    // lowerLod leads back to just one coarser mesh, even when several name the same finer one.
    coarser.highLod = &finer;
    finer.lowerLod = &coarser;
}

// The node is in the frustum unless told otherwise. Because visible starts as true, a case that
// expects false shows that the selection cleared it.
ZoneLodNode Node(float switchDistance, float cameraDistance, uint32_t inFrustum = 1) {
    ZoneLodNode node;
    node.switchDistance = switchDistance;
    node.cameraDistance = cameraDistance;
    node.inFrustum = inFrustum;
    node.visible = true;  // stale from the last frame
    return node;
}

// The chain is coarse 200, middle 100, fine 50. At distance 60 the fine mesh is past its 50 and
// the middle one is within its 100, so the middle alone is shown. At 500 no switch distance is
// left and nothing is shown.
TEST(ZoneLodsTest, TheFinestLodInViewAndRangeIsShown) {
    struct Case {
        const char* what;
        float distance;
        uint32_t fineInFrustum;
        bool coarse, middle, fine;
    };
    const Case cases[] = {
        {"close: the finest", 10.0f, 1, false, false, true},
        {"middle range", 60.0f, 1, false, true, false},
        {"far: the coarsest", 150.0f, 1, true, false, false},
        {"beyond every switch distance", 500.0f, 1, false, false, false},
        {"finest out of view keeps the middle", 10.0f, 0, false, true, false},
    };
    for (const Case& c : cases) {
        // The three nodes share one camera distance, so a case differs only by that distance and
        // by whether the finest is in the frustum.
        ZoneLodNode coarse = Node(200.0f, c.distance), middle = Node(100.0f, c.distance),
                    fine = Node(50.0f, c.distance, c.fineInFrustum);
        Link(coarse, middle);
        Link(middle, fine);
        // The list is neither coarse to fine nor fine to coarse, so the result must come from the
        // links and not from the list order.
        ZoneLodNode* nodes[] = {&fine, &coarse, &middle};
        ZoneSelectVisibleLods(nodes, 3);
        EXPECT_EQ(coarse.visible, c.coarse) << c.what;
        EXPECT_EQ(middle.visible, c.middle) << c.what;
        EXPECT_EQ(fine.visible, c.fine) << c.what;
    }
}

// All three are in range at 10. The high mesh is shown and hides the mesh its lowerLod names,
// which is the later one. The earlier mesh also names it but is not named back, so it stays
// visible beside it.
TEST(ZoneLodsTest, TwoMeshesNamingOneHighLodOnlyTheLinkedOneIsHidden) {
    ZoneLodNode earlier = Node(200.0f, 10.0f), later = Node(200.0f, 10.0f), high = Node(50.0f, 10.0f);
    // Set in one direction only; Link would also write high.lowerLod, and the next line would
    // overwrite that.
    earlier.highLod = &high;
    Link(later, high);  // the last in list order holds the lower link
    ZoneLodNode* nodes[] = {&earlier, &later, &high};
    ZoneSelectVisibleLods(nodes, 3);
    EXPECT_TRUE(earlier.visible);
    EXPECT_FALSE(later.visible);
    EXPECT_TRUE(high.visible);
}

TEST(ZoneLodsTest, CyclesEndAndBadCountsDoNothing) {
    // a -> b -> a with a third mesh pointing into the cycle: every walk ends.
    ZoneLodNode a = Node(100.0f, 1.0f), b = Node(100.0f, 1.0f), entry = Node(100.0f, 1.0f);
    // These two calls make each node both the high and the lower LOD of the other, so a walk in
    // either direction has no natural end.
    Link(a, b);
    Link(b, a);
    entry.highLod = &a;
    ZoneLodNode* nodes[] = {&a, &b, &entry};
    ZoneSelectVisibleLods(nodes, 3);
    // Only the mesh outside the cycle has a fixed outcome; which of a and b is shown is left open.
    EXPECT_TRUE(entry.visible);

    ZoneLodNode alone = Node(100.0f, 1.0f);
    ZoneLodNode* one[] = {&alone};
    // A negative count must not be taken for a large unsigned one, and a null list must not be
    // read even though its count is 4.
    ZoneSelectVisibleLods(one, -1);
    ZoneSelectVisibleLods(nullptr, 4);
    EXPECT_TRUE(alone.visible);  // untouched
}

// Alpha is 255 times the distance left before the switch distance, divided by the range: at 84 of
// 100 with a range of 32 that is 255 * 16 / 32 = 127.5. At 68 exactly 32 units are left, which
// does not count as fading yet.
TEST(ZoneLodsTest, FadeBandRampsConstantAlphaAndAZeroRangeFadesNothing) {
    struct Case {
        float distance, switchDistance, range;
        bool fades;
        float alpha;
    };
    const Case cases[] = {
        {10.0f, 100.0f, 32.0f, false, 0.0f},     // before the band
        {68.0f, 100.0f, 32.0f, false, 0.0f},     // at its start
        {84.0f, 100.0f, 32.0f, true, 127.5f},    // half way
        {100.0f, 100.0f, 32.0f, true, 0.0f},     // at the switch distance
        {150.0f, 100.0f, 32.0f, true, 0.0f},     // past it, clamped
        {100.0f, 100.0f, 0.0f, false, 0.0f},     // no band, no division by 0
        {100.0f, 100.0f, -5.0f, false, 0.0f},
        {1.0e30f, 3.4028235e38f, 32.0f, false, 0.0f},  // the default switch distance
    };
    for (const Case& c : cases) {
        // The value -1 lies outside the range of an alpha, so a fade that is reported without
        // writing its alpha fails the comparison.
        float alpha = -1.0f;
        EXPECT_EQ(ZoneFadeAlpha(c.distance, c.switchDistance, c.range, &alpha), c.fades) << c.distance;
        if (c.fades) {
            EXPECT_FLOAT_EQ(alpha, c.alpha) << c.distance;
        }
    }
}

// The factor is 14.5 / 9 at noon, 8.5 / 9 six hours either side and 2.5 / 9 at midnight. Results
// are cut, not rounded: 200 * 8.5 / 9 = 188.9 gives 188, and 9 * 14.5 / 9 = 14.5 gives 14. Alpha
// is passed through unscaled.
TEST(ZoneLodsTest, TimeOfDayFogScalesAndSaturatesEachChannel) {
    const QvRGBA configured = {200, 90, 9, 77};
    struct Case {
        uint32_t seconds;
        uint8_t red, green, blue;
    };
    const Case cases[] = {
        {12 * 3600, 255, 145, 14},  // noon: 14.5 / 9, red saturates (not 322 & 255)
        {18 * 3600, 188, 85, 8},    // 8.5 / 9
        {6 * 3600, 188, 85, 8},     // the same in the morning
        {0, 55, 25, 2},             // midnight: 2.5 / 9
    };
    for (const Case& c : cases) {
        const QvRGBA fog = ZoneTimeOfDayFogColour(configured, c.seconds);
        EXPECT_EQ(fog.red, c.red) << c.seconds;
        EXPECT_EQ(fog.green, c.green) << c.seconds;
        EXPECT_EQ(fog.blue, c.blue) << c.seconds;
        EXPECT_EQ(fog.alpha, 77) << c.seconds;
    }
}

}  // namespace

namespace {

// Meshes with instance GUIDs 1, 2, ... in a list of the given capacity.
struct ListFixture {
    // The nodes are sized once and never grow, so the pointers handed to the list stay valid.
    // GUIDs count from 1, which makes node i carry GUID i + 1.
    explicit ListFixture(int32_t capacity, size_t meshes) : nodes(meshes), guids(meshes) {
        list.SetCapacity(capacity);
        for (size_t i = 0; i < meshes; ++i) guids[i] = Guid(static_cast<uint32_t>(i + 1), 0, 0, 0);
    }
    // Finds a node's GUID from its index in the vector, so it may only be asked about nodes of
    // this fixture, and only while the fixture lives.
    auto GuidOf() {
        return [this](const ZoneLodNode* node) { return guids[static_cast<size_t>(node - nodes.data())]; };
    }
    // Declared first, so it is already recording when the constructor body calls SetCapacity;
    // reports made there are part of what the tests count.
    test::RecordingAssertHandler asserts;
    ZoneMeshList list;
    std::vector<ZoneLodNode> nodes;
    std::vector<Guid> guids;
};

// Add and Remove both return the count after the call, so a refused call shows as an unchanged
// number.
TEST(ZoneMeshListTest, AddRemoveKeepOrderAndRefuseDuplicatesAndOverflow) {
    ListFixture f(3, 4);
    EXPECT_EQ(f.list.Add(&f.nodes[0]), 1);
    EXPECT_EQ(f.list.Add(&f.nodes[1]), 2);
    EXPECT_EQ(f.list.Add(&f.nodes[0]), 2);  // already listed
    EXPECT_EQ(f.list.Add(&f.nodes[2]), 3);
    EXPECT_EQ(f.list.Add(&f.nodes[3]), 3);  // full
    EXPECT_EQ(f.list.Remove(&f.nodes[3]), 3);  // not listed
    // Removing the first entry moves the others down one slot and keeps their order, as the next
    // two checks show.
    EXPECT_EQ(f.list.Remove(&f.nodes[0]), 2);
    EXPECT_EQ(f.list.Nodes()[0], &f.nodes[1]);
    EXPECT_EQ(f.list.Nodes()[1], &f.nodes[2]);
    // The capacity stays 3. With two meshes listed, node 3 takes the last slot and node 0 is then
    // refused.
    f.list.SetCapacity(8);  // once only
    EXPECT_EQ(f.list.Add(&f.nodes[3]), 3);
    EXPECT_EQ(f.list.Add(&f.nodes[0]), 3);
    std::vector<std::string> messages;
    for (const test::RecordedAssert& a : f.asserts.reports) messages.push_back(a.message);
    // One report for each refused call, in call order: the duplicate, the full list, the unlisted
    // removal, the second capacity and the full list again.
    EXPECT_EQ(messages, test::Reported({
                            "Attempting to add a zonemesh to zoneworld that's already been added",
                            "There's no more zonemesh slots available in zoneworld list",
                            "Attempting to remove a zonemesh from zoneworld that's not in the list",
                            "Max managed ZoneMeshs can only be set once",
                            "There's no more zonemesh slots available in zoneworld list",
                        }));
}

// With no slots the Add is refused and the count stays 0. Setting the capacity and adding one mesh
// make a single report between them.
TEST(ZoneMeshListTest, NoOrNegativeMaximumManagesNothing) {
    for (int32_t maximum : {0, -4}) {
        ListFixture f(maximum, 1);
        EXPECT_EQ(f.list.Add(&f.nodes[0]), 0) << maximum;
        EXPECT_EQ(f.list.Count(), 0) << maximum;
        ASSERT_EQ(f.asserts.reports.size(), test::Reported(1)) << maximum;
    }
}

TEST(ZoneMeshListTest, AHugeMaximumIsReportedAndHeldToTheCap) {
    ListFixture f(0x7FFFFFFF, 1);
    // Checked before anything is added, so this report comes from setting the capacity. The Add
    // below shows that the list still works after the maximum was cut down.
    ASSERT_EQ(f.asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(f.asserts.reports[0].message, "ZoneWorld: 2147483647 zone meshes asked for, 65536 managed");
    }
    EXPECT_EQ(f.list.Add(&f.nodes[0]), 1);
}

// Every mesh that names a listed GUID gets its highLod, but the named mesh has room for one
// lowerLod. Links are made in list order, so node 1 overwrites node 0 as the lower LOD of node 2.
TEST(ZoneMeshListTest, LinkLodsResolvesGuidsAndTheLastNamingMeshHoldsTheLowerLink) {
    ListFixture f(4, 4);
    for (ZoneLodNode& node : f.nodes) f.list.Add(&node);
    f.nodes[0].highLodGuid = f.guids[2];
    f.nodes[1].highLodGuid = f.guids[2];              // a second mesh naming mesh 2
    // The fixture's GUIDs here run from 1 to 4, so 99 matches nothing and highLod ends up null.
    f.nodes[3].highLodGuid = Guid(99, 0, 0, 0);       // names no listed mesh
    f.nodes[2].lowerLod = &f.nodes[3];                // stale, cleared by the relink
    // The warning about the second reference is printed and not raised as an assert. Both streams
    // are captured and joined, so the test does not depend on which one carries it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f.list.LinkLods(f.GuidOf());
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.nodes[0].highLod, &f.nodes[2]);
    EXPECT_EQ(f.nodes[1].highLod, &f.nodes[2]);
    EXPECT_EQ(f.nodes[2].lowerLod, &f.nodes[1]);
    EXPECT_EQ(f.nodes[3].highLod, nullptr);
    EXPECT_EQ(f.nodes[0].lowerLod, nullptr);
    EXPECT_NE(out.find("Attempting to link zonemesh to high Lod zonemesh that is already referenced"),
              std::string::npos);
}

}  // namespace
