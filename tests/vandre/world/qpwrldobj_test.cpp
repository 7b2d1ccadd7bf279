/*
 * Follows atomics, lights, clumps and cameras into a world and checks which sectors they are
 * linked to, what a camera sees, and what is drawn. Adding an object only puts it in the world;
 * its ties to sectors, and a camera's list of sectors in view, are made when dirty frames are
 * synchronised, so a test calls _qvFrameSyncDirty() or begins a camera update before it looks. The
 * fixture builds the world, records the objects made through it, and destroys them in an order
 * that depends on who points at whom. WorldRenderTest adds callbacks that count what is drawn.
 */
#include "vandre/world/qpwrldobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"

namespace {

// A world of four sectors from 0 to 64: split at x = 32, then y = 32, so
// sector 0 is (low x, low y), 1 (low x, high y), 2 (high x, low y), 3 both
// high. Objects are placed by frames of their own; every object the test
// makes is destroyed after it.
class WorldObjectTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        models::BspWorldSpec spec;
        world = models::BspWorld(spec);
        ASSERT_NE(world, nullptr);
        QpWorldForAllWorldSectors(world, CollectSector, &sectors);
        ASSERT_EQ(sectors.size(), 4u);
        // Drops any report from building the world, so a later OnlyReport or Messages check sees
        // the test's own.
        debug.reports.clear();
    }
    void TearDown() override {
        // A test that stops between begin and end leaves its camera current, and the update has to
        // be closed while the world and camera still exist.
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        for (QpClump* clump : clumps) {
            if (QpClumpGetWorld(clump) != nullptr) QpWorldRemoveClump(QpClumpGetWorld(clump), clump);
            QpClumpDestroy(clump);
        }
        // Atomics that belong to a clump went with it above, so a test takes those out of this
        // list; leaving one in would destroy it twice.
        for (QpAtomic* atomic : atomics) QpAtomicDestroy(atomic);
        for (QpLight* light : lights) QpLightDestroy(light);
        for (QvCamera* camera : cameras) QvCameraDestroy(camera);
        for (QpWorld* w : {world, second})
            if (w != nullptr) QpWorldDestroy(w);
        // Frames and rasters go last, because the atomics, lights and cameras destroyed above
        // still pointed at them.
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        test::WorldEngineTest::TearDown();
    }

    static QpWorldSector* CollectSector(QpWorldSector* sector, void* data) {
        static_cast<std::vector<QpWorldSector*>*>(data)->push_back(sector);
        return sector;
    }

    QvFrame* FrameAt(QvV3d position) {
        QvFrame* frame = QvFrameCreate();
        frames.push_back(frame);
        QvFrameTranslate(frame, &position, qvCOMBINE_REPLACE);
        return frame;
    }
    static void Move(QvFrame* frame, QvV3d position) {
        QvFrameTranslate(frame, &position, qvCOMBINE_REPLACE);
    }

    // An atomic of a sphere of the radius, placed at the position.
    QpAtomic* AtomicAt(QvV3d position, float radius = 1.0f) {
        QpAtomic* atomic = QpAtomicCreate();
        atomics.push_back(atomic);
        // The sphere is centred on the frame's origin, so the frame's position is its centre in
        // the world. No geometry is needed.
        atomic->boundingSphere = {{0.0f, 0.0f, 0.0f}, radius};
        QpAtomicSetFrame(atomic, FrameAt(position));
        return atomic;
    }

    // The indices of the sectors an atomic is tied to, ascending.
    std::vector<int> TiedTo(QpAtomic* atomic) {
        // The callback cannot capture, so it gathers sectors through its data pointer into found,
        // and they are then turned into indices. A sector of another world would come out as
        // sectors.size(), here 4, and fail the comparison. The sort frees the tests from the order
        // of the ties.
        std::vector<int> tied;
        QpAtomicForAllWorldSectors(
            atomic,
            [](QpWorldSector* sector, void* data) {
                static_cast<std::vector<QpWorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &found);
        for (QpWorldSector* sector : found)
            tied.push_back(static_cast<int>(
                std::find(sectors.begin(), sectors.end(), sector) - sectors.begin()));
        found.clear();
        std::sort(tied.begin(), tied.end());
        return tied;
    }

    // A camera at the position looking along +z, its view window's half
    // size at unit distance given.
    QvCamera* CameraAt(QvV3d position, float window) {
        QvCamera* camera = QvCameraCreate();
        cameras.push_back(camera);
        QvCameraSetFrame(camera, FrameAt(position));
        const QvV2d view = {window, window};
        QvCameraSetViewWindow(camera, &view);
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 500.0f);
        QvRaster* raster = QvRasterCreate(64, 48, 0, qvRASTERTYPECAMERA);
        rasters.push_back(raster);
        QvCameraSetRaster(camera, raster);
        return camera;
    }

    // The camera's sector list as indices of this world's sectors.
    std::vector<int> InView(QvCamera* camera) {
        // Unlike TiedTo this keeps the order found, because the order is what the render order
        // tests compare.
        const QpCameraWorldExt* ext = _qpCameraWorldExt(camera);
        std::vector<int> order;
        for (int32_t i = 0; i < ext->numFrustumSectors; ++i)
            order.push_back(static_cast<int>(
                std::find(sectors.begin(), sectors.end(), ext->frustumSectors[i]) -
                sectors.begin()));
        return order;
    }

    QpWorld* world = nullptr;
    QpWorld* second = nullptr;
    std::vector<QpWorldSector*> sectors;
    std::vector<QpWorldSector*> found;
    std::vector<QpAtomic*> atomics;
    std::vector<QpClump*> clumps;
    std::vector<QpLight*> lights;
    std::vector<QvCamera*> cameras;
    std::vector<QvFrame*> frames;
    std::vector<QvRaster*> rasters;
};

