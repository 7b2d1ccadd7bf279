/*
 * Loads occluder tables through the manager's resource interface and checks lookup, iteration,
 * candidate lists and the frusta built for a view. Tables are generated in memory, loaded by the
 * fixture's Load and remembered, so that TearDown can unload the remaining ones before the manager
 * goes. The manager allocates through a recording allocator, which must end up empty after every
 * test. Table counts are compared with the count taken right after construction, since the manager
 * may start with a table of its own.
 */
#include "framework/modules/occlusion/occludermgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/report.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "tests/framework/modules/occlusion/occlusionfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/support/resourceload.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

using ::testing::HasSubstr;
using test::OccTableWriter;

vec4flt V(float x, float y, float z) { return {x, y, z, 0.0f}; }

class Occluders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modules.Opened());
        ReportAddTarget(0, &reports);
        // Created after the report target is in place and with the recording allocator, so its
        // memory is included in the leak check in TearDown.
        manager = std::make_unique<OccluderMgr>(&allocator);
        baseTocs = manager->GetNumTocs();  // the development page's random table
    }
    void TearDown() override {
        // Calls the manager directly, because the fixture's Unload erases from loaded and would
        // invalidate this loop.
        for (void* t : loaded) manager->Unload("OCC", t);
        manager.reset();
        ReportRemoveTarget(0);
        // Checked after the manager is gone, when no block and no reference to the allocator may
        // be left.
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.refs, 0u);
    }
    void* Load(const OccTableWriter& w, const char* name = "zone.occ") {
        void* t = test::LoadResource(*manager, w.Build(), name, "OCC");
        // A refused table returns null and isn't remembered, so TearDown doesn't try to unload it.
        if (t != nullptr) loaded.push_back(t);
        return t;
    }
    void Unload(void* t) {
        EXPECT_TRUE(manager->Unload("OCC", t));
        // Forgetting the table keeps TearDown from unloading it a second time. t must come from
        // Load and still be in the list, since erase needs a valid position.
        loaded.erase(std::find(loaded.begin(), loaded.end(), t));
    }
    const Occluder* Find(uint32_t guid) const {
        const Guid32 g(guid);
        return manager->FindOccluder(&g);
    }
    // The manager itself keeps the position of the walk, as GetNextOccluder takes no argument, so
    // two walks can't be interleaved.
    std::vector<const Occluder*> All() {
        std::vector<const Occluder*> all;
        for (const Occluder* p = manager->GetFirstOccluder(); p != nullptr; p = manager->GetNextOccluder())
            all.push_back(p);
        return all;
    }

    test::EngineStreamModules modules;
    test::RecordingAllocator allocator;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    // Declared after the allocator, so it is destroyed before it even when a test ends early.
    std::unique_ptr<OccluderMgr> manager;
    std::vector<void*> loaded;
    int32_t baseTocs = 0;
};

// Unit boxes in a row, 2 apart in x, at z = 10 to 11. {1, 2} gives x = 0..1 and 2..3. Entries
// follow the order of the GUIDs.
OccTableWriter Boxes(std::vector<uint32_t> guids, float x = 0) {
    OccTableWriter w;
    for (uint32_t g : guids) {
        w.Add(g, OccTableWriter::AABox({x, 0, 10}, {x + 1, 1, 11}));
        x += 2;
    }
    return w;
}

