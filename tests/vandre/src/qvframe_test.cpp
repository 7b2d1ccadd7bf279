/*
 * Tests the frame hierarchy: linking, dirty marking, synchronisation of world matrices and
 * attached objects, cloning, plug-ins and frames in caller-owned memory. A change to a frame marks
 * its root and puts that root in the engine's dirty list, and _qvFrameSyncDirty later empties the
 * list, computes matrices and calls the objects' sync functions. The helpers read that list and
 * the frame links directly, and Probe objects record when they are synced and which position they
 * saw. The fixture starts an engine for each test. Derived fixtures change the frame registry
 * through RegisterBeforeOpen, which runs between init and open.
 */
#include "vandre/src/qvframe.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframemodule.h"

namespace {

using test::TakeError;

// What a debug-variant engine reports; the release variant reports nothing.
std::vector<std::string> Reported(std::vector<std::string> conditions) {
    // Dropping the conditions here lets one comparison serve both variants: in the release variant
    // the recorded list must be empty.
    return test::kReportsChecks ? conditions : std::vector<std::string>{};
}

// Gives the children in list order, which is newest first because QvFrameAddChild inserts at the
// head.
std::vector<QvFrame*> Children(const QvFrame* frame) {
    std::vector<QvFrame*> children;
    for (QvFrame* child = frame->child; child != nullptr; child = child->next)
        children.push_back(child);
    return children;
}

// The roots in the engine's dirty list, from its head.
std::vector<QvFrame*> DirtyRoots() {
    std::vector<QvFrame*> roots;
    // The list is circular and its head is a bare link in the globals, not part of a frame. Coming
    // back to the head ends the walk, and an empty list has a head that points to itself.
    QvLink* head = &QVSRCGLOBAL(dirtyRootList);
    for (QvLink* link = head->next; link != head; link = link->next)
        roots.push_back(reinterpret_cast<QvFrame*>(reinterpret_cast<unsigned char*>(link) -
                                                   offsetof(QvFrame, dirtyLink)));
    return roots;
}

// Every frame of the subtree names root as its root.
void ExpectRoots(const QvFrame* frame, const QvFrame* root) {
    EXPECT_EQ(frame->root, root);
    for (const QvFrame* child : Children(frame)) ExpectRoots(child, root);
}

void ExpectPos(const QvMatrix* matrix, float x, float y, float z) {
    // A fatal check leaves only this helper, which is enough to avoid reading through a null
    // matrix; the calling test goes on.
    ASSERT_NE(matrix, nullptr);
    EXPECT_FLOAT_EQ(matrix->pos.x, x);
    EXPECT_FLOAT_EQ(matrix->pos.y, y);
    EXPECT_FLOAT_EQ(matrix->pos.z, z);
}

// A framed object that notes each sync: its name and the x of its frame's
// world position at that moment. It may move its own frame when synced.
struct Probe {
    // Has to stay the first member: Sync receives a pointer to the header and casts it back to the
    // whole Probe.
    QvObjectHasFrame header;
    const char* name;
    std::vector<std::string>* log;
    // May be null when a test is interested only in the order of the calls.
    std::vector<float>* seenX;
    bool moveOnSync;

    static QvObjectHasFrame* Sync(QvObjectHasFrame* object) {
        auto* probe = reinterpret_cast<Probe*>(object);
        auto* frame = static_cast<QvFrame*>(probe->header.object.parent);
        probe->log->push_back(probe->name);
        // Reads the stored matrix directly. QvFrameGetLTM would bring it up to date first and hide
        // a callback that came before its matrix was computed.
        if (probe->seenX != nullptr) probe->seenX->push_back(frame->ltm.pos.x);
        if (probe->moveOnSync) {
            // The move marks the frame while the synchronisation that called this function is
            // still running.
            const QvV3d step = {1.0f, 0.0f, 0.0f};
            QvFrameTranslate(frame, &step, qvCOMBINE_POST);
        }
        return object;
    }
};

class QvFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is global and outlasts the engine, so plug-ins registered by a derived
        // fixture would stay in it for later tests. TearDown puts this copy back once the engine
        // has been terminated.
        savedRegistry = frameTKList;
        ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
        // After init and before open is the point where the frame module still accepts
        // registrations.
        RegisterBeforeOpen();
        const QvEngineOpenArgs args = {0};
        ASSERT_TRUE(QvEngineOpen(&args));
        ASSERT_TRUE(QvEngineStart());
        // Discards any error raised on the way up, so that a test sees just its own.
        TakeError();
    }

    void TearDown() override {
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
        frameTKList = savedRegistry;
        // Undoes the one-frame blocks that QvFrameCloneFailureTest asks for.
        QvFrameSetFreeListSizes(50, 1);
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // Frame plug-ins and registry settings go here: only while the module is closed.
    virtual void RegisterBeforeOpen() {}

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    Probe MakeProbe(const char* name, QvFrame* frame, std::vector<float>* seenX = nullptr) {
        Probe probe = {};
        // Any type other than 0 would do, since 0 marks a frame.
        probe.header.object.type = 4;
        probe.header.sync = Probe::Sync;
        probe.name = name;
        probe.log = &syncLog;
        probe.seenX = seenX;
        if (frame != nullptr) _qvObjectHasFrameSetFrame(&probe, frame);
        return probe;
    }

    // Probes hang in frames by their address, so they are built in place.
    void Hang(Probe& probe, const char* name, QvFrame* frame, std::vector<float>* seenX = nullptr) {
        // The probe is filled in completely before it is linked. Attaching stores the address of
        // its link in the frame's object list, so copying or moving the probe afterwards would
        // leave the list pointing at the wrong place.
        probe = MakeProbe(name, nullptr, seenX);
        _qvObjectHasFrameSetFrame(&probe, frame);
    }

    // Replacing the matrix makes x, y, z the exact position relative to the parent. The new frame
    // comes back already marked and waiting in the dirty list, so tests that need a clean start
    // synchronise first.
    QvFrame* Translated(float x, float y, float z) {
        QvFrame* frame = QvFrameCreate();
        const QvV3d t = {x, y, z};
        QvFrameTranslate(frame, &t, qvCOMBINE_REPLACE);
        return frame;
    }

    test::RecordingMemoryTable memory;
    test::RecordingEngineDebugHandler debug;
    QvPluginRegistry savedRegistry;
    std::vector<std::string> syncLog;
};