TEST_F(WorldObjectTest, AtomicsAreTiedToTheSectorsTheirSpheresOverlap) {
    // {34, 10, 10} with radius 2 spans x 32 to 36 and only touches the plane, so it stays right;
    // {34, 32, 10} does the same in x but spans y 30 to 34, which crosses the second split.
    const struct {
        QvV3d at;
        float radius;
        std::vector<int> sectors;
    } cases[] = {
        {{10, 10, 10}, 1, {0}},
        {{50, 50, 10}, 1, {3}},
        {{32, 10, 10}, 1, {0, 2}},     // straddles the root's plane
        {{32, 32, 10}, 1, {0, 1, 2, 3}},
        {{34, 10, 10}, 2, {2}},        // its minimum is the left limit: right only
        {{30, 10, 10}, 2, {0}},        // its maximum is the right limit: left only
        {{34, 32, 10}, 2, {2, 3}},
    };
    for (const auto& c : cases) {
        QpAtomic* atomic = AtomicAt(c.at, c.radius);
        QpWorldAddAtomic(world, atomic);
        _qvFrameSyncDirty();
        EXPECT_EQ(TiedTo(atomic), c.sectors) << c.at.x << "," << c.at.y;
        // Removal unties at once; unlike adding, it does not wait for a synchronisation.
        QpWorldRemoveAtomic(world, atomic);
        EXPECT_TRUE(TiedTo(atomic).empty());
    }
}

TEST_F(WorldObjectTest, MovingAnAtomicRetiesItAtTheNextSync) {
    QpAtomic* atomic = AtomicAt({10, 10, 10});
    QpWorldAddAtomic(world, atomic);
    EXPECT_TRUE(TiedTo(atomic).empty());  // until its frame is synchronised
    _qvFrameSyncDirty();
    EXPECT_EQ(TiedTo(atomic), std::vector<int>{0});
    Move(QpAtomicGetFrame(atomic), {50, 10, 10});
    _qvFrameSyncDirty();
    EXPECT_EQ(TiedTo(atomic), std::vector<int>{2});
    // A list head that points to itself is empty, so the old tie is gone from the sector's side
    // too.
    EXPECT_EQ(sectors[0]->atomicsInSector.next, &sectors[0]->atomicsInSector);
}