TEST_F(Occluders, TablesAreListedNewestFirstAndAGuidKeepsItsFirstRecord) {
    EXPECT_EQ(CResourceHandler::FindHandler("occ"), manager.get());
    void* a = Load(Boxes({1, 2}));
    // GUID 1 appears in both tables. Starting at x = 100 keeps the boxes of the second table apart
    // from those of the first.
    void* b = Load(Boxes({3, 1}, 100));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->GetNumTocs(), baseTocs + 2);
    // The duplicate counts too, 2 + 2 = 4, while the table present from the start adds no
    // occluders.
    EXPECT_EQ(manager->GetNumOccluders(), 4u);
    const OccluderToc* tocA = static_cast<OccluderToc*>(a);
    const OccluderToc* tocB = static_cast<OccluderToc*>(b);
    // The lookup stays with the older table, although the walk below visits the newer one first.
    EXPECT_EQ(Find(1), tocA->aEntries[0].pOccluder);
    EXPECT_EQ(Find(3), tocB->aEntries[0].pOccluder);
    EXPECT_EQ(Find(9), nullptr);
    EXPECT_EQ(All(), (std::vector<const Occluder*>{tocB->aEntries[0].pOccluder, tocB->aEntries[1].pOccluder,
                                                    tocA->aEntries[0].pOccluder, tocA->aEntries[1].pOccluder}));
    // Unloading the table whose duplicate was not kept leaves the first
    // table's record findable.
    Unload(b);
    EXPECT_EQ(Find(1), tocA->aEntries[0].pOccluder);
    EXPECT_EQ(Find(3), nullptr);
    EXPECT_EQ(manager->GetNumOccluders(), 2u);
    Unload(a);
    // Once the first table goes, GUID 1 is unknown again.
    EXPECT_EQ(Find(1), nullptr);
    EXPECT_EQ(manager->GetNumTocs(), baseTocs);
    EXPECT_FALSE(manager->Unload("OCC", &asserts));  // not a table of this manager
}

TEST_F(Occluders, ABrokenTableIsRefusedAndNothingIsRegistered) {
    ASSERT_NE(Load(Boxes({1})), nullptr);
    OccTableWriter broken = Boxes({2, 3});
    // The first record is still valid, so Find(2) returning null below shows that a table with one
    // bad record isn't registered in part.
    broken.records[1].version = 3;
    EXPECT_EQ(Load(broken, "levels/dock.occ"), nullptr);
    EXPECT_THAT(reports.Text(), HasSubstr("Occluder table levels/dock.occ: unsupported occluder record version"));
    EXPECT_EQ(Find(2), nullptr);
    EXPECT_NE(Find(1), nullptr);
    EXPECT_EQ(manager->GetNumTocs(), baseTocs + 1);
    // A declared size beyond the stream is refused before anything is read.
    const std::vector<uint8_t> bytes = Boxes({4}).Build();
    // The declared size is 16 bytes more than the stream holds.
    EXPECT_EQ(test::LoadResource(*manager, bytes, "short.occ", "OCC", static_cast<int64_t>(bytes.size()) + 16), nullptr);
    EXPECT_THAT(reports.Text(), HasSubstr("Occluder table short.occ: the resource is larger than its stream."));
}

TEST_F(Occluders, MoreTablesThanTheNodePoolHoldsAreRefused) {
    std::vector<OccluderToc> tocs(600);
    uint32_t added = 0;
    while (added < tocs.size() && manager->AddToc(&tocs[added])) ++added;
    // The limit counts the tables present from the start, so added is 512 - baseTocs.
    EXPECT_EQ(manager->GetNumTocs(), 512);
    EXPECT_THAT(reports.Text(), HasSubstr("more than 512 occluder tables loaded; the table is refused."));
    // These tables live in a local vector, so the manager must drop its pointers before the vector
    // is freed. The refused table was never added and is left out.
    for (uint32_t i = 0; i < added; ++i) manager->RemoveToc(&tocs[i]);
    EXPECT_EQ(manager->GetNumTocs(), baseTocs);
}

TEST_F(Occluders, NoTablesAndNoListGiveNoFrusta) {
    // A nonzero start value shows that the count is written even when there is nothing to build.
    uint32_t count = 7;
    EXPECT_EQ(manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), nullptr, 0), nullptr);
    EXPECT_EQ(count, 0u);
}