TEST_F(QvFrameTest, ANewFrameIsACleanIdentityRoot) {
    QvFrame* frame = QvFrameCreate();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(QVFRAMEALIGNMENT(frame));
    EXPECT_EQ(frame->object.type, 0);
    EXPECT_EQ(frame->object.privateFlags, 0);
    EXPECT_EQ(QvFrameGetParent(frame), nullptr);
    EXPECT_EQ(QvFrameGetRoot(frame), frame);
    // A new frame has the same flags on its modelling and world matrix, since both begin as the
    // identity.
    EXPECT_EQ(QvFrameGetMatrix(frame)->flags, 0x20003u);
    EXPECT_EQ(QvFrameGetLTM(frame)->flags, 0x20003u);
    EXPECT_EQ(QvFrameCount(frame), 1);
    EXPECT_EQ(QvFrameDirty(frame), 0u);
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_TRUE(QvFrameDestroy(frame));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvFrameTest, ChildrenGoFirstAndShareTheirParentsRoot) {
    QvFrame* p = QvFrameCreate();
    QvFrame* a = QvFrameCreate();
    QvFrame* b = QvFrameCreate();
    QvFrame* a1 = QvFrameCreate();
    // a1 is linked while a is still a root, so adding a to p afterwards has to rewrite the root of
    // the whole subtree, not just that of a.
    EXPECT_EQ(QvFrameAddChild(a, a1), a);
    EXPECT_EQ(QvFrameAddChild(p, a), p);
    EXPECT_EQ(QvFrameAddChild(p, b), p);
    EXPECT_EQ(Children(p), (std::vector<QvFrame*>{b, a}));
    EXPECT_EQ(QvFrameGetParent(a1), a);
    EXPECT_EQ(QvFrameGetRoot(a1), p);
    // The count includes the frame itself: p, a, b and a1 make 4, and a with a1 makes 2.
    EXPECT_EQ(QvFrameCount(p), 4);
    EXPECT_EQ(QvFrameCount(a), 2);

    // Moving a subtree under another parent takes it out of the first.
    EXPECT_EQ(QvFrameAddChild(b, a), b);
    EXPECT_EQ(Children(p), (std::vector<QvFrame*>{b}));
    EXPECT_EQ(Children(b), (std::vector<QvFrame*>{a}));
    EXPECT_EQ(QvFrameGetRoot(a1), p);
    EXPECT_TRUE(QvFrameDestroyHierarchy(p));
}

// The chain is p, c, g from the top. Linking p under g or under c would make it its own ancestor,
// and the recursive walks over children would not end.
TEST_F(QvFrameTest, LinkingThatWouldCloseALoopIsRefused) {
    QvFrame* p = QvFrameCreate();
    QvFrame* c = QvFrameCreate();
    QvFrame* g = QvFrameCreate();
    QvFrameAddChild(p, c);
    QvFrameAddChild(c, g);

    EXPECT_EQ(QvFrameAddChild(g, p), nullptr);
    EXPECT_EQ(QvFrameAddChildNoUpdate(c, p), nullptr);
    // A frame given as its own parent is stopped by a different check from the one for ancestors.
    EXPECT_EQ(QvFrameAddChild(c, c), nullptr);
    EXPECT_EQ(Asserts(), Reported({"!qvFrameIsAParentOf(child, parent)",
                                                   "!qvFrameIsAParentOf(child, parent)",
                                                   "parent != child"}));
    EXPECT_EQ(QvFrameGetParent(p), nullptr);
    // The three refusals must leave the links as they were: p is still a root with c and g below
    // it.
    EXPECT_EQ(QvFrameCount(p), 3);
    EXPECT_EQ(Children(c), (std::vector<QvFrame*>{g}));
    EXPECT_TRUE(QvFrameDestroyHierarchy(p));
}

