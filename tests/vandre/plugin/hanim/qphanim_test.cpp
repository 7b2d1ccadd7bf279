/*
 * Exercises animation hierarchies from creation through attachment to frames, cloning and
 * streaming. A hierarchy is a flat node list whose push and pop flags encode the tree; a
 * sub-hierarchy is a window into its parent's arrays. Attaching links nodes to frames by id, and a
 * frame that is given a hierarchy owns it from then on. The tests therefore destroy unowned
 * hierarchies themselves and leave owned ones to the teardown of the root frames, with
 * sub-hierarchies going before the parent they point into.
 */
#include "vandre/plugin/hanim/qphanim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/plugin/hanim/qphanimfixture.h"
#include "vandre/src/qvchunk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Nodes are listed parent first. In these lists a pop marks a node without children and a push
// marks one with a later sibling: R(A(B, C), D) is written 0, U, U | P, P, P.
constexpr int32_t P = qpHANIMNODEPOP;
constexpr int32_t U = qpHANIMNODEPUSH;

class QpHAnimTest : public test::HAnimEngineTest {
protected:
    // Destroying each root takes its children and any hierarchies its frames own. It comes before
    // the base teardown, which closes the engine and checks for leftovers.
    void TearDown() override {
        for (QvFrame* frame : m_frames) QvFrameDestroyHierarchy(frame);
        test::HAnimEngineTest::TearDown();
    }

    // An id of -1 leaves the frame without one. A child is not recorded in m_frames, because its
    // root's destruction already covers it and a second entry would destroy it twice.
    QvFrame* Frame(int32_t id, QvFrame* parent = nullptr) {
        QvFrame* frame = QvFrameCreate();
        EXPECT_NE(frame, nullptr);
        if (id != -1) QpHAnimFrameSetID(frame, id);
        if (parent != nullptr)
            QvFrameAddChild(parent, frame);
        else
            m_frames.push_back(frame);
        return frame;
    }

    // Without ids a null pointer is passed. When ids are given there must be as many as flags,
    // since the node count comes from the flags alone. The final 36 is the largest keyframe size,
    // read back as maxInterpKeyFrameSize.
    static QpHAnimHierarchy* Create(std::vector<int32_t> flags, std::vector<int32_t> ids = {},
                                    uint32_t hierarchyFlags = 0) {
        return QpHAnimHierarchyCreate(static_cast<int32_t>(flags.size()), flags.data(),
                                      ids.empty() ? nullptr : ids.data(), hierarchyFlags, 36);
    }

    // The sub-chunk payload the frame writes, without the extension and sub-chunk headers.
    static Bytes Payload(const QvFrame* frame) {
        const Bytes chunk = ExtensionOf(frame);
        // Two 12-byte chunk headers come before the payload. A frame with nothing to save writes
        // the extension header alone, and that gives an empty result here.
        return chunk.size() > 24 ? Bytes(chunk.begin() + 24, chunk.end()) : Bytes{};
    }

    // An extension chunk holding one hierarchy sub-chunk with the payload.
    static Bytes Chunk(const Bytes& payload) {
        return test::WrittenBytes([&](QvStream* s) {
            // The extension's size counts the inner header as well: a 12-byte payload makes the
            // sub-chunk size 12 and the extension size 24.
            _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, static_cast<uint32_t>(payload.size() + 12),
                                               0x37002, 0x2D);
            _qvStreamWriteVersionedChunkHeader(s, qpHANIMPLUGINID, static_cast<uint32_t>(payload.size()),
                                               0x37002, 0x2D);
            QvStreamWrite(s, payload.data(), static_cast<uint32_t>(payload.size()));
        });
    }

    static Bytes Words(std::initializer_list<uint32_t> words) {
        Bytes bytes;
        for (uint32_t word : words)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
        return bytes;
    }

    std::vector<QvFrame*> m_frames;  // the roots left to destroy
};

