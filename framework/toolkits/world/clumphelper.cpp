// Clump, atomic, skin and animation helpers, and the texture lookup.
#include "framework/toolkits/world/clumphelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/world/helpers/framehelper.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Changes and searches clumps mostly by passing small callbacks to the engine's atomic iteration,
// with the void pointer carrying a setting, an owner or a place for the result. A callback that
// returns its atomic lets the iteration go on, and one that returns null ends it. The open flag
// and the pre-destroy event id are shared state: Open must run before DestroyClump so that the
// message is registered when it is sent. Frame trees are searched with an explicit stack, and the
// bounding sphere is computed in two passes over spheres collected first.
struct ClumpHelperModule {
    bool open = false;
};
ClumpHelperModule g_clumpHelper;
CEventId iMsgPreQpClumpDestroy;

QpAtomic* SetRenderCB(QpAtomic* atomic, void* data) {
    // The data points at the caller's bool, which lives on its stack; that works because the
    // iteration finishes before the caller returns.
    QVS::AtomicHelper::SetRender(atomic, *static_cast<const bool*>(data));
    return atomic;
}

QpAtomic* SetCollisionCB(QpAtomic* atomic, void* data) {
    QVS::AtomicHelper::SetCollision(atomic, *static_cast<const bool*>(data));
    return atomic;
}

QpAtomic* SetOwnerCB(QpAtomic* atomic, void* data) {
    // Here the data is the owner itself and not a pointer to it, unlike the flag callbacks above.
    CEventHandler::SetAtomicEventHandler(atomic, static_cast<CEventHandler*>(data));
    return atomic;
}

QpAtomic* RenderIfVisible(QpAtomic* atomic, void* data) {
    const QvCamera* camera = static_cast<const QvCamera*>(data);
    // The flag is tested first, so a hidden atomic costs neither a bounding sphere nor a frustum
    // test.
    if ((QpAtomicGetFlags(atomic) & qpATOMICRENDER) &&
        QvCameraFrustumTestSphere(camera, QpAtomicGetWorldBoundingSphere(atomic)) != 0)
        QpAtomicRender(atomic);
    return atomic;
}

QpAtomic* FindSkin(QpAtomic* atomic, void* data) {
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpSkin* skin = geometry != nullptr ? QpSkinGeometryGetSkin(geometry) : nullptr;
    if (skin == nullptr) return atomic;
    *static_cast<QpSkin**>(data) = skin;
    // Null ends the iteration, which makes the first skin found the result; going on would let a
    // later atomic overwrite it.
    return nullptr;
}

void SetFlag(QpAtomic* atomic, uint8_t flag, bool on) {
    if (atomic == nullptr) return;
    const uint8_t flags = QpAtomicGetFlags(atomic);
    // Changes the one bit and keeps the others: clearing 0x04 in 0x05 leaves 0x01, and setting it
    // again gives 0x05.
    QpAtomicSetFlags(atomic, on ? (flags | flag) : (flags & ~flag));
}

}  // namespace

namespace QVS {

void ClumpHelper::Open() {
    g_clumpHelper.open = true;
    CEventHandler::RegisterMsg(iMsgPreQpClumpDestroy, "iMsgPreQpClumpDestroy", "QvFrame*");
}

void ClumpHelper::Close() {
    g_clumpHelper.open = false;
    // The check lets Close run without an earlier Open, or a second time, without unregistering a
    // message that is not registered.
    if (iMsgPreQpClumpDestroy.IsRegistered()) CEventHandler::UnRegisterMsg(iMsgPreQpClumpDestroy);
}

bool ClumpHelper::IsOpen() { return g_clumpHelper.open; }

CEventId& ClumpHelper::GetPreDestroyMsg() { return iMsgPreQpClumpDestroy; }

void ClumpHelper::DestroyClump(QpClump* pClump) {
    ZU_ASSERT_MSG(g_clumpHelper.open, "QVS::ClumpHelper::Open hasn't been called");
    ZU_CHECK_MSG(pClump != nullptr, , "pClump");
    // Fetched first because it is both the message's data and the link to cut below. It may be
    // null, and the message then carries null.
    QvFrame* frame = QpClumpGetFrame(pClump);
    // Owners hear of it while the clump is still whole and in its world.
    if (g_clumpHelper.open) CEventHandler::SendMsgIfLinked(CMsg(iMsgPreQpClumpDestroy, frame));
    // Cuts the frame out of its parent's child list, so the parent is not left linked to the frame
    // of a destroyed clump.
    if (frame != nullptr && QvFrameGetParent(frame) != nullptr) QvFrameRemoveChild(frame);
    if (QpWorld* world = QpClumpGetWorld(pClump)) QpWorldRemoveClump(world, pClump);
    QpClumpDestroy(pClump);
}

void ClumpHelper::SetCollision(QpClump* pClump, bool on) {
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, SetCollisionCB, &on);
}

void ClumpHelper::SetRender(QpClump* pClump, bool on) {
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, SetRenderCB, &on);
}

void ClumpHelper::SetEventHandler(QpClump* pClump, CEventHandler* pOwner) {
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, SetOwnerCB, pOwner);
}

void ClumpHelper::RenderCulled(QpClump* pClump) {
    QvCamera* camera = QvCameraGetCurrentCamera();
    // Without a current camera there is no frustum to test against, and nothing is drawn.
    if (pClump != nullptr && camera != nullptr) QpClumpForAllAtomics(pClump, RenderIfVisible, camera);
}

void AtomicHelper::SetRender(QpAtomic* pAtomic, bool on) { SetFlag(pAtomic, qpATOMICRENDER, on); }

void AtomicHelper::SetCollision(QpAtomic* pAtomic, bool on) { SetFlag(pAtomic, qpATOMICCOLLISIONTEST, on); }