// GUID indices 1..n name GUIDs 1..n.
struct ListSet {
    // The set holds raw pointers into the two vectors beside it, so a copied ListSet would still
    // point at the original's data. The sizes come from bytes, because lists has been moved from
    // by then.
    explicit ListSet(std::vector<uint8_t> lists, uint16_t numGuids = 256) : bytes(std::move(lists)), guids(numGuids) {
        // Index i maps to GUID i, so a list byte can be read directly as the GUID it names. With
        // 256 entries each byte value has one.
        for (uint32_t i = 0; i < numGuids; ++i) guids[i] = Guid32(i);
        set.numOccluderGuids = numGuids;
        set.aGuidLists = bytes.data();
        set.guidListsSize = static_cast<uint32_t>(bytes.size());
        set.aOccluderGuids = guids.data();
    }
    std::vector<uint8_t> bytes;
    std::vector<Guid32> guids;
    OccluderListSet set{};
};

TEST_F(Occluders, ListsNameLoadedOccludersByGuidIndex) {
    std::vector<uint32_t> guids;
    for (uint32_t g = 1; g <= 40; ++g) guids.push_back(g);
    guids.push_back(127);
    guids.push_back(255);
    ASSERT_NE(Load(Boxes(guids)), nullptr);
    // An index is the byte offset at which a list starts, and a 0 byte ends the list. Lists start
    // at 0, at 3 and, for the forty GUIDs added below, at 7.
    std::vector<uint8_t> lists = {1, 2, 0, 3, 99, 4, 0};  // 99 is not loaded
    for (uint8_t g = 1; g <= 40; ++g) lists.push_back(g);
    lists.push_back(0);
    const ListSet l(lists);
    const Occluder* out[32];
    auto gather = [&](int32_t index) {
        std::vector<const Occluder*> got(out, out + manager->GatherList(l.set, index, out, 32));
        return got;
    };
    EXPECT_EQ(gather(0), (std::vector<const Occluder*>{Find(1), Find(2)}));
    // The unloaded GUID 99 is passed over and the list goes on with 4.
    EXPECT_EQ(gather(3), (std::vector<const Occluder*>{Find(3), Find(4)}));
    // With the top bit set, the index isn't an offset but carries the list itself, up to four
    // bytes from the highest down.
    auto inl = [](uint32_t bytes) { return static_cast<int32_t>(0x80000000u | bytes); };
    EXPECT_EQ(gather(inl(0x01020000)), (std::vector<const Occluder*>{Find(1), Find(2)}));
    EXPECT_TRUE(gather(inl(0x00020000)).empty());  // a leading 0 ends the list at once
    // The first byte loses its top bit to the flag and can name 127 at most, while the others
    // reach 255. Four names fill the value, so no 0 is needed to end it.
    EXPECT_EQ(gather(inl(0x7FFF0304)), (std::vector<const Occluder*>{Find(127), Find(255), Find(3), Find(4)}));
    EXPECT_EQ(reports.Text(), "");
    // The list names 40 loaded occluders and the output has room for 32, so 8 are dropped.
    EXPECT_EQ(gather(7).size(), 32u);
    EXPECT_THAT(reports.Text(), HasSubstr("occluder list 7 names more than 32 loaded occluders; the rest are left out."));
    EXPECT_TRUE(gather(static_cast<int32_t>(lists.size())).empty());  // past the lists
}

// Of six candidates two get a frustum. The wall's shadow is 40 units to each side at z = 40, so it
// covers occluders 1 and 5.
TEST_F(Occluders, CandidatesBuildNearestFirstAndHiddenOnesGetNoFrustum) {
    OccTableWriter w;
    w.Add(1, OccTableWriter::AABox({0.5f, 0.5f, 40}, {1, 1, 41}));     // behind the wall
    w.Add(2, OccTableWriter::AABox({-10, -10, 10}, {10, 10, 11}));     // the wall
    w.Add(3, OccTableWriter::AABox({-5, -5, -20}, {5, 5, -15}));       // behind the eye
    w.Add(4, OccTableWriter::AABox({50, -1, -1}, {51, 1, 1}));         // across the view plane
    w.Add(5, OccTableWriter::OOBox({0, 0, 60}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 1, 1}));  // hidden too
    w.Add(6, test::CubeMesh(-1, 1));  // around the eye: no face faces it
    ASSERT_NE(Load(w), nullptr);
    uint32_t count = 0;
    const OccluderFrustum* f = manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), nullptr, 0);
    ASSERT_EQ(count, 2u);
    // This box is 50 units to the side yet comes before the wall 10 units ahead, so the order
    // isn't by straight-line distance. It spans the view plane, with z from -1 to 1.
    EXPECT_EQ(f[0].m_pOccluder, Find(4));
    EXPECT_EQ(f[1].m_pOccluder, Find(2));

    // Through a list only the named ones are candidates.
    const ListSet l({1, 0});
    f = manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), &l.set, 0);
    ASSERT_EQ(count, 1u);
    // The wall isn't in the list, so nothing hides occluder 1 now and it gets its frustum.
    EXPECT_EQ(f[0].m_pOccluder, Find(1));
}