TEST_F(QpHAnimTest, CreateLaysOutTheRecord) {
    QpHAnimHierarchy* hierarchy = Create({0, U | P, P}, {10, 20, 30}, qpHANIMHIERARCHYSETFRAMELTMS);
    ASSERT_NE(hierarchy, nullptr);
    EXPECT_EQ(hierarchy->numNodes, 3);
    EXPECT_EQ(hierarchy->flags, qpHANIMHIERARCHYSETFRAMELTMS);
    // The matrices start at the first 16-byte boundary in their raw block, so the offset is
    // between 0 and 15. A block at an address ending in 8 would put them 8 bytes in. Both pointers
    // are kept, as the block is what was allocated.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hierarchy->matrixArray) % 16, 0u);
    EXPECT_GE(reinterpret_cast<uint8_t*>(hierarchy->matrixArray),
              static_cast<uint8_t*>(hierarchy->matrixArrayBlock));
    EXPECT_LE(reinterpret_cast<uint8_t*>(hierarchy->matrixArray),
              static_cast<uint8_t*>(hierarchy->matrixArrayBlock) + 15);
    // A hierarchy that is not a sub-hierarchy names itself as its parent.
    EXPECT_EQ(hierarchy->parentHierarchy, hierarchy);
    EXPECT_EQ(hierarchy->parentFrame, nullptr);
    EXPECT_EQ(hierarchy->currentAnim->numNodes, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(hierarchy->nodeInfo[i].nodeIndex, i);
        EXPECT_EQ(hierarchy->nodeInfo[i].nodeID, 10 * (i + 1));
        EXPECT_EQ(hierarchy->nodeInfo[i].frame, nullptr);
    }
    EXPECT_EQ(hierarchy->nodeInfo[1].nodeFlags, U | P);
    EXPECT_EQ(QpHAnimIDGetIndex(hierarchy, 20), 1);
    EXPECT_EQ(QpHAnimIDGetIndex(hierarchy, 99), -1);

    QpHAnimHierarchy* framesOnly = Create({0}, {}, qpHANIMHIERARCHYFRAMESONLY);
    ASSERT_NE(framesOnly, nullptr);
    EXPECT_EQ(framesOnly->matrixArray, nullptr);
    EXPECT_EQ(framesOnly->matrixArrayBlock, nullptr);

    QpHAnimHierarchy* copy = QpHAnimHierarchyCreateFromHierarchy(hierarchy, 0, 36);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->numNodes, 3);
    EXPECT_EQ(copy->nodeInfo[2].nodeID, 30);
    EXPECT_EQ(copy->nodeInfo[2].nodeFlags, P);
    // The copy has its own node array, which lets the loop below destroy the source before the
    // copy.
    EXPECT_NE(copy->nodeInfo, hierarchy->nodeInfo);
    for (QpHAnimHierarchy* h : {hierarchy, framesOnly, copy}) EXPECT_EQ(QpHAnimHierarchyDestroy(h), nullptr);
}

// The stack depth is followed through the list. A pop on an empty stack is accepted on the last
// node alone, pushes left open at the end are accepted, and the depth may reach 31 but not 32. In
// {U, P, P, 0} the second pop finds nothing left and is not on the last node, so the list is
// refused.
TEST_F(QpHAnimTest, NodeFlagsThatLeaveTheStackAreRefused) {
    const struct {
        const char* name;
        std::vector<int32_t> flags;
        bool valid;
    } cases[] = {
        {"chain", {0, 0, 0}, true},
        {"last node pops an empty stack", {0, 0, P}, true},
        {"single popping node", {P}, true},
        {"pop before the last node", {P, 0}, false},
        {"tree", {0, U, 0, P, P}, true},
        {"pops past the pushes", {U, P, P, 0}, false},
        {"31 levels", std::vector<int32_t>(31, U), true},
        {"32 levels", std::vector<int32_t>(32, U), false},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the report checked below can't come from an earlier one.
        debug.reports.clear();
        QpHAnimHierarchy* hierarchy = Create(c.flags);
        EXPECT_EQ(hierarchy != nullptr, c.valid) << c.name;
        if (hierarchy != nullptr) QpHAnimHierarchyDestroy(hierarchy);
        else EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Invalid hierarchy node flags.")) << c.name;
    }
}