void AtomicHelper::DestroyAtomic(QpAtomic* pAtomic) {
    ZU_CHECK_MSG(pAtomic != nullptr, , "pAtomic");
    if (QvFrame* frame = QpAtomicGetFrame(pAtomic)) {
        // The order matters: the frame first leaves its hierarchy, then the atomic drops its
        // pointer, and only then is the frame destroyed. Destroying it earlier would leave the
        // atomic pointing at a dead frame during the calls below.
        FrameHelper::DetachFromHierarchy(frame);
        QpAtomicSetFrame(pAtomic, nullptr);
        FrameHelper::Destroy(frame);
    }
    if (QpClump* clump = QpAtomicGetClump(pAtomic)) QpClumpRemoveAtomic(clump, pAtomic);
    if (QpWorld* world = QpAtomicGetWorld(pAtomic)) QpWorldRemoveAtomic(world, pAtomic);
    QpAtomicDestroy(pAtomic);
}

QpSkin* SkinHelper::GetClumpSkin(QpClump* pClump) {
    QpSkin* skin = nullptr;
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, FindSkin, &skin);
    return skin;
}

QpHAnimHierarchy* AnimHelper::FindFrameHierarchy(QvFrame* pFrame, QpHAnimHierarchy** ppHierarchy) {
    QpHAnimHierarchy* found = nullptr;
    // A stack of frames still to visit, last pushed first: children go on in
    // reverse so the first child's subtree is searched before its siblings.
    std::vector<QvFrame*> pending;
    if (pFrame != nullptr) pending.push_back(pFrame);
    while (!pending.empty() && found == nullptr) {
        QvFrame* frame = pending.back();
        pending.pop_back();
        found = QpHAnimFrameGetHierarchy(frame);
        // Marks where this frame's children begin, so the reversal leaves frames already waiting
        // in place. Children A, B, C are pushed in that order and reversed to C, B, A, so A is
        // popped next.
        const size_t mark = pending.size();
        for (QvFrame* child = frame->child; child != nullptr; child = child->next) pending.push_back(child);
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
    // Written on failure too, so the caller's pointer becomes null and does not keep an old value.
    if (ppHierarchy != nullptr) *ppHierarchy = found;
    return found;
}

QpAtomic* AnimHelper::SetAtomicHierarchyCallBack(QpAtomic* pAtomic, void* pData) {
    auto* pHierarchy = static_cast<QpHAnimHierarchy*>(pData);
    QpGeometry* geometry = QpAtomicGetGeometry(pAtomic);
    QpSkin* pSkin = geometry != nullptr ? QpSkinGeometryGetSkin(geometry) : nullptr;
    // Atomics without a skin are passed over quietly, so a clump may mix skinned and rigid parts.
    if (pSkin == nullptr || pHierarchy == nullptr) return pAtomic;
    const bool compatible = QpSkinGetNumBones(pSkin) == uint32_t(pHierarchy->numNodes);
    ZU_ASSERT_MSG(compatible, "Incompatible hierarchy");
    // A hierarchy of other bones would skin through the wrong matrices.
    if (compatible) QpSkinAtomicSetHAnimHierarchy(pAtomic, pHierarchy);
    return pAtomic;
}

}  // namespace QVS

QpHAnimHierarchy* GetClumpHAnimHierarchy(QpClump* pClump) {
    QvFrame* frame = pClump != nullptr ? QpClumpGetFrame(pClump) : nullptr;
    return frame != nullptr ? QVS::AnimHelper::FindFrameHierarchy(frame, nullptr) : nullptr;
}

QpClump* SetClumpSkinHierarchy(QpClump* pClump, QpHAnimHierarchy* pHierarchy) {
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, QVS::AnimHelper::SetAtomicHierarchyCallBack, pHierarchy);
    return pClump;
}

namespace {
QpAtomic* CollectSphere(QpAtomic* atomic, void* data) {
    auto* spheres = static_cast<std::vector<QvSphere>*>(data);
    // An atomic that yields no sphere is left out, so the list can be empty even for a clump that
    // has atomics.
    if (const QvSphere* sphere = QpAtomicGetWorldBoundingSphere(atomic)) spheres->push_back(*sphere);
    return atomic;
}
}  // namespace

bool ClumpGetWorldBoundingSphere(QpClump* pClump, QvSphere* pSphere) {
    *pSphere = QvSphere{{0, 0, 0}, 0};
    // The output has been written by now, ahead of this check, so pSphere must be valid even when
    // the clump is null.
    if (pClump == nullptr) return false;
    std::vector<QvSphere> spheres;
    QpClumpForAllAtomics(pClump, CollectSphere, &spheres);
    if (spheres.empty()) return false;
    // The box starts at a real centre and not at zero, because otherwise a clump far from the
    // origin would get a box stretched back to it.
    QvV3d lo = spheres[0].center, hi = spheres[0].center;
    for (const QvSphere& s : spheres) {
        lo = {std::min(lo.x, s.center.x - s.radius), std::min(lo.y, s.center.y - s.radius), std::min(lo.z, s.center.z - s.radius)};
        hi = {std::max(hi.x, s.center.x + s.radius), std::max(hi.y, s.center.y + s.radius), std::max(hi.z, s.center.z + s.radius)};
    }
    // With spheres at x = 0, radius 1, and x = 10, radius 3, the box runs from -1 to 13 and the
    // centre is 6. The second pass then gets 6 + 1 and 4 + 3, so the radius is 7.
    const QvV3d centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    float radius = 0;
    for (const QvSphere& s : spheres) {
        const float dx = s.center.x - centre.x, dy = s.center.y - centre.y, dz = s.center.z - centre.z;
        radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz) + s.radius);
    }
    *pSphere = QvSphere{centre, radius};
    return true;
}