TEST_F(WorldObjectTest, AnAtomicWithoutAFrameIsInTheWorldButUntied) {
    QpAtomic* atomic = QpAtomicCreate();
    atomics.push_back(atomic);
    QpWorldAddAtomic(world, atomic);
    _qvFrameSyncDirty();
    EXPECT_EQ(QpAtomicGetWorld(atomic), world);
    EXPECT_TRUE(TiedTo(atomic).empty());
    // Giving the atomic a frame is enough for the next synchronisation to tie it; it need not be
    // added again.
    QpAtomicSetFrame(atomic, FrameAt({10, 50, 10}));
    _qvFrameSyncDirty();
    EXPECT_EQ(TiedTo(atomic), std::vector<int>{1});
}

// A pool of one tie a block: every further tie needs a block of its own.
class TightTiePoolTest : public WorldObjectTest {
protected:
    // This hook runs after the world modules attach and before the engine starts, while the pool's
    // size can still be chosen.
    void RegisterWorldExtensions() override { QpTieSetFreeListCreateParams(1, 1); }
    void TearDown() override {
        memory.allowed = -1;
        WorldObjectTest::TearDown();
        // The setting outlives the engine, so it is put back for the tests that follow.
        QpTieSetFreeListCreateParams(256, 1);
    }
};