TEST_F(QvFrameTest, BadFrameArgumentsAreReportedAndRefused) {
    // The spare 16 bytes keep the shifted frame inside the array, and the alignment to 16 makes
    // sure that an address 4 bytes on is misaligned.
    alignas(16) unsigned char memoryBlock[sizeof(QvFrame) + 16] = {};
    auto* misaligned = reinterpret_cast<QvFrame*>(memoryBlock + 4);
    auto* camera = reinterpret_cast<QvFrame*>(memoryBlock);
    camera->object.type = 4;

    struct Case {
        QvFrame* frame;
        const char* condition;
    };
    const Case cases[] = {
        {nullptr, "frame"},
        {misaligned, "QVFRAMEALIGNMENT(frame)"},
        {camera, "(((const QvObject *)(frame))->type)==(0)"},
    };
    // Each bad frame goes through three functions with different return types, and they must all
    // report the same condition and return their own failure value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        debug.reports.clear();
        EXPECT_EQ(QvFrameGetMatrix(c.frame), nullptr);
        EXPECT_EQ(QvFrameUpdateObjects(c.frame), nullptr);
        EXPECT_FALSE(QvFrameDestroy(c.frame));
        EXPECT_EQ(Asserts(), Reported({c.condition, c.condition, c.condition}));
    }
    EXPECT_TRUE(DirtyRoots().empty());

    QvFrame* root = QvFrameCreate();
    debug.reports.clear();
    // A root has no parent to be removed from, so the call is refused.
    EXPECT_EQ(QvFrameRemoveChild(root), nullptr);
    EXPECT_EQ(QvFrameForAllChildren(root, nullptr, nullptr), nullptr);
    EXPECT_EQ(Asserts(), Reported({"QvFrameGetParent(child)", "callBack"}));
    QvFrameDestroy(root);
}

TEST_F(QvFrameTest, MarkingPutsEachRootInTheListOnceNewestFirst) {
    QvFrame* r1 = QvFrameCreate();
    QvFrame* child = QvFrameCreate();
    // Linking without an update leaves the list empty, so the entries seen later come from the
    // transforms.
    QvFrameAddChildNoUpdate(r1, child);
    QvFrame* r2 = QvFrameCreate();
    EXPECT_TRUE(DirtyRoots().empty());

    const QvV3d t = {1.0f, 0.0f, 0.0f};
    QvFrameTranslate(child, &t, qvCOMBINE_POST);
    QvFrameTranslate(r1, &t, qvCOMBINE_POST);
    QvFrameRotate(child, &t, 10.0f, qvCOMBINE_POST);
    QvFrameSetIdentity(r2);
    // Translating the child enters its root r1. The next two changes in that hierarchy add
    // nothing, and r2 then goes in at the head.
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{r2, r1}));
    EXPECT_EQ(QvFrameDirty(child), 3u);
    // The child's own byte, 0x0C, shares no bit with the 3 that QvFrameDirty returns for it: that
    // answer concerns the whole hierarchy, while the byte marks this frame's subtree.
    EXPECT_EQ(child->object.privateFlags, 0x0C);

    EXPECT_TRUE(_qvFrameSyncDirty());
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_EQ(QvFrameDirty(child), 0u);
    EXPECT_EQ(child->object.privateFlags, 0);
    EXPECT_EQ(r1->object.privateFlags, 0);
    QvFrameDestroyHierarchy(r1);
    QvFrameDestroy(r2);
}

TEST_F(QvFrameTest, WorldMatricesAreBroughtUpToDateOnDemand) {
    QvFrame* parent = Translated(1.0f, 2.0f, 3.0f);
    QvFrame* child = Translated(10.0f, 0.0f, 0.0f);
    QvFrameAddChild(parent, child);
    // Positions add up along the chain: (1, 2, 3) plus (10, 0, 0) gives (11, 2, 3). The query
    // itself does the pending work, since no synchronisation has run.
    ExpectPos(QvFrameGetLTM(child), 11.0f, 2.0f, 3.0f);

    const QvV3d t = {0.0f, 5.0f, 0.0f};
    QvFrameTranslate(parent, &t, qvCOMBINE_POST);
    ExpectPos(QvFrameGetLTM(child), 11.0f, 7.0f, 3.0f);
    // The matrices are current, but the objects still wait.
    EXPECT_EQ(QvFrameDirty(child), qvFRAMEPRIVATEHIERARCHYSYNCOBJ);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{parent}));

    Probe probe;
    Hang(probe, "child", child);
    // Updating the matrices first must not use up the object marking, or the synchronisation that
    // follows would skip the probe.
    _qvFrameSyncHierarchyLTM(parent);
    _qvFrameSyncDirty();
    EXPECT_EQ(syncLog, (std::vector<std::string>{"child"}));
    EXPECT_EQ(QvFrameDirty(child), 0u);
    EXPECT_TRUE(Asserts().empty());
    _qvObjectHasFrameReleaseFrame(&probe);
    QvFrameDestroyHierarchy(parent);
}

TEST_F(QvFrameTest, SynchronisationCallsEveryObjectTopDownAfterItsMatrix) {
    // r -> {b, a}, a -> a1; only a moves.
    QvFrame* r = Translated(100.0f, 0.0f, 0.0f);
    QvFrame* a = Translated(10.0f, 0.0f, 0.0f);
    QvFrame* a1 = Translated(1.0f, 0.0f, 0.0f);
    QvFrame* b = Translated(20.0f, 0.0f, 0.0f);
    QvFrameAddChild(a, a1);
    QvFrameAddChild(r, a);
    QvFrameAddChild(r, b);
    // Clears the marks left by building the tree. The synchronisation after attaching the probes
    // does the same for the marks that attaching sets.
    _qvFrameSyncDirty();

    Probe probes[4];
    std::vector<float> seenX;
    Hang(probes[0], "a1", a1, &seenX);
    Hang(probes[1], "b", b, &seenX);
    Hang(probes[2], "r", r, &seenX);
    Hang(probes[3], "a", a, &seenX);
    _qvFrameSyncDirty();
    syncLog.clear();
    seenX.clear();

    // b's modelling changes behind the module's back: only frames below a
    // moved one get new world matrices, so b keeps its old one.
    QvFrameGetMatrix(b)->pos.x = 50.0f;
    const QvV3d t = {5.0f, 0.0f, 0.0f};
    QvFrameTranslate(a, &t, qvCOMBINE_POST);
    _qvFrameSyncDirty();

    // Objects in the whole marked hierarchy are called, including those of r and b, which did not
    // move. The order is parent before child and siblings in list order, and b precedes a because
    // it was added last.
    EXPECT_EQ(syncLog, (std::vector<std::string>{"r", "b", "a", "a1"}));
    // r stays at 100, b keeps 100 + 20 = 120, a becomes 100 + 10 + 5 = 115 and a1 is one further
    // at 116. Had b been recomputed it would show 150.
    EXPECT_EQ(seenX, (std::vector<float>{100.0f, 120.0f, 115.0f, 116.0f}));
    EXPECT_FLOAT_EQ(b->ltm.pos.x, 120.0f);
    EXPECT_TRUE(Asserts().empty());

    // The probes live on this test's stack and must leave the object lists before they go out of
    // scope.
    for (Probe& probe : probes) _qvObjectHasFrameSetFrame(&probe, nullptr);
    QvFrameDestroyHierarchy(r);
}