// A(B, C) listed A, B, C with flags 0, push and pop, pop.
TEST_F(QpHAnimTest, SubHierarchiesCountTheirSubtree) {
    QpHAnimHierarchy* parent = Create({0, U | P, P}, {1, 2, 3});
    ASSERT_NE(parent, nullptr);
    const struct {
        int32_t start;
        int32_t count;
        int32_t rootParentIndex;
    } cases[] = {{0, 3, -1}, {1, 1, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        // The -1 asks for the parent's keyframe size, which is why 36 is expected below.
        QpHAnimHierarchy* sub = QpHAnimHierarchyCreateSubHierarchy(parent, c.start, 0, -1);
        ASSERT_NE(sub, nullptr) << c.start;
        EXPECT_EQ(sub->numNodes, c.count) << c.start;
        EXPECT_EQ(sub->rootParentIndex, c.rootParentIndex) << c.start;
        EXPECT_EQ(sub->flags, qpHANIMHIERARCHYSUBHIERARCHY);
        // Matrices and node records are the parent's own, offset by the start node. The null
        // matrixArrayBlock shows that the sub-hierarchy has no block to free, and it must be
        // destroyed before its parent.
        EXPECT_EQ(sub->matrixArray, parent->matrixArray + c.start);
        EXPECT_EQ(sub->matrixArrayBlock, nullptr);
        EXPECT_EQ(sub->nodeInfo, parent->nodeInfo + c.start);
        EXPECT_EQ(sub->parentHierarchy, parent);
        EXPECT_EQ(sub->currentAnim->numNodes, c.count);
        EXPECT_EQ(sub->maxInterpKeyFrameSize, 36);
        QpHAnimHierarchyDestroy(sub);
    }
    // A deeper tree: R(A(B, C), D) listed R, A, B, C, D.
    QpHAnimHierarchy* tree = Create({0, U, U | P, P, P}, {});
    ASSERT_NE(tree, nullptr);
    QpHAnimHierarchy* a = QpHAnimHierarchyCreateSubHierarchy(tree, 1, 0, -1);
    QpHAnimHierarchy* d = QpHAnimHierarchyCreateSubHierarchy(tree, 4, 0, -1);
    ASSERT_TRUE(a && d);
    // Counting from A ignores A's own push, which belongs to its sibling D. B pushes and pops,
    // then C pops with nothing pushed since the start, and that ends the subtree at three nodes.
    EXPECT_EQ(a->numNodes, 3);
    EXPECT_EQ(a->rootParentIndex, 0);
    EXPECT_EQ(d->numNodes, 1);
    EXPECT_EQ(d->rootParentIndex, 0);
    // A chain without a final pop has no end to its subtree.
    QpHAnimHierarchy* chain = Create({0, 0, 0});
    debug.reports.clear();
    EXPECT_EQ(QpHAnimHierarchyCreateSubHierarchy(chain, 1, 0, -1), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Invalid hierarchy node flags."));
    for (QpHAnimHierarchy* h : {a, d, tree, chain, parent}) QpHAnimHierarchyDestroy(h);
}

TEST_F(QpHAnimTest, AttachLinksFramesByIdParentFirst) {
    QvFrame* root = Frame(1);
    QvFrame* b = Frame(2, root);
    QvFrame* c = Frame(3, root);
    QvFrame* deep = Frame(3, b);  // visited after b, before or after c by list order
    // Cleans the new frames first, so that the dirty check further down shows a mark made by
    // attaching and not one left from building the tree.
    _qvFrameSyncDirty();
    QpHAnimHierarchy* hierarchy = Create({0, U | P, U | P, P}, {1, 2, 3, 2});
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_TRUE(QpHAnimFrameSetHierarchy(root, hierarchy));
    EXPECT_EQ(hierarchy->parentFrame, root);
    EXPECT_EQ(QpHAnimFrameGetHierarchy(root), hierarchy);

    ASSERT_EQ(QpHAnimHierarchyAttach(hierarchy), hierarchy);
    EXPECT_EQ(hierarchy->nodeInfo[0].frame, root);
    // Two nodes share id 2: both get the frame.
    EXPECT_EQ(hierarchy->nodeInfo[1].frame, b);
    EXPECT_EQ(hierarchy->nodeInfo[3].frame, b);
    // Two frames carry id 3: the one visited last wins. Children come first
    // in their parent's list (c was added after b), so c, then b and deep.
    EXPECT_EQ(hierarchy->nodeInfo[2].frame, deep);
    EXPECT_NE(QvFrameDirty(root), 0u);

    // Detaching by index clears that one node and leaves the others linked.
    ASSERT_EQ(QpHAnimHierarchyDetachFrameIndex(hierarchy, 2), hierarchy);
    EXPECT_EQ(hierarchy->nodeInfo[2].frame, nullptr);
    EXPECT_EQ(hierarchy->nodeInfo[1].frame, b);
    ASSERT_EQ(QpHAnimHierarchyDetach(hierarchy), hierarchy);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(hierarchy->nodeInfo[i].frame, nullptr);

    QpHAnimFrameSetID(c, 7);
    // The index picks an id, not a single node: node 3 has id 2, so node 1, which shares it, is
    // linked as well while 0 and 2 stay empty.
    ASSERT_EQ(QpHAnimHierarchyAttachFrameIndex(hierarchy, 3), hierarchy);
    EXPECT_EQ(hierarchy->nodeInfo[1].frame, b);
    EXPECT_EQ(hierarchy->nodeInfo[3].frame, b);
    EXPECT_EQ(hierarchy->nodeInfo[0].frame, nullptr);
    EXPECT_EQ(hierarchy->nodeInfo[2].frame, nullptr);
    // Four nodes have indices 0 to 3, so 4 is refused with null.
    EXPECT_EQ(QpHAnimHierarchyAttachFrameIndex(hierarchy, 4), nullptr);
    debug.reports.clear();
}

TEST_F(QpHAnimTest, FrameOwnsItsHierarchy) {
    QvFrame* root = Frame(-1);
    EXPECT_EQ(QpHAnimFrameGetID(root), -1);
    QvFrame* child = Frame(5, root);
    QpHAnimHierarchy* hierarchy = Create({0, P}, {-1, 5});
    QpHAnimFrameSetHierarchy(root, hierarchy);
    QpHAnimHierarchyAttach(hierarchy);
    EXPECT_EQ(hierarchy->nodeInfo[1].frame, child);

    // Giving the frame another hierarchy lets go of the first.
    QpHAnimHierarchy* other = Create({0});
    QpHAnimFrameSetHierarchy(root, other);
    EXPECT_EQ(hierarchy->parentFrame, nullptr);
    // The replaced hierarchy has no owner any more, so the test has to destroy it.
    QpHAnimHierarchyDestroy(hierarchy);
    EXPECT_EQ(QpHAnimFrameGetHierarchy(root), other);
    // Destroying the hierarchy unties it from its frame.
    QpHAnimHierarchyDestroy(other);
    EXPECT_EQ(QpHAnimFrameGetHierarchy(root), nullptr);

    // The frame's destruction takes its hierarchy with it (the fixture
    // checks that nothing is left).
    QpHAnimFrameSetHierarchy(root, Create({0, P}, {-1, 5}));
    QpHAnimHierarchyAttach(QpHAnimFrameGetHierarchy(root));
    // The child is taken off first because destroying the root frees that frame alone. The list of
    // roots is then replaced, or the teardown would destroy the root again and miss the child.
    QvFrameRemoveChild(child);
    QvFrameDestroy(root);
    m_frames = {child};
}

TEST_F(QpHAnimTest, CopiedFramesGetADetachedCopy) {
    QvFrame* root = Frame(4);
    Frame(6, root);
    QpHAnimHierarchy* hierarchy = Create({0, P}, {4, 6}, qpHANIMHIERARCHYSETFRAMEMATRICES);
    QpHAnimFrameSetHierarchy(root, hierarchy);
    QpHAnimHierarchyAttach(hierarchy);

    QvFrame* clone = QvFrameCloneHierarchy(root);
    ASSERT_NE(clone, nullptr);
    m_frames.push_back(clone);
    QpHAnimHierarchy* copy = QpHAnimFrameGetHierarchy(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, hierarchy);
    EXPECT_EQ(copy->parentFrame, clone);
    EXPECT_EQ(copy->flags, qpHANIMHIERARCHYSETFRAMEMATRICES);
    EXPECT_EQ(copy->maxInterpKeyFrameSize, 36);
    EXPECT_EQ(copy->nodeInfo[1].nodeID, 6);
    EXPECT_EQ(copy->nodeInfo[1].nodeFlags, P);
    // Node links are not carried over, since they would point at frames of the source tree. The
    // clone's hierarchy has to be attached before its nodes refer to frames.
    EXPECT_EQ(copy->nodeInfo[1].frame, nullptr);
    EXPECT_EQ(QpHAnimFrameGetID(clone), 4);

    // A frame owning a sub-hierarchy passes on only its id.
    QpHAnimHierarchy* sub = QpHAnimHierarchyCreateSubHierarchy(hierarchy, 1, 0, -1);
    QvFrame* lone = Frame(9);
    QpHAnimFrameSetHierarchy(lone, sub);
    QvFrame* loneClone = QvFrameCloneHierarchy(lone);
    m_frames.push_back(loneClone);
    EXPECT_EQ(QpHAnimFrameGetHierarchy(loneClone), nullptr);
    EXPECT_EQ(QpHAnimFrameGetID(loneClone), 9);
    // Must go before the teardown: root comes first in m_frames and takes the parent arrays with
    // it. Destroying the sub-hierarchy also unties it from lone, so that frame does not destroy it
    // again.
    QpHAnimHierarchyDestroy(sub);
}

TEST_F(QpHAnimTest, ChunkSizesAndRoundTrip) {
    QvFrame* bare = Frame(-1);
    EXPECT_EQ(ExtensionOf(bare).size(), 12u);  // an empty extension chunk
    QvFrame* named = Frame(42);
    // Without a hierarchy the payload is three words: the version, the frame's id and a node count
    // of 0.
    EXPECT_EQ(Payload(named), Words({0x100, 42, 0}));

    QvFrame* owner = Frame(1);
    QpHAnimHierarchy* hierarchy = Create({0, U | P, P}, {1, 2, 3}, qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimFrameSetHierarchy(owner, hierarchy);
    const Bytes payload = Payload(owner);
    // Five words come first: version, frame id, node count, flags and keyframe size. Each node
    // then adds its id, index and flags. For three nodes that is 5 + 3 x 3 = 14 words, or 56
    // bytes.
    EXPECT_EQ(payload, Words({0x100, 1, 3, qpHANIMHIERARCHYSETFRAMELTMS, 36, 1, 0, 0, 2, 1, U | P, 3, 2, P}));
    ASSERT_EQ(payload.size(), 56u);

    QvFrame* target = Frame(-1);
    ASSERT_TRUE(ReadExtension(ExtensionOf(owner), target));
    QpHAnimHierarchy* read = QpHAnimFrameGetHierarchy(target);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(QpHAnimFrameGetID(target), 1);
    EXPECT_EQ(read->parentFrame, target);
    EXPECT_EQ(read->parentHierarchy, read);
    // Writing the frame that was read must give the same bytes, which covers the stored fields
    // without comparing them one by one.
    EXPECT_EQ(Payload(target), payload);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(read->nodeInfo[i].frame, nullptr);

    // Sub-hierarchies are not saved.
    QvFrame* subOwner = Frame(8);
    QpHAnimHierarchy* sub = QpHAnimHierarchyCreateSubHierarchy(hierarchy, 1, 0, -1);
    QpHAnimFrameSetHierarchy(subOwner, sub);
    EXPECT_EQ(Payload(subOwner), Words({0x100, 8, 0}));
    QpHAnimHierarchyDestroy(sub);
}

// Each payload breaks one rule. The two-node case would need 20 + 12 x 2 = 44 bytes and has 32.
// The huge count tests the arithmetic: 20 + 12 x 0x7FFFFFFF wraps to 8 in 32 bits, which would
// seem to fit the chunk. In the last case a pop on an empty stack comes before the final node.
TEST_F(QpHAnimTest, BadChunksFailTheRead) {
    const struct {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"version", Words({0x101, 1, 0})},
        {"negative count", Words({0x100, 1, 0xFFFFFFFF, 0, 36})},
        {"count past the chunk", Words({0x100, 1, 2, 0, 36, 1, 0, 0})},
        {"huge count", Words({0x100, 1, 0x7FFFFFFF, 0, 36, 1, 0, 0})},
        {"short head", Words({0x100, 1})},
        {"keyframe size", Words({0x100, 1, 1, 0, 0x7FFFFFFF, 1, 0, 0})},
        {"sub-hierarchy flag", Words({0x100, 1, 1, qpHANIMHIERARCHYSUBHIERARCHY, 36, 1, 0, 0})},
        {"node flags", Words({0x100, 1, 2, 0, 36, 1, 0, P, 2, 1, 0})},
    };
    for (const auto& c : cases) {
        QvFrame* frame = Frame(-1);
        EXPECT_FALSE(ReadExtension(Chunk(c.payload), frame)) << c.name;
        // A failed read must leave the frame without a hierarchy, not with a partly filled one.
        EXPECT_EQ(QpHAnimFrameGetHierarchy(frame), nullptr) << c.name;
    }
    // Headers that claim a million nodes the stream does not hold: nothing
    // is set aside for them.
    const uint32_t claimed = 20 + 12 * 1000000;
    Bytes lying = test::WrittenBytes([&](QvStream* s) {
        _qvStreamWriteVersionedChunkHeader(s, qvID_EXTENSION, claimed + 12, 0x37002, 0x2D);
        _qvStreamWriteVersionedChunkHeader(s, qpHANIMPLUGINID, claimed, 0x37002, 0x2D);
    });
    const Bytes head = Words({0x100, 1, 1000000, 0, 36});
    lying.insert(lying.end(), head.begin(), head.end());
    QvFrame* frame = Frame(-1);
    // Forgets earlier allocations so that the limit below applies to this read alone. Space for a
    // million 12-byte node records would be far above 4096 bytes.
    memory.allocations.clear();
    EXPECT_FALSE(ReadExtension(lying, frame));
    for (const auto& allocation : memory.allocations) EXPECT_LT(allocation.size, 4096u);
    debug.reports.clear();
    PendingError();
}

}  // namespace