TEST_F(TightTiePoolTest, ATieThatCannotBeHadIsLeftOut) {
    QpAtomic* atomic = AtomicAt({32, 32, 10});
    QpWorldAddAtomic(world, atomic);
    // Brings the frame's matrix up to date while memory is still there, so that the ties are what
    // runs short.
    QvFrameGetLTM(QpAtomicGetFrame(atomic));
    memory.allowed = 0;
    _qvFrameSyncDirty();
    memory.allowed = -1;
    // The pool already had room for one tie. The other three sectors each needed a new block, and
    // the atomic stays in the world without them.
    EXPECT_EQ(TiedTo(atomic).size(), 1u);
    EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_NOMEM));
    // The next synchronisation with memory ties it everywhere.
    QvFrameUpdateObjects(QpAtomicGetFrame(atomic));
    // The atomic has not moved; marking its frame is what makes this call tie it again.
    _qvFrameSyncDirty();
    EXPECT_EQ(TiedTo(atomic), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(WorldObjectTest, LightsLocalAreTiedAndGlobalOnesReachEverySector) {
    QpLight* point = QpLightCreate(qpLIGHTPOINT);
    QpLight* sun = QpLightCreate(qpLIGHTDIRECTIONAL);
    lights = {point, sun};
    QpLightSetRadius(point, 1.0f);
    QpLightSetFrame(point, FrameAt({10, 10, 10}));
    QpWorldAddLight(world, point);
    QpWorldAddLight(world, sun);
    _qvFrameSyncDirty();
    EXPECT_EQ(world->lightList.next, &point->inWorldLink);
    // sun gets no frame, so nothing could tie it to a sector; it is found through the world's own
    // list instead.
    EXPECT_EQ(world->directionalLightList.next, &sun->inWorldLink);

    std::vector<QpLight*> seen;
    auto collect = [](QpLight* light, void* data) {
        static_cast<std::vector<QpLight*>*>(data)->push_back(light);
        return light;
    };
    QpWorldSectorForAllLights(sectors[0], collect, &seen);
    // A sector gives its own tied lights first and the world's global ones after; the walk over
    // the whole world below gives them the other way round.
    EXPECT_EQ(seen, (std::vector<QpLight*>{point, sun}));
    seen.clear();
    QpWorldSectorForAllLights(sectors[3], collect, &seen);
    EXPECT_EQ(seen, std::vector<QpLight*>{sun});
    seen.clear();
    QpWorldForAllLights(world, collect, &seen);
    EXPECT_EQ(seen, (std::vector<QpLight*>{sun, point}));

    int32_t reached = 0;
    QpLightForAllWorldSectors(
        sun,
        [](QpWorldSector* sector, void* data) {
            ++*static_cast<int32_t*>(data);
            return sector;
        },
        &reached);
    EXPECT_EQ(reached, 4);
    QpWorldRemoveLight(world, point);
    EXPECT_EQ(sectors[0]->lightsInSector.next, &sectors[0]->lightsInSector);
    QpWorldRemoveLight(world, sun);
}

TEST_F(WorldObjectTest, ClumpsBringTheirMembersAndLeaveOtherWorldsMembersAlone) {
    QpClump* a = QpClumpCreate();
    QpClump* b = QpClumpCreate();
    clumps = {a, b};
    QpAtomic* mine = AtomicAt({10, 10, 10});
    QpAtomic* elsewhere = AtomicAt({10, 10, 10});
    // Both atomics are about to join clump a, which destroys its members, so the fixture must
    // forget them.
    atomics.clear();
    QpClumpAddAtomic(a, mine);
    QpClumpAddAtomic(a, elsewhere);
    // b goes in first and a second, yet the cursor moves from a to b below, as new clumps are
    // linked at the head.
    QpWorldAddClump(world, b);
    QpWorldAddClump(world, a);
    EXPECT_EQ(QpWorldGetNumClumps(world), 2);
    EXPECT_EQ(QpAtomicGetWorld(mine), world);

    QvBBox box = {{10, 10, 10}, {0, 0, 0}};
    second = QpWorldCreate(&box);
    ASSERT_NE(second, nullptr);
    // elsewhere stays a member of a while it moves to another world, so that removing a has a
    // member it must not touch.
    QpWorldRemoveAtomic(world, elsewhere);
    QpWorldAddAtomic(second, elsewhere);

    // The cursor on the removed clump moves on to the next.
    world->currentClumpLink = &a->inWorldLink;
    EXPECT_EQ(QpWorldRemoveClump(world, a), world);
    EXPECT_EQ(world->currentClumpLink, &b->inWorldLink);
    EXPECT_EQ(QpAtomicGetWorld(mine), nullptr);
    EXPECT_EQ(QpAtomicGetWorld(elsewhere), second);
    QpWorldRemoveAtomic(second, elsewhere);

    // The last one moves it to the list head.
    world->currentClumpLink = &b->inWorldLink;
    QpWorldRemoveClump(world, b);
    EXPECT_EQ(world->currentClumpLink, &world->clumpList);

    // A clump that is not in the world is refused with null and a pending error.
    EXPECT_EQ(QpWorldRemoveClump(world, b), nullptr);
    EXPECT_EQ(PendingErrorText(), "2/4");
}

TEST_F(WorldObjectTest, ACloneOfAClumpInAWorldJoinsIt) {
    QpClump* clump = QpClumpCreate();
    clumps.push_back(clump);
    QpClumpSetFrame(clump, QvFrameCreate());
    QpWorldAddClump(world, clump);
    QpClump* clone = QpClumpClone(clump);
    ASSERT_NE(clone, nullptr);
    clumps.push_back(clone);
    EXPECT_EQ(QpClumpGetWorld(clone), world);
    QpAtomic* atomic = AtomicAt({10, 10, 10});
    QpWorldAddAtomic(world, atomic);
    QpAtomic* copy = QpAtomicClone(atomic);
    atomics.push_back(copy);
    EXPECT_EQ(QpAtomicGetWorld(copy), nullptr);
}

TEST_F(WorldObjectTest, SectorWalksSurviveACallbackRemovingTheCurrentAndNextAtomic) {
    std::vector<QpAtomic*> placed;
    for (int i = 0; i < 4; ++i) {
        placed.push_back(AtomicAt({10, 10, 10}));
        QpWorldAddAtomic(world, placed.back());
    }
    _qvFrameSyncDirty();
    struct Walk {
        QpWorld* world;
        QvLink* head;
        std::vector<QpAtomic*> seen;
    } walk = {world, &sectors[0]->atomicsInSector, {}};
    // Each visit takes out its atomic and the one after it.
    QpWorldSectorForAllAtomics(
        sectors[0],
        [](QpAtomic* atomic, void* data) {
            auto* w = static_cast<Walk*>(data);
            w->seen.push_back(atomic);
            // The atomic lies in one sector only, so its first tie is also its link in this
            // sector's list.
            QpTie* tie = QvLinkOwner(atomic->worldSectorsInAtomic.next, &QpTie::lWorldSectorInAtomic);
            // after has to be read before the removal, which takes the tie out of the list. The
            // link right behind the current one is the walk's own marker, hence the second next.
            QvLink* after = tie->lAtomicInWorldSector.next->next;  // past the walk's marker
            QpWorldRemoveAtomic(w->world, atomic);
            if (after != w->head)
                QpWorldRemoveAtomic(w->world, QvLinkOwner(after, &QpTie::lAtomicInWorldSector)->apAtom);
            return atomic;
        },
        &walk);
    // Four atomics leave two at a time, so only the first and third are visited.
    EXPECT_EQ(walk.seen.size(), 2u);
    EXPECT_EQ(sectors[0]->atomicsInSector.next, &sectors[0]->atomicsInSector);
}

TEST_F(WorldObjectTest, SectorsInViewComeInTheWorldsRenderOrder) {
    const struct {
        float x;
        int32_t order;
        std::vector<int> sectors;
    } cases[] = {
        {16, qpWORLDRENDERFRONT2BACK, {0, 1, 2, 3}},
        {16, qpWORLDRENDERBACK2FRONT, {3, 2, 1, 0}},
        {48, qpWORLDRENDERFRONT2BACK, {2, 3, 0, 1}},
        {32, qpWORLDRENDERFRONT2BACK, {0, 1, 2, 3}},  // on the plane: the left side
        {32, qpWORLDRENDERBACK2FRONT, {3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        QvCamera* camera = CameraAt({c.x, 16, -100}, 1.0f);
        // The order is set before the synchronisation because the sector list is built then,
        // already sorted.
        QpWorldSetRenderOrder(world, c.order);
        QpWorldAddCamera(world, camera);
        _qvFrameSyncDirty();
        EXPECT_EQ(InView(camera), c.sectors) << c.x << " " << c.order;
        QpWorldRemoveCamera(world, camera);
        EXPECT_TRUE(InView(camera).empty());
    }
    // A narrow view sees its own sector alone.
    QvCamera* narrow = CameraAt({16, 16, -10}, 0.1f);
    // The half width grows by 0.1 a unit: even at z = 64, 74 units away, the view reaches only x =
    // 23.4, short of the split at 32.
    QpWorldAddCamera(world, narrow);
    _qvFrameSyncDirty();
    EXPECT_EQ(InView(narrow), std::vector<int>{0});
}

TEST_F(WorldObjectTest, TheSectorListGrowsByFiftyAndNeverShrinks) {
    models::BspWorldSpec spec;
    spec.depth = 6;
    second = models::BspWorld(spec);
    ASSERT_NE(second, nullptr);
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(second, camera);
    _qvFrameSyncDirty();
    const QpCameraWorldExt* ext = _qpCameraWorldExt(camera);
    // Depth 6 gives 2^6 = 64 sectors. Fifty places are too few, so a second step of fifty brings
    // the space to 100.
    EXPECT_EQ(ext->numFrustumSectors, 64);
    EXPECT_EQ(ext->space, 100);
    Move(QvCameraGetFrame(camera), {4, 4, -5});
    const QvV2d narrow = {0.05f, 0.05f};
    QvCameraSetViewWindow(camera, &narrow);
    _qvFrameSyncDirty();
    EXPECT_LT(ext->numFrustumSectors, 64);
    EXPECT_EQ(ext->space, 100);
    QpWorldRemoveCamera(second, camera);
}

TEST_F(WorldObjectTest, AFailedGrowthKeepsTheSectorsFoundSoFar) {
    QvCamera* camera = CameraAt({16, 16, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    // The camera's list has no space yet, so the first sector found already needs memory and
    // nothing is kept.
    memory.allowed = 0;
    _qvFrameSyncDirty();
    memory.allowed = -1;
    EXPECT_TRUE(InView(camera).empty());
    EXPECT_EQ(PendingError().errorCode, _qvErrorCode(E_QV_NOMEM));
}

TEST_F(WorldObjectTest, QueriesReportEachAtomicAndClumpOnce) {
    QpAtomic* straddling = AtomicAt({32, 10, 10});
    QpAtomic* hidden = AtomicAt({2, 2, 10});  // in a sector in view, itself outside it
    QpWorldAddAtomic(world, straddling);
    QpClump* clump = QpClumpCreate();
    clumps.push_back(clump);
    for (int i = 0; i < 3; ++i) {
        QpAtomic* member = AtomicAt({static_cast<float>(20 + 8 * i), 40, 10});
        // The clump will destroy its members, so the fixture lets go of this one.
        atomics.pop_back();
        QpClumpAddAtomic(clump, member);
    }
    QpWorldAddClump(world, clump);
    QpWorldAddAtomic(world, hidden);
    // At z = 10 the view is 110 * 0.2 = 22 to either side of 32, from 10 to 54. The members at x
    // 20, 28 and 36 are inside, straddling reaches in over the edge at y = 10, and hidden ends at
    // 3.
    QvCamera* camera = CameraAt({32, 32, -100}, 0.2f);
    QpWorldAddCamera(world, camera);
    _qvFrameSyncDirty();
    ASSERT_EQ(InView(camera).size(), 4u);

    std::vector<QpAtomic*> seen;
    QvCameraForAllAtomicsInFrustum(
        camera,
        [](QpAtomic* atomic, void* data) {
            static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
            return atomic;
        },
        &seen);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), straddling), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), hidden), 0);

    // Static because the callback cannot capture and the query below passes it no data; reset by
    // hand for a repeated run.
    static int32_t reports;
    reports = 0;
    QpClumpSetCallBack(clump, [](QpClump* c, void*) {
        ++reports;
        return c;
    });
    QvCameraForAllClumpsInFrustum(camera, nullptr);
    EXPECT_EQ(reports, 1);

    // A null result ends the query at once.
    seen.clear();
    QvCameraForAllAtomicsInFrustum(
        camera,
        [](QpAtomic* atomic, void* data) {
            static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
            return static_cast<QpAtomic*>(nullptr);
        },
        &seen);
    EXPECT_EQ(seen.size(), 1u);
}