TEST_F(QvFrameTest, AFrameMarkedFromASyncCallbackWaitsForTheNextSynchronisation) {
    QvFrame* frame = QvFrameCreate();
    Probe probe;
    Hang(probe, "mover", frame);
    probe.moveOnSync = true;

    EXPECT_TRUE(_qvFrameSyncDirty());
    EXPECT_EQ(syncLog.size(), 1u);
    // The list must accept the frame again while it is being worked through. If the frame were
    // visited again at once, a callback that moves its frame would keep the synchronisation going
    // without end.
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{frame}));
    EXPECT_EQ(QvFrameDirty(frame), 3u);

    EXPECT_TRUE(_qvFrameSyncDirty());
    EXPECT_EQ(syncLog.size(), 2u);
    // The second pass computes x = 1 from the first move, and then the callback moves the frame to
    // 2 for the next pass. The stored matrix is read directly because QvFrameGetLTM would already
    // apply that second move.
    ExpectPos(&frame->ltm, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Asserts().empty());

    // With the probe still moving, each synchronisation would mark the frame again.
    probe.moveOnSync = false;
    _qvFrameSyncDirty();
    _qvObjectHasFrameReleaseFrame(&probe);
    QvFrameDestroy(frame);
}

TEST_F(QvFrameTest, RemovingAChildMakesItADirtyRootOfItsOwn) {
    QvFrame* parent = Translated(1.0f, 0.0f, 0.0f);
    QvFrame* child = Translated(0.0f, 2.0f, 0.0f);
    QvFrame* grandchild = QvFrameCreate();
    QvFrameAddChild(parent, child);
    QvFrameAddChild(child, grandchild);
    _qvFrameSyncDirty();
    ExpectPos(&grandchild->ltm, 1.0f, 2.0f, 0.0f);

    EXPECT_EQ(QvFrameRemoveChild(child), child);
    EXPECT_EQ(QvFrameGetParent(child), nullptr);
    EXPECT_EQ(QvFrameGetRoot(grandchild), child);
    EXPECT_TRUE(Children(parent).empty());
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{child}));
    // Nothing changes for the parent when it loses a child, so it is not marked.
    EXPECT_EQ(QvFrameDirty(parent), 0u);

    _qvFrameSyncDirty();
    // The removed child keeps its modelling matrix, so the parent's x of 1 disappears and the
    // world position becomes (0, 2, 0). The grandchild follows it.
    ExpectPos(&child->ltm, 0.0f, 2.0f, 0.0f);
    ExpectPos(&grandchild->ltm, 0.0f, 2.0f, 0.0f);
    QvFrameDestroy(parent);
    QvFrameDestroyHierarchy(child);
}

TEST_F(QvFrameTest, AttachingADirtyRootHandsItsPlaceInTheListToTheNewRoot) {
    QvFrame* waiting = Translated(1.0f, 0.0f, 0.0f);
    QvFrame* other = QvFrameCreate();
    QvFrame* parent = QvFrameCreate();
    QvFrameUpdateObjects(other);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{other, waiting}));

    QvFrameAddChild(parent, waiting);
    // The list may hold roots only, because synchronisation works from a root downwards. When
    // waiting stops being a root, its entry and its hierarchy flags go, and parent enters at the
    // head in front of other.
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{parent, other}));
    EXPECT_EQ(waiting->object.privateFlags & qvFRAMEPRIVATEHIERARCHYSYNC, 0);

    // Without update the same holds for a root that was waiting, so that no
    // child is left in the list.
    QvFrame* parent2 = QvFrameCreate();
    QvFrameAddChildNoUpdate(parent2, other);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{parent2, parent}));
    // A frame that was not waiting is attached without any marking.
    _qvFrameSyncDirty();
    QvFrame* fresh = QvFrameCreate();
    QvFrameAddChildNoUpdate(parent, fresh);
    EXPECT_TRUE(DirtyRoots().empty());
    EXPECT_EQ(QvFrameGetRoot(fresh), parent);

    _qvFrameSyncDirty();
    // Its pending move was not lost in the hand-over: the new root's synchronisation computes it.
    ExpectPos(&waiting->ltm, 1.0f, 0.0f, 0.0f);
    QvFrameDestroyHierarchy(parent);
    QvFrameDestroyHierarchy(parent2);
}

