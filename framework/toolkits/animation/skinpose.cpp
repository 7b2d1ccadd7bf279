// Default pose of skinned hierarchies and the hierarchy checks.
#include "framework/toolkits/animation/skinpose.h"

#include <algorithm>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

// Checks that a hierarchy fits its skin, its frames and an animation, and writes a skin's default
// pose into a hierarchy. Descend is the shared base: it recovers parent and child pairs from the
// flags of the flat node array, and the structure check, the frame match and the frame pose each
// hand it their own step. SkinSafeSetDefaultPose runs the combined check first and writes nothing
// if that fails; the hierarchy's flags then decide whether the matrix array or the frames receive
// the pose.
constexpr int32_t kNoChildren = qpHANIMNODEPOP;
// Set on a node whose parent has another child, which is stored after this node's whole subtree.
constexpr int32_t kSiblingFollows = qpHANIMNODEPUSH;

// Walks the node tree in node order, calling edge(parent, child) for every
// child; false when a node lies outside the array or an edge refuses. The
// cursor ends one past the last node the walk read.
template <class Edge>
bool Descend(const QpHAnimHierarchy* h, Edge edge, int32_t* pEnd) {
    const int32_t n = h->numNodes;
    const QpHAnimNodeInfo* nodes = h->nodeInfo;
    if (nodes == nullptr || n <= 0) return false;
    struct Open {
        int32_t node;
        bool more;  // another child is still to be read
    };
    // The chain of ancestors that may still have children to read, kept as an explicit stack so
    // that a deep tree does not deepen the call stack.
    std::vector<Open> open;
    int32_t cursor = 1;
    if (!(nodes[0].nodeFlags & kNoChildren)) open.push_back({0, true});
    // Example with four nodes: 0 plain, 1 with push, 2 and 3 with pop. The edges are (0,1), (1,2),
    // then node 1 is finished and node 0 resumes with (0,3); the cursor ends at 4.
    while (!open.empty()) {
        if (!open.back().more) {
            open.pop_back();
            continue;
        }
        // The flags promise another child, but the array has ended.
        if (cursor >= n) return false;
        const int32_t child = cursor++;
        // Noted while the parent is still on top of the stack; the push below may put the child
        // there.
        open.back().more = (nodes[child].nodeFlags & kSiblingFollows) != 0;
        if (!edge(open.back().node, child)) return false;
        if (!(nodes[child].nodeFlags & kNoChildren)) open.push_back({child, true});
    }
    if (pEnd != nullptr) *pEnd = cursor;
    return true;
}

void SetInverse(QvFrame* frame, const QvMatrix& skinToBone) {
    // Skin-to-bone takes skin space into the bone's space, so its inverse is the bone's placement
    // in skin space.
    QvMatrixInvert(QvFrameGetMatrix(frame), &skinToBone);
}

}  // namespace

bool HierarchyStructureIsValid(const QpHAnimHierarchy* hierarchy) {
    if (hierarchy == nullptr) return false;
    int32_t end = 0;
    // Nodes left over are a fault too: if node 0 has no children but the array holds three nodes,
    // the walk ends at 1 and the answer is false.
    return Descend(hierarchy, [](int32_t, int32_t) { return true; }, &end) && end == hierarchy->numNodes;
}

// Compares only the counts, one bone per node; it does not look at whether the order agrees.
bool HierarchyIsCompatibleWithSkin(const QpHAnimHierarchy* hierarchy, const QpSkin* skin) {
    return hierarchy != nullptr && skin != nullptr && QpSkinGetNumBones(skin) == uint32_t(hierarchy->numNodes);
}

QvFrame* FindChildFrameById(QvFrame* frame, int32_t id) {
    for (QvFrame* child = frame != nullptr ? frame->child : nullptr; child != nullptr; child = child->next)
        if (QpHAnimFrameGetID(child) == id) return child;
    return nullptr;
}