// World rendering with sectors drawn by a callback that counts them.
class WorldRenderTest : public WorldObjectTest {
protected:
    // Static because a render callback gets no data pointer. They keep their values between tests,
    // so SetUp clears them.
    static int32_t sectorsDrawn;
    static std::vector<QpAtomic*> atomicsDrawn;
    static QpWorldSector* DrawSector(QpWorldSector* sector) {
        ++sectorsDrawn;
        return sector;
    }
    static QpAtomic* DrawAtomic(QpAtomic* atomic) {
        atomicsDrawn.push_back(atomic);
        return atomic;
    }
    void SetUp() override {
        WorldObjectTest::SetUp();
        sectorsDrawn = 0;
        atomicsDrawn.clear();
    }
    // One camera update of the world.
    void RenderOnce(QvCamera* camera) {
        ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
        EXPECT_EQ(QpWorldRender(world), world);
        QvCameraEndUpdate(camera);
    }
    QpAtomic* DrawnAtomicAt(QvV3d at) {
        QpAtomic* atomic = AtomicAt(at);
        QpAtomicSetRenderCallBack(atomic, DrawAtomic);
        QpWorldAddAtomic(world, atomic);
        return atomic;
    }
};

int32_t WorldRenderTest::sectorsDrawn = 0;
std::vector<QpAtomic*> WorldRenderTest::atomicsDrawn;