TEST_F(QvFrameTest, DestroyingAFrameLeavesItsChildrenAsCleanRoots) {
    QvFrame* grand = Translated(1.0f, 0.0f, 0.0f);
    QvFrame* middle = Translated(0.0f, 1.0f, 0.0f);
    QvFrame* a = Translated(0.0f, 0.0f, 1.0f);
    QvFrame* b = QvFrameCreate();
    QvFrame* b1 = QvFrameCreate();
    QvFrameAddChild(grand, middle);
    QvFrameAddChild(middle, a);
    QvFrameAddChild(middle, b);
    QvFrameAddChild(b, b1);
    _qvFrameSyncDirty();
    Probe probe;
    Hang(probe, "middle", middle);
    _qvFrameSyncDirty();

    EXPECT_TRUE(QvFrameDestroy(middle));
    EXPECT_TRUE(Children(grand).empty());
    for (QvFrame* child : {a, b}) {
        EXPECT_EQ(QvFrameGetParent(child), nullptr);
        EXPECT_EQ(QvFrameGetRoot(child), child);
        EXPECT_EQ(child->next, nullptr);
        // The children are not marked, so their world matrices are left as they stood under the
        // destroyed frame.
        EXPECT_EQ(QvFrameDirty(child), 0u);
    }
    EXPECT_EQ(QvFrameGetRoot(b1), b);
    // The query returns the old (1, 1, 1), with x from grand, y from middle and z from a, although
    // a is now a root whose own matrix holds just z = 1.
    ExpectPos(QvFrameGetLTM(a), 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(DirtyRoots().empty());
    // The object that hung in the destroyed frame is let go.
    EXPECT_EQ(probe.header.object.parent, nullptr);
    // The object already hangs nowhere; releasing it once more must leave its link fit for the
    // next frame.
    _qvObjectHasFrameReleaseFrame(&probe);
    _qvObjectHasFrameSetFrame(&probe, grand);
    EXPECT_EQ(probe.header.object.parent, grand);
    _qvObjectHasFrameSetFrame(&probe, nullptr);

    // Attaching the probe marked grand, so destroying it must also take it out of the dirty list.
    // Otherwise the list would point into a released frame.
    QvFrameDestroy(grand);
    QvFrameDestroy(a);
    QvFrameDestroyHierarchy(b);
    EXPECT_TRUE(DirtyRoots().empty());
}

// Asks the frame free list itself, so it also finds frames that no longer hang in any hierarchy.
// The callback returns the entry to keep the walk going.
int32_t FramesInUse() {
    int32_t count = 0;
    QvFreeListForAllUsed(
        frameModule.globals->frames,
        [](void* entry, void* data) {
            ++*static_cast<int32_t*>(data);
            return entry;
        },
        &count);
    return count;
}

TEST_F(QvFrameTest, DestroyingAHierarchyDetachesItAndReleasesEveryFrame) {
    QvFrame* keep = QvFrameCreate();
    QvFrame* top = QvFrameCreate();
    QvFrameAddChild(keep, top);
    for (int i = 0; i < 120; ++i) {  // more than one block of frames
        QvFrame* child = QvFrameCreate();
        // Even steps add a child to top and odd steps add one below the newest of these, which
        // gives 60 children with one child each. With top and keep that makes the 122 frames
        // counted below.
        QvFrameAddChild(i % 2 == 0 ? top : top->child, child);
    }
    Probe probe;
    Hang(probe, "leaf", top->child);
    EXPECT_EQ(QvFrameCount(keep), 122);

    EXPECT_TRUE(QvFrameDestroyHierarchy(top));
    EXPECT_TRUE(Children(keep).empty());
    EXPECT_EQ(QvFrameCount(keep), 1);
    EXPECT_EQ(probe.header.object.parent, nullptr);
    // Taking the subtree out marks the remaining root, while nothing from the destroyed part may
    // stay in the list.
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{keep}));
    _qvFrameSyncDirty();
    EXPECT_EQ(FramesInUse(), 1);
    QvFrameDestroy(keep);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvFrameTest, CallbacksMayDestroyTheChildTheyAreGiven) {
    QvFrame* parent = QvFrameCreate();
    for (int i = 0; i < 4; ++i) QvFrameAddChild(parent, QvFrameCreate());
    int visits = 0;
    // The walk has to read the next sibling before it calls back, because the child it passed on
    // may be gone afterwards.
    QvFrameForAllChildren(
        parent,
        [](QvFrame* child, void* data) {
            ++*static_cast<int*>(data);
            QvFrameDestroy(child);
            return child;
        },
        &visits);
    EXPECT_EQ(visits, 4);
    EXPECT_EQ(parent->child, nullptr);

    Probe probes[3];
    Hang(probes[0], "first", parent);
    Hang(probes[1], "second", parent);
    Hang(probes[2], "third", parent);
    std::vector<QvObject*> seen;
    QvFrameForAllObjects(
        parent,
        [](QvObject* object, void* data) -> QvObject* {
            auto* list = static_cast<std::vector<QvObject*>*>(data);
            list->push_back(object);
            _qvObjectHasFrameReleaseFrame(object);
            // A null result ends the walk. Objects are added at the head, so the third and then
            // the second probe are seen, and the first is left for the walk below.
            return list->size() < 2 ? object : nullptr;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<QvObject*>{&probes[2].header.object, &probes[1].header.object}));
    seen.clear();
    QvFrameForAllObjects(
        parent,
        [](QvObject* object, void* data) -> QvObject* {
            static_cast<std::vector<QvObject*>*>(data)->push_back(object);
            return object;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<QvObject*>{&probes[0].header.object}));
    _qvObjectHasFrameSetFrame(&probes[0], nullptr);
    QvFrameDestroy(parent);
}

