// The object factory: atomics and clumps from resources.
#include "framework/toolkits/world/factory.h"

#include <cstring>

#include "common/guid.h"
#include "common/report.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"

namespace {

// Turns the resource named in an attribute packet into a new atomic or clump, converting between
// the two when the resource is of the other kind. The resource itself is only cloned, so it can
// serve further objects. The Create functions build the object and record its owner. The Init
// functions call them, supply an identity frame where none exists, and then add the object to the
// level.
const char kAtomicType[] = "qvID_ATOMIC";
const char kClumpType[] = "qvID_CLUMP";

// The packet's resource and its type name; null (the type untouched) without one.
void* FindResource(const AttributePacket* pPacket, const char** ppType, Guid* pId) {
    if (!CSystemCommands::FindResourceId(pPacket, pId)) return nullptr;
    return CResourceManager::Find(pId, ppType, nullptr, nullptr);
}

bool IsType(const char* pType, const char* pName) { return pType != nullptr && std::strcmp(pType, pName) == 0; }

QpAtomic* TakeFirst(QpAtomic* atomic, void* data) {
    *static_cast<QpAtomic**>(data) = atomic;
    // Null stops the iteration after one atomic, so the first is kept and not replaced by later
    // ones.
    return nullptr;
}

QvFrame* IdentityFrame() {
    QvFrame* frame = QvFrameCreate();
    if (frame == nullptr) {
        ReportError("QvFrameCreate failed\n");
        return nullptr;
    }
    QvFrameSetIdentity(frame);
    return frame;
}

}  // namespace

QpAtomic* Factory::CreateAtomic(const AttributePacket* pPacket, CEventHandler* pOwner) {
    const char* pType = nullptr;
    Guid id;
    void* pResource = FindResource(pPacket, &pType, &id);
    if (pResource == nullptr) return nullptr;
    QpAtomic* atomic = nullptr;
    if (IsType(pType, kAtomicType)) {
        atomic = QpAtomicClone(static_cast<QpAtomic*>(pResource));
    } else if (IsType(pType, kClumpType)) {
        QpClump* clone = QpClumpClone(static_cast<QpClump*>(pResource));
        if (clone == nullptr) {
            ReportError("QpClumpClone failed\n");
            return nullptr;
        }
        const int32_t count = QpClumpGetNumAtomics(clone);
        // Several atomics are reported but not refused: the first is still taken, and the rest
        // stay in the clone that is destroyed below.
        if (count > 1) ReportError("QpClumpGetNumAtomics == %d.  Cannot create atomic if > 1\n", count);
        QpClumpForAllAtomics(clone, TakeFirst, &atomic);
        if (atomic != nullptr) {
            // The atomic has to leave the clone before the clone is destroyed, or it would be
            // destroyed along with it.
            QpClumpRemoveAtomic(clone, atomic);
            // The frame stays with the atomic.
            QpClumpSetFrame(clone, nullptr);
        }
        QpClumpDestroy(clone);
    }
    // A resource of neither type gets here with a null atomic, and the caller receives null
    // without a report.
    if (atomic != nullptr && pOwner != nullptr) CEventHandler::SetAtomicEventHandler(atomic, pOwner);
    return atomic;
}

QpAtomic* Factory::InitAtomicFrame(const AttributePacket* pPacket, CEventHandler* pOwner) {
    QpAtomic* atomic = CreateAtomic(pPacket, pOwner);
    if (atomic == nullptr) return nullptr;
    // An atomic taken out of a clump can already have a frame, and that one is kept with its
    // placement.
    if (QpAtomicGetFrame(atomic) == nullptr) {
        if (QvFrame* frame = IdentityFrame()) QpAtomicSetFrame(atomic, frame);
    }
    CLevel::AddAtomic(atomic);
    return atomic;
}

QpClump* Factory::CreateClump(const AttributePacket* pPacket, CEventHandler* pOwner) {
    Guid id;
    // The lookup is done in two steps here, without FindResource, so that a packet with no
    // resource id and an id with no resource are reported separately.
    if (!CSystemCommands::FindResourceId(pPacket, &id)) {
        ReportError("FindFirstResource failed - could not find resource.\n");
        return nullptr;
    }
    const char* pType = nullptr;
    void* pResource = CResourceManager::Find(&id, &pType, nullptr, nullptr);
    if (pResource == nullptr) {
        guidstr_t text;
        ReportError("Resource::Find failed - could not find resource ident (%s)\n", id.ToString(text).c_str());
        return nullptr;
    }
    QpClump* clump = nullptr;
    if (IsType(pType, kClumpType)) {
        clump = QpClumpClone(static_cast<QpClump*>(pResource));
        if (clump == nullptr) ReportError("QpClumpClone failed\n");
    } else if (IsType(pType, kAtomicType)) {
        clump = QpClumpCreate();
        if (clump == nullptr) {
            ReportError("QpClumpCreate failed\n");
            return nullptr;
        }
        QpAtomic* atomic = QpAtomicClone(static_cast<QpAtomic*>(pResource));
        if (atomic == nullptr) {
            ReportError("QpAtomicClone failed\n");
            // Nothing is attached to the clump yet, so each failure from here on must destroy by
            // hand what has been made so far.
            QpClumpDestroy(clump);
            return nullptr;
        }
        QvFrame* frame = IdentityFrame();
        if (frame == nullptr) {
            QpAtomicDestroy(atomic);
            QpClumpDestroy(clump);
            return nullptr;
        }
        // Atomic and clump share this one frame, so moving the clump's frame moves the atomic with
        // it.
        QpAtomicSetFrame(atomic, frame);
        QpClumpSetFrame(clump, frame);
        QpClumpAddAtomic(clump, atomic);
    } else {
        ReportError("Factory::CreateClump: resource type %s is neither %s nor %s\n", pType != nullptr ? pType : "(none)",
                    kAtomicType, kClumpType);
        return nullptr;
    }
    // The owner is stored on each atomic of the clump, so this must wait until the atomics are in
    // it.
    if (clump != nullptr && pOwner != nullptr) QVS::ClumpHelper::SetEventHandler(clump, pOwner);
    return clump;
}

QpClump* Factory::InitClumpFrame(const AttributePacket* pPacket, CEventHandler* pOwner) {
    QpClump* clump = CreateClump(pPacket, pOwner);
    if (clump == nullptr) return nullptr;
    // A clump built from an atomic already has its frame; only a cloned clump can arrive here
    // without one.
    if (QpClumpGetFrame(clump) == nullptr) {
        if (QvFrame* frame = IdentityFrame()) QpClumpSetFrame(clump, frame);
    }
    // Added last, so that the level receives the clump after the frame step above.
    CLevel::AddClump(clump);
    return clump;
}