TEST_F(WorldRenderTest, AnAtomicIsDrawnOncePerCameraUpdate) {
    // Stands in for the default callback, which needs a pipeline to draw the sectors' triangles.
    QpWorldSetSectorRenderCallBack(world, DrawSector);
    QpAtomic* straddling = DrawnAtomicAt({32, 32, 10});
    QpAtomic* unseen = DrawnAtomicAt({10, 10, 10});
    // Only the collision flag is left, so the atomic is no longer drawn; its unchanged renderFrame
    // shows that it was passed over, not drawn and lost.
    QpAtomicSetFlags(unseen, qpATOMICCOLLISIONTEST);
    const uint16_t before = unseen->renderFrame;
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    RenderOnce(camera);
    EXPECT_EQ(sectorsDrawn, 4);
    EXPECT_EQ(atomicsDrawn, std::vector<QpAtomic*>{straddling});
    RenderOnce(camera);
    // The mark holds for one camera update: straddling lies in four sectors and is drawn once in
    // each of the two updates.
    EXPECT_EQ(atomicsDrawn.size(), 2u);
    EXPECT_EQ(unseen->renderFrame, before);
}

TEST_F(WorldRenderTest, ASectorWhosePipelineFailsSkipsItsAtomics) {
    // The sectors have triangles and there is no pipeline to draw them.
    DrawnAtomicAt({10, 10, 10});
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    RenderOnce(camera);
    EXPECT_TRUE(atomicsDrawn.empty());
    // Without triangles no pipeline runs and the atomics are drawn.
    for (QpWorldSector* sector : sectors) sector->numTriangles = 0;
    RenderOnce(camera);
    EXPECT_EQ(atomicsDrawn.size(), 1u);
    for (QpWorldSector* sector : sectors) sector->numTriangles = 2;
}