// A missing argument is reported, but the call still returns the frame and marks its hierarchy, so
// callers cannot take a non-null result as proof that the matrix changed.
TEST_F(QvFrameTest, TransformsMarkTheFrameEvenWhenTheArgumentIsMissing) {
    QvFrame* frame = QvFrameCreate();
    struct Case {
        const char* condition;
        QvFrame* (*call)(QvFrame*);
    };
    const Case cases[] = {
        {"translation", [](QvFrame* f) { return QvFrameTranslate(f, nullptr, qvCOMBINE_POST); }},
        {"scale", [](QvFrame* f) { return QvFrameScale(f, nullptr, qvCOMBINE_POST); }},
        {"transform", [](QvFrame* f) { return QvFrameTransform(f, nullptr, qvCOMBINE_POST); }},
        {"axis", [](QvFrame* f) { return QvFrameRotate(f, nullptr, 1.0f, qvCOMBINE_POST); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // Clears the marks of the previous case, so that the 3 checked below comes from this call.
        _qvFrameSyncDirty();
        debug.reports.clear();
        EXPECT_EQ(c.call(frame), frame);
        EXPECT_EQ(Asserts(), Reported({c.condition}));
        EXPECT_EQ(QvFrameDirty(frame), 3u);
    }

    const QvV3d two = {2.0f, 2.0f, 2.0f};
    QvFrameScale(frame, &two, qvCOMBINE_REPLACE);
    QvMatrix shift = {};
    shift.right = {1.0f, 0.0f, 0.0f};
    shift.up = {0.0f, 1.0f, 0.0f};
    shift.at = {0.0f, 0.0f, 1.0f};
    shift.pos = {0.0f, 0.0f, 4.0f};
    QvFrameTransform(frame, &shift, qvCOMBINE_POST);
    // The translation is applied after the scale, so z stays 4; in the opposite order it would be
    // doubled to 8. The scale itself remains visible in up.y.
    ExpectPos(QvFrameGetLTM(frame), 0.0f, 0.0f, 4.0f);
    EXPECT_FLOAT_EQ(QvFrameGetLTM(frame)->up.y, 2.0f);
    QvFrameOrthoNormalize(frame);
    // Normalising takes the scale of 2 back out of the axes, to within the given tolerance.
    EXPECT_NEAR(QvFrameGetLTM(frame)->up.y, 1.0f, 1e-3f);
    QvFrameDestroy(frame);
}

TEST_F(QvFrameTest, ObjectsMoveBetweenFramesAndMarkTheNewOne) {
    QvFrame* first = QvFrameCreate();
    QvFrame* second = QvFrameCreate();
    Probe probe;
    Hang(probe, "probe", first);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{first}));
    _qvFrameSyncDirty();

    _qvObjectHasFrameSetFrame(&probe, second);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{second}));
    // Object lists are circular as well, so an empty one has a head that points to itself.
    EXPECT_EQ(first->objectList.next, &first->objectList);
    EXPECT_EQ(second->objectList.next, &probe.header.lFrame);

    // Releasing keeps the frame pointer for the caller that frees the object.
    _qvObjectHasFrameReleaseFrame(&probe);
    // A non-null parent therefore does not prove that the object is still in a frame's list.
    // Setting the frame to null is the call that clears the pointer too.
    EXPECT_EQ(probe.header.object.parent, second);
    EXPECT_EQ(second->objectList.next, &second->objectList);
    QvFrameDestroy(first);
    QvFrameDestroy(second);
}

TEST_F(QvFrameTest, CloningCopiesTheHierarchyWithChildrenReversed) {
    // root's children in list order a, b, c.
    QvFrame* root = Translated(1.0f, 0.0f, 0.0f);
    QvFrame* a = Translated(0.0f, 1.0f, 0.0f);
    QvFrame* b = Translated(0.0f, 2.0f, 0.0f);
    QvFrame* c = Translated(0.0f, 3.0f, 0.0f);
    QvFrame* c1 = Translated(0.0f, 0.0f, 7.0f);
    // Adding c, b and a in this order gives the list order a, b, c, since the newest child goes
    // first.
    QvFrameAddChild(c, c1);
    QvFrameAddChild(root, c);
    QvFrameAddChild(root, b);
    QvFrameAddChild(root, a);
    _qvFrameSyncDirty();

    QvFrame* clone = QvFrameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    // Cloning borrows the source's root pointers to find the copies, so they must be back in place
    // when it returns.
    for (QvFrame* source : {root, a, b, c, c1}) EXPECT_EQ(QvFrameGetRoot(source), root);
    EXPECT_EQ(QvFrameGetParent(clone), nullptr);
    EXPECT_EQ(QvFrameCount(clone), 5);
    const std::vector<QvFrame*> children = Children(clone);
    ASSERT_EQ(children.size(), 3u);
    // The clone lists its children as c, b, a, so the y values run 3, 2, 1. Code that pairs frames
    // of source and clone by position in the list would match the wrong ones.
    const float ys[3] = {3.0f, 2.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QvFrameGetParent(children[i]), clone);
        EXPECT_EQ(QvFrameGetRoot(children[i]), clone);
        EXPECT_FLOAT_EQ(QvFrameGetMatrix(children[i])->pos.y, ys[i]);
    }
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{clone}));
    // The copy of c1 sits at x = 1 from the root, y = 3 from c and z = 7 of its own.
    ExpectPos(QvFrameGetLTM(children[0]->child), 1.0f, 3.0f, 7.0f);

    QvFrameDestroyHierarchy(clone);
    QvFrameDestroyHierarchy(root);
}