// Searches depth first in sibling order, without testing the starting frame itself. If an id
// occurs more than once, the first in that order wins.
QvFrame* FindDescendantFrameById(QvFrame* frame, int32_t id) {
    std::vector<QvFrame*> pending;
    const auto pushChildren = [&](QvFrame* parent) {
        const size_t mark = pending.size();
        for (QvFrame* child = parent->child; child != nullptr; child = child->next) pending.push_back(child);
        // The stack is popped from the back, so children A, B are stored as B, A to have A and its
        // subtree visited before B.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    };
    if (frame != nullptr) pushChildren(frame);
    while (!pending.empty()) {
        QvFrame* next = pending.back();
        pending.pop_back();
        if (QpHAnimFrameGetID(next) == id) return next;
        pushChildren(next);
    }
    return nullptr;
}

bool HierarchyMatchesFrames(const QpHAnimHierarchy* hierarchy, QvFrame* parentFrame) {
    const bool valid = HierarchyStructureIsValid(hierarchy);
    ZU_CHECK_MSG(valid, false, "HierarchyStructureIsValid(hierarchy)");
    const QpHAnimNodeInfo* nodes = hierarchy->nodeInfo;
    std::vector<QvFrame*> frameOf(static_cast<size_t>(hierarchy->numNodes), nullptr);
    // The hierarchy usually sits on node 0's own frame: that frame counts.
    frameOf[0] = parentFrame != nullptr && QpHAnimFrameGetID(parentFrame) == nodes[0].nodeID
                     ? parentFrame
                     : FindDescendantFrameById(parentFrame, nodes[0].nodeID);
    if (frameOf[0] == nullptr) return false;
    return Descend(
        hierarchy,
        [&](int32_t parent, int32_t child) {
            // The frame has to be a direct child of the parent node's frame; one lying deeper
            // counts as missing. The parent's entry is already filled, since Descend reaches a
            // parent before its children.
            QvFrame* pFoundFrame = FindChildFrameById(frameOf[size_t(parent)], nodes[child].nodeID);
            ZU_ASSERT_MSG(pFoundFrame != nullptr, "No frame");
            frameOf[size_t(child)] = pFoundFrame;
            return pFoundFrame != nullptr;
        },
        nullptr);
}

bool HierarchyCanAcceptDefaultPose(const QpHAnimHierarchy* hierarchy, const QpSkin* skin) {
    if (!HierarchyStructureIsValid(hierarchy) || !HierarchyIsCompatibleWithSkin(hierarchy, skin)) return false;
    // Without this flag the pose goes into the matrix array, so the frames need not match.
    if (!(hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY)) return true;
    return hierarchy->parentFrame != nullptr && HierarchyMatchesFrames(hierarchy, hierarchy->parentFrame);
}

void InvertMatrixArray(const QvMatrix* pSrcMatrices, QvMatrix* pDstMatrices, int32_t count) {
    ZU_ASSERT_MSG(pSrcMatrices != nullptr, "pSrcMatrices");
    ZU_ASSERT_MSG(pDstMatrices != nullptr, "pDstMatrices");
    if (pSrcMatrices == nullptr || pDstMatrices == nullptr) return;
    for (int32_t i = 0; i < count; ++i) QvMatrixInvert(&pDstMatrices[i], &pSrcMatrices[i]);
}

void SkinSafeSetDefaultPose(QpHAnimHierarchy* hierarchy, const QpSkin* skin) {
    const bool acceptable = HierarchyCanAcceptDefaultPose(hierarchy, skin);
    // A pose over the wrong nodes or frames would write past the skin's
    // matrices or through frames that are not there.
    ZU_CHECK_MSG(acceptable, , "HierarchyCanAcceptDefaultPose( hierarchy, skin )");
    const QvMatrix* skinToBone = QpSkinGetSkinToBoneMatrices(skin);

    if (!(hierarchy->flags & qpHANIMHIERARCHYFRAMESONLY)) {
        if (hierarchy->flags & qpHANIMHIERARCHYSUBHIERARCHY) ReportDebug("This hierarchy is a sub-hierarchy\n");
        if (hierarchy->flags & qpHANIMHIERARCHYSETFRAMEMATRICES) ReportDebug("This hierarchy updates modeling matrices\n");
        if (hierarchy->flags & qpHANIMHIERARCHYSETFRAMELTMS) ReportDebug("This hierarchy updates LTMs\n");
        if (hierarchy->flags & qpHANIMHIERARCHYLOCALSPACEMATRICES)
            ReportDebug("This hierarchy calculates matrices in a space relative to its root\n");
        // The matrices written below are placements in the skin's own space, so the hierarchy is
        // marked as local. The flag stays set after the call.
        hierarchy->flags |= qpHANIMHIERARCHYLOCALSPACEMATRICES;
        InvertMatrixArray(skinToBone, hierarchy->matrixArray, int32_t(QpSkinGetNumBones(skin)));
        return;
    }

    // Attaching comes first because the nodes' frame pointers are read from here on.
    QpHAnimHierarchyAttach(hierarchy);
    const QpHAnimNodeInfo* nodes = hierarchy->nodeInfo;
    QvFrame* pDstFrame = nodes[0].frame;
    ZU_ASSERT_MSG(pDstFrame != nullptr, "No QvFrame");
    if (pDstFrame != nullptr) {
        SetInverse(pDstFrame, skinToBone[0]);
        // The matrix was written directly, so the frame has to be told that it changed; for the
        // children, QvFrameTransform takes care of that.
        QvFrameUpdateObjects(pDstFrame);
    }
    Descend(
        hierarchy,
        [&](int32_t parent, int32_t child) {
            QvFrame* frame = nodes[child].frame;
            ZU_ASSERT_MSG(frame != nullptr, "No QvFrame");
            if (frame != nullptr) {
                SetInverse(frame, skinToBone[child]);
                // Makes the child's placement relative to its parent: bone to skin, then skin to
                // parent bone. With pure shifts, a child at x = 5 and a parent at x = 2 in skin
                // space give 5 - 2 = 3.
                QvFrameTransform(frame, &skinToBone[parent], qvCOMBINE_POST);
            }
            return true;
        },
        nullptr);
}

bool AnimationIsCompatibleWithHierarchy(const QzAnimAnimation* animation, const QpHAnimHierarchy* hierarchy) {
    if (animation == nullptr || hierarchy == nullptr || animation->interpInfo == nullptr) return false;
    // The size of a key frame depends on the interpolation scheme, so the loop steps by this
    // stride and uses the header type only to read the time.
    const int32_t stride = QzAnimKeyFrameNativeSize(animation->interpInfo->animKeyFrameSize);
    const auto* frames = static_cast<const uint8_t*>(animation->pFrames);
    int32_t atStart = 0;
    for (int32_t i = 0; frames != nullptr && i < animation->numFrames; ++i) {
        const auto* key = reinterpret_cast<const QzAnimKeyFrameHeader*>(frames + size_t(i) * size_t(stride));
        // The leading keys at time zero are counted, and there must be exactly one for each node.
        // Times 0, 0, 0, 0.5 fit three nodes but not two or four.
        if (key->time != 0.0f) break;
        ++atStart;
    }
    return atStart == hierarchy->numNodes;
}