TEST_F(WorldRenderTest, DestroyingAWorldTakesEverythingOutAndLeavesItAlive) {
    QpAtomic* loose = DrawnAtomicAt({10, 10, 10});
    QpClump* clump = QpClumpCreate();
    clumps.push_back(clump);
    QpAtomic* member = AtomicAt({10, 10, 10});
    atomics.pop_back();
    QpClumpAddAtomic(clump, member);
    QpWorldAddClump(world, clump);
    QpLight* light = QpLightCreate(qpLIGHTAMBIENT);
    lights.push_back(light);
    QpWorldAddLight(world, light);
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    _qvFrameSyncDirty();
    debug.reports.clear();

    QpWorldDestroy(world);
    world = nullptr;
    EXPECT_EQ(QpAtomicGetWorld(loose), nullptr);
    EXPECT_EQ(QpAtomicGetWorld(member), nullptr);
    EXPECT_EQ(QpClumpGetWorld(clump), nullptr);
    EXPECT_EQ(QpLightGetWorld(light), nullptr);
    EXPECT_EQ(QvCameraGetWorld(camera), nullptr);
    EXPECT_TRUE(TiedTo(loose).empty());
    // Four objects were added directly: loose, clump, light and camera. member came with its clump
    // and brings no message of its own.
    EXPECT_EQ(Messages().size(), test::Reported(4));
}

TEST_F(WorldRenderTest, DestroyingACameraInAWorldTakesItOut) {
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    _qvFrameSyncDirty();
    cameras.clear();
    QvCameraDestroy(camera);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Camera destroyed whilst still in a world"));
}

// At file level because RecordHint has the fixed form of a QvStandardFunc and cannot capture a
// local.
std::vector<int32_t> hints;
bool RecordHint(void*, void*, int32_t number) {
    hints.push_back(number);
    return true;
}

