// The skin plug-in's attachment and its atomic and geometry pointers.
#include "vandre/plugin/skin2/qpskin.h"

#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

struct SkinModule {
    int32_t atomicOffset = -1;
    int32_t geometryOffset = -1;
    int32_t numInstances = 0;
};
SkinModule g_skin;

template <typename T>
T*& Slot(const void* object, int32_t offset) {
    return *reinterpret_cast<T**>(reinterpret_cast<uintptr_t>(object) + uintptr_t(offset));
}

void* SkinOpen(void* instance, int32_t, int32_t) {
    ++g_skin.numInstances;
    return instance;
}

void* SkinClose(void* instance, int32_t, int32_t) {
    if (g_skin.numInstances > 0) --g_skin.numInstances;
    return instance;
}

void* PointerConstruct(void* object, int32_t offset, int32_t) {
    Slot<void>(object, offset) = nullptr;
    return object;
}

void* PointerDestruct(void* object, int32_t offset, int32_t) {
    Slot<void>(object, offset) = nullptr;
    return object;
}

void* PointerCopy(void* destination, const void* source, int32_t offset, int32_t) {
    Slot<void>(destination, offset) = Slot<void>(source, offset);
    return destination;
}

}  // namespace

bool QpSkinPluginAttach() {
    if (QvEngineRegisterPlugin(0, qpSKINPLUGINID, SkinOpen, SkinClose) < 0) return false;
    g_skin.atomicOffset = QpAtomicRegisterPlugin(sizeof(void*), qpSKINPLUGINID, PointerConstruct,
                                                 PointerDestruct, PointerCopy);
    g_skin.geometryOffset = QpGeometryRegisterPlugin(sizeof(void*), qpSKINPLUGINID, PointerConstruct,
                                                     PointerDestruct, PointerCopy);
    return g_skin.atomicOffset > 0 && g_skin.geometryOffset > 0;
}

QpAtomic* QpSkinAtomicSetHAnimHierarchy(QpAtomic* atomic, QpHAnimHierarchy* hierarchy) {
    QVCHECK(atomic && g_skin.atomicOffset > 0, nullptr);
    Slot<QpHAnimHierarchy>(atomic, g_skin.atomicOffset) = hierarchy;
    return atomic;
}

QpHAnimHierarchy* QpSkinAtomicGetHAnimHierarchy(const QpAtomic* atomic) {
    QVCHECK(atomic && g_skin.atomicOffset > 0, nullptr);
    return Slot<QpHAnimHierarchy>(atomic, g_skin.atomicOffset);
}

QpGeometry* QpSkinGeometrySetSkin(QpGeometry* geometry, QpSkin* skin) {
    QVCHECK(geometry && g_skin.geometryOffset > 0, nullptr);
    Slot<QpSkin>(geometry, g_skin.geometryOffset) = skin;
    return geometry;
}

QpSkin* QpSkinGeometryGetSkin(const QpGeometry* geometry) {
    QVCHECK(geometry && g_skin.geometryOffset > 0, nullptr);
    return Slot<QpSkin>(geometry, g_skin.geometryOffset);
}

QpSkin* QpSkinCreate(int32_t numBones, const QvMatrix* skinToBoneMatrices) {
    QVCHECK(numBones >= 0 && numBones <= qpSKINMAXBONES && (numBones == 0 || skinToBoneMatrices != nullptr), nullptr);
    auto* skin = static_cast<QpSkin*>(QvMalloc(sizeof(QpSkin), qpSKINPLUGINID));
    if (skin == nullptr) return nullptr;
    skin->numBones = numBones;
    skin->skinToBoneMatrices = nullptr;
    if (numBones > 0) {
        const uint32_t bytes = static_cast<uint32_t>(sizeof(QvMatrix) * size_t(numBones));
        skin->skinToBoneMatrices = static_cast<QvMatrix*>(QvMalloc(bytes, qpSKINPLUGINID));
        if (skin->skinToBoneMatrices == nullptr) {
            QvFree(skin);
            return nullptr;
        }
        std::memcpy(skin->skinToBoneMatrices, skinToBoneMatrices, bytes);
    }
    return skin;
}

bool QpSkinDestroy(QpSkin* skin) {
    QVCHECK(skin, false);
    if (skin->skinToBoneMatrices != nullptr) QvFree(skin->skinToBoneMatrices);
    QvFree(skin);
    return true;
}

int32_t QpSkinGetNumBones(const QpSkin* skin) { return skin != nullptr ? skin->numBones : 0; }

const QvMatrix* QpSkinGetSkinToBoneMatrices(const QpSkin* skin) {
    return skin != nullptr ? skin->skinToBoneMatrices : nullptr;
}
