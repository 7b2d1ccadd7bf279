// Mesh resources: the chunk-group read, fitted skinned spheres and UV animation.
#include "framework/core/graphics/mesh.h"

#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/qpshader.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvchunkbody.h"
#include "vandre/src/qvchunkgroup.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpwrldobj.h"

namespace TOVU {
namespace {

// Turns a chunk stream into one clump plus its UV-animation dictionaries and keeps them until the
// mesh is destroyed. Load drives ReadGroupAt, which walks chunk headers against a byte budget and
// calls itself for nested groups; each level holds its clump in a local and hands it to m_Clump
// only once its own read has succeeded. A fresh clump first gets one shared radius for its skinned
// atomics, then its render pipelines at the hand-over. The callbacks ahead of the Mesh methods
// exchange their inputs and results through the data pointer of the for-all calls.
constexpr uint32_t kStreamReportError = 0x40002;
// Below this a centre offset is no direction to move in.
constexpr float kSmallestOffset = 9.313226e-10f;

// Every chunk body is read through a stream of its own.
class Body : public QvChunkBody {
public:
    bool Take(QvStream* stream, uint32_t length) { return QvChunkBody::Take(stream, length, "mesh chunk"); }
};

// Failure travels back through the bool behind data, which the caller must start at true: nothing
// here sets it back.
QpAtomic* SetShader(QpAtomic* atomic, void* data) {
    QpAtomic* pRet = QpShaderAtomicSetPipeline(atomic);
    ZU_ASSERT_MSG(pRet != nullptr, "pRet");
    if (pRet == nullptr) {
        *static_cast<bool*>(data) = false;
        return nullptr;
    }
    SetAtomicRenderLayer(atomic);
    return atomic;
}

bool IsSkinned(QpAtomic* atomic) {
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    return geometry != nullptr && QpSkinGeometryGetSkin(geometry) != nullptr;
}

QpAtomic* GrowSphere(QpAtomic* atomic, void* data) {
    if (!IsSkinned(atomic)) return atomic;
    auto* running = static_cast<QvSphere*>(data);
    const QvSphere sphere = *QpAtomicGetBoundingSphere(atomic);
    // A zero radius marks a running sphere that has gathered nothing yet, so the first skinned
    // sphere is copied whole, centre included.
    if (running->radius == 0.0f) {
        *running = sphere;
        return atomic;
    }
    QvV3d d;
    QvV3dSub(&d, &sphere.center, &running->center);
    const float length = QvV3dLength(&d);
    if (length + sphere.radius > running->radius) {
        // A running sphere of radius 1 that meets one of radius 1 at distance 4 has 4 + 1 > 1, so
        // the new radius is (4 + 1 + 1) / 2 = 3. The step is (3 - 1) / 4 = 0.5 of the offset,
        // which moves the centre 2 units and spans -1 to 5 along that line.
        const float radius = (length + sphere.radius + running->radius) * 0.5f;
        // The step divides by length, so with nearly equal centres only the radius changes.
        if (length > kSmallestOffset) {
            const float step = (radius - running->radius) / length;
            running->center.x += d.x * step;
            running->center.y += d.y * step;
            running->center.z += d.z * step;
        }
        running->radius = radius;
    }
    return atomic;
}

// Needs the final radius, so it can only run as a second pass after GrowSphere has seen the whole
// clump. Atomics without a skin keep their own sphere.
QpAtomic* SetRadius(QpAtomic* atomic, void* data) {
    if (!IsSkinned(atomic)) return atomic;
    const float radius = *static_cast<const float*>(data);
    QpAtomicGetBoundingSphere(atomic)->radius = radius;
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (QpGeometryGetNumMorphTargets(geometry) > 0)
        QpMorphTargetGetBoundingSphere(QpGeometryGetMorphTarget(geometry, 0))->radius = radius;
    return atomic;
}

QpMaterial* AdvanceMaterial(QpMaterial* material, void* data) {
    // Adding time and applying it are separate steps: the apply must follow the add for the new
    // time to show in this update.
    if (QpMaterialUVAnimExists(material)) {
        QpMaterialUVAnimAddAnimTime(material, *static_cast<const float*>(data));
        QpMaterialUVAnimApplyUpdate(material);
    }
    return material;
}

QpAtomic* AdvanceAtomic(QpAtomic* atomic, void* data) {
    if (QpGeometry* geometry = QpAtomicGetGeometry(atomic)) QpGeometryForAllMaterials(geometry, AdvanceMaterial, data);
    return atomic;
}

}  // namespace

Mesh::~Mesh() { Destroy(); }

bool Mesh::Load(QvStream* stream, uint32_t size) {
    uint32_t bytesRead = 0;
    // A failed read destroys only the clump it holds in its local. Clumps from finished nested
    // groups and dictionaries already stored in the members are freed by the Destroy that follows.
    if (ReadGroup(nullptr, stream, size, &bytesRead)) return true;
    Destroy();
    return false;
}

bool Mesh::ReadGroup(const char* groupName, QvStream* stream, uint32_t size, uint32_t* bytesRead) {
    return ReadGroupAt(groupName, stream, size, bytesRead, 0);
}

// Reads chunks until the size is used up, a failure is noted or the named group's end brings depth
// to 0. pBytesRead is written on failure too, so an outer level can still count what a nested one
// took.
bool Mesh::ReadGroupAt(const char* groupName, QvStream* stream, uint32_t size, uint32_t* pBytesRead,
                       uint32_t nesting) {
    uint32_t bytesRead = 0;
    QpClump* clump = nullptr;
    // A named read starts after its group's start chunk has been taken by the caller, so one group
    // is already open.
    uint32_t depth = groupName != nullptr ? 1 : 0;
    bool consumed = false;
    const char* failure = nullptr;

    while (bytesRead < size && failure == nullptr) {
        consumed = false;
        uint32_t type = 0, length = 0;
        // Fewer bytes left than a header needs is a failure, not padding: with size 100 and 95
        // bytes read, the 5 left over fail the read.
        if (size - bytesRead < CHUNK_HEADER_SIZE ||
            !_qvStreamReadChunkHeader(stream, &type, &length, nullptr, nullptr)) {
            failure = "a chunk header cannot be read";
            break;
        }
        bytesRead += CHUNK_HEADER_SIZE;
        // Compared by subtraction because bytesRead + length could wrap around in 32 bits.
        // bytesRead cannot exceed size here, so the difference is sound: size 100 after the first
        // header allows a length up to 88.
        if (length > size - bytesRead) {
            failure = "a chunk runs past the resource's size";
            break;
        }
        // Reports its outcome through the captured failure and consumed, so its callers need no
        // check of their own. An empty chunk counts as consumed without touching the stream.
        auto skip = [&] {
            if (length > 0 && QvStreamSkip(stream, length) == nullptr) {
                failure = "a chunk cannot be skipped";
                return;
            }
            bytesRead += length;
            consumed = true;
        };
        switch (type) {
        case CHUNK_GROUP_START: {
            Body body;
            QvChunkGroup* group = body.Take(stream, length) ? QvChunkGroupBeginStreamRead(body.Stream()) : nullptr;
            if (group == nullptr) {
                failure = "a chunk group's start cannot be read";
                break;
            }
            bytesRead += length;
            // A group with the same name as the one being read is not recursed into; it only
            // raises depth, and its end lowers it again. With one such inner group depth goes 1,
            // 2, 1, 0.
            if (groupName != nullptr && std::strcmp(groupName, group->name) == 0) {
                ++depth;
                consumed = true;
            } else if (nesting + 1 >= kMaxGroupNesting) {
                failure = "chunk groups nest too deep";
            } else {
                uint32_t nestedRead = 0;
                // The nested level gets only the bytes left, so it cannot run past this level's
                // budget. It uses group->name throughout, which is why the group is destroyed
                // after the call returns.
                consumed = ReadGroupAt(group->name, stream, size - bytesRead, &nestedRead, nesting + 1);
                bytesRead += nestedRead;
                if (!consumed) failure = "a nested chunk group cannot be read";
            }
            QvChunkGroupDestroy(group);
            break;
        }
        case CHUNK_GROUP_END: {
            // An end outside any named group is no chunk of this read.
            if (groupName == nullptr) break;
            QvChunkGroup* named = QvChunkGroupCreate();
            const bool matches = named != nullptr && QvChunkGroupSetName(named, groupName) != nullptr &&
                                 QvChunkGroupEndStreamRead(named) != nullptr &&
                                 (length == 0 || QvStreamSkip(stream, length) != nullptr);
            QvChunkGroupDestroy(named);
            if (!matches) {
                failure = "a chunk group's end cannot be read";
                break;
            }
            bytesRead += length;
            if (depth > 0) {
                --depth;
                consumed = true;
            }
            break;
        }
        case CHUNK_CLUMP: {
            // m_Clump is checked as well because a nested group read earlier may already have
            // handed its clump to the mesh.
            if (clump != nullptr || m_Clump != nullptr) {
                // One clump per mesh: a later one is passed over.
                skip();
                break;
            }
            Body body;
            clump = body.Take(stream, length) ? QpClumpStreamRead(body.Stream()) : nullptr;
            if (clump == nullptr) {
                failure = "the clump cannot be read";
                break;
            }
            // Done before the clump leaves this level.
            FitSkinnedBoundingSpheres(clump);
            bytesRead += length;
            consumed = true;
            break;
        }
        case CHUNK_UV_ANIM_DICT: {
            Body body;
            QzDictSchema* schema = QpUVAnimGetDictSchema();
            QzDict* dict = schema != nullptr && body.Take(stream, length)
                               ? QzDictSchemaStreamReadDict(schema, body.Stream())
                               : nullptr;
            if (dict == nullptr) {
                failure = "the UV-animation dictionary cannot be read";
                break;
            }
            QzDictSchemaSetCurrentDict(schema, dict);
            // The mesh owns what its stream brought: the dictionary goes with it.
            m_uvAnimDictionaries.push_back(QzDictGetHandle(dict));
            m_flags |= FLAG_UV_ANIMATED;
            bytesRead += length;
            consumed = true;
            break;
        }
        default:
            skip();
            break;
        }
        if (groupName != nullptr && depth == 0) break;
    }

    *pBytesRead = bytesRead;
    // A size of 0 never enters the loop, so consumed stays false and the read fails without a
    // report.
    if (failure != nullptr || !consumed) {
        if (failure != nullptr)
            ReportPrintf(kStreamReportError, "TOVU::Mesh::ReadGroup: %s after %u of %u bytes\n", failure, bytesRead,
                         size);
        if (clump != nullptr) QpClumpDestroy(clump);
        return false;
    }
    ZU_ASSERT_MSG(groupName != nullptr || bytesRead == size, "bytesRead == streamSize");
    if (clump != nullptr) {
        ZU_ASSERT_MSG(m_Clump == nullptr, "m_Clump == 0");
        if (m_Clump != nullptr) {
            // A nested group gave the mesh its clump first; this one would be lost.
            ReportPrintf(kStreamReportError, "TOVU::Mesh::ReadGroup: a second clump is destroyed\n");
            QpClumpDestroy(clump);
            return true;
        }
        bool shaded = true;
        // A missing pipeline is reported but does not fail the read: the mesh keeps the clump.
        QpClumpForAllAtomics(clump, SetShader, &shaded);
        if (!shaded) ReportPrintf(kStreamReportError, "TOVU::Mesh::ReadGroup: Failed to set shader\n");
        m_Clump = clump;
    }
    return true;
}

// Can run more than once, as it does when a failed Load is followed by the destructor: the pointer
// is nulled and the lists are emptied after their contents are destroyed.
void Mesh::Destroy() {
    if (m_Clump != nullptr) QpClumpDestroy(m_Clump);
    m_Clump = nullptr;
    for (QvTexDictionary* dict : m_texDictionaries) QvTexDictionaryDestroy(dict);
    m_texDictionaries.clear();
    for (QzDictHandle handle : m_uvAnimDictionaries)
        if (QzDict* dict = QzDictFromHandle(handle)) QzDictDestroy(dict);
    m_uvAnimDictionaries.clear();
}

// Having no clump is not an error: nothing is added and the result is still true.
bool Mesh::AddToWorld(QpWorld* world) {
    if (m_Clump != nullptr) QpWorldAddClump(world, m_Clump);
    return true;
}

void Mesh::RemoveFromWorld() {
    if (m_Clump == nullptr) return;
    // The world is asked of the clump, so a mesh that is in no world is left alone.
    if (QpWorld* world = QpClumpGetWorld(m_Clump)) QpWorldRemoveClump(world, m_Clump);
}

void Mesh::UpdateUVAnimation(float timeStep) {
    if (m_Clump == nullptr || !(m_flags & FLAG_UV_ANIMATED)) return;
    QpClumpForAllAtomics(m_Clump, AdvanceAtomic, &timeStep);
}

void FitSkinnedBoundingSpheres(QpClump* clump) {
    // The zero radius is GrowSphere's empty state. A clump without skinned atomics ends with it
    // unchanged, and SetRadius then writes nothing.
    QvSphere running = {{0, 0, 0}, 0};
    QpClumpForAllAtomics(clump, GrowSphere, &running);
    QpClumpForAllAtomics(clump, SetRadius, &running.radius);
}

}  // namespace TOVU