TEST_F(QvFrameTest, LinkedClonesAreFoundThroughTheSourceUntilPurged) {
    QvFrame* top = QvFrameCreate();
    QvFrame* sub = QvFrameCreate();
    QvFrame* leaf = QvFrameCreate();
    QvFrameAddChild(top, sub);
    QvFrameAddChild(sub, leaf);

    // A subtree below the top: the purge gives it back its hierarchy's root.
    QvFrame* clone = _qvFrameCloneAndLinkClones(sub);
    ASSERT_NE(clone, nullptr);
    // Until the purge a source frame's root pointer names its clone, so QvFrameGetRoot gives no
    // real root for the source in between.
    EXPECT_EQ(QvFrameGetRoot(sub), clone);
    ASSERT_NE(clone->child, nullptr);
    EXPECT_EQ(QvFrameGetRoot(leaf), clone->child);
    EXPECT_EQ(_qvFramePurgeClone(sub), sub);
    // The top was not cloned, so restoring the roots as if sub were the top of its hierarchy would
    // cut sub and leaf off from it.
    EXPECT_EQ(QvFrameGetRoot(sub), top);
    EXPECT_EQ(QvFrameGetRoot(leaf), top);

    QvFrameDestroyHierarchy(clone);
    QvFrameDestroyHierarchy(top);
}

TEST_F(QvFrameTest, StaticFramesAreNotClonedAsStatic) {
    QvFrame* root = QvFrameCreate();
    // The flag alone is what matters to the clone.
    root->object.privateFlags |= qvFRAMEPRIVATESTATIC;
    QvFrame* clone = QvFrameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->object.privateFlags & qvFRAMEPRIVATESTATIC, 0);
    // A clone that had inherited the flag would be refused here, because static frames cannot be
    // destroyed this way.
    EXPECT_TRUE(QvFrameDestroy(clone));
    // The flag has to go again for the same reason before the source is destroyed. The complement
    // is an int, hence the cast back to the width of the flags.
    root->object.privateFlags &= static_cast<uint8_t>(~qvFRAMEPRIVATESTATIC);
    QvFrameDestroy(root);
}

TEST_F(QvFrameTest, ARestartedModuleStartsWithAnEmptyDirtyList) {
    // The frame is left alive on purpose, so that the engine stops while the dirty list still
    // refers to it.
    QvFrameUpdateObjects(QvFrameCreate());
    ASSERT_EQ(DirtyRoots().size(), 1u);
    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    EXPECT_TRUE(DirtyRoots().empty());
    QvFrame* frame = QvFrameCreate();
    QvFrameUpdateObjects(frame);
    EXPECT_EQ(DirtyRoots(), (std::vector<QvFrame*>{frame}));
    QvFrameDestroy(frame);
}

// Frames one to a block, so that every frame beyond the first is a heap
// allocation that the test can refuse.
class QvFrameCloneFailureTest : public QvFrameTest {
protected:
    // The first value is the number of frames in a block.
    void RegisterBeforeOpen() override { QvFrameSetFreeListSizes(1, 1); }
};

TEST_F(QvFrameCloneFailureTest, AFailedCloneLeavesNothingBehind) {
    QvFrame* root = QvFrameCreate();
    for (int i = 0; i < 3; ++i) QvFrameAddChild(root, QvFrameCreate());
    // The tree now has five frames: the root, three children and one grandchild.
    QvFrameAddChild(root->child, QvFrameCreate());
    _qvFrameSyncDirty();

    // A full clone needs five allocations, so allowances of 0 to 4 make it fail at the first,
    // second and so on up to the last frame. An allowance of 5 would let it succeed.
    for (int32_t allowed = 0; allowed < 5; ++allowed) {
        SCOPED_TRACE(allowed);
        const size_t liveBefore = memory.live.size();
        memory.allowed = allowed;
        EXPECT_EQ(_qvFrameCloneAndLinkClones(root), nullptr);
        // Lifted before the checks, so that the limit does not reach code outside the clone.
        memory.allowed = -1;
        EXPECT_EQ(memory.live.size(), liveBefore);
        // The source's links are back without a purge.
        ExpectRoots(root, root);
        EXPECT_TRUE(DirtyRoots().empty());
    }
    QvFrameDestroyHierarchy(root);
}

// A frame plug-in that counts its calls and can be told to refuse construction.
struct PluginCalls {
    int constructed = 0;
    int destructed = 0;
    int copied = 0;
    int failAfter = -1;  // constructions that succeed; negative: all
    int32_t offset = -1;
};
PluginCalls pluginCalls;

class QvFramePluginTest : public QvFrameTest {
protected:
    void RegisterBeforeOpen() override {
        // The counters are global because the callbacks are plain functions without captures, so
        // they are reset for each test.
        pluginCalls = PluginCalls();
        pluginCalls.offset = QvFrameRegisterPlugin(
            4, 0x7730,
            [](void* object, int32_t offset, int32_t) -> void* {
                // Zero is tested before counting down: with 2, two constructions succeed and bring
                // the counter to 0, and the third fails. A negative value is not changed and does
                // not fail.
                if (pluginCalls.failAfter == 0) return nullptr;
                if (pluginCalls.failAfter > 0) --pluginCalls.failAfter;
                ++pluginCalls.constructed;
                // Fills exactly the four registered bytes, without a terminator, so nothing is
                // written beyond the slice.
                std::memcpy(static_cast<char*>(object) + offset, "data", 4);
                return object;
            },
            [](void* object, int32_t, int32_t) {
                ++pluginCalls.destructed;
                return object;
            },
            [](void* dst, const void*, int32_t, int32_t) {
                ++pluginCalls.copied;
                return dst;
            });
    }
};

