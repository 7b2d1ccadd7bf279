// The world-sector all-in-one node and its default instance and lighting steps.
#include "vandre/world/pipe/p2/xbox/qxxbsectornode.h"

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/world/pipe/p2/xbox/qpxblights.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t D3DRS_NORMALIZENORMALS = 142;
constexpr uint8_t sectorObjectType = 0xFF;
constexpr uint32_t texturedFlags = qxXBRENDERTEXTURED | qxXBRENDERTEXTURED2;

// The private data size gives each node its own callbacks record, which the init function fills.
// Without it the lookup of the record would give null and the node would refuse to run.
QxNodeDefinition sectorAllInOne = {
    "XboxWorldSectorAllInOne.csl",
    XBWorldSectorAllInOneNode,
    nullptr,
    nullptr,
    _qxXBWorldSectorAllInOnePipelineInit,
    nullptr,
    nullptr,
    nullptr,
    {0, nullptr, nullptr, 0, nullptr},
    sizeof(QxXboxAllInOneCallBacks),
    0,
    0,
};

// The world being rendered; a sector drawn outside a camera update (to
// build its native block, say) goes by its own world.
QpWorld* WorldOf(const QpWorldSector* sector) {
    auto* world = reinterpret_cast<QpWorld*>(QVSRCGLOBAL(currentWorld));
    return world != nullptr ? world : QpWorldSectorGetWorld(sector);
}

// Carries the light count and the result from the global lights into the walk over the local ones,
// so both kinds share one numbering.
struct LocalWalk {
    int32_t* count;
    bool any;
};

QpLight* EnableLocal(QpLight* light, void* data) {
    auto& walk = *static_cast<LocalWalk*>(data);
    // The enable call stands first on purpose: with walk.any in front, the short circuit would
    // skip every light after the first success.
    if (QpLightGetFlags(light) & qpLIGHTLIGHTWORLD)
        walk.any = _qxXBLightLocalEnable(light, walk.count) || walk.any;
    return light;
}

}  // namespace

QxNodeDefinition* QxNodeDefinitionGetXboxWorldSectorAllInOne() { return &sectorAllInOne; }

// The reinstance callback stays null because the sector node never calls one: a block made from
// older meshes is dropped and instanced afresh.
bool _qxXBWorldSectorAllInOnePipelineInit(QxPipelineNode* node) {
    QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, false);
    *callBacks = {_qxXBWorldSectorDefaultInstanceCallback, nullptr,
                  _qvXbWorldSectorDefaultLightingCallback, _qxXbDefaultRenderCallback};
    return true;
}

// Draws one sector: finds or builds its block, lights it, then renders. A sector with nothing to
// draw counts as success; false means a failed check or an instancing that didn't work out.
bool XBWorldSectorAllInOneNode(QxPipelineNode* node, const QxNodeParams* params) {
    QVCHECK(params != nullptr && params->data != nullptr, false);
    const QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, false);
    auto* sector = static_cast<QpWorldSector*>(params->data);
    const QpWorld* world = WorldOf(sector);
    QVCHECK(world != nullptr, false);
    const uint32_t flags = world->flags;

    QvResEntry* entry = nullptr;
    // A native world's sectors carry a ready-made block, so there are no meshes to compare it with
    // and nothing to build.
    if (!(flags & qpWORLDNATIVE)) {
        const QpMeshHeader* mesh = sector->mesh;
        if (sector->numVertices == 0 || mesh == nullptr || mesh->numMeshes == 0) return true;
        entry = _qxXboxAllInOneCurrentBlock(&sector->repEntry, mesh);
        if (entry == nullptr) {
            // Worlds flagged for instancing get their block from the heap, the others from the
            // resource arena.
            entry = _qxXBInstance(sector, sector, &sector->repEntry, mesh, sector->numVertices,
                                  callBacks->instanceCallBack, (flags & qpWORLDINSTANCING) != 0);
            if (entry == nullptr) return false;
        } else {
            // Only a reused block is marked as used; a new one has just been allocated.
            QvResourcesUseResEntry(entry);
        }
    } else {
        entry = sector->repEntry;
        if (entry == nullptr) return true;
    }

    // Must come before the render callback, whose default reads the device's lighting state in its
    // object set-up.
    if (callBacks->lightingCallBack != nullptr) callBacks->lightingCallBack(sector);
    static const gfx::D3DMATRIX identity = {
        {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    // Sector vertices are already in world space. An identity matrix also leaves the normals'
    // length alone, so renormalising them is turned off.
    gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &identity);
    _qvXbRenderStateForce(D3DRS_NORMALIZENORMALS, 0);
    if (callBacks->renderCallBack != nullptr)
        callBacks->renderCallBack(QxXboxInstancedHeaderOf(entry), sector, sectorObjectType, flags);
    return true;
}

// Hands the sector's arrays to the shared instancing code. An array goes along only if the world's
// flags announce it, so a sector that still holds unflagged colours or coordinates is instanced
// without them. False makes _qxXBInstance give up the block.
bool _qxXBWorldSectorDefaultInstanceCallback(void* object, QxXboxInstancedHeader* header,
                                             bool /*reinstance*/) {
    auto* sector = static_cast<QpWorldSector*>(object);
    QVCHECK(sector != nullptr, false);
    QpWorld* world = WorldOf(sector);
    QVCHECK(world != nullptr, false);
    const uint32_t flags = world->flags;
    const bool textured = (flags & texturedFlags) != 0;
    // Sector normals are kept packed, four bytes a vertex.
    const auto* packedNormals = (flags & qpWORLDNORMALS) && sector->normals != nullptr
                                    ? reinterpret_cast<const uint8_t*>(sector->normals)
                                    : nullptr;
    return _qpXboxDefaultInstance(QpXboxWorldGetVtxFmt(world), flags, header, sector->vertices,
                                  nullptr, packedNormals,
                                  (flags & qpWORLDPRELIT) ? sector->preLitColors : nullptr,
                                  textured ? world->numTexCoordSets : 0,
                                  textured ? sector->texCoords : nullptr, qpGEOMETRYLOCKALL);
}

// Global lights come first and local ones continue from their count; the total is then switched on
// in one call.
void _qvXbWorldSectorDefaultLightingCallback(void* object) {
    auto* sector = static_cast<QpWorldSector*>(object);
    QVCHECK(sector != nullptr);
    const QpWorld* world = WorldOf(sector);
    QVCHECK(world != nullptr);
    if (!(world->flags & qxXBRENDERLIGHT)) {
        // Switches lighting off explicitly, or the sector would inherit the lights of whatever was
        // drawn before it.
        QvXboxLightsEnable(0, false);
        return;
    }
    const bool normals = (world->flags & qpWORLDNORMALS) != 0;
    int32_t count = 0;
    LocalWalk walk = {&count, _qvXBLightsGlobalEnable(&count, qpLIGHTLIGHTWORLD, normals)};
    // Local lights are left out without normals, while the global call is told of their absence
    // and may still enable something.
    if (normals) {
        _qvXBLightsNextPass();
        _qpWorldSectorForAllLocalLights(sector, EnableLocal, &walk);
    }
    // The flag is the combined result of both kinds, so one enabled light of either is enough to
    // turn lighting on.
    QvXboxLightsEnable(count, walk.any);
#if QVDEBUG
    if (walk.any && !normals)
        _qvDebugReport(qvDEBUGASSERT, __FILE__, __LINE__, __func__,
                       "things are going to look weird if you try to light something that "
                       "doesn't have normals");
#endif
}
