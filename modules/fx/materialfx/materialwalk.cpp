/*
 * Runs a plain visitor function over a clump's atomics and keeps an entity's render message and
 * skin hierarchy set up. ForEachAtomic is the walk that the material walk is built on, and
 * ReplaceRenderMessage goes through ReleaseRenderMessage first, so an id holds one registration at
 * a time.
 */
#include "modules/fx/materialfx/materialwalk.h"

#include "framework/toolkits/animation/skinpose.h"
#include "framework/toolkits/world/clumphelper.h"

namespace materialfx {

const char* const kCameraFormat = "QvCamera*";

namespace {
struct AtomicVisit {
    void (*visit)(QpAtomic*, void*);
    void* data;
};
QpAtomic* VisitAtomic(QpAtomic* atomic, void* data) {
    const AtomicVisit& v = *static_cast<AtomicVisit*>(data);
    v.visit(atomic, v.data);
    return atomic;
}
}  // namespace

bool ForEachAtomic(QpClump* clump, void (*visit)(QpAtomic* atomic, void* data), void* data) {
    if (clump == nullptr) return false;
    AtomicVisit v = {visit, data};
    return QpClumpForAllAtomics(clump, VisitAtomic, &v) != nullptr;
}

void ReplaceRenderMessage(CEventHandler& handler, CEventId& id, const char* name) {
    ReleaseRenderMessage(handler, id);
    CEventHandler::RegisterMsg(id, name, kCameraFormat);
    handler.LinkMsg(id, kCameraFormat, RENDER_PRIORITY);
}

// Does nothing for an unregistered id, so it can be repeated or called before the first
// registration. The link is undone while the id is still registered.
void ReleaseRenderMessage(CEventHandler& handler, CEventId& id) {
    if (!id.IsRegistered()) return;
    if (handler.IsLinkedToMsg(id)) handler.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

void BindHierarchy(QpClump* clump) {
    QpHAnimHierarchy* hierarchy = clump != nullptr ? GetClumpHAnimHierarchy(clump) : nullptr;
    if (hierarchy == nullptr) return;
    // Without a skin the pose is left alone, but the hierarchy is still bound below.
    if (QpSkin* skin = QVS::SkinHelper::GetClumpSkin(clump)) SkinSafeSetDefaultPose(hierarchy, skin);
    SetClumpSkinHierarchy(clump, hierarchy);
}

}  // namespace materialfx