TEST_F(Occluders, TheMasterListTakesAtMostTheCandidatesThatCanGetFrusta) {
    OccTableWriter w;
    for (uint32_t g = 1; g <= 450; ++g) {
        // A grid 10 units apart, 30 to a row: g = 31 lands at (10, 10). Boxes of size 1 at equal
        // depth don't overlap.
        const float x = static_cast<float>(g % 30) * 10, y = static_cast<float>(g / 30) * 10;
        w.Add(g, OccTableWriter::AABox({x, y, 50}, {x + 1, y + 1, 51}));
    }
    ASSERT_NE(Load(w), nullptr);
    uint32_t count = 5;
    EXPECT_EQ(manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), nullptr, 0), nullptr);
    EXPECT_EQ(count, 0u);  // every record unit is taken: no plane memory is left
    const std::string text = reports.Text();
    // 450 boxes less the 399 that are taken leaves 51.
    EXPECT_THAT(text, HasSubstr("OccluderMgr: more than 399 occluders in view; 51 are left out.\n"));
    if constexpr (test::kReportsChecks) { EXPECT_THAT(text, HasSubstr("Exceeded frustum buffer capacity in current view")); }
    reports.writes.clear();
    // The same view overflows again, but the message about left-out occluders isn't repeated.
    manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), nullptr, 0);
    EXPECT_THAT(reports.Text(), ::testing::Not(HasSubstr("left out")));
}

#if !defined(HALDEN_FINAL)
// A view with one box opens the elements under ("Render", "Occlusion") in
// the order the work is done.
TEST_F(Occluders, BuildingFrustaIsTimedElementByElement) {
    ASSERT_NE(Load(Boxes({1})), nullptr);
    TimingSystem timing;
    timing.BeginFrame();
    // BuildFrusta hangs its elements under the one open at the time of the call, so Render has to
    // be open here and closed again before the frame ends.
    timing.BeginTiming(nullptr, "Render");
    uint32_t count = 0;
    manager->BuildFrusta(&count, test::ViewFrom(V(0, 0, 0), V(0, 0, 1)), nullptr, 0);
    EXPECT_EQ(count, 1u);
    timing.EndTiming("Render");
    timing.EndFrame();
    // The tree depth first, each element under its parent.
    std::string elements;
    struct Walk {
        // Writes "parent>child" for a child before descending into it, so the string records both
        // nesting and order.
        static void Rows(const TimingElement* e, std::string& out) {
            for (const TimingElement* c = e->m_pFirstChild; c != nullptr; c = c->m_pNext) {
                out += std::string(e->m_pName) + ">" + c->m_pName + " ";
                Rows(c, out);
            }
        }
    };
    Walk::Rows(timing.GetRoot(), elements);
    // The match is exact, so an element for a step that this view doesn't need, such as one for
    // oriented boxes, would also make it differ.
    EXPECT_EQ(elements,
              "Root>Render Render>Occlusion Occlusion>GatherList GatherList>MasterList Occlusion>Sort_by_dist "
              "Occlusion>CreateFrusta CreateFrusta>ViewCullAABBox CreateFrusta>OccludeAABox CreateFrusta>AABoxFrustum "
              "AABoxFrustum>ClassifyAABox AABoxFrustum>AABoxFront AABoxFrustum>AABoxSilhouette ");
}
#endif

}  // namespace