TEST_F(QvFramePluginTest, PluginsLiveWithEveryFrameAndRegisterOnlyWhileClosed) {
    // Plug-in data lies behind the frame's own fields.
    ASSERT_GE(pluginCalls.offset, static_cast<int32_t>(sizeof(QvFrame)));
    EXPECT_EQ(QvFrameGetPluginOffset(0x7730), pluginCalls.offset);
    EXPECT_EQ(QvFrameRegisterPlugin(4, 0x7731, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Asserts(), Reported({"!frameModule.numInstances"}));

    QvFrame* root = QvFrameCreate();
    QvFrameAddChild(root, QvFrameCreate());
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(root) + pluginCalls.offset, "data", 4), 0);
    EXPECT_TRUE(QvFrameValidatePlugins(root));
    QvFrame* clone = QvFrameCloneHierarchy(root);
    // Two frames and their two clones: a clone is constructed first and then copied to, so the
    // copy callback runs twice and the constructor four times.
    EXPECT_EQ(pluginCalls.constructed, 4);
    EXPECT_EQ(pluginCalls.copied, 2);
    QvFrameDestroyHierarchy(clone);
    QvFrameDestroyHierarchy(root);
    EXPECT_EQ(pluginCalls.destructed, 4);
}

TEST_F(QvFramePluginTest, AFailingConstructorFailsCreationAndCloning) {
    pluginCalls.failAfter = 0;
    // The plug-in refuses at once, and creation must return null instead of a frame with
    // incomplete plug-in data.
    EXPECT_EQ(QvFrameCreate(), nullptr);

    pluginCalls.failAfter = -1;
    QvFrame* root = QvFrameCreate();
    for (int i = 0; i < 3; ++i) QvFrameAddChild(root, QvFrameCreate());
    const size_t liveBefore = memory.live.size();
    const int destructedBefore = pluginCalls.destructed;
    // Cloning the four frames gets through two constructions and fails at the third, so exactly
    // two destructor calls must follow.
    pluginCalls.failAfter = 2;
    EXPECT_EQ(_qvFrameCloneAndLinkClones(root), nullptr);
    EXPECT_EQ(pluginCalls.destructed - destructedBefore, 2);
    EXPECT_EQ(memory.live.size(), liveBefore);
    ExpectRoots(root, root);
    pluginCalls.failAfter = -1;
    QvFrameDestroyHierarchy(root);
}

// Frames in memory their caller owns.
class QvStaticFrameTest : public QvFrameTest {
protected:
    // Room for plug-in data in caller-owned frames has to be set while the module is closed, like
    // a registration.
    void RegisterBeforeOpen() override { EXPECT_TRUE(_qvFrameSetStaticPluginsSize(20)); }
};

TEST_F(QvStaticFrameTest, AStaticFrameIsNeverReleased) {
    // The 20 bytes asked for are rounded up to 32.
    EXPECT_EQ(frameTKList.maximumSize - frameTKList.currentSize, 32);
    // The caller provides the frame and the plug-in space behind it, aligned to 16 as the frame
    // checks demand.
    alignas(16) unsigned char storage[512];
    auto* frame = reinterpret_cast<QvFrame*>(storage);
    ASSERT_TRUE(_qvFrameInit(frame));
    EXPECT_EQ(frame->object.privateFlags, qvFRAMEPRIVATESTATIC);
    EXPECT_EQ(QvFrameGetRoot(frame), frame);

    EXPECT_FALSE(QvFrameDestroy(frame));
    EXPECT_EQ(Asserts(), Reported({"!(qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC)"}));

    // Inside a destroyed hierarchy it is de-initialised, detached and kept.
    QvFrame* top = QvFrameCreate();
    QvFrameAddChild(top, frame);
    // This child comes from the free list and hangs below the static frame, so the destruction
    // must pass through the static frame and still release the child.
    QvFrameAddChild(frame, QvFrameCreate());
    debug.reports.clear();
    EXPECT_TRUE(QvFrameDestroyHierarchy(top));
    EXPECT_EQ(Asserts(), Reported({"!(qvObjectGetPrivateFlags(frame) & qvFRAMEPRIVATESTATIC)"}));
    EXPECT_EQ(frame->object.parent, nullptr);
    // The kept frame must hold no pointer to the released child or to the destroyed top.
    EXPECT_EQ(frame->child, nullptr);
    EXPECT_EQ(frame->root, frame);
    EXPECT_TRUE(DirtyRoots().empty());

    // Destroying the hierarchy de-initialised the frame, so it needs a new init before it can be
    // used again.
    ASSERT_TRUE(_qvFrameInit(frame));
    QvFrameUpdateObjects(frame);
    // De-initialising must take the frame out of the dirty list; the storage ends with this test,
    // and the list would otherwise keep pointing at it.
    EXPECT_TRUE(_qvFrameDeInit(frame));
    EXPECT_TRUE(DirtyRoots().empty());
}

// The base fixture reserves no static plug-in size, so initialising a caller-owned frame is
// refused.
TEST_F(QvFrameTest, StaticFramesNeedAStaticPluginSize) {
    alignas(16) unsigned char storage[512];
    EXPECT_FALSE(_qvFrameInit(reinterpret_cast<QvFrame*>(storage)));
    EXPECT_EQ(Asserts(), Reported({"frameTKList.staticAlloc"}));
}

}  // namespace