TEST_F(WorldObjectTest, SynchronisingTheCameraPassesTheRenderOrderHint) {
    // A reference into the engine's table: assigning to it replaces the engine's function. The old
    // one is put back before the check, so TearDown runs with the engine's own again.
    QvStandardFunc& slot = QVSRCGLOBAL(standardFunctions)[qvSTANDARDHINTRENDERF2B];
    const QvStandardFunc saved = slot;
    slot = RecordHint;
    hints.clear();
    QvCamera* camera = CameraAt({16, 16, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    _qvFrameSyncDirty();
    QpWorldSetRenderOrder(world, qpWORLDRENDERFRONT2BACK);
    // A new render order alone does not dirty the camera's frame, so it is marked by hand to make
    // the next call synchronise it. The hint is 1 for front to back, after 0 for the order the
    // world came with.
    QvFrameUpdateObjects(QvCameraGetFrame(camera));
    _qvFrameSyncDirty();
    slot = saved;
    EXPECT_EQ(hints, (std::vector<int32_t>{0, 1}));
}

TEST_F(WorldRenderTest, InstancingRendersEverySectorOnceAndMakesTheWorldNative) {
    QpWorldSetSectorRenderCallBack(world, [](QpWorldSector* sector) {
        EXPECT_TRUE(QpWorldGetFlags(reinterpret_cast<QpWorld*>(QVSRCGLOBAL(currentWorld))) &
                    qpWORLDINSTANCING);
        ++sectorsDrawn;
        return sector;
    });
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    ASSERT_EQ(QvCameraBeginUpdate(camera), camera);
    // Called inside a camera update, because the sectors are rendered and their callback reads
    // currentWorld.
    EXPECT_TRUE(QpWorldInstance(world));
    QvCameraEndUpdate(camera);
    EXPECT_EQ(sectorsDrawn, 4);
    // The instancing flag lasts only for the call; the native flag stays.
    EXPECT_EQ(QpWorldGetFlags(world) & (qpWORLDNATIVE | qpWORLDINSTANCING), qpWORLDNATIVE);
}

TEST_F(WorldRenderTest, ACloneOfACameraInAWorldJoinsItAndUpdatesAsItsSourceDoes) {
    QpWorldSetSectorRenderCallBack(world, DrawSector);
    QvCamera* camera = CameraAt({32, 32, -100}, 1.0f);
    QpWorldAddCamera(world, camera);
    QvCamera* clone = QvCameraClone(camera);
    ASSERT_NE(clone, nullptr);
    cameras.push_back(clone);
    EXPECT_EQ(QvCameraGetWorld(clone), world);
    // Its hooks lead to the camera's own update, not back to themselves.
    RenderOnce(clone);
    EXPECT_EQ(sectorsDrawn, 4);
    EXPECT_EQ(QvCameraGetCurrentCamera(), nullptr);
}

// Records that hold pointers keep their fields in order, whatever their size.
TEST(WorldSectorRecordsTest, FieldsKeepTheirOrder) {
    // The sector records share their first word, the type.
    const QpWorldSector leaf = {};
    const QpPlaneSector plane = {};
    const auto at = [](const void* field) { return reinterpret_cast<uintptr_t>(field); };
    // type comes first in both records, so code that holds a sector can read it before it knows
    // which of the two it has.
    EXPECT_EQ(at(&leaf.type), at(&leaf));
    EXPECT_EQ(at(&plane.type), at(&plane));
    EXPECT_LT(at(&plane.value), at(&plane.leftSubTree));
    EXPECT_LT(at(&plane.rightSubTree), at(&plane.leftValue));
    EXPECT_LT(at(&leaf.triangles), at(&leaf.vertices));
    EXPECT_LT(at(&leaf.preLitColors), at(&leaf.repEntry));
    EXPECT_LT(at(&leaf.lightsInSector), at(&leaf.boundingBox));
    EXPECT_LT(at(&leaf.mesh), at(&leaf.pipeline));
    EXPECT_LT(at(&leaf.materialBase), at(&leaf.numTriangles));
    EXPECT_LT(offsetof(QpWorld, flags), offsetof(QpWorld, matList));
    EXPECT_LT(offsetof(QpWorld, rootSector), offsetof(QpWorld, clumpList));
    EXPECT_LT(offsetof(QpWorld, worldOrigin), offsetof(QpWorld, renderCallBack));
    EXPECT_LT(offsetof(QpTie, lAtomicInWorldSector), offsetof(QpTie, apAtom));
    EXPECT_LT(offsetof(QpTie, lWorldSectorInAtomic), offsetof(QpTie, worldSector));
    EXPECT_LT(offsetof(QpCameraWorldExt, frustumSectors), offsetof(QpCameraWorldExt, world));
}

}  // namespace
